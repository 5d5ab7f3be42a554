// The page state of a paged iview: each page is a run of its own, and the
// totals, the previous row and the row counter go from one page to the
// next through the ".lst" file, so the pages together show what one run of
// all rows shows.

#include "platform/rtl/FileUtils.h"
#include "tests/iview/grid_fixture.h"

namespace iviewtest {
namespace {

std::string Level(const std::string& name, const std::string& column, const std::string& order) {
  return Node(name, "subtotals",
              {{"a1", column}, {"a4", "{" + column + "}"}, {"a5", "Total {" + column + "}"}, {"a13", order}});
}

class PageState : public GridServerTest {
 protected:
  void Prepare() override {
    GridServerTest::Prepare();
    // Row 3's city holds a comma, a blank and a letter of the 8-bit code page.
    Table("t", "n int, region varchar(5), city varchar(20), amount int",
          {"1, 'N', 'Pune', 1", "2, 'N', 'Pune', 2", "3, 'N', 'Thané, W', 4", "4, 'S', 'Goa', 8",
           "5, 'S', 'Goa', 16", "6, 'S', 'Vasco', 32", "7, 'W', 'Agra', 64"});
  }
  std::string Definition(const std::string& pagesize) const {
    return Def(Iview({{"a11", "true"}, {"a51", pagesize}}) + QueryCol("region", "c") + QueryCol("city", "c") +
               QueryCol("amount", "n", {{"a7", "true"}, {"a8", "true"}}) +
               QueryCol("sno", "n", {{"a3", "zyv_sno"}, {"a7", "true"}, {"a8", "true"}}) +
               Level("sa", "region", "0") + Level("sb", "city", "1") +
               Sql("q1", "reportsql", "select region, city, amount, amount as sno from t order by n"));
  }
  // The rows a page run adds to what the pages show together: data rows,
  // footers and the grand total (each page repeats the group headers of
  // its first row).
  static std::string Kept(const std::string& body) {
    std::string out;
    size_t start = 0;
    while (start < body.size()) {
      const size_t nl = body.find('\n', start);
      const std::string line = body.substr(start, nl - start);
      if (line.find("[v]") != std::string::npos || line.find("[T]") != std::string::npos ||
          line.find("[GT]") != std::string::npos)
        out += line.substr(0, line.rfind('|')) + "\n";
      start = nl + 1;
    }
    return out;
  }
  std::string Page(int n) {
    gf->IViewSQLPagination = true;
    gf->pagination_pageno = n;
    RunGrid(Definition("3"));
    return Body();
  }
};

TEST_P(PageState, PagesRunApartShowOneRun) {
  RunGrid(Definition(""));
  const std::string whole = Kept(Body());
  EXPECT_NE(whole.find("Total Thané, W ||4|7\n"), std::string::npos) << whole;
  EXPECT_NE(whole.find("Grand Total||127|127\n"), std::string::npos) << whole;

  std::string pages;
  for (int n = 1; n <= 3; ++n) {
    pages += Kept(Page(n));
    if (n != 1) continue;
    const std::string file = ReadFile("sales.lst");
    // One line per level, then the previous row, running totals, grand
    // totals, the group value and the row counter; CR LF, 8-bit code page.
    std::vector<std::string> names;
    size_t start = 0;
    while (start < file.size()) {
      const size_t end = file.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << file;
      const std::string line = file.substr(start, end - start);
      names.push_back(line.substr(0, line.find('=')));
      if (names.back() == "o") {
        EXPECT_EQ(line, "o=N,\"Than\xE9, W\",4,7");
      }
      start = end + 2;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"s0", "s1", "o", "r", "g", "RunningGrpValue", "DbRow"}));
    EXPECT_EQ(file.find('\n', 0), file.find("\r\n") + 1);
  }
  EXPECT_EQ(pages, whole);
}

TEST_P(PageState, WhereTheFileIsAndWhenItIsRead) {
  // Page 1 starts afresh whatever the file holds; a later page stops on a
  // counter that is no number.
  WriteStringToFile(StartPath() + "sales.lst", "s0=\r\no=\r\nr=\r\ng=\r\nRunningGrpValue=\r\nDbRow=x\r\n");
  EXPECT_NE(Kept(Page(1)), "");
  WriteStringToFile(StartPath() + "sales.lst", "s0=\r\no=\r\nr=\r\ng=\r\nRunningGrpValue=\r\nDbRow=x\r\n");
  EXPECT_THROW(Page(2), EConvertError);

  // An interactive run keeps the file under the application's folder.
  DeleteFile(StartPath() + "sales.lst");
  gf->IViewSQLPagination = true;
  gf->pagination_pageno = 1;
  Begin(Definition("3"));
  gf->IsService = false;
  iv->ParamsGiven = false;
  iv->ExecuteQuery();
  EXPECT_TRUE(FileExists(StartPath() + "Params/shop/sales.lst"));
  EXPECT_FALSE(FileExists(StartPath() + "sales.lst"));
  // An application name that is no plain file name never becomes a path.
  gf->AppName = "../shop";
  trace.clear();
  gf->IsService = true;
  Begin(Definition("3"));
  gf->IsService = false;
  iv->ParamsGiven = false;
  iv->ExecuteQuery();
  EXPECT_FALSE(FileExists(StartPath() + "Params/sales.lst"));
  EXPECT_FALSE(FileExists(StartPath() + "../shop/sales.lst"));
  bool told = false;
  for (const auto& t : trace) told = told || t.find("must be plain file names") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_P(PageState, ValuesComeBackAsStored) {
  Page(1);
  ASSERT_EQ(iv->TotalsList.size(), 2u);
  iv->OldValues.Clear();
  for (const char* v : {"a, b", "", "say \"hi\"", "Thané", "two\r\nlines"}) iv->OldValues.Add(v);
  iv->TotalsList[1]->Clear();
  iv->TotalsList[1]->Add("1,5");
  iv->RunningGrpValue = "g 1";
  iv->DbRow = 42;
  iv->StoreSubtotals();
  iv->OldValues.Clear();
  iv->TotalsList[1]->Clear();
  iv->RunningGrpValue = "";
  iv->DbRow = 1;
  iv->RestoreSubtotals();
  // A line break in a previous-row value comes back with its parts joined.
  EXPECT_EQ(iv->OldValues.CommaText(), "\"a, b\",,\"say \"\"hi\"\"\",Thané,twolines");
  EXPECT_EQ(iv->TotalsList[1]->CommaText(), "\"1,5\"");
  EXPECT_EQ(iv->RunningGrpValue, "g 1");
  EXPECT_EQ(iv->DbRow, 42);
}

INSTANTIATE_TEST_SUITE_P(Servers, PageState, ::testing::Values("postgre"));

}  // namespace
}  // namespace iviewtest
