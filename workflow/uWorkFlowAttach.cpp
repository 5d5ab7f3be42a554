// Transaction types and attachments: which workflows a transaction type
// carries, under which condition, and the multi-condition document of a
// transaction type whose workflow one expression set chooses.
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "workflow/uWorkFlow.h"

namespace {

void RequireTransid(const std::string& transid) { RequireIdentifier(transid, "transaction"); }

// The text of the child element of n, "" when there is none; never adds one.
std::string ChildText(const IXMLNode& n, const std::string& name) {
  const IXMLNode c = n.ChildNodes().FindNode(name);
  return c ? c.Text() : "";
}

}  // namespace

// Walks the structure document in memory, one line per child element: a type "po" with the text
// "Orders" gives "po=Orders", and in a service run "po=Orders$WK1~Purchase". The "$" is added even
// when no workflow is attached.
std::unique_ptr<TStringList> TWorkflow::LoadTransactions() {
  auto list = std::make_unique<TStringList>();
  IXMLDocument doc = Qnpro->GetAllWorkFlowTStructs();
  const IXMLNode root = doc ? doc->DocumentElement() : IXMLNode();
  if (!root) return list;
  const IXMLNodeList children = root.ChildNodes();
  for (int i = 0; i < children.Count(); ++i) {
    const IXMLNode n = children[i];
    // Text or comment nodes between the elements carry no transaction type and would add false
    // lines.
    if (n.NodeType() != ntElement) continue;
    std::string line = n.NodeName() + "=" + n.Text();
    // GetWorkflowNames closes and refills Workqry on each call, which this loop can bear because
    // it reads from the document and not from that dataset.
    if (gf().IsService) line += "$" + GetWorkflowNames(n.NodeName());
    list->Add(line);
  }
  return list;
}

std::string TWorkflow::GetWorkflowNames(const std::string& transid) {
  const std::string sql =
      "select name,caption from qnworkflow where name in (select wkid from qnattachworkflow "
      "where lower(transid) = Lower(:transid))";
  Prepare(sql);
  gf().Trace(sql);
  gf().Trace("");
  gf().Trace("Param Name : transid");
  gf().Trace("Param Type : C");
  gf().Trace("Param val : " + transid);
  // Parameters go by position, and only after Prepare has set the statement they belong to.
  Workqry->AssignParam(0, transid, "c");
  Workqry->open();
  std::string result;
  for (; !Workqry->eof(); Workqry->next())
    result += Workqry->fieldbyname("name")->AsString() + "~" +
              Workqry->fieldbyname("caption")->AsString() + ",";
  Workqry->close();
  // Each row left a comma behind it; the last one goes here. The test is needed because pop_back
  // on an empty string is undefined.
  if (!result.empty()) result.pop_back();
  return result;
}

std::unique_ptr<TStringList> TWorkflow::GetWorkflowConditions(const std::string& transid,
                                                              const std::string& wfname) {
  auto list = std::make_unique<TStringList>();
  // A transid that is not empty decides the query, and wfname is then ignored. The two branches
  // also return different line formats, so a caller has to know which one it asked for.
  if (!transid.empty()) {
    const std::string sql =
        "select wf.name,wf.caption,wa.condtext from qnworkflow wf, qnattachworkflow wa where "
        "wa.wkid=wf.name and lower(wa.transid) = lower( :transid )";
    OpenWithTextParam(sql, "transid", transid);
    for (; !Workqry->eof(); Workqry->next())
      list->Add(Workqry->fieldbyname("name")->AsString() + "~" +
                Workqry->fieldbyname("caption")->AsString() + "$" +
                Workqry->fieldbyname("condtext")->AsString());
  } else {
    const std::string sql =
        "select condtext,wf_cancel,wf_edit,wf_condition from qnattachworkflow where "
        "lower(wkid)=lower(:name)";
    OpenWithTextParam(sql, "name", wfname);
    // The condition text may hold blanks and words, so the flags follow it behind "~" and "$", and
    // the expression comes last behind "$$": "(amount Greater Than 1000)~T$F$$iif(...)".
    for (; !Workqry->eof(); Workqry->next())
      list->Add(Workqry->fieldbyname("condtext")->AsString() + "~" +
                Workqry->fieldbyname("wf_cancel")->AsString() + "$" +
                Workqry->fieldbyname("wf_edit")->AsString() + "$$" +
                Workqry->fieldbyname("wf_condition")->AsString());
  }
  Workqry->close();
  return list;
}

// Leaves its result in Wschema and WPtable, which SaveAttachInfo and SaveMultiCondAttachInfo pass
// on to createWorkTables. The walk ends at the first "dc" child, so the schema is picked up only
// from a "tstruct" child standing before it.
void TWorkflow::GetSchemaAndTables(const std::string& transid) {
  Wschema.clear();
  IXMLDocument doc = Qnpro->GetStructure("tstructs", transid, "", "");
  const IXMLNode root = doc ? doc->DocumentElement() : IXMLNode();
  if (root) {
    const IXMLNodeList children = root.ChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
      const IXMLNode n = children[i];
      if (n.NodeType() != ntElement) continue;
      const std::string cat = n.Attribute("cat");
      if (cat == "tstruct") {
        Wschema = ChildText(n, "a24");
      } else if (cat == "dc") {
        // The primary table is the table of the first frame.
        WPtable = ChildText(n, "a5");
        break;
      }
    }
  }
  // With the dot attached here, the prefix can be put straight before a table name: "fin" becomes
  // "fin.", while an empty schema stays empty and adds nothing.
  if (!Trim(Wschema).empty()) Wschema += ".";
}

// Writes one attachment, looked up by transid and wkid together, so saving the same pair again
// addresses the same row. The subtype is not a parameter: it comes from SType, which has to be set
// before the call.
bool TWorkflow::SaveAttach(const std::string& wkid, const std::string& transid,
                           const std::string& wCondtion, const std::string& wCondtionstr,
                           const std::string& sCancel, const std::string& sEdit) {
  // Checked before the counter moves or anything is written, so a refused name leaves no trace.
  RequireTransid(transid);
  // The runtimes of the run read the attachments again.
  ++Qnpro->dbm->TableChanges;
  std::unique_ptr<TXDS> x = Qnpro->dbm->GetXDS(nullptr);
  x->Submit("wkid", wkid, "c");
  x->Submit("transid", transid, "c");
  x->Submit("wf_condition", wCondtion, "c");
  x->Submit("condtext", wCondtionstr, "c");
  x->Submit("wf_cancel", sCancel, "c");
  x->Submit("wf_edit", sEdit, "c");
  x->Submit("subtype", SType, "c");
  x->AddOrEdit("QnAttachWorkFlow", "transid=" + x->Quote(transid) + " and wkid=" + x->Quote(wkid));
  x->close();
  return true;
}

// Needs GetSchemaAndTables to have run for this same transid, as Wschema and WPtable are used as
// they stand. The attachment is written before the tables are made.
void TWorkflow::SaveAttachInfo(const std::string& Condtionstr, const std::string& wkid,
                               const std::string& transid, const std::string& Condtion,
                               const std::string& sCancel, const std::string& sEdit) {
  // The choosing expression is what starts at "iif"; the runtime evaluates
  // only that, and takes the workflow without a test when it is empty.
  const size_t at = Condtion.find("iif");
  // With "WK1 iif(amount > 1000, 1, 0)" the search finds position 4 and the text from "iif" on is
  // kept; without "iif" the stored expression is empty.
  const std::string cond = at == std::string::npos ? std::string() : Condtion.substr(at);
  SaveAttach(wkid, transid, cond, Condtionstr, sCancel, sEdit);
  // The history table is named after the transaction type: "po" gets "poWorkflow".
  createWorkTables(Wschema, transid + "Workflow", WPtable);
}

// Works in two steps because the document is stored as a memo: first the row is made sure of, then
// the memo is written under the same where text. That text names the transaction type alone,
// unlike the pair SaveAttach uses.
bool TWorkflow::SaveMultiCondAttach(const std::string& transid, IXMLDocument AttachXML) {
  RequireTransid(transid);
  // TUpgradeCatalogue::Fresh watches this counter too, so a catalogue in use reads everything
  // again after this unless it is told to Acknowledge.
  ++Qnpro->dbm->TableChanges;
  const std::string where = "transid=" + Literal(transid);
  {
    std::unique_ptr<TXDS> x = Qnpro->dbm->GetXDS(nullptr);
    x->Submit("transid", transid, "c");
    x->AddOrEdit("QnAttachWorkFlow", where);
    x->close();
  }
  // A null document is stored as empty text, which GetMultiCondAttachDetails reads back as
  // "<root></root>".
  Qnpro->dbm->WriteMemoValue("wf_condition", "QnAttachWorkflow", where,
                             AttachXML ? AttachXML->XML() : "");
  return true;
}

// Like SaveAttachInfo, depends on the schema and primary table that GetSchemaAndTables last read.
void TWorkflow::SaveMultiCondAttachInfo(const std::string& transid, IXMLDocument AttachXML) {
  SaveMultiCondAttach(transid, AttachXML);
  createWorkTables(Wschema, transid + "Workflow", WPtable);
}

// Builds children such as "WK1" with caption, condtext, cancel and edit as attributes. The caption
// comes from the join with QnWorkflow, so an attachment row whose wkid matches no workflow is not
// listed.
IXMLDocument TWorkflow::GetAttachDetails(const std::string& transid) {
  RequireTransid(transid);
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  Prepare(
      "select a.condtext, a.wkid, b.caption,a.wf_cancel,a.wf_edit from QnAttachWorkflow "
      "a,QnWorkflow b where b.name=a.wkid and transid=" +
      Literal(transid));
  Workqry->open();
  gf().Trace(doc->XML());
  for (; !Workqry->eof(); Workqry->next()) {
    const std::string wkid = Workqry->fieldbyname("wkid")->AsString();
    // A levels document longer than one row repeats its workflow in the
    // join: the attachment is listed once.
    if (root.ChildNodes().FindNode(wkid)) continue;
    IXMLNode n = root.AddChild(wkid);
    n.SetAttribute("caption", Workqry->fieldbyname("caption")->AsString());
    n.SetAttribute("condtext", Workqry->fieldbyname("condtext")->AsString());
    n.SetAttribute("cancel", Workqry->fieldbyname("wf_cancel")->AsString());
    n.SetAttribute("edit", Workqry->fieldbyname("wf_edit")->AsString());
  }
  Workqry->close();
  gf().Trace(doc->XML());
  return doc;
}

// Reads the attachment table alone, so there is no caption here. The children share the name
// "WORK", which lets several rows of one workflow stand side by side where the other overload
// keeps one.
IXMLDocument TWorkflow::GetAttachDetails(const std::string& transid, const std::string& wkid) {
  RequireTransid(transid);
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  Prepare("select condtext,wkid,wf_cancel,wf_edit from QnAttachWorkflow where transid=" +
          Literal(transid) + " and wkid = " + Literal(wkid));
  Workqry->open();
  gf().Trace(doc->XML());
  for (; !Workqry->eof(); Workqry->next()) {
    IXMLNode n = root.AddChild("WORK");
    n.SetAttribute("condtext", Workqry->fieldbyname("condtext")->AsString());
    n.SetAttribute("cancel", Workqry->fieldbyname("wf_cancel")->AsString());
    n.SetAttribute("edit", Workqry->fieldbyname("wf_edit")->AsString());
  }
  Workqry->close();
  gf().Trace(doc->XML());
  return doc;
}

// The transid is bound as a parameter in both reads and compared exactly as written, whereas
// GetWorkflowNames ignores case.
IXMLDocument TWorkflow::GetMultiCondAttachDetails(const std::string& transid) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  Prepare("select  transid from QnAttachWorkflow  where transid = :transid");
  Workqry->AssignParam(0, transid, "c");
  Workqry->open();
  gf().Trace(doc->XML());
  // The query only tells whether a row exists; the document itself is fetched by ReadMemo. Without
  // a row, or with an empty memo, the empty root made above is the result.
  if (!Workqry->eof()) {
    std::string stm;
    Qnpro->dbm->ReadMemo("wf_condition", "QnAttachWorkflow", "transid = :transid", transid, "c",
                         stm);
    if (!stm.empty()) doc = LoadXMLData(stm);
  }
  Workqry->close();
  gf().Trace(doc->XML());
  return doc;
}

std::string TWorkflow::GetId(const std::string& transid, const std::string& stype) {
  Prepare(
      "select wkid as id1 from QnAttachWorkflow where transid = :transid and subtype = :subtype");
  Workqry->AssignParam(0, transid, "c");
  Workqry->AssignParam(1, stype, "c");
  Workqry->open();
  // Only the first row returned is looked at; an empty result gives "" without touching the field.
  const std::string id = Workqry->eof() ? "" : Workqry->fieldbyname("id1")->AsString();
  Workqry->close();
  return id;
}

// Clears the type's attachments whatever their workflow or subtype. The multi-condition document
// goes with them, since it lives in wf_condition of the same table; the history table and the
// primary table's workflow columns stay.
void TWorkflow::DeleteAttaches(const std::string& transid) {
  RequireTransid(transid);
  ++Qnpro->dbm->TableChanges;
  Qnpro->ExecSQL("delete from QnAttachWorkFlow where transid = " + Literal(transid), "", "", false);
}
