/*
 * Builds JSON command entries as plain text, appended to a string the caller owns.
 * AppendJsonCommand must come first, because AppendJsonMember starts with a comma; both pass names
 * and values through JsonEscape.
 */
#include "core/uJsonCommand.h"

#include <cstdio>

std::string JsonEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // Read as unsigned, since a signed UTF-8 byte would be negative and fall into the control
  // character branch below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void AppendJsonCommand(std::string& list, const std::string& cmd, const std::string& cmdval) {
  list += "{\"cmd\":\"" + JsonEscape(cmd) + "\",\"cmdval\":\"" + JsonEscape(cmdval) + "\"";
}

void AppendJsonMember(std::string& list, const std::string& name, const std::string& value) {
  list += ",\"" + JsonEscape(name) + "\":\"" + JsonEscape(value) + "\"";
}
