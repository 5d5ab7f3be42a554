#pragma once
// Text documents for a dot-matrix printer whose lines are already laid out:
// directives written as "</NAME ...>" tags inside the lines mark the page
// header and footer, the table header and footer, the report footer, the
// page length, page breaks and the page number. The lines are gathered in
// an output list; inside tables the class breaks pages itself and repeats
// the sections; the document's command block gives printer command lines at
// every page start and end. StartPrint saves the output list as the printer
// file (a scheduled run) or prints it raw through the print sink.

#include <functional>
#include <memory>
#include <string>

#include "markup/UDosPrint.h"
#include "platform/rtl/Classes.h"

class TDosPrintDoc : public TDosPrint {
 public:
  explicit TDosPrintDoc(TDBManager* dbMan);
  ~TDosPrintDoc() override;

  void StartPrint() override;
  void PrintString(const std::string& Str) override;

  // Appends the command lines of one event ("<pagestart>", ...) to the
  // output list; true when it appended any.
  bool ProcessCommand(const std::string& evnt);
  void RevPos();
  void SetFPath(const std::string& Value);

  // ---- the lists, owned
  std::unique_ptr<TStringList> TempStrList, PrintPgStrList, PHStrList, PFStrList, THStrList, TFStrList, RFStrList;

  bool PgHeader = false, PgFooter = false, TabHeader = false, TabFooter = false, RepFooter = false;
  bool Table = false;
  bool PageSkip = true;
  bool StartDirectiveFound = false;
  bool PgNoTagFound = false;
  bool WritePgNo = false;
  bool PgNoWritten = false;
  int LinesPrinted = 0;
  int oldLinesPrinted = 0;
  int PgNo = 0;
  int LinesPerPage = 72;
  int forcount = 0, revcount = 0;
  bool zerodir = false;
  int deltill = -1;
  // The document's command block; the template filler owns it.
  TStringList* Commands = nullptr;

  // The n of "dpfile" + n + ".txt", 0 to 98; random unless a caller sets it.
  std::function<int()> RandomNo;

  // ---- the steps
  void ScanTags(const std::string& line);
  void ReadTag(const std::string& tag);
  void ReadLinesPerPage(const std::string& rest);
  void SetPageLength(int n);
  void ReverseFeed();
  void CheckTableSpace();
  void BreakPage();
  void EndPage();
  void AddTableFooter();
  void AddPageFooter();
  void AddReportFooter();
  std::string PageNoText(const std::string& tag);
  void AddPageNoLine(const std::string& line);
  void FinishDocument();
  void BlankEndOfFileLines();
  std::string PrepareBatchFile(int n);

 private:
  void Print(const std::string& line);
  void AddCounted(const TStringList& lines);
  void DeleteEndOfFileLine();
  void DocMessage(const std::string& method, const std::string& text);
};
