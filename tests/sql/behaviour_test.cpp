// What the layer above relies on of every SQL backend, one case each, run on
// PostgreSQL, MariaDB, ODBC (through the SQLite ODBC driver) and the fake.
// The backend's context (behaviour_context.h) answers where a server
// differs; a case a backend cannot produce is skipped with the reason, and
// every case runs for real on PostgreSQL and MariaDB.

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "platform/sql/SqlDataSet.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/sql/behaviour_context.h"
#include "tests/support/TestSupport.h"

namespace {

using qntest::Args;

// With no value given, Value stays as TSqlValue's own default; the procedure case passes such a
// parameter as its NULL input and also as the slot of a pure output.
TSqlParam Param(TParamDirection direction, std::optional<std::string> value) {
  TSqlParam p;
  p.Direction = direction;
  if (value) p.Value = TSqlValue::Of(*value);
  return p;
}

// Runs the call and hands back the ESqlError it raised, or nullopt when it returned normally. Only
// ESqlError is caught, so an exception of another type leaves the helper and fails the case
// instead of passing for a database failure.
template <class F>
std::optional<ESqlError> FailureOf(F&& call) {
  try {
    call();
  } catch (const ESqlError& e) {
    // The error is returned by value, so callers can still compare its kind and text after the
    // exception object is gone.
    return e;
  }
  return std::nullopt;
}

// The parameter is the backend's name. GoogleTest builds a new fixture for each case and backend,
// so a case starts with its own context and its own open session in db_ and shares neither with
// another case.
class SqlBehaviour : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ctx_ = MakeBackendContext(GetParam());
    std::string why;
    if (!ctx_->Ready(why)) {
      // Only ODBC may be absent without harm: its cases are skipped with the reason, while any
      // other backend that is not ready fails. Both macros return from SetUp, and GoogleTest then
      // leaves out the test body, so a body that runs can use db_ without a null check.
      if (GetParam() == "odbc") GTEST_SKIP() << why;
      FAIL() << why;
    }
    db_ = ctx_->Connect();
  }

  // "insert into t values ($1, $2)" or "(?, ?)": n placeholders of this backend.
  std::string Marks(int n, int from = 0) const {
    // Positions count from zero and from is the first one, so a second group in the same statement
    // goes on where the first ended: with numbered marks, Marks(3) gives "$1, $2, $3" and Marks(3,
    // 3) gives "$4, $5, $6". It asks db_ for the marks, so the session must be open.
    std::string out;
    for (int i = from; i < from + n; ++i) out += (i > from ? ", " : "") + db_->Placeholder(i);
    return out;
  }

  // The first value of the first row, "<no row>" when there is none.
  static std::string One(TSqlConnection& c, const std::string& sql,
                         const std::vector<TSqlParam>& params = {}) {
    // A null result, which a statement without rows gives, and a result of no rows both answer
    // "<no row>". A NULL cell reads as an empty text here, so a case that must tell the two apart
    // has to ask IsNull itself.
    auto r = c.Execute(sql, params);
    if (!r || r->RowCount() == 0) return "<no row>";
    // Copied into a string because the result that holds the cell is freed on return.
    return std::string(r->Value(0, 0));
  }

  // Expects the statement to fail and returns its error for closer checks. When nothing fails, the
  // test is marked failed but goes on with an error of empty text, so the caller's own checks
  // still run on a valid object.
  ESqlError MustFail(TSqlConnection& c, const std::string& sql,
                     const std::vector<TSqlParam>& params = {}, int timeoutSec = 0) {
    auto e = FailureOf([&] { c.Execute(sql, params, timeoutSec); });
    if (!e) {
      ADD_FAILURE() << "no failure from: " << sql;
      return ESqlError("");
    }
    return *e;
  }

  // After the server ended the transaction (or the session went): nothing
  // runs, begins or commits until the caller rolls back, each refusal with
  // the failure that ended it; the rollback succeeds and clears the state.
  void ExpectAbortedUntilRollback(TSqlConnection& c, const std::string& table,
                                  const ESqlError& ended) {
    // The state has two separate flags: no transaction is open any more, yet the session remembers
    // that one was ended under the caller. The second flag is what makes the three steps below
    // fail.
    EXPECT_FALSE(c.InTransaction());
    EXPECT_TRUE(c.TransactionAborted());
    // Callers look for id 99 afterwards: if that row is ever found, a statement ran outside the
    // transaction the caller believed to be open.
    const std::string insert = "insert into " + table + " (id) values (99)";
    // The flags are checked again after each refusal, because a refused begin or commit must not
    // clear the state by itself. Only the rollback below may do that.
    for (const char* step : {"statement", "begin", "commit"}) {
      SCOPED_TRACE(step);
      const std::string s = step;
      auto e = FailureOf([&] {
        if (s == "statement") c.Execute(insert, {});
        if (s == "begin") c.StartTransaction();
        if (s == "commit") c.Commit();
      });
      // A fatal check in a helper leaves only the helper; the calling test goes on with its next
      // line.
      ASSERT_TRUE(e) << "the " << s << " ran after the transaction had ended";
      EXPECT_EQ(e->Kind, ended.Kind) << e->what();
      // After a rollback by the server each refusal repeats the first message word for word. For a
      // lost session only the kind is compared.
      if (ended.Kind == TSqlErrorKind::TransactionRolledBack) {
        EXPECT_STREQ(e->what(), ended.what());
      }
      EXPECT_TRUE(c.TransactionAborted());
      EXPECT_FALSE(c.InTransaction());
    }
    c.Rollback();
    EXPECT_FALSE(c.TransactionAborted());
    EXPECT_FALSE(c.InTransaction());
    c.Rollback();  // nothing open: nothing happens
  }

  // Members are destroyed in reverse order, so the session in db_ goes before the context that
  // opened it. Keep this order when adding members.
  std::unique_ptr<TBackendContext> ctx_;
  std::unique_ptr<TSqlConnection> db_;
};

// ------------------------------------------------------------ values

TEST_P(SqlBehaviour, ParametersBindInOrderAndNullsStayNull) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("stored rows");
  const std::string t = ctx_->Table("params", "id {int}, name {text}, note {text}");
  const std::string text = "Grüße, 'quoted' \"double\" \\ back – 日本";
  // Starts at -1, which no statement reports, so a count that was never written shows up in the
  // check.
  int64_t affected = -1;
  // Two rows go in with one statement and six values: the third is NULL and the fifth an empty
  // text, so a shift by one position would put a value in the wrong column or row.
  db_->Execute("insert into " + t + " values (" + Marks(3) + "), (" + Marks(3, 3) + ")",
               Args({TSqlValue::Of("1"), TSqlValue::Of(text), TSqlValue::Null(), TSqlValue::Of("2"),
                     TSqlValue::Of(""), TSqlValue::Of("x")}),
               0, &affected);
  EXPECT_EQ(affected, 2);

  auto r = db_->Execute("select name, note from " + t + " where id = " + db_->Placeholder(0),
                        Args({TSqlValue::Of("1")}));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->RowCount(), 1);
  EXPECT_EQ(r->Value(0, 0), text);
  EXPECT_TRUE(r->IsNull(0, 1));
  // A NULL cell still has a readable value, the empty text; only IsNull tells it from a stored
  // empty text.
  EXPECT_EQ(r->Value(0, 1), "");
  auto empty = db_->Execute("select name from " + t + " where id = 2", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->IsNull(0, 0), ctx_->TreatsEmptyStringAsNull());

  // Without a WHERE both rows change, so the count must be 2. The delete that follows matches
  // nothing and must overwrite that 2 with 0 rather than leave it.
  db_->Execute("update " + t + " set note = " + db_->Placeholder(0), Args({TSqlValue::Of("n")}), 0,
               &affected);
  EXPECT_EQ(affected, 2);
  db_->Execute("delete from " + t + " where id = 99", {}, 0, &affected);
  EXPECT_EQ(affected, 0);

  // Too few values is the caller's mistake, never a lost session.
  const ESqlError e = MustFail(*db_, "select " + Marks(2), Args({TSqlValue::Of("1")}));
  // The exact kind is left open here; what must hold is that a missing value is not reported as a
  // lost session, and that the session still answers afterwards.
  EXPECT_NE(e.Kind, TSqlErrorKind::ConnectionLost) << e.what();
  EXPECT_TRUE(db_->Connected());
  EXPECT_EQ(One(*db_, "select count(*) from " + t), "2");
}

TEST_P(SqlBehaviour, BlobsKeepEveryByteAndTextsNeverLoseAPart) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("stored rows");
  const std::string t = ctx_->Table("lobs", "id {int}, b {blob}, m {memo}");
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The length is given because the text holds NULs: eight characters are written out and the
  // ninth byte is the literal's own terminator. The small blob is thus 256 + 9 = 265 bytes and
  // ends in two NULs.
  bytes += std::string("\0\0end\\x\0", 9);
  std::string big(200000, '\0');
  // As 31 is odd, the pattern runs through all 256 byte values before it repeats: index 1 gives
  // 31, index 9 gives 279 & 0xff = 23. A lost or shifted piece of the 200000 bytes therefore shows
  // in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 31) & 0xff);
  const std::string insert = "insert into " + t + " values (" + Marks(3) + ")";
  db_->Execute(insert, Args({TSqlValue::Of("1"), TSqlValue::Bytes(bytes), TSqlValue::Of("memo")}));
  db_->Execute(insert, Args({TSqlValue::Of("2"), TSqlValue::Bytes(big), TSqlValue::Of("")}));
  db_->Execute(insert, Args({TSqlValue::Of("3"), TSqlValue::Bytes(""), TSqlValue::Null()}));

  auto r = db_->Execute("select b, m from " + t + " order by id", {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->RowCount(), 3);
  EXPECT_EQ(r->Column(0).DataType, ftBlob);
  // Compared with == inside EXPECT_TRUE, so a difference does not print the raw bytes into the
  // test log, as EXPECT_EQ would.
  EXPECT_TRUE(r->Value(0, 0) == bytes) << "the small blob differs";
  EXPECT_TRUE(r->Value(1, 0) == big) << "the large blob differs, size " << r->Value(1, 0).size();
  // An empty blob and a NULL are different values: row 2 holds an empty blob beside a NULL memo,
  // and each must come back as what it was.
  EXPECT_FALSE(r->IsNull(2, 0));
  EXPECT_EQ(r->Value(2, 0).size(), 0u);
  EXPECT_TRUE(r->IsNull(2, 1));

  // The blob read gives what Execute gives, whatever else the rows hold: a
  // backend's faster form for blobs must read the same.
  for (const std::string& read : {"select b, m from " + t + " order by id", "select id, b from " + t + " order by id",
                                  "select b from " + t + " where id = " + db_->Placeholder(0),
                                  "update " + t + " set m = m where id = 0"}) {
    SCOPED_TRACE(read);
    // Only the select by id has a placeholder and gets a value. The update also contains "where id
    // = ", but with a literal 0, so it is ruled out by its first word.
    const auto args = read.find("where id = ") != std::string::npos && read.rfind("update", 0) != 0
                          ? Args({TSqlValue::Of("2")})
                          : std::vector<TSqlParam>{};
    auto plain = db_->Execute(read, args);
    auto blobs = db_->ExecuteBlobRead(read, args);
    // The update gives no result at all, and both calls must agree on that by returning null;
    // there is then nothing further to compare.
    ASSERT_EQ(plain == nullptr, blobs == nullptr);
    if (!plain) continue;
    ASSERT_EQ(blobs->RowCount(), plain->RowCount());
    ASSERT_EQ(blobs->ColumnCount(), plain->ColumnCount());
    for (int c = 0; c < plain->ColumnCount(); ++c) {
      EXPECT_EQ(blobs->Column(c).DataType, plain->Column(c).DataType);
      for (int row = 0; row < plain->RowCount(); ++row) {
        EXPECT_EQ(blobs->IsNull(row, c), plain->IsNull(row, c)) << row << "/" << c;
        EXPECT_TRUE(blobs->Value(row, c) == plain->Value(row, c)) << row << "/" << c;
      }
    }
  }

  // A NUL inside a text is stored whole, or refused with a clear error:
  // never cut short at the NUL.
  const std::string withNul("ab\0cd", 5);
  // The insert is tried on every backend and the context decides which outcome is right. Where it
  // is refused, the message must name the NUL, the SQLSTATE must be 22021, and no row 4 may be
  // left behind.
  const auto e = FailureOf([&] {
    db_->Execute(insert, Args({TSqlValue::Of("4"), TSqlValue::Null(), TSqlValue::Of(withNul)}));
  });
  if (ctx_->TextHoldsNul()) {
    ASSERT_FALSE(e) << e->what();
    EXPECT_EQ(One(*db_, "select m from " + t + " where id = 4"), withNul);
  } else {
    ASSERT_TRUE(e) << "a text with a NUL was accepted";
    EXPECT_NE(std::string(e->what()).find("NUL"), std::string::npos) << e->what();
    EXPECT_EQ(e->SqlState, "22021") << e->what();
    EXPECT_EQ(One(*db_, "select count(*) from " + t + " where id = 4"), "0");
  }
}

TEST_P(SqlBehaviour, ReadingOutsideTheResultRaisesTheDriversError) {
  if (TFakeConnection* fake = ctx_->Fake(*db_))
    fake->Returns("select", {FakeColumn("a"), FakeColumn("b")}, {{"1", "2"}});
  auto r = db_->Execute("select 1 as a, 2 as b", {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->RowCount(), 1);
  // The plus sign turns each lambda into a plain function pointer; without it the four lambdas
  // would have four different types and could not share one list. With one row and two columns,
  // row 1, column 2 and row -1 are the nearest positions outside.
  for (auto read : {+[](const TSqlResult& x) { x.Value(1, 0); }, +[](const TSqlResult& x) { x.Value(0, 2); },
                    +[](const TSqlResult& x) { x.IsNull(-1, 0); }, +[](const TSqlResult& x) { x.Column(2); }}) {
    auto e = FailureOf([&] { read(*r); });
    ASSERT_TRUE(e);
    EXPECT_NE(std::string(e->what()).find("outside the result"), std::string::npos) << e->what();
  }
  // The in-memory copy has to refuse bad positions as well, though here only the failure is
  // checked and not its text.
  auto copy = TMemResult::CopyOf(*r);
  EXPECT_TRUE(FailureOf([&] { copy->Value(0, 5); }));
  EXPECT_TRUE(FailureOf([&] { copy->Column(-1); }));
}

TEST_P(SqlBehaviour, QuotedLiteralsReadBackUnchangedUnderEitherLiteralRule) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("literals to read back");
  // The texts are chosen for where quoting goes wrong. One that ends in a backslash would swallow
  // the closing quote if the session reads backslash as an escape and it was not doubled; where
  // backslash is an ordinary character, doubling it would read back as two.
  const std::string values[] = {"plain",   "O'Brien", "''",   "C:\\path\\", "\\'", "end\\",
                                "\\n is no newline", "naïve 'x' ✓", ""};
  // The empty rule stands for the session as it was opened and must come first, because the switch
  // stays in force on the session once it has run.
  std::vector<std::string> rules = {""};
  if (!ctx_->OtherLiteralRules().empty()) rules.push_back(ctx_->OtherLiteralRules());
  for (const auto& rule : rules) {
    SCOPED_TRACE(rule.empty() ? "the session's own rules" : rule);
    if (!rule.empty()) db_->Execute(rule, {});
    for (const auto& v : values) {
      SCOPED_TRACE(v);
      EXPECT_EQ(One(*db_, "select " + db_->QuoteLiteral(v)), v);
    }
  }
}

// ------------------------------------------------------------ errors

TEST_P(SqlBehaviour, FailuresSayWhatBrokeAndTheSessionGoesOn) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("server failures");
  const std::string t = ctx_->Table("errs", "id {int} primary key, name {text} not null");
  db_->Execute("insert into " + t + " values (1, 'a')", {});
  // The flag missing is what MissingObject must say: true for an unknown table or column, false
  // for a syntax error or a broken constraint, even where two of them share the same kind.
  struct Case {
    std::string sql;
    TSqlErrorKind kind;
    bool missing;
  };
  const Case cases[] = {
      {"select * from qn_no_such_table", TSqlErrorKind::InvalidStatement, true},
      {"select no_such_column from " + t, TSqlErrorKind::InvalidStatement, true},
      {"selec 1", ctx_->SyntaxKind(), false},
      {"insert into " + t + " values (1, 'b')", ctx_->ConstraintKind(), false},
      {"insert into " + t + " values (2, null)", ctx_->ConstraintKind(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const ESqlError e = MustFail(*db_, c.sql);
    EXPECT_EQ(e.Kind, c.kind) << e.what();
    EXPECT_EQ(e.MissingObject, c.missing) << e.what();
    const std::string msg = e.what();
    EXPECT_FALSE(msg.empty());
    // back() on an empty string is undefined, so the check for a trailing line break is guarded;
    // the expectation before it does not stop the test.
    if (!msg.empty()) {
      EXPECT_NE(msg.back(), '\n');
    }
  }
  EXPECT_TRUE(db_->Connected());
  // Only the first row is there: neither the duplicate key nor the NULL name left anything behind.
  EXPECT_EQ(One(*db_, "select count(*) from " + t), "1");
}

TEST_P(SqlBehaviour, TimeoutEndsTheStatementAndTheTransactionGoesOn) {
  const std::string sleep = ctx_->SleepSql(5);
  if (sleep.empty()) GTEST_SKIP() << ctx_->WhyNot("statement that waits");
  const std::string t = ctx_->Table("slow", "id {int}");
  db_->StartTransaction();
  db_->Execute("insert into " + t + " values (1)", {});
  // The statement would run for five seconds and is given one, so it must be cut off by the
  // time-out. The transaction has to survive this, which the second insert and the final count of
  // 2 show.
  const ESqlError e = MustFail(*db_, sleep, {}, 1);
  EXPECT_EQ(e.Kind, TSqlErrorKind::Timeout) << e.what();
  EXPECT_TRUE(db_->InTransaction());
  EXPECT_FALSE(db_->TransactionAborted());
  db_->Execute("insert into " + t + " values (2)", {});
  db_->Commit();
  EXPECT_EQ(One(*db_, "select count(*) from " + t), "2");
  // Within its time-out a statement runs as any other.
  auto r = db_->Execute("select " + db_->Placeholder(0), Args({TSqlValue::Of("42")}), 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Value(0, 0), "42");
}

// ------------------------------------------------------------ transactions

TEST_P(SqlBehaviour, FailedStatementLeavesTheTransactionUsable) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("stored rows");
  const std::string t = ctx_->Table("tx", "id {int} primary key");
  const std::string ids = "select count(*) from " + t;
  db_->StartTransaction();
  EXPECT_TRUE(db_->InTransaction());
  db_->Execute("insert into " + t + " values (1)", {});
  // Two different failures, a duplicate key and an unknown table, come between two good inserts.
  // Neither may undo the first insert or block the second, so the commit keeps ids 1 and 2.
  MustFail(*db_, "insert into " + t + " values (1)");
  MustFail(*db_, "select * from qn_no_such_table");
  db_->Execute("insert into " + t + " values (2)", {});
  EXPECT_TRUE(db_->InTransaction());
  db_->Commit();
  EXPECT_FALSE(db_->InTransaction());
  // Counted from a new session, which sees only committed rows; db_ itself would also see rows of
  // a transaction still open.
  EXPECT_EQ(One(*ctx_->Connect(), ids), "2");

  db_->StartTransaction();
  db_->Execute("insert into " + t + " values (3)", {});
  db_->Rollback();
  EXPECT_FALSE(db_->InTransaction());
  EXPECT_EQ(One(*db_, ids), "2");
  db_->Commit();  // nothing open: nothing happens
  // Outside a transaction every statement stands alone.
  db_->Execute("insert into " + t + " values (4)", {});
  // With no transaction open, the insert of id 4 is already permanent and this rollback must not
  // take it back. The new session then counts ids 1, 2 and 4, as id 3 was rolled back.
  db_->Rollback();
  EXPECT_EQ(One(*ctx_->Connect(), ids), "3");
}

TEST_P(SqlBehaviour, NestedStartIsRefusedAndLeavesTheOpenTransactionAlone) {
  const std::string t = ctx_->Table("nest", "id {int}");
  db_->StartTransaction();
  db_->Execute("insert into " + t + " values (1)", {});
  // The refusal is a usage error of kind Other and must not mark the transaction as aborted: the
  // first insert is still pending and a further one is accepted.
  auto e = FailureOf([&] { db_->StartTransaction(); });
  ASSERT_TRUE(e) << "a second begin was taken";
  EXPECT_EQ(e->Kind, TSqlErrorKind::Other);
  EXPECT_STREQ(e->what(), "A transaction is already open on this connection");
  EXPECT_TRUE(db_->InTransaction());
  EXPECT_FALSE(db_->TransactionAborted());
  db_->Execute("insert into " + t + " values (2)", {});
  if (ctx_->RunsSql()) {
    // Neither committed nor restarted by the refused begin.
    EXPECT_EQ(One(*ctx_->Connect(), "select count(*) from " + t), "0");
  }
  db_->Rollback();
  EXPECT_FALSE(db_->InTransaction());
  if (ctx_->RunsSql()) {
    EXPECT_EQ(One(*db_, "select count(*) from " + t), "0");
  }
}

// Two sessions each hold a row the other wants; the server picks a victim,
// whose whole transaction is gone, and the other goes on.
TEST_P(SqlBehaviour, DeadlockVictimIsRolledBackWholeUntilTheCallerRollsBack) {
  // Runs where the server can produce a real deadlock, and also on the fake, whose script stands
  // in for it. A backend with neither is skipped.
  if (!ctx_->CanDeadlock() && !ctx_->Fake(*db_))
    GTEST_SKIP() << ctx_->WhyNot("deadlock between two sessions");
  const std::string t = ctx_->Table("dead", "id {int} primary key, v {int}");
  if (ctx_->RunsSql()) db_->Execute("insert into " + t + " values (1, 0), (2, 0)", {});
  auto a = ctx_->Connect(), b = ctx_->Connect();
  for (auto* c : {a.get(), b.get()}) ctx_->LimitLockWaits(*c);
  a->StartTransaction();
  b->StartTransaction();
  // Ids 11 and 12 mark the work each side did before the deadlock. They show at the end whether
  // the victim lost its whole transaction or just its last statement.
  a->Execute("insert into " + t + " values (11, 0)", {});
  b->Execute("insert into " + t + " values (12, 0)", {});
  // Each side now holds one row, a has id 1 and b has id 2. These updates touch different rows and
  // must both finish before either side asks for the other's row.
  a->Execute("update " + t + " set v = 1 where id = 1", {});
  b->Execute("update " + t + " set v = 2 where id = 2", {});

  TSqlConnection* victim = nullptr;
  TSqlConnection* survivor = nullptr;
  std::optional<ESqlError> ended;
  if (ctx_->CanDeadlock()) {
    std::optional<ESqlError> failedA, failedB;
    // One side has to wait on a second thread, since the deadlock needs both updates pending at
    // once: a asks for row 2 here while b asks for row 1 on the test's thread. Each session is
    // used by one thread only, and failedA is read after the join.
    std::thread other([&] {
      failedA = FailureOf([&] { a->Execute("update " + t + " set v = 1 where id = 2", {}, 30); });
    });
    failedB = FailureOf([&] { b->Execute("update " + t + " set v = 2 where id = 1", {}, 30); });
    other.join();
    // Two failures would mean no survivor, and none would mean there was no deadlock; the choice
    // of victim below is valid only when exactly one side failed.
    ASSERT_NE(failedA.has_value(), failedB.has_value()) << "exactly one side is the victim";
    victim = failedA ? a.get() : b.get();
    survivor = failedA ? b.get() : a.get();
    ended = failedA ? failedA : failedB;
  } else {
    // The script makes a's next update fail with the kind a real victim would get, so the checks
    // after this branch are the same for both.
    ctx_->Fake(*a)->Fails("where id = 2", "deadlock detected", TSqlErrorKind::TransactionRolledBack);
    ended = FailureOf([&] { a->Execute("update " + t + " set v = 1 where id = 2", {}); });
    ASSERT_TRUE(ended);
    victim = a.get();
    survivor = b.get();
  }
  EXPECT_EQ(ended->Kind, TSqlErrorKind::TransactionRolledBack) << ended->what();
  EXPECT_TRUE(survivor->InTransaction());
  // The survivor's transaction stays open during these checks and is committed after them, so its
  // rows are visible to db_ when they are counted.
  ExpectAbortedUntilRollback(*victim, t, *ended);
  survivor->Commit();
  // The connection takes a new transaction after the rollback.
  victim->StartTransaction();
  victim->Rollback();
  if (ctx_->RunsSql()) {
    // The server may pick either side, so the expected ids follow the victim: if a lost, 11 must
    // be gone and 12 must be there.
    const std::string mine = victim == a.get() ? "11" : "12";
    const std::string theirs = victim == a.get() ? "12" : "11";
    const std::string count = "select count(*) from " + t + " where id = ";
    EXPECT_EQ(One(*db_, count + mine), "0") << "the victim's row from before the deadlock stayed";
    EXPECT_EQ(One(*db_, count + theirs), "1");
    // Id 99 is the row ExpectAbortedUntilRollback tried to insert on the victim.
    EXPECT_EQ(One(*db_, count + "99"), "0") << "a statement after the deadlock was committed";
  }
}

TEST_P(SqlBehaviour, KilledSessionAbortsItsTransaction) {
  const std::string t = ctx_->Table("killed", "id {int}");
  db_->StartTransaction();
  db_->Execute("insert into " + t + " values (1)", {});
  // A real server drops the session from outside. Where that is not possible, the fake is told to
  // lose it on the statement containing "values (2)", so in both cases the next insert is the one
  // that finds out.
  if (!ctx_->KillSession(*db_)) {
    TFakeConnection* fake = ctx_->Fake(*db_);
    if (!fake) GTEST_SKIP() << ctx_->WhyNot("way to end a session from another one");
    fake->LosesSession("values (2)");
  }
  const ESqlError lost = MustFail(*db_, "insert into " + t + " values (2)");
  EXPECT_EQ(lost.Kind, TSqlErrorKind::ConnectionLost) << lost.NativeCode << " " << lost.what();
  EXPECT_FALSE(db_->Connected());
  ExpectAbortedUntilRollback(*db_, t, lost);
  // The session stays gone until it is opened again.
  EXPECT_EQ(MustFail(*db_, "select 1").Kind, TSqlErrorKind::ConnectionLost);
  // The rollback has cleared the aborted state but does not connect again; only reopening does.
  // The insert of id 1 was never committed and must be gone.
  ctx_->Reopen(*db_);
  EXPECT_TRUE(db_->Connected());
  if (ctx_->RunsSql()) {
    EXPECT_EQ(One(*db_, "select count(*) from " + t), "0");
  }
}

TEST_P(SqlBehaviour, LostSessionOutsideATransactionIsConnectionLost) {
  if (!ctx_->KillSession(*db_)) {
    TFakeConnection* fake = ctx_->Fake(*db_);
    if (!fake) GTEST_SKIP() << ctx_->WhyNot("way to end a session from another one");
    fake->DropConnection();
  }
  // The first round finds the loss and the second meets a session already known to be lost, this
  // time with a bound value. Both must report the same kind, and with no transaction open neither
  // may set the aborted flag.
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "with a value" : "without values");
    const ESqlError e = prepared ? MustFail(*db_, "select " + db_->Placeholder(0), Args({TSqlValue::Of("1")}))
                                 : MustFail(*db_, "select 1");
    EXPECT_EQ(e.Kind, TSqlErrorKind::ConnectionLost) << e.what();
    EXPECT_FALSE(db_->Connected());
    EXPECT_FALSE(db_->InTransaction());
    EXPECT_FALSE(db_->TransactionAborted());
  }
  db_->Rollback();  // nothing open: no failure, even on a lost session
  ctx_->Reopen(*db_);
  // The fake answers only from its script, so it needs a row for this select.
  if (TFakeConnection* fake = ctx_->Fake(*db_)) fake->Returns("select 1", {FakeColumn("x")}, {{"1"}});
  EXPECT_EQ(One(*db_, "select 1"), "1");
}

// ------------------------------------------------------------ procedures

TEST_P(SqlBehaviour, ProcedureOutputsArriveInOrder) {
  const std::string name = ctx_->CreateProcedure();
  if (name.empty()) GTEST_SKIP() << ctx_->WhyNot("stored procedures");
  // The procedure sets b to a * b and c to 'ok ' followed by a, so inputs 6 and 7 must give 42 and
  // "ok 6". The outputs are written back into the same vector, at the positions of their
  // parameters.
  std::vector<TSqlParam> p = {Param(TParamDirection::Input, "6"),
                              Param(TParamDirection::InputOutput, "7"),
                              Param(TParamDirection::Output, std::nullopt)};
  db_->CallProcedure(name, p);
  EXPECT_EQ(p[1].Value.Text, "42");
  EXPECT_EQ(p[2].Value.Text, "ok 6");
  EXPECT_FALSE(p[2].Value.IsNull);

  // A NULL input makes both the product and the joined text NULL, so the 7 passed in for b must
  // not remain as its output.
  std::vector<TSqlParam> nulls = {Param(TParamDirection::Input, std::nullopt),
                                  Param(TParamDirection::InputOutput, "7"),
                                  Param(TParamDirection::Output, std::nullopt)};
  db_->CallProcedure(name, nulls);
  EXPECT_TRUE(nulls[1].Value.IsNull);
  EXPECT_TRUE(nulls[2].Value.IsNull);

  // Inside a transaction a failing call leaves it usable like any statement.
  db_->StartTransaction();
  std::vector<TSqlParam> none;
  auto missing = FailureOf([&] { db_->CallProcedure("qn_no_such_proc", none); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->Kind, TSqlErrorKind::InvalidStatement) << missing->what();
  // Here p still holds the outputs of the first call, so b goes in as 42 and comes out as 252. The
  // check is on c, which depends on a alone.
  db_->CallProcedure(name, p);
  EXPECT_EQ(p[2].Value.Text, "ok 6");
  db_->Commit();

  // None of these is a procedure name: one is empty, one carries further statements and one has a
  // space. Each must be refused as an invalid statement.
  for (const char* bad : {"", "p(1); drop table x; --", "a b"}) {
    auto e = FailureOf([&] { db_->CallProcedure(bad, none); });
    ASSERT_TRUE(e) << "called " << bad;
    EXPECT_EQ(e->Kind, TSqlErrorKind::InvalidStatement) << bad;
  }
}

// ---- streamed reads: a SELECT's rows taken while they arrive (on the
// kinds that read whole, the same calls give the whole result)

// Every cell of a streamed read is the cell Execute gives, over rows that
// cross the stream's chunks, blobs, memos, NULLs and empty texts; read
// through the result and through a dataset walk.
TEST_P(SqlBehaviour, AStreamedReadGivesWhatExecuteGives) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("rows to stream");
  const std::string t = ctx_->Table("streamed", "id {int}, b {blob}, m {memo}");
  const std::string insert = "insert into " + t + " values (" + Marks(3) + ")";
  // The eight bytes are NUL, 0x01, 0xff, a space and "tail"; the length keeps the leading NUL from
  // ending the text.
  db_->Execute(insert, Args({TSqlValue::Of("1"), TSqlValue::Bytes(std::string("\0\x01\xff tail", 8)),
                             TSqlValue::Of("memo")}));
  db_->Execute(insert, Args({TSqlValue::Of("2"), TSqlValue::Bytes(""), TSqlValue::Of("")}));
  db_->Execute(insert, Args({TSqlValue::Of("3"), TSqlValue::Null(), TSqlValue::Null()}));
  // The first read mixes types, NULLs and empty texts: row 7 has a NULL third column, row 5 an
  // empty fourth, and row 35 both. The last one matches no row, so the columns must be described
  // even when nothing arrives.
  const std::vector<std::string> reads = {
      "SELECT n, n * 2, CASE WHEN n % 7 = 0 THEN NULL ELSE n * 1.5 END, CASE WHEN n % 5 = 0 THEN '' ELSE 'x' END "
      "FROM " + ctx_->Series(10000),
      "select id, b, m from " + t + " order by id",
      "SELECT n FROM " + ctx_->Series(3) + " WHERE n > 5",
  };
  for (const std::string& sql : reads) {
    SCOPED_TRACE(sql);
    auto whole = db_->Execute(sql, {});
    auto streamed = db_->ExecuteStreamed(sql, {});
    ASSERT_TRUE(whole && streamed);
    ASSERT_EQ(streamed->ColumnCount(), whole->ColumnCount());
    for (int c = 0; c < whole->ColumnCount(); ++c) {
      EXPECT_EQ(streamed->Column(c).DataType, whole->Column(c).DataType);
      EXPECT_EQ(streamed->Column(c).Name, whole->Column(c).Name);
    }
    int row = 0;
    // HasRow drives the loop because the number of rows is not known while they arrive. RowCount
    // is asked only afterwards, as it needs the whole result.
    for (; streamed->HasRow(row); ++row) {
      ASSERT_LT(row, whole->RowCount());
      for (int c = 0; c < whole->ColumnCount(); ++c) {
        // The flags start as false and are compared before the texts, since a NULL and an empty
        // text could have the same characters.
        bool wholeNull = false, streamedNull = false;
        const std::string_view a = whole->CellValue(row, c, wholeNull);
        const std::string_view b = streamed->CellValue(row, c, streamedNull);
        ASSERT_EQ(streamedNull, wholeNull) << row << "/" << c;
        ASSERT_TRUE(a == b) << row << "/" << c << ": " << b;
      }
    }
    EXPECT_EQ(row, whole->RowCount());
    EXPECT_EQ(streamed->RowCount(), whole->RowCount());
    // The first row past the end must fail on a stream too, rather than read as empty.
    EXPECT_TRUE(FailureOf([&] { streamed->Value(whole->RowCount(), 0); }));
  }

  TSqlQuery q(db_.get());
  q.Streamed = true;
  q.SetSQLText("SELECT n FROM " + ctx_->Series(9000));
  q.Open();
  int count = 0;
  std::string last;
  for (q.First(); !q.Eof(); q.Next()) {
    ++count;
    last = q.Fields(0).AsString();
  }
  EXPECT_EQ(count, 9000);
  EXPECT_EQ(last, "9000");
  EXPECT_EQ(q.RecordCount(), 9000);
}

// The session finishes a stream before it takes anything else, whatever
// comes next; a stream dropped early, or a session closed under one, leaves
// nothing behind.
TEST_P(SqlBehaviour, TheSessionFinishesAStreamBeforeItsNextStatement) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("rows to stream");
  // The size matters: with a short result all rows could have arrived before the next statement,
  // and the case would prove nothing about finishing the stream.
  const int rows = 200000;
  const std::string big = "SELECT n, 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' FROM " + ctx_->Series(rows);
  const std::string t = ctx_->Table("after_stream", "id {int}");
  const std::vector<std::pair<const char*, std::function<void()>>> next = {
      {"a plain select", [&] { EXPECT_EQ(One(*db_, "select 42"), "42"); }},
      {"a bound select", [&] { EXPECT_EQ(One(*db_, "select " + Marks(1), Args({TSqlValue::Of("41")})), "41"); }},
      {"a transaction", [&] {
         db_->StartTransaction();
         EXPECT_TRUE(db_->InTransaction());
         db_->Execute("insert into " + t + " values (" + Marks(1) + ")", Args({TSqlValue::Of("7")}));
         db_->Commit();
         EXPECT_EQ(One(*db_, "select count(*) from " + t), "1");
       }},
      {"another stream", [&] {
         auto again = db_->ExecuteStreamed("SELECT n FROM " + ctx_->Series(5), {});
         ASSERT_TRUE(again);
         EXPECT_EQ(again->RowCount(), 5);
       }},
      {"a literal", [&] { EXPECT_EQ(db_->QuoteLiteral("it's"), "'it''s'"); }},
      {"the session's state", [&] {
         EXPECT_TRUE(db_->Connected());
         EXPECT_FALSE(db_->InTransaction());
       }},
  };
  const std::string lastValue = std::to_string(rows);
  for (const auto& [what, step] : next) {
    SCOPED_TRACE(what);
    auto streamed = db_->ExecuteStreamed(big, {});
    ASSERT_TRUE(streamed);
    // The step runs before a single row was asked for, so the rows checked below must have been
    // taken in by the session itself.
    step();
    // Whole by then, and unchanged by what ran in between.
    ASSERT_EQ(streamed->RowCount(), rows);
    EXPECT_EQ(streamed->Value(rows - 1, 0), lastValue);
  }

  // Dropped after a few rows: the rest is read and dropped.
  {
    auto streamed = db_->ExecuteStreamed(big, {});
    ASSERT_TRUE(streamed->HasRow(4));
    EXPECT_EQ(streamed->Value(4, 0), "5");
  }
  EXPECT_EQ(One(*db_, "select 43"), "43");

  // A session closed under a stream finishes it first: the rows stay.
  auto streamed = db_->ExecuteStreamed(big, {});
  // The result outlives the session it came from: its rows must be in memory before Close returns,
  // as they are read with no connection left.
  db_->Close();
  EXPECT_EQ(streamed->RowCount(), rows);
  EXPECT_EQ(streamed->Value(rows - 1, 0), lastValue);
  ctx_->Reopen(*db_);
  EXPECT_EQ(One(*db_, "select 44"), "44");
}

// A failure in the transfer is raised where the rows it cut are asked for
// (or at once, on a kind that reads whole), with the server's own error;
// the session takes the next statement. Statements with values, without
// rows, or inside a transaction run as Execute.
TEST_P(SqlBehaviour, AStreamedReadReportsAFailureInTheTransfer) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("rows to stream");
  const std::string failing = ctx_->FailsAfterRowsSql(10000, 5000);
  if (!failing.empty()) {
    const ESqlError whole = MustFail(*db_, failing);
    // Declared outside the lambda so that it survives the failure. It stays null when
    // ExecuteStreamed itself raised the error, which is why it is tested before use below.
    std::unique_ptr<TSqlResult> streamed;
    int row = 0;
    const auto seen = FailureOf([&] {
      streamed = db_->ExecuteStreamed(failing, {});
      while (streamed->HasRow(row)) ++row;
    });
    ASSERT_TRUE(seen) << "the stream ended without its failure after " << row << " rows";
    // The stream must raise the same message, native code and SQLSTATE that Execute gave for this
    // statement.
    EXPECT_STREQ(seen->what(), whole.what());
    EXPECT_EQ(seen->NativeCode, whole.NativeCode);
    EXPECT_EQ(seen->SqlState, whole.SqlState);
    // Row indexes 0 to 4999 are good, so the loop can count to 5000 at most before the failure is
    // raised; fewer is fine when the failure is noticed earlier.
    EXPECT_LE(row, 5000);
    // The failure is not used up by the first report: asking for the row count must fail again and
    // not give the number of rows that happened to arrive.
    if (streamed) EXPECT_TRUE(FailureOf([&] { streamed->RowCount(); }));
    EXPECT_EQ(One(*db_, "select 1"), "1");
  }
  EXPECT_TRUE(FailureOf([&] { db_->ExecuteStreamed("SELECT * FROM qn_no_such_table", {}); }));
  EXPECT_EQ(One(*db_, "select 2"), "2");

  const std::string t = ctx_->Table("not_streamed", "id {int}");
  EXPECT_EQ(db_->ExecuteStreamed("insert into " + t + " values (1), (2), (3)", {}), nullptr);
  // Of ids 1, 2 and 3, two are greater than the bound 1.
  auto bound = db_->ExecuteStreamed("select id from " + t + " where id > " + Marks(1), Args({TSqlValue::Of("1")}));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->RowCount(), 2);
  db_->StartTransaction();
  auto inside = db_->ExecuteStreamed("SELECT n FROM " + ctx_->Series(4), {});
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->RowCount(), 4);
  db_->Rollback();
  // The three inserted rows stay, since they were stored before the transaction began and the
  // rollback has only a read to end.
  EXPECT_EQ(One(*db_, "select count(*) from " + t), "3");
}

// However a stream ends, nothing of it reaches the statement after it: each
// way of ending is followed, as the session's first statement, by each kind
// of statement a job runs next, none of which the stream itself touched.
// A statement asked while the stream is still open finishes the stream
// first, whose rows then stay whole for its reader.
TEST_P(SqlBehaviour, NothingOfAStreamReachesTheStatementAfterIt) {
  if (!ctx_->RunsSql()) GTEST_SKIP() << ctx_->WhyNot("rows to stream");
  const std::string t = ctx_->Table("stream_next", "id {int}, name {text}");
  const std::string log = ctx_->Table("stream_log", "id {int}");
  db_->Execute("insert into " + t + " values (1, 'one'), (2, 'two'), (3, 'three')", {});
  const int rows = 20000;
  const std::string big = "SELECT n, 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' FROM " + ctx_->Series(rows);
  const std::string byId = "select name from " + t + " where id = " + Marks(1);
  const std::string logged = "insert into " + log + " values (" + Marks(1) + ")";
  // Fails after half of the rows, so part of the stream has arrived when the error comes.
  const std::string failing = ctx_->FailsAfterRowsSql(rows, rows / 2);

  // A type of its own, so the catch below takes only the deliberate stop; a database error raised
  // in the loop still fails the test.
  struct TRowLoopStop : std::runtime_error {
    TRowLoopStop() : std::runtime_error("stopped in the row loop") {}
  };
  // What is left open after the end, for the check that follows the next
  // statement.
  std::unique_ptr<TSqlResult> open;
  std::unique_ptr<TSqlQuery> walked;
  const std::vector<std::pair<const char*, std::function<void()>>> ends = {
      {"read partly, the reader freed", [&] {
         auto streamed = db_->ExecuteStreamed(big, {});
         ASSERT_TRUE(streamed && streamed->HasRow(9));
         EXPECT_EQ(streamed->Value(9, 0), "10");
       }},
      {"read to its end, the reader freed", [&] {
         auto streamed = db_->ExecuteStreamed("select id from " + t + " order by id", {});
         ASSERT_TRUE(streamed);
         int n = 0;
         while (streamed->HasRow(n)) ++n;
         EXPECT_EQ(n, 3);
       }},
      {"a failure raised in the row loop, the dataset left open", [&] {
         // Held outside the lambda, so the dataset is still open at row 100 when the exception has
         // left the loop, and the next statement has to cope with its unread rows.
         walked = std::make_unique<TSqlQuery>(db_.get());
         walked->Streamed = true;
         walked->SetSQLText(big);
         try {
           walked->Open();
           for (walked->First(); !walked->Eof(); walked->Next())
             if (walked->Fields(0).AsString() == "100") throw TRowLoopStop();
           ADD_FAILURE() << "the row loop ran to its end";
         } catch (const TRowLoopStop&) {
         }
       }},
      {"the dataset freed while it streams", [&] {
         // The dataset goes out of scope at the end of this step, with only its first row read.
         auto q = std::make_unique<TSqlQuery>(db_.get());
         q->Streamed = true;
         q->SetSQLText(big);
         q->Open();
         EXPECT_EQ(q->Fields(0).AsString(), "1");
       }},
      {"still open and read partly", [&] {
         open = db_->ExecuteStreamed(big, {});
         ASSERT_TRUE(open && open->HasRow(2));
       }},
      {"failed on the server midway", [&] {
         // Where the server has no such failure this step does nothing, and the statement after it
         // runs with no stream before it.
         if (failing.empty()) return;
         std::unique_ptr<TSqlResult> streamed;
         int n = 0;
         EXPECT_TRUE(FailureOf([&] {
           streamed = db_->ExecuteStreamed(failing, {});
           while (streamed->HasRow(n)) ++n;
         }));
       }},
  };
  const std::vector<std::pair<const char*, std::function<void()>>> nexts = {
      {"a select without values", [&] { EXPECT_EQ(One(*db_, "select count(*) from " + t), "3"); }},
      {"a kept select with a value", [&] { EXPECT_EQ(One(*db_, byId, Args({TSqlValue::Of("2")})), "two"); }},
      {"a kept insert with a value", [&] {
         int64_t affected = -1;
         // An insert gives no result object, and its own count of 1 must come through, not one
         // left from the stream.
         EXPECT_EQ(db_->Execute(logged, Args({TSqlValue::Of("5")}), 0, &affected), nullptr);
         EXPECT_EQ(affected, 1);
       }},
      {"statements inside a transaction", [&] {
         db_->StartTransaction();
         EXPECT_EQ(One(*db_, "select name from " + t + " where id = 3"), "three");
         EXPECT_EQ(One(*db_, byId, Args({TSqlValue::Of("1")})), "one");
         db_->Rollback();
       }},
      {"another stream", [&] {
         auto again = db_->ExecuteStreamed("select name from " + t + " order by id", {});
         ASSERT_TRUE(again);
         EXPECT_EQ(again->RowCount(), 3);
         EXPECT_EQ(again->Value(2, 0), "three");
       }},
  };
  // Counts the rows expected in the log table over all pairs, as the table is never emptied. Every
  // pair adds one, and the pair with the kept insert one more, so the first way of ending gives 1,
  // 2, 4, 5 and 6.
  int inserted = 0;
  for (const auto& [how, end] : ends) {
    for (const auto& [what, next] : nexts) {
      SCOPED_TRACE(std::string(how) + ", then " + what);
      // Both kept from a run before the stream, where a backend keeps them.
      ASSERT_EQ(One(*db_, byId, Args({TSqlValue::Of("3")})), "three");
      // The same texts as in byId and logged are run before the stream, so the later steps meet
      // statements the session may have kept prepared.
      db_->Execute(logged, Args({TSqlValue::Of("4")}));
      ++inserted;
      end();
      next();
      if (std::string_view(what) == "a kept insert with a value") ++inserted;
      // Checked after the next statement, which must have made the session take in the remaining
      // rows. The reader is then freed, so the following pair starts with no stream open.
      if (open) {
        EXPECT_EQ(open->RowCount(), rows);
        EXPECT_EQ(open->Value(rows - 1, 0), std::to_string(rows));
        open.reset();
      }
      if (walked) {
        // The dataset was left at row 100, yet it must know all its rows by now.
        EXPECT_EQ(walked->RecordCount(), rows);
        walked.reset();
      }
      EXPECT_EQ(One(*db_, "select count(*) from " + log), std::to_string(inserted));
    }
  }
}

// The names go to MakeBackendContext through GetParam and also serve as suffixes of the test
// names, where GoogleTest takes only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, SqlBehaviour,
                         ::testing::Values("postgre", "mysql", "odbc", "fake"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
