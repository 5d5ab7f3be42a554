// Prepared expressions: the text is scanned once into postfix lists and
// recorded calls; each run only substitutes the current values.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>
#include <typeinfo>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseChars.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

using uparse::IsBlankText;
using uparse::WholeNumberText;

bool IsEmptyMarker(const std::string& s) { return s.size() == 3 && s == "~e~"; }

// The comparison CompareText makes, without copying the part compared.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void TEVAL::RecordPostfix(TStringList& list, TStringList& types) {
  auto rec = std::make_unique<TPrep>();
  rec->num = Prepnum;
  rec->ExprList = std::make_unique<TStringList>();
  rec->ExprTypeList = std::make_unique<TStringList>();
  rec->ExprList->Assign(list);
  rec->ExprTypeList->Assign(types);
  TStringList& items = *rec->ExprList;
  for (int i = 0; i < items.Count(); ++i) {
    std::string& item = items[i];
    if (StartsStr("_c_", item)) {
      item.erase(0, 3);
      rec->TypeString += 'c';
    } else if (StartsStr("_v_", item)) {
      item.erase(0, 3);
      rec->TypeString += 'v';
    } else if (IsOperatorToken(item)) {
      rec->TypeString += 'o';
    } else {
      rec->TypeString += 'u';
    }
  }
  rec->OrgList = std::make_unique<TStringList>();
  rec->OrgList->Assign(items);
  rec->pIndex = prepArgCall_ ? prepArgSlot_ : -1;
  rec->FCall = prepArgCall_;
  prep = rec.get();
  PrepList.push_back(std::move(rec));
}

// A preparation that failed inside a call's argument list leaves argument
// records whose call was never recorded; they then feed no call.
void TEVAL::DetachOrphanArguments() {
  std::vector<const TFunctions*> calls;
  for (const auto& r : PrepList)
    if (r->num == Prepnum && r->CallRec) calls.push_back(r->CallRec.get());
  for (auto& r : PrepList) {
    if (r->num != Prepnum || r->CallRec || !r->FCall) continue;
    if (std::find(calls.begin(), calls.end(), r->FCall) == calls.end()) {
      r->FCall = nullptr;
      r->pIndex = -1;
    }
  }
}

int32_t TEVAL::Prepare(const std::string& Expr) {
  FlushPendingWrites();
  CallType = 'p';
  Prepnum = static_cast<int32_t>(PrepList.size());
  try {
    Evaluate(Expr);
  } catch (...) {
    CallType = 'n';
    DetachOrphanArguments();
    throw;
  }
  CallType = 'n';
  DetachOrphanArguments();
  return Prepnum;
}

// Names that named no variable when preparing are bound once they do.
std::string TEVAL::NumberSeparators() {
  return std::string(1, FormatSettings().DecimalSeparator) + gf().LocThousandSeparator;
}

bool TEVAL::SameSeparators(const std::string& kept) {
  const std::string& thousand = gf().LocThousandSeparator;
  return kept.size() == thousand.size() + 1 && kept[0] == FormatSettings().DecimalSeparator &&
         kept.compare(1, std::string::npos, thousand) == 0;
}

void TEVAL::CheckSeparators() {
  const char decimal = FormatSettings().DecimalSeparator;
  const std::string& thousand = gf().LocThousandSeparator;
  if (decimal == seenDecimal_ && thousand == seenThousand_) return;
  seenDecimal_ = decimal;
  seenThousand_ = thousand;
  ++separatorsGeneration_;
  ++runStamp_;
}

// abs of a number text as the engine's function makes it, false (nothing
// done) where reading the text could fail.
bool TEVAL::AbsOfNumberText(const std::string& s, std::string& result) {
  if (s.empty() || IsEmptyMarker(s)) return false;
  double d = 0;
  if (static_cast<unsigned char>(s.front()) > 32 && static_cast<unsigned char>(s.back()) > 32) {
    if (!TryStrToFloat(s, d)) return false;
  } else if (!TryStrToFloat(Trim(s), d)) {
    return false;
  }
  result = FloatToStr(std::fabs(d));
  return true;
}

bool TEVAL::AnswersItself(const std::string& /*fname*/) const {
  return typeid(*this) != typeid(TEVAL);
}

// abs of a number, iif and GetLength can neither fail nor trace, so a call
// of them gives the same whether or not CallFunction runs it (and catches
// what it raises), unless a subclass answers the name itself.
int32_t TEVAL::DirectFunction(const std::string& fname) {
  const int fn = engine_functions::Number(fname);
  if (fn != fnAbs && fn != fnIIF && fn != fnGetLength) return -1;
  return AnswersItself(fname) ? -1 : fn;
}

bool TEVAL::BindPreparedNames(TPrep& r) {
  if (r.BoundVarCount == Varlist.Count()) return false;
  r.BoundVarCount = Varlist.Count();
  TStringList& items = *r.ExprList;
  for (int i = 0; i < items.Count(); ++i) {
    if (r.TypeString[i] != 'u') continue;
    const int v = IndexOfVar(items[i]);
    if (v < 0) continue;
    items[i] = std::to_string(v);
    (*r.OrgList)[i] = items[i];
    r.TypeString[i] = 'v';
    (*r.ExprTypeList)[i] = std::string(1, VarTypeStr[v]);
  }
  r.VarIndex.assign(static_cast<size_t>(items.Count()), -1);
  r.ItemAt.clear();
  r.ItemType.clear();
  r.ItemNumber.assign(static_cast<size_t>(items.Count()), 0);
  r.ItemNumberKnown.assign(static_cast<size_t>(items.Count()), 'F');
  r.NumberSeparators = NumberSeparators();
  r.SeparatorsGeneration = separatorsGeneration_;
  for (int i = 0; i < items.Count(); ++i) {
    r.ItemAt.push_back(&items[i]);
    const std::string& t = (*r.ExprTypeList)[i];
    r.ItemType += t.empty() ? 'v' : t[0];
    // A call's place holder takes the call's result: its text changes.
    const char kind = r.TypeString[i];
    if (kind != 'c' && kind != 'u') continue;
    if (items[i].size() >= 6 && SameText(std::string_view(items[i]).substr(0, 6), "_xcall")) continue;
    double d = 0;
    if (ReadPlainNumber(TPrepOperand{&items[i], 0, false}, d)) {
      r.ItemNumber[static_cast<size_t>(i)] = d;
      r.ItemNumberKnown[static_cast<size_t>(i)] = 'T';
    }
  }
  for (int i = 0; i < items.Count(); ++i) {
    if (r.TypeString[i] != 'v') continue;
    try {
      r.VarIndex[static_cast<size_t>(i)] = std::stoi(items[i]);
    } catch (const std::exception&) {
      r.VarIndex[static_cast<size_t>(i)] = TPrep::kVarIndexUnread;
    }
  }
  return true;
}

// One postfix list of a prepared expression with the current values: the
// operands are read where they are (the list's texts, the variables' values,
// the results so far) instead of being copied into the list and back.
// With whole given, a result kept as a whole number is answered there (and
// *gotWhole set) without its text.
std::string TEVAL::RunPreparedList(TPrep& r, bool tracing, bool numbersKnown, double* whole,
                                   bool* gotWhole) {
  static const std::string kEmptyValue = "~e~";
  const int n = static_cast<int>(r.ItemAt.size());
  auto varAt = [&](int i) {
    const int32_t v = r.VarIndex[static_cast<size_t>(i)];
    return v == TPrep::kVarIndexUnread ? std::stoi(*r.ItemAt[static_cast<size_t>(i)]) : v;
  };
  // The values are traced before any is pointed at, so that the trace
  // writer cannot move a value that is pointed at.
  if (tracing)
    for (int i = 0; i < n; ++i)
      if (r.TypeString[i] == 'v') {
        const int v = varAt(i);
        const bool secret = IsSecretVar(Varlist[v]);
        secretRead_ = secretRead_ || secret;
        Trace("   " + Varlist[v] + " = " + (secret && !ValueList[v].empty() ? std::string("****") : ValueList[v]));
      }

  // One operand alone (an argument, a call's result as the whole) is its
  // own value; an operator alone is refused below.
  if (n == 1) {
    const std::string* tok = r.ItemAt[0];
    if (r.TypeString[0] == 'c') {
      ExpressionType = 'c';
    } else if (r.TypeString[0] == 'v') {
      const int v = varAt(0);
      const std::string& value = ValueList[v];
      tok = IsBlankText(value) ? &kEmptyValue : &value;
      ExpressionType = VarTypeStr[v];
    }
    if (!(tok->size() == 1 && uparse::IsOperatorChar((*tok)[0]))) return *tok;
  }

  // Nothing below runs a function or a trace writer, so no other run can
  // use the working space before this one is done with it.
  TPrepWork& w = prepWork_;
  const size_t count = static_cast<size_t>(n);
  w.tokens.resize(count);
  w.stack.resize(count);
  w.types.resize(count);
  if (w.results.size() < count) w.results.resize(count);

  // The type letter 'v' leaves the operators' type as it is.
  for (int i = 0; i < n; ++i) {
    const size_t at = static_cast<size_t>(i);
    const char kind = r.TypeString[i];
    if (kind == 'c') {
      w.tokens[at] = r.ItemAt[at];
      w.types[at] = 'c';
      ExpressionType = 'c';
    } else if (kind == 'v') {
      const int v = varAt(i);
      const std::string& value = ValueList[v];
      w.tokens[at] = IsBlankText(value) ? &kEmptyValue : &value;
      ExpressionType = VarTypeStr[v];
      w.types[at] = VarTypeStr[v];
    } else {
      w.tokens[at] = r.ItemAt[at];
      w.types[at] = r.ItemType[at];
    }
  }

  static const std::string kNoOperand;
  size_t depth = 0;
  char optype = 's';
  for (size_t i = 0; i < count; ++i) {
    const std::string& tok = *w.tokens[i];
    if (tok.size() == 1 && uparse::IsOperatorChar(tok[0])) {
      if (depth == 0)
        throw EParserError("Invalid expression: the operator " + tok + " has no value to work on");
      // The operands are worked on where they are, and the result is put in
      // field by field: copying a whole operand straight after its fields were
      // written stalls the processor on those writes.
      TPrepOperand noOperand{&kNoOperand, 0, false};
      TPrepOperand& right = depth >= 2 ? w.stack[--depth] : noOperand;
      TPrepOperand& left = w.stack[--depth];
      TPrepOperand result{&w.results[i], 0, false};
      if (!ApplyNumberOperator(left, right, tok[0], optype, result)) {
        WriteNumber(left);
        WriteNumber(right);
        w.results[i] = ApplyOperator(*left.text, *right.text, tok, optype);
      }
      TPrepOperand& slot = w.stack[depth++];
      slot.text = result.text;
      slot.number = result.number;
      slot.numberOnly = result.numberOnly;
      slot.numberKnown = false;
    } else {
      TPrepOperand& x = w.stack[depth++];
      x.text = &tok;
      x.numberOnly = false;
      if (numbersKnown && r.ItemNumberKnown[i] == 'T' && w.tokens[i] == r.ItemAt[i]) {
        x.number = r.ItemNumber[i];
        x.numberKnown = true;
      } else if (size_t v = 0; !tracing && w.types[i] == 'n' && r.TypeString[i] == 'v' &&
                               (v = static_cast<size_t>(varAt(static_cast<int>(i)))) < runNumbers_.size()) {
        // A number variable read again in the same run is read once.
        TRunNumber& known = runNumbers_[v];
        if (known.stamp != runStamp_) {
          known.stamp = runStamp_;
          known.plain = ReadPlainNumber(TPrepOperand{&tok, 0, false}, known.number);
        }
        x.number = known.plain ? known.number : 0;
        x.numberKnown = known.plain;
      } else {
        x.number = 0;
        x.numberKnown = false;
      }
      if (w.types[i] != 'v') optype = w.types[i];
    }
  }
  if (depth != 1) return std::string();
  TPrepOperand& top = w.stack[0];
  if (top.numberOnly) {
    if (whole) {
      *whole = top.number;
      *gotWhole = true;
      return std::string();
    }
    return WholeNumberText(top.number);
  }
  // A result is only read by this run: it can be handed over.
  const std::less<const std::string*> before;
  if (!before(top.text, w.results.data()) && before(top.text, w.results.data() + count))
    return std::move(w.results[static_cast<size_t>(top.text - w.results.data())]);
  return *top.text;
}

void TEVAL::WriteNumber(TPrepOperand& x) {
  if (!x.numberOnly) return;
  *const_cast<std::string*>(x.text) = WholeNumberText(x.number);
  x.numberOnly = false;
}

// The arithmetic and the comparisons of the number type on operands read
// without failure, as ApplyOperator does them. A result that is a whole
// number below 10^15 (or zero) is kept as the number: its text would read
// back as exactly that number, so the text is only written when a text is
// wanted. False (nothing done) when ApplyOperator has to do the work.
bool TEVAL::ApplyNumberOperator(const TPrepOperand& left, const TPrepOperand& right, char op,
                                char type, TPrepOperand& result) {
  if (type != 'n' && type != 'N') return false;
  switch (op) {
    case '+': case '-': case '*': case '/': case '>': case '<': case '=': case '#':
      break;
    default:
      return false;
  }
  double l = 0, r = 0;
  if (!ReadPlainNumber(left, l) || !ReadPlainNumber(right, r)) return false;
  ExpressionType = type;
  double v = 0;
  switch (op) {
    case '+': v = l + r; break;
    case '-': v = l - r; break;
    case '*': v = l * r; break;
    case '/': v = r == 0 ? 0 : l / r; break;
    case '>': v = l > r ? 1 : 0; break;
    case '<': v = l < r ? 1 : 0; break;
    case '=': v = l == r ? 1 : 0; break;
    default: v = l != r ? 1 : 0; break;
  }
  if (v == 0) {
    result.number = 0;  // "0" whatever the sign
    result.numberOnly = true;
  } else if (std::fabs(v) < 1e15 && v == static_cast<double>(static_cast<int64_t>(v))) {
    result.number = v;
    result.numberOnly = true;
  } else {
    *const_cast<std::string*>(result.text) = FloatToStr(v);
    result.numberOnly = false;
  }
  return true;
}

// The prepared expression calls nothing (a function may read any variable)
// and reads only variables bound to their places, none of them held back.
bool TEVAL::ReadsNoPendingWrite(int32_t handle) const {
  const int32_t count = static_cast<int32_t>(PrepList.size());
  for (int32_t k = handle; k >= 0 && k < count && PrepList[k]->num == handle; ++k) {
    const TPrep& r = *PrepList[k];
    if (!r.ExprList || r.FCall || r.CallRec) return false;
    for (const int32_t v : r.VarIndex)
      if (v == TPrep::kVarIndexUnread || (v >= 0 && PendingWrites->Holds(v))) return false;
  }
  return true;
}

bool TEVAL::EvalPrepared(int32_t handle) {
  Value.clear();
  if (handle == -1) return false;
  CallType = 'e';
  DynamicCompute = false;
  std::string running;
  const int32_t count = static_cast<int32_t>(PrepList.size());
  // A function body that evaluates on this engine during the run must give
  // the run its state back.
  const int depth = evalDepth_++;
  if (depth == 0) secretRead_ = false;
  // The list items that took a call's result in this run, put back at its end.
  // (Kept on the engine, this run's above those of the runs it is inside.)
  const size_t substitutedFrom = substituted_.size();
  auto restore = [&] {
    hintName_ = nullptr;
    CallType = 'n';
    evalDepth_ = depth;
    for (size_t s = substitutedFrom; s < substituted_.size(); ++s) {
      TPrep& target = *substituted_[s].first;
      const int32_t at = substituted_[s].second;
      (*target.ExprList)[at] = (*target.OrgList)[at];
      target.ItemNumberKnown[static_cast<size_t>(at)] = 'F';  // a marker's text is no number
    }
    substituted_.resize(substitutedFrom);
  };
  try {
    ++runStamp_;
    CheckSeparators();
    if (runNumbers_.size() < static_cast<size_t>(Varlist.Count()))
      runNumbers_.resize(static_cast<size_t>(Varlist.Count()));
    bool rebound = false;
    const int32_t vars = Varlist.Count();
    for (int32_t k = handle; k >= 0 && k < count && PrepList[k]->num == handle; ++k) {
      TPrep& r = *PrepList[k];
      if (r.ExprList && r.BoundVarCount != vars && BindPreparedNames(r)) rebound = true;
    }
    if (rebound)
      for (int32_t k = handle; k >= 0 && k < count && PrepList[k]->num == handle; ++k)
        PrepList[k]->MarkerKnown = false;
    if (PendingWrites && !ReadsNoPendingWrite(handle)) FlushPendingWrites();
    // The place of a call's marker only moves when a result put in earlier
    // looks like a marker itself; the lists are then searched as they are.
    bool markerLikeResult = false;
    // Only a function body can turn tracing on or off during the run.
    bool tracing = Tracing();
    // abs of a whole number kept as the number is that number's absolute
    // value: its text would read back as exactly the number.
    TFunctions* wholeFor = nullptr;  // the call whose argument is kept in wholeArg
    double wholeArg = 0;
    // An abs call with more arguments reads its first as any call does.
    auto writeWholeArg = [&] {
      if (wholeFor) wholeFor->FParam[1] = WholeNumberText(wholeArg);
      wholeFor = nullptr;
    };
    for (int32_t k = handle; k >= 0 && k < count && PrepList[k]->num == handle; ++k) {
      TPrep& r = *PrepList[k];
      if (r.ExprList) {
        bool numbersKnown = r.SeparatorsGeneration == separatorsGeneration_;
        if (!numbersKnown && SameSeparators(r.NumberSeparators)) {
          r.SeparatorsGeneration = separatorsGeneration_;
          numbersKnown = true;
        }
        writeWholeArg();
        if (r.FCall && r.DirectFn == -2) r.DirectFn = DirectFunction(r.FCall->Fname);
        if (r.FCall && r.pIndex == 1 && r.DirectFn == fnAbs) {
          bool gotWhole = false;
          running = RunPreparedList(r, tracing, numbersKnown, &wholeArg, &gotWhole);
          if (gotWhole) {
            wholeFor = r.FCall;
            continue;
          }
        } else {
          running = RunPreparedList(r, tracing, numbersKnown);
        }
        if (!r.FCall) continue;
        // The next record sets running anew; the last one's running is the value.
        const bool last = k + 1 >= count || PrepList[k + 1]->num != handle;
        if (last)
          r.FCall->FParam[r.pIndex] = running;
        else
          r.FCall->FParam[r.pIndex].swap(running);
      } else {
        TFunctions& call = *r.FCall;
        running.clear();
        if (r.FnNumber == -2) {
          r.FnNumber = engine_functions::Number(call.Fname);
          r.DirectFn = DirectFunction(call.Fname);
        }
        // A whole-number result is kept beside its text for the lists that
        // take it.
        bool wholeResult = wholeFor == &call;
        if (wholeResult) {
          wholeFor = nullptr;
          wholeArg = std::fabs(wholeArg);
          running = WholeNumberText(wholeArg);
        } else if (writeWholeArg(); r.DirectFn == fnIIF) {
          // Only the operators' false ("0") is false; an empty operand marker
          // is the empty text.
          const std::string& chosen = call.FParam[1] == "0" ? call.FParam[3] : call.FParam[2];
          if (!IsEmptyMarker(chosen)) running = chosen;
        } else if (r.DirectFn == fnAbs && AbsOfNumberText(call.FParam[1], running)) {
          // A text that is no number goes to CallFunction, which fails on it.
        } else if (r.DirectFn == fnGetLength) {
          const std::string& arg = call.FParam[1];
          const int64_t length = IsEmptyMarker(arg) ? 0 : static_cast<int64_t>(Utf8Length(arg));
          running = IntToStr(length);
          wholeArg = static_cast<double>(length);
          wholeResult = true;
        } else {
          hintName_ = &call.Fname;
          hintFn_ = r.FnNumber;
          CallFunction(call.Fname, call.FParam, call.FParamCount, running);
          hintName_ = nullptr;
          tracing = Tracing();
          ++runStamp_;
          CheckSeparators();
        }
        if (tracing)
          Trace("   Result of " + call.Fname + " = " +
                (secretRead_ ? std::string("****") : TracedResult(call.Fname, running)));
        ExpressionType = call.FType;
        if (r.Marker.empty()) r.Marker = "_xcall" + std::to_string(k);
        if (!r.MarkerKnown || markerLikeResult) {
          // The first place of the marker in each list takes the result.
          r.MarkerPlaces.clear();
          for (int32_t m = k; m < count && PrepList[m]->num == handle; ++m) {
            TPrep& target = *PrepList[m];
            if (!target.ExprList) continue;
            const int at = target.ExprList->IndexOf(r.Marker);
            if (at >= 0) r.MarkerPlaces.emplace_back(&target, at);
          }
          r.MarkerKnown = !markerLikeResult;
        }
        for (const auto& [target, at] : r.MarkerPlaces) {
          *target->ItemAt[static_cast<size_t>(at)] = running;
          substituted_.emplace_back(target, at);
          if (wholeResult) {
            target->ItemNumber[static_cast<size_t>(at)] = wholeArg;
            target->ItemNumberKnown[static_cast<size_t>(at)] = 'T';
          }
        }
        if (running.size() > 6 && SameText(std::string_view(running).substr(0, 6), "_xcall"))
          markerLikeResult = true;
        if (call.Fname.size() == 4 && call.Fname == "eval") break;
      }
    }
    CallType = 'n';
    evalDepth_ = depth;
    if (DynamicCompute) {
      DynamicCompute = false;
      Evaluate(running);
    } else if (running == "~e~") {
      Value.clear();
    } else {
      Value = std::move(running);
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return true;
}

bool TEVAL::IsFunctionUsed(const std::string& s) {
  const std::string name = LowerCase(s);
  for (const auto& r : PrepList)
    if (r->FCall && r->FCall->Fname == name) return true;
  return false;
}

void TEVAL::ClearPrepList() { PrepList.clear(); }

std::vector<std::string> TEVAL::PreparedNames(int32_t handle, const TFieldArgSlots& fieldArgs) const {
  std::vector<std::string> vars, fields;
  auto add = [](std::vector<std::string>& to, const std::string& name) {
    const std::string n = LowerCase(name);
    if (!n.empty() && std::find(to.begin(), to.end(), n) == to.end()) to.push_back(n);
  };
  for (const auto& r : PrepList) {
    if (r->num != handle || !r->ExprList) continue;
    const TStringList& items = *r->ExprList;
    for (int i = 0; i < items.Count() && i < static_cast<int>(r->TypeString.size()); ++i) {
      if (r->TypeString[i] != 'v') continue;
      int32_t at = -1;
      if (TryStrToInt(items[i], at) && at >= 0 && at < Varlist.Count()) add(vars, Varlist[at]);
    }
    // A field name is a text of its own in its slot; an argument computed
    // from other values names no field until it runs.
    if (!r->FCall || r->pIndex < 1 || !fieldArgs || items.Count() != 1 || r->TypeString != "c") continue;
    const std::vector<int> slots = fieldArgs(r->FCall->Fname);
    if (std::find(slots.begin(), slots.end(), r->pIndex) != slots.end()) add(fields, items[0]);
  }
  for (const std::string& f : fields) add(vars, f);
  return vars;
}
