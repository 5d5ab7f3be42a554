// Operators and precedence: the token list is turned into postfix order by
// the two precedence tables and evaluated on a stack, each operator applied
// by the type letter of the last typed operand before it.

#include <cmath>
#include <cstdint>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseChars.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

using uparse::IsBlankText;
using uparse::IsOperatorChar;

// The trimmed part of s, without copying: operands are tested on every
// operator application.
void TrimmedRange(const std::string& s, size_t& b, size_t& e) {
  b = 0;
  e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
}

bool IsNullText(const std::string& s) {
  size_t b, e;
  TrimmedRange(s, b, e);
  if (e - b != 4) return false;
  static const char kNull[] = "null";
  for (size_t i = 0; i < 4; ++i) {
    char c = s[b + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kNull[i]) return false;
  }
  return true;
}

bool IsBlankOrNull(const std::string& s) { return IsBlankText(s) || IsNullText(s); }

const char* Truth(bool b) { return b ? "1" : "0"; }

bool IsEmptyMarker(const std::string& s) {
  return s.size() == 3 && s[0] == '~' && s[1] == 'e' && s[2] == '~';
}

// True when s holds a blank or the thousand separator, which the number
// reader removes before reading; one pass for the usual one-character
// separator.
bool HasBlankOrSeparator(const std::string& s, const std::string& sep) {
  if (sep.size() <= 1) {
    const char other = sep.empty() ? ' ' : sep[0];
    for (char c : s)
      if (c == ' ' || c == other) return true;
    return false;
  }
  return s.find(' ') != std::string::npos || s.find(sep) != std::string::npos;
}

}  // namespace

bool TEVAL::IsOperatorToken(const std::string& token) {
  return token.size() == 1 && IsOperatorChar(token[0]);
}

namespace {

// One row per operator: its precedence arriving from the input and waiting on
// the stack. A binary operator waits one higher than it arrives, so equal ones
// evaluate left to right; a comparison waits lower, so a chain of them groups
// to the right. An operand is never an operator and takes the default row.
struct TPrecedence {
  int in, stack;
};

TPrecedence PrecedenceOf(const std::string& token) {
  if (token.size() == 1) {
    switch (token[0]) {
      case ')': return {0, 12};
      case '(': return {13, 0};
      case '|': return {1, 2};
      case '&': return {3, 4};
      case '+': case '-': return {5, 6};
      case '*': case '/': return {7, 8};
      case '>': case '=': case '<': case '#': case '$': return {10, 9};
      default: break;
    }
  }
  return {11, 12};
}

}  // namespace

int TEVAL::InPrecedence(const std::string& token) { return PrecedenceOf(token).in; }

int TEVAL::StackPrecedence(const std::string& token) { return PrecedenceOf(token).stack; }

std::string TEVAL::EvalTokenList(TStringList& tokens, TStringList& types) {
  InfixToPostfix(tokens, types);
  return EvalPostfix(Cpf, NewExprTypeList);
}

void TEVAL::InfixToPostfix(TStringList& tokens, TStringList& types) {
  Cpf.Clear();
  NewExprTypeList.Clear();
  StkList.Clear();
  StkTypeList.Clear();
  tokens.Add(")");
  types.Add("v");
  StkList.Add("(");
  StkTypeList.Add("v");
  for (int i = 0; i < tokens.Count(); ++i) {
    const std::string& tok = tokens[i];
    const std::string type = i < types.Count() ? types[i] : std::string("v");
    if (StkList.Count() == 0) {
      // More ")" than "(": there is no one to show a message to, so a
      // service run fails and any other run traces it and keeps what it has.
      if (gf().IsService) throw EParserError("Invalid Expression");
      Trace("Invalid Expression");
      return;
    }
    const int in = InPrecedence(tok);
    while (StkList.Count() > 0 && in < StackPrecedence(StkList[StkList.Count() - 1])) {
      Cpf.Add(StkList[StkList.Count() - 1]);
      NewExprTypeList.Add(StkTypeList[StkTypeList.Count() - 1]);
      StkList.Delete(StkList.Count() - 1);
      StkTypeList.Delete(StkTypeList.Count() - 1);
    }
    if (StkList.Count() > 0 && in == StackPrecedence(StkList[StkList.Count() - 1])) {
      StkList.Delete(StkList.Count() - 1);
      StkTypeList.Delete(StkTypeList.Count() - 1);
    } else {
      StkList.Add(tok);
      StkTypeList.Add(type);
    }
  }
}

std::string TEVAL::EvalPostfix(TStringList& list, TStringList& types) {
  if (CallType == 'p') {
    RecordPostfix(list, types);
    return "";
  }
  StkList.Clear();
  StkTypeList.Clear();
  char optype = 's';
  for (int i = 0; i < list.Count(); ++i) {
    const std::string& tok = list[i];
    if (IsOperatorToken(tok)) {
      if (StkList.Count() == 0)
        throw EParserError("Invalid expression: the operator " + tok + " has no value to work on");
      // The result takes the place of the left operand.
      const int n = StkList.Count();
      if (n >= 2) {
        std::string result = ApplyOperator(StkList[n - 2], StkList[n - 1], tok, optype);
        StkList.Delete(n - 1);
        StkList[n - 2] = std::move(result);
      } else {
        StkList[0] = ApplyOperator(StkList[0], std::string(), tok, optype);
      }
    } else {
      StkList.Add(tok);
      const std::string& t = types[i];
      if (!t.empty() && t[0] != 'v') optype = t[0];
    }
  }
  return StkList.Count() == 1 ? StkList[0] : std::string();
}

std::string TEVAL::ApplyOperator(const std::string& LeftText, const std::string& RightText,
                                 const std::string& op, char type) {
  // The operands are read in place; an operand that stands for another text
  // (the empty marker, a blank number, an empty date) is pointed at that text.
  static const std::string kEmpty, kZero = "0", kNoDate = "01/01/1900";
  const std::string* pl = IsEmptyMarker(LeftText) ? &kEmpty : &LeftText;
  const std::string* pr = IsEmptyMarker(RightText) ? &kEmpty : &RightText;
  ExpressionType = type;
  char t = type == 's' ? 'c' : type;
  if (t == 'N') t = 'n';
  const char o = op.empty() ? '\0' : op[0];

  if (t == 'n') {
    if (IsBlankOrNull(*pl)) pl = &kZero;
    if (IsBlankOrNull(*pr)) pr = &kZero;
    const std::string &L = *pl, &R = *pr;
    switch (o) {
      case '+': return FloatToStr(Val(L) + Val(R));
      case '-': return FloatToStr(Val(L) - Val(R));
      case '*': return FloatToStr(Val(L) * Val(R));
      case '/': {
        if (StrToFloat(R) == 0) return "0";
        return FloatToStr(Val(L) / Val(R));
      }
      case '>': return Truth(Val(L) > Val(R));
      case '<': return Truth(Val(L) < Val(R));
      case '=': return Truth(Val(L) == Val(R));
      case '#': return Truth(Val(L) != Val(R));
      case '&': return Truth(L == "1" && R == "1");
      case '|': return Truth(L == "1" || R == "1");
      default: return "";
    }
  }
  if (t == 'c' || t == 't') {
    if (IsNullText(*pl)) pl = &kEmpty;
    if (IsNullText(*pr)) pr = &kEmpty;
    const std::string &L = *pl, &R = *pr;
    switch (o) {
      case '+': return L + R;
      case '=': return Truth(L == R);
      case '#': return Truth(L != R);
      case '|': return Truth(L == "1" || R == "1");
      case '$': return Truth(!L.empty() && R.find(L) != std::string::npos);
      default: break;
    }
    if (t == 'c') {
      switch (o) {
        case '&': return Truth(L == "1" && R == "1");
        case '>': return Truth(L > R);
        case '<': return Truth(L < R);
        default: break;
      }
    }
    return "";
  }
  if (t == 'd') {
    auto emptyDate = [](const std::string& s) {
      return IsBlankOrNull(s) || s == "  /  /    " || Trim(s) == "/  /";
    };
    if (emptyDate(*pl)) pl = &kNoDate;
    if (emptyDate(*pr)) pr = &kNoDate;
    const std::string &L = *pl, &R = *pr;
    switch (o) {
      case '+': return FloatToStr(StrToDate(L) + StrToDate(R));
      case '-': return FloatToStr(StrToDate(L) - StrToDate(R));
      case '>': return Truth(StrToDate(L) > StrToDate(R));
      case '<': return Truth(StrToDate(L) < StrToDate(R));
      case '=': return Truth(L == R);
      case '#': return Truth(L != R);
      case '&': return Truth(L == "1" && R == "1");
      case '|': return Truth(L == "1" || R == "1");
      default: return "";
    }
  }
  return "";
}

double TEVAL::Val(const std::string& StrNum) {
  // Most operands are plain numbers: read them without the cleaning steps,
  // which would give the same number.
  if (!StrNum.empty() && StrNum[0] != '(' && !HasBlankOrSeparator(StrNum, gf().LocThousandSeparator)) {
    double d = 0;
    if (TryStrToFloat(StrNum, d)) return d;
  }
  std::string s = gf().RemoveCommas(StrNum);
  if (s.empty()) return 0;
  if (s[0] == '(') s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
  const size_t blank = s.find(' ');
  if (blank != std::string::npos) s.erase(blank);
  s = Trim(s);
  double d = 0;
  if (TryStrToFloat(s, d)) return d;
  try {
    return StrToFloat(s);
  } catch (const std::exception& e) {
    LogLine("Val", e.what());
  }
  return 0;
}

// The number an operand stands for, when reading it can neither fail nor
// write a log line: the number reader's own first step, or the number a
// result kept.
bool TEVAL::ReadPlainNumber(const TPrepOperand& x, double& d) {
  if (x.numberOnly || x.numberKnown) {
    d = x.number;
    return true;
  }
  const std::string& s = *x.text;
  // Digits alone, as a number variable most often holds: the whole number
  // TryStrToFloat would read, without its general scan.
  {
    const size_t from = !s.empty() && s[0] == '-' ? 1 : 0;
    if (s.size() > from && s.size() - from <= 15) {
      uint64_t n = 0;
      size_t i = from;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + static_cast<uint64_t>(s[i] - '0');
      if (i == s.size()) {
        const double v = static_cast<double>(n);
        d = from ? -v : v;
        return true;
      }
    }
  }
  if (IsEmptyMarker(s) || IsBlankOrNull(s)) {
    d = 0;
    return true;
  }
  return s[0] != '(' && !HasBlankOrSeparator(s, gf().LocThousandSeparator) && TryStrToFloat(s, d);
}
