// TGelmarQuery: the pending row of a pivot page. Every record of a key
// makes the key's row again, and only the last one reaches the body. So
// the row's cells are made once, when the row moves into the body (or
// before a new pivot column changes the columns): a record keeps what the
// cells are made of, and does what its making would leave behind: the
// widest texts, the error-log lines, the column in hand and its style.
//
// This holds as long as a cell follows from what is kept and the column's
// own fields: nothing may be evaluated between the cells, so not with
// display expressions, cell-font rules or workflow status columns (whose
// text depends on the cells before it).

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryText.h"

struct TGelmarQuery::THtmlPivotRow {
  bool on = false;
  // A row waits to be made, and it is being made.
  bool pending = false, making = false;
  // What the record left for its cells: the values of the columns it had,
  // the previous values where a repeated value is left out, the colour,
  // whether a subtotal was printed, the font size before the first cell.
  std::vector<std::string> values, previous;
  std::vector<char> seen, emptyDone;
  // What the cells read of their columns, which nothing changes during
  // the run.
  struct TColumn {
    bool shown, text, norepeat;
    int fontSize;
  };
  std::vector<TColumn> cols;
  // The last shown column, the font size the cells before it leave (0:
  // the size the row starts with) and the text columns that leave out
  // repeated values, for the columns counted.
  size_t laidOut = 0;
  int32_t lastShown = -1;
  int sizeBeforeLast = 0;
  std::vector<size_t> repeating;
  // The columns whose values the pivot records wrote since the last row
  // was kept (all: any may differ), and whether any value logged.
  std::vector<size_t> touched;
  std::vector<char> marked;
  bool all = true, logs = false;
  size_t columns = 0;
  std::string colour;
  bool subTotalPrinted = false;
  int fontSize = 0;
  // Per column the error-log lines its value gave, in order: whether the
  // HTML page's own, the method and the message.
  struct TLogged {
    bool page;
    std::string method, message;
  };
  std::vector<std::vector<TLogged>> errors;
  // The column whose value is being read, its lines kept.
  int32_t reading = -1;
};

void TGelmarQuery::HtmlPivotRowsBegin() {
  if (!HtmlPivotPending) HtmlPivotPending = std::make_shared<THtmlPivotRow>();
  THtmlPivotRow& p = *HtmlPivotPending;
  p.pending = p.making = false;
  p.values.clear();
  p.previous.clear();
  p.seen.clear();
  p.emptyDone.clear();
  p.cols.clear();
  p.laidOut = 0;
  p.touched.clear();
  p.marked.clear();
  p.all = true;
  p.logs = false;
  p.errors.clear();
  p.reading = -1;
  p.on = HtmlPivotRowsOnce && pivot >= 0;
  // The generated columns are copies of the value columns.
  for (const auto& c : Cols)
    if (c->cellFont || c->displayexprn >= 0 || c->columnname == "app_desc") p.on = false;
}

// The record's part of HtmlCopyNewValues, its cells left to be made.
bool TGelmarQuery::HtmlPivotRowKept() {
  THtmlPivotRow* p = HtmlPivotPending.get();
  if (!p || !p->on || p->making || !HtmlPage) return false;
  if (pivotchanged) NextColChar();
  if (LastActiveRow != ActiveRow) HtmlMoveRow();
  HtmlRowClear();

  const size_t n = Cols.size();
  p->columns = n;
  p->colour = colchar;
  p->subTotalPrinted = SubTotalPrinted;
  p->fontSize = HtmlFont.Size;
  if (p->values.size() < n) {
    p->values.resize(n);
    p->previous.resize(n);
    p->seen.resize(n, 0);
    p->emptyDone.resize(n, 0);
    p->errors.resize(n);
    for (size_t k = p->cols.size(); k < n; ++k) {
      const TColData& c = *Cols[k];
      p->cols.push_back({!c.hidden, c.datatype != "n", c.norepeat, c.fontsize});
    }
  }
  if (p->laidOut != n) {
    p->laidOut = n;
    p->all = true;
    p->lastShown = -1;
    p->sizeBeforeLast = 0;
    p->repeating.clear();
    int size = 0;
    for (size_t k = 0; k < n; ++k) {
      const THtmlPivotRow::TColumn& info = p->cols[k];
      if (!info.shown) continue;
      p->lastShown = static_cast<int32_t>(k);
      p->sizeBeforeLast = size;
      if (info.fontSize != 0) size = info.fontSize;
      if (info.text && info.norepeat) p->repeating.push_back(k);
    }
  }
  std::string value;
  auto account = [&](size_t k) {
    const THtmlPivotRow::TColumn& info = p->cols[k];
    if (!info.shown) return;
    const std::string& v = NewValues[static_cast<int>(k)];
    const bool text = info.text;
    if (text && info.norepeat) p->previous[k] = OldValues[static_cast<int>(k)];
    std::vector<THtmlPivotRow::TLogged>& logged = p->errors[k];
    if (p->seen[k] && p->values[k] == v) {
      // The same value makes the same cell: it logs again what it logged,
      // and is no wider than before.
      for (const auto& l : logged) {
        if (l.page)
          HtmlLogError(l.method.c_str(), l.message);
        else
          LogError(l.method, l.message);
      }
      return;
    }
    p->values[k] = v;
    p->seen[k] = 1;
    logged.clear();
    // An empty value, as every key's row starts its generated columns,
    // gives its cell once and logs nothing.
    if (v.empty() && (text || p->emptyDone[k])) return;
    TColData& c = *Cols[k];
    std::string& widest = HiColData[static_cast<int>(k)];
    if (text) {
      // A repeated value left out is an empty cell: never the widest.
      if (!(c.norepeat && v == OldValues[static_cast<int>(k)] && !SubTotalPrinted) && v.size() > widest.size())
        widest = v;
      // Whether it is left out depends on the previous value too.
      if (c.norepeat) p->seen[k] = 0;
      return;
    }
    p->reading = static_cast<int32_t>(k);
    value.clear();
    if (v.size() <= 20 && !c.ZeroOff && !c.SetFactor && iview::PlainFixedText(v, c.decimals, value)) {
      // A plain decimal reads as a number and is its own fixed text;
      // formatting makes it longer only when it puts separators in.
      if ((c.applycomma || value.size() > widest.size()) && !PlainFormatted(value, c.decimals, c.applycomma))
        value = FormatValue(value, c.decimals, c.applycomma);
    } else {
      double f = 0;
      try {
        f = v.size() <= 20 ? NewValueNum(static_cast<int>(k), v) : iview::Num(Trim(v.substr(0, 20)));
      } catch (const std::exception& e) {
        HtmlLogError("CopyNewValuesToGrid", e.what());
        f = 0;
      }
      value.clear();
      try {
        if (!(c.ZeroOff && f == 0)) {
          if (c.SetFactor) f = f / Factor;
          if ((c.SetFactor && Factor != 1) || v.size() > 20 || !iview::PlainFixedText(v, c.decimals, value))
            value = iview::FixedText(f, c.decimals);
          if (!PlainFormatted(value, c.decimals, c.applycomma)) value = FormatValue(value, c.decimals, c.applycomma);
        }
      } catch (const std::exception&) {
        // Making the row meets it again, and traces it.
        p->seen[k] = 0;
      }
    }
    p->reading = -1;
    if (!logged.empty()) p->logs = true;
    if (value.size() > widest.size()) widest = value;
    if (v.empty() && p->seen[k] && logged.empty()) p->emptyDone[k] = 1;
  };
  // Only the columns the records wrote can differ from the values kept,
  // unless the running totals or a grouped row wrote others; a value that
  // logged logs on every record.
  try {
    if (p->all || p->logs || GroupQuery || RunningTotals.Count() > 0) {
      for (size_t k = 0; k < n; ++k) account(k);
    } else {
      for (size_t k : p->touched)
        if (k < n) account(k);
      for (size_t k : p->repeating)
        if (k >= p->marked.size() || !p->marked[k]) account(k);
    }
  } catch (const std::exception& e) {
    p->reading = -1;
    Trace(std::string("Error ") + e.what());
  }
  for (size_t k : p->touched) p->marked[k] = 0;
  p->touched.clear();
  p->all = false;
  const int32_t last = p->lastShown;
  const int sizeBeforeLast = p->sizeBeforeLast != 0 ? p->sizeBeforeLast : p->fontSize;
  // The column in hand and its style are the last cell's.
  if (last >= 0) {
    ColData = Cols[static_cast<size_t>(last)].get();
    HtmlFont.Size = sizeBeforeLast;
    HtmlCellStyle();
  }
  p->pending = true;
  // Not empty: the row moves when the next one starts.
  HtmlRowLines = 1;
  LastActiveRow = ActiveRow;
  return true;
}

// The waiting row's cells are made, as the record that left them would
// have made them; what the making changes besides the row is put back.
void TGelmarQuery::HtmlPivotRowText() {
  THtmlPivotRow* p = HtmlPivotPending.get();
  if (!p || !p->pending || p->making) return;
  p->pending = false;
  const size_t n = p->columns;
  auto swapIn = [this, p, n] {
    for (size_t k = 0; k < n && k < Cols.size(); ++k) {
      if (Cols[k]->hidden) continue;
      std::swap(NewValues[static_cast<int>(k)], p->values[k]);
      if (Cols[k]->norepeat && Cols[k]->datatype != "n")
        std::swap(OldValues[static_cast<int>(k)], p->previous[k]);
    }
  };
  const std::string colour = colchar;
  const bool subTotalPrinted = SubTotalPrinted, changed = pivotchanged;
  const int32_t lastActive = LastActiveRow;
  TColData* const column = ColData;
  const std::string fontface = htmlfontface, fontsize = htmlfontsize, fontstyle = htmlfontstyle,
                    style1 = htmlSStyle1, style2 = htmlSStyle2;
  const TFont font = HtmlFont;
  const ptrdiff_t styleNow = HtmlStyleNow ? HtmlStyleNow - HtmlStyles.data() : -1;

  swapIn();
  colchar = p->colour;
  SubTotalPrinted = p->subTotalPrinted;
  pivotchanged = false;
  LastActiveRow = ActiveRow;
  HtmlFont.Size = p->fontSize;
  p->making = true;
  HtmlCopyNewValues();
  p->making = false;
  swapIn();

  colchar = colour;
  SubTotalPrinted = subTotalPrinted;
  pivotchanged = changed;
  LastActiveRow = lastActive;
  ColData = column;
  htmlfontface = fontface;
  htmlfontsize = fontsize;
  htmlfontstyle = fontstyle;
  htmlSStyle1 = style1;
  htmlSStyle2 = style2;
  HtmlFont = font;
  HtmlStyleNow = styleNow >= 0 ? &HtmlStyles[static_cast<size_t>(styleNow)] : nullptr;
}

void TGelmarQuery::HtmlPivotTouched(int32_t k, bool all) {
  THtmlPivotRow* p = HtmlPivotPending.get();
  if (!p || !p->on) return;
  if (all) {
    p->all = true;
    return;
  }
  if (p->all || k < 0) return;
  const size_t i = static_cast<size_t>(k);
  if (p->marked.size() <= i) p->marked.resize(i + 1, 0);
  if (p->marked[i]) return;
  p->marked[i] = 1;
  p->touched.push_back(i);
}

void TGelmarQuery::HtmlPivotRowClear() {
  if (THtmlPivotRow* p = HtmlPivotPending.get(); p && !p->making) p->pending = false;
}

// An error-log line while a record's value is read is kept with the
// column; one while the row is made was logged by its record already.
bool TGelmarQuery::HtmlPivotLogKept(bool page, const std::string& method, const std::string& message) const {
  THtmlPivotRow* p = HtmlPivotPending.get();
  if (!p) return false;
  if (p->making) return true;
  if (p->reading >= 0) p->errors[static_cast<size_t>(p->reading)].push_back({page, method, message});
  return false;
}
