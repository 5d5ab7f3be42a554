#pragma once
// TDbCall: the form-less transaction engine. One engine serves one
// transaction type: it owns the parser, the structure definition, the value
// store of one record, the validator, the master-detail and generated-
// document maps and the record tree, and drives them in a fixed order.
//
// Calling order: create; set Dbm and qnprovider; set transid (or caption),
// which builds the objects; LoadData for a stored record; SubmitValue for
// every value; ValidateData and, when it returns "", SaveData inside a
// database transaction that the CALLER begins, commits and rolls back; or
// DeleteData / CancelTransaction / CancelData in the same way; free.
// Nothing here begins, commits or rolls back a transaction.
//
// The bodies live in the uDbCall*.cpp files by area:
//   uDbCall.cpp        life, setters, building and wiring the objects, Clear
//   uDbCallLoad.cpp    loading a record, taking values, the id lookups
//   uDbCallSave.cpp    validating, scripts, saving, mapping, history
//   uDbCallDelete.cpp  deleting and cancelling
//   uDbCallEvents.cpp  event actions and the command text for a client
//   uDbCallAttach.cpp  auto-numbers, attachments and images of a saved record
//   uDbCallPkt.cpp     the site packet of a queued record
//   uDbCallGrid.cpp    fill grids, grid initialisation, fill tasks
//   uDbCallRows.cpp    sub rows, refresh, copy and new transaction
//   uDbCallSqlPost.cpp posting an SQL result into another structure
//   uDbCallXml.cpp     posting XML rows, detail structures

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uXDS.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"
#include "transaction/uStoreData.h"

class TDBManager;
class TQnProvider;
class TGelmarEVAL;
class TStructDef;
class TValidate;
class TMDMap;
class TProvideLink;
class TTreeObj;
class TWorkflowRuntime;
class TActionEngine;

using TDbCallProc = std::function<void()>;
using TDbCallSaveTrans = std::function<std::string()>;
using TLoadSDValue = std::function<void(IXMLNode& dnode, TStoreData*& sd)>;

// One detail row of a caller that edits several records of a detail
// structure at once: a complete set of values, owned by the entry.
struct TDetailRowRec {
  int32_t RowNo = 0;  // from 1; -1 marks a row the user removed
  TRecList<TFieldRec> FieldList;
  int64_t Recid = 0;  // the record the row is stored under; 0 when never saved
};

class TDbCall {
 private:
  std::unique_ptr<TXDS> WorkQuery;
  std::string FrameNames;
  std::string fTransid;
  std::string fCaption;

 public:
  std::unique_ptr<TStringList> poststr;  // never created here
  TStringList maxrows;
  std::vector<TEventRec> EventList;
  IXMLNode ActNode;
  std::string ZyvAttPath;
  std::string ZyvImgPath;
  // The engine's own validator; Validate points at a gen-map target's while
  // that target runs its events.
  std::unique_ptr<TValidate> MainValidate;
  std::string GridDependentFields, DependentFgs = ",", GridDependentOtherGridFields;
  std::string attachments;
  std::unique_ptr<TStructDef> Struct;  // the structure ("struct" is a C++ keyword)
  TDBManager* Dbm = nullptr;           // not owned
  std::unique_ptr<TStoreData> StoreData;
  std::unique_ptr<TMDMap> MDMap;
  std::unique_ptr<TProvideLink> ProvideLink;
  std::unique_ptr<TGelmarEVAL> Parser;
  TValidate* Validate = nullptr;  // the validator in use, not owned
  std::string ErrorStr;
  std::string TransDetails;
  std::string ErrorDisplay;
  TQnProvider* qnprovider = nullptr;  // not owned
  bool ClearFields = true;
  std::string OptionName;
  // Every engine with a transaction type has one; its Active tells whether
  // a workflow is attached to the type at all.
  std::unique_ptr<TWorkflowRuntime> WorkFlow;
  TStringList* GenMapIds = nullptr;  // the caller's
  TStringList TLines;
  TStringList NewMaxRows;
  std::string ExcludeMapIds;
  std::string TableNames;
  std::string AutoGenString;
  int64_t LastSavedId = 0;
  std::unique_ptr<TTreeObj> TreeObj;
  IXMLNode attNode, imgNode;  // the caller's
  TDbCallProc SaveImages, SaveAttach;
  IXMLNode ApprovalNode;
  std::vector<std::unique_ptr<TDetailRowRec>> DetailData;
  int64_t MasterRecord = 0, SecondaryRecord = 0;
  TStringList SecRecList;
  TLoadSDValue LoadSDValue;
  int32_t LastRowNo = 0;
  IXMLDocument sxml;  // the caller's
  std::string fillgrid_targetdc;
  bool DoFillRefresh = false, RefreshInLoadDc = false;
  TStringList fnames;

 private:
  // How often each exact name went into the first fnamesCounted entries of
  // fnames, the last of which was fnamesLast; fnames only grows by
  // SubmitValue, or is emptied.
  std::unordered_map<std::string, int> fnameCounts;
  int fnamesCounted = 0;
  std::string fnamesLast;
  int SubmittedBefore(const std::string& FieldName);

 public:
  TDateTime starttime = 0;
  bool CallWorkFlowApproval = false;
  bool dataval = true;
  TDbCallSaveTrans SaveTrans;
  // Set by a caller that keeps one action engine over several runs; left
  // nil, each run of bound actions makes its own through the registered
  // factory and frees it.
  TActionEngine* act = nullptr;
  TStringList ParentList, ActualRows;
  bool FromSync = false;
  bool CallFromSaveDataInWFAction = false;
  std::string cmdnode = "{\"command\":[";
  IXMLDocument XMLData;  // the caller's
  bool RecordLocked = false;

  TDbCall();
  ~TDbCall();
  TDbCall(const TDbCall&) = delete;
  TDbCall& operator=(const TDbCall&) = delete;

  // ---- properties
  const std::string& transid() const { return fTransid; }
  void Settransid(const std::string& Value);
  const std::string& caption() const { return fCaption; }
  void Setcaption(const std::string& Value);

  // ---- building (uDbCall.cpp)
  void CreateObjects();
  void CreateMapObjects();
  void Clear();

  // ---- loading and taking values (uDbCallLoad.cpp)
  void LoadData(int64_t ModifyRecordId);
  void SubmitValue(const std::string& FieldName, const std::string& Value, const std::string& OldValue,
                   int64_t IdValue, int64_t OldIdValue, int64_t Recordid);
  void TrimExtraRows();
  bool IsFound(const std::string& SearchField);
  bool IsRecFound(int64_t RecId);
  int64_t GetRecordId(const std::string& SearchField, const std::string& SearchValue,
                      const std::string& FieldTypes);
  int64_t GetRecordId(const std::string& FieldName, const std::string& FieldValue);

  // ---- validating and saving (uDbCallSave.cpp)
  std::string ValidateData();
  std::string ValidateAndSave();
  // Whether a save of this structure writes nothing but the record's own
  // rows, with the values its validation left in them: no event action,
  // script, map, fill grid, workflow or tree, and no field whose query or
  // expression could write or set a value. Only then may a caller that
  // validated the same records before know what the saves added.
  bool SavesOnlyItsRecord() const;
  void ValidateAndMap();
  void DataValidate(const std::string& context, bool DoValidation);
  void DoEvalExprSet(const std::string& CompName, const std::string& EventName);
  void MakeDetailStr();
  std::string SaveData();
  void MapData();
  void SaveHistory(bool DeletedTrans, bool DetailStruct, TStringList* ParentTrackList);
  void SaveHistoryTable(bool DeletedTrans);

  // ---- deleting and cancelling (uDbCallDelete.cpp)
  void DeleteData(int64_t ModifyRecordId);
  void CancelTransaction(int64_t ModifyRecordId, const std::string& Rem);
  void CancelData(int64_t ModifyRecordId, const std::string& Rem);

  // ---- event actions (uDbCallEvents.cpp)
  void LoadEventList();
  // Every binding of the event runs through the action engine; an "@error*"
  // result lands in ErrorStr. The result of the last action run.
  std::string RunEventActions(const std::string& Event, const std::string& Element);
  // Only the first binding of the event runs, and only when its action is a
  // script task: its lines run in the engine's parser. Always "".
  std::string ExecuteEventAction(const std::string& Event, const std::string& Element);
  // Appends one command object to cmdnode, without its closing "},".
  void AddCmd(const std::string& command, const std::string& value);

  // ---- auto-numbers, attachments and images of a saved record (uDbCallAttach.cpp)
  void PostAutoGenValues();
  void SaveAttachments();
  void CheckImageFields();
  void SaveImageFields();

  // ---- site packet (uDbCallPkt.cpp)
  // q is positioned on a row of "SendPkts"; pktfile receives the packet.
  void Createpkt(TXDS& q, const std::string& pktfile);

  // ---- grid fills (uDbCallGrid.cpp)
  // The parser's handlers (dofillgrid, initgrid, FillOnLoad, fill) and the
  // validator's fill-grid hook. Exceptions pass to the expression that
  // raised the event; values stored before a failure stay.
  void DoFillgrid(const std::string& FgName);
  void InitGrid(int32_t FrameNo);
  void FillOnLoad(const std::string& SQLText);
  void OnFill(const std::string& xmlstring);
  void ExecuteFillGrid(int32_t FrameNo);
  // From an SQL result (markers bound from row 1), else from the rows of
  // frame sframe, one target row per distinct groupfld value when given.
  void FillValues(const std::string& SQLText, const std::string& MapString, const std::string& groupfld,
                  int32_t sframe);
  void FillGrid(pfg fg);
  // xnode's child elements are the selected rows; AddRows 3 appends them.
  void DoMultiSelectFillGrid(pfg fg, IXMLNode xnode);
  void DoFillGridRefresh(int32_t fno);
  bool DoPopup(int32_t FrameNo, int32_t RowNo);
  // The pop frame that pops at the field, -1 when none.
  int32_t PopAtThisField(pFld fd);
  void RefreshGridDependents(pfrm fm);

 private:
  pFld MapTarget(const std::string& target) const;
  // items: target and source names; valueOf reads a source in a row.
  void GroupedFill(const std::vector<std::pair<std::string, std::string>>& items, const std::string& groupfld,
                   int32_t sframe, const std::function<std::string(const std::string&, int)>& valueOf, bool refresh);
  void ForEachFieldOf(int32_t FrameNo, const std::function<void(pFld)>& step);
  void FieldStep(pFld f, int32_t RowNo, bool mapped, const std::string& value, const std::string& idText);
  // Row RowNo of the target frame of fg from one source row: Read gives a
  // mapped field's value and id text by the name of its source.
  void FillRowFrom(const TFg& fg, int32_t RowNo,
                   const std::function<void(const std::string& source, std::string& value, std::string& id)>& Read);
  void PopUpStep(pFld f, int32_t RowNo);

 public:
  // ---- end grid fills

  // ---- sub rows, refresh, copy and new transaction (uDbCallRows.cpp)
  // The four sub events read the pop-grid rows that belong to one row of
  // the parent frame; a field outside pop grids gives 0, "", "" and -1.
  double GetSubTotal(const std::string& DetFldName, int32_t ParentRowNo);
  // Quoted "t" (any case) writes each value as a literal of the connected
  // database kind.
  std::string GetSubDelimitedStr(const std::string& DetFldName, const std::string& Delimiter,
                                 const std::string& Quoted, int32_t ParentRowNo);
  // RowNo counts the parent row's sub rows from 1.
  std::string GetSubValue(const std::string& Fieldname, int32_t RowNo, int32_t ParentRowNo);
  // The row number in the pop frame, not the position among the sub rows.
  int32_t GetSubRow(const std::string& Fieldname, const std::string& FieldValue, int32_t ParentRowNo);
  void RefreshFrame(int32_t FrmNo);
  std::string RefreshField(const std::string& FldName, int32_t RowNo);
  std::string ValidateFrame(int32_t fno);
  // sList := sub field name=parent value of parent row rowno, one per parent field.
  void GetParentValue(int32_t popindex, int32_t rowno, TStringList& sList);
  // Comma list of the pop frame's rows that hold every pair of PList.
  std::string GetActualRows(int32_t popindex, const TStringList& PList);
  // Adds the values of the stored record to the transaction in memory as
  // values of no stored record. A failure is logged and raised.
  void CopyTrans(int64_t pRecordId);
  void NewTrans();
  // ---- end sub rows

  // ---- SQL post (uDbCallSqlPost.cpp)
  std::string SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                      const std::string& PrimaryField, const std::string& SQLName);
  // ---- end SQL post

  // ---- XML rows and detail structures (uDbCallXml.cpp)
  // Every record element of the document (an XML text beginning with "<",
  // or a file name) saved as a transaction of wtransid, each in a database
  // transaction of its own: "Transactions commited", or the error of the
  // last record that failed.
  std::string PostXML(const std::string& filename, const std::string& wtransid);
  // Saves or deletes every entry of DetailData inside the CALLER's database
  // transaction; each saved entry gets a "row" element under mnode. Stops at
  // the first refused entry, its error in ErrorStr.
  void SaveDetailStructs(IXMLNode mnode);
  void DetailAddRow();
  // Entries are addressed by their position in DetailData, from 0.
  void StoreDataToFList(int32_t RowNo);
  void FListToStoreData(int32_t Rowno);
  void SetRecordid(int32_t RowNo, int64_t Recid);
  // An interactive run's message box; a service run shows none.
  std::function<void(const std::string&)> ShowMessage;
  // ---- end XML rows

  // ---- workflow steps
  // The approval bar of a loaded record without the cancelled test and
  // without "dlgusr"; what the runtime's EnableToolbar returned.
  bool EnableApprovalBar(int64_t ModifyRecordId);
  // Registers the "variable=field" items of the row-1 value of
  // "Zyv_WorkFlowFields" as parser variables with the fields' row-1 values.
  void RegWFFields();
  // The runtime's hook after each change of approval state: points the maps
  // at approval or rejection and runs the action bound to the status.
  void DoWorkFlowAction();
  // The "btn" text of the approval bar: one code and "~" per known action.
  static std::string ApprovalButtons(const TStringList& Actions);

 private:
  void CreateWorkflowRuntime();
  // The approval bar of a load (ForLoad) or of EnableApprovalBar.
  bool AssignApprovalBar(int64_t ModifyRecordId, bool ForLoad);
  // The workflow step of a save, between the store's write and the gen maps.
  void WorkflowSaveStep();
  // Whether the structure has a field of the record's own workflow columns,
  // which the store's write then fills.
  bool WritesWorkflowColumns() const;
  // Gen maps and md maps post on approval or rejection when the record's
  // state says so; SubmitOnApprove also collects the md maps that wait for it.
  void SetMapsByApprovalState(bool Submit);
  // The md maps' approval state when the store's write of a save collected them.
  std::string WorkflowStateAtWrite;

 public:
  // ---- end workflow steps

  void SetEventValidate(TValidate* RecValidate);
  void ResetEventValidate();

 private:
  // Each handler file binds its own parser events while the objects are built.
  void BindGridEvents();
  void BindRowEvents();
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  TXDS& Work();
  void RegisterFieldVars();
  void MakeTransLines();
  // The status rule of the after-save, after-delete and after-cancel
  // scripts: "" or "t" go on, "_text" goes on with "text" as result,
  // anything else is raised.
  std::string ApplyStatus(const std::string& VarName);
  std::string Elapsed() const;
  // The value as a trace or a detail text shows it: "****" for a password field.
  std::string Shown(const std::string& FieldName, const std::string& Value) const;
  void AfterSaveData() {}
  // The field's element in the record document XMLData: under the root's
  // "data", or else under "varlist"/"row"; nil without either or without
  // the element.
  IXMLNode ImageElementOf(const std::string& FieldName) const;
  std::string ImageTableOf(const std::string& FieldName) const;
  // The load-time fill without validation of a delete or cancel.
  void FillWithoutValidation();
  // The store keeps its row-change lists until told: they describe the rows
  // inserted and deleted since the record was loaded, so they end with it.
  void ForgetRowChanges();
};
