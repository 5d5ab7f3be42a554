#pragma once
// The SQL dialect of each database kind: the one table of the strings that
// connecting puts into the context, and the query that reads the server's
// time. Everything that needs a kind's dialect string reads it from here.

#include <string>

class TGeneralFunctions;

struct TDialect {
  const char* dbase;  // "access", "ms sql", "oracle", "mysql", "postgre"
  const char* currencytable;
  const char* SQLLower;
  const char* forupdate;
  const char* SqlNull;   // nullptr: the kind leaves the field as it is
  const char* nullcds;   // nullptr: the kind leaves the field as it is
  const char* dbdateformat;
  const char* DbDateString;
  const char* ServerTimeSql;
};

// The row of a kind; nullptr for a kind the system does not know.
const TDialect* DialectOf(const std::string& dbType);

// Sets the context's dialect fields for the kind. For "oracle" the date
// template takes the local setting "oradatestring" as its format when set.
void ApplyDialect(TGeneralFunctions& gf, const std::string& dbType);
