#include "platform/canvas/Canvas.h"

#include <cstdint>
#include <cstring>

#include "platform/canvas/TextMetrics.h"
#include "platform/print/PrintSink.h"

void TCanvas::MoveTo(int X, int Y) { PenPos = {X, Y}; }

void TCanvas::LineTo(int X, int Y) { PenPos = {X, Y}; }

void TCanvas::Rectangle(int, int, int, int) {}

void TCanvas::TextOut(int, int, const std::string&) {}

void TCanvas::StretchDraw(int, int, int, int, const TPicture&) {}

namespace {

// The styles that choose a face.
constexpr uint8_t kFaceStyles = (1u << fsBold) | (1u << fsItalic);

// Face names are short: up to sixteen bytes compared as two overlapping
// words each side, not byte by byte nor by a library call.
bool SameName(const std::string& a, const std::string& b) {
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

}  // namespace

bool TCanvas::Holds() const {
  return fHolding && Font.Size == fHeldSize && (Font.Style.Bits & kFaceStyles) == fHeldStyles &&
         PixelsPerInch == fHeldPixelsPerInch && SameName(Font.Name, fHeldName);
}

int TCanvas::TextWidthInNewFont(std::string_view Text) {
  TTextMetrics& m = TTextMetrics::Instance();
  fHolding = false;
  fHeld = m.HoldFace(Font, PixelsPerInch);
  fHeldBy = &m;
  fHeldName = Font.Name;
  fHeldSize = Font.Size;
  fHeldStyles = Font.Style.Bits & kFaceStyles;
  fHeldPixelsPerInch = PixelsPerInch;
  fHolding = true;
  return m.TextWidthAt(Text, fHeld);
}

int TCanvas::TextWidth(const std::string& Text) {
  if (Holds()) [[likely]]
    return fHeldBy->TextWidthAt(Text, fHeld);
  return TextWidthInNewFont(Text);
}

int TCanvas::TextWidthOf(std::string_view Text) {
  if (Holds()) [[likely]]
    return fHeldBy->TextWidthAt(Text, fHeld);
  return TextWidthInNewFont(Text);
}

int TCanvas::TextHeight(const std::string&) { return TTextMetrics::Instance().CellHeightAt(Font, PixelsPerInch); }

TTextMetric TCanvas::GetTextMetrics() {
  TTextMetrics& m = TTextMetrics::Instance();
  return {m.CellHeightAt(Font, PixelsPerInch), m.ExternalLeadingAt(Font, PixelsPerInch)};
}

void TCanvas::BeginDoc() { throw EPrintError("Printing on paper is not available in this version of the runner"); }
