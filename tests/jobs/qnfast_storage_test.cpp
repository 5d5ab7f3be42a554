// Stored report-pack templates: the compressed row the runner writes (read
// back by Python's zlib), the forms it reads (compressed, split into parts,
// an uncompressed whole row), the work files, the names it accepts, and the
// end of every run on this system's report engine.

#include <cstdlib>

#include "tests/jobs/qnfast_fixture.h"
#include "tests/support/SourceTree.h"

namespace {

class QnfastStorage : public qnfasttest::QnfastTest {};

std::string Shell(const std::string& s) { return "'" + s + "'"; }

TEST_P(QnfastStorage, WrittenTemplateIsOneCompressedRowThatZlibReads) {
  // Parts of an older split store go: one row, blobno 1, remains.
  StorePart("inv", 2, "old part two");
  StorePart("inv", 3, "old part three");
  StoreTemplate("inv", qnfasttest::TemplateBytes());
  EXPECT_EQ(Rows("select blobno from zudivivozurar where caption = 'inv'"), "1");
  EXPECT_FALSE(FileExists(StartPath() + "design.tmp"));

  WriteFile("row.bin", Design("inv", 1));
  const std::string helper = (qntest::SourceTree() / "tests" / "engine" / "inflate_packet.py").string();
  ASSERT_EQ(std::system(("/usr/bin/python3 " + Shell(helper) + " " + Shell(StartPath() + "row.bin") + " " +
                         Shell(StartPath() + "row.out"))
                            .c_str()),
            0);
  EXPECT_EQ(ReadFile("row.out"), qnfasttest::TemplateBytes());
}

TEST_P(QnfastStorage, ReadsEveryStoredFormByteForByte) {
  const std::string bytes = qnfasttest::TemplateBytes();
  StoreTemplate("whole", bytes);
  // Parts inserted out of order are joined in blobno order, not expanded.
  StorePart("split", 3, bytes.substr(200));
  StorePart("split", 1, bytes.substr(0, 100));
  StorePart("split", 2, bytes.substr(100, 100));
  // A whole row stored uncompressed: the expanded file does not load, so
  // it is read again as the one part of the split form.
  StorePart("plain", 1, bytes);

  struct Case {
    const char* report;
    const char* traced;
  } cases[] = {{"whole", "Reading Blob without split\n"},
               {"split", "Reading Blob by spliting\n"},
               {"plain", "Reading Blob without split\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    trace.clear();
    auto run = NewRun(c.report);
    ForceDirectories(StartPath() + "w");
    run->ReadFastReport(Where(c.report), StartPath() + "w/t.RFDB", StartPath() + "w/t.fr3");
    EXPECT_EQ(ReadFile("w/t.fr3"), bytes);
    EXPECT_TRUE(Traced(c.traced)) << TraceText();
    const bool fellBack = std::string(c.report) == "plain";
    EXPECT_EQ(TraceText().find("Error while Loading the report from DB.") != std::string::npos, fellBack)
        << TraceText();
    // The load errors of the fallback are traced, not kept for the run.
    EXPECT_EQ(run->frxReport->Errors.Count(), 0);
  }
}

TEST_P(QnfastStorage, EveryStoredTemplateRunEndsWithTheEngineMessageHere) {
  StoreTemplate("inv", qnfasttest::TemplateBytes());
  Link("inv", "pdf");
  // The record in memory, or a list of records each prepared in turn: the
  // message is said once either way.
  for (const std::vector<std::string>& records : {std::vector<std::string>{}, {"5", "6", "7"}}) {
    SCOPED_TRACE(records.size());
    trace.clear();
    loaded.clear();
    TStringList ids;
    for (const std::string& id : records) ids.Add(id);
    auto run = NewRun("inv");
    run->Reclist = &ids;
    EXPECT_EQ(Failure(*run), kReportPacksNotRun);
    EXPECT_EQ(loaded.size(), records.size());
    EXPECT_TRUE(Traced(std::string("Exeception on  : ") + kReportPacksNotRun)) << TraceText();
    EXPECT_TRUE(WorkFiles().empty());
    EXPECT_FALSE(FileExists(StartPath() + "Out/inv.pdf"));
  }
}

TEST_P(QnfastStorage, ACaptionNotStoredFailsWithTheWorkFileAndLeavesNoFiles) {
  auto run = NewRun("missing");
  const std::string message = Failure(*run);
  EXPECT_EQ(message, "Cannot load report template " + StartPath() + "Out/frxtemp/missing.fr3");
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_P(QnfastStorage, WorkFilesOfEveryReportOfARunAreRemoved) {
  StoreTemplate("inv", qnfasttest::TemplateBytes());
  StoreTemplate("dn", qnfasttest::TemplateBytes());
  auto run = NewRun("inv");
  TStringList ids, forms;
  ids.Add("5");
  ids.Add("7");
  forms.Add("inv");
  forms.Add("dn");
  run->Reclist = &ids;
  run->F_PrintFormList = &forms;
  EXPECT_EQ(Failure(*run), kReportPacksNotRun);
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_P(QnfastStorage, NamesFromDataStayInsideTheFoldersOfTheRun) {
  StoreTemplate("inv", qnfasttest::TemplateBytes());
  struct Case {
    std::string report, fastpath, message;
  } cases[] = {
      {"../x", "Out/", "File ../x is outside the folders this run may use"},
      {"a/b", "Out/", "File a/b is outside the folders this run may use"},
      {"a\\b", "Out/", "File a\\b is outside the folders this run may use"},
      {"inv", "/tmp/qnfast-elsewhere/", "File /tmp/qnfast-elsewhere/ is outside the folders this run may use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report + " in " + c.fastpath);
    auto run = NewRun(c.report);
    run->fastpath = c.fastpath;
    EXPECT_EQ(Failure(*run), c.message);
    EXPECT_FALSE(std::filesystem::exists(Dir() / "Out"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/qnfast-elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(Dir() / "x.fr3"));
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, QnfastStorage, ::testing::Values("postgre", "mysql"), qnfasttest::KindName);

}  // namespace
