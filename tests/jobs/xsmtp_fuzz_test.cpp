// Damaged mail-definition nodes and ":name" texts through the mail sender:
// each mutated node of the small corpus under fuzz/ is parsed and sent, the
// message composed to its text on the way to a real SMTP server on
// 127.0.0.1 that keeps nothing, and must go out or fail with the system's
// own error, never a crash, a hang or a foreign exception.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "jobs/uXSMTP.h"
#include "platform/xml/XmlDom.h"
#include "tests/runner/peers/peers.h"
#include "tests/store/store_fixture.h"
#include "tests/support/Mutate.h"
#include "tests/support/MutateTree.h"
#include "tests/support/SourceTree.h"
#include "transaction/UGelmarEVAL.h"


namespace {

const std::vector<std::string> kTokens = {
    ":custmail", ":who", ":ordno", ":when", ":secret", ":long", ":empty", ":colon", ":nosuch", ":", "::",
    "<l>", "</l>", "<l/>", "<mailto>", "</mailto>", "<cc>", "<bcc>", "<subject>", "</subject>", "<body>",
    "</body>", "<attach>", "<edAttach>", "<msoutlook>true</msoutlook>", "<msoutlook/>",
    "<ChkCompress>True</ChkCompress>", "&#13;&#10;", "&#10;", "\r\n", "\n", ",", ";", "<", ">", "&lt;",
    "&gt;", "\"", "@", "=?utf-8?q?", "\xC3\xA9", "\xFF", "\xE2\x82", " ", "*", "*.*", "f__", "w__", "i__",
    "../", "note.txt", "reject@example.org", "<![CDATA[", "]]>"};

std::string Corpus() { return (qntest::SourceTree() / "tests" / "jobs" / "fuzz").string(); }

class XSmtpFuzz : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h4mailfz"; }
  void Prepare() override {
    sink = std::make_unique<peers::TPeer>("smtp_sink.py",
                                          std::vector<std::string>{(Dir() / "sink").string(), "--discard"});
    gf->MailHost = "127.0.0.1";
    gf->MailPort = std::to_string(sink->Port());
    gf->MailFrom = "runner@example.org";
    gf->MailUserId.clear();
    gf->MailPassword.clear();
    parser = std::make_unique<TGelmarEVAL>(prov.get());
    parser->RegisterVar("custmail", 'c', "buyer@example.org");
    parser->RegisterVar("who", 'c', "Anna");
    parser->RegisterVar("ordno", 'n', "4711");
    parser->RegisterVar("when", 'c', ":who");
    parser->RegisterVar("secret", 'c', "hidden@example.org");
    parser->RegisterVar("long", 'c', std::string(3000, 'x'));
    parser->RegisterVar("empty", 'c', "");
    parser->RegisterVar("colon", 'c', "a:b :who");
    WriteFile("note.txt", "a note to attach\n");
    // The record's structure keeps attachments, one of them stored.
    prov->SetStructure("tstructs", "invoice", "Invoice", LoadXMLData("<root><invoice><a18>True</a18></invoice></root>"),
                       false);
    Exec("create table invoiceattach (recordid varchar(20), recid varchar(120), filename varchar(100), "
         "template bytea, blobno numeric(3))");
    Exec("insert into invoiceattach values ('17', '17$a.txt', 'a.txt', 'stored', 1)");
  }
  void TearDown() override {
    sink.reset();
    parser.reset();
    StoreServerTest::TearDown();
  }

  // One node text through the sender; empty: sent, or the system's error.
  std::string Fault(const std::string& text, int caseNo) {
    return qntest::ForeignFault([&] {
      IXMLDocument doc = LoadXMLData(text);
      TXSMTP x;
      x.Qnpro = prov.get();
      x.Parser = parser.get();
      x.StructName = "invoice";
      x.StructType = caseNo % 2 ? "iview" : "tstruct";
      x.RecId = "17";
      x.SendMail(doc->DocumentElement());
    });
  }
  void Expect(const std::string& text, int caseNo) {
    const std::string fault = Fault(text, caseNo);
    if (!fault.empty()) ADD_FAILURE() << "case " << caseNo << ": " << fault << "\ninput:\n" << text;
  }
  bool Failed() const { return ::testing::Test::HasFailure(); }

  std::unique_ptr<peers::TPeer> sink;
  std::unique_ptr<TGelmarEVAL> parser;
};

TEST_P(XSmtpFuzz, TheCorpusIsSent) {
  const auto corpus = qntest::ReadCorpus(Corpus());
  ASSERT_GE(corpus.size(), 3u);
  for (size_t i = 0; i < corpus.size(); ++i) {
    IXMLDocument doc = LoadXMLData(corpus[i]);
    TXSMTP x;
    x.Qnpro = prov.get();
    x.Parser = parser.get();
    x.StructName = "invoice";
    x.StructType = "tstruct";
    x.RecId = "17";
    EXPECT_EQ(x.SendMail(doc->DocumentElement()), "") << i;
  }
}

TEST_P(XSmtpFuzz, MutatedNodesAreSentOrFailInTheSystemsWords) {
  const auto corpus = qntest::ReadCorpus(Corpus());
  // Whole-text edits, most of which the XML reader refuses ...
  qntest::ForEachMutation(corpus, 1500, 4242u, kTokens, [&](const std::string& input, int caseNo) {
    if (!Failed()) Expect(input, caseNo);
  });
  // ... and edits of the node's parts that keep it well-formed.
  qntest::ForEachMutation(corpus, 1500, 77u, kTokens, [&](const std::string&, int caseNo) {
    qntest::TMutator m(static_cast<uint32_t>(caseNo) * 7919u + 5u, kTokens);
    const std::string input = qntest::MutateTree(corpus[static_cast<size_t>(caseNo) % corpus.size()], m);
    if (!Failed()) Expect(input, caseNo);
  });
  // Every number the nodes state (character references among them).
  for (const auto& input : corpus)
    for (const auto& text : qntest::NumberVariants(input))
      if (!Failed()) Expect(text, static_cast<int>(text.size()));
}

TEST_P(XSmtpFuzz, MutatedNameTextsAreSubstitutedWhole) {
  // The texts of the node's parts as the substitution reads them: the
  // result keeps every character that is not a known ":name".
  const std::vector<std::string> texts = {"Order :ordno for :who", ":custmail", "line :who\nnext :when\r\n",
                                          "at 10:30 ::who :colon:", ":long:long :empty."};
  TXSMTP x;
  x.Qnpro = prov.get();
  x.Parser = parser.get();
  qntest::ForEachMutation(texts, 4000, 9u, kTokens, [&](const std::string& input, int caseNo) {
    if (Failed()) return;
    const std::string fault = qntest::ForeignFault([&] {
      const std::string out = x.SubstituteVariables(input, caseNo);
      if (input.find(':') == std::string::npos) EXPECT_EQ(out, input);
    });
    if (!fault.empty()) ADD_FAILURE() << "case " << caseNo << ": " << fault << "\ninput:\n" << input;
  });
}

INSTANTIATE_TEST_SUITE_P(Servers, XSmtpFuzz, ::testing::Values("postgre"));

}  // namespace
