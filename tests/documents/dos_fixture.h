#pragma once
// What the text-document tests share: a transaction in memory with a header
// frame (dc1) and two grid frames (dc2, dc3), filled row by row, and a
// document made from a template given as lines.

#include <memory>
#include <string>
#include <vector>

#include "documents/uDosObject.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"

namespace dostest {

inline std::string DocStructure() {
  using sdtest::Field;
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>t2</a5><a6>True</a6></dc2>";
  const std::string dc3 = "<dc3 cat=\"dc\"><a3>3</a3><a5>t3</a5><a6>True</a6></dc3>";
  return "<root><header><a1>t</a1><a2>T</a2></header>" + dc1 + Field("qty", "", "n") + Field("name") +
         Field("ddate", "", "d") + dc2 + Field("item") + Field("desc") + Field("note") + Field("amount", "", "n") +
         dc3 + Field("code") + "</root>";
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class DosRun : public sdtest::LightRun {
 protected:
  DosRun() : sd(Load(DocStructure())) {
    store = std::make_unique<TStoreData>(sd.get(), "t");
    store->SetPrimaryTableName("t1");
  }
  void Set(const std::string& field, int row, const std::string& value) {
    store->SubmitValue(field, row, value, "", 0, 0, 0);
  }
  // Rows 1 to n of a grid field, value(k) for row k.
  template <class F>
  void Rows(const std::string& field, int n, F value) {
    for (int k = 1; k <= n; ++k) Set(field, k, value(k));
  }
  std::unique_ptr<TDosObject> Make(const std::vector<std::string>& tmpl) {
    auto d = std::make_unique<TDosObject>();
    d->dbm = &mgr;
    d->StoreData = store.get();
    d->formname = "form1";
    for (const auto& l : tmpl) d->FormatLines.Add(l);
    return d;
  }
  // The saved document of a service run.
  std::string Saved() const { return ReadFile("form1.txt"); }

  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
};

}  // namespace dostest
