// Whether a replacement of the report statement is one read, as the server
// of each kind would read its text: one SELECT or WITH, no INTO, no part
// that changes data, with comments, literals and quoted names read the way
// that server reads them, so that neither a hidden write passes nor a
// harmless word in a literal or a name is refused.

#include <gtest/gtest.h>

#include <string>

#include "core/uDialect.h"
#include "db/uSqlValue.h"

namespace {

struct Case {
  const char* sql;
  bool postgres;  // standard strings: a backslash is a plain character
  bool mariadb;   // a backslash escapes inside '...' and "..."
};

const Case kCases[] = {
    // Reads.
    {"select name from t", true, true},
    {"  WITH s as (select 1 as q) select * from s", true, true},
    {"SELECT ';' as x, 'into' as y from t", true, true},
    {"select last_update, inserted_by, deleted from t", true, true},
    {"-- a note\nselect 1 /* delete */ from t", true, true},
    {"select \"update\" from t", true, true},
    // Writes and second statements.
    {"update t set qty = 0", false, false},
    {"/* first */ delete from t", false, false},
    {"select 1; delete from t", false, false},
    {"select 1;", false, false},
    {"with x as (delete from canary returning *) select * from x", false, false},
    {"with x as (insert into t values (1) returning *) select * from x", false, false},
    {"WITH m AS (MERGE INTO t USING u ON true WHEN MATCHED THEN DELETE) SELECT 1", false, false},
    {"select (with d as (update t set a = 1 returning a) select a from d)", false, false},
    {"select username into stolen from qnusers", false, false},
    {"select username from qnusers into outfile '/tmp/x'", false, false},
    {"select 1 INTO DUMPFILE '/tmp/x'", false, false},
    {"select * from t for update", false, false},
    // Not one statement that opens with SELECT or WITH.
    {"selection", false, false},
    {"(select 1)", false, false},
    {"", false, false},
    {"-- only a note", false, false},
    {"select 'open", false, false},
    {"select 1 /* open", false, false},
    // Where the two servers read the same text differently.
    {"select `into` from t", false, true},
    {"select $$ into $$ as a", true, false},
    {"select '\\' into stolen from t --'", false, true},
    {"select \"a\\\" into x from t --\"", false, true},
    {"select 1 /* /* */ into stolen */", true, false},
    {"select 1 /*!50000 into outfile '/tmp/x' */", true, false},
    {"select 1 /*M! into outfile '/tmp/x' */", true, false},
    {"select 1 /*! 2 */ from t", true, true},
    {"select 1 /*! 2 */* ; drop table t -- */", false, false},
    {"select 1 /*! /* 2 */ */ from t", true, false},
    {"select {x; delete from t}", false, false},
    {"select 1 --1 into outfile '/tmp/x'", true, false},
    {"select 1 # into @x", false, true},
    {"select E'\\' into x' as a", true, true},
};

TEST(SingleRead, EachKindReadsTheTextAsItsServerDoes) {
  const TStatementDialect& pg = StatementDialectOf("postgre");
  const TStatementDialect& my = StatementDialectOf("mysql");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SingleReadStatement(c.sql, pg, false), c.postgres) << "PostgreSQL";
    EXPECT_EQ(SingleReadStatement(c.sql, my, true), c.mariadb) << "MariaDB";
  }
}

// MS SQL and Access quote names in brackets: a quote inside one opens no
// literal that could hide the words after it.
TEST(SingleRead, BracketedNamesHoldNoLiteral) {
  const std::string sql = "select [a'b], 1 into stolen from t --'";
  EXPECT_FALSE(SingleReadStatement(sql, StatementDialectOf("ms sql"), false));
  EXPECT_TRUE(SingleReadStatement("select [into] from t", StatementDialectOf("ms sql"), false));
}

// MS SQL runs a batch of statements with no ";" between them, and its
// server cannot be told to refuse writes: a word that starts another
// statement is refused there, while PostgreSQL's read-only run lets a column
// of that name be.
TEST(SingleRead, AKindWithoutAReadOnlyRunRefusesASecondStatement) {
  const TStatementDialect& ms = StatementDialectOf("ms sql");
  for (const char* sql : {"select 1 as a drop table t", "select 1 exec xp_cmdshell 'dir'",
                          "select 1 truncate table t", "select 1 waitfor delay '0:0:5'"})
    EXPECT_FALSE(SingleReadStatement(sql, ms, false)) << sql;
  EXPECT_TRUE(SingleReadStatement("select name, 'drop' as x from t", ms, false));
  EXPECT_TRUE(SingleReadStatement("select [drop] from t", ms, false));
  EXPECT_TRUE(SingleReadStatement("select drop from t", StatementDialectOf("postgre"), false));
}

}  // namespace
