// The runtime's clean-up of a cancelled or deleted record and its queries
// (a user's pending tasks, a record's history, the attached condition) on
// PostgreSQL and MariaDB, and the texts of those queries on the kinds that
// only run through ODBC.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/workflow/runtime_fixture.h"

namespace {

using rttest::Lines;

// Runs the clean-up and query calls of the runtime on a live server and compares the rows left, or
// the documents returned, with lists of text lines. The helpers write history and task rows
// straight into the tables, so a test can pick times, levels and statuses that a normal save would
// not give. Staff and any attachment are set up before Runtime(), since whether the runtime is
// active follows from the attachments. The second fixture further down needs no server: it scripts
// answers on a fake and looks at the SQL that was sent.
class RuntimeQueries : public rttest::RuntimeServerTest {
 protected:
  // A history row written at a fixed time, given as y, m, d, h, n, s.
  void HistoryRow(int id, const std::string& user, int level, int code, const std::string& comment,
                  int y, int m, int d, int h, int n, int s) {
    // The column holds the time as text in the order of the server's kind: 2026, 3, 1, 9, 0, 0
    // becomes "01/03/2026 09:00:00" on PostgreSQL and "2026-03-01 09:00:00" on MariaDB. Either
    // form is 19 characters plus the terminator.
    char text[32];
    if (Pg())
      std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", d, m, y, h, n, s);
    else
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
    // The values are joined into the statement unescaped, so callers must pass words without
    // quotes.
    Exec("insert into ordrworkflow (recordid, comments, updusername, app_datetime, app_level, "
         "app_desc) values (" +
         std::to_string(id) + ", '" + comment + "', '" + user + "', '" + text + "', " +
         std::to_string(level) + ", " + std::to_string(code) + ")");
  }
  // Sender, type and level are fixed; the message is "m" plus the record id, so record 11 can be
  // recognised by "m11" in a result.
  void Task(int id, const std::string& to, int status) {
    Exec("insert into qntasks (fromwhom, towhom, sname, recordid, status, app_level, message) "
         "values ('alice', '" +
         to + "', 'ordr', " + std::to_string(id) + ", " + std::to_string(status) + ", 1, 'm" +
         std::to_string(id) + "')");
  }
  // "name=value" of every child of every row, one line per row.
  static Lines RowsOf(IXMLDocument doc) {
    // Element names are lowered but values are kept as they are, and an empty cell still gives
    // "name=". A document without rows gives an empty list.
    Lines out;
    IXMLNodeList rows = doc->DocumentElement().ChildNodes();
    for (int i = 0; i < rows.Count(); ++i) {
      std::string line;
      IXMLNodeList cells = rows[i].ChildNodes();
      for (int j = 0; j < cells.Count(); ++j)
        line += (j ? " " : "") + LowerCase(cells[j].NodeName()) + "=" + cells[j].Text();
      out.push_back(line);
    }
    return out;
  }
};

TEST_P(RuntimeQueries, CancelMarksEveryTaskAndDeleteRemovesTasksAndHistory) {
  Staff();
  Attach("WK1");
  Runtime();
  ASSERT_TRUE(Save(1));
  ASSERT_TRUE(Save(2));
  // Carol's task is closed beforehand to show that a cancel reaches closed tasks too: hers goes
  // from 0 to 2 and bob's from 1 to 2.
  Exec("update qntasks set status = 0 where recordid = 1 and towhom = 'carol'");
  InTransaction([&] { rt->UpdateCancelInQnTasks("ordr", "1"); });
  EXPECT_EQ(Tasks(1), (Lines{"bob alice 1 2", "carol alice 1 2"}));
  // Record 2 is the control: neither the cancel nor the delete of record 1 may change it.
  EXPECT_EQ(Tasks(2), (Lines{"bob alice 1 1", "carol alice 1 1"}));

  InTransaction([&] { rt->DeleteWFData("ordr", "1"); });
  EXPECT_EQ(Tasks(1), Lines{});
  EXPECT_EQ(History(1), Lines{});
  EXPECT_EQ(Tasks(2).size(), 2u);
  EXPECT_EQ(History(2).size(), 2u);

  // A type without an attached workflow leaves both tables alone.
  Exec("delete from qnattachworkflow");
  // A new runtime is built after the attachments are gone, so that Active comes out false.
  Runtime();
  ASSERT_FALSE(rt->Active);
  const Lines before = Snapshot();
  rt->UpdateCancelInQnTasks("ordr", "2");
  rt->DeleteWFData("ordr", "2");
  EXPECT_EQ(Snapshot(), before);
  // Active is forced on because an inactive runtime leaves the tables alone, as just seen; this
  // way the call gets as far as checking that the id is a whole number.
  rt->Active = true;
  EXPECT_THROW(rt->DeleteWFData("ordr", "2 or 1=1"), EConvertError);
}

TEST_P(RuntimeQueries, PendingTasksShowTheHandedOverOnesWithTheirDelegate) {
  Staff();
  Runtime();
  for (int id : {11, 12, 13}) Task(id, "bob", 1);
  Task(14, "bob", 0);  // closed
  // Carol's task on record 11 must not turn up in bob's list.
  Task(11, "carol", 1);
  // Record 12 handed to erin by bob, record 11 handed over by somebody else.
  Exec("insert into qndelegatedtasks (fromuser, sname, recordid, delegated, del_user) values "
       "('bob', 'ordr', 12, 'T', 'erin'), ('carol', 'ordr', 11, 'T', 'erin')");
  Lines got = RowsOf(rt->GetUserPendingTasks("bob"));
  // Sorting frees the test from the order of the rows; since lines start with the message, they
  // end up in record order.
  std::sort(got.begin(), got.end());
  const std::string same = " cap=Purchase Order fromwhom=alice";
  // A hand-over counts when both the record and the user who handed it over match. Bob's row for
  // record 12 therefore shows erin and delg=T, while carol's row for record 11 leaves bob's task
  // there unmarked.
  EXPECT_EQ(got, (Lines{"msg=m11 sname=ordr rid=11" + same + " towhom=bob delg=F",
                        "msg=m12 sname=ordr rid=12" + same + " towhom=erin delg=T",
                        "msg=m13 sname=ordr rid=13" + same + " towhom=bob delg=F"}));
  EXPECT_EQ(RowsOf(rt->GetUserPendingTasks("henry")), Lines{});
}

TEST_P(RuntimeQueries, HistoryReadsCreatedThenModifiedNewestFirst) {
  Staff();
  Attach("WK1");
  Runtime();
  // The first two rows are alike in level 0 and code 0; their times alone decide that the earlier
  // reads "Created" and the later "Modified".
  HistoryRow(5, "alice", 0, 0, "", 2026, 3, 1, 9, 0, 0);
  HistoryRow(5, "alice", 0, 0, "", 2026, 3, 2, 9, 30, 5);
  HistoryRow(5, "bob", 2, 4, "fine", 2026, 3, 3, 14, 5, 0);
  HistoryRow(5, "dave", 3, 3, "", 2026, 3, 4, 8, 0, 0);
  // Both servers must give the same day-first text without seconds, so 09:30:05 reads 09:30. Code
  // 3 reads "Return" and code 4 "Approved".
  EXPECT_EQ(RowsOf(rt->SendHistory("ordr", "5")),
            (Lines{"levelno=3 datetime=04/03/2026 08:00 username=dave status=Return comments=",
                   "levelno=2 datetime=03/03/2026 14:05 username=bob status=Approved comments=fine",
                   "levelno=0 datetime=02/03/2026 09:30 username=alice status=Modified comments=",
                   "levelno=0 datetime=01/03/2026 09:00 username=alice status=Created comments="}));
  EXPECT_EQ(RowsOf(rt->SendHistory("ordr", "6")), Lines{});
  // The rows of record 5 are still stored; switching the runtime off is enough to get an empty
  // history.
  rt->Active = false;
  EXPECT_EQ(RowsOf(rt->SendHistory("ordr", "5")), Lines{});
}

TEST_P(RuntimeQueries, HistoryOfAFinallyApprovedRecordIsKept) {
  Staff();
  // Nothing is attached here, so the runtime is inactive and DeleteTransaction has to decide from
  // the stored history all the same.
  Runtime();
  HistoryRow(7, "alice", 0, 0, "", 2026, 3, 1, 9, 0, 0);
  // Code 1 is what a final approval writes, so record 7 is kept; record 8 ends with code 4, an
  // approval along the way, and may be deleted.
  HistoryRow(7, "dave", 3, 1, "", 2026, 3, 2, 9, 0, 0);
  HistoryRow(8, "alice", 0, 0, "", 2026, 3, 1, 9, 0, 0);
  HistoryRow(8, "bob", 2, 4, "", 2026, 3, 2, 9, 0, 0);
  EXPECT_FALSE(rt->DeleteTransaction("ordr", "7"));
  EXPECT_EQ(History(7).size(), 2u);
  EXPECT_TRUE(rt->DeleteTransaction("ordr", "8"));
  EXPECT_EQ(History(8), Lines{});
}

TEST_P(RuntimeQueries, ConditionOfTheAttachedWorkflow) {
  Staff();
  wf->SaveAttach("WK1", "ordr", "<root><c>amount &gt; 5</c></root>", "", "", "");
  Runtime();
  // The type was attached as "ordr" and is found as "ORDR", so the lookup ignores case.
  EXPECT_EQ(rt->GetConditionXML("ORDR")->DocumentElement().XML(),
            "<root><c>amount &gt; 5</c></root>");
  EXPECT_EQ(rt->Wwkid, "WK1");
  // An unknown type gives a bare root and also clears Wwkid, so the id of the previous lookup does
  // not linger.
  EXPECT_EQ(rt->GetConditionXML("none")->DocumentElement().XML(), "<root/>");
  EXPECT_EQ(rt->Wwkid, "");
}

INSTANTIATE_TEST_SUITE_P(Servers, RuntimeQueries, ::testing::Values("postgre", "mysql"));

// Returns() scripts the answer to a statement containing the given text, and Sent() lists the
// statements in the order they went out.
class RuntimeQueryTexts : public rttest::RuntimeFakeTest {};

TEST_F(RuntimeQueryTexts, PendingTaskKeyAndHistoryViewByKind) {
  // SQL Server needs the cast because + with a number would add instead of join; Oracle's || turns
  // the number into text by itself.
  struct {
    const char* kind;
    const char* key;
    const char* status;
  } cases[] = {
      {"ms sql", "sname+'_'+cast(recordid as varchar(20)) in ('ordr_12')",
       "when app_desc=3 then 'Returned'"},
      {"oracle", "sname||'_'||recordid in ('ordr_12')",
       "decode(app_desc,0,'Modified',1,'Approved',2,'Forwarded',3,'Return',4,'Approved',5,"
       "'Rejected')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Use(c.kind);
    rt->Schema = "inv.";
    // This one task supplies the key 'ordr_12' that the second statement, the lookup of delegated
    // tasks, must contain.
    fake->Returns("from qntasks a,tstructs b",
                  {FakeColumn("sname"), FakeColumn("recordid"), FakeColumn("message"),
                   FakeColumn("caption"), FakeColumn("fromwhom")},
                  {{"ordr", "12", "m", "Order", "alice"}});
    fake->Returns("from QnDelegatedTasks",
                  {FakeColumn("sname"), FakeColumn("recordid"), FakeColumn("del_user")}, {});
    rt->GetUserPendingTasks("bob");
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_NE(Sent()[1].find(c.key), std::string::npos) << Sent()[1];
    // With the log emptied, the history statement is again the first one sent.
    fake->ClearLog();
    fake->Returns("WORKFLOW where", {FakeColumn("LevelNo")}, {});
    rt->GetViewHistoryCDS("ordr", "12");
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_NE(Sent()[0].find(c.status), std::string::npos) << Sent()[0];
    EXPECT_NE(Sent()[0].find("from inv.ordrWORKFLOW where recordid = 12)"), std::string::npos)
        << Sent()[0];
  }
}

TEST_F(RuntimeQueryTexts, AFailingPendingTaskQueryIsLoggedAndRaised) {
  Use("oracle");
  // The database error must do two things: leave a log line naming the class and method, and still
  // reach the caller.
  fake->Fails("from qntasks a,tstructs b", "ORA-00942: table or view does not exist");
  EXPECT_THROW(rt->GetUserPendingTasks("bob"), ESqlError);
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt")
                .find("\\uWorkflowRuntime\\GetUserPendingTasks - ORA-00942"),
            std::string::npos)
      << ReadFile("Errorslog/vykerrorlog.txt");
}

}  // namespace
