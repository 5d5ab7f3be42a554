// The filler's markup reaching a real graphic print object.
#include <string>

#include "markup/UDocObject.h"
#include "tests/markup/print_fixture.h"

namespace {

class DocOnPrintReport : public printtest::PrintTest {};

TEST_F(DocOnPrintReport, LinesAndTheGraphicEndOfFileReachThePageFile) {
  TRichEdit tmp, work, main;
  tmp.Lines.Add("Hello {name}");
  tmp.Lines.Add("");
  Tprintdocument doc;
  doc.dbm = &mgr;
  doc.TmpRichEdit = &tmp;
  doc.RichEdit = &work;
  doc.MainRichEdit = &main;
  doc.PrintType = "G";
  doc.AddToList(1, "name", "c", 0, 0, "Ann", 1, false);
  TPrintReport& p = Make();
  p.SetPreview(true);
  doc.PR = &p;
  doc.PrepareDoc();
  ASSERT_EQ(doc.lstTemp.Count(), 2);
  // The text's own font is the markup's starting font: no font change.
  EXPECT_EQ(doc.lstTemp[0], "Hello Ann   ");
  EXPECT_EQ(doc.lstTemp[1], "{/NewLine}");
  p.SaveToFile("copy.txt");
  const std::string pages = PageFile();
  EXPECT_NE(pages.find("Hello Ann"), std::string::npos) << pages;
  EXPECT_NE(pages.find("{/ENDOFFILE}"), std::string::npos) << pages;
  EXPECT_EQ(pages.find("</ENDOFFILE>"), std::string::npos) << pages;
}

}  // namespace
