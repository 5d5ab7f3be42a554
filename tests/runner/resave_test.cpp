// The form's save service in the process, on PostgreSQL and MariaDB: one
// engine serves a run of records of one structure and a new one the next
// structure; the grid rows of a record are kept; a refused save is logged
// and rolled back when the service opened the transaction, and left to the
// caller inside the caller's own; a refused record leaves nothing behind
// for the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDom.h"
#include "runner/uMain.h"
#include "tests/runner/resave_fixture.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

// Reaches the form's connection and its kept engine.
class TfmMainProbe {
 public:
  // Connects the form as its show does before the action runs.
  static void Connect(TfmMain& f, const std::string& startPath, const std::string& project,
                      const std::string& user) {
    dbmtest::ServiceRun(*f.dbm, startPath);
    f.gf().username = user;
    f.ConnectToProject(project);
  }
  static TDBManager& Dbm(TfmMain& f) { return *f.dbm; }
  static TDbCall* Engine(TfmMain& f) { return f.dbResave.get(); }
};

namespace {

using Texts = std::vector<std::string>;

struct Line {
  std::string item, qty, rate;
};

class FormResave : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h2resave"; }
  void Settings(TGeneralFunctions& g) override {
    g.username = "meera";
    g.connectionname = Project();
  }
  void Prepare() override {
    for (const auto& s : resavetest::Tables(db->Pg())) Exec(s);
    // A narrower register of its own in place of the project's.
    Exec("drop table qnschema");
    Exec("create table qnschema (transid varchar(30), schemaname varchar(30))");
    prov->SetStructure("tstructs", "rsdoc", "Resaved order", LoadXMLData(resavetest::DocXml()), false);
    prov->SetStructure("tstructs", "rsnote", "Note", LoadXMLData(resavetest::NoteXml()), false);
  }
  void TearDown() override {
    form.reset();
    StoreServerTest::TearDown();
  }

  // A record of "rsdoc" entered through the engine, as a user saves it.
  std::string Doc(const std::string& docno, const std::vector<Line>& lines) {
    TDbCall c;
    c.Dbm = mgr.get();
    c.qnprovider = prov.get();
    c.Settransid("rsdoc");
    c.SubmitValue("docno", docno, "", 0, 0, 0);
    for (const auto& l : lines) {
      c.SubmitValue("item", l.item, "", 0, 0, 0);
      c.SubmitValue("qty", l.qty, "", 0, 0, 0);
      c.SubmitValue("rate", l.rate, "", 0, 0, 0);
    }
    EXPECT_EQ(c.ValidateData(), "");
    InTransaction([&] { c.SaveData(); });
    return std::to_string(c.LastSavedId);
  }
  std::string Note(const std::string& code) {
    TDbCall c;
    c.Dbm = mgr.get();
    c.qnprovider = prov.get();
    c.Settransid("rsnote");
    c.SubmitValue("code", code, "", 0, 0, 0);
    EXPECT_EQ(c.ValidateData(), "");
    InTransaction([&] { c.SaveData(); });
    return std::to_string(c.LastSavedId);
  }
  // The computed values of every record made stale, as an outside update
  // leaves them.
  void Stale() {
    Exec("update rsline set amount = 0");
    Exec("update rsfoot set ordtotal = 0");
  }
  // The form of a run, connected to the project.
  void OpenForm() {
    form = std::make_unique<TfmMain>(std::vector<std::string>{Project(), "meera", "resave"});
    TfmMainProbe::Connect(*form, StartPath(), Project(), "meera");
  }
  std::string Lines() {
    return Rows("select h.docno, l.rslinerow, l.item, l.qty, l.amount from rshdr h join rsline l on l.rshdrid = "
                "h.rshdrid order by h.docno, l.rslinerow");
  }
  std::string Totals() {
    return Rows("select h.docno, f.ordtotal from rshdr h join rsfoot f on f.rshdrid = h.rshdrid order by h.docno");
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // The log line of a refused save; a driver's message may run over several
  // lines, which the log joins into one.
  static std::string Logged(const std::string& message) {
    return "\\uDoAction\\LoadAndSave - " + message.substr(0, message.find('\n'));
  }
  // The message of what f raises; "" when it raises nothing.
  template <class F>
  static std::string Raised(F f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::unique_ptr<TfmMain> form;
};

TEST_P(FormResave, OneEngineServesARunOfOneStructureAndANewOneTheNext) {
  // The record with fewer rows first: rows of one record must not bound
  // those kept of the next.
  const std::string a = Doc("A1", {{"bolt", "2", "10"}});
  const std::string b = Doc("B1", {{"nut", "3", "1.5"}, {"pin", "4", "0.25"}, {"cap", "1", "5"}});
  const std::string n = Note("N1");
  Stale();
  OpenForm();

  EXPECT_EQ(form->LoadAndSave("rsdoc", a), "");
  TDbCall* first = TfmMainProbe::Engine(*form);
  ASSERT_NE(first, nullptr);
  first->Parser->RegisterVar("probemark", 'c', "kept");
  EXPECT_EQ(form->LoadAndSave("rsdoc", b), "");
  EXPECT_EQ(TfmMainProbe::Engine(*form), first);
  EXPECT_EQ(first->Parser->GetVarValue("probemark"), "kept");
  EXPECT_EQ(Lines(), "A1,1,bolt,2.00,20.00|B1,1,nut,3.00,4.50|B1,2,pin,4.00,1.00|B1,3,cap,1.00,5.00");
  EXPECT_EQ(Totals(), "A1,20.00|B1,10.50");

  EXPECT_EQ(form->LoadAndSave("rsnote", n), "");
  TDbCall* other = TfmMainProbe::Engine(*form);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->transid(), "rsnote");
  EXPECT_EQ(other->Parser->GetVarValue("probemark"), "");
  EXPECT_EQ(Rows("select code from rsnote"), "N1");

  Exec("update rsfoot set ordtotal = 0");
  EXPECT_EQ(form->LoadAndSave("rsdoc", a), "");
  EXPECT_EQ(TfmMainProbe::Engine(*form)->transid(), "rsdoc");
  EXPECT_EQ(TfmMainProbe::Engine(*form)->Parser->GetVarValue("probemark"), "");
  EXPECT_EQ(Totals(), "A1,20.00|B1,0.00");
  EXPECT_EQ(ErrorLog(), "");
}

// The service's own transaction: a refused save is logged under the action
// engine's unit and rolled back, a record failing validation is refused
// before anything is written or logged, and the engine that refused both
// saves the next record as if they had never been.
TEST_P(FormResave, ARefusedRecordIsRolledBackAndLeavesNothingForTheNext) {
  const std::string a = Doc("A1", {{"bolt", "2", "10"}});
  const std::string b = Doc("B1", {{"nut", "3", "1.5"}, {"cap", "1", "5"}});
  const std::string c = Doc("C1", {{"rod", "1", "7"}});
  Stale();
  Exec("update rsline set qty = 500 where item = 'cap'");  // 2500: beyond the table's limit
  Exec("update rsline set qty = 0 where item = 'rod'");
  OpenForm();
  TDBManager& dbm = TfmMainProbe::Dbm(*form);

  const std::string refused = Raised([&] { form->LoadAndSave("rsdoc", b); });
  EXPECT_NE(refused.find("rsline_amount"), std::string::npos) << refused;
  EXPECT_FALSE(dbm.InTransaction());
  const std::string log = ErrorLog();
  EXPECT_TRUE(Has(log, Logged(refused))) << log;
  // Its first line was written before the second was refused.
  EXPECT_EQ(Lines(), "A1,1,bolt,2.00,0.00|B1,1,nut,3.00,0.00|B1,2,cap,500.00,0.00|C1,1,rod,0.00,0.00");

  const std::string invalid = Raised([&] { form->LoadAndSave("rsdoc", c); });
  EXPECT_NE(invalid.find("must be above zero"), std::string::npos) << invalid;
  EXPECT_FALSE(dbm.InTransaction());
  EXPECT_EQ(ErrorLog(), log);

  EXPECT_EQ(form->LoadAndSave("rsdoc", a), "");
  EXPECT_EQ(Lines(), "A1,1,bolt,2.00,20.00|B1,1,nut,3.00,0.00|B1,2,cap,500.00,0.00|C1,1,rod,0.00,0.00");
  EXPECT_EQ(Totals(), "A1,20.00|B1,0.00|C1,0.00");
  EXPECT_EQ(ErrorLog(), log);
}

// Inside a transaction the caller opened the service neither commits a
// save nor rolls back a refused one: both are the caller's.
TEST_P(FormResave, InsideTheCallersTransactionCommitAndRollbackAreTheCallers) {
  const std::string a = Doc("A1", {{"bolt", "2", "10"}});
  const std::string b = Doc("B1", {{"cap", "1", "5"}});
  Stale();
  Exec("update rsline set qty = 500 where item = 'cap'");
  OpenForm();
  TDBManager& dbm = TfmMainProbe::Dbm(*form);

  dbm.StartTransaction(Project());
  EXPECT_EQ(form->LoadAndSave("rsdoc", a), "");
  EXPECT_TRUE(dbm.InTransaction());
  EXPECT_EQ(Totals(), "A1,0.00|B1,0.00");  // not yet committed

  const std::string refused = Raised([&] { form->LoadAndSave("rsdoc", b); });
  EXPECT_NE(refused.find("rsline_amount"), std::string::npos) << refused;
  EXPECT_TRUE(dbm.InTransaction());
  EXPECT_TRUE(Has(ErrorLog(), Logged(refused))) << ErrorLog();

  // What the refused record wrote before its line was refused (its footer)
  // is the caller's to keep: committed, it shows.
  dbm.Commit(Project());
  EXPECT_EQ(Totals(), "A1,20.00|B1,2500.00");
  EXPECT_EQ(Lines(), "A1,1,bolt,2.00,20.00|B1,1,cap,500.00,0.00");
}

// Rows of a query that name no structure or no stored record are refused
// in the service's words, before anything is loaded or written.
TEST_P(FormResave, ARowWithoutAStructureOrARecordIdIsRefused) {
  const std::string a = Doc("A1", {{"bolt", "2", "10"}});
  OpenForm();
  struct Case {
    std::string transid, recordid, message;
  };
  for (const Case& k : std::vector<Case>{
           {"", a, "No structure is named for the record " + a + " to be saved again"},
           {"rsdoc", "", "'' is not a valid record id"},
           {"rsdoc", "12.5", "'12.5' is not a valid record id"},
           {"rsdoc", "A1", "'A1' is not a valid record id"},
           // Saved, it would be a new record without values.
           {"rsdoc", "999999", "The record 999999 of rsdoc does not exist"},
       }) {
    EXPECT_EQ(Raised([&] { form->LoadAndSave(k.transid, k.recordid); }), k.message) << k.transid << "/" << k.recordid;
    EXPECT_FALSE(TfmMainProbe::Dbm(*form).InTransaction());
  }
  EXPECT_EQ(Rows("select docno from rshdr"), "A1");
  // A numeric column may give the id with zero decimals.
  EXPECT_EQ(form->LoadAndSave("rsdoc", a + ".00"), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormResave, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param == "postgre" ? "PostgreSQL" : "MariaDB"; });

}  // namespace
