// Number text, separators and rounding; serial numbers and time stamps.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/TestSupport.h"

namespace {

class NumbersTest : public qntest::TempStartFolder {
 protected:
  void TearDown() override {
    ResetFormatSettings();
    qntest::TempStartFolder::TearDown();
  }
  TGeneralFunctions gf;
};

TEST_F(NumbersTest, InsertCommasGroupsByThreesOrLakhs) {
  struct Case {
    bool millions;
    std::string input, expected;
  };
  const std::vector<Case> cases = {
      {false, "1234567.891", "12,34,567.891"},
      {true, "1234567.891", "1,234,567.891"},
      {false, "123456", "1,23,456"},
      {true, "123456", "123,456"},
      {false, "12345678", "1,23,45,678"},
      {true, "12345678", "12,345,678"},
      {false, "1234", "1,234"},
      {true, "1234", "1,234"},
      {false, "-1234", "-1,234"},
      {true, "-1234", "-1,234"},
      {false, "-9876543.21", "-98,76,543.21"},
      {false, "123", "123"},
      {true, "-123.45", "-123.45"},
      {true, "1,23,456", "123,456"},    // old separators go first
      {false, "123,456", "1,23,456"},
      {false, "  1234 ", "1,234"},
      {false, "", ""},
      {false, ".5", ".5"},
      {true, "abcdefg", "a,bcd,efg"},  // not a number: still by position
  };
  for (const Case& c : cases) {
    gf.Millions = c.millions;
    EXPECT_EQ(gf.InsertCommas(c.input), c.expected) << c.input << " millions=" << c.millions;
    EXPECT_EQ(gf.InsertSeparator(c.input), c.expected) << c.input;
  }
}

TEST_F(NumbersTest, RemoveCommasDropsOnlyTheThousandSeparator) {
  EXPECT_EQ(gf.RemoveCommas("1,23,456.50"), "123456.50");
  EXPECT_EQ(gf.RemoveSeparator(",,1,"), "1");
  EXPECT_EQ(gf.RemoveCommas("1 234"), "1 234");
  gf.LocThousandSeparator = "";
  EXPECT_EQ(gf.RemoveCommas("1,234"), "1,234");
  // A longer separator loses one character where it is found, and the
  // search goes on over what is left.
  gf.LocThousandSeparator = "ab";
  EXPECT_EQ(gf.RemoveCommas("1ab2aabb"), "1b2bb");
}

TEST_F(NumbersTest, FormatValuePadsOrCutsWithoutRounding) {
  struct Case {
    std::string value;
    int declen;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"5", 2, "5.00"},
      {"5", 1, "5.00"},  // at least two zeros
      {"5", 4, "5.0000"},
      {"5.12345", 2, "5.12"},
      {"5.129", 2, "5.12"},  // cut, not rounded
      {"-1.999", 1, "-1.9"},
      {"5.1", 8, "5.100000"},  // at most five zeros added
      {"5.", 2, "5.00"},
      {"1,234.5", 3, "1,234.500"},
      {"abc", 0, "abc"},
      {"5.12345", 0, "5.12345"},
      {"", 2, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gf.FormatValue(c.value, c.declen), c.expected) << c.value << " " << c.declen;
}

TEST_F(NumbersTest, MakeFormatStringBuildsTheDisplayMask) {
  EXPECT_EQ(gf.MakeFormatString(10, 2), "######0.00");
  EXPECT_EQ(gf.MakeFormatString(5, 0), "#####");
  EXPECT_EQ(gf.MakeFormatString(3, 2), "0.00");
  EXPECT_EQ(gf.MakeFormatString(0, 0), "");
  EXPECT_EQ(gf.MakeFormatString(-2, 0), "");
}

TEST_F(NumbersTest, LenientConversionsReadBlankAsZeroAndDropSeparators) {
  EXPECT_EQ(gf.strtointz(""), 0);
  EXPECT_EQ(gf.strtointz(" \t "), 0);
  EXPECT_EQ(gf.strtointz("1,234"), 1234);
  EXPECT_EQ(gf.strtointz("  -1,234"), -1234);
  EXPECT_THROW(gf.strtointz("12a"), EConvertError);
  EXPECT_THROW(gf.strtointz("1.5"), EConvertError);

  EXPECT_EQ(gf.strtofloatz("  "), 0);
  EXPECT_EQ(gf.strtofloatz("1,234.5"), 1234.5);
  EXPECT_EQ(gf.strtofloatz(" -12,34,567.25 "), -1234567.25);
  EXPECT_EQ(gf.strtofloatz("1.5E3"), 1500);
  EXPECT_THROW(gf.strtofloatz("1.2.3"), EConvertError);
  try {
    gf.strtofloatz("abc");
    FAIL() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("abc"), std::string::npos) << e.what();
  }
}

// The decimals PRound works at come from the value's 15-digit text, and the
// scale factors are single-precision powers of ten.
TEST_F(NumbersTest, PRoundRoundsPositiveHalfUpAndNegativeTowardZero) {
  struct Case {
    double num;
    int d;
    double expected;
  };
  const std::vector<Case> cases = {
      {2.675, 2, 2.68},  // binary form below the half, text ends in 5
      {0.285, 2, 0.29},
      {1.005, 2, 1.00},  // the scaled product falls short in double precision
      {12.5, 0, 13},
      {2.5, 0, 3},
      {0.3349, 3, 0.335},
      {1234567.891, 2, 1234567.89},
      {125, 2, 125},
      {0, 2, 0},
      {1.2, 3, 1.2},  // fewer decimals than asked: unchanged
      {0.1 + 0.2, 1, 0.3},
      // Negative values are cut toward zero at the d-th decimal; the
      // platform's other programs store amounts rounded the same way, so
      // this must not be "fixed" into symmetric rounding.
      {-2.5, 0, -2},
      {-12.5, 0, -12},
      {-1.236, 2, -1.23},
      {-2.675, 2, -2.67},
      {-0.3349, 3, -0.334},
  };
  // Exact: the stored amounts are compared with what other programs wrote.
  for (const Case& c : cases)
    EXPECT_EQ(gf.PRound(c.num, c.d), c.expected) << c.num << " to " << c.d;

  // 0.1 + 0.2 writes as "0.3": with more decimals asked for than that text
  // shows, the value comes back untouched, binary tail and all.
  EXPECT_EQ(gf.PRound(0.1 + 0.2, 5), 0.1 + 0.2);
  EXPECT_NE(gf.PRound(0.1 + 0.2, 5), 0.3);

  // A full 15-digit text ("0.333333333333333") scales by 10^15 and 10^13,
  // which single precision does not hold exactly; the result keeps that error.
  const double third = gf.PRound(1.0 / 3.0, 2);
  EXPECT_NEAR(third, 0.33, 1e-8);
  EXPECT_NE(third, 0.33);
}

TEST_F(NumbersTest, RealRoundScalesUpWithAnInexactSinglePrecisionFactor) {
  const double r = gf.RealRound(1.2, 3);
  EXPECT_NE(r, 1.2);
  EXPECT_NEAR(r, 1.19999997, 1e-8);
  EXPECT_DOUBLE_EQ(gf.RealRound(2.675, 2), 2.68);
  EXPECT_DOUBLE_EQ(gf.RealRound(-2.5, 0), -2);
  EXPECT_EQ(gf.RealRound(0, 3), 0);
}

TEST_F(NumbersTest, GetNumericVerNoJoinsFourTwoDigitParts) {
  EXPECT_EQ(gf.GetNumericVerNo("10.2.0.15"), 10020015.0);
  EXPECT_EQ(gf.GetNumericVerNo("9.1"), 9010000.0);
  EXPECT_EQ(gf.GetNumericVerNo("123.4.5.6.7"), 123040506.0);  // long part whole, fifth dropped
  EXPECT_EQ(gf.GetNumericVerNo(""), 0);
  EXPECT_LT(gf.GetNumericVerNo("9.9.9.9"), gf.GetNumericVerNo("10.0.0.0"));
  EXPECT_THROW(gf.GetNumericVerNo("1.x.0.0"), EConvertError);
}

class NumbersLocaleTest : public NumbersTest {};

TEST_F(NumbersLocaleTest, CurrencySeparatorDecidesBothSeparators) {
  struct Case {
    std::string cursep, locDecimal, locThousand;
    char fsDecimal, fsThousand;
  };
  const std::vector<Case> cases = {
      {"", ".", ",", '.', ','},
      {",", ".", ",", '.', ','},  // same as the locale: nothing changes
      {".", ",", ".", ',', '.'},
      {" ", ".", " ", '.', ' '},
  };
  for (const Case& c : cases) {
    ResetFormatSettings();
    TGeneralFunctions ctx;
    ctx.LocDecimalSeparator = "?";
    ctx.LocThousandSeparator = "?";
    ctx.CurrencySeparator = c.cursep;
    ctx.ZyvGetLocaleInfo();
    EXPECT_EQ(ctx.LocDecimalSeparator, c.locDecimal) << "'" << c.cursep << "'";
    EXPECT_EQ(ctx.LocThousandSeparator, c.locThousand) << "'" << c.cursep << "'";
    EXPECT_EQ(FormatSettings().DecimalSeparator, c.fsDecimal) << "'" << c.cursep << "'";
    EXPECT_EQ(FormatSettings().ThousandSeparator, c.fsThousand) << "'" << c.cursep << "'";
  }
}

TEST_F(NumbersLocaleTest, SwappedSeparatorsReachEveryLaterConversionAndNothingElse) {
  const TFormatSettings before = FormatSettings();
  const TFormatSettings contextCopy = gf.ShortDateFormat;
  const std::string dummy = gf.DummyDate;
  gf.CurrencySeparator = ".";
  gf.ZyvGetLocaleInfo();

  // The process's conversions.
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
  EXPECT_THROW(StrToFloat("1.5"), EConvertError);
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  // The number helpers.
  gf.Millions = true;
  EXPECT_EQ(gf.InsertCommas("1234567,5"), "1.234.567,5");
  EXPECT_EQ(gf.RemoveCommas("1.234,5"), "1234,5");
  EXPECT_EQ(gf.strtofloatz("1.234,5"), 1234.5);
  EXPECT_EQ(gf.strtointz("1.234"), 1234);
  EXPECT_EQ(gf.FormatValue("5", 2), "5,00");
  EXPECT_EQ(gf.FormatValue("5,129", 2), "5,12");
  EXPECT_EQ(gf.MakeFormatString(6, 2), "##0,00");
  EXPECT_DOUBLE_EQ(gf.PRound(2.675, 2), 2.68);
  EXPECT_DOUBLE_EQ(gf.PRound(-2.675, 2), -2.67);
  EXPECT_EQ(gf.PRound(1.2, 3), 1.2);

  // Nothing else: dates and times keep their settings.
  const TFormatSettings& after = FormatSettings();
  EXPECT_EQ(after.DateSeparator, before.DateSeparator);
  EXPECT_EQ(after.TimeSeparator, before.TimeSeparator);
  EXPECT_EQ(after.ShortDateFormat, before.ShortDateFormat);
  EXPECT_EQ(after.LongTimeFormat, before.LongTimeFormat);
  EXPECT_EQ(after.CurrencyString, before.CurrencyString);
  EXPECT_EQ(after.LongMonthNames, before.LongMonthNames);
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 12, 25) + EncodeTime(10, 30, 5, 0)),
            "25/12/2024 10:30:05");
  EXPECT_EQ(gf.ShortDateFormat.DecimalSeparator, contextCopy.DecimalSeparator);
  EXPECT_EQ(gf.DummyDate, dummy);
  EXPECT_EQ(gf.GenerateNumber(), 1.0);  // serial texts hold no separator

  // A second load of the same settings keeps the swap.
  gf.ZyvGetLocaleInfo();
  EXPECT_EQ(gf.LocDecimalSeparator, ",");
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

class SerialsTest : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    SetNowClock([this] { return now_; });
  }
  void TearDown() override {
    SetNowClock({});
    ResetFormatSettings();
    qntest::TempStartFolder::TearDown();
  }
  void At(int y, int mo, int d, int h, int mi, int s, int ms) {
    now_ = EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
  }
  // The state the settings load leaves after connecting.
  void Connected(int32_t sesCount) {
    gf.SesCount = sesCount;
    gf.GlobalSerialNo = 1;
    gf.SetConnectVariables();
  }
  TDateTime now_ = 0;
  TGeneralFunctions gf;
};

TEST_F(SerialsTest, SerialTextIsConnectionNumberThenSerialNeverCut) {
  EXPECT_EQ(gf.GetNumber(), "00000001");  // before connecting the serials start at 1

  Connected(7);
  EXPECT_EQ(gf.GetNumber(), "00700002");
  EXPECT_EQ(gf.GetNumber(), "00700003");
  EXPECT_EQ(gf.GenerateNumber(), 700004.0);
  EXPECT_EQ(gf.Gen_id("anytable", 10), 700005.0);
  EXPECT_EQ(gf.GlobalSerialNo, 5);

  gf.SesCount = 1234;
  gf.GlobalSerialNo = 2;
  EXPECT_EQ(gf.GetNumber(), "123400003");
  gf.SesCount = 7;
  gf.GlobalSerialNo = 99999;
  EXPECT_EQ(gf.GetNumber(), "007100000");
  EXPECT_EQ(gf.GenerateNumber(), 7100001.0);
}

TEST_F(SerialsTest, NowStringCountsStampsWithinOneSecond) {
  Connected(7);
  gf.SiteNo = 1;
  At(2024, 12, 25, 10, 30, 5, 120);
  EXPECT_EQ(gf.NowString(), "20241225103005000100071");
  At(2024, 12, 25, 10, 30, 5, 500);
  EXPECT_EQ(gf.NowString(), "20241225103005000200071");
  At(2024, 12, 25, 10, 30, 5, 998);  // milliseconds never show
  EXPECT_EQ(gf.NowString(), "20241225103005000300071");
  At(2024, 12, 25, 10, 30, 6, 0);
  EXPECT_EQ(gf.NowString(), "20241225103006000100071");
  EXPECT_EQ(gf.lastnowstring, "20241225103006");
  EXPECT_EQ(gf.nownum, 1);
}

TEST_F(SerialsTest, NowStringFillsEachPartAndCutsNone) {
  struct Case {
    int32_t sesCount, siteNo, lenMaxSiteNo;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {7, 1, 1, "20240102030405000100071"},
      {7, 12, 1, "202401020304050001000712"},
      {7, 3, 3, "2024010203040500010007003"},
      {12345, 1, 1, "202401020304050001123451"},
  };
  for (const Case& c : cases) {
    TGeneralFunctions ctx;
    ctx.SesCount = c.sesCount;
    ctx.SiteNo = c.siteNo;
    ctx.LenMaxSiteNo = c.lenMaxSiteNo;
    At(2024, 1, 2, 3, 4, 5, 0);  // month, day, hour, minute and second all differ
    EXPECT_EQ(ctx.NowString(), c.expected) << c.sesCount << " " << c.siteNo;
  }
}

}  // namespace
