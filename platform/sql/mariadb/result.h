#pragma once
// The results of the MariaDB backend. A text-protocol result is served from
// the client library's stored result itself; a prepared statement's rows,
// which the library hands over in its binary form, are written as text once
// into a few large blocks. Either way a value is not a string of its own.

#include <mysql.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sql/Sql.h"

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

// A value the backend keeps itself: where its bytes lie.
struct TValueCell {
  const char* data;
  uint32_t length;
  bool null;
};

// Value bytes packed into large blocks that stay where they are.
class TValueBlocks {
 public:
  // Room for a value of length bytes (null for none): the caller writes
  // them there.
  char* Room(size_t length);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t room_ = 0;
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

class TRowStream;

// A text-protocol result read row by row (mysql_use_result) by a helper
// thread while its reader takes the rows that have arrived: the reader's
// work on the first rows overlaps the transfer of the others. The session
// finishes the stream before it takes anything else (FinishStream).
class TStreamedResult final : public TSqlResult {
 public:
  explicit TStreamedResult(std::shared_ptr<TRowStream> stream) : stream_(std::move(stream)) {}
  // Ends the transfer early: the rows still to come are read and dropped.
  ~TStreamedResult() override;

  int ColumnCount() const override;
  const TSqlColumn& Column(int col) const override;
  int RowCount() const override;
  bool HasRow(int row) const override;
  bool IsNull(int row, int col) const override;
  std::string_view Value(int row, int col) const override;
  std::string_view CellValue(int row, int col, bool& isNull) const override;

 private:
  std::shared_ptr<TRowStream> stream_;
};

// The transfer behind a streamed result, shared by the result and the
// session that must wait for its end.
class TRowStream {
 public:
  // Takes res (from mysql_use_result on conn) and starts reading it.
  TRowStream(MYSQL* conn, MYSQL_RES* res);
  ~TRowStream();
  TRowStream(const TRowStream&) = delete;
  TRowStream& operator=(const TRowStream&) = delete;

  // Waits for the end of the transfer; the session is free again. Called
  // on the owner's thread only.
  void Join();
  // The rows still to come are read and dropped.
  void Cancel() { cancel_.store(true); }
  // The failure that ended the transfer, once it has ended.
  const std::optional<ESqlError>& Failure() const { return failure_; }

  const std::vector<TSqlColumn>& Columns() const { return columns_; }
  // Waits until row has arrived or the transfer ended; raises the
  // transfer's failure for a row it cut.
  bool HasRow(int row);
  // Waits for the end; raises the transfer's failure.
  int RowCount();
  // A cell of a row that has arrived.
  const TValueCell& At(int row, int col) const;

 private:
  static constexpr int kChunkRows = 4096;
  void Read();
  void AddRow(MYSQL_ROW values, const unsigned long* lengths);
  // The transfer has ended, with its failure if it failed.
  void Finish(std::optional<ESqlError> failure);

  MYSQL* conn_;
  MYSQL_RES* res_;
  std::vector<TSqlColumn> columns_;
  std::vector<char> bits_;  // per column: BIT, rewritten as its neutral text
  // Rows by chunk: a chunk stays where it is once made, and so does the
  // table of chunks (made for the most rows a result can count).
  std::unique_ptr<TValueCell*[]> chunks_;
  size_t chunkCount_ = 0;
  TValueBlocks values_;
  // The rewritten BIT texts.
  std::vector<std::unique_ptr<std::string>> texts_;
  int rows_ = 0;  // the reading thread's own count
  std::atomic<int> arrived_{0};
  std::atomic<bool> ended_{false}, waiting_{false}, cancel_{false};
  std::mutex mutex_;
  std::condition_variable more_;
  std::optional<ESqlError> failure_;
  std::thread thread_;
};

}  // namespace qnmariadb
