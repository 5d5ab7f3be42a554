/*
 * Translates colours between their stored text and their integer value, and turns system colours
 * into plain ones. One name table serves both directions: writing scans it by value, reading scans
 * it by name and falls back to a number when no name fits. A colour without a name is written as
 * eight hex digits, which the number parser reads back to the same value. System colours resolve
 * through a second table, by index.
 */
#include "platform/ui/Graphics.h"

#include <iterator>
#include <charconv>
#include <cstdio>

#include "platform/rtl/Exceptions.h"

namespace {

struct ColorName {
  TColor Value;
  const char* Name;
};

// The first name of a value is the one ColorToString writes.
constexpr ColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"},
    {clBtnFace, "clBtnFace"},
    {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"},
    {clBtnText, "clBtnText"},
    {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"},
    {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"},
    {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"},
    {clMenu, "clMenu"},
    {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"},
    {clMenuText, "clMenuText"},
    {clNone, "clNone"},
    {clScrollBar, "clScrollBar"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clWindowText, "clWindowText"},
};

// The colour scheme that system colours resolve to, as 0xRRGGBB by index.
constexpr uint32_t kSystemRgb[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

// Case-blind for ASCII letters only, whatever the locale.
bool SameLetters(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  // Both texts must end together, so "clBtn" does not match "clBtnFace".
  return i == a.size() && b[i] == '\0';
}

// Leading blanks are accepted but trailing ones are not, since the digits must reach the end of
// the text. out is written only on success.
bool ParseColorNumber(const std::string& s, TColor& out) {
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  int base = 10;
  if (start < s.size() && s[start] == '$') {
    base = 16;
    ++start;
  } else if (start + 1 < s.size() && s[start] == '0' && (s[start + 1] == 'x' || s[start + 1] == 'X')) {
    base = 16;
    start += 2;
  }
  // A bare "$" or "0x" leaves no digits and is refused.
  if (start >= s.size()) return false;
  const char* first = s.data() + start;
  const char* last = s.data() + s.size();
  if (base == 16) {
    // Eight hex digits wrap into the sign bit: "$FF000005" is a system colour.
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(first, last, v, 16);
    if (ec != std::errc() || p != last) return false;
    out = static_cast<TColor>(v);
    return true;
  }
  int32_t v = 0;
  auto [p, ec] = std::from_chars(first, last, v, 10);
  // A value beyond 32 signed bits sets ec, so it is refused rather than wrapped.
  if (ec != std::errc() || p != last) return false;
  out = v;
  return true;
}

}  // namespace

std::string ColorToString(TColor Color) {
  for (const auto& c : kColorNames)
    if (c.Value == Color) return c.Name;
  char buf[16];
  // The cast gives %X the unsigned value it expects: 0x123456 becomes "$00123456".
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<uint32_t>(Color));
  return buf;
}

bool IdentToColor(const std::string& Ident, TColor& Color) {
  for (const auto& c : kColorNames)
    if (SameLetters(Ident, c.Name)) {
      Color = c.Value;
      return true;
    }
  return false;
}

TColor StringToColor(const std::string& S) {
  TColor c = 0;
  // Names are tried first and must match from the first character; only the number parser skips
  // leading blanks.
  if (IdentToColor(S, c)) return c;
  if (ParseColorNumber(S, c)) return c;
  throw EConvertError("'" + S + "' is not a valid integer value");
}

TColor ColorToRGB(TColor Color) {
  // System colours have the top bit set and so are negative; clNone and clDefault are positive and
  // pass through unchanged.
  if (Color >= 0) return Color;
  const uint32_t index = static_cast<uint32_t>(Color) & 0xFF;
  // An index past the end of the table resolves to black.
  const uint32_t rgb = index < std::size(kSystemRgb) ? kSystemRgb[index] : 0;
  // The table holds 0xRRGGBB but TColor is 0x00BBGGRR, so the outer bytes change places:
  // clHighlight, index 13, reads 0x3399FF and returns 0xFF9933.
  return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}
