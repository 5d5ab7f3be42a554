#include "platform/sql/StreamedResult.h"

#include <climits>
#include <cstring>
#include <system_error>

namespace {

// Blocks of the packed values; a longer value gets a block of its own.
constexpr size_t kBlockBytes = 256 * 1024;
// A value of this size or more that does not fit the open block's room gets
// a block of its own rather than a new open block: the room left behind is
// then never more than this, whatever the sizes of the values (pieces of a
// long memo, 30000 bytes each, would leave an eighth of every block unused).
constexpr size_t kOwnBlockFrom = 4 * 1024;

// Rows are handed to the reader this many at a time.
constexpr int kHandedRows = 16;

}  // namespace

// ---- TValueBlocks ---------------------------------------------------------------

char* TValueBlocks::Room(size_t length) {
  if (length == 0) return nullptr;
  if (length > kBlockBytes / 4 || (length > room_ && length >= kOwnBlockFrom)) {
    // A long value gets its own block, so the open block keeps its room.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(length));
    return blocks_.back().get();
  }
  if (length > room_) {
    // Not cleared: only the bytes written are ever read.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    free_ = blocks_.back().get();
    room_ = kBlockBytes;
  }
  char* to = free_;
  free_ += length;
  room_ -= length;
  return to;
}

// ---- TRowStream -------------------------------------------------------------------

TRowStream::TRowStream(std::vector<TSqlColumn> columns) : columns_(std::move(columns)) {
  // Never written beyond the chunks made: only address space.
  chunks_ = std::make_unique_for_overwrite<TValueCell*[]>(static_cast<size_t>(INT_MAX) / kChunkRows + 1);
}

TRowStream::~TRowStream() {
  Cancel();
  Join();
  for (size_t i = 0; i < chunkCount_; ++i) delete[] chunks_[i];
}

void TRowStream::Start(std::function<void(TRowStream&)> Read) {
  auto run = [this, Read = std::move(Read)] {
    try {
      Read(*this);
    } catch (const ESqlError& e) {
      if (!pending_) pending_ = e;
    } catch (const std::exception& e) {
      KeepFailed(e);
    }
    Finish();
  };
  try {
    thread_ = std::thread(run);
  } catch (const std::system_error&) {
    // No thread to be had: the rows are read here, all of them.
    run();
  }
}

void TRowStream::Join() {
  if (thread_.joinable()) thread_.join();
}

void TRowStream::Cancel() {
  if (cancel_.exchange(true) || ended_.load() || !stop_) return;
  stop_();
}

TValueCell* TRowStream::NewRow() {
  const size_t cols = columns_.size();
  if (rows_ == INT_MAX) throw ESqlError("The result has more rows than can be counted");
  if (rows_ % kChunkRows == 0) {
    chunks_[chunkCount_] = new TValueCell[static_cast<size_t>(kChunkRows) * cols];
    ++chunkCount_;
  }
  return chunks_[static_cast<size_t>(rows_ / kChunkRows)] + static_cast<size_t>(rows_ % kChunkRows) * cols;
}

TValueCell TRowStream::Keep(std::string_view value) {
  char* to = values_.Room(value.size());
  if (to) std::memcpy(to, value.data(), value.size());
  return {to ? to : "", static_cast<uint32_t>(value.size()), false};
}

void TRowStream::RowDone() {
  ++rows_;
  if (rows_ % kHandedRows == 0) Publish();
}

void TRowStream::Fail(ESqlError failure) {
  if (!pending_) pending_ = std::move(failure);
}

void TRowStream::KeepFailed(const std::exception& e) {
  Fail(ESqlError(std::string("The rows of the result could not be kept: ") + e.what()));
}

void TRowStream::Publish() {
  arrived_.store(rows_);
  // A reader that waits is woken; one that is about to wait sees the rows.
  if (waiting_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    more_.notify_all();
  }
}

void TRowStream::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(pending_);
    arrived_.store(rows_);
    ended_.store(true);
  }
  more_.notify_all();
}

bool TRowStream::HasRow(int row) {
  if (row < arrived_.load(std::memory_order_acquire)) return true;
  if (!ended_.load()) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.store(true);
    more_.wait(lock, [&] { return row < arrived_.load() || ended_.load(); });
    waiting_.store(false);
  }
  if (row < arrived_.load()) return true;
  if (failure_) throw *failure_;
  return false;
}

int TRowStream::RowCount() {
  if (!ended_.load()) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_.store(true);
    more_.wait(lock, [&] { return ended_.load(); });
    waiting_.store(false);
  }
  if (failure_) throw *failure_;
  return arrived_.load();
}

const TValueCell& TRowStream::At(int row, int col) const {
  const int arrived = arrived_.load(std::memory_order_acquire);
  if (row < 0 || row >= arrived || col < 0 || col >= static_cast<int>(columns_.size()))
    RaiseOutsideResult(row, col, arrived, static_cast<int>(columns_.size()));
  return chunks_[static_cast<size_t>(row / kChunkRows)][static_cast<size_t>(row % kChunkRows) * columns_.size() +
                                                         static_cast<size_t>(col)];
}

// ---- TStreamedResult ---------------------------------------------------------------

TStreamedResult::~TStreamedResult() {
  stream_->Cancel();
  stream_->Join();
}

int TStreamedResult::ColumnCount() const { return static_cast<int>(stream_->Columns().size()); }

const TSqlColumn& TStreamedResult::Column(int col) const {
  if (col < 0 || col >= ColumnCount()) RaiseOutsideResult(0, col, 0, ColumnCount());
  return stream_->Columns()[static_cast<size_t>(col)];
}

int TStreamedResult::RowCount() const { return stream_->RowCount(); }

bool TStreamedResult::HasRow(int row) const { return stream_->HasRow(row); }

bool TStreamedResult::IsNull(int row, int col) const {
  if (row >= 0) HasRow(row);
  return stream_->At(row, col).null;
}

std::string_view TStreamedResult::CellValue(int row, int col, bool& isNull) const {
  // A row still to come is waited for; one past the end raises.
  if (row >= 0) HasRow(row);
  const TValueCell& c = stream_->At(row, col);
  isNull = c.null;
  return std::string_view(c.data, c.length);
}

std::string_view TStreamedResult::Value(int row, int col) const {
  bool isNull = false;
  return CellValue(row, col, isNull);
}

// ---- the SELECT word -------------------------------------------------------------

bool StartsWithSelect(const std::string& sql, size_t& wordEnd) {
  size_t i = 0;
  while (i < sql.size() && static_cast<unsigned char>(sql[i]) <= 32) ++i;
  static constexpr char kWord[] = "select";
  for (size_t k = 0; kWord[k]; ++k, ++i) {
    if (i >= sql.size()) return false;
    char c = sql[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[k]) return false;
  }
  if (i < sql.size()) {
    const char c = sql[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      return false;
  }
  wordEnd = i;
  return true;
}
