// Pages, running totals, the document files and printing of TDosObject.

#include <algorithm>
#include <cctype>
#include <random>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "documents/uDosObject.h"
#include "platform/print/PrintSink.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr const char* kFormFeed = "\x0c";
// ReplaceTableLines puts this text in place of an unused row slot and LinestobeDeleted later drops
// each line that equals it exactly, so the two steps belong together in that order.
constexpr const char* kRemoved = "to be deleted";
constexpr const char* kTotalPages = "&totalpages";

// Right-aligns by counting characters rather than bytes, so accented UTF-8 text still lines up.
// For example, "12.5" in width 8 gets four leading spaces, while text already as wide as the
// column or wider comes back uncut.
std::string PadBefore(const std::string& s, size_t width) {
  const size_t len = Utf8Length(s);
  return len < width ? std::string(width - len, ' ') + s : s;
}

void Append(TStringList& to, const TStringList& from) {
  for (int i = 0; i < from.Count(); ++i) to.Add(from[i]);
}

// A name of "PrinterDetails.txt" that goes to lp as one word: letters,
// digits, ".", "_" and "-"; a host may add ":" and a port.
TStringList ReadLines(const std::string& path) {
  TStringList l;
  l.SetText(TextFileToUtf8(ReadFileToString(path)));
  return l;
}

// Lines are held as UTF-8 in memory, and the 8-bit code page appears only here on the way out;
// ReadLines does the opposite conversion.
void WriteLines(const std::string& path, const TStringList& l) { WriteStringToFile(path, Utf8ToCp1252(l.Text())); }

}  // namespace

// ---- building blocks ------------------------------------------------------------------

void TDosObject::WritePageHeader() {
  // The entry at index 0 goes out exactly as stored, while the later ones pass through
  // ProcessCommand.
  for (int i = 0; i < cpslist.Count(); ++i) PrintString.Add(i == 0 ? cpslist[i] : ProcessCommand(cpslist[i]));
  Append(PrintString, phlist);
}

void TDosObject::WritePageFooter() { Append(PrintString, pflist); }

void TDosObject::WriteReportHeader() {
  for (int i = 0; i < crslist.Count(); ++i) PrintString.Add(ProcessCommand(crslist[i]));
  Append(PrintString, rhlist);
}

void TDosObject::WriteReportFooter() {
  for (int i = 0; i < crelist.Count(); ++i) PrintString.Add(ProcessCommand(crelist[i]));
  Append(PrintString, rflist);
}

// The index moves on after each insertion, which keeps the lines in list order. Everything behind
// it shifts down, so line numbers remembered for positions after j would go stale; AutoGrowTable
// therefore calls this before it remembers any.
void TDosObject::InsertReportHeader(int j) {
  for (int i = 0; i < crslist.Count(); ++i) PrintString.Insert(j++, ProcessCommand(crslist[i]));
  for (int i = 0; i < rhlist.Count(); ++i) PrintString.Insert(j++, rhlist[i]);
}

void TDosObject::InsertReportFooter(int j) {
  for (int i = 0; i < crelist.Count(); ++i) PrintString.Insert(j++, ProcessCommand(crelist[i]));
  for (int i = 0; i < rflist.Count(); ++i) PrintString.Insert(j++, rflist[i]);
}

void TDosObject::AddPageNumberLine(int n, const std::string& count, bool remember) {
  PrintString.Add("");
  const int at = PrintString.Add("Page No " + std::to_string(n) + "/" + count);
  // Collects the line index as ",12,57"; the leading comma yields an empty first item, which
  // ReplaceTotalPageNumber skips.
  if (remember) totalpageslno += "," + std::to_string(at);
  PrintString.Add(kFormFeed);
}

// ---- layouts --------------------------------------------------------------------------

void TDosObject::PreparePages() {
  PrintString.Clear();
  WritePageHeader();
  // Without the report header tag first, the report header stands after the
  // first page header.
  if (!bstreppage) insrepindex = PrintString.Count();
  if (AutoGrow)
    AutoGrowTable();
  else
    WriteTable();
}

void TDosObject::WriteTable() {
  for (auto& t : pTableList) {
    Append(PrintString, t->th);
    const int tc = t->td.Count(), mc = t->tdmerge.Count();
    if (tc > 0) {
      for (int i = 0; i < tc; ++i) PrintString.Add(t->td[0]);
      for (int m = tc; m < mc; ++m) PrintString.Add(t->tdmerge[m]);
    }
    Append(PrintString, t->tf);
  }
}

void TDosObject::CopyPages() {
  WritePageFooter();
  int pages = 1;
  for (auto& t : pTableList) {
    const int tc = t->td.Count(), mc = t->tdmerge.Count();
    const int perPage = mc > tc ? mc : tc;
    if (perPage <= 0) continue;
    // Rounds up, and the table needing the most pages decides: 23 body lines in 10 slots give (23
    // + 9) / 10 = 3 pages.
    pages = std::max(pages, (t->value.Count() + perPage - 1) / perPage);
  }
  // The copy must be taken after the page footer is in, but before the page number and the report
  // header and footer are added; otherwise those would be repeated on every page.
  const TStringList firstPage = PrintString;
  for (int n = 1; n < pages; ++n) {
    AddPageNumberLine(n, std::to_string(pages), false);
    Append(PrintString, firstPage);
  }
  InsertReportHeader(insrepindex);
  // Has to follow the header insertion, because the position is worked out from the current line
  // count. With bendreppage set, the report footer lands just above the last page footer.
  InsertReportFooter(bendreppage ? PrintString.Count() - pflist.Count() : PrintString.Count());
  totalpages = pages;
  PrintString.Add("");
  PrintString.Add("Page No " + std::to_string(pages) + "/" + std::to_string(pages));
  if (PrintMode) Append(PrintString, posttemplatelist);
  PrintString.Add(kFormFeed);
  PrintString.Add("");
}

// Flows the filled body lines straight into the output and breaks pages by counting used lines in
// u. The number of pages is unknown until the end, so each break writes a placeholder and
// remembers its line for ReplaceTotalPageNumber.
void TDosObject::AutoGrowTable() {
  InsertReportHeader(insrepindex);
  int n = 1;
  // The lines used on the page, printer commands not counted.
  int u = PrintString.Count() - cpslist.Count() - crslist.Count();
  const int pf = pflist.Count(), rf = rflist.Count(), ph = phlist.Count();
  auto newPage = [&]() {
    AddPageNumberLine(n, kTotalPages, true);
    ++n;
    WritePageHeader();
    // Only the page heading counts as used on a fresh page; the printer command lines that
    // WritePageHeader also adds are left out, as in the first value of u.
    u = ph;
  };
  bool endedFull = false;
  for (size_t k = 0; k < pTableList.size(); ++k) {
    TTable& t = *pTableList[k];
    const int th = t.th.Count(), tf = t.tf.Count();
    // Starts a table on a new page when its heading, footer, the page footer and one row would
    // reach the limit. With lpp 66, a 3-line heading, 2-line footer and 4-line page footer, the
    // break comes once u is 50 or more (50 + 3 + 2 + 4 + 1 = 60).
    if (u + th + tf + pf + 1 >= lpp - 6) {
      WritePageFooter();
      newPage();
    }
    Append(PrintString, t.th);
    u += th;
    bool footerStands = false;
    for (int j = 0; j < t.value.Count(); ++j) {
      const bool lastOfTable = j == t.value.Count() - 1;
      // The current row is still printed before the page is closed with both footers. With lpp 66,
      // tf 2, pf 4 and rf 3, that is the row met at u = 51.
      if (u + tf + pf + rf == lpp - 6) {
        PrintString.Add(t.value[j]);
        Append(PrintString, t.tf);
        WritePageFooter();
        // The very last row must not open another page, or the document would end with an empty
        // one. endedFull tells the code after the loops that the page footer is already written.
        if (lastOfTable && k == pTableList.size() - 1) {
          endedFull = true;
          footerStands = true;
          break;
        }
        newPage();
        // The table heading is repeated only if more rows follow. Otherwise the table footer
        // already stands on the closed page and must not be written again on the new one.
        if (!lastOfTable) {
          Append(PrintString, t.th);
          u += th;
        } else {
          footerStands = true;
        }
      } else {
        PrintString.Add(t.value[j]);
        ++u;
      }
    }
    // A footer already closed the page this table ended on.
    if (!footerStands) {
      Append(PrintString, t.tf);
      u += tf;
    }
  }
  if (endedFull) {
    // The page footer is already the last thing in the output here, so a report footer that
    // belongs above it has to be inserted pf lines from the end. Remembered page number lines all
    // lie earlier and keep their indexes.
    if (bendreppage)
      InsertReportFooter(PrintString.Count() - pf);
    else
      WriteReportFooter();
  } else if (bendreppage) {
    WriteReportFooter();
    WritePageFooter();
  } else {
    WritePageFooter();
    WriteReportFooter();
  }
  totalpages = n;
  PrintString.Add("");
  PrintString.Add("Page No " + std::to_string(n) + "/" + std::to_string(n));
  if (PrintMode) Append(PrintString, posttemplatelist);
  PrintString.Add(kFormFeed);
  PrintString.Add("");
  // Must run while the remembered indexes still match, before a step such as LinestobeDeleted
  // removes lines, and after totalpages is set.
  ReplaceTotalPageNumber();
}

// Counts a table's marker lines through the whole document, so the body lines run on from one page
// copy to the next.
void TDosObject::ReplaceTableLines() {
  for (auto& t : pTableList) {
    const std::string marker = t->name + t->source;
    // A table without name and source has no slot marker to find.
    if (marker.empty()) continue;
    const int tc = t->td.Count(), mc = t->tdmerge.Count();
    int i = 0;
    for (int li = 0; li < PrintString.Count(); ++li) {
      if (PrintString[li].find(marker) == std::string::npos) continue;
      // A line that takes the table's slot marker needs a row or merge line
      // of the table to stand in for it.
      if (tc == 0 && mc == 0)
        throw Exception("The table \"" + t->name + "\" of the text document has no row lines between <td> and </td>");
      if (i < t->value.Count())
        PrintString[li] = t->value[i];
      else if (mc <= tc)
        PrintString[li] = i % tc < mc ? t->tdmerge[i % tc] : (AutoSize ? kRemoved : "");
      else
        PrintString[li] = t->tdmerge[i % mc];
      ++i;
    }
  }
}

void TDosObject::LinestobeDeleted() {
  // Runs from the end so that a deletion does not shift lines still to be checked.
  for (int i = PrintString.Count() - 1; i >= 0; --i)
    if (PrintString[i] == kRemoved) PrintString.Delete(i);
}

void TDosObject::ReplaceTotalPageNumber() {
  TStringList idx;
  idx.SetCommaText(totalpageslno);
  for (int k = 0; k < idx.Count(); ++k) {
    if (Trim(idx[k]).empty()) continue;
    const int li = StrToInt(idx[k]);
    std::string& line = PrintString[li];
    const size_t at = line.find(kTotalPages);
    // 11 is the length of kTotalPages; the two must change together.
    if (at != std::string::npos) line.replace(at, 11, std::to_string(totalpages));
  }
  // Clearing the list keeps a later layout from reusing indexes of this one.
  totalpageslno.clear();
}

// Works top to bottom in one pass, so a total shows the sum of the marked lines above it. It is
// not reset at a page break: 25.5 on page one and 10 on page two print as 25.5, then 35.5.
void TDosObject::ReplacePageTotals() {
  for (int li = 0; li < PrintString.Count(); ++li) {
    std::string& line = PrintString[li];
    for (size_t k = 0; k < pTableList.size(); ++k) {
      auto& list = pTableList[k]->ppList;
      for (size_t i = 0; i < list.size(); ++i) {
        TPreProc& p = *list[i];
        // The mark is "<table index,total index>" directly before an amount, so "<0,1> 25.50" adds
        // 25.50 to total 1 of table 0. Only the mark is erased; the amount stays in the line.
        const std::string mark = "<" + std::to_string(k) + "," + std::to_string(i) + ">";
        const size_t at = line.find(mark);
        if (at != std::string::npos) {
          line.erase(at, mark.size());
          const std::string rest = Trim(line.substr(at));
          const std::string number = rest.substr(0, rest.find_first_of(" \r\n"));
          p.value += StrToFloat(number);
        } else {
          const size_t name = line.find(p.name);
          if (name != std::string::npos)
            line.replace(name, p.name.size(),
                         PadBefore(FloatToStr(static_cast<double>(p.value)), static_cast<size_t>(p.width)));
        }
      }
    }
  }
}

std::string TDosObject::RemoveSplCharInPreview(const std::string& LineStr) {
  if (PrintMode) return LineStr;
  std::string s = LineStr;
  // Double width, double strike and emphasised, condensed, and their
  // cancellations; each in one pass of its own, in this order.
  for (const char* code : {"\x0e", "\x1bG\x1b" "E", "\x0f", "\x1bH", "\x14", "\x12"}) {
    const std::string c = code;
    std::string out;
    size_t pos = 0;
    for (size_t at; (at = s.find(c, pos)) != std::string::npos; pos = at + c.size()) out += s.substr(pos, at - pos);
    s = out + s.substr(pos);
  }
  return s;
}

// ---- files and printing ---------------------------------------------------------------

void TDosObject::SaveDocument(const std::string& path) const { WriteLines(path, PrintString); }

void TDosObject::Print() {
  std::mt19937 rng(std::random_device{}());
  Print(std::uniform_int_distribution<int>(0, 98)(rng));
}

void TDosObject::Print(int RandomNo) {
  // File names are appended directly, so StartPath has to end with a path separator.
  const std::string start = gf().StartPath;
  // On a file system that tells case apart the copy takes the name the
  // rewritten batch files give it.
  const std::string copy = start + "DPfile" + std::to_string(RandomNo) + ".txt";
  SaveDocument(copy);
  const std::string batch = ModifyHandleFile(RandomNo);
  // An empty name means ModifyHandleFile has already told the user what is missing; the saved copy
  // stays on disk.
  if (batch.empty()) return;
  TPrintJob job;
  // The batch name serves only to choose the destination. Otherwise job keeps its defaults, and
  // reading two detail lines is fine here because this name is returned only when both exist and
  // are not blank.
  if (batch == "HandleNetworkPrint.bat") {
    const TStringList details = ReadLines(start + "PrinterDetails.txt");
    job.Host = Trim(details[0]);
    job.Queue = Trim(details[1]);
    for (const auto& [name, host] : {std::pair{job.Host, true}, std::pair{job.Queue, false}}) {
      if (!PlainPrinterName(name, host)) {
        Message("Print", "The printer \"" + name + "\" in \"PrinterDetails.txt\" is not a valid name");
        return;
      }
    }
  }
  try {
    TPrintSink().Print(copy, job);
  } catch (const EPrintError& e) {
    Message("Print", e.what());
  }
}

std::string TDosObject::ModifyHandleFile(int RandomNo) {
  const std::string start = gf().StartPath;
  const std::string copyName = "DPfile" + std::to_string(RandomNo) + ".txt";
  TStringList handle = ReadLines(start + "Handle.bat");
  std::string second = LowerCase(handle[1]);
  const size_t from = second.find("dpfile");
  const size_t to = from == std::string::npos ? std::string::npos : second.find(".txt", from);
  if (to != std::string::npos) {
    // For "type dpfile12.txt >prn" this cuts out "dpfile12.txt", and with number 37 the line
    // becomes "type DPfile37.txt >prn". The rest of the line is saved in lower case.
    const std::string old = second.substr(from, to + 4 - from);
    // The capitals keep the new name from matching the old one.
    for (size_t at = 0; (at = second.find(old, at)) != std::string::npos; at += copyName.size())
      second.replace(at, old.size(), copyName);
  } else {
    second = "type " + copyName + " >prn";
  }
  handle[1] = second;
  WriteLines(start + "Handle.bat", handle);

  const std::string detailsFile = start + "PrinterDetails.txt";
  // Without a details file of at least two lines, the job goes to the default queue.
  if (!FileExists(detailsFile)) return "Handle.bat";
  const TStringList details = ReadLines(detailsFile);
  if (details.Count() < 2) return "Handle.bat";
  if (Trim(details[0]).empty()) {
    Message("ModifyHandleFile",
            "Please provide the computer name or the IP address where the printer is located in the file "
            "'PrinterDetails.txt'");
    return "";
  }
  if (Trim(details[1]).empty()) {
    Message("ModifyHandleFile", "Please provide the share name of the printer in the file ''PrinterDetails.txt'");
    return "";
  }
  TStringList network = ReadLines(start + "HandleNetworkPrint.bat");
  network[1] = "print /d:\\\\" + details[0] + "\\" + details[1] + " " + start + copyName;
  WriteLines(start + "HandleNetworkPrint.bat", network);
  return "HandleNetworkPrint.bat";
}
