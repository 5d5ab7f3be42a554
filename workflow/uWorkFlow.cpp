// Life of the definition object and the user identity list that the
// workflow runtime takes from it.
#include "workflow/uWorkFlow.h"

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

TWorkflow::TWorkflow(TQnProvider* Zyv) : Qnpro(Zyv) {
  Workqry = Qnpro->dbm->GetXDS(nullptr);
  Workqry->Setbuffered(true);
  uQry = Qnpro->dbm->GetXDS(nullptr);
  uQry->Setbuffered(true);
  SType.clear();
}

TWorkflow::~TWorkflow() {
  try {
    Workqry->close();
    uQry->close();
  } catch (...) {
    // Closing only drops results held in memory; nothing is left to undo.
  }
}

void TWorkflow::Init() {}

std::string TWorkflow::DbType() const {
  const pConnection c = Qnpro->dbm->Connection;
  return c ? c->DbType : std::string();
}

void TWorkflow::Prepare(const std::string& sql) {
  Workqry->close();
  Workqry->SetStatement(sql);
}

void TWorkflow::OpenWithTextParam(const std::string& sql, const std::string& pname,
                                  const std::string& value) {
  Prepare(sql);
  Workqry->AssignParam(0, value, "c");
  Workqry->open();
  gf().Trace(sql);
  gf().Trace("");
  gf().Trace("Param name : " + pname);
  gf().Trace("Param type : C");
  gf().Trace("Param val : " + value);
}

std::string TWorkflow::Literal(const std::string& value) const { return Workqry->Quote(value); }

std::string TWorkflow::DateLiteral(const std::string& text) {
  const TDateTime d = StrToDateTime(text);
  return StringReplace(gf().DbDateString, ":value", gf().ConvertToDBDateTime(DbType(), d));
}

std::unique_ptr<TStringList> TWorkflow::GetUserIdentity() {
  auto list = std::make_unique<TStringList>();
  Prepare("select * from Qnusers where 1=2");
  Workqry->open();
  if (Workqry->findfield("ReportingTo")) list->Add("ReportingTo");
  if (Qnpro->TableFound("QnTempUserFields")) {
    Prepare("select distinct(fldname) from QnTempUserFields");
    Workqry->open();
    // By position: servers name a parenthesised column differently.
    for (; !Workqry->eof(); Workqry->next()) {
      const std::string name = Workqry->Fields()->FieldText(0);
      // A blank registration (AddTempUserFields keeps blank entries) is no
      // column; the runtime would put it into its user selects.
      if (!Trim(name).empty()) list->Add(name);
    }
    if (gf().IsAppVar("m_workflow")) list->Add("Custom");
  }
  Workqry->close();
  return list;
}
