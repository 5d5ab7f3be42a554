#include "platform/excel/Excel.h"

#include <freexl.h>

#include <cstdint>
#include <fstream>
#include <new>

#include "platform/os/ChildProcess.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/FieldText.h"

namespace {

std::string Leading(const std::string& path, size_t n) {
  std::ifstream in(ToLocalPath(path), std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

std::string Reason(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file does not exist";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "the file is cut short";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER: return "the workbook's text cannot be read";
    default: return "the file is damaged (FreeXL error " + std::to_string(code) + ")";
  }
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why, int code = 0) {
  throw EExcelError("\"" + ExtractFileName(path) + "\" is not a readable Excel 97-2003 workbook: " + why, code);
}

// The text of a cell as the import reads it; false for an empty cell.
bool CellText(const FreeXL_CellValue& v, std::string& out) {
  TSqlColumn col;
  switch (v.type) {
    case FREEXL_CELL_INT:
      out = IntToStr(v.value.int_value);
      return true;
    case FREEXL_CELL_DOUBLE:
      out = FloatToStr(v.value.double_value);
      return true;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      out = v.value.text_value ? v.value.text_value : "";
      return !out.empty();
    case FREEXL_CELL_DATE: col.DataType = ftDate; break;
    case FREEXL_CELL_DATETIME: col.DataType = ftDateTime; break;
    case FREEXL_CELL_TIME: col.DataType = ftTime; break;
    default:
      return false;
  }
  const std::string raw = v.value.text_value ? v.value.text_value : "";
  TDateTime dt;
  if (!ParseNeutralDateTime(raw, dt)) {
    out = raw;
    return !out.empty();
  }
  out = FieldText(col, raw, false);
  return true;
}

// ---- The reader's answer: a stream of records, each a kind byte and its
// fields; numbers are 32-bit little-endian, texts a number of bytes and
// the bytes.
//   'N' name                 a sheet, in workbook order (all names first)
//   'S' cols names rows ...  the cells of the next sheet; a row is one
//                            byte per cell, 0 for none or 1 and its text
//   'F' code why             the next sheet cannot be read
//   'E' code why             the workbook cannot be read; nothing follows
//   'K'                      the end of the answer

void PutNumber(std::string& out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, const std::string& s) {
  PutNumber(out, static_cast<uint32_t>(s.size()));
  out += s;
}

std::string Failure(char kind, int code, const std::string& why) {
  std::string out(1, kind);
  PutNumber(out, static_cast<uint32_t>(code));
  PutText(out, why);
  return out;
}

// Reads an answer; a record cut short raises Incomplete.
class TAnswer {
 public:
  struct Incomplete {};

  explicit TAnswer(const std::string& data) : data_(data) {}
  bool AtEnd() const { return pos_ == data_.size(); }
  char Kind() { return Take(1)[0]; }
  uint32_t Number() {
    const std::string_view b = Take(4);
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(b[static_cast<size_t>(i)]);
    return n;
  }
  std::string Text() { return std::string(Take(Number())); }

 private:
  std::string_view Take(size_t n) {
    if (data_.size() - pos_ < n) throw Incomplete{};
    const std::string_view s = std::string_view(data_).substr(pos_, n);
    pos_ += n;
    return s;
  }
  const std::string& data_;
  size_t pos_ = 0;
};

// Appends the 'S' record of one sheet: the first row names the fields (an
// empty cell "F" and the column number), rows without any value are left
// out. Gives the FreeXL code when a cell cannot be read.
int PutSheet(const void* handle, unsigned short index, std::string& out) {
  int r = freexl_select_active_worksheet(handle, index);
  if (r != FREEXL_OK) return r;
  unsigned int rows = 0;
  unsigned short cols = 0;
  r = freexl_worksheet_dimensions(handle, &rows, &cols);
  if (r != FREEXL_OK) return r;

  out += 'S';
  PutNumber(out, cols);
  std::string text;
  for (unsigned short c = 0; c < cols; ++c) {
    FreeXL_CellValue v{};
    if (rows > 0 && freexl_get_cell_value(handle, 0, c, &v) == FREEXL_OK && CellText(v, text))
      PutText(out, text);
    else
      PutText(out, "F" + std::to_string(c + 1));
  }
  std::string kept, line;
  uint32_t count = 0;
  for (unsigned int row = 1; row < rows; ++row) {
    line.clear();
    bool any = false;
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v{};
      r = freexl_get_cell_value(handle, row, c, &v);
      if (r != FREEXL_OK) return r;
      if (CellText(v, text)) {
        line += '\1';
        PutText(line, text);
        any = true;
      } else {
        line += '\0';
      }
    }
    if (any) {
      kept += line;
      ++count;
    }
  }
  PutNumber(out, count);
  out += kept;
  return FREEXL_OK;
}

// The work of the reader's child: the whole workbook, written to fd. Out
// of memory is thrown, so that the child ends as having run out of its
// limit. The handle is never closed: the child ends right after.
int ReadWorkbook(const std::string& path, int fd) {
  auto fail = [fd](char kind, int code, const std::string& why) {
    if (code == FREEXL_INSUFFICIENT_MEMORY) throw std::bad_alloc();
    return WriteAll(fd, Failure(kind, code, why)) ? 0 : 1;
  };
  const void* handle = nullptr;
  int r = freexl_open(ToLocalPath(path).c_str(), &handle);
  if (r != FREEXL_OK) return fail('E', r, Reason(r));
  unsigned int info = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    return fail('E', 0, "the workbook is protected by a password");
  unsigned int sheets = 0;
  r = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
  if (r != FREEXL_OK) return fail('E', r, Reason(r));
  std::string out;
  for (unsigned int i = 0; i < sheets; ++i) {
    const char* name = nullptr;
    r = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name);
    if (r != FREEXL_OK) return fail('E', r, Reason(r));
    out += 'N';
    PutText(out, name ? name : "");
  }
  if (!WriteAll(fd, out)) return 1;
  for (unsigned int i = 0; i < sheets; ++i) {
    out.clear();
    r = PutSheet(handle, static_cast<unsigned short>(i), out);
    if (r != FREEXL_OK) {
      if (r == FREEXL_INSUFFICIENT_MEMORY) throw std::bad_alloc();
      out = Failure('F', r, Reason(r));
    }
    if (!WriteAll(fd, out)) return 1;
  }
  return WriteAll(fd, "K") ? 0 : 1;
}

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
  if (head.compare(0, 4, "PK\x03\x04") == 0)
    Refuse(path, "it is an Excel 2007 or later workbook (.xlsx), which is not an Excel 8.0 file");
  if (head != std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) Refuse(path, "the file is no workbook");

  const TChildResult child =
      RunInChild([&path](int fd) { return ReadWorkbook(path, fd); }, TChildLimits{ReaderMemory, readTime});
  if (child.End != TChildEnd::Exited || child.Code != 0) Refuse(path, "the workbook reader " + child.Describe());
  try {
    TAnswer a(child.Output);
    for (;;) {
      const char kind = a.Kind();
      if (kind == 'N' && sheets_.empty()) {
        tables_.push_back(a.Text() + "$");
      } else if (kind == 'E') {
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
