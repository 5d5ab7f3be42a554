// The value checks of the validator and the number texts of numeric fields,
// without a database: every message of ValidateFieldValue in its order, the
// width check, the modes of entry that need no list SQL, and the labels,
// dynamic filters and number formats the checks are built from.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using sdtest::Field;

// Being a struct, it makes the names it pulls in with using public, so WidthTable can set
// FieldValue by hand and call CheckWidth without going through ExitField. The inherited
// constructor is what make_unique calls in Reset.
struct TestValidate : TValidate {
  using TValidate::FieldValue;
  using TValidate::IdValue;
  using TValidate::TValidate;
};

// A header frame on "hdr" and a grid frame on "lines".
std::string CheckDoc() {
  // The fields follow the dc they belong to: code, qty, docdate, colour and total after dc1, item
  // and amount after dc2. The tests depend on that split, because a grid field's label carries its
  // row number and a header field's does not.
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>";
  // The entries mix cases on purpose: BLUE must match Blue, and GREEN must match green.
  const std::string colours = "<a6>from list</a6><a7><a22/><a25><a>red</a><a>green</a><a>Blue</a></a25></a7>";
  return "<root><header><a1>sale</a1><a2>Sale</a2></header>" + dc1 + Field("code") + Field("qty", "", "n") +
         Field("docdate", "", "d") + Field("colour", colours) + Field("total", "", "n") + dc2 + Field("item") +
         Field("amount", "", "n") + "</root>";
}

// The members are public because the setup lambdas of the case table reach them through a
// ValidateLight reference. The constructor runs Reset, so a test starts from a clean state; a
// table whose cases change flags or parser variables must call Reset again itself.
class ValidateLight : public sdtest::LightRun {
 public:
  ValidateLight() { Reset(); }
  // A fresh definition, store and validator.
  void Reset() {
    // ApplyDynamicFilter writes this name into its conditions, hence the lower(name)=lower(...) in
    // the expected statements.
    mgr.gf->SQLLower = "lower";
    // The fixed list values are then made in memory.
    mgr.gf->nullcds.clear();
    // Teardown goes from the user to the used. The validator holds raw pointers to the store and
    // the definition, and the store was built on the definition, so replacing sd first would leave
    // both pointing at a destroyed object.
    val.reset();
    store.reset();
    sd = Load(CheckDoc());
    store = std::make_unique<TStoreData>(sd.get(), "sale");
    val = std::make_unique<TestValidate>(prov.get());
    // The validator gets plain pointers here and does not own either object; both must outlive it.
    val->sdef = sd.get();
    val->SetStoreData(store.get());
    // Plain fields: may be empty, no duplicate check, no table, width 10.
    for (auto& f : sd->flds) {
      f->Empty = true;
      f->NoDuplicate = false;
      // An empty table name marks a field as not saved. That switches off the width check in
      // ExitField and lets a calculated field be computed again while loading; tests that need a
      // saved field set "hdr".
      f->Tablename.clear();
      // Turns "code" into "Code", the form in which the expected messages name the field.
      f->Caption = UpperCase(f->FieldName.substr(0, 1)) + f->FieldName.substr(1);
    }
  }
  pFld F(const std::string& name) { return sd->GetField(name); }
  // Sets the source text and its prepared form together, so that the two agree. The preparation
  // uses the current validator's parser, so call this after Reset and not before.
  void Expr(pFld f, const std::string& text) {
    f->cexp = text;
    f->Exprn = val->Parser->Prepare(text);
  }
  // The result of this expression is a verdict: T in either case passes, F gives the general
  // "Invalid input" message, and other text becomes the message itself, with a leading "_" or "--"
  // changing its effect.
  void ValExpr(pFld f, const std::string& text) {
    f->cvalexp = text;
    f->ValExprn = val->Parser->Prepare(text);
  }
  // ExitField of a field with the value, as the pass would call it.
  bool Exit(const std::string& name, int row, const std::string& value) {
    return val->ExitField(name, row, value, 0);
  }

  // The order of declaration matters: members are destroyed from the last to the first, so the
  // validator goes before the store and the store before the definition.
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TestValidate> val;
};

// ---- ValidateFieldValue, check by check in its order -------------------------

TEST_F(ValidateLight, EveryMessageOfTheValueChecks) {
  // One run of ExitField: setup adjusts the fresh fixture, then value is checked for field in row,
  // and ok and error are the expected return value and the exact ErrorStr, blanks included.
  struct Case {
    const char* what;
    std::string field, value;
    int row;
    std::function<void(ValidateLight&)> setup;
    bool ok;
    std::string error;
  };
  // A failed check does not end the run, so a later failure overwrites the earlier text. For the
  // must-fill check, blanks, the text NULL and a numeric 0 all count as empty. A text from a
  // validation expression follows the label without an added blank: "{ is too long}" brings its
  // own after "Code", while "{is unknown}" needs none because "Item Row 2 " already ends in one.
  const Case cases[] = {
      {"pattern", "code", "B12", 1, [](ValidateLight& t) { t.F("code")->Pattern = "A*"; }, false,
       "The value in Code should be in this format A*"},
      {"pattern, empty value is not matched", "code", "", 1, [](ValidateLight& t) { t.F("code")->Pattern = "A*"; },
       true, ""},
      {"expression answers F", "code", "x", 1, [](ValidateLight& t) { t.ValExpr(t.F("code"), "{F}"); }, false,
       "Invalid input in Code"},
      {"expression answers t", "code", "x", 1, [](ValidateLight& t) { t.ValExpr(t.F("code"), "{t}"); }, true, ""},
      {"expression's own text", "code", "x", 1, [](ValidateLight& t) { t.ValExpr(t.F("code"), "{ is too long}"); },
       false, "Code is too long"},
      {"expression's text for a grid row", "item", "x", 2,
       [](ValidateLight& t) { t.ValExpr(t.F("item"), "{is unknown}"); }, false, "Item Row 2 is unknown"},
      {"two dashes drop the row", "code", "x", 1, [](ValidateLight& t) { t.ValExpr(t.F("code"), "{-- not here}"); },
       false, "Code not here"},
      {"F, then a later check replaces the text", "qty", "-5", 1,
       [](ValidateLight& t) {
         // Taken alone this would leave "Invalid input in Qty". The check for negative values
         // still runs afterwards, and -5 fails it too.
         t.ValExpr(t.F("qty"), "{F}");
         t.F("qty")->OnlyPositive = true;
       },
       false, "Qty cannot be negative"},
      {"must fill, text", "code", "  ", 1, [](ValidateLight& t) { t.F("code")->Empty = false; }, false,
       "Code cannot be left empty."},
      {"must fill, null", "code", "NULL", 1, [](ValidateLight& t) { t.F("code")->Empty = false; }, false,
       "Code cannot be left empty."},
      {"must fill, number zero", "qty", "0", 1, [](ValidateLight& t) { t.F("qty")->Empty = false; }, false,
       "Qty cannot be left empty."},
      {"must fill, number", "qty", "0.5", 1, [](ValidateLight& t) { t.F("qty")->Empty = false; }, true, ""},
      {"must fill, grid message of its own", "item", "", 3,
       [](ValidateLight& t) {
         // The parser variable is named OnEmpty_ plus the field name. Its text is joined to the
         // label with a blank, and the grid label "Item Row 3 " ends in one already, hence the two
         // blanks in the expected message.
         t.F("item")->Empty = false;
         t.val->Parser->RegisterVar("OnEmpty_item", 'c', "needs an item");
       },
       false, "Item Row 3  needs an item"},
      {"must fill, a header field takes no message of its own", "code", "", 1,
       [](ValidateLight& t) {
         t.F("code")->Empty = false;
         t.val->Parser->RegisterVar("OnEmpty_code", 'c', "needs a code");
       },
       false, "Code cannot be left empty."},
      {"negative", "qty", "-1", 1, [](ValidateLight& t) { t.F("qty")->OnlyPositive = true; }, false,
       "Qty cannot be negative"},
      {"negative, message of its own", "qty", "-1", 1,
       [](ValidateLight& t) {
         // Unlike the OnEmpty_ text, the OnNegative_ text is used for a header field as well.
         t.F("qty")->OnlyPositive = true;
         t.val->Parser->RegisterVar("OnNegative_qty", 'c', "must be positive");
       },
       false, "Qty must be positive"},
      {"width", "code", "abcdefghijk", 1, [](ValidateLight& t) { t.F("code")->Tablename = "hdr"; }, false,
       "Code : value exceeds defined width"},
      {"width only for saved fields", "code", "abcdefghijk", 1, [](ValidateLight&) {}, true, ""},
      {"negative and width: the last stands", "qty", "-123456789012", 1,
       [](ValidateLight& t) {
         // The value has twelve digits against a width of 10, so both checks fail; the width check
         // comes later and its message remains.
         t.F("qty")->OnlyPositive = true;
         t.F("qty")->Tablename = "hdr";
       },
       false, "Qty : value exceeds defined width"},
      {"selection", "colour", "pink", 1, [](ValidateLight&) {}, false, "Invalid selection \"pink\" in Colour"},
      {"selection, letter case", "colour", "BLUE", 1, [](ValidateLight&) {}, true, ""},
      {"selection, each part of a check list", "colour", "red,pink,green", 1,
       [](ValidateLight& t) {
         // With these two settings the value is split at the separator and its parts are looked up
         // one by one, so the message names pink and not the whole text.
         t.F("colour")->CommaSelection = true;
         t.F("colour")->Separator = ",";
       },
       false, "Invalid selection \"pink\" in Colour"},
      {"checks off", "code", "B1", 1,
       [](ValidateLight& t) {
         // B1 does not match A*, so a passing result can only mean that the pattern check was
         // skipped.
         t.F("code")->Pattern = "A*";
         t.val->Validation = false;
       },
       true, ""},
      {"loading", "code", "B1", 1,
       [](ValidateLight& t) {
         t.F("code")->Pattern = "A*";
         t.val->Loading = true;
       },
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The setups change field flags, parser variables and the validator's own switches, none of
    // which may reach the next case.
    Reset();
    ValidateLight& t = *this;
    c.setup(t);
    EXPECT_EQ(t.Exit(c.field, c.row, c.value), c.ok);
    EXPECT_EQ(t.val->ErrorStr, c.error);
    // The value is stored whatever the checks say.
    EXPECT_EQ(t.store->GetFieldValue(c.field, t.F(c.field)->AsGrid ? c.row : 1),
              t.F(c.field)->DataType == "n" && c.value.empty() ? "0" : c.value);
  }
}

TEST_F(ValidateLight, WarningsPassAndDashesAskToDropTheRow) {
  // A leading underscore turns the text into a warning: the value passes, and the text goes to
  // WarningMsg without the underscore while ErrorStr stays empty.
  ValExpr(F("code"), "{_check the code}");
  EXPECT_TRUE(Exit("code", 1, "x"));
  EXPECT_EQ(val->WarningMsg, "Code check the code");
  EXPECT_FALSE(val->IsError);
  EXPECT_EQ(val->ErrorStr, "");

  // Two leading dashes make it an error that also sets DeleteRowOnError. The warning of the call
  // before is cleared.
  ValExpr(F("code"), "{--gone}");
  EXPECT_FALSE(Exit("code", 1, "x"));
  EXPECT_TRUE(val->DeleteRowOnError);
  EXPECT_TRUE(val->IsError);
  EXPECT_EQ(val->WarningMsg, "");
  // The next check starts clean.
  ValExpr(F("code"), "{T}");
  // The flag was still true from the previous call, so ExitField resets it. A caller must read it
  // before checking the next value.
  EXPECT_TRUE(Exit("code", 1, "x"));
  EXPECT_FALSE(val->DeleteRowOnError);
}

TEST_F(ValidateLight, GridDuplicatesCountWithinTheirParentRowOnly) {
  F("item")->NoDuplicate = true;
  store->SubmitValue("item", 1, "Bolt", "", 0, 0, 0);
  // Row 2 itself already holds the value being checked, so the passes further down also show that
  // a row is not counted as its own duplicate. "Bolt" and "bolt " are equal here: case and the
  // trailing blank are ignored.
  store->SubmitValue("item", 2, "bolt ", "", 0, 0, 0);
  EXPECT_FALSE(Exit("item", 2, "bolt "));
  EXPECT_EQ(val->ErrorStr, "Duplicate values are not allowed in Item Row 2 ");

  // The dashes work in a registered message as they do in a validation expression: they are cut
  // from the text and set DeleteRowOnError.
  val->Parser->RegisterVar("OnDuplicate_item", 'c', "--twice");
  EXPECT_FALSE(Exit("item", 2, "bolt "));
  EXPECT_EQ(val->ErrorStr, "Item Row 2  twice");
  EXPECT_TRUE(val->DeleteRowOnError);

  // Row 1 hangs under another parent row: the same value passes there.
  store->SetParentRowNo("item", 1, 7);
  EXPECT_TRUE(Exit("item", 2, "bolt "));
  // A deleted row does not count.
  store->SetParentRowNo("item", 1, 0);
  // A deleted row keeps its record in FieldList with row number -1. The parent row was put back to
  // 0 first, so that the deletion alone explains the pass.
  store->FieldList[store->GetFieldIndex("item", 1)]->RowNo = -1;
  EXPECT_TRUE(Exit("item", 2, "bolt "));
}

TEST_F(ValidateLight, ExitFieldRegistersTheNormalisedValue) {
  // With two decimals, "1,234.5" loses its grouping comma and is padded to "1234.50" before it is
  // registered for expressions.
  F("qty")->Dec = 2;
  F("qty")->CurDec = 2;
  EXPECT_TRUE(Exit("qty", 1, "1,234.5"));
  EXPECT_EQ(val->Parser->GetVarValue("qty"), "1234.50");
  // This date stands for "no date" and is registered as an empty text, unlike the ordinary date
  // below.
  EXPECT_TRUE(Exit("docdate", 1, "31/12/1900"));
  EXPECT_EQ(val->Parser->GetVarValue("docdate"), "");
  EXPECT_TRUE(Exit("docdate", 1, "01/01/2024"));
  EXPECT_EQ(val->Parser->GetVarValue("docdate"), "01/01/2024");
  // A day that does not exist raises an exception instead of returning false, so callers of
  // ExitField need to handle both ways of failing. An unknown field name returns false.
  EXPECT_THROW(Exit("docdate", 1, "31/02/2024"), EConvertError);
  EXPECT_FALSE(val->ExitField("nosuch", 1, "x", 0));
}

// ---- the width check -------------------------------------------------------------

TEST_F(ValidateLight, WidthTable) {
  struct Case {
    std::string type;
    int width, dec, curdec;
    std::string component, value;
    bool ok;
  };
  // For numbers with decimals, Width limits the integer digits: at width 4, 1234.56 and -1234.5
  // fit and 12345 does not, so neither sign, comma nor fraction uses up width. With no decimals
  // 12.5 does not fit width 3. 1E20 is counted written out, as 21 digits. Texts are counted in
  // characters without their outer blanks; the cl component and dates pass at widths far below
  // their length.
  const Case cases[] = {
      {"c", 5, 0, 0, "", "abcde", true},
      {"c", 5, 0, 0, "", "abcdef", false},
      {"c", 5, 0, 0, "", "  abc  ", true},
      {"c", 5, 0, 0, "", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", true},  // five characters, ten bytes
      {"c", 2, 0, 0, "cl", "red,green", true},
      {"n", 4, 2, 2, "", "1234.56", true},
      {"n", 4, 2, 2, "", "1,234.5", true},
      {"n", 4, 2, 2, "", "-1234.5", true},
      {"n", 4, 2, 2, "", "12345", false},
      // In exponent form and cut to the width this would read "1.23" and pass.
      {"n", 4, 2, 2, "", "123456.789", false},
      {"n", 3, 0, 0, "", "123", true},
      {"n", 3, 0, 0, "", "1234", false},
      {"n", 3, 0, 0, "", "12.5", false},
      {"n", 20, 0, 2, "", "1E20", false},
      {"n", 21, 0, 2, "", "1E20", true},
      {"n", 3, 0, 0, "", "", true},
      {"d", 1, 0, 0, "", "01/01/2024", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.width) + "." + std::to_string(c.dec) + " [" + c.value + "]");
    // One field serves for all types. No Reset is needed, since a case sets every attribute that
    // differs between cases.
    pFld f = F("code");
    f->DataType = c.type;
    f->Width = c.width;
    f->Dec = c.dec;
    f->CurDec = c.curdec;
    f->ComponentType = c.component;
    // CheckWidth takes no arguments and reads fld and FieldValue, so both must be set first. It
    // reports too wide values here although Tablename is empty; the restriction to saved fields is
    // therefore applied outside it.
    val->fld = f;
    val->FieldValue = c.value;
    EXPECT_EQ(val->CheckWidth(), c.ok);
  }
}

// ---- number texts ------------------------------------------------------------------

TEST_F(ValidateLight, FormatNumberTable) {
  struct Case {
    int width, dec, curdec;
    std::string in, out;
  };
  // Dec sets the number of decimals. If Dec and CurDec are both 0 the text stays as it is, comma
  // included; with CurDec 2 and Dec 0 it is rewritten without decimals, so 12.7 becomes 13. 2.675
  // must give 2.68 although its nearest double lies slightly below the half, and -0.001 must not
  // keep its sign as "-0.00". Text before the number, as in "Rs 12.5", is dropped.
  const Case cases[] = {
      {10, 2, 2, "12", "12.00"},
      {4, 0, 2, "1,234", "1234"},
      {4, 0, 0, "1,234", "1,234"},
      {10, 2, 2, "1234.567", "1234.57"},
      {10, 2, 2, "2.675", "2.68"},
      {10, 2, 2, "-0.001", "0.00"},
      {10, 2, 2, "-12.5", "-12.50"},
      {10, 3, 3, "1.5E3", "1500.000"},
      {10, 2, 2, "Rs 12.5", "12.50"},
      {10, 0, 2, "12.7", "13"},
      {4, 2, 2, "123.456", "123.50"},  // at most Width significant digits
      // More integer digits than the width: plain digits, never an exponent.
      {4, 2, 2, "123456.789", "123456.79"},
      {20, 2, 2, "1E20", "100000000000000000000.00"},
      {10, 2, 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.width) + "," + std::to_string(c.dec) + "," + std::to_string(c.curdec));
    pFld f = F("qty");
    f->Width = c.width;
    f->Dec = c.dec;
    f->CurDec = c.curdec;
    EXPECT_EQ(val->FormatNumber(f, c.in), c.out);
  }
  // The overload without a field formats for val->fld, which therefore has to be set beforehand.
  val->fld = F("qty");
  EXPECT_THROW(val->FormatNumber("-"), EConvertError);
  // Read as a number even where the text is kept as it is.
  F("qty")->Dec = 0;
  F("qty")->CurDec = 0;
  EXPECT_THROW(val->FormatNumber("abc"), EConvertError);
  // The overload that takes a name leaves val->fld on that field, so a later call without a field
  // would format for total and no longer for qty.
  EXPECT_EQ(val->FormatNumber("total", "7"), "7");
  EXPECT_EQ(val->fld, F("total"));
}

TEST_F(ValidateLight, FormatFixedTable) {
  struct Case {
    std::string in;
    int precision, decimals;
    std::string out;
  };
  // Here 0 decimals means "leave the text alone", and -1 asks for rounding to a whole number,
  // halves upwards: 2.5 gives 3. Rounding may add a digit, as 9.999 to 10.00 does. A precision
  // smaller than the integer part does not lead to an exponent.
  const Case cases[] = {
      {"12", 15, 2, "12.00"},
      {"1,234.5", 15, 0, "1,234.5"},
      {"1,234.5", 15, 1, "1234.5"},
      {"2.5", 15, -1, "3"},
      {"0.1234", 15, 3, "0.123"},
      {"123456.789", 4, 2, "123456.79"},
      {"9.999", 15, 2, "10.00"},
      {"", 15, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.precision) + "," + std::to_string(c.decimals));
    EXPECT_EQ(val->FormatFixed(c.in, c.precision, c.decimals), c.out);
  }
  EXPECT_THROW(val->FormatFixed("x", 15, 2), EConvertError);
}

// ---- labels, messages and dynamic filters ---------------------------------------------

TEST_F(ValidateLight, LabelsAndCustomMessages) {
  // A tilde in a caption becomes a blank in the label.
  F("amount")->Caption = "Net~Amount";
  EXPECT_EQ(val->GetFieldCaption(F("amount"), 3), "Net Amount Row 3 ");
  // Without a caption the hint serves as the label. The row number 3 is ignored, as code is not a
  // grid field.
  F("code")->Caption = "";
  F("code")->Hint = "Code of the sale";
  EXPECT_EQ(val->GetFieldCaption(F("code"), 3), "Code of the sale");

  // GetValidationMessage takes its label from val->fld, so the field must be set first. Besides
  // building the text it sets DeleteRowOnError when the message starts with two dashes.
  val->fld = F("amount");
  EXPECT_EQ(val->GetValidationMessage("is wrong", 2), "Net Amount Row 2  is wrong");
  EXPECT_FALSE(val->DeleteRowOnError);
  EXPECT_EQ(val->GetValidationMessage("--drop it", 2), "Net Amount Row 2  drop it");
  EXPECT_TRUE(val->DeleteRowOnError);
}

TEST_F(ValidateLight, DynamicFilterRewrite) {
  TStringList picks;
  // The entries line up with the placeholders of a statement: the first holds the columns of the
  // first placeholder, the second those of the next.
  picks.Add("name,code");
  picks.Add("city");
  struct Case {
    std::string sql;
    // Position of the chosen column, counted from 1: with "name,code", 1 filters on name and 2 on
    // code.
    int item;
    std::string out;
  };
  // A placeholder is replaced where it stands, which explains the doubled blanks. It becomes a
  // where condition, or an and condition if a where already precedes it, and its keyword is
  // matched in either case. A statement without placeholders comes back unchanged.
  const Case cases[] = {
      {"select name from cust {dynamicfilter name,code~Name,Code}", 1,
       "select name from cust  where lower(name)=lower( :zyv_dynamicfilter )"},
      {"select name from cust {dynamicfilter name,code~Name,Code}", 2,
       "select name from cust  where lower(code)=lower( :zyv_dynamicfilter )"},
      {"select a from t {DynamicFilterWord name~N} where x=1 {dynamicfilter city~C} order by a", 1,
       "select a from t  where lower(name)=lower( :zyv_dynamicfilter ) where x=1  and "
       "lower(city)=lower( :zyv_dynamicfilter ) order by a"},
      {"select a from t where b = 1", 1, "select a from t where b = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(val->ApplyDynamicFilter(c.sql, "Ab", &picks, c.item), c.out);
  }
  // The filter value is not written into the statement; it is registered under the name of the
  // parameter, with its case untouched because the statement itself applies lower.
  EXPECT_EQ(val->Parser->GetVarValue("zyv_dynamicfilter"), "Ab");
  TStringList none;
  EXPECT_THROW(val->ApplyDynamicFilter("select a from t {dynamicfilter}", "x", &none, 1), Exception);
}

TEST_F(ValidateLight, FilterValuesWithAnOpenQuoteDoubleTheirColons) {
  // What counts is whether a double quote is still open at the colon. In x:"y:z: the first colon
  // comes before the quote and stays single, while the two after it are doubled; in "a":b the
  // quote is closed again and nothing changes.
  const std::pair<std::string, std::string> cases[] = {
      {"ab\"c:d", "ab\"c::d"},
      {"\"a\":b", "\"a\":b"},
      {"x:\"y:z:", "x:\"y::z::"},
      {"a:b", "a:b"},
  };
  TStringList picks;
  picks.Add("name");
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(val->EscapeFilterColons(in), out);
    // Run for its side effect: the value it registers must already have its colons doubled.
    val->ApplyDynamicFilter("select name from c {dynamicfilter name~N}", in, &picks, 1);
    EXPECT_EQ(val->Parser->GetVarValue("zyv_dynamicfilter"), in.find('"') != std::string::npos ? out : in);
  }
}

// ---- modes of entry without a list statement --------------------------------------------

TEST_F(ValidateLight, CalculatedFieldsAndLoading) {
  pFld total = F("total");
  total->ModeofEntry = "calculate";
  total->Dec = 2;
  total->CurDec = 2;
  Expr(total, "qty * 2");
  // Registered after the expression was prepared, so the variable is looked up at evaluation. The
  // store holds no qty here; the 3 comes from the parser alone, and 3 * 2 is stored as "6.00" with
  // total's two decimals.
  val->Parser->RegisterVar("qty", 'n', "3");
  ASSERT_TRUE(val->EnterField("total", 1));
  EXPECT_EQ(store->GetFieldValue("total", 1), "6.00");
  EXPECT_TRUE(store->GetFieldRec("total", 1)->AutoValue);

  // While loading, a saved calculated field keeps its value; one without a
  // table is computed again.
  val->Loading = true;
  // A recalculation would now give 10.00, so the 6.00 below shows that the saved field was left
  // alone.
  val->Parser->RegisterVar("qty", 'n', "5");
  total->Tablename = "hdr";
  ASSERT_TRUE(val->EnterField("total", 1));
  EXPECT_EQ(store->GetFieldValue("total", 1), "6.00");
  total->Tablename.clear();
  ASSERT_TRUE(val->EnterField("total", 1));
  EXPECT_EQ(store->GetFieldValue("total", 1), "10.00");
  // An unknown field returns false with an empty ErrorStr, so the text alone does not tell a
  // caller whether the call failed.
  EXPECT_FALSE(val->EnterField("nosuch", 1));
  EXPECT_EQ(val->ErrorStr, "");
}

TEST_F(ValidateLight, AcceptFieldsTakeTheirExpressionOnlyWhileOpen) {
  Expr(F("code"), "{fresh}");
  ASSERT_TRUE(val->EnterField("code", 1));
  EXPECT_EQ(store->GetFieldValue("code", 1), "fresh");
  EXPECT_TRUE(store->GetFieldRec("code", 1)->AutoValue);
  // An empty value that was computed is open again.
  store->GetFieldRec("code", 1)->Value = "";
  // The record's Value was cleared directly, which leaves AutoValue true, and that is why this
  // expression may fill it again.
  Expr(F("code"), "{newer}");
  ASSERT_TRUE(val->EnterField("code", 1));
  EXPECT_EQ(store->GetFieldValue("code", 1), "newer");
  // A value a caller gave is kept, an empty one too.
  for (const std::string given : {"given", ""}) {
    // SubmitValue turns AutoValue off, even for an empty text. The expression "{newer}" is still
    // in place and must not replace what was given.
    store->SubmitValue("code", 1, given, "", 0, 0, 0);
    ASSERT_FALSE(store->GetFieldRec("code", 1)->AutoValue);
    ASSERT_TRUE(val->EnterField("code", 1));
    EXPECT_EQ(store->GetFieldValue("code", 1), given);
  }
}

TEST_F(ValidateLight, FillFieldsThatAreNotFilled) {
  pFld code = F("code");
  code->ModeofEntry = "fill";
  // This link field does not exist, so an attempt to fill must fail; where EnterField returns true
  // below, the fill was skipped.
  code->LinkField = "nosuch";
  code->Suggestive = true;
  store->SubmitValue("code", 1, "kept", "", 0, 0, 0);
  // These switches, together with Suggestive and the submitted value, make EnterField skip the
  // fill. IsService stays on when the other two are cleared, and the fill is then attempted, so it
  // is not enough by itself.
  mgr.gf->IsService = true;
  val->OnWebSave = true;
  EXPECT_TRUE(val->EnterField("code", 1));
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Skipping fill field in EnterField : code - kept"), trace.end());
  EXPECT_EQ(store->GetFieldValue("code", 1), "kept");

  val->OnWebSave = false;
  code->Suggestive = false;
  EXPECT_FALSE(val->EnterField("code", 1));
  EXPECT_EQ(val->ErrorStr, "Unable to find LinkField for Code");

  // Filled by the load's own statement: nothing runs again.
  val->Loading = true;
  // The link field is still missing, so success here depends on the fill being passed over while
  // loading.
  val->FillOnLoadFlds.Add("code");
  EXPECT_TRUE(val->EnterField("code", 1));
  EXPECT_EQ(val->ErrorStr, "");
}

TEST_F(ValidateLight, SelectFromAFixedList) {
  pFld colour = F("colour");
  // Makes sure the list in the document was recognised before the results below are judged by it.
  ASSERT_TRUE(colour->FromList);
  store->SubmitValue("colour", 1, "GREEN", "", 0, 0, 0);
  EXPECT_TRUE(val->EnterField("colour", 1));
  store->SubmitValue("colour", 1, "pink", "", 0, 0, 0);
  EXPECT_FALSE(val->EnterField("colour", 1));
  EXPECT_EQ(val->ErrorStr, "Invalid selection \"pink\" in Colour");
  // An empty value takes its expression, which the list must hold.
  store->SubmitValue("colour", 1, "", "", 0, 0, 0);
  // Unlike the accept fields above, a select field takes its expression even when the empty value
  // was submitted.
  Expr(colour, "{red}");
  EXPECT_TRUE(val->EnterField("colour", 1));
  EXPECT_EQ(store->GetFieldValue("colour", 1), "red");
  // While loading a select field is only stored.
  store->SubmitValue("colour", 1, "pink", "", 0, 0, 0);
  // The same pink was refused above, so passing now shows that the list is not consulted during a
  // load.
  val->Loading = true;
  EXPECT_TRUE(val->EnterField("colour", 1));
}

}  // namespace
