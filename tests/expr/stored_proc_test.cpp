// "dostoredproc": the input list (variables and quoted literals) as the
// procedure receives it, on the scripted fake; a PostgreSQL function and a
// MariaDB procedure with output values that come back as variables.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "expr/UParse.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/store/store_fixture.h"

namespace {

// Two fixtures drive doStoredProc. The first puts the evaluator on a scripted connection, so a
// test can set replies or failures and then read back the recorded call, the trace lines and the
// error log. The second creates a real routine on each server and calls it through the same
// evaluator. Outputs are read with GetVarValue, because the call itself gives "false" on success
// and failure alike.
class StoredProcFake : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "h4fake", "postgre");
    mgr->gf->IsService = true;
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    // The lambda captures the fixture, and trace is declared last and so destroyed first; TearDown
    // resets mgr before that happens.
    mgr->gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    prov = std::make_unique<TQnProvider>(mgr.get());
    e = std::make_unique<TEVAL>(prov.get());
  }
  void TearDown() override {
    // Reverse order of SetUp: e was built on prov's pointer and prov on mgr's, so each goes before
    // what it points to.
    e.reset();
    prov.reset();
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  // The input values of the last call, in order.
  std::vector<std::string> Inputs() const {
    std::vector<std::string> out;
    const auto& log = fake->Log();
    if (log.empty()) return out;
    // Null parameters are left out, but an empty text is not null and stays, which lets the
    // "nosuch,qty" row see both "" and "5".
    for (const auto& v : log.back().Params)
      if (!v.IsNull) out.push_back(v.Text);
    return out;
  }
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TEVAL> e;
  TFakeConnection* fake = nullptr;
  std::vector<std::string> trace;
};

TEST_F(StoredProcFake, InputListAndOutputVariables) {
  e->RegisterVar("qty", 'n', "5");
  e->RegisterVar("rate", 'n', "2.5");
  e->RegisterVar("code", 'c', "K1");
  const struct {
    const char* invars;
    std::vector<std::string> sent;
  } cases[] = {
      {"qty,'A',rate", {"5", "A", "2.5"}},
      {"'A','B'", {"A", "B"}},
      {"'a,b',qty", {"a,b", "5"}},
      {"code", {"K1"}},
      {"", {}},
      {"'open", {"open"}},
      // an empty value keeps its place: the inputs after it stay on theirs
      {"nosuch,qty", {"", "5"}},
      {"'',code", {"", "K1"}},
  };
  // Scripted once for all rows; the two values go by position to total and status.
  fake->Procedure("calc", {TSqlValue::Of("10"), TSqlValue::Of("OK")});
  for (const auto& c : cases) {
    // The braces hand the whole list over as one argument, so its commas and quotes are split by
    // doStoredProc: 'a,b',qty gives the two inputs "a,b" and "5".
    EXPECT_TRUE(e->Evaluate("doStoredProc({calc},{" + std::string(c.invars) + "},{total,status})"))
        << e->ErrorMsg;
    EXPECT_EQ(e->Value, "false");
    EXPECT_EQ(fake->Log().back().Sql, "CALL CALC");
    EXPECT_EQ(Inputs(), c.sent) << c.invars;
  }
  EXPECT_EQ(e->GetVarValue("total"), "10");
  // Reads the type left by the GetVarValue call just above, so the two lines must stay together;
  // "10" still comes back as text.
  EXPECT_EQ(e->LastVarType, "c");
  EXPECT_EQ(e->GetVarValue("status"), "OK");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "   Proc Name : calc"), trace.end());
}

TEST_F(StoredProcFake, FailuresAreLoggedAndTheValueIsStillFalse) {
  fake->Fails("calc", "procedure calc does not exist");
  EXPECT_EQ(e->doStoredProc("calc", "", "total"), "false");
  EXPECT_EQ(e->GetVarValue("total"), "");
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt")
                .find("\\uParse\\doStoredProc - procedure calc does not exist"),
            std::string::npos);
  EXPECT_NE(std::find(trace.begin(), trace.end(), "   Error Message : procedure calc does not exist"),
            trace.end());

  // Emptied so that the check below covers only the next call, whose malformed name must send no
  // statement.
  fake->ClearLog();
  EXPECT_EQ(e->doStoredProc("calc; drop table x", "", "total"), "false");
  EXPECT_TRUE(fake->Log().empty());
}

// ---- on the servers ------------------------------------------------------------------

class StoredProc : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h4proc"; }
  void Prepare() override {
    if (GetParam() == "postgre")
      Exec("create function calcit(qty numeric, code varchar, rate numeric, out total numeric, "
           "out status varchar) as $$ begin total := qty * rate; status := code || 'OK'; end $$ "
           "language plpgsql");
    else
      Exec("create procedure calcit(in qty decimal(10,2), in code varchar(10), in rate "
           "decimal(10,2), out total decimal(10,2), out status varchar(20)) begin set total = qty "
           "* rate; set status = concat(code, 'OK'); end");
    e = std::make_unique<TEVAL>(prov.get());
  }
  void TearDown() override {
    // e holds prov's pointer, so it goes before the base fixture cleans up.
    e.reset();
    StoreServerTest::TearDown();
  }
  std::unique_ptr<TEVAL> e;
};

TEST_P(StoredProc, OutputValuesBecomeVariables) {
  e->RegisterVar("qty", 'n', "5");
  e->RegisterVar("rate", 'n', "2.5");
  ASSERT_TRUE(e->Evaluate("dostoredproc({calcit},{qty,'a,b',rate},{total,status})")) << e->ErrorMsg;
  EXPECT_EQ(e->Value, "false");
  // 5 * 2.5 is 12.5; the MariaDB output is decimal(10,2), which pads it to 12.50.
  EXPECT_EQ(e->GetVarValue("total"), GetParam() == "postgre" ? "12.5" : "12.50");
  EXPECT_EQ(e->LastVarType, "c");
  EXPECT_EQ(e->GetVarValue("status"), "a,bOK");

  // A procedure that is not there: logged, no variables, no failure.
  EXPECT_EQ(e->doStoredProc("nosuchproc", "qty", "other"), "false");
  EXPECT_EQ(e->GetVarValue("other"), "");
  // Only the prefix is matched, as the rest of the message differs by server.
  EXPECT_NE(ErrorLog().find("\\uParse\\doStoredProc - "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, StoredProc, ::testing::Values("postgre", "mysql"));

}  // namespace
