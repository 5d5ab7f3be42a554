// "copytrans" and "NewTrans" asked by a script of the document: a stored
// record copied into the transaction in memory is saved as a new record,
// a new transaction forgets the loaded one, and a copy that fails stops the
// script, leaves the engine usable and its value index intact.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/dbcall_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

using namespace dbcalltest;

class DbCallCopy : public DbCallTest {
 protected:
  // An engine over a variant of "dcdoc" whose event "run" runs the lines;
  // the script reads the record to copy from the variable "srcid".
  std::unique_ptr<TDbCall> Engine(const std::vector<std::string>& lines) {
    const std::string xml = WithActions(DocXml("", "dccopy"), Action("run", "run", ScriptStep(lines)));
    if (!stored) StoreDoc("dccopy", xml);
    else prov->SetStructure("tstructs", "dccopy", "dccopy", LoadXMLData(xml), false);
    stored = true;
    return NewCall("dccopy");
  }
  // A committed record with the given lines (item, qty, rate).
  int64_t Stored(const std::string& docno, const std::vector<std::vector<std::string>>& lines) {
    auto c = Engine({});
    Header(*c, docno);
    for (const auto& l : lines) Line(*c, l[0], l[1], l[2]);
    EXPECT_EQ(c->ValidateData(), "");
    InTransaction([&] { c->SaveData(); });
    return c->LastSavedId;
  }
  std::string Record(int64_t id) {
    return Rows("select docno, acccode from dchdr where dchdrid = " + Id(id)) + "/" +
           Rows("select item, qty, rate, amount from dcline where dchdrid = " + Id(id) + " order by dclinerow") +
           "/" + Rows("select doctotal from dcfoot where dchdrid = " + Id(id));
  }
  std::string Lines(int64_t id) {
    return Rows("select item, qty from dcline where dchdrid = " + Id(id) + " order by dclinerow");
  }
  static void Run(TDbCall& c, int64_t src) {
    c.Parser->RegisterVar("srcid", 'n', IntToStr(src));
    c.ExecuteEventAction("run", "");
  }
  std::string SaveAgain(TDbCall& c) {
    EXPECT_EQ(c.ValidateData(), "");
    InTransaction([&] { c.SaveData(); });
    return IntToStr(c.LastSavedId);
  }
  bool stored = false;
};

const std::vector<std::vector<std::string>> kThree = {{"bolt", "2", "10"}, {"nut", "3", "5"}, {"pin", "4", "1"}};

TEST_P(DbCallCopy, ACopiedRecordIsSavedAsANewRecord) {
  const int64_t src = Stored("S-1", kThree);
  const std::string source = Record(src);
  ASSERT_EQ(Lines(src), "bolt,2.000|nut,3.000|pin,4.000");

  auto c = Engine({"copytrans(srcid)"});
  Run(*c, src);
  TStoreData& sd = *c->StoreData;
  EXPECT_EQ(sd.RowCount(2), 3);
  for (const auto& v : sd.FieldList) EXPECT_EQ(v->RecordId, 0) << v->FieldName << " row " << v->RowNo;
  EXPECT_EQ(sd.GetFieldValue("item", 3), "pin");
  EXPECT_EQ(sd.ins_del_rows.Count(), 0);
  EXPECT_EQ(c->Parser->GetVarValue("recordid"), "0");
  EXPECT_EQ(gf->ErrorInActionExecution, "");

  const std::string id = SaveAgain(*c);
  ASSERT_NE(id, IntToStr(src));
  EXPECT_EQ(Record(StrToInt64(id)), "S-1,A1/bolt,2.000,10.00,20.00|nut,3.000,5.00,15.00|pin,4.000,1.00,4.00/39.00");
  EXPECT_EQ(Count("dcline"), 6) << "three new grid rows";
  EXPECT_EQ(Record(src), source);
}

// The load of a record leaves its row counts behind; a new transaction
// forgets them with the values, so a copy made after it keeps all its rows.
TEST_P(DbCallCopy, NewTransForgetsTheLoadedRecord) {
  const int64_t a = Stored("A-1", {{"bolt", "1", "1"}, {"nut", "1", "1"}});
  const int64_t b = Stored("B-1", kThree);
  const std::string before = Record(a) + "|" + Record(b);

  auto c = Engine({"NewTrans()", "newid := recordid"});
  c->LoadData(a);
  ASSERT_EQ(c->Parser->GetVarValue("recordid"), Id(a));
  gf->NewTrans = false;
  Run(*c, b);
  EXPECT_EQ(c->Parser->GetVarValue("newid"), "0");
  EXPECT_EQ(c->StoreData->FieldList.Count(), 0);
  EXPECT_EQ(c->StoreData->RecordIdList.Count(), 0);
  EXPECT_EQ(c->StoreData->LastSavedRecordId, 0);
  EXPECT_TRUE(gf->NewTrans);
  Header(*c, "N-1");
  Line(*c, "cap", "7", "2");
  EXPECT_EQ(c->Parser->GetVarValue("recordid"), "0");
  const std::string id = SaveAgain(*c);
  EXPECT_NE(id, Id(a));
  EXPECT_EQ(c->Parser->GetVarValue("recordid"), id);
  EXPECT_EQ(Lines(StrToInt64(id)), "cap,7.000");

  auto d = Engine({"NewTrans()", "copytrans(srcid)"});
  d->LoadData(a);
  Run(*d, b);
  const std::string copy = SaveAgain(*d);
  EXPECT_EQ(Lines(StrToInt64(copy)), "bolt,2.000|nut,3.000|pin,4.000");
  EXPECT_EQ(Record(a) + "|" + Record(b), before);
  EXPECT_EQ(Count("dchdr"), 4);
}

// A copy whose load fails is logged, raised to the script, which stops,
// and leaves the values already in memory with a working index.
TEST_P(DbCallCopy, AFailedCopyStopsTheScriptAndKeepsTheEngine) {
  const int64_t src = Stored("S-1", kThree);
  auto c = Engine({"copytrans(srcid)", "reached := {yes}"});
  Header(*c, "K-1");
  Line(*c, "bolt", "1", "2");
  Line(*c, "nut", "3", "4");
  Exec("alter table dcline rename column rate to rate_gone");
  c->Parser->RegisterVar("srcid", 'n', Id(src));
  EXPECT_ANY_THROW(c->ExecuteEventAction("run", ""));
  Exec("alter table dcline rename column rate_gone to rate");

  EXPECT_EQ(c->Parser->GetVarValue("reached"), "");
  EXPECT_NE(ErrorLog().find("\\uDbcall\\CopyTrans - "), std::string::npos) << ErrorLog();
  EXPECT_EQ(c->StoreData->RowCount(2), 2);
  EXPECT_EQ(c->StoreData->GetFieldRec(c->Struct->GetField("item"), 2)->Value, "nut");
  ASSERT_TRUE(c->Parser->Evaluate("2*21"));
  EXPECT_EQ(c->Parser->Value, "42");

  const std::string id = SaveAgain(*c);
  EXPECT_EQ(Lines(StrToInt64(id)), "bolt,1.000|nut,3.000");
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallCopy, ::testing::Values("postgre", "mysql"));

}  // namespace
