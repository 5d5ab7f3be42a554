// domrp handing a planning range to the planning run, on both servers. A
// run has no bill-of-materials definition document, so reaching the run
// shows as its refusal in the error log, which the trigger's own handler
// writes.

#include <gtest/gtest.h>

#include <string>

#include "expr/UParse.h"
#include "tests/store/store_fixture.h"

namespace {

class MrpTrigger : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5mrp"; }
  void Prepare() override { Exec("create table demand (demanddate date, qty numeric(10))"); }
  bool ReachedThePlanningRun() const {
    return ErrorLog().find("\\uParse\\DoMRP - <mrp> tag is not found") != std::string::npos;
  }
};

TEST_P(MrpTrigger, BothDatesGivenRunsWithoutDemand) {
  TEVAL e(prov.get());
  ASSERT_TRUE(e.Evaluate("domrp({01/04/2024},{30/04/2024})")) << e.ErrorMsg;
  EXPECT_EQ(e.Value, "");
  EXPECT_TRUE(ReachedThePlanningRun());
}

TEST_P(MrpTrigger, AMissingDateComesFromTheDemandTable) {
  TEVAL e(prov.get());
  struct Case {
    const char* call;
    const char* error;
  } withoutDemand[] = {
      {"domrp({},{30/04/2024})",
       "No start date for the MRP run: none is given and the demand table has no demand date"},
      {"domrp({01/04/2024},{ })",
       "No end date for the MRP run: none is given and the demand table has no demand date"},
      {"domrp({01/04/2024},{31/31/2024})", "'31/31/2024' is not a valid date and time"},
  };
  for (const Case& c : withoutDemand) {
    SCOPED_TRACE(c.call);
    EXPECT_FALSE(e.Evaluate(c.call));
    EXPECT_EQ(e.ErrorMsg, c.error);
  }
  EXPECT_FALSE(ReachedThePlanningRun());

  Exec("insert into demand values ('2024-03-02', 5)");
  Exec("insert into demand values ('2024-05-20', 7)");
  ASSERT_TRUE(e.Evaluate("domrp({},{})")) << e.ErrorMsg;
  EXPECT_TRUE(ReachedThePlanningRun());
}

INSTANTIATE_TEST_SUITE_P(Servers, MrpTrigger, ::testing::Values("postgre", "mysql"));

}  // namespace
