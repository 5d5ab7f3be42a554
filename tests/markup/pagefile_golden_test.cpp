// The page file of the layout pass, byte for byte: one golden file per
// document under tests/markup/golden/ (Windows-1252, CR LF, "¿" the byte
// BF). QN_UPDATE_GOLDEN=1 writes them anew from what the code gives; read
// the difference before keeping it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rtl/FileUtils.h"
#include "tests/markup/print_fixture.h"
#include "tests/support/SourceTree.h"

namespace printtest {
namespace {

struct TDocument {
  const char* name;
  std::vector<std::string> lines;  // "@left 0.1": the left margin set between lines
  int pageHeight = 0;
  int pageWidth = 0;
};

std::vector<std::string> Numbered(const char* stem, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<std::string> kTable = {"{/THSTART}", "{/TCOL WIDTH=400; ALIGN=LEFT; VALUE=Item}", "{/TCOLEND}",
                                         "{/THEND}", "{/TABLESTART}"};

std::vector<std::string> Rows(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("{/TRSTART}{/TD VALUE=r" + std::to_string(i) + "}{/TREND}");
  return out;
}

TEST_F(PrintTest, PageFilesOfTheLayoutPass) {
  // Pages of 1000 pixels hold eleven 8-point lines (tops 120 to 920).
  const TDocument docs[] = {
      {"first_record", {"Hello world", "{/ENDOFFILE}"}},
      {"newpage_without_markers", {"one", "{/NEWPAGE}", "two", "{/ENDOFFILE}"}},
      {"break_by_newline", Join({Numbered("line ", 12), {"{/ENDOFFILE}"}}), 1000},
      // Each line moves two lines down, the sixth past the bottom.
      {"break_by_skipline", Join({std::vector<std::string>(7, "s{/SKIPLINE}"), {"{/ENDOFFILE}"}}), 1000},
      {"break_by_newpage_tag", {"before {/NEWPAGE now}after", "{/ENDOFFILE}"}},
      {"break_by_totals_row", Join({kTable, Rows(10), {"{/TABLEEND}", "{/ENDOFFILE}"}}), 1000},
      {"margin_recorded_once", {"{/LEFTMARGIN VALUE = 1}x", "@left 0.1", "y", "{/ENDOFFILE}"}},
      {"word_wrap_breaks_inside_a_line",
       Join({Numbered("l", 10), {"aaaa bbbb cccc dddd eeee", "{/ENDOFFILE}"}}), 1000, 320},
      {"report_footer_no_longer_fits",
       Join({{"{/RFSTART}The end", "Thanks", "{/RFEND}"}, Numbered("line ", 10), {"{/ENDOFFILE}"}}), 1000},
  };
  const bool update = std::getenv("QN_UPDATE_GOLDEN") != nullptr;
  for (const TDocument& d : docs) {
    Fresh();
    TPrintReport& p = Make();
    p.page_height = d.pageHeight;
    p.page_width = d.pageWidth;
    p.SetPreview(true);
    for (const std::string& l : d.lines) {
      if (l.rfind("@left ", 0) == 0)
        p.SetLeftMargin(std::stof(l.substr(6)));
      else
        p.PrintString(l);
    }
    p.SaveToFile("copy.txt");
    const std::string got = ReadFile("Preview.txt");
    const auto golden = qntest::SourceTree() / "tests/markup/golden" / (std::string(d.name) + ".txt");
    if (update) qntest::Spit(golden, got);
    EXPECT_EQ(got, qntest::Slurp(golden)) << d.name << "\n" << PageFile();
  }
}

TEST_F(PrintTest, TheFirstRecordIsWrittenAtOnceInTheCodePage) {
  TPrintReport& p = Layout({});
  EXPECT_EQ(ReadFile("Preview.txt"), "1\xBF{/NEWPAGE}\r\n");
  p.PrintString("caf\xC3\xA9 \xC2\xBF");
  p.SaveToFile("copy.txt");
  EXPECT_EQ(ReadFile("Preview.txt"), "1\xBF{/NEWPAGE}\r\n2\xBF" "caf\xE9 \xBF\r\n");
}

}  // namespace
}  // namespace printtest
