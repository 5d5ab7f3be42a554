#pragma once
// Project files the tests and the benchmarks make alike: the statements of
// the project's schema scripts and the stored form of a password file.

#include <string>
#include <vector>

namespace qntest {

// The text of scripts/schema/FILE ("" when missing).
std::string SchemaScript(const std::string& file);

// The statements of a script as the command-line clients read it: "--"
// comment lines, statements ended by the delimiter at a line's end, and
// DELIMITER lines that change it.
std::vector<std::string> ScriptStatements(const std::string& text);

// The stored form of a password file: the count, the codes of the
// characters with the key's characters added, the key and a tail of four.
std::string ScrambledPassword(const std::string& password, const std::string& key);

}  // namespace qntest
