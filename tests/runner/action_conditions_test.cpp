// The two condition forms of a step and its parameter references. Values
// are compared as text by character codes, as stored actions expect.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runner/uDoCoreAction.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// Checks how EvalCondition judges a step: by the node's text, or by its exprset attribute when
// that is not blank. The fixture registers one set of variables on the parser of an action built
// without a project, so no database takes part. Simple and Expr each put a string into a fresh
// node and return the verdict, and the case tables pair such strings with the expected answer.
IXMLNode Step(IXMLDocument& doc, const std::string& xml) {
  doc = LoadXMLData(xml);
  return doc->DocumentElement();
}

class ActionConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    act = std::make_unique<TDoCoreAction>(nullptr);
    TGelmarEVAL& p = *act->CoreParser;
    p.RegisterVar("amount", 'n', "10");
    p.RegisterVar("status", 'c', "1");
    p.RegisterVar("name", 'c', "abc");
    p.RegisterVar("flag", 'c', "");
    // The value is itself "b", so that "a = b = c" holds when only the first two pieces are
    // compared.
    p.RegisterVar("a", 'c', "b");
    p.RegisterVar("code", 'c', "Y");
    p.RegisterVar("qty", 'c', "5");
    p.RegisterVar("limit", 'c', "5");
    // Day first: 15 cannot be a month.
    p.RegisterVar("duedate", 'd', "15/06/2019");
    p.RegisterVar("late", 'd', "31/12/2020");
  }
  bool Simple(const std::string& text) {
    IXMLDocument d = NewXMLDocument();
    IXMLNode s = d->AddChild("s");
    s.SetText(text);
    return act->EvalCondition(s);
  }
  bool Expr(const std::string& exprset) {
    IXMLDocument d = NewXMLDocument();
    IXMLNode s = d->AddChild("s");
    s.SetAttribute("exprset", exprset);
    return act->EvalCondition(s);
  }
  std::unique_ptr<TDoCoreAction> act;
};

TEST_F(ActionConditions, SimpleForm) {
  // Values meet as text: "10" is below "9" because '1' sorts before '9'. An unknown variable reads
  // as empty, an empty condition holds, and a text without an operator fails.
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"amount > 9", false},  // "10" sorts before "9"
      {"amount < 9", true},
      {"amount = 10", true},
      {"status <= 2", true},
      {"status >= 2", false},
      {"status <= 1", true},
      {"name Not Contains x", true},
      {"name Not Contains b", false},
      {"name Contains bc", true},
      {"name Contains ABC", false},  // case counts
      {"flag = ''", true},
      {"nosuch = ''", true},
      {"flag =", false},
      {"a = b = c", true},  // the first two pieces: a against b
      {"code <> X", true},
      {"code <> Y", false},
      {"amount Between 1 and 5", true},  // "10" lies between "1" and "5" as text
      {"status Between 2,5", false},
      {"no operator here", false},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Simple(c.text), c.expected) << c.text;
}

TEST_F(ActionConditions, ReferencesToTheParserOfAnEarlierTask) {
  TGelmarEVAL earlier(nullptr);
  // The earlier task's value is a name, not a number. The reference :t1.item gives "limit", which
  // is then looked up among this action's own variables and yields "5", the value of qty.
  earlier.RegisterVar("item", 'c', "limit");
  std::string asked;
  act->OnGetparser = [&](const std::string& task) {
    asked = task;
    return &earlier;
  };
  EXPECT_TRUE(Simple("qty = :t1.item"));
  EXPECT_EQ(asked, "t1");
  EXPECT_EQ(act->GetParamValue(":t1.item"), "5");
  EXPECT_EQ(act->GetParamValue(":noitem"), "");
  EXPECT_EQ(act->GetParamValue("name"), "abc");
  act->OnGetparser = nullptr;
  EXPECT_EQ(act->GetValueFromTask("t1.item"), "");
  // Without the callback the reference is empty, and "5" does not equal an empty text.
  EXPECT_FALSE(Simple("qty = :t1.item"));
}

TEST_F(ActionConditions, ExpressionForm) {
  // A hyphen parts the variable's name from the expression, and the name may be blank. As dates
  // 15/06/2019 lies before 01/01/2020, while as text it would sort after it, so the first row
  // needs the conversion.
  struct Case {
    const char* exprset;
    bool expected;
  } cases[] = {
      // Date literals of a date variable are converted before comparing.
      {"duedate-duedate<{01/01/2020}", true},
      {"late-late<{01/01/2020}", false},
      {"name-isempty(flag)", true},
      {"name-isempty(name)", false},
      {"amount-amount>9", true},  // the expression compares numbers
      {"  -  isempty(flag)  ", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Expr(c.exprset), c.expected) << c.exprset;
  // Blank: the node's own text decides.
  IXMLDocument d;
  // False shows that the text form was used: "10" > "9" fails as text but would hold as numbers.
  EXPECT_FALSE(act->EvalCondition(Step(d, "<s op=\"0\" exprset=\"  \">amount &gt; 9</s>")));
}

TEST_F(ActionConditions, AnExpressionThatCannotBeEvaluatedFails) {
  // A successful evaluation comes first, so that its leftover result cannot pass for an answer to
  // the failing expression.
  ASSERT_TRUE(act->CoreParser->Evaluate("{T}"));
  EXPECT_THROW(Expr("amount-nosuch*2"), Exception);
}

}  // namespace
