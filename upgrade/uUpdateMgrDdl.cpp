// Guarded statements: each step's texts are written in Oracle's words, as
// "oracle", "ms sql" and "access" get them; PostgreSQL and MariaDB get the
// same table in their own types (the type table in core/uDialect.cpp), the
// missing columns of a table in one "alter table", MariaDB tables in InnoDB
// and utf8mb4. Nothing is sent for a table or column that is there already,
// so a step run again sends no DDL at all. On those two kinds the walk's
// catalogue answers what is there (uUpgradeCatalogue.h); the others probe
// the server for each table and column.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeCatalogue.h"

namespace {

std::string Lower(const std::string& s) { return LowerCase(s); }

bool StartsWithWords(const std::string& lower, const std::string& words) {
  return lower.compare(0, words.size(), words) == 0;
}

// The parts of a list split at the commas outside parentheses, trimmed.
std::vector<std::string> TopLevelParts(const std::string& list) {
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(Trim(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (!Trim(cur).empty()) parts.push_back(Trim(cur));
  return parts;
}

// The name at pos (letters, digits, "_"), pos moved past it.
std::string NameAt(const std::string& s, size_t& pos) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  const size_t start = pos;
  while (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_')) ++pos;
  return s.substr(start, pos - start);
}

// The text between the first "(" at or after pos and its closing ")".
std::string Parenthesised(const std::string& s, size_t pos) {
  const size_t open = s.find('(', pos);
  if (open == std::string::npos) return "";
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && --depth == 0) return s.substr(open + 1, i - open - 1);
  }
  return s.substr(open + 1);
}

struct TColumn {
  std::string name;
  std::string type;
};

// "name type" of one column definition.
TColumn ColumnOf(const std::string& def) {
  size_t pos = 0;
  TColumn c;
  c.name = Lower(NameAt(def, pos));
  c.type = Trim(def.substr(pos));
  return c;
}

// The name at pos, also one between backquotes or double quotes (a
// reserved word), without them; pos moved past it.
std::string ColumnNameAt(const std::string& s, size_t& pos) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  if (pos < s.size() && (s[pos] == '`' || s[pos] == '"')) {
    const size_t close = s.find(s[pos], pos + 1);
    if (close == std::string::npos) return "";
    const std::string name = s.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    return name;
  }
  return NameAt(s, pos);
}

// The columns of a "create table" as sent: name and width, the key and
// other constraint clauses left out.
std::vector<std::pair<std::string, int>> CreatedColumns(const std::string& sql, size_t pos) {
  std::vector<std::pair<std::string, int>> columns;
  for (const std::string& part : TopLevelParts(Parenthesised(sql, pos))) {
    size_t at = 0;
    const std::string name = ColumnNameAt(part, at);
    const std::string word = Lower(name);
    if (word.empty() || word == "primary" || word == "unique" || word == "constraint" || word == "foreign" ||
        word == "check" || word == "key" || word == "index")
      continue;
    columns.emplace_back(name, TUpgradeCatalogue::DeclaredWidth(part.substr(at)));
  }
  return columns;
}

// The table and the column definitions of an "alter table ... add"; false
// for any other statement.
bool AddedColumnsOf(const std::string& text, std::string& table, std::vector<TColumn>& columns) {
  if (!StartsWithWords(Lower(Trim(text)), "alter table")) return false;
  size_t pos = std::string("alter table").size();
  table = NameAt(text, pos);
  const std::string rest = Trim(text.substr(pos));
  if (!StartsWithWords(Lower(rest), "add")) return false;
  std::string list = Trim(rest.substr(3));
  if (!list.empty() && list.front() == '(') list = Parenthesised(list, 0);
  for (const std::string& part : TopLevelParts(list)) columns.push_back(ColumnOf(part));
  return true;
}

}  // namespace

std::string TupdateMgr::StepKind() const {
  const TGeneralFunctions& g = gf();
  if (g.RemoteLogin) return Lower(g.remotedbType);
  return zyv->dbm->Connection ? Lower(zyv->dbm->Connection->DbType) : "";
}

bool TupdateMgr::OwnForms(const std::string& kind) { return kind == "postgre" || kind == "mysql"; }

void TupdateMgr::Send(const std::string& sql) {
  // Noted first: a statement that fails half-way leaves its table unknown.
  NoteStatement(sql);
  SendKnown(sql);
}

void TupdateMgr::SendKnown(const std::string& sql) {
  zyv->ExecSQL(sql, "", "", false);
  Trace("Firing SQL " + sql + " <OK>");
}

int64_t TupdateMgr::RowsChanged(const std::string& sql) {
  std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
  ds->SetSqlText(sql);
  ds->execsql();
  const int64_t rows = ds->DriverQuery() ? ds->DriverQuery()->RowsAffected() : 0;
  Trace("Firing SQL " + sql + " <OK>");
  return rows;
}

TUpgradeCatalogue* TupdateMgr::Catalogue() {
  if (!catalogueMade_) {
    catalogueMade_ = true;
    // A remote login may step in another kind's words than the server's.
    if (!gf().RemoteLogin && zyv->dbm->Connection) {
      auto c = std::make_unique<TUpgradeCatalogue>(zyv->dbm, Lower(zyv->dbm->Connection->DbType));
      if (c->Available()) catalogue_ = std::move(c);
    }
  }
  return catalogue_.get();
}

// A name with a schema is left to the provider: the catalogue holds the
// project's own schema only.
bool TupdateMgr::HasTable(const std::string& table) {
  TUpgradeCatalogue* c = Catalogue();
  if (c && table.find('.') == std::string::npos) return c->HasTable(table);
  return zyv->TableFound(table);
}

bool TupdateMgr::HasField(const std::string& table, const std::string& field) {
  TUpgradeCatalogue* c = Catalogue();
  if (c && table.find('.') == std::string::npos) return c->HasColumn(table, field);
  return zyv->FieldFound(field, table);
}

void TupdateMgr::NoteStatement(const std::string& sql) {
  TUpgradeCatalogue* c = catalogue_.get();
  if (!c) return;
  const std::string lower = Lower(Trim(sql));
  for (const char* words : {"insert", "update", "delete", "create sequence", "create function"})
    if (StartsWithWords(lower, words)) return;
  for (const char* words : {"alter table", "drop table", "create table"}) {
    if (!StartsWithWords(lower, words)) continue;
    size_t pos = std::strlen(words);
    const std::string table = NameAt(lower, pos);
    if (!table.empty() && (pos >= lower.size() || lower[pos] != '.')) {
      c->Stale(table);
      return;
    }
  }
  c->Forget();
}

void TupdateMgr::AddColumns(const std::string& table,
                            const std::vector<std::pair<std::string, std::string>>& columns) {
  if (columns.empty()) return;
  const char* separator = SchemaDialectOf(StepKind()).AddFieldSeparator;
  const std::string head = "alter table " + Lower(table) + " add ";
  TUpgradeCatalogue* c = Catalogue();
  try {
    if (separator) {
      std::string list;
      for (const auto& [name, type] : columns) list += (list.empty() ? "" : separator) + name + " " + type;
      SendKnown(head + list);
    } else {
      for (const auto& [name, type] : columns) SendKnown(head + name + " " + type);
    }
  } catch (const std::exception&) {
    if (c) c->Stale(table);
    throw;
  }
  if (c)
    for (const auto& [name, type] : columns) c->ColumnAdded(table, name, TUpgradeCatalogue::DeclaredWidth(type));
}

bool TupdateMgr::Exists(const std::string& probeSql) {
  std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
  ds->SetSqlText(probeSql);
  ds->open();
  const bool found = !ds->eof();
  ds->close();
  return found;
}

bool TupdateMgr::Ddl(const std::string& text, const std::string& own) {
  const std::string kind = StepKind();
  const bool ownForms = OwnForms(kind);
  const std::string lower = Lower(Trim(text));

  if (StartsWithWords(lower, "create table")) {
    size_t pos = std::string("create table").size();
    const std::string table = NameAt(text, pos);
    if (HasTable(table)) return false;
    if (!ownForms) {
      Send(text);
      return true;
    }
    if (!own.empty()) {
      SendCreate(own);
      return true;
    }
    std::string defs;
    for (const std::string& part : TopLevelParts(Parenthesised(text, pos))) {
      std::string def;
      if (StartsWithWords(Lower(part), "primary key")) {
        std::string keys;
        for (const std::string& k : TopLevelParts(Parenthesised(part, 0)))
          keys += (keys.empty() ? "" : ", ") + Lower(k);
        def = "primary key (" + keys + ")";
      } else {
        const TColumn c = ColumnOf(part);
        def = c.name + " " + UpgradeColumnType(kind, c.type);
      }
      defs += (defs.empty() ? "" : ", ") + def;
    }
    SendCreate("create table " + Lower(table) + " (" + defs + ")" + UpgradeTableSuffix(kind));
    return true;
  }

  std::string table;
  std::vector<TColumn> columns;
  if (AddedColumnsOf(text, table, columns)) {
    if (!HasTable(table)) {
      Trace("Skipped " + text + " : the table " + table + " is missing");
      return false;
    }
    std::vector<std::pair<std::string, std::string>> missing;
    for (const TColumn& c : columns)
      if (!HasField(table, c.name)) missing.emplace_back(c.name, UpgradeColumnType(kind, c.type));
    if (missing.empty()) return false;
    if (!ownForms) {
      Send(text);
      return true;
    }
    AddColumns(table, missing);
    return true;
  }

  Send(ownForms && !own.empty() ? own : text);
  return true;
}

void TupdateMgr::SendCreate(const std::string& sql) {
  size_t pos = std::string("create table").size();
  const std::string table = NameAt(sql, pos);
  TUpgradeCatalogue* c = Catalogue();
  try {
    SendKnown(sql);
  } catch (const std::exception&) {
    if (c) c->Stale(table);
    throw;
  }
  if (!c) return;
  c->TableMade(table);
  for (const auto& [name, width] : CreatedColumns(sql, pos)) c->ColumnAdded(table, name, width);
}

int TupdateMgr::DdlAll(const std::vector<std::string>& texts) {
  const std::string kind = StepKind();
  int n = 0;
  if (!OwnForms(kind)) {
    for (const std::string& text : texts) n += Ddl(text) ? 1 : 0;
    return n;
  }
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> adds;
  auto sendAdds = [&] {
    for (const auto& [table, columns] : adds) AddColumns(table, columns);
    adds.clear();
  };
  for (const std::string& text : texts) {
    std::string table;
    std::vector<TColumn> columns;
    if (!AddedColumnsOf(text, table, columns)) {
      sendAdds();
      n += Ddl(text) ? 1 : 0;
      continue;
    }
    if (!HasTable(table)) {
      Trace("Skipped " + text + " : the table " + table + " is missing");
      continue;
    }
    auto it = std::find_if(adds.begin(), adds.end(), [&](const auto& a) { return Lower(a.first) == Lower(table); });
    if (it == adds.end()) it = adds.insert(adds.end(), {table, {}});
    bool added = false;
    for (const TColumn& c : columns) {
      if (HasField(table, c.name)) continue;
      if (std::any_of(it->second.begin(), it->second.end(), [&](const auto& p) { return p.first == c.name; }))
        continue;
      it->second.emplace_back(c.name, UpgradeColumnType(kind, c.type));
      added = true;
    }
    n += added ? 1 : 0;
  }
  sendAdds();
  return n;
}
