// The engine's SQL lookups (named queries, delimited columns, variables from
// query rows), how variable values reach SQL texts (parameters and brace
// references), bulk execution, table construction and stored procedures.

#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "expr/UParseSql.h"
#include "platform/rtl/FieldTypes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// The one way to the database manager for the functions below: it throws when a link of the chain
// is missing, so its callers need no null checks.
TDBManager& Manager(TEVAL& e) {
  if (!e.zyv || !e.zyv->dbm || !e.zyv->dbm->Connection)
    throw Exception(
        "Database connection not established. Please varify connection parameters and DB "
        "connectivity");
  return *e.zyv->dbm;
}

// The caller owns the dataset. It is made buffered at once because the callers read its statement,
// parameters and rows through CDS.
std::unique_ptr<TXDS> BufferedDataSet(TEVAL& e, const std::string& name) {
  std::unique_ptr<TXDS> q = Manager(e).GetXDS(nullptr);
  if (!name.empty()) q->Name = name;
  q->Setbuffered(true);
  return q;
}

// The type of the live connection comes first; the configured one stands in, so brace values can
// be placed without a connection.
std::string DbKind(TEVAL& e) {
  if (e.zyv && e.zyv->dbm && e.zyv->dbm->Connection) return e.zyv->dbm->Connection->DbType;
  return e.gf().dbase;
}

// The system has no user interface: what a message box would show goes to
// the trace, where a person running the program by hand reads it.
void ShowMessageBox(TEVAL& e, const std::string& text) { e.gf().Trace(text); }

// A Yes/No question. Nobody can answer one here, and the question guards a
// step that loses data, so the answer is no.
bool ConfirmBox(TEVAL& e, const std::string& text) {
  e.gf().Trace(text);
  return false;
}

// A column the query did not return, or an empty dataset, reads as an empty text. This lets
// definition queries leave out trailing columns.
std::string RowText(const TClientDataSet& d, int col) {
  if (col >= d.FieldCount() || d.IsEmpty()) return "";
  return d.FieldText(col);
}

// Letters, digits and "_" only; the name becomes part of a dataset name.
bool IsQueryName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

}  // namespace

// ---- the dispatcher of this part ---------------------------------------------

void TEVAL::CallSqlFunction(int fn, const TParamArray& FParam, std::string& Result) {
  // Arguments are read from index 1. For the first three functions a handler set by the host
  // replaces the engine's own method entirely. Functions without an answer leave Result as the
  // caller passed it.
  switch (fn) {
    case fnSqlGet:
      if (OnSQLGet)
        OnSQLGet(FParam[1], FParam[2], Result);
      else
        SQLGet(FParam[1], FParam[2], Result);
      break;
    case fnFindRecord:
      if (OnFindRecord)
        OnFindRecord(FParam[1], FParam[2], FParam[3], Result);
      else
        FindRecord(FParam[1], FParam[2], FParam[3], Result);
      break;
    case fnFireSql:
      if (OnFireSQL)
        OnFireSQL(FParam[1], FParam[2]);
      else
        FireSQL(FParam[1], FParam[2]);
      break;
    case fnGetDelimitedStr: Result = GetDelimitedStr(FParam[1], FParam[2], FParam[3]); break;
    case fnSQLRegVar: SQLRegVar(FParam[1], FParam[2]); break;
    case fnBulkExecute:
      Result = BulkExecute(FParam[1]);
      // An empty text means success. A service run turns the error into an exception; elsewhere it
      // is traced and also stays in Result for the expression.
      if (!Result.empty()) {
        if (gf().IsService) throw Exception(Result);
        ShowMessageBox(*this, Result);
      }
      break;
    case fnConstructTable: ConstructTable(FParam[1], FParam[2]); break;
    case fnDoStoredProc: Result = doStoredProc(FParam[1], FParam[2], FParam[3]); break;
    default: break;
  }
}

// ---- variable values in SQL texts ------------------------------------------------

// The rule of where a value goes in is the database layer's, shared with
// the iview's placeholders; a value that cannot stand where its reference
// does raises "Invalid sql " with the text made so far and the rest.
std::string ReplaceBraceValues(const std::string& text, const std::string& kind,
                               TSqlConnection* conn, const TBraceValueOf& valueOf) {
  TBracePlacing how;
  how.ValueOf = valueOf;
  return PlaceBraceValues(text, kind, conn, how);
}

std::string TEVAL::ReplaceBraceVars(const std::string& text) {
  // Texts without a brace come back unchanged, before any connection is looked up.
  if (text.find('{') == std::string::npos) return text;
  TSqlConnection* conn = zyv && zyv->dbm && zyv->dbm->Connection
                             ? zyv->dbm->Connection->Driverconnection()
                             : nullptr;
  return ReplaceBraceValues(text, DbKind(*this), conn,
                            [this](const std::string& name) { return TBraceValue{GetVarValue(name)}; });
}

// Fills a prepared statement from the engine's variables in two steps: brace references become
// part of the text, then the parameters are bound by name. The order matters, since setting the
// new text comes before the parameter names are read. Buffered datasets are read through CDS,
// others through the dataset itself.
void TEVAL::ReplaceParams(TXDS& Q) {
  const std::string text = Q.buffered() ? Q.CDS->CommandText : Q.SqlText();
  if (text.find('{') != std::string::npos) Q.SetStatement(ReplaceBraceVars(text));
  TStringList& names = Q.GetParamNames();
  // A date parameter may rewrite the statement, so the list is read anew
  // for every parameter.
  const int count = Q.buffered() ? Q.CDS->Params().Count() : names.Count();
  for (int i = 0; i < count; ++i) {
    const std::string name = Q.buffered() ? Q.CDS->Params()[i].Name : names[i];
    std::string value = GetVarValue(name);
    // LastVarType belongs to the lookup just made, so it is saved before another GetVarValue can
    // change it.
    const std::string type = LastVarType;
    // An empty numeric variable is bound as "0", not as an empty text.
    if (value.empty() && type == "n") value = "0";
    Q.AssignParam(i, value, type);
  }
}

// ---- named queries ------------------------------------------------------------------

namespace {

// Names are compared exactly, case included. The list keeps ownership; the pointer is good until
// the entry is erased.
TXDS* FindQuery(std::vector<std::unique_ptr<TXDS>>& list, const std::string& name) {
  for (auto& q : list)
    if (q->Name == name) return q.get();
  return nullptr;
}

}  // namespace

// Runs a statement under a name. A select is kept in QueryList as "Expr_" plus the name, where
// SQLGet and FindRecord look it up; firing another select under that name reuses the dataset.
// Other statements use a dataset that lives for this call only.
void TEVAL::FireSQL(const std::string& SQLName, const std::string& SqlText) {
  if (!IsQueryName(SQLName)) throw Exception("Invalid query name \"" + SQLName + "\"");
  const std::string sql = Trim(SqlText);
  const std::string qname = "Expr_" + SQLName;
  const bool isSelect = LowerCase(sql.substr(0, 6)) == "select";
  TXDS* q = FindQuery(QueryList, qname);
  std::unique_ptr<TXDS> once;  // the dataset of a statement that runs once
  if (q && !isSelect) {
    // A statement that is no select keeps no query under its name, also
    // when a select was kept there.
    for (auto it = QueryList.begin(); it != QueryList.end(); ++it)
      if (it->get() == q) {
        // Ownership moves to once before the entry is erased. Erasing first would destroy the
        // dataset that q still points to.
        once = std::move(*it);
        QueryList.erase(it);
        break;
      }
  }
  if (!q) {
    once = BufferedDataSet(*this, qname);
    q = once.get();
    // The move hands over the ownership but not the object, so q stays valid. It also leaves once
    // empty, which is how the last line knows not to close a kept select.
    if (isSelect) QueryList.push_back(std::move(once));
  }
  // A reused dataset may still be open with the rows of its earlier statement.
  q->close();
  q->SetStatement(sql);
  ReplaceParams(*q);
  // With RemoteLogin set, statements that are no select go through open as well.
  if (gf().RemoteLogin || isSelect)
    q->open();
  else
    q->execsql();
  if (once) once->close();
}

// Reads a field from the current row of a kept select, so the answer depends on where FindRecord
// last left the cursor. An unknown query name leaves ResultStr untouched, while a missing field
// throws; an open query without rows gives an empty text.
void TEVAL::SQLGet(const std::string& SQLName, const std::string& FieldName,
                   std::string& ResultStr) {
  TXDS* q = FindQuery(QueryList, "Expr_" + SQLName);
  if (!q) return;
  const int col = q->CDS->CommandText.empty() ? -1 : q->CDS->FindField(FieldName);
  if (col < 0) throw Exception("Unable to Evaluate an expression : SQLGet");
  ResultStr = RowText(*q->CDS, col);
}

// Moves the cursor of a kept select to a matching row and answers "T" or "F". Later SQLGet calls
// on that name read from the row found. An unknown query name leaves found as it was.
void TEVAL::FindRecord(const std::string& SQLName, const std::string& SearchField,
                       const std::string& SearchValue, std::string& found) {
  TXDS* q = FindQuery(QueryList, "Expr_" + SQLName);
  if (!q) return;
  TClientDataSet& d = *q->CDS;
  if (d.CommandText.empty()) throw Exception("Unable to Evaluate an expression : SQLGet");
  const int col = d.FindField(SearchField);
  if (col < 0) throw Exception("Unable to Evaluate an expression : SQLGet" + SearchField);
  bool ok = false;
  // Numeric fields are compared as numbers, so the search value is converted first. A miss leaves
  // the cursor on the last row, unlike the text search below.
  if (IsIntegerOrFloatField(d.FieldDef(col).DataType)) {
    ok = gf().QueryLocate(d, d.FieldDef(col).Name, StrToFloat(SearchValue));
    if (!ok && d.RecordCount() > 0) d.Last();
  } else {
    // The scan moves the cursor itself, so the starting row is remembered and restored on a miss.
    // The first match wins, ignoring case.
    const int was = d.RecNo();
    for (d.First(); !d.Eof(); d.Next())
      if (SameText(d.FieldText(col), SearchValue)) {
        ok = true;
        break;
      }
    if (!ok && was > 0) d.MoveTo(was);
  }
  found = ok ? "T" : "F";
}

// ---- lookups of one call ------------------------------------------------------------

std::string TEVAL::GetDelimitedStr(const std::string& sqltext, const std::string& fieldname,
                                   const std::string& delimiter) {
  std::string value;
  // The text must start with "select" and a space, in any case; anything else, leading blanks
  // included, gives an empty answer without touching the database.
  if (LowerCase(sqltext.substr(0, 7)) != "select ") return value;
  std::unique_ptr<TXDS> q = BufferedDataSet(*this, "Q__Delimited");
  q->SetStatement(ReplaceBraceVars(sqltext));
  const int count = q->CDS->Params().Count();
  // Each parameter is bound as character, whatever type its variable has.
  for (int i = 0; i < count; ++i) q->AssignParam(i, GetVarValue(q->CDS->Params()[i].Name), "c");
  q->open();
  const TClientDataSet& d = *q->CDS;
  const int col = d.FindField(fieldname);
  if (col < 0) return value;
  const std::string delim = delimiter.empty() ? "," : delimiter;
  for (q->CDS->First(); !d.Eof(); q->CDS->Next()) value += d.FieldText(col) + delim;
  // The loop puts a delimiter after every row, so the last one is cut off by its own length: rows
  // A and B with "; " make "A; B; ", and removing two characters leaves "A; B".
  if (!value.empty()) value.erase(value.size() - delim.size());
  return value;
}

// Registers variables from a query in one of two layouts. With Direct "true" or "t" each column is
// a variable named after its field; otherwise each row describes one variable in the columns
// varname, varvalue and vartype.
void TEVAL::SQLRegVar(const std::string& SQLText, const std::string& Direct) {
  if (!zyv || !zyv->dbm) return;
  std::unique_ptr<TXDS> q = BufferedDataSet(*this, "");
  q->SetStatement(SQLText);
  ReplaceParams(*q);
  q->open();
  TClientDataSet& d = *q->CDS;
  const std::string direct = LowerCase(Direct);
  if (direct == "true" || direct == "t") {
    // Every row is registered in turn under the same field names, so with several rows the values
    // of the last one remain.
    for (d.First(); !d.Eof(); d.Next())
      for (int col = 0; col < d.FieldCount(); ++col) {
        // Only the first letter of the type name is used further on, so "character" registers as
        // 'c'. Image columns are left out.
        std::string type = LowerCase(gf().GetDataType(d.FieldDef(col).DataType));
        if (type == "image") continue;
        // Types the helper does not name (Booleans among them) read as text.
        if (type == "text" || type == "unknown" || type.empty()) type = "character";
        const std::string& name = d.FieldDef(col).Name;
        const std::string value = d.FieldText(col);
        RegisterVar(name, type[0], value);
        // MemVarList, MemValList and MemTypeStr run in parallel: one index gives the name, value
        // and type letter of a variable. An update or an addition has to touch all of them.
        const int at = MemVarList.IndexOf(name);
        if (at < 0) {
          MemVarList.Add(name);
          MemValList.Add(value);
          MemTypeStr += type[0];
        } else {
          MemValList[at] = value;
          MemTypeStr[at] = type[0];
        }
      }
    return;
  }
  const int nameCol = d.FindField("varname"), valueCol = d.FindField("varvalue"),
            typeCol = d.FindField("vartype");
  // All of the three columns are required; if one is missing, nothing is registered.
  if (nameCol < 0 || valueCol < 0 || typeCol < 0) return;
  for (d.First(); !d.Eof(); d.Next()) {
    const std::string type = d.FieldText(typeCol);
    // A row without a type letter registers a character variable.
    RegisterVar(d.FieldText(nameCol), type.empty() ? 'c' : type[0], d.FieldText(valueCol));
  }
}

// ---- bulk execution ----------------------------------------------------------------------

std::string TEVAL::BulkExecute(const std::string& s) {
  Trace("   >>Executing BulkExecute");
  std::unique_ptr<TXDS> list = BufferedDataSet(*this, "");
  list->SetStatement(s);
  try {
    const int count = list->CDS->Params().Count();
    for (int i = 0; i < count; ++i) {
      const std::string value = GetVarValue(list->CDS->Params()[i].Name);
      // LastVarType is the type of the variable just read by GetVarValue, so the two calls must
      // stay in this order.
      list->AssignParam(i, value, LastVarType);
    }
    Trace("   Executing query " + s);
    Trace("   Executing query in server : " + s);
    list->open();
  } catch (const std::exception& e) {
    LogLine("BulkExecute", e.what());
    Trace(std::string("   ") + e.what());
    return e.what();
  }
  TClientDataSet& rows = *list->CDS;
  if (rows.RecordCount() == 0) return "";
  const int columns = rows.FieldCount();
  // One dataset serves all the statements, which is why it is closed before each new text is set.
  std::unique_ptr<TXDS> st = BufferedDataSet(*this, "");
  std::string progress;
  try {
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const std::string text = rows.FieldText(0);
      // Rows with a blank statement are passed over.
      if (Trim(text).empty()) continue;
      const std::string types = columns > 1 ? rows.FieldText(1) : "";
      progress = columns == 3 ? rows.FieldText(2) : "";
      st->close();
      st->SetStatement(text);
      if (OnDisplayMessage) OnDisplayMessage("Executing " + text, "f");
      Trace("   Executing " + text);
      if (columns == 3 && OnDisplayMessage) OnDisplayMessage(progress, "f");
      const int count = st->CDS->Params().Count();
      for (int k = 0; k < count; ++k) {
        const std::string name = st->CDS->Params()[k].Name;
        const std::string value = GetVarValue(name);
        // A list of one column carries no type letters, so the value is bound directly as it is.
        // With more columns each parameter takes the letter at its own position, and "c" when the
        // letters run out: with "dn" the first is "d", the second "n" and a third "c".
        if (columns == 1) {
          TSqlParam& p = st->CDS->Params()[k];
          p.Value = TSqlValue::Of(value);
          p.Bound = true;
        } else {
          const std::string letter =
              k < static_cast<int>(types.size()) ? LowerCase(types.substr(k, 1)) : "c";
          st->AssignParam(k, value, letter);
        }
        Trace("   " + name + "=" + ShownValue(name, value));
      }
      st->execsql();
    }
  } catch (const std::exception& e) {
    LogLine("BulkExecute", e.what());
    // With a display handler the row's progress text is shown again; the trace line is written
    // only without one. The error itself goes back to the caller either way.
    if (OnDisplayMessage) {
      if (columns == 3) OnDisplayMessage(progress, "f");
    } else {
      Trace(std::string("   Result Error ") + e.what());
    }
    return e.what();
  }
  return "";
}

// ---- table construction ------------------------------------------------------------------

namespace {

// The letter of the column types that the definition rows name.
std::string FieldTypeLetter(TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: case ftWideString:
      return "c";
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftBytes: case ftVarBytes: case ftAutoInc: case ftLargeint: case ftFMTBcd:
      return "n";
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return "d";
    case ftMemo: case ftFmtMemo: case ftOraClob:
      return "t";
    case ftBlob: case ftGraphic: case ftOraBlob:
      return "i";
    case ftBoolean:
      return "b";
    case ftUnknown: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor:
    case ftADT: case ftArray: case ftReference: case ftDataSet: case ftVariant: case ftInterface:
    case ftIDispatch: case ftGuid:
      return "u";
    default:
      return "";
  }
}

// One row of the definition query.
struct TColumnRow {
  // Letter is stored in lower case, as FieldTypeLetter answers it, so the two can be compared
  // directly.
  std::string Name, Letter;
  int32_t Width = 0, Decimals = 0;
};

// Columns the definition query does not return count as 0, so width and decimals may be left out.
int32_t IntAt(const TClientDataSet& d, int col) {
  if (col >= d.FieldCount()) return 0;
  return d.Fields(col).AsInteger();
}

}  // namespace

// Any exception counts as not found, a bad name or a failed connection included, and is only
// logged. The caller's dataset is switched to buffered, loses its former statement and is left
// open when the table exists.
bool TEVAL::TableFound(const std::string& tablename, TXDS& q) {
  try {
    RequireIdentifier(tablename, "table");
    q.Setbuffered(true);
    q.close();
    // Whether it opens is all that is asked: no row is fetched.
    q.SetStatement("Select * from " + UpperCase(tablename) + " where 1=2");
    q.open();
    return true;
  } catch (const std::exception& e) {
    LogLine("TableFound", e.what());
    return false;
  }
}

// Brings a table in line with the rows of a definition query, which give the name, type letter,
// width and decimals of each column. A missing table is created in one statement; in an existing
// one the missing columns are added one by one. Columns the rows do not name are left alone.
void TEVAL::ConstructTable(const std::string& s, const std::string& tablename) {
  std::vector<TColumnRow> rows;
  {
    // The inner block releases the definition dataset before any statement changes a table. This
    // part stands outside the try, so an error in the definition query reaches the caller, while
    // later ones are logged here.
    std::unique_ptr<TXDS> def = BufferedDataSet(*this, "");
    def->SetStatement(s);
    def->open();
    TClientDataSet& d = *def->CDS;
    for (d.First(); !d.Eof(); d.Next())
      rows.push_back({RowText(d, 0), LowerCase(RowText(d, 1)), IntAt(d, 2), IntAt(d, 3)});
  }
  if (rows.empty()) return;
  // Counted before the first statement, so an attempt that fails is counted too.
  ++Manager(*this).TableChanges;
  const std::string kind = DbKind(*this);
  try {
    // Every name is checked before the first statement, so that a bad one
    // leaves the table as it was.
    RequireIdentifier(tablename, "table");
    for (const TColumnRow& r : rows) RequireIdentifier(r.Name, "column");
    std::unique_ptr<TXDS> exec = Manager(*this).GetXDS(nullptr);
    // All changes go through one dataset, closed before each new statement.
    auto run = [&exec](const std::string& sql) {
      exec->close();
      exec->SetSqlText(sql);
      exec->execsql();
    };
    auto definition = [&kind](const TColumnRow& r) {
      return TableColumnDefinition(kind, r.Name, r.Letter, r.Width, r.Decimals);
    };
    std::unique_ptr<TXDS> probe = Manager(*this).GetXDS(nullptr);
    if (!TableFound(tablename, *probe)) {
      std::string text;
      for (const TColumnRow& r : rows) text += ", " + definition(r);
      // Each definition was added with ", " in front; removing the first character takes away the
      // leading comma, so ", a, b" becomes " a, b".
      text.erase(0, 1);
      run("create table " + tablename + "( " + text + " )");
      return;
    }
    std::unique_ptr<TXDS> fields = BufferedDataSet(*this, "");
    // The condition is never true, so only the column descriptions come back, without rows.
    fields->SetStatement("select * from " + tablename + " where 1=2");
    fields->open();
    const TClientDataSet& present = *fields->CDS;
    for (const TColumnRow& r : rows) {
      const int col = present.FindField(r.Name);
      if (col < 0) {
        run("alter table " + tablename + " add " + definition(r));
        continue;
      }
      // Only the type letter is compared; a different width or number of decimals leaves the
      // column as it is.
      if (FieldTypeLetter(present.FieldDef(col).DataType) == r.Letter) continue;
      bool recreate = false;
      if (gf().IsService)
        LogLine("ConstructTable",
                "FieldType of " + r.Name + " is changed; not recreated in a service run");
      else
        recreate = ConfirmBox(*this, "FieldType of " + r.Name + " is changed \r" +
                                         "Delete and Recreate the field " + r.Name + "?");
      if (!recreate) continue;
      run("alter table " + tablename + " drop column " + r.Name);
      run("alter table " + tablename + " add " + definition(r));
    }
  } catch (const std::exception& e) {
    LogLine("ConstructTable", e.what());
    if (!gf().IsService) ShowMessageBox(*this, e.what());
  }
}

// ---- stored procedures ------------------------------------------------------------------

std::string TEVAL::doStoredProc(const std::string& name, const std::string& invars,
                                const std::string& outvars) {
  Trace("   Starting doStoreProc");
  Trace("   Proc Name : " + name);
  try {
    std::string rest = invars, input;
    // Each pass takes one item off the front and adds its value with "~" behind it. A quoted item
    // is taken literally, commas included; any other is the name of a variable. With x holding 5,
    // the list 'a,b',x becomes "a,b~5~".
    while (!rest.empty()) {
      // The comma after a quoted item is still in front of the rest, because that branch removes
      // the text only up to the closing quote.
      if (rest[0] == ',') rest.erase(0, 1);
      std::string value;
      if (!rest.empty() && rest[0] == '\'') {
        const size_t close = rest.find('\'', 1);
        // Without a closing quote the rest of the list is taken as one value.
        if (close == std::string::npos) {
          value = rest.substr(1);
          rest.clear();
        } else {
          value = rest.substr(1, close - 1);
          rest.erase(0, close + 1);
        }
      } else {
        const size_t comma = rest.find(',');
        value = GetVarValue(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
      }
      input += value + "~";
    }
    input = Trim(input);
    RequireIdentifier(name, "procedure");
    TXDS sp("sp", nullptr, Manager(*this).Connection, &gf());
    const std::string answer = sp.StoredProcExec(name, input, outvars);
    // The answer is read as pieces divided by "~", counted from 1, and the first empty piece ends
    // it.
    for (int k = 1;; ++k) {
      const std::string piece = gf().GetNthString(answer, k, '~');
      if (piece.empty()) break;
      const size_t eq = piece.find('=');
      // Only the first "=" divides name and value, so "p=a=b" sets p to "a=b". A piece without one
      // registers a variable of that name with an empty value.
      RegisterVar(piece.substr(0, eq), 'c', eq == std::string::npos ? "" : piece.substr(eq + 1));
    }
  } catch (const std::exception& e) {
    LogLine("doStoredProc", e.what());
    Trace(std::string("   Error Message : ") + e.what());
  }
  return "false";
}
