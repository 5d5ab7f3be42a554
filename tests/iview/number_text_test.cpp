// The row loop writes its numbers through quick paths that skip the general
// conversions; each must give exactly the text the general one gives, or
// the grid's texts and totals would drift from the stored layouts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "iview/uGelmarQueryText.h"
#include "platform/rtl/SysUtils.h"

namespace {

TEST(IviewNumberText, PlainTextIsItsOwnFixedText) {
  struct TCase {
    std::string text;
    bool plain0, plain2;  // taken by the quick path with 0 / 2 decimals
  };
  const std::vector<TCase> cases = {
      {"0", true, true},        {"12", true, true},           {"-12", true, true},
      {"0.5", false, true},     {"-0.50", false, true},       {"1.25", false, true},
      {"1.255", false, false},  {"123456789012345", true, true},
      {"1234567890123456", false, false},                     {"99999999999999.9", false, true},
      {"99999999999999.99", false, false},
      {"-0", false, false},     {"-0.00", false, false},      {"007", false, false},
      {"12.", false, false},    {".5", false, false},         {"1e5", false, false},
      {" 12", false, false},    {"12 ", false, false},        {"+12", false, false},
      {"", false, false},       {"1,5", false, false},        {"-", false, false}};
  for (const auto& c : cases)
    for (int d : {-1, 0, 1, 2, 3, 18, 19}) {
      std::string out = "untouched";
      const bool plain = iview::PlainFixedText(c.text, d, out);
      if (d == 0) {
        EXPECT_EQ(plain, c.plain0) << c.text;
      }
      if (d == 2) {
        EXPECT_EQ(plain, c.plain2) << c.text;
      }
      if (plain)
        EXPECT_EQ(out, iview::FixedText(iview::Num(c.text), d)) << c.text << " with " << d;
      else
        EXPECT_EQ(out, "untouched") << c.text << " with " << d;
      EXPECT_EQ(iview::IsPlainFixedText(c.text, d), plain && out == c.text) << c.text << " with " << d;
    }
}

TEST(IviewNumberText, TotalsWriteTheGeneralForm) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {1.0, -1.0, 0.0, -0.0, 7.0, 1000.0, -120.0, 999999999999999.0, -999999999999999.0, 1e15,
                   -1e15, 4503599627370496.0, 0.5, -2.75, 1e-7, 123456.789, inf, -inf,
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(iview::GeneralText(v), FloatToStr(v)) << v;
  // Sums of quarters and sixteenths, as amount columns add up, and their
  // neighbours that are no such multiple.
  uint64_t x = 88172645463325252ull;
  for (int k = 0; k < 100000; ++k) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const double scale = (x & 3) == 0 ? 1e9 : (x & 3) == 1 ? 1e5 : (x & 3) == 2 ? 100.0 : 1.0;
    const double v = static_cast<double>(static_cast<int64_t>((x >> 8) % static_cast<uint64_t>(scale * 16)) *
                                         ((x >> 2) & 1 ? -1 : 1)) / 16.0;
    ASSERT_EQ(iview::GeneralText(v), FloatToStr(v)) << v;
    const double near = std::nextafter(v, 1e300);
    ASSERT_EQ(iview::GeneralText(near), FloatToStr(near)) << near;
  }
  for (double v : {9999999999.9375, -9999999999.9375, 0.0625, -0.0625, 0.5, 1e10 - 0.25, 1e10 + 0.5})
    EXPECT_EQ(iview::GeneralText(v), FloatToStr(v)) << v;
}

// The totals keep the number they wrote instead of reading their text again
// only where the text reads back as that very number.
TEST(IviewNumberText, ExactTotalsReadBackAsTheirNumber) {
  int exact = 0;
  for (double scale : {1.0, 0.0625, 0.1, 1.25, 1234.5625, 3.0e8, 9.99e9, 1.0e10}) {
    double sum = 0;
    for (int k = 1; k <= 400; ++k) {
      sum += scale * (k % 7 == 0 ? -k : k);
      if (!iview::ExactInGeneralText(sum)) continue;
      ++exact;
      ASSERT_EQ(iview::Num(iview::GeneralText(sum)), sum) << scale << " " << k;
    }
  }
  EXPECT_GT(exact, 1000);
  EXPECT_FALSE(iview::ExactInGeneralText(0.0));
  EXPECT_FALSE(iview::ExactInGeneralText(0.1 + 0.2));
  EXPECT_FALSE(iview::ExactInGeneralText(1.0e10));
}

// The row's numbers are read once through a quick reader of plain decimals;
// it must give the very double the general reader gives (sign of zero
// included), and leave every other text to it.
TEST(IviewNumberText, PlainDecimalsReadAsTheGeneralReaderReads) {
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  struct TCase {
    std::string text;
    bool quick;
  };
  const std::vector<TCase> cases = {
      {"0", true},          {"-0", true},       {"007", true},     {"-12", true},
      {"3.25", true},       {"-0.50", true},    {"0.1", true},     {"2.675", true},
      {"123456789012345", true},                {"1234567890.12345", true},
      {"1234567890123456", false},              {"0.0000000000000001", false},
      {"5.", false},        {".5", false},      {"1.2.3", false},  {"1e5", false},
      {" 1", false},        {"1 ", false},      {"+1", false},     {"", false},
      {"-", false},         {"1,5", false},     {"--1", false},    {"1-", false}};
  for (const auto& c : cases) {
    double v = 12345.5;
    EXPECT_EQ(iview::PlainDecimalNumber(c.text, v), c.quick) << c.text;
    if (c.quick)
      EXPECT_TRUE(same(v, StrToFloat(c.text))) << c.text;
    else
      EXPECT_EQ(v, 12345.5) << c.text;
  }
  uint64_t x = 2463534242ull;
  for (int k = 0; k < 200000; ++k) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const int digits = 1 + static_cast<int>(x % 15);
    std::string t = (x >> 4) & 1 ? "-" : "";
    for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + (x >> (8 + 3 * d)) % 10);
    const int point = static_cast<int>((x >> 56) % static_cast<uint64_t>(digits + 1));
    if (point > 0 && point < digits) t.insert(t.size() - static_cast<size_t>(point), ".");
    double v = 0;
    ASSERT_TRUE(iview::PlainDecimalNumber(t, v)) << t;
    ASSERT_TRUE(same(v, StrToFloat(t))) << t;
  }
}

// Data rows round a text with more decimals than the column's on the text
// itself; the grid and the XML result both rely on it being the fixed text.
TEST(IviewNumberText, RoundedTextIsTheFixedText) {
  for (const char* t : {"2.675", "2.665", "-2.675", "1.25", "-1.5", "0.5", "9.995", "-0.004", "0.004", "99.9999",
                        "123456789.123456", "0.1234567890123"}) {
    for (int d : {-1, 0, 1, 2, 3}) {
      std::string out = "untouched";
      if (iview::RoundedPlainText(t, d, out))
        EXPECT_EQ(out, iview::FixedText(iview::Num(t), d)) << t << " with " << d;
      else
        EXPECT_EQ(out, "untouched") << t << " with " << d;
    }
  }
  std::string out;
  EXPECT_TRUE(iview::RoundedPlainText("2.675", 2, out));
  EXPECT_EQ(out, "2.68");
  EXPECT_FALSE(iview::RoundedPlainText("2.6", 2, out));
  EXPECT_FALSE(iview::RoundedPlainText("1234567890123.456", 2, out));
}

}  // namespace
