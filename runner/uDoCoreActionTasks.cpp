// The task dispatcher, its error rules and the result nodes the host reads.

#include "core/uGeneralFunctions.h"
#include "core/uJsonCommand.h"
#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

std::string ChildText(IXMLNode node, const std::string& name) {
  IXMLNode c = node.ChildNodes().FindNode(name);
  return c ? c.Text() : std::string();
}

}  // namespace

std::string TDoCoreAction::ExecTask(int32_t stepindex) {
  Error_msg.clear();
  std::string result;
  IXMLNode step = root.HasAttribute("localnum") ? root.ChildNodes()[stepindex] : root;
  name = step.NodeName();
  act = LowerCase(step.Attribute("task"));
  Trace("Executing task - " + act);
  IXMLNode param = step.HasChildNodes() ? step.ChildNodes()[0] : step;

  try {
    if (act == "open tstruct") {
      result = OpenTStruct(param, "open");
    } else if (act == "load transaction") {
      result = OpenTStruct(param, "load");
    } else if (act == "open iview") {
      result = "openiview," + OpenIView(param);
    } else if (act == "save") {
      if (!SaveFromAction) throw Exception(EventNotAssigned("saving the transaction"));
      result = SaveFromAction();
    } else if (act == "delete row" || act == "delete transaction") {
      if (!DeleteDataInAction) throw Exception(EventNotAssigned("deleting the transaction"));
      result = DeleteDataInAction();
      if (result == "done") {
        createcmdnode("refreshpage", "done");
        cmdnode += "},";
        result = "refresh";
      } else {
        createmsgnode(result);
      }
    } else if (act == "cancel transaction") {
      if (!CancelDataInAction) throw Exception(EventNotAssigned("cancelling the transaction"));
      result = CancelDataInAction();
      createcmdnode("refreshpage", result);
      cmdnode += "},";
      if (result == "done") result = "refresh";
    } else if (act == "user defined task" || act == "scripts") {
      EvalUserDefinedTask(param);
      const std::string& exp = CoreParser->ExpSqlFileName;
      const std::string& files = CoreParser->FilesGeneratedByFunctions;
      if (!exp.empty() || !files.empty()) {
        std::string list = exp.empty() ? files : exp + "," + files;
        list.pop_back();
        createcmdnode("openfile", list);
        cmdnode += "},";
        result = list;
      }
    } else if (act == "post") {
      if (!PostIviewFromAction) throw Exception(EventNotAssigned("posting the iview rows"));
      result = PostIviewFromAction(param);
      Trace("Error1 : " + result);
      if (result != "done") throw Exception(result);
    } else if (act == "refresh") {
      if (!param.HasChildNodes()) throw Exception("The refresh task names no page to refresh");
      result = param.ChildNodes()[0].Text();
      if (result.empty()) result = "refresh";
      createcmdnode("refresh", result);
      cmdnode += "},";
    } else if (act == "new") {
      createcmdnode("new", "new");
      cmdnode += "},";
    } else if (act == "email") {
      result = SendMail(param);
    } else if (act == "csv import") {
      result = CSVImport(param);
      Trace("csv import completed.");
    } else if (act == "excel import") {
      result = ExcelImport(param);
      Trace("Excel import completed.");
      ResultFileCommand();
    } else if (act == "dbf import") {
      Trace("dbf import completed.");
      ResultFileCommand();
    } else if (act == "post from sql result") {
      result = SQLResultImport(param);
      Trace("SQL Result Import completed.");
      ResultFileCommand();
    } else if (act == "import into grid") {
      result = CopyCSVToDC(param);
    } else if (act == "send") {
      result = SendMessage(param);
    } else if (act == "set value") {
      if (StoreData) {
        if (!SetValueInAction) throw Exception(EventNotAssigned("setting values"));
        SetValueInAction(param);
      }
    } else if (act == "fill") {
      if (StoreData) {
        if (!DoFillInAction) throw Exception(EventNotAssigned("filling the transaction"));
        DoFillInAction(param);
      }
    } else if (act == "field access") {
      FieldAccess(param);
    } else if (act == "show message") {
      result = showUserMessage(param);
      createmsgnode(result);
    } else if (act == "page load") {
      result = "pageload," + OpenPage(param, "loadpage");
    } else if (act == "page open") {
      result = "pageopen," + OpenPage(param, "openpage");
    } else if (act == "pdf") {
      const std::string source = DocumentSource(param, "pdfformlist");
      if (source.empty() || source == "pdf")
        result = PDF(param);
      else if (source == "fastreport")
        result = FastReportDoc(param);
    } else if (act == "doattach" || act == "attach") {
      result = DoAttach(param);
      createmsgnode(result);
    } else if (act == "view attachment") {
      result = DoViewAttachment(param);
    } else if (act == "print form" || act == "preview form") {
      const bool print = act == "print form";
      const std::string source = DocumentSource(param, print ? "printformlist" : "previewformlist");
      std::string r;
      if (source.empty() || source == "doc")
        r = print ? PrintForm(param) : PreviewForm(param);
      else if (source == "fastreport")
        r = FastReportDoc(param);
      result = "opendocument," + r;
    } else if (act == "data syncronize" || act == "exchange data") {
      // Nothing to do in this system.
    } else if (act == "ftp upload/download " || act == "ftp import/export") {
      result = doFtpJob(param);
      createmsgnode(result);
    } else if (act == "ftp file delete") {
      result = doftpfiledel(param);
      createmsgnode(result);
    } else if (act == "ftp folder create") {
      result = doftpfoldercreate(param);
      createmsgnode(result);
    } else if (act == "close window") {
      createcmdnode("close", "close window");
      cmdnode += "},";
    } else if (act == "clear form") {
      createcmdnode("clear", "clear form");
      cmdnode += "},";
    } else if (act == "xcall") {
      const std::string rowid = root.ChildNodes()[stepindex].Attribute("id");
      result = doXCall(param, stepindex + 1, rowid);
    } else if (act == "xml import") {
      result = "XML file Imported";
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
    // A script that fails under breakonerror raises without a text; the
    // parser still holds what went wrong.
    if (Error_msg.empty()) {
      Error_msg = "The task " + act + " failed";
      if (!CoreParser->ErrorMsg.empty()) Error_msg += ": " + CoreParser->ErrorMsg;
    }
    LogError("ExecTask", Error_msg);
    // The failure goes on as what it was; only one without a text of its
    // own goes on as the text made above.
    const bool ownText = Error_msg == e.what();
    if (breakonerror) {
      if (ownText) throw;
      throw Exception(Error_msg);
    }
    Trace("Error in Executing task " + act);
    createmsgnode(Error_msg);
    Trace(Error_msg);
    if (Error_msg.compare(0, 7, "@error*") == 0) return Error_msg;
    if (ownText) throw;
    throw Exception(Error_msg);
  }
  Trace("Executing task " + act + " over");
  return result;
}

std::string TDoCoreAction::DocumentSource(IXMLNode node, const std::string& listname) {
  std::string source = LowerCase(Trim(ChildText(node, "source")));
  const std::string list = Trim(ChildText(node, listname));
  if (source.empty() && list.compare(0, 1, ":") == 0) source = GetPrintSource(list);
  return source;
}

void TDoCoreAction::ResultFileCommand() {
  if (FileExists(gf_->StartPath + "Results.txt")) {
    createcmdnode("openfile", "Results.txt");
    cmdnode += "},";
  }
}

void TDoCoreAction::createmsgnode(const std::string& msg) {
  Trace("Creating message node");
  if (Trim(msg).empty()) return;
  std::string m = zyv && zyv->dbm ? zyv->dbm->GetQundorMsg(msg) : msg;
  m = StringReplace(m, "\"", "");
  msgnode += m + ",";
}

void TDoCoreAction::createcmdnode(const std::string& cmd, const std::string& cmdval) {
  AppendJsonCommand(cmdnode, cmd, cmdval);
}

// Tasks whose engines belong to other parts of the system.
std::string TDoCoreAction::SendMail(IXMLNode) { NotAvailable("The task email"); }
std::string TDoCoreAction::CSVImport(IXMLNode) { NotAvailable("The task csv import"); }
std::string TDoCoreAction::ExcelImport(IXMLNode) { NotAvailable("The task excel import"); }
std::string TDoCoreAction::SQLResultImport(IXMLNode) {
  NotAvailable("The task post from sql result");
}
std::string TDoCoreAction::CopyCSVToDC(IXMLNode) { NotAvailable("The task import into grid"); }
std::string TDoCoreAction::PDF(IXMLNode) { NotAvailable("The task pdf"); }
std::string TDoCoreAction::FastReportDoc(IXMLNode) {
  NotAvailable("Printing through report designs");
}
std::string TDoCoreAction::PrintForm(IXMLNode) { NotAvailable("The task print form"); }
std::string TDoCoreAction::PreviewForm(IXMLNode) { NotAvailable("The task preview form"); }
std::string TDoCoreAction::GetPrintSource(const std::string&) {
  NotAvailable("The print source of a form list");
}
