// PDF layouts of the old arrangement: in every band the controls come to
// stand in the order of their tops and each control inside a box names the
// box its parent; the root is then marked "format" "new", so a converted
// layout is never touched again. The whole table is copied first, once per
// run that converts something.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

// The attributes a moved control keeps, by its type (those it has).
std::vector<std::string> KeptAttributes(const std::string& type) {
  std::vector<std::string> names{"name", "type", "top", "left", "width", "height"};
  auto add = [&names](std::initializer_list<const char*> more) {
    for (const char* m : more) names.emplace_back(m);
  };
  const std::string t = LowerCase(type);
  if (t == "textbox" || t == "memo")
    add({"fontcolor", "fontsize", "bold", "italic", "constant", "field", "al", "border", "linecolor",
         "applycomma"});
  else if (t == "grid")
    add({"fontcolor", "fontsize", "rows", "cols", "colwidths", "coltypes", "colnames", "datasource", "rowheight",
         "startrow", "heading", "titlecolor", "linecolor", "showg", "trcount"});
  else if (t == "box")
    add({"linecolor", "linestyle"});
  else if (t == "image")
    add({"field", "constant"});
  return names;
}

struct TControlCopy {
  std::string element;
  std::vector<std::pair<std::string, std::string>> attributes;
};

TControlCopy CopyOf(const IXMLNode& control) {
  TControlCopy c{control.NodeName(), {}};
  for (const std::string& a : KeptAttributes(control.Attribute("type")))
    if (control.HasAttribute(a)) c.attributes.emplace_back(a, control.Attribute(a));
  return c;
}

void Place(IXMLNode band, int at, const TControlCopy& c) {
  IXMLNode n = band.AddChild(c.element, at);
  for (const auto& [name, value] : c.attributes) n.SetAttribute(name, value);
}

int Coordinate(const IXMLNode& control, const std::string& name) {
  return StrToInt(control.Attribute(name));
}

// Part of a layout: a band to sort, when there.
IXMLNode Band(const IXMLNode& parent, const std::string& name) {
  return parent.ChildNodes().FindNode(name);
}

}  // namespace

IXMLNode TupdateMgr::SortControlsByTop(IXMLNode band) {
  const int n = static_cast<int>(ChildElements(band).size());
  for (int pass = 0; pass < n; ++pass) {
    for (int j = 0; j + 1 < n; ++j) {
      std::vector<IXMLNode> controls = ChildElements(band);
      if (Coordinate(controls[j + 1], "top") >= Coordinate(controls[j], "top")) continue;
      const TControlCopy upper = CopyOf(controls[j + 1]);
      const TControlCopy lower = CopyOf(controls[j]);
      IXMLNodeList list = band.ChildNodes();
      const int at = list.IndexOf(controls[j]);
      list.Delete(at);
      Place(band, at, upper);
      list = band.ChildNodes();
      list.Delete(at + 1);
      Place(band, at + 1, lower);
    }
  }
  return band;
}

void TupdateMgr::SetBoxParents(IXMLNode band) {
  const std::vector<IXMLNode> controls = ChildElements(band);
  for (int k = 0; k < static_cast<int>(controls.size()); ++k)
    if (controls[k].Attribute("type") == "box") SetBoxParent(band, k);
}

void TupdateMgr::SetBoxParent(IXMLNode band, int k) {
  std::vector<IXMLNode> controls = ChildElements(band);
  const IXMLNode box = controls[k];
  // A stored box may reach past the end of the integer range: its right and
  // lower edges are taken wider than the coordinates.
  const int64_t T = Coordinate(box, "top"), L = Coordinate(box, "left");
  const int64_t W = Coordinate(box, "width"), H = Coordinate(box, "height");
  for (size_t i = k + 1; i < controls.size(); ++i) {
    const int64_t x = Coordinate(controls[i], "left"), y = Coordinate(controls[i], "top");
    if (L < x && x < L + W && T < y && y < T + H) controls[i].SetAttribute("parent", box.NodeName());
  }
}

void TupdateMgr::updatepdfformat() {
  Trace("updating PDFProps");
  const std::string kind = StepKind();
  struct TRow {
    std::string name, transid;
  };
  std::vector<TRow> rows;
  {
    std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
    ds->Setbuffered(true);
    ds->CDS->CommandText = "select name,transid from pdfprops where blobno=1";
    ds->open();
    for (; !ds->eof(); ds->next())
      rows.push_back({ds->fieldbyname("name")->AsString(), ds->fieldbyname("transid")->AsString()});
    ds->close();
  }
  bool backedUp = false;
  for (const TRow& row : rows) {
    IXMLDocument xml = zyv->GetStructure("pdfprops", row.name, row.name, "");
    IXMLNode root = xml->DocumentElement();
    if (!root.Attribute("format").empty()) continue;
    if (!backedUp) {
      // Fixed formats: the name must not depend on the machine's locale.
      const TDateTime now = Now();
      const std::string backup = "pdfprops" + FormatDateTime("ddmm", now) + "_" + FormatDateTime("hhnnss", now);
      // A table of that name holds something else: without a copy of the
      // layouts as they are, none of them is changed.
      if (zyv->TableFound(backup))
        throw Exception("The table " + backup +
                        " exists already: no copy of the PDF layouts could be made, none was converted");
      if (kind == "ms sql")
        Send("select *  into " + backup + " from pdfprops ");
      else
        Send("create table " + backup + " as select * from pdfprops");
      backedUp = true;
    }
    for (const char* name : {"reportheader", "reportfooter"})
      if (IXMLNode band = Band(root, name)) SetBoxParents(SortControlsByTop(band));
    if (IXMLNode page = Band(root, "page")) {
      for (const char* name : {"pageheader", "pagefooter"})
        if (IXMLNode band = Band(page, name)) SetBoxParents(SortControlsByTop(band));
      if (IXMLNode controls = Band(page, "controls"))
        for (const IXMLNode& band : ChildElements(controls)) SetBoxParents(SortControlsByTop(band));
    }
    root.SetAttribute("format", "new");
    Trace("Update PDF -     " + row.name);
    zyv->SetStructure("pdfprops", row.name, row.name, xml, false);
    Send("update pdfprops set transid = " + Quoted(row.transid) + " where " + gf().SQLLower +
         "(name)=" + Quoted(LowerCase(row.name)));
  }
}
