// The model of each fixture document, dumped member by member, against its
// reviewed golden file. Run on both servers: fixed list values are read
// through the kind's template query. QN_UPDATE_GOLDEN=1 writes the dumps
// back as the new golden files (review them before they are kept).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"

namespace {

class ModelGolden : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h6model"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "ravi";
    g.usergroup = "sales";
    KeepTrace(g);
  }
};

TEST_P(ModelGolden, EveryFixtureDumpsAsReviewed) {
  const bool update = std::getenv("QN_UPDATE_GOLDEN") && std::string(std::getenv("QN_UPDATE_GOLDEN")) == "1";
  for (const char* name : {"plain", "grid", "popgrid", "fillgrid", "deps"}) {
    SCOPED_TRACE(name);
    IXMLDocument x = LoadXMLDocument((sdtest::DataDir() / (std::string(name) + ".xml")).string());
    TStructDef sd(prov.get(), "", "", "", x);
    const std::string dump = sdtest::Dump(sd);
    const auto golden = sdtest::DataDir() / (std::string(name) + ".golden");
    if (update) {
      std::ofstream(golden, std::ios::binary) << dump;
      continue;
    }
    EXPECT_EQ(dump, sdtest::ReadText(golden));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ModelGolden, ::testing::Values("postgre", "mysql"));

}  // namespace
