#pragma once
// What the PDF document tests share: the producer with its build steps
// reachable, a record in an in-memory store, definitions written from a few
// parts, and the built component tree as text.

#include <memory>
#include <string>
#include <vector>

#include "documents/uPDFPrint.h"
#include "platform/canvas/PdfComponents.h"
#include "tests/documents/dos_fixture.h"

namespace pdftest {

class Probe : public TPDFPrint {
 public:
  using TPDFPrint::TPDFPrint;
  using TPDFPrint::AOwner;
  using TPDFPrint::BandOf;
  using TPDFPrint::CloneForRecords;
  using TPDFPrint::CreateControl;
  using TPDFPrint::CreatePageFooter;
  using TPDFPrint::CreatePageHeader;
  using TPDFPrint::CreateReportHeader;
  using TPDFPrint::enode;
  using TPDFPrint::FillControlValues;
  using TPDFPrint::FillSQLFields;
  using TPDFPrint::FromSQLResultSet;
  using TPDFPrint::GetFieldValue;
  using TPDFPrint::GetResultSetValue;
  using TPDFPrint::GetSQLTotal;
  using TPDFPrint::GetSQLValue;
  using TPDFPrint::IsNumber;
  using TPDFPrint::LayOutTemplate;
  using TPDFPrint::node4;
  using TPDFPrint::pgcount;
  using TPDFPrint::PRLayoutPanel1;
  using TPDFPrint::PRLayoutPanel2;
  using TPDFPrint::PRLayoutPanel3;
  using TPDFPrint::PRLayoutPanel4;
  using TPDFPrint::PRLayoutPanel5;
  using TPDFPrint::PRPage1;
  using TPDFPrint::ReplacePlaceholders;
  using TPDFPrint::SetGridRowCounts;
  using TPDFPrint::SortControls;
  using TPDFPrint::SQLNodes;
  using TPDFPrint::tot_page;
  // data sources, grids and images
  using TPDFPrint::BuildGridTitles;
  using TPDFPrint::ConvertToBMP;
  using TPDFPrint::ExecuteDataSource;
  using TPDFPrint::fixedrows;
  using TPDFPrint::GetColumnSettings;
  using TPDFPrint::GetFieldImage;
  using TPDFPrint::GetGridValue;
  using TPDFPrint::GetImage;
  using TPDFPrint::GetSourceImage;
  using TPDFPrint::GetTransFieldImage;
  using TPDFPrint::grid_count_pos;
  using TPDFPrint::grid_Data_source;
  using TPDFPrint::grid_foot;
  using TPDFPrint::Grid_props;
  using TPDFPrint::Grid_Start_Pos;
  using TPDFPrint::grid_title_rcount;
  using TPDFPrint::grid_titles;
  using TPDFPrint::GridAfterPrint;
  using TPDFPrint::GridBeforePrint;
  using TPDFPrint::GridBeforePrintChild;
  using TPDFPrint::IsRecordFirstLine;
  using TPDFPrint::SplitTitleLine;
  using TPDFPrint::title_rows;
  using TPDFPrint::WrapToWidth;
};

// A control element.
inline std::string Ctl(const std::string& tag, const std::string& attrs) { return "<" + tag + " " + attrs + "/>"; }

// A text control at (left, top) of the given size.
inline std::string Text(const std::string& name, int top, const std::string& more = "", int height = 14,
                        int left = 10, int width = 150) {
  return Ctl(name, "name=\"" + name + "\" type=\"textbox\" top=\"" + std::to_string(top) + "\" left=\"" +
                       std::to_string(left) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
                       std::to_string(height) + "\" bold=\"false\" italic=\"false\" " + more);
}

struct TDef {
  std::string rootAttrs;
  std::string reportheader, pageheader, pagefooter, reportfooter;
  std::vector<std::string> templates = {""};  // each the controls of one template
  std::string extra;                   // more children of the root
  int rh = 40, ph = 30, body = 600, pf = 30, rf = 40;

  std::string Xml() const {
    std::string t;
    for (size_t i = 0; i < templates.size(); ++i)
      t += "<p" + std::to_string(i + 1) + ">" + templates[i] + "</p" + std::to_string(i + 1) + ">";
    return "<root name=\"doc1\" " + rootAttrs + "><reportheader height=\"" + std::to_string(rh) + "\">" +
           reportheader + "</reportheader><reportfooter height=\"" + std::to_string(rf) + "\">" + reportfooter +
           "</reportfooter><page><controls height=\"" + std::to_string(body) + "\">" + t +
           "</controls><pageheader height=\"" + std::to_string(ph) + "\">" + pageheader +
           "</pageheader><pagefooter height=\"" + std::to_string(pf) + "\">" + pagefooter + "</pagefooter></page>" +
           extra + "</root>";
  }
};

// One component as "Name:Class l,t wxh 'text'" (the text of texts only).
inline std::string Describe(const TPRComponent& c) {
  std::string s = c.Name() + ":" + c.ClassName() + " " + std::to_string(c.Left) + "," + std::to_string(c.Top) + " " +
                  std::to_string(c.Width) + "x" + std::to_string(c.Height);
  if (c.Kind() == TPRKind::Label) s += " '" + static_cast<const TPRLabel&>(c).Caption + "'";
  if (c.Kind() == TPRKind::Text) s += " '" + static_cast<const TPRText&>(c).Text + "'";
  return s;
}

// What stands on band k of a page, in placing order.
inline std::vector<std::string> OnBand(Probe& p, int page, int k) {
  std::vector<std::string> out;
  TPRComponent* band = p.AOwner->FindComponent("Page_" + std::to_string(page) + "_pnl_" + std::to_string(k));
  if (!band) return {"(no band)"};
  for (TPRComponent* c : band->Controls()) out.push_back(Describe(*c));
  return out;
}

// The pages of the built document, in order.
inline std::vector<std::string> PageNames(Probe& p) {
  std::vector<std::string> out;
  for (TPRComponent* c : p.AOwner->Components())
    if (c->Kind() == TPRKind::Page) out.push_back(c->Name());
  return out;
}

class PdfRun : public dostest::DosRun {
 protected:
  PdfRun() {
    Set("name", 1, "Acme Traders");
    Set("qty", 1, "1234567");
  }
  ~PdfRun() override { SetDefaultPageSize(596, 842); }

  std::unique_ptr<Probe> Make(const std::string& xml, const std::string& file = "out.pdf") {
    auto p = std::make_unique<Probe>(&mgr);
    p->PDFXML = LoadXMLData(xml);
    p->storedata = store.get();
    p->PDFFileName = StartPath() + file;
    p->SetStoreData = [this](double id) { loads.push_back(id); };
    return p;
  }
  // A producer whose definition is read and whose body band is `body` high,
  // for the steps called on their own.
  std::unique_ptr<Probe> Steps(const std::string& xml, int body = 600) {
    auto p = Make(xml);
    p->enode = p->PDFXML->DocumentElement();
    p->PRLayoutPanel3->Height = body;
    return p;
  }

  std::vector<double> loads;
};

}  // namespace pdftest
