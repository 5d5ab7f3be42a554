// The Word object model over DOCX packages: the wildcard search and the
// ranges it moves, text set over runs, tables and rows, the fragment buffer
// across documents, saved packages, and the layout estimate held to the
// office suite's own page count.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"
#include "platform/word/WordApp.h"
#include "platform/word/WordDocument.h"
#include "tests/platform/word_support.h"
#include "tests/support/TestSupport.h"

namespace {

using wordtest::Templates;

class WordApp : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    app.StartFolder = StartPath();
  }
  std::vector<std::string> Markers(TWordDoc doc) {
    std::vector<std::string> found;
    TWordRange r = doc.Range();
    while (r.Find().Execute("~*>", false, false, true, false, false, true, 0, false, "", 0)) {
      found.push_back(r.Text());
      r.Collapse(wdCollapseEnd);
    }
    return found;
  }
  TWordApp app;
};

TEST_F(WordApp, TheWildcardSearchFindsMarkersToTheEndOfTheirWordAcrossRuns) {
  TWordDoc doc = app.DocumentsOpen(Templates() + "fixed.docx");
  EXPECT_EQ(Markers(doc),
            (std::vector<std::string>{"~custname", "~CustName", "~nosuchfield", "~invoiceno", "~pageno", "~amount",
                                      "~amount", "~qty", "~qty", "~item", "~qty", "~amount", "~#amount", "~#amount"}));
  // A match moves the range onto it; a failed search leaves it.
  TWordRange r = doc.Range();
  ASSERT_TRUE(r.Find().Execute("~inv*>", false, false, true, false, false, true, 0, false, "", 0));
  EXPECT_EQ(r.Text(), "~invoiceno");
  const int s = r.Start();
  r.Collapse(wdCollapseEnd);
  EXPECT_FALSE(r.Find().Execute("~inv*>", false, false, true, false, false, true, 0, false, "", 0));
  // The marker's text set over two runs takes the first run's formatting.
  TWordRange m = doc.Range(s, s + 10);
  m.SetText("INV-7");
  EXPECT_EQ(m.Text(), "INV-7");
  doc.SaveAs(StartPath() + "out.docx");
  EXPECT_EQ(wordtest::Python(R"(import sys, docx
p = docx.Document(sys.argv[1]).paragraphs[1]
print('|'.join(('B' if r.bold else '') + ':' + r.text for r in p.runs))
)",
                             StartPath() + "out.docx"),
            "B:Invoice INV-7|: of page ~pageno\n");
}

TEST_F(WordApp, OffsetsCountMarksCellEndsAndRowEnds) {
  TWordDoc doc = app.DocumentsOpen(Templates() + "autogrow.docx");
  TWordTableRef t = doc.Tables().Item(1);
  EXPECT_EQ(t.Cell(2, 1).Text(), "~item\r\a");
  EXPECT_EQ(t.Rows().Item(2).Range().Text(), "~item\r\a~qty\r\a~amount\r\a\r\a");
  // The paragraph before the table: "Order ~orderno" and its mark.
  EXPECT_EQ(t.Range().Start(), 15);
  EXPECT_EQ(doc.Range(0, 15).Text(), "Order ~orderno\r");
  EXPECT_EQ(t.ColumnsCount(), 3);
  EXPECT_THROW(t.Cell(4, 1), Exception);
  EXPECT_THROW(doc.Tables().Item(2), Exception);
}

TEST_F(WordApp, RowsAddedCopyTheirRowAndRangesBehindAnEditMove) {
  TWordDoc doc = app.DocumentsOpen(Templates() + "autogrow.docx");
  TWordTableRef t = doc.Tables().Item(1);
  TWordRange after = doc.Range();
  ASSERT_TRUE(after.Find().Execute("After", true, false, false, false, false, true, 0, false, "", 0));
  const int before = after.Start();
  TWordRowRef added = t.Rows().Add(t.Rows().Item(2));
  EXPECT_EQ(t.Rows().Count(), 4);
  EXPECT_EQ(added.Range().Text(), "\r\a\r\a\r\a\r\a");
  EXPECT_EQ(after.Start(), before + 8);
  EXPECT_EQ(after.Text(), "After");
  TWordRange cell = t.Cell(2, 3);
  cell.SetText("12.50");
  EXPECT_EQ(t.Cell(2, 3).Text(), "12.50\r\a");
  t.Rows().Item(3).Delete();
  EXPECT_EQ(t.Rows().Count(), 3);
  EXPECT_EQ(after.Text(), "After");
  doc.SaveAs(StartPath() + "rows.docx");
  EXPECT_EQ(wordtest::ReadBack(StartPath() + "rows.docx"),
            "P Order ~orderno\nT\nR Item|Qty|Amount\nR ||12.50\nR Total||~#amount\nP After the table ~orderno\n");
  EXPECT_EQ(wordtest::CheckPackage(StartPath() + "rows.docx"), "ok\n");
}

TEST_F(WordApp, TheFooterBlockGoesWithItsTables) {
  TWordDoc doc = app.DocumentsOpen(Templates() + "pages.docx");
  TWordRange foot = doc.Range();
  ASSERT_TRUE(foot.Find().Execute("~footer*~footerend", false, false, true, false, false, true, 0, false, "", 0));
  ASSERT_EQ(foot.Tables().Count(), 1);
  foot.Tables().Item(1).Delete();
  foot.SetText("");
  EXPECT_EQ(doc.Tables().Count(), 1);
  doc.SaveAs(StartPath() + "f.docx");
  const std::string back = wordtest::ReadBack(StartPath() + "f.docx");
  EXPECT_EQ(back.substr(back.rfind("\nP")), "\nP Last line\n");
  EXPECT_EQ(back.find("footer"), std::string::npos);
}

TEST_F(WordApp, APastedFragmentBringsItsPicturesAndStylesUnderIdsOfItsOwn) {
  // Two documents, each with its picture under the same relationship id.
  wordtest::Python(R"(import sys, docx, zlib, struct
def png(rgb):
    raw = b'\x00' + bytes(rgb)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
import io
for name, rgb in (('a', (255, 0, 0)), ('b', (0, 0, 255))):
    d = docx.Document()
    p = d.add_paragraph('Picture ' + name, style='Heading 2' if name == 'b' else None)
    d.add_picture(io.BytesIO(png(rgb)))
    d.save(sys.argv[1] + name + '.docx')
)",
                   StartPath());
  TWordDoc a = app.DocumentsOpen(StartPath() + "a.docx");
  TWordDoc b = app.DocumentsOpen(StartPath() + "b.docx");
  b.Content().Copy();
  TWordRange end = a.Range();
  end.Collapse(wdCollapseEnd);
  end.Paste();
  a.SaveAs(StartPath() + "ab.docx");
  EXPECT_EQ(wordtest::CheckPackage(StartPath() + "ab.docx"), "ok\n");
  EXPECT_EQ(wordtest::Python(R"(import sys, docx
d = docx.Document(sys.argv[1])
from docx.oxml.ns import qn
blips = [b.get(qn('r:embed')) for b in d.element.body.iter(qn('a:blip'))]
parts = [d.part.related_parts[i].blob[-20:] for i in blips]
print(len(blips), len(set(blips)), len(set(parts)), [p.style.name for p in d.paragraphs if p.text])
)",
                             StartPath() + "ab.docx"),
            "2 2 2 ['Normal', 'Heading 2']\n");
}

TEST_F(WordApp, SavedAndProtected) {
  TWordDoc doc = app.DocumentsAdd();
  doc.Range().SetText("one\rtwo\tthree");
  doc.Protect(wdAllowOnlyFormFields, false, "");
  doc.SaveAs(StartPath() + "p.docx");
  EXPECT_EQ(wordtest::CheckPackage(StartPath() + "p.docx"), "ok\n");
  EXPECT_EQ(wordtest::ReadBack(StartPath() + "p.docx"), "P one\nP two\tthree\n");
  EXPECT_NE(wordtest::Python("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('word/settings.xml').decode())",
                             StartPath() + "p.docx")
                .find("<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\""),
            std::string::npos);
  WriteFile("plain.docx", "not a package");
  try {
    app.DocumentsOpen(StartPath() + "plain.docx");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "The Word template \"" + StartPath() + "plain.docx\" is not a Word document");
  }
}

// A break or a tab alone re-measures only its paragraph: the offsets after
// it, the live ranges and the text still agree; a saved document closed
// unchanged opens again as it was, and a file changed since is read anew.
TEST_F(WordApp, BreaksKeepTheOffsetsAndAReopenedDocumentIsTheFile) {
  TWordDoc doc = app.DocumentsAdd();
  doc.Range().SetText("one two\rthree");
  TWordRange tail = doc.Range(8, 13);  // "three"
  TWordRange at = doc.Range(3, 3);
  at.InsertBreak(wdLineBreak);
  at.Collapse(wdCollapseEnd);
  at.InsertAfter("\t");
  doc.Range(0, 0).InsertBreak(wdPageBreak);
  EXPECT_EQ(doc.Range().Text(), "\fone\v\t two\rthree\r");
  EXPECT_EQ(tail.Text(), "three");
  TWordRange r = doc.Range();
  ASSERT_TRUE(r.Find().Execute("two", false, false, false, false, false, true, 0, false, "", 0));
  EXPECT_EQ(r.Start(), 7);
  doc.SaveAs(StartPath() + "b.docx");
  doc.Close();
  EXPECT_EQ(app.DocumentsOpen(StartPath() + "b.docx").Range().Text(), "\fone\v\t two\rthree\r");
  app.ActiveDocument().Close();
  TWordDoc other = app.DocumentsAdd();
  other.Range().SetText("replaced");
  other.SaveAs(StartPath() + "c.docx");
  std::filesystem::copy_file(StartPath() + "c.docx", StartPath() + "b.docx",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(app.DocumentsOpen(StartPath() + "b.docx").Range().Text(), "replaced\r");
  EXPECT_EQ(wordtest::ReadBack(StartPath() + "c.docx"), "P replaced\n");
}

// The estimate against the office suite: 11 pt Liberation Sans in the
// package's default page, rows in the document defaults' spacing (1.15
// lines, 10 pt after) and at single spacing without space after.
TEST_F(WordApp, TheEstimateCountsThePagesTheOfficeSuiteLaysOut) {
  if (!wordtest::HaveOffice()) GTEST_SKIP() << "libreoffice-writer-nogui is not installed (scripts/setup)";
  struct TCase {
    const char* File;
    int Pages;
  } cases[] = {{"rows_default_26", 1}, {"rows_default_27", 2}, {"rows_single_51", 1},
               {"rows_single_52", 2},  {"fixed", 1},           {"wrap", 1},
               {"pages", 1},           {"autogrow", 1},        {"blankrows", 1}};
  std::vector<std::string> args = {"-env:UserInstallation=file://" + StartPath() + "lo", "--headless",
                                   "--convert-to", "pdf", "--outdir", StartPath() + "pdf"};
  for (const TCase& c : cases) args.push_back(Templates() + c.File + ".docx");
  ASSERT_EQ(RunProcess("soffice", args, std::chrono::seconds(120)).ExitCode, 0);
  for (const TCase& c : cases) {
    TWordDoc doc = app.DocumentsOpen(Templates() + c.File + ".docx");
    const TProcessResult info = RunProcess("pdfinfo", {StartPath() + "pdf/" + c.File + ".pdf"});
    const int office = std::atoi(info.StdOut.c_str() + info.StdOut.find("Pages:") + 6);
    EXPECT_EQ(office, c.Pages) << c.File;
    EXPECT_EQ(doc.PagesCount(), c.Pages) << c.File;
  }
  // The row after the 26th starts page 2; a row's lines and a table's pages.
  TWordDoc doc = app.DocumentsOpen(Templates() + "rows_default_27.docx");
  TWordTableRef t = doc.Tables().Item(1);
  EXPECT_EQ(t.Rows().Item(26).Range().Information(wdActiveEndPageNumber), 1);
  EXPECT_EQ(t.Rows().Item(27).Range().Information(wdActiveEndPageNumber), 2);
  EXPECT_EQ(t.Range().ComputeStatistics(wdStatisticPages), 2);
  // The narrow cell: as many lines as the office suite shows for it.
  TWordDoc wrap = app.DocumentsOpen(Templates() + "wrap.docx");
  const int lines = wrap.Tables().Item(1).Rows().Item(1).Range().ComputeStatistics(wdStatisticLines);
  const std::string text = RunProcess("pdftotext", {"-layout", StartPath() + "pdf/wrap.pdf", "-"}).StdOut;
  int shown = 0;
  for (size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1)
    if (text.find_first_not_of(" \f", p) < q) ++shown;
  EXPECT_GT(lines, 1);
  EXPECT_EQ(lines, shown) << text;
}

}  // namespace

namespace {

// The pages asked after every edit, where the estimate goes on from the
// first place changed, against the same document opened afresh and laid
// out from its start: rows added before the last and filled, some wrapping
// over lines, a row deleted, a paragraph split ahead of the table and a
// row made bold.
class WordLayoutAfterEdits : public qntest::TempStartFolder {};

TEST_F(WordLayoutAfterEdits, PagesAskedAfterEveryEditMatchAFreshLayout) {
  {
    TWordDocument tmpl;
    tmpl.AddParagraph("Order ~orderno");
    TWordTable& t = tmpl.AddTable(3, 3);
    t.Cell(0, 0).AddRun("Item");
    t.Cell(1, 0).AddRun("~item");
    t.Cell(2, 0).AddRun("Total");
    tmpl.AddParagraph("Thank you");
    tmpl.SaveToFile(StartPath() + "t.docx");
  }
  TWordApp app;
  app.StartFolder = StartPath();
  TWordDoc doc = app.DocumentsOpen(StartPath() + "t.docx");
  auto pagesOfRows = [](TWordDoc d) {
    std::vector<int> pages{d.PagesCount()};
    TWordTableRef t = d.Tables().Item(1);
    pages.push_back(t.Range().ComputeStatistics(wdStatisticPages));
    for (int r = 1; r <= t.Rows().Count(); ++r)
      pages.push_back(t.Rows().Item(r).Range().Information(wdActiveEndPageNumber));
    return pages;
  };
  int step = 0;
  auto check = [&](const std::string& what) {
    doc.SaveAs(StartPath() + "s" + std::to_string(step) + ".docx");
    TWordApp fresh;
    fresh.StartFolder = StartPath();
    EXPECT_EQ(pagesOfRows(doc), pagesOfRows(fresh.DocumentsOpen(StartPath() + "s" + std::to_string(step) + ".docx")))
        << what;
    ++step;
  };
  TWordTableRef t = doc.Tables().Item(1);
  const TWordRowRef last = t.Rows().Item(3);
  const std::string longText(300, 'w');
  for (int k = 1; k <= 90; ++k) {
    const TWordRowRef row = t.Rows().Add(last);
    doc.PagesCount();
    row.Cell(1).SetText(k % 7 == 0 ? longText + " " + longText : "item " + std::to_string(k));
    doc.PagesCount();
    row.Cell(2).SetText(std::to_string(k));
    if (k % 15 == 0) check("after row " + std::to_string(k));
  }
  ASSERT_GT(doc.PagesCount(), 2);
  t.Rows().Item(40).Delete();
  check("a row deleted");
  TWordRange head = doc.Range(2, 2);
  head.InsertAfter("\r\r\r");
  check("paragraphs ahead of the table");
  t.Rows().Item(60).Range().SetBold(true);
  check("a row made bold");
  t.Rows().Item(1).Cell(1).SetText(longText + longText + longText);
  check("the first row grown");
}

// Rows added empty before the same row are measured as that row is at the
// time: once its cell's first paragraph is merged into a heading, the next
// copies take the heading's height, and those made before keep theirs.
TEST_F(WordLayoutAfterEdits, RowsAddedEmptyMeasureAsTheRowTheyCopyIsNow) {
  {
    TWordDocument tmpl;
    TWordTable& t = tmpl.AddTable(3, 2);
    t.Cell(0, 0).AddRun("Item");
    t.Cell(1, 0).AddRun("~item");
    TWordParagraph heading;
    heading.Style = "Heading1";
    heading.AddRun("x");
    t.Rows[1][0].Paragraphs.push_back(heading);
    t.Cell(2, 0).AddRun("Total");
    tmpl.SaveToFile(StartPath() + "t.docx");
  }
  TWordApp app;
  app.StartFolder = StartPath();
  TWordDoc doc = app.DocumentsOpen(StartPath() + "t.docx");
  TWordTableRef t = doc.Tables().Item(1);
  const TWordRowRef source = t.Rows().Item(2);
  auto pagesOfRows = [](TWordDoc d) {
    std::vector<int> pages{d.PagesCount()};
    TWordTableRef table = d.Tables().Item(1);
    for (int r = 1; r <= table.Rows().Count(); ++r)
      pages.push_back(table.Rows().Item(r).Range().Information(wdActiveEndPageNumber));
    return pages;
  };
  auto check = [&](const std::string& name) {
    doc.SaveAs(StartPath() + name + ".docx");
    TWordApp fresh;
    fresh.StartFolder = StartPath();
    EXPECT_EQ(pagesOfRows(doc), pagesOfRows(fresh.DocumentsOpen(StartPath() + name + ".docx"))) << name;
  };
  auto addRows = [&](int n) {
    for (int k = 1; k <= n; ++k) {
      const TWordRowRef row = t.Rows().Add(source);
      doc.PagesCount();
      if (k % 10 == 0) row.Cell(2).SetText(std::to_string(k));
    }
  };
  addRows(40);
  check("copies");
  // The mark after "~item" goes: its text joins the heading, which is now
  // the cell's first paragraph.
  const int mark = source.Cell(1).Start() + 5;
  doc.Range(mark, mark + 1).Delete();
  ASSERT_EQ(source.Cell(1).Text(), "~itemx\r\a");
  addRows(40);
  ASSERT_GT(doc.PagesCount(), 1);
  check("copies-of-the-heading");
}

}  // namespace
