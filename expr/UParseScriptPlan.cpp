// The prepared form of a script line's expression: prepared from the
// scanner's own tokens and reduced in the scanner's order, so that a run
// gives what a scan of the same text gives.

#include "expr/UParseScriptPlan.h"

#include <utility>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseChars.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

using uparse::IsBlankText;
using uparse::IsOperatorChar;

const std::string kCallStart(1, '\x01');
const std::string kCallEnd(1, '\x02');
const std::string kEmptyMarker = "~e~";

// A value that stands in the token list as an operand and nothing else: the
// scanner's reduction would treat any other as an operator, a bracket, an
// argument separator or a call's start or end, or drop it.
bool IsPlainOperand(const std::string& s) {
  if (s.size() != 1) return !s.empty();
  const char c = s[0];
  return !(IsOperatorChar(c) || c == '(' || c == ')' || c == ',' || c == '\x01' || c == '\x02');
}

// One entry of the token list while the plan is made: a token whose text
// is known (text set), or a value known only at run time.
struct TItem {
  TExprPlan::TRef ref;
  const std::string* text = nullptr;
  std::string type;
};

}  // namespace

const std::string& TEVAL::PlanText(const TExprPlan& plan, int32_t kind, int32_t at) const {
  if (kind == TExprPlan::kResult) return plan.results[static_cast<size_t>(at)];
  const TExprPlan::TToken& t = plan.tokens[static_cast<size_t>(at)];
  return t.var >= 0 ? plan.values[static_cast<size_t>(at)] : t.text;
}

namespace {

// The scanner's postfix conversion and the stack depth of its evaluation, on
// entries of which only the known texts can be operators. False when the
// scanner would refuse the list or trace it as invalid: the plan then leaves
// the line to the scanner.
bool CompileProgram(TEVAL& e, std::vector<TItem> items, TExprProgram& prog) {
  static const std::string kOpen = "(", kClose = ")";
  auto in = [&](const TItem& x) { return x.text ? e.InPrecedence(*x.text) : e.InPrecedence("x"); };
  auto onStack = [&](const TItem& x) {
    return x.text ? e.StackPrecedence(*x.text) : e.StackPrecedence("x");
  };
  items.push_back(TItem{{TExprPlan::kToken, -1}, &kClose, "v"});
  std::vector<TItem> stack{TItem{{TExprPlan::kToken, -1}, &kOpen, "v"}}, out;
  for (const TItem& tok : items) {
    if (stack.empty()) return false;
    const int p = in(tok);
    while (!stack.empty() && p < onStack(stack.back())) {
      out.push_back(stack.back());
      stack.pop_back();
    }
    if (!stack.empty() && p == onStack(stack.back()))
      stack.pop_back();
    else
      stack.push_back(tok);
  }
  prog.steps.clear();
  size_t depth = 0;
  char optype = 's';
  for (const TItem& x : out) {
    TExprProgram::TStep step;
    if (x.text && e.IsOperatorToken(*x.text)) {
      if (depth == 0) return false;
      step.isOperator = true;
      step.op = *x.text;
      step.optype = optype;
      step.unary = depth < 2;
      if (!step.unary) --depth;
    } else {
      if (x.ref.at < 0) return false;
      step.kind = x.ref.kind;
      step.at = x.ref.at;
      ++depth;
      if (!x.type.empty() && x.type[0] != 'v') optype = x.type[0];
    }
    prog.steps.push_back(std::move(step));
  }
  prog.single = depth == 1;
  prog.results.assign(prog.steps.size(), std::string());
  return true;
}

}  // namespace

void TEVAL::CompilePlan(TExprPlan& p) {
  const std::string text = p.text;
  p = TExprPlan();
  p.text = text;
  p.state = TExprPlan::TState::Scanner;
  if (varIndex_.size() != static_cast<size_t>(Varlist.Count())) RebuildVarIndex();
  p.boundVarCount = Varlist.Count();
  p.boundGeneration = varGeneration_;

  planScan_ = true;
  planVarAt_.clear();
  planNames_.clear();
  bool scanned = true;
  try {
    StartPass(p.text);
    ScanExpression(false, nullptr, nullptr);
  } catch (const std::exception&) {
    scanned = false;  // the scanner fails again at every run
  }
  planScan_ = false;
  p.unbound = std::move(planNames_);
  planNames_.clear();
  for (const auto& f : FncList) p.metCalls.emplace_back(f->Fname, f->FType);
  DisposeCalls();
  if (!scanned) return;
  p.scanType = ExpressionType;

  for (int i = 0; i < ExpList.Count(); ++i) p.tokens.push_back({ExpList[i], ExpTypeList[i], -1});
  for (const auto& [tok, var] : planVarAt_) {
    p.tokens[static_cast<size_t>(tok)].var = var;
    p.varTokens.push_back(tok);
    p.usedVars.push_back(var);
  }
  p.usedAt.assign(p.usedVars.size(), -1);
  p.values.assign(p.tokens.size(), std::string());

  // The scanner's reduction of the calls, innermost and last first.
  std::vector<TItem> items;
  for (size_t t = 0; t < p.tokens.size(); ++t) {
    const TExprPlan::TToken& tok = p.tokens[t];
    items.push_back(TItem{{TExprPlan::kToken, static_cast<int32_t>(t)},
                          tok.var >= 0 ? nullptr : &tok.text, tok.type});
  }
  std::vector<int32_t> pending;
  for (size_t c = 0; c < p.metCalls.size(); ++c) pending.push_back(static_cast<int32_t>(c));
  std::vector<TExprPlan::TCall> calls;
  for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
    const size_t at = static_cast<size_t>(i);
    if (items[at].text && *items[at].text == kCallStart) {
      if (pending.empty()) return;
      TExprPlan::TCall call;
      call.fname = p.metCalls[static_cast<size_t>(pending.back())].first;
      call.ftype = p.metCalls[static_cast<size_t>(pending.back())].second;
      call.fn = engine_functions::Number(call.fname);
      call.start = items[at].ref.at;
      std::vector<TItem> arg;
      size_t j = at + 1;
      for (;; ++j) {
        if (j >= items.size()) return;
        const std::string* tj = items[j].text;
        if (tj && (*tj == "," || *tj == kCallEnd)) {
          if (call.args.size() + 1 > static_cast<size_t>(TParamArray::Size)) return;
          call.args.emplace_back();
          if (!CompileProgram(*this, arg, call.args.back())) return;
          arg.clear();
          if (*tj == kCallEnd) break;
        } else if (!tj || !tj->empty()) {
          arg.push_back(items[j]);
        }
      }
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                  items.begin() + static_cast<std::ptrdiff_t>(j) + 1);
      items[at] = TItem{{TExprPlan::kResult, static_cast<int32_t>(calls.size())}, nullptr,
                        std::string(1, call.ftype)};
      for (size_t k = at + 1; k < items.size(); ++k) call.after.push_back(items[k].ref);
      pending.pop_back();
      call.waiting = pending;
      calls.push_back(std::move(call));
    }
    if (items[at].text && items[at].text->empty()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
  }
  if (!CompileProgram(*this, items, p.whole)) return;
  p.calls = std::move(calls);
  p.results.assign(p.calls.size(), std::string());
  p.state = TExprPlan::TState::Ready;
}

bool TEVAL::PlanIsCurrent(TExprPlan& p) {
  if (p.state == TExprPlan::TState::Unprepared) return false;
  if (varIndex_.size() != static_cast<size_t>(Varlist.Count())) RebuildVarIndex();
  if (p.boundGeneration != varGeneration_) return false;
  if (p.boundVarCount == Varlist.Count()) return true;
  if (p.state != TExprPlan::TState::Ready) return false;
  // Variables registered since: the line stays as it is unless one of them
  // has the name of something the line did not read as a variable.
  for (const std::string& name : p.unbound)
    if (IndexOfVar(name) >= 0) return false;
  p.boundVarCount = Varlist.Count();
  return true;
}

std::string TEVAL::RunPlanProgram(TExprPlan& plan, TExprProgram& prog) {
  static const std::string kNoOperand;
  // No function runs while a list is applied, so the stack is this run's.
  if (planStack_.size() < prog.steps.size()) planStack_.resize(prog.steps.size());
  size_t depth = 0;
  for (size_t s = 0; s < prog.steps.size(); ++s) {
    const TExprProgram::TStep& st = prog.steps[s];
    if (!st.isOperator) {
      planStack_[depth++] = TPrepOperand{&PlanText(plan, st.kind, st.at), 0, false};
      continue;
    }
    TPrepOperand right{&kNoOperand, 0, false};
    if (!st.unary) right = planStack_[--depth];
    TPrepOperand left = planStack_[--depth];
    TPrepOperand result{&prog.results[s], 0, false};
    if (!ApplyNumberOperator(left, right, st.op[0], st.optype, result)) {
      WriteNumber(left);
      WriteNumber(right);
      prog.results[s] = ApplyOperator(*left.text, *right.text, st.op, st.optype);
    }
    planStack_[depth++] = result;
  }
  if (!prog.single) return std::string();
  const TPrepOperand& top = planStack_[0];
  if (top.numberOnly) return uparse::WholeNumberText(top.number);
  return *top.text;
}

std::string TEVAL::RunPlannedPass(TExprPlan& p, const std::string& text) {
  if (CallType != 'n' || p.busy || Tracing()) return ScanAndReduce(text);
  if (!PlanIsCurrent(p)) CompilePlan(p);
  if (p.state != TExprPlan::TState::Ready) return ScanAndReduce(text);
  for (const int32_t t : p.varTokens) {
    const std::string& value = ValueList[p.tokens[static_cast<size_t>(t)].var];
    std::string& slot = p.values[static_cast<size_t>(t)];
    if (IsBlankText(value))
      slot = kEmptyMarker;
    else
      slot = value;
    if (!IsPlainOperand(slot)) return ScanAndReduce(text);
  }
  for (size_t k = 0; k < p.usedVars.size(); ++k) {
    const std::string& name = Varlist[p.usedVars[k]];
    int32_t& at = p.usedAt[k];
    if (at >= 0 && at < Varsused.Count() && Varsused[at] == name) continue;
    at = Varsused.IndexOf(name);
    if (at < 0) at = Varsused.Add(name);
  }
  ExpressionType = p.scanType;

  struct TBusy {
    TEVAL& e;
    TExprPlan& p;
    ~TBusy() {
      p.busy = false;
      e.hintName_ = nullptr;
    }
  } busy{*this, p};
  p.busy = true;
  for (size_t c = 0; c < p.calls.size(); ++c) {
    TExprPlan::TCall& call = p.calls[c];
    for (size_t a = 0; a < call.args.size(); ++a)
      call.params[static_cast<int>(a) + 1] = RunPlanProgram(p, call.args[a]);
    if (Tracing()) Trace("   Calling function " + call.fname);
    std::string result;
    hintName_ = &call.fname;
    hintFn_ = call.fn;
    CallFunction(call.fname, call.params, 0, result);
    hintName_ = nullptr;
    if (Tracing())
      Trace("   Result of " + call.fname + " = " +
            (secretRead_ ? std::string("****") : TracedResult(call.fname, result)));
    if ((call.fname == "bulkexecute" || call.fname == "savesqlresult") && !result.empty() &&
        gf().IsService)
      throw Exception(result);
    ExpressionType = call.ftype;
    if (!gf().ErrorInActionExecution.empty()) gf().RaiseActionError();
    if (!IsPlainOperand(result)) return ResumeAfterCall(p, c, std::move(result));
    p.results[c] = std::move(result);
  }
  return RunPlanProgram(p, p.whole);
}

// A call answered a value the prepared order cannot take: the token list is
// put as the scanner's reduction has it at this point, and the scanner's
// reduction goes on from there.
std::string TEVAL::ResumeAfterCall(TExprPlan& p, size_t callNo, std::string result) {
  const TExprPlan::TCall& call = p.calls[callNo];
  ExpList.Clear();
  ExpTypeList.Clear();
  for (int32_t t = 0; t < call.start; ++t) {
    ExpList.Add(PlanText(p, TExprPlan::kToken, t));
    ExpTypeList.Add(p.tokens[static_cast<size_t>(t)].type);
  }
  ExpList.Add(result);
  ExpTypeList.Add(std::string(1, call.ftype));
  for (const TExprPlan::TRef& r : call.after) {
    ExpList.Add(PlanText(p, r.kind, r.at));
    ExpTypeList.Add(r.kind == TExprPlan::kResult
                        ? std::string(1, p.calls[static_cast<size_t>(r.at)].ftype)
                        : p.tokens[static_cast<size_t>(r.at)].type);
  }
  DisposeCalls();
  for (const int32_t w : call.waiting) {
    auto f = std::make_unique<TFunctions>();
    f->Fname = p.metCalls[static_cast<size_t>(w)].first;
    f->FType = p.metCalls[static_cast<size_t>(w)].second;
    FncList.push_back(std::move(f));
  }
  const int i = call.start;
  if (ExpList[i].empty()) {
    ExpList.Delete(i);
    ExpTypeList.Delete(i);
  }
  ReduceCallsFrom(i - 1);
  prepArgSlot_ = -1;
  prepArgCall_ = nullptr;
  return EvalTokenList(ExpList, ExpTypeList);
}
