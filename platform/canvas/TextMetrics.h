#pragma once
// The one source of text widths of the process. The grid canvas, the HTML
// wrap and the page layouts all measure through it, so a text wraps at the
// same place everywhere. Every face maps onto one of three base families,
// served by the Liberation fonts, whose advances match the faces the stored
// layouts were drawn with.

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/Graphics.h"

enum class TFontFamily { Sans, Serif, Mono };

// "Courier New"/"fnFixedWidth" -> Mono, "Times New Roman"/"fnTimesRoman" ->
// Serif, any other name -> Sans (names compared case-blind).
TFontFamily FamilyOf(const std::string& FaceName);
// The installed font that serves the family: "Liberation Sans", ...
const char* FamilyFontName(TFontFamily Family);

class TTextMetrics {
 public:
  // The one width source of the process.
  static TTextMetrics& Instance();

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

 private:
  struct TFace;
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
