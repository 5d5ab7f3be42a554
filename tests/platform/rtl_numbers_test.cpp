// Number texts: integers, the general 15-digit form, FloatToStrF, FormatFloat.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

class RtlNumbers : public ::testing::Test {
 protected:
  void SetUp() override { ResetFormatSettings(); }
  void TearDown() override { ResetFormatSettings(); }
};

TEST_F(RtlNumbers, IntegerTexts) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"42", true, 42},          {"  42", true, 42},       {"-42", true, -42},
      {"+7", true, 7},           {"$FF", true, 255},       {"0x1f", true, 31},
      {"-$10", true, -16},       {"$FFFFFFFF", true, -1},  {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483648", false, 0},  {"$100000000", false, 0}, {"42 ", false, 0},
      {"4 2", false, 0},         {"", false, 0},           {"-", false, 0},
      {"$", false, 0},           {"12a", false, 0},        {"1,234", false, 0},
      {"\t5", false, 0},         {"1.0", false, 0},
  };
  for (const auto& c : cases) {
    int v = -99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99) << c.text;
  }
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }

  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64(" 123456789012"), 123456789012);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 7), 7);
  EXPECT_THROW(StrToInt64("x"), EConvertError);
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(IntToStr(0), "0");
}

TEST_F(RtlNumbers, FloatTextsAreRead) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5},     {"  1.5  ", true, 1.5}, {"-1.5E-2", true, -0.015},
      {"1e3", true, 1000},    {"+2", true, 2},        {".5", true, 0.5},
      {"5.", true, 5},        {"1e-400", true, 0},    {"1,5", false, 0},
      {"1,000", false, 0},    {"", false, 0},         {" ", false, 0},
      {".", false, 0},        {"abc", false, 0},      {"1e", false, 0},
      {"1.5x", false, 0},     {"1e400", false, 0},    {"1 .5", false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  try {
    StrToFloat("1,5");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
  }
  EXPECT_EQ(StrToFloatDef("x", 2.5), 2.5);

  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
  double v;
  EXPECT_FALSE(TryStrToFloat("1.5", v));
}

TEST_F(RtlNumbers, FloatToStrGeneralForm) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {12345.678, "12345.678"},
      {100000000000000.0, "100000000000000"},  // 1E14: still without exponent
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},  // rounds up to 16 digits
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {-2.5e100, "-2.5E100"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.expected;

  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_EQ(FloatToStr(1.5e-7), "1,5E-7");
}

TEST_F(RtlNumbers, FloatToStrFFormats) {
  EXPECT_EQ(FloatToStrF(1234567.891, ffFixed, 15, 2), "1234567.89");
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2), "1,234,567.89");
  EXPECT_EQ(FloatToStrF(-1234.5, ffNumber, 15, 0), "-1,235");
  EXPECT_EQ(FloatToStrF(0.5, ffFixed, 15, 0), "1");
  EXPECT_EQ(FloatToStrF(1.005, ffFixed, 15, 2), "1.01");
  EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2), "0.00");
  EXPECT_EQ(FloatToStrF(0.25, ffFixed, 15, 4), "0.2500");
  EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2), "1E20");
  EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2), "1.235E+03");
  EXPECT_EQ(FloatToStrF(-0.00012, ffExponent, 3, 0), "-1.20E-4");
  EXPECT_EQ(FloatToStrF(0, ffExponent, 3, 2), "0.00E+00");
  EXPECT_EQ(FloatToStrF(0.125, ffGeneral, 2, 0), "0.13");
  FormatSettings().CurrencyString = "$";
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2), "$1,234.50");
  EXPECT_EQ(FloatToStrF(-5, ffCurrency, 15, 2), "-$5.00");
}

TEST_F(RtlNumbers, FormatFloatMasks) {
  struct Case {
    const char* fmt;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      // Rounding half away from zero on the 15-digit text.
      {"0.00", 1.005, "1.01"},
      {"0.00", 2.675, "2.68"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.0", 0.05, "0.1"},
      {"0.0", -0.05, "-0.1"},
      {"#,##0", 999.5, "1,000"},
      // A negative value that rounds to zero has no sign.
      {"0.00", -0.001, "0.00"},
      {"0.00", 1e-20, "0.00"},
      // Placeholders.
      {"00000", 42, "00042"},
      {"#", 1234, "1234"},
      {"#.##", 1, "1"},
      {"#.##", 0, ""},
      {"0.###", 1.5, "1.5"},
      {"0.000", 1.5, "1.500"},
      {".00", 12.5, "12.50"},
      {"#,##0.00", 0.5, "0.50"},
      {"0.00.0", 1.25, "1.250"},  // only the first "." is the point
      // Grouping.
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", -1234, "-1,234"},
      {"0,000", 123, "0,123"},
      {"#,#", 1234567, "1,234,567"},
      // Quoted and literal text.
      {"'$'#,##0.00", 1234.5, "$1,234.50"},
      {"0.00 \"kg\"", 2, "2.00 kg"},
      {"x0x", 5, "x5x"},
      {"'a;b'0", 5, "a;b5"},
      // Sections.
      {"0.00;(0.00)", -5, "(5.00)"},
      {"0.00;(0.00)", 5, "5.00"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;(0.00);'zero'", -0.001, "zero"},
      {"0.00;;", -5, "-5.00"},
      {"0.00;(0.00)", 0, "0.00"},
      // Scientific.
      {"0.00E+00", 1234.5, "1.23E+03"},
      {"0.0E-0", 0.000123, "1.2E-4"},
      {"0.0E-0", 12300, "1.2E4"},
      {"0.00E+00", 0, "0.00E+00"},
      {"00.0E+0", 9.99, "99.9E-1"},
      {"0.0E+0", 9.99, "1.0E+1"},  // the rounding carries into the exponent
      // Empty mask and values too large for a fixed mask.
      {"", 1.5, "1.5"},
      {"0", 1e20, "1E20"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.fmt, c.value), c.expected) << "'" << c.fmt << "' " << c.value;
}

TEST_F(RtlNumbers, FormatFloatUsesTheSettingsSeparators) {
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = '.';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1), "1.234,5");
  TFormatSettings fs = DefaultFormatSettings();
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, fs), "1,234.50");
}

}  // namespace
