// The product-id conversion: the props of the structure definitions move
// from a text column into a binary one, which the store writes compressed.
// A copy of the old table ("tmp_tstructs") is made first and checked to hold
// every row before the old column goes; a run that stopped half way is
// finished by the next one, which takes the definitions not yet saved in
// the new form from that copy. The copy stays for DownGradeVersion.

#include <memory>
#include <string>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/FieldTypes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

constexpr const char* kUnit = "uUpdateMgr";

// Every definition is listed whatever the user's roles; the administration
// mode of the database manager is on while the definitions are saved. Both
// are put back on every way out.
class TConversionMode {
 public:
  explicit TConversionMode(TGeneralFunctions& g)
      : g_(g), roles_(g.userroles), flag_(g.dbmflag) {
    g.userroles = "default";
    g.dbmflag = "zyvman";
  }
  ~TConversionMode() {
    g_.userroles = roles_;
    g_.dbmflag = flag_;
  }
  TConversionMode(const TConversionMode&) = delete;
  TConversionMode& operator=(const TConversionMode&) = delete;

 private:
  TGeneralFunctions& g_;
  std::string roles_, flag_;
};

enum class TPropsColumn { Missing, Blob, Other };

TPropsColumn PropsColumnOf(TDBManager& dbm) {
  try {
    std::unique_ptr<TXDS> ds = dbm.GetXDS(nullptr);
    ds->SetSqlText("select * from tstructs where 1=2");
    if (!ds->TryOpen()) return TPropsColumn::Missing;
    const TSqlQuery* q = ds->Fields();
    TPropsColumn result = TPropsColumn::Missing;
    if (q && q->FindField("props") >= 0) {
      const TFieldType t = q->FieldByName("props").DataType();
      result = t == ftBlob || t == ftOraBlob ? TPropsColumn::Blob : TPropsColumn::Other;
    }
    ds->close();
    return result;
  } catch (const std::exception&) {
    return TPropsColumn::Missing;
  }
}

long long CountOf(TDBManager& dbm, const std::string& table) {
  std::unique_ptr<TXDS> ds = dbm.GetXDS(nullptr);
  ds->SetSqlText("select count(*) as n from " + table);
  ds->open();
  const long long n = StrToInt64(ds->fieldbyname("n")->AsString());
  ds->close();
  return n;
}

}  // namespace

bool TupdateMgr::PropsIsBlob() { return PropsColumnOf(*zyv->dbm) == TPropsColumn::Blob; }

void TupdateMgr::ConvertStatement(const std::string& sql) {
  StepPb();
  TDBManager& dbm = *zyv->dbm;
  const std::string cn = gf().connectionname;
  const bool own = !dbm.InTransaction();
  if (own) dbm.StartTransaction(cn, true);
  try {
    NoteStatement(sql);
    zyv->ExecSQL(sql, "", "", false);
    Trace("Firing SQL " + sql + " <OK>");
    if (own && dbm.InTransaction()) dbm.Commit(cn);
  } catch (const std::exception& e) {
    if (own && dbm.InTransaction()) {
      try {
        dbm.RollBack(cn);
      } catch (const std::exception&) {
      }
    }
    Trace("Firing SQL " + sql + " <error> " + e.what());
    throw;
  }
}

void TupdateMgr::prodidupdate() {
  Trace("Executing ProdIDUpdate");
  if (prodidupdated || !zyv->TableFound("tstructs")) return;
  const TPropsColumn column = PropsColumnOf(*zyv->dbm);
  const bool blob = column == TPropsColumn::Blob;
  if (!blob) {
    const std::string kind = StepKind();
    const std::string blobType = OwnForms(kind) ? UpgradeColumnType(kind, "blob") : "blob";
    bool added = false;
    if (column == TPropsColumn::Other) {
      // The old column goes only when the copy holds all of it. The copy is
      // made new even of no rows: a copy left by an earlier conversion would
      // bring back, on the way down, definitions removed since.
      CopyWholeTable("tstructs", "tmp_tstructs", "the definitions were not converted");
      // Dropped and added in one statement where the kind takes both: no
      // run stops between them.
      added = OwnForms(kind);
      ConvertStatement(added ? "alter table tstructs drop column props, add props " + blobType
                             : std::string("alter table tstructs drop column props"));
    } else if (!zyv->TableFound("tmp_tstructs")) {
      // A run stopped between the drop and the add: the copy is the source.
      throw Exception("tstructs has no column props and there is no copy tmp_tstructs to convert from");
    }
    if (!added) ConvertStatement("alter table tstructs add props " + blobType);
    zyv->ForgetStructureColumns();
  }
  prodidupdated = ProdIDUpgrade(blob);
  if (!prodidupdated) {
    gf().Ui.Message(kUnit, "prodidupdate", "Product ID not updated properly");
    throw Exception("Product ID not updated properly");
  }
}

void TupdateMgr::CopyWholeTable(const std::string& from, const std::string& to, const std::string& lost) {
  if (zyv->TableFound(to)) ConvertStatement("drop table " + to);
  ConvertStatement("create table " + to + " as select * from " + from);
  const long long rows = CountOf(*zyv->dbm, from);
  const long long copied = CountOf(*zyv->dbm, to);
  if (rows != copied)
    throw Exception("The copy " + to + " holds " + IntToStr(copied) + " of the " + IntToStr(rows) + " rows of " +
                    from + ": " + lost);
}

bool TupdateMgr::ProdIDUpgrade(bool chkupdate) {
  TConversionMode mode(gf());
  TDBManager& dbm = *zyv->dbm;
  const std::string cn = gf().connectionname;
  const bool withCopy = zyv->TableFound("tmp_tstructs");
  IXMLDocument list = zyv->GetAllStructures("tstructs");
  for (const IXMLNode& n : ChildElements(list->DocumentElement())) {
    const std::string name = n.NodeName();
    const std::string caption = n.Text();
    try {
      IXMLDocument xml;
      if (chkupdate) {
        xml = zyv->GetStructure("tstructs", name, "", "");
        // Not yet saved in the new form by a run that stopped: the copy has it.
        if (withCopy && ChildElements(xml->DocumentElement()).empty() &&
            xml->DocumentElement().AttributeCount() == 0)
          xml = zyv->GetStructure("tmp_tstructs", name, "", "");
      } else {
        xml = zyv->GetStructure("tmp_tstructs", name, "", "");
      }
      Trace("Upgrading TStruct " + caption);
      StepPb();
      // Every kind saves inside a transaction of its own: the store reports a
      // failed save of its own transaction only in a service run.
      const bool own = !dbm.InTransaction();
      if (own) dbm.StartTransaction(cn, true);
      try {
        zyv->SetStructure("tstructs", name, caption, xml, false);
        if (own && dbm.InTransaction()) dbm.Commit(cn);
      } catch (...) {
        if (dbm.InTransaction()) {
          try {
            dbm.RollBack(cn);
          } catch (const std::exception&) {
          }
        }
        throw;
      }
    } catch (const std::exception& e) {
      Trace("Error in upgrading tstruct " + caption + "(" + name + ").");
      gf().LogError(kUnit, "ProdIDUpgrade", "Error in upgrading tstruct " + caption + "(" + name + "). " + e.what());
      return false;
    }
  }
  return true;
}

void TupdateMgr::DownGradeVersion() {
  Trace("Executing DownGradeVersion");
  if (!zyv->TableFound("tmp_tstructs")) {
    gf().Ui.Message(kUnit, "DownGradeVersion", "This version cannot downgrade");
    return;
  }
  if (!zyv->TableFound("tstructs")) return;
  // A copy made when there was nothing to copy (a new project) would put an
  // empty table in place of every definition saved since.
  if (CountOf(*zyv->dbm, "tmp_tstructs") == 0 && CountOf(*zyv->dbm, "tstructs") > 0) {
    gf().Ui.Message(kUnit, "DownGradeVersion",
                    "This version cannot downgrade: the copy of the definitions is empty, and the definitions "
                    "saved since would be lost");
    return;
  }
  // The old definitions stand in a table of their own before the current
  // one goes, so that a failure leaves the project with its definitions.
  CopyWholeTable("tmp_tstructs", "tstructs_down", "the definitions were not put back");
  ConvertStatement("drop table tstructs");
  const std::string rename = StatementDialectOf(StepKind()).RenameTableSql;
  ConvertStatement(StringReplace(StringReplace(rename, "{from}", "tstructs_down", true), "{to}", "tstructs", true));
  zyv->ForgetStructureColumns();
}
