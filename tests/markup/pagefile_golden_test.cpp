// The page file of the layout pass, byte for byte: one golden file per
// document under tests/markup/golden/ (Windows-1252, CR LF, "¿" the byte
// BF). QN_UPDATE_GOLDEN=1 writes them anew from what the code gives; read
// the difference before keeping it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "markup/UPrintReport.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "tests/markup/print_fixture.h"
#include "tests/support/SourceTree.h"

namespace printtest {
namespace {

struct TDocument {
  const char* name;
  std::vector<std::string> lines;  // "@left 0.1": the left margin set between lines
  int pageHeight = 0;
  int pageWidth = 0;
};

std::vector<std::string> Numbered(const char* stem, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<std::string> kTable = {"{/THSTART}", "{/TCOL WIDTH=400; ALIGN=LEFT; VALUE=Item}", "{/TCOLEND}",
                                         "{/THEND}", "{/TABLESTART}"};

std::vector<std::string> Rows(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("{/TRSTART}{/TD VALUE=r" + std::to_string(i) + "}{/TREND}");
  return out;
}

TEST_F(PrintTest, PageFilesOfTheLayoutPass) {
  // Pages of 1000 pixels hold eleven 8-point lines (tops 120 to 920).
  const TDocument docs[] = {
      {"first_record", {"Hello world", "{/ENDOFFILE}"}},
      {"newpage_without_markers", {"one", "{/NEWPAGE}", "two", "{/ENDOFFILE}"}},
      {"break_by_newline", Join({Numbered("line ", 12), {"{/ENDOFFILE}"}}), 1000},
      // Each line moves two lines down, the sixth past the bottom.
      {"break_by_skipline", Join({std::vector<std::string>(7, "s{/SKIPLINE}"), {"{/ENDOFFILE}"}}), 1000},
      {"break_by_newpage_tag", {"before {/NEWPAGE now}after", "{/ENDOFFILE}"}},
      {"break_by_totals_row", Join({kTable, Rows(10), {"{/TABLEEND}", "{/ENDOFFILE}"}}), 1000},
      {"margin_recorded_once", {"{/LEFTMARGIN VALUE = 1}x", "@left 0.1", "y", "{/ENDOFFILE}"}},
      {"word_wrap_breaks_inside_a_line",
       Join({Numbered("l", 10), {"aaaa bbbb cccc dddd eeee", "{/ENDOFFILE}"}}), 1000, 320},
      {"report_footer_no_longer_fits",
       Join({{"{/RFSTART}The end", "Thanks", "{/RFEND}"}, Numbered("line ", 10), {"{/ENDOFFILE}"}}), 1000},
  };
  const bool update = std::getenv("QN_UPDATE_GOLDEN") != nullptr;
  for (const TDocument& d : docs) {
    Fresh();
    TPrintReport& p = Make();
    p.page_height = d.pageHeight;
    p.page_width = d.pageWidth;
    p.SetPreview(true);
    for (const std::string& l : d.lines) {
      if (l.rfind("@left ", 0) == 0)
        p.SetLeftMargin(std::stof(l.substr(6)));
      else
        p.PrintString(l);
    }
    p.SaveToFile("copy.txt");
    const std::string got = ReadFile("Preview.txt");
    const auto golden = qntest::SourceTree() / "tests/markup/golden" / (std::string(d.name) + ".txt");
    if (update) qntest::Spit(golden, got);
    EXPECT_EQ(got, qntest::Slurp(golden)) << d.name << "\n" << PageFile();
  }
}

TEST_F(PrintTest, TheFirstRecordIsWrittenAtOnceInTheCodePage) {
  TPrintReport& p = Layout({});
  EXPECT_EQ(ReadFile("Preview.txt"), "1\xBF{/NEWPAGE}\r\n");
  p.PrintString("caf\xC3\xA9 \xC2\xBF");
  p.SaveToFile("copy.txt");
  EXPECT_EQ(ReadFile("Preview.txt"), "1\xBF{/NEWPAGE}\r\n2\xBF" "caf\xE9 \xBF\r\n");
}

// The records of a page not yet written: what they read back and the bytes
// they give the page file, also after a page break split one of them, for
// records the quick conversion carries and those it does not.
std::string Rec(int index, const std::string& markup) { return std::to_string(index) + "\xC2\xBF" + markup; }

TEST(PageRecords, ReadBackAsGivenAndGiveTheFileEachRecordInItsCodePage) {
  const std::string euro = "\xE2\x82\xAC 5";       // the code page's own 0x80
  const std::string han = "\xE4\xB8\xAD";          // not in the code page
  const std::string latin = "caf\xC3\xA9 \xC2\xBD";  // Latin-1, carried as is
  const std::string wide(300, 'w');
  struct TCase {
    const char* name;
    std::vector<std::string> markup;
    // -1: none; else the record split (Set) or dropped (Delete) by a break.
    int set = -1, drop = -1;
    std::string setTo;
    bool asIs;
  };
  const std::vector<TCase> cases = {
      {"plain", {"{/TRSTART}{/TD VALUE=a}{/TREND}", "", latin, wide}, -1, -1, "", true},
      {"code page only", {"a", euro, han}, -1, -1, "", false},
      {"line feed inside", {"a\nb", "c"}, -1, -1, "", false},
      {"split shorter", {"first", "a long line before the break", "last"}, 1, -1, "a long", true},
      {"split into a character the quick way does not carry", {"x", "y", "z"}, 0, -1, euro + " more", false},
      {"split away the only such record", {"x", euro, "z"}, 1, -1, "plain", true},
      {"dropped first", {euro, "y", "z"}, -1, 0, "", true},
      {"dropped last", {"x", "y", "a\nb"}, -1, 2, "", true},
      {"dropped in the middle", {"x", latin, han}, -1, 1, "", false},
  };
  TPageRecords records;
  for (const TCase& c : cases) {
    records.Clear();
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.markup.size(); ++i) {
      records.Add(static_cast<int>(i) + 7, c.markup[i]);
      expected.push_back(Rec(static_cast<int>(i) + 7, c.markup[i]));
    }
    if (c.set >= 0) {
      records.Set(c.set, 40, c.setTo);
      expected[static_cast<size_t>(c.set)] = Rec(40, c.setTo);
    }
    if (c.drop >= 0) {
      records.Delete(c.drop);
      expected.erase(expected.begin() + c.drop);
    }
    ASSERT_EQ(records.Count(), static_cast<int>(expected.size())) << c.name;
    std::string bytes;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(records[static_cast<int>(i)], expected[i]) << c.name << " " << i;
      bytes += Utf8ToCp1252(expected[i]) + "\r\n";
    }
    EXPECT_EQ(std::string(records.Data(), records.Size()), bytes) << c.name;
    EXPECT_EQ(records.AsIs(), c.asIs) << c.name;
  }
  EXPECT_THROW(records[3], EStringListError);
  EXPECT_THROW(records.Delete(-1), EStringListError);
  records.Clear();
  EXPECT_EQ(records.Count(), 0);
  EXPECT_EQ(records.Size(), 0u);
  EXPECT_TRUE(records.AsIs());
}

}  // namespace
}  // namespace printtest
