// The menu readers on PostgreSQL and MariaDB over one fixture menu, compared
// as parsed trees: headings, the nested web menu (unrestricted, for a role
// granted two deep pages, with a language), one module, the menu filtered by
// access category and the workflow structures of a module. Then the column
// repair of an older table, and the statements per kind on the fake driver.

#include <filesystem>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

// One row of the fixture menu. Its position in the table gives ordno, so moving a row changes the
// order the readers see. An empty img, pagetype or category is stored as null, while an empty
// parent is stored as an empty string.
struct TPage {
  const char* name;
  const char* caption;
  const char* type;
  const char* visible;
  const char* parent;
  // Depth in the tree, 0 for a top-level row. It is typed by hand and has to agree with parent:
  // "mrep" is 3 because "monthly" is 2, "rep" 1 and "sales" 0. The readers nest rows by this
  // number and the expected max values follow from it.
  int level;
  // The first letter decides the link and the rest names the target: "tsorder" becomes
  // tstruct.aspx?transid=sorder and "isalesrep" becomes iview.aspx?ivname=salesrep. For "web" the
  // link is the address stored in props.
  const char* pagetype;
  const char* category;
  const char* img;
};

// Pre-order, positions 1..N. "srep" is stored over two rows.
const TPage kMenu[] = {
    {"inbox", "Inbox", "p", "F", "", 0, "", "", ""},
    {"sales", "Sales", "h", "T", "", 0, "", "", "s.png"},
    {"orders", "Orders", "h", "T", "sales", 1, "", "", ""},
    {"sorder", "Sale Order", "p", "T", "orders", 2, "tsorder", "", ""},
    {"sorder2", "Order Copy", "p", "T", "orders", 2, "tsorder", "", ""},
    {"sinv", "Sale Invoice", "p", "T", "orders", 2, "tsinv", "fin", ""},
    {"sret", "Returns", "p", "T", "orders", 2, "tsinvret", "", ""},
    {"rep", "Reports", "h", "T", "sales", 1, "", "mgmt", ""},
    {"srep", "Sales Report", "p", "T", "rep", 2, "isalesrep", "", ""},
    {"monthly", "Monthly", "h", "T", "rep", 2, "", "", ""},
    {"mrep", "Month Report", "p", "T", "monthly", 3, "imrep", "", ""},
    {"quick", "Quick", "s", "T", "sales", 1, "", "", ""},
    {"stock", "Stock", "h", "T", "", 0, "", "", ""},
    {"oldstk", "Old Stock", "h", "F", "stock", 1, "", "", ""},
    {"oldrep", "Old Report", "p", "T", "oldstk", 2, "tsorder", "", ""},
    {"site", "Site", "p", "T", "stock", 1, "web", "", ""},
    {"stem", "Stem", "p", "T", "stock", 1, "STEM", "", ""},
    {"hidp", "Hidden Page", "p", "F", "stock", 1, "", "", ""},
    {"hidc", "Under Hidden", "p", "T", "hidp", 2, "", "", ""},
    {"setup", "Setup", "p", "T", "", 0, "iusers", "", ""},
};

// Loads the menu for the server kind given as the test parameter and holds the helpers that switch
// roles and turn a reader's answer into comparable text. The tests change settings on gf between
// calls, so each call relies on what was last set there.
class MenuReaders : public AdminServerTest {
 protected:
  void Prepare() override {
    // The column has to exist before LoadMenu runs, since its insert names webenable. MenuRepair
    // below works on a table without it.
    Exec("alter table qnpages add webenable varchar(1)");
    LoadMenu();
  }
  void LoadMenu() {
    int ordno = 0;
    for (const TPage& p : kMenu) {
      ++ordno;
      // The address holds an ampersand on purpose: it is stored plain and must come out as &amp;
      // in the target and url attributes of "site".
      const std::string props = std::string(p.pagetype) == "web" ? "'http://example.org/a?b=1&c=2'" : "'page xml'";
      // Three states of webenable are stored. 'f' on "setup" takes it out of the web menu, 'T' on
      // "sales" shows that case does not matter, and null on the other rows has to count as
      // enabled. The filtered menu does not look at this column, so "setup" does appear there.
      const std::string web = std::string(p.name) == "setup" ? "'f'" : std::string(p.name) == "sales" ? "'T'" : "null";
      // Values are joined in the order of the column list below, with blobno added last by the
      // caller. Quotes are not doubled here, so a fixture caption with an apostrophe would break
      // the insert. The 'Y' for "sorder" gives the one filled intview attribute; null reads back
      // as an empty one.
      const std::string values = "'" + std::string(p.name) + "', '" + p.caption + "', '" + p.type + "', '" +
                                 p.visible + "', " + Text(p.img) + ", '" + p.parent + "', " + std::to_string(p.level) +
                                 ", " + std::to_string(ordno) + ", " + Text(p.pagetype) + ", " + props + ", " +
                                 Text(p.category) + ", " + web + ", " + (std::string(p.name) == "sorder" ? "'Y'" : "null");
      const std::string cols =
          "insert into qnpages (name, caption, type, visible, img, parent, levelno, ordno, pagetype, props, category, "
          "webenable, intview, blobno) values (";
      Exec(cols + values + ", 1)");
      // The second row differs only in blobno. The readers ask for blobno=1, and without that
      // condition "srep" would show up twice in the trees.
      if (std::string(p.name) == "srep") Exec(cols + values + ", 2)");
    }
    // The language read is a join, so a page without a row here drops out of the translated menu:
    // "sinv", "sret" and "rep" do. The empty caption of "sorder" must fall back to "Sale Order",
    // and 'SORDER2' in capitals must still match "sorder2" and give "Copie".
    for (const char* row : {"'sales', 'Ventes'", "'orders', 'Commandes'", "'sorder', ''", "'SORDER2', 'Copie'",
                            "'stock', 'Stock FR'", "'site', 'Site FR'"})
      Exec(std::string("insert into qnlanguage (compname, compcaption) values (") + row + ")");
    // The flag counts in either case, so 't' and 'T' both mark a workflow structure. "misc" has
    // 'f' and no page opens it, so it belongs in no answer.
    for (const char* row : {"'sorder', 'Sale Order', 't'", "'sinv', 'Sale Invoice', 'T'",
                            "'sinvret', 'Sales Return', 't'", "'misc', 'Misc', 'f'"})
      Exec(std::string("insert into tstructs (name, caption, workflow, blobno) values (") + row + ", 1)");
    // The clerk gets two pages (stype 'p') at different depths, level 2 under "orders" and level 3
    // under "monthly", which tells direct parents from full ancestor chains. The 't' row grants
    // the structure "sorder", which the workflow reader asks for in addition to the page.
    for (const char* g : {"'clerk', 'sorder', 'p'", "'clerk', 'mrep', 'p'", "'clerk', 'sorder', 't'"})
      Exec(std::string("insert into qnuseraccess (rname, sname, stype, blobno) values (") + g + ", 1)");
  }
  // Quotes a value for the insert, or gives null for an empty one. It does not double quotes
  // inside the value and reads the first character, so the pointer must not be null.
  static std::string Text(const char* v) { return *v ? "'" + std::string(v) + "'" : "null"; }
  // The role "default" makes the readers skip the access condition. The role is kept twice, plain
  // in userroles and quoted in inuserroles for the SQL IN list, and the two must be changed
  // together.
  void Unrestricted() {
    gf->userroles = "default";
    gf->inuserroles = "'default'";
  }
  void Clerk() {
    gf->userroles = "clerk";
    gf->inuserroles = "'clerk'";
  }
  // Both sides of a comparison are parsed and written out again by the same code, so the trees are
  // compared and not the raw text. The expected strings can therefore be indented for reading.
  static std::string Tree(const IXMLDocument& d) { return LoadXMLData(d->XML())->XML(); }
  static std::string Tree(const std::string& xml) { return LoadXMLData(xml)->XML(); }
  // Folds the two outcomes of a reader into one string, the tree or "raise: " with the message, so
  // a case table can hold either in one field. The type of the exception is lost here; a test that
  // cares about it has to call the reader directly.
  std::string Answer(const std::function<IXMLDocument()>& call) {
    try {
      return Tree(call());
    } catch (const std::exception& e) {
      return std::string("raise: ") + e.what();
    }
  }
  // A "raise: " text is not XML and would fail to parse, so it is passed through unchanged; other
  // text goes through Tree like the answer it is compared with.
  static std::string Expected(const std::string& xml) { return xml.rfind("raise: ", 0) == 0 ? xml : Tree(xml); }
};

TEST_P(MenuReaders, HeadingsWithAModulesLevels) {
  // The home page is put under both folder layouts, so the wname result for "demo" does not depend
  // on which of the two the reader looks in.
  for (const char* dir : {"Qundor/demo", "demo"}) {
    std::filesystem::create_directories(StartPath() + dir);
    qntest::Spit(StartPath() + dir + "/home.html", "<html/>");
  }
  const std::string tops =
      "<inbox group=\"false\" img=\"\" visible=\"F\" parent=\"\" call=\"3\" wname=\"%W\">Inbox</inbox>"
      "<sales group=\"true\" img=\"s.png\" visible=\"T\" parent=\"\" call=\"2\" wname=\"%W\">Sales</sales>"
      "<stock group=\"true\" img=\"\" visible=\"T\" parent=\"\" call=\"3\" wname=\"%W\">Stock</stock>"
      "<setup group=\"false\" img=\"\" visible=\"T\" parent=\"\" call=\"3\" wname=\"%W\">Setup</setup>";
  // Fills the %W places of a copy of the top-level elements with the expected wname and puts a
  // level section behind them. The loop ends because the replacements used, "home.html" and the
  // empty string, do not contain the mark themselves.
  auto with = [&](const std::string& w, const std::string& more) {
    std::string t = tops;
    for (size_t p; (p = t.find("%W")) != std::string::npos;) t.replace(p, 2, w);
    return "<root>" + t + more + "</root>";
  };
  struct Case {
    std::string appname, mname, level, expected;
  };
  // "nohome" has no folder, so wname is empty. "Qundor/../demo" would resolve to the demo folder
  // made above, yet "../demo" must give an empty wname too. The module is named by its caption,
  // "Reports", not by "rep". Level 2 lists the heading with everything below it, down to "mrep";
  // level 3 lists its direct children only, "srep" and "monthly". The hidden "inbox" stays in the
  // list with visible="F".
  const Case cases[] = {
      {"demo", "", "", with("home.html", "")},
      {"nohome", "Reports", "1", with("", "")},
      {"../demo", "", "", with("", "")},
      {"demo", "Reports", "2",
       with("home.html",
            "<slevel><rep group=\"true\" img=\"\" visible=\"T\" parent=\"sales\" wname=\"home.html\">Reports</rep>"
            "<srep group=\"false\" img=\"\" visible=\"T\" parent=\"rep\" wname=\"home.html\">Sales Report</srep>"
            "<monthly group=\"true\" img=\"\" visible=\"T\" parent=\"rep\" wname=\"home.html\">Monthly</monthly>"
            "<mrep group=\"false\" img=\"\" visible=\"T\" parent=\"monthly\" wname=\"home.html\">Month Report</mrep>"
            "</slevel>")},
      {"demo", "Reports", "3",
       with("home.html",
            "<tlevel><srep group=\"false\" img=\"\" visible=\"T\" parent=\"rep\" call=\"\" wname=\"\">Sales Report</srep>"
            "<monthly group=\"true\" img=\"\" visible=\"T\" parent=\"rep\" call=\"\" wname=\"\">Monthly</monthly>"
            "</tlevel>")},
  };
  Unrestricted();
  // Tracing is turned on before the readers run, because the check after the loop looks for a
  // message they leave behind.
  KeepTrace(*gf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appname + " " + c.mname + " " + c.level);
    EXPECT_EQ(Answer([&] { return prov->MenuHeadInfo(c.appname, c.mname, c.level); }), Tree(c.expected));
  }
  EXPECT_TRUE(Traced("Level 3"));

  // A restricted user sees the granted pages and their direct parents only,
  // none of them top-level here.
  Clerk();
  // The grants "sorder" and "mrep" with their direct parents "orders" and "monthly" make up the
  // list. None has level 0, so the top elements are missing, and the one child of "orders" in the
  // list is "sorder".
  EXPECT_EQ(Answer([&] { return prov->MenuHeadInfo("demo", "Orders", "3"); }),
            Tree("<root><tlevel><sorder group=\"false\" img=\"\" visible=\"T\" parent=\"orders\" call=\"\" wname=\"\">"
                 "Sale Order</sorder></tlevel></root>"));
  // The name contains "default" as a part but is a different role. It has no grants, so the reader
  // must raise; a plain substring test would hand this role the whole menu.
  gf->userroles = "nodefault";
  gf->inuserroles = "'nodefault'";
  EXPECT_EQ(Answer([&] { return prov->MenuHeadInfo("demo", "", ""); }), "raise: User Roles not defined for this user");
}

// Checks the web menu for the four combinations of role and language. In the expected trees the
// root's max is the deepest level that was placed, 3 when "mrep" is in and 2 when "sorder" is the
// deepest, or -1 when nothing was placed.
TEST_P(MenuReaders, NestedWebMenu) {
  struct Case {
    std::string what, roles, language, expected;
  };
  // Several rows are missing from the unrestricted tree for different reasons: "inbox" is hidden,
  // "setup" has webenable 'f', "stem" is excluded by its pagetype whatever its case, and "oldrep"
  // and "hidc" go with their hidden parents. For the clerk, "mrep" brings in "monthly", "rep" and
  // "sales", none of which is granted itself.
  const Case cases[] = {
      {"unrestricted", "default", "",
       "<root max=\"3\">"
       "<parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\" intview=\"\">"
       " <child target=\"\" name=\"Orders\" url=\"\" level=\"1\" oname=\"orders\" intview=\"\">"
       "  <child target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\" url=\"\" level=\"2\" oname=\"sorder\" intview=\"Y\"/>"
       "  <child target=\"tstruct.aspx?transid=sorder\" name=\"Order Copy\" url=\"\" level=\"2\" oname=\"sorder2\" intview=\"\"/>"
       "  <child target=\"tstruct.aspx?transid=sinv\" name=\"Sale Invoice\" url=\"\" level=\"2\" oname=\"sinv\" intview=\"\"/>"
       "  <child target=\"tstruct.aspx?transid=sinvret\" name=\"Returns\" url=\"\" level=\"2\" oname=\"sret\" intview=\"\"/>"
       " </child>"
       " <child target=\"\" name=\"Reports\" url=\"\" level=\"1\" oname=\"rep\" intview=\"\">"
       "  <child target=\"iview.aspx?ivname=salesrep\" name=\"Sales Report\" url=\"\" level=\"2\" oname=\"srep\" intview=\"\"/>"
       "  <child target=\"\" name=\"Monthly\" url=\"\" level=\"2\" oname=\"monthly\" intview=\"\">"
       "   <child target=\"iview.aspx?ivname=mrep\" name=\"Month Report\" url=\"\" level=\"3\" oname=\"mrep\" intview=\"\"/>"
       "  </child>"
       " </child>"
       " <child target=\"\" name=\"Quick\" url=\"\" level=\"1\" oname=\"quick\" intview=\"\"/>"
       "</parent>"
       "<parent target=\"\" name=\"Stock\" url=\"\" level=\"0\" oname=\"stock\" intview=\"\">"
       " <child target=\"http://example.org/a?b=1&amp;c=2\" name=\"Site\" url=\"http://example.org/a?b=1&amp;c=2\" "
       "level=\"1\" oname=\"site\" intview=\"\"/>"
       "</parent>"
       "</root>"},
      {"granted pages with every ancestor", "clerk", "",
       "<root max=\"3\">"
       "<parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\" intview=\"\">"
       " <child target=\"\" name=\"Orders\" url=\"\" level=\"1\" oname=\"orders\" intview=\"\">"
       "  <child target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\" url=\"\" level=\"2\" oname=\"sorder\" intview=\"Y\"/>"
       " </child>"
       " <child target=\"\" name=\"Reports\" url=\"\" level=\"1\" oname=\"rep\" intview=\"\">"
       "  <child target=\"\" name=\"Monthly\" url=\"\" level=\"2\" oname=\"monthly\" intview=\"\">"
       "   <child target=\"iview.aspx?ivname=mrep\" name=\"Month Report\" url=\"\" level=\"3\" oname=\"mrep\" intview=\"\"/>"
       "  </child>"
       " </child>"
       "</parent>"
       "</root>"},
      {"with a language", "default", "fr",
       "<root max=\"2\">"
       "<parent target=\"\" name=\"Ventes\" url=\"\" level=\"0\" oname=\"sales\" intview=\"\">"
       " <child target=\"\" name=\"Commandes\" url=\"\" level=\"1\" oname=\"orders\" intview=\"\">"
       "  <child target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\" url=\"\" level=\"2\" oname=\"sorder\" intview=\"Y\"/>"
       "  <child target=\"tstruct.aspx?transid=sorder\" name=\"Copie\" url=\"\" level=\"2\" oname=\"sorder2\" intview=\"\"/>"
       " </child>"
       "</parent>"
       "<parent target=\"\" name=\"Stock FR\" url=\"\" level=\"0\" oname=\"stock\" intview=\"\">"
       " <child target=\"http://example.org/a?b=1&amp;c=2\" name=\"Site FR\" url=\"http://example.org/a?b=1&amp;c=2\" "
       "level=\"1\" oname=\"site\" intview=\"\"/>"
       "</parent>"
       "</root>"},
      // With a language the ancestors are not added: the granted page's
      // parent "orders" is, being a direct parent, and its module is not.
      {"restricted with a language", "clerk", "fr", "<root max=\"-1\"/>"},
  };
  KeepTrace(*gf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three settings are written for each case, so nothing from the previous row of the table
    // carries over.
    gf->userroles = c.roles;
    gf->inuserroles = "'" + c.roles + "'";
    gf->Applanguage = c.language;
    EXPECT_EQ(Answer([&] { return prov->MultiLevelMenuXML("", ""); }), Expected(c.expected));
  }
  // Rows whose parent was left out (no caption in the language) break the
  // nesting and are left out by name.
  EXPECT_TRUE(Traced("Page out of order : sorder")) << "restricted with a language";

  // The last case left the language "fr" and the clerk's role in place, and both would change the
  // answers below.
  gf->Applanguage = "";
  Unrestricted();
  Exec("update qnpages set webenable = 'f'");
  EXPECT_EQ(Answer([&] { return prov->MultiLevelMenuXML("", ""); }), Tree("<root max=\"-1\"/>"));
  // A head level hands over to the module reader.
  EXPECT_EQ(Answer([&] { return prov->MultiLevelMenuXML("", "0"); }),
            Answer([&] { return prov->GetMultiLevelMenuInfo("", "0"); }));
}

// Checks the reader that returns the rows below one heading. The level passed in is that of the
// heading itself: "sales" with 0 runs up to "stock", and "orders" with 1 stops at "rep". The
// heading is not part of the answer.
TEST_P(MenuReaders, ModulePagesByLevelAndCategory) {
  struct Case {
    std::string what, roles, pageaccess, head, level, expected;
  };
  // Without a head only headings of level 0 are listed, so the pages "inbox" and "setup" are
  // absent, and target holds the name to ask for next. An empty pageaccess filters nothing, and
  // rows without a category stay under every list tried here. With "hr" alone "sinv" is dropped.
  // In the restricted module max is 2, not 3, because the rows left out do not count.
  const Case cases[] = {
      {"top-level headings", "default", "", "", "0",
       "<root max=\"0\"><parent target=\"sales\" name=\"Sales\"/><parent target=\"stock\" name=\"Stock\"/></root>"},
      {"a module, all categories", "default", "", "sales", "0",
       "<root max=\"3\">"
       "<parent target=\"\" name=\"Orders\">"
       " <child target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\"/>"
       " <child target=\"tstruct.aspx?transid=sorder\" name=\"Order Copy\"/>"
       " <child target=\"tstruct.aspx?transid=sinv\" name=\"Sale Invoice\"/>"
       " <child target=\"tstruct.aspx?transid=sinvret\" name=\"Returns\"/>"
       "</parent>"
       "<parent target=\"\" name=\"Reports\">"
       " <child target=\"iview.aspx?ivname=salesrep\" name=\"Sales Report\"/>"
       " <parent target=\"\" name=\"Monthly\"><child target=\"iview.aspx?ivname=mrep\" name=\"Month Report\"/></parent>"
       "</parent>"
       "<parent target=\"\" name=\"Quick\"/>"
       "</root>"},
      // "mgmt" is outside the categories: the heading goes, its pages stay,
      // placed where it would have taken them; "fin" is in, in any case.
      {"a category outside pageaccess", "default", "hr,FIN", "sales", "0",
       "<root max=\"3\">"
       "<parent target=\"\" name=\"Orders\">"
       " <child target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\"/>"
       " <child target=\"tstruct.aspx?transid=sorder\" name=\"Order Copy\"/>"
       " <child target=\"tstruct.aspx?transid=sinv\" name=\"Sale Invoice\"/>"
       " <child target=\"tstruct.aspx?transid=sinvret\" name=\"Returns\"/>"
       "</parent>"
       "<child target=\"iview.aspx?ivname=salesrep\" name=\"Sales Report\"/>"
       "<parent target=\"\" name=\"Monthly\"><child target=\"iview.aspx?ivname=mrep\" name=\"Month Report\"/></parent>"
       "<parent target=\"\" name=\"Quick\"/>"
       "</root>"},
      {"a category list without it", "default", "hr", "orders", "1",
       "<root max=\"2\">"
       "<parent target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\"/>"
       "<parent target=\"tstruct.aspx?transid=sorder\" name=\"Order Copy\"/>"
       "<parent target=\"tstruct.aspx?transid=sinvret\" name=\"Returns\"/>"
       "</root>"},
      // The list holds the granted pages with their direct parents: the
      // deeper page's heading "rep" is missing, so "monthly" and its page
      // have no place and are left out.
      {"a restricted module", "clerk", "", "sales", "0",
       "<root max=\"2\">"
       "<parent target=\"\" name=\"Orders\"><child target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\"/></parent>"
       "</root>"},
      {"restricted headings", "clerk", "", "", "0", "raise: User Roles not defined for this user"},
      {"an empty level", "default", "", "", "", "raise: "},
      {"a level that is no number", "default", "", "sales", "x", "raise: "},
  };
  KeepTrace(*gf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gf->userroles = c.roles;
    gf->inuserroles = "'" + c.roles + "'";
    gf->pageaccess = c.pageaccess;
    const std::string got = Answer([&] { return prov->GetMultiLevelMenuInfo(c.head, c.level); });
    // A bare "raise: " in the table means that the call must raise with whatever message, since
    // the text of a failed number conversion is not part of what is tested.
    if (c.expected == "raise: ")
      EXPECT_EQ(got.rfind("raise: ", 0), 0u) << got;
    else
      EXPECT_EQ(got, Expected(c.expected));
  }
  // This comes from the restricted module case: "monthly" is in the list at level 2, but its
  // parent "rep" is not.
  EXPECT_TRUE(Traced("Page out of order : monthly"));
  gf->userroles = "default";
  // Answer keeps only the message, so the exception type for an empty level is checked by a direct
  // call.
  EXPECT_THROW(prov->GetMultiLevelMenuInfo("", ""), EConvertError);
}

// Checks the reader for the whole menu filtered by category, first for an unrestricted user and
// then for the clerk. Unlike the nested web menu it keeps "setup", and for an unrestricted user it
// keeps "stem" as well.
TEST_P(MenuReaders, FilteredMenuHidesHeadingsWithTheirPages) {
  Unrestricted();
  gf->pageaccess = "fin";
  KeepTrace(*gf);
  // "rep" is outside the categories and passed over alone: its pages
  // follow the element placed before them. The hidden heading "oldstk"
  // hides its page; the hidden page "hidp" only itself.
  const std::string expected =
      "<root max=\"3\">"
      "<parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\">"
      " <child target=\"\" name=\"Orders\" url=\"\" level=\"1\" oname=\"orders\">"
      "  <child target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\" url=\"\" level=\"2\" oname=\"sorder\"/>"
      "  <child target=\"tstruct.aspx?transid=sorder\" name=\"Order Copy\" url=\"\" level=\"2\" oname=\"sorder2\"/>"
      "  <child target=\"tstruct.aspx?transid=sinv\" name=\"Sale Invoice\" url=\"\" level=\"2\" oname=\"sinv\"/>"
      "  <child target=\"tstruct.aspx?transid=sinvret\" name=\"Returns\" url=\"\" level=\"2\" oname=\"sret\"/>"
      "  <child target=\"iview.aspx?ivname=salesrep\" name=\"Sales Report\" url=\"\" level=\"2\" oname=\"srep\"/>"
      "  <child target=\"\" name=\"Monthly\" url=\"\" level=\"2\" oname=\"monthly\">"
      "   <child target=\"iview.aspx?ivname=mrep\" name=\"Month Report\" url=\"\" level=\"3\" oname=\"mrep\"/>"
      "  </child>"
      " </child>"
      " <child target=\"\" name=\"Quick\" url=\"\" level=\"1\" oname=\"quick\"/>"
      "</parent>"
      "<parent target=\"\" name=\"Stock\" url=\"\" level=\"0\" oname=\"stock\">"
      " <child target=\"http://example.org/a?b=1&amp;c=2\" name=\"Site\" url=\"http://example.org/a?b=1&amp;c=2\" "
      "level=\"1\" oname=\"site\"/>"
      " <child target=\"\" name=\"Stem\" url=\"\" level=\"1\" oname=\"stem\">"
      "  <child target=\"\" name=\"Under Hidden\" url=\"\" level=\"2\" oname=\"hidc\"/>"
      " </child>"
      "</parent>"
      "<parent target=\"iview.aspx?ivname=users\" name=\"Setup\" url=\"\" level=\"0\" oname=\"setup\"/>"
      "</root>";
  // Rows are hung by level under the last element placed. With "rep" passed over, "srep" and
  // "monthly" at level 2 land under "Orders", the last element of level 1. In the same way "hidc"
  // loses its parent "hidp" and lands under "Stem".
  EXPECT_EQ(Answer([&] { return prov->MultiLevelFilterMenuXML(); }), Tree(expected));
  EXPECT_TRUE(Traced("Name : hidc"));
  // A hidden row is passed over before its name is traced, while "hidc", which is visible itself,
  // does leave its name.
  EXPECT_FALSE(Traced("Name : inbox"));
  EXPECT_TRUE(Traced("Step 4"));

  Clerk();
  // The category list has to be cleared: with "fin" still set, "rep" would be passed over again
  // and "monthly" would move under "Orders". Here the full chain of ancestors above "mrep" is
  // expected.
  gf->pageaccess = "";
  EXPECT_EQ(Answer([&] { return prov->MultiLevelFilterMenuXML(); }),
            Tree("<root max=\"3\">"
                 "<parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\">"
                 " <child target=\"\" name=\"Orders\" url=\"\" level=\"1\" oname=\"orders\">"
                 "  <child target=\"tstruct.aspx?transid=sorder\" name=\"Sale Order\" url=\"\" level=\"2\" oname=\"sorder\"/>"
                 " </child>"
                 " <child target=\"\" name=\"Reports\" url=\"\" level=\"1\" oname=\"rep\">"
                 "  <child target=\"\" name=\"Monthly\" url=\"\" level=\"2\" oname=\"monthly\">"
                 "   <child target=\"iview.aspx?ivname=mrep\" name=\"Month Report\" url=\"\" level=\"3\" oname=\"mrep\"/>"
                 "  </child>"
                 " </child>"
                 "</parent></root>"));
}

// Checks the list of workflow structures that the pages of a module open. The pages below the
// heading give their pagetypes, those starting with 't' give structure names, and the flagged
// structures come back in caption order as name elements with the text caption(name).
TEST_P(MenuReaders, WorkflowStructuresOfAModule) {
  struct Case {
    std::string roles, head, expected;
  };
  // The structure names must be matched whole and listed once. The clerk gets "sorder" through
  // both the page grant and the 't' grant. "setup" is the last row, so nothing follows it and the
  // reader raises, while "rep" has pages that all start with 'i' and gives an empty root without
  // raising.
  const Case cases[] = {
      // "sorder" is opened twice; "sinv" is a prefix of "sinvret".
      {"default", "sales",
       "<root><sinv>Sale Invoice(sinv)</sinv><sorder>Sale Order(sorder)</sorder>"
       "<sinvret>Sales Return(sinvret)</sinvret></root>"},
      {"clerk", "sales", "<root><sorder>Sale Order(sorder)</sorder></root>"},
      {"default", "setup", "raise: User Roles not defined for this user"},
      // The next module follows at once: no page of this one.
      {"default", "inbox", "raise: User Roles not defined for this user"},
      {"default", "orders", "<root><sinv>Sale Invoice(sinv)</sinv><sorder>Sale Order(sorder)</sorder>"
                            "<sinvret>Sales Return(sinvret)</sinvret></root>"},
      // Pages, but none opening a transaction.
      {"default", "rep", "<root/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roles + " " + c.head);
    gf->userroles = c.roles;
    gf->inuserroles = "'" + c.roles + "'";
    EXPECT_EQ(Answer([&] { return prov->GetModuleWiseTStruct(c.head); }), Expected(c.expected));
  }
}

// Each test of the class runs once per value, against a server of that kind.
INSTANTIATE_TEST_SUITE_P(Servers, MenuReaders, ::testing::Values("postgre", "mysql"));

// An older table without "webenable": the first web-menu read adds it.
class MenuRepair : public AdminServerTest {};

TEST_P(MenuRepair, FirstWebMenuAddsTheColumn) {
  gf->userroles = "default";
  // The insert leaves webenable out because the column does not exist yet at this point.
  Exec("insert into qnpages (name, caption, type, visible, parent, levelno, ordno, blobno) values "
       "('sales', 'Sales', 'h', 'T', '', 0, 1, 1)");
  // Stops the test if the column is already there, since the read below would then prove nothing
  // about adding it.
  ASSERT_FALSE(prov->FieldFound("webenable", "qnpages"));
  // The same call has to add the column and answer. The row stored before then holds no value in
  // it and must count as enabled, so "sales" appears, with max 0 as the only level.
  EXPECT_EQ(LoadXMLData(prov->MultiLevelMenuXML("", "")->XML())->XML(),
            LoadXMLData("<root max=\"0\"><parent target=\"\" name=\"Sales\" url=\"\" level=\"0\" oname=\"sales\" "
                        "intview=\"\"/></root>")
                ->XML());
  EXPECT_TRUE(prov->FieldFound("webenable", "qnpages"));
}

INSTANTIATE_TEST_SUITE_P(Servers, MenuRepair, ::testing::Values("postgre", "mysql"));

// ---- statements per kind, on the scripted fake --------------------------------------

class MenuStatements : public qntest::TempStartFolder {};

// Runs the readers on a scripted connection and compares the exact statements they send, in order,
// for each database kind. The comparison is by text, so doubled or missing spaces in the strings
// below are part of what is expected.
TEST_F(MenuStatements, EveryReaderVariantPerKind) {
  // The function names that differ between the kinds. They replace the marks in the expected
  // statements; text without a mark is expected unchanged for every kind.
  struct Kind {
    const char* kind;
    const char* N;
    const char* L;
    const char* sub;
  };
  const Kind kinds[] = {{"ms sql", "isnull", "lower", "substring"},
                        {"oracle", "nvl", "lower", "substr"},
                        {"access", "nvl", "lcase", "substr"}};
  // The access condition for the role o'k. The names o'k, o'page and it's all hold a quote, so a
  // statement that fails to double it does not match.
  const std::string G = "name in (SELECT SNAME FROM QNUSERACCESS WHERE RNAME IN ('o''k') and stype = 'p' )";
  const std::string head = "select name,caption,type,visible,img,parent from qnpages where blobno=1";
  const std::string ml = "select name,caption,type,visible,img,parent,levelno,props,pagetype,intview from qnpages";
  const std::string mi = "select name,caption,type,visible,img,parent,levelno,category,pagetype from qnpages where ";
  const std::string fl = "select name,caption,type,visible,img,parent,levelno,pagetype,props,category from qnpages where blobno=1";
  const std::string al =
      "select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.levelno,a.props,a.pagetype,b.compcaption,a.intview "
      "from qnpages a, qnlanguage b ";
  const std::string ob = " order by ordno ,levelno ";
  // A module is read as the rows whose ordno follows that of its heading; the reader itself finds
  // where the module ends.
  const std::string after = "ordno > (select ordno from qnpages where name = 'it''s') and blobno=1";
  // One reader call with its settings and the statements it must send, in the order sent. The
  // marks are filled in per kind when the case runs.
  struct Variant {
    std::string what;
    bool restricted;
    std::string language;
    std::function<void(TQnProvider&)> call;
    std::vector<std::string> statements;  // %N null function, %L lower function, %S substring
  };
  // A restricted reader first reads the granted rows and then reads again by name, with the
  // parents added. The scripted row has the name o'page and an empty parent, hence the list
  // 'o''page',''. The structures reader takes four steps: rows of the module, their names, their
  // pagetypes, and the structures; the scripted pagetype "tsorder" loses its first letter and is
  // asked for as 'sorder'.
  const std::vector<Variant> variants = {
      {"head info", false, "", [](TQnProvider& p) { p.MenuHeadInfo("", "", ""); }, {head + " order by levelno , ordno"}},
      {"head info restricted", true, "", [](TQnProvider& p) { p.MenuHeadInfo("", "", ""); },
       {head + " and " + G + " order by levelno , ordno",
        head + " and name in ( 'o''page','' ) order by levelno , ordno"}},
      {"web menu", false, "", [](TQnProvider& p) { p.MultiLevelMenuXML("", ""); },
       {ml + " where blobno=1 and lower(%N(webenable,'t')) ='t' and lower(%N(pagetype,'s')) <> 'stem' " + ob}},
      {"web menu restricted", true, "", [](TQnProvider& p) { p.MultiLevelMenuXML("", ""); },
       {ml + " where blobno=1 and lower(%N(webenable,'t')) ='t' and lower(%N(pagetype,'s')) <> 'stem' and " + G + ob,
        ml + " where blobno=1 and lower(%N(pagetype,'s')) <> 'stem' and name in ( 'o''page','' )" + ob}},
      {"web menu with a language", false, "fr", [](TQnProvider& p) { p.MultiLevelMenuXML("", ""); },
       {al + "where a.blobno=1 and lower(%N(webenable,'t')) ='t' and  lower(%N(a.pagetype,'s')) <> 'stem' and "
             "lower(a.name) = lower(b.compname) order by a.ordno ,a.levelno "}},
      {"web menu restricted with a language", true, "fr", [](TQnProvider& p) { p.MultiLevelMenuXML("", ""); },
       {ml + " where blobno=1 and lower(%N(webenable,'t')) ='t' and lower(%N(pagetype,'s')) <> 'stem' and " + G + ob,
        al + " where a.blobno=1 and lower(%N(webenable,'t')) ='t' and lower(%N(a.pagetype,'s')) <> 'stem' and "
             "a.name in ( 'o''page','' ) and lower(a.name) = lower(b.compname) order by a.ordno ,a.levelno "}},
      {"headings", false, "", [](TQnProvider& p) { p.GetMultiLevelMenuInfo("", "0"); },
       {mi + "levelno = 0 and type = 'h' and blobno=1" + ob}},
      {"headings restricted", true, "", [](TQnProvider& p) { p.GetMultiLevelMenuInfo("", "0"); },
       {mi + "levelno = 0 and type = 'h' and blobno=1 and " + G + ob, mi + "blobno=1 and name in ( 'o''page','' )" + ob}},
      {"module", false, "", [](TQnProvider& p) { p.GetMultiLevelMenuInfo("it's", "0"); }, {mi + after + ob}},
      {"module restricted", true, "", [](TQnProvider& p) { p.GetMultiLevelMenuInfo("it's", "0"); },
       {mi + after + " and " + G + ob, mi + "blobno=1 and name in ( 'o''page','' )" + ob}},
      {"filtered", false, "", [](TQnProvider& p) { p.MultiLevelFilterMenuXML(); }, {fl + ob}},
      {"filtered restricted", true, "", [](TQnProvider& p) { p.MultiLevelFilterMenuXML(); },
       {fl + " and lower(%N(pagetype,'s')) <> 'stem' and " + G + ob,
        fl + " and lower(%N(pagetype,'s')) <> 'stem' and name in ( 'o''page','' )" + ob}},
      {"structures", false, "", [](TQnProvider& p) { p.GetModuleWiseTStruct("it's"); },
       {"select name,parent,levelno from qnpages where " + after + ob,
        "select name from qnpages where blobno=1 and name in ( 'o''page','' )" + ob,
        "select pagetype from qnpages where %S(pagetype,1,1) = 't'  and name in ('o''page','')",
        "select name,caption from tstructs where blobno=1 and %L(workflow) = 't' and name in ( 'sorder') order by "
        "%L(caption)"}},
      {"structures restricted", true, "", [](TQnProvider& p) { p.GetModuleWiseTStruct("it's"); },
       {"select name,parent,levelno from qnpages where " + after + " and " + G + ob,
        "select name from qnpages where blobno=1 and name in ( 'o''page','' )" + ob,
        "select pagetype from qnpages where %S(pagetype,1,1) = 't'  and name in ('o''page','')",
        "select name,caption from tstructs where blobno=1 and %L(workflow)='t' and name in (SELECT SNAME FROM "
        "QNUSERACCESS WHERE STYPE = 't' AND RNAME IN ('o''k')) and name in ('sorder')order by %L(caption)"}},
  };
  for (const Kind& k : kinds) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(k.kind) + ": " + v.what);
      // A new manager and fake for each of the 42 runs (3 kinds by 14 variants), so that no
      // scripted answer, logged statement or setting passes from one to the next.
      auto mgr = std::make_unique<TDBManager>();
      TFakeConnection* fake = dbmtest::FakeConnected(*mgr, "menufake", k.kind);
      ApplyDialect(*mgr->gf, k.kind);
      mgr->gf->dbase = k.kind;
      mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
      mgr->gf->userroles = v.restricted ? "o'k" : "default";
      // The quoted form is given with its quote already doubled, as the readers put it into the
      // statement as it stands.
      mgr->gf->inuserroles = "'o''k'";
      mgr->gf->Applanguage = v.language;
      const std::vector<TSqlColumn> page = {FakeColumn("name"), FakeColumn("parent"), FakeColumn("levelno")};
      // The order of these rules matters, as a statement can fit several and the earlier one has
      // to win. The restricted read of tstructs also contains QNUSERACCESS, so "from tstructs"
      // comes first, and the bare "select" fits all the statements here and must stay last. The
      // fourth rule feeds the first read of a restricted run, or the module rows of the
      // unrestricted structures reader.
      fake->Returns("from tstructs", {FakeColumn("name"), FakeColumn("caption")}, {})
          .Returns("select name from qnpages", {FakeColumn("name")}, {{"o'page"}, {""}})
          .Returns("select pagetype", {FakeColumn("pagetype")}, {{"tsorder"}})
          .Returns(v.restricted ? "QNUSERACCESS" : "select name,parent,levelno", page, {{"o'page", "", "1"}})
          .Returns("select", {FakeColumn("name")}, {});
      {
        TQnProvider prov(mgr.get());
        // Clearing after the provider is built keeps statements sent during set-up or construction
        // out of the comparison.
        fake->ClearLog();
        v.call(prov);
      }
      std::vector<std::string> expected;
      // Each statement is copied, because the marks must still be there for the next kind. For
      // access, %N(webenable,'t') becomes nvl(webenable,'t'), %L(caption) becomes lcase(caption)
      // and %S(pagetype,1,1) becomes substr(pagetype,1,1).
      for (std::string s : v.statements) {
        for (const auto& [mark, by] : {std::pair<std::string, std::string>{"%N", k.N}, {"%L", k.L}, {"%S", k.sub}})
          for (size_t p; (p = s.find(mark)) != std::string::npos;) s.replace(p, 2, by);
        expected.push_back(s);
      }
      // Comparing the whole lists also catches an extra, missing or reordered statement. Line ends
      // are taken out first, so where a reader breaks its SQL does not matter.
      EXPECT_EQ(qntest::WithoutLineEnds(fake->Statements()), expected);
    }
  }
}

}  // namespace
