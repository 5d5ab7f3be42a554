// The Word producer on real templates (made by the python-docx script
// beside this file) without a database: markers and their values, number
// forms, grid tables over the template's rows with new pages, auto-grow
// tables within one page and beyond it, and how each fill step reports its
// failure. The filled documents are read back with python-docx.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "documents/uMSWord.h"
#include "platform/rtl/Exceptions.h"
#include "tests/platform/word_support.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

namespace fs = std::filesystem;
using sdtest::Field;

// Each test builds its own producer, lets FillDoc write out.docx in the start folder and compares
// the text read back from it. One evaluator belongs to the fixture, and producers hold it as a
// bare pointer, so a variable registered on it is seen by every producer of the same test.
class WordFill : public sdtest::LightRun {
 protected:
  void SetUp() override {
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    mgr.gf->AppName = "app";
    parser = std::make_unique<TGelmarEVAL>(nullptr, mgr.gf);
    fs::create_directories(Dir() / "Docs");
  }
  // The template copied into the start folder's "Docs" folder.
  std::string Template(const std::string& name) {
    // Overwriting matters where one test asks for the same template twice, as the auto-grow and
    // failure tables do with "autogrow.docx"; without it the second copy would throw.
    fs::copy_file(wordtest::Templates() + name, Dir() / "Docs" / name, fs::copy_options::overwrite_existing);
    return StartPath() + "Docs/" + name;
  }
  // The producer gets borrowed pointers to the manager and the evaluator and must not outlive the
  // fixture. SaveFile is preset so that a fill ends in out.docx; a test that wants another target
  // changes it before FillDoc.
  std::unique_ptr<TMSWord> Make() {
    auto w = std::make_unique<TMSWord>();
    w->dbm = &mgr;
    w->parser = parser.get();
    w->SaveFile = StartPath() + "out.docx";
    return w;
  }
  // Row numbers start at 1, and value receives that same number, so a lambda that indexes an array
  // has to subtract one. With n at 0 nothing is added and the field stays unknown to the producer.
  template <class F>
  void Rows(TMSWord& w, const std::string& name, int n, const std::string& type, F value, int dec = 0) {
    for (int k = 1; k <= n; ++k) w.AddToList(name, k, type, value(k), dec);
  }
  std::string Filled() { return wordtest::ReadBack(StartPath() + "out.docx"); }
  // Every line gets its own line end, so a search for a text plus "\n" matches only where the
  // traced line really ends there.
  std::string Traced() const {
    std::string all;
    for (const auto& l : trace) all += l + "\n";
    return all;
  }
  std::unique_ptr<TGelmarEVAL> parser;
};

TEST_F(WordFill, MarkersTakeTheirValuesInTheFieldsNumberForm) {
  auto w = Make();
  w->GridTables = "2";
  w->AddToList("CustName", 1, "c", "Acme", 0);
  w->AddToList("custname", 1, "c", "second value loses", 0);
  w->AddToList("invoiceno", 1, "c", "INV-1", 0);
  Rows(*w, "item", 4, "c", [](int k) { return "item" + std::to_string(k); });
  Rows(*w, "qty", 4, "n", [](int k) { return std::to_string(k); });
  // The four amounts add up to 1267.178, chosen so that cutting and rounding differ: the total
  // must read 1,267.17, where rounding would give 1,267.18.
  const char* amounts[] = {"1234.5", "2.678", "10", "20"};
  // The type is given in upper case here and in lower case for qty; both have to be taken as
  // numbers, or the amounts would lose their commas and two places.
  Rows(*w, "amount", 4, "N", [&](int k) { return std::string(amounts[k - 1]); }, 2);
  w->FillDoc(Template("fixed.docx"), false);
  EXPECT_EQ(w->PrintJobException, "");
  // Markers in any case read the first value of their field; a name that is
  // neither a field nor a variable leaves nothing; uses outside tables read
  // row 1 but count, so the grid's qty and amount start at row 3; the total
  // row adds all rows used, cut to two decimals.
  EXPECT_EQ(Filled(),
            "P Customer Acme and Acme, no  here.\n"
            "P Invoice INV-1 of page 1\n"
            "P Amount 1,234.50, again 1,234.50, qty 1\n"
            "T\n"
            "R Head qty|1\n"
            "P Lines\n"
            "T\n"
            "R Item|Qty|Amount\n"
            "R item1|3|10.00\n"
            "R item2|4|20.00\n"
            "R item3||\n"
            "R item4||\n"
            "R ||\n"
            "R ||\n"
            "R Total||1,267.17\n"
            "P Grand 1,267.17 end\n");
  EXPECT_TRUE(w->FieldList().empty()) << "the fill empties the field list";
  EXPECT_FALSE(w->fieldlistA.empty()) << "fieldlistA outlives ClearFields";
  // Reading through the first record shows that the record itself is still alive after the fill,
  // not merely that the list has an entry.
  EXPECT_EQ(w->fieldlistA.front()->Value, "Acme");
  EXPECT_EQ(wordtest::CheckPackage(StartPath() + "out.docx"), "ok\n");
}

TEST_F(WordFill, NumberFormsAndTheSourcesOwnPageNumber) {
  // A positive count of decimals cuts or pads to that many places, 0 keeps the digits the value
  // has, and -1 drops the fraction. So 2.678 gives 2.67, 2.678 and 2, and -0.5 with three places
  // is padded to -0.500.
  struct TCase {
    double Value;
    int Decimals;
    const char* Text;
  } cases[] = {{1234.5, 2, "1234.50"}, {2.678, 2, "2.67"}, {2.678, 0, "2.678"}, {2.678, -1, "2"},
               {5, 2, "5.00"},         {5, -1, "5"},       {-0.5, 3, "-0.500"}, {0, 2, "0.00"}};
  for (const TCase& c : cases) EXPECT_EQ(TMSWord::FormatDecimals(c.Value, c.Decimals), c.Text) << c.Value;

  // "nocommas" spares the names it lists; a source's own pageno row 1 wins.
  parser->RegisterVar("nocommas", 'c', "qty,amount");
  auto w = Make();
  w->AddToList("pageno", 1, "c", "IV", 0);
  w->AddToList("amount", 1, "n", "1234.5", 2);
  w->AddToList("custname", 1, "c", "A", 0);
  w->FillDoc(Template("fixed.docx"), false);
  const std::string out = Filled();
  // No invoiceno or qty is added, so their markers vanish and the blanks around them stay: two
  // spaces after "Invoice" here, and a trailing space after "qty" in the next check.
  EXPECT_NE(out.find("P Invoice  of page IV\n"), std::string::npos) << out;
  EXPECT_NE(out.find("P Amount 1234.50, again 1234.50, qty \n"), std::string::npos) << out;
}

// Each case breaks one step of the fill by its input alone: a template that is absent or no Word
// file, a number that cannot be read, or a folder that does not exist. FillDoc must not throw; it
// leaves the message in PrintJobException.
TEST_F(WordFill, EachFillStepReportsItsFailureInItsOwnLines) {
  mgr.gf->username = "ravi";
  struct TCase {
    const char* Step;
    std::function<void(TMSWord&, WordFill&)> Setup;
    std::string Template;
    // An empty message means that the wording is left open and only has to be present; the trace
    // and log checks then use whatever text PrintJobException holds.
    std::string Message;
    const char* Logged;  // the error-log line after its date, or the whole line
  } cases[] = {
      {"Init", [](TMSWord&, WordFill&) {}, "missing.docx", "", "\\uMSWord\\Init - "},
      {"Init", [this](TMSWord&, WordFill&) { WriteFile("Docs/plain.doc", "just text"); }, "plain.doc",
       "The Word template \"" + StartPath() + "Docs/plain.doc\" is not a Word document", "\\uMSWord\\Init - "},
      {"ReplaceFields", [](TMSWord& w, WordFill&) { w.AddToList("amount", 1, "n", "12x", 2); }, "fixed.docx",
       "'12x' is not a valid floating point value", "\\uMSWord\\ReplaceFields - "},
      {"ReplaceFieldsAG",
       [](TMSWord& w, WordFill&) {
         // Auto-grow mode sends the bad number through ReplaceFieldsAG; the case before it,
         // without the flag, fails in ReplaceFields.
         w.AutoGrow = true;
         w.AddToList("orderno", 1, "n", "x1", 0);
       },
       "autogrow.docx", "'x1' is not a valid floating point value", nullptr},
      {"EndPrint", [this](TMSWord& w, WordFill&) { w.SaveFile = StartPath() + "no/such/folder/out.docx"; },
       "autogrow.docx", "Cannot write the document " + StartPath() + "no/such/folder/out.docx", nullptr},
  };
  for (const TCase& c : cases) {
    // The trace and the error log are emptied for each case, since a line left by the previous one
    // could satisfy the searches below and would break the exact comparison of the log.
    trace.clear();
    fs::remove(Dir() / "Errorslog" / "vykerrorlog.txt");
    auto w = Make();
    // Setup runs after Make because it may replace the SaveFile set there, and before FillDoc
    // because it may write the template file itself.
    c.Setup(*w, *this);
    // These two names are not copied from the templates folder: the first must not exist at all,
    // and the second was just written by Setup.
    const std::string path = c.Template == "missing.docx" || c.Template == "plain.doc"
                                 ? StartPath() + "Docs/" + c.Template
                                 : Template(c.Template);
    w->FillDoc(path, false);
    ASSERT_FALSE(w->PrintJobException.empty()) << c.Step;
    if (!c.Message.empty()) {
      EXPECT_EQ(w->PrintJobException, c.Message) << c.Step;
    }
    const std::string dated = "\\app\\ravi\\uMSWord\\" + std::string(c.Step) + "- " + w->PrintJobException;
    EXPECT_NE(Traced().find(dated + "\n"), std::string::npos) << c.Step << "\n" << Traced();
    const std::string log = ErrorLog();
    if (c.Logged)
      EXPECT_EQ(log, std::string(c.Logged) + w->PrintJobException + "\r\n") << c.Step;
    else  // the dated line again, with no prefix
      EXPECT_NE(log.find(dated + "\r\n"), std::string::npos) << c.Step << log;
    EXPECT_FALSE(w->wordapp) << c.Step << ": the clean-up let go of Word";
    EXPECT_FALSE(fs::exists(Dir() / "out.docx")) << c.Step;
  }
}

TEST_F(WordFill, AFixedGridThatOverflowsGoesOnInAFreshCopyOfTheTemplate) {
  parser->RegisterVar("PrintBDTotal", 'c', "t");
  // The caption goes into column 1, so "Brought down" stands in the Item cell and the carried
  // total under Amount.
  parser->RegisterVar("TotalCaptionColumn", 'n', "1");
  parser->RegisterVar("bdcaption", 'c', "Brought down");
  auto w = Make();
  w->GridTables = "1";
  Rows(*w, "item", 9, "c", [](int k) { return "i" + std::to_string(k); });
  // Rows 1 to 7 make 280, and 80 and 90 bring the grand total to 450. The brought-down line uses
  // one of the seven grid rows of page 2, so two data rows leave four blank ones.
  Rows(*w, "amount", 9, "n", [](int k) { return std::to_string(k * 10); });
  w->AddToList("signer", 1, "c", "Bo", 0);
  w->FillDoc(Template("pages.docx"), false);
  EXPECT_EQ(w->PrintJobException, "");
  // Page 1: rows 1 to 7 and their total, its footer block gone; page 2: the
  // brought-down total with its caption, rows 8 and 9, the grand total, and
  // its footer.
  EXPECT_EQ(Filled(),
            "P Page 1 of the list\n"
            "T\n"
            "R Item|Amount\n"
            "R i1|10\nR i2|20\nR i3|30\nR i4|40\nR i5|50\nR i6|60\nR i7|70\n"
            "R Total|280\n"
            "P \n"
            "P <page> Last line\n"
            "P Page 2 of the list\n"
            "T\n"
            "R Item|Amount\n"
            "R Brought down|280\n"
            "R i8|80\nR i9|90\nR |\nR |\nR |\nR |\n"
            "R Total|450\n"
            "P \n"
            "T\n"
            "R Signed Bo\n"
            "P \n"
            "P Last line\n");
}

TEST_F(WordFill, ARowThatWrapsInAFixedGridTakesTheRowBelowIt) {
  auto w = Make();
  w->GridTables = "1";
  const std::string longText = "a long description that wraps onto a second line of its narrow cell";
  // Only row 2 is long enough to wrap, so the loss of exactly one grid row on page 1 can be put
  // down to it.
  Rows(*w, "item", 9, "c", [&](int k) { return k == 2 ? longText : "i" + std::to_string(k); });
  Rows(*w, "amount", 9, "n", [](int k) { return std::to_string(k); });
  w->FillDoc(Template("pages.docx"), false);
  EXPECT_EQ(w->PrintJobException, "");
  const std::string out = Filled();
  // Row 2 took two lines: the grid row below it went, so page 1 holds six
  // rows and their total, and page 2 goes on with row 7.
  EXPECT_NE(out.find("R i1|1\nR " + longText + "|2\nR i3|3\nR i4|4\nR i5|5\nR i6|6\nR Total|21\n"), std::string::npos)
      << out;
  // PrintBDTotal is not registered here, so page 2 starts directly with row 7: three filled rows
  // and four blank ones make up the seven. The total still runs from row 1, since 1 to 9 add up to
  // 45.
  EXPECT_NE(out.find("R i7|7\nR i8|8\nR i9|9\nR |\nR |\nR |\nR |\nR Total|45\n"), std::string::npos) << out;
}

TEST_F(WordFill, TheStoresValuesAndAnInteractivePreview) {
  auto sd = Load(sdtest::Doc(Field("custname") + Field("amount", "", "n")));
  TStoreData store(sd.get(), "t");
  store.SubmitValue("custname", 1, "Acme", "", 0, 0, 0);
  // The store hands over the number with its comma. It has to be read as 12345.678 and, with one
  // default decimal, cut to 12,345.6 and not rounded to 12,345.7.
  store.SubmitValue("amount", 1, "12,345.678", "", 0, 0, 0);
  mgr.gf->IsService = false;
  // The session count becomes part of the preview's name: "Prv", then 4, then the template's own
  // file name.
  mgr.gf->SesCount = 4;
  auto w = Make();
  w->SD = &store;
  // With no SaveFile and IsService off, the fill takes the interactive way and names its own
  // output.
  w->SaveFile.clear();
  w->DefaultDecimals = "1";
  w->FillDoc(Template("fixed.docx"), false);
  EXPECT_EQ(w->PrintJobException, "");
  // Saved as the preview copy, which stays open for the user.
  EXPECT_FALSE(fs::exists(Dir() / "out.docx"));
  const std::string preview = StartPath() + "Prv4fixed.docx";
  ASSERT_TRUE(fs::exists(preview));
  EXPECT_FALSE(w->AutoQuit);
  const std::string out = wordtest::ReadBack(preview);
  EXPECT_NE(out.find("P Customer Acme and Acme, no  here.\nP Invoice  of page 1\nP Amount 12,345.6,"), std::string::npos)
      << out;
}

TEST_F(WordFill, ThePageHeadTableMovesToTheHeadOfThePage) {
  const std::string path = Template("fixed.docx");
  // An empty setting leaves the page as it is, "2" names a table that exists, and "9" lies beyond
  // the two tables of this template.
  for (const std::string table : {"", "2", "9"}) {
    auto w = Make();
    // Init is called here without FillDoc, so the test itself supplies the Word object and the
    // document path.
    w->wordapp = std::make_unique<TWordApp>();
    w->Doc = path;
    ASSERT_TRUE(w->Init(path));
    TWordDoc doc = w->wordapp->ActiveDocument();
    w->SelectRange = doc.Range();
    ASSERT_TRUE(w->SelectRange.Find().Execute("Amount", true, false, false, false, false, true, 0, false, "", 0));
    w->PageHeadTable = table;
    const int tindex = w->TIndex;
    w->CreatePageHead();
    doc.SaveAs(StartPath() + "head.docx");
    const std::string out = wordtest::ReadBack(StartPath() + "head.docx");
    const size_t amount = out.find("P Amount"), item = out.find("R Item|Qty|Amount");
    // The page number goes up to 2 even when table 9 is not found; only a table that was really
    // moved lowers TIndex by one, which is why its starting value is kept above.
    EXPECT_EQ(w->PageNo, table.empty() ? 1 : 2) << table;
    EXPECT_EQ(w->TIndex, table == "2" ? tindex - 1 : tindex) << table;
    EXPECT_EQ(item < amount, table == "2") << table << "\n" << out;
  }
  // This line comes from the "9" case: CreatePageHead logs the missing table and returns, as
  // nothing in the loop catches an exception.
  EXPECT_NE(ErrorLog().find("\\uMSWord\\CreatePageHead - The requested member of the collection does not exist"),
            std::string::npos);
}

TEST_F(WordFill, AutoGrowInsertsARowPerDataRowAndDropsTheMarkerRow) {
  struct TCase {
    const char* Template;
    int Rows;
    std::string Expected;
  } cases[] = {
      {"autogrow.docx", 3,
       "P Order 7\nT\nR Item|Qty|Amount\nR a1|1|1.50\nR a2|2|3.00\nR a3|3|4.50\nR Total||9.00\nP After the table 7\n"},
      {"autogrow_nototal.docx", 2, "T\nR Item|Amount\nR a1|1.50\nR a2|3.00\nP Done\n"},
      // A grid field without rows empties the table's cells, heading too.
      {"autogrow.docx", 0, "P Order 7\nT\nR ||\nR ||\nR ||\nP After the table 7\n"},
  };
  // Every template gets all four fields. The expected text of "autogrow_nototal.docx" shows
  // neither order number nor quantity, so values without a marker must pass without error.
  for (const TCase& c : cases) {
    auto w = Make();
    w->AutoGrow = true;
    w->GridTables = "1";
    w->AddToList("orderno", 1, "c", "7", 0);
    Rows(*w, "item", c.Rows, "c", [](int k) { return "a" + std::to_string(k); });
    Rows(*w, "qty", c.Rows, "n", [](int k) { return std::to_string(k); });
    // The text handed over is "1.500000", "3.000000" and so on; the two decimals given with the
    // rows turn it into 1.50 and 3.00, and three rows total 9.00.
    Rows(*w, "amount", c.Rows, "n", [](int k) { return std::to_string(k * 1.5); }, 2);
    w->FillDoc(Template(c.Template), false);
    EXPECT_EQ(w->PrintJobException, "") << c.Template;
    EXPECT_EQ(Filled(), c.Expected) << c.Template << " " << c.Rows;
  }
}

TEST_F(WordFill, AnAutoGrowTableBeyondItsPageEndsWithEveryRowAndOneTotal) {
  auto w = Make();
  w->AutoGrow = true;
  w->GridTables = "1";
  w->AddToList("orderno", 1, "c", "7", 0);
  // Seventy rows are enough to need a second page, and 1 to 70 add up to 70 * 71 / 2 = 2,485.
  const int n = 70;
  Rows(*w, "item", n, "c", [](int k) { return "a" + std::to_string(k); });
  Rows(*w, "qty", n, "n", [](int) { return std::string("1"); });
  Rows(*w, "amount", n, "n", [](int k) { return std::to_string(k); });
  w->FillDoc(Template("autogrow.docx"), false);
  ASSERT_EQ(w->PrintJobException, "");
  std::string expected = "P Order 7\nT\nR Item|Qty|Amount\n";
  for (int k = 1; k <= n; ++k) expected += "R a" + std::to_string(k) + "|1|" + std::to_string(k) + "\n";
  expected += "R Total||2,485\nP After the table 7\n";
  // The comparison covers the whole document, so a heading or total repeated at the page change,
  // or a row lost there, would show.
  EXPECT_EQ(Filled(), expected);
  // A plain return keeps the checks already made as a pass on machines without the office suite,
  // where a skip would hide them.
  if (!wordtest::HaveOffice()) return;
  // The estimate's pages are the office suite's.
  TWordApp app;
  const int pages = app.DocumentsOpen(StartPath() + "out.docx").PagesCount();
  const wordtest::TPdf pdf = wordtest::ToPdf(StartPath() + "out.docx", StartPath());
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(pdf.Pages, pages);
  EXPECT_NE(pdf.Text.find("2,485"), std::string::npos);
}

TEST_F(WordFill, TheTableListAndTheBlankGridRowsOfAnAutoGrowTemplate) {
  auto w = Make();
  w->AutoGrow = true;
  // The form is the table number, then the block inside it as first row, first column, last row
  // and last column: table 1, rows 2 to 5, columns 1 to 2.
  w->GridTables = "1(2 1 5 2)";
  const std::string path = Template("blankrows.docx");
  w->wordapp = std::make_unique<TWordApp>();
  w->Doc = path;
  ASSERT_TRUE(w->Init(path)) << w->PrintJobException;
  ASSERT_EQ(w->TableList.size(), 1u);
  const TPrintTable& t = *w->TableList[0];
  EXPECT_TRUE(t.Grid && t.Partial);
  EXPECT_EQ(std::vector<int>({t.SRow, t.SCol, t.ERow, t.ECol}), std::vector<int>({2, 1, 5, 2}));
  EXPECT_EQ(t.Cols.CommaText(), "item,amount");
  // Rows 3 and 5 are blank, row 4 holds text only outside the block.
  TWordTableRef table = w->wordapp->ActiveDocument().Tables().Item(1);
  // Five rows go down to the heading and the marker row: only text inside columns 1 and 2 keeps a
  // row, so row 4 goes with the two blank ones.
  EXPECT_EQ(table.Rows().Count(), 2);
  // Each cell's text ends in "\r\a" and the row adds one more such mark, so this is two markers,
  // an empty third cell and the end of the row.
  EXPECT_EQ(table.Rows().Item(2).Range().Text(), "~item\r\a~amount\r\a\r\a\r\a");
  // The same template again reuses its records.
  w->ClearObjs();
  w->wordapp = std::make_unique<TWordApp>();
  // The table list is emptied on purpose: the one record can then only be the one built by the
  // first Init, and STIndex points to it at position 0.
  w->GridTables = "";
  ASSERT_TRUE(w->Init(path));
  EXPECT_EQ(w->TableList.size(), 1u);
  EXPECT_EQ(w->STIndex, 0);
}

}  // namespace
