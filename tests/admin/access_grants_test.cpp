// Role grants on PostgreSQL and MariaDB: the grant requests of the front end
// as a table of stored rows before and after, a failing role beside a good
// one, and the grant tree the front end ticks (structures, iviews and the
// nested menu pages) for the unrestricted role and for others.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

class AccessGrants : public AdminServerTest {
 protected:
  void Grant(const std::string& role, const std::string& sname, const std::string& stype,
             const std::string& extraCols = "", const std::string& extraVals = "", int blobno = 1) {
    Exec("insert into qnuseraccess (rname, sname, stype, blobno" + extraCols + ") values (" +
         db->Session().QuoteLiteral(role) + ", '" + sname + "', '" + stype + "', " + std::to_string(blobno) +
         extraVals + ")");
  }
  // Every grant row as role/name/kind/flag (rows after the first with
  // "#" and their number), sorted, so the servers' collations do not matter.
  std::string Grants() {
    std::vector<std::string> rows;
    auto r = db->Session().Execute(
        "select rname, sname, stype, coalesce(actflag, '-'), blobno from qnuseraccess", {});
    for (int i = 0; r && i < r->RowCount(); ++i) {
      std::string row = std::string(r->Value(i, 0)) + "/" + std::string(r->Value(i, 1)) + "/" +
                        std::string(r->Value(i, 2)) + "/" + std::string(r->Value(i, 3));
      if (std::string(r->Value(i, 4)) != "1") row += "#" + std::string(r->Value(i, 4));
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    std::string all;
    for (const auto& s : rows) all += (all.empty() ? "" : " ") + s;
    return all;
  }
  // The server time as the kind's date text.
  bool ServerStamp(const std::string& s) const {
    return std::regex_match(s, std::regex(GetParam() == "mysql" ? R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"
                                                                 : R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"));
  }
};

TEST_P(AccessGrants, AddRolesRequests) {
  struct Case {
    std::string what;
    std::vector<std::string> before;  // role/name/kind rows, each granted with flag "F"
    std::string request, result, after;
  };
  const std::string threeT =
      "<sorder parent=\"tstructs\"/><pinv parent=\"tstructs\"/><stock parent=\"tstructs\"/>";
  const Case cases[] = {
      {"two roles, three structures",
       {"sales/stockrep/i", "sales/home/p", "sales/old/t", "sales/old/l", "sales/sorder/l", "buyer/pinv/t",
        "clerk/home/p"},
       "<g role=\"sales,buyer\" act=\"T\">" + threeT + "</g>", "success",
       "buyer/pinv/t/T buyer/sorder/t/T buyer/stock/t/T clerk/home/p/F sales/pinv/t/T sales/sorder/l/F "
       "sales/sorder/t/T sales/stock/t/T"},
      {"a stored spelling synced by the request", {"Sales/sorder/t", "Sales/gone/t", "Sales/gone/l"},
       "<g role=\"sales\" act=\"T\"><sorder parent=\"tstructs\"/></g>", "success", "sales/sorder/t/T"},
      {"an empty second entry", {}, "<g role=\"sales,,buyer\" act=\"T\"><home/></g>", "success", "sales/home/p/T"},
      {"kinds from parent in any case", {},
       "<g role=\"sales\" act=\"Y\"><stockrep parent=\"IVIEWS\"/><sorder parent=\"TStructs\"/>"
       "<home parent=\"menu\"/><rep1/></g>",
       "success", "sales/home/p/Y sales/rep1/p/Y sales/sorder/t/Y sales/stockrep/i/Y"},
      {"category entries grant nothing", {"sales/home/p"},
       "<g role=\"sales\" act=\"T\"><Pages>PAGES</Pages><x parent=\"tstructs\">Tstructs</x><y>iviews</y>"
       "<sorder parent=\"tstructs\"/></g>",
       "success", "sales/sorder/t/T"},
      {"no role at all", {"sales/home/p"}, "<g act=\"T\"><sorder parent=\"tstructs\"/></g>", "", "sales/home/p/F"},
  };
  for (const auto& c : cases) {
    Exec("delete from qnuseraccess");
    for (const auto& b : c.before) {
      const size_t s1 = b.find('/'), s2 = b.rfind('/');
      Grant(b.substr(0, s1), b.substr(s1 + 1, s2 - s1 - 1), b.substr(s2 + 1), ", actflag", ", 'F'");
    }
    EXPECT_EQ(prov->AddRoles(Request(c.request)), c.result) << c.what;
    EXPECT_EQ(Grants(), c.after) << c.what;
  }
}

TEST_P(AccessGrants, ExistingGrantKeepsItsDocument) {
  // A document spread over two memo rows: both rows take the new flag and
  // time, and neither is duplicated.
  Grant("sales", "sorder", "t", ", props, actflag, updatedon", ", '<root><vc>', 'F', 'old'");
  Grant("sales", "sorder", "t", ", props, actflag, updatedon", ", '</vc></root>', 'F', 'old'", 2);
  ASSERT_EQ(prov->AddRoles(Request("<g role=\"sales\" act=\"T\"><sorder parent=\"tstructs\"/></g>")), "success");
  EXPECT_EQ(Grants(), "sales/sorder/t/T sales/sorder/t/T#2");
  EXPECT_EQ(Joined("select props from qnuseraccess order by blobno"), "<root><vc></vc></root>");
  for (const auto& stamp : Column("select updatedon from qnuseraccess")) EXPECT_TRUE(ServerStamp(stamp)) << stamp;
  EXPECT_TRUE(prov->RoleExists("SALES"));
  EXPECT_FALSE(prov->RoleExists("sale"));
}

TEST_P(AccessGrants, FailingRolesAreNamedAndRolledBack) {
  // A rule of the test's own database that refuses page grants of "blocked".
  Exec("alter table qnuseraccess add constraint nopage check (rname <> 'blocked' and rname <> 'stuck' or stype <> 'p')");
  Grant("blocked", "stockrep", "i");
  Grant("sales", "stockrep", "i");
  const std::string request = "<g role=\"blocked,sales\" act=\"T\"><sorder parent=\"tstructs\"/><home/></g>";
  const std::string result = prov->AddRoles(Request(request));
  EXPECT_EQ(result.rfind("blocked: ", 0), 0u) << result;
  EXPECT_NE(result.find("nopage"), std::string::npos) << result;
  EXPECT_EQ(result.find("sales"), std::string::npos) << result;
  // The failed role's deletion and its first addition are undone; the
  // other role is written.
  EXPECT_EQ(Grants(), "blocked/stockrep/i/- sales/home/p/T sales/sorder/t/T");

  // Two failures: both named, the earlier first.
  const std::string both = prov->AddRoles(Request("<g role=\"stuck,blocked\" act=\"T\"><home/></g>"));
  const size_t sep = both.find("; blocked: ");
  EXPECT_EQ(both.rfind("stuck: ", 0), 0u) << both;
  EXPECT_NE(sep, std::string::npos) << both;
  EXPECT_EQ(Grants(), "blocked/stockrep/i/- sales/home/p/T sales/sorder/t/T");
}

TEST_P(AccessGrants, GrantTree) {
  Exec("insert into tstructs (name, caption, blobno) values ('sorder', 'Sales order', 1), "
       "('pinv', 'Purchase invoice', 1)");
  Exec("insert into iviews (name, caption, blobno) values ('stockrep', 'Stock report', 1)");
  const char* pages[] = {
      // name, caption, type, parent, ordno, levelno, pagetype
      "'home', 'Home', 'h', '', 1, 0, ''",        "'salesm', 'Sales', 'h', 'home', 2, 1, ''",
      "'orders', 'Orders', 'h', 'salesm', 3, 2, ''", "'deep', 'Deep', 'p', 'orders', 4, 3, 'tsorder'",
      "'inbox', 'Inbox', 'p', '', 5, 0, ''",      "'reports', 'Reports', 'h', '', 6, 0, ''",
      "'rep1', 'Stock', 'p', 'reports', 7, 1, 'istock'",
      // Its parent is under another top page: it stays in sight at the top.
      "'lost', 'Lost', 'p', 'orders', 8, 1, ''"};
  for (const char* p : pages)
    Exec(std::string("insert into qnpages (name, caption, type, parent, ordno, levelno, pagetype, blobno) values (") +
         p + ", 1)");
  Grant("sales", "sorder", "t");
  Grant("sales", "sorder", "l");
  Grant("sales", "deep", "p");
  Grant("sales", "rep1", "p");
  Grant("buyer", "pinv", "t");
  Grant("buyer", "nosuch", "t");

  auto tree = [&](const std::string& role) {
    IXMLNode n = Request("<tree><Tstructs/><Iviews/><Pages/></tree>");
    prov->LoadItems(n.ChildNodes().FindNode("Tstructs"), "tstructs", role);
    prov->LoadItems(n.ChildNodes().FindNode("Iviews"), "iviews", role);
    prov->LoadItems(n.ChildNodes().FindNode("Pages"), "pages", role);
    prov->LoadAccess(n, role);
    return n.XML();
  };
  auto expected = [](const std::string& all, const std::string& t, const std::string& i, const std::string& p,
                     const std::string& sorder, const std::string& pinv, const std::string& stockrep,
                     const std::string& deep, const std::string& rep1) {
    auto ck = [](const std::string& v) { return v.empty() ? std::string() : " checked=\"" + v + "\""; };
    const std::string u = "\"" + all + "\"";
    return "<tree><Tstructs" + ck(t) + "><pinv checked=" + (pinv.empty() ? u : "\"" + pinv + "\"") +
           " cap=\"Purchase invoice\"/><sorder checked=" + (sorder.empty() ? u : "\"" + sorder + "\"") +
           " cap=\"Sales order\"/></Tstructs><Iviews" + ck(i) + "><stockrep checked=" +
           (stockrep.empty() ? u : "\"" + stockrep + "\"") + " cap=\"Stock report\"/></Iviews><Pages" + ck(p) +
           "><home type=\"parent\" parent=\"\" checked=" + u + " cap=\"Home\" sname=\"\"><salesm type=\"parent\" "
           "parent=\"home\" checked=" + u + " cap=\"Sales\" sname=\"\"><orders type=\"parent\" parent=\"salesm\" "
           "checked=" + u + " cap=\"Orders\" sname=\"\"><deep parent=\"orders\" checked=" +
           (deep.empty() ? u : "\"" + deep + "\"") + " cap=\"Deep\" sname=\"tsorder\"/></orders></salesm></home>"
           "<reports type=\"parent\" parent=\"\" checked=" + u + " cap=\"Reports\" sname=\"\"><rep1 parent=\"reports\" "
           "checked=" + (rep1.empty() ? u : "\"" + rep1 + "\"") + " cap=\"Stock\" sname=\"istock\"/></reports>"
           "<lost parent=\"orders\" checked=" + u + " cap=\"Lost\" sname=\"\"/></Pages></tree>";
  };

  gf->userroles = "default";
  // The unrestricted role has no rows: its categories end unticked by the
  // grant pass, every item stays ticked.
  EXPECT_EQ(tree("default"), expected("true", "false", "false", "false", "", "", "", "", ""));
  EXPECT_EQ(tree("sales"), expected("false", "true", "", "true", "true", "", "", "true", "true"));
  // Only "t" rows; a grant of a structure not listed changes nothing.
  EXPECT_EQ(tree("buyer"), expected("false", "true", "", "", "", "true", "", "", ""));
  EXPECT_EQ(tree("nobody"), expected("false", "false", "false", "false", "", "", "", "", ""));

  // The administrator's own roles decide which structures are listed.
  gf->userroles = "buyer";
  IXMLNode t = Request("<Tstructs/>");
  prov->LoadItems(t, "tstructs", "sales");
  EXPECT_EQ(t.XML(), "<Tstructs><pinv checked=\"false\" cap=\"Purchase invoice\"/></Tstructs>");
  IXMLNode i = Request("<Iviews/>");
  prov->LoadItems(i, "iviews", "sales");
  EXPECT_EQ(i.XML(), "<Iviews/>");

  // The grant pass matches the role as sent, which only a server that
  // tells letter cases apart shows.
  if (!CaseBlindServer()) {
    IXMLNode n = Request("<tree><Tstructs/><Iviews/><Pages/></tree>");
    prov->LoadAccess(n, "Sales");
    EXPECT_EQ(n.XML(), "<tree><Tstructs checked=\"false\"/><Iviews checked=\"false\"/><Pages checked=\"false\"/></tree>");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, AccessGrants, ::testing::Values("postgre", "mysql"));

}  // namespace
