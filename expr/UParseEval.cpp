// The scanner, the call reduction and Evaluate.

#include <utility>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseChars.h"
#include "platform/rtl/StrUtils.h"

namespace {

using uparse::IsBlankText;

// Turns expression text into a value by a scan from left to right and a reduction from right to
// left. StartPass resets the scan state, ScanExpression cuts the text into ExpList with type
// letters at the same places in ExpTypeList, and FinishToken resolves names to variables or calls.
// ReduceCallsFrom then puts a result in place of each marked call, and EvalTokenList works out the
// remaining operators. EvaluateWith drives these steps and leaves the outcome in Value, or the
// failure text in ErrorMsg. CallType selects the mode: 'n' puts in values, while 'p' records
// operands and calls without running them.
const std::string kCallStart(1, '\x01');
const std::string kCallEnd(1, '\x02');

using uparse::IsOperatorChar;

bool IsDelimiterChar(char c) { return c == ' ' || c == '(' || c == ')' || c == ','; }

bool IsNumberChar(char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); }

}  // namespace

// Looks at the characters only, not at the form of the number, and accepts an empty token;
// FinishToken returns on empty tokens before it asks.
bool TEVAL::IsNumericLiteral(const std::string& token) {
  for (char c : token)
    if (!IsNumberChar(c)) return false;
  return true;
}

bool TEVAL::IsVariable(const std::string& token) {
  const int i = IndexOfVar(token);
  if (i < 0) return false;
  // Varlist, VarTypeStr and ValueList are read with the same index, so their orders must stay in
  // step.
  const char t = VarTypeStr[i];
  // A plan scan notes the token's place and the variable's index; the value is not read and the
  // name is not added to Varsused.
  if (planScan_) {
    planVarAt_.emplace_back(ExpIndex, i);
    ExpTypeList[ExpIndex] = std::string(1, t);
    ExpressionType = t;
    return true;
  }
  const std::string& name = Varlist[i];
  if (Varsused.IndexOf(name) < 0) Varsused.Add(name);
  if (CallType == 'p') ExpList[ExpIndex] = "_v_" + std::to_string(i);
  ExpTypeList[ExpIndex] = std::string(1, t);
  ExpressionType = t;
  if (CallType == 'n') {
    const std::string& v = ValueList[i];
    if (Tracing()) {
      const bool secret = IsSecretVar(name);
      // The flag stays set until the next outermost evaluation, so results traced after this read
      // are masked as well.
      secretRead_ = secretRead_ || secret;
      Trace("   " + token + " = " + (secret && !v.empty() ? std::string("****") : v));
    }
    // An empty token would be deleted by ReduceCallsFrom and leave an operator without its
    // operand. The marker keeps the place; ApplyOperator, CallFunction and EvaluateWith turn it
    // back into empty text.
    ExpList[ExpIndex] = IsBlankText(v) ? std::string("~e~") : v;
  }
  return true;
}

// Each call gets a record of its own, so nested calls of one function keep separate arguments. The
// 'F' put on Bracket makes the next "(" count as the opening of this call.
bool TEVAL::PushFunctionCall(const std::string& token) {
  PFunctions f = FindFunction(token);
  if (!f) return false;
  auto call = std::make_unique<TFunctions>();
  call->Fname = f->Fname;
  call->FType = f->FType;
  call->FParamCount = 0;
  call->FParamIndex = 1;
  FncList.push_back(std::move(call));
  Bracket += 'F';
  ExpList[ExpIndex] = kCallStart;
  ExpTypeList[ExpIndex] = "v";
  return true;
}

void TEVAL::DisposeCalls() { FncList.clear(); }

// Must run before ScanExpression, which appends characters to the slot at ExpIndex and so needs
// the one empty slot added here.
void TEVAL::StartPass(const std::string& Expr) {
  Bracket.clear();
  DisposeCalls();
  Expression = Trim(Expr);
  ExpList.Clear();
  ExpTypeList.Clear();
  ExpList.Add("");
  ExpTypeList.Add("v");
  ExpIndex = 0;
  StrCount = 0;
  ExpressionType = 'v';
  literalClosed_ = false;
  inLiteralSets_ = false;
}

void TEVAL::FinishToken(bool collectOnly, TStringList* varnames, std::string* used) {
  if (collectOnly) {
    if (literalClosed_) {
      literalClosed_ = false;
      return;
    }
    const std::string& tok = ExpList[ExpIndex];
    // Repeats are kept and a comma follows every name: a+b*a with a and b listed gives "a,b,a,".
    if (varnames && !tok.empty() && varnames->IndexOf(tok) >= 0) *used += tok + ",";
    return;
  }
  if (literalClosed_) {
    literalClosed_ = false;
    ExpTypeList[ExpIndex] = "c";
    return;
  }
  ExpTypeList[ExpIndex] = "n";
  const std::string tok = ExpList[ExpIndex];
  if (tok.empty() || tok == kCallStart || tok == kCallEnd) return;
  // The order decides which meaning wins: a variable hides a function of the same name, and only a
  // name that is neither is tried as a number.
  if (IsVariable(tok)) return;
  // A name that is no variable yet may become one: a prepared line is
  // prepared again when it does.
  if (PushFunctionCall(tok)) {
    if (planScan_) planNames_.push_back(tok);
    return;
  }
  // Preparation keeps an unresolved token as it stands, so the "is not defined" error below does
  // not arise in this mode.
  if (CallType == 'p') return;
  if (IsNumericLiteral(tok)) {
    if (planScan_) planNames_.push_back(tok);
    return;
  }
  throw Exception(tok + " is not defined");
}

void TEVAL::ScanExpression(bool collectOnly, TStringList* varnames, std::string* used) {
  const int len = static_cast<int>(Expression.size());
  // The extra round past the end supplies a blank, which closes the last token.
  for (int pos = 1; pos <= len + 1; ++pos) {
    ExpStrPos = pos;
    const char ch = pos <= len ? Expression[pos - 1] : ' ';
    if (ch == '{') {
      ++StrCount;
      inLiteralSets_ = true;
      // Only the outermost braces are dropped; inner ones belong to the text, so {a{b}c} yields
      // a{b}c.
      if (StrCount > 1) ExpList[ExpIndex] += ch;
      continue;
    }
    if (ch == '}') {
      if (StrCount == 0) throw EParserError("Invalid expression");
      --StrCount;
      if (StrCount == 0) inLiteralSets_ = false;
      // Makes FinishToken take the token as text, so {Upper} is not looked up as a function.
      literalClosed_ = true;
      if (!collectOnly) ExpressionType = 'c';
      if (StrCount == 0 && CallType == 'p' && !collectOnly)
        ExpList[ExpIndex] = "_c_" + ExpList[ExpIndex];
      if (StrCount > 0) ExpList[ExpIndex] += ch;
      continue;
    }
    if (inLiteralSets_ || !(IsDelimiterChar(ch) || IsOperatorChar(ch))) {
      ExpList[ExpIndex] += ch;
      continue;
    }
    FinishToken(collectOnly, varnames, used);
    bool taken = false;
    if (ch == '(') {
      // The start mark already stands for this bracket, so no "(" token is added, but Bracket
      // still records it to pair with its ")". In Upper((a)) Bracket grows to "F((": the first ")"
      // leaves "F(" and stays an ordinary token, the second uncovers the 'F' and becomes the end
      // mark.
      taken = !Bracket.empty() && Bracket.back() == 'F';
      Bracket += '(';
    } else if (ch == ')') {
      if (!Bracket.empty()) Bracket.pop_back();
      if (!Bracket.empty() && Bracket.back() == 'F') {
        Bracket.pop_back();
        ExpList.Add(kCallEnd);
        ExpTypeList.Add("v");
        taken = true;
      }
    }
    if (ch != ' ' && !taken) {
      ExpList.Add(std::string(1, ch));
      ExpTypeList.Add("v");
    }
    ExpList.Add("");
    ExpTypeList.Add("v");
    ExpIndex = ExpList.Count() - 1;
  }
}

void TEVAL::ReduceCalls() { ReduceCallsFrom(ExpList.Count() - 1); }

// The calls from the token at "from" back to the first, innermost first.
void TEVAL::ReduceCallsFrom(int from) {
  TStringList argTokens, argTypes;
  // Going backwards meets an inner call before the one around it, and matches FncList, whose last
  // record belongs to the rightmost start mark left. Deletions happen at or after i, so places
  // still to be visited do not shift.
  for (int i = from; i >= 0; --i) {
    if (ExpList[i] == kCallStart) {
      if (FncList.empty()) throw EParserError("Invalid expression: a call has no function");
      TFunctions& call = *FncList.back();
      argTokens.Clear();
      argTypes.Clear();
      int j = i + 1;
      for (;; ++j) {
        if (j >= ExpList.Count())
          throw EParserError("Invalid expression: the argument list of " + call.Fname +
                             " is not closed");
        const std::string& tok = ExpList[j];
        if (tok == "," || tok == kCallEnd) {
          if (call.FParamIndex > TParamArray::Size)
            throw EParserError("Too many arguments in the call of " + call.Fname +
                               ": a call takes at most 20");
          // Names the argument being worked on while EvalTokenList runs; -1 and null mean that
          // none is. In 'p' mode that call records the postfix list and returns empty text.
          prepArgSlot_ = call.FParamIndex;
          prepArgCall_ = &call;
          std::string arg = EvalTokenList(argTokens, argTypes);
          prepArgSlot_ = -1;
          prepArgCall_ = nullptr;
          call.FParam[call.FParamIndex] = std::move(arg);
          ++call.FParamIndex;
          argTokens.Clear();
          argTypes.Clear();
          if (ExpList[j] == kCallEnd) break;
        } else if (!tok.empty()) {
          argTokens.Add(tok);
          argTypes.Add(ExpTypeList[j]);
        }
      }
      // Deletes from the end mark down, so lower indexes stay valid, and keeps slot i for the
      // result.
      for (int k = j; k > i; --k) {
        ExpList.Delete(k);
        ExpTypeList.Delete(k);
      }
      ExpTypeList[i] = std::string(1, call.FType);
      std::string result = CallPendingFunction(call);
      ExpList[i] = std::move(result);
      FncList.pop_back();
      if (!gf().ErrorInActionExecution.empty()) break;
    }
    if (ExpList[i].empty()) {
      ExpList.Delete(i);
      ExpTypeList.Delete(i);
    }
  }
  if (!gf().ErrorInActionExecution.empty()) gf().RaiseActionError();
}

std::string TEVAL::CallPendingFunction(TFunctions& call) {
  // The returned marker takes the call's place in the token list, so an outer call or operator can
  // refer to it; its number is the record's index in PrepList.
  if (CallType == 'p') {
    auto rec = std::make_unique<TPrep>();
    rec->num = Prepnum;
    rec->pIndex = -1;
    // The pending record itself moves into the prepared list, so the
    // argument records made before it keep pointing at the right call.
    rec->CallRec = std::move(FncList.back());
    rec->FCall = rec->CallRec.get();
    const int index = static_cast<int>(PrepList.size());
    rec->Marker = "_xcall" + std::to_string(index);
    std::string marker = rec->Marker;
    PrepList.push_back(std::move(rec));
    return marker;
  }
  Trace("   Calling function " + call.Fname);
  std::string result;
  CallFunction(call.Fname, call.FParam, 0, result);
  Trace("   Result of " + call.Fname + " = " + (secretRead_ ? std::string("****") : TracedResult(call.Fname, result)));
  // In a service run a non-empty result from these two functions is treated as an error message
  // and ends the evaluation.
  if ((call.Fname == "bulkexecute" || call.Fname == "savesqlresult") && !result.empty() &&
      gf().IsService)
    throw Exception(result);
  // Set after the call because an evaluation inside the function body changes ExpressionType.
  ExpressionType = call.FType;
  return result;
}

namespace {

// What an evaluation started from inside a function call must give back to
// the evaluation that called the function.
struct TScanState {
  // Value and secretRead_ are not saved: a nested evaluation hands its result over in Value, and a
  // secret it read still masks the outer trace.
  std::string Expression, Bracket;
  TStringList ExpList, ExpTypeList;
  int32_t ExpIndex, ExpStrPos, StrCount;
  std::vector<std::unique_ptr<TFunctions>> FncList;
  bool DynamicCompute;
  char CallType;
};

}  // namespace

bool TEVAL::Evaluate(const std::string& Expr) { return EvaluateWith(Expr, nullptr); }

std::string TEVAL::ScanAndReduce(const std::string& text) {
  StartPass(text);
  ScanExpression(false, nullptr, nullptr);
  ReduceCalls();
  // What is left is the whole expression, not an argument of a call.
  prepArgSlot_ = -1;
  prepArgCall_ = nullptr;
  return EvalTokenList(ExpList, ExpTypeList);
}

bool TEVAL::EvaluateWith(const std::string& Expr, TExprPlan* plan) {
  FlushPendingWrites();
  const bool nested = evalDepth_ > 0;
  TScanState saved;
  if (nested) {
    saved.Expression = std::move(Expression);
    saved.Bracket = std::move(Bracket);
    saved.ExpList = std::move(ExpList);
    saved.ExpTypeList = std::move(ExpTypeList);
    saved.ExpIndex = ExpIndex;
    saved.ExpStrPos = ExpStrPos;
    saved.StrCount = StrCount;
    saved.FncList = std::move(FncList);
    saved.DynamicCompute = DynamicCompute;
    saved.CallType = CallType;
    // Moved-from lists have no guaranteed content, so they are replaced with empty ones.
    ExpList = TStringList();
    ExpTypeList = TStringList();
    FncList.clear();
    // A function body evaluating during a prepared run scans as a plain
    // evaluation.
    if (CallType == 'e') CallType = 'n';
  }
  if (evalDepth_ == 0) secretRead_ = false;
  ++evalDepth_;
  if (Tracing()) Trace("   Evaluating " + Expr);
  gf().SetActionError("");
  DynamicCompute = false;
  // Put back on failure, so a failed evaluation leaves the earlier Value in place.
  const std::string before = Value;
  bool ok = false;
  try {
    std::string text = Expr;
    // Eval returns its argument and sets DynamicCompute, which sends the result through another
    // pass: Eval({1+2}) gives the text 1+2 in round 0 and 3 in round 1. MaxRePasses stops text
    // that keeps asking for more.
    for (int round = 0;; ++round) {
      // The plan belongs to the original text, so later rounds scan their new text in full.
      std::string r = round == 0 && plan ? RunPlannedPass(*plan, text) : ScanAndReduce(text);
      Value = r == "~e~" ? std::string() : std::move(r);
      if (!(DynamicCompute && CallType == 'n')) break;
      DynamicCompute = false;
      if (round + 1 >= MaxRePasses)
        throw EParserError("The expression " + Expr + " is evaluated again more than " +
                           std::to_string(MaxRePasses) + " times");
      text = Value;
    }
    DisposeCalls();
    ok = true;
    if (Tracing()) Trace("   Result = " + (secretRead_ && !Value.empty() ? std::string("****") : Value));
  } catch (const std::exception& e) {
    ErrorMsg = e.what();
    Value = before;
    if (zyv) Trace("   Error while evaluating - " + ErrorMsg);
    DisposeCalls();
    prepArgSlot_ = -1;
    prepArgCall_ = nullptr;
  }
  --evalDepth_;
  if (nested) {
    Expression = std::move(saved.Expression);
    Bracket = std::move(saved.Bracket);
    ExpList = std::move(saved.ExpList);
    ExpTypeList = std::move(saved.ExpTypeList);
    ExpIndex = saved.ExpIndex;
    ExpStrPos = saved.ExpStrPos;
    StrCount = saved.StrCount;
    FncList = std::move(saved.FncList);
    DynamicCompute = saved.DynamicCompute;
    CallType = saved.CallType;
  }
  // Comes after the restore, so the outer evaluation has its own scan state back before the action
  // error is raised.
  if (!gf().ErrorInActionExecution.empty()) gf().RaiseActionError();
  return ok;
}

// Scans without looking up variables or functions and without reducing, so no function runs and
// undefined names raise no error.
std::string TEVAL::VarsUsedInExpr(const std::string& Expr, TStringList& varnames) {
  FlushPendingWrites();
  std::string used;
  StartPass(Expr);
  ScanExpression(true, &varnames, &used);
  return used;
}
