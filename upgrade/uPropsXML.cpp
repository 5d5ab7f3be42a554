/*
 * Builds an XML document that describes the editable properties of six kinds of definition part,
 * from constant tables. ConstructXML walks kSections, adds one element per section under the root
 * and lets WriteProp turn each table row into a child element. The captions, types, choices and
 * hide flags become attributes, and the default becomes the element's text. To change what the
 * document says, change the table rows; the two methods hold no property of their own.
 */
#include "upgrade/uPropsXML.h"

namespace {

// One property. The tables fill these members by position, with Hide before Default, while
// WriteProp takes the default before the hide flag, so a change to either order must be matched
// where ConstructXML passes them.
struct TPropRow {
  // Becomes an element name, so it must be valid as one and occur once per table: WriteProp would
  // overwrite the first of two equal codes.
  const char* Code;
  const char* Cap;
  // The tables use three values: "accept", "select" and "others".
  const char* Type;
  // Depends on Type. It is empty for "accept" and a name such as "exprdialog" for "others". For
  // "select" it is either a comma-separated list of choices after "!", or a name such as "fields".
  const char* Desc;
  // Written as the text "t" or "f", not as True or False.
  const char* Hide;
  // Where a "select" row lists its choices, this is one of them or empty, which leaves the
  // property without a preset value.
  const char* Default;
};

// The rows in the order the editor lists them. "fillgrid" "a2" is a select
// whose desc is "False" without "!": stored definitions carry it so.
constexpr TPropRow kTstructProps[] = {
    {"a1", "TransId", "accept", "", "f", "TSt1"},
    {"a2", "Caption", "accept", "", "f", "TStDesc1"},
    {"a4", "SaveControlField", "select", "fields", "f", ""},
    {"a5", "DeleteControlField", "select", "fields", "f", ""},
    {"a6", "TrackChanges", "others", "trackdialog", "f", ""},
    {"a9", "DateField", "select", "fields", "t", ""},
    {"a10", "OnOpenTStruct", "select", "actions", "t", ""},
    {"a11", "AfterLoadData", "select", "actions", "t", ""},
    {"a12", "BeforeSave", "select", "actions", "t", ""},
    {"a13", "AfterSave", "select", "actions", "t", ""},
    {"a14", "BeforeDelete", "select", "actions", "t", ""},
    {"a15", "AfterDelete", "select", "actions", "t", ""},
    {"a16", "ShowNavigation", "accept", "", "t", "t"},
    {"a17", "TreeParents", "select", "fields", "t", ""},
    {"a18", "Attachment", "select", "!True,False", "f", "False"},
    {"a19", "SearchCondition", "others", "conddialog", "f", ""},
    {"a20", "ListView", "select", "!True,False", "f", "True"},
    {"a24", "Schema", "accept", "", "f", ""},
    {"a25", "WorkFlow", "select", "!True,False", "f", "False"},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
    {"a26", "SaveDraft", "select", "!True,False", "f", "False"},
    {"a27", "Traceability", "select", "!True,False", "f", "False"},
};

// Codes have a meaning only within their section: "a17" is AllowEmpty here, TreeParents in the
// tstruct table and SourceKey in the field table. Copying a row between tables therefore needs a
// look at its code.
constexpr TPropRow kDcProps[] = {
    {"a1", "Name", "accept", "", "f", ""},
    {"a2", "Caption", "accept", "", "f", ""},
    {"a3", "FrameNo", "accept", "", "t", ""},
    {"a4", "PageNo", "accept", "", "t", ""},
    {"a5", "TableName", "accept", "", "f", ""},
    {"a6", "AsGrid", "select", "!True,False", "f", "False"},
    {"a7", "AllowChange", "select", "!True,False", "f", "True"},
    {"a17", "AllowEmpty", "select", "!True,False", "f", "True"},
    {"a26", "AddDcRows", "select", "!True,False", "f", "True"},
    {"a27", "DeleteDcRows", "select", "!True,False", "f", "True"},
    {"a9", "Popup", "others", "popupdialog", "f", ""},
    {"a14", "dcborder", "accept", "", "t", ""},
    {"a31", "gui", "accept", "", "t", ""},
    {"a32", "cwidth", "accept", "", "t", ""},
    {"a33", "tlhw", "accept", "", "t", ""},
    {"a34", "cfont", "accept", "", "t", ""},
    {"a35", "ccolor", "accept", "", "t", ""},
    {"a36", "bordercolor", "accept", "", "t", ""},
    {"a37", "showsno", "accept", "", "t", ""},
    {"a15", "OnEnter", "select", "actions", "t", ""},
    {"a16", "OnExit", "select", "actions", "t", ""},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
};

// The codes do not follow the row order: "a69" stands third and "a59" comes between "a64" and
// "a60". Sorting by code would change the order of the elements in the document.
constexpr TPropRow kFieldProps[] = {
    {"a1", "Name", "accept", "", "f", "inputfield1"},
    {"a2", "Caption", "accept", "", "f", "inputfield1"},
    {"a69", "CustomDataType", "select", "custtype", "f", ""},
    {"a3", "DataType", "select", "!Character,Numeric,Date/Time,Image,Text", "f", "Character"},
    {"a4", "DataWidth", "accept", "", "f", "10"},
    {"a5", "Decimal", "accept", "", "f", "0"},
    {"a6", "ModeOfEntry", "select", "!Accept,Calculate,AutoGenerate,Select,Fill", "f", "Accept"},
    {"a7", "Details", "others", "listdialog", "f", ""},
    {"a8", "Hidden", "select", "!True,False", "f", "False"},
    {"a9", "AllowEmpty", "select", "!True,False", "f", "True"},
    {"a10", "ReadOnly", "select", "!True,False", "f", "False"},
    {"a11", "SetCarry", "select", "!True,False", "f", "False"},
    {"a12", "SaveValue", "select", "!True,False", "f", "True"},
    {"a13", "Expression", "others", "exprdialog", "f", ""},
    {"a14", "ValidateExpression", "others", "exprdialog", "f", ""},
    {"a15", "AllowDuplicate", "select", "!True,False", "f", "True"},
    {"a16", "OnlyPositive", "select", "!True,False", "f", "True"},
    {"a17", "SourceKey", "select", "!True,False", "t", "False"},
    {"a19", "DisplayTotal", "select", "!True,False", "t", "False"},
    {"a52", "ApplyComma", "select", "!True,False", "f", "True"},
    {"a31", "gui", "accept", "", "t", ""},
    {"a32", "cwidth", "accept", "", "t", ""},
    {"a33", "tlhw", "accept", "", "t", ""},
    {"a34", "cfont", "accept", "", "t", ""},
    {"a35", "ccolor", "accept", "", "t", ""},
    {"a36", "bordercolor", "accept", "", "t", ""},
    {"a37", "showsno", "accept", "", "t", ""},
    {"a46", "OnEnter", "select", "actions", "t", ""},
    {"a47", "OnExit", "select", "actions", "t", ""},
    {"a48", "Mask", "accept", "", "f", ""},
    {"a49", "Pattern", "accept", "", "f", ""},
    {"a50", "PasswordCharacter", "accept", "", "f", ""},
    {"a51", "Hint", "accept", "", "f", ""},
    {"a55", "ClientValidation", "select", "!True,False", "f", "True"},
    {"a56", "FormControl", "accept", "", "t", ""},
    {"a57", "ExprFieldList", "accept", "", "t", ""},
    {"a58", "Dependencies", "accept", "", "t", ""},
    {"a64", "SearchSQL", "others", "searchdialog", "f", ""},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
    {"a60", "DetailStructure", "others", "detstructdialog", "f", ""},
    {"a65", "DisplayDetail", "others", "dispdetaildialog", "f", ""},
    {"a67", "TabStop", "select", "!True,False", "f", ""},
};

// The choices of "a18" contain spaces, so each is enclosed in double quotes inside the list, while
// the default names the same choice without them. Spaces are also fine in captions, which end up
// in attributes, but not in codes.
constexpr TPropRow kFillgridProps[] = {
    {"a1", "Name", "accept", "", "f", ""},
    {"a2", "From Iview", "select", "False", "t", "False"},
    {"a3", "FrameNo", "accept", "", "t", ""},
    {"a4", "Caption", "accept", "", "f", ""},
    {"a5", "SQL", "others", "sqldialog", "f", ""},
    {"a6", "TargetDC", "select", "griddcs", "f", ""},
    {"a7", "MapDetails", "others", "fgmapdialog", "f", ""},
    {"a8", "MultiSelect", "select", "!True,False", "f", "True"},
    {"a9", "AutoShow", "select", "!True,False", "f", "False"},
    {"a10", "SourceDC", "select", "dcs", "f", ""},
    {"a11", "Validate", "select", "!True,False", "f", "False"},
    {"a12", "OnFill", "select", "actions", "t", ""},
    {"a13", "ExecuteOnSave", "select", "!True,False", "f", "False"},
    {"a14", "Firm Bind", "select", "!True,False", "f", "False"},
    {"a15", "SelectOn", "select", "!OnClick,OnDoubleClick", "f", "OnClick"},
    {"a16", "FooterString", "others", "footerdialog", "f", ""},
    {"a17", "ValidateExpression", "others", "valexprdiaglog", "f", ""},
    {"a18", "AddRows", "select", "!\"Add only when grid is empty\",\"Initialize grid and add\",\"Append selected rows to grid\"", "f", "Add only when grid is empty"},
    {"a19", "ColumnProperty", "others", "fgcolpropsdialog", "f", ""},
    {"a20", "AutoSelectAllRows", "select", "!True,False", "f", "False"},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
};

// Here "a7" and "a5" offer the "fields" list, while the target in "a3" is chosen from "tstructs".
constexpr TPropRow kGenmapProps[] = {
    {"a1", "Name", "accept", "", "f", ""},
    {"a2", "Caption", "accept", "", "f", ""},
    {"a3", "TargetTStruct", "select", "tstructs", "f", ""},
    {"a4", "Based On DC", "select", "dcs", "f", ""},
    {"a5", "ControlFieldName", "select", "fields", "f", ""},
    {"a6", "Active", "select", "!True,False", "f", "False"},
    {"a7", "Schema of Target", "select", "fields", "f", ""},
    {"a8", "Map", "others", "genmapdialog", "f", ""},
    {"a9", "OnPost", "others", "genonpost", "f", ""},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
    {"a17", "OnApprove", "select", "!True,False", "f", "False"},
    {"a18", "OnReject", "select", "!True,False", "f", "False"},
};

// Master-side fields choose from "transfields", detail-side ones from "fields". The codes have
// gaps, for example no "a10"; nothing counts through them, so a gap does no harm. UpdateType has
// no default, so its element starts with empty text.
constexpr TPropRow kMdmapProps[] = {
    {"a1", "Name", "accept", "", "f", ""},
    {"a2", "Caption", "accept", "", "f", ""},
    {"a16", "Extended", "select", "!True,False", "f", "False"},
    {"a3", "MasterTransaction", "select", "tstructs", "f", ""},
    {"a4", "MasterField", "select", "transfields", "f", ""},
    {"a5", "DetailField", "select", "fields", "f", ""},
    {"a6", "MasterSearchField", "select", "transfields", "f", ""},
    {"a7", "DetailSearchField", "select", "fields", "f", ""},
    {"a8", "MasterTable", "accept", "", "f", ""},
    {"a9", "UpdateType", "select", "!Add,Less,Highest,Lowest,Inc,Dec,Replace", "f", ""},
    {"a11", "ControlField", "select", "fields", "f", ""},
    {"a12", "Append", "select", "!True,False", "f", "False"},
    {"a13", "InitOnDel", "select", "!True,False", "f", "True"},
    {"a15", "MapText", "others", "mdmapdialog", "f", ""},
    {"a14", "MasterFieldDec", "accept", "", "t", "0"},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
    {"a17", "OnApprove", "select", "!True,False", "f", "False"},
    {"a18", "OnReject", "select", "!True,False", "f", "False"},
};

// A view of one table under the element name it gets. It does not own the rows, so Rows must point
// to a table that outlives it, as the constants above do.
struct TSection {
  const char* Name;
  const TPropRow* Rows;
  size_t Count;
};

// Taking the array by reference lets the compiler deduce N, so the count follows the table: the 12
// rows of kGenmapProps give N = 12, and an added row gives 13 with no other change. A plain
// pointer would not compile here.
template <size_t N>
constexpr TSection Section(const char* name, const TPropRow (&rows)[N]) {
  return {name, rows, N};
}

// The order here is the order of the sections under the root. A new table reaches the document
// only once it is listed.
constexpr TSection kSections[] = {
    Section("tstruct", kTstructProps), Section("dc", kDcProps),         Section("field", kFieldProps),
    Section("fillgrid", kFillgridProps), Section("genmap", kGenmapProps), Section("mdmap", kMdmapProps),
};

}  // namespace

// Writes one property under node. For the tstruct row "a18" the result is an element a18 with cap
// "Attachment", type "select", desc "!True,False", hide "f" and the text "False".
void TPropsXML::WriteProp(IXMLNode node, const std::string& code, const std::string& cap,
                          const std::string& type, const std::string& desc, const std::string& def,
                          const std::string& hide) {
  // An element already there is reused and its attributes and text are replaced, so writing a code
  // twice does not add a second element.
  IXMLNode p = node.ChildNodes().FindNode(code);
  if (!p) p = node.AddChild(code);
  p.SetAttribute("cap", cap);
  p.SetAttribute("type", type);
  p.SetAttribute("desc", desc);
  p.SetAttribute("hide", hide);
  p.SetText(def);
}

// Each call builds a new document and replaces the one kept in xml. The caller receives a handle
// to that same document, so changes made through it are also seen through the member.
IXMLDocument TPropsXML::ConstructXML() {
  xml = LoadXMLData("<root></root>");
  IXMLNode root = xml->DocumentElement();
  for (const TSection& s : kSections) {
    // pnode is a member and still points to the last section, "mdmap", when the method returns.
    pnode = root.AddChild(s.Name);
    for (size_t i = 0; i < s.Count; ++i) {
      const TPropRow& r = s.Rows[i];
      WriteProp(pnode, r.Code, r.Cap, r.Type, r.Desc, r.Default, r.Hide);
    }
  }
  return xml;
}
