// Messages, questions and dialogs of the engines: a host's events answer in
// an interactive run; in a service run, or without a host, a message is an
// error-log line and the answer is no or cancel at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/ui/Forms.h"
#include "tests/support/TestSupport.h"

namespace {

class UiSinkTest : public qntest::TempStartFolder {
 protected:
  UiSinkTest() {
    gf.StartPath = StartPath();
    gf.DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
  }
  void Host() {
    gf.Ui.OnMessage = [this](const std::string& u, const std::string& m, const std::string& t) {
      seen.push_back(u + "." + m + ": " + t);
    };
    gf.Ui.OnConfirm = [this](const std::string&, const std::string&, const std::string& t) {
      seen.push_back("? " + t);
      return true;
    };
    gf.Ui.OnShowModal = [this](TForm& f) {
      seen.push_back("form " + f.Caption);
      f.ModalResult = mrOk;
      return f.ModalResult;
    };
  }
  std::string Log() const { return ReadFile("Errorslog/vykerrorlog.txt"); }
  TGeneralFunctions gf;
  std::vector<std::string> seen;
};

TEST_F(UiSinkTest, AnInteractiveHostAnswers) {
  Host();
  TForm f;
  f.Caption = "Settings";
  gf.Ui.Message("uUnit", "Method", "hello");
  EXPECT_TRUE(gf.Ui.Confirm("uUnit", "Method", "sure"));
  EXPECT_EQ(gf.Ui.ShowModal(f), mrOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"uUnit.Method: hello", "? sure", "form Settings"}));
  EXPECT_EQ(Log(), "");
}

TEST_F(UiSinkTest, AServiceRunOrNoHostLogsAndAnswersNo) {
  for (bool service : {true, false}) {
    SCOPED_TRACE(service);
    std::filesystem::remove_all(Dir() / "Errorslog");
    seen.clear();
    gf.IsService = service;
    if (service) {
      Host();  // assigned, and still not asked in a service run
    } else {
      gf.Ui.OnMessage = nullptr;
      gf.Ui.OnConfirm = nullptr;
      gf.Ui.OnShowModal = nullptr;
    }
    TForm f;
    f.Caption = "Settings";
    gf.Ui.Message("uUnit", "Method", "hello");
    EXPECT_FALSE(gf.Ui.Confirm("uUnit", "Ask", "sure"));
    EXPECT_EQ(gf.Ui.ShowModal(f), mrCancel);
    EXPECT_EQ(f.ModalResult, mrCancel);
    EXPECT_EQ(seen, std::vector<std::string>{});
    const std::string log = Log();
    EXPECT_NE(log.find("\\uUnit\\Method - hello"), std::string::npos) << log;
    EXPECT_NE(log.find("\\uUnit\\Ask - sure"), std::string::npos) << log;
    EXPECT_NE(log.find("\\uUiSink\\ShowModal - The dialog \"Settings\""), std::string::npos) << log;
  }
}

}  // namespace
