#pragma once
// The system's text forms of column values, from the server-neutral text the
// backends deliver (see TSqlResult::Value).

#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"

// The text a field shows:
//   floats                 the general 15-significant-digit form ("12.5", "1E15")
//   exact decimals         every digit, trailing fraction zeros dropped ("12.5",
//                          "12345678901234567"), so large ids stay exact
//   integers               the digits
//   date-times             short date, then the long time unless it is midnight
//   dates / times          short date / long time
//   Booleans               "True" / "False"
//   null                   ""
//   everything else        the value as it came
// Decimal and date separators come from the process's format settings.
std::string FieldText(const TSqlColumn& column, std::string_view raw, bool isNull);
// The same into out, reusing its buffer (the field accessors refill one
// string for every field of every row).
void FieldTextTo(const TSqlColumn& column, std::string_view raw, bool isNull, std::string& out);

// Reads a neutral date, time or date-time text ("yyyy-mm-dd[ hh:nn:ss[.f]]",
// "hh:nn:ss[.f]"); false when it is none of them.
bool ParseNeutralDateTime(std::string_view raw, TDateTime& value);

// The neutral form of a date-time, as parameters may be sent.
std::string NeutralDateTimeText(TDateTime value);

// The family of a field type.
bool IsFloatType(TFieldType t);
bool IsExactNumericType(TFieldType t);  // integers and exact decimals
bool IsDateTimeType(TFieldType t);
