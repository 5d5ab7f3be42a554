#pragma once
// The parts of the ODBC backend that need no ODBC header: the error kind
// decision, the column type table and the texts the backend builds. SQL
// data types are passed as the plain numbers ODBC defines (SQL_INTEGER = 4,
// SQL_WVARCHAR = -9, ...).

#include <string>

#include "platform/sql/Sql.h"

// What broke, from the SQLSTATE and native code of a diagnostic record.
TSqlErrorKind OdbcErrorKind(const std::string& sqlState, int nativeCode);
// Whether the failure named a table or column that does not exist, from the
// SQLSTATE and, for the one driver that has no state of its own for it, the
// driver's text.
bool OdbcMissingObject(const std::string& sqlState, const std::string& message);

// The field type of a result column of that SQL data type.
TFieldType OdbcFieldType(int sqlType);
// True when the column's values are fetched as bytes, not as text.
bool OdbcIsBinaryType(int sqlType);
// A value fetched as SQL_C_CHAR, put into the server-neutral text form of
// TSqlResult::Value: bits become "t"/"f"; a decimal or float written
// without its leading zero (".5") gets it; times and date-times lose an
// all-zero fraction ("10:20:30.000" -> "10:20:30", as PostgreSQL writes
// them) and keep any other fraction as the driver wrote it; a date that
// comes with a midnight time part is cut to "yyyy-mm-dd".
std::string OdbcNeutralText(int sqlType, std::string text);

// The SQL data type a parameter is bound with.
int OdbcParamSqlType(const TSqlParam& param);

// The escape-clause statement that calls a stored procedure with
// paramCount parameter markers: "{call name(?,?)}", "{call name}".
std::string OdbcCallText(const std::string& name, size_t paramCount);
