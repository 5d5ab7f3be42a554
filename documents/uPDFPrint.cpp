/*
 * Turns an XML definition into a PDF file, for one record or several. CreatePDF takes the steps in
 * order: it checks the definition, repeats its entries for each further record, sizes five stacked
 * bands on a hidden template page, loads the data, then builds and prints the pages. enode, the
 * root of the definition, has to be set before the checks and the cloning read it. Pages and bands
 * are looked up by name through AOwner.
 */
#include "documents/uPDFPrint.h"

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "documents/uPDFPrintNodes.h"
#include "platform/canvas/PdfComponents.h"

using namespace pdfnodes;

// Takes true and false in any letter case, or a whole number, where only 0 is false: "-1" and "2"
// are both true. An empty text raises, so CreatePDF first asks whether the attribute exists.
bool PdfBoolean(const std::string& S) {
  const std::string l = LowerCase(Trim(S));
  if (l == "true") return true;
  if (l == "false") return false;
  int v = 0;
  if (!TryStrToInt(S, v)) throw EConvertError("'" + S + "' is not a valid boolean value");
  return v != 0;
}

TPDFPrint::TPDFPrint(TDBManager* pdbm) : dbm(pdbm) {
  AOwner = std::make_unique<TPRContainer>();
  auto* page = new TPRPage(AOwner.get());
  // The name matters: CreatePDF leaves the page called PRPage1 out of the printing, as it is only
  // the template.
  page->SetName("PRPage1");
  page->SetParent(AOwner.get());
  page->Visible = false;
  PRPage1 = page;
  PReport1 = new TPReport(PRPage1);
  PReport1->SetName("PReport1");
  TPRLayoutPanel** bands[] = {&PRLayoutPanel1, &PRLayoutPanel2, &PRLayoutPanel3, &PRLayoutPanel4, &PRLayoutPanel5};
  for (int k = 0; k < 5; ++k) {
    auto* band = new TPRLayoutPanel(PRPage1);
    band->SetName("PRLayoutPanel" + std::to_string(k + 1));
    band->SetParent(PRPage1);
    *bands[k] = band;
  }
}

TPDFPrint::~TPDFPrint() = default;

TGeneralFunctions& TPDFPrint::gf() const { return *dbm->gf; }

void TPDFPrint::Trace(const std::string& s) const { dbm->gf->Trace(s); }

// Accepts a whole number or one with nothing but zeros after the point: "123.00" gives 123,
// "123.50" raises. The digits are read as an integer, so large ids lose no precision as they could
// through a floating-point number.
int64_t PdfRecordId(const std::string& S) {
  const std::string t = Trim(S);
  int64_t id = 0;
  if (TryStrToInt64(t, id)) return id;
  const size_t dot = t.find('.');
  if (dot != std::string::npos && dot > 0 && t.find_first_not_of('0', dot + 1) == std::string::npos &&
      TryStrToInt64(t.substr(0, dot), id))
    return id;
  throw EConvertError("'" + S + "' is not a valid record id");
}

void TPDFPrint::LogError(const char* method, const std::string& message) const {
  if (dbm) dbm->gf->LogError("uPDFPrint", method, message);
}

void TPDFPrint::LoadRecord(int64_t id) {
  if (!SetStoreData) throw Exception("The PDF document of several records has no record loader");
  SetStoreData(id);
}

// Every band element must be there before anything is built; a definition
// of several records must also have its page templates.
void TPDFPrint::CheckDefinition() {
  const std::string name = enode.Attribute("name");
  auto missing = [&](const std::string& path) {
    return Exception("The PDF definition \"" + name + "\" has no element \"" + path + "\"");
  };
  if (!Child(enode, "reportheader")) throw missing("reportheader");
  if (!Child(enode, "reportfooter")) throw missing("reportfooter");
  const IXMLNode page = Child(enode, "page");
  if (!page) throw missing("page");
  if (!Child(page, "controls")) throw missing("page/controls");
  if (!Child(page, "pageheader")) throw missing("page/pageheader");
  if (!Child(page, "pagefooter")) throw missing("page/pagefooter");
}

void TPDFPrint::CreatePDF() {
  Trace(">>Creating PDF Document ");
  if (!PDFXML || !PDFXML->DocumentElement()) throw Exception("The PDF definition is empty");
  enode = PDFXML->DocumentElement();
  CheckDefinition();
  // A list of one id adds nothing, because the cloning starts at the second entry; the first
  // record uses the definition as it stands.
  if (pglist.Count() > 0) CloneForRecords();

  const std::string height = enode.Attribute("height");
  if (!height.empty()) PRPage1->Height = LayoutInt(height);
  std::string ptype = LowerCase(enode.Attribute("ptype"));
  std::string porient = LowerCase(enode.Attribute("porient"));
  ShowRFFirst = enode.HasAttribute("pshowrffirst") ? PdfBoolean(enode.Attribute("pshowrffirst")) : false;
  if (enode.HasAttribute("customheight")) CustomPageHeight = Int(enode, "customheight");
  if (enode.HasAttribute("customwidth")) CustomPageWidth = Int(enode, "customwidth");

  if (ptype.empty()) ptype = "a4";
  if (porient.empty()) porient = "portrait";
  // A4 in points, which also serves any ptype not listed below. Landscape turns it into 842 by
  // 596; a custom size is taken as given, without a swap.
  int w = 596, h = 842;
  bool swaps = true;
  if (ptype == "a3") {
    w = 842;
    h = 1191;
  } else if (ptype == "letter") {
    w = 612;
    h = 792;
  } else if (ptype == "legal") {
    w = 612;
    h = 1008;
  } else if (ptype == "custom") {
    w = CustomPageWidth;
    h = CustomPageHeight;
    swaps = false;
  }
  if (swaps && porient == "landscape") std::swap(w, h);
  SetDefaultPageSize(w, h);

  const IXMLNode page = Child(enode, "page");
  const int rh = Int(Child(enode, "reportheader"), "height");
  const int rf = Int(Child(enode, "reportfooter"), "height");
  const int body = Int(Child(page, "controls"), "height");
  const int ph = Int(Child(page, "pageheader"), "height");
  const int pf = Int(Child(page, "pagefooter"), "height");

  TPRLayoutPanel* bands[] = {PRLayoutPanel1, PRLayoutPanel2, PRLayoutPanel3, PRLayoutPanel4, PRLayoutPanel5};
  // The heights must stand in the order of the bands, since each top follows from the band before:
  // a first band at 0 with height 50 puts the second at 51. ShowRFFirst places the report footer
  // above the page footer.
  const int heights[] = {rh, ph, body, ShowRFFirst ? rf : pf, ShowRFFirst ? pf : rf};
  for (int k = 0; k < 5; ++k) {
    bands[k]->Height = heights[k];
    bands[k]->Width = w;
    if (k > 0) bands[k]->Top = bands[k - 1]->Top + bands[k - 1]->Height + 1;
  }

  ExecuteDataSource();
  CreatePages();
  RemoveUnusedBands();

  PReport1->FileName = PDFFileName;
  PReport1->BeginDoc();
  const std::vector<TPRComponent*> controls = AOwner->Components();
  for (size_t i = 1; i < controls.size(); ++i) {
    TPRComponent* c = controls[i];
    if (c->Kind() == TPRKind::Page && c->Name() != "PRPage1") PReport1->Print(*static_cast<TPRPage*>(c));
  }
  PReport1->EndDoc();
  Trace(">>PDF Created Successfully");
}

// The prefix keeps repeated names apart: for the second id, "total" becomes "p_1total". Entries
// are read from a separate copy of the definition, or the added ones would be copied again for the
// next id.
void TPDFPrint::CloneForRecords() {
  PDFPageXML = LoadXMLData(PDFXML->XML());
  const IXMLNode copyRoot = PDFPageXML->DocumentElement();
  const IXMLNode copySource = Child(copyRoot, "datasource");
  const IXMLNode copySqls = Child(copySource, "sqls"), copyNames = Child(copySource, "namevalue");
  const IXMLNode copyControls = Child(Child(copyRoot, "page"), "controls");
  const IXMLNode source = Child(enode, "datasource");
  IXMLNode sqls = Child(source, "sqls"), names = Child(source, "namevalue");
  IXMLNode controls = Child(Child(enode, "page"), "controls");
  const std::vector<IXMLNode> templates = ChildElements(copyControls);
  int n = static_cast<int>(templates.size());

  auto copyEntries = [&](const IXMLNode& from, IXMLNode& to, const std::string& prefix, const std::string& id) {
    if (!from || !to) return;
    for (const IXMLNode& e : ChildElements(from)) {
      IXMLNode added = to.ChildNodes()[to.ChildNodes().Add(e)];
      added.SetAttribute("name", prefix + e.Attribute("name"));
      added.SetAttribute("recid", id);
    }
  };
  for (int i = 1; i < pglist.Count(); ++i) {
    const std::string prefix = "p_" + std::to_string(i), id = pglist[i];
    copyEntries(copySqls, sqls, prefix, id);
    copyEntries(copyNames, names, prefix, id);
    if (!controls) continue;
    for (const IXMLNode& t : templates) {
      // Numbering goes on from the templates' count: two templates and three ids give p3 and p4
      // for the second record, p5 and p6 for the third.
      ++n;
      IXMLNode added = controls.AddChild(std::string("p").append(std::to_string(n)));
      added.SetAttribute("recordid", id);
      for (const IXMLNode& c : ChildElements(t)) {
        IXMLNode ctl = added.ChildNodes()[added.ChildNodes().Add(c)];
        ctl.SetAttribute("name", prefix + c.Attribute("name"));
        if (!c.Attribute("datasource").empty()) {
          // The same prefix as on the source entries copied above, so the control refers to its
          // own record's data.
          ctl.SetAttribute("datasource", prefix + c.Attribute("datasource"));
          ctl.SetAttribute("recid", id);
        }
        if (!c.Attribute("sourcesql").empty()) {
          ctl.SetAttribute("sourcesql", prefix + c.Attribute("sourcesql"));
          ctl.SetAttribute("recid", id);
        }
      }
    }
  }
}

// The kind is checked before the cast, so a component of that name that is no page gives nullptr,
// like a missing one.
TPRPage* TPDFPrint::PageNamed(const std::string& name) const {
  TPRComponent* c = AOwner->FindComponent(name);
  return c && c->Kind() == TPRKind::Page ? static_cast<TPRPage*>(c) : nullptr;
}

// Relies on bands being named after their page, as "X_pnl_3" for band 3 of page X; a null page or
// a missing band gives nullptr.
TPRLayoutPanel* TPDFPrint::BandOf(TPRPage* page, int k) const {
  if (!page) return nullptr;
  TPRComponent* c = AOwner->FindComponent(page->Name() + "_pnl_" + std::to_string(k));
  return c && c->Kind() == TPRKind::LayoutPanel ? static_cast<TPRLayoutPanel*>(c) : nullptr;
}
