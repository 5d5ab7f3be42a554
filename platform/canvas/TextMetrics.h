#pragma once
// The one source of text widths of the process. The grid canvas, the HTML
// wrap and the page layouts all measure through it, so a text wraps at the
// same place everywhere. Every face maps onto one of three base families,
// served by the Liberation fonts, whose advances match the faces the stored
// layouts were drawn with.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/ui/Graphics.h"

enum class TFontFamily { Sans, Serif, Mono };

struct _cairo_font_face;

// A text as a canvas draws it: one glyph per character, each at the advance
// TextWidthAt adds for it, so a drawn text is exactly as wide as the layout
// measured it.
struct TGlyphRun {
  _cairo_font_face* Face = nullptr;  // held by the metrics source
  double SizePt = 0;
  double AscentPt = 0;
  // The underline's top below the baseline and its thickness.
  double UnderlinePt = 0, UnderlineThicknessPt = 0;
  std::vector<unsigned long> Glyphs;
  // Each glyph's left from the text's left, in device pixels.
  std::vector<int> X;
  // The text as valid UTF-8 and, per character, its bytes and glyphs (0 for
  // one that takes no room), so that a reader of the page gets the text.
  std::string Utf8;
  std::vector<int> ClusterBytes, ClusterGlyphs;
  int WidthPx = 0;
};

// "Courier New"/"fnFixedWidth" -> Mono, "Times New Roman"/"fnTimesRoman" ->
// Serif, any other name -> Sans (names compared case-blind).
TFontFamily FamilyOf(const std::string& FaceName);
// The installed font that serves the family: "Liberation Sans", ...
const char* FamilyFontName(TFontFamily Family);

class TTextMetrics {
 public:
  // The one width source of the process. Inline: every text a canvas
  // measures asks for it.
  static TTextMetrics& Instance() {
    static TTextMetrics metrics;
    return metrics;
  }

  TTextMetrics();
  // Measures with a font set of only these files instead of the system's
  // fonts: how a machine without the Liberation fonts behaves.
  explicit TTextMetrics(const std::vector<std::string>& FontFiles);
  ~TTextMetrics();
  TTextMetrics(const TTextMetrics&) = delete;
  TTextMetrics& operator=(const TTextMetrics&) = delete;

  // Advance width of the text (UTF-8, summed per character, no kerning) in
  // points / in pixels at 96 per inch. A malformed byte counts as U+FFFD; a
  // control character, a combining mark and a zero-width character as
  // nothing; a font of size 0 or below measures 0.
  double WidthPt(const std::string& Text, const TFont& Font);
  double WidthPx(const std::string& Text, const TFont& Font);
  // Cached per face, size and style. Raises Exception 'The font "Liberation
  // Sans" is not installed' when fontconfig serves the family with another
  // font.
  double CharWidthPt(char32_t c, const TFont& Font);
  // The font's ascent plus descent, in points.
  double LineHeightPt(const TFont& Font);

  // The same at a device's resolution, in whole pixels as a printer's
  // driver gives them: each character's advance rounded by itself, so a
  // text is as wide as the sum of its characters on that device.
  int TextWidthAt(const std::string& Text, const TFont& Font, int PixelsPerInch);
  // Ascent plus descent (the height of any text) and the line gap the font
  // asks for between lines, rounded to pixels at that resolution.
  int CellHeightAt(const TFont& Font, int PixelsPerInch);
  int ExternalLeadingAt(const TFont& Font, int PixelsPerInch);
  // The glyphs of the text at that resolution (an empty run for a font of
  // size 0 or below).
  void GlyphsAt(const std::string& Text, const TFont& Font, int PixelsPerInch, TGlyphRun& Run);

 private:
  struct TFace;

 public:
  // The face of a font at a resolution, looked up once for a caller that
  // measures text after text while its font stays the same (a canvas): a
  // width through it is TextWidthAt's for that font and resolution. Valid
  // as long as this source; Face is null when the font measures 0.
  struct THeldFace {
    TFace* Face = nullptr;
    int PixelsPerInch = 0;
  };
  THeldFace HoldFace(const TFont& Font, int PixelsPerInch);
  // A whole text or a part of a longer one, with no copy of it.
  int TextWidthAt(std::string_view Text, const THeldFace& Held);
  // One character's advance in points: CharWidthPt's for the held font.
  double CharWidthPt(char32_t c, const THeldFace& Held);

 private:
  struct TPango;
  // (family, size, bold, italic)
  using TFaceKey = std::tuple<int, int, bool, bool>;
  TFace* FaceFor(const TFont& Font);
  std::unique_ptr<TFace> LoadFace(const TFaceKey& Key);

  std::unique_ptr<TPango> fPango;
  std::map<TFaceKey, std::unique_ptr<TFace>> fFaces;
  // Runs of texts in one font are the common case: spare the map lookup.
  TFaceKey fLastKey{};
  std::string fLastName;
  TFace* fLastFace = nullptr;
};
