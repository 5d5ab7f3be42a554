#pragma once
// Reading back a written PDF with the poppler tools and qpdf, the way a
// person checks a document: pages, sizes, fonts, text, pixels.

#include <cairo.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "tests/support/CupsQueue.h"

namespace pdftools {

inline std::string Run(const std::string& program, const std::vector<std::string>& args) {
  const TProcessResult r = RunProcess(program, args);
  EXPECT_EQ(r.ExitCode, 0) << program << ": " << r.StdErr;
  return r.StdOut;
}

// qpdf's structural check; "" when the file passes, else its complaint.
inline std::string Check(const std::string& file) {
  const TProcessResult r = RunProcess("qpdf", {"--check", file});
  return r.ExitCode == 0 ? "" : r.StdOut + r.StdErr;
}

inline std::string InfoLine(const std::string& info, const std::string& key) {
  std::istringstream in(info);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) {
      std::string v = line.substr(key.size());
      const size_t a = v.find_first_not_of(' ');
      return a == std::string::npos ? "" : v.substr(a);
    }
  return "";
}

inline int Pages(const std::string& file) { return std::stoi(InfoLine(Run("pdfinfo", {file}), "Pages:")); }

// "596 x 842 pts" of that page.
inline std::string PageSize(const std::string& file, int page) {
  const std::string p = std::to_string(page);
  std::string s = InfoLine(Run("pdfinfo", {"-f", p, "-l", p, file}), "Page" + std::string(5 - p.size(), ' ') + p + " size:");
  const size_t paren = s.find(" (");
  return paren == std::string::npos ? s : s.substr(0, paren);
}

struct TFontRow {
  std::string name, type;
  bool embedded = false, subset = false;
};

inline std::vector<TFontRow> Fonts(const std::string& file) {
  std::istringstream in(Run("pdffonts", {file}));
  std::vector<TFontRow> rows;
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    TFontRow r;
    std::string word, emb, sub;
    f >> r.name;
    // The type may take two words ("TrueType (CID)", "CID TrueType").
    std::vector<std::string> rest;
    while (f >> word) rest.push_back(word);
    if (rest.size() < 5) continue;
    // name type... encoding emb sub uni object ID
    emb = rest[rest.size() - 5];
    sub = rest[rest.size() - 4];
    r.embedded = emb == "yes";
    r.subset = sub == "yes";
    rows.push_back(r);
  }
  return rows;
}

inline std::string Text(const std::string& file, int page) {
  const std::string p = std::to_string(page);
  return Run("pdftotext", {"-layout", "-f", p, "-l", p, file, "-"});
}

// What the print queue received for each job after afterJob, as text: a
// PDF job by its first page's text (through scratch, a file the caller may
// overwrite), any other job as its bytes. Other tests print to the same
// server at the same time: a test tells its own jobs apart by what they
// hold, never by their numbers alone.
inline std::vector<std::string> JobTextsSince(const qntest::TCupsQueue& queue, int afterJob,
                                              const std::string& scratch) {
  std::vector<std::string> out;
  for (int job = afterJob + 1; job <= queue.LastJobId(); ++job) {
    if (!queue.WaitCompleted(job)) continue;
    std::string text = queue.Received(job);
    if (text.rfind("%PDF", 0) == 0) {
      {
        std::ofstream f(scratch, std::ios::binary | std::ios::trunc);
        f << text;
      }
      text = Text(scratch, 1);
    }
    out.push_back(text);
  }
  return out;
}

// A page rasterised at 72 pixels per inch: one pixel per point.
class TRaster {
 public:
  TRaster(const std::string& file, int page, const std::string& outStem) {
    const std::string p = std::to_string(page);
    Run("pdftoppm", {"-r", "72", "-png", "-f", p, "-l", p, "-singlefile", file, outStem});
    surface_ = cairo_image_surface_create_from_png((outStem + ".png").c_str());
  }
  explicit TRaster(const std::string& png) { surface_ = cairo_image_surface_create_from_png(png.c_str()); }
  ~TRaster() { cairo_surface_destroy(surface_); }
  TRaster(const TRaster&) = delete;
  TRaster& operator=(const TRaster&) = delete;

  bool Ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(surface_); }
  int Height() const { return cairo_image_surface_get_height(surface_); }
  // Mean of red, green and blue: 0 black, 255 white.
  int Gray(int x, int y) const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const auto px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    return static_cast<int>((((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3);
  }
  bool Dark(int x, int y) const { return Gray(x, y) < 128; }
  bool White(int x, int y) const { return Gray(x, y) > 240; }

 private:
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace pdftools
