#include "platform/canvas/TextMetrics.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/rtl/Exceptions.h"

namespace {

bool SameTextCaseBlind(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

// One code point from UTF-8; a malformed or truncated sequence yields U+FFFD
// and consumes one byte, so no byte of the text is lost or read twice.
// S: a std::string or a std::string_view.
template <class S>
char32_t NextCodePoint(const S& s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(len);
  return cp;
}

// NextCodePoint of a view, out of line as the compiler leaves it for the
// measuring of a std::string, so that a text measures at the same cost
// whichever holds it.
[[gnu::noinline]] char32_t NextCodePointOfView(std::string_view s, size_t& i) { return NextCodePoint(s, i); }

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Control characters draw nothing on the grid canvas. A combining mark or a
// format character measured alone would be drawn on a placeholder circle;
// in a text it adds no advance.
bool TakesNoRoom(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || g_unichar_iszerowidth(static_cast<gunichar>(c));
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define QN_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_LEAK_CHECKED 1
#endif
#endif
#if defined(QN_LEAK_CHECKED)
// fontconfig keeps parts of its parsed configuration and font sets beyond
// every handle it gives out; the leak checker of a sanitized build must not
// fail each program that measures a text for it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

TFontFamily FamilyOf(const std::string& FaceName) {
  if (SameTextCaseBlind(FaceName, "Courier New") || SameTextCaseBlind(FaceName, "fnFixedWidth"))
    return TFontFamily::Mono;
  if (SameTextCaseBlind(FaceName, "Times New Roman") || SameTextCaseBlind(FaceName, "fnTimesRoman"))
    return TFontFamily::Serif;
  return TFontFamily::Sans;
}

const char* FamilyFontName(TFontFamily Family) {
  switch (Family) {
    case TFontFamily::Mono:
      return "Liberation Mono";
    case TFontFamily::Serif:
      return "Liberation Serif";
    case TFontFamily::Sans:
      break;
  }
  return "Liberation Sans";
}

// One loaded face: the pango objects that measure it and the advances
// measured so far. Latin-1 is looked up by index, the rest by hash.
struct TTextMetrics::TFace {
  PangoFontDescription* Desc = nullptr;
  PangoFont* Font = nullptr;
  PangoLayout* Layout = nullptr;
  double LineHeight = 0;
  double LineGap = 0;
  double Ascent = 0, UnderlinePos = 0, UnderlineThickness = 0;
  std::unordered_map<char32_t, unsigned long> GlyphOf;
  std::array<double, 256> Low;
  // Whole-pixel advances of Latin-1 at the resolution asked last: a layout
  // measures at one resolution throughout.
  int PxResolution = 0;
  std::array<int, 256> LowPx;
  // The cell height and line gap at that resolution (-1: not yet).
  int CellPx = -1, GapPx = -1;
  std::unordered_map<char32_t, double> High;

  TFace() { Low.fill(std::numeric_limits<double>::quiet_NaN()); }
  ~TFace() {
    if (Layout) g_object_unref(Layout);
    if (Font) g_object_unref(Font);
    if (Desc) pango_font_description_free(Desc);
  }

  double Measure(char32_t c) {
    if (TakesNoRoom(c)) return 0;
    const std::string text = EncodeUtf8(c);
    pango_layout_set_text(Layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(Layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
  }

  void AtResolution(int ppi) {
    if (ppi == PxResolution) return;
    LowPx.fill(-1);
    CellPx = GapPx = -1;
    PxResolution = ppi;
  }

  int CellHeightPx(int ppi) {
    AtResolution(ppi);
    if (CellPx < 0) CellPx = static_cast<int>(std::lround(LineHeight * ppi / 72.0));
    return CellPx;
  }

  int LineGapPx(int ppi) {
    AtResolution(ppi);
    if (GapPx < 0) GapPx = static_cast<int>(std::lround(LineGap * ppi / 72.0));
    return GapPx;
  }

  unsigned long Glyph(char32_t c) {
    auto it = GlyphOf.find(c);
    if (it != GlyphOf.end()) return it->second;
    // The font's own character map, one character at a time: no shaping,
    // so no ligature or kerning moves a glyph from where it was measured.
    cairo_scaled_font_t* sf = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(Font));
    const std::string text = EncodeUtf8(c);
    cairo_glyph_t* glyphs = nullptr;
    int n = 0;
    unsigned long index = 0;
    if (sf && cairo_scaled_font_text_to_glyphs(sf, 0, 0, text.data(), static_cast<int>(text.size()), &glyphs, &n,
                                               nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
        n > 0)
      index = glyphs[0].index;
    cairo_glyph_free(glyphs);
    GlyphOf.emplace(c, index);
    return index;
  }

  int WidthPx(char32_t c, int ppi) {
    AtResolution(ppi);
    if (c < LowPx.size()) {
      int& w = LowPx[c];
      if (w < 0) w = static_cast<int>(std::lround(Width(c) * ppi / 72.0));
      return w;
    }
    return static_cast<int>(std::lround(Width(c) * ppi / 72.0));
  }

  double Width(char32_t c) {
    if (c < Low.size()) {
      double& w = Low[c];
      if (std::isnan(w)) w = Measure(c);
      return w;
    }
    auto it = High.find(c);
    if (it != High.end()) return it->second;
    const double w = Measure(c);
    High.emplace(c, w);
    return w;
  }
};

// The font map and the context every face is measured in: its own font map,
// so no other user of pango in the process changes its settings, at 72 per
// inch so that one unit is one point, with unhinted, unrounded advances so
// that widths scale exactly with the size.
struct TTextMetrics::TPango {
  PangoFontMap* Map = nullptr;
  PangoContext* Context = nullptr;
  FcConfig* Config = nullptr;

  explicit TPango(FcConfig* config) : Config(config) {
    Map = pango_cairo_font_map_new();
    if (Config) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(Map), Config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(Map), 72.0);
    Context = pango_font_map_create_context(Map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(Context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(Context, FALSE);
  }
  ~TPango() {
    if (Context) g_object_unref(Context);
    if (Map) g_object_unref(Map);
    if (Config) FcConfigDestroy(Config);
  }
};

TTextMetrics::TTextMetrics() : fPango(std::make_unique<TPango>(nullptr)) {}

TTextMetrics::TTextMetrics(const std::vector<std::string>& FontFiles) {
  FcConfig* config = FcConfigCreate();
  for (const auto& file : FontFiles)
    FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
  fPango = std::make_unique<TPango>(config);
}

TTextMetrics::~TTextMetrics() {
  // The faces hold fonts of the font map: free them before it.
  fFaces.clear();
  fLastFace = nullptr;
}

namespace {

// Face names are short: compared by hand, without a library call.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

TTextMetrics::TFace* TTextMetrics::FaceFor(const TFont& Font) {
  const bool bold = Font.Style.Contains(fsBold), italic = Font.Style.Contains(fsItalic);
  // The same font as the last text: not even its family is looked up.
  if (fLastFace && Font.Size == std::get<1>(fLastKey) && bold == std::get<2>(fLastKey) &&
      italic == std::get<3>(fLastKey) && SameName(Font.Name, fLastName))
    return fLastFace;
  const auto family = FamilyOf(Font.Name);
  const TFaceKey key{static_cast<int>(family), Font.Size, bold, italic};
  if (!fLastFace || key != fLastKey) {
    auto it = fFaces.find(key);
    if (it == fFaces.end()) it = fFaces.emplace(key, LoadFace(key)).first;
    fLastKey = key;
    fLastFace = it->second.get();
  }
  fLastName = Font.Name;
  return fLastFace;
}

std::unique_ptr<TTextMetrics::TFace> TTextMetrics::LoadFace(const TFaceKey& Key) {
  const auto family = static_cast<TFontFamily>(std::get<0>(Key));
  const char* name = FamilyFontName(family);
  auto face = std::make_unique<TFace>();
  face->Desc = pango_font_description_new();
  pango_font_description_set_family(face->Desc, name);
  pango_font_description_set_size(face->Desc, std::get<1>(Key) * PANGO_SCALE);
  pango_font_description_set_weight(face->Desc, std::get<2>(Key) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(face->Desc, std::get<3>(Key) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  face->Font = pango_font_map_load_font(fPango->Map, fPango->Context, face->Desc);
  // fontconfig never says "not found": it serves the nearest font it has,
  // whose widths would silently differ from every other layout's.
  bool found = false;
  if (face->Font) {
    PangoFontDescription* got = pango_font_describe(face->Font);
    const char* gotFamily = pango_font_description_get_family(got);
    found = gotFamily && SameTextCaseBlind(gotFamily, name);
    pango_font_description_free(got);
  }
  if (!found) throw Exception(std::string("The font \"") + name + "\" is not installed");
  PangoFontMetrics* metrics = pango_font_get_metrics(face->Font, nullptr);
  face->LineHeight =
      static_cast<double>(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
      PANGO_SCALE;
  // The font's own line spacing less its cell: the gap its designer asked
  // for between lines (0 where the file gives none).
  face->LineGap = std::max(0.0, static_cast<double>(pango_font_metrics_get_height(metrics)) / PANGO_SCALE -
                                    face->LineHeight);
  face->Ascent = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
  face->UnderlinePos = -static_cast<double>(pango_font_metrics_get_underline_position(metrics)) / PANGO_SCALE;
  face->UnderlineThickness = static_cast<double>(pango_font_metrics_get_underline_thickness(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  face->Layout = pango_layout_new(fPango->Context);
  pango_layout_set_font_description(face->Layout, face->Desc);
  return face;
}

double TTextMetrics::CharWidthPt(char32_t c, const TFont& Font) {
  if (Font.Size <= 0) return 0;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  return FaceFor(Font)->Width(c);
}

double TTextMetrics::CharWidthPt(char32_t c, const THeldFace& Held) {
  if (!Held.Face) return 0;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  return Held.Face->Width(c);
}

double TTextMetrics::WidthPt(const std::string& Text, const TFont& Font) {
  if (Font.Size <= 0 || Text.empty()) return 0;
  TFace* face = FaceFor(Font);
  double width = 0;
  for (size_t i = 0; i < Text.size();) width += face->Width(NextCodePoint(Text, i));
  return width;
}

double TTextMetrics::WidthPx(const std::string& Text, const TFont& Font) { return WidthPt(Text, Font) * 96.0 / 72.0; }

double TTextMetrics::LineHeightPt(const TFont& Font) {
  if (Font.Size <= 0) return 0;
  return FaceFor(Font)->LineHeight;
}

int TTextMetrics::TextWidthAt(const std::string& Text, const TFont& Font, int PixelsPerInch) {
  if (Font.Size <= 0 || Text.empty() || PixelsPerInch <= 0) return 0;
  TFace* face = FaceFor(Font);
  int width = 0;
  for (size_t i = 0; i < Text.size();) width += face->WidthPx(NextCodePoint(Text, i), PixelsPerInch);
  return width;
}

TTextMetrics::THeldFace TTextMetrics::HoldFace(const TFont& Font, int PixelsPerInch) {
  if (Font.Size <= 0 || PixelsPerInch <= 0) return {};
  return {FaceFor(Font), PixelsPerInch};
}

int TTextMetrics::TextWidthAt(std::string_view Text, const THeldFace& Held) {
  if (!Held.Face || Text.empty()) return 0;
  TFace* face = Held.Face;
  const int ppi = Held.PixelsPerInch;
  int width = 0;
  for (size_t i = 0; i < Text.size();) width += face->WidthPx(NextCodePointOfView(Text, i), ppi);
  return width;
}

int TTextMetrics::CellHeightAt(const TFont& Font, int PixelsPerInch) {
  if (Font.Size <= 0 || PixelsPerInch <= 0) return 0;
  return FaceFor(Font)->CellHeightPx(PixelsPerInch);
}

int TTextMetrics::ExternalLeadingAt(const TFont& Font, int PixelsPerInch) {
  if (Font.Size <= 0 || PixelsPerInch <= 0) return 0;
  return FaceFor(Font)->LineGapPx(PixelsPerInch);
}

void TTextMetrics::GlyphsAt(const std::string& Text, const TFont& Font, int PixelsPerInch, TGlyphRun& Run) {
  Run.Face = nullptr;
  Run.Glyphs.clear();
  Run.X.clear();
  Run.Utf8.clear();
  Run.ClusterBytes.clear();
  Run.ClusterGlyphs.clear();
  Run.WidthPx = 0;
  if (Font.Size <= 0 || PixelsPerInch <= 0) return;
  TFace* face = FaceFor(Font);
  cairo_scaled_font_t* sf = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(face->Font));
  if (!sf) return;
  Run.Face = cairo_scaled_font_get_font_face(sf);
  Run.SizePt = Font.Size;
  Run.AscentPt = face->Ascent;
  Run.UnderlinePt = face->UnderlinePos;
  Run.UnderlineThicknessPt = face->UnderlineThickness;
  int x = 0;
  for (size_t i = 0; i < Text.size();) {
    const char32_t c = NextCodePoint(Text, i);
    const std::string bytes = EncodeUtf8(c);
    Run.Utf8 += bytes;
    Run.ClusterBytes.push_back(static_cast<int>(bytes.size()));
    if (TakesNoRoom(c)) {
      Run.ClusterGlyphs.push_back(0);
      continue;
    }
    Run.Glyphs.push_back(face->Glyph(c));
    Run.X.push_back(x);
    Run.ClusterGlyphs.push_back(1);
    x += face->WidthPx(c, PixelsPerInch);
  }
  Run.WidthPx = x;
}
