#pragma once
// What the bill-of-materials tests share: the stock tests' project database
// and logged connection, with the project's tables of the trees: bomtree
// (the columns of the trees and of the MRP run's tree rows, and the build
// query's rorderno and hasbom), bomtemp, CreateBOM, ApplyRevisions, the work
// table "bomwork", and "bomlines", the source the fixture's "createbom" text
// reads the children of a node from. A provider hands in the document.

#include <memory>
#include <string>
#include <vector>

#include "platform/xml/XmlDom.h"
#include "stock/uBOM.h"
#include "store/uQnProvider.h"
#include "tests/stock/stock_fixture.h"

namespace bomtest {

using Texts = std::vector<std::string>;

// The children of :prmparentid in line order, numbered on from :prmorderno,
// in bomtree's column order; hasbom when the child has lines of its own.
inline std::string CreateBomSql() {
  return "select :prmbomid + 0 as bomid, :prmorderno + row_number() over (order by l.lineno) as orderno, "
         "l.parentid, l.childid, :prmlevelno + 0 as levelno, 1 as parentqty, l.childqty, l.effectivedate, "
         "l.rstatus, l.lineno as rorderno, case when exists (select 1 from bomlines s where s.parentid = "
         "l.childid) then 1 else 0 end as hasbom, l.childid as itemid, l.childqty as bomqty, null as bomtreeid, "
         "0 as leadtime, :prmlevelno + 1 as mlevel, null as mtreeid from bomlines l where l.parentid = "
         ":prmparentid order by l.lineno";
}

// The revision texts: no changed lines; each row of "bomchanges" of the
// item adds its child at its orderno.
inline std::string ReviseTexts() {
  return "<revisemod>select * from bomtree where bomid = :parentid and 1 = 0</revisemod>"
         "<revisecount>select * from bomchanges where parentid = :parentid</revisecount>"
         "<revisenew>select :parentid + 0 as bomid, c.orderno, c.parentid, c.childid, 1 as levelno, 1 as "
         "parentqty, c.childqty, null as effectivedate, null as rstatus, c.orderno as rorderno, 1 as hasbom, "
         "c.childid as itemid, c.childqty as bomqty, null as bomtreeid, 0 as leadtime, 2 as mlevel, null as "
         "mtreeid from bomchanges c where c.parentid = :parentid and c.rno = :rno</revisenew>";
}

// The project's tables of the trees on the kind ("postgre" or "mysql").
inline Texts TreeTables(const std::string& kind) {
  const std::string stamp = kind == "postgre" ? "timestamp" : "datetime";
  const std::string tree =
      "bomid bigint, orderno integer, parentid bigint, childid bigint, levelno integer, parentqty "
      "numeric(12,3), childqty numeric(12,3), effectivedate " + stamp +
      ", rstatus varchar(1), rorderno integer, hasbom integer, itemid bigint, bomqty numeric(12,3), bomtreeid "
      "bigint, leadtime integer, mlevel integer, mtreeid bigint";
  return {"create table bomtree (" + tree + ")", "create table bomtemp (" + tree + ")",
          "create table bomwork (" + tree + ", connectno numeric(5))",
          "create table createbom (itemid bigint, bomaction varchar(10))",
          "create table applyrevisions (parentid bigint, bomid bigint)"};
}

inline std::string BomDocument(const std::string& xbomChildren) {
  return "<root><xbom>" + xbomChildren + "</xbom></root>";
}
inline std::string FullDocument() {
  return BomDocument("<createbom>" + CreateBomSql() + "</createbom>" + ReviseTexts());
}

class BomDb : public stocktest::StockDb {
 protected:
  void OpenBom(const std::string& kind) {
    Open(kind, false);
    if (HasFatalFailure()) return;
    mgr.gf->SesCount = 7;
    mgr.gf->connectionname = "stock";
    const std::string stamp = Pg() ? "timestamp" : "datetime";
    for (const std::string& sql : TreeTables(kind)) Exec(sql);
    Exec("create table bomlines (parentid bigint, childid bigint, lineno integer, childqty numeric(12,3), "
         "effectivedate " + stamp + ", rstatus varchar(1))");
    Exec("create table bomchanges (parentid bigint, childid bigint, childqty numeric(12,3), orderno integer, rno "
         "integer)");
    prov = std::make_unique<TQnProvider>(&mgr);
    bom.dbm = &mgr;
    bom.zyv = prov.get();
  }
  void UseDocument(const std::string& xml) {
    prov->BOMXMLSource = [xml] { return LoadXMLData(xml); };
  }
  void Line(int parent, int child, int lineno, const std::string& qty = "1") {
    Exec("insert into bomlines (parentid, childid, lineno, childqty) values (" + std::to_string(parent) + ", " +
         std::to_string(child) + ", " + std::to_string(lineno) + ", " + qty + ")");
  }
  void Request(int item, const std::string& action) {
    Exec("insert into createbom values (" + std::to_string(item) + ", '" + action + "')");
  }
  // Every row of the result, its columns joined by "|".
  Texts Rows(const std::string& sql) {
    auto r = db->Session().Execute(sql, {});
    Texts out;
    if (!r) return out;
    for (int i = 0; i < r->RowCount(); ++i) {
      std::string row;
      for (int c = 0; c < r->ColumnCount(); ++c) {
        bool isNull = false;
        const std::string_view v = r->CellValue(i, c, isNull);
        row += (c ? "|" : "") + (isNull ? std::string("null") : std::string(v));
      }
      out.push_back(row);
    }
    return out;
  }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  std::unique_ptr<TQnProvider> prov;
  TBOM bom;
};

}  // namespace bomtest
