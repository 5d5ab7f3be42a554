#pragma once
// A drawing surface with a current font, brush and pen, measured through the
// one text-metrics source at the surface's resolution. This canvas measures
// and keeps its state but has no surface of its own: it is the base of the
// canvases that draw (CairoCanvas.h, a recording one in the tests).
// BeginDoc, NewPage and EndDoc are the device side of a print job on it.

#include <string>
#include <string_view>

#include "platform/canvas/TextMetrics.h"
#include "platform/ui/Graphics.h"

struct TPicture;

struct TPoint {
  int x = 0;
  int y = 0;
  bool operator==(const TPoint&) const = default;
};

// What a device reports of its current font, in its pixels.
struct TTextMetric {
  int tmHeight = 0;           // ascent plus descent: the cell height
  int tmExternalLeading = 0;  // the gap the font asks for between lines
};

class TCanvas {
 public:
  explicit TCanvas(int PixelsPerInch = 96) : PixelsPerInch(PixelsPerInch) {}
  virtual ~TCanvas() = default;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont Font;
  // The fill behind text and inside rectangles.
  TColor BrushColor = clWhite;
  int PenWidth = 1;
  TColor PenColor = clBlack;
  // The device's resolution, the same on both axes.
  int PixelsPerInch;
  TPoint PenPos;

  virtual void MoveTo(int X, int Y);
  // Draws from the pen position and moves the pen there.
  virtual void LineTo(int X, int Y);
  virtual void Rectangle(int X1, int Y1, int X2, int Y2);
  // The text with its top-left corner at (X, Y), the brush filled behind it.
  virtual void TextOut(int X, int Y, const std::string& Text);
  // The picture scaled into the rectangle (right and bottom excluded).
  virtual void StretchDraw(int X1, int Y1, int X2, int Y2, const TPicture& Picture);

  virtual int TextWidth(const std::string& Text);
  // TextWidth of a text that is part of a longer one, with no copy of it.
  // A canvas that measures otherwise overrides both.
  virtual int TextWidthOf(std::string_view Text);
  // The cell height of the font, whatever the text.
  virtual int TextHeight(const std::string& Text);
  virtual TTextMetric GetTextMetrics();

  // A print job on this canvas. Without a surface BeginDoc raises
  // EPrintError "Printing on paper is not available in this version of the
  // runner".
  virtual void BeginDoc();
  virtual void NewPage() {}
  virtual void EndDoc() {}
  // Drops the document begun: nothing reaches the printer.
  virtual void AbortDoc() {}

 private:
  // The face TextWidth measured with last and what of the font and the
  // resolution chose it, held while they stay the same: a layout measures
  // word after word in one font, and looking the face up for each cost
  // more than many a word's measuring.
  TTextMetrics::THeldFace fHeld;
  TTextMetrics* fHeldBy = nullptr;
  bool fHolding = false;
  std::string fHeldName;
  int fHeldSize = 0, fHeldPixelsPerInch = 0;
  uint8_t fHeldStyles = 0;
  bool Holds() const;
  // TextWidth after the font changed, holding the new one's face. Out of
  // line: a change of font is rare beside the texts measured in it.
  [[gnu::noinline]] int TextWidthInNewFont(std::string_view Text);
};
