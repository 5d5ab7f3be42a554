// A written record document read back: its fonts and the pixels of its
// boxes and borders.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/documents/pdf_fixture.h"
#include "tests/platform/pdf_tools.h"

namespace {

using namespace pdftest;

class PdfOutput : public PdfRun {};

std::string Box(const std::string& name, int top, int left, const std::string& more) {
  return Ctl(name, "name=\"" + name + "\" type=\"box\" top=\"" + std::to_string(top) + "\" left=\"" +
                       std::to_string(left) + "\" width=\"100\" height=\"50\" " + more);
}

TEST_F(PdfOutput, FontsAndLinesOfARecordDocument) {
  TDef d;
  d.rh = 100;
  // Report header from y 0, page header from 101, body from 132.
  d.reportheader = Text("co", 5, "constant=\"{name}\" al=\"left\" fontname=\"fnTimesRoman\"", 14, 10, 300) +
                   Box("plain", 40, 10, "") + Box("dotted", 40, 200, "linestyle=\"2\"") +
                   Box("hair", 40, 400, "thick=\"1\"");
  d.templates = {Text("bold", 10, "constant=\"Bold body\" fontname=\"fnFixedWidth\"", 14, 10, 200) +
                 Text("framed", 100, "constant=\"Framed\" al=\"center\" border=\"true\"", 20, 100, 100)};
  std::string xml = d.Xml();
  // The body text bold and italic.
  xml.replace(xml.find("bold=\"false\" italic=\"false\" constant=\"Bold body\""),
              std::string("bold=\"false\" italic=\"false\"").size(), "bold=\"1\" italic=\"TRUE\"");
  auto p = Make(xml);
  p->CreatePDF();
  const std::string file = p->PDFFileName;
  ASSERT_EQ(pdftools::Check(file), "");
  std::vector<std::string> faces;
  for (const auto& f : pdftools::Fonts(file)) {
    EXPECT_TRUE(f.embedded && f.subset) << f.name;
    faces.push_back(f.name.substr(f.name.find('+') + 1));
  }
  std::sort(faces.begin(), faces.end());
  EXPECT_EQ(faces, (std::vector<std::string>{"LiberationMono-BoldItalic", "LiberationSans", "LiberationSerif"}));
  EXPECT_NE(pdftools::Text(file, 1).find("Acme Traders"), std::string::npos);

  pdftools::TRaster r(file, 1, "page");
  ASSERT_TRUE(r.Ok());
  auto dark = [&](int x, int y) { return r.Dark(x, y) || r.Dark(x, y - 1); };
  // The plain box: its top edge at y 40, its left edge at x 10.
  EXPECT_TRUE(dark(50, 40));
  EXPECT_TRUE(r.White(50, 37) && r.White(50, 43) && r.White(50, 65));
  EXPECT_TRUE(dark(10, 65) || r.Dark(9, 65));
  EXPECT_TRUE(r.White(13, 65) && r.White(6, 65));
  // The dotted box alternates along its top edge.
  int changes = 0;
  bool last = dark(205, 40);
  for (int x = 206; x < 295; ++x) {
    const bool now = dark(x, 40);
    changes += now != last;
    last = now;
  }
  EXPECT_GT(changes, 30);
  // "thick" 1 is a line of width 0, which still shows.
  EXPECT_LT(std::min(r.Gray(450, 40), r.Gray(450, 39)), 200);
  EXPECT_TRUE(r.White(450, 36));
  // The border of the framed text: body top 132 + 100.
  EXPECT_TRUE(dark(150, 232));
  EXPECT_TRUE(r.White(150, 229));
  EXPECT_TRUE(dark(201, 240) || r.Dark(200, 240));
  EXPECT_TRUE(r.White(204, 240));
}

}  // namespace
