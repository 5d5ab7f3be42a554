// The links every run makes from its definition: hyperlink columns, the
// pivot column, and the parameters' default values.

#include <memory>

#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/iview/iview_fixture.h"

namespace iviewtest {
namespace {

// Runs a TGelmarQuery on small definitions held in memory, over a manager that is only set up as
// connected. Load hands a definition to the engine and opens it; the tests then read the columns,
// lists and flags that this left behind, or call one further method and look at the parser's
// variables. Manager, provider and engine point to one another in that order, so the fields are
// declared in it and are destroyed in reverse.
class Upkeep : public qntest::TempStartFolder {
 protected:
  Upkeep() {
    dbmtest::ServiceRun(mgr, StartPath());
    dbmtest::FakeConnected(mgr, "fake", "postgre");
    prov = std::make_unique<TQnProvider>(&mgr);
    iv = std::make_unique<TGelmarQuery>(prov.get());
    iv->dbm = &mgr;
  }
  void Load(const std::string& def) {
    // The definition has to be in place before Open, which fills the columns and lists from it.
    iv->xml = LoadXMLData(def);
    iv->Open("sales", "");
  }

  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TGelmarQuery> iv;
};

TEST_F(Upkeep, HyperlinkColumns) {
  Load(Def(Iview() + QueryCol("customer", "c") + QueryCol("amount", "n") + QueryCol("customer_hlink", "c") +
           QueryCol("nobase_HLINK", "c")));
  // Column positions count from 0 here: customer_hlink is the third column, so customer gets 2.
  EXPECT_EQ(iv->Cols[0]->HlinkColNo, 2);
  EXPECT_EQ(iv->Cols[1]->HlinkColNo, -1);
  // No column is called "nobase", so this one links to nothing and keeps -1.
  EXPECT_EQ(iv->Cols[3]->HlinkColNo, -1);
}

TEST_F(Upkeep, PivotDefinitionOpensUnpaged) {
  // Switched on first, so that finding it off below shows that opening a pivot definition cleared
  // it.
  mgr.gf->IViewSQLPagination = true;
  Load(Def(Iview() + QueryCol("region", "c") + QueryCol("pivotcol", "c") + QueryCol("amount", "n")));
  EXPECT_EQ(iv->pivot, 1);
  EXPECT_EQ(iv->LastDataCol, 2);
  EXPECT_EQ(iv->rfixedrow, 2);
  EXPECT_FALSE(mgr.gf->IViewSQLPagination);

  // Without value columns there is no second heading row.
  iv = std::make_unique<TGelmarQuery>(prov.get());
  // A new engine needs the manager set again, as in the constructor.
  iv->dbm = &mgr;
  Load(Def(Iview() + QueryCol("region", "c") + QueryCol("pivot", "c")));
  EXPECT_EQ(iv->pivot, 1);
  // The pivot column is itself the last column, so LastDataCol equals pivot, and one heading row
  // is left.
  EXPECT_EQ(iv->LastDataCol, 1);
  EXPECT_EQ(iv->rfixedrow, 1);
}

TEST_F(Upkeep, DefaultParamValues) {
  Load(Def(Iview() + QueryCol("city", "c") + Node("region", "params", {{"a0", "region"}, {"a56", "north"}}) +
           Node("fromdate", "params", {{"a0", "fromdate"}, {"a4", "D"}, {"a56", "01/04/2024"}}) +
           Node("asked", "params", {{"a0", "asked"}, {"a56", "stored"}}) +
           Node("username", "params", {{"a0", "username"}, {"a56", "someone"}})));
  // Registered before the defaults are set, so the stored "someone" meets a variable that already
  // has a value.
  iv->parser->RegisterVar("username", 'c', "ravi");
  // Answers for "asked" only; the empty answer for the other names lets their stored a56 value
  // through.
  iv->GetParamValue = [](const std::string& name, const std::string&) {
    return name == "asked" ? std::string("given") : std::string();
  };
  // Parameters the caller gave are left as they are.
  iv->ParamsGiven = true;
  iv->SetDefaultParamValues();
  EXPECT_EQ(iv->parser->GetVarValue("region"), "");

  iv->ParamsGiven = false;
  iv->SetDefaultParamValues();
  EXPECT_EQ(iv->parser->GetVarValue("region"), "north");
  // LastVarType belongs to the variable read last, so it must be checked straight after its own
  // GetVarValue.
  EXPECT_EQ(iv->parser->LastVarType, "c");
  EXPECT_EQ(iv->parser->GetVarValue("fromdate"), "01/04/2024");
  EXPECT_EQ(iv->parser->LastVarType, "d");
  EXPECT_EQ(iv->parser->GetVarValue("asked"), "given");
  // A system variable keeps its value.
  EXPECT_EQ(iv->parser->GetVarValue("username"), "ravi");
}

TEST_F(Upkeep, NodeListsAndTotalColumns) {
  const std::string levels = Node("sa", "subtotals", {{"a1", "region"}, {"a13", "0"}}) +
                             Node("sb", "subtotals", {{"a1", "city"}, {"a13", "1"}});
  Load(Def(Iview() + QueryCol("region", "c") + QueryCol("city", "c") + QueryCol("amount", "n") + levels +
           Sql("q1", "reportsql", "select 1")));
  ASSERT_EQ(iv->XTotals.size(), 2u);
  // Total columns count from 1, unlike the Cols index: region is 1 and city is 2.
  EXPECT_EQ(iv->TotCols.CommaText(), "1,2");

  IXMLNode extra = iv->xml->DocumentElement().AddChild("sc");
  extra.AddChild("a1").SetText("amount");
  iv->AddtoXTotals(extra);
  EXPECT_EQ(iv->TotCols.CommaText(), "1,2,3");
  // The level is found by its definition node; removing region's level takes out the 1 and leaves
  // 2 and 3.
  iv->DeleteFromXTotals(iv->XTotals[0]->TNode);
  EXPECT_EQ(iv->TotCols.CommaText(), "2,3");
  // A node that is not in the list changes nothing.
  iv->DeleteFromXTotals(iv->xml->DocumentElement().AddChild("other"));
  EXPECT_EQ(iv->TotCols.CommaText(), "2,3");

  // Opening again reads the lists afresh instead of adding to them.
  iv->OpenTables();
  EXPECT_EQ(iv->XTotals.size(), 2u);
  EXPECT_EQ(iv->XSQLs.size(), 1u);
  // The level removed above is back, and "sc", which was only added by hand, is not counted
  // although its node was put into the definition.
  EXPECT_EQ(iv->TotCols.CommaText(), "1,2");
}

TEST_F(Upkeep, WkidColumnAndIndexPageSettings) {
  Load(Def(Iview() + QueryCol("Wkid", "n") + QueryCol("amount", "n")));
  // The name is matched by exact case: "Wkid" does not count.
  EXPECT_FALSE(iv->HasWkidColumn());
  Load(Def(Iview() + QueryCol("wkid", "n")));
  EXPECT_TRUE(iv->HasWkidColumn());

  iv->parser->RegisterVar("indexpage", 'c', "TRUE");
  iv->parser->RegisterVar("appendindexpage", 'c', "yes");
  iv->parser->RegisterVar("startingpageno", 'c', "7");
  iv->SetIndexPageProperty();
  EXPECT_TRUE(iv->printIndexPage);
  // "yes" does not switch a flag on, while "TRUE" in capitals does.
  EXPECT_FALSE(iv->IsAppendIndpage);
  EXPECT_EQ(iv->startingpageno, 7);

  iv->parser->RegisterVar("startingpageno", 'c', "abc");
  iv->SetIndexPageProperty();
  // Text that is no number gives 0 instead of keeping the earlier 7, and the failure is logged,
  // not thrown.
  EXPECT_EQ(iv->startingpageno, 0);
  const auto lines = dbmtest::LogLines(ReadFile("Errorslog/vykerrorlog.txt"));
  // Exactly one line, so the first call with good values logged nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\\uGelmarQuery\\SetIndexPageProperty - "), std::string::npos) << lines[0];
}

TEST_F(Upkeep, DefaultPropertiesFromTheTemplate) {
  Load(Def(Iview() + QueryCol("city", "c")));
  IXMLNode n = iv->xml->DocumentElement().AddChild("s9");
  iv->AddDefProps("subtotals", n);
  std::string got;
  for (IXMLNode p = n.ChildNodes().First(); p; p = p.NextSibling()) got += p.NodeName() + "=" + p.Text() + ";";
  // All nine subtotal codes arrive in the template's order, each with its default text, including
  // the empty ones.
  EXPECT_EQ(got, "a1=;a12=False;a4=;a5=;a18=False;a7=False;a10=;a11=;a13=1;");
  // Only the codes are copied; the template's describing attributes stay behind.
  EXPECT_FALSE(n.HasAttribute("cap"));

  IXMLNode none = iv->xml->DocumentElement().AddChild("x9");
  iv->AddDefProps("charts", none);
  EXPECT_FALSE(none.HasChildNodes());
  // The template is built once and serves every call.
  IXMLDocument first = iv->dxml;
  iv->AddDefProps("sql", none);
  EXPECT_EQ(iv->dxml, first);
  // The unknown section left the node empty, so these four are the sql section's codes.
  EXPECT_EQ(none.ChildNodes().Count(), 4);
}

TEST_F(Upkeep, RegisterRowFromAnotherGrid) {
  Load(Def(Iview() + QueryCol("city", "c") + QueryCol("amount", "n") + QueryCol("note", "")));
  TStringGrid g;
  // Column 0 stays unfilled: the three definition columns sit in 1 to 3 and the row marker in the
  // last column, 4.
  g.SetColCount(5);
  g.SetRowCount(6);
  const char* markers[] = {"[b][l]", "0o[v]", "1e", "[b][T][ST]", "[v]", ""};
  for (int r = 0; r < 6; ++r) {
    // The blanks around the text are dropped on registering: the cases below expect "city1", not "
    // city1 ".
    g.Cells(1, r) = "  city" + std::to_string(r) + " ";
    g.Cells(2, r) = std::to_string(r * 10);
    g.Cells(3, r) = "n" + std::to_string(r);
    g.Cells(4, r) = markers[r];
  }
  // Rows 1, 2 and 4, marked "0o[v]", "1e" and "[v]", set the variables. The other markers and the
  // empty one set nothing, and neither does row 9, which lies past the six rows.
  struct Case {
    int row;
    const char* city;  // "" when the row sets nothing
  } cases[] = {{1, "city1"}, {2, "city2"}, {4, "city4"}, {0, ""}, {3, ""}, {5, ""}, {9, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Emptied before each case, so that a value left by the previous row cannot pass for one set
    // by this row.
    for (const char* v : {"city", "amount", "note"}) iv->parser->RegisterVar(v, 'c', "");
    iv->RegisterRow(c.row, &g);
    EXPECT_EQ(iv->parser->GetVarValue("city"), c.city);
    if (*c.city) {
      EXPECT_EQ(iv->parser->GetVarValue("amount"), std::to_string(c.row * 10));
      EXPECT_EQ(iv->parser->GetVarValue("note"), "n" + std::to_string(c.row));
    }
  }
  // A negative row is the grid's current one.
  g.SetRow(4);
  iv->RegisterRow(-1, &g);
  EXPECT_EQ(iv->parser->GetVarValue("city"), "city4");
  // The current row stays inside the grid.
  EXPECT_THROW(g.SetRow(6), Exception);
  g.SetRowCount(3);
  // Shrinking to three rows pulls the current row from 4 back to the last one, 2.
  EXPECT_EQ(g.Row(), 2);
}

TEST_F(Upkeep, RefreshViewWithoutGridDoesNothing) {
  Load(Def(Iview() + QueryCol("city", "c")));
  // Counts the heading callbacks; zero at the end means that RefreshView returned before reaching
  // it.
  int heading = 0;
  iv->OnRefreshHeading = [&] { ++heading; };
  const std::string before = iv->Data->XML();
  iv->RefreshView();
  EXPECT_EQ(heading, 0);
  EXPECT_FALSE(iv->RefQuery);
  EXPECT_EQ(iv->Data->XML(), before);
}

TEST_F(Upkeep, CopyTables) {
  Load(Def(Iview() + QueryCol("custid", "n") + QueryCol("orderno", "c") + QueryCol("amount", "n")));
  auto texts = [&] {
    std::string out;
    for (const auto& t : iv->CopyTables) out += t->Name + ": " + t->CDS->CommandText + "\n";
    return out;
  };
  // The variable named after the table plus "_ID" lists its key columns; each becomes a numbered
  // condition, here :v1 and :v2.
  iv->parser->RegisterVar("ORDERS_ID", 'c', "custid, orderno");
  iv->parser->RegisterVar("LINES_ID", 'c', "");
  // Blanks around a name are dropped, and the empty entry ends the list, so LATER is never
  // prepared.
  iv->PrepareCopyTables("ORDERS, LINES,,LATER");
  EXPECT_EQ(texts(),
            "ORDERS: SELECT * FROM ORDERS WHERE CUSTID = :v1 AND ORDERNO = :v2\n"
            "LINES: SELECT * FROM LINES WHERE LINESID = 0\n");
  // The first entry is quoted because it holds a comma itself; the empty entry of LINES shows only
  // as the trailing comma.
  EXPECT_EQ(iv->CopyRecordIds.CommaText(), "\"custid, orderno\",");
  // Preparing sets the statement text without opening the data set.
  for (const auto& t : iv->CopyTables) EXPECT_FALSE(t->CDS->Active());

  // A second run stops at the first table prepared before.
  iv->parser->RegisterVar("ORDERS_ID", 'c', "amount");
  // ORDERS is already there, so the run ends at once and OTHER is not added either.
  iv->PrepareCopyTables("ORDERS,OTHER");
  EXPECT_EQ(iv->CopyTables.size(), 2u);
  EXPECT_EQ(iv->CopyRecordIds.Count(), 2);

  struct Bad {
    const char* names;
    const char* ids;
    const char* message;
  } bad[] = {
      {"FRESH,BAD", "region", "region defined in CopyRecordId is improper"},
      {"FRESH,x;drop table y", "", "Invalid copy table name \"x;drop table y\""},
      {"FRESH,bad name", "", "Invalid copy table name \"bad name\""},
  };
  // The first case fails on a key that is no column of the definition. The other two fail on the
  // name, which goes into the statement text itself and so may not hold blanks or semicolons.
  for (const auto& b : bad) {
    SCOPED_TRACE(b.names);
    iv->parser->RegisterVar("BAD_ID", 'c', b.ids);
    try {
      iv->PrepareCopyTables(b.names);
      ADD_FAILURE() << "prepared";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), b.message);
    }
    // Nothing of the list was prepared, not even the good name before.
    EXPECT_EQ(iv->CopyTables.size(), 2u);
    EXPECT_EQ(iv->CopyRecordIds.Count(), 2);
  }
}

}  // namespace
}  // namespace iviewtest
