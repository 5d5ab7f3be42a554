// The scheduler files of scripts/schedule as an operator installs them: the
// cron line's command run by the shell from another folder, and the systemd
// service and timer checked by systemd-analyze and the service's command
// run in its working folder; each with the built program in place of the
// installed one and the test's project in place of the sample's.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/os/Process.h"
#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char kInstalled[] = "/usr/local/bin/qnrunner";
const char kFolder[] = "/srv/qnrunner/sample";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The words of a command line split at blanks.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The value of the first "KEY=" line of a unit file.
std::string UnitValue(const std::string& unit, const std::string& key) {
  for (const std::string& line : Lines(unit))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && ::access((d + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

class E2eSchedule : public RunnerTest {
 protected:
  void SetUp() override {
    OpenProject();
    if (HasFatalFailure()) return;
    // The sample's project and user are the test's own here.
    const std::string sample = std::string(" sample demo ");
    ASSERT_NE(SourceFile("scripts/schedule/qnrunner.cron").find(sample), std::string::npos);
    ASSERT_NE(SourceFile("scripts/schedule/qnrunner@.service").find(sample), std::string::npos);
  }
  // A file of scripts/schedule with the built program, the test's start
  // folder, project and user in place of the installed ones.
  std::string Local(const std::string& name) {
    std::string text = SourceFile("scripts/schedule/" + name);
    EXPECT_NE(text.find(kInstalled), std::string::npos) << name;
    EXPECT_NE(text.find(kFolder), std::string::npos) << name;
    text = Replaced(text, kInstalled, QNRUNNER_PATH);
    text = Replaced(text, kFolder, Dir().string());
    return Replaced(text, " sample demo ", std::string(" ") + kProject + " " + kUser + " ");
  }
  // Starts the program from the root folder, as a scheduler does before the
  // command's own change of folder.
  int RunFromRoot(const std::string& program, const std::vector<std::string>& args) {
    const fs::path here = fs::current_path();
    fs::current_path("/");
    const pid_t pid = StartProgram(program, args);
    fs::current_path(here);
    return Wait(pid);
  }
  void ExpectARunOfBulkemail() {
    EXPECT_TRUE(HasLine(Trace(), "Action Name :bulkemail")) << Trace();
    EXPECT_EQ(ErrorLog(), "");
  }
};

TEST_F(E2eSchedule, TheCronLineRunsTheActionInTheWorkingFolder) {
  std::string entry;
  for (const std::string& line : Lines(Local("qnrunner.cron")))
    if (line[0] != '#') entry = line;
  // Five time fields, the user, then the command the shell runs.
  const std::vector<std::string> words = Words(entry);
  ASSERT_GT(words.size(), 6u) << entry;
  EXPECT_EQ(words[5], "qnrunner");
  size_t at = 0;
  for (int field = 0; field < 6; ++field) at = entry.find_first_not_of(' ', entry.find(' ', at));
  const std::string command = entry.substr(at);
  ASSERT_EQ(command.rfind("cd " + Dir().string() + " && ", 0), 0u) << command;

  EXPECT_EQ(RunFromRoot("/bin/sh", {"-c", command}), 0) << ErrorLog();
  ExpectARunOfBulkemail();
}

TEST_F(E2eSchedule, TheServiceAndTimerVerifyAndTheServiceRunsTheAction) {
  const std::string service = Local("qnrunner@.service");
  EXPECT_EQ(UnitValue(service, "User"), "qnrunner");
  EXPECT_EQ(UnitValue(service, "Type"), "oneshot");
  EXPECT_EQ(UnitValue(service, "PrivateTmp"), "") << "the lock must be the one cron's runs take";
  const std::string folder = UnitValue(service, "WorkingDirectory");
  EXPECT_EQ(folder, Dir().string());

  // Its command as systemd starts it: split at blanks, the instance name
  // being the action.
  std::vector<std::string> argv = Words(Replaced(UnitValue(service, "ExecStart"), "%i", "bulkemail"));
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ(argv[0], QNRUNNER_PATH);
  fs::current_path(folder);
  EXPECT_EQ(Wait(StartProgram(argv[0], {argv.begin() + 1, argv.end()})), 0) << ErrorLog();
  ExpectARunOfBulkemail();

  if (!OnPath("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed: the units were not verified";
  fs::create_directories(Dir() / "units");
  WriteFile("units/qnrunner@.service", service);
  WriteFile("units/qnrunner@.timer", SourceFile("scripts/schedule/qnrunner@.timer"));
  const TProcessResult r = RunProcess(
      "systemd-analyze", {"verify", (Dir() / "units" / "qnrunner@bulkemail.service").string(),
                          (Dir() / "units" / "qnrunner@bulkemail.timer").string()});
  EXPECT_EQ(r.ExitCode, 0) << r.StdOut << r.StdErr;
  // A warning about the units (an unknown key, a bad value) leaves the exit
  // code alone; it names the unit or its file.
  for (const std::string& line : Lines(r.StdOut + "\n" + r.StdErr))
    EXPECT_EQ(line.find("qnrunner@"), std::string::npos) << line;
}

}  // namespace
}  // namespace e2e
