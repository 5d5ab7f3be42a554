/*
 * Plans material requirements: demand rows are run through their trees into MRPTABLE, then their
 * quantities are corrected in two netting passes. The rows are numbered in tree order, and the
 * later steps lean on that number. The first pass reads them by item and date and keeps a record
 * per row; the second returns to tree order, so that a parent's final quantity sets its children's
 * demand. The results are written from those records at the end.
 */
#include "stock/uMRPRun.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"

namespace {

// The built-in queries, for a definition document that leaves one out.
// They are plain SQL that every kind reads, and take the item as ":itemid",
// the name the run binds.
constexpr const char* kDefaultBOMSQL = "Select * from BOMTree where BOMId = :BOMID order by mtreeid";
// The window is open at its start and closed at its end, so windows that each start where the last
// one ended count no receipt twice.
constexpr const char* kDefaultSchRecSQL =
    "Select COALESCE(Sum(RecQty-IssQty),0) FROM SCHREC WHERE Itemid = :itemid and RecDate > :s and RecDate <= :e";
constexpr const char* kDefaultStockSQL =
    "Select COALESCE(sum(CASE WHEN plusorminus = 'p' THEN qty ELSE 0-qty END), 0) sumqty from stockvalue where "
    "itemid = :itemid";
constexpr const char* kDefaultStockParamSQL =
    "Select SafetyStock, LotSize from itemmaster where itemmasterid = :itemid";

constexpr const char* kImproperTree = "Improper bom tree";

// Assigns every parameter of that name (any case) of a buffered dataset.
void BindNamed(TXDS& ds, const std::string& name, const std::string& value, const std::string& type) {
  for (int i = 0; i < ds.CDS->Params().Count(); ++i)
    if (SameText(ds.CDS->Params()[i].Name, name)) ds.AssignParam(i, value, type);
}

// A template of the definition document whose parameter the run does not
// fill would read nothing for it, and plan on that: it is refused.
void RequireBound(TXDS& ds, const char* child) {
  for (const TSqlParam& p : ds.CDS->Params().Items())
    if (!p.Bound)
      throw Exception("The MRP query \"" + std::string(child) + "\" has the parameter \"" + p.Name +
                      "\", which the run does not fill");
}

// An empty result, or one with too few columns, reads as 0: a getstockparams text with one column
// gives a lot size of 0, which LotRound takes as no lot sizing.
double FirstColumn(TXDS& ds, int col = 0) {
  if (ds.eof() || ds.Fields()->FieldCount() <= col) return 0;
  return ds.Fields()->Fields(col).AsFloat();
}

double Num(TXDS& ds, const char* column) { return ds.fieldbyname(column)->AsFloat(); }
std::string Text(TXDS& ds, const char* column) { return ds.fieldbyname(column)->AsString(); }
int Level(TXDS& ds) { return static_cast<int>(std::trunc(Num(ds, "mlevel"))); }

// Entry i of a level list becomes value: replaced where the list has it,
// appended where it ends just before it.
void SetLevelEntry(TStringList& list, int i, const std::string& value) {
  if (i < list.Count())
    list[i] = value;
  else
    list.Add(value);
}

}  // namespace

TMRPRun::TMRPRun() = default;

TMRPRun::~TMRPRun() {
  for (auto* ds : {&Demand, &MRP, &BOM, &BOMMast, &Work, &SchRec})
    if (*ds) (*ds)->close();
  FreeRecords();
}

// The quotient is cut to whole lots and one more is added when anything is left over. With q = 25
// and lot = 10, the ratio 2.5 is cut to 2 and raised to 3, giving 30; q = 20 stays 20.
double TMRPRun::LotRound(double q, double lot) {
  if (lot == 0) return q;
  const double ratio = q / lot;
  double whole = std::trunc(ratio);
  if (ratio - whole > 0) whole += 1;
  return whole * lot;
}

// ---- the run ------------------------------------------------------------------------

void TMRPRun::RunMRP() {
  if (!dbm || !dbm->Connection)
    throw Exception("Database connection not established. Please varify connection parameters and DB connectivity");
  Work = dbm->GetXDS(nullptr);
  Work->Setbuffered(true);
  MRP = dbm->GetXDS(nullptr);
  SchRec = dbm->GetXDS(nullptr);
  SchRec->Setbuffered(true);
  // Read before the transaction is opened, so a document without its mrp element ends the run
  // before MRPTABLE is emptied.
  LoadMRPSQL();

  // MRPTABLE is emptied and written row by row: outside a transaction of the
  // caller's the run holds one of its own, so that a failure anywhere leaves
  // the previous run's result rather than a half-written one.
  const bool own = !dbm->InTransaction();
  const std::string cn = !dbm->gf->connectionname.empty() ? dbm->gf->connectionname : dbm->Connection->ConnectionName;
  if (!own) {
    Plan();
    return;
  }
  dbm->StartTransaction(cn);
  try {
    Plan();
    dbm->Commit(cn);
  } catch (...) {
    try {
      dbm->RollBack(cn);
    } catch (const std::exception&) {
      // The run's own failure is the one the caller sees.
    }
    throw;
  }
}

// NetRequirements needs the rows of the explosion, RenetChildren the records of NetRequirements,
// and WriteResults the quantities and the Recid order that RenetChildren leaves in BList.
void TMRPRun::Plan() {
  LoadDemand();
  ExplodeDemand();
  NetRequirements();
  RenetChildren();
  WriteResults();
}

void TMRPRun::LoadMRPSQL() {
  IXMLDocument doc = zyv ? zyv->GetBOMXML() : nullptr;
  IXMLNode root = doc ? doc->DocumentElement() : IXMLNode();
  IXMLNode mrp = root ? root.ChildNodes().FindNode("mrp") : IXMLNode();
  if (!mrp) throw Exception("<mrp> tag is not found");
  // The fallback serves an absent child element. One that is there but empty gives its empty text,
  // not the built-in query.
  auto pick = [&mrp](const char* child, const char* fallback) {
    IXMLNode n = mrp.ChildNodes().FindNode(child);
    return n ? n.Text() : std::string(fallback);
  };
  LoadBOMSQL = pick("getbom", kDefaultBOMSQL);
  SchRecSQL = pick("getschrec", kDefaultSchRecSQL);
  StockSQL = pick("getstock", kDefaultStockSQL);
  StockParamSQL = pick("getstockparams", kDefaultStockParamSQL);
}

void TMRPRun::LoadDemand() {
  Trace("st - " + DateLiteral(StartDate));
  Trace("ed - " + DateLiteral(EndDate));
  TXDS& d = Buffered(Demand);
  d.close();
  d.SetStatement("Select * from Demand where DemandDate between :st and :ed and demandqty > 0");
  d.AssignParam(0, DateTimeToStr(StartDate), "d");
  d.AssignParam(1, DateTimeToStr(EndDate), "d");
  d.open();
}

// ---- explosion ----------------------------------------------------------------------

void TMRPRun::ExplodeDemand() {
  Trace(">>Firing Sql - Delete from MRPTABLE");
  Work->close();
  Work->SetStatement("Delete from MRPTABLE");
  Work->execsql();
  TXDS& d = *Demand;
  d.first();
  // The table was just emptied, so the numbering starts again. It records the order of the
  // explosion, which the sorts by MRPTABLEID bring back later.
  MRPTableId = 1;
  // With a bomid column the demand row names its tree itself, and a blank there skips the row
  // without a lookup by item.
  const bool hasBomId = d.Fields()->FindField("bomid") >= 0;
  for (; !d.eof(); d.next()) {
    if (Num(d, "demandqty") == 0) continue;
    if (hasBomId)
      BOMId = Trim(Text(d, "bomid"));
    else
      FindBOMId();
    // No bill of materials: the demand adds no rows (an empty id would
    // not even read as a number on every server).
    if (BOMId.empty()) continue;
    LoadBOMTree();
    if (!BOM->eof()) PostTree();
    BOM->close();
  }
}

void TMRPRun::FindBOMId() {
  const std::string item = Text(*Demand, "itemid");
  Trace("i - " + item);
  TXDS& m = Buffered(BOMMast);
  if (m.CDS->CommandText.empty()) m.SetStatement("Select Bomid from BOMMaster where itemid = :i");
  m.close();
  m.AssignParam(0, item, "n");
  m.open();
  BOMId = m.eof() ? "" : Trim(m.Fields()->Fields(0).AsString());
  m.close();
}

void TMRPRun::LoadBOMTree() {
  const std::string connectno = IntToStr(static_cast<int64_t>(dbm->gf->SesCount));
  Trace("bomid - " + BOMId);
  Trace("connectno - " + connectno);
  TXDS& b = Buffered(BOM);
  if (b.CDS->CommandText.empty()) b.SetStatement(LoadBOMSQL);
  b.close();
  BindNamed(b, "bomid", BOMId, "c");
  if (b.CDS->Params().Count() > 1) BindNamed(b, "connectno", connectno, "c");
  RequireBound(b, "getbom");
  b.open();
}

void TMRPRun::PostTree() {
  TXDS& b = *BOM;
  // The lists hold the plan date and quantity of the latest row per level, so the parent of a row
  // at level n is entry n - 2. For a demand of 10, a level 2 row with bomqty 2 gets 20, and a
  // level 3 row below it with bomqty 3 gets 60.
  b.first();
  const TDateTime demandDate = Demand->fieldbyname("DemandDate")->AsDateTime();
  int level = Level(b);
  // The first row is the top item; a tree that starts lower has no parent
  // for its next rows.
  if (level != 1) throw Exception(kImproperTree);
  // The fraction of a lead time is cut off: 2.5 days count as 2.
  TDateTime plan = demandDate - std::trunc(Num(b, "leadtime"));
  const std::string demandQty = Text(*Demand, "demandqty");
  AppendMRPRow();
  MRP->Submit("reqdate", DateTimeToStr(demandDate), "d");
  MRP->Submit("plandate", DateTimeToStr(plan), "d");
  MRP->Submit("Demandqty", demandQty, "c");
  MRP->Submit("mlevel", IntToStr(static_cast<int64_t>(level)), "c");
  Trace("Reqdate - " + DateTimeToStr(demandDate));
  Trace("Plandate - " + DateTimeToStr(plan));
  Trace("DemanQty - " + demandQty);
  Trace("Mlevel - " + IntToStr(static_cast<int64_t>(level)));
  MRP->Post();
  ReqDateList.Clear();
  QtyList.Clear();
  ReqDateList.Add(DateTimeToStr(plan));
  QtyList.Add(FloatToStr(Num(*Demand, "demandqty")));

  int previous = level;
  for (b.next(); !b.eof(); b.next()) {
    level = Level(b);
    // A second top item, or a row deeper than one below the row before it:
    // either would take another branch's row as its parent.
    if (level < 2 || level > previous + 1 || level - 2 >= ReqDateList.Count()) throw Exception(kImproperTree);
    // A part is required on its parent's plan date. With demand on day 100 and lead times of 5 for
    // the top item and 3 for the part, the part is required on day 95 and planned for day 92.
    const TDateTime req = StrToDateTime(ReqDateList[level - 2]);
    plan = req - std::trunc(Num(b, "leadtime"));
    const double gross = StrToFloat(QtyList[level - 2]) * Num(b, "bomqty");
    AppendMRPRow();
    MRP->Submit("reqdate", DateTimeToStr(req), "d");
    MRP->Submit("plandate", DateTimeToStr(plan), "d");
    MRP->Submit("Demandqty", FloatToStr(gross), "c");
    MRP->Submit("mlevel", IntToStr(static_cast<int64_t>(level)), "c");
    Trace("Reqdate - " + DateTimeToStr(req));
    Trace("Plandate - " + DateTimeToStr(plan));
    Trace("DemanQty - " + FloatToStr(gross));
    Trace("Mlevel - " + IntToStr(static_cast<int64_t>(level)));
    MRP->Post();
    // Deeper entries stay from the branch before. A row may be at most one level deeper than the
    // last, so such an entry is overwritten before a child reads it.
    SetLevelEntry(ReqDateList, level - 1, DateTimeToStr(plan));
    SetLevelEntry(QtyList, level - 1, FloatToStr(gross));
    previous = level;
  }
}

void TMRPRun::AppendMRPRow() {
  TXDS& b = *BOM;
  Trace(">>Posting To MRP Table");
  Trace(Text(b, "itemid"));
  Trace("BOM Qty" + Text(b, "bomqty"));
  MRP->Append("mrptable");
  MRP->Submit("mrptableid", IntToStr(MRPTableId++), "c");
  MRP->Submit("itemid", Text(b, "itemid"), "c");
  MRP->Submit("bomqty", Text(b, "bomqty"), "c");
  MRP->Submit("finalqty", "0", "c");
  MRP->Submit("bomtreeid", Text(b, "bomtreeid"), "c");
}

// ---- netting ------------------------------------------------------------------------

void TMRPRun::NetRequirements() {
  // Runs the stock of an item down over its requirements in date order. With 50 on hand, a demand
  // of 30 leaves 20; a next demand of 35 is short by 15, and rounding that to 20 for a lot size of
  // 10 leaves 5 for the row after it. Safety stock is just stored here and enters the sum in
  // RenetItem.
  TXDS& m = *MRP;
  m.close();
  // Requirements of one item on one date keep the order of the explosion.
  m.SetStatement("Select * from MRPTABLE order by ITEMID, REQDATE, MRPTABLEID");
  m.open();
  FreeRecords();
  const TDateTime none = EncodeDate(1900, 1, 1);
  bool started = false;
  double item = 0, avl = 0, safe = 0, lot = 0;
  TDateTime last = none;
  for (m.first(); !m.eof(); m.next()) {
    const double rowItem = Num(m, "itemid");
    if (!started || rowItem != item) {
      started = true;
      item = rowItem;
      last = none;
      avl = StockOnHand(item);
      StockParams(item, safe, lot);
    }
    const TDateTime req = m.fieldbyname("reqdate")->AsDateTime();
    auto rec = std::make_unique<TMRec>();
    MRec = rec.get();
    // Receipts are read once per item and date. A second requirement on the same date finds them
    // in avl already, and its Receipts stays 0.
    if (req != last) {
      MRec->Receipts = ScheduledReceipts(item, last, req);
      avl += MRec->Receipts;
      last = req;
    }
    // Recorded before this row's demand is taken off: it is what the requirement finds, and where
    // RenetItem starts from.
    MRec->AvlQty = avl;
    const double d = Num(m, "demandqty");
    double net = d - avl;
    if (net > 0) {
      avl = 0;
    } else {
      net = 0;
      avl -= d;
    }
    avl += LotRound(net, lot) - net;
    MRec->Recid = StrToInt64(Trim(Text(m, "mrptableid")));
    MRec->ItemId = item;
    MRec->FinalQty = net;
    MRec->Safe = safe;
    MRec->LSize = lot;
    MRec->DemandQty = d;
    // The size of IList before the push is the index the record is about to get, so this line has
    // to stand ahead of the push.
    IListAt.emplace(MRec->Recid, IList.size());
    IList.push_back(MRec);
    BList.push_back(MRec);
    Records.push_back(std::move(rec));
  }
  MRec = nullptr;
  m.close();
}

double TMRPRun::StockOnHand(double item) {
  Trace("itemid - " + FloatToStr(item));
  TXDS& w = *Work;
  w.close();
  w.SetStatement(StockSQL);
  BindNamed(w, "itemid", FloatToStr(item), "c");
  RequireBound(w, "getstock");
  w.open();
  const double q = FirstColumn(w);
  w.close();
  return q;
}

void TMRPRun::StockParams(double item, double& safe, double& lot) {
  Trace("itemid - " + FloatToStr(item));
  TXDS& w = *Work;
  w.close();
  w.SetStatement(StockParamSQL);
  BindNamed(w, "itemid", FloatToStr(item), "c");
  RequireBound(w, "getstockparams");
  w.open();
  safe = FirstColumn(w, 0);
  lot = FirstColumn(w, 1);
  w.close();
}

double TMRPRun::ScheduledReceipts(double item, TDateTime from, TDateTime to) {
  Trace("itemid - " + FloatToStr(item));
  Trace("s - " + DateLiteral(from));
  Trace("e - " + DateLiteral(to));
  TXDS& s = *SchRec;
  // This query is bound by position, not by name as the others are, so a document's own text must
  // take the item, the from date and the to date in that order.
  if (s.CDS->CommandText.empty()) {
    s.SetStatement(SchRecSQL);
    if (s.CDS->Params().Count() != 3)
      throw Exception("The MRP query \"getschrec\" takes three parameters: the item, the from date and the to date");
  }
  s.close();
  s.AssignParam(0, FloatToStr(item), "c");
  s.AssignParam(1, DateTimeToStr(from), "d");
  s.AssignParam(2, DateTimeToStr(to), "d");
  s.open();
  const double q = FirstColumn(s);
  s.close();
  return q;
}

void TMRPRun::RenetChildren() {
  // Goes through the rows in tree order, because a child must supply what its parent will make,
  // not the gross quantity of the explosion. A parent with a final quantity of 30 and a bomqty of
  // 2 on the child's row gives a demand of 60, even where the explosion asked for 80.
  TXDS& m = *MRP;
  m.close();
  m.SetStatement("Select * from MRPTABLE order by MRPTABLEID");
  m.open();
  // After this sort BList[i] belongs to the i-th row of the select above, since both go by
  // mrptableid; WriteResults relies on the same match.
  std::stable_sort(BList.begin(), BList.end(), [](pMRec a, pMRec b) { return a->Recid < b->Recid; });
  QtyList.Clear();
  size_t i = 0;
  for (m.first(); !m.eof(); m.next(), ++i) {
    if (i >= BList.size()) throw Exception("The planning table changed during the MRP run");
    const int level = Level(m);
    const int64_t recid = StrToInt64(Trim(Text(m, "mrptableid")));
    const double item = Num(m, "itemid");
    if (level > 1) {
      if (level - 2 >= QtyList.Count()) throw Exception(kImproperTree);
      RenetItem(recid, StrToFloat(QtyList[level - 2]) * Num(m, "bomqty"), item);
    } else {
      RenetItem(recid, Num(m, "demandqty"), item);
      QtyList.Clear();
    }
    // Read after RenetItem, which has just set this record's FinalQty, so the rows below multiply
    // the new figure.
    SetLevelEntry(QtyList, level - 1, FloatToStr(BList[i]->FinalQty));
  }
  m.close();
}

// Nets one record again and carries the change through the item's later records, whose available
// quantity depends on it. With 20 available, a demand of 35, a safety stock of 10 and lots of 10,
// the need is 25, rounded to 30, and 15 go on to the next record.
void TMRPRun::RenetItem(int64_t recid, double demand, double item) {
  const auto found = IListAt.find(recid);
  if (found == IListAt.end()) return;
  auto at = IList.begin() + static_cast<std::ptrdiff_t>(found->second);
  double a = (*at)->AvlQty;
  double d = demand;
  for (auto first = at; at != IList.end() && (*at)->ItemId == item; ++at) {
    pMRec r = *at;
    // What arrives by a later date is there for it in this pass too.
    if (at != first) a += r->Receipts;
    r->AvlQty = a;
    double net = d + r->Safe - a;
    if (net < 0) net = 0;
    net = LotRound(net, r->LSize);
    r->FinalQty = net;
    a = a + net - d;
    r->DemandQty = d;
    if (std::next(at) != IList.end()) d = (*std::next(at))->DemandQty;
  }
}

void TMRPRun::WriteResults() {
  TXDS& m = *MRP;
  m.close();
  m.SetStatement("Select * from MRPTABLE order by MRPTABLEID");
  m.open();
  std::unique_ptr<TXDS> upd = dbm->GetXDS(nullptr);
  size_t i = 0;
  for (m.first(); !m.eof() && i < BList.size(); m.next(), ++i) {
    const pMRec r = BList[i];
    upd->Edit("mrptable", "mrptableid=" + IntToStr(StrToInt64(Trim(Text(m, "mrptableid")))));
    upd->Submit("finalqty", FloatToStr(r->FinalQty), "c");
    upd->Submit("avlqty", FloatToStr(r->AvlQty), "c");
    // This is the demand as the second pass set it; the demandqty column keeps the gross quantity
    // of the explosion.
    upd->Submit("actualqty", FloatToStr(r->DemandQty), "c");
    upd->Post();
  }
  upd->close();
  m.close();
}

// The lists hold plain pointers into Records, so they are emptied before the records are freed.
void TMRPRun::FreeRecords() {
  MRec = nullptr;
  IList.clear();
  IListAt.clear();
  BList.clear();
  Records.clear();
}

// ---- helpers ------------------------------------------------------------------------

TXDS& TMRPRun::Buffered(std::unique_ptr<TXDS>& ds) {
  if (!ds) {
    ds = dbm->GetXDS(nullptr);
    ds->Setbuffered(true);
  }
  return *ds;
}

std::string TMRPRun::DateLiteral(TDateTime d) const {
  return StringReplace(dbm->gf->DbDateString, ":value", dbm->gf->ConvertToDBDateTime(dbm->Connection->DbType, d),
                       true, false);
}

void TMRPRun::Trace(const std::string& s) const { dbm->gf->Trace(s); }
