// The site packets and the outbound queue that a save fills, on both
// servers.

#include <gtest/gtest.h>

#include "tests/transaction/store_harness.h"

namespace {

using namespace storeharness;

class StoreOutbound : public StoreHarness {
 protected:
  // The base preparation runs first, since it creates the three tables that are dropped here and
  // built again with the columns these tests query.
  void Prepare() override {
    StoreHarness::Prepare();
    for (const char* t : {"sendpkts", "outbound", "zyvexchange"}) Exec(std::string("drop table ") + t);
    Exec("create table sendpkts (pktdate varchar(30), tosite numeric(5), transid varchar(5), username varchar(50), "
         "action varchar(1), totransid varchar(5), recordid numeric(15), pktid varchar(50), status varchar(10), "
         "senton varchar(30), smode varchar(5))");
    // The server numbers the queue rows itself, in its own way on each kind, so an insert can
    // leave outboundid out.
    Exec(std::string("create table outbound (outboundid ") +
         (db->Pg() ? "serial primary key" : "int(18) auto_increment primary key") +
         ", transid varchar(5) not null, recordid numeric(17) not null, oaction varchar(1), username varchar(50) not "
         "null, modifiedon varchar(30), senton varchar(30))");
    Exec("create table zyvexchange (transid varchar(5), wyrinout varchar(1))");
    Exec("insert into zyvexchange values ('sdoc', 'o')");
  }
  std::unique_ptr<TStructDef> SiteDoc() { return Def(DocXml("", sdtest::Field("sendtosite", "", "c"))); }
};

// This site is number 3. A star followed by 5 means sites 1 to 5, which leaves 1, 2, 4 and 5,
// while a star alone reaches no site. In a plain list 3 is skipped, and an empty entry ends the
// list, so the 5 in "4,,5" gets nothing.
TEST_P(StoreOutbound, PacketsGoToEveryListedSiteButThisOne) {
  struct Case {
    const char* sites;
    const char* expected;
  } cases[] = {{"*5", "1|2|4|5"}, {"*", ""}, {"4,3", "4"}, {"4,,5", "4"}};
  auto sd = SiteDoc();
  for (const auto& c : cases) {
    Exec("delete from sendpkts");
    auto s = NewStore(*sd);
    Header(*s, "D-1", "1");
    s->SubmitValue("sendtosite", 1, c.sites, "", 0, 0, 0);
    Save(*s);
    EXPECT_EQ(Rows("select tosite from sendpkts order by tosite"), c.expected) << c.sites;
  }
  // Only the packet of the last case is left, the one to site 4, because the table is emptied
  // before each case.
  EXPECT_EQ(Rows("select transid, username, action, totransid, pktid from sendpkts"), "sdoc,ravi,a,sdoc,");
  const std::string date = Rows("select pktdate from sendpkts");
  EXPECT_TRUE(EndsStr("04", date)) << date;

  auto bad = NewStore(*sd);
  Header(*bad, "D-2", "1");
  bad->SubmitValue("sendtosite", 1, "x", "", 0, 0, 0);
  // A site that is no number makes the save fail instead of being passed over.
  EXPECT_ANY_THROW(Save(*bad));
}

// Only the packet marked resend is abandoned. The sent one and the one for site 5, which has no
// status, stay as they are, and the change adds a new packet with action m.
TEST_P(StoreOutbound, AChangedRecordAbandonsItsWaitingPackets) {
  auto sd = SiteDoc();
  auto s = NewStore(*sd);
  Header(*s, "D-1", "1");
  s->SubmitValue("sendtosite", 1, "4", "", 0, 0, 0);
  Save(*s);
  const std::string rid = Rows("select sdhdrid from sdhdr");
  Exec("update sendpkts set status = 'resend'");
  Exec("insert into sendpkts (tosite, transid, recordid, status) values (4, 'sdoc', " + rid + ", 'sent')");
  Exec("insert into sendpkts (tosite, transid, recordid) values (5, 'sdoc', " + rid + ")");
  auto m = NewStore(*sd);
  m->LoadTrans(StrToInt64(rid));
  m->SubmitValue("amount", 1, "2", "1", 0, 0, 0);
  m->SubmitValue("sendtosite", 1, "4", "", 0, 0, 0);
  Save(*m);
  // The two servers place nulls differently when sorting, so a missing action is sorted as z to
  // give both the same order.
  EXPECT_EQ(Rows("select tosite, status, action from sendpkts order by tosite, coalesce(action, 'z')"),
            "4,abdn,a|4,,m|4,sent,|5,,");
}

TEST_P(StoreOutbound, OneUnsentOutboundRowPerRecord) {
  // The queue is filled only with this setting on, so it is set before the store is created.
  gf->zyvdataexchange = true;
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  Header(*s, "D-1", "1");
  Save(*s);
  EXPECT_EQ(Rows("select transid, oaction, username, modifiedon, senton from outbound"), "sdoc,,ravi,,");
  const std::string rid = Rows("select sdhdrid from sdhdr");
  EXPECT_EQ(Rows("select recordid from outbound"), rid);

  auto wyr = NewStore(*sd);
  wyr->IsFromWyr = true;
  Header(*wyr, "D-2", "1");
  Save(*wyr);
  // The one row counted is still that of the first document.
  EXPECT_EQ(Rows("select count(*) from outbound"), "1") << "an incoming record is not sent back";
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreOutbound, ::testing::Values("postgre", "mysql"));

}  // namespace
