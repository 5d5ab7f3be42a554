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
  // The approval-workflow runtime is not built yet: no engine has one, its
  // Active counts as false and its AppStatus as empty.
  TWorkflowRuntime* WorkFlow = nullptr;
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
  std::vector<std::unique_ptr<TRecList<TFieldRec>>> DetailData;
  int64_t MasterRecord = 0, SecondaryRecord = 0;
  TStringList SecRecList;
  TLoadSDValue LoadSDValue;
  int32_t LastRowNo = 0;
  IXMLDocument sxml;  // the caller's
  std::string fillgrid_targetdc;
  bool DoFillRefresh = false, RefreshInLoadDc = false;
  TStringList fnames;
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
  void ExecuteFillGrid(int32_t FrameNo);
  void OnFill(const std::string& xmlstring);
  void InitGrid(int32_t FrameNo);
  // ---- end grid fills

  // ---- sub rows, refresh, copy and new transaction (uDbCallRows.cpp)
  void NewTrans();
  // ---- end sub rows

  // ---- SQL post (uDbCallSqlPost.cpp)
  std::string SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                      const std::string& PrimaryField, const std::string& SQLName);
  // ---- end SQL post

  // ---- XML rows and detail structures (uDbCallXml.cpp)
  // ---- end XML rows

  // ---- workflow steps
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
  void CheckNoAttachedWorkflow();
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
