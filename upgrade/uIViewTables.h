#pragma once
// Copies stored iview definitions into the relational definition tables
// IVIEWMAIN, IVIEWCOLS, IVIEWSUBTOTALS, IVIEWBUTTONS, IVIEWPARAMS and
// IVIEWSQL, every row keyed by the iview's name. The stored definition
// stays the master: an iview's rows are deleted and written again each time
// it is converted.
//
// Every failure goes to the error log, the trace and "iviewtbl.txt" (in the
// start folder, truncated when the converter is made); the walk goes on
// with the next part or iview, and Failed tells the caller that one did.

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TQnProvider;
class TXDS;

class TIViewTables {
 public:
  // Raises when "iviewtbl.txt" cannot be made.
  explicit TIViewTables(TQnProvider* zyv);
  TIViewTables(const TIViewTables&) = delete;
  TIViewTables& operator=(const TIViewTables&) = delete;
  ~TIViewTables();

  // Converts every stored iview.
  void UpdateIViewTables();
  // Converts the iview whose root element is enode; raises what a step raises.
  void InsertIntoIViewTables();

  IXMLNode enode;
  // The caller's progress text; optional.
  std::function<void(const std::string&)> pnlBtm;
  // Set when something was reported since the converter was made.
  bool Failed = false;

 private:
  void Report(const std::string& method, const std::string& message);
  std::string Q(const std::string& s) const;
  // One row: the columns of add, then an update under where when a row
  // meets it, else an insert.
  void Row(const std::string& table, const std::string& where, const std::function<void(TXDS&)>& add);
  void DeleteRecordsInIviewTables();
  void InsertIntoIViewMainTable();
  void InsertIntoIViewColsTable();
  void InsertIntoIviewSubTotalsTable();
  void InsertIntoIviewButtonsTable();
  void InsertIntoIviewParamsTable();
  void InsertIntoIviewSqlTable();

  TQnProvider* qnpro;
  std::unique_ptr<TXDS> cxds, ixds;
  std::string iname, icaption, errorstr;
  IXMLDocument doc;
  std::ofstream ErrorFile;
  TStringList SQL_LIST;
};
