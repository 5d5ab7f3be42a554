#pragma once
// The prepared form of the lines of a script, kept by the engine per script
// text. A line's expression is scanned once into its tokens, its calls in the
// order the evaluator reduces them and the postfix order of every argument
// and of the whole; a run substitutes the current values and applies the
// operators as the evaluator does. Whatever the prepared form cannot be sure
// to do as the scanner does (a value that would act as an operator or a
// separator, a call that answers nothing, tracing, a line run inside its own
// run) is left to the scanner.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/UParse.h"

// One postfix list: an argument of a call or the whole expression.
struct TExprProgram {
  struct TStep {
    bool isOperator = false;
    bool unary = false;  // only one value on the stack
    char optype = 's';   // the type the operator is applied by
    std::string op;
    int32_t kind = 0;  // of an operand: 0 a token, 1 a call's result
    int32_t at = 0;    // token index or call number
  };
  std::vector<TStep> steps;
  bool single = false;               // exactly one value is left: the result
  std::vector<std::string> results;  // one per step, reused run after run
};

struct TExprPlan {
  enum class TState : uint8_t { Unprepared, Ready, Scanner };

  // An operand: a token of the scanned text (its text, or the value of the
  // variable it names) or the result of a call.
  static constexpr int32_t kToken = 0, kResult = 1;
  struct TRef {
    int32_t kind = kToken;
    int32_t at = 0;  // token index or call number
  };
  using TProgram = TExprProgram;
  struct TToken {
    std::string text, type;
    int32_t var = -1;  // the variable it names
  };
  struct TCall {
    std::string fname;
    char ftype = 's';
    int fn = -1;  // the engine's own function, -1 when a subclass's
    int32_t start = 0;          // token of the call's start
    std::vector<TProgram> args;
    TParamArray params;
    // What follows the result in the token list once the call is reduced,
    // and the calls still waiting (in the order they were met).
    std::vector<TRef> after;
    std::vector<int32_t> waiting;
  };

  std::string text;
  TState state = TState::Unprepared;
  int32_t boundVarCount = -1;
  uint64_t boundGeneration = 0;
  std::vector<std::string> unbound;  // names that were no variable
  bool busy = false;

  std::vector<TToken> tokens;
  char scanType = 'v';
  std::vector<int32_t> usedVars;      // in the order the scanner met them
  std::vector<int32_t> usedAt;        // their last place in Varsused
  std::vector<int32_t> varTokens;     // tokens that name a variable
  std::vector<std::pair<std::string, char>> metCalls;  // in the order met
  std::vector<TCall> calls;           // in the order reduced
  TProgram whole;
  // The values of this run: a variable's per token, a call's per call.
  std::vector<std::string> values, results;
};

struct TScriptLine {
  enum class TKind : uint8_t {
    Skip, Header, If, ElseIf, Else, End, While, Endloop, Break, Statement
  };
  TKind kind = TKind::Skip;
  std::string target;
  std::string progress;
  TExprPlan plan;  // its text is the condition or the statement's expression
};

struct TScriptPlan {
  std::vector<std::string> lines;
  std::vector<TScriptLine> parsed;
};
