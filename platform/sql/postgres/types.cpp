#include "platform/sql/postgres/backend.h"

#include <array>

namespace qnpg {

namespace {

// Type modifiers carry a 4-byte header length on top of the declared figure.
constexpr int kVarHdrSz = 4;

enum class TModifier { None, Length, Numeric };

struct TPgType {
  Oid Type;
  const char* Name;
  TFieldType DataType;
  TModifier Modifier;
  TValueForm Form;
};

// The server's built-in type OIDs are fixed (pg_type.dat); libpq ships no
// header for them. Every type not listed reads as ftString.
constexpr std::array kTypes{
    TPgType{16, "bool", ftBoolean, TModifier::None, TValueForm::Plain},
    TPgType{17, "bytea", ftBlob, TModifier::None, TValueForm::Bytea},
    TPgType{18, "char", ftFixedChar, TModifier::None, TValueForm::Plain},
    TPgType{19, "name", ftString, TModifier::None, TValueForm::Plain},
    TPgType{20, "int8", ftLargeint, TModifier::None, TValueForm::Plain},
    TPgType{21, "int2", ftSmallint, TModifier::None, TValueForm::Plain},
    TPgType{23, "int4", ftInteger, TModifier::None, TValueForm::Plain},
    TPgType{25, "text", ftMemo, TModifier::None, TValueForm::Plain},
    TPgType{26, "oid", ftInteger, TModifier::None, TValueForm::Plain},
    TPgType{114, "json", ftMemo, TModifier::None, TValueForm::Plain},
    TPgType{142, "xml", ftMemo, TModifier::None, TValueForm::Plain},
    TPgType{700, "float4", ftFloat, TModifier::None, TValueForm::Plain},
    TPgType{701, "float8", ftFloat, TModifier::None, TValueForm::Plain},
    // money is written with the server's currency sign and separators, not
    // as C-locale digits, so it stays a text.
    TPgType{790, "money", ftString, TModifier::None, TValueForm::Plain},
    TPgType{1042, "bpchar", ftFixedChar, TModifier::Length, TValueForm::Plain},
    TPgType{1043, "varchar", ftString, TModifier::Length, TValueForm::Plain},
    TPgType{1082, "date", ftDate, TModifier::None, TValueForm::Plain},
    TPgType{1083, "time", ftTime, TModifier::None, TValueForm::Plain},
    TPgType{1114, "timestamp", ftDateTime, TModifier::None, TValueForm::Plain},
    TPgType{1184, "timestamptz", ftDateTime, TModifier::None, TValueForm::DropZone},
    TPgType{1186, "interval", ftString, TModifier::None, TValueForm::Plain},
    TPgType{1266, "timetz", ftTime, TModifier::None, TValueForm::DropZone},
    TPgType{1700, "numeric", ftFMTBcd, TModifier::Numeric, TValueForm::Plain},
    // A uuid is handled as its 36-character text everywhere above.
    TPgType{2950, "uuid", ftString, TModifier::None, TValueForm::Plain},
    TPgType{3802, "jsonb", ftMemo, TModifier::None, TValueForm::Plain},
};

}  // namespace

TPgColumn DescribeColumn(Oid type, int typmod, std::string name) {
  TPgColumn c;
  c.Column.Name = std::move(name);
  const TPgType* found = nullptr;
  for (const auto& t : kTypes)
    if (t.Type == type) found = &t;
  if (!found) {
    c.Column.DataType = ftString;
    c.Column.NativeType = "oid " + std::to_string(type);
    return c;
  }
  c.Column.DataType = found->DataType;
  c.Column.NativeType = found->Name;
  c.Form = found->Form;
  if (type == 18) c.Column.Size = 1;
  if (typmod >= kVarHdrSz) {
    const int mod = typmod - kVarHdrSz;
    if (found->Modifier == TModifier::Length) {
      c.Column.Size = mod;
    } else if (found->Modifier == TModifier::Numeric) {
      c.Column.Precision = (mod >> 16) & 0xffff;
      // The scale is an 11-bit signed figure (negative scales round left of the point).
      c.Column.Scale = ((mod & 0x7ff) ^ 1024) - 1024;
    }
  }
  return c;
}

}  // namespace qnpg
