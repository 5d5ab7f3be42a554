// TGelmarQuery: pivot (cross-tab) columns. The columns before the one named
// "pivot" or "pivotcol" are the keys, the ones after it the value columns.
// Each distinct pivot value gets one generated column per value column,
// appended after the definition's columns; the records of one key
// accumulate into one output row, the value columns holding the row totals.

#include <algorithm>

#include "core/uGeneralFunctions.h"
#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryHtmlText.h"
#include "iview/uGelmarQueryText.h"
#include "transaction/UGelmarEVAL.h"

using iview::TypeLetter;

namespace {

bool Numeric(const TColData& c) { return iview::IsType(c.datatype, 'n'); }

// "p_v_" + index + "_" + value column. Only from index 10 on the index gets
// a "0" in front (7 stays 7, 12 becomes 012): stored scripts and layouts
// name generated columns this way.
std::string GeneratedName(size_t index, const std::string& valueColumn) {
  const std::string no = std::to_string(index);
  return "p_v_" + (index < 10 ? no : "0" + no) + "_" + valueColumn;
}

}  // namespace

void TGelmarQuery::FindPivotColumn() {
  pivot = GetColNo("pivot");
  if (pivot == -1) pivot = GetColNo("pivotcol");
  if (pivot == -1) return;
  pivot = pivot - 1;
  pivotvals.Clear();
  valcols.Clear();
  LastDataCol = static_cast<int32_t>(Cols.size()) - 1;
  if (LastDataCol > pivot) {
    if (fStringGrid) fStringGrid->SetRowCount(fStringGrid->RowCount() + 1);
    rfixedrow = 2;
  }
  // The rows of one key may spread over pages: a pivot iview runs unpaged.
  Context()->IViewSQLPagination = false;
}

// ---- one record ---------------------------------------------------------------------------

void TGelmarQuery::PivotRow() {
  pivotchanged = false;
  PivotSkipped = false;
  PivotTracing = Tracing();
  std::string& v = PivotValue;
  ColumnValueTo(pivot + 1, v, PivotTracing);
  if (v.empty()) {
    PivotSkipped = true;
    return;
  }
  CheckPivotKeys();
  // Within a key the key columns read as they were kept.
  if (pivotchanged) PivotWroteAll = true;
  if (FirstFlag) CallPrintFirstHeading();
  if (pivotchanged) CheckSubTotalBreak();
  AddPivotKeyTotals();
  NewValues[pivot] = v;
  PivotWrote(pivot);
  // The page's pending row reads again only what a record wrote: within a
  // key the pivot and value columns, on a new key every column.
  HtmlPivotTouched(pivot, pivotchanged);

  int k = PivotValueIndex(v);
  if (k < 0) {
    // A row the page has yet to make keeps the columns it had.
    HtmlPivotRowText();
    pivotvals.Add(v);
    valcols.Add(IntToStr(static_cast<int32_t>(Cols.size())));
    AddPivotColumns(v);
    k = pivotvals.Count() - 1;
    PivotLastIndex = k;
  }
  if (pivotchanged)
    for (int i = pivot + 1; i < NewValues.Count(); ++i) NewValues[i].clear();

  int32_t g = StrToInt(valcols[k]);
  for (int32_t a = pivot + 1; a <= LastDataCol; ++a, ++g) {
    std::string& w = PivotScratch;
    ColumnValueTo(a + 1, w, PivotTracing);
    TColData& ca = *Cols[a];
    // A value that is no number raises here, out of the run.
    const double wn = Numeric(ca) || Numeric(*Cols[g]) ? iview::Num(w) : 0.0;
    if (Numeric(ca)) {
      AddToValue(a, wn);
      AddPivotTotal(ca, a, w, wn);
    } else {
      NewValues[a] = w;
    }
    HtmlPivotTouched(a, false);
    HtmlPivotTouched(g, false);
    PivotWrote(a);
    PivotWrote(g);
    TColData& cg = *Cols[g];
    if (Numeric(cg)) {
      AddToValue(g, wn);
      AddPivotTotal(cg, g, w, wn);
    } else {
      NewValues[g] = w;
    }
  }
}

void TGelmarQuery::PivotWrote(int32_t k) {
  if (PivotWroteAll) return;
  // Records the filter drops write too, and nothing keeps their values.
  if (PivotWritten.size() >= 4 * Cols.size()) {
    PivotWroteAll = true;
    return;
  }
  PivotWritten.push_back(k);
}

// pivotvals.IndexOf(v). The list holds no two values it takes as equal
// (a value is added only when not found), so a value found at the index
// tried is the one IndexOf finds.
int TGelmarQuery::PivotValueIndex(const std::string& v) {
  int k = -1;
  if (!pivotvals.Sorted) {
    auto same = [this, &v](int i) {
      return i >= 0 && i < pivotvals.Count() &&
             (pivotvals.CaseSensitive ? CompareStr(pivotvals[i], v) : CompareText(pivotvals[i], v)) == 0;
    };
    if (same(PivotLastIndex + 1))
      k = PivotLastIndex + 1;
    else if (same(PivotLastIndex))
      k = PivotLastIndex;
  }
  if (k < 0) k = pivotvals.IndexOf(v);
  PivotLastIndex = k;
  return k;
}

// NewValues[k] := its number + add, in general format. The row's numbers
// are kept beside their texts, so a sum is not read back from its own text
// on the next record.
void TGelmarQuery::AddToValue(int32_t k, double add) {
  std::string& t = NewValues[k];
  const double v = NewValueNum(k, t) + add;
  iview::GeneralTextTo(v, t);
  TNumMemo& m = NewNums[static_cast<size_t>(k)];
  m.Valid = iview::ExactInGeneralText(v);
  if (!m.Valid) return;
  m.Text = t;
  m.Value = v;
}

void TGelmarQuery::CheckPivotKeys() {
  for (int32_t i = 0; i < pivot; ++i) {
    ColumnValueTo(i + 1, NewValues[i], PivotTracing);
    if (NewValues[i] != OldValues[i]) pivotchanged = true;
  }
  // The first record starts the first row even when its keys equal the
  // empty values the run starts from (or there are no keys at all).
  if (FirstFlag) pivotchanged = true;
}

void TGelmarQuery::AddPivotKeyTotals() {
  for (int32_t i = 0; i < pivot; ++i) {
    TColData& c = *Cols[i];
    // A query field reads the same again; an expression is evaluated again
    // on every record, as a script may count on.
    if (!pivotchanged && c.exprid < 0) continue;
    ColumnValueTo(i + 1, PivotScratch, PivotTracing);
    if (pivotchanged) AddPivotTotal(c, i, PivotScratch);
  }
}

void TGelmarQuery::AddPivotTotal(TColData& col, int32_t i, const std::string& value) {
  if (!Numeric(col) || !col.displaytotal || value.empty()) return;
  AddPivotTotal(col, i, value, iview::Num(value));
}

void TGelmarQuery::AddPivotTotal(TColData& col, int32_t i, const std::string& value, double number) {
  if (!Numeric(col) || !col.displaytotal || value.empty()) return;
  // The value in fixed notation with the column's decimals: a plain
  // decimal of no more decimals is that number already.
  const double add = iview::PlainFixedText(value, col.decimals, FixedScratch)
                         ? number
                         : iview::Num(iview::FixedText(number, col.decimals));
  const size_t k = static_cast<size_t>(i);
  if (GrandNums.size() <= k) GrandNums.resize(k + 1);
  std::string& gt = Grandtotals[i];
  if (gt.empty()) gt = "0";
  SetTotal(GrandNums[k], gt, TotalNum(GrandNums[k], gt) + add, -1, k);
  if (!GroupQuery) SetPivotVar(PivotTotVars, k, 0, col.columnname, gt);
  if (LevelNums.size() < TotalsList.size()) LevelNums.resize(TotalsList.size());
  for (int32_t L = 0; L <= Subtotalscnt && L < static_cast<int32_t>(TotalsList.size()); ++L) {
    std::string& t = (*TotalsList[L])[i];
    std::vector<TNumMemo>& memos = LevelNums[static_cast<size_t>(L)];
    if (memos.size() <= k) memos.resize(k + 1);
    SetTotal(memos[k], t, TotalNum(memos[k], t) + add, L, k);
    SetPivotVar(PivotTotVars, k, L + 1, col.columnname, t);
  }
}

// "Tot" + name (level 0) or "Tot" + level + name := value, the variable's
// place kept per column and level after its first registration. value is
// the total's text of that level and column: while the row loop holds the
// totals back, the write waits with them.
void TGelmarQuery::SetPivotVar(std::vector<std::vector<TPivotVar>>& vars, size_t col, int32_t level,
                               const std::string& column, const std::string& value) {
  if (vars.size() <= static_cast<size_t>(level)) vars.resize(static_cast<size_t>(level) + 1);
  std::vector<TPivotVar>& row = vars[static_cast<size_t>(level)];
  if (row.size() <= col) row.resize(col + 1);
  TPivotVar& v = row[col];
  if (v.Pos >= 0 && v.Pos < parser->Varlist.Count() && parser->Varlist[v.Pos] == v.Name) {
    SetTotalVar(v.Pos, level - 1, col, value);
    return;
  }
  // Registered with the total's text as it stands.
  FlushTotalVars();
  const std::string name = level == 0 ? "Tot" + column : "Tot" + IntToStr(level) + column;
  v.Pos = parser->RegisterVar(name, 'n', value);
  v.Name = LowerCase(name);
}

// ---- generated columns ----------------------------------------------------------------------

void TGelmarQuery::AddPivotColumns(const std::string& v) {
  const int32_t values = LastDataCol - pivot;
  for (int32_t s = pivot + 1; s <= LastDataCol; ++s) {
    const size_t index = Cols.size();
    auto c = std::make_unique<TColData>(*Cols[s]);
    c->columnname = GeneratedName(index, Cols[s]->columnname);
    c->columnno = static_cast<int32_t>(index) + 1;
    c->hidden = false;
    c->QuerySQLName.clear();
    if (values == 1) {
      const size_t caret = v.find('^');
      if (caret != std::string::npos) {
        c->groupheading = v.substr(0, caret);
        c->ColumnHeading = v.substr(caret + 1);
        const TColData& before = *Cols[index - 1];
        c->groupno = before.groupno + (before.groupheading != c->groupheading ? 1 : 0);
      } else {
        c->groupno = 0;
        c->ColumnHeading = v;
      }
    } else {
      c->groupno = pivotvals.Count();
      c->groupheading = v;
    }

    const char type = TypeLetter(c->datatype);
    c->VIndex = parser->RegisterVar(c->columnname, type, "");
    parser->RegisterVar("group" + c->columnname, type, "");
    parser->RegisterVar("tot" + c->columnname, type, "");
    for (int n = 1; n <= 10; ++n) parser->RegisterVar("tot" + IntToStr(n) + c->columnname, type, "");

    ColNames.Add(LowerCase(c->columnname));
    ColTypes += static_cast<char>(type >= 'a' && type <= 'z' ? type - 32 : type);
    AlignmentList.Add(c->alignment);
    HiColData.Add("");
    if (c->RunningTotal) RunningTotals.Add(IntToStr(c->columnno));
    const std::string empty = Numeric(*c) ? "0" : "";
    OldValues.Add(empty);
    NewValues.Add(empty);
    Grandtotals.Add(empty);
    for (auto& level : TotalsList) level->Add("0");
    Cols.push_back(std::move(c));
    CallAddCol();
  }
}

void TGelmarQuery::RemovePivotColumns() {
  if (LastDataCol != -1) {
    const int32_t keep = LastDataCol + 1;
    int32_t removed = 0;
    while (static_cast<int32_t>(Cols.size()) > keep) {
      const TColData& c = *Cols.back();
      const char type = TypeLetter(c.datatype);
      parser->RegisterVar(c.columnname, type, "");
      parser->RegisterVar("group" + c.columnname, type, "");
      parser->RegisterVar("tot" + c.columnname, type, "");
      for (int n = 1; n <= 10; ++n) parser->RegisterVar("tot" + IntToStr(n) + c.columnname, type, "");
      Cols.pop_back();
      ++removed;
    }
    // Each list lost the entries its generated columns added at its end;
    // the XML sink keeps no alignment or width entries of its own columns.
    auto drop = [removed](TStringList& list) {
      for (int32_t i = 0; i < removed && list.Count() > 0; ++i) list.Delete(list.Count() - 1);
    };
    for (TStringList* list : {&ColNames, &AlignmentList, &HiColData, &OldValues, &NewValues, &Grandtotals})
      drop(*list);
    for (auto& level : TotalsList) drop(*level);
    ColTypes.resize(ColTypes.size() - std::min<size_t>(ColTypes.size(), static_cast<size_t>(removed)));
    for (int i = RunningTotals.Count() - 1; i >= 0; --i) {
      int32_t no = 0;
      if (TryStrToInt(RunningTotals[i], no) && no > keep) RunningTotals.Delete(i);
    }
  }
  pivotvals.Clear();
  valcols.Clear();
  if (TStringGrid* gr = fStringGrid) {
    gr->SetColCount(static_cast<int>(Cols.size()) + 2);
    const int marker = gr->ColCount() - 1;
    gr->SetColWidths(marker, -1);
    for (int r = 0; r < gr->FixedRows(); ++r) gr->Cells(marker, r) = "[b][l]";
    ActiveRow = gr->FixedRows() - 1;
  }
}

void TGelmarQuery::GridAddCol() {
  TStringGrid& gr = *fStringGrid;
  int32_t lines = 0;
  for (const auto& c : Cols)
    lines = std::max<int32_t>(lines, static_cast<int32_t>(std::count(c->ColumnHeading.begin(), c->ColumnHeading.end(), '~')));
  const int last = gr.ColCount() - 1;
  gr.SetColCount(last + 2);
  for (int r = 0; r < gr.RowCount(); ++r) {
    std::string& from = gr.Cells(last, r);
    if (from.empty()) continue;
    std::string marker = std::move(from);
    from.clear();
    gr.Cells(last + 1, r) = std::move(marker);
  }
  gr.SetColWidths(last + 1, -1);
  const TColData& c = *Cols.back();
  const int row = gr.FixedRows() - lines - 1;
  if (row >= 0) gr.Cells(last, row) = c.ColumnHeading;
  gr.SetColWidths(last, c.width);
}

// The page's heading row stays open while the rows are written (the body
// waits in a file of its own): the cell of each added column joins it. Its
// heading is a pivot value, a text of the data, so it is escaped.
void TGelmarQuery::HtmlAddCol() {
  const TColData& c = *Cols.back();
  ReportColHtml.Add(" <td width=\"" + IntToStr(c.width) + "\" height=\"" + rowheight + "\" >" +
                    iview::html::Escaped(Trim(c.ColumnHeading)) + "</td>");
}
