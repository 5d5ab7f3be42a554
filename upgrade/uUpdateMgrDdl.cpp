// Guarded statements: each step's texts are written in Oracle's words, as
// "oracle", "ms sql" and "access" get them; PostgreSQL and MariaDB get the
// same table in their own types (the type table in core/uDialect.cpp), one
// "add" per column, MariaDB tables in InnoDB and utf8mb4. Nothing is sent
// for a table or column that is there already, so a step run again sends
// no DDL at all.

#include <cctype>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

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

}  // namespace

std::string TupdateMgr::StepKind() const {
  const TGeneralFunctions& g = gf();
  if (g.RemoteLogin) return Lower(g.remotedbType);
  return zyv->dbm->Connection ? Lower(zyv->dbm->Connection->DbType) : "";
}

bool TupdateMgr::OwnForms(const std::string& kind) { return kind == "postgre" || kind == "mysql"; }

void TupdateMgr::Send(const std::string& sql) {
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
    if (zyv->TableFound(table)) return false;
    if (!ownForms) {
      Send(text);
      return true;
    }
    if (!own.empty()) {
      Send(own);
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
    Send("create table " + Lower(table) + " (" + defs + ")" + UpgradeTableSuffix(kind));
    return true;
  }

  if (StartsWithWords(lower, "alter table")) {
    size_t pos = std::string("alter table").size();
    const std::string table = NameAt(text, pos);
    const std::string rest = Trim(text.substr(pos));
    if (StartsWithWords(Lower(rest), "add")) {
      if (!zyv->TableFound(table)) {
        Trace("Skipped " + text + " : the table " + table + " is missing");
        return false;
      }
      std::string list = Trim(rest.substr(3));
      if (!list.empty() && list.front() == '(') list = Parenthesised(list, 0);
      std::vector<TColumn> missing;
      for (const std::string& part : TopLevelParts(list)) {
        TColumn c = ColumnOf(part);
        if (!zyv->FieldFound(c.name, table)) missing.push_back(c);
      }
      if (missing.empty()) return false;
      if (!ownForms) {
        Send(text);
        return true;
      }
      for (const TColumn& c : missing)
        Send("alter table " + Lower(table) + " add " + c.name + " " + UpgradeColumnType(kind, c.type));
      return true;
    }
  }

  Send(ownForms && !own.empty() ? own : text);
  return true;
}
