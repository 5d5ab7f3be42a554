#pragma once
// The server's column types as field types, and the server's value bytes in
// the neutral text form of TSqlResult::Value.

#include <mysql.h>

#include <string>

#include "platform/sql/Sql.h"

namespace qnmariadb {

TSqlColumn ColumnOf(const MYSQL_FIELD& field);

// The value the client library handed over for a column of that field,
// rewritten where the library's bytes are not yet the neutral form.
std::string NeutralValue(const MYSQL_FIELD& field, const char* data, unsigned long length);

}  // namespace qnmariadb
