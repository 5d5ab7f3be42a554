/*
 * Runs a separate reader program on an Excel 97-2003 workbook and keeps what it answers in memory.
 * The constructor checks the file's first bytes, starts the reader and parses its output into two
 * lists that share an index: table names, and for each one its rows or the reason it could not be
 * read. An error for the whole workbook fails the constructor, while a failed sheet raises only
 * when a query names it. Queries never go back to the file.
 */
#include "platform/excel/Excel.h"

#include <freexl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/excel/ExcelAnswer.h"
#include "platform/os/ChildProcess.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

extern char** environ;

using excelanswer::TAnswer;

namespace {

// A file shorter than n gives a shorter string and one that cannot be opened an empty one, so the
// signature comparisons simply fail.
std::string Leading(const std::string& path, size_t n) {
  std::ifstream in(ToLocalPath(path), std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why, int code = 0) {
  throw EExcelError("\"" + ExtractFileName(path) + "\" is not a readable Excel 97-2003 workbook: " + why, code);
}

// The reader is a program file of the system, installed beside the program
// that runs: qnrunner, or a test program.
std::string ReaderPath() {
  std::error_code ec;
  // The link names the running binary itself, so the lookup depends neither on the working
  // directory nor on how the program was started.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw EExcelError("The workbook reader cannot be found: " + ec.message(), 0);
  return exe.parent_path() / "qnxlsread";
}

// The reader's whole environment: nothing of the run's (a password handed
// to a client library through it, say), only the settings of a sanitizer
// build's run-time, so that the reader reports as the run would.
std::vector<std::string> ReaderEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view var(*e);
    const std::string_view name = var.substr(0, var.find('='));
    if (name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS" || name == "LSAN_OPTIONS") env.emplace_back(var);
  }
  return env;
}

// Consumes the answer strictly in order: column count, names, row count, then the cells row by
// row. A cell is a kind byte followed by a text, or '\0' alone, which leaves the cell as
// constructed.
std::shared_ptr<TSqlResult> TakeSheet(TAnswer& a) {
  auto result = std::make_shared<TMemResult>();
  const uint32_t cols = a.Number();
  for (uint32_t c = 0; c < cols; ++c) {
    TSqlColumn col;
    col.DataType = ftString;
    col.NativeType = "excel cell";
    col.Name = a.Text();
    result->Columns.push_back(std::move(col));
  }
  const uint32_t rows = a.Number();
  for (uint32_t row = 0; row < rows; ++row) {
    std::vector<TMemResult::Cell> cells(cols);
    for (uint32_t c = 0; c < cols; ++c)
      if (a.Kind() != '\0') cells[c] = a.Text();
    result->Rows.push_back(std::move(cells));
  }
  return result;
}

}  // namespace

TExcelWorkbook::TExcelWorkbook(const std::string& path, std::chrono::milliseconds readTime) : path_(path) {
  if (!FileExists(path)) Refuse(path, "the file does not exist", FREEXL_FILE_NOT_FOUND);
  const std::string head = Leading(path, 8);
  // An .xlsx is a zip archive; testing for it first gives a more telling message than the general
  // one below.
  if (head.compare(0, 4, "PK\x03\x04") == 0)
    Refuse(path, "it is an Excel 2007 or later workbook (.xlsx), which is not an Excel 8.0 file");
  if (head != std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) Refuse(path, "the file is no workbook");

  TChildResult child;
  try {
    const TFormatSettings& fs = FormatSettings();
    // The separators go along as arguments because the child process does not share this process's
    // format settings.
    child = RunChildProgram(ReaderPath(),
                            {path, std::string(1, fs.DecimalSeparator), std::string(1, fs.ThousandSeparator)},
                            ReaderEnvironment(), readTime);
  } catch (const Exception& e) {
    throw EExcelError("The workbook reader " + e.Message(), 0);
  }
  if (child.End != TChildEnd::Exited || child.Code != 0) Refuse(path, "the workbook reader " + child.Describe());
  try {
    TAnswer a(child.Output);
    // All names come first, then one S or F per name in the same order, then K as the last byte:
    // two sheets may read N N S F K. Anything else, trailing bytes included, is refused.
    for (;;) {
      const char kind = a.Kind();
      if (kind == 'N' && sheets_.empty()) {
        tables_.push_back(a.Text() + "$");
      } else if (kind == 'E') {
        // Read in its own statement: the number precedes the text, and the evaluation order of
        // call arguments is unspecified.
        const int code = static_cast<int>(a.Number());
        Refuse(path, a.Text(), code);
      } else if ((kind == 'S' || kind == 'F') && sheets_.size() < tables_.size()) {
        TSheet sheet;
        if (kind == 'S') {
          sheet.Rows = TakeSheet(a);
        } else {
          sheet.Code = static_cast<int>(a.Number());
          sheet.Failure = a.Text();
        }
        sheets_.push_back(std::move(sheet));
      } else if (kind == 'K' && a.AtEnd() && sheets_.size() == tables_.size()) {
        break;
      } else {
        throw TAnswer::Incomplete{};
      }
    }
  } catch (const TAnswer::Incomplete&) {
    Refuse(path, "the workbook reader gave an incomplete answer");
  }
  open_ = true;
}

TExcelWorkbook::~TExcelWorkbook() = default;

// The table names stay while the sheets go, so Open must test open_ before it indexes sheets_.
void TExcelWorkbook::Close() {
  open_ = false;
  sheets_.clear();
}

std::unique_ptr<TExcelQuery> TExcelWorkbook::Open(const std::string& sql) {
  const std::string s = Trim(sql);
  const std::string lower = LowerCase(s);
  size_t i = 0;
  auto blanks = [&] {
    while (i < lower.size() && static_cast<unsigned char>(lower[i]) <= 32) ++i;
  };
  auto word = [&](const std::string& w) {
    blanks();
    if (lower.compare(i, w.size(), w) != 0) return false;
    i += w.size();
    return true;
  };
  const bool ok = word("select") && word("*") && word("from") && word("[") && s.size() > i && s.back() == ']';
  if (!ok) throw EExcelError("An Excel workbook answers only SELECT * FROM [sheet$], not: " + s, 0);
  // In "select * from [Sheet1$]" i is 15 and the size 23, so 7 characters are taken: "Sheet1$".
  // The offset was counted in the lowered copy, which must therefore keep the length of s.
  const std::string name = s.substr(i, s.size() - i - 1);
  if (!open_) throw EExcelError("The Excel workbook \"" + ExtractFileName(path_) + "\" is closed", 0);
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (!SameText(tables_[i], name)) continue;
    const TSheet& sheet = sheets_[i];
    if (!sheet.Rows) Refuse(path_, sheet.Failure, sheet.Code);
    return std::make_unique<TExcelQuery>(sheet.Rows);
  }
  throw EExcelError("The Excel workbook \"" + ExtractFileName(path_) + "\" has no sheet [" + name + "]", 0);
}
