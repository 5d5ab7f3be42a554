#pragma once
// How values reach an SQL text through brace references ("{name}"): the
// expression engine's form of the database layer's placer, which the report
// packs and the print layouts call too. A value goes in by where its
// reference stands (db/uSqlValue.cpp), and inserted text is never scanned
// again.

#include <string>

#include "db/uSqlValue.h"

// text with every brace reference replaced. kind is the database kind
// ("postgre", "mysql", ...); conn, when given, decides how its session reads
// literals at this moment. A reference without its "}", or a value that
// cannot stand where its reference does, raises "Invalid sql ...".
std::string ReplaceBraceValues(const std::string& text, const std::string& kind,
                               TSqlConnection* conn, const TBraceValueOf& valueOf);
