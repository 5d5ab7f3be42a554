#pragma once
// The approval-workflow engine of one transaction type. The transaction
// engine creates one per structure, hands it its parser, tells it the
// transaction type and the schema prefix, and calls it on every save: the
// runtime chooses the attached workflow whose condition holds, finds the
// saving user's level, walks to the first level at which somebody must act,
// and writes the record's workflow columns, its history rows and the users'
// tasks. The bodies live in the uWorkFlowRuntime*.cpp files by step:
//
//   uWorkFlowRuntime.cpp          life, binding to a transaction type,
//                                 levels document, history times
//   uWorkFlowRuntimeMembers.cpp   level members, roles and delegations
//   uWorkFlowRuntimeLevels.cpp    the user's level and the level walk
//   uWorkFlowRuntimeTasks.cpp     tasks and history rows
//   uWorkFlowRuntimeSave.cpp      choosing the workflow and the save step
//   uWorkFlowRuntimeAction.cpp    acting on a task
//   uWorkFlowRuntimeReturn.cpp    returning a task
//   uWorkFlowRuntimeDelegate.cpp  delegated tasks
//   uWorkFlowRuntimeBar.cpp       the approval bar and the record status
//   uWorkFlowRuntimeQueries.cpp   queries, cancel and delete
//
// Everything runs inside the caller's database transaction and catches
// nothing: a failing statement reaches the caller, which rolls back. Values
// go into statements with the connection's literal quoting; record ids must
// be whole numbers and table and column names pass RequireIdentifier.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/uXDS.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "workflow/uWorkFlow.h"

class TGelmarEVAL;

// Fired after each workflow status change; the transaction engine runs the
// structure's actions bound to the status, which may set parser variables.
using TWorkFlowAction = std::function<void()>;

// The identity-field values ("name=value" lines) to copy into the task row
// of one user kept by the identification filter.
struct TUserFldData {
  TStringList FldData;
};
using pUserFldData = TUserFldData*;

class TWorkflowRuntime {
 public:
  explicit TWorkflowRuntime(TQnProvider* Zyv);  // create
  TWorkflowRuntime(const TWorkflowRuntime&) = delete;
  TWorkflowRuntime& operator=(const TWorkflowRuntime&) = delete;
  ~TWorkflowRuntime();

  // ---- public fields, in the system's declared order
  TQnProvider* Qnpro;  // not owned
  bool Active = false;
  bool AllowCancel = false, AllowEdit = false;
  std::string Wtransid, Wrecordid;
  std::string WLevel;
  std::string Wwkid;
  std::string WAppDesc;
  std::string ZyvWF;
  int Wapplevel = 0;
  int WappInt = 0;
  int PriorAppLevel = 0;
  int EnblAppLevel = 0;
  TStringList WActList;
  TStringList identifylist;
  IXMLDocument wfXML;
  TGelmarEVAL* Parser = nullptr;  // not owned; set before SetTransid
  std::string StrStatus, AppStatus;
  std::string Schema;  // "name." or ""
  std::string Ftransid;
  std::string FUsername, FUsergroup;
  std::string DelegatedUsers, DelegatedRoles;
  bool EnabledTrans = true;
  bool ToBeSaved = false;
  std::string TransFullCap;
  std::string ErrString;
  TWorkFlowAction WorkFlowAction;
  int StAppLevel = 0;
  bool ProcessForDelegatedUser = false;
  // Set by the transaction engine for the step of a record that its save
  // has just inserted without any workflow column: the row is then known to
  // stand outside every workflow, with no task of its own. The next
  // UpdatePrimaryTable takes it and clears it.
  bool SavedAsNew = false;
  // With SavedAsNew: the server time that save has just read, which the
  // step then takes for its own instead of asking the server again.
  bool SaveTimeKnown = false;
  TDateTime SaveServerTime = 0;

  // ---- setup, levels document and history times (uWorkFlowRuntime.cpp)
  void SetTransid(const std::string& transid);
  IXMLDocument GetPropsXML(const std::string& transid, const std::string& recordid,
                           const std::string& ptabname);
  void LoadLevelsXML(const std::string& name);
  // The root's "maxlevel"; the document must be loaded.
  int GetWorkMaxLevel(const std::string& wkid);
  void ReadIdentification(IXMLNode level);
  // The time text of the next history row (increment) or of now.
  std::string getdatatime(bool increment);
  void ClearFldData();

  // ---- the save step (uWorkFlowRuntimeSave.cpp)
  // True when a workflow was chosen or the runtime is not Active; false when
  // none applies, the record's row is missing, or the record is pending in
  // its workflow (nothing is written then).
  bool UpdatePrimaryTable(const std::string& transid, const std::string& Ptabname,
                          const std::string& recordid);
  // Whether a modified record is taken through the workflow again.
  bool DoWorkflowProcess(const std::string& transid, const std::string& tblName,
                         const std::string& Recordid);
  // app_level; -1 when the record has no workflow, 0 when its row is missing.
  int GetCurrentAppLevel(const std::string& transid, const std::string& Ptabname,
                         const std::string& recordid);

  // ---- acting on a task (uWorkFlowRuntimeAction.cpp)
  void SetAction(const std::string& Actname, const std::string& Ptabname, const std::string& Transid,
                 const std::string& Recordid, const std::string& Comments, int lno, int elno, bool DlgUsr);
  // ---- end acting on a task

  // ---- delegated tasks (uWorkFlowRuntimeDelegate.cpp)
  // "" on success, else the error message.
  std::string UpdateDelegatedTasks(const std::string& sname, const std::string& transcap,
                                   const std::string& FromWhom, const std::string& ToWhom, double recordid,
                                   bool Returned, const std::string& Finalapp);
  // ---- end delegated tasks

  // ---- approval bar and record status (uWorkFlowRuntimeBar.cpp)
  bool EnableToolbar(const std::string& transid, const std::string& recordid, const std::string& ptabname);
  std::string GetStatus(const std::string& transid, const std::string& recordid);
  // ---- end approval bar

  // ---- queries, cancel and delete (uWorkFlowRuntimeQueries.cpp)
  void DeleteWFData(const std::string& Transid, const std::string& Recid);
  void UpdateCancelInQnTasks(const std::string& Transid, const std::string& Recid);
  std::string SaveTrans();
  IXMLDocument GetUserPendingTasks(const std::string& uname);
  std::unique_ptr<TXDS> GetViewHistoryCDS(const std::string& transid, const std::string& recordid);
  IXMLDocument SendHistory(const std::string& transid, const std::string& recordid);
  bool DeleteTransaction(const std::string& transid, const std::string& recordid);
  IXMLDocument GetConditionXML(const std::string& transid);
  void AddToUserFldList(IXMLNode tnode);
  // ---- end queries

 private:
  friend struct TWorkflowRuntimeProbe;  // tests reach the steps one by one

  TGeneralFunctions& gf() const { return *Qnpro->dbm->gf; }
  std::string DbType() const;
  std::string Quote(const std::string& value) const { return Work1->Quote(value); }
  TGelmarEVAL& Eval() const;
  // Fills the parameters of the statement set on q: ":todate" the server
  // date and time, ":sdt" the server date, any other the parser's value of
  // the variable of that name with its type ("c" when it has none).
  void BindParams(TXDS& q);
  // Runs sql on q and returns every row, q closed again: a lookup inside a
  // loop over another lookup's rows may reuse the dataset. columns, when
  // given, gets the result's column names lower-cased.
  std::vector<std::vector<std::string>> Rows(TXDS& q, const std::string& sql,
                                             std::vector<std::string>* columns = nullptr);
  std::vector<std::string> Column(TXDS& q, const std::string& sql);
  void Exec(const std::string& sql);
  // Inserts, each an insert up to "values" and its row's values in
  // parentheses, in their order: rows of one insert that follow each other
  // go in one statement where the kind takes several rows.
  void InsertRows(const std::vector<std::pair<std::string, std::string>>& rows);
  // The server's time; inside the save step one read serves the whole step.
  TDateTime ServerNow();
  int64_t TableChanges() const { return Qnpro->dbm->TableChanges; }
  void RegisterStatus();  // "WF_Applevel", "WF_Status" and AppStatus
  // The time text written into history and task rows.
  std::string TimeText(TDateTime t) const;
  std::string HistoryTable() const;
  // The items of a comma list (a trailing comma opens no item).
  std::vector<std::string> Items(const std::string& list) const;
  // Exact membership of one item in a comma list.
  static bool InList(const std::string& item, const std::string& list);

  // ---- per step (uWorkFlowRuntime.cpp)
  void ResetActionState();

  // ---- members and roles (uWorkFlowRuntimeMembers.cpp)
  void GetLevelUsers(const std::string& roles, TStringList& users, bool collectroles);
  std::string ExpandListParams(const std::string& sql, const std::string& list);
  std::string GetCustomRoles(const std::string& roles);
  void ApplyIdentification(TStringList& users, const std::string& username,
                           const TStringList& fields, const std::string& appdesc);
  void ApplyIdentificationValues(TStringList& users, const std::string& username,
                                 const TStringList& fields, const std::string& appdesc);
  std::string GetReportingTo(const std::string& username);
  std::string GetDelegations(const std::string& username, const std::string& direction);
  void RemoveDelegators(TStringList& users, bool collectroles);
  bool HasPendingRole();
  bool ContainsAllRoles(const std::string& list, const std::string& items);
  void RemoveOwnRoles();
  std::string QuotedRoleList(const std::string& roles) const;
  // The user's groups valid on the server day.
  std::vector<std::string> GroupsOnTheDay(const std::string& user);
  // The "m_workflow" SQL with its role list filled in, opened.
  std::vector<std::vector<std::string>> CustomRows(const std::string& quotedRoles,
                                                   std::vector<std::string>& columns);
  bool CustomIdentification() const;

  // ---- the level walk (uWorkFlowRuntimeLevels.cpp)
  int GetUserLevel(int applevel, const std::string& roles, const std::string& wkid, bool keeproles,
                   const std::string& usergroups);
  int GetDelegatedUserLevel(int applevel, const std::string& roles, const std::string& wkid,
                            bool keeproles, const std::string& usergroups);
  bool Checkmandatory(int level);
  void Checkrole(IXMLDocument doc, int applevel, const std::string& returnuser, bool nextlevel);
  void CheckForcedLevel(IXMLDocument doc, int applevel, bool nextlevel);
  void AutoApproveRoles(const std::string& roles, const std::string& transid,
                        const std::string& recordid, int level, int status);
  void RunWorkflowAction();
  IXMLNode FindLevel(IXMLDocument doc, int n) const;
  void ReadLevelSettings(IXMLNode level);
  int NextLevelStatus() const;
  void AddAutoEntry(int level, const std::string& comment, int status);

  // ---- tasks and history rows (uWorkFlowRuntimeTasks.cpp)
  void CreateTasks(const std::string& transid, const std::string& recordid,
                   const std::string& ptabname, IXMLDocument doc, bool nextlevel, bool createduser);
  std::string GetTransCaption(const std::string& transid);
  void AddHistoryRow(const std::string& comments, int level, int appdesc);
  // The insert of history rows up to "values", and one row's values (the
  // row takes the step's next history time).
  std::string HistoryInsertHead() const;
  std::string HistoryValues(const std::string& comments, int level, int appdesc);
  void AddReturnHistoryRow(const std::string& comments, const std::string& user, int level);
  void WriteHistoryRows(const std::string& comments);

  // ---- choosing the workflow (uWorkFlowRuntimeSave.cpp)
  bool PickWorkflow(const std::string& transid);
  std::string GetWorkflowByCaption(const std::string& caption);
  void WriteWorkflowColumns(const std::string& oldwkid, const std::string& ptabname, int oldlevel,
                            int olddesc);
  std::string GetStartLevelUser(const std::string& transid, const std::string& recordid);
  // The users of the first history entries at the start level (the
  // parameter); the record id and the table name checked.
  std::string StartLevelUsersSql(const std::string& transid, const std::string& recordid);

  // ---- acting on a task, private (uWorkFlowRuntimeAction.cpp)
  int GetNextLevel(const std::string& Actname, const std::string& Ptabname, int lno);
  int ProcessAction(const std::string& Actname, const std::string& Ptabname, int lno);
  void UpdatePrimaryTable(const std::string& TblName);
  std::string GetLevelStatus(const std::string& transid, const std::string& recordid, int level);
  std::string GetUserDisplayNames(const std::string& users);
  void GetEditCancelRights(const std::string& transid, const std::string& wkid);
  int GetStatusCode(const std::string& word);
  // An open task of the record, of the level the record stands at
  // (applevel, with the roles still pending there), addressed to FUsername
  // or to a user who delegated to FUsername on the day (DelegatedUsers).
  bool HoldsOpenTask(int applevel, const std::string& pending);
  // Whether FUsername's task of the step fromwhom wrote at the time text
  // written (tasks of level level) is a delegate's copy whose delegation no
  // longer covers the day.
  bool IsLapsedCopy(const std::string& fromwhom, const std::string& written, int level);
  // ---- end acting on a task, private

  // ---- returning a task, private (uWorkFlowRuntimeReturn.cpp)
  void ReturnToUser();
  void GetReturnLevelUsers(IXMLDocument xml, const std::string& returnuser, const std::string& previoususer,
                           const std::string& recordid, TStringList& target);
  void AddStartLevelUsers(const std::string& transid, const std::string& recordid, TStringList& list);
  // The newest entry at or below level that is neither a return nor a
  // skipped level: updusername, comments, app_level; empty when none.
  std::vector<std::string> LastActor(int level);
  // Runs sql with its one number parameter on Work1; every row, Work1 closed.
  std::vector<std::vector<std::string>> RowsWithLevel(const std::string& sql, int level);
  // Where the return ends: back to the start users or to the level found.
  void SettleReturn();
  // ---- end returning a task, private

  // ---- delegated tasks, private (uWorkFlowRuntimeDelegate.cpp)
  friend struct TWorkflowDelegateProbe;  // tests reach the delegation lookups
  bool CheckDelegatedTask(const std::string& transid, double recordid);
  bool UserExists(const std::string& username);
  void CloseDelegatedTask(const std::string& transid, const std::string& recordid);
  std::string GetDelegatingUser(const std::string& user, const std::string& recordid);
  void ReplaceByDelegates(TStringList& list, const std::string& recordid);
  // ---- end delegated tasks, private

  // ---- approval bar, private (uWorkFlowRuntimeBar.cpp)
  bool GetLevelActions(IXMLDocument xml);
  void SetDelegateActions();
  bool UserHasNotActed(const std::string& transid, const std::string& recordid);
  bool IsCustomerUser();
  // ---- end approval bar, private

  // ---- private fields
  std::unique_ptr<TXDS> WorkQry, Work1, Work2, dWork;
  int Wdays = 0, Whrs = 0;
  int WAct = 4;
  int LastAppLevel = 0, LastAppInt = 0;
  int maxlevel = 0;
  int AutoforwardedLevel = -1;
  std::vector<std::unique_ptr<TUserFldData>> FldData;
  bool DelegatedTask = false, DlgTaskFinalApprove = true;
  std::unique_ptr<TWorkflow> workobj;
  std::unique_ptr<TStringList> slUserId;
  TStringList slUser;
  TDateTime LastDateTime = 0;
  bool bMndtry = false;
  bool bRolesFound = false;
  bool OrphanEntry = false;
  bool MoveNextLevel = false;
  std::string WRoles;
  std::string RemovedRoles;
  std::string WFReturnUser;
  // The automatic entries of the step, entry i in all three.
  TStringList AutoLevel, AutoComments, AutoInt;
  int LastNo = 0;
  // The server time of the step's first history row; later rows of the
  // step add LastNo seconds to it, so they stay one second apart in order
  // even where the server's clock moves between statements.
  TDateTime StepTime = 0;
  bool CalledCheckRole = false;
  bool AutoForwarded = false, LevelSkipped = false;
  bool CustomList = false;
  bool bCreatedUser = false;
  int ActAppLevel = 0;
  std::string DlgFromUserGroup;
  bool ChkDelegateUser = false;
  bool ApprovedByDelegatedUser = false;
  // The delegated level search looks at single groups of delegators and
  // must not follow their delegations in turn.
  bool InDelegatedSearch = false;

  // ---- what a run asks once (kept while TableChanges stays where it was
  // when it was read)
  struct TRunCache {
    int64_t readAt = -1;
    std::string key;
  };
  TRunCache attachRead_, captionRead_, tasksProbe_;
  std::vector<std::vector<std::string>> attachRows_;
  std::string caption_;
  bool tasksFound_ = false;
  bool Cached(TRunCache& c, const std::string& key) const;
  void Keep(TRunCache& c, const std::string& key) const;
  // The save step in progress: its one server time, and whether its record
  // was just made (SavedAsNew).
  bool inSaveStep_ = false;
  bool stepNowRead_ = false;
  TDateTime stepNow_ = 0;
  bool newRecordStep_ = false;
};

// The record id text of a statement: a whole number, else EConvertError.
const std::string& RequireRecordId(const std::string& recordid);
