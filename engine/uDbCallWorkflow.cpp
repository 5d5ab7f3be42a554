// Where the transaction engine meets the approval-workflow runtime of its
// transaction type: building and wiring the runtime, the approval bar of a
// loaded record, the workflow step of a save with the posting by approval
// state, and the hook through which the runtime reports a new approval
// state. The runtime runs inside the caller's transaction and catches
// nothing; neither does anything here, so its errors reach the caller's
// rollback unchanged.

#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "engine/uMDMap.h"
#include "engine/uProvideLink.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

const char* TrueFalse(bool b) { return b ? "true" : "false"; }

// The approval state the maps post by: "approve" for a finally approved
// record, "reject" for a rejected one, "" for every other state. The
// runtime's status words are compared without letter case here.
std::string MapStateOf(const std::string& AppStatus) {
  const std::string s = LowerCase(AppStatus);
  if (s == "approved") return "approve";
  if (s == "rejected") return "reject";
  return "";
}

}  // namespace

void TDbCall::CreateWorkflowRuntime() {
  WorkFlow = std::make_unique<TWorkflowRuntime>(qnprovider);
  WorkFlow->WorkFlowAction = [this] { DoWorkFlowAction(); };
  // Before SetTransid, which registers the workflow variables in it.
  WorkFlow->Parser = Parser.get();
  WorkFlow->SetTransid(fTransid);
  StoreData->HasWorkFlow = WorkFlow->Active;
  WorkFlow->Schema = StoreData->CompanyName();
}

std::string TDbCall::ApprovalButtons(const TStringList& Actions) {
  std::string btn;
  for (int i = 0; i < Actions.Count(); ++i) {
    const std::string a = LowerCase(Actions[i]);
    if (a == "approve")
      btn += "a~";
    else if (a == "reject")
      btn += "r~";
    else if (a == "return")
      btn += "t~";
    else if (a == "review")
      btn += "v~";
  }
  return btn;
}

bool TDbCall::AssignApprovalBar(int64_t ModifyRecordId, bool ForLoad) {
  TWorkflowRuntime& wf = *WorkFlow;
  // The maps of an engine that works record after record would otherwise
  // post this record by the approval state another record left them in.
  if (wf.Active) {
    if (MDMap) MDMap->WorkFlow = "";
    if (ProvideLink) ProvideLink->WorkFlow = "";
  }
  const bool shown = wf.EnableToolbar(fTransid, IntToStr(ModifyRecordId), Struct->PrimaryTable);
  Trace("Assigning approval bar");
  if (!shown) {
    // A kept node would show the previous record's approval state.
    ApprovalNode = IXMLNode();
    return false;
  }
  Trace("Assigned approval bar");
  if (!ApprovalNode) {
    IXMLDocument doc = Struct->XML();
    if (!doc) doc = NewXMLDocument();
    ApprovalNode = doc->CreateNode("approval");
  }
  if (ForLoad && StoreData->Cancelled) {
    wf.StrStatus.clear();
    wf.WActList.Clear();
  }
  Trace("Before Constructing WActList");
  Trace("Value:" + IntToStr(wf.WActList.Count()));
  for (int i = 0; i < wf.WActList.Count(); ++i) Trace("ApprovalNode : " + wf.WActList[i]);
  IXMLNode& n = ApprovalNode;
  n.SetAttribute("btn", ApprovalButtons(wf.WActList));
  n.SetAttribute("status", wf.StrStatus);
  n.SetAttribute("appstatus", wf.AppStatus);
  n.SetAttribute("lno", IntToStr(wf.Wapplevel));
  n.SetAttribute("elno", IntToStr(wf.EnblAppLevel));
  if (ForLoad) n.SetAttribute("dlgusr", TrueFalse(wf.ProcessForDelegatedUser));
  n.SetAttribute("allowedit", TrueFalse(wf.AllowEdit));
  n.SetAttribute("allowcancel", TrueFalse(wf.AllowCancel));
  const bool readOnly = LowerCase(wf.AppStatus) == "approved" && !wf.AllowEdit ? true : !wf.EnabledTrans;
  n.SetAttribute("readonlyform", TrueFalse(readOnly));
  Trace("ApprovalNode : " + n.XML());
  return true;
}

bool TDbCall::EnableApprovalBar(int64_t ModifyRecordId) { return AssignApprovalBar(ModifyRecordId, false); }

void TDbCall::RegWFFields() {
  const std::string holder = "Zyv_WorkFlowFields";
  if (!Struct->GetField(holder)) return;
  const std::string list = StoreData->GetFieldValue(holder, 1);
  size_t from = 0;
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = list.substr(from, comma - from);
    from = comma + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = Trim(item.substr(0, eq));
    const std::string field = Trim(item.substr(eq + 1));
    if (name.empty() || field.empty()) continue;
    const pFld f = Struct->GetField(field);
    if (!f) continue;
    Parser->RegisterVar(name, f->DataType.empty() ? 'c' : f->DataType[0], StoreData->GetFieldValue(field, 1));
  }
}

void TDbCall::SetMapsByApprovalState(bool Submit) {
  const std::string state = MapStateOf(WorkFlow->AppStatus);
  if (state.empty()) return;
  if (ProvideLink) ProvideLink->WorkFlow = state;
  if (!MDMap) return;
  // A map that waits for this state was collected by the store's write
  // already when the maps were in it before the write (an approval job
  // saving after its action): collecting it again would post it twice.
  const bool collected = Submit && WorkflowStateAtWrite == state;
  MDMap->WorkFlow = state;
  if (!Submit || collected) return;
  TStoreData& sd = *StoreData;
  MDMap->GetFieldData = [&sd](const std::string& n, int r, pFieldData d) { sd.GetFieldData(n, r, d); };
  MDMap->GetRowCount = [&sd](int f) { return sd.GetRowCount(f); };
  MDMap->SubmitOnApprove(sd.TransType(), false);
}

bool TDbCall::WritesWorkflowColumns() const {
  for (const char* c : {"wkid", "app_level", "app_desc", "app_slevel", "wfroles"})
    if (Struct->GetField(c)) return true;
  return false;
}

void TDbCall::WorkflowSaveStep() {
  TWorkflowRuntime& wf = *WorkFlow;
  TStoreData& sd = *StoreData;
  wf.Parser = Parser.get();
  CallWorkFlowApproval = false;
  if (!CallFromSaveDataInWFAction) {
    const std::string rid = IntToStr(sd.LastSavedRecordId);
    if (sd.NewTrans || wf.DoWorkflowProcess(Struct->Transid, sd.PrimaryTableName(), rid)) {
      // savetrans() in the workflow's actions asks the runtime for another
      // save; the caller's handler is given back also when the step raises.
      Parser->OnSaveTrans = [&wf] { return wf.SaveTrans(); };
      try {
        RegWFFields();
        wf.SavedAsNew = sd.NewTrans && !WritesWorkflowColumns();
        wf.SaveTimeKnown = wf.SavedAsNew && sd.PassServerTime(wf.SaveServerTime);
        wf.UpdatePrimaryTable(Struct->Transid, Struct->PrimaryTable, rid);
      } catch (...) {
        Parser->OnSaveTrans = SaveTrans;
        throw;
      }
      Parser->OnSaveTrans = SaveTrans;
      const std::string st = LowerCase(wf.AppStatus);
      if ((st == "approved" || st == "approve") && wf.ToBeSaved) CallWorkFlowApproval = true;
    }
  }
  SetMapsByApprovalState(true);
}

void TDbCall::DoWorkFlowAction() {
  const std::string st = WorkFlow->AppStatus;
  Trace("Workflow status : " + st);
  auto mapsTo = [this](const char* state) {
    if (ProvideLink) ProvideLink->WorkFlow = state;
    if (MDMap) MDMap->WorkFlow = state;
  };
  // Letter case counts here: the runtime's own words are capitalised.
  if (st == "Approved") {
    mapsTo("approve");
    ExecuteEventAction("On Approve", "");
  } else if (st == "created" || st == "modified") {
    ExecuteEventAction("On Create", "");
  } else if (st == "Approve") {
    ExecuteEventAction("On Every Approve", "");
  } else if (st == "Rejected") {
    mapsTo("reject");
    ExecuteEventAction("On Reject", "");
  } else if (st == "Return") {
    ExecuteEventAction("On Return", "");
  }
}
