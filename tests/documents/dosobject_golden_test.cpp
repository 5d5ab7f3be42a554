// Whole text documents, byte for byte: each case is a template and the
// transaction's rows, and its golden file under golden/ is the document file
// a service run saves (8-bit code page, CR LF, printer codes as written).
// QN_UPDATE_GOLDEN=1 rewrites the files; read every change before keeping it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/documents/dos_fixture.h"

namespace {

using dostest::DosRun;

// Renders each template in Cases through a TDosObject and compares the saved form1.txt, byte for
// byte, with the golden file named after the case. For each case the test clears the store, runs
// the case's data function to fill it, copies the case's switches to a new document and calls
// PrepareDoc. The cases share one fixture and so one store and one output file, which is why both
// are cleared before each run.
std::filesystem::path GoldenDir() { return std::filesystem::path(QN_DOCUMENTS_TEST_DIR) / "golden"; }

// The name is also the golden file's name without ".txt", so renaming a case means renaming its
// file. The members with defaults come last so that a case can leave them out. They are filled by
// position: false, true, false, "20" means no print mode, autoGrow on, autoSize off and 20 lines
// per page.
struct TGoldenCase {
  const char* name;
  std::vector<std::string> tmpl;
  std::function<void(DosRun&)> data;
  bool printMode = false, autoGrow = false, autoSize = false;
  std::string linesPerPage = "66";
};

// The padding keeps rows 1 to 99 at three characters, as in r07 and r25; row 100 becomes r100 and
// is one wider.
std::string Num(int k) { return (k < 10 ? "r0" : "r") + std::to_string(k); }

// A table of 10 row slots over the grid frame dc2 (or another source).
std::vector<std::string> TenSlots(const std::string& name, const std::string& source) {
  std::vector<std::string> t{"<table name=" + name + " source=" + source + ">", "<td>"};
  // Ten equal lines make ten slots, so 25 rows fill them twice and leave five rows for a third
  // round.
  for (int i = 0; i < 10; ++i) t.push_back("  {item} row");
  t.push_back("</td>");
  t.push_back("</table>");
  return t;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Set and Rows are protected in DosRun, and the data functions in Cases receive a DosRun&. This
// class makes both public, and the functions cast down to it. The cast holds only because the test
// passes itself, an object derived from DosGolden; a plain DosRun must not be passed to them.
class DosGolden : public DosRun {
 public:
  void Data(const std::function<void(DosRun&)>& f) { f(*this); }
  using DosRun::Rows;
  using DosRun::Set;
};

const std::vector<TGoldenCase>& Cases() {
  // The list is built on the first call and kept, so the returned reference stays valid.
  static const std::vector<TGoldenCase> cases = {
      {"fields",
       {"<ph>", "Qty [{qty}] Name [{name}] Src [{dc1.name}] Date [{ddate}]", "</ph>"},
       [](DosRun& r) {
         auto& t = static_cast<DosGolden&>(r);
         t.Set("qty", 1, "12");
         t.Set("name", 1, "ab");
         t.Set("ddate", 1, "01/02/2024");
       }},
      {"wrapped_shared_lines",
       {"<table name=items source=dc2>", "{desc}|{note}|end", "</table>"},
       [](DosRun& r) {
         auto& t = static_cast<DosGolden&>(r);
         // Row 1 has several words in both fields, while row 2 has one short word beside a longer
         // text, so the two fields of a row can need different numbers of lines.
         t.Set("desc", 1, "aaa bbb cccccc");
         t.Set("note", 1, "dd eeeee");
         t.Set("desc", 2, "one");
         t.Set("note", 2, "longwordhere x");
       },
       false, true},
      {"footer_total",
       {"<table name=items source=dc2>", "{item}   {amount}", "<tf>",
        "Total {#amount}   end", "</tf>", "</table>"},
       [](DosRun& r) {
         auto& t = static_cast<DosGolden&>(r);
         // Rows counts from 1 and the array from 0, hence k - 1 below. The array holds three
         // values, so the row count must not go above 3. They add up to 1030.5 and differ in width
         // and decimals.
         const char* v[] = {"10", "20.5", "1000"};
         t.Rows("item", 3, [](int k) { return Num(k); });
         t.Rows("amount", 3, [&](int k) { return std::string(v[k - 1]); });
       },
       false, true},
      {"total_case_differs",
       {"<table name=items source=dc2>", "{item} {Amount}", "<tf>", "Total {#amount}", "</tf>", "</table>"},
       [](DosRun& r) {
         auto& t = static_cast<DosGolden&>(r);
         t.Rows("item", 2, [](int k) { return Num(k); });
         // The template writes {Amount} in the row and {#amount} in the footer, with the field
         // itself named amount. The values are 5 and 10, which add up to 15.
         t.Rows("amount", 2, [](int k) { return std::to_string(k * 5); });
       },
       false, true},
      {"slots10_rows25",
       Join({{"<ph>", "Header", "</ph>"}, TenSlots("items", "dc2"), {"<pf>", "Footer", "</pf>"}}),
       [](DosRun& r) { static_cast<DosGolden&>(r).Rows("item", 25, Num); }},
      {"slots10_rows25_autosize",
       Join({{"<ph>", "Header", "</ph>"}, TenSlots("items", "dc2"), {"<pf>", "Footer", "</pf>"}}),
       [](DosRun& r) { static_cast<DosGolden&>(r).Rows("item", 25, Num); }, false, false, true},
      {"two_tables_12_35",
       Join({TenSlots("first", "dc2"),
             {"<table name=second source=dc3>", "<td>", "  {code} code"},
             std::vector<std::string>(9, "  {code} code"),
             {"</td>", "</table>"}}),
       [](DosRun& r) {
         auto& t = static_cast<DosGolden&>(r);
         // Both tables have ten slots, but 12 rows need two rounds and 35 need four, so the first
         // table runs out of rows long before the second.
         t.Rows("item", 12, Num);
         t.Rows("code", 35, [](int k) { return "c" + std::to_string(k); });
       },
       false, false, true},
      {"merge_block3",
       Join({{"<table name=items source=dc2>", "<tdmerge>", "M0", "M1", "M2", "</tdmerge>"},
             std::vector<std::string>(10, "      {item}"),
             {"</table>"}}),
       [](DosRun& r) { static_cast<DosGolden&>(r).Rows("item", 12, Num); }, false, false, true},
      {"to_be_deleted",
       Join({{"<ph>", "to be deleted", "kept", "</ph>"}, TenSlots("items", "dc2")}),
       [](DosRun& r) { static_cast<DosGolden&>(r).Rows("item", 3, Num); }},
      {"header_line_taken_for_slot",
       Join({{"<ph>", "Title itemsdc2 here", "</ph>"}, TenSlots("items", "dc2")}),
       [](DosRun& r) { static_cast<DosGolden&>(r).Rows("item", 3, Num); }, false, false, true},
      {"flowing_lpp66_100_lines",
       {"<table name=items source=dc2>", "{item}", "</table>"},
       [](DosRun& r) { static_cast<DosGolden&>(r).Rows("item", 100, Num); }, false, true},
      {"flowing_headers_footers",
       {"<rh>", "Report head", "</rh>", "<ph>", "Page head", "</ph>", "<table name=items source=dc2>", "<th>",
        "Item B/F {#amount}", "</th>", "{item} {amount}", "<tf>", "Carried {#amount}", "</tf>", "</table>", "<pf>",
        "Page foot", "</pf>", "<rf>", "Report foot", "</rf>"},
       [](DosRun& r) {
         auto& t = static_cast<DosGolden&>(r);
         t.Rows("item", 12, Num);
         // Each amount equals its row number, so a running sum shows which rows it has counted: 55
         // after row 10 and 78 after row 12.
         t.Rows("amount", 12, [](int k) { return std::to_string(k); });
       },
       false, true, false, "20"},
      // The first table's last row fills its page: its footer closes that
      // page and is not written again on the next.
      {"flowing_table_ends_a_page",
       {"<table name=a source=dc2>", "{item} {amount}", "<tf>", "A total {#amount}", "</tf>", "</table>",
        "<table name=b source=dc3>", "{code}", "</table>"},
       [](DosRun& r) {
         auto& t = static_cast<DosGolden&>(r);
         t.Rows("item", 3, Num);
         // The amounts 1, 2 and 3 add up to 6.
         t.Rows("amount", 3, [](int k) { return std::to_string(k); });
         t.Rows("code", 2, [](int k) { return "c" + std::to_string(k); });
       },
       false, true, false, "10"},
      {"esc_c_page_length",
       {"PRE first", "<commands>", "<ps>", "#27 #77", "</ps>", "<rs>", "#27 #71  #15", "</rs>", "<re>", "#18",
        "</re>", "</commands>", "<rh>", "Report {name}", "</rh>", "<ph>", "Page", "</ph>", "after blocks",
        "   ", "<rf>", "End", "</rf>"},
       [](DosRun& r) { static_cast<DosGolden&>(r).Set("name", 1, "Caf\xc3\xa9"); }, true, false, false, "72"},
      {"preview_code_removal",
       {"<commands>", "<ph>", "\x0eWIDE\x14 \x1bG\x1b" "Ebold\x1bH \x0f" "cond\x12",
        // Only a later pass removes the SI, so this ESC G ESC E stays.
        "\x1bG\x0f\x1b" "E", "</ph>", "</commands>"},
       [](DosRun&) {}},
  };
  return cases;
}

TEST_F(DosGolden, DocumentsMatchTheirGoldenFiles) {
  // The variable is tested for null first, because a std::string cannot be made from a null
  // pointer. Only the exact text "1" turns updating on.
  const bool update = std::getenv("QN_UPDATE_GOLDEN") && std::string(std::getenv("QN_UPDATE_GOLDEN")) == "1";
  for (const TGoldenCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Without this, rows of an earlier case would stay in the store: the 25 items of one case
    // would show up in the next case that sets only three.
    store->ClearFieldList();
    // If a case saved nothing, the previous case's document would otherwise be read as its result.
    std::filesystem::remove(Dir() / "form1.txt");
    c.data(*this);
    auto d = Make(c.tmpl);
    // The switches have to be in place before PrepareDoc, which produces the document.
    d->PrintMode = c.printMode;
    d->AutoGrow = c.autoGrow;
    d->AutoSize = c.autoSize;
    d->LinesPerPage = c.linesPerPage;
    d->PrepareDoc();
    const std::string doc = Saved();
    const auto golden = GoldenDir() / (std::string(c.name) + ".txt");
    // The new file is written before the comparison reads it back, so an updating run compares the
    // document with itself.
    if (update) qntest::Spit(golden, doc);
    // An expectation, not an assertion, lets the remaining cases run after a mismatch; the trace
    // above names the case that failed.
    EXPECT_EQ(doc, qntest::Slurp(golden));
  }
}

}  // namespace
