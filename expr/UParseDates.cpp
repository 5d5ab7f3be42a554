// The date and time functions of the engine's library. Expressions carry
// dates as texts in the run's short date format; each function reads its
// arguments from text, computes on TDateTime and writes its value back as
// text. Several results are kept as stored definitions have always seen
// them, odd as they look: "CTOD" of unreadable text is today, "AddToTime" is
// always empty, "AddToDate" falls back to the first of January 1990, and
// "ValidEncodeDate" gives up only after its fourth try.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
constexpr int64_t kMSecsPerHour = 3600000;
constexpr int64_t kMSecsPerMinute = 60000;

// Day -693593 is 1 January of year 1 and day 2958465 is 31 December 9999:
// the calendar the encoders know. Values outside it (only reachable by
// arithmetic or by a direct call) would be written as nonsense or overflow
// the day split, so they are refused as dates. The day is taken as the
// decoders take it: rounded to the millisecond, then cut toward zero.
void RequireCalendarDate(TDateTime dt) {
  bool valid = std::fabs(dt) < 1e7;  // also false for NaN
  if (valid) {
    const int64_t day = std::llround(dt * static_cast<double>(kMSecsPerDay)) / kMSecsPerDay;
    valid = day >= -693593 && day <= 2958465;
  }
  if (!valid) throw EConvertError("'" + FloatToStr(dt) + "' is not a valid date");
}

// The difference of two date-times in whole milliseconds, rounded as the
// decoders round, so that 10:00 to 10:00 of the next day is one whole day
// and not 0.99999... of one.
int64_t ElapsedMSecs(TDateTime from, TDateTime to) {
  return std::llround((to - from) * static_cast<double>(kMSecsPerDay));
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

void TEVAL::CallDateFunction(int fn, const TParamArray& FParam, std::string& Result) {
  switch (fn) {
    case fnDTOC: Result = DTOC(ReadDateTimeArg(FParam[1])); break;
    case fnCMonthYear: Result = CMonthYear(ReadDateTimeArg(FParam[1])); break;
    case fnCTOD: Result = DateToStr(CTOD(FParam[1])); break;
    case fnMakeDate: {
      const int32_t d = ReadIntArg(FParam[1]);
      const int32_t m = ReadIntArg(FParam[2]);
      const int32_t y = ReadIntArg(FParam[3]);
      try {
        Result = DateToStr(EncodeDate(y, m, d));
      } catch (const std::exception& e) {
        LogLine("CallFunction", e.what());
        Result.clear();
      }
      break;
    }
    case fnAddToDate:
      try {
        Result = DateToStr(AddToDate(ReadDateArg(FParam[1]), ReadIntArg(FParam[2])));
      } catch (const std::exception& e) {
        LogLine("CallFunction", e.what());
        // Written in the context's own format record, not the run's.
        const TFormatSettings& fs = gf().ShortDateFormat;
        Result = FormatDateTime(fs.ShortDateFormat, EncodeDate(1990, 1, 1), fs);
      }
      break;
    case fnDate: Result = DateToStr(Date()); break;
    case fnTime: Result = TimeToStr(Time()); break;
    case fnDayOfDate:
    case fnMonthOfDate:
    case fnYearOfDate: {
      int y, m, d;
      DecodeDate(ReadDateTimeArg(FParam[1]), y, m, d);
      Result = IntToStr(fn == fnDayOfDate ? d : fn == fnMonthOfDate ? m : y);
      break;
    }
    case fnMandY: Result = MandY(ReadDateTimeArg(FParam[1])); break;
    case fnDaysElapsed: Result = FloatToStr(DaysElapsed(FParam[1], FParam[2])); break;
    case fnTimeElapsed: Result = FloatToStr(TimeElapsed(FParam[1], FParam[2])); break;
    case fnAddToTime: Result = AddToTime(FParam[1], ReadNumberArg(FParam[2])); break;
    case fnFormatDateTime:
      Result = FormatDateTime(FParam[1], ReadDateTimeArg(FParam[2]));
      break;
    case fnAddToMonth:
      Result = DateTimeToStr(AddToMonth(ReadDateTimeArg(FParam[1]), ReadIntArg(FParam[2])));
      break;
    case fnLastDayOfMonth:
      Result = DateTimeToStr(LastDayOfMonth(ReadDateTimeArg(FParam[1])));
      break;
    case fnValidEncodeDate:
      Result = DateTimeToStr(
          ValidEncodeDate(ReadIntArg(FParam[1]), ReadIntArg(FParam[2]), ReadIntArg(FParam[3])));
      break;
    case fnDays360:
      Result = IntToStr(Days360(ReadDateArg(FParam[1]), ReadDateArg(FParam[2]), FParam[3]));
      break;
    case fnNetWorkDays:
      Result = IntToStr(NetWorkDays(ReadDateArg(FParam[1]), ReadDateArg(FParam[2]),
                                    ReadIntArg(FParam[3]), FParam[4]));
      break;
    default: break;
  }
}

std::string TEVAL::DTOC(TDateTime PDate) {
  try {
    RequireCalendarDate(PDate);
    return DateToStr(PDate);
  } catch (const std::exception& e) {
    LogLine("DTOC", e.what());
    return "";
  }
}

std::string TEVAL::CMonthYear(TDateTime Dt) {
  try {
    RequireCalendarDate(Dt);
    return FormatDateTime("mmmm yyyy", Dt);
  } catch (const std::exception& e) {
    LogLine("CMonthYear", e.what());
    return "Invalid Date";
  }
}

std::string TEVAL::MandY(TDateTime PDateTime) {
  try {
    RequireCalendarDate(PDateTime);
    return FormatDateTime("mmm yyyy", PDateTime);
  } catch (const std::exception& e) {
    LogLine("MandY", e.what());
    return "";
  }
}

TDateTime TEVAL::CTOD(const std::string& PDate) {
  try {
    return ReadDateArg(Trim(PDate));
  } catch (const std::exception& e) {
    LogLine("CTOD", e.what());
    return Now();
  }
}

TDateTime TEVAL::AddToDate(TDateTime Dt, int32_t count) {
  RequireCalendarDate(Dt);
  const TDateTime r = Dt + count;
  RequireCalendarDate(r);
  return r;
}

double TEVAL::DaysElapsed(const std::string& D1, const std::string& D2) {
  try {
    const int64_t ms = ElapsedMSecs(ReadDateTimeArg(D1), ReadDateTimeArg(D2));
    return static_cast<double>(ms / kMSecsPerDay);  // toward zero
  } catch (const std::exception& e) {
    LogLine("DaysElapsed", e.what());
    return 0;
  }
}

double TEVAL::TimeElapsed(const std::string& T1, const std::string& T2) {
  try {
    int64_t ms = ElapsedMSecs(ReadDateTimeArg(T1), ReadDateTimeArg(T2));
    // A later first time gives the same hours and minutes with a minus sign.
    const bool back = ms < 0;
    if (back) ms = -ms;
    const int64_t h = ms / kMSecsPerHour;
    const int64_t m = ms / kMSecsPerMinute % 60;
    // Hours and minutes side by side as H.MM, read back as a number: 2 h 30
    // min is 2.3, not 2.5. The text is this function's own, so its point is
    // always ".", whatever the run's decimal separator.
    const std::string text = IntToStr(h) + "." + (m < 10 ? "0" : "") + IntToStr(m);
    TFormatSettings point = FormatSettings();
    point.DecimalSeparator = '.';
    double v = 0;
    if (!TryStrToFloat(text, v, point))
      throw EConvertError("'" + text + "' is not a valid floating point value");
    return back ? -v : v;
  } catch (const std::exception& e) {
    LogLine("TimeElapsed", e.what());
    return 0;
  }
}

std::string TEVAL::AddToTime(const std::string& /*Timestr*/, double /*AddTime*/) { return ""; }

TDateTime TEVAL::AddToMonth(TDateTime Dt, int32_t N) {
  RequireCalendarDate(Dt);
  int y, m, d;
  DecodeDate(Dt, y, m, d);
  // N single month steps, forward or back, land on this month of this year.
  const int64_t months = static_cast<int64_t>(y) * 12 + (m - 1) + N;
  const int64_t ny = FloorDiv(months, 12);
  const int64_t nm = months - ny * 12 + 1;
  return ValidEncodeDate(static_cast<int32_t>(ny), static_cast<int32_t>(nm), d);
}

TDateTime TEVAL::LastDayOfMonth(TDateTime Dt) {
  RequireCalendarDate(Dt);
  int y, m, d;
  DecodeDate(Dt, y, m, d);
  return EncodeDate(y, m, DaysInAMonth(y, m));
}

TDateTime TEVAL::ValidEncodeDate(int32_t y, int32_t m, int32_t d) {
  // Day numbers are 16-bit unsigned, so day 0 steps back to 65535, which
  // fails like any day past the month's end. A number beyond 16 bits is
  // refused, never wrapped into a possible date.
  int64_t day = d;
  for (int attempt = 1;; ++attempt) {
    try {
      return EncodeDate(y, m, static_cast<int>(std::clamp<int64_t>(day, 0, 0x10000)));
    } catch (const EConvertError& e) {
      if (attempt == 4) throw;
      LogLine("ValidEncodeDate", e.what());
    }
    day = day == 0 ? 0xFFFF : day - 1;
  }
}

int32_t TEVAL::Days360(TDateTime StartDate, TDateTime EndDate, const std::string& Method) {
  RequireCalendarDate(StartDate);
  RequireCalendarDate(EndDate);
  const std::string method = LowerCase(Method);
  int y1, m1, d1, y2, m2, d2;
  DecodeDate(StartDate, y1, m1, d1);
  DecodeDate(EndDate, y2, m2, d2);
  if (d1 > 30) StartDate -= 1;
  if (method == "t" || method == "true") {
    if (d2 > 30) EndDate -= 1;
  } else if (d2 == 31 && d1 >= 30) {
    EndDate -= 1;
  }
  DecodeDate(StartDate, y1, m1, d1);
  DecodeDate(EndDate, y2, m2, d2);
  return (y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1);
}

int32_t TEVAL::NetWorkDays(TDateTime StartDate, TDateTime EndDate, int32_t Holidays,
                           const std::string& /*Method*/) {
  RequireCalendarDate(StartDate);
  RequireCalendarDate(EndDate);
  // The dates from StartDate one day at a time while not after EndDate; each
  // whole week of them holds five working days, so only the days after the
  // last whole week are looked at one by one.
  int64_t count = 0;
  if (StartDate <= EndDate) {
    const int64_t days = static_cast<int64_t>(std::floor(EndDate - StartDate)) + 1;
    count = days / 7 * 5;
    for (int64_t k = days / 7 * 7; k < days; ++k) {
      const int dow = DayOfWeek(StartDate + static_cast<double>(k));
      if (dow != 1 && dow != 7) ++count;
    }
  }
  const int64_t r = count - Holidays;
  if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
    throw Exception("Integer overflow");
  return static_cast<int32_t>(r);
}
