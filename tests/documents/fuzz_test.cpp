// The readers of document definitions fed thousands of damaged copies of a
// few valid ones: text-document templates and "pdfprops" page definitions.
// Each copy gives a document or the system's own error, never a crash, a
// hang or a sanitizer report.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/documents/pdf_fixture.h"
#include "tests/support/Mutate.h"

namespace {

std::vector<std::string> Corpus(const char* folder) {
  return qntest::ReadCorpus(std::filesystem::path(QN_DOCUMENTS_TEST_DIR) / "fuzz" / folder);
}

template <class F>
void Expect(int caseNo, const std::string& input, F run) {
  const std::string fault = qntest::ForeignFault(run);
  if (fault.empty()) return;
  ADD_FAILURE() << "case " << caseNo << " threw " << fault << "\n" << input;
  // The first such case is the one to mend; the run stops there.
  throw std::runtime_error("stopped at case " + std::to_string(caseNo));
}

const std::vector<std::string> kTemplateTags = {
    "<commands>", "</commands>", "<ps>", "</ps>", "<rs>", "</rs>", "<re>", "</re>", "<ph>", "</ph>", "<pf>",
    "</pf>", "<rh>", "</rh>", "<rf>", "</rf>", "<th>", "</th>", "<tf>", "</tf>", "<td>", "</td>", "<tdmerge>",
    "</tdmerge>", "<table name=items source=dc2>", "<table name=x source=sql1>", "<table>", "</table>",
    "{#amount}", "{item}", "{dc1.name}", "{qty}", "{amount}", "{desc     }", "{", "}", "#", "\r\n", "\n"};

class DocumentsFuzz : public pdftest::PdfRun {
 protected:
  DocumentsFuzz() {
    Set("ddate", 1, "04/03/2026");
    Rows("item", 6, [](int k) { return "item " + std::to_string(k); });
    Rows("amount", 6, [](int k) { return std::to_string(k * 3); });
    Rows("desc", 6, [](int k) { return k % 2 ? "a description much wider than its field\r\n\r\nnext" : ""; });
    Rows("code", 3, [](int k) { return "C" + std::to_string(k); });
  }
};

TEST_F(DocumentsFuzz, TextDocumentsFromDamagedTemplates) {
  qntest::ForEachMutation(Corpus("dos"), 2000, 2201, kTemplateTags, [&](const std::string& input, int caseNo) {
    Expect(caseNo, input, [&] {
      std::vector<std::string> lines;
      TStringList l;
      l.SetText(input);
      for (int i = 0; i < l.Count(); ++i) lines.push_back(l[i]);
      auto d = DosRun::Make(lines);
      d->AutoGrow = caseNo % 2 == 0;
      d->AutoSize = caseNo % 3 == 0;
      d->PrintMode = caseNo % 5 == 0;
      d->LinesPerPage = caseNo % 7 == 0 ? "12" : "30";
      d->PrepareDoc();
    });
  });
}

const std::vector<std::string> kPdfTokens = {
    "<p2>", "</p2>", "type=\"grid\"", "type=\"memo\"", "type=\"image\"", "type=\"line\"", "height=\"0\"",
    "height=\"-5\"", "width=\"0\"", "rows=\"0\"", "cols=\"0\"", "rowheight=\"0\"", "top=\"99999\"", "{name}",
    "{", "}", "\"", "<", "/>", "=", " field=\"desc\""};

TEST_F(DocumentsFuzz, PdfDocumentsFromDamagedDefinitions) {
  qntest::ForEachMutation(Corpus("pdf"), 3000, 2202, kPdfTokens, [&](const std::string& input, int caseNo) {
    Expect(caseNo, input, [&] {
      auto p = Make(input);
      p->CreatePDF();
    });
  });
}

// Inputs the mutations found, kept as they were met.
TEST_F(DocumentsFuzz, AWideValueWithAnEmptyLineWrapsAroundIt) {
  Set("name", 1, "first line\r\n\r\nthird");
  auto d = DosRun::Make({"<ph>", "[{name}]", "</ph>"});
  d->PrepareDoc();
  const std::string saved = Saved();
  // The empty line stays a line of blanks under the field.
  EXPECT_EQ(saved.substr(0, saved.find("\r\n\r\nPage")), "[first ]\r\n line  \r\n       \r\n third ");
}

TEST_F(DocumentsFuzz, ATableWithoutRowLinesFailsItsDocument) {
  auto d = DosRun::Make({"<table name=items source=dc2>", "<th>", "Head itemsdc2", "</th>", "</table>"});
  try {
    d->PrepareDoc();
    ADD_FAILURE() << "the document was made";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "The table \"items\" of the text document has no row lines between <td> and </td>");
  }
  EXPECT_FALSE(std::filesystem::exists(Dir() / "form1.txt"));
  // Without a line that takes its marker, such a table prints nothing, as
  // before.
  auto ok = DosRun::Make({"<table name=items source=dc2>", "<th>", "Head", "</th>", "</table>"});
  ok->PrepareDoc();
  EXPECT_NE(Saved().find("Head"), std::string::npos);
}

TEST_F(DocumentsFuzz, ANumberNoPageHoldsStopsThePdfBuild) {
  pdftest::TDef d;
  d.body = 2147483647;
  d.templates = {pdftest::Text("t1", 10, "constant=\"x\"")};
  auto p = Make(d.Xml());
  try {
    p->CreatePDF();
    ADD_FAILURE() << "the document was made";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(),
                 "The attribute \"height\" of \"controls\" has the value \"2147483647\", which is beyond what a page "
                 "holds");
  }
}

TEST_F(DocumentsFuzz, AGridHeadingOverAColumnOfNoWidthTakesOneLine) {
  // The heading is cut at a number of characters reckoned from its
  // column's width: one of no width or less cut nothing off it, over and
  // over. Such a column's heading stays whole on its line, the columns
  // before it as they were.
  for (const char* widths : {"0", "-20", "-1000"}) {
    SCOPED_TRACE(widths);
    pdftest::TDef d;
    d.templates = {pdftest::Ctl("g", std::string("name=\"g\" type=\"grid\" top=\"10\" left=\"20\" width=\"9\" "
                                                 "height=\"60\" rows=\"5\" rowheight=\"12\" cols=\"2\" "
                                                 "colnames=\"a,b,\" datasource=\"s1\" heading=\"Code,Description,\" "
                                                 "colwidths=\"20,") +
                                         widths + ",\"")};
    auto p = Steps(d.Xml());
    qntest::WithinLimit(d.Xml(), [&] { p->BuildGridTitles("s1"); });
    ASSERT_EQ(p->grid_titles.Count(), 1);
    EXPECT_EQ(p->grid_titles[0], "s1,T$$Code$$Description$$");
  }
}

}  // namespace
