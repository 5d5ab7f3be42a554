// Delimited text imported into a structure on a real database: the field
// readers, the validate-only pass that refuses a file whole, per-line saves
// that fail alone, grouping, header and blank lines, updates of existing
// records, the log tables and the data-exchange result.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "db/uConnect.h"
#include "db/uDBManager.h"
#include "platform/sql/SqlLog.h"
#include "store/uQnProvider.h"
#include "tests/engine/import_fixture.h"
#include "transaction/uStoreData.h"

namespace {

using namespace importtest;

// ---- field readers (no database) ----------------------------------------------------------

struct ReaderCase {
  // Both readers get the same line and field number. Fields count from 1, and a number past the
  // last field is expected to give an empty string, as 5 does for the four fields of a,b,,d.
  const char* line;
  int n;
  const char* delimited;  // GetDelimitedField with ","
  const char* quoted;     // GetQuotedField, outer characters removed, DequoteField
};

// The rows with quotes show where the two readers part. In "x,y","z" the delimited reader cuts at
// the comma inside the quotes and gives "x as field 1, while the quoted reader gives x,y. On a
// line without quotes, such as a,b,,d, the quoted reader finds nothing at all.
const ReaderCase kReaders[] = {
    {"a,b,,d", 1, "a", ""},
    {"a,b,,d", 3, "", ""},
    {"a,b,,d", 4, "d", ""},
    {"a,b,,d", 5, "", ""},
    {"", 1, "", ""},
    {R"("ab","c""d","ef")", 1, R"("ab")", "ab"},
    {R"("ab","c""d","ef")", 2, R"("c""d")", R"(c"d)"},
    {R"("ab","c""d","ef")", 3, R"("ef")", "ef"},
    {R"("ab","c""d","ef")", 4, "", ""},
    {R"("x,y","z")", 1, R"("x)", "x,y"},
    {R"("x,y","z")", 2, R"(y")", "z"},
    {R"("1","")", 2, R"("")", ""},
    {" a , b ", 2, " b ", ""},
};

// The provider is needed only to construct TImport; the expected values do not depend on the
// server named by the parameter.
class ImportFieldReaders : public ImportTest {};

TEST_P(ImportFieldReaders, EveryCaseOfTheThreeReaders) {
  TImport imp(prov.get());
  imp.seperator = ",";
  for (const auto& c : kReaders) {
    SCOPED_TRACE(std::string(c.line) + " #" + std::to_string(c.n));
    EXPECT_EQ(imp.GetDelimitedField(c.line, c.n), c.delimited);
    const std::string q = imp.GetQuotedField(c.line, c.n);
    // A quoted field after the first starts with its comma, so removing one character at each end
    // does not always remove both quotes. Field 2 of "ab","c""d","ef" is read as ,"c""d" and is
    // cut to "c""d, from which DequoteField must still make c"d. The size test comes first because
    // substr(1) on an empty string throws.
    EXPECT_EQ(q.size() < 2 ? std::string() : TImport::DequoteField(q.substr(1, q.size() - 2)), c.quoted);
  }
  // The raw quoted field keeps its quotes and, after the first field, its
  // separator comma.
  EXPECT_EQ(imp.GetQuotedField(R"("ab","c""d","ef")", 1), R"("ab")");
  EXPECT_EQ(imp.GetQuotedField(R"("ab","c""d","ef")", 2), R"(,"c""d")");

  // DequoteField must cope with text whose quotes do not pair up: one quote gives nothing, three
  // give one and four give two. Text without quotes comes back unchanged.
  const std::pair<const char*, const char*> dequote[] = {
      {R"(a""b""c)", R"(a"b"c)"}, {R"(")", ""}, {R"(""")", R"(")"}, {R"("""")", R"("")"}, {"plain", "plain"}};
  for (const auto& [in, out] : dequote) EXPECT_EQ(TImport::DequoteField(in), out) << in;

  // This separator is for the check after the report block, where the comma in b,c has to be
  // treated as an ordinary character.
  imp.seperator = ";";
  {  // The result file is Windows-1252 with CR LF.
    TImportReport rep;
    rep.Rewrite("rep.txt");
    rep.WriteLine("Zoë €");
    rep.Close();
    // The literal is compared byte by byte: ë and € take one byte each, 0xEB and 0x80, where UTF-8
    // would need two and three.
    EXPECT_EQ(ReadFileToString("rep.txt"), "Zo\xEB \x80\r\n");
    DeleteFile("rep.txt");
  }
  EXPECT_EQ(imp.GetDelimitedField("a;b,c;d", 2), "b,c");
  imp.seperator = "||";
  EXPECT_EQ(imp.GetDelimitedField("a||b", 1), "") << "a separator of two characters never matches";
}

// The import splits each line once and must take from it, column by column,
// what the field readers give.
TEST_P(ImportFieldReaders, TheImportTakesWhatTheReadersGive) {
  // One import object serves the whole test while its separator changes, so a split kept from an
  // earlier line or separator would show up as a wrong value.
  TImport imp(prov.get());
  std::vector<std::string> lines;
  for (const auto& c : kReaders) lines.push_back(c.line);
  // These lines are mostly malformed: quotes that never close, quotes in the middle of a field, a
  // space between comma and quote, or nothing but separators. The readers' own answer is the
  // reference here, so no expected values are listed.
  for (const char* l : {R"("a",)", R"(",")", R"(""",""")", R"("a"",""b")", R"(x","y)", R"(")", ",", ",,",
                        R"("a","b")", R"("a", "b","c")", R"("","")", "a;b;;c;"})
    lines.push_back(l);
  for (const char* sep : {",", ";", "||"}) {
    imp.seperator = sep;
    for (const auto& line : lines) {
      // The range runs below the first field and past the last on purpose. The longest line,
      // a;b;;c;, has five fields with the semicolon, so 6 is out of range for it too.
      for (int n = -1; n <= 6; ++n) {
        SCOPED_TRACE(line + " #" + std::to_string(n) + " separator " + sep);
        // The last argument of LineValue picks the reader it must match: true stands for the
        // delimited one, false for the quoted one with its outer characters removed and its quotes
        // undone.
        EXPECT_EQ(TImportProbe::LineValue(imp, line, n, true), imp.GetDelimitedField(line, n));
        const std::string q = imp.GetQuotedField(line, n);
        EXPECT_EQ(TImportProbe::LineValue(imp, line, n, false),
                  q.size() < 2 ? std::string() : TImport::DequoteField(q.substr(1, q.size() - 2)));
      }
    }
  }
}

// ---- data files, read as the lines are taken (no database) ------------------------------------

class ImportLines : public qntest::TempStartFolder {
 protected:
  // The bytes are written and read back through a real file, so each case passes through the block
  // reading of TImportLines. Next returns false when no line is left, which ends the loop without
  // adding an entry.
  std::vector<std::string> Read(const std::string& bytes) {
    WriteFile("data.csv", bytes);
    TImportLines in(StartPath() + "data.csv");
    std::vector<std::string> out;
    for (std::string l; in.Next(l);) out.push_back(l);
    return out;
  }
};

// The reader has to find line ends and the code page while it sees the file only in blocks, so the
// cases put each awkward sequence both inside a block and across the boundary between two.
TEST_F(ImportLines, LineEndsCodePagesAndBlockBoundaries) {
  using V = std::vector<std::string>;
  // The sizes below are derived from the reader's own constant, so the boundary cases still hit
  // the boundary if the block size changes.
  const size_t b = TImportLines::BlockSize;
  // With x in front, the next byte is the last of the first block: a CR there has its LF at the
  // start of the second. With y in front, two bytes are left, so the three-byte € has its last
  // byte in the second block.
  const std::string x(b - 1, 'x'), y(b - 2, 'y');
  const struct {
    const char* what;
    std::string bytes;
    V lines;
  } cases[] = {
      {"empty", "", {}},
      {"one end", "\n", {""}},
      {"every end", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"blank lines kept, the last end adds none", "a\n\n\r\r\nb\r\n", {"a", "", "", "", "b"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"byte-order mark dropped", "\xEF\xBB\xBFZo\xC3\xAB\r\n", {"Zoë"}},
      {"mark alone", "\xEF\xBB\xBF", {}},
      {"Windows-1252", "Zo\xEB\r\n\x80", {"Zoë", "€"}},
      {"a cut sequence at the end", "ok\r\n\xE2\x82", {"ok", "\xC3\xA2\xE2\x80\x9A"}},
      {"CR LF across blocks", x + "\r\nz", {x, "z"}},
      {"CR then a new block", x + "\rz", {x, "z"}},
      {"a line across blocks", x + "ab\nc", {x + "ab", "c"}},
      {"UTF-8 across blocks", y + "\xE2\x82\xAC\n", {y + "€"}},
      // One byte of the second block decides the code page of the first.
      {"Windows-1252 found late", "\xC3\xA9\n" + x + "\xE9", {"\xC3\x83\xC2\xA9", x + "é"}},
  };
  // The code page is decided for the file as a whole. One invalid or cut UTF-8 sequence makes
  // every line read as Windows-1252, which is why the cut € at the end is expected as two separate
  // characters.
  for (const auto& c : cases) EXPECT_EQ(Read(c.bytes), c.lines) << c.what;
  // A file that cannot be opened is reported by the constructor, before any line is asked for.
  EXPECT_THROW(TImportLines(StartPath() + "absent.csv"), EInOutError);
}

// ---- a service run over a real server -------------------------------------------------------

class ImportCsv : public ImportTest {
 protected:
  // 1,000 lines; the ten listed fail validation unless mended.
  std::vector<std::string> Thousand(bool mended) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 1000; ++i) {
      // Codes run from K10001 to K11000, so they are all of one length and unique unless replaced
      // below.
      std::string code = "K" + std::to_string(10000 + i), name = "Name " + std::to_string(i), qty = "5";
      if (!mended) {
        // The line numbers in these conditions do not overlap, so each bad line has one fault:
        // three quantities not above zero, three empty names, two long names and two duplicate
        // codes, ten in all.
        if (i == 17 || i == 250) qty = "0";
        if (i == 999) qty = "-1";
        if (i == 40 || i == 512 || i == 777) name = "";
        if (i == 101 || i == 640) name = "A name too long";
        // DUP1 is a duplicate only because the test stores a record with that code first; without
        // it the count of ten errors would not hold.
        if (i == 333 || i == 900) code = "DUP1";
      }
      lines.push_back(code + "," + name + "," + qty + ",note " + std::to_string(i));
    }
    return lines;
  }
};

TEST_P(ImportCsv, AnInvalidRecordRefusesTheWholeFileAndTheMendedFileImportsEveryLine) {
  // This record collides with the two DUP1 lines of the bad file. It also stays in the table, so
  // the later counts are one higher than the lines imported.
  Stored("DUP1", "Already");
  DataFile("thousand.csv", Thousand(false));
  auto imp = NewImport(HeaderMap());
  try {
    imp->ReadFromCSV(Data("thousand.csv"), "impdoc", "", "", "");
    FAIL() << "the file was imported";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error in one or more records");
  }
  // The validation pass goes on after the first error and counts all ten bad lines before it
  // refuses the file.
  EXPECT_EQ(imp->errLine, 10);
  EXPECT_EQ(Count("imphdr"), 1) << "nothing saved";
  EXPECT_EQ(ReadFile("Results.txt"), Golden("import_validation_golden.txt"));

  DataFile("thousand.csv", Thousand(true));
  auto again = NewImport(HeaderMap());
  again->ReadFromCSV(Data("thousand.csv"), "impdoc", "", "", "");
  EXPECT_EQ(Count("imphdr"), 1001);
  EXPECT_EQ(Rows("select name, qty, note from imphdr where code = 'K10640'"), "Name 640,5.00,note 640");
  const auto r = Result();
  // The range below reads six entries, so a shorter result has to stop the test here.
  ASSERT_GE(r.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 6),
            (std::vector<std::string>{"Summary", "---------------", "No of Records from File : 1000",
                                      "No of Records imported : 1000", "No of Records Updated : 0",
                                      "No of Records not imported : 0"}));
  // Rows joins columns with commas and records with bars. One pair of numbers therefore means one
  // log row: the refused run left none.
  EXPECT_EQ(Rows("select recordcount, success from importdatadetails"), "1000,1000");
}

TEST_P(ImportCsv, ALineThatFailsWhileSavingIsRolledBackAloneAndLogged) {
  // The note "reject" passes validation and fails only in the save. Were it caught in the
  // validate-only pass, the whole file would be refused and P1, P3 and P5 would not be stored.
  DataFile("five.csv", {"P1,One,1,", "P2,Two,2,reject", "P3,Three,3,", "P4,Four,4,reject", "P5,Five,5,"});
  auto imp = NewImport(HeaderMap());
  imp->ReadFromCSV(Data("five.csv"), "impdoc", "", "", "");
  EXPECT_EQ(Rows("select code from imphdr order by code"), "P1|P3|P5");
  EXPECT_EQ(imp->sucLine, 3);
  EXPECT_EQ(imp->errLine, 2);
  const std::string id = imp->RunId();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Rows("select recordcount, success, structname, sessionid, username from importdatadetails"),
            "5,3,impdoc,h27-dsession,meera");
  // Each failed line has its own exceptions row, and the run's id ties these rows to the single
  // row in importdatadetails. The record number is the line's place in the file, counted from 1.
  EXPECT_EQ(Rows("select recordno, id from importdataexceptions order by recordno"), "2," + id + "|4," + id);
  EXPECT_EQ(Count("importdatadetails where id = '" + id + "'"), 1);
  const auto r = Result();
  EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 8),
            (std::vector<std::string>{"Summary", "---------------", "No of Records from File : 5",
                                      "No of Records imported : 3", "No of Records Updated : 0",
                                      "No of Records not imported : 2", "Details", "-----------"}));
  EXPECT_EQ(std::vector<std::string>(r.begin() + 8, r.begin() + 11),
            (std::vector<std::string>{"[Message start]", "Error at record no : 2", "Error Message :"}));
  EXPECT_TRUE(ResultHas("Error at record no : 4"));
  EXPECT_EQ(r.back(), " ");
  EXPECT_NE(ErrorLog().find("\\uImport\\Save - "), std::string::npos);
}

TEST_P(ImportCsv, GroupsHeaderAndBlankLinesMakeTransactionsAlikeWithTraceOnOrOff) {
  for (bool traceOn : {false, true}) {
    SCOPED_TRACE(traceOn ? "trace on" : "trace off");
    // Both tables are emptied in each pass so that the second one starts from the same state and
    // must give the same rows.
    Exec("delete from impline");
    Exec("delete from imphdr");
    gf->DoDebug->SetActive(traceOn);
    KeepTrace(*gf);
    // The header names the columns; group C fails while saving.
    DataFile("groups.csv", {"code,name,qty,note,item,amount", "", "A,Alpha,1,,a1,10", "A,Alpha,1,,a2,20", "  ",
                            "C,Gamma,1,reject,c1,1", "B,Beta,2,,b1,1", "B,Beta,2,,b2,2", "", "B,Beta,2,,b3,3", ""});
    auto imp = NewImport({"code=col_1", "name=col_2", "qty=col_3", "note=col_4", "item=col_5", "amount=col_6"});
    // The third argument names the field that groups lines into one transaction, and the last says
    // that the file has a header line.
    imp->ReadFromCSV(Data("groups.csv"), "impdoc", "code", "", "hline");
    // Lines and transactions are counted apart: curLine counts the six data lines, two of A, one
    // of C and three of B, while sucLine and errLine count groups, here two saved and one failed.
    EXPECT_EQ(imp->curLine, 6) << "the header and blank lines are not counted";
    EXPECT_EQ(imp->sucLine, 2);
    EXPECT_EQ(imp->errLine, 1);
    EXPECT_EQ(Rows("select code from imphdr order by code"), "A|B");
    // Row numbers start again at 1 in each group. B keeps its three rows together although a blank
    // line stands before the last, so a blank line does not end a group.
    EXPECT_EQ(Rows("select h.code, l.implinerow, l.item, l.amount from impline l join imphdr h on h.imphdrid = "
                   "l.imphdrid order by h.code, l.implinerow"),
              "A,1,a1,10.00|A,2,a2,20.00|B,1,b1,1.00|B,2,b2,2.00|B,3,b3,3.00");
  }
  gf->DoDebug->SetActive(false);
}

TEST_P(ImportCsv, AnExistingPrimaryValueUpdatesThatRecordUnderItsOwnId) {
  // The ids are kept because an update must leave them as they are; a delete followed by an insert
  // would give the record a new one.
  const int64_t x = Stored("X1", "Old name", "3");
  const int64_t y = Stored("Y1", "Keep", "4");
  // With code as the primary field, X1 is an update that works, N1 is a new record and Y1 is an
  // update that fails in the save.
  DataFile("upd.csv", {"X1,New name,7,", "N1,Brand new,1,", "Y1,Keep,4,reject"});
  auto imp = NewImport(HeaderMap());
  imp->ReadFromCSV(Data("upd.csv"), "impdoc", "", "code", "");
  EXPECT_EQ(Rows("select imphdrid, name, qty from imphdr where code = 'X1'"), std::to_string(x) + ",New name,7.00");
  // The empty note shows that the failed update was rolled back: had it been kept, the column
  // would hold "reject".
  EXPECT_EQ(Rows("select imphdrid, name, note from imphdr where code = 'Y1'"), std::to_string(y) + ",Keep,");
  EXPECT_EQ(Count("imphdr"), 3);
  // The failed update counts only as not imported.
  EXPECT_EQ(imp->UpdLine(), 1);
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_TRUE(ResultHas("No of Records imported : 1"));
  EXPECT_TRUE(ResultHas("No of Records Updated : 1"));
}

TEST_P(ImportCsv, DataFilesReadAsUtf8OrWindows1252WithAnyLineEnd) {
  // One file mixes a CR, an LF and a last line with no end at all. The literal is split after \xAC
  // because the digit 1 would otherwise be read as part of the hex escape.
  WriteFile("utf8.csv", "U1,Zoë,1,\rU2,Straße,1,\nU3,\xE2\x82\xAC""1,1,");
  WriteFile("ansi.csv", "W1,Zo\xEB,1,\r\nW2,Stra\xDF""e,1,\r\n");
  NewImport(HeaderMap())->ReadFromCSV(Data("utf8.csv"), "impdoc", "", "", "");
  NewImport(HeaderMap())->ReadFromCSV(Data("ansi.csv"), "impdoc", "", "", "");
  EXPECT_EQ(Rows("select code, name from imphdr order by code"),
            "U1,Zoë|U2,Straße|U3,€1|W1,Zoë|W2,Straße");
}

TEST_P(ImportCsv, MissingFieldsAndFilesEndTheImport) {
  DataFile("one.csv", {"M1,One,1,"});
  // The mapping names a field that the structure lacks. The data line itself is valid, so only the
  // mapping can end this import.
  auto imp = NewImport({"code=col_1", "name=col_2", "qty=col_3", "nosuch=col_4"});
  imp->remoteUse = true;
  try {
    imp->ReadFromCSV(Data("one.csv"), "impdoc", "", "", "");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "nosuch not found in structure");
  }
  EXPECT_THROW(NewImport(HeaderMap())->ReadFromCSV(Data("absent.csv"), "impdoc", "", "", ""), EInOutError);
  // Neither attempt may leave a record behind, and the next import relies on that: its query has
  // no condition and expects a single row.
  EXPECT_EQ(Count("imphdr"), 0);
  // An expression entry reads the values that earlier entries registered.
  auto e = NewImport({"code=col_1", "name=col_2", "qty=col_3", "note=+col_2+{!}"});
  e->ReadFromCSV(Data("one.csv"), "impdoc", "", "", "");
  // The entry starts with a plus sign, so it is evaluated rather than copied from a column: the
  // value of column 2, One, joined with the literal in braces gives One!.
  EXPECT_EQ(Rows("select note from imphdr"), "One!");
}

// ---- the save step as its callers use it -----------------------------------------------------

TEST_P(ImportCsv, ARefusedTransactionByOwnerOfTheTransaction) {
  auto submit = [](TImport& imp, const std::string& code) {
    imp.Engine()->SubmitValue("code", code, "", 0, 0, 0);
    imp.Engine()->SubmitValue("qty", "1", "", 0, 0, 0);  // no name: refused
  };
  {  // The step's own transaction: rolled back, listed, counted.
    auto imp = NewImport({});
    // The probe sets the target structure directly, so Save can be called on values submitted by
    // hand, without a data file or a validation pass before it.
    TImportProbe::SetTarget(*imp, "impdoc");
    imp->curLine = 1;
    submit(*imp, "R1");
    EXPECT_FALSE(imp->Save());
    EXPECT_EQ(imp->errLine, 1);
    EXPECT_FALSE(mgr->InTransaction());
    // The same import object is used again, so a refused save must leave it, and the database
    // session, ready for the next transaction.
    imp->Engine()->SubmitValue("code", "R2", "", 0, 0, 0);
    imp->Engine()->SubmitValue("name", "Two", "", 0, 0, 0);
    imp->Engine()->SubmitValue("qty", "1", "", 0, 0, 0);
    EXPECT_TRUE(imp->Save());
    EXPECT_EQ(Rows("select code from imphdr"), "R2");
  }
  {  // Inside the caller's transaction: raised with the engine's text, not rolled back.
    auto imp = NewImport({});
    imp->AsUserDefinedTask = true;
    TImportProbe::SetTarget(*imp, "impdoc");
    // The caller opens the transaction and writes a row of its own before the step runs. If the
    // step rolled back, that row would be lost and the last check of the test would miss CALLER.
    mgr->StartTransaction(Project());
    auto q = mgr->GetXDS(nullptr);
    q->SetSqlText("insert into imphdr (imphdrid, code) values (77, 'CALLER')");
    q->execsql();
    submit(*imp, "R3");
    try {
      imp->Save();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("cannot be left empty"), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(mgr->InTransaction()) << "the caller's transaction stays open";
    // The caller can still commit after the refusal, which stores CALLER but nothing of R3.
    mgr->Commit(Project());
  }
  {  // A user-defined task without a transaction open: the step owns one.
    auto imp = NewImport({});
    // The flag alone does not make the step raise. What counts is whether a transaction is already
    // open: here none is, so Save returns false and counts the error as in the first block.
    imp->AsUserDefinedTask = true;
    TImportProbe::SetTarget(*imp, "impdoc");
    submit(*imp, "R4");
    EXPECT_FALSE(imp->Save());
    EXPECT_EQ(imp->errLine, 1);
    EXPECT_FALSE(mgr->InTransaction());
  }
  EXPECT_EQ(Rows("select code from imphdr order by code"), "CALLER|R2");
}

// ---- log tables and the data-exchange result ---------------------------------------------------

TEST(ImportLogTables, CreationTextsOfTheOtherKinds) {
  // The texts are compared exactly, including letter case and the tab before the type of Success,
  // so any change to the generated statements shows up here. No database is needed.
  EXPECT_EQ(TImport::DetailsTableSql("oracle"),
            "create table importdatadetails(Sessionid Varchar2(30),Username Varchar2(50),Calledon Date,Structname "
            "Varchar2(6),Recordid Number(15),Recordcount Number(5),Paramdetails Varchar2(250),Filename "
            "Varchar2(200),Success\tNumber(5),ID Varchar2(30),Mapfields Varchar2(250),Infile Number(1))");
  EXPECT_EQ(TImport::ExceptionsTableSql("oracle"),
            "create table importdataexceptions(Sessionid Varchar2(30),Username Varchar2(50),Calledon Date,Recordno "
            "Number(5),Errormsg Varchar2(250),ID Varchar2(30))");
  const std::string mssql =
      "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Datetime,Structname "
      "varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),Filename "
      "varchar(200),Success numeric(5),ID numeric(30),Mapfields varchar(250),Infile numeric(1))";
  EXPECT_EQ(TImport::DetailsTableSql("ms sql"), mssql);
  // MySQL and MariaDB reserve INFILE.
  EXPECT_EQ(TImport::DetailsTableSql("MySQL"), StringReplace(mssql, "Infile", "`Infile`"));
  EXPECT_EQ(TImport::ExceptionsTableSql("ms sql"),
            "create table importdataexceptions(Sessionid varchar(30),Username varchar(50),Calledon Date,Recordno "
            "numeric(5),Errormsg varchar(250),ID Varchar(30))");
  EXPECT_EQ(TImport::DetailsTableSql("access"),
            "create table importdatadetails(Sessionid Text(30),Username Text(50),Calledon Date,Structname "
            "Text(6),Recordid Double,Recordcount Double,Paramdetails Text(250),Filename Text(200),Success Double,ID "
            "Text(30),Mapfields Text(250),Infile Double)");
  EXPECT_EQ(TImport::ExceptionsTableSql("access"),
            "create table importdataexceptions(Sessionid Text(30),Username Text(50),Calledon Date,Recordno "
            "Double,Errormsg Text(250),ID Text(30))");
  // A database kind that is not known gives an empty text and raises nothing.
  EXPECT_EQ(TImport::DetailsTableSql("sybase"), "");
}

TEST_P(ImportCsv, LogRowsFitTheirColumnsAndExistingTablesAreKept) {
  // The structure name has eleven characters while the log column Structname holds six, so the log
  // row is expected to carry impdoc.
  prov->SetStructure("tstructs", "impdocument", "Import doc", LoadXMLData(ImpXml("impdocument")), false);
  DataFile("two.csv", {"L1,One,1,", "L2,Two,1,reject"});
  auto imp = NewImport(HeaderMap());
  // The file name is longer than its column of 200 characters and has to be cut, because a server
  // may refuse an insert that does not fit.
  imp->ImpFname = std::string(300, 'f');
  // The Infile column has room for one digit. The value 12 does not fit, and the row is expected
  // with that column empty.
  imp->Infile = 12;
  imp->ReadFromCSV(Data("two.csv"), "impdocument", "", "", "");
  // INFILE is a reserved word in MySQL, so the query must quote it there, just as the create
  // statement does.
  const std::string infile = db->Pg() ? "infile" : "`infile`";
  EXPECT_EQ(Rows("select structname, length(filename), " + infile + ", recordcount, success from importdatadetails"),
            "impdoc,200,,2,1");
  EXPECT_EQ(Count("importdataexceptions"), 1);

  // A second run finds both tables and adds its own rows.
  DataFile("two.csv", {"L3,Three,1,"});
  auto next = NewImport(HeaderMap());
  next->ReadFromCSV(Data("two.csv"), "impdoc", "", "", "");
  EXPECT_EQ(Count("importdatadetails"), 2);
  // The id separates the runs: the new run's row is found by its own id although the table already
  // held one.
  EXPECT_EQ(Count("importdatadetails where id = '" + next->RunId() + "'"), 1);
  EXPECT_EQ(Rows("select code from imphdr order by code"), "L1|L3");
}

TEST_P(ImportCsv, DataExchangeResultsGoToThePacketsAndTheReportText) {
  DataFile("wyr.csv", {"D1,One,1,", "D2,Two,1,reject", "D3,Three,1,"});
  auto imp = NewImport(HeaderMap());
  imp->fromWYR = true;
  // Packets and lines match by position: p1 belongs to the first line, p2 to the second, p3 to the
  // third.
  for (const char* p : {"p1", "p2", "p3"}) imp->pktslist.Add(p);
  imp->ReadFromCSV(Data("wyr.csv"), "impdoc", "", "", "");
  // One failed line is enough for the {fail} prefix, even though the other two were imported.
  EXPECT_EQ(imp->reportstr,
            "{fail}No of Records from File : 3, No of Records imported : 2, No of Records updated : 0, No of "
            "Records not imported : 1");
  EXPECT_EQ(imp->pktslist[0], "p1,success");
  // The text after the comma is the failure's message, which is not pinned here; it only has to
  // keep the packet's name and differ from success.
  EXPECT_EQ(imp->pktslist[1].compare(0, 3, "p2,"), 0);
  EXPECT_NE(imp->pktslist[1], "p2,success");
  EXPECT_EQ(imp->pktslist[2], "p3,success");
  // In this mode the outcome goes to reportstr and the packets, and no result file is written.
  EXPECT_FALSE(FileExists(StartPath() + "Results.txt"));
}

// ---- what a line costs the server -----------------------------------------------------------

// The manager's driver connection stands behind a statement log from before
// it connects, so that every dataset of the run, the manager's own too,
// sends through it.
class ImportStatements : public ImportCsv {
 protected:
  void OpenSessions() override {
    mgr = std::make_unique<TDBManager>();
    dbmtest::ServiceRun(*mgr, StartPath());
    mgr->Connect->AddConnection(Project());
    pConnection c = mgr->Connect->Connection;
    auto logged = std::make_unique<TLoggedConnection>(std::move(c->dbx));
    // The connection takes ownership of the logger on the next line, so only a plain pointer is
    // kept. It is valid as long as the manager's connection lives.
    log = logged.get();
    c->dbx = std::move(logged);
    ASSERT_TRUE(mgr->ConnectToDatabase(Project()));
    gf = mgr->gf;
    Settings(*gf);
    prov = std::make_unique<TQnProvider>(mgr.get());
    Prepare();
  }
  // A structure whose fields ask the server nothing while validating (its
  // codes may repeat) on a table without stamp columns, which would read
  // the server's time for each record.
  void Prepare() override {
    ImportCsv::Prepare();
    Exec("create table impfree (impfreeid bigint primary key, sourceid bigint, cancel varchar(1), cancelremarks "
         "varchar(100), code varchar(8), name varchar(12), qty numeric(8,2), note varchar(20))");
    prov->SetStructure("tstructs", "impfree", "Import free",
                       LoadXMLData("<root><header><a1>impfree</a1><a2>Import free</a2></header>" +
                                   Frame(1, "impfree", false) + Fld("code", "c", 8, 0, false) +
                                   Fld("name", "c", 12, 0, false) +
                                   Fld("qty", "n", 8, 2, false, true, "iif(qty&gt;0,{T},{qty must be above zero})") +
                                   Fld("note", "c", 20, 0, true) + "</root>"),
                       false);
  }
  // The statements of one import of `lines` new records, by text.
  std::map<std::string, int> Import(int lines, bool validateOnly) {
    // The counter runs on across imports, so no code is used twice within a test, even when Import
    // is called several times.
    std::vector<std::string> data;
    for (int i = 1; i <= lines; ++i) data.push_back("S" + std::to_string(next++) + ",Name,1,");
    DataFile("lines.csv", data);
    auto imp = NewImport(HeaderMap());
    // Setting up the file and the import object may send statements of its own, so the log is
    // cleared just before the run that is measured.
    log->ClearLog();
    if (validateOnly)
      imp->ValidateCSV(Data("lines.csv"), "impfree", "", "", "");
    else
      imp->ReadFromCSV(Data("lines.csv"), "impfree", "", "", "");
    EXPECT_EQ(imp->sucLine, lines);
    std::map<std::string, int> texts;
    // Statements are counted by their text. Rows with different values share one entry only if the
    // values are not written into the text.
    for (const TSqlLogEntry& e : log->Log()) ++texts[e.Sql];
    return texts;
  }
  // The statements that 20 lines more cost, with their count a line (a
  // statement that names the run, its log row, differs from run to run).
  std::map<std::string, int> PerLine(bool validateOnly) {
    // Comparing two runs of different length removes the fixed costs: a statement sent once a run
    // gives 1 - 1 = 0, while one sent for each line gives 30 - 10 = 20.
    const auto few = Import(10, validateOnly), more = Import(30, validateOnly);
    std::map<std::string, int> grown;
    for (const auto& [sql, n] : more) {
      const auto f = few.find(sql);
      const int d = n - (f == few.end() ? 0 : f->second);
      // Anything that grows by less than one for each added line is left out, which also drops the
      // log row whose text differs between runs.
      if (d < 20) continue;
      grown[sql] = d / 20;
      // A remainder means the statement does not grow evenly with the lines. A growth of 50 would
      // be recorded as 2 a line and fail here with 10 left over.
      EXPECT_EQ(d % 20, 0) << sql;
    }
    return grown;
  }
  TLoggedConnection* log = nullptr;
  int next = 1;
};

TEST_P(ImportStatements, ALineCostsItsTransactionItsRowAndItsRunningNumberAndValidatingItNothing) {
  EXPECT_TRUE(PerLine(true).empty()) << "the validate-only pass asks the server nothing a line";
  const auto perLine = PerLine(false);
  std::vector<std::string> texts;
  for (const auto& [sql, n] : perLine) {
    EXPECT_EQ(n, 1) << sql;
    // The text is cut before the column list, so an insert can be compared by its table alone.
    texts.push_back(sql.substr(0, sql.find(" (")));
  }
  // The four are BEGIN, the insert of the record, the update of connectinfo and COMMIT. A fifth
  // text would be a new round trip for each line of an import.
  EXPECT_EQ(texts.size(), 4u) << ::testing::PrintToString(texts);
  EXPECT_EQ(perLine.count("BEGIN"), 1u);
  EXPECT_EQ(perLine.count("COMMIT"), 1u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "insert into IMPFREE"), texts.end());
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.compare(0, 18, "update connectinfo") == 0; }),
            1);
}

// The duplicate check of a unique text field reads the whole table where
// no index on its lower-cased column serves it. A line asks it once, in the
// validate-only pass; a value that an earlier line of the file has saved
// by then is asked again and refused as it always was.
TEST_P(ImportStatements, ALineAsksItsDuplicateCheckOnceAndAValueSavedByAnEarlierLineIsStillRefused) {
  Stored("OLD1", "Already");
  // The duplicate check is recognised by a piece of its condition, so this count depends on how
  // the engine words that query.
  const auto checks = [this] {
    int n = 0;
    for (const TSqlLogEntry& e : log->Log())
      if (e.Sql.find("(code) = ") != std::string::npos) ++n;
    return n;
  };
  std::vector<std::string> data;
  for (int i = 1; i <= 20; ++i) data.push_back("S" + std::to_string(i) + ",Name,1,");
  DataFile("lines.csv", data);
  log->ClearLog();
  NewImport(HeaderMap())->ReadFromCSV(Data("lines.csv"), "impdoc", "", "", "");
  EXPECT_EQ(Count("imphdr"), 21);
  // There is one check for each of the 20 lines. Asking again in the save would make it 40.
  EXPECT_EQ(checks(), 20);

  // "r1 " is "R1" to the check; "old1" is refused before anything is saved.
  DataFile("again.csv", {"R1,One,1,", "R2,Two,2,", "r1 ,Three,3,", "R3,Four,4,"});
  log->ClearLog();
  auto imp = NewImport(HeaderMap());
  imp->ReadFromCSV(Data("again.csv"), "impdoc", "", "", "");
  // Four checks come from the validate-only pass, and the fifth is the repeat for "r1 ", whose
  // value the first line had saved by then.
  EXPECT_EQ(checks(), 5);
  EXPECT_EQ(Rows("select code from imphdr where code like 'R%' order by code"), "R1|R2|R3");
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_TRUE(ResultHas("Error at Transactions no : 3"));
  EXPECT_TRUE(ResultHas("Field : code"));

  DataFile("old.csv", {"N1,One,1,", "old1,Two,2,"});
  auto refused = NewImport(HeaderMap());
  EXPECT_THROW(refused->ReadFromCSV(Data("old.csv"), "impdoc", "", "", ""), Exception);
  EXPECT_TRUE(ResultHas("Duplicate values are not allowed in code*"));
  // The 24 records are OLD1, the 20 of the first file and R1 to R3. N1 is not among them, because
  // the refusal of old1 stopped the whole file.
  EXPECT_EQ(Count("imphdr"), 24);
}

// A save may put into the table a value that no line validated: here the
// structure's before-save action stores a second record with the code the
// next line carries. That line is still asked and refused, as it always was.
TEST_P(ImportStatements, AValueAnActionSavedBeforeALineIsStillRefused) {
  // R2 is not in the table when the file is validated. It appears only when the first line is
  // saved, so an answer kept from the validate-only pass would be out of date for the second line.
  const std::string script =
      "firesql({w},{insert into imphdr (imphdrid, code, name, qty) values (999, 'R2', 'Other', 1)})";
  std::string xml = ImpXml("impact");
  // The action has to stand inside the root element, so it is inserted before the last closing
  // tag.
  xml.insert(xml.rfind("</root>"),
             "<actions><other localnum=\"1\" apply=\"Before save transaction\"><s op=\"5\" task=\"scripts\"><p><script><l>" +
                 script + "</l></script></p></s></other></actions>");
  prov->SetStructure("tstructs", "impact", "Import act", LoadXMLData(xml), false);
  DataFile("act.csv", {"R1,One,1,", "R2,Two,2,"});
  auto imp = NewImport(HeaderMap());
  imp->ReadFromCSV(Data("act.csv"), "impact", "", "", "");
  // The R2 in this list is the action's record, not the second line's, as the counts of one saved
  // and one failed show.
  EXPECT_EQ(Rows("select code from imphdr order by code"), "R1|R2");
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_TRUE(ResultHas("Error at Transactions no : 2"));
  EXPECT_TRUE(ResultHas("Field : code"));
  EXPECT_EQ(Rows("select errormsg from importdataexceptions where recordno = 2"),
            "Duplicate values are not allowed in code*");
}

// Googletest runs a parameterised suite only for the values given under that suite's own name.
// ImportStatements does not take over the tests of ImportCsv by deriving from it, so each suite
// needs its own line, and a new server has to be added to all three.
INSTANTIATE_TEST_SUITE_P(Servers, ImportStatements, ::testing::Values("postgre", "mysql"));
INSTANTIATE_TEST_SUITE_P(Servers, ImportFieldReaders, ::testing::Values("postgre", "mysql"));
INSTANTIATE_TEST_SUITE_P(Servers, ImportCsv, ::testing::Values("postgre", "mysql"));

}  // namespace
