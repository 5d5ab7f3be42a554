#pragma once
// The results of the MariaDB backend. A text-protocol result is served from
// the client library's stored result itself; a prepared statement's rows,
// which the library hands over in its binary form, are written as text once
// into a few large blocks. Either way a value is not a string of its own.

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/Sql.h"
#include "platform/sql/StreamedResult.h"

namespace qnmariadb {

std::vector<TSqlColumn> ColumnsOf(const MYSQL_FIELD* fields, unsigned int count);

// Owns the stored result (mysql_store_result) and reads it in place. The
// stored result does not need the session, so it outlives it.
class TStoredResult final : public TSqlResult {
 public:
  explicit TStoredResult(MYSQL_RES* res);
  ~TStoredResult() override;
  TStoredResult(const TStoredResult&) = delete;
  TStoredResult& operator=(const TStoredResult&) = delete;

  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  const TSqlColumn& Column(int col) const override;
  int RowCount() const override { return static_cast<int>(offsets_.size()); }
  bool IsNull(int row, int col) const override;
  std::string_view Value(int row, int col) const override;
  std::string_view CellValue(int row, int col, bool& isNull) const override;

 private:
  // Makes row the library's current row (its values and their lengths).
  void Seek(int row, int col) const;
  std::string_view Rewritten(int row, int col) const;

  MYSQL_RES* res_;
  const MYSQL_FIELD* fields_;
  std::vector<TSqlColumn> columns_;
  // Where each row lies in the stored result: the library seeks to it at
  // once, where seeking by number would walk the rows before it.
  std::vector<MYSQL_ROW_OFFSET> offsets_;
  mutable int current_ = -1;
  mutable MYSQL_ROW values_ = nullptr;
  mutable const unsigned long* lengths_ = nullptr;
  // BIT values come as bytes: their neutral text, per column and row, made
  // on first reading (empty for the other columns).
  mutable std::vector<std::vector<std::optional<std::string>>> rewritten_;
};

// Rows added value by value, the bytes packed into large blocks.
class TPackedResult final : public TSqlResult {
 public:
  explicit TPackedResult(std::vector<TSqlColumn> columns, size_t expectedRows = 0);

  // Values go in row by row, each row's columns in order.
  void Add(std::string_view value);
  void AddNull();
  // Adds a value of length bytes and gives the place they go: the caller
  // writes them there before the result is read.
  char* AddSpace(size_t length);

  int ColumnCount() const override { return static_cast<int>(columns_.size()); }
  const TSqlColumn& Column(int col) const override;
  int RowCount() const override;
  bool IsNull(int row, int col) const override;
  std::string_view Value(int row, int col) const override;
  std::string_view CellValue(int row, int col, bool& isNull) const override;

 private:
  const TValueCell& At(int row, int col) const;

  std::vector<TSqlColumn> columns_;
  std::vector<TValueCell> cells_;  // row after row
  TValueBlocks values_;
};

// Takes res (from mysql_use_result on conn) into a stream whose rows a
// thread of its own reads; the further results of the statement are read
// and dropped after them.
std::shared_ptr<TRowStream> StreamRows(MYSQL* conn, MYSQL_RES* res);

}  // namespace qnmariadb
