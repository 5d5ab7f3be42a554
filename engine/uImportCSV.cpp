// What every reader shares (the column map, the entry step, the lookup of
// existing records) and the reader of delimited text files.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "engine/uDbCall.h"
#include "engine/uImport.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

bool IsHeaderArg(const std::string& hline) { return LowerCase(Trim(hline)) == "hline"; }

// A comma separates only when it stands directly between two quotes, so commas inside a field stay
// text. In "a","b,c" the comma at index 3 separates and the one at index 6 does not.
bool IsSeparatorComma(const std::string& s, size_t i) {
  return s[i] == ',' && i > 0 && i + 1 < s.size() && s[i - 1] == '"' && s[i + 1] == '"';
}

}  // namespace

// ---- data files ------------------------------------------------------------------------

TImportLines::TImportLines(const std::string& path)
    : f_(std::fopen(ToLocalPath(path).c_str(), "rb")), buf_(new char[BlockSize]) {
  if (!f_) RaiseInOutError(errno);
  try {
    const size_t start = SkipMark();
    // The whole file is tested before the first line is handed out, so one decision on the
    // encoding holds for every line. The seek then returns to the first byte after the mark.
    utf8_ = ReadsAsUtf8();
    if (std::fseek(f_, static_cast<long>(start), SEEK_SET) != 0) RaiseInOutError(errno);
  } catch (...) {
    std::fclose(f_);
    throw;
  }
  // The test may have stopped partway through the file; with both at zero the first Next reads
  // afresh from the new position.
  pos_ = len_ = 0;
}

TImportLines::~TImportLines() {
  if (f_) std::fclose(f_);
}

// Gives the next line without its end, which may be CR, LF or both, and false only once no byte is
// left. An empty line still returns true, and so does a last line that has no end. A line longer
// than a block is put together from pieces, with Fill called between them.
bool TImportLines::Next(std::string& line) {
  line.clear();
  if (pos_ == len_ && !Fill()) return false;
  const char* b = buf_.get();
  for (;;) {
    size_t i = pos_;
    while (i < len_ && b[i] != '\r' && b[i] != '\n') ++i;
    line.append(b + pos_, i - pos_);
    if (i == len_) {
      if (!Fill()) break;
      continue;
    }
    pos_ = i + 1;
    // A CR may be the last byte of a block, so the next block is loaded to see whether an LF
    // belongs to it; otherwise that LF would count as an extra empty line.
    if (b[i] == '\r' && (pos_ < len_ || Fill()) && b[pos_] == '\n') ++pos_;
    break;
  }
  if (!utf8_) line = Cp1252ToUtf8(line);
  return true;
}

bool TImportLines::Fill() {
  pos_ = 0;
  len_ = std::fread(buf_.get(), 1, BlockSize, f_);
  if (len_ == 0 && std::ferror(f_)) RaiseInOutError(errno);
  return len_ > 0;
}

// Returns the offset at which the text starts: 3 after a UTF-8 byte order mark, else 0 with the
// file wound back. Either way the file stands at that offset when ReadsAsUtf8 begins.
size_t TImportLines::SkipMark() {
  char mark[3];
  const size_t n = std::fread(mark, 1, 3, f_);
  if (n < 3 && std::ferror(f_)) RaiseInOutError(errno);
  if (n == 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) return 3;
  if (std::fseek(f_, 0, SEEK_SET) != 0) RaiseInOutError(errno);
  return 0;
}

// IsValidUtf8 of the file from here, a block at a time.
bool TImportLines::ReadsAsUtf8() {
  // Counts the continuation bytes still due, and lives outside the block loop because a character
  // may be split between two blocks. The bytes C3 A9 set it to 1 and back to 0.
  int need = 0;
  while (Fill()) {
    const char* b = buf_.get();
    for (size_t i = 0; i < len_; ++i) {
      const auto c = static_cast<unsigned char>(b[i]);
      if (need > 0) {
        if ((c & 0xC0) != 0x80) return false;
        --need;
      } else if (c >= 0x80) {
        if (c >= 0xC2 && c < 0xE0)
          need = 1;
        else if ((c & 0xF0) == 0xE0)
          need = 2;
        else if (c >= 0xF0 && c < 0xF5)
          need = 3;
        else
          return false;
      }
    }
  }
  // A character cut off by the end of the file means the text is not UTF-8. Plain ASCII and an
  // empty file pass and are not converted.
  return need == 0;
}

// ---- field readers --------------------------------------------------------------------

std::string TImport::GetDelimitedField(const std::string& Line, int N) const {
  // Finds the Nth separator and takes the text back to the one before it; the separator added at
  // the end closes the last field. In a;b;c with N 2 the second separator is at index 3, the text
  // before it is a;b, and b is returned. A column past the end gives empty text.
  if (seperator.size() != 1 || N < 1) return "";
  const char sep = seperator[0];
  const std::string s = Line + seperator;
  int count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != sep || ++count != N) continue;
    const std::string kept = s.substr(0, i);
    const size_t p = kept.rfind(sep);
    return p == std::string::npos ? kept : kept.substr(p + 1);
  }
  return "";
}

// Files written for the system rely on this exact reading: the field keeps
// its quotes and, after the first field, its separator comma.
std::string TImport::GetQuotedField(const std::string& Line, int N) const {
  // In the line "a","b" the separators fall at 3 and 7, so N 1 gives "a" and N 2 gives ,"b" with
  // its comma. ColumnValue then takes off the two outer characters.
  if (N < 1) return "";
  const std::string s = Line + ",\"";
  int count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!IsSeparatorComma(s, i) || ++count != N) continue;
    const std::string kept = s.substr(0, i);
    for (size_t j = kept.size(); j-- > 0;)
      if (IsSeparatorComma(kept, j)) return kept.substr(j);
    return kept;
  }
  return "";
}

// Halves each run of quotes, rounding down: one vanishes, two or three become one. This also
// removes the opening quote that remains on every field after the first once its comma is cut off.
std::string TImport::DequoteField(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] != '"') {
      out += Text[i++];
      continue;
    }
    size_t k = 0;
    while (i < Text.size() && Text[i] == '"') ++k, ++i;
    out.append(k / 2, '"');
  }
  return out;
}

int TImport::ColumnNumber(const std::string& Source) const {
  int n = 0;
  if (!TryStrToInt(Trim(Copy(Source, 5, static_cast<int>(Source.size()))), n))
    throw EConvertError("The map source '" + Source + "' is not col_ followed by a column number");
  return n;
}

std::string TImport::ColumnValue(int Column, bool Delimited) const {
  if (Delimited) return GetDelimitedField(OneLine, Column);
  const std::string q = GetQuotedField(OneLine, Column);
  return q.size() < 2 ? std::string() : DequoteField(q.substr(1, q.size() - 2));
}

std::string TImport::GetCSVValue(const std::string& FieldName) {
  const std::string wanted = LowerCase(FieldName);
  for (int i = 0; i < CSFList.Count(); ++i) {
    const std::string& entry = CSFList[i];
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || LowerCase(Trim(entry.substr(0, eq))) != wanted) continue;
    return ColumnValue(ColumnNumber(Trim(entry.substr(eq + 1))), FileType == "excel");
  }
  return "";
}

// ---- the map and the line in hand, each read once ---------------------------------------------

const std::vector<TImport::TMapEntry>& TImport::ParsedMap() {
  // The parsed map holds as long as it matches CSFList line by line, so a change to the list is
  // noticed without being reported. A reparse refills Map and invalidates the entry pointers
  // handed out earlier.
  bool same = static_cast<int>(Map.size()) == CSFList.Count();
  for (int i = 0; same && i < CSFList.Count(); ++i) same = Map[static_cast<size_t>(i)].Line == CSFList[i];
  if (same) return Map;
  Map.clear();
  Map.reserve(static_cast<size_t>(CSFList.Count()));
  for (int i = 0; i < CSFList.Count(); ++i) {
    TMapEntry e;
    e.Line = CSFList[i];
    const size_t eq = e.Line.find('=');
    if (eq != std::string::npos) {
      e.Mapped = true;
      e.Target = Trim(e.Line.substr(0, eq));
      e.Source = Trim(e.Line.substr(eq + 1));
      e.Name = gf().GetNthString(e.Target, 1);
      e.Key = LowerCase(e.Target);
      e.Expr = !e.Source.empty() && e.Source[0] == '+';
      // A source without a column number is only noted here, because expressions and sheet column
      // names are sources too. EntryColumn raises once a text reader asks for the number.
      e.HasColumn = TryStrToInt(Trim(Copy(e.Source, 5, static_cast<int>(e.Source.size()))), e.Column);
      e.TargetRow = StrToIntDef(Trim(gf().GetNthString(e.Target, 2)), 1);
    }
    Map.push_back(std::move(e));
  }
  return Map;
}

// Compares the whole target, row part included, not just the field name. The pointer goes into Map
// and holds only until the map is parsed again.
const TImport::TMapEntry* TImport::FindEntry(const std::string& FieldName) {
  const std::string wanted = LowerCase(FieldName);
  for (const TMapEntry& e : ParsedMap())
    if (e.Mapped && e.Key == wanted) return &e;
  return nullptr;
}

int TImport::EntryColumn(const TMapEntry& Entry) const {
  return Entry.HasColumn ? Entry.Column : ColumnNumber(Entry.Source);
}

// Every new line has to come in through here: the stored positions belong to the old text, and
// LineValue would cut the new line at them if the flags stayed set.
void TImport::NewLine(const std::string& Line) {
  OneLine = Line;
  LineSplit = QuotesSplit = false;
}

// The values GetDelimitedField and GetQuotedField give for OneLine, from
// one split of it each.
std::string TImport::LineValue(int Column, bool Delimited) {
  const std::string& s = OneLine;
  if (Column < 1) return "";
  if (Delimited) {
    if (seperator.size() != 1) return "";
    if (!LineSplit) {
      LineFields.clear();
      size_t from = 0;
      // The loop runs one past the last character so that the end of the line closes the last
      // field: a;b gives the start and length pairs (0,1) and (2,1).
      for (size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != seperator[0]) continue;
        LineFields.emplace_back(from, i - from);
        from = i + 1;
      }
      LineSplit = true;
    }
    if (static_cast<size_t>(Column) > LineFields.size()) return "";
    const auto [at, n] = LineFields[static_cast<size_t>(Column) - 1];
    return s.substr(at, n);
  }
  if (!QuotesSplit) {
    // The reader looks at the line followed by ',"': a comma between two
    // quotes separates, the one after a last quote too.
    QuoteCommas.clear();
    for (size_t i = 1; i + 1 < s.size(); ++i)
      if (s[i] == ',' && s[i - 1] == '"' && s[i + 1] == '"') QuoteCommas.push_back(i);
    if (!s.empty() && s.back() == '"') QuoteCommas.push_back(s.size());
    QuotesSplit = true;
  }
  if (static_cast<size_t>(Column) > QuoteCommas.size()) return "";
  const size_t end = QuoteCommas[static_cast<size_t>(Column) - 1];
  // In "a","b" the stops are 3 and 7. Column 2 keeps the two characters from index 4, a quote and
  // b, and DequoteField drops the quote.
  const size_t from = Column == 1 ? 0 : QuoteCommas[static_cast<size_t>(Column) - 2];
  // The raw field keeps its quotes and, after the first field, its
  // separator comma: the two outer characters go.
  if (end - from < 2) return "";
  return DequoteField(s.substr(from + 1, end - from - 2));
}

// ---- the entry step -----------------------------------------------------------------------

void TImport::ApplyEntries(int GroupRow, bool NoGroup, bool MissingRaises, const TEntryValue& value) {
  TGelmarEVAL& parser = *DbCall->Parser;
  for (const TMapEntry& e : ParsedMap()) {
    if (!e.Mapped) continue;
    const std::string& name = e.Name;
    const bool expr = e.Expr;
    char type = 'c';
    int row = 1;
    pFld f = DbCall->Struct->GetField(name);
    if (f) {
      if (!f->DataType.empty()) type = f->DataType[0];
      row = f->AsGrid ? GroupRow : 1;
    } else if (!expr) {
      ShowOrRaiseMissing(name, MissingRaises);
    }
    if (NoGroup) row = e.TargetRow;
    std::string v, var;
    if (expr) {
      parser.Evaluate(e.Source.substr(1));
      v = parser.Value;
    } else {
      v = value(e, var);
    }
    Trace(name + "[row " + IntToStr(row) + "]=" + TStoreData::TracedValue(f, v));
    DbCall->SubmitValue(name, v, "", 0, 0, 0);
    // The store looks its auto-numbered fields up again for every call
    // while the structure has none: once known to have none, nothing is
    // left to exclude.
    if (!NoAutoGenFields) {
      DbCall->StoreData->NoAutoGen(name);
      NoAutoGenFields = DbCall->StoreData->AutogenFields.Count() == 0;
    }
    if (!expr) parser.RegisterVar(var, type, v);
  }
}

// A field counts as secret when TracedValue changes a sample text. A raw line holds all its values
// together, so one such field keeps every line of the file out of the trace.
bool TImport::MapHoldsSecret() const {
  for (int i = 0; i < CSFList.Count(); ++i) {
    const std::string name = gf().GetNthString(Trim(CSFList.Names(i)), 1);
    pFld f = DbCall->Struct->GetField(name);
    if (f && TStoreData::TracedValue(f, "x") != "x") return true;
  }
  return false;
}

// ---- existing records -----------------------------------------------------------------------

void TImport::FindExistingRecord() {
  TStoreData& sd = *DbCall->StoreData;
  const int idx = sd.GetFieldIndex(pField, 1);
  if (idx < 0) return;
  const TFieldRec& rec = *sd.FieldList[idx];
  const std::string value = rec.Value;
  const std::string table = LowerCase(rec.TableName);
  const std::string type = rec.DataType;
  if (value.empty() && type == "d") return;
  // Names cannot be bound as parameters, so they are checked before they are joined into the
  // statement; the value itself is bound.
  RequireIdentifier(table, "table");
  RequireIdentifier(pField, "column");
  std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
  q->SetSqlText("Select " + table + "id from " + sd.CompanyName() + table + " where " + pField + "=:v");
  if (type == "d") {
    TDateTime d = 0;
    if (!TryStrToDateTime(value, d)) throw EConvertError("'" + value + "' is not a valid date and time");
    q->parambyname("v")->SetAsDateTime(d);
  } else {
    q->parambyname("v")->SetAsString(value);
  }
  q->open();
  if (!q->eof()) {
    const int64_t id = StrToInt64(q->Fields()->Fields(0).AsString());
    FoundExisting = true;
    // The submitted values wait aside while the stored record loads, then
    // overwrite its values in their order.
    TempList = std::move(sd.FieldList.Items());
    sd.FieldList.Items().clear();
    DbCall->LoadData(id);
    for (const auto& r : TempList) {
      DbCall->SubmitValue(r->FieldName, r->Value, "", 0, 0, 0);
      // SubmitValue is given no parent row here, so the link to it is put back separately.
      DbCall->StoreData->SetParentRowNo(r->FieldName, r->RowNo, r->ParentRowNo);
    }
    TempList.clear();
  }
  q->close();
}

// ---- delimited text --------------------------------------------------------------------------

bool TImport::TakeLine(const std::string& line, bool header, bool& headerSeen, bool secret) {
  // Blank lines are dropped first, so the header is the first line with text in it.
  if (Trim(line).empty()) return false;
  Trace(secret ? "A line with a hidden value" : line);
  if (header && !headerSeen) {
    headerSeen = true;
    return false;
  }
  return true;
}

// The function reads whatever line NewLine set last, so one serves the whole walk. It names the
// variable from the parsed number: a source of col_03 is registered as col_3.
TImport::TEntryValue TImport::TextEntryValue(bool Delimited) {
  return [this, Delimited](const TMapEntry& e, std::string& var) {
    const int n = EntryColumn(e);
    var = "col_" + IntToStr(n);
    return LineValue(n, Delimited);
  };
}

// Walks the file once, for either pass. Without a group field each line is a transaction; with
// one, a transaction is a run of neighbouring lines with the same group value, so the values A, A,
// B, A make three. Lines that belong together must therefore stand together. CreateDbCall has to
// come first, because the map is checked against the structure.
void TImport::WalkCSV(const std::string& Filename, const std::string& GroupField, const std::string& primaryfield,
                      const std::string& hline, bool ValidateOnly) {
  TImportLines data(DataFilePath(gf(), Filename));
  pField = primaryfield;
  FileType = texttype ? "excel" : "";
  if (!ValidateOnly) LogImportStart(fTransType, PrimaryId, TempXDS.get());
  const bool noGroup = GroupField.empty();
  const bool header = IsHeaderArg(hline);
  const bool secret = MapHoldsSecret();
  bool first = true, headerSeen = false;
  std::string prev;
  int groupRow = 1;
  // The group and primary values are read as the validate-only pass reads
  // its entries; the import pass reads quoted entries only when asked to.
  const bool keyDelimited = FileType == "excel";
  const TEntryValue value = TextEntryValue(keyDelimited || (!ValidateOnly && Qcsv == "no"));
  // Both point into Map, which ApplyEntries compares with CSFList on every line, so the list must
  // not change during the walk.
  const TMapEntry* groupEntry = FindEntry(GroupField);
  const TMapEntry* primaryEntry = primaryfield.empty() ? nullptr : FindEntry(primaryfield);
  std::string line;
  while (data.Next(line)) {
    if (pb) pb();
    NewLine(line);
    if (!ValidateOnly && showmsg) showmsg("Importing line " + IntToStr(curLine));
    if (!TakeLine(line, header, headerSeen, secret)) continue;
    ++curLine;
    if (!ValidateOnly && sbar) sbar("Record No " + IntToStr(curLine) + " is Being Imported...!");
    const std::string group = groupEntry ? LineValue(EntryColumn(*groupEntry), keyDelimited) : "";
    if (ValidateOnly) grpField = group;
    // Only a primary entry whose source is no column stops the line.
    if (primaryEntry) EntryColumn(*primaryEntry);
    if (first) {
      prev = group;
      first = false;
    } else if (group != prev) {
      // The finished group is completed before this line's entries are applied, or they would end
      // up in its transaction.
      Complete(ValidateOnly);
      if (!ValidateOnly) curind = curLine - 1;
      prev = group;
      groupRow = 1;
    }
    ApplyEntries(groupRow, noGroup, ValidateOnly ? remoteUse : true, value);
    if (noGroup) {
      if (!ValidateOnly) curind = curLine - 1;
      Complete(ValidateOnly);
    }
    ++groupRow;
  }
  // No change of value follows the last group, so it is completed here; first is still true when
  // there was no data line.
  if (!noGroup && !first) CompleteLastGroup(ValidateOnly);
}

void TImport::ValidateCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                          const std::string& primaryfield, const std::string& hline) {
  ResetCounters();
  Trace("Validating data");
  fTransType = transname;
  CreateDbCall();
  if (!Answers) Answers = std::make_unique<TDuplicateAnswers>();
  Answers->Clear();
  // Validate gets a plain pointer. Answers stays alive after this pass so that ReadFromCSV can use
  // it for the import.
  DbCall->Validate->DuplicateAnswers = Answers.get();
  try {
    StartReport();
    WalkCSV(Filename, GroupField, primaryfield, hline, true);
    FinishValidationReport();
  } catch (...) {
    Rep.Close();
    throw;
  }
  Rep.Close();
}

// Validates the whole file first and imports only if GoOnAfterValidation agrees. With fromWYR that
// pass is left out and the totals go into reportstr instead of a report.
void TImport::ReadFromCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                          const std::string& primaryfield, const std::string& hline) {
  if (!fromWYR) {
    ValidateCSV(Filename, transname, GroupField, primaryfield, hline);
    if (!GoOnAfterValidation()) {
      ErrinRec = true;
      return;
    }
  }
  ResetCounters();
  curind = 0;
  nowstrID.clear();
  Trace("Importing");
  fTransType = transname;
  CreateDbCall();
  // What the first pass learnt holds only while the saves add nothing but
  // the validated values; otherwise every line asks as it always did.
  if (!fromWYR && Answers && DbCall->SavesOnlyItsRecord()) {
    Answers->Reuse = true;
    DbCall->Validate->DuplicateAnswers = Answers.get();
  }
  // Runs on every way out, exceptions included. The pointer held by Validate is cleared before the
  // answers are freed, so it is not left pointing at freed memory.
  struct TForget {
    TImport& imp;
    ~TForget() {
      if (imp.DbCall) imp.DbCall->Validate->DuplicateAnswers = nullptr;
      imp.Answers.reset();
    }
  } forget{*this};
  // Stands after the validation, so that a declined import leaves the table as it was.
  if (InitTable) {
    const std::string table = DbCall->StoreData->PrimaryTableName();
    RequireIdentifier(table, "table");
    zyv->ExecSQL("delete from " + table, "", "", false);
  }
  try {
    if (!fromWYR) StartReport();
    WalkCSV(Filename, GroupField, primaryfield, hline, false);
    if (fromWYR) {
      // With 8 imported, 1 updated and 1 failed this gives {fail} and 10 records: a single failure
      // is enough for the mark.
      reportstr = std::string(errLine == 0 ? "{success}" : "{fail}") + "No of Records from File : " +
                  IntToStr(sucLine + updLine + errLine) + ", No of Records imported : " + IntToStr(sucLine) +
                  ", No of Records updated : " + IntToStr(updLine) + ", No of Records not imported : " +
                  IntToStr(errLine);
    } else {
      UpdateImportDetails();
      FinishReport({"No of Records from File : " + IntToStr(curLine), "No of Records imported : " + IntToStr(sucLine),
                    "No of Records Updated : " + IntToStr(updLine),
                    "No of Records not imported : " + IntToStr(errLine)});
    }
  } catch (...) {
    Rep.Close();
    throw;
  }
  Rep.Close();
}
