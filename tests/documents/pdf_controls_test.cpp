// The control elements: their texts filled from the record and the result
// lines, the components made for them, and each conversion that stops the
// build.

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "tests/documents/pdf_fixture.h"

namespace {

using namespace pdftest;

// An empty subclass is enough: it gives these tests a suite name of their own and keeps the setup
// of PdfRun.
class PdfControls : public PdfRun {};

// Each row pairs a control with the "constant" attribute it must hold once FillControlValues has
// run. A filled text ends in an added blank, while the box row keeps "{name}" with no blank, which
// shows that boxes are passed over.
TEST_F(PdfControls, TextsAreFilledFromTheRecordAndTheResultLines) {
  // The doubled apostrophe tells two ways of reading apart: field="name" drops both marks and
  // gives "ONeil", while the placeholder {name } in a constant keeps both.
  Set("name", 1, "O''Neil");
  // Two breaks in a row become CR LF and a single one becomes CR alone, so this value must come
  // out as "a\r\nb\rc" plus the added blank.
  Set("note", 1, "a<br><br>b<br>c");
  // An unknown field leaves the constant as it was, whereas an unknown placeholder turns into
  // nothing. So "Dear {name }, {#amt} {nosuch}" ends in three blanks: the two that stood in the
  // text and the added one.
  struct Case {
    std::string control, constant;
  } cases[] = {
      {Text("t", 0, "constant=\"kept\" field=\"nosuch\""), "kept "},
      {Text("t", 0, "constant=\"x\" field=\"name\""), "ONeil "},
      {Text("t", 0, "constant=\"x\" field=\"pageno\""), "0 "},
      {Text("t", 0, "constant=\"x\" field=\"pages\""), "1 "},
      {Text("t", 0, "constant=\"x\" field=\"qty\" applycomma=\"true\""), "12,34,567 "},
      {Text("t", 0, "constant=\"x\" field=\"qty\" applycomma=\"True\""), "1234567 "},
      {Text("t", 0, "constant=\"1234567\" applycomma=\"true\""), "12,34,567 "},
      {Text("t", 0, "constant=\"Dear {name }, {#amt} {nosuch}\""), "Dear O''Neil,   "},
      {Text("t", 0, "constant=\"a {b\""), "a {b "},
      // A total over the named source; 0 keeps the design.
      {Text("t", 0, "constant=\"x\" field=\"#amt\" sourcesql=\"s1\""), "3.5 "},
      {Text("t", 0, "constant=\"x\" field=\"#amt\" sourcesql=\"s9\""), "x "},
      // Record-prefixed sources: the index as a number, "Fields" the record.
      {Text("t", 0, "constant=\"x\" field=\"qty\" sourcesql=\"p_2sql1\""), "7 "},
      {Text("t", 0, "constant=\"x\" field=\"qty\" sourcesql=\"p_02sql1\""), "7 "},
      {Text("t", 0, "constant=\"x\" field=\"qty\" sourcesql=\"p_2Fields\""), "1234567 "},
      {Text("t", 0, "constant=\"x\" field=\"pageno\" sourcesql=\"p_2sql1\""), "0 "},
      {Ctl("m", "name=\"m\" type=\"memo\" constant=\"\" field=\"note\""), "a\r\nb\rc "},
      {Ctl("m", "name=\"m\" type=\"Memo\" constant=\"\" field=\"note\""), "a\r\nb\rc "},
      {Ctl("b", "name=\"b\" type=\"box\" constant=\"{name}\""), "{name}"},
  };
  for (const auto& c : cases) {
    TDef d;
    d.templates = {c.control};
    auto p = Steps(d.Xml());
    // A result line is the source name, T or F, and $$field__value pairs closed by $$$$. The total
    // of amt over s1 is 1.5 + nothing + 2 = 3.5, so an empty value must not stop the sum.
    p->FromSQLResultSet.Add("s1,T,$$amt__1.5$$qty__9$$$$");
    p->FromSQLResultSet.Add("s1,F,$$amt__$$qty__$$$$");
    p->FromSQLResultSet.Add("s1,T,$$amt__2$$qty__8$$$$");
    // This line belongs to another source, so its amt stays out of the s1 total. Its qty of 7
    // differs from the record's 1234567 and from the s1 values, so the result shows which place
    // was read.
    p->FromSQLResultSet.Add("p_2sql1,T,$$amt__2$$qty__7$$$$");
    // No pages are laid out when the filling is called by itself, so the page total that field
    // "pages" prints has to be set by hand.
    p->tot_page = 1;
    // FillControlValues works on the children of node4, so node4 must point at the first template
    // before the call. The control under test is then that template's first child.
    p->node4 = ChildElements(p->enode.ChildNodes()["page"].ChildNodes()["controls"])[0];
    p->FillControlValues();
    EXPECT_EQ(ChildElements(p->node4)[0].Attribute("constant"), c.constant) << c.control;
  }
  // The grouping is the context's.
  EXPECT_EQ(mgr.gf->InsertCommas("1234567"), "12,34,567");
}

// A description reads name, class, left,top, width x height and text. Right or centre alignment,
// in either letter case, makes a TPRLabel, and anything else a TPRText. Only the label blanks a
// zero such as "0" or ".00"; "0 " with its blank is printed.
TEST_F(PdfControls, ComponentsMadeForEachKind) {
  // An empty list means the control must make no component at all, as for "Memo" with a capital or
  // for "line".
  struct Case {
    std::string control;
    std::vector<std::string> made;
  } cases[] = {
      {Text("w", 5, "constant=\"a long text\""), {"w:TPRText 10,5 150x14 'a long text'"}},
      {Text("w", 5, "constant=\"0\""), {"w:TPRText 10,5 150x14 '0'"}},
      {Text("r", 5, "constant=\"0\" al=\"Right\""), {"r:TPRLabel 10,5 150x14 ''"}},
      {Text("r", 5, "constant=\".00\" al=\"center\""), {"r:TPRLabel 10,5 150x14 ''"}},
      {Text("r", 5, "constant=\"0 \" al=\"center\""), {"r:TPRLabel 10,5 150x14 '0 '"}},
      {Text("l", 5, "constant=\"x\" al=\"LEFT\""), {"l:TPRText 10,5 150x14 'x'"}},
      {Ctl("m", "name=\"m\" type=\"memo\" top=\"1\" left=\"2\" width=\"3\" height=\"4\" bold=\"0\" italic=\"1\" "
                "constant=\"m\""),
       {"m:TPRText 2,1 3x4 'm'"}},
      {Ctl("m", "name=\"m\" type=\"Memo\" top=\"1\" left=\"2\" width=\"3\" height=\"4\" constant=\"m\""), {}},
      {Ctl("m", "name=\"m\" type=\"line\" top=\"1\" left=\"2\" width=\"3\" height=\"4\""), {}},
      // A border: the rectangle at the text's place, one wider for a label,
      // the text moved in by 1.
      {Text("r", 5, "constant=\"x\" al=\"right\" border=\"TRUE\"", 14, 10, 100),
       {"r:TPRLabel 10,6 100x14 'x'", "B:TPRRect 10,5 101x14"}},
      {Text("w", 5, "constant=\"x\" border=\"true\"", 14, 10, 100),
       {"w:TPRText 11,6 100x14 'x'", "B:TPRRect 10,5 100x14"}},
      {Ctl("bx", "name=\"bx\" type=\"box\" top=\"1\" left=\"2\" width=\"3\" height=\"4\""),
       {"bx0Band:TPRRect 2,1 3x4"}},
  };
  for (const auto& c : cases) {
    TDef d;
    auto p = Steps(d.Xml());
    auto* band = new TPRLayoutPanel(p->AOwner.get());
    // The band's name becomes part of a box's name, so the expected "bx0Band" depends on it.
    band->SetName("Band");
    // XML allows a single root, so the control is wrapped in an element and then taken out as its
    // first child.
    IXMLDocument doc = LoadXMLData("<t>" + c.control + "</t>");
    p->CreateControl(band, ChildElements(doc->DocumentElement())[0]);
    std::vector<std::string> made;
    for (TPRComponent* x : band->Controls()) {
      std::string s = Describe(*x);
      // Border names carry the run's serial number.
      if (s[0] == 'B' && x->Kind() == TPRKind::Rect && x->Name() != "bx0Band") s = "B" + s.substr(s.find(':'));
      made.push_back(s);
    }
    // Both lists are sorted the same way, so the order in which a text and its border are added to
    // the band does not matter.
    std::sort(made.begin(), made.end(), [](const std::string& a, const std::string& b) { return a > b; });
    auto want = c.made;
    std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) { return a > b; });
    EXPECT_EQ(made, want) << c.control;
  }
}

// Each of the four controls makes exactly one component, so the band's indexes 0 to 3 follow the
// order in the XML. The casts below are unchecked: adding a border here would shift the indexes
// and make them wrong.
TEST_F(PdfControls, FontsLinesAndDefaultsOfTheComponents) {
  TDef d;
  auto p = Steps(d.Xml());
  auto* band = new TPRLayoutPanel(p->AOwner.get());
  band->SetName("Band");
  IXMLDocument doc = LoadXMLData(
      "<t>" + Text("a", 0, "constant=\"a\" al=\"right\" fontname=\"fnTimesRoman\" fontsize=\"0\" fontcolor=\"clRed\"") +
      Text("b", 0, "constant=\"b\" fontname=\"Comic\" fontsize=\"14\"") +
      Ctl("x", "name=\"x\" type=\"box\" top=\"1\" left=\"2\" width=\"3\" height=\"4\" thick=\"1\" linestyle=\"2\"") +
      Ctl("y", "name=\"y\" type=\"box\" top=\"1\" left=\"2\" width=\"3\" height=\"4\" thick=\"4\" linecolor=\"$FF0000\"") +
      "</t>");
  // These nodes are kept because CreateControl writes defaults into them, and the checks at the
  // end read those attributes back.
  std::vector<IXMLNode> nodes = ChildElements(doc->DocumentElement());
  for (auto& n : nodes) p->CreateControl(band, n);
  auto* a = static_cast<TPRLabel*>(band->Controls()[0]);
  EXPECT_EQ(a->Font.Name, fnTimesRoman);
  // A given size of 0 becomes 12, which is not the default of 10 that a control without the
  // attribute receives.
  EXPECT_EQ(a->Font.Size, 12);
  EXPECT_EQ(a->Font.Color, clRed);
  EXPECT_EQ(a->Alignment, taRightJustify);
  auto* b = static_cast<TPRText*>(band->Controls()[1]);
  // A font name that is not known falls back to Arial, while the size given with it is kept.
  EXPECT_EQ(b->Font.Name, fnArial);
  EXPECT_EQ(b->Font.Size, 14);
  EXPECT_TRUE(b->WordWrap);
  auto* x = static_cast<TPRRect*>(band->Controls()[2]);
  // The line width is the thickness less one: 1 gives 0 here, and 4 gives 3 for the other box.
  EXPECT_EQ(x->LineWidth, 0);
  EXPECT_EQ(x->LineStyle, psDot);
  auto* y = static_cast<TPRRect*>(band->Controls()[3]);
  EXPECT_EQ(y->LineWidth, 3);
  // Colour numbers hold blue in the high byte and red in the low one, so $FF0000 is blue, not red.
  EXPECT_EQ(y->LineColor, clBlue);
  // The defaults are written back; "memo" would become "textbox".
  EXPECT_EQ(nodes[0].Attribute("linecolor"), "clBlack");
  // A box draws no text, yet it receives the font defaults too.
  EXPECT_EQ(nodes[2].Attribute("fontsize"), "10");
  EXPECT_EQ(nodes[2].Attribute("fontname"), "fnArial");
  EXPECT_EQ(nodes[2].Attribute("titlecolor"), "clBlack");
  // The trace names each control followed by its text, or by "Shape" for a box.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "          a= a"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "          x= Shape"), trace.end());
}

// Every row has one defect, and the exact message is compared, so a control that fails earlier for
// another reason does not pass.
TEST_F(PdfControls, EachConversionFailureStopsTheBuild) {
  // Bold and italic are left out on purpose: each row adds the ones it needs, and the row without
  // bold expects the error for it.
  const std::string ok = "name=\"t\" type=\"textbox\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" constant=\"c\" ";
  // The lists and switches a row tests are left for that row to add. Each width must be closed by
  // a comma: "60,40," gives two widths, while "60,40" leaves the second one empty.
  const std::string grid = "name=\"g\" type=\"grid\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" rows=\"3\" "
                           "rowheight=\"10\" trcount=\"1\" cols=\"2\" colnames=\"a,b\" startrow=\"0\" ";
  struct Case {
    std::string control, error;
  } cases[] = {
      {Ctl("t", "type=\"textbox\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" bold=\"0\" italic=\"0\" constant=\"\""),
       "The PDF control \"\" has no attribute \"name\""},
      {Ctl("t", "name=\"t\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" constant=\"\""),
       "The PDF control \"t\" has no attribute \"type\""},
      {Ctl("t", "name=\"t\" type=\"textbox\" top=\"\" left=\"0\" width=\"9\" height=\"9\" bold=\"0\" italic=\"0\" "
                "constant=\"\""),
       "'' is not a valid integer value"},
      {Ctl("t", "name=\"t\" type=\"textbox\" top=\"0\" left=\"1.5\" width=\"9\" height=\"9\" bold=\"0\" italic=\"0\" "
                "constant=\"\""),
       "'1.5' is not a valid integer value"},
      {Ctl("t", ok + "italic=\"0\""), "The PDF control \"t\" has no attribute \"bold\""},
      {Ctl("t", ok + "bold=\"0\" italic=\"maybe\""), "'maybe' is not a valid boolean value"},
      {Ctl("t", ok + "bold=\"0\" italic=\"0\" fontsize=\"big\""), "'big' is not a valid integer value"},
      {Ctl("t", ok + "bold=\"0\" italic=\"0\" fontcolor=\"clNoSuch\""), "'clNoSuch' is not a valid integer value"},
      {Ctl("t", "name=\"t\" type=\"textbox\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" bold=\"0\" italic=\"0\""),
       "The PDF control \"t\" has no attribute \"constant\""},
      {Ctl("b", "name=\"b\" type=\"box\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" thick=\"x\""),
       "'x' is not a valid integer value"},
      {Ctl("b", "name=\"b\" type=\"box\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" linestyle=\"y\""),
       "'y' is not a valid integer value"},
      {Ctl("b", "name=\"b\" type=\"box\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" linestyle=\"9\""),
       "'9' is not a valid pen style"},
      // A grid: the last width without its comma, a missing list or switch.
      {Ctl("g", grid + "colwidths=\"60,40\" coltypes=\"c,c,\" datasource=\"\" showg=\"true\""),
       "'' is not a valid integer value"},
      {Ctl("g", grid + "coltypes=\"c,c,\" datasource=\"\" showg=\"true\""),
       "The PDF control \"g\" has no attribute \"colwidths\""},
      {Ctl("g", grid + "colwidths=\"60,40,\" coltypes=\"c,c,\" showg=\"true\""),
       "The PDF control \"g\" has no attribute \"datasource\""},
      {Ctl("g", grid + "colwidths=\"60,40,\" coltypes=\"c,c,\" datasource=\"\" showhg=\"true\""),
       "The PDF control \"g\" has no attribute \"showg\""},
      {Ctl("g", grid + "colwidths=\"60,40,\" coltypes=\"c,c,\" datasource=\"\" showg=\"true\" fontsize=\"x\""),
       "'x' is not a valid integer value"},
      // The text filling passes over a type of exactly "grid" only.
      {Ctl("g", "name=\"g\" type=\"Grid\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" rows=\"3\" "
                "rowheight=\"10\" trcount=\"1\""),
       "The PDF control \"g\" has no attribute \"constant\""},
      {Ctl("g", "name=\"g\" type=\"grid\" top=\"0\" left=\"0\" width=\"9\" height=\"9\" rows=\"3\" "
                "rowheight=\"\" trcount=\"1\""),
       "'' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    TDef d;
    d.templates = {c.control};
    auto p = Make(d.Xml());
    // A file left by the row before would make the last check of this row fail.
    std::filesystem::remove(p->PDFFileName);
    try {
      p->CreatePDF();
      // Reached only when the build did not throw. The failure is recorded and the remaining rows
      // still run.
      ADD_FAILURE() << c.control;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.control;
    }
    // The error has to leave no file behind, not even a partly written one.
    EXPECT_FALSE(std::filesystem::exists(p->PDFFileName)) << c.control;
  }
}

}  // namespace
