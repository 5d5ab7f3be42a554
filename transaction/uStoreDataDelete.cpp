// Delete and cancel of a stored document: the same kinds of locks as the
// save, then every table emptied of the document's rows, or its rows marked
// cancelled. Both run inside the caller's database transaction.

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

// Removes a stored document, or marks it cancelled, table by table. CanDeleteTrans answers
// beforehand: an empty string means yes, and any other text is the refusal, which can be the
// control field's own value. DeleteTrans and CancelTrans make a similar check themselves when
// DataValidate is set, but throw instead. Both then walk the fields of structdef backwards to
// reach the tables, find the rows by PrimaryTableId, and finish with MDMap and the sending to
// other sites. A throw can come after some tables were already changed, so the caller must roll
// its transaction back.
std::string TStoreData::CanDeleteTrans() {
  if (DeleteControl.empty()) return "";
  const int i = GetFieldIndex(DeleteControl, 1);
  if (i < 0) return "Invalid value in delete control field";
  const std::string& value = FieldList[i]->Value;
  return LowerCase(value) == "t" ? std::string() : value;
}

void TStoreData::DeleteTrans(int64_t) {
  TGeneralFunctions& g = gf();
  NewTrans = false;
  g.Trace(">>Deleting transaction " + fTransType + " Record " + IdToStr(PrimaryTableId));

  if (DataValidate) {
    if (Approval > ApprovalNo) throw ESqlError("EntryDoc has been approved by higher authority. Cannot delete");
    if (!DeleteControl.empty()) {
      g.Trace("Validating Delete Control " + DeleteControl);
      const int i = GetFieldIndex(DeleteControl, 1);
      if (i < 0) throw ESqlError("Invalid control field");
      const std::string value = FieldList[i]->Value;
      if (LowerCase(value) == "f") throw ESqlError("Deleting this document is not allowed.");
      if (LowerCase(value) != "t") throw ESqlError(value);
    }
    if (GetFieldIndex("zyv_parentcontrol", 1) >= 0) ParentControl = ReadParentControl();
    // A child transaction is exempt from the export block, and so is a document that has no stored
    // id yet.
    if (PrimaryTableId > 0 && ParentControl == 2 && !ChildTrans)
      throw ESqlError("Transaction has been exported. Cannot Delete/Cancel.");
  }

  // After a load the fields are in frame order: the last frames' tables go
  // first, the primary table last.
  TableName.clear();
  std::string done;
  // One condition serves all tables: with primary table "ord" and id 7 it reads "ordid=7", so each
  // detail table needs that column as well.
  const std::string where = fPrimaryTableName + "id=" + IdToStr(PrimaryTableId);
  for (int i = structdef->flds.Count() - 1; i >= 0; --i) {
    const pFld f = structdef->flds[i];
    if (f->Tablename.empty()) continue;
    const std::string q = fCompanyName + f->Tablename;
    if (q == TableName) continue;
    TableName = q;
    // The commas on both sides make the search match whole names: ",ab," is not found inside
    // ",abc,". The comparison with TableName only skips runs of fields from one table, while this
    // list catches a table that turns up again later.
    const std::string key = "," + LowerCase(q) + ",";
    if (Pos(key, done) > 0) continue;
    work->DeleteRecord(q, where);
    done += key;
  }

  DeleteImages();
  if (!structdef->treetables.empty()) UpdateTreeLinks("del");
  // CancelTrans makes this same submit, so a document with Cancelled set does not go through the
  // map a second time.
  if (MDMap && !Cancelled) {
    PointMapAtStore();
    MDMap->NewTrans = false;
    MDMap->Submit(fTransType, true);
  }
  Deleted = true;
  if (HasSendToSite) SendToSites(DelTran);
}

void TStoreData::CancelTrans(const std::string& Rem) {
  TGeneralFunctions& g = gf();
  g.Trace(">>Writing to database tables " + fTransType + " record " + IdToStr(PrimaryTableId));
  NewTrans = false;

  if (DataValidate) {
    if (!DeleteControl.empty()) {
      const int i = GetFieldIndex(DeleteControl, 1);
      if (i < 0) throw ESqlError("Invalid control field");
      if (LowerCase(FieldList[i]->Value) != "t") throw ESqlError("Cancelling this document is not allowed.");
    }
    if (GetFieldIndex("zyv_parentcontrol", 1) >= 0) ParentControl = ReadParentControl();
    if (PrimaryTableId > 0 && ParentControl == 2 && !ChildTrans)
      throw ESqlError("Transaction has been exported. Cannot Delete/Cancel.");
  }

  TXDSPtr q = structdef->qnprovider->dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  TableName.clear();
  std::string done, lastError;
  // Every table of the document carries the primary id: the document's rows
  // are found by it in detail tables too, and the tables are named with the
  // schema as the delete names them.
  const std::string where = fPrimaryTableName + "id=" + IdToStr(PrimaryTableId);
  for (int i = structdef->flds.Count() - 1; i >= 0; --i) {
    const pFld f = structdef->flds[i];
    if (f->Tablename.empty() || f->Tablename == TableName) continue;
    TableName = f->Tablename;
    const std::string T = fCompanyName + f->Tablename;
    const std::string key = "," + LowerCase(T) + ",";
    if (Pos(key, done) > 0) continue;
    const bool primary = SameText(f->Tablename, fPrimaryTableName);
    try {
      RequireIdentifier(T, "table");
      q->close();
      // The result is never read. Opening the query proves that the table has the four columns
      // written below; if one is missing, the open throws and the table is handled in the catch
      // block.
      q->SetStatement("select cancel,cancelremarks,username,modifiedon from " + T + " where " + f->Tablename +
                      "id" + "=0");
      q->open();
      g.Trace("Cancelling in " + T);
      work->Edit(T, where);
      work->Submit("cancel", "T", "c");
      work->Submit("cancelremarks", Rem, "c");
      std::string u;
      const int ui = GetFieldIndex("UserName", 1);
      u = ui >= 0 ? FieldList[ui]->Value : UserName;
      work->Submit("username", u, "c");
      SUserName = u;
      std::string m;
      const int mi = GetFieldIndex("ModifiedOn", 1);
      if (mi >= 0)
        m = FieldList[mi]->Value;
      else
        m = DateTimeToStr(structdef->qnprovider->dbm->GetServerDateTime());
      // ModifiedOn, when set, overrides both the field's value and the server time chosen above,
      // shifted by timezone_diff if that is not zero.
      if (!ModifiedOn.empty())
        m = timezone_diff != 0 ? DateTimeToStr(StrToDateTime(ModifiedOn) + timezone_diff) : ModifiedOn;
      work->Submit("modifiedon", m, "d");
      SModifiedOn = m;
      work->Post();
      // Reached only after a successful Post, so done lists the tables really marked. A failed
      // table stays out of it and does not count as cancelled.
      done += key;
    } catch (const Exception& e) {
      // Drops the half-filled edit so that its values cannot run into the next table's. A failing
      // detail table is logged and passed over, whereas a failing primary table ends the cancel.
      work->ClearEdit();
      g.LogError("uStoreData", "CancelTrans", e.Message());
      lastError = e.Message();
      // Without its primary row the document is not cancelled: nothing
      // further of the cancel may happen.
      if (primary) {
        q->close();
        throw ESqlError("Error in cancellation. \r" + lastError);
      }
    }
    q->close();
  }

  if (fTrackChanges) SaveCancelHistory(true, Rem);
  q->close();
  q.reset();
  // Nothing was marked in any table, for instance because every one that was tried failed, so the
  // cancel must not look successful. The text carries the last failure, if there was one.
  if (done.empty()) throw ESqlError("Error in cancellation. \r" + lastError);
  if (MDMap) {
    PointMapAtStore();
    MDMap->NewTrans = false;
    MDMap->Submit(fTransType, true);
  }
  if (HasSendToSite) SendToSites(CancelTran);
}
