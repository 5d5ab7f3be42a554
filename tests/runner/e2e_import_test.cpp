// Scheduled actions that import data into the structure "impdoc" through
// the built program, on PostgreSQL and MariaDB: delimited files, Excel
// workbooks, SQL results, the grid import a scheduled run cannot do, and
// iview rows posted from a script. Each action first sets "__file" to a
// path on a client ("C:\in\NAME"); only its name is looked for, in the start
// folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "db/uDBManager.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/engine/import_fixture.h"
#include "tests/runner/e2e_fixture.h"
#include "tests/support/HeldReader.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// HasLine compares whole lines, so each entry must be a full line of the trace. The first one
// keeps the client path in full, although only the name "orders.csv" leads to the file in the
// start folder.
const std::string kCsvTrace[] = {"file name : C:\\in\\orders.csv", "tname : impdoc", "csv import completed."};

// Each test puts its input file in the start folder, stores an action, runs the program as a
// process of its own and then judges it from outside: by exit code, database rows, Results.txt,
// trace and error log. The tests share no data, so a test that runs the action twice calls
// ForgetRun in between.
class E2eImport : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    // A fatal failure inside OpenProject returns only from OpenProject, so SetUp has to stop by
    // itself before it uses db.
    if (HasFatalFailure()) return;
    for (const auto& s : importtest::ImpTables(db->Pg())) Exec(s);
    // Structures are stored compressed: through the provider.
    TDBManager m;
    dbmtest::ServiceRun(m, StartPath());
    ASSERT_TRUE(m.ConnectToDatabase(kProject));
    TQnProvider(&m).SetStructure("tstructs", "impdoc", "Import doc", LoadXMLData(importtest::ImpXml()), false);
    ForgetRun();
  }

  // An action "imp": a script step setting "__file" to file, then one task
  // step with these parameter elements.
  void StoreImport(const std::string& file, const std::string& task, const std::string& params,
                   const std::string& attrs = "") {
    // The script is s1, so "__file" is set before the import in s2 needs it. The expression is
    // escaped, while params goes in as it is and must be well-formed elements. The name impdoc is
    // added here, so callers leave it out. A text in attrs must begin with a blank, as it follows
    // the localnum attribute directly.
    StoreDefinition("qnscheduler", "imp",
                    "<root><imp localnum=\"1\"" + attrs +
                        "><s1 op=\"5\" task=\"scripts\"><params><expr><line>" +
                        XmlEscape("__file := {" + file + "}") + "</line></expr></params></s1><s2 op=\"5\" task=\"" +
                        task + "\"><params><name>impdoc</name>" + params + "</params></s2></imp></root>");
  }
  // Lines joined with CR LF into a file of the start folder.
  void DataFile(const std::string& name, const std::vector<std::string>& lines) {
    // The last line gets its CR LF too, and an empty list makes an empty file.
    std::string all;
    for (const auto& l : lines) all += l + "\r\n";
    WriteFile(name, all);
  }
  // A workbook of one sheet "Data" in the start folder, of kind "xls" or "xlsx".
  void Workbook(const std::string& kind, const std::string& name, const std::string& rowsJson) {
    // rowsJson is put in unchanged, so it must be a JSON array of rows, each an array of cells.
    // Each call writes sheet.json anew.
    WriteFile("sheet.json", "[{\"name\": \"Data\", \"rows\": " + rowsJson + "}]");
    // A failure here ends only this helper; the test that called it goes on.
    ASSERT_TRUE(importtest::WriteSheets(kind, StartPath() + "sheet.json", StartPath() + name));
  }
  // Quantities come back with two decimals, so 2.5 in a file is expected as "2.50". The order by
  // code makes the result independent of the order of saving.
  std::vector<std::string> Headers() { return Rows("select code, name, qty from imphdr order by code"); }
  bool LogHas(const std::string& text) const { return ErrorLog().find(text) != std::string::npos; }
  // The line of the error log that begins with head, and what follows it.
  std::string LogFrom(const std::string& head) const {
    // The first match counts, and the text runs from there to the end of the log, not to the end
    // of the line. Tests can therefore look for a later message in it. No match gives an empty
    // text.
    const std::string log = ErrorLog();
    const size_t p = log.find(head);
    return p == std::string::npos ? std::string() : log.substr(p);
  }
  static std::string Golden(const std::string& name) { return SourceFile("tests/runner/" + name); }
};

// ---- delimited files ----------------------------------------------------------------------

TEST_P(E2eImport, CsvWithTheMapFromItsHeader) {
  // The first line names the fields, so three of the four lines become records.
  DataFile("orders.csv", {"code,name,qty", "A1,Apple,1", "A2,Pear,2.5", "A3,Plum,3"});
  StoreImport("C:\\in\\orders.csv", "csv import", "<mapinfile>true</mapinfile>");
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  EXPECT_EQ(Headers(), (std::vector<std::string>{"A1|Apple|1.00", "A2|Pear|2.50", "A3|Plum|3.00"}));
  // The whole text is compared, so a changed wording or order of lines in Results.txt needs the
  // golden changed with it.
  EXPECT_EQ(ReadFile("Results.txt"), Golden("import_csv_golden.txt"));
  for (const auto& line : kCsvTrace) EXPECT_TRUE(HasLine(Trace(), line)) << line;
  EXPECT_EQ(ErrorLog(), "");
}

TEST_P(E2eImport, CsvWithColumnsByNumberAndItsOwnSeparator) {
  // There is no heading line here and no "mapinfile" below, so the first line is already data.
  DataFile("orders.csv", {"B1;Bean;4", "B2;Corn;5"});
  // The name stands before the code although it is column 2: the number n decides, not the order
  // of the elements. "B1;Bean;4" gives code B1, name Bean, quantity 4.
  StoreImport("C:\\in\\orders.csv", "csv import",
              "<seperator>;</seperator><fieldvalues><f v=\"name\" n=\"2\"/><f v=\"code\" n=\"1\"/>"
              "<f v=\"qty\" n=\"3\"/></fieldvalues>");
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  EXPECT_EQ(Headers(), (std::vector<std::string>{"B1|Bean|4.00", "B2|Corn|5.00"}));
}

TEST_P(E2eImport, GroupedLinesBecomeOneRecordEachAndAPrimaryFieldUpdatesThem) {
  const std::string map =
      "<groupfield>code</groupfield><fieldvalues><f v=\"code\" n=\"1\"/><f v=\"name\" n=\"2\"/><f v=\"qty\" "
      "n=\"3\"/><f v=\"item\" n=\"4\"/><f v=\"amount\" n=\"5\"/></fieldvalues>";
  // Columns 1 to 3 repeat within a group and fill the header; columns 4 and 5 differ per line and
  // fill the detail rows.
  DataFile("orders.csv", {"A,Alpha,1,i1,10", "A,Alpha,1,i2,20", "B,Beta,2,i3,30", "B,Beta,2,i4,40", "B,Beta,2,i5,50"});
  StoreImport("C:\\in\\orders.csv", "csv import", map);
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  // Counts and sums the detail rows per header. The first file gives A 10 + 20 = 30 from two rows
  // and B 30 + 40 + 50 = 120 from three.
  const std::string lines =
      "select h.code, count(*), sum(l.amount) from imphdr h join impline l on l.imphdrid = h.imphdrid "
      "group by h.code order by h.code";
  EXPECT_EQ(Rows(lines), (std::vector<std::string>{"A|2|30.00", "B|3|120.00"}));
  // The keys are kept to show that the second run changes these same headers; deleting and
  // inserting them again would give other keys.
  const auto ids = Rows("select code, imphdrid from imphdr order by code");

  DataFile("orders.csv", {"A,Alpha,7,i1,11", "A,Alpha,7,i2,21", "B,Beta,8,i3,31", "B,Beta,8,i4,41", "B,Beta,8,i5,51"});
  // The map stays the same, so the primary field alone turns the second run into an update.
  StoreImport("C:\\in\\orders.csv", "csv import", map + "<primaryfield>code</primaryfield>");
  ForgetRun();
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  EXPECT_EQ(Rows("select code, imphdrid from imphdr order by code"), ids);
  EXPECT_EQ(Headers(), (std::vector<std::string>{"A|Alpha|7.00", "B|Beta|8.00"}));
  // Detail rows are replaced, not added: A is 11 + 21 = 32 from two rows, where adding would give
  // 62 from four.
  EXPECT_EQ(Rows(lines), (std::vector<std::string>{"A|2|32.00", "B|3|123.00"}));
  // Headers are counted here, not the five lines of the file.
  EXPECT_TRUE(HasLine(ReadFile("Results.txt"), "No of Records Updated : 2")) << ReadFile("Results.txt");
}

TEST_P(E2eImport, AnInvalidLineRefusesTheWholeFile) {
  // C3 with its quantity of 0 is the invalid line. Good lines stand before and after it, so an
  // empty table shows that neither the earlier nor the later ones were saved.
  DataFile("orders.csv", {"code,name,qty", "C1,One,1", "C2,Two,2", "C3,Three,0", "C4,Four,4", "C5,Five,5"});
  StoreImport("C:\\in\\orders.csv", "csv import", "<mapinfile>true</mapinfile>");
  EXPECT_EQ(RunAction("imp"), 1);
  EXPECT_TRUE(Headers().empty());
  EXPECT_TRUE(StartsStr("\\uDoCoreAction\\CSVImport - Error in one or more records", LogFrom("\\uDoCoreAction\\CSVImport - ")))
      << ErrorLog();
  EXPECT_EQ(ReadFile("Results.txt"), Golden("import_refused_golden.txt"));
}

TEST_P(E2eImport, ALineRefusedAtSaveIsRolledBackAlone) {
  // The structure knows nothing of this index: only the save finds out.
  Exec("create unique index imphdr_note_u on imphdr (note)");
  // D2 and D3 share the note "same", so the index refuses D3 when it is saved. D4 follows to show
  // that the run goes on after the refusal.
  DataFile("orders.csv", {"code,name,qty,note", "D1,One,1,n1", "D2,Two,2,same", "D3,Three,3,same", "D4,Four,4,n4"});
  StoreImport("C:\\in\\orders.csv", "csv import", "<mapinfile>true</mapinfile>");
  // Unlike a file refused for an invalid line, a line refused at save leaves the action
  // successful.
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  EXPECT_EQ(Rows("select code from imphdr order by code"), (std::vector<std::string>{"D1", "D2", "D4"}));
  EXPECT_TRUE(Rows("select * from impline").empty());
  const auto runs = Rows("select id from importdatadetails");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(Rows("select id, recordno from importdataexceptions"), (std::vector<std::string>{runs[0] + "|3"}));
  const std::string result = ReadFile("Results.txt");
  EXPECT_TRUE(HasLine(result, "[Message start]")) << result;
  EXPECT_TRUE(HasLine(result, "Error at record no : 3")) << result;
  EXPECT_TRUE(HasLine(result, "No of Records not imported : 1")) << result;
}

TEST_P(E2eImport, AMissingFileFailsTheAction) {
  // This file is there so that "other?.csv" would find something if the "?" were taken as a
  // wildcard.
  WriteFile("other.csv", "code,name,qty\r\nE1,x,1\r\n");
  // In turn: no name at all, a name that does not exist, a wildcard behind forward slashes, and a
  // last part that names a folder.
  for (const std::string file : {"", "C:\\in\\nosuch.csv", "C:/in/other?.csv", "C:\\in\\.."}) {
    SCOPED_TRACE(file);
    ForgetRun();
    StoreImport(file, "csv import", "<mapinfile>true</mapinfile>");
    EXPECT_EQ(RunAction("imp"), 1);
    EXPECT_TRUE(LogHas("\\uDoCoreAction\\CSVImport - File not found")) << ErrorLog();
  }
  EXPECT_TRUE(Headers().empty());
}

// ---- Excel workbooks ----------------------------------------------------------------------

TEST_P(E2eImport, AWorkbookWithTheMapFromItsFirstRow) {
  Workbook("xls", "book.xls",
           "[[\"code\", \"name\", \"qty\"], [\"X1\", \"Ant\", 1], [\"X2\", \"Bee\", 2], [\"X3\", \"Cat\", 3.5],"
           " [\"X4\", \"Dog\", 4]]");
  StoreImport("C:\\in\\book.xls", "excel import", "<mapinfile>true</mapinfile>");
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  EXPECT_EQ(Headers(),
            (std::vector<std::string>{"X1|Ant|1.00", "X2|Bee|2.00", "X3|Cat|3.50", "X4|Dog|4.00"}));
  // The heading row is not counted: five rows make four transactions.
  EXPECT_TRUE(HasLine(ReadFile("Results.txt"), "No of Transactions from File : 4")) << ReadFile("Results.txt");
  EXPECT_TRUE(HasLine(Trace(), "Excel import completed."));
}

TEST_P(E2eImport, AWorkbookMappedByPositionOrNotAtAll) {
  // The map goes by position, and the empty second entry passes over the column "skip". The
  // heading row is not imported although the map does not come from it, so one record is expected.
  Workbook("xls", "book.xls", "[[\"Code\", \"skip\", \"Name\", \"Qty\"], [\"Y1\", \"-\", \"Elk\", 5]]");
  StoreImport("C:\\in\\book.xls", "excel import",
              "<mapinfile>false</mapinfile><fieldvalues><f v=\"code\"/><f v=\"\"/><f v=\"name\"/><f v=\"qty\"/>"
              "</fieldvalues>");
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  EXPECT_EQ(Headers(), (std::vector<std::string>{"Y1|Elk|5.00"}));

  // Removes the record of the first run, so that the empty table at the end shows the second one
  // imported nothing.
  Exec("delete from imphdr");
  ForgetRun();
  // "FALSE" in capitals also turns the map from the file off, and without "fieldvalues" no map is
  // left.
  StoreImport("C:\\in\\book.xls", "excel import", "<mapinfile>FALSE</mapinfile>");
  EXPECT_EQ(RunAction("imp"), 1);
  EXPECT_TRUE(LogHas("\\uDoCoreAction\\ExcelImport - Field mapping not defined.cannot import data...")) << ErrorLog();
  EXPECT_TRUE(Headers().empty());
}

TEST_P(E2eImport, AFileThatIsNoWorkbookIsRefused) {
  WriteFile("text.xls", "code,name,qty\r\nZ1,Fox,1\r\n");
  Workbook("xlsx", "book.xlsx", "[[\"code\", \"name\", \"qty\"], [\"Z2\", \"Gnu\", 2]]");
  // One file is plain text under the name of a workbook, the other a real workbook of the newer
  // format. Neither can be read as "xls".
  for (const std::string file : {"text.xls", "book.xlsx"}) {
    SCOPED_TRACE(file);
    ForgetRun();
    StoreImport("C:\\in\\" + file, "excel import", "<mapinfile>true</mapinfile>");
    EXPECT_EQ(RunAction("imp"), 1);
    const std::string tail = LogFrom("\\uDoCoreAction\\ConnectToExcel - ");
    EXPECT_FALSE(tail.empty()) << ErrorLog();
    // The search starts at the reader's message, so this checks the order too: first the cause,
    // then the general refusal of the import.
    EXPECT_NE(tail.find("\\uDoCoreAction\\ExcelImport - Unable to connect to Excel, make sure given file is an valid "
                        "Excel file"),
              std::string::npos)
        << ErrorLog();
  }
  EXPECT_TRUE(Headers().empty());
}

// The run holds the database password and whatever its scripts hold; the
// reader, held while it waits for the workbook's bytes, holds none of it:
// it is a program of its own, not a copy of the run.
TEST_P(E2eImport, TheWorkbookReaderHoldsNothingOfTheRun) {
  // A random text cannot turn up in the reader's memory by chance, so finding it there would mean
  // it came from the run.
  const std::string marker = qntest::RandomMarker();
  // The marker reaches the run in two ways, through the environment it inherits and through the
  // script stored below. It must be set before Start and is taken out of the test's own
  // environment right after.
  ASSERT_EQ(setenv("QN_TEST_SECRET", marker.c_str(), 1), 0);
  StoreDefinition("qnscheduler", "imp",
                  "<root><imp localnum=\"1\"><s1 op=\"5\" task=\"scripts\"><params><expr><line>" +
                      XmlEscape("__secret := {" + marker + "}") + "</line><line>" +
                      XmlEscape("__file := {C:\\in\\book.xls}") +
                      "</line></expr></params></s1><s2 op=\"5\" task=\"excel import\"><params><name>impdoc</name>"
                      "<mapinfile>true</mapinfile></params></s2></imp></root>");
  const std::string book = StartPath() + "book.xls";
  qntest::MakeHoldingWorkbook(book);

  // The starting values of holds and runHolds are the failing ones, so a callback that never
  // filled them could not pass for a good result.
  struct {
    bool seen = false, holds = true, runHolds = false;
    std::string exe;
    std::vector<std::string> env;
    std::map<int, std::string> files;
  } reader;
  // Lets the holder give up when the run ends without a reader ever opening the workbook.
  std::atomic<bool> stop{false};
  const pid_t run = Start({kProject, kUser, "imp", "true"});
  unsetenv("QN_TEST_SECRET");
  // A thread of its own, because this one is blocked in Wait until the run ends. It alone writes
  // to reader until the join, and the checks read it only afterwards, so no lock is needed.
  std::thread holder([&] {
    qntest::HoldWorkbookReader(book, run, [&](pid_t pid) {
      reader.seen = true;
      reader.exe = qntest::ProcessExe(pid);
      reader.env = qntest::ProcessEnvironment(pid);
      reader.files = qntest::ProcessDescriptors(pid);
      reader.holds = qntest::MemoryHolds(pid, marker);
      // The counter-check: the same search must find the marker in the run, or not finding it in
      // the reader would prove nothing.
      reader.runHolds = qntest::MemoryHolds(run, marker);
    }, stop);
  });
  const int code = Wait(run);
  // Must come before the join, which could otherwise wait for a reader that no longer comes. No
  // ASSERT may stand between the start of the thread and the join: it would return with the thread
  // still joinable, and that ends the test program.
  stop = true;
  holder.join();

  ASSERT_TRUE(reader.seen) << "the reader never opened the workbook\n" << ErrorLog();
  EXPECT_TRUE(reader.runHolds) << "the run holds the secret, and so would a fork of it";
  EXPECT_FALSE(reader.holds) << "the reader's memory holds the run's secret";
  EXPECT_EQ(reader.exe, (fs::path(QNRUNNER_PATH).parent_path() / "qnxlsread").string());
  // Collects only the names, so a failure shows which variables got through but not their values.
  std::string others;
  for (const std::string& var : reader.env) {
    const std::string name = var.substr(0, var.find('='));
    if (name != "ASAN_OPTIONS" && name != "UBSAN_OPTIONS" && name != "LSAN_OPTIONS") others += " " + name;
  }
  EXPECT_EQ(others, "") << "only a sanitizer's settings reach the reader";
  // A missing descriptor makes at() throw, which fails the test as well.
  EXPECT_EQ(reader.files.at(0), "/dev/null");
  EXPECT_EQ(reader.files.at(1).rfind("pipe:", 0), 0u) << reader.files.at(1);
  for (const auto& [number, target] : reader.files) {
    if (number > 2) {
      // Descriptors above 2 may lead to the workbook only; a socket or another file of the run
      // would show up here by its target. The path is made canonical so that a symbolic link in
      // the start folder's path makes no difference.
      EXPECT_EQ(target, fs::canonical(book).string()) << "descriptor " << number << ": the run's connection?";
    }
  }

  // The empty workbook it was given is refused as any unreadable file.
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(LogHas("\\uDoCoreAction\\ConnectToExcel - \"book.xls\" is not a readable Excel 97-2003 workbook: "))
      << ErrorLog();
  EXPECT_TRUE(Headers().empty());
}

// The reader is a program file beside the program; where it is missing the
// import fails with the cause, and nothing is imported.
TEST_P(E2eImport, AMissingWorkbookReaderFailsTheImportWithTheCause) {
  // The workbook itself is valid, so the missing reader is the only cause left for the failure.
  Workbook("xls", "book.xls", "[[\"code\", \"name\", \"qty\"], [\"X1\", \"Ant\", 1]]");
  StoreImport("C:\\in\\book.xls", "excel import", "<mapinfile>true</mapinfile>");
  const fs::path alone = fs::canonical(Dir()) / "alone";
  fs::create_directory(alone);
  std::error_code ec;
  // A hard link gives the program a real path in this folder, where a symbolic one would resolve
  // back to the folder that has the reader. The copy serves where linking is impossible, as
  // between file systems.
  fs::create_hard_link(QNRUNNER_PATH, alone / "qnrunner", ec);
  if (ec) fs::copy_file(QNRUNNER_PATH, alone / "qnrunner");

  EXPECT_EQ(Wait(StartProgram((alone / "qnrunner").string(), {kProject, kUser, "imp", "true"})), 1);
  EXPECT_TRUE(LogHas("\\uDoCoreAction\\ConnectToExcel - The workbook reader \"" + (alone / "qnxlsread").string() +
                     "\" cannot be started: No such file or directory"))
      << ErrorLog();
  EXPECT_TRUE(LogHas("\\uDoCoreAction\\ExcelImport - Unable to connect to Excel, make sure given file is an valid "
                     "Excel file"))
      << ErrorLog();
  EXPECT_TRUE(Headers().empty());
}

// ---- SQL results --------------------------------------------------------------------------

TEST_P(E2eImport, AnSqlResultPostedFromTheScheduler) {
  Exec("create table impsrc (n integer, c varchar(8), nm varchar(12), q numeric(8,2))");
  // S2 has the quantity 0 and is refused. The column n fixes the order, which makes it record 2.
  Exec("insert into impsrc values (1, 'S1', 'One', 1), (2, 'S2', 'Two', 0), (3, 'S3', 'Three', 3), "
       "(4, 'S4', 'Four', 4)");
  // A leftover file, to show below that the run removes it rather than leaving an old result to be
  // taken for its own.
  WriteFile("Results.txt", "left by an earlier run\r\n");
  // The n of each field names a column of the result here, not a position. The blank after "q"
  // matters, as the two parts of the statement are joined.
  StoreImport("", "post from sql result",
              "<sqltext><l>select c, nm, q </l><l>from impsrc order by n</l></sqltext><fieldvalues>"
              "<f v=\"code\" n=\"c\"/><f v=\"name\" n=\"nm\"/><f v=\"qty\" n=\"q\"/></fieldvalues>");
  ASSERT_EQ(RunAction("imp"), 0) << ErrorLog();
  // Here the refused record is left out alone and the others are saved, unlike an invalid line in
  // a delimited file.
  EXPECT_EQ(Headers(), (std::vector<std::string>{"S1|One|1.00", "S3|Three|3.00", "S4|Four|4.00"}));
  EXPECT_EQ(Rows("select recordno from importdataexceptions"), (std::vector<std::string>{"2"}));
  const std::string log = ReadFile("VykLog/autolog.txt");
  for (const char* line : {"Executing the action imp from scheduler", "No of Records from SQL Result : 4",
                           "No of Records imported : 3", "No of Records not imported : 1"})
    EXPECT_TRUE(HasLine(log, line)) << line << "\n" << log;
  EXPECT_FALSE(fs::exists(Dir() / "Results.txt"));
  EXPECT_TRUE(HasLine(Trace(), "SQL Result Import completed."));
}

TEST_P(E2eImport, AnSqlTheServerRefusesFailsTheAction) {
  StoreImport("", "post from sql result", "<sqltext>selec c frm nowhere</sqltext>");
  EXPECT_EQ(RunAction("imp"), 1);
  // Only the prefix is compared, because the text after it is the server's own and differs between
  // the two databases.
  EXPECT_TRUE(LogHas("\\uDoCoreAction\\SQLResultImport - ")) << ErrorLog();
  EXPECT_TRUE(Headers().empty());
}

// ---- the grid and iview rows, which a scheduled run has none of ---------------------------

TEST_P(E2eImport, ImportingIntoTheGridFails) {
  DataFile("orders.csv", {"code,name,qty", "G1,One,1"});
  StoreImport("C:\\in\\orders.csv", "import into grid", "<mapinfile>true</mapinfile>");
  EXPECT_EQ(RunAction("imp"), 1);
  EXPECT_TRUE(StartsStr("\\uDoCoreAction\\CopyCSVToDC - The host of this action does not handle importing a file "
                        "into the grid",
                        LogFrom("\\uDoCoreAction\\CopyCSVToDC - ")))
      << ErrorLog();
  EXPECT_TRUE(Headers().empty());
}

TEST_P(E2eImport, PostingIviewRowsWithoutRows) {
  // The fourth argument is the field map; left empty, it fails the action before the lack of rows
  // matters.
  StoreAction("iv", ActionXml("iv", "breakonerror=\"yes\"").Task({"postfromiview({impdoc},{},{},{})"}));
  EXPECT_EQ(RunAction("iv"), 1);
  EXPECT_TRUE(LogHas("\\uDoCoreAction\\PostFromIview - Source/Target mapping not defined")) << ErrorLog();
  EXPECT_TRUE(LogHas("@error*Source/Target mapping not defined in impdoc")) << ErrorLog();

  ForgetRun();
  // With a map given, having no rows is no error: the action succeeds with a count of 0, written
  // to a file named after the structure.
  StoreAction("iv", ActionXml("iv", "breakonerror=\"yes\"").Task({"postfromiview({impdoc},{},{},{code=code})"}));
  ASSERT_EQ(RunAction("iv"), 0) << ErrorLog();
  EXPECT_TRUE(Headers().empty());
  EXPECT_TRUE(HasLine(ReadFile("impdocpost.txt"), "No of Records from IView : 0")) << ReadFile("impdocpost.txt");
}

// Without a name function the two kinds appear in test names by index: 0 is PostgreSQL, 1 is
// MariaDB.
INSTANTIATE_TEST_SUITE_P(Kinds, E2eImport, ::testing::Values(std::string("postgre"), std::string("mysql")));

}  // namespace
}  // namespace e2e
