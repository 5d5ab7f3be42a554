#include "platform/sql/postgres/backend.h"

#include <stdexcept>

namespace qnpg {

namespace {

// "2024-05-06 07:08:09.5+02" -> "2024-05-06 07:08:09.5"; "07:08:09-03:30" ->
// "07:08:09". The time stays the session's local time.
std::string_view WithoutZone(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return text;  // "infinity"
  const auto sign = text.find_first_of("+-", colon);
  return sign == std::string_view::npos ? text : text.substr(0, sign);
}

std::string DecodeBytea(const char* text) {
  size_t length = 0;
  unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
  if (!bytes) throw ESqlError("out of memory decoding a bytea value");
  std::string out(reinterpret_cast<const char*>(bytes), length);
  PQfreemem(bytes);
  return out;
}

}  // namespace

TPgResult::TPgResult(PGresult* res) : res_(res), rows_(PQntuples(res)) {
  const int cols = PQnfields(res);
  columns_.reserve(cols);
  for (int c = 0; c < cols; ++c)
    columns_.push_back(DescribeColumn(PQftype(res, c), PQfmod(res, c), PQfname(res, c)));
  bytes_.resize(cols);
}

TPgResult::~TPgResult() { PQclear(res_); }

void TPgResult::Check(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= static_cast<int>(columns_.size()))
    throw std::out_of_range("row " + std::to_string(row) + ", column " + std::to_string(col) +
                            " is outside the result");
}

bool TPgResult::IsNull(int row, int col) const {
  Check(row, col);
  return PQgetisnull(res_, row, col) != 0;
}

std::string_view TPgResult::Value(int row, int col) const {
  Check(row, col);
  const char* text = PQgetvalue(res_, row, col);
  switch (columns_[col].Form) {
    case TValueForm::Plain:
      return std::string_view(text, PQgetlength(res_, row, col));
    case TValueForm::DropZone:
      return WithoutZone(std::string_view(text, PQgetlength(res_, row, col)));
    case TValueForm::Bytea: {
      if (PQgetisnull(res_, row, col)) return {};
      auto& cells = bytes_[col];
      if (cells.empty()) cells.resize(rows_);
      auto& cell = cells[row];
      if (!cell) cell = DecodeBytea(text);
      return *cell;
    }
  }
  return {};
}

}  // namespace qnpg
