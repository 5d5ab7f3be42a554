// The links every run makes from its definition: hyperlink columns, the
// pivot column, and the parameters' default values.

#include <memory>

#include "db/uDBManager.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

class Upkeep : public qntest::TempStartFolder {
 protected:
  Upkeep() {
    dbmtest::ServiceRun(mgr, StartPath());
    dbmtest::FakeConnected(mgr, "fake", "postgre");
    prov = std::make_unique<TQnProvider>(&mgr);
    iv = std::make_unique<TGelmarQuery>(prov.get());
    iv->dbm = &mgr;
  }
  void Load(const std::string& def) {
    iv->xml = LoadXMLData(def);
    iv->Open("sales", "");
  }

  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TGelmarQuery> iv;
};

TEST_F(Upkeep, HyperlinkColumns) {
  Load(Def(Iview() + QueryCol("customer", "c") + QueryCol("amount", "n") + QueryCol("customer_hlink", "c") +
           QueryCol("nobase_HLINK", "c")));
  EXPECT_EQ(iv->Cols[0]->HlinkColNo, 2);
  EXPECT_EQ(iv->Cols[1]->HlinkColNo, -1);
  EXPECT_EQ(iv->Cols[3]->HlinkColNo, -1);
}

TEST_F(Upkeep, PivotDefinitionIsRefusedAfterItsLinks) {
  mgr.gf->IViewSQLPagination = true;
  try {
    Load(Def(Iview() + QueryCol("region", "c") + QueryCol("pivotcol", "c") + QueryCol("amount", "n")));
    FAIL() << "a pivot definition opened";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("not available"), std::string::npos);
  }
  EXPECT_EQ(iv->pivot, 1);
  EXPECT_EQ(iv->LastDataCol, 2);
  EXPECT_EQ(iv->rfixedrow, 2);
  EXPECT_FALSE(mgr.gf->IViewSQLPagination);
}

TEST_F(Upkeep, DefaultParamValues) {
  Load(Def(Iview() + QueryCol("city", "c") + Node("region", "params", {{"a0", "region"}, {"a56", "north"}}) +
           Node("fromdate", "params", {{"a0", "fromdate"}, {"a4", "D"}, {"a56", "01/04/2024"}}) +
           Node("asked", "params", {{"a0", "asked"}, {"a56", "stored"}}) +
           Node("username", "params", {{"a0", "username"}, {"a56", "someone"}})));
  iv->parser->RegisterVar("username", 'c', "ravi");
  iv->GetParamValue = [](const std::string& name, const std::string&) {
    return name == "asked" ? std::string("given") : std::string();
  };
  // Parameters the caller gave are left as they are.
  iv->ParamsGiven = true;
  iv->SetDefaultParamValues();
  EXPECT_EQ(iv->parser->GetVarValue("region"), "");

  iv->ParamsGiven = false;
  iv->SetDefaultParamValues();
  EXPECT_EQ(iv->parser->GetVarValue("region"), "north");
  EXPECT_EQ(iv->parser->LastVarType, "c");
  EXPECT_EQ(iv->parser->GetVarValue("fromdate"), "01/04/2024");
  EXPECT_EQ(iv->parser->LastVarType, "d");
  EXPECT_EQ(iv->parser->GetVarValue("asked"), "given");
  // A system variable keeps its value.
  EXPECT_EQ(iv->parser->GetVarValue("username"), "ravi");
}

}  // namespace
}  // namespace iviewtest
