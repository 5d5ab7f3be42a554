// The steps that rewrite stored definitions, on the test servers: the
// definition upgrade against the property templates, the field
// dependencies read from the parsed expressions, the marks, contents and
// types of pages and structures, the page order and its move into the page
// table, and the pictures counted and moved into a binary column.

#include <algorithm>

#include "platform/xml/XmlDom.h"
#include "tests/upgrade/upgrade_fixture.h"
#include "upgrade/uUpdateDependencies.h"

namespace {

// Runs chosen upgrade steps on a project database of a real server and checks what the definitions
// and tables hold afterwards. A test stores small XML definitions with Save or plain SQL, lets
// Steps run only the named rows of the version table, and reads the outcome back through Load and
// Rows. The manager's messages gather in trace and shown, while the logged connection keeps the
// statements. To show that a repeated step has nothing left to do, a test clears the log, runs the
// step again and looks through Changes.
class UpgradeDefinitions : public upgradetest::UpgradeOnServer {
 protected:
  // Open returns false once it has marked the test as skipped, and mgr is then still null, so
  // nothing below may run. The callbacks are set after the connect, so trace holds nothing of the
  // connect itself. They capture this, which holds because TearDown destroys the manager while the
  // two vectors still live.
  void SetUp() override {
    if (!Open("updef")) return;
    mgr->Connection->ProjectName = "updef";
    mgr->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    mgr->gf->Ui.OnMessage = [this](const std::string&, const std::string&, const std::string& text) {
      shown.push_back(text);
    };
    // The definitions' tables as the first release made them.
    StructuresTable();
    Steps({"update32", "update33", "update731", "update733", "update736"});
  }
  // The names are lower-cased so that one expectation fits both servers. A table that does not
  // exist gives an empty list, not an error, and that is how a dropped table is recognised below.
  std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& r : ColumnsOf(table, "column_name")) out.push_back(LowerCase(r));
    return out;
  }
  // The text is parsed before it is stored, so it has to be well formed. Tests that need a broken
  // definition insert the row by SQL instead.
  void Save(const std::string& kind, const std::string& name, const std::string& caption, const std::string& xml) {
    prov->SetStructure(kind, name, caption, LoadXMLData(xml), false);
  }
  IXMLDocument Load(const std::string& kind, const std::string& name) {
    return prov->GetStructure(kind, name, "", "");
  }
  // Compares whole messages, so a text that is merely part of a longer message does not count.
  bool Traced(const std::string& s) const { return std::find(trace.begin(), trace.end(), s) != trace.end(); }

  std::vector<std::string> trace, shown;
};

// Repeated names stay in the list, so its size is the number of child elements and std::count can
// find a leftover.
std::vector<std::string> ChildNames(IXMLNode n) {
  std::vector<std::string> out;
  for (const IXMLNode& c : ChildElements(n)) out.push_back(c.NodeName());
  return out;
}

// A missing child comes back as a node that tests false, which the tests use to ask whether an
// element is there at all.
IXMLNode Child(IXMLNode n, const char* name) { return n.ChildNodes().FindNode(name); }

// ---- the definition upgrade ---------------------------------------------------------------

TEST_P(UpgradeDefinitions, EveryNodeIsAlignedWithItsTemplateAndADefinitionInLineIsNotWritten) {
  // Each node tries one rule: f1 has a stray a18 beside values to keep, d1 has strays between and
  // after its known children, t2 spells its kind with a capital, and ac is of a kind that is to be
  // left alone. x2 and x3 stand side by side because a removal that steps on after each deletion
  // would miss the second.
  Save("tstructs", "ta", "Alpha",
       "<root><t1 cat=\"tstruct\"><a1>x</a1></t1><t2 cat=\"Tstruct\"><a1>y</a1></t2>"
       "<f1 cat=\"field\"><a1 w=\"1\">F</a1><a18>z</a18><a4>9</a4></f1>"
       "<d1 cat=\"dc\"><a1>1</a1><x1/><a2>2</a2><x2/><x3/></d1>"
       "<ac cat=\"actions\"><zz>1</zz></ac></root>");
  Save("iviews", "va", "Alpha",
       "<root><q1 cat=\"querycol\"><a2>c</a2><zz/></q1><cm cat=\"comps\"><zz/></cm><free><zz/></free></root>");
  // The role has to be the same after the step as before it, here when the step succeeds and in
  // the next test when it throws.
  mgr->gf->userroles = "clerk";
  Steps({"upgradetstruct"});
  EXPECT_EQ(mgr->gf->userroles, "clerk");

  IXMLDocument ts = Load("tstructs", "ta");
  IXMLNode root = ts->DocumentElement();
  IXMLNode f1 = Child(root, "f1");
  const auto fields = ChildNames(f1);
  // The total follows from the field template: a1 and a4 were there, a18 goes, and the rest is
  // filled in. A change to that template's entries changes this number.
  EXPECT_EQ(fields.size(), 42u);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), "a18"), 0);
  EXPECT_EQ(Child(f1, "a1").Text(), "F");
  // Alignment has to keep the attributes of an existing child as well as its text.
  EXPECT_EQ(Child(f1, "a1").Attribute("w"), "1");
  EXPECT_EQ(Child(f1, "a4").Text(), "9");
  EXPECT_EQ(Child(f1, "a3").Text(), "Character");
  EXPECT_EQ(Child(f1, "a8").Text(), "False");
  ASSERT_TRUE(Child(f1, "a58"));
  EXPECT_EQ(Child(f1, "a58").Text(), "");
  // A structure made before list views keeps them off; another spelling
  // of the kind takes the template's default.
  EXPECT_EQ(Child(Child(root, "t1"), "a20").Text(), "False");
  EXPECT_EQ(Child(Child(root, "t2"), "a20").Text(), "True");
  const auto dc = ChildNames(Child(root, "d1"));
  EXPECT_EQ(dc.size(), 22u);
  // a1 and a2 were saved with x1 between them, so finding them next to each other shows that the
  // stray went and the order stayed.
  EXPECT_EQ(std::vector<std::string>(dc.begin(), dc.begin() + 2), (std::vector<std::string>{"a1", "a2"}));
  // Comparing the whole XML shows that nothing was added or removed. The same holds below for the
  // comps node and for the node without a cat attribute.
  EXPECT_EQ(Child(root, "ac").XML(), "<ac cat=\"actions\"><zz>1</zz></ac>");

  IXMLDocument iv = Load("iviews", "va");
  IXMLNode ir = iv->DocumentElement();
  const auto q = ChildNames(Child(ir, "q1"));
  EXPECT_EQ(std::count(q.begin(), q.end(), "zz"), 0);
  EXPECT_EQ(Child(Child(ir, "q1"), "a2").Text(), "c");
  EXPECT_GT(q.size(), 10u);
  EXPECT_EQ(Child(ir, "cm").XML(), "<cm cat=\"comps\"><zz/></cm>");
  EXPECT_EQ(Child(ir, "free").XML(), "<free><zz/></free>");

  // In line now: a second walk reads both and writes neither.
  log->ClearLog();
  Steps({"upgradetstruct"});
  // Only statements that touch the two definition tables are ruled out, since the run may still
  // write elsewhere, such as its version row.
  for (const auto& s : Changes())
    EXPECT_TRUE(s.find("tstructs") == std::string::npos && s.find("iviews") == std::string::npos) << s;
}

TEST_P(UpgradeDefinitions, ANodeOfAnUnknownKindStopsTheUpgradeWithTheDefinitionsName) {
  Save("tstructs", "tx", "A first", "<root><t1 cat=\"tstruct\"><a1>x</a1></t1></root>");
  // The kind is matched by case: "actions" passes in the test above, while "Actions" is unknown
  // and stops the step. Names and captions sort the same way here, so the bad definition is the
  // middle one by either order.
  Save("tstructs", "ty", "B bad", "<root><t1 cat=\"Actions\"><a1>x</a1></t1></root>");
  Save("tstructs", "tz", "C last", "<root><t1 cat=\"tstruct\"><a1>x</a1></t1></root>");
  mgr->gf->userroles = "clerk";
  TupdateMgr m(prov.get());
  upgradetest::KeepSteps(m, {"upgradetstruct"});
  EXPECT_THROW(m.execUpdate(), std::exception);
  EXPECT_EQ(mgr->gf->userroles, "clerk");

  const std::string text = "Error in upgrading tstruct B bad(ty).";
  EXPECT_TRUE(Traced(text));
  EXPECT_EQ(shown, std::vector<std::string>{text});
  // The failure is logged twice, first by the step's own routine and then by the walk, which puts
  // the step's name before the message.
  EXPECT_NE(ErrorLog().find("\\uStructUpgrade\\UpgradeTStruct - "), std::string::npos);
  EXPECT_NE(ErrorLog().find("\\uUpdateMgr\\execUpdate - upgradetstruct : " + text), std::string::npos);
  // Steps empties qnversion after the setup's run, so a row found here could only come from the
  // failed run.
  EXPECT_TRUE(Rows("select verno from qnversion").empty());
  // The one before was saved, the one after not reached.
  IXMLDocument first = Load("tstructs", "tx");
  IXMLDocument last = Load("tstructs", "tz");
  // The definitions were saved with a1 alone, so the presence of a20 tells an aligned definition
  // from an untouched one.
  EXPECT_TRUE(Child(Child(first->DocumentElement(), "t1"), "a20"));
  EXPECT_FALSE(Child(Child(last->DocumentElement(), "t1"), "a20"));
}

// ---- field dependencies -------------------------------------------------------------------

TEST_P(UpgradeDefinitions, DependenciesComeFromTheParsedExpressionsAndARunAgainGivesTheSame) {
  Exec("create table qnrelations (mstruct varchar(5), dstruct varchar(5), mfield varchar(50), dfield varchar(50), "
       "rtype varchar(2))");
  // This md row belongs to no expression or query. It has to outlive both runs, although the other
  // kinds of relation are made anew.
  Exec("insert into qnrelations values ('s', 's', 'x', 'y', 'md')");
  // The definition mixes real references with near misses. netamount contains the name amount,
  // cust is named twice in one query, zz and username are no fields, and later is defined only
  // after net, which uses it. The calls in plain and pick would have effects if the expressions
  // were evaluated instead of just parsed.
  Save("tstructs", "s", "S",
       "<root><qty cat=\"field\"><a3>Numeric</a3></qty><rate cat=\"field\"><a3>Numeric</a3></rate>"
       "<cust cat=\"field\"><a3>Character</a3></cust><amount cat=\"field\"><a3>Numeric</a3></amount>"
       "<netamount cat=\"field\"><a3>Numeric</a3></netamount>"
       "<total cat=\"field\"><a3>Numeric</a3><a13>qty * rate</a13></total>"
       "<cname cat=\"field\"><a3>Character</a3><a7><a22>select x from c where c = :cust and d = :cust or e = :zz"
       "</a22></a7></cname>"
       "<plain cat=\"field\"><a3>Character</a3><a7><a22>select 1 from c</a22></a7>"
       "<a13>SendMail({&lt;mail to=\"a@b.c\"/&gt;})</a13></plain>"
       "<net cat=\"field\"><a3>Numeric</a3><a13>netamount - amount + later + username</a13><a14>total &gt; 0</a14>"
       "</net>"
       "<pick cat=\"field\"><a3>Numeric</a3><a13>iif(qty &gt; 0, rate, amount) + "
       "firesql({q}, {delete from qnrelations})</a13></pick>"
       "<bare cat=\"field\"><a3>Character</a3></bare>"
       "<fg cat=\"fillgrid\"><a5>select * from t where a = :a and b = :b or c = :a</a5></fg>"
       "<later cat=\"field\"><a3>Numeric</a3><a7><a27>qty</a27></a7></later></root>");
  // Each row reads master structure, dependent structure, master field, dependent field, kind. The
  // expression qty * rate of total gives qty|total|ex and rate|total|ex, the a14 of net gives
  // total|net|vx, the query of cname gives cust|cname|sp once, and the a27 of later gives
  // qty|later|fl. The names net uses that are no fields, or are defined after it, give no row.
  const std::vector<std::string> want{
      "s|s|amount|net|ex",     "s|s|amount|pick|ex", "s|s|cust|cname|sp", "s|s|netamount|net|ex",
      "s|s|qty|later|fl",      "s|s|qty|pick|ex",    "s|s|qty|total|ex",  "s|s|rate|pick|ex",
      "s|s|rate|total|ex",     "s|s|total|net|vx",   "s|s|x|y|md"};
  std::string firstText;
  for (int run = 0; run < 2; ++run) {
    TUDependencies d;
    d.Qnprovider = prov.get();
    d.UpdateDependencies();
    // Neither the mail nor the statement of the expressions was sent.
    EXPECT_EQ(ErrorLog().find("ail"), std::string::npos) << ErrorLog();
    EXPECT_EQ(Rows("select mstruct, dstruct, mfield, dfield, rtype from qnrelations "
                   "order by mfield, dfield, rtype"),
              want);
    IXMLDocument doc = Load("tstructs", "s");
    IXMLNode r = doc->DocumentElement();
    // The master field lists its dependants by kind, in the order of the definition: total and
    // pick use qty in an expression, later through its fill.
    EXPECT_EQ(Child(r, "qty").ChildNode("a58").XML(), "<a58><e>total,pick</e><f>later</f></a58>");
    EXPECT_EQ(Child(r, "rate").ChildNode("a58").XML(), "<a58><e>total,pick</e></a58>");
    EXPECT_EQ(Child(r, "cust").ChildNode("a58").XML(), "<a58><s>cname</s></a58>");
    // The vx relation from total to net stands in the table only, so the a58 of total stays empty.
    EXPECT_EQ(Child(r, "total").ChildNode("a58").XML(), "<a58/>");
    IXMLNode cname = Child(Child(r, "cname"), "a7").ChildNode("a22");
    EXPECT_EQ(cname.Attribute("param"), "y");
    // cust counts once although the query names it twice, and zz does not count, being no field of
    // the structure.
    EXPECT_EQ(cname.Attribute("pcount"), "1");
    EXPECT_EQ(cname.Attribute("firesql"), "False");
    IXMLNode plain = Child(Child(r, "plain"), "a7").ChildNode("a22");
    EXPECT_EQ(plain.Attribute("param"), "n");
    // A query without parameters gets the opposite pair to cname: param n and firesql True.
    EXPECT_EQ(plain.Attribute("firesql"), "True");
    // This field was saved without an a7, so the run has to create the node before it can mark it.
    IXMLNode bare = Child(Child(r, "bare"), "a7").ChildNode("a22");
    EXPECT_EQ(bare.Attribute("param"), "n");
    EXPECT_EQ(bare.Attribute("pcount"), "0");
    EXPECT_EQ(Child(r, "bare").ChildNode("a58").XML(), "<a58/>");
    IXMLNode fg = Child(Child(r, "fg"), "a5");
    EXPECT_EQ(fg.Attribute("param"), "y");
    // A fill grid counts distinct parameters whether or not they are fields: :a, :b, :a gives 2
    // and the list a,b.
    EXPECT_EQ(fg.Attribute("pcount"), "2");
    EXPECT_EQ(fg.Attribute("plist"), "a,b");
    // Clearing the log here leaves only the second run's statements for the check in the other
    // branch.
    if (run == 0) {
      firstText = r.XML();
      log->ClearLog();
    } else {
      // The same definition, not written again; the relations are made anew.
      EXPECT_EQ(r.XML(), firstText);
      for (const auto& s : Changes()) EXPECT_NE(s.find("qnrelations"), std::string::npos) << s;
    }
  }
}

// ---- marks, contents and types of pages and structures ------------------------------------

TEST_P(UpgradeDefinitions, StructuresAndIviewsGetTheirMarksAndAlignmentsOnce) {
  // Only c1 meets both conditions, a result column and the character type. c2 is numeric and c3 is
  // a parameter, so both keep Right.
  Save("iviews", "va", "Alpha",
       "<root><c1 cat=\"querycol\"><a4>c</a4><a14>Right</a14></c1><c2 cat=\"column\"><a4>NUMERIC</a4>"
       "<a14>Right</a14></c2><c3 cat=\"params\"><a4>c</a4><a14>Right</a14></c3></root>");
  Save("tstructs", "ab", "Ab", "<root><t1 cat=\"tstruct\"/></root>");
  Save("tstructs", "cd", "Cd", "<root><t1 cat=\"tstruct\"/></root>");
  // The sname is the structure's name in capitals behind a T, so TAB has to mark the structure ab.
  Exec("insert into prints (name, caption, sname, printdoctype, blobno) values ('p', 'P', 'TAB', 'w', 1)");
  Exec("insert into pdfprops (name, caption, blobno, transid) values ('l', 'L', 1, 'ab')");
  // A layout of a structure that is not stored marks nothing.
  Exec("insert into pdfprops (name, caption, blobno, transid) values ('m', 'M', 1, 'zz')");
  Steps({"alignmentcorrection", "updateprintform", "updatepdfflagtotstructsxml"});

  IXMLDocument iv = Load("iviews", "va");
  IXMLNode r = iv->DocumentElement();
  EXPECT_EQ(Child(Child(r, "c1"), "a14").Text(), "Left");
  EXPECT_EQ(Child(Child(r, "c2"), "a14").Text(), "Right");
  EXPECT_EQ(Child(Child(r, "c3"), "a14").Text(), "Right");
  IXMLDocument ab = Load("tstructs", "ab");
  IXMLDocument cd = Load("tstructs", "cd");
  EXPECT_EQ(ab->DocumentElement().Attribute("pform"), "yes");
  EXPECT_EQ(cd->DocumentElement().Attribute("pform"), "no");
  EXPECT_EQ(ab->DocumentElement().Attribute("pdf"), "yes");
  // The two marks differ for a structure without a form: pform is written as no, while pdf is left
  // out altogether.
  EXPECT_FALSE(cd->DocumentElement().HasAttribute("pdf"));
  EXPECT_TRUE(Rows("select name from tstructs where name = 'zz'").empty());

  log->ClearLog();
  Steps({"alignmentcorrection", "updateprintform", "updatepdfflagtotstructsxml"});
  for (const auto& s : Changes()) EXPECT_NE(s.find("qnversion"), std::string::npos) << s;
}

TEST_P(UpgradeDefinitions, PagesGetTheirOrderContentsAndTypes) {
  Exec("insert into qnpages (name, caption, img, visible, blobno) values ('head1', 'Masters', 'h.bmp', 'T', 1)");
  Save("qnpages", "head1", "Masters", "<root/>");
  // Holds one component of each kind, and a third whose cat is spelled IView, which must not be
  // listed in the page details later.
  Save("qnpages", "p1", "Two",
       "<root><a cat=\"cntr\"/><b cat=\"cntr\"/><view__inbox cat=\"iview\" name=\"inbox\"/>"
       "<tstruct__ab cat=\"tstruct\" transid=\"ab\"/><view__x cat=\"IView\" name=\"x\"/></root>");
  Save("qnpages", "p2", "One", "<root><a cat=\"cntr\"/><view__inbox cat=\"iview\" name=\"inbox\"/></root>");
  Save("qnpages", "p3", "Three", "<root><a cat=\"cntr\"/><tstruct__ab cat=\"tstruct\" transid=\"ab\"/></root>");
  // Save takes no picture or visibility, so these columns are filled by SQL for the step to move.
  Exec("update qnpages set img = 'p.bmp', visible = 'T' where name = 'p1'");

  Steps({"createpageOrder"});
  IXMLDocument order = Load("qnprops", "pageorder");
  ASSERT_TRUE(order->DocumentElement());
  // The built-in inbox among them, in the order the server lists them.
  auto listed = ChildNames(order->DocumentElement());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"head1", "inbox", "p1", "p2", "p3"}));
  IXMLDocument p1 = Load("qnpages", "p1");
  // The values have to reach the page's root element before the step drops their columns,
  // otherwise they would be lost.
  EXPECT_EQ(p1->DocumentElement().Attribute("img"), "p.bmp");
  EXPECT_EQ(p1->DocumentElement().Attribute("visible"), "T");
  auto cols = Columns("qnpages");
  for (const char* c : {"img", "visible", "ordno"}) EXPECT_EQ(std::count(cols.begin(), cols.end(), c), 0) << c;
  // Once only: the columns made since stay.
  Exec("alter table qnpages add img varchar(50)");
  Steps({"createpageOrder"});
  cols = Columns("qnpages");
  EXPECT_EQ(std::count(cols.begin(), cols.end(), "img"), 1);
  Exec("alter table qnpages drop column img");

  // A page whose definition does not carry its name.
  Exec("insert into qnpages (name, caption, props, blobno) values ('p4', 'Four', "
       "'<root><a cat=\"cntr\"/><view__x cat=\"iview\" name=\"x\"/></root>', 1)");
  Steps({"Createqnpagedetail", "UpdPageType"});
  // The detail takes the page's name from the row, so p4 is found although its definition lacks
  // it. The IView entry of p1 gives no row, while the lower-case iview of p4 does.
  EXPECT_EQ(Rows("select name, sname, stype from qnpagedetail order by name, sname"),
            (std::vector<std::string>{"inbox|inbox|i", "p1|ab|t", "p1|inbox|i", "p2|inbox|i", "p3|ab|t", "p4|x|i"}));
  // A page with one component gets i or t followed by that component's name, so p2 becomes iinbox
  // and p3 becomes tab. p1 holds several and becomes stem.
  EXPECT_EQ(Rows("select name, pagetype from qnpages where name like 'p%' order by name"),
            (std::vector<std::string>{"p1|stem", "p2|iinbox", "p3|tab", "p4|ix"}));
  log->ClearLog();
  Steps({"Createqnpagedetail", "UpdPageType"});
  for (const auto& s : Changes()) EXPECT_NE(s.find("qnversion"), std::string::npos) << s;
}

TEST_P(UpgradeDefinitions, ThePageOrderBecomesTheMenuTreeOnce) {
  // The entries cover the forms a parent can take: none, a name before the dash with and without a
  // blank after it, and nil. Only p1 has a row in qnpages beforehand, so the step must add the
  // others.
  Save("qnprops", "pageorder", "pageorder",
       "<root><head1 img=\"h.bmp\" visible=\"T\">Masters</head1>"
       "<p1 parent=\"head1- Masters\" img=\"a.bmp\" visible=\"T\">One</p1>"
       "<p2 parent=\"x-Suppliers\">Two</p2><g1 group=\"TRUE\">Group</g1><n1 parent=\"nil\">Top</n1></root>");
  Exec("insert into qnpages (name, caption, blobno) values ('p1', 'One', 1)");
  Steps({"UpdatePorderOneTime"});
  // A page's parent is the text after the dash, trimmed, so "head1- Masters" gives Masters. An
  // entry without a parent, or with nil, becomes a heading, and each heading raises levelno: head1
  // and its two pages share 1, g1 gets 2 and n1 gets 3. A missing visible becomes F.
  EXPECT_EQ(Rows("select name, type, parent, " + std::string(Pg() ? "ordno::int, levelno::int" : "ordno, levelno") +
                 ", visible from qnpages where name <> 'inbox' order by ordno"),
            (std::vector<std::string>{"head1|h||1|1|T", "p1|p|Masters|2|1|T", "p2|p|Suppliers|3|1|F",
                                      "g1|h||4|2|F", "n1|h||5|3|F"}));
  // All six columns there: nothing is sent.
  log->ClearLog();
  Steps({"UpdatePorderOneTime"});
  for (const auto& s : Changes()) EXPECT_NE(s.find("qnversion"), std::string::npos) << s;
}

// ---- pictures -------------------------------------------------------------------------------

TEST_P(UpgradeDefinitions, PicturesAreCountedByTheirReferencesAndTheUnnamedGo) {
  // none.bmp is referenced nowhere and has to go. The others are each referenced from a different
  // place: a tree's iimage, an img in two iviews, and a page's file.
  for (const char* n : {"tree.bmp", "twice.bmp", "none.bmp", "page.bmp"})
    Exec(std::string("insert into images (name, img, blobno) values ('") + n + "', 'x', 1)");
  Save("zyvtree", "tr", "Tree", "<root iimage=\"tree.bmp\"/>");
  Save("iviews", "v1", "V1", "<root><comps><b img=\"twice.bmp\"/></comps></root>");
  Save("iviews", "v2", "V2", "<root><comps><b img=\"twice.bmp\"/><c img=\"\"/></comps></root>");
  Save("qnpages", "pg", "Pg", "<root><i cat=\"img\" file=\"page.bmp\"/></root>");
  // An unreadable definition: nothing goes.
  Exec("insert into iviews (name, caption, props, blobno) values ('bad', 'Bad', '<root><unclosed>', 1)");
  EXPECT_THROW(Steps({"updateimgtable"}), std::exception);
  // All four rows remain and no imgcount column exists, so the step must read every definition
  // before it changes the table.
  EXPECT_EQ(Rows("select count(*) from images"), std::vector<std::string>{"4"});
  const auto cols = Columns("images");
  EXPECT_EQ(std::count(cols.begin(), cols.end(), "imgcount"), 0);
  // With the cause gone the next run counts.
  Exec("delete from iviews where name = 'bad'");

  Steps({"updateimgtable"});
  // twice.bmp counts 2 because two iviews name it, and the empty img in the second adds nothing.
  EXPECT_EQ(Rows("select name, " + std::string(Pg() ? "imgcount::int" : "imgcount") + " from images order by name"),
            (std::vector<std::string>{"page.bmp|1", "tree.bmp|1", "twice.bmp|2"}));
}

TEST_P(UpgradeDefinitions, TheReleaseStepMovesPicturesIntoABinaryColumnByteForByte) {
  Exec("insert into images (name, img, blobno) values ('a.bmp', 'GIF89a-one', 1)");
  Exec("insert into images (name, img, blobno) values ('b.bmp', 'second', 1)");
  // A null picture has to stay null through the move and not turn into an empty value.
  Exec("insert into images (name, img, blobno) values ('c.bmp', null, 1)");
  // The table is made without prefixfield, which the step has to add.
  Exec("create table sequence (name varchar(30), lastno numeric(10))");
  Exec("insert into qnusers (username, usergroup) values ('admin', 'clerk')");
  Steps({"CreatelViewTable"});
  // The old roles table goes, and with it, once, the administrator's group.
  EXPECT_TRUE(Columns("qnroles").empty());
  EXPECT_EQ(Rows("select usergroup from qnusers where username = 'admin'"), std::vector<std::string>{"default"});
  EXPECT_NE(ErrorLog().find("qnroles was dropped"), std::string::npos);
  // The inbox, the definition upgrade and the pictures, in this order.
  const auto at = [this](const std::string& s) {
    return std::find(trace.begin(), trace.end(), s) - trace.begin();
  };
  EXPECT_LT(at("Executing UpdateInbox"), at("Executing upgradeTstruct"));
  EXPECT_LT(at("Executing upgradeTstruct"), at("Executing ImageUpdate"));
  // A message that is missing gives the size of the trace as its position. This last bound
  // therefore proves, together with the two above, that all three messages are there and in order.
  EXPECT_LT(at("Executing ImageUpdate"), static_cast<long>(trace.size()));
  EXPECT_FALSE(Rows("select name from iviews where name = 'inbox'").empty());
  const auto cols = Columns("images");
  EXPECT_EQ(std::count(cols.begin(), cols.end(), "imgtmp"), 0);
  // PostgreSQL shows a bytea as hexadecimal by default, so it is decoded here to compare with the
  // text that went in.
  EXPECT_EQ(Rows(Pg() ? "select name, encode(img, 'escape') from images order by name"
                      : "select name, img from images order by name"),
            (std::vector<std::string>{"a.bmp|GIF89a-one", "b.bmp|second", "c.bmp|<null>"}));
  EXPECT_EQ(Rows(std::string("select data_type from information_schema.columns where table_name = 'images' and "
                             "column_name = 'img' and table_schema = ") +
                 (Pg() ? "current_schema()" : "database()")),
            std::vector<std::string>{Pg() ? "bytea" : "longblob"});
  const auto seq = Columns("sequence");
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "prefixfield"), 1);
  // Pictures already binary are left alone.
  log->ClearLog();
  Steps({"CreatelViewTable"});
  // The group is set back to see whether another run resets it. That reset goes with the drop of
  // qnroles, and the table is gone by now, so clerk has to stay.
  Exec("update qnusers set usergroup = 'clerk' where username = 'admin'");
  log->ClearLog();
  Steps({"CreatelViewTable"});
  for (const auto& s : Changes()) EXPECT_EQ(s.find("images"), std::string::npos) << s;
  EXPECT_EQ(Rows("select usergroup from qnusers where username = 'admin'"), std::vector<std::string>{"clerk"});
}

TEST_P(UpgradeDefinitions, APictureThatCannotBeCopiedLeavesEveryPictureWhereItWas) {
  // The failing row lies between two good ones, so one picture may already be copied and one still
  // waiting when the step stops.
  Exec("insert into images (name, img, blobno) values ('a.bmp', 'first', 1)");
  Exec("insert into images (name, img, blobno) values ('b.bmp', 'second', 1)");
  Exec("insert into images (name, img, blobno) values ('c.bmp', 'third', 1)");
  // The second picture's row refuses every change, as a full disk would.
  if (Pg()) {
    // The trigger lets inserts and the other rows through and raises an error only when b.bmp is
    // updated, so the failure comes in the middle of the copying.
    Exec("create function refuse_b() returns trigger as $$ begin if new.name = 'b.bmp' then "
         "raise exception 'no space left'; end if; return new; end $$ language plpgsql");
    Exec("create trigger refuse_b before update on images for each row execute function refuse_b()");
  } else {
    Exec("create trigger refuse_b before update on images for each row begin if new.name = 'b.bmp' then "
         "signal sqlstate '45000' set message_text = 'no space left'; end if; end");
  }
  EXPECT_THROW(Steps({"CreatelViewTable"}), std::exception);
  EXPECT_NE(ErrorLog().find("execUpdate - CreatelViewTable : "), std::string::npos);
  EXPECT_TRUE(Rows("select verno from qnversion").empty());
  const std::vector<std::string> pictures{"a.bmp|first", "b.bmp|second", "c.bmp|third"};
  // img is read without decoding on both servers, so it must still be the text column with its old
  // contents. MySQL commits on ALTER TABLE, so a rollback alone could not restore a column already
  // dropped.
  EXPECT_EQ(Rows("select name, img from images order by name"), pictures);

  // With the cause gone the next run copies them all.
  Exec(Pg() ? "drop trigger refuse_b on images" : "drop trigger refuse_b");
  Steps({"CreatelViewTable"});
  EXPECT_EQ(Rows(Pg() ? "select name, encode(img, 'escape') from images order by name"
                      : "select name, img from images order by name"),
            pictures);
  // Whatever the failed run left behind, the finished one must not leave the working column in the
  // table.
  const auto cols = Columns("images");
  EXPECT_EQ(std::count(cols.begin(), cols.end(), "imgtmp"), 0);
}

// The value picks the server in Open, and Pg compares it with exactly "postgre" to choose the SQL
// dialect. Where a server is absent its tests are skipped, not failed.
INSTANTIATE_TEST_SUITE_P(Servers, UpgradeDefinitions, ::testing::Values("postgre", "mysql"));

}  // namespace
