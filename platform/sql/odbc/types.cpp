/*
 * Translates between ODBC's numeric SQL types and the program's field types, in both directions.
 * For results, one table gives the field type of a column, and that field type then decides how
 * the driver's text is rewritten into a neutral form. For parameters, a separate switch picks the
 * SQL type from the field type and the length of the value. Nothing here keeps state, so the
 * functions can be called in any order.
 */
#include <sql.h>
#include <sqlext.h>

#include <iterator>

#include "platform/sql/odbc/Odbc.h"

namespace {

// Types of MS SQL Server drivers that ODBC itself does not define.
constexpr int SQL_SS_VARIANT = -150;
constexpr int SQL_SS_XML = -152;
constexpr int SQL_SS_TIME2 = -154;
constexpr int SQL_SS_TIMESTAMPOFFSET = -155;

struct TTypeRow {
  int SqlType;
  TFieldType FieldType;
};

// The one table from the server's column types to the field types; the
// layer above derives schema letters and the columns zeroed on insert
// from it.
constexpr TTypeRow kColumnTypes[] = {
    {SQL_INTEGER, ftInteger},
    {SQL_SMALLINT, ftSmallint},
    {SQL_TINYINT, ftSmallint},
    {SQL_BIGINT, ftLargeint},
    {SQL_DECIMAL, ftFMTBcd},
    {SQL_NUMERIC, ftFMTBcd},
    {SQL_REAL, ftFloat},
    {SQL_FLOAT, ftFloat},
    {SQL_DOUBLE, ftFloat},
    {SQL_CHAR, ftFixedChar},
    {SQL_WCHAR, ftFixedChar},
    {SQL_VARCHAR, ftString},
    {SQL_WVARCHAR, ftString},
    {SQL_SS_VARIANT, ftString},
    {SQL_LONGVARCHAR, ftMemo},
    {SQL_WLONGVARCHAR, ftMemo},
    {SQL_SS_XML, ftMemo},
    {SQL_BINARY, ftBlob},
    {SQL_VARBINARY, ftBlob},
    {SQL_LONGVARBINARY, ftBlob},
    {SQL_TYPE_DATE, ftDate},
    {SQL_DATE, ftDate},  // ODBC 2 drivers
    {SQL_TYPE_TIME, ftTime},
    {SQL_TIME, ftTime},
    {SQL_SS_TIME2, ftTime},
    {SQL_TYPE_TIMESTAMP, ftDateTime},
    {SQL_TIMESTAMP, ftDateTime},
    {SQL_SS_TIMESTAMPOFFSET, ftDateTime},
    {SQL_BIT, ftBoolean},
    {SQL_GUID, ftGuid},
};

bool AllZeros(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] != '0') return false;
  return true;
}

// "12:30:00.000" -> "12:30:00"; other fractions stay as the driver gives them.
std::string DropZeroFraction(std::string text) {
  // The dot is looked for only after the last colon, so dots in a date part are never taken for a
  // fraction. A text without a colon comes back unchanged.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return text;
  const auto dot = text.find('.', colon);
  // A fraction goes only when it is zero throughout: "12:30:00.000" loses four characters,
  // "12:30:00.500" keeps them all. A bare trailing dot counts as zero too, since AllZeros is true
  // for an empty rest.
  if (dot != std::string::npos && AllZeros(text, dot + 1)) text.erase(dot);
  return text;
}

}  // namespace

TFieldType OdbcFieldType(int sqlType) {
  for (const auto& row : kColumnTypes)
    if (row.SqlType == sqlType) return row.FieldType;
  // A type missing from the table is no error: OdbcIsBinaryType then answers false and
  // OdbcNeutralText leaves the text alone.
  return ftUnknown;
}

bool OdbcIsBinaryType(int sqlType) { return OdbcFieldType(sqlType) == ftBlob; }

std::string OdbcNeutralText(int sqlType, std::string text) {
  switch (OdbcFieldType(sqlType)) {
    case ftBoolean:
      if (text == "1") return "t";
      if (text == "0") return "f";
      return text;
    case ftFMTBcd:
    case ftFloat:
      // Some drivers write fractions below one without the leading zero.
      if (!text.empty() && text[0] == '.') return "0" + text;
      // "-.5" becomes "-0.5": substr(1) drops the sign but keeps the dot.
      if (text.size() > 1 && text[0] == '-' && text[1] == '.') return "-0" + text.substr(1);
      return text;
    // "2024-05-06 00:00:00.000" is cut to its first 10 characters; any other time part leaves the
    // text whole.
    case ftDate:
      // A date column of a driver that writes a midnight time part too.
      if (text.size() >= 19 && text.compare(10, 9, " 00:00:00") == 0 &&
          (text.size() == 19 || (text[19] == '.' && AllZeros(text, 20))))
        text.resize(10);
      return text;
    case ftTime:
    case ftDateTime:
      // The offset is part of this value, so the text is passed on whole, zero fraction included.
      if (sqlType == SQL_SS_TIMESTAMPOFFSET) return text;
      return DropZeroFraction(std::move(text));
    default:
      return text;
  }
}

int OdbcParamSqlType(const TSqlParam& param) {
  constexpr size_t kLongFrom = 8000;  // beyond this, drivers want the long types
  // Exactly 8000 still counts as short; 8001 is the first long size.
  const bool longValue = param.Value.Text.size() > kLongFrom;
  // Must come before the switch, whose default would send untyped binary data as character data.
  if (param.Value.Binary && param.DataType == ftUnknown) return SQL_LONGVARBINARY;
  switch (param.DataType) {
    case ftSmallint: case ftShortint: case ftByte:
      return SQL_SMALLINT;
    case ftInteger: case ftWord: case ftAutoInc:
      return SQL_INTEGER;
    case ftLargeint: case ftLongWord:
      return SQL_BIGINT;
    case ftFloat: case ftSingle: case ftExtended: case ftCurrency:
      return SQL_DOUBLE;
    case ftBCD: case ftFMTBcd:
      return SQL_DECIMAL;
    case ftDate:
      return SQL_TYPE_DATE;
    case ftTime:
      return SQL_TYPE_TIME;
    case ftDateTime: case ftTimeStamp:
      return SQL_TYPE_TIMESTAMP;
    case ftBoolean:
      return SQL_BIT;
    case ftGuid:
      return SQL_GUID;
    case ftFixedChar: case ftFixedWideChar:
      return longValue ? SQL_LONGVARCHAR : SQL_CHAR;
    case ftMemo: case ftWideMemo: case ftFmtMemo: case ftOraClob:
      return SQL_LONGVARCHAR;
    case ftBytes: case ftVarBytes:
      return longValue ? SQL_LONGVARBINARY : SQL_VARBINARY;
    case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
      return SQL_LONGVARBINARY;
    default:
      return longValue ? SQL_LONGVARCHAR : SQL_VARCHAR;
  }
}
