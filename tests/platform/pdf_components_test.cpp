// The PDF page components: the tree that owns and parents them, and what a
// written file shows when read back by the poppler tools and qpdf.

#include "platform/canvas/PdfComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "platform/canvas/TextMetrics.h"
#include "platform/rtl/StrUtils.h"
#include "tests/platform/pdf_tools.h"
#include "tests/support/TestSupport.h"

namespace {

class PdfComponentsTest : public qntest::TempStartFolder {
 protected:
  PdfComponentsTest() : owner(std::make_unique<TPRContainer>()) {}
  ~PdfComponentsTest() override { SetDefaultPageSize(596, 842); }

  TPRPage* Page(const std::string& name) {
    auto* p = new TPRPage(owner.get());
    p->SetName(name);
    p->SetParent(owner.get());
    return p;
  }
  TPRLayoutPanel* Panel(TPRPage* page, const std::string& name, int top, int height) {
    auto* b = new TPRLayoutPanel(owner.get());
    b->SetName(name);
    b->Top = top;
    b->Height = height;
    b->Width = page->Width;
    b->SetParent(page);
    return b;
  }
  TPRRect* Rect(TPRComponent* parent, const std::string& name, int l, int t, int w, int h) {
    auto* r = new TPRRect(owner.get());
    r->SetName(name);
    r->SetParent(parent);
    r->Left = l;
    r->Top = t;
    r->Width = w;
    r->Height = h;
    return r;
  }
  TPRLabel* Label(TPRComponent* parent, const std::string& name, const std::string& text, int l, int t) {
    auto* x = new TPRLabel(parent);
    x->SetName(name);
    x->SetParent(parent);
    x->Caption = text;
    x->Left = l;
    x->Top = t;
    x->Width = 200;
    x->Height = 14;
    return x;
  }
  void Write(const std::string& file) {
    auto* report = new TPReport(owner.get());
    report->FileName = file;
    report->BeginDoc();
    for (TPRComponent* c : owner->Components())
      if (c->Kind() == TPRKind::Page) report->Print(*static_cast<TPRPage*>(c));
    report->EndDoc();
  }

  std::unique_ptr<TPRContainer> owner;
};

TEST_F(PdfComponentsTest, NamesAreUniquePerOwnerAndFreeingTakesWhatIsOnIt) {
  TPRPage* page = Page("Page_1");
  TPRLayoutPanel* band = Panel(page, "Page_1_pnl_0", 0, 100);
  Label(band, "title", "x", 0, 0);
  Rect(band, "B001", 0, 0, 10, 10);
  // The label is the band's; its name may repeat under another owner.
  auto* other = new TPRLabel(owner.get());
  other->SetName("title");
  try {
    auto* dup = new TPRRect(owner.get());
    dup->SetName("PAGE_1");
    FAIL() << "a second Page_1 was accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "A component named \"PAGE_1\" already exists");
  }
  std::vector<std::string> names;
  for (TPRComponent* c : owner->Components()) names.push_back(c->Name() + ":" + c->ClassName());
  EXPECT_EQ(names, (std::vector<std::string>{"Page_1:TPRPage", "Page_1_pnl_0:TPRLayoutPanel", "B001:TPRRect",
                                             "title:TPRLabel", ":TPRRect"}));
  EXPECT_EQ(owner->FindComponent("b001")->Parent(), band);

  // Freeing the band frees the label it owns and the rectangle it parents.
  band->Free();
  EXPECT_EQ(owner->FindComponent("Page_1_pnl_0"), nullptr);
  EXPECT_EQ(owner->FindComponent("B001"), nullptr);
  EXPECT_TRUE(page->Controls().empty());
  EXPECT_EQ(owner->ComponentCount(), 3);
}

TEST_F(PdfComponentsTest, PagesTakeTheDefaultSizeWhenMade) {
  TPRPage* a = Page("a");
  SetDefaultPageSize(612, 792);
  TPRPage* b = Page("b");
  b->Height = 300;
  EXPECT_EQ(std::make_pair(a->Width, a->Height), std::make_pair(596, 842));
  EXPECT_EQ(std::make_pair(b->Width, b->Height), std::make_pair(612, 300));
  Write("sizes.pdf");
  EXPECT_EQ(pdftools::Check("sizes.pdf"), "");
  EXPECT_EQ(pdftools::Pages("sizes.pdf"), 2);
  EXPECT_EQ(pdftools::PageSize("sizes.pdf", 1), "596 x 842 pts");
  EXPECT_EQ(pdftools::PageSize("sizes.pdf", 2), "612 x 300 pts");
}

TEST_F(PdfComponentsTest, FontsAreEmbeddedSubsetsOfTheFacesUsed) {
  TPRPage* page = Page("p");
  TPRLayoutPanel* band = Panel(page, "b", 0, 800);
  Label(band, "sans", "Plain sans", 10, 10);
  TPRLabel* bold = Label(band, "bold", "Bold sans", 10, 30);
  bold->Font.Bold = true;
  TPRLabel* mono = Label(band, "mono", "Fixed italic", 10, 50);
  mono->Font.Name = fnFixedWidth;
  mono->Font.Italic = true;
  TPRLabel* serif = Label(band, "serif", "Roman", 10, 70);
  serif->Font.Name = fnTimesRoman;
  Write("fonts.pdf");
  ASSERT_EQ(pdftools::Check("fonts.pdf"), "");
  std::vector<std::string> faces;
  for (const auto& f : pdftools::Fonts("fonts.pdf")) {
    EXPECT_TRUE(f.embedded && f.subset) << f.name;
    // A subset's name is a six-letter tag, "+" and the face.
    faces.push_back(f.name.substr(f.name.find('+') + 1));
  }
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<std::string>{"LiberationMono-Italic", "LiberationSans", "LiberationSans-Bold",
                                             "LiberationSerif"}));
}

// A wrapped text breaks where the metrics say, and the drawn line is as wide
// as the metrics measure it: no kerning pair or ligature narrows it.
TEST_F(PdfComponentsTest, WrappedTextBreaksWhereTheMetricsSay) {
  TPRFont font;
  font.Size = 10;
  const std::string text = "AVAWAY office affluent fifty Ta Te Yo wave after wave of traffic";
  const auto lines = WrapTextLines(text, font, 120);
  ASSERT_GT(lines.size(), 2u);
  for (const auto& l : lines) EXPECT_LE(TTextMetrics::Instance().WidthPt(l, MetricsFont(font)), 120) << l;
  EXPECT_EQ(WrapTextLines("a\r\nb\rc\n", font, 100), (std::vector<std::string>{"a", "b", "c", ""}));
  EXPECT_EQ(WrapTextLines("WWWWWWWWWW", font, 30).size(), 4u);

  TPRPage* page = Page("p");
  TPRLayoutPanel* band = Panel(page, "b", 0, 800);
  auto* t = new TPRText(band);
  t->SetParent(band);
  t->Text = text;
  t->Font = font;
  t->WordWrap = true;
  t->Left = 20;
  t->Top = 20;
  t->Width = 120;
  t->Height = 200;
  Write("wrap.pdf");
  std::istringstream in(pdftools::Run("pdftotext", {"-raw", "wrap.pdf", "-"}));
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "\f") got.push_back(line);
  std::vector<std::string> want;
  for (auto l : lines) want.push_back(Trim(l));
  EXPECT_EQ(got, want);

  // Pairs that kern and letters that ligate are drawn at the measured width.
  for (const std::string pairs : {"AVAWAY To Yo", "office affluent fifty", "Ta Te Tj"})
    for (const TPRFontName face : {fnArial, fnTimesRoman}) {
      TPRFont f = font;
      f.Name = face;
      EXPECT_NEAR(LaidOutWidthPt(pairs, f), TTextMetrics::Instance().WidthPt(pairs, MetricsFont(f)), 0.01) << pairs;
    }
}

TEST_F(PdfComponentsTest, LinesShowWhereTheyAreDrawn) {
  TPRPage* page = Page("p");
  TPRLayoutPanel* band = Panel(page, "b", 100, 600);
  // A 1-point box, a 3-point border, a dotted box and a box of width 0.
  Rect(band, "box", 50, 50, 100, 60);
  TPRRect* thick = Rect(band, "thick", 200, 50, 100, 60);
  thick->LineWidth = 3;
  TPRRect* dotted = Rect(band, "dotted", 50, 200, 200, 60);
  dotted->LineStyle = psDot;
  TPRRect* hair = Rect(band, "hair", 300, 200, 100, 60);
  hair->LineWidth = 0;
  TPRRect* clear = Rect(band, "clear", 450, 200, 50, 50);
  clear->LineStyle = psClear;
  Write("lines.pdf");
  ASSERT_EQ(pdftools::Check("lines.pdf"), "");
  pdftools::TRaster r("lines.pdf", 1, "lines");
  ASSERT_TRUE(r.Ok());
  // Band top 100: the 1-point box's top edge on y = 150, centred on it.
  EXPECT_TRUE(r.Dark(100, 150) || r.Dark(100, 149));
  EXPECT_TRUE(r.White(100, 147));
  EXPECT_TRUE(r.White(100, 153));
  EXPECT_TRUE(r.White(100, 180));
  EXPECT_TRUE(r.Dark(50, 180) || r.Dark(49, 180));
  // The 3-point line covers 148.5 to 151.5.
  EXPECT_TRUE(r.Dark(250, 149) && r.Dark(250, 150));
  EXPECT_TRUE(r.White(250, 146));
  EXPECT_TRUE(r.White(250, 154));
  // Dots of 2 points, gaps of 2: dark and white alternate along the edge.
  int changes = 0;
  bool last = r.Dark(60, 300) || r.Dark(60, 299);
  for (int x = 61; x < 240; ++x) {
    const bool d = r.Dark(x, 300) || r.Dark(x, 299);
    if (d != last) ++changes;
    last = d;
  }
  EXPECT_GT(changes, 60);
  // Width 0 still shows.
  EXPECT_LT(std::min(r.Gray(350, 300), r.Gray(350, 299)), 200);
  EXPECT_TRUE(r.White(350, 296));
  // A clear pen draws nothing.
  EXPECT_TRUE(r.White(475, 300) && r.White(450, 325));

  // The same page as a picture of our own.
  SavePageAsPng(*page, "lines.png");
  pdftools::TRaster own("lines.png");
  ASSERT_TRUE(own.Ok());
  EXPECT_EQ(own.Width(), 596);
  EXPECT_TRUE(own.Dark(250, 150));
  EXPECT_TRUE(own.White(250, 146));
}

TEST_F(PdfComponentsTest, LabelsAlignWithinTheirWidth) {
  TPRPage* page = Page("p");
  TPRLayoutPanel* band = Panel(page, "b", 0, 800);
  for (auto [name, al, top] : {std::tuple{"l", taLeftJustify, 100}, {"r", taRightJustify, 200}, {"c", taCenter, 300}}) {
    TPRLabel* l = Label(band, name, "IIII", 100, top);
    l->Alignment = al;
    l->Font.Size = 20;
  }
  Write("align.pdf");
  pdftools::TRaster r("align.pdf", 1, "align");
  ASSERT_TRUE(r.Ok());
  auto inkSpan = [&](int y0) {
    int first = -1, last = -1;
    for (int y = y0; y < y0 + 20; ++y)
      for (int x = 90; x < 320; ++x)
        if (r.Dark(x, y)) {
          if (first < 0 || x < first) first = x;
          last = std::max(last, x);
        }
    return std::make_pair(first, last);
  };
  const auto left = inkSpan(100), right = inkSpan(200), centre = inkSpan(300);
  EXPECT_NEAR(left.first, 100, 4);
  EXPECT_NEAR(right.second, 300, 4);
  EXPECT_NEAR((centre.first + centre.second) / 2.0, 200, 4);
}

TEST_F(PdfComponentsTest, GridPanelsPrintTheirChildrenOncePerRowAndImagesShow) {
  TPRPage* page = Page("p");
  TPRLayoutPanel* band = Panel(page, "b", 0, 800);
  auto* grid = new TPRGridPanel(owner.get());
  grid->SetName("grid");
  grid->SetParent(band);
  grid->Left = 20;
  grid->Top = 100;
  grid->Width = 300;
  grid->Height = 60;
  grid->RowCount = 3;
  TPRLabel* cell = Label(grid, "cell", "", 5, 2);
  std::vector<std::string> events;
  grid->BeforePrint = [&](TPRGridPanel&) { events.push_back("before"); };
  grid->BeforePrintChild = [&](TPRGridPanel&, int row) { cell->Caption = "Row number " + std::to_string(row + 1); };
  grid->AfterPrint = [&](TPRGridPanel&) { events.push_back("after"); };

  // A black picture of 4 x 4 pixels, stretched over 40 x 40 points.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
  cairo_surface_write_to_png(s, "black.png");
  cairo_surface_destroy(s);
  auto* image = new TPRImage(owner.get());
  image->SetParent(band);
  image->PictureFile = "black.png";
  image->Left = 400;
  image->Top = 300;
  image->Width = 40;
  image->Height = 40;
  auto* missing = new TPRImage(owner.get());
  missing->SetParent(band);
  missing->PictureFile = "nosuch.png";

  Write("grid.pdf");
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  const std::string text = pdftools::Text("grid.pdf", 1);
  const size_t a = text.find("Row number 1"), b = text.find("Row number 2"), c = text.find("Row number 3");
  ASSERT_NE(c, std::string::npos) << text;
  EXPECT_TRUE(a < b && b < c);
  pdftools::TRaster r("grid.pdf", 1, "grid");
  EXPECT_TRUE(r.Dark(420, 320) && r.Dark(402, 338));
  EXPECT_TRUE(r.White(420, 343) && r.White(443, 320));
}

TEST_F(PdfComponentsTest, AFileThatCannotBeWrittenIsReported) {
  Page("p");
  auto* report = new TPReport(owner.get());
  report->FileName = "no/such/folder/x.pdf";
  try {
    report->BeginDoc();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The PDF file \"no/such/folder/x.pdf\" cannot be written");
  }
}

}  // namespace
