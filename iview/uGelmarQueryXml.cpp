// TGelmarQuery: the XML fast path. The database builds the rows of the
// first report statement as one XML value ("rowdata" with one "row" per
// row, one attribute per column); the engine puts it into the result
// document behind "headrow", led by a template row, and writes the counters.

#include <chrono>
#include <string>
#include <vector>

#include "core/uDoDebug.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "iview/uGelmarQuery.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// The children of "headrow" that are no columns.
bool HeadOnly(const std::string& name) {
  return name == "pivotghead" || name == "rowno" || name == "qnrowtype" || name == "zyv__font";
}

}  // namespace

void TGelmarQuery::ShowReportXML() {
  TGeneralFunctions& g = *Context();
  const auto start = std::chrono::steady_clock::now();
  Errorstr = "";
  try {
    RunXMLQueries();
  } catch (const std::exception& e) {
    Errorstr = e.what();
    if (Errorstr.empty()) Errorstr = "The report statements failed";
  }
  if (g.ServiceReconnected && (g.pagination_pagesize == 0 || g.pagination_totalrows >= 0)) {
    try {
      TXDS& q = *QueryList.at(0);
      q.close();
      q.CDS->CommandText = QueryChanges_sql;
      OpenReportStatement(q);
      Errorstr = "";
    } catch (const std::exception& e) {
      Errorstr = e.what();
      if (Errorstr.empty()) Errorstr = "The report statement failed";
      Trace("Exception on Show Iview :" + Errorstr);
      g.DoDebug->Log(g.Zyv_logstr + "\\uGelmarQuery\\ShowReport :" + Errorstr);
    }
  }
  g.ServiceReconnected = false;
  if (!Errorstr.empty()) throw Exception(Errorstr);
  std::string message;
  try {
    CopyXMLResult();
    message = Errorstr;
  } catch (const std::exception& e) {
    message = e.what();
    Errorstr = message;
  }
  if (!message.empty() || !Errorstr.empty()) {
    Trace("Exception on populating the XML data :" + message);
    throw Exception("Exception on populating the XML data :" + Errorstr);
  }
  Trace("Time elapsed = " +
        IntToStr(static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count())));
}

void TGelmarQuery::RunXMLQueries() {
  XmlRun = true;
  try {
    RunQueries();
  } catch (...) {
    XmlRun = false;
    throw;
  }
  XmlRun = false;
}

namespace {

// The place (from 1) of the last clause in text, searched from the end; 0
// when there is none, or when the last one belongs to an inner query (a
// "from" or "where" follows it). Earlier matches are not looked at.
int FindLastOrderBy(const std::string& clause, const std::string& text) {
  int p = static_cast<int>(text.size()) - static_cast<int>(clause.size());
  while (p > 0 && text.compare(static_cast<size_t>(p - 1), clause.size(), clause) != 0) --p;
  if (p <= 0) return 0;
  const std::string rest = text.substr(static_cast<size_t>(p - 1));
  if (rest.find("from") != std::string::npos || rest.find("where") != std::string::npos) return 0;
  return p;
}

// The ORDER BY clause with every qualifier dropped: outside the derived
// table only the bare column names are known.
std::string UnqualifiedClause(std::string clause) {
  for (size_t i = clause.size(); i-- > 0;) {
    if (clause[i] != '.') continue;
    const size_t comma = clause.rfind(',', i);
    const size_t blank = clause.rfind(' ', i);
    size_t from = 0;
    if (comma != std::string::npos) from = comma + 1;
    if (blank != std::string::npos && (comma == std::string::npos || blank > comma)) from = blank + 1;
    clause.erase(from, i - from + 1);
    i = from;
  }
  return clause;
}

}  // namespace

void TGelmarQuery::SqlToXmlQuery() {
  QueryChanges_sql = "";
  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  const std::string kind = m && m->Connection ? m->Connection->DbType : "";
  if (QueryList.empty()) return;
  TXDS& q = *QueryList[0];
  const std::string s = q.CDS->CommandText;
  if (kind == "ms sql") {
    std::string body = s;
    if (!Context()->IViewSQLPagination) {
      const int p = FindLastOrderBy("order by", LowerCase(s));
      if (p < 1)
        body = "select * from ( " + s + " ) QnXML ";
      else
        body = "select * from ( " + s.substr(0, static_cast<size_t>(p - 1)) + " ) QnXML " +
               UnqualifiedClause(s.substr(static_cast<size_t>(p - 1)));
    }
    q.CDS->CommandText = "select ( " + body + " for xml raw, root('rowdata')) as xmlcol ";
  } else if (kind == "oracle") {
    std::string c;
    for (int i = 0; i < ColNames.Count(); ++i) c += (i ? "," : "") + ColNames[i];
    const std::string head =
        "select (XMLELEMENT(\"rowdata\",XMLAGG (XMLELEMENT(\"row\", XMLATTRIBUTES(" + c + ")) )))";
    QueryChanges_sql = head + " as xmlcol from ( " + s + " ) QnXML ";
    q.close();
    q.CDS->CommandText = head + ".getClobVal() as xmlcol from ( " + s + " ) QnXML ";
  }
  // Any other kind builds the value in its statement already.
}

void TGelmarQuery::CopyXMLResult() {
  TGeneralFunctions& g = *Context();
  if (QueryList.empty() || !QueryList[0]->CDS) {
    Errorstr = "CDS object is not assigned";
    return;
  }
  TClientDataSet& cds = *QueryList[0]->CDS;
  const std::string value = cds.Active() && !cds.IsEmpty() ? cds.FieldText(0) : "";
  IXMLDocument r = LoadXMLData(value);
  xmlrow = 0;
  IXMLDocument t = LoadXMLData("<row></row>");
  IXMLNode tRow = t->DocumentElement();
  IXMLNode data = Data->DocumentElement();
  IXMLNode head = data.ChildNodes().FindNode("headrow");
  // The column elements of "headrow", in order.
  std::vector<std::string> columns;
  if (head) {
    IXMLNodeList heads = head.ChildNodes();
    for (int h = 0; h < heads.Count(); ++h)
      if (heads[h].NodeType() == ntElement && !HeadOnly(heads[h].NodeName()))
        columns.push_back(heads[h].NodeName());
  }
  IXMLNode root = r->DocumentElement();

  if (root && root.HasChildNodes()) {
    IXMLNodeList rows = root.ChildNodes();
    IXMLNode firstRow;
    for (int i = 0; i < rows.Count(); ++i) {
      if (rows[i].NodeType() != ntElement || rows[i].NodeName() != "row") continue;
      if (!firstRow) firstRow = rows[i];
      ++xmlrow;
    }
    bool upper = false;
    for (const std::string& name : columns) {
      std::string found;
      for (int a = 0; firstRow && a < firstRow.AttributeCount(); ++a)
        if (SameText(firstRow.AttributeName(a), name)) {
          found = firstRow.AttributeName(a);
          break;
        }
      if (!found.empty()) {
        tRow.SetAttribute(found, "");
        if (found == UpperCase(name) && found != name) upper = true;
      } else {
        tRow.SetAttribute(upper ? UpperCase(name) : name, "");
      }
    }
    rows.Insert(0, tRow);
    data.SetAttribute("perfxml", "true");
    data.ChildNodes().Add(root);
  } else {
    for (const std::string& name : columns) tRow.SetAttribute(name, "");
    IXMLDocument empty = LoadXMLData("<rowdata></rowdata>");
    IXMLNode rowdata = empty->DocumentElement();
    rowdata.ChildNodes().Insert(0, tRow);
    data.SetAttribute("perfxml", "true");
    data.ChildNodes().Add(rowdata);
  }

  if (!g.DisplayTotRows || !head) return;
  std::string reccount;
  if (g.IViewSQLPagination) {
    reccount = IntToStr(g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow);
    if (xmlrow < g.pagination_pagesize) reccount = IntToStr(xmlrow);
    if (pagesize != -1) head.SetAttribute("pagesize", IntToStr(g.pagination_pagesize));
  } else {
    reccount = IntToStr(xmlrow);
  }
  // Without a count (one page, or none asked) the rows are the total.
  const int32_t total = g.pagination_totalrows <= 1 ? xmlrow : g.pagination_totalrows;
  head.SetAttribute("reccount", reccount);
  if (total > 0) {
    head.SetAttribute("totalrows", IntToStr(total));
    head.SetAttribute("datarows", IntToStr(total));
  }
  if (reccount == "0") {
    head.SetAttribute("totalrows", "0");
    head.SetAttribute("datarows", "0");
  }
}
