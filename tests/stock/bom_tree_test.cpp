// The bill-of-materials trees on the real servers: the build's numbering
// against a recursive pre-order of the same lines, a cycle and the missing
// texts of the document (each request rolled back, kept and logged), and a
// revision that grows a tree carried into the trees that use it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/uXDS.h"
#include "platform/rtl/Exceptions.h"
#include "tests/stock/bom_fixture.h"

namespace bomtest {
namespace {

class BomTrees : public BomDb, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenBom(GetParam());
    if (HasFatalFailure()) return;
    UseDocument(FullDocument());
  }

  // The depth-first pre-order of item's lines, children in line order:
  // "childid|level" per node.
  Texts PreOrder(int item) {
    // The path keeps its width in both halves of the query on both servers.
    const auto path = [this](const std::string& e) {
      return "cast(" + e + (Pg() ? " as varchar(200))" : " as char(200))");
    };
    const std::string key = "lpad(concat('', l.lineno), 4, '0')";
    return Rows("with recursive t (childid, lvl, path) as (select l.childid, 1, " + path(key) +
                " from bomlines l where l.parentid = " + std::to_string(item) +
                " union all select l.childid, t.lvl + 1, " + path("concat(t.path, " + key + ")") +
                " from bomlines l join t on l.parentid = t.childid) select childid, lvl from t order by path");
  }
  // The tree as bomtree holds it, in order: "childid|level".
  Texts Tree(int item) {
    return Rows("select childid, levelno from bomtree where bomid = " + std::to_string(item) + " order by orderno");
  }
  Texts OrderNos(int item) {
    return Rows("select orderno from bomtree where bomid = " + std::to_string(item) + " order by orderno");
  }
  static Texts OneTo(size_t n) {
    Texts out;
    for (size_t i = 1; i <= n; ++i) out.push_back(std::to_string(i));
    return out;
  }
  // The tree is numbered 1 to n without gaps or doubles, in the pre-order
  // of its lines.
  void ExpectPreOrder(int item) {
    const Texts expected = PreOrder(item);
    ASSERT_FALSE(expected.empty()) << item;
    EXPECT_EQ(Tree(item), expected) << "tree of " << item;
    EXPECT_EQ(OrderNos(item), OneTo(expected.size())) << "tree of " << item;
  }
};

TEST_P(BomTrees, TheBuildNumbersEveryTreeInPreOrder) {
  // A leaf first, then a sub-assembly.
  Line(100, 101, 1);
  Line(100, 102, 2);
  Line(102, 103, 1);
  Line(102, 104, 2);
  // A leaf between two sub-assemblies, the second two levels deep.
  Line(200, 201, 1);
  Line(201, 2011, 1);
  Line(200, 202, 2);
  Line(200, 203, 3);
  Line(203, 204, 1);
  Line(204, 205, 1);
  Line(204, 206, 2);
  // Deep nesting, then a last leaf at the top.
  Line(300, 301, 1);
  Line(301, 302, 1);
  Line(302, 303, 1);
  Line(303, 304, 1);
  Line(304, 3041, 5);
  Line(304, 3042, 9);
  Line(300, 305, 2);
  // An old tree of 100 goes.
  Exec("insert into bomtree (bomid, orderno, parentid, childid, levelno) values (100, 1, 100, 999, 1)");
  for (int item : {100, 200, 300}) Request(item, "new");

  bom.ExplodeBOM();

  EXPECT_EQ(ErrorLog(), "");
  for (int item : {100, 200, 300}) ExpectPreOrder(item);
  EXPECT_EQ(Rows("select parentid from bomtree where bomid = 200 order by orderno"),
            (Texts{"200", "201", "200", "200", "203", "204", "204"}));
  EXPECT_EQ(Rows("select count(*) from createbom"), Texts{"0"});
}

TEST_P(BomTrees, TwoRequestsOfOneItemAreBothWorked) {
  Line(100, 101, 1);
  Request(100, "new");
  Request(100, "New");
  log->ClearLog();

  bom.ExplodeBOM();

  EXPECT_EQ(Sent("delete from bomtree where bomid="), 2);
  ExpectPreOrder(100);
  EXPECT_EQ(Rows("select count(*) from createbom"), Texts{"0"});
}

TEST_P(BomTrees, ACycleLeavesTheTreeAndTheRequestAsTheyWereAndTheNextRequestFollows) {
  Line(400, 401, 1);
  Line(401, 402, 1);
  Line(402, 403, 1);
  Line(402, 401, 2);
  Line(100, 101, 1);
  Exec("insert into bomtree (bomid, orderno, parentid, childid, levelno) values (400, 1, 400, 401, 1)");
  Request(400, "new");
  Request(100, "new");

  bom.ExplodeBOM();

  EXPECT_NE(ErrorLog().find("\\uBOM\\ExplodeBOM - Cyclic reference encountered in BOMTree. Parent Id 401"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Rows("select orderno, parentid, childid, levelno from bomtree where bomid = 400"),
            Texts{"1|400|401|1"});
  EXPECT_EQ(Rows("select itemid, bomaction from createbom"), Texts{"400|new"});
  ExpectPreOrder(100);
}

TEST_P(BomTrees, InsideTheCallersTransactionAFailureGoesToTheCaller) {
  Line(100, 101, 1);
  Line(400, 401, 1);
  Line(401, 400, 1);
  Request(100, "new");
  Request(400, "new");
  mgr.StartTransaction("stock");

  EXPECT_THROW(bom.ExplodeBOM(), Exception);
  mgr.RollBack("stock");

  EXPECT_NE(ErrorLog().find("\\uBOM\\ExplodeBOM - Cyclic reference encountered in BOMTree. Parent Id 400"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Rows("select itemid from createbom order by itemid"), (Texts{"100", "400"}));
  EXPECT_EQ(Rows("select count(*) from bomtree"), Texts{"0"});
}

TEST_P(BomTrees, AMissingTextKeepsTheRequestWithItsMessage) {
  const std::string create = "<createbom>" + CreateBomSql() + "</createbom>";
  const std::string mod = "<revisemod>select * from bomtree where 1=0</revisemod>";
  const std::string count = "<revisecount>select 1 where 1=0</revisecount>";
  const std::string fresh = "<revisenew>select 1</revisenew>";
  const struct {
    const char* what;
    std::string document;  // "" for none
    const char* action;
    const char* message;
  } cases[] = {
      {"no document", "", "new", "Unable to find the xbom node in XML"},
      {"no document", "", "revise", "xbom tag is not found in xml doc"},
      {"no xbom", "<root><mrp/></root>", "new", "Unable to find the xbom node in XML"},
      {"no xbom", "<root><mrp/></root>", "revise", "xbom tag is not found in xml doc"},
      {"no createbom", BomDocument(mod + count + fresh), "new", "Unable to find the createbom node in xbom Node"},
      {"no revisemod", BomDocument(create + count + fresh), "revise", "<revisemod> tag is not found in <xbom> node"},
      {"no revisecount", BomDocument(create + mod + fresh), "revise", "<revisecount> tag is not found in <xbom> tag"},
      {"no revisenew", BomDocument(create + mod + count), "revise", "<revisenew> tag is not found in <xbom> tag"},
  };
  Line(100, 101, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " / " + c.action);
    Exec("delete from createbom");
    const size_t logged = ErrorLog().size();
    if (c.document.empty())
      prov->BOMXMLSource = nullptr;
    else
      UseDocument(c.document);
    Request(100, c.action);

    bom.ExplodeBOM();

    EXPECT_EQ(dbmtest::LogLines(ErrorLog().substr(logged)), Texts{std::string("\\uBOM\\ExplodeBOM - ") + c.message});
    EXPECT_EQ(Rows("select itemid, bomaction from createbom"), Texts{std::string("100|") + c.action});
    EXPECT_EQ(Rows("select count(*) from bomtree"), Texts{"0"});
  }
}

TEST_P(BomTrees, ARevisionThatGrowsATreeKeepsEveryTreeThatUsesItNumberedInPreOrder) {
  // 500: a leaf, then a sub-assembly; 503, added to 500 between the two,
  // brings a child of its own: 500 grows by two rows.
  Line(500, 501, 10);
  Line(500, 502, 20);
  Line(502, 5021, 10);
  Line(503, 5031, 10);
  // 600 has 500 first, 700 as its last subtree, 800 twice around a leaf.
  Line(600, 500, 10);
  Line(600, 601, 20);
  Line(700, 701, 10);
  Line(700, 500, 20);
  Line(800, 500, 10);
  Line(800, 802, 20);
  Line(800, 500, 30);
  for (int item : {500, 503, 600, 700, 800}) Request(item, "new");
  bom.ExplodeBOM();
  ASSERT_EQ(ErrorLog(), "");
  for (int item : {500, 600, 700, 800}) ExpectPreOrder(item);

  Exec("insert into bomchanges values (500, 503, 1, 2, 1)");
  Line(500, 503, 15);
  Request(500, "revise");
  bom.ExplodeBOM();

  EXPECT_EQ(ErrorLog(), "");
  for (int item : {500, 600, 700, 800}) ExpectPreOrder(item);
  EXPECT_EQ(Rows("select count(*) from createbom"), Texts{"0"});
  EXPECT_EQ(Rows("select count(*) from bomtemp"), Texts{"0"});

  // A leaf becomes an assembly: in 800 it had no subtree, and the 500 that
  // follows it stays.
  Exec("insert into bomchanges values (802, 503, 1, 1, 1)");
  Line(802, 503, 10);
  Request(802, "revise");
  bom.ExplodeBOM();

  EXPECT_EQ(ErrorLog(), "");
  for (int item : {802, 800}) ExpectPreOrder(item);
}

TEST_P(BomTrees, CountRowsLeavesTheDataSetOnItsRow) {
  Line(100, 101, 1);
  Line(100, 102, 2);
  Line(100, 103, 3);
  auto q = mgr.GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement("select childid from bomlines order by lineno");
  q->open();
  q->next();
  EXPECT_EQ(bom.CountRows(*q), 3);
  EXPECT_EQ(q->fieldbyname("childid")->AsString(), "102");
  for (; !q->eof(); q->next()) {
  }
  EXPECT_EQ(bom.CountRows(*q), 3);
  EXPECT_TRUE(q->eof());
}

INSTANTIATE_TEST_SUITE_P(Servers, BomTrees, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace bomtest
