// The attachment tasks on PostgreSQL and MariaDB: files of the start folder
// stored with the engine's record, one of them written back byte for byte
// and offered to the host, and the refusals of both tasks.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "runner/uDoCoreAction.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// The command list as it stands with no command in it. It stays unclosed because each command is
// appended with a trailing comma.
const std::string kCmd0 = "{\"command\":[";

// Holds one engine at a time in act; the tests set its fields and variables, then drive it through
// Run, and its message and command texts build up on that same object.
class ActionAttach : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h25attach"; }
  void Prepare() override {
    // The column type for binary content differs by server. With blobno in the key, one recid may
    // own several rows.
    const std::string blob = db->Pg() ? "bytea" : "longblob";
    Exec("create table salesattach (recordid varchar(20), recid varchar(120), filename varchar(100), "
         "template " + blob + ", blobno numeric(3), primary key (recid, blobno))");
    Fresh();
  }
  // An engine on the record 101 of "sales".
  void Fresh() {
    // Both names are set because attaching reads sName while viewing reads transid.
    act = std::make_unique<TDoCoreAction>(prov.get());
    act->sName = act->transid = "sales";
    act->RecId = "101";
  }
  // Runs one task on the current engine and returns its result, or the exception text after
  // "raised: ", so that successes and refusals can be compared as plain strings. The inner text is
  // spliced in as XML and must be well formed.
  std::string Run(const std::string& task, const std::string& inner = "") {
    doc = LoadXMLData("<root><act localnum=\"1\"><s op=\"5\" task=\"" + task + "\">" + inner +
                      "</s></act></root>");
    // The engine gets the act element, the first child of the document element, with the task's s
    // element one level below it.
    act->root = doc->DocumentElement().ChildNodes()[0];
    try {
      return act->Execute();
    } catch (const Exception& e) {
      return "raised: " + std::string(e.what());
    }
  }
  // Counts distinct recid values rather than rows, so the figure is files stored, however many
  // rows each takes.
  std::string Count() { return Column("select count(distinct recid) from salesattach").at(0); }

  std::unique_ptr<TDoCoreAction> act;
  IXMLDocument doc;
};

TEST_P(ActionAttach, FilesAreStoredAndOneIsWrittenBack) {
  std::string scan;
  // 7919 is odd, so every run of 256 bytes holds each byte value once, zero and quotes included:
  // the content starts 0, 239, 222. At 70000 bytes it also exceeds the 65535 that a plain MariaDB
  // blob can hold.
  for (int i = 0; i < 70000; ++i) scan += static_cast<char>((i * 7919) % 256);
  WriteFile("scan.bin", scan);
  WriteFile("Note.txt", "memo \"text\"\r\n");
  // Several files go into one variable, separated by a comma.
  act->CoreParser->RegisterVar("__file", 'c', "scan.bin,Note.txt");
  EXPECT_EQ(Run("doattach"), "File attached successfully");
  EXPECT_EQ(act->msgnode, "{\"message\":[{\"msg\":\"File attached successfully,");
  EXPECT_EQ(act->cmdnode, kCmd0);
  EXPECT_EQ(Count(), "2");

  // With the sources gone, the files read below can only have come from the database.
  std::filesystem::remove(Dir() / "scan.bin");
  std::filesystem::remove(Dir() / "Note.txt");
  act->CoreParser->RegisterVar("shown", 'c', "scan.bin");
  EXPECT_EQ(Run("view attachment", "<p><attachmentformlist>:shown</attachmentformlist></p>"), "scan.bin");
  EXPECT_EQ(ReadFile("scan.bin"), scan);
  act->CoreParser->RegisterVar("shown", 'c', "Note.txt");
  // The variable is named without the colon here and with it above; both forms give the variable's
  // value.
  EXPECT_EQ(Run("view attachment", "<p><attachmentformlist>shown</attachmentformlist></p>"), "Note.txt");
  EXPECT_EQ(ReadFile("Note.txt"), "memo \"text\"\r\n");
  // Both views ran on the same engine, so their commands stand one after the other in the order of
  // the calls.
  EXPECT_EQ(act->cmdnode, kCmd0 + "{\"cmd\":\"openfile\",\"cmdval\":\"scan.bin\"}," +
                              "{\"cmd\":\"openfile\",\"cmdval\":\"Note.txt\"},");
}

TEST_P(ActionAttach, RefusalsFailTheTask) {
  WriteFile("ok.txt", "fine");
  const struct {
    const char* name;
    std::function<void(TDoCoreAction&)> setup;
    const char* task;
    std::string inner;
    // Only the two ends are compared: the missing-file message has further text before the file
    // name, which is left unchecked.
    std::string head, tail;  // the result begins and ends so
  } cases[] = {
      {"record 0", [](TDoCoreAction& a) { a.RecId = "0"; }, "doattach", "",
       "raised: Recordid not found for attach", ""},
      {"no structure", [](TDoCoreAction& a) { a.sName.clear(); }, "attach", "",
       "raised: Structure Name not found for attach", ""},
      {"a missing file", [](TDoCoreAction& a) { a.CoreParser->RegisterVar("__file", 'c', "ok.txt,gone.txt"); },
       "doattach", "", "raised: <error> File :", "gone.txt does not exists.</error>"},
      {"a name that leaves the start folder",
       [](TDoCoreAction& a) { a.CoreParser->RegisterVar("__file", 'c', "../ok.txt"); }, "doattach", "",
       "raised: Invalid file name", ""},
      {"viewing without a structure", [](TDoCoreAction& a) { a.transid.clear(); }, "view attachment",
       "<p><attachmentformlist>f</attachmentformlist></p>",
       "raised: Structure Name not found for view attachment task", ""},
      {"viewing without a record", [](TDoCoreAction& a) { a.RecId.clear(); }, "view attachment",
       "<p><attachmentformlist>f</attachmentformlist></p>", "raised: Record Id not found for view attachment task",
       ""},
      {"viewing without a file name", [](TDoCoreAction&) {}, "view attachment",
       "<p><attachmentformlist>:nosuch</attachmentformlist></p>",
       "raised: File Name not found for view attachment task", ""},
      {"viewing a name that leaves the start folder",
       [](TDoCoreAction& a) { a.CoreParser->RegisterVar("f", 'c', "../ok.txt"); }, "view attachment",
       "<p><attachmentformlist>f</attachmentformlist></p>", "raised: Invalid file name", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case keeps cleared fields and registered variables from leaking into
    // the next one. The table is not reset, so rows stored by one case remain for the count at the
    // end.
    Fresh();
    c.setup(*act);
    const std::string r = Run(c.task, c.inner);
    EXPECT_TRUE(StartsStr(c.head, r)) << r;
    EXPECT_TRUE(EndsStr(c.tail, r)) << r;
    // A refused task must not have offered the host a file to open.
    EXPECT_EQ(act->cmdnode, kCmd0);
  }
  // The file before the missing one stays stored, as the store keeps it.
  EXPECT_EQ(Count(), "1");
}

// Only "0" is refused as a record: an empty one reaches the store, and an
// engine with the structure only under one of its two names can do only
// one of the tasks.
TEST_P(ActionAttach, EachTaskReadsItsOwnNames) {
  act->RecId.clear();
  act->transid.clear();
  EXPECT_EQ(Run("doattach"), "File attached successfully");
  // The record and the file name are supplied again so that the empty transid is the only thing
  // left to refuse; sName is still "sales" and does not stand in for it.
  act->RecId = "101";
  act->CoreParser->RegisterVar("f", 'c', "ok.txt");
  EXPECT_EQ(Run("view attachment", "<p><attachmentformlist>f</attachmentformlist></p>"),
            "raised: Structure Name not found for view attachment task");
}

// Each test above runs once per server, and the fixture picks its column type to match.
INSTANTIATE_TEST_SUITE_P(Servers, ActionAttach, ::testing::Values("postgre", "mysql"));

}  // namespace
