#pragma once
// Dates, times and number texts of the run-time library. The format settings
// are one process-wide object with fixed defaults (never the host locale);
// every conversion without an explicit settings argument uses it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// Days since 30 December 1899; the fraction is the time of day. For dates
// before that day the fraction still counts away from zero: -1.25 is
// 29 December 1899 06:00.
using TDateTime = double;

struct TFormatSettings {
  std::string CurrencyString;
  char ThousandSeparator;
  char DecimalSeparator;
  char DateSeparator;
  char TimeSeparator;
  std::string ShortDateFormat, LongDateFormat, ShortTimeFormat, LongTimeFormat, TimeAMString,
      TimePMString;
  std::array<std::string, 12> ShortMonthNames, LongMonthNames;
  // Sunday first.
  std::array<std::string, 7> ShortDayNames, LongDayNames;
  int TwoDigitYearCenturyWindow;
};

const TFormatSettings& DefaultFormatSettings();
TFormatSettings& FormatSettings();
void ResetFormatSettings();

// ---- dates and times ------------------------------------------------------

TDateTime EncodeDate(int y, int m, int d);
bool TryEncodeDate(int y, int m, int d, TDateTime& result);
TDateTime EncodeTime(int h, int n, int s, int ms);
bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& result);
// Decoding rounds to the nearest millisecond, carrying into the date.
void DecodeDate(TDateTime dt, int& y, int& m, int& d);
void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms);
// 1 = Sunday.
int DayOfWeek(TDateTime dt);
bool IsLeapYear(int year);
int DaysInAMonth(int y, int m);
// Joins a date and a time of day keeping the sign rule above.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// Day clamped to the length of the target month; time of day kept.
TDateTime IncMonth(TDateTime dt, int months = 1);

// Local time of the system clock unless a test clock is set.
TDateTime Now();
TDateTime Date();
TDateTime Time();
using TClock = std::function<TDateTime()>;
// An empty function restores the system clock.
void SetNowClock(TClock clock);

// Format codes: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz t tt am/pm a/p ampm / : and quoted text; g and e (era) write
// nothing. "m" right after an hour code means minutes. Codes are case-blind.
std::string FormatDateTime(const std::string& fmt, TDateTime dt);
std::string FormatDateTime(const std::string& fmt, TDateTime dt, const TFormatSettings& fs);

std::string DateToStr(TDateTime dt);
std::string TimeToStr(TDateTime dt);
// Short date, then " " and the long time unless the time is exactly midnight.
std::string DateTimeToStr(TDateTime dt);

// Texts in the order of the short date format, with the current separators.
TDateTime StrToDate(const std::string& s);
TDateTime StrToTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s);
bool TryStrToDate(const std::string& s, TDateTime& value);
bool TryStrToTime(const std::string& s, TDateTime& value);
bool TryStrToDateTime(const std::string& s, TDateTime& value);
bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& fs);

// ---- numbers --------------------------------------------------------------

std::string IntToStr(int64_t value);
// Leading blanks, a sign, decimal digits or "$"/"0x" hex; nothing after.
int StrToInt(const std::string& s);
int StrToIntDef(const std::string& s, int def);
bool TryStrToInt(const std::string& s, int& value);
int64_t StrToInt64(const std::string& s);
int64_t StrToInt64Def(const std::string& s, int64_t def);
bool TryStrToInt64(const std::string& s, int64_t& value);

// Blanks around the number, the decimal separator of the settings, an
// optional exponent; no thousands separators.
double StrToFloat(const std::string& s);
double StrToFloatDef(const std::string& s, double def);
bool TryStrToFloat(const std::string& s, double& value);
bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& fs);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// At most 15 significant digits, no exponent while the decimal exponent lies
// between -5 and 14 ("1E15", "1E-5", "1.5E-7").
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& fs);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs);
// Sections "positive;negative;zero" of "0", "#", ".", ",", "E+"/"E-", quoted
// text. Rounds half away from zero on the 15-digit decimal text.
std::string FormatFloat(const std::string& fmt, double value);
std::string FormatFloat(const std::string& fmt, double value, const TFormatSettings& fs);

// The helper threads a large piece of work takes beside its caller's: the
// given count of threads less the caller's, or with Threads 0 one for every
// two cores, at most three.
int HelperThreads(int Threads);
