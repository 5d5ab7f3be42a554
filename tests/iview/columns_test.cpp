// The grid sink's column heads and the word wrap of grid cells, measured
// with the grid's font.

#include <memory>

#include "db/uDBManager.h"
#include "platform/canvas/TextMetrics.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

// A definition the caller already holds: no database is asked.
class Columns : public qntest::TempStartFolder {
 protected:
  Columns() {
    dbmtest::ServiceRun(mgr, StartPath());
    dbmtest::FakeConnected(mgr, "fake", "postgre");
    mgr.gf->AppName = "shop";
    prov = std::make_unique<TQnProvider>(&mgr);
  }
  TGelmarQuery& OpenGrid(const std::string& def) {
    iv = std::make_unique<TGelmarQuery>(prov.get());
    iv->dbm = &mgr;
    iv->SetStringGrid(&grid);
    iv->xml = LoadXMLData(def);
    iv->Open("sales", "");
    iv->FillColNames();
    return *iv;
  }
  std::string Marker(int row) { return grid.Cells(grid.ColCount() - 1, row); }

  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  TStringGrid grid;
  std::unique_ptr<TGelmarQuery> iv;
};

TEST_F(Columns, TwoPartCaptionTakesTwoHeadRows) {
  OpenGrid(Def(Iview() + QueryCol("city", "c", {{"a3", "City~Name"}, {"a17", "200"}}) + QueryCol("amount", "n")));
  iv->CallCreateColumns();
  EXPECT_EQ(iv->rfixedrow, 2);
  EXPECT_EQ(grid.FixedRows(), 2);
  EXPECT_EQ(grid.RowCount(), 3);
  EXPECT_EQ(grid.ColCount(), 4);
  EXPECT_EQ(grid.Cells(1, 0), "City");
  EXPECT_EQ(grid.Cells(1, 1), "Name");
  // A one-line caption stands in the lower head row.
  EXPECT_EQ(grid.Cells(2, 1), "amount");
  EXPECT_EQ(Marker(0), "[b][l]");
  EXPECT_EQ(Marker(1), "1o");
  EXPECT_EQ(grid.ColWidths(0), 22);
  EXPECT_EQ(grid.ColWidths(3), -1);
  EXPECT_EQ(iv->ActiveRow, 1);
  // The head rows are written back into the definition.
  EXPECT_EQ(iv->XMaster.ChildValue("a60"), "2");
}

TEST_F(Columns, HiddenColumnsAndGroupedHeads) {
  WriteFile("Views/shopsales.niv", "amount\n");
  OpenGrid(Def(Iview({{"a63", "true"}}) + QueryCol("code", "c", {{"a21", "true"}}) + QueryCol("city", "c") +
               QueryCol("amount", "n") + QueryCol("qty", "n", {{"a61", "1"}, {"a3", "Qty"}})));
  iv->CallCreateColumns();
  EXPECT_EQ(grid.ColWidths(0), 1);
  EXPECT_EQ(grid.ColWidths(1), -1);
  EXPECT_EQ(grid.ColWidths(2), 80);
  EXPECT_EQ(grid.ColWidths(3), -1);
  EXPECT_EQ(iv->FirstVisibleColNo, 2);
  // A grouped column adds a head row; the captions go below the group row.
  EXPECT_EQ(iv->rfixedrow, 2);
  EXPECT_EQ(grid.Cells(4, 1), "Qty");
  EXPECT_EQ(grid.Cells(4, 0), "");
  EXPECT_EQ(iv->AlignmentList.Count(), 4);
}

TEST_F(Columns, WrapCellTextAndFindWrapPoint) {
  OpenGrid(Def(Iview() + QueryCol("city", "c")));
  iv->CallCreateColumns();
  TTextMetrics& m = TTextMetrics::Instance();
  // A width just above that of the text that must fit on one line.
  auto just = [&](const std::string& s) { return static_cast<int>(m.WidthPx(s, grid.Font)) + 1; };
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"Total amount", just("Total amount"), {"Total amount"}},
      {"Total amount due", just("Total amount "), {"Total amount ", "due"}},
      {"Net~Amount", 300, {"Net", "Amount"}},
      {"Net\rAmount", 300, {"Net", "Amount"}},
      {"Abcdefghijkl", just("Abcdef"), {"Abcdef", "ghijkl"}},
      {"A,b.c", just("A,b."), {"A,b.", "c"}},
      {"Über Alle", just("Über "), {"Über ", "Alle"}},
      // Narrower than any character: ten characters a line.
      {"Abcdefghijklmn", 1, {"Abcdefghij", "klmn"}},
      {"Übcdefghijklmn", 1, {"Übcdefghij", "klmn"}},
      // Blanks left after the last line make no line of their own.
      {"Total amount  ", just("Total amount "), {"Total amount "}},
      {"Total ämount  ", just("Total ämount "), {"Total ämount "}},
      // A width of 0 counts as 150 pixels.
      {"Short", 0, {"Short"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (int r = 0; r < grid.RowCount(); ++r)
      for (int k = 0; k < grid.ColCount(); ++k) grid.Cells(k, r).clear();
    const int n = iv->WrapCellText(c.text, 0, 1, c.width, false);
    ASSERT_EQ(n, static_cast<int>(c.lines.size()));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(grid.Cells(1, i), c.lines[i]);
      EXPECT_EQ(Marker(i), (i == 0 ? "0o" : "1o"));
    }
  }
  // A marker cell that holds text keeps it.
  grid.Cells(grid.ColCount() - 1, 0) = "[b][l]";
  iv->WrapCellText("a~b", 0, 1, 300, false);
  EXPECT_EQ(Marker(0), "[b][l]");
  EXPECT_EQ(Marker(1), "1o");

  struct Point {
    const char* text;
    int count;
    const char* line;
    const char* after;  // the caller's text afterwards
  } points[] = {
      {"abc def", 10, "abc def", "abc def"},
      {"ab~cdef", 5, "ab", "abcdef"},
      {"abc def ghi", 9, "abc def ", "abc def ghi"},
      {"abcdefgh", 4, "abcd", "abcdefgh"},
      {" abcdef", 4, " abc", " abcdef"},
      {"ab,cd.ef", 7, "ab,cd.", "ab,cd.ef"},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.text);
    std::string t = p.text;
    EXPECT_EQ(iv->FindWrapPoint(t, p.count), p.line);
    EXPECT_EQ(t, p.after);
  }
}

TEST_F(Columns, SinkSelection) {
  OpenGrid(Def(Iview() + QueryCol("city", "c")));
  // The same grid again changes nothing; none selects the XML sink.
  bool called = false;
  iv->CallCreateColumns = [&] { called = true; };
  iv->SetStringGrid(&grid);
  iv->CallCreateColumns();
  EXPECT_TRUE(called);
  iv->SetStringGrid(nullptr);
  iv->CallCreateColumns();
  EXPECT_TRUE(iv->Data->DocumentElement().ChildNodes().FindNode("headrow"));
  // The HTML sink wins over a grid.
  iv->ShowAsHtml = true;
  iv->SetStringGrid(&grid);
  iv->CallCreateColumns();
  ASSERT_GT(iv->ReportColHtml.Count(), 0) << "a grid took the HTML sink's place";
  EXPECT_EQ(iv->ReportColHtml[0], " <table align=center border=\"0\">");
}

}  // namespace
}  // namespace iviewtest
