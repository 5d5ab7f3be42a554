/*
 * Completes the transaction held in the DbCall engine, counts its outcome and keeps the result
 * file. CreateDbCall has to run before anything is completed. A group change or the end of the
 * source leads to Complete, which looks for a stored record and then passes control to Validate or
 * Save; both empty the engine afterwards, so the next transaction starts without old values.
 * StartReport opens the result file, refusals are written to it as they occur, and FinishReport
 * puts the summary above them. InsertRow is a separate path that posts a single row to a dataset.
 */
#include "engine/uImport.h"

#include <cerrno>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "engine/uDbCall.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {
const char* const kUnit = "uImport";
}  // namespace

// ---- the result file ----------------------------------------------------------------

TImportReport::~TImportReport() { Close(); }

void TImportReport::Open(const std::string& path, const char* mode) {
  Close();
  // Binary modes keep the CR LF that WriteLine adds from being translated a second time on
  // Windows.
  f_ = std::fopen(ToLocalPath(path).c_str(), mode);
  if (!f_) RaiseInOutError(errno);
}

void TImportReport::Rewrite(const std::string& path) {
  if (FileExists(path)) DeleteFile(path);
  Open(path, "wb");
}

void TImportReport::Append(const std::string& path) { Open(path, "ab"); }

void TImportReport::WriteLine(const std::string& line) {
  if (!f_) throw EInOutError("I/O error 103", 103);
  const std::string bytes = Utf8ToCp1252(line) + "\r\n";
  // Flushing after each line keeps the lines already written if the run dies, and brings a write
  // error up at the line that caused it.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size() || std::fflush(f_) != 0)
    RaiseInOutError(errno);
}

void TImportReport::Close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

// ---- life -----------------------------------------------------------------------------

TImport::TImport(TQnProvider* QnPro) : zyv(QnPro) {
  // The defaults come through zyv->dbm->gf, so QnPro needs its database manager and general
  // functions set before an importer is constructed.
  ReportFile = gf().StartPath + "\\Results.txt";
  DateFormat = gf().ShortDateFormat.ShortDateFormat;
  timeformat = gf().ShortDateFormat.ShortTimeFormat;
}

TImport::~TImport() {
  DropSource();
  Rep.Close();
  DbCall.reset();
  if (QTemp) QTemp->close();
  QTemp.reset();
  TempList.clear();
  ClearXMaps();
}

TGeneralFunctions& TImport::gf() const { return *zyv->dbm->gf; }
void TImport::Trace(const std::string& s) const { gf().Trace(s); }
void TImport::LogError(const std::string& method, const std::string& message) const {
  gf().LogError(kUnit, method, message);
}

void TImport::ClearXMaps() { XMaps.clear(); }

void TImport::CreateDbCall() {
  // The old engine is destroyed before the new one is built, so two never exist side by side.
  // fTransType has to be set by now, because the new engine takes its structure from it.
  DbCall.reset();
  DbCall = std::make_unique<TDbCall>();
  DbCall->qnprovider = zyv;
  DbCall->Dbm = zyv->dbm;
  DbCall->Settransid(fTransType);
  DbCall->Validate->AutoAddToList = true;
  DbCall->Validate->FromMap = true;
  NoAutoGenFields = false;
}

void TImport::ResetCounters() {
  // Clears errLine, which GoOnAfterValidation reads, so that question has to be asked before a
  // reset. grpField is emptied too and must be set afterwards, or Validate numbers failures as if
  // there were no groups.
  curLine = sucLine = errLine = updLine = 0;
  FoundExisting = LastGroup = false;
  grpField.clear();
}

void TImport::WriteReport(const std::string& Line) { Rep.WriteLine(Line); }

void TImport::StartReport() { Rep.Rewrite(ReportFile); }

void TImport::FinishReport(const std::vector<std::string>& Summary, bool SchedulerLog,
                           const std::vector<std::string>& Lead) {
  TStringList details;
  if (!SchedulerLog) {
    // Rewrite below deletes the file, so the detail lines must be read first. They are decoded to
    // UTF-8 because WriteLine encodes each line again. For a scheduler log details stays empty,
    // and the summary simply follows the lines already there.
    Rep.Close();
    // The detail lines written so far go below the summary, as they were.
    if (FileExists(ReportFile)) details.SetText(Cp1252ToUtf8(ReadFileToString(ReportFile)));
    Rep.Rewrite(ReportFile);
  }
  for (const auto& l : Lead) WriteReport(l);
  WriteReport("Summary");
  WriteReport("---------------");
  for (const auto& l : Summary) WriteReport(l);
  if (details.Count() > 0) {
    WriteReport("Details");
    WriteReport("-----------");
    for (int i = 0; i < details.Count(); ++i) WriteReport(details[i]);
  }
  Rep.Close();
}

void TImport::AppendPacket(const std::string& Text) {
  // A curind outside pktslist drops the text silently. Otherwise the outcome is joined to the
  // packet's own line: with "|" as separator, "A1" becomes "A1|success".
  if (curind >= 0 && curind < pktslist.Count()) pktslist[curind] += seperator + Text;
}

void TImport::ReportRefusal(const std::vector<std::string>& Lines) {
  for (const auto& l : Lines) WriteReport(l);
}

bool TImport::GoOnAfterValidation() {
  if (errLine <= 0) return true;
  // Nobody can answer a question in a remote or service run, so the whole import stops here. An
  // interactive run without a Confirm handler counts as No.
  if (remoteUse || gf().IsService) throw Exception("Error in one or more records");
  return Confirm && Confirm("Error in one or more records. Do you want to import other records?");
}

void TImport::ShowOrRaiseMissing(const std::string& Name, bool Raise) {
  const std::string msg = Name + " not found in structure";
  if (Raise) throw Exception(msg);
  // A service run that does not raise passes over the missing name without any message.
  if (!gf().IsService && ShowMessage) ShowMessage(msg);
}

// ---- one transaction --------------------------------------------------------------------

void TImport::Complete(bool ValidateOnly) {
  BeforeSave();
  FoundExisting = false;
  if (!pField.empty()) FindExistingRecord();
  if (ValidateOnly)
    Validate();
  else
    Save();
  FoundExisting = false;
}

bool TImport::Save() {
  TDBManager& dbm = *zyv->dbm;
  const std::string& conn = gf().connectionname;
  bool own = false;
  try {
    const bool wasOpen = dbm.InTransaction();
    // Only a user-defined task that finds a transaction already open joins it; every other call
    // starts one and must end it itself.
    own = !AsUserDefinedTask || !wasOpen;
    if (own) dbm.StartTransaction(conn);
    DbCall->ValidateAndSave();
    if (DbCall->ErrorStr.empty()) {
      if (own) dbm.Commit(conn);
      // Once committed there is nothing left to undo, so a later exception must not trigger the
      // rollback below.
      own = false;
      // Counted only once saved: a failed update is "not imported" and
      // nothing else.
      CountAccepted("Saving ");
      return true;
    }
    const std::string err = DbCall->ErrorStr;
    if (own) {
      dbm.RollBack(conn);
      own = false;
    } else if (!fromWYR) {
      // Reached only inside a user-defined task's outer transaction. The catch below leaves that
      // transaction alone, empties the engine and rethrows, so the holder decides about the
      // rollback.
      throw Exception(err);
    }
    if (fromWYR) {
      AppendPacket(err);
    } else {
      InsertImportException(curLine, err);
      TValidate& v = *DbCall->Validate;
      // The error details are read from the validator before Clear empties the engine.
      ReportRefusal({"Error at Transactions no : " + IntToStr(curLine), "Row No : " + v.error_row,
                     "Field : " + v.error_fieldname, "Value : " + TStoreData::TracedValue(
                                                          DbCall->Struct->GetField(v.error_fieldname), v.error_value),
                     "Reason : Invalid data", " "});
    }
    DbCall->Clear();
    ++errLine;
    return false;
  } catch (const std::exception& e) {
    const std::string msg = e.what();
    LogError("Save", msg);
    if (own) RollBackLogged("Save");
    if (AsUserDefinedTask) {
      DbCall->Clear();
      throw;
    }
    DbCall->MakeDetailStr();
    if (fromWYR) {
      AppendPacket(msg);
    } else {
      InsertImportException(curLine, msg);
      ReportRefusal({"[Message start]", "Error at record no : " + IntToStr(curLine), "Error Message :", msg, " "});
    }
    DbCall->Clear();
    ++errLine;
    return false;
  }
}

bool TImport::Validate() {
  try {
    DbCall->DataValidate("s", true);
    if (DbCall->ErrorStr.empty()) {
      CountAccepted("Validating ");
      return true;
    }
    // A group is validated when the next group's first line has been read,
    // so its number is the line before; the last group ends at the last line.
    const int recordNo = grpField.empty() || LastGroup ? curLine : curLine - 1;
    if (fromWYR)
      AppendPacket(DbCall->ErrorStr);
    else
      ReportRefusal({"Error at record no : " + IntToStr(recordNo), "Error Message :", DbCall->ErrorStr, " "});
    DbCall->Clear();
    ++errLine;
    // Text left here would make the next transaction look failed, since success is judged by an
    // empty ErrorStr.
    DbCall->ErrorStr.clear();
    return false;
  } catch (const std::exception& e) {
    const std::string msg = e.what();
    LogError("Validate", msg);
    DbCall->MakeDetailStr();
    if (fromWYR)
      AppendPacket(msg);
    else
      ReportRefusal({"[Message start]", "Error at record no : " + IntToStr(curLine), "Error Message :", msg, " "});
    DbCall->Clear();
    ++errLine;
    DbCall->ErrorStr.clear();
    return false;
  }
}

void TImport::NextGroupLine(const std::string& group, bool& first, std::string& prev, int& groupRow) {
  if (first) {
    prev = group;
    first = false;
  } else if (group != prev) {
    // Runs before the new line's values are entered, or they would end up in the old group. For
    // group values A, A, B the third line validates the two A rows and then restarts at row 1 for
    // B. The first line only records its group.
    Complete(true);
    prev = group;
    groupRow = 1;
  }
}

void TImport::CompleteLastGroup(bool ValidateOnly) {
  if (pb) pb();
  LastGroup = true;
  Complete(ValidateOnly);
  LastGroup = false;
  if (pb) pb();
}

void TImport::CountAccepted(const std::string& TraceLine) {
  // FoundExisting still describes this transaction here; Complete resets it only after Save or
  // Validate returns.
  DbCall->Clear();
  if (fromWYR) AppendPacket("success");
  if (FoundExisting)
    ++updLine;
  else
    ++sucLine;
  Trace(TraceLine);
}

void TImport::RollBackLogged(const std::string& Method) {
  try {
    zyv->dbm->RollBack(gf().connectionname);
  } catch (const std::exception& r) {
    LogError(Method, r.what());
  }
}

void TImport::FinishValidationReport() {
  // The last two figures count transactions, not lines: ten lines in three groups with one refused
  // give 10, 2 and 1.
  FinishReport({"No of Records from File : " + IntToStr(curLine),
                "No of Records Validated : " + IntToStr(sucLine + updLine),
                "No of Error Records (not Validated) : " + IntToStr(errLine)});
}

bool TImport::InsertRow(TXDS& q, const std::string& table, const std::string& Method,
                        const std::function<void()>& Fill, std::string& Msg) {
  TDBManager& dbm = *zyv->dbm;
  const std::string& conn = gf().connectionname;
  bool own = false;
  try {
    q.ClearEdit();
    q.Append(table);
    Fill();
    // Set only after Fill, so a failure while the row is being filled rolls nothing back. When the
    // caller already holds a transaction, own stays false and a failed Post leaves the rollback to
    // the caller.
    own = !dbm.InTransaction();
    if (own) dbm.StartTransaction(conn);
    q.Post();
    if (own) dbm.Commit(conn);
    return true;
  } catch (const std::exception& e) {
    Msg = e.what();
    LogError(Method, Msg);
    if (own) RollBackLogged(Method);
    q.ClearEdit();
    return false;
  }
}
