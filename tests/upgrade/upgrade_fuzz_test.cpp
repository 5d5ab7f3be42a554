// Damaged stored input of the upgrade: the project's version text that the
// walk reads, the PDF layouts it sorts and parents, and the iview
// definitions it copies into their tables. Mutated copies of the small
// corpus under fuzz/ must be converted or fail with the system's own error,
// never a crash, a hang or a foreign exception. Layouts that once broke the
// conversion are kept under fuzz/regressions/ and run as they are.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "tests/support/Mutate.h"
#include "tests/support/MutateTree.h"
#include "tests/upgrade/upgrade_fixture.h"
#include "upgrade/uIViewTables.h"

namespace {

namespace fs = std::filesystem;

fs::path Corpus(const std::string& part) { return qntest::SourceTree() / "tests" / "upgrade" / "fuzz" / part; }

std::vector<std::string> Kept(const std::string& prefix) {
  std::vector<std::string> out;
  const fs::path folder = Corpus("regressions");
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().rfind(prefix, 0) != 0) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

template <class F>
std::string Fault(F run) {
  return qntest::ForeignFault(run);
}

// ---- the version text -----------------------------------------------------------------

class UpgradeVersionFuzz : public upgradetest::UpgradeFake {
 protected:
  // The whole walk over the version text, every step replaced by nothing.
  std::string Walk(const std::string& version) {
    Use("postgre", version);
    const std::string fault = Fault([&] {
      TupdateMgr m(prov.get());
      m.StepOverride = [](const std::string&) {};
      m.execUpdate();
    });
    TearDown();
    trace.clear();
    return fault;
  }
};

TEST_F(UpgradeVersionFuzz, MutatedVersionTextsAreWalkedOrRefused) {
  const std::vector<std::string> tokens = {".", "..", "-", "+", "e", "E", " ", "\t", "0x", ",", "9.0.0.0", "\xC3\xA9"};
  const auto corpus = qntest::ReadCorpus(Corpus("version"));
  ASSERT_GE(corpus.size(), 3u);
  qntest::ForEachMutation(corpus, 1500, 3u, tokens, [&](const std::string& input, int caseNo) {
    if (HasFailure()) return;
    const std::string fault = Walk(input);
    if (!fault.empty()) ADD_FAILURE() << "case " << caseNo << ": " << fault << "\nversion: " << input;
  });
  for (const auto& input : corpus)
    for (const auto& text : qntest::NumberVariants(input))
      if (!HasFailure()) EXPECT_EQ(Walk(text), "") << text;
}

// ---- stored definitions on the test servers ----------------------------------------------

const std::vector<std::string> kTokens = {
    "top=\"", "left=\"", "width=\"", "height=\"", "type=\"box\"", "type=\"grid\"", "type=\"textbox\"",
    "format=\"new\"", "<band>", "</band>", "<reportheader>", "<controls>", "cat=\"querycol\"", "cat=\"params\"",
    "cat=\"subtotals\"", "<comps>", "<iview>", "<a2>", "<l0>", "'", "\"", "<", ">", "&amp;", "\xFF"};

class UpgradeDefinitionsFuzz : public upgradetest::UpgradeOnServer {
 protected:
  void SetUp() override {
    if (!Open("upfuzz")) return;
    TupdateMgr m(prov.get());
    m.execUpdate();
  }

  // A layout as it may stand in "pdfprops": saved through the store when it
  // reads as XML, else written as the row's text.
  void StoreLayout(const std::string& text) {
    Exec("delete from pdfprops");
    try {
      prov->SetStructure("pdfprops", "lay", "lay", LoadXMLData(text), false);
    } catch (const Exception&) {
      db->Session().Execute("insert into pdfprops (name, caption, props, blobno) values ('lay', 'lay', " +
                                db->Session().Placeholder(0) + ", 1)",
                            {TSqlParam{"p", ftString, TParamDirection::Input, TSqlValue::Of(text)}});
    }
  }
  std::string ConvertLayout(const std::string& text) {
    try {
      StoreLayout(text);
    } catch (const std::exception&) {
      return "";  // a text the server does not take is never read back
    }
    // Each conversion copies the layouts to a table named by the second it
    // runs in, and a name already taken stops the step: every case gets a
    // second of its own.
    static int second = 0;
    const TDateTime at = EncodeDate(2026, 1, 1) + static_cast<double>(++second) / 86400.0;
    SetNowClock([at] { return at; });
    struct TClockBack {
      ~TClockBack() { SetNowClock(nullptr); }
    } back;
    return Fault([&] {
      Exec("delete from qnversion");
      TupdateMgr m(prov.get());
      upgradetest::KeepSteps(m, {"updatepdfformat"});
      m.execUpdate();
    });
  }
  std::string CopyIview(const std::string& text) {
    return Fault([&] {
      IXMLDocument doc = LoadXMLData(text);
      TIViewTables t(prov.get());
      t.enode = doc->DocumentElement();
      t.InsertIntoIViewTables();
    });
  }
  // Whole-text edits and edits that keep the document well-formed, in turn.
  template <class F>
  void Each(const std::string& part, int count, uint32_t seed, F convert) {
    const auto corpus = qntest::ReadCorpus(Corpus(part));
    ASSERT_FALSE(corpus.empty());
    qntest::ForEachMutation(corpus, count, seed, kTokens, [&](const std::string& input, int caseNo) {
      if (HasFailure()) return;
      std::string text = input;
      if (caseNo % 2) {
        qntest::TMutator m(static_cast<uint32_t>(caseNo) * 7919u + seed, kTokens);
        text = qntest::MutateTree(corpus[static_cast<size_t>(caseNo) % corpus.size()], m);
      }
      const std::string fault = convert(text);
      if (!fault.empty()) ADD_FAILURE() << "case " << caseNo << ": " << fault << "\ninput:\n" << text;
    });
    // Every number the corpus states, at each edge value.
    for (const auto& input : corpus)
      for (const auto& text : qntest::NumberVariants(input)) {
        if (HasFailure()) return;
        const std::string fault = convert(text);
        if (!fault.empty()) ADD_FAILURE() << fault << "\ninput:\n" << text;
      }
  }
};

TEST_P(UpgradeDefinitionsFuzz, MutatedPdfLayoutsAreConvertedOrRefused) {
  // The corpus as it stands is converted, so the edits start from layouts
  // that reach the sorting and the parents.
  for (const auto& layout : qntest::ReadCorpus(Corpus("pdf"))) {
    ASSERT_EQ(ConvertLayout(layout), "");
    EXPECT_EQ(prov->GetStructure("pdfprops", "lay", "lay", "")->DocumentElement().Attribute("format"), "new")
        << ErrorLog();
  }
  Each("pdf", 200, 11u, [this](const std::string& t) { return ConvertLayout(t); });
  const auto kept = Kept("pdf");
  ASSERT_FALSE(kept.empty());
  for (const auto& input : kept) EXPECT_EQ(ConvertLayout(input), "") << input;
}

TEST_P(UpgradeDefinitionsFuzz, MutatedIviewsAreCopiedOrRefused) {
  Each("iview", 400, 12u, [this](const std::string& t) { return CopyIview(t); });
}

INSTANTIATE_TEST_SUITE_P(Servers, UpgradeDefinitionsFuzz, ::testing::Values("postgre"));

}  // namespace
