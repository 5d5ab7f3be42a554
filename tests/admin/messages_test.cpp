// The internal mailbox on PostgreSQL and MariaDB: a message to three users
// from sending to the archive, messages of other users left alone, the
// lists newest first across a month's end with a search and paging, and
// the failure answers.

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

// The tests act as whoever gf->username names, and the provider decides by that name which rows a
// call may see or change. Because calls on another user's message still answer "done", the tests
// check the stored rows as well as the answers.
class AdminMessages : public AdminServerTest {
 protected:
  // The "row_" elements' children named child, joined by "|".
  static std::string Listed(const IXMLDocument& doc, const std::string& child) {
    std::string all;
    const IXMLNodeList rows = doc->DocumentElement().ChildNodes();
    // The separator goes in front of every row but the first, so two rows give "2|4" and a list
    // without rows gives "".
    for (int i = 0; i < rows.Count(); ++i) all += (i ? "|" : "") + rows[i].ChildNodes().FindNode(child).Text();
    return all;
  }
  std::string As(const std::string& user, const std::function<std::string()>& call) {
    // The call runs while the name is swapped and hands back finished text, so nothing is
    // evaluated later under the wrong user.
    const std::string was = gf->username;
    gf->username = user;
    const std::string r = call();
    gf->username = was;
    return r;
  }
  // Ordering by lower(towhom) gives mira, Ravi, sita on both servers, whatever their collation
  // does with capitals.
  std::string States() { return Rows("select towhom, fromstatus, tostatus from qnmessage order by lower(towhom)"); }
};

// One message becomes one row per recipient, and the first row is the head that carries the whole
// list. A sender's delete raises fromstatus on the group's rows, while a recipient's delete raises
// tostatus on that recipient's row. Each goes from 0 to 1 (deleted items) to 2 (gone), and a row
// that reaches 2,2 moves to the archive.
TEST_P(AdminMessages, AGroupMessageFromSendingToTheArchive) {
  // The stray blanks and the empty part between the two semicolons must not produce a recipient:
  // three names, three rows.
  ASSERT_EQ(prov->MessageSent("Admin", " Ravi; mira;;sita; ", "Hello team"), "done");
  EXPECT_EQ(Rows("select towhom, towhoms, message, readstatus from qnmessage order by msgid"),
            "Ravi,Ravi; mira;;sita;,Hello team,0|mira,,Hello team,0|sita,,Hello team,0");
  for (const auto& t : Column("select upddatetime from qnmessage"))
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)"))) << t;
  // The copies are tied together by one shared groupid other than 0, since 0 is what a message to
  // a single user gets.
  const auto groups = Column("select distinct groupid from qnmessage");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_NE(groups[0], "0");
  const std::string head = Column("select msgid from qnmessage where towhoms is not null")[0];
  const std::string toMira = Column("select msgid from qnmessage where towhom = 'mira'")[0];

  gf->pagination_pageno = 0;
  // The sender sees the head once, with the whole list.
  IXMLDocument sent = prov->GetAllMessages("S", "");
  EXPECT_EQ(Listed(sent, "towhom"), "Ravi; mira;;sita;");
  EXPECT_EQ(sent->DocumentElement().ChildNodes()[0].NodeName(), "row_S");
  // A current user spelt in capitals gets what was sent to the name.
  EXPECT_EQ(As("MIRA", [&] { return Listed(prov->GetAllMessages("R", ""), "msgid"); }), toMira);
  // Mira is on the head's list, but the head row itself is addressed to Ravi, so she gets an empty
  // root for it and has to use her own row's id.
  EXPECT_EQ(As("MIRA", [&] { return prov->GetMessage(head)->DocumentElement().XML(); }), "<root/>");
  EXPECT_EQ(As("RAVI", [&] { return prov->GetMessage(head)->DocumentElement().XML(); }),
            "<root><fromwhom>Admin</fromwhom><towhom>Ravi; mira;;sita;</towhom><message>Hello team</message></root>");
  // The head is not Mira's row, so this call changes nothing although it answers "done"; the query
  // below finds just her own row marked as read.
  EXPECT_EQ(As("Mira", [&] { return prov->MessageSetReadStatus(head); }), "done");
  EXPECT_EQ(As("Mira", [&] { return prov->MessageSetReadStatus(toMira); }), "done");
  EXPECT_EQ(Rows("select towhom from qnmessage where readstatus = 1"), "mira");

  // The sender's delete moves the whole group to the deleted items, shown once.
  EXPECT_EQ(prov->MessageDelete(head), "done");
  // Only the head's id was passed, yet all three rows carry fromstatus 1; the recipients' tostatus
  // stays 0.
  EXPECT_EQ(States(), "mira,1,0|Ravi,1,0|sita,1,0");
  EXPECT_EQ(Listed(prov->GetAllMessages("D", ""), "towhom"), "Ravi; mira;;sita;");
  EXPECT_EQ(Listed(prov->GetAllMessages("S", ""), "towhom"), "");
  // This second delete takes fromstatus from 1 to 2, and the third finds it at 2 and leaves it
  // there.
  EXPECT_EQ(prov->MessageDelete(head), "done");
  EXPECT_EQ(prov->MessageDelete(head), "done");  // gone stays gone
  EXPECT_EQ(States(), "mira,2,0|Ravi,2,0|sita,2,0");
  // Two deletes under two spellings take mira's tostatus from 0 to 2. Her fromstatus is already 2,
  // so the second one completes the pair and archives the row.
  for (const char* who : {"mira", "MIRA"})
    EXPECT_EQ(As(who, [&] { return prov->MessageDelete(toMira); }), "done");
  EXPECT_EQ(States(), "Ravi,2,0|sita,2,0");
  EXPECT_EQ(Rows("select towhom, fromstatus, tostatus from qnmessage_archive"), "mira,2,2");
}

// The acting user is neither sender nor recipient here. Reads come back empty, and writes answer
// "done" just as they do for an id that does not exist, so the unchanged row is the real check.
TEST_P(AdminMessages, OtherUsersMessagesStayInvisibleAndUntouched) {
  ASSERT_EQ(prov->MessageSent("sita", "mira", "private"), "done");
  const std::string id = Column("select msgid from qnmessage")[0];
  EXPECT_EQ(Rows("select groupid, towhoms from qnmessage"), "0,");
  gf->pagination_pageno = 0;
  for (const char* loc : {"R", "S", "D"}) EXPECT_EQ(Listed(prov->GetAllMessages(loc, ""), "msgid"), "") << loc;
  EXPECT_EQ(prov->GetMessage(id)->DocumentElement().XML(), "<root/>");
  EXPECT_EQ(prov->MessageDelete(id), "done");
  EXPECT_EQ(prov->MessageDelete("999999"), "done");
  EXPECT_EQ(prov->MessageSetReadStatus(id), "done");
  EXPECT_EQ(Rows("select fromstatus, tostatus, readstatus from qnmessage"), "0,0,0");

  // Ids that are no number fail without reaching a statement.
  for (const std::string bad : {"12x", "", "1 or 1=1"}) {
    // rfind with position 0 looks at the start of the text only, so this asks whether the answer
    // begins with "<error>".
    EXPECT_EQ(prov->MessageDelete(bad).rfind("<error>", 0), 0u) << bad;
    EXPECT_EQ(prov->MessageSetReadStatus(bad).rfind("<error>", 0), 0u) << bad;
    EXPECT_TRUE(prov->GetMessage(bad)->DocumentElement().HasAttribute("error")) << bad;
  }
  // A box letter other than R, S or D gives an error attribute on the root and no rows.
  IXMLDocument x = prov->GetAllMessages("X", "");
  EXPECT_NE(x->DocumentElement().Attribute("error"), "");
  EXPECT_EQ(x->DocumentElement().ChildNodes().Count(), 0);
}

TEST_P(AdminMessages, ListsNewestFirstAcrossAMonthsEndWithSearchAndPages) {
  // Times are stored as day-first text, which sorts 31/01 after 01/02. The expected order, 5, 3,
  // 2, 4, 1, comes out only if the list sorts by the date itself.
  const char* times[] = {"15/01/2026 10:00:00", "31/01/2026 23:59:00", "01/02/2026 00:01:00",
                         "28/01/2026 12:00:00", "05/02/2026 09:00:00", "02/02/2026 08:00:00"};
  int n = 0;
  // Odd numbers say "Note" and even ones "memo". Number 6 has tostatus 1, so it belongs to the
  // deleted items and is missing from the received list.
  for (const char* t : times) {
    ++n;
    // Every other message is one the search leaves out.
    Exec("insert into qnmessage values (" + std::to_string(n) + ", 0, 'ravi', 'admin', 0, " + (n == 6 ? "1" : "0") +
         ", '" + t + "', 0, '" + (n % 2 ? "Note " : "memo ") + std::to_string(n) + "', null)");
  }
  // Sent by admin with fromstatus 1, so it shows among the sender's deleted items.
  Exec("insert into qnmessage values (7, 0, 'admin', 'ravi', 1, 0, '03/02/2026 07:00:00', 0, 'note sent', null)");
  // Five received messages at two a page give the pages 5 and 3, 2 and 4, then 1; total_rows stays
  // 5 on the last page too.
  gf->pagination_pagesize = 2;
  gf->pagination_pageno = 1;
  IXMLDocument p1 = prov->GetAllMessages("R", "");
  EXPECT_EQ(Listed(p1, "upddatetime"), "05/02/2026 09:00:00|01/02/2026 00:01:00");
  EXPECT_EQ(p1->DocumentElement().Attribute("total_rows"), "5");
  gf->pagination_pageno = 2;
  EXPECT_EQ(Listed(prov->GetAllMessages("R", ""), "msgid"), "2|4");
  gf->pagination_pageno = 3;
  IXMLDocument p3 = prov->GetAllMessages("R", "");
  EXPECT_EQ(Listed(p3, "msgid"), "1");
  EXPECT_EQ(p3->DocumentElement().Attribute("total_rows"), "5");
  // Another search on a later page counts its own total.
  gf->pagination_pageno = 2;
  // The search ignores letter case and finds 5, 3 and 1, so page 2 holds 1 and the total is 3.
  IXMLDocument notes = prov->GetAllMessages("R", "NOTE");
  EXPECT_EQ(Listed(notes, "msgid"), "1");
  EXPECT_EQ(notes->DocumentElement().Attribute("total_rows"), "3");
  // The deleted items: the received one and the sender's own, newest first.
  gf->pagination_pageno = 1;
  IXMLDocument deleted = prov->GetAllMessages("D", "note");
  EXPECT_EQ(Listed(deleted, "msgid"), "7");
  EXPECT_EQ(Listed(prov->GetAllMessages("D", ""), "msgid"), "7|6");
  EXPECT_EQ(Listed(deleted, "read") + "," + Listed(deleted, "fromstatus"), "0,1");
}

// Group and message numbers must go on from what is stored, not start again with each new session;
// otherwise a group delete would reach messages of an earlier run.
TEST_P(AdminMessages, TwoRunsNeverShareAGroup) {
  ASSERT_EQ(prov->MessageSent("admin", "ravi;mira", "first"), "done");
  // The provider works on the manager, so it has to go first.
  prov.reset();
  mgr.reset();
  OpenSessions();
  ASSERT_EQ(prov->MessageSent("admin", "ravi;mira", "second"), "done");
  EXPECT_EQ(Count("qnmessage"), 4);
  EXPECT_EQ(Column("select distinct groupid from qnmessage").size(), 2u);
  EXPECT_EQ(Column("select distinct msgid from qnmessage").size(), 4u);
  // The sender's delete of the second moves only the second.
  const std::string second = Column("select msgid from qnmessage where message = 'second' and towhoms is not null")[0];
  EXPECT_EQ(prov->MessageDelete(second), "done");
  EXPECT_EQ(Rows("select message, fromstatus from qnmessage order by message, towhom"),
            "first,0|first,0|second,1|second,1");
}

// The row stands at 2,1, so one more delete by ravi makes it 2,2 and triggers the move to the
// archive. With the archive table renamed that move fails, and the status change made before it
// must be rolled back to 2,1.
TEST_P(AdminMessages, AFailedArchiveUndoesTheDeletesStep) {
  Exec("insert into qnmessage values (1, 0, 'admin', 'ravi', 2, 1, '01/02/2026 10:00:00', 0, 'bye', null)");
  Exec("alter table qnmessage_archive rename to qnmessage_gone");
  gf->username = "ravi";
  const std::string answer = prov->MessageDelete("1");
  EXPECT_EQ(answer.rfind("<error>", 0), 0u) << answer;
  EXPECT_NE(answer.find("qnmessage_archive"), std::string::npos) << answer;
  EXPECT_EQ(Rows("select fromstatus, tostatus from qnmessage"), "2,1");
  Exec("alter table qnmessage_gone rename to qnmessage_archive");
  EXPECT_EQ(prov->MessageDelete("1"), "done");
  // Both counts in one number: 0 left in the mailbox times 10, plus 1 in the archive.
  EXPECT_EQ(Count("qnmessage") * 10 + Count("qnmessage_archive"), 1);
}

// Each TEST_P above runs once per server kind, so an expected text has to hold for both.
INSTANTIATE_TEST_SUITE_P(Servers, AdminMessages, ::testing::Values("postgre", "mysql"));

}  // namespace
