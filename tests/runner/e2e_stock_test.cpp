// A scheduled action whose script posts stock issues into a structure that
// values each line from the item's movements and checks the stock before
// saving, through the built program on both servers and with both methods:
// the issue after the last movement saved with its value, the one that
// would leave the stock short refused with the day it goes short.
#include <gtest/gtest.h>

#include <tuple>

#include "db/uDBManager.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/runner/e2e_fixture.h"

namespace e2e {
namespace {

using Texts = std::vector<std::string>;

std::string Field(const std::string& name, const std::string& type, int dec, const std::string& extra = "") {
  const bool calculated = extra.find("<a13>") != std::string::npos;
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>12</a4><a5>" + std::to_string(dec) + "</a5><a6>" + (calculated ? "to be calculated" : "to be entered") +
         "</a6><a9>True</a9><a12>True</a12><a15>True</a15>" + extra + "<a7><a22/></a7></" + name + ">";
}

// "stkdoc": one frame "stkhdr"; the value of the line from the movements,
// the quantity checked against them.
std::string StockDocXml() {
  return "<root><header><a1>stkdoc</a1><a2>Stock issue</a2></header><dc1 cat=\"dc\"><a3>1</a3><a5>stkhdr</a5>"
         "<a6>False</a6></dc1>" +
         Field("itemid", "n", 0) + Field("docdate", "d", 0) + Field("method", "c", 0) +
         Field("qty", "n", 2,
               "<a14>" + XmlEscape("CheckStock(itemid, 0, docdate, {}, {m}, qty, 0, 2, {}, {})") + "</a14>") +
         Field("stkvalue", "n", 2, "<a13>" + XmlEscape("GetStockValue(itemid, docdate, qty, method, {})") + "</a13>") +
         "</root>";
}

class E2eStock : public RunnerTest, public ::testing::WithParamInterface<std::tuple<std::string, std::string>> {
 protected:
  void SetUp() override {
    OpenProject(kind());
    if (HasFatalFailure()) return;
    const std::string stamp = kind() == "postgre" ? "timestamp" : "datetime";
    Exec("create table stkhdr (stkhdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel "
         "varchar(1), cancelremarks varchar(100), createdon " + stamp + ", createdby varchar(30), modifiedon " +
         stamp + ", username varchar(30), siteno integer, itemid numeric(10), docdate " + stamp +
         ", method varchar(1), qty numeric(12,2), stkvalue numeric(14,2))");
    Exec("create table stockvalue (stockvalueid bigint, itemid bigint, docdate " + stamp +
         ", doctime varchar(8), locid bigint, plusorminus varchar(1), qty numeric(14,3), stockvalue numeric(14,3), "
         "sourceid bigint)");
    Exec("insert into stockvalue values (1, 1, '2024-01-01', '09:00', 1, 'p', 10, 100, 101), "
         "(2, 1, '2024-01-02', '09:00', 1, 'p', 10, 140, 102), (3, 1, '2024-01-03', '09:00', 1, 'm', 15, null, 103), "
         "(4, 1, '2024-01-04', '09:00', 1, 'p', 5, 80, 104), (5, 1, '2024-01-05', '09:00', 1, 'm', 8, null, 105)");
    Exec("create table stksrc (n integer, itemid numeric(10), docdate " + stamp + ", qty numeric(12,2))");
    Exec("insert into stksrc values (1, 1, '2024-01-06', 2), (2, 1, '2024-01-03', 8)");
    TDBManager m;
    dbmtest::ServiceRun(m, StartPath());
    ASSERT_TRUE(m.ConnectToDatabase(kProject));
    TQnProvider(&m).SetStructure("tstructs", "stkdoc", "Stock issue", LoadXMLData(StockDocXml()), false);
    ForgetRun();
  }
  std::string kind() const { return std::get<0>(GetParam()); }
  std::string method() const { return std::get<1>(GetParam()); }
};

TEST_P(E2eStock, TheIssueIsValuedAndTheShortOneRefused) {
  ActionXml action("stockpost", "breakonerror=\"yes\"");
  action.Task({"sqlpost({select itemid, docdate, qty, '" + method() +
               "' as method from stksrc order by n}, {stkdoc}, {}, {}, {})"});
  StoreAction("stockpost", action.Do("after"));

  ASSERT_EQ(RunAction("stockpost"), 0) << ErrorLog();
  EXPECT_EQ(Marks(), (Texts{"after"}));
  EXPECT_EQ(Rows("select itemid, qty, method, stkvalue from stkhdr"),
            (Texts{"1|2.00|" + method() + "|" + (method() == "w" ? "28.00" : "32.00")}));
  const Texts refused = Rows("select recordno, errormsg from importdataexceptions");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("2|"), std::string::npos) << refused[0];
  EXPECT_NE(refused[0].find("Not enough stock on 03/01/2024"), std::string::npos) << refused[0];
  // The result file names the refused line and its field; the message
  // itself is kept in "importdataexceptions".
  const std::string result = ReadFile("stkdocpost.txt");
  for (const char* line : {"No of Records imported : 1", "No of Records not imported : 1", "Error at Transactions no : 2",
                           "Field : qty", "Value : 8"})
    EXPECT_TRUE(HasLine(result, line)) << line << "\n" << result;
}

INSTANTIATE_TEST_SUITE_P(KindsAndMethods, E2eStock,
                         ::testing::Combine(::testing::Values(std::string("postgre"), std::string("mysql")),
                                            ::testing::Values(std::string("w"), std::string("f"))),
                         [](const auto& i) { return std::get<0>(i.param) + "_" + std::get<1>(i.param); });

}  // namespace
}  // namespace e2e
