// The report's link row in "qnfastlink": the output kind and PDF font flag
// (with the columns the runner adds where an older table lacks them), the
// image-server flag, and the image server around preparing.

#include "expr/UParse.h"
#include "tests/jobs/qnfast_fixture.h"
#include "tests/support/ScriptedReportEngine.h"

namespace {

// Calls the link-row readers of a run directly against a "qnfastlink" table that each test drops,
// rebuilds or refills, then compares the getters and the trace lines. One run object serves
// several calls in a test, so a later call has to replace what an earlier one left in it. The last
// test goes further and takes a whole report through a scripted engine, with the image server
// reached on the way. Each test runs once per database server.
class QnfastLink : public qnfasttest::QnfastTest {};

TEST_P(QnfastLink, OutputSettingsAddMissingColumnsAndTakeTheLastLinkRow) {
  Exec("drop table qnfastlink");
  Exec("create table qnfastlink (transid varchar(15), caption varchar(50))");
  auto run = NewRun("inv");
  run->GetOutputFormat();
  // The table starts without output and efont, so the first call fails, keeps the error as text
  // instead of throwing it, and adds both columns for the next call.
  EXPECT_NE(run->ErrorText(), "");
  EXPECT_TRUE(Traced("Error in GetOutputFormat :" + run->ErrorText())) << TraceText();
  EXPECT_TRUE(Traced("Output field created in Qnfastlink")) << TraceText();
  EXPECT_TRUE(Traced("EFONT field created in Qnfastlink")) << TraceText();
  EXPECT_EQ(run->OutputFormat(), "");

  // Matched without regard to case on both sides; the last row wins.
  Exec("insert into qnfastlink (transid, caption, output, efont) values ('QFDOC', 'Inv', 'html', 'f')");
  Exec("insert into qnfastlink (transid, caption, output, efont) values ('qfdoc', 'inv', 'pdf', 'T')");
  // This row is inserted last but belongs to another transid, so it must not win: of the three
  // rows the expected answer is "pdf" with "T", from the second.
  Exec("insert into qnfastlink (transid, caption, output, efont) values ('other', 'inv', 'xlsx', 't')");
  trace.clear();
  // The padded upper-case name has to find the rows stored as "Inv" and "inv".
  run->Reportname = " INV ";
  run->GetOutputFormat();
  EXPECT_EQ(run->OutputFormat(), "pdf");
  EXPECT_EQ(run->EmbeddedFont(), "T");
  EXPECT_FALSE(Traced("EFONT field created in Qnfastlink"));

  // Without a structure name the call must clear both settings; otherwise "pdf" and "T" of the
  // call before would still be there.
  run->Structname = "";
  run->GetOutputFormat();
  EXPECT_EQ(run->OutputFormat(), "");
  EXPECT_EQ(run->EmbeddedFont(), "");
}

TEST_P(QnfastLink, ServerImageFlag) {
  // This first call also prepares the loop below, whose inserts name the hasserverimage column
  // that it adds.
  auto run = NewRun("inv");
  // An older table: the column is added and the answer is false.
  EXPECT_FALSE(run->HasServerImage());
  EXPECT_TRUE(Traced("HasServerImage field created in Qnfastlink")) << TraceText();

  struct Case {
    const char* value;
    // A null value stands for no link row at all. Of the stored words, "t" and "true" in differing
    // case count as set, while "yes" does not.
    bool expected;
  } cases[] = {{"t", true}, {"TRUE", true}, {"True", true}, {"f", false}, {"yes", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "no row");
    Exec("delete from qnfastlink");
    if (c.value)
      Exec(std::string("insert into qnfastlink (transid, caption, output, hasserverimage) values ('qfdoc', 'inv', "
                       "'pdf', '") + c.value + "')");
    EXPECT_EQ(run->HasServerImage(), c.expected);
  }

  // A select that fails is traced and answers false.
  Exec("drop table qnfastlink");
  // The stored flag is "t", but the table has no transid column, so an answer of true would mean
  // that the failed select had been overlooked.
  Exec("create table qnfastlink (caption varchar(50), hasserverimage varchar(5))");
  Exec("insert into qnfastlink values ('inv', 't')");
  trace.clear();
  EXPECT_FALSE(run->HasServerImage());
  EXPECT_FALSE(trace.empty());
}

TEST_P(QnfastLink, ImageServerIsAReadableFolderAndItsPasswordIsNeverWritten) {
  qntest::TScriptedReportEngineScope engine;
  StoreTemplate("inv", qnfasttest::TemplateBytes());
  Exec("alter table qnfastlink add hasserverimage varchar(5)");
  Exec("insert into qnfastlink (transid, caption, output, hasserverimage) values ('qfdoc', 'inv', 'pdf', 't')");
  ForceDirectories(StartPath() + "share/images");
  gf->sMapUserName = "mapper";
  gf->sMapPassword = "S3cret-map";
  TEVAL parser(prov.get());
  // The spaces around the folder must be trimmed and a closing backslash added, as the two getter
  // checks below expect.
  parser.RegisterVar("ZyvImageServer", 'c', "  " + StartPath() + "share  ");
  parser.RegisterVar("ZyvImagePath", 'c', "images");
  auto run = NewRun("inv");
  run->parser = &parser;
  EXPECT_EQ(run->GetImageServer(), StartPath() + "share\\");
  EXPECT_EQ(run->GetImagePath(), "images\\");

  run->PrintQnreport();
  // Nothing has called MapNetWorkDrive directly so far, so this line shows that the report run did
  // so because of the "t" in the link row.
  EXPECT_TRUE(Traced("MapNetWorkDrive execution ends.")) << TraceText();
  ASSERT_EQ(engine.Script().Prepares.size(), 1u);
  ASSERT_EQ(engine.Script().Exports.size(), 1u);

  // A folder the run may not read refuses the report.
  ForceDirectories(StartPath() + "locked");
  std::filesystem::permissions(Dir() / "locked", std::filesystem::perms::none);
  std::filesystem::permissions(Dir(), std::filesystem::perms::all);
  // Permission bits do not hold back root, so the check runs unprivileged. The body returns 0 for
  // the expected message, 2 for another one and 1 when nothing was thrown.
  const int refused = qntest::RunUnprivileged([&] {
    try {
      run->MapNetWorkDrive(StartPath() + "locked\\");
    } catch (const Exception& e) {
      return std::string(e.what()) == "You do not have the access for the path which is used in the report." ? 0 : 2;
    }
    return 1;
  });
  // Access is given back before the checks, so that the folder can be read and deleted again even
  // if one of them fails.
  std::filesystem::permissions(Dir() / "locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(TraceText().find("S3cret-map"), std::string::npos);
  EXPECT_EQ(ErrorLog().find("S3cret-map"), std::string::npos);
  // The entry proves that the refusal did reach the error log, so the search for the password
  // above was not made in an empty text.
  EXPECT_NE(ErrorLog().find("ConnectMap - 5 - "), std::string::npos) << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Servers, QnfastLink, ::testing::Values("postgre", "mysql"), qnfasttest::KindName);

}  // namespace
