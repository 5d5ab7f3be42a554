// Structure lists and access rights on PostgreSQL and MariaDB: the role
// filter ("default" only as a whole role name), the lists per kind, the
// menu-page tree with the parents of granted pages, and the access
// documents merged over a user's roles.

#include <memory>
#include <string>

#include "tests/store/store_fixture.h"

namespace {

class StoreLists : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "s2proj"; }
  void Settings(TGeneralFunctions& g) override { g.username = "tester"; }

  // A row 1 of a structure table (props left empty: lists do not read them).
  void Struct(const std::string& table, const std::string& name, const std::string& caption,
              const std::string& extraCols = "", const std::string& extraVals = "") {
    Exec("insert into " + table + " (name, caption, blobno" + extraCols + ") values ('" + name + "', '" +
         caption + "', 1" + extraVals + ")");
  }
  // A grant whose access text is stored over as many rows as pieces.
  void Grant(const std::string& role, const std::string& sname, const std::string& stype,
             const std::vector<std::string>& pieces = {""}) {
    for (size_t i = 0; i < pieces.size(); ++i)
      Exec("insert into qnuseraccess (rname, sname, stype, props, blobno) values (" +
           db->Session().QuoteLiteral(role) + ", '" + sname + "', '" + stype + "', " +
           (pieces[i].empty() ? std::string("null") : db->Session().QuoteLiteral(pieces[i])) + ", " +
           std::to_string(i + 1) + ")");
  }
  std::string Xml(const IXMLDocument& d) const { return d ? d->XML() : "nil"; }
};

TEST_P(StoreLists, RoleFilterOfTheLists) {
  Struct("tstructs", "sorder", "Sales order", ", workflow", ", 't'");
  Struct("tstructs", "pinv", "Purchase invoice", ", workflow", ", 'T'");
  Struct("tstructs", "stock", "Stock", ", workflow", ", 'f'");
  Struct("iviews", "stock", "Stock report");
  Grant("sales", "sorder", "t");
  Grant("buyer", "pinv", "t");
  Grant("nodefaults", "stock", "t");
  Grant("o'brien", "stock", "t");
  // An iview grant does not grant the transaction structure of that name.
  Grant("sales", "stock", "i");

  struct Case {
    std::string roles, tstructs, iviews, workflow;
  };
  const std::string all = "<root><pinv>Purchase invoice</pinv><sorder>Sales order</sorder><stock>Stock</stock></root>";
  const Case cases[] = {
      {"Default", all, "<root><stock>Stock report</stock></root>",
       "<root><pinv>Purchase invoice</pinv><sorder>Sales order</sorder></root>"},
      {"buyer, DEFAULT ", all, "<root><stock>Stock report</stock></root>",
       "<root><pinv>Purchase invoice</pinv><sorder>Sales order</sorder></root>"},
      {"sales,buyer", "<root><pinv>Purchase invoice</pinv><sorder>Sales order</sorder></root>",
       "<root><stock>Stock report</stock></root>",
       "<root><pinv>Purchase invoice</pinv><sorder>Sales order</sorder></root>"},
      // "default" inside another role name lifts nothing.
      {"nodefaults", "<root><stock>Stock</stock></root>", "<root/>", "<root/>"},
      {"o'brien", "<root><stock>Stock</stock></root>", "<root/>", "<root/>"},
      {"clerk", "<root/>", "<root/>", "<root/>"},
      // No role at all: nothing is granted, and no statement with an empty
      // IN list is sent.
      {"", "<root/>", "<root/>", "<root/>"},
  };
  for (const auto& c : cases) {
    gf->userroles = c.roles;
    gf->inuserroles = "'ignored'";
    EXPECT_EQ(Xml(prov->GetAllStructures("tstructs")), c.tstructs) << c.roles;
    EXPECT_EQ(Xml(prov->GetAllStructures("iviews")), c.iviews) << c.roles;
    EXPECT_EQ(Xml(prov->GetAllWorkFlowTStructs()), c.workflow) << c.roles;
  }
}

TEST_P(StoreLists, PrintFormsMatchByTheStructureInTheirSname) {
  Exec("insert into prints (name, caption, sname, blobno) values ('inv1', 'Invoice print', 'xsorder', 1)");
  Exec("insert into prints (name, caption, sname, blobno) values ('po1', 'Order print', 'xpinv', 1)");
  Grant("sales", "sorder", "p");
  gf->userroles = "sales";
  EXPECT_EQ(Xml(prov->GetAllStructures("prints")), "<root><inv1>Invoice print</inv1></root>");
  gf->userroles = "default";
  EXPECT_EQ(Xml(prov->GetAllStructures("prints")),
            "<root><inv1>Invoice print</inv1><po1>Order print</po1></root>");
}

TEST_P(StoreLists, ATableNameFromDataMustBeAnIdentifier) {
  gf->userroles = "default";
  EXPECT_THROW(prov->GetAllStructures("tstructs; drop table qnprops"), Exception);
  EXPECT_THROW(prov->CheckStructureAccess("tstructs t,", "x"), Exception);
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uQnProvider\\GetAllStructures - "), std::string::npos);
}

TEST_P(StoreLists, MenuPageTreeListsTheDirectParentsOfGrantedPages) {
  // deep lies under orders under sales: orders is listed with it, sales is not.
  const std::string cols = ", type, parent, levelno, ordno, img, visible";
  Struct("qnpages", "home", "Home", cols, ", 'h', null, 1, 1, 'home.png', 't'");
  Struct("qnpages", "sales", "Sales", cols, ", 'h', null, 1, 2, null, 't'");
  Struct("qnpages", "orders", "Orders", cols, ", 'c', 'sales', 2, 1, null, 't'");
  Struct("qnpages", "reports", "Reports", cols, ", 's', 'other', 2, 2, null, 'f'");
  Struct("qnpages", "deep", "Deep", cols, ", 'c', 'orders', 3, 1, 'd.png', 't'");
  Struct("qnpages", "other", "Other", cols, ", 'H', null, 1, 3, null, 't'");
  Grant("clerk", "deep", "p");
  Grant("clerk", "reports", "p");
  Grant("clerk", "home", "t");  // a grant of another kind is no page grant

  gf->userroles = "clerk";
  EXPECT_EQ(Xml(prov->GetAllStructures("qnpages")),
            "<root>"
            "<other group=\"false\" img=\"\" visible=\"t\" parent=\"\">Other</other>"
            "<orders group=\"child\" img=\"\" visible=\"t\" parent=\"sales\">Orders</orders>"
            "<reports group=\"pop\" img=\"\" visible=\"f\" parent=\"other\">Reports</reports>"
            "<deep group=\"child\" img=\"d.png\" visible=\"t\" parent=\"orders\">Deep</deep>"
            "</root>");

  gf->userroles = "default";
  EXPECT_EQ(Xml(prov->GetAllStructures("qnpages")),
            "<root>"
            "<home group=\"true\" img=\"home.png\" visible=\"t\" parent=\"\">Home</home>"
            "<sales group=\"true\" img=\"\" visible=\"t\" parent=\"\">Sales</sales>"
            "<other group=\"false\" img=\"\" visible=\"t\" parent=\"\">Other</other>"
            "<orders group=\"child\" img=\"\" visible=\"t\" parent=\"sales\">Orders</orders>"
            "<reports group=\"pop\" img=\"\" visible=\"f\" parent=\"other\">Reports</reports>"
            "<deep group=\"child\" img=\"d.png\" visible=\"t\" parent=\"orders\">Deep</deep>"
            "</root>");

  for (const std::string roles : {"buyer", ""}) {
    gf->userroles = roles;
    try {
      prov->GetAllStructures("qnpages");
      ADD_FAILURE() << "no page granted to '" << roles << "'";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "User Roles not defined for this user");
    }
  }
}

// The access documents of the roles a user holds, merged.
TEST_P(StoreLists, CheckStructureAccessMergesTheRolesOfTheUser) {
  for (const std::string name : {"s1", "s2", "s3", "s4", "s5"}) Struct("tstructs", name, "Caption " + name);
  Struct("iviews", "v1", "View 1");
  Struct("qnpages", "pg", "Page");

  // s1: a has no grant; b (stored over two rows) and c restrict.
  Grant("b", "s1", "t", {"<root r=\"y\"><vc><F c=\"f\" a=\"h\"/><B c=\"b\" a=\"h\"/>",
                         "<G c=\"f\" a=\"h\"/></vc><tc x=\"1\"/></root>"});
  Grant("C", "s1", "t", {"<root r=\"n\"><vc><F c=\"f\" a=\"h\"/><G c=\"f\" a=\"d\"/></vc></root>"});
  // s2: granted without restrictions.
  Grant("b", "s2", "t", {"<root></root>"});
  // s3: one role restricts, the other does not.
  Grant("a", "s3", "t", {"<root><vc><F c=\"f\" a=\"h\"/></vc></root>"});
  Grant("b", "s3", "t");
  // s4: granted only to the role nodefaults.
  Grant("nodefaults", "s4", "t", {"<root><vc><F c=\"f\" a=\"d\"/></vc></root>"});
  // v1: iviews unite the roles' items.
  Grant("a", "v1", "i", {"<root><vc><c1 a=\"d\"/><c2 a=\"d\"/></vc></root>"});
  Grant("b", "v1", "i", {"<root><vc><c2 a=\"h\"/><c3 a=\"d\"/></vc></root>"});
  // pg: pages merge like transaction structures.
  Grant("a", "pg", "p", {"<root><vc><F c=\"f\" a=\"h\"/><G c=\"f\" a=\"h\"/></vc></root>"});
  Grant("b", "pg", "p", {"<root><vc><G c=\"f\" a=\"h\"/></vc></root>"});

  struct Case {
    std::string roles, sname, name, expected;
  };
  const Case cases[] = {
      {"a, b,c", "tstructs", "S1",
       "<root><t2><root r=\"n\"><vc><F c=\"f\" a=\"h\"/><G c=\"f\" a=\"d\"/></vc><tc x=\"1\"/></root></t2></root>"},
      {"b", "tstructs", "s1",
       "<root><t1><root r=\"y\"><vc><F c=\"f\" a=\"h\"/><B c=\"b\" a=\"h\"/><G c=\"f\" a=\"h\"/></vc>"
       "<tc x=\"1\"/></root></t1></root>"},
      {"b", "tstructs", "s2", "<root/>"},
      // A role without restrictions lifts them, before or after the other.
      {"a,b", "tstructs", "s3", "<root><t1><root><vc/></root></t1></root>"},
      {"b,a", "tstructs", "s3", "<root><t2><root><vc/></root></t2></root>"},
      {"nodefaults", "tstructs", "s4", "<root><t1><root><vc><F c=\"f\" a=\"d\"/></vc></root></t1></root>"},
      // "default" opens the lists, but not a structure nobody granted.
      {"default", "tstructs", "s4", "nil"},
      {"a", "tstructs", "s5", "nil"},
      {"", "tstructs", "s1", "nil"},
      // A grant of another kind grants nothing here.
      {"a", "iviews", "s3", "nil"},
      {"a,b", "iviews", "v1", "<root><vc><c1 a=\"d\"/><c2 a=\"h\"/><c3 a=\"d\"/></vc></root>"},
      {"b,a", "iviews", "v1", "<root><vc><c2 a=\"h\"/><c3 a=\"d\"/><c1 a=\"d\"/></vc></root>"},
      {"a,b", "qnpages", "pg", "<root><t1><root><vc><G c=\"f\" a=\"h\"/></vc></root></t1></root>"},
  };
  for (const auto& c : cases) {
    gf->userroles = c.roles;
    EXPECT_EQ(Xml(prov->CheckStructureAccess(c.sname, c.name)), c.expected) << c.roles << " " << c.name;
  }
}

TEST_P(StoreLists, AnAccessTextThatIsNoXmlReachesTheCaller) {
  Struct("tstructs", "s1", "One");
  Grant("a", "s1", "t", {"<root><vc>"});
  gf->userroles = "a";
  EXPECT_THROW(prov->CheckStructureAccess("tstructs", "s1"), Exception);
}

INSTANTIATE_TEST_SUITE_P(StoreListsServers, StoreLists, ::testing::Values("postgre", "mysql"));

}  // namespace
