// Scheduled actions whose script posts an SQL result into a structure, run
// through the built program, where the target's own expressions and its
// approval workflow do the work: a header field filling the grid from an
// SQL of the record's own values, the grid's and the footer's computed
// values saved with it; a footer reading the pop rows of one grid line;
// and a new record of a type with a two-level workflow entering it with
// its history rows and the next level's task.
#include <gtest/gtest.h>

#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/runner/e2e_fixture.h"
#include "workflow/uWorkFlow.h"

namespace e2e {
namespace {

using Texts = std::vector<std::string>;

// A saved field that may be left empty, computed from expr when one is given.
std::string Field(const std::string& name, const std::string& type, int dec = 0, const std::string& expr = "") {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>12</a4><a5>" + std::to_string(dec) + "</a5><a6>" +
         (expr.empty() ? "to be entered" : "to be calculated") + "</a6><a9>True</a9><a12>True</a12><a15>True</a15>" +
         (expr.empty() ? "" : "<a13>" + XmlEscape(expr) + "</a13>") + "<a7><a22/></a7></" + name + ">";
}

std::string Frame(int no, const std::string& table, bool grid) {
  const std::string n = std::to_string(no);
  return "<dc" + n + " cat=\"dc\"><a3>" + n + "</a3><a5>" + table + "</a5><a6>" + (grid ? "True" : "False") +
         "</a6></dc" + n + ">";
}

// The columns every primary table of a posted structure has.
const char* const kPrimaryColumns =
    "sourceid bigint, mapname varchar(30), cancel varchar(1), cancelremarks varchar(100), createdon timestamp, "
    "createdby varchar(30), modifiedon timestamp, username varchar(30), siteno integer";

class E2eEngine : public RunnerTest {
 protected:
  void SetUp() override {
    OpenProject();
    if (HasFatalFailure()) return;
    ConnectInProcess(m, prov);
  }
  void TearDown() override {
    wf.reset();
    prov.reset();
    m.reset();
  }
  // Structures are stored compressed: through the provider.
  void StoreStructure(const std::string& name, const std::string& xml) {
    prov->SetStructure("tstructs", name, name, LoadXMLData(xml), false);
  }
  void StorePost(const std::string& sql, const std::string& target) {
    ActionXml action("nightpost", "breakonerror=\"yes\"");
    action.Task({"sqlpost({" + sql + "}, {" + target + "}, {}, {}, {})"});
    StoreAction("nightpost", action.Do("after"));
    ForgetRun();
  }

  std::unique_ptr<TDBManager> m;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TWorkflow> wf;
};

// "egdoc": frame 1 "eghdr" (ordno, code, fill = dofillgrid of the lines of
// the order's code), frame 2 "egline" (grid: item, qty, rate, amount =
// qty*rate), frame 3 "egfoot" (ordtotal = Total({amount})).
std::string GridDocXml() {
  return "<root><header><a1>egdoc</a1><a2>Grid order</a2></header>" + Frame(1, "eghdr", false) +
         Field("ordno", "c") + Field("code", "c") + Field("fill", "c", 0, "dofillgrid({line fill})") +
         Frame(2, "egline", true) + Field("item", "c") + Field("qty", "n", 2) + Field("rate", "n", 2) +
         Field("amount", "n", 2, "qty*rate") + Frame(3, "egfoot", false) +
         Field("ordtotal", "n", 2, "Total({amount})") +
         "<fgline cat=\"fillgrid\"><a4>Line Fill</a4><a5><l>select item, qty, rate from egstock where code = "
         "{code} order by item</l></a5><a6>dc2</a6><a7><item>item</item><qty>qty</qty><rate>rate</rate></a7>"
         "<a13>True</a13></fgline></root>";
}

TEST_F(E2eEngine, AFieldsFillGridIsComputedAndSavedWithTheRecord) {
  Exec(std::string("create table eghdr (eghdrid bigint primary key, ") + kPrimaryColumns +
       ", ordno varchar(12), code varchar(12), fill varchar(12))");
  Exec("create table egline (eglineid bigint primary key, eghdrid bigint, eglinerow integer, item varchar(12), "
       "qty numeric(12,2), rate numeric(12,2), amount numeric(12,2))");
  Exec("create table egfoot (egfootid bigint primary key, eghdrid bigint, ordtotal numeric(12,2))");
  Exec("create table egstock (code varchar(12), item varchar(12), qty numeric(12,2), rate numeric(12,2))");
  // The code with a quote is data to the fill's SQL, not part of its text.
  Exec("insert into egstock values ('c''1', 'bolt', 2, 10), ('c''1', 'nut', 3, 1.5), ('c2', 'pin', 4, 0.25), "
       "('c', 'odd', 1, 99)");
  Exec("create table egsrc (ordno varchar(12), code varchar(12))");
  Exec("insert into egsrc values ('O1', 'c''1'), ('O2', 'c2')");
  StoreStructure("egdoc", GridDocXml());
  StorePost("select ordno, code from egsrc order by ordno", "egdoc");

  ASSERT_EQ(RunAction("nightpost"), 0) << ErrorLog();
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_EQ(Marks(), (Texts{"after"}));
  EXPECT_EQ(Rows("select h.ordno, l.eglinerow, l.item, l.qty, l.rate, l.amount from eghdr h join egline l on "
                 "l.eghdrid = h.eghdrid order by h.ordno, l.eglinerow"),
            (Texts{"O1|1|bolt|2.00|10.00|20.00", "O1|2|nut|3.00|1.50|4.50", "O2|1|pin|4.00|0.25|1.00"}));
  EXPECT_EQ(Rows("select h.ordno, h.code, f.ordtotal from eghdr h join egfoot f on f.eghdrid = h.eghdrid order by "
                 "h.ordno"),
            (Texts{"O1|c'1|24.50", "O2|c2|1.00"}));
  EXPECT_TRUE(Rows("select recordno from importdataexceptions").empty());
  const std::string result = ReadFile("egdocpost.txt");
  EXPECT_TRUE(HasLine(result, "No of Records imported : 2")) << result;
  EXPECT_TRUE(HasLine(result, "No of Records not imported : 0")) << result;
}

// "esdoc": frame 1 "eshdr" (ordno), frame 2 "esline" (grid: item, qty),
// frame 3 "espop", the pop grid of frame 2 on item (batch, bqty, the tie
// sub3_item), frame 4 "esfoot" whose fields read the pop rows of line 1.
std::string SubRowDocXml() {
  const std::string pop =
      "<dc3 cat=\"dc\"><a2>Batches</a2><a3>3</a3><a5>espop</a5><a6>True</a6><a17>True</a17>"
      "<a9 pop=\"t\"><a18>Batches</a18><a19>dc2</a19><a20>item</a20><a21></a21><a23 cond=\"\"/>"
      "<a24 firm=\"f\" auto=\"f\" kcol=\"\"></a24></a9></dc3>";
  return "<root><header><a1>esdoc</a1><a2>Batch order</a2></header>" + Frame(1, "eshdr", false) +
         Field("ordno", "c") + Frame(2, "esline", true) + Field("item", "c") + Field("qty", "n", 2) + pop +
         Field("batch", "c") + Field("bqty", "n", 2) + Field("sub3_item", "c") + Frame(4, "esfoot", false) +
         Field("firstqty", "n", 2, "getsubtotal({bqty},1)") +
         Field("firstbatches", "c", 0, "getsubdelimitedstr({batch},{ },{f},1)") + "</root>";
}

TEST_F(E2eEngine, SubRowEventsReadThePopRowsOfALine) {
  Exec(std::string("create table eshdr (eshdrid bigint primary key, ") + kPrimaryColumns + ", ordno varchar(12))");
  Exec("create table esline (eslineid bigint primary key, eshdrid bigint, eslinerow integer, item varchar(12), "
       "qty numeric(12,2))");
  Exec("create table espop (espopid bigint primary key, eshdrid bigint, espoprow integer, parentrow integer, "
       "batch varchar(12), bqty numeric(12,2), sub3_item varchar(12))");
  Exec("create table esfoot (esfootid bigint primary key, eshdrid bigint, firstqty numeric(12,2), firstbatches "
       "varchar(40))");
  Exec("create table essrc (n integer, ordno varchar(12), item varchar(12), qty numeric(12,2), batch varchar(12), "
       "bqty numeric(12,2))");
  Exec("insert into essrc values (1, 'O1', 'bolt', 5, 'b1', 1.5), (2, 'O1', 'nut', 3, 'b3', 0.25), "
       "(3, 'O1', 'bolt', 2, 'b2', 2), (4, 'O2', 'pin', 1, 'b9', 9)");
  StoreStructure("esdoc", SubRowDocXml());
  ActionXml action("nightpost", "breakonerror=\"yes\"");
  action.Task({"sqlpost({select ordno, item, qty, batch, bqty, item as sub3_item from essrc order by n}, {esdoc}, "
               "{ordno}, {}, {})"});
  StoreAction("nightpost", action);
  ForgetRun();

  ASSERT_EQ(RunAction("nightpost"), 0) << ErrorLog();
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_EQ(Rows("select h.ordno, f.firstqty, f.firstbatches from eshdr h join esfoot f on f.eshdrid = h.eshdrid "
                 "order by h.ordno"),
            (Texts{"O1|3.50|b1 b2", "O2|9.00|b9"}));
  EXPECT_EQ(Rows("select h.ordno, p.espoprow, p.batch, p.bqty, p.sub3_item from eshdr h join espop p on p.eshdrid "
                 "= h.eshdrid order by h.ordno, p.espoprow"),
            (Texts{"O1|1|b1|1.50|bolt", "O1|2|b3|0.25|nut", "O1|3|b2|2.00|bolt", "O2|1|b9|9.00|pin"}));
}

// "ewdoc": one frame "ewhdr" (docno, amount), with the workflow WK1 attached:
// level 1 the group "clerk" (the user of the run), level 2 "manager".
std::string WorkflowDocXml() {
  return "<root><header><a1>ewdoc</a1><a2>Approved doc</a2></header>" + Frame(1, "ewhdr", false) +
         Field("docno", "c") + Field("amount", "n", 2) + "</root>";
}

constexpr const char* kTwoLevels =
    "<root maxlevel=\"2\">"
    "<Level1 role=\"clerk\"><actions approve=\"y\" reject=\"y\" review=\"y\" return=\"y\"/></Level1>"
    "<Level2 role=\"manager\"><actions approve=\"y\" reject=\"y\" review=\"y\" return=\"y\"/></Level2>"
    "</root>";

TEST_F(E2eEngine, APostedRecordEntersItsTwoLevelWorkflow) {
  Exec(std::string("create table ewhdr (ewhdrid bigint primary key, ") + kPrimaryColumns +
       ", docno varchar(12), amount numeric(12,2))");
  Exec("create table ewsrc (docno varchar(12), amount numeric(12,2))");
  Exec("insert into ewsrc values ('W1', 35)");
  for (const char* user : {"clerk", "mona", "omar"})
    Exec(std::string("insert into qnusers (username, actflag) values ('") + user + "', 't')");
  Exec("insert into qnuserlevelgroups (username, usergroup) values ('clerk', 'clerk'), ('mona', 'manager')");
  StoreStructure("ewdoc", WorkflowDocXml());
  wf = std::make_unique<TWorkflow>(prov.get());
  wf->SaveWorkflow("WK1", "Doc approval", LoadXMLData(kTwoLevels));
  wf->SaveAttach("WK1", "ewdoc", "", "", "", "");
  wf->createWorkTables("", "ewdocWorkflow", "ewhdr");
  StorePost("select docno, amount from ewsrc", "ewdoc");

  ASSERT_EQ(RunAction("nightpost"), 0) << ErrorLog();
  EXPECT_EQ(ErrorLog(), "");
  EXPECT_EQ(Marks(), (Texts{"after"}));
  const Texts saved = Rows("select ewhdrid, docno, amount, wkid, app_level, app_desc from ewhdr");
  ASSERT_EQ(saved.size(), 1u);
  const std::string id = saved[0].substr(0, saved[0].find('|'));
  // The saver's own level is approved at once; the record waits for level 2.
  EXPECT_EQ(saved[0], id + "|W1|35.00|WK1|1|4");
  EXPECT_EQ(Rows("select updusername, app_level, app_desc from ewdocworkflow where recordid = " + id +
                 " order by to_timestamp(app_datetime, 'dd/mm/yyyy hh24:mi:ss'), app_level"),
            (Texts{"clerk|0|0", "clerk|1|4"}));
  EXPECT_EQ(Rows("select towhom, fromwhom, app_level, status from qntasks where recordid = " + id),
            (Texts{"mona|clerk|1|1"}));
}

}  // namespace
}  // namespace e2e
