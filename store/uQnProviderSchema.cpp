// Schema helpers per database kind: column definitions, tables, columns and
// constraints created, changed, dropped and probed in each kind's own words.
// Only "postgre" and "mysql" run here for real; the other kinds keep the
// statement shapes that their servers accept.
#include <exception>
#include <memory>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

constexpr const char* kUnit = "uQnProvider";

enum class TKind { Access, MsSql, MySql, Oracle, Other };

// Compared exactly: a kind written otherwise falls to the last branch, as
// "postgre" does.
TKind KindOf(const TDBManager* dbm) {
  const std::string k = dbm->Connection ? dbm->Connection->DbType : std::string();
  if (k == "access") return TKind::Access;
  if (k == "ms sql") return TKind::MsSql;
  if (k == "mysql") return TKind::MySql;
  if (k == "oracle") return TKind::Oracle;
  return TKind::Other;
}

bool Bracketed(TKind k) { return k == TKind::Access || k == TKind::MsSql; }

// The table name as the statements write it: upper-cased, in brackets on
// the kinds that quote names that way.
std::string TableOf(TKind k, const std::string& table) {
  const std::string t = UpperCase(table);
  return Bracketed(k) ? "[" + t + "]" : t;
}

std::string Numeric(int32_t w, int32_t d) { return "  NUMERIC(" + IntToStr(w) + "," + IntToStr(d) + ")"; }

// The type part of a column definition. Its leading blanks are part of the
// statements other units build from it. PostgreSQL and MySQL have no IMAGE
// type and their DATE drops the time of day, so they take their binary and
// date-time types instead.
std::string TypePart(TKind k, const std::string& letter, int32_t w, int32_t d) {
  const std::string W = IntToStr(w);
  if (letter == "N") {
    switch (k) {
      case TKind::Access: return w <= 5 && d == 0 ? "  INTEGER" : "  DOUBLE";
      case TKind::MySql: return Numeric(w, d) + " Default 0";
      default: return Numeric(w, d);
    }
  }
  if (letter == "C") {
    switch (k) {
      case TKind::Access: return w >= 255 ? " Memo" : "  Text(" + W + ")";
      case TKind::MsSql: return "  VARCHAR(" + W + ")";
      case TKind::MySql:
        return (w >= 255 ? std::string(" Text") : "  VARCHAR(" + W + ")") +
               (w == 1 ? " Default null" : " Default ''");
      case TKind::Oracle: return "  VARCHAR2(" + W + ")";
      default: return "  VARCHAR(" + W + ")";
    }
  }
  if (letter == "D") {
    switch (k) {
      case TKind::MsSql: return "  DATETIME";
      case TKind::MySql: return "  DATETIME Default '1900/01/01'";
      case TKind::Other: return "  TIMESTAMP";
      default: return "  DATE";
    }
  }
  if (letter == "T") {
    switch (k) {
      case TKind::Access: return " Memo";
      case TKind::MsSql: return "  VARCHAR(MAX)";
      case TKind::MySql: return " Text Default ''";
      case TKind::Oracle: return "  CLOB";
      default: return "  Text";
    }
  }
  if (letter == "I") {
    switch (k) {
      case TKind::Access: return " Memo";
      case TKind::MsSql: return "  IMAGE";
      case TKind::MySql: return " LONGBLOB Default ''";
      case TKind::Oracle: return "  BLOB";
      default: return "  BYTEA";
    }
  }
  return "";
}

// Names reach these statements from definitions, so anything that is not a
// plain identifier is refused before a statement is built.
void RequireName(TGeneralFunctions& gf, const char* method, const char* what, const std::string& name) {
  if (IsSafeIdentifier(name)) return;
  const std::string msg = std::string("Invalid ") + what + " name \"" + name + "\"";
  gf.LogError(kUnit, method, msg);
  throw Exception(msg);
}


// Messages of a missing table or column, which Deletefields expects.
bool IsMissingObject(const std::string& message) {
  static const char* const kExpected[] = {"table does not exist", "field not found in table",
                                          "invalid column name", "does not exist",
                                          "doesn't exist", "check that"};
  const std::string m = LowerCase(message);
  for (const char* e : kExpected)
    if (m.find(e) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string TQnProvider::GetJoinStr(const std::string& Fname, const std::string& DType,
                                    int32_t Width, int32_t Dec) {
  const TKind k = KindOf(dbm);
  const std::string name = Bracketed(k) ? "[" + Fname + "]" : Fname;
  return name + TypePart(k, UpperCase(DType), Width, Dec);
}

void TQnProvider::CreateTable(const std::string& TableName, const std::string& FName) {
  RequireName(gf(), "CreateTable", "table", TableName);
  const TKind k = KindOf(dbm);
  const std::string T = TableOf(k, TableName);
  std::string sql;
  if (!FName.empty()) {
    sql = Bracketed(k) ? "Create Table " + T + " (" + FName + ")" : "Create Table " + T + "(" + FName + ")";
  } else {
    switch (k) {
      case TKind::Access: sql = "Create Table " + T + " (" + TableName + "id double)"; break;
      case TKind::MsSql: sql = "Create Table " + T + " (" + TableName + "id integer)"; break;
      case TKind::MySql: sql = "Create Table " + T + "(" + TableName + "id decimal(16))"; break;
      default: sql = "Create Table " + T + "(" + TableName + "id integer)"; break;
    }
  }
  // MySQL and MariaDB accept only ENGINE= for the storage engine.
  if (k == TKind::MySql) sql += " ENGINE=InnoDB";
  try {
    q->close();
    q->SetSqlText(sql);
    q->execsql();
    q->close();
  } catch (const std::exception& e) {
    q->close();
    const std::string line = "TablesCreated ~ " + TableName + "  " + e.what();
    gf().Trace(line);
    gf().LogError(kUnit, "CreateTable", line);
  }
}

void TQnProvider::CreateField(const std::string& TableName, const std::string& FName,
                              const std::string& DType, int32_t FWidth, int32_t FDec) {
  RequireName(gf(), "CreateField", "table", TableName);
  RequireName(gf(), "CreateField", "column", FName);
  const TKind k = KindOf(dbm);
  const std::string col = GetJoinStr(FName, DType, FWidth, FDec);
  ErrorStr.clear();
  try {
    q->close();
    q->SetSqlText("Alter table " + TableOf(k, TableName) + " add " + col);
    q->execsql();
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    gf().Trace(ErrorStr);
    gf().LogError(kUnit, "CreateField", ErrorStr);
  }
}

std::string TQnProvider::EditField(const std::string& TableName, const std::string& FName,
                                   const std::string& DType, int32_t FWidth, int32_t FDec) {
  RequireName(gf(), "EditField", "table", TableName);
  RequireName(gf(), "EditField", "column", FName);
  if (gf().RemoteLogin) return "";
  const TKind k = KindOf(dbm);
  const std::string T = TableOf(k, TableName);
  const std::string col = GetJoinStr(FName, DType, FWidth, FDec);
  ErrorStr.clear();
  std::string sql;
  switch (k) {
    case TKind::Access: sql = "Alter table " + T + " modify " + col; break;
    case TKind::MsSql: sql = "Alter table " + T + " alter column " + col; break;
    case TKind::Other: {
      // PostgreSQL changes a type with ALTER COLUMN ... TYPE. Text types take
      // the implicit conversion, which refuses a value that no longer fits;
      // the others need the cast spelled out, or even an empty column could
      // not change from text to a number or date. An explicit cast to
      // VARCHAR(n) would cut long values silently, hence not for "C".
      const std::string letter = UpperCase(DType);
      const std::string type = Trim(TypePart(k, letter, FWidth, FDec));
      sql = "Alter table " + T + " alter column " + FName + " TYPE " + type;
      if (letter == "N" || letter == "D" || letter == "I") sql += " USING " + FName + "::" + type;
      break;
    }
    default: sql = "Alter table " + T + " modify " + col; break;
  }
  const std::string& cn = gf().connectionname;
  try {
    if (!dbm->InTransaction()) dbm->StartTransaction(cn);
    q->close();
    q->SetSqlText(sql);
    q->execsql();
    // Also the caller's transaction, when it had one open.
    if (dbm->InTransaction()) dbm->Commit(cn);
    return "";
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    try {
      if (dbm->InTransaction()) dbm->RollBack(cn);
    } catch (const std::exception& r) {
      gf().LogError(kUnit, "EditField", r.what());
    }
    return "Column[" + FName +
           "] to be modified must be empty to change datatype or to decrease width or decimal.";
  }
}

void TQnProvider::Deletefields(const std::string& TableName, const std::string& FieldName) {
  RequireName(gf(), "Deletefields", "table", TableName);
  RequireName(gf(), "Deletefields", "column", FieldName);
  const TKind k = KindOf(dbm);
  const std::string f = Bracketed(k) ? "[" + FieldName + "]" : FieldName;
  try {
    q->close();
    q->SetSqlText("Alter table " + TableOf(k, TableName) + " Drop Column " + f);
    q->execsql();
  } catch (const std::exception& e) {
    if (!IsMissingObject(e.what()))
      gf().Trace("Not able to drop field '" + FieldName + "'\r" + e.what());
  }
}

void TQnProvider::DropTable(const std::string& TableName) {
  RequireName(gf(), "DropTable", "table", TableName);
  try {
    q->close();
    q->SetSqlText("Drop Table " + UpperCase(TableName));
    q->execsql();
    q->close();
  } catch (const std::exception& e) {
    q->close();
    const std::string line = "Cannot Drop Table  ~ " + TableName + "  " + e.what();
    gf().Trace(line);
    gf().LogError(kUnit, "DropTable", line);
  }
}

void TQnProvider::AddConstraint(const std::string& TableName, const std::string& Constraints) {
  RequireName(gf(), "AddConstraint", "table", TableName);
  if (gf().RemoteLogin) return;
  const TKind k = KindOf(dbm);
  const std::string T = TableOf(k, TableName);
  // The constraint is a full clause written by the system's own callers.
  const std::string sql = k == TKind::Access ? "Alter table " + T + " add constraint " + Constraints
                                             : "Alter table " + T + " add Constraint " + Constraints;
  try {
    q->close();
    q->SetSqlText(sql);
    q->execsql();
  } catch (const std::exception&) {
  }
}

void TQnProvider::DropConstraint(const std::string& TableName, const std::string& Constraints) {
  RequireName(gf(), "DropConstraint", "table", TableName);
  RequireName(gf(), "DropConstraint", "constraint", Constraints);
  if (gf().RemoteLogin) return;
  const TKind k = KindOf(dbm);
  const std::string T = TableOf(k, TableName);
  std::string sql;
  switch (k) {
    case TKind::Access: sql = "Alter table " + T + " drop constraint " + Constraints; break;
    case TKind::MySql:
      // MySQL drops a primary key without a name; the callers name theirs
      // with a leading upper-case "P".
      sql = Constraints[0] == 'P' ? "Alter table " + T + " drop primary key "
                                  : "Alter table " + T + " drop foreign key " + Constraints;
      break;
    default: sql = "Alter table " + T + " drop Constraint " + Constraints; break;
  }
  try {
    q->close();
    q->SetSqlText(sql);
    q->execsql();
  } catch (const std::exception&) {
  }
}

std::string TQnProvider::GetConstraintName(const std::string& Tablenm) {
  RequireName(gf(), "GetConstraintName", "table", Tablenm);
  const TKind k = KindOf(dbm);
  if (k != TKind::MsSql && k != TKind::Oracle) return "";
  std::unique_ptr<TXDS> ds(dbm->GetXDS(nullptr));
  ds->Setbuffered(true);
  const std::string L = gf().SQLLower;
  const std::string Q = ds->Quote(LowerCase(Tablenm));
  if (k == TKind::MsSql)
    ds->CDS->CommandText = " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE " + L +
                           "(TABLE_NAME) = " + Q;
  else
    ds->CDS->CommandText = "Select constraint_name from user_constraints where " + L + "(Table_name) = " + Q;
  std::string result;
  ds->open();
  for (; !ds->eof(); ds->next()) result = ds->fieldbyname("constraint_name")->AsString();
  ds->close();
  return result;
}

bool TQnProvider::TableFound(const std::string& Tablename) {
  RequireName(gf(), "TableFound", "table", Tablename);
  // A statement that returns no rows: the answer needs no data, and on
  // PostgreSQL a failure inside a transaction is undone by the driver's
  // savepoint alone.
  const std::string sql = "Select * from " + TableOf(KindOf(dbm), Tablename) + " where 1=2";
  try {
    q->close();
    q->SetSqlText(sql);
    q->SetActive(true);
    return q->Active();
  } catch (const std::exception&) {
    q->close();
    return false;
  }
}

bool TQnProvider::FieldFound(const std::string& FldName, const std::string& TblName) {
  RequireName(gf(), "FieldFound", "table", TblName);
  RequireName(gf(), "FieldFound", "column", FldName);
  std::unique_ptr<TXDS> ds(dbm->GetXDS(nullptr));
  ds->Setbuffered(true);
  ds->CDS->CommandText = "select " + FldName + " from " + TblName + " where 1=2 ";
  bool found = false;
  try {
    ds->open();
    if (gf().RemoteLogin) ds->SetActive(true);
    found = ds->Active();
  } catch (const std::exception&) {
    found = false;
  }
  ds->close();
  return found;
}
