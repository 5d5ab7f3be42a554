// The step walk of an action, its two condition forms, parameter references
// and the lending of parsers.

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "transaction/UGelmarEVAL.h"

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The two bounds of a "Between" comparison value: "low and high" (the word
// in any case) or "low,high", each trimmed.
bool SplitBounds(const std::string& text, std::string& low, std::string& high) {
  const std::string lower = LowerCase(text);
  size_t at = lower.find(" and ");
  size_t len = 5;
  if (at == std::string::npos) {
    at = text.find(',');
    len = 1;
  }
  if (at == std::string::npos) return false;
  low = Trim(text.substr(0, at));
  high = Trim(text.substr(at + len));
  return true;
}

}  // namespace

std::string TDoCoreAction::Execute() {
  Error_msg.clear();
  failmessage.clear();
  breakonerror = false;
  std::string result;
  if (!root) throw Exception("The action to run has no definition");
  if (root.HasAttribute("failmessage") && !root.Attribute("failmessage").empty())
    failmessage = root.Attribute("failmessage");
  if (root.HasAttribute("breakonerror") && root.Attribute("breakonerror") == "yes")
    breakonerror = true;
  const std::string actname = root.NodeName();
  gf_->execActName = actname;
  Trace("");
  Trace("");
  Trace("");
  Trace("Starting Action Execution - " + actname);

  // A failure is told by the guard, not by the message: a script that fails
  // under breakonerror raises with an empty text, and a task that answered
  // "@error*" leaves its message behind although the walk goes on.
  bool failed = false;
  std::exception_ptr cause;
  try {
    bool run = true;
    bool taken = false;
    const int32_t count = root.ChildNodes().Count();
    if (count == 0) throw Exception("The action " + actname + " has no steps");
    for (int32_t i = 0;;) {
      IXMLNode step = root.ChildNodes()[i];
      op = static_cast<TOpset>(StrToInt(step.Attribute("op")));
      switch (op) {
        case osIf: run = taken = GetCResult(step); break;
        case osElseif:
          if (taken) {
            run = false;
          } else {
            run = !run;
            if (run) run = taken = GetCResult(step);
          }
          break;
        case osElse:
          if (taken) {
            run = false;
          } else {
            run = !run;
            taken = run;
          }
          break;
        case osAnd: run = run && GetCResult(step); break;
        case osOr: run = run || GetCResult(step); break;
        case osEnd:
          run = true;
          taken = false;
          break;
        case osDo:
          if (run) result = ExecTask(i);
          break;
        default: break;
      }
      if (result == "Exceptions") break;
      ++i;
      if (i == count || Moved_To_Other_Page) break;
    }
  } catch (const std::exception& e) {
    failed = true;
    Error_msg = e.what();
    if (Error_msg.empty()) Error_msg = "The action " + actname + " failed";
    else cause = std::current_exception();
  }
  if (failed) {
    const std::string msg = Error_msg;
    LogError("Execute", msg);
    gf_->execActName.clear();
    Error_msg.clear();
    // A failure that keeps its own text goes on as what it was, so the
    // caller can tell a lost connection from a refused row.
    const bool ownText = !breakonerror || failmessage.empty();
    if (ownText && cause) std::rethrow_exception(cause);
    throw Exception(ownText ? msg : failmessage);
  }
  Trace("Action Execution over - " + actname);
  Trace("");
  Trace("");
  Trace("");
  gf_->execActName.clear();
  return result;
}

bool TDoCoreAction::GetCResult(IXMLNode step) { return EvalCondition(step); }

bool TDoCoreAction::EvalCondition(IXMLNode node) {
  std::string text = Trim(node.Attribute("exprset"));
  if (!text.empty()) {
    std::string variable;
    const size_t dash = text.find('-');
    if (dash != std::string::npos) {
      variable = Trim(text.substr(0, dash));
      text = text.substr(dash + 1);
    }
    CoreParser->GetVarValue(variable);
    if (LowerCase(CoreParser->LastVarType) == "d") {
      text = StringReplace(text, "{", "ctod({");
      text = StringReplace(text, "}", "})");
    }
    // A condition that cannot be evaluated would otherwise be decided by
    // whatever the parser evaluated before it.
    if (!CoreParser->Evaluate(text))
      throw Exception("The condition " + text + " could not be evaluated: " +
                      CoreParser->ErrorMsg);
    // Functions answer "T"; the comparison operators answer "1".
    const std::string v = UpperCase(CoreParser->Value);
    return v == "T" || v == "1";
  }

  text = node.NodeValue();
  Trace("Evaluating " + text);
  if (text.empty()) return true;
  static const char* const kOperators[] = {"<=", ">=", "=", "<>", "<", ">",
                                           "Between", "Not Contains", "Contains"};
  std::string oper;
  size_t at = std::string::npos;
  for (const char* o : kOperators) {
    at = text.find(o);
    if (at != std::string::npos) {
      oper = o;
      break;
    }
  }
  std::string variable, compare;
  if (oper == "=" || oper == "<" || oper == ">") {
    variable = Trim(gf_->GetNthString(text, 1, oper[0]));
    compare = Trim(gf_->GetNthString(text, 2, oper[0]));
  } else if (!oper.empty()) {
    variable = Trim(text.substr(0, at));
    compare = Trim(text.substr(at + oper.size()));
  }
  Trace("Value of " + variable);
  std::string value = CoreParser->GetVarValue(variable);
  if (value.empty()) value = "''";
  Trace("is " + value);
  if (oper.empty()) return false;

  if (oper == "Between") {
    std::string low, high;
    if (!SplitBounds(compare, low, high))
      throw Exception("The condition " + text + " does not give two bounds after Between");
    if (StartsWith(low, ":")) low = GetParamValue(low);
    if (StartsWith(high, ":")) high = GetParamValue(high);
    return value >= low && value <= high;
  }
  if (StartsWith(compare, ":")) compare = GetParamValue(compare);
  if (oper == "=") return value == compare;
  if (oper == "<>") return value != compare;
  if (oper == "<") return value < compare;
  if (oper == ">") return value > compare;
  if (oper == "<=") return value <= compare;
  if (oper == ">=") return value >= compare;
  if (oper == "Contains") return value.find(compare) != std::string::npos;
  return value.find(compare) == std::string::npos;  // Not Contains
}

std::string TDoCoreAction::GetParamValue(const std::string& s) {
  if (!StartsWith(s, ":")) return CoreParser->GetVarValue(s);
  const std::string rest = s.substr(1, 100);
  if (rest.find('.') == std::string::npos) return "";
  return CoreParser->GetVarValue(GetValueFromTask(rest));
}

std::string TDoCoreAction::GetValueFromTask(const std::string& s) {
  if (!OnGetparser) return "";
  const size_t dot = s.find('.');
  const std::string task = dot == std::string::npos ? s : s.substr(0, dot);
  const std::string item = dot == std::string::npos ? std::string() : s.substr(dot + 1, 100);
  TGelmarEVAL* p = OnGetparser(task);
  return p ? p->GetVarValue(item) : std::string();
}

void TDoCoreAction::SetParser(TGelmarEVAL* parser) {
  // A second lending before the parser is handed back keeps the copy of the
  // engine's own variables taken the first time.
  if (!tempParser) {
    tempParser = NewParser();
    tempParser->Assign(CoreParser);
    ownCoreParser_.reset();
  }
  CoreParser = parser;
}

void TDoCoreAction::ReSetParser() {
  if (!tempParser) return;
  ownCoreParser_ = NewParser();
  ownCoreParser_->Assign(tempParser.get());
  CoreParser = ownCoreParser_.get();
  tempParser.reset();
}
