// Workflows: ids, saving a workflow with its levels document, lists,
// duplicate checks, reading the levels document and removing a workflow.
#include <cctype>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "workflow/uWorkFlow.h"

namespace {

// The number of a workflow id "WK" + digits. Only digits count: the number
// is the id's key in wno, and StrToInt would also read blanks, signs and hex.
int WorkflowNumber(const std::string& name) {
  // Copy counts from 1, so reading from position 3 drops the two-character prefix: "WK12" leaves
  // "12", and a name of two characters or fewer leaves nothing and is refused below.
  const std::string digits = Copy(name, 3, static_cast<int>(name.size()));
  // Nine digits are the most that surely fit a 32-bit int: 999999999 does, while a tenth digit
  // could overflow it.
  bool ok = !digits.empty() && digits.size() <= 9;
  for (char c : digits) ok = ok && std::isdigit(static_cast<unsigned char>(c));
  if (!ok) throw EConvertError("'" + digits + "' is not a valid integer value");
  return StrToInt(digits);
}

}  // namespace

// Takes the highest number plus one from wno, not from the names, because as text "WK9" ranks
// above "WK10". Nothing is reserved here: the id is taken only once SaveWorkflow has written its
// row.
std::string TWorkflow::GetId() {
  Prepare("select max(wno) as id1 from QnWorkflow");
  Workqry->open();
  std::string id = "WK1";
  if (!Workqry->eof())
    id = "WK" + IntToStr(static_cast<int64_t>(Workqry->fieldbyname("id1")->AsFloat()) + 1);
  Workqry->close();
  return id;
}

std::string TWorkflow::SaveWorkflow(const std::string& name, const std::string& caption,
                                    IXMLDocument WorkXML) {
  if (gf().RemoteLogin) {
    Qnpro->RemoteSaveWorkflow(name, caption, WorkXML);
    return "";
  }
  // Converted before the first write, so a malformed id throws with nothing stored.
  const int wno = WorkflowNumber(name);
  const std::string where = "name=" + Literal(name);
  {
    // The block closes and frees this dataset before the levels document is written to the same
    // row.
    std::unique_ptr<TXDS> x = Qnpro->dbm->GetXDS(nullptr);
    x->Submit("name", name, "c");
    x->Submit("caption", caption, "c");
    x->Submit("wno", IntToStr(wno), "n");
    x->AddOrEdit("QnWorkFlow", where);
    x->close();
  }
  // Spread over rows by blobno: the runtime joins them in that order.
  Qnpro->dbm->WriteMemoValue("props", "QnWorkflow", where, WorkXML ? WorkXML->XML() : "");
  return "";
}

// The order is that of text, so "WK10" comes before "WK2". The caller owns the list.
std::unique_ptr<TStringList> TWorkflow::ListWorkflows() {
  auto list = std::make_unique<TStringList>();
  Prepare("select name,caption from qnworkflow order by name");
  Workqry->open();
  for (; !Workqry->eof(); Workqry->next())
    list->Add(Workqry->fieldbyname("name")->AsString() + "=" +
              Workqry->fieldbyname("caption")->AsString());
  Workqry->close();
  return list;
}

// Leaves out the row of wkid itself, so a workflow that keeps its caption is not its own
// duplicate. wkname is compared with the caption, not with the id.
bool TWorkflow::CheckDuplicateCaption(const std::string& wkname, const std::string& wkid) {
  Prepare("select * from Qnworkflow where caption=" + Literal(wkname) + " and name<>" +
          Literal(wkid));
  Workqry->open();
  const bool found = !Workqry->eof();
  Workqry->close();
  return found;
}

// Both sides are lower-cased, so "Leave" matches "LEAVE". No id is left out, so a workflow already
// stored under this caption counts too.
bool TWorkflow::CheckDuplicate(const std::string& WkCaption) {
  std::unique_ptr<TXDS> x = Qnpro->dbm->GetXDS(nullptr);
  x->Setbuffered(true);
  x->SetStatement("select * from qnworkflow where lower(caption) =" +
                  x->Quote(LowerCase(WkCaption)));
  x->open();
  const bool found = !x->eof();
  x->close();
  return found;
}

IXMLDocument TWorkflow::GetWorkflowprops(const std::string& wfname) {
  std::string stm;
  Qnpro->dbm->ReadMemo("props", "QnWorkflow", "name = :name ", wfname, "c", stm);
  // A workflow without a stored document gives a bare root element, so callers still get a
  // document they can walk.
  return LoadXMLData(stm.empty() ? "<root></root>" : stm);
}

// Refuses while an attachment row names the workflow. Both outcomes come back as message text, and
// wkname serves only that text; the rows are found by wkid.
std::string TWorkflow::Remove(const std::string& wkname, const std::string& wkid) {
  const std::string sql = "select * from QnAttachWorkflow where wkid=" + Literal(wkid);
  Prepare(sql);
  Workqry->open();
  gf().Trace(sql);
  gf().Trace("");
  gf().Trace("Param Name : Wkid");
  gf().Trace("Param Type : C");
  gf().Trace("Param val : " + wkid);
  const bool attached = !Workqry->eof();
  Workqry->close();
  if (attached) return "Workflow has been attached to a transaction. Cannot Remove.";
  const std::string del = "delete from QnWorkflow where name=" + Literal(wkid);
  gf().Trace(del);
  Qnpro->ExecSQL(del, "", "", false);
  return "Workflow " + wkname + " has been Removed";
}

// Unlike the two-argument form, this one does not ask about attachments but deletes them along
// with the workflow.
std::string TWorkflow::Remove(const std::string& wkname, const std::string& wkid,
                              const std::string& /*Version*/) {
  const std::string del = "delete from QnWorkflow where name=" + Literal(wkid);
  gf().Trace(del);
  Qnpro->ExecSQL(del, "", "", false);
  gf().Trace("");
  // The runtime's Cached compares this counter with its value at the time of reading, so results
  // kept before the removal are read again.
  ++Qnpro->dbm->TableChanges;
  const std::string detach = "delete from QnAttachWorkflow where wkid=" + Literal(wkid);
  gf().Trace(detach);
  Qnpro->ExecSQL(detach, "", "", false);
  gf().Trace("");
  return "Workflow " + wkname + " has been Removed";
}
