// Menu editing on PostgreSQL and MariaDB: each request is applied to the
// same small menu and the menu is then read in position order and checked
// by one invariant checker (positions 1..N, pre-order, levels, "inbox"
// untouched, the rows of a long page together, grants of the new pages).

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

// A page of the starting menu. The level is the depth, 0 at the top, and the place in the array
// gives the position.
struct TRow {
  const char* name;
  const char* caption;
  const char* type;
  const char* parent;  // nullptr: stored as null
  int level;
};

// "inbox" first, so the end of the menu is not the number of other pages.
const TRow kMenu[] = {
    {"inbox", "Inbox", "p", "", 0},      {"sales", "Sales", "h", "", 0},       {"orders", "Orders", "h", "sales", 1},
    {"sorder", "SO", "p", "orders", 2},  {"sinv", "SI", "p", "orders", 2},     {"rep", "Reports", "h", "sales", 1},
    {"srep", "SR", "p", "rep", 2},       {"quick", "Quick", "p", "sales", 1},  {"stock", "Stock", "h", nullptr, 0},
    {"Page7", "P7", "p", "stock", 1},    {"Head12", "H12", "h", "stock", 1},   {"Heading", "Hd", "p", "stock", 1},
    {"setup", "Setup", "p", "", 0},
};
// What Menu() returns while kMenu is untouched, and so the expected result of requests that must
// change nothing. It has to be kept in step with the array, without "inbox".
const std::string kBase =
    "sales:0 orders:1 sorder:2 sinv:2 rep:1 srep:2 quick:1 stock:0 Page7:1 Head12:1 Heading:1 setup:0";

// Loads the menu, applies requests to it and checks the outcome twice: Menu() gives the exact
// order expected by a case, and CheckInvariant the rules that hold after any edit.
class MenuEditor : public AdminServerTest {
 protected:
  void Prepare() override { LoadMenu(); }
  // Also run before each case of a table. The grants are emptied too: new pages get the same names
  // again, such as Page13, and grants left from the case before would be counted as theirs.
  void LoadMenu() {
    Exec("delete from qnpages");
    Exec("delete from qnuseraccess");
    int ordno = 0;
    for (const TRow& r : kMenu) {
      ++ordno;
      // "stock" is stored with a null parent and the other top-level pages with an empty one, so
      // edits of the top level have to find both.
      const std::string parent = r.parent ? "'" + std::string(r.parent) + "'" : "null";
      // "inbox" alone is stored as not visible, which lets the checker notice an edit that touches
      // it.
      const std::string values = "'" + std::string(r.name) + "', '" + r.caption + "', '" + r.type + "', '" +
                                 (std::string(r.name) == "inbox" ? "F" : "T") + "', " + parent + ", " +
                                 std::to_string(r.level) + ", " + std::to_string(ordno) + ", 'def'";
      const std::string cols = "insert into qnpages (name, caption, type, visible, parent, levelno, ordno, props, blobno) values (";
      Exec(cols + values + ", 1)");
      // The second row of "sorder" repeats position and level of the first; an edit that moves or
      // removes only one of them breaks the pair.
      if (std::string(r.name) == "sorder") Exec(cols + values + ", 2)");
    }
  }
  // The pages in position order as name:level, "inbox" left out.
  std::string Menu() {
    // Only the first row of each page is read, so "sorder" appears once.
    std::string out;
    for (const auto& row : Column("select " + Concat() + " from qnpages where blobno=1 and name <> 'inbox' order by ordno"))
      out += (out.empty() ? "" : " ") + row;
    return out;
  }
  // MariaDB by default takes || for a logical or, which would give a number instead of the joined
  // text.
  std::string Concat() const {
    return GetParam() == "mysql" ? "concat(name, ':', levelno)" : "name || ':' || levelno";
  }
  // Everything the readers rely on; a failure names what broke.
  void CheckInvariant(const std::set<std::string>& roles) {
    auto r = db->Session().Execute("select name, parent, levelno, ordno from qnpages where blobno=1 order by ordno", {});
    // Holds the names from the top level down to the row before. At "sinv", level 2, it is sales,
    // orders, sorder; cut to two entries it ends in "orders", which must be the stored parent.
    std::vector<std::string> path;  // ancestors of the current row
    for (int i = 0; r && i < r->RowCount(); ++i) {
      const std::string name(r->Value(i, 0)), parent(r->Value(i, 1));
      const int level = std::atoi(std::string(r->Value(i, 2)).c_str());
      // Positions count "inbox" as well, so they must run from 1 without gap or duplicate over all
      // the pages.
      EXPECT_EQ(std::atoi(std::string(r->Value(i, 3)).c_str()), i + 1) << "position of " << name;
      // A row may go at most one level deeper than the one before it. The check has to end the
      // function here, because the resize below would otherwise fill the path with empty names.
      ASSERT_LE(level, static_cast<int>(path.size())) << name << " deeper than its place";
      path.resize(level);
      if (level == 0)
        EXPECT_EQ(parent, "") << name;
      else
        EXPECT_EQ(LowerCase(path.back()), LowerCase(parent)) << name << " not under its parent";
      path.push_back(name);
    }
    EXPECT_EQ(Rows("select caption, visible, levelno from qnpages where name = 'inbox'"), "Inbox,F,0");
    // Joins the first and second row of each long page and counts the pairs that differ in
    // position or level.
    EXPECT_EQ(Count("qnpages a, qnpages b where a.name = b.name and a.blobno = 1 and b.blobno = 2 and "
                    "(a.ordno <> b.ordno or a.levelno <> b.levelno)"),
              0)
        << "a long page's rows apart";
    // Pages that are not in kMenu were added by the request; only their grants are compared, since
    // the starting menu is loaded without any.
    std::set<std::string> base;
    for (const TRow& row : kMenu) base.insert(row.name);
    for (const std::string& page : Column("select name from qnpages where blobno=1")) {
      if (base.count(page)) continue;
      std::set<std::string> granted;
      for (const std::string& g :
           Column("select rname from qnuseraccess where stype = 'p' and blobno = 1 and sname = '" + page + "'"))
        granted.insert(g);
      EXPECT_EQ(granted, roles) << "grants of " << page;
    }
  }
  // Success gives an empty text and a failure "raise: " with its message, so a case can state
  // either as one expected string.
  std::string Apply(const std::string& request) {
    try {
      prov->AlterMenu(Request(request));
      return "";
    } catch (const std::exception& e) {
      return std::string("raise: ") + e.what();
    }
  }
  // Refers to a stored page by its name, whereas New describes a page to be created, which has no
  // name yet.
  static std::string Entry(const std::string& name) { return "<e><name>" + name + "</name></e>"; }
  // A page with a url is stored under a name starting with Page, one without under Head. The
  // number is one above the highest in the menu: after Head12 come Page13 or Head13.
  static std::string New(const std::string& caption, const std::string& url) {
    return "<e><target>" + caption + "</target><url>" + url + "</url></e>";
  }
};

// A request lists the children its parent shall have: stored children it does not name are removed
// with their subtrees, entries without a name are added, and the order changes only with
// move="True".
TEST_P(MenuEditor, LevelEditsKeepTheMenuInShape) {
  struct Case {
    std::string what, roles;
    std::vector<std::string> requests;
    std::string outcome, menu;
  };
  // All the children of "sales", for the cases that add something and must remove nothing.
  const std::string salesKids = Entry("orders") + Entry("rep") + Entry("quick");
  // "inbox" is not listed in the top-level requests and must survive them all the same; "setup" is
  // left to each case.
  const std::string tops = Entry("sales") + Entry("stock");
  // The first case leaves out "orders", so sorder and sinv go with it, and "QUICK" still finds
  // quick. In "reorder past names", Fresh is first added before "orders", at that time the first
  // child; the reorder then places only the named stored pages, so Page13 stays in front although
  // the request lists it third. The 8 characters cut from kBase are " setup:0".
  const Case cases[] = {
      {"remove a subtree with a page of two rows", "clerk,Default,sales",
       {"<m name=\"sales\">" + Entry("rep") + Entry("QUICK") + "</m>"}, "",
       "sales:0 rep:1 srep:2 quick:1 stock:0 Page7:1 Head12:1 Heading:1 setup:0"},
      {"add before a named sibling", "clerk,Default,sales",
       {"<m name=\"sales\">" + Entry("orders") + New("New", "u1") + Entry("rep") + Entry("quick") + "</m>"}, "",
       "sales:0 orders:1 sorder:2 sinv:2 Page13:1 rep:1 srep:2 quick:1 stock:0 Page7:1 Head12:1 Heading:1 setup:0"},
      {"add at the end of the parent's subtree", "clerk,Default,sales",
       {"<m name=\"sales\">" + salesKids + New("End", "") + "</m>"}, "",
       "sales:0 orders:1 sorder:2 sinv:2 rep:1 srep:2 quick:1 Head13:1 stock:0 Page7:1 Head12:1 Heading:1 setup:0"},
      {"add under a childless parent", "default",
       {"<m name=\"quick\">" + New("Kid", "k") + "</m>"}, "",
       "sales:0 orders:1 sorder:2 sinv:2 rep:1 srep:2 quick:1 Page13:2 stock:0 Page7:1 Head12:1 Heading:1 setup:0"},
      {"add at the end of the top level", "clerk,Default,sales",
       {"<m name=\"davodivoza\">" + tops + Entry("setup") + New("T1", "x") + "</m>"}, "", kBase + " Page13:0"},
      // The first request adds two top-level pages with an empty parent;
      // the second sees them beside the page stored with a null parent,
      // removes one and moves the other.
      {"two top-level additions seen by a second top-level edit", "clerk,Default,sales",
       {"<m name=\"davodivoza\">" + tops + Entry("setup") + New("T1", "x") + New("T2", "") + "</m>",
        "<m name=\"davodivoza\" move=\"True\">" + tops + Entry("Page13") + Entry("setup") + "</m>"},
       "", kBase.substr(0, kBase.size() - 8) + " Page13:0 setup:0"},
      {"reorder", "clerk,Default,sales",
       {"<m name=\"sales\" move=\"True\">" + Entry("quick") + Entry("rep") + Entry("orders") + "</m>"}, "",
       "sales:0 quick:1 rep:1 srep:2 orders:1 sorder:2 sinv:2 stock:0 Page7:1 Head12:1 Heading:1 setup:0"},
      {"reorder past names no stored child bears", "clerk,Default,sales",
       {"<m name=\"sales\" move=\"True\">" + Entry("quick") + Entry("ghost") + New("Fresh", "f") + Entry("orders") +
        Entry("rep") + "</m>"},
       "", "sales:0 Page13:1 quick:1 orders:1 sorder:2 sinv:2 rep:1 srep:2 stock:0 Page7:1 Head12:1 Heading:1 setup:0"},
      {"no reorder without move", "clerk,Default,sales",
       {"<m name=\"sales\">" + Entry("quick") + Entry("rep") + Entry("orders") + "</m>"}, "", kBase},
      {"a caption too long for its column", "clerk,Default,sales",
       {"<m name=\"sales\">" + salesKids + New(std::string(60, 'c'), "u") + "</m>"},
       "raise: ", kBase},
      {"a page of another parent", "clerk,Default,sales",
       {"<m name=\"sales\">" + Entry("orders") + Entry("sorder") + "</m>"},
       "raise: The page \"sorder\" is not under \"sales\"", kBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadMenu();
    gf->userroles = c.roles;
    std::string outcome;
    // Only the outcome of the last request is kept. If the first of two failed, Page13 would be
    // missing and the menu comparison would show it.
    for (const std::string& r : c.requests) outcome = Apply(r);
    // The bare prefix accepts any message, as the text for an overlong caption is worded by the
    // server.
    if (c.outcome == "raise: ")
      EXPECT_EQ(outcome.rfind("raise: ", 0), 0u) << outcome;
    else
      EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(Menu(), c.menu);
    // "Default" in the user's roles gets no grant in whatever spelling, so a user with that role
    // alone leaves a new page without grants.
    const std::set<std::string> roles = c.roles == "default" ? std::set<std::string>{}
                                                            : std::set<std::string>{"clerk", "sales"};
    CheckInvariant(roles);
  }
}

TEST_P(MenuEditor, FailedRequestLeavesTheTableAsItWas) {
  gf->userroles = "clerk";
  // Reads both rows of "sorder" too, so a half-restored long page would differ.
  const std::string before = Rows("select name, blobno, ordno, levelno from qnpages order by ordno, blobno");
  // "orders" is missing and so removed, "ok" is added before "quick", and only then does the
  // caption of 60 characters fail: there is work to undo by that time.
  const std::string out =
      Apply("<m name=\"sales\">" + Entry("rep") + New("ok", "u") + Entry("quick") + New(std::string(60, 'c'), "u") + "</m>");
  EXPECT_EQ(out.rfind("raise: ", 0), 0u) << out;
  // The removal of "orders" and the first addition are undone with it.
  EXPECT_EQ(Rows("select name, blobno, ordno, levelno from qnpages order by ordno, blobno"), before);
  // LoadMenu left no grants, so any row here would be the one given to clerk for the page "ok" and
  // not undone.
  EXPECT_EQ(Count("qnuseraccess"), 0);
}

// A grant that exists already fails alone: traced, the other roles granted,
// the page kept, inside the request's transaction.
TEST_P(MenuEditor, ExistingGrantIsTracedAndPassedOver) {
  gf->userroles = "clerk,sales";
  KeepTrace(*gf);
  // Page13 is the name the next added page will get, so the grant for clerk is refused by the key
  // while the one for sales is new.
  Exec("insert into qnuseraccess (rname, sname, stype, blobno) values ('clerk', 'Page13', 'p', 1)");
  // On PostgreSQL a failed statement blocks its transaction until a rollback, at least to a
  // savepoint. An empty outcome and the rows read below show that the refused grant did not take
  // the request with it.
  EXPECT_EQ(Apply("<m name=\"quick\">" + New("Kid", "k") + "</m>"), "");
  EXPECT_EQ(Rows("select rname from qnuseraccess where sname = 'Page13' order by rname"), "clerk|sales");
  EXPECT_EQ(Menu(), "sales:0 orders:1 sorder:2 sinv:2 rep:1 srep:2 quick:1 Page13:2 stock:0 Page7:1 Head12:1 Heading:1 setup:0");
  bool traced = false;
  // All three marks must be in the same trace line: the insert, the role clerk and the error. An
  // error traced for another statement does not count.
  for (const std::string& t : trace)
    traced = traced || (t.rfind("Firing SQL insert into qnuseraccess", 0) == 0 && t.find("'clerk'") != std::string::npos &&
                        t.find(" <error> ") != std::string::npos);
  EXPECT_TRUE(traced);
}

INSTANTIATE_TEST_SUITE_P(Servers, MenuEditor, ::testing::Values("postgre", "mysql"));

}  // namespace
