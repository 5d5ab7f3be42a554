// The paged administration lists on PostgreSQL and MariaDB: one fixture of
// pages, structures, grants, groups and users, and one table of searches
// read by pages of 5 against expected documents; totals that belong to the
// list they were counted for; and the responsibility page cut per kind.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/admin/admin_fixture.h"

// Forwards to the provider's PaginateSQL, so the paging test can compare the statement text itself
// without running it.
struct TQnProviderPagingProbe {
  static std::string Paginate(TQnProvider& p, const std::string& sql) { return p.PaginateSQL(sql); }
};

namespace {

using admintest::AdminServerTest;

// Builds one element the way the serialised answer writes it: El("act", "Y") gives <act>Y</act>,
// and empty text gives the short form <act/>. The text goes in unescaped, so it must hold no
// markup characters.
std::string El(const std::string& name, const std::string& text) {
  return text.empty() ? "<" + name + "/>" : "<" + name + ">" + text + "</" + name + ">";
}
// A row of the responsibility list. The expected documents are compared as text, so the order of
// the elements counts as much as their content; "more" is "yes" in each row.
std::string Res(const std::string& res, const std::string& ar, const std::string& act) {
  return "<row>" + El("res", res) + El("ar", ar) + El("more", "yes") + El("act", act) + "</row>";
}
// A row of the roles list: the group's name stands under "roles" and the responsibilities it holds
// under "res".
std::string Role(const std::string& role, const std::string& res, const std::string& act) {
  return "<row>" + El("roles", role) + El("res", res) + El("act", act) + "</row>";
}
// A row of the users list. "res" is expected empty for each user, and the mail address is derived
// from the name exactly as Prepare stores it.
std::string User(const std::string& user, const std::string& act, const std::string& roles) {
  return "<row>" + El("users", user) + "<res/>" + El("act", act) + El("email", user + "@x.org") + El("roles", roles) + "</row>";
}
// The total counts what the whole search finds, not the rows of the page: Doc(6, r2) is a second
// page holding one row of six. A search without a hit has neither rows nor a totalrows attribute.
std::string Doc(int total, const std::string& rows) {
  if (rows.empty() && total == 0) return "<root/>";
  return "<root" + (total ? " totalrows=\"" + std::to_string(total) + "\"" : std::string()) + ">" + rows + "</root>";
}

// The data behind the expected totals: six responsibilities (acc, big, buyers, mixed, r1, r2),
// seven roles besides "default", and seven users besides "admin". Changing a grant, group or user
// here changes totals and page cuts in the case table.
class AdminLists : public AdminServerTest {
 protected:
  void Prepare() override {
    std::string pages;
    // The two-digit numbers keep the captions distinct for a search by part of the text: "page 01"
    // finds one page, where an unpadded "page 1" would also find 10, 11 and 12.
    for (int i = 1; i <= 12; ++i) {
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      Exec("insert into qnpages (name, caption, blobno) values ('p" + n + "', 'Page " + n + "', 1)");
      // These grants carry a null flag, yet "acc" is expected with act "Y": a missing flag reads
      // as active.
      Grant("acc", "p" + n, "p", "");
    }
    // A page stored over two rows names itself once.
    Exec("insert into qnpages (name, caption, blobno) values ('ordpg', 'Orders Page', 1)");
    Exec("insert into qnpages (name, caption, blobno) values ('ordpg', 'Orders Page', 2)");
    Exec("insert into tstructs (name, caption, blobno) values ('sorder', 'Sales Order', 1)");
    Exec("insert into tstructs (name, caption, blobno) values ('pinv', 'Purchase Invoice', 1)");
    // Both grants of "mixed" are inactive, so it matches "orders" by its page caption but drops
    // out as soon as the search also asks for active "y".
    Grant("mixed", "ordpg", "p", "N");
    Grant("mixed", "sorder", "t", "N");
    Grant("buyers", "pinv", "t", "Y");
    // r1 and r2 hold the same page and differ only in the flag, so a search for "page 01" with
    // active "y" must keep r2 and drop r1.
    Grant("r1", "p01", "p", "N");
    Grant("r2", "p01", "p", "");
    // 1,000 rows: the 999 that count name no structure; the last, which
    // sorts after them, would add "Sales Order".
    std::string big = "insert into qnuseraccess (rname, sname, stype, blobno) values ";
    // The names run from a1000 to a1998, equal in width and all sorting before "sorder". None of
    // them is in tstructs, which is why "big" shows no caption in the plain list but "Sales Order"
    // when the search is for that structure.
    for (int i = 0; i < 999; ++i) big += std::string(i ? "," : "") + "('big', 'a" + std::to_string(1000 + i) + "', 't', 1)";
    Exec(big + ",('big', 'sorder', 't', 1)");

    // Stored so that the roles list has something to leave out: eight groups are inserted and the
    // expected total is 7.
    Group("default", "default", "");
    Group("Sales", "acc,mixed", "");
    Group("Buyers", "buyers", "N");
    Group("Big", "big", "Y");
    // These four hold no responsibility, so they fill the list past one page of 5 and must stay
    // out of each search by responsibility, page or structure.
    for (int i = 1; i <= 4; ++i) Group("Role" + std::to_string(i), "", "Y");
    // "admin" is stored like the others but missing from the expected lists: eight rows, a total
    // of 7. Only mira has a flag of her own, "N"; the null of the others shows as "Y".
    for (const char* u : {"admin", "ravi", "mira", "u1", "u2", "u3", "u4", "u5"})
      Exec(std::string("insert into qnusers (username, email, actflag) values ('") + u + "', '" + u + "@x.org', " +
           (std::string(u) == "mira" ? "'N'" : "null") + ")");
    // ravi belongs to two groups and must still be one row and count once, with both names joined
    // in "roles". No user belongs to Big, so the search for "sal,BIG" finds ravi alone.
    Exec("insert into qnuserlevelgroups (username, usergroup) values ('ravi', 'Sales')");
    Exec("insert into qnuserlevelgroups (username, usergroup) values ('ravi', 'Buyers')");
    Exec("insert into qnuserlevelgroups (username, usergroup) values ('mira', 'Buyers')");
    // With 5 rows to a page, the six responsibilities and the seven roles and users each spill
    // over to a second page.
    gf->pagination_pagesize = 5;
  }
  // An empty act is stored as null and not as an empty text, so the case of a grant without a flag
  // is covered. The values are put between quotes as they are and must contain no quote
  // themselves.
  void Grant(const std::string& r, const std::string& s, const std::string& t, const std::string& act) {
    Exec("insert into qnuseraccess (rname, sname, stype, blobno, actflag) values ('" + r + "', '" + s + "', '" + t +
         "', 1, " + (act.empty() ? "null" : "'" + act + "'") + ")");
  }
  // The counter is static and runs on through all tests of the process, so no two groups share a
  // number; the numbers do not start at 1 again for the next test.
  void Group(const std::string& g, const std::string& roles, const std::string& act) {
    static int no = 0;
    Exec("insert into qnusergroups (groupno, groupname, userroles, actflag) values (" + std::to_string(++no) + ", '" + g +
         "', '" + roles + "', " + (act.empty() ? "null" : "'" + act + "'") + ")");
  }
  // The answer with every "ar" in a fixed order: the server returns the
  // captions in an order of its own. Ten captions of the twelve pages show
  // as "10 pages".
  static std::string Shown(const IXMLDocument& doc) {
    // The captions are rewritten in the document itself, so after this call it no longer holds the
    // server's order.
    IXMLNode root = doc->DocumentElement();
    for (int i = 0; i < root.ChildNodes().Count(); ++i) {
      // Rows of the roles and users lists have no "ar" and pass unchanged, as do responsibilities
      // without a caption.
      IXMLNode ar = root.ChildNodes()[i].ChildNodes().FindNode("ar");
      if (!ar || ar.Text().empty()) continue;
      std::vector<std::string> parts;
      std::string t = ar.Text();
      // Each round cuts one caption off the front together with its two-character separator; what
      // is left after the last separator is the final caption and is added below.
      for (size_t p; (p = t.find(", ")) != std::string::npos; t.erase(0, p + 2)) parts.push_back(t.substr(0, p));
      parts.push_back(t);
      std::sort(parts.begin(), parts.end());
      // "acc" has twelve pages but only ten captions are expected, and which ten is up to the
      // server, so they cannot be named. Only exactly ten page captions collapse: a list of nine
      // or twelve would be printed in full and fail the comparison.
      const bool pages = parts.size() == 10 && std::all_of(parts.begin(), parts.end(), [](const std::string& s) {
        return s.rfind("Page ", 0) == 0;
      });
      std::string joined;
      for (const auto& s : parts) joined += (joined.empty() ? "" : ", ") + s;
      ar.SetText(pages ? "10 pages" : joined);
    }
    return root.XML();
  }
};

TEST_P(AdminLists, SearchesPageByPage) {
  enum Kind { kRes, kRoles, kUsers };
  struct Case {
    std::string what;
    Kind list;
    std::vector<std::string> args;  // the list's arguments in their order
    int page;
    std::string expected;
  };
  // Sorted by name, as the lists are expected to come. The flag is the one shown after reading, so
  // a stored null appears here as "Y".
  const std::string acc = Res("acc", "10 pages", "Y"), big = Res("big", "", "Y"), buyers = Res("buyers", "Purchase Invoice", "Y"),
                    mixed = Res("mixed", "Orders Page", "N"), r1 = Res("r1", "Page 01", "N"), r2 = Res("r2", "Page 01", "Y");
  const std::string Big = Role("Big", "big", "Y"), Buyers = Role("Buyers", "buyers", "N"), Sales = Role("Sales", "acc,mixed", "Y");
  auto R = [](int i) { return Role("Role" + std::to_string(i), "", "Y"); };
  // The "N" of mira comes from her user row; ravi is a member of the inactive group Buyers as well
  // and still shows "Y".
  const std::string mira = User("mira", "N", "Buyers"), ravi = User("ravi", "Y", "Sales, Buyers");
  auto U = [](int i) { return User("u" + std::to_string(i), "Y", ""); };
  // Search texts match case-blind and anywhere in a name: "U" finds "buyers". Several criteria
  // widen the search, while the active flag narrows the result. In "either of two with active",
  // "big" finds the group Big and "invoice" finds Buyers, but Buyers is inactive, so Big alone is
  // left and the total is 1. Page 0 asks for the whole list on one page, still with its total.
  const Case cases[] = {
      // resp, active, page, struct
      {"all responsibilities", kRes, {"", "", "", ""}, 1, Doc(6, acc + big + buyers + mixed + r1)},
      {"their second page", kRes, {"", "", "", ""}, 2, Doc(6, r2)},
      {"all on one page", kRes, {"", "", "", ""}, 0, Doc(6, acc + big + buyers + mixed + r1 + r2)},
      {"a name", kRes, {"U", "", "", ""}, 1, Doc(1, buyers)},
      {"page captions: only the matching grants", kRes, {"", "", "page 01,page 12", ""}, 1,
       Doc(3, Res("acc", "Page 01, Page 12", "Y") + r1 + r2)},
      {"a structure caption", kRes, {"", "", "", "ORDER"}, 1,
       Doc(2, Res("big", "Sales Order", "Y") + Res("mixed", "Sales Order", "N"))},
      {"a page and a structure with active", kRes, {"", "y", "orders,page 01", "invoice"}, 1,
       Doc(3, Res("acc", "Page 01", "Y") + buyers + r2)},
      {"active n", kRes, {"", "n", "", ""}, 1, Doc(2, mixed + r1)},
      {"no page matches", kRes, {"", "", "nosuch", ""}, 1, "<root/>"},
      // roles, active, resp, page, struct
      {"all roles", kRoles, {"", "", "", "", ""}, 1, Doc(7, Big + Buyers + R(1) + R(2) + R(3))},
      {"their second page", kRoles, {"", "", "", "", ""}, 2, Doc(7, R(4) + Sales)},
      {"all on one page", kRoles, {"", "", "", "", ""}, 0, Doc(7, Big + Buyers + R(1) + R(2) + R(3) + R(4) + Sales)},
      {"a role name", kRoles, {"S", "", "", "", ""}, 1, Doc(2, Buyers + Sales)},
      {"responsibilities", kRoles, {"", "", "mix,buy", "", ""}, 1, Doc(2, Buyers + Sales)},
      {"a page caption", kRoles, {"", "", "", "Orders", ""}, 1, Doc(1, Sales)},
      {"a structure caption", kRoles, {"", "", "", "", "invoice"}, 1, Doc(1, Buyers)},
      {"a name with active", kRoles, {"s", "y", "", "", ""}, 1, Doc(1, Sales)},
      {"either of two with active", kRoles, {"big", "y", "", "", "invoice"}, 1, Doc(1, Big)},
      {"a responsibility nobody holds", kRoles, {"", "", "zzz", "", ""}, 1, "<root/>"},
      {"no structure matches", kRoles, {"", "", "", "", "nosuch"}, 1, "<root/>"},
      // user, roles, active, resp, page, struct
      {"all users", kUsers, {"", "", "", "", "", ""}, 1, Doc(7, mira + ravi + U(1) + U(2) + U(3))},
      {"their second page", kUsers, {"", "", "", "", "", ""}, 2, Doc(7, U(4) + U(5))},
      {"a user name", kUsers, {"R", "", "", "", "", ""}, 1, Doc(2, mira + ravi)},
      {"roles", kUsers, {"", "sal,BIG", "", "", "", ""}, 1, Doc(1, ravi)},
      {"a role", kUsers, {"", "buy", "", "", "", ""}, 1, Doc(2, mira + ravi)},
      {"a responsibility", kUsers, {"", "", "", "mixed", "", ""}, 1, Doc(1, ravi)},
      {"a page caption", kUsers, {"", "", "", "", "orders", ""}, 1, Doc(1, ravi)},
      {"a structure caption with active", kUsers, {"", "", "n", "", "", "invoice"}, 1, Doc(1, mira)},
      {"a name or a role with active", kUsers, {"u1", "sales", "y", "", "", ""}, 1, Doc(2, ravi + U(1))},
      {"no role matches", kUsers, {"", "nosuch", "", "", "", ""}, 1, "<root/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The page is not an argument of the lists but a setting they read, so it has to be set before
    // each call or the case would run with the previous one's page.
    gf->pagination_pageno = c.page;
    const auto& a = c.args;
    // The lists take four, five and six arguments. A case must supply at least as many texts as
    // its list takes, since they are read by index without a check.
    IXMLDocument doc = c.list == kRes     ? prov->GetResponsibilityList(a[0], a[1], a[2], a[3])
                       : c.list == kRoles ? prov->GetRolesList(a[0], a[1], a[2], a[3], a[4])
                                          : prov->GetUsersList(a[0], a[1], a[2], a[3], a[4], a[5]);
    EXPECT_EQ(Shown(doc), c.expected);
  }
}

// One provider serves all the calls, and the three expected totals (3, 7 and 2) differ, so a total
// carried over from the call before would show.
TEST_P(AdminLists, ATotalBelongsToItsListAndSearch) {
  gf->pagination_pageno = 1;
  EXPECT_EQ(prov->GetResponsibilityList("", "", "page 01,page 12", "")->DocumentElement().Attribute("totalrows"), "3");
  // Page 2 of another list counts its own total.
  gf->pagination_pageno = 2;
  // The first call for this list already asks for page 2: the total must be counted here although
  // page 1 was never read.
  EXPECT_EQ(prov->GetRolesList("", "", "", "", "")->DocumentElement().Attribute("totalrows"), "7");
  // Another search of the same list counts again, also on page 0.
  gf->pagination_pageno = 0;
  EXPECT_EQ(prov->GetUsersList("r", "", "", "", "", "")->DocumentElement().Attribute("totalrows"), "2");
  // The provider's own datasets stay usable by the other operations.
  EXPECT_EQ(prov->AddUserGroup("Later", "acc", "", "Y"), "success");
}

INSTANTIATE_TEST_SUITE_P(Servers, AdminLists, ::testing::Values("postgre", "mysql"));

// ---- the responsibility page per kind -------------------------------------------------

class AdminPaging : public qntest::TempStartFolder {};

// Compares the text PaginateSQL makes for each kind of database, character by character, including
// the doubled blanks. No server is needed.
TEST_F(AdminPaging, ThePageOfAStatementPerKind) {
  struct Case {
    const char* kind;
    int page;
    std::string sql, expected;
  };
  const std::string S = "select distinct rname from qnuseraccess where sname in ('Ab') order by rname";
  // The start of the ms sql form: the order moves out of the statement into row_number, whose
  // value then selects the page.
  const std::string rn = "select * from (select row_number() over (  order by ";
  // With 5 rows to a page, page 2 covers rows 6 to 10, and page 3 skips (3 - 1) * 5 = 10 rows. In
  // the ms sql form an order column loses its alias, and "a.ordno", missing from the select list,
  // is added to the inner select; with distinct nothing is added, as one more column could change
  // which rows are distinct. A statement without an order, page 0 and the kind "access" come back
  // unchanged.
  const Case cases[] = {
      {"ms sql", 2, S,
       rn + "rname  ) as qnrnum, * from ( select distinct rname from qnuseraccess where sname in ('Ab') ) as abc  ) xy  "
            "where qnrnum between 6 and 10 order by qnrnum"},
      {"ms sql", 1, "select a.name from qnpages a ORDER BY a.ordno desc, name",
       rn + "ordno desc,name  ) as qnrnum, * from ( select a.name ,a.ordno  from qnpages a ) as abc  ) xy  "
            "where qnrnum between 1 and 5 order by qnrnum"},
      {"ms sql", 1, "select distinct rname from qnuseraccess order by sname",
       rn + "sname  ) as qnrnum, * from ( select distinct rname from qnuseraccess ) as abc  ) xy  "
            "where qnrnum between 1 and 5 order by qnrnum"},
      {"ms sql", 1, "select rname from qnuseraccess", "select rname from qnuseraccess"},
      {"ms sql", 0, S, S},
      {"oracle", 2, S,
       "select  *  from (select  a.* , rownum qnrnum  from ( " + S + " )a  where rownum <= 10 ) where qnrnum  >= 6"},
      {"mysql", 1, S, S + " LIMIT 5"},
      {"mysql", 3, S, S + " LIMIT 5 OFFSET 10"},
      {"postgre", 2, S, S + " LIMIT 5 OFFSET 5"},
      {"access", 2, S, S},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " page " + std::to_string(c.page) + ": " + c.sql);
    // Each case gets a manager of its own, so no dialect or page setting reaches the next one. The
    // provider is declared after it and is therefore destroyed first, while the manager it uses
    // still exists.
    auto mgr = std::make_unique<TDBManager>();
    dbmtest::FakeConnected(*mgr, "pagefake", c.kind);
    ApplyDialect(*mgr->gf, c.kind);
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    mgr->gf->pagination_pageno = c.page;
    mgr->gf->pagination_pagesize = 5;
    TQnProvider prov(mgr.get());
    EXPECT_EQ(TQnProviderPagingProbe::Paginate(prov, c.sql), c.expected);
  }
}

// A kind without a count form counts the rows of the key statement.
TEST_F(AdminPaging, AccessCountsTheRowsItReads) {
  auto mgr = std::make_unique<TDBManager>();
  TFakeConnection* fake = dbmtest::FakeConnected(*mgr, "accfake", "access");
  ApplyDialect(*mgr->gf, "access");
  mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
  // Both statements of this test read from qnusergroups, so this one answer of three rows serves
  // the count and the list.
  fake->Returns("from qnusergroups", {FakeColumn("groupname"), FakeColumn("userroles"), FakeColumn("actflag")},
                {{"Big", "big", "Y"}, {"Sales", "acc", ""}, {"Role1", "", "N"}});
  mgr->gf->pagination_pageno = 1;
  // Smaller than the three rows on purpose: the statement for this kind is not cut to a page, so
  // all three come back below.
  mgr->gf->pagination_pagesize = 2;
  TQnProvider prov(mgr.get());
  // Leaves out whatever was logged before this point, so the comparison at the end sees the
  // statements of GetRolesList alone.
  fake->ClearLog();
  IXMLDocument doc = prov.GetRolesList("", "", "", "", "");
  EXPECT_EQ(doc->DocumentElement().Attribute("totalrows"), "3");
  EXPECT_EQ(doc->DocumentElement().ChildNodes().Count(), 3);
  // The key statement runs first and its rows give the total; the list itself is read by the
  // second, with the same condition and order.
  EXPECT_EQ(qntest::WithoutLineEnds(fake->Statements()),
            (std::vector<std::string>{
                "select groupname from qnusergroups where lcase(groupname) <> 'default' order by lcase(groupname)",
                "select groupname,userroles,actflag from qnusergroups where lcase(groupname) <> 'default' order by "
                "lcase(groupname)"}));
}

}  // namespace
