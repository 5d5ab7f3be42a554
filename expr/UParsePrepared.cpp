// Prepared expressions: the text is scanned once into postfix lists and
// recorded calls; each run only substitutes the current values.

#include <algorithm>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "platform/rtl/StrUtils.h"

namespace {

// True when every character is a blank or a control character.
bool IsBlankText(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

bool StartsWith(const std::string& s, const char* prefix, size_t n) {
  return s.size() >= n && s.compare(0, n, prefix) == 0;
}

bool IsOperatorText(const std::string& s) {
  if (s.size() != 1) return false;
  switch (s[0]) {
    case '#': case '$': case '&': case '*': case '+': case '-':
    case '/': case '<': case '=': case '>': case '|':
      return true;
    default:
      return false;
  }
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
    if (StartsWith(item, "_c_", 3)) {
      item.erase(0, 3);
      rec->TypeString += 'c';
    } else if (StartsWith(item, "_v_", 3)) {
      item.erase(0, 3);
      rec->TypeString += 'v';
    } else if (IsOperatorText(item)) {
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
  auto restore = [&] {
    CallType = 'n';
    evalDepth_ = depth;
    for (int32_t k = handle; k >= 0 && k < count && PrepList[k]->num == handle; ++k) {
      TPrep& r = *PrepList[k];
      if (r.ExprList) r.ExprList->Assign(*r.OrgList);
    }
  };
  try {
    // Names that named no variable when preparing are bound once they do.
    for (int32_t k = handle; k >= 0 && k < count && PrepList[k]->num == handle; ++k) {
      TPrep& r = *PrepList[k];
      if (!r.ExprList || r.BoundVarCount == Varlist.Count()) continue;
      r.BoundVarCount = Varlist.Count();
      for (int i = 0; i < r.ExprList->Count(); ++i) {
        if (r.TypeString[i] != 'u') continue;
        const int v = Varlist.IndexOf(LowerCase((*r.ExprList)[i]));
        if (v < 0) continue;
        (*r.ExprList)[i] = std::to_string(v);
        (*r.OrgList)[i] = (*r.ExprList)[i];
        r.TypeString[i] = 'v';
        (*r.ExprTypeList)[i] = std::string(1, VarTypeStr[v]);
      }
    }
    for (int32_t k = handle; k >= 0 && k < count && PrepList[k]->num == handle; ++k) {
      TPrep& r = *PrepList[k];
      if (r.ExprList) {
        TStringList& items = *r.ExprList;
        TStringList& types = *r.ExprTypeList;
        for (int i = 0; i < items.Count(); ++i) {
          const char kind = r.TypeString[i];
          if (kind == 'c') {
            types[i] = "c";
            ExpressionType = 'c';
          } else if (kind == 'v') {
            const int v = std::stoi(items[i]);
            const std::string& value = ValueList[v];
            Trace("   " + Varlist[v] + " = " + value);
            items[i] = IsBlankText(value) ? std::string("~e~") : value;
            ExpressionType = VarTypeStr[v];
            types[i] = std::string(1, VarTypeStr[v]);
          }
        }
        running = EvalPostfix(items, types);
        if (r.FCall) r.FCall->FParam[r.pIndex] = running;
      } else {
        TFunctions& call = *r.FCall;
        running.clear();
        CallFunction(call.Fname, call.FParam, call.FParamCount, running);
        Trace("   Result of " + call.Fname + " = " + running);
        ExpressionType = call.FType;
        const std::string marker = "_xcall" + std::to_string(k);
        for (int32_t m = k; m < count && PrepList[m]->num == handle; ++m) {
          TPrep& target = *PrepList[m];
          if (!target.ExprList) continue;
          const int at = target.ExprList->IndexOf(marker);
          if (at >= 0) (*target.ExprList)[at] = running;
        }
        if (call.Fname == "eval") break;
      }
    }
    CallType = 'n';
    evalDepth_ = depth;
    if (DynamicCompute) {
      DynamicCompute = false;
      Evaluate(running);
    } else {
      Value = running == "~e~" ? std::string() : running;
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
