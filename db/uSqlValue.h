#pragma once
// The one checked way of writing a value into SQL text in place of a
// placeholder ("{name}" of an iview statement, the field markers of the
// print and Word layouts). Values come from job rows, saved files and
// parameter statements, so they are never pasted raw: inside a quoted
// literal they get the connection's literal escaping; anywhere else they
// must be empty, a number or a plain name.

#include <string>

class TXDS;

// Whether the place pos of sql lies inside a single-quoted literal, decided
// by scanning the text from its start for the kind's quotes (doubled quotes,
// and with backslashEscapes a backslash, escape the next character). Double
// quoted names and backquoted names are stepped over.
bool InsideSqlLiteral(const std::string& sql, size_t pos, bool backslashEscapes);

// Whether value may stand outside a literal: empty, a number, or letters,
// digits, "_" and "." only.
bool PlainSqlValue(const std::string& value);

// The text that stands for value at the place pos of sql. Raises ESqlError
// 'Invalid value for {NAME} in the SQL text' for a value that may not stand
// where the placeholder is.
std::string SqlValueAt(const std::string& sql, size_t pos, const std::string& name,
                       const std::string& value, bool backslashEscapes);

// SqlValueAt with the literal escaping of q's connection.
std::string SqlValueAt(TXDS& q, const std::string& sql, size_t pos, const std::string& name,
                       const std::string& value);

// Whether a backslash escapes the next character of a literal on q's
// connection, asked now.
bool BackslashEscapes(TXDS& q);

// sql with A to Z lower-cased outside its single-quoted literals.
std::string LowerCaseOutsideLiterals(const std::string& sql, bool backslashEscapes);
