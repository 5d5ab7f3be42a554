#pragma once
// Text-mode documents for dot-matrix printers: a tagged line template whose
// placeholders are filled from the transaction in memory and from the print
// definition's datasource SQLs, table rows repeated into row slots, the
// result laid out in pages (fixed pages copied, or rows flowing over pages)
// with running totals and page numbers, and saved as a text file in the
// system's 8-bit code page, one entry per line ended by CR LF, printer codes
// kept. Widths count characters.
//
// The caller creates the object, sets the public fields, calls PrepareDoc
// once and, in an interactive run, Print; then frees it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TDBManager;
class TGeneralFunctions;
class TStoreData;
class TValidate;
class TXDS;

// One total of a table heading or footer.
struct TPreProc {
  // The total marker "<#" + table + "." + source + "." + field + ">".
  std::string name;
  std::string fieldname;
  long double value = 0;
  int32_t width = 0;
};
using pPreProc = TPreProc*;

// One "<table" block of the template.
struct TTable {
  std::string name, source;
  TStringList th;
  // Row template lines, each with name + source (the slot marker) in front.
  TStringList td;
  TStringList tdmerge, tf;
  // The filled body lines, one entry per output line.
  TStringList value;
  std::vector<std::unique_ptr<TPreProc>> ppList;
};
using PTable = TTable*;

// The lines of a template file, decoded as the installation may have
// written it (a byte-order mark, UTF-8, or the 8-bit code page).
void LoadTemplateLines(const std::string& FileName, TStringList& Lines);

class TDosObject {
 public:
  TDosObject();
  ~TDosObject();
  TDosObject(const TDosObject&) = delete;
  TDosObject& operator=(const TDosObject&) = delete;

  TStringList cpslist, crslist, crelist;
  TStringList phlist, pflist, rhlist, rflist;
  TStringList pretemplatelist, posttemplatelist;
  int32_t totalpages = 1;
  bool incmd = false, inph = false, inrh = false, inpf = false, inrf = false, inth = false, intf = false,
       intable = false, intdmerge = false;
  bool incps = false, incrs = false, incre = false;
  int32_t lpp = 66;
  TStringList runtblslist;
  int32_t rowNumber = 0;
  std::string FType;
  std::vector<std::unique_ptr<TTable>> pTableList;
  PTable ptbl = nullptr;
  pPreProc pp = nullptr;
  std::vector<std::unique_ptr<TXDS>> pCDSList;
  std::string totalpageslno;
  bool bpretemplate = true;
  bool bstreppage = false, bstpagerep = false;
  bool bendreppage = false, bendpagerep = false;
  int32_t insrepindex = 0;
  TStringList sList, valsList;

  // ---- set by the caller
  TStringList FormatLines;
  bool AutoSize = false;
  bool AutoGrow = false;
  std::string LinesPerPage = "66";
  TStoreData* StoreData = nullptr;  // not owned
  IXMLNode DSourceNode;
  TDBManager* dbm = nullptr;        // not owned
  TValidate* validate = nullptr;    // not owned
  TStringList PrintString;
  std::string formname;
  bool PrintMode = false;

  // Builds PrintString and saves it: in a service run as formname + ".txt"
  // (a name outside the start folder and "allowedfolders" is refused before
  // anything is written), else as "dpfile.txt" in the start folder.
  void PrepareDoc();
  // Prints the saved document: a copy "DPfile" + NN + ".txt" (NN random,
  // 0 to 98), the installation's batch files rewritten, and the copy sent
  // raw to the default queue or to the queue that "PrinterDetails.txt"
  // names. Failures reach the user as messages.
  void Print();
  void Print(int RandomNo);

  // ---- the steps
  void AddtoStrList(const std::string& linestr);
  void SQLtoCDSList();
  void FreeAllXDS();
  void CalculateRecordCount();
  void FillTableValues();
  std::string ReplaceLine(const std::string& LineStr, const std::string& Source);
  std::string ReplaceValue(const std::string& FName);
  std::string ReplaceValue(const std::string& FName, const std::string& Source);
  int AddNewLines(const std::string& str, TStringList& strList);
  std::string ProcessCommand(const std::string& cmd);

  void PreparePages();
  void WritePageHeader();
  void WritePageFooter();
  void WriteReportHeader();
  void WriteReportFooter();
  void InsertReportHeader(int j);
  void InsertReportFooter(int j);
  void WriteTable();
  void CopyPages();
  void AutoGrowTable();
  void ReplaceTableLines();
  void LinestobeDeleted();
  void ReplaceTotalPageNumber();
  void ReplacePageTotals();
  std::string RemoveSplCharInPreview(const std::string& LineStr);
  std::string ModifyHandleFile(int RandomNo);

 private:
  TGeneralFunctions& gf() const;
  void Message(const std::string& method, const std::string& text);
  void ReadTemplate();
  bool ReadTag(const std::string& line);
  void ParseTableTag(const std::string& line);
  std::string MarkTotals(const std::string& line);
  std::string MarkRowTotals(int tableIndex, const std::string& row);
  std::string FitToWidth(const std::string& value, int width) const;
  std::string DatasetValue(const std::string& name, const std::string& source);
  void AddPageNumberLine(int n, const std::string& count, bool remember);
  void SaveDocument(const std::string& path) const;
};
