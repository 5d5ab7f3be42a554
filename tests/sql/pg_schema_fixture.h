#pragma once
// A schema of the test's own on the PostgreSQL test server, with a session
// whose search path is that schema and an administrator session outside
// it that drops the schema again.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"
#include "tests/support/TestSupport.h"

namespace qntest {

class PgSchemaTest : public ::testing::Test {
 protected:
  // The stem of the schema's name, and the table the session starts with.
  virtual std::string Stem() const = 0;
  virtual std::string FirstTable() const = 0;

  void SetUp() override {
    server_ = ServerFromEnv("pg");
    ASSERT_TRUE(server_.present) << "QN_PG_HOST is not set: run the tests through scripts/test";
    schema_ = UniqueName(Stem());
    admin_ = Connect("");
    admin_->Execute("CREATE SCHEMA " + schema_, {});
    db_ = Connect(schema_);
    db_->Execute(FirstTable(), {});
  }
  void TearDown() override {
    db_.reset();
    if (admin_) admin_->Execute("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE", {});
  }
  std::unique_ptr<TSqlConnection> Connect(const std::string& schema) const {
    TSqlConnectParams p;
    p.Host = server_.host + ":" + server_.port;
    p.User = server_.user;
    p.Password = server_.password;
    p.Database = server_.database;
    if (!schema.empty()) p.SearchPath = {schema};
    p.ConnectTimeout = 10;
    auto c = CreatePostgresConnection();
    c->Open(p);
    return c;
  }

  ServerSettings server_;
  std::string schema_;
  std::unique_ptr<TSqlConnection> admin_, db_;
};

}  // namespace qntest
