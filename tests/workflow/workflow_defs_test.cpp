// Workflows on PostgreSQL and MariaDB: ids, saving with the levels document
// (also spread over several rows), lists, duplicate checks and removal.

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "tests/workflow/workflow_fixture.h"

namespace {

using wftest::WorkflowServerTest;

// Adds nothing to the fixture; the class exists so that these tests form a suite of their own,
// which can be instantiated once per server kind.
class WorkflowDefs : public WorkflowServerTest {};

TEST_P(WorkflowDefs, GetIdCountsOnFromTheHighestNumber) {
  EXPECT_EQ(wf->GetId(), "WK1");
  AddWorkflow("WK1", "Purchase");
  AddWorkflow("WK7", "Sales");
  // One more than the highest number, not the first gap: with WK1 and WK7 stored, 7 + 1 gives WK8
  // although WK2 to WK6 are free.
  EXPECT_EQ(wf->GetId(), "WK8");
  EXPECT_EQ(Joined("select wno from qnworkflow where name = 'WK7'"), "7");
}

TEST_P(WorkflowDefs, SaveWorkflowInsertsThenUpdatesAndReplacesTheDocument) {
  IXMLDocument small = LoadXMLData("<root maxlevel=\"1\"><Level1 role=\"buyers\"/></root>");
  EXPECT_EQ(wf->SaveWorkflow("WK12", "Purchase", small), "");
  // The number 12 is taken from the digits of the name, and a document that fits one row is stored
  // as blobno 1.
  EXPECT_EQ(Joined("select concat(caption, '/', wno, '/', blobno) from qnworkflow"),
            "Purchase/12/1");
  EXPECT_EQ(wf->GetWorkflowprops("WK12")->XML(), small->XML());

  // Above 70 KB: three rows, each carrying the caption and number.
  std::string levels;
  // Each level takes 92 characters plus its number twice, so 900 of them come to about 88,000.
  for (int i = 1; i <= 900; ++i)
    levels += "<Level" + std::to_string(i) + " role=\"approvers of the purchase department\">" +
              "<actions approve=\"y\" reject=\"y\"/></Level" + std::to_string(i) + ">";
  IXMLDocument big = LoadXMLData("<root maxlevel=\"900\">" + levels + "</root>");
  // An assertion that stops the test, since the row counts below mean nothing for a smaller
  // document.
  ASSERT_GT(big->XML().size(), 70000u);
  EXPECT_EQ(wf->SaveWorkflow("WK12", "Buying", big), "");
  // Three, not four: the row of the earlier small document must not survive beside the new ones.
  EXPECT_EQ(Count("qnworkflow where name = 'WK12'"), 3);
  EXPECT_EQ(Count("qnworkflow where caption = 'Buying' and wno = 12"), 3);
  // Equal text shows that the rows are joined again in order and without loss.
  EXPECT_EQ(wf->GetWorkflowprops("WK12")->XML(), big->XML());

  // Replacing it with a small one drops the rows it no longer needs.
  wf->SaveWorkflow("WK12", "Buying", small);
  EXPECT_EQ(Count("qnworkflow where name = 'WK12'"), 1);
  EXPECT_EQ(wf->GetWorkflowprops("WK12")->XML(), small->XML());

  EXPECT_EQ(wf->GetWorkflowprops("WK99")->XML(), "<root/>");
  AddWorkflow("WK2", "Sales");
  EXPECT_EQ(wf->ListWorkflows()->CommaText(), "WK12=Buying,WK2=Sales");
}

TEST_P(WorkflowDefs, SaveWorkflowRefusesANameWithoutNumberBeforeWriting) {
  // After "WK" only plain digits count: a letter, nothing, a blank, a sign and a Pascal hex number
  // are each refused.
  for (const char* name : {"WKx", "WK", "WK 5", "WK-5", "WK$1F"})
    EXPECT_THROW(wf->SaveWorkflow(name, "Odd", LoadXMLData("<root/>")), EConvertError) << name;
  EXPECT_EQ(Count("qnworkflow"), 0);
}

TEST_P(WorkflowDefs, DuplicateChecksCompareCaptions) {
  AddWorkflow("WK1", "Purchase");
  AddWorkflow("WK2", "Sales");
  EXPECT_TRUE(wf->CheckDuplicate("SALES"));
  EXPECT_TRUE(wf->CheckDuplicate("sales"));
  EXPECT_FALSE(wf->CheckDuplicate("Stores"));

  // Another workflow with the caption, by the server's own comparison:
  // PostgreSQL compares case by case, MariaDB's default collation does not.
  EXPECT_TRUE(wf->CheckDuplicateCaption("Sales", "WK1"));
  // WK2 holds this caption itself, so a workflow does not count as its own duplicate.
  EXPECT_FALSE(wf->CheckDuplicateCaption("Sales", "WK2"));
  EXPECT_EQ(wf->CheckDuplicateCaption("sales", "WK1"), !Pg());
  // Quotes in a caption are a value, not SQL.
  EXPECT_FALSE(wf->CheckDuplicateCaption("x' or '1'='1", "WK9"));
}

TEST_P(WorkflowDefs, RemoveRefusesAnAttachedWorkflowUnlessForced) {
  AddWorkflow("WK1", "Purchase");
  AddWorkflow("WK2", "Sales");
  Exec("insert into qnattachworkflow (wkid, transid) values ('WK1', 'po')");
  Exec("insert into qnattachworkflow (wkid, transid) values ('WK1', 'grn')");
  Exec("insert into qnattachworkflow (wkid, transid) values ('WK2', 'so')");

  // The refusal comes back as the returned text, not as an exception, and the workflow's row
  // stays.
  EXPECT_EQ(wf->Remove("Purchase", "WK1"),
            "Workflow has been attached to a transaction. Cannot Remove.");
  EXPECT_EQ(Count("qnworkflow where name = 'WK1'"), 1);
  EXPECT_TRUE(Traced("select * from QnAttachWorkflow where wkid='WK1'"));
  EXPECT_TRUE(Traced("Param Name : Wkid"));
  EXPECT_TRUE(Traced("Param val : WK1"));

  // With its only attachment gone WK2 can be removed unforced, while WK1 still has two.
  Exec("delete from qnattachworkflow where wkid = 'WK2'");
  EXPECT_EQ(wf->Remove("Sales", "WK2"), "Workflow Sales has been Removed");
  EXPECT_TRUE(Traced("delete from QnWorkflow where name='WK2'"));
  EXPECT_EQ(Count("qnworkflow where name = 'WK2'"), 0);

  // The third argument "1" forces the removal, which takes both attachments of WK1 along and
  // leaves the two tables empty.
  EXPECT_EQ(wf->Remove("Purchase", "WK1", "1"), "Workflow Purchase has been Removed");
  EXPECT_EQ(Count("qnworkflow"), 0);
  EXPECT_EQ(Count("qnattachworkflow"), 0);
  EXPECT_TRUE(Traced("delete from QnAttachWorkflow where wkid='WK1'"));
}

INSTANTIATE_TEST_SUITE_P(Servers, WorkflowDefs, ::testing::Values("postgre", "mysql"));

}  // namespace
