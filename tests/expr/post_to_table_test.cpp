// posttotable writing the engine's variables into table rows and verifytree
// checking an account tree, on both servers, called through expressions as
// stored scripts call them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expr/UParse.h"
#include "tests/store/store_fixture.h"

namespace {

// Runs posttotable and verifytree against real tables and reads the tables back to see what
// happened. For posttotable, engine variables named like columns supply the row, and the search
// columns decide between an update and an insert. An engine remembers the search columns of a
// table from the first call that names it, so tests that need a fresh choice create a new engine.
// The verifytree tests rebuild a consistent tree, damage it in one way and compare the answer.
class PostToTable : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5post"; }
  // The trace has to be kept because the first test looks for lines in it with Traced.
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    // No column is declared unique, so a look-up that misses shows as an extra row and not as a
    // database error. The columns code, lineno and docdate give search keys of three types.
    Exec("create table items (itemsid numeric(16), code varchar(20), lineno numeric(6), "
         "docdate date, qty numeric(10,2), remarks varchar(40))");
    Exec("create table itemlog (itemlogid numeric(16), code varchar(20), qty numeric(10,2))");
  }
  // Runs one expression on the engine and fails the test with its message.
  void Run(TEVAL& e, const std::string& expr) {
    // An ASSERT in a helper leaves only the helper; the calling test goes on after a failure here.
    ASSERT_TRUE(e.Evaluate(expr)) << expr << ": " << e.ErrorMsg;
    EXPECT_EQ(e.Value, "");
  }
  // Gives the rows as one text, with "|" between columns and ";" after each row, such as
  // "A1|7.00|second;". Sorting by the selected columns makes the text independent of the order in
  // which the server returns rows.
  std::string Rows(const std::string& table, const std::string& cols) {
    std::string out;
    auto r = db->Session().Execute("select " + cols + " from " + table + " order by " + cols, {});
    for (int i = 0; i < r->RowCount(); ++i) {
      for (int c = 0; c < r->ColumnCount(); ++c) out += std::string(r->Value(i, c)) + (c + 1 < r->ColumnCount() ? "|" : "");
      out += ";";
    }
    return out;
  }
};

TEST_P(PostToTable, InsertsOnceThenUpdatesTheFoundRow) {
  TEVAL e(prov.get());
  e.RegisterVar("code", 'c', "A1");
  e.RegisterVar("qty", 'n', "1,250.5");
  e.RegisterVar("remarks", 'c', "first");
  // The table has no such column, so the variable must be left out of the row without an error.
  e.RegisterVar("unrelated", 'c', "x");
  // The name is given with a capital and a trailing blank: the first trace line shows it as
  // passed, the second in the form used for the table, "items".
  Run(e, "posttotable({Items },{code},{})");
  EXPECT_TRUE(Traced("   PosttoTable Table Name : Items "));
  EXPECT_TRUE(Traced("   Append Table : items"));
  // No variable named itemsid exists yet, so this id was produced by the insert itself.
  const std::string id = db->Value("select itemsid from items");
  EXPECT_NE(id, "");
  EXPECT_NE(id, "0");

  // A later call with other search fields still looks rows up by code.
  e.RegisterVar("qty", 'n', "7");
  e.RegisterVar("remarks", 'c', "second");
  // Searching by qty would look for 7, miss the stored 1250.50 and insert a second row; one
  // updated row proves that code is still the search column.
  Run(e, "posttotable({items},{qty},{})");
  EXPECT_EQ(Rows("items", "code, qty, remarks"), "A1|7.00|second;");
  EXPECT_EQ(db->Value("select itemsid from items"), id);

  // A variable named like the key column gives the new row its id.
  e.RegisterVar("code", 'c', "B2");
  e.RegisterVar("itemsid", 'n', "900");
  Run(e, "posttotable({items},{code},{})");
  // Rows sorts by itemsid here, so the expected text relies on the generated id being greater than
  // 900.
  EXPECT_EQ(Rows("items", "itemsid, code"), "900|B2;" + id + "|A1;");
}

// The key is bound with the type of its variable, in the lookup and in the
// update condition: only the row with that key changes.
TEST_P(PostToTable, UpdatesOnlyTheRowOfTheKey) {
  // The two keys of a case are close enough to be confused by wrong quoting: a name with and
  // without its apostrophe, and, once C++ has read the literals, one backslash against two.
  struct Case {
    const char* column;
    char type;
    const char* key1;
    const char* key2;
  } cases[] = {
      {"code", 'c', "O'Neil", "ONeil"},
      {"code", 'c', "a\\b", "a\\\\b"},
      {"lineno", 'n', "42", "43"},
      {"docdate", 'd', "05/01/2024", "06/01/2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column + std::string(" = ") + c.key1);
    Exec("delete from items");
    // A new engine is needed because the search column changes between cases and an engine holds
    // on to the first one.
    TEVAL e(prov.get());
    const std::string call = std::string("posttotable({items},{") + c.column + "},{})";
    e.RegisterVar(c.column, c.type, c.key1);
    e.RegisterVar("qty", 'n', "1");
    Run(e, call);
    e.RegisterVar(c.column, c.type, c.key2);
    e.RegisterVar("qty", 'n', "2");
    Run(e, call);
    e.RegisterVar(c.column, c.type, c.key1);
    e.RegisterVar("qty", 'n', "9");
    Run(e, call);
    // The first key is inserted with 1, the second with 2, then the first is set to 9. An update
    // that reached both rows would give "9.00;9.00;".
    EXPECT_EQ(Rows("items", "qty"), "2.00;9.00;");
    EXPECT_EQ(db->Value("select count(*) from items"), "2");
  }
}

// Without search columns there is nothing to look up, so even an identical second call adds a row.
TEST_P(PostToTable, EmptySearchFieldsAlwaysInsert) {
  TEVAL e(prov.get());
  e.RegisterVar("code", 'c', "A1");
  Run(e, "posttotable({items},{},{})");
  Run(e, "posttotable({items},{},{})");
  EXPECT_EQ(Rows("items", "code"), "A1;A1;");
}

TEST_P(PostToTable, NoAppendFlagsByTablePosition) {
  Exec("insert into itemlog values (5, 'A1', 0)");
  // Each flag belongs to the table at the same position, and a capital T means update only. The
  // rows stay from case to case, which is why the expected items text grows from A1 to A1, B2 and
  // C3.
  struct Case {
    const char* flags;
    const char* code;
    const char* items;
    const char* log;
  } cases[] = {
      {"FT", "A1", "A1|3.00;", "A1|3.00;"},           // the log row exists: updated
      {"FT", "B2", "A1|3.00;B2|3.00;", "A1|3.00;"},   // no log row: none made
      {"Ft", "C3", "A1|3.00;B2|3.00;C3|3.00;", "A1|3.00;C3|3.00;"},  // lower case does not count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flags) + " " + c.code);
    TEVAL e(prov.get());
    // With the second argument empty, a variable named after the table plus "_ID" supplies that
    // table's search column.
    e.RegisterVar("items_ID", 'c', "code");
    e.RegisterVar("itemlog_ID", 'c', "code");
    e.RegisterVar("code", 'c', c.code);
    e.RegisterVar("qty", 'n', "3");
    Run(e, std::string("posttotable({items,itemlog},{},{") + c.flags + "})");
    EXPECT_EQ(Rows("items", "code, qty"), c.items);
    EXPECT_EQ(Rows("itemlog", "code, qty"), c.log);
  }
}

// A table first named in a later call looks its rows up by its own search
// columns, not by those of the table named first.
TEST_P(PostToTable, TableFirstNamedLaterUsesItsOwnSearchColumns) {
  Exec("insert into itemlog values (5, 'A1', 0)");
  Exec("insert into itemlog values (6, 'B2', 0)");
  TEVAL e(prov.get());
  e.RegisterVar("lineno", 'n', "1");
  e.RegisterVar("code", 'c', "A1");
  e.RegisterVar("qty", 'n', "4");
  Run(e, "posttotable({items},{lineno},{})");
  e.RegisterVar("code", 'c', "B2");
  // Had lineno been carried over from the first call, row 6 would not be found by its code;
  // instead it gets 4.00 and row 5 keeps 0.00.
  Run(e, "posttotable({itemlog},{code},{})");
  EXPECT_EQ(Rows("itemlog", "itemlogid, qty"), "5|0.00;6|4.00;");
}

// SQL cannot bind table and column names as parameters, so a text that is not a plain name is
// refused before any row is written.
TEST_P(PostToTable, NamesFromArgumentsAndVariablesAreChecked) {
  TEVAL e(prov.get());
  e.RegisterVar("code", 'c', "A1");
  EXPECT_FALSE(e.Evaluate("posttotable({items;drop table items},{code},{})"));
  EXPECT_EQ(e.ErrorMsg, "Invalid table name \"items;drop table items\"");
  EXPECT_FALSE(e.Evaluate("posttotable({itemlog},{code=code or 1=1},{})"));
  EXPECT_EQ(e.ErrorMsg, "Invalid column name \"code=code or 1=1\"");
  EXPECT_EQ(db->Value("select count(*) from itemlog"), "0");
}

class VerifyTree : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5tree"; }
  void Prepare() override {
    Exec("create table master (masterid numeric(16))");
    Exec("create table acgpmaster (acgpmasterid numeric(16))");
    Exec("create table acctree (recordid numeric(16), transid varchar(10), treelevel numeric(3))");
    Exec("create table acctreelink (parentid numeric(16), childid numeric(16))");
  }
  // Two accounts under one group, the group at the top: two links.
  void ConsistentTree() {
    // Clearing all four tables first undoes the change of the previous case, whatever it was.
    for (const char* t : {"master", "acgpmaster", "acctree", "acctreelink"}) Exec(std::string("delete from ") + t);
    Exec("insert into master values (1)");
    Exec("insert into master values (2)");
    Exec("insert into acgpmaster values (10)");
    Exec("insert into acctree values (1, 'acc', 2)");
    Exec("insert into acctree values (2, 'acc', 2)");
    Exec("insert into acctree values (10, 'grp', 1)");
    Exec("insert into acctreelink values (10, 1)");
    Exec("insert into acctreelink values (10, 2)");
  }
};

// The order of the checks shows in the case that removes both account 2 and group 10: only the
// account count is reported. Clearing the group's transid is answered as an improper transid, not
// as a group count mismatch.
TEST_P(VerifyTree, AnswersTheFirstInconsistency) {
  struct Case {
    const char* change;
    const char* message;
  } cases[] = {
      {"", ""},
      {"delete from acctree where recordid = 2", "mismatch in account count"},
      {"delete from acctree where recordid in (2, 10)", "mismatch in account count"},
      {"insert into acgpmaster values (11)", "mismatch in group count"},
      {"update acctree set transid = null where recordid = 10", "transid is improper in tree"},
      {"delete from acctreelink where childid = 2", "Treelink is not proper"},
  };
  // One engine serves all cases, so each answer must come from the tables as they are at that
  // call.
  TEVAL e(prov.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ConsistentTree();
    if (*c.change) Exec(c.change);
    // An inconsistent tree is an ordinary result: the evaluation succeeds and the message is its
    // value.
    ASSERT_TRUE(e.Evaluate("verifytree({acc})")) << e.ErrorMsg;
    EXPECT_EQ(e.Value, c.message);
  }
  // The table name is the argument with "tree" added, acc giving acctree, so the message quotes
  // the extended name. Unlike an inconsistency, a bad name fails the evaluation.
  EXPECT_FALSE(e.Evaluate("verifytree({acc t,master})"));
  EXPECT_EQ(e.ErrorMsg, "Invalid table name \"acc t,mastertree\"");
}

INSTANTIATE_TEST_SUITE_P(Servers, PostToTable, ::testing::Values("postgre", "mysql"));
// Each parameterized fixture needs its own instantiation; the one above does not cover this class.
INSTANTIATE_TEST_SUITE_P(Servers, VerifyTree, ::testing::Values("postgre", "mysql"));

}  // namespace
