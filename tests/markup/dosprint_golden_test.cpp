// The text printer's output, byte for byte: one golden printer file per
// document under tests/markup/golden/dosprint/ (Windows-1252 with CR LF;
// `iconv -f CP437` shows the frames). The printer file is the
// initialisation line followed by the render file, which is checked against
// it. QN_UPDATE_GOLDEN=1 writes the files anew from what the code gives;
// read the difference before keeping it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/markup/dosprint_fixture.h"
#include "tests/support/SourceTree.h"

namespace dosprinttest {
namespace {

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

// Two columns of 10 and 9 characters and the closing bare column.
std::vector<std::string> TableHeader(const std::string& colEnd = "{/TCOLEND LINE=TRUE}") {
  return {"{/THSTART}",
          "{/TCOL WIDTH=10; ALIGN=LEFT; VALUE=Item}{/TCOL WIDTH=9; ALIGN=CENTER; VALUE=Qty}{/TCOL}" + colEnd,
          "{/THEND}", "{/TABLESTART}"};
}

std::vector<std::string> Rows(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i)
    out.push_back("{/TRSTART}{/TD VALUE=r" + std::to_string(i) + "}{/TD VALUE=" + std::to_string(i) +
                  "}{/TREND LINE=FALSE}");
  return out;
}

struct TDocument {
  const char* name;
  std::vector<std::string> lines;
  std::function<void(TDosPrint&)> options;
  bool save = false;  // SaveToFile instead of StartPrint
};

TEST_F(DosPrintTest, PrinterFilesOfDocuments) {
  const auto condensed = [](TDosPrint& p) { p.CondensedMode = true; };
  const TDocument docs[] = {
      {"prefix_normal", {"Hello world", "two words "}, nullptr},
      {"prefix_condensed", {"Hello world"}, condensed},
      {"codes", {"{/BOLDSTART}Bold{/BOLDEND} {/ITALICSTART}it{/ITALICEND} {/UNDERLINESTART}u{/UNDERLINEEND} end"},
       nullptr},
      // The reset of "{/BOLDEND" is followed by SI: the line stays condensed.
      {"codes_condensed", {"{/boldstart}Bold{/BOLDEND} rest"}, condensed},
      {"align_center_condensed", {"{/ALIGN ALIGN=CENTER; VALUE=Page}{/NEWLINE}"}, condensed},
      {"align_right_and_left", {"{/ALIGN align=right; value=Total}{/NEWLINE}", "{/ALIGN ALIGN=LEFT; VALUE=x}y"},
       nullptr},
      {"table_plain",
       Join({TableHeader(),
             {"{/TRSTART}{/TD VALUE=abc}{/TD VALUE=ab}{/TREND}",
              "{/TRSTART}{/TD VALUE=fifteen chars!!}{/TD VALUE=7; FONTSTYLE=fsBold}{/TREND LINE=FALSE}",
              "{/REPORTEND}", "{/TABLEEND}"}}),
       [](TDosPrint& p) {
         p.SetLinesPerPage(66);
         p.VlineChar = u'|';
       }},
      {"table_graphic",
       Join({TableHeader(),
             {"{/TRSTART}{/TD VALUE=abc}{/TD VALUE=ab}{/TREND}",
              "{/TRSTART}{/TD VALUE=fifteen chars!!}{/TD VALUE=7}{/TREND LINE=FALSE}", "{/REPORTEND}",
              "{/TABLEEND}"}}),
       [](TDosPrint& p) {
         p.SetLinesPerPage(66);
         p.EnableGraphicChar = true;
         p.VlineChar = u'\u00B3';
       }},
      // A condensed row is SI, the row and the resets; a bold cell adds
      // double strike, bold and SI.
      {"table_condensed",
       Join({TableHeader("{/TCOLEND}"),
             {"{/TRSTART}{/TD VALUE=abc; FONTSTYLE=fsBold}{/TD VALUE=1}{/TREND LINE=FALSE}", "{/REPORTEND}",
              "{/TABLEEND}"}}),
       [](TDosPrint& p) {
         p.SetLinesPerPage(66);
         p.CondensedMode = true;
       }},
      // A lower-case value draws no line under the header row; a lower-case
      // name on a row still draws the separator, "FALSE" in any case not.
      {"line_variants",
       Join({TableHeader("{/TCOLEND LINE=true}"),
             {"{/TRSTART}{/TD VALUE=a}{/TD VALUE=1}{/TREND line=false}",
              "{/TRSTART}{/TD VALUE=b}{/TD VALUE=2}{/TREND LINE=False}",
              "{/TRSTART}{/TD VALUE=c}{/TD VALUE=3}{/TREND LINE=FALSE}", "{/REPORTEND}", "{/TABLEEND}"}}),
       [](TDosPrint& p) {
         p.SetLinesPerPage(66);
         p.VlineChar = u'|';
       }},
      // 66 lines a page: 10 lines filled to 64, the page number after 35
      // blanks, the form feed; the last page is not filled.
      {"page_of_66", Join({Numbered("line ", 10), {"{/NEWPAGE}", "next"}}),
       [](TDosPrint& p) { p.SetLinesPerPage(66); }},
      {"page_number_raised", {"one", "{/NEWPAGE}", "two"}, [](TDosPrint& p) {
         p.SetLinesPerPage(63);
         p.IniFilePgno = 4;
       }},
      // Without pages and tables the 67th line ends the page.
      {"line_67_ends_a_page", Numbered("l", 70), nullptr},
      {"saved", {"half a page"}, nullptr, true},
      // A full table page ends after its row; the next line starts the page
      // with the page header and the table header again.
      {"table_page_ended_by_send_total",
       Join({{"{/PHSTART}", "Report title", "{/PHEND}"}, TableHeader("{/TCOLEND}"), Rows(6),
             {"{/REPORTEND}", "{/TABLEEND}"}}),
       [](TDosPrint& p) { p.SetLinesPerPage(12); }},
      {"wrapped_line", {"alpha beta gamma delta epsilon zeta eta theta iota kappa", "short"},
       [](TDosPrint& p) { p.SetRightMargin(5.0f); }},
  };
  const bool update = std::getenv("QN_UPDATE_GOLDEN") != nullptr;
  for (const TDocument& d : docs) {
    SCOPED_TRACE(d.name);
    bool condensedMode = false;
    {
      TDosPrint p(&mgr);
      if (d.options) d.options(p);
      condensedMode = p.CondensedMode;
      for (const std::string& l : d.lines) p.PrintString(l);
      if (d.save)
        p.SaveToFile("ignored.txt");
      else
        p.StartPrint();
      p.WriteDosFile();
    }
    const std::string printer = ReadFile("DPFile.txt");
    const std::string render = ReadFile("DPRender.txt");
    const std::string first = printer.substr(0, printer.find("\r\n") + 2);
    EXPECT_EQ(first, std::string(condensedMode ? "\x1b\x46\x1b\x48\x14\x12\x0f\r\n"
                                             : "\x1b\x46\x1b\x48\x14\x12\x1b\x50\r\n"));
    EXPECT_EQ(printer.substr(first.size()), render);
    const auto golden = qntest::SourceTree() / "tests/markup/golden/dosprint" / (std::string(d.name) + ".txt");
    if (update) qntest::Spit(golden, printer);
    EXPECT_EQ(Show(printer), Show(qntest::Slurp(golden)));
  }
}

}  // namespace
}  // namespace dosprinttest
