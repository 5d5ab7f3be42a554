// What a report-pack run takes from the database: the stored template
// ("zudivivozurar"), the report's output settings ("qnfastlink") and the
// binding of the template's queries to the record being printed.

#include <typeinfo>

#include "core/uCompress.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "expr/UParse.h"
#include "expr/UParseSql.h"
#include "jobs/uQnfastRun.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

// Digits with an optional leading "-" and at most one inner ".".
bool IsNumberText(const std::string& s) {
  // A lone "-" is not skipped as a sign, so it reaches the loop and is refused there.
  size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9')
      digit = true;
    else if (s[i] == '.' && !point && digit && i + 1 < s.size())
      point = true;
    else
      return false;
  }
  // Empty text runs no loop and ends here as false.
  return digit;
}

}  // namespace

// ---- link settings -----------------------------------------------------------------

void TQnfastRun::GetOutputFormat() {
  Output_Format.clear();
  Embeddedfont.clear();
  // With no Structname both settings stay empty and the database is not asked.
  if (Structname.empty()) return;
  Errorstr.clear();
  const std::string& L = gf().SQLLower;
  auto select = [&](TXDS& x) {
    x.close();
    // Both sides are lowered, the columns by the database's own function and the values here, so
    // the match ignores case.
    x.SetStatement("Select TRANSID,CAPTION,OUTPUT,EFONT From Qnfastlink where " + L +
                   "(transid) =:transid and " + L + "(caption) =:caption");
    x.AssignParam(0, LowerCase(Trim(Structname)), "c");
    x.AssignParam(1, LowerCase(Trim(Reportname)), "c");
    x.open();
  };
  std::unique_ptr<TXDS> x = Qnpro1->dbm->GetXDS(nullptr);
  x->Setbuffered(true);
  try {
    select(*x);
  } catch (const std::exception& e) {
    Errorstr = e.what();
    Trace("Error in GetOutputFormat :" + Errorstr);
    // A failed select may mean that the table lacks the two columns. Whichever is absent is added
    // and the select runs once more on a fresh dataset; a second failure goes to the caller.
    // Errorstr keeps the first message even when the retry succeeds.
    if (!Qnpro1->FieldFound("OUTPUT", "Qnfastlink")) {
      Qnpro1->CreateField("Qnfastlink", "OUTPUT", "C", 50, 0);
      Trace("Output field created in Qnfastlink");
    }
    if (!Qnpro1->FieldFound("EFONT", "Qnfastlink")) {
      Qnpro1->CreateField("Qnfastlink", "EFONT", "C", 1, 0);
      Trace("EFONT field created in Qnfastlink");
    }
    x = Qnpro1->dbm->GetXDS(nullptr);
    x->Setbuffered(true);
    select(*x);
  }
  for (; !x->eof(); x->next()) {
    // If several rows match, the last one read wins; with no row both settings stay empty.
    Output_Format = x->fieldbyname("output")->AsString();
    Embeddedfont = x->fieldbyname("efont")->AsString();
  }
  x->close();
}

// ---- stored templates --------------------------------------------------------------

std::string TQnfastRun::LoadTemplateFile(const std::string& where) {
  const std::string folder = TemplateFolder();
  if (!DirectoryExists(folder)) ForceDirectories(folder);
  const std::string tfile = folder + "/" + Reportname + ".fr3";
  const std::string sfile = folder + "/" + Reportname + "." + "RFDB";
  // Both names are listed before the read starts, so a file left half written by a failure is
  // still known to the clean-up at the end of the run.
  workfiles_.Add(tfile);
  workfiles_.Add(sfile);
  try {
    ReadFastReport(where, sfile, tfile);
  } catch (...) {
    if (FileExists(sfile)) DeleteFile(sfile);
    throw;
  }
  if (FileExists(sfile)) DeleteFile(sfile);
  return tfile;
}

// Leaves the template ready to load in tfile; sfile is used only as the compressed intermediate.
// The caller removes both files.
void TQnfastRun::ReadFastReport(const std::string& Whrstr, const std::string& sfile,
                                const std::string& tfile) {
  TDBManager& dbm = *Qnpro1->dbm;
  std::unique_ptr<TXDS> x = dbm.GetXDS(nullptr);
  try {
    x->Setbuffered(true);
    // Rows with blobno above 1 tell the two storage forms apart: a template in parts 1, 2 and 3
    // counts 2 here and is read straight into tfile, while a single row counts 0 and is expanded
    // first.
    x->SetStatement("Select caption from ZudiviVozurar where " + Whrstr + " and blobno>1 ");
    x->open();
    const int parts = x->CDS->RecordCount();
    Trace("Blob count for the report :" + IntToStr(parts) + "\n");
    if (parts > 0) {
      Trace("Reading Blob by spliting\n");
      dbm.ReadBlob("design", "zudivivozurar", Whrstr, tfile);
    } else {
      dbm.ReadBlob("design", "zudivivozurar", Whrstr, sfile, true);
      Trace("Reading Blob without split\n");
      TCompress::DecompressFile(sfile, tfile);
      // A row stored whole but uncompressed does not load once expanded:
      // it is read again as the one part of the split form.
      frxReport->EngineOptions.SilentMode = true;
      // Cleared first, so that the text tested after the load belongs to this template alone.
      frxReport->Errors.Clear();
      frxReport->LoadFromFile(tfile);
      const std::string errors = frxReport->Errors.Text();
      if (!Trim(errors).empty()) {
        frxReport->Errors.Clear();
        Trace("Error while Loading the report from DB.\n" + errors + "\n");
        // The failed expansion is removed before the stored bytes are read into the same name.
        // This second result is not test-loaded here.
        DeleteFile(tfile);
        dbm.ReadBlob("design", "zudivivozurar", Whrstr, tfile);
      }
    }
  } catch (...) {
    x->close();
    throw;
  }
  x->close();
}

// The file roles are the reverse of ReadFastReport: sfile is the plain template and is kept, tfile
// is the compressed copy, removed on success and on failure alike.
void TQnfastRun::WriteFastReport(const std::string& Whrstr, const std::string& sfile,
                                 const std::string& tfile) {
  try {
    if (FileExists(tfile)) DeleteFile(tfile);
    TCompress::CompressFile(sfile, tfile);
    Qnpro1->dbm->WriteBlob("design", "zudivivozurar", Whrstr, tfile, true);
  } catch (...) {
    if (FileExists(tfile)) DeleteFile(tfile);
    throw;
  }
  DeleteFile(tfile);
}

// ---- query binding -----------------------------------------------------------------

void TQnfastRun::SetParamValues() {
  Trace("Assign Params Values to the Report Sql");
  const TStructDef* sd = storedata ? storedata->structdef : nullptr;
  auto shown = [&](const std::string& field, const std::string& value) {
    // Values of fields with a password character are masked in the trace only; the parameter still
    // gets the real value. An empty value is shown as empty.
    const pFld f = sd ? sd->GetField(field) : nullptr;
    return f && f->pwchar != '\0' && !value.empty() ? std::string("****") : value;
  };
  auto bind = [&](TReportQuery& q, const std::string& label) {
    // The first pass stores the SQL with its tokens. If the second record started from q.SQL
    // instead, {custno} would already be replaced by the first record's value and the query would
    // repeat that record.
    auto kept = templateSql_.find(&q);
    if (kept == templateSql_.end()) kept = templateSql_.emplace(&q, q.SQL.Text()).first;
    Trace(label + kept->second);
    q.SQL.SetText(ReplaceFieldTokens(Trim(kept->second)));
    for (TReportQueryParam& p : q.Params) {
      // A parameter with its own expression is left as the template defines it; the others are
      // filled from row 1 of the field with the same name.
      if (!Trim(p.Expression).empty()) continue;
      const std::string value = storedata ? storedata->GetFieldValue(p.Name, 1) : "";
      p.Value = value;
      Trace(p.Name + " : " + shown(p.Name, value));
    }
    q.Close();
  };
  for (TReportComponent* c : frxReport->Components()) {
    if (!c) continue;
    // The exact kinds only: a derived query is the engine's own.
    if (typeid(*c) == typeid(TReportDBXQuery)) {
      dbquery = static_cast<TReportDBXQuery*>(c);
      bind(*dbquery, "DBX Report SQL Text : ");
    } else if (typeid(*c) == typeid(TReportADOQuery)) {
      adoquery = static_cast<TReportADOQuery*>(c);
      bind(*adoquery, "ADO Report SQL Text : ");
    }
  }
  Trace("Assign Params Completed");
}

// Each token goes in by where it stands (the expression engine's rule for
// brace values), in one pass: record data never reaches the statement as
// SQL, and an inserted value is not read for tokens again.
std::string TQnfastRun::ReplaceFieldTokens(const std::string& sql) {
  if (sql.find('{') == std::string::npos) return sql;
  TDBManager& dbm = *Qnpro1->dbm;
  TSqlConnection* conn = dbm.Connection ? dbm.Connection->Driverconnection() : nullptr;
  const std::string kind = dbm.Connection ? dbm.Connection->DbType : gf().dbase;
  const TStructDef* sd = storedata ? storedata->structdef : nullptr;
  auto number = [&](const std::string& value) {
    // An empty value counts as 0, and "1,250.50" becomes "1250.50". Text such as "12 or 1=1"
    // throws, which abandons the whole substitution.
    if (value.empty()) return std::string("0");
    const std::string plain = gf().RemoveCommas(Trim(value));
    if (!IsNumberText(plain)) throw Exception("Invalid SQL");
    return plain;
  };
  auto token = [&](const std::string& inner) -> TBraceValue {
    std::string name = Trim(inner);
    // A trailing star asks for the field's values from all grid rows: {item*} with rows A and
    // O'Neil gives 'A','O''Neil' when there is no connection to do the quoting.
    const bool list = !name.empty() && name.back() == '*';
    if (list) name.pop_back();
    const pFld f = sd ? sd->GetField(name) : nullptr;
    if (!f) throw Exception("Invalid SQL");
    const bool numeric = UpperCase(f->DataType) == "N";
    const bool secret = f->pwchar != '\0';
    TBraceValue v;
    if (list && f->AsGrid) {
      const int rows = storedata->GetRowCount(f->FrameNo);
      for (int r = 1; r <= rows; ++r) {
        const std::string value = storedata->GetFieldValue(name, r);
        if (!v.Text.empty()) v.Text += ",";
        if (numeric)
          v.Text += number(value);
        else if (conn)
          v.Text += conn->QuoteLiteral(value);
        else
          v.Text += "'" + gf().FindAndReplace(value, "'", "''") + "'";
      }
      // A grid without rows still yields one element, so that "in ({item*})" does not become an
      // empty, invalid list.
      if (v.Text.empty()) v.Text = numeric ? "0" : "''";
      // The elements are already checked or quoted one by one; quoting the joined list again would
      // turn it into a single string.
      v.IsSql = true;
    } else {
      const std::string value = storedata->GetFieldValue(name, 1);
      v.Text = numeric && !list ? number(value) : value;
    }
    Trace(name + " = " + (secret && !v.Text.empty() ? std::string("****") : v.Text));
    return v;
  };
  try {
    // The result is returned only when all tokens succeed, so one unknown field or bad number
    // leaves the other tokens unreplaced too.
    return ReplaceBraceValues(sql, kind, conn, token);
  } catch (const std::exception&) {
    // A failed substitution leaves the text as it came. The failure's text
    // is not traced: it quotes the values inserted up to there.
    Trace("Report Sql tokens not replaced");
    return sql;
  }
}
