// Grid tables of a Word template: the table list, the fill over the
// template's own rows with new pages, the auto-grow fill that adds a row per
// data row, page totals and brought-down totals, and the page-head table.

#include <algorithm>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "documents/uMSWord.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "transaction/UGelmarEVAL.h"

namespace {

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string CellText(const TWordTableRef& t, int row, int col) { return Trim(t.Cell(row, col).Text()); }

// The field name of a cell's marker: "" for none (a tilde alone is none).
std::string MarkerName(const std::string& text) {
  // "~ Amount" gives "amount". A "#" stays part of the name, so "~#Amount" gives "#amount", the
  // form the total row tests look for.
  if (text.empty() || text[0] != '~') return "";
  return LowerCase(Trim(text.substr(1)));
}

}  // namespace

void TMSWord::SetField(const std::string& name, const std::string& value) {
  const int at = IndexOfField(name, 1);
  if (at >= 0)
    fieldlist[at]->Value = value;
  else
    AddToList(name, 1, "c", value, 0);
}

void TMSWord::SetPageNo() { SetField("pageno", std::to_string(PageNo)); }

// Builds the records once per document: STIndex is set to the first record whose Doc matches, and
// only when there is none are records appended, one per table in document order. The records of
// one document therefore lie side by side from STIndex on.
void TMSWord::MaketableList() {
  Trace("\\\\UMSWord\\MaketableList Starts");
  TIndex = -1;
  STIndex = -1;
  for (size_t i = 0; i < TableList.size(); ++i)
    if (TableList[i]->Doc == Doc) {
      STIndex = static_cast<int>(i);
      break;
    }
  if (STIndex >= 0 || TableCount == 0) return;
  ShowProgress("Preparing for first time use");
  STIndex = static_cast<int>(TableList.size());
  for (int i = 1; i <= TableCount; ++i) {
    mytable = SelectRange.Tables().Item(i);
    auto rec = std::make_unique<TPrintTable>();
    PrintTable = rec.get();
    rec->Doc = Doc;
    rec->TableNo = i;
    rec->RowCount = mytable.Rows().Count();
    // The commas on both sides keep table 1 from matching an entry for table 11, so the list needs
    // a comma at its start and end, as in ",1,3,".
    rec->Grid = Has(GridTables, "," + std::to_string(i) + ",");
    rec->StartGridInNewPage = Has(StartGridTablesNewPage, "," + std::to_string(i) + ",");
    rec->ERow = rec->RowCount;
    rec->ECol = mytable.ColumnsCount();
    TableList.push_back(std::move(rec));
    if (!PrintTable->Grid) SetPartialGrid(i);
    // Taken after SetPartialGrid, which may have replaced ERow by the last row of a smaller block.
    PrintTable->OERow = PrintTable->ERow;
    if (PrintTable->Grid) {
      PrintTable->Fixed = PrintTable->RowCount < 2 || mytable.Rows().Item(2).HeightRule() != wdRowHeightExactly;
      for (int r = PrintTable->SRow; r <= PrintTable->ERow; ++r) {
        // Read before the columns are walked, so the first row with markers gives the names of all
        // its marked cells; later rows add no names and can only set TotalRow.
        const bool hadCols = PrintTable->Cols.Count() > 0;
        for (int c = PrintTable->SCol; c <= PrintTable->ECol; ++c) {
          const std::string name = MarkerName(CellText(mytable, r, c));
          if (name.empty()) continue;
          if (!hadCols) PrintTable->Cols.Add(name);
          if (name[0] == '#') PrintTable->TotalRow = r;
        }
      }
    }
    PrintTable->OTotalRow = PrintTable->TotalRow;
    PrintTable->OTextRows = PrintTable->TextRows;
  }
  Trace("\\\\UMSWord\\MaketableList Ends");
}

// Reads a block given as first row, first column, last row, last column: ",2(3 1 10 4)," limits
// table 2 to rows 3 to 10 and columns 1 to 4. A table without such an entry stays outside the grid
// fill.
void TMSWord::SetPartialGrid(int i) {
  const size_t p = GridTables.find("," + std::to_string(i) + "(");
  if (p == std::string::npos) return;
  const size_t open = GridTables.find('(', p);
  const size_t close = GridTables.find(')', open);
  if (close == std::string::npos) return;
  std::vector<std::string> parts;
  std::string cur;
  for (char c : GridTables.substr(open + 1, close - open - 1)) {
    if (c == ' ') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.size() < 4) throw EConvertError("'" + GridTables + "' is not a valid grid block");
  PrintTable->Grid = true;
  PrintTable->Partial = true;
  PrintTable->SRow = StrToInt(Trim(parts[0]));
  PrintTable->SCol = StrToInt(Trim(parts[1]));
  PrintTable->ERow = StrToInt(Trim(parts[2]));
  PrintTable->ECol = StrToInt(Trim(parts[3]));
  PrintTable->StartGridInNewPage = Has(StartGridTablesNewPage, "," + std::to_string(i) + ",");
}

// On a match PrintTable is left pointing at the table's record, which the fill methods then work
// on, so this has to be asked before a fill. On false PrintTable keeps its old value.
bool TMSWord::IsTableField(const std::string& name) {
  if (SelectRange.Tables().Count() == 0 || GridTables == ",," || STIndex < 0) return false;
  // Only where the marker stands in a grid block, in its column: a grid
  // column's name elsewhere (another table, a heading) is a single value.
  const int row = SelectRange.Information(wdStartOfRangeRowNumber);
  const int col = SelectRange.Information(wdStartOfRangeColumnNumber);
  for (size_t i = static_cast<size_t>(STIndex); i < TableList.size(); ++i) {
    TPrintTable& t = *TableList[i];
    const int at = t.Cols.IndexOf(name);
    // DeleteExtraRows may have lowered ERow, so the original last row counts as well. With SCol 2,
    // the name at position 1 of Cols must stand in column 3.
    if (t.Doc == Doc && at >= 0 && t.Grid && row >= t.SRow && row <= std::max(t.OERow, t.ERow) && col == t.SCol + at) {
      PrintTable = &t;
      return true;
    }
  }
  return false;
}

int TMSWord::TextRowsHas(int row) const {
  return Has(PrintTable->TextRows, "," + std::to_string(row) + ",") ? 1 : 0;
}

// ---- the fill over the template's rows ------------------------------------------------------

void TMSWord::FillFixedTable(const std::string&) {
  TPrintTable& t = *PrintTable;
  int row = t.SRow;
  // The page before may have lost rows to long text, while the page filled now starts from the
  // template's full set of rows, so the original limits apply again.
  t.ERow = t.OERow;
  t.TextRows = t.OTextRows;
  t.TotalRow = t.OTotalRow;
  bool first = true, cleared = false;
  int base = 0;
  // Lines of a row before it is filled, the measure for later growth: with a base of 1, a filled
  // row of 3 lines has grown by 2.
  if (t.Fixed) base = mytable.Rows().Item(row).Range().ComputeStatistics(wdStatisticLines);
  while (row <= t.ERow) {
    if (TextRowsHas(row)) {
    } else if (first && PrintBD && PageNo > 1) {
      // The first row that is not fixed text takes the totals the previous page left in totcols;
      // columns beyond that list are blanked. No data row is used up here.
      for (int c = t.SCol; c <= t.ECol; ++c)
        SetRangeText(mytable.Cell(row, c), c - t.SCol < totcols.Count() ? totcols[c - t.SCol] : "");
      first = false;
      if (CapCol >= 0 && !BDCaption.empty()) mytable.Cell(row, CapCol).SetText(BDCaption);
    } else if (row == t.TotalRow) {
      totcols.Clear();
      for (int c = t.SCol; c <= t.ECol; ++c) {
        totcols.Add("");
        const std::string name = MarkerName(CellText(mytable, row, c));
        if (name.empty()) continue;
        const std::string value = GetMarkerValue(name);
        Trace("Row = " + std::to_string(row) + " " + name + " = " + value);
        SetRangeText(mytable.Cell(row, c), value);
        totcols[c - t.SCol] = value;
      }
    } else if (cleared) {
      for (int c = t.SCol; c <= t.ECol; ++c) SetRangeText(mytable.Cell(row, c), "");
    } else {
      for (int c = t.SCol; c <= t.ECol; ++c) {
        const std::string name = t.Cols[c - t.SCol];
        if (name.empty()) continue;
        const std::string value = GetMarkerValue(name);
        Trace("Row = " + std::to_string(row) + " " + name + " = " + value);
        SetRangeText(mytable.Cell(row, c), value);
      }
      if (t.Fixed) {
        const int lines = mytable.Rows().Item(row).Range().ComputeStatistics(wdStatisticLines);
        if (lines > base) {
          cleared = DeleteExtraRows(row, lines - base);
          // Stepping back makes the loop visit the same row again: if row 8 did not fit, row
          // becomes 7, then 8, and the cleared branch blanks it. Its released values are left for
          // the next page.
          if (cleared) --row;
        }
      }
    }
    ++row;
  }
  if (AllRowsUsed()) return;
  FootRange = wordapp->ActiveDocument().Range();
  // Reached only when another page follows, so just the last page keeps its footer. The wildcard
  // search narrows the range to the text from ~footer to ~footerend.
  if (FootRange.Find().Execute("~footer*~footerend", false, false, true, false, false, true, 0, false, "", 0)) {
    const int tables = FootRange.Tables().Count();
    for (int k = 0; k < tables; ++k) FootRange.Tables().Item(1).Delete();
    FootRange.SetText("");
  }
  NewPage();
}

// Makes room for a row that grew by n lines by deleting n rows below it, and returns false. When
// the block's end or the total row is too near, it deletes nothing and returns true. With row 5
// and the total in row 8, the last one, n = 2 removes rows 6 and 7, while n = 3 would reach the
// total.
bool TMSWord::DeleteExtraRows(int row, int n) {
  TPrintTable& t = *PrintTable;
  if (t.ERow < row + n || (t.TotalRow > 0 && row + n >= t.TotalRow)) {
    ReleaseRowFields();
    return true;
  }
  for (int k = 0; k < n; ++k) {
    mytable.Rows().Item(row + 1).Delete();
    mytable = SelectRange.Tables().Item(1);
    --t.TotalRow;
    --t.ERow;
    // The fixed-text rows below the deleted one move up with it.
    std::string rows = ",";
    size_t p = 1;
    while (p < t.TextRows.size()) {
      const size_t q = t.TextRows.find(',', p);
      if (q == std::string::npos) break;
      const std::string item = t.TextRows.substr(p, q - p);
      if (!item.empty()) {
        int v = StrToInt(item);
        if (v > row + 1) --v;
        rows += std::to_string(v) + ",";
      }
      p = q + 1;
    }
    t.TextRows = rows;
  }
  return false;
}

// Gives back the uses of a row that did not fit, by taking one entry of each column name out of
// flist.
void TMSWord::ReleaseRowFields() {
  for (int i = 0; i < PrintTable->Cols.Count(); ++i) {
    const int at = flist.IndexOf(PrintTable->Cols[i]);
    if (at < 0) continue;
    // fUses is a tally of flist by name and holds good only while fUsesCounted equals the list's
    // length. Both are lowered before the delete, while flist[at] still names the entry; an
    // outdated tally is left alone.
    if (fUsesCounted == flist.Count()) {
      if (--fUses[flist[at]] == 0) fUses.erase(flist[at]);
      --fUsesCounted;
    }
    flist.Delete(at);
  }
}

// A name without a single use is passed over, or a column absent from the template would call for
// pages without end. One with 25 rows and 10 used does ask for another page.
bool TMSWord::AllRowsUsed() const {
  for (int i = 0; i < fnames.Count(); ++i) {
    const int used = UsedCount(fnames[i]);
    if (used > 0 && used < FieldRowCount(fnames[i])) return false;
  }
  return true;
}

void TMSWord::NewPage() {
  TWordRange r = wordapp->ActiveDocument().Range();
  r.Collapse(wdCollapseEnd);
  r.InsertBreak(wdPageBreak);
  r.Collapse(wdCollapseEnd);
  r.Paste();
  ++PageNo;
  SetPageNo();
}

// The sum starts at the first data row, not at the top of the page, so it is a running total up to
// row used.
std::string TMSWord::GetTotal(const std::string& name, int used) {
  const std::string n = LowerCase(Trim(name));
  double sum = 0;
  int decimals = 0;
  for (auto& r : FieldList()) {
    if (r->FieldName != n) continue;
    decimals = std::max(decimals, r->Decimals);
    // Leaving the loop here relies on the records of a field standing in rising RowNo order.
    if (r->RowNo > used) break;
    if (r->Value.empty()) continue;
    try {
      sum += NumberOf(r->Value);
    } catch (const Exception& e) {
      Errstr = e.what();
      LogLine((dbm && dbm->gf ? dbm->gf->Zyv_logstr : "") + "\\uMSWord\\GetTotal - " + Errstr);
      Errstr.clear();
    }
  }
  if (sum == 0) return "";
  std::string s = FormatDecimals(sum, decimals);
  if (!Has(NoCommas, "," + n + ",") && dbm && dbm->gf) s = dbm->gf->InsertCommas(s);
  return s;
}

// ---- auto-grow ------------------------------------------------------------------------------

bool TMSWord::ReplaceFieldsAG() {
  // Goes from marker to marker: one in a grid hands the table to FillTable, one elsewhere is
  // replaced by its value. True means the search found no further marker; an exception gives false
  // and leaves its text in PrintJobException.
  bool result = false;
  InTable = false;
  PrintJobException.clear();
  Trace("Replacing fields - Autogrow");
  continued_.clear();
  try {
    // Before the first grid table the page-head check compares with the
    // pages the document had when the fill began.
    int pages = wordapp->ActiveDocument().PagesCount();
    while (true) {
      // With wildcards on, Word reads > as the end of a word, so a match runs from the tilde to
      // the end of the word after it.
      if (!SelectRange.Find().Execute("~*>", false, false, true, false, false, true, 0, false, "", 0)) {
        result = true;
        break;
      }
      const std::string name = LowerCase(Trim(SelectRange.Text().substr(1)));
      if (IsTableField(name)) {
        InTable = true;
        mytable = SelectRange.Tables().Item(1);
        if (PrintTable->TableNo != TableNumber) {
          TableNumber = PrintTable->TableNo;
          if (PrintTable->StartGridInNewPage && CanCreateGridInNewPage) CreateNewPageAg(true);
        }
        mytable = SelectRange.Tables().Item(1);
        TableStart = mytable.Range().Start();
        PrintedPageHeadTable = false;
        // Counted before the fill: a marker after the table that lands beyond this page count was
        // pushed over by the new rows and needs a page head.
        pages = wordapp->ActiveDocument().PagesCount();
        FillTable();
      } else {
        InTable = false;
        const std::string value = GetMarkerValue(name);
        Trace(name + " = " + value);
        SelectRange.Select();
        const int page = wordapp->Selection().Information(wdActiveEndPageNumber);
        SetRangeText(SelectRange, value);
        if (!PageHeadTable.empty() && page > pages && !PrintedPageHeadTable) {
          CreatePageHead();
          // CreatePageHead cuts through the clipboard, which loses the copied tail, so it is
          // copied anew.
          CopyTableTail();
        }
      }
    }
  } catch (const Exception& e) {
    if (dbm && dbm->gf && !dbm->gf->IsService) dbm->gf->Ui.Message("uMSWord", "ReplaceFieldsAG", e.what());
    PrintJobException = e.what();
    result = false;
  }
  Failed("ReplaceFieldsAG", true, false);
  return result;
}

// Adds rows until the data or the page ends. A pass broken off by the page end leaves the
// remaining rows to a further pass, which starts after the used ones: with 12 of 30 used, at row
// 13.
void TMSWord::FillTable() {
  Trace(" ");
  Trace("\\\\UMSWord\\FillTable Starts");
  TPrintTable& t = *PrintTable;
  if (t.Cols.Count() == 0) return;
  const int K = FieldRowCount(t.Cols[0]);
  if (K == 0) {
    Trace("\\\\UMSword\\ReplaceSelection Starts ");
    // Without data the markers are blanked too; otherwise the search in ReplaceFieldsAG would meet
    // them again.
    for (int r = 1; r <= mytable.Rows().Count(); ++r) {
      Trace("StartRow = " + std::to_string(r));
      Trace("InsRow =" + std::to_string(r));
      for (int j = 1; j <= t.Cols.Count(); ++j) SetRangeText(mytable.Cell(r, j), "");
    }
    Trace("\\\\UMSword\\ReplaceSelection Ends ");
    Trace(" ");
    return;
  }
  const int from = UsedCount(t.Cols[0]) + 1;
  const int pages = mytable.Range().ComputeStatistics(wdStatisticPages);
  int ins = mytable.Rows().Count();
  // Has to come before the total is filled: the tail begins with the table's last row, and its
  // pasted copy must still carry the markers.
  CopyTableTail();
  // A table whose earlier pass went on to a further page keeps the place
  // its total row moved to.
  const bool again = std::find(continued_.begin(), continued_.end(), &t) != continued_.end();
  if (!again) t.TotalRow = t.OTotalRow;
  AddBroughtDownRow(ins);
  bool done = true;
  PrintedPageHeadTable = false;
  // The row just added is row ins of the table: its cells are taken from
  // it, not by finding row ins again for every cell of a growing table.
  auto fillRow = [&](const TWordRowRef& row) {
    for (int j = 1; j <= t.Cols.Count(); ++j) SetRangeText(row.Cell(j), GetMarkerValue(t.Cols[j - 1]));
  };
  // Each row goes in before row ins, which is then the same row one place
  // further down: it is not found again by counting the rows every time.
  const TWordRowRef below = from <= K ? mytable.Rows().Item(ins) : TWordRowRef(nullptr, nullptr);
  for (int k = from; k <= K; ++k) {
    const TWordRowRef added = mytable.Rows().Add(below);
    CanCreateGridInNewPage = true;
    if (mytable.Range().ComputeStatistics(wdStatisticPages) > pages) {
      fillRow(added);
      if (!PageHeadTable.empty()) {
        // The former last row now stands at ins + 1. A copy of it heads the tail that
        // CreateNewPageAg pastes, so it is removed here.
        mytable.Rows().Item(ins + 1).Delete();
        --t.TotalRow;
        CreateNewPageAg();
        CanCreateGridInNewPage = false;
      } else {
        // The filled row stays above the total row, which moved down.
        if (t.TotalRow > 0) ++t.TotalRow;
        if (!again) continued_.push_back(&t);
      }
      done = false;
      break;
    }
    Trace(" ");
    Trace("\\\\UMSword\\ReplaceSelection Starts ");
    Trace("StartRow = " + std::to_string(k));
    Trace("InsRow =" + std::to_string(ins));
    fillRow(added);
    Trace("\\\\UMSword\\ReplaceSelection Ends");
    ++ins;
    if (t.TotalRow > 0) ++t.TotalRow;
  }
  if (done) {
    const std::string last = mytable.Rows().Item(ins).Range().Text();
    // A last row with a tilde but no # is a leftover marker row; one with # is the total row and
    // has to stay for FillTotalRow.
    if (!Has(last, "#") && Has(last, "~")) mytable.Rows().Item(ins).Delete();
    if (mytable.Rows().Count() > 1 && Has(mytable.Rows().Item(2).Range().Text(), "~")) {
      mytable.Rows().Item(2).Delete();
      if (t.TotalRow > 2) --t.TotalRow;
    }
  }
  // Comes after the deletions above, which may still move TotalRow. It also runs on a broken-off
  // pass, to give that page its running total.
  FillTotalRow(done);
  Trace("\\\\UMSWord\\FillTable Ends");
  Trace(" ");
}

// Puts the previous page's totals above the rows of this pass. ins is raised through the reference
// so that data rows go in below them, and TotalRow moves down with the inserted row.
void TMSWord::AddBroughtDownRow(int& ins) {
  if (!(PageNo > 1 && PrintTable->TotalRow > 0 && PrintBD)) return;
  mytable.Rows().Add(mytable.Rows().Item(ins));
  for (int i = 1; i <= totcols.Count(); ++i) SetRangeText(mytable.Cell(ins, i), totcols[i - 1]);
  if (CapCol >= 0 && !BDCaption.empty()) mytable.Cell(ins, CapCol).SetText(BDCaption);
  ++ins;
  ++PrintTable->TotalRow;
}

// Writes the totals and keeps them in totcols for the next brought-down row. Writing a value
// destroys its marker, so totalNames_ remembers the names per table and a later pass can compute
// them again.
void TMSWord::FillTotalRow(bool last) {
  TPrintTable& t = *PrintTable;
  if (t.TotalRow == 0) return;
  auto known = std::find_if(totalNames_.begin(), totalNames_.end(), [&](auto& e) { return e.first == &t; });
  if (known == totalNames_.end()) {
    totalNames_.push_back({&t, {}});
    known = std::prev(totalNames_.end());
  }
  std::vector<std::string>& names = known->second;
  totcols.Clear();
  for (int i = 1; i <= t.Cols.Count(); ++i) {
    totcols.Add("");
    std::string name = MarkerName(CellText(mytable, t.TotalRow, i));
    if (static_cast<int>(names.size()) < i) names.resize(static_cast<size_t>(i));
    // A pass after the first finds the values of the one before.
    if (name.empty() || name[0] != '#') name = names[static_cast<size_t>(i - 1)];
    if (name.empty() || name[0] != '#') continue;
    names[static_cast<size_t>(i - 1)] = name;
    const std::string value = GetMarkerValue(name);
    Trace("Row = " + std::to_string(t.TotalRow) + " " + name + " = " + value);
    SetRangeText(mytable.Cell(t.TotalRow, i), value);
    totcols[i - 1] = value;
  }
  const std::string capcol = ParserVar("TotalCaptionColumn");
  const std::string cf = ParserVar("cfcaption");
  if (!capcol.empty() && !cf.empty() && !last) mytable.Cell(t.TotalRow, StrToInt(capcol)).SetText(cf);
  SelectRange = wordapp->ActiveDocument().Range();
}

// Puts everything from the start of the table's last row to the document's end on the clipboard.
// Any later copy or cut replaces it, so it must be pasted before that.
void TMSWord::CopyTableTail() {
  DocRange = wordapp->ActiveDocument().Range();
  TWordTableRef t = SelectRange.Tables().Item(1);
  DocRange.SetStart(t.Rows().Item(t.Rows().Count()).Range().Start());
  DocRange.Copy();
  DocRange.Collapse(wdCollapseEnd);
}

// Pastes the tail first, as copying the page head table then overwrites the clipboard. The paste
// replaces the text after the table, which the tail also holds, so that text does not appear
// twice.
void TMSWord::CreateNewPageAg() {
  Errstr.clear();
  TWordRange r = wordapp->ActiveDocument().Range();
  r.SetStart(mytable.Range().End() + 1);
  r.Paste();
  r.Collapse(wdCollapseStart);
  r.SetStart(r.Start() - 1);
  r.Collapse(wdCollapseStart);
  r.InsertBefore("\r\n");
  r.Collapse(wdCollapseEnd);
  try {
    wordapp->ActiveDocument().Range().Tables().Item(StrToInt(PageHeadTable)).Range().Copy();
  } catch (const Exception& e) {
    Errstr = e.what();
    LogLine((dbm && dbm->gf ? dbm->gf->Zyv_logstr : "") + "\\uMSWord\\CreateNewPageAg - " + Errstr);
  }
  r.Paste();
  PrintedPageHeadTable = true;
  ++PageNo;
  SetPageNo();
}

// The unnamed parameter only selects this overload, which moves a table about to be filled to a
// new page instead of continuing one.
void TMSWord::CreateNewPageAg(bool) {
  TWordDoc doc = wordapp->ActiveDocument();
  if (!PageHeadTable.empty()) {
    DocRange = doc.Range();
    DocRange.SetStart(SelectRange.Tables().Item(1).Rows().Item(1).Range().Start());
    DocRange.Collapse(wdCollapseStart);
    DocRange.SetStart(DocRange.Start() - 1);
    DocRange.Collapse(wdCollapseStart);
    DocRange.InsertBreak(wdPageBreak);
    DocRange.Collapse(wdCollapseEnd);
    try {
      doc.Range().Tables().Item(StrToInt(PageHeadTable)).Range().Copy();
    } catch (const Exception& e) {
      Errstr = e.what();
      LogLine((dbm && dbm->gf ? dbm->gf->Zyv_logstr : "") + "\\uMSWord\\CreateNewPageAg - " + Errstr);
    }
    DocRange.Paste();
    SelectRange = doc.Range();
    // The pasted page head shifts the numbers of the tables after it, so the table is found by its
    // place behind the paste. The other branch adds no table and can go by TableNumber.
    SelectRange.SetStart(DocRange.End() + 1);
    SelectRange.SetStart(SelectRange.Tables().Item(1).Rows().Item(1).Range().Start());
    PrintedPageHeadTable = true;
  } else {
    DocRange = doc.Range();
    DocRange.SetStart(SelectRange.Tables().Item(1).Rows().Item(1).Range().Start());
    DocRange.Cut();
    DocRange.InsertBreak(wdPageBreak);
    DocRange.Collapse(wdCollapseEnd);
    DocRange.Paste();
    SelectRange = doc.Range();
    SelectRange.SetStart(SelectRange.Tables().Item(TableNumber).Rows().Item(1).Range().Start());
  }
  ++PageNo;
  SetPageNo();
}

// Adds to ExprSetList just the block of stored lines under the document's own heading, and nothing
// when that heading is already in the list. For DocName "Invoice" the heading is "{beforeprintdoc
// invoice}".
void TMSWord::LoadExprSet(const std::string&, const std::string& DocName) {
  std::unique_ptr<TXDS> ds = dbm->GetXDS(nullptr);
  ds->Setbuffered(true);
  ds->SetStatement("Select * from PRINTSEXPR where name = :t");
  ds->GetParamNames();
  ds->AssignParam(0, DocName, "c");
  ds->open();
  if (!ds->isempty() && ExprSetList) {
    TStringList lines;
    lines.SetText(ds->fieldbyname("props")->AsString());
    const std::string key = LowerCase("{beforeprintdoc " + DocName + "}");
    bool present = false;
    for (int i = 0; i < ExprSetList->Count(); ++i)
      if (LowerCase((*ExprSetList)[i]) == key) present = true;
    if (!present) {
      bool on = false;
      for (int i = 0; i < lines.Count(); ++i) {
        std::string l = Trim(lines[i]);
        if (!l.empty() && l[0] == '{') {
          l = LowerCase(l);
          on = false;
        }
        if (l == key) on = true;
        // "*" marks a line to drop, so a line of the wanted block that is just "*" is dropped too.
        lines[i] = on ? l : "*";
      }
      for (int i = 0; i < lines.Count(); ++i)
        if (lines[i] != "*") ExprSetList->Add(lines[i]);
    }
  }
  ds->close();
}

void TMSWord::RemoveBlankGridRows() {
  // Counts this document's records, grid or not, so k + 1 is the table's number. Rows are checked
  // from the bottom up, since a deletion shifts the numbers of the rows below it.
  int k = 0;
  for (auto& rec : TableList) {
    if (rec->Doc != Doc) continue;
    if (rec->Grid && AutoGrow) {
      mytable = SelectRange.Tables().Item(k + 1);
      for (int row = mytable.Rows().Count(); row >= 1; --row)
        if (IsBlankGridRow(*rec, row)) mytable.Rows().Item(row).Delete();
    }
    ++k;
  }
}

bool TMSWord::IsBlankGridRow(const TPrintTable& table, int row) {
  for (int c = table.SCol; c <= table.ECol; ++c)
    if (!CellText(mytable, row, c).empty()) return false;
  return true;
}

// Moves the page head table, rather than copying it, to the start of the paragraph SelectRange
// stands in.
void TMSWord::CreatePageHead() {
  if (PageHeadTable.empty()) return;
  Errstr.clear();
  TWordDoc doc = wordapp->ActiveDocument();
  TWordRange rng = doc.Range();
  rng.Collapse(wdCollapseStart);
  rng.SetStart(SelectRange.Paragraphs().Item(1).Start());
  rng.Collapse(wdCollapseEnd);
  bool cut = false;
  try {
    doc.Range().Tables().Item(StrToInt(PageHeadTable)).Range().Cut();
    cut = true;
  } catch (const Exception& e) {
    Errstr = e.what();
    LogLine((dbm && dbm->gf ? dbm->gf->Zyv_logstr : "") + "\\uMSWord\\CreatePageHead - " + Errstr);
    Errstr.clear();
  }
  // A failed cut pastes nothing (the buffer holds something else), but the
  // caller is building the new page and counts on its number.
  if (cut) {
    rng.Paste();
    PrintedPageHeadTable = true;
    --TIndex;
  }
  ++PageNo;
  SetPageNo();
}
