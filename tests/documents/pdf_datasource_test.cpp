// Data sources, bound grids and images of PDF documents on PostgreSQL and
// MariaDB: the result lines and counts of the SQL entries, a bound grid
// printed over two pages, and the image files written from the database.

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/image/Image.h"
#include "platform/rtl/FileUtils.h"
#include "platform/sql/SqlLog.h"
#include "tests/documents/pdf_fixture.h"
#include "tests/platform/pdf_tools.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/uStoreData.h"

namespace {

using namespace pdftest;
using sdtest::Field;

// Compresses a picture of one colour in memory, sending the same row h times, and returns the
// bytes of the JPEG. The steps follow the order libjpeg demands: error handler, create,
// destination, picture description, defaults, start, rows, finish.
std::string SolidJpeg(int w, int h) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The handler must be in place before the compressor is created, since creating it can already
  // report an error through this pointer.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer with size 0 tells jpeg_mem_dest to allocate the memory itself and enlarge it as
  // needed. The caller then owns it, hence the free below.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults are derived from the colour space, so that is set first. The quality comes after
  // them because this call would replace it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  // Only the first byte of each three is set; green and blue keep the zero the vector starts with.
  for (int x = 0; x < w; ++x) row[static_cast<size_t>(x) * 3] = 200;  // red
  // The library advances next_scanline with each row written, so the loop needs no counter of its
  // own.
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Finishing writes out what is still buffered and sets the final pointer and size, so both are
  // read only after this. Destroying the compressor does not free the buffer.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string s(reinterpret_cast<char*>(out), size);
  free(out);
  return s;
}

// Each test gets a connected session whose statements are logged, the tables made by Prepare and a
// store on a small structure. Make then ties these to a Probe, which the tests drive either step
// by step or through CreatePDF.
class PdfData : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h4pdfdata"; }
  void OpenSessions() override {
    Connect(mgr);
    // A fatal failure inside Connect only leaves that function, so it has to be checked here
    // before the connection is used.
    if (HasFatalFailure()) return;
    auto* c = mgr->Connection;
    // The real connection moves into the logging one, which then takes its place. The plain
    // pointer is fetched before the move, as the unique_ptr is empty afterwards.
    auto logged = std::make_unique<TLoggedConnection>(std::move(c->dbx));
    log = logged.get();
    c->dbx = std::move(logged);
    gf = mgr->gf;
    prov = std::make_unique<TQnProvider>(mgr.get());
    Prepare();
  }
  bool Pg() const { return GetParam() == "postgre"; }
  // Returns an SQL expression, not a value: CrLf("b", "c") is 'b'||chr(13)||chr(10)||'c' on
  // PostgreSQL. The texts are put between quotes as they are, so they must not contain an
  // apostrophe.
  std::string CrLf(const std::string& a, const std::string& b) const {
    return Pg() ? "'" + a + "'||chr(13)||chr(10)||'" + b + "'" : "concat('" + a + "',char(13),char(10),'" + b + "')";
  }
  void Prepare() override {
    // The rows cover a name with a line break, one with "~", an amount with three decimals and a
    // record with nulls. The expected result lines depend on each of them.
    Exec("create table pdf_items (k int, code varchar(10), name varchar(200), amt double precision)");
    Exec("insert into pdf_items values (1, 'A1', " + CrLf("First line", "second line") + ", 3)");
    Exec("insert into pdf_items values (2, 'B2', 'Nuts~bolts', 12.5)");
    Exec("insert into pdf_items values (3, 'C3', 'x', 1.234)");
    Exec("insert into pdf_items values (4, 'D4', null, null)");
    Exec("create table pdf_n (k int)");
    // Twelve rows are also what the two-page test needs: joined with itself the table yields 144
    // different numbers, of which it takes 60.
    for (int k = 1; k <= 12; ++k) Exec("insert into pdf_n values (" + std::to_string(k) + ")");
    Exec("create table pdf_lines (k int, v varchar(100))");
    Exec("insert into pdf_lines values (1, 'a')");
    Exec("insert into pdf_lines values (2, " + CrLf("b", "c") + ")");
    // Record 2 now holds b, c and d on three lines, so the three records of this table make five
    // result lines.
    Exec("update pdf_lines set v = " + (Pg() ? "v||chr(13)||chr(10)||'d'" : std::string("concat(v,char(13),char(10),'d')")) +
         " where k = 2");
    Exec("insert into pdf_lines values (3, 'e')");
    const std::string blob = Pg() ? "bytea" : "longblob";
    // The image tables are named by the prefix "pd" and the field name, which is how "photo" and
    // "pd~logo~40" lead to them.
    Exec("create table pdphoto (recordid numeric(16), blobno numeric(3), ftype varchar(10), img " + blob + ")");
    Exec("create table pdlogo (recordid numeric(16), blobno numeric(3), ftype varchar(10), img " + blob + ")");
    const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>pd_hdr</a5><a6>False</a6></dc1>";
    sd = std::make_unique<TStructDef>(prov.get(), "", "", "",
                                      LoadXMLData("<root><header><a1>pd</a1></header>" + dc1 + Field("tag") +
                                                  Field("photo") + Field("pic") + "</root>"));
    store = std::make_unique<TStoreData>(sd.get(), "pd");
    // This value is what :tag stands for in the source "sp", which therefore finds only the row
    // 'a'.
    store->SubmitValue("tag", 1, "a", "", 0, 0, 0);
  }
  // The store points to the structure and the structure to the provider, so they go in that order,
  // before the base class cleans up.
  void TearDown() override {
    store.reset();
    sd.reset();
    StoreServerTest::TearDown();
  }
  // Stores an image row of a record.
  void StoreImage(const std::string& table, int64_t id, const std::string& type, const std::string& bytes) {
    // Removing the old row first lets a test store the same record again with another type. The
    // bytes follow in a separate step, once the row exists.
    Exec("delete from " + table + " where recordid=" + std::to_string(id));
    Exec("insert into " + table + " (recordid, blobno, ftype) values (" + std::to_string(id) + ", 1, '" + type + "')");
    mgr->WriteBlobValue("img", table, "recordid=" + std::to_string(id), bytes);
  }
  // PostgreSQL folds unquoted names to lower case, so an alias must be quoted there to come back
  // as CODE. The other server returns it as written.
  std::string A(const std::string& name) const { return Pg() ? "\"" + name + "\"" : name; }

  std::unique_ptr<Probe> Make(const std::string& xml) {
    auto p = std::make_unique<Probe>(mgr.get());
    p->PDFXML = LoadXMLData(xml);
    p->enode = p->PDFXML->DocumentElement();
    p->storedata = store.get();
    p->PDFFileName = StartPath() + "doc.pdf";
    // Nothing is loaded here; the ids are only noted, so the tests can check which records were
    // asked for and in what order.
    p->SetStoreData = [this](int64_t id) { loads.push_back(id); };
    return p;
  }
  std::vector<std::string> LinesOf(Probe& p, const std::string& source) {
    std::vector<std::string> out;
    // The comma belongs to the prefix, so that asking for "s1" does not also match a source such
    // as "s10".
    for (int i = 0; i < p.FromSQLResultSet.Count(); ++i)
      if (p.FromSQLResultSet[i].rfind(source + ",", 0) == 0) out.push_back(p.FromSQLResultSet[i]);
    return out;
  }
  // A test in which nothing was logged has no such file, and that reads as an empty log.
  std::string ErrorLog() { return FileExists(StartPath() + "Errorslog/vykerrorlog.txt") ? ReadFile("Errorslog/vykerrorlog.txt") : ""; }
  std::vector<std::string> Statements() {
    std::vector<std::string> out;
    for (const auto& e : log->Log()) out.push_back(e.Sql);
    return out;
  }

  // Does not own the logging connection, which belongs to the session's connection object.
  TLoggedConnection* log = nullptr;
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::vector<int64_t> loads;
};

std::string GridFor(const std::string& name, const std::string& source, const std::string& attrs) {
  return "<" + name + " name=\"" + name + "\" type=\"grid\" datasource=\"" + source + "\" " + attrs + "/>";
}

// The pieces go into the XML as they are, so a "<" inside an SQL text has to be written as &lt; by
// the caller.
std::string Definition(const std::string& controls, const std::string& sqls, const std::string& names = "") {
  TDef d;
  d.templates = {controls};
  d.extra = "<datasource><sqls>" + sqls + "</sqls><namevalue>" + names + "</namevalue></datasource>";
  return d.Xml();
}

// One run of ExecuteDataSource covers all entries. The bound grid decides how an entry's lines
// wrap and how far they are padded, so the sources differ mainly in their grids: fixed rows,
// heading and column widths.
TEST_P(PdfData, ResultLinesWrapPadAndCount) {
  const std::string grids =
      GridFor("g1", "s1", "colnames=\"CODE,NAME,\" colwidths=\"100,300,\" coltypes=\"c,c,\"") +
      GridFor("g3", "s3", "colnames=\"k,\" colwidths=\"50,\" coltypes=\"n,\" heading=\"Code,\" fixedrows=\"10\"") +
      GridFor("g4", "s4", "colnames=\"v,\" colwidths=\"300,\" coltypes=\"c,\" heading=\"V,\" fixedrows=\"10\"") +
      GridFor("g5", "s5", "colnames=\"k,\" colwidths=\"30,\" coltypes=\"n,\" heading=\"Item code,\" fixedrows=\"10\"") +
      GridFor("g6", "s6", "colnames=\"k,\" colwidths=\"30,\" coltypes=\"n,\"") +
      GridFor("g7", "s7", "colnames=\"k,\" colwidths=\"30,\" coltypes=\"n,\" heading=\"K,\" fixedrows=\"10\"") +
      GridFor("g8", "s8", "colnames=\"k,\" colwidths=\"30,\" coltypes=\"n,\" heading=\"K,\" fixedrows=\"1\"") +
      GridFor("g9", "sp", "colnames=\"v,\" colwidths=\"300,\" coltypes=\"c,\"");
  // The failing entry "bad" stands before "s8" and "sp", so the lines and counts of those two also
  // show that an error does not end the run.
  const std::string sqls =
      "<a name=\"s1\">select code as " + A("CODE") + ", name as " + A("NAME") + ", amt from pdf_items order by k</a>" +
      "<b name=\"s2\">select name as nm from pdf_items where k = 2</b>" +
      "<c name=\"s3\">select k from pdf_n where k &lt;= 3 order by k</c>" +
      "<d name=\"sx\">select k from pdf_n where k = 1</d>" +
      "<e name=\"s4\">select v from pdf_lines order by k</e>" +
      "<f name=\"s5\">select k from pdf_n order by k</f>" +
      "<g name=\"s6\">select k from pdf_n where k &lt;= 3 order by k</g>" +
      "<h name=\"s7\">select k from pdf_n where k &gt; 100</h>" +
      "<i name=\"bad\">select nosuch from pdf_nowhere</i>" +
      "<j name=\"s8\">select k from pdf_n where k &lt;= 3</j>" +
      "<k name=\"sp\">select v from pdf_lines where v = :tag</k>";
  const std::string names = "<n name=\"nv3\">select k, k, k from pdf_n</n>"
                            "<n name=\"nv2\">select " + A("Code") + ", k from (select 'c' || k as " + A("Code") +
                            ", k from pdf_n where k &lt;= 4) t order by k</n>";
  std::string namesSql = names;
  // On this server || is a logical OR by default, so the names are joined with concat.
  if (!Pg()) namesSql = "<n name=\"nv3\">select k, k, k from pdf_n</n><n name=\"nv2\">select concat('c', k) as Code, k "
                        "from pdf_n where k &lt;= 4 order by k</n>";
  auto p = Make(Definition(grids, sqls, namesSql));
  p->ExecuteDataSource();

  // T marks the first line of a record and F a continuation, where the other fields are blank.
  // Amounts get at least two decimals, so 3 is "3.00" and 1.234 stays. A null amount gives "0.00"
  // and a null text nothing.
  EXPECT_EQ(LinesOf(*p, "s1"), (std::vector<std::string>{
                                   "s1,T,$$CODE__A1$$NAME__First line$$amt__3.00$$$$",
                                   "s1,F,$$CODE__$$NAME__second line$$amt__$$$$",
                                   "s1,T,$$CODE__B2$$NAME__Nuts~bolts$$amt__12.50$$$$",
                                   "s1,T,$$CODE__C3$$NAME__x$$amt__1.234$$$$",
                                   "s1,T,$$CODE__D4$$NAME__$$amt__0.00$$$$",
                               }));
  // A field no grid column names takes one line per "~".
  EXPECT_EQ(LinesOf(*p, "s2"), (std::vector<std::string>{"s2,T,$$nm__Nuts$$$$", "s2,F,$$nm__bolts$$$$"}));
  const std::string blank3 = "s3,T,$$k__$$$$";
  std::vector<std::string> s3 = {"s3,T,$$k__1$$$$", "s3,T,$$k__2$$$$", "s3,T,$$k__3$$$$"};
  // Three records and seven blank lines make the ten fixed rows. Padding lines carry T, not F.
  s3.insert(s3.end(), 7, blank3);
  EXPECT_EQ(LinesOf(*p, "s3"), s3);
  // No grid: padded by the counts the entry before left.
  EXPECT_EQ(LinesOf(*p, "sx").size(), 10u);
  EXPECT_EQ(LinesOf(*p, "s4").size(), 10u);
  // The lines are a, b, c, d, e, so index 3 is the last line of the wrapped second record.
  EXPECT_EQ(LinesOf(*p, "s4")[3], "s4,F,$$v__d$$$$");
  EXPECT_EQ(LinesOf(*p, "s5").size(), 16u);
  EXPECT_EQ(LinesOf(*p, "s6").size(), 3u);
  // A source without records is padded too, so its grid still prints ten empty rows.
  EXPECT_EQ(LinesOf(*p, "s7"), std::vector<std::string>(10, "s7,T,$$k__$$$$"));
  EXPECT_EQ(LinesOf(*p, "sp"), (std::vector<std::string>{"sp,T,$$v__a$$$$"}));
  // A name and value entry gives lines from its two columns; a select of three columns adds none.
  EXPECT_EQ(LinesOf(*p, "nv3").size(), 0u);
  EXPECT_EQ(LinesOf(*p, "nv2"), (std::vector<std::string>{"nv2,c1__1$$$$", "nv2,c2__2$$$$", "nv2,c3__3$$$$",
                                                          "nv2,c4__4$$$$"}));

  // Where srows is set it is rows plus trcount: s5 has 16 lines and a heading of two lines, "Item
  // code" in a column 30 wide, which makes 18. The failing entry has no rows, and s8 has rows but
  // no srows.
  struct Counts {
    std::string entry, rows, trcount, srows;
  } counts[] = {
      {"s1", "5", "1", "6"},   {"s3", "10", "1", "11"}, {"sx", "10", "1", "11"}, {"s4", "10", "1", "11"},
      {"s5", "16", "2", "18"}, {"s6", "3", "1", "4"},   {"s7", "10", "1", "11"}, {"bad", "", "1", ""},
      {"s8", "3", "1", ""},
  };
  for (const auto& c : counts) {
    IXMLNode e;
    for (const IXMLNode& x : ChildElements(p->SQLNodes))
      if (x.Attribute("name") == c.entry) e = x;
    EXPECT_EQ(e.Attribute("rows"), c.rows) << c.entry;
    EXPECT_EQ(e.Attribute("trcount"), c.trcount) << c.entry;
    EXPECT_EQ(e.Attribute("srows"), c.srows) << c.entry;
  }
  // The bound grids take the counts.
  EXPECT_EQ(ChildElements(ChildElements(p->enode.ChildNodes()["page"].ChildNodes()["controls"])[0])[1].Attribute("rows"), "11");
  // Errors of single entries are only logged, so the log is the one place where the failed select
  // and the division by zero can be seen.
  const std::string errors = ErrorLog();
  EXPECT_NE(errors.find("\\uPDFPrint\\ExecuteDataSource - "), std::string::npos) << errors;
  EXPECT_NE(errors.find("pdf_nowhere"), std::string::npos) << errors;
  EXPECT_NE(errors.find("\\uPDFPrint\\ExecuteDataSource - Division by zero"), std::string::npos) << errors;
  // Without record ids the loader is never called.
  EXPECT_TRUE(loads.empty());
}

TEST_P(PdfData, EachRecordIsLoadedOnceBeforeItsEntriesAndAFailingEntryStillBuilds) {
  const std::string sqls = "<a name=\"s1\" recid=\"5\">select k from pdf_n where k = 1</a>"
                           "<b name=\"s2\" recid=\"5\">select k from pdf_n where k = 2</b>"
                           "<c name=\"s3\" recid=\"7\">select nosuch from pdf_nowhere</c>"
                           "<d name=\"s4\">select k from pdf_n where k = 3</d>";
  auto p = Make(Definition("", sqls));
  p->pglist.Add("5");
  p->ExecuteDataSource();
  // Two neighbouring entries of record 5 share one load. Record 7 is loaded although its statement
  // fails, and a last load of 5, the id in pglist, follows.
  EXPECT_EQ(loads, (std::vector<int64_t>{5, 7, 5}));
  EXPECT_EQ(LinesOf(*p, "s4"), (std::vector<std::string>{"s4,T,$$k__3$$$$"}));

  loads.clear();
  // Here the whole build runs: a failing entry must still leave a valid document, unlike a control
  // with a bad attribute.
  auto q = Make(Definition(pdftest::Text("t", 10, "constant=\"x\""), "<c name=\"s3\">select nosuch from pdf_nowhere</c>"));
  q->CreatePDF();
  EXPECT_EQ(pdftools::Check(q->PDFFileName), "");
}

// With both k from 1 to 12, a.k * 12 + b.k - 12 gives each number from 1 to 144 once; a.k = 5 and
// b.k = 12 give 60, the last one kept. A row lost, repeated or moved at the page break therefore
// shows in the numbers.
TEST_P(PdfData, ABoundGridOverTwoPages) {
  // 60 numbers; the third record wraps onto four lines.
  const std::string sql = "select a.k * 12 + b.k - 12 as n, case when a.k * 12 + b.k - 12 = 3 then "
                          "'alpha beta gamma delta' else 'x' end as txt from pdf_n a, pdf_n b where a.k * 12 + b.k - 12 "
                          "&lt;= 60 order by n";
  // The text column is only 40 wide, so the four words of record 3 each take a line. The design
  // says two rows, yet all 60 records must be printed.
  const std::string grid = GridFor("g", "S9",
                                   "top=\"10\" left=\"20\" width=\"9\" height=\"30\" rows=\"2\" rowheight=\"12\" "
                                   "trcount=\"1\" cols=\"2\" colnames=\"n,txt,\" colwidths=\"100,40,\" coltypes=\"n,c,\" "
                                   "startrow=\"0\" heading=\"Number,Text,\" showg=\"true\" linecolor=\"clBlue\"");
  auto p = Make(Definition(grid, "<a name=\"S9\">" + sql + "</a>"));
  p->CreatePDF();
  const std::string file = p->PDFFileName;
  ASSERT_EQ(pdftools::Check(file), "");
  ASSERT_EQ(pdftools::Pages(file), 2);
  std::vector<int> numbers;
  for (int page = 1; page <= 2; ++page) {
    const std::string text = pdftools::Text(file, page);
    EXPECT_NE(text.find("Number"), std::string::npos) << page;
    std::istringstream in(text);
    // Only words made of digits are collected, which leaves out the headings and the text column.
    // Reading page 1 before page 2 keeps the print order for the comparison.
    for (std::string w; in >> w;)
      if (w.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(std::stoi(w));
  }
  std::vector<int> want;
  for (int n = 1; n <= 60; ++n) want.push_back(n);
  EXPECT_EQ(numbers, want);
  for (const auto& f : pdftools::Fonts(file)) {
    EXPECT_TRUE(f.embedded) << f.name;
    EXPECT_NE(f.name.find("Liberation"), std::string::npos) << f.name;
  }

  // Page 1 at 4 pixels a point: the grid from y 82, one row every 12
  // points; column 0 at x 72.
  pdftools::Run("pdftoppm", {"-r", "288", "-png", "-f", "1", "-l", "1", "-singlefile", file, StartPath() + "grid"});
  pdftools::TRaster r(StartPath() + "grid.png");
  ASSERT_TRUE(r.Ok());
  // Takes the darkest of seven pixels around the expected height, less than one point either way,
  // so a rule that is rounded to a neighbouring pixel is still found.
  auto darkest = [&](int y) {
    int g = 255;
    for (int d = -3; d <= 3; ++d) g = std::min(g, r.Gray(72 * 4, y * 4 + d));
    return g;
  };
  // The heading's rule is black, the rule between two records the design's
  // blue; between the lines of the wrapped record (rows 3 to 6) the rules
  // are hidden in white, and the next record's rule shows again.
  EXPECT_LT(darkest(94), 40);
  // The two limits together say that a rule is drawn but is not black.
  EXPECT_GT(darkest(106), 40);
  EXPECT_LT(darkest(106), 128);
  // Record 3 fills the rows from y 118 to 166, so its inner rules lie at 130, 142 and 154.
  for (int y : {130, 142, 154}) EXPECT_GT(darkest(y), 240) << y;
  EXPECT_LT(darkest(166), 128);
}

TEST_P(PdfData, ImagesWrittenFromTheDatabase) {
  gf->IsService = true;
  const std::string jpeg = SolidJpeg(6, 4);
  // GetFieldImage looks for the row of this record; changing it to 12 further down is what makes
  // the image missing.
  store->LastSavedRecordId = 11;
  StoreImage("pdphoto", 11, "jpg", jpeg);
  auto p = Make(Definition("", ""));
  // A stored JPEG: written as the field's name, converted beside it.
  EXPECT_EQ(p->GetFieldImage("photo"), StartPath() + "photo.bmp");
  EXPECT_EQ(ReadFile("photo.jpg"), jpeg);
  const TPicture bmp = LoadPicture(StartPath() + "photo.bmp");
  EXPECT_EQ(bmp.Width, 6);
  EXPECT_EQ(bmp.Height, 4);
  // JPEG is lossy, so the colour is compared with some room around the 200 that was written.
  EXPECT_NEAR(bmp.Pixel(2, 2).R, 200, 8);
  EXPECT_LT(bmp.Pixel(2, 2).G, 12);
  // Other stored types are returned as written.
  for (const std::string type : {"bmp", "png", "JPG"}) {
    // The bytes are no picture at all, so a matching file shows that they were passed on unread.
    // "JPG" in capitals is not converted either, unlike "jpg".
    StoreImage("pdphoto", 11, type, "bytes of " + type);
    EXPECT_EQ(p->GetFieldImage("photo"), StartPath() + "photo." + type) << type;
    EXPECT_EQ(ReadFile("photo." + type), "bytes of " + type);
  }
  // A value naming a bitmap file: that file, and no statement is sent.
  SaveBmp(TPicture(3, 3), StartPath() + "own.bmp");
  store->SubmitValue("photo", 1, "own.bmp", "", 0, 0, 0);
  // Cleared just before the call, so that statements sent while storing the image do not count.
  log->ClearLog();
  EXPECT_EQ(p->GetFieldImage("photo"), StartPath() + "own.bmp");
  EXPECT_TRUE(Statements().empty());
  // Outside the start folder: refused with the routine's line.
  store->SubmitValue("photo", 1, "/etc/hostname", "", 0, 0, 0);
  EXPECT_EQ(p->GetFieldImage("photo"), "");
  EXPECT_NE(ErrorLog().find("\\uPDFPrint\\GetFieldImage - "), std::string::npos);
  // With the value empty the next call goes back to the stored rows. Otherwise its empty answer
  // could come from the refused path and not from the missing row.
  store->SubmitValue("photo", 1, "", "", 0, 0, 0);
  // No row: empty.
  store->LastSavedRecordId = 12;
  EXPECT_EQ(p->GetFieldImage("photo"), "");

  // Images of other records named by a field.
  StoreImage("pdlogo", 40, "jpg", jpeg);
  // The parts are prefix, field and record id, here table pdlogo and record 40.
  store->SubmitValue("pic", 1, "pd~logo~40", "", 0, 0, 0);
  // The colon marks a field name, and the blanks around it are ignored.
  EXPECT_EQ(p->GetSourceImage(" :pic "), StartPath() + "logo.bmp");
  // Bad prefixes, ids and types: empty, nothing sent, nothing written.
  StoreImage("pdlogo", 41, "../x", jpeg);
  log->ClearLog();
  // Each value breaks one part: a blank or an apostrophe in the prefix, or an id that is not all
  // digits. All must be turned down before a statement is sent.
  for (const std::string v : {"pd x~logo~40", "p'd~logo~40", "pd~logo~4x", "pd~logo~40 or 1=1"}) {
    store->SubmitValue("pic", 1, v, "", 0, 0, 0);
    EXPECT_EQ(p->GetSourceImage(":pic"), "") << v;
  }
  EXPECT_TRUE(Statements().empty());
  // This id is valid, so the row is read and its stored type is what must be refused: as a file
  // extension "../x" would lead out of the folder. The check for no statements therefore stands
  // before this call.
  EXPECT_EQ(p->GetTransFieldImage("pd", "logo", "41"), "");
  EXPECT_FALSE(std::filesystem::exists(StartPath() + "../x"));
  // A plain path is returned only if the file exists.
  EXPECT_EQ(p->GetSourceImage(StartPath() + "nosuch.bmp"), "");
  EXPECT_EQ(p->GetSourceImage(StartPath() + "own.bmp"), StartPath() + "own.bmp");

  // A truncated JPEG and a metafile: the conversion's line, empty.
  StoreImage("pdlogo", 42, "jpg", jpeg.substr(0, jpeg.size() / 2));
  EXPECT_EQ(p->GetTransFieldImage("pd", "logo", "42"), "");
  EXPECT_NE(ErrorLog().find("\\uPDFPrint\\ConvertToBMP - "), std::string::npos);
  // The content does not matter, as the conversion is refused for the type "emf".
  WriteStringToFile(StartPath() + "chart.emf", "not drawn");
  EXPECT_EQ(p->ConvertToBMP(StartPath() + "chart.emf", "emf"), "");
  EXPECT_NE(ErrorLog().find("\\uPDFPrint\\ConvertToBMP - Metafile images cannot be converted"), std::string::npos);

  // An image of the definition, by a name with an apostrophe; one it does
  // not hold is an empty file.
  Exec("insert into pdfimage (name, pdfname, blobno) values ('o''brien.bmp', 'doc1', 1)");
  mgr->WriteBlobValue("img", "pdfimage", "name='o''brien.bmp'", "BMbytes");
  // The image is stored in lower case with its extension and asked for as "O'Brien". The file
  // takes the spelling of the request.
  EXPECT_EQ(p->GetImage("O'Brien"), StartPath() + "O'Brien.bmp");
  EXPECT_EQ(ReadFile("O'Brien.bmp"), "BMbytes");
  // A path is returned even though there is no such image, so a caller cannot tell from the result
  // that it was missing.
  EXPECT_EQ(p->GetImage("nosuch"), StartPath() + "nosuch.bmp");
  EXPECT_EQ(ReadFile("nosuch.bmp"), "");
}

// The three images come from a stored field, from a file path and from a file that does not exist.
// The last must neither appear in the document nor stop the build.
TEST_P(PdfData, DrawnImagesInTheDocument) {
  gf->IsService = true;
  store->LastSavedRecordId = 11;
  StoreImage("pdphoto", 11, "jpg", SolidJpeg(6, 4));
  SaveBmp(TPicture(5, 3, {0, 0, 255}), StartPath() + "blue.bmp");
  const std::string images =
      "<i1 name=\"i1\" type=\"image\" top=\"10\" left=\"10\" width=\"60\" height=\"40\" field=\"photo\"/>"
      "<i2 name=\"i2\" type=\"image\" top=\"10\" left=\"100\" width=\"50\" height=\"30\" constant=\"" + StartPath() +
      "blue.bmp\"/>"
      "<i3 name=\"i3\" type=\"image\" top=\"10\" left=\"200\" width=\"50\" height=\"30\" constant=\"nosuch.bmp\"/>";
  auto p = Make(Definition(images, ""));
  p->CreatePDF();
  ASSERT_EQ(pdftools::Check(p->PDFFileName), "");
  const std::string list = pdftools::Run("pdfimages", {"-list", p->PDFFileName});
  std::vector<std::string> sizes;
  std::istringstream in(list);
  std::string line;
  // The list starts with a line of column names and a line of dashes, which are skipped.
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string page, num, type, w, h;
    f >> page >> num >> type >> w >> h;
    // Other kinds of entry, such as masks, are not counted as pictures.
    if (type == "image") sizes.push_back(w + "x" + h);
  }
  // The sizes are those of the source pictures in pixels, not the 60x40 and 50x30 they are drawn
  // at.
  EXPECT_EQ(sizes, (std::vector<std::string>{"6x4", "5x3"})) << list;
  // The pixel tested is the middle of the blue image: x is 100 plus half of 50, and y is its top
  // of 10 less 5, plus half of 30, below the start of the body.
  pdftools::TRaster r(p->PDFFileName, 1, StartPath() + "img");
  // The body starts at 72; images stand 5 points above their top.
  EXPECT_LT(r.Gray(125, 72 + 5 + 15), 128);
}

// Every test runs once for each server. Pg() compares with exactly "postgre"; any other name gets
// the MariaDB form of the statements.
INSTANTIATE_TEST_SUITE_P(Servers, PdfData, ::testing::Values("postgre", "mysql"));

}  // namespace
