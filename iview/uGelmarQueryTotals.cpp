// TGelmarQuery: group breaks and the order of their footers and headers,
// the totals of every level, the grand and running totals, and the grouped
// rows that add consecutive source rows of one group value into one.

#include <algorithm>
#include <vector>

#include "db/uXDS.h"
#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryText.h"
#include "platform/sql/Sql.h"
#include "transaction/UGelmarEVAL.h"

using iview::Prop;
using iview::ColTypeAt;
using iview::TypeLetter;

namespace {

// Only the exact text "F" switches a level off; ActivateTotalLevel is what writes this attribute.
bool Inactive(const IXMLNode& n) { return n.Attribute("active") == "F"; }
bool TotalOnTop(const IXMLNode& n) { return n.Attribute("totalontop") == "True"; }
bool Numeric(const TColData& c) { return iview::IsType(c.datatype, 'n'); }

}  // namespace

// Gives the expression variables a starting value before the first row: text columns are emptied,
// while numeric ones get their Tot and Group variables at "0" plus one Tot variable for each total
// level.
void TGelmarQuery::RegisterGroupVars() {
  for (const auto& c : Cols) {
    const char type = TypeLetter(c->datatype);
    if (!Numeric(*c)) {
      parser->SetVarValue(c->VIndex, type, "");
      continue;
    }
    parser->RegisterVar("Tot" + c->columnname, type, "0");
    parser->RegisterVar("Group" + c->columnname, type, "0");
    for (size_t p = 0; p < XTotals.size(); ++p)
      parser->RegisterVar("Tot" + IntToStr(static_cast<int32_t>(p)) + c->columnname, type, "");
  }
}

// Sizes everything that is indexed by level and column. A position of -1 means that the total's
// variable is not registered yet: UpdateTotals and UpdateGrandTotal register it on first use, keep
// the position and write through it from then on.
void TGelmarQuery::CreateTotalsLists() {
  TotVarPos.assign(Cols.size(), -1);
  LevelVarPos.assign(XTotals.size(), std::vector<int32_t>(Cols.size(), -1));
  TotalsList.clear();
  for (size_t i = 0; i < XTotals.size(); ++i) {
    TotalsList.push_back(std::make_unique<TStringList>());
    AddEmptyValues(*TotalsList.back());
  }
}

// ---- breaks ---------------------------------------------------------------------------------

void TGelmarQuery::CheckSubTotalBreak() {
  // A cheap test first: TotCols holds column numbers counted from 1, so most rows are settled by
  // comparing a few texts, without reading any level's definition node.
  bool changed = false;
  for (int i = 0; i < TotCols.Count() && !changed; ++i) {
    const int c = StrToInt(TotCols[i]) - 1;
    if (c >= 0 && c < NewValues.Count() && OldValues[c] != NewValues[c]) changed = true;
  }
  SubTotalPrinted = false;
  if (!changed) {
    FirstFlag = false;
    PageContinued = false;
    return;
  }
  // A page's first row that breaks from the last row of the page before:
  // that page printed the footers, but the running totals restart here as
  // they do in one run of all rows.
  if (FirstFlag && PageContinued) SubTotalPrinted = true;
  PageContinued = false;
  // The first level in list order whose column changed decides, and the loop stops there, because
  // PrintSubTotals also covers the levels after it. With three levels whose a13 is 0, 1 and 2, a
  // change in the second one's column gives L = 1: footers 2 and 1, then headers 1 and 2.
  for (const auto& r : XTotals) {
    const std::string name = Prop(r->TNode, "a1");
    // GetColNo counts from 1 and gives -1 for an unknown name, hence the c - 1 below.
    const int32_t c = GetColNo(name);
    if (c == -1) throw Exception("Invalid Column Name :  " + name);
    // On the very first row no group has ended, so nothing is printed, but the loop still checks
    // every level's column name.
    if (OldValues[c - 1] != NewValues[c - 1] && !FirstFlag) {
      const std::string a13 = Prop(r->TNode, "a13");
      const int32_t L = StrToInt(Trim(a13));
      PrintingSubTotal = true;
      PrintSubTotals(L);
      SubTotalPrinted = true;
      PrintingSubTotal = false;
      // Has to follow PrintSubTotals, whose footers take their column values from OldValues.
      ResetGroupOldValues(L);
      DoEvalExprSet("afterprintst", a13);
      break;
    }
  }
  FirstFlag = false;
}

// Closes the groups that ended and opens the new ones. The flush comes first for two reasons:
// footers need the totals' real texts, and a total still marked Stale would be taken by TotalNum
// in place of the text that ResetValues clears below, carrying the old group's sum into the new
// one.
void TGelmarQuery::PrintSubTotals(int32_t Level) {
  FlushTotalVars();
  if (XTotals.empty()) return;
  const int32_t n = static_cast<int32_t>(Cols.size());
  // Footers see the last row of the group that ends.
  for (int32_t i = 0; i < n; ++i)
    parser->SetVarValue(Cols[i]->VIndex, TypeLetter(ColTypeAt(ColTypes, i)), OldValues[i]);
  // Footers run from the innermost level outwards and stop after the level whose a13 equals Level,
  // so groups further out stay open.
  for (int32_t p = Subtotalscnt; p >= 0; --p) {
    XTotal = XTotals[p]->TNode;
    if (Inactive(XTotal)) continue;
    totalontop = TotalOnTop(XTotal);
    CallDisplayFooter(p);
    if (totalontop) {
      const std::string key = IntToStr(p);
      // Searched from the end, so the latest entry named after this level goes and an earlier one
      // with the same name stays.
      for (int k = headrows.Count() - 1; k >= 0; --k)
        if (headrows.Names(k) == key) {
          headrows.Delete(k);
          break;
        }
    }
    // With a18 set, a blank line follows the footer: a grid row if there is a grid and a row is
    // active, or a spacing row in the XML when running as a service without a grid.
    if (LowerCase(Prop(XTotal, "a18")) == "true") {
      if (fStringGrid && ActiveRow != 0) AddRows(1);
      else if (!fStringGrid && Context()->IsService) XmlLineSpaceRow();
    }
    if (StrToInt(Trim(Prop(XTotal, "a13"))) == Level) break;
  }
  // Headers see the first row of the new group.
  for (int32_t i = 0; i < n; ++i)
    parser->SetVarValue(Cols[i]->VIndex, TypeLetter(ColTypeAt(ColTypes, i)), NewValues[i]);
  // Headers run the other way, from the outside in. Levels before Level keep their totals, since
  // their groups go on; the others are reset after their footer was printed and before their
  // header is.
  for (int32_t p = 0; p <= Subtotalscnt; ++p) {
    XTotal = XTotals[p]->TNode;
    if (Inactive(XTotal)) continue;
    totalontop = TotalOnTop(XTotal);
    if (p < Level) continue;
    ResetValues(*TotalsList[p], true);
    CallDisplayHeader(p);
  }
}

// Puts the old values of the group columns from Level inwards back to their empty state, "0" for a
// numeric column and "" for the rest. Outer group columns keep theirs.
void TGelmarQuery::ResetGroupOldValues(int32_t Level) {
  // A stored level below the first counts from the first.
  for (int32_t p = std::max<int32_t>(Level, 0); p < static_cast<int32_t>(XTotals.size()); ++p) {
    const int32_t c = GetColNo(Prop(XTotals[p]->TNode, "a1"));
    if (c < 1) continue;
    // ColTypes can be shorter than the column list; a column past its end gets '\0' and is cleared
    // as text.
    const char type = static_cast<size_t>(c - 1) < ColTypes.size() ? ColTypes.at(static_cast<size_t>(c - 1)) : '\0';
    std::string& old = OldValues[c - 1];
    if (type == 'n' || type == 'N')
      old.assign(1, '0');
    else
      old.clear();
  }
}

// Prints the footers of all active levels, innermost first, and resets each level right after its
// footer. No headers follow, as no new group is opened here.
void TGelmarQuery::PrintAllSubTotals(int32_t) {
  FlushTotalVars();
  for (int32_t p = Subtotalscnt; p >= 0; --p) {
    XTotal = XTotals[p]->TNode;
    if (Inactive(XTotal)) continue;
    totalontop = TotalOnTop(XTotal);
    CallDisplayFooter(p);
    ResetValues(*TotalsList[p], true);
  }
}

// Prints the closing footers while LastTotal reads "t", so that footer expressions can tell them
// from a normal break. The flush must come before RegisterGrandTotalVars, which copies the texts
// in Grandtotals.
void TGelmarQuery::PrintLastTotals() {
  FlushTotalVars();
  parser->RegisterVar("LastTotal", 'c', "t");
  RegisterGrandTotalVars();
  for (const auto& r : XTotals) {
    const std::string name = Prop(r->TNode, "a1");
    const int32_t c = GetColNo(name);
    if (c == -1) throw Exception("Subtotal column " + name + " not Found");
    // One changed level is enough to print the footers of all of them, so the loop ends at the
    // first.
    if (OldValues[c - 1] != NewValues[c - 1] && !FirstFlag) {
      PrintAllSubTotals(0);
      break;
    }
  }
  parser->RegisterVar("LastTotal", 'c', "f");
}

void TGelmarQuery::RegisterGrandTotalVars() {
  for (size_t k = 0; k < Cols.size(); ++k)
    if (Numeric(*Cols[k]))
      parser->RegisterVar("Tot" + Cols[k]->columnname, 'n', Grandtotals[static_cast<int>(k)]);
}

// ---- accumulations --------------------------------------------------------------------------

struct TGelmarQuery::TTotalVarWrites final : TEVAL::TPendingWrites {
  // The query whose lists and memos are written back; set by BeginTotalVarDeferral and not owned
  // here.
  TGelmarQuery* q = nullptr;
  struct TEntry {
    // level is an index into TotalsList, or -1 for the grand totals; k is the column index from 0.
    // Indexes are kept rather than pointers because the memo vectors may be resized while an entry
    // waits.
    int32_t pos, level;
    size_t k;
  };
  // The variables waiting to be written, at most one entry for each place, as held keeps out
  // duplicates.
  std::vector<TEntry> entries;
  std::vector<char> held;  // per variable place
  // The totals whose texts are held back (pos unused).
  std::vector<TEntry> texts;

  // True while the variable at posn still has an older text than its total; UpdateGrandTotal asks
  // this before it trusts the text in ValueList.
  bool Holds(int32_t posn) const override {
    return posn >= 0 && static_cast<size_t>(posn) < held.size() && held[static_cast<size_t>(posn)];
  }
  TNumMemo* Memo(int32_t level, size_t k) const {
    if (level < 0) return k < q->GrandNums.size() ? &q->GrandNums[k] : nullptr;
    if (static_cast<size_t>(level) >= q->LevelNums.size()) return nullptr;
    std::vector<TNumMemo>& memos = q->LevelNums[static_cast<size_t>(level)];
    return k < memos.size() ? &memos[k] : nullptr;
  }
  TStringList* Texts(int32_t level) const {
    if (level < 0) return &q->Grandtotals;
    return static_cast<size_t>(level) < q->TotalsList.size() ? q->TotalsList[static_cast<size_t>(level)].get()
                                                              : nullptr;
  }
  // The texts first: the variables are written from them.
  void FlushTexts() {
    for (const TEntry& t : texts) {
      TNumMemo* m = Memo(t.level, t.k);
      TStringList* list = Texts(t.level);
      if (!m) continue;
      // Cleared even when there is nothing to write, so that the next SetTotal can list this total
      // again.
      m->Listed = false;
      // SetTotal may have written the text directly after the total was listed; the text is then
      // current and must not be replaced.
      if (!m->Stale) continue;
      m->Stale = false;
      if (!list || t.k >= static_cast<size_t>(list->Count())) continue;
      std::string& text = (*list)[static_cast<int>(t.k)];
      // Writes the text late and copies it into the memo, so that TotalNum recognises it and takes
      // Value without parsing.
      iview::GeneralTextTo(m->Value, text);
      m->Text = text;
    }
    texts.clear();
  }
  void Flush(TEVAL& e) override {
    FlushTexts();
    // Taken first: writing may raise, and nothing is written twice.
    std::vector<TEntry> todo;
    todo.swap(entries);
    for (const TEntry& t : todo) held[static_cast<size_t>(t.pos)] = 0;
    // The text is taken from the list now, not when the write was queued: a total changed by ten
    // rows in between is written once, with its last value.
    for (const TEntry& t : todo) {
      TStringList* list = Texts(t.level);
      if (list && t.k < static_cast<size_t>(list->Count())) e.SetVarValue(t.pos, 'n', (*list)[static_cast<int>(t.k)]);
    }
    // The buffer back for the next rows.
    todo.clear();
    entries.swap(todo);
  }
};

// Sets a total's variable at once, or only notes that it is due. While deferring, text is not
// used: Flush later reads the list entry at level and k, so further rows need no new entry for a
// place already held.
void TGelmarQuery::SetTotalVar(int32_t pos, int32_t level, size_t k, const std::string& text) {
  if (!DeferTotalVars || pos < 0) {
    parser->SetVarValue(pos, 'n', text);
    return;
  }
  TTotalVarWrites& w = *TotalVarWrites;
  if (w.held.size() <= static_cast<size_t>(pos)) w.held.resize(static_cast<size_t>(pos) + 1, 0);
  if (!w.held[static_cast<size_t>(pos)]) {
    w.held[static_cast<size_t>(pos)] = 1;
    w.entries.push_back({pos, level, k});
  }
  parser->PendingWrites = &w;
}

// Creates the holder once and reuses it for later loops. From here until EndTotalVarDeferral,
// totals and their variables may lag behind the memos, so code that reads the lists directly must
// call FlushTotalVars first.
void TGelmarQuery::BeginTotalVarDeferral() {
  if (!TotalVarWrites) {
    TotalVarWrites = std::make_shared<TTotalVarWrites>();
    TotalVarWrites->q = this;
  }
  DeferTotalVars = true;
}

void TGelmarQuery::FlushTotalVars() {
  if (!TotalVarWrites) return;
  // The parser's flush writes texts and variables. If the parser points elsewhere, only the list
  // texts are brought up to date.
  if (parser->PendingWrites == TotalVarWrites.get())
    parser->FlushPendingWrites();
  else
    TotalVarWrites->FlushTexts();
}

// The loop ends, also by an error: what is held back is written, and
// nothing is held back after it.
void TGelmarQuery::EndTotalVarDeferral() {
  // Switched off before the flush, so that a total set from now on is written directly.
  DeferTotalVars = false;
  FlushTotalVars();
  if (TotalVarWrites) {
    // The texts-only path of FlushTotalVars leaves entries queued; they are dropped with their
    // marks so that the next deferral starts empty.
    TotalVarWrites->entries.clear();
    std::fill(TotalVarWrites->held.begin(), TotalVarWrites->held.end(), 0);
  }
}

// Num of a total's text. The text was most often written by SetTotal the
// row before, from a number it holds exactly: then that number is taken
// instead of reading the text again.
double TGelmarQuery::TotalNum(TNumMemo& m, const std::string& text) {
  // A stale text is behind the number, so the number wins. Otherwise the memo counts only if the
  // text is still the one it was made for: a list entry reset or changed elsewhere no longer
  // matches and is read afresh.
  if (m.Stale || (m.Valid && m.Text == text)) return m.Value;
  return iview::Num(text);
}

// Stores a new total either as a number whose text is owed or as text at once. 12.5 is 200
// sixteenths and can wait; 0.1 is no multiple of 1/16 and is written now, as is 0.
void TGelmarQuery::SetTotal(TNumMemo& m, std::string& text, double v, int32_t level, size_t k) {
  // A total whose text reads back as it is the same whether its text is
  // written now or only when something reads it.
  if (DeferTotalVars && level >= -1 && iview::ExactInGeneralText(v)) {
    m.Value = v;
    m.Valid = true;
    m.Stale = true;
    // Listed keeps a total changed by many rows from being queued more than once.
    if (!m.Listed) {
      m.Listed = true;
      TotalVarWrites->texts.push_back({-1, level, k});
    }
    parser->PendingWrites = TotalVarWrites.get();
    return;
  }
  m.Stale = false;
  iview::GeneralTextTo(v, text);
  // For an inexact total the text stays the authority. 0.1 + 0.2 is slightly more than 0.3 as a
  // double but is written "0.3"; with Valid false the next row adds to the 0.3 read from that
  // text, so tiny errors do not pile up.
  m.Valid = iview::ExactInGeneralText(v);
  if (!m.Valid) return;
  m.Text = text;
  m.Value = v;
}

// Adds the row to every level's totals, inactive levels included. A group break must be handled
// before the new group's first row is added, because PrintSubTotals prints and resets these same
// lists.
void TGelmarQuery::UpdateTotals() {
  if (LevelNums.size() < TotalsList.size()) LevelNums.resize(TotalsList.size());
  for (int32_t i = 0; i <= Subtotalscnt; ++i) {
    TStringList& totals = *TotalsList[i];
    std::vector<TNumMemo>& memos = LevelNums[static_cast<size_t>(i)];
    if (memos.size() < Cols.size()) memos.resize(Cols.size());
    for (size_t k = 0; k < Cols.size(); ++k) {
      if (!iview::Equals(Cols[k]->datatype, "n")) continue;
      const int ki = static_cast<int>(k);
      // Caught for each column on its own: a text that is no number is logged, leaves that total
      // as it was, and the other columns and levels still get their amounts.
      try {
        std::string& t = totals[ki];
        SetTotal(memos[k], t, TotalNum(memos[k], t) + NewValueNum(ki, NewValues[ki]), i, k);
        // The first row registers the variable by name, with the level counted from 1 ("Tot1amt"
        // for the first level of column amt); later rows use the stored position and skip the name
        // lookup.
        int32_t& pos = LevelVarPos[i][k];
        if (pos < 0)
          pos = parser->RegisterVar("Tot" + IntToStr(i + 1) + Cols[k]->columnname, 'n', t);
        else
          SetTotalVar(pos, i, k, t);
      } catch (const std::exception& e) {
        LogError("UpdateTotals", e.what());
      }
    }
  }
}

// Adds the row to the grand totals and brings the text columns' variables up to date. Numeric
// columns follow the pattern of UpdateTotals, with level -1.
void TGelmarQuery::UpdateGrandTotal() {
  if (GrandNums.size() < Cols.size()) GrandNums.resize(Cols.size());
  for (size_t k = 0; k < Cols.size(); ++k) {
    TColData& c = *Cols[k];
    const int ki = static_cast<int>(k);
    std::string& nv = NewValues[ki];
    if (!Numeric(c)) {
      // Most often the variable holds the row's text already (set when the
      // row was read), and a text variable holding it is all the write does.
      const int32_t v = c.VIndex;
      // The write is skipped only when the place is valid, the type is not 'n', the text is the
      // same and no held write is due there; otherwise SetVarValue is called.
      const char type = TypeLetter(c.datatype);
      if (type == 'n' || v < 0 || v >= parser->ValueList.Count() || parser->ValueList[v] != nv ||
          (parser->PendingWrites && parser->PendingWrites->Holds(v)))
        parser->SetVarValue(v, type, nv);
      if (GroupQuery) parser->RegisterVar("group" + Trim(c.columnname), TypeLetter(c.datatype), nv);
      continue;
    }
    // These are references, so a blank turned into "0" below is changed in the row lists too. For
    // a running-total column with rows 10, 25 and 45, the amounts added are 10, 15 and 20, which
    // ends at 45.
    std::string& ov = OldValues[ki];
    std::string& gt = Grandtotals[ki];
    if (iview::Blank(ov)) ov = "0";
    if (iview::Blank(nv)) nv = "0";
    try {
      const double current = NewValueNum(ki, nv);
      // A running-total column's row value is already cumulative: the grand
      // total takes the row's increase over the row before, so that it ends
      // as the sum of the rows' own values.
      const double add = c.RunningTotal ? current - iview::Num(ov) : current;
      SetTotal(GrandNums[k], gt, TotalNum(GrandNums[k], gt) + add, -1, k);
    } catch (const std::exception& e) {
      LogError("UpdateGrandTotal", e.what());
    }
    // For a grouped query FillGroupData registers the Tot variables itself.
    if (GroupQuery) continue;
    int32_t& pos = TotVarPos[k];
    if (pos < 0)
      pos = parser->RegisterVar("Tot" + Trim(c.columnname), 'n', gt);
    else
      SetTotalVar(pos, -1, k, gt);
  }
}

// The same as Num(NewValues[k]), read once per text: the grand total, the
// grid and the totals of every level all read a row's numbers.
double TGelmarQuery::NewValueNum(int k, const std::string& t) {
  // The memo is keyed by the text, so a changed entry in NewValues is noticed without any call to
  // invalidate it.
  if (static_cast<size_t>(k) >= NewNums.size()) NewNums.resize(static_cast<size_t>(k) + 1);
  TNumMemo& m = NewNums[static_cast<size_t>(k)];
  if (m.Valid && m.Text == t) return m.Value;
  double v = 0;
  // The fast reader takes plain decimals and leaves v alone for anything else, such as blanks
  // around the digits. If Num raises, the memo still holds its former matching pair of text and
  // number.
  if (!iview::PlainDecimalNumber(t, v)) v = iview::Num(t);
  m.Text = t;
  m.Value = v;
  m.Valid = true;
  return v;
}

// Turns cumulative values back into the row's own: with 25 in the old row and 45 in the new one,
// NewValues becomes "20". OldValues must still hold the previous cumulative text at this point.
void TGelmarQuery::UpdateRunningTotals() {
  for (int i = 0; i < RunningTotals.Count(); ++i) {
    try {
      const int32_t c = StrToInt(RunningTotals[i]);
      TColData& col = *Cols[c - 1];
      // A serial number column is left as it is, since the difference between two serial numbers
      // means nothing.
      if (LowerCase(col.ColumnHeading) == "zyv_sno") continue;
      NewValues[c - 1] =
          iview::GeneralText(iview::Num(NewValues[c - 1]) - iview::Num(OldValues[c - 1]));
      parser->SetVarValue(col.VIndex, TypeLetter(col.datatype), NewValues[c - 1]);
    } catch (const std::exception& e) {
      LogError("UpdateRunningTotals", e.what());
    }
  }
}

// ---- grouped rows ---------------------------------------------------------------------------

void TGelmarQuery::FillGroupData() {
  // Adds source rows into NewValues until the group value changes. RunningGrpValue belongs to the
  // row being added and Groupvalue to the one after it. For rows A, A, B the first pass looks
  // ahead to A and goes on, the second sees B and stops, and both are then set to B so that the
  // next call can enter the loop.
  const bool tracing = Tracing();
  const std::string a7 = Prop(XMaster, "a7");
  const std::string groupField = LowerCase(a7);
  ResetValues(NewValues, true);
  // Kept from before the first advance: CalculateGrpField uses this copy to decide which queries
  // it may read.
  OldvalidQueryStr = validquerystr;
  bool first = true;
  while (Groupvalue == RunningGrpValue && !Endoffile) {
    // Stays -1 when the group field is not among the columns; its value is then read straight from
    // the query.
    int32_t groupCol = -1;
    if (tracing) Trace("Preparing Group " + RunningGrpValue + " Row " + IntToStr(DbRow));
    TXDS* lastRead = nullptr;
    std::string lastQueryName;
    for (size_t j = 0; j < Cols.size(); ++j) {
      TColData& c = *Cols[j];
      ColData = &c;
      const int ji = static_cast<int>(j);
      const std::string name = Trim(c.columnname);
      if (tracing) Trace("Preparing Col " + name);
      DoEvalExprSet("beforeprintcol", LowerCase(name));
      if (LowerCase(name) == groupField) groupCol = c.columnno;
      const bool numeric = c.datatype == "n";
      std::string& entry = NewValues[ji];
      std::string v;
      // A column with a query field may also have an expression, which then acts as a condition:
      // the field's value counts only if the expression gives "t".
      if (c.exprid < 0 || !c.QuerySQLName.empty()) {
        const int32_t q = c.QIndex;
        lastQueryName = c.QuerySQLName;
        if (q >= 1 && q <= static_cast<int32_t>(QueryList.size())) {
          lastRead = QueryList[q - 1].get();
          if (q <= static_cast<int32_t>(validquerystr.size()) && validquerystr[q - 1] != 'F')
            v = FieldText(*lastRead, c.columnname);
        }
        const bool withExpr = c.exprid >= 0;
        if (numeric) {
          if (Trim(v).empty()) v = "0";
          bool add = true;
          if (withExpr) {
            // The condition reads the column's own variable, so this row's value must be in it
            // before the evaluation.
            parser->SetVarValue(c.VIndex, 'n', v);
            add = LowerCase(EvalColumnExpr(c.exprid)) == "t";
            if (!add) v = "0";
          }
          // Summed as whole ten-thousandths to avoid binary rounding: 0.1 + 0.2 is 1000 + 2000 =
          // 3000, written as 0.3.
          if (add) entry = iview::CurrText(iview::ToCurr(iview::Num(entry)) + iview::ToCurr(iview::Num(v)));
        } else if (entry.empty() || entry == "0") {
          // A text column keeps the first value of the group that is neither empty nor "0"; later
          // rows do not replace it.
          if (withExpr) {
            parser->SetVarValue(c.VIndex, TypeLetter(c.datatype), v);
            if (LowerCase(EvalColumnExpr(c.exprid)) == "t")
              entry = v;
            else
              v = "";
          } else {
            entry = v;
          }
        }
      } else {
        // A ComputePost column is not evaluated here: v stays empty, which adds 0 if the column is
        // numeric.
        if (!c.ComputePost) {
          v = EvalColumnExpr(c.exprid);
          // Rounded to the column's decimals before it is added, so the group's sum is that of the
          // rounded values.
          if (numeric) v = iview::FixedText(iview::Num(v), c.decimals);
        }
        if (numeric) {
          if (Trim(v).empty()) v = "0";
          entry = iview::CurrText(iview::ToCurr(iview::Num(entry)) + iview::ToCurr(iview::Num(v)));
        } else if (entry.empty() || entry == "0") {
          entry = v;
        }
      }
      // Replaces whatever was accumulated above, since serial numbers are not summed.
      if (LowerCase(name) == "zyv_sno" || LowerCase(c.ColumnHeading) == "zyv_sno")
        entry = NextSerialNo(first);
      if (numeric && c.displaytotal) {
        parser->RegisterVar("Tot" + name, 'n', Grandtotals[ji]);
        parser->RegisterVar("Group" + name, 'n', entry);
      }
      // The variable gets this source row's value, not the group's sum, so that the expressions of
      // later columns work on single rows.
      parser->SetVarValue(c.VIndex, TypeLetter(c.datatype), v);
      if (tracing) Trace("Value = " + v);
      if (c.columnno == groupCol) RunningGrpValue = v;
    }

    auto groupQuery = [&]() -> TXDS* {
      // Takes the first query still marked valid, or else the last one a column read from in this
      // pass.
      for (size_t q = 0; q < QueryList.size() && q < validquerystr.size(); ++q)
        if (validquerystr[q] != 'F') return QueryList[q].get();
      return lastRead;
    };
    TXDS* gq = groupQuery();
    if (!gq)
      throw ESqlError("Query Not Found : " + lastQueryName, TSqlErrorKind::InvalidStatement);
    // Must be read before AdvanceQueries moves on, while the query still stands on the row just
    // added.
    if (groupCol == -1) {
      try {
        RunningGrpValue = FieldText(*gq, a7);
      } catch (const std::exception& e) {
        LogError("FillGroupData", e.what());
      }
    }
    // Saved before the advance, because the look-ahead below overwrites the column variables with
    // the next row's values.
    SaveColumnVars();
    // A true result ends the group without a look-ahead, so Groupvalue keeps its value.
    if (AdvanceQueries()) break;
    try {
      if (groupCol == -1) {
        if (TXDS* next = groupQuery()) Groupvalue = FieldText(*next, a7);
      } else {
        Groupvalue = CalculateGrpField(groupCol);
        RestoreColumnVars();
      }
    } catch (const std::exception& e) {
      LogError("FillGroupData", e.what());
    }
  }
  RunningGrpValue = Groupvalue;
}

// Works out the group column's value for the row the queries now stand on. Columns are computed
// and stored in order up to that one, because its expression may use the variables of earlier
// columns; later columns are not touched. An unknown column number gives "".
std::string TGelmarQuery::CalculateGrpField(int32_t GColNo) {
  for (size_t j = 0; j < Cols.size(); ++j) {
    TColData& c = *Cols[j];
    std::string v;
    if (c.exprid < 0) {
      const int32_t q = c.QIndex;
      if (q >= 1 && q <= static_cast<int32_t>(QueryList.size()) &&
          q <= static_cast<int32_t>(OldvalidQueryStr.size()) && OldvalidQueryStr[q - 1] != 'F')
        v = FieldText(*QueryList[q - 1], c.columnname);
    } else if (!c.ComputePost) {
      v = EvalColumnExpr(c.exprid);
      if (LowerCase(c.datatype) == "n") v = iview::FixedText(iview::Num(v), c.decimals);
    }
    if (Numeric(c)) {
      if (Trim(v).empty()) v = "0";
      try {
        parser->RegisterVar("Tot" + c.columnname, 'n', Grandtotals[static_cast<int>(j)]);
      } catch (const std::exception& e) {
        LogError("CalculateGrpField", e.what());
      }
    }
    parser->SetVarValue(c.VIndex, TypeLetter(c.datatype), v);
    if (c.columnno == GColNo) return v;
  }
  return "";
}

// The column variables go through CalculateGrpField's look-ahead and come
// back as the group's last source row left them.
void TGelmarQuery::SaveColumnVars() {
  // Each entry is "name,type,value", for example "city,c,Rome, Italy"; RestoreColumnVars relies on
  // this order and on names and types having no commas.
  oldvaluelist.Clear();
  for (const auto& c : Cols)
    oldvaluelist.Add(Trim(c->columnname) + "," + c->datatype + "," +
                     parser->ValueList[c->VIndex]);
}

void TGelmarQuery::RestoreColumnVars() {
  TGeneralFunctions& g = *Context();
  for (int i = 0; i < oldvaluelist.Count(); ++i) {
    const std::string& e = oldvaluelist[i];
    const std::string name = g.GetNthString(e, 1, ',');
    const std::string type = g.GetNthString(e, 2, ',');
    // The value is everything after the second comma: it may hold commas.
    const auto first = e.find(',');
    // For "city,c,Rome, Italy" the value starts after the second comma and stays "Rome, Italy". An
    // entry with fewer than two commas gives an empty value.
    const auto second = first == std::string::npos ? first : e.find(',', first + 1);
    const std::string value = second == std::string::npos ? "" : e.substr(second + 1);
    parser->RegisterVar(name, TypeLetter(type), value);
  }
}

// Switches the first level whose a13 equals ordno, compared as text without trimming; no match
// changes no level.
void TGelmarQuery::ActivateTotalLevel(const std::string& ordno, const std::string& active) {
  // The last level's index, which the footer and total loops include; with no levels it is -1 and
  // they do not run.
  Subtotalscnt = static_cast<int32_t>(XTotals.size()) - 1;
  for (const auto& r : XTotals)
    if (Prop(r->TNode, "a13") == ordno) {
      r->TNode.SetAttribute("active", active);
      break;
    }
}
