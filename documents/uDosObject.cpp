// Reading the template and filling placeholders and table rows. The pages,
// totals, files and printing are in uDosObjectPages.cpp.

#include "documents/uDosObject.h"

#include <algorithm>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/SqlDataSet.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

constexpr const char* kUnit = "uDosObject";

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Byte offset of character index n (or the end).
size_t CharOffset(const std::string& s, size_t n) {
  // Characters and bytes differ outside ASCII: for "é1" and n = 1 the result is 2.
  size_t i = 0;
  char32_t cp;
  while (n > 0 && i < s.size()) {
    NextUtf8(s, i, cp);
    --n;
  }
  return i;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

std::string PadAfter(const std::string& s, size_t width) {
  // Width counts characters, not bytes. Longer text is returned whole, never cut.
  const size_t len = Utf8Length(s);
  return len < width ? s + Blanks(width - len) : s;
}

std::string PadBefore(const std::string& s, size_t width) {
  const size_t len = Utf8Length(s);
  return len < width ? Blanks(width - len) + s : s;
}

// Splits at CR LF, CR or LF; a final break adds no empty line.
std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' && s[i] != '\n') continue;
    out.push_back(s.substr(start, i - start));
    // The LF of a CR LF pair is skipped here, or it would add an empty line. "a\r\n\r\nb\n" gives
    // "a", "" and "b"; an empty string gives no line at all.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// Word-wraps one line to width characters: a line breaks after its last
// blank, hyphen or tab that keeps it within the width; a word longer than
// the width stays whole and breaks at the first such character after it.
void WrapLine(const std::string& line, size_t width, std::vector<std::string>& out) {
  std::vector<size_t> at;  // byte offset of each character
  for (size_t i = 0; i < line.size();) {
    at.push_back(i);
    char32_t cp;
    NextUtf8(line, i, cp);
  }
  const size_t n = at.size();
  // An empty line of a wider value stays one empty line.
  if (n == 0) {
    out.emplace_back();
    return;
  }
  auto bytes = [&](size_t from, size_t to) {
    const size_t b = at[from], e = to < n ? at[to] : line.size();
    return line.substr(b, e - b);
  };
  size_t start = 0, lastBreak = 0;  // lastBreak: the character after a break, 0 for none
  for (size_t i = 0; i < n; ++i) {
    // The break character stays at the end of its line and counts towards the width. With width 5,
    // "ab cd ef" becomes "ab " and "cd ef": the blank after "cd" would be the sixth character, so
    // the line ends after the first blank.
    if (i - start + 1 > width && lastBreak > start) {
      out.push_back(bytes(start, lastBreak));
      start = lastBreak;
    }
    // Looking at the first byte is enough, since no byte of a multi-byte UTF-8 character equals an
    // ASCII one.
    const char c = line[at[i]];
    if (c == ' ' || c == '-' || c == '\t') {
      lastBreak = i + 1;
      // Reached by a word longer than the width: with width 5, "abcdefg hi" becomes "abcdefg " and
      // "hi".
      if (i - start + 1 > width) {
        out.push_back(bytes(start, lastBreak));
        start = lastBreak;
      }
    }
  }
  if (start < n) out.push_back(bytes(start, n));
}

}  // namespace

void LoadTemplateLines(const std::string& FileName, TStringList& Lines) {
  Lines.SetText(TextFileToUtf8(ReadFileToString(ToLocalPath(FileName))));
}

TDosObject::TDosObject() = default;

TDosObject::~TDosObject() { FreeAllXDS(); }

// Needs dbm to be set; messages, logging and the start path all go through it.
TGeneralFunctions& TDosObject::gf() const { return *dbm->gf; }

void TDosObject::Message(const std::string& method, const std::string& text) { gf().Ui.Message(kUnit, method, text); }

// ---- reading the template ---------------------------------------------------------------

void TDosObject::PrepareDoc() {
  // The datasets are opened first, because headers are filled while the template is read and may
  // name an SQL source.
  SQLtoCDSList();
  runtblslist.Clear();
  if (LinesPerPage.empty()) LinesPerPage = "66";
  lpp = StrToInt(LinesPerPage);
  ReadTemplate();
  // The sequence ends in a single byte, so only the low eight bits of the line count are sent: 66
  // gives 0x42, the letter B.
  if (PrintMode) cpslist.Insert(0, "\x1b" "C" + Cp1252ToUtf8(std::string(1, static_cast<char>(lpp & 0xFF))));
  // Needs the tables found by ReadTemplate, and FillTableValues needs the counts made here.
  CalculateRecordCount();
  FillTableValues();
  PreparePages();
  if (!AutoGrow) {
    CopyPages();
    ReplaceTableLines();
    LinestobeDeleted();
  }
  ReplacePageTotals();
  // Inserting at the front from last to first keeps the lines in template order.
  if (PrintMode)
    for (int i = pretemplatelist.Count() - 1; i >= 0; --i) PrintString.Insert(0, pretemplatelist[i]);
  if (gf().IsService)
    SaveDocument(DataFilePath(gf(), formname + ".txt"));
  else
    SaveDocument(gf().StartPath + "dpfile.txt");
}

void TDosObject::ReadTemplate() {
  for (int i = 0; i < FormatLines.Count(); ++i) {
    // A preview has the special characters removed before the tags are looked for, so tags and
    // content are read from the same text.
    const std::string line = PrintMode ? FormatLines[i] : RemoveSplCharInPreview(FormatLines[i]);
    if (ReadTag(line)) continue;
    if (bpretemplate)
      pretemplatelist.Add(line);
    else if (!incmd && !inph && !inrh && !inpf && !inrf && !inth && !intf && !intable) {
      // Lines outside every block, once the leading part has ended, are kept here unless blank.
      if (!Trim(line).empty()) posttemplatelist.Add(line);
    } else
      AddtoStrList(line);
  }
}

// True when the line is a tag (and so no content line).
bool TDosObject::ReadTag(const std::string& line) {
  // A tag counts only when it stands alone on its line; letter case and blanks around it do not
  // matter.
  const std::string t = LowerCase(Trim(line));
  struct TFlagTag {
    const char* open;
    const char* close;
    bool* flag;
  };
  if (t == "<commands>") {
    // Outside print mode the command block is never opened.
    if (PrintMode) {
      incmd = true;
      bpretemplate = false;
    }
    return true;
  }
  if (t == "</commands>") {
    incmd = false;
    bpretemplate = false;
    return true;
  }
  const TFlagTag tags[] = {{"<ph>", "</ph>", &inph},       {"<rh>", "</rh>", &inrh},
                           {"<pf>", "</pf>", &inpf},       {"<rf>", "</rf>", &inrf},
                           {"<th>", "</th>", &inth},       {"<tf>", "</tf>", &intf},
                           {"<tdmerge>", "</tdmerge>", &intdmerge}};
  for (const TFlagTag& tag : tags) {
    if (t == tag.open) {
      *tag.flag = true;
      bpretemplate = false;
      // Whichever of a pair comes first in the template wins.
      if (tag.flag == &inph && !bstreppage) bstpagerep = true;
      // With <rh> read first, bstreppage is set and a later <ph> leaves bstpagerep as it was.
      if (tag.flag == &inrh && !bstpagerep) bstreppage = true;
      if (tag.flag == &inpf && !bendreppage) bendpagerep = true;
      if (tag.flag == &inrf && !bendpagerep) bendreppage = true;
      return true;
    }
    if (t == tag.close) {
      *tag.flag = false;
      bpretemplate = false;
      return true;
    }
  }
  // Matched anywhere in the line, unlike the other tags, because this one carries a name and a
  // source. intable is set before AddtoStrList so that the line reaches ParseTableTag.
  if (Contains(LowerCase(line), "<table")) {
    intable = true;
    bpretemplate = false;
    pTableList.push_back(std::make_unique<TTable>());
    ptbl = pTableList.back().get();
    AddtoStrList(line);
    return true;
  }
  if (t == "</table>") {
    // ptbl is left as it is, so a <th> or <tf> block after the table still belongs to it.
    intable = false;
    bpretemplate = false;
    return true;
  }
  return false;
}

void TDosObject::AddtoStrList(const std::string& linestr) {
  const std::string t = LowerCase(Trim(linestr));
  // Headers, footers and merge lines are filled while the template is read. One line can become
  // several when a value wraps, and AddNewLines stores each on its own.
  auto filled = [&](const std::string& s, TStringList& into) {
    AddNewLines(Contains(s, "{") ? ReplaceLine(s, "") : s, into);
  };
  if (incmd) {
    // Inside the command block the inner tags choose the list. A line outside all three of them is
    // dropped.
    if (t == "<ps>" || t == "</ps>")
      incps = t == "<ps>";
    else if (t == "<rs>" || t == "</rs>")
      incrs = t == "<rs>";
    else if (t == "<re>" || t == "</re>")
      incre = t == "<re>";
    else if (incps)
      cpslist.Add(linestr);
    else if (incrs)
      crslist.Add(linestr);
    else if (incre)
      crelist.Add(linestr);
  } else if (inph) {
    filled(linestr, phlist);
  } else if (inrh) {
    filled(linestr, rhlist);
  } else if (inpf) {
    filled(linestr, pflist);
  } else if (inrf) {
    filled(linestr, rflist);
  } else if (inth || intf) {
    // A heading or footer outside every table has no table to total for.
    if (!ptbl) return;
    // Totals are marked first; otherwise ReplaceLine would take "{#" for a placeholder and look up
    // a field by that name.
    filled(MarkTotals(linestr), inth ? ptbl->th : ptbl->tf);
  } else if (intdmerge) {
    if (!ptbl) return;
    filled(linestr, ptbl->tdmerge);
  } else if (intable) {
    if (Contains(LowerCase(linestr), "<table")) {
      ParseTableTag(linestr);
    } else if (t != "<td>" && t != "</td>") {
      // A row line is stored unfilled, since it is needed once per record. FillTableValues cuts
      // the name and source in front off again by their length.
      ptbl->td.Add(ptbl->name + ptbl->source + linestr);
    }
  }
}

void TDosObject::ParseTableTag(const std::string& line) {
  const std::string low = LowerCase(line);
  // The value after the first key and its "=", up to a later other key or
  // the next ">".
  auto value = [&](const std::string& key, const std::string& other) {
    // For "<table name=items source=dc2>" the name is cut at "source" and gives "items"; the
    // source runs to ">" and gives "dc2". The search is in lower-case text, so the source can
    // later be compared with "dc" and "sql".
    std::string rest = low.substr(low.find(key) + key.size());
    const size_t eq = rest.find('=');
    if (eq != std::string::npos) rest.erase(0, eq + 1);
    const size_t end = Contains(rest, other) ? rest.find(other) : rest.find('>');
    return LowerCase(Trim(rest.substr(0, end)));
  };
  if (Contains(low, "name"))
    ptbl->name = value("name", "source");
  else
    Message("AddtoStrList", "Table must have name");
  if (Contains(low, "source"))
    ptbl->source = value("source", "name");
  else
    Message("AddtoStrList", "Table must have source");
}

// A heading or footer total: "{#", the field and everything after it to the
// line's end become the total's marker.
std::string TDosObject::MarkTotals(const std::string& line) {
  const size_t at = line.find("{#");
  if (at == std::string::npos) return line;
  const std::string after = line.substr(at + 2);
  const std::string field = Trim(after.substr(0, after.find('}')));
  // The member pp is left pointing at the total found or created. The entries are held by
  // unique_ptr, so the pointer stays valid when ppList grows.
  pp = nullptr;
  for (auto& p : ptbl->ppList)
    if (LowerCase(p->fieldname) == LowerCase(field)) pp = p.get();
  // A field already totalled in this table, in its heading or its footer, shares one entry and one
  // marker.
  if (!pp) {
    auto p = std::make_unique<TPreProc>();
    p->name = "<#" + ptbl->name + "." + ptbl->source + "." + field + ">";
    p->fieldname = field;
    p->width = static_cast<int32_t>(Utf8Length(after)) + 1;
    pp = p.get();
    ptbl->ppList.push_back(std::move(p));
  }
  return line.substr(0, at) + pp->name;
}

void TDosObject::SQLtoCDSList() {
  if (!DSourceNode) return;
  IXMLNodeList children = DSourceNode.ChildNodes();
  for (int i = 0; i < children.Count(); ++i) {
    IXMLNode n = children[i];
    // Sources are numbered by position in pCDSList, not by node name. An element without text is
    // skipped and takes no number.
    if (n.NodeType() != ntElement || !Contains(n.NodeName(), "sql")) continue;
    const std::string text = n.Text();
    if (Trim(text).empty()) continue;
    std::unique_ptr<TXDS> q = dbm->GetXDS(nullptr);
    // Buffered mode comes first, because SetStatement then writes to the client dataset, where
    // counting and reading of records take place.
    q->Setbuffered(true);
    q->SetStatement(text);
    validate->DynamicSQL = text;
    validate->QueryOpen(q.get(), 1);
    pCDSList.push_back(std::move(q));
  }
}

void TDosObject::FreeAllXDS() {
  for (auto& q : pCDSList)
    if (q) q->close();
  pCDSList.clear();
}

namespace {

// The dataset of a source "sql" + number; raises the list's index error.
TXDS& Dataset(const std::vector<std::unique_ptr<TXDS>>& list, const std::string& source) {
  // "sql2" gives 2 and so entry 1 of the list. The text after the first three characters must be a
  // number.
  const int n = StrToInt(source.substr(3));
  if (n < 1 || n > static_cast<int>(list.size()))
    throw EStringListError("List index out of bounds (" + std::to_string(n - 1) + ")");
  return *list[static_cast<size_t>(n - 1)];
}

}  // namespace

void TDosObject::CalculateRecordCount() {
  for (auto& t : pTableList) {
    int count = 0;
    // "dc2" asks for the row count of frame 2. A source that is neither kind counts 0 rows.
    if (Contains(t->source, "dc"))
      count = StoreData ? StoreData->GetRowCount(StrToInt(t->source.substr(2))) : 0;
    else if (Contains(t->source, "sql"))
      count = Dataset(pCDSList, t->source).CDS->RecordCount();
    // Every table adds an entry, also with 0 rows, because FillTableValues finds the count by the
    // table's position.
    runtblslist.Add(t->name + "=" + std::to_string(count));
  }
}

void TDosObject::FillTableValues() {
  for (size_t k = 0; k < pTableList.size(); ++k) {
    TTable& t = *pTableList[k];
    ptbl = &t;
    const int count = StrToInt(runtblslist.ValueFromIndex(static_cast<int>(k)));
    const int tc = t.td.Count(), mc = t.tdmerge.Count();
    // Without a row line there is nothing to repeat, and the divisions by tc below need it above
    // 0.
    if (tc == 0) continue;
    const size_t marker = (t.name + t.source).size();
    // Lays the merge line over the start of the row, counted in characters: "AB" over "12345"
    // gives "AB345".
    auto overlay = [](const std::string& row, const std::string& m) {
      return m + row.substr(CharOffset(row, Utf8Length(m)));
    };
    for (int r = 0; r < count; ++r) {
      // ReplaceValue and DatasetValue read the current record from this member, counted from 0.
      rowNumber = r;
      std::string row = MarkRowTotals(static_cast<int>(k), t.td[0].substr(marker));
      if (AutoGrow) {
        if (r < mc) row = overlay(row, t.tdmerge[r]);
      } else if (mc <= tc) {
        // With three row lines and one merge line, the merge line goes over rows 0, 3 and 6.
        if (r % tc < mc) row = overlay(row, t.tdmerge[r % tc]);
      } else {
        row = overlay(row, t.tdmerge[r % mc]);
      }
      AddNewLines(ReplaceLine(row, t.source), t.value);
    }
    const int from = AutoGrow ? (count <= mc ? count : mc) : count % tc;
    for (int m = from; m < mc; ++m) t.value.Add(t.tdmerge[m]);
  }
}

// The first placeholder of each total's field gets the row marker "<k,i>".
std::string TDosObject::MarkRowTotals(int tableIndex, const std::string& row) {
  // The row template "{qty} {amt}" of table 0, whose total 1 is amt, becomes "{qty} <0,1>{amt}".
  // The numbers are positions in pTableList and ppList, so neither list may be reordered
  // afterwards.
  std::string out = row;
  const auto& list = pTableList[static_cast<size_t>(tableIndex)]->ppList;
  for (size_t i = 0; i < list.size(); ++i) {
    size_t from = 0;
    for (;;) {
      const size_t open = out.find('{', from);
      if (open == std::string::npos) break;
      const size_t close = out.find('}', open + 1);
      if (close == std::string::npos) break;
      if (Trim(out.substr(open + 1, close - open - 1)) == list[i]->fieldname) {
        out.insert(open, "<" + std::to_string(tableIndex) + "," + std::to_string(i) + ">");
        break;
      }
      from = close + 1;
    }
  }
  return out;
}

// ---- placeholders ---------------------------------------------------------------------

std::string TDosObject::ReplaceLine(const std::string& LineStr, const std::string& Source) {
  std::string first;  // the template line's own output line
  struct TMore {
    size_t column;
    std::vector<std::string> lines;
  };
  std::vector<TMore> more;
  size_t pos = 0;
  for (;;) {
    const size_t open = LineStr.find('{', pos);
    if (open == std::string::npos) break;
    const size_t close = LineStr.find('}', open + 1);
    // A "{" with no "}" after it ends the scan; the rest stays as written.
    if (close == std::string::npos) break;
    first += LineStr.substr(pos, open - pos);
    const std::string inner = LineStr.substr(open + 1, close - open - 1);
    // The two braces count as well, so a value takes up exactly the columns its placeholder had in
    // the template.
    const size_t width = Utf8Length(inner) + 2;
    std::string value;
    const size_t dot = inner.find('.');
    // The field name is padded to the full width because ReplaceValue takes the width from the
    // length of its argument. "{sql1.name}" passes "name" padded to 11 characters, with source
    // "sql1".
    if (dot != std::string::npos)
      value = ReplaceValue(PadAfter(inner.substr(dot + 1), width), inner.substr(0, dot));
    else if (Source.empty())
      value = ReplaceValue(inner + "  ");
    else
      value = ReplaceValue(inner + "  ", Source);
    std::vector<std::string> lines = SplitLines(value);
    // An empty value still needs a first line for the code below to append.
    if (lines.empty()) lines.emplace_back();
    const size_t column = Utf8Length(first);
    first += lines[0];
    // Later lines of a wrapped value wait here with the column where the value began, so they can
    // be placed under it.
    if (lines.size() > 1) more.push_back({column, std::vector<std::string>(lines.begin() + 1, lines.end())});
    pos = close + 1;
  }
  first += LineStr.substr(pos);
  size_t extra = 0;
  for (const TMore& m : more) extra = std::max(extra, m.lines.size());
  std::string out = first;
  // Values of three and two lines side by side give two extra lines; the second holds only the
  // longer value, still at its own column.
  for (size_t k = 0; k < extra; ++k) {
    std::string line;
    for (const TMore& m : more) {
      if (k >= m.lines.size()) continue;
      line = PadAfter(line, m.column) + m.lines[k];
    }
    out += "\r\n" + line;
  }
  return out;
}

std::string TDosObject::ReplaceValue(const std::string& FName) {
  const std::string name = Trim(FName);
  const size_t width = Utf8Length(FName);
  pFld f = StoreData && StoreData->structdef ? StoreData->structdef->GetField(name) : nullptr;
  if (!f) {
    Message("ReplaceValue", "Fieldname '" + name + "' is not found.");
    // Blanks of the same width keep the rest of the line in its columns.
    return Blanks(width);
  }
  // FitToWidth reads FType to choose the side to pad, so it has to be set before that call.
  FType = LowerCase(f->DataType.substr(0, 1));
  return FitToWidth(StoreData->GetFieldValue(name, 1), static_cast<int>(width));
}

std::string TDosObject::ReplaceValue(const std::string& FName, const std::string& Source) {
  const std::string name = Trim(FName);
  const size_t width = Utf8Length(FName);
  const std::string src = LowerCase(Source);
  if (Contains(src, "dc")) {
    pFld f = StoreData && StoreData->structdef ? StoreData->structdef->GetField(name) : nullptr;
    if (!f) {
      Message("ReplaceValue", "Fieldname '" + name + "' is not found.");
      return Blanks(width);
    }
    FType = LowerCase(f->DataType.substr(0, 1));
    // Rows of the transaction count from 1, rowNumber from 0.
    return FitToWidth(StoreData->GetFieldValue(name, rowNumber + 1), static_cast<int>(width));
  }
  if (Contains(src, "sql")) {
    std::string value;
    try {
      // A bad source number or a failed read is logged and shown, and the document goes on with
      // blanks.
      value = DatasetValue(name, src);
    } catch (const std::exception& e) {
      gf().LogError(kUnit, "ReplaceValue", e.what());
      Message("ReplaceValue", "'" + Source + "' not found.");
      return Blanks(width);
    }
    return FitToWidth(value, static_cast<int>(width));
  }
  return FitToWidth("", static_cast<int>(width));
}

// The column's text in record rowNumber of the source's dataset, reached
// directly (rows are filled one after another, so no walk from the first).
std::string TDosObject::DatasetValue(const std::string& name, const std::string& source) {
  TClientDataSet& c = *Dataset(pCDSList, source).CDS;
  const TSqlField f = c.FieldByName(name);
  const std::string kind = gf().GetDataType(f.DataType());
  // Set before the record check, so the type is known for a missing record too.
  FType = kind == "Numeric" ? "n" : kind == "Date" ? "d" : "c";
  // A source with fewer records than the current row gives an empty value instead of moving past
  // the end.
  if (c.RecordCount() <= rowNumber) return "";
  c.MoveTo(rowNumber + 1);
  return c.FieldText(f.Index());
}

std::string TDosObject::FitToWidth(const std::string& value, int width) const {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  const size_t len = Utf8Length(value);
  if (len == w) return value;
  // Text and dates are padded on the right, other types on the left: 12 in width 6 becomes "
  // 12" as a number and "12    " as text.
  if (len < w) return FType == "c" || FType == "d" ? PadAfter(value, w) : PadBefore(value, w);
  std::vector<std::string> lines;
  // A value that is too long is wrapped, not cut, whatever its type. Each line is padded on the
  // right, so text after the placeholder keeps its column.
  for (const std::string& l : SplitLines(value)) WrapLine(l, w, lines);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + PadAfter(lines[i], w);
  // SplitLines gives no line for a final break, so the break is put back here.
  if (!value.empty() && (value.back() == '\n' || value.back() == '\r')) out += "\r\n";
  return out;
}

int TDosObject::AddNewLines(const std::string& str, TStringList& strList) {
  sList.Clear();
  const std::vector<std::string> lines = SplitLines(str);
  if (lines.empty()) {
    // An empty string still counts as one line, which keeps blank template lines in the output.
    strList.Add("");
    return 1;
  }
  for (const std::string& l : lines) strList.Add(l);
  return static_cast<int>(lines.size());
}

std::string TDosObject::ProcessCommand(const std::string& cmd) {
  std::string rest = Trim(cmd), out;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string token = rest.substr(0, blank);
    // Trimming after each token means rest never starts with a blank, so token[0] below exists.
    rest = blank == std::string::npos ? "" : Trim(rest.substr(blank));
    // "#" and a number give the character with that code, other tokens are copied, and the blanks
    // between them are lost: "#27 C #66" becomes ESC, "C" and "B".
    if (token[0] == '#')
      out += Cp1252ToUtf8(std::string(1, static_cast<char>(StrToInt(token.substr(1)) & 0xFF)));
    else
      out += token;
  }
  return out;
}
