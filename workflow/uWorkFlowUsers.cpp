// Roles and users a level can name, the user identity fields (columns of
// QnUsers and QnTasks registered in QnTempUserFields) and the delegations
// by which a user hands the tasks of a period to another user.
#include <exception>

#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "workflow/uWorkFlow.h"

namespace {

// Entry i of a list, "" past its end: the three lists of the identity
// fields are parallel, but nothing makes callers pass them equally long.
std::string Entry(const TStringList& l, int i) { return i < l.Count() ? l[i] : std::string(); }

void RequireFieldNames(const TStringList& slfields) {
  for (int i = 0; i < slfields.Count(); ++i)
    if (!slfields[i].empty()) RequireIdentifier(slfields[i], "identity field");
}

// The width of an identity field: the text of a whole number.
int FieldSize(const std::string& size) {
  int width = 0;
  const std::string t = Trim(size);
  bool digits = !t.empty();
  for (char c : t) digits = digits && c >= '0' && c <= '9';
  if (!digits || !TryStrToInt(t, width))
    throw EConvertError("'" + size + "' is not a valid integer value");
  return width;
}

}  // namespace

std::unique_ptr<TXDS> TWorkflow::GetRoles() {
  std::unique_ptr<TXDS> roles = Qnpro->dbm->GetXDS(nullptr);
  roles->Setbuffered(true);
  Prepare("select * from qnusergroups");
  Workqry->open();
  const bool active = Workqry->findfield("active") != nullptr;
  Workqry->close();
  roles->SetStatement(active ? "select groupname as rname from qnusergroups where active = 'T' "
                               "order by groupname"
                             : "select groupname as rname from qnusergroups order by groupname");
  roles->open();
  return roles;
}

std::unique_ptr<TStringList> TWorkflow::LoadUsers() {
  auto list = std::make_unique<TStringList>();
  Prepare("select username from qnusers order by username");
  Workqry->open();
  for (; !Workqry->eof(); Workqry->next()) list->Add(Workqry->fieldbyname("username")->AsString());
  Workqry->close();
  return list;
}

void TWorkflow::AddUserFields(const TStringList& slfields, const TStringList& sldatatype,
                              const TStringList& slsize) {
  RequireFieldNames(slfields);
  auto addColumns = [&](const char* found, const char* table, const char* probe) {
    if (!Qnpro->TableFound(found)) return;
    uQry->close();
    uQry->SetStatement(probe);
    uQry->open();
    for (int i = 0; i < slfields.Count(); ++i) {
      const std::string name = slfields[i];
      const std::string type = Entry(sldatatype, i);
      const std::string size = Entry(slsize, i);
      if (name.empty() || type.empty() || size.empty() || uQry->findfield(name)) continue;
      try {
        Qnpro->CreateField(table, name, type.substr(0, 1), FieldSize(size), 0);
      } catch (const std::exception&) {
        // One field that cannot be added does not stop the others.
      }
    }
    uQry->close();
  };
  addColumns("QnUsers", "Qnusers", "select * from qnusers where 1=2");
  addColumns("QnTasks", "QnTasks", "select * from qntasks where 1=2");
  AddTempUserFields(slfields, sldatatype, slsize);
}

void TWorkflow::AddTempUserFields(const TStringList& slfields, const TStringList& sldatatype,
                                  const TStringList& slsize) {
  if (!Qnpro->TableFound("QnTempUserFields")) {
    try {
      Qnpro->CreateTable("QnTempUserFields", WorkflowDialectOf(DbType()).UserFieldColumns);
    } catch (const std::exception&) {
      // The inserts below report a table that is still missing.
    }
  }
  uQry->close();
  uQry->SetStatement("select max(fldordno)+1 as ordno from qntempuserfields");
  uQry->open();
  int64_t ordno = uQry->eof() ? 0 : static_cast<int64_t>(uQry->fieldbyname("ordno")->AsFloat());
  uQry->close();
  for (int i = 0; i < slfields.Count(); ++i) {
    // The width goes into the statement as it stands, so it must be a
    // number; an empty one fails the registration as the server would.
    const int width = FieldSize(Entry(slsize, i));
    const std::string type = Entry(sldatatype, i).substr(0, 1);
    Qnpro->ExecSQL("insert into QnTempUserFields(fldname,fldtype,fldwidth,fldordno) values(" +
                       Literal(slfields[i]) + "," + Literal(type) + "," + IntToStr(width) + "," +
                       IntToStr(ordno) + ")",
                   "", "", false);
    ++ordno;
  }
}

void TWorkflow::DeleteUserFields(const TStringList& slfields) {
  if (slfields.Count() == 0) return;
  RequireFieldNames(slfields);
  std::string names;
  if (Qnpro->TableFound("QnUsers")) {
    for (int i = 0; i < slfields.Count(); ++i) {
      if (slfields[i].empty()) continue;
      names += Literal(slfields[i]) + ",";
      Qnpro->Deletefields("Qnusers", slfields[i]);
    }
  }
  if (Qnpro->TableFound("QnTasks")) {
    for (int i = 0; i < slfields.Count(); ++i)
      if (!slfields[i].empty()) Qnpro->Deletefields("QnTasks", slfields[i]);
  }
  if (names.empty()) return;
  names.pop_back();
  Qnpro->ExecSQL("delete from qntempuserfields where fldname in (" + names + ")", "", "", false);
}

IXMLDocument TWorkflow::LoadDelegations() {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  Prepare("select * from QnDelegateUsers order by fromdate desc");
  Workqry->open();
  int count = 0;
  for (; !Workqry->eof(); Workqry->next()) {
    IXMLNode row = root.AddChild("row" + std::to_string(++count));
    for (const char* col : {"fromuser", "touser", "fromdate", "todate"})
      row.SetAttribute(col, Workqry->fieldbyname(col)->AsString());
  }
  Workqry->close();
  return doc;
}

std::string TWorkflow::SaveDelegation(const std::string& fromuser, const std::string& touser,
                                      const std::string& fromdt, const std::string& todt) {
  try {
    std::string sql;
    if (!Trim(todt).empty()) {
      const std::string from = DateLiteral(fromdt);
      const std::string to = DateLiteral(todt);
      sql = "insert into QnDelegateUsers(fromuser, touser, fromdate, todate) values(" +
            Literal(fromuser) + "," + Literal(touser) + "," + from + "," + to + ")";
    } else {
      sql = "insert into QnDelegateUsers(fromuser, touser, fromdate) values(" + Literal(fromuser) +
            "," + Literal(touser) + "," + DateLiteral(fromdt) + ")";
    }
    Qnpro->ExecSQL(sql, "", "", false);
    return "";
  } catch (const std::exception& e) {
    gf().Trace(std::string("error: ") + e.what());
    return e.what();
  }
}

std::string TWorkflow::RemoveDelegation(const std::string& fromuser, const std::string& touser,
                                        const std::string& fromdt, const std::string& todt) {
  // Read before anything else: a date that cannot be read reaches the caller.
  const std::string from = DateLiteral(fromdt);
  const std::string to = todt.empty() ? std::string() : DateLiteral(todt);
  try {
    const std::string condition = todt.empty() ? "is null" : "=" + to;
    Qnpro->ExecSQL("delete from QnDelegateUsers where fromuser = " + Literal(fromuser) +
                       " and touser = " + Literal(touser) + " and " + "fromdate = " + from +
                       " and " + "todate " + condition,
                   "", "", false);
    return "";
  } catch (const std::exception& e) {
    gf().Trace(std::string("error: ") + e.what());
    return e.what();
  }
}
