// What drawing on the printer stands on: the device widths and heights of
// the text-metrics source at a resolution, the printer's page in pixels from
// its queue's paper, and the job on its canvas.

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas/Canvas.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/print/Printer.h"
#include "platform/print/PrintSink.h"
#include "tests/support/CupsQueue.h"

namespace {

// Builds a font from the fields these tests vary; whatever is not set here stays at TFont's own
// default.
TFont Face(const char* name, int size, bool bold = false) {
  TFont f;
  f.Name = name;
  f.Size = size;
  if (bold) f.Style.Include(fsBold);
  return f;
}

TEST(DeviceMetrics, WidthsAreEachCharacterRoundedAtTheResolution) {
  TTextMetrics& m = TTextMetrics::Instance();
  const std::string text = "Wave 0123, fine \xC3\xA9t\xC3\xA9";
  for (const TFont& f : {Face("Arial", 8), Face("Times New Roman", 12, true), Face("Courier New", 10)}) {
    for (int ppi : {96, 600}) {
      long expected = 0;
      // The sum runs over code points, so each é is rounded once although it takes two bytes in
      // the UTF-8 text. Rounding per character matters: three characters of 4.6 pixels make 15,
      // while their sum rounded once would make 14.
      for (char32_t c : std::u32string(U"Wave 0123, fine \u00e9t\u00e9"))
        expected += std::lround(m.CharWidthPt(c, f) * ppi / 72.0);
      EXPECT_EQ(m.TextWidthAt(text, f, ppi), expected) << f.Name << " " << ppi;
      EXPECT_EQ(m.CellHeightAt(f, ppi), std::lround(m.LineHeightPt(f) * ppi / 72.0)) << f.Name;
    }
  }
  // Courier is fixed-pitch: 0.6 em, 50 pixels a character at 10 points.
  EXPECT_EQ(m.TextWidthAt("abcd", Face("Courier New", 10), 600), 200);
  // A font without size or a device without resolution measures nothing; neither may raise an
  // error.
  EXPECT_EQ(m.TextWidthAt("abc", Face("Arial", 0), 600), 0);
  EXPECT_EQ(m.CellHeightAt(Face("Arial", 8), 0), 0);
}

// Reads the gap straight from the font file through Fontconfig and FreeType, so the expected value
// does not come from the class under test.
TEST(DeviceMetrics, TheExternalLeadingIsTheFontsLineGap) {
  // The line spacing the font file gives less its ascent and descent.
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Sans"));
  // Both substitutions have to precede the match: FcFontMatch expects a pattern already completed
  // by the configuration and the defaults.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  ASSERT_NE(match, nullptr);
  FcChar8* file = nullptr;
  // The file name points into the matched pattern, so that pattern must stay alive until the face
  // is opened.
  ASSERT_EQ(FcPatternGetString(match, FC_FILE, 0, &file), FcResultMatch);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, reinterpret_cast<const char*>(file), 0, &face), 0);
  // FreeType gives the descender as a negative number, so ascender minus descender is the full
  // extent. The rest is scaled from font units to a 10-point font: a gap of 0.33 points would be
  // 2.75 pixels at 600 per inch, rounded to 3.
  const double gapPt =
      static_cast<double>(face->height - (face->ascender - face->descender)) / face->units_per_EM * 10;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  FcPatternDestroy(match);
  FcPatternDestroy(pat);
  // Without a real gap the comparison below could pass as zero against zero.
  EXPECT_GT(gapPt, 0);
  EXPECT_EQ(TTextMetrics::Instance().ExternalLeadingAt(Face("Arial", 10), 600), std::lround(gapPt * 600 / 72.0));
}

TEST(DeviceMetrics, TheCanvasMeasuresAtItsResolution) {
  TCanvas c(600);
  c.Font = Face("Courier New", 10);
  EXPECT_EQ(c.TextWidth("abcd"), 200);
  EXPECT_EQ(c.TextHeight("h"), c.TextHeight("Wg"));
  EXPECT_EQ(c.GetTextMetrics().tmHeight, c.TextHeight("x"));
  EXPECT_EQ(c.GetTextMetrics().tmExternalLeading, TTextMetrics::Instance().ExternalLeadingAt(c.Font, 600));
}

// The canvas holds the face of the font it measured in last: every change
// of what chooses a face, one after the other on the same canvas, must
// measure in the new font, and a change of anything else in the same one.
TEST(DeviceMetrics, TheCanvasMeasuresInTheFontAsItNowIs) {
  TTextMetrics& m = TTextMetrics::Instance();
  TCanvas c(600);
  c.Font = Face("Arial", 8);
  const std::string text = "Wide words, 0123";
  struct TStep {
    const char* name;
    void (*change)(TCanvas&);
  };
  // The steps add up: each starts from the font and resolution the one before left, so only the
  // named property differs between two measurements. The last one has to restore both font and
  // resolution.
  const TStep steps[] = {
      {"size", [](TCanvas& k) { k.Font.Size = 12; }},
      {"bold", [](TCanvas& k) { k.Font.Style.Include(fsBold); }},
      {"italic", [](TCanvas& k) { k.Font.Style.Include(fsItalic); }},
      {"underline only", [](TCanvas& k) { k.Font.Style.Include(fsUnderline); }},
      {"fixed pitch", [](TCanvas& k) { k.Font.Name = "Courier New"; }},
      {"a name that differs in its middle", [](TCanvas& k) { k.Font.Name = "Courier Xew"; }},
      {"colour only", [](TCanvas& k) { k.Font.Color = clRed; }},
      {"resolution", [](TCanvas& k) { k.PixelsPerInch = 96; }},
      {"no size", [](TCanvas& k) { k.Font.Size = 0; }},
      {"back to the first", [](TCanvas& k) { k.Font = Face("Arial", 8); k.PixelsPerInch = 600; }},
  };
  // The text also as it stands in a longer line, measured there: nothing
  // after its end counts, not even the rest of a character cut in two.
  const std::string line = "{/TD VALUE=" + text + "\xC3\xA9}";
  // The cell's opening "{/TD VALUE=" is 11 bytes long, so the view begins at the text itself. It
  // has no terminating zero at its end; more of the line follows.
  const std::string_view inLine = std::string_view(line).substr(11, text.size());
  // One byte more takes in the first half of the é, whose second half still stands in the line
  // right behind the view.
  const std::string_view cut = std::string_view(line).substr(11, text.size() + 1);
  // Measuring before the loop makes the canvas hold a face already, so even the first step tests a
  // change and not a first use.
  EXPECT_EQ(c.TextWidth(text), m.TextWidthAt(text, c.Font, 600));
  for (const TStep& s : steps) {
    s.change(c);
    // Asked first after the change: the view measures in the new font too.
    EXPECT_EQ(c.TextWidthOf(inLine), m.TextWidthAt(text, c.Font, c.PixelsPerInch)) << s.name;
    EXPECT_EQ(c.TextWidth(text), m.TextWidthAt(text, c.Font, c.PixelsPerInch)) << s.name;
    // The expected width comes from a string of its own that ends at the cut, where no second half
    // can be read by mistake.
    EXPECT_EQ(c.TextWidthOf(cut), m.TextWidthAt(std::string(cut), c.Font, c.PixelsPerInch)) << s.name;
    EXPECT_EQ(c.TextWidth(""), 0) << s.name;
    EXPECT_EQ(c.TextWidthOf(std::string_view(line).substr(0, 0)), 0) << s.name;
  }
}

// Sizes are in tenths of a millimetre. The fields mask decides which members count: with no bit
// set the paper is A4, and landscape swaps width and length. The user size takes its width and
// length with the paper size bit alone.
TEST(PrinterPaper, SizesOfTheDeviceMode) {
  struct TCase {
    const char* what;
    uint32_t fields;
    int16_t size, orientation, width, length;
    int w, l;
  } cases[] = {
      {"no paper given: A4", 0, 0, 0, 0, 0, 2100, 2970},
      {"A4", DM_PAPERSIZE, 9, 0, 0, 0, 2100, 2970},
      {"Letter", DM_PAPERSIZE, 1, 0, 0, 0, 2159, 2794},
      {"Letter turned", DM_PAPERSIZE | DM_ORIENTATION, 1, DMORIENT_LANDSCAPE, 0, 0, 2794, 2159},
      {"user size", DM_PAPERSIZE, DMPAPER_USER, 0, 2400, 3000, 2400, 3000},
      {"a size without a number", DM_PAPERSIZE, 0, 0, 0, 0, 2100, 2970},
  };
  for (const TCase& c : cases) {
    TDevMode m;
    m.dmFields = c.fields;
    m.dmPaperSize = c.size;
    m.dmOrientation = c.orientation;
    m.dmPaperWidth = c.width;
    m.dmPaperLength = c.length;
    // Starting from zero shows that the function sets both results, also where it falls back to
    // A4.
    int w = 0, l = 0;
    PaperSizeTenths(&m, w, l);
    EXPECT_EQ(w, c.w) << c.what;
    EXPECT_EQ(l, c.l) << c.what;
  }
  int w = 0, l = 0;
  PaperSizeTenths(nullptr, w, l);
  EXPECT_EQ(w * 10 + l, 2100 * 10 + 2970);
}

// The printer is one object shared by the tests, so each test's canvas, host and device mode must
// be undone before the next.
class PrinterPage : public ::testing::Test {
 protected:
  void TearDown() override {
    Printer().SetCanvas(nullptr);
    Printer().Host.clear();
    Printer().Reset();
  }
};

TEST_F(PrinterPage, WithoutAQueueThePageIsA4At600PerInch) {
  Printer().Host = "127.0.0.1:9";
  Printer().Reset();
  // A4 is 210 by 297 mm: 210 / 25.4 * 600 is 4960.6 and 297 / 25.4 * 600 is 7015.7. The fractions
  // are dropped, not rounded.
  EXPECT_EQ(Printer().PageWidth(), 4960);
  EXPECT_EQ(Printer().PageHeight(), 7015);
  EXPECT_EQ(Printer().PixelsPerInchX(), 600);
  EXPECT_EQ(Printer().Canvas().PixelsPerInch, 600);
}

TEST_F(PrinterPage, ThePageIsTheQueuesPaper) {
  qntest::TCupsQueue cups;
  ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test";
  Printer().Reset();
  std::string dev, drv, port;
  TDevMode* m = nullptr;
  Printer().GetPrinter(dev, drv, port, m);
  ASSERT_NE(m, nullptr);
  // The printer hands out its own device mode, not a copy: what is written through the pointer
  // counts at the next page query, without a Reset, which would come between the two.
  m->dmFields |= DM_PAPERSIZE | DM_ORIENTATION;
  m->dmPaperSize = 1;
  m->dmOrientation = DMORIENT_PORTRAIT;
  // Letter is 8.5 by 11 inches, so 5100 by 6600 pixels at 600 per inch.
  EXPECT_EQ(Printer().PageWidth(), 5100);
  EXPECT_EQ(Printer().PageHeight(), 6600);
  m->dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(Printer().PageWidth(), 6600);
}

TEST_F(PrinterPage, AJobNeedsACanvasThatCanPrint) {
  Printer().SetCanvas(std::make_unique<TCanvas>(600));
  try {
    Printer().BeginDoc();
    ADD_FAILURE() << "a job began on a canvas without a surface";
  } catch (const EPrintError& e) {
    EXPECT_STREQ(e.what(), "Printing on paper is not available in this version of the runner");
  }
  // A begin that throws must leave no job open, or the next BeginDoc would be taken for a repeated
  // one.
  EXPECT_FALSE(Printer().Printing());

  // Records the calls that reach the canvas. The printer keeps the canvas until TearDown, after
  // the log is gone, so its destruction must not write there.
  struct TJobCanvas : TCanvas {
    std::vector<std::string>* log;
    explicit TJobCanvas(std::vector<std::string>* l) : TCanvas(600), log(l) {}
    void BeginDoc() override { log->push_back("begin"); }
    void NewPage() override { log->push_back("page"); }
    void EndDoc() override { log->push_back("end"); }
  };
  std::vector<std::string> log;
  Printer().SetCanvas(std::make_unique<TJobCanvas>(&log));
  // Of these six calls three must not reach the canvas: a page before any job, a second begin and
  // a second end. The log therefore holds one entry of each kind.
  Printer().NewPage();
  Printer().BeginDoc();
  Printer().BeginDoc();
  EXPECT_TRUE(Printer().Printing());
  Printer().NewPage();
  Printer().EndDoc();
  Printer().EndDoc();
  EXPECT_FALSE(Printer().Printing());
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "page", "end"}));
}

}  // namespace
