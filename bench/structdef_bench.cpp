// Loading a structure definition of 300 fields in 10 frames into the model
// (the parse through the document layer, then the loader with its
// dependency lists, list datasets and link nodes), beside parsing the same
// text with pugixml alone, in turns within one run. The figure says what the
// model costs over reading the XML at all; there is no target.

#include <benchmark/benchmark.h>

#include <memory>
#include <pugixml.hpp>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/OfflineRun.h"
#include "store/uQnProvider.h"
#include "transaction/uStructDef.h"

namespace {

constexpr int kFrames = 10;
constexpr int kFieldsPerFrame = 30;

// Fields as designers write them: every fifth a list SQL, every seventh an
// element-form dependency, every third a text-form one, grids from frame 2,
// a display detail with a hyperlink now and then.
std::string Definition() {
  std::string s = "<root tree=\"\" primaryfield=\"f1_1\"><header><a1>bench</a1><a2>Bench</a2>"
                  "<a6 track=\"t\" ausers=\"t\" aflds=\"t\"/><a24>acc</a24></header>";
  for (int fr = 1; fr <= kFrames; ++fr) {
    const std::string no = std::to_string(fr);
    s += "<dc" + no + " cat=\"dc\"><a2>Frame " + no + "</a2><a3>" + no + "</a3><a5>tbl" + no + "</a5><a6>" +
         (fr > 1 ? "True" : "False") + "</a6><a7>True</a7></dc" + no + ">";
    for (int i = 1; i <= kFieldsPerFrame; ++i) {
      const std::string name = "f" + no + "_" + std::to_string(i);
      const std::string next = "f" + no + "_" + std::to_string(i % kFieldsPerFrame + 1);
      s += "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>Field " + name + "</a2><a3>" +
           (i % 2 ? "c" : "n") + "</a3><a4>20</a4><a5>" + (i % 2 ? "0" : "2") +
           "</a5><a6>to be entered</a6><a9>False</a9><a12>True</a12><a15>True</a15><a13>" + next +
           " * 2</a13><a48></a48><a51>Hint of " + name + "</a51>";
      if (i % 7 == 0)
        s += "<a58><e>" + next + "</e><fg>fill" + no + "</fg><lbl>lbl" + name + "</lbl></a58>";
      else if (i % 3 == 0)
        s += "<a58>e" + next + ",d" + no + "</a58><a66>" + next + "</a66>";
      if (i % 11 == 0)
        s += "<a65><l>&lt;h&gt;type=tstruct,name=src,param=a=:" + name + "~b=1,popup=true&lt;/h&gt;</l></a65>";
      s += "<a7>";
      if (i % 5 == 0) s += "<a22><l>select name from items</l><l>where grp = :grp and code = {" + next + "}</l></a22>";
      else s += "<a22/>";
      s += "</a7></" + name + ">";
    }
  }
  return s + "</root>";
}

void BM_StructDefLoad(benchmark::State& state) {
  qnbench::ApplyMallocSetting();
  qnbench::EnterWorkFolder();
  const std::string text = Definition();
  qnbench::TOfflineRun run;
  size_t fields = 0;
  try {
    TStructDef check(run.prov.get(), "", "", "", LoadXMLData(text));
    if (check.flds.Count() != kFrames * kFieldsPerFrame || check.framecount != kFrames)
      throw std::runtime_error("the definition loads " + std::to_string(check.flds.Count()) + " fields");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const qnbench::TSide reference = [&] {
    pugi::xml_document doc;
    if (!doc.load_string(text.c_str())) throw std::runtime_error("pugixml could not parse the definition");
    benchmark::DoNotOptimize(doc.first_child());
  };
  const qnbench::TSide ours = [&] {
    TStructDef sd(run.prov.get(), "", "", "", LoadXMLData(text));
    fields += static_cast<size_t>(sd.fcount);
  };
  qnbench::Compare(state, qnbench::Always(reference), qnbench::Always(ours), 0.0, "pugixml parse of the same text");
  state.counters["xml_kb"] = static_cast<double>(text.size()) / 1024.0;
  benchmark::DoNotOptimize(fields);
}
BENCHMARK(BM_StructDefLoad)->UseManualTime()->Iterations(qnbench::Turns(50))->Unit(benchmark::kMillisecond);

}  // namespace
