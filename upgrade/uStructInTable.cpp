/*
 * Rewrites structure definitions as rows of plain SQL tables. saveallstruct gathers the names and
 * hands each to Structwise, which loads the model into sdef, deletes the old rows and runs the
 * five writers inside one transaction. Fields, frames and fill grids are read from the model's
 * typed lists, the two kinds of map from its XML. The writers share the dataset x and the scratch
 * lists, so they close or clear these before use; pop frames have px because x is then in the
 * middle of a row. An error caught inside a writer costs one item, while one that leaves a writer
 * rolls the whole structure back.
 */
#include "upgrade/uStructInTable.h"

#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStructDef.h"

namespace {

constexpr const char* kUnit = "uStructInTable";

std::string Flag(bool b) { return b ? "T" : "F"; }
// Lower case is used for the flags of zyvpopdc alone; the other tables get "T" and "F", so a query
// has to match the case of its table.
std::string SmallFlag(bool b) { return b ? "t" : "f"; }
// Frame 3 becomes "dc3". The same text goes into zyvflds.dcname, zyvdc.dname and zyvpopdc.dcname,
// which is what lets the rows be joined.
std::string Frame(int no) { return "dc" + IntToStr(no); }

// The text of a property element; a missing one reads as empty.
std::string Value(const IXMLNode& node, const std::string& code) {
  IXMLNode c = node.ChildNodes().FindNode(code);
  return c ? c.Text() : "";
}

// The match is exact: "true", an empty text and a missing element all give "F".
std::string FlagOf(const IXMLNode& node, const std::string& code) {
  return Value(node, code) == "True" ? "T" : "F";
}

// One line per child node of the element: an element's text, a text node's value.
std::vector<std::string> LinesOf(const IXMLNode& element) {
  std::vector<std::string> out;
  // A missing element counts as no lines, so callers may pass the result of FindNode unchecked.
  if (!element) return out;
  IXMLNodeList children = element.ChildNodes();
  for (int i = 0; i < children.Count(); ++i) {
    const IXMLNode c = children[i];
    out.push_back(c.NodeType() == ntElement ? c.Text() : c.NodeValue());
  }
  return out;
}

}  // namespace

TstructInTable::TstructInTable(TQnProvider* Qnpro) : zyv(Qnpro) {
  x = zyv->dbm->GetXDS(nullptr);
  xl = zyv->dbm->GetXDS(nullptr);
  px = zyv->dbm->GetXDS(nullptr);
  const std::string path = DataFilePath(*zyv->dbm->gf, "dataupd.txt");
  // Binary mode keeps the line ends as a bare "\n" on every platform.
  f.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!f) throw Exception("The progress file \"dataupd.txt\" could not be created");
}

// A close may raise, and an exception that left a destructor would end the program, so it is
// swallowed here and the file is still closed.
TstructInTable::~TstructInTable() {
  try {
    if (x) x->close();
    if (xl) xl->close();
    if (px) px->close();
  } catch (...) {
  }
  f.close();
}

// Flushed line by line, so that after a crash the file still shows the item that was being
// written.
void TstructInTable::Line(const std::string& s) {
  f << s << "\n";
  f.flush();
}

// Quotes a value in the way the connected database expects; without a connection the dialect is
// chosen from an empty kind. Names put into a where text here go through this method.
std::string TstructInTable::Q(const std::string& s) const {
  const std::string kind = zyv->dbm->Connection ? LowerCase(zyv->dbm->Connection->DbType) : "";
  return QuoteLiteral(StatementDialectOf(kind), s);
}

// Touches neither ErrMsg nor the transaction: rows already written for the structure stay and are
// committed by Structwise. ItemFailed remains set until saveallstruct starts again.
void TstructInTable::ItemError(const std::string& method, const std::string& item, const std::string& message) {
  ItemFailed = true;
  if (zyv) zyv->dbm->gf->LogError(kUnit, method, message);
  Line("Error in - " + item + ": " + message);
}

// Fills a long text column of a row that is already there, found by the where text. The row must
// therefore be posted first, and x must not hold an unposted one, since it is closed here.
void TstructInTable::Memo(const std::string& column, const std::string& table, const std::string& where,
                          const std::string& text) {
  x->close();
  x->WriteStream(column, table, where, text);
}

std::string TstructInTable::saveallstruct() {
  ErrMsg.clear();
  ItemFailed = false;
  // The names are read to the end and the dataset closed before any structure is converted,
  // because Structwise commits and opens transactions of its own.
  std::vector<std::string> names;
  xl->close();
  xl->SetSqlText("select name from tstructs");
  xl->open();
  for (; !xl->eof(); xl->next()) names.push_back(xl->fieldbyname("name")->AsString());
  xl->close();
  // Names as stored; a definition spread over several rows is listed once.
  std::vector<std::string> seen;
  for (const std::string& n : names) {
    bool dup = false;
    // Compared exactly, so names that differ only in case count as two structures. The order of
    // first appearance is kept: a, b, a gives a, b.
    for (const std::string& s : seen) dup |= s == n;
    if (dup) continue;
    seen.push_back(n);
    Structwise(n);
  }
  // Both are needed: ErrMsg tells of a structure that failed as a whole, ItemFailed of a single
  // item inside one that was otherwise committed.
  return ErrMsg.empty() && !ItemFailed ? "Data generated successfully"
                                       : "Error in data generation. Please refer 'dataupd.txt' file.";
}

void TstructInTable::Structwise(const std::string& name) {
  TDBManager& dbm = *zyv->dbm;
  const std::string cn = dbm.gf->connectionname;
  try {
    // Work still open on entry is committed first, so that a rollback below undoes this structure
    // alone. A caller must not count on rolling its own changes back after this call.
    if (dbm.InTransaction()) dbm.Commit(cn);
    Line("Updating tstruct " + name);
    // Loaded before the transaction starts: a definition that cannot be read fails before any row
    // has been deleted.
    sdef = std::make_unique<TStructDef>(zyv, name, "", "");
    // The old rows go with the new ones: a structure that fails keeps them.
    dbm.StartTransaction(cn);
    DeleteStructRows(name);
    saveflds(name);
    saveDC(name);
    saveMDMaps(name);
    saveGenmaps(name);
    saveFillgrid(name);
    dbm.Commit(cn);
  } catch (const std::exception& e) {
    if (zyv) dbm.gf->LogError(kUnit, "Structwise", e.what());
    // The transaction may not have begun yet, as when the model failed to load. A failing rollback
    // is ignored so that the first error is the one reported.
    if (dbm.InTransaction()) {
      try {
        dbm.RollBack(cn);
      } catch (const std::exception&) {
      }
    }
    ErrMsg = "Error in - " + name + ": " + e.what();
    Line(ErrMsg);
  }
  // The model lives only for this call, after a failure too; the writers use sdef without a null
  // check.
  sdef.reset();
}

// Clears every table the writers fill. A table added to a writer has to be added to this list as
// well, or each run would leave another copy of its rows.
void TstructInTable::DeleteStructRows(const std::string& name) {
  for (const char* table : {"zyvflds", "zyvdc", "zyvpopdc", "zyvmdmaps", "zyvgenmaps", "zyvgenmapdtl",
                            "zyvfillgrid", "zyvfgdtl"})
    zyv->ExecSQL(std::string("delete from ") + table + " where tstruct = " + Q(name), "", "", false);
}

// One zyvflds row per field, then the field's SQL as a second step, since Memo needs the posted
// row. A field that fails is noted and the next one is tried.
void TstructInTable::saveflds(const std::string& name) {
  for (int i = 0; i < sdef->flds.Count(); ++i) {
    const TFld& fl = *sdef->flds[i];
    try {
      x->close();
      // sl is shared by the writers; without the clear a field that has no SQL would be given the
      // text of the field before it.
      sl.Clear();
      Line(" Updating Field :" + fl.FieldName);
      x->Append("zyvflds");
      x->Submit("tstruct", name, "c");
      x->Submit("itype", "Fields", "c");
      x->Submit("fname", fl.FieldName, "c");
      x->Submit("caption", fl.Caption, "c");
      x->Submit("datatype", fl.DataType, "c");
      // Type "t" is written with the fixed width 99999 whatever its own width; a "c" field of
      // width 20 is written as "20".
      x->Submit("datawidth", fl.DataType == "t" ? "99999" : IntToStr(fl.Width), "n");
      x->Submit("modeofentry", fl.ModeofEntry, "c");
      x->Submit("expression", fl.cexp, "c");
      x->Submit("valexpr", fl.cvalexp, "c");
      x->Submit("srctf", fl.Sourcetable, "c");
      x->Submit("srcfld", fl.SourceField, "c");
      x->Submit("flddecimal", IntToStr(fl.Dec), "n");
      x->Submit("dcname", Frame(fl.FrameNo), "c");
      x->Submit("hidden", Flag(fl.hidden), "c");
      x->Submit("readonly", Flag(fl.readonly), "c");
      x->Submit("savevalue", Flag(fl.SaveValue), "c");
      x->Submit("ordno", IntToStr(fl.orderno), "n");
      x->Submit("customdatatype", fl.CustType, "c");
      x->Submit("stype", sdef->stype, "c");
      x->Post();
      if (fl.SQL) sl.SetText(fl.SQL->Text());
      if (!sl.Text().empty())
        Memo("fldsql", "zyvflds", "tstruct=" + Q(name) + "and FName=" + Q(fl.FieldName), sl.Text());
    } catch (const std::exception& e) {
      ItemError("saveflds", fl.FieldName, e.what());
    }
  }
}

// One zyvdc row per frame. The row of a popup frame stays unposted in x while SavePopDc writes the
// matching zyvpopdc row through px.
void TstructInTable::saveDC(const std::string& name) {
  x->close();
  for (int i = 0; i < sdef->frames.Count(); ++i) {
    const TFrm& fr = *sdef->frames[i];
    try {
      x->close();
      x->Append("zyvdc");
      x->Submit("tstruct", name, "c");
      x->Submit("dname", Frame(fr.FrameNo), "c");
      Line("  Updating DC: " + Frame(fr.FrameNo));
      x->Submit("dcno", IntToStr(fr.FrameNo), "n");
      x->Submit("caption", fr.caption, "c");
      x->Submit("tablename", fr.TableName, "c");
      x->Submit("asgrid", Flag(fr.AsGrid), "c");
      x->Submit("allowchange", Flag(fr.AllowChange), "c");
      x->Submit("allowempty", Flag(fr.AllowEmpty), "c");
      x->Submit("popup", Flag(fr.Popup), "c");
      if (fr.Popup) {
        // With two pop frames only the indexes 0 and 1 are valid. A bad index is noted as a failed
        // item, and the frame's own row is still posted.
        if (fr.PopIndex < 0 || fr.PopIndex >= sdef->popgrids.Count())
          ItemError("SavePopDc", name, "The pop frame of " + Frame(fr.FrameNo) + " is not defined");
        else
          SavePopDc(name, sdef->popgrids[fr.PopIndex]);
      }
      x->Post();
    } catch (const std::exception& e) {
      ItemError("saveDC", Frame(fr.FrameNo), e.what());
    }
  }
}

// Catches its own errors, so a failing pop frame does not keep saveDC from posting the frame row
// it has begun.
void TstructInTable::SavePopDc(const std::string& name, TPopgrid* popgrid) {
  try {
    px->close();
    TStringList lines;
    px->Append("zyvpopdc");
    px->Submit("tstruct", name, "c");
    px->Submit("frameno", IntToStr(popgrid->FrameNo), "n");
    px->Submit("dcname", Frame(popgrid->FrameNo), "c");
    px->Submit("parent", popgrid->Parent, "c");
    px->Submit("parentfield", popgrid->ParentField, "c");
    px->Submit("heading", popgrid->Heading, "c");
    px->Submit("popcond", popgrid->Popcond, "c");
    px->Submit("autoshow", SmallFlag(popgrid->AutoShow), "c");
    px->Submit("firmbind", SmallFlag(popgrid->FirmBind), "c");
    px->Submit("keycols", popgrid->keyCols, "c");
    px->Submit("dispfield", popgrid->DispField, "c");
    px->Submit("sumformat", popgrid->SumFormat, "c");
    px->Submit("delimiter", popgrid->Delimiter, "c");
    px->Submit("addrow", SmallFlag(popgrid->AutoFillFld), "c");
    px->Post();
    if (popgrid->AutoFill) lines.SetText(popgrid->AutoFill->Text());
    if (!lines.Text().empty()) {
      // Memo cannot be used here: it closes x, which still holds the unposted row of saveDC.
      px->close();
      px->WriteStream("autofill", "zyvpopdc",
                      "tstruct=" + Q(name) + " and dcname=" + Q(Frame(popgrid->FrameNo)), lines.Text());
    }
  } catch (const std::exception& e) {
    ItemError("SavePopDc", name, e.what());
  }
}

// Writes the zyvfillgrid row, then its SQL, then one zyvfgdtl row for each line of the map. Rows
// posted before an error stay, as the error is caught per fill grid.
void TstructInTable::saveFillgrid(const std::string& name) {
  for (int i = 0; i < sdef->fgs.Count(); ++i) {
    const TFg& g = *sdef->fgs[i];
    try {
      x->close();
      sl.Clear();
      caps.Clear();
      Line("  Updating Fillgrid: " + g.name);
      x->Append("zyvfillgrid");
      x->Submit("tstruct", name, "c");
      x->Submit("fgname", g.name, "c");
      x->Submit("caption", g.fname, "c");
      x->Submit("fromiview", Flag(g.FromIView), "c");
      x->Submit("multiselect", Flag(g.MultiSelect), "c");
      x->Submit("autoshow", Flag(g.AutoShow), "c");
      x->Submit("validat", Flag(g.ValidateRow), "c");
      x->Submit("exeonsave", Flag(g.ExecuteOnSave), "c");
      x->Submit("firmbind", Flag(g.firmbind), "c");
      x->Submit("footer", g.FooterStr, "c");
      x->Submit("valexpr", g.VExp, "c");
      x->Submit("selecton", g.SelectOn, "c");
      x->Submit("tardc", IntToStr(g.TargetFrame), "c");
      x->Submit("srcdc", IntToStr(g.SourceFrame), "c");
      x->Submit("addrows", IntToStr(g.AddRows), "c");
      x->Post();
      if (g.q && g.q->CDS) {
        Memo("fgsql", "zyvfillgrid", "tstruct=" + Q(name) + "and fgName=" + Q(g.name), g.q->CDS->CommandText);
      }
      // From here sl holds the map, one "target=source" pair per line: "qty=oqty" gives tarfld
      // "qty" and srcfld "oqty".
      sl.Clear();
      if (g.Map) sl.SetText(g.Map->Text());
      if (g.Caps) caps.SetText(g.Caps->Text());
      for (int j = 0; j < sl.Count(); ++j) {
        x->close();
        x->Append("zyvfgdtl");
        x->Submit("tstruct", name, "c");
        x->Submit("fgname", g.fname, "c");
        x->Submit("tarfld", sl.Names(j), "c");
        x->Submit("srcfld", sl.ValueFromIndex(j), "c");
        if (caps.Count() > 0) {
          if (j >= caps.Count())
            throw Exception("The fill grid " + g.name + " has no caption for its map line " + IntToStr(j + 1));
          x->Submit("caption", caps.ValueFromIndex(j), "c");
        }
        x->Post();
      }
    } catch (const std::exception& e) {
      ItemError("saveFillgrid", g.name, e.what());
    }
  }
}

// Walks the definition's XML and takes the elements whose "cat" is exactly "mdmap"; the element
// name is the map's key. The row and its purpose text may fail as an item, the map text may not.
void TstructInTable::saveMDMaps(const std::string& name) {
  xml = sdef->XML();
  xnode = xml->DocumentElement();
  x->close();
  for (const IXMLNode& child : ChildElements(xnode)) {
    if (child.Attribute("cat") != "mdmap") continue;
    inode = child;
    const std::string map = inode.NodeName();
    try {
      sl.Clear();
      purpose.Clear();
      Line("  Updating mdmap: " + map);
      x->close();
      x->Append("zyvmdmaps");
      x->Submit("tstruct", name, "c");
      x->Submit("mname", map, "c");
      x->Submit("caption", Value(inode, "a2"), "c");
      x->Submit("extended", FlagOf(inode, "a16"), "c");
      x->Submit("mastrans", Value(inode, "a3"), "c");
      x->Submit("masfld", Value(inode, "a4"), "c");
      x->Submit("detfld", Value(inode, "a5"), "c");
      x->Submit("msrcfld", Value(inode, "a6"), "c");
      x->Submit("dtlsrcfld", Value(inode, "a7"), "c");
      x->Submit("mastable", Value(inode, "a8"), "c");
      x->Submit("updatetype", Value(inode, "a9"), "c");
      x->Submit("ctrlfield", Value(inode, "a11"), "c");
      x->Submit("mdappend", FlagOf(inode, "a12"), "c");
      x->Submit("initondel", FlagOf(inode, "a13"), "c");
      x->Submit("onapprove", FlagOf(inode, "a17"), "c");
      x->Submit("onreject", FlagOf(inode, "a18"), "c");
      x->Post();
      for (const std::string& l : LinesOf(inode.ChildNodes().FindNode("a59"))) purpose.Add(l);
      // A purpose made up only of blanks and line ends is not stored.
      if (!Trim(purpose.Text()).empty())
        Memo("purpose", "zyvmdmaps", "tstruct=" + Q(name) + "and MName=" + Q(map), purpose.Text());
    } catch (const std::exception& e) {
      ItemError("saveMDMaps", map, e.what());
    }
    // The map text belongs to the structure: its failure is the structure's.
    cnode = inode.ChildNodes().FindNode("a15");
    // Thrown outside the try above, so it reaches Structwise and undoes all rows of this
    // structure, not just those of the map.
    if (!cnode) throw Exception("Element \"a15\" not found in " + map);
    for (const std::string& l : LinesOf(cnode)) sl.Add(l);
    if (!sl.Text().empty())
      Memo("maptext", "zyvmdmaps", "tstruct=" + Q(name) + " and mname =" + Q(map), sl.Text());
  }
  // These handles are members and would otherwise keep this structure's XML in use after the
  // writer is done.
  cnode = IXMLNode();
  inode = IXMLNode();
  xnode = IXMLNode();
  xml.reset();
}

// Like saveMDMaps it walks the XML, but the whole map is inside the try: a missing "a8" is a
// failed item here, and the other maps are still written.
void TstructInTable::saveGenmaps(const std::string& name) {
  xml = sdef->XML();
  xnode = xml->DocumentElement();
  for (const IXMLNode& child : ChildElements(xnode)) {
    // Declared outside the try so that the handler can name the map; it is still empty if the
    // failure comes before "a1" is read.
    std::string gname;
    try {
      x->close();
      if (child.Attribute("cat") != "genmap") continue;
      inode = child;
      const std::string element = inode.NodeName();
      sl.Clear();
      purpose.Clear();
      post.Clear();
      gname = Value(inode, "a1");
      Line("  Updating GenMap: " + gname);
      x->Append("zyvgenmaps");
      x->Submit("tstruct", name, "c");
      x->Submit("gname", gname, "c");
      x->Submit("caption", Value(inode, "a2"), "c");
      x->Submit("zyvschema", Value(inode, "a7"), "c");
      x->Submit("basedondc", Value(inode, "a4"), "c");
      x->Submit("ctrlfldname", Value(inode, "a5"), "c");
      x->Submit("targettstr", Value(inode, "a3"), "c");
      x->Submit("active", FlagOf(inode, "a6"), "c");
      x->Submit("onapprove", FlagOf(inode, "a17"), "c");
      x->Submit("onreject", FlagOf(inode, "a18"), "c");
      x->Post();
      for (const std::string& l : LinesOf(inode.ChildNodes().FindNode("a59")))
        if (!l.empty()) purpose.Add(l);
      if (!purpose.Text().empty())
        Memo("purpose", "zyvgenmaps", "tstruct=" + Q(name) + "and GName=" + Q(element), purpose.Text());
      for (const std::string& l : LinesOf(inode.ChildNodes().FindNode("a9"))) post.Add(l);
      if (!post.Text().empty())
        Memo("onpost", "zyvgenmaps", "tstruct=" + Q(name) + "and GName=" + Q(element), post.Text());
      cnode = inode.ChildNodes().FindNode("a8");
      if (!cnode) throw Exception("Element \"a8\" not found in " + element);
      // Each child of "a8" becomes one detail row: its element name is the target field, its text
      // the source field, and its attributes fill the other columns. A child named qty with the
      // text oqty gives tarfld "qty" and srcfld "oqty".
      for (const IXMLNode& d : ChildElements(cnode)) {
        x->close();
        x->Append("zyvgenmapdtl");
        x->Submit("tstruct", name, "c");
        x->Submit("gname", gname, "c");
        x->Submit("tarfld", d.NodeName(), "c");
        x->Submit("srcfld", d.Text(), "c");
        x->Submit("trow", d.Attribute("trow"), "n");
        x->Submit("srow", d.Attribute("srow"), "n");
        x->Submit("control", d.Attribute("control"), "c");
        x->Submit("dgroup", d.Attribute("group"), "c");
        x->Submit("dtype", d.Attribute("type"), "c");
        x->Submit("field", d.Attribute("field"), "c");
        x->Submit("ord", d.Attribute("ord"), "c");
        x->Submit("id", d.Attribute("id") == "True" ? "T" : "F", "c");
        x->Post();
      }
    } catch (const std::exception& e) {
      ItemError("saveGenMaps", gname, e.what());
    }
  }
  cnode = IXMLNode();
  inode = IXMLNode();
  xnode = IXMLNode();
  xml.reset();
}
