#include "platform/sql/mariadb/result.h"

#include <climits>
#include <cstring>
#include <system_error>

#include "platform/sql/mariadb/error.h"
#include "platform/sql/mariadb/types.h"

namespace qnmariadb {

namespace {

// The one column type whose bytes NeutralValue rewrites.
bool NeedsRewrite(const MYSQL_FIELD& field) { return field.type == MYSQL_TYPE_BIT; }

// Blocks of the packed values; a longer value gets a block of its own.
constexpr size_t kBlockBytes = 256 * 1024;
// A value of this size or more that does not fit the open block's room gets
// a block of its own rather than a new open block: the room left behind is
// then never more than this, whatever the sizes of the values (pieces of a
// long memo, 30000 bytes each, would leave an eighth of every block unused).
constexpr size_t kOwnBlockFrom = 4 * 1024;

}  // namespace

std::vector<TSqlColumn> ColumnsOf(const MYSQL_FIELD* fields, unsigned int count) {
  std::vector<TSqlColumn> cols;
  cols.reserve(count);
  for (unsigned int i = 0; i < count; ++i) cols.push_back(ColumnOf(fields[i]));
  return cols;
}

// ---- TStoredResult ------------------------------------------------------------

TStoredResult::TStoredResult(MYSQL_RES* res) : res_(res), fields_(mysql_fetch_fields(res)) {
  const unsigned int count = mysql_num_fields(res);
  columns_ = ColumnsOf(fields_, count);
  rewritten_.resize(count);
  offsets_.reserve(static_cast<size_t>(mysql_num_rows(res)));
  for (;;) {
    MYSQL_ROW_OFFSET at = mysql_row_tell(res);
    if (!mysql_fetch_row(res)) break;
    offsets_.push_back(at);
  }
}

TStoredResult::~TStoredResult() { mysql_free_result(res_); }

const TSqlColumn& TStoredResult::Column(int col) const {
  if (col < 0 || col >= ColumnCount()) RaiseOutsideResult(0, col, RowCount(), ColumnCount());
  return columns_[col];
}

void TStoredResult::Seek(int row, int col) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
    RaiseOutsideResult(row, col, RowCount(), ColumnCount());
  if (row == current_) return;
  mysql_row_seek(res_, offsets_[row]);
  values_ = mysql_fetch_row(res_);
  lengths_ = mysql_fetch_lengths(res_);
  current_ = row;
}

std::string_view TStoredResult::Rewritten(int row, int col) const {
  auto& cells = rewritten_[col];
  if (cells.empty()) cells.resize(offsets_.size());
  auto& cell = cells[row];
  if (!cell) cell = NeutralValue(fields_[col], values_[col], lengths_[col]);
  return *cell;
}

bool TStoredResult::IsNull(int row, int col) const {
  Seek(row, col);
  return values_[col] == nullptr;
}

std::string_view TStoredResult::CellValue(int row, int col, bool& isNull) const {
  Seek(row, col);
  isNull = values_[col] == nullptr;
  if (isNull) return {};
  if (NeedsRewrite(fields_[col])) return Rewritten(row, col);
  return std::string_view(values_[col], lengths_[col]);
}

std::string_view TStoredResult::Value(int row, int col) const {
  bool isNull = false;
  return CellValue(row, col, isNull);
}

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

// ---- TPackedResult --------------------------------------------------------------

TPackedResult::TPackedResult(std::vector<TSqlColumn> columns, size_t expectedRows)
    : columns_(std::move(columns)) {
  cells_.reserve(expectedRows * columns_.size());
}

char* TPackedResult::AddSpace(size_t length) {
  char* to = values_.Room(length);
  cells_.push_back({to ? to : "", static_cast<uint32_t>(length), false});
  return to;
}

void TPackedResult::Add(std::string_view value) {
  if (char* to = AddSpace(value.size())) std::memcpy(to, value.data(), value.size());
}

void TPackedResult::AddNull() { cells_.push_back({"", 0, true}); }

int TPackedResult::RowCount() const {
  return columns_.empty() ? 0 : static_cast<int>(cells_.size() / columns_.size());
}

const TSqlColumn& TPackedResult::Column(int col) const {
  if (col < 0 || col >= ColumnCount()) RaiseOutsideResult(0, col, RowCount(), ColumnCount());
  return columns_[col];
}

const TValueCell& TPackedResult::At(int row, int col) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
    RaiseOutsideResult(row, col, RowCount(), ColumnCount());
  return cells_[static_cast<size_t>(row) * columns_.size() + col];
}

bool TPackedResult::IsNull(int row, int col) const { return At(row, col).null; }

std::string_view TPackedResult::CellValue(int row, int col, bool& isNull) const {
  const TValueCell& c = At(row, col);
  isNull = c.null;
  return std::string_view(c.data, c.length);
}

std::string_view TPackedResult::Value(int row, int col) const {
  const TValueCell& c = At(row, col);
  return std::string_view(c.data, c.length);
}

// ---- TRowStream -------------------------------------------------------------------

TRowStream::TRowStream(MYSQL* conn, MYSQL_RES* res) : conn_(conn), res_(res) {
  const unsigned int count = mysql_num_fields(res);
  const MYSQL_FIELD* fields = mysql_fetch_fields(res);
  columns_ = ColumnsOf(fields, count);
  bits_.resize(count);
  for (unsigned int i = 0; i < count; ++i) bits_[i] = NeedsRewrite(fields[i]) ? 1 : 0;
  // Never written beyond the chunks made: only address space.
  chunks_ = std::make_unique_for_overwrite<TValueCell*[]>(static_cast<size_t>(INT_MAX) / kChunkRows + 1);
  try {
    thread_ = std::thread([this] { Read(); });
  } catch (const std::system_error&) {
    // No thread to be had: the rows are read here, all of them.
    Read();
  }
}

TRowStream::~TRowStream() {
  Cancel();
  Join();
  for (size_t i = 0; i < chunkCount_; ++i) delete[] chunks_[i];
}

void TRowStream::Join() {
  if (thread_.joinable()) thread_.join();
}

void TRowStream::Read() {
  std::optional<ESqlError> failure;
  try {
    while (!cancel_.load(std::memory_order_relaxed)) {
      MYSQL_ROW values = mysql_fetch_row(res_);
      if (!values) {
        if (mysql_errno(conn_) != 0)
          failure = MakeError(mysql_errno(conn_), mysql_sqlstate(conn_), mysql_error(conn_), "");
        break;
      }
      AddRow(values, mysql_fetch_lengths(res_));
    }
  } catch (const std::exception& e) {
    failure = ESqlError(std::string("The rows of the result could not be kept: ") + e.what());
  }
  // The rows not taken are read and dropped, and so are any further
  // results of the statement: the session takes a statement only then.
  mysql_free_result(res_);
  res_ = nullptr;
  while (mysql_more_results(conn_)) {
    const int next = mysql_next_result(conn_);
    if (next != 0) {
      if (next > 0 && !failure) failure = MakeError(mysql_errno(conn_), mysql_sqlstate(conn_), mysql_error(conn_), "");
      break;
    }
    if (MYSQL_RES* more = mysql_store_result(conn_)) mysql_free_result(more);
  }
  Finish(std::move(failure));
}

void TRowStream::Finish(std::optional<ESqlError> failure) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(failure);
    arrived_.store(rows_);
    ended_.store(true);
  }
  more_.notify_all();
}

void TRowStream::AddRow(MYSQL_ROW values, const unsigned long* lengths) {
  const size_t cols = columns_.size();
  if (rows_ == INT_MAX) throw ESqlError("The result has more rows than can be counted");
  if (rows_ % kChunkRows == 0) {
    chunks_[chunkCount_] = new TValueCell[static_cast<size_t>(kChunkRows) * cols];
    ++chunkCount_;
  }
  TValueCell* cells = chunks_[static_cast<size_t>(rows_ / kChunkRows)] + static_cast<size_t>(rows_ % kChunkRows) * cols;
  for (size_t c = 0; c < cols; ++c) {
    if (!values[c]) {
      cells[c] = {"", 0, true};
      continue;
    }
    if (bits_[c]) {
      texts_.push_back(std::make_unique<std::string>(
          NeutralValue(mysql_fetch_field_direct(res_, static_cast<unsigned int>(c))[0], values[c], lengths[c])));
      cells[c] = {texts_.back()->data(), static_cast<uint32_t>(texts_.back()->size()), false};
      continue;
    }
    char* to = values_.Room(lengths[c]);
    if (to) std::memcpy(to, values[c], lengths[c]);
    cells[c] = {to ? to : "", static_cast<uint32_t>(lengths[c]), false};
  }
  ++rows_;
  // Rows are handed over a few at a time; a reader that waits is woken.
  if (rows_ % 16 == 0) {
    arrived_.store(rows_);
    if (waiting_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      more_.notify_all();
    }
  }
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
  if (row < 0 || row >= arrived_.load(std::memory_order_acquire) || col < 0 ||
      col >= static_cast<int>(columns_.size()))
    RaiseOutsideResult(row, col, arrived_.load(), static_cast<int>(columns_.size()));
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
  HasRow(row);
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

}  // namespace qnmariadb
