// The rights editor of one structure on PostgreSQL and MariaDB: a stored
// definition and its list view read into the editor node, the administrator's
// marks and rules written as access documents, read back, and answered by the
// store's access check; the readers' edge cases as one table; the operator
// vocabulary both ways; a document longer than one memo row.

#include <string>
#include <vector>

#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

// Frames: a plain one, a grid, a plain one again; a field before any frame;
// buttons with a caption, with only a hint, with neither, and a label that
// is no button.
const char* const kOrder =
    "<root>"
    "<sorder cat=\"tstruct\"><a2>Sales order</a2><a20>True</a20></sorder>"
    "<docno cat=\"field\"><a2>Doc no</a2><xml_datatype>Character</xml_datatype></docno>"
    "<dc1 cat=\"dc\"><a2>Header</a2><a6>False</a6></dc1>"
    "<custname cat=\"field\"><a2>Customer</a2><xml_datatype>Character</xml_datatype></custname>"
    "<amount cat=\"field\"><a2>Amount</a2><xml_datatype>Numeric</xml_datatype></amount>"
    "<dc2 cat=\"dc\"><a2>Lines</a2><a6>True</a6></dc2>"
    "<item cat=\"field\"><a2>Item</a2><xml_datatype>Character</xml_datatype></item>"
    "<dc3 cat=\"dc\"><a2>Notes</a2><a6>true</a6></dc3>"
    "<remarks cat=\"field\"><a2>Remarks</a2><xml_datatype>Text</xml_datatype></remarks>"
    "<comps>"
    "<btnsave cat=\"btn\" caption=\"Save\" hint=\"Store it\"/>"
    "<btnprint cat=\"btn\" caption=\"\" hint=\"Print\"/>"
    "<btnx cat=\"btn\"/>"
    "<lbl1 cat=\"label\" caption=\"Label\"/>"
    "</comps>"
    "</root>";

// Only lvnew carries a caption. lvdel has just a hint, and the loaded editor shows that hint,
// "Delete rows", as its cap.
const char* const kOrderList =
    "<root><comps><lvnew cat=\"btn\" caption=\"New\"/><lvdel cat=\"btn\" hint=\"Delete rows\"/></comps></root>";

// Each test moves access data between three forms: the editor node with its view and enable marks,
// the short XML document in qnuseraccess.props, and the text that Marks() makes of a node. The
// helpers write grants either through the store (SaveEditor) or straight into the table (Grant),
// so reader and writer can be tested apart.
class AccessEditor : public AdminServerTest {
 protected:
  // Both definitions are stored under the one name "sorder". That is why a single
  // LoadTstructDetails call fills the form's sections and listviewbuttons together.
  void Prepare() override {
    prov->SetStructure("tstructs", "sorder", "Sales order", LoadXMLData(kOrder), false);
    prov->SetStructure("lviews", "sorder", "Sales order", "all", "", LoadXMLData(kOrderList), false);
  }
  // A new editor node with the sections the front end sends.
  IXMLNode Editor() { return Request("<e><dcs/><fields/><tcfld/><buttons/><listviewbuttons/><tcexpr/></e>"); }
  // Every item starts with view and enable "true", so a "false" found after LoadAccControl comes
  // from the grant. Take a fresh node for each load, because marks left by an earlier one would be
  // counted again.
  IXMLNode LoadedEditor() {
    IXMLNode e = Editor();
    prov->LoadTstructDetails(e, "sorder");
    return e;
  }
  // Writes the row past SaveAccessDetails, so a test can store documents the writer would not
  // produce. Empty props become SQL null, and actflag and updatedon stay unset. Only role and
  // props are quoted by the session; sname and stype go in as they are and must hold no quote
  // character.
  void Grant(const std::string& role, const std::string& sname, const std::string& stype,
             const std::string& props) {
    Exec("insert into qnuseraccess (rname, sname, stype, props, blobno) values (" + db->Session().QuoteLiteral(role) +
         ", '" + sname + "', '" + stype + "', " + (props.empty() ? std::string("null") : db->Session().QuoteLiteral(props)) +
         ", 1)");
  }
  // Joins the memo rows in blobno order, which restores a document split over several rows. The
  // role is not part of the condition, so the result is one document only while a single role
  // holds a grant of this name and kind.
  std::string Props(const std::string& sname, const std::string& stype) {
    return Joined("select props from qnuseraccess where sname = '" + sname + "' and stype = '" + stype +
                  "' order by blobno");
  }
  // Saves the editor's marks and rules of one role as the front end does:
  // the structure's document, then its list view's.
  void SaveEditor(IXMLNode e, const std::string& role) {
    // The empty vc and tc elements must be there beforehand, since the writers fill the nodes that
    // FindNode returns. Their order here is also the order in the stored text, which the tests
    // compare literally.
    IXMLDocument doc = LoadXMLData("<root><vc/><tc/></root>");
    IXMLNode root = doc->DocumentElement();
    EXPECT_EQ(prov->AddViewControlDetails(e, root.ChildNodes().FindNode("vc")), "");
    // The structure name lets the writer look up each rule's field: a field it lacks is refused,
    // and the field's data type ends up in the rule's d attribute.
    EXPECT_EQ(prov->AddTransControlDetails(e, root.ChildNodes().FindNode("tc"), "sorder"), "");
    EXPECT_EQ(prov->SaveAccessDetails(doc, role, "sorder", "t"), "done");
    IXMLDocument list = LoadXMLData("<root><vc/></root>");
    // This writer takes the listviewbuttons section itself, not the whole editor node as the two
    // above do. Its document is stored under kind "l", apart from the "t" document.
    EXPECT_EQ(prov->AddListViewControlDetails(e.ChildNodes().FindNode("listviewbuttons"),
                                              list->DocumentElement().ChildNodes().FindNode("vc")),
              "");
    EXPECT_EQ(prov->SaveAccessDetails(list, role, "sorder", "l"), "done");
  }
  // Adds the children in the same order as LoadAccControl writes them, so a rule made here and one
  // read back look alike to Marks(). Empty arguments still create their element. A row with an
  // empty expr is one the rule writer passes over.
  static IXMLNode Rule(IXMLNode tcexpr, const std::string& expr, const std::string& view, const std::string& edit,
                       const std::string& del, const std::string& fld, const std::string& opr,
                       const std::string& val, const std::string& bval) {
    IXMLNode row = tcexpr.AddChild("row");
    for (const auto& [n, v] : std::vector<std::pair<std::string, std::string>>{
             {"expr", expr}, {"view", view}, {"edit", edit}, {"delete", del},
             {"selfld", fld}, {"opr", opr}, {"val", val}, {"bval", bval}})
      row.AddChild(n).SetText(v);
    return row;
  }
  // Section and item must both exist in the node. Marks are only ever set to "false" here, because
  // items left "true" get no entry in the access document.
  static void Mark(IXMLNode e, const std::string& section, const std::string& item, const std::string& attr) {
    e.ChildNodes().FindNode(section).ChildNodes().FindNode(item).SetAttribute(attr, "false");
  }
  // What the readers marked: every "false" of the item sections, then each
  // rule row as its children.
  static std::string Marks(const IXMLNode& e) {
    std::string out;
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
    // tcfld is left out because its entries only list fields for rules and carry no view or enable
    // attribute.
    for (const char* section : {"dcs", "fields", "buttons", "listviewbuttons"}) {
      // A node without this section counts as having no marks there; the test on s in the loop
      // condition sees to that.
      IXMLNode s = e.ChildNodes().FindNode(section);
      for (int i = 0; s && i < s.ChildNodes().Count(); ++i) {
        IXMLNode item = s.ChildNodes()[i];
        // An item that is both hidden and disabled gives two words, view first, so a lost or added
        // mark shows up in the comparison.
        for (const char* a : {"view", "enable"})
          if (item.Attribute(a) == "false") add(std::string(section) + "/" + item.NodeName() + ":" + a);
      }
    }
    IXMLNode rules = e.ChildNodes().FindNode("tcexpr");
    for (int i = 0; rules && i < rules.ChildNodes().Count(); ++i) {
      // The child names are printed along with their texts, so a row that lacks view, edit and
      // delete altogether differs from one that has them empty.
      IXMLNode row = rules.ChildNodes()[i];
      std::string r;
      for (int c = 0; c < row.ChildNodes().Count(); ++c)
        r += (c ? "|" : "") + row.ChildNodes()[c].NodeName() + "=" + row.ChildNodes()[c].Text();
      add("[" + r + "]");
    }
    return out.empty() ? "none" : out;
  }
};

TEST_P(AccessEditor, MarksAndRulesRoundTripIntoTheAccessCheck) {
  IXMLNode e = LoadedEditor();
  prov->LoadAccControl(e, "sorder", "sales", "t", true);  // no grant yet: nothing to mark
  // The caption falls back from caption to hint: btnprint has an empty caption and shows "Print",
  // while btnx has neither and gets no cap. The label lbl1 is not listed. tcfld leaves out item,
  // the one field of the grid dc2, but keeps docno, which stands before any frame.
  const std::string loaded =
      "<e><dcs><dc1 cap=\"Header\" view=\"true\" enable=\"true\"/><dc2 cap=\"Lines\" view=\"true\" enable=\"true\"/>"
      "<dc3 cap=\"Notes\" view=\"true\" enable=\"true\"/></dcs>"
      "<fields><docno cap=\"Doc no\" view=\"true\" enable=\"true\"/><custname cap=\"Customer\" view=\"true\" "
      "enable=\"true\"/><amount cap=\"Amount\" view=\"true\" enable=\"true\"/><item cap=\"Item\" view=\"true\" "
      "enable=\"true\"/><remarks cap=\"Remarks\" view=\"true\" enable=\"true\"/></fields>"
      // A grid is only "True" exactly: the fields after dc3 count as plain.
      "<tcfld><docno/><custname/><amount/><remarks/></tcfld>"
      "<buttons><btnsave cap=\"Save\" view=\"true\" enable=\"true\"/><btnprint cap=\"Print\" view=\"true\" "
      "enable=\"true\"/><btnx view=\"true\" enable=\"true\"/></buttons>"
      "<listviewbuttons><lvnew cap=\"New\" view=\"true\" enable=\"true\"/><lvdel cap=\"Delete rows\" view=\"true\" "
      "enable=\"true\"/></listviewbuttons><tcexpr/></e>";
  EXPECT_EQ(e.XML(), loaded);

  // The administrator's changes: a field hidden, a frame both hidden and
  // disabled, a button disabled, three rules (and an empty one the editor
  // left), a list-view button hidden.
  Mark(e, "fields", "amount", "view");
  Mark(e, "dcs", "dc2", "view");
  // The document holds one access letter per item, and hidden wins: dc2 is stored once with a="h".
  // The enable mark is therefore gone when the grant is read back.
  Mark(e, "dcs", "dc2", "enable");
  Mark(e, "buttons", "btnprint", "enable");
  Mark(e, "listviewbuttons", "lvdel", "view");
  IXMLNode tcexpr = e.ChildNodes().FindNode("tcexpr");
  // Nothing is refused, so the rule gets a="d", and the two bounds are joined to "100,200".
  Rule(tcexpr, "if amount Between 100 and 200", "true", "true", "true", "amount", "Between", "100", "200");
  // Skipped for its empty expr despite the refusals, and it uses up no number: the rules around it
  // become l1 and l2.
  Rule(tcexpr, "", "false", "false", "false", "amount", "Equal to", "5", "");
  // "FALSE" counts as a refusal in any case. Refused edit gives a="v", which outweighs the granted
  // delete, so the rule reads back with both edit and delete false.
  Rule(tcexpr, "if custname Contains a,b,c", "True", "FALSE", "true", "custname", "Contains", "a,b,c", "");
  Rule(tcexpr, "if remarks Is Empty", "false", "true", "true", "remarks", "Is Empty", "", "");
  SaveEditor(e, "sales");

  // The letter in a means different things in the two halves. Under vc it is h for hidden or d for
  // disabled; under tc it is the highest right left: n none, v view, e edit, d delete. So a="d"
  // restricts a button but leaves a rule unrestricted. The rule's d attribute is the field's data
  // type: n numeric, c character, t text.
  const std::string tDoc =
      "<root><vc><dc2 c=\"d\" a=\"h\"/><amount c=\"f\" a=\"h\"/><btnprint c=\"b\" a=\"d\"/></vc>"
      "<tc><l1 a=\"d\" f=\"amount\" op=\"btw\" d=\"n\">100,200</l1><l2 a=\"v\" f=\"custname\" op=\"in\" "
      "d=\"c\">a,b,c</l2><l3 a=\"n\" f=\"remarks\" op=\"isempty\" d=\"t\"/></tc></root>";
  const std::string lDoc = "<root><vc><lvdel c=\"b\" a=\"h\"/></vc></root>";
  EXPECT_EQ(Props("sorder", "t"), tDoc);
  EXPECT_EQ(Props("sorder", "l"), lDoc);
  // The grants were made by the save: row 1 each, without a flag, stamped.
  EXPECT_EQ(Rows("select rname, sname, stype, blobno, coalesce(actflag, '-') from qnuseraccess order by stype"),
            "sales,sorder,l,1,-|sales,sorder,t,1,-");
  EXPECT_EQ(Count("qnuseraccess where updatedon is null or updatedon = ''"), 0);

  // Read back: the same marks; the Contains list whole.
  IXMLNode back = LoadedEditor();
  // The role is asked for as "Sales" although it was saved as "sales", so the lookup must ignore
  // case. The last argument asks for the list view's grant as well.
  prov->LoadAccControl(back, "sorder", "Sales", "t", true);
  // The rule's wording is not stored; the reader builds it again from field, operator and value.
  // With no value, "if remarks Is Empty " keeps the blank that would precede it.
  EXPECT_EQ(Marks(back),
            "dcs/dc2:view fields/amount:view buttons/btnprint:enable listviewbuttons/lvdel:view "
            "[expr=if amount Between 100 and 200|view=true|edit=true|delete=true|selfld=amount|opr=Between|val=100|"
            "bval=200] "
            "[expr=if custname Contains a,b,c|view=true|edit=false|delete=false|selfld=custname|opr=Contains|"
            "val=a,b,c|bval=] "
            "[expr=if remarks Is Empty |view=false|edit=false|delete=false|selfld=remarks|opr=Is Empty|val=|bval=]");
  // Saved again unchanged, the documents stay as they were.
  SaveEditor(back, "sales");
  // Reading back changed some marks, such as dc2's enable and the delete right of the second rule,
  // yet those differences must not alter the document. Otherwise opening and saving the editor
  // would change a role's rights.
  EXPECT_EQ(Props("sorder", "t"), tDoc);
  EXPECT_EQ(Props("sorder", "l"), lDoc);

  // The store's check answers the restrictions to a user of the role.
  gf->userroles = "sales";
  IXMLDocument t = prov->CheckStructureAccess("tstructs", "sorder");
  ASSERT_TRUE(t);
  // The form's document comes back wrapped in a t1 element, the list view's further down exactly
  // as stored.
  EXPECT_EQ(t->XML(), "<root><t1>" + tDoc + "</t1></root>");
  IXMLDocument l = prov->CheckStructureAccess("lviews", "sorder");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->XML(), lDoc);
  gf->userroles = "clerk";
  EXPECT_FALSE(prov->CheckStructureAccess("tstructs", "sorder"));
}

TEST_P(AccessEditor, ReadersEdgeCases) {
  const std::string ruleDoc = "<root><vc/><tc><l1 a=\"d\" f=\"amount\" op=\"btw\" d=\"n\">10,20</l1></tc></root>";
  struct Row {
    std::string role, sname, stype, props;
  };
  // rows are the stored grants; role, stype and lview are what the reader is asked for, with lview
  // adding the "l" grant. marks is the text expected from Marks().
  struct Case {
    std::string what;
    std::vector<Row> rows;
    std::string role, stype;
    bool lview;
    std::string marks;
  };
  // An unknown access letter leaves view, edit and delete out of the row, and an unknown operator
  // code is shown as it stands. The "t" and "l" grants are read independently, so an empty or
  // absent one does not hide the other. For the default role a stored document with a rule must
  // give no marks, however the name is spelled.
  const Case cases[] = {
      {"btw splits at its comma", {{"sales", "sorder", "t", ruleDoc}}, "sales", "t", false,
       "[expr=if amount Between 10 and 20|view=true|edit=true|delete=true|selfld=amount|opr=Between|val=10|bval=20]"},
      {"in keeps the whole list",
       {{"sales", "sorder", "t", "<root><tc><l1 a=\"e\" f=\"custname\" op=\"in\" d=\"c\">a,b,c</l1></tc></root>"}},
       "sales", "t", false,
       "[expr=if custname Contains a,b,c|view=true|edit=true|delete=false|selfld=custname|opr=Contains|val=a,b,c|"
       "bval=]"},
      {"an unknown access and operator",
       {{"sales", "sorder", "t", "<root><tc><l1 a=\"x\" f=\"amount\" op=\"like\">5</l1></tc></root>"}}, "sales", "t",
       false, "[expr=if amount like 5|selfld=amount|opr=like|val=5|bval=]"},
      {"entries the node does not list",
       {{"sales", "sorder", "t",
         "<root><vc><ghost c=\"f\" a=\"h\"/><amount c=\"q\" a=\"h\"/><lvdel c=\"b\" a=\"h\"/>"
         "<custname c=\"f\" a=\"d\"/></vc></root>"}},
       "sales", "t", false, "fields/custname:enable"},
      {"a role in another spelling", {{"Sales", "SOrder", "t", "<root><vc><amount c=\"f\" a=\"h\"/></vc></root>"}},
       "SALES", "t", false, "fields/amount:view"},
      {"no l row", {{"sales", "sorder", "t", "<root><vc><amount c=\"f\" a=\"h\"/></vc></root>"}}, "sales", "t",
       true, "fields/amount:view"},
      {"an empty l row",
       {{"sales", "sorder", "t", "<root><vc><amount c=\"f\" a=\"h\"/></vc></root>"}, {"sales", "sorder", "l", ""}},
       "sales", "t", true, "fields/amount:view"},
      {"an l row with an empty t row",
       {{"sales", "sorder", "t", ""}, {"sales", "sorder", "l", "<root><vc><lvdel c=\"b\" a=\"d\"/></vc></root>"}},
       "sales", "t", true, "listviewbuttons/lvdel:enable"},
      {"the l row only when asked",
       {{"sales", "sorder", "t", ""}, {"sales", "sorder", "l", "<root><vc><lvdel c=\"b\" a=\"d\"/></vc></root>"}},
       "sales", "t", false, "none"},
      {"rules of an iview grant are not read",
       {{"sales", "sorder", "i", "<root><vc><btnx c=\"b\" a=\"h\"/></vc><tc><l1 a=\"n\" f=\"amount\" "
                                 "op=\"eq\">1</l1></tc></root>"}},
       "sales", "i", true, "buttons/btnx:view"},
      {"default in capitals", {{"default", "sorder", "t", ruleDoc}}, "DEFAULT", "t", true, "none"},
      {"default capitalised", {{"Default", "sorder", "t", ruleDoc}}, "Default", "t", true, "none"},
  };
  for (const auto& c : cases) {
    // Without this, the grants of the previous case would still be there and mix into the next
    // one's marks.
    Exec("delete from qnuseraccess");
    for (const auto& r : c.rows) Grant(r.role, r.sname, r.stype, r.props);
    IXMLNode e = LoadedEditor();
    prov->LoadAccControl(e, "sorder", c.role, c.stype, c.lview);
    EXPECT_EQ(Marks(e), c.marks) << c.what;
    // Nothing listed that the definition did not list.
    EXPECT_EQ(e.ChildNodes().FindNode("fields").ChildNodes().Count(), 5) << c.what;
  }

  // A stored document that is no XML is the caller's error.
  Exec("delete from qnuseraccess");
  Grant("sales", "sorder", "t", "<root><vc>");
  IXMLNode e = LoadedEditor();
  // The editor is loaded before this statement, so only the reading of the broken grant can
  // satisfy the expectation.
  EXPECT_THROW(prov->LoadAccControl(e, "sorder", "sales", "t", false), EXMLDocError);
}

TEST_P(AccessEditor, RuleWriterEdgeCases) {
  struct Case {
    std::string what, transid, view, edit, del, fld, result, tc;
  };
  // A failing rule stops the writer but leaves the rules before it in tc, hence l1 in the "ghost"
  // and "a2" cases. With a missing structure the first rule already fails, so the message names
  // amount and tc stays empty. a2 is an element inside the definition's entries, not a field, and
  // must not be found as one.
  const Case cases[] = {
      {"only delete refused", "sorder", "", "true", "false", "docno", "",
       "<tc><l1 a=\"d\" f=\"amount\" op=\"eq\" d=\"n\">5</l1><l2 a=\"e\" f=\"docno\" op=\"eq\" d=\"c\">5</l2></tc>"},
      {"a field the structure lacks", "sorder", "true", "true", "true", "ghost", "Field \"ghost\" is not in \"sorder\"",
       "<tc><l1 a=\"d\" f=\"amount\" op=\"eq\" d=\"n\">5</l1></tc>"},
      {"a field inside a frame's element", "sorder", "true", "true", "true", "a2", "Field \"a2\" is not in \"sorder\"",
       "<tc><l1 a=\"d\" f=\"amount\" op=\"eq\" d=\"n\">5</l1></tc>"},
      {"a missing structure", "nosuch", "true", "true", "true", "amount", "Field \"amount\" is not in \"nosuch\"",
       "<tc/>"},
  };
  for (const auto& c : cases) {
    IXMLNode e = Request("<e><tcexpr/></e>");
    IXMLNode tcexpr = e.ChildNodes().FindNode("tcexpr");
    // Empty access values count as granted, giving a="d". The second value 9 is dropped, since
    // Equal to takes one value and the stored text is just 5.
    Rule(tcexpr, "first", "", "", "", "amount", "Equal to", "5", "9");
    // The skip for an empty expr must come before the field check, or this row would end the run
    // with an error about ghost.
    Rule(tcexpr, "", "", "", "", "ghost", "Equal to", "5", "");
    Rule(tcexpr, "second", c.view, c.edit, c.del, c.fld, "Equal to", "5", "9");
    IXMLNode tc = Request("<tc/>");
    EXPECT_EQ(prov->AddTransControlDetails(e, tc, c.transid), c.result) << c.what;
    EXPECT_EQ(tc.XML(), c.tc) << c.what;
  }
  // Without a rule section there is nothing to write.
  IXMLNode tc = Request("<tc/>");
  // No error comes back although "nosuch" is not stored, since there is no rule whose field would
  // need checking.
  EXPECT_EQ(prov->AddTransControlDetails(Request("<e><fields/></e>"), tc, "nosuch"), "");
  EXPECT_EQ(tc.XML(), "<tc/>");
}

TEST_P(AccessEditor, OperatorsBothWays) {
  // The last two pairs differ from a known caption or code only by case or a trailing blank. The
  // match is exact, so they pass through unchanged in both directions.
  const std::pair<std::string, std::string> ops[] = {
      {"Less Than or Equal to", "le"}, {"Greater Than or Equal to", "ge"}, {"Not Equal to", "ne"},
      {"Equal to", "eq"},              {"Less Than", "lt"},                {"Greater Than", "gt"},
      {"Between", "btw"},              {"Not Contains", "notin"},          {"Contains", "in"},
      {"Is Empty", "isempty"},         {"equal to", "equal to"},           {"eq ", "eq "}};
  IXMLNode e = Request("<e><tcexpr/></e>");
  for (const auto& [caption, code] : ops)
    Rule(e.ChildNodes().FindNode("tcexpr"), "x", "", "", "", "amount", caption, "1", "2");
  IXMLDocument doc = LoadXMLData("<root><vc/><tc/></root>");
  IXMLNode tc = doc->DocumentElement().ChildNodes().FindNode("tc");
  ASSERT_EQ(prov->AddTransControlDetails(e, tc, "sorder"), "");
  ASSERT_EQ(prov->SaveAccessDetails(doc, "sales", "sorder", "t"), "done");
  IXMLNode back = Request("<e><tcexpr/></e>");
  prov->LoadAccControl(back, "sorder", "sales", "t", false);
  IXMLNode rows = back.ChildNodes().FindNode("tcexpr");
  // Ten known operators and two unknown ones. The counts are asserted first because the loop
  // indexes both lists by position.
  ASSERT_EQ(tc.ChildNodes().Count(), 12);
  ASSERT_EQ(rows.ChildNodes().Count(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(tc.ChildNodes()[i].Attribute("op"), ops[i].second) << ops[i].first;
    EXPECT_EQ(rows.ChildNodes()[i].ChildNodes().FindNode("opr").Text(), ops[i].first) << ops[i].second;
  }
}

TEST_P(AccessEditor, LongDocumentOverTwoMemoRows) {
  // More than one memo row of hidden fields, each listed by the editor.
  std::string entries, items;
  // The names grow from field0 to field1499, so an entry takes 21 to 24 characters and all of them
  // 34890; with the 27 of the surrounding tags the document has 34917. That lies between the two
  // bounds asserted below and so fills one memo row and part of a second.
  for (int i = 0; i < 1500; ++i) {
    const std::string n = "field" + std::to_string(i);
    entries += "<" + n + " c=\"f\" a=\"" + (i % 2 ? "h" : "d") + "\"/>";
    // The reader marks only items the node already lists, so each hidden or disabled field needs
    // its entry here. The node is built by hand because no structure "big" is stored.
    items += "<" + n + " view=\"true\" enable=\"true\"/>";
  }
  IXMLDocument doc = LoadXMLData("<root><vc>" + entries + "</vc><tc/></root>");
  const std::string text = doc->XML();
  ASSERT_GT(text.size(), 30000u);
  ASSERT_LT(text.size(), 60000u);
  ASSERT_EQ(prov->SaveAccessDetails(doc, "sales", "big", "t"), "done");
  // Every row repeats the grant's key columns and stamp.
  EXPECT_EQ(Rows("select rname, sname, stype, blobno from qnuseraccess order by blobno"),
            "sales,big,t,1|sales,big,t,2");
  EXPECT_EQ(Count("qnuseraccess where updatedon is null"), 0);
  // Equality with the whole text shows that the split neither loses nor repeats a character where
  // the rows meet.
  EXPECT_EQ(Props("big", "t"), text);

  IXMLNode e = Request("<e><fields>" + items + "</fields></e>");
  prov->LoadAccControl(e, "big", "sales", "t", false);
  IXMLNode fields = e.ChildNodes().FindNode("fields");
  int hidden = 0, disabled = 0;
  for (int i = 0; i < fields.ChildNodes().Count(); ++i) {
    hidden += fields.ChildNodes()[i].Attribute("view") == "false";
    disabled += fields.ChildNodes()[i].Attribute("enable") == "false";
  }
  // Odd numbers are hidden and even ones disabled, 750 of each. A field lost at the row boundary
  // would lower one of the counts.
  EXPECT_EQ(hidden, 750);
  EXPECT_EQ(disabled, 750);

  // A short document again takes one row.
  ASSERT_EQ(prov->SaveAccessDetails(LoadXMLData("<root><vc/></root>"), "sales", "big", "t"), "done");
  // Row 2 of the long document must be gone. If it stayed, its text would be joined to the new
  // document by every read in blobno order.
  EXPECT_EQ(Rows("select blobno, props from qnuseraccess"), "1,<root><vc/></root>");
}

// Runs every test of the suite once per server kind; the value is the test's parameter.
INSTANTIATE_TEST_SUITE_P(Servers, AccessEditor, ::testing::Values("postgre", "mysql"));

}  // namespace
