/*
 * Reads the project's schema scripts from the source tree, cuts a script's text into single
 * statements and builds the stored form of a password. ScriptStatements works on text alone, so it
 * takes what SchemaScript returns or a literal.
 */
#include "tests/support/ProjectFiles.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/StrUtils.h"
#include "tests/support/SourceTree.h"

namespace qntest {

std::string SchemaScript(const std::string& file) {
  const auto root = qntest::SourceTree();
  std::ifstream in(root / "scripts" / "schema" / file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> ScriptStatements(const std::string& text) {
  std::vector<std::string> out;
  std::string delimiter = ";", current;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string t = Trim(line);
    if (current.empty() && (t.empty() || StartsStr("--", t))) continue;
    // Only between statements: a column may be named "delimiter".
    if (current.empty() && StartsText("DELIMITER ", t)) {
      delimiter = Trim(t.substr(10));
      continue;
    }
    // Only a delimiter at the end of the trimmed line closes a statement, so a ";" in mid-line
    // stays in the text. The delimiter itself is dropped.
    if (EndsStr(delimiter, t)) {
      current += t.substr(0, t.size() - delimiter.size());
      out.push_back(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  return out;
}

// With password "AB" and key "1" the key is padded to "10", the sums are 65+49 and 66+48, and the
// result is "0002" "0114" "0114" "1" "9z9z". The padding serves the sums only.
std::string ScrambledPassword(const std::string& password, const std::string& key) {
  auto four = [](int v) {
    std::string s = std::to_string(v);
    return std::string(4 - s.size(), '0') + s;
  };
  std::string k = key;
  while (k.size() < password.size()) k += '0';
  std::string out = four(static_cast<int>(password.size()));
  for (size_t i = 0; i < password.size(); ++i)
    out += four(static_cast<unsigned char>(password[i]) + static_cast<unsigned char>(k[i]));
  return out + key + "9z9z";
}

}  // namespace qntest
