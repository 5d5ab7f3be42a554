#pragma once
// What the paper and preview tests share: a sample markup document of three
// pages, a canvas that records where texts and rules go while measuring
// with the real metrics (so the layout is the one a PDF gets), the words of
// a PDF with their boxes, and a start folder whose printer is the private
// queue "qntest".

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UPrintReport.h"
#include "platform/canvas/Canvas.h"
#include "platform/os/Process.h"
#include "platform/print/Printer.h"
#include "platform/rtl/SysUtils.h"
#include "tests/support/CupsQueue.h"
#include "tests/support/TestSupport.h"

namespace papertest {

// A page header with a box around its first line (3 pixels wide, its
// bottom along the top of the second line) and a rule along the top of its
// third line, a page footer, a report footer, page
// numbers, and a table of rows over three A4 pages whose header repeats.
inline std::vector<std::string> SampleDocument(int rows = 150) {
  std::vector<std::string> d = {
      "{/PHSTART}{/FontStart FontName = Arial; FontSize = 12}{/BOXSTART THICKNESS=3}Stock list",
      // A line that ends in a tag feeds no line of itself.
      "Main warehouse and branches{/BOXEND}{/NEWLINE}",
      "{/HLINESTART}Rule over the table{/HLINEEND}{/NEWLINE}",
      "{/PHEND}",
      "{/PFSTART}Printed for the stores",
      "{/PFEND}",
      "{/RFSTART}End of the stock list",
      "{/RFEND}",
      "{/THSTART TABLEWIDTH=3000}",
      "{/TCOL WIDTH=1200; ALIGN=LEFT; FONTSIZE=10; VALUE=Item}",
      "{/TCOL WIDTH=900; ALIGN=RIGHT; FONTSIZE=10; VALUE=Quantity}",
      "{/TCOL WIDTH=900; ALIGN=RIGHT; FONTSIZE=10; VALUE=Price}",
      "{/TCOL WIDTH=0; VALUE=}",
      "{/TCOLEND}",
      "{/THEND}",
      "{/TABLESTART}",
  };
  for (int i = 1; i <= rows; ++i)
    d.push_back("{/TRSTART}{/TD VALUE=Item " + std::to_string(i) + "}{/TD VALUE=" + std::to_string(i * 3) +
                "}{/TD VALUE=" + std::to_string(i) + ".50}{/TREND}");
  d.push_back("{/TABLEEND}");
  d.push_back("{/ENDOFFILE}");
  return d;
}

// Measures as the printer does and records what would be drawn.
class TLayoutRecorder : public TCanvas {
 public:
  TLayoutRecorder() : TCanvas(600) {}
  struct TText {
    int x, y, page;
    std::string text;
  };
  struct TLine {
    int x1, y1, x2, y2, width, page;
  };
  std::vector<TText> Texts;
  std::vector<TLine> Lines;
  int Page = 1;
  void TextOut(int X, int Y, const std::string& Text) override { Texts.push_back({X, Y, Page, Text}); }
  void LineTo(int X, int Y) override {
    Lines.push_back({PenPos.x, PenPos.y, X, Y, PenWidth, Page});
    PenPos = {X, Y};
  }
  void BeginDoc() override { Page = 1; }
  void NewPage() override { ++Page; }
  const TText* Find(const std::string& text, int page) const {
    for (const auto& t : Texts)
      if (t.text == text && t.page == page) return &t;
    return nullptr;
  }
};

struct TWord {
  int page = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;
};

// The words of each page as the PDF's reader places them, in points.
inline std::vector<TWord> PdfWords(const std::string& file) {
  const TProcessResult r = RunProcess("pdftotext", {"-bbox", file, "-"});
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  std::vector<TWord> out;
  std::istringstream in(r.StdOut);
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  int page = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("<page ") != std::string::npos) ++page;
    std::smatch m;
    if (std::regex_search(line, m, word))
      out.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
  }
  return out;
}

inline const TWord* FindWord(const std::vector<TWord>& words, const std::string& text, int page) {
  for (const auto& w : words)
    if (w.text == text && w.page == page) return &w;
  return nullptr;
}

// Device pixels at 600 per inch in points.
inline double Pt(int px) { return px * 72.0 / 600.0; }

class PaperTest : public qntest::TempStartFolder {
 protected:
  PaperTest() {
    mgr.gf->IsService = true;
    mgr.gf->StartPath = StartPath();
    mgr.gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    Printer().Host.clear();
    Printer().Reset();
    Printer().SetCanvas(nullptr);
    marker = Dir().filename().string();
    SetNowClock([] { return EncodeDate(2026, 3, 4) + EncodeTime(10, 30, 0, 0); });
  }
  ~PaperTest() override {
    pr.reset();
    Printer().SetCanvas(nullptr);
    Printer().Reset();
    SetNowClock(nullptr);
  }
  void SetUp() override { ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test"; }

  // The sample laid out on a new object (page numbers on).
  TPrintReport& LayOut(int rows = 150) {
    pr = std::make_unique<TPrintReport>(&mgr);
    pr->PrintPgno = true;
    pr->SetPreview(true);
    // Room at the foot of the page for the page footer and its number.
    pr->SetLeftMargin(0.5f);
    pr->SetTopMargin(0.5f);
    pr->SetBottomMargin(1.0f);
    for (const auto& l : SampleDocument(rows)) pr->PrintString(l);
    return *pr;
  }
  // The document the queue received for the printer's last job, as a file.
  std::string Received(const std::string& name) {
    const int job = Printer().LastJobId;
    EXPECT_GT(job, 0);
    EXPECT_TRUE(cups.WaitCompleted(job));
    const std::string pdf = cups.Received(job);
    WriteFile(name, pdf);
    return (Dir() / name).string();
  }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  qntest::TCupsQueue cups;
  TDBManager mgr;
  std::unique_ptr<TPrintReport> pr;
  std::string marker;
};

}  // namespace papertest
