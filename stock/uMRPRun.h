#pragma once
// TMRPRun: one material requirements planning pass. The owner creates it,
// sets the database manager, the metadata provider, the planning range and
// the progress receiver, calls RunMRP once and frees it. RunMRP raises its
// failures to the owner.
//
// The run explodes each demand row of the range through its bill of
// materials into MRPTABLE (one row per tree node), nets the requirements of
// every item in date order against its stock, scheduled receipts, safety
// stock and lot size, and writes the planned, available and actual
// quantities back. MRPTABLE holds the latest run only: the run replaces it
// in one transaction (unless the caller holds one), so a failed run leaves
// the previous result.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

class TDBManager;
class TQnProvider;
class TXDS;

// The netting state of one MRPTABLE row.
struct TMRec {
  int64_t Recid = 0;  // its mrptableid
  double ItemId = 0;
  double FinalQty = 0;
  double Safe = 0;   // safety stock
  double LSize = 0;  // lot size
  double AvlQty = 0;
  double DemandQty = 0;
  // The scheduled receipts the first pass added at this requirement (none
  // for a later one of the same date): the second pass adds them again.
  double Receipts = 0;
};
using pMRec = TMRec*;

class TMRPRun {
 public:
  TMRPRun();
  TMRPRun(const TMRPRun&) = delete;
  TMRPRun& operator=(const TMRPRun&) = delete;
  ~TMRPRun();

  // Plans the demand between StartDate and EndDate into the planning table.
  void RunMRP();

  // q rounded up to a whole number of lots; a lot of 0 leaves it as it is.
  static double LotRound(double q, double lot);

  TDBManager* dbm = nullptr;   // not owned
  TQnProvider* zyv = nullptr;  // not owned
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  // Progress texts of the run; unassigned: none is shown. The run itself
  // shows none.
  std::function<void(const std::string& s)> SetProgress;

 private:
  std::unique_ptr<TXDS> Demand, MRP, BOM, BOMMast, Work, SchRec;
  std::string BOMId;
  std::string LoadBOMSQL, StockSQL, SchRecSQL, StockParamSQL;
  int64_t MRPTableId = 0;
  // Per tree level (entry = level - 1): the plan date and the quantity of
  // the latest row of that level, the parents of the rows that follow.
  TStringList ReqDateList, QtyList;
  // The records, owned here once; IList in item and required-date order,
  // BList sorted by Recid for the second pass.
  std::vector<std::unique_ptr<TMRec>> Records;
  std::vector<pMRec> IList, BList;
  std::unordered_map<int64_t, size_t> IListAt;  // a record's place in IList, by Recid
  pMRec MRec = nullptr;

  void Plan();
  void LoadMRPSQL();
  void LoadDemand();
  void ExplodeDemand();
  void FindBOMId();
  void LoadBOMTree();
  void PostTree();
  void AppendMRPRow();
  void NetRequirements();
  double StockOnHand(double item);
  void StockParams(double item, double& safe, double& lot);
  double ScheduledReceipts(double item, TDateTime from, TDateTime to);
  void RenetChildren();
  void RenetItem(int64_t recid, double demand, double item);
  void WriteResults();
  void FreeRecords();

  // A buffered dataset on the manager's connection, made on first use.
  TXDS& Buffered(std::unique_ptr<TXDS>& ds);
  // The date as the kind's date literal, for the trace.
  std::string DateLiteral(TDateTime d) const;
  void Trace(const std::string& s) const;
};
