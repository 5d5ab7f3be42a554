/*
 * Sorts laid-out text lines into the list that goes to the printer. PrintString keeps each line as
 * it came in TempStrList, lets ScanTags act on its directives, then routes it by the section flags
 * into a stored section, the output list PrintPgStrList, or both. BreakPage replays the stored
 * sections, so they must arrive before the lines that fill a page. LinesPrinted measures the
 * current page: Print raises it, EndPage resets it. StartPrint comes last, since it settles the
 * report footer and the closing page end before it saves.
 */
#include "markup/UDosPrintDoc.h"

#include <random>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UMarkupLiteral.h"
#include "platform/print/PrintSink.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr const char* kFormFeed = "\x0c";
constexpr const char* kEndOfFile = "</ENDOFFILE>";

bool IsCommandLine(const std::string& s) { return !s.empty() && s[0] == '\x1b'; }

int Last(const TStringList& l) { return l.Count() - 1; }

// The lines as they print: the lists keep a record value's characters in
// the form that no tag reading takes for a tag.
TStringList Printed(const TStringList& l) {
  TStringList out;
  for (int i = 0; i < l.Count(); ++i) out.Add(markupliteral::Unescaped(l[i]));
  return out;
}

}  // namespace

TDosPrintDoc::TDosPrintDoc(TDBManager* dbMan)
    : TDosPrint(dbMan),
      TempStrList(std::make_unique<TStringList>()),
      PrintPgStrList(std::make_unique<TStringList>()),
      PHStrList(std::make_unique<TStringList>()),
      PFStrList(std::make_unique<TStringList>()),
      THStrList(std::make_unique<TStringList>()),
      TFStrList(std::make_unique<TStringList>()),
      RFStrList(std::make_unique<TStringList>()) {}

TDosPrintDoc::~TDosPrintDoc() = default;

void TDosPrintDoc::SetFPath(const std::string&) {}

void TDosPrintDoc::DocMessage(const std::string& method, const std::string& text) {
  if (TGeneralFunctions* gf = Context()) gf->Ui.Message("uDosPrintDoc", method, text);
}

// ---- taking lines ---------------------------------------------------------------------

void TDosPrintDoc::Print(const std::string& line) {
  PrintPgStrList->Add(line);
  ++LinesPrinted;
}

void TDosPrintDoc::AddCounted(const TStringList& lines) {
  for (int i = 0; i < lines.Count(); ++i) Print(lines[i]);
}

void TDosPrintDoc::PrintString(const std::string& Str) {
  // Directives are kept here too: FinishDocument looks at the end of this list to see whether the
  // document closed with a page break.
  TempStrList->Add(Str);
  ScanTags(Str);
  // One directive anywhere takes the whole line out of the output; a section flag it set applies
  // from the next line on.
  if (StartDirectiveFound) {
    StartDirectiveFound = false;
    return;
  }
  // A line of a header or footer never breaks the page: the break repeats
  // the sections, so a section taller than the page would break again at
  // each of its lines.
  const bool section = PgHeader || PgFooter || TabHeader || TabFooter || RepFooter;
  if (PgHeader) {
    PHStrList->Add(Str);
    Print(Str);
  } else if (PgFooter) {
    PFStrList->Add(Str);
  } else if (TabHeader) {
    THStrList->Add(Str);
    Print(Str);
  } else if (TabFooter) {
    TFStrList->Add(Str);
    Print(Str);
  } else if (PgNoTagFound && !PgNoWritten) {
    AddPageNoLine(Str);
    PgNoWritten = true;
    PgNoTagFound = false;
  } else if (PgNoTagFound) {
    Print(Str);
  } else if (RepFooter) {
    RFStrList->Add(Str);
  } else {
    Print(Str);
  }
  if (section) return;
  // The request comes from an earlier line, so one more line prints after CheckTableSpace asked
  // for the break.
  if (SendTotal)
    BreakPage();
  else if (Table)
    CheckTableSpace();
}

// From the first "</" on, the line is cut into pieces that each end at ">". Text between two tags
// becomes the front of the next piece, so in "</PHSTART>a</PHEND>" the second piece is
// "a</PHEND>", which ReadTag does not know.
void TDosPrintDoc::ScanTags(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '<') continue;
    if (i + 1 < line.size() && line[i + 1] == '/') {
      std::string piece;
      for (size_t j = i; j < line.size(); ++j) {
        piece += line[j];
        if (line[j] == '>') {
          ReadTag(piece);
          piece.clear();
        }
      }
      return;
    }
    ++i;  // a "<" that opens no tag takes the character after it along
  }
}

// Splits a piece at its first blank: "</LINESPERPAGE 60,z5>" gives the word "</LINESPERPAGE" and
// the rest "60,z5>". Unknown words do not count as directives, so their line is printed as text.
void TDosPrintDoc::ReadTag(const std::string& tag) {
  std::string rest = tag;
  std::string word;
  const size_t blank = rest.find(' ');
  if (blank != std::string::npos) {
    word = UpperCase(Trim(rest.substr(0, blank + 1)));
    rest = rest.substr(blank + 1);
  }
  if (word.empty()) {
    const size_t gt = rest.find('>');
    word = UpperCase(Trim(rest.substr(0, gt)));
    rest = gt == std::string::npos ? std::string() : rest.substr(gt + 1);
  }
  bool directive = true;
  if (word == "</PHSTART") {
    PgHeader = true;
  } else if (word == "</PHEND") {
    PgHeader = false;
  } else if (word == "</LINESPERPAGE") {
    ReadLinesPerPage(rest);
  } else if (word == "</NOPAGESKIP") {
    PageSkip = false;
  } else if (word == "</THSTART") {
    TabHeader = true;
  } else if (word == "</THEND") {
    TabHeader = false;
  } else if (word == "</TABLESTART") {
    Table = true;
  } else if (word == "</TABLEEND") {
    Table = false;
    // A last row that filled the page asked for a break the table no
    // longer needs: kept, it broke the page at the next line outside the
    // table and printed a page of headers alone.
    SendTotal = false;
    AddTableFooter();
    AddPageFooter();
  } else if (word == "</TFSTART") {
    TabFooter = true;
  } else if (word == "</TFEND") {
    TabFooter = false;
  } else if (word == "</RFSTART") {
    RepFooter = true;
  } else if (word == "</RFEND") {
    RepFooter = false;
  } else if (word == "</PFSTART") {
    PgFooter = true;
  } else if (word == "</PFEND") {
    PgFooter = false;
  } else if (word == "</PAGENO") {
    // This line must still reach the output, so it is no directive. WritePgNo stays set and makes
    // BreakPage number the later pages itself.
    PgNoTagFound = true;
    WritePgNo = true;
    directive = false;
  } else if (word == "</NEWPAGE") {
    // Ends the page without replaying the stored sections, unlike BreakPage.
    EndPage();
  } else {
    directive = false;
  }
  if (directive) StartDirectiveFound = true;
}

// ---- page length and feeds ------------------------------------------------------------

void TDosPrintDoc::ReadLinesPerPage(const std::string& rest) {
  // For "60,z5,Z7>" the page length becomes 60, revcount 5 and forcount 7, and a reverse feed is
  // written at once.
  const std::string s = Trim(rest.substr(0, rest.find('>')));
  const std::vector<std::string> parts = SplitByChar(s, ',');
  SetPageLength(StrToInt(Trim(parts[0])));
  forcount = 0;
  revcount = 0;
  // "z" is the reverse feed, "Z" the forward one.
  const auto feed = [this](const std::string& part) {
    if (part.empty()) return;
    if (part[0] == 'z') revcount = StrToInt(Trim(part.substr(1, 100)));
    if (part[0] == 'Z') forcount = StrToInt(Trim(part.substr(1, 100)));
  };
  const std::string part2 = parts.size() > 1 ? Trim(parts[1]) : std::string();
  if (!part2.empty()) {
    if (part2[0] == 'z' || part2[0] == 'Z') zerodir = true;
    feed(part2);
    feed(parts.size() > 2 ? Trim(parts[2]) : std::string());
    if (zerodir) ReverseFeed();
  }
}

void TDosPrintDoc::SetPageLength(int n) {
  LinesPerPage = n;
  // The literal is in two parts because "C" is a hex digit and would join the escape before it.
  // The command goes in uncounted, as it takes no line of the page.
  PrintPgStrList->Add("\x1b" "C" + CodeChar(n));
}

void TDosPrintDoc::ReverseFeed() { PrintPgStrList->Add("\x1b" "j" + CodeChar(revcount)); }

// Whatever the name suggests, this writes the forward feed, with forcount.
void TDosPrintDoc::RevPos() { PrintPgStrList->Add("\x1b" "J" + CodeChar(forcount)); }

// ---- pages ----------------------------------------------------------------------------

void TDosPrintDoc::CheckTableSpace() {
  if (LinesPrinted > LinesPerPage - PFStrList->Count() - TFStrList->Count() - 6) SendTotal = true;
}

void TDosPrintDoc::AddTableFooter() { AddCounted(*TFStrList); }
void TDosPrintDoc::AddPageFooter() { AddCounted(*PFStrList); }
void TDosPrintDoc::AddReportFooter() { AddCounted(*RFStrList); }

// The footers go out while the old page is still being counted; the headers come after the reset
// and count for the new one.
void TDosPrintDoc::BreakPage() {
  AddTableFooter();
  AddPageFooter();
  EndPage();
  LinesPrinted = 0;
  AddCounted(*PHStrList);
  if (WritePgNo && !PgNoWritten) AddPageNoLine("</PAGENO>");
  if (Table) AddCounted(*THStrList);
  SendTotal = false;
}

void TDosPrintDoc::EndPage() {
  // Stays -1 unless a form feed is written; StartPrint then cuts nothing.
  deltill = -1;
  if (PageSkip) {
    ProcessCommand("<pageend>");
    if (suppressNewPage) {
      PrintPgStrList->Add("");
    } else {
      PrintPgStrList->Add(kFormFeed);
      // Points just past the form feed, where the commands of the next page begin.
      deltill = PrintPgStrList->Count();
      ProcessCommand("<pagestart>");
    }
  }
  // FinishDocument needs the height of the ended page if it takes this break back.
  oldLinesPrinted = LinesPrinted;
  LinesPrinted = 0;
  PgNoWritten = false;
}

std::string TDosPrintDoc::PageNoText(const std::string& tag) {
  if (UpperCase(Trim(tag)) != "</PAGENO>") return "";
  ++PgNo;
  return "Page No " + std::to_string(PgNo);
}

// Copies the text before the first "</", then resolves tag by tag: with PgNo at 2, "Date
// </PAGENO>" becomes "Date Page No 3". The line goes in without raising LinesPrinted.
void TDosPrintDoc::AddPageNoLine(const std::string& line) {
  std::string out;
  size_t i = 0;
  for (; i < line.size(); ++i) {
    if (line[i] != '<') {
      out += line[i];
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '/') break;
    out += line[i];
    if (i + 1 < line.size()) out += line[++i];
  }
  std::string piece;
  for (; i < line.size(); ++i) {
    piece += line[i];
    if (line[i] == '>') {
      out += PageNoText(piece);
      piece.clear();
    }
  }
  PrintPgStrList->Add(out);
}

// evnt must be in lower case, since the block's lines are lowered before the comparison.
bool TDosPrintDoc::ProcessCommand(const std::string& evnt) {
  bool result = false;
  if (!Commands) return result;
  bool inEvent = false;
  for (int i = 0; i < Commands->Count(); ++i) {
    const std::string& line = (*Commands)[i];
    const std::string l = LowerCase(Trim(line));
    if (l == "{commandend}") break;
    if (!l.empty() && l[0] == '<') inEvent = false;
    if (inEvent && !line.empty()) {
      std::string out;
      for (const std::string& f : SplitByChar(line, ' ')) {
        const std::string field = Trim(f);
        if (field.empty()) break;
        // "#27 E" gives the character of code 27 followed by "E": the fields are joined without
        // blanks.
        out += field[0] == '#' ? CodeChar(StrToInt(field.substr(1, 10))) : field;
      }
      PrintPgStrList->Add(out);
      result = true;
    }
    // Tested last, so the line that names the event is not written as a command.
    if (l == evnt) inEvent = true;
  }
  return result;
}

// ---- the end of the document ----------------------------------------------------------

void TDosPrintDoc::FinishDocument() {
  TStringList& in = *TempStrList;
  TStringList& out = *PrintPgStrList;
  const bool endsWithEof = in.Count() > 0 && in[Last(in)] == kEndOfFile;
  if (RFStrList->Count() == 0) {
    if (endsWithEof) DeleteEndOfFileLine();
    return;
  }
  if (oldLinesPrinted == 0) oldLinesPrinted = LinesPrinted;
  // The footer is measured against the page it lands on.
  int onPage = LinesPrinted;
  if (endsWithEof) {
    in.Delete(Last(in));
    DeleteEndOfFileLine();
    // A closing page break is taken back, so the report footer lands on the page that break ended
    // instead of on an empty one.
    if (in.Count() > 0 && UpperCase(Trim(in[Last(in)])) == "</NEWPAGE>") {
      in.Delete(Last(in));
      // Only a page break that wrote something is taken back: without page
      // skipping the last line is the document's own.
      if (PageSkip) {
        while (out.Count() > 0 && IsCommandLine(out[Last(out)])) out.Delete(Last(out));
        // The page start commands are gone by now; this drops the form feed, or the empty line
        // written in its place.
        if (out.Count() > 0) out.Delete(Last(out));
      }
      // LinesPrinted already belongs to the page after the break.
      onPage = oldLinesPrinted;
    }
  }
  // With 72 lines a page, a footer of 5 fits after 66 lines (71) but not after 67 (72).
  if (RFStrList->Count() + onPage < LinesPerPage) {
    AddReportFooter();
    AddPageFooter();
  } else {
    BreakPage();
    AddReportFooter();
  }
}

void TDosPrintDoc::DeleteEndOfFileLine() {
  // The line itself, which is not the last one when a table page broke
  // after it: the last line then is that page's number or header.
  TStringList& out = *PrintPgStrList;
  for (int i = Last(out); i >= 0; --i) {
    if (out[i] == kEndOfFile) {
      out.Delete(i);
      return;
    }
  }
}

void TDosPrintDoc::BlankEndOfFileLines() {
  // Emptied, not deleted, so the lines after them keep their place on the page.
  for (int i = 0; i < PrintPgStrList->Count(); ++i)
    if ((*PrintPgStrList)[i] == kEndOfFile) (*PrintPgStrList)[i] = "";
}

void TDosPrintDoc::StartPrint() {
  FinishDocument();
  BlankEndOfFileLines();
  TStringList& out = *PrintPgStrList;
  if (Commands && Commands->Count() > 0) {
    bool found = false;
    // Strips the command lines at the end. Reaching a form feed means the last page is already
    // closed and only commands for a page that never comes were removed.
    for (int i = Last(out); i >= 1; --i) {
      if (out[i] == kFormFeed) {
        found = true;
        break;
      }
      if (!IsCommandLine(out[i])) break;
      out.Delete(i);
    }
    if (!found) {
      // Closes the page, then cuts back to just after the form feed: no page follows, so its start
      // commands must not be sent.
      EndPage();
      if (deltill >= 0)
        while (out.Count() > deltill) out.Delete(Last(out));
    }
  } else if (out.Count() == 0 || out[Last(out)] != kFormFeed) {
    EndPage();
  }

  TGeneralFunctions* gf = Context();
  const std::string start = StartPathText();
  if (gf && gf->IsService) {
    // The name comes from the print definition: a folder, drive, quote or
    // percent sign in it pointed the save anywhere.
    CheckPlainFileName();
    // A service run ends here: the file is written but nothing is sent to a printer.
    SaveTextLines(start + DosPrintFile, Printed(out));
    return;
  }
  SaveTextLines(Trim(start) + "DPFile1.txt", Printed(*TempStrList));
  int n;
  if (RandomNo) {
    n = RandomNo();
  } else {
    std::mt19937 rng(std::random_device{}());
    n = std::uniform_int_distribution<int>(0, 98)(rng);
  }
  const std::string file = Trim(start) + "dpfile" + std::to_string(n) + ".txt";
  SaveTextLines(file, Printed(out));
  const std::string bat = PrepareBatchFile(n);
  if (bat.empty()) return;
  TPrintJob job;
  if (bat == "HandleNetworkPrint.bat") {
    // The two names went into a command line: both must be plain names.
    const TStringList details = LoadTextLines(start + "PrinterDetails.txt");
    // Both lines exist: the network batch name is returned only after PrepareBatchFile has counted
    // at least two.
    job.Host = Trim(details[0]);
    job.Queue = Trim(details[1]);
    for (const auto& [name, host] : {std::pair{job.Host, true}, std::pair{job.Queue, false}}) {
      if (!PlainPrinterName(name, host)) {
        DocMessage("StartPrint", "The printer \"" + name + "\" in \"PrinterDetails.txt\" is not a valid name");
        return;
      }
    }
  }
  try {
    TPrintSink().Print(file, job);
  } catch (const EPrintError& e) {
    if (gf) gf->LogError("uDosPrintDoc", "StartPrint", e.what());
  }
}

// Rewrites the second line of the batch files and returns the name of the one that fits the setup.
// Handle.bat must have at least two lines.
std::string TDosPrintDoc::PrepareBatchFile(int n) {
  const std::string start = StartPathText();
  const std::string name = "DPfile" + std::to_string(n) + ".txt";
  const std::string full = start + name;
  TStringList handle = LoadTextLines(start + "Handle.bat");
  const std::string second = handle[1];
  const size_t gt = second.find('>');
  const std::string rest = gt == std::string::npos ? second : second.substr(gt);
  // The redirection is kept from the old line: "type DPfile3.txt >lpt2" with n = 7 becomes "type
  // DPfile7.txt >lpt2"; an empty line gets ">prn".
  handle[1] = Trim(rest).empty() ? "type " + name + " >prn" : "type " + name + " " + rest;
  SaveTextLines(start + "Handle.bat", handle);

  const std::string detailsFile = start + "PrinterDetails.txt";
  if (!FileExists(detailsFile)) return "Handle.bat";
  const TStringList details = LoadTextLines(detailsFile);
  if (details.Count() < 2) return "Handle.bat";
  if (Trim(details[0]).empty()) {
    DocMessage("PrepareBatchFile",
               "Please provide the computer name or the IP address where the printer is located in the file "
               "'PrinterDetails.txt'");
    return "";
  }
  if (Trim(details[1]).empty()) {
    DocMessage("PrepareBatchFile", "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
    return "";
  }
  TStringList network = LoadTextLines(start + "HandleNetworkPrint.bat");
  network[1] = "print /d:\\\\" + details[0] + "\\" + details[1] + " " + full;
  SaveTextLines(start + "HandleNetworkPrint.bat", network);
  return "HandleNetworkPrint.bat";
}
