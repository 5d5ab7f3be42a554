// Copy and post to table on a real project database: rows written from the
// values of the engine's parser, inserted with a new record id where the
// keyed row is missing and updated where it exists.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/uXDS.h"
#include "runner/uDoCoreAction.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// Writes rows through CopyToTable and PostToTable and reads them back with SQL. For a copy, the
// variable named after the table with "_ID" lists the key columns; InitCopyToTable turns it into a
// select, and CopyToTable looks for the row with that select, so the preparation has to come
// first. PostToTable finds table, key and values together in one node and needs no preparation. In
// both, a missing row is inserted and an existing one updated.
class ActionCopy : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h22copy"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    Exec(
        "create table cust (custid numeric(16), code varchar(20), branch numeric(5), "
        "amount numeric(12,2), note varchar(40))");
    // The id column is the table's name followed by "id", which is how the select for a table
    // without a key finds it.
    Exec("create table ord (ordid numeric(16), odate date, branch numeric(5), qty numeric(10))");
    act = std::make_unique<TDoCoreAction>(prov.get());
  }
  void Var(const std::string& name, char type, const std::string& value) {
    act->CoreParser->RegisterVar(name, type, value);
  }
  std::vector<std::string> Lines(const std::string& table) {
    // Returns a copy of the lines, so a test can compare them with what the query holds after
    // later calls.
    TStringList& sql = act->GetCopyTable(table)->SQL();
    std::vector<std::string> out;
    for (int i = 0; i < sql.Count(); ++i) out.push_back(sql[i]);
    return out;
  }
  void Post(const std::string& node) {
    IXMLDocument d = LoadXMLData(node);
    act->PostToTable(d->DocumentElement());
  }
  std::unique_ptr<TDoCoreAction> act;
};

TEST_P(ActionCopy, SelectLinesArePreparedOnce) {
  // The order of the key columns numbers the parameters: code becomes :v1 and branch :v2. The
  // blank after the comma is dropped.
  Var("cust_ID", 'c', "code, branch");
  act->InitCopyToTable("cust, ord,,later");
  EXPECT_EQ(Lines("cust"), (std::vector<std::string>{"SELECT * FROM CUST", " WHERE ", "CODE = :v1",
                                                     " AND ", "BRANCH = :v2"}));
  // There is no ord_ID variable, so the select falls back to an id of 0.
  EXPECT_EQ(Lines("ord"), (std::vector<std::string>{"SELECT * FROM ORD", " WHERE ordID = 0"}));
  EXPECT_TRUE(Lines("later").empty()) << "the list ends at its first empty name";

  // A list that starts with a prepared table prepares nothing more.
  Var("cust_ID", 'c', "note");
  act->InitCopyToTable("cust,fresh");
  // The key variable now says note, yet the line still names CODE: the select made by the first
  // call stays in use.
  EXPECT_EQ(Lines("cust")[2], "CODE = :v1");
  EXPECT_TRUE(Lines("fresh").empty());

  // Table and column names become part of the SQL text and cannot be passed as parameters, so one
  // that is not a plain name raises, in the list of tables as well as in the key.
  EXPECT_THROW(act->InitCopyToTable("cust;drop table cust"), Exception);
  Var("odd_ID", 'c', "code or 1=1");
  EXPECT_THROW(act->InitCopyToTable("odd"), Exception);
}

TEST_P(ActionCopy, InsertThenUpdateOnTheKey) {
  // Shares the code but not the branch. It would be overwritten if the lookup left out the second
  // key column.
  Exec("insert into cust values (1, 'A1', 8, 5, 'other branch')");
  Var("cust_ID", 'c', "code,branch");
  Var("code", 'c', "A1");
  Var("branch", 'n', "7");
  // The thousands separator has to go before the value reaches the numeric column: "1,250.50" is
  // stored as 1250.50.
  Var("amount", 'n', "1,250.50");
  Var("note", 'c', "first");
  act->InitCopyToTable("cust");
  act->CopyToTable("cust");
  EXPECT_EQ(Joined("select count(*) from cust"), "2");
  const std::string id = Joined("select custid from cust where branch = 7");
  // The new id must lie above the one already in the table. If no row was inserted, std::stoll
  // throws on the empty text and the test fails here.
  EXPECT_GT(std::stoll(id), 1);
  EXPECT_EQ(Joined("select amount from cust where branch = 7"), "1250.50");

  Var("note", 'c', "it's second");
  Var("amount", 'n', "99");
  // Same key values as before, so the row is found and updated. The select prepared above serves
  // again without another InitCopyToTable, and the quote in the note must arrive as it is.
  act->CopyToTable("cust");
  EXPECT_EQ(Joined("select count(*) from cust"), "2");
  EXPECT_EQ(Joined("select note from cust where branch = 7"), "it's second");
  EXPECT_EQ(Joined("select amount from cust where branch = 7"), "99.00");
  // An update keeps the id; a new one is given only on insert.
  EXPECT_EQ(Joined("select custid from cust where branch = 7"), id);
  EXPECT_EQ(Joined("select note from cust where branch = 8"), "other branch");
}

TEST_P(ActionCopy, ADateKeyComparesWithItsOwnValue) {
  // A row of today: an update keyed on the server's date would hit it.
  Exec("insert into ord values (1, current_date, 7, 1)");
  Var("ord_ID", 'c', "odate,branch");
  Var("odate", 'd', "15/03/2024");
  Var("branch", 'n', "7");
  Var("qty", 'n', "5");
  act->InitCopyToTable("ord");
  act->CopyToTable("ord");
  // Only qty changes, so this copy has to find the row of the first one. If the date key did not
  // match its own stored value, a second row for 2024-03-15 would appear and the count would be 2.
  Var("qty", 'n', "6");
  act->CopyToTable("ord");
  EXPECT_EQ(Joined("select count(*) from ord where odate = '2024-03-15'"), "1");
  EXPECT_EQ(Joined("select qty from ord where odate = '2024-03-15'"), "6");
  // The row dated today has the same branch, so the date alone keeps it from being updated.
  EXPECT_EQ(Joined("select qty from ord where ordid = 1"), "1");
}

TEST_P(ActionCopy, KeylessTableAndAVariableForTheIdColumn) {
  // An empty key list works like a missing one: the select asks for an id of 0, finds nothing, and
  // a row is inserted.
  Var("cust_ID", 'c', "");
  Var("note", 'c', "keyless");
  act->InitCopyToTable("cust");
  act->CopyToTable("cust");
  EXPECT_EQ(Joined("select count(*) from cust"), "1");
  EXPECT_EQ(Joined("select note from cust"), "keyless");
  // The select looks for custID = 0; a variable of the id column's name
  // replaces the generated id, so the next copy finds and updates that row.
  Var("custid", 'n', "0");
  Var("note", 'c', "zero");
  act->CopyToTable("cust");
  // The copy before inserted the row with id 0 and this one finds it. With the keyless row above,
  // that makes two rows in all, one of them with id 0.
  act->CopyToTable("cust");
  EXPECT_EQ(Joined("select count(*) from cust where custid = 0"), "1");
  EXPECT_EQ(Joined("select count(*) from cust"), "2");
}

TEST_P(ActionCopy, PostToTableNode) {
  Exec("insert into cust values (1, 'B2', 3, 10, 'old')");
  Var("br", 'n', "3");
  Var("note", 'c', "new");
  // qty names no variable: the amount stays as it is.
  Post(
      "<p table=\"cust\" primary=\"code,branch\"><code>B2</code><branch>:br</branch>"
      "<amount>:qty</amount><note>:note</note></p>");
  // The literal B2 and the value 3 of :br match the existing row, so it is updated and the count
  // stays at 1.
  EXPECT_EQ(Joined("select count(*) from cust"), "1");
  EXPECT_EQ(Joined("select note from cust where custid = 1"), "new");
  EXPECT_EQ(Joined("select amount from cust where custid = 1"), "10.00");

  // Only "True" keeps the row from being added.
  const std::string z = "<code>Z9</code><branch>4</branch><note>literal 'text'</note>";
  // No row has the key Z9 and 4, so this post could only insert, which "True" forbids. The next
  // one differs just in the case of that word and does insert.
  Post("<p table=\"cust\" primary=\"code,branch\" noappend=\"True\">" + z + "</p>");
  EXPECT_EQ(Joined("select count(*) from cust"), "1");
  Post("<p table=\"cust\" primary=\"code,branch\" noappend=\"true\">" + z + "</p>");
  EXPECT_EQ(Joined("select count(*) from cust"), "2");
  // The quotes belong to the literal and are stored with it.
  EXPECT_EQ(Joined("select note from cust where code = 'Z9'"), "literal 'text'");
  EXPECT_GT(std::stoll(Joined("select custid from cust where code = 'Z9'")), 1);

  // A literal key is text, quoted: it cannot widen the condition.
  Post("<p table=\"cust\" primary=\"code\"><code>x' or '1'='1</code><note>hit</note></p>");
  // Spliced in unquoted, the key would make a condition that is true for every row, and both
  // existing rows would get the note "hit". As plain text it matches none, so one row is added and
  // the count goes from 2 to 3.
  EXPECT_EQ(Joined("select count(*) from cust where note = 'hit'"), "1");
  EXPECT_EQ(Joined("select count(*) from cust"), "3");

  Post("<p primary=\"code\"><code>B2</code></p>");
  EXPECT_EQ(Joined("select count(*) from cust"), "3") << "no table: nothing happens";
  // The table name of a node has to be a plain name too; a blank in it raises.
  EXPECT_THROW(Post("<p table=\"cust x\"><note>y</note></p>"), Exception);
}

TEST_P(ActionCopy, PostToTableDateKeys) {
  // Both rows have branch 7, so only the date decides which one is updated. A key compared with
  // the current date would change this row in place of the second.
  Exec("insert into ord values (1, current_date, 7, 1)");
  Exec("insert into ord values (2, '2024-03-15', 7, 1)");
  // A variable of type 'd' is converted from day/month/year, so it matches the stored 2024-03-15.
  Var("od", 'd', "15/03/2024");
  Post(
      "<p table=\"ord\" primary=\"odate,branch\"><odate>:od</odate><branch>7</branch>"
      "<qty>9</qty></p>");
  EXPECT_EQ(Joined("select qty from ord where ordid = 2"), "9");
  EXPECT_EQ(Joined("select qty from ord where ordid = 1"), "1");
}

INSTANTIATE_TEST_SUITE_P(Servers, ActionCopy, ::testing::Values("postgre", "mysql"));

}  // namespace
