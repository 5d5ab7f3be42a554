#pragma once
// Helpers shared by every test program.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sql/Sql.h"

namespace qntest {

// Every test gets its own start folder: the system writes fixed file names
// ("tracemsg.txt", "Errorslog/vykerrorlog.txt", "qnprops.xml") under it.
// The fixture makes a fresh folder, makes it the current directory and
// restores the old one afterwards. It does so when it is constructed and
// destroyed, so that members of a derived fixture (a database manager that
// writes its connections file into the current folder) are made and freed
// inside the start folder.
class TempStartFolder : public ::testing::Test {
 protected:
  TempStartFolder();
  ~TempStartFolder() override;
  void SetUp() override {}
  void TearDown() override {}

  // The start folder with a trailing "/".
  std::string StartPath() const { return dir_.string() + "/"; }
  std::filesystem::path Dir() const { return dir_; }
  // Whole content of a file under the start folder ("" when missing).
  std::string ReadFile(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

// A message as the trace and the error log hold it: every run of CR and LF
// inside it one blank (a driver's message may span lines).
std::string LoggedText(const std::string& message);

// Whole content of a file ("" when missing), and a file written whole.
std::string Slurp(const std::filesystem::path& p);
void Spit(const std::filesystem::path& p, const std::string& data);

// Runs body without root's rights (as the user "nobody" in a child process
// when the tests run as root, directly otherwise) and gives its result:
// permission checks cannot be seen as root. Write what body must check as
// its return value (0 for success); the child's gtest assertions are lost.
int RunUnprivileged(const std::function<int()>& body);

// A name for a schema, database or table of one test on a shared server:
// the stem, the process id, a random part and a counter. Process ids come
// round again within one test run, and a test that was killed leaves its
// objects behind, so the process id alone would collide with those.
std::string UniqueName(const std::string& stem);

// Input parameters with the values in order, as a statement binds them.
std::vector<TSqlParam> Args(std::initializer_list<TSqlValue> values);

// Where to reach the test servers that scripts/services started.
struct ServerSettings {
  std::string host, port, user, password, database;
  bool present = false;
};
// kind: "pg" or "my"; reads QN_PG_* / QN_MY_* from the environment.
ServerSettings ServerFromEnv(const std::string& kind);
// The same by database kind ("postgre" or "mysql"), and the driver layer's
// connect parameters for the server's test database.
ServerSettings ServerForKind(const std::string& dbType);
TSqlConnectParams ServerParams(const std::string& dbType);

// Statement texts without the line ends they carry, as a scripted fake
// connection logs them.
inline std::vector<std::string> WithoutLineEnds(std::vector<std::string> texts) {
  for (auto& s : texts)
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return texts;
}

}  // namespace qntest
