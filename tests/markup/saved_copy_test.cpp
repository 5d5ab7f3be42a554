// The saved copy holds the page file's records byte for byte, also where the
// copy is made in pieces: a record across the pieces, characters only the
// code page has, and a line feed inside a markup line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/markup/print_fixture.h"

namespace printtest {
namespace {

std::vector<std::string> Numbered(const char* stem, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

TEST_F(PrintTest, TheSavedCopyHoldsEveryRecordOfThePageFile) {
  const std::string trailer = "printreportfile savedsuccessfully \r\n";
  struct TCase {
    const char* name;
    std::vector<std::string> lines;
    // The copy's records when they differ from the page file's bytes.
    const char* expected = nullptr;
  };
  const std::string wide(70000, 'w');  // longer than a piece of the copy
  const std::vector<TCase> cases = {
      {"code page only", {"\xE2\x82\xAC 5 \xE2\x80\x9Cquoted\xE2\x80\x9D", "caf\xC3\xA9"}},
      {"across the pieces", {"before", wide, "after"}},
      {"many records", Numbered("row ", 3000)},
      {"line feed inside", {"a\nb", "c"},
       "1\xBF{/NEWPAGE}\r\n2\xBF" "a\r\nb\r\n3\xBF" "c\r\n"},
  };
  for (const TCase& c : cases) {
    Fresh();
    TPrintReport& p = Layout(c.lines, 1000000);
    p.SaveToFile("copy.txt");
    const std::string records = c.expected ? std::string(c.expected) : ReadFile("Preview.txt");
    EXPECT_EQ(ReadFile("copy.txt"), records + trailer) << c.name;
  }
}

// A page file longer than the object keeps of it for the copy is copied
// from the file, byte for byte as well.
TEST_F(PrintTest, APageFileTooLongToKeepIsCopiedWhole) {
  Fresh();
  // Past 16 MB in long records, so that the last piece is not kept.
  const std::vector<std::string> lines(280, std::string(64 * 1024, 'x'));
  TPrintReport& p = Layout(lines, 1000000);
  p.SaveToFile("copy.txt");
  const std::string records = ReadFile("Preview.txt");
  ASSERT_GT(records.size(), 16u * 1024 * 1024);
  EXPECT_TRUE(ReadFile("copy.txt") == records + "printreportfile savedsuccessfully \r\n");
}

// A page file changed since the object closed it is copied as it now is,
// each record written again, not as the object wrote it.
TEST_F(PrintTest, ThePageFileIsCopiedAsItIsNowNotAsItWasWritten) {
  Fresh();
  TPrintReport& p = Layout({"one", "two"}, 1000000);
  p.SaveToFile("copy.txt");
  const std::string trailer = "printreportfile savedsuccessfully \r\n";
  ASSERT_EQ(ReadFile("copy.txt"), ReadFile("Preview.txt") + trailer);
  // Another writer: a bare line feed the copy ends as CR LF.
  WriteFile("Preview.txt", "1\xBF{/NEWPAGE}\r\n2\xBFx\ny\r\n");
  p.SaveToFile("copy.txt");
  EXPECT_EQ(ReadFile("copy.txt"), "1\xBF{/NEWPAGE}\r\n2\xBFx\r\ny\r\n" + trailer);
}

// The files are written over in place: what a longer document of an
// earlier run left beyond the new end must be gone, whether the page file
// is closed by the saved copy or by the object's end.
TEST_F(PrintTest, AShorterDocumentLeavesNothingOfALongerOne) {
  const std::string shortFile = "1\xBF{/NEWPAGE}\r\n2\xBFshort\r\n";
  Fresh();
  Layout(Numbered("row ", 3000), 1000000).SaveToFile("copy.txt");
  Fresh();
  Layout({"short"}, 1000000).SaveToFile("copy.txt");
  EXPECT_EQ(ReadFile("Preview.txt"), shortFile);
  EXPECT_EQ(ReadFile("copy.txt"), shortFile + "printreportfile savedsuccessfully \r\n");

  // Closed by its end, the page file holds the pages finished: here the
  // opening record alone.
  Fresh();
  Layout(Numbered("row ", 3000), 1000000);
  Fresh();
  Layout({"short"}, 1000000);
  pr.reset();
  EXPECT_EQ(ReadFile("Preview.txt"), "1\xBF{/NEWPAGE}\r\n");
}

}  // namespace
}  // namespace printtest
