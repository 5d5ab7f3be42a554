// A delimited file loaded straight into a table: the first line to load,
// the column part of a map entry, dates in the file's own formats, a failed
// line rolled back alone and marked in the saved copy, and a load killed
// midway and run again.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/import_fixture.h"

namespace {

// Runs delimited-file loads against a real table on each server in the suite and checks the
// outcome through the rows, the messages, the trace, the error log and the saved copy. Prepare
// creates the table, a test writes its data file, and NewLoad builds an importer whose messages
// collect in msgs. CSVToTable then does the work and Loaded reads the table back as one string.
// The kill test uses a table of its own and a second process, because the load has to die without
// taking the test with it.
class TableLoad : public importtest::ImportTest {
 protected:
  void Prepare() override {
    const std::string ts = db->Pg() ? "timestamp" : "datetime";
    // The check constraint gives the tests a line that parses well and is refused only by the
    // database. It is named so that a test can find that name in the server's error text.
    Exec("create table loadtab (code varchar(10) primary key, amount numeric(10,2), qty integer, day date, at " +
         ts + ", note varchar(20), constraint loadtab_note check (note is null or note <> 'reject'))");
  }
  // The importer gets a raw pointer to the provider and a callback that captures the fixture, so
  // it must not outlive either.
  std::unique_ptr<TImport> NewLoad(const std::vector<std::string>& map) {
    auto imp = std::make_unique<TImport>(prov.get());
    imp->CSVTableName = "loadtab";
    imp->seperator = ",";
    for (const auto& m : map) imp->CSFList.Add(m);
    imp->showmsg = [this](const std::string& s) { msgs.push_back(s); };
    return imp;
  }
  static std::vector<std::string> Map() {
    // The second entry names two columns before the equals sign, but only the first one takes
    // col_2. With "A1,12.5,2" amount becomes 12.50 and qty gets its 2 from col_3.
    return {"code=col_1", "amount,qty=col_2", "qty=col_3", "day=col_4", "at=col_5", "note=col_6"};
  }
  std::string Loaded() {
    return Rows("select code, amount, qty, day, at, note from loadtab order by code");
  }
  // Blank lines stay in the result, so index i is line i + 1 of the file.
  std::vector<std::string> Lines(const std::string& file) const {
    TStringList l;
    l.SetText(ReadFile(file));
    std::vector<std::string> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l[i]);
    return out;
  }
  // Counts the type probes sent for one column. The rfind at position 0 is a prefix test, so
  // whatever the trace adds after the statement does not matter.
  int Probes(const std::string& column) const {
    int n = 0;
    for (const auto& t : trace)
      if (t.rfind("select " + column + " from loadtab where 1=2", 0) == 0) ++n;
    return n;
  }

  std::vector<std::string> msgs;
};

TEST_P(TableLoad, LoadsFromTheStartLineInTheFileDateFormats) {
  // StartLine 3 counts the blank second line: loading begins at A1.
  DataFile("load.csv", {"code,amount,qty,day,at,note", "", "A1,12.5,2,03-15-2024,03-15-2024 14.30,ok", "",
                        "A2,3,1,,,", "A3,7.25,4,12-01-2023,12-01-2023 08.05,"});
  auto imp = NewLoad(Map());
  imp->StartLine = "3";
  // 12-01-2023 is a valid date in either order, so the expected 2023-12-01 proves that the month
  // is read first. In the time format "nn" stands for minutes.
  imp->DateFormat = "mm-dd-yyyy";
  imp->timeformat = "hh.nn";
  EXPECT_TRUE(imp->CSVToTable(Data("load.csv")));
  EXPECT_EQ(Loaded(),
            "A1,12.50,2,2024-03-15,2024-03-15 14:30:00,ok|A2,3.00,1,,,|A3,7.25,4,2023-12-01,2023-12-01 08:05:00,");
  std::vector<std::string> want = {"Importing from " + Data("load.csv") + " into loadtab"};
  // One message is expected per line of the file, six in all, so the skipped header and the blank
  // lines are counted too.
  for (int i = 1; i <= 6; ++i) want.push_back("Importing line " + std::to_string(i));
  EXPECT_EQ(msgs, want);
  // Three lines loaded, each column's type asked once.
  EXPECT_EQ(Probes("amount"), 1);
  EXPECT_EQ(Probes("day"), 1);
  EXPECT_EQ(imp->pktslist.Count(), 6);
  EXPECT_EQ(ReadFile("load.csv").find("Error"), std::string::npos) << "no copy without a failure";
}

TEST_P(TableLoad, QuotedFieldsWhenTheTextIsNotSplitBySeparator) {
  // With texttype off, the quotes around a field are dropped and a doubled quote inside it becomes
  // a single one. An empty pair of quotes loads as an empty value.
  DataFile("q.csv", {"\"Q1\",\"5\",\"2\",\"\",\"\",\"say \"\"hi\"\"\""});
  auto imp = NewLoad(Map());
  imp->texttype = false;
  EXPECT_TRUE(imp->CSVToTable(Data("q.csv")));
  EXPECT_EQ(Loaded(), "Q1,5.00,2,,,say \"hi\"");
}

TEST_P(TableLoad, FailedLineIsRolledBackAloneAndMarkedInTheSavedCopy) {
  // The input sits in "in/" because the marked copy takes the same file name in the start folder.
  // B2 fails while its date is converted and B3 fails in the database, so both ways of failing are
  // covered, with good lines before and after them.
  WriteFile("in/load.csv", "B1,1,1,01/02/2024,,ok\r\nB2,1,1,45/13/2024,,ok\r\n\r\nB3,1,1,,,reject\r\nB4,2,2,,,fine\r\n");
  auto imp = NewLoad(Map());
  // One failed line is enough for a false result, although the good lines stay in the table.
  EXPECT_FALSE(imp->CSVToTable(Data("in/load.csv")));
  EXPECT_EQ(Loaded(), "B1,1.00,1,2024-02-01,,ok|B4,2.00,2,,,fine");

  const std::vector<std::string> copy = Lines("load.csv");
  ASSERT_EQ(copy.size(), 5u);
  EXPECT_EQ(copy[0], "B1,1,1,01/02/2024,,ok");
  EXPECT_EQ(copy[1], "B2,1,1,45/13/2024,,ok Error '45/13/2024' is not a valid date and time");
  EXPECT_EQ(copy[2], "");
  // The wording after "Error" comes from the server and differs between the two, so only the start
  // of the mark and the constraint name are compared.
  EXPECT_EQ(copy[3].rfind("B3,1,1,,,reject Error ", 0), 0u) << copy[3];
  EXPECT_NE(copy[3].find("loadtab_note"), std::string::npos) << copy[3];
  EXPECT_EQ(copy[4], "B4,2,2,,,fine");
  EXPECT_EQ(ReadFile("in/load.csv").find("Error"), std::string::npos) << "the data file itself is kept";

  EXPECT_NE(std::find(msgs.begin(), msgs.end(), "'45/13/2024' is not a valid date and time"), msgs.end());
  EXPECT_NE(ErrorLog().find("\\uImport\\CSVToTable - '45/13/2024' is not a valid date and time"), std::string::npos);
}

TEST_P(TableLoad, InitTableEmptiesTheTableOnlyWhenTheFileIsThere) {
  Exec("insert into loadtab (code) values ('Z1')");
  auto imp = NewLoad(Map());
  imp->InitTable = true;
  // InitTable is already set here, so the surviving Z1 row shows that the file is looked for
  // before the table is emptied. The second load, with the file present, replaces Z1 by N1.
  EXPECT_FALSE(imp->CSVToTable(Data("missing.csv")));
  EXPECT_EQ(msgs.back(), Data("missing.csv") + " not found");
  EXPECT_EQ(Loaded(), "Z1,,,,,");

  DataFile("one.csv", {"N1,4,4,,,"});
  EXPECT_TRUE(imp->CSVToTable(Data("one.csv")));
  EXPECT_EQ(Loaded(), "N1,4.00,4,,,");
}

TEST_P(TableLoad, BadSettingsAreRefusedBeforeTheTableIsEmptied) {
  Exec("insert into loadtab (code) values ('Z1')");
  DataFile("one.csv", {"N1,4,4,,,"});
  struct Case {
    const char* table;
    const char* startLine;
  };
  // One case has a table name that carries a second statement, the other a start line that is not
  // a number. Both must throw rather than return false.
  for (const Case& c : {Case{"loadtab; delete from loadtab", ""}, Case{"loadtab", "third"}}) {
    auto imp = NewLoad(Map());
    imp->CSVTableName = c.table;
    imp->StartLine = c.startLine;
    imp->InitTable = true;
    EXPECT_ANY_THROW(imp->CSVToTable(Data("one.csv"))) << c.table << " " << c.startLine;
  }
  EXPECT_EQ(Loaded(), "Z1,,,,,");
}

// A load killed midway and started again with the same file: each line is
// in the table once; the lines loaded before the kill are refused by the key
// and are exactly the lines marked in the saved copy.
TEST_P(TableLoad, RerunAfterAKillLoadsEachLineOnce) {
  Exec("create table loadkill (code varchar(10) primary key, amount numeric(10,2), day date)");
  const int total = 4000;
  std::vector<std::string> lines;
  // Codes run from K100001 to K104000 and amounts from 1.5 to 4000.5. No line has a zero amount or
  // an empty date, so either one in the table would mean a half-written row.
  for (int r = 1; r <= total; ++r) lines.push_back("K" + std::to_string(100000 + r) + "," + std::to_string(r) + ".5,15/03/2024");
  DataFile("kill.csv", lines);

  std::vector<std::string> args = {IMPORT_KILL_DRIVER, Dir().string(), Project(), Data("kill.csv"), "table",
                                   "loadkill"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until the spawn.
  // The closing null pointer ends the list, as posix_spawn requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int loaded = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // The rows are counted from this process while the driver is still running, so the loop can only
  // end early if lines are committed as they go. waitpid with WNOHANG gives 0 as long as the child
  // runs.
  while ((loaded = Count("loadkill")) < 300 && std::chrono::steady_clock::now() < until) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the load ended before the kill";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  int status = 0;
  // Waiting for the child before counting ensures that it sends no more lines after the count is
  // taken.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const int before = Count("loadkill");
  ASSERT_GE(before, 300);
  ASSERT_LT(before, total) << "killed midway";

  auto imp = std::make_unique<TImport>(prov.get());
  imp->CSVTableName = "loadkill";
  imp->seperator = ",";
  for (const char* e : {"code=col_1", "amount=col_2", "day=col_3"}) imp->CSFList.Add(e);
  EXPECT_FALSE(imp->CSVToTable(Data("kill.csv")));
  EXPECT_EQ(Count("loadkill"), total);
  EXPECT_EQ(Count("(select distinct code from loadkill) d"), total);
  EXPECT_EQ(Count("loadkill where day is null or amount = 0"), 0);
  const std::vector<std::string> copy = Lines("kill.csv");
  ASSERT_EQ(copy.size(), static_cast<size_t>(total));
  int marked = 0, firstUnmarked = -1;
  for (int i = 0; i < total; ++i) {
    if (copy[static_cast<size_t>(i)].find(" Error ") != std::string::npos)
      ++marked;
    else if (firstUnmarked < 0)
      firstUnmarked = i;
  }
  EXPECT_EQ(marked, before);
  // The index starts at 0: with 300 lines loaded before the kill, 0 to 299 are marked and 300 is
  // the first unmarked one. Together with the equal total this proves that the marks form one
  // unbroken run from the top.
  EXPECT_EQ(firstUnmarked, before) << "the lines loaded before the kill are the first ones";
}

INSTANTIATE_TEST_SUITE_P(Servers, TableLoad, ::testing::Values("postgre", "mysql"));

}  // namespace
