#pragma once
// What the user-administration tests share: a project database of the test's
// own on PostgreSQL or MariaDB (the test parameter) with a provider on a
// manager connected to it, request elements built from XML text, answers and
// raises as one text, and previous-password lists shown readably.

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/uPasswordDigest.h"
#include "platform/xml/XmlDom.h"
#include "tests/store/store_fixture.h"

namespace admintest {

class AdminServerTest : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "adproj"; }
  void Settings(TGeneralFunctions& g) override { g.username = "admin"; }
  // MariaDB compares texts by its case-blind collation: there "=" and
  // distinct take Ravi and ravi for one name, and a key refuses the second.
  bool CaseBlindServer() const { return GetParam() == "mysql"; }

  // The document element of xml; the document lives as long as the test.
  IXMLNode Request(const std::string& xml) {
    docs_.push_back(LoadXMLData(xml));
    return docs_.back()->DocumentElement();
  }
  // The answer, or "raise: " and the message of what the call raised.
  static std::string Outcome(const std::function<std::string()>& call) {
    try {
      return call();
    } catch (const std::exception& e) {
      return std::string("raise: ") + e.what();
    }
  }
  // The user tables and grants emptied, for the next case of a table.
  void Clean() {
    for (const char* t : {"qnusers", "qnusergroups", "qnuserlevelgroups", "qnuserspwdpolicy", "qnuseraccess"})
      Exec(std::string("delete from ") + t);
  }
  void Policy(bool alnum, int minchars, int prevnos) {
    gf->pwdalphanum = alnum;
    gf->pwdminchars = minchars;
    gf->pwdprevnos = prevnos;
  }
  // A stored list entry by entry: a plain entry as it is, a hashed one as
  // "#" and the password it stands for. The password is taken from the
  // same place of the expected form ("#?" when it does not match there), so
  // each hashed entry costs one digest.
  static std::string Described(const std::string& list, const std::string& expected) {
    auto split = [](const std::string& text) {
      std::vector<std::string> parts;
      if (text.empty()) return parts;
      std::string part;
      for (char ch : text) {
        if (ch == ',') {
          parts.push_back(part);
          part.clear();
        } else {
          part += ch;
        }
      }
      parts.push_back(part);
      return parts;
    };
    const std::vector<std::string> entries = split(list), wanted = split(expected);
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
      std::string shown = entries[i];
      if (shown.rfind("$q1$", 0) == 0) {
        const std::string w = i < wanted.size() ? wanted[i] : "";
        shown = !w.empty() && w[0] == '#' && PasswordListMatches(entries[i], w.substr(1)) ? w : "#?";
      }
      out += (i ? "," : "") + shown;
    }
    return out;
  }
  // Whether a table of that name can be read in the project.
  bool TablePresent(const std::string& table) {
    try {
      db->Value("select count(*) from " + table);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  std::vector<IXMLDocument> docs_;
};

}  // namespace admintest
