/*
 * Builds and tears down the action engine's shared state (context, parser, working dataset) and
 * holds the role lookup and the bulk printing job. The constructor settles on one context, gf_,
 * which the tracing, the role methods and the jobs then use. GetUserGroup leaves a note for a
 * LoadUserRoles call right after it, which can then skip its query; LoadUserRoles writes its
 * result into the context instead of returning it. BulkPrinting lends the engine's record and
 * parser to a print producer and turns its failure into an exception.
 */
#include "runner/uDoCoreAction.h"

#include <algorithm>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "jobs/uPrintDocs.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StringGrid.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

TDoCoreAction::TDoCoreAction(TQnProvider* QnPro) : zyv(QnPro) {
  CopyRecordIds = std::make_unique<TStringList>();
  varComps = std::make_unique<TStringList>();
  // gf_ is set on both branches, so later code uses it without a null test; owngf_ is filled only
  // when the provider has no context to offer.
  if (zyv && zyv->dbm && zyv->dbm->gf) {
    gf_ = zyv->dbm->gf;
  } else {
    owngf_ = std::make_unique<TGeneralFunctions>();
    gf_ = owngf_.get();
  }
  // Must follow the choice of context, because NewParser passes owngf_ on.
  ownCoreParser_ = NewParser();
  CoreParser = ownCoreParser_.get();
  // These four prefixes are unfinished JSON: whoever appends to them must also close the array and
  // the object, and for msgnode the string as well.
  fldnode = "{\"data\":[";
  cmdnode = "{\"command\":[";
  msgnode = "{\"message\":[{\"msg\":\"";
  formControlNode = "{\"formcontrol\":[";
  // Without a database cxds stays null, which is why the destructor tests it.
  if (zyv && zyv->dbm) {
    cxds = zyv->dbm->GetXDS(nullptr);
    cxds->Setbuffered(true);
  }
}

TDoCoreAction::~TDoCoreAction() {
  CopyPost.reset();
  CopyTables.clear();
  // It points into CopyTables, whose datasets have just been freed.
  CopyTable = nullptr;
  // The parsers go here, not in the implicit member destruction: owngf_ is declared after them and
  // would be destroyed first, while they may still share it. CoreParser may be a lent parser, so
  // it is only cleared.
  tempParser.reset();
  CoreParser = nullptr;
  ownCoreParser_.reset();
  if (cxds) cxds->close();
  cxds.reset();
  SelectedRowList.reset();
}

std::unique_ptr<TGelmarEVAL> TDoCoreAction::NewParser() {
  // The second argument is null when the provider's context is in use.
  return std::make_unique<TGelmarEVAL>(zyv, owngf_.get());
}

void TDoCoreAction::Trace(const std::string& s) { gf_->Trace(s); }

void TDoCoreAction::LogError(const std::string& method, const std::string& message) {
  if (zyv && gf_->DoDebug) gf_->LogError("uDoCoreAction", method, message);
}

std::string TDoCoreAction::EventNotAssigned(const std::string& event) {
  return "The host of this action does not handle " + event;
}

std::string TDoCoreAction::GetUserGroup(const std::string& uname) {
  Trace("GetUserGroup begins");
  std::unique_ptr<TXDS> x = zyv->dbm->GetXDS(nullptr);
  x->SetSqlText("Select usergroup from QNUSERLEVELGROUPS WHERE (USERNAME =:U)");
  x->parambyname("U")->SetAsString(uname);
  x->open();
  // A query that did not open must not pass for a user without groups, which would set groupless_
  // below.
  if (!x->Active())
    throw Exception("The user groups of " + uname + " could not be read from QNUSERLEVELGROUPS");
  std::string groups;
  bool any = false;
  for (; !x->eof(); x->next()) {
    if (!groups.empty()) groups += ",";
    groups += x->fieldbyname("usergroup")->AsString();
    // Counts rows, not text: a row with a blank group leaves groups empty, yet the user does have
    // group rows.
    any = true;
  }
  x->close();
  if (any)
    groupless_.reset();
  else
    groupless_ = uname;
  Trace("GetUserGroup ends.");
  return groups;
}

void TDoCoreAction::LoadUserRoles(const std::string& uname) {
  Trace("LoadUserRoles begins");
  std::unique_ptr<TXDS> x = zyv->dbm->GetXDS(nullptr);
  // Both date bounds are inclusive and a null bound is open. Parameters are assigned by position:
  // 0 is :U, 1 and 2 are the two uses of :dt, so reordering the conditions means reordering the
  // calls below.
  x->SetStatement(
      "select g.userroles from QNUSERGROUPS g, QNUSERLEVELGROUPS l where (l.USERNAME = :U) and "
      "(g.groupname = l.usergroup) and ((l.startdate is not null and :dt >= l.startdate) or "
      "(l.startdate is null)) and ((l.enddate is not null and :dt <= l.enddate) or "
      "(l.enddate is null))");
  const std::string at = DateTimeToStr(zyv->dbm->ServerDateTime);
  x->AssignParam(0, uname, "c");
  x->AssignParam(1, at, "d");
  x->AssignParam(2, at, "d");
  // A user without group rows has no roles from them: the join would only
  // cost a fresh session the loading of a table nothing else of the run
  // reads. Only the call straight after that read takes it as known.
  const bool groupless = groupless_ && *groupless_ == uname;
  groupless_.reset();
  if (!groupless) x->open();
  std::vector<std::string> roles;
  // The groupless test comes first so that eof is not asked of a dataset that was not opened.
  for (; !groupless && !x->eof(); x->next()) {
    const std::string list = x->fieldbyname("userroles")->AsString();
    // Items are numbered from 1 and the first blank one ends the walk, so roles after a gap in the
    // list are not taken.
    for (int p = 1;; ++p) {
      const std::string role = Trim(gf_->GetNthString(list, p));
      if (role.empty()) break;
      // Groups may share roles; each is kept once, in the order first met, compared with case.
      if (std::find(roles.begin(), roles.end(), role) == roles.end()) roles.push_back(role);
    }
  }
  x->close();
  // Keeps both lists non-empty. RolesSeeEverything looks for this word, so changing it alters the
  // access tests of the open and page tasks.
  if (roles.empty()) roles.push_back("default");
  std::string names, quoted;
  for (const std::string& r : roles) {
    names += (names.empty() ? "" : ",") + r;
    quoted += (quoted.empty() ? "" : ",") + x->Quote(r);
  }
  gf_->userroles = names;
  gf_->inuserroles = quoted;
  Trace("User roles : " + names);
}

std::string TDoCoreAction::BulkPrinting(const std::string& sCond) {
  RequireProvider("The bulk printing job");
  Error_msg.clear();
  std::unique_ptr<TPrintDocs> pd;
  try {
    Trace(" ");
    Trace("\\\\UDocoreAction\\Bulkprinting procedure starts");
    Trace(" ");
    Trace("Creating Printdocs");
    pd = std::make_unique<TPrintDocs>();
    pd->Zyv = zyv;
    // With StoreData the producer prints from that record; otherwise CallFromIview is set.
    if (StoreData)
      pd->storedata = StoreData;
    else
      pd->CallFromIview = true;
    pd->parser = CoreParser;
    pd->Transid = transid;
    pd->BulkPrint(sCond);
    Trace("Destroying Printdocs");
    // Freed inside the try, so that an error while ending the producer also fails the job.
    pd.reset();
  } catch (const std::exception& e) {
    Error_msg = e.what();
    // The test after the catch takes a blank message for success, so an exception without text is
    // given one.
    if (Trim(Error_msg).empty()) Error_msg = "The bulk printing job failed";
    // Freeing the producer ends its Word runs; a failure there must not
    // hide the pass's own.
    try {
      pd.reset();
    } catch (const std::exception&) {
    }
  }
  if (!Trim(Error_msg).empty()) {
    Trace(DateTimeToStr(Now()) + "\\" + gf_->AppName + "\\" + gf_->username + "\\uDoCoreAction\\BulkPrinting - " +
          Error_msg);
    // Copied before the member is cleared, so the exception keeps the text while no stale failure
    // stays in the engine.
    const std::string message = Error_msg;
    Error_msg.clear();
    // A failed pass fails the run: with tracing off it would be recorded
    // nowhere.
    throw Exception(message);
  }
  Trace(" ");
  Trace("\\UDocoreAction\\\\Bulkprinting procedure ends");
  Trace(" ");
  return "";
}
