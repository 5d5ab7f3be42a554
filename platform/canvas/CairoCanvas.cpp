/*
 * Draws lines, boxes, text and pictures through a cairo context, either into a temporary PDF that
 * is handed to a callback or into a picture in memory that can be saved as PNG. The base class
 * owns the context, and without one its drawing calls leave no mark. The derived classes own the
 * surface and detach the context before they release it. A PDF goes from BeginDoc through drawing
 * and NewPage to EndDoc, which completes the file, delivers it and deletes it. A bitmap has its
 * surface from construction, and each successful SetSize replaces it with a blank one.
 */
#include "platform/canvas/CairoCanvas.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/canvas/TextMetrics.h"
#include "platform/print/PrintSink.h"

namespace {

void SetColor(cairo_t* cr, TColor c) {
  const TColor rgb = ColorToRGB(c);
  cairo_set_source_rgb(cr, GetRValue(rgb) / 255.0, GetGValue(rgb) / 255.0, GetBValue(rgb) / 255.0);
}

// One pixel wide lines of odd width lie on pixel centres, so that a rule at
// y covers the row y as the device's own pen would; even widths straddle.
double Centre(int width) { return width % 2 ? 0.5 : 0.0; }

}  // namespace

// ---- drawing ------------------------------------------------------------------------

TCairoCanvas::~TCairoCanvas() { Detach(); }

// Takes over the caller's reference, which Detach later destroys. The matrix is recorded here as
// the base TextOut starts from, so any page scale must be set on the context before this call.
void TCairoCanvas::Attach(cairo_t* cr) {
  Detach();
  cr_ = cr;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  base_[0] = m.xx;
  base_[1] = m.yx;
  base_[2] = m.xy;
  base_[3] = m.yy;
  base_[4] = m.x0;
  base_[5] = m.y0;
}

void TCairoCanvas::Detach() {
  if (cr_) cairo_destroy(cr_);
  cr_ = nullptr;
}

void TCairoCanvas::LineTo(int X, int Y) {
  const TPoint from = PenPos;
  // The pen moves even without a context, so positions stay right on a canvas that is not drawing.
  PenPos = {X, Y};
  if (!cr_) return;
  const int w = PenWidth > 0 ? PenWidth : 1;
  const double c = Centre(w);
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  SetColor(cr_, PenColor);
  cairo_set_line_width(cr_, w);
  // A wide pen ends round, so the four rules of a box meet at its corners.
  cairo_set_line_cap(cr_, w > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  // A rule of width 1 at y 20 is stroked at 20.5 and fills row 20 exactly; one of width 2 is
  // stroked at 20 and fills rows 19 and 20.
  cairo_move_to(cr_, from.x + c, from.y + c);
  cairo_line_to(cr_, X + c, Y + c);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void TCairoCanvas::FillRect(int X1, int Y1, int X2, int Y2) {
  // Right and bottom edges are exclusive, and an empty or reversed box is ignored; Rectangle swaps
  // reversed corners before it calls this.
  if (!cr_ || X2 <= X1 || Y2 <= Y1) return;
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  SetColor(cr_, BrushColor);
  cairo_rectangle(cr_, X1, Y1, X2 - X1, Y2 - Y1);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void TCairoCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (!cr_) return;
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  FillRect(X1, Y1, X2, Y2);
  const int w = PenWidth > 0 ? PenWidth : 1;
  // The frame lies inside the rectangle, whose right and bottom edges are
  // not part of it.
  const double half = w / 2.0;
  // A box thinner than the pen keeps only its fill, as the frame's size below would turn negative.
  if (X2 - X1 < w || Y2 - Y1 < w) return;
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  SetColor(cr_, PenColor);
  cairo_set_line_width(cr_, w);
  // With width 1, a box from 0,0 to 100,50 strokes a 99 by 49 path starting at 0.5,0.5, whose
  // outer edge is the box itself.
  cairo_rectangle(cr_, X1 + half, Y1 + half, X2 - X1 - w, Y2 - Y1 - w);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void TCairoCanvas::TextOut(int X, int Y, const std::string& Text) {
  if (!cr_ || Text.empty()) return;
  TGlyphRun run;
  TTextMetrics::Instance().GlyphsAt(Text, Font, PixelsPerInch, run);
  if (!run.Face) return;
  // The text's whole box is first painted in the brush colour, covering what was there, so this
  // must come before the glyphs.
  FillRect(X, Y, X + run.WidthPx, Y + TextHeight(Text));
  if (run.Glyphs.empty()) return;
  // Drawn in points, where the font's size is its point size.
  const double perPx = 72.0 / PixelsPerInch;
  std::vector<cairo_glyph_t> glyphs(run.Glyphs.size());
  // Y is the top of the text, while cairo places glyphs on the baseline. At 108 pixels per inch, Y
  // 150 is 100 points, and an ascent of 9 puts the baseline at 109.
  const double baseline = Y * perPx + run.AscentPt;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    glyphs[i].index = run.Glyphs[i];
    glyphs[i].x = (X + run.X[i]) * perPx;
    glyphs[i].y = baseline;
  }
  // Clusters tie bytes of the UTF-8 text to glyphs, which lets text in the PDF be searched and
  // copied. Their sums must match the text length and the glyph count, or cairo refuses the call.
  std::vector<cairo_text_cluster_t> clusters(run.ClusterBytes.size());
  for (size_t i = 0; i < clusters.size(); ++i) {
    clusters[i].num_bytes = run.ClusterBytes[i];
    clusters[i].num_glyphs = run.ClusterGlyphs[i];
  }
  cairo_save(cr_);
  cairo_matrix_t m;
  // Restarts from the matrix Attach recorded, then scales points to pixels. On the PDF this
  // cancels the page scale, so one unit is one point; on a bitmap at 108 per inch an 8 point font
  // comes out 12 pixels high.
  cairo_matrix_init(&m, base_[0], base_[1], base_[2], base_[3], base_[4], base_[5]);
  cairo_set_matrix(cr_, &m);
  cairo_scale(cr_, PixelsPerInch / 72.0, PixelsPerInch / 72.0);
  cairo_set_font_face(cr_, run.Face);
  cairo_set_font_size(cr_, run.SizePt);
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinting would snap shapes and advances to the device's pixels and pull the glyphs away from
  // the positions computed for them.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr_, options);
  cairo_font_options_destroy(options);
  SetColor(cr_, Font.Color);
  cairo_show_text_glyphs(cr_, run.Utf8.data(), static_cast<int>(run.Utf8.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                         static_cast<cairo_text_cluster_flags_t>(0));
  const double left = X * perPx, width = run.WidthPx * perPx;
  // A font that gives no underline thickness gets a fourteenth of its size, 1 point at 14 points.
  // The strike-out uses the same thickness.
  const double thick = run.UnderlineThicknessPt > 0 ? run.UnderlineThicknessPt : run.SizePt / 14.0;
  if (Font.Style.Contains(fsUnderline)) {
    cairo_rectangle(cr_, left, baseline + run.UnderlinePt, width, thick);
    cairo_fill(cr_);
  }
  if (Font.Style.Contains(fsStrikeOut)) {
    cairo_rectangle(cr_, left, baseline - run.AscentPt * 0.3, width, thick);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
}

void TCairoCanvas::StretchDraw(int X1, int Y1, int X2, int Y2, const TPicture& Picture) {
  if (!cr_ || Picture.Empty() || X2 <= X1 || Y2 <= Y1) return;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Picture.Width, Picture.Height);
  if (const cairo_status_t st = cairo_surface_status(img); st != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    throw EImageError("The picture cannot be drawn: " + std::string(cairo_status_to_string(st)));
  }
  // Cairo requires a flush before its pixels are written directly and a dirty mark after, or it
  // may work from stale contents.
  cairo_surface_flush(img);
  CopyToXrgb32(Picture, cairo_image_surface_get_data(img), cairo_image_surface_get_stride(img));
  cairo_surface_mark_dirty(img);
  cairo_save(cr_);
  cairo_translate(cr_, X1, Y1);
  // From here one unit is one picture pixel: a picture 100 wide in a box 300 wide is scaled by 3,
  // so the rectangle below uses the picture's own size.
  cairo_scale(cr_, static_cast<double>(X2 - X1) / Picture.Width, static_cast<double>(Y2 - Y1) / Picture.Height);
  cairo_set_source_surface(cr_, img, 0, 0);
  // Pixels stay sharp: a bar code blurred at its edges may not scan.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr_, 0, 0, Picture.Width, Picture.Height);
  cairo_fill(cr_);
  cairo_restore(cr_);
  cairo_surface_destroy(img);
}

// ---- the printer's PDF -----------------------------------------------------------------

TPdfCanvas::TPdfCanvas(int PixelsPerInch, TPaper Paper, TDeliver Deliver)
    : TCairoCanvas(PixelsPerInch), paper_(std::move(Paper)), deliver_(std::move(Deliver)) {}

TPdfCanvas::~TPdfCanvas() { Discard(); }

// Drops the document at whatever stage it is, and does nothing when there is none. The surface is
// finished before the file is unlinked, since finishing still writes to it.
void TPdfCanvas::Discard() {
  Detach();
  if (surface_) {
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
  if (!file_.empty()) ::unlink(file_.c_str());
  file_.clear();
}

void TPdfCanvas::BeginDoc() {
  Discard();
  int w = 0, h = 0;
  if (paper_) paper_(w, h);
  // Without a paper callback both sizes stay 0, so that case ends here too.
  if (w <= 0 || h <= 0) throw EPrintError("The printer gives no paper size");
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/qnprint-XXXXXX.pdf";
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  // mkstemps writes the chosen name into the buffer, which must therefore be writable and end in a
  // null; 4 is the length of ".pdf". It also creates the file, which cairo then opens by name.
  const int fd = ::mkstemps(buf.data(), 4);
  if (fd < 0) throw EPrintError("The print document cannot be made: " + std::string(std::strerror(errno)));
  ::close(fd);
  // Set before the surface is made, so that Discard can delete the file if that fails.
  file_ = buf.data();
  width_ = w;
  height_ = h;
  const double perPx = 72.0 / PixelsPerInch;
  // PDF surfaces are measured in points: 4960 pixels at 600 per inch are 595.2 points. The scale
  // set below lets callers go on drawing in printer pixels.
  surface_ = cairo_pdf_surface_create(file_.c_str(), w * perPx, h * perPx);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    const std::string why = cairo_status_to_string(cairo_surface_status(surface_));
    Discard();
    throw EPrintError("The print document cannot be made: " + why);
  }
  cairo_t* cr = cairo_create(surface_);
  cairo_scale(cr, perPx, perPx);
  Attach(cr);
}

void TPdfCanvas::NewPage() {
  if (Context()) cairo_show_page(Context());
}

void TPdfCanvas::EndDoc() {
  if (!surface_) return;
  // Read before Detach destroys the context and its status with it. Write errors may show only
  // once the surface is finished, so the two are checked separately.
  const cairo_status_t drawn = Context() ? cairo_status(Context()) : CAIRO_STATUS_SUCCESS;
  Detach();
  cairo_surface_finish(surface_);
  const cairo_status_t written = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  try {
    if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS)
      throw EPrintError("The print document cannot be made: " +
                        std::string(cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : written)));
    // The PDF is complete by now, but it is deleted as soon as the callback returns or throws, so
    // the callback must have finished with the path by then.
    if (deliver_) deliver_(file_);
  } catch (...) {
    Discard();
    throw;
  }
  Discard();
}

// ---- pictures in memory ----------------------------------------------------------------

TBitmapCanvas::TBitmapCanvas(int Width, int Height, int PixelsPerInch) : TCairoCanvas(PixelsPerInch) {
  SetSize(Width, Height);
}

TBitmapCanvas::~TBitmapCanvas() {
  Detach();
  if (surface_) cairo_surface_destroy(surface_);
}

void TBitmapCanvas::SetSize(int Width, int Height) {
  if (Width < 1) Width = 1;
  if (Height < 1) Height = 1;
  // Checked before the old surface is released, so a refused size leaves the present picture
  // intact. The product is taken in 64 bits because 100000 by 100000 would overflow an int.
  if (static_cast<int64_t>(Width) * Height > MaxPicturePixels)
    throw EImageError("The picture is too large: " + std::to_string(Width) + " x " + std::to_string(Height));
  Detach();
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    // After this failure there is neither surface nor context: drawing leaves no mark, Pixel gives
    // its default and SaveToPng throws.
    surface_ = nullptr;
    throw EImageError("The picture cannot be made");
  }
  width_ = Width;
  height_ = Height;
  cairo_t* cr = cairo_create(surface_);
  // A new image surface starts as zeros, which is black in this format.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  Attach(cr);
}

TRGB TBitmapCanvas::Pixel(int X, int Y) {
  if (!surface_ || X < 0 || Y < 0 || X >= width_ || Y >= height_) return {};
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  uint32_t px;
  // A pixel is one 32-bit word in native byte order with red in bits 16 to 23, so reading it whole
  // works on either byte order: 0x00FF8000 gives 255, 128, 0.
  std::memcpy(&px, data + static_cast<size_t>(Y) * stride + static_cast<size_t>(X) * 4, 4);
  return {static_cast<uint8_t>(px >> 16), static_cast<uint8_t>(px >> 8), static_cast<uint8_t>(px)};
}

// Saves the top left part of the picture. A size of zero or less, or beyond the picture, means the
// full extent in that direction.
void TBitmapCanvas::SaveToPng(const std::string& Path, int Width, int Height) {
  if (!surface_) throw EImageError("The picture is empty");
  if (Width <= 0 || Width > width_) Width = width_;
  if (Height <= 0 || Height > height_) Height = height_;
  cairo_surface_flush(surface_);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(out, Path.c_str());
  cairo_surface_destroy(out);
  if (st != CAIRO_STATUS_SUCCESS)
    throw EImageError("The picture cannot be written to \"" + Path + "\": " + cairo_status_to_string(st));
}
