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

// Runs one step of an action by looking its "task" attribute up in a fixed table and calling the
// handler found there. ExecTask picks the step node, takes its parameter node and passes both the
// engine and that node to the handler, whose text result goes back to the caller. On the way,
// handlers and the table's post steps append to two shared strings, cmdnode for commands and
// msgnode for messages, which grow from step to step and are not cleared here. Failures from a
// handler meet in ExecTask's catch block, where breakonerror decides whether they also become a
// message.
std::string ChildText(IXMLNode node, const std::string& name) {
  IXMLNode c = node.ChildNodes().FindNode(name);
  return c ? c.Text() : std::string();
}

// What runs after a task's handler has given its result.
enum TTaskPost {
  tpNone,
  tpMessage,     // a message entry with the result
  tpResultFile,  // the "openfile" command of "Results.txt", when the file exists
};

}  // namespace

// One row of the task table. The handlers are lambdas without captures, since run is a plain
// function pointer; whatever a handler needs must come through the engine, the parameter node or
// the step index.
struct TDoCoreAction::TTask {
  const char* name;  // compared exactly with the lower-cased "task" attribute
  std::string (*run)(TDoCoreAction& a, IXMLNode param, int32_t stepindex);
  TTaskPost post;
  const char* done;  // traced once the handler has returned; "" for none
};

// Returns a pointer into a table that lives as long as the program, so the caller neither frees
// nor copies it, or null when no row matches.
const TDoCoreAction::TTask* TDoCoreAction::FindTask(const std::string& task) {
  using A = TDoCoreAction;
  // Handlers that answer to more than one name.
  static constexpr auto deleteTask = [](A& a, IXMLNode, int32_t) {
    if (!a.DeleteDataInAction) throw Exception(EventNotAssigned("deleting the transaction"));
    std::string r = a.DeleteDataInAction();
    if (r == "done") {
      a.createcmdnode("refreshpage", "done");
      a.cmdnode += "},";
      r = "refresh";
    } else {
      // Any result but "done" is shown as a message and returned unchanged; only "done" becomes
      // the "refresh" result and a refreshpage command.
      a.createmsgnode(r);
    }
    return r;
  };
  // A task that hands its node to the transaction the action works on, and
  // does nothing when there is none.
  static constexpr auto toTransaction = [](A& a, const std::function<void(IXMLNode)>& event,
                                           const char* doing, IXMLNode p) {
    // The event is checked only once a transaction is present, so a run without one passes quietly
    // even when the event was never assigned.
    if (a.StoreData) {
      if (!event) throw Exception(EventNotAssigned(doing));
      event(p);
    }
    return std::string();
  };
  static constexpr auto scriptTask = [](A& a, IXMLNode p, int32_t) {
    a.EvalUserDefinedTask(p);
    const std::string& exp = a.CoreParser->ExpSqlFileName;
    const std::string& files = a.CoreParser->FilesGeneratedByFunctions;
    if (exp.empty() && files.empty()) return std::string();
    // The text built here must end in a comma, because the next line cuts the last character. With
    // "a.sql" and "b.txt," it is "a.sql,b.txt," and then "a.sql,b.txt"; with "a.sql" alone it is
    // "a.sql," and then "a.sql". The early return above keeps pop_back from meeting an empty
    // string.
    std::string list = exp.empty() ? files : exp + "," + files;
    list.pop_back();
    a.createcmdnode("openfile", list);
    // createcmdnode leaves its command object open, so a caller may still add to it. Each caller
    // must close it with this text, or the next command would run into this one.
    a.cmdnode += "},";
    return list;
  };
  static constexpr auto attachTask = [](A& a, IXMLNode p, int32_t) { return a.DoAttach(p); };
  // A source other than blank, "doc" or "fastreport" produces no document, yet the "opendocument,"
  // prefix is still returned with nothing after it.
  static constexpr auto printTask = [](A& a, IXMLNode p, bool print) {
    const std::string source = a.DocumentSource(p, print ? "printformlist" : "previewformlist");
    std::string r;
    if (source.empty() || source == "doc")
      r = print ? a.PrintForm(p) : a.PreviewForm(p);
    else if (source == "fastreport")
      r = a.FastReportDoc(p);
    return "opendocument," + r;
  };
  static constexpr auto nothing = [](A&, IXMLNode, int32_t) { return std::string(); };
  static constexpr auto ftpTask = [](A& a, IXMLNode p, int32_t) { return a.doFtpJob(p); };
  static constexpr auto hostCommand = [](A& a, const char* cmd, const char* val) {
    a.createcmdnode(cmd, val);
    a.cmdnode += "},";
    return std::string();
  };

  // Looked up in this order; the first row whose name matches runs.
  static const TTask kTasks[] = {
      {"open tstruct", [](A& a, IXMLNode p, int32_t) { return a.OpenTStruct(p, "open"); },
       tpNone, ""},
      {"load transaction", [](A& a, IXMLNode p, int32_t) { return a.OpenTStruct(p, "load"); },
       tpNone, ""},
      {"open iview", [](A& a, IXMLNode p, int32_t) { return "openiview," + a.OpenIView(p); },
       tpNone, ""},
      {"save",
       [](A& a, IXMLNode, int32_t) {
         if (!a.SaveFromAction) throw Exception(EventNotAssigned("saving the transaction"));
         return a.SaveFromAction();
       },
       tpNone, ""},
      {"delete row", deleteTask, tpNone, ""},
      {"delete transaction", deleteTask, tpNone, ""},
      {"cancel transaction",
       [](A& a, IXMLNode, int32_t) {
         if (!a.CancelDataInAction) throw Exception(EventNotAssigned("cancelling the transaction"));
         std::string r = a.CancelDataInAction();
         // The command carries the event's own answer, while the returned result turns "done" into
         // "refresh".
         a.createcmdnode("refreshpage", r);
         a.cmdnode += "},";
         return r == "done" ? std::string("refresh") : r;
       },
       tpNone, ""},
      {"user defined task", scriptTask, tpNone, ""},
      {"scripts", scriptTask, tpNone, ""},
      {"post",
       [](A& a, IXMLNode p, int32_t) {
         if (!a.PostIviewFromAction) throw Exception(EventNotAssigned("posting the iview rows"));
         std::string r = a.PostIviewFromAction(p);
         a.Trace("Error1 : " + r);
         // Any answer but "done" is treated as the error text itself and thrown, so it takes the
         // same path through ExecTask as a failing handler.
         if (r != "done") throw Exception(r);
         return r;
       },
       tpNone, ""},
      {"refresh",
       [](A& a, IXMLNode p, int32_t) {
         if (!p.HasChildNodes()) throw Exception("The refresh task names no page to refresh");
         std::string r = p.ChildNodes()[0].Text();
         // A page node with empty text still gives a command, with "refresh" as its value; only a
         // missing node is an error.
         if (r.empty()) r = "refresh";
         a.createcmdnode("refresh", r);
         a.cmdnode += "},";
         return r;
       },
       tpNone, ""},
      {"new", [](A& a, IXMLNode, int32_t) { return hostCommand(a, "new", "new"); }, tpNone, ""},
      {"email", [](A& a, IXMLNode p, int32_t) { return a.SendMail(p); }, tpNone, ""},
      {"csv import", [](A& a, IXMLNode p, int32_t) { return a.CSVImport(p); }, tpNone,
       "csv import completed."},
      {"excel import", [](A& a, IXMLNode p, int32_t) { return a.ExcelImport(p); }, tpResultFile,
       "Excel import completed."},
      // Nothing is imported; the task still offers a result file left behind.
      {"dbf import", nothing, tpResultFile, "dbf import completed."},
      {"post from sql result", [](A& a, IXMLNode p, int32_t) { return a.SQLResultImport(p); },
       tpResultFile, "SQL Result Import completed."},
      {"import into grid", [](A& a, IXMLNode p, int32_t) { return a.CopyCSVToDC(p); }, tpNone,
       ""},
      {"send", [](A& a, IXMLNode p, int32_t) { return a.SendMessage(p); }, tpNone, ""},
      {"set value",
       [](A& a, IXMLNode p, int32_t) {
         return toTransaction(a, a.SetValueInAction, "setting values", p);
       },
       tpNone, ""},
      {"fill",
       [](A& a, IXMLNode p, int32_t) {
         return toTransaction(a, a.DoFillInAction, "filling the transaction", p);
       },
       tpNone, ""},
      {"field access",
       [](A& a, IXMLNode p, int32_t) {
         a.FieldAccess(p);
         return std::string();
       },
       tpNone, ""},
      {"show message", [](A& a, IXMLNode p, int32_t) { return a.showUserMessage(p); }, tpMessage,
       ""},
      {"page load",
       [](A& a, IXMLNode p, int32_t) { return "pageload," + a.OpenPage(p, "loadpage"); }, tpNone,
       ""},
      {"page open",
       [](A& a, IXMLNode p, int32_t) { return "pageopen," + a.OpenPage(p, "openpage"); }, tpNone,
       ""},
      {"pdf",
       [](A& a, IXMLNode p, int32_t) {
         const std::string source = a.DocumentSource(p, "pdfformlist");
         if (source.empty() || source == "pdf") return a.PDF(p);
         if (source == "fastreport") return a.FastReportDoc(p);
         // An unrecognised source gives an empty result, and no form is printed in its place.
         return std::string();
       },
       tpNone, ""},
      {"doattach", attachTask, tpMessage, ""},
      {"attach", attachTask, tpMessage, ""},
      {"view attachment", [](A& a, IXMLNode p, int32_t) { return a.DoViewAttachment(p); }, tpNone,
       ""},
      {"print form", [](A& a, IXMLNode p, int32_t) { return printTask(a, p, true); }, tpNone, ""},
      {"preview form", [](A& a, IXMLNode p, int32_t) { return printTask(a, p, false); }, tpNone,
       ""},
      // Nothing to do in this system.
      {"data syncronize", nothing, tpNone, ""},
      {"exchange data", nothing, tpNone, ""},
      // The trailing blank belongs to the name as stored definitions write it.
      {"ftp upload/download ", ftpTask, tpMessage, ""},
      {"ftp import/export", ftpTask, tpMessage, ""},
      {"ftp file delete", [](A& a, IXMLNode p, int32_t) { return a.doftpfiledel(p); }, tpMessage,
       ""},
      {"ftp folder create", [](A& a, IXMLNode p, int32_t) { return a.doftpfoldercreate(p); },
       tpMessage, ""},
      {"close window",
       [](A& a, IXMLNode, int32_t) { return hostCommand(a, "close", "close window"); }, tpNone,
       ""},
      {"clear form", [](A& a, IXMLNode, int32_t) { return hostCommand(a, "clear", "clear form"); },
       tpNone, ""},
      {"xcall",
       [](A& a, IXMLNode p, int32_t stepindex) {
         // The row id comes from the step's own node whatever "localnum" says.
         const std::string rowid = a.root.ChildNodes()[stepindex].Attribute("id");
         // The index counts from 0 but the call is given a number counting from 1: for stepindex 0
         // the id is read from the first child and 1 is passed on.
         return a.doXCall(p, stepindex + 1, rowid);
       },
       tpNone, ""},
      {"xml import", [](A&, IXMLNode, int32_t) { return std::string("XML file Imported"); },
       tpNone, ""},
  };
  // The comparison is exact, blanks included, and the caller must have lower-cased the name
  // already.
  for (const TTask& t : kTasks)
    if (task == t.name) return &t;
  return nullptr;
}

std::string TDoCoreAction::ExecTask(int32_t stepindex) {
  Error_msg.clear();
  std::string result;
  // With "localnum" present, root holds the steps and stepindex selects one; without it, root is
  // itself the step and the index plays no part in the choice.
  IXMLNode step = root.HasAttribute("localnum") ? root.ChildNodes()[stepindex] : root;
  name = step.NodeName();
  act = LowerCase(step.Attribute("task"));
  Trace("Executing task - " + act);
  // A step without children serves as its own parameter node, so handlers always receive a node to
  // read from.
  IXMLNode param = step.HasChildNodes() ? step.ChildNodes()[0] : step;

  try {
    // A name not in the table is no error: the task does nothing.
    if (const TTask* task = FindTask(act)) {
      result = task->run(*this, param, stepindex);
      if (*task->done) Trace(task->done);
      // Runs only after the handler returned normally; a handler that throws skips its trace, its
      // message and its result file.
      if (task->post == tpMessage)
        createmsgnode(result);
      else if (task->post == tpResultFile)
        ResultFileCommand();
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
    // In this mode the failure leaves at once: no message entry is made, and the "@error*"
    // exception below does not apply.
    if (breakonerror) {
      if (ownText) throw;
      throw Exception(Error_msg);
    }
    Trace("Error in Executing task " + act);
    createmsgnode(Error_msg);
    Trace(Error_msg);
    // A text that starts with these seven characters is handed back as the step's result and not
    // thrown, so the caller has to look at the result to notice it.
    if (Error_msg.compare(0, 7, "@error*") == 0) return Error_msg;
    if (ownText) throw;
    throw Exception(Error_msg);
  }
  Trace("Executing task " + act + " over");
  return result;
}

// An explicit "source" wins. The list is consulted only when that is blank and the list begins
// with ":", in which case GetPrintSource supplies the answer; otherwise the result stays empty and
// callers fall back to their default form.
std::string TDoCoreAction::DocumentSource(IXMLNode node, const std::string& listname) {
  std::string source = LowerCase(Trim(ChildText(node, "source")));
  const std::string list = Trim(ChildText(node, listname));
  if (source.empty() && list.compare(0, 1, ":") == 0) source = GetPrintSource(list);
  return source;
}

void TDoCoreAction::ResultFileCommand() {
  // The file is looked for under StartPath, but the command names it without the folder.
  if (FileExists(gf_->StartPath + "Results.txt")) {
    createcmdnode("openfile", "Results.txt");
    cmdnode += "},";
  }
}

void TDoCoreAction::createmsgnode(const std::string& msg) {
  Trace("Creating message node");
  // A blank result adds nothing, so handlers in tpMessage rows may return an empty string to stay
  // silent.
  if (Trim(msg).empty()) return;
  std::string m = zyv && zyv->dbm ? zyv->dbm->GetQundorMsg(msg) : msg;
  // Quotes are removed after the lookup, so that those in the text GetQundorMsg returns go too.
  // The entry ends in a comma: Row "A" saved is appended as Row A saved, with the separator for
  // the next one.
  m = StringReplace(m, "\"", "");
  msgnode += m + ",";
}

void TDoCoreAction::createcmdnode(const std::string& cmd, const std::string& cmdval) {
  AppendJsonCommand(cmdnode, cmd, cmdval);
}
