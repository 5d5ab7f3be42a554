// The canvases that draw: pixels of a bitmap where the device's own pen,
// brush and text would put them, and the printer's PDF with its texts
// where the metrics measured them, its pictures at their scale, and its
// file handed over once and never left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/canvas/CairoCanvas.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/image/Image.h"
#include "platform/print/PrintSink.h"
#include "tests/platform/pdf_tools.h"
#include "tests/support/TestSupport.h"

namespace {

bool Dark(TBitmapCanvas& c, int x, int y) {
  const TRGB p = c.Pixel(x, y);
  return p.R + p.G + p.B < 3 * 128;
}
bool White(TBitmapCanvas& c, int x, int y) { return c.Pixel(x, y) == TRGB{255, 255, 255}; }

TEST(BitmapCanvas, PenAndBrushCoverThePixelsTheDevicesOwnWould) {
  TBitmapCanvas c(200, 200, 96);
  // A one-pixel rule covers its row from its start up to, not including,
  // its end.
  c.MoveTo(5, 10);
  c.LineTo(15, 10);
  EXPECT_TRUE(Dark(c, 5, 10));
  EXPECT_TRUE(Dark(c, 14, 10));
  EXPECT_TRUE(White(c, 15, 10));
  EXPECT_TRUE(White(c, 10, 9));
  EXPECT_TRUE(White(c, 10, 11));
  // Three pixels wide: one each side of its column.
  c.PenWidth = 3;
  c.MoveTo(20, 20);
  c.LineTo(20, 40);
  EXPECT_TRUE(Dark(c, 19, 30) && Dark(c, 20, 30) && Dark(c, 21, 30));
  EXPECT_TRUE(White(c, 18, 30) && White(c, 22, 30));
  // A rectangle: the brush inside, the pen's frame on its edge pixels, the
  // right and bottom edges outside it.
  c.PenWidth = 1;
  c.BrushColor = clRed;
  c.Rectangle(30, 50, 40, 60);
  EXPECT_TRUE(Dark(c, 30, 50));
  EXPECT_TRUE(Dark(c, 39, 59));
  EXPECT_TRUE(White(c, 40, 55));
  EXPECT_TRUE(White(c, 35, 60));
  EXPECT_EQ(c.Pixel(35, 55), (TRGB{255, 0, 0}));
}

TEST(BitmapCanvas, ATextStandsAtItsTopLeftWithinItsMeasuredBoxOnTheBrush) {
  TBitmapCanvas c(400, 100, 108);
  c.Font.Name = "Arial";
  c.Font.Size = 20;
  c.Font.Color = clBlack;
  c.BrushColor = clYellow;
  const std::string text = "Hg Wy";
  c.TextOut(10, 20, text);
  const int w = c.TextWidth(text), h = c.TextHeight(text);
  ASSERT_EQ(w, TTextMetrics::Instance().TextWidthAt(text, c.Font, 108));
  // The brush fills exactly the measured box.
  EXPECT_EQ(c.Pixel(10, 20), (TRGB{255, 255, 0}));
  EXPECT_EQ(c.Pixel(10 + w - 1, 20 + h - 1), (TRGB{255, 255, 0}));
  EXPECT_TRUE(White(c, 10 + w, 20));
  EXPECT_TRUE(White(c, 10, 20 + h));
  EXPECT_TRUE(White(c, 9, 20));
  // Ink only inside the box, and some of it in each half of the text.
  int left = 0, right = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x) {
      if (!Dark(c, x, y)) continue;
      EXPECT_TRUE(x >= 10 && x < 10 + w && y >= 20 && y < 20 + h) << x << "," << y;
      (x < 10 + w / 2 ? left : right)++;
    }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

TEST(BitmapCanvas, TheFontsColourAndUnderline) {
  TBitmapCanvas c(300, 60, 108);
  c.Font.Name = "Arial";
  c.Font.Size = 20;
  c.Font.Color = clRed;
  c.Font.Style.Include(fsUnderline);
  c.TextOut(10, 10, "aaa");
  const int w = c.TextWidth("aaa"), h = c.TextHeight("aaa");
  // Some row below the letters is ink from one end of the text to the other.
  bool underlined = false;
  for (int y = 10 + h / 2; y < 10 + h && !underlined; ++y) {
    int ink = 0;
    for (int x = 10; x < 10 + w; ++x) ink += c.Pixel(x, y).G < 128;
    underlined = ink >= w - 1;
  }
  EXPECT_TRUE(underlined);
  int red = 0;
  for (int y = 10; y < 10 + h; ++y)
    for (int x = 10; x < 10 + w; ++x) {
      const TRGB p = c.Pixel(x, y);
      red += p.R == 255 && p.G < 64 && p.B < 64;
    }
  EXPECT_GT(red, w);
}

TEST(BitmapCanvas, APictureIsStretchedPixelByPixel) {
  TPicture pic(2, 1);
  pic.SetPixel(0, 0, {0, 0, 0});
  TBitmapCanvas c(50, 50, 96);
  c.StretchDraw(10, 10, 20, 15, pic);
  EXPECT_TRUE(Dark(c, 10, 10) && Dark(c, 14, 14));
  EXPECT_TRUE(White(c, 15, 10) && White(c, 19, 14));
  EXPECT_TRUE(White(c, 10, 15) && White(c, 9, 10));
}

class PdfCanvasTest : public qntest::TempStartFolder {
 protected:
  // A4 at 600 per inch; the document is kept as "out.pdf".
  std::unique_ptr<TPdfCanvas> Make() {
    return std::make_unique<TPdfCanvas>(
        600,
        [](int& w, int& h) {
          w = 4960;
          h = 7015;
        },
        [this](const std::string& file) {
          delivered.push_back(file);
          if (fail) throw EPrintError("the queue refused it");
          std::filesystem::copy_file(file, Dir() / "out.pdf", std::filesystem::copy_options::overwrite_existing);
        });
  }
  std::string Out() const { return (Dir() / "out.pdf").string(); }
  std::vector<std::string> delivered;
  bool fail = false;
};

TEST_F(PdfCanvasTest, TextsLinesAndPicturesLandWhereTheDevicePixelsSay) {
  auto c = Make();
  c->BeginDoc();
  c->Font.Name = "Times New Roman";
  c->Font.Size = 14;
  c->TextOut(600, 1200, "Left");
  c->Font.Name = "Courier New";
  c->Font.Style.Include(fsBold);
  c->TextOut(3000, 1200, "Right");
  c->MoveTo(600, 2000);
  c->LineTo(3600, 2000);
  c->NewPage();
  // 100 by 50 picture pixels drawn 3.78 device pixels each.
  TPicture pic(100, 50, {0, 0, 0});
  c->StretchDraw(600, 600, 600 + 378, 600 + 189, pic);
  c->EndDoc();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(delivered[0])) << "the temporary PDF stays behind";
  const std::string pdf = Out();
  EXPECT_EQ(pdftools::Check(pdf), "");
  EXPECT_EQ(pdftools::Pages(pdf), 2);
  EXPECT_EQ(pdftools::PageSize(pdf, 1), "595.2 x 841.8 pts");
  std::vector<std::string> names;
  for (const auto& f : pdftools::Fonts(pdf)) {
    EXPECT_TRUE(f.embedded) << f.name;
    names.push_back(f.name.substr(f.name.find('+') + 1));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"LiberationSerif", "LiberationMono-Bold"}));
  const std::string words = pdftools::Run("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(words, m, std::regex(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>Left<)re")));
  EXPECT_NEAR(std::stod(m[1]), 72.0, 0.5);
  EXPECT_NEAR(std::stod(m[2]), 144.0, 0.5);
  ASSERT_TRUE(std::regex_search(words, m, std::regex(R"re(xMin="([0-9.]+)"[^>]*xMax="([0-9.]+)"[^>]*>Right<)re")));
  EXPECT_NEAR(std::stod(m[1]), 360.0, 0.5);
  TFont mono;
  mono.Name = "Courier New";
  mono.Size = 14;
  mono.Style.Include(fsBold);
  EXPECT_NEAR(std::stod(m[2]) - std::stod(m[1]), TTextMetrics::Instance().TextWidthAt("Right", mono, 600) * 0.12, 0.5);
  // The picture at 600 / 3.78, about 159 pixels per inch.
  const std::string images = pdftools::Run("pdfimages", {"-list", pdf});
  ASSERT_TRUE(std::regex_search(images, m, std::regex(R"(\n\s+2\s+\d+\s+image\s+100\s+50\s+\S+\s+\d+\s+\d+\s+\S+\s+\S+\s+\d+\s+\d+\s+(\d+)\s+(\d+))")))
      << images;
  EXPECT_EQ(m[1], "159");
  EXPECT_EQ(m[2], "159");
  pdftools::TRaster page(pdf, 1, (Dir() / "page1").string());
  ASSERT_TRUE(page.Ok());
  EXPECT_TRUE(page.Dark(200, 240));
  EXPECT_TRUE(page.White(200, 236));
}

TEST_F(PdfCanvasTest, ARefusedOrAbortedDocumentLeavesNoFile) {
  auto c = Make();
  c->BeginDoc();
  c->TextOut(10, 10, "dropped");
  c->AbortDoc();
  c->EndDoc();
  EXPECT_TRUE(delivered.empty());

  fail = true;
  c->BeginDoc();
  c->TextOut(10, 10, "refused");
  EXPECT_THROW(c->EndDoc(), EPrintError);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(delivered[0]));

  // A document begun but never ended goes with the canvas.
  fail = false;
  c->BeginDoc();
  c.reset();
  EXPECT_EQ(delivered.size(), 1u);
}

}  // namespace
