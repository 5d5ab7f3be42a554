// Event actions: the actions a structure binds to the engine's events, run
// either whole through the action engine (which lives in the runner and is
// reached through the registered factory) or, for the save and delete
// events, as the script of the first bound action in the engine's own
// parser. Also the command text the engine leaves for a client.

#include <utility>

#include "core/uJsonCommand.h"
#include "engine/uActionEngine.h"
#include "engine/uDbCall.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"

// ---- the action engine's factory

namespace {

TActionEngineFactory& Factory() {
  static TActionEngineFactory factory;
  return factory;
}

}  // namespace

void RegisterActionEngineFactory(TActionEngineFactory factory) { Factory() = std::move(factory); }

bool ActionEngineAvailable() { return static_cast<bool>(Factory()); }

std::unique_ptr<TActionEngine> NewActionEngine(TQnProvider* QnPro) {
  std::unique_ptr<TActionEngine> e;
  if (Factory()) e = Factory()(QnPro);
  if (!e) throw Exception("Action engine not available");
  return e;
}

// ---- bindings

void TDbCall::LoadEventList() {
  EventList.clear();
  ActNode = IXMLNode();
  IXMLDocument x = Struct->XML();
  if (!x) return;
  ActNode = x->DocumentElement().ChildNodes().FindNode("actions");
  if (!ActNode) return;
  IXMLNodeList kids = ActNode.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i) {
    IXMLNode k = kids[i];
    if (k.NodeType() != ntElement) continue;
    const std::string apply = k.Attribute("apply");
    if (apply.empty()) continue;
    EventList.push_back(TEventRec{apply, k.Attribute("applyon"), k.NodeName()});
  }
}

namespace {

// The element is compared only when the call names one.
bool Matches(const TEventRec& r, const std::string& Event, const std::string& Element) {
  return SameText(r.Event, Event) && (Element.empty() || SameText(r.Element, Element));
}

// The parser events an action engine binds to itself while its scripts
// run. An engine made for one run is freed afterwards, so what it bound
// must not outlive it on the lent parser.
class TLentParserEvents {
 public:
  explicit TLentParserEvents(TGelmarEVAL& p)
      : p_(p),
        sqlPost_(p.OnSQLPost),
        setCaption_(p.OnSetCaption),
        postFromIview_(p.OnPostFromIview),
        downLoad_(p.OnDownLoadAttachment),
        sendToSign_(p.OnSendToSign),
        loadAndSave_(p.OnLoadAndSave) {}
  ~TLentParserEvents() {
    p_.OnSQLPost = std::move(sqlPost_);
    p_.OnSetCaption = std::move(setCaption_);
    p_.OnPostFromIview = std::move(postFromIview_);
    p_.OnDownLoadAttachment = std::move(downLoad_);
    p_.OnSendToSign = std::move(sendToSign_);
    p_.OnLoadAndSave = std::move(loadAndSave_);
  }
  TLentParserEvents(const TLentParserEvents&) = delete;
  TLentParserEvents& operator=(const TLentParserEvents&) = delete;

 private:
  TGelmarEVAL& p_;
  TOnSQLPost sqlPost_;
  TOnSetCaption setCaption_;
  TOnPostFromIview postFromIview_;
  TOnDownLoadAttachment downLoad_;
  TOnSendToSign sendToSign_;
  TOnLoadAndSave loadAndSave_;
};

}  // namespace

std::string TDbCall::RunEventActions(const std::string& Event, const std::string& Element) {
  std::string result;
  bool bound = false;
  for (const auto& r : EventList) bound = bound || Matches(r, Event, Element);
  if (!bound) return result;

  std::unique_ptr<TActionEngine> own;
  TActionEngine* engine = act;
  if (!engine) {
    own = NewActionEngine(qnprovider);
    engine = own.get();
  }
  // Declared after own: the events go back before the engine is freed.
  std::unique_ptr<TLentParserEvents> restore;
  if (own) restore = std::make_unique<TLentParserEvents>(*Parser);

  engine->SetParser(Parser.get());
  engine->stype = "tstructs";
  engine->sName = fTransid;
  engine->StoreData = StoreData.get();
  // The record the event fired for: loaded, or given to a cancel. The id
  // of the last save is 0 in an engine that only loads, and another
  // record's in an engine that serves several.
  engine->RecId = IntToStr(StoreData->LastSavedRecordId != 0 ? StoreData->LastSavedRecordId : LastSavedId);
  Trace("Execute action from dbcall");
  try {
    for (const auto& r : EventList) {
      if (!Matches(r, Event, Element)) continue;
      engine->root = ActNode.ChildNodes().FindNode(r.Action);
      result = engine->Execute();
      if (StartsStr("@error*", result)) {
        ErrorStr = result.substr(7);
        Trace("Result from action after save : " + ErrorStr);
      } else {
        Trace("Result from action after save : " + result);
      }
    }
  } catch (...) {
    engine->root = IXMLNode();
    engine->ReSetParser();
    throw;
  }
  engine->root = IXMLNode();
  engine->ReSetParser();
  return result;
}

namespace {

// The script lines of an action in the form a script task stores them:
// the first step a task ("op" 5) of the kind "user defined task" or
// "scripts", whose first child holds one element with one child per line.
// False for any other form.
bool ScriptLines(IXMLNode action, TStringList& lines) {
  if (!action || !action.HasChildNodes()) return false;
  IXMLNode step = action.ChildNodes()[0];
  if (step.NodeType() != ntElement || !step.HasChildNodes()) return false;
  if (step.Attribute("op") != "5") return false;
  const std::string task = LowerCase(step.Attribute("task"));
  if (task != "user defined task" && task != "scripts") return false;
  IXMLNode params = step.ChildNodes()[0];
  if (params.NodeType() != ntElement || !params.HasChildNodes()) return false;
  IXMLNode holder = params.ChildNodes()[0];
  if (holder.NodeType() != ntElement) return false;
  IXMLNodeList kids = holder.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement) lines.Add(kids[i].Text());
  return true;
}

}  // namespace

std::string TDbCall::ExecuteEventAction(const std::string& Event, const std::string& Element) {
  const TEventRec* bound = nullptr;
  for (const auto& r : EventList) {
    if (Matches(r, Event, Element)) {
      bound = &r;
      break;
    }
  }
  if (!bound) return "";
  TStringList lines;
  if (!ScriptLines(ActNode.ChildNodes().FindNode(bound->Action), lines)) return "";

  Parser->OnSQLPost = [this](const std::string& s, const std::string& t, const std::string& g, const std::string& p,
                             const std::string& n) { return SQLPost(s, t, g, p, n); };
  Parser->OnFill = [this](const std::string& x) { OnFill(x); };
  Parser->ExprSet = &lines;
  try {
    Parser->EvalExprSet(0);
  } catch (...) {
    Parser->ExprSet = nullptr;
    throw;
  }
  Parser->ExprSet = nullptr;

  const std::string& sqlFiles = Parser->ExpSqlFileName;
  const std::string& made = Parser->FilesGeneratedByFunctions;
  if (!sqlFiles.empty() || !made.empty()) {
    std::string files = sqlFiles.empty() ? made : sqlFiles + "," + made;
    files.pop_back();
    AddCmd("openfile", files);
    cmdnode += "},";
  }
  return "";
}

// ---- the command text

void TDbCall::AddCmd(const std::string& command, const std::string& value) {
  AppendJsonCommand(cmdnode, command, value);
}
