// The interpreter's searches and the page file's record writing read
// sixteen, eight or four bytes at a time and finish a range with a piece
// that overlaps what was read before: every length, start and place of a
// match is checked against a plain search, so no offset at a piece's edge
// goes wrong.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markup/UPrintReportPageFile.h"
#include "markup/UPrintReportScan.h"
#include "platform/rtl/Encoding.h"
#include "tests/markup/print_fixture.h"

namespace printtest {
namespace {

size_t Plain(const std::string& s, size_t from, char a, char b) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] == a || s[i] == b) return i;
  return std::string::npos;
}

TEST(PrintScan, FindsTheFirstMatchAtEveryLengthStartAndPlace) {
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      // One match at `at` (none when at == n), and a second one later that
      // must not be found first.
      std::string s(n, 'x');
      if (at < n) s[at] = ';';
      if (at + 3 < n) s[at + 3] = '}';
      for (size_t from = 0; from <= n; ++from) {
        ASSERT_EQ(printreport::FindEither(s.data(), from, n, ';', '}'), Plain(s, from, ';', '}'))
            << "n=" << n << " at=" << at << " from=" << from;
        ASSERT_EQ(printreport::FindChar(s.data(), from, n, '}'), Plain(s, from, '}', '}'))
            << "n=" << n << " at=" << at << " from=" << from;
      }
    }
  }
}

TEST(PrintScan, AValueEndsAtTheFirstSemicolonElseAtTheBrace) {
  const struct {
    std::string_view params, value;
  } cases[] = {
      {"VALUE=C100001}", "C100001"},
      {"VALUE=Item number 12 of the stock list}", "Item number 12 of the stock list"},
      {"VALUE=a;b}", "a"},
      {"VALUE=a}b;c}", "a}b"},
      {"VALUE=}", ""},
      {"VALUE=open", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(printreport::ValueAfter(c.params, 5), c.value) << c.params;
}

// Every record length with a "¿", an "é" or a line feed at every place: the
// bytes are the code page's, each record ends in CR LF, and only a file
// with a line feed inside a record is no longer its own faithful copy.
TEST_F(PrintTest, RecordsOfEveryLengthAreWrittenInTheCodePage) {
  const std::string path = StartPath() + "records.txt";
  for (const char* inner : {"\xC2\xBF", "\xC3\xA9", "\n"}) {
    for (size_t n = 0; n <= 40; ++n) {
      for (size_t at = 0; at <= n; ++at) {
        const std::string line = std::string(at, 'a') + inner + std::string(n - at, 'b');
        TPrintReport::TPageFile f;
        f.Rewrite(path);
        f.WriteLine(line);
        f.WriteLine("tail");
        f.Close();
        ASSERT_EQ(ReadFile("records.txt"), Utf8ToCp1252(line) + "\r\ntail\r\n") << "n=" << n << " at=" << at;
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(f.ClosedAsIs(fd), std::string(inner) != "\n") << "n=" << n << " at=" << at;
        ::close(fd);
      }
    }
  }
}

// A line's marks are found wherever they stand: a line holding "{/NEWPAGE}"
// (in any case) only moves PrintString to the page's top and counts no
// page; a mark missed would break the page and record its number.
TEST_F(PrintTest, ALineMarkIsFoundAtEveryPlace) {
  const std::string tag = "{/NewPage}";
  for (size_t length = tag.size(); length <= 48; ++length) {
    const size_t room = length - tag.size();
    for (const size_t at : {size_t{0}, room / 2, room}) {
      Fresh();
      TPrintReport& p = Layout({"first"});
      const int pages = p.PgNo;
      const std::string line = std::string(at, ' ') + tag + std::string(room - at, ' ');
      p.PrintString(line);
      EXPECT_EQ(p.PgNo, pages) << '"' << line << '"';
      for (int i = 0; i < p.SrlPreview->Count(); ++i)
        EXPECT_EQ((*p.SrlPreview)[i].find("PAGENO"), std::string::npos) << '"' << line << '"';
    }
  }
}

}  // namespace
}  // namespace printtest
