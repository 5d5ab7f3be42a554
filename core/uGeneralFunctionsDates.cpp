// Dates as the SQL text of each database kind, the reverse reading of a
// kind's date text, and the table-name folding of SQL text.

#include <ctime>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace {

// The default text leaves the time out at midnight; with a short date of at
// most 10 characters its length tells whether the value has a time of day.
bool HasNoTimeText(TDateTime Dt) { return DateTimeToStr(Dt).size() <= 10; }

// Minutes with universal time = local time + bias, for the zone and the
// daylight rule in force now.
double CurrentBiasMinutes() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return -static_cast<double>(local.tm_gmtoff) / 60.0;
}

}  // namespace

std::string TGeneralFunctions::ConvertToDBDateTime(const std::string& dbtype, TDateTime Dt) {
  // A kind the system does not know always carries the time, as the kinds
  // whose templates read it with a fixed format do.
  const TDialect* d = DialectOf(dbtype);
  if (!d) return FormatDateTime("dd/mm/yyyy hh:nn:ss", Dt);
  if (d->DbDateOnlyValueFormat && HasNoTimeText(Dt)) return FormatDateTime(d->DbDateOnlyValueFormat, Dt);
  return FormatDateTime(d->DbDateValueFormat, Dt);
}

std::string TGeneralFunctions::ConvertDateTime(const std::string& dbtype, TDateTime Dt) {
  const TStatementDialect& d = StatementDialectOf(dbtype);
  const auto literal = [Dt](const char* format) {
    return format ? QuotedStr(FormatDateTime(format, Dt)) : std::string();
  };
  const std::string value =
      d.DateTimeValueFormat ? literal(d.DateTimeValueFormat) : QuotedStr(DateTimeToStr(Dt));
  return FillTemplate(d.DateTimeExpression, {{"v", value},
                                             {"d", literal(d.DatePartFormat)},
                                             {"t", literal(d.TimePartFormat)}});
}

std::string TGeneralFunctions::ToShortDateFormat(const std::string& dbtype,
                                                 const std::string& MyDate) {
  enum Role { Day, Month, Year };
  Role order[3];
  if (dbtype == "oracle") {
    order[0] = Day, order[1] = Month, order[2] = Year;
  } else if (dbtype == "ms sql") {
    order[0] = Month, order[1] = Day, order[2] = Year;
  } else if (dbtype == "mysql") {
    order[0] = Year, order[1] = Month, order[2] = Day;
  } else {
    return "";
  }

  std::string parts[3];
  std::string collected;
  int seen = 0;
  for (char c : MyDate) {
    if (c != '-' && c != '.' && c != '/') {
      collected += c;
      continue;
    }
    parts[order[seen]] = collected;
    collected.clear();
    if (++seen == 3) break;
  }
  // Whatever the number of parts seen, a trailing part is the last role.
  if (!collected.empty()) parts[order[2]] = collected;

  const int d = StrToInt(parts[Day]);
  const int y = StrToInt(parts[Year]);
  int m = 0;
  if (!TryStrToInt(parts[Month], m)) {
    m = 0;
    for (int i = 0; i < 12; ++i) {
      if (ShortDateFormat.ShortMonthNames[i] == parts[Month]) {
        m = i + 1;
        break;
      }
    }
  }
  return FormatDateTime(ShortDateFormat.ShortDateFormat, EncodeDate(y, m, d));
}

TDateTime TGeneralFunctions::strtodtz(const std::string& s) {
  if (Trim(s).empty()) return StrToDateTime(DummyDate);
  return StrToDateTime(s);
}

std::string TGeneralFunctions::SQLTrimLower(const std::string& dbtype) {
  return StatementDialectOf(dbtype).TrimLower;
}

std::string TGeneralFunctions::CallChangeTableNametoLowercase(const std::string& ORG_SQL,
                                                              const std::string& Sub_Str) {
  std::string work = ORG_SQL;
  for (char& c : work)
    if (c == '\n' || c == '\r') c = ' ';
  const std::string low = LowerCase(work);
  const int len = static_cast<int>(low.size());
  const int subLen = static_cast<int>(Sub_Str.size());
  if (subLen == 0) return work;

  // Right to left, so a name lowered later never shifts an earlier match
  // (lower-casing keeps the length anyway).
  for (int i = len - subLen; i >= 1; --i) {
    if (low.compare(static_cast<size_t>(i - 1), static_cast<size_t>(subLen), Sub_Str) != 0)
      continue;
    // The name starts at the last character of Sub_Str (normally its blank).
    const int start = i + subLen - 1;
    std::string name;
    bool nonBlank = false;
    for (int j = start; j <= len; ++j) {
      const char c = low[static_cast<size_t>(j - 1)];
      if (nonBlank && (c == ' ' || c == '(' || c == ')')) break;
      name += c;
      if (c != ' ') nonBlank = true;
    }
    if (StartsStr("(", Trim(name))) continue;  // a sub-query: its own " from " handles it
    work.replace(static_cast<size_t>(start - 1), name.size(), name);
    // Also the first use of the name elsewhere, such as a column prefix.
    work = StringReplace(work, name, name, false, true);
  }
  return work;
}

TDateTime TGeneralFunctions::LocaleToGMT(TDateTime Value) {
  return Value + CurrentBiasMinutes() / 1440.0;
}

TDateTime TGeneralFunctions::GMTToLocale(TDateTime Value) {
  return Value - CurrentBiasMinutes() / 1440.0;
}
