// The import tasks of an action engine on PostgreSQL and MariaDB, over the
// structure "impdoc": the column maps and header arguments each task builds
// from its parameters, the files a data-file name stands for, the result file
// offered to the host, and posting iview rows that the host handed over.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "runner/uDoCoreAction.h"
#include "tests/engine/import_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace fs = std::filesystem;

namespace {

const std::string kCmd0 = "{\"command\":[";
const std::string kOpenResults = "{\"cmd\":\"openfile\",\"cmdval\":\"Results.txt\"},";

// What the grid event was given.
struct TGridCall {
  std::string file, sname, header, sep;
  std::vector<std::string> map;
};

class ActionImport : public importtest::ImportTest {
 protected:
  void Prepare() override {
    importtest::ImportTest::Prepare();
    Fresh();
  }
  void Fresh() {
    act = std::make_unique<TDoCoreAction>(prov.get());
    grid.clear();
  }
  // The grid event of an interactive host, recording each call.
  void HostGrid() {
    act->CopyCSVToDCInAction = [this](const std::string& FileName, const std::string& sname,
                                      const std::string& HeaderLine, const std::string& Separator,
                                      const std::string& FieldList) {
      TStringList l;
      l.SetText(FieldList);
      TGridCall c{FileName, sname, HeaderLine, Separator, {}};
      for (int i = 0; i < l.Count(); ++i) c.map.push_back(l[i]);
      grid.push_back(c);
    };
  }
  // Runs one task on "impdoc" with these parameter elements and "__file"
  // set to file; its result, or "raised: " and the message.
  std::string Run(const std::string& task, const std::string& file, const std::string& params) {
    act->CoreParser->RegisterVar("__file", 'c', file);
    doc = LoadXMLData("<root><act localnum=\"1\"><s op=\"5\" task=\"" + task + "\"><p><name>impdoc</name>" + params +
                      "</p></s></act></root>");
    act->root = doc->DocumentElement().ChildNodes()[0];
    try {
      return act->Execute();
    } catch (const Exception& e) {
      return "raised: " + std::string(e.what());
    }
  }
  std::string Headers() { return Rows("select code, name, qty from imphdr order by code"); }
  void Workbook(const std::string& name, const std::string& rowsJson) {
    WriteFile("sheet.json", "[{\"name\": \"Data\", \"rows\": " + rowsJson + "}]");
    ASSERT_TRUE(importtest::WriteSheets("xls", StartPath() + "sheet.json", StartPath() + name));
  }

  std::unique_ptr<TDoCoreAction> act;
  IXMLDocument doc;
  std::vector<TGridCall> grid;
};

// ---- column maps and header arguments -----------------------------------------------------

TEST_P(ActionImport, TheGridEventGetsTheFileTheMapAndTheHeaderArgument) {
  const struct {
    const char* name;
    std::string data;  // the file's text
    std::string params;
    std::string header, sep;
    std::vector<std::string> map;
  } cases[] = {
      {"header", "code,name,qty\r\nA1,x,1\r\n", "<mapinfile>true</mapinfile>", "hline", ",",
       {"code=col_1", "name=col_2", "qty=col_3"}},
      {"the first line that is not blank", "\r\n  \r\ncode;qty\r\n", "<mapinfile>true</mapinfile><seperator>;</seperator>",
       "hline", ";", {"code=col_1", "qty=col_2"}},
      {"a header that begins with the separator", ";code;qty\r\n", "<mapinfile>true</mapinfile><seperator>;</seperator>",
       "hline", ";", {";code;qty=col_1", "code=col_2", "qty=col_3"}},
      {"an empty cell", "code,,qty,\r\n", "<mapinfile>true</mapinfile>", "hline", ",",
       {"code=col_1", ",qty,=col_2", "qty=col_3"}},
      {"a separator of two characters", "code||qty\r\n", "<mapinfile>true</mapinfile><seperator>||</seperator>",
       "hline", "||", {"code=col_1", "qty=col_2"}},
      {"fieldvalues", "A1,x,1\r\n", "<fieldvalues><f v=\"qty\" n=\"3\"/><f v=\"code\" n=\"1\"/></fieldvalues>", "", ",",
       {"qty=col_3", "code=col_1"}},
      {"only true as written takes the header", "code,qty\r\n",
       "<mapinfile>TRUE</mapinfile><fieldvalues><f v=\"code\" n=\"2\"/></fieldvalues>", "", ",", {"code=col_2"}},
      {"no map at all", "code,qty\r\n", "", "", ",", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    HostGrid();
    WriteFile("lines.csv", c.data);
    // "__file" names a client path whose file is not here: the header is
    // read from the file found in the start folder.
    EXPECT_EQ(Run("import into grid", "C:\\in\\lines.csv", c.params), "File imported to dc successfully");
    ASSERT_EQ(grid.size(), 1u);
    EXPECT_EQ(fs::path(grid[0].file), Dir() / "lines.csv");
    EXPECT_EQ(grid[0].sname, "impdoc");
    EXPECT_EQ(grid[0].header, c.header);
    EXPECT_EQ(grid[0].sep, c.sep);
    EXPECT_EQ(grid[0].map, c.map);
  }
}

TEST_P(ActionImport, ANameWithWildcardsStandsForItselfAndWhatItMatches) {
  WriteFile("o1.csv", "code\r\n");
  WriteFile("o2.csv", "code\r\n");
  WriteFile("p1.csv", "code\r\n");
  HostGrid();
  EXPECT_EQ(Run("import into grid", "C:\\in\\o?.csv", "<mapinfile>true</mapinfile>"), "raised: File not found");
  EXPECT_TRUE(grid.empty());
  WriteFile("o?.csv", "code\r\n");
  EXPECT_EQ(Run("import into grid", "C:\\in\\o?.csv", "<mapinfile>true</mapinfile>"), "File imported to dc successfully");
  std::vector<std::string> files;
  for (const auto& g : grid) files.push_back(fs::path(g.file).filename().string());
  EXPECT_EQ(files, (std::vector<std::string>{"o1.csv", "o2.csv", "o?.csv"}));
}

TEST_P(ActionImport, AFailingGridEventFailsTheTask) {
  WriteFile("lines.csv", "code\r\n");
  act->CopyCSVToDCInAction = [](const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::string&) { throw Exception("the grid is read-only"); };
  EXPECT_EQ(Run("import into grid", "lines.csv", ""), "raised: the grid is read-only");
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\CopyCSVToDC - the grid is read-only"), std::string::npos) << ErrorLog();
  Fresh();
  EXPECT_EQ(Run("import into grid", "lines.csv", ""),
            "raised: " + TDoCoreAction::EventNotAssigned("importing a file into the grid"));
}

TEST_P(ActionImport, CsvMapsDecideWhatIsImported) {
  const struct {
    const char* name;
    std::string data, params;
    std::string result, rows;
  } cases[] = {
      {"header", "code,name,qty\r\nA1,Ant,1\r\n", "<mapinfile>true</mapinfile>", "File imported successfully",
       "A1,Ant,1.00"},
      {"fieldvalues with a separator", "Bee;B1;2\r\n",
       "<seperator>;</seperator><fieldvalues><f v=\"code\" n=\"2\"/><f v=\"name\" n=\"1\"/><f v=\"qty\" n=\"3\"/>"
       "</fieldvalues>",
       "File imported successfully", "B1,Bee,2.00"},
      // "TRUE" is no header: the first line is data.
      {"TRUE", "C1,Cat,3\r\n",
       "<mapinfile>TRUE</mapinfile><fieldvalues><f v=\"code\" n=\"1\"/><f v=\"name\" n=\"2\"/><f v=\"qty\" "
       "n=\"3\"/></fieldvalues>",
       "File imported successfully", "C1,Cat,3.00"},
      // The whole header names the first column, which the import takes for
      // a target without a name: the file is refused and nothing is saved.
      {"a header that begins with the separator", ",code,name,qty\r\nx,D1,Dog,4\r\n", "<mapinfile>true</mapinfile>",
       "raised:  not found in structure", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from imphdr");
    Fresh();
    WriteFile("orders.csv", c.data);
    EXPECT_EQ(Run("csv import", "C:\\in\\orders.csv", c.params), c.result);
    EXPECT_EQ(Headers(), c.rows);
  }
}

TEST_P(ActionImport, ExcelMapsByColumnNameOrPosition) {
  Workbook("book.xls", "[[\"code\", \"x\", \"name\", \"qty\"], [\"E1\", \"-\", \"Eel\", 1]]");
  const struct {
    const char* name;
    std::string params, result, rows;
  } cases[] = {
      {"the sheet's first row", "<mapinfile>True</mapinfile>", "File imported successfully", "E1,Eel,1.00"},
      {"by position, an empty target skipped",
       "<mapinfile>false</mapinfile><fieldvalues><f v=\"code\"/><f v=\"\" n=\"9\"/><f v=\"name\"/><f v=\"qty\"/>"
       "</fieldvalues>",
       "File imported successfully", "E1,Eel,1.00"},
      {"False without fieldvalues", "<mapinfile>False</mapinfile><fieldvalues/>",
       "raised: Field mapping not defined.cannot import data...", ""},
      {"a position beyond the last column",
       "<fieldvalues><f v=\"code\"/><f v=\"\"/><f v=\"name\"/><f v=\"qty\"/><f v=\"note\"/></fieldvalues>",
       "raised: The field note is mapped to column 4, beyond the last column of the sheet Data$", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from imphdr");
    Fresh();
    EXPECT_EQ(Run("excel import", "C:\\in\\book.xls", c.params), c.result);
    EXPECT_EQ(Headers(), c.rows);
  }
}

TEST_P(ActionImport, SqlResultsMapTargetsToResultColumns) {
  Exec("create table impsrc (c varchar(8), nm varchar(12), q numeric(8,2), it varchar(10), am numeric(10,2))");
  Exec("insert into impsrc values ('S1', 'One', 1, 'i1', 10), ('S1', 'One', 1, 'i2', 20), ('S2', 'Two', 2, 'i3', 30)");
  EXPECT_EQ(Run("post from sql result", "",
                "<sqltext>select * from impsrc order by it</sqltext><groupfield>c</groupfield><fieldvalues>"
                "<f v=\"code\" n=\"c\"/><f v=\"name\" n=\"nm\"/><f v=\"qty\" n=\"q\"/><f v=\"item\" n=\"it\"/>"
                "<f v=\"amount\" n=\"am\"/></fieldvalues>"),
            "SQL Result imported successfully");
  EXPECT_EQ(Headers(), "S1,One,1.00|S2,Two,2.00");
  EXPECT_EQ(Rows("select h.code, count(*) from imphdr h join impline l on l.imphdrid = h.imphdrid group by h.code "
                 "order by h.code"),
            "S1,2|S2,1");
  EXPECT_TRUE(ReadFile("impdocpost.txt").find("No of Records from SQL Result : 3") != std::string::npos);
}

// ---- the result file offered to the host --------------------------------------------------

TEST_P(ActionImport, TheResultFileIsOfferedAfterFileImportsAndNeverAfterAFailedSqlImport) {
  WriteFile("good.csv", "code,name,qty\r\nF1,Fox,1\r\n");
  WriteFile("bad.csv", "code,name,qty\r\nF2,Fly,0\r\n");
  Workbook("good.xls", "[[\"code\", \"name\", \"qty\"], [\"F3\", \"Fig\", 3]]");
  Workbook("bad.xls", "[[\"code\", \"name\", \"qty\"], [\"F4\", \"Fin\", 0]]");
  const struct {
    const char* task;
    std::string file, params;
    bool raised;
  } cases[] = {
      {"csv import", "good.csv", "<mapinfile>true</mapinfile>", false},
      {"csv import", "bad.csv", "<mapinfile>true</mapinfile>", true},
      {"excel import", "good.xls", "<mapinfile>true</mapinfile>", false},
      {"excel import", "bad.xls", "<mapinfile>true</mapinfile>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.task) + " " + c.file);
    Fresh();
    const std::string r = Run(c.task, c.file, c.params);
    EXPECT_EQ(StartsStr("raised: ", r), c.raised) << r;
    EXPECT_EQ(act->cmdnode, kCmd0 + kOpenResults);
  }
  EXPECT_EQ(Headers(), "F1,Fox,1.00|F3,Fig,3.00");

  // A result file left behind is removed before an SQL import, which writes
  // its summary elsewhere; after a failure nothing is offered.
  for (const std::string sql : {"select 'S1' as c", "selec nothing"}) {
    SCOPED_TRACE(sql);
    Fresh();
    WriteFile("Results.txt", "old\r\n");
    const std::string r = Run("post from sql result", "", "<sqltext>" + sql + "</sqltext>");
    EXPECT_FALSE(fs::exists(Dir() / "Results.txt"));
    EXPECT_EQ(act->cmdnode, kCmd0) << r;
  }
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\SQLResultImport - "), std::string::npos) << ErrorLog();
}

// ---- iview rows -----------------------------------------------------------------------------

TEST_P(ActionImport, IviewRowsArePostedWithTheMapOfTheirColumns) {
  IXMLDocument rows = LoadXMLData(
      "<rows>"
      "<row><rowno>1</rowno><qnrowtype>d</qnrowtype><code>V1</code><name>Vole</name><qty>1</qty><item>a</item>"
      "<amount>5</amount></row>"
      "<row><rowno>2</rowno><qnrowtype>d</qnrowtype><code>V1</code><name>Vole</name><qty>1</qty><item>b</item>"
      "<amount>6</amount></row>"
      "<row><rowno>3</rowno><qnrowtype>d</qnrowtype><code>V2</code><name>Vixen</name><qty>0</qty><item>c</item>"
      "<amount>7</amount></row>"
      "<row><rowno>4</rowno><qnrowtype>d</qnrowtype><code>V3</code><name>Viper</name><qty>3</qty><item>d</item>"
      "<amount>8</amount></row>"
      "</rows>");
  IXMLDocument defs = LoadXMLData("<cols><code><a4>c</a4></code><qty><a4>n</a4></qty></cols>");
  act->rnode = rows->DocumentElement();
  act->enode = defs->DocumentElement();
  EXPECT_EQ(act->GetColNames(), "code,name,qty,item,amount,");
  WriteFile("Results.txt", "old\r\n");

  EXPECT_EQ(act->PostFromIview("impdoc", "code", "", ""), "");
  EXPECT_FALSE(fs::exists(Dir() / "Results.txt"));
  EXPECT_EQ(act->cmdnode, kCmd0);
  EXPECT_EQ(Headers(), "V1,Vole,1.00|V3,Viper,3.00");
  EXPECT_EQ(Rows("select h.code, count(*) from imphdr h join impline l on l.imphdrid = h.imphdrid group by h.code "
                 "order by h.code"),
            "V1,2|V3,1");
  // A refused group is numbered by the row that closed it.
  EXPECT_EQ(Rows("select recordno from importdataexceptions"), "4");
  const std::string report = ReadFile("impdocpost.txt");
  EXPECT_NE(report.find("No of Records from IView : 4"), std::string::npos) << report;
  EXPECT_NE(report.find("No of Records not imported : 1"), std::string::npos) << report;

  // A map naming a column the rows lack fails the post, with the target.
  const std::string r = act->PostFromIview("impdoc", "", "", "code=nosuch");
  EXPECT_EQ(r, "@error*'nosuch' not found in structure in impdoc");
  EXPECT_NE(ErrorLog().find("\\uDoCoreAction\\PostFromIview - 'nosuch' not found in structure"), std::string::npos)
      << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Servers, ActionImport, ::testing::Values("postgre", "mysql"));

}  // namespace
