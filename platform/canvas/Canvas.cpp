#include "platform/canvas/Canvas.h"

#include "platform/canvas/TextMetrics.h"
#include "platform/print/PrintSink.h"

void TCanvas::MoveTo(int X, int Y) { PenPos = {X, Y}; }

void TCanvas::LineTo(int X, int Y) { PenPos = {X, Y}; }

void TCanvas::Rectangle(int, int, int, int) {}

void TCanvas::TextOut(int, int, const std::string&) {}

void TCanvas::StretchDraw(int, int, int, int, const TPicture&) {}

int TCanvas::TextWidth(const std::string& Text) {
  return TTextMetrics::Instance().TextWidthAt(Text, Font, PixelsPerInch);
}

int TCanvas::TextHeight(const std::string&) { return TTextMetrics::Instance().CellHeightAt(Font, PixelsPerInch); }

TTextMetric TCanvas::GetTextMetrics() {
  TTextMetrics& m = TTextMetrics::Instance();
  return {m.CellHeightAt(Font, PixelsPerInch), m.ExternalLeadingAt(Font, PixelsPerInch)};
}

void TCanvas::BeginDoc() { throw EPrintError("Printing on paper is not available in this version of the runner"); }
