// The save pass: every stored value of the document into its table row,
// rows without a record id inserted, the others updated, removed rows
// deleted first; and the bookkeeping columns each row receives.
//
// The pass never opens, commits or rolls back a database transaction: the
// caller holds one around it and rolls back when anything here raises.

#include <algorithm>

#include "core/uGeneralFunctions.h"
#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

namespace {

[[noreturn]] void NotAvailable(const std::string& what) {
  throw Exception("TStoreData." + what + " is not available in this build");
}

// The field's value in that row, when the document has it.
bool RowValue(const TStoreData& s, const std::string& name, int row, std::string& out) {
  // A negative index means the document lacks the field, and then out keeps what it held. A field
  // that is present but empty still returns true, so callers that want a fallback for empty text
  // test for that themselves.
  const int i = s.GetFieldIndex(name, row);
  if (i < 0) return false;
  out = s.FieldList[i]->Value;
  return true;
}

}  // namespace

void TMDMapLink::Submit(const std::string&, bool) { NotAvailable("MDMap.Submit"); }

// Values of one table row must end up next to each other, because StoreTrans recognises a new row
// by a change of table or row number while it walks the list. Fields of the same row compare as 0,
// and the stable sort then leaves them in document order.
int TStoreData::CompareSaveOrder(const TFieldRec& a, const TFieldRec& b) {
  if (a.PrimaryTable != b.PrimaryTable) return a.PrimaryTable < b.PrimaryTable ? -1 : 1;
  if (a.TableName != b.TableName) return a.TableName < b.TableName ? -1 : 1;
  if (a.RowNo != b.RowNo) return a.RowNo < b.RowNo ? -1 : 1;
  if (a.RecordId != b.RecordId) return a.RecordId < b.RecordId ? -1 : 1;
  return 0;
}

void TStoreData::ShowProgress(const std::string&) {
  // A progress panel belongs to an interactive client; a scheduled run has none.
}

// An empty value reads as 0: stored documents carry empty locks.
int TStoreData::ReadParentControl() {
  // Without the field the current ParentControl stands, so the caller's setting is not lost.
  const int i = GetFieldIndex("zyv_parentcontrol", 1);
  if (i < 0) return ParentControl;
  return gf().strtointz(FieldList[i]->Value);
}

void TStoreData::PointMapAtStore() {
  // The callbacks capture this store, so they must not be called after it is gone. StoreTrans sets
  // them right before it submits the map.
  MDMap->GetFieldData = [this](const std::string& n, int r, pFieldData d) { GetFieldData(n, r, d); };
  MDMap->GetRowCount = [this](int f) { return GetRowCount(f); };
}

// ---- the pass

void TStoreData::StoreTrans() {
  // The order matters here: checks raise before anything is written, removed rows go next, then
  // the sorted values are walked row by row, and frame lines, map and site handling follow once
  // the record ids are known.
  TGeneralFunctions& g = gf();
  g.Trace(">>Writing to tables " + fTransType);
  LoadAutoGenFields();

  if (DataValidate) {
    // Status "e", in either case, lets a document past this check even when Approval is above
    // ApprovalNo. StoreRowBookkeeping later turns that status into "W".
    if (Approval > ApprovalNo && LowerCase(ApprovalStatus) != "e")
      throw ESqlError("Transaction has been approved by higher authority. Cannot change");
    // The control field carries its own verdict: "T" or "t" lets the save go on, and other text is
    // raised as the error message. A value of "Limit exceeded" therefore stops the save with
    // exactly those words.
    if (!ControlField.empty()) {
      g.Trace("Evaluating save control " + ControlField);
      const int i = GetFieldIndex(ControlField, 1);
      if (i < 0) throw ESqlError("Invalid control field");
      const std::string value = FieldList[i]->Value;
      if (LowerCase(value) != "t") throw ESqlError(value);
    }
    if (GetFieldIndex("zyv_parentcontrol", 1) >= 0) ParentControl = ReadParentControl();
    // This concerns changes to a stored transaction, so new and child transactions pass even with
    // a positive ParentControl.
    if (PrimaryTableId > 0 && ParentControl > 0 && !NewTrans && !ChildTrans)
      throw ESqlError("Transaction has been exported. Cannot change");
  }

  tosites.clear();
  first = true;
  auto& items = FieldList.Items();
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return CompareSaveOrder(*a, *b) < 0; });
  // AfterSort follows changes to the order or content of the item list, here and in EndSave; keep
  // it directly behind the sort, before later steps look fields up.
  AfterSort();
  TableName.clear();
  MasterTableName.clear();
  int currentRow = 0;
  RecordIdList.Clear();
  rowStarted = false;
  passServerTime.clear();
  // The column lists outlive a single pass. They stay valid as long as the manager's TableChanges
  // counter has not moved; once it has, names and types are dropped together because StoreRow
  // fills them together.
  const int64_t tableChanges = structdef->qnprovider->dbm->TableChanges;
  if (columnsReadAt != tableChanges) {
    newRowColumns.clear();
    newRowTypes.clear();
    columnsReadAt = tableChanges;
  }

  // This must come after the sort, which brings the values of a removed record together, and
  // before the walk, which passes over negative row numbers.
  RemoveDeletedRows();
  DeleteImages();
  CreatedOn.clear();
  CreatedBy.clear();
  SUserName.clear();
  SSiteNo.clear();
  SModifiedOn.clear();

  std::string lastFieldName;
  const int n = FieldList.Count();
  for (int i = 0; i < n; ++i) {
    TFieldRec& v = *FieldList[i];
    if (v.TableName.empty() || v.RowNo < 0) continue;
    // StoreRow opens a row and CloseRow posts it, so the previous row is closed before TableName
    // changes. With rows A1, A2 and B1, rows are opened three times, and first is true just for
    // A1.
    if (!SameText(v.TableName, TableName)) {
      if (!TableName.empty()) CloseRow(lastFieldName, currentRow);
      TableName = v.TableName;
      g.Trace("Saving to table " + TableName);
      currentRow = v.RowNo;
      StoreRow(i);
      first = false;
    } else if (v.RowNo != currentRow) {
      CloseRow(lastFieldName, currentRow);
      currentRow = v.RowNo;
      ShowProgress("Storing row no. " + IntToStr(currentRow));
      StoreRow(i);
    }
    lastFieldName = v.FieldName;
    WriteValue(v);
    // The ids kept per frame and row are read back by EndSave into each value's RecordId, so a
    // frame that has none yet is registered as soon as one of its values is written.
    if (GetParentDocId(v.FrameNo, v.RowNo) == 0) SetParentDocId(v.TableName, v.FrameNo);
  }
  // No following value exists to close the last row, so it is posted here. If nothing was stored,
  // rowStarted is false and nothing is posted.
  if (rowStarted) CloseRow(lastFieldName, currentRow);

  AddFrameLines();
  if (MDMap && !Cancelled) {
    PointMapAtStore();
    MDMap->NewTrans = NewTrans;
    MDMap->Submit(fTransType, false);
  }
  if (HasSendToSite) SendToSites(NewTran);
  if (IsInsertToOutbound && !IsFromWyr) InsertinOutboundTable(fTransType, PrimaryTableId);
  ParentControl = 0;
}

void TStoreData::AddFrameLines() {
  for (int fi = 0; fi < structdef->frames.Count(); ++fi) {
    const pfrm fr = structdef->frames[fi];
    // Frames without an id for row 1 still get a line in RecordIdList. The id comes from the row
    // itself or else from another frame on the same table, and it may remain 0.
    if (GetParentDocId(fr->FrameNo, 1) != 0) continue;
    int64_t id = GetRowRecordId(fr->FrameNo, 1);
    if (id == 0) id = GetTableFirstRecordId(fr->TableName);
    RecordIdList.Add(RecordIdLine(fr->FrameNo, 1, id, fr->TableName));
  }
}

void TStoreData::WriteValue(TFieldRec& v) {
  TGeneralFunctions& g = gf();
  TXDS& m = *ModTable;
  const std::string& name = v.FieldName;
  bool autogen = false;
  for (int k = 0; k < AutogenFields.Count() && !autogen; ++k) autogen = SameText(AutogenFields[k], name);

  if (autogen) {
    // A number is drawn when the record has no id yet and the field is not listed in NoAutoGenStr.
    // The semicolons make the search match whole names: ";inv;" is not found in ";invoice;". The
    // drawn number goes into v.Value too, so the document shows what was stored.
    if (!(v.RecordId > 0 || Pos(";" + name + ";", NoAutoGenStr) > 0)) v.Value = GetLastNo(name, false);
    g.Trace(name + " = " + v.Value);
    m.Submit(name, v.Value, "c");
  } else if (v.Value == "primaryrecordid" || v.Value == "sourcerecordid") {
    // These two texts are markers, replaced by the ids that StoreChildTrans sets. The real id is
    // also put back in the document, in IdValue for a source key and in Value otherwise.
    const int64_t id = v.Value == "primaryrecordid" ? SourcePrimaryId : SourceId;
    m.Submit(name, IdToStr(id), "n");
    if (v.SourceKey)
      v.IdValue = id;
    else
      v.Value = IdToStr(id);
  } else if (v.Value == "parentrecordid") {
    // Here the column gets the id while the marker text stays in the document.
    m.Submit(name, IdToStr(MapParentRecordId), "n");
  } else if (v.SourceKey) {
    g.Trace(name + " = " + IdToStr(v.IdValue));
    // A source key is stored by its id, not by the text shown in Value.
    m.Submit(name, IdToStr(v.IdValue), "n");
  } else if (SameText(name, TableName + "row")) {
    g.Trace(name + " = " + IntToStr(v.RowNo));
    // The row column follows the actual row number, whatever value the document holds for it.
    m.Submit(name, IntToStr(v.RowNo), "n");
  } else {
    g.Trace(name + " = " + TracedValue(v.fld, v.Value));
    m.Submit(name, v.Value, v.DataType);
    // For frame 2 this is the field "dc2_image".
    if (LowerCase(name) == "dc" + IntToStr(v.FrameNo) + "_image") SaveImageField(v);
  }
}

void TStoreData::CloseRow(const std::string& lastFieldName, int row) {
  TGeneralFunctions& g = gf();
  // Rows of tables other than the primary one get their row number when the row's last field
  // belongs to a grid. It has to be submitted before Post, while the row is still open.
  if (!SameText(TableName, fPrimaryTableName)) {
    const pFld f = structdef->GetField(lastFieldName);
    if (f && f->AsGrid) {
      g.Trace(TableName + "row" + " = " + IntToStr(row));
      ModTable->Submit(TableName + "row", IntToStr(row), "n");
    }
  }
  if (!rowStarted) return;
  g.Trace("Posting record");
  ModTable->BeforePost = [this] { CheckUniqueAutoGen(); };
  // The flag is cleared before Post, so a Post that raises does not leave the row marked as open.
  rowStarted = false;
  ModTable->Post();
}

// ---- one row

bool TStoreData::HasColumn(const std::string& name) const {
  // The cached list answers first. StoreRow sets rowColumns to null when it has to read the row
  // itself, and then the open query answers instead.
  if (rowColumns) {
    for (const auto& c : *rowColumns)
      if (SameText(c, name)) return true;
    return false;
  }
  return xtemp && xtemp->findfield(name) != nullptr;
}

std::string TStoreData::DateTimeShifted(const std::string& text) const {
  // The difference is added in TDateTime units, which are days: 0.25 moves the time by six hours.
  return DateTimeToStr(StrToDateTime(text) + timezone_diff);
}

// One time stamp per pass: the server is asked once, and every row of the
// save carries the same created and modified time.
std::string TStoreData::ServerTimeText() const {
  if (passServerTime.empty()) {
    TDateTime t = structdef->qnprovider->dbm->GetServerDateTime();
    // passServerNow keeps the server's own time, while the text carries the time zone shift.
    // StoreTrans clears the text, which makes the next pass ask again.
    passServerNow = t;
    if (timezone_diff != 0) t += timezone_diff;
    passServerTime = DateTimeToStr(t);
  }
  return passServerTime;
}

bool TStoreData::PassServerTime(TDateTime& t) const {
  // Returns false and leaves t alone until some row of this pass has needed the server time.
  if (passServerTime.empty()) return false;
  t = passServerNow;
  return true;
}

void TStoreData::StoreRow(int Index) {
  TGeneralFunctions& g = gf();
  const TFieldRec& v = *FieldList[Index];
  const std::string& T = TableName;
  const std::string& C = fCompanyName;
  const bool primary = SameText(T, fPrimaryTableName);

  // The columns of a table change only when the run itself changes the
  // table: they are asked for once. An existing row is read only for the
  // creation stamps that it keeps.
  rowColumns = nullptr;
  // The key is upper case because table names are compared without regard to case elsewhere in the
  // pass.
  auto known = newRowColumns.find(UpperCase(T));
  if (known != newRowColumns.end()) rowColumns = &known->second;
  // A query is needed when the table is seen for the first time, or when an existing row has
  // creation stamps to read. A later new row of a known table needs no query.
  const bool readRow = !rowColumns || (v.RecordId != 0 && (HasColumn("CreatedBy") || HasColumn("CreatedOn")));
  if (readRow) {
    rowColumns = nullptr;
    if (!xtemp) xtemp = structdef->qnprovider->dbm->GetXDS(nullptr);
    xtemp->close();
    xtemp->Setbuffered(true);
    // The name is joined into the statement text, since a table name cannot be bound as a
    // parameter, so it is checked first.
    RequireIdentifier(C + T, "table");
    xtemp->SetStatement("select * from " + C + T + " where  " + T + "id=" + IdToStr(v.RecordId));
    xtemp->open();
    if (known == newRowColumns.end()) {
      std::vector<std::string>& cols = newRowColumns[UpperCase(T)];
      std::vector<std::pair<std::string, TFieldType>>& types = newRowTypes[UpperCase(T)];
      const TSqlQuery* q = xtemp->Fields();
      for (int c = 0; q && c < q->FieldCount(); ++c) {
        cols.push_back(q->FieldDef(c).Name);
        types.emplace_back(q->FieldDef(c).Name, q->FieldDef(c).DataType);
      }
      rowColumns = &cols;
    }
  }

  if (v.RecordId != 0) {
    g.Trace("Modifying Record " + IdToStr(v.RecordId) + "To store data from Frame " + IntToStr(v.FrameNo) +
            ", Row " + IntToStr(v.RowNo) + " Parent Row " + IntToStr(v.ParentRowNo));
    ModTable->Edit(C + T, T + "id=" + IdToStr(v.RecordId));
    rowStarted = true;
    if (first && HasColumn("Approval")) ModTable->Submit("approval", IntToStr(ApprovalNo), "n");
    NewRecId = v.RecordId;
    if (primary) NewTrans = false;
  } else {
    std::string preset;
    NewRecId = 0;
    // A new row may bring its own id: for table "orders", a field "ordersid" holding 5001 makes
    // 5001 the record id. If NewRecId is still 0 afterwards, NewRecord generates one.
    if (RowValue(*this, T + "id", v.RowNo, preset)) TryStrToRecordId(preset, NewRecId);
    g.Trace("Adding new record to store data from Frame " + IntToStr(v.FrameNo) + ", Row " + IntToStr(v.RowNo) +
            " Parent Row " + IntToStr(v.ParentRowNo));
    NewRecord();
    if (primary) NewTrans = true;
  }

  if (primary) {
    // These ids must be set before further tables are stored, because NewRecord writes
    // PrimaryTableId into their new rows as the link to the primary record.
    PrimaryTableId = NewRecId;
    RecId = NewRecId;
    LastSavedRecordId = NewRecId;
    if (!structdef->treetables.empty()) UpdateTreeLinks("add");
  }
  if (!MapName.empty() && g.PostAutoGen) UpdateAutoGenRecordId(v.RowNo);
  RecordIdList.Add(RecordIdLine(v.FrameNo, v.RowNo, NewRecId, v.TableName));
  StoreRowBookkeeping(v);

  if (v.ParentRowNo != 0) SubmitParentRecordId(Index);
  std::string value;
  if (IsSubFrame(v.FrameNo) && RowValue(*this, "parentrecordid", v.RowNo, value) && !value.empty())
    ModTable->Submit("parentrecordid", value, "n");
  if (HasColumn("parentrow")) ModTable->Submit("parentrow", IntToStr(v.ParentRowNo), "n");
  std::string site;
  // A site number in the document wins even when it is empty; fsiteno serves when the field is
  // absent.
  if (!RowValue(*this, "Siteno", v.RowNo, site)) site = IntToStr(fsiteno);
  if (HasColumn("SiteNo")) {
    ModTable->Submit("siteno", site, "n");
    g.Trace("SiteNo " + site);
    SSiteNo = site;
  }
  if (xtemp) xtemp->close();
  rowColumns = nullptr;
}

void TStoreData::StoreRowBookkeeping(const TFieldRec& v) {
  TXDS& m = *ModTable;
  const std::string& T = TableName;
  std::string value;

  // Approval columns belong to the first row stored in the pass.
  if (first && ApprovalDefined) {
    if (SameText(ApprovalStatus, "e")) ApprovalStatus = "W";
    m.Submit("ApprovalStatus", ApprovalStatus, "c");
    m.Submit("maxapproved", IntToStr(MaxApproved), "n");
  }

  if (HasColumn("CreatedBy")) {
    // NewTrans describes the whole transaction, as set when its primary row was stored, and not
    // the single row. For an existing transaction nothing is submitted, and the stamp is just read
    // from the open query.
    if (NewTrans) {
      const std::string c = RowValue(*this, "createdby", v.RowNo, value) && !value.empty() ? value : UserName;
      m.Submit("createdby", c, "c");
      CreatedBy = c;
    } else {
      CreatedBy = xtemp && xtemp->findfield("CreatedBy") ? xtemp->fieldbyname("CreatedBy")->value : "";
    }
  }

  if (HasColumn("CreatedOn")) {
    if (NewTrans && RowValue(*this, "CreatedOn", v.RowNo, value) && !value.empty()) {
      m.Submit("CreatedOn", timezone_diff != 0 ? DateTimeShifted(value) : value, "d");
      CreatedOn = value;
    } else if (NewTrans) {
      const std::string d = ServerTimeText();
      m.Submit("createdon", d, "d");
      CreatedOn = d;
    } else {
      TXField* f = xtemp ? xtemp->findfield("CreatedOn") : nullptr;
      CreatedOn = f && !f->value.empty() ? DateTimeToStr(f->AsDateTime()) : "";
    }
  }

  // Unlike createdby, a user name that is present but empty is used as it stands.
  const std::string u = RowValue(*this, "UserName", v.RowNo, value) ? value : UserName;
  if (HasColumn("UserName")) {
    m.Submit("username", u, "c");
    SUserName = u;
  }

  if (HasColumn("ModifiedOn")) {
    std::string mo;
    // The member set by the caller comes first, then the document's field, then the server time.
    // ServerTimeText already includes the time zone shift, so it is not shifted again.
    if (!ModifiedOn.empty())
      mo = timezone_diff != 0 ? DateTimeShifted(ModifiedOn) : ModifiedOn;
    else if (RowValue(*this, "ModifiedOn", v.RowNo, value))
      mo = timezone_diff != 0 ? DateTimeShifted(value) : value;
    else
      mo = ServerTimeText();
    m.Submit("modifiedon", mo, "d");
    SModifiedOn = mo;
  }

  if (DetailStruct && SameText(T, DetailTableName)) {
    if (HasColumn("masterrecord")) m.Submit("masterrecord", IdToStr(MasterRecord), "n");
    if (HasColumn("secondaryrecord")) m.Submit("secondaryrecord", IdToStr(SecondaryRecord), "n");
  }
  if (HasColumn("app_desc") && !HasWorkFlow) {
    m.Submit("app_desc", "1", "c");
    m.Submit("app_level", "1", "c");
  }
}

void TStoreData::NewRecord() {
  TGeneralFunctions& g = gf();
  const std::string& T = TableName;
  TXDS& m = *ModTable;
  m.Append(fCompanyName + T);
  rowStarted = true;
  auto typesIt = newRowTypes.find(UpperCase(T));
  // Numeric columns start at 0 so that those without a value in the document are not left unset.
  // The zeros must come first, because the ids and field values submitted later replace them.
  if (typesIt != newRowTypes.end()) {
    for (const auto& [name, type] : typesIt->second)
      if (type == ftInteger || type == ftFloat) m.Submit(name, "0", "n");
  } else if (xtemp && xtemp->Fields()) {
    const TSqlQuery* q = xtemp->Fields();
    for (int c = 0; c < q->FieldCount(); ++c)
      if (q->FieldDef(c).DataType == ftInteger || q->FieldDef(c).DataType == ftFloat)
        m.Submit(q->FieldDef(c).Name, "0", "n");
  }
  if (NewRecId == 0) NewRecId = structdef->qnprovider->dbm->Gen_id(connection);
  m.Submit(T + "id", IdToStr(NewRecId), "n");
  g.Trace("RecordId = " + IdToStr(NewRecId));
  if (first && HasColumn("Approval")) m.Submit("Approval", IntToStr(ApprovalNo), "n");
  if (!SameText(T, fPrimaryTableName)) m.Submit(fPrimaryTableName + "id", IdToStr(PrimaryTableId), "n");
  // A table with a mapname column is taken to have sourceid as well; that column is not checked.
  if (HasColumn("mapname")) {
    m.Submit("mapname", MapName, "c");
    m.Submit("sourceid", IdToStr(SourceId), "n");
    g.Trace("MapName " + MapName);
    g.Trace("SourceId " + IdToStr(SourceId));
  }
  if (HasColumn("cancel")) m.Submit("cancel", "F", "c");
}

// ---- removed rows, record ids, end of the save

void TStoreData::RemoveDeletedRows() {
  TGeneralFunctions& g = gf();
  RecId = 0;
  TableName.clear();
  int64_t lastDeleted = 0;
  for (const auto& v : FieldList) {
    // A record id of 0 means the removed row was never stored, so nothing needs deleting. Three
    // adjacent values of record 77 cause one delete, as lastDeleted skips the second and third.
    if (v->RowNo != -1 || v->RecordId == 0 || v->RecordId == lastDeleted || v->TableName.empty()) continue;
    TableName = v->TableName;
    g.Trace("Deleting from " + TableName + ", Record " + IdToStr(v->RecordId) + ", Frame No " +
            IntToStr(v->FrameNo) + ", Row No " + IntToStr(v->RowNo));
    ModTable->DeleteRecord(fCompanyName + TableName, TableName + "id=" + IdToStr(v->RecordId));
    lastDeleted = v->RecordId;
  }
  RecId = 0;
  // The walk in StoreTrans takes an empty TableName to mean that no row is open yet.
  TableName.clear();
}

void TStoreData::UpdateAutoGenRecordId(int row) {
  TGeneralFunctions& g = gf();
  if (!g.AutoGenData) return;
  for (const auto& a : *g.AutoGenData) {
    // Once marked, an entry keeps the id it received, and later rows with the same number pass it
    // by.
    if (a->Transid != fTransType || a->Rowno != row || a->RecordidUpdated) continue;
    if (!SameText(a->Schema, fCompanyName) || !SameText(a->TableName, TableName)) continue;
    a->RecordId = NewRecId;
    a->RecordidUpdated = true;
  }
}

int64_t TStoreData::GetTableFirstRecordId(const std::string& table) const {
  for (int fi = 0; fi < structdef->frames.Count(); ++fi) {
    const pfrm fr = structdef->frames[fi];
    // The table name must match exactly, including case. The first frame with a positive id for
    // row 1 decides, and 0 means none has one.
    if (fr->TableName != table) continue;
    const int64_t id = GetParentDocId(fr->FrameNo, 1);
    if (id > 0) return id;
  }
  return 0;
}

void TStoreData::UpdateNonGridRecordId() {
  // A value without a field definition has no grid flag to read; it keeps
  // its record id.
  for (const auto& v : FieldList)
    if (v->fld && !v->fld->AsGrid && v->RecordId == 0) v->RecordId = GetParentDocId(v->FrameNo, v->RowNo);
}

void TStoreData::EndSave() {
  NoAutoGenStr.clear();
  StatusidFieldList.Clear();
  StatusflagFieldList.Clear();
  StatusidValuelist.Clear();
  ModifiedOn.clear();
  // After a new transaction the ids return to 0, so the next save does not take this record for
  // its own; an existing transaction keeps them.
  if (NewTrans) {
    PrimaryTableId = 0;
    LastSavedRecordId = 0;
    RecId = 0;
  }
  auto& items = FieldList.Items();
  // The records of these values were deleted in the pass, so they are dropped before the loop
  // below gives out record ids.
  items.erase(std::remove_if(items.begin(), items.end(), [](const auto& v) { return v->RowNo == -1; }),
              items.end());
  for (const auto& v : FieldList) {
    // What was just saved becomes the old state for later comparison. The record id assigned here
    // makes the next save update the row instead of inserting it again.
    v->OldValue = v->Value;
    v->OldIdValue = v->IdValue;
    v->RecordId = GetParentDocId(v->FrameNo, v->RowNo);
  }
  if (FieldList.Count() > 0) AfterSort();
}

void TStoreData::StoreChildTrans(const std::string& pMapName, int64_t pSourceId, int64_t pSrcPrimaryId) {
  // The map name and ids must be in place before StoreTrans, which uses them for the marker values
  // and the mapname and sourceid columns. MapParentRecordId is not a parameter, so it has to be
  // set before this call.
  MapName = pMapName;
  SourceId = pSourceId;
  PublicSourceId = pSourceId;
  SourcePrimaryId = pSrcPrimaryId;
  StoreTrans();
  // The context is cleared afterwards so that a following plain save is not stored as a mapped
  // one.
  MapName.clear();
  SourceId = 0;
  SourcePrimaryId = 0;
  MapParentRecordId = 0;
  PublicSourceId = 0;
}


