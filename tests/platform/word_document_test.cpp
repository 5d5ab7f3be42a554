// The DOCX document model: packages it writes open in a standard reader
// (python-docx under Debian's own Python) with their text, run properties,
// styles and tables intact.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/word/WordDocument.h"
#include "tests/support/TestSupport.h"

namespace {

// Output is judged by an independent reader: the save tests write a package under StartPath(), and
// ReadBack has Python print what it found as lines a test can compare whole.
class WordDocument : public qntest::TempStartFolder {
 protected:
  // What the reader sees, one line per paragraph or table row.
  std::string ReadBack(const std::string& docx) {
    const std::string script = StartPath() + "read.py";
    // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
    // and closed before Python starts.
    std::ofstream(script) << R"(import sys, docx
d = docx.Document(sys.argv[1])
for p in d.paragraphs:
    runs = "|".join(("B" if r.bold else "") + ("I" if r.italic else "") + ("U" if r.underline else "")
                    + (str(r.font.size.pt) if r.font.size else "") + (r.font.name or "") + ":" + r.text
                    for r in p.runs)
    print("P", p.style.name, p.alignment, runs)
for t in d.tables:
    for row in t.rows:
        print("R", "|".join(c.text for c in row.cells))
)";
    const std::string out = StartPath() + "out.txt";
    // Standard error goes into the same file as the output, so a Python traceback becomes the
    // message of the failed check below.
    const std::string cmd = "/usr/bin/python3 " + script + " " + docx + " > " + out + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_EQ(rc, 0) << text;
    return text;
  }
};

TEST_F(WordDocument, AStandardReaderReadsTheModel) {
  if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
  TWordDocument doc;
  TWordParagraph& h = doc.AddParagraph("Invoice");
  h.Style = "Heading1";
  TWordParagraph& p = doc.AddParagraph();
  p.Align = TWordAlign::Center;
  p.AddRun("Caf\xC3\xA9 & <co>").Bold = true;
  TWordRun& r = p.AddRun(" a\tb");
  r.Italic = true;
  r.Underline = true;
  // Half points: 24 here is the 12.0 points the reader prints.
  r.SizeHalfPoints = 24;
  r.FontName = "Arial";
  TWordTable& t = doc.AddTable(2, 2);
  t.Cell(0, 0).AddRun("item");
  t.Cell(0, 1).AddRun("qty");
  t.Cell(1, 0).AddRun("pen");
  t.Cell(1, 1).AddRun("10");
  doc.AddParagraph("");
  const std::string path = StartPath() + "a.docx";
  doc.SaveToFile(path);
  // The script prints paragraphs before tables, so the empty paragraph added after the table is
  // the third line here. The style id Heading1 comes back as the name Heading 1, which needs a
  // definition in the package's styles.
  EXPECT_EQ(ReadBack(path),
            "P Heading 1 None :Invoice\n"
            "P Normal CENTER (1) B:Caf\xC3\xA9 & <co>|IU12.0Arial: a\tb\n"
            "P Normal None \n"
            "R item|qty\n"
            "R pen|10\n");
}

TEST_F(WordDocument, AnEmptyDocumentOpensAndReplacesAnExistingFile) {
  if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
  const std::string path = StartPath() + "e.docx";
  WriteFile("e.docx", "not a package");
  TWordDocument().SaveToFile(path);
  EXPECT_EQ(ReadBack(path), "");
  // No temporary file may stay beside the target once the save is done.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(WordDocument, AnUnwritablePlaceRaises) {
  // Missing parent folders are not created by a save; it raises instead.
  EXPECT_THROW(TWordDocument().SaveToFile(StartPath() + "no/such/folder/x.docx"), EInOutError);
}

}  // namespace
