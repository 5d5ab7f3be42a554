// TGelmarQuery: the line writers of the advanced subtotal lines ("adv"
// blocks of a subtotal level: opening and closing balances, narration
// lines) for the grid and the XML result. Each line element names report
// columns; a text beginning with ":" shows the variable of that name.

#include <string>

#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryText.h"
#include "transaction/UGelmarEVAL.h"

using iview::TypeLetter;

std::string TGelmarQuery::AdvLineValue(IXMLNode e, TColData& c, const char* method) {
  std::string value = e.Text();
  if (!value.empty() && value[0] == ':') value = parser->GetVarValue(value.substr(1));
  if (c.datatype != "n") return value;
  // A blank value (an unregistered variable among them) shows nothing.
  if (iview::Blank(value)) return "";
  double num = 0;
  try {
    num = StrToFloat(Trim(value));
  } catch (const std::exception& ex) {
    LogError(method, ex.what());
    num = 0;
  }
  if (c.ZeroOff && num == 0) return "";
  value = FormatValue(iview::FixedText(num, c.decimals), c.decimals, c.applycomma);
  if (c.displayexprn >= 0) {
    parser->SetVarValue(c.VIndex, TypeLetter(c.datatype), value);
    value = EvalDisplayExpr(c.displayexprn);
  }
  return value;
}

void TGelmarQuery::DispAdvLine(IXMLNode n) {
  IXMLNodeList lines = n.ChildNodes();
  for (int l = 0; l < lines.Count(); ++l) {
    IXMLNode line = lines[l];
    if (line.NodeType() != ntElement) continue;
    AddRows(1);
    IXMLNodeList cells = line.ChildNodes();
    for (int k = 0; k < cells.Count(); ++k) {
      IXMLNode e = cells[k];
      if (e.NodeType() != ntElement) continue;
      const int32_t c = GetColNo(e.NodeName());
      if (c < 1) continue;
      const std::string value = AdvLineValue(e, *Cols[c - 1], "DispAdvLine");
      if (fStringGrid) fStringGrid->Cells(c, ActiveRow) = value;
    }
  }
}

void TGelmarQuery::DispAdvLineXML(IXMLNode n) {
  Trace("DispAdvLineXML1");
  IXMLNode root = Data->DocumentElement();
  IXMLNodeList lines = n.ChildNodes();
  for (int l = 0; l < lines.Count(); ++l) {
    IXMLNode line = lines[l];
    if (line.NodeType() != ntElement) continue;
    rownode = root.AddChild("row");
    rownode.AddChild("rowno").SetText(IntToStr(xmlrow));
    ++xmlrow;
    // The lines look like subtotal rows to a reader of the document.
    rownode.AddChild("qnrowtype").SetText("stot");
    IXMLNodeList cells = line.ChildNodes();
    for (int32_t k = 1; k <= static_cast<int32_t>(Cols.size()); ++k) {
      std::string value;
      for (int e = 0; e < cells.Count(); ++e) {
        IXMLNode cell = cells[e];
        if (cell.NodeType() != ntElement) continue;
        const int32_t c = GetColNo(cell.NodeName());
        if (c < 1) continue;
        Trace("DispAdvLineXML2");
        value = AdvLineValue(cell, *Cols[c - 1], "DispAdvLineXML");
        Trace("DispAdvLineXML3");
        if (c == k) break;
        value.clear();
      }
      rownode.AddChild(Cols[k - 1]->columnname).SetText(value);
    }
  }
  Trace("DispAdvLineXML4");
}
