#pragma once
// The connection string handed to SQLDriverConnect. Built in this one place
// so that every value taken from settings is quoted the same way.

#include <string>

#include "platform/sql/Sql.h"

// "DSN=..." when a data source is named, then the attributes in their
// order, then UID and PWD. Each value that ODBC would otherwise split or
// misread (one holding ";", "{", "}", "=" or blanks, or starting with a
// blank) is written as {value} with every "}" doubled, so a password such
// as "a;DRIVER=x" stays one value and cannot add attributes.
std::string BuildOdbcConnectionString(const TSqlConnectParams& params);

// One attribute value in the quoted form described above.
std::string QuoteOdbcValue(const std::string& value);
