// TGelmarQuery: the answers to the expression functions that act on the
// iview being run (GetRCell, GetCell, hidecolumn, activatetotal,
// getledgerdetails). The parser only fires its events; the engine reads its
// own result: the grid when there is one, else the XML document.

#include <cmath>
#include <cstdint>
#include <string>

#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "iview/uGelmarQuery.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// An XML data row: a "row" whose "qnrowtype" child is there and empty.
// Separator and line-space rows have none and are no data rows, as the grid
// counts only its "[v]" rows.
bool XmlDataRow(const IXMLNode& r) {
  if (r.NodeType() != ntElement || r.NodeName() != "row") return false;
  IXMLNode t = r.ChildNodes().FindNode("qnrowtype");
  return t && t.Text().empty();
}

// The text of the child of that name, without creating it.
std::string ChildText(const IXMLNode& r, const std::string& name) {
  IXMLNode n = r.ChildNodes().FindNode(name);
  return n ? n.Text() : "";
}

// The narration in lines of at most max characters, broken at the last
// blank or after the last hyphen that fits, never inside a quoted part; a
// run without such a place is left whole up to the next one.
std::string WrapNarration(const std::string& s, size_t max, const std::string& brk) {
  std::string out;
  size_t lineStart = 0, breakAt = std::string::npos, chars = 0;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool lead = (c & 0xC0) != 0x80;
    if (lead && chars >= max && breakAt != std::string::npos) {
      // A blank at the break goes with it; a hyphen stays on its line.
      const size_t end = s[breakAt - 1] == ' ' ? breakAt - 1 : breakAt;
      out += s.substr(lineStart, end - lineStart);
      out += brk;
      // What follows the break point up to here starts the new line.
      chars = 0;
      for (size_t k = breakAt; k < i; ++k)
        if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) ++chars;
      lineStart = breakAt;
      breakAt = std::string::npos;
    }
    if (lead) ++chars;
    if (quote) {
      if (c == static_cast<unsigned char>(quote)) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = static_cast<char>(c);
    } else if ((c == ' ' || c == '-') && (chars <= max || breakAt == std::string::npos)) {
      breakAt = i + 1;
    }
  }
  out += s.substr(lineStart);
  return out;
}

// A record id as the statement writes it: a whole number, never in
// exponent form.
std::string IdText(double id) {
  if (std::isfinite(id) && id == std::floor(id) && std::fabs(id) < 9.0e15)
    return std::to_string(static_cast<int64_t>(id));
  return FloatToStr(id);
}

}  // namespace

std::string TGelmarQuery::GetRCell(const std::string& ColName, int32_t RowNo) {
  if (RowNo <= 0) return "";
  TGeneralFunctions& g = *Context();
  if (fStringGrid) {
    TStringGrid& gr = *fStringGrid;
    const int32_t c = GetColNo(ColName);
    if (c < 1 || c >= gr.ColCount()) return "";
    const int marker = gr.ColCount() - 1;
    int32_t seen = 0;
    for (int r = gr.FixedRows(); r < gr.RowCount(); ++r) {
      // "[v]", not any "v": a colour marker such as "[TC clNavy TC]" on a
      // header row holds one too.
      if (gr.Cells(marker, r).find("[v]") == std::string::npos) continue;
      if (++seen == RowNo) return g.RemoveCommas(gr.Cells(c, r));
    }
    return "";
  }
  IXMLNode root = Data ? Data->DocumentElement() : IXMLNode();
  if (!root) return "";
  int32_t seen = 0;
  for (IXMLNode r = root.ChildNodes().First(); r; r = r.NextSibling()) {
    if (!XmlDataRow(r)) continue;
    if (++seen == RowNo) return g.RemoveCommas(ChildText(r, ColName));
  }
  return "";
}

std::string TGelmarQuery::GetCell(const std::string& ColName, const std::string& RColName,
                                  const std::string& Rvalue) {
  IXMLNode root = Data ? Data->DocumentElement() : IXMLNode();
  if (!root) return "";
  const std::string col = LowerCase(ColName), key = LowerCase(RColName), want = Trim(Rvalue);
  for (IXMLNode r = root.ChildNodes().First(); r; r = r.NextSibling()) {
    if (!XmlDataRow(r)) continue;
    IXMLNode k = r.ChildNodes().FindNode(key);
    if (!k || Trim(k.Text()) != want) continue;
    return Context()->RemoveCommas(ChildText(r, col));
  }
  return "";
}

void TGelmarQuery::HideColumn(const std::string& columnname) {
  if (columnname.empty()) return;
  const int32_t c = GetColNo(columnname);
  if (c < 1 || c > static_cast<int32_t>(Cols.size())) return;
  Cols[c - 1]->hidden = true;
  if (fStringGrid) fStringGrid->SetColWidths(c, -1);
}

void TGelmarQuery::GetLedgerDetails(const std::string& Refno, TDateTime RefDt,
                                    const std::string& ChequeNo, TDateTime ChqDt,
                                    const std::string& BnkName, const std::string& t1narr,
                                    double trans1id, const std::string& Mname,
                                    std::string& ResultStr) {
  // The zero date (30/12/1899) stands for no date.
  auto dateText = [](TDateTime d) { return std::trunc(d) == 0 ? std::string() : DateToStr(d); };
  const std::string refDate = dateText(RefDt), chqDate = dateText(ChqDt);
  if (!Refno.empty() || !refDate.empty())
    ResultStr += "Ref. No: " + parser->Rpad(Refno, 15, ' ') + " Ref Dt.:" + refDate + "~";
  if (!ChequeNo.empty() || !chqDate.empty() || !BnkName.empty())
    ResultStr += "Chq. No: " + parser->Rpad(ChequeNo, 15, ' ') + " Chq Dt.:" + chqDate +
                 " Bank :" + BnkName + "~";

  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  if (!LedgerQry) LedgerQry = m->GetXDS(nullptr);
  TXDS& q = *LedgerQry;
  q.close();
  q.Setbuffered(true);
  q.CDS->CommandText =
      "select m1.mname,t2.dbamount,t2.cramount,t2.dbcr from trans2 t2,trans1 t1 ,master m1 "
      "where t1.trans1id=" +
      IdText(trans1id) + " and lower(m1.mname) <> " + LowerCase(q.Quote(Mname)) +
      " and t1.trans1id=t2.trans1id and t2.mid=m1.masterid";
  q.open();
  TClientDataSet& d = *q.CDS;
  if (q.isempty()) {
    q.close();
    return;
  }
  const std::string narration = Trim(WrapNarration(t1narr, 65, "~"));
  if (!narration.empty()) ResultStr += narration + "~";
  for (d.First(); !d.Eof(); d.Next()) {
    const std::string dbcr = d.FieldText(3);
    const std::string amount = LowerCase(dbcr) == "db" ? d.FieldText(1) : d.FieldText(2);
    ResultStr += "~" + d.FieldText(0) + " " + amount + " " + dbcr;
  }
  q.close();
}
