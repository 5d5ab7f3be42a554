// The attachments of a mail against a real database and the SMTP sink: the
// list of what a record or an iview row offers, the files the attach text
// produces (through handlers that write known files), compression, and the
// refusals that fail the mail with nothing sent. Every received file is
// compared byte for byte with its source as Python's email package decoded
// it; archives are read back with Python's zipfile.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "jobs/uXSMTP.h"
#include "platform/rtl/Encoding.h"
#include "platform/ui/StringGrid.h"
#include "platform/xml/XmlDom.h"
#include "tests/runner/peers/peers.h"
#include "tests/runner/peers/smtp_sink.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace fs = std::filesystem;

namespace {

using TFiles = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// Gives the seed followed by a byte pattern up to n bytes; a seed longer than n is returned whole.
// Bytes("a", 4) is 'a', 0x01, 0x20, 0x3F, since (i * 31 + 1) % 256 runs 1, 32, 63. As 31 is odd,
// 256 pattern bytes in a row hold every byte value, NUL and line ends included, so a transfer that
// alters binary data shows up. Different seeds keep the files of one mail distinguishable.
std::string Bytes(const std::string& seed, size_t n) {
  std::string s = seed;
  for (size_t i = 0; s.size() < n; ++i) s += static_cast<char>((i * 31 + seed.size()) % 256);
  return s;
}

// Fixture for record mails: Prepare() fills the database and starts the sink, Mail() builds a
// sender with recording handlers, Send() runs it, and Received() reads back what arrived. Handlers
// append to calls, which tests compare in order, so a test that checks several mails clears it in
// between.
class XAttach : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5attach"; }
  // The tests assert on trace lines through Traced(), so the trace is kept for the run.
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    RestartSink();
    gf->MailFrom = "runner@example.org";
    gf->MailUserId.clear();
    gf->MailPassword.clear();
    parser = std::make_unique<TGelmarEVAL>(prov.get());

    // The a18 flag decides whether stored attachments are listed: sales has it on, notes has it
    // off. notesattach still gets a row below, so an empty list for notes comes from the flag and
    // not from an empty table.
    prov->SetStructure("tstructs", "sales", "Sales", LoadXMLData("<root><sales><a18>True</a18></sales></root>"),
                       false);
    prov->SetStructure("tstructs", "notes", "Notes", LoadXMLData("<root><notes><a18>false</a18></notes></root>"),
                       false);
    // The rows probe the lookup: invoice appears twice with different blobno values but must be
    // listed once, 'TSales' must match sales despite its case, and buyform belongs to another
    // structure and must stay out. invoice is inserted before invlist, yet the expected lists have
    // invlist first.
    Exec("insert into prints (name, caption, sname, printdoctype, blobno) values "
         "('invoice', 'Invoice', 'tsales', 'W', 1), ('invoice', 'Invoice', 'tsales', 'W', 2), "
         "('invlist', 'Inventory list', 'TSales', 'W', 1), ('receipt', 'Receipt', 'tsales', 'W', 1), "
         "('page', 'Page.htm', 'tsales', 'W', 1), ('buyform', 'Buying', 'tbuys', 'W', 1)");
    // The transid values differ in case, and both bill and stmt must be offered for sales; po
    // belongs to buys and must not be.
    Exec("insert into pdfprops (name, caption, blobno, transid) values "
         "('bill', 'Bill', 1, 'sales'), ('stmt', 'Statement', 1, 'SALES'), ('po', 'Order', 1, 'buys')");
    // Caption and output together form the offered name: Letter with pdf is listed as Letter.pdf.
    // The sales rows go in as Summary, Sales, Letter, while the expected lists have them in
    // alphabetical order.
    Exec("insert into qnfastlink (transid, caption, output) values "
         "('sales', 'Summary', 'xlsx'), ('Sales', 'Sales', 'xlsx'), ('sales', 'Letter', 'pdf'), "
         "('buys', 'Po', 'pdf')");
    // The binary column type is named differently by the two servers; the rest of the table
    // definition is shared.
    const std::string blob = GetParam() == "postgre" ? "bytea" : "longblob";
    for (const char* t : {"salesattach", "notesattach"})
      Exec(std::string("create table ") + t + " (recordid varchar(20), recid varchar(120), filename varchar(100), "
           "template " + blob + ", blobno numeric(3))");
    // Record 1001 has two files, one with a capital in its name to test matching without regard to
    // case. Record 1002 has a name that climbs out of its folder, for the refusal test.
    Exec("insert into salesattach values ('1001', '1001$a.txt', 'a.txt', 'first stored', 1), "
         "('1001', '1001$b.pdf', 'B.pdf', 'second stored', 1), ('1002', '1002$../x', '../x', 'x', 1)");
    Exec("insert into notesattach values ('5', '5$n.txt', 'n.txt', 'note', 1)");
  }
  void TearDown() override {
    // The sink writes under Dir(), so it is destroyed before the base class tears down.
    sink.reset();
    StoreServerTest::TearDown();
  }
  fs::path SinkDir() const { return Dir() / "sink"; }
  // A sink with no mail yet.
  void RestartSink() {
    // The old sink goes before its folder is removed, so that it cannot write into the folder
    // afterwards. The new one has its own port, so the mail settings are written again on each
    // restart. Tests that send several mails restart it because Received() expects exactly one.
    sink.reset();
    fs::remove_all(SinkDir());
    sink = std::make_unique<peers::TPeer>("smtp_sink.py", std::vector<std::string>{SinkDir().string()});
    gf->MailHost = "127.0.0.1";
    gf->MailPort = std::to_string(sink->Port());
  }
  std::vector<peers::TSinkMail> Mails() const { return peers::SinkMails(SinkDir()); }

  // A record mail of sales 1001 whose handlers write known files and note
  // their calls.
  std::unique_ptr<TXSMTP> Mail(const std::string& type = "tstruct") {
    // The mail gets raw pointers to the fixture's provider and parser, and its handlers capture
    // this, so it must not outlive the fixture. Tests may replace or clear a handler before
    // sending.
    auto x = std::make_unique<TXSMTP>();
    x->Qnpro = prov.get();
    x->Parser = parser.get();
    x->StructName = type == "tstruct" ? "sales" : "salesview";
    x->StructType = type;
    x->RecId = "1001";
    // Writes 3000 bytes that depend on the form's name, so a mail that swaps two documents fails
    // the comparison. The recorded line holds the mode, type, form and target path.
    x->OnPrintDocForm = [this](bool mode, const std::string& type, const std::string& form,
                               const std::string& file) {
      calls.push_back("form " + std::string(mode ? "true " : "false ") + type + " " + form + " " + file);
      Spit(file, Bytes("form " + form, 3000));
    };
    x->OnPrintPDFaws = [this](int64_t id, const std::string& form, const std::string& file) {
      calls.push_back("pdf " + std::to_string(id) + " " + form + " " + file);
      // Written as the PDF producer does: under "PDF" with ".pdf", and a
      // report pack leaves its template beside it.
      const std::string name = fs::path(file).filename().string();
      // Keeps just the last part of the requested path and adds the extension if it is missing: a
      // request for "summary" in the start folder ends up as PDF/summary.pdf. The sender therefore
      // has to look for the file in another place than the one it asked for.
      Spit(StartPath() + "PDF/" + (name.find(".pdf") == std::string::npos ? name + ".pdf" : name),
           Bytes("pdf " + form, 5000));
      Spit(StartPath() + "PDF/" + name + ".fr3", "template");
      return std::string();
    };
    // Answers with whatever the test put into images and records both patterns, attached before
    // the bar and referred after it.
    x->OnGetImagesForAttachment = [this](const std::string& attached, const std::string& referred) {
      calls.push_back("images " + attached + "|" + referred);
      return images;
    };
    x->OnPrintDocForMail = [this](bool, int32_t row, TStringList& docs) {
      // Records how long the list is at each call; rowDocs keeps the text of the latest call
      // alone.
      calls.push_back("row " + std::to_string(row) + " " + std::to_string(docs.Count()) + " lines");
      rowDocs = docs.Text();
      // The last line of the list is the file to write and the one before it the form, so at least
      // two lines must be present. Earlier entries are left alone, which matters because the list
      // grows from form to form.
      const std::string file = docs[docs.Count() - 1];
      Spit(file, Bytes("row doc " + docs[docs.Count() - 2], rowDocSize));
    };
    return x;
  }
  // Creates missing parent folders first, so tests can write straight into paths such as
  // imgs/a.jpg. It hides the helper of the same name, hence the qualified call.
  void Spit(const std::string& file, const std::string& data) {
    fs::create_directories(fs::path(file).parent_path());
    qntest::Spit(file, data);
  }
  // Builds the mail definition by plain joining without escaping, so the attach text must already
  // be valid as XML content. The compress element is left out altogether when compress is false.
  static std::string Node(const std::string& attach, bool compress = false,
                          const std::string& mailto = "to@example.org") {
    return "<mail><mailto>" + mailto + "</mailto><cc></cc><subject>Documents</subject><msoutlook></msoutlook>" +
           (compress ? "<ChkCompress>True</ChkCompress>" : "") + "<edAttach>" + attach + "</edAttach></mail>";
  }
  // Sends and gives the failure's message, "" when the mail went.
  std::string Send(TXSMTP& x, const std::string& node) {
    // The document is held in a member so that it stays alive while the mail works on its root
    // element, and after the call until the next Send().
    doc = LoadXMLData(node);
    try {
      // Failures reach the caller as exceptions; turning them into text lets a test compare
      // success and failure with one EXPECT_EQ.
      x.SendMail(doc->DocumentElement());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // The files of the one mail the sink holds.
  TFiles Received() {
    const auto mails = Mails();
    // This check does not stop the function, so the empty case is handled below before the first
    // mail is touched. Parts without a name, such as a message body, are skipped, and the others
    // keep their order in the mail.
    EXPECT_EQ(mails.size(), 1u);
    TFiles r;
    if (mails.empty()) return r;
    for (const auto& p : mails[0].Parts)
      if (!p.Name.empty()) r.emplace_back(p.Name, p.Data);
    return r;
  }
  // Members of a zip archive as Python's zipfile reads them.
  TFiles Unzip(const std::string& bytes) {
    // The archive goes to disk for a Python script to unpack. testzip() checks the CRC of each
    // member, and a failed assert gives a non-zero exit code, which the EXPECT on the command
    // reports. Members are written under their index, not their name, so "imgs/a.jpg" needs no
    // folder; a separate "names" file keeps the real names in archive order.
    const std::string archive = StartPath() + "check.zip", out = StartPath() + "unzipped";
    qntest::Spit(archive, bytes);
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before Python is started.
    std::ofstream(StartPath() + "unzip.py") << R"(import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
os.makedirs(sys.argv[2], exist_ok=True)
with open(os.path.join(sys.argv[2], "names"), "w") as names:
    for i, info in enumerate(z.infolist()):
        names.write(info.filename + "\n")
        open(os.path.join(sys.argv[2], str(i)), "wb").write(z.read(info))
)";
    // Output of an earlier call must go first, or its members could be mistaken for those of this
    // archive.
    fs::remove_all(out);
    const std::string cmd = "/usr/bin/python3 '" + StartPath() + "unzip.py' '" + archive + "' '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    TFiles r;
    std::ifstream names(out + "/names");
    std::string n;
    // Line i of "names" belongs to the file called i, which joins each name to its bytes again.
    for (int i = 0; std::getline(names, n); ++i) r.emplace_back(n, qntest::Slurp(out + "/" + std::to_string(i)));
    fs::remove(archive);
    fs::remove_all(out);
    return r;
  }

  std::unique_ptr<peers::TPeer> sink;
  std::unique_ptr<TGelmarEVAL> parser;
  IXMLDocument doc;
  std::vector<std::string> calls;
  std::string images;  // what the image event answers
  std::string rowDocs;
  // Size of what the row handler writes; the test for large iview pages changes it to sit on
  // either side of the limit.
  size_t rowDocSize = 2000;
};

// ---- the attachment list -------------------------------------------------------------

TEST_P(XAttach, TheListOfWhatARecordOrAnIviewRowOffers) {
  struct TCase {
    // What the mail is given: the structure, the structure associated with an iview, and the
    // attach text.
    std::string structType, structName, assTStruct, attach;
    // What must come out: the list as XML, the same names joined by semicolons, the image
    // requests, and the attach text afterwards. Each request ends in a semicolon, so "images
    // i__*.jpg|;images |r__logo*;" means two calls, one per item, whereas "*.*" makes a single
    // call with both patterns.
    std::string xml, delim, images, attachAfter;
  };
  // In a form's entry the element is the row's name and the text is "w__" with the caption in
  // lower case, so invlist carries "w__inventory list".
  const std::string allForms =
      "<invlist>w__inventory list</invlist><invoice>w__invoice</invoice><page>w__page.htm</page>"
      "<receipt>w__receipt</receipt>";
  const std::string allFormsDelim = "w__inventory list;w__invoice;w__page.htm;w__receipt";
  // Patterns are matched against captions without regard to case, and the attach text comes back
  // in lower case when a structure is there to look in. An iview with an associated structure
  // lists all of its forms even for "w__inv*"; one without an associated structure lists none and
  // keeps its text as written.
  const std::vector<TCase> cases = {
      {"tstruct", "sales", "", "*.*",
       "<root>" + allForms + "<bill>p__bill</bill><stmt>p__statement</stmt>"
       "<Letter.pdf>f__letter.pdf</Letter.pdf><Sales.xlsx>f__sales.xlsx</Sales.xlsx>"
       "<Summary.xlsx>f__summary.xlsx</Summary.xlsx><afn>a__a.txt</afn><afn>a__b.pdf</afn></root>",
       allFormsDelim + ";p__bill;p__statement;f__letter.pdf;f__sales.xlsx;f__summary.xlsx;a__a.txt;a__b.pdf",
       "images i__*.*|r__*.*;", "*.*"},
      {"tstruct", "sales", "", "W__Inv*",
       "<root><invlist>w__inventory list</invlist><invoice>w__invoice</invoice></root>",
       "w__inventory list;w__invoice", "", "w__inv*"},
      {"iview", "salesview", "sales", "w__inv*", "<root>" + allForms + "</root>", allFormsDelim, "", "w__inv*"},
      {"tstruct", "sales", "", "f__*.pdf", "<root><Letter.pdf>f__letter.pdf</Letter.pdf></root>", "f__letter.pdf",
       "", "f__*.pdf"},
      {"tstruct", "sales", "", "f__*.*",
       "<root><Letter.pdf>f__letter.pdf</Letter.pdf><Sales.xlsx>f__sales.xlsx</Sales.xlsx>"
       "<Summary.xlsx>f__summary.xlsx</Summary.xlsx></root>",
       "f__letter.pdf;f__sales.xlsx;f__summary.xlsx", "", "f__*.*"},
      {"tstruct", "sales", "", "f__sa*.xlsx", "<root><Sales.xlsx>f__sales.xlsx</Sales.xlsx></root>",
       "f__sales.xlsx", "", "f__sa*.xlsx"},
      {"tstruct", "sales", "", "p__b*;a__*.txt", "<root><bill>p__bill</bill><afn>a__a.txt</afn></root>",
       "p__bill;a__a.txt", "", "p__b*;a__*.txt"},
      // An item that starts with "*" looks in every kind of the record.
      {"tstruct", "sales", "", "*.pdf", "<root><afn>a__b.pdf</afn></root>", "a__b.pdf", "", "*.pdf"},
      {"tstruct", "sales", "", "i__*.jpg; r__logo*", "<root/>", "", "images i__*.jpg|;images |r__logo*;",
       "i__*.jpg; r__logo*"},
      // A structure that keeps no attachments lists none, though its table has rows.
      {"tstruct", "notes", "", "*.*", "<root/>", "", "images i__*.*|r__*.*;", "*.*"},
      {"iview", "salesview", "", "W__Inv*", "<root/>", "", "", "W__Inv*"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.structType + " " + c.structName + " " + c.attach);
    calls.clear();
    auto x = Mail(c.structType);
    x->StructName = c.structName;
    x->AssTStruct = c.assTStruct;
    x->attach = c.attach;
    x->LoadAttachmentList(0);
    ASSERT_TRUE(x->Attachxml);
    EXPECT_EQ(x->Attachxml->XML(), c.xml);
    EXPECT_EQ(x->AttachmentNames(), c.delim);
    std::string asked;
    for (const auto& call : calls) asked += call + ";";
    EXPECT_EQ(asked, c.images);
    EXPECT_EQ(x->attach, c.attachAfter);
    // Comparing the string does not show that the saved file is well formed, so an independent
    // parser reads it as well.
    const std::string file = StartPath() + "list.xml";
    x->Attachxml->SaveToFile(file);
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
  }
}

// A job keeps what a structure's definitions offer across its mails; each
// record's own attachments are still its own, and another structure gets
// its own offers.
TEST_P(XAttach, AJobKeepsTheOffersOfAStructureButNotOfARecord) {
  // A second record of sales with a different file, so that attachments carried over from record
  // 1001 would be noticed.
  Exec("insert into salesattach values ('1003', '1003$c.txt', 'c.txt', 'third stored', 1)");
  const std::string forms =
      "<invlist>w__inventory list</invlist><invoice>w__invoice</invoice><page>w__page.htm</page>"
      "<receipt>w__receipt</receipt><bill>p__bill</bill><stmt>p__statement</stmt>"
      "<Letter.pdf>f__letter.pdf</Letter.pdf><Sales.xlsx>f__sales.xlsx</Sales.xlsx>"
      "<Summary.xlsx>f__summary.xlsx</Summary.xlsx>";
  const std::string formsDelim =
      "w__inventory list;w__invoice;w__page.htm;w__receipt;p__bill;p__statement;f__letter.pdf;f__sales.xlsx;"
      "f__summary.xlsx";
  struct TCase {
    std::string structName, recId, xml, delim;
  };
  // The order matters. The first mail fills the offers and the loop then deletes the print rows,
  // so the forms expected for record 1003 can come only from the kept offers. notes must not pick
  // up the offers of sales, and the last case shows that the visit to notes did not displace them.
  const std::vector<TCase> cases = {
      {"sales", "1001", "<root>" + forms + "<afn>a__a.txt</afn><afn>a__b.pdf</afn></root>",
       formsDelim + ";a__a.txt;a__b.pdf"},
      {"sales", "1003", "<root>" + forms + "<afn>a__c.txt</afn></root>", formsDelim + ";a__c.txt"},
      {"notes", "5", "<root/>", ""},
      {"sales", "1001", "<root>" + forms + "<afn>a__a.txt</afn><afn>a__b.pdf</afn></root>",
       formsDelim + ";a__a.txt;a__b.pdf"},
  };
  // Declared outside the loop because each mail is a new object that merely points to it; the map
  // has to outlive them.
  TRecordMailOffersMap offers;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.structName + " " + c.recId);
    calls.clear();
    auto x = Mail();
    x->Offers = &offers;
    x->StructName = c.structName;
    x->RecId = c.recId;
    x->attach = "*.*";
    x->LoadAttachmentList(0);
    ASSERT_TRUE(x->Attachxml);
    EXPECT_EQ(x->Attachxml->XML(), c.xml);
    EXPECT_EQ(x->AttachmentNames(), c.delim);
    // The images are the record's: asked for every mail.
    EXPECT_EQ(calls, std::vector<std::string>{"images i__*.*|r__*.*"});
    // Whatever a definition says meanwhile, the job's offers of sales stay.
    Exec("delete from prints where sname = 'tsales'");
  }
}

TEST_P(XAttach, WithoutTheReportPackTableAServiceRunListsNoneAndShowsNothing) {
  // The missing table must cost just the f__ part: w__rec* still finds the receipt form. The two
  // trace checks show that the report step was reached and that no message about the table was
  // left.
  Exec("drop table qnfastlink");
  auto x = Mail();
  x->attach = "f__*.*;w__rec*";
  x->LoadAttachmentList(0);
  EXPECT_EQ(x->Attachxml->XML(), "<root><receipt>w__receipt</receipt></root>");
  EXPECT_EQ(x->AttachmentNames(), "w__receipt");
  EXPECT_FALSE(Traced("Qnfastlinktable not found"));
  EXPECT_TRUE(Traced("Getting FastReports List"));
}

// The image event answers a folder (its files are listed one by one), a
// single file, or nothing.
TEST_P(XAttach, GatheredImagesGoStraightIntoTheFiles) {
  // b.jpg is written before a.jpg, yet the result is expected in name order, so the outcome must
  // not depend on the order in which files were created.
  Spit(StartPath() + "imgs/b.jpg", "B");
  Spit(StartPath() + "imgs/a.jpg", "A");
  Spit(StartPath() + "one.png", "P");
  struct TCase {
    std::string answer;
    std::vector<std::string> files;
  };
  const std::vector<TCase> cases = {
      {StartPath() + "imgs", {StartPath() + "imgs/a.jpg", StartPath() + "imgs/b.jpg"}},
      {StartPath() + "one.png", {StartPath() + "one.png"}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.answer);
    images = c.answer;
    auto x = Mail();
    x->attach = "i__*.*";
    x->LoadAttachmentList(0);
    std::vector<std::string> got;
    for (int i = 0; i < x->AttachFiles().Count(); ++i) got.push_back(x->AttachFiles()[i]);
    EXPECT_EQ(got, c.files);
  }
}

// ---- the documents of a record mail --------------------------------------------------

TEST_P(XAttach, RecordMailCarriesEveryDocumentByteForByteAndLeavesNoFileBehind) {
  // Sending must not leave the process in another working directory, since relative paths used
  // later would then point elsewhere.
  const fs::path before = fs::current_path();
  // The length 9 counts the NUL in the middle; without it the string would end after "plain" and
  // the test would lose its early zero byte.
  const std::string plain = Bytes(std::string("plain\0bin", 9), 4000);
  Spit(StartPath() + "Data/Plain.bin", plain);
  auto x = Mail();
  // One item of each kind, with stray spaces around the separators. a__B.pdf must match without
  // regard to case, and i__*.jpg adds no file because images is empty here.
  EXPECT_EQ(Send(*x, Node("w__invoice; p__bill ;f__summary.xlsx;a__B.pdf;i__*.jpg;Data/Plain.bin")), "");
  // The image request comes first although it stands fifth in the text, because images are
  // gathered while the list is built. The stored attachment and the plain file need no handler and
  // leave no call.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "images i__*.jpg|",
                       "form false R invoice " + StartPath() + "invoice",
                       "pdf 1001 bill " + StartPath() + "PDF/bill",
                       "pdf 1001 summary " + StartPath() + "summary",
                   }));
  // Files arrive in the order of the attach text. The report is offered as Summary.xlsx but
  // arrives as summary.pdf, the file its handler wrote, and the stored B.pdf arrives under its
  // lower-case name.
  EXPECT_EQ(Received(), (TFiles{{"invoice", Bytes("form invoice", 3000)},
                                {"bill.pdf", Bytes("pdf bill", 5000)},
                                {"summary.pdf", Bytes("pdf summary", 5000)},
                                {"b.pdf", "second stored"},
                                {"Plain.bin", plain}}));
  // The mail object is still alive here, so the files were removed by the successful send and not
  // by the destructor.
  for (const char* gone : {"invoice", "PDF/bill.pdf", "PDF/summary.pdf", "PDF/summary.fr3", "b.pdf"})
    EXPECT_FALSE(fs::exists(Dir() / gone)) << gone;
  EXPECT_EQ(ReadFile("Data/Plain.bin"), plain) << "a plain file is the user's";
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_TRUE(Traced("Attaching Print Document " + StartPath() + "invoice"));
  EXPECT_TRUE(Traced("Attaching PDF " + StartPath() + "PDF/bill"));
  EXPECT_TRUE(Traced("Attaching Fastreport " + StartPath() + "PDF/summary"));
}

// Stored attachments in the attachment folder: "RECID-NAME" in a folder per
// structure, their names in their own case; a copy already in the start
// folder is kept, and stays after the send.
TEST_P(XAttach, StoredAttachmentsFromTheAttachmentFolder) {
  // With this variable set, stored attachments come from the folder and not from the salesattach
  // table, so a.txt and b.pdf are not expected in the mail.
  parser->RegisterVar("ZyvAttachmentPath", 'c', StartPath() + "store");
  Spit(StartPath() + "store/sales/1001-Report.PDF", "report from the folder");
  Spit(StartPath() + "store/sales/1001-kept.txt", "from the folder");
  Spit(StartPath() + "store/sales/1002-other.txt", "another record");
  Spit(StartPath() + "kept.txt", "already here");
  auto x = Mail();
  EXPECT_EQ(Send(*x, Node("a__*")), "");
  // 1001-Report.PDF loses its record prefix and keeps its case. For kept.txt the copy in the start
  // folder wins over the stored one, and the file of record 1002 stays out.
  EXPECT_EQ(Received(), (TFiles{{"Report.PDF", "report from the folder"}, {"kept.txt", "already here"}}));
  EXPECT_FALSE(fs::exists(Dir() / "Report.PDF"));
  EXPECT_EQ(ReadFile("kept.txt"), "already here");
  EXPECT_EQ(ReadFile("store/sales/1001-Report.PDF"), "report from the folder");

  // The folder itself must lie where the run may read.
  RestartSink();
  parser->RegisterVar("ZyvAttachmentPath", 'c', "/etc");
  auto y = Mail();
  // The path in the message already has the structure's folder added, so the check covers the
  // folder that would be read and not just the configured one.
  EXPECT_EQ(Send(*y, Node("a__*")), "File /etc/sales/ is outside the folders this run may use");
  EXPECT_TRUE(Mails().empty());
}

// Stored attachments of the database go out from memory: a file of the same
// name in the start folder is neither sent, replaced nor deleted. Compressed,
// the archive holds the stored bytes and neither file stays behind.
TEST_P(XAttach, StoredAttachmentsOfTheDatabaseLeaveTheStartFolderAlone) {
  Spit(StartPath() + "a.txt", "the user's own");
  {
    // The inner block ends the mail's life before the file is checked, so deletions made by the
    // destructor are covered too.
    auto x = Mail();
    EXPECT_EQ(Send(*x, Node("a__a.txt")), "");
    EXPECT_EQ(Received(), (TFiles{{"a.txt", "first stored"}}));
  }
  EXPECT_EQ(ReadFile("a.txt"), "the user's own");
  // The user's copy is taken away before the compressed run; otherwise the check that no a.txt
  // stays behind could not tell the two apart.
  fs::remove(Dir() / "a.txt");
  RestartSink();
  {
    auto x = Mail();
    EXPECT_EQ(Send(*x, Node("a__a.txt", true)), "");
    const TFiles got = Received();
    ASSERT_EQ(got.size(), 1u);
    // The archive takes the file's base name, with .zip in place of .txt.
    EXPECT_EQ(got[0].first, "a.zip");
    EXPECT_EQ(Unzip(got[0].second), (TFiles{{"a.txt", "first stored"}}));
  }
  EXPECT_FALSE(fs::exists(Dir() / "a.txt"));
  EXPECT_FALSE(fs::exists(Dir() / "a.zip"));
}

TEST_P(XAttach, AnEmptyAttachTextOnlyTracesTheStep) {
  auto x = Mail();
  EXPECT_EQ(Send(*x, Node("")), "");
  EXPECT_TRUE(Traced("Submitting attachments"));
  // These two absent lines show that neither the list nor the attaching step ran; the mail itself
  // still goes, without files.
  EXPECT_FALSE(Traced("LoadAttachmentList function starts"));
  EXPECT_FALSE(Traced("All files attached"));
  EXPECT_EQ(Received(), TFiles{});
}

// Produced files of a mail that failed are gone once the object is freed.
TEST_P(XAttach, AFailedSendDeletesItsFilesWhenTheObjectIsFreed) {
  auto x = Mail();
  // The sink refuses this recipient, so the failure comes after the document has been produced.
  // The file must still exist at this point and disappear only when the mail object is freed.
  EXPECT_EQ(Send(*x, Node("w__invoice", false, "reject@example.org")), "User unknown\r\n5.1.1");
  EXPECT_TRUE(fs::exists(Dir() / "invoice"));
  x.reset();
  EXPECT_FALSE(fs::exists(Dir() / "invoice"));
  EXPECT_TRUE(Mails().empty());
}

// ---- refusals ------------------------------------------------------------------------

TEST_P(XAttach, RefusalsFailTheMailWithNothingSent) {
  Exec("insert into prints (name, caption, sname, printdoctype, blobno) values ('evil', '../x', 'tsales', 'W', 1)");
  // StartPath() ends in a slash, so the first parent_path() strips just that and the second goes
  // up a folder: "/tmp/run/" gives "/tmp/run", then "/tmp". The new folder is thus a sibling of
  // the start folder, which the "../" case below relies on.
  const fs::path outside = fs::path(StartPath()).parent_path().parent_path() / qntest::UniqueName("h5out");
  fs::create_directories(outside);
  qntest::Spit(outside / "secret.txt", "secret");
  struct TCase {
    std::string attach;
    std::string message;
    // Applied to the mail just before sending; a null function means that the mail is used as
    // Mail() built it.
    std::function<void(TXSMTP&)> change;
  };
  const std::vector<TCase> cases = {
      {"w__invoice", "No document producer for attachment \"w__invoice\"",
       [](TXSMTP& x) { x.OnPrintDocForm = nullptr; }},
      {"p__bill", "No document producer for attachment \"p__bill\"", [](TXSMTP& x) { x.OnPrintPDFaws = nullptr; }},
      {"i__*.jpg", "No document producer for attachment \"i__*.jpg\"",
       [](TXSMTP& x) { x.OnGetImagesForAttachment = nullptr; }},
      {"w__invoice", "Cannot produce the file " + StartPath() + "invoice: printer on fire",
       [this](TXSMTP& x) {
         // Leaves a half-written file and then throws, so the case checks both that the handler's
         // message is passed on and that the partial file is cleaned up.
         x.OnPrintDocForm = [this](bool, const std::string&, const std::string&, const std::string& f) {
           Spit(f, "half");
           throw Exception("printer on fire");
         };
       }},
      {"w__invoice", "Cannot find file " + StartPath() + "invoice",
       [](TXSMTP& x) { x.OnPrintDocForm = [](bool, const std::string&, const std::string&, const std::string&) {}; }},
      {"nosuch.txt", "Cannot find file nosuch.txt", nullptr},
      // Names written by SQL into an attachment row or a print caption.
      {"a__*", "Invalid file name \"../x\": a plain file name without folders is required",
       [](TXSMTP& x) { x.RecId = "1002"; }},
      {"w__../x", "Invalid file name \"../x\": a plain file name without folders is required", nullptr},
      {(outside / "secret.txt").string(), "File " + (outside / "secret.txt").string() +
                                              " is outside the folders this run may use",
       nullptr},
      {"../" + outside.filename().string() + "/secret.txt",
       "File ../" + outside.filename().string() + "/secret.txt is outside the folders this run may use", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.attach);
    {
      // The block frees the mail before the checks that follow, since files of a failed mail are
      // deleted when its object goes.
      auto x = Mail();
      if (c.change) c.change(*x);
      EXPECT_EQ(Send(*x, Node(c.attach)), c.message);
    }
    EXPECT_TRUE(Mails().empty());
    EXPECT_FALSE(fs::exists(Dir() / "invoice")) << "a produced file stayed";
  }

  // The same file goes once its folder is allowed.
  gf->QnProps = LoadXMLData("<root><allowedfolders>" + outside.string() + "</allowedfolders></root>");
  // LocalProps is set to the root of the document just loaded, so both settings describe the same
  // allowed folders before the mail is built.
  gf->LocalProps = gf->QnProps->DocumentElement();
  auto x = Mail();
  EXPECT_EQ(Send(*x, Node((outside / "secret.txt").string())), "");
  EXPECT_EQ(Received(), (TFiles{{"secret.txt", "secret"}}));
  fs::remove_all(outside);
}

// A failure while attaching keeps its trace line and fails the mail.
TEST_P(XAttach, AFileGoneBeforeAttachingFailsTheMail) {
  // The handler answers with a path that was never created, so listing succeeds and the failure
  // comes later, when the file is attached.
  images = StartPath() + "gone.png";
  auto x = Mail();
  EXPECT_EQ(Send(*x, Node("i__gone.png")), "Cannot find file " + StartPath() + "gone.png");
  EXPECT_TRUE(Traced("DoAttachments : Cannot find file " + StartPath() + "gone.png"));
  EXPECT_TRUE(Mails().empty());
}

// ---- iview mails ---------------------------------------------------------------------

class XAttachIview : public XAttach {
 protected:
  // A grid of one row (row 1) under a title row.
  std::unique_ptr<TXSMTP> IviewMail(const std::vector<std::pair<std::string, std::string>>& columns) {
    // Starts from the record mail, so the same handlers and the RecId of 1001 are in place, and
    // adds the structure and table the iview's rows belong to.
    auto x = Mail("iview");
    x->AssTStruct = "sales";
    x->AssPTable = "sales";
    grid = std::make_unique<TStringGrid>();
    grid->SetColCount(static_cast<int>(columns.size()) + 1);
    grid->SetRowCount(2);
    for (size_t i = 0; i < columns.size(); ++i) {
      // Column i of the list sits in grid column i + 1, as column 0 of the grid is left free. With
      // customer and salesid, salesid is ColNames[1] and its value is in Cells(2, 1).
      x->ColNames.Add(columns[i].first);
      grid->Cells(static_cast<int>(i) + 1, 0) = columns[i].first;
      grid->Cells(static_cast<int>(i) + 1, 1) = columns[i].second;
    }
    // The mail points to the grid but the fixture owns it. The next IviewMail() replaces that
    // grid, so an earlier mail must not be used after it.
    x->sg = grid.get();
    x->CurRowno = 1;
    return x;
  }
  std::unique_ptr<TStringGrid> grid;
};

TEST_P(XAttachIview, TheRowsRecordIdPicksItsStoredAttachments) {
  struct TCase {
    std::vector<std::pair<std::string, std::string>> columns;
    std::string failure;
  };
  // The column named after the table comes before recordid: " 1,001 " is trimmed and loses its
  // comma to give 1001, and the 7 is ignored. Without that column recordid is used. An empty id
  // with no recordid column fails, and an id that is not a number is refused with its text quoted.
  const std::vector<TCase> cases = {
      {{{"customer", "Miller"}, {"salesid", " 1,001 "}, {"recordid", "7"}}, ""},
      {{{"customer", "Miller"}, {"recordid", "1001"}}, ""},
      {{{"customer", "Miller"}, {"salesid", ""}}, "Recordid column is not found"},
      {{{"salesid", "1 or 1=1"}}, "Invalid record id \"1 or 1=1\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.columns.back().first + "=" + c.columns.back().second);
    RestartSink();
    auto x = IviewMail(c.columns);
    EXPECT_EQ(Send(*x, Node("a__a.txt")), c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(Received(), (TFiles{{"a.txt", "first stored"}}));
    } else {
      EXPECT_TRUE(Mails().empty());
    }
  }
}

TEST_P(XAttachIview, PrintForMailListGrowsByFourLinesAForm) {
  auto x = IviewMail({{"salesid", "1001"}});
  EXPECT_EQ(Send(*x, Node(">sales;1001;invoice;receipt")), "");
  // Each form adds four lines: structure, record, form and target file. The second call therefore
  // sees eight lines, with the first form's four still at the front.
  EXPECT_EQ(calls, (std::vector<std::string>{"row 1 4 lines", "row 1 8 lines"}));
  EXPECT_EQ(rowDocs, "sales\r\n1001\r\ninvoice\r\n" + StartPath() + "invoice\r\nsales\r\n1001\r\nreceipt\r\n" +
                         StartPath() + "receipt\r\n");
  EXPECT_EQ(Received(), (TFiles{{"invoice", Bytes("row doc invoice", 2000)},
                                {"receipt", Bytes("row doc receipt", 2000)}}));
  EXPECT_FALSE(fs::exists(Dir() / "invoice"));
}

// The grid as a Word document under the iview's name and ".doc"; a DOCX
// package, which readers open by its content. It goes once the mail is sent.
TEST_P(XAttachIview, IviewAsWorddocAttachesTheGridAsADocument) {
  auto x = IviewMail({{"salesid", "1001"}});
  EXPECT_EQ(Send(*x, Node("iview as worddoc")), "");
  const TFiles got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, x->StructName + ".doc");
  // "PK\x03\x04" is the signature that opens a zip file, the container of a DOCX package, so the
  // content is a package in spite of the .doc name.
  EXPECT_EQ(got[0].second.substr(0, 4), "PK\x03\x04");
  EXPECT_FALSE(fs::exists(Dir() / (x->StructName + ".doc")));
}

TEST_P(XAttachIview, IviewAsHtmlAttachesTheGridAsAPage) {
  // The note cell holds characters that HTML reserves, which must be escaped in the page. The
  // choice is also written in mixed case when sent, to show that its case does not matter.
  auto x = IviewMail({{"salesid", "1001"}, {"note", "<b>&"}});
  x->StructCaption = "Sales & more";
  EXPECT_EQ(Send(*x, Node("IVIEW as Html")), "");
  const TFiles got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, x->StructName + ".htm");
  const std::string& bytes = got[0].second;
  ASSERT_GE(bytes.size(), 2u);
  // These two bytes are the byte order mark of little-endian UTF-16; decoding starts after them,
  // at offset 2.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const std::string page = Utf16ToUtf8(bytes, 2, false);
  EXPECT_NE(page.find("<title>Sales & more</title>"), std::string::npos) << page;
  EXPECT_NE(page.find(">&lt;b&gt;&amp;</font></td>"), std::string::npos) << page;
  EXPECT_FALSE(fs::exists(StartPath() + x->StructName + ".htm"));
}

// ---- compression ---------------------------------------------------------------------

TEST_P(XAttach, CompressionSendsArchivesHoldingTheFilesByteForByte) {
  const fs::path before = fs::current_path();
  // Neither this file nor old.rar is a real archive. They are told apart by name, so both must be
  // sent as they are and not packed again.
  Spit(StartPath() + "pack.zip", Bytes("already a zip", 700));
  Spit(StartPath() + "old.rar", Bytes("a rar", 600));
  Spit(StartPath() + "imgs/b.jpg", Bytes("image b", 900));
  Spit(StartPath() + "imgs/a.jpg", Bytes("image a", 800));
  images = StartPath() + "imgs";
  {
    auto x = Mail();
    EXPECT_EQ(Send(*x, Node("p__bill;pack.zip;old.rar;i__*.jpg", true)), "");
    const TFiles got = Received();
    ASSERT_EQ(got.size(), 4u);
    // The images were gathered by the list step, before the documents.
    EXPECT_EQ(got[0].first, "imgs.zip");
    // A folder of images becomes one archive named after the folder, and its members keep the
    // folder in their names.
    EXPECT_EQ(Unzip(got[0].second),
              (TFiles{{"imgs/a.jpg", Bytes("image a", 800)}, {"imgs/b.jpg", Bytes("image b", 900)}}));
    EXPECT_EQ(got[1].first, "bill.zip");
    EXPECT_EQ(Unzip(got[1].second), (TFiles{{"bill.pdf", Bytes("pdf bill", 5000)}}));
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"pack.zip", Bytes("already a zip", 700)}));
    EXPECT_EQ(got[3], (std::pair<std::string, std::string>{"old.rar", Bytes("a rar", 600)}));
    // The archives made for the mail are gone after the send, while pack.zip, which has the same
    // extension but was there before, is kept.
    EXPECT_FALSE(fs::exists(Dir() / "PDF" / "bill.zip"));
    EXPECT_FALSE(fs::exists(Dir() / "imgs.zip"));
    EXPECT_EQ(ReadFile("pack.zip"), Bytes("already a zip", 700)) << "a plain file is the user's";
    EXPECT_EQ(ReadFile("old.rar"), Bytes("a rar", 600));
  }
  // An empty image folder attaches nothing.
  RestartSink();
  fs::create_directories(Dir() / "empty");
  images = StartPath() + "empty";
  {
    auto x = Mail();
    EXPECT_EQ(Send(*x, Node("i__*.jpg", true)), "");
    EXPECT_EQ(Received(), TFiles{});
  }
  EXPECT_EQ(fs::current_path(), before);
}

// An archive name that is taken by a file this mail did not make is never
// replaced (the archive is deleted after the send).
TEST_P(XAttach, CompressionNeverReplacesAFileItDidNotMake) {
  // This is the name the archive for bill.pdf would take. The mail must fail instead of
  // overwriting it, or the clean-up after a send would delete the user's file.
  Spit(StartPath() + "PDF/bill.zip", "the user's own");
  auto x = Mail();
  EXPECT_EQ(Send(*x, Node("p__bill", true)), "Cannot compress " + StartPath() + "PDF/bill.pdf: the file " +
                                                 StartPath() + "PDF/bill.zip exists already");
  EXPECT_EQ(ReadFile("PDF/bill.zip"), "the user's own");
  EXPECT_TRUE(Mails().empty());
}

TEST_P(XAttachIview, ALargeIviewPageGoesZippedUnderItsBaseName) {
  const fs::path before = fs::current_path();
  // The two sizes sit on the limit: 525000 bytes still go as a plain page, and one byte more makes
  // the mail send page.zip. Compression is not asked for in the node, so the size alone decides.
  for (const size_t size : {size_t{525000}, size_t{525001}}) {
    SCOPED_TRACE(size);
    RestartSink();
    // The row handler reads this when it is called, so it must be set before Send().
    rowDocSize = size;
    auto x = IviewMail({{"salesid", "1001"}});
    EXPECT_EQ(Send(*x, Node("w__page.htm")), "");
    const TFiles got = Received();
    ASSERT_EQ(got.size(), 1u);
    if (size == 525000) {
      EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"page.htm", Bytes("row doc page.htm", size)}));
    } else {
      EXPECT_EQ(got[0].first, "page.zip");
      EXPECT_EQ(Unzip(got[0].second), (TFiles{{"page.htm", Bytes("row doc page.htm", size)}}));
    }
    EXPECT_FALSE(fs::exists(Dir() / "page.zip"));
    EXPECT_FALSE(fs::exists(Dir() / "page.htm"));
  }
  EXPECT_EQ(fs::current_path(), before);
}

INSTANTIATE_TEST_SUITE_P(Servers, XAttach, ::testing::Values("postgre", "mysql"));
// The derived fixture is a suite of its own and needs its own list of servers; the tests written
// for XAttach are not run again under it.
INSTANTIATE_TEST_SUITE_P(Servers, XAttachIview, ::testing::Values("postgre", "mysql"));

}  // namespace
