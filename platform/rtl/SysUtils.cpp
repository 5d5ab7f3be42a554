/*
 * Converts dates and times between a TDateTime, calendar fields and text. The value counts days,
 * with the time of day as its fraction, and the decoding functions take it apart through Split.
 * FormatDateTime decodes once and lets AppendFormat walk the pattern, while the TryStrTo functions
 * run a Scanner over the text and check the fields with TryEncodeDate and TryEncodeTime. Two
 * pieces of state are shared: the settings behind FormatSettings and the clock behind NowClock,
 * which also decides the year for dates read without one. HelperThreads stands apart and works out
 * a thread count.
 */
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Day 0 of TDateTime (30 December 1899) counted from 1 January 1970.
constexpr int64_t kUnixDateDelta = 25569;

// Days from 1 January 1970 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, which puts the leap day at its very end; January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is 400 years. The - 399 makes the division round down for negative years, so yoe stays
  // within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months count from March as 0, and (153 * month + 2) / 5 gives the days before that month: for
  // April, 155 / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the distance from 1 March of year 0 to 1 January 1970.
  // That day itself gives era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Undoes DaysFromCivil step by step with the same March-based years.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Rounds down for negative z, as in DaysFromCivil.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999, which gives year 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Day 30 gives 152 / 153 = 0, still March; day 31 gives 157 / 153 = 1, April.
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year that follows the March-based one.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The value split into whole days and milliseconds of the day, rounded to the
// nearest millisecond; the day part is truncated toward zero so a negative
// value keeps its fraction as the time of day.
struct DayAndTime {
  int64_t day;
  int64_t msOfDay;
};

// 1.25 gives day 1 and 21600000 ms, which is 06:00; -1.25 gives day -1 and the same 06:00.
// Rounding the whole value before splitting lets a fraction just short of midnight carry into the
// next day.
DayAndTime Split(TDateTime dt) {
  const int64_t ms = std::llround(dt * static_cast<double>(kMSecsPerDay));
  return {ms / kMSecsPerDay, std::llabs(ms) % kMSecsPerDay};
}

// The static is made on first use, so it is ready even for callers that run during program
// start-up.
TClock& NowClock() {
  static TClock clock;
  return clock;
}

TDateTime SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The system may report second 60 for a leap second, which EncodeTime would refuse with an
  // exception.
  TDateTime time = EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                              static_cast<int>(ts.tv_nsec / 1000000));
  return date + time;
}

int CurrentYear() {
  int y, m, d;
  // Goes through Now, so a clock set with SetNowClock also governs the year used when dates are
  // read.
  DecodeDate(Now(), y, m, d);
  return y;
}

}  // namespace

// ---- format settings -------------------------------------------------------

namespace {

TFormatSettings MakeDefaultFormatSettings() {
  TFormatSettings fs;
  fs.CurrencyString = "";
  fs.ThousandSeparator = ',';
  fs.DecimalSeparator = '.';
  fs.DateSeparator = '/';
  fs.TimeSeparator = ':';
  // The order of the letters matters for reading as well: ScanDate takes day, month, year from
  // this format.
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongDateFormat = "dd mmmm yyyy";
  fs.ShortTimeFormat = "hh:nn";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  fs.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  fs.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                       "July",    "August",   "September", "October", "November", "December"};
  // Sunday comes first to match DayOfWeek, where 1 is Sunday; the names are indexed with that
  // number less one.
  fs.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  fs.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

}  // namespace

// Made once: readers of number and date texts ask for it on every value.
const TFormatSettings& DefaultFormatSettings() {
  static const TFormatSettings settings = MakeDefaultFormatSettings();
  return settings;
}

TFormatSettings& FormatSettings() {
  // A separate copy that callers may change, so the constant defaults stay intact for
  // ResetFormatSettings.
  static TFormatSettings settings = DefaultFormatSettings();
  return settings;
}

// Assigns into the same object, so references obtained from FormatSettings stay valid and see the
// defaults.
void ResetFormatSettings() { FormatSettings() = DefaultFormatSettings(); }

// ---- encode and decode -----------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 0 days for an impossible month means that no day can fit in it.
  if (m < 1 || m > 12) return 0;
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// result is written only on success. 1 January 1970 gives 0 + 25569, and 30 December 1899 gives 0.
bool TryEncodeDate(int y, int m, int d, TDateTime& result) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInAMonth(y, m)) return false;
  result = static_cast<TDateTime>(DaysFromCivil(y, m, d) + kUnixDateDelta);
  return true;
}

TDateTime EncodeDate(int y, int m, int d) {
  TDateTime r;
  if (!TryEncodeDate(y, m, d, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& result) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
  // Noon is 43200000 ms, which divided by the day's 86400000 gives 0.5. The largest time accepted
  // stays below 1.
  const int64_t total = ((h * 60LL + n) * 60 + s) * 1000 + ms;
  result = static_cast<double>(total) / static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
  TDateTime r;
  if (!TryEncodeTime(h, n, s, ms, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

void DecodeDate(TDateTime dt, int& y, int& m, int& d) {
  CivilFromDays(Split(dt).day - kUnixDateDelta, y, m, d);
}

void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms) {
  // 45296789 ms leaves 789 ms, then 45296 s leaves 56 s, and 754 min splits into 12 h and 34 min.
  int64_t t = Split(dt).msOfDay;
  ms = static_cast<int>(t % 1000);
  t /= 1000;
  s = static_cast<int>(t % 60);
  t /= 60;
  n = static_cast<int>(t % 60);
  h = static_cast<int>(t / 60);
}

int DayOfWeek(TDateTime dt) {
  // Day 0 was a Saturday.
  const int64_t day = Split(dt).day;
  // Adding 7 after the first remainder lifts negative results into 0..6. Day 0 gives 7, Saturday;
  // day 1 gives 1, Sunday; day -1 gives 6, Friday.
  return static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
}

// Before day 0 the time counts away from zero: day -1 at 06:00 is -1.25, the form that Split reads
// back.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  return date >= 0 ? date + time : date - time;
}

TDateTime IncMonth(TDateTime dt, int months) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  // Months are counted through from year 0. 31 January 2023 plus one month is 24277, which gives
  // 2023 and month 2, and the day is cut to 28.
  int64_t total = static_cast<int64_t>(y) * 12 + (m - 1) + months;
  y = static_cast<int>(total / 12);
  m = static_cast<int>(total % 12) + 1;
  if (d > DaysInAMonth(y, m)) d = DaysInAMonth(y, m);
  const TDateTime time = static_cast<double>(Split(dt).msOfDay) / static_cast<double>(kMSecsPerDay);
  // A result outside the years 1 to 9999 makes EncodeDate raise EConvertError.
  return ComposeDateTime(EncodeDate(y, m, d), time);
}

TDateTime Now() {
  const TClock& clock = NowClock();
  // Without a clock of its own the program gets the local system time.
  return clock ? clock() : SystemNow();
}

// Date and Time each ask Now separately; code that needs both parts of one moment should call Now
// once and split that.
TDateTime Date() { return static_cast<double>(Split(Now()).day); }

TDateTime Time() {
  return static_cast<double>(Split(Now()).msOfDay) / static_cast<double>(kMSecsPerDay);
}

void SetNowClock(TClock clock) { NowClock() = std::move(clock); }

// ---- FormatDateTime ----------------------------------------------------------

namespace {

// The fields decoded once by FormatDateTime and handed to nested formats; dow runs from 1, Sunday,
// to 7.
struct DateParts {
  int y, m, d, h, n, s, ms, dow;
};

char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Pads but does not cut: 7 with three digits gives "007", 1234 with two gives "1234".
void AppendNumber(std::string& out, int value, int digits) {
  std::string t = std::to_string(value);
  if (static_cast<int>(t.size()) < digits) out.append(static_cast<size_t>(digits) - t.size(), '0');
  out += t;
}

// Only the format is folded, so word has to be given in upper case. Running past the end of fmt
// counts as no match.
bool StartsTextAt(const std::string& fmt, size_t i, const char* word) {
  for (size_t k = 0; word[k]; ++k)
    if (i + k >= fmt.size() || Up(fmt[i + k]) != word[k]) return false;
  return true;
}

// Whether an am/pm marker follows an hour code before the next hour code:
// such an hour is written on the 12-hour clock.
bool Uses12HourClock(const std::string& fmt, size_t from) {
  char quote = 0;
  for (size_t i = from; i < fmt.size(); ++i) {
    const char c = fmt[i];
    // Quoted text is literal, so an "h" or "am/pm" inside it must not decide the clock.
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (Up(c) == 'H') {
      return false;
    } else if (Up(c) == 'A') {
      if (StartsTextAt(fmt, i, "AM/PM") || StartsTextAt(fmt, i, "A/P") ||
          StartsTextAt(fmt, i, "AMPM"))
        return true;
    }
  }
  return false;
}

// Appends to out, one code or character per turn of the loop. The codes for whole date and time
// formats call this function again with the format from fs and level raised by one.
void AppendFormat(std::string& out, const std::string& fmt, const DateParts& p,
                  const TFormatSettings& fs, int level) {
  if (level >= 3) return;  // formats that name each other must not loop
  char lastToken = ' ';
  size_t i = 0;
  while (i < fmt.size()) {
    const char starter = fmt[i];
    char token = Up(starter);
    ++i;
    if (token >= 'A' && token <= 'Z') {
      // "m" right after an hour code means minutes. In "hh:mm" the ":" leaves lastToken at H, so
      // the minutes are written; in "hh:nn mm" it is N by then, and "mm" is the month.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    size_t count = 1;
    auto takeRun = [&]() {
      // Compares with starter and not token, because token may have become N while the text still
      // says "m". i already stands behind the first letter, which count includes.
      while (i < fmt.size() && Up(fmt[i]) == Up(starter)) {
        ++i;
        ++count;
      }
    };
    switch (token) {
      case 'Y':
        takeRun();
        // For 2024, "yy" gives "24" while "yyy" and longer give "2024".
        if (count <= 2)
          AppendNumber(out, p.y % 100, 2);
        else
          AppendNumber(out, p.y, 4);
        break;
      case 'G':
      case 'E':
        takeRun();  // era name and era year: the Gregorian calendar has none
        break;
      case 'M':
        takeRun();
        // For March, one to four letters give "3", "03", "Mar" and "March".
        if (count == 1)
          AppendNumber(out, p.m, 1);
        else if (count == 2)
          AppendNumber(out, p.m, 2);
        else if (count == 3)
          out += fs.ShortMonthNames[static_cast<size_t>(p.m - 1)];
        else
          out += fs.LongMonthNames[static_cast<size_t>(p.m - 1)];
        break;
      case 'D':
        takeRun();
        // One or two letters give the day number, three or four the weekday name, five the short
        // date format and six or more the long one.
        if (count == 1)
          AppendNumber(out, p.d, 1);
        else if (count == 2)
          AppendNumber(out, p.d, 2);
        else if (count == 3)
          out += fs.ShortDayNames[static_cast<size_t>(p.dow - 1)];
        else if (count == 4)
          out += fs.LongDayNames[static_cast<size_t>(p.dow - 1)];
        else if (count == 5)
          AppendFormat(out, fs.ShortDateFormat, p, fs, level + 1);
        else
          AppendFormat(out, fs.LongDateFormat, p, fs, level + 1);
        break;
      case 'H': {
        takeRun();
        int h = p.h;
        // i is past this hour's own letters, so the search does not stop at them. On the 12-hour
        // clock 0 becomes 12 and 13 becomes 1.
        if (Uses12HourClock(fmt, i)) {
          if (h == 0)
            h = 12;
          else if (h > 12)
            h -= 12;
        }
        AppendNumber(out, h, count == 1 ? 1 : 2);
        break;
      }
      case 'N':
        takeRun();
        AppendNumber(out, p.n, count == 1 ? 1 : 2);
        break;
      case 'S':
        takeRun();
        AppendNumber(out, p.s, count == 1 ? 1 : 2);
        break;
      case 'T':
        takeRun();
        AppendFormat(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, level + 1);
        break;
      case 'Z':
        takeRun();
        // 7 ms is written as "7" for one or two letters and as "007" for more.
        AppendNumber(out, p.ms, count <= 2 ? 1 : 3);
        break;
      case 'A': {
        // i has already moved on, so the marker starts one back. "AAAA" has to be tested before
        // "AAA", which would match its first three letters.
        const size_t at = i - 1;
        if (StartsTextAt(fmt, at, "AM/PM")) {
          // The marker keeps the case it is written in.
          out.append(fmt, p.h >= 12 ? at + 3 : at, 2);
          i = at + 5;
        } else if (StartsTextAt(fmt, at, "A/P")) {
          // In "a/p" the "p" stands two characters after the "a".
          out += fmt[p.h >= 12 ? at + 2 : at];
          i = at + 3;
        } else if (StartsTextAt(fmt, at, "AMPM")) {
          out += p.h < 12 ? fs.TimeAMString : fs.TimePMString;
          i = at + 4;
        } else if (StartsTextAt(fmt, at, "AAAA")) {
          out += fs.LongDayNames[static_cast<size_t>(p.dow - 1)];
          i = at + 4;
        } else if (StartsTextAt(fmt, at, "AAA")) {
          out += fs.ShortDayNames[static_cast<size_t>(p.dow - 1)];
          i = at + 3;
        } else {
          out += starter;
        }
        break;
      }
      case 'C':
        takeRun();
        AppendFormat(out, fs.ShortDateFormat, p, fs, level + 1);
        // At exactly midnight only the date is written.
        if (p.h != 0 || p.n != 0 || p.s != 0 || p.ms != 0) {
          out += ' ';
          AppendFormat(out, fs.LongTimeFormat, p, fs, level + 1);
        }
        break;
      case '/':
        out += fs.DateSeparator;
        break;
      case ':':
        out += fs.TimeSeparator;
        break;
      case '\'':
      case '"': {
        // Only the same kind of quote closes the text, so "it's" in double quotes keeps its
        // apostrophe. Without a closing quote the rest of the format is copied.
        const size_t close = fmt.find(starter, i);
        const size_t end = close == std::string::npos ? fmt.size() : close;
        out.append(fmt, i, end - i);
        i = close == std::string::npos ? fmt.size() : close + 1;
        break;
      }
      default:
        // Letters without a meaning as a code are copied too, in their own case.
        out += starter;
        break;
    }
  }
}

}  // namespace

std::string FormatDateTime(const std::string& fmt, TDateTime dt, const TFormatSettings& fs) {
  DateParts p{};
  DecodeDate(dt, p.y, p.m, p.d);
  DecodeTime(dt, p.h, p.n, p.s, p.ms);
  p.dow = DayOfWeek(dt);
  std::string out;
  // An empty format behaves as "c", the short date and, unless it is midnight, the long time.
  AppendFormat(out, fmt.empty() ? std::string("c") : fmt, p, fs, 0);
  return out;
}

std::string FormatDateTime(const std::string& fmt, TDateTime dt) {
  return FormatDateTime(fmt, dt, FormatSettings());
}

// Five letters select ShortDateFormat, so the result follows the current settings.
std::string DateToStr(TDateTime dt) { return FormatDateTime("ddddd", dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime("tt", dt); }
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }

// ---- reading dates and times -----------------------------------------------

namespace {

// A cursor over the text. ScanDate and ScanTime share one, so the time is read from where the date
// ended. The text is held by reference and must outlive the scanner; a failed read moves past
// blanks at most.
class Scanner {
 public:
  explicit Scanner(const std::string& s) : s_(s) {}

  bool AtEnd() const { return pos_ >= s_.size(); }
  void Blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  // Up to four digits (the value stops growing at 1000), after blanks.
  bool Number(int& value, int& length) {
    Blanks();
    size_t i = pos_;
    int n = 0;
    // Stops once the value has reached 1000: "12345" gives 1234 and leaves the "5" unread.
    while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9' && n < 1000) {
      n = n * 10 + (s_[i] - '0');
      ++i;
    }
    if (i == pos_) return false;
    // Leading zeros count in the length, which lets ScanDate tell the year "0024" from the
    // two-digit "24".
    length = static_cast<int>(i - pos_);
    value = n;
    pos_ = i;
    return true;
  }
  bool Char(char c) {
    Blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(const std::string& w) {
    // An empty word would match anywhere, so an empty AM or PM text in the settings must not count
    // as found.
    if (w.empty()) return false;
    Blanks();
    if (SameText(s_.substr(pos_, w.size()), w)) {
      pos_ += w.size();
      return true;
    }
    return false;
  }

 private:
  const std::string& s_;
  size_t pos_ = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first date letter of the format settles the order; a format without such a letter reads as
// month, day, year.
DateOrder GetDateOrder(const std::string& fmt) {
  for (char c : fmt) {
    switch (Up(c)) {
      case 'E':
      case 'Y':
        return DateOrder::YMD;
      case 'M':
        return DateOrder::MDY;
      case 'D':
        return DateOrder::DMY;
      default:
        break;
    }
  }
  return DateOrder::MDY;
}

bool ScanDate(Scanner& sc, TDateTime& date, const TFormatSettings& fs) {
  const DateOrder order = GetDateOrder(fs.ShortDateFormat);
  int n1, n2, n3, l1, l2, l3;
  if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2))) return false;
  int y, m, d;
  // The third number is optional; with only two, they are day and month, and the year is the
  // current one.
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    int yearLength;
    switch (order) {
      case DateOrder::MDY:
        y = n3, yearLength = l3, m = n1, d = n2;
        break;
      case DateOrder::DMY:
        y = n3, yearLength = l3, m = n2, d = n1;
        break;
      default:
        y = n1, yearLength = l1, m = n2, d = n3;
        break;
    }
    if (yearLength <= 2) {
      const int window = fs.TwoDigitYearCenturyWindow;
      // With the year 2024 and a window of 50 the base is 1974. "80" becomes 1980, while "30"
      // becomes 1930, lies below the base and moves to 2030. A window of 0 keeps the current
      // century.
      const int centuryBase = CurrentYear() - window;
      y += centuryBase / 100 * 100;
      if (window > 0 && y < centuryBase) y += 100;
    }
  } else {
    y = CurrentYear();
    if (order == DateOrder::DMY)
      d = n1, m = n2;
    else
      m = n1, d = n2;
  }
  sc.Blanks();
  // Numbers were read without any range check, so this is where 31 February fails.
  return TryEncodeDate(y, m, d, date);
}

// The words from the settings come first, then plain "AM" and "PM". baseHour changes only when a
// marker is found.
bool ScanAmPm(Scanner& sc, const TFormatSettings& fs, int& baseHour) {
  if (sc.Word(fs.TimeAMString) || sc.Word("AM")) {
    baseHour = 0;
    return true;
  }
  if (sc.Word(fs.TimePMString) || sc.Word("PM")) {
    baseHour = 12;
    return true;
  }
  return false;
}

bool ScanTime(Scanner& sc, TDateTime& time, const TFormatSettings& fs) {
  // -1 stands for no marker yet. The marker may come before the hour or after the time, and the
  // second place is tried only when the first had none.
  int baseHour = -1;
  if (ScanAmPm(sc, fs, baseHour)) sc.Blanks();
  int h, n = 0, s = 0, ms = 0, len;
  if (!sc.Number(h, len)) return false;
  // Minutes and seconds may be left out, but a separator must be followed by a number.
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(n, len)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(s, len)) return false;
      if (sc.Char(fs.DecimalSeparator) && !sc.Number(ms, len)) return false;
    }
  }
  if (baseHour < 0) ScanAmPm(sc, fs, baseHour);
  if (baseHour >= 0) {
    // With a marker the hour must be 1 to 12. 12 counts as 0 before the base is added, so 12 AM is
    // 0, 12 PM is 12 and 3 PM is 15.
    if (h == 0 || h > 12) return false;
    if (h == 12) h = 0;
    h += baseHour;
  }
  sc.Blanks();
  return TryEncodeTime(h, n, s, ms, time);
}

}  // namespace

bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s);
  TDateTime d;
  // Text left over after the date is a failure, and value then keeps what it held.
  if (!ScanDate(sc, d, fs) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s);
  TDateTime t;
  if (!ScanTime(sc, t, fs) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s);
  TDateTime d, t = 0;
  // The time is optional, but the text must end after whichever part was read last.
  if (ScanDate(sc, d, fs) && (sc.AtEnd() || (ScanTime(sc, t, fs) && sc.AtEnd()))) {
    value = ComposeDateTime(d, t);
    return true;
  }
  // Starts over from the first character: "10:30" fails as a date at the ":" and is then read as a
  // time alone, with day 0.
  return TryStrToTime(s, value, fs);
}

bool TryStrToDate(const std::string& s, TDateTime& value) {
  // Uses the settings as they are at the time of the call.
  return TryStrToDate(s, value, FormatSettings());
}
bool TryStrToTime(const std::string& s, TDateTime& value) {
  return TryStrToTime(s, value, FormatSettings());
}
bool TryStrToDateTime(const std::string& s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings());
}

TDateTime StrToDate(const std::string& s) {
  TDateTime v;
  // The message quotes the text as it was passed in.
  if (!TryStrToDate(s, v)) throw EConvertError("'" + s + "' is not a valid date");
  return v;
}

TDateTime StrToTime(const std::string& s) {
  TDateTime v;
  if (!TryStrToTime(s, v)) throw EConvertError("'" + s + "' is not a valid time");
  return v;
}

TDateTime StrToDateTime(const std::string& s) {
  TDateTime v;
  if (!TryStrToDateTime(s, v)) throw EConvertError("'" + s + "' is not a valid date and time");
  return v;
}

int HelperThreads(int Threads) {
  // A positive number gives one less: 4 gives 3, and 1 gives no helpers.
  if (Threads > 0) return Threads - 1;
  // Otherwise half the hardware threads, at most 3: 4 gives 2, 16 gives 3. hardware_concurrency
  // may report 0 when it cannot tell, and the result is then 0.
  return static_cast<int>(std::min(3u, std::thread::hardware_concurrency() / 2));
}
