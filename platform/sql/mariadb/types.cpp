/*
 * Turns the metadata of a MariaDB result column into the program's column description, and raw
 * value bytes into neutral text. ColumnOf finds the server type's row in a fixed table, settles
 * the binary, ENUM/SET, unsigned and Boolean variants from the field's character set, flags and
 * length, and then derives size or precision from the field type it chose. NeutralValue rewrites
 * BIT values and copies other bytes unchanged. Both ask IsBoolean, so a column described as
 * Boolean also delivers Boolean text. Nothing here keeps state between calls.
 */
#include "platform/sql/mariadb/types.h"

#include <climits>
#include <cstdint>

namespace qnmariadb {

namespace {

constexpr unsigned int kBinaryCharset = 63;

// The one table from the server's column types to field types. A text type
// whose character set is "binary" holds bytes and takes the Binary columns;
// an integer type declared UNSIGNED takes the Unsigned column, since its
// values outgrow the signed field of the same width.
struct TTypeRow {
  enum_field_types Type;
  const char* Name;
  TFieldType Field;
  // Null marks a type that has no binary variant; ColumnOf then ignores the character set and does
  // not read BinaryField.
  const char* BinaryName;
  TFieldType BinaryField;
  // TINYINT UNSIGNED ends at 255 and still fits ftSmallint, while SMALLINT UNSIGNED reaches 65535
  // and needs ftInteger.
  TFieldType UnsignedField;
};

constexpr TTypeRow kTypes[] = {
    {MYSQL_TYPE_TINY, "TINYINT", ftSmallint, nullptr, ftUnknown, ftSmallint},
    {MYSQL_TYPE_SHORT, "SMALLINT", ftSmallint, nullptr, ftUnknown, ftInteger},
    {MYSQL_TYPE_INT24, "MEDIUMINT", ftInteger, nullptr, ftUnknown, ftInteger},
    {MYSQL_TYPE_LONG, "INT", ftInteger, nullptr, ftUnknown, ftLargeint},
    {MYSQL_TYPE_LONGLONG, "BIGINT", ftLargeint, nullptr, ftUnknown, ftLargeint},
    {MYSQL_TYPE_YEAR, "YEAR", ftSmallint, nullptr, ftUnknown, ftSmallint},
    {MYSQL_TYPE_DECIMAL, "DECIMAL", ftFMTBcd, nullptr, ftUnknown, ftFMTBcd},
    {MYSQL_TYPE_NEWDECIMAL, "DECIMAL", ftFMTBcd, nullptr, ftUnknown, ftFMTBcd},
    {MYSQL_TYPE_FLOAT, "FLOAT", ftFloat, nullptr, ftUnknown, ftFloat},
    {MYSQL_TYPE_DOUBLE, "DOUBLE", ftFloat, nullptr, ftUnknown, ftFloat},
    {MYSQL_TYPE_DATE, "DATE", ftDate, nullptr, ftUnknown, ftDate},
    {MYSQL_TYPE_NEWDATE, "DATE", ftDate, nullptr, ftUnknown, ftDate},
    {MYSQL_TYPE_TIME, "TIME", ftTime, nullptr, ftUnknown, ftTime},
    {MYSQL_TYPE_TIME2, "TIME", ftTime, nullptr, ftUnknown, ftTime},
    {MYSQL_TYPE_DATETIME, "DATETIME", ftDateTime, nullptr, ftUnknown, ftDateTime},
    {MYSQL_TYPE_DATETIME2, "DATETIME", ftDateTime, nullptr, ftUnknown, ftDateTime},
    {MYSQL_TYPE_TIMESTAMP, "TIMESTAMP", ftDateTime, nullptr, ftUnknown, ftDateTime},
    {MYSQL_TYPE_TIMESTAMP2, "TIMESTAMP", ftDateTime, nullptr, ftUnknown, ftDateTime},
    {MYSQL_TYPE_STRING, "CHAR", ftFixedChar, "BINARY", ftBytes, ftFixedChar},
    {MYSQL_TYPE_VAR_STRING, "VARCHAR", ftString, "VARBINARY", ftVarBytes, ftString},
    {MYSQL_TYPE_VARCHAR, "VARCHAR", ftString, "VARBINARY", ftVarBytes, ftString},
    {MYSQL_TYPE_ENUM, "ENUM", ftString, nullptr, ftUnknown, ftString},
    {MYSQL_TYPE_SET, "SET", ftString, nullptr, ftUnknown, ftString},
    {MYSQL_TYPE_TINY_BLOB, "TEXT", ftMemo, "BLOB", ftBlob, ftMemo},
    {MYSQL_TYPE_MEDIUM_BLOB, "TEXT", ftMemo, "BLOB", ftBlob, ftMemo},
    {MYSQL_TYPE_LONG_BLOB, "TEXT", ftMemo, "BLOB", ftBlob, ftMemo},
    {MYSQL_TYPE_BLOB, "TEXT", ftMemo, "BLOB", ftBlob, ftMemo},
    {MYSQL_TYPE_JSON, "JSON", ftMemo, nullptr, ftUnknown, ftMemo},
    {MYSQL_TYPE_GEOMETRY, "GEOMETRY", ftBlob, nullptr, ftUnknown, ftBlob},
    // BIT(1) is the server's Boolean; wider BIT columns are bit masks.
    {MYSQL_TYPE_BIT, "BIT", ftLargeint, nullptr, ftUnknown, ftLargeint},
    {MYSQL_TYPE_NULL, "NULL", ftString, nullptr, ftUnknown, ftString},
};

// Returns a pointer into the static table, or null for a type without a row, which the caller must
// test.
const TTypeRow* RowOf(enum_field_types type) {
  for (const auto& row : kTypes)
    if (row.Type == type) return &row;
  return nullptr;
}

bool IsBoolean(const MYSQL_FIELD& field) {
  return field.type == MYSQL_TYPE_BIT && field.length == 1;
}

// A LONGBLOB may report 4294967295 bytes, which becomes INT_MAX here instead of a negative size.
int ClampToInt(unsigned long value) {
  return value > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// Texts report their length in bytes of the connection's character set.
int CharactersOf(const MYSQL_FIELD& field) {
  // One byte per character is the fallback when the character set is not found, and it keeps the
  // division below from meeting a zero.
  unsigned int perChar = 1;
  if (field.charsetnr != kBinaryCharset)
    if (const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(field.charsetnr))
      if (cs->char_maxlen > 0) perChar = cs->char_maxlen;
  // A VARCHAR(50) in a four-byte character set reports 200 bytes, and 200 / 4 gives back 50.
  return ClampToInt(field.length / perChar);
}

}  // namespace

TSqlColumn ColumnOf(const MYSQL_FIELD& field) {
  TSqlColumn col;
  col.Name.assign(field.name, field.name_length);
  const TTypeRow* row = RowOf(field.type);
  if (!row) {
    col.DataType = ftUnknown;
    col.NativeType = "TYPE " + std::to_string(static_cast<int>(field.type));
    return col;
  }
  // Numeric and date columns also report the binary character set, so it counts just where the row
  // names a binary variant.
  const bool binary = row->BinaryName && field.charsetnr == kBinaryCharset;
  // ENUM and SET columns arrive as CHAR with a flag.
  if (field.type == MYSQL_TYPE_STRING && (field.flags & (ENUM_FLAG | SET_FLAG))) {
    // This case is tested before the binary one, so an ENUM with a binary character set is not
    // taken for BINARY bytes.
    col.DataType = ftString;
    col.NativeType = (field.flags & ENUM_FLAG) ? "ENUM" : "SET";
  } else if (binary) {
    col.DataType = row->BinaryField;
    col.NativeType = row->BinaryName;
  } else {
    col.DataType = (field.flags & UNSIGNED_FLAG) ? row->UnsignedField : row->Field;
    col.NativeType = row->Name;
    if ((field.flags & UNSIGNED_FLAG) && row->UnsignedField != ftUnknown &&
        (row->Field == ftSmallint || row->Field == ftInteger || row->Field == ftLargeint))
      col.NativeType += " UNSIGNED";
  }
  // Overrides the ftLargeint of the BIT row but leaves the native type as "BIT".
  if (IsBoolean(field)) col.DataType = ftBoolean;

  switch (col.DataType) {
    case ftFixedChar:
    case ftString:
    case ftMemo:
      col.Size = CharactersOf(field);
      break;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
      col.Size = ClampToInt(field.length);
      break;
    case ftFMTBcd: {
      // The display length counts the sign and the decimal point.
      int precision = ClampToInt(field.length);
      // A signed DECIMAL(10,2) reports 12: one off for the point and one for the sign leaves 10.
      // An unsigned one reports 11 and loses just the point.
      if (field.decimals > 0) --precision;
      if (!(field.flags & UNSIGNED_FLAG)) --precision;
      col.Precision = precision > 0 ? precision : 0;
      col.Scale = static_cast<int>(field.decimals);
      break;
    }
    default:
      break;
  }
  return col;
}

std::string NeutralValue(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  if (field.type != MYSQL_TYPE_BIT) return std::string(data, length);
  // BIT values come as their bytes, most significant first, in both protocols.
  uint64_t value = 0;
  // The bytes 0x01 0x02 give (1 << 8) | 2 = 258. The cast keeps a byte from 0x80 up from being
  // sign-extended over the higher bits.
  for (unsigned long i = 0; i < length; ++i)
    value = (value << 8) | static_cast<unsigned char>(data[i]);
  if (IsBoolean(field)) return value ? "t" : "f";
  return std::to_string(value);
}

}  // namespace qnmariadb
