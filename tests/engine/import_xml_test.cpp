// The XML import: a map file that mirrors the data file's element paths,
// records inserted straight into their tables one transaction each, the map
// checks and their messages, the column-type probe on both servers and the
// probe statements of the kinds without a server here.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uIdentifier.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/engine/import_fixture.h"
#include "tests/support/SourceTree.h"

namespace {

// ---- on the servers ------------------------------------------------------------------

class XmlImport : public importtest::ImportTest {
 protected:
  // orderhdr takes the imported records, and its named check lets a test have one record refused
  // by the database. coltypes has one column per kind of type, with the type names each server
  // knows.
  void Prepare() override {
    const bool pg = db->Pg();
    Exec(std::string("create table orderhdr (ordno varchar(10) primary key, customer varchar(20), qty "
                     "numeric(8,2), placed date, note varchar(20), constraint orderhdr_note check (note is null "
                     "or note <> 'reject'))"));
    Exec(std::string("create table coltypes (n_int integer, n_num numeric(10,2), n_float ") +
         (pg ? "double precision" : "double") + ", d_date date, d_stamp " + (pg ? "timestamp" : "datetime") +
         ", c_var varchar(10), c_text text)");
  }
  // The importer keeps to the fixture's provider and writes its messages into msgs, so a test that
  // runs several imports has to clear msgs between them.
  std::unique_ptr<TImport> NewXml() {
    auto imp = std::make_unique<TImport>(prov.get());
    imp->showmsg = [this](const std::string& s) { msgs.push_back(s); };
    return imp;
  }
  std::string Orders() { return Rows("select ordno, customer, qty, placed, note from orderhdr order by ordno"); }

  std::vector<std::string> msgs;
};

// One record entry and its columns; the second customer entry repeats a path
// and must not count; "extra" has text and children, so it is no entry.
const char* const kMap =
    "<orders>"
    "<order>row orderhdr</order>"
    "<order><ordno>column orderhdr.ordno</ordno><customer>column orderhdr.customer</customer>"
    "<qty> column  orderhdr . qty </qty><placed>column orderhdr.placed</placed>"
    "<note>column orderhdr.note</note></order>"
    "<order><customer>column orderhdr.note</customer></order>"
    "<extra>row nosuchtable<x>column orderhdr.note</x></extra>"
    "<loose><ordno>column orderhdr.ordno</ordno></loose>"
    "</orders>";

TEST_P(XmlImport, MapAndDataFileGiveTheRows) {
  WriteFile("in/map.xml", kMap);
  // A2: the qty element has an element inside, so it gives no value, and
  // the customer after it still does. Elements in no entry, and a column
  // element outside a record, are passed over.
  WriteFile("in/orders.xml",
            "<orders>"
            "<order><qty>2.5</qty><ordno>A1</ordno><customer>Ravi</customer><placed>15/03/2024</placed>"
            "<skip>x</skip></order>"
            "<order><ordno>A2</ordno><qty><sub>9</sub></qty><customer>Lena</customer></order>"
            "<extra>words<x>zzz</x></extra>"
            "<loose><ordno>L1</ordno></loose>"
            "</orders>");
  auto imp = NewXml();
  // A1 has its qty before its ordno, unlike the map, so values are matched by element path and not
  // by position.
  EXPECT_TRUE(imp->XMLImport(Data("in/orders.xml"), Data("in/map.xml")));
  EXPECT_EQ(Orders(), "A1,Ravi,2.50,2024-03-15,|A2,Lena,,,");
  // The map text for this column has extra spaces around its words and around the dot; the traced
  // table and column names have none.
  EXPECT_TRUE(Traced("\\orders\\order\\qty table=orderhdr column=qty"));
  EXPECT_TRUE(Traced("Completed Mapping"));
  EXPECT_EQ(msgs, std::vector<std::string>{"Loading Data XML"});
  // The input was written to "in/", so a file of this name in the start folder could only be the
  // saved copy.
  EXPECT_FALSE(FileExists(StartPath() + "orders.xml")) << "no copy without a failure";
}

TEST_P(XmlImport, EveryMapErrorIsReportedAndNothingWritten) {
  // Three entries are wrong in different ways: a row without a table, a column without a column
  // name, and a column without a table. The others are well formed, so the exact list of messages
  // also shows that checking goes on after the first error.
  WriteFile("map.xml",
            "<m><a>row</a><a><b>column orderhdr</b><c>column .qty</c><d>column orderhdr.qty</d></a>"
            "<e>row orderhdr</e></m>");
  WriteFile("data.xml", "<m><e><ordno>X1</ordno></e></m>");
  auto imp = NewXml();
  EXPECT_FALSE(imp->XMLImport(Data("data.xml"), Data("map.xml")));
  EXPECT_EQ(msgs, (std::vector<std::string>{"Table name not defined at \\m\\a", "Column name not defined at \\m\\a\\b",
                                            "Table not defined at \\m\\a\\c"}));
  EXPECT_EQ(Count("orderhdr"), 0);
}

TEST_P(XmlImport, UnreadableFilesStopBeforeAnyRow) {
  WriteFile("map.xml", "<orders><order>row orderhdr</order><order><ordno>column orderhdr.ordno</ordno></order></orders>");
  WriteFile("bad.xml", "<orders><order>");
  WriteFile("data.xml", "<orders><order><ordno>B1</ordno></order></orders>");
  struct Case {
    const char* data;
    const char* map;
    // {dir} is replaced by the start folder. Only the beginning is compared, because the parser's
    // own wording may follow.
    const char* message;  // the first message, up to its length
  };
  // In the last case the map is good and the data file is broken. The loading message comes before
  // the data is parsed, so it is the first one, and the parse error is looked for in the log
  // below.
  const Case cases[] = {
      {"data.xml", "none.xml", "Map file named - {dir}none.xml not found"},
      {"data.xml", "bad.xml", "Error while reading map from {dir}bad.xml Error parsing XML"},
      {"none.xml", "map.xml", "Map file named - {dir}none.xml not found"},
      {"bad.xml", "map.xml", "Loading Data XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " " + c.map);
    msgs.clear();
    auto imp = NewXml();
    EXPECT_FALSE(imp->XMLImport(Data(c.data), Data(c.map)));
    const std::string want = FillTemplate(c.message, {{"dir", StartPath()}});
    // An empty list has to stop the test here, since the next line reads its first element.
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0].substr(0, want.size()), want);
  }
  // The error log is checked once for all cases: the broken map is logged under ReadXMLMap and the
  // broken data file under XMLDataIn.
  EXPECT_NE(ErrorLog().find("\\uImport\\ReadXMLMap - "), std::string::npos);
  EXPECT_NE(ErrorLog().find("\\uImport\\XMLDataIn - "), std::string::npos);
  EXPECT_EQ(Count("orderhdr"), 0);

  // A column the database lacks is a database error that ends the import.
  WriteFile("map2.xml", "<orders><order><nope>column orderhdr.nope</nope></order></orders>");
  auto imp = NewXml();
  // Unlike the unreadable files above, this error reaches the caller as an exception and not as a
  // false result.
  EXPECT_ANY_THROW(imp->XMLImport(Data("data.xml"), Data("map2.xml")));
}

TEST_P(XmlImport, RecordRefusedByTheTableIsRolledBackAloneAndMarked) {
  WriteFile("in/map.xml", kMap);
  WriteFile("in/orders.xml",
            "<orders>"
            "<order><ordno>C1</ordno><note>fine</note></order>"
            "<order><ordno>C2</ordno><note>reject</note></order>"
            "<order><ordno>C3</ordno><placed>01/02/2024</placed></order>"
            "</orders>");
  auto imp = NewXml();
  EXPECT_FALSE(imp->XMLImport(Data("in/orders.xml"), Data("in/map.xml")));
  // C3 comes after the refused C2 and is still stored, so the rollback covers one record and the
  // import goes on.
  EXPECT_EQ(Orders(), "C1,,,,fine|C3,,,2024-02-01,");

  const std::string copy = StartPath() + "orders.xml";
  ASSERT_TRUE(FileExists(copy));
  IXMLDocument doc = LoadXMLDocument(copy);
  IXMLNode root = doc->DocumentElement();
  // The copy holds all three records, not just the refused one, so the positions match the data
  // file. Only the second record gains an error element, placed after its own children.
  ASSERT_EQ(root.ChildNodes().Count(), 3);
  EXPECT_FALSE(root.ChildNodes()[0].ChildNodes().FindNode("error"));
  EXPECT_FALSE(root.ChildNodes()[2].ChildNodes().FindNode("error"));
  IXMLNode refused = root.ChildNodes()[1];
  IXMLNode last = refused.ChildNodes().Last();
  EXPECT_EQ(last.NodeName(), "error");
  const std::string dbMessage = last.Text();
  EXPECT_NE(dbMessage.find("orderhdr_note"), std::string::npos) << dbMessage;

  // The record is shown as it was before the error element was added, followed by the same
  // database text that the copy holds and an empty line.
  EXPECT_EQ(msgs, (std::vector<std::string>{"Loading Data XML", "Error while importing node ",
                                            "<order><ordno>C2</ordno><note>reject</note></order>", dbMessage, ""}));
  EXPECT_NE(ErrorLog().find("\\uImport\\XMLDataIn - "), std::string::npos);

  // xmllint with --noout only parses the file and exits with 0 when it is well formed. This checks
  // the copy with a parser other than the importer's own.
  std::vector<std::string> all = {"/usr/bin/xmllint", "--noout", copy};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile("orders.xml");
}

TEST_P(XmlImport, ColumnTypeFromTheDatabase) {
  // Three letters cover all the types: n for numbers, d for dates with or without a time, c for
  // text of either kind.
  const std::pair<const char*, const char*> cases[] = {
      {"n_int", "n"}, {"n_num", "n"}, {"n_float", "n"}, {"d_date", "d"},
      {"d_stamp", "d"}, {"c_var", "c"}, {"c_text", "c"},
  };
  auto imp = NewXml();
  for (const auto& [column, letter] : cases) EXPECT_EQ(imp->GetColumnType("coltypes", column), letter) << column;
  // The probe reads no row on these kinds.
  EXPECT_NE(std::find_if(trace.begin(), trace.end(),
                         [](const std::string& t) { return t.rfind("select n_int from coltypes where 1=2", 0) == 0; }),
            trace.end());
}

INSTANTIATE_TEST_SUITE_P(Servers, XmlImport, ::testing::Values("postgre", "mysql"));

// ---- without a server ---------------------------------------------------------------

class XmlImportOffline : public qntest::TempStartFolder {
 protected:
  // Builds a fresh manager, provider and importer for one database kind, with a fake connection in
  // place of a server.
  void Use(const std::string& kind) {
    prov.reset();
    mgr = std::make_unique<TDBManager>();
    fake = dbmtest::FakeConnected(*mgr, "xmlfake", kind);
    mgr->gf->connectionname = "xmlfake";
    mgr->gf->StartPath = StartPath();
    mgr->gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    prov = std::make_unique<TQnProvider>(mgr.get());
    imp = std::make_unique<TImport>(prov.get());
    // Any select is answered with a single numeric column and no rows, which is why the probe
    // below yields "n" for each kind.
    fake->Returns("select", {FakeColumn("qty", ftFMTBcd)}, {});
    // The log is emptied last, so that Sent shows only what the test itself causes.
    fake->ClearLog();
  }
  // The objects go in reverse order of creation, because the importer holds a raw pointer to the
  // provider and the provider one to the manager.
  void TearDown() override {
    imp.reset();
    prov.reset();
    mgr.reset();
    qntest::TempStartFolder::TearDown();
  }
  // The statements are joined without a separator, so equality with one expected statement also
  // proves that nothing else was sent.
  std::string Sent() const {
    std::string all;
    for (const auto& s : qntest::WithoutLineEnds(fake->Statements())) all += s;
    return all;
  }
  std::unique_ptr<TDBManager> mgr;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<TImport> imp;
  TFakeConnection* fake = nullptr;
};

TEST_F(XmlImportOffline, ProbeStatementPerKind) {
  // The statement for this kind is kept in a file. Line ends at the end of the file are cut off
  // because they are not part of the statement.
  std::string golden = qntest::Slurp(qntest::SourceTree() / "tests" / "engine" / "import_xml_probe_mssql.sql");
  while (!golden.empty() && (golden.back() == '\n' || golden.back() == '\r')) golden.pop_back();
  const std::pair<const char*, std::string> cases[] = {
      {"ms sql", golden},
      {"oracle", "select qty from orderhdr where 1=2"},
      {"access", "select qty from orderhdr where 1=2"},
      {"postgre", "select qty from orderhdr where 1=2"},
  };
  for (const auto& [kind, expected] : cases) {
    Use(kind);
    EXPECT_EQ(imp->GetColumnType("orderhdr", "qty"), "n") << kind;
    EXPECT_EQ(Sent(), expected) << kind;
  }
}

TEST_F(XmlImportOffline, NamesFromTheMapPassTheIdentifierCheck) {
  Use("postgre");
  // The table name and the column name are tried separately, each with the other one valid, so
  // both must be checked. The empty log afterwards shows that the check comes before any statement
  // is sent.
  EXPECT_THROW(imp->GetColumnType("orderhdr; drop table x", "qty"), EUnsafeIdentifier);
  EXPECT_THROW(imp->GetColumnType("orderhdr", "qty--"), EUnsafeIdentifier);
  EXPECT_EQ(Sent(), "");
}

TEST_F(XmlImportOffline, WalkVisitsEveryElementInDocumentOrder) {
  Use("postgre");
  IXMLDocument doc = LoadXMLData("<a><b><c/><d>t<!--n--></d></b><e/><f><g><h/></g></f><i>x</i></a>");
  std::string names, paths;
  // The walk ends when NextXMLNode returns an empty node. After d it has to climb out of b to
  // reach e, and after h it climbs through g and f to reach i. The text and the comment inside d
  // add nothing to the names.
  for (IXMLNode n = doc->DocumentElement(); n; n = imp->NextXMLNode(n)) {
    names += n.NodeName();
    if (n.NodeName() == "h") paths = TImport::XMLPath(n);
  }
  EXPECT_EQ(names, "abcdefghi");
  EXPECT_EQ(paths, "\\a\\f\\g\\h");
}

}  // namespace
