// The header and footer bands of every page, and the look-ups through which
// texts get their values from the data sources' result lines: the source
// name, ",", a flag, ",", then "$$" and one "name__value$$" pair per column,
// and a closing "$$".

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "documents/uPDFPrint.h"
#include "documents/uPDFPrintNodes.h"
#include "expr/UParseSql.h"
#include "platform/canvas/PdfComponents.h"
#include "transaction/uStoreData.h"

using namespace pdfnodes;

namespace {

// The value of the first pair named lname (lower-cased) in a result line.
// The source name is always dropped, the flag when dropFlag and the line has
// a second comma. limited: only 500 characters after the source name are
// read and a value is cut to 100.
bool FindPair(const std::string& line, const std::string& lname, bool dropFlag, bool limited, std::string& value) {
  size_t comma = line.find(',');
  std::string rest = comma == std::string::npos ? line : line.substr(comma + 1);
  if (limited && rest.size() > 500) rest.resize(500);
  if (dropFlag) {
    comma = rest.find(',');
    if (comma != std::string::npos) rest.erase(0, comma + 1);
  }
  for (;;) {
    const size_t end = rest.find("$$");
    const std::string pair = end == std::string::npos ? rest : rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 2);
    if (Trim(rest).empty()) return false;
    const size_t sep = pair.find("__");
    if (sep == std::string::npos) continue;
    if (LowerCase(pair.substr(0, sep)) != lname) continue;
    value = pair.substr(sep + 2);
    if (limited && value.size() > 100) value.resize(100);
    return true;
  }
}

std::string SourceOf(const std::string& line) {
  const size_t comma = line.find(',');
  return comma == std::string::npos ? line : line.substr(0, comma);
}

}  // namespace

bool pdfnodes::FindResultPair(const std::string& line, const std::string& lname, bool dropFlag, bool limited,
                              std::string& value) {
  return FindPair(line, lname, dropFlag, limited, value);
}

void TPDFPrint::CreateReportHeader() { FillBand(Child(enode, "reportheader"), "CreateReportHeader"); }

void TPDFPrint::CreatePageHeader() {
  Trace("     Creating Page Header for Page " + std::to_string(pgcount));
  FillBand(Child(Child(enode, "page"), "pageheader"), "CreatePageHeader");
}

void TPDFPrint::CreatePageFooter() {
  const IXMLNode band = Child(Child(enode, "page"), "pagefooter");
  if (!band) return;
  Trace("     Creating Page Footer for Page " + std::to_string(pgcount));
  FillBand(band, "CreatePageFooter");
}

void TPDFPrint::CreateReportFooter() { FillBand(Child(enode, "reportfooter"), "CreateReportFooter"); }

void TPDFPrint::FillBand(IXMLNode band, const char* method) {
  if (!band) return;
  SortControls(band);
  for (IXMLNode c : ChildElements(band)) {
    const std::string type = LowerAttr(c, "type");
    if (type == "grid") continue;
    if (type != "image" && type != "box") {
      if (c.HasAttribute("cc"))
        c.SetAttribute("constant", c.Attribute("cc"));
      else
        c.SetAttribute("cc", c.Attribute("constant"));
      const std::string field = c.Attribute("field");
      if (!field.empty()) {
        std::string value = GetFieldValue(field);
        if (c.Attribute("applycomma") == "true") {
          try {
            value = gf().InsertCommas(value);
          } catch (const std::exception& e) {
            gf().LogError("uPDFPrint", method, e.what());
          }
        }
        if (!value.empty()) c.SetAttribute("constant", value);
      }
      std::string text = c.Attribute("constant");
      ReplacePlaceholders(text);
      c.SetAttribute("constant", text);
    }
    CreateControl(active_pnl, c);
  }
}

std::string TPDFPrint::GetSQLValue(const std::string& FieldName) {
  try {
    const std::string want = LowerCase(FieldName);
    std::string value;
    for (int i = 0; i < FromSQLResultSet.Count(); ++i)
      if (FindPair(FromSQLResultSet[i], want, true, false, value)) return value;
  } catch (const std::exception& e) {
    Trace(std::string("Executing GetSQLValue - Error : ") + e.what());
  }
  return "";
}

std::string TPDFPrint::GetResultSetValue(const std::string& FieldName, const std::string& Filter) {
  const std::string want = LowerCase(FieldName);
  std::string value;
  for (int i = 0; i < FromSQLResultSet.Count(); ++i) {
    const std::string& line = FromSQLResultSet[i];
    if (line.find(Filter) == std::string::npos) continue;
    if (FindPair(line, want, true, true, value)) return value;
  }
  return "";
}

std::string TPDFPrint::GetSQLTotal(const std::string& FieldName, const std::string& SourceName) {
  const std::string want = LowerCase(FieldName);
  double total = 0;
  for (int i = 0; i < FromSQLResultSet.Count(); ++i) {
    const std::string& line = FromSQLResultSet[i];
    if (SourceOf(line) != SourceName) continue;
    std::string value;
    if (FindPair(line, want, false, true, value) && !value.empty()) total += StrToFloat(value);
  }
  return total == 0 ? std::string() : FloatToStr(total);
}

void TPDFPrint::ReplacePlaceholders(std::string& Text) {
  Text += ' ';
  std::string work = Text;
  size_t i = 0;
  while ((i = Text.find('{', i)) != std::string::npos) {
    const size_t close = Text.find('}', i + 1);
    if (close == std::string::npos) break;
    const std::string tag = Text.substr(i, close - i + 1), inner = tag.substr(1, tag.size() - 2);
    const std::string value =
        !inner.empty() && inner[0] == '#' ? GetSQLTotal(inner.substr(1), "") : GetFieldValue(Trim(inner));
    work = gf().FindAndReplace(work, tag, value);
    i = close + 1;
  }
  Text = work;
}

// The record's values go in by the one brace rule of the SQL texts, so that
// a value typed into a record cannot change the statement. A "{" with no "}"
// after it stays as written, with the rest of the text.
std::string TPDFPrint::FillSQLFields(const std::string& SQL) {
  const size_t lastClose = SQL.rfind('}');
  const size_t open = SQL.find('{', lastClose == std::string::npos ? 0 : lastClose + 1);
  const std::string head = open == std::string::npos ? SQL : SQL.substr(0, open);
  const std::string tail = open == std::string::npos ? std::string() : SQL.substr(open);
  TSqlConnection* conn = dbm && dbm->Connection ? dbm->Connection->Driverconnection() : nullptr;
  const std::string kind = dbm && dbm->Connection ? dbm->Connection->DbType : gf().dbase;
  return ReplaceBraceValues(head, kind, conn, [this](const std::string& name) {
           return TBraceValue{storedata ? storedata->GetFieldValue(Trim(name), 1) : std::string()};
         }) + tail;
}

bool TPDFPrint::IsNumber(const std::string& S) {
  for (char c : LowerCase(Trim(S)))
    if (c < '0' || c > '9') return false;
  return true;
}
