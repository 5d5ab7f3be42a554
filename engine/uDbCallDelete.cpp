// Removing a stored record or marking it cancelled, and reversing what it
// posted: its generated documents are deleted or cancelled and its
// master-detail contributions taken back. Every refusal raises and leaves
// the rollback to the caller, which holds the database transaction.

#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "engine/uMDMap.h"
#include "engine/uProvideLink.h"
#include "engine/uTreeObj.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"
#include "workflow/uWorkFlowRuntime.h"

// Three operations share one pattern: refusals are tested, the record's own rows are changed, then
// its generated documents, then the map contributions, and last an after script whose status can
// still raise. DeleteData and CancelTransaction load the record themselves and use
// FillWithoutValidation, which switches validation off just for the fill; CancelData works on what
// the store already holds. Earlier steps may have changed data when a later one raises, so the
// caller must roll back.
void TDbCall::FillWithoutValidation() {
  Validate->Validation = false;
  Validate->Loading = true;
  Validate->FillAndValidate(false);
  Validate->Validation = true;
}

void TDbCall::DeleteData(int64_t ModifyRecordId) {
  const std::string id = IntToStr(ModifyRecordId);
  TStoreData& sd = *StoreData;
  // 1.
  CreateMapObjects();
  // 2.
  if (TreeObj) {
    // Tested before TreeDel, because removing a parent node would leave its children without one.
    if (TreeObj->isChildExists(0, ModifyRecordId)) throw Exception("Unable to delete Node. Children Exists");
    TreeObj->TreeDel(0, 0, ModifyRecordId);
  }
  // 3.
  if (qnprovider->CheckExistanceInTransControl(id, sd.TransType()))
    throw ESqlError("This transaction cannot be deleted,it is already opened by user - " + gf().RecordLockedBy);
  // 4.
  sd.LoadTrans(ModifyRecordId);
  // Registered before the fill, so expressions evaluated there see this record and not the "0" set
  // when the parser was built.
  Parser->RegisterVar("ChildDoc", 'c', sd.ChildDoc);
  Parser->RegisterVar("recordid", 'n', id);
  // 5.
  FillWithoutValidation();
  // 6.
  const std::string refusal = sd.CanDeleteTrans();
  if (!refusal.empty()) throw ESqlError(refusal);
  // 7.
  SetMapsByApprovalState(false);
  // 8.
  sd.DeleteTrans(ModifyRecordId);
  // 9. Generated documents left behind by a deleted record would stay
  // posted with nothing to reverse them, so a failure refuses the deletion.
  if (ProvideLink) {
    // Set explicitly, since the same ProvideLink also serves cancelling, where the flag is true.
    ProvideLink->CancelTrans = false;
    if (!ProvideLink->DeleteLinkTrans(ModifyRecordId)) throw ESqlError("Could not delete link document(s)");
  }
  // 10.
  MDMap->DoUpdate();
  // 11.
  WorkFlow->DeleteWFData(sd.TransType(), id);
  // 12.
  DoEvalExprSet("", "afterdelete");
  // Reads what the script just left, so it must follow it. A status such as "locked" raises here,
  // before the control entry is removed and the event action runs.
  ApplyStatus("afterdeletestatus");
  // 13.
  if (sd.Deleted) qnprovider->DeleteTransControl(id, sd.TransType());
  // 14.
  ExecuteEventAction("After delete transaction", "");
  // 15.
  Trace("Completed Deletion");
}

void TDbCall::CancelTransaction(int64_t ModifyRecordId, const std::string& Rem) {
  const std::string id = IntToStr(ModifyRecordId);
  TStoreData& sd = *StoreData;
  // 1.
  CreateMapObjects();
  // Must precede the test below: a record already cancelled returns quietly, with no script run
  // and nothing reversed twice.
  sd.LoadTrans(ModifyRecordId);
  // 2.
  if (sd.Cancelled) return;
  // 3.
  Parser->RegisterVar("ChildDoc", 'c', sd.ChildDoc);
  Parser->RegisterVar("recordid", 'n', id);
  FillWithoutValidation();
  const std::string refusal = sd.CanDeleteTrans();
  if (!refusal.empty()) throw ESqlError(refusal);
  SetMapsByApprovalState(false);
  // 4.
  sd.CancelTrans(Rem);
  // 5.
  if (ProvideLink) {
    // Hands the same remark to the generated documents, which are cancelled and not deleted while
    // the flag is true.
    ProvideLink->CancelRemarks = Rem;
    ProvideLink->CancelTrans = true;
    if (!ProvideLink->DeleteLinkTrans(ModifyRecordId)) throw ESqlError("Could not delete link document(s)");
    ProvideLink->CancelTrans = false;
  }
  // 6.
  MDMap->DoUpdate();
  // 7.
  WorkFlow->UpdateCancelInQnTasks(sd.TransType(), id);
  // 8.
  DoEvalExprSet("", "aftercancel");
  ApplyStatus("aftercancelstatus");
}

// Neither loads nor fills, so the caller must have the record in the store. Nor does it build the
// maps: generated documents and contributions are reversed only if CreateMapObjects ran before.
void TDbCall::CancelData(int64_t ModifyRecordId, const std::string& Rem) {
  TStoreData& sd = *StoreData;
  // 1.
  Validate->Validation = true;
  // 2.
  const std::string refusal = sd.CanDeleteTrans();
  if (!refusal.empty()) throw ESqlError(refusal);
  // 3.
  sd.SetRecid(ModifyRecordId);
  // 4.
  sd.CancelTrans(Rem);
  // 5.
  if (ProvideLink) {
    ProvideLink->CancelTrans = true;
    if (!ProvideLink->DeleteLinkTrans(ModifyRecordId)) throw ESqlError("Could not delete link document(s)");
    ProvideLink->CancelTrans = false;
  }
  // 6.
  if (MDMap) MDMap->DoUpdate();
  // 7.
  DoEvalExprSet("", "aftercancel");
  // A refusing status raises here, so the actions bound to the cancel event do not run.
  ApplyStatus("aftercancelstatus");
  // 8.
  RunEventActions("After cancel transaction", "");
  // 9.
  Trace("Completed Cancellation");
}
