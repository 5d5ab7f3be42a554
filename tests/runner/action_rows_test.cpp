// Scripts over selected iview rows: the start, row and end sections, the
// variables of each selected row, and the iview rows handed to the import.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/StringGrid.h"
#include "runner/uDoCoreAction.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// Runs the "scripts" task of the action engine over a small in-memory iview, with no database
// behind it. SetUp hands the engine seven rows and their column types, Select says which row
// numbers are chosen, and RunScript wraps script lines in a one-step action and executes it.
// Results are then read back as variables of the engine's own parser, so Select has to come before
// RunScript.
class ActionRows : public ::testing::Test {
 protected:
  void SetUp() override {
    rows = LoadXMLData(
        "<rows>"
        "<r><rowno>1</rowno><qnrowtype>d</qnrowtype><item>pen</item><qty>1</qty></r>"
        "<r><rowno>2</rowno><qnrowtype>d</qnrowtype><item>ink</item><qty>2</qty></r>"
        "<r><rowno>3</rowno><item>nib</item><qty>3</qty></r>"
        "<r><rowno>4</rowno><item>cap</item><qty>4</qty></r>"
        "<r><rowno>5</rowno><item>pad</item><qty>5</qty></r>"
        "<r><rowno>6</rowno><item>box</item><qty>6</qty></r>"
        "<r><rowno>7</rowno><item>tag</item><qty>7</qty></r>"
        "</rows>");
    // qty is declared twice: the last definition counts. rowno has no type.
    cols = LoadXMLData(
        "<cols><item><a4>C</a4></item><qty><a4>c</a4></qty><QTY><a4>n</a4></QTY>"
        "<rowno><a4></a4></rowno></cols>");
    act->rnode = rows->DocumentElement();
    act->enode = cols->DocumentElement();
    act->stype = "iviews";
  }
  // Numbers go into column 0 from grid row 0 on, with no heading row, so the first entry already
  // counts as a selected row.
  void Select(const std::vector<std::string>& numbers) {
    act->SelectedRowList = std::make_unique<TStringGrid>();
    act->SelectedRowList->SetRowCount(static_cast<int>(numbers.size()));
    for (size_t i = 0; i < numbers.size(); ++i)
      act->SelectedRowList->Cells(0, static_cast<int>(i)) = numbers[i];
  }
  // Lines go into the XML unescaped, so a line holding < or & would not load. The outcome stays in
  // the parser's variables, and an exception from Execute reaches the test.
  void RunScript(const std::vector<std::string>& lines) {
    std::string xml = "<root><act localnum=\"1\"><s op=\"5\" task=\"scripts\"><p><script>";
    for (const auto& l : lines) xml += "<l>" + l + "</l>";
    xml += "</script></p></s></act></root>";
    doc = LoadXMLData(xml);
    act->root = doc->DocumentElement().ChildNodes()[0];
    act->Execute();
  }
  std::string Var(const std::string& name) { return act->CoreParser->GetVarValue(name); }

  std::unique_ptr<TDoCoreAction> act = std::make_unique<TDoCoreAction>(nullptr);
  IXMLDocument rows, cols, doc;
};

// The markers are spelled in mixed case, and the engine still has to find them. For rows 2, 5 and
// 7, n goes 0, 2, 7, 14, and the end section copies it to total.
const std::vector<std::string> kSections = {
    "skipped := {ran}", "@Start", "n := 0", "seen := {}", "@ROW", "n := n+qty",
    "seen := seen+item+{,}", "@end", "total := n"};

TEST_F(ActionRows, SectionsRunOverTheSelectedRows) {
  Select({"2", "5", "7"});
  RunScript(kSections);
  EXPECT_EQ(Var("seen"), "ink,pad,tag,");
  EXPECT_EQ(Var("total"), "14");
  EXPECT_EQ(Var("skipped"), "");  // before the first marker
  EXPECT_EQ(Var("rowno"), "");    // a column with an empty type is not registered
}

TEST_F(ActionRows, ARowNumberBeyondTheRowsRegistersNothingButStillRuns) {
  Select({"1", "9"});
  RunScript(kSections);
  // Row 9 does not exist: the row section runs again on row 1's values.
  EXPECT_EQ(Var("seen"), "pen,pen,");
  // Row 1's qty is added on both passes: 0+1+1.
  EXPECT_EQ(Var("total"), "2");
}

// Sections need both an iview and selected rows; each setup lacks one of the two.
TEST_F(ActionRows, WithoutRowModeTheMarkersAreOrdinaryLines) {
  const std::vector<std::string> lines = {"@Start", "x := 1", "@ROW", "y := 2"};
  for (int setup = 0; setup < 2; ++setup) {
    SCOPED_TRACE(setup);
    // A fresh engine, so that x and y from the first setup cannot satisfy the second.
    act = std::make_unique<TDoCoreAction>(nullptr);
    act->rnode = rows->DocumentElement();
    act->enode = cols->DocumentElement();
    if (setup == 0) {
      act->stype = "iviews";  // no selected rows
    } else {
      act->stype = "tstructs";
      Select({"1"});
    }
    RunScript(lines);
    EXPECT_EQ(Var("x"), "1");
    EXPECT_EQ(Var("y"), "2");
  }
}

TEST_F(ActionRows, ASelectedRowThatIsNoNumberFailsTheTask) {
  Select({"2", "two"});
  EXPECT_THROW(RunScript(kSections), Exception);
}

// The column list leaves out the untyped rowno and names qty once despite its two definitions,
// while a row gives its elements as they stand, including qnrowtype, which has no column
// definition. A row number past the end leaves the lists empty, and without rows there are no
// column names even though the definitions are still set.
TEST_F(ActionRows, ColumnsAndRowsForTheImport) {
  EXPECT_EQ(act->GetColNames(), "item,qty,");
  TStringList names, values;
  act->GetIViewRow(2, names, values);
  EXPECT_EQ(names.CommaText(), "rowno,qnrowtype,item,qty");
  EXPECT_EQ(values.CommaText(), "2,d,ink,2");
  TStringList n2, v2;
  act->GetIViewRow(8, n2, v2);
  EXPECT_EQ(n2.Count(), 0);
  act->rnode = IXMLNode();
  EXPECT_EQ(act->GetColNames(), "");
}

// With no StoreData given, the call adds nothing, and fldnode keeps just its opening text.
TEST_F(ActionRows, CaptionsNeedATransactionInMemory) {
  act->SetCaption("amount", "Total");
  EXPECT_EQ(act->fldnode, "{\"data\":[");
}

}  // namespace
