// The condition text of an attachment: parts such as "(amount Greater Than
// 1000)" joined by " And " and " Or ", turned into one element per part for
// the definition screens; and replacing the stored condition of a workflow.
#include <iterator>
#include <string>

#include "platform/rtl/StrUtils.h"
#include "workflow/uWorkFlow.h"

namespace {

struct TOperatorWord {
  const char* word;
  const char* symbol;
};

// Searched in this order: a longer word that holds a shorter one comes
// first, so "Not Equal to" is never read as "Equal to". The first six
// compare with one value, the others take a list after a ".".
constexpr TOperatorWord kOperators[] = {
    {"Less Than or Equal to", "<="},
    {"Greater Than or Equal to", ">="},
    {"Not Equal to", "#"},
    {"Equal to", "="},
    {"Less Than", "<"},
    {"Greater Than", ">"},
    {"Between", "."},
    {"Not Contains", "."},
    {"Contains", "."},
    {"Is Empty", "."},
};
constexpr int kComparisons = 6;
constexpr int kIsEmpty = 9;

// The joins count only written exactly so, with one blank on each side.
const std::string kAnd = " And ";
const std::string kOr = " Or ";

bool HasJoin(const std::string& s) {
  return s.find(kAnd) != std::string::npos || s.find(kOr) != std::string::npos;
}

}  // namespace

void TWorkflow::ExtractFldFromConditon(const std::string& exprstr, IXMLNode Wfcondtext) {
  // Stored condition texts were cut by this scan; its quirks (the blank the
  // first part starts with, a part without parentheses losing its last two
  // characters) stay as they are.
  std::string acc = " ";
  std::string rest = exprstr;
  int n = 1;
  while (!rest.empty()) {
    size_t stop = rest.size();  // 0-based index of the blank that closes the join
    for (size_t i = 0; i < rest.size(); ++i) {
      acc += rest[i];
      if (HasJoin(acc)) {
        stop = i;
        break;
      }
    }
    acc = TrimLeft(acc);
    std::string part, joiner;
    const size_t andAt = acc.find(kAnd);
    const size_t orAt = acc.find(kOr);
    if (andAt != std::string::npos) {
      part = Trim(acc.substr(0, andAt + 1));
      joiner = "And";
    } else if (orAt != std::string::npos) {
      part = Trim(acc.substr(0, orAt + 1));
      joiner = "Or";
    } else {
      part = Trim(rest);
    }
    part = Trim(Copy(part, Pos("(", part) + 1, static_cast<int>(part.size()) - 2));
    ParseConditionPart(part, Wfcondtext, n, joiner);
    if (!joiner.empty()) ++n;
    rest = stop < rest.size() ? rest.substr(stop) : std::string();
    acc.clear();
  }
}

void TWorkflow::ParseConditionPart(const std::string& part, IXMLNode node, int index,
                                   const std::string& joiner) {
  std::string field, op, v1, v2;
  int found = -1;
  for (int k = 0; k < static_cast<int>(std::size(kOperators)); ++k)
    if (part.find(kOperators[k].word) != std::string::npos) {
      found = k;
      break;
    }
  if (found >= 0) {
    const std::string symbol = kOperators[found].symbol;
    const std::string s = gf().FindAndReplace(part, kOperators[found].word, symbol);
    const size_t at = s.find(symbol);
    op = kOperators[found].word;
    field = s.substr(0, at);
    const std::string after = s.substr(at + symbol.size());
    if (found < kComparisons) {
      v1 = Trim(after);
    } else if (found == kIsEmpty) {
      field = Trim(field);
    } else {
      const std::string value = Trim(after);
      const size_t comma = value.find(',');
      if (comma == std::string::npos) {
        v1 = value;
      } else {
        v1 = value.substr(0, comma);
        v2 = value.substr(comma + 1);
      }
    }
  }
  IXMLNode l = node.AddChild("l" + std::to_string(index));
  l.AddChild("f").SetText(Trim(field));
  l.AddChild("o").SetText(Trim(op));
  l.AddChild("v1").SetText(v1);
  l.AddChild("v2").SetText(v2);
  l.AddChild("j").SetText(joiner);
}

void TWorkflow::RemoveCondition(const std::string& wkid, const std::string& Wf_condition,
                                const std::string& CONDTEXT) {
  ++Qnpro->dbm->TableChanges;
  std::unique_ptr<TXDS> x = Qnpro->dbm->GetXDS(nullptr);
  x->Setbuffered(true);
  // No blank before "where": the literal's closing quote ends the value.
  x->SetStatement("update  Qnattachworkflow set WF_CONDITION =" + x->Quote(Wf_condition) +
                  ", CONDTEXT =" + x->Quote(CONDTEXT) + "where wkid =" + x->Quote(wkid));
  x->execsql();
}
