#pragma once
// TProvideLink: the generated-document maps ("genmap" nodes) of one
// structure. Every saved document of that structure posts one document of a
// target structure per map (or one per row of a source grid), stored as a
// child of the source document or row; a later save updates the same target,
// a delete or cancel of the source deletes or cancels it. Targets may carry
// maps of their own, posted from the target just stored. The bodies live in
// three files by area:
//
//   uProvideLink.cpp         loading, posting, deleting, company and control fields
//   uProvideLinkMap.cpp      the field mapping of one target
//   uProvideLinkScripts.cpp  the map's script, the target's event actions,
//                            the fill and initgrid events of the target parser
//
// Nothing here opens, commits or rolls back a database transaction: the
// caller holds one around every call and rolls back when anything raises.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uXDS.h"
#include "expr/UParse.h"
#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"
#include "transaction/uStructDef.h"

class TQnProvider;
class TStoreData;
class TValidate;
class TGelmarEVAL;

// One loaded gen map with the target's own structure, store and validator.
struct TStoreDataRec {
  std::unique_ptr<TStoreData> StoreData;
  // Source frame number - 1: below 1 one target per document, else one
  // target per row of frame SourceFrame + 1.
  int32_t SourceFrame = 0;
  std::string MapName;
  std::string SourceTransId;
  std::string TargetTransId;
  std::string ControlFieldName;
  std::string CompanyFieldName;
  TStringList MaxRowList;  // per target frame: highest row written by this mapping
  std::string SubTypeField;
  bool Posted = false;
  bool PostOnApprove = false;
  bool PostOnReject = false;
  std::unique_ptr<TValidate> Validate;
  char UpdatePosted = ' ';
  std::unique_ptr<TStructDef> Struct;
  IXMLNode node;  // the map's "a8" element
  std::unique_ptr<TStringList> Expr;
  std::string SourceMapName;
  int32_t SourcePopIndex = -1;
  int32_t PopParentFrameNo = -1;
  int32_t SourceIndex = -1;
  int32_t MapIndex = 0;

  TStoreDataRec();
  TStoreDataRec(const TStoreDataRec&) = delete;
  TStoreDataRec& operator=(const TStoreDataRec&) = delete;
  // The validator and the store read the structure: they go first.
  ~TStoreDataRec();
};
using pStoreDataRec = TStoreDataRec*;

// A gen-map definition whose targets lead back to a structure on its path.
class EGenMapCycle : public Exception {
 public:
  using Exception::Exception;
};

using TOnSqlPost = TOnSQLPost;
using TBeforeEventProc = std::function<void(TValidate* Validate)>;
using TAfterEventProc = std::function<void()>;
using TOnCallLinkAction = std::function<void(const std::string& MapName)>;

class TProvideLink {
 public:
  // Loads every gen map of pstruct (not owned), and the maps of their
  // targets after each. A selection (nil: all) and an exclusion text apply
  // to this loading. Maps whose targets lead back to a structure already on
  // their path are refused: EGenMapCycle names the path.
  explicit TProvideLink(TStructDef* pstruct, TStringList* pSelectedList = nullptr,
                        const std::string& pExcludeMapIds = "");
  virtual ~TProvideLink();
  TProvideLink(const TProvideLink&) = delete;
  TProvideLink& operator=(const TProvideLink&) = delete;

  std::string fTransId;
  std::string FieldValue, OldFieldValue;
  int64_t IdValue = 0, OldIdValue = 0;
  std::string ParentTransid, ParentFldName;
  std::string MapName;
  TXDSPtr PostedQ, QCheck;  // the posted-marker step, never enabled here
  int32_t ParentRowNo = 0;
  TStringList FieldValueList, GroupFieldValues, IdValueList;
  int64_t ParentRecordId = 0;
  int64_t ParentDocId = 0;
  int64_t ParentPrimaryId = 0;
  char LastDataType = ' ';
  TStringList FieldsAdded, RowsAdded, InvalidRows;
  pFld fld = nullptr;
  TStructDef* Struct = nullptr;  // the engine's structure; not owned
  IXMLNode map;
  bool rowexists = false;
  std::string SourceMapName;
  int32_t SourceIndex = -1;
  TStringList mlist, dmlist;
  std::vector<std::unique_ptr<TEventRec>> EventList;
  IXMLNode ActNode;
  pStoreDataRec StoreDataRec = nullptr;
  TStoreData* StoreData = nullptr;
  std::vector<std::unique_ptr<TStoreDataRec>> StoreDataList;
  int32_t UserId = 0;
  bool Modify = false;
  TStoreData* ParentStoreData = nullptr;  // not owned
  void* ProgressBar = nullptr;            // an interactive client's; nil here
  bool CancelTrans = false;
  std::string CancelRemarks;
  bool WorkOnQuery = false;
  TXDS* ProviderQuery = nullptr;
  TStringList* SelectedList = nullptr;  // not owned
  std::string ShowSubForm;              // "," + lower-case transids + ","
  std::string ExcludeMapIds;
  TOnCallLinkAction CallLinkAction;
  std::string WorkFlow;  // "approve", "reject" or empty
  TOnSqlPost SqlPost;
  TBeforeEventProc BeforeEventProc;
  TAfterEventProc AfterEventProc;
  TStringList GenMapsForRepost;

  // ---- posting and deleting (uProvideLink.cpp)
  bool SaveLinkTrans(int64_t ParentTableId);
  bool SaveLinkTransForRepost(int64_t ParentTableId);
  bool DeleteLinkTrans(int64_t ParentTableId);
  void EndSave();

  // ---- scripts and parser events (uProvideLinkScripts.cpp)
  void LoadGenMapScript(IXMLNode node);
  void EvalScript(const std::string& name);
  void LoadEvents();
  void RunEventScript(const std::string& event, const std::string& element = "");
  void OnFill(const std::string& xmlstring);
  void InitTargetGrid(int32_t FrameNo);

  // Record ids of the source store's record-id lines.
  static int64_t GetRowRecordId(const TStoreData& store, int FrameNo, int RowNo);
  static int64_t GetParentRowRecordId(const TStoreData& store, int FrameNo, int RowNo);

 protected:
  TGeneralFunctions& gf() const;
  TQnProvider* zyv() const;

  // ---- loading
  void LoadGenMap(IXMLNode root);
  void AddGenMap(const std::string& transid, IXMLNode node);
  void PrepareExpressions(pStoreDataRec rec);
  // Raises EGenMapCycle when target is on the path that leads to the map
  // being loaded.
  void CheckCycle(const std::string& transid, const std::string& target, const std::string& name) const;

  // ---- posting
  bool PostLinks(int64_t ParentTableId, bool repost);
  void SetCurrent(pStoreDataRec rec);
  bool PostTarget(int row);
  bool SaveTarget(int row);
  bool DeleteTarget();
  void SaveNestedMaps(int row);
  void DeleteNestedMaps();
  void DeleteRemovedRowTargets();
  bool ApprovalAllows(bool existing) const;
  // The source store of a map: the engine's, or its parent map's target.
  TStoreData* SourceStore(pStoreDataRec rec) const;
  // The target store's schema from a source value: empty, or a schema the
  // application knows (table "qnschema") that passes the identifier check.
  void SetTargetCompany(const std::string& company);
  bool KnownSchema(const std::string& lowerName);
  void RegisterChildDoc();
  void PutScriptInPlace();
  void RegisterVar(const std::string& name, char type, const std::string& value);

  // ---- field mapping (uProvideLinkMap.cpp)
  void MapFields();
  void GetMapValue(const std::string& name, int row);
  void GetSourceFieldValue(const std::string& name, int row);
  int FindPopParentRow(TStoreData& S, int row, int popindex);
  bool IsRowPostable(int row);
  void AdjustValue(bool applyIdStep);
  void WriteValue(int row, const std::string& value, int64_t id);
  void MapToTargetRow();
  void MapRows();
  void MapGroupedRows();
  int GetSourceFrameNo();
  void DeleteSurplusRows(int frame, int max, int count);
  void AddAutoGenDependency();
  void AddRefreshAutoGens(pFld target);
  int LastRowAdded(const std::string& field) const;
  void NoteRowAdded(const std::string& field, int row);
  std::string Attr(const std::string& name) const;
  int SourceRowFor(pFld f, int row, TStoreData& S);

  // ---- scripts (uProvideLinkScripts.cpp)
  void InitGridOf(pStoreDataRec rec, int32_t FrameNo);
  TGelmarEVAL& TargetParser() const;

 private:
  std::set<std::string> knownSchemas;
};

