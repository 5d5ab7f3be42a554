#pragma once
// What a test of the whole upgrade reads of a project database: its
// catalogue (tables; columns with their place, type, width, nullability and
// default; keys; sequences; routines; the project's schema only) and every
// table's rows.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/upgrade/upgrade_fixture.h"

namespace upgradetest {

// As the server spells them (MariaDB keeps a name's case), in the order of
// their lower-cased names.
inline std::vector<std::string> Tables(dbmtest::ProjectDb& db) {
  auto t = Rows(db, "select table_name from information_schema.tables where " +
                        SchemaCondition(db, "table_schema"));
  std::sort(t.begin(), t.end(),
            [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); });
  return t;
}

// One line per item, names lower-cased.
inline std::string Catalogue(dbmtest::ProjectDb& db) {
  const std::string where = SchemaCondition(db, "table_schema");
  std::vector<std::string> lines;
  // A column's place among its table's columns: PostgreSQL numbers a column
  // made after a drop as if the dropped one were still there.
  for (const auto& r : Rows(db, "select table_name, column_name, row_number() over (partition by table_name "
                                "order by ordinal_position), data_type, character_maximum_length, "
                                "numeric_precision, numeric_scale, is_nullable, column_default from "
                                "information_schema.columns where " + where))
    lines.push_back(LowerCase(r));
  for (const auto& r : Rows(db, "select table_name, constraint_name, column_name, ordinal_position from "
                                "information_schema.key_column_usage where " + where))
    lines.push_back("key " + LowerCase(r));
  if (db.Pg())
    for (const auto& r : Rows(db, "select sequence_name, minimum_value, maximum_value, cycle_option from "
                                  "information_schema.sequences where sequence_schema = current_schema()"))
      lines.push_back("seq " + r);
  for (const auto& r : Rows(db, "select routine_name from information_schema.routines where " +
                                    SchemaCondition(db, "routine_schema")))
    lines.push_back("routine " + r);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Date-time texts in the rows (the run's own) as "<time>".
inline std::string TimesMasked(const std::string& rows) {
  static const std::regex times(R"(\d\d/\d\d/\d\d\d\d \d\d:\d\d:\d\d( [AP]M)?|\d\d\d\d-\d\d-\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(rows, times, "<time>");
}

// Every row of every table, sorted; the version row's time left out.
inline std::string Digest(dbmtest::ProjectDb& db) {
  std::string out;
  for (const auto& t : Tables(db)) {
    auto rows = Rows(db, t == "qnversion" ? "select verno from qnversion" : "select * from " + t);
    std::sort(rows.begin(), rows.end());
    out += LowerCase(t) + ":";
    for (const auto& r : rows) out += r + ";";
    out += "\n";
  }
  return out;
}

// The lines of one catalogue that the other lacks.
inline std::vector<std::string> LinesMissing(const std::string& from, const std::string& in) {
  std::vector<std::string> have;
  size_t pos = 0;
  while (pos < in.size()) {
    const size_t end = in.find('\n', pos);
    have.push_back(in.substr(pos, end - pos));
    pos = end == std::string::npos ? in.size() : end + 1;
  }
  std::vector<std::string> out;
  pos = 0;
  while (pos < from.size()) {
    const size_t end = from.find('\n', pos);
    const std::string line = from.substr(pos, end - pos);
    if (std::find(have.begin(), have.end(), line) == have.end()) out.push_back(line);
    pos = end == std::string::npos ? from.size() : end + 1;
  }
  return out;
}

}  // namespace upgradetest
