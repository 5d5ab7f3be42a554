// Life of the transaction engine: building and wiring its objects, freeing
// them, the setters and the handlers it hands those objects.

#include "engine/uDbCall.h"

#include "db/uDBManager.h"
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

// Builds, rewires and releases the linked objects behind one transaction type. Setting a caption
// looks up a type id, and setting a type id runs CreateObjects, which makes the parser first and
// then the structure, store, validator, events, tree and workflow around it; CreateMapObjects adds
// the maps later, on demand. The objects keep raw pointers to one another and handlers that
// capture the engine, so Dbm and qnprovider must be set before the type, and the release order
// matters. Validate is the shared switch that parser events pass through: it points at the main
// validator, or at one lent by SetEventValidate.
TDbCall::TDbCall() = default;

TDbCall::~TDbCall() {
  // Each line is traced before its step, so a trace that ends early names
  // the object whose release failed.
  auto step = [this](const char* line) {
    // An engine freed before Dbm was set has nowhere to trace to, and Trace itself follows both
    // pointers without a test.
    if (Dbm && Dbm->gf) Trace(line);
  };
  step("Freeing Store data");
  StoreData.reset();
  step("Freeing DD Map");
  MDMap.reset();
  step("Freeing Provide Link");
  ProvideLink.reset();
  // The validator shares the parser (its FreeParser is false), so it goes first.
  step("Freeing Validate");
  // Only borrows the object the next line destroys, so it is cleared first.
  Validate = nullptr;
  MainValidate.reset();
  step("Freeing Parser");
  Parser.reset();
  if (poststr) {
    step("Freeing Poststr");
    poststr.reset();
  }
  step("Freeing Maxrows");
  maxrows.Clear();
  step("Freeing Fnames");
  fnames.Clear();
  step("Freeing NewMaxRows");
  NewMaxRows.Clear();
  step("Freeing tlines");
  TLines.Clear();
  if (WorkQuery) {
    step("Freeing workquery");
    WorkQuery.reset();
  }
  if (Struct) {
    step("Freeing Struct");
    Struct.reset();
  }
  step("Freeing EventList");
  EventList.clear();
  ActNode = IXMLNode();
  if (TreeObj) {
    step("Freeing Tree Obj");
    TreeObj.reset();
  }
  if (WorkFlow) {
    step("Freeing Workflow Obj");
    WorkFlow.reset();
  }
  SecRecList.Clear();
  DetailData.clear();
  ParentList.Clear();
  ActualRows.Clear();
  step("Freeing DbCall Completed");
}

TGeneralFunctions& TDbCall::gf() const { return *Dbm->gf; }

void TDbCall::Trace(const std::string& s) const { Dbm->gf->Trace(s); }

// One buffered query, made on first use, serves every caller. Each call closes it, so a caller
// must finish reading its result before anything else calls Work; the engine keeps ownership.
TXDS& TDbCall::Work() {
  if (!WorkQuery) {
    WorkQuery = Dbm->GetXDS(nullptr);
    WorkQuery->Setbuffered(true);
  }
  WorkQuery->close();
  return *WorkQuery;
}

// Works before the structure is built too: the field is then passed as null.
std::string TDbCall::Shown(const std::string& FieldName, const std::string& Value) const {
  return TStoreData::TracedValue(Struct ? Struct->GetField(FieldName) : nullptr, Value);
}

// ---- setters

void TDbCall::Settransid(const std::string& Value) {
  // Setting the same id again must not rebuild, since that would discard the loaded record. The
  // comparison is exact, so "so1" after "SO1" counts as a new type.
  if (Value.empty() || Value == fTransid) return;
  fTransid = Value;
  CreateObjects();
}

void TDbCall::Setcaption(const std::string& Value) {
  // The caption is remembered even when no type matches it, so setting the same text again runs no
  // second query.
  if (Value.empty() || Value == fCaption) return;
  fCaption = Value;
  TXDS& q = Work();
  // Both sides are lowered, so letter case does not matter; the text is bound as a parameter and
  // quotes in it need no escaping.
  q.SetStatement("select transid from transdefmaster where " + gf().SQLLower + "(transdesc)=:s");
  q.AssignParam(0, LowerCase(Value), "c");
  q.open();
  std::string found;
  // Only the first match counts. With no row, found stays empty and the current type is kept.
  if (!q.eof()) found = q.fieldbyname("transid")->AsString();
  q.close();
  if (!found.empty()) Settransid(found);
}

// ---- building

void TDbCall::CreateObjects() {
  // An engine moved to another type keeps nothing of the first: its maps
  // and tree would otherwise post the new type's records by the old
  // definitions. The release order is the destructor's.
  if (Struct) {
    StoreData.reset();
    // CreateMapObjects returns at once while MDMap exists, so this reset is what lets the maps be
    // built again for the new type. They stay null until it is called.
    MDMap.reset();
    ProvideLink.reset();
    Validate = nullptr;
    MainValidate.reset();
    Parser.reset();
    Struct.reset();
    EventList.clear();
    ActNode = IXMLNode();
    TreeObj.reset();
    WorkFlow.reset();
    ApprovalNode = IXMLNode();
    maxrows.Clear();
    NewMaxRows.Clear();
    fnames.Clear();
  }

  // 1. the one parser of the engine
  Parser = std::make_unique<TGelmarEVAL>(qnprovider);
  Parser->WorkOnStoreData = true;
  // A placeholder until a record is known; DeleteData and CancelTransaction register the real id
  // over it.
  Parser->RegisterVar("recordid", 'n', "0");
  Parser->RegisterVar("username", 'c', gf().username);
  BindGridEvents();
  BindRowEvents();

  // 2. the structure
  Struct = std::make_unique<TStructDef>(qnprovider, fTransid, "", "", sxml);

  // 3.
  RegisterFieldVars();

  // 4. the store
  StoreData = std::make_unique<TStoreData>(Struct.get(), fTransid);
  TStoreData& sd = *StoreData;
  sd.SetTrackChanges(Struct->track);
  sd.TrackFieldsList = Struct->TrackFieldsList.get();
  sd.ControlField = Struct->savecontrol;
  sd.DeleteControl = Struct->delcontrol;
  sd.OptionName = OptionName;
  sd.UserName = Parser->GetVarValue("UserName");
  sd.SetCompanyName(Struct->SchemaName);
  sd.SetPrimaryTableName(Struct->PrimaryTable);
  sd.ImgPath = gf().StartPath + "\\";
  Parser->RegisterVar("ApprovalNo", 'n', IntToStr(sd.ApprovalNo));
  sd.Setsiteno(gf().SiteNo);
  // The parser is older than the store, so the two can be joined only now. The pointer is borrowed
  // and ends with StoreData.
  Parser->SetStoreData(&sd);

  // 5. the validator, on the engine's parser
  MainValidate = std::make_unique<TValidate>(qnprovider);
  Validate = MainValidate.get();
  MainValidate->UseParser(Parser.get());
  // Through Validate, so that a gen-map target's events reach its own validator.
  Parser->OnSetSequnce = [this](const std::string& t, const std::string& f, const std::string& p) {
    // Validate is read when the event fires, not when the handler is bound, so a later switch of
    // validator takes effect without binding again.
    Validate->ChangeSequence(t, f, p);
  };
  Parser->OnFireSQL = [this](const std::string& n, const std::string& s) { Validate->OnFireSql(n, s); };
  Parser->OnSQLGet = [this](const std::string& n, const std::string& f, std::string& r) {
    Validate->SQLGETValue(n, f, r);
  };
  Parser->OnFindRecord = [this](const std::string& n, const std::string& f, const std::string& v, std::string& r) {
    Validate->OnFindRecord(n, f, v, r);
  };
  MainValidate->SetStoreData(&sd);
  sd.RefreshAutoGen = [this](TXDS* m, const std::string& f, const std::string& v) {
    return Validate->RefreshAutoGen(m, f, v);
  };
  MainValidate->sdef = Struct.get();
  MainValidate->ExecuteFillGrid = [this](int32_t f) { ExecuteFillGrid(f); };

  // 6.
  FrameNames = Struct->framenames;
  TableNames = Struct->tables;

  // 7.
  LoadEventList();

  // 8.
  if (!Struct->tree.empty()) {
    // Both table names derive from the structure's tree name: "acc" gives "acctree" and
    // "acctreelink". Without a tree name TreeObj stays null, which callers test.
    TreeObj = std::make_unique<TTreeObj>();
    TreeObj->TreeTable = Struct->tree + "tree";
    TreeObj->TreeLink = Struct->tree + "treelink";
    TreeObj->zyv = qnprovider;
    TreeObj->DBM = qnprovider->dbm;
  }

  // 9.
  CreateWorkflowRuntime();

  // 10.
  ZyvImgPath = Parser->GetVarValue("ZyvImagePath");
  ZyvAttPath = Parser->GetVarValue("ZyvAttachmentPath");
  sd.ZyvImagePath = ZyvImgPath;
}

// Needs the parser and the structure. Each field's variable is registered before its own
// expressions are prepared, in list order, so the third field's expressions are prepared when only
// the first three fields are registered. An empty DataType counts as 'c'; otherwise its first
// letter is the type.
void TDbCall::RegisterFieldVars() {
  for (const auto& f : Struct->flds) {
    Parser->RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : f->DataType[0], "");
    if (!f->cexp.empty()) f->Exprn = Parser->Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = Parser->Prepare(f->cvalexp);
  }
}

// Runs once per type and returns at once after that, so callers may call it freely. CreateObjects
// must have finished, because the structure, the store and WorkFlow are used without a test.
void TDbCall::CreateMapObjects() {
  if (MDMap) return;
  MDMap = std::make_unique<TMDMap>();
  MDMap->LoadDef(Struct.get());
  StoreData->MDMap = MDMap.get();
  MDMap->WorkFlow = "";
  MDMap->SetInitOld = true;
  MDMap->HasWorkFlow = WorkFlow->Active;

  ProvideLink = std::make_unique<TProvideLink>(Struct.get(), GenMapIds, ExcludeMapIds);
  ProvideLink->ParentStoreData = StoreData.get();
  ProvideLink->SelectedList = GenMapIds;
  ProvideLink->ExcludeMapIds = ExcludeMapIds;
  ProvideLink->SqlPost = [this](const std::string& s, const std::string& t, const std::string& g,
                                const std::string& p, const std::string& n) { return SQLPost(s, t, g, p, n); };
  // While a target runs its events its validator stands in Validate, so the parser's handlers
  // reach it; the second hook puts the main one back.
  ProvideLink->BeforeEventProc = [this](TValidate* v) { SetEventValidate(v); };
  ProvideLink->AfterEventProc = [this] { ResetEventValidate(); };
  // The outer commas let a whole name be searched for: "A,B" becomes ",a,b,", where ",a," cannot
  // match part of a longer name.
  ProvideLink->ShowSubForm = "," + LowerCase(Parser->GetVarValue("showsubform")) + ",";
  // Without an attached workflow no approval ever comes: the gen maps that
  // wait for one post at once.
  if (!WorkFlow->Active) ProvideLink->WorkFlow = "approve";

  auto& list = ProvideLink->StoreDataList;
  // Loads each distinct target type once. For targets X, Y, X the first two go through LoadDef and
  // the third takes the pointer of the first, so all the stores end up on this engine's one map.
  for (size_t i = 0; i < list.size(); ++i) {
    TStoreDataRec& rec = *list[i];
    bool shared = false;
    for (size_t j = 0; j < i && !shared; ++j) {
      if (list[j]->TargetTransId == rec.TargetTransId) {
        rec.StoreData->MDMap = list[j]->StoreData->MDMap;
        shared = true;
      }
    }
    if (!shared) {
      MDMap->LoadDef(rec.Struct.get());
      rec.StoreData->MDMap = MDMap.get();
    }
  }
}

void TDbCall::ForgetRowChanges() {
  StoreData->ins_del_rows.Clear();
  StoreData->subgrid_del_recid_list.Clear();
}

// Empties the record's data but keeps the built objects, so another record of the same type can
// follow. The type must be set first; only MDMap may still be null.
void TDbCall::Clear() {
  StoreData->ClearFieldList();
  ForgetRowChanges();
  StoreData->NoAutoGenStr.clear();
  if (MDMap) MDMap->ClearDataList();
  maxrows.Clear();
  NewMaxRows.Clear();
  fnames.Clear();
}

// Keeps the bare pointer, so the validator must live until ResetEventValidate is called.
void TDbCall::SetEventValidate(TValidate* RecValidate) { Validate = RecValidate; }

void TDbCall::ResetEventValidate() { Validate = MainValidate.get(); }
