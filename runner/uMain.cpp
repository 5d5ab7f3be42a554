#include "runner/uMain.h"

#include <cstdio>
#include <set>

#include "core/uDialect.h"
#include "core/uPaths.h"
#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "engine/uDbCall.h"
#include "expr/UParse.h"
#include "iview/uGelmarQuery.h"
#include "jobs/uXSMTP.h"
#include "platform/net/Curl.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StringGrid.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

constexpr const char* kUnit = "uMain";
constexpr const char* kLocalProps = "qnprops.xml";
constexpr const char* kWordExe = "WINWORD.exe";

std::string MessageOf(const std::exception& e) { return e.what(); }

bool IsBulkPrinting(const std::string& actName) {
  return LowerCase(actName).substr(0, 9) == "zyv_print";
}

}  // namespace

// ---- life ------------------------------------------------------------------------

TfmMain::TfmMain(std::vector<std::string> params) : params_(std::move(params)) {
  x__sg = std::make_unique<TStringGrid>();
  x__sg->SetColCount(1);
  x__sg->SetRowCount(3);
  x__sg->SetFixedCols(0);
  FormCreate(this);
}

TfmMain::~TfmMain() {
  try {
    Close();
  } catch (...) {
  }
}

void TfmMain::Show() { FormShow(this); }

void TfmMain::Close() {
  if (closed_) return;
  closed_ = true;
  TCloseAction action = caHide;
  FormClose(this, action);
}

std::string TfmMain::ParamStr(size_t i) const {
  return i >= 1 && i <= params_.size() ? params_[i - 1] : std::string();
}

TGeneralFunctions& TfmMain::gf() const { return *dbm->gf; }

void TfmMain::Trace(const std::string& s) const { gf().DoDebug->Msg(s); }

void TfmMain::LogFailure(const std::string& method, const std::string& message) const {
  try {
    gf().LogError(kUnit, method, message);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qnrunner: %s (the error log could not be written: %s)\n", message.c_str(),
                 MessageOf(e).c_str());
  }
}

// ---- the form's events --------------------------------------------------------------

void TfmMain::FormCreate(void*) {
  // Structures that bind actions to their events run them on this engine.
  RegisterCoreActionEngine();
  dbm = std::make_unique<TDBManager>();
  gf().DoDebug = std::make_unique<TDoDebug>();
  ShowAsHtml = false;
  dbResave.reset();
  dbTransid.clear();
}

void TfmMain::FormShow(void*) {
  pName = ParamStr(1);
  gf().username = ParamStr(2);
  ActName = ParamStr(3);
  trace = ParamStr(4);
  errorstr.clear();
  gf().IsService = true;

  std::string localPropsProblem;
  try {
    LoadLocalProps();
  } catch (const std::exception& e) {
    localPropsProblem = MessageOf(e);
  }

  const std::string traceSwitch = LowerCase(Trim(trace));
  if (!traceSwitch.empty()) gf().DoDebug->SetActive(traceSwitch == "true");

  Trace("Appname Name : " + pName + "   ****     Date/Time: " + DateTimeToStr(Now()));
  Trace("User Name :" + gf().username);
  Trace("Action Name :" + ActName);

  gf().StartPath = GetCurrentDir() + "/";
  gf().DoDebug->Zyv_logfname = gf().StartPath + "Errorslog\\vykerrorlog.txt";
  ForceDirectories(gf().StartPath + "Structures");
  ForceDirectories(gf().StartPath + "VykLog");
  if (!localPropsProblem.empty())
    LogFailure("LoadLocalProps", localPropsProblem + " (" + kLocalProps + " read as <root/>)");

  bool startFailed = false;
  try {
    if (pName.empty()) throw Exception("Project name is empty");
    if (ActName.empty()) throw Exception("Action name is empty");
    ConnectToProject(pName);
    if (!qnprovider) qnprovider = std::make_unique<TQnProvider>(dbm.get());
    // The form's parser serves only the bulk-printing job; every other run
    // evaluates through the action engine's own. It is made here, before the
    // application variables are loaded, so that it holds none of them.
    if (IsBulkPrinting(ActName)) parser = std::make_unique<TGelmarEVAL>(qnprovider.get());
    LoadAppVars();
    DoScheduledAction();
  } catch (const std::exception& e) {
    errstr = MessageOf(e);
    startFailed = true;
  }

  if (startFailed) {
    failed_ = true;
    Trace("Qundor sceduled action failed due to - " + errstr);
    LogFailure("FormShow", errstr);
  }
  Close();
}

void TfmMain::FormClose(void*, TCloseAction&) { FreeAll(); }

// ---- start-up steps -----------------------------------------------------------------

void TfmMain::LoadLocalProps() {
  // A missing or unreadable file is an installation without local settings:
  // the run goes on as with "<root/>", and the caller reports why.
  std::string text;
  std::string problem;
  if (FileExists(kLocalProps)) {
    try {
      text = ReadFileToString(kLocalProps);
    } catch (const std::exception& e) {
      problem = MessageOf(e);
    }
  }
  try {
    gf().QnProps = LoadXMLData(Trim(text).empty() ? "<root/>" : text);
  } catch (const std::exception& e) {
    problem = MessageOf(e);
    gf().QnProps = LoadXMLData("<root/>");
  }
  gf().LocalProps = gf().QnProps->DocumentElement();
  // The trusted authorities of every TLS client of the run; a file that
  // cannot be read fails the first TLS transfer, not a run that makes none.
  SetCaFile(Trim(gf().GetRegistry("cafile")));

  if (gf().IsService) {
    IXMLNode t = gf().LocalProps.ChildNodes().FindNode("trace");
    // An element "trace" with elements inside holds no switch text.
    if (t && (!t.HasChildNodes() || t.IsTextElement()) && LowerCase(t.Text()) == "true")
      gf().DoDebug->SetActive(true);
  }
  if (!problem.empty()) throw Exception(problem);
}

void TfmMain::ConnectToProject(const std::string& ProjectName) {
  Trace("Connecting to project " + ProjectName);
  if (dbm->Connect->TerminateRequested) throw Exception(dbm->Connect->ErrorStr);
  if (gf().connectionname != ProjectName) {
    dbm->ConnectToDatabase(ProjectName);
    gf().connectionname = ProjectName;
  }
  if (!dbm->ErrorStr.empty()) {
    Trace("Error in Connecting to project " + ProjectName);
    return;
  }
  int index = -1;
  connection = dbm->Connect->GetConnectionRecord(ProjectName, index);
  if (!qnprovider) qnprovider = std::make_unique<TQnProvider>(dbm.get());
  Trace("Connection Successful");
}

void TfmMain::LoadAppVars() {
  auto eval = std::make_unique<TEVAL>(qnprovider.get());
  gf().AppVars = std::make_unique<TStringList>();
  gf().UserVars = std::make_unique<TStringList>();
  gf().AutoGenData = std::make_unique<TAutoGenList>();

  // The connect has read the row already; the document is one of its own,
  // since the settings load changes its copy in memory.
  IXMLDocument app = dbm->AppPropsRead
                         ? LoadXMLData(dbm->AppProps.empty() ? "<root/>" : dbm->AppProps)
                         : qnprovider->GetStructure("qnprops", "app", "", "");
  IXMLNode global = app->DocumentElement().ChildNodes().First();
  if (!global)
    throw Exception("The application properties are missing: no definition \"app\" in qnprops");
  gf().GlobalProps = global;

  if (IXMLNode appvars = global.ChildNodes().FindNode("appvars")) {
    IXMLNode millions = appvars.ChildNodes().FindNode("millions");
    if (millions && millions.IsTextElement() && millions.Text() == "T") gf().Millions = true;

    gf().AppVars->Clear();
    IXMLNodeList vars = appvars.ChildNodes();
    for (int i = 0; i < vars.Count(); ++i) {
      IXMLNode v = vars[i];
      if (v.NodeType() != ntElement) continue;
      const std::string name = v.NodeName();
      std::string value;
      if (v.HasAttribute("value")) value = v.Attribute("value");
      if (Trim(value).empty()) {
        TStringList lines;
        IXMLNodeList children = v.ChildNodes();
        for (int j = 0; j < children.Count(); ++j) lines.Add(children[j].NodeValue());
        eval->EvalExps(&lines);
        value = eval->GetVarValue(name);
      }
      gf().AppVars->Add(name + "=" + value);
    }
  }

  Trace("User Vars...");
  if (IXMLNode uservars = global.ChildNodes().FindNode("uservars")) {
    gf().UserVars->Clear();
    Trace("User Vars...");
    IXMLNodeList names = uservars.ChildNodes();
    for (int i = 0; i < names.Count(); ++i) {
      if (names[i].NodeType() != ntElement) continue;
      gf().UserVars->Add(names[i].NodeName());
      Trace("User Vars :" + names[i].NodeName());
    }
  }
  eval.reset();
}

// ---- the action -----------------------------------------------------------------------

void TfmMain::DoScheduledAction() {
  errorstr.clear();
  actXML = qnprovider->GetStructure("qnscheduler", ActName, "", "");
  act = std::make_unique<TDoCoreAction>(qnprovider.get());
  Trace("Calling action in Scheduler");
  act->isScheduled = true;
  act->schActName = ActName;

  bool actionFailed = false;
  try {
    gf().usergroup = act->GetUserGroup(gf().username);
    act->LoadUserRoles(gf().username);
    const std::string lname = LowerCase(ActName);
    if (IsBulkPrinting(ActName)) {
      act->CoreParser = parser.get();
      const auto tilde = ActName.find('~');
      // The condition keeps its case: a quoted value in it must select
      // the rows it names on a case-sensitive server.
      act->BulkPrinting(tilde == std::string::npos ? "" : ActName.substr(tilde + 1));
    } else if (lname == "bulkemail") {
      act->LoadIview = [this](const std::string& n, TGelmarEVAL* p, TXDS* x) {
        LoadIview(n, p, x);
      };
      act->AssignIviewProps = [this](TXSMTP* m) { return AssignIviewProps(m); };
      act->BulkEmail();
    } else if (lname == "actonoverdue") {
      act->ActOnOverDue("");
    } else if (lname == "bulkapprove") {
      act->BulkApprove();
    } else if (lname == "htmlreport") {
      ShowAsHtml = true;
      act->LoadIview = [this](const std::string& n, TGelmarEVAL* p, TXDS* x) {
        LoadIview(n, p, x);
      };
      act->LoadHtmlReport();
    } else if (lname == "repostgenmap") {
      act->RepostGenmap();
    } else {
      act->LoadAndSave = [this](const std::string& t, const std::string& r) {
        return LoadAndSave(t, r);
      };
      IXMLNode node = actXML->DocumentElement().ChildNodes().First();
      if (!node) throw Exception("The action \"" + ActName + "\" is not defined in qnscheduler");
      act->root = node;
      act->Execute();
    }
    act.reset();
    KillTask(kWordExe);
  } catch (const std::exception& e) {
    errorstr = MessageOf(e);
    actionFailed = true;
  }

  // A failure with a blank message is still a failure: it is reported and
  // ends the run with the failure's exit code.
  if (actionFailed) {
    failed_ = true;
    Trace("");
    Trace(DateTimeToStr(Now()) + "\\" + gf().AppName + "\\" + gf().username +
          "\\uMain\\DoScheduledAction - " + errorstr);
    Trace("");
    LogFailure("DoScheduledAction", errorstr);
    KillTask(kWordExe);
  }
}

int32_t TfmMain::KillTask(const std::string&) {
  // Nothing is left to end: every office process the run starts is waited
  // for, or ended with its process group at its time limit. Ending office
  // processes by name would reach those of other runs and other users.
  return 0;
}

void TfmMain::FreeAll() {
  // The engine works through the provider and the manager freed below.
  dbResave.reset();
  dbTransid.clear();
  try {
    act.reset();
  } catch (...) {
  }
  // Freeing it drops its selection tables: before the connection goes.
  iview.reset();
  iviewParent.reset();
  parser.reset();
  if (dbm) {
    gf().AppVars.reset();
    gf().UserVars.reset();
    if (gf().AutoGenData) {
      gf().ClearAutoGenData(true);
      gf().AutoGenData.reset();
    }
    Trace("# 1#Closing connection");
  }
  qnprovider.reset();
  dbm.reset();
}

// ---- services lent to the action engine -----------------------------------------------

// No guard of its own: a failure fails the job's row. The iview's parent
// parser, whatever the caller passes, is one of the row's own, holding the
// application variables and the row's parameters: the engine reads a
// placeholder from its parent first, where no column of the same name
// overwrites the parameter as it does in the engine's own parser; and it
// writes back to its parent every value it fills, so a parent kept from an
// earlier row would fill this row's page with that row's values.
void TfmMain::LoadIview(const std::string& iname, TGelmarEVAL* /*Coreparser*/, TXDS* cxds) {
  if (!cxds) throw Exception("The iview " + iname + " has no job row");
  cxds->Setbuffered(true);
  const std::string given = Trim(cxds->fieldbyname("iviewparams")->AsString());
  // The engine of the last row goes first: freeing it drops its selection
  // tables, which this row may make again under the same names. A row
  // refused below leaves no engine of an earlier row behind either.
  iview.reset();
  iviewParent.reset();
  RefuseStatementParams(given);
  iviewParent = std::make_unique<TGelmarEVAL>(qnprovider.get());
  iview = std::make_unique<TGelmarQuery>(qnprovider.get());
  try {
    TGelmarQuery& iv = *iview;
    iv.dbm = dbm.get();
    std::string path;
    if (ShowAsHtml) {
      iv.ShowAsHtml = true;
      path = Trim(cxds->fieldbyname("filepath")->AsString());
      if (!path.empty()) {
        // A name from the job row: only where the run may write.
        path = DataFilePath(gf(), path);
        const std::string folder = ExtractFilePath(path);
        if (!folder.empty() && !DirectoryExists(folder) && !ForceDirectories(folder))
          throw Exception("Unable to create the folder " + folder);
      }
      iv.SetStringGrid(nullptr);
    } else {
      iv.SetStringGrid(x__sg.get());
    }
    iv.GetParamValue = nullptr;
    iv.SortIView = nullptr;
    iv.OnLoadtstruct = nullptr;
    iv.QnProvider = qnprovider.get();
    iv.fontCDS = cxds;
    iv.paramvalues = IXMLNode();
    iv.displayParamWin = false;
    iv.ParamsGiven = true;

    if (!given.empty()) {
      iviewparams = given;
      RegisterIviewParams();
    }

    iv.ParentParser = iviewParent.get();
    iv.purpose = "";
    iv.xml = nullptr;
    iv.Open(iname, "");

    if (ShowAsHtml) {
      if (path.empty()) {
        const std::string& caption = iv.QueryCaption;
        if (Trim(caption).empty() || caption.find_first_of("/\\") != std::string::npos ||
            caption.find('\0') != std::string::npos)
          throw Exception("The caption \"" + caption + "\" of the iview " + iname +
                          " cannot name its page; give the job row a filepath");
        path = DataFilePath(gf(), caption + ".html");
      }
      iv.htmlFilePath = path;
    } else {
      TStringGrid& sg = *x__sg;
      TGridOptions o{goFixedVertLine, goRangeSelect, goColSizing, goTabs};
      if (!iv.hideColLines) o.Include(goVertLine);
      if (iv.rowseparator) o.Include(goHorzLine);
      sg.Options = o;
      if (iv.XMaster) {
        IXMLNode a50 = iv.XMaster.ChildNodes().FindNode("a50");
        if (a50 && !Trim(a50.Text()).empty()) sg.DefaultRowHeight = StrToInt(Trim(a50.Text()));
      }
    }
    iv.ExecuteQuery();
  } catch (...) {
    iview.reset();
    iviewParent.reset();
    throw;
  }
}

namespace {

// The name a part "name(t)=value" of a row's parameters registers; "" for
// a part without "(", which names nothing.
std::string IviewParamName(const std::string& item) {
  const size_t open = item.find('(');
  return open == std::string::npos ? "" : Trim(item.substr(0, open));
}

}  // namespace

// The row's parameters are data: a name that would choose the statement
// the iview runs fails the row before its engine, its selection tables or
// any of its statements are made.
void TfmMain::RefuseStatementParams(const std::string& given) {
  if (given.empty()) return;
  iviewparams = given;
  pslist = std::make_unique<TStringList>();
  SplitIviewParams();
  const std::unique_ptr<TStringList> parts = std::move(pslist);
  for (int i = 0; i < parts->Count(); ++i) {
    const std::string name = IviewParamName((*parts)[i]);
    if (!name.empty() && TGelmarQuery::ChoosesStatement(name))
      throw Exception("The parameter \"" + name + "\" cannot be given by a job row");
  }
}

void TfmMain::RegisterIviewParams() {
  pslist = std::make_unique<TStringList>();
  SplitIviewParams();
  for (int i = 0; i < pslist->Count(); ++i) {
    const std::string item = (*pslist)[i];
    const size_t open = item.find('(');
    const std::string name = IviewParamName(item);
    if (name.empty()) continue;
    const size_t eq = item.find('=');
    const std::string value = eq == std::string::npos ? "" : Trim(item.substr(eq + 1));
    const std::string type = UpperCase(Trim(item.substr(open + 1, 1)));
    if (value.find('|') != std::string::npos)
      CreateSelectionTable(name, type, value);
    else
      for (TGelmarEVAL* p : {iview->parser.get(), iviewParent.get()})
        p->RegisterVar(name, type.empty() ? 'C' : type[0], value);
  }
  pslist.reset();
}

void TfmMain::SplitIviewParams() {
  const std::string text = Trim(iviewparams);
  size_t start = 0;
  for (size_t tilde = text.find('~'); tilde != std::string::npos; tilde = text.find('~', start)) {
    pslist->Add(text.substr(start, tilde - start));
    start = tilde + 1;
  }
  const std::string rest = text.substr(start);
  if (start == 0 || !Trim(rest).empty()) pslist->Add(rest);
}

std::string SelectionTableSql(const std::string& dbType, const std::string& table, const std::string& type) {
  const TStatementDialect& d = StatementDialectOf(dbType);
  const std::string letter = LowerCase(type);
  const char* column = letter == "n"   ? d.SelectionNumberType
                       : letter == "d" ? d.SelectionDateType
                                       : d.SelectionTextType;
  return "create table " + table + " (selection " + column + " primary key)";
}

// One table per multi-value parameter, which the iview's statements name
// through their selection placeholders. It may stand from an earlier row of
// the same parameter: its rows are replaced, never added to.
void TfmMain::CreateSelectionTable(const std::string& name, const std::string& type, const std::string& values) {
  RequireIdentifier(name, "parameter");
  TGeneralFunctions& g = gf();
  const std::string table = name + "selection" + IntToStr(g.SesCount);
  g.selectTable += table + ",";

  const std::string kind = dbm->Connection ? dbm->Connection->DbType : g.dbase;
  const std::string letter = LowerCase(type);
  const std::string bind = letter == "n" || letter == "d" ? letter : "c";

  std::unique_ptr<TXDS> work = dbm->GetXDS(nullptr);
  work->SetStatement("select selection from " + table + " where 1 = 0");
  const bool exists = work->TryOpen();
  work->close();
  if (!exists) {
    work->SetStatement(SelectionTableSql(kind, table, type));
    work->execsql();
  }
  work->SetStatement("delete from " + table);
  work->execsql();
  std::set<std::string> done;
  for (int i = 1;; ++i) {
    const std::string value = g.GetNthString(values, i, '|');
    if (value.empty()) break;
    if (!done.insert(value).second) continue;
    work->SetStatement("insert into " + table + " (selection) values (:v)");
    work->AssignParam(0, value, bind);
    work->execsql();
  }
  work->close();
}

TGelmarEVAL* TfmMain::AssignIviewProps(TXSMTP* mail) {
  if (!iview) throw Exception("No iview is loaded for this mail");
  if (!mail) return iview->parser.get();
  TGelmarQuery& iv = *iview;
  TXSMTP& m = *mail;
  m.StructCaption = iv.QueryCaption;
  m.cols.clear();
  for (const auto& c : iv.Cols) m.cols.push_back(c.get());
  m.pivot = iv.pivot;
  m.Heading1 = x__headtext1;
  m.Heading2 = x__headtext2;
  m.Heading3 = x__headtext3;
  m.Parser = iv.parser.get();
  m.sg = x__sg.get();
  m.iview = &iv;
  m.ColNames.Assign(iv.ColNames);
  m.AlignList.Assign(iv.AlignmentList);
  return iv.parser.get();
}

std::string TfmMain::LoadAndSave(const std::string& pTransid, const std::string& pRecordId) {
  if (dbTransid != pTransid) {
    dbResave.reset();
    dbTransid.clear();
  }
  // An engine without a structure has nothing to load the record into.
  if (pTransid.empty()) throw Exception("No structure is named for the record " + pRecordId + " to be saved again");
  int64_t recordId = 0;
  if (!TryStrToRecordId(pRecordId, recordId)) throw EConvertError("'" + pRecordId + "' is not a valid record id");

  if (!dbResave) {
    auto engine = std::make_unique<TDbCall>();
    engine->Dbm = dbm.get();
    engine->qnprovider = qnprovider.get();
    // An engine whose structure could not be built is not kept.
    engine->Settransid(pTransid);
    dbResave = std::move(engine);
    dbTransid = pTransid;
  }
  TDbCall& engine = *dbResave;
  // A record that is gone would be saved as a new one without values.
  if (!engine.IsRecFound(recordId))
    throw Exception("The record " + IntToStr(recordId) + " of " + pTransid + " does not exist");

  // The engine serves the next record too: a refused one must leave neither
  // its error text nor its values behind to be saved with it.
  const auto forget = [&engine] {
    engine.ErrorStr.clear();
    engine.Clear();
  };

  try {
    engine.LoadData(recordId);
  } catch (...) {
    forget();
    throw;
  }
  // The load leaves "0" for every grid frame, as for a record being entered
  // anew; the validation would then drop every stored row of the frame.
  for (int i = 0; i < engine.NewMaxRows.Count(); ++i)
    if (engine.NewMaxRows[i] != "*")
      engine.NewMaxRows.SetStrings(i, IntToStr(engine.StoreData->GetRowCount(i + 1)));

  // Refused before any transaction is opened: nothing to roll back or log.
  const std::string invalid = engine.ValidateData();
  if (!invalid.empty()) {
    forget();
    throw Exception(invalid);
  }

  TGeneralFunctions& g = gf();
  const bool own = !dbm->InTransaction();
  try {
    if (own) dbm->StartTransaction(g.connectionname);
    const std::string result = engine.SaveData();
    if (own) dbm->Commit(g.connectionname);
    return result;
  } catch (const std::exception& e) {
    const std::string message = MessageOf(e);
    // Neither a log that cannot be written nor a failed rollback may hide
    // the save's own failure from the caller.
    try {
      g.LogError("uDoAction", "LoadAndSave", message);
    } catch (...) {
    }
    if (own && dbm->InTransaction()) {
      try {
        dbm->RollBack(g.connectionname);
      } catch (const std::exception& r) {
        LogFailure("LoadAndSave", "The save could not be rolled back: " + MessageOf(r));
      }
    }
    forget();
    throw;
  }
}
