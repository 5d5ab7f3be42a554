// The pictures table "images": the count of the definitions' references to
// each picture, with the unreferenced ones deleted, and the move of the
// pictures from a text column into a binary one; and the release 7.5 step
// that makes the list-view, relation, language, calendar and access tables
// and runs the inbox, definition and picture upgrades.

#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

constexpr const char* kUnit = "uUpdateMgr";

void AddIfSet(std::vector<std::string>& names, const std::string& v) {
  if (!v.empty()) names.push_back(v);
}

// The picture names one definition refers to, in document order.
void PictureNames(const std::string& table, IXMLNode root, std::vector<std::string>& names) {
  if (table == "qnpages") {
    for (const IXMLNode& c : ChildElements(root))
      if (c.Attribute("cat") == "img") names.push_back(c.Attribute("file"));
  } else if (table == "tstructs" || table == "iviews") {
    if (IXMLNode comps = root.ChildNodes().FindNode("comps"))
      for (const IXMLNode& c : ChildElements(comps)) AddIfSet(names, c.Attribute("img"));
  } else if (table == "zyvtree") {
    AddIfSet(names, root.Attribute("gimage"));
    AddIfSet(names, root.Attribute("iimage"));
    for (const IXMLNode& c : ChildElements(root)) AddIfSet(names, c.Attribute("image"));
  }
}

struct TPicture {
  std::string name, blobno;
  bool null = true;
  std::string bytes;
};

// Every row of the pictures table with the bytes of one column.
std::vector<TPicture> Pictures(TDBManager& dbm, const std::string& column) {
  std::vector<TPicture> out;
  std::unique_ptr<TXDS> ds = dbm.GetXDS(nullptr);
  ds->SetSqlText("select name, blobno, " + column + " from images order by name, blobno");
  ds->open();
  for (; !ds->eof(); ds->next()) {
    TPicture p;
    p.name = ds->fieldbyname("name")->AsString();
    p.blobno = ds->fieldbyname("blobno")->AsString();
    const TSqlField f = ds->Fields()->FieldByName(column);
    p.null = f.IsNull();
    if (!p.null) p.bytes = std::string(f.AsBytes());
    out.push_back(std::move(p));
  }
  ds->close();
  return out;
}

}  // namespace

void TupdateMgr::updateimgtable(bool R) {
  // The counts are made with their column: a run after it leaves the
  // pictures and their counts as they are. The definitions are read before
  // the column comes, so that one that cannot be read leaves the step due
  // for the next run, with nothing counted or deleted.
  const char* const addCount = "alter table images add imgcount numeric(3)";
  if (!HasTable("images") || HasField("images", "imgcount")) {
    Ddl(addCount);
    return;
  }
  std::vector<std::string> names;
  for (const char* table : {"qnpages", "tstructs", "iviews", "zyvtree"}) {
    StepPb();
    std::vector<std::string> defs;
    std::unique_ptr<TXDS> ix = zyv->dbm->GetXDS(nullptr);
    ix->SetSqlText(std::string("select name from ") + table + " where blobno=1");
    ix->open();
    for (; !ix->eof(); ix->next()) defs.push_back(ix->fieldbyname("name")->AsString());
    ix->close();
    // A definition that cannot be read raises here, before anything is
    // counted or deleted: its pictures would look unused.
    for (const std::string& d : defs) {
      StepPb();
      IXMLDocument xml = zyv->GetStructure(table, d, "", "");
      IXMLNode root = xml->DocumentElement();
      if (!root) continue;
      PictureNames(table, root, names);
    }
  }
  if (!Ddl(addCount)) return;
  if (R) {
    Send("update images set imgcount = 0");
    for (const std::string& n : names) {
      StepPb();
      if (!n.empty()) Send("update images set imgcount = imgcount+1 where name=" + Quoted(n));
    }
  }
  std::string nullFn = gf().SqlNull;
  if (nullFn.empty())
    if (const TDialect* d = DialectOf(StepKind())) nullFn = d->SqlNull ? d->SqlNull : "";
  Send("delete from images where " + nullFn + "(imgcount,0)=0");
}

void TupdateMgr::ImageUpdate() {
  Trace("Executing ImageUpdate");
  if (!HasTable("images")) return;
  {
    std::unique_ptr<TXDS> probe = zyv->dbm->GetXDS(nullptr);
    probe->SetSqlText("select img from images where 1=2");
    // A table without the picture column has no pictures to move.
    if (!probe->TryOpen() || !probe->Active()) return;
    const TSqlQuery* f = probe->Fields();
    const TFieldType t = f && f->FieldCount() > 0 ? f->FieldDef(0).DataType : ftUnknown;
    const bool binary = t == ftBlob || t == ftOraBlob || t == ftBytes || t == ftVarBytes || t == ftGraphic;
    probe->close();
    if (binary) return;
  }
  // The pictures go into a new binary column, are compared there with the
  // old one, and only then does the old column go: a failure on the way
  // leaves every picture where it was, and the next run copies again.
  StepPb();
  // MS SQL has no blob: its pictures stand in varbinary(MAX), as its
  // other picture columns do.
  Ddl(StepKind() == "ms sql" ? "alter table images add imgtmp varbinary(MAX)" : "alter table images add imgtmp blob");
  for (const TPicture& p : Pictures(*zyv->dbm, "img")) {
    if (p.null) continue;
    std::unique_ptr<TXDS> w = zyv->dbm->GetXDS(nullptr);
    w->WriteBlobValue("imgtmp", "images", "name=" + Quoted(p.name) + " and blobno=" + Quoted(p.blobno), p.bytes);
  }
  const std::vector<TPicture> before = Pictures(*zyv->dbm, "img");
  const std::vector<TPicture> after = Pictures(*zyv->dbm, "imgtmp");
  for (size_t i = 0; i < before.size(); ++i)
    if (i >= after.size() || before[i].null != after[i].null || before[i].bytes != after[i].bytes)
      throw Exception("The picture " + before[i].name +
                      " was not copied whole into the binary column: the pictures were left as they were");
  StepPb();
  Send("alter table images drop column img");
  StepPb();
  Send(StepKind() == "ms sql" ? "exec sp_rename 'images.imgtmp', 'img', 'COLUMN'"
                              : "alter table images rename column imgtmp to img");
}

void TupdateMgr::CreatelViewTable() {
  Trace("Executing CreatelviewTable");
  const std::string kind = StepKind();
  const bool own = OwnForms(kind);
  // On the kinds with their own forms the tables take the shapes the
  // store, the menus and the grants read: list views keyed per user, the
  // access rows spread over blobno with 30-character names, the language
  // rows as the readers of captions use them.
  Ddl("create table lviews (name varchar2(15), caption varchar2(50), username varchar2(30), props clob, blobno numeric(3), updatedon varchar2(25), readonly varchar2(1), updusername varchar2(25), primary key (name,username,blobno))");
  Ddl("create table qnrelations (mstruct varchar2(5), dstruct varchar2(5), mfield varchar2(50), dfield varchar2(50), skey varchar2(1))");
  if (own)
    Ddl("create table qnlanguage (sname varchar2(15), dispname varchar2(30), compname varchar2(50), compcaption varchar2(250), comphint varchar2(250), fontname varchar2(50), fontsize numeric(3))");
  else
    Ddl("create table qnlanguage (lngname VARCHAR2(25), sname VARCHAR2(15), fontname VARCHAR2(30), fontsize number(3), compname VARCHAR2(30), compcaption VARCHAR2(50), comphint VARCHAR2(25), primary key (sname,lngname,compname))");
  Ddl("create table qnpdflanguage (lngname VARCHAR2(25), sname VARCHAR2(15), fontname VARCHAR2(30), fontsize number(3), compname VARCHAR2(30), compcaption VARCHAR2(100), comphint VARCHAR2(1), primary key (sname,lngname,compname))");
  Ddl("create table zyvcal (ZYVCALID NUMBER(38), GELMARDOC CHAR(1), APPROVAL NUMBER(38), APPROVALSTATUS CHAR(1), MAXAPPROVED NUMBER(2), CANCEL CHAR(1), SOURCEID NUMBER(38), MAPNAME VARCHAR2(20), STDATE DATE, STTIME VARCHAR2(10), ENDDATE DATE, ENDTIME VARCHAR2(10), TASK VARCHAR2(80), RECORDID NUMBER(15), ACTIVE VARCHAR2(10), STATUS VARCHAR2(20), INV VARCHAR2(20), TRANSID VARCHAR2(5), UNAMEID NUMBER(15), PAGENAME VARCHAR2(30))");
  if (own)
    Ddl("create table qnuseraccess (rname varchar2(30), sname varchar2(30), stype varchar2(1), props clob, blobno numeric(3), updatedon varchar2(25), primary key (rname,sname,stype,blobno))");
  else
    Ddl("create table qnuseraccess (rname VARCHAR2(20), sname VARCHAR2(15), stype VARCHAR2(1), props clob, blobno numeric(3), updatedon varchar(25), primary key (rname,stype,sname))");
  if (zyv->TableFound("qnroles")) {
    Send("DROP TABLE qnroles");
    // The roles of the old table are gone: the administrator keeps access
    // through the group that sees everything. Once, with the drop. An
    // earlier step of a new project's walk made the table, with no user
    // yet: the operator hears of it only when a user was really moved.
    if (zyv->TableFound("qnusers") &&
        RowsChanged("UPDATE qnusers set usergroup = 'default',groupno=1 where username='admin'") > 0)
      gf().LogError(kUnit, "CreatelViewTable", "qnroles was dropped: the user admin was put into the group default");
  }
  UpdateInbox();
  upgradetstruct();
  ImageUpdate();
  Ddl("ALTER TABLE SEQUENCE ADD (PREFIXFIELD VARCHAR2(30))");
}
