// TGelmarQuery: the services a host calls between runs: the subtotal node
// list, default properties of a new definition node, the refresh of a grid
// with its current cell kept, and the column variables of a grid row.

#include <algorithm>

#include "db/uXDS.h"
#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryText.h"
#include "iview/uiViewXML.h"
#include "transaction/UGelmarEVAL.h"

using iview::TypeLetter;

void TGelmarQuery::AddtoXTotals(IXMLNode xnode) {
  XTotals.push_back(std::make_unique<TNodeRecord>(TNodeRecord{xnode}));
  FillTotCols();
}

// Only the first record holding this node goes, so a node added twice needs two calls; an unknown
// node leaves the list as it was, yet the columns are still filled again.
void TGelmarQuery::DeleteFromXTotals(IXMLNode xnode) {
  auto at = std::find_if(XTotals.begin(), XTotals.end(), [&](const auto& r) { return r->TNode == xnode; });
  if (at != XTotals.end()) XTotals.erase(at);
  FillTotCols();
}

// The blank definition is built on the first call and kept in dxml. Only the direct child elements
// of its tname section are copied, as name and text; an unknown tname adds nothing.
void TGelmarQuery::AddDefProps(const std::string& tname, IXMLNode tnode) {
  if (!dxml) {
    TiViewXML blank;
    dxml = blank.ConstructXML();
  }
  IXMLNode section = dxml->DocumentElement().ChildNodes().FindNode(tname);
  if (!section) return;
  for (IXMLNode p = section.ChildNodes().First(); p; p = p.NextSibling())
    if (p.NodeType() == ntElement) tnode.AddChild(p.NodeName()).SetText(p.Text());
}

void TGelmarQuery::RefreshView() {
  TStringGrid* gr = fStringGrid;
  if (!gr) return;
  TGeneralFunctions& g = *Context();
  RefQuery = true;
  filterreccount = 0;
  // -1 is "no page size of its own": the run's page size stays.
  if (pivot < 0 && g.IViewSQLPagination) {
    if (pagesize != 0 && pagesize != -1) g.pagination_pagesize = pagesize;
    g.pagination_pageno = pageno;
  }
  RunningGrpValue = "";
  FirstFlag = true;
  // Read before the grid is cleared, so the cell can be restored below.
  const int row = gr->Row(), col = gr->Col();

  // Resets RefQuery on every way out, an exception from the copying included.
  struct TRefreshing {
    bool& flag;
    ~TRefreshing() { flag = false; }
  } refreshing{RefQuery};
  ClearStringGrid();
  // Must precede the copying, which appends a generated column again for each pivot value it
  // meets.
  RemovePivotColumns();
  OldValues.Clear();
  CallCreateColumns();
  // With 2 fixed rows, ActiveRow is 1 and the grid has 3 rows, one of them for data.
  ActiveRow = gr->FixedRows() - 1;
  gr->SetRowCount(gr->FixedRows() + 1);
  for (auto& q : QueryList)
    if (q && q->CDS) q->CDS->First();
  CopyToGrid();

  // A shorter result clamps the row: 12 becomes 7 when 8 rows remain.
  gr->SetRow(std::min(row, gr->RowCount() - 1));
  gr->SetCol(std::min(col, gr->ColCount() - 1));
  RegisterRow(gr->Row());
  if (OnRefreshHeading) OnRefreshHeading();
}

void TGelmarQuery::RegisterRow(int32_t ARow, TStringGrid* TmpGrid) {
  if (!TmpGrid) return;
  if (ARow < 0) ARow = TmpGrid->Row();
  if (ARow >= TmpGrid->RowCount()) return;
  const int marker = TmpGrid->ColCount() - 1;
  const std::string& m = TmpGrid->Cells(marker, ARow);
  // A heading marker such as "[b][l]" matches none of these, so the variables keep their values.
  if (m.find('0') == std::string::npos && m.find('1') == std::string::npos &&
      m.find("[v]") == std::string::npos)
    return;
  for (const auto& c : Cols) {
    const int32_t no = GetColNo(c->columnname);
    if (no < 1 || no >= TmpGrid->ColCount()) continue;
    parser->SetVarValue(c->VIndex, TypeLetter(c->datatype), Trim(TmpGrid->Cells(no, ARow)));
  }
}
