// The per-kind texts of the dialect table that the save, the load and the
// date helpers fill in: every kind's row, and the defaults a kind the
// system does not know falls back to.

#include <string>

#include <gtest/gtest.h>

#include "core/uDialect.h"

namespace {

TEST(DialectRowsTest, OutboundInsertAndLoadTablesPerKind) {
  struct Case {
    const char* kind;
    const char* outboundInsert;
    const char* loadTable;
    const char* qualifiedTable;
    const char* trimLower;
  };
  const Case cases[] = {
      {"access",
       "insert into acmeoutbound (transid, recordid, oaction, username, modifiedon, senton)"
       " values (:tid,:rid,NULL,:uname,NULL,NULL)",
       "ACME\"Sales\" as a", "\"[dbo].sales\"", "LCase(Trim("},
      {"ms sql",
       "insert into acmeoutbound (transid, recordid, oaction, username, modifiedon, senton)"
       " values (:tid,:rid,NULL,:uname,NULL,NULL)",
       "ACMESALES a", "[dbo].sales", "Lower(Trim("},
      // Oracle has no identity column: the queue's key comes from its sequence.
      {"oracle",
       "insert into acmeoutbound (outboundid, transid, recordid, oaction, username, modifiedon,"
       " senton) values (acmeoutbound_seq.nextval,:tid,:rid,NULL,:uname,NULL,NULL)",
       "ACMESALES a", "[dbo].sales", "Lower(Trim("},
      {"mysql",
       "insert into acmeoutbound (transid, recordid, oaction, username, modifiedon, senton)"
       " values (:tid,:rid,NULL,:uname,NULL,NULL)",
       "ACMESALES a", "[dbo].sales", "Lower(Trim("},
      {"postgre",
       "insert into acmeoutbound (transid, recordid, oaction, username, modifiedon, senton)"
       " values (:tid,:rid,NULL,:uname,NULL,NULL)",
       "ACMESALES a", "[dbo].sales", "Lower(Trim("},
      // Kinds are compared exactly; no connection at all reads as "".
      {"ACCESS",
       "insert into acmeoutbound (transid, recordid, oaction, username, modifiedon, senton)"
       " values (:tid,:rid,NULL,:uname,NULL,NULL)",
       "ACMESALES a", "[dbo].sales", "Lower(Trim("},
      {"",
       "insert into acmeoutbound (transid, recordid, oaction, username, modifiedon, senton)"
       " values (:tid,:rid,NULL,:uname,NULL,NULL)",
       "ACMESALES a", "[dbo].sales", "Lower(Trim("},
  };
  for (const Case& c : cases) {
    const TStatementDialect& d = StatementDialectOf(c.kind);
    EXPECT_EQ(FillTemplate(d.OutboundInsertSql, {{"table", "acmeoutbound"}}), c.outboundInsert)
        << c.kind;
    EXPECT_EQ(FillTemplate(d.LoadTableAlias, {{"C", "ACME"}, {"T", "SALES"}, {"t", "Sales"}}),
              c.loadTable)
        << c.kind;
    EXPECT_EQ(FillTemplate(d.LoadQualifiedTable, {{"name", "[dbo].sales"}}), c.qualifiedTable)
        << c.kind;
    EXPECT_STREQ(d.TrimLower, c.trimLower) << c.kind;
  }
}

}  // namespace
