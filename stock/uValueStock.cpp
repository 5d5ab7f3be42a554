/*
 * Values stock from the rows of STOCKVALUE by moving weighted average or first in, first out,
 * tests whether a posting would drive a balance below zero, and spreads the stock on hand over age
 * ranges. A valuation walks one item's movements in date order and keeps quantity, value and rate
 * in shared members; first in, first out has a second cursor on the receipts. GetStockValue goes
 * on from where the last call stopped while item and location stay the same, so the order of calls
 * matters. The stock checks leave those totals alone.
 */
#include "stock/uValueStock.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"

namespace {

// A movement without a cancel mark is not cancelled: "<> 'T'" alone would
// drop every row whose column is null.
constexpr const char* kCancelFilter = " and (CANCEL is null or CANCEL <> 'T') ";

double Num(TXDS& ds, const char* column) { return ds.fieldbyname(column)->AsFloat(); }
TDateTime RowDate(TXDS& ds) { return ds.fieldbyname("docdate")->AsDateTime(); }
std::string Pm(TXDS& ds) { return LowerCase(ds.fieldbyname("plusorminus")->AsString()); }

// The row is the walk's: the cursor holds a row of the item dated not later
// than the walk's date.
bool InWalk(TXDS& ds, double item, TDateTime date) {
  return !ds.eof() && Num(ds, "itemid") == item && RowDate(ds) <= date;
}

// A receipts cursor's position, to be put back after a valuation on a copy.
struct TPosition {
  explicit TPosition(TXDS& ds) : q(ds.DriverQuery()), rec(q ? q->RecNo() : 0) {}
  void Restore() const {
    if (!q) return;
    if (rec > 0) {
      q->MoveTo(rec);
    } else {
      q->Last();
      q->Next();
    }
  }
  TSqlQuery* q;
  int rec;
};

}  // namespace

TValueStock::TValueStock() = default;
TValueStock::~TValueStock() {
  for (auto* ds : {&StockValue, &stockplus, &work})
    if (*ds) (*ds)->close();
}

// The mode decides which rows OpenMovements reads, so the remembered item is dropped and the next
// GetStockValue for an item id other than 0 loads afresh.
void TValueStock::SetQueryMode(bool value) {
  fQueryMode = value;
  OldItemId = 0;
  ParentDocId = 0;
}

void TValueStock::InitStock() { OldItemId = 0; }

// ---- common start ------------------------------------------------------------------------

double TValueStock::Start(const std::string& pLocid) {
  if (!dbm || !dbm->Connection)
    throw Exception("Database connection not established. Please varify connection parameters and DB connectivity");
  if (dbm->Connection != fConnection) {
    // Datasets belong to their connection: a new one starts afresh.
    StockValue.reset();
    stockplus.reset();
    work.reset();
    OldItemId = 0;
    // The cancel filter is worked out per connection, since the stockvalue table of another
    // database may lack the column.
    SetCancelStr();
    fConnection = dbm->Connection;
  }
  const double loc = dbm->gf->strtofloatz(pLocid);
  if (!StockValue)
    StockValue = std::make_unique<TXDS>("StockValue" + IntToStr(static_cast<int64_t>(dbm->gf->Gen_id("", 0))),
                                        nullptr, dbm->Connection, dbm->gf);
  return loc;
}

void TValueStock::SetCancelStr() {
  work = dbm->GetXDS(std::move(work));
  work->Setbuffered(true);
  work->close();
  // Opened for its column list; whether a row comes back is not looked at. Without a cancel column
  // the filter stays empty, as naming it would make the statement fail.
  work->SetStatement("Select * from stockvalue where stockvalueid = 0");
  work->open();
  CancelStr = work->Fields()->FindField("cancel") >= 0 ? kCancelFilter : "";
  work->close();
}

void TValueStock::OpenMovements(bool fifo, double item, double loc, TDateTime date) {
  // Query mode reads without a date limit, so one open can serve calls for later dates and the
  // walks stop by InWalk instead. Parameters are bound by position as item, date, location, and
  // the texts below must name them in that order.
  const bool all = fQueryMode;
  const bool atLoc = loc != 0;
  auto open = [&](TXDS& ds, const std::string& head, const std::string& tail) {
    ds.Setbuffered(true);
    ds.close();
    ds.SetStatement(head + CancelStr + tail);
    int n = 0;
    ds.AssignParam(n++, FloatToStr(item), "n");
    if (!all) ds.AssignParam(n++, DateTimeToStr(date), "d");
    if (atLoc) ds.AssignParam(n++, FloatToStr(loc), "n");
    ds.open();
  };
  if (!fifo) {
    std::string head =
        all ? "SELECT * FROM STOCKVALUE where ITEMID= :i " : "Select * from STOCKVALUE where ITEMID= :i and DOCDATE <= :d ";
    if (atLoc) head += "and LOCID=:l ";
    open(*StockValue, head, all ? "order by DOCDATE, DOCTIME" : " order by DOCDATE, DOCTIME");
    return;
  }
  if (all)
    open(*StockValue, atLoc ? "Select * from STOCKVALUE where itemid= :i and locid=:l" : "Select * from STOCKVALUE where itemid= :i",
         " order by DocDate, DOCTIME");
  else
    open(*StockValue,
         atLoc ? "Select * from STOCKVALUE where ITEMID = :i and DOCDATE <= :d and LOCID=:l"
               : "Select * from STOCKVALUE where ITEMID = :i and DOCDATE <= :d",
         " order by DOCDATE, DOCTIME");
  if (!stockplus) stockplus = std::make_unique<TXDS>("Stockplus", nullptr, dbm->Connection, dbm->gf);
  // The receipts come under the same filters and sort order as the main cursor, so the first row
  // here is the first receipt the walk meets.
  const std::string receipt = dbm->gf->SQLLower + "(plusorminus) = 'p'";
  open(*stockplus,
       std::string("Select * from STOCKVALUE where itemid= :i and ") + (all ? "" : "docdate <= :d and ") + receipt +
           (atLoc ? " and locid=:l" : ""),
       " order by DocDate, DOCTIME");
}

// ---- arithmetic --------------------------------------------------------------------------

void TValueStock::Receive(double qty, double value, bool signedRate) {
  // The rate is the average over what is held: 10 for 100 and then 10 for 140 give a rate of 12.
  // At a quantity of 0 the former rate stays for later issues. Without signedRate the rate cannot
  // turn negative: a value of -50 on a quantity of 10 gives 5, not -5.
  TotalQty += qty;
  TotalValue += value;
  if (TotalQty != 0) IssueRate = signedRate ? TotalValue / TotalQty : std::fabs(TotalValue) / std::fabs(TotalQty);
}

void TValueStock::Issue(double q) {
  TotalQty -= q;
  TotalValue -= q * IssueRate;
}

void TValueStock::StartLayer(TXDS& ds) {
  // An id other than 0 also marks that a first layer has been found; the layer code returns early
  // while it is 0.
  FIFOStartId = Num(ds, "stockvalueid");
  Receive(Num(ds, "qty"), Num(ds, "stockvalue"), false);
}

bool TValueStock::AtOwnDocument() const {
  // Looks at the row the cursor has just moved to, so a walk can stop ahead of the document being
  // valued. A ParentDocId of 0 turns the test off.
  return ParentDocId > 0 && !StockValue->eof() && Num(*StockValue, "sourceid") == ParentDocId;
}

void TValueStock::ResetTotals() {
  TotalQty = TotalValue = IssueRate = 0;
  Rec_StockQty = Rec_StockValue = Iss_StockQty = Iss_StockValue = Op_StockQty = Op_StockValue = 0;
}

// ---- moving weighted average -------------------------------------------------------------

void TValueStock::ReloadAverage(double item, double loc, TDateTime date, double IssueQty) {
  // Builds the totals up to the given date and leaves the cursor on the first row not yet counted,
  // which is where NextAverage goes on.
  OpenMovements(false, item, loc, date);
  TotalQty = TotalValue = IssueRate = Op_StockQty = Op_StockValue = 0;
  TXDS& ds = *StockValue;
  ds.first();
  while (InWalk(ds, item, date)) {
    if (Pm(ds) == "p") {
      Receive(Num(ds, "qty"), Num(ds, "stockvalue"), true);
    } else {
      // The stop at the end of the loop looks one row ahead, so the own document can be met here
      // just as the walk's first row; it then counts with the quantity passed in.
      const bool own = ParentDocId > 0 && Num(ds, "sourceid") == ParentDocId;
      IQty = own ? IssueQty : Num(ds, "qty");
      Issue(IQty);
    }
    Op_StockQty = TotalQty;
    Op_StockValue = TotalValue;
    ds.next();
    if (AtOwnDocument()) break;
  }
}

// Values one movement and moves on by one row, so calls have to come in the order of the
// movements. An issue returns IssueQty at the current rate, while the totals go down by the row's
// stored quantity. With no row left, the totals stay as they are.
double TValueStock::NextAverage(double item, double IssueQty) {
  double r = IssueRate * IssueQty;
  TXDS& ds = *StockValue;
  if (!ds.eof() && Num(ds, "itemid") == item) {
    if (Pm(ds) == "p") {
      r = Num(ds, "stockvalue");
      Receive(Num(ds, "qty"), r, false);
    } else {
      Issue(Num(ds, "qty"));
      r = IssueRate * IssueQty;
    }
    ds.next();
  }
  return r;
}

double TValueStock::AverageCostValue(double item, TDateTime date, double IssueQty) {
  TotalQty = TotalValue = IssueRate = 0;
  TXDS& ds = *StockValue;
  if (!ds.isempty()) ds.first();
  while (InWalk(ds, item, date)) {
    if (Pm(ds) == "p") {
      Receive(Num(ds, "qty"), Num(ds, "stockvalue"), false);
    } else {
      const bool own = ParentDocId > 0 && Num(ds, "sourceid") == ParentDocId;
      IQty = own ? IssueQty : Num(ds, "qty");
      Issue(IQty);
    }
    ds.next();
    if (AtOwnDocument()) break;
  }
  return IssueQty * IssueRate;
}

double TValueStock::AverageClosing(double item, TDateTime date) {
  ResetTotals();
  TXDS& ds = *StockValue;
  ds.first();
  while (InWalk(ds, item, date)) {
    const TDateTime rowDate = RowDate(ds);
    const double qty = Num(ds, "qty");
    if (Pm(ds) == "p") {
      const double value = Num(ds, "stockvalue");
      Receive(qty, value, false);
      Rec_StockQty += qty;
      Rec_StockValue += value;
    } else {
      Iss_StockQty += qty;
      Iss_StockValue += qty * IssueRate;
      Issue(qty);
    }
    // Set again after each row dated before the date, so these end as the balance of the days
    // before: with 10 received yesterday and 4 issued today, the opening is 10 and the result 6.
    if (rowDate < date) {
      Op_StockQty = Rec_StockQty - Iss_StockQty;
      Op_StockValue = Rec_StockValue - Iss_StockValue;
    }
    ds.next();
  }
  return TotalQty;
}

// ---- first in, first out -----------------------------------------------------------------

void TValueStock::ReloadFIFO(double item, double loc, TDateTime date) {
  TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
  // False means that TotalQty and TotalValue already hold the layer the receipts cursor stands on;
  // true means the cursor has moved on and the layer is still to be read.
  ReadValues = false;
  OpenMovements(true, item, loc, date);
  TotalQty = TotalValue = IssueRate = FIFOStartId = Op_StockQty = Op_StockValue = 0;
  TXDS& ds = *StockValue;
  ds.first();
  // In query mode the first receipt may lie after the walk's date: the
  // issues that the following calls value are taken from it.
  if (!ds.eof() && Pm(ds) == "p") StartLayer(ds);
  WalkFIFO(item, date, false);
}

void TValueStock::WalkFIFO(double item, TDateTime date, bool stopAtOwnDocument) {
  TXDS& ds = *StockValue;
  while (InWalk(ds, item, date)) {
    const double qty = Num(ds, "qty");
    if (Pm(ds) == "m") {
      if (qty <= TotalQty) {
        Issue(qty);
        Op_StockQty -= qty;
        Op_StockValue -= qty * IssueRate;
      } else {
        IQty = qty - TotalQty;
        // TotalQty is needed for the value and the opening figures before it is set to 0. With
        // layers of 10 at 5 and 10 at 6, an issue of 14 takes 10 at 5 here and passes 4 on to
        // ConsumeLayers, which leaves 6 worth 36.
        TotalValue -= TotalQty * IssueRate;
        Op_StockQty -= TotalQty;
        Op_StockValue -= TotalQty * IssueRate;
        TotalQty = 0;
        ConsumeLayers(item, date, IQty);
      }
    } else {
      // A walk that began with an issue opens its first layer here. Later receipts just add to the
      // opening figures; their layers are read from the receipts cursor.
      if (FIFOStartId == 0) StartLayer(ds);
      Op_StockQty += qty;
      Op_StockValue += Num(ds, "stockvalue");
    }
    ds.next();
    if (stopAtOwnDocument && AtOwnDocument()) break;
  }
}

void TValueStock::ConsumeLayers(double item, TDateTime date, double q) {
  if (FIFOStartId == 0) return;
  TXDS& sp = *stockplus;
  // The cursor still stands on the layer that was just emptied, so it is moved on before the loop
  // reads.
  sp.next();
  while (InWalk(sp, item, date)) {
    Receive(Num(sp, "qty"), Num(sp, "stockvalue"), false);
    if (TotalQty >= q) {
      Issue(q);
      Op_StockQty -= q;
      Op_StockValue -= q * IssueRate;
      return;
    }
    q -= TotalQty;
    Op_StockQty -= TotalQty;
    Op_StockValue -= TotalQty * IssueRate;
    TotalValue -= TotalQty * IssueRate;
    TotalQty = 0;
    sp.next();
  }
  // What the layers cannot cover is dropped from the opening stock.
}

double TValueStock::NextFIFO(double item, TDateTime DocDate, double IssueQty) {
  TXDS& ds = *StockValue;
  if (!ds.eof() && Num(ds, "itemid") == item) {
    const double r = Pm(ds) == "p" ? Num(ds, "stockvalue") : FIFOIssueValue(item, DocDate, IssueQty);
    ds.next();
    return r;
  }
  // A document being entered is not among the movements yet: its issue is
  // valued from the open layers, which stay as they were, so the same line
  // valued again gets the same value.
  if (!fQueryMode) return IssueValueOnCopy(item, DocDate, IssueQty);
  return 0;
}

// Takes q from the open layer and on through the next ones, each part at its layer's rate. With 6
// left at 6 and a next receipt of 10 for 70, an issue of 8 costs 36 plus 2 at 7, which is 50, and
// 8 stay open at 7.
double TValueStock::FIFOIssueValue(double item, TDateTime date, double q) {
  if (FIFOStartId == 0) return 0;
  double value = 0;
  TXDS& sp = *stockplus;
  while (InWalk(sp, item, date)) {
    if (ReadValues) {
      TotalQty = Num(sp, "qty");
      TotalValue = Num(sp, "stockvalue");
      if (TotalQty != 0) IssueRate = std::fabs(TotalValue) / std::fabs(TotalQty);
    }
    if (TotalQty >= q) {
      Issue(q);
      value += q * IssueRate;
      q = 0;
      ReadValues = false;
      break;
    }
    value += TotalQty * IssueRate;
    q -= TotalQty;
    TotalQty = TotalValue = 0;
    sp.next();
    // The flag outlives the call: when the next layer is dated after this call's date, a call with
    // a later date reads it from the waiting cursor.
    ReadValues = true;
  }
  // Beyond the last layer the shortfall takes the last layer's rate.
  if (q > 0) value += q * IssueRate;
  return value;
}

// Runs the valuation on the real cursor and totals and then puts them back: these four members and
// the position are what FIFOIssueValue changes.
double TValueStock::IssueValueOnCopy(double item, TDateTime date, double q) {
  if (FIFOStartId == 0 || !stockplus) return 0;
  const double qty = TotalQty, value = TotalValue, rate = IssueRate;
  const bool read = ReadValues;
  const TPosition at(*stockplus);
  const double r = FIFOIssueValue(item, date, q);
  TotalQty = qty;
  TotalValue = value;
  IssueRate = rate;
  ReadValues = read;
  at.Restore();
  return r;
}

double TValueStock::FIFOCostValue(double item, TDateTime date, double IssueQty) {
  // WalkFIFO moves the opening figures as it goes, so they are kept aside and put back; a cost
  // rate leaves them as they were.
  const double opQty = Op_StockQty, opValue = Op_StockValue;
  TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
  ReadValues = false;
  TXDS& ds = *StockValue;
  ds.first();
  if (!ds.eof() && Pm(ds) == "p") StartLayer(ds);
  // Stopping ahead of the own document keeps its stored issue from using up the layers it is about
  // to be valued from.
  WalkFIFO(item, date, true);
  Op_StockQty = opQty;
  Op_StockValue = opValue;
  if (FIFOStartId == 0) return 0;
  double value = 0, q = IssueQty;
  TXDS& sp = *stockplus;
  while (InWalk(sp, item, date)) {
    if (TotalQty >= q) {
      Issue(q);
      value += q * IssueRate;
      q = 0;
      break;
    }
    value += TotalQty * IssueRate;
    q -= TotalQty;
    TotalQty = TotalValue = 0;
    sp.next();
    // The next layer is read at once here, not on the next issue.
    if (InWalk(sp, item, date)) {
      TotalQty = Num(sp, "qty");
      TotalValue = Num(sp, "stockvalue");
      if (TotalQty != 0) IssueRate = std::fabs(TotalValue) / std::fabs(TotalQty);
    }
  }
  if (q > 0) value += q * IssueRate;
  return value;
}

double TValueStock::FIFOClosing(double item, TDateTime date) {
  TotalQty = TotalValue = IssueRate = FIFOStartId = 0;
  ResetTotals();
  TXDS& ds = *StockValue;
  ds.first();
  while (InWalk(ds, item, date)) {
    const TDateTime rowDate = RowDate(ds);
    const double qty = Num(ds, "qty");
    if (Pm(ds) != "m") {
      if (FIFOStartId == 0) StartLayer(ds);
      Rec_StockQty += qty;
      Rec_StockValue += Num(ds, "stockvalue");
    } else {
      Iss_StockQty += qty;
      if (qty <= TotalQty) {
        Iss_StockValue += qty * IssueRate;
        Issue(qty);
      } else {
        // The open layer is already in TotalQty, so FIFOIssueValue must start with what is left of
        // it and not read the receipt again at its full quantity.
        ReadValues = false;
        IQty = qty;
        Iss_StockValue += FIFOIssueValue(item, date, qty);
      }
    }
    if (rowDate < date) {
      Op_StockQty = Rec_StockQty - Iss_StockQty;
      Op_StockValue = Rec_StockValue - Iss_StockValue;
    }
    ds.next();
  }
  return TotalQty;
}

// ---- the three valuations ----------------------------------------------------------------

double TValueStock::GetStockValue(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                                  const std::string& pLocid) {
  const double loc = Start(pLocid);
  const std::string method = LowerCase(VMethod);
  if (method != "w" && method != "f") return 0;
  // The method is not part of the test: a parser mixing both for one item
  // reads the other walk's state.
  const bool reload = ItemId != OldItemId || loc != OldLocid;
  double r;
  if (method == "w") {
    // The reload stops at the day before, so the movements of DocDate itself are left for the
    // calls that value them one by one.
    if (reload) ReloadAverage(ItemId, loc, DocDate - 1, IssueQty);
    r = NextAverage(ItemId, IssueQty);
  } else {
    if (reload) ReloadFIFO(ItemId, loc, DocDate - 1);
    r = NextFIFO(ItemId, DocDate, IssueQty);
  }
  OldItemId = ItemId;
  OldLocid = loc;
  return r;
}

double TValueStock::GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                                const std::string& pLocid) {
  const double loc = Start(pLocid);
  const std::string method = LowerCase(VMethod);
  if (method != "w" && method != "f") return 0;
  // The cursors are opened anew, which FIFOCostValue needs: it starts on the first receipt without
  // moving the cursor there itself.
  OpenMovements(method == "f", ItemId, loc, DocDate);
  const double value =
      method == "w" ? AverageCostValue(ItemId, DocDate, IssueQty) : FIFOCostValue(ItemId, DocDate, IssueQty);
  // The cursor now holds this item and location: a following GetStockValue
  // goes on from where the walk stopped.
  OldItemId = ItemId;
  OldLocid = loc;
  return IssueQty == 0 ? 0 : value / IssueQty;
}

double TValueStock::GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                                    const std::string& pLocid) {
  const double loc = Start(pLocid);
  const std::string method = LowerCase(VMethod);
  if (method != "w" && method != "f") return 0;
  OpenMovements(method == "f", ItemId, loc, DocDate);
  const double r = method == "w" ? AverageClosing(ItemId, DocDate) : FIFOClosing(ItemId, DocDate);
  OldItemId = ItemId;
  OldLocid = loc;
  return r;
}

// ---- stock check -------------------------------------------------------------------------

double TValueStock::RoundQty(double x) { return dbm->gf->PRound(x, csdec); }

// The dialect's text has to take the item and the date as its first two parameters and end inside
// its where clause, because further conditions are appended to it.
void TValueStock::OpenBalance(TXDS& ds, double item, double loc, TDateTime date) {
  ds.Setbuffered(true);
  ds.close();
  ds.SetStatement(std::string(StockBalanceSql(dbm->Connection->DbType)) + (loc != 0 ? " and locid=:l" : "") +
                  CancelStr);
  ds.AssignParam(0, FloatToStr(item), "n");
  ds.AssignParam(1, DateTimeToStr(date), "d");
  if (loc != 0) ds.AssignParam(2, FloatToStr(loc), "n");
  ds.open();
}

void TValueStock::OpenLaterMovements(double item, double loc, TDateTime date) {
  work = dbm->GetXDS(std::move(work));
  work->Setbuffered(true);
  work->close();
  work->SetStatement(std::string("select * from stockvalue where itemid = :i and docdate > :d ") +
                     (loc != 0 ? "and locid=:l " : "") + CancelStr + " order by  DOCDATE, DOCTIME");
  work->AssignParam(0, FloatToStr(item), "n");
  work->AssignParam(1, DateTimeToStr(date), "d");
  if (loc != 0) work->AssignParam(2, FloatToStr(loc), "n");
  work->open();
}

namespace {

// The first column of the first row; an empty sum reads as 0.
double FirstColumn(TXDS& ds, bool& found) {
  found = !ds.eof();
  if (!found) return 0;
  const std::string text = ds.Fields()->FieldText(0);
  return text.empty() ? 0 : StrToFloat(text);
}

std::string Shortage(const std::string& date) { return "Not enough stock on " + date; }

}  // namespace

// Tests the balance on the date and after each later movement, because a posting into the past can
// be covered on its own day and still starve a later issue. With 10 on hand, an issue of 8 leaves
// 2, and a later issue of 5 brings it to -3, which is reported with that later date. "T" means no
// shortage was found.
std::string TValueStock::CheckBalance(double item, double loc, TDateTime date, const std::string& porm,
                                      double delta) {
  double balance;
  {
    std::unique_ptr<TXDS> tmp = dbm->GetXDS(nullptr);
    OpenBalance(*tmp, item, loc, date);
    bool found;
    balance = FirstColumn(*tmp, found);
    tmp->close();
  }
  if (work) work->close();
  // Rounded at each step, as binary fractions leave traces: 0.3 - 0.1 - 0.2 comes out slightly
  // below 0 and would be reported as a shortage.
  balance = RoundQty(porm == "p" ? balance + delta : balance - delta);
  if (balance < 0) return Shortage(DateTimeToStr(date));
  OpenLaterMovements(item, loc, date);
  for (; !work->eof(); work->next()) {
    const double qty = Num(*work, "qty");
    balance = RoundQty(work->fieldbyname("plusorminus")->AsString() == "p" ? balance + qty : balance - qty);
    if (balance < 0) {
      const std::string on = work->fieldbyname("docdate")->AsString();
      work->close();
      return Shortage(on);
    }
  }
  work->close();
  return "T";
}

std::string TValueStock::CheckDateChange(double item, double loc, TDateTime newdate, TDateTime olddate,
                                         const std::string& porm, double qty, double oldqty) {
  // A new date is two changes: the old quantity is taken back at the old date and the new one is
  // posted at the new date. The earlier one goes into the starting balance, the other waits for
  // its date. For a receipt of 10 moved from day 1 to day 5, first is -10 and second is 10; if it
  // was the whole stock, an issue of 3 on day 3 ends at -3.
  const double s = porm == "p" ? 1 : -1;
  TDateTime d1, d2;
  double first, second;
  if (olddate > newdate) {
    d1 = newdate;
    d2 = olddate;
    first = s * qty;
    second = -s * oldqty;
  } else {
    d1 = olddate;
    d2 = newdate;
    first = -s * oldqty;
    second = s * qty;
  }
  work = dbm->GetXDS(std::move(work));
  OpenBalance(*work, item, loc, d1);
  bool found;
  const double sum = FirstColumn(*work, found);
  double balance = found ? RoundQty(first + sum) : first;
  work->close();
  if (balance < 0) return Shortage(DateTimeToStr(d1));
  OpenLaterMovements(item, loc, d1);
  bool pending = true;
  for (; !work->eof(); work->next()) {
    const TDateTime rowDate = RowDate(*work);
    const std::string pm = work->fieldbyname("plusorminus")->AsString();
    if (pending) {
      // A receipt's new place is before every movement of its date; an
      // issue takes the old one's place among the issues of the date.
      const bool here = porm == "p" ? rowDate >= d2 : porm == "m" && ((rowDate == d2 && pm == "m") || rowDate > d2);
      if (here) {
        balance = RoundQty(balance + second);
        pending = false;
      }
    }
    const double rowQty = Num(*work, "qty");
    balance = RoundQty(pm == "p" ? balance + rowQty : balance - rowQty);
    if (balance < 0) {
      const std::string on = work->fieldbyname("docdate")->AsString();
      work->close();
      return Shortage(on);
    }
  }
  work->close();
  // When no movement reached the later date, the second change is still open and is tested against
  // the final balance.
  if (pending && RoundQty(balance + second) < 0) return Shortage(DateTimeToStr(d2));
  return "T";
}

std::string TValueStock::CheckStock(const std::string& pitemid, const std::string& poldid,
                                    const std::string& docdate, const std::string& olddate,
                                    const std::string& porm, const std::string& pqty,
                                    const std::string& poldqty, const std::string& dec,
                                    const std::string& plocid, const std::string& poldlocid) {
  Start("");
  const double item = StrToFloat(pitemid);
  const double olditem = StrToFloat(poldid);
  const double qty = StrToFloat(pqty);
  const double oldqty = StrToFloat(poldqty);
  const double loc = dbm->gf->strtofloatz(plocid);
  const double oldloc = dbm->gf->strtofloatz(poldlocid);
  const TDateTime newdate = StrToDateTime(docdate);
  const bool hasOld = !Trim(olddate).empty();
  const TDateTime olddt = hasOld ? StrToDateTime(olddate) : newdate;
  // Sets the decimals RoundQty works with, so it must come before the first check.
  csdec = Trim(dec).empty() ? 2 : StrToInt(dec);

  const bool sameItem = olditem == 0 || olditem == item;
  const bool sameLoc = oldloc == 0 || loc == 0 || oldloc == loc;
  if (sameItem && sameLoc) {
    if (hasOld && olddate != docdate) return CheckDateChange(item, loc, newdate, olddt, porm, qty, oldqty);
    // The stored quantity is in the balance already, so the difference is tested: an issue raised
    // from 5 to 8 takes 3 more.
    return CheckBalance(item, loc, newdate, porm, qty - oldqty);
  }
  // The old movement is taken back first: a receipt taken back can leave
  // the old item short.
  const std::string back = CheckBalance(olditem, oldloc, olddt, porm, -oldqty);
  if (back != "T") return back;
  return CheckBalance(item, loc, newdate, porm, qty);
}

// ---- stock age ---------------------------------------------------------------------------

std::string TValueStock::GetStockAge(double ItemId, TDateTime DocDate, const std::string& PeriodStr,
                                     const std::string& pLocid) {
  Start(pLocid);
  TGeneralFunctions& gf = *dbm->gf;
  SRange.Clear();
  ERange.Clear();
  RValue.Clear();
  std::vector<std::pair<int, int>> ranges;
  for (int n = 1;; ++n) {
    const std::string part = gf.GetNthString(PeriodStr, n);
    if (part.empty()) break;
    // The three lists run side by side, one entry per period: "0-30" gives 0, 30 and a starting
    // quantity of 0.
    SRange.Add(Trim(gf.GetNthString(part, 1, '-')));
    ERange.Add(Trim(gf.GetNthString(part, 2, '-')));
    RValue.Add("0");
    // Read at once, so that a range without "-" fails whatever the stock.
    ranges.emplace_back(StrToInt(SRange[n - 1]), StrToInt(ERange[n - 1]));
  }
  GetClosingStock(ItemId, DocDate, "f", pLocid);
  TXDS& sp = *stockplus;
  FIFOStartId = sp.eof() ? 0 : Num(sp, "stockvalueid");
  // The walk leaves TotalQty as the rest of the open layer, whose id was just noted; the ages need
  // the whole stock, which is receipts less issues.
  TotalQty = Rec_StockQty - Iss_StockQty;
  TSqlQuery* q = sp.DriverQuery();
  // First in, first out leaves the newest receipts on hand, so the stock is laid out from the last
  // receipt back. With 10 received 40 days ago, 10 received 5 days ago and 4 issued, 16 are left:
  // 10 go to the range of day 5 and 6, from the open layer, to that of day 40.
  for (int rec = q ? q->RecordCount() : 0; rec >= 1 && TotalQty > 0; --rec) {
    q->MoveTo(rec);
    if (Num(sp, "itemid") != ItemId) break;
    const double age = DocDate - RowDate(sp);
    if (age < 0) continue;
    double qty = Num(sp, "stockvalueid") == FIFOStartId ? TotalQty : Num(sp, "qty");
    TotalQty -= qty;
    if (TotalQty < 0) {
      TotalQty = 0;
      qty = 0;
    }
    for (size_t i = 0; i < ranges.size(); ++i)
      if (ranges[i].first <= age && age <= ranges[i].second) {
        RValue[static_cast<int>(i)] = FloatToStr(StrToFloat(RValue[static_cast<int>(i)]) + qty);
        break;
      }
  }
  return "";
}
