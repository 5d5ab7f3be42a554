// The XML import: a data file read through a map file straight into tables,
// one row per record element, without a structure or validation.

#include <memory>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "engine/uImport.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Only element nodes count, so an element holding nothing but text or comments is still a leaf
// here.
bool HasChildElements(const IXMLNode& n) {
  const IXMLNodeList kids = n.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement) return true;
  return false;
}

// The empty node returned when there is no child element tests false, which is what NextXMLNode's
// conditions rely on.
IXMLNode FirstChildElement(const IXMLNode& n) {
  const IXMLNodeList kids = n.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement) return kids[i];
  return IXMLNode();
}

IXMLNode NextSiblingElement(const IXMLNode& n) {
  for (IXMLNode s = n.NextSibling(); s; s = s.NextSibling())
    if (s.NodeType() == ntElement) return s;
  return IXMLNode();
}

// Text before the first blank, and the rest, each trimmed.
void SplitFirstWord(const std::string& text, std::string& word, std::string& rest) {
  // Trimming first keeps a leading blank from producing an empty word: " row  orders " gives "row"
  // and "orders". Only a space separates the two, not a tab or a line break.
  const std::string t = Trim(text);
  const size_t blank = t.find(' ');
  word = Trim(t.substr(0, blank));
  rest = blank == std::string::npos ? std::string() : Trim(t.substr(blank + 1));
}

// The map entry an element declares; false when it declares none.
bool MapEntryOf(const IXMLNode& n, TXMap& entry) {
  // An element with child elements declares no entry, even if it carries text of its own.
  if (HasChildElements(n)) return false;
  const std::string text = n.Text();
  if (text.empty()) return false;
  std::string word, rest;
  SplitFirstWord(text, word, rest);
  // The entry is reset before it is filled, so nothing from an earlier use of the same object
  // survives.
  entry = TXMap();
  entry.nodename = n.NodeName();
  if (word == "row") {
    entry.nodetype = ntRecord;
    entry.table = rest;
  } else if (word == "column") {
    entry.nodetype = ntField;
    // The first dot divides the text: "column orders.id" gives table "orders" and column "id".
    // Without a dot the whole rest becomes the table and the column stays empty, which
    // ValidateXMLMap reports.
    const size_t dot = rest.find('.');
    entry.table = Trim(rest.substr(0, dot));
    entry.column = dot == std::string::npos ? std::string() : Trim(rest.substr(dot + 1));
  } else {
    // Text that starts with neither word still makes an entry, but one that validation and import
    // both pass over.
    entry.nodetype = ntNone;
  }
  return true;
}

// Any type not listed is treated as text, "c".
std::string TypeLetterOf(TFieldType t) {
  switch (t) {
    case ftFloat: case ftInteger: case ftBCD: case ftFMTBcd:
      return "n";
    case ftDate: case ftDateTime: case ftTimeStamp:
      return "d";
    default:
      return "c";
  }
}

}  // namespace

// Climbs from the node to the top, putting each name in front, so an "order" inside "orders" ends
// in "\orders\order". Sibling positions are not part of the path; repeated elements therefore
// share one path, and that is how a single map entry serves many records.
std::string TImport::XMLPath(const IXMLNode& Node) {
  std::string path;
  for (IXMLNode n = Node; n; n = n.ParentNode()) path = "\\" + n.NodeName() + path;
  return path;
}

// A depth-first step: first child, else next sibling, else the next sibling of the nearest
// ancestor that has one. Parents is the memory of the walk, so it must be empty at the start and
// two walks must not be interleaved.
IXMLNode TImport::NextXMLNode(const IXMLNode& Node) {
  if (IXMLNode child = FirstChildElement(Node)) {
    Parents.push_back(Node);
    return child;
  }
  if (IXMLNode sibling = NextSiblingElement(Node)) return sibling;
  // With a holding b and d, and b holding c, the step from c pops b and finds d; the step from d
  // pops a, finds nothing and ends the walk.
  while (!Parents.empty()) {
    const IXMLNode parent = Parents.back();
    Parents.pop_back();
    if (IXMLNode sibling = NextSiblingElement(parent)) return sibling;
  }
  return IXMLNode();
}

// The data file is not opened unless the map was read and passed validation.
bool TImport::XMLImport(const std::string& DataFile, const std::string& MapFile) {
  return ReadXMLMap(MapFile) && XMLDataIn(DataFile);
}

bool TImport::ReadXMLMap(const std::string& MapFile) {
  // NodeNames and XMaps are parallel: entry i belongs to path i. They are cleared together here
  // and extended together below.
  NodeNames.Clear();
  ClearXMaps();
  const std::string mapPath = DataFilePath(gf(), MapFile);
  if (!FileExists(mapPath)) {
    if (showmsg) showmsg("Map file named - " + MapFile + " not found");
    return false;
  }
  // Only loading the document is caught and turned into false. An exception from the column type
  // queries during validation goes on to the caller.
  try {
    XMLMap = NewXMLDocument();
    XMLMap->LoadFromFile(mapPath);
  } catch (const std::exception& e) {
    LogError("ReadXMLMap", e.what());
    if (showmsg) showmsg("Error while reading map from " + MapFile + " " + e.what());
    return false;
  }
  // A walk cut short by an exception leaves its ancestors behind; they would send this one into
  // the wrong document.
  Parents.clear();
  for (IXMLNode n = XMLMap->DocumentElement(); n; n = NextXMLNode(n)) {
    Trace("Mapping");
    auto entry = std::make_unique<TXMap>();
    if (!MapEntryOf(n, *entry)) continue;
    const std::string path = XMLPath(n);
    Trace(path + " table=" + entry->table + " column=" + entry->column);
    NodeNames.Add(path);
    XMaps.push_back(std::move(entry));
  }
  Parents.clear();
  Trace("Completed Mapping");
  Trace(" ");
  return ValidateXMLMap();
}

// Goes through all entries before answering, so one run reports every missing name. It also fills
// in fieldtype, which XMLDataIn later passes to Submit.
bool TImport::ValidateXMLMap() {
  bool result = true;
  auto fail = [&](const std::string& msg) {
    if (showmsg) showmsg(msg);
    result = false;
  };
  for (size_t i = 0; i < XMaps.size(); ++i) {
    TXMap& m = *XMaps[i];
    const std::string& path = NodeNames[static_cast<int>(i)];
    if (m.nodetype == ntRecord) {
      if (m.table.empty()) fail("Table name not defined at " + path);
    } else if (m.nodetype == ntField) {
      // An entry without a column is not probed: the statement would be
      // refused, and the remaining entries must still be reported.
      if (m.column.empty())
        fail("Column name not defined at " + path);
      else if (m.table.empty())
        fail("Table not defined at " + path);
      else
        m.fieldtype = GetColumnType(m.table, m.column);
    }
  }
  return result;
}

std::string TImport::GetColumnType(const std::string& table, const std::string& column) {
  // Both names become part of the statement's text and cannot be bound as parameters, so they are
  // checked before it is built.
  RequireIdentifier(table, "table");
  RequireIdentifier(column, "column");
  TDBManager& dbm = *zyv->dbm;
  const std::string base = "select " + column + " from " + table;
  std::unique_ptr<TXDS> q = dbm.GetXDS(nullptr);
  q->SetSqlText(FillTemplate(ColumnTypeProbeSql(dbm.Connection->DbType), {{"sql", base}, {"col", column}}));
  q->open();
  const TSqlQuery* r = q->Fields();
  // The letter comes from the result's field definition, not from a value in a row; a result
  // without fields counts as text.
  const std::string letter = r && r->FieldCount() > 0 ? TypeLetterOf(r->FieldDef(0).DataType) : "c";
  q->close();
  return letter;
}

// Works from the NodeNames and XMaps that ReadXMLMap filled, so that call has to come first.
bool TImport::XMLDataIn(const std::string& DataFile) {
  const std::string dataPath = DataFilePath(gf(), DataFile);
  if (!FileExists(dataPath)) {
    if (showmsg) showmsg("Map file named - " + DataFile + " not found");
    return false;
  }
  if (showmsg) showmsg("Loading Data XML");
  try {
    XMLData = NewXMLDocument();
    XMLData->LoadFromFile(dataPath);
  } catch (const std::exception& e) {
    LogError("XMLDataIn", e.what());
    if (showmsg) showmsg(e.what());
    return false;
  }
  TDBManager& dbm = *zyv->dbm;
  bool result = true;
  Parents.clear();
  std::unique_ptr<TXDS> q = dbm.GetXDS(nullptr);
  for (IXMLNode rec = XMLData->DocumentElement(); rec; rec = NextXMLNode(rec)) {
    const std::string path = XMLPath(rec);
    const int at = NodeNames.IndexOf(path);
    if (at < 0 || XMaps[static_cast<size_t>(at)]->nodetype != ntRecord) continue;
    const TXMap& record = *XMaps[static_cast<size_t>(at)];
    std::string msg;
    // A false return leaves the reason in msg, and the walk continues with the next record, so one
    // bad record does not stop the others.
    const bool ok = InsertRow(*q, record.table, "XMLDataIn", [&] {
      // The columns are the record's own child elements; the walk itself
      // still visits them (and anything below) afterwards, where they are
      // ignored, so an element with children of its own costs no later
      // column its value.
      const IXMLNodeList kids = rec.ChildNodes();
      for (int k = 0; k < kids.Count(); ++k) {
        const IXMLNode col = kids[k];
        if (col.NodeType() != ntElement || HasChildElements(col)) continue;
        // Joined the same way as in XMLPath, or the child would never match its map entry.
        const int c = NodeNames.IndexOf(path + "\\" + col.NodeName());
        if (c < 0 || XMaps[static_cast<size_t>(c)]->nodetype != ntField) continue;
        const TXMap& field = *XMaps[static_cast<size_t>(c)];
        // The value goes into the row of record.table; the table named in the column's own entry
        // served only to find its type.
        q->Submit(field.column, col.Text(), field.fieldtype);
      }
    }, msg);
    if (!ok) {
      if (showmsg) {
        showmsg("Error while importing node ");
        showmsg(rec.XML());
        showmsg(msg);
        showmsg("");
      }
      result = false;
      // Added after the record was shown, so the message displays the element as it was read. The
      // walk meets this new child next or later, like any other element.
      rec.AddChild("error").SetText(msg);
    }
  }
  Parents.clear();
  // Written only if a record failed: the whole document, successful records included, with each
  // failure marked by its "error" element.
  if (!result) XMLData->SaveToFile(IncludeTrailingPathDelimiter(gf().StartPath) + ExtractFileName(DataFile));
  return result;
}
