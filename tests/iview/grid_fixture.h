#pragma once
// Iview runs into a string grid, in the runner's calling order, compared
// as golden texts of the grid: one line per grid row, the cells of the
// columns and then the marker column, joined by "|".

#include <string>
#include <vector>

#include "tests/iview/iview_fixture.h"

namespace iviewtest {

class GridServerTest : public IviewServerTest {
 protected:
  // A table of the test's own with its rows.
  void Table(const std::string& name, const std::string& columns, const std::vector<std::string>& rows) {
    Exec("create table " + name + " (" + columns + ")");
    for (const auto& r : rows) Exec("insert into " + name + " values (" + r + ")");
  }
  // Open and ExecuteQuery as the runner calls them, into the grid.
  TGelmarQuery& Begin(const std::string& def) {
    StoreIview("sales", def);
    Start(&grid);
    Open("sales");
    return *iv;
  }
  std::string RunGrid(const std::string& def) {
    Begin(def);
    iv->ExecuteQuery();
    return GridText();
  }
  std::string GridText() const {
    std::string out;
    for (int r = 0; r < grid.RowCount(); ++r) {
      for (int c = 1; c < grid.ColCount(); ++c) out += (c > 1 ? "|" : "") + grid.Cells(c, r);
      out += "\n";
    }
    return out;
  }
  // The row values and markers only, below the head rows.
  std::string Body() const {
    std::string all = GridText(), out;
    size_t at = 0;
    for (int r = 0; r < grid.FixedRows(); ++r) at = all.find('\n', at) + 1;
    return all.substr(at);
  }

  TStringGrid grid;
};

}  // namespace iviewtest
