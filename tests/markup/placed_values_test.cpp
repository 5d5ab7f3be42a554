// Record values that hold markup of their own, placed into a template: on
// every print object the filler feeds, each prints as the characters it
// holds, and the document keeps the pages and lines a plain value gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "markup/UDocObject.h"
#include "markup/UDosPrint.h"
#include "markup/UDosPrintDoc.h"
#include "markup/UPrintReport.h"
#include "platform/rtl/Encoding.h"
#include "platform/ui/RichEdit.h"
#include "tests/markup/print_fixture.h"

namespace {

const char* const kHostile[] = {
    "{/NEWPAGE}", "</NEWPAGE>", "{/LEFTMARGIN VALUE = NaN}", "{/LEFTMARGIN=NaN}", "a | b", "{other}", "{", "}",
    "\\", "{/CHAR 123}", "x/PAGENO=3", "see newpage", "no endoffile", "</PAGENO>", "a<</PHEnd>", "</PHStart>"};

// A page header, a line and the document's last line, each holding the value
// trimmed in a placeholder wide enough for it.
const std::string kValue = "{v-" + std::string(30, ' ') + "}";
const std::vector<std::string> kTemplate = {"{PHStart}", "H" + kValue, "{PHEnd}", "[" + kValue + "]", kValue};

class PlacedValues : public printtest::PrintTest {
 protected:
  // The template filled with the value v on the print object pr.
  void Fill(TPrintReport& pr, const std::string& type, const std::string& v, const std::string& form = "doc") {
    TRichEdit tmp, work, main;
    Tprintdocument doc;
    doc.dbm = &mgr;
    doc.TmpRichEdit = &tmp;
    doc.RichEdit = &work;
    doc.MainRichEdit = &main;
    doc.PrintType = type;
    doc.DosPrint = type == "D";
    doc.FormName = form;
    for (const auto& l : kTemplate) tmp.Lines.Add(l);
    doc.AddToList(1, "v", "c", 0, 0, v, 1, false);
    doc.AddToList(1, "other", "c", 0, 0, "OTHER", 1, false);
    doc.PR = &pr;
    doc.PrepareDoc();
  }

  // The graphic print: the texts drawn, joined line by line, and the pages.
  struct TDrawn {
    std::vector<std::string> lines;
    std::vector<int> tops;
    int pages = 0;
  };
  TDrawn Graphic(const std::string& v) {
    Fresh();
    TPrintReport& p = Make();
    p.page_width = 4960;
    p.page_height = 7015;
    p.SetPreview(true);
    Fill(p, "G", v);
    p.StartPrint();
    std::map<int, std::vector<std::pair<int, std::string>>> byTop;
    TDrawn d;
    for (const std::string& c : canvas->Calls) {
      if (c == "NewPage") ++d.pages;
      if (c.rfind("T ", 0) != 0) continue;
      const size_t comma = c.find(','), blank = c.find(' ', comma);
      byTop[std::stoi(c.substr(comma + 1))].push_back({std::stoi(c.substr(2)), c.substr(blank + 1)});
    }
    for (auto& [top, words] : byTop) {
      std::sort(words.begin(), words.end());
      std::string line;
      for (const auto& w : words) line += w.second;
      d.lines.push_back(line);
      d.tops.push_back(top);
    }
    return d;
  }

  // A printer file's lines without the printer's control bytes.
  std::vector<std::string> PrinterLines(const std::string& file) {
    std::vector<std::string> out;
    std::string line;
    const std::string text = Cp1252ToUtf8(ReadFile(file));
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\n') {
        out.push_back(line);
        line.clear();
      } else if (c == '\x1b') {
        i += i + 1 < text.size() && text[i + 1] == '-' ? 2 : 1;
      } else if (c == '\x0c') {
        line += "<FF>";
      } else if (static_cast<unsigned char>(c) >= 32) {
        line += c;
      }
    }
    return out;
  }
};

TEST_F(PlacedValues, TheGraphicPrintDrawsTheValueAsWrittenWhereAPlainValueGoes) {
  const TDrawn plain = Graphic("x");
  ASSERT_EQ(plain.lines, (std::vector<std::string>{"Hx", "[x]", "x"}));
  for (const char* v : kHostile) {
    SCOPED_TRACE(v);
    const std::string s = v;
    const TDrawn d = Graphic(s);
    EXPECT_EQ(d.lines, (std::vector<std::string>{"H" + s, "[" + s + "]", s}));
    EXPECT_EQ(d.tops, plain.tops);
    EXPECT_EQ(d.pages, plain.pages);
  }
}

TEST_F(PlacedValues, TheTextPrinterWritesTheValueAsWrittenWhereAPlainValueGoes) {
  auto render = [&](const std::string& v) {
    TDosPrint p(&mgr);
    p.DosPrintFile = "v.prn";
    p.SetPreview(true);
    Fill(p, "G", v);
    p.StartPrint();
    return PrinterLines("DPRender.txt");
  };
  const std::vector<std::string> plain = render("x");
  for (const char* v : kHostile) {
    SCOPED_TRACE(v);
    std::vector<std::string> expected = plain;
    for (std::string& l : expected) {
      const size_t at = l.find('x');
      if (at != std::string::npos && l.find("Page") == std::string::npos) l.replace(at, 1, v);
    }
    EXPECT_EQ(render(v), expected);
  }
}

TEST_F(PlacedValues, SectionTagDocumentsPrintTheValueAsWrittenWhereAPlainValueGoes) {
  auto print = [&](const std::string& v) {
    TDosPrintDoc p(&mgr);
    p.DosPrintFile = "v.prn";
    p.RandomNo = [] { return 7; };
    Fill(p, "D", v, "form");
    p.StartPrint();
    // Besides the printer file, the filler's own copy of the document.
    std::vector<std::string> lines = PrinterLines("v.prn");
    for (const std::string& l : PrinterLines("form.txt")) lines.push_back("copy " + l);
    return lines;
  };
  const std::vector<std::string> plain = print("x");
  for (const char* v : kHostile) {
    SCOPED_TRACE(v);
    std::vector<std::string> expected = plain;
    for (std::string& l : expected)
      for (size_t at = 0; (at = l.find('x', at)) != std::string::npos; at += std::string(v).size())
        l.replace(at, 1, v);
    EXPECT_EQ(print(v), expected);
  }
}

}  // namespace
