// Print forms and report lookups against rows of "prints", "pdfprops",
// "qnfastlink" and "zudivivozurar"; the print-template save in both forms;
// the mail settings (whose password never reaches a trace) and the language
// captions. On PostgreSQL and MariaDB.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "tests/store/store_fixture.h"

namespace {

// Fixture for the tests that need rows on a server. The settings in gf steer the provider calls
// and are changed in mid-test: IsService decides which forms are listed, username whose mail
// address is looked up, and Applanguage which captions are loaded.
class StorePrint : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "s4proj"; }
  // The user name matters beyond the log: the mail test stores a qnusers row for "tester" and
  // expects its address back. KeepTrace fills the trace vector that several tests search.
  void Settings(TGeneralFunctions& g) override {
    g.AppName = "app";
    g.username = "tester";
    g.connectionname = "s4proj";
    KeepTrace(g);
  }

  // Rows for the form lists. Types are spelled in mixed case, some forms span several rows, and
  // "buys" rows stand beside the "sales" ones, so a list that compares case, repeats a form or
  // ignores the type gives a wrong answer.
  void Forms() {
    // pinv has two rows with different captions and must be listed once, as "Invoice PDF". pquo
    // repeats the same caption and must also appear once.
    Exec("insert into pdfprops (name, caption, blobno, transid) values "
         "('pinv', 'Invoice PDF', 1, 'sales'), ('pinv', 'Z Invoice again', 2, 'sales'), "
         "('pquo', 'Quote PDF', 1, 'SALES'), ('pquo', 'Quote PDF', 2, 'SALES'), "
         "('pother', 'Other', 1, 'buys')");
    // Here sname holds the type with a letter before it, "tsales" for "sales", unlike transid in
    // the other two tables.
    Exec("insert into prints (name, caption, sname, printdoctype, blobno) values "
         "('dinv', 'Invoice doc', 'tsales', 'W', 1), ('dinv', 'Invoice doc', 'tsales', 'W', 2), "
         "('dchq', 'Cheque', 'TSales', 'E', 1), ('dbuy', 'Purchase', 'tbuys', 'W', 1)");
    // Output decides the list a form belongs to: pdf and null count as PDF, while "MSWORD  " with
    // its trailing blanks, xlsx and HTML count as documents. The csv form belongs to neither list.
    Exec("insert into qnfastlink (transid, caption, output) values "
         "('sales', 'inv', 'pdf'), ('Sales', 'memo', null), ('sales', 'letter', 'MSWORD  '), "
         "('sales', 'sheet', 'xlsx'), ('sales', 'web', 'HTML'), ('buys', 'po', 'pdf'), "
         "('sales', 'csv', 'csv')");
  }
};

// ---- forms of a transaction type --------------------------------------------------

TEST_P(StorePrint, FormListsOfATransactionType) {
  Forms();
  // This call takes the sname with its leading letter, whereas GetPDFs and GetPrintDocs below take
  // the bare type.
  EXPECT_EQ(prov->GetPrintForms("TSALES")->XML(),
            "<root><dchq>Cheque</dchq><dinv>Invoice doc</dinv></root>");

  // A service run adds the report-component forms of the output kinds asked for.
  ASSERT_TRUE(gf->IsService);
  // The type comes back in lower case whatever the spelling asked for. Stored forms come first;
  // the report-component forms are named by caption plus extension, so caption "memo" with a null
  // output becomes memo.pdf.
  EXPECT_EQ(prov->GetPDFs("Sales")->XML(),
            "<root><transid>sales</transid>"
            "<pinv source=\"pdf\">Invoice PDF</pinv><pquo source=\"pdf\">Quote PDF</pquo>"
            "<inv.pdf source=\"fastreport\">inv.pdf</inv.pdf>"
            "<memo.pdf source=\"fastreport\">memo.pdf</memo.pdf></root>");
  // The stored output words are turned into extensions here: MSWORD gives letter.doc and HTML
  // gives web.html.
  EXPECT_EQ(prov->GetPrintDocs("SALES")->XML(),
            "<root><transid>sales</transid>"
            "<dchq source=\"doc\">Cheque</dchq><dinv source=\"doc\">Invoice doc</dinv>"
            "<letter.doc source=\"fastreport\">letter.doc</letter.doc>"
            "<sheet.xlsx source=\"fastreport\">sheet.xlsx</sheet.xlsx>"
            "<web.html source=\"fastreport\">web.html</web.html></root>");

  // The rows are unchanged, so the shorter answer comes from the switch alone.
  gf->IsService = false;
  EXPECT_EQ(prov->GetPDFs("sales")->XML(),
            "<root><transid>sales</transid>"
            "<pinv source=\"pdf\">Invoice PDF</pinv><pquo source=\"pdf\">Quote PDF</pquo></root>");
  // An unknown type still gives a document with its transid, so the caller can read the result
  // without a null check.
  EXPECT_EQ(prov->GetPrintDocs("nosuch")->XML(), "<root><transid>nosuch</transid></root>");

  // The check ignores case but wants the bare type: "tsales", the spelling used in prints, finds
  // nothing in pdfprops.
  EXPECT_TRUE(prov->CheckForPDF("SALES"));
  EXPECT_TRUE(prov->CheckForPDF("buys"));
  EXPECT_FALSE(prov->CheckForPDF("tsales"));
}

// With the last argument true a form is looked up in pdfprops by type and caption and answers
// "pdf". With false it is looked up in zudivivozurar by caption whatever the type, and answers
// "qnfast". No hit gives an empty string.
TEST_P(StorePrint, SourceFormatOfANamedForm) {
  Exec("insert into pdfprops (name, caption, blobno, transid) values ('pinv', 'Invoice', 1, 'sales')");
  // "Invoice" is in both tables, so the flag alone decides its answer, while report1 is missing
  // from pdfprops and gives "" when PDF is asked for.
  Exec("insert into zudivivozurar (caption) values ('report1'), ('Invoice')");
  // The form name may be a comma list in which one hit is enough: "nothing.fr3,REPORT1.fr3"
  // matches through its second name. Extensions and case do not count. The quote in o'brien must
  // reach the server as data, or the statement would fail.
  struct Case {
    const char *strans, *formname;
    bool onlyPdf;
    const char* expected;
  } cases[] = {
      {"SALES", "INVOICE", true, "pdf"},
      {"sales", "report1", true, ""},
      {"buys", "Invoice", true, ""},
      // Without OnlyPDF only the report-component templates count.
      {"sales", "nothing.fr3,REPORT1.fr3", false, "qnfast"},
      {"sales", "report1.fr3.bak", false, "qnfast"},
      {"nosuch", "invoice", false, "qnfast"},
      {"sales", "pinv", false, ""},
      {"sales", "", false, ""},
      {"sales", "o'brien", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prov->FindPrintSourceFormat(c.strans, c.formname, c.onlyPdf), c.expected)
        << c.strans << " " << c.formname << " " << c.onlyPdf;
}

// The form name loses its extension and is matched without case against the caption. MsWord
// becomes .doc, other output words are appended as stored (hence .XLSX in capitals), and a null
// output or a form without a row falls back to .pdf.
TEST_P(StorePrint, FileExtensionOfAReportComponentForm) {
  Exec("insert into qnfastlink (transid, caption, output) values "
       "('sales', 'inv', 'pdf'), ('sales', 'letter', 'MsWord'), ('sales', 'sheet', 'XLSX'), "
       "('sales', 'blank', null)");
  struct Case {
    const char *transid, *rname, *expected;
  } cases[] = {
      {"SALES", "Inv.fr3", ".pdf"},
      {"sales", "letter.fr3", ".doc"},
      {"sales", "sheet.fr3", ".XLSX"},
      {"sales", "blank", ".pdf"},
      {"sales", "unknown.fr3", ".pdf"},
      {"buys", "inv.fr3", ".pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(prov->GetFastReportFileExt(c.transid, c.rname), c.expected) << c.rname;
  EXPECT_TRUE(Traced("Getting FastReport File extension"));

  // Without the table the lookup itself fails. The answer is then empty rather than the .pdf
  // default, which keeps a failed lookup apart from an unknown form.
  Exec("drop table qnfastlink");
  trace.clear();
  EXPECT_EQ(prov->GetFastReportFileExt("sales", "inv.fr3"), "");
  EXPECT_TRUE(Traced("Qnfastlink is not avilable."));
}

// Needs no server, so it is a plain test that runs once. The cut is made at the last dot, and only
// if that dot follows the last slash or backslash: "dir.x/report" stays whole, while "rep." loses
// its bare dot.
TEST(StorePrintNames, ExtractFilenameWithoutExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.a.fr3", "report.a"}, {"report", "report"},     {"dir.x/report", "dir.x/report"},
      {"dir/rep.fr3", "dir/rep"},   {"c:\\a.b\\rep", "c:\\a.b\\rep"}, {"rep.", "rep"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TQnProvider::ExtractFilenameWithoutExtension(c.first), c.second)
        << c.first;
}

// ---- the print-template save -----------------------------------------------------------

TEST_P(StorePrint, SetPrintTemplateStoresTheDefinitionAndTheTemplateFromDocs) {
  // The template is read from "Docs" under the start folder, so both the folder and the file must
  // exist before the save.
  std::filesystem::create_directories(StartPath() + "Docs");
  std::filesystem::create_directories(StartPath() + "temp");
  // The size makes the save split the template over several rows, three in the check below. The
  // zero byte shows that the content is handled by length and not as a C string.
  std::string tmpl(70000, 'x');
  tmpl[100] = '\0';
  WriteFile("Docs/invoice.rtf", tmpl);
  // This older row differs from the new save in caption, sname and type. If it survived, the
  // "select distinct" checks below would return two values.
  Exec("insert into prints (name, caption, sname, printdoctype, blobno) values ('Inv', 'old', 'tbuys', 'E', 1)");

  // The path names a folder of another machine; just its last part, invoice.rtf, is looked for in
  // "Docs".
  IXMLDocument props = LoadXMLData("<root filename=\"C:\\forms\\invoice.rtf\"><page/></root>");
  prov->SetPrintTemplate("Inv", "tsales", "w", props);

  EXPECT_EQ(Column("select distinct caption from printprops where name='Inv'"), std::vector<std::string>{"Inv"});
  EXPECT_NE(Joined("select props from printprops where name='Inv' order by blobno").find("<page/>"),
            std::string::npos);
  EXPECT_EQ(Column("select blobno from prints where name='Inv' order by blobno"),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column("select distinct caption from prints where name='Inv'"), std::vector<std::string>{"Inv"});
  EXPECT_EQ(Column("select distinct sname from prints where name='Inv'"), std::vector<std::string>{"tsales"});
  // The type was passed as "w" and is stored in upper case.
  EXPECT_EQ(Column("select distinct printdoctype from prints where name='Inv'"), std::vector<std::string>{"W"});
  // Reading the pieces in blobno order must give back all 70000 bytes, the zero byte included.
  EXPECT_EQ(Joined("select template from prints where name='Inv' order by blobno"), tmpl);

  // A name from the definition must stay inside "Docs".
  IXMLDocument bad = LoadXMLData("<root filename=\"forms/..\"/>");
  // The last part of "forms/.." is "..", which would lead out of the folder. The refusal comes
  // before the definition is written, as the empty printprops result shows.
  EXPECT_THROW(prov->SetPrintTemplate("Bad", "tsales", "w", bad), Exception);
  EXPECT_EQ(Column("select name from printprops where name='Bad'"), std::vector<std::string>{});
}

// With bImportPrintDoc set, the file is read from the full path in the filename attribute instead
// of "Docs". The text between "$" and the extension becomes the new attribute value:
// "7$Delivery.doc" gives "Delivery".
TEST_P(StorePrint, SetPrintTemplateImportForm) {
  std::filesystem::create_directories(StartPath() + "temp");
  std::filesystem::create_directories(StartPath() + "import");
  WriteFile("import/7$Delivery.doc", "delivery template");
  prov->bImportPrintDoc = true;

  IXMLDocument props = LoadXMLData("<root filename=\"" + StartPath() + "import/7$Delivery.doc\"/>");
  prov->SetPrintTemplate("dnote", "tsales", "w", props);
  // The caller's own document is changed by the call, and the changed form is what gets stored.
  EXPECT_EQ(props->DocumentElement().Attribute("filename"), "Delivery");
  EXPECT_NE(Joined("select props from printprops where name='dnote'").find("filename=\"Delivery\""),
            std::string::npos);
  EXPECT_EQ(Joined("select template from prints where name='dnote'"), "delivery template");

  // Without "$" in the base name nothing at all is stored.
  WriteFile("import/plain.doc", "x");
  IXMLDocument plain = LoadXMLData("<root filename=\"" + StartPath() + "import/plain.doc\"/>");
  // The call returns without an exception, so a caller learns of the skipped save only by looking
  // for the rows.
  prov->SetPrintTemplate("plain", "tsales", "w", plain);
  EXPECT_EQ(Column("select name from printprops where name='plain'"), std::vector<std::string>{});
  EXPECT_EQ(Column("select name from prints where name='plain'"), std::vector<std::string>{});
}

// ---- mail settings and captions --------------------------------------------------------

TEST_P(StorePrint, SetMailVarsFillsTheSettingsAndNeverTracesThePassword) {
  std::filesystem::create_directories(StartPath() + "temp");
  const std::string secret = "Pw0rd-s3cr3t";
  IXMLDocument app = LoadXMLData(
      "<root><globals><mail><host>smtp.example.org</host><port>587</port><userid>robot</userid>"
      "<password>" + secret + "</password></mail><currency>EUR</currency></globals></root>");
  // SetMailVars reads its settings from the stored "app" definition, so the document has to be
  // saved first.
  prov->SetStructure("qnprops", "app", "app", app, false);
  Exec("insert into qnusers (username, email) values ('tester', 'tester@example.org')");
  // Drops the lines of the save above, so that the search for the password covers just what
  // SetMailVars writes.
  trace.clear();

  // An empty node carries no "mailfrom", so the sender is taken from the qnusers row of the
  // current user.
  prov->SetMailVars(IXMLNode());
  EXPECT_EQ(gf->MailHost, "smtp.example.org");
  EXPECT_EQ(gf->MailPort, "587");
  EXPECT_EQ(gf->MailUserId, "robot");
  EXPECT_EQ(gf->MailPassword, secret);
  EXPECT_EQ(gf->MailFrom, "tester@example.org");
  ASSERT_TRUE(gf->GlobalProps);
  EXPECT_EQ(gf->GlobalProps.NodeName(), "globals");

  auto xmlLine = std::find_if(trace.begin(), trace.end(), [](const std::string& s) { return StartsStr("xml : ", s); });
  // The host and currency must still be in the traced XML: the password is taken out of the line,
  // and the line itself is kept.
  ASSERT_NE(xmlLine, trace.end());
  EXPECT_NE(xmlLine->find("<host>smtp.example.org</host>"), std::string::npos);
  EXPECT_NE(xmlLine->find("<currency>EUR</currency>"), std::string::npos);
  for (const auto& line : trace) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_EQ(ReadFile("Errorslog/vykerrorlog.txt").find(secret), std::string::npos);
  EXPECT_TRUE(Traced("Reading mail parameters"));
  EXPECT_TRUE(Traced("Mail from tester@example.org"));

  // A "mailfrom" element wins over the stored address, even when empty.
  IXMLDocument mail = LoadXMLData("<mailtask><mailfrom>desk@example.org</mailfrom></mailtask>");
  prov->SetMailVars(mail->DocumentElement());
  EXPECT_EQ(gf->MailFrom, "desk@example.org");
  IXMLDocument empty = LoadXMLData("<mailtask><mailfrom/></mailtask>");
  prov->SetMailVars(empty->DocumentElement());
  EXPECT_EQ(gf->MailFrom, "");

  // Without a "mail" element the settings stay; a user without a row has no address.
  prov->SetStructure("qnprops", "app", "app", LoadXMLData("<root><globals><x/></globals></root>"), false);
  gf->username = "nobody";
  prov->SetMailVars(IXMLNode());
  EXPECT_EQ(gf->MailHost, "smtp.example.org");
  EXPECT_EQ(gf->MailPassword, secret);
  // The globals are replaced by the new definition even though the mail settings keep their old
  // values.
  EXPECT_EQ(gf->GlobalProps.XML(), "<globals><x/></globals>");
  EXPECT_EQ(gf->MailFrom, "");

  // An "app" definition whose root has no child reaches the caller.
  prov->SetStructure("qnprops", "app", "app", LoadXMLData("<root/>"), false);
  EXPECT_THROW(prov->SetMailVars(IXMLNode()), Exception);
}

TEST_P(StorePrint, GetFontCDSMatchesStructureAndLanguageWithoutCase) {
  Exec("insert into qnlanguage (sname, dispname, compname, compcaption, comphint, fontname, fontsize) values "
       "('Sales', 'english', 'amt', 'Amount', 'The amount', 'Arial', 10), "
       "('sales', 'ENGLISH', 'cust', 'Customer', '', 'Arial', 9), "
       "('sales', 'french', 'amt', 'Montant', '', 'Arial', 10), "
       "('buys', 'english', 'amt', 'Sum', '', 'Arial', 10)");
  gf->Applanguage = "English";
  // The caller creates and owns the dataset; GetFontCDS just fills it, and the second call below
  // reuses the same one.
  std::unique_ptr<TXDS> fcds(mgr->GetXDS(nullptr));
  fcds->Setbuffered(true);
  prov->GetFontCDS("SALES", fcds.get());
  std::vector<std::string> captions;
  for (; !fcds->eof(); fcds->next())
    captions.push_back(fcds->fieldbyname("compname")->AsString() + "=" +
                       fcds->fieldbyname("compcaption")->AsString() + "/" +
                       fcds->fieldbyname("fontsize")->AsString());
  // Sorted here so that the check does not depend on the order in which the server returns the
  // rows.
  std::sort(captions.begin(), captions.end());
  EXPECT_EQ(captions, (std::vector<std::string>{"amt=Amount/10", "cust=Customer/9"}));

  // The quote must be passed as data. No language matches, so the reused dataset has to end up
  // empty instead of keeping the two earlier rows.
  gf->Applanguage = "o'neil";
  prov->GetFontCDS("sales", fcds.get());
  EXPECT_TRUE(fcds->eof());
}

INSTANTIATE_TEST_SUITE_P(Servers, StorePrint, ::testing::Values("postgre", "mysql"));

}  // namespace
