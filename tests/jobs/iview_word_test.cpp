// The iview's Word document as the mail makes it, from a grid the iview
// engine filled on the server: the visible columns only, the head row bold
// and centred, each column aligned by its definition's code, the cells as
// wide as the grid's columns.

#include <gtest/gtest.h>

#include <string>

#include "documents/uMSWord.h"
#include "tests/iview/grid_fixture.h"
#include "tests/platform/word_support.h"

namespace {

using iviewtest::Def;
using iviewtest::Iview;
using iviewtest::QueryCol;
using iviewtest::Sql;

class IviewWord : public iviewtest::GridServerTest {};

TEST_P(IviewWord, TheEnginesGridBecomesATableOfItsVisibleColumns) {
  if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
  Table("wt", "n int, item varchar(10), code varchar(5), amount numeric(10,2), note varchar(10)",
        {"1, 'pen', 'P1', 1250.5, 'blue'", "2, 'ink', 'I2', 7, ''"});
  // "l..." is no left code, "R..." right whatever follows, "" centred.
  RunGrid(Def(Iview() + QueryCol("item", "c", {{"a14", "left"}}) + QueryCol("code", "c", {{"a17", "0"}}) +
              QueryCol("amount", "n", {{"a5", "2"}, {"a14", "Rightish"}, {"a17", "60"}}) +
              QueryCol("note", "c", {{"a17", "100"}}) +
              Sql("q1", "reportsql", "select item, code, amount, note from wt order by n")));
  ASSERT_EQ(iv->ColNames.Count(), 4);
  ASSERT_EQ(grid.ColWidths(2), 0);
  TMSWord w;
  w.dbm = mgr.get();
  w.SG = &grid;
  w.ColNames = &iv->ColNames;
  w.AlignList = &iv->AlignmentList;
  w.TransDesc = "sales";
  w.Head1 = "Sales report";
  w.SaveFile = StartPath() + "sales";
  w.CopyIViewToWord();
  const std::string shape = wordtest::Python(R"(import sys, docx
d = docx.Document(sys.argv[1])
t = d.tables[0]
print(len(d.tables), len(t.rows), len(t.columns))
for row in t.rows:
    print(' | '.join('%s/%d/%s/%s' % (c.text, c.width.pt, any(r.bold for r in c.paragraphs[0].runs),
                                      c.paragraphs[0].alignment) for c in row.cells))
)",
                                             StartPath() + "sales");
  // Every grid row is a table row; the head row bold and centred.
  EXPECT_EQ(shape.substr(0, shape.find('\n')), "1 " + std::to_string(grid.RowCount()) + " 3") << shape;
  EXPECT_NE(shape.find("item/80/True/CENTER (1) | amount/60/True/CENTER (1) | note/100/True/CENTER (1)\n"),
            std::string::npos)
      << shape;
  EXPECT_NE(shape.find("pen/80/False/CENTER (1) | 1250.50/60/False/RIGHT (2) | blue/100/False/CENTER (1)\n"),
            std::string::npos)
      << shape;
  EXPECT_NE(shape.find("ink/80/False/CENTER (1) | 7.00/60/False/RIGHT (2) | /100/False/CENTER (1)\n"),
            std::string::npos)
      << shape;
  EXPECT_EQ(shape.find("P1"), std::string::npos) << shape;
}

INSTANTIATE_TEST_SUITE_P(Servers, IviewWord, ::testing::Values("postgre"));

}  // namespace
