/*
 * Walks the version table and runs what is due for the project. Construction fills the table,
 * reads the recorded version without creating anything and works out whether an update is
 * available; execUpdate reads the version again, this time making "qnversion" if needed, runs the
 * due rows in table order and records the target version last. A row names a step, an SQL text or
 * both; RunRow sends a step through the dispatcher and drops cached table knowledge around it. The
 * version numbers are shared through the context, so ReadVersions has to run before they are
 * compared.
 */
#include "upgrade/uUpdateMgr.h"

#include <filesystem>
#include <system_error>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpgradeCatalogue.h"

namespace {

constexpr const char* kUnit = "uUpdateMgr";

// A file name without any folder part.
bool PlainFileName(const std::string& s) {
  // The name is appended to a folder whose files are then deleted. An empty name or "." would mean
  // the parent folder of all projects, ".." the one above it, and a separator or colon could lead
  // elsewhere.
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s)
    if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
  return true;
}

}  // namespace

// ---- life ------------------------------------------------------------------------

TupdateMgr::TupdateMgr(TQnProvider* qnpro) : zyv(qnpro) {
  Trace("<< Intializing Updation Script to Update >>");
  updVerDetails = std::make_unique<TUpdateMgrVerDetails>(zyv);
  updVerDetails->addRecord();
  // False keeps construction from changing the database: a missing table simply reads as version
  // "0". It comes before CheckForUpdate so that the context's version numbers are set by then. A
  // recorded text that is no version raises from here, and no manager is made.
  ReadVersions(false);
  updVerDetails->CheckForUpdate();
  updateavailable = updVerDetails->updateavailable;
}

TupdateMgr::~TupdateMgr() {
  // Tracing may raise, and an exception leaving a destructor would end the program, so it is
  // swallowed.
  try {
    Trace("<< End Updation >>");
  } catch (...) {
  }
}

TGeneralFunctions& TupdateMgr::gf() const { return *zyv->dbm->gf; }

void TupdateMgr::Trace(const std::string& s) const { gf().DoDebug->Msg(s); }

void TupdateMgr::StepPb() const {
  // An empty std::function raises when called, hence the test.
  if (pb) pb();
}

// ---- versions -------------------------------------------------------------------

void TupdateMgr::ReadVersions(bool makeTable) {
  // "0" stands for a missing table, a table without a row and a blank value alike. Only the first
  // row is looked at, as WriteVersion keeps just one.
  std::string verno = "0";
  bool found = zyv->TableFound("qnversion");
  if (!found && makeTable) {
    Send(std::string("create table qnversion (verno varchar(20), upgradedon varchar(25))") +
         UpgradeTableSuffix(StepKind()));
    found = true;
  }
  if (found) {
    std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
    ds->SetSqlText("select verno from qnversion");
    ds->open();
    if (!ds->eof()) {
      const std::string v = Trim(ds->fieldbyname("verno")->AsString());
      if (!v.empty()) verno = v;
    }
    ds->close();
  }
  // The walk compares versions as numbers: a text that is none is named
  // here, as it stands in the table, before any step runs.
  try {
    // Called only for its check; the result is dropped. The conversion error is replaced by one
    // that shows the text found.
    gf().GetNumericVerNo(verno);
  } catch (const EConvertError&) {
    throw Exception("The version \"" + verno + "\" recorded in qnversion is not a version number");
  }
  // Both get the same text, so the two comparisons in the walk agree after this call. Nothing is
  // assigned when the check above raised.
  gf().appverno = verno;
  gf().fileverno = verno;
  gf().exeverno = kUpgradeTargetVersion;
}

void TupdateMgr::WriteVersion() {
  // The server's clock, read on the connection itself: the upgrade's
  // connect leaves the manager's own time query unprepared.
  const TDialect* d = DialectOf(StepKind());
  // Tested before anything is sent, so an unknown kind leaves the recorded version untouched.
  if (!d) throw Exception("The database kind \"" + StepKind() + "\" has no server time");
  std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
  ds->SetSqlText(d->ServerTimeSql);
  ds->open();
  // "nn" is the minutes in this format, since "mm" is the month. The result is 19 characters long
  // and fits the column's 25.
  const std::string at = FormatDateTime("yyyy-mm-dd hh:nn:ss", ds->fieldbyname("sdt")->AsDateTime());
  ds->close();
  // Replacing the row instead of updating it also covers a table that has none yet. The time has
  // been read by now, so a failing clock query cannot leave the table without its row.
  Send("delete from qnversion");
  Send(std::string("insert into qnversion (verno, upgradedon) values ('") + kUpgradeTargetVersion +
       "', '" + at + "')");
}

// ---- the walk -------------------------------------------------------------------

bool TupdateMgr::TableHoldsStep(const std::string& lowerName) const {
  // Only the row's name is lower-cased, so the caller has to pass its own in lower case.
  for (const auto& row : updVerDetails->tv)
    if (LowerCase(row->progname) == lowerName) return true;
  return false;
}

void TupdateMgr::RunRow(const std::string& name) {
  try {
    if (StepOverride)
      StepOverride(name);
    else
      RunUpgradeStep(name);
    // A step may have added or dropped columns of the definition tables.
    zyv->ForgetStructureColumns();
  } catch (const std::exception& e) {
    // Needed on this path too, because a step can change columns before it fails.
    zyv->ForgetStructureColumns();
    // The catalogue may be missing, as it is made only on demand. After a failure it can no longer
    // be relied on to match the tables, so what it holds is dropped; after a success it is kept.
    if (catalogue_) catalogue_->Forget();
    gf().LogError(kUnit, "execUpdate", name + " : " + e.what());
    throw;
  }
}

void TupdateMgr::execUpdate() {
  StepPb();
  // Reset for each run, so that work done in an earlier call on the same manager does not count as
  // done in this one.
  structureUpgraded = false;
  prodidupdated = false;
  ReadVersions(true);
  Trace("Qundor  Version No = " + gf().fileverno);
  Trace("Project Version No     = " + gf().appverno);
  // The three numbers are read once, before any step runs, so a step that changes the context's
  // versions does not alter which rows are due.
  const double P = gf().GetNumericVerNo(gf().appverno);
  const double E = gf().GetNumericVerNo(gf().exeverno);
  const double F = gf().GetNumericVerNo(gf().fileverno);

  // The product-id conversion comes before every row for projects older
  // than 8.0; a table without its rows (a test's) leaves it out as well.
  if (E >= 8000000 && P < 8000000 && TableHoldsStep("prodidupdate")) RunRow("prodidupdate");
  // Nothing to do for a project at or above the target, and "qnversion" keeps its version and
  // time. A run that has just made the conversion above never stops here, since E is then at least
  // 8000000 and P below it.
  if (E <= P) return;

  for (const auto& row : updVerDetails->tv) {
    const double V = gf().GetNumericVerNo(row->verno);
    // A row of exactly the recorded version is due again: with P at 8000000, a row at 7999999 is
    // skipped and one at 8000000 runs. Steps therefore have to stand being repeated.
    if (V < F || V < P) continue;
    Trace(">> Updating version " + row->verno);
    StepPb();
    // When a row has both, the step runs before the SQL, so the SQL can build on what the step
    // made.
    if (!row->progname.empty()) {
      if (pbtm) pbtm("Executing " + row->progname);
      RunRow(row->progname);
    }
    if (!row->sql.empty()) {
      try {
        // This statement goes straight to the provider and not through Send, so the catalogue has
        // to be told here. It is told beforehand, which covers a statement that fails as well.
        NoteStatement(row->sql);
        zyv->ExecSQL(row->sql, "", "", true);
        Trace("Firing SQL :- " + row->sql + " - <<OK>>");
      } catch (const std::exception& e) {
        // The trace gets the statement, the error log only the step name, which is empty for a row
        // made of SQL alone.
        Trace("Firing SQL :- " + row->sql + " - <<error>> : " + e.what());
        gf().LogError(kUnit, "execUpdate", row->progname + " : " + e.what());
        throw;
      }
    }
  }
  // Reached only when no row has raised. Written any earlier, it would make the next run skip rows
  // that never completed.
  WriteVersion();
}

void TupdateMgr::RunUpgradeStep(const std::string& progname) {
  using TStep = void (TupdateMgr::*)();
  struct TEntry {
    const char* name;
    TStep step;
  };
  // Names have to be entered in lower case: the lookup lowers the requested name and compares
  // exactly, so an entry with a capital would never be found. The order here has no effect on the
  // upgrade, which follows the version table. A new step needs an entry, or its row passes
  // silently.
  static const TEntry kSteps[] = {
      {"update32", &TupdateMgr::update32},   {"update33", &TupdateMgr::update33},
      {"update731", &TupdateMgr::update731}, {"update733", &TupdateMgr::update733},
      {"update736", &TupdateMgr::update736}, {"update741", &TupdateMgr::update741},
      {"createsequence", &TupdateMgr::CreateSequence},
      {"update7444", &TupdateMgr::update7444},
      {"createformsizetable", &TupdateMgr::CreateFormSizeTable},
      {"createerrorlogtable", &TupdateMgr::CreateErrorLogtable},
      {"createfillgriddeftable", &TupdateMgr::createfillgriddeftable},
      {"createpopupsizes", &TupdateMgr::createpopupsizes},
      {"createqnconstraints", &TupdateMgr::createqnconstraints},
      {"createmultiselecttables", &TupdateMgr::CreateMultiSelectTables},
      {"createqnschematable", &TupdateMgr::createqnschematable},
      {"createrunnertables", &TupdateMgr::CreateRunnerTables},
      {"deletefromqnschema", &TupdateMgr::deletefromqnschema},
      {"createprintprmstable", &TupdateMgr::createprintprmstable},
      {"createtableforpromotion", &TupdateMgr::createtableforpromotion},
      {"createalterqnlanguagetable", &TupdateMgr::CreateAlterQnLanguageTable},
      {"alterstructtables", &TupdateMgr::AlterStructTables},
      {"upgraderelation", &TupdateMgr::upgradeRelation},
      {"createusersequencetable", &TupdateMgr::createusersequencetable},
      {"altersequencetable", &TupdateMgr::altersequencetable},
      {"languageupdate", &TupdateMgr::languageupdate},
      {"createtablesforwyrinmssql", &TupdateMgr::createtablesforwyrinmssql},
      {"createtablesforwyrinoracle", &TupdateMgr::createtablesforwyrinoracle},
      {"alterzyvexchangetable", &TupdateMgr::alterzyvexchangetable},
      {"alteroutboundtable", &TupdateMgr::alteroutboundtable},
      {"createtablesforwyrinmysql", &TupdateMgr::createtablesforwyrinmysql},
      {"inouttowyrinout", &TupdateMgr::inouttowyrinout},
      {"createqnsites", &TupdateMgr::createqnsites},
      {"createtableforlog", &TupdateMgr::createtableforlog},
      {"createpktsandlogtables", &TupdateMgr::createpktsandlogtables},
      {"alterqundorlogtable", &TupdateMgr::alterqundorlogtable},
      {"createalterqundorlogtable", &TupdateMgr::CreateAlterQundorLogTable},
      {"createalterqnaudittable", &TupdateMgr::CreateAlterQnAuditTable},
      {"alterqundorlogtablefordbtime", &TupdateMgr::alterqundorlogtablefordbtime},
      {"createqnscheduler", &TupdateMgr::createqnscheduler},
      {"creategraphtable", &TupdateMgr::creategraphtable},
      {"createpdfimagetable", &TupdateMgr::createpdfimagetable},
      {"createqncustomviews", &TupdateMgr::createqncustomviews},
      {"alterpdfimagetable", &TupdateMgr::alterpdfimagetable},
      {"createqnmessagetable", &TupdateMgr::createqnmessagetable},
      {"createuserprofiletables", &TupdateMgr::createuserprofiletables},
      {"alterprintstable", &TupdateMgr::AlterPrintsTable},
      {"workflowrelated", &TupdateMgr::Workflowrelated},
      {"updateqnattachworkflow", &TupdateMgr::updateqnattachworkflow},
      {"createappslevelcolumn", &TupdateMgr::createappslevelcolumn},
      {"createwfrolescolumn", &TupdateMgr::createwfrolescolumn},
      {"alterhistorytable", &TupdateMgr::alterhistorytable},
      {"createcolumnimportstruct", &TupdateMgr::createcolumnimportstruct},
      {"alterattachworkflowtbl", &TupdateMgr::AlterAttachWorkflowTbl},
      {"createdueactinqntasks", &TupdateMgr::createdueactinqntasks},
      {"addcolfinalapproveindeltasks", &TupdateMgr::AddColFinalApproveInDelTasks},
      {"alterconnectiontable", &TupdateMgr::alterconnectiontable},
      {"update7760", &TupdateMgr::update7760},
      {"update7763", &TupdateMgr::update7763},
      {"updateforaddfields", &TupdateMgr::updateforaddfields},
      {"adddelegatetable", &TupdateMgr::adddelegatetable},
      {"adddelegatedtaskstable", &TupdateMgr::adddelegatedtaskstable},
      {"alterqntaskstable", &TupdateMgr::alterqntaskstable},
      {"createreportingto", &TupdateMgr::CreateReportingTo},
      {"alterqnusertable", &TupdateMgr::alterqnusertable},
      {"addactiveflag", &TupdateMgr::addactiveflag},
      {"alterqnusers", &TupdateMgr::alterqnusers},
      {"updateinbox", &TupdateMgr::UpdateInbox},
      {"createimportdetailstables", &TupdateMgr::CreateImportDetailsTables},
      {"createqnfastreportstables", &TupdateMgr::CreateQnfastreportstables},
      {"alterqnfastlink", &TupdateMgr::AlterQnfastlink},
      {"createpublishpropstable", &TupdateMgr::CreatePublishPropstable},
      {"alignmentcorrection", &TupdateMgr::alignmentcorrection},
      {"updateprintform", &TupdateMgr::updateprintform},
      {"createpageorder", &TupdateMgr::createpageOrder},
      {"upgradetstruct", &TupdateMgr::upgradetstruct},
      {"createlviewtable", &TupdateMgr::CreatelViewTable},
      {"upgradetree", &TupdateMgr::upgradeTree},
      {"updatedependencies", &TupdateMgr::UpdateDependencies},
      {"createqnpagedetail", &TupdateMgr::Createqnpagedetail},
      {"updatepdfflagtotstructsxml", &TupdateMgr::updatepdfflagtotstructsxml},
      {"updpagetype", &TupdateMgr::UpdPageType},
      {"prodidupdate", &TupdateMgr::prodidupdate},
      {"updatehistorytable", &TupdateMgr::updatehistorytable},
      {"updatepdfformat", &TupdateMgr::updatepdfformat},
      {"createstructtables", &TupdateMgr::createstructtables},
      {"updatestructtables", &TupdateMgr::updatestructtables},
      {"alterzyvfldstable", &TupdateMgr::alterzyvfldstable},
  };
  // Two names are matched as the table spells them.
  if (progname == "UpdatePorderOneTime") return UpdatePorderOneTime();
  // It takes an argument and so does not fit the table's pointer type. In another spelling, this
  // name and the one above fall through to the table, match nothing and do nothing.
  if (progname == "updateimgtable") return updateimgtable(true);
  const std::string lower = LowerCase(progname);
  for (const auto& e : kSteps)
    if (lower == e.name) return (this->*e.step)();
  // A name that matches no step ("Addleftfields") does nothing.
}

// ---- local definition cache -----------------------------------------------------

void TupdateMgr::DeleteLocalStructs() {
  const std::string app = gf().AppName;
  // Raised before the path is built, so a refused name touches no file.
  if (!PlainFileName(app))
    throw Exception("The project name \"" + app +
                    "\" is not a plain name: the local definitions were not deleted");
  const std::filesystem::path folder = DataFilePath(gf(), "Structures/" + app);
  // The overloads taking an error code report through it instead of raising. The code is not
  // looked at afterwards: a folder that is missing gives false below, and one that cannot be
  // opened gives an empty loop.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // Stepped for each entry, subfolders included, so the number of steps can exceed the number of
    // files deleted.
    if (pb) pb();
    // Without this test, remove would delete a subfolder that happens to be empty.
    if (entry.is_directory(ec)) continue;
    std::filesystem::remove(entry.path(), ec);  // a file that cannot go stays
  }
}
