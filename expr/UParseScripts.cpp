// Scripts: lists of lines run one after the other on one engine, with
// if/elseif/else/end blocks (which do not nest), while/endloop loops, break
// and "name := expression" statements.

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "platform/rtl/StrUtils.h"

namespace {

std::string TrimLeading(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32) ++i;
  return s.substr(i);
}

std::string Rest(const std::string& line, size_t n) {
  return Trim(line.size() > n ? line.substr(n) : std::string());
}

}  // namespace

bool TEVAL::EvalScriptText(const std::string& text) {
  if (raiseonactionerr) {
    if (!gf().ErrorInActionExecution.empty()) gf().RaiseActionError();
    if (!Evaluate(text)) throw Exception("");
    return true;
  }
  return Evaluate(text);
}

void TEVAL::RunScriptLine(int32_t& i, bool& active, bool& done, bool& skipping,
                          bool& skipAfterBreak, int& skipDepth) {
  const std::string& raw = (*ExprSet)[i];
  if (raw.empty()) return;
  const std::string line = TrimLeading(raw);
  if (line.compare(0, 2, "//") == 0) return;
  const size_t blank = line.find(' ');
  const std::string keyword = LowerCase(blank == std::string::npos ? line : line.substr(0, blank));

  if (skipping) {
    // A loop written inside the skipped lines is passed over whole, so the
    // skipping ends at the endloop of the loop being left.
    if (keyword == "while") {
      ++skipDepth;
    } else if (keyword == "endloop") {
      if (skipDepth > 0) {
        --skipDepth;
      } else {
        skipping = false;
        if (skipAfterBreak && loops.Count() > 0) {
          loops.Delete(loops.Count() - 1);
          loopcond.Delete(loopcond.Count() - 1);
        }
      }
    }
    return;
  }

  if (keyword == "if") {
    const bool ok = EvalScriptText(Rest(line, 2));
    active = done = ok && Value == "1";
  } else if (keyword == "elseif") {
    if (!active && !done) {
      const bool ok = EvalScriptText(Rest(line, 6));
      active = done = ok && Value == "1";
    } else {
      active = false;
    }
  } else if (keyword == "else") {
    if (done) {
      active = false;
    } else {
      active = !active;
      done = active;
    }
  } else if (keyword == "end") {
    active = true;
    done = false;
  } else if (keyword == "while") {
    const std::string cond = Rest(line, 5);
    const bool ok = EvalScriptText(cond);
    if (ok && Value == "1") {
      loops.Add(std::to_string(i));
      loopcond.Add(cond);
    } else {
      skipping = true;
      skipAfterBreak = false;
      skipDepth = 0;
    }
  } else if (keyword == "endloop") {
    if (loops.Count() == 0)
      throw Exception("The endloop at line " + std::to_string(i) + " has no while to go back to");
    const bool ok = EvalScriptText(loopcond[loopcond.Count() - 1]);
    if (ok && Value == "1") {
      i = std::stoi(loops[loops.Count() - 1]);
    } else {
      loops.Delete(loops.Count() - 1);
      loopcond.Delete(loopcond.Count() - 1);
    }
  } else if (keyword == "break") {
    skipping = true;
    skipAfterBreak = true;
    skipDepth = 0;
    active = true;
    done = false;
  } else if (active) {
    if (SetProgress) SetProgress("Evaluating Line " + std::to_string(i));
    std::string target, expr = line;
    const size_t at = line.find(":=");
    if (at != std::string::npos) {
      target = Trim(line.substr(0, at));
      expr = line.substr(at + 2);
    }
    const bool ok = EvalScriptText(expr);
    if (SetProgress) SetProgress("");
    if (!ok) return;  // a failed statement assigns nothing
    if (!Value.empty() && Value.compare(0, 7, "@error*") == 0) throw Exception(Value);
    if (!target.empty()) RegisterVar(target, ExpressionType, Value);
  }
}

void TEVAL::EvalExprSet(int32_t startpos) {
  if (!ExprSet || ExprSet->Count() == 0) return;
  try {
    loops.Clear();
    loopcond.Clear();
    bool active = true, done = false, skipping = false, skipAfterBreak = false;
    int skipDepth = 0;
    for (int32_t i = startpos < 0 ? 0 : startpos; i < ExprSet->Count(); ++i) {
      if (TrimLeading((*ExprSet)[i]).compare(0, 1, "{") == 0) break;
      RunScriptLine(i, active, done, skipping, skipAfterBreak, skipDepth);
    }
    loops.Clear();
    loopcond.Clear();
  } catch (const std::exception& e) {
    LogLine("EvalExprSet", e.what());
    throw;
  }
}

void TEVAL::EvalExps(TStringList* slist) {
  if (!slist || slist->Count() == 0) return;
  ExprSet = slist;
  EvalExprSet(0);
}
