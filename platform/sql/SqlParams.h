#pragma once
// The ":name" parameters of a statement.

#include <functional>
#include <string>
#include <vector>

struct TParsedSql {
  std::string Sql;                 // the statement with every parameter written as a placeholder
  std::vector<std::string> Names;  // one entry per occurrence, in order of appearance
};

// Finds the parameters of a statement: a ":" followed by a letter, digit or
// "_" and then letters, digits and "_". Quoted literals ('...'), quoted
// identifiers ("..." and `...`), dollar-quoted bodies ($$...$$, $tag$...$tag$),
// comments (-- to the end of the line, /* ... */), the "::" cast and ":=" are
// left alone. With backslashEscapes (MySQL) a backslash inside a quoted
// literal escapes the next character. A name used twice is two parameters,
// each at its own position. placeholder(i) gives the text written for the
// i-th parameter (0-based); an empty function leaves the statement unchanged.
TParsedSql ParseSqlParams(const std::string& sql,
                          const std::function<std::string(int)>& placeholder,
                          bool backslashEscapes = false);

// The text as a query's lines join it: every line break (CR, LF or CR LF)
// written CR LF and the last line ended by one, as splitting the text into
// lines and joining them again gives it.
std::string JoinedLines(const std::string& text);
