// Fill tasks on a real run: rows of a grid frame filled from a statement
// bound to the transaction in memory, or copied from another frame, under
// the task's rules for running, new keys, changed values and missing keys.
//
// The document "fd": frame 1 (cust, note) outside grids; frame 2 a grid of
// lines (item, qty, rate, amount = qty * rate), whose rate follows item and
// whose amount follows qty; frame 3 a grid (sitem, sqty) to copy from.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "db/uDBManager.h"
#include "engine/uFillStruct.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/Sql.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

using sdtest::Field;

std::string Frame(int no, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>fd_t" + n + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6></dc" + n + ">";
}

std::string FillDoc(const std::string& extraLineField = "") {
  return "<root><header><a1>fd</a1><a2>Fill doc</a2></header>" + Frame(1, false) + Field("cust") + Field("note") +
         Frame(2, true) + Field("item", "<a58><e>rate</e></a58>") + Field("qty", "<a58><e>amount</e></a58>", "n") +
         Field("rate", "", "n") + Field("amount", "", "n") + extraLineField + Frame(3, true) + Field("sitem") +
         Field("sqty", "", "n") + "</root>";
}

class FillServer : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h21fill"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    Exec("create table ft_src (item varchar(10), qty int, rate int, cust varchar(20), ord int)");
    Exec("insert into ft_src values ('A1', 2, 5, 'O''Brien', 1)");
    Exec("insert into ft_src values ('B2', 3, 7, 'O''Brien', 2)");
    Exec("insert into ft_src values ('C3', 4, 1, 'Other', 3)");
    Exec("create table ft_price (code varchar(10), price int)");
    Exec("insert into ft_price values ('K2', 40)");
    Build(FillDoc());
  }
  void TearDown() override {
    val.reset();
    store.reset();
    sd.reset();
    StoreServerTest::TearDown();
  }

 public:
  void Build(const std::string& xml) {
    val.reset();
    store.reset();
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData(xml));
    for (auto& f : sd->flds) {
      f->Empty = true;
      f->NoDuplicate = false;
      f->Tablename.clear();
    }
    store = std::make_unique<TStoreData>(sd.get(), "fd");
    val = std::make_unique<TValidate>(prov.get());
    val->sdef = sd.get();
    val->SetStoreData(store.get());
    Expr("amount", "calculate", "qty * rate");
  }
  pFld F(const std::string& name) { return sd->GetField(name); }
  void Expr(const std::string& name, const std::string& mode, const std::string& text) {
    pFld f = F(name);
    f->ModeofEntry = mode;
    f->cexp = text;
    f->Exprn = val->Parser->Prepare(text);
  }
  // A list statement as the loader gives one.
  void SetList(pFld f, const std::string& sql) {
    f->SQL = std::make_unique<TStringList>();
    f->SQL->SetText(sql);
    f->QSelect = mgr->GetXDS(nullptr);
    f->QSelect->Setbuffered(true);
    f->QSelect->CDS->CommandText = sql;
  }
  // A value entered as a user would, visible to expressions and binding.
  void Put(const std::string& name, int row, const std::string& v) {
    store->SubmitValue(name, row, v, "", 0, 0, 0);
    val->Parser->RegisterVar(name, F(name)->DataType[0], v);
  }
  void Lines(const std::vector<std::vector<std::string>>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
      Put("item", static_cast<int>(r) + 1, rows[r][0]);
      Put("qty", static_cast<int>(r) + 1, rows[r][1]);
      Put("rate", static_cast<int>(r) + 1, rows[r][2]);
    }
  }
  void Loaded() { store->NewTrans = false; }

  // Runs the tasks as the transaction engine does; the DC names come back.
  std::string Run(const std::string& tasks, bool newTrans) {
    store->NewTrans = newTrans;
    TFillStruct f;
    f.zyv = prov.get();
    f.validate = val.get();
    f.StoreData = store.get();
    f.NewTrans = newTrans;
    IXMLDocument doc = LoadXMLData(tasks);
    f.ActionNode = doc->DocumentElement();
    f.Fill();
    return f.GetDCNames();
  }
  // The live rows of a frame in row order: the fields joined by ":", rows
  // by "|".
  std::string Rows(int frame, const std::vector<std::string>& fields) {
    std::string out;
    const int rc = store->GetRowCount(frame);
    for (int r = 1; r <= rc; ++r) {
      out += r > 1 ? "|" : "";
      for (size_t k = 0; k < fields.size(); ++k) out += (k ? ":" : "") + store->GetFieldValue(fields[k], r);
    }
    return out;
  }
  std::string Lines() { return Rows(2, {"item", "qty", "rate", "amount"}); }
  int TracedAt(const std::string& line) const {
    for (size_t i = 0; i < trace.size(); ++i)
      if (trace[i] == line) return static_cast<int>(i);
    return -1;
  }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TValidate> val;
};

// One task that fills frame 2 from ft_src with options in between.
std::string SqlTask(const std::string& sql, const std::string& options = "", const std::string& attrs = "") {
  return "<fill><t1" + attrs + "><sql>" + sql + "</sql>" + options + "</t1></fill>";
}

const std::string kAll = "select item, qty, rate from ft_src order by ord";
const std::string kA1 = "select item from ft_src where item = 'A1'";

// ---- statements bound to the transaction -------------------------------------------

// Run on both servers: the statement's parameter and marker carry a value
// with a quote as data, the unkeyed frame is emptied and refilled, the first
// row's non-grid column is taken, and the column missing from the result is
// computed by its expression.
class FillServerBoth : public FillServer {};

TEST_P(FillServerBoth, UnkeyedSqlRefillsTheFrameFromBoundValues) {
  Put("cust", 1, "O'Brien");
  Lines({{"Z9", "1", "1"}, {"Z8", "1", "1"}, {"Z7", "1", "1"}});
  const std::string dcs = Run(SqlTask("select item, qty, rate, cust as note from ft_src where cust = :cust and "
                                      "cust = '{cust}' order by ord"),
                              true);
  EXPECT_EQ(Lines(), "A1:2:5:10|B2:3:7:21");
  EXPECT_EQ(store->RowCount(2), 2);
  EXPECT_EQ(store->GetFieldValue("note", 1), "O'Brien");
  EXPECT_EQ(dcs, "dc2");
  EXPECT_TRUE(sd->frames[1]->HasDataRows);
  EXPECT_TRUE(Traced("Mapped item Row = 1 value = A1"));
}

INSTANTIATE_TEST_SUITE_P(Servers, FillServerBoth, ::testing::Values("postgre", "mysql"));

TEST_P(FillServer, FillOnDecidesWhetherATaskRuns) {
  struct Case {
    std::string fillon;
    bool newTrans;
    bool runs;
  } cases[] = {
      {"new", true, true},      {" NEW ", true, true},     {"new", false, false}, {"modify", true, false},
      {"Modify", false, true},  {"", false, true},         {"always", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("fillon=" + c.fillon + (c.newTrans ? " new" : " loaded"));
    store->ClearFieldList();
    Run(SqlTask(kAll, "", " fillon=\"" + c.fillon + "\""), c.newTrans);
    EXPECT_EQ(store->GetRowCount(2), c.runs ? 3 : 0);
  }
}

TEST_P(FillServer, OnlyNonGridColumnsChangeNothing) {
  Put("note", 1, "kept");
  EXPECT_EQ(Run(SqlTask("select cust as note from ft_src"), true), "");
  EXPECT_EQ(store->GetFieldValue("note", 1), "kept");
  EXPECT_EQ(store->GetRowCount(2), 0);
}

// Rows are found by their key whatever the case and surrounding blanks; a
// found row of a loaded transaction takes only what the change rules allow,
// while a new transaction and newly added rows take every column.
TEST_P(FillServer, ChangeRulesForRowsFoundByKey) {
  struct Case {
    const char* what;
    std::string change;
    bool newTrans;
    std::string lines;
  } cases[] = {
      {"no change rules", "", false, "A1:2:5:10|B2:3:7:21|C3:4:1:4"},
      {"apply one field", "<change><apply>qty</apply></change>", false, "a1 :2:9:18|B2:3:7:21|C3:4:1:4"},
      {"apply all but one", "<change><apply>*</apply><ignore>qty</ignore></change>", false,
       "A1:8:5:40|B2:3:7:21|C3:4:1:4"},
      {"ignore alone", "<change><ignore>qty</ignore></change>", false, "a1 :8:9:72|B2:3:7:21|C3:4:1:4"},
      {"empty change", "<change/>", false, "A1:2:5:10|B2:3:7:21|C3:4:1:4"},
      {"ignore all with apply all", "<change><apply>*</apply><ignore>*</ignore></change>", false,
       "A1:2:5:10|B2:3:7:21|C3:4:1:4"},
      {"field names are case-sensitive", "<change><apply>QTY</apply></change>", false,
       "a1 :8:9:72|B2:3:7:21|C3:4:1:4"},
      {"a new transaction writes every column", "<change><apply>qty</apply></change>", true,
       "A1:2:5:10|B2:3:7:21|C3:4:1:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->ClearFieldList();
    Lines({{"a1 ", "8", "9"}});
    Run(SqlTask(kAll, "<key>item</key>" + c.change), c.newTrans);
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_P(FillServer, NewKeysAreAddedAsTheNewOptionSays) {
  struct Case {
    std::string option;
    bool newTrans;
    std::string items;
  } cases[] = {
      {"", false, "B2|A1|C3"},
      {"<new>add</new>", false, "B2|A1|C3"},
      {"<new> None </new>", true, "B2"},
      {"<new>first time</new>", true, "B2|A1|C3"},
      {"<new>first time</new>", false, "B2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + (c.newTrans ? " new" : " loaded"));
    store->ClearFieldList();
    Lines({{"B2", "1", "1"}});
    Run(SqlTask(kAll, "<key>item</key>" + c.option), c.newTrans);
    EXPECT_EQ(Rows(2, {"item"}), c.items);
  }
}

// A new key goes in at its place in the result; the frame never gets a gap,
// also when found or skipped rows come between new ones.
TEST_P(FillServer, AddedRowsKeepTheFrameWithoutGaps) {
  Exec("create table ft_order (item varchar(10), ord int)");
  struct Case {
    const char* what;
    std::vector<std::string> result;
    std::string items;
  } cases[] = {
      {"new keys after found ones", {"X", "A", "Y", "B", "Z"}, "A|B|C|X|Y|Z"},
      {"a new key after the first found", {"A", "X", "B"}, "A|X|B|C"},
      {"only new keys", {"X", "Y"}, "A|B|C|X|Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("delete from ft_order");
    for (size_t i = 0; i < c.result.size(); ++i)
      Exec("insert into ft_order values ('" + c.result[i] + "', " + std::to_string(i) + ")");
    store->ClearFieldList();
    Lines({{"A", "1", "1"}, {"B", "1", "1"}, {"C", "1", "1"}});
    Run(SqlTask("select item from ft_order order by ord", "<key>item</key>"), false);
    EXPECT_EQ(Rows(2, {"item"}), c.items);
    EXPECT_EQ(store->RowCount(2), store->GetRowCount(2));
  }
}

TEST_P(FillServer, RowsWhoseKeyWentMissingAreDeletedOnRequest) {
  struct Case {
    std::string del;
    std::string items;
  } cases[] = {
      {"", "Q:1|A1:4|P:9"},
      {"<del><action>ignore</action></del>", "Q:1|A1:4|P:9"},
      {"<del><action> DelRow </action></del>", "A1:4"},
      {"<del><action>delrow</action><cond>iif(qty &gt; 5, {t}, {F})</cond></del>", "Q:1|A1:4"},
      {"<del><action>delrow</action><cond>{F}</cond></del>", "Q:1|A1:4|P:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.del);
    store->ClearFieldList();
    trace.clear();
    // The stored key matches the result's in another case and with a blank:
    // the row is kept with its own values, not deleted and added again.
    Lines({{"Q", "1", "1"}, {"a1 ", "4", "1"}, {"P", "9", "1"}});
    Run(SqlTask(kA1, "<key>item</key>" + c.del), false);
    EXPECT_EQ(Rows(2, {"item", "qty"}), c.items);
  }
  // From the last row up, each after its row was registered for the condition.
  store->ClearFieldList();
  trace.clear();
  Lines({{"Q", "1", "1"}, {"a1", "1", "1"}, {"P", "9", "1"}});
  Run(SqlTask(kA1, "<key>item</key><del><action>delrow</action></del>"), false);
  const int row3 = TracedAt("Deleting row. Frameno = 2 Row = 3");
  const int row1 = TracedAt("Deleting row. Frameno = 2 Row = 1");
  ASSERT_GE(row3, 0);
  EXPECT_GT(row1, row3);
}

TEST_P(FillServer, InvalidRowsGoBeforeAKeyedFill) {
  Build(FillDoc(Field("validrow2")));
  Lines({{"A1", "1", "1"}, {"K", "1", "1"}, {"L", "1", "1"}, {"M", "1", "1"}});
  Put("validrow2", 1, "T");
  Put("validrow2", 2, "f");
  Put("validrow2", 4, "T");
  Run(SqlTask("select item, qty from ft_src where item = 'A1'", "<key>item</key>"), false);
  EXPECT_EQ(Rows(2, {"item", "qty"}), "A1:2|M:1");
}

// The first result row gives the non-grid values also when its own key adds
// no row; in a loaded transaction they follow the change rules.
TEST_P(FillServer, NonGridColumnsComeFromTheFirstResultRow) {
  struct Case {
    const char* what;
    std::string options;
    bool newTrans;
    std::string note;
  } cases[] = {
      {"new transaction", "", true, "Other"},
      {"first row adds no grid row", "<new>none</new>", true, "Other"},
      {"loaded, note may change", "<change><apply>note</apply></change>", false, "Other"},
      {"loaded, note is ignored", "<change><apply>*</apply><ignore>note</ignore></change>", false, "typed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->ClearFieldList();
    Put("note", 1, "typed");
    Run(SqlTask("select item, cust as note from ft_src order by ord desc", "<key>item</key>" + c.options),
        c.newTrans);
    EXPECT_EQ(store->GetFieldValue("note", 1), c.note);
  }
}

// ---- copying another frame ---------------------------------------------------------------

// Only source rows whose key is not in the target yet are copied; every
// target row reached gets its row defaults from its own values: the list
// field follows its parent with the row's item bound, the calculations see
// the row's own values, also in a found row after an added one.
TEST_P(FillServer, FrameCopyAddsOnlyNewKeys) {
  Build(FillDoc(Field("twice", "", "n")));
  Expr("twice", "calculate", "rate * 2");
  SetList(F("rate"), "select price from ft_price where code = :item");
  Lines({{"K1", "5", "2"}});
  Put("twice", 1, "0");
  Put("sitem", 1, "K2");
  Put("sqty", 1, "3");
  Put("sitem", 2, "k1");
  Put("sqty", 2, "9");
  const std::string dcs = Run("<fill><t><sourceframe>dc3</sourceframe><map>item=sitem, qty=sqty</map>"
                              "<key>item</key></t></fill>",
                              true);
  EXPECT_EQ(Rows(2, {"item", "qty", "rate", "amount", "twice"}), "K1:5:2::4|K2:3:40:120:80");
  EXPECT_EQ(dcs, "dc2");
}

TEST_P(FillServer, FrameCopyWithNewNoneOrEmptySourceFrame) {
  Put("sitem", 1, "K2");
  Run("<fill><t><sourceframe>dc3</sourceframe><map>item=sitem</map><key>item</key><new>none</new></t>"
      "<t><sourceframe> </sourceframe></t></fill>",
      true);
  EXPECT_EQ(store->GetRowCount(2), 0);
}

// ---- errors -----------------------------------------------------------------------------------

TEST_P(FillServer, ErrorsArePlainWithTheSystemsTexts) {
  struct Case {
    std::string tasks;
    std::string message;
    std::string logged;  // the error line's unit and method, when the fill step raised it
  } cases[] = {
      {"<fill><t><key>item</key></t></fill>", "Either sql or sourceframe node is needed.", ""},
      {"<fill><t><sourceframe>dc3</sourceframe></t></fill>", "Map node is needed.", ""},
      {"<fill><t><sourceframe>dc3</sourceframe><map> </map></t></fill>", "Invalid mapping details.", ""},
      {"<fill><t><sourceframe>dc3</sourceframe><map>item=sitem</map></t></fill>",
       "key node is required for filling from sourceframe.", ""},
      {SqlTask("select item, 1 as nosuch from ft_src"), "Invalid Fieldname nosuch",
       "\\uFillStruct\\FillFieldsFromResultSet - "},
      {SqlTask("select item, 'x' as sitem from ft_src"), "Fields from different grid dcs are used in sql.",
       "\\uFillStruct\\FillFieldsFromResultSet - "},
      {"<fill><t><sourceframe>dc3</sourceframe><map>item=sitem,sqty=sitem</map><key>item</key></t></fill>",
       "Fields from different grid dcs are used.", "\\uFillStruct\\FillFieldsFromDc - "},
      {"<fill><t><sourceframe>dc3</sourceframe><map>item=sitem,nosuch=sitem</map><key>item</key></t></fill>",
       "Invalid Fieldname nosuch", "\\uFillStruct\\FillFieldsFromDc - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tasks);
    try {
      Run(c.tasks, true);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_TRUE(typeid(e) == typeid(Exception)) << typeid(e).name();
    }
    if (!c.logged.empty()) {
      EXPECT_NE(Pos(c.logged + c.message, ErrorLog()), 0);
    }
  }
}

// The session lost inside the transaction a fill works in: the statement of
// a copied row's field fails, and the fill passes the driver's failure on as
// it came, so its caller can tell a lost connection from a bad mapping.
TEST_P(FillServer, ALostConnectionInAFillReachesTheCallerAsWhatItIs) {
  SetList(F("rate"), "select price from ft_price where code = :item");
  Put("sitem", 1, "K2");
  mgr->StartTransaction(Project());
  KillSession();
  try {
    Run("<fill><t><sourceframe>dc3</sourceframe><map>item=sitem</map><key>item</key></t></fill>", true);
    ADD_FAILURE() << "the fill did not fail";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.Kind, TSqlErrorKind::ConnectionLost) << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the failure lost its kind: " << typeid(e).name() << " " << e.what();
  }
  EXPECT_NE(Pos("\\uFillStruct\\FillFieldsFromDc - ", ErrorLog()), 0) << "the copy's own handler saw it";
  mgr->RollBack(Project());
}

TEST_P(FillServer, ValuesAssignedBeforeAnErrorStay) {
  try {
    Run("<fill><t1><sql>" + kAll + "</sql></t1><t2><sourceframe>dc3</sourceframe></t2></fill>", true);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Map node is needed.");
  }
  EXPECT_EQ(store->GetRowCount(2), 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, FillServer, ::testing::Values("postgre", "mysql"));

}  // namespace
