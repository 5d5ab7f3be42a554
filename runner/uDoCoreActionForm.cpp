// The form-control tasks: what the host is to do with frames, fields and
// buttons of the transaction form ("field access"), the message composed
// from lines with variable references ("show message"), and the variable
// formatted as an SQL value.

#include <algorithm>
#include <cstdio>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

// Rounds of substitution in one message line, and the length a line may
// reach through them: values that hold references of their own are scanned
// again, and a value that brings its token back must not keep a line
// growing or looping. A round that would take the line past the length is
// not taken.
constexpr int kMaxRounds = 100;
constexpr size_t kMaxLineLength = 64 * 1024;

std::string Action(const IXMLNode& item) { return LowerCase(Trim(item.Attribute("v"))); }

// The name under which the host knows a field's control: grid fields carry
// the row (three digits at least) and the frame number.
std::string ComponentName(const TFld& fld, int row) {
  if (!fld.AsGrid) return fld.FieldName + "000F0";
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", row);
  return fld.FieldName + digits + "F" + std::to_string(fld.FrameNo);
}

}  // namespace

void TDoCoreAction::FieldAccess(IXMLNode node) {
  IXMLNodeList list = node.ChildNodes();
  if (IXMLNode ro = list.FindNode("readonlytrans"))
    formControlNode += std::string("{\"readonlytrans\":\"") + (ro.Text() == "True" ? "yes" : "no") + "\"},";

  for (const IXMLNode& dc : ChildElements(list.FindNode("dcvalues"))) {
    const std::string action = Action(dc);
    if (!action.empty())
      formControlNode += "{\"dc\":\"" + dc.Attribute("n") + "\",\"dcact\":\"" + action + "\"},";
  }

  // Fields are known only through the transaction in memory.
  if (StoreData && StoreData->structdef) {
    for (const IXMLNode& f : ChildElements(list.FindNode("fieldvalues"))) {
      const std::string action = Action(f);
      if (action.empty()) continue;
      const TFld* fld = StoreData->structdef->GetField(f.Attribute("n"));
      if (!fld) continue;
      const int rows = fld->AsGrid ? std::max(1, StoreData->GetRowCount(fld->FrameNo)) : 1;
      for (int r = 1; r <= rows; ++r)
        formControlNode +=
            "{\"fldname\":\"" + ComponentName(*fld, r) + "\",\"fldact\":\"" + action + "\"},";
    }
  }

  for (const IXMLNode& b : ChildElements(list.FindNode("btnvalues"))) {
    const std::string action = Action(b);
    if (!action.empty())
      formControlNode += "{\"btnname\":\"" + b.Attribute("n") + "\",\"btnact\":\"" + action + "\"},";
  }
}

std::string TDoCoreAction::showUserMessage(IXMLNode node) {
  try {
    const std::vector<IXMLNode> holders = ChildElements(node);
    if (holders.empty()) throw Exception("The message to show has no lines");
    IXMLNode holder = holders.front();
    std::string message;
    const int count = holder.ChildNodes().Count();
    for (int i = 0; i < count; ++i) {
      std::string line = ParamText(holder, "l" + std::to_string(i));
      for (int round = 0; round < kMaxRounds; ++round) {
        const size_t at = line.find(':');
        if (at == std::string::npos) break;
        const size_t end = line.find(' ', at);
        const std::string token = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string next = StringReplace(line, token, CoreParser->GetVarValue(token.substr(1)));
        if (next == line || next.size() > kMaxLineLength) break;
        line = next;
      }
      message += line + " ";
    }
    return message;
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("showUserMessage", Error_msg);
    return Error_msg;
  }
}

std::string TDoCoreAction::GetPValue(const std::string& pName) {
  const std::string value = CoreParser->GetVarValue(pName);
  const std::string type = CoreParser->LastVarType;
  if (type.empty()) return "''";
  if (type == "c" || type == "t") return cxds ? cxds->Quote(value) : QuotedStr(value);
  if (type == "d") {
    const TDateTime dt = StrToDateTime(value);
    const std::string dbtype =
        zyv && zyv->dbm && zyv->dbm->Connection ? zyv->dbm->Connection->DbType : gf_->dbase;
    return StringReplace(gf_->DbDateString, ":value", gf_->ConvertToDBDateTime(dbtype, dt));
  }
  return value;
}
