// The settings that bind the value store to its tables, and the load of one
// stored record from those tables into the store.

#include <algorithm>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

namespace {

const char* const kUnit = "uStoreData";

std::string NumText(int64_t v) { return IntToStr(v); }

// A date-time column as the program writes date-times; a null column stays
// empty instead of becoming 30/12/1899.
std::string DateTimeText(TXField* f) {
  if (!f || f->value.empty()) return "";
  return DateTimeToStr(f->AsDateTime());
}

// A column missing from the result reads as empty text, so optional columns can be asked for
// without a probe first.
std::string ColumnText(TXDS& q, const std::string& name) {
  TXField* f = q.findfield(name);
  return f ? f->value : std::string();
}

// A missing, null or blank column gives 0, which the callers take as no record. The number is read
// as a float and cut to a whole one, since ids need a wider range than AsInteger gives ColumnInt.
int64_t ColumnId(TXDS& q, const std::string& name) {
  TXField* f = q.findfield(name);
  if (!f || Trim(f->value).empty()) return 0;
  return static_cast<int64_t>(f->AsFloat());
}

int ColumnInt(TXDS& q, const std::string& name) {
  TXField* f = q.findfield(name);
  if (!f || Trim(f->value).empty()) return 0;
  return f->AsInteger();
}

}  // namespace

// ---- settings

void TStoreData::SetTransType(const std::string& Value) {
  // Setting the same type again must leave the queries alone, because everything below drops them
  // and asks for new ones.
  if (Value == fTransType) return;
  fTransType = Value;
  FreeQueries();
  if (structdef && structdef->qnprovider && structdef->qnprovider->dbm) {
    TDBManager& dbm = *structdef->qnprovider->dbm;
    for (TXDSPtr* q : {&work, &DQLoad, &DQLoadQualified, &DQTrackFields, &QSeq, &QLockSeq, &Qupdseq, &historytable,
                       &qpkt, &ModTable})
      *q = dbm.GetXDS(nullptr);
    // The values of password fields stay out of the row writer's trace.
    for (const auto& f : structdef->flds)
      if (f->pwchar != '\0') ModTable->SecretColumns.push_back(LowerCase(f->FieldName));
  }
  LoadStructControls();
  // IsOutboundTrans follows structdef, qnprovider and dbm without testing them, so this chain has
  // to stay in front of the call.
  IsInsertToOutbound = structdef && structdef->qnprovider && structdef->qnprovider->dbm && IsOutboundTrans();
}

bool TStoreData::IsOutboundTrans() {
  if (!gf().zyvdataexchange) return false;
  TXDSPtr q = structdef->qnprovider->dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  // The company prefix becomes part of the table name and cannot be bound, so it is checked as an
  // identifier before it enters the statement. The two compared values are bound by position
  // instead, 0 for :tid and 1 for :wyrinout.
  RequireIdentifier(fCompanyName + "zyvexchange", "table");
  q->SetStatement("select transid from " + fCompanyName + "zyvexchange" +
                  " where (transid = :tid) and (wyrinout = :wyrinout)");
  q->AssignParam(0, fTransType, "c");
  q->AssignParam(1, "o", "c");
  q->open();
  const bool found = !q->isempty();
  q->close();
  return found;
}

void TStoreData::SetPrimaryTableName(const std::string& Value) {
  fPrimaryTableName = Value;
  HasSendToSite = structdef && structdef->GetFieldIndex("sendtosite") >= 0;
  RequireIdentifier(fCompanyName + Value, "table");
  TXDSPtr q = structdef->qnprovider->dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  // Only the column list of this result is used. The flags set from it decide which extra columns
  // LoadIntoDataSet puts in its select, and naming a column the table lacks would fail the whole
  // load.
  q->SetStatement("select * from " + fCompanyName + Value + " where " + Value + "id=0");
  q->open();
  auto has = [&q](const char* name) { return q->findfield(name) != nullptr; };
  IsCreatedOnDefined = has("CreatedOn");
  IsModifiedOnDefined = has("ModifiedOn");
  IsUserNameDefined = has("UserName");
  IsSiteNoDefined = has("SiteNo");
  IsTransidDefined = has("transid");
  // Probed like the others: a primary table without the cancel columns must
  // still load.
  IsCancelDefined = has("cancel") && has("cancelremarks");
  q->close();
}

// An edit mask with nothing typed in counts as blank: with the separator '/', "  /  /    " turns
// into spaces only and gives true, while "01/  /    " keeps its digits and gives false.
bool TStoreData::IsBlankDate(const std::string& s) const {
  std::string blank = s;
  const char sep = gf().ShortDateFormat.DateSeparator;
  for (char& c : blank)
    if (c == sep) c = ' ';
  return Trim(blank).empty();
}

// For trace lines only; the store receives the real value. A null field has no password mark to
// test, so its value is returned as it is.
std::string TStoreData::TracedValue(pFld f, const std::string& value) {
  return f && f->pwchar != '\0' ? std::string("****") : value;
}

// Orders by frame, then row, then field order. Rows marked -1 therefore stand before row 1 of
// their frame, which is the layout MergeDeletedBlock rebuilds without a full sort.
int TStoreData::CompareLoadOrder(const TFieldRec& a, const TFieldRec& b) {
  if (a.FrameNo != b.FrameNo) return a.FrameNo < b.FrameNo ? -1 : 1;
  if (a.RowNo != b.RowNo) return a.RowNo < b.RowNo ? -1 : 1;
  if (a.Orders != b.Orders) return a.Orders < b.Orders ? -1 : 1;
  return 0;
}

// ---- the load

void TStoreData::LoadTrans(int64_t RecordId) {
  TGeneralFunctions& g = gf();
  Attachment_files.clear();
  GridDc_Attach = false;
  g.Trace(">>Loading transaction " + fTransType + " record " + NumText(RecordId));

  ClearFieldList();
  RowCountList.Clear();
  ParentControl = 0;
  // One entry for each frame, so that frame n is found at index n - 1.
  for (int f = 0; f < structdef->framecount; ++f) RowCountList.Add("0");

  // Both ids start as the requested record. In a child load that is the source's id:
  // LoadTableGroup then replaces RecId with the id of the record found, and the end of the load
  // copies RecId back into PrimaryTableId.
  PrimaryTableId = RecordId;
  RecId = RecordId;
  TableName.clear();
  FirstTableName.clear();
  RecordIdList.Clear();
  EntryDocLoaded = false;
  Cancelled = false;
  Deleted = false;
  CancelRemarks.clear();

  // LoadTableGroup reads neighbouring fields of one table with one query, so the fields must be
  // grouped by table first. The frame order is put back on both ways out, after the loop and in
  // the catch.
  structdef->SortFieldsByTable();
  try {
    int i = 0;
    while (i < structdef->flds.Count()) {
      const pFld f = structdef->flds[i];
      // These fields have no column to read. The same test on type "i" ends a run in
      // LoadTableGroup, so a run begun below holds at least its first field and i moves forward.
      if (f->Tablename.empty() || f->DataType == "i") {
        ++i;
        continue;
      }
      LoadTableGroup(i);
    }
  } catch (...) {
    structdef->SortFieldsByFrame();
    throw;
  }

  for (int fi = 0; fi < structdef->frames.Count(); ++fi) {
    const pfrm fr = structdef->frames[fi];
    // A frame for which row 1 yields no parent id still gets a line for that row, even if no table
    // row was read for it.
    if (GetParentDocId(fr->FrameNo, 1) == 0)
      RecordIdList.Add(RecordIdLine(fr->FrameNo, 1, GetRowRecordId(fr->FrameNo, 1), fr->TableName));
    if (RowCount(fr->FrameNo) > 0) fr->HasDataRows = true;
  }

  structdef->SortFieldsByFrame();
  g.Trace("Loading no-save fields");
  // Has to follow the table loads: it takes its row counts from RowCountList and copies values and
  // parent rows already in the store.
  LoadNoSaveFields();

  if (DQLoad) DQLoad->close();
  if (DQLoadQualified) DQLoadQualified->close();
  // Values were added table by table, so they are brought into load order once, when the last of
  // them is in.
  SortLoadOrder();
  FieldOrder = 0;
  LastSavedRecordId = RecId;
  PrimaryTableId = RecId;
}

// One run of fields of the same table (from i; i ends past the run): one
// query, its rows into the store.
void TStoreData::LoadTableGroup(int& i) {
  TGeneralFunctions& g = gf();
  TRecList<TFld>& flds = structdef->flds;
  TableName = flds[i]->Tablename;
  if (FirstTableName.empty()) FirstTableName = TableName;
  // Kept because every record of the query walks the same run of fields again from here.
  const int start = i;
  auto inGroup = [&](int k) {
    return k < flds.Count() && flds[k]->Tablename == TableName && flds[k]->DataType != "i";
  };

  LoadIntoDataSet(start);
  TXDS& q = *DQLoad;
  const bool hasRows = !q.isempty();
  EntryDocLoaded = EntryDocLoaded || hasRows;
  int previousParent = 0;

  // The first query of a child load searches by source id, so the child's own id is known only
  // now. The queries of the later tables are keyed on it.
  if (ChildTrans && TableName == FirstTableName) RecId = ColumnId(q, TableName + "Id");
  if (TableName == FirstTableName) {
    if (ApprovalDefined) {
      Approval = ColumnInt(q, "Approval");
      ApprovalStatus = ColumnText(q, "ApprovalStatus");
      MaxApproved = ColumnInt(q, "MaxApproved");
    }
    ChildDoc = ColumnId(q, "SourceId") > 0 ? "T" : "F";
  }

  auto rowCountEntry = [this](int frame) -> std::string& {
    while (RowCountList.Count() < frame) RowCountList.Add("0");
    return RowCountList[frame - 1];
  };

  int r = 1;
  if (!hasRows) {
    // Without rows i must still be moved past the run, or LoadTrans would start the same run again
    // without end. A negative count is raised to 0.
    for (; inGroup(i); ++i) {
      std::string& e = rowCountEntry(flds[i]->FrameNo);
      if (StrToIntDef(e, 0) < 0) e = "0";
    }
    return;
  }

  int j = 0;
  const bool hasParentRow = q.findfield("parentrow") != nullptr;
  for (q.first(); !q.eof(); q.next(), ++r) {
    i = start;
    const int frame0 = flds[i]->FrameNo;
    const std::string idText = ColumnText(q, TableName + "id");
    const int64_t rowId = ColumnId(q, TableName + "id");
    RecordIdList.Add(RecordIdLine(frame0, r, rowId, TableName));
    ++j;
    g.Trace("Loading from " + idText + " into frame " + IntToStr(frame0) + ", row " + IntToStr(r));

    for (; inGroup(i); ++i) {
      loadfld = flds[i];
      const pFld f = loadfld;
      std::string& e = rowCountEntry(f->FrameNo);
      // The count is only ever raised, because several tables can feed one frame: after a table
      // with 3 rows, one with 2 leaves the entry at "3".
      if (StrToIntDef(e, 0) < j) e = IntToStr(j);

      std::string text;
      int64_t id = 0;
      // The column holds the id of a record in another table. The text to show is fetched from
      // there, and the id is stored beside it.
      if (f->SourceKey) {
        text = GetValueFromTable(r);
        id = ColumnId(q, f->FieldName);
      } else if (f->DataType == "n") {
        TXField* c = q.fieldbyname(f->FieldName);
        // A null number is stored as 0, not as empty text; the other types keep the column's text
        // unchanged.
        text = FloatToStr(c->value.empty() ? 0.0 : c->AsFloat());
      } else {
        text = q.fieldbyname(f->FieldName)->value;
      }
      FieldOrder = f->orderno;
      g.Trace(f->FieldName + " = " + TracedValue(f, text));
      if (id > 0) g.Trace("IdValue = " + NumText(id));
      if (LowerCase(f->FieldName) == "zyv_attach" && !text.empty()) {
        GridDc_Attach = true;
        Attachment_files = "trans data loaded";
      }
      SetFieldValue(f->FieldName, f->DataType, TableName, text, text, r, id, id, f->FrameNo, rowId, f->SourceKey);

      // The parent row is either stored in the table itself or worked out from the parent's record
      // id through the frame that SubFramesParent names at the same index as SubFrames.
      if (hasParentRow) {
        SetParentRowNo(f->FieldName, r, ColumnInt(q, "parentrow"));
      } else {
        const int k = SubFrames.IndexOf(IntToStr(f->FrameNo));
        if (k >= 0) {
          const int parentFrame = StrToInt(Trim(SubFramesParent[k]));
          const int parentRow = GetParentRowNo(parentFrame, ColumnId(q, "ParentRecordid"));
          // Parent rows may repeat but not go back: 1, 1, 2 passes and 1, 2, 1 raises the error.
          // Equality must pass, since each field of one row comes through here with the same
          // parent.
          if (parentRow < previousParent)
            throw ESqlError("Improper RowOrder in Sub form, Frame No " + SubFrames[k]);
          SetParentRowNo(f->FieldName, r, parentRow);
          previousParent = parentRow;
        }
      }
    }
  }
  loadfld = nullptr;
}

void TStoreData::LoadIntoDataSet(int start) {
  TGeneralFunctions& g = gf();
  const std::string& T = TableName;
  const std::string& F = FirstTableName;
  const std::string& P = fPrimaryTableName;
  const std::string& C = fCompanyName;
  MasterTableName = P;
  RequireIdentifier(C + T, "table");

  std::string order;
  std::string select;
  // The first table also carries the facts about the record as a whole, which are read from the
  // result after the open. Other tables need only their id and their fields.
  if (T == F) {
    select = "Select a." + T + "id, a.SourceId";
    if (IsCancelDefined) select += ", a.cancel, a.cancelremarks ";
    if (ApprovalDefined) select += ", a.Approval, a.ApprovalStatus, a.MaxApproved";
    if (IsCreatedOnDefined) select += ", a.CreatedOn, a.CreatedBy ";
    if (IsModifiedOnDefined) select += ", a.ModifiedOn ";
    if (IsUserNameDefined) select += ", a.UserName ";
    if (IsSiteNoDefined) select += ", a.SiteNo ";
  } else {
    select = "Select a." + T + "id";
  }
  const int frame = structdef->flds[start]->FrameNo;
  const int k = SubFrames.IndexOf(IntToStr(frame));
  if (k >= 0) {
    // A table with its own ParentRow column is read in that order. Otherwise ParentRecordId is
    // selected, and LoadTableGroup finds the parent row from it.
    if (k < static_cast<int>(ParentRowDefined.size()) && ParentRowDefined[static_cast<size_t>(k)] == 't') {
      select += ", a.ParentRow";
      order = " order by a.ParentRow";
    } else {
      select += ", a.ParentRecordId";
    }
  }

  const TStatementDialect& dialect = StatementDialectOf(connection ? connection->DbType : "");
  const std::string tableA =
      FillTemplate(dialect.LoadTableAlias, {{"C", UpperCase(C)}, {"T", UpperCase(T)}, {"t", T}});
  std::string from, head, tail;
  int64_t keyId = RecId;
  // If the primary table is not the first one, each table is reached through it. With P "inv" and
  // F "hdr", record 5 gives "where b.hdrid = 5 and a.invid = b.invid".
  if (!P.empty() && P != F) {
    RequireIdentifier(C + P, "table");
    from = " from " + tableA + ", " + UpperCase(C + P) + " b";
    head = " where b." + F + "id = ";
    tail = " and a." + P + "id = b." + P + "id";
  } else {
    from = " from " + tableA;
    // Only the first table of a child load is searched by source id, held in PrimaryTableId, and
    // narrowed to the map. Later tables use RecId, by then the child's own id.
    if (ChildTrans && T == F) {
      head = " where a.SourceId = ";
      keyId = PrimaryTableId;
      tail = " and a.mapname = " + DQLoad->Quote(MapName);
    } else {
      head = " where a." + F + "id = ";
    }
  }
  const std::string key = NumText(keyId);
  const std::string where = head + key + tail;
  // Where a bound read stays prepared, the id is bound: the server plans the
  // statement once for every record of the structure. A failure names the
  // statement with the id written in.
  const std::string whereSent = dialect.KeepsBoundReads ? head + ":recid" + tail : where;

  const bool above2012 = connection && connection->MsDBverno == "Above 2012";
  bool lastGrid = false;
  TRecList<TFld>& flds = structdef->flds;
  for (int i = start; i < flds.Count() && flds[i]->Tablename == T && flds[i]->DataType != "i"; ++i) {
    const pFld f = flds[i];
    RequireIdentifier(f->FieldName, "column");
    // The alias keeps the field's name on the cast column, so that fieldbyname still finds it.
    if (above2012 && f->DataType == "t")
      select += ", cast(a." + f->FieldName + " as text) as " + f->FieldName;
    else
      select += ", a." + f->FieldName;
    lastGrid = f->AsGrid;
  }
  const std::string rowColumn = LowerCase(T) + "row";
  // Grid rows need a stable order, so the row column is added unless the select already mentions
  // it. For table "item" the order becomes "Order by itemrow", or "order by a.ParentRow, itemrow"
  // under a parent row.
  if (lastGrid && Pos(rowColumn, LowerCase(select)) == 0 && !SameText(T, P)) select += ",a." + T + "row";
  if (Pos(rowColumn, LowerCase(select)) > 0)
    order = order.empty() ? " Order by " + rowColumn : order + ", " + rowColumn;

  // These parts keep the id written in, unlike the statement sent, which may hold :recid instead.
  LoadSelect = select;
  LoadFrom = from;
  LoadWhere = where;
  LoadOrder = order;
  const std::string sql = select + from + where + order;
  TXDS& q = *DQLoad;
  q.close();
  q.Setbuffered(true);
  q.SetStatement(select + from + whereSent + order);
  if (dialect.KeepsBoundReads) q.AssignParam(0, key, "n");
  try {
    q.open();
  } catch (const Exception& e) {
    g.LogError(kUnit, "LoadIntoDataSet", e.Message());
    const auto* se = dynamic_cast<const ESqlError*>(&e);
    // The kind of an SQL error is carried over, so callers can still tell failures apart after the
    // message is replaced.
    throw ESqlError("Unable to load. SQL : " + sql, se ? se->Kind : TSqlErrorKind::Other);
  }

  if (T == F) {
    if (IsCancelDefined) {
      TXField* c = q.findfield("cancel");
      Cancelled = c && c->AsBoolean();
      CancelRemarks = ColumnText(q, "cancelremarks");
    }
    if (IsCreatedOnDefined) {
      CreatedOn = DateTimeText(q.findfield("CreatedOn"));
      CreatedBy = ColumnText(q, "CreatedBy");
    }
    if (IsUserNameDefined) SUserName = ColumnText(q, "UserName");
    if (IsSiteNoDefined) SSiteNo = ColumnText(q, "SiteNo");
    if (IsModifiedOnDefined) SModifiedOn = DateTimeText(q.findfield("ModifiedOn"));
  }
  // The first table to give a value other than 0 decides; later tables are then no longer asked.
  if (ParentControl == 0 && q.findfield("zyv_parentcontrol")) ParentControl = ColumnInt(q, "zyv_parentcontrol");

  // Other tables may be empty, but a primary table without the record means there is nothing to
  // load. A child load may find none, as a source need not have a child for the map.
  if (SameText(T, P) && q.isempty() && !ChildTrans)
    throw ESqlError("Data stored in " + T + " is improper. Cannot load transaction");
}

// Works on loadfld and on the row where DQLoad stands, so it can be called only from within the
// row loop of LoadTableGroup.
std::string TStoreData::GetValueFromTable(int row) {
  TGeneralFunctions& g = gf();
  const pFld f = loadfld;
  const std::string column = UpperCase(f->SourceField);
  const std::string table = UpperCase(f->Sourcetable);
  // The source table may carry a schema of its own, which must not enter the key column: "HR.EMP"
  // is searched by "EMPid".
  const size_t dot = table.find('.');
  const std::string keyTable = dot == std::string::npos ? table : table.substr(dot + 1);
  RequireIdentifier(column, "column");
  RequireIdentifier(table, "table");

  // The schema comes from a value of the document: it must be a plain name,
  // and it goes into the statement quoted.
  std::string qualified = table;
  // The schema field is looked for in the same row first, then in row 1, where a field outside the
  // grid has its value.
  int ci = GetFieldIndex(f->CField, row);
  if (ci < 0) ci = GetFieldIndex(f->CField, 1);
  // An empty schema value names no schema: the table stays unqualified
  // instead of becoming ".TABLE".
  if (!f->CField.empty() && ci >= 0 && !Trim(FieldList[ci]->Value).empty()) {
    const std::string schema = Trim(FieldList[ci]->Value);
    RequireIdentifier(schema, "schema");
    qualified = QuoteName(StatementDialectOf(connection ? connection->DbType : ""), schema) + "." + table;
  }
  // The key is read as a number, so that only digits reach the statement.
  const std::string idText = NumText(ColumnId(*DQLoad, f->FieldName));
  RequireIdentifier(keyTable + "id", "column");
  const std::string named = FillTemplate(StatementDialectOf(connection ? connection->DbType : "").LoadQualifiedTable,
                                         {{"name", qualified}});
  const std::string sql = "Select " + column + " from " + named + " Where " + keyTable + "id = " + idText;
  DQLoadQualified->close();
  DQLoadQualified->Setbuffered(true);
  DQLoadQualified->SetStatement(sql);
  IXMLDocument doc;
  try {
    doc = structdef->qnprovider->GetOneRecord(sql, "", "");
  } catch (const Exception& e) {
    g.LogError(kUnit, "GetValueFromTable", e.Message());
    throw ESqlError("Unable to load. SQL : Select " + column + " from " + qualified + " Where " + keyTable +
                    "id = " + idText);
  }
  IXMLNode root = doc->DocumentElement();
  if (!root) return "";
  IXMLNodeList rows = root.ChildNodes();
  // Only the first column of the first record counts. No root, no record or no column all give
  // empty text.
  for (int i = 0; i < rows.Count(); ++i) {
    if (rows[i].NodeType() != ntElement) continue;
    IXMLNodeList cols = rows[i].ChildNodes();
    for (int c = 0; c < cols.Count(); ++c)
      if (cols[c].NodeType() == ntElement) return cols[c].Text();
    return "";
  }
  return "";
}

int TStoreData::GetStoredParentRowNo(int FrameNo, int RowNo) const {
  // Values without a table are passed over: they are the no-save ones, whose parent row is itself
  // set from this result.
  for (const auto& v : FieldList)
    if (v->FrameNo == FrameNo && v->RowNo == RowNo && !v->TableName.empty()) return v->ParentRowNo;
  return 0;
}

void TStoreData::LoadNoSaveFields() {
  TGeneralFunctions& g = gf();
  for (const auto& fp : structdef->flds) {
    const pFld f = fp.get();
    if (!Trim(f->Tablename).empty()) continue;
    // A no-save field gets as many rows as the tables loaded into its frame; a frame outside the
    // list gets none.
    const int rows = f->FrameNo >= 1 && f->FrameNo <= RowCountList.Count() ? StrToIntDef(RowCountList[f->FrameNo - 1], 0) : 0;
    for (int r = 1; r <= rows; ++r) {
      std::string value;
      // A field named "old" plus another field's name starts with that field's loaded value:
      // "oldqty" in row 2 takes "qty" of row 2.
      if (StartsText("old", f->FieldName)) {
        value = GetFieldValue(f->FieldName.substr(3), r);
        g.Trace(f->FieldName + " row = " + IntToStr(r) + " Value = " + TracedValue(f, value));
      }
      FieldOrder = f->orderno;
      SetFieldValue(f->FieldName, f->DataType, "", value, value, r, 0, 0, f->FrameNo, 0, f->SourceKey);
      if (IsSubFrame(f->FrameNo)) {
        const int parent = GetStoredParentRowNo(f->FrameNo, r);
        SetParentRowNo(f->FieldName, r, parent);
        g.Trace("Parent row = " + IntToStr(parent));
      }
    }
  }
}

void TStoreData::LoadChildTrans(const std::string& pMapName, int64_t pSourceId) {
  // The map name must be set before the load, because LoadIntoDataSet puts it into the first
  // table's condition. It is cleared afterwards, while PublicSourceId keeps the source's id.
  MapName = pMapName;
  SourceId = pSourceId;
  PublicSourceId = pSourceId;
  LoadTrans(pSourceId);
  MapName.clear();
  SourceId = 0;
  MapParentRecordId = 0;
  // The load sets this to "T" when the record has a source id, so the reset has to come after it.
  ChildDoc = "F";
}
