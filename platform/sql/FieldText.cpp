/*
 * Turns the neutral text of a column value into the text a field shows, and converts date-times
 * between that neutral form and TDateTime. FieldTextTo does the choosing: it copies plain types,
 * trims exact decimals inside the caller's buffer and tries FastDateTimeText for types that hold a
 * date. What those leave goes to GeneralFieldText, which parses the value and formats it again.
 * Text that the general path cannot parse comes back unchanged instead of raising. Formats and
 * separators are read from FormatSettings at each call, so nothing here keeps state.
 */
#include "platform/sql/FieldText.h"

#include <charconv>
#include <cstdio>

namespace {

// Succeeds only when the number fills all len characters, so "5:" is refused as a two-character
// field. The length test comes first because from_chars is handed raw pointers into s.
bool ReadInt(std::string_view s, size_t pos, size_t len, int& v) {
  if (pos + len > s.size()) return false;
  auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + len, v);
  return ec == std::errc() && p == s.data() + pos + len;
}

// "hh:nn:ss[.f...]" at pos; the fraction is rounded to milliseconds.
bool ReadTime(std::string_view s, size_t pos, TDateTime& t) {
  int h, n, sec;
  // The order matters: the size test must pass before the colons at pos + 2 and pos + 5 are
  // indexed.
  if (!ReadInt(s, pos, 2, h) || s.size() < pos + 8 || s[pos + 2] != ':' ||
      !ReadInt(s, pos + 3, 2, n) || s[pos + 5] != ':' || !ReadInt(s, pos + 6, 2, sec))
    return false;
  double frac = 0;
  size_t i = pos + 8;
  if (i < s.size() && s[i] == '.') {
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) frac += (s[i] - '0') * scale;
  }
  // The time must run to the end of the text, so a trailing zone such as "+02" makes the whole
  // read fail.
  if (i != s.size()) return false;
  int ms = static_cast<int>(frac * 1000 + 0.5);
  // A fraction of .9996 rounds to 1000 ms; it is held at 999 rather than carried into the seconds.
  if (ms > 999) ms = 999;
  return TryEncodeTime(h, n, sec, ms, t);
}

std::string DecimalText(std::string_view raw) {
  std::string s(raw);
  const auto dot = s.find('.');
  if (dot != std::string::npos && s.find_first_of("eE") == std::string::npos) {
    // Trimming stops at the point, so zeros of the whole part survive: "12.50" becomes "12.5", and
    // "100.00" becomes "100" with the point dropped too.
    size_t end = s.size();
    while (end > dot + 1 && s[end - 1] == '0') --end;
    if (end == dot + 1) end = dot;
    s.resize(end);
    if (s == "-0") s = "0";
    if (dot < s.size()) s[dot] = FormatSettings().DecimalSeparator;
    return s;
  }
  if (dot == std::string::npos && s.find_first_of("eE") == std::string::npos) return s;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // An exponent form goes through a double and takes the general float form; one out of a double's
  // range keeps its own text.
  return ec == std::errc() ? FloatToStr(v) : s;
}

// The default short date and long time, written straight from the neutral
// text without a round trip through TDateTime: every date-time of every row
// read goes through here. False when the settings or the text need the
// general path.
bool FastDateTimeText(std::string_view s, TFieldType t, std::string& out) {
  const TFormatSettings& fs = FormatSettings();
  // Only the patterns are fixed here. The separators are still taken from the settings below, so
  // changing those alone keeps the fast path.
  if (fs.ShortDateFormat != std::string_view("dd/mm/yyyy") ||
      fs.LongTimeFormat != std::string_view("hh:nn:ss"))
    return false;
  auto digits = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  // The size test guards every index after it. All checks come before the first write to out, so a
  // false return leaves out untouched.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !digits(0, 4) || !digits(5, 7) || !digits(8, 10))
    return false;
  const bool hasTime = s.size() > 10;
  if (hasTime && (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':' ||
                  !digits(11, 13) || !digits(14, 16) || !digits(17, 19)))
    return false;  // fractions and odd forms take the general path
  // Midnight is not shown: "2024-03-05 00:00:00" gives "05/03/2024", while "2024-03-05 14:30:00"
  // gives "05/03/2024 14:30:00". A plain date drops its time whatever it is.
  const bool withTime = t != ftDate && hasTime && s.substr(11) != "00:00:00";
  // Written in place: "dd/mm/yyyy" and " hh:nn:ss".
  out.resize(withTime ? 19 : 10);
  char* p = out.data();
  const char ds = fs.DateSeparator;
  p[0] = s[8], p[1] = s[9], p[2] = ds, p[3] = s[5], p[4] = s[6], p[5] = ds;
  p[6] = s[0], p[7] = s[1], p[8] = s[2], p[9] = s[3];
  if (!withTime) return true;
  const char ts = fs.TimeSeparator;
  p[10] = ' ', p[11] = s[11], p[12] = s[12], p[13] = ts, p[14] = s[14], p[15] = s[15];
  p[16] = ts, p[17] = s[17], p[18] = s[18];
  return true;
}

}  // namespace

// FieldTextTo lists these same types in its switch. A type added only here would fall to the
// default there and be copied unformatted.
bool IsFloatType(TFieldType t) {
  return t == ftFloat || t == ftCurrency || t == ftExtended || t == ftSingle;
}

bool IsExactNumericType(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc:
    case ftLongWord: case ftShortint: case ftByte: case ftBCD: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

bool IsDateTimeType(TFieldType t) {
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp ||
         t == ftOraTimeStamp || t == ftTimeStampOffset;
}

bool ParseNeutralDateTime(std::string_view s, TDateTime& value) {
  // The dashes decide the form. Once a text looks like a date, a bad part fails the whole read and
  // it is not tried as a time.
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
    int y, m, d;
    if (!ReadInt(s, 0, 4, y) || !ReadInt(s, 5, 2, m) || !ReadInt(s, 8, 2, d)) return false;
    TDateTime date;
    if (!TryEncodeDate(y, m, d, date)) return false;
    if (s.size() == 10) {
      value = date;
      return true;
    }
    // The text is longer than ten characters here, so index 10 exists. Both the blank and the "T"
    // separator are accepted.
    if (s[10] != ' ' && s[10] != 'T') return false;
    TDateTime t;
    if (!ReadTime(s, 11, t)) return false;
    value = ComposeDateTime(date, t);
    return true;
  }
  TDateTime t;
  if (ReadTime(s, 0, t)) {
    value = t;
    return true;
  }
  return false;
}

// The date is written even for a value that is only a time. The fraction appears only when there
// are milliseconds, padded to three digits: 5 ms gives ".005", which ReadTime reads back as 5.
std::string NeutralDateTimeText(TDateTime value) {
  int y, m, d, h, n, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, ms);
  char buf[40];
  if (ms)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, h, n, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
  return buf;
}

std::string FieldText(const TSqlColumn& column, std::string_view raw, bool isNull) {
  std::string out;
  FieldTextTo(column, raw, isNull, out);
  return out;
}

namespace {

std::string GeneralFieldText(const TSqlColumn& column, std::string_view raw) {
  const TFieldType t = column.DataType;
  if (IsFloatType(t)) {
    double v = 0;
    auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
    // Both tests are needed: from_chars also succeeds on a leading number, so without the end test
    // "12abc" would show as 12.
    if (ec == std::errc() && p == raw.data() + raw.size()) return FloatToStr(v);
    return std::string(raw);
  }
  if (t == ftBCD || t == ftFMTBcd) return DecimalText(raw);
  if (IsDateTimeType(t)) {
    TDateTime v;
    if (!ParseNeutralDateTime(raw, v)) return std::string(raw);
    if (t == ftDate) return DateToStr(v);
    if (t == ftTime) return TimeToStr(v);
    return DateTimeToStr(v);
  }
  // Any other spelling falls through and is shown as it came.
  if (t == ftBoolean) {
    if (raw == "t" || raw == "1") return "True";
    if (raw == "f" || raw == "0") return "False";
  }
  return std::string(raw);
}

}  // namespace

namespace {

// A plain loop: find_first_of searches the set once per character.
bool HasExponent(std::string_view raw) {
  for (char c : raw)
    if (c == 'e' || c == 'E') return true;
  return false;
}

}  // namespace

// Every field of every row read goes through here: the common types take
// one branch, without building a text of their own.
void FieldTextTo(const TSqlColumn& column, std::string_view raw, bool isNull, std::string& out) {
  if (isNull) {
    // Clearing, unlike assigning a new string, lets the buffer serve the next field.
    out.clear();
    return;
  }
  const TFieldType t = column.DataType;
  switch (t) {
    case ftBCD:
    case ftFMTBcd: {
      // Digits in exponent form cannot be trimmed as text: cutting the zero of "1.5e10" would
      // change the value. They go to DecimalText by way of the general path.
      if (HasExponent(raw)) break;
      // Exact decimal digits: trailing fraction zeros go, the point becomes
      // the decimal separator.
      out.assign(raw);
      const auto dot = out.find('.');
      if (dot != std::string::npos) {
        size_t end = out.size();
        while (end > dot + 1 && out[end - 1] == '0') --end;
        if (end == dot + 1) end = dot;
        out.resize(end);
        if (dot < out.size()) out[dot] = FormatSettings().DecimalSeparator;
        // Trimming "-0.00" leaves "-0", which is shown without its sign.
        if (out.size() == 2 && out[0] == '-' && out[1] == '0') out = "0";
      }
      return;
    }
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
    case ftTimeStampOffset:
      if (FastDateTimeText(raw, t, out)) return;
      break;
    case ftTime:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftExtended:
    case ftSingle:
      break;
    default:
      out.assign(raw);
      return;
  }
  // Reached by every break above. The general path builds a string of its own, which replaces what
  // out held.
  out = GeneralFieldText(column, raw);
}
