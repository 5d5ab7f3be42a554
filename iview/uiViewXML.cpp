/*
 * Builds in memory an XML document that lists the properties an iview definition can hold, section
 * by section, each with its caption, type, description, hide flag and default. The content lives
 * in seven constant tables, and the code only walks them. ConstructXML makes an empty root, stores
 * it in xml and runs seven Add methods; each appends one section, keeps it in pnode and passes its
 * table row by row to WriteProp. These methods share xml and pnode, so they work only after xml
 * has been set. A property is changed in its table row, not in the methods.
 */
#include "iview/uiViewXML.h"

namespace {

// One property of a section. The rows are filled by position and all six members are plain
// strings, so two swapped values still compile and land in the wrong attribute. Hide stands before
// Default here, while WriteProp takes the default before the hide flag; the Add methods pass the
// members by name and so bridge the difference. A value that does not apply is written as "" and
// not as null, because each member becomes a std::string on its way to WriteProp, and that cannot
// be built from a null pointer.
struct TPropRow {
  const char* Code;
  const char* Cap;
  const char* Type;
  // Empty, a keyword such as "sqltext", or a choice list that opens with "!", such as
  // "!True,False". Where a row has a choice list and a default that is not empty, the default is
  // one of the choices, though not always the first: "Alignment" offers "!Right,Left,Centre" and
  // starts as "Left".
  const char* Desc;
  // "t" or "f" as text. It is only copied into the attribute, so a row marked "t" is still written
  // like the others. It is not the same thing as the property captioned "Hidden" (code "a21"),
  // which is a row of its own.
  const char* Hide;
  const char* Default;
};

// Rows in the order the builder writes them. Two codes are written twice:
// "iview" "a51" (a caption column, then the hidden "pagesize") and
// "subtotals" "a12" (a caption column, then the hidden "LineSeperator");
// the second form stands at the end of its section and takes the first
// one's place in the document.
constexpr TPropRow kIviewProps[] = {
    {"a0", "Name", "accept", "iview", "f", "iView1"},
    {"a2", "Caption", "accept", "", "f", "iView1"},
    {"a3", "LoadTStruct", "select", "", "f", ""},
    {"a4", "TrailingSpace", "accept", "", "f", "0"},
    {"a5", "PrintPageTotal", "select", "!True,False", "f", "True"},
    {"a6", "ExpressionSet", "accept", "", "f", ""},
    {"a7", "GroupField", "select", "", "f", ""},
    {"a8", "LinesPerPage", "accept", "", "f", "0"},
    {"a9", "Font", "others", "fonddialog", "f", ""},
    {"a10", "RowSeparator", "select", "!True,False", "f", "False"},
    {"a11", "GrandTotal", "select", "!True,False", "f", "False"},
    {"a12", "CaptionColumn", "select", "", "f", ""},
    {"a13", "Folder", "select", "folders", "f", ""},
    {"a14", "PrinterSettings", "others", "printdialog", "f", ""},
    {"a15", "OptionType", "select", "!,Query,TreeQuery,RefQuery,Report,FormReport", "f", ""},
    {"a16", "TotalSeparator", "select", "", "f", ""},
    {"a17", "DosGraphicMode", "select", "!Enabled,Disabled", "f", "Enabled"},
    {"a18", "LineSpace", "select", "!True,False", "f", "False"},
    {"a19", "Condensed", "select", "!True,False", "f", "False"},
    {"a51", "CaptionColumn", "select", "", "f", ""},
    {"a52", "CaptionColumn", "select", "", "f", ""},
    {"a53", "CaptionColumn", "select", "", "f", ""},
    {"a54", "CaptionColumn", "select", "", "f", ""},
    {"a55", "CaptionColumn", "select", "", "f", ""},
    {"a57", "DisplayParam", "select", "!True,False", "f", "False"},
    {"a63", "DisplayParam", "select", "!True,False", "f", "False"},
    {"a64", "DisplayParam", "select", "!True,False", "f", "False"},
    {"b9", "reportheading1", "accept", "", "f", ""},
    {"b10", "reportheading2", "accept", "", "f", ""},
    {"b11", "reportheading3", "accept", "", "f", ""},
    {"b12", "pagefooter1", "accept", "", "f", ""},
    {"b13", "pagefooter2", "accept", "", "f", ""},
    {"b14", "pagefooter3", "accept", "", "f", ""},
    {"b15", "reportfooter1", "accept", "", "f", ""},
    {"b16", "reportfooter2", "accept", "", "f", ""},
    {"b17", "reportfooter3", "accept", "", "f", ""},
    {"b35", "detailsinfooter", "select", "!True,False", "f", "False"},
    {"a31", "FilterExpression", "accept", "", "t", ""},
    {"a32", "Factor", "accept", "", "t", "1"},
    {"a33", "PrintLogo", "select", "!True,False", "t", "False"},
    {"a34", "HeadingLineSpace", "select", "!True,False", "t", "False"},
    {"a35", "RecordIdColumn", "accept", "", "t", ""},
    {"a36", "NextQueryName", "accept", "", "t", ""},
    {"a37", "TransId", "accept", "", "t", ""},
    {"a38", "PrinterName", "accept", "", "t", ""},
    {"a39", "ReportStyle", "select", "!True,False", "t", "False"},
    {"a40", "PrintIndexPage", "select", "!True,False", "t", "False"},
    {"a21", "Hidden", "select", "!True,False", "t", "False"},
    {"a41", "AbsoluteCheck", "select", "!True,False", "t", "False"},
    {"a42", "HeadingColor", "accept", "", "t", "clskyblue"},
    {"a43", "Heading1Font", "accept", "", "t", "[Tahoma,9,clBlack,,True,False,False,False]"},
    {"a44", "Heading2Font", "accept", "", "t", "[Tahoma,8,clBlack,,True,False,False,False]"},
    {"a45", "Heading3Font", "accept", "", "t", "[Tahoma,8,clBlack,,True,False,False,False]"},
    {"a46", "HeadRowColor", "accept", "", "t", "$00F3AFA0"},
    {"a47", "HeadRowFont", "accept", "", "t", "[Tahoma,8,clBlack,,True,False,False,False]"},
    {"a48", "OddRowColor", "accept", "", "t", "$00EEF1F2"},
    {"a49", "EvenRowColor", "accept", "", "t", "$00E2E8E9"},
    {"a50", "RowHeight", "accept", "", "t", "18"},
    {"a60", "Fixedrows", "accept", "", "f", "1"},
    {"b18", "", "", "", "f", ""},
    {"b21", "", "", "", "f", ""},
    {"b23", "", "", "", "f", ""},
    {"b22", "", "", "", "f", ""},
    {"a51", "pagesize", "accept", "", "t", ""},
};

// A code has its meaning only within its section: "a2" is the SQL text here, the caption in
// "iview" and the column name in "querycol". Anyone who looks up a property therefore needs the
// section as well as the code.
constexpr TPropRow kSqlProps[] = {
    {"a1", "QueryName", "accept", "", "f", "sqlid"},
    {"a2", "SqlText", "others", "sqltext", "f", ""},
    {"a3", "RelationField", "accept", "", "f", ""},
    {"a4", "SqlType", "Select", "!ReportSQL,ParamSQL,UtilSQL,FunctionSQL,TreeSQL", "f", "ReportSQL"},
};

// The elements come out in row order, not in code order: "a2" and "a3" stand before "a1", and
// "a21" stands between "a8" and "a13". Sorting the rows by code would change the document.
constexpr TPropRow kQueryColProps[] = {
    {"a2", "ColumnName", "accept", "sqlcolumn", "f", ""},
    {"a3", "ColumnHeading", "accept", "", "f", ""},
    {"a1", "QueryName", "accept", "", "f", ""},
    {"a4", "DataType", "select", "!Numeric,Character,Date/Time", "f", "Numeric"},
    {"a5", "Decimals", "accept", "", "f", "0"},
    {"a6", "Expression", "others", "exprdialog", "f", ""},
    {"a7", "RunningTotal", "select", "!True,False", "f", "False"},
    {"a8", "DisplayTotal", "select", "!True,False", "f", "True"},
    {"a21", "Hidden", "select", "!True,False", "f", "False"},
    {"a13", "NoRepeat", "select", "!True,False", "f", "False"},
    {"a10", "ApplyComma", "select", "!True,False", "f", "True"},
    {"a11", "SetFactor", "select", "!True,False", "f", "False"},
    {"a12", "Color", "others", "colordialog", "f", "Clwindow"},
    {"a9", "Font", "others", "fonddialog", "f", "[Arial,8,clBlack,,False,False,False,False]"},
    {"a14", "Alignment", "select", "!Right,Left,Centre", "f", "Left"},
    {"a15", "ColSeparator", "select", "!True,False", "f", "True"},
    {"a16", "ZeroOff", "select", "!True,False", "f", "False"},
    {"a17", "ColumnWidth", "accept", "", "f", "80"},
    {"a18", "DisplayExpression", "others", "displayexprdialog", "f", ""},
    {"a19", "ComputePost", "select", "!True,False", "f", "False"},
    {"a53", "BeforeFill", "select", "", "f", ""},
    {"a54", "Click", "select", "", "f", ""},
    {"a55", "DblClick", "select", "", "f", ""},
    {"a58", "TableName", "accept", "", "f", ""},
    {"a59", "SearchName", "accept", "", "f", ""},
    {"a61", "GroupNo", "accept", "", "f", "0"},
    {"a62", "GroupHeading", "accept", "", "f", ""},
};

// Nearly the same rows as kQueryColProps, so a change to a shared property usually concerns both
// tables. The differences are that "a1" (QueryName) is absent here, "a2" has the description
// "column" instead of "sqlcolumn", "a4" starts as "Character" instead of "Numeric", and "a6"
// starts as "0" instead of empty.
constexpr TPropRow kColumnProps[] = {
    {"a2", "ColumnName", "accept", "column", "f", ""},
    {"a3", "ColumnHeading", "accept", "", "f", ""},
    {"a4", "DataType", "select", "!Numeric,Character,Date/Time", "f", "Character"},
    {"a5", "Decimals", "accept", "", "f", "0"},
    {"a6", "Expression", "others", "exprdialog", "f", "0"},
    {"a7", "RunningTotal", "select", "!True,False", "f", "False"},
    {"a8", "DisplayTotal", "select", "!True,False", "f", "True"},
    {"a21", "Hidden", "select", "!True,False", "f", "False"},
    {"a13", "NoRepeat", "select", "!True,False", "f", "False"},
    {"a10", "ApplyComma", "select", "!True,False", "f", "True"},
    {"a11", "SetFactor", "select", "!True,False", "f", "False"},
    {"a12", "Color", "others", "colordialog", "f", "Clwindow"},
    {"a9", "Font", "others", "fonddialog", "f", "[Arial,8,clBlack,,False,False,False,False]"},
    {"a14", "Alignment", "select", "!Right,Left,Centre", "f", "Left"},
    {"a15", "ColSeparator", "select", "!True,False", "f", "True"},
    {"a16", "ZeroOff", "select", "!True,False", "f", "False"},
    {"a17", "ColumnWidth", "accept", "", "f", "80"},
    {"a18", "DisplayExpression", "others", "displayexprdialog", "f", ""},
    {"a19", "ComputePost", "select", "!True,False", "f", "False"},
    {"a53", "BeforeFill", "select", "", "f", ""},
    {"a54", "Click", "select", "", "f", ""},
    {"a55", "DblClick", "select", "", "f", ""},
    {"a58", "TableName", "accept", "", "f", ""},
    {"a59", "SearchName", "accept", "", "f", ""},
    {"a61", "GroupNo", "accept", "", "f", "0"},
    {"a62", "GroupHeading", "accept", "", "f", ""},
};

// Several codes that the column tables also use mean something else here: "a10" is
// ValidateExpression and not ApplyComma, and "a12" is SaveValue and not Color. "a4" offers the
// same data types as the column tables but has no default, so a new parameter starts without a
// type. The two rows marked "t" stand last.
constexpr TPropRow kParamsProps[] = {
    {"a1", "QueryName", "accept", "", "f", ""},
    {"a0", "Name", "accept", "param", "f", ""},
    {"a2", "ParamCaption", "accept", "", "f", ""},
    {"a4", "DataType", "select", "!Numeric,Character,Date/Time", "f", ""},
    {"a9", "MultiSelect", "select", "!False", "f", "False"},
    {"a6", "Expression", "others", "exprdialog", "f", ""},
    {"a10", "ValidateExpression", "others", "validateexprdialog", "f", ""},
    {"a21", "Hidden", "select", "!True,False", "f", "False"},
    {"a11", "ParamSqlName", "accept", "", "f", ""},
    {"a5", "Decimals", "accept", "", "f", "0"},
    {"a12", "SaveValue", "select", "!True,False", "f", "True"},
    {"a14", "DynamicParam", "select", "!True,False", "f", "False"},
    {"a56", "pvalue", "accept", "", "f", ""},
    {"a13", "ModeOfEntry", "others", "mof", "t", "accept"},
    {"a15", "Dependencies", "accept", "", "t", ""},
};

// Ten rows give nine elements, because "a12" occurs twice. The finished section has "a12" in
// second place, right after "a1", with the caption "LineSeperator", the hide flag "t" and the text
// "False"; nothing of the "CaptionColumn" row is left. Swapping the two rows would leave the
// caption column instead.
constexpr TPropRow kSubtotalsProps[] = {
    {"a1", "BlockedColumn", "select", "blockedcolumn", "f", ""},
    {"a12", "CaptionColumn", "select", "captioncolumn", "f", ""},
    {"a4", "HeaderCaption", "accept", "", "f", ""},
    {"a5", "FooterCaption", "accept", "", "f", ""},
    {"a18", "LineSpace", "select", "!True,False", "f", "False"},
    {"a7", "PageSkip", "select", "!True,False", "f", "False"},
    {"a10", "OpCaption", "accept", "", "t", ""},
    {"a11", "ClCaption", "accept", "", "t", ""},
    {"a13", "TotalOrder", "accept", "", "t", "1"},
    {"a12", "LineSeperator", "select", "!True,False", "t", "False"},
};

// "a15" shares the caption "OptionType" with the "iview" section, but there it offers kinds such
// as "Query" and "Report", while here it is a True/False choice that starts as "False".
constexpr TPropRow kButtonsProps[] = {
    {"a0", "Caption", "accept", "", "f", "button1"},
    {"a21", "Hidden", "select", "!True,False", "f", "False"},
    {"a3", "Details", "others", "detaildialog", "f", ""},
    {"a15", "OptionType", "select", "!True,False", "f", "False"},
    {"a5", "OptionValue", "select", "!True,False", "f", "False"},
};
}  // namespace

// The new root has to be in xml before the first Add method runs, since each of them appends below
// xml's root element. The order of the calls is the order of the sections in the document.
// Afterwards pnode still points to the last section, "buttons".
IXMLDocument TiViewXML::ConstructXML() {
  xml = LoadXMLData("<root></root>");
  AddIviewSection();
  AddSqlSection();
  AddQueryColSection();
  AddColumnSection();
  AddParamsSection();
  AddSubtotalsSection();
  AddButtonsSection();
  return xml;
}

// Writes one property as a child element of node named after its code. All values are strings, so
// the compiler does not notice arguments in the wrong order; note that def comes before hide.
void TiViewXML::WriteProp(IXMLNode node, const std::string& code, const std::string& cap,
                          const std::string& type, const std::string& desc, const std::string& def,
                          const std::string& hide) {
  // The search covers only the children of this section, so "a2" in "sql" never meets "a2" in
  // "iview". Without it a repeated code would add a second element: the 64 rows of "iview" give 63
  // elements because the last row finds the "a51" that is already there.
  IXMLNode p = node.ChildNodes().FindNode(code);
  if (!p) p = node.AddChild(code);
  p.SetAttribute("cap", cap);
  p.SetAttribute("type", type);
  p.SetAttribute("desc", desc);
  p.SetAttribute("hide", hide);
  // The text is set even when the default is empty, as are the four attributes above, so that a
  // second write leaves nothing of the first one behind.
  p.SetText(def);
}

// Appends a new section without looking for an existing one, as the other Add methods do. A second
// call on the same document would add another "iview" element, which is why ConstructXML starts
// from a fresh root.
void TiViewXML::AddIviewSection() {
  pnode = xml->DocumentElement().AddChild("iview");
  for (const TPropRow& r : kIviewProps) WriteProp(pnode, r.Code, r.Cap, r.Type, r.Desc, r.Default, r.Hide);
}

void TiViewXML::AddSqlSection() {
  pnode = xml->DocumentElement().AddChild("sql");
  for (const TPropRow& r : kSqlProps) WriteProp(pnode, r.Code, r.Cap, r.Type, r.Desc, r.Default, r.Hide);
}

void TiViewXML::AddQueryColSection() {
  pnode = xml->DocumentElement().AddChild("querycol");
  // Default and Hide are passed in the order of WriteProp's parameters, which is the reverse of
  // their order in the row.
  for (const TPropRow& r : kQueryColProps) WriteProp(pnode, r.Code, r.Cap, r.Type, r.Desc, r.Default, r.Hide);
}

void TiViewXML::AddColumnSection() {
  pnode = xml->DocumentElement().AddChild("column");
  for (const TPropRow& r : kColumnProps) WriteProp(pnode, r.Code, r.Cap, r.Type, r.Desc, r.Default, r.Hide);
}

void TiViewXML::AddParamsSection() {
  pnode = xml->DocumentElement().AddChild("params");
  for (const TPropRow& r : kParamsProps) WriteProp(pnode, r.Code, r.Cap, r.Type, r.Desc, r.Default, r.Hide);
}

void TiViewXML::AddSubtotalsSection() {
  pnode = xml->DocumentElement().AddChild("subtotals");
  for (const TPropRow& r : kSubtotalsProps) WriteProp(pnode, r.Code, r.Cap, r.Type, r.Desc, r.Default, r.Hide);
}

// Runs last, so "buttons" closes the document. A further section needs its own table, an Add
// method like this one and a call in ConstructXML.
void TiViewXML::AddButtonsSection() {
  pnode = xml->DocumentElement().AddChild("buttons");
  for (const TPropRow& r : kButtonsProps) WriteProp(pnode, r.Code, r.Cap, r.Type, r.Desc, r.Default, r.Hide);
}
