#pragma once
// Colours and fonts as the forms' settings, the stored definitions and the
// report writers exchange them. There is no screen: a colour is a value and a
// name, a font is a plain record.

#include <cstdint>
#include <cstring>
#include <string>

// A colour: 0x00BBGGRR for a plain colour; a high byte of 0xFF marks a system
// colour whose low byte is its index in the system colour scheme.
using TColor = int32_t;

// The named colours. Stored definitions write these names ("clBlack") or "$"
// with eight hexadecimal digits, so the values must not change.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clLtGray = clSilver;
constexpr TColor clDkGray = clGray;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(index)); }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clHotLight = SystemColor(26);
constexpr TColor clGradientActiveCaption = SystemColor(27);
constexpr TColor clGradientInactiveCaption = SystemColor(28);
constexpr TColor clMenuHighlight = SystemColor(29);
constexpr TColor clMenuBar = SystemColor(30);

// The colour's name when it has one, else "$" and eight upper-case
// hexadecimal digits.
std::string ColorToString(TColor Color);
// A colour name (letters compared case-blind) or an integer text (decimal,
// "$hex" or "0xhex"); EConvertError "'TEXT' is not a valid integer value"
// otherwise.
TColor StringToColor(const std::string& S);
bool IdentToColor(const std::string& Ident, TColor& Color);
// System colours resolved through one fixed colour scheme (there is no
// desktop to ask); other values unchanged.
TColor ColorToRGB(TColor Color);
inline int GetRValue(TColor c) { return static_cast<uint32_t>(c) & 0xFF; }
inline int GetGValue(TColor c) { return (static_cast<uint32_t>(c) >> 8) & 0xFF; }
inline int GetBValue(TColor c) { return (static_cast<uint32_t>(c) >> 16) & 0xFF; }

enum TFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };

// A set of font styles.
struct TFontStyles {
  uint8_t Bits = 0;
  bool Contains(TFontStyle s) const { return (Bits >> s) & 1u; }
  void Include(TFontStyle s) { Bits = static_cast<uint8_t>(Bits | (1u << s)); }
  void Exclude(TFontStyle s) { Bits = static_cast<uint8_t>(Bits & ~(1u << s)); }
  void Clear() { Bits = 0; }
  bool Empty() const { return Bits == 0; }
  bool operator==(const TFontStyles&) const = default;
};

// Character-set number of a font (0 ansi, 1 default, 204 russian, ...).
using TFontCharset = uint8_t;
constexpr TFontCharset DEFAULT_CHARSET = 1;

// A font: what the stored font texts carry.
struct TFont {
  std::string Name = "Tahoma";
  int Size = 8;  // points
  TColor Color = clWindowText;
  TFontStyles Style;
  TFontCharset Charset = DEFAULT_CHARSET;
  bool operator==(const TFont&) const = default;
};

// Font names are short: up to sixteen bytes are compared as two pairs of
// words that overlap, not byte by byte nor by a library call. Layouts ask
// for every word they measure whether the font is still the same.
inline bool SameFontName(const std::string& a, const std::string& b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  const auto same = [](const char* p, const char* q, auto word) {
    decltype(word) u, v;
    std::memcpy(&u, p, sizeof u);
    std::memcpy(&v, q, sizeof v);
    return u == v;
  };
  if (n >= 8 && n <= 16) return same(x, y, uint64_t()) && same(x + n - 8, y + n - 8, uint64_t());
  if (n >= 4 && n < 8) return same(x, y, uint32_t()) && same(x + n - 4, y + n - 4, uint32_t());
  if (n > 16) return std::memcmp(x, y, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// The same as a == b, the name compared last and without a library call:
// for a cache asked on every cell it measures.
inline bool SameFont(const TFont& a, const TFont& b) {
  return a.Size == b.Size && a.Style == b.Style && a.Color == b.Color && a.Charset == b.Charset &&
         SameFontName(a.Name, b.Name);
}
