// The tables of scheduled actions, graphs, PDF images and custom views on
// the test servers: an older project's narrow PDF image columns widened
// without losing a row or narrowing a wider one, the graph settings in
// their written order, and an action spread over two rows stored under
// the key the store writes.

#include "tests/upgrade/upgrade_fixture.h"

namespace {

class UpgradeViews : public upgradetest::UpgradeOnServer {
 protected:
  void SetUp() override { Open("upviews"); }
};

TEST_P(UpgradeViews, AnOldPdfImageTableIsWidenedWhereNarrowerAndKeepsItsRows) {
  auto& s = db->Session();
  s.Execute("create table pdfimage (name varchar(60), pdfname varchar(20), img " +
                std::string(Pg() ? "bytea" : "longblob") + ", blobno numeric(3))",
            {});
  s.Execute("insert into pdfimage (name, pdfname, blobno) values ('logo', 'invoice', 1)", {});
  Upgrade();
  const auto widths = ColumnsOf("pdfimage", "column_name, character_maximum_length");
  ASSERT_EQ(widths.size(), 4u);
  EXPECT_EQ(widths[0], "name|60");
  EXPECT_EQ(widths[1], "pdfname|50");
  EXPECT_EQ(Rows("select name, pdfname, blobno from pdfimage"), std::vector<std::string>{"logo|invoice|1"});
  // A second walk from scratch finds nothing narrower.
  s.Execute("delete from qnversion", {});
  Upgrade();
  EXPECT_EQ(ColumnsOf("pdfimage", "character_maximum_length")[1], "50");
  EXPECT_EQ(ColumnsOf("pdfimage", "character_maximum_length")[0], "60");
}

TEST_P(UpgradeViews, GraphSettingsKeepTheirOrderAndNames) {
  Upgrade();
  const auto cols = ColumnsOf("qngraphsetting", "column_name");
  ASSERT_EQ(cols.size(), 85u);
  EXPECT_EQ(cols.front(), "name");
  EXPECT_EQ(cols[15], "legendvalues");
  EXPECT_EQ(cols[84], "formborderstyle");
  EXPECT_EQ(ColumnsOf("qngraphcols", "column_name"),
            (std::vector<std::string>{"name", "xaxiscolumn", "yaxiscolumn", "groupbycolumn", "filtercolumn"}));
}

TEST_P(UpgradeViews, AnActionSpreadOverRowsIsStoredAndRefusedTwice) {
  Upgrade();
  auto& s = db->Session();
  s.Execute("insert into qnscheduler (name, caption, props, blobno) values ('nightly', 'Nightly', '<a>', 1)", {});
  s.Execute("insert into qnscheduler (name, caption, props, blobno) values ('nightly', 'Nightly', '</a>', 2)", {});
  EXPECT_ANY_THROW(
      s.Execute("insert into qnscheduler (name, caption, props, blobno) values ('nightly', 'x', 'y', 2)", {}));
  EXPECT_EQ(Rows("select props from qnscheduler where name = 'nightly' order by blobno"),
            (std::vector<std::string>{"<a>", "</a>"}));
  EXPECT_EQ(ColumnsOf("qnscheduler", "column_name"),
            (std::vector<std::string>{"name", "caption", "props", "blobno", "updusername", "mwd", "dys",
                                      "schedule", "time", "updatedon", "readonly"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, UpgradeViews, ::testing::Values("postgre", "mysql"));

}  // namespace
