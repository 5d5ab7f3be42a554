#include "platform/excel/Excel.h"

#include <freexl.h>

#include <fstream>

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

}  // namespace

TExcelWorkbook::TExcelWorkbook(const std::string& path) : path_(path) {
  if (!FileExists(path)) Refuse(path, "the file does not exist", FREEXL_FILE_NOT_FOUND);
  const std::string head = Leading(path, 8);
  if (head.compare(0, 4, "PK\x03\x04") == 0)
    Refuse(path, "it is an Excel 2007 or later workbook (.xlsx), which is not an Excel 8.0 file");
  if (head != std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) Refuse(path, "the file is no workbook");
  const int rc = freexl_open(ToLocalPath(path).c_str(), &handle_);
  if (rc != FREEXL_OK) {
    if (handle_) freexl_close(handle_);
    handle_ = nullptr;
    Refuse(path, Reason(rc), rc);
  }
  try {
    unsigned int info = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
      Refuse(path, "the workbook is protected by a password");
    unsigned int sheets = 0;
    int r = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &sheets);
    if (r != FREEXL_OK) Refuse(path, Reason(r), r);
    for (unsigned int i = 0; i < sheets; ++i) {
      const char* name = nullptr;
      r = freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name);
      if (r != FREEXL_OK) Refuse(path, Reason(r), r);
      tables_.push_back(std::string(name ? name : "") + "$");
    }
  } catch (...) {
    Close();
    throw;
  }
}

TExcelWorkbook::~TExcelWorkbook() { Close(); }

void TExcelWorkbook::Close() {
  if (handle_) freexl_close(handle_);
  handle_ = nullptr;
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
  if (!handle_) throw EExcelError("The Excel workbook \"" + ExtractFileName(path_) + "\" is closed", 0);
  for (size_t i = 0; i < tables_.size(); ++i)
    if (SameText(tables_[i], name)) return std::make_unique<TExcelQuery>(ReadSheet(static_cast<unsigned short>(i)));
  throw EExcelError("The Excel workbook \"" + ExtractFileName(path_) + "\" has no sheet [" + name + "]", 0);
}

std::shared_ptr<TSqlResult> TExcelWorkbook::ReadSheet(unsigned short index) {
  int r = freexl_select_active_worksheet(handle_, index);
  if (r != FREEXL_OK) Refuse(path_, Reason(r), r);
  unsigned int rows = 0;
  unsigned short cols = 0;
  r = freexl_worksheet_dimensions(handle_, &rows, &cols);
  if (r != FREEXL_OK) Refuse(path_, Reason(r), r);

  auto result = std::make_shared<TMemResult>();
  std::string text;
  for (unsigned short c = 0; c < cols; ++c) {
    TSqlColumn col;
    col.DataType = ftString;
    col.NativeType = "excel cell";
    FreeXL_CellValue v{};
    if (rows > 0 && freexl_get_cell_value(handle_, 0, c, &v) == FREEXL_OK && CellText(v, text))
      col.Name = text;
    else
      col.Name = "F" + std::to_string(c + 1);
    result->Columns.push_back(std::move(col));
  }
  for (unsigned int row = 1; row < rows; ++row) {
    std::vector<TMemResult::Cell> cells(cols);
    bool any = false;
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v{};
      r = freexl_get_cell_value(handle_, row, c, &v);
      if (r != FREEXL_OK) Refuse(path_, Reason(r), r);
      if (CellText(v, text)) {
        cells[c] = text;
        any = true;
      }
    }
    if (any) result->Rows.push_back(std::move(cells));
  }
  return result;
}
