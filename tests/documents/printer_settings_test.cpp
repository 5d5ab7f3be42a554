// Page settings of a print job written into the device mode of the test
// queue "qntest" (A4 and Letter; bins "Tractor" and "Manual"), read back, sent
// with a job, and edited in the dialog by a host acting as the user.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "documents/uTPrinterSettings.h"
#include "platform/print/Printer.h"
#include "platform/print/PrintSink.h"
#include "tests/support/CupsQueue.h"
#include "tests/transaction/structdef_support.h"

namespace {

// The printer object outlives a single test, so it is reset both before and after each one; a
// setting left behind would otherwise show up as the next test's starting state.
class PrinterSettingsTest : public sdtest::LightRun {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cups.Present()) << "run the tests through scripts/test";
    Printer().Reset();
    Printer().Copies = 1;
    ps.zyv = prov.get();
  }
  void TearDown() override { Printer().Reset(); }
  // Returns a copy of the device mode, so the values read stay put when later calls change the
  // printer. With no device mode it returns a default one, and the caller's checks fail instead of
  // reading through null.
  TDevMode Mode() {
    std::string dev, drv, port;
    TDevMode* m = nullptr;
    Printer().GetPrinter(dev, drv, port, m);
    EXPECT_EQ(dev, "qntest");
    return m ? *m : TDevMode{};
  }
  std::string Log() const { return ErrorLog(); }

  // Declared before ps, so the queue is set up first and torn down last.
  qntest::TCupsQueue cups;
  TPrinterSettings ps;
};

TEST_F(PrinterSettingsTest, SettingsReachTheDeviceMode) {
  struct Case {
    const char* size;
    double width, length;
    const char* source;
    const char* orientation;
    // Paper measures are tenths of a millimetre: 8.5 inches x 254 = 2159 and 11 x 254 = 2794. The
    // two "Column" sizes bring their own measures, 3556 x 3048 and 2286 x 3048, whatever width and
    // length the fields hold.
    int paperSize, paperWidth, paperLength, defaultSource, orient;
  } cases[] = {
      {"custom", 8.5, 11, "Tractor", "Portrait", 256, 2159, 2794, 256, 1},
      {"Custom 132 Column", 8.5, 11, "Manual", "Landscape", 256, 3556, 3048, 257, 2},
      {"Custom 80 Column", 0, 0, "Manual", "LANDSCAPE", 256, 2286, 3048, 257, 2},
      {"Letter, 8 1/2- by 11-inches", 0, 0, "Manual", "", 1, 0, 0, 257, 1},
      // A size outside the list keeps the queue's A4; a source that is no
      // bin is the tractor feed.
      {"Foolscap", 0, 0, "Upper tray", "sideways", 9, 0, 0, 8, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // An empty orientation leaves the one already set, and an unknown size leaves the paper.
    // Without this reset the Letter case would inherit landscape from the case before it, and
    // "Foolscap" would read 1 instead of 9.
    Printer().Reset();
    ps.Size = c.size;
    ps.CustomPaperWidth = c.width;
    ps.CustomPaperLength = c.length;
    ps.Source = c.source;
    ps.Orientation = c.orientation;
    ps.NoOfCopies = 3;
    ASSERT_TRUE(ps.SetPrinterSettings(Printer()));
    EXPECT_EQ(ps.DevName, "qntest");
    const TDevMode m = Mode();
    EXPECT_EQ(m.dmPaperSize, c.paperSize);
    EXPECT_EQ(m.dmPaperWidth, c.paperWidth);
    EXPECT_EQ(m.dmPaperLength, c.paperLength);
    EXPECT_EQ(m.dmDefaultSource, c.defaultSource);
    EXPECT_EQ(m.dmOrientation, c.orient);
    EXPECT_EQ(m.dmCopies, 3);
    // The width counts only when its bit in dmFields is set, so a listed size must leave the bit
    // clear along with its 0 measures.
    EXPECT_EQ(bool(m.dmFields & DM_PAPERWIDTH), c.paperSize == 256);
  }
}

// There is no reset between the steps: each call works on the device mode the previous one left,
// which is what lets landscape survive the change from Letter to A4.
TEST_F(PrinterSettingsTest, LaterSettingsChangeOnlyWhatTheyName) {
  ps.Size = "Letter, 8 1/2- by 11-inches";
  ps.Orientation = "Landscape";
  ps.Source = "Manual";
  ASSERT_TRUE(ps.SetPrinterSettings(Printer()));
  EXPECT_EQ(ps.GetPaperSize(), 1);
  EXPECT_EQ(ps.GetPaperSource(), "Manual");
  // A4 by its name; an empty orientation leaves landscape.
  ps.Size = "A4 Sheet, 210- by 297-millimeters";
  ps.Orientation = "";
  ASSERT_TRUE(ps.SetPrinterSettings(Printer()));
  EXPECT_EQ(ps.GetPaperSize(), 9);
  EXPECT_EQ(Mode().dmOrientation, 2);
  // A source number that is no bin of the queue reads as the tractor feed.
  ps.Source = "no such bin";
  ASSERT_TRUE(ps.SetPrinterSettings(Printer()));
  EXPECT_EQ(Mode().dmDefaultSource, 8);
  EXPECT_EQ(ps.GetPaperSource(), "Tractor Feed");
  // The setters need no SetPrinterSettings call after them; the getters see the new value at once.
  ps.SetPaperSource("Tractor");
  EXPECT_EQ(ps.GetPaperSource(), "Tractor");
  ps.SetPaperSize(5);
  EXPECT_EQ(ps.GetPaperSize(), 5);
}

// Bin codes start at 256 in the order of the queue's list, so two bins take 256 and 257, and 258
// is the first code past the end. Names are matched with case.
TEST_F(PrinterSettingsTest, BinsOfTheQueue) {
  ps.LoadPrinterBins("qntest", "");
  EXPECT_EQ(ps.FPrinterBinNames->CommaText(), "Tractor,Manual");
  EXPECT_EQ(ps.GetBinCodeforBinName("Tractor"), 256);
  EXPECT_EQ(ps.GetBinCodeforBinName("Manual"), 257);
  EXPECT_EQ(ps.GetBinNameforBinCode(257), "Manual");
  EXPECT_TRUE(ps.DoesBinNameExist("Manual"));
  EXPECT_FALSE(ps.DoesBinNameExist("manual"));
  EXPECT_FALSE(ps.DoesBinCodeExist(258));
}

TEST_F(PrinterSettingsTest, TheSettingsGoWithTheJobAndItCompletes) {
  ps.Size = "Letter, 8 1/2- by 11-inches";
  ps.Source = "Manual";
  ps.Orientation = "Landscape";
  ps.NoOfCopies = 2;
  ASSERT_TRUE(ps.SetPrinterSettings(Printer()));
  WriteFile("job.txt", "settings\r\n");
  TPrintSink sink;
  const int id = sink.Print("job.txt", Printer().JobOptions());
  // The device mode turned into print options: paper 1 becomes "Letter", landscape becomes the IPP
  // value 4, and bin code 257 becomes its name again. The "--" keeps a file name that starts with
  // a dash from being read as an option.
  EXPECT_EQ(sink.LastArgs, (std::vector<std::string>{"-d", "qntest", "-o", "raw", "-n", "2", "-o", "media=Letter",
                                                      "-o", "orientation-requested=4", "-o", "InputSlot=Manual",
                                                      "--", "job.txt"}));
  // Printing goes on after Print returns, so the job must complete before its bytes are compared.
  // Being raw, it arrives unfiltered, CR LF included.
  EXPECT_TRUE(cups.WaitCompleted(id));
  EXPECT_EQ(cups.Received(id), "settings\r\n");
  // A user-defined size goes as a custom PPD size in millimetres.
  ps.Size = "Custom";
  ps.CustomPaperWidth = 8.5;
  ps.CustomPaperLength = 11;
  ASSERT_TRUE(ps.SetPrinterSettings(Printer()));
  // 8.5 x 25.4 = 215.9 and 11 x 25.4 = 279.4. Only the options are looked at here; no second job
  // is sent.
  EXPECT_EQ(Printer().JobOptions().Media, "Custom.215.9x279.4mm");
}

TEST_F(PrinterSettingsTest, NoReachableServerMeansNoPrinters) {
  // Set here and not in the fixture, because SetUp has to find the real queue first.
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  EXPECT_EQ(Printer().Printers().Count(), 0);
  EXPECT_FALSE(ps.SetPrinterSettings(Printer()));
  EXPECT_NE(Log().find("\\uTPrinterSettings\\SetPrinterSettings - There are no printers installed on your computer."),
            std::string::npos);
  // With no device mode to read, the size comes back as -1 and the source falls back to the
  // tractor feed, the same answer as for an unknown bin.
  EXPECT_EQ(ps.GetPaperSize(), -1);
  EXPECT_EQ(ps.GetPaperSource(), "Tractor Feed");
  EXPECT_NE(Log().find("\\uTPrinterSettings\\GetPaperSize - Unable to lock the printer."), std::string::npos);
}

// ---- the dialog --------------------------------------------------------------------

class PrinterDialogTest : public sdtest::LightRun {
 protected:
  PrinterDialogTest() {
    ps.zyv = prov.get();
    // A service run returns before any dialog is shown, so these tests have to be interactive.
    mgr.gf->IsService = false;
    mgr.gf->Ui.OnMessage = [this](const std::string&, const std::string&, const std::string& t) {
      messages.push_back(t);
    };
    ps.Size = "A4 Sheet, 210- by 297-millimeters";
    ps.Source = "Manual feed";
    ps.Orientation = "Landscape";
    ps.Left = 0.5;
    // The dialog shows 0 copies as 1. A field that still reads 0 afterwards therefore proves that
    // the dialog wrote nothing back.
    ps.NoOfCopies = 0;
    ps.DialogCaption = "Print settings";
  }
  // The user: act on the dialog, press Ok, and Cancel when it stays open.
  void User(std::function<void(TPrinterSettingsForm&)> act) {
    // This only installs the handler; the dialog opens later, inside GetPrinterSettings. Hence act
    // is captured by value, while whatever act itself refers to must live until that call.
    mgr.gf->Ui.OnShowModal = [this, act](TForm& f) {
      auto& d = static_cast<TPrinterSettingsForm&>(f);
      // Taken before act runs, so it records how the dialog was filled from the fields: copies,
      // size, source, L or P, left margin and caption, with "|custom" added when the width box is
      // enabled.
      shown = d.edtNoOfCopies->Text + "|" + d.SizeCmbBox->Text() + "|" + d.SourceCmbBox->Text() + "|" +
              (d.LandScapeRB->Checked ? "L" : "P") + "|" + d.edtLeft->Text + "|" + d.Caption +
              (d.edtPaperWidth->Enabled ? "|custom" : "");
      act(d);
      d.OkButton->Click();
      // An Ok that is refused leaves the form open. Cancel then ends it, so the caller gets the
      // cancelled result and the test cannot hang.
      stayedOpen = !d.Closed();
      if (stayedOpen) d.CancelButton->Click();
      return d.ModalResult;
    };
  }
  // Copies and orientation differ from the fixture's 0 and landscape, so a refused edit that still
  // reached the fields would be noticed.
  static void Custom(TPrinterSettingsForm& d, const std::string& w, const std::string& l) {
    d.SizeCmbBox->Select(d.SizeCmbBox->Items.IndexOf("Custom"));
    d.edtPaperWidth->Text = w;
    d.edtPaperLength->Text = l;
    d.PortraitRB->Checked = true;
    d.LandScapeRB->Checked = false;
    d.edtNoOfCopies->Text = "4";
  }

  TPrinterSettings ps;
  std::vector<std::string> messages;
  std::string shown;
  bool stayedOpen = false;
};

// 11.5 is the largest width accepted and 0.5 the smallest length, so both limits are inclusive.
TEST_F(PrinterDialogTest, TheBoundsAreAcceptedAndTheFieldsTakeTheEdits) {
  User([](TPrinterSettingsForm& d) {
    EXPECT_FALSE(d.edtPaperWidth->Enabled);
    Custom(d, "11.5", "0.5");
    EXPECT_TRUE(d.edtPaperWidth->Enabled);
  });
  EXPECT_TRUE(ps.GetPrinterSettings());
  EXPECT_EQ(shown, "1|A4 Sheet, 210- by 297-millimeters|Manual feed|L|0.5|Print settings");
  EXPECT_FALSE(stayedOpen);
  EXPECT_EQ(messages, std::vector<std::string>{});
  EXPECT_EQ(ps.Size, "Custom");
  EXPECT_EQ(ps.CustomPaperWidth, 11.5);
  EXPECT_EQ(ps.CustomPaperLength, 0.5);
  EXPECT_EQ(ps.Orientation, "Portrait");
  EXPECT_EQ(ps.NoOfCopies, 4);
  EXPECT_EQ(ps.Left, 0.5f);
  // Shown again, the custom size brings its width and length.
  User([](TPrinterSettingsForm& d) {
    EXPECT_EQ(d.edtPaperWidth->Text, "11.5");
    EXPECT_EQ(d.edtPaperLength->Text, "0.5");
  });
  // Ok is pressed with no edits, so the custom size must also pass the checks exactly as it was
  // written into the boxes.
  EXPECT_TRUE(ps.GetPrinterSettings());
  EXPECT_EQ(shown, "4|Custom|Manual feed|P|0.5|Print settings|custom");
}

// Each case breaks one bound and keeps the other measure at 5, so exactly one message is due. An
// empty width is refused like one that is too small.
TEST_F(PrinterDialogTest, ValuesOutOfBoundsKeepTheDialogOpenAndTheFields) {
  struct Case {
    const char *width, *length, *message;
  } cases[] = {
      {"11.6", "5", "Value for width should be between 1 and 11.5"},
      {"0.9", "5", "Value for width should be between 1 and 11.5"},
      {"", "5", "Value for width should be between 1 and 11.5"},
      {"5", "0.4", "Value for Length should be between 0.5 and 22"},
      {"5", "22.1", "Value for Length should be between 0.5 and 22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.length);
    // Messages pile up across the cases, and the check below compares the whole list.
    messages.clear();
    User([&](TPrinterSettingsForm& d) { Custom(d, c.width, c.length); });
    EXPECT_FALSE(ps.GetPrinterSettings());
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_EQ(ps.Size, "A4 Sheet, 210- by 297-millimeters");
    EXPECT_EQ(ps.Source, "Manual feed");
    EXPECT_EQ(ps.Orientation, "Landscape");
    EXPECT_EQ(ps.NoOfCopies, 0);
    EXPECT_EQ(ps.Left, 0.5f);
  }
}

TEST_F(PrinterDialogTest, ABoxThatHoldsNoNumberChangesNothing) {
  User([this](TPrinterSettingsForm& d) {
    d.edtTop->Text = "1cm";
    d.edtNoOfCopies->Text = "2";
    d.SizeCmbBox->Select(0);
    // The exception is caught inside the handler, so the dialog stays usable. Copies held a valid
    // "2", yet the field still reads 0: nothing is stored until every box has been converted.
    EXPECT_THROW(d.OkButton->Click(), EConvertError);
    EXPECT_FALSE(d.Closed());
    EXPECT_EQ(ps.NoOfCopies, 0);
    EXPECT_EQ(ps.Size, "A4 Sheet, 210- by 297-millimeters");
    // An empty box counts as 0, so the Ok that follows in the handler succeeds and stores the
    // copies typed before the failure.
    d.edtTop->Text = "";
  });
  EXPECT_TRUE(ps.GetPrinterSettings());
  EXPECT_EQ(ps.Top, 0.0f);
  EXPECT_EQ(ps.NoOfCopies, 2);
}

TEST_F(PrinterDialogTest, AServiceRunAnswersAtOnce) {
  mgr.gf->IsService = true;
  bool asked = false;
  // Answers Ok, so a dialog shown by mistake would look accepted; the false result and the unset
  // flag together show that none was opened.
  mgr.gf->Ui.OnShowModal = [&](TForm&) {
    asked = true;
    return int(mrOk);
  };
  EXPECT_FALSE(ps.GetPrinterSettings());
  EXPECT_FALSE(asked);
  EXPECT_EQ(ps.Size, "A4 Sheet, 210- by 297-millimeters");
}

}  // namespace
