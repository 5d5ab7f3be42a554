// Tables of the markup: the stored header and its columns, rows of cells,
// frame lines, and the page break a nearly full page forces at a row end.

#include <algorithm>
#include <cmath>

#include "markup/UPrintReport.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

TColumnInfoRecord& TPrintReport::Column(int index) {
  if (index < 0 || index >= static_cast<int>(ColList.size()))
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return *ColList[static_cast<size_t>(index)];
}

void TPrintReport::PrintTableHeader() {
  TH.y = YPos;
  YPos += Scaled(4);
  MeasureLineHeight(THString);
  ColList.clear();
  ColIndex = 0;
  WalkStored(THString, "{/THEND}", true, TWalkEnd::BeforeLastChar);
}

void TPrintReport::TagTCol(const std::string& params) {
  TableHeader = true;
  const std::string up = Trim(UpperCase(params));
  const auto value = [&](const char* p) { return Trim(GetParamValue(up, p)); };
  auto col = std::make_unique<TColumnInfoRecord>();
  col->Index = ColIndex;
  col->XPosition = ColList.empty() ? TH.x : ColList.back()->XPosition + ColList.back()->Width;
  col->YPosition = YPos;
  col->Font = std::make_unique<TFont>();
  const std::string fontName = value("FONTNAME"), size = value("FONTSIZE"), colour = value("FONTCOLOR");
  if (!fontName.empty()) col->Font->Name = fontName;
  if (!size.empty()) col->Font->Size = StrToInt(size);
  if (!colour.empty()) col->Font->Color = StringToColor(colour);
  col->Font->Style = GetFontStyle(up);
  const std::string width = value("WIDTH");
  col->Width = width.empty() ? 0 : Scaled(StrToInt(width));
  col->Alignment = value("ALIGN");
  col->Line = UpperCase(Trim(GetParamValue(params, "VLINE"))) != "FALSE";
  ColList.push_back(std::move(col));
  const std::string caption = GetParamValue(params, "VALUE");
  if (!caption.empty()) {
    TCanvas& c = Canvas();
    if (!fontName.empty()) c.Font.Name = fontName;
    if (!size.empty()) c.Font.Size = StrToInt(size);
    c.Font.Color = clBlack;
    c.Font.Style.Clear();
    c.Font.Style.Include(fsBold);
    CenterInColumn(*ColList.back(), caption);
  }
  ++ColIndex;
}

void TPrintReport::TagTColEnd(const std::string& params) {
  YPos += TRFontHeight + Scaled(6) + Scaled(TrailingSpace);
  Canvas().Font.Style.Exclude(fsBold);
  // Compared as written: "LINE=false" still draws the line.
  DrawHeaderLines(Trim(GetParamValue(params, "LINE")) != "FALSE");
}

void TPrintReport::DrawHeaderLines(bool drawBottom) {
  const int left = Column(0).XPosition;
  int right = left;
  for (const auto& c : ColList) right = std::max(right, c->XPosition);
  DrawLine(left, TH.y, right, TH.y, LineWidth);
  for (const auto& c : ColList)
    if (c->Line) DrawLine(c->XPosition, TH.y, c->XPosition, YPos, LineWidth);
  if (drawBottom) DrawLine(left, YPos, right, YPos, LineWidth);
  LastTDYPos = YPos;
}

void TPrintReport::DrawRowLines(bool drawBottom) {
  const int left = Column(0).XPosition;
  int right = left;
  for (const auto& c : ColList) right = std::max(right, c->XPosition);
  for (const auto& c : ColList)
    if (c->Line) DrawLine(c->XPosition, LastTDYPos, c->XPosition, YPos, LineWidth);
  if (drawBottom) DrawLine(left, YPos, right, YPos, LineWidth);
  LastTDYPos = YPos;
}

void TPrintReport::TagTRStart() {
  TRFontHeight = 0;
  if (!THString.empty()) {
    TableDataIndex = 0;
    XPos = FLeftMargin;
    YPos += Scaled(4);
  }
  if (ChangeFont) {
    Canvas().Font = *OldFont;
    ChangeFont = false;
  }
}

void TPrintReport::TagTD(const std::string& params) {
  TColumnInfoRecord& col = Column(TableDataIndex);
  XPos = col.XPosition + 10;
  TCanvas& c = Canvas();
  // Most cells name no font: one look spares the three.
  const bool fonted = params.find("FONT") != std::string::npos;
  const std::string fontName = fonted ? Trim(GetParamValue(params, "FONTNAME")) : std::string();
  const std::string size = fonted ? Trim(GetParamValue(params, "FONTSIZE")) : std::string();
  const std::string colour = fonted ? Trim(GetParamValue(params, "FONTCOLOR")) : std::string();
  c.Font.Name = fontName.empty() ? col.Font->Name : fontName;
  c.Font.Size = size.empty() ? col.Font->Size : StrToInt(size);
  c.Font.Color = colour.empty() ? col.Font->Color : StringToColor(colour);
  const TFontStyles style = GetFontStyle(params);
  c.Font.Style = style.Empty() ? col.Font->Style : style;
  const std::string text = GetParamValue(params, "VALUE");
  if (TableHeader) {
    c.Font.Style.Include(fsBold);
    c.Font.Color = clBlack;
    CenterInColumn(col, text);
  } else if (!THString.empty()) {
    if (col.Alignment == "LEFT")
      TextAt(col.XPosition + 5, YPos, text);
    else if (col.Alignment == "RIGHT")
      RightInColumn(col, text);
    else if (col.Alignment == "CENTER")
      CenterInColumn(col, text);
  }
  ++TableDataIndex;
}

void TPrintReport::TagTREnd(const std::string& params) {
  if (!THString.empty()) {
    TableDataIndex = 0;
    if (ColList.empty()) TRFontHeight = MaxFontHeight;
    YPos += TRFontHeight + Scaled(6) + Scaled(TrailingSpace);
    const bool drawBottom = UpperCase(Trim(GetParamValue(params, "LINE"))) != "FALSE" || SendTotal;
    if (!ColList.empty()) DrawRowLines(drawBottom);
  } else {
    YPos += FontHeight + Scaled(4);
    XPos = FLeftMargin;
  }
  if (SendTotal) {
    // The font in force goes over the break and is put back at the next row.
    *OldFont = Canvas().Font;
    ChangeFont = true;
    NewPage();
    SendTotal = false;
  } else if (!PrintToCanvas) {
    CheckSendTotal();
  }
}

void TPrintReport::TagReportEnd() {
  if (THString.empty()) return;
  YPos += TRFontHeight + Scaled(6);
  if (!ColList.empty()) DrawRowLines(true);
}

void TPrintReport::CheckSendTotal() {
  if (PgFooter) {
    if (YPos > FBottomMargin - FooterHeight) SendTotal = true;
  } else if (YPos > FBottomMargin - static_cast<int>(std::lrint(FBottomMargin * 0.1))) {
    SendTotal = true;
  }
}

void TPrintReport::UpdateRowHeight() {
  TCanvas& c = Canvas();
  if (FPreview)
    TRFontHeight = std::max({TRFontHeight, c.GetTextMetrics().tmHeight, row_height});
  else
    RowHeightFromCell(c.TextHeight("h"));
}

void TPrintReport::RowHeightFromCell(int cell) {
  // A printed row is as high as its font's cell, scaled by row_height in
  // eighteenths when that is set.
  int h = cell;
  if (row_height > 0) h = static_cast<int>(std::lrint(h * row_height / 18.0));
  TRFontHeight = std::max({TRFontHeight, h, row_height});
}

void TPrintReport::CenterInColumn(TColumnInfoRecord& col, const std::string& text) {
  const int w = Canvas().TextWidth(text);
  TextAt(col.XPosition + col.Width / 2 - w / 2, YPos, text, w);
}

void TPrintReport::RightInColumn(TColumnInfoRecord& col, const std::string& text) {
  const int w = Canvas().TextWidth(text);
  TextAt(col.XPosition + col.Width - w - 5, YPos, text, w);
}

int TPrintReport::TableLeft(int w) {
  if (w < PgWidth - FLeftMargin) {
    const int x = (PgWidth - static_cast<int>(std::lrint(PgWidth * 0.05))) / 2 + FLeftMargin - w / 2;
    return x < 0 ? FLeftMargin : x;
  }
  return FLeftMargin;
}
