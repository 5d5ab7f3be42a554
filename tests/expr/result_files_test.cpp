// savesqlresult and exportsql writing query rows into text files, on both
// servers: the files are compared byte for byte (Windows-1252, CR LF).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/UParse.h"
#include "platform/rtl/FileUtils.h"
#include "tests/store/store_fixture.h"

namespace {

// Evaluates savesqlresult and exportsql on a real store session and reads the written files back,
// which pins down paths, delimiters, padding and appending. Prepare fills a table of two rows, the
// second with nulls and a non-ASCII name; the tests make their own engines over the run's provider
// and pass the calls that must succeed through Run. An engine remembers that it has exported
// before, so the order of calls within a test matters.
class ResultFiles : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5files"; }
  void Settings(TGeneralFunctions& g) override {
    KeepTrace(g);
    g.SessionId = "sess1";
  }
  void Prepare() override {
    Exec("create table res (id numeric(5), name varchar(20), amt numeric(10,2), dt date, "
         "extra varchar(5))");
    Exec("insert into res values (1, 'abc', 12.5, '2024-01-05', 'x')");
    // The name goes in as UTF-8 (C3 A9) and is expected in the files as the single byte E9. The
    // literal is split before the f, which would otherwise be read as one more hex digit.
    Exec("insert into res values (2, 'd\xC3\xA9" "f', null, null, 'y')");
  }
  // A failed ASSERT leaves just this helper, so the test goes on to its file checks.
  void Run(TEVAL& e, const std::string& expr) {
    ASSERT_TRUE(e.Evaluate(expr)) << expr << ": " << e.ErrorMsg;
    EXPECT_EQ(e.Value, "");
  }
};

TEST_P(ResultFiles, SaveSqlResultWritesEveryColumnOfEveryRow) {
  // An empty or blank delimiter falls back to the comma, and quotes around one are dropped. With
  // || the two nulls of row 2 put six bars after the name, and cutting one character leaves five.
  struct Case {
    const char* delimiter;
    const char* bytes;
  } cases[] = {
      {"", "1,abc,12.5,05/01/2024\r\n2,d\xE9" "f,,\r\n"},
      {" ", "1,abc,12.5,05/01/2024\r\n2,d\xE9" "f,,\r\n"},
      {"'|'", "1|abc|12.5|05/01/2024\r\n2|d\xE9" "f||\r\n"},
      {";", "1;abc;12.5;05/01/2024\r\n2;d\xE9" "f;;\r\n"},
      // only the last character of the final delimiter goes
      {"||", "1||abc||12.5||05/01/2024|\r\n2||d\xE9" "f|||||\r\n"},
  };
  TEVAL e(prov.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("delimiter [") + c.delimiter + "]");
    Run(e, std::string("savesqlresult({select id, name, amt, dt from res order by id},"
                       "{C:\\reports\\out.txt},{") + c.delimiter + "})");
    // A service run writes below the current folder, named by the session.
    EXPECT_EQ(ReadFile("Qundor/sess1/out.txt"), c.bytes);
  }
  EXPECT_EQ(gf->SessionId, "sess1");
  EXPECT_TRUE(Traced("   >>Executing SaveSqlResult"));
}

TEST_P(ResultFiles, SaveSqlResultBindsVariablesAndWritesTheGivenFileOutsideAService) {
  gf->IsService = false;
  TEVAL e(prov.get());
  // The :pid in the query takes its value from here, so row 2 is the one written.
  e.RegisterVar("pid", 'n', "2");
  Run(e, "savesqlresult({select name, extra from res where id = :pid},{out\\sub\\r.txt},{})");
  EXPECT_EQ(ReadFile("out/sub/r.txt"), "d\xE9" "f,y\r\n");
}

TEST_P(ResultFiles, SaveSqlResultFailuresAreErrorsOfTheExpression) {
  TEVAL e(prov.get());
  // A query without rows is an error here and makes no file, while exportsql takes an empty result
  // as success.
  EXPECT_FALSE(e.Evaluate("savesqlresult({select id from res where id = 99},{none.txt},{})"));
  EXPECT_EQ(e.ErrorMsg, "No data to export...");
  EXPECT_FALSE(FileExists(StartPath() + "Qundor/sess1/none.txt"));
  EXPECT_NE(ErrorLog().find("\\uParse\\SaveSqlResult - No data to export..."), std::string::npos);
  EXPECT_TRUE(Traced("   No data to export..."));

  EXPECT_FALSE(e.Evaluate("savesqlresult({select nosuch from res},{none.txt},{})"));
  EXPECT_NE(e.ErrorMsg, "");
  EXPECT_NE(ErrorLog().find("\\uParse\\SaveSqlResult - " + qntest::LoggedText(e.ErrorMsg)), std::string::npos);
}

// Left open so that a test can add file, delimiter and header flag. The query also fetches extra,
// which has no entry in the format list and so stays out of the file.
const char* const kExportCall =
    "exportsql({select id, name, extra, amt, dt from res order by id},"
    "{ID~n5, name~c8, amt~n10.2, dt~dyyyy-mm-dd},";

TEST_P(ResultFiles, ExportSqlFormatsTheListedColumns) {
  TEVAL e(prov.get());
  Run(e, std::string(kExportCall) + "{exp.txt},{;},{T})");
  // Numbers are padded on the left and text on the right: 12.5 under n10.2 becomes five spaces and
  // 12.50. A null still fills its column, ten spaces for amt and for dt.
  const std::string rows =
      "    1;abc     ;     12.50;2024-01-05\r\n"
      "    2;d\xE9" "f     ;          ;          \r\n";
  EXPECT_EQ(ReadFile("exp.txt"), "id;name;amt;dt\r\n" + rows);
  EXPECT_EQ(e.ExpSqlFileName, "exp.txt");

  // The same literal name appends; a delimiter with a comma is the comma.
  Run(e, std::string(kExportCall) + "{exp.txt},{, },{f})");
  EXPECT_EQ(ReadFile("exp.txt"),
            "id;name;amt;dt\r\n" + rows +
                "    1,abc     ,     12.50,2024-01-05\r\n"
                "    2,d\xE9" "f     ,          ,          \r\n");

  // A name from a variable starts its file anew each time.
  e.RegisterVar("target", 'c', "var.txt");
  Run(e, std::string(kExportCall) + "{:target},{;},{f})");
  Run(e, std::string(kExportCall) + "{:target},{;},{true})");
  EXPECT_EQ(ReadFile("var.txt"), "id;name;amt;dt\r\n" + rows);

  // Appending needs the file to be there.
  EXPECT_FALSE(e.Evaluate(std::string(kExportCall) + "{other.txt},{;},{f})"));
  // This engine has already written rows, so even a new literal name is opened for appending.
  EXPECT_EQ(e.ErrorMsg, "I/O error 3");
}

TEST_P(ResultFiles, ExportSqlFoldersEmptyResultsAndTheOwnersHandler) {
  gf->IsService = false;
  TEVAL e(prov.get());
  // No rows: no file, and the next export still starts a new file.
  Run(e, "exportsql({select id from res where id = 99},{id~n3},{empty.txt},{;},{t})");
  // Outside a service run a bare file name belongs in DataFiles below the start folder.
  EXPECT_FALSE(FileExists(StartPath() + "DataFiles/empty.txt"));
  Run(e, "exportsql({select id from res order by id},{id~c3},{plain.txt},{;},{f})");
  EXPECT_EQ(ReadFile("DataFiles/plain.txt"), "1  \r\n2  \r\n");
  // A folder part is made when missing (a new engine: a new file).
  TEVAL other(prov.get());
  Run(other, "exportsql({select extra from res where id = 1},{extra},{sub\\named.txt},{;},{f})");
  Run(other, "exportsql({select extra from res where id = 1},{extra},{sub\\named.txt},{;},{f})");
  EXPECT_EQ(ReadFile("sub/named.txt"), "x\r\nx\r\n");

  std::vector<std::string> seen;
  // With a handler set, the call hands over its five texts without their braces and writes no file
  // itself; the header flag arrives as the text t.
  e.OnExportSQL = [&](const std::string& sql, const std::string& fmt, const std::string& file,
                      const std::string& delim, const std::string& header) {
    seen = {sql, fmt, file, delim, header};
  };
  Run(e, "exportsql({select id from res},{id~n3},{handled.txt},{;},{t})");
  EXPECT_EQ(seen, (std::vector<std::string>{"select id from res", "id~n3", "handled.txt", ";", "t"}));
  EXPECT_FALSE(FileExists(StartPath() + "DataFiles/handled.txt"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ResultFiles, ::testing::Values("postgre", "mysql"));

}  // namespace
