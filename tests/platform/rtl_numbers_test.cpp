// Number texts: integers, the general 15-digit form, FloatToStrF, FormatFloat.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The first, plain writer and reader of number texts, kept as the oracle the
// quick paths must match text for text and bit for bit.
struct RefDecimal {
  // Taken from the sign bit, so it is set for -0.0 too; the writer returns "0" before it looks at
  // this.
  bool negative = false;
  // Significant digits with trailing zeros removed; empty stands for zero.
  std::string digits;
  // The value is 0.digits times ten to this power: 1234.5 is held as "12345" with exponent 4.
  int exponent = 0;
};

// Lets to_chars round to 15 significant digits, then splits its text into digits and exponent. The
// value must be finite, because "inf" and "nan" have no exponent part and std::stoi would throw on
// them.
RefDecimal RefToDecimal15(double value) {
  RefDecimal d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  char buf[64];
  // Precision 14 counts the digits after the point, so with the one before it there are 15. Even
  // "1.23456789012346e-308" takes far less than the buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string text(buf, res.ptr);
  const size_t e = text.find('e');
  // Skips the point at index 1, so "1.23450000000000e+03" gives "123450000000000" before the zeros
  // are stripped.
  d.digits = text.substr(0, 1) + text.substr(2, e - 2);
  // The added 1 moves the point from behind the first digit to in front of it, as the writer below
  // expects.
  d.exponent = std::stoi(text.substr(e + 1)) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
  return d;
}

// Handles NaN, infinities and zero first, then writes one of three shapes from the rounded digits:
// with an exponent, as a fraction below one, or with whole digits before the separator.
std::string ReferenceFloatToStr(double value, char sep) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const RefDecimal d = RefToDecimal15(value);
  if (d.digits.empty()) return "0";
  std::string out = d.negative ? "-" : "";
  // The choice is made after rounding. 1e14 has exponent 15 and is written out, while
  // 999999999999999.9 rounds up to the digit "1" with exponent 16 and becomes "1E15". At the small
  // end 0.0001 has exponent -3 and stays plain, and 0.00001 has -4 and becomes "1E-5".
  if (d.exponent > 15 || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += sep;
      out.append(d.digits, 1, std::string::npos);
    }
    // Back to the exponent that belongs to one digit before the separator. It is written without a
    // plus sign or padding.
    const int e = d.exponent - 1;
    out += 'E';
    if (e < 0) out += '-';
    out += std::to_string(e < 0 ? -e : e);
    return out;
  }
  const int len = static_cast<int>(d.digits.size());
  if (d.exponent <= 0) {
    out += '0';
    out += sep;
    // 0.0001 has the digit "1" and exponent -3, so three zeros go between the separator and the
    // digit.
    out.append(static_cast<size_t>(-d.exponent), '0');
    out += d.digits;
    return out;
  }
  // q is the power of ten of the place being written. Places beyond the stored digits get the
  // zeros that were stripped: 1200 is "12" with exponent 4, so the last two places are filled.
  for (int q = d.exponent - 1; q >= 0; --q) {
    const int idx = d.exponent - 1 - q;
    out += idx < len ? d.digits[static_cast<size_t>(idx)] : '0';
  }
  if (len > d.exponent) {
    out += sep;
    out.append(d.digits, static_cast<size_t>(d.exponent), std::string::npos);
  }
  return out;
}

// All 15 digits of the decimal the formats round from, as ffExponent with
// precision 15 and three exponent digits writes them.
std::string ReferenceExponent15(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string text(buf, res.ptr);
  const size_t e = text.find('e');
  const int exp = std::stoi(text.substr(e + 1));
  std::string digits = std::to_string(exp < 0 ? -exp : exp);
  // Exponent 5 becomes "005"; three-digit exponents such as 308 stay as they are.
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  // Comparing with zero instead of reading the sign bit leaves -0.0 without a minus.
  return (value < 0 ? "-" : "") + text.substr(0, e) + "E" + (exp < 0 ? "-" : "+") + digits;
}

// Trims spaces, takes the sign off and copies the rest into a text with "." as separator, which
// from_chars then converts. Anything left over refuses the text, and value is written only on
// success, which the comparison test relies on.
bool ReferenceTryStrToFloat(const std::string& s, double& value, char sep) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  std::string t = s.substr(b, e - b);
  bool negative = false;
  size_t i = 0;
  // The sign is kept apart because from_chars does not take a leading plus. It is applied to the
  // finished number, so "-0" yields a negative zero.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::string rest = t.substr(i);
  if (rest == "INF" || rest == "inf" || rest == "Inf") {
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  // Requiring i to be 0 refuses a signed NaN: "NAN" is read, "+NAN" is not.
  if ((rest == "NAN" || rest == "nan" || rest == "NaN") && i == 0) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::string canon;
  int mantissaDigits = 0, intDigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    canon += t[i++];
    ++mantissaDigits;
    ++intDigits;
  }
  if (i < t.size() && t[i] == sep) {
    canon += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      canon += t[i++];
      ++mantissaDigits;
    }
  }
  // One digit on either side of the separator is enough, so "5." and ".5" pass and a lone "."
  // fails.
  if (mantissaDigits == 0) return false;
  int exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    canon += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) canon += t[i++];
    // Marks the first exponent digit. The character before it is either the sign or the "e", which
    // is how the minus is found again below.
    size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') canon += t[i++];
    if (i == start) return false;
    std::from_chars(t.data() + start, t.data() + i, exponent);
    if (t[start - 1] == '-') exponent = -exponent;
  }
  if (i != t.size()) return false;
  double v = 0;
  auto res = std::from_chars(canon.data(), canon.data() + canon.size(), v);
  // from_chars reports overflow and underflow with the same code, so the size of the number has to
  // tell them apart. "1e400" gives 1 + 400, above zero, and is refused; "1e-400" gives 1 - 400 and
  // is read as zero.
  if (res.ec == std::errc::result_out_of_range) {
    if (intDigits + exponent > 0) return false;
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != canon.data() + canon.size()) {
    return false;
  }
  // An underflow keeps its sign, so "-1e-400" becomes -0.0.
  value = negative ? -v : v;
  return true;
}

// Values where a quick path could slip: every magnitude, whole numbers around
// the 10^15 edge, money, neighbours of powers of ten, exact halves at the
// 16th digit and their neighbours.
std::vector<double> OracleValues() {
  // A fixed seed repeats the same values on every run with the same library, so a mismatch can be
  // reproduced.
  std::mt19937_64 rng(20261217);
  std::vector<double> v;
  // Adds both signs, because the sign must not change how the digits are rounded.
  auto add = [&](double x) {
    v.push_back(x);
    v.push_back(-x);
  };
  for (double x : {0.0, 1.0, 0.5, 0.1 + 0.2, 1e15, 1e15 - 1, 1e15 - 0.5, 1e15 + 2, 1e-5, 1e-4, 0.0001,
                   999999999999999.4, 999999999999999.5, 999999999999999.6, 99999999999999.95,
                   9.999999999999995e-5, std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::epsilon()})
    add(x);
  std::uniform_int_distribution<uint64_t> bits;
  for (int i = 0; i < 40000; ++i) {
    double x;
    // Random bit patterns spread over the whole exponent range, subnormals included. Infinities
    // and NaN are dropped below because ReferenceExponent15 has no exponent to split off for them.
    const uint64_t b = bits(rng);
    std::memcpy(&x, &b, sizeof x);
    if (std::isfinite(x)) v.push_back(x);
  }
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  std::uniform_int_distribution<int> exp10(-22, 22);
  for (int i = 0; i < 40000; ++i) add(unit(rng) * std::pow(10.0, exp10(rng)));
  // The range reaches to both sides of 10^15, where whole numbers change from plain digits to the
  // exponent form.
  std::uniform_int_distribution<int64_t> whole(0, 2000000000000000);
  std::uniform_int_distribution<int64_t> small(0, 100000);
  std::uniform_int_distribution<int> scale(0, 12);
  for (int i = 0; i < 20000; ++i) {
    add(static_cast<double>(whole(rng)));
    add(static_cast<double>(small(rng)));
    add(static_cast<double>(small(rng)) / 100);                     // money
    add(static_cast<double>(whole(rng)) / std::pow(10.0, scale(rng)));  // up to 16 digits
    add(static_cast<double>(small(rng)) * 0.01 * 1.19 - 0.07);      // arithmetic noise
  }
  for (int k = -30; k <= 30; ++k) {
    const double p = std::pow(10.0, k);
    // Walks 39 neighbouring doubles away from the power in both directions. Just below a power of
    // ten, rounding to 15 digits can carry through all the nines and change the exponent.
    double up = p, down = p;
    for (int j = 0; j < 40; ++j) {
      add(up);
      add(down);
      up = std::nextafter(up, 2 * p);
      down = std::nextafter(down, 0.0);
    }
  }
  // ...5 at the 16th digit: exact halves where the double holds them, and the
  // nearest doubles around written halves everywhere else.
  std::uniform_int_distribution<int64_t> digits15(100000000000000, 999999999999999);
  std::uniform_int_distribution<int> exp16(-40, 40);
  for (int i = 0; i < 20000; ++i) {
    const int64_t n = digits15(rng);
    // The half is exact at this size, so the value is a true tie between two 15-digit numbers and
    // shows which way the rounding goes.
    if (n < 450359962737049) add(static_cast<double>(n) + 0.5);
    // Odd rounds keep the 16-digit whole number ending in 5; even rounds divide by ten, which
    // brings the 5 behind the point.
    add(static_cast<double>(n * 10 + 5) / (i % 2 ? 1.0 : 10.0));
    // Scales the written half to other magnitudes. Most such texts have no exact double, so the
    // nearest one lies slightly above or below the half, and its two neighbours are added to cover
    // both sides.
    const std::string text = std::to_string(n) + "5e" + std::to_string(exp16(rng));
    double x = 0;
    std::from_chars(text.data(), text.data() + text.size(), x);
    add(x);
    add(std::nextafter(x, 0.0));
    // 1e308 only gives the upward direction; these values have at most 16 digits and an exponent
    // of 40, far below it.
    add(std::nextafter(x, 1e308));
  }
  return v;
}

}  // namespace

namespace {

// The format settings are shared by the whole process. Resetting them before and after each test
// lets a test change the separator or currency without affecting the next one.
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
  // Leading blanks are accepted but trailing ones are not, and a tab is no blank here. Hex may use
  // all 32 bits, so "$FFFFFFFF" wraps to -1, while the decimal 2147483648 is refused for being one
  // above the largest int.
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
    // No accepted row has the value -99, so a result that was not written cannot pass for a
    // correct one.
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
  // One above the largest 64-bit value, so the default comes back instead of a wrapped number.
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
  // Unlike integers, these texts may have trailing blanks. Too small a number is read as 0, too
  // large a one is refused, and a thousand separator is an error even in "1,000".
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
  // The configured separator replaces the dot rather than joining it.
  EXPECT_FALSE(TryStrToFloat("1.5", v));
}

TEST_F(RtlNumbers, FloatToStrGeneralForm) {
  struct Case {
    double value;
    const char* expected;
  };
  // Fifteen digits hide binary noise: 0.1 + 0.2 is stored as about 0.30000000000000004 and is
  // written as "0.3". Trailing zeros are dropped and a negative zero loses its sign.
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

// Compares the production writers with the plain ones on the whole value set, with both separators
// and in the exponent form.
TEST_F(RtlNumbers, FloatTextsMatchThePlainWriter) {
  const std::vector<double> values = OracleValues();
  TFormatSettings comma = DefaultFormatSettings();
  comma.DecimalSeparator = ',';
  int mismatches = 0;
  for (double x : values) {
    const std::string want = ReferenceFloatToStr(x, '.');
    const std::string got = FloatToStr(x);
    const std::string gotComma = FloatToStr(x, comma);
    const std::string wantComma = ReferenceFloatToStr(x, ',');
    // This form keeps all 15 digits, trailing zeros included, so it checks the rounded decimal
    // itself and not just its shortened text.
    const std::string exp15 = FloatToStrF(x, ffExponent, 15, 3);
    const std::string wantExp15 = ReferenceExponent15(x);
    if (got != want || gotComma != wantComma || exp15 != wantExp15) {
      // The messages stop after 20, but counting goes on, so the final check reports the full
      // number. Hexfloat prints the exact double, which a decimal text might blur.
      if (++mismatches <= 20)
        ADD_FAILURE() << std::hexfloat << x << ": " << got << " / " << gotComma << " / " << exp15
                      << " want " << want << " / " << wantComma << " / " << wantExp15;
    }
  }
  EXPECT_EQ(mismatches, 0);

  // The no-settings form follows the process-wide separator.
  FormatSettings().DecimalSeparator = ',';
  // A sample, one value in 97, is enough here because the digits were compared above and only the
  // source of the separator differs.
  for (size_t i = 0; i < values.size(); i += 97)
    EXPECT_EQ(FloatToStr(values[i]), ReferenceFloatToStr(values[i], ','));
}

// Feeds written numbers, hand-picked edge cases and random texts to both readers, which must agree
// on acceptance and on the resulting bits.
TEST_F(RtlNumbers, FloatReaderMatchesThePlainReader) {
  std::vector<std::string> texts;
  const std::vector<double> values = OracleValues();
  for (size_t i = 0; i < values.size(); i += 3) {
    texts.push_back(FloatToStr(values[i]));
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // up to 17 digits, so the reader also gets more digits than FloatToStr writes.
    texts.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, values[i]).ptr);
    texts.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, values[i], std::chars_format::fixed).ptr);
  }
  for (const char* t : {"  1.5  ", "+.5", "5.", "1e-400", "-1e-400", "1e400", "1e+400", "1e99999999999",
                        "1e-99999999999", "0e99999999999", "+INF", "-inf", "Inf", "+NAN", "NaN", "nan ",
                        "INFINITY", "1,5", "1.5,5", "1..5", "--1", "+-1", "1e+", "1e-", "e5", ".e5", "1 e5",
                        "0x10", "\t1", "1_000", "", " ", "-", "+", "."})
    texts.push_back(t);
  std::mt19937_64 rng(7);
  // Made of digits, signs, both separators and the letters of exponents, INF and NAN, so many
  // random texts are numbers or close to being one.
  const std::string alphabet = " +-0123456789.,eEINFAinfx";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1), len(0, 12);
  for (int i = 0; i < 100000; ++i) {
    std::string t(len(rng), ' ');
    for (char& c : t) c = alphabet[pick(rng)];
    texts.push_back(t);
  }
  texts.push_back(std::string(300, '1') + "," + std::string(300, '2'));  // longer than any stack copy

  const TFormatSettings dot = DefaultFormatSettings();
  TFormatSettings comma = DefaultFormatSettings();
  comma.DecimalSeparator = ',';
  int mismatches = 0;
  for (const auto& t : texts) {
    // Each text is read under both separators, so "1,5" has to be refused with one and give 1.5
    // with the other.
    for (const TFormatSettings* fs : {&dot, static_cast<const TFormatSettings*>(&comma)}) {
      // Both start from the same value. As the plain reader leaves it alone on failure, the bit
      // comparison also proves that a refused text does not change the caller's variable.
      double want = -12345, got = -12345;
      const bool wantOk = ReferenceTryStrToFloat(t, want, fs->DecimalSeparator);
      const bool gotOk = TryStrToFloat(t, got, *fs);
      // Comparing bytes tells -0.0 from 0.0, which == would not. NaN is exempt because its bit
      // pattern may differ.
      const bool same = wantOk == gotOk && (std::memcmp(&want, &got, sizeof want) == 0 ||
                                            (std::isnan(want) && std::isnan(got)));
      if (!same && ++mismatches <= 20)
        ADD_FAILURE() << "'" << t << "' sep " << fs->DecimalSeparator << ": " << gotOk << " " << got
                      << " want " << wantOk << " " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(RtlNumbers, FloatToStrFFormats) {
  EXPECT_EQ(FloatToStrF(1234567.891, ffFixed, 15, 2), "1234567.89");
  EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2), "1,234,567.89");
  EXPECT_EQ(FloatToStrF(-1234.5, ffNumber, 15, 0), "-1,235");
  EXPECT_EQ(FloatToStrF(0.5, ffFixed, 15, 0), "1");
  // The double nearest 1.005 lies slightly below it and would round to 1.00. The result is 1.01
  // because the rounding starts from the 15-digit decimal.
  EXPECT_EQ(FloatToStrF(1.005, ffFixed, 15, 2), "1.01");
  EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2), "0.00");
  EXPECT_EQ(FloatToStrF(0.25, ffFixed, 15, 4), "0.2500");
  // Twenty-one digits before the point are more than the 15 known ones, so the general form is
  // used instead.
  EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2), "1E20");
  // Here the precision counts significant digits and the last argument is the smallest number of
  // exponent digits: 2 gives "+03", while 0 in the next line gives "-4" without padding.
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
  // Sections are chosen after rounding, so -0.001 under "0.00" takes the zero section. A negative
  // section supplies its own sign, as in "(5.00)", but an empty one falls back to the first
  // section with a minus. In scientific masks the places before the point set the exponent: 9.99
  // under "00.0E+0" is 99.9 with E-1, while under "0.0E+0" it rounds to 10.0 and is written as
  // "1.0E+1".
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
  // Settings passed as an argument win over the changed process-wide ones.
  TFormatSettings fs = DefaultFormatSettings();
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, fs), "1,234.50");
}

}  // namespace
