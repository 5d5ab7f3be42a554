#pragma once
// Excel workbooks of the 97-2003 format (BIFF, ".xls"), read through FreeXL
// as the import tasks read them: every worksheet is a table named by the
// sheet's name followed by "$", in workbook order, and the one statement a
// workbook answers is "SELECT * FROM [name$]". Its result is a read-only
// dataset whose field names come from the sheet's first row (an empty cell
// names its field "F" followed by the column number from 1) and whose
// records are the later rows, rows without any value left out.
//
// Every cell keeps its own type, as it was stored: text as written; numbers
// in the 15-significant-digit form of the driver layer; dates, times and
// date-times in the driver layer's date-field text; Booleans "1" or "0"; an
// empty cell "" (null). No column type is guessed from its first rows.
//
// Workbooks of the Office Open XML format (".xlsx") and files that are no
// workbook at all are refused when opened.

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/sql/SqlDataSet.h"

class EExcelError : public Exception {
 public:
  EExcelError(const std::string& msg, int code) : Exception(msg), Code(code) {}
  // FreeXL's error code, 0 for a refusal of this layer's own.
  int Code;
};

// The dataset of one sheet. First, Next, Eof, Fields, FieldByName ("Field
// 'NAME' not found") and AsString come from TSqlDataSet.
class TExcelQuery : public TSqlDataSet {
 public:
  explicit TExcelQuery(std::shared_ptr<TSqlResult> rows) { SetResult(std::move(rows)); }
};

class TExcelWorkbook {
 public:
  // Opens the workbook; raises EExcelError when it cannot be read as one.
  explicit TExcelWorkbook(const std::string& path);
  ~TExcelWorkbook();
  TExcelWorkbook(const TExcelWorkbook&) = delete;
  TExcelWorkbook& operator=(const TExcelWorkbook&) = delete;

  // Sheet names followed by "$", in workbook order.
  const std::vector<std::string>& TableNames() const { return tables_; }
  // "SELECT * FROM [name$]" (letter case and blanks around the words
  // ignored); any other statement or an unknown sheet raises EExcelError.
  std::unique_ptr<TExcelQuery> Open(const std::string& sql);
  // Releases the file; the datasets opened before stay readable.
  void Close();

 private:
  std::shared_ptr<TSqlResult> ReadSheet(unsigned short index);
  const void* handle_ = nullptr;
  std::string path_;
  std::vector<std::string> tables_;
};
