// The preview without a display: pages drawn at the preview's scale into
// "PreviewPage<n>.png" of the start folder, and the moves between pages
// with their messages caught by the host.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/canvas/CairoCanvas.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/ui/Forms.h"
#include "tests/markup/paper_fixture.h"
#include "tests/platform/pdf_tools.h"

namespace papertest {
namespace {

// The host's messages are collected here as "unit.method:text". The list grows until a test clears
// it, so a check on one move needs a clear before that move.
class PreviewTest : public PaperTest {
 protected:
  // The base set-up runs first so that these settings stand over whatever it leaves. The handler
  // captures this fixture and writes to its messages member.
  void SetUp() override {
    PaperTest::SetUp();
    mgr.gf->IsService = false;
    mgr.gf->Ui.OnMessage = [this](const std::string& unit, const std::string& method, const std::string& text) {
      messages.push_back(unit + "." + method + ":" + text);
    };
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Dir() / name); }
  // The pictures written since the last call, which removes them.
  std::vector<std::string> Written() {
    std::vector<std::string> out;
    // Pages come out in ascending order, and a picture numbered above 5 would go unseen. Removing
    // a name that doesn't exist is no error, so every name is removed without a test.
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "PreviewPage" + std::to_string(i) + ".png";
      if (Exists(name)) out.push_back(name);
      std::filesystem::remove(Dir() / name);
    }
    return out;
  }
  std::vector<std::string> messages;
};

// Expected positions are worked out from the same text metrics at 108 per inch, then single pixels
// are probed just inside and just outside each line.
TEST_F(PreviewTest, TheFirstPageIsAPictureOfThePreviewsSizeWithTheBoxAndRuleInPlace) {
  TPrintReport& p = LayOut();
  p.ShowForm();
  ASSERT_TRUE(Exists("PreviewPage1.png"));
  pdftools::TRaster png((Dir() / "PreviewPage1.png").string());
  ASSERT_TRUE(png.Ok());
  // A4 at 108 per inch: 893 by 1263 pixels, the picture a fifth higher.
  EXPECT_EQ(p.PgWidth, 893);
  EXPECT_EQ(p.PgHght, 1263);
  EXPECT_EQ(png.Width(), 893);
  EXPECT_EQ(png.Height(), 1516);
  EXPECT_EQ(p.SrlPgNo->Count(), 3);
  EXPECT_EQ(p.CmbPgNo->Items.Count(), 3);
  EXPECT_EQ(p.CmbPgNo->Text(), "1");

  // The margins of the page file at 108 per inch: 0.35 inch left, 0.2 top.
  TFont arial;
  arial.Name = "Arial";
  arial.Size = 12;
  TTextMetrics& m = TTextMetrics::Instance();
  // 0.35 * 108 is 37.8 and 0.2 * 108 is 21.6. The fraction is dropped here, while the page size
  // above is rounded.
  const int left = 37, top = 21;
  const int line = m.CellHeightAt(arial, 108) + m.ExternalLeadingAt(arial, 108);
  const int boxRight = left + m.TextWidthAt("Main warehouse and branches", arial, 108);
  const int boxBottom = top + line;
  // The rule lies two line heights below the top margin and is as long as its own text, not as
  // wide as the page.
  const int ruleY = top + 2 * line, ruleRight = left + m.TextWidthAt("Rule over the table", arial, 108);
  EXPECT_TRUE(png.Dark(left + 5, top));
  EXPECT_TRUE(png.Dark(left + 5, top - 1)) << "3 pixels wide";
  // A pen 3 pixels wide centred on top covers top - 1 to top + 1, so the probe at top - 4 must
  // still be paper.
  EXPECT_TRUE(png.White(left + 5, top - 4));
  EXPECT_TRUE(png.Dark(left, top + line / 2));
  EXPECT_TRUE(png.Dark(boxRight, top + line / 2));
  EXPECT_TRUE(png.White(boxRight + 4, top + line / 2));
  EXPECT_TRUE(png.Dark((left + boxRight) / 2, boxBottom));
  EXPECT_TRUE(png.Dark(left + 3, ruleY));
  EXPECT_TRUE(png.Dark(ruleRight - 2, ruleY));
  EXPECT_TRUE(png.White(ruleRight + 3, ruleY));
  EXPECT_TRUE(png.White(left + 3, ruleY - 2)) << "1 pixel wide";
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(PreviewTest, TheScaleRoundsHalvesToEven) {
  TPrintReport& p = LayOut();
  struct Case {
    // A4 is 4960 by 7015 pixels at 600 per inch. At zoom 180 the height is 2104.5 and becomes
    // 2104; at 60 it is 701.5 and becomes 702. Rounding halves up would fail the first, cutting
    // them off the second.
    int zoom, width, height;
  } cases[] = {{108, 893, 1263}, {180, 1488, 2104}, {60, 496, 702}};
  p.PreviewBottomMargin = 0.5f;
  for (const Case& c : cases) {
    p.SetZoom(c.zoom);
    EXPECT_EQ(p.PgWidth, c.width) << c.zoom;
    EXPECT_EQ(p.PgHght, c.height) << c.zoom;
    // lrint rounds halves to even in the default mode: 1263 * 0.5 is 631.5, which gives 632.
    EXPECT_EQ(p.FBottomMargin, static_cast<int>(std::lrint(c.height * 0.5))) << c.zoom;
    EXPECT_EQ(p.FRightMargin, c.width);
    EXPECT_EQ(p.PixelsPerInchHorizontal, c.zoom);
  }
}

// The steps form one walk: each starts on the page the step before left, so adding or reordering
// one changes what the later ones must expect.
TEST_F(PreviewTest, MovesBetweenPagesAndTheirRefusals) {
  TPrintReport& p = LayOut();
  p.ShowForm();
  const std::string first = ReadFile("PreviewPage1.png");
  // Discards the picture ShowForm drew, or the first refused move would seem to have written it.
  Written();
  struct Step {
    const char* move;
    std::vector<std::string> written;
    const char* message;
    // Counts from 0, while the moves and picture names count from 1: "select 2" ends at index 1.
    int index;
  } steps[] = {
      {"first", {}, "uPrintReport.BtnFirstClick: This is the First Page", 0},
      {"prev", {}, "uPrintReport.BtnPrevClick: This is the First Page", 0},
      {"next", {"PreviewPage2.png"}, nullptr, 1},
      {"select 2", {}, "uPrintReport.CmbPgNoChange: This is the Same Page", 1},
      {"last", {"PreviewPage3.png"}, nullptr, 2},
      {"next", {}, "uPrintReport.BtnNextClick: This is the Last Page", 2},
      {"last", {}, "uPrintReport.BtnLastClick: This is the Last Page", 2},
      {"prev", {"PreviewPage2.png"}, nullptr, 1},
      {"select 3", {"PreviewPage3.png"}, nullptr, 2},
      {"first", {"PreviewPage1.png"}, nullptr, 0},
      {"select 2", {"PreviewPage2.png"}, nullptr, 1},
      {"select 1", {"PreviewPage1.png"}, nullptr, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.move);
    messages.clear();
    const std::string move = s.move;
    if (move == "first") p.BtnFirstClick();
    if (move == "prev") p.BtnPrevClick();
    if (move == "next") p.BtnNextClick();
    if (move == "last") p.BtnLastClick();
    if (move.rfind("select ", 0) == 0) p.CmbPgNo->Select(std::stoi(move.substr(7)) - 1);
    const bool shown = !s.written.empty();
    // This comparison must come before the call to Written below, which deletes the picture.
    if (shown && s.written[0] == "PreviewPage1.png") {
      EXPECT_EQ(ReadFile("PreviewPage1.png"), first) << "page 1 drawn again as at first";
    }
    EXPECT_EQ(Written(), s.written);
    EXPECT_EQ(messages, s.message ? std::vector<std::string>{s.message} : std::vector<std::string>{});
    EXPECT_EQ(p.PreviewIdx, s.index);
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(PreviewTest, MovingToTheLastPageLeavesTheTableHeaderAsItWas) {
  TPrintReport& p = LayOut();
  p.ShowForm();
  p.BtnNextClick();
  const std::string header = p.THString;
  ASSERT_NE(header, "");
  p.BtnNextClick();
  EXPECT_EQ(p.THString, header);
  p.BtnFirstClick();
  // Reaches page 3 straight from page 1, where the moves above passed through page 2; the header
  // must be the same by both ways.
  p.CmbPgNo->Select(2);
  EXPECT_EQ(p.THString, header);
}

TEST_F(PreviewTest, ADocumentWithoutPagesLeavesTheMovesWithoutEffect) {
  pr = std::make_unique<TPrintReport>(&mgr);
  pr->SetPreview(true);
  pr->PrintString("{/ENDOFFILE}");
  pr->ShowForm();
  EXPECT_EQ(pr->SrlPgNo->Count(), 0);
  EXPECT_EQ(pr->CmbPgNo->Items.Count(), 0);
  // Clears away any picture ShowForm left, so the check below sees only what the moves write.
  Written();
  pr->BtnFirstClick();
  pr->BtnPrevClick();
  pr->BtnNextClick();
  pr->BtnLastClick();
  pr->CmbPgNoChange();
  EXPECT_EQ(Written(), std::vector<std::string>{});
  EXPECT_EQ(messages, std::vector<std::string>{});
  EXPECT_EQ(pr->PreviewIdx, 0);
}

TEST_F(PreviewTest, ASecondPreviewReplacesThePictureAndFonts) {
  TPrintReport& p = LayOut();
  p.ShowForm();
  // Leaves page 1 first, so that index 0 and the text "1" below can only come from the second
  // preview.
  p.BtnLastClick();
  const std::string first = ReadFile("PreviewPage1.png");
  // With the old picture gone, the comparison at the end can only match a newly drawn one.
  std::filesystem::remove(Dir() / "PreviewPage1.png");
  // The page file is closed already: the preview opens it again on page 1.
  p.PreviewRange();
  EXPECT_EQ(p.PreviewIdx, 0);
  EXPECT_EQ(p.CmbPgNo->Items.Count(), 3);
  EXPECT_EQ(p.CmbPgNo->Text(), "1");
  EXPECT_EQ(p.ImgFont->Name, "Arial");
  EXPECT_EQ(p.BtnFont->Name, "Verdana");
  EXPECT_EQ(ReadFile("PreviewPage1.png"), first);
}

}  // namespace
}  // namespace papertest
