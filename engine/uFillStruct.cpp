// Fill tasks: the rows of one grid frame filled from a statement's result or
// copied from another frame of the same transaction, by the task's rules for
// new keys, changed values and keys that went missing.

#include "engine/uFillStruct.h"

#include <algorithm>
#include <string>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// A missing parent gives a missing child, so lookups can be chained: ReadOptions asks for the
// texts below "del" without checking that the node is there.
IXMLNode Child(const IXMLNode& n, const std::string& name) {
  return n ? n.ChildNodes().FindNode(name) : IXMLNode();
}

// An absent child and one holding only blanks both read as "", so the caller's default applies to
// either.
std::string ChildText(const IXMLNode& n, const std::string& name) {
  IXMLNode c = Child(n, name);
  return c ? Trim(c.Text()) : std::string();
}

char TypeOf(pFld f) { return !f || f->DataType.empty() ? 'c' : LowerCase(f->DataType)[0]; }

bool HasListSql(pFld f) { return f->SQL && !Trim(f->SQL->Text()).empty(); }

// The value as a trace may show it.
std::string Shown(pFld f, const std::string& name, const std::string& value) {
  return f && f->pwchar ? TStoreData::TracedValue(f, value) : ShownValue(name, value);
}

std::string ColumnText(TClientDataSet& d, const std::string& name) {
  return d.FieldByName(name).AsString();
}

}  // namespace

TFillStruct::TFillStruct() = default;

// Fill drops the query after a complete run, so one is left to close here when a task raised. The
// catch matters because an exception leaving a destructor ends the program.
TFillStruct::~TFillStruct() {
  if (FillQry) {
    try {
      FillQry->close();
    } catch (...) {
      // A close that fails while the object goes away has nobody to tell.
    }
  }
}

// The store's own structure wins over the validator's. Without one in the store, validate and its
// sdef must both be set.
TStructDef& TFillStruct::sdef() const {
  if (StoreData && StoreData->structdef) return *StoreData->structdef;
  return *validate->sdef;
}

void TFillStruct::Trace(const std::string& s) const {
  if (zyv && zyv->dbm && zyv->dbm->gf) zyv->dbm->gf->Trace(s);
}

// Collects each frame once, in the order first touched, for GetDCNames. Frame 2 is entered as
// "dc2".
void TFillStruct::AddDc(int frame) {
  const std::string name = "dc" + IntToStr(frame);
  if (DcList.IndexOf(name) < 0) DcList.Add(name);
}

std::string TFillStruct::GetDCNames() { return DcList.CommaText(); }

// ---- the tasks ------------------------------------------------------------------

void TFillStruct::Fill() {
  if (!ActionNode) return;
  if (!zyv || !validate || !StoreData || !validate->Parser)
    throw Exception("A fill task needs the provider, the validator and the store of its transaction");
  Trace("Filling data using fill task");
  // No frame has this number, so the first task that fills a grid from a statement drops the
  // AddedRowNo of an earlier run.
  curFrmNo = -1;
  FillQry = zyv->dbm->GetXDS(nullptr);
  IXMLNodeList tasks = ActionNode.ChildNodes();
  for (int i = 0; i < tasks.Count(); ++i) {
    IXMLNode task = tasks[i];
    if (task.NodeType() != ntElement) continue;
    RunTask(task);
  }
  FillQry.reset();
}

// Runs one task: checks whether it applies, opens its statement or reads its field map, then reads
// the key and the options before filling. FillFrom records which of the two sources was taken; a
// task with an "sql" node does not look at "sourceframe".
void TFillStruct::RunTask(IXMLNode task) {
  SQL.Clear();
  FillQry->close();
  bValidate = LowerCase(Trim(task.Attribute("validate"))) == "t";
  FillOn = LowerCase(Trim(task.Attribute("fillon")));
  // Any other word, or none, lets the task run for new and stored transactions alike.
  if (FillOn == "new" && !NewTrans) return;
  if (FillOn == "modify" && NewTrans) return;

  int sourceFrame = 0;
  if (IXMLNode sqlNode = Child(task, "sql")) {
    IXMLNodeList lines = sqlNode.ChildNodes();
    for (int i = 0; i < lines.Count(); ++i) {
      IXMLNode line = lines[i];
      // The statement may be given as one element per line or as plain text inside the node; an
      // element's text and a text node's value are read differently.
      SQL.Add(line.NodeType() == ntElement ? line.Text() : line.NodeValue());
    }
    const std::string text = SQL.Text();
    if (Trim(text).empty()) return;
    // FillFieldsFromResultSet reads the rows from the buffered data set and fills nothing from an
    // unbuffered query.
    FillQry->Setbuffered(true);
    FillQry->SetStatement(text);
    if (text.find('{') != std::string::npos || text.find("(:") != std::string::npos) validate->DynamicSQL = text;
    // The statement is opened for the active grid row; row 1 stands in when no row is active.
    const int row = sdef().ActiveRow > 0 ? sdef().ActiveRow : 1;
    validate->QueryOpen(FillQry.get(), row);
    FillFrom = "sql";
  } else {
    IXMLNode src = Child(task, "sourceframe");
    if (!src) throw Exception("Either sql or sourceframe node is needed.");
    const std::string frameText = Trim(src.Text());
    if (frameText.empty()) return;
    // Skips the two leading letters and takes at most two digits: "dc3" gives 3 and "dc12" gives
    // 12. StrToInt refuses anything that is not a number.
    sourceFrame = StrToInt(Trim(Copy(frameText, 3, 2)));
    IXMLNode mapNode = Child(task, "map");
    if (!mapNode) throw Exception("Map node is needed.");
    const std::string mapText = Trim(mapNode.Text());
    if (mapText.empty()) throw Exception("Invalid mapping details.");
    Map.Clear();
    TGeneralFunctions& g = *zyv->dbm->gf;
    // Each item reads target=source, as "qty=ordqty" to fill qty from ordqty. The first empty item
    // ends the list.
    for (int i = 1;; ++i) {
      const std::string item = Trim(g.GetNthString(mapText, i));
      if (item.empty()) break;
      Map.Add(item);
    }
    FillFrom = "dc";
  }

  // A statement may do without a key: its frame is then emptied and every result row is a new one.
  // Copying from a frame needs the key to tell which rows are already there.
  IXMLNode key = Child(task, "key");
  if (key)
    KeyFld = Trim(key.Text());
  else if (FillFrom == "dc")
    throw Exception("key node is required for filling from sourceframe.");
  else
    KeyFld.clear();

  ReadOptions(task);
  if (FillFrom == "sql")
    FillFieldsFromResultSet();
  else
    FillFieldsFromDc(sourceFrame);
}

void TFillStruct::ReadOptions(IXMLNode task) {
  OnNew = LowerCase(ChildText(task, "new"));
  if (OnNew.empty()) OnNew = "add";

  IXMLNode del = Child(task, "del");
  OnDelete = LowerCase(ChildText(del, "action"));
  if (OnDelete.empty()) OnDelete = "ignore";
  DelCond = ChildText(del, "cond");

  // The lists are wrapped in commas so that a whole name is matched: ",qty," is not found in
  // ",qty2,". Letter case and blanks inside a list count.
  OnApplyChange = ",*,";
  OnIgnoreChange.clear();
  if (IXMLNode change = Child(task, "change")) {
    IXMLNode apply = Child(change, "apply");
    IXMLNode ignore = Child(change, "ignore");
    if (ignore) OnIgnoreChange = "," + Trim(ignore.Text()) + ",";
    if (apply)
      OnApplyChange = "," + Trim(apply.Text()) + ",";
    else if (ignore)
      OnApplyChange.clear();
  }
}

// ---- filling from a statement's result ---------------------------------------------

void TFillStruct::FillFieldsFromResultSet() {
  // An error is logged and passed on; rows already changed in the store are not put back here.
  try {
    TStructDef& sd = sdef();
    TClientDataSet* d = FillQry->buffered() && FillQry->CDS->Active() ? FillQry->CDS.get() : nullptr;
    Trace("Filling fields value from result set " + IntToStr(d ? d->RecordCount() : 0));
    // A statement that returns no rows (one that was executed) fills nothing.
    if (!d) return;

    // F becomes the one grid frame that the columns belong to. Columns of fields outside grids are
    // kept apart, as they have no row of their own.
    int F = 0;
    std::vector<pFld> nonGrid;
    for (int c = 0; c < d->FieldCount(); ++c) {
      const std::string column = d->FieldDef(c).Name;
      pFld f = sd.GetField(column);
      if (!f) throw Exception("Invalid Fieldname " + column);
      if (!f->AsGrid) {
        nonGrid.push_back(f);
      } else if (F == 0) {
        F = f->FrameNo;
      } else if (f->FrameNo != F) {
        throw Exception("Fields from different grid dcs are used in sql.");
      }
    }
    Trace("Field names validated");
    // Without a grid column nothing is filled, not even the fields outside grids.
    if (F == 0) return;

    // The row numbers in AddedRowNo belong to the frame filled last. A further task on the same
    // frame keeps them, so that it may fill those rows completely.
    if (F != curFrmNo) AddedRowNo.clear();
    AddDc(F);

    // Invalid rows go before the key search, which could otherwise match one of them. Without a
    // key no row can be matched, so the old rows are all removed.
    if (!KeyFld.empty())
      RemoveInvalidRows(F);
    else
      ClearFrame(F);
    DeleteMissingRows(F);
    if (!NewTrans) ClearInsDelRows(F);

    // Checked after the deletions, so an empty result still removes the rows that are no longer in
    // it.
    if (d->RecordCount() == 0) return;
    pfrm frm = sd.frames[F - 1];
    const bool service = zyv->dbm->gf->IsService;
    // i counts the result rows, base is the row count before the first one if that one is added,
    // and m counts found rows of a new transaction that carry ClientNotify. Together they give the
    // place of an added row.
    int base = 0, m = 0, i = 0;
    for (d->First(); !d->Eof(); d->Next()) {
      ++i;
      // FindRowByKey changes this only on a match, so it is reset for each result row.
      clientData = true;
      bool full = true;
      const std::string keyValue = KeyFld.empty() ? std::string() : ColumnText(*d, KeyFld);
      int row = KeyFld.empty() ? -1 : FindRowByKey(KeyFld, keyValue, F);
      // full means that the change rules apply field by field. They are passed over in a new
      // transaction and for rows this run added, so a key repeated in the result overwrites the
      // row its first occurrence added.
      if (NewTrans)
        full = false;
      else if (F == curFrmNo && row > 0 && Pos("," + IntToStr(row) + ",", AddedRowNo + ",") > 0)
        full = false;

      // The first row's non-grid values are taken whether or not the row
      // itself adds a grid row.
      if (i == 1) {
        for (pFld f : nonGrid) {
          if (!NewTrans && !CanApplyChange(f->FieldName)) continue;
          if (!service) AddDc(f->FrameNo);
          MarkAssigned(f->FieldName, 1);
          AssignValue(f->FieldName, ColumnText(*d, f->FieldName), 1);
        }
      }

      if (row < 0) {
        if (!CanAddRow()) continue;
        const int rc = StoreData->GetRowCount(F);
        // The first row of an empty new frame is filled in place as row 1, without an insert.
        if (NewTrans && rc == 0) {
          row = rc + 1;
        } else {
          // With three rows and no match, base is 3 and the first two additions become rows 4 and
          // 5. If the first result row was found instead, base stays 0 and the second is inserted
          // as row 2.
          if (i == 1 && base == 0) base = rc;
          // Never past the row after the last, so that the frame keeps its
          // rows without gaps when earlier result rows were skipped or found.
          row = std::min(base + i - m, rc + 1);
          StoreData->InsertRow(F, row);
          AddedRowNo += "," + IntToStr(row);
        }
        full = false;
      } else if (NewTrans && !clientData) {
        ++m;
      }

      validate->RegRow(F, row);
      if (frm->AsGrid) frm->HasDataRows = true;

      // Fields are taken in structure order: those in the result are assigned, the others
      // recomputed. A recomputed field therefore sees the new values of the fields ahead of it,
      // which AssignValue has registered in the parser.
      for (int k = 0; k < frm->FieldCount; ++k) {
        const int idx = frm->StartIndex + k;
        if (idx < 0 || idx >= sd.flds.Count()) break;
        pFld f = sd.flds[idx];
        if (d->FindField(f->FieldName) >= 0) {
          if (!full || CanApplyChange(f->FieldName)) {
            MarkAssigned(f->FieldName, row);
            AssignValue(f->FieldName, ColumnText(*d, f->FieldName), row);
          }
        } else {
          validate->RefreshField(f, row, false);
        }
      }
      // Set after the row is done, so that the first row's check still compares with the frame of
      // the task before.
      curFrmNo = F;
    }
  } catch (const std::exception& e) {
    if (zyv) zyv->dbm->gf->LogError("uFillStruct", "FillFieldsFromResultSet", e.what());
    throw;
  }
}

// ---- copying rows of another frame ---------------------------------------------------

void TFillStruct::FillFieldsFromDc(int SourceFrame) {
  try {
    TStructDef& sd = sdef();
    Trace("Filling fields from dc");
    int F = 0;
    // Mapped targets outside grids are accepted but do not decide the frame; the grid targets must
    // share one.
    for (int i = 0; i < Map.Count(); ++i) {
      const std::string target = Trim(Map.Names(i));
      pFld f = sd.GetField(target);
      if (!f) throw Exception("Invalid Fieldname " + target);
      if (!f->AsGrid) continue;
      if (F == 0)
        F = f->FrameNo;
      else if (f->FrameNo != F)
        throw Exception("Fields from different grid dcs are used.");
    }
    if (F == 0) return;

    AddDc(F);
    std::string keySource;
    for (int i = 0; i < Map.Count(); ++i)
      if (SameText(Trim(Map.Names(i)), KeyFld)) {
        keySource = Trim(Map.ValueFromIndex(i));
        break;
      }

    // Counted once, so rows added during the copy are not themselves copied when source and target
    // are the same frame.
    const int rows = StoreData->GetRowCount(SourceFrame);
    for (int i = 1; i <= rows; ++i) {
      const std::string keyValue = keySource.empty() ? std::string() : StoreData->GetFieldValue(keySource, i);
      int row = FindRowByKey(KeyFld, keyValue, F);
      // Mapped values are copied into added rows only. A row found by its key keeps its values
      // here and goes on to FillRowDefaults.
      if (row < 0 && CanAddRow()) {
        StoreData->AddGridRow(F);
        row = StoreData->GetRowCount(F);
        for (int k = 0; k < Map.Count(); ++k) {
          const std::string target = Trim(Map.Names(k));
          const std::string source = Trim(Map.ValueFromIndex(k));
          MarkAssigned(target, row);
          AssignValue(target, StoreData->GetFieldValue(source, i), row);
        }
      }
      if (row < 0) continue;
      // The row's own values, not those of the row worked on before, are what
      // its recomputed fields must see.
      validate->RegRow(F, row);
      FillRowDefaults(F, row);
    }
  } catch (const std::exception& e) {
    if (zyv) zyv->dbm->gf->LogError("uFillStruct", "FillFieldsFromDc", e.what());
    throw;
  }
}

// ---- supporting operations -------------------------------------------------------------

int TFillStruct::FindRowByKey(const std::string& key, const std::string& value, int frame) {
  // Returns the first match in the store's list order, or -1. Blanks around the text and letter
  // case are ignored, so " a1" finds "A1". A match also sets clientData for the caller.
  const std::string k = Trim(key), v = Trim(value);
  for (const auto& rec : StoreData->FieldList) {
    if (rec->RowNo == -1 || rec->FrameNo != frame) continue;
    if (!SameText(Trim(rec->FieldName), k) || !SameText(Trim(rec->Value), v)) continue;
    clientData = !rec->ClientNotify;
    return rec->RowNo;
  }
  return -1;
}

// "first time" adds rows to a new transaction only; any word other than that and "none" adds them
// whenever a key is not found.
bool TFillStruct::CanAddRow() { return OnNew != "none" && (OnNew != "first time" || NewTrans); }

// The condition is evaluated on what the parser holds, so the caller must register the row first.
// A condition that cannot be evaluated keeps the row.
bool TFillStruct::CanDeleteRow() {
  if (OnDelete != "delrow") return false;
  if (DelCond.empty()) return true;
  TGelmarEVAL& p = *validate->Parser;
  return p.Evaluate(DelCond) && UpperCase(p.Value) == "T";
}

// With "*" in the apply list every field passes except those in the ignore list: ignoring "rate"
// stops rate and lets qty through. Without it the apply list alone decides. A "*" in both lets
// everything through.
bool TFillStruct::CanApplyChange(const std::string& field) {
  if (OnApplyChange.find('*') != std::string::npos)
    return OnIgnoreChange.find('*') != std::string::npos || OnIgnoreChange.find("," + field + ",") == std::string::npos;
  return OnApplyChange.find("," + field + ",") != std::string::npos;
}

// The store and the parser both get the value before a field with a SourceKey is refreshed, so the
// refresh can work from the new one.
void TFillStruct::AssignValue(const std::string& field, const std::string& value, int row) {
  StoreData->SubmitValue(field, row, value, "", 0, 0, 0);
  pFld f = sdef().GetField(field);
  Trace("Mapped " + field + " Row = " + IntToStr(row) + " value = " + Shown(f, field, value));
  validate->Parser->RegisterVar(field, TypeOf(f), value);
  if (f && f->SourceKey) validate->RefreshField(f, row, false);
}

// Field and row are joined into one entry, qty in row 3 as "qty3". ParentsAssigned builds its
// entries the same way, so the two must change together.
void TFillStruct::MarkAssigned(const std::string& field, int row) { AssignedList.Add(Trim(field) + IntToStr(row)); }

// True when every parent was assigned in this row, and also for a field without parents. A parent
// outside grids is looked up under row 1: for row 4 with parents item (grid) and currency (not
// grid), "item4" and "currency1" must be listed.
bool TFillStruct::ParentsAssigned(const std::string& field, int row) {
  TStructDef& sd = sdef();
  const std::string parents = sd.GetParents(field);
  TGeneralFunctions& g = *zyv->dbm->gf;
  for (int i = 1;; ++i) {
    const std::string p = Trim(g.GetNthString(parents, i));
    if (p.empty()) break;
    pFld pf = sd.GetField(p);
    const std::string entry = p + (pf && !pf->AsGrid ? std::string("1") : IntToStr(row));
    if (AssignedList.IndexOf(entry) < 0) return false;
  }
  return true;
}

void TFillStruct::ClearFrame(int frame) {
  const int rows = StoreData->GetRowCount(frame);
  // The list holds a 1 for each row; max keeps a negative count from turning into a huge size.
  StoreData->DeleteRows(frame, std::vector<int>(static_cast<size_t>(std::max(rows, 0)), 1), true);
}

// Applies only to a structure with a validrow field for the frame, such as validrow2. A row whose
// flag is missing, blank or F is removed. Going from the last row up keeps the numbers of the rows
// still to be checked.
void TFillStruct::RemoveInvalidRows(int frame) {
  const std::string valid = "validrow" + IntToStr(frame);
  if (!sdef().GetField(valid)) return;
  for (int row = StoreData->GetRowCount(frame); row >= 1; --row) {
    PFieldRec rec = StoreData->GetFieldRec(valid, row);
    const std::string v = rec ? Trim(rec->Value) : std::string();
    if (rec && !v.empty() && UpperCase(v) != "F") continue;
    StoreData->DeleteRow(frame, row);
    StoreData->DelRowRecWithSdRow(frame, row);
  }
}

void TFillStruct::DeleteMissingRows(int frame) {
  if (KeyFld.empty() || !FillQry || !FillQry->CDS || !FillQry->CDS->Active()) return;
  TClientDataSet& d = *FillQry->CDS;
  const int col = d.FieldByName(KeyFld).Index();
  for (int row = StoreData->GetRowCount(frame); row >= 1; --row) {
    std::string key = Trim(StoreData->GetFieldValue(KeyFld, row));
    // A blank key is searched as two quote characters, which a blank value in the result does not
    // equal.
    if (key.empty()) key = "''";
    // The same match as FindRowByKey: case and surrounding blanks ignored, so
    // a row that the fill would find is never deleted first.
    bool found = false;
    for (d.First(); !d.Eof() && !found; d.Next()) found = SameText(Trim(d.FieldText(col)), key);
    if (found) continue;
    // The delete condition is evaluated on this row's values, so they must be registered before
    // CanDeleteRow.
    validate->RegRow(frame, row);
    if (!CanDeleteRow()) continue;
    Trace("Deleting row. Frameno = " + IntToStr(frame) + " Row = " + IntToStr(row));
    StoreData->DeleteRow(frame, row);
  }
}

void TFillStruct::ClearInsDelRows(int frame) {
  const int i = StoreData->ins_del_rows.IndexOfName("DC" + IntToStr(frame));
  if (i >= 0) StoreData->ins_del_rows.Delete(i);
}

// A field with a value is recomputed once its parents are assigned. An empty one is touched only
// if its mode is "accept": with a list statement it is refreshed under the same test, otherwise an
// empty value is submitted for it. Dependents are refreshed in either case.
void TFillStruct::FillRowDefaults(int frame, int row) {
  TStructDef& sd = sdef();
  pfrm frm = sd.frames[frame - 1];
  for (int k = 0; k < frm->FieldCount; ++k) {
    const int idx = frm->StartIndex + k;
    if (idx < 0 || idx >= sd.flds.Count()) break;
    pFld f = sd.flds[idx];
    PFieldRec rec = StoreData->GetFieldRec(f->FieldName, row);
    const bool hasValue = rec && !Trim(rec->Value).empty();
    if (!hasValue) {
      if (LowerCase(f->ModeofEntry) == "accept") {
        if (HasListSql(f)) {
          if (ParentsAssigned(f->FieldName, row)) validate->RefreshField(f, row, false);
        } else {
          AssignValue(f->FieldName, "", row);
        }
      }
    } else if (ParentsAssigned(f->FieldName, row)) {
      validate->RefreshField(f, row, false);
    }
    RefreshDependents(f->FieldName, row);
  }
}

// Refreshes the direct dependents only; it does not follow their own dependents.
void TFillStruct::RefreshDependents(const std::string& field, int row) {
  TStructDef& sd = sdef();
  pFld f = sd.GetField(field);
  if (!f || !f->deps || f->deps->Count() == 0) return;
  Trace("Refreshing dependent fields of " + field);
  const bool service = zyv->dbm->gf->IsService;
  for (int i = 0; i < f->deps->Count(); ++i) {
    pFld dep = sd.GetField((*f->deps)[i]);
    if (!dep) continue;
    // A dependent in another grid has no row matching the changed one, so each of its rows is
    // tested, and registered before its refresh.
    if (dep->AsGrid && dep->FrameNo != f->FrameNo) {
      const int rows = StoreData->GetRowCount(dep->FrameNo);
      for (int r = 1; r <= rows; ++r) {
        if (!ParentsAssigned(dep->FieldName, r)) continue;
        AddDc(dep->FrameNo);
        validate->RegRow(dep->FrameNo, r);
        validate->RefreshField(dep, r, false);
      }
    } else {
      if (ParentsAssigned(dep->FieldName, row)) {
        if (!service || dep->AsGrid) AddDc(dep->FrameNo);
        // A field outside grids lives in row 1 whatever row changed.
        validate->RefreshField(dep, dep->AsGrid ? row : 1, false);
      }
    }
    Trace(" ");
  }
}
