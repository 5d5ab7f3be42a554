// The markup printed on paper: the PDF that the queue "qntest" receives,
// read back with qpdf and the poppler tools, against where the layout put
// each text (the same document drawn on a recording canvas that measures
// with the real metrics).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/markup/paper_fixture.h"
#include "tests/platform/pdf_tools.h"

namespace papertest {
namespace {

TEST_F(PaperTest, TheQueueReceivesTheLaidOutPagesAsAPdf) {
  TPrintReport& p = LayOut();
  p.StartPrint();
  const std::string pdf = Received("paper.pdf");
  EXPECT_EQ(pdftools::Check(pdf), "");
  ASSERT_EQ(pdftools::Pages(pdf), 3);
  for (int page = 1; page <= 3; ++page) EXPECT_EQ(pdftools::PageSize(pdf, page), "595.2 x 841.8 pts");
  const std::string info = pdftools::Run("pdfinfo", {pdf});
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  const auto fonts = pdftools::Fonts(pdf);
  ASSERT_FALSE(fonts.empty());
  for (const auto& f : fonts) {
    EXPECT_NE(f.name.find("Liberation"), std::string::npos) << f.name;
    EXPECT_TRUE(f.embedded) << f.name;
  }

  // The same pages drawn on the recorder: each text where the layout put it.
  TLayoutRecorder* rec = new TLayoutRecorder;
  Printer().SetCanvas(std::unique_ptr<TCanvas>(rec));
  p.StartPrint();
  const std::vector<TWord> words = PdfWords(pdf);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    // The page number, centred between the margins.
    const std::string number = "Page : " + std::to_string(page) + " of 3";
    const TLayoutRecorder::TText* laid = rec->Find(number, page);
    ASSERT_NE(laid, nullptr);
    const TWord* first = FindWord(words, "Page", page);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->xMin, Pt(laid->x), 1.0);
    EXPECT_NEAR(first->yMin, Pt(laid->y), 1.0);
    std::string line;
    double right = 0;
    for (const auto& w : words)
      if (w.page == page && std::abs(w.yMin - first->yMin) < 0.5) {
        line += (line.empty() ? "" : " ") + w.text;
        right = std::max(right, w.xMax);
      }
    EXPECT_EQ(line, number);
    EXPECT_NEAR((first->xMin + right) / 2, Pt(p.PgWidth / 2 + p.FLeftMargin), 1.0);
    // The table's header repeated on every page, each caption in its column.
    for (const char* caption : {"Item", "Quantity", "Price"}) {
      const TLayoutRecorder::TText* c = rec->Find(caption, page);
      ASSERT_NE(c, nullptr) << caption;
      const TWord* w = FindWord(words, caption, page);
      ASSERT_NE(w, nullptr) << caption;
      EXPECT_NEAR(w->xMin, Pt(c->x), 1.0) << caption;
      EXPECT_NEAR(w->yMin, Pt(c->y), 1.0) << caption;
    }
    EXPECT_NE(FindWord(words, "Stock", page), nullptr) << "the page header";
  }
  EXPECT_NE(FindWord(words, "End", 3), nullptr) << "the report footer";
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(PaperTest, ARangeOfPagesPrintsThosePagesWithTheHeaderReplayed) {
  TPrintReport& p = LayOut();
  p.StartPrint();
  const std::string whole = Received("whole.pdf");
  p.PrintRange(2, 3);
  const std::string range = Received("range.pdf");
  EXPECT_EQ(pdftools::Check(range), "");
  ASSERT_EQ(pdftools::Pages(range), 2);
  // Drawn as those pages of the whole document: header, rows, footer and
  // page number alike.
  EXPECT_EQ(pdftools::Text(range, 1), pdftools::Text(whole, 2));
  EXPECT_EQ(pdftools::Text(range, 2), pdftools::Text(whole, 3));
  EXPECT_NE(pdftools::Text(range, 1).find("Stock list"), std::string::npos);
  EXPECT_NE(pdftools::Text(range, 1).find("Page : 2 of 3"), std::string::npos);
}

TEST_F(PaperTest, APassThatFailsSendsNothingAndTheNextPrintStartsAfresh) {
  pr = std::make_unique<TPrintReport>(&mgr);
  pr->SetPreview(true);
  pr->PrintString("Before the damage");
  // The line is recorded, then its size fails; replaying it fails again.
  EXPECT_THROW(pr->PrintString("{/FontStart FontSize = big}damaged"), EConvertError);
  pr->PrintString("{/ENDOFFILE}");
  const int before = Printer().LastJobId;
  EXPECT_THROW(pr->StartPrint(), EConvertError);
  EXPECT_FALSE(Printer().Printing());
  EXPECT_EQ(Printer().LastJobId, before);
  // A good document after it prints on its own.
  TPrintReport& p = LayOut(10);
  p.StartPrint();
  const std::string pdf = Received("after.pdf");
  EXPECT_EQ(pdftools::Pages(pdf), 1);
  EXPECT_EQ(pdftools::Text(pdf, 1).find("Before the damage"), std::string::npos);
}

}  // namespace
}  // namespace papertest
