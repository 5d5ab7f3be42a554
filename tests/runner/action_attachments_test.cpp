// Attachments of a record downloaded by a script's parser event into the
// start folder's download folder, on a real project database.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/uGeneralFunctions.h"
#include "runner/uDoCoreAction.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// Runs DownLoadAttachment against a real attachment table on both servers and reads the written
// files back from the Downloads folder. Prepare fills salesattach and builds act over the
// fixture's provider, so it has to run before a test touches act. The tests then look at cmdnode
// for the reported folder, at msgnode for failures, and at the trace and the error log for the
// reasons. The last test takes the longer way in, from a script step through Execute.
class ActionAttachments : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h8attach"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    // The column type for binary data differs by server: PostgreSQL has no longblob and MySQL has
    // no bytea.
    const std::string blob = GetParam() == "postgre" ? "bytea" : "longblob";
    Exec("create table salesattach (recordid varchar(20), filename varchar(100), template " +
         blob + ", blobno numeric(3))");
    Exec("insert into salesattach values ('1001', 'a.txt', 'first', 1)");
    Exec("insert into salesattach values ('1001', 'B.txt', 'second', 1)");
    // One file stored in two pieces: blobno 1 holds "thi" and blobno 2 holds "rd", so only joining
    // them in blobno order gives the "third" that the tests expect.
    Exec("insert into salesattach values ('1001', 'c.txt', 'thi', 1)");
    Exec("insert into salesattach values ('1001', 'c.txt', 'rd', 2)");
    Exec("insert into salesattach values ('1002', 'a.txt', 'other record', 1)");
    // Seen from Downloads, this name leads to escape.txt in the start folder, the very path the
    // failure test reads.
    Exec("insert into salesattach values ('1002', '../escape.txt', 'x', 1)");
    act = std::make_unique<TDoCoreAction>(prov.get());
  }
  std::unique_ptr<TDoCoreAction> act;
};

TEST_P(ActionAttachments, AllAttachmentsOfARecordOnceTheFolderIsReported) {
  act->DownLoadAttachment("sales", "1001", "*", "ignored");
  EXPECT_EQ(ReadFile("Downloads/a.txt"), "first");
  EXPECT_EQ(ReadFile("Downloads/B.txt"), "second");
  EXPECT_EQ(ReadFile("Downloads/c.txt"), "third");
  const std::string reported = act->cmdnode;
  // Nothing but the opening of the message list: a successful download adds no message.
  EXPECT_EQ(act->msgnode, "{\"message\":[{\"msg\":\"");
  EXPECT_NE(reported.find("{\"cmd\":\"filepath\",\"cmdval\":\"" + StartPath() +
                          "Downloads\\\\\"},"),
            std::string::npos)
      << reported;
  // Record 1002 has its own a.txt, which replaces the file just written for record 1001. The
  // command list must not change, because the folder was already reported.
  act->DownLoadAttachment("sales", "1002", "a.txt", "");
  EXPECT_EQ(act->cmdnode, reported);
  EXPECT_EQ(ReadFile("Downloads/a.txt"), "other record");
}

TEST_P(ActionAttachments, NamesFromVariablesAndLists) {
  act->CoreParser->RegisterVar("tr", 'c', "sales");
  act->CoreParser->RegisterVar("rec", 'c', "1001");
  // Splits into "a.TXT", "b.txt", an empty part and "c.txt", so c.txt is not reached.
  act->CoreParser->RegisterVar("files", 'c', "a.TXT, b.txt,,c.txt");
  act->DownLoadAttachment(":tr", ":rec", ":files", "");
  // Names compare lower-cased; the list ends at its first empty part.
  EXPECT_EQ(ReadFile("Downloads/a.TXT"), "first");
  // The row is stored as "B.txt"; the file takes the spelling of the request.
  EXPECT_EQ(ReadFile("Downloads/b.txt"), "second");
  EXPECT_EQ(ReadFile("Downloads/c.txt"), "");
}

TEST_P(ActionAttachments, MissingArgumentsReadNothing) {
  act->DownLoadAttachment("sales", "", "*", "");
  EXPECT_TRUE(Traced("RecordId not defined in action."));
  // A reference to an unknown variable counts as a missing argument, just like an empty text.
  act->DownLoadAttachment(":nosuch", "1001", "*", "");
  EXPECT_TRUE(Traced("Transid not defined in action."));
  act->DownLoadAttachment("sales", "1001", "", "");
  EXPECT_TRUE(Traced("AttachmentNames not defined in action."));
  EXPECT_EQ(ReadFile("Downloads/a.txt"), "");
  // Still only the opening text: a refused call does not report the folder either.
  EXPECT_EQ(act->cmdnode, "{\"command\":[");
}

TEST_P(ActionAttachments, FailuresBecomeAMessageAndNeverLeaveTheFolder) {
  act->DownLoadAttachment("sales", "1002", "*", "");
  EXPECT_EQ(ReadFile("Downloads/a.txt"), "other record");
  EXPECT_EQ(ReadFile("escape.txt"), "");
  // The refused name does not stop the other attachment of the record, which was written above.
  EXPECT_NE(act->msgnode.find("File ../escape.txt not downloaded because of : "),
            std::string::npos)
      << act->msgnode;
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\DownLoadAttachment - "), std::string::npos);

  act->DownLoadAttachment("no;table", "1001", "*", "");
  // No file name is known when the table name itself is refused, hence the two blanks after
  // "File".
  EXPECT_NE(act->msgnode.find("File  not downloaded because of : "), std::string::npos);
}

TEST_P(ActionAttachments, AScriptReachesTheHandlerThroughTheParser) {
  IXMLDocument doc = LoadXMLData(
      "<root><get localnum=\"1\"><s op=\"5\" task=\"scripts\"><p><script>"
      "<l>downloadattachment({sales},{1001},{c.txt},{})</l>"
      "</script></p></s></get></root>");
  // Execute works on the action node, which is the first child of the document's root element.
  act->root = doc->DocumentElement().ChildNodes()[0];
  act->Execute();
  EXPECT_EQ(ReadFile("Downloads/c.txt"), "third");
}

INSTANTIATE_TEST_SUITE_P(Servers, ActionAttachments, ::testing::Values("postgre", "mysql"));

}  // namespace
