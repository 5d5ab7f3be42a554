#pragma once
// Helpers shared by every test program.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace qntest {

// Every test gets its own start folder: the system writes fixed file names
// ("tracemsg.txt", "Errorslog/vykerrorlog.txt", "qnprops.xml") under it.
// The fixture makes a fresh folder, makes it the current directory and
// restores the old one afterwards.
class TempStartFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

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

// Where to reach the test servers that scripts/services started.
struct ServerSettings {
  std::string host, port, user, password, database;
  bool present = false;
};
// kind: "pg" or "my"; reads QN_PG_* / QN_MY_* from the environment.
ServerSettings ServerFromEnv(const std::string& kind);

}  // namespace qntest
