// TGelmarQuery: the iview definition document, its columns and the links
// between them.

#include "iview/uGelmarQuery.h"

#include <algorithm>
#include <cstdint>

#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/DataRows.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// A property's text; a missing property reads as "" and is not added to the
// definition (the document may be written back).
std::string Prop(const IXMLNode& n, const std::string& name) {
  IXMLNode p = n.ChildNodes().FindNode(name);
  return p ? p.Text() : "";
}

// Only the text "true", in any letter case, counts as set; a missing property, an empty one or "1"
// reads as false.
bool Flag(const IXMLNode& n, const std::string& name) { return LowerCase(Prop(n, name)) == "true"; }

// The attribute is asked for on elements alone. Text and comment nodes answer "", which matches no
// category, so callers can compare the result without testing the node type.
std::string Cat(const IXMLNode& n) { return n.NodeType() == ntElement ? n.Attribute("cat") : ""; }

// The caption dataset as the caption helper walks it.
class TCaptionRows : public TDataRows {
 public:
  explicit TCaptionRows(TClientDataSet& ds) : ds_(ds) {}
  bool Active() const override { return ds_.Active(); }
  void First() override { ds_.First(); }
  void Next() override { ds_.Next(); }
  bool Eof() const override { return ds_.Eof(); }
  std::string FieldText(const std::string& FieldName) const override {
    return ds_.FieldByName(FieldName).AsString();
  }

 private:
  // Held by reference and not owned: the dataset has to outlive this object, and First and Next
  // move the dataset's own cursor.
  TClientDataSet& ds_;
};

// Heading rows come from the lines of the column captions and one row of
// group headings; a stored count above this is damage.
constexpr int32_t kMostFixedRows = 1000;

// A double holds no more than 18 decimals; the texts may be padded further,
// but not to a length that a damaged definition makes a cell's memory.
constexpr int32_t kMostDecimals = 1000;

// A name that may become part of a file path: no folder steps, no NUL.
bool PlainFileName(const std::string& name) {
  // Two dots are refused anywhere in the name, so "sales..old" fails as well as "..\sales". An
  // empty name passes.
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

// ---- OpenTables ------------------------------------------------------------------------

IXMLDocument TGelmarQuery::ReadDefinition() {
  // Lists are read from "lviews", everything else from "iviews". In both branches a root without
  // children ends in an exception, so OpenTables does not go on with an empty definition.
  TGeneralFunctions& g = *Context();
  IXMLDocument doc;
  if (purpose == "list") {
    doc = tname.empty() ? QnProvider->GetStructure("lviews", fQueryName, fQueryCaption, purpose,
                                                   g.username)
                        : QnProvider->GetStructure("lviews", fQueryName, fQueryCaption, purpose,
                                                   g.username, tname);
    if (!doc->DocumentElement().HasChildNodes())
      throw Exception("Parent List View not found for the structure [" + fQueryName +
                      "]. Please check structure definition");
  } else {
    doc = QnProvider->GetStructure("iviews", fQueryName, fQueryCaption, purpose);
    // Read on, a job naming a missing iview would get an empty page marked done.
    if (!doc->DocumentElement() || !doc->DocumentElement().HasChildNodes())
      throw Exception("The iview \"" + fQueryName + "\" is not defined in iviews");
  }
  // Outside a service the provider's name and caption replace the ones asked for. The page size
  // and hidden column files are named after fQueryName, so they follow the provider's name.
  if (!g.IsService) {
    fQueryName = QnProvider->GetStructName;
    fQueryCaption = QnProvider->GetStructCaption;
  }
  return doc;
}

void TGelmarQuery::OpenTables() {
  // The node loop below only appends to these lists; without the clearing, a second call would
  // hold every sql, params and subtotals node twice.
  ClearNodeLists();
  // A definition already held in xml is used as it stands, which also skips the checks and the
  // renaming done in ReadDefinition.
  if (!xml) xml = ReadDefinition();
  IXMLNode root = xml->DocumentElement();
  IXMLNodeList children = root.ChildNodes();

  cnode = children.FindNode("comps");
  if (cnode) {
    if (btnaccessnode && cnode.HasChildNodes()) ApplyButtonAccess();
  } else {
    // A definition without "comps" gets an empty one, so cnode is set in either case and later
    // code need not test for it.
    cnode = root.AddChild("comps");
    cnode.SetAttribute("cat", "comps");
    cnode.SetAttribute("localnum", "0");
  }
  actnode = children.FindNode("actions");
  eNode = root;
  // The loop sets hnode only when it meets a match, so it is emptied first; otherwise a definition
  // without hyperlinks would keep the node of the one read before.
  hnode = IXMLNode();

  for (int i = 0; i < children.Count(); ++i) {
    IXMLNode n = children[i];
    if (n.NodeType() != ntElement) continue;
    const std::string cat = Cat(n);
    // This test stands outside the chain below, so a node named "hyperlinks" can still be filed by
    // its own category.
    if (cat == "hyperlinks" || n.NodeName() == "hyperlinks") hnode = n;
    if (cat == "iview") {
      ReadIviewNode(n);
    } else if (cat == "sql" || cat == "expr") {
      XSQLs.push_back(std::make_unique<TNodeRecord>(TNodeRecord{n}));
    } else if (cat == "params") {
      XParams.push_back(std::make_unique<TNodeRecord>(TNodeRecord{n}));
    } else if (cat == "subtotals") {
      XTotals.push_back(std::make_unique<TNodeRecord>(TNodeRecord{n}));
    }
  }
  if (XMaster) {
    displayParamWin = Flag(XMaster, "a57");
    Default_displayParamWin = displayParamWin;
  }
  XFontColor = children.FindNode("fontcolor");
  xRunTimePopup = children.FindNode("popupmenu");
  XSplView = children.FindNode("splview");

  // The columns wait until the node loop is done: LoadColData consults GTotal, XSQLs and XTotals
  // through FastPathColumn, and those nodes may stand after the columns in the document. The
  // linking and FillTotCols then need Cols and ColNames filled.
  FillColNames();
  LinkHyperlinkColumns();
  FindPivotColumn();
  if (XMaster) AbsCheck = Flag(XMaster, "a41");
  FillTotCols();
  LoadHiddenColumns();
}

void TGelmarQuery::ReadIviewNode(IXMLNode n) {
  // The element stays in XMaster because later steps, such as OpenTables and LoadExprSetList, read
  // further properties from it. If there are several iview elements, the last one remains.
  XMaster = n;
  block = n.Attribute("block");
  QueryMasterName = Prop(n, "a0");
  QueryCaption = Prop(n, "a2");
  if (QueryCaption.empty()) QueryCaption = fQueryCaption;
  rowseparator = Flag(n, "a10") || purpose == "list";
  GTotal = Flag(n, "a11");
  rowheight = Prop(n, "a50");
  const std::string a60 = Prop(n, "a60");
  // No a60 means one heading row. "0" is accepted as none, while "-1" and "1001" both end in the
  // exception below.
  rfixedrow = a60.empty() ? 1 : StrToInt(a60);
  // The grid is first sized with the stored count of heading rows; a count
  // no grid can have ends the read here, not in a grid of that many rows.
  if (rfixedrow < 0 || rfixedrow > kMostFixedRows)
    throw Exception("Invalid fixed row count \"" + a60 + "\" in the iview \"" + fQueryName + "\"");
  hideFirstCol = Flag(n, "a63");
  hideColLines = Flag(n, "a64");
  ReadPageSize(n);
}

// An a51 of "-1" beats every other source. A service looks at a51 alone; elsewhere the first
// non-empty value wins, in the order page size file, a51, LocalProps, 500. With "x=25" in the file
// and an a51 of 100, the page size is 25.
void TGelmarQuery::ReadPageSize(IXMLNode n) {
  TGeneralFunctions& g = *Context();
  const std::string a51 = Prop(n, "a51");
  if (a51 == "-1") {
    pagesize = 0;
    fetch_fullrec = true;
    return;
  }
  if (g.IsService) {
    // An empty a51 leaves pagesize at the value it already had.
    if (!a51.empty()) pagesize = StrToInt(a51);
    return;
  }
  std::string v;
  if (PlainFileName(fQueryName)) {
    // A failure to read the file is only traced; v is then still empty and the size comes from the
    // next source.
    try {
      const std::string f = DataFilePath(
          g, g.QundorPath + "Params\\" + g.AppName + "\\" + fQueryName + "pagesize.txt");
      if (FileExists(f)) {
        TStringList lines;
        lines.LoadFromFile(f);
        if (lines.Count() > 0) {
          // Only the first line counts, and of it what follows the first "=". The word "All" is
          // turned into "0" because the value has to pass StrToInt at the end.
          const auto eq = lines[0].find('=');
          if (eq != std::string::npos) v = lines[0].substr(eq + 1);
          if (v == "All") v = "0";
        }
      }
    } catch (const std::exception& e) {
      Trace(e.what());
    }
  }
  if (v.empty()) v = a51;
  if (v.empty() && g.LocalProps) v = Prop(g.LocalProps, "pagesize");
  if (v.empty()) v = "500";
  pagesize = StrToInt(v);
}

void TGelmarQuery::LoadHiddenColumns() {
  TGeneralFunctions& g = *Context();
  // The name goes into the file name as it stands, so it must not lead
  // out of the folder.
  if (!PlainFileName(fQueryName)) {
    Trace("The hidden columns of the iview \"" + fQueryName +
          "\" are not read: its name is no plain file name");
    return;
  }
  // The application name and the iview name are joined without a separator: "ab" and "cd" give
  // Views\abcd.niv.
  const std::string f = DataFilePath(g, g.StartPath + "Views\\" + g.AppName + fQueryName + ".niv");
  if (FileExists(f)) NotInView.LoadFromFile(f);
}

// Marks are matched to components by node name: "h" removes the component, "d" disables it, and
// other values change nothing. The loop runs over the marks, not the components, so a removal does
// not shift its index.
void TGelmarQuery::ApplyButtonAccess() {
  IXMLNodeList marks = btnaccessnode.ChildNodes();
  for (int i = 0; i < marks.Count(); ++i) {
    IXMLNode m = marks[i];
    if (m.NodeType() != ntElement || !m.HasAttribute("a")) continue;
    IXMLNode comp = cnode.ChildNodes().FindNode(m.NodeName());
    if (!comp) continue;
    const std::string a = m.Attribute("a");
    if (a == "h")
      cnode.ChildNodes().Remove(comp);
    else if (a == "d")
      comp.SetAttribute("dis", "yes");
  }
}

void TGelmarQuery::LoadExprSetList() {
  // Cleared before the early returns, so an iview without a6 ends with an empty list rather than
  // the previous one.
  ExprSetList.Clear();
  if (!XMaster) return;
  IXMLNode a6 = XMaster.ChildNodes().FindNode("a6");
  if (!a6) return;
  TStringList lines;
  IXMLNodeList children = a6.ChildNodes();
  bool elements = false;
  // Lines come either one per child element or, when there is none, from the text of a6 itself.
  // Plain text is a child node too, hence the test on the node type.
  for (int i = 0; i < children.Count(); ++i)
    if (children[i].NodeType() == ntElement) {
      elements = true;
      lines.Add(children[i].Text());
    }
  if (!elements) lines.SetText(a6.Text());
  for (int i = 0; i < lines.Count(); ++i) {
    // Trimmed first so that an indented "{" is still recognised; only lines starting with it are
    // lowered, the others keep their case.
    std::string line = Trim(lines[i]);
    if (StartsStr("{", line)) line = LowerCase(line);
    ExprSetList.Add(line);
  }
}

// ---- columns -----------------------------------------------------------------------------

void TGelmarQuery::FillColNames() {
  ColNames.Clear();
  ColTypes.clear();
  Cols.clear();
  // ColData points into the records that Cols has just destroyed, so it must not survive the
  // clearing.
  ColData = nullptr;
  totColWidth = 0;
  IXMLNodeList children = eNode.ChildNodes();
  int32_t no = 0;
  for (int i = 0; i < children.Count(); ++i) {
    IXMLNode n = children[i];
    const std::string cat = Cat(n);
    if (cat != "querycol" && cat != "column") continue;
    // Numbers start at 1 and count column elements only, so column number n is entry n - 1 of Cols
    // and ColNames.
    QColNo = ++no;
    XCol = n;
    LoadColData(cat);
  }
}

// Works on XCol and QColNo, which FillColNames sets before each call. The record joins Cols only
// at the end.
void TGelmarQuery::LoadColData(const std::string& ColType) {
  TGeneralFunctions& g = *Context();
  IXMLNode n = XCol;
  auto c = std::make_unique<TColData>();
  c->columnname = Prop(n, "a2");
  if (ColType == "querycol") c->QuerySQLName = Prop(n, "a1");
  const std::string a4 = Prop(n, "a4");
  c->datatype = LowerCase(a4.substr(0, 1));
  ColNames.Add(LowerCase(c->columnname));
  ColTypes += UpperCase(a4.substr(0, 1));

  c->ColumnHeading = Prop(n, "a3");
  if (!Trim(g.AppFontCharSet).empty() && fontCDS && fontCDS->CDS) {
    TCaptionRows rows(*fontCDS->CDS);
    const std::string t =
        g.setColHeadings(purpose == "list" ? "lbl" + c->columnname : c->columnname, &rows);
    if (!t.empty()) c->ColumnHeading = t;
  }
  c->DisplayExpr = Prop(n, "a18");
  // An index of -1 means there is no expression; the grid code tests for 0 or more before
  // evaluating.
  c->displayexprn = Trim(c->DisplayExpr).empty() ? -1 : parser->Prepare(c->DisplayExpr);
  c->width = StrToInt(Prop(n, "a17"));
  c->Expr = Prop(n, "a6");
  c->exprid = Trim(c->Expr).empty() ? -1 : parser->Prepare(c->Expr);
  c->decimals = StrToInt(Prop(n, "a5"));
  // Number texts are padded with zeros to the decimals in every cell.
  if (c->decimals > kMostDecimals)
    throw Exception("Invalid decimals \"" + Prop(n, "a5") + "\" of the column \"" + c->columnname + "\"");
  c->RunningTotal = Flag(n, "a7");
  c->ComputePost = Flag(n, "a19");
  c->ZeroOff = Flag(n, "a16");
  c->SetFactor = Flag(n, "a11");
  c->norepeat = Flag(n, "a13");
  c->hidden = Flag(n, "a21");
  c->displaytotal = Flag(n, "a8");
  c->applycomma = Flag(n, "a10");
  c->alignment = Prop(n, "a14");
  c->click = Prop(n, "a54");
  c->dblclick = Prop(n, "a55");
  c->actname = c->dblclick;
  ReadColumnFont(*c, Prop(n, "a9"));
  c->colour = Prop(n, "a12");
  c->tablename = Prop(n, "a58");
  c->searchname = Prop(n, "a59");
  c->colseperator = Flag(n, "a15");
  const std::string a61 = Prop(n, "a61");
  c->groupno = a61.empty() ? 0 : StrToInt(a61);
  c->groupheading = Prop(n, "a62");
  IXMLNode a22 = n.ChildNodes().FindNode("a22");
  c->cellFont = a22 && a22.HasChildNodes() ? a22 : IXMLNode();

  c->columnno = QColNo;
  c->QIndex = -1;
  c->HlinkColNo = -1;
  const char type = c->datatype.empty() ? 'c' : c->datatype[0];
  // The index is kept so that later values can be set without a lookup by name. For a column "amt"
  // the names registered are amt, groupamt, totamt and tot1amt to tot10amt.
  c->VIndex = parser->RegisterVar(c->columnname, type, "");
  parser->RegisterVar("group" + c->columnname, type, "");
  parser->RegisterVar("tot" + c->columnname, type, "");
  for (int k = 1; k <= 10; ++k) parser->RegisterVar("tot" + IntToStr(k) + c->columnname, type, "");
  // A stored width may be any integer; the sum stays at the end of the
  // range rather than wrap to a width of the other sign.
  if (!c->hidden)
    totColWidth = static_cast<int32_t>(std::clamp<int64_t>(int64_t{totColWidth} + c->width, INT32_MIN, INT32_MAX));

  // One column that fails the test switches bPerfData off for the whole iview, and later columns
  // do not switch it on again.
  if (g.IsService && purpose != "list" && !FastPathColumn(ColType, *c)) bPerfData = false;
  Cols.push_back(std::move(c));
  // Cols owns the records through pointers, so this address stays valid while further columns are
  // added.
  ColData = Cols.back().get();
}

// The first character of the first part is dropped, and so is the last of the eighth.
// "(Arial,10,clRed,,True,False,False,False)" gives Arial, size 10, clRed and bold; the fourth part
// is not read.
void TGelmarQuery::ReadColumnFont(TColData& c, const std::string& a9) {
  c.fontbold = c.fontstrike = c.fontunderline = c.fontitalic = false;
  c.fontsize = 8;
  if (Trim(a9).empty()) return;
  std::string f = a9;
  if (f[0] == '~') {
    // The whole text, "~" included, is kept in font, where FastPathColumn looks for the mark; the
    // parts are read without it.
    c.font = a9;
    f.erase(0, 1);
  }
  TStringList parts;
  // Only the delimiter splits the text, so a font name with spaces stays in one part.
  parts.StrictDelimiter = true;
  parts.SetDelimitedText(f);
  auto part = [&parts](int i) { return i < parts.Count() ? parts[i] : std::string(); };
  c.fontname = part(0).size() > 1 ? part(0).substr(1) : "";
  int size = 0;
  if (!TryStrToInt(Trim(part(1)), size) || size == 0) size = 8;
  c.fontsize = size;
  c.fontcolor = part(2);
  c.fontbold = LowerCase(part(4)) == "true";
  c.fontitalic = LowerCase(part(5)) == "true";
  c.fontunderline = LowerCase(part(6)) == "true";
  const std::string strike = part(7);
  c.fontstrike = LowerCase(strike.empty() ? strike : strike.substr(0, strike.size() - 1)) == "true";
}

// Mixes conditions of the column with those of the whole iview: a grand total, a subtotal, a pivot
// or a second sql node fails every column.
bool TGelmarQuery::FastPathColumn(const std::string& ColType, const TColData& c) const {
  return ColType == "querycol" && !c.cellFont && Trim(c.DisplayExpr).empty() && !GTotal &&
         !c.RunningTotal && pivot < 0 && Trim(c.Expr).empty() && XTotals.empty() &&
         XSQLs.size() <= 1 && !StartsStr("~", c.font) && !StartsStr("~", c.color) &&
         !XCol.HasAttribute("org_datatype");
}

void TGelmarQuery::FillTotCols() {
  TotCols.Clear();
  for (const auto& r : XTotals) {
    const int32_t no = GetColNo(Prop(r->TNode, "a1"));
    if (no > 0) TotCols.Add(IntToStr(no));
  }
}

// Returns a number from 1, or -1 when nothing matches. A name that is no column is tried once more
// through the parent parser: if its variable "x" holds "amt", then "x" finds the column amt.
int32_t TGelmarQuery::GetColNo(const std::string& ColName) {
  int i = ColNames.IndexOf(LowerCase(ColName));
  if (i < 0 && ParentParser) {
    const std::string other = ParentParser->GetVarValue(ColName);
    if (!other.empty()) i = ColNames.IndexOf(LowerCase(other));
  }
  return i < 0 ? -1 : i + 1;
}

// ---- node lists, hyperlinks ---------------------------------------------------------------

void TGelmarQuery::ClearNodeLists() {
  XSQLs.clear();
  XTotals.clear();
  XBalances.clear();
  XParams.clear();
}

void TGelmarQuery::LinkHyperlinkColumns() {
  for (size_t i = 0; i < Cols.size(); ++i) {
    const std::string& name = Cols[i]->columnname;
    if (!EndsStr("_hlink", LowerCase(name))) continue;
    // The position is found in a lowered copy but cuts the original name, so the base keeps its
    // case and is compared exactly below.
    const std::string base = name.substr(0, LowerCase(name).find("_hlink"));
    for (auto& c : Cols)
      if (c->columnname == base) {
        // This is an index from 0, unlike columnno: if "amt_hlink" is the fourth column, amt gets
        // 3.
        c->HlinkColNo = static_cast<int32_t>(i);
        break;
      }
  }
}
