/*
 * Answers which tables and columns the database has, and how wide its text columns are, from a map
 * in memory keyed by lower-cased names. Each question goes through Fresh first, which loads the
 * whole map on the first call or once the manager's TableChanges has moved, and otherwise rereads
 * only the table asked about if it is marked stale. The noting methods patch the map without a
 * query and skip stale tables, whose entry the pending read replaces. A caller whose own
 * statements move TableChanges notes them and then calls Acknowledge, or the next question reads
 * everything again.
 */
#include "upgrade/uUpgradeCatalogue.h"

#include <cstring>
#include <memory>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

TUpgradeCatalogue::TUpgradeCatalogue(TDBManager* dbm, const std::string& kind)
    : dbm_(dbm),
      all_(UpgradeCatalogueSql(kind, false)),
      one_(UpgradeCatalogueSql(kind, true)),
      kind_(kind) {}

int TUpgradeCatalogue::DeclaredWidth(const std::string& type) {
  // The steps write their types as they come ("varchar2 (25)", "character
  // varying(50)"): blanks say nothing of the width.
  std::string t;
  for (const char c : LowerCase(type))
    if (static_cast<unsigned char>(c) > ' ') t += c;
  for (const char* word : {"varchar(", "varchar2(", "nvarchar(", "nvarchar2(", "charactervarying(", "character(",
                           "char(", "nchar("}) {
    const size_t n = std::strlen(word);
    // "Character Varying (50)" arrives as "charactervarying(50)": n is 17, the bracket closes at
    // 19, and the two characters between give 50. Text that is no number, as in "varchar(max)",
    // gives 0.
    if (t.compare(0, n, word) == 0) return StrToIntDef(Trim(t.substr(n, t.find(')') - n)), 0);
  }
  return 0;
}

void TUpgradeCatalogue::Read(const std::string& sql, const std::string& onlyTable) {
  std::unique_ptr<TXDS> ds = dbm_->GetXDS(nullptr);
  ds->SetSqlText(sql);
  ds->open();
  // Old entries go before the rows come in, so a dropped column does not survive, and a table for
  // which no row comes back ends up absent.
  if (onlyTable.empty())
    tables_.clear();
  else
    tables_.erase(onlyTable);
  for (; !ds->eof(); ds->next()) {
    // The width read as the probe of one column read it: a long text's
    // length beyond the integer range counts as none.
    tables_[LowerCase(ds->fieldbyname("table_name")->AsString())]
           [LowerCase(ds->fieldbyname("column_name")->AsString())] =
        StrToIntDef(ds->fieldbyname("character_maximum_length")->AsString(), 0);
  }
  ds->close();
}

void TUpgradeCatalogue::Fresh(const std::string& table) {
  if (read_ && dbm_->TableChanges != readAt_) read_ = false;
  if (!read_) {
    Read(all_, "");
    read_ = true;
    readAt_ = dbm_->TableChanges;
    stale_.clear();
    return;
  }
  // Removing the mark and testing for it are one step: a table not marked costs no query, a marked
  // one is read once.
  if (stale_.erase(table) == 0) return;
  Read(FillTemplate(one_, {{"t", QuoteLiteral(StatementDialectOf(kind_), table)}}), table);
}

bool TUpgradeCatalogue::HasTable(const std::string& table) {
  const std::string t = LowerCase(table);
  Fresh(t);
  return tables_.count(t) != 0;
}

bool TUpgradeCatalogue::HasColumn(const std::string& table, const std::string& column) {
  const std::string t = LowerCase(table);
  Fresh(t);
  const auto it = tables_.find(t);
  return it != tables_.end() && it->second.count(LowerCase(column)) != 0;
}

int TUpgradeCatalogue::Width(const std::string& table, const std::string& column) {
  const std::string t = LowerCase(table);
  Fresh(t);
  const auto it = tables_.find(t);
  if (it == tables_.end()) return 0;
  const auto c = it->second.find(LowerCase(column));
  return c == it->second.end() ? 0 : c->second;
}

void TUpgradeCatalogue::TableMade(const std::string& table) {
  const std::string t = LowerCase(table);
  // The index adds an empty entry only where there is none; columns already known for the table
  // stay.
  if (!stale_.count(t)) tables_[t];
}

void TUpgradeCatalogue::ColumnAdded(const std::string& table, const std::string& column, int width) {
  const std::string t = LowerCase(table);
  if (!stale_.count(t)) tables_[t][LowerCase(column)] = width;
}

void TUpgradeCatalogue::ColumnDropped(const std::string& table, const std::string& column) {
  const std::string t = LowerCase(table);
  if (stale_.count(t)) return;
  const auto it = tables_.find(t);
  if (it != tables_.end()) it->second.erase(LowerCase(column));
}

void TUpgradeCatalogue::Stale(const std::string& table) {
  // Before the first read, or after Forget, no mark is needed: the coming full read covers the
  // table and clears the marks.
  if (read_) stale_.insert(LowerCase(table));
}

void TUpgradeCatalogue::Forget() { read_ = false; }

void TUpgradeCatalogue::Acknowledge() { readAt_ = dbm_->TableChanges; }
