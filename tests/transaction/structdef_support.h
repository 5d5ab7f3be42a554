/*
 * Composes small structure documents as XML text, loads them into a TStructDef and writes the
 * loaded model back as text for comparison. Doc and Field build the input, and LightRun owns the
 * manager, connection record and provider that the load works on. Dump writes the structure's own
 * members first, then its frames, fields, fill grids and pop grids in list order, and last the
 * hyperlinks node. All of it goes through one TDump as name=value lines under bracketed heads.
 * Names, order and formatting are thus part of the golden files, and changing them here changes
 * the expected text.
 */
#pragma once
// What the structure model's tests share: the data folder beside this file,
// a canonical text dump of a loaded model, and a run without a database
// connection for the tests whose point is not the database (a field with a
// list SQL gets its dataset; nothing is opened).

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/uQnProvider.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/TestSupport.h"
#include "transaction/uStructDef.h"
#include "tests/support/SourceTree.h"

namespace sdtest {

// The folder is found from the source tree and not from the working directory, so golden files
// written through it land among the sources.
inline std::filesystem::path DataDir() { return qntest::SourceTree() / "tests" / "transaction" / "data"; }

// Binary mode keeps line ends as they are stored, which matters because the text is compared byte
// for byte. A file that cannot be opened gives an empty string, and the comparison with a dump
// then fails.
inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Control characters made visible, so that a dump is one line per member.
inline std::string Esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Three control characters are replaced by two visible ones; other bytes pass through
    // unchanged, so text beyond ASCII stays as stored.
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// A bool sent to a stream directly would appear as 1 or 0 and look like a number in the dump.
inline std::string B(bool b) { return b ? "true" : "false"; }

// A list that was never made and a list without entries are told apart: the first gives a dash,
// the second [0]. Two entries a and b give "[2] a | b".
inline std::string L(const TListPtr& l) {
  if (!l) return "-";
  std::string out = "[" + std::to_string(l->Count()) + "]";
  for (int i = 0; i < l->Count(); ++i) out += (i ? " | " : " ") + Esc((*l)[i]);
  return out;
}

// A dataset by what the model put in it: its rows when it holds data (the
// list values), else its statement and how many parameters it found.
inline std::string DS(const TXDSPtr& q) {
  if (!q) return "-";
  std::string out = q->buffered() ? "buffered" : "unbuffered";
  TClientDataSet* c = q->CDS.get();
  // Being open decides the form. An open dataset shows its rows, and one that was only prepared
  // shows its statement, so dumping does not open anything.
  if (c && c->Active()) {
    out += " rows=[";
    for (int r = 0; r < c->RecordCount(); ++r) {
      // Records are numbered from 1 and the loop from 0. Moving changes the current record of the
      // dataset, even though the dump receives the field as const.
      c->MoveTo(r + 1);
      out += (r ? "|" : "") + c->FieldText(0);
    }
    // Only the first column's text is written out; the column count shows whether there are more.
    return out + "] columns=" + std::to_string(c->FieldCount());
  }
  if (c) out += " sql=\"" + Esc(c->CommandText) + "\" params=" + std::to_string(c->Params().Count());
  return out;
}

// An absent node is tested before its XML is asked for and gives the same dash as an absent list
// or dataset.
inline std::string N(const IXMLNode& n) { return n ? n.XML() : "-"; }

// Collects the dump in one stream. The call operator writes a value as it is, for numbers and text
// already formatted by B, L, DS or N. T is for raw strings, whose line breaks would otherwise
// split an entry over several lines.
class TDump {
 public:
  template <class V>
  void operator()(const char* name, const V& v) {
    out_ << name << "=" << v << "\n";
  }
  void T(const char* name, const std::string& v) { out_ << name << "=" << Esc(v) << "\n"; }
  void Head(const std::string& h) { out_ << "[" << h << "]\n"; }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// The sequence of calls is the line order of the golden files. A member added to TFld shows up in
// the comparison only once it has a line here, and that line changes the dump of each field.
inline void DumpField(TDump& d, const TFld& f) {
  d.T("FieldName", f.FieldName);
  d.T("Tablename", f.Tablename);
  d.T("DataType", f.DataType);
  d.T("ModeofEntry", f.ModeofEntry);
  d.T("Caption", f.Caption);
  d.T("LinkField", f.LinkField);
  d.T("SourceField", f.SourceField);
  d.T("Sourcetable", f.Sourcetable);
  d.T("SourceTransid", f.SourceTransid);
  d.T("CField", f.CField);
  d.T("sgwidth", f.sgwidth);
  d.T("ComponentType", f.ComponentType);
  d("SQL", L(f.SQL));
  d("SearchSQL", L(f.SearchSQL));
  d("displaydetail", L(f.displaydetail));
  d("prefixflds", L(f.prefixflds));
  d("Dependents", L(f.Dependents));
  d.T("DispName", f.DispName);
  d.T("Mask", f.Mask);
  d.T("Pattern", f.Pattern);
  d.T("Hint", f.Hint);
  d.T("DetTransid", f.DetTransid);
  d.T("DetCondition", f.DetCondition);
  d.T("DepFrames", f.DepFrames);
  d.T("DependentTypes", f.DependentTypes);
  d.T("RefOnChngFlds", f.RefOnChngFlds);
  d("FrameNo", f.FrameNo);
  d("Width", f.Width);
  d("Dec", f.Dec);
  d("CurDec", f.CurDec);
  d("Exprn", f.Exprn);
  d("ValExprn", f.ValExprn);
  d("orderno", f.orderno);
  d("searchcol", f.searchcol);
  d("sgheight", f.sgheight);
  d("PopIndex", f.PopIndex);
  d("SourceKey", B(f.SourceKey));
  d("AsGrid", B(f.AsGrid));
  d("NoDuplicate", B(f.NoDuplicate));
  d("Empty", B(f.Empty));
  d("Suggestive", B(f.Suggestive));
  d("hidden", B(f.hidden));
  d("Autoselect", B(f.Autoselect));
  d("readonly", B(f.readonly));
  d("multiline", B(f.multiline));
  d("ClientValidation", B(f.ClientValidation));
  d("HasGridParents", B(f.HasGridParents));
  d("HasHyperLink", B(f.HasHyperLink));
  d("AllowChange", B(f.AllowChange));
  d("DisplayTotal", B(f.DisplayTotal));
  d("HasParams", B(f.HasParams));
  d("SetCarry", B(f.SetCarry));
  d("Refresh", B(f.Refresh));
  d("FromList", B(f.FromList));
  d("ApplyComma", B(f.ApplyComma));
  d("OnlyPositive", B(f.OnlyPositive));
  d("DynamicParams", B(f.DynamicParams));
  d("DispField", B(f.DispField));
  d("IsBtnField", B(f.IsBtnField));
  d("IsParentField", B(f.IsParentField));
  d("RefreshOnChange", B(f.RefreshOnChange));
  d.T("cexp", f.cexp);
  d.T("cvalexp", f.cvalexp);
  // A zero character would put an invisible byte into the text, so it is written as #0.
  d("pwchar", f.pwchar ? std::string(1, f.pwchar) : std::string("#0"));
  // The dataset is described by content, so a field with list values shows its rows and a field
  // with a list SQL shows the statement.
  d("QSelect", DS(f.QSelect));
  d("listvals", L(f.listvals));
  d("deps", L(f.deps));
  d("detmap", L(f.detmap));
  d("pickfields", L(f.pickfields));
  d("pickcaptions", L(f.pickcaptions));
  d("DataRows", L(f.DataRows));
  d("CommaSelection", B(f.CommaSelection));
  d("txtSelection", B(f.txtSelection));
  d("SaveValue", B(f.SaveValue));
  d("SequenceNode", N(f.SequenceNode));
  d("Tabstop", B(f.Tabstop));
  d.T("FontStr", f.FontStr);
  d.T("ColorStr", f.ColorStr);
  d.T("CustType", f.CustType);
  d.T("Separator", f.Separator);
  d.T("Kind", f.Kind);
  // The enum is written as its number, so reordering its values alters the dumps even where the
  // model behaves the same.
  d("PickListMode", static_cast<int>(f.PickListMode));
  d.T("PickListDef", f.PickListDef);
  d("PickRecFound", B(f.PickRecFound));
  d("PickListLevel", f.PickListLevel);
  d("WordSearch", B(f.WordSearch));
  d("FldUX", L(f.FldUX));
}

// Counts and indexes are written as stored, including -1 for a frame without a first field, so a
// shift in field positions is visible here as well as in the field order.
inline void DumpFrame(TDump& d, const TFrm& f) {
  d("FrameNo", f.FrameNo);
  d("Parent", f.Parent);
  d("PageNo", f.PageNo);
  d("PopParent", f.PopParent);
  d("PopIndex", f.PopIndex);
  d("StartIndex", f.StartIndex);
  d("FieldCount", f.FieldCount);
  d("LastFieldNo", f.LastFieldNo);
  d.T("TableName", f.TableName);
  d.T("caption", f.caption);
  d("AsGrid", B(f.AsGrid));
  d("Popup", B(f.Popup));
  d("AllowChange", B(f.AllowChange));
  d("ReadOnly", B(f.ReadOnly));
  d("AllowEmpty", B(f.AllowEmpty));
  d("HasDataRows", B(f.HasDataRows));
  d("AllowAddRow", B(f.AllowAddRow));
  d("AllowDeleteRow", B(f.AllowDeleteRow));
  // Handlers and components are reduced to whether they are there, because an address would differ
  // from run to run.
  d("PopupOn", f.PopupOn ? "set" : "-");
  d("OnValidate", f.OnValidate ? "set" : "-");
  d("Comp", f.Comp ? "set" : "-");
  d.T("ActRowDeps", f.ActRowDeps);
  d.T("jsonstr", f.jsonstr);
  d.T("mustloadsql", f.mustloadsql);
}

inline void DumpFillGrid(TDump& d, const TFg& g) {
  d.T("fname", g.fname);
  d.T("name", g.name);
  d.T("SQLText", g.SQLText);
  d.T("colwidths", g.colwidths);
  d.T("Groupfield", g.Groupfield);
  d.T("SelectOn", g.SelectOn);
  d.T("FooterStr", g.FooterStr);
  d.T("VExp", g.VExp);
  d.T("ParamNames", g.ParamNames);
  d("Map", L(g.Map));
  d("Caps", L(g.Caps));
  d("FromIView", B(g.FromIView));
  d("MultiSelect", B(g.MultiSelect));
  d("AutoShow", B(g.AutoShow));
  d("ValidateRow", B(g.ValidateRow));
  d("HasParams", B(g.HasParams));
  d("DynamicParams", B(g.DynamicParams));
  d("ExecuteOnSave", B(g.ExecuteOnSave));
  d("firmbind", B(g.firmbind));
  d("SelectAllRows", B(g.SelectAllRows));
  d("TargetFrame", g.TargetFrame);
  d("SourceFrame", g.SourceFrame);
  d("AddRows", g.AddRows);
  // Goes last, after the members that describe the grid, and uses the same form as the QSelect of
  // a field.
  d("q", DS(g.q));
}

// Parent is dumped both as text and, in ParentFrameNo, as the number worked out for it, so a wrong
// translation between the two can be seen.
inline void DumpPopGrid(TDump& d, const TPopgrid& p) {
  d("FrameNo", p.FrameNo);
  d("ParentFrameNo", p.ParentFrameNo);
  d("PopAt", p.PopAt);
  d.T("Heading", p.Heading);
  d.T("Parent", p.Parent);
  d.T("ParentField", p.ParentField);
  d.T("Popcond", p.Popcond);
  d.T("ShowButtons", p.ShowButtons);
  d.T("inode", p.inode);
  d.T("keyCols", p.keyCols);
  d.T("DispField", p.DispField);
  d.T("SumFormat", p.SumFormat);
  d.T("Delimiter", p.Delimiter);
  d("AutoShow", B(p.AutoShow));
  d("FirmBind", B(p.FirmBind));
  d("AutoFillFld", B(p.AutoFillFld));
  d("AutoFill", L(p.AutoFill));
}

// Takes the model after its load and expects its document to be still attached, since the last
// part is read from there.
inline std::string Dump(const TStructDef& s) {
  TDump d;
  d.Head("structure");
  // The current field is a pointer that may be null; its name is written in place of an address.
  d("fld", s.fld ? s.fld->FieldName : "-");
  d("ExprSetList", L(s.ExprSetList));
  d("TrackFieldsList", L(s.TrackFieldsList));
  d("ParentList", L(s.ParentList));
  d("PopParentList", L(s.PopParentList));
  d("ImgFldList", L(s.ImgFldList));
  d.T("framenames", s.framenames);
  d.T("gridstring", s.gridstring);
  d.T("NoChange", s.NoChange);
  d.T("DocDateField", s.DocDateField);
  d.T("PrimaryTable", s.PrimaryTable);
  d.T("Caption", s.Caption);
  d.T("Transid", s.Transid);
  d.T("treetables", s.treetables);
  d.T("treeparents", s.treeparents);
  d.T("tree", s.tree);
  d.T("primaryfield", s.primaryfield);
  d.T("savecontrol", s.savecontrol);
  d.T("delcontrol", s.delcontrol);
  d.T("tables", s.tables);
  d.T("PrimaryFields", s.PrimaryFields);
  d("fcount", s.fcount);
  d("framecount", s.framecount);
  d("ActiveRow", s.ActiveRow);
  d("FailCount", s.FailCount);
  d("ActiveFrame", s.ActiveFrame);
  d("ActiveField", s.ActiveField);
  d("NormalFrames", s.NormalFrames);
  // Like the provider below, this is dumped as present or absent, since its identity has no stable
  // text.
  d("propsxml", s.propsxml ? "set" : "-");
  d("qnprovider", s.qnprovider ? "set" : "-");
  d("track", B(s.track));
  d("TrackAllFields", B(s.TrackAllFields));
  d("HasDetStruct", B(s.HasDetStruct));
  d("attach", B(s.attach));
  d("sdraft", B(s.sdraft));
  d("LastFieldNo", s.LastFieldNo);
  d.T("SchemaName", s.SchemaName);
  d.T("MastFrameNos", s.MastFrameNos);
  d.T("stype", s.stype);
  d("HasViewImgFlds", B(s.HasViewImgFlds));
  d("HasImage", B(s.HasImage));
  d("HasImgPath", B(s.HasImgPath));
  d.T("NoEmptyImgFlds", s.NoEmptyImgFlds);
  d("track_chng", B(s.track_chng));
  d("oldfields", L(s.oldfields));
  d.T("DynamicLabels", s.DynamicLabels);
  d("HasWorkFlow", B(s.HasWorkFlow));
  d("HasPickListFlds", B(s.HasPickListFlds));
  // The head carries the list position, not FrameNo. With frames 1 and 3 the second is headed
  // "frame 1" and has FrameNo=3 beneath it.
  for (int i = 0; i < s.frames.Count(); ++i) {
    d.Head("frame " + std::to_string(i));
    DumpFrame(d, *s.frames[i]);
  }
  for (int i = 0; i < s.flds.Count(); ++i) {
    d.Head("field " + std::to_string(i));
    DumpField(d, *s.flds[i]);
  }
  for (int i = 0; i < s.fgs.Count(); ++i) {
    d.Head("fillgrid " + std::to_string(i));
    DumpFillGrid(d, *s.fgs[i]);
  }
  for (int i = 0; i < s.popgrids.Count(); ++i) {
    d.Head("popgrid " + std::to_string(i));
    DumpPopGrid(d, *s.popgrids[i]);
  }
  // The links are read from the document and not from a member of the model. Without such a node
  // under the root the entry is a dash.
  IXMLNode links = s.XML()->DocumentElement().ChildNodes().FindNode("hyperlinks");
  d.Head("hyperlinks");
  d("node", N(links));
  return d.Text();
}

// A service run of a manager with a connection record but no server: a
// dataset can be made on it, never opened. The list values of a kind
// without a template query (PostgreSQL) are built without opening either.
class LightRun : public qntest::TempStartFolder {
 protected:
  // The record is completed before the provider is made: the scripted connection goes into it, the
  // manager points at it, and only then does TQnProvider get the manager.
  LightRun() {
    dbmtest::ServiceRun(mgr, StartPath());
    auto r = std::make_unique<TConnection>();
    r->ConnectionName = "light";
    r->DbType = "postgre";
    r->Driver = "dbx";
    // The store probes its primary table's columns: a scripted connection
    // answers with the key column alone.
    auto fake = std::make_unique<TFakeConnection>();
    // Opening and scripting happen while the local pointer still owns the connection; after the
    // move into the record it is empty.
    fake->Open({});
    fake->Returns("id=0", {FakeColumn("hdrid")}, {});
    r->dbx = std::move(fake);
    // The plain pointer has to be taken before the next line moves r away. The object itself stays
    // where it is, with Connections as its owner, so the pointer remains good.
    mgr.Connection = r.get();
    mgr.Connect->Connections.push_back(std::move(r));
    // Names the same database kind as DbType in the record, so both sources agree when code asks
    // for it.
    mgr.gf->dbase = "postgre";
    mgr.gf->username = "ravi";
    // Debug messages are gathered in memory, where a test can look at them.
    mgr.gf->DoDebug->Msg = [this](const std::string& s) { trace.push_back(s); };
    prov = std::make_unique<TQnProvider>(&mgr);
  }
  // The name arguments are empty and the document is handed over, so nothing is looked up in the
  // store. Errors of the constructor pass through to the test. The model is given the provider's
  // plain pointer and should not outlive the fixture.
  std::unique_ptr<TStructDef> Load(const std::string& xml) {
    return std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLData(xml));
  }
  // Does the same for a file in the data folder, named with its extension.
  std::unique_ptr<TStructDef> LoadFile(const std::string& name) {
    return std::make_unique<TStructDef>(prov.get(), "", "", "", LoadXMLDocument((DataDir() / name).string()));
  }
  // Reads the log at the time of the call, so call it after the load whose message is wanted.
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  TDBManager mgr;
  // Declared after mgr and therefore destroyed before it, as it was built on the manager's
  // address.
  std::unique_ptr<TQnProvider> prov;
  std::vector<std::string> trace;
};

// The smallest document the loader takes: a header, a frame, then fields
// and nodes given as text.
inline std::string Doc(const std::string& body, const std::string& frames = "<dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5><a6>False</a6></dc1>") {
  // The order matters: the header is the first child, and a field must follow a frame. When frames
  // lists several, the fields of body come after the last of them. Tests that need fields between
  // frames write the root themselves.
  return "<root><header><a1>t</a1><a2>T</a2></header>" + frames + body + "</root>";
}

// A field node with the required parts. The loader reads the first child of
// a name, so the properties of extra, which come first, stand over these.
inline std::string Field(const std::string& name, const std::string& extra = "", const std::string& type = "c") {
  // The name is used as element name, as a1 and as the caption a2, so it must be a valid XML name.
  // The a22 element is empty but has to be there, since a missing one is an error. Field("q",
  // "<a2>Qty</a2>") has two a2 elements, and the caption is Qty.
  return "<" + name + " cat=\"field\">" + extra + "<a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>10</a4><a5>0</a5><a6>to be entered</a6><a15>True</a15><a7><a22/></a7></" + name + ">";
}

}  // namespace sdtest
