// The readers of print markup fed thousands of damaged copies of a few
// valid documents: the brace-slash markup on the graphic and on the text
// printer, the section-tag documents, and print templates through the
// filler. Each copy gives a document or the system's own error, never a
// crash, a hang or a sanitizer report.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "markup/UDocObject.h"
#include "markup/UDosPrint.h"
#include "markup/UDosPrintDoc.h"
#include "markup/UPrintReport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/RichEdit.h"
#include "tests/markup/print_fixture.h"
#include "tests/support/Mutate.h"
#include "tests/support/SourceTree.h"

namespace {

std::vector<std::string> Corpus(const char* folder) {
  return qntest::ReadCorpus(qntest::SourceTree() / "tests/markup/fuzz" / folder);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

const std::vector<std::string> kMarkupTags = {
    "{/NEWPAGE}", "{/PFSTART}", "{/PFEND}", "{/PHSTART}", "{/PHEND}", "{/RFSTART}", "{/RFEND}", "{/THSTART}",
    "{/THSTART TABLEWIDTH=99999999}", "{/THEND}", "{/TCOL WIDTH=400; ALIGN=LEFT; VALUE=x}", "{/TCOLEND}",
    "{/TABLESTART}", "{/TABLEEND}", "{/TRSTART}", "{/TD VALUE=x}", "{/TREND}", "{/LEFTMARGIN VALUE = NaN}",
    "{/TOPMARGIN VALUE = 1e30}", "{/RIGHTMARGIN VALUE = -1e30}", "{/BOTTOMMARGIN VALUE = inf}", "{/PAGENO=",
    "{/PAGENO}", "{/ENDOFFILE}", "{/NEWLINE}", "{/SKIPLINE}", "{/FontStart FontSize = ", "{/BOXSTART}",
    "{/BOXEND}", "{/HLINESTART THICKNESS=", "{/HLINEEND}", "{/VLINESTART}", "{/VLINEEND}", "{/REPORTEND}",
    "{/ALIGN ALIGN=CENTER; VALUE=", "{/COLOURSTART ", "\n", "{", "}", ";", "="};

// The outcome a damaged input may have besides a document: the system's
// own error. Anything else thrown fails the case.
template <class F>
void Expect(int caseNo, const std::string& input, F run) {
  const std::string fault = qntest::ForeignFault(run);
  if (fault.empty()) return;
  ADD_FAILURE() << "case " << caseNo << " threw " << fault << "\n" << input;
  // The first such case is the one to mend; the run stops there.
  throw std::runtime_error("stopped at case " + std::to_string(caseNo));
}

class MarkupFuzz : public printtest::PrintTest {};

TEST_F(MarkupFuzz, TheGraphicEngineLaysOutAndPrintsDamagedMarkup) {
  qntest::ForEachMutation(Corpus("markup"), 1500, 1101, kMarkupTags, [&](const std::string& input, int caseNo) {
    Fresh();
    Expect(caseNo, input, [&] {
      TPrintReport& p = Make();
      p.PrintPgno = caseNo % 2 == 0;
      p.page_height = 1500;
      p.page_width = 4960;
      p.SetPreview(true);
      for (const std::string& l : SplitLines(input)) p.PrintString(l);
      p.PrintString("{/ENDOFFILE}");
      p.StartPrint();
    });
  });
}

TEST_F(MarkupFuzz, TheTextPrinterRendersDamagedMarkup) {
  qntest::ForEachMutation(Corpus("markup"), 1500, 1102, kMarkupTags, [&](const std::string& input, int caseNo) {
    Expect(caseNo, input, [&] {
      TDosPrint p(&mgr);
      p.SetLinesPerPage(20);
      p.DosPrintFile = "fuzz.prn";
      p.SetPreview(true);
      for (const std::string& l : SplitLines(input)) p.PrintString(l);
      p.PrintString("{/ENDOFFILE}");
      p.StartPrint();
    });
  });
}

const std::vector<std::string> kSectionTags = {
    "</PHSTART>", "</PHEND>", "</PFSTART>", "</PFEND>", "</THSTART>", "</THEND>", "</TFSTART>", "</TFEND>",
    "</RFSTART>", "</RFEND>", "</TABLESTART>", "</TABLEEND>", "</NEWPAGE>", "</PAGENO>", "</NOPAGESKIP>",
    "</ZEROTEAR>", "</LINESPERPAGE ", "</LINESPERPAGE 0>", "</LINESPERPAGE 1>", "</ENDOFFILE>", ",z", ",Z",
    "\n", "<", ">", "</"};

TEST_F(MarkupFuzz, TheSectionTagPrinterPagesDamagedDocuments) {
  qntest::ForEachMutation(Corpus("sections"), 2000, 1103, kSectionTags, [&](const std::string& input, int caseNo) {
    Expect(caseNo, input, [&] {
      TDosPrintDoc doc(&mgr);
      doc.DosPrintFile = "fuzz.prn";
      doc.RandomNo = [] { return 7; };
      for (const std::string& l : SplitLines(input)) doc.PrintString(l);
      doc.PrintString("</ENDOFFILE>");
      doc.StartPrint();
    });
  });
}

const std::vector<std::string> kTemplateTags = {
    "{TABLESTART}", "{TABLEEND}", "{TableEnd}", "{newpage}", "{PageNo}", "{PHStart}", "{PHEnd}", "{PFStart}",
    "{PFEnd}", "{RFStart}", "{RFEnd}", "{THStart}", "{THEnd}", "{commandstart}", "{commandend}",
    "{linesperpage ", "{item     }", "{amount   }", "{title-}", "{tr-end}", "</NEWPAGE>", "</", "|", "\n", "{",
    "}", "\t"};

TEST_F(MarkupFuzz, TheFillerTurnsDamagedTemplatesIntoDocuments) {
  qntest::ForEachMutation(Corpus("templates"), 1500, 1104, kTemplateTags, [&](const std::string& input, int caseNo) {
    Fresh();
    Expect(caseNo, input, [&] {
      TRichEdit tmp, work, main;
      Tprintdocument doc;
      doc.dbm = &mgr;
      doc.TmpRichEdit = &tmp;
      doc.RichEdit = &work;
      doc.MainRichEdit = &main;
      doc.FormName = "fuzz";
      for (const std::string& l : SplitLines(input)) tmp.Lines.Add(l);
      doc.AddToList(1, "invno", "c", 0, 0, "INV-7", 1, false);
      doc.AddToList(1, "title", "c", 0, 0, "Acme {/NEWPAGE} </NEWPAGE> | x", 1, false);
      const char* items[] = {"Pen", "Ink", "Paper with a long name", "Clip"};
      for (int r = 1; r <= 4; ++r) {
        doc.AddToList(2, "item", "c", 0, 0, items[r - 1], r, true);
        doc.AddToList(2, "amount", "nT", 9, 2, std::to_string(r * 2.5), r, true);
        doc.AddToList(3, "code", "c", 0, 0, "C" + std::to_string(r), r, true);
      }
      std::unique_ptr<TPrintReport> pr;
      if (caseNo % 2 == 0) {
        auto dos = std::make_unique<TDosPrintDoc>(&mgr);
        dos->DosPrintFile = "fuzz.prn";
        dos->RandomNo = [] { return 7; };
        doc.PrintType = "D";
        doc.DosPrint = true;
        pr = std::move(dos);
      } else {
        pr = std::make_unique<TPrintReport>(&mgr);
        pr->page_height = 1500;
        pr->page_width = 4960;
        pr->SetPreview(true);
      }
      doc.PR = pr.get();
      doc.AutoGrow = caseNo % 4 < 2;
      doc.PrepareDoc();
      pr->StartPrint();
    });
  });
}

// Inputs the mutations found, kept as they were met.
TEST_F(MarkupFuzz, ValuesNoPageHoldsAreRefusedByTheirTag) {
  struct Case {
    std::string line, message;
  } cases[] = {
      {"{/LEFTMARGIN VALUE = NaN}", "The tag {/LEFTMARGIN} has the VALUE \"NAN\", which is not a number of inches within the page"},
      {"{/RIGHTMARGIN VALUE = 1e30}", "The tag {/RIGHTMARGIN} has the VALUE \"1E30\""},
      {"{/TOPMARGIN VALUE = -1}", "The tag {/TOPMARGIN} has the VALUE \"-1\""},
      {"{/BOTTOMMARGIN VALUE = inf}", "The tag {/BOTTOMMARGIN} has the VALUE \"INF\""},
      {"{/FontStart FontSize = 2147483647}x", "The tag {/FONTSTART} has the FONTSIZE \"2147483647\""},
      {"{/THSTART TABLEWIDTH=99999999}", "The tag {/THSTART} has the TABLEWIDTH \"99999999\""},
  };
  for (const Case& c : cases) {
    Fresh();
    TPrintReport& p = Make();
    p.page_width = 4960;
    p.page_height = 7015;
    p.SetPreview(true);
    try {
      p.PrintString(c.line);
      ADD_FAILURE() << c.line << " was taken";
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A margin within the page is taken as before.
  Fresh();
  TPrintReport& p = Make();
  p.SetPreview(true);
  p.PrintString("{/LEFTMARGIN VALUE = 1.15}");
  EXPECT_EQ(p.FLeftMargin, 600);
  // The text printer, whose page is 80 characters at 10 an inch.
  const std::vector<std::vector<std::string>> dos = {
      {"{/LEFTMARGIN VALUE = NaN}"},
      {"{/RIGHTMARGIN VALUE = 9}"},
      {"{/THSTART}", "{/TCOL WIDTH=2147483647; VALUE=x}", "{/THEND}", "{/TABLESTART}"}};
  for (const auto& lines : dos) {
    TDosPrint d(&mgr);
    d.DosPrintFile = "t.prn";
    d.SetPreview(true);
    EXPECT_THROW(
        for (const auto& l : lines) d.PrintString(l), EConvertError)
        << lines.back();
  }
}

TEST_F(MarkupFuzz, MarginsMovedInOverAndOverStopAtThePageEdge) {
  // A page a million pixels square: each tag is within it, and a few
  // thousand of them would move the edges past what a number holds.
  TPrintReport& p = Make();
  p.page_width = 1000000;
  p.page_height = 1000000;
  p.SetPreview(true);
  for (int i = 0; i < 2500; ++i) {
    p.PrintString("{/RIGHTMARGIN VALUE = 1600}");
    p.PrintString("{/BOTTOMMARGIN VALUE = 1600}");
  }
  EXPECT_EQ(p.FRightMargin, 0);
  EXPECT_EQ(p.FBottomMargin, 0);
  // Words on the page that is left: each opens a page of its own.
  qntest::WithinLimit("margins moved in to the page's edges, then words", [&] {
    p.PrintString("one two");
    p.PrintString("{/ENDOFFILE}");
    p.StartPrint();
  });
  EXPECT_EQ(canvas->Of('T'), (std::vector<std::string>{"T 0,120 one ", "T 0,120 two"}));
}

TEST_F(MarkupFuzz, AWordNoLineHoldsIsPlacedOnceAndTheLayoutGoesOn) {
  // Pages of 4960 by 1500 pixels; an 8-point character is 32 wide and a
  // line 80 high, the top margin 120.
  const std::string noWidth = "{/RIGHTMARGIN VALUE = 8.26}", noHeight = "{/BOTTOMMARGIN VALUE = 2.3}";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // What is drawn, pages apart.
    std::string drawn;
  } cases[] = {
      // The right margin at the left one, the bottom one at the top: no
      // word fits a line and no line a page. Each word opens a page and
      // stays on it, over the margin.
      {"no width, no height", {noWidth, noHeight, "one two three"}, "T 0,120 one |NewPage|T 0,120 two |NewPage|T 0,120 three"},
      {"a record value", {noWidth, noHeight, "one {/CHAR 123}two{/CHAR 125}"}, "T 0,120 one |NewPage|T 0,120 {two}"},
      // The header's words are on every page: the body's word is still the
      // first of the page's own. The header's word, too wide as well, takes
      // a line of its own as before; the page ends after the body's line.
      {"under a page header",
       {noWidth, noHeight, "{/PHSTART}head", "{/PHEND}", "one two"},
       "T 0,200 head|T 0,284 one |NewPage|T 0,200 head|T 0,284 two|NewPage"},
      // A font higher than the page, its words wider than it but the last.
      {"a font no page holds",
       {"{/FontStart FontSize = 200}", "Enormous lettering", "again"},
       "T 0,120 Enormous |NewPage|T 0,120 lettering|NewPage|T 0,120 again"},
      // Room for lines: a word a line, each after a line of its own, as an
      // over-long word has always been placed.
      {"no width", {noWidth, "one two three"}, "T 0,200 one |T 0,280 two |T 0,360 three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input;
    for (const auto& l : c.lines) input += l + "\n";
    Fresh();
    qntest::WithinLimit(input, [&] {
      TPrintReport& p = Make();
      p.page_width = 4960;
      p.page_height = 1500;
      p.SetPreview(true);
      for (const auto& l : c.lines) p.PrintString(l);
      p.PrintString("{/ENDOFFILE}");
      p.StartPrint();
    });
    std::string drawn;
    for (const auto& call : canvas->Calls)
      if (call != "BeginDoc" && call != "EndDoc") drawn += (drawn.empty() ? "" : "|") + call;
    EXPECT_EQ(drawn, c.drawn);
  }

  // The text printer, 80 characters by 66 lines: a word wider than the
  // line opens a line of its own, and a page that holds no line ends
  // after each.
  TDosPrint d(&mgr);
  d.DosPrintFile = "t.prn";
  d.SetPreview(true);
  qntest::WithinLimit("text printer", [&] {
    for (const char* l : {"{/RIGHTMARGIN VALUE = 8}", "{/BOTTOMMARGIN VALUE = 11}", "one two three", "{/ENDOFFILE}"})
      d.PrintString(l);
    d.StartPrint();
  });
  // Each line opens with the printer's reset.
  const std::string render = ReadFile("DPRender.txt"), reset = "\x1b" "F" "\x1b" "H" "\x14\x12";
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(render)) {
    if (line.find("Page No") != std::string::npos) break;
    lines.push_back(line.rfind(reset, 0) == 0 ? line.substr(reset.size()) : line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one ", "two ", "three"})) << render;
}

TEST_F(MarkupFuzz, HeadersAndFootersNeverStartAPage) {
  // A footer and a header that hold a page break, on pages of eleven lines.
  std::vector<std::string> doc = {"{/PFSTART}foot{/NEWPAGE}", "{/PFEND}", "{/PHSTART}head{/NEWPAGE}", "{/PHEND}"};
  for (int i = 0; i < 30; ++i) doc.push_back("line " + std::to_string(i));
  TPrintReport& p = Make();
  p.PrintPgno = true;
  p.page_width = 4960;
  p.page_height = 1000;
  p.SetPreview(true);
  for (const auto& l : doc) p.PrintString(l);
  p.PrintString("{/ENDOFFILE}");
  p.StartPrint();
  int pages = 0, feet = 0;
  for (const auto& c : canvas->Calls) {
    pages += c == "NewPage";
    feet += c.find(" foot") != std::string::npos;
  }
  EXPECT_GT(pages, 1);
  EXPECT_LT(pages, 30);
  // One footer a page, the last page's included.
  EXPECT_EQ(feet, pages + 1);

  // A page header that holds the page number: the number's own lines do
  // not start the page again.
  Fresh();
  TPrintReport& h = Make();
  h.page_width = 4960;
  h.page_height = 1000;
  h.SetPreview(true);
  h.PrintString("{/PHSTART}head {/PAGENO}");
  h.PrintString("{/PHEND}");
  for (int i = 0; i < 30; ++i) h.PrintString("line " + std::to_string(i));
  h.PrintString("{/ENDOFFILE}");
  h.StartPrint();
  int starts = 0, heads = 0;
  for (const auto& c : canvas->Calls) {
    starts += c == "NewPage";
    heads += c.find(" head") != std::string::npos;
  }
  EXPECT_GT(starts, 1);
  EXPECT_EQ(heads, starts + 1);

  // A table header that opens a table header again while it is replayed
  // is walked to its end, not read after it was cleared.
  Fresh();
  TPrintReport& q = Make();
  q.page_width = 4960;
  q.SetPreview(true);
  // Its second opening drops the column before it: a row then names a
  // column there is none of.
  EXPECT_THROW(
      {
        for (const char* l : {"{/THSTART}{/TCOL WIDTH=400; VALUE=a}{/THSTART}{/TCOLEND}", "{/THEND}", "{/TABLESTART}",
                              "{/TRSTART}{/TD VALUE=x}{/TREND}", "{/ENDOFFILE}"})
          q.PrintString(l);
        q.StartPrint();
      },
      EStringListError);
}

TEST_F(MarkupFuzz, APageHeaderThatNeverEndsInsideATableEnds) {
  TDosPrintDoc doc(&mgr);
  doc.DosPrintFile = "t.prn";
  doc.RandomNo = [] { return 7; };
  for (const char* l : {"</LINESPERPAGE 12>", "</PFSTART>", "f1", "f2", "f3", "f4", "</PFEND>", "</TABLESTART>",
                        "</PHSTART>"})
    doc.PrintString(l);
  for (int i = 0; i < 40; ++i) doc.PrintString("row " + std::to_string(i));
  doc.PrintString("</ENDOFFILE>");
  doc.StartPrint();
  EXPECT_LT(doc.PrintPgStrList->Count(), 400);
}

TEST_F(MarkupFuzz, TemplatesThatLoopedTheFiller) {
  struct Case {
    const char* name;
    std::vector<std::string> tmpl;
    bool sections;
  } cases[] = {
      // A row that names the table start: its copies are rows.
      {"row holding a table start", {"{TABLESTART}", "{item} {a{TABLESTART}mount   }", "{TABLEEND}"}, false},
      // Footers taller than the page: no room for a row after the totals
      // brought down.
      {"no room after a break",
       {"{linesperpage 12}", "{PFStart}", "f1", "f2", "f3", "f4", "f5", "f6", "{PFEnd}", "{TABLESTART}",
        "{item     } {amount   }", "{TABLEEND}"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    TRichEdit tmp, work, main;
    Tprintdocument doc;
    doc.dbm = &mgr;
    doc.TmpRichEdit = &tmp;
    doc.RichEdit = &work;
    doc.MainRichEdit = &main;
    doc.FormName = "loop";
    doc.AutoGrow = true;
    for (const auto& l : c.tmpl) tmp.Lines.Add(l);
    for (int r = 1; r <= 4; ++r) {
      doc.AddToList(2, "item", "c", 0, 0, "i" + std::to_string(r), r, true);
      doc.AddToList(2, "amount", "nT", 9, 2, std::to_string(r), r, true);
    }
    TDosPrintDoc dos(&mgr);
    dos.DosPrintFile = "loop.prn";
    dos.RandomNo = [] { return 7; };
    TPrintReport rep(&mgr);
    if (c.sections) {
      doc.PrintType = "D";
      doc.DosPrint = true;
      doc.PR = &dos;
    } else {
      rep.page_width = 4960;
      rep.page_height = 7015;
      rep.SetPreview(true);
      doc.PR = &rep;
    }
    doc.PrepareDoc();
    int rows = 0;
    for (int i = 0; i < doc.lstTemp.Count(); ++i)
      for (int r = 1; r <= 4; ++r) rows += doc.lstTemp[i].find("i" + std::to_string(r)) != std::string::npos;
    EXPECT_EQ(rows, 4);
  }
}

}  // namespace
