/*
 * Joins the data source, attributes and login into one semicolon-separated text, passing every
 * value through the same quoting step.
 */
#include "platform/sql/odbc/OdbcConnectionString.h"

std::string QuoteOdbcValue(const std::string& value) {
  const bool needsBraces = value.find_first_of(";{}= \t\r\n") != std::string::npos ||
                           (!value.empty() && static_cast<unsigned char>(value[0]) <= ' ');
  // An empty value needs no braces and gives "KEY=".
  if (!needsBraces) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    // A closing brace inside the value would end it early, so "a}b" becomes "{a}}b}".
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::string BuildOdbcConnectionString(const TSqlConnectParams& params) {
  std::string out;
  auto add = [&out](const std::string& key, const std::string& value) {
    if (!out.empty()) out += ';';
    out += key;
    out += '=';
    out += QuoteOdbcValue(value);
  };
  if (!params.Dsn.empty()) add("DSN", params.Dsn);
  for (const auto& [key, value] : params.Attributes) add(key, value);
  if (!params.User.empty()) add("UID", params.User);
  if (!params.Password.empty()) add("PWD", params.Password);
  return out;
}
