// Filling a print template from the field list: placeholders sized to
// their braces, repeated table rows with their totals rows, moved sections,
// the markup conversion, and the output file.
#include <string>
#include <vector>

#include "markup/UDosPrintDoc.h"
#include "markup/UPrintReport.h"
#include "platform/rtl/Exceptions.h"
#include "tests/markup/docobject_fixture.h"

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

class DocFill : public docobjecttest::DocTest {
 protected:
  DocFill() : cap(&mgr) { doc.PR = &cap; }

  void Invoice() {
    doc.AddToList(1, "invno", "c", 0, 0, "INV-7", 1, false);
    doc.AddToList(2, "item", "c", 0, 0, "Pen", 1, true);
    doc.AddToList(2, "item", "c", 0, 0, "Ink", 2, true);
    doc.AddToList(2, "amount", "nT", 9, 2, "2.5", 1, true);
    doc.AddToList(2, "amount", "nT", 9, 2, "10", 2, true);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < doc.lstTemp.Count(); ++i) out.push_back(doc.lstTemp[i]);
    return out;
  }
  TCapture cap;
};

const std::vector<std::string> kInvoiceTemplate = {"Invoice {invno}", "{TABLESTART}",
                                                   "{item     } {amount   }", "{TABLEEND}"};
const std::vector<std::string> kInvoiceLines = {
    "Invoice INV-7  ",  "</TABLESTART>", "Pen" + std::string(16, ' ') + "2.50", "Ink" + std::string(15, ' ') + "10.00",
    "TOTAL" + std::string(13, ' ') + "12.50", "</TableEnd>"};

TEST_F(DocFill, WorkedInvoiceOnTheSectionTagPrinter) {
  TDosPrintDoc dos(&mgr);
  doc.PR = &dos;
  doc.PrintType = "D";
  doc.AutoGrow = true;
  doc.DosPrint = true;
  doc.FormName = "invoice";
  Template(kInvoiceTemplate);
  Invoice();
  doc.PrepareDoc();
  EXPECT_EQ(Lines(), kInvoiceLines);
  std::string file;
  for (const auto& l : kInvoiceLines) file += l + "\r\n";
  EXPECT_EQ(ReadFile("invoice.txt"), file);
  ASSERT_EQ(main.Count(), 6);
  EXPECT_EQ(main.Lines[4], kInvoiceLines[4]);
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
  EXPECT_TRUE(cap.got.empty());
  EXPECT_FALSE(std::filesystem::exists(Dir().parent_path() / "x.txt"));
}

struct FillCase {
  const char* name;
  std::vector<std::string> tmpl;
  std::vector<std::string> out;
};

TEST_F(DocFill, PlaceholdersAndTables) {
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
  EXPECT_EQ(Lines(), (std::vector<std::string>{"</PHStart>", "head", std::string(14, ' '), "body"}));
  EXPECT_NE(ErrorLog().find("\\UDocObject\\ExtractCommands - {commandend} not found."), std::string::npos);
  EXPECT_NE(ErrorLog().find("\\UDocObject\\MoveSection - {PHEnd} not found."), std::string::npos);

  // An interactive host is shown the message instead.
  std::vector<std::string> shown;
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
  EXPECT_EQ(Lines(), (std::vector<std::string>{"</linesperpage 40>", "</PHStart>", "head T      ", "</PHEnd>",
                                               "top", "body T      "}));
  EXPECT_EQ(doc.commands.Count(), 3);
}

TEST_F(DocFill, RowsBeyondTheTemplateContinueOnFurtherPages) {
  doc.PrintType = "D";
  Template({"{TABLESTART}", "{n}", "{n}", "{n}", "{TABLEEND}"});
  for (int r = 1; r <= 7; ++r) doc.AddToList(1, "n", "c", 0, 0, std::to_string(r), r, true);
  doc.PrepareDoc();
  std::vector<std::string> rows;
  int pages = 1;
  for (const auto& l : Lines()) {
    if (l == "</NEWPAGE>") ++pages;
    if (!l.empty() && l[0] >= '1' && l[0] <= '7') rows.push_back(l);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1  ", "2  ", "3  ", "4  ", "5  ", "6  ", "7  "}));
  EXPECT_EQ(pages, 3);
}

TEST_F(DocFill, SingleTablePrintHoldsTheSecondTableUntilTheFirstIsDone) {
  doc.PrintType = "D";
  doc.SingleTablePrint = true;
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
  auto row = [](const std::string& cell, const std::string& amount) {
    return cell + std::string(6 - cell.size(), ' ') + " " + std::string(11 - amount.size(), ' ') + amount;
  };
  EXPECT_EQ(Lines(), (std::vector<std::string>{"</TABLESTART>", row("a", "1.00"), row("b", "2.00"), row("c", "3.00"),
                                               row("C/F", "6.00"), row("B/D", "6.00"), row("d", "4.00"),
                                               row("TOTAL", "10.00"), "</TableEnd>"}));
}

TEST_F(DocFill, MarkupCarriesFontsStylesColumnsAndRowTags) {
  tmp.LoadRtf(
      "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;}"
      "\\f0\\fs20 Hello {\\b Bold}|\\tab x\\par"
      "{\\*\\generator skipped}\\f1\\fs24\\cf1 \\{TABLESTART\\}\\par"
      "\\{it\\}\\par"
      "\\plain\\{TABLEEND\\}\\par}");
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
  EXPECT_EQ(cap.got.back(), "</ENDOFFILE>");
}

}  // namespace
