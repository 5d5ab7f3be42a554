// The transaction engine's bound event actions run through the runner's
// real action engine, registered as the runner registers it at start-up:
// every binding of a load or cancel runs, the engine lends its parser,
// store, type and record id and takes the parser back, and an "@error*"
// result is reported without stopping the load. The actions' scripts note
// what ran in "evlog".

#include <gtest/gtest.h>

#include "engine/uActionEngine.h"
#include "runner/uDoCoreAction.h"
#include "tests/engine/dbcall_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

using namespace dbcalltest;

class EngineEvents : public DbCallTest {
 protected:
  std::string Project() const override { return "h26events"; }
  void SetUp() override {
    RegisterCoreActionEngine();
    DbCallTest::SetUp();
  }
  void TearDown() override {
    DbCallTest::TearDown();
    RegisterActionEngineFactory(nullptr);
  }
  void Prepare() override {
    DbCallTest::Prepare();
    MakeEvLog();
  }
  // A stored "dcrun" record carrying the actions; its id.
  int64_t Stored(const std::string& actions) {
    StoreDoc("dcrun", WithActions(DocXml("", "dcrun"), actions));
    auto c = NewCall("dcrun");
    return SaveNew(*c, "R-1");
  }
};

TEST_P(EngineEvents, EveryLoadBindingRunsOnTheLoadedRecord) {
  const int64_t id = Stored(Action("first", "After DBLoad", ScriptStep({Note("first")})) +
                            Action("idle", "After save transaction", "") +
                            Action("second", "after dbload", ScriptStep({Note("second")}), "dc1"));
  ASSERT_NE(id, 0);
  auto c = NewCall("dcrun");
  c->LoadData(id);
  // The binding limited to an element runs too: the load names none.
  EXPECT_EQ(EvLog(), "first:" + Id(id) + ",second:" + Id(id) + ",");
  EXPECT_EQ(c->ErrorStr, "");
  EXPECT_TRUE(Traced("Execute action from dbcall"));
  EXPECT_EQ(c->StoreData->GetFieldValue("docno", 1), "R-1");
  // The action engine made for the load is gone, and so is what it bound
  // on the lent parser.
  EXPECT_FALSE(c->Parser->OnSQLPost);
  EXPECT_FALSE(c->Parser->OnSetCaption);

  Exec("delete from evlog");
  // A call that names an element runs only the bindings limited to it.
  EXPECT_EQ(c->RunEventActions("After DBLoad", "DC1"), "");
  EXPECT_EQ(EvLog(), "second:" + Id(id) + ",");
  Exec("delete from evlog");
  c->RunEventActions("After DBLoad", "dc2");
  EXPECT_EQ(EvLog(), "");
}

TEST_P(EngineEvents, AnErrorResultIsReportedAndTheLoadGoesOn) {
  const int64_t id = Stored(Action("check", "After DBLoad", ScriptStep({"x := {@error*Stock closed}"})) +
                            Action("later", "After DBLoad", ScriptStep({Note("later")})));
  auto c = NewCall("dcrun");
  c->dataval = false;  // the load validation would replace ErrorStr with its own finding
  c->LoadData(id);
  EXPECT_EQ(c->ErrorStr, "Stock closed");
  EXPECT_TRUE(Traced("Result from action after save : Stock closed"));
  EXPECT_EQ(EvLog(), "later:" + Id(id) + ",") << "the binding after the failing one still ran";
  EXPECT_EQ(c->NewMaxRows.Count(), 3) << "the load went on to its row bookkeeping";
  EXPECT_EQ(c->StoreData->GetFieldValue("item", 2), "nut");
}

// An action engine the caller set is used for every run and kept; it gets
// its own parser back also when the action raises, and it carries what the
// engine lent it.
TEST_P(EngineEvents, ACallersActionEngineIsKeptAndGetsItsParserBack) {
  const int64_t id = Stored(Action("gone", "After cancel transaction", ScriptStep({Note("gone")})) +
                            "<fails apply=\"After DBLoad\" localnum=\"1\" breakonerror=\"yes\" failmessage=\"Load "
                            "refused\">" +
                            ScriptStep({"firesql({w},{insert into nosuchtable (a) values (1)})"}) + "</fails>");
  TDoCoreAction mine(prov.get());
  mine.CoreParser->RegisterVar("mark", 'c', "kept");
  auto c = NewCall("dcrun");
  c->act = &mine;
  try {
    c->LoadData(id);
    ADD_FAILURE() << "the failing load action did not raise";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Load refused");
  }
  EXPECT_NE(mine.CoreParser, c->Parser.get());
  ASSERT_NE(mine.CoreParser, nullptr);
  EXPECT_EQ(mine.CoreParser->GetVarValue("mark"), "kept");

  // A cancel runs every binding of its event on the same engine, lent the
  // cancelled record although this engine never loaded or saved it.
  auto k = NewCall("dcrun");
  k->act = &mine;
  k->CreateMapObjects();
  InTransaction([&] { k->CancelData(id, "entered twice"); });
  EXPECT_EQ(EvLog(), "gone:0,");
  EXPECT_EQ(Rows("select cancel, cancelremarks from dchdr"), "T,entered twice");
  EXPECT_EQ(mine.stype, "tstructs");
  EXPECT_EQ(mine.sName, "dcrun");
  EXPECT_EQ(mine.RecId, Id(id));
  EXPECT_EQ(mine.StoreData, k->StoreData.get());
  EXPECT_EQ(mine.CoreParser->GetVarValue("mark"), "kept");
}

// The runner's engine, counting how many of those made for a run are freed.
int freed = 0;
struct TCountedAction : TDoCoreAction {
  using TDoCoreAction::TDoCoreAction;
  ~TCountedAction() override { ++freed; }
};

TEST_P(EngineEvents, AnEngineMadeForTheRunIsFreedAlsoWhenTheActionRaises) {
  RegisterActionEngineFactory([](TQnProvider* p) { return std::make_unique<TCountedAction>(p); });
  const int64_t id = Stored(Action("first", "After DBLoad", ScriptStep({Note("first")})) +
                            "<fails apply=\"After DBLoad\" localnum=\"1\" breakonerror=\"yes\">" +
                            ScriptStep({"firesql({w},{insert into nosuchtable (a) values (1)})"}) + "</fails>");
  auto c = NewCall("dcrun");
  freed = 0;
  EXPECT_ANY_THROW(c->LoadData(id));
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(EvLog(), "first:" + Id(id) + ",");
  EXPECT_FALSE(c->Parser->OnSQLPost) << "nothing the freed engine bound is left on the parser";
  EXPECT_EQ(c->Parser->GetVarValue("recordid"), Id(id)) << "the lent parser is the engine's still";
}

INSTANTIATE_TEST_SUITE_P(Servers, EngineEvents, ::testing::Values("postgre", "mysql"));

}  // namespace
