// JPEG and PNG decoding. Both libraries report a fatal error through a
// callback that must not return; it goes back to the decoding function with
// longjmp. Everything that function touches lives in a job object of its
// caller, so the jump skips no destructor and reads no local changed since
// setjmp; the caller's guard releases the library's objects on every path.

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/image/Image.h"

namespace {

void CheckPictureSize(uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) throw EImageError("The picture has no pixels");
  if (w > static_cast<uint64_t>(MaxPicturePixels) || h > static_cast<uint64_t>(MaxPicturePixels) ||
      w * h > static_cast<uint64_t>(MaxPicturePixels))
    throw EImageError("The picture is too large: " + std::to_string(w) + " x " + std::to_string(h) +
                      " pixels (at most " + std::to_string(MaxPicturePixels) + ")");
}

// ---- JPEG -------------------------------------------------------------------

struct JpegJob {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool tooLarge = false;
  bool created = false;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  JpegJob* job = static_cast<JpegJob*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, job->message);
  std::longjmp(job->jump, 1);
}

// libjpeg only warns when the data ends early or is damaged, and fills the
// rest of the picture with grey; such a file is refused, not drawn half.
void JpegMessage(j_common_ptr cinfo, int level) {
  if (level != -1) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      JpegFail(cinfo);
    default:
      break;
  }
}

struct JpegGuard {
  JpegJob* job;
  ~JpegGuard() {
    if (job->created) jpeg_destroy_decompress(&job->cinfo);
  }
};

void CmykToRgb(const uint8_t* in, uint8_t* out, int w, bool inverted) {
  for (int x = 0; x < w; ++x, in += 4, out += 3) {
    const int c = inverted ? in[0] : 255 - in[0], m = inverted ? in[1] : 255 - in[1];
    const int y = inverted ? in[2] : 255 - in[2], k = inverted ? in[3] : 255 - in[3];
    out[0] = static_cast<uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
}

// Returns false with job->message set when libjpeg failed.
bool RunJpeg(JpegJob* job, std::string_view data, TPicture* out, std::vector<uint8_t>* cmykRow) {
  job->cinfo.err = jpeg_std_error(&job->err);
  job->err.error_exit = JpegFail;
  job->err.emit_message = JpegMessage;
  job->cinfo.client_data = job;
  if (setjmp(job->jump)) return false;
  jpeg_create_decompress(&job->cinfo);
  job->created = true;
  // A progressive file keeps all its coefficients in memory; this bounds
  // them for a picture within the pixel limit.
  job->cinfo.mem->max_memory_to_use = 1L << 30;
  jpeg_mem_src(&job->cinfo, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&job->cinfo, TRUE);
  const bool cmyk = job->cinfo.jpeg_color_space == JCS_CMYK || job->cinfo.jpeg_color_space == JCS_YCCK;
  job->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  const uint64_t w = job->cinfo.image_width, h = job->cinfo.image_height;
  if (w == 0 || h == 0 || w * h > static_cast<uint64_t>(MaxPicturePixels)) {
    job->tooLarge = true;
    return false;
  }
  jpeg_start_decompress(&job->cinfo);
  *out = TPicture(static_cast<int>(job->cinfo.output_width), static_cast<int>(job->cinfo.output_height));
  if (cmyk) cmykRow->resize(static_cast<size_t>(out->Width) * 4);
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    uint8_t* row = out->Row(static_cast<int>(job->cinfo.output_scanline));
    JSAMPROW target = cmyk ? cmykRow->data() : row;
    jpeg_read_scanlines(&job->cinfo, &target, 1);
    // Adobe's files store CMYK inverted, and they are nearly all there are.
    if (cmyk) CmykToRgb(cmykRow->data(), row, out->Width, job->cinfo.saw_Adobe_marker);
  }
  // The end marker is not awaited: a file cut after its last scan still
  // holds the whole picture.
  return true;
}

// ---- PNG --------------------------------------------------------------------

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string_view data;
  size_t pos = 0;
  char message[200] = {};
  bool tooLarge = false;
  uint64_t claimedW = 0, claimedH = 0;
};

[[noreturn]] void PngFail(png_structp png, png_const_charp msg) {
  PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", msg ? msg : "unknown error");
  png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (n > job->data.size() - job->pos) png_error(png, "the file ends before the picture does");
  std::memcpy(out, job->data.data() + job->pos, n);
  job->pos += n;
}

struct PngGuard {
  PngJob* job;
  ~PngGuard() {
    if (job->png) png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, nullptr);
  }
};

inline uint8_t OnWhite(int c, int a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

bool RunPng(PngJob* job, TPicture* out, std::vector<uint8_t>* buffer, std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_set_read_fn(job->png, job, PngRead);
  png_read_info(job->png, job->info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(job->png, job->info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (static_cast<uint64_t>(w) * h > static_cast<uint64_t>(MaxPicturePixels)) {
    job->tooLarge = true;
    job->claimedW = w;
    job->claimedH = h;
    return false;
  }
  rows->resize(h);
  png_set_expand(job->png);
  png_set_strip_16(job->png);
  png_set_gray_to_rgb(job->png);
  png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);
  const int channels = png_get_channels(job->png, job->info);
  const size_t rowBytes = png_get_rowbytes(job->png, job->info);
  if ((channels != 3 && channels != 4) || rowBytes != static_cast<size_t>(w) * channels)
    png_error(job->png, "unsupported pixel layout");
  *out = TPicture(static_cast<int>(w), static_cast<int>(h));
  if (channels == 3) {
    for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = out->Row(static_cast<int>(y));
  } else {
    buffer->resize(rowBytes * h);
    for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = buffer->data() + rowBytes * y;
  }
  png_read_image(job->png, rows->data());
  if (channels == 4) {
    for (png_uint_32 y = 0; y < h; ++y) {
      const uint8_t* in = (*rows)[y];
      uint8_t* o = out->Row(static_cast<int>(y));
      for (png_uint_32 x = 0; x < w; ++x, in += 4, o += 3) {
        o[0] = OnWhite(in[0], in[3]);
        o[1] = OnWhite(in[1], in[3]);
        o[2] = OnWhite(in[2], in[3]);
      }
    }
  }
  return true;
}

}  // namespace

TPicture DecodeJpeg(std::string_view Data) {
  JpegJob job;
  JpegGuard guard{&job};
  TPicture pic;
  std::vector<uint8_t> cmykRow;
  if (!RunJpeg(&job, Data, &pic, &cmykRow)) {
    if (job.tooLarge) CheckPictureSize(job.cinfo.image_width, job.cinfo.image_height);
    throw EImageError(std::string("Cannot decode the JPEG image: ") + job.message);
  }
  return pic;
}

TPicture DecodePng(std::string_view Data) {
  PngJob job;
  job.data = Data;
  PngGuard guard{&job};
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, PngFail, PngWarn);
  if (!job.png) throw EImageError("Cannot decode the PNG image: out of memory");
  job.info = png_create_info_struct(job.png);
  if (!job.info) throw EImageError("Cannot decode the PNG image: out of memory");
  TPicture pic;
  std::vector<uint8_t> buffer;
  std::vector<png_bytep> rows;
  if (!RunPng(&job, &pic, &buffer, &rows)) {
    if (job.tooLarge) CheckPictureSize(job.claimedW, job.claimedH);
    throw EImageError(std::string("Cannot decode the PNG image: ") + job.message);
  }
  return pic;
}
