// The width the upgrade's catalogue notes for a column it added itself, from
// the type as a step wrote it: a later step widens the column by it.

#include <gtest/gtest.h>

#include "upgrade/uUpgradeCatalogue.h"

namespace {

TEST(UpgradeCatalogue, ATypeGivesItsWidthHoweverItIsWritten) {
  const struct {
    const char* type;
    int width;
  } cases[] = {
      {"varchar(25)", 25},         {"VARCHAR2 (25)", 25},       {"varchar2(30)", 30},
      {" character varying(50) ", 50}, {"char (1)", 1},       {"nvarchar(40)", 40},
      {"numeric(3)", 0},           {"text", 0},                 {"varchar()", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TUpgradeCatalogue::DeclaredWidth(c.type), c.width) << c.type;
}

}  // namespace
