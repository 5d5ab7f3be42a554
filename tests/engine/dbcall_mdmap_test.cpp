// The engine's master-detail maps beside its generated-document maps: the
// generated document's store is saved between the source's save and the
// posting of the maps, so what the maps look up after the save must still
// be the source's.

#include <gtest/gtest.h>

#include "tests/engine/dbcall_fixture.h"

namespace {

using namespace dbcalltest;

// The highest and lowest rate of the document's lines, per item.
const std::string kRateMaps =
    "<mx1 cat=\"mdmap\"><a3>dcitem</a3><a4>hirate</a4><a5>rate</a5><a6>item</a6><a7>item</a7>"
    "<a8>dcitem</a8><a9>Highest</a9><a16>False</a16></mx1>"
    "<mx2 cat=\"mdmap\"><a3>dcitem</a3><a4>lorate</a4><a5>rate</a5><a6>item</a6><a7>item</a7>"
    "<a8>dcitem</a8><a9>Lowest</a9><a16>False</a16></mx2>";

class DbCallMDMap : public DbCallTest {
 protected:
  // The document with the rate maps, with or without its gen map.
  void StoreVariant(const std::string& transid, bool genmap) {
    std::string xml = DocXml("", transid);
    if (!genmap) {
      const auto from = xml.find("<gm1 ");
      const std::string end = "</gm1>";
      xml.erase(from, xml.find(end) + end.size() - from);
    }
    xml.insert(xml.rfind("</root>"), kRateMaps);
    StoreDoc(transid, xml);
  }
  std::string Rates(const std::string& item) {
    return Rows("select hirate, lorate from dcitem where item = '" + item + "'");
  }
};

TEST_P(DbCallMDMap, AReSaveWithoutALineRecomputesTheHighestAndLowest) {
  Exec("create table dcitem (dcitemid bigint primary key, item varchar(5), hirate numeric(10,2), "
       "lorate numeric(10,2))");
  // The re-save keeps the first line; the second, which held the highest
  // or the lowest rate, goes.
  const struct {
    const char* item;
    const char* kept;
    const char* dropped;
    const char* after;
  } drops[] = {
      {"A", "5", "10", "5.00,5.00"},
      {"B", "10", "5", "10.00,10.00"},
  };
  int64_t key = 0;
  for (bool genmap : {false, true}) {
    const std::string transid = genmap ? "dcmaxg" : "dcmax";
    StoreVariant(transid, genmap);
    for (const auto& d : drops) {
      const std::string item = d.item + std::string(genmap ? "g" : "");
      SCOPED_TRACE(item);
      Exec("insert into dcitem (dcitemid, item) values (" + std::to_string(++key) + ", '" + item + "')");
      auto c = NewCall(transid);
      Header(*c, "D-" + item);
      Line(*c, item, "1", d.kept);
      Line(*c, item, "1", d.dropped);
      ASSERT_EQ(c->ValidateData(), "");
      InTransaction([&] { c->SaveData(); });
      ASSERT_EQ(Rates(item), "10.00,5.00");
      ASSERT_EQ(Count("dcgenhdr where gdocno = 'D-" + item + "'"), genmap ? 1 : 0);

      // The same engine loads the record back and saves it with one line:
      // the line left out is taken back from the maps it posted to.
      c->LoadData(c->LastSavedId);
      Line(*c, item, "1", d.kept);
      ASSERT_EQ(c->ValidateData(), "");
      InTransaction([&] { c->SaveData(); });
      EXPECT_EQ(Rows("select rate from dcline where item = '" + item + "'"), std::string(d.kept) + ".00");
      EXPECT_EQ(Rates(item), d.after);
    }
  }
}

// A scheduled run makes a new engine for each record: the lines its re-save
// leaves out are dropped before the save builds the maps, and must still be
// taken back from the masters they posted to.
TEST_P(DbCallMDMap, AFreshEngineTakesBackTheLinesItsReSaveLeavesOut) {
  Exec("create table dcitem (dcitemid bigint primary key, item varchar(5), hirate numeric(10,2), "
       "lorate numeric(10,2), sumrate numeric(10,2))");
  std::string xml = DocXml("", "dcmax");
  const auto from = xml.find("<gm1 ");
  xml.erase(from, xml.find("</gm1>") + 6 - from);
  xml.insert(xml.rfind("</root>"),
             kRateMaps + "<mx3 cat=\"mdmap\"><a3>dcitem</a3><a4>sumrate</a4><a5>rate</a5><a6>item</a6>"
                         "<a7>item</a7><a8>dcitem</a8><a9>Add</a9><a14>2</a14><a16>False</a16></mx3>");
  StoreDoc("dcmax", xml);
  const auto item = [&](const std::string& i) {
    return Rows("select sumrate, hirate, lorate from dcitem where item = '" + i + "'");
  };
  const auto balance = [&] { return Rows("select balance from dcacct where acccode = 'A1'"); };

  // Both ways a caller validates and saves; and a line sent back blank, which
  // the validation drops as empty.
  const struct {
    const char* item;
    bool together;
    bool blanked;
  } cases[] = {{"A", false, false}, {"B", true, false}, {"C", false, true}};
  int64_t key = 0;
  for (const auto& k : cases) {
    const std::string i = k.item;
    SCOPED_TRACE(i);
    Exec("insert into dcitem (dcitemid, item) values (" + std::to_string(++key) + ", '" + i + "')");
    const std::string before = balance();
    int64_t id = 0;
    {
      auto c = NewCall("dcmax");
      Header(*c, "D-" + i);
      Line(*c, i, "1", "5");
      Line(*c, i, "1", "10");
      ASSERT_EQ(c->ValidateData(), "");
      InTransaction([&] { c->SaveData(); });
      id = c->LastSavedId;
    }
    ASSERT_EQ(item(i), "15.00,10.00,5.00");

    auto c = NewCall("dcmax");
    c->LoadData(id);
    Line(*c, i, "1", "5");
    if (k.blanked) {
      Line(*c, "", "0", "0");
      // The loaded amounts stand until the validation works them out again.
      c->SubmitValue("amount", "5", "", 0, 0, 0);
      c->SubmitValue("amount", "0", "", 0, 0, 0);
    }
    InTransaction([&] {
      if (k.together) {
        c->ValidateAndSave();
        ASSERT_EQ(c->ErrorStr, "");
      } else {
        ASSERT_EQ(c->ValidateData(), "");
        c->SaveData();
      }
    });
    EXPECT_EQ(Rows("select rate from dcline where item = '" + i + "'"), "5.00");
    EXPECT_EQ(Count("dcline where dchdrid = " + Id(id)), 1);
    EXPECT_EQ(item(i), "5.00,5.00,5.00");
    // The document total the header map posts falls by the same 10, once.
    EXPECT_EQ(StrToFloat(balance()) - StrToFloat(before), 5.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DbCallMDMap, ::testing::Values("postgre", "mysql"));

}  // namespace
