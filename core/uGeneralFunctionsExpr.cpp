// Conditions stated in words turned into text of the expression language.
// The texts are read by the expression engine and by stored definitions
// that were written from them: every blank is part of the contract.

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace {

// A "{...}" literal of the expression language ends where its braces,
// counted by depth, close again; nothing inside it is an escape. A value
// whose braces balance stays one literal as it is; any other value would
// end the literal early and turn its rest into expression text, so it is
// refused.
std::string Literal(const std::string& v) {
  int depth = 0;
  for (char c : v) {
    if (c == '{') ++depth;
    if (c == '}' && --depth < 0) break;
  }
  if (depth != 0) throw Exception("Unbalanced braces in value \"" + v + "\"");
  return "{" + v + "}";
}

enum class Op { None, LessEq, GreaterEq, NotEqual, Equal, Less, Greater, Between, IsEmpty, Containing };

// The underscore forms are accepted only where asked; the first match in
// this order wins.
Op OperatorOf(const std::string& op, bool underscores) {
  struct Word {
    const char* words;
    const char* underscored;
    Op op;
  };
  static const Word kWords[] = {
      {"less than or equal to", "less_than_or_equal_to", Op::LessEq},
      {"greater than or equal to", "greater_than_or_equal_to", Op::GreaterEq},
      {"not equal to", "not_equal_to", Op::NotEqual},
      {"equal to", "equal_to", Op::Equal},
      {"less than", "less_than", Op::Less},
      {"greater than", "greater_than", Op::Greater},
      {"between", nullptr, Op::Between},
      {"isempty", nullptr, Op::IsEmpty},
      {"containing", nullptr, Op::Containing},
  };
  const std::string lower = LowerCase(op);
  for (const Word& w : kWords) {
    if (lower == w.words) return w.op;
    if (underscores && w.underscored != nullptr && lower == w.underscored) return w.op;
  }
  return Op::None;
}

// A value written ":name" names a field or variable and is used bare.
std::string ValueForm(const std::string& dtype, const std::string& v) {
  if (StartsStr(":", v)) return v.substr(1);
  if (dtype == "d") return "ctod(" + Literal(v) + ")";
  if (dtype == "n") return v;
  return Literal(v);
}

// The bounds of "between" take no braces, for numbers and characters alike.
std::string BoundForm(const std::string& dtype, const std::string& v) {
  if (StartsStr(":", v)) return v.substr(1);
  if (dtype == "d") return "ctod(" + Literal(v) + ")";
  return v;
}

// The condition as GetCondStr gives it; "" for an unknown operator. Only
// the values an operator writes are formed (and so checked).
std::string Condition(Op op, const std::string& F, const std::string& dtype,
                      const std::string& fldvalue, const std::string& fldvalue1) {
  auto V = [&] { return ValueForm(dtype, fldvalue); };
  switch (op) {
    case Op::LessEq: {
      const std::string v = V();
      return "((" + F + " < " + v + ") | (" + F + " = " + v + "))";
    }
    case Op::GreaterEq: {
      const std::string v = V();
      return "((" + F + " > " + v + ") | (" + F + " = " + v + "))";
    }
    case Op::NotEqual: return "(" + F + " # " + V() + ")";
    case Op::Equal: return "(" + F + " = " + V() + ")";
    case Op::Less: return "(" + F + " < " + V() + ")";
    case Op::Greater: return "(" + F + " > " + V() + ")";
    case Op::Between: {
      const std::string W = BoundForm(dtype, fldvalue);
      const std::string W1 = BoundForm(dtype, fldvalue1);
      return "(((" + F + " > " + W + ") | (" + F + " = " + W + ")) & ((" + F + " < " + W1 +
             ") | (" + F + " = " + W1 + ")))";
    }
    case Op::IsEmpty: return "isemptyvalue (" + F + " , " + Literal(dtype) + ")";
    case Op::Containing: return "(" + Literal(fldvalue) + " $ " + F + ")";
    case Op::None: break;
  }
  return "";
}

}  // namespace

std::string TGeneralFunctions::ConvertToExpr(const std::string& fldname, const std::string& dtype,
                                             const std::string& op, const std::string& fldvalue,
                                             const std::string& fldvalue1) {
  const Op o = OperatorOf(op, true);
  const std::string& F = fldname;
  auto V = [&] { return ValueForm(dtype, fldvalue); };
  switch (o) {
    case Op::None: return "";
    case Op::IsEmpty: return Condition(o, F, dtype, fldvalue, fldvalue1);
    // The single comparisons lose their brackets and gain a blank before
    // the comma; the others keep the condition's outer brackets as iif's.
    case Op::NotEqual: return "iif (" + F + " # " + V() + " , {T} , {F})";
    case Op::Equal: return "iif (" + F + " = " + V() + " , {T} , {F})";
    case Op::Less: return "iif (" + F + " < " + V() + " , {T} , {F})";
    case Op::Greater: return "iif (" + F + " > " + V() + " , {T} , {F})";
    case Op::Containing: return "iif (" + Literal(fldvalue) + " $ " + F + " , {T} , {F})";
    default: {
      // "((a) | (b))" becomes "iif ((a) | (b), {T} , {F})".
      const std::string cond = Condition(o, F, dtype, fldvalue, fldvalue1);
      return "iif " + cond.substr(0, cond.size() - 1) + ", {T} , {F})";
    }
  }
}

std::string TGeneralFunctions::GetCondStr(const std::string& fldname, const std::string& dtype,
                                          const std::string& op, const std::string& fldvalue,
                                          const std::string& fldvalue1) {
  return Condition(OperatorOf(op, false), fldname, dtype, fldvalue, fldvalue1);
}

std::string TGeneralFunctions::ConvertToExprSet(const std::string& exprstr) {
  struct Phrase {
    const char* text;
    const char* symbol;
    Op op;
  };
  // Case-sensitive, and the longer phrases first so "Equal to" is only
  // found on its own.
  static const Phrase kPhrases[] = {
      {"Less Than or Equal to", "<=", Op::LessEq}, {"Greater Than or Equal to", ">=", Op::GreaterEq},
      {"Not Equal to", "#", Op::NotEqual},         {"Equal to", "=", Op::Equal},
      {"Less Than", "<", Op::Less},                {"Greater Than", ">", Op::Greater},
      {"Between", ".", Op::Between},               {"Contains", ".", Op::Containing},
      {"Is Empty", ".", Op::IsEmpty},
  };
  const Phrase* found = nullptr;
  for (const Phrase& p : kPhrases) {
    if (Pos(p.text, exprstr) > 0) {
      found = &p;
      break;
    }
  }
  if (found == nullptr) return "";

  const std::string s = FindAndReplace(exprstr, found->text, found->symbol);
  const std::string symbol = found->symbol;
  // The symbol is searched in the whole text: a "." inside the name part
  // becomes the split point for the last three phrases.
  const int at = Pos(symbol, s);
  const std::string L = Copy(s, 1, at - 1);
  const std::string R = Trim(s.substr(static_cast<size_t>(at - 1) + symbol.size()));
  // Formed when an operator writes it: Between and Is Empty take R apart
  // or leave it out.
  auto X = [&] { return StartsStr(":", R) ? R.substr(1) : Literal(R); };

  switch (found->op) {
    case Op::LessEq: {
      const std::string x = X();
      return L + "-iif ((" + L + " < " + x + ") | (" + L + " = " + x + "), {T} , {F})";
    }
    case Op::GreaterEq: {
      const std::string x = X();
      return L + "-iif ((" + L + " > " + x + ") | (" + L + " = " + x + "), {T} , {F})";
    }
    case Op::NotEqual: return L + "-iif (" + L + " # " + X() + " , {T} , {F})";
    case Op::Equal: return L + "-iif (" + L + " = " + X() + " , {T} , {F})";
    case Op::Less: return L + "-iif (" + L + " < " + X() + " , {T} , {F})";
    case Op::Greater: return L + "-iif (" + L + " > " + X() + " , {T} , {F})";
    case Op::Containing: return "-iif (" + Literal(R) + " $ " + L + " , {T} , {F})";
    case Op::IsEmpty: return L + "-isemptyvalue (" + L + " , {" + "})";
    case Op::Between: {
      const bool bare = StartsStr(":", R);
      const std::string bounds = bare ? R.substr(1) : R;
      std::string lo, hi;
      const size_t comma = bounds.find(',');
      if (comma != std::string::npos) {
        lo = bounds.substr(0, comma);
        hi = bounds.substr(comma + 1);
      }
      std::string X0, X1;
      if (bare) {
        X0 = lo;
        X1 = StartsStr(":", hi) ? hi.substr(1) : hi;
      } else {
        X0 = Literal(lo);
        X1 = Literal(hi);
      }
      // Not grouped like the between of ConvertToExpr; kept until the
      // expression language's precedence is settled.
      return L + "-iif ((" + L + " > " + X0 + ") | (" + L + " = " + X0 + ") & (" + L + " < " +
             X1 + ") | (" + L + " = " + X1 + "), {T} , {F})";
    }
    case Op::None: break;
  }
  return "";
}
