// Bar-code data for the outside bar-code program, the data file and its
// refusals, and the finished document printed straight on the printer (the
// private queue "qntest") in each character's own font.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "markup/UDocObject.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/image/Image.h"
#include "platform/print/Printer.h"
#include "tests/markup/docobject_fixture.h"
#include "tests/platform/pdf_tools.h"
#include "tests/support/CupsQueue.h"

namespace {

using Lines = std::vector<std::string>;

// Copies the list into a plain vector, so that gtest can compare it whole and print both sides on
// a mismatch.
Lines Strings(const TStringList& l) {
  Lines out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
  return out;
}

TStringList List(const Lines& lines) {
  TStringList l;
  for (const auto& s : lines) l.Add(s);
  return l;
}

class BarCodeData : public docobjecttest::DocTest {};

// The rows are entered once and only the format changes from case to case. The third case gets
// rows 1 and 2 of "code" after the first has used all three, so row counting starts afresh with
// each BuildBarCodeData call.
TEST_F(BarCodeData, RegionsRepeatPerRowAndEachLineTakesTheNextRowOfItsField) {
  struct Case {
    const char* what;
    Lines format, expected;
  } cases[] = {
      {"a region repeated for the three rows of its field",
       {"START", "{tablestart}", "{code}", "{tableend}", "END"},
       {"START", "A-1", "B-2", "C-3", "END"}},
      {"a region whose field has no entries is left out",
       {"START", "{TableStart}", "{nothing} here", "{code}", "{TABLEEND}", "END"},
       {"START", "END"}},
      {"two lines of one field outside a region take its rows 1 and 2",
       {"first {Code} one", "then {CODE}", "plain"},
       {"first A-1 one", "then B-2", "plain"}},
      {"numbers lose their thousands separators; a missing row is empty",
       {"{amount}", "{amount};", "{amount}|"},
       {"1234567.50", "12.00;", "|"}},
      {"a region opened again counts from there; one never closed is no region",
       {"{tablestart}", "x", "{tablestart}", "{code}", "{tableend}", "{tablestart}", "y"},
       {"", "x", "A-1", "B-2", "C-3", "", "y"}},
      {"a region's lines repeat together",
       {"{tablestart}", "<{code}>", "[{amount}]", "{tableend}"},
       {"<A-1>", "[1234567.50]", "<B-2>", "[12.00]", "<C-3>", "[]"}},
  };
  doc.AddToList(2, "code", "c", 0, 0, "A-1", 1, true);
  doc.AddToList(2, "code", "c", 0, 0, "B-2", 2, true);
  // Stored with blanks around it but expected as "C-3". "code" has three rows and "amount" only
  // two, which gives the cases their missing third amount.
  doc.AddToList(2, "code", "c", 0, 0, " C-3 ", 3, true);
  doc.AddToList(2, "amount", "n", 14, 2, "1234567.5", 1, true);
  doc.AddToList(2, "amount", "nT", 9, 2, "12", 2, true);
  for (const Case& c : cases) {
    doc.BarCodeFormat = List(c.format);
    // The first field in a region decides how often it repeats: "{nothing}" ahead of "{code}"
    // drops the region although "code" has three rows, while "{code}" ahead of "{amount}" gives
    // three passes, the last with an empty amount.
    EXPECT_EQ(Strings(doc.BuildBarCodeData()), c.expected) << c.what;
  }
  // Text after the placeholder is cut at 1000 characters.
  doc.BarCodeFormat = List({std::string("{code}").append(1200, 'x')});
  // The limit counts only the text behind the placeholder: of the 1200 characters 1000 remain, and
  // the three of "A-1" come on top.
  EXPECT_EQ(doc.BuildBarCodeData()[0], std::string("A-1").append(1000, 'x'));
}

TEST_F(BarCodeData, TheTemplatesMarkAndTheDataFile) {
  Template({"Invoice", "{barcode} below", "end"});
  doc.BarCodeFormat = List({"START", "{tablestart}", "{code}", "{tableend}", "END"});
  doc.AddToList(2, "code", "c", 0, 0, "A-1", 1, true);
  // A prefix rather than a folder: it is put directly before the cleaned name, so "bc_" and "label
  // 1/x.txt" give "bc_label_1_x.txt".
  doc.BarCodeDataSaveFile = "bc_";
  doc.SetBarCodeFileName("label 1/x.txt");
  doc.SaveBarCodeFile();
  EXPECT_TRUE(doc.HasBarCode);
  // The mark is turned into spaced-out letters, the form that PrintToPrinter later replaces with
  // the picture.
  EXPECT_EQ(tmp.Lines[1], "B a r C o d e below");
  EXPECT_TRUE(doc.BarCodeFileCreated);
  // Characters other than letters, digits, "_", "-" and "." become "_".
  EXPECT_EQ(ReadFile("bc_label_1_x.txt"), "START\r\nA-1\r\nEND\r\n");
  EXPECT_EQ(ErrorLog(), "");

  // Without the mark in the template the flag stays as it was; without it
  // set nothing is written.
  Template({"no mark"});
  // Cleared by hand because the first half of the test left it true.
  doc.HasBarCode = false;
  doc.SetBarCodeFileName("other");
  doc.SaveBarCodeFile();
  EXPECT_FALSE(doc.HasBarCode);
  // The first save had set this flag, so false here means that it was cleared since, not just
  // never set.
  EXPECT_FALSE(doc.BarCodeFileCreated);
  EXPECT_FALSE(std::filesystem::exists(Dir() / "bc_other"));
}

TEST_F(BarCodeData, AFileThatCannotBeWrittenIsAnErrorLogLine) {
  struct Case {
    const char* what;
    std::string folder, name;
  } cases[] = {
      {"a folder that does not exist", "missing/bc_", "one"},
      {"a name that climbs out of the folder", "bc_", "../../one"},
      {"a folder the path check refuses", "/etc/qn_bc_", "one"},
  };
  doc.BarCodeFormat = List({"START"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Template({"{BarCode}"});
    doc.BarCodeDataSaveFile = c.folder;
    doc.SetBarCodeFileName(c.name);
    // Each case starts without a log, so that the count of one line below belongs to this case
    // alone.
    std::filesystem::remove(Dir() / "Errorslog/vykerrorlog.txt");
    // Nothing catches an exception here: a failed write must show only in the flag and the log.
    doc.SaveBarCodeFile();
    EXPECT_FALSE(doc.BarCodeFileCreated);
    // The data is built before the write is tried and stays available when the write fails.
    EXPECT_EQ(Strings(doc.BarCodeData), Lines{"START"});
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("\\uDosObject\\SaveBarCodeFile - "), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
  EXPECT_FALSE(std::filesystem::exists("/etc/qn_bc_one"));
  EXPECT_FALSE(std::filesystem::exists(Dir().parent_path().parent_path() / "one"));
}

// ---- direct printing ------------------------------------------------------------

class DirectPrint : public docobjecttest::DocTest {
 protected:
  // The printer object is shared by the tests of the process, so its state is reset both before
  // and after each one. A failed assertion here makes gtest skip the test body.
  void SetUp() override {
    ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test";
    Printer().Host.clear();
    Printer().Reset();
    Printer().SetCanvas(nullptr);
  }
  void TearDown() override {
    Printer().SetCanvas(nullptr);
    Printer().Reset();
  }
  static TTextAttributes Attr(const char* name, int size, bool bold = false, bool italic = false) {
    TTextAttributes a;
    a.Name = name;
    a.Size = size;
    a.Color = clBlack;
    a.Bold = bold;
    a.Italic = italic;
    return a;
  }
  // Appends one line to the main text. Attributes are kept per byte, so Attrs must end up exactly
  // as long as Text: a one-byte part adds one entry, a part of three blanks adds three.
  void Add(const std::vector<std::pair<std::string, TTextAttributes>>& parts) {
    TRichLine l;
    for (const auto& [text, attr] : parts) {
      l.Text += text;
      l.Attrs.insert(l.Attrs.end(), text.size(), attr);
    }
    main.AppendLine(l);
  }
  // Fetches the last job as a PDF file, so it belongs after PrintToPrinter. The checks are EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  std::string Printed() {
    const int job = Printer().LastJobId;
    EXPECT_GT(job, 0);
    EXPECT_TRUE(cups.WaitCompleted(job));
    WriteFile("printed.pdf", cups.Received(job));
    return (Dir() / "printed.pdf").string();
  }
  // Height of a character cell in device pixels at 600 to the inch, the same scale that Pt
  // converts from. Italic is left out here and in W.
  static int H(const TTextAttributes& a) {
    TFont f;
    f.Name = a.Name;
    f.Size = a.Size;
    if (a.Bold) f.Style.Include(fsBold);
    return TTextMetrics::Instance().CellHeightAt(f, 600);
  }
  static int W(const std::string& s, const TTextAttributes& a) {
    TFont f;
    f.Name = a.Name;
    f.Size = a.Size;
    if (a.Bold) f.Style.Include(fsBold);
    return TTextMetrics::Instance().TextWidthAt(s, f, 600);
  }
  qntest::TCupsQueue cups;
};

// Stays at -1 when the word is not found, so the position checks then fail instead of matching by
// chance.
struct TBox {
  double x = -1, y = -1;
};

// Top left corner, in points, of the first occurrence of a word in the output of "pdftotext
// -bbox". The brackets on both sides make it match whole words, so "Line1" does not find "Line10".
// The word goes into the pattern unescaped and must hold no regex characters.
TBox WordAt(const std::string& bbox, const std::string& word) {
  std::smatch m;
  TBox b;
  if (std::regex_search(bbox, m, std::regex("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>" + word + "<")))
    b = {std::stod(m[1]), std::stod(m[2])};
  return b;
}

// Device pixels to points: 200 pixels are 24 points, 100 are 12.
double Pt(int px) { return px * 72.0 / 600.0; }

TEST_F(DirectPrint, EachCharacterInItsFontOnTheLineTheBarCodePictureAndABlankLine) {
  const TTextAttributes serif = Attr("Times New Roman", 20, false, true), sans = Attr("Arial", 10),
                        mono = Attr("Courier New", 12, true);
  Add({{"m", serif}, {" ", serif}, {"x", sans}, {"  ", sans}});
  Add({{"   ", sans}});
  Add({{"[b a r C O D E]", sans}});
  Add({{"Ab", mono}});
  *doc.ImgBc = TPicture(100, 50, {0, 0, 0});
  doc.PrintToPrinter();
  // Printing uses up the main text.
  EXPECT_EQ(main.Count(), 0);
  const std::string pdf = Printed();
  EXPECT_EQ(pdftools::Check(pdf), "");
  EXPECT_EQ(pdftools::Pages(pdf), 1);
  std::set<std::string> fonts;
  for (const auto& f : pdftools::Fonts(pdf)) {
    EXPECT_TRUE(f.embedded);
    // Embedded subsets carry a tag before a "+". Without one, find gives npos, and npos + 1 wraps
    // to 0, which keeps the whole name.
    fonts.insert(f.name.substr(f.name.find('+') + 1));
  }
  EXPECT_EQ(fonts, (std::set<std::string>{"LiberationSerif-Italic", "LiberationSans", "LiberationMono-Bold"}));

  const std::string bbox = pdftools::Run("pdftotext", {"-bbox", pdf, "-"});
  // Bottoms aligned on the line, which is as high as its tallest character;
  // each advance measured without italic.
  const int line = H(serif);
  const TBox m = WordAt(bbox, "m"), x = WordAt(bbox, "x"), ab = WordAt(bbox, "Ab");
  EXPECT_NEAR(m.x, Pt(200), 0.5);
  EXPECT_NEAR(m.y, Pt(100), 0.5);
  EXPECT_NEAR(x.x, Pt(200 + W("m ", Attr("Times New Roman", 20))), 0.5);
  // The smaller character sits lower by the difference of the two cell heights.
  EXPECT_NEAR(x.y, Pt(100 + line - H(sans)), 0.5);
  // The blank line: the height of "g" in 10 points, regular; the picture
  // 3.78 device pixels a picture pixel, 200 right of the line's start.
  const int picture = 100 + line + H(Attr("Arial", 10));
  EXPECT_NEAR(ab.x, Pt(200), 0.5);
  // 50 picture pixels times 3.78 are 189 device pixels. The mark's own text adds no height.
  EXPECT_NEAR(ab.y, Pt(picture + 189), 0.5);
  const std::string images = pdftools::Run("pdfimages", {"-list", pdf});
  std::smatch s;
  ASSERT_TRUE(std::regex_search(
      images, s, std::regex(R"(\n\s+1\s+\d+\s+image\s+100\s+50\s+\S+\s+\d+\s+\d+\s+\S+\s+\S+\s+\d+\s+\d+\s+(\d+)\s+(\d+))")))
      << images;
  // The horizontal resolution that pdfimages reports: 600 / 3.78 is 158.7, rounded to 159.
  EXPECT_EQ(s[1], "159");
  pdftools::TRaster page(pdf, 1, (Dir() / "page").string());
  ASSERT_TRUE(page.Ok());
  // The picture's left edge is at 200 + 200 = 400 device pixels, which is 48 points. Column 50
  // must therefore be black and column 46, in the next check, still paper.
  EXPECT_TRUE(page.Dark(static_cast<int>(Pt(400)) + 2, static_cast<int>(Pt(picture)) + 2));
  EXPECT_TRUE(page.White(static_cast<int>(Pt(400)) - 2, static_cast<int>(Pt(picture)) + 2));
  // The picture went through "BarCode.Bmp" of the start folder.
  const TPicture saved = LoadPicture((Dir() / "BarCode.Bmp").string());
  EXPECT_EQ(saved.Width, 100);
  EXPECT_EQ(saved.Height, 50);
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(DirectPrint, LinesPastThePageStartANewPageAtTheTop) {
  const TTextAttributes big = Attr("Arial", 36);
  // Lines start at 100 and must end by 7015. The division drops the part line: a height of 250
  // would give 6915 / 250 = 27 lines.
  const int perPage = (7015 - 100) / H(big);
  // Two lines more than fit, so the second page holds exactly two and a third page would be an
  // error.
  for (int i = 1; i <= perPage + 2; ++i) Add({{"Line" + std::to_string(i), big}});
  doc.PrintToPrinter();
  const std::string pdf = Printed();
  ASSERT_EQ(pdftools::Pages(pdf), 2);
  // Limited to page 2, so a position found here cannot come from the first page.
  const std::string bbox = pdftools::Run("pdftotext", {"-bbox", "-f", "2", "-l", "2", pdf, "-"});
  const TBox first = WordAt(bbox, "Line" + std::to_string(perPage + 1));
  EXPECT_NEAR(first.y, Pt(100), 0.5);
  EXPECT_NE(pdftools::Text(pdf, 1).find("Line" + std::to_string(perPage)), std::string::npos);
}

TEST_F(DirectPrint, WithoutThePictureNothingIsPrinted) {
  Add({{"b a r c o d e", Attr("Arial", 10)}});
  doc.ImgBc.reset();
  const int before = Printer().LastJobId;
  EXPECT_THROW(doc.PrintToPrinter(), Exception);
  // The exception must not leave the shared printer inside an open job, and the unchanged job
  // number shows that nothing was queued.
  EXPECT_FALSE(Printer().Printing());
  EXPECT_EQ(Printer().LastJobId, before);
}

}  // namespace
