// The dated copy of a tree on the real servers: which version of a line is
// in force on the date and what goes with a dropped line, the top row, the
// select form, two connections in one work table, the scratch table, and
// the refused table names and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/uXDS.h"
#include "platform/rtl/Exceptions.h"
#include "tests/stock/bom_fixture.h"

namespace bomtest {
namespace {

// Fills bomtree with dated versions of tree lines, runs PrepareBOM and reads the copied rows back
// from the work table. The rows of a preparation carry the connection's number, which comes from
// SesCount; OpenBom sets it to 7, hence the default of Prepared and the table name in ScratchLeft.
// Tests that need a second connection change SesCount between calls. Every test runs once for each
// server kind, and Pg() selects the expected result where the two differ.
class BomPrepare : public BomDb, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { OpenBom(GetParam()); }

  // One version of a tree line: "yyyy-mm-dd" and rstatus "" or "d".
  void Version(int bom, int orderno, int parent, int child, int level, const std::string& qty,
               const std::string& date, const std::string& rstatus = "") {
    Exec("insert into bomtree (bomid, orderno, parentid, childid, levelno, parentqty, childqty, effectivedate, "
         "rstatus) values (" + std::to_string(bom) + ", " + std::to_string(orderno) + ", " + std::to_string(parent) +
         ", " + std::to_string(child) + ", " + std::to_string(level) + ", 1, " + qty + ", '" + date + "', " +
         (rstatus.empty() ? "null" : "'" + rstatus + "'") + ")");
  }
  // The prepared rows of a connection: "orderno|parentid|childid|levelno|childqty".
  Texts Prepared(int bom, int connectno = 7) {
    // Sorting by effectivedate as well gives a fixed order should two versions of one line both be
    // copied. Quantities are numeric(12,3), so a "2" written by Version reads back as "2.000".
    return Rows("select orderno, parentid, childid, levelno, childqty from bomwork where bomid = " +
                std::to_string(bom) + " and connectno = " + std::to_string(connectno) +
                " order by orderno, effectivedate");
  }
  // Whether the table exists is read from whether the query opens; "1=0" keeps it from returning
  // rows. Only the scratch table of connection 7 is looked at.
  bool ScratchLeft() {
    auto probe = mgr.GetXDS(nullptr);
    probe->SetSqlText("select * from btemp7 where 1=0");
    const bool left = probe->TryOpen();
    probe->close();
    return left;
  }
};

// Rows that share bomid and orderno are versions of one line. The copy puts the item itself first,
// as its own parent at level 1, so a tree line's orderno and levelno each come out one higher:
// order 1, level 1 becomes 2 and 2.
TEST_P(BomPrepare, EachLineKeepsTheVersionInForceOnTheDate) {
  const struct {
    const char* what;
    int bom;
    Texts expected;  // after the top row "1|B|B|1|1.000"
  } cases[] = {
      {"the latest version on or before the date", 901, {"2|901|11|2|2.000", "3|901|12|2|1.000"}},
      {"only a later version: the line and its sub-tree go", 902, {"5|902|23|2|1.000"}},
      {"removed: a later version does not bring it back", 903, {"5|903|33|2|1.000"}},
      {"a version on the date counts", 904, {"2|904|41|2|5.000"}},
      {"a removal dated later leaves the line", 905, {"2|905|51|2|1.000", "3|51|52|3|1.000"}},
  };
  // With 15 January as the date, the version of the 20th is too late and the 10th beats the 1st,
  // so the quantity is 2.
  Version(901, 1, 901, 11, 1, "1", "2024-01-01");
  Version(901, 1, 901, 11, 1, "2", "2024-01-10");
  Version(901, 1, 901, 11, 1, "3", "2024-01-20");
  Version(901, 2, 901, 12, 1, "1", "2024-01-05");
  Version(902, 1, 902, 21, 1, "1", "2024-01-20");
  Version(902, 2, 21, 22, 2, "1", "2024-01-01");
  Version(902, 3, 22, 221, 3, "1", "2024-01-01");
  Version(902, 4, 902, 23, 1, "1", "2024-01-01");
  Version(903, 1, 903, 31, 1, "1", "2024-01-01");
  // The "d" row of the 10th is the latest one up to the 15th, so 31 is out and takes 32 and 321
  // along.
  Version(903, 1, 903, 31, 1, "1", "2024-01-10", "d");
  Version(903, 1, 903, 31, 1, "1", "2024-01-20");
  Version(903, 2, 31, 32, 2, "1", "2024-01-01");
  Version(903, 3, 32, 321, 3, "1", "2024-01-01");
  Version(903, 4, 903, 33, 1, "1", "2024-01-01");
  Version(904, 1, 904, 41, 1, "1", "2024-01-01");
  Version(904, 1, 904, 41, 1, "5", "2024-01-15");
  Version(905, 1, 905, 51, 1, "1", "2024-01-01");
  // Dated one day after the preparation date, this removal has no effect yet, so 51 and its child
  // 52 both stay.
  Version(905, 1, 905, 51, 1, "1", "2024-01-16", "d");
  Version(905, 2, 51, 52, 2, "1", "2024-01-01");
  // All five trees are in bomtree before the first call, so each preparation must pick out its own
  // bomid.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bom.PrepareBOM("bomwork", std::to_string(c.bom), StrToDateTime("15/01/2024"));
    const std::string b = std::to_string(c.bom);
    Texts expected{"1|" + b + "|" + b + "|1|1.000"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Prepared(c.bom), expected);
  }
  EXPECT_FALSE(ScratchLeft());
  EXPECT_EQ(ErrorLog(), "");
}

TEST_P(BomPrepare, ASelectionPreparesEveryTreeItLists) {
  Version(901, 1, 901, 11, 1, "1", "2024-01-01");
  Version(904, 1, 904, 41, 1, "1", "2024-01-01");
  Version(904, 1, 904, 41, 1, "5", "2024-01-20");
  Exec("create table bomsel (bomid bigint)");
  Exec("insert into bomsel values (901), (904)");
  std::string given;
  bom.OnReplaceTempTable = [&given](const std::string& s) {
    given = s;
    return StringReplace(s, "zyvtemp", "bomsel");
  };

  // The leading blanks, the tab and the mixed case check that a selection is still told apart from
  // a plain item id; the hook must receive the text unchanged.
  bom.PrepareBOM("bomwork", "  \t SeLeCt bomid from zyvtemp order by bomid", StrToDateTime("15/01/2024"));

  EXPECT_EQ(given, "  \t SeLeCt bomid from zyvtemp order by bomid");
  EXPECT_EQ(Prepared(901), (Texts{"1|901|901|1|1.000", "2|901|11|2|1.000"}));
  EXPECT_EQ(Prepared(904), (Texts{"1|904|904|1|1.000", "2|904|41|2|1.000"}));
  // A selection without rows prepares nothing.
  Exec("delete from bomsel");
  // Emptied so that the count of 0 below speaks for the second call and not for rows left by the
  // first.
  Exec("delete from bomwork");
  bom.PrepareBOM("bomwork", "select bomid from zyvtemp", StrToDateTime("15/01/2024"));
  EXPECT_EQ(Rows("select count(*) from bomwork"), Texts{"0"});
}

TEST_P(BomPrepare, EachConnectionHasItsOwnRowsAndAPreparationReplacesOnlyItsOwn) {
  Version(904, 1, 904, 41, 1, "1", "2024-01-01");
  Version(904, 1, 904, 41, 1, "5", "2024-01-15");
  // What a failed preparation of this connection left behind.
  Exec("create table btemp7 (x integer)");

  // btemp7 already exists here with an unrelated column, so this call succeeds only if it gets rid
  // of the old table first.
  bom.PrepareBOM("bomwork", "904", StrToDateTime("10/01/2024"));
  mgr.gf->SesCount = 8;
  bom.PrepareBOM("bomwork", "904", StrToDateTime("20/01/2024"));
  mgr.gf->SesCount = 7;
  // On the 12th the quantity is still 1, while connection 8 prepared for the 20th and has 5. Rows
  // mixed between the two, or left from the first run, would show as a wrong quantity or a doubled
  // line.
  bom.PrepareBOM("bomwork", "904", StrToDateTime("12/01/2024"));

  EXPECT_EQ(Prepared(904, 7), (Texts{"1|904|904|1|1.000", "2|904|41|2|1.000"}));
  EXPECT_EQ(Prepared(904, 8), (Texts{"1|904|904|1|1.000", "2|904|41|2|5.000"}));
  EXPECT_FALSE(ScratchLeft());
  EXPECT_EQ(ErrorLog(), "");
}

// A failure after the work table's rows were removed: where the kind's DDL
// keeps to transactions, the preparation is taken back whole; elsewhere the
// work table keeps what was done, and the next preparation drops the
// scratch table left behind.
TEST_P(BomPrepare, AFailedPreparationIsTakenBackWhereTheServerCan) {
  Version(901, 1, 901, 11, 1, "1", "2024-01-01");
  // The table has the two columns needed to find and delete the connection's rows but none for the
  // tree's other values, so the failure comes after the delete.
  Exec("create table shortwork (bomid bigint, connectno numeric(5))");
  Exec("insert into shortwork values (901, 7)");

  EXPECT_THROW(bom.PrepareBOM("shortwork", "901", StrToDateTime("15/01/2024")), Exception);

  // PostgreSQL rolls back table creation together with the delete, so the planted row returns.
  // MySQL commits implicitly at such a statement, so the row stays deleted and the scratch table
  // remains.
  EXPECT_EQ(Rows("select count(*) from shortwork"), Texts{Pg() ? "1" : "0"});
  EXPECT_EQ(ScratchLeft(), !Pg());
  EXPECT_FALSE(mgr.InTransaction());
  bom.PrepareBOM("bomwork", "901", StrToDateTime("15/01/2024"));
  EXPECT_EQ(Prepared(901), (Texts{"1|901|901|1|1.000", "2|901|11|2|1.000"}));
  EXPECT_FALSE(ScratchLeft());
}

TEST_P(BomPrepare, ABadTableOrTextIsRefusedBeforeAnythingIsWritten) {
  Version(901, 1, 901, 11, 1, "1", "2024-01-01");
  // A planted row: an accepted preparation of 901 on connection 7 would replace it, so finding it
  // unchanged afterwards shows that the refusal came before the delete.
  Exec("insert into bomwork (bomid, orderno, connectno) values (901, 5, 7)");
  const struct {
    const char* table;
    const char* itemid;
    std::string message;
  } cases[] = {
      {"bom work", "901", "Invalid bill-of-materials table \"bom work\""},
      {"bomwork;drop table bomtree", "901", "Invalid bill-of-materials table \"bomwork;drop table bomtree\""},
      {"nosuchtable", "901", "Invalid bill-of-materials table \"nosuchtable\""},
      {"bomlines", "901", "Invalid bill-of-materials table \"bomlines\""},
      {"bomwork", "select 901; delete from bomtree", "The bill-of-materials selection must be one select statement"},
      {"bomwork", "select bomid into bomcopy from bomtree", "The bill-of-materials selection must be one select statement"},
      {"bomwork", "select 901 -- '\n; delete from bomtree", "The bill-of-materials selection must be one select statement"},
      {"bomwork", "select 'x", "The bill-of-materials selection must be one select statement"},
  };
  // Among the cases, "bomlines" exists but lacks columns such as bomid and connectno. The quote
  // after "--" belongs to a comment and must not open a literal, or the semicolon on the next line
  // would go unseen.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " / " + c.itemid);
    try {
      bom.PrepareBOM(c.table, c.itemid, StrToDateTime("15/01/2024"));
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_EQ(Rows("select bomid, orderno, connectno from bomwork"), Texts{"901|5|7"});
  EXPECT_EQ(Rows("select count(*) from bomtree"), Texts{"1"});
  // A quoted semicolon or "into" is part of a literal.
  Exec("create table bomsel (bomid bigint, note varchar(20))");
  Exec("insert into bomsel values (901, 'a;into b')");
  // The closing semicolon is accepted because no second statement follows it.
  bom.PrepareBOM("bomwork", "select bomid from bomsel where note = 'a;into b';", StrToDateTime("15/01/2024"));
  // The planted row with orderno 5 is gone as well, since this preparation was accepted and
  // replaced it.
  EXPECT_EQ(Prepared(901), (Texts{"1|901|901|1|1.000", "2|901|11|2|1.000"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, BomPrepare, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace bomtest
