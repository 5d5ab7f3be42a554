// The tasks that ask the host to show a form, an iview or a page: the
// command entries the host reads byte for byte (JSON, escaped), the display container that
// outlives a task, the stop of the step walk, the load event of the host,
// and the access test on a real project database.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/uGeneralFunctions.h"
#include "runner/uDoCoreAction.h"
#include "tests/store/store_fixture.h"
#include "transaction/UGelmarEVAL.h"

namespace {

const std::string kCmd0 = "{\"command\":[";
const std::string kMsg0 = "{\"message\":[{\"msg\":\"";

// An engine without a project whose user sees everything.
class ActionOpen : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void Fresh() {
    act = std::make_unique<TDoCoreAction>(nullptr);
    act->CoreParser->gf().userroles = "default";
    act->CoreParser->RegisterVar("cust", 'c', "Mehta \"and\" Sons");
    act->CoreParser->RegisterVar("qty", 'n', "5");
  }
  // Runs the steps as one action: its result, or "raised: " and the message.
  std::string Run(const std::string& steps) {
    doc = LoadXMLData("<root><act localnum=\"1\">" + steps + "</act></root>");
    act->root = doc->DocumentElement().ChildNodes()[0];
    try {
      return act->Execute();
    } catch (const Exception& e) {
      return "raised: " + std::string(e.what());
    }
  }
  static std::string Step(const std::string& task, const std::string& inner) {
    return "<s op=\"5\" task=\"" + task + "\">" + inner + "</s>";
  }
  std::unique_ptr<TDoCoreAction> act;
  IXMLDocument doc;
};

const std::string kParams =
    "<fieldvalues><a n=\":Cust\" v=\":cust\"/><b n=\"QTY\" v=\"qty\"/>"
    "<c n=\"none\" v=\":nosuch\"/></fieldvalues>";

TEST_F(ActionOpen, CommandEntriesAndResults) {
  struct Case {
    const char* task;
    std::string inner;
    const char* result;
    std::string cmd;  // what the command node grows by
    bool moved;
  } cases[] = {
      {"open tstruct", "<p><name>Sales</name><showin>POPUP</showin>" + kParams + "</p>",
       "open,sales,pop,",
       "{\"cmd\":\"opentstruct\",\"cmdval\":\"sales\",\"showin\":\"pop\","
       "\"pname\":\"cust###qty###none\",\"pvalue\":\"Mehta ^^dqand^^dq Sons###5###\"},",
       true},
      {"open tstruct", "<p><name>sales</name><showin>popup </showin></p>", "open,sales,popup ,",
       "{\"cmd\":\"opentstruct\",\"cmdval\":\"sales\",\"showin\":\"popup \"},", true},
      {"open tstruct",
       "<p><name>sales</name><showin>popup</showin><visible>False</visible><fieldvalues/></p>",
       "open,sales,,", "{\"cmd\":\"opentstruct\",\"cmdval\":\"sales\",\"showin\":\"\"},", true},
      {"open iview", "<p><name>StockList</name><showin>Popup</showin>" + kParams + "</p>",
       "openiview,StockList,pop,",
       "{\"cmd\":\"openiview\",\"cmdval\":\"StockList\",\"showin\":\"pop\","
       "\"pname\":\"Cust###QTY###none\",\"pvalue\":\"Mehta \\\"and\\\" Sons###5###\"},",
       true},
      {"open iview", "<p><name>v1</name><showin>left</showin><fieldvalues/></p>", "openiview,v1,left,",
       "{\"cmd\":\"openiview\",\"cmdval\":\"v1\",\"showin\":\"left\",\"pname\":\"\",\"pvalue\":\"\"},",
       true},
      {"open iview", "<p><name>v1</name></p>", "openiview,v1,,",
       "{\"cmd\":\"openiview\",\"cmdval\":\"v1\",\"showin\":\"\"},", true},
      {"page open", "<p><name>Home</name>" + kParams + "</p>", "pageopen,Home",
       "{\"cmd\":\"openpage\",\"cmdval\":\"Home\",\"showin\":\"\","
       "\"pname\":\"cust,qty,none\",\"pvalue\":\"Mehta \\\"and\\\" Sons,5,\"},",
       true},
      {"page load", "<p><name>Home</name><fieldvalues/></p>", "pageload,Home",
       "{\"cmd\":\"loadpage\",\"cmdval\":\"Home\",\"showin\":\"\",\"pname\":\"\",\"pvalue\":\"\"},",
       true},
      {"page load", "<p><name>Home</name></p>", "pageload,Home",
       "{\"cmd\":\"loadpage\",\"cmdval\":\"Home\",\"showin\":\"\"},", true},
      {"page load", "<p><name/></p>", "pageload,", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.task) + " " + c.inner);
    Fresh();
    EXPECT_EQ(Run(Step(c.task, c.inner)), c.result);
    EXPECT_EQ(act->cmdnode, kCmd0 + c.cmd);
    EXPECT_EQ(act->Moved_To_Other_Page, c.moved);
    EXPECT_EQ(act->msgnode, kMsg0);
  }
}

// The container stays in the engine: a page task shows its page where the
// last open task showed its form, and nowhere before any ran.
TEST_F(ActionOpen, PageTasksUseTheContainerOfTheLastOpenTask) {
  const std::string page = Step("page open", "<p><name>Home</name></p>");
  Run(page);
  Run(Step("open iview", "<p><name>v1</name><showin>POPUP</showin></p>"));
  Run(page);
  Run(Step("open tstruct", "<p><name>s1</name><showin>Right</showin></p>"));
  Run(page);
  EXPECT_EQ(act->Container, "right");
  EXPECT_EQ(act->cmdnode, kCmd0 + "{\"cmd\":\"openpage\",\"cmdval\":\"Home\",\"showin\":\"\"}," +
                              "{\"cmd\":\"openiview\",\"cmdval\":\"v1\",\"showin\":\"pop\"}," +
                              "{\"cmd\":\"openpage\",\"cmdval\":\"Home\",\"showin\":\"pop\"}," +
                              "{\"cmd\":\"opentstruct\",\"cmdval\":\"s1\",\"showin\":\"right\"}," +
                              "{\"cmd\":\"openpage\",\"cmdval\":\"Home\",\"showin\":\"right\"},");
}

// A task that moves the host to another page ends the walk; loading a
// record into the form in front of the user does not.
TEST_F(ActionOpen, OnlyTheOpeningTasksEndTheWalk) {
  const struct {
    const char* task;
    bool walkGoesOn;
  } cases[] = {
      {"open tstruct", false}, {"open iview", false},      {"page open", false},
      {"page load", false},    {"load transaction", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    Fresh();
    act->LoadDataInAction = [](const std::string&, IXMLNode) { return std::string(); };
    const std::string r = Run(Step(c.task, "<p><name>sales</name></p>") + Step("xml import", ""));
    EXPECT_EQ(r == "XML file Imported", c.walkGoesOn) << r;
  }
}

TEST_F(ActionOpen, LoadTransactionAsksTheHost) {
  struct Case {
    const char* name;
    bool assigned;
    std::string answer;
    const char* recordid;
    std::string result, cmd, msg;
  } cases[] = {
      {"no host event", false, "", "1001",
       "raised: The host of this action does not handle loading the transaction", "",
       "The host of this action does not handle loading the transaction,"},
      {"the host showed the record itself", true, "sales", "1001", "load,sales,pop,", "", ""},
      {"no record", true, "Sales", "0", "load,sales,pop,recordid=0", "",
       "Recordid not available to load the transaction.,"},
      {"an empty record id", true, "", "", "load,sales,pop,recordid=", "",
       "Recordid not available to load the transaction.,"},
      {"a record", true, "loaded", "1001", "load,sales,pop,recordid=1001",
       "{\"cmd\":\"loadtstruct\",\"cmdval\":\"sales\",\"showin\":\"pop\",\"pname\":\"recordid\","
       "\"pvalue\":\"1001\"},",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    act->CoreParser->RegisterVar("recordid", 'c', c.recordid);
    std::string asked, node;
    if (c.assigned)
      act->LoadDataInAction = [&](const std::string& sname, IXMLNode fv) {
        asked = sname;
        node = fv ? fv.XML() : "none";
        return c.answer;
      };
    EXPECT_EQ(Run(Step("load transaction",
                       "<p><name>SALES</name><showin>popup</showin>"
                       "<fieldvalues><a n=\"x\" v=\"y\"/></fieldvalues></p>")),
              c.result);
    EXPECT_EQ(act->cmdnode, kCmd0 + c.cmd);
    EXPECT_EQ(act->msgnode, kMsg0 + c.msg);
    EXPECT_FALSE(act->Moved_To_Other_Page);
    if (c.assigned) {
      EXPECT_EQ(asked, "sales");
      EXPECT_NE(node.find("<a n=\"x\" v=\"y\"/>"), std::string::npos) << node;
    }
  }
}

// ---- access on a project database -------------------------------------------------

class ActionOpenAccess : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h25open"; }
  void Settings(TGeneralFunctions& g) override { KeepTrace(g); }
  void Prepare() override {
    Exec("insert into tstructs (name, caption, blobno) values ('sales', 'Sales', 1)");
    Exec("insert into tstructs (name, caption, blobno) values ('stock', 'Stock', 1)");
    Exec("insert into qnpages (name, caption, props, blobno) values ('home', 'Home', "
         "'<root><s1 cat=\"tstruct\" transid=\"sales\"/><v1 cat=\"iview\"/>"
         "<s2 cat=\"tstruct\" transid=\"stock\"/></root>', 1)");
    Exec("insert into qnpages (name, caption, props, blobno) values ('other', 'Other', '<root/>', 1)");
    Exec("insert into qnuseraccess (rname, sname, stype, blobno) values ('clerks', 'sales', 't', 1)");
    Exec("insert into qnuseraccess (rname, sname, stype, blobno) values ('clerks', 'home', 'p', 1)");
  }
  std::string Run(const std::string& task, const std::string& name) {
    act = std::make_unique<TDoCoreAction>(prov.get());
    doc = LoadXMLData("<root><act localnum=\"1\"><s op=\"5\" task=\"" + task + "\"><p><name>" + name +
                      "</name></p></s></act></root>");
    act->root = doc->DocumentElement().ChildNodes()[0];
    try {
      return act->Execute();
    } catch (const Exception& e) {
      return "raised: " + std::string(e.what());
    }
  }
  std::unique_ptr<TDoCoreAction> act;
  IXMLDocument doc;
};

TEST_P(ActionOpenAccess, RolesDecideWhetherTheStructureOrPageOpens) {
  const std::string noStructure = "raised: User does not have access to the structure...";
  const std::string noPage =
      "raised: Open/Load Page action failed since user does not have access to the page...";
  const struct {
    const char* roles;
    const char* task;
    const char* name;
    std::string result;
  } cases[] = {
      // "default" as a role of its own skips the test, in any case.
      {"default", "open tstruct", "nosuch", "open,nosuch,,"},
      {"Clerks, DEFAULT", "open tstruct", "stock", "open,stock,,"},
      {"default", "page open", "Other", "pageopen,Other"},
      // Only as part of a longer name it does not.
      {"nodefaults", "open tstruct", "sales", noStructure},
      {"defaulters", "page open", "home", noPage},
      {"", "open tstruct", "sales", noStructure},
      {"clerks", "open tstruct", "Sales", "open,sales,,"},
      {"clerks", "open tstruct", "stock", noStructure},
      {"sellers,clerks", "page load", "home", "pageload,home"},
      {"clerks", "page load", "other", noPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.roles) + " " + c.task + " " + c.name);
    gf->userroles = c.roles;
    EXPECT_EQ(Run(c.task, c.name), c.result);
    if (c.result.compare(0, 7, "raised:") == 0) {
      EXPECT_EQ(act->cmdnode, "{\"command\":[");
    }
  }
}

TEST_P(ActionOpenAccess, TheAccessAnswerIsKeptAndThePageStructuresTraced) {
  gf->userroles = "clerks";
  ASSERT_EQ(Run("open tstruct", "sales"), "open,sales,,");
  EXPECT_TRUE(act->tmpxml);
  ASSERT_EQ(Run("page open", "home"), "pageopen,home");
  EXPECT_TRUE(Traced("Structures in Page : sales,stock,"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ActionOpenAccess, ::testing::Values("postgre", "mysql"));

}  // namespace
