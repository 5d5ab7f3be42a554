// The engine's grid fills, driven through the structure's own expressions
// (scripts of its actions and a field's expression): fills from an SQL
// result with its markers bound, from another frame with and without
// grouping, appended selected rows, a pop grid filled at its field, grid
// initialisation, rows filled on load, and the dependents of a filled grid.
//
// The document "gfdoc":
//   frame 1 "gfhdr":            docno, code, ttotal (n), trig = dofillgrid({sql fill})
//   frame 2 "gfsrc" (grid):     sgrp, samt (n), snote
//   frame 3 "gftgt" (grid):     tgrp, tamt (n), tnote
//   frame 4 "gfpop" (pop grid of frame 3, popping at tnote, firm bind):
//                               batch, sub4_tgrp, sub4_autofill

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sql/Sql.h"
#include "tests/engine/dbcall_fixture.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

using namespace dbcalltest;

// A number field with two decimals.
std::string Amount(const std::string& name) { return Saved(name, "n", "<a4>14</a4><a5>2</a5>"); }

std::string GridDocXml() {
  const std::string pop =
      "<dc4 cat=\"dc\"><a2>Batches</a2><a3>4</a3><a5>gfpop</a5><a6>True</a6><a17>True</a17>"
      "<a9 pop=\"t\"><a18>Batches</a18><a19>dc3</a19><a20>tgrp</a20><a21>tnote</a21>"
      "<a24 firm=\"t\" auto=\"t\" kcol=\"\"><l>select batch from gfstock where item = :tgrp order by batch</l></a24>"
      "</a9></dc4>";
  const std::string fills =
      "<fgsql cat=\"fillgrid\"><a4>Sql Fill</a4><a5><l>select g, a, n from gfdata where k = {code} order by g</l>"
      "</a5><a6>dc3</a6><a7><tgrp>g</tgrp><tamt>a</tamt><tnote>n</tnote></a7><a13>True</a13></fgsql>"
      "<fggrp cat=\"fillgrid\"><a4>Group Fill</a4><a6>dc3</a6><a7 gfld=\"sgrp\"><tgrp>sgrp</tgrp><tamt>samt</tamt>"
      "<tnote>snote</tnote></a7><a10>dc2</a10></fggrp>"
      "<fgcopy cat=\"fillgrid\"><a4>Copy Fill</a4><a6>dc3</a6><a7><tgrp>sgrp</tgrp><tamt>samt</tamt></a7>"
      "<a10>dc2</a10></fgcopy>"
      "<fgpick cat=\"fillgrid\"><a4>Pick</a4><a6>dc3</a6><a7><tgrp>grp</tgrp><tnote>Note</tnote></a7>"
      "<a18>Append selected rows to grid</a18></fgpick>";
  const std::string actions =
      Action("runfill", "runfill", ScriptStep({"dofillgrid(fillname)"})) +
      Action("runinit", "runinit", ScriptStep({"initgrid(initframe)"})) +
      Action("runload", "runload", ScriptStep({"FillOnLoad(loadsql)"})) +
      Action("runtask", "runtask", ScriptStep({"fill(filltask)"}));
  const std::string xml =
      "<root><header><a1>gfdoc</a1><a2>Grid doc</a2></header>" + Frame(1, "gfhdr", false) + Saved("docno", "c") +
      Saved("code", "c") + Amount("ttotal") +
      Saved("trig", "c", "<a6>to be calculated</a6><a13>dofillgrid({sql fill})</a13>") + Frame(2, "gfsrc", true) +
      Saved("sgrp", "c") + Amount("samt") + Saved("snote", "c") + Frame(3, "gftgt", true) + Saved("tgrp", "c") +
      Amount("tamt") + Saved("tnote", "c") + pop + Saved("batch", "c") + Saved("sub4_tgrp", "c") +
      Saved("sub4_autofill", "c") + fills + "</root>";
  return WithActions(xml, actions);
}

class GridFill : public DbCallTest {
 protected:
  void Prepare() override {
    DbCallTest::Prepare();
    Exec("create table gfdata (k varchar(10), g varchar(10), a numeric(10,2), n varchar(10))");
    Exec("insert into gfdata values ('o''k', 'r1', 10, 'x'), ('o''k', 'r2', 20, 'y'), ('ok', 'r3', 30, 'w')");
    Exec("create table gfstock (item varchar(10), batch varchar(10))");
    Exec("insert into gfstock values ('r1', 'b1'), ('r1', 'b2'), ('r2', 'b3')");
    Exec("create table gfhdr (gfhdrid bigint primary key, sourceid bigint, cancel varchar(1), docno varchar(20), "
         "code varchar(10), ttotal numeric(14,2), trig varchar(10))");
    Exec("create table gfsrc (gfsrcid bigint primary key, gfhdrid bigint, gfsrcrow integer, sgrp varchar(10), "
         "samt numeric(14,2), snote varchar(10))");
    Exec("create table gftgt (gftgtid bigint primary key, gfhdrid bigint, gftgtrow integer, tgrp varchar(10), "
         "tamt numeric(14,2), tnote varchar(10))");
    Exec("create table gfpop (gfpopid bigint primary key, gfhdrid bigint, gfpoprow integer, batch varchar(10), "
         "sub4_tgrp varchar(10), sub4_autofill varchar(1))");
    StoreDoc("gfdoc", GridDocXml());
  }

  std::unique_ptr<TDbCall> Doc() {
    auto c = NewCall("gfdoc");
    c->StoreData->SubmitValue("code", 1, "o'k", "", 0, 0, 0);
    c->Parser->RegisterVar("code", 'c', "o'k");
    return c;
  }
  // Values through the store, at the row given.
  static void Put(TDbCall& c, const std::vector<std::string>& names, int row, const std::vector<std::string>& vals) {
    for (size_t i = 0; i < names.size(); ++i) c.StoreData->SubmitValue(names[i], row, vals[i], "", 0, 0, 0);
  }
  static void Targets(TDbCall& c, int rows) {
    for (int r = 1; r <= rows; ++r) Put(c, {"tgrp", "tamt", "tnote"}, r, {"old" + IntToStr(r), "1", "o"});
  }
  // A number as plain text, whatever decimals and separators the store keeps.
  static std::string Num(const std::string& v) {
    std::string plain;
    for (char ch : v)
      if (ch != ',') plain += ch;
    return plain.empty() ? plain : FloatToStr(StrToFloat(plain));
  }
  // The live rows of the frame: the named fields joined by "/", rows by "|".
  static std::string Grid(TDbCall& c, int frame, const std::vector<std::string>& names) {
    std::string out;
    for (int r = 1; r <= c.StoreData->GetRowCount(frame); ++r) {
      out += r > 1 ? "|" : "";
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string v = c.StoreData->GetFieldValue(names[i], r);
        const std::string& t = c.Struct->GetField(names[i])->DataType;
        out += (i ? "/" : "") + (t == "n" ? Num(v) : v);
      }
    }
    return out;
  }
  static std::string Target(TDbCall& c) { return Grid(c, 3, {"tgrp", "tamt", "tnote"}); }
  static void RunFill(TDbCall& c, const std::string& name) {
    c.Parser->RegisterVar("fillname", 'c', name);
    EXPECT_EQ(c.ExecuteEventAction("runfill", ""), "");
  }
};

// The SQL fills, on both servers.
class GridFillSql : public GridFill {};

TEST_P(GridFillSql, SqlFillsReplaceOrOverwriteTheTargetRows) {
  struct Case {
    const char* how;
    std::function<void(TDbCall&)> run;
    const char* target;
  } cases[] = {
      // The marker {code} is bound from the transaction: the quote in o'k is data.
      {"dofillgrid from a script", [](TDbCall& c) { RunFill(c, "SQL FILL"); }, "r1/10/x|r2/20/y"},
      {"dofillgrid by the fill grid's node name", [](TDbCall& c) { RunFill(c, "fgsql"); }, "r1/10/x|r2/20/y"},
      {"dofillgrid in a field's expression",
       [](TDbCall& c) { c.Validate->RefreshField("trig", 1); }, "r1/10/x|r2/20/y"},
      {"the validator's fill-grid hook", [](TDbCall& c) { c.MainValidate->ExecuteFillGrid(3); },
       "r1/10/x|r2/20/y|old3/1/o|old4/1/o|old5/1/o"},
      // FillGrid writes the rows of the result through the store and keeps the rest.
      {"FillGrid with the fill SQL", [](TDbCall& c) { c.FillGrid(c.Struct->fgs[0]); },
       "r1/10/x|r2/20/y|old3/1/o|old4/1/o|old5/1/o"},
      {"a fill grid of another name", [](TDbCall& c) { RunFill(c, "no such fill"); },
       "old1/1/o|old2/1/o|old3/1/o|old4/1/o|old5/1/o"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    auto c = Doc();
    Targets(*c, 5);
    k.run(*c);
    EXPECT_EQ(Target(*c), k.target);
  }

  auto c = Doc();
  Targets(*c, 5);
  RunFill(*c, "sql fill");
  EXPECT_EQ(c->fillgrid_targetdc, "dc3");
  EXPECT_EQ(c->fnames.CommaText(), "tgrp,tamt,tnote,tgrp,tamt,tnote") << "the engine's write path";
  EXPECT_TRUE(EndsStr(",d1,d1,d1,d1,d1,", c->StoreData->ins_del_rows.Values("DC3")))
      << "row 1 deleted five times: " << c->StoreData->ins_del_rows.Values("DC3");

  // A map source that is no column, or a target that is no field, fails the
  // fill; what went in before stays.
  EXPECT_THROW(c->FillValues("select g from gfdata order by g desc", "tgrp=g,tnote=nosuch", "", 0), ESqlError);
  EXPECT_EQ(c->StoreData->GetFieldValue("tgrp", 1), "r3");
  EXPECT_THROW(c->FillValues("select g from gfdata", "nosuchfield=g", "", 0), Exception);
}

TEST_P(GridFillSql, FillOnLoadStoresEveryColumnOfEveryRow) {
  auto c = Doc();
  c->Validate->FillOnLoadFlds.Add("kept");
  c->Parser->RegisterVar("loadsql", 'c', "select g as tgrp, a as tamt from gfdata where k = :code order by g");
  EXPECT_EQ(c->ExecuteEventAction("runload", ""), "");
  EXPECT_EQ(Grid(*c, 3, {"tgrp", "tamt"}), "r1/10|r2/20");
  EXPECT_EQ(c->Validate->FillOnLoadFlds.CommaText(), "kept,tgrp,tamt");
  EXPECT_EQ(c->fnames.Count(), 0) << "the store's write path";
  EXPECT_TRUE(Traced("FillOnLoad completed"));

  auto e = Doc();
  e->Validate->FillOnLoadFlds.Add("kept");
  e->Parser->RegisterVar("loadsql", 'c', "select g as tgrp from gfdata where k = {docno}");
  EXPECT_EQ(e->ExecuteEventAction("runload", ""), "");
  EXPECT_EQ(Grid(*e, 3, {"tgrp"}), "");
  EXPECT_EQ(e->StoreData->GetFieldValue("docno", 1), "");
  EXPECT_EQ(e->Validate->FillOnLoadFlds.CommaText(), "kept");

  trace.clear();
  EXPECT_THROW(e->FillOnLoad("select g from nosuchtable"), ESqlError);
  EXPECT_FALSE(Traced("FillOnLoad completed"));
}

INSTANTIATE_TEST_SUITE_P(Servers, GridFillSql, ::testing::Values("postgre", "mysql"));

TEST_P(GridFill, FramesFillFromAnotherFrameOneRowPerGroup) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    const char* what;
    Rows source;  // sgrp, samt, snote
    const char* grouped;
    const char* copied;  // the fill without a group field: tgrp/tamt
  } cases[] = {
      {"two groups in order of first appearance", {{"A", "1", "n1"}, {"B", "2", "n2"}, {"A", "3", "n3"}},
       "A/4/|B/2/", "A/1|B/2|A/3"},
      // Each group value is its own group, commas and quotes included.
      {"a group value with a comma", {{"x,y", "5", ""}, {"z", "1", ""}, {"x,y", "2", ""}}, "x,y/7/|z/1/",
       "x,y/5|z/1|x,y/2"},
      {"a group value with a quote", {{"o'k", "1", ""}, {"ok", "2", ""}, {"o'k", "2", ""}}, "o'k/3/|ok/2/",
       "o'k/1|ok/2|o'k/2"},
      // Sums read numbers in the fixed format settings, thousands separators dropped.
      {"decimal and grouped amounts", {{"A", "1,000.5", ""}, {"A", "0.25", ""}, {"B", "", ""}}, "A/1000.75/|B/0/",
       "A/1000.5|A/0.25|B/0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::unique_ptr<TDbCall>> calls;
    auto filled = [&](const std::function<void(TDbCall&)>& run) -> TDbCall& {
      calls.push_back(Doc());
      TDbCall& c = *calls.back();
      for (size_t r = 0; r < k.source.size(); ++r)
        Put(c, {"sgrp", "samt", "snote"}, static_cast<int>(r) + 1, k.source[r]);
      Targets(c, 4);
      run(c);
      return c;
    };
    EXPECT_EQ(Target(filled([](TDbCall& c) { RunFill(c, "group fill"); })), k.grouped) << "dofillgrid";
    // FillGrid reads the store and writes through the engine like dofillgrid,
    // but keeps the target's rows beyond the groups.
    EXPECT_EQ(Target(filled([](TDbCall& c) { c.FillGrid(c.Struct->fgs[1]); })),
              std::string(k.grouped) + "|old3/1/o|old4/1/o")
        << "FillGrid";
    EXPECT_EQ(Grid(filled([](TDbCall& c) { RunFill(c, "copy fill"); }), 3, {"tgrp", "tamt"}), k.copied);
  }
}

TEST_P(GridFill, AFillTaskRunsFromAScript) {
  auto c = Doc();
  Put(*c, {"sgrp"}, 1, {"p"});
  Put(*c, {"sgrp"}, 2, {"q"});
  c->Parser->RegisterVar("filltask", 'c',
                         "<fill><t><sourceframe>dc2</sourceframe><map>tgrp=sgrp</map><key>tgrp</key></t></fill>");
  EXPECT_EQ(c->ExecuteEventAction("runtask", ""), "");
  EXPECT_EQ(Grid(*c, 3, {"tgrp"}), "p|q");

  // The parser logs what the task raised; the script goes on.
  c->Parser->RegisterVar("filltask", 'c', "<fill><t><sourceframe>dc2</sourceframe><key>tgrp</key></t></fill>");
  EXPECT_EQ(c->ExecuteEventAction("runtask", ""), "");
  EXPECT_NE(ErrorLog().find("Map node is needed."), std::string::npos) << ErrorLog();
  EXPECT_EQ(Grid(*c, 3, {"tgrp"}), "p|q");
}

TEST_P(GridFill, SelectedRowsAreAppendedOrWrittenFromTheFirstRow) {
  const std::string selected =
      "<rows><r><GRP>a</GRP><Note>n1</Note></r><r><grp>b</grp><NOTE>n2</NOTE></r><r><Grp>c</Grp></r></rows>";
  struct Case {
    int addRows;
    const char* target;
  } cases[] = {
      {3, "old1/1/o|old2/1/o|a/0/n1|b/0/n2|c/0/"},
      // tamt has no map entry: it is only computed, so rows 1 and 2 keep theirs.
      {1, "a/1/n1|b/1/n2|c/0/"},
      {2, "a/1/n1|b/1/n2|c/0/"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("AddRows " + std::to_string(k.addRows));
    auto c = Doc();
    Targets(*c, 2);
    pfg pick = c->Struct->fgs[3];
    pick->AddRows = k.addRows;
    IXMLDocument x = LoadXMLData(selected);
    c->DoMultiSelectFillGrid(pick, x->DocumentElement());
    EXPECT_EQ(Target(*c), k.target);
    EXPECT_EQ(c->Parser->GetVarValue("tgrp"), "c") << "each value is registered";
  }
}

TEST_P(GridFill, APopGridIsFilledAtItsField) {
  auto c = Doc();
  IXMLDocument x = LoadXMLData("<rows><r><grp>r1</grp><note>n</note></r><r><grp>r2</grp><note>m</note></r></rows>");
  c->DoMultiSelectFillGrid(c->Struct->fgs[3], x->DocumentElement());
  EXPECT_EQ(Grid(*c, 4, {"batch", "sub4_tgrp"}), "b1/r1|b2/r1|b3/r2");
  EXPECT_TRUE(c->Struct->frames[3]->HasDataRows);
  EXPECT_TRUE(Traced("Refresh popup 4 Parent row 2"));
  EXPECT_EQ(c->PopAtThisField(c->Struct->GetField("tnote")), 4);
  EXPECT_EQ(c->PopAtThisField(c->Struct->GetField("tgrp")), -1);
  EXPECT_FALSE(c->DoPopup(3, 1)) << "frame 3 is no pop grid";
}

TEST_P(GridFill, InitGridEmptiesOnlyAGridFrameInRange) {
  struct Case {
    int frame;
    bool empties;
  } cases[] = {{0, false}, {1, false}, {5, false}, {3, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE("frame " + std::to_string(k.frame));
    auto c = Doc();
    Put(*c, {"sgrp"}, 1, {"s"});
    Targets(*c, 3);
    TStringList& ids = c->StoreData->RecordIdList;
    ids.Add(c->StoreData->RecordIdLine(1, 1, 11, "gfhdr"));
    ids.Add(c->StoreData->RecordIdLine(3, 1, 31, "gftgt"));
    ids.Add(c->StoreData->RecordIdLine(3, 2, 32, "gftgt"));
    const std::string idsBefore = ids.CommaText();
    c->Parser->RegisterVar("initframe", 'n', IntToStr(k.frame));
    EXPECT_EQ(c->ExecuteEventAction("runinit", ""), "");
    EXPECT_EQ(Grid(*c, 2, {"sgrp"}), "s");
    EXPECT_EQ(c->StoreData->GetFieldValue("code", 1), "o'k");
    if (!k.empties) {
      EXPECT_EQ(Target(*c), "old1/1/o|old2/1/o|old3/1/o");
      EXPECT_EQ(ids.CommaText(), idsBefore);
      continue;
    }
    EXPECT_EQ(Target(*c), "");
    ASSERT_EQ(ids.Count(), 1);
    EXPECT_EQ(ids[0], c->StoreData->RecordIdLine(1, 1, 11, "gfhdr"));
    EXPECT_GE(c->StoreData->ins_del_rows.IndexOf("DC3=d*,"), 0) << c->StoreData->ins_del_rows.CommaText();
  }
}

TEST_P(GridFill, GridDependentsAccumulateOverCalls) {
  auto c = Doc();
  auto depend = [&](const std::string& field, std::vector<std::string> names, const std::string& types) {
    pFld f = c->Struct->GetField(field);
    f->Dependents = std::make_unique<TStringList>();
    for (const auto& n : names) f->Dependents->Add(n);
    f->DependentTypes = types;
  };
  // Of frame 3: a header field, a grid field of frame 2, a field of its
  // own frame (skipped) and a fill grid.
  depend("tamt", {"ttotal", "samt", "tnote", "fgcopy"}, "cccg");
  depend("sgrp", {"docno", "tamt", "ttotal"}, "ccc");
  struct Step {
    int frame;
    const char* fields;
    const char* otherGrid;
    const char* fgs;
  } steps[] = {
      {3, "ttotal", ",samt,", ",fgcopy,"},
      {2, "ttotal,docno", ",tamt,", ",fgcopy,"},
      {3, "ttotal,docno", ",samt,", ",fgcopy,"},
  };
  for (const Step& s : steps) {
    c->RefreshGridDependents(c->Struct->frames[s.frame - 1]);
    EXPECT_EQ(c->GridDependentFields, s.fields);
    EXPECT_EQ(c->GridDependentOtherGridFields, s.otherGrid);
    EXPECT_EQ(c->DependentFgs, s.fgs);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, GridFill, ::testing::Values("postgre", "mysql"));

}  // namespace
