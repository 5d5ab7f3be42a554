// The task "send": an internal message of the platform, one row per
// recipient in the message table of the recipient's group number ("msgs"
// followed by qnusers.groupno), optionally tied to the current transaction.
// The inbox lists a table by msgno, newest first, and deletes a message by
// its sender and msgtime, so the rows of one send share both.

#include <map>
#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

constexpr const char* kNoTable = "Message table not found.... cannot send message...";

// The items of a comma list, trimmed; empty items name nobody.
std::vector<std::string> ListItems(const std::string& list) {
  std::vector<std::string> items;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    const std::string item = Trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) return items;
    from = comma + 1;
  }
}

std::string PieceText(const IXMLNode& piece) {
  return piece.NodeType() == ntElement ? piece.Text() : piece.NodeValue();
}

}  // namespace

std::string TDoCoreAction::SendMessage(IXMLNode node) {
  Error_msg.clear();
  Trace("Executing Send Service");
  RequireProvider("Sending a message");
  const std::string withdata = ParamText(node, "withdata");
  Trace("With Data " + withdata);
  std::string sname, recordid;
  if (withdata == "True") {
    if (stype == "tstructs") {
      sname = "t" + transid;
      recordid = StoreData ? IntToStr(StoreData->LastSavedRecordId) : RecId;
      Trace("Record ID " + recordid);
    } else if (stype == "iviews") {
      sname = "t" + transid;
      recordid = RecId;
    }
  }
  Trace("Record ID " + recordid);

  const std::string dbtype = zyv->dbm->Connection ? zyv->dbm->Connection->DbType : gf_->dbase;
  const TDateTime now = zyv->dbm->GetServerDateTime();
  Trace("System Date " + gf_->ConvertToDBDateTime(dbtype, now));
  const std::string groups = ParamText(node, "groups");
  const std::string users = ParamText(node, "users");
  Trace("Group " + groups);
  Trace("Users " + users);

  IXMLNode msg = node.ChildNodes().FindNode("msg");
  if (!msg) throw Exception("The send task has no msg element");
  std::string message;
  IXMLNodeList parts = msg.ChildNodes();
  for (int i = 0; i < parts.Count(); ++i) {
    IXMLNodeList pieces = parts[i].ChildNodes();
    for (int j = 0; j < pieces.Count(); ++j) {
      std::string piece = PieceText(pieces[j]);
      if (piece.find(':') != std::string::npos) piece = GetParamValue(piece);
      message += " " + piece;
    }
  }
  Trace("Message : " + message);

  std::unique_ptr<TXDS> x = zyv->dbm->GetXDS(nullptr);
  try {
    // One number per message table for the whole send, taken before its
    // first row goes in; no other row of the table is touched.
    std::map<std::string, std::string> msgnos;
    auto send = [&](const std::string& table, const std::string& recipient) {
      auto no = msgnos.find(table);
      if (no == msgnos.end()) {
        x->close();
        x->SetSqlText("select " + gf_->SqlNull + "(max(msgno),0)+1 as nextno from " + table);
        x->open();
        no = msgnos.emplace(table, x->fieldbyname("nextno")->AsString()).first;
        x->close();
      }
      x->Submit("msgtime", DateTimeToStr(now), "d");
      x->Submit("msg", message, "c");
      x->Submit("msgfrom", gf_->username, "c");
      x->Submit("msgto", recipient, "c");
      x->Submit("sname", sname, "c");
      x->Submit("recordid", recordid, "c");
      x->Submit("msgno", no->second, "n");
      x->insert(table);
    };
    // The recipients of one lookup and the table of their group number.
    auto lookup = [&](const std::string& sql, const std::string& param, const std::string& value,
                      bool firstRowOnly) {
      x->close();
      x->SetSqlText(sql);
      x->parambyname(param)->SetAsString(value);
      x->open();
      std::vector<std::pair<std::string, std::string>> found;
      for (; !x->eof(); x->next()) {
        found.emplace_back(x->fieldbyname("username")->AsString(), x->fieldbyname("groupno")->AsString());
        if (firstRowOnly) break;
      }
      x->close();
      const std::string groupno = found.empty() ? "" : Trim(found.front().second);
      // Nobody found, or a user without a group: there is no table to write.
      if (groupno.empty()) throw Exception(kNoTable);
      const std::string table = "msgs" + groupno;
      if (!zyv->TableFound(table)) throw Exception(kNoTable);
      for (const auto& f : found) send(table, f.first);
    };

    if (!Trim(groups).empty())
      for (const std::string& group : ListItems(groups))
        lookup("select username,groupno from qnusers where usergroup = :gname", "gname", group, false);
    if (!Trim(users).empty())
      for (std::string user : ListItems(users)) {
        if (user[0] == ':') user = GetParamValue(user.substr(1));
        lookup("select username,groupno  from qnusers where username = :uname", "uname", user, true);
      }
  } catch (const std::exception& e) {
    std::string m = e.what();
    if (m.empty()) m = "The message could not be sent";
    x->ClearEdit();
    x->close();
    LogError("SendMessage", m);
    return m;
  }
  x->close();
  return "Done";
}
