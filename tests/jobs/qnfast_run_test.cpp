// A report-pack run on a scripted report engine: the record loop, the
// form list, the output kinds and their file names and settings, direct
// printing, and how the template's queries are bound to the record.

#include "tests/jobs/qnfast_fixture.h"
#include "tests/support/ScriptedReportEngine.h"

namespace {

using qntest::TDerivedDBXQuery;
using qntest::TScriptedReport;

// Takes whole runs through PrintQnreport on an engine that records its loads, prepares, exports
// and prints. Two templates, "inv" and "dn", are stored before each test; the test then adds link
// rows, fills the record, runs, and compares the engine's records with the run's outfile, the
// files on disk and the trace. The script, the database and the record live as long as the test,
// so a test with several runs clears whatever it is going to count.
class QnfastRun : public qnfasttest::QnfastTest {
 protected:
  void Prepare() override {
    // The base has to go first: it creates the record store that StoreTemplate hands to its
    // runner.
    qnfasttest::QnfastTest::Prepare();
    StoreTemplate("inv", qnfasttest::TemplateBytes());
    StoreTemplate("dn", qnfasttest::TemplateBytes());
  }
  TScriptedReport& Script() { return engine.Script(); }
  // Every loaded template holds one query of each kind, the dbx one
  // reading the record's customer.
  void WithQuery(const std::string& sql) {
    // The lambda keeps its own copy of the text and builds a new component on each call, because
    // the caller takes ownership. It makes a single dbx query.
    Script().MakeComponents = [sql] {
      std::vector<std::unique_ptr<TReportComponent>> c;
      auto q = std::make_unique<TReportDBXQuery>();
      q->SQL.SetText(sql);
      c.push_back(std::move(q));
      return c;
    };
  }
  static TStringList List(std::initializer_list<const char*> items) {
    TStringList l;
    for (const char* s : items) l.Add(s);
    return l;
  }

  // As a member it exists before the set-up stores the templates and lasts until after TearDown,
  // so every run of a test reports to the same script.
  qntest::TScriptedReportEngineScope engine;
};

TEST_P(QnfastRun, RecordLoopLoadsEachNewIdAndAddsThePagesOfEveryPass) {
  WithQuery("select * from cust where name = '{custname}'");
  auto run = NewRun("inv");
  // The repeated 5 is not loaded a second time but still gets its own pass: two loads of a record,
  // three prepares.
  TStringList ids = List({"5", "5", "7"});
  run->Reclist = &ids;
  run->PrintQnreport();
  EXPECT_EQ(loaded, (std::vector<int64_t>{5, 7}));
  ASSERT_EQ(Script().Loads.size(), 2u);  // the stored form's test load, then the run's
  EXPECT_EQ(Script().LoadedBytes.back(), qnfasttest::TemplateBytes());
  ASSERT_EQ(Script().Prepares.size(), 3u);
  // The names come from the fixture's loader, which writes "cust" and the id into custname, so the
  // repeated id gives "cust5" twice.
  const char* customers[] = {"cust5", "cust5", "cust7"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Clearing would drop the pages of the passes before; the run without a record list further
    // down prepares once and does clear.
    EXPECT_FALSE(Script().Prepares[i].ClearLastReport);
    // Each pass binds the template's own text, not the one bound before.
    ASSERT_EQ(Script().Prepares[i].Queries.size(), 1u);
    EXPECT_EQ(Script().Prepares[i].Queries[0].Sql,
              std::string("select * from cust where name = '") + customers[i] + "'\r\n");
  }
  // The three passes end in one file, not one file per record.
  EXPECT_EQ(Script().Exports.size(), 1u);
  EXPECT_EQ(run->outfile, "inv.pdf");
  EXPECT_TRUE(WorkFiles().empty());

  loaded.clear();
  auto zero = NewRun("inv");
  // An id of 0 loads nothing, so the report is made from the record already in memory.
  TStringList first0 = List({"0"});
  zero->Reclist = &first0;
  zero->PrintQnreport();
  EXPECT_TRUE(loaded.empty());

  auto none = NewRun("inv");
  none->PrintQnreport();
  EXPECT_TRUE(Script().Prepares.back().ClearLastReport);
  EXPECT_TRUE(Traced("inv is loaded from qundorreports"));
  // The engine runs silent, with its caches in files, on the run's connection.
  EXPECT_TRUE(Script().EngineOptions.SilentMode);
  EXPECT_TRUE(Script().EngineOptions.UseFileCache);
  EXPECT_TRUE(Script().PreviewOptions.PictureCacheInFile);
  ASSERT_NE(Script().DBXComponents, nullptr);
  // The queries inside a template get the run's own connection as their default database.
  EXPECT_EQ(Script().DBXComponents->DefaultDatabase, mgr->Connection->dbx.get());
}

TEST_P(QnfastRun, FormListNeedsOneOutputKindAndEveryEntry) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // report, output
    // The ids are checked first, so the blank second id fails before even 5 is loaded. A blank
    // form is found after record 5 is loaded, but before a template is read. A list that is too
    // short fails later, when record 7 finds no entry, by which time "inv" has been read.
    std::vector<const char*> ids, forms;
    std::string failure;  // "" when the run succeeds
    std::vector<int64_t> loadedIds;
    // With different kinds the count stays at 2, as the run stops before the template of "dn" is
    // read. A first form without a link row does not clash with a "pdf" after it, so both
    // templates are read, which makes 4.
    size_t engineLoads;  // two per template read: the stored form's test, then the run's
  } cases[] = {
      {"different kinds", {{"inv", "pdf"}, {"dn", "html"}}, {"5", "7"}, {"inv", "DN "},
       " The Selected Print Documents should have similar output format. ", {5, 7}, 2},
      {"no link row, then pdf", {{"dn", "pdf"}}, {"5", "7"}, {"inv", "dn"}, "", {5, 7}, 4},
      {"empty record id", {}, {"5", " "}, {}, "Recordid not defined to create the print document.", {}, 0},
      // The whole form list is checked before the first template is read.
      {"empty form", {}, {"5", "7"}, {"inv", ""}, "Print form not defined to create the print document.", {5}, 0},
      {"form list shorter", {}, {"5", "7"}, {"inv"}, "Print form not defined to create the print document.",
       {5, 7}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from qnfastlink");
    for (const auto& [report, output] : c.links) Link(report, output);
    // Loads and ids pile up over the runs of a test, so both are emptied for the counts to belong
    // to this case alone.
    Script().Loads.clear();
    loaded.clear();
    TStringList ids, forms;
    for (const char* s : c.ids) ids.Add(s);
    for (const char* s : c.forms) forms.Add(s);
    auto run = NewRun("inv");
    run->Reclist = &ids;
    run->F_PrintFormList = &forms;
    if (c.failure.empty()) {
      run->PrintQnreport();
      // The file takes its name from the last form of the list, although the run was made for
      // "inv".
      EXPECT_EQ(run->outfile, "dn.pdf");
      EXPECT_TRUE(Traced("Multiple printdocument - dn"));
    } else {
      EXPECT_EQ(Failure(*run), c.failure);
    }
    EXPECT_EQ(loaded, c.loadedIds);
    EXPECT_EQ(Script().Loads.size(), c.engineLoads);
    // This holds for the failing cases too: a run that stops halfway still removes its work files.
    EXPECT_TRUE(WorkFiles().empty());
  }
}

TEST_P(QnfastRun, OutputKindsNameTheirFiles) {
  struct Case {
    // The requested name is joined to fastpath; outfile is the bare name the run leaves behind,
    // and written is where the file lies under the test's folder. For msword the name is cut at
    // its first dot, so "a.b.c" becomes "a.doc", while xlsx keeps a given extension, as in
    // "sheet.csv". A PDF asked for as "inv" lands in "Out/pdf/", yet outfile says just "inv.pdf".
    std::string output, requested, fastpath, outfile, written, kind;
  } cases[] = {
      {"MSWORD  ", "order.pdf", "Out/", "order.doc", "Out/order.doc", "rtf"},
      {"msword", "a.b.c", "Out/", "a.doc", "Out/a.doc", "rtf"},
      {"msword", "", "Out/", "inv.doc", "Out/inv.doc", "rtf"},
      {"docx", "rep", "Out/", "rep.docx", "Out/rep.docx", "docx"},
      {"html", "page", "Out/", "page.html", "Out/page.html", "html"},
      {"xlsx", "sheet.csv", "Out/", "sheet.csv", "Out/sheet.csv", "xlsx"},
      {"xlsx", "sheet", "Out/", "sheet.xlsx", "Out/sheet.xlsx", "xlsx"},
      {"xlsx", "", "Out/", "inv.xlsx", "Out/inv.xlsx", "xlsx"},
      // A service run puts a PDF named without extension into a "pdf" folder.
      {"pdf", "inv", "Out/", "inv.pdf", "Out/pdf/inv.pdf", "pdf"},
      {"pdf", "inv", "Out/pdf/", "inv.pdf", "Out/pdf/inv.pdf", "pdf"},
      {"Pdf", "inv.pdf", "Out/", "inv.pdf", "Out/inv.pdf", "pdf"},
      {"", "", "Out/", "inv.pdf", "Out/inv.pdf", "pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " / " + c.requested + " in " + c.fastpath);
    // Two cases in a row write "Out/pdf/inv.pdf"; without this the second could pass on the file
    // left by the first.
    std::filesystem::remove_all(Dir() / "Out");
    Exec("delete from qnfastlink");
    // An empty output means that no link row exists, and the run then falls back to PDF.
    if (!c.output.empty()) Link("inv", c.output);
    Script().Exports.clear();
    auto run = NewRun("inv");
    run->fastpath = StartPath() + c.fastpath;
    // With no name requested, outfile stays empty and the file is named after the report, as in
    // "inv.doc".
    run->outfile = c.requested.empty() ? "" : run->fastpath + c.requested;
    run->PrintQnreport();
    EXPECT_EQ(run->outfile, c.outfile);
    EXPECT_EQ(ReadFile(c.written), "exported " + c.kind + "\n");
    ASSERT_EQ(Script().Exports.size(), 1u);
    const TReportExportFilter& f = *Script().Exports[0];
    EXPECT_FALSE(f.ShowDialog);
    EXPECT_FALSE(f.ShowProgress);
  }
  // Kind settings, as the last export of each kind had them.
  Exec("delete from qnfastlink");
  Link("inv", "msword");
  NewRun("inv")->PrintQnreport();
  const auto* rtf = Script().LastExport<TReportRTFExport>();
  ASSERT_NE(rtf, nullptr);
  EXPECT_TRUE(rtf->SuppressPageHeadersFooters);
  EXPECT_EQ(rtf->HeaderFooterMode, TReportHeaderFooterMode::hfPrint);
  Exec("delete from qnfastlink");
  Link("inv", "xlsx");
  NewRun("inv")->PrintQnreport();
  const auto* xlsx = Script().LastExport<TReportXLSXExport>();
  ASSERT_NE(xlsx, nullptr);
  EXPECT_TRUE(xlsx->ExportPageBreaks);
  EXPECT_TRUE(xlsx->EmptyLines);
  EXPECT_FALSE(xlsx->Wysiwyg);
}

TEST_P(QnfastRun, PdfSettingsFontsAndPassword) {
  struct Case {
    const char* efont;
    const char* password;
    bool embedded;
    // The password expected in the export is the trimmed one: " pw1 " in the record becomes "pw1".
    // Fonts are embedded for "T" and "t", but not for "f" or an empty flag.
    const char* user;
  } cases[] = {{"T", " pw1 ", true, "pw1"}, {"t", "", true, ""}, {"f", "x", false, "x"}, {"", "", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.efont);
    Exec("delete from qnfastlink");
    Link("inv", "pdf", c.efont);
    // The record is shared by all four runs, so an empty value is written as well, to remove the
    // password of the case before.
    Set("pdf_password", 1, c.password);
    NewRun("inv")->PrintQnreport();
    const auto* pdf = Script().LastExport<TReportPDFExport>();
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->EmbeddedFonts, c.embedded);
    EXPECT_EQ(pdf->UserPassword, c.user);
    EXPECT_TRUE(pdf->Compressed);
    EXPECT_EQ(pdf->Quality, 30);
    EXPECT_TRUE(pdf->PrintOptimized);
  }
  // The trace is not cleared between the cases, so this search covers all four runs.
  EXPECT_EQ(TraceText().find("pw1"), std::string::npos);
}

TEST_P(QnfastRun, OutputsThatWriteNoFile) {
  // An unknown kind writes nothing and keeps the requested name.
  Link("inv", "csv");
  auto csv = NewRun("inv");
  csv->outfile = StartPath() + "Out/keep.csv";
  csv->PrintQnreport();
  // The full path stays as it was asked for, whereas a kind that writes a file cuts outfile down
  // to the bare name.
  EXPECT_EQ(csv->outfile, StartPath() + "Out/keep.csv");
  EXPECT_TRUE(Script().Exports.empty());

  // Direct printing, with the dialog flag passed.
  Exec("delete from qnfastlink");
  Link("inv", "pdf");
  for (bool dialog : {true, false}) {
    auto print = NewRun("inv");
    // The link row says "pdf", but direct printing takes precedence: the report goes to the
    // printer and nothing is exported.
    print->DoFastPrint = true;
    print->ShowPrintDialogForPrint = dialog;
    print->outfile = "asked.pdf";
    print->PrintQnreport();
    EXPECT_EQ(print->outfile, "asked.pdf");
    ASSERT_FALSE(Script().Prints.empty());
    EXPECT_EQ(Script().Prints.back(), dialog);
  }
  // The list has not been cleared in this test, so it answers for the unknown kind and for both
  // prints.
  EXPECT_TRUE(Script().Exports.empty());

  // Text output: a preview, or no text-mode printing at all.
  Exec("delete from qnfastlink");
  Link("inv", "dos");
  auto preview = NewRun("inv");
  preview->outfile = "x.txt";
  preview->PrintQnreport();
  // A preview leaves no file to fetch, so the requested "x.txt" is emptied.
  EXPECT_EQ(preview->outfile, "");
  EXPECT_EQ(Script().Previews, 1);
  EXPECT_TRUE(Traced("DOS Preview created."));
  auto print = NewRun("inv");
  print->DoFastPrint = true;
  EXPECT_EQ(Failure(*print), "Text-mode printing of report packs is not supported on this system.");
  // Both prints come from the dialog loop above; the refused text-mode run added none.
  EXPECT_TRUE(Script().Prints.size() == 2u);
  EXPECT_FALSE(FileExists(StartPath() + "Handle.bat"));
  EXPECT_FALSE(std::filesystem::exists(Dir() / "Out" / "pdf"));
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_P(QnfastRun, EngineErrorsEndTheRun) {
  // The two errors are joined into one message with a line break between them and none at the end,
  // and the same text goes to the trace.
  Script().PrepareErrors = {"Band overflow", "Field x missing"};
  auto run = NewRun("inv");
  const std::string message = Failure(*run);
  EXPECT_EQ(message, "Band overflow\r\nField x missing");
  EXPECT_TRUE(Traced("Exeception on  : " + message));
  EXPECT_TRUE(Script().Exports.empty());
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_P(QnfastRun, QueriesOfTheExactKindsAreBound) {
  Set("custname", 1, "Ann");
  Set("pin", 1, "4711");
  Script().MakeComponents = [] {
    std::vector<std::unique_ptr<TReportComponent>> c;
    auto dbx = std::make_unique<TReportDBXQuery>();
    dbx->SQL.SetText("  select * from cust where name = '{custname}'  ");
    // The parts are name, expression and value. An empty or blank expression makes the run fill in
    // the value from the record: custname changes from "old" to "Ann", and nosuch, which is no
    // field, from "x" to empty. The parameter rate has an expression and keeps its value.
    dbx->Params = {{"custname", "", "old"}, {"pin", "", ""}, {"rate", "[Rate.Value]", "kept"}, {"nosuch", " ", "x"}};
    // The query starts out open, so the later check shows that binding has closed it.
    dbx->Active = true;
    c.push_back(std::move(dbx));
    // A class derived from the dbx query is not of the exact kind, so its text and its parameter
    // must come through unchanged.
    auto derived = std::make_unique<TDerivedDBXQuery>();
    derived->SQL.SetText("select '{custname}'");
    derived->Params = {{"custname", "", "own"}};
    c.push_back(std::move(derived));
    auto ado = std::make_unique<TReportADOQuery>();
    // Here the placeholder stands without quotes and the bound text gains them, while the dbx
    // query above brings its own; both end as 'Ann' with one pair.
    ado->SQL.SetText("select * from t where n = {custname}");
    ado->Active = true;
    c.push_back(std::move(ado));
    return c;
  };
  auto run = NewRun("inv");
  run->PrintQnreport();
  ASSERT_EQ(Script().Prepares.size(), 1u);
  const auto& q = Script().Prepares[0].Queries;
  ASSERT_EQ(q.size(), 3u);
  // The spaces around the template's text are gone, and the line break is the one the string list
  // puts after each line.
  EXPECT_EQ(q[0].Sql, "select * from cust where name = 'Ann'\r\n");
  ASSERT_EQ(q[0].Params.size(), 4u);
  EXPECT_EQ(q[0].Params[0].Value, "Ann");
  EXPECT_EQ(q[0].Params[1].Value, "4711");
  EXPECT_EQ(q[0].Params[2].Value, "kept");
  EXPECT_EQ(q[0].Params[3].Value, "");
  EXPECT_FALSE(q[0].Active);
  EXPECT_EQ(q[1].Sql, "select '{custname}'\r\n");
  EXPECT_EQ(q[1].Params[0].Value, "own");
  EXPECT_EQ(q[2].Sql, "select * from t where n = 'Ann'\r\n");
  EXPECT_FALSE(q[2].Active);
  EXPECT_NE(run->dbquery, nullptr);
  EXPECT_NE(run->adoquery, nullptr);
  EXPECT_TRUE(Traced("custname : Ann"));
  // A password field's value is bound but not traced.
  EXPECT_TRUE(Traced("pin : ****"));
  EXPECT_EQ(TraceText().find("4711"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, QnfastRun, ::testing::Values("postgre", "mysql"), qnfasttest::KindName);

}  // namespace
