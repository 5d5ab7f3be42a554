// Condition texts turned into condition documents, one golden document per
// text; and the stored condition of a workflow replaced on every
// transaction type it is attached to.

#include <gtest/gtest.h>

#include "tests/workflow/workflow_fixture.h"

namespace {

using wftest::WorkflowFakeTest;
using wftest::WorkflowServerTest;

struct TConditionCase {
  const char* text;
  const char* xml;  // the children added under <c>
};

// One element: field, operator, first and second value, join.
std::string L(int n, const std::string& f, const std::string& o, const std::string& v1,
              const std::string& v2, const std::string& j) {
  auto e = [](const char* name, const std::string& t) {
    return t.empty() ? "<" + std::string(name) + "/>"
                     : "<" + std::string(name) + ">" + t + "</" + name + ">";
  };
  const std::string l = "l" + std::to_string(n);
  return "<" + l + ">" + e("f", f) + e("o", o) + e("v1", v1) + e("v2", v2) + e("j", j) + "</" + l +
         ">";
}

class WorkflowCondition
    : public WorkflowFakeTest,
      public ::testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(WorkflowCondition, ExtractsOneElementPerPart) {
  Use("postgre");
  IXMLDocument doc = LoadXMLData("<c/>");
  wf->ExtractFldFromConditon(GetParam().first, doc->DocumentElement());
  const std::string& children = GetParam().second;
  EXPECT_EQ(doc->XML(), children.empty() ? "<c/>" : "<c>" + children + "</c>");
  EXPECT_TRUE(Sent().empty());
}

const std::pair<std::string, std::string> kConditions[] = {
    {"(amount Greater Than 1000) And (region Equal to North)",
     L(1, "amount", "Greater Than", "1000", "", "And") +
         L(2, "region", "Equal to", "North", "", "")},
    {"(qty Less Than or Equal to 5) Or (qty Greater Than or Equal to 50)",
     L(1, "qty", "Less Than or Equal to", "5", "", "Or") +
         L(2, "qty", "Greater Than or Equal to", "50", "", "")},
    {"(status Not Equal to Closed)", L(1, "status", "Not Equal to", "Closed", "", "")},
    {"(qty Less Than 5)", L(1, "qty", "Less Than", "5", "", "")},
    {"(amount Between 10,20)", L(1, "amount", "Between", "10", "20", "")},
    // The second value keeps its blanks: only the whole value is trimmed.
    {"(amount Between 10, 20 )", L(1, "amount", "Between", "10", " 20", "")},
    {"(code Contains A,B,C)", L(1, "code", "Contains", "A", "B,C", "")},
    {"(code Contains A)", L(1, "code", "Contains", "A", "", "")},
    {"(code Not Contains X,Y)", L(1, "code", "Not Contains", "X", "Y", "")},
    {"(remarks Is Empty)", L(1, "remarks", "Is Empty", "", "", "")},
    // No operator word: an element with nothing but its join.
    {"(remarks Like abc) And (a Equal to 1)",
     L(1, "", "", "", "", "And") + L(2, "a", "Equal to", "1", "", "")},
    // Three parts, the last without a join.
    {"(a Equal to 1) Or (b Equal to 2) And (c Is Empty)",
     L(1, "a", "Equal to", "1", "", "Or") + L(2, "b", "Equal to", "2", "", "And") +
         L(3, "c", "Is Empty", "", "", "")},
    // Joins in another case are no joins: one part, cut at the first "(" and
    // the last character.
    {"(a Equal to 1) and (b Equal to 2)", L(1, "a", "Equal to", "1) and (b = 2", "", "")},
    {"(a Equal to 1) OR (b Equal to 2)", L(1, "a", "Equal to", "1) OR (b = 2", "", "")},
    // A part without parentheses loses its last two characters.
    {"qty Equal to 500", L(1, "qty", "Equal to", "5", "", "")},
    {"(a Equal to 1) And qty Equal to 500",
     L(1, "a", "Equal to", "1", "", "And") + L(2, "qty", "Equal to", "5", "", "")},
    // A value holding a join is split there (the format has no escape), and
    // each piece loses a last character as if it were its ")".
    {"(name Equal to Smith And Sons)",
     L(1, "name", "Equal to", "Smit", "", "And") + L(2, "", "", "", "", "")},
    // Every occurrence of the operator word is replaced; the field ends at the first.
    {"(a=b Equal to 5)", L(1, "a", "Equal to", "b = 5", "", "")},
    // A join at the very end leaves an empty last part.
    {"(a Equal to 1) And ", L(1, "a", "Equal to", "1", "", "And") + L(2, "", "", "", "", "")},
    {"", ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, WorkflowCondition, ::testing::ValuesIn(kConditions));

class WorkflowRemoveCondition : public WorkflowServerTest {};

TEST_P(WorkflowRemoveCondition, RewritesEveryAttachmentOfTheWorkflow) {
  for (const char* t : {"po", "grn", "inv"})
    wf->SaveAttach("WK1", t, "iif(a,{t},{f})", "(a Equal to 1)", "T", "T");
  wf->SaveAttach("WK2", "po", "iif(b,{t},{f})", "(b Equal to 2)", "T", "T");
  trace.clear();
  wf->RemoveCondition("WK1", "iif(x='it''s',{t},{f})", "(x Equal to it's)");
  EXPECT_TRUE(
      Traced("update  Qnattachworkflow set WF_CONDITION ='iif(x=''it''''s'',{t},{f})', "
             "CONDTEXT ='(x Equal to it''s)'where wkid ='WK1'"));
  EXPECT_EQ(
      Count("qnattachworkflow where wkid = 'WK1' and wf_condition = 'iif(x=''it''''s'',{t},{f})' "
            "and condtext = '(x Equal to it''s)'"),
      3);
  EXPECT_EQ(Count("qnattachworkflow where wkid = 'WK2' and condtext = '(b Equal to 2)'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, WorkflowRemoveCondition, ::testing::Values("postgre", "mysql"));

}  // namespace
