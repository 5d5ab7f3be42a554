// What a workflow needs in the database of a transaction type: its history
// table and the workflow columns of its primary table.
#include <exception>
#include <memory>
#include <string>

#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "workflow/uWorkFlow.h"

namespace {

// The definition side's questions. A run of this system has nobody to ask:
// the question is traced and answered No.
bool Confirm(TGeneralFunctions& gf, const std::string& question) {
  gf.Trace(question);
  return false;
}

}  // namespace

bool TWorkflow::createWorkTables(const std::string& schname, const std::string& tabname,
                                 const std::string& Ptabname) {
  RequireIdentifier(schname + tabname, "table");
  if (!Ptabname.empty()) RequireIdentifier(schname + Ptabname, "table");
  bool result = true;
  const std::string table = schname + tabname;
  if (!Qnpro->TableFound(table)) {
    try {
      Qnpro->CreateTable(table, WorkflowDialectOf(DbType()).HistoryColumns);
    } catch (const std::exception&) {
      result = false;
    }
  }
  AlterPrimaryTable(schname + Ptabname);
  return result;
}

bool TWorkflow::createWorkTables(const std::string& oldschema, const std::string& schname,
                                 const std::string& tabname, const std::string& /*ptabname*/) {
  const std::string target = schname + tabname;
  const std::string source = oldschema + tabname;
  RequireIdentifier(target, "table");
  RequireIdentifier(source, "table");
  if (Qnpro->TableFound(target)) {
    if (!Confirm(gf(), "Table " + target + " already exists. Do you want to overwrite?"))
      return false;
    Qnpro->DropTable(target);
  }
  if (Qnpro->TableFound(source)) {
    try {
      // Executed as a statement by the dataset itself: MS SQL's copy begins
      // with "select", which ExecSQL would open as a query.
      std::unique_ptr<TXDS> x = Qnpro->dbm->GetXDS(nullptr);
      x->SetSqlText(
          FillTemplate(WorkflowDialectOf(DbType()).CopyTable, {{"new", target}, {"old", source}}));
      x->execsql();
    } catch (const std::exception&) {
      return false;
    }
    if (Confirm(gf(), "Do you want to drop table " + source + "?")) Qnpro->DropTable(source);
  }
  return true;
}

void TWorkflow::AlterPrimaryTable(const std::string& ptabname) {
  // A transaction type without a primary table has nothing to alter.
  if (ptabname.empty() || !IsSafeIdentifier(ptabname)) return;
  try {
    if (!Qnpro->TableFound(ptabname)) return;
    for (const TWorkflowColumn& c : kPrimaryColumns)
      if (!Qnpro->FieldFound(c.name, ptabname))
        Qnpro->CreateField(ptabname, c.name, c.letter, c.width, 0);
  } catch (const std::exception&) {
    // Preparing the columns never fails the attachment; the provider has
    // logged its own failures.
  }
}
