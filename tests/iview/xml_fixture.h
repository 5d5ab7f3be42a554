#pragma once
// Iview runs into the XML result document, in the runner's calling order,
// compared with golden documents under tests/iview/golden/xml/ and checked
// as well-formed by xmllint. QN_WRITE_GOLDEN=1 writes a missing golden
// from the run (to be read before it is kept).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/Process.h"
#include "tests/iview/grid_fixture.h"
#include "tests/support/SourceTree.h"

namespace iviewtest {

// A subtotal level on column, its captions naming the column; extra
// properties replace or add, an "adv" entry is the raw inner XML of the
// level's advanced lines.
inline std::string Level(const std::string& name, const std::string& column, const std::string& order,
                  const Props& extra = {}, const std::string& attrs = "") {
  Props p{{"a1", column}, {"a4", "{" + column + "}"}, {"a5", "Total {" + column + "}"}, {"a12", column}, {"a13", order}};
  std::string adv;
  for (const auto& e : extra) {
    // The "adv" block is written as it is given.
    if (e.first == "adv") {
      adv = "<adv>" + e.second + "</adv>";
      continue;
    }
    bool replaced = false;
    for (auto& x : p)
      if (x.first == e.first) {
        x.second = e.second;
        replaced = true;
      }
    if (!replaced) p.push_back(e);
  }
  std::string n = Node(name, "subtotals", p, attrs);
  return n.insert(n.size() - name.size() - 3, adv);
}

class XmlServerTest : public GridServerTest {
 protected:
  // Open and ExecuteQuery into the XML result.
  std::string RunXml(const std::string& def) {
    StoreIview("sales", def);
    Start();
    Open("sales");
    iv->ExecuteQuery();
    return iv->Data->XML();
  }

  static std::filesystem::path GoldenPath(const std::string& name) {
    return qntest::SourceTree() / "tests" / "iview" / "golden" / "xml" / (name + ".xml");
  }

  // The document equals the golden one and is well-formed XML.
  void ExpectGolden(const std::string& name, const std::string& document) {
    const auto path = GoldenPath(name);
    if (!std::filesystem::exists(path) && std::getenv("QN_WRITE_GOLDEN")) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << document << "\n";
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden document " << path;
    std::stringstream s;
    s << in.rdbuf();
    std::string golden = s.str();
    while (!golden.empty() && (golden.back() == '\n' || golden.back() == '\r')) golden.pop_back();
    EXPECT_EQ(document, golden) << name;
    WriteFile(name + ".xml", document);
    const TProcessResult r = RunProcess("xmllint", {"--noout", StartPath() + name + ".xml"});
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  }

  // The text of every "row" element's children, one line per row:
  // "rowno|qnrowtype|cells..." (a missing qnrowtype shows as "-").
  std::string RowsText() const {
    std::string out;
    IXMLNode root = iv->Data->DocumentElement();
    for (IXMLNode r = root.ChildNodes().First(); r; r = r.NextSibling()) {
      if (r.NodeName() != "row") continue;
      IXMLNodeList c = r.ChildNodes();
      std::string line;
      bool typed = c.FindNode("qnrowtype") ? true : false;
      for (int i = 0; i < c.Count(); ++i) {
        if (c[i].NodeName() == "zyv__font") continue;
        line += (i ? "|" : "") + c[i].Text();
        if (i == 0 && !typed) line += "|-";
      }
      if (r.HasAttribute("type")) line += " (" + r.Attribute("type") + ")";
      out += line + "\n";
    }
    return out;
  }
};

}  // namespace iviewtest
