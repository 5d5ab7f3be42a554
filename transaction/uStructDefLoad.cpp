// The loader of the structure definition document. Nodes are read in
// document order and the order matters: a field belongs to the frame node
// read last, and the fields a pop grid names must already be read. Missing
// properties read as empty text and are never added to the document.
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/uStructDef.h"

namespace {

// Fills a TStructDef from an XML document. xloadstruct takes the first child element of the root
// as the header and hands later elements to a reader chosen by their "cat" attribute. The frame,
// field, fill-grid and pop-grid readers build an object under a unique_ptr, keep a raw pointer to
// it as the current one (frm, fld, fg, popgrid) and move the owner into a list. Fields copy table
// name, frame number and grid flag from frm and update its counters in return. While nodes are
// read, RootChild answers from a temporary name index; afterwards it searches the document.
constexpr const char* kUnit = "uStructDef";
constexpr int kRest = 1 << 30;  // a count for Copy that reaches the end of any text

// A null node gives a null child, so lookups can be chained without a test at each level.
IXMLNode Child(const IXMLNode& n, const std::string& name) {
  return n ? n.ChildNodes().FindNode(name) : IXMLNode();
}

// A missing property and an empty one both give "". Where the difference matters, callers test
// Child instead.
std::string Prop(const IXMLNode& n, const std::string& name) {
  IXMLNode c = Child(n, name);
  return c ? c.Text() : "";
}

// The match is exact and case-sensitive: "true", "t" and a missing property all read as false.
bool IsTrue(const IXMLNode& n, const std::string& name) { return Prop(n, name) == "True"; }

// Unlike a direct call of Attribute, this accepts a null node.
std::string Attr(const IXMLNode& n, const std::string& name) { return n ? n.Attribute(name) : ""; }

// The child elements of one node, looked up by name many times while the
// node is read: gathered once, compared by length first, first of a name wins
// as in a find on the node.
class TNodeProps {
 public:
  // Takes a snapshot: children added to the node after construction are not found by Find.
  explicit TNodeProps(const IXMLNode& n) : node_(n) {
    IXMLNodeList kids = n.ChildNodes();
    const int count = kids.Count();
    kids_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      IXMLNode c = kids[i];
      if (c.NodeType() == ntElement) kids_.push_back({c.NodeName(), c});
    }
  }
  // A name that is not there gives a null node, which Prop turns into empty text.
  IXMLNode Find(const std::string& name) const {
    for (const auto& k : kids_)
      if (k.name.size() == name.size() && k.name == name) return k.node;
    return IXMLNode();
  }
  std::string NodeName() const { return node_.NodeName(); }
  std::string Attribute(const std::string& name) const { return node_.Attribute(name); }

 private:
  struct TKid {
    std::string name;
    IXMLNode node;
  };
  IXMLNode node_;
  // Held in document order, which is what makes the first of two equal names win.
  std::vector<TKid> kids_;
};

IXMLNode Child(const TNodeProps& n, const std::string& name) { return n.Find(name); }

std::string Prop(const TNodeProps& n, const std::string& name) {
  IXMLNode c = n.Find(name);
  return c ? c.Text() : "";
}

bool IsTrue(const TNodeProps& n, const std::string& name) { return Prop(n, name) == "True"; }

// A whole number the document requires.
int WholeNumber(const std::string& prop, const std::string& text) {
  int v = 0;
  // No default is applied here: text that does not convert ends the load. The property comes first
  // in the message, as in: a4: 'x' is not a valid integer value.
  if (!TryStrToInt(text, v)) throw EConvertError(prop + ": '" + text + "' is not a valid integer value");
  return v;
}

// One line per child node: an element gives its text, a text node its value.
// Absent when the node is missing or has no children.
TListPtr Lines(const IXMLNode& n) {
  if (!n || !n.HasChildNodes()) return nullptr;
  auto list = std::make_unique<TStringList>();
  IXMLNodeList kids = n.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i) {
    IXMLNode c = kids[i];
    // Comment and text nodes add a line too, since the node type only decides how the line is
    // read.
    list->Add(c.NodeType() == ntElement ? c.Text() : c.NodeValue());
  }
  return list;
}

bool HasRunTimeParams(const std::string& text) {
  // "in (:p)" and "{p}" count as run-time markers, while a plain "= :p" does not and is left to
  // the dataset's own parameters.
  return text.find('{') != std::string::npos || text.find("(:") != std::string::npos;
}

// Errors of one node name it; the kind of error stays as it was raised.
template <class E>
[[noreturn]] void RaiseInNode(const std::string& node, const E& e) {
  // E is deduced from the handler, so a caller catching EConvertError still catches the renamed
  // error. The text becomes, for example: Node "dc1": a6 (AsGrid) is empty.
  throw E("Node \"" + node + "\": " + e.Message());
}

// One handler per type is needed because RaiseInNode rethrows the static type it is given.
// Exceptions of other types, such as the plain Exception of xloadlistvalues, pass through without
// the node name.
template <class F>
void ReadNode(const IXMLNode& n, F&& read) {
  try {
    read();
  } catch (const EStructDefError& e) {
    RaiseInNode(n.NodeName(), e);
  } catch (const EConvertError& e) {
    RaiseInNode(n.NodeName(), e);
  } catch (const EListError& e) {
    RaiseInNode(n.NodeName(), e);
  } catch (const EXMLDocError& e) {
    RaiseInNode(n.NodeName(), e);
  }
}

}  // namespace

IXMLNode TStructDef::RootChild(const std::string& name) const {
  // The index exists only during the node loop of xloadstruct. A node added to the root after the
  // index was built is found here only if it was also entered in the index.
  if (rootIndex) {
    auto it = rootIndex->byName.find(name);
    return it == rootIndex->byName.end() ? IXMLNode() : it->second;
  }
  return Child(fXML->DocumentElement(), name);
}

// The dataset is returned unopened and the caller owns it. The statement is set here so that
// callers can count its parameters right away.
TXDSPtr TStructDef::NewBufferedDataset(const std::string& commandText) {
  TXDSPtr q = qnprovider->dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement(commandText);
  return q;
}

// ---- the document

void TStructDef::xloadstruct(IXMLDocument x) {
  fXML = std::move(x);
  // The frame reader and xloaddetail append to these four, so text left from an earlier load would
  // end up in front of the new entries.
  framenames.clear();
  gridstring.clear();
  tables.clear();
  MastFrameNos.clear();
  // A null document and a document without a root element end in the same error.
  IXMLNode root = fXML ? fXML->DocumentElement() : IXMLNode();
  if (!root) throw EStructDefError("The structure definition document has no root element");
  tree = root.Attribute("tree");
  primaryfield = root.Attribute("primaryfield");

  IXMLNodeList kids = root.ChildNodes();
  // Skips text and comments in front of the header element.
  int first = 0;
  while (first < kids.Count() && kids[first].NodeType() != ntElement) ++first;
  // A root without a child element (the store's "<root/>" for a structure
  // that does not exist) fails here with the XML layer's list-index error.
  IXMLNode header = kids[first];
  // The header goes first because xloadframe puts SchemaName in front of the table names it
  // collects.
  ReadNode(header, [&] { xloadheader(header); });

  // emplace keeps the first node of a repeated name, the same answer a search of the root's
  // children gives.
  rootIndex = std::make_unique<TRootIndex>();
  for (int i = first; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement) rootIndex->byName.emplace(kids[i].NodeName(), kids[i]);

  // Link nodes are appended to the root while fields are read; the count is
  // taken again each turn, and their category is one the loader passes over.
  for (int i = first + 1; i < kids.Count(); ++i) {
    IXMLNode n = kids[i];
    // A node named "iframes" is passed over whatever its category says.
    if (n.NodeType() != ntElement || n.NodeName() == "iframes") continue;
    const std::string cat = n.Attribute("cat");
    // A node whose category is empty or not listed is ignored without an error.
    ReadNode(n, [&] {
      if (cat == "dc")
        xloadframe(n);
      else if (cat == "field")
        xloadfield(n);
      else if (cat == "fillgrid")
        xloadfillgrid(n);
      else if (cat == "genmap")
        xloadgenmap(n);
      else if (cat == "mdmap")
        xloadmdmap(n);
    });
  }
  // From here on RootChild searches the document itself, including nodes appended during the loop.
  rootIndex.reset();
  // Names were added as ",A,B"; dropping the first character leaves "A,B".
  if (!PrimaryFields.empty()) PrimaryFields.erase(0, 1);
  CheckDependents();
  // Runs after the loop, when the field nodes have been read. The list keeps its trailing comma,
  // as in "old_a,old_b,".
  if (!oldfieldslist.empty()) LoadOldFields();
  if (!framenames.empty() && framenames[0] == ',') framenames.erase(0, 1);
  if (!MastFrameNos.empty() && MastFrameNos[0] == ',') MastFrameNos.erase(0, 1);
}

void TStructDef::xloadheader(IXMLNode node) {
  const TNodeProps n(node);
  Transid = Prop(n, "a1");
  Caption = Prop(n, "a2");
  savecontrol = Prop(n, "a4");
  delcontrol = Prop(n, "a5");
  // Must come before a18 is read: xloadtracking sets attach to false, so the other order would
  // lose the document's value.
  xloadtracking(Child(n, "a6"));
  DocDateField = Prop(n, "a9");
  treeparents = Prop(n, "a17");
  // The two texts are joined as they are; a separator has to be part of a17 already.
  treetables = Transid + treeparents;
  attach = IsTrue(n, "a18");
  // Trimmed so that a blank schema counts as none and puts no lone dot in front of table names.
  SchemaName = Trim(Prop(n, "a24"));
  HasWorkFlow = IsTrue(n, "a25");
  sdraft = IsTrue(n, "a26");
}

void TStructDef::xloadtracking(IXMLNode a6) {
  // Cleared first so that a missing a6 leaves tracking off.
  track = false;
  attach = false;
  // Set even when the current user is not tracked; for a null node Attr gives "", hence false.
  track_chng = LowerCase(Attr(a6, "tchng")) == "y";
  if (!a6) return;
  if (a6.HasAttribute("track") && a6.Attribute("track") == "t") {
    // With ausers "t" the names in a21 are not consulted. Otherwise tracking is on only if an
    // entry equals the current user or user group, ignoring case.
    if (a6.Attribute("ausers") == "t") {
      track = true;
    } else if (IXMLNode users = Child(a6, "a21")) {
      const std::string user = LowerCase(gf().username);
      const std::string group = LowerCase(gf().usergroup);
      IXMLNodeList kids = users.ChildNodes();
      // The loop ends at the first match.
      for (int i = 0; i < kids.Count() && !track; ++i) {
        if (kids[i].NodeType() != ntElement) continue;
        const std::string who = LowerCase(kids[i].Text());
        track = who == user || who == group;
      }
    }
  }
  // Without tracking, the field settings below keep their former values.
  if (!track) return;
  // With aflds "t" the field list in a22 is not read.
  if (a6.Attribute("aflds") == "t") {
    TrackAllFields = true;
    return;
  }
  TrackAllFields = false;
  if (IXMLNode list = Child(a6, "a22")) {
    IXMLNodeList kids = list.ChildNodes();
    for (int i = 0; i < kids.Count(); ++i)
      if (kids[i].NodeType() == ntElement) TrackFieldsList->Add(kids[i].Text());
  }
}

// ---- frames and pop grids

void TStructDef::xloadframe(IXMLNode node) {
  const TNodeProps n(node);
  // f stays valid after the owner is moved into frames, because the move transfers the pointer and
  // not the object.
  auto owned = std::make_unique<TFrm>();
  pfrm f = owned.get();
  frm = f;
  f->FrameNo = WholeNumber("a3", Prop(n, "a3"));
  f->Parent = 0;
  f->PageNo = -1;
  f->PopParent = -1;
  f->TableName = Prop(n, "a5");
  const std::string grid = Prop(n, "a6");
  if (grid.empty()) throw EStructDefError("a6 (AsGrid) is empty");
  f->AsGrid = grid == "True";
  // One letter per frame in reading order: "True" adds "t" and "False" adds "f", so two such
  // frames give "tf". The emptiness test above keeps the letters in step with the frames.
  gridstring += LowerCase(grid.substr(0, 1));
  f->Popup = Attr(Child(n, "a9"), "pop") == "t";
  f->AllowEmpty = IsTrue(n, "a17");
  f->AllowChange = IsTrue(n, "a7");
  const std::string addRows = Prop(n, "a26"), delRows = Prop(n, "a27");
  // Unlike the flags above, a missing or blank value here means allowed; other text than "True"
  // forbids it.
  f->AllowAddRow = Trim(addRows).empty() || addRows == "True";
  f->AllowDeleteRow = Trim(delRows).empty() || delRows == "True";
  // Starts true and is and-ed with the readonly flag of each field, so one editable field clears
  // it. A frame without fields stays read-only.
  f->ReadOnly = true;

  ++framecount;
  framenames += "," + n.NodeName();
  // With schema "s" and table "t" this adds ",s.t". The leading comma is not removed at the end of
  // the load, unlike that of framenames.
  tables += ",";
  if (!SchemaName.empty()) tables += SchemaName + ".";
  tables += f->TableName;
  // The primary table goes by the frame number, not by the position in the document.
  if (f->FrameNo == 1) PrimaryTable = f->TableName;

  f->caption = Prop(n, "a2");
  f->Comp = nullptr;
  f->ActRowDeps = n.Attribute("rdf");
  f->PopIndex = -1;
  // Called before this frame is added, so frames holds only the earlier ones when the pop grid
  // looks up its parent.
  if (f->Popup) f->PopIndex = xloadpopgrid(node);
  // -1 means no field yet; the first field of the frame replaces it.
  f->StartIndex = -1;
  f->FieldCount = 0;
  f->HasDataRows = false;
  frames.Add(std::move(owned));
  // Restarts the numbering, so orderno counts from 1 within each frame.
  fieldno = 1;
}

int TStructDef::xloadpopgrid(IXMLNode n) {
  IXMLNode a9 = Child(n, "a9");
  // -1 tells the caller that the frame has no pop grid.
  if (!a9 || a9.Attribute("pop") != "t") return -1;
  auto owned = std::make_unique<TPopgrid>();
  pPopgrid p = owned.get();
  p->FrameNo = WholeNumber("a3", Prop(n, "a3"));
  p->Heading = Prop(a9, "a18");
  // The node name is kept as well as the number taken from it: "dc12" gives 12.
  p->Parent = Prop(a9, "a19");
  // The parent frame's node name is "dc" and its number: characters 3 to 5.
  p->ParentFrameNo = WholeNumber("a9/a19", Copy(p->Parent, 3, 3));
  p->ParentField = Prop(a9, "a20");
  p->Popcond = Attr(Child(a9, "a23"), "cond");
  p->ShowButtons = Prop(a9, "a21");
  p->AutoShow = IsTrue(a9, "a22");
  // One node serves two uses: its attributes are the auto-fill settings and its children become
  // the lines of AutoFill.
  IXMLNode a24 = Child(a9, "a24");
  p->FirmBind = Attr(a24, "firm") == "t";
  p->AutoFillFld = Attr(a24, "auto") == "t";
  p->keyCols = Attr(a24, "kcol");
  p->AutoFill = Lines(a24);
  IXMLNode a25 = Child(a9, "a25");
  p->DispField = Attr(a25, "disp");
  p->SumFormat = Attr(a25, "sum");
  p->Delimiter = Attr(a25, "deli");
  p->inode.clear();
  // Added before the fields are linked, since they store its position in popgrids and not a
  // pointer.
  popgrids.Add(std::move(owned));
  popgrid = p;
  const int index = popgrids.Count() - 1;

  // Only fields read so far are found: those of the frames before this one.
  for (int i = 1;; ++i) {
    // Items count from 1 and the first empty one ends the walk, so names after a gap are not
    // reached.
    const std::string item = gf().GetNthString(p->ParentField, i);
    if (item.empty()) break;
    // A name that matches no field read so far is skipped without an error.
    if (pFld f = GetField(Trim(item))) {
      f->PopIndex = index;
      f->IsParentField = true;
    }
  }
  if (pFld f = GetField(p->DispField)) {
    f->PopIndex = index;
    f->DispField = true;
  }
  if (pFld f = GetField(p->ShowButtons)) {
    f->PopIndex = index;
    f->IsBtnField = true;
    // Remembers where the button field stands in its frame.
    p->PopAt = f->orderno;
    // Frame numbers start at 1 and the list at 0, so parent "dc1" is frames[0]. This relies on
    // frames being stored in number order. Without a button field the parent keeps PopParent -1.
    frames[p->ParentFrameNo - 1]->PopParent = index;
  }
  return index;
}

// ---- fields

void TStructDef::SetModeOfEntry(pFld f, const std::string& mode) {
  // The order of the tests matters. mode arrives in lower case; "from list" is tested before the
  // general "from ", and a source-key field becomes "select" even if its mode is "from x", which
  // would otherwise be "fill". Unmatched text such as "autogenerate" is kept as it is.
  if (mode == "to be entered")
    f->ModeofEntry = "accept";
  else if (mode == "to be calculated")
    f->ModeofEntry = "calculate";
  else if (mode == "from list")
    f->ModeofEntry = "select";
  else if (f->SourceKey)
    f->ModeofEntry = "select";
  else if (StartsStr("from ", mode))
    f->ModeofEntry = "fill";
  else
    f->ModeofEntry = mode;
}

// The steps build on each other: the mode needs SourceKey, the details need the mode, and the list
// SQL needs the component type. The field enters flds only near the end, so an error on the way
// adds no half-read field to the list.
void TStructDef::xloadfield(IXMLNode node) {
  const TNodeProps n(node);
  if (!frm) throw EStructDefError("a field node comes before the first frame node");
  auto owned = std::make_unique<TFld>();
  pFld f = owned.get();
  fld = f;
  f->PickListMode = plmNone;
  f->DataRows = std::make_unique<TStringList>();

  f->FieldName = Prop(n, "a1");
  f->SaveValue = IsTrue(n, "a12");
  // A field that is not saved gets no table name.
  f->Tablename = f->SaveValue ? frm->TableName : "";
  const std::string type = Prop(n, "a3");
  if (type.empty()) throw EStructDefError("a3 (DataType) is empty");
  // Only the first letter is kept, in lower case: "Character" becomes "c".
  f->DataType = LowerCase(type.substr(0, 1));
  f->Width = WholeNumber("a4", Prop(n, "a4"));
  f->Dec = WholeNumber("a5", Prop(n, "a5"));
  f->CurDec = f->Dec;
  f->Caption = Prop(n, "a2");
  // Done before the asterisk is added below.
  if (f->Caption.find('{') != std::string::npos) AddToDynamicLabel("lbl" + f->FieldName);
  f->FldUX = std::make_unique<TStringList>();
  f->FrameNo = frm->FrameNo;
  f->CustType = Prop(n, "a69");
  f->Empty = IsTrue(n, "a9");
  // The asterisk marks a field that must be filled. An empty caption stays empty, so DispName can
  // fall back to the field name.
  if (!f->Empty && !f->Caption.empty()) f->Caption += "*";

  const std::string lname = LowerCase(f->FieldName);
  // Names are compared in lower case with the frame's own prefix; in frame 2 the special names are
  // "dc2_image" and "dc2_imagepath".
  const std::string dcPrefix = "dc" + IntToStr(f->FrameNo);
  if (f->DataType == "i") {
    ImgFldList->Add(f->FieldName + "=i");
    // The comma goes only between names, so this list needs no trimming later.
    if (!f->Empty) NoEmptyImgFlds += (NoEmptyImgFlds.empty() ? "" : ",") + f->FieldName;
    HasImage = true;
  } else if (lname == dcPrefix + "_image") {
    ImgFldList->Add(f->FieldName + "=c");
    HasViewImgFlds = true;
  }
  if (lname == dcPrefix + "_imagepath") HasImgPath = true;

  // The sense is inverted: a missing a15 means no duplicates, and the field then joins
  // PrimaryFields.
  f->NoDuplicate = Prop(n, "a15") != "True";
  if (f->NoDuplicate) PrimaryFields += "," + f->FieldName;
  f->AsGrid = frm->AsGrid;
  if (IXMLNode a14 = Child(n, "a14")) {
    // A failure to read the text is logged and the "expr" attribute used instead; caught here, it
    // does not end the load as it would in ReadNode.
    try {
      f->cvalexp = a14.Text();
    } catch (const EXMLDocError& e) {
      gf().LogError(kUnit, "xloadfield", e.Message());
      f->cvalexp = a14.Attribute("expr");
    }
  }
  f->orderno = fieldno++;
  f->hidden = IsTrue(n, "a8");
  f->readonly = IsTrue(n, "a10");
  frm->ReadOnly = frm->ReadOnly && f->readonly;
  // A missing value makes editable fields tab stops and skips read-only ones. Text other than true
  // or false is an error, not a default.
  const std::string tabstop = LowerCase(Prop(n, "a67"));
  if (tabstop == "true")
    f->Tabstop = true;
  else if (tabstop == "false")
    f->Tabstop = false;
  else if (tabstop.empty())
    f->Tabstop = !f->readonly;
  else
    throw EStructDefError("a67 (TabStop) '" + Prop(n, "a67") + "' is neither true nor false");
  f->AllowChange = frm->AllowChange;
  f->SetCarry = IsTrue(n, "a11");
  f->ApplyComma = IsTrue(n, "a52");
  f->OnlyPositive = IsTrue(n, "a16");
  // The default search column; xloadselect may replace it.
  f->searchcol = 1;
  f->DispName = f->Caption.empty() ? f->FieldName : f->Caption;
  f->DisplayTotal = IsTrue(n, "disptot");
  f->ClientValidation = IsTrue(n, "a55");

  // Stays -1 unless the pop grid of a later frame names this field.
  f->PopIndex = -1;
  f->Mask = Prop(n, "a48");
  LoadDependents(f);
  xloaddetail(f, Child(n, "a60"));

  f->Pattern = Prop(n, "a49");
  static const char* const kClientPatterns[] = {"isalpha", "isnumeric", "isemail", "isalphanumeric", "isphone", "isurl"};
  // A pattern equal to one of these names in any case is dropped; any other text is kept.
  for (const char* p : kClientPatterns)
    if (SameText(f->Pattern, p)) f->Pattern.clear();
  f->Hint = Prop(n, "a51");
  const std::string pw = Prop(n, "a50");
  // Only the first character counts, and a zero character means none.
  f->pwchar = pw.empty() ? '\0' : pw[0];
  const std::string mode = LowerCase(Prop(n, "a6"));
  // Must be set before SetModeOfEntry, which tests it.
  f->SourceKey = IsTrue(n, "a17");
  SetModeOfEntry(f, mode);
  f->cexp = Prop(n, "a13");
  f->Exprn = -1;
  f->ValExprn = -1;

  IXMLNode details = Child(n, "a7");
  // Required for every mode, because xloadlistsql below reads a22 from it in each case.
  if (!details) throw EStructDefError("the details (a7) are missing");
  if (f->ModeofEntry == "autogenerate") {
    IXMLNode a41 = Child(details, "a41");
    if (!a41) throw EStructDefError("the numbering definition (a7/a41) of an autogenerate field is missing");
    // The node itself is kept, not a copy of its values.
    f->SequenceNode = a41;
    f->prefixflds = std::make_unique<TStringList>();
    IXMLNodeList kids = a41.ChildNodes();
    for (int i = 0; i < kids.Count(); ++i) {
      if (kids[i].NodeType() != ntElement) continue;
      const std::string pf = Trim(Prop(kids[i], "a53"));
      if (!pf.empty()) f->prefixflds->Add(pf);
    }
  }
  // The height is demanded only where a width node exists.
  if (Child(details, "a20")) {
    f->sgwidth = Prop(details, "a20");
    f->sgheight = WholeNumber("a7/a21", Prop(details, "a21"));
  }
  f->CField = Prop(details, "a18");

  // Other modes, such as "calculate", take nothing from the details at this point.
  if (f->ModeofEntry == "select") {
    xloadselect(f, details);
  } else if (f->ModeofEntry == "fill") {
    f->LinkField = Prop(details, "a27");
    f->Sourcetable = Prop(details, "a29");
    f->SourceField = Prop(details, "a28");
    f->Suggestive = IsTrue(details, "a30");
  } else if (f->ModeofEntry == "accept") {
    f->Suggestive = IsTrue(details, "a30");
  }
  // Has to precede xloadlistsql, which looks at ComponentType before it clears FromList.
  xloadcomponent(f, Child(n, "a31"));
  xloadlistsql(f, details);

  f->SearchSQL = Lines(Child(n, "a64"));
  f->displaydetail = Lines(Child(n, "a65"));
  if (f->displaydetail) LoadHyperLinks(f);

  // fcount has not been raised yet, so this is the zero-based position of the field. Start 5 with
  // FieldCount 3 covers fields 5 to 7.
  if (frm->StartIndex == -1) frm->StartIndex = fcount;
  ++frm->FieldCount;
  if (LowerCase(Copy(f->FieldName, 1, 3)) == "old") oldfieldslist += f->FieldName + ",";

  flds.Add(std::move(owned));
  // A count, not an index: the position of the field plus one.
  if (!f->readonly && !f->hidden && f->DataType != "i") {
    LastFieldNo = flds.Count();
    frm->LastFieldNo = flds.Count();
  }
  ++fcount;
}

void TStructDef::xloaddetail(pFld f, IXMLNode a60) {
  // A null a60 also ends here, so the caller need not test it.
  IXMLNode a61 = Child(a60, "a61");
  if (!a61) return;
  f->DetTransid = Trim(a61.Text());
  const std::string no = IntToStr(f->FrameNo);
  // The commas around both texts make whole numbers match: with ",1,12" stored, ",2," is not
  // found, whereas a bare "2" would match inside 12. Several such fields in one frame enter it
  // once.
  if (("," + MastFrameNos + ",").find("," + no + ",") == std::string::npos) MastFrameNos += "," + no;
  if (IXMLNode a62 = Child(a60, "a62")) {
    if (a62.HasAttribute("cond")) f->DetCondition = a62.Attribute("cond");
    IXMLNodeList kids = a62.ChildNodes();
    for (int i = 0; i < kids.Count(); ++i) {
      if (kids[i].NodeType() != ntElement) continue;
      // Created at the first mapping element, so a null detmap means there is none.
      if (!f->detmap) f->detmap = std::make_unique<TStringList>();
      f->detmap->Add(kids[i].NodeName() + "=" + Trim(kids[i].Attribute("tfld")));
    }
  }
  if (!f->DetTransid.empty()) HasDetStruct = true;
}

void TStructDef::xloadselect(pFld f, IXMLNode details) {
  IXMLNode a26 = Child(details, "a26");
  f->SourceField = a26 ? a26.Text() : "";
  f->SourceTransid = Attr(a26, "cap");
  if (f->AsGrid && !f->SourceField.empty() && !f->SourceTransid.empty()) f->HasHyperLink = true;
  // The last select field read decides the list-source kind, even when it
  // names none.
  stype = LowerCase(Attr(a26, "stype"));
  // "sql" becomes "s", any other kind "t", and an empty one stays empty.
  if (!stype.empty()) stype = stype == "sql" ? "s" : "t";
  // A source-key field takes its table here and keeps search column 1; an scol value is read only
  // for the others.
  if (f->SourceKey) {
    f->Sourcetable = Attr(a26, "table");
  } else if (a26 && a26.HasAttribute("scol") && !a26.Attribute("scol").empty()) {
    f->searchcol = WholeNumber("a7/a26 scol", a26.Attribute("scol"));
  }
  IXMLNode a25 = Child(details, "a25");
  // Fixed values come last because they override the kind and search column set above; the search
  // column becomes 0.
  if (a25 && a25.HasChildNodes()) {
    stype = "l";
    xloadlistvalues(f, a25);
    f->searchcol = 0;
    f->FromList = true;
    f->Autoselect = IsTrue(details, "a23");
  }
}

// Fixed list values: a one-column dataset holding one row per child of a25.
// Every run of this system is a service run, so the values are built from
// the document at each load and no cache file is read or written.
void TStructDef::xloadlistvalues(pFld f, IXMLNode a25) {
  const std::string nullcds = gf().nullcds;
  f->QSelect = NewBufferedDataset(nullcds);
  TXDS& q = *f->QSelect;
  std::unique_ptr<TMemResult> values;
  if (Trim(nullcds).empty()) {
    // A kind without a template query: the column is made in memory.
    TSqlColumn col;
    col.Name = "lval";
    col.DataType = ftString;
    values = std::make_unique<TMemResult>(std::vector<TSqlColumn>{col});
  } else {
    q.open();
    if (!q.CDS->Result()) throw Exception("The list values of " + f->FieldName + " could not be read");
    // Works on a copy of the template's result: the columns are kept and the rows dropped.
    values = TMemResult::CopyOf(*q.CDS->Result());
    values->Rows.clear();
  }
  const int width = values->ColumnCount();
  IXMLNodeList kids = a25.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i) {
    IXMLNode c = kids[i];
    std::vector<TMemResult::Cell> row(static_cast<size_t>(width));
    // Only the first column is filled; the guard covers a template without columns.
    if (width > 0) row[0] = c.NodeType() == ntElement ? c.Text() : c.NodeValue();
    values->Rows.push_back(std::move(row));
  }
  q.CDS->SetData(std::move(values));
}

void TStructDef::xloadcomponent(pFld f, IXMLNode a31) {
  f->Kind.clear();
  // Without the node, ComponentType and Separator are left as they were.
  if (!a31) {
    f->CommaSelection = false;
    f->FontStr.clear();
    f->ColorStr.clear();
    return;
  }
  f->CommaSelection = false;
  // A node without ctype still sets font and colour below.
  if (a31.HasAttribute("ctype")) {
    const std::string ct = a31.Attribute("ctype");
    if (ct == "Check list")
      f->ComponentType = "cl";
    else if (ct == "Check box")
      f->ComponentType = "cb";
    else if (ct == "Radio group") {
      f->ComponentType = "rg";
      f->Kind = a31.Attribute("type");
    } else if (ct == "Radio button")
      f->ComponentType = "rb";
    else
      f->ComponentType.clear();
    f->Separator = ",";
    if (ct == "Check list") {
      // An own separator is honoured only for a check list; the other kinds keep the comma.
      if (!a31.Attribute("sep").empty()) f->Separator = a31.Attribute("sep");
      f->CommaSelection = true;
    }
  }
  f->FontStr = a31.Attribute("font");
  // Three commas alone are a font text with empty parts and count as no font.
  if (f->FontStr == ",,,") f->FontStr.clear();
  f->ColorStr = a31.Attribute("color");
}

void TStructDef::xloadlistsql(pFld f, IXMLNode details) {
  IXMLNode a22 = Child(details, "a22");
  // The node must exist even for fields without a list; it may be empty.
  if (!a22) throw EStructDefError("the list SQL (a7/a22) is missing");
  f->txtSelection = false;
  // A text element has one child node, its text: one line.
  f->SQL = Lines(a22);
  const std::string text = f->SQL ? f->SQL->Text() : "";
  // Leaving here keeps the dataset that xloadlistvalues may have made.
  if (Trim(text).empty()) return;
  // The list SQL's dataset takes the place of a list-value dataset.
  f->QSelect = NewBufferedDataset(text);
  // Run-time markers set HasParams without counting; otherwise the parameters found in the
  // prepared statement decide.
  if (HasRunTimeParams(text)) {
    f->HasParams = true;
    f->DynamicParams = true;
  } else {
    f->HasParams = f->QSelect->CDS->Params().Count() > 0;
    f->DynamicParams = false;
  }
  f->Autoselect = IsTrue(details, "a23");
  f->Refresh = IsTrue(details, "a24");
  // In a service run a field with a component type counts as an SQL list from here on, although
  // fixed values may have set FromList before.
  if (gf().IsService && !f->ComponentType.empty()) f->FromList = false;
  if (a22.Attribute("txt") == "t") {
    f->txtSelection = true;
    HasPickListFlds = true;
    // Overrides the kind that xloadselect set.
    stype = "p";
    LoadDynamicFilter(f);
  }
}

// ---- fill grids and maps

void TStructDef::xloadfillgrid(IXMLNode node) {
  const TNodeProps n(node);
  auto owned = std::make_unique<TFg>();
  pfg g = owned.get();
  g->fname = n.NodeName();
  g->name = Prop(n, "a4");

  IXMLNode a5 = Child(n, "a5");
  TListPtr lines = Lines(a5);
  const std::string text = lines ? lines->Text() : "";
  // Without SQL, q is not assigned and the parameter names are not read.
  if (!Trim(text).empty()) {
    g->q = NewBufferedDataset(text);
    if (!HasRunTimeParams(text)) {
      g->SQLText.clear();
      g->HasParams = g->q->CDS->Params().Count() > 0;
      g->DynamicParams = false;
    } else {
      // The statement text is kept only where it holds run-time markers.
      g->SQLText = g->q->CDS->CommandText;
      g->HasParams = true;
      g->DynamicParams = true;
    }
    g->ParamNames = a5.Attribute("plist");
  }

  g->FromIView = IsTrue(n, "a2");
  g->MultiSelect = IsTrue(n, "a8");
  g->AutoShow = IsTrue(n, "a9");
  g->ValidateRow = IsTrue(n, "a11");
  g->ExecuteOnSave = IsTrue(n, "a13");
  g->firmbind = IsTrue(n, "a14");
  g->SelectAllRows = IsTrue(n, "a20");
  // Frame node names: the number after "dc".
  auto frameOf = [this](const std::string& prop, const std::string& text) {
    // "dc3" gives 3. Nothing after the prefix gives 0 instead of a conversion error, so a missing
    // frame name is allowed.
    const std::string rest = Copy(text, 3, kRest);
    if (Trim(rest).empty()) return 0;
    return WholeNumber(prop, gf().RemoveCommas(rest));
  };
  g->TargetFrame = frameOf("a6", Prop(n, "a6"));
  g->SourceFrame = frameOf("a10", Prop(n, "a10"));
  g->SelectOn = Prop(n, "a15");
  const std::string add = Trim(Prop(n, "a18"));
  // 2 initializes the grid, 3 appends, and any other text, including none, gives 1.
  g->AddRows = add == "Initialize grid and add" ? 2 : add == "Append selected rows to grid" ? 3 : 1;
  const std::string footer = Prop(n, "a16");
  if (!Trim(footer).empty()) g->FooterStr = footer;
  g->VExp = Trim(Prop(n, "a17"));

  IXMLNode a7 = Child(n, "a7");
  // Each map element adds the width text and a comma: width "80" with three elements gives
  // "80,80,80,".
  g->colwidths.clear();
  // Map and Caps are created even without an a7 node, so they are empty rather than null.
  g->Map = std::make_unique<TStringList>();
  g->Caps = std::make_unique<TStringList>();
  if (a7) {
    IXMLNodeList kids = a7.ChildNodes();
    for (int i = 0; i < kids.Count(); ++i) {
      IXMLNode c = kids[i];
      if (c.NodeType() != ntElement) continue;
      const std::string value = c.Text();
      // Map is keyed by the node name, Caps by the node's text.
      g->Map->Add(c.NodeName() + "=" + value);
      if (c.HasAttribute("cap")) g->Caps->Add(value + "=" + c.Attribute("cap"));
      // The map node's own width, once per map child, as the system builds it.
      if (a7.HasAttribute("width")) g->colwidths += a7.Attribute("width") + ",";
    }
  }
  g->Groupfield.clear();
  if (a7 && a7.HasAttribute("gfld")) g->Groupfield = a7.Attribute("gfld");
  fgs.Add(std::move(owned));
  fg = g;
}

// The master-detail and generated-document maps read their own nodes from
// the document.
void TStructDef::xloadgenmap(IXMLNode) {}
void TStructDef::xloadmdmap(IXMLNode) {}
