#pragma once
// Pictures for the page components and the bitmap files the documents
// write: a 24-bit RGB picture, decoders for JPEG (libjpeg), PNG (libpng),
// BMP and icon files, and a 24-bit BMP writer.
//
// A picture is recognised by its first bytes; the file's extension only
// decides when the content is of no known kind (a metafile names itself by
// its extension more reliably than by its header). Transparent pixels are
// drawn on white, since a bitmap has no transparency.
//
// Bad input never crashes or ends the process: every failure, a corrupt or
// truncated file and a header claiming a picture too large to hold included,
// raises EImageError with a text meant for the user, and the decoders'
// objects are released on every path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

class EImageError : public Exception {
 public:
  using Exception::Exception;
};

// The largest picture a decoder accepts, in pixels: 300 MB of RGB. A header
// may claim any size; the buffer is never allocated for more than this.
constexpr int64_t MaxPicturePixels = 100'000'000;

struct TRGB {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRGB&) const = default;
};

// Top row first, 3 bytes a pixel (R, G, B), rows not padded.
struct TPicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;

  TPicture() = default;
  // Filled with Background; raises EImageError for a size out of range.
  TPicture(int AWidth, int AHeight, TRGB Background = {255, 255, 255});

  bool Empty() const { return Width == 0 || Height == 0; }
  uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * Width * 3; }
  const uint8_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * Width * 3; }
  TRGB Pixel(int x, int y) const;
  void SetPixel(int x, int y, TRGB c);
};

enum class TPictureFormat { Unknown, Bmp, Png, Jpeg, Icon, Metafile };

// By the first bytes of Data; ExtHint ("emf", ".WMF", ...) only when those
// are of no known kind.
TPictureFormat PictureFormatOf(std::string_view Data, std::string_view ExtHint = {});

TPicture DecodeJpeg(std::string_view Data);
// Alpha (and a transparent colour) flattened on white.
TPicture DecodePng(std::string_view Data);
// A BMP file: 1, 4, 8, 16, 24 and 32 bits a pixel, uncompressed or with bit
// fields, bottom-up or top-down.
TPicture DecodeBmp(std::string_view Data);
// An icon (or cursor) file: its largest entry, BMP or PNG, on white.
TPicture DecodeIcon(std::string_view Data);
// Whichever of the above the content is. A metafile raises
// "Metafile images cannot be converted".
TPicture DecodePicture(std::string_view Data, std::string_view ExtHint = {});

// The file at Path; without a hint the file's extension is the hint.
TPicture LoadPicture(const std::string& Path, std::string_view ExtHint = {});

// A 24-bit BMP: bottom-up, rows padded to 4 bytes.
std::string EncodeBmp(const TPicture& Picture);
// Replaces the file only once the whole bitmap is written.
void SaveBmp(const TPicture& Picture, const std::string& Path);

// Reads Source as LoadPicture does and writes it to Dest as a 24-bit BMP.
// Source and Dest may be the same file.
void ConvertPictureToBmp(const std::string& Source, const std::string& Dest, std::string_view ExtHint = {});

// The pixels as 32-bit words 0xFFRRGGBB in the machine's byte order, the
// layout of a cairo RGB24 surface; Stride is the bytes of one row of Dest.
void CopyToXrgb32(const TPicture& Picture, unsigned char* Dest, int Stride);
