// A page of the job "htmlreport" as a browser shows it: Debian's headless
// Chromium, started with an argument list on the page's file URL and ended
// by its id at a time limit, takes a screenshot and dumps the parsed page.
// Down one pixel column through the table the row colours come in the
// order the page gives them; the parsed cells read the golden's texts, the
// 8-bit page's characters read as what they are.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "platform/os/Process.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/StrUtils.h"
#include "tests/runner/e2e_htmlreport_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/bin/chromium";

struct TImage {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 0xRRGGBB, row by row
  uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// The PNG as 8-bit RGB, whatever its own format.
bool ReadPng(const std::string& path, TImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return false;
  image.Width = static_cast<int>(png.width);
  image.Height = static_cast<int>(png.height);
  image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height);
  for (size_t i = 0; i < image.Pixels.size(); ++i)
    image.Pixels[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  return true;
}

std::string Hex(uint32_t c) {
  if (c == 0xFFFFFF) return "white";
  char b[8];
  std::snprintf(b, sizeof b, "#%06X", c);
  return b;
}

// The texts of the table cells in order: tags dropped, the entities a page
// or a browser's serialisation writes read as their characters.
Texts CellTexts(const std::string& html) {
  Texts out;
  static const std::regex cell("<td[^>]*>([\\s\\S]*?)</td>", std::regex::icase);
  static const std::regex tag("<[^>]*>");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator(); ++it) {
    std::string t = std::regex_replace((*it)[1].str(), tag, "");
    t = StringReplace(t, "&nbsp;", "\xC2\xA0", true);
    t = StringReplace(t, "&#337;", "\xC5\x91", true);
    t = StringReplace(t, "&lt;", "<", true);
    t = StringReplace(t, "&gt;", ">", true);
    t = StringReplace(t, "&amp;", "&", true);
    out.push_back(Trim(t));
  }
  return out;
}

class E2eHtmlReportRender : public HtmlReportTest {
 protected:
  TProcessResult Chromium(const std::vector<std::string>& extra, const std::string& page) {
    std::vector<std::string> args{"--headless",  "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                  "--lang=en-US", "--user-data-dir=" + StartPath() + "chromium-profile",
                                  "--window-size=1024,768"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("file://" + page);
    return RunProcess(kChromium, args, std::chrono::seconds(120));
  }
};

TEST_P(E2eHtmlReportRender, TheBrowserShowsTheRowsAndReadsTheCells) {
  if (!fs::exists(kChromium)) GTEST_SKIP() << "no " << kChromium << " (scripts/setup installs it)";
  const auto& c = htmlfixture::Case("rows");
  StoreCase(c);
  AddJob("v1", c.iview, "page.html");
  ASSERT_EQ(RunAction("htmlreport"), 0) << ErrorLog();
  ASSERT_EQ(JobRows(), Texts{"v1|1|"});
  const std::string page = StartPath() + "page.html";

  const std::string png = StartPath() + "page.png";
  const TProcessResult shot = Chromium({"--screenshot=" + png}, page);
  ASSERT_FALSE(shot.TimedOut) << shot.StdErr;
  TImage image;
  ASSERT_TRUE(ReadPng(png, image)) << "exit " << shot.ExitCode << "\n" << shot.StdErr;
  // Kept beside the test program for a look; the start folder goes.
  std::error_code ec;
  const fs::path kept = fs::read_symlink("/proc/self/exe", ec).parent_path() / "htmlreport_rows.png";
  fs::copy_file(png, kept, fs::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << "the screenshot could not be kept at " << kept << ": " << ec.message();
  EXPECT_EQ(image.Width, 1024);
  EXPECT_EQ(image.Height, 768);

  // The heading row's first cell: its left edge is the first cell's of
  // every row, clear of the texts.
  int x = -1, top = -1;
  for (int y = 0; y < image.Height && top < 0; ++y)
    for (int i = 0; i < image.Width; ++i)
      if (image.At(i, y) == 0x3366CC) {
        x = i;
        top = y;
        break;
      }
  ASSERT_GE(top, 0) << "no heading row of #3366CC";
  int bottom = top;
  for (int y = top; y < image.Height; ++y)
    if (image.At(x, y) != 0xFFFFFF) bottom = y;
  Texts runs;
  for (int y = top; y <= bottom;) {
    int end = y;
    while (end + 1 <= bottom && image.At(x, end + 1) == image.At(x, y)) ++end;
    if (end - y + 1 >= 3) runs.push_back(Hex(image.At(x, y)));
    y = end + 1;
  }
  EXPECT_EQ(runs, (Texts{"#3366CC", "#E4E4FF", "white", "#E4E4FF"})) << "column " << x;

  const TProcessResult dom = Chromium({"--dump-dom"}, page);
  ASSERT_FALSE(dom.TimedOut) << dom.StdErr;
  const Texts cells = CellTexts(dom.StdOut);
  EXPECT_EQ(cells, CellTexts(Cp1252ToUtf8(Golden("rows")))) << dom.StdOut;
  EXPECT_NE(dom.StdOut.find("S\xC3\xA9\xE2\x82\xAC\xC5\x91"), std::string::npos) << "é, € and ő as themselves";
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eHtmlReportRender, ::testing::Values("postgre"), KindName);

}  // namespace
}  // namespace e2e
