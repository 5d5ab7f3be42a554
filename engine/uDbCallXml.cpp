// Posting XML rows and saving detail structures: two ways of saving a series
// of transactions of one structure in one call. The XML posting is the one
// place of the engine that holds database transactions itself, one per
// record, so that a refused record leaves the others committed; the detail
// entries are saved in the caller's transaction.

#include "core/uPaths.h"
#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

constexpr const char* kUnit = "uDbcall";

// The child elements of a node, in order.
bool IsPrimaryField(TGeneralFunctions& g, const std::string& PrimaryFields, const std::string& name) {
  for (int n = 1;; ++n) {
    const std::string item = Trim(g.GetNthString(PrimaryFields, n));
    if (item.empty()) return false;
    if (SameText(item, name)) return true;
  }
}

// The bookkeeping of the original record, without what belongs to a store:
// the field link, the computed flag, the client notice and the web value.
std::unique_ptr<TFieldRec> CopyOf(const TFieldRec& s) {
  auto r = std::make_unique<TFieldRec>();
  r->TableName = s.TableName;
  r->FieldName = s.FieldName;
  r->DataType = s.DataType;
  r->RowNo = s.RowNo;
  r->Value = s.Value;
  r->IdValue = s.IdValue;
  r->OldValue = s.OldValue;
  r->OldIdValue = s.OldIdValue;
  r->FrameNo = s.FrameNo;
  r->RecordId = s.RecordId;
  r->PrimaryTable = s.PrimaryTable;
  r->Orders = s.Orders;
  r->OldRow = s.OldRow;
  r->SourceKey = s.SourceKey;
  r->ParentRowNo = s.ParentRowNo;
  r->OldParentRow = s.OldParentRow;
  r->ZeroValue = s.ZeroValue;
  return r;
}

// A record id held as text; an empty text is no record.
int64_t IdOf(const std::string& text) {
  int64_t id = 0;
  TryStrToRecordId(text, id);
  return id;
}

}  // namespace

// ---- posting XML rows

std::string TDbCall::PostXML(const std::string& filename, const std::string& wtransid) {
  const std::string source = Trim(filename);
  IXMLDocument doc;
  if (!source.empty() && source[0] == '<') {
    doc = LoadXMLData(source);
  } else if (!FileExists(DataFilePath(gf(), source))) {
    const std::string msg = "XML Source file not found.....";
    // A scheduled run has nobody to show the message to: the run's error
    // log and the result carry it instead.
    if (gf().IsService) {
      gf().LogError(kUnit, "PostXML", msg);
      return msg;
    }
    if (ShowMessage) ShowMessage(msg);
    return "";
  } else {
    doc = LoadXMLData(ReadFileToString(DataFilePath(gf(), source)));
  }
  Trace("Submitting data to dbcall");

  TDBManager& dbm = *Dbm;
  // The run's connection; a manager connected without the run's settings
  // has only its current one.
  const std::string conn =
      !gf().connectionname.empty() || !dbm.Connection ? gf().connectionname : dbm.Connection->ConnectionName;
  std::string pending;
  for (const IXMLNode& record : ChildElements(doc->DocumentElement())) {
    fnames.Clear();
    Settransid(wtransid);
    if (!Struct) throw Exception("No transaction type given to post the XML rows into");
    const std::vector<IXMLNode> values = ChildElements(record);
    if (values.empty()) continue;
    // Each record starts from an empty store: what a refused or failed
    // record, or a save that keeps its values, left behind would otherwise
    // be saved again with this one.
    Clear();

    // The stored record is loaded before any value is taken, so that the
    // values given ahead of the primary field are not replaced by the load.
    for (const IXMLNode& v : values) {
      const std::string name = LowerCase(v.NodeName());
      if (!IsPrimaryField(gf(), Struct->PrimaryFields, name)) continue;
      const int64_t id = GetRecordId(name, v.Text());
      if (id > 0) LoadData(id);
      break;
    }
    for (const IXMLNode& v : values) SubmitValue(LowerCase(v.NodeName()), v.Text(), "", 0, 0, 0);

    Trace("Starting database transaction for validating & saving");
    try {
      dbm.StartTransaction(conn);
      ValidateAndSave();
      if (!ErrorStr.empty()) {
        dbm.RollBack(conn);
        Trace("Error " + ErrorStr);
        pending = ErrorStr;
      } else {
        dbm.Commit(conn);
        Trace("Transaction commited");
      }
    } catch (const std::exception& e) {
      const std::string msg = e.what();
      if (qnprovider) gf().LogError(kUnit, "PostXML", msg);
      pending = msg;
      try {
        dbm.RollBack(conn);
      } catch (const std::exception& r) {
        gf().LogError(kUnit, "PostXML", r.what());
      }
      Clear();
    }
  }
  return pending.empty() ? "Transactions commited" : pending;
}

// ---- detail structures

namespace {

TDetailRowRec& EntryAt(std::vector<std::unique_ptr<TDetailRowRec>>& list, int32_t p) {
  if (p < 0 || p >= static_cast<int32_t>(list.size()))
    throw EListError("List index out of bounds (" + std::to_string(p) + ")");
  return *list[static_cast<size_t>(p)];
}

}  // namespace

void TDbCall::SaveDetailStructs(IXMLNode mnode) {
  Trace("Executing dbcall SaveDetailStructs");
  TStoreData& sd = *StoreData;
  // Each saved entry is read back from the store after its save (its
  // record ids and the reported row), so the save must leave the values in
  // place; a caller's ClearFields then applies once the entry is reported.
  const bool clearAfter = ClearFields;
  struct TRestore {
    bool& flag;
    bool value;
    ~TRestore() { flag = value; }
  } restore{ClearFields, ClearFields};
  ClearFields = false;

  for (int32_t p = 0; p < static_cast<int32_t>(DetailData.size()); ++p) {
    TDetailRowRec& e = EntryAt(DetailData, p);
    if (e.FieldList.Count() > 0 && e.RowNo != -1) {
      IXMLNode row = mnode.AddChild("row");
      row.SetAttribute("num", IntToStr(e.RowNo));
      FListToStoreData(p);
      sd.MasterRecord = MasterRecord;
      const int line = e.RowNo - 1;
      sd.SecondaryRecord = line >= 0 && line < SecRecList.Count() ? IdOf(SecRecList[line]) : 0;
      sd.SetRecid(e.Recid);
      ValidateAndSave();
      if (!ErrorStr.empty()) return;
      StoreDataToFList(p);
      sd.SetRecid(LastSavedId);
      if (LoadSDValue) {
        TStoreData* s = &sd;
        LoadSDValue(row, s);
      }
      row.SetAttribute("recordid", IntToStr(sd.GetParentDocId(1, 1)));
      if (clearAfter) {
        sd.ClearFieldList();
        ForgetRowChanges();
      }
    } else if (e.Recid > 0) {
      FListToStoreData(p);
      sd.SetRecid(e.Recid);
      DeleteData(e.Recid);
    }
  }
  Trace("Executed dbcall SaveDetailStructs");
}

void TDbCall::DetailAddRow() {
  auto e = std::make_unique<TDetailRowRec>();
  e->RowNo = static_cast<int32_t>(DetailData.size()) + 1;
  DetailData.push_back(std::move(e));
}

void TDbCall::StoreDataToFList(int32_t RowNo) {
  TDetailRowRec& e = EntryAt(DetailData, RowNo);
  e.FieldList.Clear();
  for (const auto& v : StoreData->FieldList) e.FieldList.Add(CopyOf(*v));
}

void TDbCall::FListToStoreData(int32_t Rowno) {
  TDetailRowRec& e = EntryAt(DetailData, Rowno);
  TStoreData& sd = *StoreData;
  // The store takes another record: nothing of the one it held (its ids,
  // row changes, deleted or cancelled state) may reach this one's save.
  sd.ClearFieldList();
  ForgetRowChanges();
  // The rows counted at the last load describe that record, not the entry;
  // the entry holds all of its rows, so none may be trimmed as unsubmitted.
  maxrows.Clear();
  NewMaxRows.Clear();
  fnames.Clear();
  for (const auto& v : e.FieldList) {
    // The store finds, fills and tracks values through their field, which
    // an entry does not keep (it may outlive the structure it came from).
    std::unique_ptr<TFieldRec> r = CopyOf(*v);
    r->fld = Struct->GetField(r->FieldName);
    sd.FieldList.Add(std::move(r));
  }
  sd.AfterSort();
}

void TDbCall::SetRecordid(int32_t RowNo, int64_t Recid) { EntryAt(DetailData, RowNo).Recid = Recid; }
