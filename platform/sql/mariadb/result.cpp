/*
 * Turns the library's rows into cells that callers read by row and column. A stored result is
 * walked once for its row positions and then read in place through one movable current row, which
 * reads of its cells share. A packed result is filled in order, and a cell's index gives its row
 * and column. A streamed result is filled by a thread that uses the connection until the
 * statement's last result is read, so nothing else may use the connection before that thread ends.
 */
#include "platform/sql/mariadb/result.h"

#include <cstring>

#include "platform/sql/mariadb/error.h"
#include "platform/sql/mariadb/types.h"

namespace qnmariadb {

namespace {

// The one column type whose bytes NeutralValue rewrites.
bool NeedsRewrite(const MYSQL_FIELD& field) { return field.type == MYSQL_TYPE_BIT; }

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
  // The position is taken before each fetch, so it is that of the row the fetch returns. The one
  // taken before the closing null fetch is dropped, which leaves one offset per row for RowCount.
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
  // Reading several cells of one row seeks once. The initial -1 matches no valid row, so the first
  // read always seeks. Moving to another row replaces values_ and lengths_ even though the readers
  // are const, so two threads must not read one result together.
  if (row == current_) return;
  mysql_row_seek(res_, offsets_[row]);
  values_ = mysql_fetch_row(res_);
  lengths_ = mysql_fetch_lengths(res_);
  current_ = row;
}

std::string_view TStoredResult::Rewritten(int row, int col) const {
  auto& cells = rewritten_[col];
  // Seek has run before this and proved that a row exists, so the list is sized only once. The
  // returned view points into a cell that therefore never moves.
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
  char* to = values_.Room(length);
  // A null from Room still gives a readable empty cell, and Add then skips its copy.
  cells_.push_back({to ? to : "", static_cast<uint32_t>(length), false});
  return to;
}

void TPackedResult::Add(std::string_view value) {
  if (char* to = AddSpace(value.size())) std::memcpy(to, value.data(), value.size());
}

void TPackedResult::AddNull() { cells_.push_back({"", 0, true}); }

int TPackedResult::RowCount() const {
  // A row still being filled is not counted: 7 cells in 3 columns make 2 rows. Without columns the
  // division would be by zero.
  return columns_.empty() ? 0 : static_cast<int>(cells_.size() / columns_.size());
}

const TSqlColumn& TPackedResult::Column(int col) const {
  if (col < 0 || col >= ColumnCount()) RaiseOutsideResult(0, col, RowCount(), ColumnCount());
  return columns_[col];
}

const TValueCell& TPackedResult::At(int row, int col) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= ColumnCount())
    RaiseOutsideResult(row, col, RowCount(), ColumnCount());
  // With 3 columns, row 2 and column 1 give cell 7. The cast widens the row before the product is
  // formed.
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

// ---- streamed rows ------------------------------------------------------------------

std::shared_ptr<TRowStream> StreamRows(MYSQL* conn, MYSQL_RES* res) {
  const unsigned int count = mysql_num_fields(res);
  const MYSQL_FIELD* fields = mysql_fetch_fields(res);
  auto stream = std::make_shared<TRowStream>(ColumnsOf(fields, count));
  stream->Start([conn, res, count](TRowStream& s) {
    const MYSQL_FIELD* fields = mysql_fetch_fields(res);
    try {
      while (!s.Cancelled()) {
        MYSQL_ROW values = mysql_fetch_row(res);
        if (!values) {
          // A null row means either the end or a failure, and only the error number tells them
          // apart.
          if (mysql_errno(conn) != 0) s.Fail(MakeError(mysql_errno(conn), mysql_sqlstate(conn), mysql_error(conn)));
          break;
        }
        const unsigned long* lengths = mysql_fetch_lengths(res);
        TValueCell* cells = s.NewRow();
        for (unsigned int c = 0; c < count; ++c) {
          if (!values[c])
            cells[c] = {"", 0, true};
          else if (NeedsRewrite(fields[c]))
            cells[c] = s.Keep(NeutralValue(fields[c], values[c], lengths[c]));
          else
            cells[c] = s.Keep(std::string_view(values[c], lengths[c]));
        }
        s.RowDone();
      }
    } catch (const std::exception& e) {
      // An exception ends the reading but not the thread's work: the cleanup below must still run
      // to free the session.
      s.KeepFailed(e);
    }
    // The rows not taken are read and dropped, and so are any further
    // results of the statement: the session takes a statement only then.
    mysql_free_result(res);
    while (mysql_more_results(conn)) {
      const int next = mysql_next_result(conn);
      // Zero announces another result, a negative value the end and a positive one an error.
      if (next != 0) {
        if (next > 0) s.Fail(MakeError(mysql_errno(conn), mysql_sqlstate(conn), mysql_error(conn)));
        break;
      }
      if (MYSQL_RES* more = mysql_store_result(conn)) mysql_free_result(more);
    }
  });
  return stream;
}

}  // namespace qnmariadb
