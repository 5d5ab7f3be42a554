#pragma once
// Iview runs into the HTML page in process, in the runner's calling order:
// the page file's bytes, the goldens under tests/iview/golden/html/
// (QN_WRITE_GOLDEN=1 writes a missing one from the run, to be read before
// it is kept), html5lib's parse errors of a page, and a page's rows in a
// short form for the tables of cases.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "platform/rtl/FileUtils.h"
#include "tests/iview/html_fixture.h"
#include "tests/iview/xml_fixture.h"
#include "tests/support/SourceTree.h"

namespace iviewtest {

class HtmlServerTest : public XmlServerTest {
 protected:
  std::string PagePath() const { return StartPath() + "report.html"; }

  void Tables(const htmlfixture::TCase& c) {
    for (const auto& t : c.tables) Table(t.name, t.columns, t.rows);
  }
  // A stored iview opened on a fresh engine in HTML mode.
  TGelmarQuery& BeginHtml(const std::string& name, const std::string& def) {
    StoreIview(name, def);
    Start(nullptr, true);
    iv->Open(name, "");
    return *iv;
  }
  // One run of a stored definition; the page's bytes.
  std::string RunPage(const std::string& name, const std::string& def) {
    BeginHtml(name, def);
    iv->ExecuteQuery();
    return ReadFileToString(PagePath());
  }
  std::string RunCase(const htmlfixture::TCase& c) {
    Tables(c);
    return RunPage(c.iview, c.definition);
  }

  static std::filesystem::path GoldenPath(const std::string& name) {
    return qntest::SourceTree() / "tests" / "iview" / "golden" / "html" / (name + ".html");
  }
  void ExpectGolden(const std::string& name, const std::string& page) {
    const auto path = GoldenPath(name);
    if (!std::filesystem::exists(path) && std::getenv("QN_WRITE_GOLDEN")) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << page;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden page " << path;
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(page, s.str()) << name;
  }

  // html5lib's parse-error codes of a page file, sorted.
  std::vector<std::string> ParseErrors(const std::string& file) {
    const TProcessResult r = RunProcess(
        "/usr/bin/python3", {(qntest::SourceTree() / "tests/iview/html/parse_errors.py").string(), file});
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
    std::vector<std::string> codes;
    std::istringstream in(r.StdOut);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) codes.push_back(line);
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // What the page format is known to give: no doctype, "</head>" and
  // "<body>" after the heading lines (the "<center>"s end the head), and
  // one "</font>" without its start in each wrapped cell.
  static std::vector<std::string> KnownPageErrors(const std::string& page) {
    std::vector<std::string> codes{"expected-doctype-but-got-start-tag", "unexpected-end-tag",
                                   "unexpected-start-tag"};
    for (size_t at = page.find("</font></td>"); at != std::string::npos; at = page.find("</font></td>", at + 1))
      codes.push_back("unexpected-end-tag");
    std::sort(codes.begin(), codes.end());
    return codes;
  }

  // The body's rows in short: one line per row block, its cells joined by
  // "|"; a filler is "_", a cell shows its text without tags, followed by
  // "(M)" or "(G)" when written in Maroon or Green; the row colour is left
  // out.
  static std::string Rows(const std::string& page) {
    std::string out;
    const size_t head = page.find("<tr bgcolor = \"#3366CC\">");
    std::istringstream in(page.substr(page.find("</tr>", head) + 5));
    std::vector<std::string> cells;
    bool open = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("<tr ", 0) == 0) {
        open = true;
        cells.clear();
      } else if (line == "</tr>") {
        for (size_t i = 0; i < cells.size(); ++i) out += (i ? "|" : "") + cells[i];
        out += "\n";
        open = false;
      } else if (open) {
        cells.push_back(Cell(line));
      }
    }
    return out;
  }
  static std::string Cell(const std::string& line) {
    if (line == "<td></td>") return "_";
    std::string text;
    bool tag = false;
    const size_t start = line.find('>') + 1;
    for (size_t i = start; i < line.size(); ++i) {
      if (line[i] == '<') tag = true;
      else if (line[i] == '>') tag = false;
      else if (!tag) text += line[i];
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (line.find("color:Maroon") != std::string::npos) text += "(M)";
    if (line.find("color:Green") != std::string::npos || line.find("color = \"Green\"") != std::string::npos)
      text += "(G)";
    return text;
  }
};

}  // namespace iviewtest
