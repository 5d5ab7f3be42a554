/*
 * Measures text for a canvas and gives the drawing calls a fallback that paints nothing and at
 * most moves the pen. Widths go through TextWidthOf: while Holds finds the font and resolution
 * unchanged the held face is used again, otherwise TextWidthInNewFont looks the new one up and
 * holds it for the next call. Heights ask the metrics source afresh.
 */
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

}  // namespace

bool TCanvas::Holds() const {
  return fHolding && Font.Size == fHeldSize && (Font.Style.Bits & kFaceStyles) == fHeldStyles &&
         PixelsPerInch == fHeldPixelsPerInch && SameFontName(Font.Name, fHeldName);
}

int TCanvas::TextWidthInNewFont(std::string_view Text) {
  TTextMetrics& m = TTextMetrics::Instance();
  // Cleared before the lookup, so a throw from HoldFace cannot leave a half-changed face that
  // Holds would accept.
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

// The qualified call is not virtual: overriding TextWidthOf alone does not change TextWidth.
int TCanvas::TextWidth(const std::string& Text) { return TCanvas::TextWidthOf(Text); }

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
