// Word packages from outside: a template is whatever file a user stored.
// The reader takes out only the bytes that really come out of a part, up to
// its caps; a package past them, or one whose parts do not read as their
// headers state, fails its document with a clear message. Thousands of
// damaged copies of the small packages in fuzz/word (deflated, stored, and
// written as a stream with data descriptors) give a document or that
// clear error, never anything else.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/word/WordApp.h"
#include "platform/zip/Zip.h"
#include "tests/platform/zip_craft.h"
#include "tests/support/Mutate.h"
#include "tests/support/SourceTree.h"
#include "tests/support/TestSupport.h"

// A reader that trusts a stated size asks for gigabytes at once, and the
// machine may well have them: here such a request is a sanitizer report
// (allocation-size-too-big) instead of a case that passes slowly.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=1024"; }
#endif

namespace {

using ziptest::TSizeField;

std::vector<std::string> Corpus() {
  static const std::vector<std::string> corpus =
      qntest::ReadCorpus(qntest::SourceTree() / "tests" / "platform" / "fuzz" / "word");
  return corpus;
}

std::string Damaged(const std::string& path) {
  return "The Word document \"" + path + "\" is damaged or too large";
}

class WordPackage : public qntest::TempStartFolder {
 protected:
  // The package as a template file: the text of the document read from it.
  std::string Open(const std::string& package) {
    WriteFile("case.docx", package);
    TWordApp app;
    app.StartFolder = StartPath();
    return app.DocumentsOpen(StartPath() + "case.docx").Content().Text();
  }
  // The document's text after what a producer does with a template: its
  // content copied into a new document, its markers found and replaced,
  // its tables and its pages counted.
  std::string Use(const std::string& path) {
    TWordApp app;
    app.StartFolder = StartPath();
    TWordDoc tmpl = app.DocumentsOpen(path);
    TWordTables tables = tmpl.Tables();
    for (int t = 1; t <= tables.Count(); ++t) {
      TWordTableRef table = tables.Item(t);
      for (int r = 1; r <= table.Rows().Count(); ++r) table.Rows().Item(r).Range().Text();
    }
    tmpl.Content().Copy();
    tmpl.Close();
    TWordDoc doc = app.DocumentsAdd();
    TWordRange at = doc.Range();
    at.Collapse(wdCollapseStart);
    at.Paste();
    TWordRange r = doc.Range();
    for (int n = 0; n < 200 && r.Find().Execute("~*>", false, false, true, false, false, true, 0, false, "", 0); ++n) {
      r.SetText("v");
      r.Collapse(wdCollapseEnd);
    }
    doc.PagesCount();
    return doc.Range().Text();
  }
  // A clear error is the system's Exception; anything else fails the case.
  template <class F>
  void Survives(F read, const std::string& what) {
    const std::string fault = qntest::ForeignFault(read);
    if (!fault.empty()) ADD_FAILURE() << what << ": " << fault;
  }
  std::string Failure(const std::string& package) {
    try {
      return "opened: " + Open(package);
    } catch (const Exception& e) {
      return e.what();
    }
  }
};

TEST_F(WordPackage, TheCorpusOpens) {
  const std::vector<std::string> corpus = Corpus();
  ASSERT_EQ(corpus.size(), 3u);
  const std::string path = StartPath() + "case.docx";
  WriteFile("case.docx", corpus[0]);
  EXPECT_EQ(Use(path), "Dear v,\rInvoice v of v\rAmount\tv\r");
  WriteFile("case.docx", corpus[1]);
  EXPECT_EQ(Use(path), "v\r\av\r\a\r\aTwo\tcolumns bold\r");
  WriteFile("case.docx", corpus[2]);
  EXPECT_EQ(Use(path), "Order v\rItem\r\aQty\r\a\r\av\r\av\r\a\r\aTotal\r\av\r\a\r\aPage v\r");
}

// Each package holds little and states or unpacks to much, or does not read
// as its headers say. A part that cannot be read to its end fails the
// document too: skipped, it would be missing from every copy saved.
TEST_F(WordPackage, PackagesPastTheCapsOrDamagedFailTheirDocument) {
  const std::vector<std::string> corpus = Corpus();
  ASSERT_EQ(corpus.size(), 3u);
  const std::string& letter = corpus[0];  // deflated
  const std::string& table = corpus[2];   // stored
  auto locked = [](std::string zip, const std::string& part) {
    for (const auto& e : ziptest::Entries(zip))
      if (e.Name == part) {
        ziptest::Put16(zip, e.Local + 6, 1);
        ziptest::Put16(zip, e.Central + 8, 1);
      }
    return zip;
  };
  auto flipped = [](std::string zip, const std::string& part) {
    for (const auto& e : ziptest::Entries(zip))
      if (e.Name == part) zip[e.Local + 30 + ziptest::Get16(zip, e.Local + 26) + 40] ^= 1;
    return zip;
  };
  std::vector<ziptest::TNewPart> empties(10001);
  for (size_t i = 0; i < empties.size(); ++i) empties[i].Name = "customXml/item" + std::to_string(i) + ".xml";
  const struct {
    const char* What;
    std::string Package;
  } cases[] = {
      {"a deflated main part stating 4 GiB", ziptest::StatingSize(letter, "word/document.xml", 0xFFFFFFFE)},
      {"a stored main part stating 4 GiB", ziptest::StatingSize(table, "word/main.xml", 0xFFFFFFFE)},
      {"a part stating less than it holds", ziptest::StatingSize(table, "word/styles.xml", 10)},
      {"a gibibyte of zeros in a megabyte", ziptest::WithParts(letter, {ziptest::ZeroPart("z.bin", 1ull << 30)})},
      {"a part a mebibyte past its cap", ziptest::WithParts(letter, {ziptest::ZeroPart("z.bin", 65ull << 20)})},
      {"parts past the package's cap",
       ziptest::WithParts(letter, {ziptest::ZeroPart("a.bin", 60ull << 20), ziptest::ZeroPart("b.bin", 60ull << 20),
                                   ziptest::ZeroPart("c.bin", 60ull << 20), ziptest::ZeroPart("d.bin", 60ull << 20),
                                   ziptest::ZeroPart("e.bin", 60ull << 20)})},
      {"more parts than a package may hold", ziptest::WithParts(letter, empties)},
      {"a part whose bytes fail their check", flipped(table, "word/styles.xml")},
      {"a part locked by a password", locked(table, "word/styles.xml")},
  };
  for (const auto& c : cases) EXPECT_EQ(Failure(c.Package), Damaged(StartPath() + "case.docx")) << c.What;

  // At the caps a package is still read.
  const std::string opened = "opened: Dear ~custname,\rInvoice ~invoiceno of ~date\rAmount\t~amount\r";
  empties.resize(9997);
  EXPECT_EQ(Failure(ziptest::WithParts(letter, empties)), opened);
  EXPECT_EQ(Failure(ziptest::WithParts(letter, {ziptest::ZeroPart("z.bin", 64ull << 20)})), opened);

  // A ".doc" is read through its converted copy, and named as given.
  WriteFile("old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  WriteFile("Office/docx/old.docx", ziptest::StatingSize(letter, "word/document.xml", 0xFFFFFFFE));
  TWordApp app;
  app.StartFolder = StartPath();
  try {
    app.DocumentsOpen(StartPath() + "old.doc");
    ADD_FAILURE() << "opened";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), Damaged(StartPath() + "old.doc"));
  }
}

// Every header of every corpus package stating each edge size in turn.
TEST_F(WordPackage, EveryStatedSizeChanged) {
  for (const std::string& zip : Corpus()) {
    const std::vector<ziptest::TEntryAt> entries = ziptest::Entries(zip);
    ASSERT_FALSE(entries.empty());
    for (const auto& e : entries) {
      for (TSizeField f : {TSizeField::LocalCompressed, TSizeField::LocalUncompressed, TSizeField::CentralCompressed,
                           TSizeField::CentralUncompressed}) {
        const uint32_t real = ziptest::Get32(zip, ziptest::FieldAt(e, f));
        for (uint32_t v : {0u, 1u, real - 1, real + 1, real * 1000, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
          std::string s = zip;
          ziptest::Put32(s, ziptest::FieldAt(e, f), v);
          Survives([&] { Open(s); },
                   e.Name + " field " + std::to_string(static_cast<int>(f)) + " = " + std::to_string(v));
        }
      }
    }
  }
}

// Blind edits of the raw bytes; and stated sizes and the directory's entry
// count changed at random, with a byte flipped now and then.
TEST_F(WordPackage, MutatedPackagesGiveADocumentOrAClearError) {
  const std::vector<std::string> tokens = {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4),
                                           std::string("PK\x05\x06", 4), std::string("\xFF\xFF\xFF\xFF", 4),
                                           std::string("\x00\x00\x00\x80", 4)};
  const uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 1u << 26, (1u << 26) + 1};
  const std::vector<std::string> corpus = Corpus();
  qntest::ForEachMutation(corpus, 3000, 20240611, tokens, [&](const std::string& input, int caseNo) {
    std::string s = input;
    if (caseNo % 2) {
      // A whole package: blind edits that move its directory would hide
      // the sizes from the reader.
      s = corpus[static_cast<size_t>(caseNo / 2) % corpus.size()];
      qntest::TMutator m(static_cast<uint32_t>(caseNo));
      if (m.Below(3) == 0) m.FlipByte(s);
      for (size_t edits = m.Below(2, 1); edits > 0; --edits) {
        const std::string sig = m.Below(1) ? std::string("PK\x01\x02", 4) : std::string("PK\x03\x04", 4);
        std::vector<size_t> at;
        for (size_t p = s.find(sig); p != std::string::npos; p = s.find(sig, p + 1)) at.push_back(p);
        if (at.empty()) continue;
        const size_t h = at[m.Below(at.size() - 1)];
        // Local: compressed 18, uncompressed 22; central: 20, 24.
        const size_t field = h + (sig[2] == 1 ? 20 : 18) + 4 * m.Below(1);
        const uint32_t v = m.Below(1) ? edges[m.Below(std::size(edges) - 1)] : static_cast<uint32_t>(m.Rng()());
        if (field + 4 <= s.size()) ziptest::Put32(s, field, v);
      }
      const size_t end = ziptest::EndRecord(s);
      if (end != std::string::npos && m.Below(3) == 0) ziptest::Put16(s, end + 10, static_cast<uint16_t>(m.Rng()()));
    }
    Survives([&] { Open(s); }, "case " + std::to_string(caseNo));
  });
}

// Edits of the element tree that keep the XML well formed, so that the
// model, not the parser, meets them: an element removed, emptied, or copied
// into another, where the model may not expect it (a row without cells, a
// table inside a run, a body without a paragraph).
std::string TreeEdits(const std::string& xml, qntest::TMutator& m) {
  pugi::xml_document d;
  if (!d.load_buffer(xml.data(), xml.size())) return xml;
  for (size_t n = m.Below(3, 1); n > 0; --n) {
    std::vector<pugi::xml_node> all;
    std::function<void(pugi::xml_node)> collect = [&](pugi::xml_node e) {
      all.push_back(e);
      for (pugi::xml_node c : e.children())
        if (c.type() == pugi::node_element) collect(c);
    };
    collect(d.document_element());
    if (all.size() < 2) break;
    pugi::xml_node e = all[m.Below(all.size() - 1, 1)];
    switch (m.Below(2)) {
      case 0:
        e.parent().remove_child(e);
        break;
      case 1:
        while (e.first_child()) e.remove_child(e.first_child());
        break;
      default: {
        pugi::xml_node into = all[m.Below(all.size() - 1)];
        bool inside = false;  // an element copied into itself
        for (pugi::xml_node a = into; a; a = a.parent()) inside = inside || a == e;
        if (!inside) into.prepend_copy(e);
        break;
      }
    }
  }
  std::ostringstream out;
  d.save(out, "", pugi::format_raw);
  return out.str();
}

// The parts well packed, their XML damaged: the document model gets what a
// damaged template holds, in the main part or in the styles. Blind edits
// mostly give XML the parser refuses; the tree edits give the rest.
TEST_F(WordPackage, DamagedXmlInAWellPackedPackage) {
  std::vector<std::vector<std::pair<std::string, std::string>>> packages;
  std::vector<std::string> texts;
  for (const std::string& zip : Corpus()) {
    packages.push_back(ziptest::Parts(zip));
    for (const auto& [name, data] : packages.back())
      if (name.find("word/") == 0 && name.find("_rels") == std::string::npos) texts.push_back(data);
  }
  ASSERT_EQ(texts.size(), 5u);
  const std::vector<std::string> tokens = {
      "<w:p/>", "<w:tbl><w:tr/></w:tbl>", "<w:tr><w:tc/></w:tr>", "<w:tab/>", "<w:br w:type=\"page\"/>",
      "<w:gridSpan w:val=\"9\"/>", "<w:vMerge/>", "<w:pStyle w:val=\"Heading1\"/>",
      "<w:basedOn w:val=\"Normal\"/>", "</w:p>", "<w:tr>", "~", "&amp;", "&#0;", "\xEF\xBB\xBF", "\xC3"};
  qntest::ForEachMutation(texts, 1000, 7, tokens, [&](const std::string& raw, int caseNo) {
    std::string input = raw;
    if (caseNo % 2) {
      qntest::TMutator m(static_cast<uint32_t>(caseNo));
      input = TreeEdits(texts[static_cast<size_t>(caseNo / 2) % texts.size()], m);
    }
    // Any package can carry the text: the main part or the styles of
    // each package in turn.
    const auto& parts = packages[static_cast<size_t>(caseNo) % packages.size()];
    const bool styles = input.find("<w:styles") != std::string::npos;
    TZipWriter w;
    for (const auto& [name, data] : parts) {
      const bool main = name == "word/document.xml" || name == "word/main.xml";
      w.AddData(name, (styles ? name == "word/styles.xml" : main) ? input : data);
    }
    w.SaveToFile(StartPath() + "case.docx");
    Survives([&] { Use(StartPath() + "case.docx"); }, "case " + std::to_string(caseNo));
  });
}

}  // namespace
