// Life of the map object, its definition records and the loading of maps from
// a structure: field by field from nodes of category "mdmap", or from
// "{mdmap" blocks of text in such a node or in the structure's expression-set
// lines.

#include "engine/uMDMap.h"

#include <exception>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"

namespace {

// A missing child and an empty one both read as "", so absent settings fall through to the
// defaults of the callers' comparisons.
std::string Prop(const IXMLNode& n, const std::string& name) {
  IXMLNode c = n.ChildNodes().FindNode(name);
  return c ? c.Text() : "";
}

// The table name without its schema: the trimmed text after the first ".".
std::string BareName(const std::string& table) {
  const auto p = table.find('.');
  return p == std::string::npos ? table : Trim(table.substr(p + 1));
}

// The operation characters of the field form's operation names (exact case).
std::string OperationChar(const std::string& name) {
  // A name outside this list gives no character, and the target then begins directly with the
  // column name.
  if (name == "Add") return "+";
  if (name == "Less") return "-";
  if (name == "Highest") return ">";
  if (name == "Lowest") return "<";
  if (name == "Inc") return "^";
  if (name == "Dec") return "!";
  if (name == "Replace") return "*";
  return "";
}

// "Inc" and "Dec" never remain in a map: they become an addition of the
// pseudo-fields the store answers with 1 and -1.
void AddEntry(TDef& d, const std::string& target, const std::string& source, const std::string& decs) {
  // "^seqno" is stored as target "+seqno" with source "__autoinc", and "!seqno" as "+seqno" with
  // "__autodec". The source passed in is dropped in both cases.
  std::string t = target, s = source;
  if (!t.empty() && (t[0] == '^' || t[0] == '!')) {
    s = t[0] == '^' ? "__autoinc" : "__autodec";
    t[0] = '+';
  }
  // The three lists are parallel, and TargetTypes holds the letter of entry i at position i, so
  // entries must be added through here and followed by their letter.
  d.target.Add(t);
  d.source.Add(s);
  d.decs.Add(decs);
}

std::string TypeLetter(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftFloat:
    case ftCurrency: case ftBCD: case ftFMTBcd:
      return "n";
    case ftDate: case ftDateTime: case ftTimeStamp:
      return "d";
    default:
      return "c";
  }
}

}  // namespace

TMDMap::TMDMap() : FieldData(std::make_unique<TFieldData>()) { NewTrans = true; }

TMDMap::~TMDMap() { ClearDataList(); }

void TMDMap::ClearDataList() {
  datalist.Clear();
  data = nullptr;
  sdata = nullptr;
}

// Everything that reaches the database or gf() passes through this check, so sdef must be set, as
// LoadDef does first, before other methods are used.
TDBManager& TMDMap::dbm() const {
  if (!sdef || !sdef->qnprovider || !sdef->qnprovider->dbm)
    throw Exception("The master-detail maps have no structure with a database connection");
  return *sdef->qnprovider->dbm;
}

TGeneralFunctions& TMDMap::gf() const { return *dbm().gf; }

// Creates the dataset on first use and closes whatever it had open. GetColumnType and
// SetTargetTypes share one dataset, so neither may be called while the other is still reading its
// result.
TXDS& TMDMap::Dataset(TXDSPtr& q) {
  if (!q) q = dbm().GetXDS(nullptr);
  q->close();
  return *q;
}

// ---- loading -----------------------------------------------------------------

void TMDMap::LoadDef(TStructDef* pStruct) {
  sdef = pStruct;
  IXMLDocument x = pStruct->XML();
  IXMLNode root = x ? x->DocumentElement() : IXMLNode();
  if (root) {
    IXMLNodeList kids = root.ChildNodes();
    for (int i = 0; i < kids.Count(); ++i) {
      IXMLNode n = kids[i];
      if (n.NodeType() != ntElement || n.Attribute("cat") != "mdmap") continue;
      // LoadExprMaps reads the a17 and a18 flags from this node, because the text of a block has
      // no keys for them.
      map = n;
      // Each node has its own try, so a faulty map is traced and the following nodes still load.
      // The expression-set lines at the end are outside it, and their errors reach the caller.
      try {
        // Only the exact text "False" selects the field form; a missing a16 leads to the
        // expression form.
        if (Prop(n, "a16") == "False") {
          LoadFieldMap(n);
        } else if (IXMLNode a15 = n.ChildNodes().FindNode("a15")) {
          TStringList lines;
          std::string joined;
          IXMLNodeList ls = a15.ChildNodes();
          for (int k = 0; k < ls.Count(); ++k) {
            const std::string line = ls[k].NodeType() == ntElement ? ls[k].Text() : ls[k].NodeValue();
            lines.Add(line);
            joined += line;
          }
          // Blank text is skipped because an empty block would be refused for having no key entry.
          if (!Trim(joined).empty()) {
            // LoadExprMaps ignores lines until it meets a header, so one is put in front of the
            // node's lines.
            lines.Insert(0, "{mdmap}");
            LoadExprMaps(lines);
          }
        }
      } catch (const std::exception& e) {
        gf().Trace(std::string("LoadDef - ") + e.what());
      }
    }
  }
  if (pStruct->ExprSetList) LoadExprMaps(*pStruct->ExprSetList);
}

// One node adds one value entry, and the key entry and the map when needed.
void TMDMap::LoadFieldMap(IXMLNode n) {
  const std::string a3 = LowerCase(Prop(n, "a3")), a4 = LowerCase(Prop(n, "a4")), a5 = LowerCase(Prop(n, "a5")),
                    a6 = LowerCase(Prop(n, "a6")), a7 = LowerCase(Prop(n, "a7")), a8 = LowerCase(Prop(n, "a8")),
                    a11 = LowerCase(Prop(n, "a11"));
  // The operation name keeps its case, since OperationChar and GetSourceFrame compare it exactly.
  const std::string a9 = Prop(n, "a9");
  // Done before any record is created, so a map naming an unknown field adds nothing to defs.
  const int frame = GetSourceFrame(a9, a5, a7, a11);

  // Already ends in a dot when not empty, so it can be joined directly to the table name.
  CompanyName = GetSchemaName(a3);
  std::string table = a8;
  // The schema found for the structure replaces the one written in the map: "old.stock" with
  // "acme." ends up as "acme.stock". Without a found schema the table keeps its own prefix.
  if (!CompanyName.empty() && table.find('.') != std::string::npos) table = BareName(table);
  // For table "acme.stock" the default key column is "stockid".
  const std::string keyColumn = a6 == "default" ? BareName(table) + "id" : a6;
  const std::string keyTarget = "@" + keyColumn;
  const std::string a14 = Trim(Prop(n, "a14"));
  const std::string decs = IntToStr(a14.empty() ? 0 : StrToInt(gf().RemoveCommas(a14)));

  const std::string transid = LowerCase(sdef->Transid);
  // Nodes that agree on table, transid, control field and key share one record. Its flags and
  // frame come from the node that created it; later nodes only add entries.
  pDef d = FindDef(table, transid, a11, keyTarget, a7);
  if (!d) {
    auto nd = std::make_unique<TDef>();
    nd->Transid = transid;
    nd->Table = table;
    nd->CompanyName = CompanyName;
    nd->ControlField = a11;
    nd->Tree = Prop(n, "a10") == "True";
    nd->InitOnDel = Prop(n, "a13") == "True";
    nd->PostOnApprove = LowerCase(Prop(n, "a17")) == "true";
    nd->PostOnReject = LowerCase(Prop(n, "a18")) == "true";
    nd->SourceFrame = frame;
    d = defs.Add(std::move(nd));
  }
  def = d;
  const std::string master = d->CompanyName + d->Table;
  // Each letter is read before its entry is added, so that a column the
  // lookup cannot select leaves no entry without its letter behind.
  int k = -1;
  // A first node gives "@stockid" and "+qty"; a second with the same key adds just "-reserved",
  // since the key entry is already there. A new record has no entries, so its key always takes
  // position 0.
  for (int i = 0; i < d->source.Count() && k < 0; ++i)
    if (d->source[i] == a7) k = i;
  if (k < 0 || d->target[k] != keyTarget) {
    const std::string letter = GetColumnType(master, keyColumn);
    AddEntry(*d, keyTarget, a7, decs);
    d->TargetTypes += letter;
  }
  const std::string letter = GetColumnType(master, a4);
  AddEntry(*d, OperationChar(a9) + a4, a5, decs);
  d->TargetTypes += letter;
}

// The detail field's frame is the starting point, but a grid field takes precedence: the key field
// decides if the detail field is not in a grid, and the control field only if neither is. A plain
// detail field in frame 1 with a grid key in frame 3 gives 3. "Inc" and "Dec" have no detail field
// to look up and start from 1.
int TMDMap::GetSourceFrame(const std::string& op, const std::string& detailField, const std::string& keyField,
                           const std::string& controlField) {
  int frame = 1;
  bool gridNoted = false;
  if (op != "Inc" && op != "Dec") {
    fld = sdef->GetField(detailField);
    if (!fld) throw ESqlError("DetailField of MdMap does not exist");
    frame = fld->FrameNo;
    gridNoted = fld->AsGrid;
  }
  fld = sdef->GetField(keyField);
  if (!fld) throw ESqlError("DetailSearchField of MdMap does not exist");
  if (fld->AsGrid && !gridNoted) {
    frame = fld->FrameNo;
    gridNoted = true;
  }
  // The control field is optional, but one that is named must exist even when the frame is already
  // settled.
  if (!controlField.empty()) {
    fld = sdef->GetField(controlField);
    if (!fld) throw ESqlError("ControlField of MdMap does not exist");
    if (fld->AsGrid && !gridNoted) frame = fld->FrameNo;
  }
  return frame;
}

// Key target and key source must match in the same position, so two maps on one table that find
// their row through different fields stay separate. The comparison is case-sensitive; the caller
// passes names already in lower case.
pDef TMDMap::FindDef(const std::string& table, const std::string& transid, const std::string& control,
                     const std::string& keyTarget, const std::string& keySource) const {
  for (const auto& d : defs) {
    if (d->Table != table || d->Transid != transid || d->ControlField != control) continue;
    for (int i = 0; i < d->target.Count(); ++i)
      if (d->target[i] == keyTarget && d->source[i] == keySource) return d.get();
  }
  return nullptr;
}

// Blocks run from a "{mdmap" line to the next line that begins with "{", so
// they can stand among the other blocks of a structure's expression set.
void TMDMap::LoadExprMaps(const TStringList& lines) {
  MTransid.clear();
  pDef block = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    // Skipping blank lines here also guarantees a first character for the test of "{" below.
    if (Trim(line).empty() || StartsStr("//", line)) continue;
    if (block) {
      if (line[0] == '{') {
        pDef closing = block;
        block = nullptr;
        CloseBlock(closing);
      } else {
        LoadExprLine(block, line);
      }
    }
    // Not an else of the test above: a "{mdmap" line both closes the block before it and opens the
    // next.
    if (StartsStr("{mdmap", line)) {
      auto nd = std::make_unique<TDef>();
      if (map) {
        nd->PostOnApprove = LowerCase(Prop(map, "a17")) == "true";
        nd->PostOnReject = LowerCase(Prop(map, "a18")) == "true";
      }
      block = defs.Add(std::move(nd));
    }
  }
  // The last block may end with the text, without a line to close it.
  if (block) CloseBlock(block);
}

// Setting names are matched exactly, in lower case; any other key is taken as an entry whose
// target begins with its operation character. The key entry has to be the first of these, because
// SetTargetTypes looks up the table by it.
void TMDMap::LoadExprLine(pDef d, const std::string& line) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) throw ESqlError("Improper Map definition" + line);
  const std::string key = Trim(line.substr(0, eq));
  if (key.empty()) throw ESqlError("Improper Map definition" + line);
  // At most 100 characters after the "=" are kept.
  const std::string value = Trim(line.substr(eq + 1, 100));
  if (key == "transid")
    d->Transid = LowerCase(value);
  else if (key == "sourceframe")
    d->SourceFrame = StrToInt(value);
  else if (key == "tablename")
    d->Table = value;
  else if (key == "mastertransid")
    MTransid = value;
  else if (key == "controlfield")
    d->ControlField = value;
  else if (key == "append")
    d->Append = LowerCase(value) == "true";
  else if (key == "treeupdate")
    d->Tree = LowerCase(value) == "true";
  else if (key == "treetable")
    d->TreeTable = value;
  else if (key == "treelink")
    d->TreeLink = value;
  else if (key == "initondel")
    d->InitOnDel = LowerCase(value) == "true";
  else {
    // The optional second part of the value is the number of decimals: absent means 0,
    // "_currdecimal" takes the current setting, and other text must be an integer or StrToInt
    // throws.
    const std::string dec = Trim(gf().GetNthString(value, 2));
    std::string decs;
    if (dec.empty())
      decs = "0";
    else if (SameText(dec, "_currdecimal"))
      decs = IntToStr(gf()._CurrDecimal);
    else
      decs = IntToStr(StrToInt(dec));
    AddEntry(*d, key, gf().GetNthString(value, 1), decs);
  }
}

void TMDMap::CloseBlock(pDef d) {
  // SetTargetTypes works on def, not on an argument, so def has to be switched first.
  def = d;
  SetTargetTypes();
}

// The letters of a map of the expression form, from the master table's own
// columns: the key column is probed with a null text, a zero and a date in
// turn, since the kinds differ in what they accept there.
void TMDMap::SetTargetTypes() {
  if (def->target.Count() == 0)
    throw ESqlError("Improper Map definition: the map of \"" + def->Transid + "\" on \"" + def->Table +
                    "\" has no key entry");
  const std::string table = def->CompanyName + def->Table;
  // Drops the operation character: "@stockid" is probed as column "stockid".
  const std::string key = def->target[0].empty() ? "" : def->target[0].substr(1);
  RequireIdentifier(table, "table");
  RequireIdentifier(key, "column");
  TXDS& q = Dataset(w);
  const std::string sql = "select * from " + table + " where " + key + "=:v";
  // Opening is what matters, not finding a row: the first value the database accepts for the key
  // gives the column definitions of the whole table.
  const struct {
    const char* value;
    const char* type;
  } probes[] = {{nullptr, "c"}, {"0", "n"}, {"01/01/1900", "d"}};
  for (size_t i = 0; i < 3; ++i) {
    q.close();
    q.SetSqlText(sql);
    if (i == 0 && q.DriverQuery()) {
      // A null, not the value an earlier probe of this dataset left bound.
      TSqlParam& p = q.DriverQuery()->Params()[0];
      p.Value = TSqlValue::Null();
      p.Bound = true;
    } else {
      q.AssignParam(0, probes[i].value ? probes[i].value : "", probes[i].type);
    }
    // The last probe runs outside the try, so when all three are refused the caller gets its
    // exception, while the earlier two are only logged.
    if (i == 2) {
      q.open();
      break;
    }
    try {
      q.open();
      break;
    } catch (const std::exception& e) {
      gf().LogError("uMDMap", "SetTargetTypes", e.what());
    }
  }
  std::string types;
  // Each target, without its first character, must be a column of the table. The letters are
  // gathered locally, so a failed lookup leaves TargetTypes as it was.
  for (int i = 0; i < def->target.Count(); ++i) {
    const std::string& t = def->target[i];
    types += TypeLetter(q.fieldbyname(t.empty() ? t : t.substr(1))->DataType);
  }
  q.close();
  def->TargetTypes = types;
}

std::string TMDMap::GetColumnType(const std::string& table, const std::string& column) {
  RequireIdentifier(table, "table");
  RequireIdentifier(column, "column");
  TXDS& q = Dataset(w);
  // For "acme.stock" and "qty" this asks "select qty from acme.stock where stockid=0". The table
  // therefore needs a column named after it plus "id", whichever key the map itself uses.
  q.SetSqlText("select " + column + " from " + table + " where " + BareName(table) + "id=0");
  q.open();
  const TSqlQuery* r = q.Fields();
  const std::string letter = r && r->FieldCount() > 0 ? TypeLetter(r->FieldDef(0).DataType) : "c";
  q.close();
  return letter;
}

// Returns the schema with its dot, "acme" as "acme.", or an empty string if there is no row or the
// name is blank. Only the first row is used.
std::string TMDMap::GetSchemaName(const std::string& transid) {
  std::unique_ptr<TXDS> q = dbm().GetXDS(nullptr);
  // Both sides are put in lower case, so the case in which the transid was stored does not matter.
  q->SetSqlText("select distinct(schemaname) from qnschema where " + gf().SQLLower + "(transid)=:t");
  q->AssignParam(0, LowerCase(transid), "c");
  q->open();
  std::string result;
  if (!q->eof()) {
    const std::string name = Trim(q->fieldbyname("schemaname")->AsString());
    if (!name.empty()) result = name + ".";
  }
  q->close();
  return result;
}

void TMDMap::ShowDefList() {
  for (const auto& d : defs) {
    std::string line = "Source Transid = " + d->Transid + ", SourceFrame=" + IntToStr(d->SourceFrame) +
                       ", Table=" + d->CompanyName + d->Table + ", Control=" + d->ControlField;
    if (d->Append) line += ", Append";
    if (d->Tree) line += ", TreeUpdate";
    gf().Trace(line);
    // TargetTypes can be shorter than the entry list when a type lookup failed, so the letter is
    // read only if it exists.
    for (int i = 0; i < d->target.Count(); ++i)
      gf().Trace(d->target[i] + "=" + d->source[i] + " Datatype = " +
                 (i < static_cast<int>(d->TargetTypes.size()) ? d->TargetTypes.substr(i, 1) : std::string()) +
                 " dec = " + d->decs[i]);
  }
}
