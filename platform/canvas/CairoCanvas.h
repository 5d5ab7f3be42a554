#pragma once
// The canvases that draw: on cairo, in the device's pixels, with texts in
// the Liberation faces placed character by character where the one metrics
// source measured them (top-left anchored, the brush behind), so a page is
// drawn exactly as it was laid out.
//
// TPdfCanvas is the printer's: a PDF of the queue's paper, handed to the
// print sink at EndDoc. TBitmapCanvas is a picture in memory, as the
// preview draws its pages, written out as PNG.

#include <functional>
#include <memory>
#include <string>

#include "platform/canvas/Canvas.h"
#include "platform/image/Image.h"

struct _cairo;
struct _cairo_surface;

class TCairoCanvas : public TCanvas {
 public:
  explicit TCairoCanvas(int PixelsPerInch) : TCanvas(PixelsPerInch) {}
  ~TCairoCanvas() override;

  void LineTo(int X, int Y) override;
  void Rectangle(int X1, int Y1, int X2, int Y2) override;
  void TextOut(int X, int Y, const std::string& Text) override;
  void StretchDraw(int X1, int Y1, int X2, int Y2, const TPicture& Picture) override;

  // Fills the rectangle with the brush, without a frame.
  void FillRect(int X1, int Y1, int X2, int Y2);

 protected:
  // Draws on cr from now on; its user space must be the device's pixels.
  // The canvas takes cr over and destroys it.
  void Attach(_cairo* cr);
  void Detach();
  _cairo* Context() const { return cr_; }

 private:
  _cairo* cr_ = nullptr;
  // The device-pixel matrix of cr, which every drawing starts from.
  double base_[6] = {1, 0, 0, 1, 0, 0};
};

// The printer's canvas. Paper gives the page in device pixels at the
// printer's resolution when a document begins; Deliver receives the
// finished PDF at EndDoc (the file is removed afterwards). Failures raise
// EPrintError.
class TPdfCanvas : public TCairoCanvas {
 public:
  using TPaper = std::function<void(int& Width, int& Height)>;
  using TDeliver = std::function<void(const std::string& PdfFile)>;
  TPdfCanvas(int PixelsPerInch, TPaper Paper, TDeliver Deliver);
  ~TPdfCanvas() override;

  void BeginDoc() override;
  void NewPage() override;
  void EndDoc() override;
  void AbortDoc() override { Discard(); }

  // The page of the document being drawn, in device pixels.
  int PageWidth() const { return width_; }
  int PageHeight() const { return height_; }

 private:
  void Discard();
  TPaper paper_;
  TDeliver deliver_;
  _cairo_surface* surface_ = nullptr;
  std::string file_;
  int width_ = 0, height_ = 0;
};

// A picture to draw on, white when made. Its pixels are its device pixels;
// PixelsPerInch only scales the fonts.
class TBitmapCanvas : public TCairoCanvas {
 public:
  TBitmapCanvas(int Width, int Height, int PixelsPerInch);
  ~TBitmapCanvas() override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // A new white picture of that size; the font, brush and pen stay.
  void SetSize(int Width, int Height);
  TRGB Pixel(int X, int Y);
  // The part from the top-left corner of that size (the whole picture when
  // either is 0 or more than it has) as a PNG file. Raises EImageError.
  void SaveToPng(const std::string& Path, int Width = 0, int Height = 0);

 private:
  _cairo_surface* surface_ = nullptr;
  int width_ = 0, height_ = 0;
};
