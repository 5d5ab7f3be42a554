// Validating the record in the engine and writing it: the validation
// passes, the structure's named scripts, the description of a refused
// record, the save with its fixed order of steps, the re-posting of the
// maps and the history calls. The save does not catch: whatever raises
// reaches the caller, which rolls back the transaction it holds.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "engine/uMDMap.h"
#include "engine/uProvideLink.h"
#include "engine/uTreeObj.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"
#include "workflow/uWorkFlowRuntime.h"

std::string TDbCall::Elapsed() const {
  const double ms = (Now() - starttime) * 86400000.0;
  return IntToStr(static_cast<int64_t>(std::floor(ms < 0 ? 0 : ms)));
}

// ---- validation

void TDbCall::DataValidate(const std::string& context, bool DoValidation) {
  DoEvalExprSet("", "onpostgenmap");
  Validate->Validation = DoValidation;
  Parser->RegisterVar("onsave", 'c', context);
  Validate->Loading = context == "l";
  Validate->FillAndValidate(context == "s");
  ErrorStr = Validate->ErrorStr;
  Parser->RegisterVar("onsave", 'c', "f");
}

std::string TDbCall::ValidateData() {
  starttime = Now();
  TransDetails.clear();
  ErrorStr.clear();
  std::string result;
  TrimExtraRows();
  DataValidate("s", true);
  if (ErrorStr.empty()) CheckImageFields();
  if (!ErrorStr.empty()) {
    result = ErrorStr;
    Trace("Validate error msg : " + result);
    MakeDetailStr();
    Trace("Validate error msg1 : " + result);
    Clear();
    Trace("Validate error msg2 : " + result);
    return result;
  }
  if (!FromSync) StoreData->UpdateNonGridRecordId();
  return result;
}

std::string TDbCall::ValidateAndSave() {
  starttime = Now();
  TransDetails.clear();
  ErrorStr.clear();
  TrimExtraRows();
  DataValidate("s", true);
  if (!ErrorStr.empty()) {
    const std::string result = ErrorStr;
    Trace("Validate error msg : " + result);
    MakeDetailStr();
    Trace("Validate error msg1 : " + result);
    Clear();
    Trace("Validate error msg2 : " + result);
    return result;
  }
  Trace("Time elapsed for validate = " + Elapsed());
  const std::string result = SaveData();
  Trace("Time elapsed for Save = " + Elapsed());
  return result;
}

namespace {

// The engine's functions that only compute a value from their arguments:
// they neither read nor write the database, set a variable or a field, nor
// evaluate a text as an expression. The application parser's own functions
// are none of them.
const std::set<std::string>& PureFunctions() {
  static const std::set<std::string> names = [] {
    std::set<std::string> n;
    for (const FncDef& d : engine_functions::kTable) {
      const bool pure = d.family == TFnFamily::Text || d.family == TFnFamily::Dates ||
                        d.family == TFnFamily::Words || d.family == TFnFamily::Cipher;
      if (pure) n.insert(LowerCase(d.name));
    }
    n.erase("regvar");
    for (const char* core : {"power", "abs", "isempty", "isemptyvalue", "isvarempty", "trimspace"}) n.insert(core);
    return n;
  }();
  return names;
}

// Whether every call in an expression is to a pure function. Any name
// followed by "(" counts as a call, inside a text literal too: a text taken
// for a call only makes the answer "no".
bool CallsOnlyPureFunctions(const std::string& expr) {
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = 0; i < expr.size();) {
    if (!word(expr[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < expr.size() && word(expr[i])) ++i;
    size_t j = i;
    while (j < expr.size() && static_cast<unsigned char>(expr[j]) <= 32) ++j;
    if (j < expr.size() && expr[j] == '(' && PureFunctions().count(LowerCase(expr.substr(start, i - start))) == 0)
      return false;
  }
  return true;
}

bool HasLines(const TListPtr& l) { return l && l->Count() > 0; }

}  // namespace

bool TDbCall::SavesOnlyItsRecord() const {
  if (!Struct || !EventList.empty() || TreeObj || Struct->HasWorkFlow || (WorkFlow && WorkFlow->Active)) return false;
  if (HasLines(Struct->ExprSetList) || Struct->fgs.Count() > 0 || Struct->popgrids.Count() > 0) return false;
  // Beside the header, frames and fields only: maps, fill grids, actions
  // and whatever else a definition may hold run at or around the save.
  IXMLDocument x = Struct->XML();
  if (!x) return false;
  IXMLNodeList kids = x->DocumentElement().ChildNodes();
  bool header = true;
  for (int i = 0; i < kids.Count(); ++i) {
    if (kids[i].NodeType() != ntElement) continue;
    if (header) {
      header = false;
      continue;
    }
    const std::string cat = kids[i].Attribute("cat");
    if (cat != "dc" && cat != "field") return false;
  }
  for (const auto& f : Struct->frames.Items())
    if (f->Popup) return false;
  for (const auto& f : Struct->flds.Items()) {
    if (HasLines(f->SQL) || !f->DetTransid.empty() || HasLines(f->detmap)) return false;
    if (!CallsOnlyPureFunctions(f->cexp) || !CallsOnlyPureFunctions(f->cvalexp)) return false;
  }
  return true;
}

void TDbCall::ValidateAndMap() {
  TransDetails.clear();
  ErrorStr.clear();
  DataValidate("s", true);
  if (ErrorStr.empty()) {
    MapData();
  } else {
    MakeDetailStr();
    Clear();
  }
}

void TDbCall::DoEvalExprSet(const std::string& CompName, const std::string& EventName) {
  TStringList* scripts = Struct->ExprSetList.get();
  if (!scripts || scripts->Count() == 0) return;
  std::string comp = LowerCase(Trim(CompName));
  const std::string event = LowerCase(Trim(EventName));
  if (event == "onscroll" && !comp.empty()) comp = gf().GetNthString(FrameNames, static_cast<int>(StrToInt64Def(comp, 0)));
  const std::string key = comp.empty() ? "{" + event + "}" : "{" + event + " " + comp + "}";
  for (int i = 0; i < scripts->Count(); ++i) {
    if (!SameText(Trim((*scripts)[i]), key)) continue;
    Trace(">>Executing " + key);
    Parser->ExprSet = scripts;
    Parser->EvalExprSet(i + 1);
    return;
  }
}

namespace {

std::string Quoted(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

void TDbCall::MakeDetailStr() {
  TransDetails.clear();
  if (!ErrorDisplay.empty()) {
    const std::string names = LowerCase(ErrorDisplay);
    for (int n = 1;; ++n) {
      const std::string name = gf().GetNthString(names, n);
      if (name.empty()) break;
      const std::string value = name == "transid" ? fTransid : Shown(name, StoreData->GetFieldValue(name, 1));
      TransDetails += name + "=" + Quoted(value) + ", ";
    }
    if (TransDetails.size() >= 2) TransDetails.erase(TransDetails.size() - 2);
    TransDetails = ">>" + TransDetails;
  } else {
    for (const auto& f : Struct->flds) {
      if (f->FrameNo != 1 || f->hidden) continue;
      TransDetails += f->FieldName + " = " + Shown(f->FieldName, StoreData->GetFieldValue(f->FieldName, 1)) + "  ";
    }
  }
  MakeTransLines();
}

void TDbCall::MakeTransLines() {
  TLines.Clear();
  TStoreData& sd = *StoreData;
  TLines.Add(sd.TransType() + "," + sd.UserName + "," + IntToStr(sd.siteno()) + "," +
             IntToStr(sd.LastSavedRecordId));
  for (const auto& v : sd.FieldList) {
    TLines.Add(v->FieldName + "," + IntToStr(v->RowNo) + "," + IntToStr(v->IdValue) + "," + IntToStr(v->RecordId));
    TLines.Add(Shown(v->FieldName, v->Value));
  }
}

// ---- status variables of the scripts

std::string TDbCall::ApplyStatus(const std::string& VarName) {
  const std::string status = Parser->GetVarValue(VarName);
  const std::string low = LowerCase(status);
  if (low.empty() || low == "t") return "";
  if (low[0] == '_') return status.substr(1);
  throw ESqlError(status);
}

// ---- saving

std::string TDbCall::SaveData() {
  starttime = Now();
  std::string result;
  TStoreData& sd = *StoreData;

  // 1.
  CreateMapObjects();
  // 2. A text that is no number raises here, before anything is written.
  const std::string tz = Parser->GetVarValue("zyv_timezone");
  Trace("time zone difference  = " + tz);
  sd.timezone_diff = gf().strtofloatz(tz);
  // 3.
  ExecuteEventAction("Before save transaction", "");
  // 4. Entries of an earlier save are dropped, or they would be numbered
  // again after this one; kept numbers ("mod") stay, since the entries of
  // generated documents look their values up.
  if (TAutoGenList* pending = gf().AutoGenData.get())
    pending->erase(std::remove_if(pending->begin(), pending->end(),
                                  [](const std::unique_ptr<TAutoGenRec>& r) { return r->RType != "mod"; }),
                   pending->end());
  gf().AutoMemNo = 1;
  // 5. The write collects the md maps that wait for the approval state
  // they are in now; the posting of step 8 must not collect them again.
  WorkflowStateAtWrite = sd.Cancelled ? "" : MDMap->WorkFlow;
  sd.StoreTrans();
  // 6.
  Trace("Time elapsed for insert/update = " + Elapsed());
  // 7. and 8.
  WorkflowSaveStep();
  // 9.
  ProvideLink->Modify = !sd.NewTrans;
  ProvideLink->SaveLinkTrans(sd.LastSavedRecordId);
  Trace("Time elapsed for Gen Map = " + Elapsed());
  // 10.
  MDMap->DoUpdate();
  if (gf().PostAutoGen) PostAutoGenValues();
  Trace("Time elapsed for MD Map = " + Elapsed());
  // 11.
  DoEvalExprSet("", "aftersave");
  result = ApplyStatus("aftersavestatus");
  // 12.
  const std::string display = Parser->GetVarValue("displayfieldname");
  if (!display.empty()) result = sd.GetFieldValue(display, 1);
  // 13.
  if (TreeObj && sd.NewTrans) {
    int64_t parent = 0;
    TryStrToRecordId(sd.GetFieldValue("treeparentid", 1), parent);
    const int64_t node = Dbm->Gen_id(Dbm->Connection);
    const std::string name = sd.GetFieldValue(Struct->primaryfield, 1);
    if (TreeObj->duplicate(name, parent)) throw Exception("Unable to Create Node");
    TreeObj->TreeAdd(name, "i", sd.TransType(), Struct->PrimaryTable, Struct->primaryfield, parent, node,
                     sd.LastSavedRecordId);
  }
  // 14.
  SaveHistory(false, false, nullptr);
  SaveHistoryTable(false);
  // 15. Taken before EndSave, which zeroes a new record's ids.
  LastSavedId = sd.LastSavedRecordId;
  Parser->RegisterVar("recordid", 'n', IntToStr(LastSavedId));
  // 16.
  AutoGenString.clear();
  for (const auto& f : Struct->flds) {
    if (f->ModeofEntry != "autogenerate") continue;
    const std::string v = display.empty() ? sd.GetFieldValue(f->FieldName, 1) : sd.GetFieldValue(display, 1);
    AutoGenString += f->Caption + "-" + v + ",";
  }
  Trace("Time elapsed for Save History = " + Elapsed());
  if (!AutoGenString.empty())
    AutoGenString.pop_back();
  else if (!display.empty())
    AutoGenString = sd.GetFieldValue(display, 1);
  // 17.
  if (attNode) {
    if (SaveAttach) SaveAttach();
  } else {
    SaveAttachments();
  }
  if (imgNode && SaveImages) SaveImages();
  if (Struct->HasImage) SaveImageFields();
  Trace("Time elapsed for Save Attachment = " + Elapsed());
  // 18.
  ExecuteEventAction("After save transaction", "");
  // 19.
  sd.EndSave();
  // 20.
  if (CallWorkFlowApproval) sd.SetRecid(LastSavedId);
  // 21.
  Trace("Time elapsed for After Save WF Exec = " + Elapsed());
  // 22.
  if (ClearFields && !CallWorkFlowApproval) {
    sd.ClearFieldList();
    ForgetRowChanges();
  }
  // 23.
  MDMap->ClearDataList();
  AfterSaveData();
  return result;
}

void TDbCall::MapData() {
  CreateMapObjects();
  TStoreData& sd = *StoreData;
  ProvideLink->Modify = true;
  ProvideLink->SaveLinkTrans(sd.LastSavedRecordId);
  MDMap->GetFieldData = [&sd](const std::string& n, int r, pFieldData d) { sd.GetFieldData(n, r, d); };
  MDMap->GetRowCount = [&sd](int f) { return sd.GetRowCount(f); };
  MDMap->NewTrans = false;
  MDMap->Submit(sd.TransType(), false);
  MDMap->DoUpdate();
  Clear();
}

void TDbCall::SaveHistory(bool DeletedTrans, bool DetailStruct, TStringList* ParentTrackList) {
  StoreData->DetailStruct = DetailStruct;
  if (DetailStruct) StoreData->SetChildTrackListToParent(ParentTrackList);
  StoreData->MakeList(DeletedTrans);
}

void TDbCall::SaveHistoryTable(bool DeletedTrans) {
  if (StoreData->tracklist) StoreData->tracklist->Clear();
  if (Struct->track_chng) {
    StoreData->PrepareHistoryDetails(DeletedTrans);
  } else {
    StoreData->MakeList(DeletedTrans);
    StoreData->SaveHistoryToTable(DeletedTrans);
  }
}
