// The date and time functions as expressions call them: one table of calls
// per family, each row with the value (or the evaluation's error) and the
// error-log lines the call must leave. The clock is fixed at 14/03/2024
// 09:41:07, so "today" is a known date. Several rows pin results that stored
// expressions rely on although they look odd: "CTOD" of unreadable text is
// today, "AddToDate" falls back to 01/01/1990, "ValidEncodeDate" logs three
// tries before it fails, "AddToTime" is always empty.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace {

struct Case {
  std::string expr;
  std::string value;  // when the evaluation succeeds
  std::string error;  // the evaluation's message when it fails
  std::string logged = "";  // the method of the "\uParse\" lines written
  int lines = 0;            // how many such lines
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.expr; }

class DateFunctionsBase : public qntest::TempStartFolder {
 protected:
  DateFunctionsBase() : e(nullptr, &ctx) {
    ctx.IsService = true;
    ctx.Zyv_logstr = "14/03/2024 09:41:07\\qn\\ravi";
    ctx.DoDebug->Zyv_logfname = StartPath() + "errors.txt";
    SetNowClock([] { return EncodeDate(2024, 3, 14) + EncodeTime(9, 41, 7, 0); });
  }
  ~DateFunctionsBase() override { SetNowClock(nullptr); }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string text = ReadFile("errors.txt");
    for (size_t from = 0; from < text.size();) {
      size_t end = text.find("\r\n", from);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(from, end - from));
      from = end + 2;
    }
    return lines;
  }

  void Check(const Case& c) {
    const bool ok = e.Evaluate(c.expr);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << e.ErrorMsg;
      EXPECT_EQ(e.Value, c.value);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(e.ErrorMsg, c.error);
    }
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(static_cast<int>(lines.size()), c.lines);
    const std::string head = ctx.Zyv_logstr + "\\uParse\\" + c.logged + " - ";
    for (const std::string& line : lines) EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  }

  TGeneralFunctions ctx;
  TEVAL e;
};

class DateCases : public DateFunctionsBase, public ::testing::WithParamInterface<Case> {};

TEST_P(DateCases, ValueAndLogLines) { Check(GetParam()); }

const Case kTextForms[] = {
    {"DTOC({05/02/2024 10:30:00})", "05/02/2024", ""},
    {"DTOC({05/02/2024})", "05/02/2024", ""},
    {"CMonthYear({05/02/2024 10:30:00})", "February 2024", ""},
    {"MandY({05/02/2024 10:30:00})", "Feb 2024", ""},
    {"dayofdate({05/02/2024 10:30:00})", "5", ""},
    {"monthofdate({05/02/2024})", "2", ""},
    {"yearofdate({05/02/2024})", "2024", ""},
    {"FormatDateTime({dddd d mmmm yyyy hh:mm}, {05/02/2024 10:30:00})",
     "Monday 5 February 2024 10:30", ""},
    {"FormatDateTime({ddd yy/mm/dd \"at\" h:nn am/pm}, {05/02/2024 14:05:00})",
     "Mon 24/02/05 at 2:05 pm", ""},
    {"Date()", "14/03/2024", ""},
    {"Time()", "09:41:07", ""},
    {"CTOD({ 05/02/2024 })", "05/02/2024", ""},
    {"AddToTime({10:00:00}, {1.5})", "", ""},
    {"AddToTime({10:00:00}, {soon})", "", "'soon' is not a valid floating point value"},
    {"dayofdate({someday})", "", "'someday' is not a valid date and time"},
    {"DTOC({31/02/2024})", "", "'31/02/2024' is not a valid date and time"},
};
INSTANTIATE_TEST_SUITE_P(TextForms, DateCases, ::testing::ValuesIn(kTextForms));

const Case kMonthArithmetic[] = {
    {"AddToMonth({31/01/2024}, 1)", "29/02/2024", "", "ValidEncodeDate", 2},
    {"AddToMonth({31/01/2023}, 1)", "28/02/2023", "", "ValidEncodeDate", 3},
    {"AddToMonth({31/03/2024}, {-1})", "29/02/2024", "", "ValidEncodeDate", 2},
    {"AddToMonth({15/12/2024}, 1)", "15/01/2025", ""},
    {"AddToMonth({15/01/2024}, {-1})", "15/12/2023", ""},
    {"AddToMonth({15/03/2024}, {-27})", "15/12/2021", ""},
    {"AddToMonth({15/01/2024 10:30:00}, 13)", "15/02/2025", ""},
    {"AddToMonth({15/03/2024}, 0)", "15/03/2024", ""},
    {"AddToMonth({15/01/0001}, {-1})", "", "Invalid argument to date encode", "ValidEncodeDate", 3},
    {"LastDayOfMonth({10/02/2100})", "28/02/2100", ""},
    {"LastDayOfMonth({10/02/2000})", "29/02/2000", ""},
    {"LastDayOfMonth({10/02/2024 18:00:00})", "29/02/2024", ""},
    {"LastDayOfMonth({03/04/2023})", "30/04/2023", ""},
    {"LastDayOfMonth({01/12/2023})", "31/12/2023", ""},
    {"ValidEncodeDate(2023, 2, 31)", "28/02/2023", "", "ValidEncodeDate", 3},
    {"ValidEncodeDate(2023, 4, 31)", "30/04/2023", "", "ValidEncodeDate", 1},
    {"ValidEncodeDate(2024, 2, 29)", "29/02/2024", ""},
    {"ValidEncodeDate(2023, 13, 1)", "", "Invalid argument to date encode", "ValidEncodeDate", 3},
    // beyond 16 bits a day is refused, not wrapped round to day 31
    {"ValidEncodeDate(2023, 1, 65567)", "", "Invalid argument to date encode", "ValidEncodeDate",
     3},
    {"AddToDate({28/02/2024}, 1)", "29/02/2024", ""},
    {"AddToDate({01/03/2024}, {-1})", "29/02/2024", ""},
    {"AddToDate({31/12/2023}, 366)", "31/12/2024", ""},
};
INSTANTIATE_TEST_SUITE_P(MonthArithmetic, DateCases, ::testing::ValuesIn(kMonthArithmetic));

const Case kInvalidDates[] = {
    {"MakeDate(5, 2, 2023)", "05/02/2023", ""},
    {"MakeDate(31, 2, 2023)", "", "", "CallFunction", 1},
    {"MakeDate(29, 2, 2023)", "", "", "CallFunction", 1},
    {"MakeDate(1, 13, 2023)", "", "", "CallFunction", 1},
    {"MakeDate(0, 1, 2023)", "", "", "CallFunction", 1},
    // 67559 is 2023 in 16 bits: refused, not taken as 2023
    {"MakeDate(1, 1, 67559)", "", "", "CallFunction", 1},
    {"MakeDate({x}, 1, 2023)", "", "'x' is not a valid integer value"},
    {"AddToDate({abc}, 5)", "01/01/1990", "", "CallFunction", 1},
    {"AddToDate({}, 5)", "01/01/1990", "", "CallFunction", 1},
    {"AddToDate({28/02/2024 10:00:00}, 1)", "01/01/1990", "", "CallFunction", 1},
    {"AddToDate({28/02/2024}, {x})", "01/01/1990", "", "CallFunction", 1},
    {"AddToDate({31/12/9999}, 1)", "01/01/1990", "", "CallFunction", 1},
    {"CTOD({})", "14/03/2024", "", "CTOD", 1},
    {"CTOD({abc})", "14/03/2024", "", "CTOD", 1},
    {"CTOD({31/02/2024})", "14/03/2024", "", "CTOD", 1},
    {"CTOD({05/02/2024 10:30:00})", "14/03/2024", "", "CTOD", 1},
    {"Days360({31/01/2024 10:00:00}, {01/02/2024}, {})", "",
     "'31/01/2024 10:00:00' is not a valid date"},
    {"NetWorkDays({01/01/2024}, {07/01/2024}, {1.5}, {})", "",
     "'1.5' is not a valid integer value"},
};
INSTANTIATE_TEST_SUITE_P(InvalidDates, DateCases, ::testing::ValuesIn(kInvalidDates));

const Case kDays360[] = {
    {"Days360({15/01/2024}, {31/03/2024}, {})", "76", ""},
    {"Days360({15/01/2024}, {31/03/2024}, {true})", "75", ""},
    {"Days360({15/01/2024}, {31/03/2024}, {T})", "75", ""},
    {"Days360({15/01/2024}, {31/03/2024}, {false})", "76", ""},
    {"Days360({31/01/2024}, {31/03/2024}, {})", "60", ""},
    {"Days360({31/01/2024}, {31/03/2024}, {true})", "60", ""},
    // the US rule moves the end only when the start is on day 30 or later
    {"Days360({30/01/2024}, {31/03/2024}, {})", "60", ""},
    {"Days360({29/01/2024}, {31/03/2024}, {})", "62", ""},
    {"Days360({29/01/2024}, {31/03/2024}, {t})", "61", ""},
    // no month-end rule for February
    {"Days360({28/02/2024}, {31/03/2024}, {})", "33", ""},
    {"Days360({31/12/2023}, {01/01/2024}, {})", "1", ""},
    {"Days360({31/03/2024}, {15/01/2024}, {})", "-75", ""},
};
INSTANTIATE_TEST_SUITE_P(Days360, DateCases, ::testing::ValuesIn(kDays360));

const Case kNetWorkDays[] = {
    {"NetWorkDays({01/01/2024}, {07/01/2024}, 0, {})", "5", ""},
    {"NetWorkDays({01/01/2024}, {07/01/2024}, 1, {})", "4", ""},
    {"NetWorkDays({01/01/2024}, {07/01/2024}, {-3}, {true})", "8", ""},
    {"NetWorkDays({07/01/2024}, {01/01/2024}, 2, {})", "-2", ""},
    {"NetWorkDays({01/01/2024}, {01/01/2024}, 0, {})", "1", ""},
    {"NetWorkDays({06/01/2024}, {06/01/2024}, 0, {})", "0", ""},
    {"NetWorkDays({06/01/2024}, {08/01/2024}, 0, {})", "1", ""},
    {"NetWorkDays({01/01/2024}, {31/12/2024}, 0, {})", "262", ""},
    // the whole calendar, which starts on a Monday
    {"NetWorkDays({01/01/0001}, {31/12/9999}, 0, {})", "2608615", ""},
};
INSTANTIATE_TEST_SUITE_P(NetWorkDays, DateCases, ::testing::ValuesIn(kNetWorkDays));

const Case kElapsed[] = {
    {"DaysElapsed({01/01/2024 18:00:00}, {02/01/2024 06:00:00})", "0", ""},
    {"DaysElapsed({02/01/2024 06:00:00}, {01/01/2024 18:00:00})", "0", ""},
    {"DaysElapsed({01/01/2024 10:00:00}, {02/01/2024 10:00:00})", "1", ""},
    {"DaysElapsed({01/01/2024}, {01/03/2024})", "60", ""},
    {"DaysElapsed({10/01/2024}, {01/01/2024})", "-9", ""},
    {"DaysElapsed({abc}, {01/01/2024})", "0", "", "DaysElapsed", 1},
    {"TimeElapsed({01/01/2024 10:00:00}, {02/01/2024 11:15:00})", "25.15", ""},
    {"TimeElapsed({10:00}, {12:05})", "2.05", ""},
    {"TimeElapsed({10:00}, {12:30})", "2.3", ""},
    {"TimeElapsed({01/01/2024 10:10:00}, {01/01/2024 12:20:00})", "2.1", ""},
    {"TimeElapsed({10:00:00}, {10:00:59})", "0", ""},
    {"TimeElapsed({12:05}, {10:00})", "-2.05", ""},
    {"TimeElapsed({10:00}, {})", "0", "", "TimeElapsed", 1},
};
INSTANTIATE_TEST_SUITE_P(Elapsed, DateCases, ::testing::ValuesIn(kElapsed));

class DateFunctions : public DateFunctionsBase {};

TEST_F(DateFunctions, FallbackDateOfAddToDateIsInTheContextsOwnFormat) {
  ctx.ShortDateFormat.ShortDateFormat = "yyyy-mm-dd";
  ASSERT_TRUE(e.Evaluate("AddToDate({abc}, 5)")) << e.ErrorMsg;
  EXPECT_EQ(e.Value, "1990-01-01");
  const std::vector<std::string> once{ctx.Zyv_logstr +
                                      "\\uParse\\CallFunction - 'abc' is not a valid date"};
  EXPECT_EQ(LogLines(), once);
}

TEST_F(DateFunctions, NetWorkDaysCountsEveryWeekdayBetween) {
  // Against a walk of the days one by one, for every start in two weeks and
  // every span up to six weeks, so that no weekday or span length is missed.
  const TDateTime monday = EncodeDate(2024, 1, 1);
  for (int s = 0; s < 14; ++s) {
    for (int span = -2; span <= 42; ++span) {
      const TDateTime from = monday + s, to = from + span;
      int walk = 0;
      for (TDateTime d = from; d <= to; d += 1)
        if (DayOfWeek(d) != 1 && DayOfWeek(d) != 7) ++walk;
      EXPECT_EQ(e.NetWorkDays(from, to, 0, ""), walk) << DateToStr(from) << " to " << DateToStr(to);
    }
  }
}

TEST_F(DateFunctions, ValuesOutsideTheCalendarAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(e.DTOC(1e12), "");
  EXPECT_EQ(e.CMonthYear(1e12), "Invalid Date");
  EXPECT_EQ(e.MandY(nan), "");
  // The last millisecond of 9999 is still a date; a value that rounds past it is not.
  EXPECT_EQ(e.DTOC(2958465.99999998), "31/12/9999");
  EXPECT_EQ(e.DTOC(2958465.999999999), "");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], ctx.Zyv_logstr + "\\uParse\\DTOC - '1000000000000' is not a valid date");
  EXPECT_EQ(lines[1].rfind(ctx.Zyv_logstr + "\\uParse\\CMonthYear - ", 0), 0u);
  EXPECT_EQ(lines[2].rfind(ctx.Zyv_logstr + "\\uParse\\MandY - ", 0), 0u);
  EXPECT_EQ(lines[3].rfind(ctx.Zyv_logstr + "\\uParse\\DTOC - ", 0), 0u);

  // A span of absurd length fails at once instead of being walked.
  EXPECT_THROW(e.NetWorkDays(-1e15, 1e15, 0, ""), EConvertError);
  EXPECT_THROW(e.Days360(0, 1e12, ""), EConvertError);
  EXPECT_THROW(e.AddToMonth(nan, 1), EConvertError);
  EXPECT_THROW(e.LastDayOfMonth(-1e9), EConvertError);
  // A holiday count that takes the result past 32 bits is an error, not a
  // wrapped number.
  const TDateTime monday = EncodeDate(2024, 1, 1);
  EXPECT_THROW(e.NetWorkDays(monday, monday, std::numeric_limits<int32_t>::min(), ""), Exception);
  EXPECT_EQ(e.NetWorkDays(monday, monday - 1, std::numeric_limits<int32_t>::min() + 1, ""),
            std::numeric_limits<int32_t>::max());
}

}  // namespace
