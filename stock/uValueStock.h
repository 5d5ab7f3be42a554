#pragma once
// TValueStock: the stock valuation of an item's movements (table STOCKVALUE)
// by moving weighted average ("w") or first in, first out ("f"), the stock
// check of a document and the age analysis of what is in stock.
//
// The application parser owns one for its whole life and sets `dbm` before
// every call. GetStockValue is a cursor over the item's movements: it loads
// them only when the item or location changes and then consumes one row per
// call, so a report whose rows are the item's movements in date order pays
// one query per item. The iview engine switches the cursor into query mode
// (all movements, not only those before the date) and resets it before
// each grid fill; GetCostRate and GetClosingStock walk afresh and leave the
// cursor where their walk stopped.

#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

class TDBManager;
class TXDS;
struct TConnection;

class TValueStock {
 public:
  TValueStock();
  TValueStock(const TValueStock&) = delete;
  TValueStock& operator=(const TValueStock&) = delete;
  ~TValueStock();

  // False bounds every movement query by the date asked; True loads all
  // movements of the item. Setting it resets the cursor and ParentDocId.
  bool QueryMode() const { return fQueryMode; }
  void SetQueryMode(bool value);
  // The next GetStockValue loads the movements again.
  void InitStock();

  // The value of the next movement of the item: a receipt's own value, an
  // issue of IssueQty at the running rate. pLocid blank or 0: every location.
  double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                       const std::string& pLocid);
  // The unit cost of an issue of IssueQty at DocDate (0 for IssueQty 0);
  // with ParentDocId set, the document's own movement is left out.
  double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                     const std::string& pLocid);
  // The closing quantity at DocDate ("f": what is open in the current
  // layer); the opening, receipt and issue totals are left in the fields.
  double GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                         const std::string& pLocid);
  // "T", or "Not enough stock on " and the first date on which the stock of
  // the item would go negative with the document (or its edit) in place.
  std::string CheckStock(const std::string& pitemid, const std::string& poldid, const std::string& docdate,
                         const std::string& olddate, const std::string& porm, const std::string& pqty,
                         const std::string& poldqty, const std::string& dec, const std::string& plocid,
                         const std::string& poldlocid);
  // Spreads the closing stock over the day ranges of PeriodStr ("0-30,31-60"),
  // the latest receipts first; the ranges and quantities are left in SRange,
  // ERange and RValue. Returns "".
  std::string GetStockAge(double ItemId, TDateTime DocDate, const std::string& PeriodStr,
                          const std::string& pLocid);

 private:
  bool fQueryMode = false;
  bool ReadValues = false;
  double OldItemId = 0;
  double OldLocid = 0;
  std::unique_ptr<TXDS> StockValue;
  std::unique_ptr<TXDS> stockplus;
  std::unique_ptr<TXDS> work;
  double FIFOStartId = 0;
  std::string CancelStr;
  int csdec = 2;
  // The connection the datasets and the cancel probe belong to: the column
  // cancel is looked for once per connection, not once per report cell.
  const TConnection* fConnection = nullptr;

 public:
  TDBManager* dbm = nullptr;  // not owned
  double ParentDocId = 0;
  double TotalValue = 0, TotalQty = 0;
  double IQty = 0;
  double IssueRate = 0;
  double Rec_StockQty = 0, Rec_StockValue = 0;
  double Iss_StockQty = 0, Iss_StockValue = 0;
  double Op_StockQty = 0, Op_StockValue = 0;
  TStringList SRange, ERange, RValue;

 private:
  // The common start of every operation: the connection checked, the
  // cancel filter known, the movement cursor made. Returns the location.
  double Start(const std::string& pLocid);
  void SetCancelStr();
  // Opens the average cursor, or the FIFO movement and receipt cursors.
  void OpenMovements(bool fifo, double item, double loc, TDateTime date);
  void ReloadAverage(double item, double loc, TDateTime date, double IssueQty);
  double NextAverage(double item, double IssueQty);
  void ReloadFIFO(double item, double loc, TDateTime date);
  void ConsumeLayers(double item, TDateTime date, double q);
  double NextFIFO(double item, TDateTime DocDate, double IssueQty);
  double FIFOIssueValue(double item, TDateTime date, double q);
  std::string CheckBalance(double item, double loc, TDateTime date, const std::string& porm, double delta);
  std::string CheckDateChange(double item, double loc, TDateTime newdate, TDateTime olddate,
                              const std::string& porm, double qty, double oldqty);
  double RoundQty(double x);

  // The FIFO walk to date shared by the reload and the cost rate.
  void WalkFIFO(double item, TDateTime date, bool stopAtOwnDocument);
  // The receipts cursor from the current layer on, as it stood.
  double IssueValueOnCopy(double item, TDateTime date, double q);
  double AverageCostValue(double item, TDateTime date, double IssueQty);
  double FIFOCostValue(double item, TDateTime date, double IssueQty);
  double AverageClosing(double item, TDateTime date);
  double FIFOClosing(double item, TDateTime date);
  // The balance statement of the kind on ds, its parameters assigned.
  void OpenBalance(TXDS& ds, double item, double loc, TDateTime date);
  void OpenLaterMovements(double item, double loc, TDateTime date);
  void Receive(double qty, double value, bool signedRate);
  void Issue(double q);
  void StartLayer(TXDS& ds);
  bool AtOwnDocument() const;
  void ResetTotals();
};
