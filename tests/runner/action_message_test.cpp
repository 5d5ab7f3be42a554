// The task "send" on PostgreSQL and MariaDB: one row per recipient in the
// message table of the recipient's group number, the transaction reference,
// the message number shared by one send, texts stored as written, and the
// failure that keeps the recipients already written.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "runner/uDoCoreAction.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

class ActionMessage : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h25msgs"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "boss";
    KeepTrace(g);
  }
  void Prepare() override {
    // Group numbers: sales 1, admin 2; "lost" has no message table and
    // "nogroup" no number.
    for (const char* row : {"'ann', 'sales', 1", "'bob', 'sales', 1", "'cid', 'sales', 1", "'dan', 'admin', 2",
                            "'eve', 'nogroup', null", "'fay', 'lost', 3"})
      Exec(std::string("insert into qnusers (username, usergroup, groupno) values (") + row + ")");
    // The project comes with the table of group 2; that of group 1 is the
    // site's own.
    Exec("create table msgs1 as select * from msgs2 where 1 = 0");
    act = std::make_unique<TDoCoreAction>(prov.get());
  }
  // Sends a message; msg is the content of its msg element.
  std::string Send(const std::string& groups, const std::string& users,
                   const std::string& msg = "<l0><a>Stock is low</a></l0>", const std::string& withdata = "") {
    const std::string inner = "<p>" + (withdata.empty() ? "" : "<withdata>" + withdata + "</withdata>") +
                              "<groups>" + groups + "</groups><users>" + users + "</users><msg>" + msg + "</msg></p>";
    doc = LoadXMLData("<root><act localnum=\"1\"><s op=\"5\" task=\"send\">" + inner + "</s></act></root>");
    act->root = doc->DocumentElement().ChildNodes()[0];
    try {
      return act->Execute();
    } catch (const Exception& e) {
      return "raised: " + std::string(e.what());
    }
  }
  // Rows of a message table: recipient, sender, sname, recordid, msgno.
  std::vector<std::string> Rows(const std::string& table) {
    std::vector<std::string> out;
    auto r = db->Session().Execute(
        "select msgto, msgfrom, sname, recordid, msgno from " + table + " order by msgno, msgto", {});
    for (int i = 0; r && i < r->RowCount(); ++i) {
      std::string row;
      for (int c = 0; c < r->ColumnCount(); ++c) row += (c ? "|" : "") + std::string(r->Value(i, c));
      out.push_back(row);
    }
    return out;
  }
  void Clear() {
    Exec("delete from msgs1");
    Exec("delete from msgs2");
  }
  using Rowset = std::vector<std::string>;
  std::unique_ptr<TDoCoreAction> act;
  IXMLDocument doc;
};

TEST_P(ActionMessage, GroupsAndUsersGetOneRowEach) {
  act->CoreParser->RegisterVar("who", 'c', "dan");
  const struct {
    const char* groups;
    const char* users;
    Rowset msgs1, msgs2;
  } cases[] = {
      {"sales", "", {"ann|boss|||1", "bob|boss|||1", "cid|boss|||1"}, {}},
      // The text after the last comma is an item as well.
      {"admin,sales", "", {"ann|boss|||1", "bob|boss|||1", "cid|boss|||1"}, {"dan|boss|||1"}},
      {"", "bob, :who,", {"bob|boss|||1"}, {"dan|boss|||1"}},
      {"sales", "ann", {"ann|boss|||1", "ann|boss|||1", "bob|boss|||1", "cid|boss|||1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.groups) + " / " + c.users);
    Clear();
    EXPECT_EQ(Send(c.groups, c.users), "Done");
    EXPECT_EQ(Rows("msgs1"), c.msgs1);
    EXPECT_EQ(Rows("msgs2"), c.msgs2);
  }
  // The rows of one send share their time.
  EXPECT_EQ(Column("select count(distinct msgtime) from msgs1").at(0), "1");
}

TEST_P(ActionMessage, TheTransactionReferenceNeedsWithdataTrueExactly) {
  act->transid = "sales";
  act->RecId = "1001";
  const struct {
    const char* stype;
    const char* withdata;
    const char* row;
  } cases[] = {
      {"tstructs", "True", "dan|boss|tsales|1001|1"},
      {"tstructs", "true", "dan|boss|||1"},
      {"iviews", "True", "dan|boss|tsales|1001|1"},
      {"lviews", "True", "dan|boss|||1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stype) + " " + c.withdata);
    Clear();
    act->stype = c.stype;
    EXPECT_EQ(Send("", "dan", "<l0><a>x</a></l0>", c.withdata), "Done");
    EXPECT_EQ(Rows("msgs2"), Rowset{c.row});
  }
  const int recordLines = std::count(trace.begin(), trace.end(), "Record ID 1001");
  EXPECT_EQ(recordLines, 2 + 1);  // twice for a transaction, once for an iview
}

TEST_P(ActionMessage, TheTextIsStoredAsWritten) {
  act->CoreParser->RegisterVar("docno", 'c', "INV/7");
  const struct {
    std::string msg, text;
  } cases[] = {
      {"<l0><a>it's \"quoted\" \\ back\\slash</a></l0>", " it's \"quoted\" \\ back\\slash"},
      // A piece with a colon is a reference: of a variable, or of an earlier
      // task, which no host gives here.
      {"<l0><a>Order</a><b>:task.docno</b><c>docno:</c></l0>", " Order  "},
      {"<l0>Order :docno</l0><l1><a>two</a></l1>", "  two"},
      // Text right under msg holds no pieces.
      {"Only text", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    Clear();
    EXPECT_EQ(Send("", "dan", c.msg), "Done");
    EXPECT_EQ(Column("select msg from msgs2"), Rowset{c.text});
  }
  EXPECT_EQ(Send("", "dan", "<l0><a>x</a><b>docno</b></l0>"), "Done");
  EXPECT_TRUE(Traced("Message :  x docno"));
}

// Each send takes the next number of its table; earlier messages keep theirs,
// also those stamped in the same second.
TEST_P(ActionMessage, EachSendTakesTheNextNumber) {
  Exec(std::string("insert into msgs1 (msgtime, msg, msgfrom, msgto, msgno) values (") +
       (db->Pg() ? "localtimestamp(0)" : "now()") + ", 'old', 'x', 'ann', 7)");
  EXPECT_EQ(Send("sales", ""), "Done");
  EXPECT_EQ(Send("", "bob,dan"), "Done");
  EXPECT_EQ(Column("select msgno from msgs1 order by msgno, msgto"),
            (Rowset{"7", "8", "8", "8", "9"}));
  EXPECT_EQ(Column("select msgno from msgs2"), Rowset{"1"});
}

TEST_P(ActionMessage, AMissingTableStopsTheSendAndKeepsWhatWasWritten) {
  const std::string failed = "Message table not found.... cannot send message...";
  const struct {
    const char* groups;
    const char* users;
    Rowset msgs1;
  } cases[] = {
      {"", "ann,fay,bob", {"ann|boss|||1"}},
      {"", "ann,zed,bob", {"ann|boss|||1"}},
      {"", "ann,eve", {"ann|boss|||1"}},
      {"sales,nobody", "", {"ann|boss|||1", "bob|boss|||1", "cid|boss|||1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.groups) + " / " + c.users);
    Clear();
    // The failure is the task's result: the action goes on.
    EXPECT_EQ(Send(c.groups, c.users), failed);
    EXPECT_EQ(Rows("msgs1"), c.msgs1);
  }
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\SendMessage - " + failed), std::string::npos) << ErrorLog();
  EXPECT_EQ(Send("", "ann"), "Done");
}

TEST_P(ActionMessage, ADefinitionWithoutMsgFailsTheTask) {
  doc = LoadXMLData("<root><act localnum=\"1\"><s op=\"5\" task=\"send\"><p><users>ann</users></p></s></act></root>");
  act->root = doc->DocumentElement().ChildNodes()[0];
  EXPECT_THROW(act->Execute(), Exception);
  EXPECT_TRUE(Rows("msgs1").empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ActionMessage, ::testing::Values("postgre", "mysql"));

}  // namespace
