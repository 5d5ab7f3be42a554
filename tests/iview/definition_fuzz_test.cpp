// Damaged iview definitions, read and run as the runner's iview handler runs
// a stored one: each mutated text of the small corpus under fuzz/ is parsed,
// opened and executed into the grid, the XML result or the HTML page, and
// must give a result or the system's own error, never a crash, a hang or a
// foreign exception. Inputs that once broke the engine are kept under
// fuzz/regressions/ and run as they are.

#include <gtest/gtest.h>

#include "platform/xml/XmlDom.h"
#include "tests/iview/grid_fixture.h"
#include "tests/support/Mutate.h"
#include "tests/support/MutateTree.h"
#include "tests/support/SourceTree.h"

namespace iviewtest {
namespace {

// The definition's own words, so that edits make other definitions and not
// only broken bytes.
const std::vector<std::string> kTokens = {
    "<l0>", "</l0>", "<a2>", "</a2>", "<a4>n</a4>", "<a4>d</a4>", "<a5>", "<a8>true</a8>", "<a13>",
    "<a16>true</a16>", "<a17>", "<a51>", "<a60>", "cat=\"querycol\"", "cat=\"column\"", "cat=\"subtotals\"",
    "cat=\"sql\"", "cat=\"params\"", "cat=\"iview\"", "cat=\"expr\"", " totalontop=\"True\"", " active=\"F\"",
    "<pivot cat=\"querycol\"><a1>q1</a1><a2>pivot</a2></pivot>", "<hyperlinks>", "<h source=\"amount\"/>",
    "<fontcolor/>", "<popupmenu/>", "<adv>", "<header>", "<footer>", "&lt;header&gt;", "&lt;/footer&gt;",
    "{", "}", "~", ":region", ":", "&amp;", "&#0;", "&#xFFFF;", "<![CDATA[", "]]>", "<!--", "-->", "<?x?>",
    "<", ">", "\"", "/>", "</", "\xC3", "\xFF", "reportsql", "paramsql", "select", " where ", "$1", "?", "'",
    "p_v_", "zyv__font", "<a1>q2</a1>", "<a1></a1>", "<a12>nosuch</a12>", "<b9>x</b9>"};

std::string Corpus() { return (qntest::SourceTree() / "tests" / "iview" / "fuzz").string(); }

class IviewFuzz : public GridServerTest {
 protected:
  void Settings(TGeneralFunctions& g) override {
    IviewServerTest::Settings(g);
    // The trace runs as in a traced run, but kept for one case only.
    g.DoDebug->Msg = [this](const std::string& s) {
      if (trace.size() < 200) trace.push_back(s);
    };
  }
  void Prepare() override {
    IviewServerTest::Prepare();
    Table("t", "n int, region varchar(5), city varchar(10), amount numeric(12,3)",
          {"1, 'N', 'Pune', 1", "2, 'N', 'Pune', 2.5", "3, 'N', 'Thane', -4", "4, 'S', 'Goa', 8",
           "5, 'S', null, null"});
  }

  // One definition text parsed as the store parses it, opened and run into
  // the sink the case number picks. Empty: a result or the system's error.
  std::string RunOne(const std::string& text, int caseNo) {
    const std::string fault = qntest::ForeignFault([&] {
      IXMLDocument doc = LoadXMLData(text);
      const int sink = caseNo % 3;
      fresh = std::make_unique<TStringGrid>();
      Start(sink == 0 ? fresh.get() : nullptr, sink == 2);
      iv->xml = doc;
      Open("sales");
      iv->ExecuteQuery();
      if (sink == 1 && iv->Data) iv->Data->XML();
    });
    if (!fault.empty()) return fault;
    iv.reset();
    trace.clear();
    return "";
  }
  bool Pg() const { return GetParam() == "postgre"; }
  std::unique_ptr<TStringGrid> fresh;

  void Expect(const std::string& text, int caseNo) {
    const std::string fault = RunOne(text, caseNo);
    if (!fault.empty()) {
      ADD_FAILURE() << "case " << caseNo << ": " << fault << "\ninput:\n" << text;
      iv.reset();
      trace.clear();
    }
  }
};

TEST_P(IviewFuzz, TheCorpusRunsWhole) {
  // A mutation test over definitions that fail as they stand would test
  // the error path only.
  const auto corpus = qntest::ReadCorpus(Corpus());
  ASSERT_GE(corpus.size(), 3u);
  for (size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE(i);
    IXMLDocument doc = LoadXMLData(corpus[i]);
    Start(&grid);
    iv->xml = doc;
    Open("sales");
    ASSERT_NO_THROW(iv->ExecuteQuery());
    EXPECT_GT(grid.RowCount(), 3);
  }
}

TEST_P(IviewFuzz, MutatedDefinitionsGiveAResultOrTheSystemsError) {
  qntest::ForEachMutation(qntest::ReadCorpus(Corpus()), Pg() ? 2400 : 400, 20240611u, kTokens,
                          [&](const std::string& input, int caseNo) {
                            if (!HasFailure()) Expect(input, caseNo);
                          });
}

TEST_P(IviewFuzz, DefinitionsWithTheirPartsChangedRunOrFailInTheSystemsWords) {
  // Whole-text edits mostly stop at the parser; these keep the document
  // well-formed and change what the engine reads from it.
  const auto corpus = qntest::ReadCorpus(Corpus());
  qntest::ForEachMutation(corpus, Pg() ? 1500 : 300, 99u, kTokens, [&](const std::string&, int caseNo) {
    qntest::TMutator m(static_cast<uint32_t>(caseNo) * 7919u + 3u, kTokens);
    const std::string input = qntest::MutateTree(corpus[static_cast<size_t>(caseNo) % corpus.size()], m);
    if (!HasFailure()) Expect(input, caseNo);
  });
}

TEST_P(IviewFuzz, EveryStatedNumberAtTheEdgeRunsOrFailsInTheSystemsWords) {
  int caseNo = 0;
  for (const auto& input : qntest::ReadCorpus(Corpus()))
    for (const auto& text : qntest::NumberVariants(input)) {
      if (HasFailure()) return;
      Expect(text, caseNo++);
    }
}

TEST_P(IviewFuzz, StoredDamagedDefinitionsAreReadThroughTheStore) {
  // The text as the store joins and reads it from the table, and the error
  // of a definition that is not there for a text that holds no element.
  StoreIview("sales", Def(Iview()));
  int stored = 0;
  qntest::ForEachMutation(qntest::ReadCorpus(Corpus()), 150, 7u, kTokens, [&](const std::string& input, int caseNo) {
    try {
      db->Session().Execute("update iviews set props = " + db->Session().Placeholder(0) + " where name = 'sales'",
                            {TSqlParam{"p", ftString, TParamDirection::Input, TSqlValue::Of(input)}});
    } catch (const std::exception&) {
      return;  // a text the server does not take as text is never read back
    }
    ++stored;
    const std::string fault = qntest::ForeignFault([&] {
      fresh = std::make_unique<TStringGrid>();
      Start(caseNo % 2 ? fresh.get() : nullptr, caseNo % 4 == 2);
      Open("sales");
      iv->ExecuteQuery();
    });
    if (!fault.empty()) ADD_FAILURE() << "case " << caseNo << ": " << fault << "\ninput:\n" << input;
    iv.reset();
    trace.clear();
  });
  EXPECT_GT(stored, 100);
}

TEST_P(IviewFuzz, KeptInputsThatOnceBrokeTheEngine) {
  const auto kept = qntest::ReadCorpus(qntest::SourceTree() / "tests" / "iview" / "fuzz" / "regressions");
  ASSERT_FALSE(kept.empty());
  for (size_t i = 0; i < kept.size(); ++i)
    for (int sink = 0; sink < 3; ++sink) Expect(kept[i], static_cast<int>(i * 3) + sink);
}

INSTANTIATE_TEST_SUITE_P(Servers, IviewFuzz, ::testing::Values("postgre", "mysql"));

}  // namespace
}  // namespace iviewtest
