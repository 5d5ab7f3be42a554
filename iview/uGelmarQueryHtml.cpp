// TGelmarQuery: the HTML page of the job "htmlreport": the head and
// heading lines, the table with its column heading row, the data rows with
// their cell styles and word-wrapped cells, the page end, and the page file.
//
// The page goes to its file as rows complete: a row block is written once
// it has moved out of rowdataHtml, never held to the end of the run. The
// file is in Windows-1252 without a byte-order mark, lines ending in CR LF.
// Database values are escaped where they enter a line; a character the code
// page lacks is written as a numeric character reference.

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/uDoDebug.h"
#include "core/uPaths.h"
#include "iview/uBlockWriter.h"
#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryHtmlText.h"
#include "iview/uGelmarQueryText.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "transaction/UGelmarEVAL.h"

using iview::Prop;
using iview::TypeLetter;
using iview::html::AppendEscaped;
using iview::html::Escaped;

// ---- the page file -----------------------------------------------------------------------

// One page on its way to the file. Lines are converted to the code page as
// they come and written in large blocks. The pending row is made at the end
// of the block being filled, so a row that moves costs no copy; a line
// added while a row waits goes in front of it. With the body apart (pivot
// columns) the heading row may still grow while the rows are written: the
// body follows the heading as it stands when the first rows are written,
// and only a heading that grew after that makes the page be written again,
// the heading in front of the body copied from the first file.
//
// A full block goes to the block writer, written while the next one fills:
// the rows are made while the file system takes the block before.
class THtmlPageFile {
 public:
  THtmlPageFile(const std::string& target, bool bodyApart)
      : fTarget(target), fTemp(target + ".tmp"), fBodyTemp(bodyApart ? target + ".body.tmp" : ""),
        fBodyApart(bodyApart) {
    fPage = Create(fTemp);
    fOut = bodyApart ? nullptr : fPage;
  }
  THtmlPageFile(const THtmlPageFile&) = delete;
  THtmlPageFile& operator=(const THtmlPageFile&) = delete;
  ~THtmlPageFile() {
    fWriter.Stop();
    if (fPage) std::fclose(fPage);
    // Not saved: the run failed, and neither file may stay.
    std::error_code ec;
    if (!fBodyTemp.empty()) std::filesystem::remove(ToLocalPath(fBodyTemp), ec);
    if (!fSaved) std::filesystem::remove(ToLocalPath(fTemp), ec);
  }

  void Line(const std::string& s) {
    if (fRowStart != fBuffer.size()) {
      // A row waits: the line goes in front of it.
      const std::string row = fBuffer.substr(fRowStart);
      fBuffer.resize(fRowStart);
      iview::html::AppendCp1252(fBuffer, s);
      fBuffer += "\r\n";
      fRowStart = fBuffer.size();
      fBuffer += row;
      return;
    }
    iview::html::AppendCp1252(fBuffer, s);
    fBuffer += "\r\n";
    fRowStart = fBuffer.size();
    if (fBuffer.size() >= kBlock) Flush();
  }
  // A list as one item of the page: its lines, then one empty line.
  void Item(const TStringList& lines) {
    for (int i = 0; i < lines.Count(); ++i) Line(lines[i]);
    Line("");
  }

  // The pending row's text, in UTF-8 until it moves: its lines are
  // appended here, each ending in CR LF.
  std::string& Row() { return fBuffer; }
  void ClearRow() { fBuffer.resize(fRowStart); }
  // The pending row becomes part of the body, in the code page.
  void MoveRow() {
    if (!iview::html::AllAscii(fBuffer.data() + fRowStart, fBuffer.size() - fRowStart)) {
      const std::string row = fBuffer.substr(fRowStart);
      fBuffer.resize(fRowStart);
      iview::html::AppendCp1252(fBuffer, row);
    }
    fRowStart = fBuffer.size();
    if (fBuffer.size() >= kBlock) Flush();
  }

  bool BodyApart() const { return fBodyApart; }
  // The head and the column heading row, still open, that go in front of
  // a body kept apart.
  void Heading(const TStringList* head, const TStringList* cols) {
    fHead = head;
    fCols = cols;
  }

  // The head and the column heading row go in front of the body kept apart.
  void Save(const TStringList* head, const TStringList* cols) {
    // A row that never moved is not part of the page.
    ClearRow();
    if (fBodyApart) {
      const std::string heading = HeadingText(*head, *cols, false);
      if (!fOut) {
        // No row written yet: the heading is final.
        fOut = fPage;
        fWritten = heading;
        Write(fWritten);
      }
      Flush();
      Drain();
      if (heading != fWritten) Rewrite(heading);
    }
    Flush();
    Drain();
    Close(fPage, fTemp);
    ReplaceTarget();
    fSaved = true;
  }

 private:
  static constexpr size_t kBlock = 1u << 20;

  [[noreturn]] void Fail(const std::string& path) const {
    const int e = errno;
    throw EInOutError("Cannot create file \"" + (path == fTemp || path == fBodyTemp ? fTarget : path) + "\". " +
                          std::strerror(e),
                      SystemErrorCode(e));
  }
  FILE* Create(const std::string& path) {
    FILE* f = std::fopen(ToLocalPath(path).c_str(), "wb");
    if (!f) Fail(path);
    // The page is written in blocks of its own: a block goes to the file
    // in one call.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }
  void Close(FILE*& f, const std::string& path) {
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    const int e = errno;
    std::fclose(f);
    f = nullptr;
    if (!ok) {
      errno = e;
      Fail(path);
    }
  }
  void Write(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), fPage) != bytes.size()) Fail(fTemp);
  }
  // The whole page in place of the target at once.
  void ReplaceTarget() {
    std::error_code ec;
    ReplaceFile(ToLocalPath(fTemp), ToLocalPath(fTarget), ec);
    if (ec) throw EInOutError("Cannot create file \"" + fTarget + "\". " + ec.message(), SystemErrorCode(ec.value()));
  }
  // The heading's bytes as the page holds them; open: "</tr>" is still to
  // come, as the saved page closes the row.
  std::string HeadingText(const TStringList& head, const TStringList& cols, bool open) const {
    std::string out;
    auto line = [&out](const std::string& s) {
      iview::html::AppendCp1252(out, s);
      out += "\r\n";
    };
    for (int i = 0; i < head.Count(); ++i) line(head[i]);
    line("");
    for (int i = 0; i < cols.Count(); ++i) line(cols[i]);
    if (open) line("</tr>");
    line("");
    return out;
  }
  // The moved rows go to the writer; a pending row stays in the buffer.
  void Flush() {
    if (fRowStart == 0) return;
    if (!fOut) {
      // The first rows: the heading as it stands goes in front of them.
      static const TStringList none;
      fOut = fPage;
      fWritten = HeadingText(fHead ? *fHead : none, fCols ? *fCols : none, true);
      Drain();
      Write(fWritten);
    }
    // The block written last is the next one to fill.
    const std::string row(fBuffer, fRowStart);
    if (const int e = fWriter.Hand(fOut, fBuffer, fRowStart)) {
      errno = e;
      Fail(fTemp);
    }
    fBuffer.assign(row);
    fRowStart = 0;
  }
  // Waits for the block in writing; a failed write fails the page.
  void Drain() {
    if (const int e = fWriter.Drain()) {
      errno = e;
      Fail(fTemp);
    }
  }
  // The heading grew after rows were written: the page again, with the
  // final heading and the body that followed the first one.
  void Rewrite(const std::string& heading) {
    Close(fPage, fTemp);
    std::error_code ec;
    std::filesystem::rename(ToLocalPath(fTemp), ToLocalPath(fBodyTemp), ec);
    if (ec) throw EInOutError("Cannot create file \"" + fTarget + "\". " + ec.message(), SystemErrorCode(ec.value()));
    fPage = Create(fTemp);
    Write(heading);
    FILE* body = std::fopen(ToLocalPath(fBodyTemp).c_str(), "rb");
    if (!body) Fail(fBodyTemp);
    if (std::fseek(body, static_cast<long>(fWritten.size()), SEEK_SET) != 0) {
      std::fclose(body);
      Fail(fBodyTemp);
    }
    std::vector<char> block(1 << 20);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), body)) > 0)
      if (std::fwrite(block.data(), 1, n, fPage) != n) {
        std::fclose(body);
        Fail(fTemp);
      }
    std::fclose(body);
    std::filesystem::remove(ToLocalPath(fBodyTemp), ec);
    fBodyTemp.clear();
  }

  std::string fTarget, fTemp, fBodyTemp;
  FILE* fPage = nullptr;
  FILE* fOut = nullptr;
  // The page's bytes not yet given to the writer, the pending row from
  // fRowStart on.
  std::string fBuffer;
  size_t fRowStart = 0;
  bool fSaved = false;
  bool fBodyApart = false;
  const TStringList* fHead = nullptr;
  const TStringList* fCols = nullptr;
  // The heading written in front of the first rows.
  std::string fWritten;
  TBlockWriter fWriter;
};

void TGelmarQuery::HtmlPageBegin() {
  HtmlPage.reset();
  if (Trim(htmlFilePath).empty()) throw Exception("The html page has no file name");
  HtmlDropHiddenHeads();
  const std::string target = DataFilePath(*Context(), htmlFilePath);
  HtmlPage = std::make_shared<THtmlPageFile>(target, pivot >= 0);
  HtmlPivotRowsBegin();
  HtmlPage->Heading(&ReportHeaderHtml, &ReportColHtml);
  if (HtmlPage->BodyApart()) return;
  // Without pivot columns the head and the heading row are final before
  // the first row.
  HtmlPage->Item(ReportHeaderHtml);
  HtmlPage->Item(ReportColHtml);
}

// The iview's scripts run with its statements, after the heading row was
// made: a column one of them hid gets no cell in any row, so its heading
// cell would shift every heading after it.
void TGelmarQuery::HtmlDropHiddenHeads() {
  auto hidden = [this](int32_t k) {
    return k >= 1 && k <= static_cast<int32_t>(Cols.size()) && Cols[k - 1]->hidden;
  };
  bool any = false;
  for (int32_t k : HtmlHeadCols) any = any || hidden(k);
  if (!any) return;
  // The table and row lines come first, then one line per heading cell.
  TStringList kept;
  std::vector<int32_t> cols;
  for (int i = 0; i < ReportColHtml.Count(); ++i) {
    const int j = i - 2;
    if (j >= 0 && j < static_cast<int>(HtmlHeadCols.size())) {
      if (hidden(HtmlHeadCols[j])) continue;
      cols.push_back(HtmlHeadCols[j]);
    }
    kept.Add(ReportColHtml[i]);
  }
  ReportColHtml.Assign(kept);
  HtmlHeadCols.swap(cols);
}

void TGelmarQuery::HtmlPageSave() {
  if (!HtmlPage) return;
  if (HtmlPage->BodyApart()) ReportColHtml.Add("</tr>");
  HtmlPage->Save(&ReportHeaderHtml, &ReportColHtml);
  HtmlPage.reset();
}

void TGelmarQuery::HtmlPageDiscard() { HtmlPage.reset(); }

void TGelmarQuery::AddHtml(const std::string& s) {
  if (HtmlPage)
    HtmlPage->Line(s);
  else
    HTML.Add(s);
}

// The pending row becomes one item of the body: its lines, then one empty
// line.
void TGelmarQuery::HtmlMoveRow() {
  if (HtmlPage) {
    if (HtmlRowLines == 0) return;
    HtmlPivotRowText();
    HtmlPage->Row() += "\r\n";
    HtmlPage->MoveRow();
    HtmlRowLines = 0;
    HtmlPivotRowClear();
    return;
  }
  if (rowdataHtml.Count() == 0) return;
  HTML.Add(rowdataHtml.Text());
  rowdataHtml.Clear();
}

void TGelmarQuery::HtmlRowLine(const std::string& s) {
  if (!HtmlPage) {
    rowdataHtml.Add(s);
    return;
  }
  std::string& row = HtmlPage->Row();
  row += s;
  row += "\r\n";
  ++HtmlRowLines;
}

std::string& TGelmarQuery::HtmlRowOut() {
  if (HtmlPage) return HtmlPage->Row();
  HtmlCellScratch.clear();
  return HtmlCellScratch;
}

void TGelmarQuery::HtmlRowEnd(std::string& out, bool ended) {
  if (!HtmlPage) {
    if (ended) out.resize(out.size() - 2);
    rowdataHtml.Add(out);
    return;
  }
  if (!ended) out.append("\r\n", 2);
  ++HtmlRowLines;
}

void TGelmarQuery::HtmlRowClear() {
  rowdataHtml.Clear();
  if (HtmlPage) HtmlPage->ClearRow();
  HtmlRowLines = 0;
  HtmlPivotRowClear();
}

void TGelmarQuery::HtmlLogError(const char* method, const std::string& message) const {
  if (HtmlPivotLogKept(true, method, message)) return;
  if (TGeneralFunctions* g = Context()) g->DoDebug->Log(std::string("\\uGelmarQuery\\") + method + " - " + message);
}

// ---- head and column heads ----------------------------------------------------------------

void TGelmarQuery::HtmlPageHead() {
  ReportHeaderHtml.Add("<html><head><title>" + QueryCaption + "</title>");
  ReportHeaderHtml.Add("<center><h3><font color=\"Blue\"><u>" + QueryCaption + "</u></font></h3></center>");
}

void TGelmarQuery::HtmlHeadings(const std::string& text1, const std::string& text2, const std::string& text3) {
  if (text1.empty() && text2.empty() && text3.empty()) return;
  static const char* const kOpen[] = {"<center><h4><font color=\"Orange\">", "<center><h5><font color=\"Blue\">",
                                      "<center><h6><font color=\"Orange\">"};
  static const char* const kClose[] = {"</font><font color=\" white\" >.</font></h4></center>",
                                       "</font><font color=\" white\" >.</font></h5></center>",
                                       "</font><font color=\" white\" >.</font></h6></center>"};
  static const char* const kProps[] = {"b9", "b10", "b11"};
  for (int k = 0; k < 3; ++k) {
    std::string heading = Prop(XMaster, kProps[k]);
    if (heading.empty()) continue;
    if (heading.find('{') != std::string::npos && heading.find('}') != std::string::npos)
      heading = HtmlCaption("headercaption", heading);
    ReportHeaderHtml.Add(kOpen[k] + heading + kClose[k]);
  }
  ReportHeaderHtml.Add("</head>");
  ReportHeaderHtml.Add("<body>");
  ReportHeaderHtml.Add("<form method=post action=\"\" name=f1>");
}

void TGelmarQuery::HtmlCreateColumns() {
  Trace("Creating Columns");
  TotPivotRows = ActiveRow = LastActiveRow = FirstVisibleColNo = 0;
  OldValues.Clear();
  AlignmentList.Clear();
  HiColData.Clear();
  RunningTotals.Clear();
  HTML.Clear();
  ReportHeaderHtml.Clear();
  ReportColHtml.Clear();
  HtmlRowClear();
  HtmlPage.reset();
  // The style the last cell had outlives its table for the rows that read
  // its face and size before a cell of this run is styled.
  if (HtmlStyleNow) {
    htmlfontface = HtmlStyleNow->fontname;
    htmlfontsize = HtmlStyleNow->size;
    HtmlStyleNow = nullptr;
  }
  HtmlStyles.clear();
  rfixedrow = 1;

  HtmlPageHead();
  HtmlHeadings("x__headtext1", "x__headtext2", "x__headtext3");
  ReportColHtml.Add(rowseparator ? " <table align=center border=\"1\">" : " <table align=center border=\"0\">");
  ReportColHtml.Add("<tr bgcolor = \"#3366CC\">");
  HtmlHeadCols.clear();

  int32_t lines = 1, grouped = 0;
  for (const auto& c : Cols) {
    int32_t parts = 1;
    for (char ch : c->ColumnHeading)
      if (ch == '~') ++parts;
    if (parts > lines) lines = parts;
    if (c->groupno > 0) ++grouped;
  }
  if (lines > rfixedrow) rfixedrow = lines;
  if (grouped > 0) ++rfixedrow;
  if (pivot >= 0 && grouped == 0) ++rfixedrow;

  for (int32_t k = 1; k <= static_cast<int32_t>(Cols.size()); ++k) {
    TColData& c = *Cols[k - 1];
    AlignmentList.Add(c.alignment);
    HiColData.Add("");
    // The column's own number: the running totals are updated by it.
    if (c.RunningTotal) RunningTotals.Add(IntToStr(k));
    if (c.hidden) continue;
    std::string heading = c.ColumnHeading.find('{') != std::string::npos
                              ? HtmlCaption("columncaption", c.ColumnHeading)
                              : c.ColumnHeading;
    heading = Trim(heading);
    // A heading of several lines stays one cell, its lines broken.
    if (WordWrap && rfixedrow >= 2 && heading.find('~') != std::string::npos) {
      std::string joined;
      for (char ch : heading) {
        if (ch == '~')
          joined += "<br>";
        else
          joined += ch;
      }
      heading.swap(joined);
    }
    ReportColHtml.Add(" <td width=\"" + IntToStr(c.width) + "\" height=\"" + rowheight + "\" >" + heading + "</td>");
    HtmlHeadCols.push_back(k);
  }

  FilterExprn = -1;
  const std::string filter = Prop(XMaster, "a31");
  if (!Trim(filter).empty()) FilterExprn = parser->Prepare(filter);
  if (pivot < 0) ReportColHtml.Add("</tr>");
}

// ---- captions -----------------------------------------------------------------------------

std::string TGelmarQuery::HtmlCaption(const std::string& Heading, const std::string& Caption) {
  if (build) return Caption;
  const size_t p1 = Caption.find('{');
  const size_t p2 = Caption.find('}');
  if (p1 == std::string::npos || p2 == std::string::npos || p2 < p1) return Caption;
  const std::string before = Trim(Caption.substr(0, p1));
  const std::string after = Trim(Caption.substr(p2 + 1, 100));
  const std::string inner = Caption.substr(p1 + 1, p2 - p1 - 1);
  const int32_t rc = GetColNo(inner);
  std::string value;
  // The heading lines are made before the first row: no row values yet.
  if (Heading == "footercaption" && rc != -1) {
    if (rc <= OldValues.Count()) value = Trim(OldValues[rc - 1]);
  } else if (Heading == "headercaption" && rc != -1) {
    if (rc <= NewValues.Count()) value = Trim(NewValues[rc - 1]);
  } else if (!Trim(inner).empty()) {
    if (parser->Evaluate(inner)) value = Trim(parser->Value);
  }
  if (LowerCase(inner) == "factor") value = Factor < 2 ? " in Actuals" : " in " + IntToStr(Factor) + "'s";
  value = Escaped(value);
  std::string result = before.empty() && after.empty() ? value : before + " " + value + " " + after;
  if (result.find('{') != std::string::npos) result = HtmlCaption(Heading, result);
  if (result.empty() && Heading == "columncaption") result = Escaped(ParentVarOrName(inner));
  return result;
}

// ---- data rows ----------------------------------------------------------------------------

void TGelmarQuery::HtmlCopyNewValues() {
  if (HtmlPivotRowKept()) return;
  try {
    const bool tracing = Tracing();
    // A pivot row written again for a later record of its key keeps its
    // colour: the colour turns once per output row.
    if (pivot < 0 || pivotchanged) NextColChar();
    if (LastActiveRow != ActiveRow) HtmlMoveRow();
    HtmlRowClear();
    static const std::string kOpenE = "<tr bgcolor = \"#E4E4FF\">", kOpenO = "<tr bgcolor = \"white\">";
    HtmlRowLine(colchar == "e" ? kOpenE : kOpenO);
    std::string wkid;
    // Kept from row to row with their buffers.
    thread_local std::string value;
    for (int32_t i = 1; i <= static_cast<int32_t>(Cols.size()); ++i) {
      TColData& c = *Cols[i - 1];
      if (c.hidden) continue;
      DoEvalExprSet("beforedisplaycol", ColNames[i - 1]);
      ColData = &c;
      const bool hasDisplay = c.displayexprn >= 0;
      if (hasDisplay && tracing) Trace(c.columnname + "- evaluating dDisplay expression");
      const std::string& v = NewValues[i - 1];
      value.clear();
      if (!iview::Equals(c.datatype, "n")) {
        if (!(c.norepeat && v == OldValues[i - 1] && !SubTotalPrinted)) {
          if (iview::Equals(c.columnname, "wkid"))
            wkid = v;
          else
            wkid.clear();
          if (WordWrap) {
            HtmlWrapCell(v, c.width, hasDisplay);
            std::string& seen = HiColData[i - 1];
            if (v.size() > seen.size()) seen = v;
            continue;
          }
          value = v;
        }
      } else {
        double f = 0;
        try {
          f = v.size() <= 20 ? NewValueNum(i - 1, v) : iview::Num(Trim(v.substr(0, 20)));
        } catch (const std::exception& e) {
          HtmlLogError("CopyNewValuesToGrid", e.what());
          f = 0;
        }
        if (!(c.ZeroOff && f == 0)) {
          NumberCellText(c, v, f, value);
          if (hasDisplay) {
            parser->SetVarValue(c.VIndex, TypeLetter(c.datatype), value);
            value = EvalDisplayExpr(c.displayexprn);
          }
          if (iview::Equals(c.columnname, "app_desc") && !value.empty()) {
            if (!WkidFound || !wkid.empty()) {
              int32_t status = 0;
              // A status shown with decimals is still its whole number.
              if (!TryStrToInt(Trim(value), status)) status = static_cast<int32_t>(f);
              value = TGeneralFunctions::GetWFString(status);
            } else {
              value.clear();
            }
          }
        }
      }
      HtmlCellStyle();
      std::string& seen = HiColData[i - 1];
      if (value.size() > seen.size()) seen = value;
      std::string& cell = HtmlRowOut();
      if (HtmlStyleNow) {
        cell += HtmlStyleNow->cellHead;
      } else {
        cell += " <td width=\"";
        cell += IntToStr(c.width);
        cell += "\" height=\"";
        cell += rowheight;
        cell += "\"   ";
        cell += htmlfontstyle;
        cell += '>';
        cell += htmlSStyle1;
      }
      if (value.empty())
        cell.append("&nbsp;", 6);
      else
        AppendEscaped(cell, value);
      if (HtmlStyleNow) {
        cell += HtmlStyleNow->cellTail;
        HtmlRowEnd(cell, true);
      } else {
        cell += htmlSStyle2;
        cell += "</td>";
        HtmlRowEnd(cell);
      }
    }
    static const std::string kClose = "</tr>";
    HtmlRowLine(kClose);
    LastActiveRow = ActiveRow;
  } catch (const std::exception& e) {
    Trace(std::string("Error ") + e.what());
  }
}

void TGelmarQuery::HtmlCellStyle() {
  htmlSStyle1.clear();
  htmlSStyle2.clear();
  htmlfontstyle.clear();
  HtmlStyleNow = nullptr;
  if (!ColData) {
    htmlfontface.clear();
    htmlfontsize.clear();
    return;
  }
  TColData& c = *ColData;
  // Without rules the font text is never empty: the column's own font.
  if (c.cellFont && CellFontText(c).empty() && c.fontcolor.empty()) c.fontcolor = "ClBlack";
  const size_t k = static_cast<size_t>(c.columnno >= 0 ? c.columnno : 0);
  if (HtmlStyles.size() <= k) HtmlStyles.resize(k + 1);
  THtmlStyle& h = HtmlStyles[k];
  if (!h.made || h.fontcolor != c.fontcolor || h.fontname != c.fontname || h.alignment != c.alignment ||
      h.fontsize != c.fontsize || h.bold != c.fontbold || h.strike != c.fontstrike || h.underline != c.fontunderline ||
      h.italic != c.fontitalic) {
    h.fontcolor = c.fontcolor;
    h.fontname = c.fontname;
    h.alignment = c.alignment;
    h.fontsize = c.fontsize;
    h.bold = c.fontbold;
    h.strike = c.fontstrike;
    h.underline = c.fontunderline;
    h.italic = c.fontitalic;
    h.made = true;
    h.cellsMade = false;
    h.asciiMade = false;
    h.color = c.fontcolor;
    if (h.color.size() >= 2 && (h.color[0] == 'c' || h.color[0] == 'C') && (h.color[1] == 'l' || h.color[1] == 'L'))
      h.color.erase(0, 2);
    h.size = c.fontsize != 0 ? IntToStr(c.fontsize) : std::string();
    h.s1.clear();
    h.s2.clear();
    if (c.fontbold) {
      h.s1 += "<b>";
      h.s2 = "</b>";
    }
    if (c.fontstrike) {
      h.s1 += "<s>";
      h.s2.insert(0, "</s>");
    }
    if (c.fontunderline) {
      h.s1 += "<u>";
      h.s2.insert(0, "</u>");
    }
    if (c.fontitalic) {
      h.s1 += "<i>";
      h.s2.insert(0, "</i>");
    }
    h.style = "style = \"font-family :" + c.fontname + ";color:" + h.color + ";font-size:" + h.size + "pt;" +
              "text-align:" + c.alignment + "\" ";
  }
  if (h.width != c.width) {
    h.width = c.width;
    h.widthText = IntToStr(c.width);
    h.cellsMade = false;
  }
  if (!h.cellsMade || h.heightText != rowheight) {
    h.heightText = rowheight;
    h.cellHead = " <td width=\"" + h.widthText + "\" height=\"" + rowheight + "\"   " + h.style + ">" + h.s1;
    h.cellTail = h.s2 + "</td>\r\n";
    h.wrapHead = " <td width=\"" + h.widthText + "\" height=\"" + rowheight + "\" " + h.style + " >" + h.s1;
    h.wrapTail = h.s2 + "</font></td>\r\n";
    h.cellsMade = true;
  }
  // The cells, and the group and total rows that build on the face and
  // size, read the style's texts through HtmlStyleNow: nothing is copied
  // per cell.
  HtmlStyleNow = &h;
  HtmlFont.Style.Clear();
  if (c.fontbold) HtmlFont.Style.Include(fsBold);
  if (c.fontstrike) HtmlFont.Style.Include(fsStrikeOut);
  if (c.fontunderline) HtmlFont.Style.Include(fsUnderline);
  if (c.fontitalic) HtmlFont.Style.Include(fsItalic);
  if (HtmlFont.Name != c.fontname) HtmlFont.Name = c.fontname;
  if (c.fontsize != 0) HtmlFont.Size = c.fontsize;
}

double TGelmarQuery::HtmlWidth(const std::string& text) {
  if (HtmlTextWidth) return HtmlTextWidth(text, HtmlFont);
  return TTextMetrics::Instance().WidthPx(text, HtmlFont);
}

const std::array<double, 128>* TGelmarQuery::HtmlAsciiWidths() {
  if (!ColData || ColData->fontsize == 0 || ColData->columnno < 0 ||
      static_cast<size_t>(ColData->columnno) >= HtmlStyles.size())
    return nullptr;
  THtmlStyle& h = HtmlStyles[static_cast<size_t>(ColData->columnno)];
  if (!h.asciiMade) {
    // The same values the metrics give one by one, so a sum over them is
    // the sum the metrics make; HtmlCellStyle has just set the font.
    TTextMetrics& m = TTextMetrics::Instance();
    for (char32_t c = 0; c < h.ascii.size(); ++c) h.ascii[c] = m.CharWidthPt(c, HtmlFont);
    h.asciiMade = true;
  }
  return &h.ascii;
}

// How many of the text's first characters measure below the width: n from
// the text's length down while the first n characters are at least as
// wide. The metrics add the characters' advances from the first on, so
// the prefixes' widths are running sums, in the same order.
int TGelmarQuery::HtmlFitChars(const std::string& text, int32_t width, int& total) {
  total = iview::html::CharCount(text);
  if (HtmlTextWidth) {
    int n = total;
    while (n > 0 && HtmlWidth(text.substr(0, iview::html::CharsToBytes(text, n))) >= width) --n;
    return n;
  }
  if (HtmlFont.Size <= 0) return total;
  TTextMetrics& m = TTextMetrics::Instance();
  const std::array<double, 128>* ascii = HtmlAsciiWidths();
  double pt = 0;
  int n = 0;
  size_t i = 0;
  // Below this many points a prefix is surely narrower than the width; at
  // or above it the exact test in pixels decides, so the breaks stay where
  // the pixel test puts them.
  const double surelyBelow = width * 0.75 * (1 - 1e-9);
  while (i < text.size()) {
    char32_t cp = static_cast<unsigned char>(text[i]);
    if (cp < 0x80) {
      ++i;
      pt += ascii ? (*ascii)[cp] : m.CharWidthPt(cp, HtmlFont);
    } else {
      if (!NextUtf8(text, i, cp)) cp = 0xFFFD;
      pt += m.CharWidthPt(cp, HtmlFont);
    }
    if (pt >= surelyBelow && pt * 96.0 / 72.0 >= width) return n;
    ++n;
  }
  return n;
}

int32_t TGelmarQuery::HtmlWrapCell(const std::string& given, int32_t width, bool withdisplay) {
  HtmlCellStyle();
  // Every text cell of every row comes through here: the lines go straight
  // into the row's text, and a text is copied only when it has to be cut.
  thread_local std::string text;
  const std::string* shown = &given;
  if (withdisplay) {
    text = EvalDisplayExpr(ColData ? ColData->displayexprn : -1);
    shown = &text;
  }
  if (width <= 0) width = 150;
  std::string& cell = HtmlRowOut();
  if (HtmlStyleNow) {
    cell += HtmlStyleNow->wrapHead;
  } else {
    cell += " <td width=\"";
    cell += IntToStr(ColData ? ColData->width : width);
    cell += "\" height=\"";
    cell += rowheight;
    cell += "\" ";
    cell += htmlfontstyle;
    cell += " >";
    cell += htmlSStyle1;
  }
  bool plain = !HtmlTextWidth;
  for (size_t i = 0; plain && i < shown->size(); ++i) {
    const auto b = static_cast<unsigned char>((*shown)[i]);
    plain = b < 0x80 && b != '~' && b != '\r';
  }
  const int32_t count = plain ? HtmlWrapPlain(*shown, width, cell) : HtmlWrapLines(*shown, width, cell);
  if (HtmlStyleNow) {
    cell += HtmlStyleNow->wrapTail;
    HtmlRowEnd(cell, true);
  } else {
    cell += htmlSStyle2;
    cell += "</font></td>";
    HtmlRowEnd(cell);
  }
  return count;
}

// The lines of a text in general: characters of any size, a "~" or a
// carriage return ending a line, the widths from the measurer given.
int32_t TGelmarQuery::HtmlWrapLines(const std::string& given, int32_t width, std::string& out) {
  thread_local std::string text;
  text.assign(given);
  int32_t count = 0;
  do {
    int total = 0;
    int n = HtmlFitChars(text, width, total);
    if (n == 0) n = 10;
    // The break prefix may take a "~" out of the text.
    size_t end = n < total ? iview::html::WrapPrefixBytes(text, n) : text.size();
    // A "~" in the line ends it and is taken out; then the same for a
    // carriage return before it. What follows the line is the new text.
    for (char stop : {'~', '\r'}) {
      const size_t at = std::string_view(text).substr(0, end).find(stop);
      if (at == std::string_view::npos) continue;
      text.erase(at, 1);
      end = at;
    }
    // The line's own break prefix within n characters is the whole line:
    // it holds n characters at most.
    AppendEscaped(out, std::string_view(text).substr(0, end));
    out.append("<br>", 4);
    text.erase(0, end);
    ++count;
  } while (!iview::Blank(text));
  return count;
}

// The same lines for a text of ASCII characters without "~" or carriage
// return, as nearly every value is: one byte is one character and nothing
// is taken out, so the lines are cut from the text where it stands.
int32_t TGelmarQuery::HtmlWrapPlain(std::string_view text, int32_t width, std::string& out) {
  TTextMetrics& m = TTextMetrics::Instance();
  const bool measured = HtmlFont.Size > 0;
  const std::array<double, 128>* ascii = measured ? HtmlAsciiWidths() : nullptr;
  // As in HtmlFitChars: below this many points a prefix is surely
  // narrower than the width; at or above it the pixel test decides.
  const double surelyBelow = width * 0.75 * (1 - 1e-9);
  size_t pos = 0;
  int32_t count = 0;
  for (;;) {
    const size_t left = text.size() - pos;
    size_t n = left;
    if (measured) {
      double pt = 0;
      const char* const p = text.data() + pos;
      for (size_t k = 0; k < left; ++k) {
        const auto cp = static_cast<unsigned char>(p[k]);
        pt += ascii ? (*ascii)[cp] : m.CharWidthPt(cp, HtmlFont);
        if (pt >= surelyBelow && pt * 96.0 / 72.0 >= width) {
          n = k;
          break;
        }
      }
    }
    if (n == 0) n = 10;
    size_t end = left;
    if (n < left) {
      // The longest prefix of the n characters ending in a blank, comma or
      // period; all n when none does past the first character.
      end = n;
      for (size_t k = n - 1; k >= 1; --k) {
        const char c = text[pos + k];
        if (c == ' ' || c == ',' || c == '.') {
          end = k + 1;
          break;
        }
      }
    }
    AppendEscaped(out, text.substr(pos, end));
    out.append("<br>", 4);
    pos += end;
    ++count;
    bool blank = true;
    for (size_t k = pos; blank && k < text.size(); ++k) blank = static_cast<unsigned char>(text[k]) <= 32;
    if (blank) return count;
  }
}

// ---- page end and the test page -----------------------------------------------------------

void TGelmarQuery::HtmlPageEnd() {
  AddHtml(" </table>");
  AddHtml("</form>");
  AddHtml("</body>");
  AddHtml("</html>");
}

void TGelmarQuery::HtmlColumnRow() {
  AddHtml(" <table border=\"1\">");
  AddHtml("<tr>");
  for (const auto& c : Cols)
    if (!c->hidden) AddHtml(" <td width=\"" + IntToStr(c->width) + "\" height=\"20\" >" + c->ColumnHeading + "</td>");
  AddHtml("</tr>");
}

void TGelmarQuery::GridtoHtml() {
  TGeneralFunctions& g = *Context();
  const std::string name = "IvwHtml" + QueryCaption + ".html";
  if (!iview::html::PlainFileName(name))
    throw Exception("The iview caption \"" + QueryCaption + "\" cannot name a file");
  HtmlPage.reset();
  HtmlPageHead();
  HtmlHeadings("Test1", "Test2", "Test3");
  HtmlColumnRow();
  HtmlCopyNewValues();
  HtmlPageEnd();
  std::string text;
  for (int i = 0; i < HTML.Count(); ++i) {
    iview::html::AppendCp1252(text, HTML[i]);
    text += "\r\n";
  }
  WriteStringToFile(DataFilePath(g, g.StartPath + name), text);
}
