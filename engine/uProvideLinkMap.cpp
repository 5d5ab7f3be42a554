// The field mapping of one target: every mapping element of the map's "a8"
// element names a target field and says where its value comes from (a
// source field, a source frame's record id, a keyword the store resolves at
// the save, or a constant) and into which target rows it goes.

#include "engine/uProvideLink.h"

#include <algorithm>

#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// An id written in a definition or taken from a source field: empty is no
// id, and a text that is no whole number is refused rather than read as 0.
int64_t IdOfText(const std::string& s) {
  int64_t id = 0;
  if (!TryStrToRecordId(s, id) && !Trim(s).empty()) throw EConvertError("'" + s + "' is not a valid record id");
  return id;
}

// The key joins frame and row because InvalidRows holds the refused rows of all target frames in
// one list: row 2 of frame 1 must not match row 2 of frame 3.
std::string RowKey(TGeneralFunctions& g, int frame, int row) {
  return g.Pad(IntToStr(frame), 2, ' ') + g.Pad(IntToStr(row), 2, ' ');
}

// The mapping elements of the map, in document order.
}  // namespace

// MapFields empties map when it is done, so an attribute read outside a run gives an empty text
// instead of touching a null node.
std::string TProvideLink::Attr(const std::string& name) const { return map ? map.Attribute(name) : std::string(); }

// A field not yet written in this run gives 0, so the mappers can add 1 to the result and start at
// row 1.
int TProvideLink::LastRowAdded(const std::string& field) const {
  const int i = FieldsAdded.IndexOf(field);
  return i < 0 ? 0 : StrToIntDef(RowsAdded[i], 0);
}

// FieldsAdded and RowsAdded are parallel lists: the entry at an index in one belongs to the same
// index in the other, so both must grow together. The row kept is the latest one written, which
// need not be the highest.
void TProvideLink::NoteRowAdded(const std::string& field, int row) {
  const int i = FieldsAdded.IndexOf(field);
  if (i < 0) {
    FieldsAdded.Add(field);
    RowsAdded.Add(IntToStr(row));
  } else {
    RowsAdded[i] = IntToStr(row);
  }
}

// Each mapping element becomes the current one through the members map and fld, which the mappers
// and value helpers read instead of taking parameters. The row lists are cleared first because
// numbering carries on from one element to the next within a run and must not carry over from an
// earlier run. A "trow" above 0 wins over a "group" on the same element.
void TProvideLink::MapFields() {
  TGeneralFunctions& g = gf();
  pStoreDataRec rec = StoreDataRec;
  TStructDef& target = *rec->Struct;
  FieldsAdded.Clear();
  RowsAdded.Clear();
  InvalidRows.Clear();
  rowexists = false;
  for (const IXMLNode& e : ChildElements(rec->node)) {
    map = e;
    fld = target.GetField(e.NodeName());
    if (!fld) throw ESqlError("Invalid field " + e.NodeName() + " in link to " + rec->TargetTransId);
    if (g.strtointz(Attr("trow")) > 0)
      MapToTargetRow();
    else if (!Attr("group").empty())
      MapGroupedRows();
    else
      MapRows();
  }
  // Trimming waits until all elements are mapped, since any of them can still raise a frame's
  // highest row. The character at position f - 1 of gridstring belongs to frame f, and only frames
  // marked "t" are trimmed. With a maximum of 2 and 5 rows in the store, rows 3 to 5 are deleted.
  for (int f = 1; f <= target.framecount && f <= static_cast<int>(target.gridstring.size()); ++f) {
    if (LowerCase(target.gridstring.substr(static_cast<size_t>(f - 1), 1)) != "t") continue;
    DeleteSurplusRows(f, StrToIntDef(rec->MaxRowList[f - 1], 0), StoreData->GetRowCount(f));
  }
  map = IXMLNode();
  fld = nullptr;
}

// ---- reading the source

int TProvideLink::SourceRowFor(pFld f, int row, TStoreData& S) {
  const int frame = f ? f->FrameNo : 0;
  // Only fields of the popup's parent frame need translating: row then counts popup rows, and the
  // parent row it hangs under has to be looked up. Without a match the row number is used
  // unchanged.
  if (StoreDataRec->SourcePopIndex < 0 || frame != StoreDataRec->PopParentFrameNo) return row;
  const int r = FindPopParentRow(S, row, StoreDataRec->SourcePopIndex);
  return r == -1 ? row : r;
}

// The result comes back in members, all reset first, so a missing source, field or cell leaves
// empty values and not those of the previous read.
void TProvideLink::GetSourceFieldValue(const std::string& name, int row) {
  FieldValue.clear();
  IdValue = 0;
  OldFieldValue.clear();
  OldIdValue = 0;
  ParentTransid.clear();
  ParentFldName.clear();
  TStoreData* S = SourceStore(StoreDataRec);
  if (!S) return;
  TStructDef& sd = *S->structdef;
  const pFld f = sd.GetField(name);
  if (!f) {
    // A name that is no field may still be a frame's table name followed by "id", such as
    // "ordersid" for a table "orders". It then stands for the record id of that frame's row, with
    // row 1 used for a frame that is no grid.
    for (const auto& fr : sd.frames) {
      if (!SameText(Trim(fr->TableName) + "id", name)) continue;
      int r = 1;
      if (fr->AsGrid) {
        r = row;
        if (StoreDataRec->SourcePopIndex >= 0 && fr->FrameNo == StoreDataRec->PopParentFrameNo) {
          const int p = FindPopParentRow(*S, row, StoreDataRec->SourcePopIndex);
          if (p != -1) r = p;
        }
      }
      FieldValue = TStoreData::IdToStr(S->GetParentDocId(fr->FrameNo, r));
      return;
    }
    return;
  }
  const int r = f->AsGrid ? SourceRowFor(f, row, *S) : 1;
  const int index = S->GetFieldIndex(name, r);
  if (index < 0) return;
  const TFieldRec& v = *S->FieldList[index];
  FieldValue = v.Value;
  IdValue = v.IdValue;
  OldFieldValue = v.OldValue;
  OldIdValue = v.OldIdValue;
  // The origin is kept only for auto-numbered source fields while PostAutoGen is on. A filled
  // ParentFldName is what later tells AddAutoGenDependency that the value may still change.
  if (gf().PostAutoGen && f->ModeofEntry == "autogenerate") {
    ParentTransid = S->TransType();
    ParentFldName = name;
  }
}

// Finds the parent grid row whose key fields equal those of the given popup row. It returns the
// first match, or -1 when the index is out of range, no key field is defined or no row fits.
int TProvideLink::FindPopParentRow(TStoreData& S, int row, int popindex) {
  TGeneralFunctions& g = gf();
  TStructDef& sd = *S.structdef;
  if (popindex < 0 || popindex >= sd.popgrids.Count()) return -1;
  const pPopgrid P = sd.popgrids[popindex];
  // The frame number is read from the third character of the parent's name on, three characters at
  // most, so "ab12" gives 12. A name without a number there gives 0.
  const int parentFrame = StrToIntDef(Copy(P->Parent, 3, 3), 0);
  struct Pair {
    std::string name, value;
    pFld f;
  };
  std::vector<Pair> pairs;
  for (int k = 1;; ++k) {
    const std::string name = g.GetNthString(P->ParentField, k);
    if (name.empty()) break;
    const pFld f = sd.GetField(name);
    // A popup column carries the parent field's name behind a prefix with the popup's frame
    // number: for frame 4 the partner of "item" is "sub4_item".
    pairs.push_back({f ? f->FieldName : name, S.GetFieldValue("sub" + IntToStr(P->FrameNo) + "_" + name, row), f});
  }
  if (pairs.empty()) return -1;
  for (int r = 1; r <= S.GetRowCount(parentFrame); ++r) {
    bool all = true;
    for (const auto& p : pairs) {
      const std::string v = S.GetFieldValue(p.name, r);
      // Numbers are compared by value, so "12.00" matches "12". A blank parent cell is refused
      // first, because it would otherwise read as 0 and match a popup value of 0.
      if (p.f && p.f->DataType == "n")
        all = !Trim(v).empty() && g.strtofloatz(v) == g.strtofloatz(p.value);
      else
        all = v == p.value;
      if (!all) break;
    }
    if (all) return r;
  }
  return -1;
}

// An element without "control" posts every row. Otherwise the row is posted only if the control
// field holds "t" in either case, and rowexists reports a row that was posted before but no longer
// qualifies.
bool TProvideLink::IsRowPostable(int row) {
  const std::string control = Attr("control");
  if (control.empty()) return true;
  TStoreData* S = SourceStore(StoreDataRec);
  if (!S) return false;
  // The test reads a field of its own; the value just read for the
  // element must survive it.
  const std::string fv = FieldValue, ofv = OldFieldValue, pt = ParentTransid, pf = ParentFldName;
  const int64_t id = IdValue, oid = OldIdValue;
  // A control field with no cell at this row, such as a header field tested for a grid row, is
  // read from row 1.
  GetSourceFieldValue(control, S->GetFieldIndex(control, row) >= 0 ? row : 1);
  const bool postable = LowerCase(FieldValue) == "t";
  // Old value "t" and new value "f" means that an earlier post put the row into the target;
  // MapToTargetRow uses this to delete it there.
  rowexists = LowerCase(OldFieldValue) == "t" && !postable;
  FieldValue = fv;
  OldFieldValue = ofv;
  ParentTransid = pt;
  ParentFldName = pf;
  IdValue = id;
  OldIdValue = oid;
  return postable;
}

// Leaves the element's value in FieldValue and IdValue. The keywords are tested before the type,
// so a source field with the name of a keyword cannot be mapped. Of the three, "primaryrecordid"
// is replaced here at once, while "parentrecordid" is passed on as the word itself.
void TProvideLink::GetMapValue(const std::string&, int row) {
  const std::string text = map.Text();
  const std::string v = LowerCase(text);
  if (v == "primaryrecordid") {
    FieldValue = TStoreData::IdToStr(ParentPrimaryId);
    IdValue = 0;
  } else if (v == "sourcerecordid") {
    FieldValue = "sourcerecordid";
    // A target loaded for update keeps the id it was stored with.
    const int i = StoreData->GetFieldIndex(fld->FieldName, row);
    if (i >= 0 && !StoreData->FieldList[i]->OldValue.empty()) FieldValue = StoreData->FieldList[i]->OldValue;
    IdValue = 0;
  } else if (v == "parentrecordid") {
    FieldValue = "parentrecordid";
    IdValue = 0;
  } else if (Attr("type") == "field") {
    GetSourceFieldValue(text, row);
    AddAutoGenDependency();
  } else {
    FieldValue = text;
    IdValue = IdOfText(Attr("idvalue"));
  }
}

// The order of the two steps matters. With IdValue 1001 and a numeric target, the first step gives
// the value "1001" and id 0; a SourceKey target with id="True" then moves that number back into
// IdValue and empties the value. Any target without SourceKey ends with id 0.
void TProvideLink::AdjustValue(bool applyIdStep) {
  if (applyIdStep && fld->DataType == "n" && IdValue > 0) {
    FieldValue = TStoreData::IdToStr(IdValue);
    IdValue = 0;
  }
  if (fld->SourceKey) {
    if (Attr("id") == "True") {
      IdValue = IdOfText(FieldValue);
      FieldValue.clear();
    }
  } else {
    IdValue = 0;
  }
}

// Every mapper writes through here, because one write has to update four things together: the
// store, the parser variable that scripts read, the field's last row and the frame's highest row.
// A row missing from MaxRowList would be deleted as surplus at the end of MapFields.
void TProvideLink::WriteValue(int row, const std::string& value, int64_t id) {
  StoreData->SetFieldValue(fld->FieldName, fld->DataType, fld->Tablename, value, "", row, id, 0, fld->FrameNo, 0,
                           fld->SourceKey);
  const char type = fld->DataType.empty() ? 'c' : fld->DataType[0];
  TargetParser().RegisterVar(fld->FieldName, type, value);
  gf().Trace("Mapped " + fld->FieldName + " Row = " + IntToStr(row) + " value = " + value + " idvalue " +
             TStoreData::IdToStr(id));
  NoteRowAdded(fld->FieldName, row);
  TStringList& maxRows = StoreDataRec->MaxRowList;
  if (fld->FrameNo >= 1 && fld->FrameNo <= maxRows.Count() && StrToIntDef(maxRows[fld->FrameNo - 1], 0) < row)
    maxRows[fld->FrameNo - 1] = IntToStr(row);
}

// ---- the three mappers

void TProvideLink::MapToTargetRow() {
  TGeneralFunctions& g = gf();
  // An element with "trow" must name its source row.
  const int srow = StrToInt(Attr("srow"));
  const int trow = g.strtointz(Attr("trow"));
  bool postable;
  // Source row 0 on a field element means the row of the parent that is being posted.
  if (Attr("type") == "field" && srow == 0) {
    GetMapValue(map.Text(), ParentRowNo);
    postable = IsRowPostable(ParentRowNo);
  } else {
    GetMapValue(map.Text(), srow);
    postable = IsRowPostable(srow != 0 ? srow : ParentRowNo);
  }
  AdjustValue(true);

  // Refused rows leave no gap: each refused row below trow moves the target up by one. With row 2
  // refused, trow 4 is written to row 3. Only rows refused so far count, so elements for lower
  // rows have to come first in the map.
  int row = trow;
  for (int k = 1; k < trow; ++k)
    if (InvalidRows.IndexOf(RowKey(g, fld->FrameNo, k)) >= 0) --row;

  if (postable) {
    if (fld->ModeofEntry == "autogenerate") {
      // A number given at an earlier post survives the update.
      const int i = StoreData->GetFieldIndex(fld->FieldName, 1);
      if (i >= 0 && !StoreData->FieldList[i]->Value.empty()) FieldValue = StoreData->FieldList[i]->Value;
    }
    WriteValue(row, FieldValue, IdValue);
    return;
  }
  // Several elements can fill the same target row. Only the first refusal is recorded and deletes,
  // since a second delete at the same number would hit the row that moved up.
  const std::string key = RowKey(g, fld->FrameNo, trow);
  if (InvalidRows.IndexOf(key) >= 0) return;
  InvalidRows.Add(key);
  if (rowexists) StoreData->DeleteRow(fld->FrameNo, row);
}

void TProvideLink::MapRows() {
  TStoreData* S = SourceStore(StoreDataRec);
  const int frame = GetSourceFrameNo();
  if (!S || frame < 1) return;
  // Numbering continues after the field's last row, so a second element for the same field
  // appends. Refused source rows use no number: of source rows 1, 2 and 3 with 2 refused, the
  // target gets rows 1 and 2.
  int next = LastRowAdded(fld->FieldName) + 1;
  const int rows = S->GetRowCount(frame);
  for (int j = 1; j <= rows; ++j) {
    if (!IsRowPostable(j)) continue;
    GetMapValue(map.Text(), j);
    AdjustValue(true);
    WriteValue(next++, FieldValue, IdValue);
  }
}

// Writes one target row per distinct value of the group field, in order of first appearance.
// Numbers are summed and texts keep the first non-empty value: rows A 5, B 2, A 3 give 8 for A and
// 2 for B. The three lists share one index per group.
void TProvideLink::MapGroupedRows() {
  TGeneralFunctions& g = gf();
  TStoreData* S = SourceStore(StoreDataRec);
  const int frame = GetSourceFrameNo();
  GroupFieldValues.Clear();
  FieldValueList.Clear();
  IdValueList.Clear();
  if (!S || frame < 1) return;
  const bool number = fld->DataType == "n";
  const std::string group = Attr("group");
  const int rows = S->GetRowCount(frame);
  for (int j = 1; j <= rows; ++j) {
    if (!IsRowPostable(j)) continue;
    GetMapValue(map.Text(), j);
    GetSourceFieldValue(group, j);
    const std::string groupValue = FieldValue;
    int k = -1;
    // The comparison is exact, so "a" and "A" form two groups.
    for (int i = 0; i < GroupFieldValues.Count() && k < 0; ++i)
      if (GroupFieldValues[i] == groupValue) k = i;
    if (k < 0) {
      k = GroupFieldValues.Add(groupValue);
      FieldValueList.Add(number ? "0" : "");
      IdValueList.Add("0");
    }
    // Reading the group field replaced FieldValue and IdValue, so the mapped value has to be
    // fetched after it.
    GetMapValue(map.Text(), j);
    // The id step is left out, because a sum needs the number itself and not the id behind it.
    AdjustValue(false);
    if (number && !FieldValue.empty())
      FieldValueList[k] = FloatToStr(g.strtofloatz(FieldValueList[k]) + g.strtofloatz(FieldValue));
    else if (FieldValueList[k].empty())
      FieldValueList[k] = FieldValue;
    IdValueList[k] = TStoreData::IdToStr(IdValue);
  }
  int next = LastRowAdded(fld->FieldName) + 1;
  for (int k = 0; k < GroupFieldValues.Count(); ++k)
    WriteValue(next++, FieldValueList[k], StrToInt64(IdValueList[k]));
}

// Decides which source frame drives the row loop, looking at all field elements that feed the same
// target frame and not just the current one. That way the columns of one target row are filled
// from the same source rows.
int TProvideLink::GetSourceFrameNo() {
  TStoreData* S = SourceStore(StoreDataRec);
  if (!S) return 0;
  TStructDef& source = *S->structdef;
  TStructDef& target = *StoreDataRec->Struct;
  const int targetFrame = fld->FrameNo;
  int result = 0;
  IXMLNode last;
  TGeneralFunctions& g = gf();
  for (const IXMLNode& e : ChildElements(StoreDataRec->node)) {
    // Elements with a "trow" pick their rows themselves and have no say here.
    if (e.Attribute("type") != "field" || g.strtointz(e.Attribute("trow")) != 0) continue;
    const pFld t = target.GetField(e.NodeName());
    if (!t || t->FrameNo != targetFrame) continue;
    last = e;
    const std::string s = LowerCase(e.Text());
    const pFld sf = source.GetField(s);
    // A grid field settles the matter at once, even after a record id match was noted; the loop
    // therefore goes on after such a match.
    if (sf && sf->AsGrid) return sf->FrameNo;
    if (result != 0) continue;
    for (const auto& fr : source.frames)
      if (SameText(Trim(fr->TableName) + "id", s)) {
        result = fr->FrameNo;
        break;
      }
  }
  // With neither a grid field nor a record id, the last field element decides, which gives the
  // frame of a plain header field.
  if (result == 0 && last) {
    const pFld sf = source.GetField(last.Text());
    if (sf) result = sf->FrameNo;
  }
  return result;
}

// Subforms of the transactions listed in ShowSubForm keep their rows. The commas around the name
// make the test match whole names, so "inv" is not found in ",invoice,".
void TProvideLink::DeleteSurplusRows(int frame, int max, int count) {
  if (StoreData->SubFrames.IndexOf(IntToStr(frame)) >= 0 &&
      Pos("," + LowerCase(StoreData->TransType()) + ",", ShowSubForm) > 0)
    return;
  std::vector<int> rows;
  // The highest row goes first, so that no deletion renumbers a row still waiting in the list.
  for (int r = count; r > max; --r) rows.push_back(r);
  StoreData->DeleteRows(frame, rows);
}

// ---- auto-number dependencies

void TProvideLink::AddAutoGenDependency() {
  // A dependency is recorded only if the source's own number is still waiting in AutoGenData.
  // Otherwise the value just copied is final.
  TGeneralFunctions& g = gf();
  if (!g.PostAutoGen || ParentFldName.empty() || !g.AutoGenData) return;
  bool pending = false;
  for (const auto& a : *g.AutoGenData) pending = pending || (a->Transid == ParentTransid && a->FieldName == ParentFldName);
  if (!pending) return;
  auto rec = std::make_unique<TAutoGenRec>();
  rec->Transid = StoreData->TransType();
  rec->FieldName = fld->FieldName;
  rec->RType = "dep";
  rec->ParentTransid = ParentTransid;
  rec->ParentFldName = ParentFldName;
  rec->Rowno = 1;
  rec->Schema = StoreData->CompanyName();
  rec->TableName = fld->Tablename;
  rec->RecordidUpdated = false;
  g.AutoGenData->push_back(std::move(rec));
  AddRefreshAutoGens(fld);
}

// Records the computed target fields that depend on a field whose number is still to come.
// AutoGenData is used without a test, so the caller must have made sure that it exists.
void TProvideLink::AddRefreshAutoGens(pFld target) {
  TGeneralFunctions& g = gf();
  if (!target->deps) return;
  TStructDef& sd = *StoreDataRec->Struct;
  for (int i = 0; i < target->deps->Count(); ++i) {
    const pFld d = sd.GetField((*target->deps)[i]);
    if (!d) continue;
    // A field counts as computed if it is calculated, or if it is of mode "accept" with an
    // expression and no query.
    const bool computed =
        d->ModeofEntry == "calculate" || (d->ModeofEntry == "accept" && !d->QSelect && d->Exprn >= 0);
    if (!computed) continue;
    auto rec = std::make_unique<TAutoGenRec>();
    rec->Transid = StoreData->TransType();
    rec->FieldName = d->FieldName;
    rec->RType = "refresh";
    // The parent here is the target field itself, not the source field. This forms a chain: source
    // number, copied target field, computed field.
    rec->ParentTransid = StoreData->TransType();
    rec->ParentFldName = target->FieldName;
    rec->Rowno = 1;
    rec->Schema = StoreData->CompanyName();
    rec->TableName = d->Tablename;
    rec->RecordidUpdated = false;
    g.AutoGenData->push_back(std::move(rec));
  }
}
