// Printing text documents on the private print server: the printer file of
// TDosPrint and the numbered file of TDosPrintDoc go raw to the default
// queue, or to the queue "PrinterDetails.txt" names on its host; names that
// are no plain names print nothing; a refused job is an error-log line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/markup/dosprint_fixture.h"
#include "tests/support/CupsQueue.h"

namespace dosprinttest {
namespace {

class DosQueue : public DosPrintTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test";
    // The folder's name marks this test's documents among those of the
    // tests that print at the same time.
    marker = Dir().filename().string();
    WriteFile("Handle.bat", "@echo off\r\ntype C:\\DATA\\DPFILE.TXT > PRN\r\n");
    WriteFile("HandleNetworkPrint.bat", "@echo off\r\nprint old\r\n");
    before = cups.LastJobId();
  }
  std::vector<std::string> Jobs() const {
    std::vector<std::string> all;
    for (int id = before + 1; id <= cups.LastJobId(); ++id) {
      const std::string got = cups.Received(id);
      if (got.find(marker) == std::string::npos) continue;
      EXPECT_TRUE(cups.WaitCompleted(id));
      all.push_back(got);
    }
    return all;
  }
  // An interactive document of two lines, printed as "dpfile7.txt".
  void PrintDoc() {
    Interactive();
    TDosPrintDoc doc(&mgr);
    doc.RandomNo = [] { return 7; };
    doc.PrintString("Order " + marker);
    doc.PrintString("</ENDOFFILE>");
    doc.StartPrint();
  }

  qntest::TCupsQueue cups;
  std::string marker;
  int before = 0;
};

TEST_F(DosQueue, ThePrinterFileGoesRawToTheDefaultQueue) {
  TDosPrint p(&mgr);
  p.PrintString("{/BOLDSTART}" + marker);
  p.StartPrint();
  p.StartPrintDosFile();
  const std::string printer = ReadFile("DPFile.txt");
  EXPECT_EQ(printer.substr(0, 10), "\x1b\x46\x1b\x48\x14\x12\x1b\x50\r\n");
  EXPECT_EQ(Jobs(), std::vector<std::string>{printer});
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(DosQueue, AnInteractiveDocumentPrintsItsNumberedFile) {
  PrintDoc();
  EXPECT_EQ(ReadFile("Handle.bat"), "@echo off\r\ntype DPfile7.txt > PRN\r\n");
  EXPECT_EQ(ReadFile("DPFile1.txt"), "Order " + marker + "\r\n</ENDOFFILE>\r\n");
  const std::string file = ReadFile("dpfile7.txt");
  EXPECT_EQ(file, "Order " + marker + "\r\n\x0c\r\n");
  EXPECT_EQ(Jobs(), std::vector<std::string>{file});
  EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(DosQueue, PrinterDetailsSendTheFileToThatHostAndQueue) {
  WriteFile("PrinterDetails.txt", "127.0.0.1:" + cups.Port() + "\r\nqntest\r\n");
  // Only the host of the details file can reach the server.
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  PrintDoc();
  EXPECT_EQ(ReadFile("HandleNetworkPrint.bat"),
            "@echo off\r\nprint /d:\\\\127.0.0.1:" + cups.Port() + "\\qntest " + StartPath() + "DPfile7.txt\r\n");
  EXPECT_EQ(Jobs(), std::vector<std::string>{ReadFile("dpfile7.txt")});
}

TEST_F(DosQueue, DetailsThatNameNoPrinterPrintNothing) {
  struct Case {
    std::string details, message;
  } cases[] = {
      {" \r\nqntest\r\n",
       "uDosPrintDoc.PrepareBatchFile: Please provide the computer name or the IP address where the printer is "
       "located in the file 'PrinterDetails.txt'"},
      {"srv01\r\n\t\r\n",
       "uDosPrintDoc.PrepareBatchFile: Please provide the share name of the printer in the file "
       "''PrinterDetails.txt'"},
      {"127.0.0.1:" + cups.Port() + "\r\nqntest;id\r\n",
       "uDosPrintDoc.StartPrint: The printer \"qntest;id\" in \"PrinterDetails.txt\" is not a valid name"},
      {"-h\r\nqntest\r\n", "uDosPrintDoc.StartPrint: The printer \"-h\" in \"PrinterDetails.txt\" is not a valid name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.details);
    messages.clear();
    WriteFile("PrinterDetails.txt", c.details);
    PrintDoc();
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
  EXPECT_EQ(Jobs(), std::vector<std::string>{});
}

TEST_F(DosQueue, AQueueThatDoesNotExistIsAnErrorLogLine) {
  WriteFile("PrinterDetails.txt", "127.0.0.1:" + cups.Port() + "\r\nnosuchqueue\r\n");
  PrintDoc();
  EXPECT_NE(ErrorLog().find("\\uDosPrintDoc\\StartPrint - lp: Error - The printer or class does not exist."),
            std::string::npos)
      << ErrorLog();
  // The printer file of TDosPrint to a default queue that does not exist.
  setenv("PRINTER", "nosuchqueue", 1);
  TDosPrint p(&mgr);
  p.PrintString(marker);
  p.StartPrint();
  p.StartPrintDosFile();
  EXPECT_NE(ErrorLog().find("\\uDosPrint\\EndPrintProcess - lp: Error - PRINTER environment variable names default "
                            "destination that does not exist."),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Jobs(), std::vector<std::string>{});
}

}  // namespace
}  // namespace dosprinttest
