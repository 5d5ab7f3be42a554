// The printer file's batch file, the names refused for the printer file, and
// the text preview of the printer file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/markup/dosprint_fixture.h"

namespace dosprinttest {
namespace {

// Each test drives a TDosPrint on the fixture's mgr and judges it by the files in the start
// folder, the recorded messages or the preview's controls. The preview tests first write a printer
// file with known pages, then call ShowForm with OnShowModal replaced by a callback, so clicks and
// checks run while the form exists. The callback has to be in place before ShowForm, and
// Interactive() has to end the fixture's service run, or no dialog is asked for.
TEST_F(DosPrintTest, TheBatchFileIsNamedAfterThePrinterFile) {
  // The batch name is what stands before the first dot plus ".bat": "two.dots.txt" gives
  // "two.bat", and "noext", having no dot, gives just ".bat".
  struct Case {
    const char* printerFile;
    const char* batch;
  } cases[] = {{"DPFile.txt", "DPFile.bat"}, {"noext", ".bat"}, {"two.dots.txt", "two.bat"}};
  for (const Case& c : cases) {
    TDosPrint p(&mgr);
    p.DosPrintFile = c.printerFile;
    p.WriteBatchFile();
    EXPECT_EQ(ReadFile(c.batch), "cd " + StartPath() + "\r\ntype \"" + c.printerFile + "\" >Prn\r\n") << c.batch;
  }
}

TEST_F(DosPrintTest, APrinterFileThatIsNoPlainNameIsRefusedBeforeAnythingIsWritten) {
  // In a batch line a double quote would end the quoted file name and a percent sign can begin a
  // variable; the other names hold path or drive separators.
  for (const char* name : {"..\\x", "a:b", "x\"y", "50%", "sub/x.txt"}) {
    TDosPrint p(&mgr);
    p.DosPrintFile = name;
    p.PrintString("text");
    p.StartPrint();
    try {
      p.StartPrintDosFile();
      ADD_FAILURE() << name << " was taken";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "The printer file name \"" + std::string(name) + "\" is not a plain file name");
    }
  }
  // StartPrint leaves the render file and the destructor the ini file; with no printer or batch
  // file beside them, the refusal came before either was written.
  EXPECT_EQ(Files(), (std::vector<std::string>{"DPRender.txt", "GELMAR5RM.INI"}));
}

class DosPreview : public DosPrintTest {
 protected:
  // Three pages ended by form-feed lines, and a last line after them.
  void SetUp() override {
    // The literal is split before "caf" because c, a and f are hex digits and would be read as
    // part of the \x45 escape.
    WriteFile("DPFile.txt",
              "\x1b\x46\x1b\x48\x14\x12\x1b\x50\r\n"
              "\x1b\x46\x1b\x48\x14\x12\x1b\x45one \x1b\x34it\x1b\x35 \x1b-1u\x1b-0\r\n"
              "\x0f\x1b\x47\x1b\x45" "caf\xe9\r\n"
              "\x0c\r\n"
              "two\r\n"
              "\x0c\r\n"
              "three\r\n"
              "\x0c\r\n"
              "never shown\r\n");
  }
  // Runs ShowForm with a host that acts through user.
  void Show(TDosPrint& p, std::function<void(TDosPrint&)> user) {
    Interactive();
    // The callback refers to this call's arguments, so it serves only the ShowForm below; another
    // preview needs its own Show.
    mgr.gf->Ui.OnShowModal = [&](TForm& form) {
      ++shown;
      EXPECT_EQ(&form, p.FrmPreview.get());
      user(p);
      return mrCancel;
    };
    p.ShowForm();
  }
  std::vector<std::string> Items(const TDosPrint& p) const {
    std::vector<std::string> out;
    for (int i = 0; i < p.CmbPgNo->Items.Count(); ++i) out.push_back(p.CmbPgNo->Items[i]);
    return out;
  }
  std::vector<std::string> Shown(const TDosPrint& p) const {
    std::vector<std::string> out;
    // The member Show hides the namespace's function of the same name, hence the qualified call.
    for (int i = 0; i < p.PreviewRichEdit->Lines.Count(); ++i)
      out.push_back(dosprinttest::Show(p.PreviewRichEdit->Lines[i]));
    return out;
  }
  int shown = 0;
};

TEST_F(DosPreview, PagesAreIndexedAgainAtEveryShowForm) {
  TDosPrint p(&mgr);
  p.Title = "Invoice ";
  // The second round would list six page numbers if ShowForm added to the old list.
  for (int round = 0; round < 2; ++round) {
    Show(p, [&](TDosPrint& q) {
      EXPECT_EQ(q.FrmPreview->Caption, "Invoice Preview");
      EXPECT_EQ(Items(q), (std::vector<std::string>{"1", "2", "3"}));
      EXPECT_EQ(q.SrlPgNo->Count(), 4);
    });
  }
  // Without this count the test would pass even if the callback, and the checks in it, never ran.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(p.FrmPreview, nullptr);
}

TEST_F(DosPreview, PagesAreShownWithoutBoldAndCondensedCodes) {
  TDosPrint p(&mgr);
  // Dropped are ESC F, ESC H, ESC E, ESC G and the bytes 14, 12 and 0F; italic and underline codes
  // stay. Each line gains two blanks, and byte E9 becomes UTF-8 C3 A9.
  Show(p, [&](TDosPrint& q) {
    // Page 1 holds the initialisation line, with its ESC P kept.
    EXPECT_EQ(Shown(q), (std::vector<std::string>{"  ^[P", "  one ^[4it^[5 ^[-1u^[-0", "  caf\xc3\xa9"}));
    // Select takes a zero-based index, so 2 is the page listed as "3".
    q.CmbPgNo->Select(2);
    EXPECT_EQ(q.PreviewIdx, 2);
    EXPECT_EQ(Shown(q), std::vector<std::string>{"  three"});
    q.BtnPrev->Click();
    EXPECT_EQ(Shown(q), std::vector<std::string>{"  two"});
    // What follows the last form feed, the file's last line, has no page.
    q.ShowPreviewPage(3);
    EXPECT_EQ(Shown(q), std::vector<std::string>{});
    q.BtnFirst->Click();
    EXPECT_EQ(q.PreviewIdx, 0);
    q.BtnLast->Click();
    EXPECT_EQ(q.PreviewIdx, 2);
    q.BtnClose->Click();
    EXPECT_TRUE(q.FrmPreview->Closed());
  });
  EXPECT_EQ(messages, std::vector<std::string>{});
}

TEST_F(DosPreview, MovingPastTheEndsIsRefusedWithAMessage) {
  TDosPrint p(&mgr);
  Show(p, [&](TDosPrint& q) {
    q.BtnPrev->Click();
    q.BtnFirst->Click();
    EXPECT_EQ(q.PreviewIdx, 0);
    q.BtnLast->Click();
    q.BtnNext->Click();
    q.BtnLast->Click();
    EXPECT_EQ(q.PreviewIdx, 2);
    EXPECT_EQ(Shown(q), std::vector<std::string>{"  three"});
    // Steps from index 2 to 1, where the second preview below opens.
    q.BtnPrev->Click();
  });
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "uDosPrint.BtnPrevClick: This is the First Page !!!",
                          "uDosPrint.BtnFirstClick: This is the First Page !!!",
                          "uDosPrint.BtnNextClick: This is the Last Page !!!",
                          "uDosPrint.BtnLastClick: This is the Last Page !!!",
                      }));
  // The next preview opens at the page shown last.
  Show(p, [&](TDosPrint& q) { EXPECT_EQ(Shown(q), std::vector<std::string>{"  two"}); });
}

TEST_F(DosPreview, AScheduledRunsPreviewReturnsAtOnce) {
  TDosPrint p(&mgr);
  bool asked = false;
  // Set directly, since Show would call Interactive() and end the service run under test.
  mgr.gf->Ui.OnShowModal = [&](TForm&) {
    asked = true;
    return mrOk;
  };
  p.ShowForm();
  EXPECT_FALSE(asked);
  EXPECT_EQ(p.FrmPreview, nullptr);
}

}  // namespace
}  // namespace dosprinttest
