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
//
// FreeXL does not survive every damaged file (some make it read past its
// buffers or crash), so this process never calls it: the whole workbook is
// read when it is opened, by the reader program "qnxlsread" beside the
// running program, started afresh (never a fork of the run, whose memory
// holds the database passwords) under a memory and a time limit; it passes
// the sheets' cells back. A reader that crashes or runs out of a limit
// refuses the workbook like any other unreadable file, with the cause in
// the message; a reader that cannot be started raises "The workbook reader
// \"PATH\" cannot be started: REASON".

#include <chrono>
#include <cstddef>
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
  // The limits of the reader.
  static constexpr size_t ReaderMemory = size_t{512} << 20;
  static constexpr std::chrono::milliseconds ReaderTime{60000};

  // Opens and reads the workbook; raises EExcelError when it cannot be read
  // as one. readTime is for tests that need the reader to run out of time.
  explicit TExcelWorkbook(const std::string& path, std::chrono::milliseconds readTime = ReaderTime);
  ~TExcelWorkbook();
  TExcelWorkbook(const TExcelWorkbook&) = delete;
  TExcelWorkbook& operator=(const TExcelWorkbook&) = delete;

  // Sheet names followed by "$", in workbook order.
  const std::vector<std::string>& TableNames() const { return tables_; }
  // "SELECT * FROM [name$]" (letter case and blanks around the words
  // ignored); any other statement or an unknown sheet raises EExcelError.
  std::unique_ptr<TExcelQuery> Open(const std::string& sql);
  // Drops the cells read; the datasets opened before stay readable.
  void Close();

 private:
  // A sheet as the reader gave it: its cells, or why they could not be read.
  struct TSheet {
    std::shared_ptr<TSqlResult> Rows;
    std::string Failure;
    int Code = 0;
  };
  std::string path_;
  bool open_ = false;
  std::vector<std::string> tables_;
  std::vector<TSheet> sheets_;
};
