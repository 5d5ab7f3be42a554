// Schema helpers per database kind: column definitions, tables, columns and
// constraints created, changed, dropped and probed in each kind's own words.
// Only "postgre" and "mysql" run here for real; the other kinds keep the
// statement shapes that their servers accept.
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "core/uDialect.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

constexpr const char* kUnit = "uQnProvider";

// The kind's words; the kind is compared exactly, so one written otherwise
// takes the words of the kinds without a branch of their own, as "postgre"
// does.
const TSchemaDialect& DialectFor(const TDBManager* dbm) {
  return SchemaDialectOf(dbm->Connection ? dbm->Connection->DbType : std::string());
}

using TFills = std::initializer_list<std::pair<const char*, std::string>>;

std::string Named(const TSchemaDialect& k, const std::string& name) {
  return std::string(k.NameOpen) + name + k.NameClose;
}

// The table name as the statements write it: upper-cased, bracketed where
// the kind quotes names that way.
std::string TableOf(const TSchemaDialect& k, const std::string& table) {
  return Named(k, UpperCase(table));
}

// The type part of a column definition for the upper-cased letter; "" for
// a letter without a type. Its leading blanks are part of the statements
// other units build from it.
std::string TypePart(const TSchemaDialect& k, const std::string& letter, int32_t w, int32_t d) {
  const TFills wd = {{"w", IntToStr(w)}, {"d", IntToStr(d)}};
  if (letter == "N")
    return FillTemplate(k.SmallNumberType && w <= 5 && d == 0 ? k.SmallNumberType : k.NumberType,
                        wd);
  if (letter == "C") {
    std::string type = FillTemplate(k.LongCharType && w >= 255 ? k.LongCharType : k.CharType, wd);
    const char* deflt = k.FlagCharDefault && w == 1 ? k.FlagCharDefault : k.CharDefault;
    return deflt ? type + deflt : type;
  }
  if (letter == "D") return k.DateType;
  if (letter == "T") return k.LongTextType;
  if (letter == "I") return k.ImageType;
  return "";
}

}  // namespace

std::string TQnProvider::GetJoinStr(const std::string& Fname, const std::string& DType,
                                    int32_t Width, int32_t Dec) {
  const TSchemaDialect& k = DialectFor(dbm);
  return Named(k, Fname) + TypePart(k, UpperCase(DType), Width, Dec);
}

void TQnProvider::CreateTable(const std::string& TableName, const std::string& FName) {
  RequireName("CreateTable", TableName, "table");
  ++dbm->TableChanges;
  const TSchemaDialect& k = DialectFor(dbm);
  const std::string sql =
      FillTemplate(FName.empty() ? k.CreateKeyTable : k.CreateTable,
                   {{"T", TableOf(k, TableName)}, {"t", TableName}, {"list", FName}});
  try {
    q->close();
    q->SetSqlText(sql);
    q->execsql();
    q->close();
  } catch (const std::exception& e) {
    q->close();
    // The line is the whole error-log line, without the unit and method.
    const std::string line = "TablesCreated ~ " + TableName + "  " + e.what();
    gf().Trace(line);
    gf().DoDebug->Log(line);
  }
}

void TQnProvider::CreateField(const std::string& TableName, const std::string& FName,
                              const std::string& DType, int32_t FWidth, int32_t FDec) {
  RequireName("CreateField", TableName, "table");
  RequireName("CreateField", FName, "column");
  AddColumns(TableName, GetJoinStr(FName, DType, FWidth, FDec));
}

void TQnProvider::AddColumns(const std::string& TableName, const std::string& Columns) {
  ++dbm->TableChanges;
  ErrorStr.clear();
  try {
    q->close();
    q->SetSqlText("Alter table " + TableOf(DialectFor(dbm), TableName) + " add " + Columns);
    q->execsql();
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    gf().Trace(ErrorStr);
    gf().DoDebug->Log(ErrorStr);
  }
}

void TQnProvider::CreateFields(const std::string& TableName, const std::vector<TNewField>& Fields) {
  const TSchemaDialect& k = DialectFor(dbm);
  if (!k.AddFieldSeparator || Fields.size() < 2) {
    ErrorStr.clear();
    for (const TNewField& f : Fields) {
      CreateField(TableName, f.FName, f.DType, f.FWidth, f.FDec);
      if (!ErrorStr.empty()) return;
    }
    return;
  }
  RequireName("CreateFields", TableName, "table");
  std::string cols;
  for (const TNewField& f : Fields) {
    RequireName("CreateFields", f.FName, "column");
    cols += (cols.empty() ? "" : k.AddFieldSeparator) + GetJoinStr(f.FName, f.DType, f.FWidth, f.FDec);
  }
  AddColumns(TableName, cols);
}

std::string TQnProvider::EditField(const std::string& TableName, const std::string& FName,
                                   const std::string& DType, int32_t FWidth, int32_t FDec) {
  RequireName("EditField", TableName, "table");
  RequireName("EditField", FName, "column");
  ++dbm->TableChanges;
  if (gf().RemoteLogin) return "";
  const TSchemaDialect& k = DialectFor(dbm);
  const std::string col = GetJoinStr(FName, DType, FWidth, FDec);
  ErrorStr.clear();
  // A kind that changes the type by its name alone (PostgreSQL) takes the
  // type without its blanks, and the cast spelled out for the letters that
  // text does not convert to by itself (an explicit cast to VARCHAR(n)
  // would cut long values silently, hence not for "C").
  const std::string letter = UpperCase(DType);
  const TFills fills = {{"T", TableOf(k, TableName)},
                        {"col", col},
                        {"f", FName},
                        {"type", Trim(TypePart(k, letter, FWidth, FDec))}};
  std::string sql = FillTemplate(k.EditField, fills);
  if (k.EditFieldCast && letter.size() == 1 &&
      std::string(k.EditCastLetters).find(letter) != std::string::npos)
    sql += FillTemplate(k.EditFieldCast, fills);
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
      // Also a transaction the server ended by itself: the connection takes
      // no statement until it is rolled back.
      dbm->RollBack(cn);
    } catch (const std::exception& r) {
      gf().LogError(kUnit, "EditField", r.what());
    }
    return "Column[" + FName +
           "] to be modified must be empty to change datatype or to decrease width or decimal.";
  }
}

void TQnProvider::Deletefields(const std::string& TableName, const std::string& FieldName) {
  RequireName("Deletefields", TableName, "table");
  RequireName("Deletefields", FieldName, "column");
  ++dbm->TableChanges;
  const TSchemaDialect& k = DialectFor(dbm);
  try {
    q->close();
    q->SetSqlText("Alter table " + TableOf(k, TableName) + " Drop Column " + Named(k, FieldName));
    q->execsql();
  } catch (const ESqlError& e) {
    // A missing table or column is what dropping a column expects; the
    // driver tells it from the server's own codes.
    if (!e.MissingObject) gf().Trace("Not able to drop field '" + FieldName + "'\r" + e.what());
  } catch (const std::exception& e) {
    gf().Trace("Not able to drop field '" + FieldName + "'\r" + e.what());
  }
}

void TQnProvider::DropTable(const std::string& TableName) {
  RequireName("DropTable", TableName, "table");
  ++dbm->TableChanges;
  try {
    q->close();
    q->SetSqlText("Drop Table " + UpperCase(TableName));
    q->execsql();
    q->close();
  } catch (const std::exception& e) {
    q->close();
    const std::string line = "Cannot Drop Table  ~ " + TableName + "  " + e.what();
    gf().Trace(line);
    gf().DoDebug->Log(line);
  }
}

void TQnProvider::AddConstraint(const std::string& TableName, const std::string& Constraints) {
  RequireName("AddConstraint", TableName, "table");
  if (gf().RemoteLogin) return;
  const TSchemaDialect& k = DialectFor(dbm);
  // The constraint is a full clause written by the system's own callers.
  const std::string sql =
      FillTemplate(k.AddConstraint, {{"T", TableOf(k, TableName)}, {"con", Constraints}});
  try {
    q->close();
    q->SetSqlText(sql);
    q->execsql();
  } catch (const std::exception&) {
  }
}

void TQnProvider::DropConstraint(const std::string& TableName, const std::string& Constraints) {
  RequireName("DropConstraint", TableName, "table");
  RequireName("DropConstraint", Constraints, "constraint");
  if (gf().RemoteLogin) return;
  const TSchemaDialect& k = DialectFor(dbm);
  // A kind that drops a primary key without its name (MySQL): the callers
  // name theirs with a leading upper-case "P".
  const bool primary = k.DropPrimaryKey && Constraints[0] == 'P';
  const std::string sql = FillTemplate(primary ? k.DropPrimaryKey : k.DropConstraint,
                                       {{"T", TableOf(k, TableName)}, {"con", Constraints}});
  try {
    q->close();
    q->SetSqlText(sql);
    q->execsql();
  } catch (const std::exception&) {
  }
}

std::string TQnProvider::GetConstraintName(const std::string& Tablenm) {
  RequireName("GetConstraintName", Tablenm, "table");
  const TSchemaDialect& k = DialectFor(dbm);
  if (!k.ConstraintNameSql) return "";
  auto ds = dbm->GetXDS(nullptr);
  ds->Setbuffered(true);
  ds->CDS->CommandText = FillTemplate(
      k.ConstraintNameSql, {{"L", gf().SQLLower}, {"Q", ds->Quote(LowerCase(Tablenm))}});
  std::string result;
  ds->open();
  for (; !ds->eof(); ds->next()) result = ds->fieldbyname("constraint_name")->AsString();
  ds->close();
  return result;
}

bool TQnProvider::TableFound(const std::string& Tablename) {
  RequireName("TableFound", Tablename, "table");
  // A statement that returns no rows: the answer needs no data, and on
  // PostgreSQL a failure inside a transaction is undone by the driver's
  // savepoint alone.
  const std::string sql = "Select * from " + TableOf(DialectFor(dbm), Tablename) + " where 1=2";
  q->close();
  q->SetSqlText(sql);
  // A missing table is an answer, not an error of the run.
  return q->TryOpen() && q->Active();
}

bool TQnProvider::FieldFound(const std::string& FldName, const std::string& TblName) {
  RequireName("FieldFound", TblName, "table");
  RequireName("FieldFound", FldName, "column");
  std::unique_ptr<TXDS> ds(dbm->GetXDS(nullptr));
  ds->Setbuffered(true);
  ds->CDS->CommandText = "select " + FldName + " from " + TblName + " where 1=2 ";
  bool found = ds->TryOpen();
  if (found && gf().RemoteLogin) found = ds->TryOpen();
  found = found && ds->Active();
  ds->close();
  return found;
}
