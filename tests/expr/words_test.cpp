// Amounts in words. One table of calls through the dispatcher, in both
// groupings, with every blank of the expected texts spelled out: printed
// layouts rely on the doubled and trailing blanks. A second table holds the
// inputs that must be refused instead of reading past the word tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "tests/expr/engine_calls.h"

namespace {

struct WordsCase {
  bool millions;
  std::string fn;
  std::vector<std::string> args;
  std::string expected;
};

void PrintTo(const WordsCase& c, std::ostream* os) {
  *os << (c.millions ? "millions " : "lakhs ") << c.fn << "(";
  for (size_t i = 0; i < c.args.size(); ++i) *os << (i ? "," : "") << c.args[i];
  *os << ")";
}

class WordsEngine {
 public:
  explicit WordsEngine(bool millions) : e(nullptr, &ctx) { ctx.Millions = millions; }
  std::string Call(const std::string& fn, const std::vector<std::string>& args) {
    if (fn == "indian") return e.NumberToWordsIndian(args.at(0));
    if (fn == "millions") return e.NumberToWordsMillions(args.at(0));
    return exprtest::CallEngineFunction(e, fn, args);
  }
  TGeneralFunctions ctx;
  TEVAL e;
};

const WordsCase kWords[] = {
    // the converters on their own: chunks of crores, lakhs, thousands,
    // the hundreds digit and the last two digits
    {false, "indian", {"123"}, "One Hundred  and Twenty Three "},
    {false, "indian", {"1234567"},
     "Twelve Lakhs Thirty Four Thousand Five Hundred  and Sixty Seven "},
    {false, "indian", {"123456789"},
     "Twelve Crores Thirty Four Lakhs Fifty Six Thousand Seven Hundred  and Eighty Nine "},
    {false, "indian", {"10000000"}, "One Crore "},
    {false, "indian", {"20000000"}, "Two Crores "},
    {false, "indian", {"100000"}, "One Lakh "},
    {false, "indian", {"100100"}, "One Lakh One Hundred "},
    {false, "indian", {"101"}, "One Hundred  and One "},
    {false, "indian", {"1001"}, "One Thousand One "},  // "and" follows only the hundreds
    {false, "indian", {"21000"}, "Twenty One Thousand "},
    {false, "indian", {"19"}, "Nineteen "},
    {false, "indian", {"05"}, "Five "},
    {false, "indian", {"0"}, ""},
    {false, "indian", {"00"}, ""},
    {true, "indian", {"123"}, "One Hundred Twenty Three "},
    {true, "millions", {"0"}, " "},
    {true, "millions", {"5"}, "     Five "},
    {true, "millions", {"2000000"}, "   Two  Millions "},
    {true, "millions", {"1234"}, "    One  Thousand  Two Hundred Thirty Four "},
    {true, "millions", {"1000000001000"}, " One  Trillion    One  Thousand  "},
    {true, "millions", {"999999999999999"},
     " Nine Hundred Ninety Nine  Trillions Nine Hundred Ninety Nine  Billions"
     " Nine Hundred Ninety Nine  Millions Nine Hundred Ninety Nine  Thousand "
     " Nine Hundred Ninety Nine "},
    {false, "millions", {"123456"},
     "    One Hundred  and Twenty Three  Thousand  Four Hundred  and Fifty Six "},

    // AmtWord in lakhs and crores
    {false, "AmtWord", {"123.45"},
     "Rupees One Hundred  and Twenty Three  and Paise Forty Five  only"},
    {false, "AmtWord", {"0.75"}, "Paise Seventy Five  only"},
    {false, "AmtWord", {"0"}, ""},
    {false, "AmtWord", {"100000"}, "Rupees One Lakh  only"},
    {false, "AmtWord", {"1200.05"}, "Rupees One Thousand Two Hundred  and Paise Five  only"},
    {false, "AmtWord", {"999999999.99"},
     "Rupees Ninety Nine Crores Ninety Nine Lakhs Ninety Nine Thousand Nine Hundred  and Ninety "
     "Nine  and Paise Ninety Nine  only"},
    // ties round half up on the 15-digit text of the number
    {false, "AmtWord", {"0.125"}, "Paise Thirteen  only"},
    {false, "AmtWord", {"1.005"}, "Rupees One  and Paise One  only"},
    {false, "AmtWord", {"0.005"}, "Paise One  only"},
    {false, "AmtWord", {"0.004"}, ""},
    {false, "AmtWord", {"-0.001"}, ""},  // rounds to zero: nothing negative is left
    // the whole part comes from the rounded figure the document prints
    {false, "AmtWord", {"99.999"}, "Rupees One Hundred  only"},

    // AmtWord in millions
    {true, "AmtWord", {"5"}, "Rupees      Five  only"},
    {true, "AmtWord", {"0"}, "Rupees   only"},
    {true, "AmtWord", {"0.75"}, "Rupees   and Paise Seventy Five  only"},
    {true, "AmtWord", {"123.45"},
     "Rupees      One Hundred Twenty Three  and Paise Forty Five  only"},
    {true, "AmtWord", {"2000000"}, "Rupees    Two  Millions  only"},

    // CurrAmtWord: names, the grouping switch MRep, the decimals
    {false, "CurrAmtWord", {"1234.5", "Dollars", "Cents", "f", "2"},
     "Dollars One Thousand Two Hundred  and Thirty Four and Cents Fifty only"},
    {false, "CurrAmtWord", {"2000000", "Dollars", "Cents", "t", "2"}, "Dollars Two  Millions only"},
    {false, "CurrAmtWord", {"2000000", "Dollars", "Cents", "True", "2"},
     "Dollars Two  Millions only"},
    {false, "CurrAmtWord", {"2000000", "Dollars", "Cents", "f", "2"}, "Dollars Twenty Lakhs only"},
    {false, "CurrAmtWord", {"2000000", "Dollars", "Cents", "", "2"}, "Dollars Twenty Lakhs only"},
    {false, "CurrAmtWord", {"0.5", "Dollars", "Cents", "f", "2"}, "Cents Fifty only"},
    {false, "CurrAmtWord", {"1.5", "  Dinars ", " Fils", "f", "3"},
     "Dinars One and  Fils Five Hundred only"},
    // no decimals: the figure printed is 13, and so are the words
    {false, "CurrAmtWord", {"12.5", "Dollars", "Cents", "f", "0"}, "Dollars Thirteen only"},
    {false, "CurrAmtWord", {"0.123456789", "Dollars", "Cents", "f", "9"},
     "Cents Twelve Crores Thirty Four Lakhs Fifty Six Thousand Seven Hundred  and Eighty Nine "
     "only"},
    {false, "CurrAmtWord", {"0", "Dollars", "Cents", "f", "2"}, ""},
    {true, "CurrAmtWord", {"1234.5", "Dollars", "Cents", "f", "2"},
     "Dollars One  Thousand  Two Hundred Thirty Four and Cents Fifty only"},
    {true, "CurrAmtWord", {"0.25", "Dollars", "Cents", "f", "2"}, "Cents Twenty Five only"},
};

class AmountWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(AmountWords, WritesTheWordsWithTheirBlanks) {
  const WordsCase& c = GetParam();
  WordsEngine w(c.millions);
  EXPECT_EQ(w.Call(c.fn, c.args), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AmountWords, ::testing::ValuesIn(kWords));

// Texts the tables cannot spell: too many digits for the grouping, more
// decimals than places, signs and points, texts that are no numbers.
const WordsCase kRefused[] = {
    {false, "indian", {"1234567890"}, ""},
    {false, "indian", {"-5"}, ""},
    {false, "indian", {"1.5"}, ""},
    {true, "millions", {"1000000000000000"}, ""},
    {true, "millions", {"0001000000000000000"}, ""},
    {true, "millions", {"-1"}, ""},
    {false, "AmtWord", {"1000000000"}, ""},
    {true, "AmtWord", {"1000000000000000"}, ""},
    {true, "AmtWord", {"999999999999999.9"}, ""},  // rounds up to 10^15
    {false, "AmtWord", {"-5"}, ""},
    {true, "AmtWord", {"-0.5"}, ""},
    {false, "AmtWord", {"abc"}, ""},
    {false, "AmtWord", {""}, ""},
    {false, "CurrAmtWord", {"1", "Dollars", "Cents", "t", "10"}, ""},
    {false, "CurrAmtWord", {"1", "Dollars", "Cents", "f", "-1"}, ""},
    {false, "CurrAmtWord", {"1", "Dollars", "Cents", "f", "x"}, ""},
    {false, "CurrAmtWord", {"1", "Dollars", "Cents", "f", ""}, ""},
    {false, "CurrAmtWord", {"1e15", "Dollars", "Cents", "t", "2"}, ""},
    {false, "CurrAmtWord", {"1234567890", "Dollars", "Cents", "f", "2"}, ""},
    {false, "CurrAmtWord", {"-12.5", "Dollars", "Cents", "f", "2"}, ""},
};

class AmountWordsRefused : public ::testing::TestWithParam<WordsCase> {};

TEST_P(AmountWordsRefused, RaisesAConversionError) {
  const WordsCase& c = GetParam();
  WordsEngine w(c.millions);
  EXPECT_THROW(w.Call(c.fn, c.args), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(Table, AmountWordsRefused, ::testing::ValuesIn(kRefused));

TEST(AmountWordsInExpressions, TypedAsTextAndFailuresEndTheEvaluation) {
  TGeneralFunctions ctx;
  TEVAL e(nullptr, &ctx);
  ASSERT_TRUE(e.Evaluate("amtword(123.45)"));
  EXPECT_EQ(e.Value, "Rupees One Hundred  and Twenty Three  and Paise Forty Five  only");
  EXPECT_EQ(e.ExpressionType, 'c');
  EXPECT_FALSE(e.Evaluate("AMTWORD(1234567890)"));
  EXPECT_NE(e.ErrorMsg, "");
}

}  // namespace
