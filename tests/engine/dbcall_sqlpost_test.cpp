// The SQL post of a structure's "After save transaction" script: the rows of
// an SQL result bound to the saved record posted as records of another
// structure, inside the caller's transaction, each marked with its source;
// a refused target fails the script and so the save.

#include <gtest/gtest.h>

#include "tests/engine/dbcall_fixture.h"
#include "tests/support/ServerKind.h"
#include "transaction/UGelmarEVAL.h"

namespace {

using namespace dbcalltest;

// The target: one frame "sqpthdr", whose amount must be below 100.
std::string TargetXml() {
  return "<root><header><a1>sqpt</a1><a2>Posted lines</a2></header>" + Frame(1, "sqpthdr", false) +
         Saved("code", "c") + Saved("amt", "n", "<a14>iif(amt&lt;100,{T},{amt must be below 100})</a14>") +
         Saved("ref", "c", "<a9>True</a9>") + "</root>";
}

class DbCallSqlPost : public DbCallTest {
 protected:
  void Prepare() override {
    DbCallTest::Prepare();
    Exec("create table sqpthdr (sqpthdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel "
         "varchar(1), username varchar(30), modifiedon " + std::string(db->Pg() ? "timestamp" : "datetime") +
         ", code varchar(10), amt numeric(14,2), ref varchar(20))");
    prov->SetStructure("tstructs", "sqpt", "Posted lines", LoadXMLData(TargetXml()), false);
  }
  // The document whose after-save script is the one line given.
  std::unique_ptr<TDbCall> Doc(const std::string& transid, const std::string& line) {
    StoreDoc(transid, WithActions(DocXml("", transid),
                                  Action("post", "After save transaction", ScriptStep({line}))));
    return NewCall(transid);
  }
  std::string Targets() { return Rows("select code, amt, ref, sourceid, mapname from sqpthdr order by code"); }
  std::string Sources() { return Rows("select docno from dchdr order by docno") + "/" + Rows("select count(*) from dcline"); }
};

const char* const kPostLines =
    "sqlpost({select item as code, amount as amt, :docno as ref from dcline where dchdrid = :recordid "
    "order by dclinerow}, {sqpt}, {}, {}, {lines})";

TEST_P(DbCallSqlPost, TheSavedRecordsLinesBecomeTargetsMarkedWithItsId) {
  // A project older than the import logs.
  Exec("drop table importdatadetails");
  Exec("drop table importdataexceptions");
  auto c = Doc("sqdoc", kPostLines);
  const int64_t id = SaveNew(*c, "S-1");
  ASSERT_NE(id, 0);
  EXPECT_EQ(Targets(), "bolt,20.00,S-1," + Id(id) + ",lines|nut,15.00,S-1," + Id(id) + ",lines");
  // The log tables are made on first use, inside the save's transaction;
  // where making a table would commit the save's work so far, the post goes
  // without its log rows.
  if (qntest::TServerKind(GetParam()).DdlEndsTransaction()) {
    EXPECT_FALSE(prov->TableFound("importdatadetails"));
    EXPECT_TRUE(Traced("Qundor Log Error msg : The table importdatadetails is missing and cannot be created "
                       "inside a transaction"));
  } else {
    EXPECT_EQ(Rows("select recordid, recordcount, success, paramdetails from importdatadetails"),
              Id(id) + ",2,2,docno=S-1,recordid=" + Id(id) + ",");
  }
}

// A line of amount 500 is refused by the target: the script fails with the
// refusal and the target's name, the save fails, and the caller's rollback
// leaves both structures as the first save left them.
TEST_P(DbCallSqlPost, ARefusedTargetFailsTheSaveAndTheRollbackKeepsBothStructures) {
  auto first = Doc("sqdoc", kPostLines);
  SaveNew(*first, "S-1");
  const std::string targets = Targets(), sources = Sources();

  auto c = NewCall("sqdoc");
  Header(*c, "S-2");
  Line(*c, "bolt", "2", "10");
  Line(*c, "gold", "50", "10");
  ASSERT_EQ(c->ValidateData(), "");
  try {
    InTransaction([&] { c->SaveData(); });
    FAIL() << "the save went through";
  } catch (const Exception& e) {
    const std::string m = e.Message();
    EXPECT_NE(m.find("amt must be below 100"), std::string::npos) << m;
    EXPECT_EQ(m.substr(m.size() - 8), " in sqpt") << m;
  }
  EXPECT_EQ(Targets(), targets);
  EXPECT_EQ(Sources(), sources);
  EXPECT_NE(ErrorLog().find("\\uDbcall\\SQLPost - "), std::string::npos) << ErrorLog();
}

TEST_P(DbCallSqlPost, ABlankSqlPostsNothingAndMakesNoImport) {
  auto c = Doc("sqblank", "x := sqlpost({  }, {sqpt}, {}, {}, {lines})");
  SaveNew(*c, "S-1");
  EXPECT_EQ(c->Parser->GetVarValue("x"), "");
  EXPECT_EQ(Count("dchdr"), 1);
  EXPECT_EQ(Count("sqpthdr"), 0);
  EXPECT_EQ(Count("importdatadetails"), 0) << "no import was made";
  EXPECT_EQ(c->SQLPost(" \t", "sqpt", "", "", "lines"), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallSqlPost, ::testing::Values("postgre", "mysql"));

}  // namespace
