// The job "htmlreport": every pending row of "ZYV_ReportJobs" becomes the
// HTML page of its iview, written by the main form's iview loader.
//
// No transaction spans the job: each row's outcome is written right after
// its page, so a run that ends half-way redoes at most the row in hand.
#include <functional>
#include <memory>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"

namespace {

// The width of ERRORMESSAGE: a longer message is cut there, whole UTF-8
// characters only, or the status write itself would fail.
constexpr size_t kReportErrorWidth = 250;

std::string CutToWidth(const std::string& s, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == count) return s.substr(0, i);
    ++chars;
  }
  return s;
}

}  // namespace

void TDoCoreAction::LoadHtmlReport() {
  RequireProvider("The HTML report job");
  TGelmarEVAL* own = CoreParser;
  CoreParser = nullptr;
  struct TAtEnd {
    std::function<void()> f;
    ~TAtEnd() { f(); }
  } atEnd{[this, own] {
    if (cxds) cxds->close();
    cxds.reset();
    CoreParser = own;
    stype.clear();
    sName.clear();
  }};

  if (!cxds) {
    cxds = zyv->dbm->GetXDS(nullptr);
    cxds->Setbuffered(true);
  }
  cxds->close();
  cxds->SetStatement("select * from ZYV_ReportJobs where status = 0 order by jobid");
  cxds->open();
  while (!cxds->eof()) {
    std::string failure;
    try {
      jobid = cxds->fieldbyname("jobid")->AsString();
      const std::string iname = Trim(cxds->fieldbyname("iviewname")->AsString());
      stype.clear();
      sName.clear();
      // Done without a page would read as a page written.
      if (iname.empty()) throw Exception("Iview name is empty");
      stype = "iviews";
      sName = iname;
      if (!LoadIview) throw Exception(EventNotAssigned("LoadIview"));
      // The loader gives the iview no parent parser: nothing of an earlier
      // row reaches this row's page.
      LoadIview(iname, nullptr, cxds.get());
    } catch (const std::exception& e) {
      failure = e.what();
      // A failure without words is still a failure.
      if (Trim(failure).empty()) failure = "The report could not be written";
    }
    if (failure.empty()) {
      mstatus = 1;
      errmsg.clear();
    } else {
      mstatus = 2;
      errmsg = failure;
      LogError("LoadHtmlReport", failure);
    }
    // A status that cannot be written ends the job.
    UpdateReportJobStatus();
    errmsg.clear();
    cxds->next();
  }
}

// Values bound, the server's time from the kind's dialect; outside a
// transaction the write is committed at once.
void TDoCoreAction::UpdateReportJobStatus() {
  const auto* c = zyv->dbm->Connection;
  const std::string kind = c ? c->DbType : gf_->dbase;
  const char* now = StatementDialectOf(kind).CurrentTime;
  if (!now) throw Exception("The database kind \"" + kind + "\" has no current-time expression");
  std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
  q->SetStatement(std::string("update ZYV_ReportJobs set status = :st, ERRORMESSAGE = :em, senton = ") + now +
                  " where jobid = :jid");
  q->AssignParam(0, IntToStr(mstatus), "n");
  q->AssignParam(1, CutToWidth(errmsg, kReportErrorWidth), "c");
  q->AssignParam(2, jobid, "c");
  q->execsql();
  q->close();
}
