// Attaching workflows to transaction types on PostgreSQL and MariaDB: the
// single-condition rows, the multi-condition document, the lists that read
// them back and the schema and table of a transaction type.

#include <gtest/gtest.h>

#include <algorithm>

#include "db/uIdentifier.h"
#include "tests/workflow/workflow_fixture.h"

namespace {

using wftest::Items;
using wftest::Lines;
using wftest::SortedParts;
using wftest::WorkflowServerTest;

// Attaches workflows to transaction types on a live server, then reads them back by plain SQL and
// by the lists and documents of the object under test. That object holds state between calls:
// GetSchemaAndTables sets the schema and table, and SType is the subtype that the next save
// stores. The tests therefore set these before they save through SaveAttachInfo or
// SaveMultiCondAttachInfo. Each test starts with the type "sales" on its own table and two
// workflows, none of them attached.
class WorkflowAttach : public WorkflowServerTest {
 protected:
  void Prepare() override {
    WorkflowServerTest::Prepare();
    // The table starts with two columns, so the six that attaching a workflow adds can be told
    // apart later.
    Exec("create table sorder (sorderid numeric(16), amount numeric(10,2))");
    StoreStructure("sales", "Sales Order", "sorder");
    AddWorkflow("WK1", "Purchase");
    AddWorkflow("WK2", "Sales");
  }
};

TEST_P(WorkflowAttach, SaveAttachInfoKeepsTheExpressionFromIifOn) {
  wf->GetSchemaAndTables("sales");
  EXPECT_EQ(wf->Wschema, "");
  EXPECT_EQ(wf->WPtable, "sorder");
  wf->SType = "export";
  // What stands before "iif" is cut off, so "{big} " is missing from the stored condition.
  wf->SaveAttachInfo("(amount Greater Than 1000)", "WK1", "sales", "{big} iif(amount>1000,{t},{f})",
                     "T", "F");
  wf->SType = "import";
  // A text without "iif" leaves the condition empty, while the readable condition text is still
  // stored.
  wf->SaveAttachInfo("(amount Less Than 5)", "WK2", "sales", "amount<5", "F", "T");
  EXPECT_EQ(Joined("select concat(wkid, ':', wf_condition, ':', condtext, ':', wf_cancel, "
                   "wf_edit, ':', subtype, ';') from qnattachworkflow where wkid = 'WK1'"),
            "WK1:iif(amount>1000,{t},{f}):(amount Greater Than 1000):TF:export;");
  // Null and the empty string are both accepted as an empty condition.
  EXPECT_EQ(Count("qnattachworkflow where wkid = 'WK2' and (wf_condition is null or "
                  "wf_condition = '')"),
            1);

  // The history table of the transaction type and the primary-table columns.
  EXPECT_EQ(ColumnsOf("salesworkflow").size(), 6u);
  EXPECT_EQ(ColumnsOf("sorder"),
            (std::vector<std::string>{"sorderid", "amount", "wkid", "app_level", "app_desc",
                                      "app_slevel", "cancelremarks", "wfroles"}));

  // Saving again edits the row of that pair, with the subtype held since.
  wf->SaveAttachInfo("(amount Greater Than 2000)", "WK1", "sales", "iif(amount>2000,{t},{f})", "F",
                     "F");
  // Workflow and type together identify the row, so the third save changes the WK1 row and the
  // count stays 2.
  EXPECT_EQ(Count("qnattachworkflow"), 2);

  IXMLNode all = wf->GetAttachDetails("sales")->DocumentElement();
  EXPECT_EQ(all.ChildNodes().Count(), 2);
  EXPECT_EQ(all.ChildNodes().FindNode("WK1").XML(),
            "<WK1 caption=\"Purchase\" condtext=\"(amount Greater Than 2000)\" cancel=\"F\" "
            "edit=\"F\"/>");
  EXPECT_EQ(all.ChildNodes().FindNode("WK2").XML(),
            "<WK2 caption=\"Sales\" condtext=\"(amount Less Than 5)\" cancel=\"F\" edit=\"T\"/>");
  // Asked for one workflow, the result is a WORK element without caption instead of an element
  // named after the workflow; an id that is not attached gives an empty root.
  EXPECT_EQ(wf->GetAttachDetails("sales", "WK2")->XML(),
            "<root><WORK condtext=\"(amount Less Than 5)\" cancel=\"F\" edit=\"T\"/></root>");
  EXPECT_EQ(wf->GetAttachDetails("sales", "WK9")->XML(), "<root/>");
  // Both rows were last saved with "import"; a save under another subtype moves one.
  EXPECT_EQ(Count("qnattachworkflow where subtype = 'import'"), 2);
  wf->SType = "export";
  wf->SaveAttach("WK1", "sales", "", "", "", "");
  // The subtype picks the workflow: after the save under "export" WK1 answers to that and WK2 to
  // "import", while an unknown subtype gives an empty id.
  EXPECT_EQ(wf->GetId("sales", "export"), "WK1");
  EXPECT_EQ(wf->GetId("sales", "import"), "WK2");
  EXPECT_EQ(wf->GetId("sales", "other"), "");

  // The delete goes by type alone and takes the rows of both subtypes.
  wf->DeleteAttaches("sales");
  EXPECT_EQ(Count("qnattachworkflow"), 0);
}

TEST_P(WorkflowAttach, AWorkflowWithALongDocumentIsListedOnce) {
  std::string levels;
  // Some 73,000 characters, enough for the document to be stored in several rows.
  for (int i = 1; i <= 1500; ++i)
    levels += "<Level" + std::to_string(i) + " role=\"approvers of every department\"/>";
  wf->SaveWorkflow("WK1", "Purchase", LoadXMLData("<root>" + levels + "</root>"));
  // Guards the premise: with a single row the check below would prove nothing about repeated
  // entries.
  ASSERT_GT(Count("qnworkflow where name = 'WK1'"), 1);
  wf->SaveAttach("WK1", "sales", "", "(a Equal to 1)", "T", "T");
  EXPECT_EQ(wf->GetAttachDetails("sales")->DocumentElement().ChildNodes().Count(), 1);
}

TEST_P(WorkflowAttach, ListsOfAttachedWorkflows) {
  EXPECT_EQ(wf->GetWorkflowNames("sales"), "");
  wf->SaveAttach("WK1", "sales", "iif(a,{t},{f})", "(a Equal to 1)", "T", "F");
  wf->SaveAttach("WK2", "sales", "iif(b,{t},{f})", "(b Equal to 2)", "F", "T");
  // The row for "po" appears when conditions are asked for by workflow, but LoadTransactions
  // further down lists just "sales".
  wf->SaveAttach("WK2", "po", "iif(c,{t},{f})", "(c Equal to 3)", "F", "F");

  EXPECT_EQ(SortedParts(wf->GetWorkflowNames("SALES"), ','), (Lines{"WK1~Purchase", "WK2~Sales"}));
  // The parameter goes out in capitals as it was passed, so the match with the stored "sales" does
  // not come from changing the id beforehand.
  EXPECT_TRUE(Traced("Param Name : transid"));
  EXPECT_TRUE(Traced("Param val : SALES"));

  auto sorted = [](Lines l) {
    std::sort(l.begin(), l.end());
    return l;
  };
  // Asked by type, an entry reads workflow~caption$condition text.
  EXPECT_EQ(sorted(Items(*wf->GetWorkflowConditions("sales", ""))),
            (Lines{"WK1~Purchase$(a Equal to 1)", "WK2~Sales$(b Equal to 2)"}));
  // Asked by workflow, across types, an entry reads condition text~cancel$edit$$expression; "wk2"
  // finds WK2.
  EXPECT_EQ(sorted(Items(*wf->GetWorkflowConditions("", "wk2"))),
            (Lines{"(b Equal to 2)~F$T$$iif(b,{t},{f})", "(c Equal to 3)~F$F$$iif(c,{t},{f})"}));

  const Lines tstructs = Items(*wf->LoadTransactions());
  ASSERT_EQ(tstructs.size(), 1u);
  const std::string prefix = "sales=Sales Order$";
  // The start is compared apart from the rest because the workflows after it may come in either
  // order.
  EXPECT_EQ(tstructs[0].substr(0, prefix.size()), prefix);
  EXPECT_EQ(SortedParts(tstructs[0].substr(prefix.size()), ','),
            (Lines{"WK1~Purchase", "WK2~Sales"}));
  // Outside a service the list gives type and caption without the attached workflows.
  gf->IsService = false;
  EXPECT_EQ(Items(*wf->LoadTransactions()), (Lines{"sales=Sales Order"}));
}

TEST_P(WorkflowAttach, MultiConditionDocumentRoundTrips) {
  EXPECT_EQ(wf->GetMultiCondAttachDetails("sales")->XML(), "<root/>");
  wf->GetSchemaAndTables("sales");
  IXMLDocument doc = LoadXMLData(
      "<root><c1 wk=\"WK1\">iif(amount&gt;10,{t},{f})</c1><c2 wk=\"WK2\">{t}</c2></root>");
  wf->SaveMultiCondAttachInfo("sales", doc);
  // The whole document with its two conditions takes one row of the type, not one per workflow.
  EXPECT_EQ(Count("qnattachworkflow where transid = 'sales'"), 1);
  EXPECT_EQ(wf->GetMultiCondAttachDetails("sales")->XML(), doc->XML());
  // The save looks for a row of the type in the table, which fits the second save below reusing
  // the row.
  EXPECT_TRUE(Traced("select  transid from QnAttachWorkflow  where transid = :transid"));
  EXPECT_EQ(ColumnsOf("salesworkflow").size(), 6u);

  // A second save replaces the document in the same row.
  IXMLDocument other = LoadXMLData("<root><c1 wk=\"WK2\">{t}</c1></root>");
  wf->SaveMultiCondAttach("sales", other);
  EXPECT_EQ(Count("qnattachworkflow where transid = 'sales'"), 1);
  EXPECT_EQ(wf->GetMultiCondAttachDetails("sales")->XML(), other->XML());
}

TEST_P(WorkflowAttach, SchemaAndTableCarryOverFromTheLastStructure) {
  StoreStructure("stock", "Stock", "sitem", "  inv");
  wf->GetSchemaAndTables("stock");
  // The schema keeps its leading spaces and gets a dot, ready to stand before a table name.
  EXPECT_EQ(wf->Wschema, "  inv.");
  EXPECT_EQ(wf->WPtable, "sitem");
  // A structure without a frame leaves the table of the previous one.
  prov->SetStructure("tstructs", "bare", "Bare",
                     LoadXMLData("<root><h cat=\"tstruct\"><a24/></h></root>"), false);
  wf->GetSchemaAndTables("bare");
  // The schema is reset by the call while the table stays "sitem", so what WPtable holds can
  // depend on an earlier call.
  EXPECT_EQ(wf->Wschema, "");
  EXPECT_EQ(wf->WPtable, "sitem");
}

TEST_P(WorkflowAttach, TransactionIdsMustBeNames) {
  // The id becomes part of a table name, as in "salesworkflow", and must therefore be a valid
  // identifier.
  EXPECT_THROW(wf->SaveAttach("WK1", "s'x", "", "", "", ""), EUnsafeIdentifier);
  EXPECT_THROW(wf->DeleteAttaches("x or 1=1"), EUnsafeIdentifier);
  EXPECT_THROW(wf->GetAttachDetails("a;b"), EUnsafeIdentifier);
  EXPECT_THROW(wf->SaveMultiCondAttach("a b", LoadXMLData("<root/>")), EUnsafeIdentifier);
  // The refused saves stopped before any attachment row was written.
  EXPECT_EQ(Count("qnattachworkflow"), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, WorkflowAttach, ::testing::Values("postgre", "mysql"));

}  // namespace
