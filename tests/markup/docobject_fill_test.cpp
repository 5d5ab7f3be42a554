// Filling a print template from the field list: placeholders sized to
// their braces, repeated table rows with their totals rows, moved sections,
// the markup conversion, and the output file.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "markup/UDosPrintDoc.h"
#include "markup/UPrintReport.h"
#include "platform/rtl/Exceptions.h"
#include "tests/markup/docobject_fixture.h"
#include "tests/markup/dosprint_fixture.h"
#include "tests/support/SourceTree.h"

namespace {

// A print object that keeps what it is given; its page fills after
// `pageRows` lines when set, as a printer's page would.
class TCapture : public TPrintReport {
 public:
  explicit TCapture(TDBManager* m) : TPrintReport(m) {}
  void PrintString(const std::string& s) override {
    got.push_back(s);
    SendTotal = pageRows > 0 && static_cast<int>(got.size()) % pageRows == 0;
  }
  std::vector<std::string> got;
  int pageRows = 0;
};

// Gives the document a capturing print object by default. A test that needs the section-tag
// printer puts its own in doc.PR before PrepareDoc.
class DocFill : public docobjecttest::DocTest {
 protected:
  DocFill() : cap(&mgr) { doc.PR = &cap; }

  // One single field and two table rows. The T in the type nT asks for a total of the column, here
  // 2.50 + 10.00 = 12.50.
  void Invoice() {
    doc.AddToList(1, "invno", "c", 0, 0, "INV-7", 1, false);
    doc.AddToList(2, "item", "c", 0, 0, "Pen", 1, true);
    doc.AddToList(2, "item", "c", 0, 0, "Ink", 2, true);
    doc.AddToList(2, "amount", "nT", 9, 2, "2.5", 1, true);
    doc.AddToList(2, "amount", "nT", 9, 2, "10", 2, true);
  }
  std::vector<std::string> Lines() const { return Strings(doc.lstTemp); }
  static std::vector<std::string> Strings(const TStringList& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
    return out;
  }
  // The printer file a scheduled run saves, against its golden file under
  // tests/markup/golden/printdocument/ (QN_UPDATE_GOLDEN=1 writes it anew;
  // read the difference before keeping it).
  void ExpectPrinterFile(TDosPrintDoc& dos, const std::string& name) {
    dos.DosPrintFile = name + ".prn";
    dos.StartPrint();
    const std::string printer = ReadFile(name + ".prn");
    const auto golden = qntest::SourceTree() / "tests/markup/golden/printdocument" / (name + ".txt");
    // The file is written before the comparison reads it back, so a run with the variable set
    // passes whatever was printed.
    if (std::getenv("QN_UPDATE_GOLDEN")) qntest::Spit(golden, printer);
    EXPECT_EQ(dosprinttest::Show(printer), dosprinttest::Show(qntest::Slurp(golden)));
  }
  TCapture cap;
};

// A placeholder is as wide as its text with the braces: {invno} takes 7 columns, {item     } and
// {amount   } take 11 each.
const std::vector<std::string> kInvoiceTemplate = {"Invoice {invno}", "{TABLESTART}",
                                                   "{item     } {amount   }", "{TABLEEND}"};
// A row is 11 + 1 + 11 = 23 columns wide. Texts stand to the left and numbers to the right, so Pen
// and 2.50 have 16 blanks between them. AutoGrow makes one template line serve both rows and the
// total.
const std::vector<std::string> kInvoiceLines = {
    "Invoice INV-7  ",  "</TABLESTART>", "Pen" + std::string(16, ' ') + "2.50", "Ink" + std::string(15, ' ') + "10.00",
    "TOTAL" + std::string(13, ' ') + "12.50", "</TableEnd>"};

TEST_F(DocFill, WorkedInvoiceOnTheSectionTagPrinter) {
  TDosPrintDoc dos(&mgr);
  doc.PR = &dos;
  doc.PrintType = "D";
  doc.AutoGrow = true;
  // Also saves the filled lines as text under FormName, here invoice.txt.
  doc.DosPrint = true;
  doc.FormName = "invoice";
  Template(kInvoiceTemplate);
  Invoice();
  doc.PrepareDoc();
  EXPECT_EQ(Lines(), kInvoiceLines);
  std::vector<std::string> received = kInvoiceLines;
  // The end of file goes to the print object alone. The document's own lines, the text file and
  // the main text end with the table's end tag.
  received.push_back("</ENDOFFILE>");
  EXPECT_EQ(Strings(*dos.TempStrList), received);
  std::string file;
  for (const auto& l : kInvoiceLines) file += l + "\r\n";
  EXPECT_EQ(ReadFile("invoice.txt"), file);
  ASSERT_EQ(main.Count(), 6);
  EXPECT_EQ(main.Lines[4], kInvoiceLines[4]);
  // The directive lines and the end of file stay out of the printer file;
  // the page ends with a form feed.
  ExpectPrinterFile(dos, "invoice_worked_example");
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(DocFill, TheSamePrintObjectReceivesTheLinesAndTheEndOfFile) {
  doc.PrintType = "D";
  doc.AutoGrow = true;
  Template(kInvoiceTemplate);
  Invoice();
  doc.PrepareDoc();
  std::vector<std::string> expected = kInvoiceLines;
  // Not exactly the graphic class: the section-tag end of file.
  expected.push_back("</ENDOFFILE>");
  EXPECT_EQ(cap.got, expected);
}

TEST_F(DocFill, AFormNameOutsideTheStartFolderIsRefusedBeforeAnythingIsWritten) {
  doc.PrintType = "D";
  doc.DosPrint = true;
  doc.FormName = "../x";
  Template(kInvoiceTemplate);
  Invoice();
  EXPECT_THROW(doc.PrepareDoc(), Exception);
  // The name is checked before the first line is sent, not when the file is saved, so a refused
  // document leaves nothing half printed.
  EXPECT_TRUE(cap.got.empty());
  EXPECT_FALSE(std::filesystem::exists(Dir().parent_path() / "x.txt"));
}

struct FillCase {
  const char* name;
  std::vector<std::string> tmpl;
  std::vector<std::string> out;
};

TEST_F(DocFill, PlaceholdersAndTables) {
  // The braces set the width. {amount} has 8 columns and fits 1,234.50 exactly, {amount  } has 10
  // and pads it on the left, and {amt} has 5, so the number becomes stars rather than a wrong
  // figure. A text is cut instead: {name} has 6 columns and gives Ann Le. A trailing minus lifts
  // the fixed width, with neither cut nor padding. A null text prints as blanks, a null of type d
  // as the word itself. A field named twice in a row line takes the next row at its second place,
  // so Pen and Ink share a line.
  const std::vector<FillCase> cases = {
      {"widths", {"[{amount}][{amount  }][{amount-}][{amt}]"}, {"[1,234.50][  1,234.50][1,234.50][*****]"}},
      {"texts cut and padded", {"[{name}][{name-}][{nm}]"}, {"[Ann Le][Ann Lee][Ann ]"}},
      {"null", {"[{cnull}][{dnull}][{missing}]"}, {"[       ][null   ][         ]"}},
      {"field twice in a row line",
       {"{TABLESTART}", "{item}-{item}", "{TABLEEND}"},
       {"</TABLESTART>", "Pen   -Ink   ", "      -      ", "</TableEnd>"}},
      {"empty placeholder ends the pass", {"{name} {} {name}", "next {name}"}, {"Ann Le {} {name}", "next {name}"}},
      {"tags become section tags", {"{PageNo}{linesperpage 60}"}, {"</linesperpage 60>", "</PageNo>"}},
      {"a brace left open", {"a { b", "{name}"}, {"a { b", "Ann Le"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc.ClearFieldList();
    doc.AddToList(1, "amount", "n", 10, 2, "1234.5", 1, false);
    doc.AddToList(1, "amt", "n", 10, 2, "1234.5", 1, false);
    doc.AddToList(1, "name", "c", 0, 0, "Ann Lee", 1, false);
    doc.AddToList(1, "nm", "c", 0, 0, "Ann Lee", 1, false);
    doc.AddToList(1, "cnull", "c", 0, 0, "NuLL", 1, false);
    doc.AddToList(1, "dnull", "d", 0, 0, "null", 1, false);
    doc.AddToList(1, "item", "c", 0, 0, "Pen", 1, true);
    doc.AddToList(1, "item", "c", 0, 0, "Ink", 2, true);
    doc.PrintType = "D";
    Template(c.tmpl);
    work.Clear();
    doc.PrepareDoc();
    EXPECT_EQ(Lines(), c.out);
  }
}

TEST_F(DocFill, TotalCaptionsShortenToTheirPlaceholder) {
  doc.PrintType = "D";
  doc.AutoGrow = true;
  // The caption is replaced by a shorter form, not cut: {it} has four columns and gets TOT and a
  // blank, not TOTA.
  Template({"{TABLESTART}", "{it} {amount   }", "{TABLEEND}"});
  doc.AddToList(2, "it", "c", 0, 0, "Pen", 1, true);
  doc.AddToList(2, "amount", "nT", 9, 2, "2.5", 1, true);
  doc.PrepareDoc();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"</TABLESTART>", "Pen         2.50", "TOT         2.50", "</TableEnd>"}));
}

TEST_F(DocFill, MissingEndTagsAreReportedAndTheLinesStayInTheBody) {
  doc.PrintType = "D";
  Template({"{PHStart}", "head", "{commandstart}", "body"});
  doc.PrepareDoc();
  // Left in the body, {commandstart} is filled like an unknown field and gives 14 blanks, its
  // length with the braces. {PHStart} still becomes its section tag.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"</PHStart>", "head", std::string(14, ' '), "body"}));
  EXPECT_NE(ErrorLog().find("\\UDocObject\\ExtractCommands - {commandend} not found."), std::string::npos);
  EXPECT_NE(ErrorLog().find("\\UDocObject\\MoveSection - {PHEnd} not found."), std::string::npos);

  // An interactive host is shown the message instead.
  std::vector<std::string> shown;
  // The fixture runs as a service, where such messages go to the error log.
  mgr.gf->IsService = false;
  mgr.gf->Ui.OnMessage = [&](const std::string& unit, const std::string& method, const std::string& text) {
    shown.push_back(unit + "." + method + ": " + text);
  };
  Template({"{RFStart}", "foot"});
  doc.PrepareDoc();
  EXPECT_EQ(shown, (std::vector<std::string>{"UDocObject.MoveSection: {RFEnd} not found."}));
}

TEST_F(DocFill, SectionsAndCommandsMoveOutOfTheBody) {
  doc.PrintType = "D";
  Template({"top", "{commandstart}", "<pagestart>", "{commandend}", "{PHStart}", "head {title}", "{PHEnd}",
            "body {title}", "{linesperpage 40}"});
  doc.AddToList(1, "title", "c", 0, 0, "T", 1, false);
  doc.PrepareDoc();
  // The order differs from the template: the page length comes first although it was the last
  // line, then the page header, then what is left of the body. Fields inside the moved header are
  // still filled.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"</linesperpage 40>", "</PHStart>", "head T      ", "</PHEnd>",
                                               "top", "body T      "}));
  // The block's two tags are kept along with the command between them.
  EXPECT_EQ(doc.commands.Count(), 3);
}

TEST_F(DocFill, RowsBeyondTheTemplateContinueOnFurtherPages) {
  doc.PrintType = "D";
  // AutoGrow is off, so the table keeps its three row lines and seven rows are spread as 3 + 3 +
  // 1.
  Template({"{TABLESTART}", "{n}", "{n}", "{n}", "{TABLEEND}"});
  for (int r = 1; r <= 7; ++r) doc.AddToList(1, "n", "c", 0, 0, std::to_string(r), r, true);
  doc.PrepareDoc();
  std::vector<std::string> rows;
  int pages = 1;
  for (const auto& l : Lines()) {
    // The tag stands between pages, so two of them mean three pages.
    if (l == "</NEWPAGE>") ++pages;
    if (!l.empty() && l[0] >= '1' && l[0] <= '7') rows.push_back(l);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1  ", "2  ", "3  ", "4  ", "5  ", "6  ", "7  "}));
  EXPECT_EQ(pages, 3);
}

TEST_F(DocFill, SingleTablePrintHoldsTheSecondTableUntilTheFirstIsDone) {
  doc.PrintType = "D";
  doc.SingleTablePrint = true;
  // The first table has two lines for three rows, so row 3 falls on the second page. The second
  // table prints blank on the first page, and x appears only after row 3 is out.
  Template({"{TABLESTART}", "{a}", "{a}", "{TABLEEND}", "{TABLESTART}", "{b}", "{TABLEEND}"});
  for (int r = 1; r <= 3; ++r) doc.AddToList(1, "a", "c", 0, 0, std::to_string(r), r, true);
  doc.AddToList(1, "b", "c", 0, 0, "x", 1, true);
  doc.PrepareDoc();
  const std::string e = "   ";
  EXPECT_EQ(Lines(), (std::vector<std::string>{"</TABLESTART>", "1  ", "2  ", e, "</TableEnd>", "</TABLESTART>", e, e,
                                               "</TableEnd>", "</NEWPAGE>", "</TABLESTART>", e, "3  ", e,
                                               "</TableEnd>", "</TABLESTART>", "x  ", e, "</TableEnd>"}));
}

TEST_F(DocFill, APageBreakInsideATableCarriesTheTotals) {
  doc.PrintType = "D";
  doc.AutoGrow = true;
  cap.pageRows = 4;
  Template({"{TABLESTART}", "{item} {amount   }", "{TABLEEND}"});
  const char* items[] = {"a", "b", "c", "d"};
  for (int r = 1; r <= 4; ++r) {
    doc.AddToList(2, "item", "c", 0, 0, items[r - 1], r, true);
    doc.AddToList(2, "amount", "nT", 9, 2, std::to_string(r), r, true);
  }
  doc.PrepareDoc();
  // {item} is 6 columns wide here. TOTAL fits, but TOTAL C/F with its 9 letters does not and
  // shortens to C/F.
  auto row = [](const std::string& cell, const std::string& amount) {
    return cell + std::string(6 - cell.size(), ' ') + " " + std::string(11 - amount.size(), ' ') + amount;
  };
  EXPECT_EQ(Lines(), (std::vector<std::string>{"</TABLESTART>", row("a", "1.00"), row("b", "2.00"), row("c", "3.00"),
                                               row("C/F", "6.00"), row("B/D", "6.00"), row("d", "4.00"),
                                               row("TOTAL", "10.00"), "</TableEnd>"}));
}

// On the section-tag printer the page fills by its own count: 12 lines a
// page leave room for six, and the row that brings the count past them
// raises SendTotal. Inside the table the carried-forward row ends the page
// and the next page repeats the page header, its page number and the table
// header before the brought-down row and the interrupted row. When the row
// that fills the page is the grand total, the table ends there and no page
// follows: outside a table the page is not broken by counting.
TEST_F(DocFill, TotalsAcrossAPageBreakOfTheSectionTagPrinter) {
  // The first column has 11 places in this template, so the captions TOTAL C/F and TOTAL B/D
  // appear in full.
  auto row = [](const std::string& cell, const std::string& amount) {
    return cell + std::string(11 - cell.size(), ' ') + " " + std::string(11 - amount.size(), ' ') + amount;
  };
  // Rows a to e add up to 15.00, the amount carried. Seven rows total 28.00 and eight 36.00.
  const struct {
    int rows;
    const char* golden;
    std::vector<std::string> tail;  // the lines from the fifth row on
  } cases[] = {
      {7,
       "totals_across_a_page_break",
       {row("e", "5.00"), row("TOTAL C/F", "15.00"), row("TOTAL B/D", "15.00"), row("f", "6.00"), row("g", "7.00"),
        row("TOTAL", "28.00"), "</TableEnd>"}},
      {8,
       "grand_total_fills_the_page",
       {row("e", "5.00"), row("TOTAL C/F", "15.00"), row("TOTAL B/D", "15.00"), row("f", "6.00"), row("g", "7.00"),
        row("h", "8.00"), row("TOTAL", "36.00"), "</TableEnd>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    // The printer keeps its line count and output between calls, so each case starts with a new
    // one.
    TDosPrintDoc dos(&mgr);
    doc.PR = &dos;
    doc.PrintType = "D";
    doc.AutoGrow = true;
    doc.ClearFieldList();
    work.Clear();
    Template({"{linesperpage 12}", "{PHStart}", "Stock list", "{PHEnd}", "{PageNo}", "{THStart}",
              "Item        Amount", "{THEnd}", "{TABLESTART}", "{item     } {amount   }", "{TABLEEND}"});
    for (int r = 1; r <= c.rows; ++r) {
      doc.AddToList(2, "item", "c", 0, 0, std::string(1, static_cast<char>('a' + r - 1)), r, true);
      doc.AddToList(2, "amount", "nT", 9, 2, std::to_string(r), r, true);
    }
    doc.PrepareDoc();
    const std::vector<std::string> lines = Lines();
    // Row e occurs once, so the search skips the headers and the first four rows without counting
    // them.
    const auto at = std::find(lines.begin(), lines.end(), c.tail[0]);
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(std::vector<std::string>(at, lines.end()), c.tail);
    ExpectPrinterFile(dos, c.golden);
  }
}

TEST_F(DocFill, MarkupCarriesFontsStylesColumnsAndRowTags) {
  // RTF gives font sizes in half points, so fs20 is size 10 and fs24 is size 12. Colour 1 is the
  // red entry, as the empty one before it is the automatic colour. Escaped braces arrive as plain
  // braces and form the placeholders. The generator group must leave no text. In the result the
  // bar becomes a column tag and the tab three blanks.
  tmp.LoadRtf(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;}"
      "\\f0\\fs20 Hello {\\b Bold}|\\tab x\\par"
      "{\\*\\generator skipped}\\f1\\fs24\\cf1 \\{TABLESTART\\}\\par"
      "\\{it\\}\\par"
      "\\plain\\{TABLEEND\\}\\par}");
  // With G the tags are written in braces, such as {/TABLESTART}, and not in the angle brackets
  // that D gives.
  doc.PrintType = "G";
  doc.AutoGrow = true;
  doc.AddToList(1, "it", "c", 0, 0, "Z", 1, true);
  doc.PrepareDoc();
  const std::string courier = "{/FontEnd}{/FontStart FontName = Courier New; FontSize = 12; FontColor = clRed}";
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "{/FontEnd}{/FontStart FontName = Arial; FontSize = 10; FontColor = clWindowText}Hello "
                         "{/BoldStart}Bold{/BoldEnd}{/TCol}   x",
                         courier + "{/TABLESTART}",
                         "{/TRSTART}Z   {/TREND}",
                         // the totals row is bold, even with nothing to total
                         "{/TRSTART}{/BoldStart}    {/BoldEnd}{/TREND}",
                         "{/FontEnd}{/FontStart FontName = Tahoma; FontSize = 8; FontColor = clWindowText}{/TABLEEND}",
                     }));
  // The form of the end of file follows the class of the print object, not PrintType. TCapture is
  // a derived class, so it gets the section-tag form even with G.
  EXPECT_EQ(cap.got.back(), "</ENDOFFILE>");
}

}  // namespace
