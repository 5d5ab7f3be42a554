// The scripted fake backend that the dataset layer's error-path tests use.

#include <gtest/gtest.h>

#include "platform/sql/fake/FakeConnection.h"

namespace {

// The direction defaults to input, so a call names one just where a procedure is to fill the
// parameter.
TSqlParam P(TSqlValue value, TParamDirection direction = TParamDirection::Input) {
  TSqlParam p;
  p.Value = std::move(value);
  p.Direction = direction;
  return p;
}

// GoogleTest builds a new fixture for each test, so rules, log and transaction state start empty.
// SetUp opens the connection first, which is why a recorded log begins with "OPEN".
class Fake : public ::testing::Test {
 protected:
  void SetUp() override { db.Open({}); }
  TFakeConnection db;
};

TEST_F(Fake, RulesAreTriedInOrderAndMatchCaseBlind) {
  // The order of the rules matters. The one-time failure matches the first select and is then used
  // up, so the second select reaches the Returns rule. Of the two "update" rules the earlier one
  // wins, which keeps the Fails rule behind it from running.
  db.FailsOnce("from qnlog", "deadlock detected")
      .Returns("FROM QNLOG", {FakeColumn("id", ftInteger), FakeColumn("name")}, {{"1", "a"}, {"2", std::nullopt}})
      .Affects("update", 3)
      .Fails("update", "never reached");
  // Starts at a value that no expected result has, so a count left unwritten would show.
  int64_t affected = -1;
  try {
    db.Execute("select * from QnLog", {});
    FAIL() << "first call should fail";
  } catch (const ESqlError& e) {
    EXPECT_STREQ(e.what(), "deadlock detected");
    EXPECT_EQ(e.Kind, TSqlErrorKind::Other);
  }
  // For a statement that returns rows, the affected count is the number of rows, here 2.
  auto r = db.Execute("select * from QnLog where id > ?", {P(TSqlValue::Of("0"))}, 0, &affected);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->RowCount(), 2);
  EXPECT_EQ(r->Column(1).DataType, ftString);
  EXPECT_EQ(r->Value(0, 1), "a");
  EXPECT_TRUE(r->IsNull(1, 1));
  EXPECT_EQ(affected, 2);

  EXPECT_EQ(db.Execute("UPDATE t set a = 1", {}, 0, &affected), nullptr);
  EXPECT_EQ(affected, 3);
  // No rule matches a delete, so the fake succeeds with no result and a count of 0.
  EXPECT_EQ(db.Execute("delete from t", {}, 0, &affected), nullptr);
  EXPECT_EQ(affected, 0);
}

TEST_F(Fake, RecordsStatementsParametersAndTransactions) {
  db.StartTransaction();
  db.Execute("insert into t values (?, ?)", {P(TSqlValue::Of("x")), P(TSqlValue::Null())}, 30);
  db.Rollback();
  db.StartTransaction();
  // The refused second start leaves the first transaction open, so the Commit after it works. The
  // attempt is still logged, hence two "BEGIN" entries in a row in the expected list.
  EXPECT_THROW(db.StartTransaction(), ESqlError);
  db.Commit();
  EXPECT_FALSE(db.InTransaction());
  const std::vector<std::string> expected = {"OPEN", "BEGIN", "insert into t values (?, ?)", "ROLLBACK",
                                             "BEGIN", "BEGIN", "COMMIT"};
  EXPECT_EQ(db.Statements(), expected);
  // Index 2, because "OPEN" and "BEGIN" take the first two places in the log.
  const TFakeCall& insert = db.Log()[2];
  ASSERT_EQ(insert.Params.size(), 2u);
  EXPECT_EQ(insert.Params[0].Text, "x");
  EXPECT_TRUE(insert.Params[1].IsNull);
  EXPECT_EQ(insert.Timeout, 30);
  EXPECT_EQ(db.Placeholder(0), "?");
}

// The database layer's tests script what a server does to a transaction.
TEST_F(Fake, ScriptedFailuresThatEndTheTransactionAbortItUntilRollback) {
  // The aborts column tells the kinds that end a transaction on the server from those that fail
  // one statement and leave it open.
  const struct {
    const char* what;
    TSqlErrorKind kind;
    bool aborts;
  } cases[] = {
      {"server rollback", TSqlErrorKind::TransactionRolledBack, true},
      {"lost session", TSqlErrorKind::ConnectionLost, true},
      {"constraint", TSqlErrorKind::Constraint, false},
      {"timeout", TSqlErrorKind::Timeout, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A connection of its own for each case, so that neither rules nor an aborted state carry over
    // to the next.
    TFakeConnection f;
    f.Open({});
    f.FailsOnce("update", c.what, c.kind);
    f.StartTransaction();
    EXPECT_THROW(f.Execute("update t set a = 1", {}), ESqlError);
    EXPECT_EQ(f.TransactionAborted(), c.aborts);
    // An aborted transaction no longer counts as open, yet it still needs the Rollback below
    // before statements run again.
    EXPECT_EQ(f.InTransaction(), !c.aborts);
    if (c.aborts) {
      try {
        // No rule matches this insert, so the error can come just from the aborted state. It
        // repeats the text and kind of the failure that ended the transaction.
        f.Execute("insert into t values (1)", {});
        ADD_FAILURE() << "ran after the transaction had ended";
      } catch (const ESqlError& e) {
        EXPECT_STREQ(e.what(), c.what);
        EXPECT_EQ(e.Kind, c.kind);
      }
    }
    // Does two jobs: it clears the aborted state in the first two cases and ends the still open
    // transaction in the other two.
    f.Rollback();
    EXPECT_FALSE(f.TransactionAborted());
    EXPECT_FALSE(f.InTransaction());
    // Outside a transaction the same failure changes no state.
    f.FailsOnce("delete", c.what, c.kind);
    EXPECT_THROW(f.Execute("delete from t", {}), ESqlError);
    EXPECT_FALSE(f.TransactionAborted());
    // Runs even after a scripted ConnectionLost: a failure rule raises the error but does not drop
    // the session, unlike LosesSession.
    EXPECT_EQ(f.Execute("select 1", {}), nullptr);
  }
}

TEST_F(Fake, LosesSessionDropsItOnTheMatchingStatement) {
  // The rule waits for its text: "select 1" does not contain "from t" and passes, and the next
  // select drops the session.
  db.LosesSession("from t");
  db.Execute("select 1", {});
  EXPECT_THROW(db.Execute("select * from t", {}), ESqlError);
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(db.TransactionAborted());
  db.Rollback();  // nothing open: no failure, even on a dropped session
  EXPECT_THROW(db.Execute("select 1", {}), ESqlError);
  db.Open({});
  EXPECT_EQ(db.Execute("select 1", {}), nullptr);
}

TEST_F(Fake, DroppedConnectionFailsUntilReopened) {
  db.StartTransaction();
  db.DropConnection();
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(db.InTransaction());
  // The unary plus turns each lambda into a plain function pointer. Without it the four would have
  // different types and the braced list could not be looped over.
  for (auto call : {+[](TFakeConnection& c) { c.Execute("select 1", {}); },
                    +[](TFakeConnection& c) { c.StartTransaction(); },
                    +[](TFakeConnection& c) { c.Commit(); },
                    +[](TFakeConnection& c) {
                      std::vector<TSqlParam> none;
                      c.CallProcedure("p", none);
                    }}) {
    try {
      call(db);
      ADD_FAILURE() << "no error";
    } catch (const ESqlError& e) {
      EXPECT_STREQ(e.what(), "server closed the connection unexpectedly");
      EXPECT_EQ(e.Kind, TSqlErrorKind::ConnectionLost);
    }
  }
  // The last argument is how many opens fail: the first Open below throws and the second succeeds.
  db.FailsOpen("could not connect to server", TSqlErrorKind::ConnectionLost, 1);
  EXPECT_THROW(db.Open({}), ESqlError);
  EXPECT_FALSE(db.Connected());
  db.Open({});
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.Execute("select 1", {}), nullptr);
}

TEST_F(Fake, ProceduresFillOutputsOrFail) {
  // Both names are matched without regard to case: "GetNextVal" serves the call to "getnextval",
  // and "brokenproc" fails the call to "BrokenProc".
  db.Fails("brokenproc", "ORA-20001: refused", TSqlErrorKind::Other).Procedure("GetNextVal", {TSqlValue::Of("42")});
  std::vector<TSqlParam> params = {P(TSqlValue::Of("connectno")), P(TSqlValue::Null(), TParamDirection::Output)};
  db.CallProcedure("getnextval", params);
  EXPECT_EQ(params[0].Value.Text, "connectno");
  // The scripted value goes to the output parameter at index 1 and passes over the input at index
  // 0, which keeps its text.
  EXPECT_EQ(params[1].Value.Text, "42");
  EXPECT_FALSE(params[1].Value.IsNull);
  EXPECT_EQ(db.Log().back().Sql, "CALL getnextval");
  EXPECT_THROW(db.CallProcedure("BrokenProc", params), ESqlError);
}

}  // namespace
