// TDosPrintDoc: the directives of laid-out text documents, page breaks in
// tables with their repeated sections, the command block, the end of the
// document, and what a scheduled run writes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "tests/markup/dosprint_fixture.h"

namespace dosprinttest {
namespace {

using Lines = std::vector<std::string>;

Lines Rows(int from, int to) {
  Lines out;
  for (int i = from; i <= to; ++i) out.push_back("row " + std::to_string(i));
  return out;
}

Lines Join(std::vector<Lines> parts) {
  Lines out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct TCase {
  const char* name;
  Lines in;
  Lines out;  // the output list after StartPrint, as Show gives it
  Lines commands = {};
};

TEST_F(DosPrintTest, DocumentsGiveTheirOutputLists) {
  const TCase cases[] = {
      // With 10 lines a page the table page is full at its fifth line; the
      // line after it ends the page, and the page header comes again.
      {"page header repeated",
       Join({{"</LINESPERPAGE 10>", "</PHSTART>", "Title", "</PHEND>", "</TABLESTART>"}, Rows(1, 5),
             {"</TABLEEND>", "</ENDOFFILE>"}}),
       {"^[C^J", "Title", "row 1", "row 2", "row 3", "row 4", "row 5", "^L", "Title", "^L"}},
      {"page footer before breaks and at the table end",
       Join({{"</LINESPERPAGE 11>", "</PFSTART>", "-- foot --", "</PFEND>", "</TABLESTART>"}, Rows(1, 6),
             {"</TABLEEND>", "after", "</ENDOFFILE>"}}),
       Join({{"^[C^K"}, Rows(1, 6), {"-- foot --", "^L", "-- foot --", "after", "^L"}})},
      // The first "</PAGENO>" line of a page becomes the page number; a
      // second one prints as it stands; after a table break the number
      // follows the page header.
      {"page numbers",
       Join({{"</LINESPERPAGE 10>", "</PHSTART>", "Title", "</PHEND>", "Page: </PAGENO> tail",
              "</PAGENO>", "</TABLESTART>"},
             Rows(1, 5), {"</TABLEEND>", "</ENDOFFILE>"}}),
       {"^[C^J", "Title", "Page: Page No 1", "</PAGENO>", "row 1", "row 2", "row 3", "row 4", "^L", "Title",
        "Page No 2", "row 5", "^L"}},
      // The table's last row fills the page: the table ends there, and no
      // page of headers alone follows at the next line.
      {"last row fills the page",
       Join({{"</LINESPERPAGE 10>", "</PHSTART>", "Title", "</PHEND>", "</PAGENO>", "</TABLESTART>"}, Rows(1, 4),
             {"</TABLEEND>", "</ENDOFFILE>"}}),
       {"^[C^J", "Title", "Page No 1", "row 1", "row 2", "row 3", "row 4", "^L"}},
      {"lines per page with feeds", {"</LINESPERPAGE 66,z18,Z18>", "text", "</ENDOFFILE>"},
       {"^[CB", "^[j^R", "text", "^L"}},
      // Without page skipping a page break writes nothing, but the page
      // counters start again: no table break after six more lines.
      {"no page skip",
       Join({{"</LINESPERPAGE 10>", "</NOPAGESKIP>", "</TABLESTART>"}, Rows(1, 3), {"</NEWPAGE>"}, Rows(4, 6),
             {"</TABLEEND>", "</ENDOFFILE>"}}),
       Join({{"^[C^J"}, Rows(1, 6)})},
      // A final page break is taken back so that the report footer goes on
      // the last page.
      {"final page break taken back for the report footer",
       {"</RFSTART>", "Thanks", "</RFEND>", "a", "b", "</NEWPAGE>", "</ENDOFFILE>"}, {"a", "b", "Thanks", "^L"}},
      // Without page skipping nothing was written for that page break, and
      // nothing of the document is taken back with it.
      {"taking back a page break that wrote nothing",
       {"</NOPAGESKIP>", "</RFSTART>", "Thanks", "</RFEND>", "a", "b", "</NEWPAGE>", "</ENDOFFILE>"},
       {"a", "b", "Thanks"}},
      {"report footer that does not fit",
       Join({{"</LINESPERPAGE 4>", "</RFSTART>", "Thanks", "Bye", "</RFEND>"}, Rows(1, 2), {"</ENDOFFILE>"}}),
       {"^[C^D", "row 1", "row 2", "^L", "Thanks", "Bye", "^L"}},
      {"end of file lines never reach the printer", {"a", "</ENDOFFILE>", "b", "</ENDOFFILE>"},
       {"a", "", "b", "^L"}},
      // "#27 C #72" at every page start; at the end the commands of a page
      // that does not follow are removed. A double blank ends the fields.
      {"command block",
       {"a", "</NEWPAGE>", "b", "</ENDOFFILE>"},
       {"a", "^[E", "^L", "^[CH", "b", "^[E", "^L"},
       {"<PageStart>", "#27 C #72", "<pageend>", "#27 E  end", "{commandend}", "<pagestart>", "ignored"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDosPrintDoc doc(&mgr);
    TStringList commands;
    for (const auto& l : c.commands) commands.Add(l);
    if (!c.commands.empty()) doc.Commands = &commands;
    for (const auto& l : c.in) doc.PrintString(l);
    doc.StartPrint();
    EXPECT_EQ(Show(*doc.PrintPgStrList), c.out);
  }
}

TEST_F(DosPrintTest, TheTablePageIsFullAtLine64OfTheDefaultPage) {
  TDosPrintDoc doc(&mgr);
  for (const char* l : {"</PFSTART>", "f1", "f2", "</PFEND>", "</TFSTART>", "tf", "</TFEND>", "</TABLESTART>"})
    doc.PrintString(l);
  int full = 0;
  for (int i = 1; i <= 70 && full == 0; ++i) {
    doc.PrintString("row");
    if (doc.SendTotal) full = doc.LinesPrinted;
  }
  // The table footer's own line counts.
  EXPECT_EQ(full, 64);
  doc.PrintString("carried forward");
  EXPECT_FALSE(doc.SendTotal);
  EXPECT_EQ(doc.LinesPrinted, 0);
}

TEST_F(DosPrintTest, FeedsAndCommandFieldsThatAreNoNumbersRaise) {
  for (const char* l : {"</LINESPERPAGE>", "</LINESPERPAGE 66,zx>"}) {
    TDosPrintDoc doc(&mgr);
    EXPECT_THROW(doc.PrintString(l), EConvertError) << l;
  }
  TDosPrintDoc doc(&mgr);
  TStringList commands;
  commands.Add("<pagestart>");
  commands.Add("#27 #x");
  doc.Commands = &commands;
  EXPECT_THROW(doc.PrintString("</NEWPAGE>"), EConvertError);
  doc.forcount = 18;
  doc.RevPos();
  EXPECT_EQ(Show((*doc.PrintPgStrList)[doc.PrintPgStrList->Count() - 1]), "^[J^R");
}

TEST_F(DosPrintTest, AScheduledRunWritesOnlyThePrinterFile) {
  {
    TDosPrintDoc doc(&mgr);
    doc.DosPrintFile = "order.txt";
    doc.PrintString("Caf\xc3\xa9");
    doc.PrintString("</ENDOFFILE>");
    doc.StartPrint();
  }
  EXPECT_EQ(ReadFile("order.txt"), "Caf\xe9\r\n\x0c\r\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"GELMAR5RM.INI", "order.txt"}));
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(DosPrintTest, AScheduledRunRefusesAPrinterFileThatIsNoPlainName) {
  for (const char* name : {"..\\x", "../x", "a:b", "x\"y", "50%", ""}) {
    TDosPrintDoc doc(&mgr);
    doc.DosPrintFile = name;
    doc.PrintString("text");
    EXPECT_THROW(doc.StartPrint(), Exception) << name;
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"GELMAR5RM.INI"});
}

TEST_F(DosPrintTest, WithoutHandleBatAnInteractiveRunStopsAfterSavingTheFiles) {
  Interactive();
  {
    TDosPrintDoc doc(&mgr);
    doc.RandomNo = [] { return 3; };
    doc.PrintString("text");
    EXPECT_THROW(doc.StartPrint(), EInOutError);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"DPFile1.txt", "GELMAR5RM.INI", "dpfile3.txt"}));
}

TEST_F(DosPrintTest, ThePrintJobSequenceLeavesOnlyTheIniFile) {
  WriteFile("GELMAR5RM.INI", "[gelmar5rm]\r\nstartingpageno=3\r\n[printer]\r\nname=lx300\r\n");
  {
    auto doc = std::make_unique<TDosPrintDoc>(&mgr);
    TPrintReport& base = *doc;
    base.SetPreview(false);
    doc->SetFPath("D:\\forms\\x");
    doc->DosPrintFile = "invoice.txt";
  }
  TIniFile ini(StartPath() + "GELMAR5RM.INI");
  EXPECT_EQ(ini.ReadString("gelmar5rm", "startingpageno", ""), "0");
  EXPECT_EQ(ini.ReadString("printer", "name", ""), "lx300");
  EXPECT_EQ(Files(), std::vector<std::string>{"GELMAR5RM.INI"});
  EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace dosprinttest
