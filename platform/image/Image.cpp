/*
 * Decodes picture bytes into 24-bit RGB rows and writes such rows out as a bitmap file.
 * LoadPicture reads a file and passes its bytes to DecodePicture, which chooses a decoder by what
 * PictureFormatOf finds; bitmap files and the icon entries that are not PNG both end in DecodeDib.
 * The little-endian readers check no bounds, so their callers must test the length first.
 * CheckSize has to pass before pixels are allocated. In the other direction SaveBmp encodes in
 * memory, writes a temporary file and renames it over the target.
 */
#include "platform/image/Image.h"

#include <bit>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/rtl/FileUtils.h"

namespace {

// Built byte by byte, so neither alignment nor the machine's byte order matters: 34 12 gives
// 0x1234. The caller guarantees that at + 2 lies within d.
uint16_t U16(std::string_view d, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(d.data() + at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t U32(std::string_view d, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(d.data() + at);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The same 32 bits read as signed, so FF FF FF FF is -1; a top-down bitmap announces itself by
// such a negative height.
int32_t I32(std::string_view d, size_t at) { return static_cast<int32_t>(U32(d, at)); }

void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Each side is tested before the product, so w * h is at most 10^16 and cannot overflow 64 bits
// whatever a header claims.
void CheckSize(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) throw EImageError("The picture has no pixels");
  if (w > MaxPicturePixels || h > MaxPicturePixels || w * h > MaxPicturePixels)
    throw EImageError("The picture is too large: " + std::to_string(w) + " x " + std::to_string(h) +
                      " pixels (at most " + std::to_string(MaxPicturePixels) + ")");
}

// Drops one leading dot and lowers ASCII letters only, independent of the locale: ".WMF" becomes
// "wmf".
std::string LowerHint(std::string_view hint) {
  if (!hint.empty() && hint.front() == '.') hint.remove_prefix(1);
  std::string s(hint);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

[[noreturn]] void BadBmp(const std::string& why) { throw EImageError("Cannot decode the bitmap: " + why); }

// One channel of a bit-field pixel scaled to 0..255.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;
  // For the mask 0x03E0 shift is 5 and max is 31 (five bits). The power is taken in 64 bits
  // because a mask of all 32 bits would overflow a 32-bit shift.
  explicit Field(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = (uint64_t(1) << std::popcount(m)) - 1;
  }
  // Rounds to the nearest: 16 of 31 gives (16 * 255 + 15) / 31 = 132. An absent channel returns 0
  // before max, then 0 too, could be divided by.
  uint8_t Of(uint32_t px) const {
    if (mask == 0) return 0;
    return static_cast<uint8_t>((uint64_t((px & mask) >> shift) * 255 + max / 2) / max);
  }
};

// Blends one channel with white, rounded: a = 255 gives c back, a = 0 gives 255, and black at a =
// 128 gives 127.
inline uint8_t OnWhite(int c, int a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// A device-independent bitmap: its header at the start of Dib. A file gives
// where its pixels start; an icon entry has them after the colour table,
// twice the picture's height (the colours, then the 1-bit transparency
// mask).
TPicture DecodeDib(std::string_view dib, int64_t pixelOffset, bool icon) {
  if (dib.size() < 12) BadBmp("the header is truncated");
  const uint32_t headerSize = U32(dib, 0);
  int64_t w, h;
  int bpp;
  uint32_t compression = 0, colours = 0;
  size_t paletteEntry = 4;
  // The short header has 16-bit sizes, no compression field and colour table entries of three
  // bytes instead of four.
  if (headerSize == 12) {
    w = U16(dib, 4);
    h = static_cast<int16_t>(U16(dib, 6));
    bpp = U16(dib, 10);
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= 1024) {
    if (dib.size() < headerSize) BadBmp("the header is truncated");
    w = I32(dib, 4);
    h = I32(dib, 8);
    bpp = U16(dib, 14);
    compression = U32(dib, 16);
    colours = U32(dib, 32);
  } else {
    BadBmp("unknown header size " + std::to_string(headerSize));
  }
  // Since h is 64 bits wide, even the lowest 32-bit height can be negated; CheckSize then refuses
  // it.
  const bool topDown = h < 0;
  if (topDown) h = -h;
  // An icon of 32 rows states a height of 64. Halving comes before CheckSize, so a height of 1 is
  // refused as having no pixels.
  if (icon) h /= 2;
  CheckSize(w, h);

  uint32_t masks[4] = {0, 0, 0, 0};
  // Moves forward past the masks and the colour table as they are found, and ends where the pixels
  // start if no offset was given.
  size_t tableAt = headerSize;
  if (compression == 3 || compression == 6) {  // bit fields (with alpha)
    if (bpp != 16 && bpp != 32) BadBmp("bit fields with " + std::to_string(bpp) + " bits a pixel");
    const int n = compression == 6 ? 4 : 3;
    // A header of at least 52 bytes (56 with alpha) contains the masks at offset 40. A shorter one
    // is followed by them, which pushes the colour table back.
    if (headerSize >= 40 + 4u * n) {
      for (int i = 0; i < n; ++i) masks[i] = U32(dib, 40 + 4 * i);
    } else {
      if (dib.size() < headerSize + 4u * n) BadBmp("the colour masks are truncated");
      for (int i = 0; i < n; ++i) masks[i] = U32(dib, headerSize + 4 * i);
      tableAt += 4u * n;
    }
  } else if (compression != 0) {
    BadBmp("compressed bitmaps are not supported");
  } else if (bpp == 16) {
    // Without masks of its own a 16-bit pixel is five bits each of red, green and blue, the top
    // bit unused.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bpp == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    // An icon's fourth byte is its alpha; a plain bitmap's is unused.
    if (icon) masks[3] = 0xFF000000u;
  }
  // Must come before the palette code, which shifts by bpp and counts on it being 1, 4 or 8 there.
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    BadBmp(std::to_string(bpp) + " bits a pixel are not supported");

  std::vector<TRGB> palette;
  if (bpp <= 8) {
    const uint32_t most = 1u << bpp;
    // A count of 0, or one above what the depth can index, means the full table: 256 entries at 8
    // bits.
    const uint32_t n = colours == 0 || colours > most ? most : colours;
    if (tableAt + size_t(n) * paletteEntry > dib.size()) BadBmp("the colour table is truncated");
    // Sized for every index the depth can express, so the pixel loop needs no range test.
    palette.resize(most);  // indices past the table are black
    for (uint32_t i = 0; i < n; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(dib.data() + tableAt + i * paletteEntry);
      palette[i] = {p[2], p[1], p[0]};
    }
    tableAt += size_t(n) * paletteEntry;
  }
  if (pixelOffset < 0) pixelOffset = static_cast<int64_t>(tableAt);

  // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, so 8 words or 32
  // bytes.
  const uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
  // The offset is compared first so that the subtraction cannot wrap. This one test covers every
  // pixel read in the loop below.
  if (uint64_t(pixelOffset) > dib.size() || stride * uint64_t(h) > dib.size() - uint64_t(pixelOffset))
    BadBmp("the pixel data is truncated");

  TPicture pic(static_cast<int>(w), static_cast<int>(h));
  const Field r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
  bool anyAlpha = false;
  std::vector<uint8_t> alpha;
  // Alpha is set aside by output position, because only after the last pixel is it known whether
  // it means anything.
  if (masks[3] != 0) alpha.resize(size_t(w) * size_t(h));
  for (int64_t y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const uint8_t*>(dib.data() + pixelOffset + stride * y);
    // Stored bottom-up unless the height was negative: with 3 rows, the first stored one goes to
    // row 2.
    const int64_t row = topDown ? y : h - 1 - y;
    uint8_t* out = pic.Row(static_cast<int>(row));
    for (int64_t x = 0; x < w; ++x, out += 3) {
      TRGB c;
      switch (bpp) {
        // The leftmost pixel is the highest bit: x = 10 takes byte 1 shifted right by 5. With 4
        // bits a pixel, even x takes the high half.
        case 1: c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: c = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: c = palette[src[x]]; break;
        case 24: c = {src[3 * x + 2], src[3 * x + 1], src[3 * x]}; break;
        case 16: {
          const uint32_t px = uint32_t(src[2 * x]) | (uint32_t(src[2 * x + 1]) << 8);
          c = {r.Of(px), g.Of(px), b.Of(px)};
          break;
        }
        default: {
          const uint32_t px = U32(std::string_view(reinterpret_cast<const char*>(src), stride), 4 * x);
          c = {r.Of(px), g.Of(px), b.Of(px)};
          if (!alpha.empty()) {
            const uint8_t av = a.Of(px);
            alpha[size_t(row) * w + x] = av;
            // Alpha that is 0 throughout counts as no alpha; otherwise such a picture would turn
            // entirely white.
            anyAlpha |= av != 0;
          }
        }
      }
      out[0] = c.R, out[1] = c.G, out[2] = c.B;
    }
  }

  if (anyAlpha) {
    for (size_t i = 0; i < alpha.size(); ++i) {
      uint8_t* p = pic.Pixels.data() + 3 * i;
      for (int k = 0; k < 3; ++k) p[k] = OnWhite(p[k], alpha[i]);
    }
  } else if (icon) {
    // Without alpha the mask after the colours marks the transparent
    // pixels. Old icons may leave it out.
    const uint64_t maskAt = uint64_t(pixelOffset) + stride * h;
    // The mask has one bit a pixel and its own padding: a width of 48 takes 8 bytes a row.
    const uint64_t maskStride = ((uint64_t(w) + 31) / 32) * 4;
    // A mask that is missing or cut short is skipped, and the picture stays opaque.
    if (maskAt + maskStride * h <= dib.size()) {
      for (int64_t y = 0; y < h; ++y) {
        const auto* m = reinterpret_cast<const uint8_t*>(dib.data() + maskAt + maskStride * y);
        uint8_t* out = pic.Row(static_cast<int>(h - 1 - y));
        for (int64_t x = 0; x < w; ++x)
          if ((m[x >> 3] >> (7 - (x & 7))) & 1) std::memset(out + 3 * x, 255, 3);
      }
    }
  }
  return pic;
}

// substr clamps to the data's end, so data shorter than magic compares unequal instead of raising.
bool StartsWith(std::string_view d, std::string_view magic) { return d.substr(0, magic.size()) == magic; }

}  // namespace

TPicture::TPicture(int AWidth, int AHeight, TRGB Background) {
  CheckSize(AWidth, AHeight);
  Width = AWidth;
  Height = AHeight;
  Pixels.resize(size_t(AWidth) * size_t(AHeight) * 3);
  if (Background == TRGB{255, 255, 255}) {
    std::memset(Pixels.data(), 255, Pixels.size());
  } else {
    for (size_t i = 0; i < Pixels.size(); i += 3)
      Pixels[i] = Background.R, Pixels[i + 1] = Background.G, Pixels[i + 2] = Background.B;
  }
}

// Coordinates are not checked; x and y must lie within Width and Height.
TRGB TPicture::Pixel(int x, int y) const {
  const uint8_t* p = Row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

void TPicture::SetPixel(int x, int y, TRGB c) {
  uint8_t* p = Row(y) + 3 * x;
  p[0] = c.R, p[1] = c.G, p[2] = c.B;
}

TPictureFormat PictureFormatOf(std::string_view Data, std::string_view ExtHint) {
  if (StartsWith(Data, "BM")) return TPictureFormat::Bmp;
  if (StartsWith(Data, "\x89PNG\r\n\x1a\n")) return TPictureFormat::Png;
  if (StartsWith(Data, "\xFF\xD8\xFF")) return TPictureFormat::Jpeg;
  // The lengths are explicit because these signatures begin with a zero byte: as plain C strings
  // they would be empty and match any data.
  if (Data.size() >= 6 && (StartsWith(Data, std::string_view("\0\0\1\0", 4)) ||
                           StartsWith(Data, std::string_view("\0\0\2\0", 4))) && U16(Data, 4) > 0)
    return TPictureFormat::Icon;
  // Enhanced metafile: its header record (type 1) with the signature " EMF".
  if (Data.size() >= 44 && U32(Data, 0) == 1 && Data.substr(40, 4) == " EMF") return TPictureFormat::Metafile;
  // Windows metafile: placeable, or its plain header (type 1 or 2, 9 words).
  if (StartsWith(Data, "\xD7\xCD\xC6\x9A")) return TPictureFormat::Metafile;
  if (Data.size() >= 6 && (U16(Data, 0) == 1 || U16(Data, 0) == 2) && U16(Data, 2) == 9 &&
      (U16(Data, 4) == 0x100 || U16(Data, 4) == 0x300))
    return TPictureFormat::Metafile;
  const std::string hint = LowerHint(ExtHint);
  if (hint == "emf" || hint == "wmf") return TPictureFormat::Metafile;
  return TPictureFormat::Unknown;
}

TPicture DecodeBmp(std::string_view Data) {
  if (Data.size() < 14 + 12 || !StartsWith(Data, "BM")) BadBmp("the file header is truncated");
  const uint32_t offset = U32(Data, 10);
  // Keeps the offset passed on from being negative, which DecodeDib would take as "no offset
  // given".
  if (offset < 14 + 12) BadBmp("the pixel offset is out of range");
  // The file counts the offset from its start, DecodeDib from 14 bytes later: 54 becomes 40.
  return DecodeDib(Data.substr(14), int64_t(offset) - 14, false);
}

TPicture DecodeIcon(std::string_view Data) {
  if (Data.size() < 6) throw EImageError("Cannot decode the icon: the header is truncated");
  const uint16_t count = U16(Data, 4);
  if (count == 0 || Data.size() < 6 + 16u * count)
    throw EImageError("Cannot decode the icon: the entry table is truncated");
  int best = -1;
  int64_t bestArea = -1;
  int bestBits = -1;
  for (int i = 0; i < count; ++i) {
    const size_t e = 6 + 16u * i;
    // One byte cannot hold 256, so a stored 0 stands for it.
    const int w = static_cast<uint8_t>(Data[e]) == 0 ? 256 : static_cast<uint8_t>(Data[e]);
    const int h = static_cast<uint8_t>(Data[e + 1]) == 0 ? 256 : static_cast<uint8_t>(Data[e + 1]);
    const int bits = U16(Data, e + 6);
    // The larger area wins, then the higher bit count; on a full tie the earlier entry stays.
    // Starting at -1 makes the first entry always qualify.
    if (int64_t(w) * h > bestArea || (int64_t(w) * h == bestArea && bits > bestBits)) {
      best = i;
      bestArea = int64_t(w) * h;
      bestBits = bits;
    }
  }
  const size_t e = 6 + 16u * best;
  const uint64_t size = U32(Data, e + 8), at = U32(Data, e + 12);
  // at is compared before it is subtracted, so no wrapped difference can let an entry reach past
  // the data.
  if (size == 0 || at > Data.size() || size > Data.size() - at)
    throw EImageError("Cannot decode the icon: its picture lies outside the file");
  const std::string_view entry = Data.substr(at, size);
  if (PictureFormatOf(entry) == TPictureFormat::Png) return DecodePng(entry);
  return DecodeDib(entry, -1, true);
}

TPicture DecodePicture(std::string_view Data, std::string_view ExtHint) {
  // Running out of memory in any decoder becomes an EImageError, so callers have one exception
  // type to handle for it.
  try {
    switch (PictureFormatOf(Data, ExtHint)) {
      case TPictureFormat::Bmp: return DecodeBmp(Data);
      case TPictureFormat::Png: return DecodePng(Data);
      case TPictureFormat::Jpeg: return DecodeJpeg(Data);
      case TPictureFormat::Icon: return DecodeIcon(Data);
      case TPictureFormat::Metafile: throw EImageError("Metafile images cannot be converted");
      case TPictureFormat::Unknown: break;
    }
  } catch (const std::bad_alloc&) {
    throw EImageError("Not enough memory to decode the picture");
  }
  throw EImageError("The data is not a picture of a known kind (BMP, PNG, JPEG or icon)");
}

TPicture LoadPicture(const std::string& Path, std::string_view ExtHint) {
  const std::string local = ToLocalPath(Path);
  // With ec the file queries report failure without raising. A failed size query returns the
  // largest possible value and so is refused as too large.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(local, ec)) throw EImageError("The picture file \"" + Path + "\" does not exist");
  // Far beyond any picture within the pixel limit; not read into memory.
  if (std::filesystem::file_size(local, ec) > (uint64_t(1) << 30))
    throw EImageError("The picture file \"" + Path + "\" is too large");
  const std::string data = ReadFileToString(local);
  if (data.empty()) throw EImageError("The picture file \"" + Path + "\" is empty");
  const std::string hint = ExtHint.empty() ? ExtractFileExt(local) : std::string(ExtHint);
  return DecodePicture(data, hint);
}

std::string EncodeBmp(const TPicture& Picture) {
  if (Picture.Empty()) throw EImageError("An empty picture cannot be saved as a bitmap");
  // Rounds up to a multiple of 4: a width of 5 takes 15 bytes, stride 16, pad 1.
  const uint32_t stride = (uint32_t(Picture.Width) * 3 + 3) & ~3u;
  const uint64_t imageSize = uint64_t(stride) * Picture.Height;
  // The file size field has 32 bits and includes the 54 header bytes (14 for the file, 40 for the
  // bitmap).
  if (imageSize > 0xFFFFFFFFu - 54) throw EImageError("The picture is too large for a bitmap file");
  std::string s;
  s.reserve(54 + imageSize);
  s += "BM";
  Put32(s, static_cast<uint32_t>(54 + imageSize));
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(Picture.Width));
  Put32(s, static_cast<uint32_t>(Picture.Height));  // positive: bottom row first
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, 0);  // uncompressed
  Put32(s, static_cast<uint32_t>(imageSize));
  Put32(s, 3780);  // 96 pixels an inch
  Put32(s, 3780);
  Put32(s, 0);
  Put32(s, 0);
  const size_t pad = stride - size_t(Picture.Width) * 3;
  for (int y = Picture.Height - 1; y >= 0; --y) {
    const uint8_t* p = Picture.Row(y);
    for (int x = 0; x < Picture.Width; ++x, p += 3) {
      s.push_back(static_cast<char>(p[2]));
      s.push_back(static_cast<char>(p[1]));
      s.push_back(static_cast<char>(p[0]));
    }
    s.append(pad, '\0');
  }
  return s;
}

void SaveBmp(const TPicture& Picture, const std::string& Path) {
  // Encoding precedes any file access, so a picture that cannot be encoded leaves the disk
  // untouched.
  const std::string data = EncodeBmp(Picture);
  const std::string local = ToLocalPath(Path);
  // Beside the target, so the rename stays within one file system and replaces the old file in one
  // step.
  const std::string part = local + ".part";
  try {
    WriteStringToFile(part, data);
  } catch (...) {
    // Removal reports through ec, so a failure here cannot replace the exception being passed on.
    std::error_code ec;
    std::filesystem::remove(part, ec);
    throw;
  }
  std::error_code ec;
  std::filesystem::rename(part, local, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    throw EImageError("The bitmap \"" + Path + "\" cannot be written");
  }
}

void ConvertPictureToBmp(const std::string& Source, const std::string& Dest, std::string_view ExtHint) {
  // The source is completely in memory before saving begins, which is what lets Source and Dest be
  // the same file.
  SaveBmp(LoadPicture(Source, ExtHint), Dest);
}

// Dest must hold Height rows of Stride bytes, aligned for 32-bit words; bytes past Width * 4 in a
// row are left as they were. The pixel (1, 2, 3) becomes 0xFF010203.
void CopyToXrgb32(const TPicture& Picture, unsigned char* Dest, int Stride) {
  for (int y = 0; y < Picture.Height; ++y) {
    const uint8_t* p = Picture.Row(y);
    auto* out = reinterpret_cast<uint32_t*>(Dest + static_cast<ptrdiff_t>(y) * Stride);
    for (int x = 0; x < Picture.Width; ++x, p += 3)
      out[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
}
