// What every reader shares (the column map, the entry step, the lookup of
// existing records) and the reader of delimited text files.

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

// A data file is UTF-8 when it reads as UTF-8, else Windows-1252.
std::vector<std::string> ReadDataLines(const std::string& path) {
  std::string text = ReadFileToString(path);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (!IsValidUtf8(text)) text = Cp1252ToUtf8(text);
  TStringList l;
  l.SetText(text);
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(l.Count()));
  for (int i = 0; i < l.Count(); ++i) lines.push_back(l[i]);
  return lines;
}

bool IsHeaderArg(const std::string& hline) { return LowerCase(Trim(hline)) == "hline"; }

bool IsSeparatorComma(const std::string& s, size_t i) {
  return s[i] == ',' && i > 0 && i + 1 < s.size() && s[i - 1] == '"' && s[i + 1] == '"';
}

}  // namespace

// ---- field readers --------------------------------------------------------------------

std::string TImport::GetDelimitedField(const std::string& Line, int N) const {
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

// ---- the entry step -----------------------------------------------------------------------

void TImport::ApplyEntries(int GroupRow, bool NoGroup, bool MissingRaises, const TEntryValue& value) {
  TGelmarEVAL& parser = *DbCall->Parser;
  for (int i = 0; i < CSFList.Count(); ++i) {
    const std::string& entry = CSFList[i];
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string target = Trim(entry.substr(0, eq));
    const std::string source = Trim(entry.substr(eq + 1));
    const std::string name = gf().GetNthString(target, 1);
    const bool expr = !source.empty() && source[0] == '+';
    char type = 'c';
    int row = 1;
    pFld f = DbCall->Struct->GetField(name);
    if (f) {
      if (!f->DataType.empty()) type = f->DataType[0];
      row = f->AsGrid ? GroupRow : 1;
    } else if (!expr) {
      ShowOrRaiseMissing(name, MissingRaises);
    }
    if (NoGroup) row = StrToIntDef(Trim(gf().GetNthString(target, 2)), 1);
    std::string v, var;
    if (expr) {
      parser.Evaluate(source.substr(1));
      v = parser.Value;
    } else {
      v = value(target, source, var);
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
      DbCall->StoreData->SetParentRowNo(r->FieldName, r->RowNo, r->ParentRowNo);
    }
    TempList.clear();
  }
  q->close();
}

// ---- delimited text --------------------------------------------------------------------------

bool TImport::TakeLine(const std::string& line, bool header, bool& headerSeen, bool secret) {
  if (Trim(line).empty()) return false;
  Trace(secret ? "A line with a hidden value" : line);
  if (header && !headerSeen) {
    headerSeen = true;
    return false;
  }
  return true;
}

TImport::TEntryValue TImport::TextEntryValue(bool Delimited) {
  return [this, Delimited](const std::string&, const std::string& source, std::string& var) {
    const int n = ColumnNumber(source);
    var = "col_" + IntToStr(n);
    return ColumnValue(n, Delimited);
  };
}

void TImport::ValidateCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                          const std::string& primaryfield, const std::string& hline) {
  ResetCounters();
  Trace("Validating data");
  fTransType = transname;
  CreateDbCall();
  try {
    StartReport();
    Lines = ReadDataLines(DataFilePath(gf(), Filename));
    pField = primaryfield;
    FileType = texttype ? "excel" : "";
    const bool noGroup = GroupField.empty();
    const bool header = IsHeaderArg(hline);
    const bool secret = MapHoldsSecret();
    bool first = true, headerSeen = false;
    std::string prev;
    int groupRow = 1;
    const TEntryValue value = TextEntryValue(FileType == "excel");
    for (const std::string& line : Lines) {
      if (pb) pb();
      OneLine = line;
      if (!TakeLine(line, header, headerSeen, secret)) continue;
      ++curLine;
      const std::string group = GetCSVValue(GroupField);
      grpField = group;
      if (!primaryfield.empty()) GetCSVValue(primaryfield);
      NextGroupLine(group, first, prev, groupRow);
      ApplyEntries(groupRow, noGroup, remoteUse, value);
      if (noGroup) Complete(true);
      ++groupRow;
    }
    if (!noGroup && !first) CompleteLastGroup();
    Lines.clear();
    FinishValidationReport();
  } catch (...) {
    Lines.clear();
    Rep.Close();
    throw;
  }
  Rep.Close();
}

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
  if (InitTable) {
    const std::string table = DbCall->StoreData->PrimaryTableName();
    RequireIdentifier(table, "table");
    zyv->ExecSQL("delete from " + table, "", "", false);
  }
  try {
    if (!fromWYR) StartReport();
    Lines = ReadDataLines(DataFilePath(gf(), Filename));
    pField = primaryfield;
    FileType = texttype ? "excel" : "";
    LogImportStart(transname, PrimaryId, TempXDS.get());
    const bool noGroup = GroupField.empty();
    const bool header = IsHeaderArg(hline);
    const bool secret = MapHoldsSecret();
    bool first = true, headerSeen = false;
    std::string prev;
    int groupRow = 1;
    const TEntryValue value = TextEntryValue(FileType == "excel" || Qcsv == "no");
    for (const std::string& line : Lines) {
      if (pb) pb();
      OneLine = line;
      if (showmsg) showmsg("Importing line " + IntToStr(curLine));
      if (!TakeLine(line, header, headerSeen, secret)) continue;
      ++curLine;
      if (sbar) sbar("Record No " + IntToStr(curLine) + " is Being Imported...!");
      const std::string group = GetCSVValue(GroupField);
      if (!primaryfield.empty()) GetCSVValue(primaryfield);
      if (first) {
        prev = group;
        first = false;
      } else if (group != prev) {
        Complete(false);
        curind = curLine - 1;
        prev = group;
        groupRow = 1;
      }
      ApplyEntries(groupRow, noGroup, true, value);
      if (noGroup) {
        curind = curLine - 1;
        Complete(false);
      }
      ++groupRow;
    }
    if (!noGroup && !first) CompleteLastGroup(false);
    Lines.clear();
    if (fromWYR) {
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
    Lines.clear();
    Rep.Close();
    throw;
  }
  Rep.Close();
}
