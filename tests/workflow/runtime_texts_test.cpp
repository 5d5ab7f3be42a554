// The runtime's statements on the kinds that only run through ODBC, read
// from the scripted fake: the start-level user's lookup and the identity
// filter's chain and value conditions.

#include <gtest/gtest.h>

#include "tests/workflow/runtime_fixture.h"

namespace {

using P = TWorkflowRuntimeProbe;

// Checks the exact SQL and bound parameters of two internal steps, reached through
// TWorkflowRuntimeProbe, against a scripted fake. Use() switches to the kind of the case, then a
// scripted answer is set, the step is called, and the one statement sent is compared character by
// character, so even a changed space fails the test.
class RuntimeTexts : public rttest::RuntimeFakeTest {};

TEST_F(RuntimeTexts, StartLevelUserLookup) {
  struct {
    const char* kind;
    const char* sql;
  } cases[] = {
      {"ms sql",
       "select updusername,comments from inv.ordrworkflow where recordid = 12 and  "
       "CONVERT(datetime, app_datetime, 101) in (select min(CONVERT(datetime, app_datetime, "
       "101))  from inv.ordrworkflow where app_level = ? and recordid= 12)"},
      {"oracle",
       "select updusername,comments from inv.ordrworkflow where recordid = 12 and  "
       "TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss') in (select "
       "Min(TO_DATE(app_datetime,'dd-mm-yyyy hh24:mi:ss')) from inv.ordrworkflow where "
       "app_level = ? and recordid= 12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Use(c.kind);
    rt->Schema = "inv.";
    // The start level travels as the bound parameter, here "1", whereas the record id is written
    // into the text twice.
    rt->StAppLevel = 1;
    fake->Returns("select updusername", {FakeColumn("updusername"), FakeColumn("comments")},
                  {{"alice", ""}});
    EXPECT_EQ(P::GetStartLevelUser(*rt, "ordr", "12"), "alice");
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], c.sql);
    ASSERT_EQ(fake->Log()[0].Params.size(), 1u);
    EXPECT_EQ(fake->Log()[0].Params[0].Text, "1");
    // Because the id becomes part of the text, it must be a whole number. The type id forms the
    // table name, ordr giving ordrworkflow, so it must be a valid identifier.
    EXPECT_THROW(P::GetStartLevelUser(*rt, "ordr", "12 or 1=1"), EConvertError);
    EXPECT_THROW(P::GetStartLevelUser(*rt, "ord r", "12"), EUnsafeIdentifier);
  }
}

TEST_F(RuntimeTexts, IdentityConditions) {
  // ReportingTo is compared with the other user's row; another field, such as branch, with the
  // parser variable of the same name. Commas around both sides make whole entries match: ",bo," is
  // not found in ",bob,".
  struct {
    const char* kind;
    std::vector<std::string> fields;
    const char* appdesc;
    const char* sql;
  } cases[] = {
      {"ms sql",
       {"ReportingTo", "branch"},
       "Approve",
       "select * from Qnusers where username='bob' and ','+username+',' like (select "
       "'%,'+ReportingTo+',%' from qnusers where username ='alice') and ','+branch+',' like "
       "'%,'+'nor''th'+',%'"},
      {"oracle",
       {"ReportingTo", "branch"},
       "Approve",
       "select * from Qnusers where username='bob' and ','||username||',' like (select "
       "'%,'||ReportingTo||',%' from qnusers where username ='alice') and ','||branch||',' like "
       "'%,'||'nor''th'||',%'"},
      // On a return the record's initiator is looked at from the candidate.
      {"oracle",
       {"branch", "ReportingTo"},
       "return",
       "select * from Qnusers where username='bob' and ','||branch||',' like '%,'||'nor''th'||',%'"
       " and ','||username||',' like (select '%,'||ReportingTo||',%' from qnusers where "
       "username ='bob')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.appdesc);
    Use(c.kind);
    // The quote in the value must arrive doubled, as 'nor''th'.
    parser->RegisterVar("branch", 'c', "nor'th");
    fake->Returns("select * from Qnusers", {FakeColumn("username")}, {{"bob"}});
    // A candidate stays in the list when its query returns a row. The conditions follow the order
    // of the fields, as the third case shows by naming branch first.
    EXPECT_EQ(P::ApplyIdentificationValues(*rt, {"bob"}, "alice", c.fields, c.appdesc),
              (wftest::Lines{"bob"}));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], c.sql);
  }
  // An identity field is a column name: it must be one.
  EXPECT_THROW(P::ApplyIdentificationValues(*rt, {"bob"}, "alice", {"branch or 1=1"}, "Approve"),
               EUnsafeIdentifier);
}

}  // namespace
