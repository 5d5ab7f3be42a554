// Scripts: lists of lines run one after the other on one engine, with
// if/elseif/else/end blocks (which do not nest), while/endloop loops, break
// and "name := expression" statements. A script text is read into its lines
// once and kept with the prepared form of their expressions, since the same
// script runs for every row of a job or every saved record.

#include <functional>
#include <memory>
#include <string_view>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "expr/UParseScriptPlan.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The cast to unsigned char keeps bytes of 128 and above from comparing as negative numbers, which
// would strip them as if they were blanks.
std::string TrimLeading(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32) ++i;
  return s.substr(i);
}

// The text after a keyword of n characters, trimmed: Rest("if a > 1", 2) gives "a > 1". The length
// test lets a bare keyword give an empty text, where substr past the end would throw.
std::string Rest(const std::string& line, size_t n) {
  return Trim(line.size() > n ? line.substr(n) : std::string());
}

}  // namespace

// With raiseonactionerr set, an action error already pending is raised before anything is
// evaluated, and a failed evaluation throws, so a false result is seen only without the flag.
// Callers therefore still have to test the result.
bool TEVAL::EvalScriptText(const std::string& text, TExprPlan* plan) {
  if (raiseonactionerr) {
    if (!gf().ErrorInActionExecution.empty()) gf().RaiseActionError();
    if (!EvaluateWith(text, plan)) throw Exception("");
    return true;
  }
  return EvaluateWith(text, plan);
}

namespace {

// Sorts one line by its first word, ignoring case, and cuts out the text to evaluate. Nothing is
// evaluated here, so the outcome depends on the text and index alone and can be kept between runs.
TScriptLine ParseScriptLine(const std::string& raw, int32_t i) {
  using K = TScriptLine::TKind;
  TScriptLine l;
  const std::string line = TrimLeading(raw);
  if (line.compare(0, 1, "{") == 0) {
    l.kind = K::Header;
    return l;
  }
  if (raw.empty() || line.compare(0, 2, "//") == 0) return l;
  const size_t blank = line.find(' ');
  // Only a space ends the keyword; a first word that matches none of the names below makes the
  // line a statement.
  const std::string keyword = LowerCase(blank == std::string::npos ? line : line.substr(0, blank));
  if (keyword == "if") {
    l.kind = K::If;
    l.plan.text = Rest(line, 2);
  } else if (keyword == "elseif") {
    l.kind = K::ElseIf;
    l.plan.text = Rest(line, 6);
  } else if (keyword == "else") {
    l.kind = K::Else;
  } else if (keyword == "end") {
    l.kind = K::End;
  } else if (keyword == "while") {
    l.kind = K::While;
    l.plan.text = Rest(line, 5);
  } else if (keyword == "endloop") {
    l.kind = K::Endloop;
  } else if (keyword == "break") {
    l.kind = K::Break;
  } else {
    l.kind = K::Statement;
    l.progress = "Evaluating Line " + std::to_string(i);
    l.plan.text = line;
    // The first ":=" divides the line: "total := a + b" gives the target "total" and the
    // expression " a + b". Without one the target stays empty and the whole line is evaluated.
    const size_t at = line.find(":=");
    if (at != std::string::npos) {
      l.target = Trim(line.substr(0, at));
      l.plan.text = line.substr(at + 2);
    }
  }
  return l;
}

}  // namespace

std::shared_ptr<TScriptPlan> TEVAL::ScriptPlanFor(const TStringList& lines) {
  // The hash takes in the line count and each line in order. It only finds the candidate; the kept
  // lines are then compared one by one, since two scripts can share a hash. On such a clash the
  // newer script takes the slot.
  size_t h = static_cast<size_t>(lines.Count());
  for (int i = 0; i < lines.Count(); ++i)
    h = (h ^ std::hash<std::string_view>()(lines[i])) * 1099511628211ull;
  auto it = scriptPlans_.find(h);
  if (it != scriptPlans_.end()) {
    const TScriptPlan& kept = *it->second;
    bool same = kept.lines.size() == static_cast<size_t>(lines.Count());
    for (int i = 0; same && i < lines.Count(); ++i) same = kept.lines[static_cast<size_t>(i)] == lines[i];
    if (same) return it->second;
  }
  auto plan = std::make_shared<TScriptPlan>();
  for (int i = 0; i < lines.Count(); ++i) {
    plan->lines.push_back(lines[i]);
    plan->parsed.push_back(ParseScriptLine(lines[i], i));
  }
  // A run's scripts are few; texts made up per record are not kept for ever.
  constexpr size_t kKeptScripts = 64;
  // The whole map is emptied at the limit, so each script dropped is prepared again when it next
  // runs.
  if (scriptPlans_.size() >= kKeptScripts) scriptPlans_.clear();
  scriptPlans_[h] = plan;
  ++scriptsPrepared_;
  return plan;
}

// Runs one line and updates the state the caller holds for the whole run. The index comes by
// reference because an endloop moves it back to its while.
void TEVAL::RunScriptLine(TScriptPlan& script, int32_t& i, bool& active, bool& done,
                          bool& skipping, bool& skipAfterBreak, int& skipDepth) {
  using K = TScriptLine::TKind;
  // Taken by reference, so that what the evaluator prepares in the line's plan is still there on
  // the next pass of a loop or the next run.
  TScriptLine& l = script.parsed[static_cast<size_t>(i)];
  if (l.kind == K::Skip) return;

  if (skipping) {
    // A loop written inside the skipped lines is passed over whole, so the
    // skipping ends at the endloop of the loop being left.
    if (l.kind == K::While) {
      // With a skipped while inside, the depth goes to 1, the inner endloop brings it back to 0,
      // and the next endloop ends the skipping.
      ++skipDepth;
    } else if (l.kind == K::Endloop) {
      if (skipDepth > 0) {
        --skipDepth;
      } else {
        skipping = false;
        // A break leaves a loop that was entered, so its entry is removed here. A while whose
        // condition failed at the start added none, and removing one then would take the entry of
        // the loop around it.
        if (skipAfterBreak && loops.Count() > 0) {
          loops.Delete(loops.Count() - 1);
          loopcond.Delete(loopcond.Count() - 1);
        }
      }
    }
    return;
  }

  switch (l.kind) {
    case K::If: {
      const bool ok = EvalScriptText(l.plan.text, &l.plan);
      // Value is read only after a successful evaluation. "1" is the one value that counts as
      // true; done remembers that a branch was taken.
      active = done = ok && Value == "1";
      break;
    }
    case K::ElseIf:
      // After a taken branch, active goes false while done stays true, so later conditions of the
      // block are not even evaluated.
      if (!active && !done) {
        const bool ok = EvalScriptText(l.plan.text, &l.plan);
        active = done = ok && Value == "1";
      } else {
        active = false;
      }
      break;
    case K::Else:
      if (done) {
        active = false;
      } else {
        active = !active;
        done = active;
      }
      break;
    case K::End:
      active = true;
      done = false;
      break;
    case K::While: {
      const bool ok = EvalScriptText(l.plan.text, &l.plan);
      if (ok && Value == "1") {
        // loops holds the line index of the while and loopcond its condition. Entries are added
        // and removed in pairs, the innermost loop last.
        loops.Add(std::to_string(i));
        loopcond.Add(l.plan.text);
      } else {
        skipping = true;
        skipAfterBreak = false;
        skipDepth = 0;
      }
      break;
    }
    case K::Endloop: {
      if (loops.Count() == 0)
        throw Exception("The endloop at line " + std::to_string(i) + " has no while to go back to");
      const std::string& cond = loopcond[loopcond.Count() - 1];
      // The condition of the while the loop went back to, prepared with it.
      TExprPlan* plan = nullptr;
      // The prepared condition is used only if the stored index still leads to a while with the
      // same text; otherwise the text is evaluated without a plan.
      int32_t w = -1;
      if (TryStrToInt(loops[loops.Count() - 1], w) && w >= 0 &&
          static_cast<size_t>(w) < script.parsed.size()) {
        TScriptLine& head = script.parsed[static_cast<size_t>(w)];
        if (head.kind == K::While && head.plan.text == cond) plan = &head.plan;
      }
      const bool ok = EvalScriptText(cond, plan);
      if (ok && Value == "1") {
        // The index is set to the while itself; the caller's increment then moves on to the first
        // line of the body, so the condition is not evaluated twice.
        i = std::stoi(loops[loops.Count() - 1]);
      } else {
        loops.Delete(loops.Count() - 1);
        loopcond.Delete(loopcond.Count() - 1);
      }
      break;
    }
    case K::Break:
      skipping = true;
      skipAfterBreak = true;
      skipDepth = 0;
      // The end of the if block around the break is among the skipped lines, so the block state is
      // reset here.
      active = true;
      done = false;
      break;
    case K::Statement: {
      if (!active) break;
      if (SetProgress) SetProgress(l.progress);
      const bool ok = EvalScriptText(l.plan.text, &l.plan);
      if (SetProgress) SetProgress("");
      if (!ok) return;  // a failed statement assigns nothing
      // A value starting with "@error*" is raised before the assignment, so the target variable
      // keeps its old value.
      if (!Value.empty() && Value.compare(0, 7, "@error*") == 0) throw Exception(Value);
      if (!l.target.empty()) RegisterVar(l.target, ExpressionType, Value);
      break;
    }
    default:
      break;
  }
}

void TEVAL::EvalExprSet(int32_t startpos) {
  FlushPendingWrites();
  if (!ExprSet || ExprSet->Count() == 0) return;
  try {
    // Held for the run: a script run from inside a line may replace the
    // kept scripts.
    const std::shared_ptr<TScriptPlan> script = ScriptPlanFor(*ExprSet);
    // A run that ended in an exception leaves its loop entries behind, so the lists are cleared
    // before the first line too.
    loops.Clear();
    loopcond.Clear();
    bool active = true, done = false, skipping = false, skipAfterBreak = false;
    int skipDepth = 0;
    const int32_t count = static_cast<int32_t>(script->parsed.size());
    // A negative start counts as 0. A line starting with "{" ends the run, even while lines are
    // being skipped.
    for (int32_t i = startpos < 0 ? 0 : startpos; i < count; ++i) {
      if (script->parsed[static_cast<size_t>(i)].kind == TScriptLine::TKind::Header) break;
      RunScriptLine(*script, i, active, done, skipping, skipAfterBreak, skipDepth);
    }
    loops.Clear();
    loopcond.Clear();
  } catch (const std::exception& e) {
    LogLine("EvalExprSet", e.what());
    throw;
  }
}

void TEVAL::EvalExps(TStringList* slist) {
  FlushPendingWrites();
  if (!slist || slist->Count() == 0) return;
  // ExprSet still points to the caller's list after the run, so the list has to outlive any later
  // EvalExprSet call.
  ExprSet = slist;
  EvalExprSet(0);
}
