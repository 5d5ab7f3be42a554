// The template filler of the print document.
#include <algorithm>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "markup/UDocObject.h"
#include "markup/UDosPrintDoc.h"
#include "markup/UMarkupLiteral.h"
#include "markup/UPrintReport.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so "né" is three
// bytes long and counts as 2. Column widths are compared in this unit.
int Utf8Len(const std::string& s) {
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts just before the lead byte of character n + 1, so a multi-byte character is never split. For
// "né1" and n = 2 the cut falls at byte 3 and gives "né"; a shorter text comes back whole.
std::string Utf8Left(const std::string& s, int n) {
  if (n <= 0) return "";
  int seen = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) return s.substr(0, i);
      ++seen;
    }
  return s;
}

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool Contains(const std::string& s, const std::string& p) { return LowerCase(s).find(LowerCase(p)) != std::string::npos; }
// A position past the end gives '\0', so callers can test the second or third letter of a short
// field type without checking its length.
char LetterAt(const std::string& s, size_t i) {
  return i < s.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[i]))) : '\0';
}

// A placed value is text whatever it holds: the searches for placeholders
// and tags pass over its characters.
bool Placed(const TRichLine& l, size_t i) { return i < l.Attrs.size() && l.Attrs[i].Protected; }

// The range includes to, and the scan stops at the end of Attrs, so callers may pass the text's
// size to cover the whole line.
bool HoldsValue(const TRichLine& l, size_t from, size_t to) {
  for (size_t i = from; i <= to && i < l.Attrs.size(); ++i)
    if (l.Attrs[i].Protected) return true;
  return false;
}

// The first c at or after from that the template wrote.
size_t FindPlain(const TRichLine& l, char c, size_t from = 0) {
  for (size_t i = l.Text.find(c, from); i != std::string::npos; i = l.Text.find(c, i + 1))
    if (!Placed(l, i)) return i;
  return std::string::npos;
}

// The places of a line's value characters that the markup writes as
// literals besides "{": in every word of the readers that takes a value's
// character, the first such character.
std::vector<bool> LineWordBreaks(const TRichLine& l) {
  std::vector<bool> at;
  // Positions found in this upper-cased copy are used as positions in the line itself, so the
  // conversion has to keep the byte length.
  const std::string up = UpperCase(l.Text);
  for (std::string_view w : markupliteral::kLineWords)
    for (size_t p = up.find(w); p != std::string::npos; p = up.find(w, p + 1))
      for (size_t k = p; k < p + w.size(); ++k)
        if (Placed(l, k)) {
          // Allocated at the first hit, so an empty result means that nothing needs escaping.
          // LineToMarkup relies on that before it indexes the vector.
          if (at.empty()) at.assign(l.Text.size(), false);
          at[k] = true;
          // One escaped character is enough to stop the word from being read, so the rest of this
          // occurrence stays as it is.
          break;
        }
  return at;
}

// A line for the section-tag print object: a value's "<" opens no tag there.
std::string SectionLine(const TRichLine& l) {
  if (!HoldsValue(l, 0, l.Text.size())) return l.Text;
  std::string out;
  for (size_t i = 0; i < l.Text.size(); ++i) {
    const char c = l.Text[i];
    if (Placed(l, i) && (c == '<' || c == '{'))
      out += markupliteral::Escaped(c);
    else
      out += c;
  }
  return out;
}

// Kept in lower case and matched as prefixes, so a tag may carry further text after its word. For
// the same reason a field whose name starts with one of these words is handled as a tag and gets
// no value.
const char* const kTagWords[] = {"tablestart", "newpage", "pageno", "phstart", "phend", "pfstart", "pfend",
                                 "rfstart", "rfend", "thstart", "thend", "boxstart", "boxend", "hlinestart",
                                 "hlineend", "vlinestart", "vlineend", "linesperpage", "nopageskip", "zerotear"};

}  // namespace

bool Tprintdocument::IsTagWord(const std::string& lowerName) const {
  for (const char* w : kTagWords)
    if (StartsWith(lowerName, w)) return true;
  return false;
}

void Tprintdocument::ReportMissing(const std::string& method, const std::string& text) {
  gf().Ui.Message("UDocObject", method, text);
}

// ---- the sections ---------------------------------------------------------------

void Tprintdocument::ExtractCommands() {
  // The block is copied line by line, the first line from the tag onwards, then cut out of the
  // template so that it doesn't print as body text. Without an end tag a message is shown, the
  // template stays unchanged and the command list stays empty.
  commands.Clear();
  TRichPos s = TmpRichEdit->FindText("{commandstart}");
  if (!s.Found()) return;
  TRichPos e = TmpRichEdit->FindText("{commandend}", {s.Line, s.Col + 1});
  if (!e.Found()) {
    ReportMissing("ExtractCommands", "{commandend} not found.");
    return;
  }
  for (int l = s.Line; l <= e.Line; ++l) {
    const std::string& t = TmpRichEdit->Rows[l].Text;
    commands.Add(l == s.Line ? t.substr(s.Col) : t);
  }
  // The range ends at the start of the following line, so whatever stands behind the end tag goes
  // too; the loop above has already copied it into commands.
  TmpRichEdit->DeleteText(s, {e.Line + 1, 0});
}

void Tprintdocument::MoveLinesPerPage() {
  TRichPos s = TmpRichEdit->FindText("{linesperpage");
  if (!s.Found()) return;
  TRichLine l = TmpRichEdit->LineAt(s.Line);
  l.Text.erase(0, s.Col);
  // Attrs holds one entry per byte of Text, so both lose the same number from the front.
  l.Attrs.erase(l.Attrs.begin(), l.Attrs.begin() + s.Col);
  RichEdit->InsertLine(0, std::move(l));
  TmpRichEdit->DeleteText(s, {s.Line + 1, 0});
}

void Tprintdocument::MoveSection(const std::string& S) {
  // The start tag is searched without its closing brace, so it may carry more text before the "}".
  // The end tag has to match in full.
  TRichPos s = TmpRichEdit->FindText("{" + S + "Start");
  if (!s.Found()) return;
  TRichPos e = TmpRichEdit->FindText("{" + S + "End}", {s.Line, s.Col + 1});
  if (!e.Found()) {
    ReportMissing("MoveSection", "{" + S + "End} not found.");
    return;
  }
  for (int l = s.Line; l <= e.Line; ++l) {
    const std::string& t = TmpRichEdit->Rows[l].Text;
    RichEdit->Lines.Add(l == s.Line ? t.substr(s.Col) : t);
  }
  TmpRichEdit->DeleteText(s, {e.Line + 1, 0});
}

void Tprintdocument::CopyTemplate(bool firstPass) {
  // Text already in RichEdit here means that sections were moved there. The body is then held back
  // and the flag tells PrepareDoc to fill and print those lines first, before it calls again with
  // false.
  if (firstPass && !RichEdit->IsBlank()) {
    SkipIsAllRowsPrinted = true;
    return;
  }
  SkipIsAllRowsPrinted = false;
  // The template's lines keep their fonts and styles, which the markup
  // output carries over.
  for (int i = 0; i < TmpRichEdit->Count(); ++i) RichEdit->AppendLine(TmpRichEdit->LineAt(i));
  clipstring.clear();
}

// ---- tables ---------------------------------------------------------------------

void Tprintdocument::ExpandTables() {
  // A table in the template is a start line, one pattern row and an end line. This multiplies the
  // row, turns the end line into a totals row and marks the row's fields as grid fields. It has to
  // run before Replaceinline, which expects each row to close with "{TR-End}".
  TRichPos at = RichEdit->FindText("{TABLESTART");
  while (at.Found()) {
    int rowIdx = at.Line + 1;
    // The next table is looked for after this one's end: the copies of a
    // row that holds "{TABLESTART" are rows, not tables of their own.
    int next = RichEdit->Count();
    if (rowIdx >= RichEdit->Count()) break;
    TRichLine row = RichEdit->LineAt(rowIdx);
    if (PrintType != "D") {
      TTextAttributes a = row.Attrs.empty() ? RichEdit->DefAttributes : row.Attrs.front();
      row.Text.insert(0, "</TRStart>");
      // The count is the length of "</TRStart>", just as the 8 below is that of "{TR-End}". Text
      // and Attrs would drift apart if a tag changed without its count.
      row.Attrs.insert(row.Attrs.begin(), 10, a);
    }
    {
      TTextAttributes a = row.Attrs.empty() ? RichEdit->DefAttributes : row.Attrs.back();
      row.Text += "{TR-End}";
      row.Attrs.insert(row.Attrs.end(), 8, a);
    }
    clipstring = row.Text;
    auto endLine = [&](TRichLine endRow) {
      // The table-end line opens a totals row of the data rows' layout.
      TRichLine l;
      // The tag comes first because Replaceinline works from left to right: "{tableend}" switches
      // PrintStatus to a total, and the row's placeholders behind it are then filled with sums
      // instead of records.
      l.Text = "{tableend}";
      TTextAttributes a = endRow.Attrs.empty() ? RichEdit->DefAttributes : endRow.Attrs.front();
      l.Attrs.assign(l.Text.size(), a);
      l.Text += row.Text;
      l.Attrs.insert(l.Attrs.end(), row.Attrs.begin(), row.Attrs.end());
      return l;
    };
    if (AutoGrow) {
      std::string name;
      size_t b = row.Text.find('{');
      size_t e = b == std::string::npos ? std::string::npos : row.Text.find('}', b);
      // The first placeholder of the row decides how many rows the table gets.
      if (e != std::string::npos) name = UpperCase(Trim(row.Text.substr(b + 1, e - b - 1)));
      TRichPos end = RichEdit->FindText("{TableEnd}", {rowIdx, 0});
      int endIdx = end.Found() ? end.Line : RichEdit->Count();
      TRichLine endRow = end.Found() ? RichEdit->LineAt(endIdx) : TRichLine{};
      // Deletes from the bottom up so that the remaining indexes stay valid. Without an end tag
      // endIdx equals the line count, which the bounds test skips, and everything below the start
      // line is removed.
      for (int l = endIdx; l >= rowIdx; --l)
        if (l < RichEdit->Count()) RichEdit->DeleteLine(l);
      // One row is made per Fieldlist entry with that name. With rowIdx 5 and three entries the
      // rows land on 5 to 7, the totals row on 8 and "</TableEnd>" on 9, so the next search starts
      // at 10.
      int copies = 0;
      for (const auto& f : Fieldlist)
        if (UpperCase(f->Fieldname) == name) ++copies;
      int ins = rowIdx;
      for (int c = 0; c < copies; ++c) RichEdit->InsertLine(ins++, row);
      RichEdit->InsertLine(ins++, endLine(endRow));
      RichEdit->InsertLine(ins, RichEdit->PlainLine("</TableEnd>"));
      next = ins + 1;
    } else {
      // Without AutoGrow the template fixes the number of rows: each line down to the end tag is
      // overwritten with the pattern row.
      RichEdit->Rows[rowIdx] = row;
      int l = rowIdx + 1;
      for (; l < RichEdit->Count(); ++l) {
        // "{TABLEEND}" is itself ten characters long, so the tag is recognised when it starts in
        // the first column. If no line matches, the rows run to the end of the text and next stays
        // at the line count, which ends the outer loop.
        std::string head = RichEdit->Rows[l].Text.substr(0, 10);
        std::replace(head.begin(), head.end(), '\t', ' ');
        if (UpperCase(Trim(head)) == "{TABLEEND}") break;
        RichEdit->Rows[l] = row;
      }
      if (l < RichEdit->Count()) {
        TRichLine endRow = RichEdit->LineAt(l);
        RichEdit->Rows[l] = endLine(endRow);
        RichEdit->InsertLine(l + 1, RichEdit->PlainLine("</TableEnd>"));
        next = l + 2;
      }
    }
    // The row's fields are grid fields wherever the list holds them.
    size_t p = 0;
    while ((p = row.Text.find('{', p)) != std::string::npos) {
      size_t e = row.Text.find('}', p);
      if (e == std::string::npos) break;
      std::string n = Trim(row.Text.substr(p + 1, e - p - 1));
      // A trailing "-" is the mark for an unpadded value, as in Replaceinline, and is not part of
      // the field's name.
      if (!n.empty() && n.back() == '-') n.pop_back();
      std::string ln = LowerCase(n);
      // Clearing singular makes GetFieldvalue step through the field's records instead of
      // repeating the first one. Every entry of the name is changed, not just the first.
      for (auto& f : Fieldlist)
        if (LowerCase(f->Fieldname) == ln) f->singular = false;
      p = e + 1;
    }
    at = next < RichEdit->Count() ? RichEdit->FindText("{TABLESTART", {next, 0}) : TRichPos{};
  }
}

// ---- filling ----------------------------------------------------------------------

std::string Tprintdocument::GetField() {
  // The text is consumed from the top: a line without an open placeholder is finished, so it is
  // printed and removed, and the search goes on with the next. Printing can itself insert totals
  // lines at the top, which this loop then picks up. An empty result means the text has run out or
  // the placeholder has no name.
  while (RichEdit->Count() > 0) {
    const TRichLine& l = RichEdit->Rows[0];
    const std::string& t = l.Text;
    size_t b = FindPlain(l, '{');
    size_t e = b == std::string::npos ? std::string::npos : FindPlain(l, '}', b);
    // A "{" with no "}" after it on its line is text, not a placeholder.
    if (e != std::string::npos) {
      StartPos = static_cast<int>(b);
      std::string name = Trim(t.substr(b + 1, e - b - 1));
      if (StartsWith(LowerCase(name), "tablestart")) return "TableStart";
      return name;
    }
    // With AutoSize a line that holds nothing but the converted start tag is dropped, so it takes
    // up no printed line. The same characters coming from a value are printed.
    if (PrintingTable && AutoSize && UpperCase(Trim(t)) == "</TABLESTART>" && !HoldsValue(l, 0, t.size())) {
      RichEdit->DeleteLine(0);
      continue;
    }
    EmitLine();
  }
  return "";
}

std::string Tprintdocument::oldGetField() {
  std::string all = RichEdit->Text();
  size_t b = all.find('{');
  size_t e = all.find('}');
  if (b == std::string::npos || e == std::string::npos || e < b) return "";
  std::string name = Trim(all.substr(b + 1, e - b - 1));
  if (StartsWith(LowerCase(name), "tablestart")) return "TableStart";
  return name;
}

bool Tprintdocument::Replaceinline(int TableRow_) {
  // Fills placeholders one at a time until GetField has no name to give. PrintStatus is the state
  // that decides what a field receives: the table tags change it, and the fields after them read
  // it.
  TableRow = TableRow_;
  FirstTableField = false;
  TotalCaptionColumn.clear();
  while (true) {
    Fname = GetField();
    // Reset for each field, because a lookup that finds nothing leaves DataType alone and the
    // previous field's type would then decide the alignment.
    DataType = "c";
    bool adjust = true;
    if (!Fname.empty() && Fname.back() == '-') {
      Fname.pop_back();
      adjust = false;
    }
    if (Fname.empty()) {
      value.clear();
      return true;
    }
    std::string L = LowerCase(Fname);
    if (L == "tablestart") {
      PrintingTable = true;
      // The start tag that EmitLine inserts at a page break reopens the current table, so it must
      // not count as a new one.
      if (!SendingTotalLines) ++TableNo;
      Replacevalue(Fname, "", "", false);
      // On a further page a table that has rows printed and is not done
      // opens with its brought-down totals; one that printed nothing yet
      // has nothing to bring down.
      bool laterPage = !FirstPage && PrintedTables.find(IntToStr(TableNo) + ",") == std::string::npos &&
                       TableNoList.IndexOf(IntToStr(TableNo)) >= 0;
      PrintStatus = SendingTotalLines || laterPage ? "PrintBDTotal" : "PrintTable";
      FirstTableField = true;
      TotalCaptionColumn.clear();
      // PrintTotal holds one letter per table, at TableNo - 1. It starts as "F", and GetFieldvalue
      // turns it into "T" when the table prints a field with a total.
      if (static_cast<int>(PrintTotal.size()) < TableNo) PrintTotal += "F";
      continue;
    }
    if (L == "tableend") {
      PrintingTable = false;
      // A table already closed keeps its status here, so on a further page its totals row is
      // filled through GetFieldvalue, which returns blanks for it.
      if (PrintedTables.find(IntToStr(TableNo) + ",") == std::string::npos) {
        // This choice has to come before the rest of the line is filled: a finished table gets its
        // grand total and is recorded as closed, while one with rows left gets a carried-forward
        // total.
        if (AllRowsPrinted(TableNo)) {
          PrintStatus = "PrintGTotal";
          PrintedTables += IntToStr(TableNo) + ",";
          // Under SingleTablePrint this hands the turn to the next table.
          ++PrintingTableNo;
        } else {
          PrintStatus = "PrintCFTotal";
        }
      }
      // The tag is cut out here, as "tableend" is not among the tag words and Replacevalue would
      // pad it like a field. StartPos was set by the GetField call above.
      size_t e = FindPlain(RichEdit->Rows[0], '}', StartPos);
      RichEdit->ReplaceText({0, StartPos}, static_cast<int>(e - StartPos + 1), "");
      continue;
    }
    if (L == "tr-end") {
      Replacevalue(Fname, "", "", false);
      if (PrintStatus == "PrintGTotal") PrintStatus = "PrintedGTotal";
      else if (PrintStatus == "PrintCFTotal") PrintStatus = "PrintedCFTotal";
      else if (PrintStatus == "PrintBDTotal") {
        // The brought-down row is complete, and the interrupted data row comes next. Setting
        // FirstTableField again lets the table's next totals row receive its caption.
        PrintStatus = "PrintTable";
        FirstTableField = true;
        SendingTotalLines = false;
      }
      continue;
    }
    std::string style;
    if (PrintStatus == "PrintGTotal") value = GetTotalValue(Fname, "G"), style = "b";
    else if (PrintStatus == "PrintCFTotal") value = GetTotalValue(Fname, "C"), style = "b";
    else if (PrintStatus == "PrintBDTotal") value = GetTotalValue(Fname, "B"), style = "b";
    else if (PrintStatus == "PrintedCFTotal" && PrintInstruction == "onlytext") value.clear();
    else GetFieldvalue(Fname, TableRow);
    gf().Trace(Fname + "[" + IntToStr(TableRow) + "] = " + value);
    Replacevalue(Fname, value, style, adjust);
  }
}

// FieldNames, TableRowList and TableNoList run in parallel and hold, per field, the next row to
// print and its table. A grid field takes row 1 on first use and stores "2", then takes row 2 and
// stores "3". When no record is found the counter stays put and the value is empty.
bool Tprintdocument::GetFieldvalue(const std::string& N, int) {
  value.clear();
  std::string L = LowerCase(N);
  if (IsTagWord(L)) return false;
  // With SingleTablePrint grid fields of a table whose turn has not come stay blank; singular
  // fields are filled regardless.
  if (SingleTablePrint && !IsSingular(N) && TableNo != PrintingTableNo) return false;
  // A later page repeats the template: a table whose grand total is out
  // prints no rows again.
  if (!FirstPage && PrintStatus == "PrintTable" && PrintedTables.find(IntToStr(TableNo) + ",") != std::string::npos)
    return false;
  int known = -1;
  for (int i = 0; i < FieldNames.Count(); ++i)
    if (LowerCase(FieldNames[i]) == L) {
      known = i;
      break;
    }
  int32_t row = known < 0 ? 1 : StrToInt(TableRowList[known]);
  int idx = IndexOfField(N, row);
  if (idx < 0) return false;
  const Tfieldrec& e = *Fieldlist[idx];
  DataType = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(e.Fieldtype.empty() ? 'c' : e.Fieldtype[0]))));
  value = DataType == "c" && LowerCase(e.value) == "null" ? "" : e.value;
  if (known < 0) {
    FieldNames.Add(N);
    // A singular field stays at row 1, so each use shows the same record. Its table number "0"
    // keeps it out of the checks in AllRowsPrinted.
    TableRowList.Add(e.singular ? "1" : "2");
    TableNoList.Add(e.singular ? "0" : IntToStr(TableNo));
  } else if (!e.singular) {
    TableRowList.SetStrings(known, IntToStr(row + 1));
  }
  // Counts filled grid fields, not lines. PrepareDoc starts another page if this is above zero,
  // which keeps a table that can't advance from producing pages forever.
  if (!e.singular) ++rowsThisPass_;
  // The second letter of the field type marks a column with a total, and the third, tested below,
  // marks the column that takes the caption.
  if (PrintStatus == "PrintTable" && LetterAt(e.Fieldtype, 1) == 'T' && TableNo >= 1 &&
      TableNo <= static_cast<int>(PrintTotal.size()))
    PrintTotal[TableNo - 1] = 'T';
  if (LetterAt(e.Fieldtype, 2) == 'T') TotalCaptionColumn = N;
  return true;
}

bool Tprintdocument::AllRowsPrinted(int K) {
  if (K <= 0) return true;
  std::string k = IntToStr(K);
  // A table none of whose fields has been read yet counts as not printed.
  if (TableNoList.IndexOf(k) < 0) return false;
  for (int i = 0; i < FieldNames.Count(); ++i) {
    if (TableNoList[i] != k) continue;
    if (IsSingular(FieldNames[i])) continue;
    // The counter names the next row, so one less is the number printed. With three records it
    // stops at 4, and 4 - 1 < 3 is false: the field is done. One unfinished field is enough to
    // keep the table open.
    if (StrToInt(TableRowList[i]) - 1 < FieldRowCount(FieldNames[i])) return false;
  }
  return true;
}

std::string Tprintdocument::GetTotalValue(const std::string& N, const std::string& kind) {
  if (TableNo < 1 || TableNo > static_cast<int>(PrintTotal.size()) || LetterAt(PrintTotal, TableNo - 1) != 'T')
    return "";
  if (!(TableNo == PrintingTableNo || !SingleTablePrint)) return "";
  // The caption goes into the flagged column or, when none is known, into the first field asked
  // for in this totals row.
  if (N == TotalCaptionColumn || (FirstTableField && TotalCaptionColumn.empty())) {
    FirstTableField = false;
    return kind == "G" ? "TOTAL" : kind == "C" ? "TOTAL C/F" : "TOTAL B/D";
  }
  int known = -1;
  for (int i = 0; i < FieldNames.Count(); ++i)
    if (LowerCase(FieldNames[i]) == LowerCase(N)) known = i;
  if (known < 0) return "";
  // Records below the next row have been printed, and those are the ones summed. With 10, 20 and
  // 30 and a next row of 3 the result is 30, both carried forward and brought down; once all are
  // out it is 60.
  int32_t next = StrToInt(TableRowList[known]);
  TGeneralFunctions& g = gf();
  double sum = 0;
  int32_t width = 0, decimals = 0;
  std::string L = LowerCase(N);
  for (const auto& e : Fieldlist) {
    if (LowerCase(e->Fieldname) != L || e->rowno >= next) continue;
    if (LetterAt(e->Fieldtype, 0) != 'N') break;
    if (LetterAt(e->Fieldtype, 1) != 'T') continue;
    std::string v = Trim(e->value);
    if (!v.empty()) sum += StrToFloat(g.RemoveCommas(v));
    width = e->Width;
    decimals = e->Decimals;
  }
  // Set before the zero test so that Replacevalue aligns the sum as a number. A zero sum is left
  // blank.
  DataType = "n";
  if (sum == 0) return "";
  return FormatNumber(sum, width, decimals);
}

// Works on the first plain placeholder of the top line, the same one GetField has just reported,
// so the two must be called in turn with no change to the line between them.
void Tprintdocument::Replacevalue(const std::string& N, const std::string& V, const std::string& P, bool A) {
  if (RichEdit->Count() == 0) return;
  const std::string t = RichEdit->Rows[0].Text;
  size_t b = FindPlain(RichEdit->Rows[0], '{');
  size_t e = b == std::string::npos ? std::string::npos : FindPlain(RichEdit->Rows[0], '}', b);
  if (e == std::string::npos) return;
  TRichPos at{0, static_cast<int>(b)};
  int len = static_cast<int>(e - b + 1);
  std::string L = LowerCase(N);
  if (StartsWith(L, "tablestart") && SendingTotalLines) {
    RichEdit->ReplaceText(at, len, "");
    return;
  }
  if (IsTagWord(L)) {
    // The closing brace is replaced first: "</" is one character longer than "{" and would shift
    // its position. "{PageNo}" becomes "</PageNo>".
    RichEdit->ReplaceText({0, static_cast<int>(e)}, 1, ">");
    RichEdit->ReplaceText(at, 1, "</");
    return;
  }
  if (L == "tr-end") {
    RichEdit->ReplaceText(at, len, PrintType == "D" ? "" : "</TREnd>");
    return;
  }
  // The placeholder's own length, braces included, is the column width: "{QTY}" leaves 5
  // characters.
  int W = Utf8Len(t.substr(b, len));
  if (P == "b") RichEdit->SelectBold(at, len);
  std::string v = V;
  bool number = DataType == "n";
  // A caption that doesn't fit gets a short form, and other text is cut. A padded number is left
  // too long on purpose, so that the step below shows asterisks instead of a wrong, shortened
  // figure.
  if (W < Utf8Len(Trim(v))) {
    if (v == "TOTAL C/F" && PrintStatus == "PrintCFTotal") v = "C/F";
    else if (v == "TOTAL B/D" && PrintStatus == "PrintBDTotal") v = "B/D";
    else if (v == "TOTAL" && PrintStatus == "PrintGTotal") v = "TOT";
    else if (!(number && A)) v = Utf8Left(v, W);
  }
  std::string out;
  if (A) {
    if (number) {
      v = Trim(v);
      int n = Utf8Len(v);
      // In a width of 5, 12 becomes three blanks and "12", while 1234567 becomes "*****". Text is
      // padded on the right instead.
      out = n > W ? std::string(W, '*') : std::string(W - n, ' ') + v;
    } else {
      int n = Utf8Len(v);
      out = n > W ? Utf8Left(v, W) : v + std::string(W - n, ' ');
    }
  } else {
    // Without padding the text behind the placeholder moves to follow the value directly.
    out = Trim(v);
  }
  RichEdit->ReplaceText(at, len, out);
  std::vector<TTextAttributes>& attrs = RichEdit->Rows[0].Attrs;
  // From here on the value's characters count as plain text. A value such as "{x}" would otherwise
  // be found by the next GetField and looked up as a field.
  for (size_t i = b; i < b + out.size() && i < attrs.size(); ++i) attrs[i].Protected = true;
}

// ---- output -------------------------------------------------------------------------

void Tprintdocument::EmitText(const std::string& line) {
  // The kept copy is what PrepareDoc later shows in MainRichEdit and writes to the file.
  lstTemp.Add(line);
  PR->PrintString(line);
}

void Tprintdocument::EmitLine() {
  if (RichEdit->Count() == 0) return;
  // The conversion reads the top line, so it has to happen before that line is deleted.
  std::string line = PrintType != "D" ? LineToMarkup() : SectionLine(RichEdit->Rows[0]);
  RichEdit->DeleteLine(0);
  EmitText(line);
  // A page without room for one row after its brought-down totals would
  // otherwise break again before the same row without end.
  const bool rowAfterBreak = breakLines_ > 0 && --breakLines_ == 0;
  if (PR->SendTotal && !SendingTotalLines && !rowAfterBreak && AutoGrow && RichEdit->Count() > 0) {
    const std::string& next = RichEdit->Rows[0].Text;
    // The next line has to be an unfilled data row. The table's own totals row also holds
    // "{tr-end}" but is left out, because it already closes the table.
    if (Contains(next, "{tr-end}") && !Contains(next, "{tableend}")) {
      // A page break inside a table: a carried-forward totals row, a
      // brought-down one, then the interrupted row.
      TRichLine row = RichEdit->LineAt(0);
      TTextAttributes a = row.Attrs.empty() ? RichEdit->DefAttributes : row.Attrs.front();
      // The tag is the filler's own, whatever value the row opens with.
      a.Protected = false;
      auto prefixed = [&](const std::string& tag) {
        TRichLine l{tag, std::vector<TTextAttributes>(tag.size(), a)};
        l.Text += row.Text;
        l.Attrs.insert(l.Attrs.end(), row.Attrs.begin(), row.Attrs.end());
        return l;
      };
      // Both lines go in at the top, so the one inserted last prints first: carried forward,
      // brought down, then the untouched row. Each is a full copy of the row, so the sums fall
      // into the right columns.
      RichEdit->InsertLine(0, prefixed("{TableStart}"));
      RichEdit->InsertLine(0, prefixed("{TableEnd}"));
      SendingTotalLines = true;
      breakLines_ = 2;
    }
  }
}

void Tprintdocument::EmitAllLines() {
  while (RichEdit->Count() > 0) EmitLine();
}

// Turns the top line into markup, writing tags where the font or a style changes from the
// preceding character. The current font and open styles live in members, not locals, so a bold run
// that goes on into the next line isn't opened again there.
std::string Tprintdocument::LineToMarkup() {
  const TRichLine& l = RichEdit->Rows[0];
  if (l.Text.empty()) return "{/NewLine}";
  std::string out;
  const std::vector<bool> breaks = HoldsValue(l, 0, l.Text.size()) ? LineWordBreaks(l) : std::vector<bool>();
  size_t i = 0;
  while (i < l.Text.size()) {
    const TTextAttributes& a = l.Attrs[i];
    fnt.Name = a.Name;
    fnt.Size = a.Size;
    fnt.Color = a.Color;
    if (fnt.Name != Rfnt.Name || fnt.Color != Rfnt.Color || fnt.Size != Rfnt.Size) {
      out += "{/FontEnd}{/FontStart FontName = " + fnt.Name + "; FontSize = " + IntToStr(fnt.Size) +
             "; FontColor = " + ColorToString(fnt.Color) + "}";
      Rfnt.Name = fnt.Name;
      Rfnt.Size = fnt.Size;
      Rfnt.Color = fnt.Color;
    }
    auto style = [&](bool has, const char* word, std::string& oldS, std::string& newS, bool& open,
                     const char* startTag, const char* endTag) {
      if (has) {
        newS = word;
        if (newS != oldS) {
          // The first bold character after normal text finds "Bold" against "Normal" and writes
          // the start tag; the next one finds both equal and writes nothing. The first character
          // without the style closes it.
          out += open ? endTag : startTag;
          open = !open;
        }
      } else {
        if (open) out += endTag;
        open = false;
        newS = "Normal";
      }
    };
    style(a.Underline, "UnderLine", OldUnderLine, NewUnderLine, UnderLineStart, "{/UnderLineStart}",
          "{/UnderLineEnd}");
    style(a.Bold, "Bold", OldBold, NewBold, BoldStart, "{/BoldStart}", "{/BoldEnd}");
    style(a.Italic, "Italic", OldItalic, NewItalic, ItalicStart, "{/ItalicStart}", "{/ItalicEnd}");
    char c = l.Text[i];
    size_t tagEnd = std::string::npos;
    if (c == '<' && i + 1 < l.Text.size() && l.Text[i + 1] == '/') {
      tagEnd = l.Text.find('>', i);
      if (tagEnd == std::string::npos) tagEnd = l.Text.size() - 1;
    }
    if (Placed(l, i)) {
      // Inside a value a "|" or "</" must not act as markup, so this branch comes before the tests
      // for columns and tags.
      if (c == '{' || (!breaks.empty() && breaks[i]))
        out += markupliteral::Escaped(c);
      else if (c == '\t')
        out += "  ";
      else
        out += c;
    } else if (c == '|') {
      out += "{/TCol} ";
    } else if (tagEnd != std::string::npos && !HoldsValue(l, i, tagEnd)) {
      // The two characters "</" and the ">" are dropped: "</PageNo>" becomes "{/PAGENO}". A span
      // that holds part of a value is not taken as a tag, and its "<" is written as text.
      out += "{/" + UpperCase(l.Text.substr(i + 2, tagEnd - i - 2)) + "}";
      i = tagEnd + 1;
      continue;
    } else if (c == '<') {
      out += c;
      ++i;
      continue;
    } else if (c == '\t') {
      out += "  ";
    } else {
      out += c;
    }
    OldUnderLine = NewUnderLine;
    OldBold = NewBold;
    OldItalic = NewItalic;
    ++i;
  }
  return out;
}

// ---- the document -------------------------------------------------------------------

bool Tprintdocument::TablesLeft() {
  // After a pass TableNo is the number of tables met in it, so this covers each of them.
  for (int k = 1; k <= TableNo; ++k)
    if (PrintedTables.find(IntToStr(k) + ",") == std::string::npos && !AllRowsPrinted(k)) return true;
  return false;
}

void Tprintdocument::PrepareDoc() {
  TGeneralFunctions& g = gf();
  if (!PR || !TmpRichEdit || !RichEdit) throw Exception("The print document has no print object or texts");
  // The text file is written for a DOS print that isn't sent to the printer.
  const bool save = !Print && DosPrint;
  std::string outFile;
  // The output file is checked before anything is printed, so that a name
  // pointing outside the folders of the run leaves nothing behind.
  if (save) outFile = DataFilePath(g, g.IsService ? FormName + ".txt" : std::string("dpfile.txt"));
  lstTemp.Clear();
  ExtractCommands();
  // Compares the exact type, so an object of a class derived from TDosPrintDoc gets no commands.
  auto* dosDoc = PR && typeid(*PR) == typeid(TDosPrintDoc) ? static_cast<TDosPrintDoc*>(PR) : nullptr;
  if (dosDoc) {
    dosDoc->Commands = &commands;
    dosDoc->ProcessCommand("<reportstart>");
  }
  SkipIsAllRowsPrinted = false;
  PrintingTable = false;
  fnt = TFont();
  Rfnt = TFont();
  BoldStart = ItalicStart = UnderLineStart = false;
  OldBold = NewBold = OldItalic = NewItalic = OldUnderLine = NewUnderLine = "Normal";
  PrintStatus = "Normal";
  FirstPage = true;
  SendingTotalLines = false;
  breakLines_ = 0;
  TableNo = 0;
  PrintingTableNo = 1;

  WrapLongValues();
  GroupRows();
  PackFieldList();
  // Changes to Fieldlist belong before this point: ExpandTables counts its entries to make rows,
  // and the row counters refer to its row numbers.
  BlankRepeats();

  TableRow = 1;
  // Cleared once per document, not per page. The counters and the list of closed tables are what
  // let a further page continue where the last one stopped.
  TableRowList.Clear();
  FieldNames.Clear();
  TableNoList.Clear();
  PrintedTables.clear();
  PrintTotal.clear();

  MoveLinesPerPage();
  MoveSection("PH");
  MoveSection("PF");
  MoveSection("RF");
  g.Trace("Replacing print fields");

  CopyTemplate(true);
  if (SkipIsAllRowsPrinted) {
    // The moved sections are filled and printed on their own. TableNo then returns to 0 so that
    // the body's tables are numbered from 1.
    ExpandTables();
    Replaceinline(1);
    PrintStatus = "Normal";
    TableNo = 0;
    RichEdit->Clear();
    CopyTemplate(false);
  }
  // Reset after the sections, so that the loop below judges the body alone.
  rowsThisPass_ = 0;
  ExpandTables();
  Replaceinline(1);
  // A table with rows left after a pass that printed rows continues on a
  // further page through the template again.
  while (TablesLeft() && rowsThisPass_ > 0) {
    EmitAllLines();
    // Sent through EmitLine like any other line, so the page break also reaches lstTemp and takes
    // the form that suits the print type.
    RichEdit->AppendLine(RichEdit->PlainLine("</NEWPAGE>"));
    EmitLine();
    FirstPage = false;
    PrintStatus = "Normal";
    // The template is read again from its first table, so numbering must restart: each table has
    // to get the same number as before to match its counters and its entry in PrintedTables.
    TableNo = 0;
    RichEdit->Clear();
    CopyTemplate(false);
    rowsThisPass_ = 0;
    ExpandTables();
    Replaceinline(1);
  }
  EmitAllLines();

  std::string eof = typeid(*PR) == typeid(TPrintReport) ? "{/ENDOFFILE}" : "</ENDOFFILE>";
  // Goes straight to the print object, so the end mark appears neither in MainRichEdit nor in the
  // saved file.
  PR->PrintString(eof);
  if (dosDoc) dosDoc->ProcessCommand("<reportend>");
  // Section-tag lines are read as they print: a value's characters as it
  // holds them.
  auto shown = [&](int i) { return PrintType == "D" ? markupliteral::Unescaped(lstTemp[i]) : lstTemp[i]; };
  if (MainRichEdit) {
    MainRichEdit->Clear();
    for (int i = 0; i < lstTemp.Count(); ++i) MainRichEdit->Lines.Add(shown(i));
  }
  if (save) {
    std::string bytes;
    // The file is written in code page 1252 with CRLF line ends, while the texts in memory are
    // UTF-8.
    for (int i = 0; i < lstTemp.Count(); ++i) bytes += Utf8ToCp1252(shown(i)) + "\r\n";
    WriteStringToFile(outFile, bytes);
  }
}
