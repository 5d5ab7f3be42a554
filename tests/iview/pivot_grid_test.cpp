// Pivot iviews into the grid: the generated columns added before the row
// markers, the rows rewritten per record, removing the generated columns
// for a second run, and a host's refresh that keeps the current cell.

#include "tests/iview/grid_fixture.h"

namespace iviewtest {
namespace {

class PivotGrid : public GridServerTest {
 protected:
  void SetUp() override {
    GridServerTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    Table("t", "n int, cust varchar(10), month varchar(20), amount int",
          {"1, 'k1', 'Jan', 10", "2, 'k1', 'Feb', 5", "3, 'k1', 'Jan', 1", "4, 'k2', 'Feb', 7"});
  }
  static std::string Definition() {
    return Def(Iview() + QueryCol("cust", "c") + QueryCol("pivot", "c") +
               QueryCol("amount", "n", {{"a8", "true"}, {"a17", "60"}}) +
               Sql("q1", "reportsql", "select cust, month as pivot, amount from t order by n"));
  }
  std::string Widths() const {
    std::string out;
    for (int c = 0; c < grid.ColCount(); ++c) out += std::to_string(grid.ColWidths(c)) + " ";
    return out;
  }
};

TEST_P(PivotGrid, ColumnsAddedBeforeTheMarkers) {
  const std::string first = RunGrid(Definition());
  EXPECT_EQ(first,
            "|||||[b][l]\n"
            "cust|pivot|amount|Jan|Feb|\n"
            // One marker per row, however many records rewrote it.
            "k1|Jan|16|11|5|0o[v]\n"
            "k2|Feb|7|0|7|0e[v]\n"
            "|||||\n");
  EXPECT_EQ(grid.FixedRows(), 2);
  EXPECT_EQ(Widths(), "22 80 80 60 60 60 -1 ");
}

TEST_P(PivotGrid, RemoveAndRunAgain) {
  RunGrid(Definition());
  const std::string first = Body();
  EXPECT_EQ(iv->parser->GetVarValue("Totp_v_3_amount"), "11");
  iv->RemovePivotColumns();
  EXPECT_EQ(iv->Cols.size(), 3u);
  EXPECT_EQ(iv->ColNames.CommaText(), "cust,pivot,amount");
  EXPECT_EQ(iv->ColTypes, "CCN");
  EXPECT_EQ(iv->AlignmentList.Count(), 3);
  EXPECT_EQ(iv->HiColData.Count(), 3);
  EXPECT_EQ(iv->Grandtotals.Count(), 3);
  EXPECT_EQ(iv->pivotvals.Count(), 0);
  EXPECT_EQ(iv->valcols.Count(), 0);
  // A numeric variable reads "0" when empty; "Tot" + name held the total.
  for (const char* v : {"p_v_3_amount", "groupp_v_3_amount", "Totp_v_3_amount", "totp_v_4_amount", "tot10p_v_4_amount"})
    EXPECT_EQ(iv->parser->GetVarValue(v), "0") << v;
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.ColWidths(4), -1);
  EXPECT_EQ(grid.Cells(4, 0), "[b][l]");
  EXPECT_EQ(grid.Cells(4, 1), "[b][l]");
  EXPECT_EQ(iv->ActiveRow, 1);

  // The heading rows keep their texts, and now carry the marker.
  iv->ExecuteQuery();
  EXPECT_EQ(Body(), first);
  EXPECT_EQ(grid.Cells(4, 1), "Jan");
  EXPECT_EQ(grid.Cells(6, 0), "[b][l]");
  EXPECT_EQ(grid.Cells(6, 1), "[b][l]");
  EXPECT_EQ(iv->Cols.size(), 5u);
  EXPECT_EQ(iv->parser->GetVarValue("Totp_v_3_amount"), "11");
}

TEST_P(PivotGrid, RefreshKeepsTheCurrentCell) {
  RunGrid(Definition());
  const std::string first = Body();
  int headings = 0;
  iv->OnRefreshHeading = [&] { ++headings; };
  grid.SetRow(3);
  grid.SetCol(4);
  iv->parser->RegisterVar("cust", 'c', "");
  iv->RefreshView();
  EXPECT_EQ(Body(), first);
  EXPECT_EQ(grid.Row(), 3);
  EXPECT_EQ(grid.Col(), 4);
  EXPECT_EQ(headings, 1);
  EXPECT_FALSE(iv->RefQuery);
  // The current row's values are the column variables again.
  EXPECT_EQ(iv->parser->GetVarValue("cust"), "k2");
  EXPECT_EQ(iv->Cols.size(), 5u);

  // The grid grew in between (a host added rows): the cell moves to the
  // last row of the refreshed grid.
  grid.SetRowCount(30);
  grid.SetRow(25);
  iv->RefreshView();
  EXPECT_EQ(grid.Row(), grid.RowCount() - 1);
  EXPECT_EQ(Body(), first);
  EXPECT_EQ(headings, 2);
}

TEST_P(PivotGrid, HeadingOfAddedColumnAboveWrappedHeadings) {
  // A heading of two lines: the added column's heading goes in the first
  // of the heading lines, not the last.
  RunGrid(Def(Iview() + QueryCol("cust", "c", {{"a3", "Customer~Name"}}) + QueryCol("pivot", "c") +
              QueryCol("amount", "n") + Sql("q1", "reportsql", "select cust, month as pivot, amount from t order by n")));
  ASSERT_EQ(grid.FixedRows(), 3);
  EXPECT_EQ(grid.Cells(4, 1), "Jan");
  EXPECT_EQ(grid.Cells(5, 1), "Feb");
  EXPECT_EQ(grid.Cells(4, 2), "");
  EXPECT_EQ(grid.Cells(6, 0), "[b][l]");
}

TEST_P(PivotGrid, RefreshTakesThePageOfTheEngine) {
  RunGrid(Def(Iview() + QueryCol("cust", "c") + QueryCol("amount", "n") +
              Sql("q1", "reportsql", "select cust, amount from t order by n")));
  gf->IViewSQLPagination = true;
  gf->pagination_pagesize = 50;
  // No page size of the engine's own keeps the run's.
  iv->pagesize = -1;
  iv->pageno = 3;
  iv->RefreshView();
  EXPECT_EQ(gf->pagination_pagesize, 50);
  EXPECT_EQ(gf->pagination_pageno, 3);
  iv->pagesize = 2;
  iv->RefreshView();
  EXPECT_EQ(gf->pagination_pagesize, 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, PivotGrid, ::testing::Values("postgre"));

}  // namespace
}  // namespace iviewtest
