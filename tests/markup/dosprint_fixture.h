#pragma once
// What the text-printer tests share: a run context in a start folder of its
// own (a service run unless a test says otherwise), and printer bytes shown
// readably.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UDosPrint.h"
#include "markup/UDosPrintDoc.h"
#include "tests/support/TestSupport.h"

namespace dosprinttest {

class DosPrintTest : public qntest::TempStartFolder {
 protected:
  DosPrintTest() {
    mgr.gf->IsService = true;
    mgr.gf->StartPath = StartPath();
    mgr.gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
  }

  void Interactive() {
    mgr.gf->IsService = false;
    mgr.gf->Ui.OnMessage = [this](const std::string& unit, const std::string& method, const std::string& text) {
      messages.push_back(unit + "." + method + ": " + text);
    };
  }

  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  // The names of the files in the start folder, sorted (but the connections
  // file the database manager writes).
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Dir()))
      if (e.path().filename() != "dovori.xml") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TDBManager mgr;
  std::vector<std::string> messages;
};

// Control bytes as "^" and the letter of their code + 64 ("^[" escape, "^L"
// form feed, "^O" SI).
inline std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 32) {
      out += '^';
      out += static_cast<char>(c + 64);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::vector<std::string> Show(const TStringList& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(Show(l[i]));
  return out;
}

}  // namespace dosprinttest
