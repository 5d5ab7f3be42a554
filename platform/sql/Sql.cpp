/*
 * Holds the parts of the driver layer that do not depend on a backend: column lookup, the
 * in-memory result, checks on bound texts and splitting of a host text. TMemResult reads its cells
 * through CellAt, which checks the bounds and raises through RaiseOutsideResult. The string views
 * it returns point into its own Rows, so they last only as long as the cell they came from is
 * neither changed nor freed.
 */
#include "platform/sql/Sql.h"

#include <charconv>


namespace {

// Only A-Z is folded, whatever the locale. Bytes of accented UTF-8 letters must match exactly.
char FoldAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

bool SameColumnName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && FoldAZ(a[i]) != FoldAZ(b[i])) return false;
  return true;
}

int TSqlResult::FindColumn(std::string_view name) const {
  // Called for every field of every row read: no allocation here.
  const int n = ColumnCount();
  // With duplicate names the leftmost column wins.
  for (int i = 0; i < n; ++i)
    if (SameColumnName(Column(i).Name, name)) return i;
  return -1;
}

std::unique_ptr<TMemResult> TMemResult::CopyOf(const TSqlResult& other) {
  auto r = std::make_unique<TMemResult>();
  const int cols = other.ColumnCount();
  r->Columns.reserve(cols);
  for (int c = 0; c < cols; ++c) r->Columns.push_back(other.Column(c));
  const int rows = other.RowCount();
  // Rows gets its full size before any reference into it is taken, so cells stays valid while it
  // is filled.
  r->Rows.resize(rows);
  for (int row = 0; row < rows; ++row) {
    auto& cells = r->Rows[row];
    cells.reserve(cols);
    for (int c = 0; c < cols; ++c) {
      // Null becomes an empty optional and "" a string of no length, so the copy keeps them apart.
      // Each text is copied out of the view, which lets the copy outlive its source.
      if (other.IsNull(row, c))
        cells.emplace_back(std::nullopt);
      else
        cells.emplace_back(std::string(other.Value(row, c)));
    }
  }
  return r;
}

void TSqlConnection::StartTransactionWith(const std::string& beginSql) {
  throw ESqlError("The " + Backend() + " connection cannot begin a transaction with \"" + beginSql + "\"",
                  TSqlErrorKind::Other);
}

void RequireWholeTexts(const std::vector<TSqlParam>& params, const char* which,
                       bool sendsOutputs) {
  for (size_t i = 0; i < params.size(); ++i) {
    const TSqlValue& v = params[i].Value;
    // A skipped parameter still counts: if the first is an Output and the second holds the NUL,
    // the message says parameter 2.
    if (!sendsOutputs && params[i].Direction == TParamDirection::Output) continue;
    if (!v.IsNull && !v.Binary && v.Text.find('\0') != std::string::npos)
      throw ESqlError("The text of parameter " + std::to_string(i + 1) +
                          " holds a NUL character, which " + which,
                      TSqlErrorKind::Other, "22021");
  }
}

void RaiseOutsideResult(int row, int col, int rows, int cols) {
  // The column is tested first, so when both are outside the message names the column.
  if (col < 0 || col >= cols)
    throw ESqlError("Column " + std::to_string(col) + " is outside the result, which has " +
                    std::to_string(cols) + " columns");
  throw ESqlError("Row " + std::to_string(row) + " is outside the result, which has " +
                  std::to_string(rows) + " rows");
}

const TSqlColumn& TMemResult::Column(int col) const {
  if (col < 0 || col >= ColumnCount()) RaiseOutsideResult(0, col, RowCount(), ColumnCount());
  return Columns[col];
}

const TMemResult::Cell& TMemResult::CellAt(int row, int col) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= static_cast<int>(Rows[row].size()))
    RaiseOutsideResult(row, col, RowCount(), ColumnCount());
  return Rows[row][col];
}

std::string_view TSqlResult::CellValue(int row, int col, bool& isNull) const {
  // Value is not asked for a null cell. This default takes two virtual calls, which an override
  // can save.
  isNull = IsNull(row, col);
  return isNull ? std::string_view() : Value(row, col);
}

std::string_view TMemResult::CellValue(int row, int col, bool& isNull) const {
  // One lookup, and so one bounds check, answers both questions.
  const Cell& cell = CellAt(row, col);
  isNull = !cell.has_value();
  return cell ? std::string_view(*cell) : std::string_view();
}

std::string_view TMemResult::Value(int row, int col) const {
  const Cell& cell = CellAt(row, col);
  // Null and empty text look the same here; IsNull or CellValue tells them apart.
  return cell ? std::string_view(*cell) : std::string_view();
}

void SplitHostPort(const std::string& hostPort, std::string& host, int& port) {
  // Set first, so that each early return leaves the whole text as the host and port 0.
  host = hostPort;
  port = 0;
  const auto colon = hostPort.rfind(':');
  // An IPv6 address without brackets has several colons: no port there.
  if (colon == std::string::npos || hostPort.find(':') != colon) return;
  int value = 0;
  const char* first = hostPort.data() + colon + 1;
  const char* last = hostPort.data() + hostPort.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  // "db1:5432" passes and gives "db1" and 5432. "db1:", "db1:80x", "db1:0" and "db1:70000" all
  // stop here, and the host keeps its colon and what follows.
  if (ec != std::errc() || ptr != last || first == last || value <= 0 || value > 65535) return;
  host = hostPort.substr(0, colon);
  port = value;
}
