// The grid-to-HTML converter over result grids of real iview runs on
// PostgreSQL, copied as the mail copies them: row colours from the row
// markers, hidden columns, cell fonts and their rules, the pivot group
// row, the file's encoding, its failure, and the page's validity.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "iview/UConvSGridToHtml.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "tests/iview/grid_fixture.h"
#include "tests/iview/html_fixture.h"
#include "tests/iview/xml_fixture.h"
#include "tests/support/SourceTree.h"

namespace iviewtest {
namespace {

class HtmlConvert : public GridServerTest {
 protected:
  // Three data rows: the last city passes the cell-font rule, the others
  // take the column's font back from its "~" text; a text carries markup
  // characters.
  void RunSales(const std::string& extraCol = "", const std::string& extraSelect = "") {
    Table("t", "n int, city varchar(20), amount numeric(12,2), code varchar(5)",
          {"1, 'Pune', 5, 'a'", "2, '<b>&', 0, ''", "3, 'Goa', 9, 'c'"});
    RunGrid(Def(Iview() +
                QueryCol("city", "c",
                         {{"a9", "~[Arial,10,clNavy,x,false,false,false,false]"},
                          {"a22", "<f1 textstyle=\"Verdana,t,f,f,clRed\">iif(amount &gt; 6, {t}, {F})</f1>"}}) +
                QueryCol("amount", "n", {{"a5", "2"}, {"a9", "[Arial,8,#FF0000,x,true,false,false,false]"},
                                         {"a14", "right"}}) +
                QueryCol("code", "c") + extraCol +
                Sql("q1", "reportsql", "select city, amount, code" + extraSelect + " from t order by n")));
  }
  std::unique_ptr<TConvertStrGridToHTML> Converter() {
    auto h = std::make_unique<TConvertStrGridToHTML>();
    h->Heading1 = "First";
    h->Heading2 = "";
    h->Heading3 = "Third";
    h->iview = iv.get();
    h->QnProvider = prov.get();
    h->StringGrid = gf->GridConvert(grid);
    for (auto& c : iv->Cols) h->cols.push_back(c.get());
    h->pivot = iv->pivot;
    h->ForMail = true;
    return h;
  }
  // The file as text, after checking its byte-order mark and line ends.
  std::string Saved(TConvertStrGridToHTML& h) {
    const std::string file = StartPath() + "sales.htm";
    h.SaveAsHtmlFile("sales", file);
    const std::string bytes = ReadFileToString(file);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.size() % 2, 0u);
    // Every line feed ends a line after a carriage return, in 16-bit units.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      if (bytes[i] == '\n' && bytes[i + 1] == 0) {
        EXPECT_EQ(bytes.substr(i - 2, 2), std::string("\r\0", 2)) << "unit " << i;
      }
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
    return Utf16ToUtf8(bytes, 2, false);
  }
  // html5lib's parse errors of a file, one code a line.
  static std::string ParseErrors(const std::string& file) {
    const std::string cmd = "/usr/bin/python3 " +
                            (qntest::SourceTree() / "tests/iview/html/parse_errors.py").string() + " '" + file +
                            "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "<no python>";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (pclose(p) != 0) out += "<failed>";
    return out;
  }
  static std::vector<std::string> Lines(const std::string& text, const std::string& starting) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find("\r\n", at);
      const std::string line = text.substr(at, end - at);
      if (line.rfind(starting, 0) == 0) out.push_back(line);
      at = end + 2;
    }
    return out;
  }
};

TEST_P(HtmlConvert, RowsCellsAndFonts) {
  RunSales();
  auto h = Converter();
  const std::string page = Saved(*h);
  const std::vector<std::string> lines = Lines(page, "");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "<html><head><style type=\"text/css\">table.myborder { border:1px solid blue;}</style>"
            "<title>sales</title></head><body bgcolor=#FFFFFF>");
  EXPECT_EQ(lines[3], "<center><h5><font color=\"Blue\"></font></h5>");
  EXPECT_EQ(lines[5], " <table border=\"0\" width=\"240\" height=\"0\" class= \"myborder\">");
  // The grid's closing blank row is the fourth data row.
  const std::vector<std::string> rows = Lines(page, "<tr ");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "<tr bgcolor=#55519A>");
  EXPECT_EQ(rows[1], "<tr bgcolor=#D9E3FC>");
  EXPECT_EQ(rows[2], "<tr bgcolor=#F1F1FF>");
  EXPECT_EQ(rows[3], "<tr bgcolor=#D9E3FC>");
  const std::vector<std::string> cells = Lines(page, " <td ");
  ASSERT_EQ(cells.size(), 15u);  // three columns, the marker column hidden
  EXPECT_EQ(cells[0],
            " <td width=\"80\" height=\"24\"  align=center><font color=\"#FFFFFF\" face=\"Tahoma\" "
            "style = \"font-size:11px\"><b>city</b></font></td>");
  // Size 10 gives 13px, the colour loses "cl"; size 8 gives 11px, a bold
  // font the tags, "#FF0000" stays; the alignment letter of the column.
  EXPECT_EQ(cells[3],
            " <td width=\"80\" height=\"24\"  align=left><font color=\"Navy\" face=\"Tahoma\" "
            "style = \"font-size:13px\">Pune</font></td>");
  EXPECT_EQ(cells[4],
            " <td width=\"80\" height=\"24\"  align=right><font color=\"#FF0000\" face=\"Tahoma\" "
            "style = \"font-size:11px\"><b>5.00</b></font></td>");
  // Markup in a value is escaped; an empty cell is a blank.
  EXPECT_NE(cells[6].find(">&lt;b&gt;&amp;</font>"), std::string::npos) << cells[6];
  EXPECT_NE(cells[8].find(">&nbsp;</font>"), std::string::npos) << cells[8];
  // The rule holds for Goa only: its colour, and the change stays on the
  // engine's column record.
  EXPECT_NE(cells[9].find("<font color=\"Red\""), std::string::npos) << cells[9];
  EXPECT_EQ(iv->Cols[0]->fontcolor, "clRed");
  EXPECT_EQ(Lines(page, " </table>").size(), 1u);
  EXPECT_EQ(page.substr(page.size() - 18), "</body>\r\n</html>\r\n");
}

TEST_P(HtmlConvert, MarkersAndHiddenColumns) {
  RunSales();
  auto h = Converter();
  TStringGrid& g = *h->StringGrid;
  const int last = g.ColCount() - 1;
  g.SetColWidths(2, -1);
  g.Cells(last, 1) += "[ST]";
  g.Cells(last, 2) += "[GT]";
  const std::string page = Saved(*h);
  EXPECT_NE(page.find("width=\"160\" height=\"0\""), std::string::npos);
  EXPECT_EQ(page.find(">amount<"), std::string::npos);
  const std::vector<std::string> cells = Lines(page, " <td ");
  ASSERT_EQ(cells.size(), 10u);
  // "[ST]": bold underlined. The colour of the marker only where no
  // cell-font rule answered for the cell.
  EXPECT_NE(cells[2].find("<font color=\"Navy\""), std::string::npos) << cells[2];
  EXPECT_NE(cells[2].find("><b><u>Pune</u></b></font>"), std::string::npos) << cells[2];
  EXPECT_NE(cells[3].find("<font color=\"maroon\""), std::string::npos) << cells[3];
  EXPECT_NE(cells[3].find("><b><u>a</u></b></font>"), std::string::npos) << cells[3];
  EXPECT_NE(cells[4].find("><b>&lt;b&gt;&amp;</b></font>"), std::string::npos) << cells[4];
  EXPECT_NE(cells[5].find("<font color=\"Green\""), std::string::npos) << cells[5];
  EXPECT_NE(cells[5].find("><b>&nbsp;</b></font>"), std::string::npos) << cells[5];
}

// Characters beyond ASCII in the grid's face, its row height and a value
// reach the UTF-16 file as the characters they are in every data cell.
TEST_P(HtmlConvert, FaceHeightAndValuesBeyondAscii) {
  RunSales();
  auto h = Converter();
  TStringGrid& g = *h->StringGrid;
  g.Font.Name = "Tahom\xC3\xA4";
  g.DefaultRowHeight = 31;
  g.Cells(1, 2) = "Z\xC3\xBCrich \xE2\x82\xAC <\xF0\x9F\x98\x80>";
  const std::string page = Saved(*h);
  const std::vector<std::string> cells = Lines(page, " <td ");
  ASSERT_EQ(cells.size(), 15u);
  for (size_t i = 3; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i].rfind(" <td width=\"80\" height=\"31\"  align=", 0), 0u) << cells[i];
    EXPECT_NE(cells[i].find("\" face=\"Tahom\xC3\xA4\" style = \"font-size:"), std::string::npos) << cells[i];
  }
  EXPECT_NE(cells[6].find(">Z\xC3\xBCrich \xE2\x82\xAC &lt;\xF0\x9F\x98\x80&gt;</font></td>"), std::string::npos)
      << cells[6];
}

TEST_P(HtmlConvert, PivotGroupRow) {
  RunSales(QueryCol("extra", "c", {{"a62", "H"}}), ", 'x' as extra");
  iv->Cols[0]->groupheading = "G";
  iv->Cols[1]->groupheading = "G";
  auto h = Converter();
  h->pivot = 0;
  const std::string page = Saved(*h);
  const std::vector<std::string> cells = Lines(page, " <td ");
  ASSERT_GE(cells.size(), 3u);
  EXPECT_EQ(cells[0],
            " <td colspan=\"2\" height=\"24\"  align=center><font color=\"#FFFFFF\" face=\"Tahoma\" "
            "size = 1><b>G</b></font></td>");
  EXPECT_EQ(cells[1],
            " <td width=\"80\" height=\"24\"  align=left><font color=\"#FFFFFF\" face=\"Tahoma\" "
            "size = 1><b>code</b></font></td>");
  EXPECT_EQ(cells[2],
            " <td colspan=\"1\" height=\"24\"  align=center><font color=\"#FFFFFF\" face=\"Tahoma\" "
            "size = 1><b>H</b></font></td>");
  // Grid row 0 went into the group row: the data rows follow.
  EXPECT_EQ(Lines(page, "<tr bgcolor=#55519A>").size(), 1u);
}

TEST_P(HtmlConvert, MissingFolderLeavesNoFile) {
  RunSales();
  auto h = Converter();
  const std::string file = StartPath() + "nofolder/sales.htm";
  try {
    h->SaveAsHtmlFile("sales", file);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to create a html file");
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  // An earlier file stays when a later conversion fails.
  const std::string kept = StartPath() + "kept.htm";
  WriteStringToFile(kept, "earlier");
  h->StringGrid.reset();
  EXPECT_THROW(h->SaveAsHtmlFile("sales", kept), Exception);
  EXPECT_EQ(ReadFileToString(kept), "earlier");
}

// The blocks are written apart from the conversion: a write that fails
// there still fails the conversion, and the earlier file stays.
TEST_P(HtmlConvert, FailedWriteLeavesTheEarlierFile) {
  RunSales();
  auto h = Converter();
  const std::string kept = StartPath() + "kept.htm";
  WriteStringToFile(kept, "earlier");
  // The file being written is a device that takes no byte.
  std::filesystem::create_symlink("/dev/full", kept + ".tmp");
  try {
    h->SaveAsHtmlFile("sales", kept);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to create a html file");
  }
  EXPECT_EQ(ReadFileToString(kept), "earlier");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kept + ".tmp")));
}

// A large grid's rows are made by helpers a piece at a time: the file is
// byte for byte the one a single maker writes, over rows of other markers
// and fonts (a subtotal level, a grand total, a column's own font) and the
// last short piece. A failed write among the pieces fails the conversion and keeps
// the earlier file.
TEST_P(HtmlConvert, ALargeGridMadeByHelpersWritesTheBytesOfOneMaker) {
  Exec("create table t as select g as n, 'city ' || (g / 37) as city, (g % 11) * 1.5 as amount, "
       "case when g % 5 = 0 then '' else '<c' || g || '>' end as code from generate_series(1, 5301) g");
  RunGrid(Def(Iview({{"a11", "true"}}) + QueryCol("city", "c") +
              QueryCol("amount", "n", {{"a5", "2"}, {"a8", "true"}, {"a9", "[Arial,10,#FF0000,x,true,false,false,false]"},
                                       {"a14", "right"}}) +
              QueryCol("code", "c") + Level("sc", "city", "0") +
              Sql("q1", "reportsql", "select city, amount, code from t order by n")));
  ASSERT_GT(grid.RowCount(), 5301 + 143);
  std::string pages[2];
  for (int k = 0; k < 2; ++k) {
    auto h = Converter();
    h->MakerThreads = k == 0 ? 1 : 4;
    const std::string file = StartPath() + "large" + std::to_string(k) + ".htm";
    h->SaveAsHtmlFile("sales", file);
    pages[k] = ReadFileToString(file);
  }
  EXPECT_GT(pages[0].size(), 2000000u);
  EXPECT_TRUE(pages[1] == pages[0]) << "the helpers' file differs, " << pages[1].size() << " bytes against "
                                    << pages[0].size();
  const std::string text = Utf16ToUtf8(pages[0], 2, false);
  for (const char* cell : {"\"maroon\" face=\"Tahoma\" style = \"font-size:11px\"><b><u>Total city 3 </u></b>",
                           "\"#FF0000\" face=\"Tahoma\" style = \"font-size:13px\"><b>15.00</b>", "&lt;c5301&gt;",
                           "\"Green\" face=\"Tahoma\" style = \"font-size:11px\"><b>Grand Total</b>"})
    EXPECT_NE(text.find(cell), std::string::npos) << cell;

  const std::string kept = StartPath() + "kept.htm";
  WriteStringToFile(kept, "earlier");
  std::filesystem::create_symlink("/dev/full", kept + ".tmp");
  auto h = Converter();
  h->MakerThreads = 4;
  EXPECT_THROW(h->SaveAsHtmlFile("sales", kept), Exception);
  EXPECT_EQ(ReadFileToString(kept), "earlier");
}

TEST_P(HtmlConvert, ParsesWithOnlyTheKnownErrors) {
  RunSales();
  auto h = Converter();
  Saved(*h);
  const std::string cmd = "/usr/bin/python3 " +
                          (qntest::SourceTree() / "tests/iview/html/parse_errors.py").string() + " '" +
                          StartPath() + "sales.htm' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;
  // No doctype, and "</body>" meets the "<center>"s the head left open.
  EXPECT_EQ(out,
            "expected-doctype-but-got-start-tag\n"
            "expected-one-end-tag-but-got-another\n");
}

// The mail's page of one iview, made as the mail job makes it: byte for
// byte the converter's golden, which the job's attachment equals too.
// (QN_WRITE_GOLDEN=1 writes a missing golden from the run, to be read
// before it is kept.)
TEST_P(HtmlConvert, MailPageEqualsItsGolden) {
  const htmlfixture::TCase& c = htmlfixture::MailCase();
  for (const auto& t : c.tables) Table(t.name, t.columns, t.rows);
  StoreIview(c.iview, c.definition);
  Start(&grid, false, {{"branch", "North"}});
  // As the runner loads it: no parent parser.
  iv->ParentParser = nullptr;
  Open(c.iview);
  iv->ExecuteQuery();

  TConvertStrGridToHTML h;
  std::string* headings[] = {&h.Heading1, &h.Heading2, &h.Heading3};
  const char* props[] = {"b9", "b10", "b11"};
  for (int i = 0; i < 3; ++i) {
    IXMLNode n = iv->XMaster.ChildNodes().FindNode(props[i]);
    *headings[i] = n ? iv->RePlaceCaption("headercaption", n.Text()) : "";
  }
  h.iview = iv.get();
  h.QnProvider = prov.get();
  h.StringGrid = gf->GridConvert(grid);
  h.BorderSize = 0;
  h.QueryCaption = iv->QueryCaption;
  for (auto& col : iv->Cols) h.cols.push_back(col.get());
  h.pivot = iv->pivot;
  h.ForMail = true;
  const std::string file = StartPath() + c.iview + ".htm";
  h.SaveAsHtmlFile(c.iview, file);
  const std::string page = ReadFileToString(file);

  const auto golden = qntest::SourceTree() / "tests" / "iview" / "golden" / "convert" / (c.golden + ".htm");
  if (!std::filesystem::exists(golden) && std::getenv("QN_WRITE_GOLDEN")) {
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary) << page;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << "no golden " << golden;
  EXPECT_TRUE(page == ReadFileToString(golden.string())) << "the page differs from " << golden;
  // What the golden shows: the heading of the parameter's branch, the
  // amount's own font, the grid's copy drawn at its default row height.
  const std::string text = Utf16ToUtf8(page, 2, false);
  EXPECT_NE(text.find("<font color=\"Orange\">Branch North </font>"), std::string::npos) << text;
  EXPECT_NE(text.find("<font color=\"Red\" face=\"Tahoma\" style = \"font-size:13px\"><b>1000.00</b>"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("height=\"18\""), std::string::npos) << text;
  // No doctype, and "</body>" meets the "<center>"s the head left open.
  EXPECT_EQ(ParseErrors(golden.string()),
            "expected-doctype-but-got-start-tag\n"
            "expected-one-end-tag-but-got-another\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, HtmlConvert, ::testing::Values("postgre"));

// A grid made by hand, no iview behind it: values of every length through
// the escaping and the widening, and markers that change a row's tags and
// change them back on the next row. The page replaces an earlier file of
// its name.
TEST(HtmlConvertCells, ValuesAndRowTags) {
  const std::string x40(40, 'x');
  struct Case {
    std::string marker, value, cell;
  } cases[] = {
      {"0o[v]", "", "&nbsp;"},
      {"0e[v]", "plain", "plain"},
      {"0o[v]", x40 + "<" + x40, x40 + "&lt;" + x40},
      {"[b][T][ST]o", "Total", "<b><u>Total</u></b>"},
      {"0e[v]", "a&b>c", "a&amp;b&gt;c"},
      {"[b][GT]", "Z\xC3\xBCrich \xE2\x82\xAC", "<b>Z\xC3\xBCrich \xE2\x82\xAC</b>"},
      {"0o[v]", std::string(17, 'y') + "\xF0\x9F\x98\x80&", std::string(17, 'y') + "\xF0\x9F\x98\x80&amp;"},
      {"", "\x80 stray", "\xE2\x82\xAC stray"},
      {"0e[v]", "<\xC3\xA9>", "&lt;\xC3\xA9&gt;"},
  };
  TStringGrid g;
  g.SetColCount(3);
  g.SetRowCount(1 + static_cast<int>(std::size(cases)));
  g.SetColWidths(2, -1);
  g.Cells(1, 0) = "head";
  for (size_t i = 0; i < std::size(cases); ++i) {
    g.Cells(1, static_cast<int>(i) + 1) = cases[i].value;
    g.Cells(2, static_cast<int>(i) + 1) = cases[i].marker;
  }
  TConvertStrGridToHTML h;
  h.StringGrid = std::make_unique<TStringGrid>(g);
  const auto dir = std::filesystem::path(::testing::TempDir()) / "html_convert_cells";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "cells.htm").string();
  WriteStringToFile(file, "earlier");
  h.SaveAsHtmlFile("cells", file);
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
  const std::string bytes = ReadFileToString(file);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const std::string text = Utf16ToUtf8(bytes, 2, false);
  std::vector<std::string> cells;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    if (text.compare(at, 5, " <td ") == 0) cells.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(cells.size(), std::size(cases) + 1);
  EXPECT_EQ(cells[0],
            " <td width=\"64\" height=\"24\"  align=center><font color=\"#FFFFFF\" face=\"Tahoma\" "
            "style = \"font-size:11px\"><b>head</b></font></td>");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cells[i + 1], " <td width=\"64\" height=\"24\"  align=left><font color=\"\" face=\"Tahoma\" "
                            "style = \"font-size:11px\">" + cases[i].cell + "</font></td>")
        << "row " << i + 1;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace iviewtest
