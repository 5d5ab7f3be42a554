#pragma once
// What the print-markup tests share: a canvas with fixed metrics that records
// every drawing call, put behind the process's printer for one test; a run
// context in a start folder of its own; and a print object on it.
//
// Metrics at 600 pixels per inch: every character is 4 pixels per point
// wide (5 when bold), every text 10 pixels per point high, with a line gap
// of 1 pixel per point. An 8-point text is 32 pixels a character and 80
// high, so positions can be worked out by hand.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UPrintReport.h"
#include "platform/canvas/Canvas.h"
#include "platform/print/Printer.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"
#include "tests/support/TestSupport.h"

namespace printtest {

class TRecordingCanvas : public TCanvas {
 public:
  TRecordingCanvas() : TCanvas(600) {}

  // "T x,y text", "L x1,y1-x2,y2 wN", "R x1,y1-x2,y2", "BeginDoc", "NewPage",
  // "EndDoc"; the font and brush of each text in Fonts/Brushes beside it.
  std::vector<std::string> Calls;
  std::vector<TFont> Fonts;
  std::vector<TColor> Brushes;

  void LineTo(int X, int Y) override {
    Add("L " + Pt(PenPos.x, PenPos.y) + "-" + Pt(X, Y) + " w" + std::to_string(PenWidth));
    PenPos = {X, Y};
  }
  void Rectangle(int X1, int Y1, int X2, int Y2) override { Add("R " + Pt(X1, Y1) + "-" + Pt(X2, Y2)); }
  // Bold and a brush other than white are named after the text.
  void TextOut(int X, int Y, const std::string& Text) override {
    Add("T " + Pt(X, Y) + " " + Text + (Font.Style.Contains(fsBold) ? " /B" : "") +
        (BrushColor != clWhite ? " bg=" + ColorToString(BrushColor) : ""));
  }
  int TextWidth(const std::string& Text) override { return TextWidthOf(Text); }
  int TextWidthOf(std::string_view Text) override {
    return static_cast<int>(Text.size()) * Font.Size * (Font.Style.Contains(fsBold) ? 5 : 4);
  }
  int TextHeight(const std::string&) override { return Font.Size * 10; }
  TTextMetric GetTextMetrics() override { return {Font.Size * 10, Font.Size}; }
  void BeginDoc() override { Add("BeginDoc"); }
  void NewPage() override { Add("NewPage"); }
  void EndDoc() override { Add("EndDoc"); }

  // Only the calls of one kind ("T", "L").
  std::vector<std::string> Of(char kind) const {
    std::vector<std::string> out;
    for (const auto& c : Calls)
      if (c.size() > 1 && c[0] == kind && c[1] == ' ') out.push_back(c);
    return out;
  }

 private:
  static std::string Pt(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  void Add(const std::string& s) {
    Calls.push_back(s);
    Fonts.push_back(Font);
    Brushes.push_back(BrushColor);
  }
};

// A start folder, a service-run context in it and the recording canvas
// behind the printer, which has no queue: its paper is A4, 4960 by 7015
// pixels.
class PrintTest : public qntest::TempStartFolder {
 protected:
  PrintTest() {
    mgr.gf->IsService = true;
    mgr.gf->StartPath = StartPath();
    mgr.gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    oldHost_ = Printer().Host;
    // A server nobody listens on: no queue, whatever the machine has.
    Printer().Host = "127.0.0.1:9";
    Printer().Reset();
    auto c = std::make_unique<TRecordingCanvas>();
    canvas = c.get();
    Printer().SetCanvas(std::move(c));
    SetNowClock([] { return EncodeDate(2026, 3, 4) + EncodeTime(10, 30, 0, 0); });
  }
  ~PrintTest() override {
    pr.reset();
    Printer().SetCanvas(nullptr);
    Printer().Host = oldHost_;
    Printer().Reset();
    SetNowClock(nullptr);
  }

  // Local settings as "qnprops.xml" holds them.
  void LocalSettings(const std::string& xml) {
    WriteFile("qnprops.xml", xml);
    mgr.gf->QnProps = LoadXMLDocument(StartPath() + "qnprops.xml");
    mgr.gf->LocalProps = mgr.gf->QnProps->DocumentElement();
  }
  TPrintReport& Make() {
    pr = std::make_unique<TPrintReport>(&mgr);
    return *pr;
  }
  // A new canvas and print object, for the next case of a table.
  void Fresh() {
    pr.reset();
    auto c = std::make_unique<TRecordingCanvas>();
    canvas = c.get();
    Printer().SetCanvas(std::move(c));
  }
  // Lays the lines out on the object made last (or a new one).
  TPrintReport& Layout(const std::vector<std::string>& lines, int pageHeight = 0) {
    TPrintReport& p = pr ? *pr : Make();
    p.page_height = pageHeight;
    p.SetPreview(true);
    for (const auto& l : lines) p.PrintString(l);
    return p;
  }
  // The page file as text: records separated by "|", "¿" shown as "~".
  std::string PageFile() const {
    std::string bytes = ReadFile("Preview.txt"), out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        out += '|';
        ++i;
      } else if (static_cast<unsigned char>(bytes[i]) == 0xBF) {
        out += '~';
      } else {
        out += bytes[i];
      }
    }
    return out;
  }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  TDBManager mgr;
  TRecordingCanvas* canvas = nullptr;
  std::unique_ptr<TPrintReport> pr;

 private:
  std::string oldHost_;
};

}  // namespace printtest
