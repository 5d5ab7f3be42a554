// SQL results and iview rows posted into a structure on a real database: the
// result files, the failed rows, the source marks of a post made for a saved
// transaction, the removal of targets whose source row has gone, and the
// failures that end a post and reach its caller.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "db/uDBManager.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "tests/engine/import_fixture.h"
#include "tests/support/ServerKind.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using namespace importtest;

// The rows an iview gives, as the action runner's accessors give them.
struct TIviewRows {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  void Row(int n, TStringList& names, TStringList& values) const {
    if (n < 1 || n > static_cast<int>(rows.size())) return;
    for (size_t c = 0; c < columns.size(); ++c) {
      names.Add(columns[c]);
      values.Add(rows[n - 1][c]);
    }
  }
  std::string ColNames() const {
    std::string s;
    for (const auto& c : columns) s += c + ",";
    return s;
  }
};

class ImportSql : public ImportTest {
 protected:
  void Prepare() override {
    ImportTest::Prepare();
    Exec("create table srcrows (n integer, batch varchar(4), code varchar(8), name varchar(12), qty numeric(8,2), "
         "item varchar(10), amount numeric(10,2))");
    prov->SetStructure("tstructs", "sales", "Sales", LoadXMLData(ImpXml("sales")), false);
  }
  void TearDown() override {
    SetNowClock(nullptr);
    ImportTest::TearDown();
  }
  void Src(int n, const std::string& batch, const std::string& code, const std::string& name, const std::string& qty,
           const std::string& item = "", const std::string& amount = "0") {
    Exec("insert into srcrows values (" + std::to_string(n) + ", '" + batch + "', '" + code + "', '" + name + "', " +
         qty + ", '" + item + "', " + amount + ")");
  }
  // Four rows of batch B1, the second refused by the target's validation.
  void FourRows() {
    Src(1, "B1", "K1", "One", "1");
    Src(2, "B1", "K2", "Two", "0");
    Src(3, "B1", "K3", "Three", "3");
    Src(4, "B1", "K4", "Four", "4");
  }
  // A target record as an earlier post left it.
  void Target(int64_t id, int64_t sourceid, const std::string& mapname, const std::string& code) {
    Exec("insert into imphdr (imphdrid, sourceid, mapname, code, name, qty) values (" + std::to_string(id) + ", " +
         std::to_string(sourceid) + ", '" + StringReplace(mapname, "'", "''") + "', '" + code + "', 'Old', 1)");
  }
  // The transaction whose validator binds a post's parameters: its parser
  // holds batch = B1.
  std::unique_ptr<TDbCall> Source() {
    auto c = std::make_unique<TDbCall>();
    c->Dbm = mgr.get();
    c->qnprovider = prov.get();
    c->Settransid("impdoc");
    c->Parser->RegisterVar("batch", 'c', "B1");
    return c;
  }
  // A post on behalf of source record primary with map name sqlname.
  std::unique_ptr<TImport> Post(TDbCall& source, int64_t primary, const std::string& sqlname) {
    auto imp = std::make_unique<TImport>(prov.get());
    imp->AsUserDefinedTask = true;
    imp->MainValidate = source.Validate;
    imp->PrimaryId = primary;
    imp->SQLName = sqlname;
    return imp;
  }
  std::vector<std::string> FileLines(const std::string& name) const {
    std::vector<std::string> out;
    TStringList l;
    l.SetText(ReadFile(name));
    for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
    return out;
  }
  static std::string Coalesce(const std::string& col) { return "coalesce(" + col + ", '-')"; }
};

class ImportSqlBoth : public ImportSql {};

// ---- the scheduled task's post ----------------------------------------------------------------

TEST_P(ImportSqlBoth, FourRowsOneRefusedAreListedAndTheOthersSaved) {
  FourRows();
  auto imp = NewImport({"code=code", "name=name", "qty=qty"});
  imp->ReadFromSqlResult("select code, name, qty from srcrows order by n", "impdoc", "", "", "");

  EXPECT_EQ(Rows("select code, name, qty from imphdr order by code"), "K1,One,1.00|K3,Three,3.00|K4,Four,4.00");
  EXPECT_EQ(Rows("select recordno from importdataexceptions"), "2");
  EXPECT_EQ(Rows("select recordcount, success from importdatadetails"), "4,3");
  EXPECT_EQ(Rows("select id from importdataexceptions"), imp->RunId());
  const auto r = FileLines("impdocpost.txt");
  ASSERT_GE(r.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 6),
            (std::vector<std::string>{"Summary", "---------------", "No of Records from SQL Result : 4",
                                      "No of Records imported : 3", "No of Records Updated : 0",
                                      "No of Records not imported : 1"}));
  EXPECT_EQ(r[6], "Details");
  EXPECT_EQ(r[8], "Error at Transactions no : 2");
  EXPECT_FALSE(FileExists(StartPath() + "Results.txt"));
  EXPECT_EQ(imp->TempXDS, nullptr);
}

TEST_P(ImportSqlBoth, AnEmptyResultPostsNothingAndCountsZero) {
  auto imp = NewImport({"code=code"});
  imp->ReadFromSqlResult("select code from srcrows", "impdoc", "", "", "");
  EXPECT_EQ(Count("imphdr"), 0);
  EXPECT_TRUE(Traced("SQL defined in SQLPost function not fetched any record for posting"));
  const auto r = FileLines("impdocpost.txt");
  EXPECT_EQ(r, (std::vector<std::string>{"Summary", "---------------", "No of Records from SQL Result : 0",
                                         "No of Records imported : 0", "No of Records Updated : 0",
                                         "No of Records not imported : 0"}));
}

// Two scheduled runs append to the scheduler log; a run outside the
// scheduler writes the target's own file anew.
TEST_P(ImportSqlBoth, SchedulerLogAndTargetFileByteForByte) {
  FourRows();
  const std::vector<std::string> map = {"code=code", "name=name", "qty=qty"};
  for (int run = 0; run < 2; ++run) {
    Exec("delete from imphdr");
    SetNowClock([run] { return EncodeDate(2026, 3, 14 + run) + EncodeTime(6, 30, 5, 0); });
    auto imp = NewImport(map);
    imp->isScheduled = true;
    imp->remoteUse = true;
    imp->schActName = "nightpost";
    imp->ReadFromSqlResult("select code, name, qty from srcrows order by n", "sales", "", "", "");
  }
  EXPECT_EQ(ReadFile("VykLog/autolog.txt"), Golden("import_sql_autolog_golden.txt"));
  EXPECT_FALSE(FileExists(StartPath() + "salespost.txt"));

  Exec("delete from imphdr");
  WriteFile("salespost.txt", "left by an earlier post\r\n");
  auto imp = NewImport(map);
  imp->ReadFromSqlResult("select code, name, qty from srcrows order by n", "sales", "", "", "");
  EXPECT_EQ(ReadFile("salespost.txt"), Golden("import_sql_salespost_golden.txt"));
}

// The target's name makes the result file's name: one that leads out of the
// start folder ends the post before anything is written or saved.
TEST_P(ImportSqlBoth, ATargetNameCannotPlaceTheResultFileOutside) {
  FourRows();
  const std::string escape = "../" + Dir().filename().string() + "_x";
  auto imp = NewImport({"code=code", "name=name", "qty=qty"});
  EXPECT_THROW(imp->ReadFromSqlResult("select code, name, qty from srcrows order by n", escape, "", "", ""),
               Exception);
  EXPECT_FALSE(std::filesystem::exists(Dir().string() + "_xpost.txt"));
  EXPECT_EQ(Rows("select count(*) from imphdr"), "0");
}

// ---- a post on behalf of a saved transaction ----------------------------------------------------

// The source marks are set where a transaction is completed: a group change
// gives the source id only, a row of its own and the last group also the
// map name. The map is the result's own columns, whatever the caller left.
TEST_P(ImportSqlBoth, TargetsCarryTheirSourceMarks) {
  Src(1, "B1", "A", "Alpha", "1", "i1", "10");
  Src(2, "B1", "A", "Alpha", "1", "i2", "20");
  Src(3, "B1", "B", "Beta", "2", "i3", "30");
  Src(4, "B2", "C", "Gamma", "3", "i4", "40");
  const struct {
    const char* group;
    const char* targets;  // code, sourceid, mapname
  } cases[] = {
      {"code", "A,7,-|B,7,M"},
      {"", "A,7,M|B,7,M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("group field '") + c.group + "'");
    Exec("delete from impline");
    Exec("delete from imphdr");
    auto source = Source();
    auto imp = Post(*source, 7, "M");
    imp->CSFList.Add("name=nosuchcolumn");
    const std::string sql = std::string("select code, name, qty, item, amount from srcrows where batch = :batch ") +
                            (*c.group ? "order by n" : "and n <> 2 order by n");
    imp->ReadFromSqlResult(sql, "impdoc", c.group, "", "");
    EXPECT_EQ(Rows("select code, sourceid, " + Coalesce("nullif(mapname, '')") + " from imphdr order by code"),
              c.targets);
    EXPECT_EQ(Rows("select count(*) from impline"), *c.group ? "3" : "2");
    EXPECT_EQ(Rows("select distinct paramdetails from importdatadetails"), "batch=B1,");
    const auto r = FileLines("impdocpost.txt");
    ASSERT_GE(r.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(r.begin() + 6, r.begin() + 11),
              (std::vector<std::string>{"Details", "-----------", "", "Executing from SQLPost.",
                                        std::string(25, '=')}));
  }
}

// Targets of source 7 and map M'1 whose code left the result are deleted
// before the post; targets of other maps and sources stay. While the source
// is being deleted the post only removes.
TEST_P(ImportSqlBoth, GoneSourceRowsRemoveOnlyTheirOwnTargets) {
  const std::string map = "M'1";
  Target(101, 7, map, "A1");
  Target(102, 7, map, "B1");
  Target(103, 7, "N", "C1");
  Target(104, 8, map, "D1");
  Src(1, "B1", "A1", "Alpha", "5");
  Src(2, "B1", "E1", "Echo", "6");
  auto source = Source();
  auto imp = Post(*source, 7, map);
  imp->ReadFromSqlResult("select code, name, qty from srcrows where batch = :batch order by n", "impdoc", "",
                         "code", "");
  EXPECT_EQ(Rows("select code, name, sourceid, mapname from imphdr order by code"),
            "A1,Alpha,7,M'1|C1,Old,7,N|D1,Old,8,M'1|E1,Echo,7,M'1");
  EXPECT_EQ(Rows("select imphdrid from imphdr where code = 'A1'"), "101") << "updated in place";
  EXPECT_EQ(imp->UpdLine(), 1);
  EXPECT_EQ(imp->sucLine, 1);

  Exec("update srcrows set code = 'F1' where code = 'A1'");
  auto deleting = Source();
  deleting->StoreData->Deleted = true;
  auto again = Post(*deleting, 7, map);
  again->ReadFromSqlResult("select code, name, qty from srcrows where batch = :batch order by n", "impdoc", "",
                           "code", "");
  EXPECT_EQ(Rows("select code from imphdr order by code"), "C1|D1|E1");
  EXPECT_EQ(again->curLine, 0);
  EXPECT_EQ(again->TempXDS, nullptr);
}

// Inside the caller's transaction a refused target ends the post with its
// validation text, and the caller's rollback undoes the targets saved
// before it; without one the refusal is a failed row like any other.
TEST_P(ImportSqlBoth, ARefusedTargetInsideTheCallersTransactionRaises) {
  const qntest::TServerKind kind(GetParam());
  Src(1, "B1", "K1", "One", "1");
  Src(2, "B1", "K2", "Two", "0");
  Src(3, "B1", "K3", "Three", "3");
  // A project older than the import logs: they are made on first use.
  Exec("drop table importdatadetails");
  Exec("drop table importdataexceptions");
  for (bool callerTransaction : {true, false}) {
    SCOPED_TRACE(callerTransaction ? "caller's transaction" : "no transaction");
    Exec("delete from imphdr");
    auto source = Source();
    auto imp = Post(*source, 7, "M");
    const std::string sql = "select code, name, qty from srcrows where batch = :batch order by n";
    if (callerTransaction) {
      mgr->StartTransaction(Project());
      try {
        imp->ReadFromSqlResult(sql, "impdoc", "", "", "");
        ADD_FAILURE() << "the refusal did not reach the caller";
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "qty*qty must be above zero");
      }
      mgr->RollBack(Project());
      EXPECT_EQ(Count("imphdr"), 0);
      EXPECT_EQ(imp->TempXDS, nullptr);
      // Where creating the missing log tables would commit the caller's
      // work, the post goes without them.
      EXPECT_EQ(Traced("Qundor Log Error msg : The table importdatadetails is missing and cannot be created "
                       "inside a transaction"),
                kind.DdlEndsTransaction());
    } else {
      imp->ReadFromSqlResult(sql, "impdoc", "", "", "");
      EXPECT_EQ(Rows("select code from imphdr order by code"), "K1|K3");
      EXPECT_EQ(imp->errLine, 1);
    }
  }
}

// ---- failures that end a post --------------------------------------------------------------------

TEST_P(ImportSqlBoth, FailuresThatEndAPostReachTheCaller) {
  FourRows();
  const struct {
    const char* name;
    bool userDefined, remoteUse;
    std::vector<std::string> map;
    const char* sql;
    const char* primaryfield;
    const char* message;  // "" when the driver's text
    const char* logHead;
  } cases[] = {
      {"an SQL syntax error", false, false, {"code=code"}, "selec code frm srcrows", "", "",
       "\\uImport\\ReadFromSqlResult - "},
      {"a map source the result lacks", false, false, {"code=code", "name=nm"}, "select code from srcrows", "", "",
       "\\uImport\\ReadFromSqlResult - "},
      {"a result column the structure lacks", true, true, {}, "select code, name, qty, 1 as nosuch from srcrows",
       "", "nosuch not found in structure", "\\uImport\\ReadFromSqlResult - nosuch not found in structure"},
      {"gone rows without the primary column", true, false, {}, "select name, qty from srcrows", "code", "",
       "\\uImport\\RemoveDeletedRows - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Dir() / "Errorslog");
    auto source = Source();
    std::unique_ptr<TImport> imp = c.userDefined ? Post(*source, 7, "M") : NewImport(c.map);
    imp->remoteUse = c.remoteUse;
    try {
      imp->ReadFromSqlResult(c.sql, "impdoc", "", c.primaryfield, "");
      ADD_FAILURE() << "the post went on";
    } catch (const Exception& e) {
      if (*c.message) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
    EXPECT_NE(ErrorLog().find(c.logHead), std::string::npos) << ErrorLog();
    EXPECT_EQ(Count("imphdr"), 0);
    EXPECT_EQ(imp->TempXDS, nullptr);
  }
}

// The validator that opened a post's source for its parameters points at it;
// freeing the importer takes that pointer with the source, whatever path
// left the source open.
TEST_P(ImportSqlBoth, FreeingTheImporterUnhooksItsSourceFromTheValidator) {
  FourRows();
  auto source = Source();
  auto imp = Post(*source, 7, "M");
  imp->TempXDS = mgr->GetXDS(nullptr);
  imp->TempXDS->SetStatement("select code from srcrows where batch = :batch");
  source->Validate->QueryOpen(imp->TempXDS.get(), 1);
  ASSERT_EQ(source->Validate->XQuery, imp->TempXDS.get());
  imp.reset();
  EXPECT_EQ(source->Validate->XQuery, nullptr);
}

TEST_P(ImportSqlBoth, AResultColumnTheStructureLacksIsAppliedInAServiceRun) {
  FourRows();
  auto source = Source();
  auto imp = Post(*source, 7, "M");
  imp->ReadFromSqlResult("select code, name, qty, 'x' as nosuch from srcrows where qty > 0", "impdoc", "", "", "");
  EXPECT_EQ(Rows("select code from imphdr order by code"), "K1|K3|K4");
}

// ---- iview rows ----------------------------------------------------------------------------------

TEST_P(ImportSqlBoth, IviewRowsGroupedIntoTransactionsWithTheColumnsAsMap) {
  TIviewRows iv{{"code", "name", "qty", "item", "amount"},
                {{"A", "Alpha", "1", "i1", "10"}, {"A", "Alpha", "1", "i2", "20"}, {"B", "Beta", "2", "i3", "30"}}};
  auto imp = NewImport({});
  imp->GetColNames = [&] { return iv.ColNames(); };
  imp->GetIViewRow = [&](int n, TStringList& names, TStringList& values) { iv.Row(n, names, values); };
  imp->ReadFromIviewRows("impdoc", "code", "", "");
  EXPECT_EQ(Rows("select h.code, l.item, l.amount from imphdr h, impline l where l.imphdrid = h.imphdrid "
                 "order by l.item"),
            "A,i1,10.00|A,i2,20.00|B,i3,30.00");
  EXPECT_EQ(FileLines("impdocpost.txt"),
            (std::vector<std::string>{"", "Executing PostFromIView.", std::string(24, '='), "Summary",
                                      "---------------", "No of Records from IView : 3", "No of Records imported : 2",
                                      "No of Records Updated : 0", "No of Records not imported : 0"}));
}

TEST_P(ImportSqlBoth, IviewMapStrings) {
  TIviewRows iv{{"c", "n", "q"}, {{"K1", "One", "1"}, {"K2", "Two", "2"}}};
  const struct {
    const char* map;
    bool rowEvents;
    const char* message;  // "" when the post succeeds
    const char* codes;
  } cases[] = {
      // Reading stops at the empty part: the entry after it is never applied.
      {"code=c,name=n,qty=q,,note=nosuch", true, "", "K1|K2"},
      {"code=c,name=zz", true, "'zz' not found in structure", ""},
      {"", false, "Source/Target mapping not defined", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    Exec("delete from imphdr");
    std::filesystem::remove_all(Dir() / "Errorslog");
    auto imp = NewImport({});
    if (c.rowEvents) imp->GetIViewRow = [&](int n, TStringList& names, TStringList& values) { iv.Row(n, names, values); };
    try {
      imp->ReadFromIviewRows("impdoc", "", "", c.map);
      EXPECT_STREQ(c.message, "");
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_NE(ErrorLog().find(std::string("\\uImport\\ReadFromIviewRows - ") + c.message), std::string::npos);
    }
    EXPECT_EQ(Rows("select code from imphdr order by code"), c.codes);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ImportSqlBoth, ::testing::Values("postgre", "mysql"));

}  // namespace
