// The engine's database functions that write: the planning trigger, posting
// variables into table rows, the account-tree check, result files and
// exports, and the dependency table of calculated values.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "stock/uMRPRun.h"
#include "store/uQnProvider.h"

namespace {

// The run's database manager behind the engine's provider.
TDBManager& EngineDbm(TEVAL& e, const char* function) {
  // The links are tested from the outside in, so none is dereferenced before it is known to be
  // set. The function argument only names the caller in the message.
  if (!e.zyv || !e.zyv->dbm || !e.zyv->dbm->Connection)
    throw Exception(std::string("The function ") + function +
                    " needs a connection to the project database");
  return *e.zyv->dbm;
}

// The caller owns the dataset. Since the unique_ptr releases it, a query that raises needs no
// cleanup in the functions below.
std::unique_ptr<TXDS> BufferedDataset(TDBManager& dbm) {
  std::unique_ptr<TXDS> x = dbm.GetXDS(nullptr);
  x->Setbuffered(true);
  return x;
}

// The value and type letter of a registered variable; false when none has
// that name.
bool FindVar(TEVAL& e, const std::string& name, std::string& value, char& type) {
  // ValueList and VarTypeStr run in parallel, so one index serves both. When the name is unknown,
  // value and type keep what the caller put in them, which PostToTable relies on for its default
  // type.
  const int i = e.IndexOfVar(name);
  if (i < 0) return false;
  value = e.ValueList[i];
  type = e.VarTypeStr[i];
  return true;
}

// The items of a comma list, each trimmed, up to the first empty one.
std::vector<std::string> ListItems(const std::string& s) {
  std::vector<std::string> out;
  for (const std::string& item : SplitByChar(s, ',')) {
    const std::string t = Trim(item);
    // An empty item ends the list instead of being skipped: "a, b,,c" gives a and b. Empty text
    // gives an empty list, which PostToTable takes as "no key columns".
    if (t.empty()) break;
    out.push_back(t);
  }
  return out;
}

// Removes the last character (code point) of a line.
void DropLastChar(std::string& s) {
  if (s.empty()) return;
  // Continuation bytes of UTF-8 have the form 10xxxxxx, so the index steps back over them to the
  // lead byte. For a last character stored as E2 82 AC it moves from AC over 82 to E2, and the
  // erase removes all three bytes.
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
}

// Pads to a width counted in characters, as the fixed-width file shows them.
std::string PadChars(const std::string& s, int width, bool left) {
  const long n = static_cast<long>(Utf8Length(s));
  // A text that is too long is never cut; it makes its line wider than the layout. With width 5,
  // "abc" becomes two blanks and "abc" when left is set, otherwise "abc" and two blanks.
  if (n >= width) return s;
  const std::string fill(static_cast<size_t>(width - n), ' ');
  return left ? fill + s : s + fill;
}

// One line in the system's 8-bit code page with its CR LF.
std::string FileLine(const std::string& line) { return Utf8ToCp1252(line) + "\r\n"; }

// A text file written line by line; failures are the platform's file errors.
class TLineFile {
 public:
  TLineFile(const std::string& path, bool append) {
    const std::string local = ToLocalPath(path);
    // Mode "ab" would quietly create a missing file, so appending checks for it first and reports
    // it as not found.
    if (append && !FileExists(local)) RaiseInOutError(ENOENT);
    // Both modes are binary, so the CR LF that FileLine adds reaches the disk unchanged on every
    // platform.
    f_ = std::fopen(local.c_str(), append ? "ab" : "wb");
    if (!f_) RaiseInOutError(errno);
  }
  TLineFile(const TLineFile&) = delete;
  TLineFile& operator=(const TLineFile&) = delete;
  // Reached with an open file only when an exception skipped Close. The result of fclose is
  // ignored here because a destructor must not raise during unwinding.
  ~TLineFile() {
    if (f_) std::fclose(f_);
  }
  void Write(const std::string& line) {
    const std::string bytes = FileLine(line);
    if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) RaiseInOutError(errno);
  }
  void Close() {
    // The member is cleared before fclose, because the stream is gone even when fclose fails;
    // otherwise the destructor would close it a second time.
    FILE* f = f_;
    f_ = nullptr;
    // Output is buffered, so a full disk may show up only at this point, after every Write has
    // succeeded.
    if (std::fclose(f) != 0) RaiseInOutError(errno);
  }

 private:
  FILE* f_ = nullptr;
};

// A count query's single value as a whole number; null counts as 0.
int64_t CountOf(TXDS& q, const std::string& sql, const std::string& field) {
  // The same dataset serves several counts in a row, so it is closed before it gets a new
  // statement.
  q.close();
  q.SetStatement(sql);
  q.open();
  const std::string v = Trim(q.fieldbyname(field)->AsString());
  q.close();
  // A sum over no rows is null and reads as empty text, hence the 0. The text goes through a float
  // because a database may return a sum with decimals, such as "3.00".
  return v.empty() ? 0 : static_cast<int64_t>(std::llround(StrToFloat(v)));
}

// One column of an export: its name (lower case) and its format.
struct TExportColumn {
  std::string name, format;
};

// Splits a list such as "Amount~n12.2,Name~c20" into {amount, n12.2} and {name, c20}. The split is
// at the last tilde, and the whole list is lower-cased first, so names must be looked up in lower
// case.
std::vector<TExportColumn> ExportColumns(const std::string& formats) {
  std::vector<TExportColumn> out;
  for (const std::string& raw : SplitByChar(LowerCase(formats), ',')) {
    const std::string item = Trim(raw);
    const size_t t = item.rfind('~');
    if (t == std::string::npos)
      out.push_back({item, item});
    else
      out.push_back({Trim(item.substr(0, t)), Trim(item.substr(t + 1))});
  }
  return out;
}

// The result points into cols, so the vector must outlive it and must not change meanwhile. When a
// name is listed twice, the first entry counts.
const TExportColumn* FindExportColumn(const std::vector<TExportColumn>& cols,
                                      const std::string& name) {
  for (const TExportColumn& c : cols)
    if (c.name == name) return &c;
  return nullptr;
}

// The first letter of the format chooses the treatment and the rest holds its width or mask. An
// empty format, or an unknown letter, gives the trimmed value without padding.
std::string ExportValue(TGeneralFunctions& g, const std::string& format, const std::string& raw) {
  std::string v = Trim(raw);
  if (format.empty()) return v;
  const std::string rest = format.substr(1);
  switch (format[0]) {
    case 'n': {
      // "n12.2" means width 12 with 2 decimals. For "n12" there is no dot, substr takes the whole
      // rest as the width, and decimals stays -1, which leaves the number's own decimals alone.
      const size_t dot = rest.find('.');
      const int width = StrToInt(Trim(rest.substr(0, dot)));
      const int decimals = dot == std::string::npos ? -1 : StrToInt(Trim(rest.substr(dot + 1)));
      // An empty number becomes blanks of the full width, not a zero, so the columns after it keep
      // their position.
      if (v.empty()) return std::string(width > 0 ? static_cast<size_t>(width) : 0, ' ');
      if (decimals >= 0) v = g.FormatValue(v, decimals);
      return PadChars(v, width, true);
    }
    case 'c': {
      const int width = StrToInt(Trim(rest));
      // An empty text becomes one blank before padding, so it still fills one position when the
      // width is 0.
      if (v.empty()) v = " ";
      return PadChars(v, width, false);
    }
    case 'd':
      // A missing date takes as many blanks as the mask has characters: ten for "dd/mm/yyyy".
      if (v.empty()) return std::string(Utf8Length(rest), ' ');
      return FormatDateTime(rest, StrToDateTime(v));
    default:
      return v;
  }
}

// The placeholder of key k in the update condition of posttotable: a date is
// compared through the kind's date template, like a submitted date value.
std::string KeyPlaceholder(TGeneralFunctions& g, int k, char type) {
  const std::string p = ":zyvkey" + IntToStr(k);
  // The quotes around :value are replaced along with it, since a parameter name inside a literal
  // would be plain text. A template of the form f(':value') becomes f(:zyvkey1).
  return type == 'd' ? StringReplace(g.DbDateString, "':value'", p) : p;
}

}  // namespace

// Arguments are read from index 1. Result is assigned only by the functions that return something;
// for the others it keeps what the caller passed in.
void TEVAL::CallSqlPostFunction(int fn, const TParamArray& FParam, std::string& Result) {
  switch (fn) {
    case fnDoMRP: DoMRP(FParam[1], FParam[2]); break;
    case fnVerifyTree: Result = VerifyTree(FParam[1]); break;
    case fnPostToTable: PostToTable(FParam[1], FParam[2], FParam[3]); break;
    case fnSaveSqlResult:
      Result = SaveSqlResult(FParam[1], FParam[2], FParam[3]);
      // SaveSqlResult returns query trouble as text, and this turns the text into an exception so
      // the expression stops.
      if (!Result.empty()) throw Exception(Result);
      break;
    case fnSetDeps: SetDeps(FParam[1]); break;
    case fnExportSql:
      // An assigned handler replaces the built-in export entirely; the two never both run.
      if (OnExportSQL)
        OnExportSQL(FParam[1], FParam[2], FParam[3], FParam[4], FParam[5]);
      else
        ExportSQL(FParam[1], FParam[2], FParam[3], FParam[4], FParam[5]);
      break;
    default: break;
  }
}

// ---- planning trigger -----------------------------------------------------------

void TEVAL::DoMRP(const std::string& sdate, const std::string& edate) {
  TDBManager& dbm = EngineDbm(*this, "domrp");
  std::string fdate, tdate;
  {
    // An aggregate without grouping returns one row even for an empty table, with nulls that read
    // as empty text. The inner block releases this dataset before the planning run begins.
    std::unique_ptr<TXDS> q = BufferedDataset(dbm);
    q->SetStatement("select min(demanddate) fdate,max(demanddate) tdate from demand");
    q->open();
    if (!q->eof()) {
      fdate = Trim(q->fieldbyname("fdate")->AsString());
      tdate = Trim(q->fieldbyname("tdate")->AsString());
    }
    q->close();
  }
  // A date given in the call needs no demand row; only a missing one is
  // taken from the demand table.
  auto rangeEnd = [](const std::string& given, const std::string& demand, const char* which) {
    // The given date wins over the one from the demand table, and a blank one counts as missing.
    // Start and end are settled separately, so a call may give just one of them.
    if (!Trim(given).empty()) return StrToDateTime(Trim(given));
    if (demand.empty())
      throw Exception(std::string("No ") + which +
                      " date for the MRP run: none is given and the demand table has no demand date");
    return StrToDateTime(demand);
  };
  auto run = std::make_unique<TMRPRun>();
  run->dbm = &dbm;
  run->zyv = zyv;
  run->StartDate = rangeEnd(sdate, fdate, "start");
  run->EndDate = rangeEnd(edate, tdate, "end");
  run->SetProgress = SetProgress;
  // Errors of the run itself end in the log and the calling expression goes on. The date errors
  // above are raised outside this try and do reach the caller.
  try {
    run->RunMRP();
  } catch (const std::exception& e) {
    LogLine("DoMRP", e.what());
  }
}

// ---- posting to tables ------------------------------------------------------------

void TEVAL::PostToTable(const std::string& tables, const std::string& searchfields,
                        const std::string& noappend) {
  Trace("   PosttoTable Table Name : " + tables);
  Trace("   PosttoTable SearchFields : " + searchfields);
  Trace("   PosttoTable NoAppendStr : " + noappend);
  TDBManager& dbm = EngineDbm(*this, "posttotable");
  const std::string list = LowerCase(Trim(tables));
  // The variable is named after the whole list. For the single table "orders" it is orders_id, the
  // name from which the loop below fetches its key columns; with several tables, each one looks
  // for a variable under its own name.
  RegisterVar(list + "_id", 'c', searchfields);
  const std::vector<std::string> names = ListItems(list);
  // Names cannot be bound as parameters and are joined into the SQL text, so each must pass as an
  // identifier first. All are checked before any dataset is made.
  for (const std::string& name : names) RequireIdentifier(name, "table");

  // Every table keeps the lookup and search columns of the call that named
  // it first. They are kept by table, so a table first met in a later call
  // gets its own instead of another table's.
  for (const std::string& name : names) {
    TXDS* ds = nullptr;
    for (auto& t : CopyTables)
      if (t->Name == name) ds = t.get();
    if (!ds) {
      std::unique_ptr<TXDS> made = dbm.GetXDS(nullptr);
      made->Name = name;
      ds = made.get();
      // ds was taken before the move and stays valid: CopyTables holds pointers, so growing the
      // vector moves those and not the datasets.
      CopyTables.push_back(std::move(made));
    }
    CopyTable = ds;
    ds->Setbuffered(true);
    // A statement already set means an earlier call has prepared this table; its lookup and its
    // entry in CopyRecordIds are kept, whatever search fields this call names.
    if (!ds->CDS->CommandText.empty()) continue;
    const std::string cols = GetVarValue(name + "_ID");
    const std::vector<std::string> keys = ListItems(cols);
    for (const std::string& k : keys) RequireIdentifier(k, "column");
    std::string sql = "SELECT * FROM " + UpperCase(name);
    if (keys.empty()) {
      sql += " WHERE " + name + "ID = 0";
    } else {
      // Key columns "docid,lineno" give "WHERE DOCID = :v1 AND LINENO = :v2". The numbering
      // follows the order of the list, and the binding in the second loop depends on that order.
      sql += " WHERE ";
      for (size_t k = 0; k < keys.size(); ++k)
        sql += (k ? " AND " : "") + UpperCase(keys[k]) + " = :v" + IntToStr(static_cast<int64_t>(k) + 1);
    }
    // The columns are recorded beside the statement, so the second loop binds the keys the
    // statement was built from even when a later call passes others.
    CopyRecordIds.Add(name + "=" + cols);
    ds->SetStatement(sql);
  }

  NoAppend = noappend;

  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const int entry = CopyRecordIds.IndexOfName(name);
    if (entry < 0)
      throw EStringListError("List index out of bounds (" + IntToStr(static_cast<int64_t>(i)) + ")");
    const std::vector<std::string> keys = ListItems(CopyRecordIds.ValueFromIndex(entry));
    for (auto& t : CopyTables)
      if (t->Name == name) CopyTable = t.get();
    if (!CopyPost) CopyPost = dbm.GetXDS(nullptr);
    CopyPost->Setbuffered(true);

    // The keys are bound with their own types, in the lookup and in the
    // update condition alike.
    std::vector<std::pair<std::string, char>> keyValues;
    for (size_t k = 0; k < keys.size(); ++k) {
      std::string value;
      char type = 'c';
      // A key without a variable is bound as empty text of type 'c'. Type letters other than 'n'
      // and 'd' are also treated as text.
      if (!FindVar(*this, keys[k], value, type)) value.clear();
      if (type != 'n' && type != 'd') type = 'c';
      keyValues.emplace_back(value, type);
      CopyTable->AssignParam(static_cast<int>(k), value, std::string(1, type));
    }
    CopyTable->open();

    // A row found by the keys is updated. Otherwise a new one is appended, unless NoAppend forbids
    // it for this table.
    if (!CopyTable->isempty()) {
      std::string condition;
      if (keys.empty()) {
        condition = name + "ID = 0";
      } else {
        for (size_t k = 0; k < keys.size(); ++k)
          condition += (k ? " AND " : "") + UpperCase(keys[k]) + " = " +
                       KeyPlaceholder(gf(), static_cast<int>(k) + 1, keyValues[k].second);
      }
      // The posting dataset keeps parameter values by name when its
      // statement changes, so the keys bound here reach the update.
      CopyPost->SetStatement(condition);
      for (size_t k = 0; k < keys.size(); ++k) {
        const auto& [value, type] = keyValues[k];
        // The placeholder of a date key stands inside the date template, so the value is bound as
        // text in the form the database kind expects. Index k counts from 0 while the placeholder
        // names count from 1.
        if (type == 'd')
          CopyPost->AssignParam(static_cast<int>(k),
                                gf().ConvertToDBDateTime(dbm.Connection->DbType, StrToDateTime(value)),
                                "c");
        else
          CopyPost->AssignParam(static_cast<int>(k), value, std::string(1, type));
      }
      CopyPost->Edit(name, condition);
    } else if (i < NoAppend.size() && NoAppend[i] == 'T') {
      // NoAppend holds one letter per table, by position: "FT" lets the first table append and
      // restricts the second to updates. Tables beyond the end of the text may append. The lookup
      // is closed here because continue skips the close below.
      CopyTable->close();
      continue;
    } else {
      CopyPost->Append(name);
      Trace("   Append Table : " + name);
      // The new row's key comes from the database's id generator and goes into the column named
      // after the table, such as ordersid for orders.
      CopyPost->Submit(name + "id", IntToStr(dbm.Gen_id(dbm.Connection)), "n");
    }

    // The lookup selects every column, so its field list tells which columns the table has, even
    // when it found no row.
    const TSqlQuery& fields = *CopyTable->Fields();
    for (int c = 0; c < fields.FieldCount(); ++c) {
      const std::string col = LowerCase(fields.FieldDef(c).Name);
      std::string value;
      char type;
      // A column without a variable of the same name is not submitted. So a value is posted simply
      // by giving a variable the column's name.
      if (!FindVar(*this, col, value, type)) continue;
      if (type == 'd')
        CopyPost->Submit(col, value, "d");
      else
        CopyPost->Submit(col, type == 'n' ? gf().RemoveCommas(value) : value, "c");
    }
    CopyTable->close();
    CopyPost->Post();
  }
}

// ---- account tree check -------------------------------------------------------------

std::string TEVAL::VerifyTree(const std::string& treename) {
  Trace("   >> Executing verifytree");
  TDBManager& dbm = EngineDbm(*this, "verifytree");
  // The argument is a prefix: "acc" checks acctree and acctreelink. The first check that fails
  // decides the returned message, and empty text means that all of them passed.
  const std::string tree = treename + "tree";
  const std::string link = treename + "treelink";
  RequireIdentifier(tree, "table");
  RequireIdentifier(link, "table");
  std::unique_ptr<TXDS> q = BufferedDataset(dbm);
  // The join yields one row per match, so a master record absent from the tree lowers the second
  // count and one entered twice raises it.
  if (CountOf(*q, "select count(*) MCount from master", "MCount") !=
      CountOf(*q, "select count(*) TMCount from master m," + tree + " t where m.masterid=t.recordid",
              "TMCount"))
    return "mismatch in account count";
  if (CountOf(*q, "select count(*) GCount from acgpmaster", "GCount") !=
      CountOf(*q,
              "select count(*) TGCount from acgpmaster a," + tree +
                  " t where a.acgpmasterid=t.recordid",
              "TGCount"))
    return "mismatch in group count";
  if (CountOf(*q, "select count(*) cnt from " + tree + " where transid is null", "cnt") > 0)
    return "transid is improper in tree";
  // A node at level n has n-1 ancestors, and the link table is expected to hold one row for each
  // such pair. A single chain with levels 1, 2 and 3 needs 0+1+2 = 3 links.
  if (CountOf(*q, "select sum(treelevel-1) cnt from " + tree, "cnt") !=
      CountOf(*q, "select count(*) cnt from " + link, "cnt"))
    return "Treelink is not proper";
  return "";
}

// ---- result files and exports ---------------------------------------------------------

std::string TEVAL::SaveSqlResult(const std::string& sqltext, const std::string& filename,
                                 const std::string& delimitchar) {
  std::string delimiter = delimitchar;
  // A blank delimiter means a comma. One that starts with a quote, such as ';' written with its
  // quotes, gives the character after the quote.
  if (Trim(delimiter).empty())
    delimiter = ",";
  else if (delimiter[0] == '\'' && delimiter.size() > 1)
    delimiter = delimiter.substr(1, 1);

  // Lines are collected in memory and written only after the query has finished, so a failing
  // query leaves an existing file as it was.
  TStringList lines;
  try {
    Trace("   >>Executing SaveSqlResult");
    TDBManager& dbm = EngineDbm(*this, "savesqlresult");
    std::unique_ptr<TXDS> q = BufferedDataset(dbm);
    q->SetStatement(sqltext);
    TSqlParamList& params = q->CDS->Params();
    std::vector<std::string> names;
    for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name);
    for (size_t i = 0; i < names.size(); ++i) {
      // The value is fetched in its own statement, since LastVarType is read for the same variable
      // afterwards; within one argument list the order of the two would not be fixed.
      const std::string value = GetVarValue(names[i]);
      q->AssignParam(static_cast<int>(i), value, LastVarType);
    }
    Trace("   Executing query " + sqltext);
    q->open();
    // Caught a few lines below and returned as text like any other query error, so an empty result
    // creates no file.
    if (q->isempty()) throw Exception("No data to export...");
    const TSqlQuery& rows = *q->Fields();
    std::string text;
    for (; !q->eof(); q->next()) {
      std::string line;
      for (int c = 0; c < rows.FieldCount(); ++c) {
        rows.FieldTextTo(c, text);
        line += text;
        line += delimiter;
      }
      // Every field was followed by the delimiter, so the one after the last field is taken off
      // again.
      DropLastChar(line);
      lines.Add(line);
    }
  } catch (const std::exception& e) {
    LogLine("SaveSqlResult", e.what());
    Trace(std::string("   ") + e.what());
    return e.what();
  }

  std::string path;
  // As a service only the bare file name is kept, and it goes under a folder of the session, so
  // two sessions using the same name do not overwrite each other.
  if (gf().IsService)
    path = GetCurrentDir() + "/Qundor/" + gf().SessionId + "/" + ExtractFileName(ToLocalPath(filename));
  else
    path = ToLocalPath(filename);
  path = DataFilePath(gf(), path);
  const std::string folder = ExtractFilePath(path);
  // A path without a folder part has nothing to create.
  if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder))
    RaiseInOutError(errno);
  std::string data;
  for (int i = 0; i < lines.Count(); ++i) data += FileLine(lines[i]);
  WriteStringToFile(path, data);
  return "";
}

void TEVAL::ExportSQL(const std::string& SQLText, const std::string& FormatString,
                      const std::string& FileName, const std::string& Delimiter,
                      const std::string& withheader) {
  TDBManager& dbm = EngineDbm(*this, "exportsql");
  std::unique_ptr<TXDS> q = BufferedDataset(dbm);
  q->SetStatement(Trim(SQLText));
  ReplaceParams(*q);
  q->open();
  // An empty result leaves before any file is touched and before firstCall is cleared, so the next
  // export with rows still starts a new file.
  if (q->isempty()) return;

  std::string name = Trim(FileName);
  // A name such as ":outfile" is taken from the variable outfile. This form also sets firstCall,
  // so each such call starts its file anew instead of appending.
  if (!name.empty() && name[0] == ':') {
    name = GetVarValue(name.substr(1));
    firstCall = true;
  }
  name = ToLocalPath(name);
  const std::string folder = ExtractFilePath(name);
  ExpSqlFileName = ExtractFileName(name);
  // A delimiter text containing a comma anywhere, for example one in quotes, counts as a plain
  // comma.
  const std::string delimiter = Delimiter.find(',') != std::string::npos ? "," : Delimiter;

  std::string path;
  if (!folder.empty())
    path = folder + ExpSqlFileName;
  else if (gf().IsService)
    path = IncludeTrailingPathDelimiter(gf().StartPath) + ExpSqlFileName;
  else
    path = IncludeTrailingPathDelimiter(gf().StartPath) + "DataFiles/" + ExpSqlFileName;
  // Checked before any folder is made for it.
  path = DataFilePath(gf(), path);
  const std::string parent = ExtractFilePath(path);
  if (!DirectoryExists(parent) && !ForceDirectories(parent)) RaiseInOutError(errno);

  // The first export replaces an old file and later ones append, so several exports can build one
  // file. Appending requires that the file still exists.
  const bool fresh = firstCall;
  if (fresh && FileExists(path)) DeleteFile(path);
  TLineFile out(path, !fresh);
  // Cleared only after the file is open; if opening raises, the next call still starts afresh.
  if (fresh) firstCall = false;

  const std::vector<TExportColumn> formats = ExportColumns(FormatString);
  const TSqlQuery& rows = *q->Fields();
  // The output follows the query's column order, not that of the format list, and columns without
  // a format are left out. The entries point into formats, which must stay unchanged while they
  // are used.
  std::vector<std::pair<int, const TExportColumn*>> listed;
  for (int c = 0; c < rows.FieldCount(); ++c)
    if (const TExportColumn* f = FindExportColumn(formats, LowerCase(rows.FieldDef(c).Name)))
      listed.emplace_back(c, f);

  const std::string header = LowerCase(withheader);
  if (header == "t" || header == "true") {
    // Header names are written as the dataset spells them and are not padded to the column widths.
    std::string line;
    for (size_t i = 0; i < listed.size(); ++i)
      line += (i ? delimiter : "") + rows.FieldDef(listed[i].first).Name;
    out.Write(line);
  }
  std::string text;
  for (; !q->eof(); q->next()) {
    std::string line;
    for (const auto& [c, f] : listed) {
      rows.FieldTextTo(c, text);
      line += ExportValue(gf(), f->format, text);
      line += delimiter;
    }
    DropLastChar(line);
    out.Write(line);
  }
  // Closed explicitly so that a failure of the last buffered write is raised; the destructor would
  // drop it.
  out.Close();
}

// ---- dependency table -------------------------------------------------------------------

void TEVAL::SetDeps(const std::string& table) {
  TDBManager& dbm = EngineDbm(*this, "setdeps");
  RequireIdentifier(table, "table");
  // SQLLower supplies the database's own function name for lower case, so a dirty flag stored as
  // 'T' or 't' is found alike.
  const std::string lower = gf().SQLLower;
  std::unique_ptr<TXDS> q = BufferedDataset(dbm);
  q->SetStatement("select varname,expr,deps,dirty from " + table + " where " + lower +
                  "(dirty) = 't'");
  q->open();
  if (q->isempty()) return;

  struct TRow {
    std::string name, expr;
  };
  std::vector<TRow> rows;
  TStringList dependents, expressions;
  for (; !q->eof(); q->next()) {
    TRow r{q->fieldbyname("varname")->AsString(), q->fieldbyname("expr")->AsString()};
    // Each variable is registered as the number 0 so that the evaluation below finds a value for
    // it. Only the names an expression uses matter there, not its result.
    RegisterVar(r.name, 'n', "0");
    // Each list starts as a single comma and keeps one on both ends. A search for ",a," therefore
    // matches only the whole name and not a part of ",ab,".
    if (dependents.IndexOfName(r.name) < 0) dependents.Add(r.name + "=,");
    if (!Trim(r.expr).empty() && expressions.IndexOfName(r.name) < 0)
      expressions.Add(r.name + "=" + r.expr);
    rows.push_back(std::move(r));
  }
  q->close();

  // For each calculated variable v, this walks through everything its expression uses, directly or
  // through other expressions, and enters v as a dependent of each. With rows a, b = a*2 and c =
  // b+1 in that order, a collects ",b,c," and b collects ",c,".
  for (const TRow& row : rows) {
    if (Trim(row.expr).empty()) continue;
    const std::string& v = row.name;
    const std::string mark = "," + LowerCase(v) + ",";
    TStringList work;
    work.Add(v);
    // The list grows inside the loop, so its count is read again on each pass.
    for (int j = 0; j < work.Count(); ++j) {
      const int e = expressions.IndexOfName(work[j]);
      if (e < 0) continue;
      // Evaluate adds the names it meets to Varsused, so the list must be empty beforehand to hold
      // this expression's names alone.
      Varsused.Clear();
      Evaluate(expressions.ValueFromIndex(e));
      const TStringList used = Varsused;
      for (int u = 0; u < used.Count(); ++u) {
        const int d = dependents.IndexOfName(used[u]);
        if (d >= 0) {
          const std::string deps = dependents.ValueFromIndex(d);
          if (LowerCase(deps).find(mark) == std::string::npos)
            dependents[d] = dependents.Names(d) + "=" + deps + v + ",";
        }
        // A name enters the work list once, so expressions that refer to each other in a circle
        // still come to an end.
        if (work.IndexOf(used[u]) < 0) work.Add(used[u]);
      }
    }
  }

  try {
    for (int d = 0; d < dependents.Count(); ++d) {
      std::string deps = dependents.ValueFromIndex(d);
      // The outer commas served only the search: ",b,c," is stored as "b,c", and a lone "," as
      // empty text.
      if (!deps.empty() && deps.front() == ',') deps.erase(0, 1);
      if (!deps.empty() && deps.back() == ',') deps.pop_back();
      // The update clears the flag along with storing the list, so a later call takes up only rows
      // marked dirty since. The condition on dirty leaves rows of the same name alone when they
      // were not marked.
      q->SetStatement("update " + table + " set deps = " + q->Quote(deps) +
                      ", dirty = 'f' where varname = " + q->Quote(dependents.Names(d)) + " and " +
                      lower + "(dirty)= 't'");
      q->execsql();
    }
  } catch (const std::exception& e) {
    // The try encloses the whole loop, so the first failing update ends it; the error goes to the
    // log and the trace, not to the caller.
    LogLine("SetDeps", e.what());
    Trace(std::string("   ") + e.what());
  }
}
