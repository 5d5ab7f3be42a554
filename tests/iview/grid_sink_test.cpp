// What the sinks share, on a definition the caller holds (no database is
// asked): number formatting, captions with braced parts, a grid row read
// back into the column variables, and the page-skip marks.

#include <memory>

#include "db/uDBManager.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

class Sink : public qntest::TempStartFolder {
 protected:
  Sink() {
    dbmtest::ServiceRun(mgr, StartPath());
    dbmtest::FakeConnected(mgr, "fake", "postgre");
    prov = std::make_unique<TQnProvider>(&mgr);
  }
  TGelmarQuery& Load(const std::string& def) {
    iv = std::make_unique<TGelmarQuery>(prov.get());
    iv->dbm = &mgr;
    iv->SetStringGrid(&grid);
    iv->xml = LoadXMLData(def);
    iv->Open("sales", "");
    iv->FillColNames();
    return *iv;
  }
  std::string& Marker(int row) { return grid.Cells(grid.ColCount() - 1, row); }

  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  TStringGrid grid;
  std::unique_ptr<TGelmarQuery> iv;
};

TEST_F(Sink, FormatValue) {
  Load(Def(Iview() + QueryCol("amount", "n")));
  struct Case {
    const char* separator;
    const char* value;
    int decimals;
    bool commas;
    const char* out;
  } cases[] = {
      {"", "", 2, false, ""},
      {"", "1,234.5", 2, false, "1234.50"},
      {"", "12", 0, false, "12"},
      {"", "12", 2, false, "12.00"},
      // Decimals are cut, never rounded.
      {"", "2.676", 2, false, "2.67"},
      {"", "2.5", 0, false, "2.5"},
      {"", "1234567.5", 2, true, "12,34,567.50"},
      // A separator "." turns every "." into ",".
      {".", "1,234.5", 2, false, "1234,50"},
      {".", "12", 0, false, "12"},
      // Not a number: logged and given back without separators.
      {"", "12,x", 2, false, "12x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    mgr.gf->CurrencySeparator = c.separator;
    EXPECT_EQ(iv->FormatValue(c.value, c.decimals, c.commas), c.out);
  }
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uGelmarQuery\\FormatValue - "), std::string::npos);
}

TEST_F(Sink, RePlaceCaption) {
  Load(Def(Iview() + QueryCol("city", "c") + QueryCol("amount", "n")));
  iv->OldValues.SetCommaText("Pune,5");
  iv->NewValues.SetCommaText("Thane,7");
  iv->parser->RegisterVar("region", 'c', "North");
  struct Case {
    const char* heading;
    const char* caption;
    int factor;
    const char* out;
  } cases[] = {
      {"footercaption", "Total {city}", 1, "Total Pune "},
      {"headercaption", "Total {city}", 1, "Total Thane "},
      {"headercaption", "{city}", 1, "Thane"},
      // A part that is no column is evaluated.
      {"footercaption", "{region} / {amount}", 1, "North / 5 "},
      {"headercaption", "Sales{factor}", 1, "Sales  in Actuals "},
      {"headercaption", "{factor}", 1000, " in 1000's"},
      // The first "{" pairs with the first "}": "a{city" is evaluated.
      {"headercaption", "{a{city}}", 1, " acity }"},
      {"headercaption", "Total {city", 1, "Total {city"},
      // An expression that fails gives nothing (not the value of the one
      // before it); an empty column caption is the part's own text.
      {"headercaption", "{nosuchvar}", 1, ""},
      {"columncaption", "{nosuchvar}", 1, "nosuchvar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    iv->Factor = c.factor;
    EXPECT_EQ(iv->RePlaceCaption(c.heading, c.caption), c.out);
  }
}

TEST_F(Sink, RegisterRowJoinsContinuationLines) {
  Load(Def(Iview() + QueryCol("city", "c") + QueryCol("amount", "n")));
  iv->CallCreateColumns();
  grid.SetRowCount(6);
  const int m = grid.ColCount() - 1;
  auto row = [&](int r, const char* city, const char* amount, const char* marker) {
    grid.Cells(1, r) = city;
    grid.Cells(2, r) = amount;
    grid.Cells(m, r) = marker;
  };
  row(1, "Mumbai and ", "7", "0o[v]");
  row(2, "the suburbs", "", "1o");
  row(3, "Total", "7", "[b][T][ST]e");
  for (int r : {1, 2}) {
    SCOPED_TRACE(r);
    iv->parser->RegisterVar("city", 'c', "");
    iv->RegisterRow(r);
    EXPECT_EQ(iv->parser->GetVarValue("city"), "Mumbai and the suburbs");
    EXPECT_EQ(iv->parser->GetVarValue("amount"), "7");
  }
  // A footer row is no data row: nothing is read.
  iv->RegisterRow(3);
  EXPECT_EQ(iv->parser->GetVarValue("city"), "Mumbai and the suburbs");
}

TEST_F(Sink, PageSkips) {
  Load(Def(Iview({{"a8", "3"}}) + QueryCol("city", "c")));
  iv->CallCreateColumns();
  grid.SetRowCount(10);
  for (int r = 1; r < 10; ++r) Marker(r) = "[v]";
  Marker(8) = "[b][GT]o";
  iv->UpdatePageSkip();
  std::string marks;
  for (int r = 1; r < 10; ++r) marks += Marker(r) + " ";
  // Every third row under the head row ends a page, none from the grand total on.
  EXPECT_EQ(marks, "[v] [v] [v][skip] [v] [v] [v][skip] [v] [b][GT]o [v] ");

  Load(Def(Iview({{"a8", "three"}}) + QueryCol("city", "c")));
  iv->CallCreateColumns();
  grid.SetRowCount(4);
  iv->UpdatePageSkip();
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uGelmarQuery\\UpdatePageSkip - "), std::string::npos);
}

}  // namespace
}  // namespace iviewtest
