/*
 * Keeps the ordered list of schema upgrade steps and decides from three version numbers whether a
 * project still has a step ahead of it. The constant rows are copied through AddRec into tv, which
 * CheckForUpdate scans, leaving its answer in updateavailable. The constructor does not fill tv,
 * so addRecord has to run before CheckForUpdate; with an empty list the flag stays false whatever
 * the versions are. The version texts are read through zyv->dbm->gf at the time of the check, so
 * they must be set by then.
 */
#include "upgrade/uUpdateMgrVerDetails.h"

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "store/uQnProvider.h"

namespace {

// Plain pointers to literals let the whole table be a compile-time constant; AddRec makes
// std::string copies of them.
struct TRow {
  const char* verno;
  const char* progname;
};

// Rows 100 to 104 go back from 9.0.0.0 to 8.9.0.x: the walk runs them in
// this order all the same. The last row is this system's own: the tables
// the runner needs that no other step makes.
constexpr TRow kRows[] = {
    {"3.2", "update32"},
    {"3.3", "update33"},
    {"7.1", "alignmentcorrection"},
    {"7.1", "updateprintform"},
    {"7.3", "update731"},
    {"7.3", "update733"},
    {"7.3", "update736"},
    {"7.3", "createpageOrder"},
    {"7.3", "upgradetstruct"},
    {"7.4", "update741"},
    {"7.4.3.0", "UpdatePorderOneTime"},
    {"7.4.3.6", "updateimgtable"},
    {"7.4.4.8", "update7444"},
    {"7.4.4.8", "CreateFormSizeTable"},
    {"7.5.0.0", "CreatelViewTable"},
    {"7.5.0.0", "upgradeTree"},
    {"7.6.0.4", "upgradeRelation"},
    {"7.6.1.11", "upgradetstruct"},
    {"7.6.1.12", "createqnscheduler"},
    {"7.6.1.14", "creategraphtable"},
    {"7.6.3.0", "createpdfimagetable"},
    {"7.6.3.4", "upgradetstruct"},
    {"7.6.4.1", "upgradetstruct"},
    {"7.6.4.2", "updatepdfformat"},
    {"7.6.4.3", "CreateErrorLogtable"},
    {"7.6.4.3", "upgradetstruct"},
    {"7.6.4.4", "createqncustomviews"},
    {"7.6.6.0", "createfillgriddeftable"},
    {"7.7.1.0", "AlterPrintsTable"},
    {"7.7.1.0", "alterconnectiontable"},
    {"7.7.2.0", "upgradetstruct"},
    {"7.7.2.0", "createqnschematable"},
    {"7.7.3.0", "alterpdfimagetable"},
    {"7.7.3.0", "upgradetstruct"},
    {"7.7.3.0", "UpdateInbox"},
    {"7.7.3.0", "UpdateDependencies"},
    {"7.7.5.0", "Createqnpagedetail"},
    {"7.7.5.0", "Workflowrelated"},
    {"7.7.6.0", "update7760"},
    {"7.7.6.4", "update7763"},
    {"7.7.6.4", "updateforaddfields"},
    {"7.7.6.4", "upgradetstruct"},
    {"7.7.6.4", "adddelegatetable"},
    {"7.7.6.5", "upgradetstruct"},
    {"7.7.6.7", "updatehistorytable"},
    {"7.7.6.7", "adddelegatedtaskstable"},
    {"7.7.6.7", "alterqntaskstable"},
    {"7.7.6.7", "upgradetstruct"},
    {"7.7.7.0", "upgradetstruct"},
    {"7.7.7.0", "createpopupsizes"},
    {"7.7.7.1", "updatepdfflagtotstructsxml"},
    {"7.7.7.1", "CreateMultiSelectTables"},
    {"7.7.7.1", "CreateReportingTo"},
    {"7.7.8.0", "UpdPageType"},
    {"7.7.9.0", "alterqnusertable"},
    {"7.7.9.2", "createusersequencetable"},
    {"7.7.9.3", "altersequencetable"},
    {"7.7.9.3", "upgradetstruct"},
    {"7.7.9.5", "languageupdate"},
    {"7.7.9.6", "addactiveflag"},
    {"7.8", "upgradetstruct"},
    {"7.8.1.5", "createqnconstraints"},
    {"7.8.1.8", "upgradetstruct"},
    {"8.0.0.0", "prodidupdate"},
    {"8.0.0.0", "updateqnattachworkflow"},
    {"8.1.0.1", "createqnmessagetable"},
    {"8.1.1.0", "prodidupdate"},
    {"8.1.1.0", "createuserprofiletables"},
    {"8.1.3.0", "createqnsites"},
    {"8.2.3.0", "createcolumnimportstruct"},
    {"8.2.3.0", "deletefromqnschema"},
    {"8.2.4.0", "createtableforlog"},
    {"8.2.7.0", "createprintprmstable"},
    {"8.2.10.0", "createpktsandlogtables"},
    {"8.3.6.0", "upgradetstruct"},
    {"8.4.2.0", "createappslevelcolumn"},
    {"8.4.5.0", "createwfrolescolumn"},
    {"8.4.8.0", "upgradetstruct"},
    {"8.5.6.0", "createtablesforwyrinmssql"},
    {"8.5.7.0", "createtablesforwyrinoracle"},
    {"8.5.8.0", "createtableforpromotion"},
    {"8.5.13.0", "alterzyvexchangetable"},
    {"8.5.13.0", "alteroutboundtable"},
    {"8.6.4.0", "createtablesforwyrinmysql"},
    {"8.6.4.0", "inouttowyrinout"},
    {"8.6.6.5", "alterqundorlogtable"},
    {"8.6.8.4", "AlterAttachWorkflowTbl"},
    {"8.9.0.3", "createstructtables"},
    {"8.9.0.3", "updatestructtables"},
    {"8.9.0.4", "CreateSequence"},
    {"8.9.0.4", "CreateAlterQundorLogTable"},
    {"8.9.0.4", "CreateAlterQnAuditTable"},
    {"8.9.0.4", "CreateAlterQnLanguageTable"},
    {"8.9.0.4", "AlterZyvFldsTable"},
    {"8.9.0.5", "CreateAlterQnAuditTable"},
    {"8.9.0.6", "AlterStructTables"},
    {"8.9.0.6", "alterqundorlogtablefordbtime"},
    {"8.9.0.9", "alterhistorytable"},
    {"8.9.0.9", "createdueactinqntasks"},
    {"9.0.0.0", "alterqnusers"},
    {"8.9.0.9", "createimportdetailstables"},
    {"8.9.0.6", "CreateQnfastreportstables"},
    {"8.9.0.9", "AlterQnfastlink"},
    {"8.9.0.9", "AddColFinalApproveInDelTasks"},
    {"9.0.0.0", "Addleftfields"},
    {"9.0.0.0", "CreatePublishPropstable"},
    {"9.0.0.0", "CreateRunnerTables"},
};

}  // namespace

// The pointer is followed at once to reach the debug log, so qnpro, its dbm, the gf of that and
// its DoDebug must all exist before construction. CheckForUpdate follows the same path again, so
// qnpro must outlive this object.
TUpdateMgrVerDetails::TUpdateMgrVerDetails(TQnProvider* qnpro) : zyv(qnpro) {
  zyv->dbm->gf->DoDebug->Msg("<< Intializing Updation Script to Update >>");
  updateavailable = false;
}

// tv is not cleared first: a second call would list every built-in step twice.
void TUpdateMgrVerDetails::addRecord() {
  for (const auto& r : kRows) AddRec(r.verno, r.progname, "");
}

// Neither the form of the version nor a repeated step name is checked here; upgradetstruct, for
// one, is stored once for each row that lists it.
void TUpdateMgrVerDetails::AddRec(const std::string& vno, const std::string& progname,
                                  const std::string& sql) {
  auto row = std::make_unique<Tverupd>(Tverupd{vno, progname, sql});
  // Taken before the move, which leaves row empty. The record itself stays where it is on the heap
  // while tv grows, so v remains good until its entry leaves tv; after addRecord it points at the
  // CreateRunnerTables row.
  v = row.get();
  tv.push_back(std::move(row));
}

// The flag is only ever raised here; without a match it keeps the value it had.
void TUpdateMgrVerDetails::CheckForUpdate() {
  TGeneralFunctions& gf = *zyv->dbm->gf;
  gf.DoDebug->Msg("Qundor  Version No = " + gf.fileverno);
  gf.DoDebug->Msg("Project Version No     = " + gf.appverno);
  const double P = gf.GetNumericVerNo(gf.appverno);
  const double E = gf.GetNumericVerNo(gf.exeverno);
  const double F = gf.GetNumericVerNo(gf.fileverno);
  // A project already at or past the program's version needs nothing, whatever the rows say.
  if (E <= P) return;
  // The rows are not in version order, so a row that fails the test says nothing about those after
  // it; the scan may stop only on a match.
  for (const auto& row : tv) {
    const double V = gf.GetNumericVerNo(row->verno);
    if (V >= F && V > P) {
      updateavailable = true;
      return;
    }
  }
}
