/*
 * Builds a tree of components and draws it with cairo and Pango, onto PDF pages or into a PNG. An
 * owner deletes its components; a parent gives its controls their origin and their drawing order.
 * BeginDoc, Print for each page and EndDoc make a document, while SavePageAsPng draws one page
 * alone; both hand the page to TPainter, which walks the controls and draws them by kind. Line
 * breaks and alignment come from TTextMetrics widths, and Pango shapes the finished lines. The
 * default page size and the Pango context are shared by the whole process, without a lock.
 */
#include "platform/canvas/PdfComponents.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/canvas/TextMetrics.h"
#include "platform/rtl/Exceptions.h"

namespace {

// In points of 1/72 inch, the unit of a PDF surface: A4 is 595.28 by 841.89, rounded up here.
int gDefaultWidth = 596;
int gDefaultHeight = 842;

}  // namespace

// ---- the component tree -------------------------------------------------------

TPRComponent::TPRComponent(TPRComponent* AOwner, TPRKind Kind) : fKind(Kind), fOwner(AOwner) {
  if (fOwner) {
    // The owner's unique_ptr takes the component over, so one with an owner must be made with new.
    // fOwned and fComponentOrder hold the same components in the same order, which the paired
    // pop_back calls in the destructor rely on.
    fOwner->fOwned.emplace_back(this);
    fOwner->fComponentOrder.push_back(this);
  }
}

TPRComponent::~TPRComponent() {
  // From here on Free does nothing on this component, so a call that comes back during the
  // teardown cannot delete it twice.
  fDestroying = true;
  // The controls on it go first, whoever owns them.
  while (!fControls.empty()) {
    // Unlinked on both sides before Free, so the control's destructor does not call RemoveControl
    // on the list being emptied. If this component also owns it, Free takes it out of fOwned, and
    // the loop below does not meet it again.
    TPRComponent* c = fControls.back();
    fControls.pop_back();
    c->fParent = nullptr;
    c->Free();
  }
  while (!fOwned.empty()) {
    // Off both lists before it is destroyed: its destructor frees the controls on it, which may be
    // owned here too, and RemoveComponent then needs the lists in step. The loop tests for
    // emptiness afresh because several may go at once.
    std::unique_ptr<TPRComponent> c = std::move(fOwned.back());
    fOwned.pop_back();
    fComponentOrder.pop_back();
    c->fOwner = nullptr;
    c.reset();
  }
  if (fParent) fParent->RemoveControl(this);
}

const char* TPRComponent::ClassName() const {
  switch (fKind) {
    case TPRKind::Container: return "TPRContainer";
    case TPRKind::Report: return "TPReport";
    case TPRKind::Page: return "TPRPage";
    case TPRKind::LayoutPanel: return "TPRLayoutPanel";
    case TPRKind::Label: return "TPRLabel";
    case TPRKind::Text: return "TPRText";
    case TPRKind::Rect: return "TPRRect";
    case TPRKind::Image: return "TPRImage";
    case TPRKind::GridPanel: return "TPRGridPanel";
  }
  return "TPRComponent";
}

void TPRComponent::SetName(const std::string& Value) {
  if (fOwner && !Value.empty()) {
    // The search ignores ASCII case, so "Title" and "TITLE" clash under one owner. Changing only
    // the case of a component's own name passes, as the search finds the component itself.
    TPRComponent* other = fOwner->FindComponent(Value);
    if (other && other != this) throw Exception("A component named \"" + Value + "\" already exists");
  }
  fName = Value;
}

// Moves the control to the end of the new parent's list, where it is drawn over its siblings; the
// owner stays the same. Null only takes it off its parent, and setting the same parent again keeps
// its place.
void TPRComponent::SetParent(TPRComponent* Value) {
  if (Value == fParent) return;
  if (fParent) fParent->RemoveControl(this);
  fParent = Value;
  if (fParent) fParent->fControls.push_back(this);
}

void TPRImage::Load() {
  Picture = std::make_shared<const TPicture>(LoadPicture(PictureFile));
}

void TPRComponent::BringToFront() {
  if (!fParent) return;
  std::vector<TPRComponent*>& list = fParent->fControls;
  auto it = std::find(list.begin(), list.end(), this);
  // The last control is drawn on top. With A B C D, bringing B forward gives A C D B, the others
  // keeping their order.
  if (it != list.end()) std::rotate(it, it + 1, list.end());
}

TPRComponent* TPRComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  // Folds A to Z alone, so the other letters of a UTF-8 name must match byte for byte.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (TPRComponent* c : fComponentOrder) {
    const std::string& n = c->fName;
    if (n.size() != AName.size()) continue;
    size_t i = 0;
    while (i < n.size() && lower(n[i]) == lower(AName[i])) ++i;
    if (i == n.size()) return c;
  }
  return nullptr;
}

void TPRComponent::Free() {
  if (fDestroying) return;
  if (!fOwner) {
    delete this;
    return;
  }
  // An owned component has to go through its owner: a plain delete would leave the owner's
  // unique_ptr to delete it again.
  fOwner->RemoveComponent(this);
}

void TPRComponent::RemoveComponent(TPRComponent* c) {
  auto it = std::find_if(fOwned.begin(), fOwned.end(), [c](const auto& p) { return p.get() == c; });
  if (it == fOwned.end()) return;
  // Kept alive until both lists are trimmed, since its destructor can re-enter this method for
  // controls with the same owner and would invalidate the iterators.
  std::unique_ptr<TPRComponent> gone = std::move(*it);
  fOwned.erase(it);
  fComponentOrder.erase(std::find(fComponentOrder.begin(), fComponentOrder.end(), c));
  gone->fOwner = nullptr;
  gone.reset();
}

void TPRComponent::RemoveControl(TPRComponent* c) {
  auto it = std::find(fControls.begin(), fControls.end(), c);
  if (it != fControls.end()) fControls.erase(it);
}

void SetDefaultPageSize(int Width, int Height) {
  gDefaultWidth = Width;
  gDefaultHeight = Height;
}
int DefaultPageWidth() { return gDefaultWidth; }
int DefaultPageHeight() { return gDefaultHeight; }

TPRPage::TPRPage(TPRComponent* AOwner) : TPRComponent(AOwner, TPRKind::Page) {
  // Copied when the page is made: a later SetDefaultPageSize leaves existing pages as they are.
  Width = gDefaultWidth;
  Height = gDefaultHeight;
}

// ---- text lines ----------------------------------------------------------------

TFont MetricsFont(const TPRFont& Font) {
  TFont f;
  // MakeLayout derives its family from this name too, so a text is measured and drawn in the same
  // family. Whatever is neither fixed width nor Times becomes fnArial.
  f.Name = Font.Name == fnFixedWidth ? "fnFixedWidth" : Font.Name == fnTimesRoman ? "fnTimesRoman" : "fnArial";
  f.Size = Font.Size;
  f.Color = Font.Color;
  if (Font.Bold) f.Style.Include(fsBold);
  if (Font.Italic) f.Style.Include(fsItalic);
  return f;
}

namespace {

// Byte length of the UTF-8 sequence that starts with b (1 for a stray byte).
size_t SeqLen(unsigned char b) {
  // 0xC3, which starts "é", gives 2. The result is at least 1, so loops stepping by it advance; it
  // may reach past the end of a sequence cut short, which WrapParagraph allows for with its size
  // tests and the clamping of substr.
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// Fills each line with as many words as fit. With characters 1 wide and a width of 5, "ab cd ef"
// gives "ab cd" and "ef": the blanks at a break are dropped, those at the start of the paragraph
// stay.
void WrapParagraph(const std::string& p, const TFont& f, double width, std::vector<std::string>& out) {
  TTextMetrics& m = TTextMetrics::Instance();
  std::string line;
  size_t i = 0;
  const size_t n = p.size();
  while (i < n) {
    // The next word with the blanks before it.
    size_t j = i;
    while (j < n && p[j] == ' ') ++j;
    size_t k = j;
    while (k < n && p[k] != ' ') ++k;
    const std::string blanks = p.substr(i, j - i), word = p.substr(j, k - j);
    if (!line.empty() && m.WidthPt(line + blanks + word, f) > width) {
      out.push_back(line);
      line.clear();
    } else {
      line += blanks;
    }
    // A word wider than the line alone is broken between characters.
    if (line.empty() && m.WidthPt(word, f) > width) {
      size_t a = 0;
      while (a < word.size()) {
        // The first character is taken unmeasured, so a width narrower than one character still
        // moves on. At width 5, twelve characters of width 1 give two full lines, and the last two
        // stay in line for the next word to join.
        size_t b = a + SeqLen(static_cast<unsigned char>(word[a]));
        while (b < word.size()) {
          const size_t c = b + SeqLen(static_cast<unsigned char>(word[b]));
          if (m.WidthPt(word.substr(a, c - a), f) > width) break;
          b = c;
        }
        if (b >= word.size()) {
          line = word.substr(a);
          break;
        }
        out.push_back(word.substr(a, b - a));
        a = b;
      }
    } else {
      line += word;
    }
    i = k;
  }
  // Added even when empty, so an empty paragraph takes up one line.
  out.push_back(line);
}

}  // namespace

std::vector<std::string> WrapTextLines(const std::string& Text, const TPRFont& Font, double Width) {
  std::vector<std::string> out;
  const TFont f = MetricsFont(Font);
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    // CR, LF and the pair CR LF each end one paragraph. "a\r\nb\n" gives "a", "b" and an empty
    // last line, and an empty text gives one empty line.
    if (i == Text.size() || Text[i] == '\r' || Text[i] == '\n') {
      WrapParagraph(Text.substr(start, i - start), f, Width, out);
      if (i == Text.size()) break;
      if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return out;
}

// ---- drawing --------------------------------------------------------------------

namespace {

// The thinnest line: cairo draws nothing at width 0, a reader draws a line of
// this width as one device pixel.
constexpr double kHairline = 0.01;

// The font map and context every page is drawn in, made once for the
// process as the metrics' are: loading the fonts is most of a small
// document's cost.
struct TPangoShared {
  PangoFontMap* Map = nullptr;
  PangoContext* Context = nullptr;
  TPangoShared() {
    Map = pango_cairo_font_map_new();
    // At 72 dots per inch a font point is one user unit, the PDF's point. Pango's usual 96 would
    // draw texts a third larger.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(Map), 72.0);
    Context = pango_font_map_create_context(Map);
    cairo_font_options_t* options = cairo_font_options_create();
    // With hinting off and positions unrounded, advances are not snapped to whole pixels, an error
    // that would add up along a line and vary with the scale.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(Context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(Context, FALSE);
  }
  ~TPangoShared() {
    g_object_unref(Context);
    g_object_unref(Map);
  }
  static TPangoShared& Instance() {
    static TPangoShared shared;
    return shared;
  }
};

class TPainter {
 public:
  TPainter() : fContext(TPangoShared::Instance().Context) {}
  TPainter(const TPainter&) = delete;
  TPainter& operator=(const TPainter&) = delete;

  void DrawPage(cairo_t* cr, TPRPage& page) {
    // Starts at the controls: the page's own Left, Top and Visible play no part.
    for (TPRComponent* c : page.Controls()) Draw(cr, *c, 0, 0);
  }

  static void SetColor(cairo_t* cr, TColor c) {
    const TColor rgb = ColorToRGB(c);
    cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
  }

  void Draw(cairo_t* cr, TPRComponent& c, double x0, double y0) {
    // Hides everything on the component as well, since its controls are reached only through it.
    if (!c.Visible) return;
    const double x = x0 + c.Left, y = y0 + c.Top;
    switch (c.Kind()) {
      case TPRKind::Label: DrawLabel(cr, static_cast<TPRLabel&>(c), x, y); break;
      case TPRKind::Text: DrawText(cr, static_cast<TPRText&>(c), x, y); break;
      case TPRKind::Rect: DrawRect(cr, static_cast<TPRRect&>(c), x, y); break;
      case TPRKind::Image: DrawImage(cr, static_cast<TPRImage&>(c), x, y); break;
      // Returns instead of breaking, because DrawGrid has drawn the children once for each row;
      // the loop below would draw them again.
      case TPRKind::GridPanel: DrawGrid(cr, static_cast<TPRGridPanel&>(c), x, y); return;
      default: break;
    }
    for (TPRComponent* child : c.Controls()) Draw(cr, *child, x, y);
  }

  // The layout a line is drawn from: the face, size and style of the font,
  // kerning and ligatures off.
  PangoLayout* MakeLayout(const std::string& text, const TPRFont& font) {
    // The caller owns the layout and releases it with g_object_unref.
    PangoLayout* layout = pango_layout_new(fContext);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, FamilyFontName(FamilyOf(MetricsFont(font).Name)));
    // Pango counts sizes in 1/1024 point: 12 becomes 12288.
    pango_font_description_set_size(desc, font.Size * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    PangoAttrList* attrs = pango_attr_list_new();
    // The list takes the attribute over and the layout takes its own reference to the list, so the
    // single unref below frees what is due.
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern=0,liga=0,clig=0,dlig=0"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
  }

  double LaidOutWidth(const std::string& text, const TPRFont& font) {
    PangoLayout* layout = MakeLayout(text, font);
    PangoRectangle logical;
    // The logical rectangle covers the advances, blanks included, where the ink rectangle would
    // cover just the marks.
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return static_cast<double>(logical.width) / PANGO_SCALE;
  }

 private:
  void ShowLine(cairo_t* cr, const std::string& text, const TPRFont& font, double x, double y) {
    if (text.empty() || font.Size <= 0) return;
    // The context is shared by PDF pages and bitmaps of differing scale, so it is matched to cr
    // before the layout is made.
    pango_cairo_update_context(cr, fContext);
    PangoLayout* layout = MakeLayout(text, font);
    SetColor(cr, font.Color);
    // Pango puts the layout's top-left corner here, not its baseline, so y is the top of the line.
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }

  void DrawLabel(cairo_t* cr, TPRLabel& l, double x, double y) {
    double tx = x;
    if (l.Alignment != taLeftJustify) {
      const double w = TTextMetrics::Instance().WidthPt(l.Caption, MetricsFont(l.Font));
      // At x 100 with Width 200 and a text 50 wide, right gives 250 and centred 175. A caption
      // wider than the label starts left of x when centred or right-aligned, as nothing clips it.
      tx = l.Alignment == taRightJustify ? x + l.Width - w : x + (l.Width - w) / 2;
    }
    ShowLine(cr, l.Caption, l.Font, tx, y);
  }

  void DrawText(cairo_t* cr, TPRText& t, double x, double y) {
    if (t.Text.empty()) return;
    std::vector<std::string> lines;
    if (t.WordWrap) {
      lines = WrapTextLines(t.Text, t.Font, t.Width);
    } else {
      // A width beyond any real line: the text still splits at its line breaks but is not wrapped.
      lines = WrapTextLines(t.Text, t.Font, 1e9);
    }
    const double lh = TTextMetrics::Instance().LineHeightPt(MetricsFont(t.Font));
    // A cairo clip can only be narrowed, so the restore below is what gives the next component the
    // whole page back.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, t.Width, t.Height);
    cairo_clip(cr);
    double ly = y;
    for (const auto& line : lines) {
      if (ly >= y + t.Height) break;
      ShowLine(cr, line, t.Font, x, ly);
      ly += lh;
    }
    cairo_restore(cr);
  }

  void DrawRect(cairo_t* cr, TPRRect& r, double x, double y) {
    if (r.FillColor != clNone) {
      SetColor(cr, r.FillColor);
      cairo_rectangle(cr, x, y, r.Width, r.Height);
      cairo_fill(cr);
    }
    if (r.LineStyle == psClear) return;
    const double w = r.LineWidth > 0 ? r.LineWidth : kHairline;
    // Dashes grow with the line but not below one point: a dash of psDash is 18 long at width 3,
    // and 6 for a hairline.
    const double u = std::max(1.0, w);
    cairo_save(cr);
    std::vector<double> dashes;
    switch (r.LineStyle) {
      case psDash: dashes = {6 * u, 2 * u}; break;
      case psDot: dashes = {2 * u, 2 * u}; break;
      case psDashDot: dashes = {6 * u, 2 * u, 2 * u, 2 * u}; break;
      case psDashDotDot: dashes = {6 * u, 2 * u, 2 * u, 2 * u, 2 * u, 2 * u}; break;
      case psAlternate: dashes = {1 * u, 1 * u}; break;
      default: break;
    }
    if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    double rx = x, ry = y, rw = r.Width, rh = r.Height;
    if (r.SharedEdges) {
      // Only the frame shrinks, not the fill. A box at Left 0 with Width 100 has its right edge at
      // 99, where a neighbour placed at Left 99 has its left one.
      rw = std::max(0.0, rw - 1);
      rh = std::max(0.0, rh - 1);
    }
    // The whole line within the bounds.
    if (r.LineStyle == psInsideFrame) {
      rx += w / 2;
      ry += w / 2;
      rw -= w;
      rh -= w;
    }
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    SetColor(cr, r.LineColor);
    cairo_rectangle(cr, rx, ry, rw, rh);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  void DrawImage(cairo_t* cr, TPRImage& im, double x, double y) {
    // Loaded at the first drawing and kept. A failed load clears the file name, so an image in a
    // grid is not tried again for each row.
    if (!im.Picture) {
      if (im.PictureFile.empty()) return;
      try {
        im.Load();
      } catch (const std::exception&) {
        // A file that is no picture leaves the image empty.
        im.PictureFile.clear();
        return;
      }
    }
    const TPicture& pic = *im.Picture;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pic.Width, pic.Height);
    // On failure cairo returns a surface in an error state, not null, so the destroy below is
    // right in both cases.
    if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(img);
      CopyToXrgb32(pic, cairo_image_surface_get_data(img), cairo_image_surface_get_stride(img));
      // Pixels written directly need the flush before and this call after, or cairo may go on
      // using what it had cached.
      cairo_surface_mark_dirty(img);
      const int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
      if (iw > 0 && ih > 0) {
        cairo_save(cr);
        // Moved before scaling, so x and y stay in page units. A picture 200 pixels wide stretched
        // to Width 50 is scaled by 0.25; without Stretch one pixel takes one unit.
        cairo_translate(cr, x, y);
        if (im.Stretch) cairo_scale(cr, static_cast<double>(im.Width) / iw, static_cast<double>(im.Height) / ih);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
      }
    }
    cairo_surface_destroy(img);
  }

  void DrawGrid(cairo_t* cr, TPRGridPanel& g, double x, double y) {
    if (g.BeforePrint) g.BeforePrint(g);
    // A RowCount below 1 counts as one row, which also avoids dividing by zero. Height 90 with 3
    // rows puts them at 0, 30 and 60.
    const int rows = std::max(1, g.RowCount);
    const double rowHeight = static_cast<double>(g.Height) / rows;
    for (int row = 0; row < rows; ++row) {
      // The same controls serve every row, so this handler is the place to give them the row's
      // contents before they are drawn.
      if (g.BeforePrintChild) g.BeforePrintChild(g, row);
      for (TPRComponent* child : g.Controls()) Draw(cr, *child, x, y + row * rowHeight);
    }
    if (g.AfterPrint) g.AfterPrint(g);
  }

  PangoContext* fContext = nullptr;
};

}  // namespace

double LaidOutWidthPt(const std::string& Text, const TPRFont& Font) {
  // The cases in which ShowLine draws nothing.
  if (Text.empty() || Font.Size <= 0) return 0;
  TPainter painter;
  return painter.LaidOutWidth(Text, Font);
}

// ---- the report ------------------------------------------------------------------

struct TPReport::TSurface {
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  TPainter Painter;
  ~TSurface() {
    if (Cr) cairo_destroy(Cr);
    if (Surface) cairo_surface_destroy(Surface);
  }
};

TPReport::TPReport(TPRComponent* AOwner) : TPRComponent(AOwner, TPRKind::Report) {}

// Defaulted here, where TSurface is complete, as the unique_ptr must be able to delete it.
TPReport::~TPReport() = default;

void TPReport::BeginDoc() {
  fSurface = std::make_unique<TSurface>();
  // The size is provisional: Print sets that of each page.
  fSurface->Surface = cairo_pdf_surface_create(FileName.c_str(), gDefaultWidth, gDefaultHeight);
  if (cairo_surface_status(fSurface->Surface) != CAIRO_STATUS_SUCCESS) {
    fSurface.reset();
    throw Exception("The PDF file \"" + FileName + "\" cannot be written");
  }
  fSurface->Cr = cairo_create(fSurface->Surface);
}

void TPReport::Print(TPRPage& Page) {
  if (!fSurface) throw Exception("The PDF document has not been begun");
  // Must come before any drawing on the page, as cairo applies a new size only to a page still
  // blank.
  cairo_pdf_surface_set_size(fSurface->Surface, Page.Width, Page.Height);
  fSurface->Painter.DrawPage(fSurface->Cr, Page);
  cairo_show_page(fSurface->Cr);
}

void TPReport::EndDoc() {
  if (!fSurface) return;
  // The context goes first and is nulled so ~TSurface does not destroy it again. Finishing writes
  // out the rest of the file, so the status is read after it, and before the reset drops the
  // surface.
  cairo_destroy(fSurface->Cr);
  fSurface->Cr = nullptr;
  cairo_surface_finish(fSurface->Surface);
  const cairo_status_t st = cairo_surface_status(fSurface->Surface);
  fSurface.reset();
  if (st != CAIRO_STATUS_SUCCESS) throw Exception("The PDF file \"" + FileName + "\" cannot be written");
}

void SavePageAsPng(TPRPage& Page, const std::string& FileName, double PixelsPerInch) {
  const double scale = PixelsPerInch / 72.0;
  // At 96 pixels per inch the scale is 1.333, and a page of 596 by 842 becomes 795 by 1123 pixels.
  const int w = static_cast<int>(std::lround(Page.Width * scale)), h = static_cast<int>(std::lround(Page.Height * scale));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, w), std::max(1, h));
  cairo_t* cr = cairo_create(s);
  // A new image surface is zeroed, which is black in this format, so the paper has to be painted.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  {
    TPainter painter;
    painter.DrawPage(cr, Page);
  }
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(s, FileName.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) throw Exception("The picture file \"" + FileName + "\" cannot be written");
}
