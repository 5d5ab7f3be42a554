// Excel 97-2003 workbooks written by python3-xlwt at test time and read
// through the workbook layer: table names, the one statement, the field
// names of the first row, the text of each kind of cell, the rows left out,
// the files refused at the open, and damaged files that crash the library
// or outrun the reader's time without harming this process.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/excel/Excel.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "tests/support/HeldReader.h"
#include "tests/support/TestSupport.h"
#include "tests/support/SourceTree.h"

extern char** environ;

namespace {

std::string DataGen(const std::string& script) {
  return (qntest::SourceTree() / "tests" / "engine" / "data_gen" / script).string();
}

// Runs Debian's python3 on a helper script; its output lands in out.
int Python(const std::vector<std::string>& args, const std::string& out = "/dev/null",
           const std::string& script = "sheets.py") {
  std::vector<std::string> all = {"/usr/bin/python3", DataGen(script)};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ExcelWorkbook : public qntest::TempStartFolder {
 protected:
  // Writes the sheets (JSON, see the helper) as path.
  void Make(const std::string& kind, const std::string& json, const std::string& path) {
    WriteFile("spec.json", json);
    ASSERT_EQ(Python({kind, StartPath() + "spec.json", StartPath() + path}), 0) << "python3-xlwt/openpyxl";
  }
  // The first sheet as xlrd reads it: one line per row.
  std::vector<std::string> XlrdRows(const std::string& path) {
    EXPECT_EQ(Python({"read", StartPath() + path}, StartPath() + "xlrd.txt"), 0);
    std::vector<std::string> rows;
    for (const auto& l : SplitByChar(ReadFile("xlrd.txt"), '\n'))
      if (!l.empty()) rows.push_back(l);
    return rows;
  }
  // A workbook of xlwt damaged as damaged.py does it.
  void Damaged(const std::string& kind, const std::string& path) {
    ASSERT_EQ(Python({kind, StartPath() + path}, "/dev/null", "damaged.py"), 0) << "python3-xlwt";
  }
};

struct CellCase {
  const char* json;      // the cell as the helper writes it
  const char* xlrd;      // the kind and value xlrd reads back
  const char* expected;  // AsString of the dataset
};

// Each cell keeps its own type: a column mixing texts, numbers, dates and
// Booleans gives each its own text.
const CellCase kCells[] = {
    {R"("plain text")", "text:plain text", "plain text"},
    {R"("  padded  ")", "text:  padded  ", "  padded  "},
    {R"("0042")", "text:0042", "0042"},
    {R"("Ünïcødé €")", "text:Ünïcødé €", "Ünïcødé €"},
    {"42", "number:42.0", "42"},
    {"-7", "number:-7.0", "-7"},
    {"2.5", "number:2.5", "2.5"},
    {"0.1", "number:0.1", "0.1"},
    {"123456789012345678", "number:1.2345678901234568e+17", "1.23456789012346E17"},
    {"1e-7", "number:1e-07", "1E-7"},
    {R"({"date": "2024-03-05"})", "date:2024-03-05 00:00:00", "05/03/2024"},
    {R"({"datetime": "2024-03-05 10:20:30"})", "date:2024-03-05 10:20:30", "05/03/2024 10:20:30"},
    {R"({"time": "10:20:30"})", "date:0000-00-00 10:20:30", "10:20:30"},
    {R"({"bool": true})", "bool:1", "1"},
    {R"({"bool": false})", "bool:0", "0"},
};

TEST_F(ExcelWorkbook, EachCellGivesTheTextOfItsOwnType) {
  std::string rows = R"([["value", "tag"])";
  for (const auto& c : kCells) rows += std::string(",[") + c.json + R"(, "x"])";
  Make("xls", R"([{"name": "Cells", "rows": )" + rows + "]}]", "cells.xls");
  const auto xlrd = XlrdRows("cells.xls");
  ASSERT_EQ(xlrd.size(), std::size(kCells) + 1);

  TExcelWorkbook wb(StartPath() + "cells.xls");
  auto q = wb.Open("SELECT * FROM [Cells$]");
  size_t i = 0;
  for (q->First(); !q->Eof(); q->Next(), ++i) {
    ASSERT_LT(i, std::size(kCells));
    SCOPED_TRACE(kCells[i].json);
    EXPECT_EQ(SplitByChar(xlrd[i + 1], '\t')[0], kCells[i].xlrd) << "the sheet holds the cell's own type";
    EXPECT_EQ(q->FieldByName("value").AsString(), kCells[i].expected);
    EXPECT_EQ(q->FieldByName("TAG").AsString(), "x");
  }
  EXPECT_EQ(i, std::size(kCells));
}

// The run's separators, as the application's currency setting leaves them,
// reach the reader: a number reads as the run writes numbers.
TEST_F(ExcelWorkbook, NumbersFollowTheRunsSeparators) {
  Make("xls", R"([{"name": "N", "rows": [["value"], [2.5], [1234.75]]}])", "numbers.xls");
  const TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  std::vector<std::string> got;
  {
    TExcelWorkbook wb(StartPath() + "numbers.xls");
    auto q = wb.Open("SELECT * FROM [N$]");
    for (q->First(); !q->Eof(); q->Next()) got.push_back(q->FieldByName("value").AsString());
  }
  FormatSettings() = saved;
  EXPECT_EQ(got, (std::vector<std::string>{"2,5", "1234,75"}));
}

TEST_F(ExcelWorkbook, SheetsAreTablesInOrderAndTheFirstRowNamesTheFields) {
  Make("xls",
       R"([{"name": "Orders", "rows": [["code", null, 7, "qty"], ["A", "a2", 1, 2], [null, null, null, null],
                                        [], [null, "only b"], ["C", null, null, 4]]},
           {"name": "Second sheet", "rows": [["x"], ["y"]]}])",
       "book.xls");
  TExcelWorkbook wb(StartPath() + "book.xls");
  EXPECT_EQ(wb.TableNames(), (std::vector<std::string>{"Orders$", "Second sheet$"}));

  auto q = wb.Open("  select  *  from  [orders$] ");
  ASSERT_EQ(q->FieldCount(), 4);
  EXPECT_EQ(q->Fields(0).FieldName(), "code");
  EXPECT_EQ(q->Fields(1).FieldName(), "F2") << "an empty header cell";
  EXPECT_EQ(q->Fields(2).FieldName(), "7");
  EXPECT_EQ(q->Fields(3).FieldName(), "qty");
  std::vector<std::string> rows;
  for (q->First(); !q->Eof(); q->Next()) {
    std::string r;
    for (int c = 0; c < q->FieldCount(); ++c) r += (c ? "|" : "") + q->Fields(c).AsString();
    rows.push_back(r);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"A|a2|1|2", "|only b||", "C|||4"})) << "empty rows are left out";
  try {
    q->FieldByName("missing");
    ADD_FAILURE() << "no such field";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Field 'missing' not found");
  }

  auto second = wb.Open("SELECT * FROM [Second sheet$]");
  second->First();
  EXPECT_EQ(second->FieldByName("x").AsString(), "y");
  wb.Close();
  EXPECT_EQ(q->RecordCount(), 3) << "a dataset outlives the closed file";
  EXPECT_THROW(wb.Open("SELECT * FROM [Orders$]"), EExcelError);
}

TEST_F(ExcelWorkbook, OnlyTheOneStatementOfAKnownSheetIsAnswered) {
  Make("xls", R"([{"name": "S", "rows": [["a"], ["1"]]}])", "one.xls");
  TExcelWorkbook wb(StartPath() + "one.xls");
  for (const char* sql : {"SELECT a FROM [S$]", "SELECT * FROM S$", "DELETE FROM [S$]", "SELECT * FROM [T$]",
                          "SELECT * FROM [S$] WHERE a = 1", ""}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(wb.Open(sql), EExcelError);
  }
}

TEST_F(ExcelWorkbook, FilesThatAreNoExcel8WorkbookAreRefusedAtTheOpen) {
  const std::string sheet = R"([{"name": "S", "rows": [["a", "b"], ["1", "2"], ["3", "4"]]}])";
  Make("xlsx", sheet, "new.xlsx");
  std::filesystem::copy_file(Dir() / "new.xlsx", Dir() / "renamed.xls");
  WriteFile("text.xls", "a,b\r\n1,2\r\n");
  WriteFile("empty.xls", "");
  Make("xls", sheet, "whole.xls");
  const std::string whole = ReadFile("whole.xls");
  WriteFile("cut.xls", whole.substr(0, whole.size() / 2));
  WriteFile("header.xls", whole.substr(0, 600));

  struct Case {
    const char* file;
    const char* says;
  };
  for (const Case c : {Case{"new.xlsx", "(.xlsx)"}, Case{"renamed.xls", "(.xlsx)"}, Case{"text.xls", "no workbook"},
                       Case{"empty.xls", "no workbook"}, Case{"cut.xls", "not a readable"},
                       Case{"header.xls", "not a readable"}, Case{"missing.xls", "does not exist"}}) {
    SCOPED_TRACE(c.file);
    try {
      TExcelWorkbook wb(StartPath() + c.file);
      // A damaged file may open and then fail on its sheet.
      for (const auto& t : wb.TableNames()) wb.Open("SELECT * FROM [" + t + "]");
      if (std::string(c.file) != "cut.xls") ADD_FAILURE() << "opened";
    } catch (const EExcelError& e) {
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.file), std::string::npos) << "names the file: " << e.Message();
    }
  }
}

// FreeXL reads past a stack buffer on the first file and crashes on the
// second; both must come back as a refusal while this process goes on (in
// a sanitizer build a report here would end the test program).
TEST_F(ExcelWorkbook, AWorkbookThatBreaksTheReaderIsRefusedAndTheProcessGoesOn) {
  Damaged("directory", "directory.xls");
  Damaged("footer", "footer.xls");
  Damaged("cut", "cut.xls");
  Make("xls", R"([{"name": "S", "rows": [["a"], ["1"]]}])", "good.xls");

  struct Case {
    const char* file;
    const char* says;  // "" where FreeXL, unwatched by a sanitizer, refuses the file itself
  };
  for (const Case c : {Case{"directory.xls", ""}, Case{"footer.xls", "the workbook reader "},
                       Case{"cut.xls", "the file is cut short"}}) {
    SCOPED_TRACE(c.file);
    try {
      TExcelWorkbook wb(StartPath() + c.file);
      ADD_FAILURE() << "opened";
    } catch (const EExcelError& e) {
      EXPECT_NE(e.Message().find(std::string("\"") + c.file + "\" is not a readable Excel 97-2003 workbook: " +
                                 c.says),
                std::string::npos)
          << e.Message();
    }
  }
  try {
    TExcelWorkbook wb(StartPath() + "good.xls", std::chrono::milliseconds(0));
    ADD_FAILURE() << "read in no time";
  } catch (const EExcelError& e) {
    EXPECT_EQ(e.Message(), "\"good.xls\" is not a readable Excel 97-2003 workbook: the workbook reader timed out "
                           "after 0 ms");
  }

  TExcelWorkbook wb(StartPath() + "good.xls");
  auto q = wb.Open("SELECT * FROM [S$]");
  q->First();
  EXPECT_EQ(q->FieldByName("a").AsString(), "1");
}

// The reader is a program of its own, started afresh: none of this
// process's memory, environment or open files reaches it, where a fork of
// this process holds them all.
TEST_F(ExcelWorkbook, TheReaderHoldsNothingOfTheProcessThatReadsTheWorkbook) {
  const std::string marker = qntest::RandomMarker();
  const std::string secret = "password=" + marker;
  ASSERT_EQ(setenv("QN_TEST_SECRET", marker.c_str(), 1), 0);
  const std::string heldFile = (std::filesystem::canonical(Dir()) / "held.txt").string();
  const int held = ::open(heldFile.c_str(), O_RDWR | O_CREAT, 0600);  // inheritable, like a library's socket
  ASSERT_GE(held, 0);

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t forked = fork();
  if (forked == 0) {
    close(gate[1]);
    char c;
    _exit(read(gate[0], &c, 1) < 0 ? 1 : 0);
  }
  close(gate[0]);
  const bool forkHolds = qntest::MemoryHolds(forked, secret);
  const auto forkFiles = qntest::ProcessDescriptors(forked);
  close(gate[1]);
  waitpid(forked, nullptr, 0);
  EXPECT_TRUE(forkHolds) << "a fork holds the parent's memory";
  EXPECT_EQ(forkFiles.at(held), heldFile);

  const std::string book = StartPath() + "book.xls";
  qntest::MakeHoldingWorkbook(book);
  struct {
    bool seen = false, holds = true;
    std::string exe;
    std::vector<std::string> env;
    std::map<int, std::string> files;
  } reader;
  std::atomic<bool> stop{false};
  std::thread holder([&] {
    qntest::HoldWorkbookReader(book, getpid(), [&](pid_t pid) {
      reader.seen = true;
      reader.exe = qntest::ProcessExe(pid);
      reader.env = qntest::ProcessEnvironment(pid);
      reader.files = qntest::ProcessDescriptors(pid);
      reader.holds = qntest::MemoryHolds(pid, secret) || qntest::MemoryHolds(pid, marker);
    }, stop);
  });
  try {
    TExcelWorkbook wb(book);
    ADD_FAILURE() << "an empty file opened";
  } catch (const EExcelError& e) {
    EXPECT_NE(e.Message().find("\"book.xls\" is not a readable Excel 97-2003 workbook: "), std::string::npos)
        << e.Message();
  }
  stop = true;
  holder.join();
  unsetenv("QN_TEST_SECRET");
  close(held);

  ASSERT_TRUE(reader.seen) << "the reader never opened the workbook";
  EXPECT_EQ(reader.exe, (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qnxlsread").string());
  EXPECT_FALSE(reader.holds) << "the reader's memory holds the secret";
  std::string others;
  for (const std::string& var : reader.env) {
    const std::string name = var.substr(0, var.find('='));
    if (name != "ASAN_OPTIONS" && name != "UBSAN_OPTIONS" && name != "LSAN_OPTIONS") others += " " + name;
  }
  EXPECT_EQ(others, "") << "only a sanitizer's settings reach the reader";
  EXPECT_EQ(reader.files.at(0), "/dev/null");
  EXPECT_EQ(reader.files.at(1).rfind("pipe:", 0), 0u) << reader.files.at(1);
  for (const auto& [number, target] : reader.files)
    if (number > 2) {
      EXPECT_EQ(target, std::filesystem::canonical(book).string()) << "descriptor " << number;
    }
}

}  // namespace
