// The history tables of the structures that track changes: from one row per
// changed value to one row per record, its whole change log in one text.
// The new table is filled beside the old one and takes its place only when
// it holds every record, so a run that stops anywhere loses nothing; the
// next run starts that table again, or finishes the swap it left.

#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStructDef.h"
#include "upgrade/uUpdateMgr.h"

namespace {

// The condition 1=2 fetches no row but still brings the field list, so an empty table can be asked
// too. Field names are lowered before the comparison, so column must be given in lower case.
// Without a field list the answer is false.
bool HasColumn(TDBManager& dbm, const std::string& table, const std::string& column) {
  std::unique_ptr<TXDS> ds = dbm.GetXDS(nullptr);
  ds->SetSqlText("select * from " + table + " where 1=2");
  ds->open();
  bool found = false;
  if (const TSqlQuery* q = ds->Fields())
    for (int i = 0; i < q->FieldCount(); ++i)
      if (LowerCase(q->Fields(i).FieldName()) == column) found = true;
  ds->close();
  return found;
}

// The whole result is read into memory and the query closed before returning, so a caller can drop
// or fill tables while it walks the values.
std::vector<std::string> ColumnValues(TDBManager& dbm, const std::string& sql, const std::string& column) {
  std::vector<std::string> out;
  std::unique_ptr<TXDS> ds = dbm.GetXDS(nullptr);
  ds->SetSqlText(sql);
  ds->open();
  for (; !ds->eof(); ds->next()) out.push_back(ds->fieldbyname(column)->AsString());
  ds->close();
  return out;
}

}  // namespace

// What stands in the database tells how far a table has come. An old table with changedvalue is
// done; one without it is converted from the start; a work table alone means a run stopped between
// the drop and the rename, so just the rename is left.
void TupdateMgr::updatehistorytable() {
  const std::string kind = StepKind();
  TDBManager& dbm = *zyv->dbm;
  const std::vector<std::string> names = ColumnValues(dbm, "select name from tstructs where blobno = 1", "name");
  for (const std::string& name : names) {
    const std::string plain = Trim(name) + "history";
    std::unique_ptr<TStructDef> def = std::make_unique<TStructDef>(zyv, name, "", "");
    if (!def->track) continue;
    const std::string schema = def->SchemaName.empty() ? "" : def->SchemaName + ".";
    const std::string qualified = schema + plain;
    const std::string work = "temp__" + plain;
    const std::string qualifiedWork = schema + work;
    // Both names go into the statements below as plain text, without quotes, so they are checked
    // before the first statement is built.
    RequireIdentifier(plain, "history table");
    if (!def->SchemaName.empty()) RequireIdentifier(def->SchemaName, "schema");

    const bool old = zyv->TableFound(qualified);
    const bool pending = zyv->TableFound(qualifiedWork);
    if (old && HasColumn(dbm, qualified, "changedvalue")) continue;
    if (!old && !pending) continue;
    if (old) {
      // An earlier run that stopped before the swap left a part of the work.
      if (pending) Send("drop table " + qualifiedWork);
      const std::string oracleForm =
          "create table " + qualifiedWork +
          " (recordid number(15),modno number(3),transdeleted varchar2(1),changedvalue clob,blobno number(3))";
      if (kind == "oracle")
        Send(oracleForm);
      else if (OwnForms(kind))
        Send("create table " + qualifiedWork + " (recordid numeric(15), modno numeric(3), transdeleted varchar(1), " +
             "changedvalue " + UpgradeColumnType(kind, "clob") + ", blobno numeric(3))" + UpgradeTableSuffix(kind));
      else
        Send("create table " + qualifiedWork +
             " (recordid numeric(15),modno numeric(3),transdeleted varchar(1),changedvalue varchar(MAX),blobno "
             "numeric(3))");
      const std::vector<std::string> ids =
          ColumnValues(dbm, "select Distinct recordid from " + qualified, "recordid");
      for (const std::string& id : ids) {
        StepPb();
        ConvertHistoryRecord(id, qualified, qualifiedWork, *def);
      }
      // Each distinct record id must have given one row: 3 ids need a count of 3, and a count of 2
      // raises here, while the old table still stands.
      const std::vector<std::string> made = ColumnValues(dbm, "select count(*) as n from " + qualifiedWork, "n");
      if (made.empty() || StrToInt64(made[0]) != static_cast<int64_t>(ids.size()))
        throw Exception("The history of " + name + " was not converted whole: " + qualified + " is kept");
      // From here to the rename the work table is the only copy of the history, so nothing that
      // can be skipped or fail for other reasons belongs between the two.
      Send("drop table " + qualified);
    } else if (!HasColumn(dbm, qualifiedWork, "changedvalue")) {
      continue;  // not a table of this conversion
    }
    // MySQL takes a bare new name as one in the current database, so there the schema is repeated:
    // s.temp__abchistory becomes s.abchistory. The other kinds get abchistory alone.
    const std::string target = kind == "mysql" ? qualified : plain;
    Send(StringReplace(StringReplace(StatementDialectOf(kind).RenameTableSql, "{from}", qualifiedWork, true),
                       "{to}", target, true));
  }
}

void TupdateMgr::ConvertHistoryRecord(const std::string& recid, const std::string& qualified,
                                      const std::string& target, const TStructDef& def) {
  // The id is turned into a number and back, so that only digits and a sign can reach the SQL
  // text: " 12 " becomes 12, and an empty id raises.
  int64_t id = 0;
  if (!TryStrToInt64(Trim(recid), id))
    throw Exception("The history table " + qualified + " holds the record id \"" + recid + "\", which is no number");
  const std::string R = IntToStr(id);
  std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
  // The loop finds a new modification by comparing neighbouring rows, so it relies on this order:
  // one user's rows together, the latest date first.
  ds->SetSqlText("select * from " + qualified + " where recordid = " + R +
                 " order by recordid,username asc, modifieddate desc");
  ds->open();
  TStringList lines;
  std::string prevUser, prevDate, deleted;
  int count = 0;
  for (; !ds->eof(); ds->next()) {
    const std::string user = ds->fieldbyname("username")->AsString();
    const std::string date = ds->fieldbyname("modifieddate")->AsString();
    // One row marked "t" settles the flag for the whole record; until then the latest row read
    // decides.
    if (deleted != "t") deleted = ds->fieldbyname("transdeleted")->AsString();
    // Rows of no user before the first user's begin no modification.
    if (user != prevUser) {
      lines.Add("<d>");
      lines.Add(date + "," + user);
      prevUser = user;
      prevDate = date;
      ++count;
    } else if (!prevDate.empty() && prevDate != date) {
      // The same user with another date is a further modification and gets its own d block.
      lines.Add("<d>");
      lines.Add(date + "," + user);
      prevDate = date;
      ++count;
    }
    const std::string field = ds->fieldbyname("fieldname")->AsString();
    std::string rowno = ds->fieldbyname("rowno")->AsString();
    // A field outside a grid has no row of its own, so its number becomes 0. A field that the
    // definition no longer knows keeps the stored number.
    if (pFld f = def.GetField(field); f && !f->AsGrid) rowno = "0";
    lines.Add("<f>");
    lines.Add(field + "," + rowno + "," + ds->fieldbyname("delflag")->AsString());
    lines.Add("<o>");
    lines.Add(ds->fieldbyname("oldvalue")->AsString());
    lines.Add("<n>");
    lines.Add(ds->fieldbyname("newvalue")->AsString());
  }
  ds->close();
  std::unique_ptr<TXDS> w = zyv->dbm->GetXDS(nullptr);
  w->Append(target);
  w->Submit("recordid", R, "n");
  // The number is one above the modifications logged: two dates of one user and one of another
  // make 3 blocks and modno 4.
  w->Submit("modno", IntToStr(count + 1), "c");
  w->Submit("transdeleted", deleted, "c");
  w->Post();
  // The log is written into the row found by its recordid, so the row has to be posted first.
  zyv->dbm->WriteMemoValue("changedvalue", target, "recordid=" + R, lines.Text());
}
