// Print forms and report lookups of a transaction type (print documents in
// "prints", PDF layouts in "pdfprops", report-component forms in
// "qnfastlink" and "zudivivozurar"), the print-template save, the mail
// settings and the language captions.
#include <memory>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {



// The output kinds asked for with the PDF layouts and with the print documents.
const char kPdfOutputs[] = "'pdf'";
// The list is pasted as it stands into "output in (...)", so the quotes and commas belong to the
// SQL text.
const char kDocOutputs[] = "'msword','html','docx','xls','xlsx'";

// The file extension of a report-component output kind.
std::string OutputExtension(const std::string& output) {
  // Trimming comes before the tests, so " MSWord " gives "doc" and an output of blanks alone gives
  // "pdf". Other kinds, such as "xlsx", serve as their own extension.
  const std::string ext = LowerCase(Trim(output));
  if (ext == "msword") return "doc";
  if (ext.empty()) return "pdf";
  return ext;
}

// A missing child reads as "", the same as an empty one, so the caller cannot tell the two apart.
std::string ChildText(IXMLNode parent, const std::string& name) {
  IXMLNode n = parent.ChildNodes().FindNode(name);
  return n ? n.Text() : "";
}

// The traced copy of the application properties loses every mail password.
void DropMailPasswords(IXMLNode n) {
  if (n.NodeType() != ntElement) return;
  // The search repeats until none is left, so a "mail" node with several password children loses
  // them all.
  if (n.NodeName() == "mail")
    while (n.ChildNodes().FindNode("password")) n.ChildNodes().Delete("password");
  for (int i = 0; i < n.ChildNodes().Count(); ++i) DropMailPasswords(n.ChildNodes()[i]);
}

}  // namespace

// ---- forms of a transaction type ------------------------------------------------------

IXMLDocument TQnProvider::GetPrintForms(const std::string& sname) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  x->close();
  // "distinct" covers printdoctype too, so a form stored with two document types comes back as two
  // elements of the same name. The value blobno = 1 is the one SetPrintTemplate writes.
  x->SetSqlText("select distinct caption, name, printdoctype from prints where " + gf().SQLLower +
                "(sname) = " + x->Quote(LowerCase(sname)) + " and blobno = 1 order by caption");
  x->open();
  for (; !x->eof(); x->next()) {
    const std::string caption = x->fieldbyname("caption")->AsString();
    root.AddChild(x->fieldbyname("name")->AsString()).SetText(caption);
  }
  x->close();
  return doc;
}

// Shared by GetPDFs and GetPrintDocs. The statement must yield "name" and "caption", and t must
// already be lower-cased, because AddFastReportForms compares it with a lower-cased column.
IXMLDocument TQnProvider::FormsDocument(const std::string& t, const std::string& sql,
                                        const std::string& source, const std::string& outputs) {
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  root.AddChild("transid").SetText(t);
  x->close();
  x->SetSqlText(sql);
  x->open();
  for (; !x->eof(); x->next()) {
    const std::string name = x->fieldbyname("name")->AsString();
    // One name can come back with two captions, since "distinct" covers the pair. The first in
    // caption order stays: of ("Bill", inv) and ("Invoice", inv), the element "inv" reads "Bill".
    if (root.ChildNodes().FindNode(name)) continue;
    const std::string caption = x->fieldbyname("caption")->AsString();
    IXMLNode form = root.AddChild(name);
    form.SetText(caption);
    form.SetAttribute("source", source);
  }
  x->close();
  // These forms follow the table's own and carry the source "fastreport", which tells them apart
  // from "pdf" or "doc" entries.
  if (gf().IsService) AddFastReportForms(root, t, outputs);
  return doc;
}

IXMLDocument TQnProvider::GetPDFs(const std::string& stransid) {
  const std::string t = LowerCase(stransid);
  return FormsDocument(t,
                       "select distinct caption, name from pdfprops where " + gf().SQLLower +
                           "(transid) = " + x->Quote(t) + " order by caption",
                       "pdf", kPdfOutputs);
}

// Print documents are stored under the transaction id with a "t" in front: for "INV" the statement
// asks for sname 'tinv'. The PDF lookup uses the id without it.
IXMLDocument TQnProvider::GetPrintDocs(const std::string& stransid) {
  const std::string t = LowerCase(stransid);
  return FormsDocument(t,
                       "select distinct caption, name from prints where " + gf().SQLLower +
                           "(sname) = " + x->Quote("t" + t) + " and blobno = 1 order by caption",
                       "doc", kDocOutputs);
}

void TQnProvider::AddFastReportForms(IXMLNode root, const std::string& t,
                                     const std::string& outputs) {
  // Trimmed too: an output stored with trailing blanks names the same kind.
  std::string cond = gf().SQLTrimLower(gf().dbase) + "output)) in (" + LowerCase(outputs) + ")";
  // A form without an output kind is produced as PDF; how the empty column
  // reads depends on the driver family.
  if (outputs == kPdfOutputs) {
    // Without a connection the driver counts as not "ado", and the null test is used.
    const bool ado = dbm->Connection && LowerCase(dbm->Connection->Driver) == "ado";
    // The outer parentheses keep the "or" inside the output test. Without them, forms of other
    // transactions with no output kind would match as well.
    cond = "(" + cond + (ado ? " or output = ''" : " or output is null") + ")";
  }
  std::unique_ptr<TXDS> d(dbm->GetXDS(nullptr));
  d->Setbuffered(true);
  d->SetStatement("select distinct caption, output from qnfastlink where " + gf().SQLLower +
                "(transid) = " + d->Quote(t) + " and " + cond + " order by caption");
  d->open();
  for (; !d->eof(); d->next()) {
    // The key is both element name and text: caption "Invoice" with output "msword" becomes
    // "Invoice.doc", so one caption can appear once per output kind.
    const std::string key =
        d->fieldbyname("caption")->AsString() + "." + OutputExtension(d->fieldbyname("output")->AsString());
    root.AddChild(key).SetText(key);
    root.ChildNodes().FindNode(key).SetAttribute("source", "fastreport");
  }
  d->close();
}

// Looks in "pdfprops" alone: a transaction whose PDF forms exist just in "qnfastlink" answers
// false here, though GetPDFs can list them in a service run.
bool TQnProvider::CheckForPDF(const std::string& stransid) {
  x->close();
  x->SetSqlText("select distinct caption, name from pdfprops where " + gf().SQLLower +
                "(transid) = " + x->Quote(LowerCase(stransid)) + " order by caption");
  x->open();
  const bool found = !x->eof();
  x->close();
  return found;
}

// Answers "pdf", "qnfast" or "" for no match. With OnlyPDF the transaction and one caption must
// both match; otherwise strans plays no part and formname may name several forms.
std::string TQnProvider::FindPrintSourceFormat(const std::string& strans,
                                               const std::string& formname, bool OnlyPDF) {
  const std::string& L = gf().SQLLower;
  std::unique_ptr<TXDS> d(dbm->GetXDS(nullptr));
  d->Setbuffered(true);
  std::string result;
  if (OnlyPDF) {
    d->SetStatement("select distinct caption from pdfprops where " + L + "(transid) = " + L +
                  "(:transid) and " + L + "(caption) = " + L + "(:caption) order by caption");
    d->AssignParam(0, strans, "c");
    d->AssignParam(1, formname, "c");
    d->open();
    if (!d->eof()) result = "pdf";
  } else {
    std::string list;
    for (int i = 1;; ++i) {
      // Forms are taken from position 1 up to the first empty one, so names after a gap in the
      // list are not looked up.
      std::string form = gf().GetNthString(formname, i);
      if (form.empty()) break;
      const size_t dot = form.find('.');
      // The cut is at the first dot, so "Invoice.v2.pdf" is looked up as 'invoice'.
      if (dot != std::string::npos) form.erase(dot);
      if (!list.empty()) list += ",";
      list += d->Quote(LowerCase(form));
    }
    // No form named: nothing to ask, and "in ()" is no statement.
    if (list.empty()) return "";
    d->SetStatement("select distinct caption from zudivivozurar where " + L + "(caption) in (" +
                  list + ") order by caption");
    d->open();
    // One match from the list is enough; the answer does not say which form was found.
    if (!d->eof()) result = "qnfast";
  }
  d->close();
  return result;
}

std::string TQnProvider::GetFastReportFileExt(const std::string& stransid, const std::string& Rname) {
  gf().Trace("Getting FastReport File extension");
  // TableFound probes through the shared query q, so a result the caller still has open there is
  // lost.
  if (!TableFound("qnfastlink")) {
    gf().Trace("Qnfastlink is not avilable.");
    return "";
  }
  const std::string& L = gf().SQLLower;
  std::unique_ptr<TXDS> d(dbm->GetXDS(nullptr));
  std::string result;
  try {
    d->Setbuffered(true);
    d->SetStatement("select output from qnfastlink where " + L + "(transid) = " + L +
                  "(:transid) and " + L + "(caption) = " + L + "(:caption)");
    d->AssignParam(0, LowerCase(stransid), "c");
    d->AssignParam(1, LowerCase(ExtractFilenameWithoutExtension(Rname)), "c");
    d->open();
    if (!d->eof()) result = Trim(d->fieldbyname("output")->AsString());
    if (SameText(result, "msword")) result = "doc";
    // Covers a form without a row as well as one with a blank output: both end as ".pdf".
    if (result.empty()) result = "pdf";
    result = "." + result;
  } catch (const std::exception& e) {
    gf().Trace(std::string("Error while executing GetFastReportFileExt : ") + e.what());
    // A failure answers "", which differs from the ".pdf" given for a form that is not listed.
    result.clear();
  }
  d->close();
  return result;
}

// Cuts at the last dot and keeps the folder: "docs/form.v2.pdf" gives "docs/form.v2". A dot before
// the last separator belongs to a folder, so "a.b/form" comes back unchanged.
std::string TQnProvider::ExtractFilenameWithoutExtension(const std::string& FRfileName) {
  const size_t dot = FRfileName.rfind('.');
  const size_t sep = FRfileName.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return FRfileName;
  return FRfileName.substr(0, dot);
}

// ---- the print-template save -----------------------------------------------------------

void TQnProvider::SetPrintTemplate(const std::string& name, const std::string& sname,
                                   const std::string& printdoctype, IXMLDocument PropsXML) {
  IXMLNode root = PropsXML->DocumentElement();
  std::string templateFile;
  if (!bImportPrintDoc) {
    const std::string base = ExtractFileName(root.Attribute("filename"));
    // Refused before anything is stored. "Docs" is the folder the structure
    // read extracts templates into.
    StartFolderFile("SetPrintTemplate", base);
    templateFile = StartFolderFile("SetPrintTemplate", "Docs") + "/" + base;
    SetStructure("printprops", name, name, PropsXML, false);
  } else {
    templateFile = root.Attribute("filename");
    std::string base = ExtractFileName(templateFile);
    const size_t dollar = base.find('$');
    // An imported file name without "$" ends the save before the structure or the row is stored.
    if (dollar == std::string::npos) return;
    base.erase(0, dollar + 1);
    // Drops the last four characters, a dot and a three-letter extension: "inv$Invoice.doc" is
    // first cut to "Invoice.doc", then to "Invoice". A rest of four characters or fewer becomes
    // "".
    base = base.size() > 4 ? base.substr(0, base.size() - 4) : "";
    // The stored properties get the bare name, while templateFile keeps the full path that
    // WriteBlob needs later.
    root.SetAttribute("filename", base);
    SetStructure("printprops", name, name, PropsXML, false);
  }
  // In remote-login mode the template row belongs to a remote counterpart,
  // which does nothing in this system.
  if (gf().RemoteLogin) return;
  std::unique_ptr<TXDS> d(dbm->GetXDS(nullptr));
  const std::string where = gf().SQLLower + "(name) = " + d->Quote(LowerCase(name));
  // The condition is the name alone, so rows of that name under another sname go too. AddOrEdit
  // then finds none and inserts a new row.
  d->DeleteRecord("prints", where);
  d->Submit("name", name, "c");
  d->Submit("caption", name, "c");
  // GetPrintDocs finds this row only when sname is the transaction id with its leading "t".
  d->Submit("sname", sname, "c");
  d->Submit("printdoctype", UpperCase(printdoctype), "c");
  d->Submit("blobno", "1", "n");
  d->AddOrEdit("prints", where);
  // Must follow AddOrEdit, because the same condition has to find the row that takes the template.
  dbm->WriteBlob("template", "prints", where, templateFile);
}

// ---- mail settings and captions ----------------------------------------------------------

void TQnProvider::SetMailVars(IXMLNode n) {
  // Read again for every mail: the settings may change while a job runs.
  IXMLDocument app = GetOwnStructure("qnprops", "app");
  IXMLNode root = app->DocumentElement();
  // The copy without passwords is made for the trace only: a job makes it
  // for every mail otherwise.
  if (gf().DoDebug && gf().DoDebug->Msg) {
    // The text is parsed into a second document, so removing passwords there leaves root intact
    // for the settings read below.
    IXMLDocument shown = LoadXMLData(root.XML());
    DropMailPasswords(shown->DocumentElement());
    gf().Trace("xml : " + shown->DocumentElement().XML());
  }
  if (root.ChildNodes().Count() == 0)
    throw Exception("The application properties \"app\" hold no global properties node");
  gf().GlobalProps = root.ChildNodes()[0];
  IXMLNode mail =
      gf().GlobalProps.NodeType() == ntElement ? gf().GlobalProps.ChildNodes().FindNode("mail") : IXMLNode();
  // Without a "mail" node the earlier settings stay in force. With one, all four are replaced, and
  // a missing child sets its value to "".
  if (mail) {
    gf().MailHost = ChildText(mail, "host");
    gf().MailPort = ChildText(mail, "port");
    gf().MailUserId = ChildText(mail, "userid");
    gf().MailPassword = ChildText(mail, "password");
  }
  gf().Trace("Reading mail parameters");
  IXMLNode from = n ? n.ChildNodes().FindNode("mailfrom") : IXMLNode();
  // A "mailfrom" node decides the sender even when its text is empty; the user's own address is
  // looked up only when the node is absent.
  if (from) {
    gf().MailFrom = from.Text();
  } else {
    x->close();
    x->SetSqlText("select email from qnusers where username = :u");
    x->AssignParam(0, gf().username, "c");
    x->open();
    gf().MailFrom = x->eof() ? "" : x->fieldbyname("email")->AsString();
    x->close();
  }
  gf().Trace("Mail from " + gf().MailFrom);
}

// Fills the caller's dataset and leaves it open at the first row, so the caller reads and closes
// it. An earlier result in it is dropped.
void TQnProvider::GetFontCDS(const std::string& sname, TXDS* fcds) {
  const std::string& L = gf().SQLLower;
  fcds->close();
  fcds->SetStatement(
      "select compname, compcaption, comphint, fontname, fontsize from qnlanguage where " + L +
      "(sname) = " + fcds->Quote(LowerCase(sname)) + " and " + L + "(dispname) = " +
      fcds->Quote(LowerCase(gf().Applanguage)));
  fcds->open();
}
