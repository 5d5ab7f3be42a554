// Printing a text document on the private print server: the installation's
// batch files rewritten as before, the copy "DPfile" + NN + ".txt" sent raw
// to the default queue or to the queue "PrinterDetails.txt" names, and the
// messages of a details file that names no printer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "tests/documents/dos_fixture.h"
#include "tests/support/CupsQueue.h"

namespace {

class DosPrint : public dostest::DosRun {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test";
    Set("name", 1, "Caf\xc3\xa9");
    // The folder's name marks this test's documents among those of the
    // tests that print at the same time.
    doc = Make({"<ph>", "Customer {name}", Dir().filename().string(), "</ph>"});
    doc->PrepareDoc();
    WriteFile("Handle.bat", "@echo off\r\nTYPE C:\\DATA\\DPFILE.TXT >PRN\r\n");
    WriteFile("HandleNetworkPrint.bat", "@echo off\r\nprint old\r\nrem end\r\n");
    before = cups.LastJobId();
  }
  void Interactive() {
    mgr.gf->IsService = false;
    mgr.gf->Ui.OnMessage = [this](const std::string&, const std::string& method, const std::string& text) {
      messages.push_back(method + ": " + text);
    };
  }
  // The documents of this test the queue received.
  std::vector<std::string> Jobs() const {
    std::vector<std::string> all;
    for (int id = before + 1; id <= cups.LastJobId(); ++id) {
      const std::string got = cups.Received(id);
      if (got.find(Dir().filename().string()) == std::string::npos) continue;
      EXPECT_TRUE(cups.WaitCompleted(id));
      all.push_back(got);
    }
    return all;
  }

  qntest::TCupsQueue cups;
  std::unique_ptr<TDosObject> doc;
  int before = 0;
  std::vector<std::string> messages;
};

TEST_F(DosPrint, HandleBatIsRewrittenAndTheCopyGoesToTheDefaultQueue) {
  doc->Print(7);
  EXPECT_EQ(ReadFile("Handle.bat"), "@echo off\r\ntype c:\\data\\DPfile7.txt >prn\r\n");
  const std::string copy = ReadFile("DPfile7.txt");
  EXPECT_EQ(copy, Saved());
  EXPECT_EQ(copy.substr(0, 17), "Customer Caf\xe9  \r\n");
  EXPECT_EQ(Jobs(), std::vector<std::string>{copy});
  // A second line that names no document file becomes the plain copy.
  WriteFile("Handle.bat", "@echo off\r\ncopy x lpt1\r\n");
  doc->Print(7);
  EXPECT_EQ(ReadFile("Handle.bat"), "@echo off\r\ntype DPfile7.txt >prn\r\n");
}

TEST_F(DosPrint, PrinterDetailsSendTheCopyToThatHostAndQueue) {
  WriteFile("PrinterDetails.txt", "127.0.0.1:" + cups.Port() + "\r\nqntest\r\n");
  // Only the host of the details file can reach the server.
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  doc->Print(7);
  EXPECT_EQ(ReadFile("HandleNetworkPrint.bat"), "@echo off\r\nprint /d:\\\\127.0.0.1:" + cups.Port() +
                                                    "\\qntest " + StartPath() + "DPfile7.txt\r\nrem end\r\n");
  EXPECT_EQ(Jobs(), std::vector<std::string>{ReadFile("DPfile7.txt")});
}

TEST_F(DosPrint, DetailsThatNameNoPrinterPrintNothing) {
  Interactive();
  struct Case {
    std::string details, message;
  } cases[] = {
      {"  \r\nqntest\r\n",
       "ModifyHandleFile: Please provide the computer name or the IP address where the printer is located in the "
       "file 'PrinterDetails.txt'"},
      {"srv01\r\n \r\n", "ModifyHandleFile: Please provide the share name of the printer in the file "
                         "''PrinterDetails.txt'"},
      {"127.0.0.1:" + cups.Port() + "\r\nqntest;id\r\n",
       "Print: The printer \"qntest;id\" in \"PrinterDetails.txt\" is not a valid name"},
      {"-oops\r\nqntest\r\n", "Print: The printer \"-oops\" in \"PrinterDetails.txt\" is not a valid name"},
      {"127.0.0.1:" + cups.Port() + "\r\nnosuchqueue\r\n",
       "Print: lp: Error - The printer or class does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details);
    messages.clear();
    WriteFile("PrinterDetails.txt", c.details);
    doc->Print(7);
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
  EXPECT_EQ(Jobs(), std::vector<std::string>{});
}

TEST_F(DosPrint, ARefusedJobReachesTheErrorLogOfAServiceRun) {
  WriteFile("PrinterDetails.txt", "127.0.0.1:" + cups.Port() + "\r\nnosuchqueue\r\n");
  doc->Print(7);
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt")
                .find("\\uDosObject\\Print - lp: Error - The printer or class does not exist."),
            std::string::npos);
}

TEST_F(DosPrint, AMissingHandleBatEndsPrintAfterTheCopy) {
  std::filesystem::remove(Dir() / "Handle.bat");
  EXPECT_THROW(doc->Print(7), Exception);
  EXPECT_TRUE(std::filesystem::exists(Dir() / "DPfile7.txt"));
  EXPECT_EQ(Jobs(), std::vector<std::string>{});
}

}  // namespace
