// The paths every read takes: fields found by name in constant time, a
// buffered result held once, rows served where the client library keeps them,
// and the session settings that travel with the login.

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/FieldText.h"
#include "platform/sql/Sql.h"
#include "platform/sql/SqlDataSet.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/support/TestSupport.h"

namespace {

// ---- fields by name ---------------------------------------------------------------

std::shared_ptr<TMemResult> Rows(std::vector<std::string> names, int rows) {
  // Each cell spells its column name and row, such as "b@0", so a value read from the wrong place
  // gives itself away. The result is shared, which lets a test change it after handing it to a
  // dataset.
  auto r = std::make_shared<TMemResult>();
  for (auto& n : names) r->Columns.push_back(FakeColumn(n));
  for (int row = 0; row < rows; ++row) {
    r->Rows.emplace_back();
    for (size_t c = 0; c < names.size(); ++c)
      r->Rows.back().emplace_back(names[c] + "@" + std::to_string(row));
  }
  return r;
}

TEST(DataSetFields, NamesAreFoundInAnyOrderAndCaseTheFirstOfTwinsWins) {
  TClientDataSet ds;
  ds.SetData(Rows({"ID", "Name", "amount", "name", "x_1"}, 2));
  // Rows read in a fixed order, then in another: the order learnt from the
  // first must not answer for the second.
  const std::vector<std::vector<std::pair<std::string, int>>> passes = {
      {{"id", 0}, {"name", 1}, {"AMOUNT", 2}, {"x_1", 4}},
      {{"id", 0}, {"name", 1}, {"AMOUNT", 2}, {"x_1", 4}},
      {{"x_1", 4}, {"amount", 2}, {"ID", 0}, {"NAME", 1}, {"missing", -1}, {"", -1}, {"x_", -1}},
      {{"name", 1}, {"name", 1}, {"Id", 0}, {"x_1", 4}, {"id ", -1}},
  };
  // "Name" and "name" are twins in columns 1 and 3, and every spelling must give 1. The second
  // pass repeats the first, the third breaks that order, and the last asks for one name twice
  // running. An empty name, the prefix "x_" and "id " with a trailing blank must find nothing.
  for (size_t p = 0; p < passes.size(); ++p)
    for (const auto& [name, col] : passes[p]) EXPECT_EQ(ds.FindField(name), col) << "pass " << p << " " << name;
  // FindField reports an unknown name as -1; FieldByName throws for it.
  EXPECT_THROW(ds.FieldByName("nothing"), ESqlError);
  ds.Close();
  EXPECT_EQ(ds.FindField("id"), -1);
}

TEST(DataSetFields, ManyColumnsAndAResultThatGainsOne) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("col" + std::to_string(i));
  auto data = Rows(names, 1);
  TClientDataSet ds;
  ds.SetData(data);
  // Backwards and in upper case, so neither the column order nor an exact spelling helps the
  // lookup.
  for (int i = 299; i >= 0; --i) EXPECT_EQ(ds.FindField("COL" + std::to_string(i)), i);
  // Growing moves the columns: nothing may point at where they were.
  data->Columns.shrink_to_fit();
  data->Columns.push_back(FakeColumn("late"));
  // The row gains a cell as well, so that column 300 has something to read.
  data->Rows[0].emplace_back("l");
  EXPECT_EQ(ds.FindField("col299"), 299);
  EXPECT_EQ(ds.FindField("col298"), 298);
  // The dataset was not given the result again, so the lookup itself has to notice the added
  // column.
  EXPECT_EQ(ds.FindField("late"), 300);
  EXPECT_EQ(ds.FieldByName("late").AsString(), "l");
}

TEST(DataSetFields, FieldTextByNameGivesTheDefinitionAndTheCurrentRowsText) {
  auto data = std::make_shared<TMemResult>();
  data->Columns = {FakeColumn("n", ftFMTBcd), FakeColumn("d", ftDateTime), FakeColumn("s")};
  // One value whose text changes on the way out, one date with a time, and a NULL.
  data->Rows = {{"12.50", "2026-03-04 05:06:07", std::nullopt}};
  TClientDataSet ds;
  ds.SetData(data);
  // Prefilled text shows that a call really wrote its output, also when the right answer is empty.
  std::string text = "stale";
  const TSqlColumn* def = ds.FieldTextByName("N", text);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->DataType, ftFMTBcd);
  EXPECT_EQ(text, ds.FieldText(0));
  // The definition's type decides the form: trailing zeros of the numeric are dropped, and the
  // date below comes out day first.
  EXPECT_EQ(text, "12.5");
  ASSERT_NE(ds.FieldTextByName("d", text), nullptr);
  EXPECT_EQ(text, "04/03/2026 05:06:07");
  text = "stale";
  ASSERT_NE(ds.FieldTextByName("s", text), nullptr);
  EXPECT_EQ(text, "");
  // Past the last row: the field is known, its text empty.
  ds.Next();
  text = "stale";
  EXPECT_NE(ds.FieldTextByName("n", text), nullptr);
  EXPECT_EQ(text, "");
  EXPECT_EQ(ds.FieldTextByName("none", text), nullptr);
}

TEST(DataSetFields, AResultSerialNamesOneResultGivenOnceToOneDataSet) {
  // A reader keeps the column places it found while the serial stays: a
  // result given again, or shared with another dataset, is a new one.
  auto first = Rows({"a", "b"}, 1), second = Rows({"b", "a"}, 1);
  TClientDataSet ds, other;
  EXPECT_EQ(ds.ResultSerial(), 0u);
  ds.SetData(first);
  const uint64_t s1 = ds.ResultSerial();
  other.SetData(first);
  // In this result the columns have changed places: a reader that kept column 0 for "a" would now
  // get "b@0".
  ds.SetData(second);
  const uint64_t s2 = ds.ResultSerial();
  std::string text = "stale";
  EXPECT_TRUE(ds.FieldTextAt(ds.FindField("a"), text));
  EXPECT_EQ(text, "a@0");
  // Column 2 is one past the end: the call returns false and leaves the text as it was.
  EXPECT_FALSE(ds.FieldTextAt(2, text));
  EXPECT_EQ(text, "a@0");
  ds.SetData(first);
  // Four hand-overs of two results: the first result alone accounts for three of them, and still
  // all serials must differ from each other and from 0, which stands for no result.
  const std::vector<uint64_t> serials = {s1, other.ResultSerial(), s2, ds.ResultSerial()};
  for (size_t i = 0; i < serials.size(); ++i) {
    EXPECT_NE(serials[i], 0u);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(serials[i], serials[j]) << i << " " << j;
  }
  // Past the last row the text is empty, as by name.
  ds.Next();
  text = "stale";
  EXPECT_TRUE(ds.FieldTextAt(0, text));
  EXPECT_EQ(text, "");
  ds.Close();
  EXPECT_EQ(ds.ResultSerial(), 0u);
  EXPECT_FALSE(ds.FieldTextAt(0, text));
}

// ---- the system's text of each type -----------------------------------------------------

TEST(FieldText, EachTypeInTheSystemsForm) {
  struct Case {
    TFieldType type;
    const char* raw;
    bool isNull;
    const char* text;       // default settings
    const char* otherText;  // decimal ",", date "-", time "."
  };
  // A date-time at midnight loses its time part, and ftDate drops any time it is given. Numerics
  // lose trailing zeros and -0.00 loses its sign. 12345678901234567 lies above 2^53 and has no
  // exact double, so it must not pass through one.
  const Case cases[] = {
      {ftDateTime, "2026-03-04 05:06:07", false, "04/03/2026 05:06:07", "04-03-2026 05.06.07"},
      {ftDateTime, "2026-03-04 00:00:00", false, "04/03/2026", "04-03-2026"},
      {ftTimeStamp, "2026-12-31 23:59:59", false, "31/12/2026 23:59:59", "31-12-2026 23.59.59"},
      {ftDate, "2026-03-04", false, "04/03/2026", "04-03-2026"},
      {ftDate, "2026-03-04 05:06:07", false, "04/03/2026", "04-03-2026"},
      // a fraction takes the general path, which rounds to whole seconds in the text
      {ftDateTime, "2026-03-04 05:06:07.250", false, "04/03/2026 05:06:07", "04-03-2026 05.06.07"},
      {ftTime, "05:06:07", false, "05:06:07", "05.06.07"},
      {ftFMTBcd, "12.50", false, "12.5", "12,5"},
      {ftFMTBcd, "-0.00", false, "0", "0"},
      {ftFMTBcd, "12345678901234567", false, "12345678901234567", "12345678901234567"},
      {ftBCD, "7.000", false, "7", "7"},
      {ftFloat, "0.1", false, "0.1", "0,1"},
      {ftBoolean, "t", false, "True", "True"},
      {ftInteger, "-42", false, "-42", "-42"},
      {ftString, "as it came", false, "as it came", "as it came"},
      {ftString, "", true, "", ""},
      {ftDateTime, "", true, "", ""},
  };
  // One string is reused for all cases, so FieldTextTo must replace what the case before left
  // there.
  std::string out = "stale";
  for (const auto& c : cases) {
    TSqlColumn col = FakeColumn("f", c.type);
    FieldTextTo(col, c.raw, c.isNull, out);
    EXPECT_EQ(out, c.text) << c.raw;
    EXPECT_EQ(FieldText(col, c.raw, c.isNull), c.text) << c.raw;
  }
  // The reference reaches the settings that the formatting code itself reads, so the new
  // separators apply to the calls below without being passed along.
  TFormatSettings& fs = FormatSettings();
  fs.DecimalSeparator = ',';
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  for (const auto& c : cases) {
    FieldTextTo(FakeColumn("f", c.type), c.raw, c.isNull, out);
    EXPECT_EQ(out, c.otherText) << c.raw;
  }
  // The changed separators would otherwise carry over into later tests in the same process.
  ResetFormatSettings();
}

// ---- the buffered result is held once ---------------------------------------------------

TEST(ClientDataSet, LoadFromHoldsTheQuerysResultItselfAndKeepsItAfterTheQueryCloses) {
  TFakeConnection fake;
  fake.Open({});
  fake.Returns("from t", {FakeColumn("a"), FakeColumn("b", ftInteger)}, {{"x", "1"}, {"y", "2"}});
  TSqlQuery q(&fake);
  q.SetSQLText("select a, b from t");
  q.Open();
  TClientDataSet cds;
  cds.LoadFrom(q);
  // One result for both: a large result is not held twice.
  EXPECT_EQ(cds.Result().get(), q.Result().get());
  // The rows are read only after the query has closed, so the dataset's own share must keep the
  // result alive.
  q.Close();
  ASSERT_EQ(cds.RecordCount(), 2);
  cds.Last();
  EXPECT_EQ(cds.FieldByName("a").AsString(), "y");
  EXPECT_EQ(cds.FieldByName("B").AsInteger(), 2);
}

// ---- rows served from the client library --------------------------------------------

struct TServedCase {
  std::string kind;  // "postgre" or "mysql"
  bool prepared;     // with a parameter: the prepared protocol on MariaDB
};

class ServedRows : public ::testing::TestWithParam<TServedCase> {};

// A value per row and column that differs in length: empty, short, a few
// kilobytes, and every 700th row one far beyond the packed blocks.
std::string Expected(int row, int col) {
  if (col == 0) return std::to_string(row);
  if (row % 7 == 3) return "";
  // Hits rows 5, 705 and 1405. As 700 is a multiple of 7, these leave remainder 5 there and never
  // fall under the empty rule above. Row 5 is 300000 times 'f'.
  if (row % 700 == 5) return std::string(300000, static_cast<char>('a' + row % 26));
  // Column 1 gets at most 49 filler characters, column 2 up to 49 * 80 = 3920; the row number at
  // the end tells rows of equal length apart.
  return std::string(static_cast<size_t>(row % 50) * (col == 2 ? 80 : 1), 'x') + std::to_string(row);
}
// NULL wins over the text: row 59 would be empty by Expected but is stored as NULL, while row 3 is
// empty and not NULL, so the two must stay distinct.
bool ExpectedNull(int row, int col) { return col == 2 && row % 11 == 4; }

TEST_P(ServedRows, RowsReadInAnyOrderWholeAfterTheSessionIsGone) {
  const TServedCase c = GetParam();
  const auto server = qntest::ServerForKind(c.kind);
  if (!server.present) GTEST_SKIP() << "no " << c.kind << " server configured";
  std::unique_ptr<TSqlConnection> db =
      c.kind == "postgre" ? CreatePostgresConnection() : CreateMariaDBConnection();
  db->Open(qntest::ServerParams(c.kind));
  // The process id keeps parallel runs apart; since ids are reused, a table left by an earlier run
  // is dropped first.
  const std::string t = "qn_served_" + std::to_string(getpid());
  // MySQL's plain text type ends at 65535 bytes, too little for the 300000-byte values.
  const std::string text = c.kind == "postgre" ? "text" : "longtext";
  db->Execute("drop table if exists " + t, {});
  db->Execute("create table " + t + " (id integer, a " + text + ", b " + text + ")", {});
  constexpr int kRows = 2100;
  const std::string ph0 = db->Placeholder(0), ph1 = db->Placeholder(1), ph2 = db->Placeholder(2);
  // One transaction around all 2100 inserts spares a commit for each.
  db->StartTransaction();
  for (int row = 0; row < kRows; ++row) {
    std::vector<TSqlParam> p(3);
    for (int col = 0; col < 3; ++col)
      p[col].Value = ExpectedNull(row, col) ? TSqlValue::Null() : TSqlValue::Of(Expected(row, col));
    db->Execute("insert into " + t + " values (" + ph0 + ", " + ph1 + ", " + ph2 + ")", p);
  }
  db->Commit();

  std::vector<TSqlParam> where;
  std::string sql = "select id, a, b from " + t;
  // Every id is above -1, so the condition filters nothing and both forms return the same rows; it
  // is there only to bring in a parameter.
  if (c.prepared) {
    where.resize(1);
    where[0].Value = TSqlValue::Of("-1");
    sql += " where id > " + ph0;
  }
  auto r = db->Execute(sql + " order by id", where);
  // Table, session and connection object are all gone before the first cell is read, so the result
  // may depend on none of them.
  db->Execute("drop table " + t, {});
  db->Close();
  db.reset();

  ASSERT_TRUE(r);
  ASSERT_EQ(r->RowCount(), kRows);
  std::vector<int> order;
  // Goes backwards in steps of three from row 2099, then forwards in steps of five, which meets
  // the three huge rows, and ends with a jump from the last row to the first.
  for (int row = kRows - 1; row >= 0; row -= 3) order.push_back(row);
  for (int row = 0; row < kRows; row += 5) order.push_back(row);
  order.push_back(kRows - 1);
  order.push_back(0);
  for (int row : order)
    for (int col = 0; col < 3; ++col) {
      bool isNull = false;
      const std::string_view v = r->CellValue(row, col, isNull);
      ASSERT_EQ(isNull, ExpectedNull(row, col)) << row << "," << col;
      ASSERT_EQ(r->IsNull(row, col), isNull) << row << "," << col;
      if (!isNull) {
        // Compares inside ASSERT_TRUE so that a mismatch reports the size and not up to 300000
        // characters.
        ASSERT_TRUE(v == Expected(row, col)) << row << "," << col << " has " << v.size() << " bytes";
        ASSERT_TRUE(r->Value(row, col) == v) << row << "," << col;
      }
    }
  bool isNull = false;
  // Row 2100 and column 3 are the first indexes out of range, and the check must still work
  // without a session.
  EXPECT_THROW(r->CellValue(kRows, 0, isNull), ESqlError);
  EXPECT_THROW(r->Value(0, 3), ESqlError);
}

// The name generator yields mysql_text, mysql_prepared and postgre_text; GoogleTest needs these
// unique and free of punctuation other than the underscore.
INSTANTIATE_TEST_SUITE_P(Backends, ServedRows,
                         ::testing::Values(TServedCase{"mysql", false}, TServedCase{"mysql", true},
                                           TServedCase{"postgre", false}),
                         [](const auto& info) {
                           return info.param.kind + (info.param.prepared ? "_prepared" : "_text");
                         });

// ---- session settings with the login ----------------------------------------------------

TEST(PostgresLogin, TheSearchPathTravelsWithTheLoginWhateverItsNamesHold) {
  const auto server = qntest::ServerForKind("postgre");
  if (!server.present) GTEST_SKIP() << "no PostgreSQL server configured";
  auto admin = CreatePostgresConnection();
  admin->Open(qntest::ServerParams("postgre"));
  // Blank, backslash and double quote each have a meaning in a connection option string or in an
  // identifier list, so the name arrives whole only if both levels are escaped.
  const std::string odd = "qn odd\\ \"path\" " + std::to_string(getpid());
  std::string quoted = "\"";
  for (char ch : odd) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  quoted += "\"";
  admin->Execute("create schema if not exists " + quoted, {});
  admin->Execute("create table " + quoted + ".probe (v integer)", {});

  TSqlConnectParams p = qntest::ServerParams("postgre");
  // The first schema doesn't exist. PostgreSQL skips it without an error, so current_schema()
  // gives the odd name in second place.
  p.SearchPath = {"qn_no_such_schema", odd, "public"};
  auto db = CreatePostgresConnection();
  db->Open(p);
  auto r = db->Execute("select current_schema(), current_setting('DateStyle'), "
                       "current_setting('standard_conforming_strings')",
                       {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Value(0, 0), odd);
  EXPECT_EQ(r->Value(0, 1), "ISO, DMY");
  EXPECT_EQ(r->Value(0, 2), "on");
  // Unqualified names resolve through the path.
  EXPECT_TRUE(db->Execute("select count(*) from probe", {}));
  // The reading session ends before the schema is dropped, and CASCADE takes the probe table with
  // it.
  db->Close();
  admin->Execute("drop schema " + quoted + " cascade", {});
}

}  // namespace
