// Statements inside an open PostgreSQL transaction, each under the driver's
// savepoint, in every form the callers send: they run inside the
// transaction, a failed one is undone alone, and COPY is refused without
// harming the transaction.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/sql/pg_schema_fixture.h"
#include "tests/support/TestSupport.h"

namespace {

class PostgresGuard : public qntest::PgSchemaTest {
 protected:
  std::string Stem() const override { return "qn_pgg"; }
  std::string FirstTable() const override { return "CREATE TABLE t (id integer PRIMARY KEY, name varchar(20))"; }
  std::string Names() {
    auto r = db_->Execute("SELECT string_agg(name, ',' ORDER BY id) FROM t", {});
    return r && r->RowCount() == 1 && !r->IsNull(0, 0) ? std::string(r->Value(0, 0)) : "";
  }
};

// Passes one session's bytes between the client and the server and counts
// the round trips: each time the client sends after the server has answered
// (or first) is one.
class TRoundTripRelay {
 public:
  TRoundTripRelay(const std::string& host, const std::string& port) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("relay: cannot listen");
    port_ = ntohs(a.sin_port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* server = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &server) != 0)
      throw std::runtime_error("relay: unknown server " + host);
    server_ = socket(server->ai_family, SOCK_STREAM, 0);
    const int connected = connect(server_, server->ai_addr, server->ai_addrlen);
    freeaddrinfo(server);
    if (connected != 0) throw std::runtime_error("relay: cannot reach the server");
    thread_ = std::thread([this] { Pass(); });
  }
  ~TRoundTripRelay() {
    shutdown(listener_, SHUT_RDWR);
    if (client_ >= 0) shutdown(client_, SHUT_RDWR);
    shutdown(server_, SHUT_RDWR);
    thread_.join();
    for (int fd : {listener_, client_, server_})
      if (fd >= 0) close(fd);
  }
  int Port() const { return port_; }
  int RoundTrips() const { return trips_; }
  void Reset() { trips_ = 0; }

 private:
  void Pass() {
    client_ = accept(listener_, nullptr, nullptr);
    if (client_ < 0) return;
    bool answered = true;
    char buffer[1 << 16];
    for (;;) {
      pollfd fds[2] = {{client_, POLLIN, 0}, {server_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) return;
      for (int side = 0; side < 2; ++side) {
        if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(fds[side].fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        if (side == 0 && answered) ++trips_;
        answered = side == 1;
        for (ssize_t sent = 0; sent < n;) {
          const ssize_t k = send(fds[1 - side].fd, buffer + sent, n - sent, MSG_NOSIGNAL);
          if (k <= 0) return;
          sent += k;
        }
      }
    }
  }
  int listener_ = -1, client_ = -1, server_ = -1, port_ = 0;
  std::atomic<int> trips_{0};
  std::thread thread_;
};

// Inside a transaction each statement that leaves the transaction alone
// goes with its savepoint and its release in one round trip, whatever its
// kind and whether a comment leads it.
TEST_F(PostgresGuard, AStatementAndItsSavepointTakeOneRoundTrip) {
  TRoundTripRelay relay(server_.host, server_.port);
  TSqlConnectParams p;
  p.Host = "127.0.0.1:" + std::to_string(relay.Port());
  p.User = server_.user;
  p.Password = server_.password;
  p.Database = server_.database;
  p.SearchPath = {schema_};
  p.ConnectTimeout = 10;
  auto c = CreatePostgresConnection();
  c->Open(p);
  struct Case {
    const char* sql;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"insert into t values ($1, $2)", {"1", "a"}},
      {"insert into t values ($1, $2)", {"2", "b"}},
      {"/* a block /* nested */ comment */ INSERT INTO t VALUES ($1, $2)", {"3", "c"}},
      {"-- a line comment\n update t set name = name || '!' where id = 1", {}},
      {"SET LOCAL lock_timeout = 1000", {}},
      {"CREATE TABLE t2 (id integer)", {}},
      {"TRUNCATE t2", {}},
      {"LOCK TABLE t2 IN SHARE MODE", {}},
  };
  c->StartTransaction();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    std::vector<TSqlParam> params(k.args.size());
    for (size_t i = 0; i < k.args.size(); ++i) params[i].Value = TSqlValue::Of(k.args[i]);
    relay.Reset();
    c->Execute(k.sql, params);
    EXPECT_EQ(relay.RoundTrips(), 1);
  }
  c->Commit();
  EXPECT_EQ(Names(), "a!,b,c");
}

TEST_F(PostgresGuard, EveryFormRunsInsideTheTransaction) {
  struct Case {
    const char* sql;
    std::vector<std::string> args;
    int64_t affected;
  };
  const Case cases[] = {
      {"insert into t values ($1, $2)", {"1", "a"}, 1},
      {"-- a line comment\n  INSERT INTO t VALUES ($1, $2)", {"2", "b"}, 1},
      {"/* a block comment */ INSERT INTO t VALUES ($1, $2)", {"3", "c"}, 1},
      {"WITH n AS (SELECT $1::int AS id) INSERT INTO t SELECT id, $2 FROM n", {"4", "d"}, 1},
      {"Update t SET name = name || $1 WHERE id <= 2", {"!"}, 2},
      {"DELETE FROM t WHERE id = $1", {"3"}, 1},
      {"SET LOCAL lock_timeout = 1000", {}, 0},
      {"SELECT nope FROM t", {}, -1},  // fails and is undone alone
  };
  db_->StartTransaction();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::vector<TSqlParam> params(c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) params[i].Value = TSqlValue::Of(c.args[i]);
    int64_t affected = -7;
    if (c.affected < 0) {
      EXPECT_THROW(db_->Execute(c.sql, params, 0, &affected), ESqlError);
    } else {
      db_->Execute(c.sql, params, 0, &affected);
      EXPECT_EQ(affected, c.affected);
    }
    EXPECT_TRUE(db_->InTransaction());
    EXPECT_FALSE(db_->TransactionAborted());
  }
  EXPECT_EQ(Names(), "a!,b!,d");
  db_->Rollback();
  EXPECT_EQ(Names(), "");
}

TEST_F(PostgresGuard, FailedStatementIsUndoneAloneAndTheRestCommits) {
  db_->StartTransaction();
  db_->Execute("INSERT INTO t VALUES (1, 'kept')", {});
  try {
    db_->Execute("INSERT INTO t VALUES (1, 'twice')", {});
    FAIL() << "a duplicate key was taken";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::Constraint);
    EXPECT_EQ(e.SqlState, "23505");
  }
  // A failure raised inside a select's function is undone the same way.
  EXPECT_THROW(db_->Execute("SELECT 1 / (id - 1) FROM t", {}), ESqlError);
  db_->Execute("INSERT INTO t VALUES (2, 'after')", {});
  // COPY takes its own path and leaves the transaction usable.
  for (const char* copy : {"COPY t FROM STDIN", "COPY t TO STDOUT"}) EXPECT_THROW(db_->Execute(copy, {}), ESqlError);
  db_->Execute("INSERT INTO t VALUES (3, 'last')", {});
  db_->Commit();
  EXPECT_EQ(Names(), "kept,after,last");
}

// The caller's own COMMIT ends the transaction: the statements after it run
// on their own and stay.
TEST_F(PostgresGuard, CallersOwnCommitEndsTheTransaction) {
  db_->StartTransaction();
  db_->Execute("INSERT INTO t VALUES (1, 'a')", {});
  db_->Execute("COMMIT", {});
  db_->Execute("INSERT INTO t VALUES (2, 'b')", {});
  db_->Rollback();
  EXPECT_EQ(Names(), "a,b");
}

// A transaction its owner rolls back whole at a failure goes without the
// savepoints: its statements, those with values too, run and commit as in
// any other, but a failed one leaves only the rollback, and the commit
// raises. The next transaction of the session has its savepoints again.
TEST_F(PostgresGuard, AWholeTransactionTakesNoSavepointsAndAFailureEndsIt) {
  db_->StartWholeTransaction();
  std::vector<TSqlParam> values(2);
  values[0].Value = TSqlValue::Of("1");
  values[1].Value = TSqlValue::Of("a");
  db_->Execute("INSERT INTO t VALUES ($1, $2)", values);
  db_->Execute("update t set name = name || '!'", {});
  db_->Commit();
  EXPECT_EQ(Names(), "a!");

  db_->StartWholeTransaction();
  db_->Execute("INSERT INTO t VALUES (2, 'b')", {});
  EXPECT_THROW(db_->Execute("INSERT INTO t VALUES (2, 'twice')", {}), ESqlError);
  try {
    db_->Execute("INSERT INTO t VALUES (3, 'after')", {});
    FAIL() << "a statement ran after the failure";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.SqlState, "25P02");
  }
  EXPECT_THROW(db_->Commit(), ESqlError);
  db_->Rollback();
  EXPECT_EQ(Names(), "a!");

  db_->StartTransaction();
  EXPECT_THROW(db_->Execute("INSERT INTO t VALUES (1, 'twice')", {}), ESqlError);
  db_->Execute("INSERT INTO t VALUES (4, 'd')", {});
  db_->Commit();
  EXPECT_EQ(Names(), "a!,d");
}

}  // namespace
