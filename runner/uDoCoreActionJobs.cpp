// The built-in jobs that work workflow tasks and generated documents over
// their job tables: "bulkapprove", "actonoverdue" and "repostgenmap".
//
// Each reads its pending rows once, works every row inside its own guard
// and one database transaction (unless the caller holds one), and records
// the row's outcome; a failed row never stops the rows after it.
#include <cmath>
#include <memory>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "engine/uDbCall.h"
#include "engine/uProvideLink.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"
#include "workflow/uWorkFlowRuntime.h"

namespace {

// Status texts are written through bound values: a message holds commas,
// quotes and anything else a failure may say.
constexpr const char* kApprovalDone =
    "update Zyv_BulkApproval set status=1 where sname = :tid and recordid=:recid";
constexpr const char* kApprovalFailed =
    "update Zyv_BulkApproval set status=2, remarks = :rem  where sname = :tid and recordid=:recid";
constexpr const char* kRepostDone =
    "update repostgenmap set status=1 where transid = :tid and recordid=:recid";
constexpr const char* kRepostFailed =
    "update repostgenmap set status=2, errormsg = :rem  where transid = :tid and recordid=:recid";

// A row whose record id is null is never found by "recordid=:recid": it is
// marked by its other columns, among the rows still pending only, or it
// would stay pending on every run.
constexpr const char* kNoRecordId = "The job row has no record id";
constexpr const char* kApprovalFailedNoRecord =
    "update Zyv_BulkApproval set status=2, remarks = :rem  where sname = :tid and recordid is null and status = 0";
constexpr const char* kRepostFailedNoRecord =
    "update repostgenmap set status=2, errormsg = :rem  where transid = :tid and recordid is null and status = 0";

struct TBound {
  std::string Value;
  const char* Type;  // "c" or "n"
};

void RunBound(TDBManager& dbm, const std::string& sql, const std::vector<TBound>& values) {
  std::unique_ptr<TXDS> q = dbm.GetXDS(nullptr);
  q->SetStatement(sql);
  for (size_t i = 0; i < values.size(); ++i)
    q->AssignParam(static_cast<int>(i), values[i].Value, values[i].Type);
  q->execsql();
  q->close();
}

// A whole number read from a job column; empty or unreadable text is 0.
int32_t WholeNumber(const std::string& text) {
  const std::string t = Trim(text);
  int64_t n = 0;
  if (TryStrToInt64(t, n)) return static_cast<int32_t>(n);
  double d = 0;
  if (TryStrToFloat(t, d) && std::isfinite(d)) return static_cast<int32_t>(std::trunc(d));
  return 0;
}

// A record that is gone would load as an empty one, and acting on it or
// posting its maps would write empty documents.
void RequireRecord(TDbCall& c, int64_t id, const std::string& sname) {
  if (!c.IsRecFound(id)) throw Exception("The record " + IntToStr(id) + " of " + sname + " does not exist");
}

int64_t RecordIdOf(const std::string& text) {
  const std::string t = Trim(text);
  int64_t id = 0;
  if (TryStrToInt64(t, id) && id > 0) return id;
  double d = 0;
  if (TryStrToFloat(t, d) && d >= 1 && d < 9.2e18 && std::trunc(d) == d) return static_cast<int64_t>(d);
  throw EConvertError("'" + text + "' is not a valid record id");
}

// The run's connection name; a manager connected without the run's
// settings has only its current one.
std::string ConnectionOf(TGeneralFunctions& gf, TDBManager& dbm) {
  return !gf.connectionname.empty() || !dbm.Connection ? gf.connectionname
                                                       : dbm.Connection->ConnectionName;
}

// One transaction engine per run of rows of one structure. A structure
// whose engine cannot be built keeps that failure for the rest of its run
// of rows, so each of them fails with it while the rows of later structures
// still get their own engine.
class TJobEngine {
 public:
  TJobEngine(TQnProvider* prov, TGeneralFunctions& gf) : prov_(prov), gf_(gf) {}
  TJobEngine(const TJobEngine&) = delete;
  TJobEngine& operator=(const TJobEngine&) = delete;

  TDbCall& For(const std::string& sname) {
    if (!started_ || sname != sname_) {
      started_ = true;
      sname_ = sname;
      engine_.reset();
      failure_.clear();
      gf_.Trace("Creating dbcall.");
      try {
        auto c = std::make_unique<TDbCall>();
        c->qnprovider = prov_;
        c->Dbm = prov_->dbm;
        c->Settransid(sname);
        if (!c->Struct) throw Exception("The structure \"" + sname + "\" could not be loaded");
        c->CreateMapObjects();
        engine_ = std::move(c);
      } catch (const std::exception& e) {
        failure_ = e.what();
        if (Trim(failure_).empty()) failure_ = "The structure \"" + sname + "\" could not be loaded";
      }
    }
    if (!engine_) throw Exception(failure_);
    // What a failed row left behind must not fail this one.
    engine_->ErrorStr.clear();
    engine_->WorkFlow->ErrString.clear();
    engine_->CallFromSaveDataInWFAction = false;
    return *engine_;
  }

 private:
  TQnProvider* prov_;
  TGeneralFunctions& gf_;
  bool started_ = false;
  std::string sname_;
  std::string failure_;
  std::unique_ptr<TDbCall> engine_;
};

// Sets the flag for the time of one call, also when the call raises.
struct TFlagFor {
  bool& flag;
  explicit TFlagFor(bool& f) : flag(f) { flag = true; }
  ~TFlagFor() { flag = false; }
  TFlagFor(const TFlagFor&) = delete;
  TFlagFor& operator=(const TFlagFor&) = delete;
};

void ReadyValidator(TDbCall& c) {
  c.Validate->FromMap = true;
  c.Validate->Validation = true;
  c.Validate->Loading = false;
}

// Rolls back a transaction the row began; a failing rollback is logged,
// so the row's own failure is the one reported.
void RollBackOwn(TDBManager& dbm, const std::string& conn, bool own,
                 const std::function<void(const std::string&)>& log) {
  if (!own) return;
  try {
    dbm.RollBack(conn);
  } catch (const std::exception& e) {
    log(e.what());
  }
}

}  // namespace

std::string TDoCoreAction::OverDueTasksSql(const std::string& dbType, const std::string& Transid) {
  std::string sql = StatementDialectOf(dbType).OverDueTasksSql;
  if (!Trim(Transid).empty())
    sql += " and sname =" + QuoteLiteral(StatementDialectOf(dbType), Transid);
  return sql + " order by sname,recordid";
}

std::string TDoCoreAction::OverDueNoRecordSql(const std::string& dbType) {
  // The overdue rows of the row source, so that a task not yet due stays
  // open; the task's message is the only text a task row has.
  const std::string source = StatementDialectOf(dbType).OverDueTasksSql;
  const std::string from = " from qntasks where ";
  const size_t at = source.find(from);
  if (at == std::string::npos)
    throw Exception("The overdue tasks of the kind " + dbType + " are not read from qntasks");
  return "update qntasks set status = 2, message = :rem where " + Trim(source.substr(at + from.size())) +
         " and sname = :tid and recordid is null";
}

std::string TDoCoreAction::JobActionName(int32_t ActNo) {
  if (ActNo == 0) return "approve";
  const std::string name = LowerCase(TGeneralFunctions::GetWFString(ActNo));
  return name.empty() || name == "approved" ? "approve" : name;
}

void TDoCoreAction::BulkApprove() {
  Trace("BulkApprove begins");
  ApprovalRows("select * from Zyv_BulkApproval where status = 0  order by sname,recordid", true);
}

void TDoCoreAction::ActOnOverDue(const std::string& Transid) {
  Trace("ActOnOverDue begins");
  // The kind of the connection the rows are read on.
  const auto* c = zyv->dbm->Connection;
  ApprovalRows(OverDueTasksSql(c ? c->DbType : gf_->dbase, Transid), false);
}

void TDoCoreAction::ApprovalRows(const std::string& sql, bool Bulk) {
  const char* method = Bulk ? "BulkApprove" : "ActOnOverDue";
  TDBManager& dbm = *zyv->dbm;
  const std::string conn = ConnectionOf(*gf_, dbm);
  const auto* connected = dbm.Connection;
  const std::string kind = connected ? connected->DbType : gf_->dbase;
  std::unique_ptr<TXDS> rows = dbm.GetXDS(nullptr);
  rows->Setbuffered(true);
  rows->SetStatement(sql);
  rows->open();
  TJobEngine engines(zyv, *gf_);

  for (; !rows->eof(); rows->next()) {
    const std::string sname = rows->fieldbyname("sname")->AsString();
    const std::string recText = rows->fieldbyname(Bulk ? "recordid" : "recid")->AsString();
    const std::string user = rows->fieldbyname(Bulk ? "PendingWith" : "towhom")->AsString();
    const int32_t actNo = WholeNumber(rows->fieldbyname(Bulk ? "ActNo" : "dueact")->AsString());
    const int32_t level = WholeNumber(rows->fieldbyname("app_level")->AsString());
    const std::string action = JobActionName(actNo);
    std::string recid = Trim(recText);
    const bool noRecord = recid.empty();

    bool own = false;
    try {
      if (noRecord) throw Exception(kNoRecordId);
      TDbCall& c = engines.For(sname);
      const int64_t id = RecordIdOf(recText);
      recid = IntToStr(id);
      TWorkflowRuntime& rt = *c.WorkFlow;
      rt.FUsername = user;
      rt.FUsergroup = GetUserGroup(user);
      Trace("Loading data. Recordid : " + recid);
      c.dataval = !Bulk;
      RequireRecord(c, id, sname);
      c.LoadData(id);
      TWorkflowRuntime* wf = &rt;
      c.Parser->OnSaveTrans = [wf] { return wf->SaveTrans(); };
      if (!dbm.InTransaction()) {
        dbm.StartTransaction(conn);
        own = true;
      }
      Trace("Calling SetAction " + recid);
      rt.SetAction(action, c.Struct->PrimaryTable, sname, recid, "", level, rt.EnblAppLevel, false);
      if (!rt.ErrString.empty()) throw Exception(rt.ErrString);
      ReadyValidator(c);
      if (rt.ToBeSaved) {
        TFlagFor inWorkflowAction(c.CallFromSaveDataInWFAction);
        c.SaveData();
      } else {
        c.MapData();
      }
      if (!c.ErrorStr.empty()) throw Exception(c.ErrorStr);
      RunBound(dbm, kApprovalDone, {{sname, "c"}, {recid, "n"}});
      if (own) {
        own = false;
        dbm.Commit(conn);
      }
      Trace("Completed SetAction.");
    } catch (const std::exception& e) {
      const std::string msg = e.what();
      LogError(method, msg);
      RollBackOwn(dbm, conn, own, [&](const std::string& m) { LogError(method, m); });
      Trace("Error in workflow process. " + msg);
      if (Bulk && noRecord)
        RunBound(dbm, kApprovalFailedNoRecord, {{msg, "c"}, {sname, "c"}});
      else if (Bulk)
        RunBound(dbm, kApprovalFailed, {{msg, "c"}, {sname, "c"}, {recid, "n"}});
      else if (noRecord)
        RunBound(dbm, OverDueNoRecordSql(kind), {{msg, "c"}, {sname, "c"}});
    }
  }
  rows->close();
}

void TDoCoreAction::RepostGenmap() {
  Trace("RepostGenmap begins");
  TDBManager& dbm = *zyv->dbm;
  const std::string conn = ConnectionOf(*gf_, dbm);
  std::unique_ptr<TXDS> rows = dbm.GetXDS(nullptr);
  rows->Setbuffered(true);
  rows->SetStatement("select * from repostgenmap where status = 0  order by transid,recordid");
  rows->open();
  TJobEngine engines(zyv, *gf_);

  for (; !rows->eof(); rows->next()) {
    const std::string transid = rows->fieldbyname("transid")->AsString();
    const std::string recText = rows->fieldbyname("recordid")->AsString();
    const std::string maps = rows->fieldbyname("genmapname")->AsString();
    std::string recid = Trim(recText);
    const bool noRecord = recid.empty();

    bool own = false;
    try {
      if (noRecord) throw Exception(kNoRecordId);
      TDbCall& c = engines.For(transid);
      const int64_t id = RecordIdOf(recText);
      recid = IntToStr(id);
      Trace("Loading data. Recordid : " + recid);
      RequireRecord(c, id, transid);
      c.LoadData(id);
      if (!dbm.InTransaction()) {
        dbm.StartTransaction(conn);
        own = true;
      }
      ReadyValidator(c);
      TProvideLink& link = *c.ProvideLink;
      link.GenMapsForRepost.Clear();
      for (size_t start = 0;;) {
        const size_t comma = maps.find(',', start);
        const std::string name = Trim(maps.substr(start, comma == std::string::npos ? comma : comma - start));
        if (!name.empty()) link.GenMapsForRepost.Add(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      link.Modify = true;
      link.SaveLinkTransForRepost(id);
      if (!c.ErrorStr.empty()) throw Exception(c.ErrorStr);
      RunBound(dbm, kRepostDone, {{transid, "c"}, {recid, "n"}});
      if (own) {
        own = false;
        dbm.Commit(conn);
      }
      Trace("Completed RepostGenmap for transid =" + transid + " recordid =" + recid);
    } catch (const std::exception& e) {
      const std::string msg = e.what();
      LogError("RepostGenmap", msg);
      RollBackOwn(dbm, conn, own, [&](const std::string& m) { LogError("RepostGenmap", m); });
      Trace("Error in RepostGenmap. " + msg);
      if (noRecord)
        RunBound(dbm, kRepostFailedNoRecord, {{msg, "c"}, {transid, "c"}});
      else
        RunBound(dbm, kRepostFailed, {{msg, "c"}, {transid, "c"}, {recid, "n"}});
    }
  }
  rows->close();
}
