#include "platform/sql/postgres/backend.h"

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

// The value of each byte as a hex digit, -1 for a byte that is none: a
// stored file arrives as two digits a byte, and a test per digit costs more
// than the rest of its reading.
struct THexDigits {
  signed char Of[256];
  constexpr THexDigits() : Of() {
    for (int c = 0; c < 256; ++c)
      Of[c] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  }
};
constexpr THexDigits kHexDigits;

int HexDigit(char c) { return kHexDigits.Of[static_cast<unsigned char>(c)]; }

// The hex form ("\x" and two digits a byte), the server's default, decoded
// straight into out; false for any other text, which libpq decodes.
bool DecodeHex(std::string_view text, std::string& out) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0) return false;
  out.resize((text.size() - 2) / 2);
  char* o = out.data();
  const char* k = text.data() + 2;
  int bad = 0;
  for (size_t i = 0, n = out.size(); i < n; ++i, k += 2) {
    const int hi = HexDigit(k[0]), lo = HexDigit(k[1]);
    bad |= hi | lo;
    o[i] = static_cast<char>((hi & 15) << 4 | (lo & 15));
  }
  // A digit that is none is negative: its sign bit is kept in bad.
  return bad >= 0;
}

std::string DecodeBytea(const char* text);

void DecodeBytea(const char* text, int length, std::string& out) {
  if (DecodeHex(std::string_view(text, static_cast<size_t>(length)), out)) return;
  out = DecodeBytea(text);
}

std::string DecodeBytea(const char* text) {
  size_t length = 0;
  unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
  if (!bytes) throw ESqlError("out of memory decoding a bytea value");
  std::string out(reinterpret_cast<const char*>(bytes), length);
  PQfreemem(bytes);
  return out;
}

// query_canceled: the server ended the statement on a cancel request.
bool CancelledHere(const PGresult* res) {
  const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
  return state && std::string_view(state) == "57014";
}

}  // namespace

std::shared_ptr<TRowStream> StreamRows(PGconn* conn, TResultPtr first) {
  std::vector<TPgColumn> described;
  std::vector<TSqlColumn> columns;
  const int cols = PQnfields(first.get());
  for (int c = 0; c < cols; ++c) {
    described.push_back(DescribeColumn(PQftype(first.get(), c), PQfmod(first.get(), c), PQfname(first.get(), c)));
    columns.push_back(described.back().Column);
  }
  auto stream = std::make_shared<TRowStream>(std::move(columns));
  std::vector<TValueForm> forms;
  for (const auto& d : described) forms.push_back(d.Form);
  // Shared, so that the first row is freed whatever becomes of the reader.
  std::shared_ptr<PGresult> firstRow(first.release(), PQclear);
  // Taken here, while this thread alone uses the session. A reader that
  // stops early has the server end the statement rather than wait for a
  // rest of any length to be read and dropped; the cancel request returns
  // once the server has taken it, so it cannot reach a later statement.
  if (PGcancel* cancel = PQgetCancel(conn)) {
    std::shared_ptr<PGcancel> request(cancel, PQfreeCancel);
    stream->OnCancel([request] {
      char why[256];
      PQcancel(request.get(), why, static_cast<int>(sizeof why));
    });
  }
  stream->Start([conn, firstRow, forms = std::move(forms)](TRowStream& s) {
    std::string decoded;
    bool keep = true;
    auto take = [&](const PGresult* res) {
      const auto status = PQresultStatus(res);
      if (status != PGRES_SINGLE_TUPLE) {
        // The end the reader asked for is no failure.
        if (status != PGRES_TUPLES_OK && !(s.Cancelled() && CancelledHere(res))) s.Fail(MakeError(conn, res));
        return;
      }
      if (!keep || s.Cancelled()) return;
      try {
        TValueCell* cells = s.NewRow();
        for (size_t c = 0; c < forms.size(); ++c) {
          const int col = static_cast<int>(c);
          if (PQgetisnull(res, 0, col)) {
            cells[c] = {"", 0, true};
            continue;
          }
          const char* text = PQgetvalue(res, 0, col);
          const int length = PQgetlength(res, 0, col);
          switch (forms[c]) {
            case TValueForm::Plain:
              cells[c] = s.Keep(std::string_view(text, static_cast<size_t>(length)));
              break;
            case TValueForm::DropZone:
              cells[c] = s.Keep(WithoutZone(std::string_view(text, static_cast<size_t>(length))));
              break;
            case TValueForm::Bytea:
              DecodeBytea(text, length, decoded);
              cells[c] = s.Keep(decoded);
              break;
          }
        }
        s.RowDone();
      } catch (const std::exception& e) {
        s.KeepFailed(e);
        keep = false;
      }
    };
    // Every result is read, to the end of the statement, whatever happens:
    // the session takes a statement only then.
    take(firstRow.get());
    for (TResultPtr res(PQgetResult(conn)); res; res.reset(PQgetResult(conn))) take(res.get());
  });
  return stream;
}

TPgResult::TPgResult(PGresult* res) : res_(res), rows_(PQntuples(res)) {
  const int cols = PQnfields(res);
  columns_.reserve(cols);
  for (int c = 0; c < cols; ++c) {
    columns_.push_back(DescribeColumn(PQftype(res, c), PQfmod(res, c), PQfname(res, c)));
    // A value in binary form is read as it came.
    if (PQfformat(res, c) == 1) columns_.back().Form = TValueForm::Plain;
  }
  bytes_.resize(cols);
}

TPgResult::~TPgResult() { PQclear(res_); }

void TPgResult::Check(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= static_cast<int>(columns_.size()))
    RaiseOutsideResult(row, col, rows_, static_cast<int>(columns_.size()));
}

const TSqlColumn& TPgResult::Column(int col) const {
  if (col < 0 || col >= static_cast<int>(columns_.size()))
    RaiseOutsideResult(0, col, rows_, static_cast<int>(columns_.size()));
  return columns_[col].Column;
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
      TDecoded& cell = bytes_[col];
      if (cell.Row != row) {
        cell.Row = -1;
        DecodeBytea(text, PQgetlength(res_, row, col), cell.Bytes);
        cell.Row = row;
      }
      return cell.Bytes;
    }
  }
  return {};
}

std::string_view TPgResult::CellValue(int row, int col, bool& isNull) const {
  Check(row, col);
  if (columns_[col].Form == TValueForm::Plain) {
    // Only an empty text can be a null.
    const int length = PQgetlength(res_, row, col);
    isNull = length == 0 && PQgetisnull(res_, row, col) != 0;
    return std::string_view(PQgetvalue(res_, row, col), length);
  }
  isNull = PQgetisnull(res_, row, col) != 0;
  return isNull ? std::string_view() : Value(row, col);
}

}  // namespace qnpg
