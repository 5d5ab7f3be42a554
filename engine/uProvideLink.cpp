// Loading of the gen maps, the posting of their targets after a save of the
// source, and the delete or cancel of the targets with the source.

#include "engine/uProvideLink.h"

#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// The text of property element name of a definition node; "" when absent.
std::string Prop(const IXMLNode& n, const std::string& name) {
  // A null node gives "", so calls can be chained, as in Prop(FirstElement(root), "a1"), without
  // checking each step.
  if (!n) return "";
  IXMLNode c = n.ChildNodes().FindNode(name);
  return c ? c.Text() : std::string();
}

// Skips text and comment nodes, so white space in a definition does not shift the result. A null
// or childless node gives a null node.
IXMLNode FirstElement(const IXMLNode& n) {
  if (!n) return IXMLNode();
  IXMLNodeList kids = n.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement) return kids[i];
  return IXMLNode();
}

// The element after the header node: the structure's first frame node.
IXMLNode SecondElement(const IXMLNode& n) {
  if (!n) return IXMLNode();
  IXMLNodeList kids = n.ChildNodes();
  bool seen = false;
  for (int i = 0; i < kids.Count(); ++i) {
    if (kids[i].NodeType() != ntElement) continue;
    if (seen) return kids[i];
    // The first element is passed over and the next one returned; a node with a single element
    // child falls through to the null node.
    seen = true;
  }
  return IXMLNode();
}

IXMLNode Root(const TStructDef& s) {
  IXMLDocument x = s.XML();
  return x ? x->DocumentElement() : IXMLNode();
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares TStoreData
// and TValidate, and unique_ptr needs their complete types to delete them.
TStoreDataRec::TStoreDataRec() = default;

TStoreDataRec::~TStoreDataRec() {
  // Explicit order: left to the language, members go in reverse order of declaration, and Struct,
  // declared after StoreData, would be destroyed while the store still points at it.
  Validate.reset();
  StoreData.reset();
  Struct.reset();
}

// ---- life and loading

TProvideLink::TProvideLink(TStructDef* pstruct, TStringList* pSelectedList, const std::string& pExcludeMapIds)
    : Struct(pstruct), SelectedList(pSelectedList), ExcludeMapIds(pExcludeMapIds) {
  // Checked first because gf() and zyv() reach everything through Struct->qnprovider.
  if (!pstruct || !pstruct->qnprovider) throw Exception("Generated-document maps need a loaded structure");
  SourceIndex = -1;
  SourceMapName.clear();
  CancelTrans = false;
  Modify = false;
  IXMLNode root = Root(*Struct);
  // Kept as the head of every path that CheckCycle builds for nested maps.
  fTransId = Prop(FirstElement(root), "a1");
  LoadGenMap(root);
  gf().Trace("Loading genmaps");
  // The list grows while it is walked: the maps of each target follow it.
  for (size_t i = 0; i < StoreDataList.size(); ++i) {
    // The record lives on the heap, so this pointer stays valid when LoadGenMap appends to
    // StoreDataList and the vector reallocates.
    pStoreDataRec rec = StoreDataList[i].get();
    SourceMapName = rec->MapName;
    // AddGenMap copies SourceIndex and SourceMapName into each record it creates, which ties a
    // nested map to the map whose target is its source. With maps 0 and 1 read from the engine's
    // structure, the maps of target 0 are appended from index 2 with SourceIndex 0.
    SourceIndex = static_cast<int32_t>(i);
    LoadGenMap(Root(*rec->Struct));
  }
  SourceMapName.clear();
  SourceIndex = -1;
  BeforeEventProc = nullptr;
  AfterEventProc = nullptr;
}

TProvideLink::~TProvideLink() {
  for (TXDSPtr* q : {&PostedQ, &QCheck})
    if (*q) {
      // An exception must not leave a destructor, so a failing close is swallowed and the query
      // released all the same.
      try {
        (*q)->close();
      } catch (...) {
      }
      q->reset();
    }
  StoreDataList.clear();
  EventList.clear();
}

TQnProvider* TProvideLink::zyv() const { return Struct->qnprovider; }

TGeneralFunctions& TProvideLink::gf() const { return *Struct->qnprovider->dbm->gf; }

void TProvideLink::LoadGenMap(IXMLNode root) {
  if (!root) return;
  const std::string transid = Prop(FirstElement(root), "a1");
  IXMLNodeList kids = root.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i) {
    IXMLNode n = kids[i];
    if (n.NodeType() != ntElement || n.Attribute("cat") != "genmap") continue;
    std::string name, target, active;
    try {
      name = Prop(n, "a1");
      target = Prop(n, "a3");
      active = Prop(n, "a6");
    } catch (const std::exception& e) {
      gf().Trace(std::string("LoadGenMap ") + e.what());
      continue;
    }
    // These filters run before CheckCycle, so a map that is excluded, not selected or inactive
    // cannot refuse the definition.
    if (!ExcludeMapIds.empty() && Pos(name, ExcludeMapIds) > 0) continue;
    if (SelectedList && SelectedList->IndexOf(name) < 0) continue;
    // Compared exactly, unlike the a17 and a18 flags, which are lower-cased first: "true" leaves
    // the map inactive.
    if (active != "True") continue;
    // Outside the guard below: a cycle refuses the whole definition instead
    // of leaving one map out.
    CheckCycle(transid, target, name);
    // A map that cannot be built is traced and left out, and the remaining maps still load.
    try {
      AddGenMap(transid, n);
    } catch (const std::exception& e) {
      gf().Trace(std::string("LoadGenMap ") + e.what());
    }
  }
}

void TProvideLink::CheckCycle(const std::string& transid, const std::string& target, const std::string& name) const {
  // The structures from the engine's down to transid, whose maps are being read.
  std::vector<std::string> path;
  // Climbs from the map being read to the engine by way of each record's SourceIndex, inserting at
  // the front. For A to B (index 0) and B to C (index 1), reading C's maps starts at 1 and yields
  // A, B, C. A map of C that targets B then raises with "A -> B -> C -> B".
  int i = SourceIndex;
  for (; i >= 0; i = StoreDataList[static_cast<size_t>(i)]->SourceIndex)
    path.insert(path.begin(), StoreDataList[static_cast<size_t>(i)]->TargetTransId);
  // For the engine's own maps the path is just transid, so a map from a structure straight to
  // itself is refused too.
  path.insert(path.begin(), SourceIndex < 0 ? transid : fTransId);
  bool onPath = false;
  for (const auto& t : path) onPath = onPath || SameText(t, target);
  if (!onPath) return;
  std::string text;
  for (const auto& t : path) text += t + " -> ";
  throw EGenMapCycle("Genmap " + name + " leads back to structure " + target + ": " + text + target);
}

// Builds the complete record of one map: target structure, store, validator, parser variables,
// prepared expressions and script. It joins StoreDataList as the last step, so a map that raises
// on the way never appears there.
void TProvideLink::AddGenMap(const std::string& transid, IXMLNode node) {
  TGeneralFunctions& g = gf();
  IXMLDocument doc = zyv()->GetStructure("tstructs", Prop(node, "a3"), "", "");
  // A structure that does not exist comes back as a root without children.
  if (!FirstElement(doc ? doc->DocumentElement() : IXMLNode())) return;

  auto owned = std::make_unique<TStoreDataRec>();
  pStoreDataRec rec = owned.get();
  rec->Struct = std::make_unique<TStructDef>(zyv(), Prop(node, "a3"), "", "", doc);
  TStructDef& target = *rec->Struct;
  rec->node = node.ChildNodes().FindNode("a8");
  g.Trace("Post on approve = " + Prop(node, "a17"));
  rec->PostOnApprove = LowerCase(Prop(node, "a17")) == "true";
  rec->PostOnReject = LowerCase(Prop(node, "a18")) == "true";
  rec->MapName = Prop(node, "a1");

  rec->StoreData = std::make_unique<TStoreData>(&target, target.Transid);
  TStoreData& store = *rec->StoreData;
  store.ProgressBar = ProgressBar;
  store.ControlField = target.savecontrol;
  store.SetPrimaryTableName(target.PrimaryTable);
  store.UserName = g.username;
  store.Setsiteno(g.SiteNo);
  store.SetCompanyName(target.SchemaName);

  rec->TargetTransId = target.Transid;
  rec->SourceTransId = transid;
  rec->SourceMapName = SourceMapName;
  rec->SourceIndex = SourceIndex;
  // The list size before the push is the index the record will get. SourceIndex, mlist and dmlist
  // all rely on MapIndex being that position.
  rec->MapIndex = static_cast<int32_t>(StoreDataList.size());

  TStructDef* source = transid == Struct->Transid || SourceIndex < 0
                           ? Struct
                           : StoreDataList[static_cast<size_t>(SourceIndex)]->Struct.get();
  std::string frameName = Prop(node, "a4");
  // A map that names no source frame uses the first frame of its source structure.
  if (frameName.empty()) frameName = Prop(SecondElement(Root(*source)), "a1");
  if (frameName.empty()) throw ESqlError("Source DC not specified in genmap definition " + rec->MapName);
  pfrm frame = source->GetFrame(frameName);
  if (!frame) throw ESqlError("Source DC " + frameName + " of genmap " + rec->MapName + " does not exist");
  // Frame 1 gives 0, one target per document; frame 2 gives 1, one target per row of frame 2. The
  // posting loops add the 1 back to get the frame number.
  rec->SourceFrame = frame->FrameNo - 1;
  rec->SourcePopIndex = frame->PopIndex;
  rec->PopParentFrameNo = rec->SourcePopIndex < 0 ? -1 : source->popgrids[rec->SourcePopIndex]->ParentFrameNo;

  rec->ControlFieldName = Prop(node, "a5");
  rec->CompanyFieldName = Prop(node, "a7");
  // One "0" per target frame; EndSave puts the same zeros back between runs.
  for (int i = 0; i < target.frames.Count(); ++i) rec->MaxRowList.Add("0");
  rec->Posted = false;

  rec->Validate = std::make_unique<TValidate>(zyv());
  TValidate& v = *rec->Validate;
  v.sdef = &target;
  v.FromMap = true;
  v.SetStoreData(&store);
  // The reference stays good because the validator is held by pointer in the same record as the
  // store, and moving the record's owner into the list does not move it.
  store.RefreshAutoGen = [&v](TXDS* q, const std::string& f, const std::string& value) {
    return v.RefreshAutoGen(q, f, value);
  };
  v.SubTypeField = rec->SubTypeField;

  TGelmarEVAL& p = *v.Parser;
  p.RegisterVar("ApprovalNo", 'n', IntToStr(store.ApprovalNo));
  p.RegisterVar("UserName", 'c', g.username);
  p.RegisterVar("UserCategory", 'c', g.usercategory);
  p.RegisterVar("UserDepartment", 'c', g.userdepartment);
  p.RegisterVar("finyrst", 'd', DateToStr(g.finyrst));
  p.RegisterVar("finyred", 'd', DateToStr(g.finyred));
  p.RegisterVar("afinyrst", 'd', DateToStr(g.afinyrst));
  p.RegisterVar("afinyred", 'd', DateToStr(g.afinyred));
  p.RegisterVar("recordid", 'n', "0");
  p.RegisterVar("dbrep", 'c', g.dbrep);
  p.RegisterVar("crrep", 'c', g.crrep);
  // Captures the engine and the record by address: the engine is not copyable, and the record
  // keeps its address in the list.
  p.OnInitGrid = [this, rec](int32_t FrameNo) { InitGridOf(rec, FrameNo); };

  rec->UpdatePosted = ' ';
  PrepareExpressions(rec);
  rec->Expr = std::make_unique<TStringList>();
  StoreDataRec = rec;
  LoadGenMapScript(node.ChildNodes().FindNode("a9"));
  StoreDataRec = nullptr;
  StoreDataList.push_back(std::move(owned));
}

void TProvideLink::PrepareExpressions(pStoreDataRec rec) {
  TGelmarEVAL& p = *rec->Validate->Parser;
  // The prepared forms are kept on the fields themselves. Each map has a TStructDef of its own, so
  // two maps to the same target do not overwrite each other's expressions.
  for (auto& f : rec->Struct->flds) {
    if (!f->cexp.empty()) f->Exprn = p.Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = p.Prepare(f->cvalexp);
  }
}

// ---- record ids of the source

int64_t TProvideLink::GetRowRecordId(const TStoreData& store, int FrameNo, int RowNo) {
  return store.GetParentDocId(FrameNo, RowNo);
}

int64_t TProvideLink::GetParentRowRecordId(const TStoreData& store, int FrameNo, int RowNo) {
  // SubFrames and SubFramesParent are read as parallel lists: position k holds a frame and its
  // parent frame. A frame that is not listed has no parent row, hence 0.
  const int k = store.SubFrames.IndexOf(IntToStr(FrameNo));
  if (k < 0 || k >= store.SubFramesParent.Count()) return 0;
  const int parentFrame = StrToIntDef(Trim(store.SubFramesParent[k]), 0);
  for (const auto& v : store.FieldList) {
    // The first line of the row that belongs to a table settles the parent row. If frame 3 sits
    // under frame 2 and that line has ParentRowNo 4, the result is the record id of row 4 in frame
    // 2.
    if (v->FrameNo != FrameNo || v->RowNo != RowNo || v->TableName.empty()) continue;
    if (v->ParentRowNo <= 0) return 0;
    return store.GetParentDocId(parentFrame, v->ParentRowNo);
  }
  return 0;
}

// ---- posting

void TProvideLink::SetCurrent(pStoreDataRec rec) {
  // PostTarget, SaveTarget and DeleteTarget take no record argument; they work on StoreDataRec,
  // StoreData and MapName, so this has to run before any of them.
  StoreDataRec = rec;
  StoreData = rec ? rec->StoreData.get() : nullptr;
  if (rec) MapName = rec->MapName;
}

TStoreData* TProvideLink::SourceStore(pStoreDataRec rec) const {
  if (rec->SourceIndex < 0) return ParentStoreData;
  if (rec->SourceIndex < 0 || rec->SourceIndex >= static_cast<int32_t>(StoreDataList.size())) return nullptr;
  return StoreDataList[static_cast<size_t>(rec->SourceIndex)]->StoreData.get();
}

bool TProvideLink::SaveLinkTrans(int64_t ParentTableId) { return PostLinks(ParentTableId, false); }

bool TProvideLink::SaveLinkTransForRepost(int64_t ParentTableId) { return PostLinks(ParentTableId, true); }

// Walks the maps of the engine's own structure and posts each once or per source row. After each
// target that was handled it descends into the maps of that target, so nested targets see the
// store just saved.
bool TProvideLink::PostLinks(int64_t ParentTableId, bool repost) {
  TGeneralFunctions& g = gf();
  if (!ParentStoreData) throw Exception("Generated-document maps need the source document's store");
  ParentRecordId = ParentTableId;
  g.Trace(">>Executing genmaps");
  // Clears what an earlier run on the same engine left in the stores, row counters and Posted
  // flags.
  EndSave();
  // Later loads of the run must not keep filling every field when a target
  // fails and the caller rolls back.
  struct FillAll {
    TGeneralFunctions& g;
    explicit FillAll(TGeneralFunctions& c) : g(c) { g.FillAllFields = true; }
    ~FillAll() { g.FillAllFields = false; }
  } fillAll(g);

  for (auto& owned : StoreDataList) {
    pStoreDataRec rec = owned.get();
    // Nested maps are reached through SaveNestedMaps or DeleteNestedMaps, once their source target
    // exists.
    if (!rec->SourceMapName.empty()) continue;
    // An empty GenMapsForRepost means every map is reposted. The list is matched against the
    // engine's own maps, not against nested ones.
    if (repost && GenMapsForRepost.Count() > 0 && GenMapsForRepost.IndexOf(rec->MapName) < 0) continue;
    SetCurrent(rec);
    // Nested maps do not set this again, so their targets are stored with the id of the top source
    // document as well.
    ParentPrimaryId = ParentStoreData->LastSavedRecordId;
    if (rec->SourceFrame < 1) {
      g.Trace(">>Posting from " + rec->SourceTransId + " to " + rec->TargetTransId);
      ParentDocId = ParentStoreData->LastSavedRecordId;
      StoreData->MapParentRecordId = 0;
      // False means nothing was saved or deleted for this source, because of the control field or
      // the approval flags; the nested maps are then left alone.
      if (PostTarget(1)) {
        if (StoreData->Deleted)
          DeleteNestedMaps();
        else
          SaveNestedMaps(1);
      }
      continue;
    }
    // Removed rows no longer have a row number and the loop below would miss them, so their
    // targets are deleted first.
    DeleteRemovedRowTargets();
    const int frame = rec->SourceFrame + 1;
    for (int i = 1; i <= ParentStoreData->GetRowCount(frame); ++i) {
      g.Trace(">>Posting from " + rec->SourceTransId + " to " + rec->TargetTransId + " from row " + IntToStr(i));
      // Each row's own record id links its target, so a later save finds the same target even if
      // the row has moved.
      ParentDocId = GetRowRecordId(*ParentStoreData, frame, i);
      StoreData->MapParentRecordId = GetParentRowRecordId(*ParentStoreData, frame, i);
      if (PostTarget(i)) {
        if (StoreData->Deleted)
          DeleteNestedMaps();
        else
          SaveNestedMaps(i);
      }
    }
  }
  EndSave();
  return true;
}

bool TProvideLink::PostTarget(int row) {
  TGeneralFunctions& g = gf();
  pStoreDataRec rec = StoreDataRec;
  // The company comes before the control field, because the schema set on the store must be right
  // before a target is loaded, saved or deleted.
  if (!rec->CompanyFieldName.empty()) {
    GetSourceFieldValue(rec->CompanyFieldName, row);
    // An empty value falls back to row 1, so a field filled there serves every row of the source
    // grid.
    if (FieldValue.empty()) GetSourceFieldValue(rec->CompanyFieldName, 1);
    const std::string company = FieldValue, old = OldFieldValue;
    // A target stored under the old company is removed there before the new one is used: from
    // "north" to "south", the delete runs against north and the save against south. On a first
    // save the old value is empty and nothing is deleted.
    if (company != old && !old.empty()) {
      SetTargetCompany(old);
      g.Trace("Company name changed from " + old + " to " + company);
      g.Trace("Deleting transaction from old company " + old);
      DeleteTarget();
    }
    SetTargetCompany(company);
  }
  if (rec->ControlFieldName.empty()) return SaveTarget(row);

  GetSourceFieldValue(rec->ControlFieldName, row);
  if (FieldValue.empty()) GetSourceFieldValue(rec->ControlFieldName, 1);
  // "T" now saves the target; "T" before and something else now deletes it; "T" neither before nor
  // now does nothing and returns false. Case does not matter.
  if (LowerCase(FieldValue) == "t") return SaveTarget(row);
  if (LowerCase(OldFieldValue) == "t") {
    g.Trace("Deleting transaction as controlField value is changed from " + OldFieldValue + " to " + FieldValue);
    return DeleteTarget();
  }
  return false;
}

bool TProvideLink::ApprovalAllows(bool existing) const {
  const pStoreDataRec rec = StoreDataRec;
  if (!rec->PostOnApprove && !rec->PostOnReject) return true;
  // The approval flags hold back the creation of a target. One that is already stored keeps
  // following its source whatever the workflow status.
  if (existing) return true;
  return (rec->PostOnApprove && WorkFlow == "approve") || (rec->PostOnReject && WorkFlow == "reject");
}

void TProvideLink::RegisterVar(const std::string& name, char type, const std::string& value) {
  TargetParser().RegisterVar(name, type, value);
}

void TProvideLink::RegisterChildDoc() {
  // Both values are read from the store, so callers run LoadChildTrans first.
  RegisterVar("ChildDoc", 'c', StoreData->ChildDoc);
  RegisterVar("recordid", 'n', IntToStr(StoreData->LastSavedRecordId));
}

void TProvideLink::PutScriptInPlace() {
  TStructDef& target = *StoreDataRec->Struct;
  if (!target.ExprSetList) target.ExprSetList = std::make_unique<TStringList>();
  // A copy, not a move: Expr is needed again for the next row and the next run.
  target.ExprSetList->Assign(*StoreDataRec->Expr);
}

// Loads the stored target if there is one, maps the source onto it, validates and stores it. The
// scripts run at fixed points between these steps and see the state reached so far.
bool TProvideLink::SaveTarget(int row) {
  TGeneralFunctions& g = gf();
  pStoreDataRec rec = StoreDataRec;
  ParentRowNo = row;
  MapName = rec->MapName;
  LoadEvents();
  // The store is reused for every row; lines left from the previous row would make this target
  // look like an existing one below.
  StoreData->ClearFieldList();
  StoreData->NoAutoGenStr.clear();

  if (Modify) {
    StoreData->ChildTrans = true;
    StoreData->LoadChildTrans(MapName, ParentDocId);
    RegisterChildDoc();
  } else {
    RegisterVar("ChildDoc", 'c', "F");
    RegisterVar("recordid", 'n', "0");
  }

  // Must be read before MapFields, while the list can hold only lines loaded from a stored target.
  const bool existing = StoreData->FieldList.Count() > 0;
  if (rec->PostOnApprove)
    g.Trace("Post on approve is true. Workflow status = " + WorkFlow +
            " fieldlist count=" + IntToStr(StoreData->FieldList.Count()));
  if (!ApprovalAllows(existing)) return false;

  g.Trace(">>Mapping");
  MapFields();

  // "s" while the target is filled and validated, "f" from the store step on; scripts can tell the
  // two phases apart by it.
  RegisterVar("onsave", 'c', "s");
  PutScriptInPlace();
  TargetParser().OnFill = [this](const std::string& xmlstring) { OnFill(xmlstring); };
  EvalScript("onpostgenmap");
  RunEventScript("On post genmap");

  StoreData->PublicSourceId = ParentDocId;
  // A target that fails validation raises, which stops the whole run and leaves the rollback to
  // the caller.
  if (!rec->Validate->FillAndValidate(true)) throw ESqlError(rec->Validate->ErrorStr);

  RegisterVar("onsave", 'c', "f");
  RunEventScript("Before save transaction");
  StoreData->StoreChildTrans(MapName, ParentDocId, ParentPrimaryId);

  rec->Validate->RegisterAfterSave();
  rec->Posted = true;
  EvalScript("aftersave");
  RunEventScript("After save transaction");
  return true;
}

bool TProvideLink::DeleteTarget() {
  pStoreDataRec rec = StoreDataRec;
  StoreData->ChildTrans = true;
  // The target is found by map name and source record id, so ParentDocId and the current map must
  // already be set.
  StoreData->LoadChildTrans(MapName, ParentDocId);
  RegisterChildDoc();
  LoadEvents();
  PutScriptInPlace();
  // With no stored target, or one already cancelled, there is nothing to undo. It still returns
  // true, as the case counts as handled.
  if (!StoreData->EntryDocLoaded || StoreData->Cancelled) return true;

  TValidate& v = *rec->Validate;
  RegisterVar("onsave", 'c', "s");
  // The document is filled so that the event scripts can read its values, but it is about to go
  // and need not pass its rules; the result of the fill is ignored here.
  v.Validation = false;
  v.Loading = true;
  v.FillAndValidate(false);
  v.Validation = true;
  RegisterVar("onsave", 'c', "f");
  if (CancelTrans) {
    RunEventScript("Before cancel transaction");
    StoreData->CancelTrans(CancelRemarks);
    EvalScript("aftercancel");
    RunEventScript("After cancel transaction");
  } else {
    RunEventScript("Before delete transaction");
    StoreData->DeleteTrans(0);
    EvalScript("afterdelete");
    RunEventScript("After delete transaction");
  }
  return true;
}

void TProvideLink::SaveNestedMaps(int row) {
  TGeneralFunctions& g = gf();
  const pStoreDataRec previous = StoreDataRec;
  mlist.Clear();
  // Starts from the map just posted and collects its descendants. One pass is enough because
  // loading puts a nested map after its source: with 0 to 1 to 2, the list grows from "0" to "0,1"
  // and then admits map 2.
  mlist.Add(IntToStr(previous->MapIndex));
  for (auto& owned : StoreDataList) {
    pStoreDataRec rec = owned.get();
    if (rec->SourceIndex < 0 || mlist.IndexOf(IntToStr(rec->SourceIndex)) < 0) continue;
    mlist.Add(IntToStr(rec->MapIndex));
    SetCurrent(rec);
    TStoreData& S = *SourceStore(rec);
    if (rec->SourceFrame < 1) {
      ParentDocId = S.LastSavedRecordId;
      PostTarget(row);
      continue;
    }
    DeleteRemovedRowTargets();
    const int frame = rec->SourceFrame + 1;
    for (int i = 1; i <= S.GetRowCount(frame); ++i) {
      g.Trace(">>Posting from " + rec->SourceTransId + " to " + rec->TargetTransId + " from row " + IntToStr(i));
      ParentDocId = GetRowRecordId(S, frame, i);
      StoreData->MapParentRecordId = GetParentRowRecordId(S, frame, i);
      PostTarget(i);
    }
  }
  // The caller is still looping over the rows of this map and goes on using StoreDataRec and
  // StoreData.
  SetCurrent(previous);
}

void TProvideLink::DeleteNestedMaps() {
  const pStoreDataRec previous = StoreDataRec;
  // A list apart from mlist, because SaveNestedMaps can get here through DeleteRemovedRowTargets
  // while it is still walking its own.
  dmlist.Clear();
  dmlist.Add(IntToStr(previous->MapIndex));
  for (auto& owned : StoreDataList) {
    pStoreDataRec rec = owned.get();
    if (rec->SourceIndex < 0 || dmlist.IndexOf(IntToStr(rec->SourceIndex)) < 0) continue;
    dmlist.Add(IntToStr(rec->MapIndex));
    SetCurrent(rec);
    TStoreData& S = *SourceStore(rec);
    if (!rec->CompanyFieldName.empty()) {
      GetSourceFieldValue(rec->CompanyFieldName, 1);
      SetTargetCompany(FieldValue);
    }
    if (rec->SourceFrame < 1) {
      ParentDocId = S.LastSavedRecordId;
      DeleteTarget();
      continue;
    }
    DeleteRemovedRowTargets();
    const int frame = rec->SourceFrame + 1;
    for (int i = 1; i <= S.GetRowCount(frame); ++i) {
      ParentDocId = GetRowRecordId(S, frame, i);
      StoreData->MapParentRecordId = GetParentRowRecordId(S, frame, i);
      DeleteTarget();
    }
  }
  SetCurrent(previous);
}

void TProvideLink::DeleteRemovedRowTargets() {
  TStoreData* S = SourceStore(StoreDataRec);
  if (!S) return;
  const int frame = StoreDataRec->SourceFrame + 1;
  // Deleting reloads stores: collect the ids first.
  std::vector<int64_t> ids;
  int64_t last = 0;
  for (const auto& v : S->FieldList) {
    // Lines with RowNo -1 and a record id stand for stored rows that were removed. A row has
    // several lines with the same id, so neighbours are collapsed: 71, 71, 72 gives 71 and 72.
    if (v->FrameNo != frame || v->RowNo != -1 || v->RecordId == 0 || v->RecordId == last) continue;
    ids.push_back(v->RecordId);
    last = v->RecordId;
  }
  for (int64_t id : ids) {
    // The removed row's record id takes the place of a row lookup; DeleteTarget needs no row
    // number.
    ParentDocId = id;
    DeleteTarget();
    DeleteNestedMaps();
  }
}

// ---- deleting

bool TProvideLink::DeleteLinkTrans(int64_t ParentTableId) {
  if (!ParentStoreData) throw Exception("Generated-document maps need the source document's store");
  ParentRecordId = ParentTableId;
  for (auto& owned : StoreDataList) {
    pStoreDataRec rec = owned.get();
    if (!rec->SourceMapName.empty()) continue;
    SetCurrent(rec);
    if (rec->SourceFrame < 1) {
      if (!rec->CompanyFieldName.empty()) {
        GetSourceFieldValue(rec->CompanyFieldName, 1);
        SetTargetCompany(FieldValue);
      }
      ParentDocId = ParentStoreData->LastSavedRecordId;
      DeleteTarget();
      // Runs whatever DeleteTarget found, so nested targets are looked for even when this one has
      // no stored document.
      DeleteNestedMaps();
      continue;
    }
    DeleteRemovedRowTargets();
    const int frame = rec->SourceFrame + 1;
    for (int i = 1; i <= ParentStoreData->GetRowCount(frame); ++i) {
      if (!rec->CompanyFieldName.empty()) {
        GetSourceFieldValue(rec->CompanyFieldName, i);
        if (OldFieldValue.empty()) GetSourceFieldValue(rec->CompanyFieldName, 1);
        SetTargetCompany(OldFieldValue);
      }
      ParentDocId = GetRowRecordId(*ParentStoreData, frame, i);
      DeleteTarget();
      DeleteNestedMaps();
    }
  }
  for (auto& owned : StoreDataList) owned->StoreData->EndSave();
  return true;
}

void TProvideLink::EndSave() {
  for (auto& owned : StoreDataList) {
    pStoreDataRec rec = owned.get();
    rec->Posted = false;
    rec->StoreData->EndSave();
    // Source values and row counts are read from these lists, so they are emptied only at the
    // start and end of a run, not between maps.
    rec->StoreData->ClearFieldList();
    for (auto& f : rec->Struct->flds)
      if (f->QSelect && f->Refresh) f->QSelect->close();
    // The highest written row belongs to one run; a count carried over would be taken for rows of
    // the next document.
    for (int i = 0; i < rec->MaxRowList.Count(); ++i) rec->MaxRowList[i] = "0";
  }
}

// ---- the target's schema

void TProvideLink::SetTargetCompany(const std::string& company) {
  const std::string name = Trim(company);
  // No company is a valid choice and clears the store's company name.
  if (name.empty()) {
    StoreData->SetCompanyName("");
    return;
  }
  // The name becomes part of every table name of the target's statements.
  if (!IsSafeIdentifier(name) || name.find('.') != std::string::npos)
    throw EUnsafeIdentifier("Invalid company name \"" + name + "\" in genmap " + StoreDataRec->MapName);
  // A well-formed name is not enough: it must also be listed in qnschema. It is lower-cased to
  // match the query and the cache, so case does not matter.
  if (!KnownSchema(LowerCase(name)))
    throw ESqlError("Company " + name + " of genmap " + StoreDataRec->MapName +
                    " is not a schema of this application");
  StoreData->SetCompanyName(name);
}

bool TProvideLink::KnownSchema(const std::string& lowerName) {
  // Only names that were found are remembered, for the life of the engine. An unknown name is
  // queried again each time, so a schema registered later is accepted.
  if (knownSchemas.count(lowerName)) return true;
  TGeneralFunctions& g = gf();
  const std::string lower = g.SQLLower.empty() ? "lower" : g.SQLLower;
  // The name travels as a bound parameter; the one piece of text joined into the statement is the
  // database's lower-case function.
  IXMLDocument x = zyv()->GetOneRecord("select schemaname from qnschema where " + lower + "(schemaname) = :s",
                                       lowerName, "c");
  IXMLNode root = x ? x->DocumentElement() : IXMLNode();
  if (!root || !FirstElement(root)) return false;
  knownSchemas.insert(lowerName);
  return true;
}
