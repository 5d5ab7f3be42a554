#pragma once
// Results whose rows are taken while they still arrive. A backend's reading
// thread fills a TRowStream row by row from the client library; the reader
// takes the rows that have arrived and waits for one still to come. The
// session that ran the statement finishes the stream (Join) before it
// takes anything else, so the library serves one thread at a time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sql/Sql.h"

// A value a backend keeps itself: where its bytes lie.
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

class TRowStream {
 public:
  explicit TRowStream(std::vector<TSqlColumn> columns);
  // Ends the transfer early (as Cancel) and waits for it.
  ~TRowStream();
  TRowStream(const TRowStream&) = delete;
  TRowStream& operator=(const TRowStream&) = delete;

  // Runs Read on a thread of its own, or here when no thread is to be had;
  // the transfer ends when Read returns.
  void Start(std::function<void(TRowStream&)> Read);

  // ---- for Read
  bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  // The cells of the next row, to be filled, and room for their bytes.
  TValueCell* NewRow();
  char* Room(size_t length) { return values_.Room(length); }
  // The cell of a value copied into the stream's room.
  TValueCell Keep(std::string_view value);
  // The row begun last is whole.
  void RowDone();
  // The transfer failed; Read still reads to the end of what the library
  // holds, so that the session is free afterwards.
  void Fail(ESqlError failure);
  // A row could not be kept (no memory for it): the transfer has failed.
  void KeepFailed(const std::exception& e);

  // What ends the transfer on the server when the reader gives up on it
  // while rows still come: a long rest is then not read to its end. Set
  // before Start; called on the owner's thread, at most once.
  void OnCancel(std::function<void()> stop) { stop_ = std::move(stop); }

  // ---- for the owner's thread
  // Waits for the end of the transfer.
  void Join();
  // Ends the transfer early: Read drops the rows still to come, and the
  // server is asked to stop sending them.
  void Cancel();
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
  void Publish();
  void Finish();

  std::vector<TSqlColumn> columns_;
  // Rows by chunk: a chunk stays where it is once made, and so does the
  // table of chunks (made for the most rows a result can count).
  std::unique_ptr<TValueCell*[]> chunks_;
  size_t chunkCount_ = 0;
  TValueBlocks values_;
  int rows_ = 0;  // the reading thread's own count
  std::optional<ESqlError> pending_;  // the reading thread's failure
  std::atomic<int> arrived_{0};
  std::atomic<bool> ended_{false}, waiting_{false}, cancel_{false};
  std::mutex mutex_;
  std::condition_variable more_;
  std::optional<ESqlError> failure_;
  std::function<void()> stop_;
  std::thread thread_;
};

// The result over a stream.
class TStreamedResult final : public TSqlResult {
 public:
  explicit TStreamedResult(std::shared_ptr<TRowStream> stream) : stream_(std::move(stream)) {}
  // Ends the transfer early (as TRowStream::Cancel) and waits for it.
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

// Whether a statement begins with the word SELECT (any case, after blanks);
// wordEnd receives the place after it.
bool StartsWithSelect(const std::string& sql, size_t& wordEnd);
