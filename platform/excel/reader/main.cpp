// qnxlsread WORKBOOK: the workbook reader. Reads the whole .xls through
// FreeXL and writes the answer (platform/excel/ExcelAnswer.h) to its
// standard output. TExcelWorkbook starts it as a fresh program, never a fork
// of the run: FreeXL reads past its buffers on some damaged files, and all
// it can find there is this small program's own memory.
//
// Exit status 0 after a whole answer (also one that refuses the workbook),
// kChildOutOfMemory when FreeXL or the answer runs out of the memory limit,
// 1 when the answer cannot be written, 2 for a wrong argument list.

#include <freexl.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/excel/Excel.h"
#include "platform/excel/ExcelAnswer.h"
#include "platform/os/ChildProcess.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/FieldText.h"

using namespace excelanswer;

namespace {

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

struct THandle {
  const void* h = nullptr;
  ~THandle() {
    if (h) freexl_close(h);
  }
};

// The whole workbook, written to fd. Out of memory is thrown, so that the
// reader ends as having run out of its limit.
int ReadWorkbook(const std::string& path, int fd) {
  auto fail = [fd](char kind, int code, const std::string& why) {
    if (code == FREEXL_INSUFFICIENT_MEMORY) throw std::bad_alloc();
    return WriteAll(fd, Failure(kind, code, why)) ? 0 : 1;
  };
  THandle handle;
  int r = freexl_open(ToLocalPath(path).c_str(), &handle.h);
  if (r != FREEXL_OK) return fail('E', r, Reason(r));
  unsigned int info = 0;
  if (freexl_get_info(handle.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    return fail('E', 0, "the workbook is protected by a password");
  unsigned int sheets = 0;
  r = freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &sheets);
  if (r != FREEXL_OK) return fail('E', r, Reason(r));
  std::string out;
  for (unsigned int i = 0; i < sheets; ++i) {
    const char* name = nullptr;
    r = freexl_get_worksheet_name(handle.h, static_cast<unsigned short>(i), &name);
    if (r != FREEXL_OK) return fail('E', r, Reason(r));
    out += 'N';
    PutText(out, name ? name : "");
  }
  if (!WriteAll(fd, out)) return 1;
  for (unsigned int i = 0; i < sheets; ++i) {
    out.clear();
    r = PutSheet(handle.h, static_cast<unsigned short>(i), out);
    if (r != FREEXL_OK) {
      if (r == FREEXL_INSUFFICIENT_MEMORY) throw std::bad_alloc();
      out = Failure('F', r, Reason(r));
    }
    if (!WriteAll(fd, out)) return 1;
  }
  return WriteAll(fd, "K") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strlen(argv[2]) != 1 || std::strlen(argv[3]) != 1) {
    std::fputs("usage: qnxlsread WORKBOOK DECIMAL-SEPARATOR THOUSAND-SEPARATOR\n", stderr);
    return 2;
  }
  // The run's separators (the application's currency setting may have
  // changed them): numbers come as the import that reads them writes them.
  FormatSettings().DecimalSeparator = argv[2][0];
  FormatSettings().ThousandSeparator = argv[3][0];
  LimitOwnMemory(TExcelWorkbook::ReaderMemory);
  try {
    return ReadWorkbook(argv[1], 1);
  } catch (const std::bad_alloc&) {
    return kChildOutOfMemory;
  } catch (...) {
    return 1;
  }
}
