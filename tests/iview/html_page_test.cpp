// The HTML page of stored iviews run in process: byte-exact goldens and
// their validity, the row colours over two runs of one engine, the page
// file's failures, and the word wrap of cells at pinned widths.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/canvas/TextMetrics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "tests/iview/html_run_fixture.h"

namespace iviewtest {
namespace {

using htmlfixture::Case;
using htmlfixture::Cases;
using htmlfixture::Col;
using htmlfixture::Definition;
using htmlfixture::IviewNode;
using htmlfixture::ReportSql;
using htmlfixture::Subtotal;

class HtmlPage : public HtmlServerTest {
 protected:
  // The background of every body row, in order.
  static std::vector<std::string> Backgrounds(const std::string& page) {
    std::vector<std::string> out;
    const std::string mark = "<tr bgcolor = \"";
    for (size_t at = page.find(mark, page.find("</tr>")); at != std::string::npos; at = page.find(mark, at + 1)) {
      const size_t from = at + mark.size();
      out.push_back(page.substr(from, page.find('"', from) - from));
    }
    return out;
  }
  std::vector<std::string> FilesHere() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(StartPath()))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_P(HtmlPage, GoldenPagesParseWithTheKnownErrorsOnly) {
  for (const auto& c : Cases()) {
    // One case serves on MariaDB: the same bytes from the other server.
    if (GetParam() != "postgre" && c.golden != "groups") continue;
    SCOPED_TRACE(c.golden);
    const std::string page = RunCase(c);
    ExpectGolden(c.golden, page);
    EXPECT_EQ(ParseErrors(PagePath()), KnownPageErrors(page));
    EXPECT_EQ(page.find('\n'), page.find("\r\n") + 1);
    EXPECT_EQ(page.find("\n\n"), std::string::npos);
    EXPECT_NE(page.substr(0, 3), "\xEF\xBB\xBF");
  }
}

TEST_P(HtmlPage, ValuesAreEscapedAndCharactersOutsideTheCodePageReferenced) {
  const std::string page = RunCase(Case("rows"));
  // é and € are bytes of the code page, ő is not.
  EXPECT_NE(page.find("S\xE9\x80&#337;"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;&amp;"), std::string::npos);
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
}

TEST_P(HtmlPage, RowColoursAlternateOnAcrossRuns) {
  const std::string first = RunCase(Case("rows"));
  EXPECT_EQ(Backgrounds(first), (std::vector<std::string>{"#E4E4FF", "white", "#E4E4FF"}));
  iv->ExecuteQuery();
  EXPECT_EQ(Backgrounds(ReadFileToString(PagePath())), (std::vector<std::string>{"white", "#E4E4FF", "white"}));
}

TEST_P(HtmlPage, FailedRunLeavesNoPageOrTheEarlierPage) {
  const htmlfixture::TCase& c = Case("groups");
  Tables(c);
  // A level breaking on no column fails at the first row, with the page
  // begun.
  const std::string def =
      Definition(IviewNode("hbad", "Bad") + Col("region", "c", "Region", "70") +
                 Col("amount", "n", "Amount", "60", {{"a8", "true"}}) +
                 Subtotal("s1", "region", "{region}", "Total", "region", "0") +
                 Subtotal("s2", "nosuch", "x", "y", "region", "1") +
                 ReportSql("select region, amount from hgroups order by n"));
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier page" : "no earlier page");
    if (earlier) WriteFile("report.html", "earlier");
    try {
      RunPage("hbad", def);
      ADD_FAILURE() << "the run did not fail";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid Column Name :  nosuch");
    }
    if (earlier)
      EXPECT_EQ(ReadFileToString(PagePath()), "earlier");
    else
      EXPECT_FALSE(std::filesystem::exists(PagePath()));
    for (const auto& name : FilesHere()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// A large earlier page is let go after the rename, apart from the run.
TEST_P(HtmlPage, ALargeEarlierPageIsReplacedWhole) {
  const htmlfixture::TCase& c = Case("rows");
  const std::string fresh = RunCase(c);
  WriteFile("report.html", std::string(6u << 20, 'x'));
  const std::vector<std::string> before = FilesHere();
  RunPage(c.iview, c.definition);
  EXPECT_EQ(ReadFileToString(PagePath()), fresh);
  EXPECT_EQ(FilesHere(), before);
}

// A service run takes the report statement's rows while they arrive: every
// golden page comes out whole, with the count of rows the run sets once
// they are in. A transfer cut short by the server ends the run with the
// server's message and leaves no page.
TEST_P(HtmlPage, AServiceRunThatTakesRowsAsTheyArriveWritesTheSamePage) {
  const std::map<std::string, int32_t> counts = {{"rows", 3},   {"headings", 2}, {"appdesc", 3},
                                                 {"appdesc_wkid", 3}, {"groups", 3},   {"scripts", 4}};
  ASSERT_TRUE(gf->IsService);
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.golden);
    ExpectGolden(c.golden, RunCase(c));
    ASSERT_EQ(counts.count(c.golden), 1u);
    EXPECT_EQ(iv->TotRecCount, counts.at(c.golden));
    EXPECT_EQ(gf->pagination_totalrows, counts.at(c.golden));
  }
  std::filesystem::remove(PagePath());
  const std::string cut = GetParam() == "mysql"
                              ? "SELECT s.seq, (SELECT 1 FROM seq_1_to_2 WHERE s.seq > 3000) AS one FROM seq_1_to_6000 s"
                              : "SELECT g AS seq, 1 / (g - 3000) AS one FROM generate_series(1, 6000) g";
  const std::string def = Definition(IviewNode("cut", "Cut") + Col("seq", "n", "Seq", "60") +
                                     Col("one", "n", "One", "60") + ReportSql(cut));
  try {
    RunPage("cut", def);
    ADD_FAILURE() << "the run ended without the failure of its rows";
  } catch (const std::exception& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.find("Subquery returns more than 1 row") != std::string::npos ||
                message.find("division by zero") != std::string::npos)
        << message;
  }
  EXPECT_FALSE(std::filesystem::exists(PagePath()));
}

TEST_P(HtmlPage, TargetThatCannotBeWrittenRaises) {
  const htmlfixture::TCase& c = Case("appdesc");
  Tables(c);
  WriteFile("plain", "a file, no folder");
  const std::vector<std::string> before = FilesHere();
  for (const std::string target : {"missing/report.html", "plain/report.html"}) {
    SCOPED_TRACE(target);
    BeginHtml(c.iview, c.definition);
    iv->htmlFilePath = StartPath() + target;
    try {
      iv->ExecuteQuery();
      ADD_FAILURE() << "the run did not fail";
    } catch (const EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + StartPath() + target + "\""), std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(FilesHere(), before);
}

// The page's blocks are written apart from the rows: a write that fails
// there fails the run, and the earlier page stays.
TEST_P(HtmlPage, AFailedWriteFailsTheRunAndKeepsTheEarlierPage) {
  const htmlfixture::TCase& c = Case("rows");
  Tables(c);
  WriteFile("report.html", "earlier");
  // The page being written is a device that takes no byte.
  std::filesystem::create_symlink("/dev/full", PagePath() + ".tmp");
  BeginHtml(c.iview, c.definition);
  try {
    iv->ExecuteQuery();
    ADD_FAILURE() << "the run did not fail";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + PagePath() + "\""), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(ReadFileToString(PagePath()), "earlier");
  for (const auto& file : FilesHere()) EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
}

// Every character 10 pixels wide: a line holds what stays below the width.
TEST_P(HtmlPage, WrapPointsAtPinnedWidths) {
  struct TWrap {
    const char* column;
    const char* text;
    const char* lines;
  };
  const TWrap cases[] = {
      {"w60", "one two three", "one <br>two <br>three<br>"},
      {"w60", "abcdefghij", "abcde<br>fghij<br>"},
      {"w60", "ab,cdefgh", "ab,<br>cdefg<br>h<br>"},
      {"w60", "ab\rcd", "ab<br>cd<br>"},
      {"w60", "ab~cd", "ab<br>cd<br>"},
      {"w60", "", "<br>"},
      {"w60", "a<b>&", "a&lt;b&gt;&amp;<br>"},
      {"w5", "abcdefghijkl", "abcdefghij<br>kl<br>"},
      {"w0", "fourteen chars", "fourteen chars<br>"},
      {"w0", "sixteen chars ab", "sixteen chars <br>ab<br>"},
  };
  std::vector<std::string> rows;
  int n = 0;
  for (const auto& w : cases) {
    const std::string v = std::string("'") + w.text + "'";
    rows.push_back(std::to_string(++n) + ", " + (std::string(w.column) == "w60" ? v : "''") + ", " +
                   (std::string(w.column) == "w5" ? v : "''") + ", " + (std::string(w.column) == "w0" ? v : "''"));
  }
  // The carriage return goes in as a character of the value.
  for (auto& r : rows) {
    const size_t at = r.find("ab\rcd");
    if (at != std::string::npos) r.replace(at - 1, 7, GetParam() == "postgre" ? "E'ab\\rcd'" : "'ab\\rcd'");
  }
  Table("hwrap", "n int, w60 varchar(40), w5 varchar(40), w0 varchar(40)", rows);
  BeginHtml("hwrap", Definition(IviewNode("hwrap", "Wrap") + Col("w60", "c", "A", "60") + Col("w5", "c", "B", "5") +
                                Col("w0", "c", "C", "0") +
                                ReportSql("select w60, w5, w0 from hwrap order by n")));
  iv->HtmlTextWidth = [](const std::string& text, const TFont&) {
    double chars = 0;
    for (unsigned char ch : text) chars += (ch & 0xC0) != 0x80;
    return chars * 10.0;
  };
  iv->ExecuteQuery();
  const std::string page = ReadFileToString(PagePath());
  std::vector<std::vector<std::string>> cells;
  for (size_t at = page.find("<tr bgcolor = \"", page.find("</tr>")); at != std::string::npos;
       at = page.find("<tr bgcolor = \"", at + 1)) {
    cells.emplace_back();
    const size_t end = page.find("</tr>", at);
    for (size_t td = page.find(" <td", at); td < end; td = page.find(" <td", td + 1)) {
      const size_t from = page.find(" >", td) + 2;
      cells.back().push_back(page.substr(from, page.find("</font></td>", from) - from));
    }
  }
  ASSERT_EQ(cells.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int col = std::string(cases[i].column) == "w60" ? 0 : std::string(cases[i].column) == "w5" ? 1 : 2;
    EXPECT_EQ(cells[i][col], cases[i].lines) << cases[i].column << " " << cases[i].text;
  }
}

// Texts of ASCII characters alone are cut a character at a time; the cut
// must be the one the measure of whole prefixes gives with the same
// metrics: breaks at blanks, commas and periods, none at the first
// character, ten characters when not one fits, width 0 as 150.
TEST_P(HtmlPage, PlainTextsWrapAsWholePrefixesMeasure) {
  const char* const texts[] = {"item 12345",
                               "one two three four five six seven",
                               "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p",
                               "first.second.third.fourth.fifth",
                               " leading blank, trailing blanks   ",
                               "nobreaksinthislongwordatall0123456789",
                               ".starts with a period",
                               "WWWWWWWWWWWWWWWWWWWWWWWW",
                               "",
                               "   ",
                               "a<b>&c d<e>f&g h"};
  std::vector<std::string> rows;
  int n = 0;
  for (const char* t : texts) {
    const std::string v = std::string("'") + t + "'";
    rows.push_back(std::to_string(++n) + ", " + v + ", " + v + ", " + v + ", " + v);
  }
  Table("hplain", "n int, a varchar(80), b varchar(80), c varchar(80), d varchar(80)", rows);
  const std::string def =
      Definition(IviewNode("hplain", "Plain") + Col("a", "c", "A", "1") + Col("b", "c", "B", "40") +
                 Col("c", "c", "C", "75") + Col("d", "c", "D", "0") +
                 ReportSql("select a, b, c, d from hplain order by n"));
  const std::string plain = RunPage("hplain", def);
  BeginHtml("hplain", def);
  iv->HtmlTextWidth = [](const std::string& text, const TFont& font) {
    return TTextMetrics::Instance().WidthPx(text, font);
  };
  iv->ExecuteQuery();
  EXPECT_EQ(plain, ReadFileToString(PagePath()));
  // The texts were cut: more lines than cells.
  size_t lines = 0;
  for (size_t at = plain.find("<br>"); at != std::string::npos; at = plain.find("<br>", at + 1)) ++lines;
  EXPECT_GT(lines, 2 * 4 * std::size(texts));
}

// The totals' variables are written when something may read them, not on
// every row: a row's expressions see the totals of the rows before it,
// plainly or through a function, and a footer its group's total.
TEST_P(HtmlPage, ExpressionsAndFootersSeeTheTotalsOfTheRowsBefore) {
  Table("htot", "n int, city varchar(5), amount int", {"1, 'A', 1", "2, 'A', 2", "3, 'B', 4", "4, 'B', 8"});
  auto computed = [](const std::string& name, const std::string& expr) {
    return htmlfixture::Node(name, "column",
                             {{"a2", name}, {"a3", name}, {"a4", "n"}, {"a5", "0"}, {"a6", expr}, {"a17", "80"}});
  };
  const std::string page =
      RunPage("htot", Definition(IviewNode("htot", "Totals", {{"a11", "true"}}) + Col("city", "c", "City", "60") +
                                 Col("amount", "n", "Amount", "60", {{"a8", "true"}}) +
                                 computed("sofar", "totamount+0") + computed("viafn", "abs(totamount)") +
                                 Subtotal("sa", "city", "", "Total {city}", "1", "0") +
                                 ReportSql("select city, amount from htot order by n")));
  // Row by row: amount, then the total before it, plainly and through abs.
  size_t at = page.find("</tr>");
  for (const char* cell : {">1</td>", ">0</td>", ">0</td>", ">2</td>", ">1</td>", ">1</td>", "Total A ", "<b>3</b>",
                           ">4</td>", ">3</td>", ">3</td>", ">8</td>", ">7</td>", ">7</td>", "Total B ", "<b>12</b>",
                           "Grand Total", "<b>15</b>"}) {
    at = page.find(cell, at);
    ASSERT_NE(at, std::string::npos) << cell << "\n" << page;
  }
}

TEST_P(HtmlPage, TestPageNamedByTheCaptionInTheStartFolder) {
  RunCase(Case("appdesc"));
  iv->GridtoHtml();
  const std::string page = ReadFileToString(StartPath() + "IvwHtmlApprovals.html");
  EXPECT_EQ(page.rfind(" <table border=\"1\">\r\n<tr>\r\n <td width=\"50\" height=\"20\" >Doc</td>\r\n", 0), 0u);
  EXPECT_NE(page.find("</html>\r\n"), std::string::npos);
  iv->QueryCaption = "../up";
  EXPECT_THROW(iv->GridtoHtml(), Exception);
}

INSTANTIATE_TEST_SUITE_P(Servers, HtmlPage, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
