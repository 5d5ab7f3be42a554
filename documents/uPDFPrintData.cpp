// The data sources of a definition: each SQL entry run against the record
// it belongs to, its rows turned into result lines with every value that is
// wider than its grid column wrapped onto lines of their own, grids of a
// fixed number of rows padded with blank lines, and the counts the page
// layout needs written back into the entry.

#include <cmath>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "documents/uPDFPrint.h"
#include "documents/uPDFPrintNodes.h"
#include "platform/canvas/PdfComponents.h"
#include "platform/canvas/TextMetrics.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

using namespace pdfnodes;

namespace {

bool IsFloatField(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftSingle || t == ftExtended; }

// The value as a float column shows it: at least two decimals when it has
// fewer than two.
std::string FloatText(const std::string& v) {
  if (v.empty()) return "0.00";
  const size_t dot = v.find('.');
  if (dot == std::string::npos) return v + ".00";
  if (v.size() - dot - 1 == 1) return v + "0";
  return v;
}

// The pieces before each "~"; what follows the last one does not count.
std::vector<std::string> TildeLines(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t p = s.find('~'); p != std::string::npos; p = s.find('~', from)) {
    out.push_back(s.substr(from, p - from));
    from = p + 1;
  }
  return out;
}

std::string SqlLine(const std::string& name, bool first, const std::vector<std::string>& fields,
                    const std::vector<std::vector<std::string>>& cells, size_t row) {
  std::string line = name + (first ? ",T,$$" : ",F,$$");
  for (size_t f = 0; f < fields.size(); ++f) {
    line += fields[f];
    line += "__";
    if (row < cells[f].size()) line += cells[f][row];
    line += "$$";
  }
  return line + "$$";
}

}  // namespace

void TPDFPrint::ExecuteDataSource() {
  Trace("     Preparing Data Source from SQL");
  FromSQLResultSet.Clear();
  const IXMLNode source = Child(enode, "datasource");
  if (!source) return;
  if (const IXMLNode sqls = Child(source, "sqls")) {
    SQLNodes = sqls;
    TXDS ds("xx", nullptr, dbm->Connection, dbm->gf);
    ds.Setbuffered(true);
    int64_t loaded = 0;
    for (IXMLNode e : ChildElements(sqls)) RunSqlEntry(e, ds, loaded);
    SetGridRowCounts();
  }
  if (const IXMLNode names = Child(source, "namevalue")) {
    TXDS ds("xx", nullptr, dbm->Connection, dbm->gf);
    ds.Setbuffered(true);
    for (IXMLNode e : ChildElements(names)) RunNameValueEntry(e, ds);
  }
}

// Every parameter takes the loaded record's value of the field of its
// name, typed by the field; a name the structure does not know binds as
// an empty text.
void TPDFPrint::AssignEntryParams(TXDS& ds) {
  TSqlParamList& params = ds.CDS->Params();
  std::vector<std::string> names;
  for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name);
  for (size_t i = 0; i < names.size(); ++i) {
    TFld* f = storedata && storedata->structdef ? storedata->structdef->GetField(names[i]) : nullptr;
    if (f)
      ds.AssignParam(static_cast<int>(i), storedata->GetFieldValue(names[i], 1), f->DataType.substr(0, 1));
    else
      ds.AssignParam(static_cast<int>(i), "", "c");
  }
}

void TPDFPrint::RunSqlEntry(IXMLNode Entry, TXDS& ds, int64_t& loaded) {
  const std::string name = Entry.Attribute("name");
  if (pglist.Count() > 0) {
    const std::string rid = Entry.Attribute("recid");
    const int64_t id = PdfRecordId(rid.empty() ? pglist[0] : rid);
    if (id != loaded) {
      LoadRecord(id);
      loaded = id;
    }
  }
  BuildGridTitles(name);
  ds.SetStatement(FillSQLFields(Entry.Text()));
  AssignEntryParams(ds);
  int extra = 0;
  try {
    ds.open();
    sqlresultsetrows = 0;
    const TSqlQuery& q = *ds.Fields();
    std::vector<std::string> fields;
    for (int i = 0; i < q.FieldCount(); ++i) fields.push_back(q.Fields(i).FieldName());
    if (!ds.isempty()) {
      sqlresultsetrows = q.RecordCount();
      Entry.SetAttribute("rows", std::to_string(sqlresultsetrows));
      const TStringList settings = GetColumnSettings(name);
      // The first line of each record is not an extra one.
      for (; !ds.eof(); ds.next()) extra += AddRecordLines(name, q, fields, settings) - 1;
    } else {
      // An empty result is a result of no lines: a fixed-rows grid is
      // still padded, and the counts are written.
      Entry.SetAttribute("rows", "0");
    }
    if (fixedrows > 0) extra += AddBlankLines(name, fields, LayoutInt(Entry.Attribute("rows")) + extra);
    const int rows = LayoutInt(Entry.Attribute("rows")) + extra;
    Entry.SetAttribute("rows", std::to_string(rows));
    Entry.SetAttribute("trcount", std::to_string(title_rows));
    Entry.SetAttribute("srows", std::to_string(rows + title_rows));
    ds.close();
  } catch (const std::exception& e) {
    LogError("ExecuteDataSource", e.what());
    ds.close();
    Entry.SetAttribute("trcount", std::to_string(title_rows));
  }
}

int TPDFPrint::AddRecordLines(const std::string& name, const TSqlQuery& q, const std::vector<std::string>& fields,
                              const TStringList& settings) {
  // cells[field][line]
  std::vector<std::vector<std::string>> cells(fields.size(), std::vector<std::string>(1));
  size_t lines = 1;
  bool lineBreak = false;
  int colWidth = 0;
  std::string typeLetter;
  for (size_t l = 0; l < fields.size(); ++l) {
    const TSqlField field = q.Fields(static_cast<int>(l));
    const std::string lname = LowerCase(fields[l]);
    bool matched = false;
    for (int s = 0; s < settings.Count(); ++s) {
      const std::string& entry = settings[s];
      const std::string key = LowerCase(entry.substr(0, entry.find(',')));
      if (key != lname) continue;
      matched = true;
      if (key == "fontsize") continue;
      colWidth = LayoutInt(gf().GetNthString(entry, 2));
      typeLetter = gf().GetNthString(entry, 3);
      break;
    }
    // A grid without a font size of its own is measured at the size its
    // texts are drawn in.
    int fontSize = 10;
    std::string fontCode;
    if (matched) {
      for (int s = 0; s < settings.Count(); ++s) {
        const std::string& entry = settings[s];
        const size_t comma = entry.find(',');
        const std::string key = LowerCase(entry.substr(0, comma));
        const std::string rest = comma == std::string::npos ? "" : entry.substr(comma + 1);
        if (key == "fontsize") fontSize = LayoutInt(rest);
        if (key == "fontname") fontCode = rest;
      }
    } else {
      colWidth = 0;
    }
    std::string value = field.AsString();
    if (IsFloatField(field.DataType())) value = FloatText(value);
    if (matched) {
      lineBreak = value.find("\r\n") != std::string::npos;
      if (lineBreak) value = StringReplace(value, "\r\n", "~");
    }
    const std::string measured = LowerCase(typeLetter) == "n" ? Trim(value) : value;
    const std::string face = MeasureFontName(fontCode);
    if (MeasuredWidth(measured, face, fontSize) >= colWidth || lineBreak) {
      // Each "~" starts a line of its own, then each part wraps.
      const std::string wrapped =
          colWidth == 0 ? value + "~" : WrapToWidth(StringReplace(value, "~", "\r\n"), face, colWidth, fontSize);
      std::vector<std::string> parts = TildeLines(wrapped);
      cells[l] = parts.empty() ? std::vector<std::string>(1) : parts;
      lines = std::max(lines, cells[l].size());
      lineBreak = true;
    } else {
      cells[l][0] = value;
    }
  }
  for (size_t r = 0; r < lines; ++r) FromSQLResultSet.Add(SqlLine(name, r == 0, fields, cells, r));
  return static_cast<int>(lines);
}

// Blank lines that fill a fixed-rows grid's last page: up to fixedrows,
// or up to a whole number of pages of data rows.
int TPDFPrint::AddBlankLines(const std::string& name, const std::vector<std::string>& fields, int total) {
  int blanks = 0;
  if (total < fixedrows) {
    blanks = fixedrows - total;
  } else {
    const int per = fixedrows - title_rows;
    if (per == 0) throw Exception("Division by zero");
    blanks = 101;
    for (int t = 0; t <= 100; ++t)
      if ((total + t) % per == 0) {
        blanks = t;
        break;
      }
  }
  const std::vector<std::vector<std::string>> none(fields.size());
  for (int b = 0; b < blanks; ++b) FromSQLResultSet.Add(SqlLine(name, true, fields, none, 0));
  return blanks;
}

void TPDFPrint::RunNameValueEntry(IXMLNode Entry, TXDS& ds) {
  const std::string name = Entry.Attribute("name");
  ds.SetStatement(Entry.Text());
  AssignEntryParams(ds);
  try {
    ds.open();
    const TSqlQuery* q = ds.Fields();
    if (q->FieldCount() == 2)
      for (; !ds.isempty() && !ds.eof(); ds.next())
        FromSQLResultSet.Add(name + "," + q->Fields(0).AsString() + "__" + q->Fields(1).AsString() + "$$$$");
    ds.close();
  } catch (const std::exception& e) {
    LogError("ExecuteDataSource", e.what());
    ds.close();
  }
}

std::string TPDFPrint::WrapToWidth(const std::string& text, const std::string& fontname, int width, int fontsize) {
  if (fontsize == 0) fontsize = 8;
  const int box = width + width / fontsize;
  TPRFont font;
  switch (FamilyOf(fontname)) {
    case TFontFamily::Mono: font.Name = fnFixedWidth; break;
    case TFontFamily::Serif: font.Name = fnTimesRoman; break;
    default: font.Name = fnArial; break;
  }
  font.Size = fontsize;
  std::string out;
  if (text.empty()) return out;
  // The box is measured in screen pixels, the wrapping in points.
  for (const std::string& line : WrapTextLines(text, font, box * 72.0 / 96.0)) out += line + "~";
  return out;
}
