// Pictures: BMP written and read back exactly, BMP variants of other
// writers, JPEG and PNG decoded from files the real libraries wrote, icons
// with BMP and PNG entries, conversion to bitmap files, and bad input of
// every kind refused with an error instead of a crash, a leak or a process
// exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "platform/image/Image.h"
#include "tests/support/TestSupport.h"

namespace {

// ---- fixtures written with the real encoders ----------------------------------

// RGB or grey or CMYK samples, row by row.
std::string EncodeJpeg(int w, int h, int components, J_COLOR_SPACE space, const std::vector<uint8_t>& samples,
                       bool progressive = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager must be in place before jpeg_create_compress, which can already report
  // through it. Its standard handler exits the process on a fatal error, so a wrongly built
  // fixture ends the test program.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates one itself and may replace it as the output grows.
  // out and size hold their final values only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first. Quality and progression come
  // afterwards, because this call would reset them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // The library takes pointers to non-const rows, hence a copy of the samples.
  std::vector<uint8_t> row(samples);
  while (c.next_scanline < c.image_height) {
    // jpeg_write_scanlines advances next_scanline, which drives the loop. Rows are packed without
    // padding: at 33 RGB pixels a row takes 99 bytes, and row 2 starts at byte 198.
    JSAMPROW r = row.data() + static_cast<size_t>(c.next_scanline) * w * components;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string s(reinterpret_cast<char*>(out), size);
  // The buffer came from the library's malloc, so it is released with free, after the string has
  // taken its copy.
  free(out);
  return s;
}

// A single colour leaves the lossy compression little to change, which lets the tests compare
// every pixel with a small tolerance.
std::string SolidJpeg(int w, int h, TRGB c, bool progressive = false) {
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {c.R, c.G, c.B});
  return EncodeJpeg(w, h, 3, JCS_RGB, px, progressive);
}

// format: PNG_FORMAT_RGBA, PNG_FORMAT_GA, ...; samples packed to match.
std::string EncodePng(int w, int h, png_uint_32 format, const std::vector<uint8_t>& samples) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = format;
  png_alloc_size_t size = 0;
  // With no memory given, the call only reports the size needed; the second call writes. A row
  // stride of 0 means tightly packed rows. EXPECT is used because ASSERT cannot return from a
  // function that has a result.
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, samples.data(), 0, nullptr));
  std::string s(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&img, s.data(), &size, 0, samples.data(), 0, nullptr));
  s.resize(size);
  return s;
}

// An interlaced 8-bit RGB PNG, written with the library's full interface
// (its simple one writes no interlacing).
std::string EncodeInterlacedPng(const TPicture& p) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp w, png_bytep d, png_size_t n) {
        // The library hands back the pointer registered with the callback, here the output string,
        // and each chunk is appended to it. The flush callback after it is empty because a string
        // has nothing to flush.
        static_cast<std::string*>(png_get_io_ptr(w))->append(reinterpret_cast<char*>(d), n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.Width), static_cast<png_uint_32>(p.Height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  // libpng wants non-const row pointers, so they point into a copy that must live until the image
  // is written. It needs every row at once, since interlacing goes over the picture in several
  // passes.
  TPicture copy = p;
  for (int y = 0; y < p.Height; ++y) rows.push_back(copy.Row(y));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Low byte first, as BMP and icon files store their numbers, whatever the byte order of the host:
// 0x1234 becomes 34 12.
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Overwrites four bytes that must already exist; the tests use it to falsify single fields of a
// finished file.
void Set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A BITMAPINFOHEADER; height as stored (negative: top-down).
std::string InfoHeader(int w, int h, int bpp, uint32_t compression, uint32_t colours = 0) {
  // The first field is the header's own length, 40 bytes. A negative height passes through the
  // unsigned cast as two's complement, so -2 is stored as FE FF FF FF. A colour count of 0 stands
  // for the full palette of the bit depth.
  std::string s;
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(w));
  Put32(s, static_cast<uint32_t>(h));
  Put16(s, 1);
  Put16(s, static_cast<uint16_t>(bpp));
  Put32(s, compression);
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, colours);
  Put32(s, 0);
  return s;
}

// A BMP file around a DIB whose pixels start after `tables` bytes.
std::string BmpFile(const std::string& header, const std::string& tables, const std::string& pixels) {
  // The file header takes 14 bytes, with the total size at offset 2 and the start of the pixels at
  // offset 10. With a 40-byte info header and a palette of 24 bytes the pixels start at 78.
  std::string s = "BM";
  Put32(s, static_cast<uint32_t>(14 + header.size() + tables.size() + pixels.size()));
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(14 + header.size() + tables.size()));
  return s + header + tables + pixels;
}

// An icon file of the given entries (directory size, data).
struct IconEntry {
  // These go into the directory as given and are not checked against data, so an entry may claim
  // something its picture does not hold.
  int w, h, bpp;
  std::string data;
};
std::string IconFile(const std::vector<IconEntry>& entries) {
  std::string s;
  Put16(s, 0);
  Put16(s, 1);
  Put16(s, static_cast<uint16_t>(entries.size()));
  // Picture data follows the 6-byte header and the 16-byte directory entries, in the same order.
  // With two entries the first picture starts at 6 + 32 = 38, and at then moves on by each entry's
  // length.
  uint32_t at = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    // The directory has one byte for each side, so 256 is stored as 0.
    s.push_back(static_cast<char>(e.w & 0xFF));
    s.push_back(static_cast<char>(e.h & 0xFF));
    s.push_back(0);
    s.push_back(0);
    Put16(s, 1);
    Put16(s, static_cast<uint16_t>(e.bpp));
    Put32(s, static_cast<uint32_t>(e.data.size()));
    Put32(s, at);
    at += static_cast<uint32_t>(e.data.size());
  }
  for (const IconEntry& e : entries) s += e.data;
  return s;
}

// Each channel depends on the position in its own way, so swapped rows, columns or channels show
// up in a comparison. Values wrap at 256: x = 7 gives red 281, stored as 25.
TPicture Pattern(int w, int h) {
  TPicture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p.SetPixel(x, y, {static_cast<uint8_t>(x * 40 + 1), static_cast<uint8_t>(y * 50 + 2), static_cast<uint8_t>(x * y + 3)});
  return p;
}

// The first ASSERT that misses leaves this function, so a wrong picture gives one message instead
// of one per pixel. A picture without pixels would pass, which is why callers check the size
// first.
void ExpectNear(const TPicture& p, TRGB want, int tolerance, const std::string& what) {
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      const TRGB c = p.Pixel(x, y);
      ASSERT_NEAR(c.R, want.R, tolerance) << what << " at " << x << "," << y;
      ASSERT_NEAR(c.G, want.G, tolerance) << what << " at " << x << "," << y;
      ASSERT_NEAR(c.B, want.B, tolerance) << what << " at " << x << "," << y;
    }
}

// Only EImageError is turned into text; another exception escapes and fails the test. The text for
// no error matches none of the expected messages, so input that is wrongly accepted fails as well.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EImageError& e) {
    return e.what();
  }
  return "(no error)";
}

// ---- BMP --------------------------------------------------------------------

TEST(Bitmap, WrittenBottomUpWithPaddedRowsAndReadBackExactly) {
  // Widths 1 to 5 cover every row padding (3, 2, 1, 0 bytes).
  for (int w = 1; w <= 5; ++w) {
    const int h = 3;
    const TPicture p = Pattern(w, h);
    const std::string file = EncodeBmp(p);
    // Rows are rounded up to a multiple of 4 bytes: 3 pixels take 9 bytes and are stored in 12.
    // The 54 bytes before them are the file header of 14 and the info header of 40.
    const size_t stride = (w * 3 + 3) / 4 * 4;
    ASSERT_EQ(file.size(), 54 + stride * h) << w;
    EXPECT_EQ(file.substr(0, 2), "BM");
    int32_t height;
    uint16_t bpp;
    // Height lies 8 bytes and bit depth 14 bytes into the info header, hence 22 and 28 in the
    // file. memcpy avoids an unaligned read.
    std::memcpy(&height, file.data() + 22, 4);
    std::memcpy(&bpp, file.data() + 28, 2);
    EXPECT_EQ(height, h) << "positive height: bottom row first";
    EXPECT_EQ(bpp, 24);
    // The first stored row is the picture's last, as B, G, R.
    const TRGB last = p.Pixel(0, h - 1);
    EXPECT_EQ(static_cast<uint8_t>(file[54]), last.B);
    EXPECT_EQ(static_cast<uint8_t>(file[56]), last.R);
    for (size_t pad = w * 3; pad < stride; ++pad) EXPECT_EQ(file[54 + pad], '\0');

    const TPicture back = DecodeBmp(file);
    EXPECT_EQ(back.Width, w);
    EXPECT_EQ(back.Height, h);
    // The whole pixel buffer is compared, so padding bytes that slipped into the picture would be
    // noticed too.
    EXPECT_EQ(back.Pixels, p.Pixels) << w;
  }
}

TEST(Bitmap, OtherWritersLayoutsGiveTheSamePixels) {
  // One 3 x 2 picture (red, green, blue / white, black, grey) stored as
  // other programs store bitmaps.
  const TRGB want[2][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}}};
  auto bgr = [](TRGB c) { return std::string{static_cast<char>(c.B), static_cast<char>(c.G), static_cast<char>(c.R)}; };
  auto rows24 = [&](bool topDown) {
    std::string px;
    for (int i = 0; i < 2; ++i) {
      // Gives the picture row for each stored row: bottom-up files start with y = 1, top-down
      // files with y = 0.
      const int y = topDown ? i : 1 - i;
      for (int x = 0; x < 3; ++x) px += bgr(want[y][x]);
      px.append(3, '\0');  // 9 bytes padded to 12
    }
    return px;
  };
  // 8-bit palette: index i is colour i of the list.
  std::string palette;
  const TRGB colours[6] = {want[0][0], want[0][1], want[0][2], want[1][0], want[1][1], want[1][2]};
  // A palette entry is four bytes, blue, green, red and a reserved zero.
  for (TRGB c : colours) palette += bgr(c) + '\0';
  // The bottom row comes first, so indices 3 to 5 precede 0 to 2, each row padded from 3 bytes to
  // 4. The lengths are passed explicitly because the literals contain zero bytes, which would end
  // them early.
  const std::string rows8 = std::string("\3\4\5\0", 4) + std::string("\0\1\2\0", 4);
  // 32-bit with bit fields in the order R G B X, top-down.
  std::string masks;
  // Red's mask covers the lowest byte, which is the first one in the file, so the pixels below are
  // stored as R, G, B.
  Put32(masks, 0x000000FF);
  Put32(masks, 0x0000FF00);
  Put32(masks, 0x00FF0000);
  std::string rows32;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const TRGB c = want[y][x];
      // The fourth byte belongs to no mask. Its value 0x7F would visibly lighten the colours if a
      // decoder took it for alpha.
      rows32 += std::string{static_cast<char>(c.R), static_cast<char>(c.G), static_cast<char>(c.B), '\x7F'};
    }
  // 16-bit 5-5-5 cannot hold 128; its grey is 132 (16 of 31 steps).
  std::string rows16;
  for (int i = 0; i < 2; ++i) {
    const int y = 1 - i;
    for (int x = 0; x < 3; ++x) {
      const TRGB c = want[y][x];
      // Each channel keeps its upper five bits: 255 becomes 31 and must expand to full brightness
      // again, within the tolerance of 4 that the grey needs.
      Put16(rows16, static_cast<uint16_t>(((c.R >> 3) << 10) | ((c.G >> 3) << 5) | (c.B >> 3)));
    }
    // Three pixels take 6 bytes, padded to 8.
    rows16.append(2, '\0');
  }
  // An OS/2 header (12 bytes) with a 3-byte palette, 1 bit a pixel.
  std::string core;
  Put32(core, 12);
  // This older header stores width and height in 16 bits each, unlike the 32-bit fields of
  // InfoHeader, and the planes and bit depth follow.
  Put16(core, 3);
  Put16(core, 2);
  Put16(core, 1);
  Put16(core, 1);
  const std::string corePalette = std::string("\0\0\0", 3) + "\xFF\xFF\xFF";
  const std::string rows1 = std::string("\x40\0\0\0", 4) + std::string("\xA0\0\0\0", 4);  // 010 / 101

  struct Case {
    const char* name;
    std::string file;
    bool blackWhite;
    int greyTolerance;
  };
  // Compression 3 announces the three masks between header and pixels. The 8-bit case states its 6
  // colours, so the palette ends after 24 bytes; without the count a reader would expect 256
  // entries.
  const Case cases[] = {
      {"24-bit bottom-up", BmpFile(InfoHeader(3, 2, 24, 0), "", rows24(false)), false, 0},
      {"24-bit top-down", BmpFile(InfoHeader(3, -2, 24, 0), "", rows24(true)), false, 0},
      {"8-bit palette", BmpFile(InfoHeader(3, 2, 8, 0, 6), palette, rows8), false, 0},
      {"32-bit bit fields", BmpFile(InfoHeader(3, -2, 32, 3), masks, rows32), false, 0},
      {"16-bit 5-5-5", BmpFile(InfoHeader(3, 2, 16, 0), "", rows16), false, 4},
      {"1-bit OS/2", BmpFile(core, corePalette, rows1), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DecodePicture gets no hint here, so each layout must also be recognised as a bitmap from its
    // content.
    const TPicture p = DecodePicture(c.file);
    ASSERT_EQ(p.Width, 3);
    ASSERT_EQ(p.Height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        TRGB e = want[y][x];
        // One bit a pixel cannot hold the colours, so this case stores a chessboard. 0x40 is 010,
        // the bottom row, with its white pixel at x = 1, y = 1, where the sum is even.
        if (c.blackWhite) e = (x + y) % 2 == 0 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        const TRGB got = p.Pixel(x, y);
        EXPECT_NEAR(got.R, e.R, c.greyTolerance) << x << "," << y;
        EXPECT_NEAR(got.G, e.G, c.greyTolerance) << x << "," << y;
        EXPECT_NEAR(got.B, e.B, c.greyTolerance) << x << "," << y;
      }
  }
}

// ---- JPEG and PNG -------------------------------------------------------------

TEST(Jpeg, DecodesSizeAndColoursOfEveryColourSpace) {
  const TRGB teal{20, 160, 170};
  std::vector<uint8_t> grey(24 * 10, 90);
  // CMYK as Adobe's writers store it, inverted: 255 is no ink. Pure red.
  std::vector<uint8_t> cmyk;
  // Cyan and black at 255 mean no ink, magenta and yellow at 0 mean full ink, which together print
  // red. A decoder that missed the inversion would give another colour.
  for (int i = 0; i < 16 * 8; ++i) cmyk.insert(cmyk.end(), {255, 0, 0, 255});
  struct Case {
    const char* name;
    std::string data;
    int w, h;
    TRGB colour;
  };
  // 33 x 17 is no multiple of the 8-pixel block, so the decoder must crop the filled-up blocks at
  // the right and bottom edges.
  const Case cases[] = {
      {"RGB", SolidJpeg(33, 17, teal), 33, 17, teal},
      {"progressive", SolidJpeg(40, 24, teal, true), 40, 24, teal},
      {"greyscale", EncodeJpeg(24, 10, 1, JCS_GRAYSCALE, grey), 24, 10, {90, 90, 90}},
      {"CMYK", EncodeJpeg(16, 8, 4, JCS_CMYK, cmyk), 16, 8, {255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPicture p = DecodePicture(c.data);
    ASSERT_EQ(p.Width, c.w);
    ASSERT_EQ(p.Height, c.h);
    // The tolerance of 4 covers the rounding of the lossy coding and of the colour conversion.
    ExpectNear(p, c.colour, 4, c.name);
  }
}

TEST(Png, AlphaIsFlattenedOnWhite) {
  // RGBA: transparent red, opaque blue, half-transparent black, and a
  // half-transparent green.
  const std::vector<uint8_t> rgba = {255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 128, 0, 255, 0, 128};
  const TPicture p = DecodePng(EncodePng(2, 2, PNG_FORMAT_RGBA, rgba));
  ASSERT_EQ(p.Width, 2);
  ASSERT_EQ(p.Height, 2);
  // With alpha 0 nothing of the stored red may remain.
  EXPECT_EQ(p.Pixel(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(p.Pixel(1, 0), (TRGB{0, 0, 255}));
  // Alpha 128 leaves 255 - 128 = 127 parts of the white background over black. In the green pixel
  // below, the green channel is full in both colour and background and stays 255.
  EXPECT_EQ(p.Pixel(0, 1), (TRGB{127, 127, 127}));
  EXPECT_EQ(p.Pixel(1, 1), (TRGB{127, 255, 127}));

  // Grey with alpha, and plain RGB, 3 pixels wide.
  const TPicture ga = DecodePng(EncodePng(3, 1, PNG_FORMAT_GA, {0, 255, 0, 0, 200, 255}));
  EXPECT_EQ(ga.Pixel(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(ga.Pixel(1, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(ga.Pixel(2, 0), (TRGB{200, 200, 200}));
  // Three RGB pixels take 9 bytes, an odd row length that would expose row padding left in the
  // result.
  const TPicture rgb = DecodePng(EncodePng(3, 1, PNG_FORMAT_RGB, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(rgb.Pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(Png, InterlacedAndPaletteFilesGiveTheirPixels) {
  // Adam7 works in blocks of 8 x 8, so 11 x 9 also has cut-off blocks at the right and at the
  // bottom.
  const TPicture pattern = Pattern(11, 9);  // more than one Adam7 block
  EXPECT_EQ(DecodePng(EncodeInterlacedPng(pattern)).Pixels, pattern.Pixels);

  // A palette whose second colour is transparent: the expanded alpha is
  // flattened like any other.
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 3;
  img.height = 1;
  img.format = PNG_FORMAT_RGBA_COLORMAP;
  img.colormap_entries = 2;
  // Entries are R, G, B, A. The second is black with alpha 0, so the middle pixel must come out
  // white; a decoder that dropped the palette's alpha would give black.
  const uint8_t colormap[8] = {10, 20, 30, 255, 0, 0, 0, 0};
  const uint8_t indices[3] = {0, 1, 0};
  png_alloc_size_t size = 0;
  ASSERT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, indices, 0, colormap));
  std::string data(size, '\0');
  ASSERT_TRUE(png_image_write_to_memory(&img, data.data(), &size, 0, indices, 0, colormap));
  data.resize(size);
  const TPicture p = DecodePng(data);
  ASSERT_EQ(p.Width, 3);
  EXPECT_EQ(p.Pixel(0, 0), (TRGB{10, 20, 30}));
  EXPECT_EQ(p.Pixel(1, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(p.Pixel(2, 0), (TRGB{10, 20, 30}));
}

// ---- icons ------------------------------------------------------------------

// A 24-bit icon entry: colours bottom-up, then the 1-bit mask.
std::string IconDib24(int w, int h, TRGB colour, int transparentX, int transparentY) {
  // The height in the header counts the colour rows and the mask rows together, hence twice h.
  std::string s = InfoHeader(w, 2 * h, 24, 0);
  const size_t stride = (w * 3 + 3) / 4 * 4;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) row += std::string{static_cast<char>(colour.B), static_cast<char>(colour.G), static_cast<char>(colour.R)};
    row.resize(stride, '\0');
    s += row;
  }
  // The mask has one bit a pixel, and its rows are padded to 4 bytes as well: widths 1 to 32 take
  // 4 bytes, 33 takes 8.
  const size_t maskStride = (w + 31) / 32 * 4;
  for (int i = 0; i < h; ++i) {
    std::string row(maskStride, '\0');
    // Mask rows are stored bottom-up and the highest bit is the leftmost pixel. With h = 4 and the
    // transparent pixel at x 3, y 1, it is stored row i = 2 that gets 0x80 >> 3 = 0x10.
    if (h - 1 - i == transparentY) row[transparentX / 8] = static_cast<char>(0x80 >> (transparentX % 8));
    s += row;
  }
  return s;
}

TEST(Icon, LargestEntryOnWhite) {
  const TRGB navy{0, 0, 128};
  // A 32 x 32 PNG entry, its top-left pixel transparent, beside a smaller
  // BMP entry listed first: the PNG is chosen.
  std::vector<uint8_t> rgba;
  // Pixel 0 alone gets alpha 0; its colour stays red, so white at the corner can come only from
  // the alpha.
  for (int i = 0; i < 32 * 32; ++i) rgba.insert(rgba.end(), {200, 10, 10, static_cast<uint8_t>(i == 0 ? 0 : 255)});
  const std::string withPng =
      IconFile({{16, 16, 24, IconDib24(16, 16, navy, 0, 0)}, {32, 32, 32, EncodePng(32, 32, PNG_FORMAT_RGBA, rgba)}});
  const TPicture p = DecodePicture(withPng);
  ASSERT_EQ(p.Width, 32);
  ASSERT_EQ(p.Height, 32);
  EXPECT_EQ(p.Pixel(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(p.Pixel(31, 31), (TRGB{200, 10, 10}));

  // A BMP entry: its height in the header is doubled for the mask, and the
  // masked pixel (x 3, y 1) comes out white.
  const TPicture b = DecodePicture(IconFile({{5, 4, 24, IconDib24(5, 4, navy, 3, 1)}}));
  ASSERT_EQ(b.Width, 5);
  ASSERT_EQ(b.Height, 4);
  EXPECT_EQ(b.Pixel(3, 1), (TRGB{255, 255, 255}));
  // The neighbours to the left and above must keep their colour, which shows a mask that is
  // shifted or read top-down.
  EXPECT_EQ(b.Pixel(2, 1), navy);
  EXPECT_EQ(b.Pixel(3, 0), navy);

  // A 32-bit entry with alpha uses the alpha, not the mask.
  std::string dib = InfoHeader(2, 4, 32, 0);
  // Pixels are stored as B, G, R, A, so 00 00 FF FF is opaque red. The explicit length keeps the
  // zero bytes of the literals.
  dib += std::string("\0\0\xFF\xFF", 4) + std::string("\0\0\xFF\0", 4);  // bottom row: red opaque, red clear
  dib += std::string("\xFF\0\0\x80", 4) + std::string("\xFF\0\0\xFF", 4);  // top row: blue half, blue opaque
  // Two mask rows of 4 bytes each.
  dib += std::string(8, '\0');                                              // mask: nothing transparent
  const TPicture a = DecodePicture(IconFile({{2, 2, 32, dib}}));
  EXPECT_EQ(a.Pixel(0, 1), (TRGB{255, 0, 0}));
  EXPECT_EQ(a.Pixel(1, 1), (TRGB{255, 255, 255}));
  // Alpha 0x80 over white leaves 127 in red and green, while blue is full in both and stays 255.
  EXPECT_EQ(a.Pixel(0, 0), (TRGB{127, 127, 255}));
  EXPECT_EQ(a.Pixel(1, 0), (TRGB{0, 0, 255}));
}

// ---- bad input -----------------------------------------------------------------

// A JPEG's frame header rewritten to claim another size.
std::string WithJpegSize(std::string jpeg, int w, int h) {
  // FF C0 marks the frame header of a baseline JPEG; a progressive file uses another marker, so
  // this helper suits only baseline input. After the marker come two length bytes, the precision,
  // then height and width with the high byte first.
  const size_t sof = jpeg.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  jpeg[sof + 5] = static_cast<char>(h >> 8), jpeg[sof + 6] = static_cast<char>(h & 0xFF);
  jpeg[sof + 7] = static_cast<char>(w >> 8), jpeg[sof + 8] = static_cast<char>(w & 0xFF);
  return jpeg;
}

std::string WithJpegPrecision(std::string jpeg, int bits) {
  // The byte after the marker and the two length bytes is the sample precision.
  jpeg[jpeg.find("\xFF\xC0") + 4] = static_cast<char>(bits);
  return jpeg;
}

// A PNG whose header claims another size (its checksum made right again,
// so that it is the size and not the checksum that is refused).
std::string WithPngSize(std::string png, uint32_t w, uint32_t h) {
  // The 8-byte signature, the chunk length and the chunk type put the width at 16 and the height
  // at 20, both with the high byte first.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>((w >> (24 - 8 * i)) & 0xFF);
    png[20 + i] = static_cast<char>((h >> (24 - 8 * i)) & 0xFF);
  }
  uint32_t crc = 0xFFFFFFFFu;
  // The checksum covers the chunk's type and its 13 data bytes, 12 to 28, but not its length, and
  // is stored right after them at 29.
  for (int i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(png[i]);
    // The CRC-32 bit by bit: 0 - (crc & 1) is all ones when the lowest bit is set and zero
    // otherwise, so the polynomial is applied only when needed.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  return png;
}

TEST(PictureErrors, BadInputRaisesAClearError) {
  const std::string jpeg = SolidJpeg(64, 64, {10, 20, 30});
  const std::string progressive = SolidJpeg(64, 64, {10, 20, 30}, true);
  std::vector<uint8_t> rgb(64 * 64 * 3, 77);
  const std::string png = EncodePng(64, 64, PNG_FORMAT_RGB, rgb);
  const std::string bmp = EncodeBmp(Pattern(8, 8));
  std::string hugeBmp = bmp;
  // Width and height lie at 18 and 22, behind the 14-byte file header and 4 bytes into the info
  // header. The pixel data stays that of an 8 x 8 picture.
  Set32(hugeBmp, 18, 60000);
  Set32(hugeBmp, 22, 60000);
  std::string underLimitBmp = bmp;  // 9000 x 9000 is allowed, but not there
  Set32(underLimitBmp, 18, 9000);
  // 9000 rows of 27000 bytes would need 243 million bytes, so the refusal must come from comparing
  // that with the actual file length.
  Set32(underLimitBmp, 22, 9000);
  // Compression 1 is 8-bit run-length encoding; header and palette are otherwise in order, so it
  // is the compression that is refused.
  std::string rle = BmpFile(InfoHeader(2, 2, 8, 1, 2), std::string(8, '\0'), std::string(8, '\0'));
  std::string emf(88, '\0');
  // An enhanced metafile is known by a first record of type 1 and the signature " EMF" at offset
  // 40.
  Set32(emf, 0, 1);
  emf.replace(40, 4, " EMF");
  const std::string wmf = std::string("\xD7\xCD\xC6\x9A", 4) + std::string(40, '\0');
  std::string iconOutside = IconFile({{4, 4, 24, IconDib24(4, 4, {1, 2, 3}, 0, 0)}});
  // The data offset is the last field of a directory entry, 12 bytes into it, and the first entry
  // starts at 6.
  Set32(iconOutside, 6 + 12, 0x7FFFFFFF);

  struct Case {
    const char* name;
    std::string data;
    const char* hint;
    const char* message;
  };
  // message need only occur in the error, so cases that end in a library's own wording give just
  // the start. The last two differ only in the hint: for unknown content the extension decides the
  // error, with or without its dot and in upper or lower case.
  const Case cases[] = {
      {"JPEG cut in its scan", jpeg.substr(0, jpeg.size() / 2), "", "Cannot decode the JPEG image: Premature end of JPEG file"},
      {"progressive JPEG cut", progressive.substr(0, progressive.size() / 2), "", "Cannot decode the JPEG image:"},
      {"JPEG cut in its header", jpeg.substr(0, 30), "", "Cannot decode the JPEG image:"},
      {"JPEG of an unknown precision", WithJpegPrecision(jpeg, 99), "", "Cannot decode the JPEG image: Unsupported JPEG data precision 99"},
      {"JPEG claiming 60000 x 60000", WithJpegSize(jpeg, 60000, 60000), "", "The picture is too large: 60000 x 60000 pixels"},
      {"PNG cut", png.substr(0, png.size() - 30), "", "Cannot decode the PNG image:"},
      {"PNG cut in its header", png.substr(0, 20), "", "Cannot decode the PNG image:"},
      {"PNG claiming 60000 x 60000", WithPngSize(png, 60000, 60000), "", "The picture is too large: 60000 x 60000 pixels"},
      {"PNG with a bad checksum", png.substr(0, 29) + "XXXX" + png.substr(33), "", "Cannot decode the PNG image:"},
      {"BMP cut", bmp.substr(0, bmp.size() - 1), "", "Cannot decode the bitmap: the pixel data is truncated"},
      {"BMP claiming 60000 x 60000", hugeBmp, "", "The picture is too large: 60000 x 60000 pixels"},
      {"BMP claiming 9000 x 9000", underLimitBmp, "", "the pixel data is truncated"},
      {"BMP run-length encoded", rle, "", "compressed bitmaps are not supported"},
      {"BMP cut in its header", bmp.substr(0, 20), "", "Cannot decode the bitmap:"},
      {"icon entry outside the file", iconOutside, "", "its picture lies outside the file"},
      {"enhanced metafile", emf, "", "Metafile images cannot be converted"},
      {"placeable metafile", wmf, "", "Metafile images cannot be converted"},
      {"unknown content named .emf", "not a picture", ".EMF", "Metafile images cannot be converted"},
      {"unknown content named .jpg", "not a picture", "jpg", "The data is not a picture of a known kind"},
  };
  for (const Case& c : cases) {
    const std::string msg = ErrorOf([&] { DecodePicture(c.data, c.hint); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.name << ": " << msg;
  }
}

// ---- files ------------------------------------------------------------------

class PictureFiles : public qntest::TempStartFolder {};

TEST_F(PictureFiles, ConvertToBitmapByContentAndSaveBackExactly) {
  WriteFile("photo.jpg", SolidJpeg(30, 20, {240, 120, 10}));
  ConvertPictureToBmp(StartPath() + "photo.jpg", StartPath() + "photo.bmp");
  const TPicture fromJpeg = LoadPicture(StartPath() + "photo.bmp");
  ASSERT_EQ(fromJpeg.Width, 30);
  ASSERT_EQ(fromJpeg.Height, 20);
  ExpectNear(fromJpeg, {240, 120, 10}, 4, "converted JPEG");
  // Checks the content itself, since LoadPicture would also accept a JPEG that had merely been
  // copied under the new name.
  EXPECT_EQ(PictureFormatOf(ReadFile("photo.bmp")), TPictureFormat::Bmp);

  // The content decides: a PNG named ".jpg" is read as a PNG, and a file
  // may be converted onto itself.
  WriteFile("logo.jpg", EncodePng(2, 1, PNG_FORMAT_RGB, {9, 8, 7, 6, 5, 4}));
  // Source and target are the same file, so the source must be read completely before the target
  // is replaced. PNG and BMP are lossless, which allows an exact comparison.
  ConvertPictureToBmp(StartPath() + "logo.jpg", StartPath() + "logo.jpg");
  EXPECT_EQ(LoadPicture(StartPath() + "logo.jpg").Pixels, (std::vector<uint8_t>{9, 8, 7, 6, 5, 4}));

  const TPicture p = Pattern(7, 3);
  SaveBmp(p, StartPath() + "pattern.bmp");
  EXPECT_EQ(LoadPicture(StartPath() + "pattern.bmp").Pixels, p.Pixels);
  // The complete list of names shows that saving left no temporary file behind. It is sorted
  // because a directory iterator promises no order.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"logo.jpg", "pattern.bmp", "photo.bmp", "photo.jpg"}));
}

TEST_F(PictureFiles, FailuresWriteNothing) {
  WriteFile("empty.png", "");
  WriteFile("cut.jpg", SolidJpeg(16, 16, {1, 2, 3}).substr(0, 200));
  WriteFile("drawing.wmf", "anything");
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"missing.png", "The picture file \"%s\" does not exist"},
      {"empty.png", "The picture file \"%s\" is empty"},
      {"cut.jpg", "Cannot decode the JPEG image"},
      {"drawing.wmf", "Metafile images cannot be converted"},
  };
  for (const Case& c : cases) {
    const std::string src = StartPath() + c.source;
    std::string want = c.message;
    // The folder is known only at run time, so the full path is put in here; messages without the
    // placeholder are used as they are.
    if (const size_t at = want.find("%s"); at != std::string::npos) want.replace(at, 2, src);
    const std::string msg = ErrorOf([&] { ConvertPictureToBmp(src, StartPath() + "out.bmp"); });
    EXPECT_NE(msg.find(want), std::string::npos) << c.source << ": " << msg;
    // The target must not even exist after a failed conversion, empty or partly written.
    EXPECT_FALSE(std::filesystem::exists(Dir() / "out.bmp")) << c.source;
  }
  // A folder that does not exist: the writer's error, and no part file.
  EXPECT_THROW(SaveBmp(Pattern(2, 2), StartPath() + "nofolder/out.bmp"), Exception);
  // Saving must not create the folder it was asked to write to.
  EXPECT_FALSE(std::filesystem::exists(Dir() / "nofolder"));
}

TEST(Picture, CopiedInTheLayoutOfARGB24Surface) {
  // Two of the four pixels are left unset; the check of out[1] relies on a new picture being
  // white.
  TPicture p(2, 2);
  p.SetPixel(0, 0, {0x12, 0x34, 0x56});
  p.SetPixel(1, 1, {0xAB, 0xCD, 0xEF});
  std::vector<uint32_t> out(2 * 3, 0);  // a stride wider than the row
  // A stride of 12 bytes is three 32-bit values for two pixels, so the second row starts at out[3]
  // and pixel (1, 1) lands in out[4].
  CopyToXrgb32(p, reinterpret_cast<unsigned char*>(out.data()), 12);
  // Read as a 32-bit number, a pixel is 0xXXRRGGBB, and the unused top byte is expected to be FF.
  EXPECT_EQ(out[0], 0xFF123456u);
  EXPECT_EQ(out[1], 0xFFFFFFFFu);
  EXPECT_EQ(out[2], 0u) << "the stride's padding is left alone";
  EXPECT_EQ(out[4], 0xFFABCDEFu);
}

}  // namespace
