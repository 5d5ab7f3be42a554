#pragma once
// TDoCoreAction: the action engine. It walks the steps of an action node
// (conditions, branch markers and tasks), evaluates conditions with its
// parser and hands every task step that is to run to the task dispatcher.
// The scheduled run creates one per process; the transaction engine creates
// one per structure and lends it its own parser for the time of a run
// (SetParser ... Execute ... ReSetParser).
//
// The bodies live in the uDoCoreAction*.cpp files by area:
//   uDoCoreAction.cpp        construction, built-in jobs, the user-group lookup
//   uDoCoreActionSteps.cpp   Execute, conditions, parameter references, parsers
//   uDoCoreActionTasks.cpp   ExecTask, the result nodes, task handlers
//   uDoCoreActionEvents.cpp  user-defined tasks, row sections, parser events
//   uDoCoreActionOpen.cpp    the open, load and page tasks
//   uDoCoreActionAttach.cpp  the attachment tasks
//   uDoCoreActionForm.cpp    field access, show message, GetPValue
//   uDoCoreActionMessage.cpp the message task "send"
//   uDoCoreActionJobs.cpp    the approval, overdue and repost jobs
//   uDoCoreActionImport.cpp  the import tasks and posting iview rows
//   uDoCoreActionMail.cpp    the task "email", the bulk e-mail job, mail images
//   uDoCoreActionReport.cpp  the HTML report job "htmlreport"
//   uDoCoreActionPrint.cpp   the print, preview and PDF tasks

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/uActionEngine.h"
#include "jobs/uDbObj.h"
#include "jobs/uXSMTP.h"
#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TQnProvider;
class TGeneralFunctions;
class TGelmarEVAL;
class TXDS;
class TStoreData;
class TStructDef;
class TValidate;
class TStringGrid;
class TXSMTP;
class TImport;
class TExcelWorkbook;
class TPrintDocs;
// Client of the web-service task (platform/net); the FTP tasks make their
// own client for the time of one task.
class THttpClient;

// Stored "op" numbers of the steps; the values are fixed by stored actions.
enum TOpset : uint8_t {
  osIf = 0,
  osElse = 1,
  osElseif = 2,
  osAnd = 3,
  osOr = 4,
  osDo = 5,
  osCond = 6,
  osPrm = 7,
  osEnd = 8,
};

enum TConditionSet : uint8_t { csAnyTrue, csAllTrue, csAnyNotTrue, csAllNotTrue };

using TOnDoAction = std::function<void(IXMLNode node)>;
using TOnGetparser = std::function<TGelmarEVAL*(const std::string& taskname)>;
using TOnAssignparser = std::function<void(TGelmarEVAL* parser)>;
using TOnGetStructure = std::function<void*(const std::string& name)>;
using TDoShowRealted = std::function<bool(void* Sender, const std::string& name)>;

// Transaction operations that an interactive host performs for tasks.
using TSaveFromAction = std::function<std::string()>;
using TLoadDataInAction =
    std::function<std::string(const std::string& sname, IXMLNode fieldvalues)>;
using TDeleteDataInAction = std::function<std::string()>;
using TCancelDataInAction = std::function<std::string()>;
using TOpenDataInAction = std::function<std::string(const std::string& name, IXMLNode node)>;
using TPageDataInAction = std::function<std::string(const std::string& name, IXMLNode node)>;
using TSetValueInAction = std::function<void(IXMLNode node)>;
using TDoFillInAction = std::function<void(IXMLNode node)>;
using TPostIviewFromAction = std::function<std::string(IXMLNode node)>;
using TCopyCSVToDCInAction =
    std::function<void(const std::string& FileName, const std::string& sname,
                       const std::string& HeaderLine, const std::string& Separator,
                       const std::string& FieldList)>;

using TLoadIview =
    std::function<void(const std::string& iname, TGelmarEVAL* Coreparser, TXDS* cxds)>;
using TAssignIviewProps = std::function<TGelmarEVAL*(TXSMTP* mail)>;
using TOnUpdateDigiSign = std::function<std::string(
    const std::string& sname, const std::string& PrintDoc, const std::string& FileName)>;
using TLoadAndSave =
    std::function<std::string(const std::string& pTransid, const std::string& pRecordid)>;

// The transaction engine reaches it as its TActionEngine, whose fields
// stype, sName, RecId, StoreData and root it shares.
class TDoCoreAction : public TActionEngine {
 public:
  explicit TDoCoreAction(TQnProvider* QnPro);
  TDoCoreAction(const TDoCoreAction&) = delete;
  TDoCoreAction& operator=(const TDoCoreAction&) = delete;
  ~TDoCoreAction() override;

  // ---- step logic
  // Runs the steps of root; the result of the last task that ran. Raises on
  // failure, with failmessage when the action breaks on errors and has one.
  std::string Execute() override;
  bool GetCResult(IXMLNode step);
  bool EvalCondition(IXMLNode node);
  std::string GetParamValue(const std::string& s);
  std::string GetValueFromTask(const std::string& s);
  // Lend a parser for one run and take it back; the lent one is never freed.
  void SetParser(TGelmarEVAL* parser) override;
  void ReSetParser() override;

  // ---- task dispatch
  std::string ExecTask(int32_t stepindex);
  void createmsgnode(const std::string& msg);
  void createcmdnode(const std::string& cmd, const std::string& cmdval);

  // ---- user-defined tasks and parser events
  void EvalUserDefinedTask(IXMLNode node);
  void EvalSections(TStringList& lines);
  void RegisterRowVars(int32_t rowno);
  std::string SQLPost(const std::string& SQLText, const std::string& Target,
                      const std::string& GroupField, const std::string& PrimaryField,
                      const std::string& SQLName);
  std::string PostFromIview(const std::string& Target, const std::string& GroupField,
                            const std::string& PrimaryField, const std::string& Map);
  void SetCaption(const std::string& FldName, const std::string& FldCaption);
  void DownLoadAttachment(const std::string& Transid, const std::string& RecordId,
                          const std::string& AttachmentNames, const std::string& FilePath);
  std::string GetColNames();
  void GetIViewRow(int32_t rowno, TStringList& names, TStringList& values);

  // The variable pName as an SQL value of the connected kind: a text in the
  // kind's literal quoting, a date in its date template, "''" for a name
  // that is not registered, anything else as it stands.
  std::string GetPValue(const std::string& pName);

  // ---- copy and post to table (for the engine's host; no task calls them)
  // The select dataset of CopyTables named S (exact), made and added when
  // there is none.
  TXDS* GetCopyTable(const std::string& S);
  // Prepares one keyed select per table of the comma list; CopyToTable then
  // takes the same list in the same order.
  void InitCopyToTable(const std::string& CTableNames);
  void CopyToTable(const std::string& CTableNames);
  void PostToTable(IXMLNode n);

  // ---- built-in jobs of the scheduled run
  // The user's groups from QNUSERLEVELGROUPS joined by ",".
  std::string GetUserGroup(const std::string& uname);
  // Sets the context's userroles and inuserroles from the roles of the
  // user's groups that hold on the server's day; "default" when there are
  // none.
  void LoadUserRoles(const std::string& uname);
  std::string BulkPrinting(const std::string& sCond);
  void BulkEmail();
  // The image event of a record mail: the file or folder of the images of
  // StoreData's record that the items ask for, "" for none.
  std::string GetImagesForAttachment(const std::string& AttachedImgs,
                                     const std::string& RefferedImgs);
  void BulkApprove();
  void ActOnOverDue(const std::string& Transid);
  void LoadHtmlReport();
  void RepostGenmap();
  // The overdue open tasks of "qntasks" by the database kind; a non-blank
  // Transid limits them to that structure.
  static std::string OverDueTasksSql(const std::string& dbType, const std::string& Transid);
  // Ends (status 2, the message bound as :rem) the overdue open tasks of the
  // structure :tid that have no record id, which no action can ever work.
  static std::string OverDueNoRecordSql(const std::string& dbType);
  // The workflow action a job row asks for: the action number's name,
  // lower-cased; "approved" or no name gives "approve".
  static std::string JobActionName(int32_t ActNo);

 private:
  // The row walk of both approval jobs over the rows of sql; Bulk: the rows
  // of "Zyv_BulkApproval" (loaded without validation, a failed row marked
  // 2), else overdue tasks (a failed task left open, unless it has no
  // record id).
  void ApprovalRows(const std::string& sql, bool Bulk);
  // The end of a post of rows into Target: a failure logged under method
  // and answered as "@error*", or the command that opens the result file;
  // the import engine is freed either way.
  std::string EndPost(const std::string& method, const std::string& Target,
                      std::unique_ptr<TImport>& imp);
  // Tasks of the dispatcher whose handlers belong to other engines.
  std::string OpenTStruct(IXMLNode node, const std::string& mode);
  std::string OpenIView(IXMLNode node);
  std::string SendMail(IXMLNode node);
  // ---- the bulk e-mail job and the images of a mail
  void LoadMailTransaction();
  void PrepareMailNode();
  std::string GetUserEmail(const std::string& uname);
  void UpdateMailJobStatus();
  // Ends the job on the mail server's failure, naming the rows left pending
  // from cxds's current row on.
  [[noreturn]] void StopForMailServer(const std::string& failure);
  // The outcome of the report row jobid: mstatus and errmsg, the server's time.
  void UpdateReportJobStatus();
  TDbObj* GetDbObj(const std::string& sname);
  void FreeDbObjs();
  // Removes the image folders the current mail made.
  void RemoveMailImageFolders();
  std::string CSVImport(IXMLNode node);
  std::string ExcelImport(IXMLNode node);
  std::string SQLResultImport(IXMLNode node);
  std::string CopyCSVToDC(IXMLNode node);
  // The workbook of an Excel import, open; one that cannot be read fails
  // the task after an error-log line with its cause.
  std::unique_ptr<TExcelWorkbook> ConnectToExcel(const std::string& path);
  std::string SendMessage(IXMLNode node);
  void FieldAccess(IXMLNode node);
  std::string showUserMessage(IXMLNode node);
  std::string OpenPage(IXMLNode node, const std::string& mode);
  std::string PDF(IXMLNode node);
  std::string FastReportDoc(IXMLNode node);
  std::string DoAttach(IXMLNode node);
  std::string DoViewAttachment(IXMLNode node);
  std::string PrintForm(IXMLNode node);
  std::string PreviewForm(IXMLNode node);
  std::string doFtpJob(IXMLNode node);
  std::string doftpfiledel(IXMLNode node);
  std::string doftpfoldercreate(IXMLNode node);
  std::string doXCall(IXMLNode node, int32_t stepno, const std::string& rowid);
  // Upload and download of the transfer task: empty on success, else the
  // failure's message (already logged).
  std::string FileOut(const std::string& urlname, const std::string& uname,
                      const std::string& pword, const std::string& spath,
                      const std::string& tpath, const std::string& fDel);
  std::string FileIn(const std::string& urlname, const std::string& uname,
                     const std::string& pword, const std::string& spath,
                     const std::string& tpath, const std::string& fDel);
  // A task parameter holding ":" anywhere, through GetParamValue.
  std::string FtpParam(IXMLNode node, const std::string& name);
  std::string GetPrintSource(const std::string& list);
  // ---- the print, preview and PDF tasks (uDoCoreActionPrint.cpp)
  // A producer set up for this engine's record or, without one, for the
  // records it loads itself; storeOnly leaves CallFromIview false.
  std::unique_ptr<TPrintDocs> NewPrintDocs(bool storeOnly);
  // RecId as the producer takes it; a text that is no id fails the task.
  int64_t PrintRecordId() const;
  // The ids (and forms) of the selected rows into the producer's lists;
  // RecId becomes the first id. A grid that yields none fails the task.
  void TakeSelectedRows(TPrintDocs& docs, bool withForms);
  // The common body of "print form" and "preview form".
  std::string PrintOrPreview(IXMLNode node, bool preview);

  // The text of the child element name of a task node ("" when absent),
  // and the element children of a node in order.
  static std::string ParamText(IXMLNode node, const std::string& name);
  static std::vector<IXMLNode> ChildElements(IXMLNode node);
  // True when one of the run's roles is "default": the access tests of the
  // open and page tasks are then skipped.
  bool RolesSeeEverything();
  // The task needs the project's database; without a provider it fails.
  void RequireProvider(const std::string& what);

  // The document source of the print tasks, from their parameter node.
  std::string DocumentSource(IXMLNode node, const std::string& listname);
  void ResultFileCommand();
  // A row of the dispatcher's task table; FindTask gives the row of a task
  // name as ExecTask reads it, or null for a name the dispatcher ignores.
  struct TTask;
  static const TTask* FindTask(const std::string& task);
  void Trace(const std::string& s);
  void LogError(const std::string& method, const std::string& message);
  // Runs lines as the parser's script.
  void RunScript(TStringList& lines);
  // The value in CoreParser of the variable named after a leading ":".
  std::string ResolveColon(const std::string& s);

  std::shared_ptr<THttpClient> HTTPRIO1;  // the client of the last call
  IXMLNode tnode, pnode, cnode;
  TConditionSet cset = csAnyTrue;
  TOpset op = osIf;
  std::unique_ptr<TGelmarEVAL> tempParser;
  TQnProvider* zyv = nullptr;  // not owned
  TXDS* CopyTable = nullptr;   // one of CopyTables
  std::unique_ptr<TXDS> CopyPost;
  std::vector<std::unique_ptr<TXDS>> CopyTables;
  std::string CopyTablesAtLoad, NoAppend;
  std::string pageaction;
  std::unique_ptr<TStringList> CopyRecordIds;
  bool mexec = false, mclose = false, refreshData = false;
  TStringList fnames;
  std::string act;
  std::string name;
  std::string failmessage;
  bool breakonerror = false;
  bool downloadfilepath = false;
  IXMLDocument xml;
  IXMLNode mailnode;
  std::unique_ptr<TXDS> cxds;
  std::string mailfrom, errmsg, jobid;
  TDbObj* Dbobj = nullptr;
  std::vector<std::unique_ptr<TDbObj>> DbObjs;
  int32_t mstatus = 0;
  // The failure of the last mail when the mail server failed, not the
  // mail; empty otherwise (SendMail).
  std::string mailServerFailure_;
  std::string Error_msg;
  std::unique_ptr<TStringList> File_List;
  // The image folders of the mail being sent; emptied at its first image
  // request, removed after the send.
  bool mailImagesStarted_ = false;
  std::vector<std::string> mailImageFolders_;
  // The addresses GetUserEmail found during the bulk e-mail job.
  std::map<std::string, std::string> mailAddresses_;
  // What the structures' definitions offer the job's mails; null outside it.
  std::unique_ptr<TRecordMailOffersMap> mailOffers_;

 public:
  TOnDoAction OnDoAction;
  TOnGetparser OnGetparser;
  TOnAssignparser OnAssignParser;
  TOnGetStructure OnGetStructure;
  std::string Container;
  TDoShowRealted ShowRelated;
  std::unique_ptr<TStringList> varComps;
  // Own (ownCoreParser_ holds it) or lent by SetParser.
  TGelmarEVAL* CoreParser = nullptr;
  std::string AssTStruct;
  std::string transid;
  std::string iviewtable;
  TStructDef* SDef = nullptr;       // not owned
  TSaveFromAction SaveFromAction;
  TLoadDataInAction LoadDataInAction;
  TDeleteDataInAction DeleteDataInAction;
  TCancelDataInAction CancelDataInAction;
  TOpenDataInAction OpenDataInAction;
  TPageDataInAction PageDataInAction;
  TSetValueInAction SetValueInAction;
  TDoFillInAction DoFillInAction;
  TPostIviewFromAction PostIviewFromAction;
  TCopyCSVToDCInAction CopyCSVToDCInAction;
  TStringList flist;
  IXMLDocument tmpxml;
  std::string fldnode, cmdnode, msgnode, formControlNode;
  std::unique_ptr<TStringGrid> SelectedRowList;
  bool isScheduled = false;
  std::string schActName;
  TValidate* MainValidate = nullptr;
  std::string actEvent;
  bool FromRemoteDoAction = false;
  bool Moved_To_Other_Page = false;
  bool SavedFromAction = false;
  IXMLNode rnode;
  bool errorinactionsave = false;
  TLoadIview LoadIview;
  TAssignIviewProps AssignIviewProps;
  TOnUpdateDigiSign OnUpdateDigiSign;
  std::string DSignStatus, DSignResult, DSignMsg;
  IXMLNode enode;
  TLoadAndSave LoadAndSave;

  // The message of a task that needs a host event nobody assigned.
  static std::string EventNotAssigned(const std::string& event);

  // The record ids of the selected rows: the column named iviewtable + "id"
  // or "recordid", each id once (compared case-blind).
  void GetSelectedRecIds(TStringList& list);
  // Ids and, from the column "f_printformname", forms, one pair per row.
  void GetSelectedRecIdsAndForms(TStringList& ids, TStringList& forms);

 private:
  std::unique_ptr<TGelmarEVAL> ownCoreParser_;
  // The validator an SQL post made when the action had none; MainValidate
  // points at it from then on.
  std::shared_ptr<TValidate> ownMainValidate_;
  // The provider's context; without a provider one of the engine's own,
  // which every parser it makes shares, so that it outlives a lent parser.
  TGeneralFunctions* gf_ = nullptr;
  std::unique_ptr<TGeneralFunctions> owngf_;
  // The user whose group rows GetUserGroup has just found to be none: the
  // roles of the next LoadUserRoles for that user are known without asking.
  std::optional<std::string> groupless_;
  std::unique_ptr<TGelmarEVAL> NewParser();
};

// Registers TDoCoreAction as the transaction engine's action engine; the
// runner does so at start-up, before any engine runs bound actions.
void RegisterCoreActionEngine();
