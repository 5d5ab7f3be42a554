#pragma once
// TfmMain: the main form of a scheduled run, a plain class without a window.
// main creates it (FormCreate), shows it (FormShow does the whole run in one
// pass) and the form closes itself at the end of the show (FormClose frees
// the run's objects). Nothing ever waits for a user.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TDBManager;
class TGeneralFunctions;
class TQnProvider;
class TGelmarEVAL;
class TDoCoreAction;
class TStringGrid;
class TXDS;
class TXSMTP;
class TGelmarQuery;
class TDbCall;
struct TConnection;

// The statement that makes the selection table of a multi-value iview
// parameter of that type letter on the kind.
std::string SelectionTableSql(const std::string& dbType, const std::string& table, const std::string& type);

// What closing a form does with it; the scheduled run never changes it.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TfmMain {
  friend class TfmMainProbe;  // the tests of the services lent to the action engine

 public:
  // params: the command line without the program name. Runs FormCreate.
  explicit TfmMain(std::vector<std::string> params);
  TfmMain(const TfmMain&) = delete;
  TfmMain& operator=(const TfmMain&) = delete;
  ~TfmMain();

  // Shows the form: the run itself; the form is closed when it returns.
  void Show();
  // Closes the form once; later calls do nothing.
  void Close();
  // 0 when the action ran to its end, 1 when the start-up or the action failed.
  int ExitCode() const { return failed_ ? 1 : 0; }

  void FormCreate(void* Sender);
  void FormShow(void* Sender);
  void FormClose(void* Sender, TCloseAction& Action);

  void ConnectToProject(const std::string& ProjectName);
  void LoadLocalProps();
  void LoadAppVars();
  void DoScheduledAction();
  // Ends the processes of that executable that this run started; the number
  // of the last one ended (0 when none was).
  int32_t KillTask(const std::string& ExeFileName);
  void FreeAll();

  // Handlers the dispatcher lends to the action engine.
  void LoadIview(const std::string& iname, TGelmarEVAL* Coreparser, TXDS* cxds);
  TGelmarEVAL* AssignIviewProps(TXSMTP* mail);
  std::string LoadAndSave(const std::string& pTransid, const std::string& pRecordId);

  // Output grid of the iviews that mails carry.
  std::unique_ptr<TStringGrid> x__sg;

 private:
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  // Writes a failure of the run to the error log; a log that cannot be
  // written must not hide the failure, so it then goes to standard error.
  void LogFailure(const std::string& method, const std::string& message) const;
  // Parameter i (1-based) of the command line; "" when absent.
  std::string ParamStr(size_t i) const;
  // Steps of the iview loader: the row's parameter text into the iview's
  // parser and its parent, and into selection tables.
  void RefuseStatementParams(const std::string& given);
  void RegisterIviewParams();
  void SplitIviewParams();
  void CreateSelectionTable(const std::string& name, const std::string& type, const std::string& values);

  std::unique_ptr<TDBManager> dbm;
  TConnection* connection = nullptr;  // not owned
  std::unique_ptr<TQnProvider> qnprovider;
  std::string pName;
  std::string ActName;
  IXMLDocument actXML;
  std::unique_ptr<TGelmarEVAL> parser;  // made for the bulk-printing job only
  std::unique_ptr<TDoCoreAction> act;
  // The parent parser of the iview of the job row in hand, made with it.
  std::unique_ptr<TGelmarEVAL> iviewParent;
  // The iview of the job row in hand; the next load replaces it, and one
  // whose load failed is freed at once, so the mail never reads a stale one.
  std::unique_ptr<TGelmarQuery> iview;
  std::string x__headtext1, x__headtext2, x__headtext3;
  std::string iviewparams;
  std::unique_ptr<TStringList> pslist;
  std::string trace;
  std::string errorstr;
  std::string errstr;
  bool ShowAsHtml = false;
  // The save service keeps one engine while the structure stays the same.
  std::string dbTransid;
  std::unique_ptr<TDbCall> dbResave;

  std::vector<std::string> params_;
  bool closed_ = false;
  bool failed_ = false;
};
