// Site packets of "SendPkts" queue rows: each packet file is expanded by
// Python's zlib (tests/engine/inflate_packet.py: the size in front, then
// the stream) and compared byte for byte with the document the other site
// expects, checked by xmllint, and leaves no intermediate file behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "db/uDBManager.h"
#include "tests/engine/dbcall_fixture.h"
#include "tests/support/SourceTree.h"

namespace {

using namespace dbcalltest;
namespace fs = std::filesystem;

// Wraps a path in single quotes so that the shell takes it as one argument even with spaces in it.
// The path itself must hold no single quote, which would end the quoting.
std::string Shell(const std::string& s) { return "'" + s + "'"; }

// Each test gets its own queue table, and Packet() takes one queue row the whole way from the
// query through Createpkt to the expanded XML text that the tests compare.
class DbCallPkt : public DbCallTest {
 protected:
  void Prepare() override {
    // The base step comes first: the drop below has no "if exists", so the table must already be
    // there.
    DbCallTest::Prepare();
    Exec("drop table sendpkts");
    // The column order matters, because the test inserts its rows without naming columns. pktdate
    // is plain text, so it takes any stamp.
    Exec("create table sendpkts (pktdate varchar(30), tosite numeric(5), transid varchar(10), username "
         "varchar(50), action varchar(1), totransid varchar(10), recordid numeric(15), pktid varchar(20), status "
         "varchar(10))");
  }
  // The packet of the queue row of the action, expanded.
  std::string Packet(const std::string& action) {
    // Selects by action, so the test must queue exactly one row per action letter.
    std::unique_ptr<TXDS> q = mgr->GetXDS(nullptr);
    q->Setbuffered(true);
    q->SetStatement("select * from sendpkts where action = :a");
    q->AssignParam(0, action, "c");
    q->open();
    const std::string pkt = StartPath() + "out_" + action + ".pkt";
    auto c = NewCall();
    c->Createpkt(*q, pkt);
    const std::string xml = StartPath() + "out_" + action + ".xml";
    const std::string helper = (qntest::SourceTree() / "tests" / "engine" / "inflate_packet.py").string();
    // These checks are EXPECT, not ASSERT, because gtest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + Shell(helper) + " " + Shell(pkt) + " " + Shell(xml)).c_str()), 0);
    EXPECT_EQ(std::system(("xmllint --noout " + Shell(xml)).c_str()), 0);
    return ReadFile("out_" + action + ".xml");
  }
  bool TempIsEmpty() const { return fs::is_empty(Dir() / "Temp"); }
};

TEST_P(DbCallPkt, EachQueueRowBecomesThePacketTheOtherSiteReads) {
  auto c = NewCall();
  // The number holds both angle brackets so that escaping shows: "P<1>" becomes "P&lt;1&gt;" as
  // element text but "P&lt;1>" as an attribute.
  const std::string id = Id(SaveNew(*c, "P<1>"));
  // Fixed stamps make the expected text constant. They come back day first in def___flds, so
  // 2024-03-05 reads 05/03/2024.
  Exec("update dchdr set createdon = '2024-03-05 10:11:12', modifiedon = '2024-03-06 08:09:10'");
  const std::vector<std::string> line = Column("select dclineid from dcline order by dclinerow");
  ASSERT_EQ(line.size(), 2u);
  const std::string foot = Column("select dcfootid from dcfoot").at(0);
  // The stamp holds "/" and ":", as a date text does: no file is named after it.
  for (const char* a : {"a", "m", "d", "c"})
    Exec("insert into sendpkts values ('2024/03/05 10:11:12', 4, 'dcdoc', 'ravi', '" + std::string(a) +
         "', 'dcsite', " + id + ", 'PK-" + a + "', null)");

  // transid is the row's totransid (dcsite), not its transid (dcdoc), and siteno is 3 although the
  // row's tosite is 4. The text stops after "PK-" so that the action letter completes it.
  const std::string head = "<root transid=\"dcsite\" user=\"ravi\" sessionid=\"3\" recordid=\"" + id +
                           "\" siteno=\"3\" pktid=\"PK-";
  const std::string fixed = "\" detstruct=\"f\" dettname=\"\" mastrec=\"0\" secrec=\"0\"";
  // A deletion or a cancellation is a single empty element: it names the record and carries no
  // values.
  EXPECT_EQ(Packet("d"), head + "d" + fixed + " deltrans=\"true\"/>");
  EXPECT_EQ(Packet("c"), head + "c" + fixed + " cancel=\"true\"/>");

  // One stored value; attribute values keep ">" (only & < " are escaped there).
  auto v = [](const std::string& name, const std::string& text, const std::string& rec, int row, int frame,
              const std::string& table, const std::string& oval = "\1") {
    const std::string r = std::to_string(row), f = std::to_string(frame);
    // "\1" stands for "old value same as the text". An empty default could not be told from an old
    // value that is really empty.
    const std::string head = "<" + name + " recordid=\"" + rec + "\" rowno=\"" + r + "\" idvalue=\"0\" fno=\"" + f +
                             "\" tname=\"" + table + "\" oval=\"" + (oval == "\1" ? text : oval) +
                             "\" oidval=\"0\" orowno=\"0\"";
    return text.empty() ? head + "/>" : head + ">" + text + "</" + name + ">";
  };
  // A date goes in the database kind's text; its old value as the store holds it.
  const std::string date = db->Pg() ? "05/03/2024 00:00:00" : "2024-03-05";
  // Fields run in frame order, the grid row by row. Amounts are 2*10 = 20 and 3*5 = 15, so
  // doctotal is 35. The empty remarks field is still sent, as an element without text.
  const std::string values =
      v("docno", "P&lt;1&gt;", id, 1, 1, "DCHDR", "P&lt;1>") + v("docdate", date, id, 1, 1, "DCHDR", "05/03/2024") +
      v("acccode", "A1", id, 1, 1, "DCHDR") + v("pin", "4711", id, 1, 1, "DCHDR") +
      v("item", "bolt", line[0], 1, 2, "DCLINE") + v("qty", "2", line[0], 1, 2, "DCLINE") +
      v("rate", "10", line[0], 1, 2, "DCLINE") + v("amount", "20", line[0], 1, 2, "DCLINE") +
      v("item", "nut", line[1], 2, 2, "DCLINE") + v("qty", "3", line[1], 2, 2, "DCLINE") +
      v("rate", "5", line[1], 2, 2, "DCLINE") + v("amount", "15", line[1], 2, 2, "DCLINE") +
      v("doctotal", "35", foot, 1, 3, "DCFOOT") + v("remarks", "", foot, 1, 3, "DCFOOT");
  const std::string ids = "<rec___ids><l fno=\"1\" rno=\"1\" recid=\"" + id + "\" tn=\"dchdr\"/><l fno=\"2\" rno=\"1\" recid=\"" +
                          line[0] + "\" tn=\"dcline\"/><l fno=\"2\" rno=\"2\" recid=\"" + line[1] +
                          "\" tn=\"dcline\"/><l fno=\"3\" rno=\"1\" recid=\"" + foot + "\" tn=\"dcfoot\"/></rec___ids>";
  const std::string defs =
      "<def___flds><l createdby=\"ravi\" createdon=\"05/03/2024 10:11:12\" username=\"ravi\" "
      "modifiedon=\"06/03/2024 08:09:10\" siteno=\"3\"/></def___flds>";
  // Both actions carry the complete record; only the pktid differs.
  for (const char* a : {"a", "m"}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(Packet(a), head + a + fixed + " deltrans=\"\" cancel=\"\">" + values + ids + defs + "</root>");
  }
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_FALSE(fs::exists(StartPath() + "2024")) << "the stamp named no folder";
}

TEST_P(DbCallPkt, AQueueRowWithoutItsColumnsMakesNoPacket) {
  std::unique_ptr<TXDS> q = mgr->GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement("select pktdate, recordid from sendpkts");
  // The row exists before the query opens, so the exception comes from the missing columns and not
  // from an empty result.
  Exec("insert into sendpkts (pktdate, action, recordid) values ('x', 'd', 1)");
  q->open();
  auto c = NewCall();
  EXPECT_THROW(c->Createpkt(*q, StartPath() + "none.pkt"), Exception);
  EXPECT_FALSE(fs::exists(StartPath() + "none.pkt"));
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallPkt, ::testing::Values("postgre", "mysql"));

}  // namespace
