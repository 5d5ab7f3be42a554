// Steps that rewrite stored definitions: column alignment of iviews, print
// and PDF marks of structures, the menu-page order and its move into the
// page table, the page contents and page types, the tree-view columns, and
// the hand-over to the definition upgrade and the field dependencies.
//
// Lists of definitions are taken with the roles "default", so that every
// definition is reached whatever the user's own roles. A definition is
// saved only when the step changed it, so a step run again writes nothing.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uStructUpgrade.h"
#include "upgrade/uUpdateDependencies.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeCatalogue.h"

namespace {

bool SecondForm(const std::string& kind) { return kind == "ms sql" || kind == "mysql"; }

class TRolesDefault {
 public:
  explicit TRolesDefault(TGeneralFunctions& g) : g_(g), saved_(g.userroles) { g.userroles = "default"; }
  ~TRolesDefault() { g_.userroles = saved_; }
  TRolesDefault(const TRolesDefault&) = delete;
  TRolesDefault& operator=(const TRolesDefault&) = delete;

 private:
  TGeneralFunctions& g_;
  std::string saved_;
};

struct TListed {
  std::string name, caption;
};

std::vector<TListed> Listed(TQnProvider& zyv, const std::string& kind) {
  TRolesDefault roles(*zyv.dbm->gf);
  std::vector<TListed> out;
  IXMLDocument list = zyv.GetAllStructures(kind);
  for (const IXMLNode& n : ChildElements(list->DocumentElement())) out.push_back({n.NodeName(), n.Text()});
  return out;
}

// The values of one column of a query's rows, read before anything else runs.
std::vector<std::vector<std::string>> RowsOf(TDBManager& dbm, const std::string& sql,
                                            const std::vector<std::string>& columns) {
  std::vector<std::vector<std::string>> out;
  std::unique_ptr<TXDS> ds = dbm.GetXDS(nullptr);
  ds->SetSqlText(sql);
  ds->open();
  for (; !ds->eof(); ds->next()) {
    std::vector<std::string> row;
    for (const std::string& c : columns) row.push_back(ds->fieldbyname(c)->AsString());
    out.push_back(std::move(row));
  }
  ds->close();
  return out;
}

}  // namespace

std::string TupdateMgr::Quoted(const std::string& s) const {
  return QuoteLiteral(StatementDialectOf(StepKind()), s);
}

void TupdateMgr::alignmentcorrection() {
  Trace("Executing AlignmentCorrection");
  for (const TListed& iv : Listed(*zyv, "iviews")) {
    IXMLDocument xml = zyv->GetStructure("iviews", iv.name, "", "");
    IXMLNode root = xml->DocumentElement();
    const std::string before = root.XML();
    for (const IXMLNode& c : ChildElements(root)) {
      const std::string cat = c.Attribute("cat");
      if (cat != "querycol" && cat != "column") continue;
      IXMLNode col = c;
      const std::string t = col.ChildNode("a4").Text();
      if (t != "n" && LowerCase(t) != "numeric") col.ChildNode("a14").SetText("Left");
    }
    if (root.XML() != before) SaveDefinition(*zyv, "iviews", iv.name, iv.caption, xml);
  }
}

bool TupdateMgr::PrintFormFound(const std::string& name) {
  std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
  ds->Setbuffered(true);
  ds->CDS->CommandText = "select distinct caption,name,printdoctype from prints where " + gf().SQLLower +
                         "(sname) = " + Quoted("t" + LowerCase(Trim(name)));
  ds->open();
  const bool found = !ds->eof();
  ds->close();
  return found;
}

void TupdateMgr::updateprintform() {
  Trace("Executing UpdatePrintForm");
  for (const TListed& ts : Listed(*zyv, "tstructs")) {
    IXMLDocument xml = zyv->GetStructure("tstructs", ts.name, "", "");
    IXMLNode root = xml->DocumentElement();
    const std::string pform = PrintFormFound(ts.name) ? "yes" : "no";
    if (root.HasAttribute("pform") && root.Attribute("pform") == pform) continue;
    root.SetAttribute("pform", pform);
    SaveDefinition(*zyv, "tstructs", ts.name, ts.caption, xml);
  }
}

void TupdateMgr::createpageOrder() {
  Trace("Executing CreatePageOrder");
  // Once only: a second run would drop the page columns the page-order
  // move has filled since and rebuild the order without its headings.
  if (Exists("select name from qnprops where name = 'pageorder'")) return;
  IXMLDocument order = LoadXMLData("<root></root>");
  IXMLNode oroot = order->DocumentElement();
  try {
    for (const auto& row : RowsOf(*zyv->dbm, "select name,img,visible,caption from qnpages where blobno=1 ",
                                  {"name", "img", "visible", "caption"})) {
      IXMLDocument page = zyv->GetStructure("qnpages", row[0], "", "");
      IXMLNode root = page->DocumentElement();
      root.SetAttribute("img", row[1]);
      root.SetAttribute("visible", row[2]);
      SaveDefinition(*zyv, "qnpages", row[0], row[3], page);
      IXMLNode o = oroot.AddChild(row[0]);
      o.SetText(row[3]);
      o.SetAttribute("img", row[1]);
      o.SetAttribute("visible", row[2]);
    }
    order->SaveToFile(DataFilePath(gf(), "pageorder.xml"));
    SaveDefinition(*zyv, "qnprops", "pageorder", "pageorder", order);
  } catch (const std::exception& e) {
    Trace(std::string("Firing SQL - select * from qnpages where blobno=1 order by ordno  <error> ") + e.what());
    throw;
  }
  const std::string kind = StepKind();
  if (!OwnForms(kind)) {
    Send("ALTER TABLE QNPAGES DROP (IMG,VISIBLE,ORDNO)");
  } else {
    // Those there go in one statement.
    std::vector<std::string> there;
    std::string drops;
    for (const char* c : {"img", "visible", "ordno"}) {
      if (!HasField("qnpages", c)) continue;
      there.emplace_back(c);
      drops += std::string(drops.empty() ? "" : ", ") + "drop column " + c;
    }
    if (there.empty()) return;
    SendKnown("alter table qnpages " + drops);
    if (TUpgradeCatalogue* c = Catalogue())
      for (const std::string& column : there) c->ColumnDropped("qnpages", column);
  }
}

void TupdateMgr::upgradetstruct() {
  if (structureUpgraded) return;
  Trace("Executing upgradeTstruct");
  TStructUpgrade su;
  su.zyv = zyv;
  if (pb) su.pb = pb;
  su.Execute();
  structureUpgraded = true;
}

void TupdateMgr::upgradeTree() {
  Trace("Executing upgradeTree");
  const bool second = SecondForm(zyv->dbm->Connection ? zyv->dbm->Connection->DbType : "");
  const std::string vc = second ? "varchar" : "varchar2";
  DdlAll({"alter table zyvtreeviews add img " + vc + "(75)", "alter table zyvtreeviews add type " + vc + "(1)",
          "alter table zyvtreeviewdetails add IMG " + vc + "(75)",
          "alter table zyvtreeviewdetails add TYPE " + vc + "(1)"});
}

void TupdateMgr::UpdateDependencies() {
  TUDependencies d;
  d.Qnprovider = zyv;
  d.UpdateDependencies();
}

namespace {

// The content rows of a page: content name and kind letter, in page order.
std::vector<std::pair<std::string, std::string>> PageContents(IXMLDocument page) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const IXMLNode& c : ChildElements(page->DocumentElement())) {
    const std::string cat = c.Attribute("cat");
    std::string kind, content;
    if (cat == "iview") {
      kind = "i";
      content = c.Attribute("name");
    } else if (cat == "tstruct") {
      kind = "t";
      content = c.Attribute("transid");
    } else if (cat == "tree") {
      kind = "r";
      content = c.Attribute("transid");
    }
    if (!kind.empty() && !content.empty()) rows.emplace_back(content, kind);
  }
  return rows;
}

std::string PageTypeOf(IXMLDocument page) {
  int containers = 0;
  std::string content, last;
  for (const IXMLNode& c : ChildElements(page->DocumentElement())) {
    if (!c.HasAttribute("cat")) continue;
    const std::string cat = LowerCase(c.Attribute("cat"));
    if (cat == "cntr") {
      ++containers;
    } else if (!cat.empty() && std::string("tstructiviewtree").find(cat) != std::string::npos) {
      last = c.NodeName();
      const size_t at = last.find("__");
      content = at == std::string::npos ? std::string() : Trim(last.substr(at + 2));
    }
  }
  if (containers >= 2) return "stem";
  const size_t at = last.find("__");
  const std::string prefix = at == std::string::npos ? last : last.substr(0, at);
  return prefix == "tstruct" ? "t" + content
         : prefix == "view"  ? "i" + content
         : prefix == "tree"  ? "r" + content
                             : content;
}

}  // namespace

void TupdateMgr::FillPageDetail(const std::string& name, IXMLDocument page) {
  Send("delete from qnpagedetail where name = " + Quoted(name));
  for (const auto& [content, kind] : PageContents(page))
    Send("insert into qnpagedetail(name,sname,stype) values (" + Quoted(name) + "," + Quoted(content) + "," +
         Quoted(kind) + ")");
}

void TupdateMgr::Createqnpagedetail() {
  Trace("Creating qnpagedetail table");
  const bool made = Ddl(SecondForm(StepKind())
                            ? "create table qnpagedetail (name varchar(15),sname varchar(15),stype varchar(1))"
                            : "create table qnpagedetail (name varchar2(15),sname varchar2(15),stype varchar2(1))");
  Trace("Updating qnpagedetail table");
  // A page whose rows are as its definition gives them is left alone, so a
  // run again writes nothing; a page replaced since gets its rows anew.
  std::vector<std::vector<std::string>> stored;
  if (!made) stored = RowsOf(*zyv->dbm, "select name, sname, stype from qnpagedetail", {"name", "sname", "stype"});
  std::vector<std::string> done;
  for (const auto& row : RowsOf(*zyv->dbm, "select name from qnpages", {"name"})) {
    if (std::find(done.begin(), done.end(), row[0]) != done.end()) continue;
    done.push_back(row[0]);
    try {
      IXMLDocument page = zyv->GetStructure("qnpages", row[0], "", "");
      if (!made) {
        std::vector<std::pair<std::string, std::string>> have;
        for (const auto& r : stored)
          if (r[0] == row[0]) have.emplace_back(r[1], r[2]);
        auto want = PageContents(page);
        std::sort(have.begin(), have.end());
        std::sort(want.begin(), want.end());
        if (have == want) continue;
      }
      FillPageDetail(row[0], page);
    } catch (const std::exception&) {
      Trace("Error while updating from " + row[0]);
      throw;
    }
  }
}

void TupdateMgr::updatepdfflagtotstructsxml() {
  Trace("Updating pdf Attributes for TStructs");
  Trace("Reading pdfprops table");
  try {
    for (const auto& row : RowsOf(*zyv->dbm, "select distinct transid from pdfprops where blobno = 1", {"transid"})) {
      StepPb();
      IXMLDocument xml = zyv->GetStructure("tstructs", row[0], "", "");
      IXMLNode root = xml->DocumentElement();
      // A layout of a structure that is not stored marks nothing: saving
      // would make a nameless definition.
      if (!root.HasAttribute("name") || root.Attribute("pdf") == "yes") continue;
      root.SetAttribute("pdf", "yes");
      const std::string name = root.Attribute("name"), caption = root.Attribute("caption");
      SaveDefinition(*zyv, "tstructs", name, caption, xml);
      Trace("PDF attributes is set for TStruct " + caption + " - " + name);
    }
  } catch (const std::exception& e) {
    Trace(std::string("error encounterd while executing ") + e.what());
    throw;
  }
}

void TupdateMgr::SetPageType(IXMLDocument page) {
  Send("update qnpages set pagetype=" + Quoted(PageTypeOf(page)) + " where name = " +
       Quoted(page->DocumentElement().Attribute("name")));
}

void TupdateMgr::UpdPageType() {
  Ddl(SecondForm(StepKind()) ? "alter table qnpages add pagetype varchar(15)"
                             : "alter table qnpages add pagetype varchar2(15)");
  // Set where it differs from what the page gives: a page replaced since
  // gets its type again, and a run again writes nothing.
  for (const auto& row : RowsOf(*zyv->dbm, "select name,pagetype from qnpages where blobno =1", {"name", "pagetype"})) {
    std::string props;
    zyv->dbm->ReadMemo("props", "qnpages", "name = " + Quoted(row[0]), props);
    // A heading the page-order move made has no definition and no type.
    IXMLDocument page = LoadXMLData(Trim(props).empty() ? std::string("<root/>") : props);
    if (PageTypeOf(page) == row[1]) continue;
    // The type goes to the row the page was read from, also where its
    // definition does not carry its name.
    if (!page->DocumentElement().HasAttribute("name")) page->DocumentElement().SetAttribute("name", row[0]);
    SetPageType(page);
  }
}

int TupdateMgr::AddPageTreeColumns() {
  const std::vector<std::string> columns = {
      "alter table qnpages add (img varchar2(50))",   "alter table qnpages add (visible char(1))",
      "alter table qnpages add (type char(1))",       "alter table qnpages add (parent varchar2(15))",
      "alter table qnpages add (ordno numeric(3))",   "alter table qnpages add (levelno numeric(3))"};
  for (size_t i = 0; i < columns.size(); ++i) StepPb();
  return static_cast<int>(columns.size()) - DdlAll(columns);
}

void TupdateMgr::UpdatePorderOneTime() {
  if (AddPageTreeColumns() == 6) return;
  if (!Exists("select name from qnprops where name = 'pageorder'")) return;
  std::string text;
  zyv->dbm->ReadMemo("props", "qnprops", "name = 'pageorder'", text);
  IXMLDocument order = LoadXMLData(Trim(text).empty() ? std::string("<root/>") : text);
  int L = 0;
  const std::vector<IXMLNode> items = ChildElements(order->DocumentElement());
  for (size_t i = 0; i < items.size(); ++i) {
    StepPb();
    const IXMLNode& c = items[i];
    const std::string name = c.NodeName();
    const std::string caption = c.Text();
    std::string type, parent;
    if (LowerCase(Trim(name.substr(0, 4))) == "head" || LowerCase(c.Attribute("group")) == "true" ||
        c.Attribute("parent") == "nil") {
      type = "h";
      ++L;
    } else {
      type = "p";
      parent = c.Attribute("parent");
      const size_t dash = parent.find('-');
      if (dash != std::string::npos) {
        // The heading follows "- "; a name right after the "-" keeps its
        // first letter.
        const size_t from = dash + 1 < parent.size() && parent[dash + 1] == ' ' ? dash + 2 : dash + 1;
        parent = parent.substr(from);
      }
      parent = Trim(parent);
    }
    const std::string ordno = IntToStr(static_cast<int64_t>(i + 1));
    const std::string levelno = IntToStr(static_cast<int64_t>(L));
    // The store gives no page definition here: the child's own picture and
    // visibility stand.
    const std::string img = c.Attribute("img"), visible = c.Attribute("visible");
    std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
    ds->SetSqlText("select name from qnpages where name = :pname");
    ds->AssignParam(0, name, "c");
    ds->open();
    const bool stored = !ds->eof();
    ds->close();
    if (!stored)
      Send("insert into qnpages(name,caption,type,parent,img,visible,ordno,levelno,blobno) values( " + Quoted(name) +
           "," + Quoted(caption) + "," + Quoted(type) + "," + Quoted(parent) + "," + Quoted(img) + "," +
           Quoted(visible) + "," + Quoted(ordno) + "," + Quoted(levelno) + ",1)");
    else
      Send("update qnpages set type = " + Quoted(type) + ",parent = " + Quoted(parent) + ",ordno = " + Quoted(ordno) +
           ",levelno = " + Quoted(levelno) + ",img = " + Quoted(img) + ",visible = " + Quoted(visible) +
           " where name = " + Quoted(name));
  }
  // An empty text is no flag either where the kind keeps it apart from null.
  Send(OwnForms(StepKind()) ? "update qnpages set visible = 'F' where visible is null or visible = ''"
                            : "update qnpages set visible = 'F' where visible is null");
}
