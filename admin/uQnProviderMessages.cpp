// The users' internal mailbox: one "qnmessage" row per message and
// recipient, each side of a row moving from its list (0) to the deleted
// items (1) to gone (2); rows both sides let go move to "qnmessage_archive".
//
// Message ids reach the statements as bound numbers; names and searches as
// literals of the kind. The current user is gf.username, compared
// case-blind on both sides.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Sends, lists, reads, marks and deletes the rows of qnmessage for the current user. A send to
// several recipients becomes several rows tied by one groupid, and the first of them also keeps
// the whole recipient list in towhoms; the lists, the reader and the deletion build on that
// layout. The lists run on a data set of their own, while the other methods use the provider's
// shared x and q and close them before returning. A failure is answered as text or in the
// attribute error.
const char* const kColumns = "msgid,groupid,fromwhom,towhom,fromstatus,tostatus,readstatus,message,upddatetime";
// The head row answers with its whole list under the name towhom, so both halves of the UNION and
// the code reading the rows use one set of column names.
const char* const kHeadColumns = "msgid,groupid,fromwhom,towhoms towhom,fromstatus,tostatus,readstatus,message,upddatetime";
const char* const kSingleColumns = "msgid,groupid,fromwhom, towhom,fromstatus,tostatus,readstatus,message,upddatetime";

std::string ErrorText(const std::string& message) { return "<error>" + message + "</error>"; }

}  // namespace

int64_t TQnProvider::MessageId(const std::string& msgid) {
  int64_t id = 0;
  if (!TryStrToInt64(Trim(msgid), id)) throw Exception("\"" + msgid + "\" is not a valid message id");
  return id;
}

// Writes one row per recipient: "anna; ben;" gives two rows with one group number, while "anna"
// alone gives one row with group 0. A failure returns its text in place of "done".
std::string TQnProvider::MessageSent(const std::string& fromwhom, const std::string& towhom,
                                     const std::string& msgstring) {
  try {
    // Record ids of the connection: unique across runs, so a group is only
    // ever the rows of one send.
    const int64_t group = towhom.find(';') == std::string::npos ? 0 : dbm->Gen_id(dbm->Connection);
    const TFormatSettings& fs = FormatSettings();
    // Taken once, so the rows of one send carry the same time. GetAllMessages cuts this text by
    // position for its sort, so the two formats decide whether the lists come newest first.
    const std::string sent = FormatDateTime(fs.ShortDateFormat + " " + fs.LongTimeFormat, dbm->GetServerDateTime());
    const std::string list = Trim(towhom);
    bool head = group > 0;
    for (const std::string& part : SplitByChar(list, ';')) {
      const std::string recipient = TrimLeft(part);
      if (recipient.empty()) continue;
      const std::string id = IntToStr(dbm->Gen_id(dbm->Connection));
      x->Submit("msgid", id, "n");
      x->Submit("groupid", IntToStr(group), "n");
      x->Submit("fromwhom", fromwhom, "c");
      x->Submit("towhom", recipient, "c");
      if (head) x->Submit("towhoms", list, "c");
      // Cleared after the first stored row; empty parts skip past it, so a list starting with ";"
      // still gets its head row. Without one, the sender's lists would not show the send.
      head = false;
      x->Submit("message", msgstring, "c");
      x->Submit("upddatetime", sent, "c");
      x->Submit("fromstatus", "0", "n");
      x->Submit("tostatus", "0", "n");
      x->Submit("readstatus", "0", "n");
      x->AddOrEdit("qnmessage", "msgid =" + id);
    }
    x->close();
    return "done";
  } catch (const std::exception& e) {
    x->ClearEdit();
    x->close();
    return e.what();
  }
}

// Builds the inner select for the list loc names, wraps it for sorting, counts it, cuts it to a
// page and turns the page into row_R, row_S or row_D elements.
IXMLDocument TQnProvider::GetAllMessages(const std::string& loc, const std::string& fs) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  std::unique_ptr<TXDS> b = dbm->GetXDS(nullptr);
  b->Setbuffered(true);
  try {
    const std::string& L = gf().SQLLower;
    const std::string user = b->Quote(LowerCase(gf().username));
    const std::string search = fs.empty() ? "" : " AND " + L + "(message) like " + b->Quote("%" + LowerCase(fs) + "%");
    const std::string to = L + "(TOWHOM) = " + user, from = L + "(FROMWHOM) = " + user;
    auto received = [&](const char* status) {
      return std::string("SELECT ") + kColumns + " FROM QNMESSAGE   WHERE " + to + " AND TOSTATUS = " + status + " " + search;
    };
    // A group send is one entry for its sender, so the row holding towhoms stands for the rest.
    auto heads = [&](const char* status) {
      return std::string("SELECT ") + kHeadColumns + " FROM QNMESSAGE WHERE " + from + " AND FROMSTATUS = " + status +
             " AND GROUPID > 0 AND TOWHOMS IS NOT NULL " + search;
    };
    auto singles = [&](const char* status) {
      return std::string("SELECT ") + kSingleColumns + " FROM QNMESSAGE " + "WHERE " + from + " AND FROMSTATUS = " +
             status + " AND GROUPID = 0 " + search;
    };
    std::string sql;
    if (loc == "R")
      sql = received("0");
    else if (loc == "S")
      sql = heads("0") + "UNION " + singles("0");
    else if (loc == "D")
      sql = heads("1") + "UNION " + singles("1") + "UNION " + received("1");
    else
      throw Exception("\"" + loc + "\" is no message list: use R, S or D");
    // Newest first by the parts of the "dd/mm/yyyy hh:nn:ss" text (a text
    // of another form sorts without failing); the id keeps rows of one
    // second in one order from page to page.
    const std::string S = StatementDialectOf(LowerCase(dbm->Connection->DbType)).Substring;
    // Positions count from 1: in "25/12/2023 09:05:00" the year is 4 characters from 7, the month
    // 2 from 4, the day 2 from 1 and the time 8 from 12.
    auto part = [&](const char* from_, const char* len, const char* as) {
      return "," + S + "(upddatetime," + from_ + "," + len + ") " + as;
    };
    sql = "select qm.*" + part("7", "4", "msgyear") + part("4", "2", "msgmonth") + part("1", "2", "msgday") +
          part("12", "8", "msgtime") + " from (" + sql +
          ") qm order by msgyear desc,msgmonth desc,msgday desc,msgtime desc,msgid desc";
    // Counted on the unpaged statement; after the next step the figure would cover one page.
    CountPagedTotal(*b, sql);
    sql = dbm->ChangeSqlForPagination(sql, false);
    gf().Trace("SQL:" + sql);
    b->close();
    b->SetStatement(sql);
    b->open();
    gf().Trace("Open Successfully");
    const std::pair<const char*, const char*> cols[] = {
        {"msgid", "msgid"},           {"groupid", "groupid"},   {"upddatetime", "upddatetime"},
        {"fromwhom", "fromwhom"},     {"towhom", "towhom"},     {"fromstatus", "fromstatus"},
        {"tostatus", "tostatus"},     {"read", "readstatus"},   {"message", "message"}};
    for (; !b->eof(); b->next()) {
      IXMLNode row = root.AddChild("row_" + loc);
      for (const auto& [element, column] : cols) row.AddChild(element).SetText(b->fieldbyname(column)->AsString());
    }
    b->close();
    root.SetAttribute("total_rows", IntToStr(gf().pagination_totalrows));
  } catch (const std::exception& e) {
    b->close();
    root.SetAttribute("error", e.what());
  }
  return doc;
}

// A message that does not exist and one between other users give the same answer, an empty root.
IXMLDocument TQnProvider::GetMessage(const std::string& msgid) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  try {
    const int64_t id = MessageId(msgid);
    x->close();
    x->SetSqlText("select fromwhom,towhom,towhoms,message from qnmessage where msgid = :msgid");
    x->AssignParam(0, IntToStr(id), "n");
    x->open();
    if (!x->eof()) {
      const std::string me = LowerCase(gf().username);
      const std::string sender = x->fieldbyname("fromwhom")->AsString();
      const std::string recipient = x->fieldbyname("towhom")->AsString();
      const std::string list = x->fieldbyname("towhoms")->AsString();
      const std::string text = x->fieldbyname("message")->AsString();
      if (LowerCase(sender) == me || LowerCase(recipient) == me) {
        root.AddChild("fromwhom").SetText(sender);
        // MessageSent fills towhoms on the head row alone; for the other rows of a group the
        // single recipient is shown.
        root.AddChild("towhom").SetText(list.empty() ? recipient : list);
        root.AddChild("message").SetText(text);
      }
    }
    x->close();
  } catch (const std::exception& e) {
    x->close();
    root.SetAttribute("error", e.what());
  }
  return doc;
}

std::string TQnProvider::MessageSetReadStatus(const std::string& msgid) {
  try {
    const int64_t id = MessageId(msgid);
    // The name test lets only the recipient mark a message. For another user no row matches, and
    // the answer is still "done".
    ExecSQL("update qnmessage set readstatus = 1 where msgid = :msgid and " + gf().SQLLower + "(towhom) = " +
                q->Quote(LowerCase(gf().username)),
            IntToStr(id), "n", false);
    q->close();
    return "done";
  } catch (const std::exception& e) {
    q->close();
    return ErrorText(e.what());
  }
}

// Moves the user's own side of the message one step, then sweeps finished rows to the archive. The
// row is read first because its sender, recipient and group decide which update runs; an unknown
// id or a message between others changes no status.
std::string TQnProvider::MessageDelete(const std::string& msgid) {
  try {
    const int64_t id = MessageId(msgid);
    const std::string sid = IntToStr(id);
    x->close();
    x->SetSqlText("select groupid,towhom,fromwhom from qnmessage where msgid = :msgid");
    x->AssignParam(0, sid, "n");
    x->open();
    const bool found = !x->eof();
    int64_t group = 0;
    std::string sender, recipient;
    if (found) {
      TryStrToInt64(Trim(x->fieldbyname("groupid")->AsString()), group);
      sender = LowerCase(x->fieldbyname("fromwhom")->AsString());
      recipient = LowerCase(x->fieldbyname("towhom")->AsString());
    }
    x->close();
    const std::string me = LowerCase(gf().username);
    const std::string& L = gf().SQLLower;
    RunInTransaction([&] {
      // A side moves one step and never past "gone" (2), where the
      // archiving finds it. The sender test comes first: a message to
      // oneself moves on its sender side.
      if (found && sender == me) {
        // The sender's list shows a group once, so one delete moves its rows together: with three
        // recipients, three rows go from fromstatus 0 to 1, and a second delete takes them to 2.
        // Their tostatus is left to the recipients.
        if (group == 0)
          ExecSQL("update qnmessage set fromstatus = fromstatus + 1 where msgid = :msgid and fromstatus < 2", sid, "n",
                  false);
        else
          // Rows of older sends may share a group number with another
          // sender's: only the current user's rows move.
          ExecSQL("update qnmessage set fromstatus = fromstatus + 1 where groupid = :groupid and fromstatus < 2 and " +
                      L + "(fromwhom) = " + q->Quote(me),
                  IntToStr(group), "n", false);
      } else if (found && recipient == me) {
        ExecSQL("update qnmessage set tostatus = tostatus + 1 where msgid = :msgid and tostatus < 2", sid, "n", false);
      }
      // The copy must come before the delete and use the same condition, or rows would vanish
      // unarchived. The select * matches columns by position, so both tables need the same columns
      // in the same order. The sweep takes all finished rows, not just this message.
      ExecSQL("insert into qnmessage_archive select * from qnmessage where fromstatus=2 and tostatus=2", "", "", false);
      ExecSQL("delete from qnmessage where fromstatus = 2 and tostatus =2", "", "", false);
      q->close();
    });
    return "done";
  } catch (const std::exception& e) {
    x->close();
    q->close();
    return ErrorText(e.what());
  }
}
