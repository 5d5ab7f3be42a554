// The bulk e-mail job with an iview row whose attachment is "IVIEW AS
// WORDDOC", through the built program on PostgreSQL and MariaDB, mailing to
// a local SMTP sink: the mail carries the iview's grid as a Word document
// under its name and ".doc", and an export that cannot be written is logged
// and leaves the row to fail for its missing file.
#include <filesystem>
#include <fstream>

#include "platform/rtl/StrUtils.h"
#include "tests/platform/word_support.h"
#include "tests/runner/e2e_mail_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The iview "wsales" over "wrsales": item (left), amount (right) and a
// hidden column of the branch; a heading line from the row's parameters.
std::string SalesIview() {
  auto col = [](const std::string& name, const std::string& type, const std::string& width,
                const std::string& align) {
    return "<" + name + " cat=\"querycol\"><a1>q1</a1><a2>" + name + "</a2><a3>" + name + "</a3><a4>" + type +
           "</a4><a5>" + (type == "n" ? "2" : "0") + "</a5><a14>" + align + "</a14><a17>" + width + "</a17></" +
           name + ">";
  };
  return "<root><wsales cat=\"iview\"><a0>wsales</a0><a2>Branch sales</a2><b9>Branch {branch}</b9></wsales>" +
         col("item", "c", "80", "Left") + col("region", "c", "0", "Left") + col("amount", "n", "60", "Right") +
         "<q1 cat=\"sql\"><a1>q1</a1><a2>select item, branch as region, amount from wrsales where branch = :branch order by n"
         "</a2><a4>reportsql</a4></q1></root>";
}

class E2eIviewWord : public MailTest {
 protected:
  void SetUp() override {
    MailTest::SetUp();
    if (HasFatalFailure()) return;
    if (!wordtest::HavePythonDocx()) GTEST_SKIP() << "python3-docx is not installed (scripts/setup)";
    Exec("create table wrsales (n int, branch varchar(10), item varchar(10), amount numeric(12,2))");
    Exec("insert into wrsales values (1, 'North', 'Pens', 1000), (2, 'North', 'Ink', 2.5), (3, 'South', 'Caps', 7)");
    prov->SetStructure("iviews", "wsales", "wsales", LoadXMLData(SalesIview()), false);
  }
  void AddIviewJob(const std::string& jobid, const std::string& params, const std::string& to) {
    AddJob({jobid, "", "", "wsales", "", to, "", "Sales", "See the file", "IVIEW AS WORDDOC"});
    TSqlConnection& s = db->Session();
    s.Execute("update zyv_mailjobs set iviewparams = " + s.Placeholder(0) + " where jobid = " + s.Placeholder(1),
              qntest::Args({TSqlValue::Of(params), TSqlValue::Of(jobid)}));
  }
};

TEST_P(E2eIviewWord, TheMailCarriesTheGridAsAWordDocument) {
  StartSink();
  AddIviewJob("j1", "branch(c)=North", "bob@shop.test");
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"j1|1|"}));
  const auto mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(PartNames(mails[0]), Texts{"wsales.doc"});
  const std::string file = StartPath() + "got.docx";
  std::ofstream(file, std::ios::binary) << PartData(mails[0], "wsales.doc");
  EXPECT_EQ(wordtest::CheckPackage(file), "ok\n");
  // The empty first line and the heading lines bold and centred, then one
  // table of the visible columns; the head row bold and centred, the
  // amounts right, the items as their column says.
  const std::string shape = wordtest::Python(R"(import sys, docx
d = docx.Document(sys.argv[1])
p = d.paragraphs[0]
print(p.text.split('\n')[0] == '', p.alignment, all(r.bold for r in p.runs if r.text.strip()))
print(len(d.tables))
for row in d.tables[0].rows:
    print(' | '.join('%s/%s/%s' % (c.text, any(r.bold for r in c.paragraphs[0].runs), c.paragraphs[0].alignment)
                     for c in row.cells))
)",
                                             file);
  const std::string head = shape.substr(0, shape.find("\n1\n"));
  EXPECT_EQ(head, "True CENTER (1) True") << shape;
  EXPECT_NE(shape.find("\n1\n"), std::string::npos) << shape;
  EXPECT_NE(shape.find("item/True/CENTER (1) | amount/True/CENTER (1)\n"), std::string::npos) << shape;
  EXPECT_NE(shape.find("Pens/False/LEFT (0)"), std::string::npos) << shape;
  EXPECT_NE(shape.find("1000.00/False/RIGHT (2)"), std::string::npos) << shape;
  EXPECT_NE(shape.find("2.50/False/RIGHT (2)"), std::string::npos) << shape;
  EXPECT_EQ(shape.find("North/"), std::string::npos) << "the hidden column is exported\n" << shape;
  // What the office suite lays out of it.
  const wordtest::TPdf pdf = wordtest::ToPdf(file, StartPath());
  EXPECT_EQ(pdf.Pages, 1);
  for (const char* value : {"Branch North", "Pens", "1000.00", "Ink", "2.50"})
    EXPECT_NE(pdf.Text.find(value), std::string::npos) << value << "\n" << pdf.Text;
  EXPECT_EQ(pdf.Text.find("Caps"), std::string::npos) << pdf.Text;
  EXPECT_FALSE(fs::exists(Dir() / "wsales.doc")) << "the attachment stays behind";
}

// A folder in the place of the file: the export logs why and raises
// nothing; the mail then misses its attachment and its row says so.
TEST_P(E2eIviewWord, AnExportThatCannotBeWrittenIsLogged) {
  StartSink();
  fs::create_directories(Dir() / "wsales.doc" / "taken");
  AddIviewJob("j1", "branch(c)=North", "bob@shop.test");
  ASSERT_EQ(RunAction("bulkemail"), 0) << ErrorLog();
  EXPECT_NE(ErrorLog().find("\\uMSWord\\CopyIViewToWord - Cannot write the document " + StartPath() + "wsales.doc"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(JobRows(), (Texts{"j1|2|Cannot find file " + StartPath() + "wsales.doc"}));
  EXPECT_TRUE(Mails().empty());
  EXPECT_TRUE(fs::exists(Dir() / "wsales.doc" / "taken"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, E2eIviewWord, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "PostgreSQL" : "MariaDB"; });

}  // namespace
}  // namespace e2e
