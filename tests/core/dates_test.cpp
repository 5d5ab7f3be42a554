// Date texts per database kind, the reverse reading of a kind's date text,
// lenient date reading, the case-blind comparison start, table-name folding
// in SQL text and the local/universal time shift.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/TestSupport.h"

namespace {

class DatesTest : public qntest::TempStartFolder {
 protected:
  void TearDown() override {
    ResetFormatSettings();
    qntest::TempStartFolder::TearDown();
  }
  static TDateTime At(int h, int n, int s) { return EncodeDate(2024, 12, 25) + EncodeTime(h, n, s, 0); }
};

TEST_F(DatesTest, ConvertToDBDateTimeWritesEachKindsText) {
  struct Case {
    const char* kind;
    TDateTime dt;
    const char* expected;
  };
  const Case cases[] = {
      {"oracle", At(10, 30, 5), "25/12/2024 10:30:05"},
      {"oracle", At(0, 0, 0), "25/12/2024 00:00:00"},
      {"ms sql", At(10, 30, 5), "12/25/2024 10:30:05"},
      {"ms sql", At(0, 0, 0), "12/25/2024"},
      // One second past midnight has a time of day, so it is written.
      {"ms sql", At(0, 0, 1), "12/25/2024 00:00:01"},
      // "mm" after the hour is minutes, not the month.
      {"mysql", At(10, 7, 5), "2024-12-25 10:07:05"},
      {"mysql", At(0, 0, 0), "2024-12-25"},
      {"postgre", At(10, 30, 5), "25/12/2024 10:30:05"},
      {"postgre", At(0, 0, 0), "25/12/2024 00:00:00"},
      {"access", At(0, 0, 0), "25/12/2024 00:00:00"},
      {"access", At(23, 59, 59), "25/12/2024 23:59:59"},
      // Kinds are compared exactly: anything else takes the common form.
      {"MySQL", At(0, 0, 0), "25/12/2024 00:00:00"},
  };
  TGeneralFunctions gf;
  for (const Case& c : cases)
    EXPECT_EQ(gf.ConvertToDBDateTime(c.kind, c.dt), c.expected) << c.kind << " " << c.dt;
}

TEST_F(DatesTest, DatePatternsFollowTheProcessSeparators) {
  FormatSettings().DateSeparator = '-';
  FormatSettings().TimeSeparator = '.';
  TGeneralFunctions gf;
  EXPECT_EQ(gf.ConvertToDBDateTime("oracle", At(10, 30, 5)), "25-12-2024 10.30.05");
  EXPECT_EQ(gf.ConvertToDBDateTime("ms sql", At(0, 0, 0)), "12-25-2024");
  EXPECT_EQ(gf.ConvertToDBDateTime("mysql", At(10, 30, 5)), "2024-12-25 10.30.05");
  EXPECT_EQ(gf.ConvertDateTime("mysql", At(10, 30, 5)), "'2024-12-25 10.30.05'");
  // The server reads styles 103 and 108 with fixed separators.
  EXPECT_EQ(gf.ConvertDateTime("ms sql", At(10, 30, 5)),
            "(CONVERT(DATETIME, '25/12/2024', 103) + CONVERT(DATETIME, '10:30:05', 108))");
}

TEST_F(DatesTest, ConvertDateTimeGivesAnExpressionPerKind) {
  struct Case {
    const char* kind;
    TDateTime dt;
    const char* expected;
  };
  const Case cases[] = {
      {"oracle", At(10, 30, 5), "to_date('25/12/2024 10:30:05','dd-mm-yyyy hh24:mi:ss')"},
      {"oracle", At(0, 0, 0), "to_date('25/12/2024','dd-mm-yyyy hh24:mi:ss')"},
      {"ms sql", At(10, 30, 5),
       "(CONVERT(DATETIME, '25/12/2024', 103) + CONVERT(DATETIME, '10:30:05', 108))"},
      {"ms sql", At(0, 0, 0),
       "(CONVERT(DATETIME, '25/12/2024', 103) + CONVERT(DATETIME, '00:00:00', 108))"},
      {"mysql", At(10, 30, 5), "'2024/12/25 10:30:05'"},
      {"postgre", At(10, 30, 5), "'25/12/2024 10:30:05'"},
      {"access", At(0, 0, 0), "'25/12/2024 00:00:00'"},
  };
  TGeneralFunctions gf;
  for (const Case& c : cases) EXPECT_EQ(gf.ConvertDateTime(c.kind, c.dt), c.expected) << c.kind;
}

TEST_F(DatesTest, ToShortDateFormatReadsTheKindsPartOrder) {
  struct Case {
    const char* kind;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"ms sql", "12-25-2024", "25/12/2024"},
      {"mysql", "2024.12.25", "25/12/2024"},
      {"oracle", "25-Dec-2024", "25/12/2024"},
      {"oracle", "5/1/2024", "05/01/2024"},
      // Mixed separators count alike; after the third one the rest is ignored.
      {"oracle", "25.12/2024-junk", "25/12/2024"},
      {"ms sql", "Dec/25/2024", "25/12/2024"},
      {"postgre", "25/12/2024", ""},
      {"access", "anything", ""},
  };
  TGeneralFunctions gf;
  gf.ShortDateFormat.ShortDateFormat = "dd/MM/yyyy";
  for (const Case& c : cases)
    EXPECT_EQ(gf.ToShortDateFormat(c.kind, c.text), c.expected) << c.kind << " " << c.text;
}

TEST_F(DatesTest, ToShortDateFormatUsesTheContextsRecord) {
  TGeneralFunctions gf;
  gf.ShortDateFormat.ShortMonthNames[11] = "Dez";
  gf.ShortDateFormat.ShortDateFormat = "yyyy/mm/dd";
  EXPECT_EQ(gf.ToShortDateFormat("oracle", "25-Dez-2024"), "2024/12/25");
  // The month names are compared exactly.
  EXPECT_THROW(gf.ToShortDateFormat("oracle", "25-Dec-2024"), EConvertError);
  // Separators come from the process's settings, not the record's.
  FormatSettings().DateSeparator = '.';
  EXPECT_EQ(gf.ToShortDateFormat("oracle", "25-12-2024"), "2024.12.25");
}

TEST_F(DatesTest, ToShortDateFormatRejectsWhatIsNoDate) {
  const std::pair<const char*, const char*> cases[] = {
      {"oracle", "xx-12-2024"},   // day not a number
      {"oracle", "25-12-20x4"},   // year not a number
      {"oracle", "25-dec-2024"},  // month name in the wrong case
      {"oracle", "25-12"},        // too few parts: 12 lands in the year, no month
      {"mysql", "2024-12"},       // likewise, 12 lands in the day
      {"ms sql", "13-25-2024"},   // no 13th month
      {"oracle", "31-02-2024"},
      {"mysql", "2024-12-25 10:30:05"},
  };
  TGeneralFunctions gf;
  for (const auto& [kind, text] : cases)
    EXPECT_THROW(gf.ToShortDateFormat(kind, text), EConvertError) << kind << " " << text;
}

TEST_F(DatesTest, StrtodtzReadsBlankAsTheDummyDate) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.strtodtz(""), EncodeDate(1900, 1, 1));
  EXPECT_EQ(gf.strtodtz(" \t "), EncodeDate(1900, 1, 1));
  EXPECT_DOUBLE_EQ(gf.strtodtz("25/12/2024 10:30:05"), At(10, 30, 5));
  EXPECT_THROW(gf.strtodtz("tomorrow"), EConvertError);
}

TEST_F(DatesTest, SQLTrimLowerByKind) {
  TGeneralFunctions gf;
  EXPECT_EQ(gf.SQLTrimLower("access"), "LCase(Trim(");
  EXPECT_EQ(gf.SQLTrimLower("ACCESS"), "Lower(Trim(");
  EXPECT_EQ(gf.SQLTrimLower("postgre"), "Lower(Trim(");
}

TEST_F(DatesTest, CallChangeTableNametoLowercaseLowersTheNameAfterTheWord) {
  struct Case {
    const char* sql;
    const char* word;
    const char* expected;
  };
  const Case cases[] = {
      {"select * from Orders", " from ", "select * from orders"},
      {"SELECT * FROM Orders WHERE Id=1", " from ", "SELECT * FROM orders WHERE Id=1"},
      // The first earlier use after a blank (a column prefix) follows.
      {"select Orders.Id from Orders", " from ", "select orders.Id from orders"},
      {"select a,Orders.Id from Orders", " from ", "select a,Orders.Id from orders"},
      // A sub-query is left alone; its own " from " lowers its table.
      {"select * from (select x from Items) t", " from ", "select * from (select x from items) t"},
      {"select * from TabA union select * from TabB", " from ",
       "select * from taba union select * from tabb"},
      // Line breaks come back as blanks.
      {"select *\r\nfrom Orders\nwhere Id=1", " from ", "select *  from orders where Id=1"},
      {"select * from A join Bee on A.x=Bee.x", " join ", "select * from A join bee on A.x=Bee.x"},
      {"select 1", " from ", "select 1"},
  };
  TGeneralFunctions gf;
  for (const Case& c : cases)
    EXPECT_EQ(gf.CallChangeTableNametoLowercase(c.sql, c.word), c.expected) << c.sql;
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(DatesTest, LocaleToGMTShiftsByTheZonesBias) {
  TGeneralFunctions gf;
  const TDateTime local = At(10, 30, 0);
  {
    ScopedTimeZone tz("IST-5:30");  // five and a half hours east of universal time
    EXPECT_NEAR(gf.LocaleToGMT(local), At(5, 0, 0), 1e-9);
    EXPECT_NEAR(gf.GMTToLocale(At(5, 0, 0)), local, 1e-9);
  }
  {
    ScopedTimeZone tz("EST5");
    EXPECT_NEAR(gf.LocaleToGMT(local), At(15, 30, 0), 1e-9);
  }
  {
    ScopedTimeZone tz("UTC0");
    EXPECT_EQ(gf.LocaleToGMT(local), local);
  }
}

}  // namespace
