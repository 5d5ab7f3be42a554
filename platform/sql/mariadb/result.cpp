#include "platform/sql/mariadb/result.h"

#include <cstring>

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

// ---- TPackedResult --------------------------------------------------------------

TPackedResult::TPackedResult(std::vector<TSqlColumn> columns, size_t expectedRows)
    : columns_(std::move(columns)) {
  cells_.reserve(expectedRows * columns_.size());
}

char* TPackedResult::AddSpace(size_t length) {
  char* to = nullptr;
  if (length > 0) {
    if (length > kBlockBytes / 4 || (length > room_ && length >= kOwnBlockFrom)) {
      // A long value gets its own block, so the open block keeps its room.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(length));
      to = blocks_.back().get();
    } else {
      if (length > room_) {
        // Not cleared: only the bytes written are ever read.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        free_ = blocks_.back().get();
        room_ = kBlockBytes;
      }
      to = free_;
      free_ += length;
      room_ -= length;
    }
  }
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

const TPackedResult::TCell& TPackedResult::At(int row, int col) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
    RaiseOutsideResult(row, col, RowCount(), ColumnCount());
  return cells_[static_cast<size_t>(row) * columns_.size() + col];
}

bool TPackedResult::IsNull(int row, int col) const { return At(row, col).null; }

std::string_view TPackedResult::CellValue(int row, int col, bool& isNull) const {
  const TCell& c = At(row, col);
  isNull = c.null;
  return std::string_view(c.data, c.length);
}

std::string_view TPackedResult::Value(int row, int col) const {
  const TCell& c = At(row, col);
  return std::string_view(c.data, c.length);
}

}  // namespace qnmariadb
