// Row editing of the dataset wrapper: the columns of one row are submitted
// one by one and written by one statement, with literal values for the
// "ado" family and bound parameters for the "dbx" family and buffered
// datasets.

#include <chrono>

#include "db/uXDS.h"
#include "db/uDbInternal.h"
#include "core/uDialect.h"
#include "platform/rtl/StrUtils.h"

using dbinternal::ElapsedMs;
using dbinternal::MayReconnect;

namespace {

// The separator and the closing mark of prmFields, the text form of the
// parameter list that stays readable on the dataset after a write.
const char* const kParamSeparator = "~@#~";
// Ends prmFields after the last separator. The values 5 and ab give "5~@#~ab~@#~`"; a row without
// parameters gives the mark alone.
const char kParamListEnd = '`';



// Unlike isalpha this does not depend on the locale, and the bytes of a multi-byte UTF-8 character
// count as neither letter nor digit.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A column name that the parameter parser reads whole after ":".
bool IsPlainName(const std::string& name) {
  // An empty name would leave a bare ":" in the statement. "cust_no1" passes, "cust-no" does not.
  if (name.empty()) return false;
  for (char c : name)
    if (!IsAsciiLetter(c) && !IsDigit(c) && c != '_') return false;
  return true;
}

// Digits with an optional sign, decimal point and exponent: the only form
// in which a number may stand as a literal in a statement.
bool IsNumberLiteral(const std::string& s) {
  // The scan moves i over one optional part after another; whatever is left unread at the end
  // makes the text no number.
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  while (i < n && IsDigit(s[i])) ++i, digits = true;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, digits = true;
  }
  // At least one digit is needed before the exponent, on either side of the point: "5." and ".5"
  // pass, "." and "-" do not.
  if (!digits) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    bool expDigits = false;
    while (i < n && IsDigit(s[i])) ++i, expDigits = true;
    // "1e5" and "1e-5" pass; "1e" and "1e+" stop here.
    if (!expDigits) return false;
  }
  // Text left after the number fails here, so "1 or 1" is refused although it starts with a digit.
  return i == n;
}

// The table of a row lookup or delete as the kind writes it there.
std::string EditTable(pConnection c, const std::string& table) {
  // The name must have passed RequireIdentifier before this call, since it is only joined between
  // the quotes. A kind with a null or empty quote gets the plain name.
  const char* q = StatementDialectOf(c->DbType).EditTableQuote;
  return q && *q ? q + table + q : table;
}

// The builders put a comma after every list item. An empty list has none and stays empty.
void DropFinalComma(std::string& s) {
  if (!s.empty() && s.back() == ',') s.pop_back();
}

}  // namespace

// ---- the pending row ------------------------------------------------------------

void TXDS::Submit(const std::string& FieldName, const std::string& FieldValue,
                  const std::string& DataType) {
  // Lower case makes IndexOf below find a column submitted earlier in other letters. The name must
  // pass RequireIdentifier because the builders join it into the statement text as it is.
  const std::string name = LowerCase(FieldName);
  RequireIdentifier(name, "column");
  // A missing type letter would leave FTypes one entry short of Flds.
  const std::string type = DataType.empty() ? std::string("c") : LowerCase(DataType).substr(0, 1);
  std::string value = FieldValue;
  // Converted now, not when the row is written: a BeforePost handler and a
  // retried statement see the same database text.
  if (type == "d" && !value.empty()) {
    // An empty date skips this conversion and stays empty; the builders turn it into null.
    TDateTime d;
    if (!TryStrToDateTime(value, d))
      throw EConvertError("'" + (IsSecretColumn(name) ? std::string("****") : value) +
                          "' is not a valid date and time");
    value = gf->ConvertToDBDateTime(Connection->DbType, d);
  }
  // Flds, Vals, FTypes and Commands run in parallel: entry i of each describes the same column. A
  // column submitted twice keeps its place and takes the later value and type, so no statement
  // names it twice.
  const int i = Flds.IndexOf(name);
  if (i < 0) {
    Flds.Add(name);
    Vals.Add(value);
    FTypes += type;
    Commands += 'r';
  } else {
    Vals[i] = value;
    FTypes[i] = type[0];
    Commands[i] = 'r';
  }
}

// Empties the pending row and the target of a three-step edit. The built lists, prmFields and
// EditParams keep what the last write left in them; each builder clears the lists it fills before
// filling them.
void TXDS::ClearEdit() {
  FTypes.clear();
  pTypes.clear();
  Flds.Clear();
  Vals.Clear();
  Updatetable.clear();
  updatecondition.clear();
  Commands.clear();
  Editing = false;
}

// ---- statement builders -----------------------------------------------------------

void TXDS::BuildLiteralLists() {
  // Builds the insert and update lists in one pass, with the values as literals, for AdoWrite.
  // Every item ends in a comma that the caller drops. For qty = 5 of type n the lists become
  // "qty,", "5," and "qty=5,".
  InsFields.clear();
  InsValues.clear();
  UpdFields.clear();
  TracedInsValues.clear();
  TracedUpdFields.clear();
  for (int i = 0; i < Flds.Count(); ++i) {
    const std::string& name = Flds[i];
    const std::string& v = Vals[i];
    std::string ins, upd;
    switch (FTypes[i]) {
      case 'd':
        // The value is already the kind's date text from Submit; the template around it makes it a
        // date for the server. The template's own quotes, if it has them, stay.
        ins = upd = v.empty() ? "null" : StringReplace(gf->DbDateString, ":value", v);
        break;
      case 'n':
        // A number goes into the statement without quotes, so anything but a plain number literal
        // has to stop here. An empty one is written as 0.
        if (!v.empty() && !IsNumberLiteral(v))
          throw Exception("Invalid number value '" + (IsSecretColumn(name) ? std::string("****") : v) + "' for column \"" + name +
                          "\"");
        ins = upd = v.empty() ? "0" : v;
        break;
      default:
        if (v.empty()) {
          // Empty text is inserted as null but updates the column to an empty string.
          ins = "null";
          upd = gf->MsSql_Unicode_Char + "''";
        } else {
          ins = upd = gf->MsSql_Unicode_Char + Driver().QuoteLiteral(v);
        }
    }
    InsFields += name + ",";
    InsValues += ins + ",";
    UpdFields += name + "=" + upd + ",";
    // An empty secret is traced as it is, because null or '' shows only that nothing was given.
    const bool hidden = IsSecretColumn(name) && !v.empty();
    TracedInsValues += (hidden ? std::string("'****'") : ins) + ",";
    TracedUpdFields += name + "=" + (hidden ? std::string("'****'") : upd) + ",";
  }
}

void TXDS::BuildParamLists() {
  // Builds the same lists with ":name" markers in place of values and collects the values in
  // EditParams. Take a = 1 (n), b empty (c) and d = x (c): InsValues becomes ":a,null,:d," and
  // EditParams holds 1 and x. Null columns take no parameter, so the order of EditParams is the
  // order of the markers.
  InsFields.clear();
  InsValues.clear();
  UpdFields.clear();
  prmFields.clear();
  pTypes.clear();
  EditParams.clear();
  auto addParam = [this](const std::string& value, const std::string& type) {
    EditParams.push_back({value, type});
    prmFields += value + kParamSeparator;
    pTypes += type;
  };
  for (int i = 0; i < Flds.Count(); ++i) {
    const std::string& name = Flds[i];
    const std::string& v = Vals[i];
    // RequireIdentifier alone is not enough here, since the name also serves as the parameter's
    // name. A marker read only in part would no longer match its value.
    if (!IsPlainName(name))
      throw Exception("Column name \"" + name + "\" cannot be bound as a parameter");
    const char type = FTypes[i];
    std::string ins, upd;
    if (type == 'n') {
      ins = ":" + name;
      upd = name + "= :" + name;
      addParam(v.empty() ? "0" : v, "n");
    } else if (v.empty()) {
      // Empty text and empty dates are written as null in both lists, and nothing is bound for
      // them.
      ins = "null";
      upd = name + "=null";
    } else if (type == 'd') {
      // The value is already the kind's date text: the template converts it
      // on the server, so it is bound as a character value.
      ins = StringReplace(gf->DbDateString, "':value'", ":" + name);
      upd = name + "=" + ins;
      addParam(v, "c");
    } else {
      ins = ":" + name;
      upd = name + "=:" + name;
      addParam(v, std::string(1, type));
    }
    InsFields += name + ",";
    InsValues += ins + ",";
    UpdFields += upd + ",";
  }
  prmFields += kParamListEnd;
}

// ---- insert and update --------------------------------------------------------------

void TXDS::insert(const std::string& table) {
  // An ADO dataset in buffered mode takes the parameter path like the "dbx" family. Only the
  // unbuffered one writes literals.
  const bool adoMember = IsAdo() && !fcds;
  if (!adoMember) {
    // The handler runs before the lists are built, so columns it submits or changes are part of
    // the statement. For the ADO path AdoWrite does this itself, once per attempt.
    if (BeforePost) BeforePost();
    BuildParamLists();
    if (InsFields.empty()) return;
    RequireIdentifier(table, "table");
    DropFinalComma(InsFields);
    DropFinalComma(InsValues);
  }
  const auto start = std::chrono::steady_clock::now();
  if (adoMember)
    ainsert(table);
  else if (fcds)
    cinsert(table);
  else
    dinsert(table);
  gf->dbtimetaken += ElapsedMs(start);
  // Reached only when the write returns. If it raises, the submitted columns stay pending on the
  // dataset.
  ClearEdit();
}

// Follows the same steps as insert; an empty where reaches the writers as no condition, and the
// statement then covers every row of the table.
void TXDS::update(const std::string& table, const std::string& where) {
  const bool adoMember = IsAdo() && !fcds;
  if (!adoMember) {
    if (BeforePost) BeforePost();
    BuildParamLists();
    if (UpdFields.empty()) return;
    RequireIdentifier(table, "table");
    DropFinalComma(UpdFields);
  }
  const auto start = std::chrono::steady_clock::now();
  if (adoMember)
    aupdate(table, where);
  else if (fcds)
    cupdate(table, where);
  else
    dupdate(table, where);
  gf->dbtimetaken += ElapsedMs(start);
  ClearEdit();
}

void TXDS::ainsert(const std::string& table) { AdoWrite("ainsert", table, "", false); }
void TXDS::aupdate(const std::string& table, const std::string& where) {
  AdoWrite("aupdate", table, where, true);
}

void TXDS::AdoWrite(const std::string& method, const std::string& table, const std::string& where,
                    bool isUpdate) {
  const std::string quoted = "\"" + table + "\"";
  // Other runs may write the same rows at the same time: with a handler that
  // can pick fresh values, a clash is tried again.
  const int attempts = BeforePost ? 9 : 1;
  // Each pass runs the handler and builds the statement anew, so a value the handler replaced
  // after a clash reaches the next attempt.
  for (int attempt = 1;; ++attempt) {
    try {
      if (BeforePost) BeforePost();
      BuildLiteralLists();
      if ((isUpdate ? UpdFields : InsFields).empty()) return;
      RequireIdentifier(table, "table");
      DropFinalComma(InsFields);
      DropFinalComma(InsValues);
      DropFinalComma(UpdFields);
      DropFinalComma(TracedInsValues);
      DropFinalComma(TracedUpdFields);
      // Called twice, with the real lists for the query and with the masked ones for the trace, so
      // both texts have the same form.
      auto build = [&](TStringList& sql, const std::string& values, const std::string& sets) {
        sql.Clear();
        if (isUpdate) {
          sql.Add("update " + quoted + " set " + sets);
          if (!where.empty()) sql.Add(" where " + where);
        } else {
          sql.Add("insert into " + quoted + " (" + InsFields + ") values (" + values + ")");
        }
      };
      TSqlQuery& q = Query();
      q.Close();
      build(q.SQL(), InsValues, UpdFields);
      TStringList traced;
      build(traced, TracedInsValues, TracedUpdFields);
      Trace(traced.Text());
      SetAdoTimeout();
      q.ExecSQL();
      return;
    } catch (const EUnsafeIdentifier&) {
      // A refused name would be refused again on every attempt, so it leaves at once, without a
      // log line.
      throw;
    } catch (const Exception& e) {
      LogError(method, MaskSecrets(e.Message()));
      // Without a handler the first failure is raised. With one, failures one to eight are only
      // logged and the ninth is raised.
      if (attempt >= attempts) RaiseMasked(e);
    }
  }
}

void TXDS::DriverWrite(const std::string& statement, const std::string& where) {
  TSqlQuery& q = Query();
  q.Close();
  q.SQL().Clear();
  q.SQL().Add(statement);
  if (!where.empty()) q.SQL().Add(" where " + where);
  // prmNo counts from 1 while AssignParam takes a position from 0. The list's parameters come
  // first in the text, because the condition is added after them, so entry k belongs to marker k.
  for (size_t k = 0; k < EditParams.size(); ++k) {
    prmNo = static_cast<int>(k) + 1;
    prmValues = EditParams[k].Value;
    AssignParam(prmNo - 1, prmValues, EditParams[k].Type);
  }
  Trace(q.SQLText());
  try {
    q.ExecSQL();
  } catch (const Exception& e) {
    RaiseMasked(e);
  }
}

void TXDS::dinsert(const std::string& table) {
  // Relies on insert having dropped the final commas of both lists.
  DriverWrite("insert into " + table + " (" + InsFields + ") values (" + InsValues + ")", "");
}

void TXDS::dupdate(const std::string& table, const std::string& where) {
  DriverWrite("update " + table + " set " + UpdFields, where);
}

void TXDS::BufferedWrite(const std::string& method, const std::string& statement) {
  TSqlQuery& q = Query();
  for (;;) {
    try {
      // Statement and parameters are set inside the loop, so a pass after a reconnect starts with
      // a complete set from EditParams.
      CDS->CommandText = statement;
      for (size_t k = 0; k < EditParams.size(); ++k) {
        prmNo = static_cast<int>(k) + 1;
        prmValues = EditParams[k].Value;
        CAssignParam(prmNo - 1, prmValues, EditParams[k].Type);
      }
      Trace(CDS->CommandText);
      // The provider runs the client's command text on the driver query.
      q.Close();
      q.UseStatement(CDS->Statement());
      // The values were assigned on the client dataset. The driver query can take them only once
      // it has the statement that names the parameters.
      CopyCdsParamsToDriver();
      q.ExecSQL();
      return;
    } catch (const Exception& e) {
      LogError(method, MaskSecrets(e.Message()));
      if (gf->IsService) RaiseMasked(e);
      // A service, or an error MayReconnect does not accept, passes the failure to the caller.
      // Only the remaining cases try to renew the connection.
      if (!MayReconnect(e, Connection)) RaiseMasked(e);
      const bool again = Connection->ReConnectToDatabase && Connection->ReConnectToDatabase();
      CDS->Close();
      Setbuffered(true);
      if (!again) return;
    }
  }
}

void TXDS::cinsert(const std::string& table) {
  BufferedWrite("cinsert",
                "insert into " + table + " (" + InsFields + ") values (" + InsValues + ")");
}

void TXDS::cupdate(const std::string& table, const std::string& where) {
  BufferedWrite("cupdate",
                "update " + table + " set " + UpdFields + (where.empty() ? "" : " where " + where));
}

// ---- three-step edits ---------------------------------------------------------------

void TXDS::Append(const std::string& table) {
  // Drops columns submitted earlier, so Submit belongs between Append and Post.
  ClearEdit();
  Editing = false;
  Inserting = true;
  Updatetable = table;
}

void TXDS::Edit(const std::string& table, const std::string& where) {
  // This must come before the fields below are set, since ClearEdit resets the table, the
  // condition and Editing.
  ClearEdit();
  Editing = true;
  Inserting = false;
  Updatetable = table;
  updatecondition = where;
}

void TXDS::Post() {
  if (Editing)
    update(Updatetable, updatecondition);
  else if (Inserting)
    insert(Updatetable);
  // A write with no submitted columns can return before its own ClearEdit; this one drops the
  // target table and condition in that case too.
  ClearEdit();
}

void TXDS::AddOrEdit(const std::string& table, const std::string& where) {
  // The lookup uses the same driver query but leaves the submitted columns alone, so they go into
  // whichever statement follows.
  if (FindRecord(table, where))
    update(table, where);
  else
    insert(table);
}

// ---- finding and deleting -------------------------------------------------------------

bool TXDS::FindMember(const std::string& table, const std::string& where) {
  TSqlQuery& q = Query();
  q.Close();
  q.SQL().Clear();
  // Without a condition the question is whether the table holds any row.
  q.SQL().Add("select * from " + table + (where.empty() ? "" : " where " + where));
  Trace(q.SQLText());
  bool found = false;
  try {
    q.Open();
    found = !q.IsEmpty();
  } catch (...) {
    // A failed open also leaves the query closed and its text empty, as a normal return does.
    q.Close();
    q.SQL().Clear();
    throw;
  }
  q.Close();
  q.SQL().Clear();
  return found;
}

bool TXDS::FindRecord(const std::string& table, const std::string& where) {
  // The check comes before EditTable, which joins the name into the statement text.
  RequireIdentifier(table, "table");
  return FindMember(EditTable(Connection, table), where);
}

void TXDS::DeleteMember(const std::string& table, const std::string& where) {
  TSqlQuery& q = Query();
  q.Close();
  q.SQL().Clear();
  q.SQL().Add("delete from " + table);
  // With an empty condition the statement deletes every row of the table.
  if (!where.empty()) q.SQL().Add(" where " + where);
  if (IsAdo()) SetAdoTimeout();
  q.ExecSQL();
}

void TXDS::DeleteRecord(const std::string& table, const std::string& where) {
  RequireIdentifier(table, "table");
  const std::string quoted = EditTable(Connection, table);
  if (Connection->DbType != "access") {
    const auto start = std::chrono::steady_clock::now();
    DeleteMember(quoted, where);
    gf->dbtimetaken += ElapsedMs(start);
    return;
  }
  // An Access file locked by another run refuses the delete for a while.
  for (int attempt = 1;; ++attempt) {
    try {
      DeleteMember(quoted, where);
      return;
    } catch (const Exception& e) {
      LogError("DeleteRecord", e.Message());
      // Failures 1 to 99 are logged and tried again at once; the hundredth is logged and raised.
      if (attempt >= 100) throw;
    }
  }
}
