// TGelmarQuery: the iview's parameters. Their values are worked out from
// the definition (defaults, expressions, parameter statements), taken from
// the saved-parameter file or handed over by the caller, and then given to
// the statements, the "{name}" placeholders through the checked
// substitution of the database layer.

#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uSqlValue.h"
#include "db/uXDS.h"
#include "iview/uGelmarQuery.h"
#include "iview/uGelmarQueryText.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

using iview::Prop;

namespace {

// A name that may become one part of a file path.
bool PlainFileName(const std::string& name) {
  // Both separators are refused because either could add a folder level, and ".." is refused
  // anywhere in the name, so "a..b" fails too. An empty name would leave a path part out.
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Variable types are single letters, so a longer type name is cut to its first; the fallback
// avoids indexing an empty string.
char FirstLetter(const std::string& type, char otherwise) {
  return type.empty() ? otherwise : type[0];
}

}  // namespace

// ---- defaults ------------------------------------------------------------------------------

void TGelmarQuery::SetDefaultParamValues() {
  // Values already handed over must not be overwritten by defaults.
  if (ParamsGiven) return;
  TGeneralFunctions& g = *Context();
  for (const auto& r : XParams) {
    const std::string name = Prop(r->TNode, "a0");
    std::string type = Prop(r->TNode, "a4");
    if (type.empty()) type = "C";
    if (g.IsSysVar(name)) continue;
    // The GetParamValue callback is asked first; the value stored in the definition fills in when
    // there is no callback or it returns nothing.
    std::string value = GetParamValue ? GetParamValue(name, type) : "";
    if (value.empty()) value = GetParamValues(name);
    parser->RegisterVar(name, type[0], value);
  }
}

// Returns a56 of the first "params" element with this name, ignoring case, or an empty string. As
// a side effect pnode is left on the document root.
std::string TGelmarQuery::GetParamValues(const std::string& paramname) {
  if (!xml) return "";
  IXMLNode root = xml->DocumentElement();
  pnode = root;
  IXMLNodeList children = root.ChildNodes();
  for (int i = 0; i < children.Count(); ++i) {
    IXMLNode n = children[i];
    if (n.NodeType() == ntElement && n.Attribute("cat") == "params" &&
        SameText(n.NodeName(), paramname))
      return Prop(n, "a56");
  }
  return "";
}

// ---- ProcessParams ------------------------------------------------------------------------

std::string TGelmarQuery::ProcessParams() {
  // An empty return means there is nothing to report. When the parameter window is due, the work
  // passes to EnterParams and no value is worked out here.
  if (displayParamWin && !XParams.empty() && !build) {
    if (EnterParams) EnterParams();
    return "";
  }
  // Saved values replace the whole calculation below. If the file is missing or a name is refused,
  // LoadSavedParams returns false and the values are worked out as usual.
  if (PaginationParamsGiven && LoadSavedParams()) return "";
  Trace("Processing Params");
  std::string result;
  TDBManager* m = dbm ? dbm : QnProvider->dbm;
  std::unique_ptr<TXDS> work = m->GetXDS(nullptr);

  // Given values are registered before the loop, so that CallerParamValue and the expressions of
  // every parameter can see them.
  if (paramvalues) {
    IXMLNodeList given = paramvalues.ChildNodes();
    for (int i = 0; i < given.Count(); ++i) {
      IXMLNode p = given[i];
      if (p.NodeType() != ntElement) continue;
      parser->RegisterVar(p.Attribute("param"), FirstLetter(LowerCase(p.Attribute("datatype")), 'c'),
                          p.Attribute("value"));
    }
  }

  // Parameters are handled in definition order, and each is registered at the end of its turn, so
  // a later expression or statement can use the values of earlier ones.
  for (const auto& r : XParams) {
    IXMLNode n = r->TNode;
    const std::string name = Prop(n, "a0");
    std::string value = CallerParamValue(name);
    if (value == "null") value = "";
    const std::string a6 = Prop(n, "a6");
    // Later sources override earlier ones: the caller's value, then the a6 expression, then the
    // a11 statement. An override counts even when it yields nothing, so a statement without rows
    // blanks the value.
    if (!Trim(a6).empty()) value = EvaluateText(a6);
    if (!Trim(Prop(n, "a11")).empty()) value = ParamSqlValue(*work, n);
    const std::string a10 = Prop(n, "a10");
    if (!Trim(a10).empty()) {
      result = EvaluateText(a10);
      // An a10 result of "t", in either case, means there is nothing to report and becomes empty;
      // other text is kept as the result.
      if (SameText(result, "t")) result = "";
    }
    if (LowerCase(Prop(n, "a12")) == "true") SaveParamValue(name, value);
    std::string type = Prop(n, "a4");
    if (type.empty()) type = "C";
    Trace(name + "[" + type.substr(0, 1) + "]=" + ShownValue(name, value));
    parser->RegisterVar(name, type[0], value);
  }
  return result;
}

std::string TGelmarQuery::CallerParamValue(const std::string& name) {
  // A caller's parser that never heard of the parameter leaves the default
  // registered before in place; it does not wipe it.
  if (ParentParser && ParentParser->IndexOfVar(name) >= 0) return ParentParser->GetVarValue(name);
  return parser->GetVarValue(name);
}

// A failed evaluation gives an empty string, which callers cannot tell from an empty result.
std::string TGelmarQuery::EvaluateText(const std::string& expr) {
  if (!parser->Evaluate(expr)) return "";
  return parser->Value;
}

// The statement of a parameter's a11: the statement of the "sql" node it
// names, or a11 itself.
std::string TGelmarQuery::ParamSqlText(IXMLNode n) {
  const std::string a11 = Trim(Prop(n, "a11"));
  for (const auto& r : XSQLs) {
    IXMLNode s = r->TNode;
    // Only "sql" nodes qualify, and names are compared trimmed and without regard to case, so a11
    // may differ from the node name in both.
    if (s.Attribute("cat") == "sql" && SameText(Trim(s.NodeName()), a11))
      return Trim(StatementText(s.ChildNodes().FindNode("a2")));
  }
  return a11;
}

std::string TGelmarQuery::ParamSqlValue(TXDS& work, IXMLNode n) {
  std::string sql = ParamSqlText(n);
  if (LowerCase(sql).find("{dynamicfilter") != std::string::npos) sql = RemoveDynamicFilters(sql);
  // The dataset is shared by all parameters of one ProcessParams run, so the previous statement is
  // closed before the text changes.
  work.close();
  work.Setbuffered(true);
  work.CDS->CommandText = sql;
  for (int i = 0; i < work.CDS->Params().Count(); ++i) {
    const std::string value = parser->GetVarValue(work.CDS->Params()[i].Name);
    // LastVarType belongs to the latest GetVarValue call, so no other lookup may come between the
    // two lines.
    work.AssignParam(i, value, parser->LastVarType);
  }
  work.open();
  // The statement has run by now whatever a13 says; a13 decides only whether the first field of
  // the first row becomes the value.
  if (work.isempty() || LowerCase(Prop(n, "a13")) != "accept") return "";
  work.first();
  return work.CDS->FieldText(0);
}

void TGelmarQuery::SaveParamValue(const std::string& name, const std::string& value) {
  // Both names serve as element names, so an invalid one is traced and skipped. The trace leaves
  // the value itself out.
  if (!IsValidXMLName(QueryMasterName) || !IsValidXMLName(name)) {
    Trace("The value of the parameter \"" + name + "\" is not kept: no element can take its name");
    return;
  }
  IXMLNode root = xml->DocumentElement();
  IXMLNode master = root.ChildNodes()[QueryMasterName];
  IXMLNodeList children = master.ChildNodes();
  IXMLNode target;
  for (int i = 0; i < children.Count() && !target; ++i)
    if (children[i].NodeType() == ntElement && SameText(children[i].NodeName(), name))
      target = children[i];
  // An existing element is reused, so saving again overwrites the value instead of adding a second
  // element.
  if (!target) target = master.AddChild(name);
  target.SetText(value);
}

// ---- the saved-parameter file -----------------------------------------------------------------

bool TGelmarQuery::LoadSavedParams() {
  TGeneralFunctions& g = *Context();
  // All three names become parts of the path below, so one that could lead to another folder stops
  // the read before the path is built.
  for (const std::string& part : {g.AppName, g.username, fQueryName})
    if (!PlainFileName(part)) {
      Trace("The saved parameters of the iview \"" + fQueryName +
            "\" are not read: the application, user and iview names must be plain file names");
      return false;
    }
  const std::string path = DataFilePath(
      g, g.StartPath + "Params\\" + g.AppName + "\\" + g.username + "\\" + fQueryName + ".xml");
  if (!FileExists(path)) return false;
  IXMLDocument saved = LoadXMLDocument(path);
  IXMLNodeList children = saved->DocumentElement().ChildNodes();
  for (int i = 0; i < children.Count(); ++i) {
    IXMLNode c = children[i];
    if (c.NodeType() != ntElement) continue;
    // An element with "seltable" sets the selection tables and is not read as a parameter, even if
    // it also has "param".
    if (c.HasAttribute("seltable")) {
      g.selectTable = c.Attribute("seltable");
    } else if (c.HasAttribute("param")) {
      const char type = FirstLetter(LowerCase(c.Attribute("datatype")), 'c');
      parser->RegisterVar(c.Attribute("param"), type, c.Attribute("value"));
      // The parent parser gets the value too, because PlaceholderValue asks it first and would
      // otherwise find an older one there.
      if (ParentParser) ParentParser->RegisterVar(c.Attribute("param"), type, c.Attribute("value"));
    }
  }
  return true;
}

// ---- multi-select tables -------------------------------------------------------------------

void TGelmarQuery::GetMultiSelectParamTableForDrillDownIviews() {
  TGeneralFunctions& g = *Context();
  Trace("GetMultiSelectParamTableForDrillDownIviews");
  for (const auto& r : XParams) {
    if (displayParamWin) break;
    if (LowerCase(Prop(r->TNode, "a13")) != "multi select") continue;
    // For a parameter "cust" and a SesCount of 7 the table is "custselection7". The name must be a
    // plain identifier and the table must exist; otherwise the parameter is passed over.
    const std::string table = Prop(r->TNode, "a0") + "selection" + IntToStr(g.SesCount);
    if (!IsSafeIdentifier(table) || !QnProvider->TableFound(table)) continue;
    // Names are appended to what selectTable already holds, such as a value from LoadSavedParams,
    // with a comma only between entries.
    g.selectTable += (g.selectTable.empty() ? "" : ",") + table;
  }
  Trace("Multi Select Table Names : " + g.selectTable);
}

// ---- values into the statements ---------------------------------------------------------------

void TGelmarQuery::SetChangedParamValue() {
  RegisterGroupVars();
  ExecuteQuery();
}

// Looks in QueryList before PQueryList, matching case exactly. The lists keep ownership, so
// callers must not delete the result, and must expect null.
TXDS* TGelmarQuery::FindQuery(const std::string& name) {
  for (auto& q : QueryList)
    if (q->Name == name) return q.get();
  for (auto& q : PQueryList)
    if (q->Name == name) return q.get();
  return nullptr;
}

void TGelmarQuery::AssignParamValues() {
  Trace("Assigning values to IView parameters");
  for (const auto& r : XSQLs) {
    TXDS* q = FindQuery(r->TNode.NodeName());
    if (!q) continue;
    // Placeholders are filled before the parameters are walked, since filling replaces the
    // statement text.
    FillDynamicParams(*q);
    // A date parameter may rewrite the statement, so the list is read anew.
    for (int i = 0; i < q->CDS->Params().Count(); ++i) {
      const std::string name = q->CDS->Params()[i].Name;
      const std::string value = parser->GetVarValue(name);
      const std::string type = parser->LastVarType;
      Trace(name + "(" + type + ")=" + ShownValue(name, value));
      q->AssignParam(i, value, type);
    }
  }
}

// The parent parser's value wins unless it is empty; then the own value is used and copied to the
// parent for later lookups. Unlike CallerParamValue, a variable the parent knows but holds empty
// does not count.
std::string TGelmarQuery::PlaceholderValue(const std::string& name) {
  if (!ParentParser) return parser->GetVarValue(name);
  std::string value = ParentParser->GetVarValue(name);
  if (value.empty()) {
    value = parser->GetVarValue(name);
    if (!value.empty()) ParentParser->RegisterVar(name, FirstLetter(parser->LastVarType, 'c'), value);
  }
  return value;
}

void TGelmarQuery::FillDynamicParams(TXDS& q) {
  if (q.CDS->CommandText.find('{') == std::string::npos) return;
  TSqlConnection* conn = q.Connection ? q.Connection->Driverconnection() : nullptr;
  const std::string kind = q.Connection ? q.Connection->DbType : Context()->dbase;
  // Literals keep their case: 'ABC' must still match ABC.
  const std::string lower = LowerCaseOutsideLiterals(q.CDS->CommandText, kind, BackslashEscapes(q));
  Trace("Filling dynamic params");
  Trace(lower);
  // A value takes a name only where SQL expects one (the dynamic column of
  // a select list, a table after from); elsewhere it goes in as a number or
  // a quoted literal, so that it cannot reach past its place.
  TBracePlacing how;
  how.BlankNameEnds = true;
  // Either fault throws out of PlaceBraceValues before its result is assigned, so the statement
  // keeps its old text.
  how.Fault = [](TBraceFault fault, const std::string&, size_t, const std::string& name) {
    if (fault == TBraceFault::Unclosed) throw ESqlError("Invalid SQL", TSqlErrorKind::InvalidStatement);
    throw ESqlError("Invalid value for {" + name + "} in the SQL text", TSqlErrorKind::InvalidStatement);
  };
  struct TPut {
    std::string Name, Value, Type;
  };
  // Remembers each value as it is looked up, because the columns can be renamed only after the
  // text is complete.
  std::vector<TPut> puts;
  how.ValueOf = [&](const std::string& name) {
    TBraceValue put{PlaceholderValue(name)};
    puts.push_back({name, put.Text, parser->LastVarType});
    return put;
  };
  q.CDS->CommandText = PlaceBraceValues(lower, kind, conn, how);
  // In build mode the statement is filled but the columns keep their placeholder names.
  if (build) return;
  for (TPut& p : puts) {
    const auto dot = p.Value.find('.');
    // Drops the part up to the first dot: "orders.amount" becomes "amount", the name without its
    // table.
    if (dot != std::string::npos) p.Value = p.Value.substr(dot + 1);
    const int at = ColNames.IndexOf(p.Name);
    if (at >= 0) ColNames[at] = p.Value;
    // A column named after the placeholder takes the new name here and in ColNames, so the two
    // lists stay in step. The variable of the old name now holds the new column name. A heading is
    // replaced only if it was empty or repeated the placeholder; one such as "Total" stays.
    for (auto& c : Cols) {
      if (c->columnname != p.Name) continue;
      Trace("Param Name1 : " + p.Name);
      Trace("Param Type1 : " + p.Type);
      Trace("Param Value1 : " + p.Value);
      c->columnname = p.Value;
      parser->RegisterVar(p.Name, 'c', p.Value);
      if (c->ColumnHeading.empty() || c->ColumnHeading == p.Name) c->ColumnHeading = p.Value;
    }
  }
}
