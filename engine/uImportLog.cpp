// The import's log tables: one "importdatadetails" row per run, one
// "importdataexceptions" row per transaction that failed to save, both
// carrying the run's id. A failure to write them never stops an import.

#include <cmath>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "engine/uImport.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uValidate.h"

namespace {

// Values fit the columns: a longer text is cut (the result file keeps it
// whole), and a number with more digits than its column becomes null
// rather than losing the row.
std::string Fit(const std::string& text, int chars) {
  return static_cast<int>(Utf8Length(text)) <= chars ? text : Utf8Copy(text, 1, chars);
}
bool Fits(double value, int digits) { return std::fabs(value) < std::pow(10.0, digits); }

void SubmitNumber(TXDS& q, const std::string& name, int64_t value, int digits, bool update) {
  if (Fits(static_cast<double>(value), digits))
    q.Submit(name, IntToStr(value), "n");
  else if (update)
    q.Submit(name, "", "c");
}

}  // namespace

std::string TImport::DetailsTableSql(const std::string& dbType) {
  const TImportLogDialect* t = ImportLogDialectOf(dbType);
  return t ? t->Details : "";
}

std::string TImport::ExceptionsTableSql(const std::string& dbType) {
  const TImportLogDialect* t = ImportLogDialectOf(dbType);
  return t ? t->Exceptions : "";
}

bool TImport::IsMySql() const {
  return zyv->dbm->Connection && LowerCase(zyv->dbm->Connection->DbType) == "mysql";
}

void TImport::CreateLogTables(bool Details) {
  const std::string kind = zyv->dbm->Connection ? zyv->dbm->Connection->DbType : "";
  auto make = [&](const char* table, const std::string& sql) {
    if (zyv->TableFound(table)) return;
    if (sql.empty()) throw Exception(std::string("No creation text of the table ") + table + " for " + kind);
    // Where creating a table commits, creating it inside the caller's
    // transaction would commit the caller's work so far and leave the rest
    // outside any transaction: the run goes without its log rows instead.
    if (zyv->dbm->InTransaction() && StatementDialectOf(kind).DdlEndsTransaction)
      throw Exception(std::string("The table ") + table + " is missing and cannot be created inside a transaction");
    std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
    q->SetSqlText(sql);
    q->execsql();
  };
  if (Details) make("importdatadetails", DetailsTableSql(kind));
  make("importdataexceptions", ExceptionsTableSql(kind));
}

void TImport::LogImportStart(const std::string& StructName, int64_t RecordId, TXDS* Source) {
  try {
    CreateLogTables(true);
  } catch (const std::exception& e) {
    Trace(std::string("Qundor Log Error msg : ") + e.what());
  }
  std::string params;
  if (Source) {
    TStringList& names = Source->GetParamNames();
    for (int i = 0; i < names.Count(); ++i) {
      std::string name = names[i];
      if (StartsText("id__", name)) name = name.substr(4);
      const std::string value = MainValidate ? MainValidate->GetValue(name, 1) : "";
      params += name + "=" + value + ",";
    }
  }
  InsertImportDetails(StructName, RecordId, params);
}

void TImport::InsertImportDetails(const std::string& StructName, int64_t RecordId,
                                  const std::string& ParamDetails) {
  try {
    const std::string calledon = DateTimeToStr(zyv->dbm->GetServerDateTime());
    nowstrID = gf().NowString();
    std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
    q->Append("Importdatadetails");
    q->Submit("sessionid", Fit(gf().d_sessionid, 30), "c");
    q->Submit("username", Fit(gf().username, 50), "c");
    q->Submit("calledon", calledon, "d");
    q->Submit("structname", Fit(StructName, 6), "c");
    SubmitNumber(*q, "recordid", RecordId, 15, false);
    SubmitNumber(*q, "recordcount", curLine, 5, false);
    q->Submit("paramdetails", Fit(ParamDetails, 250), "c");
    q->Submit("filename", Fit(ImpFname, 200), "c");
    SubmitNumber(*q, "success", sucLine, 5, false);
    q->Submit("id", nowstrID, "c");
    q->Submit("mapfields", Fit(ColNames, 250), "c");
    const bool reserved = IsMySql();
    if (!reserved) SubmitNumber(*q, "infile", Infile, 1, false);
    q->Post();
    q->close();
    // The row editor writes plain column names, which MySQL refuses for its
    // reserved word: the column is set on its own.
    if (reserved && Fits(Infile, 1)) {
      q->SetSqlText("update importdatadetails set `infile` = " + IntToStr(Infile) + " where id = " + q->Quote(nowstrID));
      q->execsql();
    }
  } catch (const std::exception& e) {
    Trace(std::string("Qundor Log Error msg : ") + e.what());
  }
}

void TImport::InsertImportException(int32_t RecordNo, const std::string& Msg) {
  try {
    CreateLogTables(false);
    const std::string calledon = DateTimeToStr(zyv->dbm->GetServerDateTime());
    std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
    q->Append("importdataexceptions");
    q->Submit("sessionid", Fit(gf().d_sessionid, 30), "c");
    q->Submit("username", Fit(gf().username, 50), "c");
    q->Submit("calledon", calledon, "d");
    SubmitNumber(*q, "recordno", RecordNo, 5, false);
    q->Submit("errormsg", Fit(Msg, 250), "c");
    q->Submit("id", nowstrID, "c");
    q->Post();
    q->close();
  } catch (const std::exception& e) {
    Trace(std::string("Qundor Log Error msg : ") + e.what());
  }
}

void TImport::UpdateImportDetails() {
  try {
    std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
    q->Edit("Importdatadetails", "id=" + QuotedStr(nowstrID));
    SubmitNumber(*q, "recordcount", curLine, 5, true);
    SubmitNumber(*q, "success", sucLine, 5, true);
    q->Post();
    q->close();
  } catch (const std::exception& e) {
    Trace(std::string("Qundor Log Error msg : ") + e.what());
  }
}
