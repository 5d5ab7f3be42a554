// Dates and times: encode/decode, the format codes, and reading texts back.

#include <cmath>

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Checks the conversions between calendar fields, day numbers held in a double, and text. The
// format settings and the clock are shared by the functions under test, so the fixture sets both
// to known values before a test and puts them back afterwards. Tests that change a separator, a
// date order or the clock rely on that reset. Expected values are mostly built with EncodeDate and
// EncodeTime, which the first test pins to literal day numbers.
class RtlDateTime : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFormatSettings();
    // A fixed "now": 15 June 2025 10:00.
    SetNowClock([] { return EncodeDate(2025, 6, 15) + EncodeTime(10, 0, 0, 0); });
  }
  // Without this, a separator changed in one test or the fixed clock would leak into whatever runs
  // next in the same process.
  void TearDown() override {
    ResetFormatSettings();
    SetNowClock(nullptr);
  }
};

TEST_F(RtlDateTime, EncodeDecodeAroundTheEpochAndNegativeDays) {
  // Day 0 is 30 December 1899. Whole days count from there in both directions.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2024, 12, 25), 45651.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);

  // Before 1899 the fraction still counts as time of day away from zero.
  int y, m, d, h, n, s, ms;
  // The whole part -1 gives 29 December and the fraction 0.25 gives 06:00, although -1.25 is the
  // smaller number. Rounding down to -2 would give the wrong day.
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{1899, 12, 29, 6, 0, 0, 0}));
  // With no whole day, the sign has nothing to act on: -0.5 is noon on day 0, just as 0.5 is.
  DecodeDate(-0.5, y, m, d);
  DecodeTime(-0.5, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h}), (std::vector<int>{1899, 12, 30, 12}));
  // Composing on a negative day subtracts the time: -1 and 0.25 make -1.25. Plain addition would
  // give -0.75, which reads as 18:00 on 30 December.
  EXPECT_EQ(ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), -1.25);

  // The years mix both ends of the range with leap years (1600, 2000, 2024) and the century year
  // 1900, which is not one. The last day of February is where a wrong leap rule would show.
  for (int year : {1, 1600, 1899, 1900, 2000, 2024, 9999}) {
    for (int month : {1, 2, 12}) {
      DecodeDate(EncodeDate(year, month, DaysInAMonth(year, month)), y, m, d);
      EXPECT_EQ(y, year);
      EXPECT_EQ(m, month);
      EXPECT_EQ(d, DaysInAMonth(year, month));
    }
  }
}

TEST_F(RtlDateTime, DecodeRoundsToTheMillisecondAndCarriesIntoTheDate) {
  int y, m, d, h, n, s, ms;
  DecodeTime(0.99999999, h, n, s, ms);  // 86399999.1 ms
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{23, 59, 59, 999}));
  // The fraction is about 86399999.99 ms and rounds up to a full day, so the carry runs through
  // day, month and year. DecodeDate and DecodeTime must round alike, or the pair would read as
  // midnight at the start of 31 December.
  const TDateTime almostNextDay = EncodeDate(2024, 12, 31) + 0.9999999999;
  DecodeDate(almostNextDay, y, m, d);
  DecodeTime(almostNextDay, h, n, s, ms);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}), (std::vector<int>{2025, 1, 1, 0, 0, 0, 0}));
  // 10:30:05.123 survives the trip through a double.
  DecodeTime(EncodeTime(10, 30, 5, 123), h, n, s, ms);
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{10, 30, 5, 123}));
  EXPECT_EQ(FormatDateTime("hh:nn:ss", 0.99999999), "23:59:59");
}

TEST_F(RtlDateTime, EncodeRejectsBadArguments) {
  TDateTime v;
  // A century year is a leap year only when 400 divides it, so 29 February exists in 2000 but not
  // in 1900.
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, v));
  EXPECT_FALSE(TryEncodeDate(2024, 4, 31, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  try {
    EncodeDate(2024, 2, 30);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  try {
    EncodeTime(25, 0, 0, 0);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to time encode");
  }
}

TEST_F(RtlDateTime, DayOfWeekIncMonthAndClock) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 12, 25)), 4);  // Wednesday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1);  // Sunday, a negative day
  // This value is -1.75, which is still day -1, a Friday. Rounding down to -2 would answer
  // Thursday.
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 29) - 0.75), 6);

  // A day the target month lacks is cut to that month's last day: 31 January plus one month is 29
  // February in a leap year.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 11, 15), 3), EncodeDate(2025, 2, 15));
  // Going back 13 months from January 2024 crosses two year ends and lands in December 2022.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 10), -13), EncodeDate(2022, 12, 10));
  EXPECT_DOUBLE_EQ(IncMonth(EncodeDate(2024, 1, 10) + 0.5, 1), EncodeDate(2024, 2, 10) + 0.5);

  EXPECT_EQ(Date(), EncodeDate(2025, 6, 15));
  EXPECT_DOUBLE_EQ(Time(), EncodeTime(10, 0, 0, 0));
  // A null clock brings back the real time, so only a lower bound can be checked here.
  SetNowClock(nullptr);
  EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

struct FormatCase {
  const char* fmt;
  const char* expected;
};

TEST_F(RtlDateTime, FormatDateTimeCodes) {
  // Wednesday 5 March 2025 14:07:09.045
  const TDateTime dt = EncodeDate(2025, 3, 5) + EncodeTime(14, 7, 9, 45);
  // Codes are case-blind and their length picks the form: d gives 5, dd 05, ddd Wed. An m is a
  // month unless an hour code came before it, g and e codes yield nothing here, and an empty
  // format acts as c. Quoted or unknown characters are copied through.
  const FormatCase cases[] = {
      {"d/m/yy", "5/3/25"},
      {"dd/mm/yyyy", "05/03/2025"},
      {"DD-MM-YYYY", "05-03-2025"},
      {"ddd dddd", "Wed Wednesday"},
      {"ddddd", "05/03/2025"},
      {"dddddd", "05 March 2025"},
      {"mmm mmmm", "Mar March"},
      {"yyyy/mm/dd hh:nn:ss", "2025/03/05 14:07:09"},
      {"h:m:s", "14:7:9"},
      {"hh:mm", "14:07"},          // m after an hour code is minutes
      {"hh' h 'mm", "14 h 07"},    // also across quoted text
      {"z zzz", "45 045"},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"hh:nn am/pm", "02:07 pm"},
      {"h AM/PM", "2 PM"},
      {"h a/p", "2 p"},
      {"hh ampm", "02 PM"},
      {"c", "05/03/2025 14:07:09"},
      {"", "05/03/2025 14:07:09"},
      {"\"dd\" 'mm' dd", "dd mm 05"},
      {"ggee yyyy", " 2025"},
      {"[d]x!", "[5]x!"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, dt), c.expected) << c.fmt;

  // The twelve-hour clock has no hour 0: 00:05 is written 12:05 am, and 12:05 stays 12:05 with the
  // p marker.
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", EncodeTime(0, 5, 0, 0)), "12:05 am");
  EXPECT_EQ(FormatDateTime("hh:nn a/p", EncodeTime(12, 5, 0, 0)), "12:05 p");
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2025, 3, 5)), "05/03/2025");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", EncodeDate(1899, 12, 29) - 0.75), "29/12/1899");
}

TEST_F(RtlDateTime, SeparatorsAndNamesComeFromTheSettings) {
  const TDateTime dt = EncodeDate(2024, 12, 25) + EncodeTime(10, 30, 5, 0);
  // The slash and colon in a format stand for the current separators, so the same format string
  // now writes dashes and dots.
  FormatSettings().DateSeparator = '-';
  FormatSettings().TimeSeparator = '.';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", dt), "25-12-2024 10.30.05");
  EXPECT_EQ(DateTimeToStr(dt), "25-12-2024 10.30.05");

  // The month names count from 0, so index 11 is December. Settings passed as an argument apply to
  // that call.
  TFormatSettings fs = DefaultFormatSettings();
  fs.LongMonthNames[11] = "Dezember";
  EXPECT_EQ(FormatDateTime("d mmmm yyyy", dt, fs), "25 Dezember 2024");
}

TEST_F(RtlDateTime, DateTimeToStrLeavesOutMidnight) {
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 12, 25)), "25/12/2024");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 12, 25) + EncodeTime(0, 0, 1, 0)), "25/12/2024 00:00:01");
  // DateToStr drops the time and TimeToStr drops the date, so each shows only its own half of the
  // value.
  EXPECT_EQ(DateToStr(EncodeDate(2024, 12, 25) + 0.5), "25/12/2024");
  EXPECT_EQ(TimeToStr(EncodeDate(2024, 12, 25) + 0.5), "12:00:00");
}

struct ReadCase {
  const char* text;
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;  // y == 0: not a valid text
};

TEST_F(RtlDateTime, StrToDateTimeReadsTheShortDateOrder) {
  // Two-digit years fall between 1975 and 2074 because now is 2025: 74 becomes 2074, but 75 would
  // be 50 years ahead and becomes 1975. Day and month are not swapped to rescue 12/25/2024, and
  // leftover text makes the whole reading fail.
  const ReadCase cases[] = {
      {"25/12/2024", 2024, 12, 25, 0, 0, 0, 0},
      {" 5/3/2024 ", 2024, 3, 5, 0, 0, 0, 0},
      {"25 / 12 / 2024", 2024, 12, 25, 0, 0, 0, 0},
      {"25/12", 2025, 12, 25, 0, 0, 0, 0},    // the current year
      {"25/12/24", 2024, 12, 25, 0, 0, 0, 0},  // two digits: within 50 years of now
      {"25/12/74", 2074, 12, 25, 0, 0, 0, 0},
      {"25/12/75", 1975, 12, 25, 0, 0, 0, 0},
      {"25/12/2024 10:30", 2024, 12, 25, 10, 30, 0, 0},
      {"25/12/2024 10:30:05", 2024, 12, 25, 10, 30, 5, 0},
      {"25/12/2024 10:30:05.250", 2024, 12, 25, 10, 30, 5, 250},
      {"25/12/2024 10:30 PM", 2024, 12, 25, 22, 30, 0, 0},
      {"25/12/2024 12:00 am", 2024, 12, 25, 0, 0, 0, 0},
      {"10:30", 1899, 12, 30, 10, 30, 0, 0},  // a time alone
      {"31/02/2024", 0},
      {"12/25/2024", 0},
      {"25-12-2024", 0},
      {"25/12/2024x", 0},
      {"25/12/2024 10:30 x", 0},
      {"25/12/2024 25:00", 0},
      {"25/12/2024 13:00 PM", 0},
      {"", 0},
      {"abc", 0},
  };
  for (const auto& c : cases) {
    TDateTime v = -1;
    const bool ok = TryStrToDateTime(c.text, v);
    EXPECT_EQ(ok, c.y != 0) << c.text;
    // Refused texts have no value to compare, and encoding their year 0 would raise.
    if (!ok || c.y == 0) continue;
    EXPECT_DOUBLE_EQ(v, EncodeDate(c.y, c.m, c.d) + EncodeTime(c.h, c.n, c.s, c.ms)) << c.text;
  }
}

TEST_F(RtlDateTime, StrToDateAndTimeAndTheirErrors) {
  EXPECT_EQ(StrToDate("25/12/2024"), EncodeDate(2024, 12, 25));
  EXPECT_DOUBLE_EQ(StrToTime("10:30:05"), EncodeTime(10, 30, 5, 0));
  // The pm marker may also stand before the time, and 3:15 then becomes 15:15.
  EXPECT_DOUBLE_EQ(StrToTime("pm 3:15"), EncodeTime(15, 15, 0, 0));
  TDateTime v;
  // The narrower readers refuse the other half: a date with a time after it is no date, and a date
  // is no time.
  EXPECT_FALSE(TryStrToDate("25/12/2024 10:30", v));
  EXPECT_FALSE(TryStrToTime("25/12/2024", v));

  struct ErrorCase {
    TDateTime (*fn)(const std::string&);
    const char* text;
    const char* message;
  };
  const ErrorCase errors[] = {
      {StrToDate, "32/01/2024", "'32/01/2024' is not a valid date"},
      {StrToTime, "10:61", "'10:61' is not a valid time"},
      {StrToDateTime, "25/12/2024 x", "'25/12/2024 x' is not a valid date and time"},
  };
  // The message quotes the text as given and names the kind that was asked for, so the three
  // functions differ in their last words.
  for (const auto& e : errors) {
    try {
      e.fn(e.text);
      ADD_FAILURE() << e.text;
    } catch (const EConvertError& ex) {
      EXPECT_STREQ(ex.what(), e.message);
    }
  }
}

TEST_F(RtlDateTime, ReadingFollowsOtherOrdersAndSeparators) {
  // The order of day, month and year comes from ShortDateFormat. The separator is a setting of its
  // own and has to be changed along with it, as the second case does.
  FormatSettings().ShortDateFormat = "mm/dd/yyyy";
  EXPECT_EQ(StrToDate("12/25/2024"), EncodeDate(2024, 12, 25));
  FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  FormatSettings().DateSeparator = '-';
  EXPECT_EQ(StrToDate("2024-12-25"), EncodeDate(2024, 12, 25));
  // With the year left out, the remaining parts keep their order and the year comes from the fixed
  // clock.
  EXPECT_EQ(StrToDate("12-25"), EncodeDate(2025, 12, 25));
  // What is written reads back.
  const TDateTime dt = EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 0);
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(dt)), dt);
}

}  // namespace
