// The rules of reading a text-document template that the golden documents do
// not show on their own: messages, the failures that leave no file, where the
// document is saved, printer-command lines and unbalanced braces.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "tests/documents/dos_fixture.h"

namespace {

class DosRules : public dostest::DosRun {
 protected:
  // An interactive run whose host collects the messages.
  void Interactive() {
    mgr.gf->IsService = false;
    mgr.gf->Ui.OnMessage = [this](const std::string& unit, const std::string& method, const std::string& text) {
      messages.push_back(unit + "\\" + method + ": " + text);
    };
  }
  std::vector<std::string> messages;
};

TEST_F(DosRules, TableTagsAndFieldsAnswerWithTheirMessages) {
  Interactive();
  Set("item", 1, "x");
  auto d = Make({"<TABLE source=DC2 name = Items >", "<td>", "[{item}]", "</td>", "</table>", "<table source=dc2>",
                 "</table>", "<table name=t>", "</table>", "<ph>", "{zz}|", "</ph>"});
  d->AutoGrow = true;
  d->PrepareDoc();
  ASSERT_EQ(d->pTableList.size(), 3u);
  // Either order of the two keys; the value is trimmed and lower-cased.
  EXPECT_EQ(d->pTableList[0]->name, "items");
  EXPECT_EQ(d->pTableList[0]->source, "dc2");
  EXPECT_EQ(d->pTableList[0]->td.Count(), 1);
  EXPECT_EQ(d->pTableList[0]->td[0], "itemsdc2[{item}]");
  EXPECT_EQ(messages, (std::vector<std::string>{"uDosObject\\AddtoStrList: Table must have name",
                                                "uDosObject\\AddtoStrList: Table must have source",
                                                "uDosObject\\ReplaceValue: Fieldname 'zz' is not found."}));
  // Saved in the start folder under the interactive name; the unknown field
  // is blanks of its width.
  const std::string doc = ReadFile("dpfile.txt");
  EXPECT_EQ(doc.substr(0, 9), "    |\r\n[x");
}

TEST_F(DosRules, InAServiceRunMessagesGoToTheErrorLog) {
  auto d = Make({"<ph>", "{zz}", "</ph>"});
  d->PrepareDoc();
  EXPECT_NE(ReadFile("Errorslog/vykerrorlog.txt").find("\\uDosObject\\ReplaceValue - Fieldname 'zz' is not found."),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Dir() / "form1.txt"));
}

TEST_F(DosRules, FailuresLeaveNoFile) {
  struct Case {
    const char* what;
    std::vector<std::string> tmpl;
    std::string linesPerPage, formname, amount;
  } cases[] = {
      {"lines per page no number", {"x"}, "6a", "form1", "1"},
      {"frame number no number", {"<table name=t source=dcx>", "{item}", "</table>"}, "66", "form1", "1"},
      {"a totalled value no number",
       {"<table name=t source=dc2>", "{amount}", "<tf>", "{#amount}", "</tf>", "</table>"}, "66", "form1", "1x"},
      {"a name outside the start folder", {"x"}, "66", "../x", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->ClearFieldList();
    Set("amount", 1, c.amount);
    auto d = Make(c.tmpl);
    d->LinesPerPage = c.linesPerPage;
    d->formname = c.formname;
    EXPECT_THROW(d->PrepareDoc(), Exception);
    EXPECT_FALSE(std::filesystem::exists(Dir() / "form1.txt"));
    EXPECT_FALSE(std::filesystem::exists(Dir().parent_path() / "x.txt"));
  }
}

TEST_F(DosRules, TemplatesWithoutTagsKeepTheirLinesOnlyInPrintMode) {
  for (bool printMode : {false, true}) {
    auto d = Make({"first", "  ", "last"});
    d->PrintMode = printMode;
    d->PrepareDoc();
    EXPECT_EQ(Saved(), printMode ? "first\r\n  \r\nlast\r\n\x1b" "CB\r\n\r\nPage No 1/1\r\n\x0c\r\n\r\n"
                                 : "\r\nPage No 1/1\r\n\x0c\r\n\r\n");
  }
}

TEST_F(DosRules, CommandLinesAndBracesInLines) {
  Set("qty", 1, "12");
  auto d = Make({});
  const std::pair<const char*, const char*> commands[] = {
      {"#27 #69", "\x1b" "E"}, {"  ab   #65 c ", "abAc"}, {"#12", "\x0c"}, {"", ""}};
  for (const auto& [cmd, chars] : commands) EXPECT_EQ(d->ProcessCommand(cmd), chars) << cmd;
  const std::pair<const char*, const char*> lines[] = {
      // A "{" with no "}" after it ends the scan; the rest stays as written.
      {"a {qty} b {open", "a    12 b {open"},
      {"x } {qty}", "x }    12"},
      {"{qty}{", "   12{"},
      {"none", "none"},
  };
  for (const auto& [line, out] : lines) EXPECT_EQ(d->ReplaceLine(line, ""), out) << line;
}

}  // namespace
