/*
 * Gives the tests their own folders, names, rights and server settings, so that they don't disturb
 * each other. The fixture changes the current directory of the whole process, so tests that use it
 * can't run side by side in threads. Server settings come from the environment and pass from
 * ServerFromEnv through ServerForKind to ServerParams.
 */
#include "tests/support/TestSupport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qntest {

TempStartFolder::TempStartFolder() {
  old_ = std::filesystem::current_path();
  std::random_device rd;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string stem = "qn";
  if (info) stem += std::string("_") + info->test_suite_name() + "_" + info->name();
  // Names of parameterized tests contain "/", which would otherwise make nested folders.
  for (char& c : stem)
    if (c == '/' || c == ' ') c = '_';
  dir_ = std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
  std::filesystem::current_path(dir_);
}

TempStartFolder::~TempStartFolder() {
  // Leaves the folder before deleting it. The error code keeps a failed deletion from throwing out
  // of the destructor.
  std::filesystem::current_path(old_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string LoggedText(const std::string& message) {
  std::string out;
  for (size_t i = 0; i < message.size(); ++i) {
    const bool brk = message[i] == '\r' || message[i] == '\n';
    if (!brk) out += message[i];
    else if (i == 0 || (message[i - 1] != '\r' && message[i - 1] != '\n')) out += ' ';
  }
  return out;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

std::string TempStartFolder::ReadFile(const std::string& relative) const { return Slurp(dir_ / relative); }

void TempStartFolder::WriteFile(const std::string& relative, const std::string& content) const {
  auto p = dir_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

std::string UniqueName(const std::string& stem) {
  static std::atomic<int> counter{0};
  // Drawn once per process; the counter tells apart the names made within it.
  static const std::string random = [] {
    std::random_device rd;
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
    return std::string(buf);
  }();
  return stem + "_" + std::to_string(getpid()) + "_" + random + "_" + std::to_string(counter++);
}

std::vector<TSqlParam> Args(std::initializer_list<TSqlValue> values) {
  std::vector<TSqlParam> out;
  for (const auto& v : values) {
    TSqlParam p;
    p.Value = v;
    out.push_back(p);
  }
  return out;
}

// The child's result passes through an exit status, which keeps only the low eight bits: 256 would
// come back as 0. As root, 98 means the rights could not be dropped, 99 that body threw, and -1
// that the fork failed or the child was killed by a signal.
int RunUnprivileged(const std::function<int()>& body) {
  if (geteuid() != 0) return body();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const gid_t nogroup = 65534;
    // The groups go first, since after setuid the process no longer has the right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(65534) != 0) _exit(98);
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
    }
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServerSettings ServerFromEnv(const std::string& kind) {
  std::string prefix = kind == "pg" ? "QN_PG_" : "QN_MY_";
  auto get = [&](const char* name) {
    const char* v = std::getenv((prefix + name).c_str());
    return v ? std::string(v) : std::string();
  };
  ServerSettings s;
  s.host = get("HOST");
  s.port = get("PORT");
  s.user = get("USER");
  s.password = get("PASSWORD");
  s.database = get("DB");
  // The host alone decides whether a server counts as present.
  s.present = !s.host.empty();
  return s;
}

ServerSettings ServerForKind(const std::string& dbType) {
  return ServerFromEnv(dbType == "postgre" ? "pg" : "my");
}

TSqlConnectParams ServerParams(const std::string& dbType) {
  const ServerSettings s = ServerForKind(dbType);
  TSqlConnectParams p;
  p.Host = s.host;
  // An unset port becomes 0; text that is not a number makes stoi throw.
  p.Port = s.port.empty() ? 0 : std::stoi(s.port);
  p.User = s.user;
  p.Password = s.password;
  p.Database = s.database;
  return p;
}

}  // namespace qntest
