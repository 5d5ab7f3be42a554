// The function library as an operator meets it in a scheduled action: values
// computed in a script and stored through bound parameters, the cipher
// functions under the installation's key, files written by the parser and
// statement lists run by "bulkexecute". Everything is checked where a user
// would look afterwards: rows, files, the trace, the error log, the exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/rtl/StrUtils.h"
#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

// Each test runs on both database kinds: binding dates and numbers and the
// error texts of failing statements differ between them.
class E2eFunctions : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { OpenProject(GetParam()); }

  bool LogHas(const std::string& text) const { return ErrorLog().find(text) != std::string::npos; }
};

// Each case computes one value into "v" and stores it with its name through
// bound parameters, so a wrong or missing value shows as one row.
TEST_P(E2eFunctions, ComputedValuesReachTheTableThroughBoundParameters) {
  const struct {
    const char* name;
    const char* expression;
    const char* stored;
  } cases[] = {
      {"addtomonth", "DTOC(AddToMonth({31/01/2024}, 1))", "29/02/2024"},
      {"days360", "Days360({15/01/2024}, {31/03/2024}, {})", "76"},
      {"formatdatetime", "FormatDateTime({dddd d mmmm yyyy}, {05/02/2024})",
       "Monday 5 February 2024"},
      {"substr", "SubStr({Sample Traders}, 8, 7)", "Traders"},
      {"round", "Round(123.456, 2)", "123.46"},
      {"val", "Val({(1,234.50)})", "-1234.5"},
      {"amtword", "AmtWord(123.45)",
       "Rupees One Hundred  and Twenty Three  and Paise Forty Five  only"},
      {"convertmd5", "convertmd5({abc})", "900150983cd24fb0d6963f7d28e17f72"},
  };
  Exec("create table fnresults (k varchar(20), v varchar(200))");
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    lines.push_back("k := {" + std::string(c.name) + "}");
    lines.push_back("v := " + std::string(c.expression));
    lines.push_back("firesql({w},{insert into fnresults (k, v) values (:k, :v)})");
  }
  StoreAction("values", ActionXml("values").Task(lines));
  ASSERT_EQ(RunAction("values"), 0) << ErrorLog();

  std::map<std::string, std::string> stored;
  for (const auto& row : Rows("select k, v from fnresults")) {
    const auto bar = row.find('|');
    stored[row.substr(0, bar)] = row.substr(bar + 1);
  }
  for (const auto& c : cases) EXPECT_EQ(stored[c.name], c.stored) << c.name;
  EXPECT_EQ(stored.size(), std::size(cases));
}

// A typed column gets the value as the variable's type binds it: a date as a
// date, an accounting figure as a negative number.
TEST_P(E2eFunctions, DatesAndNumbersAreBoundByTheirType) {
  Exec("create table typed (due date, amount numeric(12,2))");
  StoreAction("typed", ActionXml("typed").Task({
                           "due := AddToMonth({31/01/2023}, 1)",
                           "amount := Val({(1,234.50)})",
                           "firesql({w},{insert into typed (due, amount) values (:due, :amount)})",
                       }));
  ASSERT_EQ(RunAction("typed"), 0) << ErrorLog();
  EXPECT_EQ(Rows("select due, amount from typed"),
            (std::vector<std::string>{"2023-02-28|-1234.50"}));
}

class E2eFunctionsCipher : public E2eFunctions {
 protected:
  static constexpr const char* kKey = "00112233445566778899AABBCCDDEEFF";
  void StoreCipherAction() {
    Exec("create table ciphered (c varchar(200), p varchar(200))");
    StoreAction("cipher",
                ActionXml("cipher").Task({
                    "c := encryptstr({Night code 42})",
                    "p := decryptstr(c)",
                    "firesql({w},{insert into ciphered (c, p) values (:c, :p)})",
                }));
  }
};

TEST_P(E2eFunctionsCipher, WithoutTheKeyTheFailureReachesTheErrorLog) {
  StoreCipherAction();
  RunAction("cipher");
  EXPECT_TRUE(LogHas("The cipher key is not set: add strcipherkey to qnprops.xml")) << ErrorLog();
  // Nothing enciphered under a made-up key may be stored.
  EXPECT_EQ(Rows("select c, p from ciphered"), (std::vector<std::string>{"|"}))
      << "a cipher text was made without a key";
}

TEST_P(E2eFunctionsCipher, WithTheKeyTheTextComesBackAndTheKeyStaysSecret) {
  WriteFile("qnprops.xml", std::string("<root><strcipherkey>") + kKey + "</strcipherkey></root>");
  StoreCipherAction();
  ASSERT_EQ(RunAction("cipher"), 0) << ErrorLog();
  const auto rows = Rows("select c, p from ciphered");
  ASSERT_EQ(rows.size(), 1u);
  const std::string cipher = rows[0].substr(0, rows[0].find('|'));
  EXPECT_EQ(rows[0].substr(rows[0].find('|') + 1), "Night code 42");
  EXPECT_FALSE(cipher.empty());
  EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << cipher;
  EXPECT_EQ(cipher.find("Night"), std::string::npos);
  for (const std::string& shown : {Trace(), ErrorLog()}) {
    EXPECT_EQ(shown.find(kKey), std::string::npos) << shown;
    EXPECT_EQ(shown.find(std::string(kKey).substr(0, 16)), std::string::npos) << shown;
  }
}

// The parser's file writers put their files into the start folder only: a
// target elsewhere keeps just its file name, and a target that is no file
// name at all fails the call.
TEST_P(E2eFunctions, FileWritersWriteOnlyUnderTheStartFolder) {
  WriteFile("tmpl.txt", "Dear {who}\r\nTotal {amt}\r\n");
  const std::filesystem::path outside = Dir().parent_path();
  const std::string unique = Dir().filename().string();
  const std::string escapeUp = "../" + unique + "_up.txt";
  const std::string escapeAbs = (outside / (unique + "_abs.txt")).string();
  const std::string escapeDeep = "sub/../../" + unique + "_deep.txt";
  const std::string want = "Dear Sample Traders\r\nTotal 12.5\r\n";
  StoreAction("files", ActionXml("files").Task({
                           "who := {Sample Traders}",
                           "amt := 12.5",
                           "filewrite({" + StartPath() + "tmpl.txt},{letter.txt},{})",
                           "writetofile({tmpl.txt},{copy.txt},{})",
                           "filewrite({" + StartPath() + "tmpl.txt},{" + escapeUp + "},{})",
                           "writetofile({tmpl.txt},{" + escapeAbs + "},{})",
                           "filewrite({" + StartPath() + "tmpl.txt},{" + escapeDeep + "},{})",
                           "filewrite({" + StartPath() + "tmpl.txt},{..},{})",
                       }));
  RunAction("files");

  EXPECT_EQ(ReadFile("letter.txt"), want);
  EXPECT_EQ(ReadFile("copy.txt"), want);
  for (const char* tail : {"_up.txt", "_abs.txt", "_deep.txt"}) {
    const auto escaped = outside / (unique + tail);
    EXPECT_FALSE(std::filesystem::exists(escaped)) << escaped;
    std::error_code ec;
    std::filesystem::remove(escaped, ec);
    // What is written lands in the start folder under its file name.
    EXPECT_EQ(ReadFile(unique + tail), want) << tail;
  }
  EXPECT_TRUE(LogHas("Invalid file name ..")) << ErrorLog();
}

// The third of four listed statements fails: the two before it stay done,
// and the failure is logged; whether the action goes on is the action's
// break-on-error rule.
TEST_P(E2eFunctions, BulkExecuteKeepsWhatRanBeforeTheFailingStatement) {
  Exec("create table stmts (ord int, sqltext varchar(200))");
  Exec("create table done (a varchar(20))");
  const char* statements[] = {
      "insert into done values ('one')",
      "insert into done values ('two')",
      "insert into nosuchtable values ('three')",
      "insert into done values ('four')",
  };
  TSqlConnection& s = db->Session();
  for (size_t i = 0; i < std::size(statements); ++i)
    s.Execute("insert into stmts values (" + std::to_string(i + 1) + ", " + s.Placeholder(0) + ")",
              qntest::Args({TSqlValue::Of(std::string(statements[i]))}));
  const struct {
    const char* attributes;
    int exitCode;
    std::vector<std::string> marks;
  } cases[] = {
      {"breakonerror=\"yes\"", 1, {}},
      {"", 0, {"after"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    Exec("delete from done");
    Exec("delete from marks");
    ForgetRun();
    StoreAction("bulk", ActionXml("bulk", c.attributes)
                            .Task({"bulkexecute({select sqltext from stmts order by ord})"})
                            .Do("after"));
    EXPECT_EQ(RunAction("bulk"), c.exitCode);
    EXPECT_EQ(Rows("select a from done order by a"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(Marks(), c.marks);
    bool logged = false;
    for (const auto& line : Lines(ErrorLog()))
      if (StartsStr("\\uParse\\BulkExecute - ", line) && line.find("nosuchtable") != std::string::npos)
        logged = true;
    EXPECT_TRUE(logged) << ErrorLog();
  }
}

// The server's message of a failing statement may span lines (PostgreSQL
// adds the statement and a caret under the fault): the error log still holds
// one entry per line, every one in the log's own form.
TEST_P(E2eFunctions, AFailingStatementIsOneLineOfTheErrorLog) {
  StoreAction("bad", ActionXml("bad").Task({"firesql({w},{select nosuchcolumn from marks})"}));
  RunAction("bad");
  const std::vector<std::string> lines = Lines(ErrorLog());
  ASSERT_FALSE(lines.empty());
  int entries = 0;
  for (const auto& line : lines) {
    EXPECT_TRUE(StartsStr("\\", line)) << "not an entry of its own: " << line;
    if (line.find("nosuchcolumn") == std::string::npos) continue;
    ++entries;
    if (GetParam() == "postgre") {
      EXPECT_NE(line.find("LINE 1:"), std::string::npos) << line;
    }
  }
  EXPECT_GE(entries, 1) << ErrorLog();
}

const auto kKinds = ::testing::Values(std::string("postgre"), std::string("mysql"));
INSTANTIATE_TEST_SUITE_P(Kinds, E2eFunctions, kKinds);
INSTANTIATE_TEST_SUITE_P(Kinds, E2eFunctionsCipher, kKinds);

}  // namespace
}  // namespace e2e
