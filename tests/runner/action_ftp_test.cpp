// The file transfer tasks of an action against a pyftpdlib server on
// 127.0.0.1 with one user: results, message entries, the error log, and
// what the server saw.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/uGeneralFunctions.h"
#include "runner/uDoCoreAction.h"
#include "tests/runner/peers/peers.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace fs = std::filesystem;

namespace {

// Runs the transfer, delete and folder tasks as steps of an action against a local server process
// and compares the result text, the files on both sides and the server's own event log. Params
// builds the node with the login, Step wraps it in a task, and Run executes the steps and returns
// the result of the last; Transfer joins the three for uploads and downloads. The server's root
// lies inside the test folder, so both ends can be checked on disk. A task that fails is expected
// to return its message, not to raise.
const std::string kDetails = "Provided FTP Details not correct... Please check and try again...";
// The opening of msgnode, in front of the first message.
const std::string kMsg0 = "{\"message\":[{\"msg\":\"";

using qntest::Slurp;

using qntest::Spit;

class ActionFtp : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h22ftp"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    // The root has to exist before the server starts, as the server is given it on its command
    // line. "in" is the folder that most transfers use.
    fs::create_directories(Root() / "in");
    // The arguments are the root folder, the one login and the file for the server's events. That
    // file lies directly in the test folder, where Events reads it.
    server = std::make_unique<peers::TPeer>(
        "ftp_server.py", std::vector<std::string>{Root().string(), "tester", "pw-Kx81!",
                                                  (Dir() / "events").string()});
    act = std::make_unique<TDoCoreAction>(prov.get());
  }
  fs::path Root() const { return Dir() / "root"; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server->Port()); }
  // The parameter node of a task: the login and the given elements.
  std::string Params(const std::string& more, const std::string& password = "pw-Kx81!") const {
    return "<p><ftpaddress>" + Address() + "</ftpaddress><username>tester</username><password>" +
           password + "</password>" + more + "</p>";
  }
  // Runs the steps (inner XML of the action node); the result of the last.
  std::string Run(const std::string& steps) {
    // The document is kept in a member, so the nodes that root points into outlive this call. All
    // steps share one action node and are run in order.
    doc = LoadXMLData("<root><act localnum=\"1\">" + steps + "</act></root>");
    act->root = doc->DocumentElement().ChildNodes()[0];
    return act->Execute();
  }
  static std::string Step(const std::string& task, const std::string& params) {
    return "<s op=\"5\" task=\"" + task + "\">" + params + "</s>";
  }
  std::string Transfer(const std::string& load, const std::string& src, const std::string& dst,
                       const std::string& del = "", const std::string& password = "pw-Kx81!") {
    // The task name is passed with its trailing blank.
    return Run(Step("ftp upload/download ",
                    Params("<sfilepath>" + src + "</sfilepath><tfilepath>" + dst +
                               "</tfilepath><Load>" + load + "</Load><delete>" + del + "</delete>",
                           password)));
  }
  std::string Events() const { return ReadFile("events"); }

  // Declared before act, so the action is destroyed first and the server is still there while that
  // happens.
  std::unique_ptr<peers::TPeer> server;
  std::unique_ptr<TDoCoreAction> act;
  IXMLDocument doc;
};

TEST_P(ActionFtp, UploadIsByteForByteAndDeletesOnlyOnTrue) {
  std::string bytes;
  // Every byte value once, from 255 down to 0. Counting down never puts CR directly before LF, so
  // that pair is added after the loop, for 258 bytes in all. A transfer in text mode could change
  // the line ends, and the comparison would show it.
  for (int b = 255; b >= 0; --b) bytes += static_cast<char>(b);
  bytes += "\r\n";
  Spit(Dir() / "a.bin", bytes);
  EXPECT_EQ(Transfer("Upload", StartPath() + "a.bin", "/in/a.bin", "true"),
            "File uploaded successfully");
  EXPECT_EQ(Slurp(Root() / "in" / "a.bin"), bytes);
  EXPECT_TRUE(fs::exists(Dir() / "a.bin")) << "only \"True\" deletes";
  // The message list gets the same text that the task returns.
  EXPECT_EQ(act->msgnode, kMsg0 + "File uploaded successfully,");

  Spit(Dir() / "a.bin", "second");
  // The direction is accepted in either case, unlike the delete flag. The shorter text must
  // replace the 258 bytes completely.
  EXPECT_EQ(Transfer("upload", StartPath() + "a.bin", "/in/a.bin", "True"),
            "File uploaded successfully");
  EXPECT_EQ(Slurp(Root() / "in" / "a.bin"), "second");
  EXPECT_FALSE(fs::exists(Dir() / "a.bin"));

  // Neither direction: nothing moves and the result is empty.
  const size_t before = Events().size();
  // The source names a file that exists, so the unknown direction alone is what stops the task.
  EXPECT_EQ(Transfer("send", StartPath() + "events", "/in/x"), "");
  // The server logs each connection, so an unchanged length means that none was made.
  EXPECT_EQ(Events().size(), before);
}

TEST_P(ActionFtp, DownloadReplacesTheLocalFileAndDeletesOnlyOnTrue) {
  Spit(Root() / "in" / "d.txt", "from the server");
  // Longer than the text to come: a file that was overwritten but not cut off would keep the tail
  // of the old one.
  Spit(Dir() / "local.txt", "an older and longer local text");
  EXPECT_EQ(Transfer("DownLoad", "/in/d.txt", StartPath() + "local.txt", "true"),
            "File downloaded successfully");
  EXPECT_EQ(Slurp(Dir() / "local.txt"), "from the server");
  EXPECT_TRUE(fs::exists(Root() / "in" / "d.txt"));

  // Here the local file does not exist yet and is created, and the exact "True" removes the file
  // on the server.
  EXPECT_EQ(Transfer("download", "/in/d.txt", StartPath() + "again.txt", "True"),
            "File downloaded successfully");
  EXPECT_EQ(Slurp(Dir() / "again.txt"), "from the server");
  EXPECT_FALSE(fs::exists(Root() / "in" / "d.txt"));

  // A failed download leaves the local file and deletes nothing.
  const std::string r = Transfer("download", "/in/d.txt", StartPath() + "local.txt", "True");
  // The download before deleted d.txt, so the server answers with 550. The code starts the result,
  // and the rest of the text is left open.
  EXPECT_EQ(r.substr(0, 4), "550 ") << r;
  // The old content survives, so the local file is not emptied before the server has agreed to
  // send.
  EXPECT_EQ(Slurp(Dir() / "local.txt"), "from the server");
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\FileIn - 550 "), std::string::npos);
}

TEST_P(ActionFtp, FileDeleteJoinsFolderAndNameAndFolderCreate) {
  // Folder and name are joined without a separator: "/in" and "a.txt" make "/ina.txt", a file in
  // the root. The file inside the folder goes only when the path ends in a slash, as in the second
  // run.
  Spit(Root() / "ina.txt", "joined");
  Spit(Root() / "in" / "a.txt", "inside");
  EXPECT_EQ(
      Run(Step("ftp file delete", Params("<sfilepath>/in</sfilepath><filename>a.txt</filename>"))),
      "");
  EXPECT_FALSE(fs::exists(Root() / "ina.txt"));
  EXPECT_TRUE(fs::exists(Root() / "in" / "a.txt"));
  EXPECT_EQ(
      Run(Step("ftp file delete", Params("<sfilepath>/in/</sfilepath><filename>a.txt</filename>"))),
      "");
  EXPECT_FALSE(fs::exists(Root() / "in" / "a.txt"));

  // Unlike the delete task, this one separates the two parts: "/in" and "made" give the folder
  // /in/made.
  EXPECT_EQ(Run(Step("ftp folder create",
                     Params("<sfilepath>/in</sfilepath><foldername>made</foldername>"))),
            "");
  EXPECT_TRUE(fs::is_directory(Root() / "in" / "made"));
  const std::string again = Run(
      Step("ftp folder create", Params("<sfilepath>/in</sfilepath><foldername>made</foldername>")));
  // The folder exists by now, so the same step fails with the server's 550.
  EXPECT_EQ(again.substr(0, 4), "550 ") << again;
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\doftpfoldercreate - 550 "), std::string::npos);
  // RETR and STOR are the FTP commands for fetching and storing a file; neither task moves one.
  EXPECT_EQ(Events().find("RETR"), std::string::npos);
  EXPECT_EQ(Events().find("STOR"), std::string::npos);
}

TEST_P(ActionFtp, MissingDetailsNeverConnect) {
  // Everything a transfer needs apart from the login, so that a row using it lacks only the
  // address or the password.
  const std::string full =
      "<sfilepath>/in/</sfilepath><tfilepath>/in/t</tfilepath><Load>upload</Load>";
  // Each row leaves out or empties one thing its task needs: the address, the source, the
  // direction, the password, the file name, the folder or the new folder's name. The path with a
  // drive letter counts as empty, since no variable has that name.
  struct Case {
    const char* task;
    std::string params;
  } cases[] = {
      {"ftp upload/download ", "<p><username>u</username><password>p</password>" + full + "</p>"},
      {"ftp import/export", Params("<tfilepath>/in/t</tfilepath><Load>upload</Load>")},
      {"ftp upload/download ", Params("<sfilepath>x</sfilepath><tfilepath>y</tfilepath>")},
      {"ftp upload/download ", Params(full, "")},
      // Holds ":", so it names a variable, and there is none of that name.
      {"ftp upload/download ",
       Params(
           "<sfilepath>C:\\out\\a.txt</sfilepath><tfilepath>/in/t</tfilepath><Load>upload</Load>")},
      {"ftp file delete", Params("<sfilepath>/in</sfilepath>")},
      {"ftp file delete", Params("<filename>a.txt</filename>")},
      {"ftp folder create", Params("<sfilepath>/in</sfilepath><foldername/>")},
      {"ftp folder create",
       "<p><ftpaddress/><username>u</username><password>p</password>"
       "<sfilepath>/</sfilepath><foldername>x</foldername></p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(Run(Step(c.task, c.params)), kDetails);
  }
  // Checked once for all rows: a single connection would have left an event.
  EXPECT_EQ(Events(), "");
}

TEST_P(ActionFtp, PathsHoldingAColonAreVariables) {
  Spit(Dir() / "v.txt", "through a variable");
  // The colon is part of the variable's name, and the whole path "c:src" is looked up.
  act->CoreParser->RegisterVar("c:src", 'c', StartPath() + "v.txt");
  // Registered under the name without the colon, so the refusal below does not come from a
  // variable that is missing.
  act->CoreParser->RegisterVar("dst", 'c', "/in/v.txt");
  EXPECT_EQ(Run(Step("ftp upload/download ",
                     Params("<sfilepath>c:src</sfilepath><tfilepath>:dst</tfilepath>"
                            "<Load>upload</Load>"))),
            kDetails)
      << "a leading \":\" names a value of an earlier task, not a variable";
  // The same source again, with a plain target in place of the reference.
  EXPECT_EQ(Run(Step("ftp upload/download ",
                     Params("<sfilepath>c:src</sfilepath><tfilepath>/in/v.txt</tfilepath>"
                            "<Load>upload</Load>"))),
            "File uploaded successfully");
  EXPECT_EQ(Slurp(Root() / "in" / "v.txt"), "through a variable");
}

// A local path that a variable gives may not leave the start folder: the
// upload and the download are refused before any connection, the error log
// names the file, and nothing is read or written outside. A folder listed in
// "allowedfolders" is open to them.
TEST_P(ActionFtp, LocalPathsStayInTheFoldersTheRunMayUse) {
  // A sibling of the test folder: its name only adds "_out", so a comparison of the bare path
  // beginnings would take it for part of the start folder.
  const fs::path outside = fs::path(Dir().string() + "_out");
  fs::create_directories(outside);
  Spit(outside / "secret.txt", "not for the server");
  Spit(Root() / "in" / "d.txt", "from the server");
  // Relative to the start folder: one level up, then into the sibling.
  const std::string up = "../" + outside.filename().string() + "/secret.txt";
  const std::string down = "../" + outside.filename().string() + "/d.txt";
  // The names contain a colon because only such a path is looked up as a variable.
  act->CoreParser->RegisterVar("c:up", 'c', up);
  act->CoreParser->RegisterVar("c:down", 'c', down);
  const std::string refusal = " is outside the folders this run may use";
  // The message shows the path the variable held, not the variable's name.
  EXPECT_EQ(Transfer("upload", "c:up", "/in/secret.txt"), "File " + up + refusal);
  EXPECT_EQ(Transfer("download", "/in/d.txt", "c:down"), "File " + down + refusal);
  EXPECT_EQ(Events(), "") << "a refused path must not reach the server";
  EXPECT_FALSE(fs::exists(outside / "d.txt"));
  EXPECT_FALSE(fs::exists(Root() / "in" / "secret.txt"));
  const std::string log = ErrorLog();
  // Uploads are logged under FileOut and downloads under FileIn.
  EXPECT_NE(log.find("\\uDoCoreAction\\FileOut - File " + up + refusal), std::string::npos) << log;
  EXPECT_NE(log.find("\\uDoCoreAction\\FileIn - File " + down + refusal), std::string::npos) << log;

  // Swaps in settings that list the outside folder by its full path. LocalProps is set to the root
  // of the new document, so both refer to the same settings.
  gf->QnProps = LoadXMLData("<root><allowedfolders>" + outside.string() + "</allowedfolders></root>");
  gf->LocalProps = gf->QnProps->DocumentElement();
  // The same call that was refused above; only the settings have changed.
  EXPECT_EQ(Transfer("download", "/in/d.txt", "c:down"), "File downloaded successfully");
  EXPECT_EQ(Slurp(outside / "d.txt"), "from the server");
  std::error_code ec;
  // The folder lies beside the test folder, so the test removes it itself. The overload with an
  // error code reports a failure there without throwing.
  fs::remove_all(outside, ec);
}

TEST_P(ActionFtp, FailuresAreResultsAndTheActionGoesOn) {
  Spit(Dir() / "a.txt", "x");
  // Two steps in one action: the first fails at the login, the second deletes a file that is not
  // there. A last result of 550 rather than 530 shows that the second one ran.
  const std::string steps =
      Step("ftp upload/download ", Params("<sfilepath>" + StartPath() +
                                              "a.txt</sfilepath><tfilepath>/in/a.txt</tfilepath>"
                                              "<Load>upload</Load>",
                                          "wrong-Zq93")) +
      Step("ftp file delete", Params("<sfilepath>/in/</sfilepath><filename>none</filename>"));
  const std::string last = Run(steps);
  EXPECT_EQ(last.substr(0, 4), "550 ") << "the second step ran";
  // The message of the first step is kept in the list although the result is that of the last
  // step.
  EXPECT_NE(act->msgnode.find("\"msg\":\"530 Authentication failed.,"), std::string::npos)
      << act->msgnode;
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("\\uDoCoreAction\\FileOut - 530 Authentication failed."), std::string::npos)
      << log;
  EXPECT_NE(log.find("\\uDoCoreAction\\doftpfiledel - 550 "), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(Root() / "in" / "a.txt"));

  const std::string missing = StartPath() + "nothere.txt";
  // A missing local source is found by the task itself, so the text is its own and carries no
  // server code.
  EXPECT_EQ(Transfer("upload", missing, "/in/n.txt"), "File " + missing + " does not exist");
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\FileOut - File " + missing + " does not exist"),
            std::string::npos);

  // The runs above used the right password and a wrong one; neither may turn up in the trace or in
  // the error log.
  for (const std::string& line : trace) {
    EXPECT_EQ(line.find("wrong-Zq93"), std::string::npos) << line;
    EXPECT_EQ(line.find("pw-Kx81!"), std::string::npos) << line;
  }
  EXPECT_EQ(ErrorLog().find("wrong-Zq93"), std::string::npos);
  EXPECT_EQ(ErrorLog().find("pw-Kx81!"), std::string::npos);
}

TEST_P(ActionFtp, EveryTaskClosesItsConnection) {
  Spit(Dir() / "a.txt", "x");
  Transfer("upload", StartPath() + "a.txt", "/in/a.txt");
  // The login succeeds and the upload then fails because the folder does not exist. This is the
  // case where the closing QUIT could be skipped.
  Transfer("upload", StartPath() + "a.txt", "/nofolder/a.txt");
  Run(Step("ftp file delete", Params("<sfilepath>/in/</sfilepath><filename>a.txt</filename>")));
  const std::string events = Events();
  size_t connects = 0, quits = 0;
  // Each search starts one character past the last match, so every entry is counted once. The line
  // end in the pattern keeps longer entries out.
  for (size_t i = 0; (i = events.find("CONNECT\n", i)) != std::string::npos; ++i) ++connects;
  for (size_t i = 0; (i = events.find("CMD QUIT\n", i)) != std::string::npos; ++i) ++quits;
  // One connection for each of the three tasks: none is shared between them.
  EXPECT_EQ(connects, 3u);
  EXPECT_EQ(quits, 3u) << events;
}

INSTANTIATE_TEST_SUITE_P(Servers, ActionFtp, ::testing::Values("postgre", "mysql"));

}  // namespace
