// The steps of the print-job queue on PostgreSQL and MariaDB: job
// parameters as variables, the messages of a job SQL that cannot be used,
// the placeholders of a report SQL, the structure cache and the report-pack
// rows that write their outputs back to the queue.

#include <filesystem>

#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "jobs/uDbObj.h"
#include "jobs/uQnfastRun.h"
#include "tests/jobs/printdocs_fixture.h"
#include "tests/support/ScriptedReportEngine.h"

namespace fs = std::filesystem;

// The queue's steps are private to the producer.
struct TPrintQueueProbe {
  static void LoadParams(TPrintDocs& d, const std::string& t) { d.LoadParamsfromNameValue(t); }
  // The message is cleared first, so a Failure() read afterwards tells of this call alone and not
  // of an earlier step on the same object.
  static std::string Placeholders(TPrintDocs& d, const std::string& sql) {
    d.PrintJobException.clear();
    return d.ReplaceBraceParams(sql);
  }
  // Print, Placeholders and ReportRow leave their reason here instead of throwing, and an empty
  // string means no failure. Load is different: a record it cannot find comes out as an exception.
  static std::string Failure(const TPrintDocs& d) { return d.PrintJobException; }
  static void Print(TPrintDocs& d, const std::string& sql, const std::string& form) { d.BulkPrinting(sql, form); }
  static void ReportRow(TPrintDocs& d, TXDS& ds, const std::string& form) { d.PrintReportRow(ds, form); }
  static TDbObj* Load(TPrintDocs& d, TXDS& ds) {
    d.LoadJobTransaction(ds);
    return d.Dbobj;
  }
  static TStoreData* Store(const TPrintDocs& d) { return d.storedata; }
};

namespace printdocstest {
namespace {

class PrintQueue : public PrintDocsTest {
 protected:
  // Buffering is switched on before the statement is opened. The caller owns the dataset and has
  // to keep it alive while a step reads the row.
  std::unique_ptr<TXDS> Open(const std::string& sql) {
    auto x = mgr->GetXDS(nullptr);
    x->Setbuffered(true);
    x->SetStatement(sql);
    x->open();
    return x;
  }
  // A job starts with no record in memory, so what it works on comes from the queue row or the SQL
  // handed to it.
  std::unique_ptr<TPrintDocs> Job() {
    auto d = Docs();
    d->CallFromIview = true;
    return d;
  }
};

TEST_P(PrintQueue, JobParametersBecomeVariablesOfTheirKind) {
  auto d = Job();
  // Pairs are split at "~" and each at "=". The kind follows from the value: a date gives "d", a
  // number "n", anything else "c".
  TPrintQueueProbe::LoadParams(*d, "from=18/12/2026~qty=12.5~who=O'Hara");
  const struct {
    const char* name;
    const char* value;
    const char* type;
  } cases[] = {{"from", "18/12/2026", "d"}, {"qty", "12.5", "n"}, {"who", "O'Hara", "c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parser->GetVarValue(c.name), c.value);
    // LastVarType belongs to the variable read last, so this check has to follow the GetVarValue
    // call for the same name.
    EXPECT_EQ(parser->LastVarType, c.type);
  }
  // One line for the number (no date), two for the word.
  int lines = 0;
  for (const auto& l : LogLines())
    if (l.find("\\uPrintDocs\\LoadParamsfromNameValue - ") != std::string::npos) ++lines;
  // The date adds no line, 12.5 adds one and O'Hara two: 0 + 1 + 2 = 3.
  EXPECT_EQ(lines, 3) << ErrorLog();
}

TEST_P(PrintQueue, AJobSqlThatCannotBeUsedSaysWhy) {
  // The second statement shows that leading blanks and upper case still count as a select; it
  // fails only because "1 = 0" returns no rows. The third has a brace that is never closed.
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"  update pdhdr set cust = 'x'", "Invalid select statement."},
      {"  SELECT * from pdhdr where 1 = 0", "No Records Found"},
      {"select * from pdhdr where cust = {cust", "Invalid SQL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto d = Job();
    TPrintQueueProbe::Print(*d, c.sql, "invoice");
    EXPECT_EQ(TPrintQueueProbe::Failure(*d), c.message);
    // A count of 0 shows that the refused update was not run against the table.
    EXPECT_EQ(Rows("select count(*) from pdhdr where cust = 'x'"), "0");
  }
}

TEST_P(PrintQueue, PlaceholdersGoInByTheirPlaceAndAreNotReadAgain) {
  parser->RegisterVar("blank", 'n', "");
  parser->RegisterVar("amt", 'n', "12.5");
  parser->RegisterVar("who", 'c', "O'Hara");
  parser->RegisterVar("list", 'c', "1, 'a',b's");
  parser->RegisterVar("none", 'c', "");
  // The values of this variable and the next look like placeholders themselves. They must reach
  // the SQL as plain text, whichever of the two forms is replaced first.
  parser->RegisterVar("sneaky", 'c', "(:list)");
  parser->RegisterVar("bracey", 'c', "{amt}");
  // The variable's type decides the form: numbers go in bare, a blank one as 0, and text is quoted
  // with inner quotes doubled. Inside an existing literal only the doubling happens, so 'x{who}'
  // gives 'xO''Hara'. A (:name) list is split at commas, trimmed and stripped of its own quotes:
  // 1, 'a',b's becomes 1,'a','b''s'.
  const struct {
    const char* sql;
    const char* expected;  // nullptr: refused with "Invalid SQL", the text unchanged
  } cases[] = {
      {"select 1 where a = {blank}", "select 1 where a = 0"},
      {"select 1 where a > { amt }", "select 1 where a > 12.5"},
      {"select 1 where c = {who}", "select 1 where c = 'O''Hara'"},
      {"select 1 where c = 'x{who}'", "select 1 where c = 'xO''Hara'"},
      {"select 1 where c in (:list)", "select 1 where c in (1,'a','b''s')"},
      {"select 1 where c in (:none)", "select 1 where c in (' ')"},
      {"select 1 where c = {sneaky} and d in (:list)", "select 1 where c = '(:list)' and d in (1,'a','b''s')"},
      {"select 1 where c in (:bracey) and a = {amt}", "select 1 where c in ('{amt}') and a = 12.5"},
      {"select 1 where a = {amt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto d = Job();
    const std::string out = TPrintQueueProbe::Placeholders(*d, c.sql);
    if (c.expected) {
      EXPECT_EQ(out, c.expected);
      EXPECT_EQ(TPrintQueueProbe::Failure(*d), "");
    } else {
      EXPECT_EQ(out, c.sql);
      EXPECT_EQ(TPrintQueueProbe::Failure(*d), "Invalid SQL");
    }
  }
}

TEST_P(PrintQueue, RowsOfOneTypeShareOneCacheEntryAndLoadTheirOwnRecords) {
  auto d = Job();
  auto first = Open("select 'pdinv' as transid, 101 as recordid");
  TDbObj* a = TPrintQueueProbe::Load(*d, *first);
  // Read before the second load, because afterwards the job's store holds record 103.
  EXPECT_EQ(TPrintQueueProbe::Store(*d)->GetFieldValue("invno", 1), "INV-101");
  auto second = Open("select 'pdinv' as transid, 103 as recordid");
  TDbObj* b = TPrintQueueProbe::Load(*d, *second);
  // Both pointers name one object, so after the second load "a" no longer stands for record 101.
  EXPECT_EQ(a, b);
  EXPECT_EQ(TPrintQueueProbe::Store(*d)->GetFieldValue("invno", 1), "INV-103");
  // The shared object's own variable has to move on with the record; a leftover 101 would mix two
  // rows.
  EXPECT_EQ(b->parser->GetVarValue("recordid"), "103");
  // A record gone from its table fails; it never loads as an empty form.
  auto gone = Open("select 'pdinv' as transid, 999 as recordid");
  EXPECT_EQ(Failure([&] { TPrintQueueProbe::Load(*d, *gone); }), "Record 999 of pdinv does not exist");
}

TEST_P(PrintQueue, AReportRowWritesItsOutputsBackAndPutsTheStartFolderBack) {
  // Has to outlive every row below, since without it the system's own engine refuses all
  // templates.
  qntest::TScriptedReportEngineScope engine;
  Exec("insert into zudivivozurar (caption, blobno) values ('inv', 1)");
  WriteFile("design.src", "<report/>");
  TQnfastRun pack(prov.get());
  pack.WriteFastReport("lower(caption) = 'inv'", StartPath() + "design.src", StartPath() + "design.tmp");
  const std::string start = gf->StartPath;
  // A form ending ".pdf" adds "\PDF" to the folder unless it already ends in that, in either case
  // and with either slash: "rep" becomes "rep\PDF", while "rep/pdf" stays. A form without the
  // ending keeps "rep".
  const struct {
    const char* form;
    const char* filepath;
    const char* folder;   // the filepath written back; nullptr: the row unchanged
    const char* failure;  // nullptr: none
  } cases[] = {
      {"inv.pdf", "rep\\PDF", "rep\\PDF", nullptr},
      {"inv.pdf", "rep/pdf", "rep/pdf", nullptr},
      {"inv.pdf", "rep", "rep\\PDF", nullptr},
      {"inv", "rep", "rep", nullptr},
      {"nosuch.pdf", "rep", nullptr, "Document Not Found."},
      {"inv.pdf", "/etc", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " in " + c.filepath);
    // Leaves one queue row per case, so the unfiltered selects below can only meet the current
    // one.
    Exec("delete from QnPrinting");
    Exec(std::string("insert into QnPrinting (transid, recordid, filename, printfilename, source, filepath, status) "
                     "values ('pdinv', 101, 'out101', '") + c.form + "', 'f', '" +
         (db->Pg() ? std::string(c.filepath) : gf->FindAndReplace(c.filepath, "\\", "\\\\")) + "', 'InProgress')");
    auto d = Job();
    d->Transid = "pdinv";
    auto row = Open("select * from QnPrinting");
    TPrintQueueProbe::ReportRow(*d, *row, c.form);
    // Checked for failing rows too, as the start folder must be put back on every way out.
    EXPECT_EQ(gf->StartPath, start);
    const std::string failure = TPrintQueueProbe::Failure(*d);
    if (c.failure) {
      EXPECT_FALSE(failure.empty());
      // An empty expected text asks only for some failure, whatever its wording.
      if (*c.failure) {
        EXPECT_EQ(failure, c.failure);
      }
      EXPECT_EQ(Rows("select filepath, filename from QnPrinting"), std::string(c.filepath) + ",out101");
    } else {
      EXPECT_EQ(failure, "");
      const std::string rows = Rows("select filepath, filename from QnPrinting");
      // The columns come back joined by ",", so the part before the first comma is the filepath.
      EXPECT_EQ(rows.substr(0, rows.find(',')), c.folder);
      EXPECT_NE(rows.find("out101"), std::string::npos) << rows;
    }
  }
  EXPECT_TRUE(fs::exists(Dir() / "rep" / "PDF"));
  // A nested "rep" would mean that one row resolved its folder against the start folder left by
  // the row before.
  EXPECT_FALSE(fs::exists(Dir() / "rep" / "rep"));
}

INSTANTIATE_TEST_SUITE_P(Servers, PrintQueue, ::testing::Values("postgre", "mysql"), KindName);

}  // namespace
}  // namespace printdocstest
