#pragma once
// TValueStock: the stock valuation of an item's movements by moving weighted
// average or FIFO. The application parser owns one and keeps its valuation
// cursor between calls. The valuation itself belongs to the stock and
// planning subsystem; until that is built every valuation refuses clearly
// instead of answering a made-up figure. Header-only so that its users need
// no further library.

#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

class TDBManager;

class TValueStock {
 public:
  TValueStock() = default;
  TValueStock(const TValueStock&) = delete;
  TValueStock& operator=(const TValueStock&) = delete;

  double GetCostRate(double, TDateTime, double, const std::string&, const std::string&) {
    return Unavailable();
  }
  double GetStockValue(double, TDateTime, double, const std::string&, const std::string&) {
    return Unavailable();
  }
  double GetClosingStock(double, TDateTime, const std::string&, const std::string&) {
    return Unavailable();
  }
  std::string CheckStock(const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, const std::string&,
                         const std::string&) {
    Unavailable();
    return "";
  }

  TDBManager* dbm = nullptr;  // not owned
  double ParentDocId = 0;
  double Op_StockQty = 0, Op_StockValue = 0;
  double Rec_StockQty = 0, Rec_StockValue = 0;
  double Iss_StockQty = 0, Iss_StockValue = 0;

 private:
  [[noreturn]] static double Unavailable() { throw Exception("Stock valuation not available"); }
};
