/*
 * Keeps one row of SQL strings per database kind and copies the connected kind's row into the
 * context. An unknown kind changes nothing there. For Oracle a local setting may then replace the
 * date template.
 */
#include "db/uDialect.h"

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"

namespace {

// PostgreSQL's to_date drops the time of day, so its template reads
// date-times with to_timestamp.
const std::string kMySqlNullCds = "select '" + std::string(101, ' ') + "' as lval from dual";

// DialectOf hands out pointers into this table, which lasts as long as the program. The MySQL row
// borrows the buffer of kMySqlNullCds, so that string must be defined above it.
const TDialect kDialects[] = {
    {"access", "\"currency\"", "lcase", " for update ", "nvl", nullptr, "dd/mm/yyyy",
     "format(':value', 'dd/mm/yyyy hh:nn:ss')", "Select now() as sdt from dual"},
    {"ms sql", "\"currency\"", "lower", " with(holdlock,rowlock) ", "isnull",
     "select lval from dual with(nolock)", "mm/dd/yyyy", "CONVERT(VARCHAR(23), ':value', 101)",
     "SELECT GETDATE()as [sdt]"},
    {"oracle", "currency", "lower", " for update ", "nvl",
     "select lpad(' ', 250, ' ') LVAL from dual", "dd-mmm-yyyy",
     "to_date(':value','dd/mm/yyyy hh24:mi:ss')", "Select sysdate as sdt from dual"},
    {"mysql", "currency", "lower", " for update ", "ifnull", kMySqlNullCds.c_str(), "YYYY-MM-DD",
     "date_format(':value', '%Y-%m-%d %T')", "Select sysdate() as sdt "},
    {"postgre", "currency", "lower", " for update ", nullptr, nullptr, "dd/mm/yyyy",
     "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')", "Select now() as sdt "},
};

}  // namespace

const TDialect* DialectOf(const std::string& dbType) {
  // The match is exact and case-sensitive: "Oracle" finds no row.
  for (const TDialect& d : kDialects)
    if (dbType == d.dbase) return &d;
  return nullptr;
}

void ApplyDialect(TGeneralFunctions& gf, const std::string& dbType) {
  const TDialect* d = DialectOf(dbType);
  if (!d) return;
  gf.currencytable = d->currencytable;
  gf.SQLLower = d->SQLLower;
  gf.forupdate = d->forupdate;
  if (d->SqlNull) gf.SqlNull = d->SqlNull;
  if (d->nullcds) gf.nullcds = d->nullcds;
  gf.dbdateformat = d->dbdateformat;
  gf.DbDateString = d->DbDateString;
  if (dbType == "oracle") {
    // Comes after the row's template is assigned, so the setting wins: dd.mm.yyyy gives
    // to_date(':value','dd.mm.yyyy'). Without LocalProps it is not read and the row's template
    // stays.
    const std::string setting = gf.LocalProps ? gf.GetRegistry("oradatestring") : "";
    if (!setting.empty()) gf.DbDateString = "to_date(':value'," + QuotedStr(setting) + ")";
  }
}
