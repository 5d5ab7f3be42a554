/*
 * Runs SQL statements and stored procedures, with one ODBC statement handle per call. Execute
 * prepares the text, binds the parameters, runs it and copies the first result that has columns
 * into memory, so the result outlives the handle. CallProcedure takes the same path with a call
 * text, but skips past all results and then reads the output parameters from the bound buffers.
 * The order matters: the driver uses the buffer addresses given in Bind until the run and its
 * results are finished, and the column types from Describe steer ReadCell. Driver errors go
 * through the connection's Fail, which updates its state and throws.
 */
#include <algorithm>
#include <climits>

#include "platform/sql/odbc/Odbc.h"
#include "platform/sql/odbc/OdbcConnection.h"

namespace {

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Output and input-output parameters of a stored procedure receive at most
// this many bytes.
constexpr size_t kOutputBytes = 8000;
constexpr size_t kChunkBytes = 32768;

// A bound parameter's value; it must stay where it is until the statement
// has run, and output values arrive in it.
struct TParamBuffer {
  std::string Data;
  // Byte length of the value or SQL_NULL_DATA on the way in; the driver overwrites it for outputs.
  SQLLEN Indicator = 0;
  // Full size of Data as bound, including the terminator's byte when a text output is expected.
  SQLLEN Capacity = 0;
  bool Binary = false;
};

int FractionDigits(const std::string& text) {
  const auto dot = text.rfind('.');
  if (dot == std::string::npos) return 0;
  int digits = 0;
  // Stops at the first character that is not a digit, so "10:20:30.125" gives 3.
  for (size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  return digits;
}

// SQL_C_CHAR into a bit parameter wants "1" or "0"; the system's Boolean
// texts are "t"/"f" and "true"/"false".
std::string BitText(const std::string& text) {
  std::string lower;
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  if (lower == "t" || lower == "true") return "1";
  if (lower == "f" || lower == "false") return "0";
  return text;
}

SQLULEN ColumnSize(int sqlType, const std::string& text, bool output, SQLSMALLINT& decimals) {
  decimals = 0;
  const SQLULEN length = std::max<SQLULEN>(text.size(), 1);
  switch (sqlType) {
    case SQL_DECIMAL:
      // A value such as "12.50" declares scale 2. An output without an input value has no digits
      // to count and gets scale 10.
      decimals = static_cast<SQLSMALLINT>(output && text.empty() ? 10 : std::min(FractionDigits(text), 38));
      return 38;
    case SQL_TYPE_TIMESTAMP:
      decimals = static_cast<SQLSMALLINT>(std::min(FractionDigits(text), 9));
      // 19 characters run up to the seconds; the point and the fraction follow, so three digits
      // give 23.
      return decimals ? 20 + decimals : 19;
    case SQL_TYPE_TIME:
      decimals = static_cast<SQLSMALLINT>(std::min(FractionDigits(text), 9));
      return decimals ? 9 + decimals : 8;
    case SQL_TYPE_DATE:
      return 10;
    case SQL_GUID:
      return 36;
    case SQL_CHAR: case SQL_VARCHAR: case SQL_BINARY: case SQL_VARBINARY:
      // An output declares room for what may come back, not just for what goes in.
      return output ? std::max<SQLULEN>(length, kOutputBytes) : length;
    case SQL_LONGVARCHAR: case SQL_LONGVARBINARY:
      return length;
    default:
      return 0;
  }
}

SQLSMALLINT IoType(TParamDirection direction) {
  switch (direction) {
    case TParamDirection::Output: return SQL_PARAM_OUTPUT;
    case TParamDirection::InputOutput: return SQL_PARAM_INPUT_OUTPUT;
    default: return SQL_PARAM_INPUT;
  }
}

// The name goes into the call text unquoted, so a blank, parenthesis, brace or quote is refused:
// "dbo.p_1" passes, "p(1)" does not. Bytes from 0x80 up, as in UTF-8 letters, are let through;
// reading them as unsigned char makes that comparison work.
bool ValidProcedureName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '$' || c == '#' || c == '@' || c == '[' ||
                    c == ']' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string OdbcCallText(const std::string& name, size_t paramCount) {
  if (!ValidProcedureName(name))
    throw ESqlError("Invalid stored procedure name: " + name, TSqlErrorKind::InvalidStatement);
  std::string text = "{call " + name;
  if (paramCount > 0) {
    text += '(';
    for (size_t i = 0; i < paramCount; ++i) text += i ? ",?" : "?";
    text += ')';
  }
  return text + "}";
}

// One statement handle of a connection, freed when the statement is done.
class TOdbcStatement {
 public:
  explicit TOdbcStatement(TOdbcConnection& connection) : conn_(connection) {
    conn_.CheckOpen();
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, conn_.dbc_, &h_))) {
      h_ = SQL_NULL_HSTMT;
      // No statement handle exists yet, so the diagnostics are read from the connection.
      conn_.Fail(SQL_HANDLE_DBC, conn_.dbc_, "ODBC: cannot allocate a statement handle");
    }
  }
  ~TOdbcStatement() { SQLFreeHandle(SQL_HANDLE_STMT, h_); }
  TOdbcStatement(const TOdbcStatement&) = delete;
  TOdbcStatement& operator=(const TOdbcStatement&) = delete;

  void Prepare(const std::string& sql, int timeoutSec) {
    // Zero or less leaves the driver's own time-out in force.
    if (timeoutSec > 0 &&
        !Ok(SQLSetStmtAttr(h_, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSec)), SQL_IS_UINTEGER)))
      Fail("ODBC: cannot set the query time-out");
    if (!Ok(SQLPrepare(h_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)))
      Fail("ODBC: cannot prepare the statement");
  }

  void Bind(const std::vector<TSqlParam>& params) {
    // The length goes with every value, yet drivers may still end a text at
    // its first NUL (the SQLite driver does).
    RequireWholeTexts(params, "an ODBC driver may not store whole", false);
    // Sized once before binding: growing the vector later could move the buffers whose addresses
    // the driver holds.
    buffers_.assign(params.size(), {});
    for (size_t i = 0; i < params.size(); ++i) BindOne(static_cast<SQLUSMALLINT>(i + 1), params[i], buffers_[i]);
  }

  void Run() {
    const SQLRETURN rc = SQLExecute(h_);
    // SQL_NO_DATA: an update or delete that matched no row.
    if (!Ok(rc) && rc != SQL_NO_DATA) Fail("ODBC: the statement failed");
  }

  std::unique_ptr<TSqlResult> TakeResult(int64_t& affected) {
    SQLSMALLINT cols = 0;
    // -1 means that no count has been seen yet, as 0 is a real count.
    int64_t count = -1;
    // A batch may report row counts before the result that has columns.
    for (;;) {
      if (!Ok(SQLNumResultCols(h_, &cols))) Fail("ODBC: cannot read the result");
      if (cols > 0) break;
      SQLLEN n = -1;
      // The first usable count is kept, so a batch reporting 3 and then 5 rows yields 3.
      if (count < 0 && Ok(SQLRowCount(h_, &n)) && n >= 0) count = n;
      const SQLRETURN rc = SQLMoreResults(h_);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) Fail("ODBC: the statement failed");
    }
    if (cols <= 0) {
      affected = std::max<int64_t>(count, 0);
      return nullptr;
    }
    auto result = std::make_unique<TMemResult>(Describe(cols));
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
      const SQLRETURN rc = SQLFetch(h_);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) Fail("ODBC: cannot fetch a row");
      auto& row = result->Rows.emplace_back();
      row.reserve(cols);
      // Cells are read from left to right, as many drivers allow SQLGetData just in ascending
      // column order.
      for (SQLSMALLINT c = 0; c < cols; ++c) row.push_back(ReadCell(c, sqlTypes_[c], chunk));
    }
    // For a query, the number of fetched rows serves as the count.
    affected = result->RowCount();
    return result;
  }

  // Output values of a procedure are sent after all of its results.
  void DrainResults() {
    for (;;) {
      const SQLRETURN rc = SQLMoreResults(h_);
      if (rc == SQL_NO_DATA) return;
      if (!Ok(rc)) Fail("ODBC: the procedure failed");
    }
  }

  void ReadOutputs(std::vector<TSqlParam>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].Direction == TParamDirection::Input) continue;
      const TParamBuffer& b = buffers_[i];
      if (b.Indicator == SQL_NULL_DATA) {
        params[i].Value = TSqlValue::Null();
        continue;
      }
      // The last byte of a text buffer belongs to the terminator.
      const SQLLEN room = b.Binary ? b.Capacity : b.Capacity - 1;
      // Indicator holds the full length, which can exceed the buffer: with 8000 bytes of room, a
      // reported 9000 is read as 8000.
      const SQLLEN got = (b.Indicator == SQL_NO_TOTAL || b.Indicator > room) ? room : b.Indicator;
      std::string value = b.Data.substr(0, static_cast<size_t>(std::max<SQLLEN>(got, 0)));
      params[i].Value = b.Binary ? TSqlValue::Bytes(std::move(value))
                                 : TSqlValue::Of(OdbcNeutralText(OdbcParamSqlType(params[i]), std::move(value)));
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& fallback) { conn_.Fail(SQL_HANDLE_STMT, h_, fallback); }

  void BindOne(SQLUSMALLINT number, const TSqlParam& p, TParamBuffer& b) {
    const int sqlType = OdbcParamSqlType(p);
    const bool output = p.Direction != TParamDirection::Input;
    const bool input = p.Direction != TParamDirection::Output;
    b.Binary = p.Value.Binary || OdbcIsBinaryType(sqlType);
    // A null or output-only parameter leaves Data empty.
    if (input && !p.Value.IsNull) b.Data = sqlType == SQL_BIT ? BitText(p.Value.Text) : p.Value.Text;
    SQLSMALLINT decimals = 0;
    // Size and length are taken before the buffer is padded below; afterwards Data.size() would be
    // the room, not the value's length.
    const SQLULEN size = ColumnSize(sqlType, b.Data, output, decimals);
    b.Indicator = (input && p.Value.IsNull) ? SQL_NULL_DATA : static_cast<SQLLEN>(b.Data.size());
    if (output) {
      // An input-output value longer than kOutputBytes enlarges the buffer: 10000 bytes of text
      // get 10001.
      const size_t room = std::max(kOutputBytes, b.Data.size()) + (b.Binary ? 0 : 1);
      b.Data.resize(room, '\0');
    }
    b.Capacity = static_cast<SQLLEN>(b.Data.size());
    // std::string always has a buffer, so an empty or null value still
    // binds a valid address.
    if (!Ok(SQLBindParameter(h_, number, IoType(p.Direction), b.Binary ? SQL_C_BINARY : SQL_C_CHAR,
                             static_cast<SQLSMALLINT>(sqlType), size, decimals, b.Data.data(), b.Capacity,
                             &b.Indicator)))
      Fail("ODBC: cannot bind parameter " + std::to_string(number));
  }

  std::vector<TSqlColumn> Describe(SQLSMALLINT cols) {
    std::vector<TSqlColumn> columns(cols);
    // The raw ODBC types are kept beside the columns, since ReadCell needs them to choose between
    // bytes and text.
    sqlTypes_.assign(cols, 0);
    for (SQLSMALLINT c = 0; c < cols; ++c) {
      const auto number = static_cast<SQLUSMALLINT>(c + 1);
      std::vector<SQLCHAR> name(256);
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      for (;;) {
        if (!Ok(SQLDescribeCol(h_, number, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                               &type, &size, &digits, &nullable)))
          Fail("ODBC: cannot describe the result");
        // nameLength excludes the terminator. A name of 300 characters does not fit 256, so the
        // buffer grows to 301 and the call is repeated.
        if (static_cast<size_t>(nameLength) < name.size()) break;
        name.resize(static_cast<size_t>(nameLength) + 1);
      }
      TSqlColumn& col = columns[c];
      col.Name.assign(reinterpret_cast<const char*>(name.data()), static_cast<size_t>(nameLength));
      col.DataType = OdbcFieldType(type);
      sqlTypes_[c] = type;
      if (col.DataType == ftFMTBcd) {
        col.Precision = static_cast<int>(std::min<SQLULEN>(size, INT_MAX));
        col.Scale = digits;
      } else if (col.DataType == ftString || col.DataType == ftFixedChar ||
                 (col.DataType == ftBlob && type != SQL_LONGVARBINARY)) {
        // size is wider than int, so a huge length is capped at INT_MAX.
        col.Size = static_cast<int>(std::min<SQLULEN>(size, INT_MAX));
      }
      char typeName[128] = {};
      SQLSMALLINT typeNameLength = 0;
      // The type name is extra information, so a driver that cannot give it causes no error.
      if (Ok(SQLColAttribute(h_, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameLength, nullptr)))
        col.NativeType = typeName;
    }
    return columns;
  }

  // Long values arrive in pieces: SQLGetData is called again until the
  // driver says the value is complete.
  TMemResult::Cell ReadCell(SQLSMALLINT col, int sqlType, std::vector<char>& chunk) {
    const bool binary = OdbcIsBinaryType(sqlType);
    // A text piece spends its last byte on the terminator, so a chunk of 32768 carries 32767 bytes
    // of text.
    const SQLLEN room = static_cast<SQLLEN>(chunk.size()) - (binary ? 0 : 1);
    std::string value;
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc = SQLGetData(h_, static_cast<SQLUSMALLINT>(col + 1), binary ? SQL_C_BINARY : SQL_C_CHAR,
                                      chunk.data(), static_cast<SQLLEN>(chunk.size()), &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc)) Fail("ODBC: cannot read a value");
      // SQL NULL stays distinct from an empty value, which gives an empty string.
      if (indicator == SQL_NULL_DATA) return std::nullopt;
      // indicator is the length that was left before this call. A text of 40000 bytes reports
      // 40000, so 32767 are taken; the next call reports 7233, which completes it.
      const bool more = indicator == SQL_NO_TOTAL || indicator > room;
      value.append(chunk.data(), static_cast<size_t>(more ? room : indicator));
      if (!more) break;
    }
    if (binary) return value;
    return OdbcNeutralText(sqlType, std::move(value));
  }

  TOdbcConnection& conn_;
  SQLHSTMT h_ = SQL_NULL_HSTMT;
  std::vector<TParamBuffer> buffers_;
  std::vector<int> sqlTypes_;
};

std::unique_ptr<TSqlResult> TOdbcConnection::Execute(const std::string& sql, const std::vector<TSqlParam>& params,
                                                     int timeoutSec, int64_t* rowsAffected) {
  tx_.RequireUsable();
  TOdbcStatement stmt(*this);
  stmt.Prepare(sql, timeoutSec);
  stmt.Bind(params);
  stmt.Run();
  int64_t affected = 0;
  auto result = stmt.TakeResult(affected);
  // Written just on success: when a step above throws, the caller's variable keeps its old value.
  if (rowsAffected) *rowsAffected = affected;
  return result;
}

void TOdbcConnection::CallProcedure(const std::string& name, std::vector<TSqlParam>& params) {
  // The name is checked here, before a handle is allocated or the driver is called.
  const std::string text = OdbcCallText(name, params.size());
  tx_.RequireUsable();
  TOdbcStatement stmt(*this);
  stmt.Prepare(text, 0);
  stmt.Bind(params);
  stmt.Run();
  stmt.DrainResults();
  stmt.ReadOutputs(params);
}
