// Running document numbers on a real database: fixed, user and dynamic
// prefixes, the deferred provisional numbers, the renumbering of a number
// that is already taken, and two sessions numbering at once.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/transaction/store_harness.h"

namespace {

using namespace storeharness;

// Draws document numbers through GetLastNo and Save against a numbering table that each test fills
// itself. Prepare swaps in an empty table, SeqRow adds rows, and LastNo or a query shows how far a
// counter moved. With true as second argument GetLastNo only shows the next number; with false it
// takes it, which is done inside a transaction. In these rows lastno is the next number to hand
// out, not the last one used.
class StoreAutoGen : public StoreHarness {
 protected:
  void Prepare() override {
    StoreHarness::Prepare();
    // The numbering rows of these tests, in place of the schema's own table.
    Exec("drop table sequence");
    Exec("create table sequence (sequenceid bigint, transtype varchar(5), fieldname varchar(20), prefix varchar(30), "
         "prefixfield varchar(30), activesequence varchar(1), description varchar(50), lastno integer, "
         "noofdigits integer)");
    // The key leaves out sequenceid, so SeqRow can give every row the id 1; two rows for one field
    // must differ in prefix.
    Exec("create unique index sequence_u on sequence (transtype, fieldname, prefix)");
  }
  // prefixfield names the field whose value supplies the prefix, as pin does for the dynamic
  // prefix; it stays empty for a fixed one.
  void SeqRow(const std::string& prefix, const std::string& active, int lastno, int digits,
              const std::string& prefixfield = "") {
    Exec("insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno, "
         "noofdigits) values (1, 'sdoc', 'docno', '" +
         prefix + "', '" + prefixfield + "', '" + active + "', " + std::to_string(lastno) + ", " +
         std::to_string(digits) + ")");
  }
  std::string LastNo(const std::string& prefix) {
    return Rows("select lastno from sequence where prefix = '" + prefix + "'");
  }
};

TEST_P(StoreAutoGen, TheCounterIsPaddedAndNeverCut) {
  // 7 padded to 4 digits gives 0007; 12345 is longer than 4 and stays whole; 0 digits means no
  // padding.
  struct Case {
    int lastno, digits;
    const char* expected;
  } cases[] = {{7, 4, "INV0007"}, {12345, 4, "INV12345"}, {7, 0, "INV7"}};
  auto sd = Def(DocXml());
  for (const auto& c : cases) {
    // The cases share the prefix INV, so the row before must go or the unique index refuses the
    // next one.
    Exec("delete from sequence");
    SeqRow("INV", "T", c.lastno, c.digits);
    auto s = NewStore(*sd);
    EXPECT_EQ(s->GetLastNo("docno", true), c.expected);
    EXPECT_EQ(s->GetLastNo("DOCNO", true), c.expected) << "only shown: the row stays";
    EXPECT_EQ(LastNo("INV"), std::to_string(c.lastno));
  }
}

TEST_P(StoreAutoGen, ASaveNumbersTheNewRecordAndAdvancesTheActiveRow) {
  SeqRow("INV", "T", 7, 4);
  // An inactive row beside the active one, to show that a save leaves its counter alone.
  SeqRow("ALT", "F", 50, 2);
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  // The typed number does not survive the save: docno is numbered all the same and becomes
  // INV0007.
  Header(*s, "typed", "1");
  Save(*s);
  EXPECT_EQ(Rows("select docno from sdhdr"), "INV0007");
  EXPECT_EQ(LastNo("INV"), "8");
  EXPECT_EQ(LastNo("ALT"), "50");

  // An excluded field keeps its value; taken back, it is numbered again.
  auto t = NewStore(*sd);
  Header(*t, "KEEP-1", "1");
  t->NoAutoGen("docno");
  // The second call adds nothing; the list holds the name once, between semicolons, and removing
  // it leaves a single semicolon.
  t->NoAutoGen("docno");
  EXPECT_EQ(t->NoAutoGenStr, ";docno;");
  t->RemoveNoAutoGen("docno");
  EXPECT_EQ(t->NoAutoGenStr, ";");
  t->NoAutoGenStr = ";docno;";
  Save(*t);
  EXPECT_EQ(Rows("select docno from sdhdr order by docno"), "INV0007|KEEP-1");
}

TEST_P(StoreAutoGen, AUserPrefixWinsOverTheActiveRowAndSetPrefixStaysInTheCallersTransaction) {
  SeqRow("INV", "T", 7, 4);
  SeqRow("ALT", "F", 50, 3);
  // The case differs on purpose: the user is stored as RAVI while the store runs as ravi, and the
  // prefix as alt while the sequence row says ALT. The number still comes out as ALT050, 50 padded
  // to 3 digits.
  Exec("insert into usersequence values ('sdoc', 'docno', 'RAVI', 'alt')");
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  EXPECT_EQ(s->GetUserActivePrefix("sdoc", "docno"), "alt") << "user names differ only in case";
  EXPECT_EQ(s->GetLastNo("docno", true), "ALT050");

  // With no user row left, the count of 0 after the rollback proves that the row written by
  // SetPrefix was undone too.
  Exec("delete from usersequence");
  auto t = NewStore(*sd);
  mgr->StartTransaction(Project());
  t->SetPrefix("", "docno", "ALT");
  EXPECT_TRUE(mgr->InTransaction()) << "never commits on its own";
  mgr->RollBack(Project());
  EXPECT_EQ(Rows("select prefix, activesequence from sequence order by prefix"), "ALT,F|INV,T");
  EXPECT_EQ(Rows("select count(*) from usersequence"), "0");

  // The same call, now committed: it moves the active flag from INV to ALT and stores the user's
  // own prefix.
  InTransaction([&] { t->SetPrefix("", "docno", "ALT"); });
  EXPECT_EQ(Rows("select prefix, activesequence from sequence order by prefix"), "ALT,T|INV,F");
  EXPECT_EQ(Rows("select transtype, fieldname, uname, prefix from usersequence"), "sdoc,docno,ravi,ALT");
  EXPECT_EQ(t->GetLastNo("docno", true), "ALT050");
}

TEST_P(StoreAutoGen, ADynamicPrefixRowIsMadeOnceAndThenCounts) {
  SeqRow("", "T", 1, 0, "pin");
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  // The value is read as prefix BR, first number 100 and 5 digits, hence BR00100, although the row
  // itself says 1 and 0.
  s->SubmitValue("pin", 1, ":BR,100,5", "", 0, 0, 0);
  EXPECT_EQ(s->GetLastNo("docno", true), "BR00100");
  EXPECT_EQ(Rows("select count(*) from sequence"), "1") << "only shown: no row made";
  std::string first, second;
  InTransaction([&] {
    first = s->GetLastNo("docno", false);
    second = s->GetLastNo("docno", false);
  });
  EXPECT_EQ(first, "BR00100");
  EXPECT_EQ(second, "BR00101");
  // The first call made the row and the second counted on it: 100 and 101 are used, so 102 is
  // next. The new row is not the active one.
  EXPECT_EQ(Rows("select activesequence, description, lastno, noofdigits from sequence where prefix = 'BR'"),
            "F,~dynamic prefix,102,5");
}

TEST_P(StoreAutoGen, DeferredNumbersAreProvisionalAndQueuedOnTheStructuresTable) {
  Exec("create table myseq (sequenceid bigint, transtype varchar(5), fieldname varchar(20), prefix varchar(30), "
       "prefixfield varchar(30), activesequence varchar(1), description varchar(50), lastno integer, "
       "noofdigits integer)");
  Exec("insert into myseq (transtype, fieldname, prefix, prefixfield, activesequence, lastno, noofdigits) values "
       "('sdoc', 'docno', 'M', '', 'T', 4, 2)");
  auto sd = Def(DocXml("", sdtest::Field("zyv_seqtable", "", "c")));
  auto s = NewStore(*sd);
  s->SubmitValue("zyv_seqtable", 1, "myseq", "", 0, 0, 0);
  // These three fields put GetLastNo into deferred mode: it hands out provisional numbers from
  // AutoMemNo on and queues an entry in AutoGenData for each.
  gf->PostAutoGen = true;
  gf->AutoMemNo = 1;
  gf->AutoGenData = std::make_unique<TAutoGenList>();
  const std::string cno = std::to_string(mgr->Connection->ConnectNo);
  // A provisional number is the connection number padded to 4 digits, then the running number in
  // 3: connection 12 gives 0012001, then 0012002. The size check keeps the unsigned subtraction
  // from wrapping when the connection number is longer than 4.
  const std::string pad = std::string(cno.size() < 4 ? 4 - cno.size() : 0, '0') + cno;
  EXPECT_EQ(s->GetLastNo("docno", false), pad + "001");
  EXPECT_EQ(s->GetLastNo("docno", false), pad + "002");
  ASSERT_EQ(gf->AutoGenData->size(), 2u);
  EXPECT_EQ((*gf->AutoGenData)[0]->FieldName, "docno");
  EXPECT_EQ((*gf->AutoGenData)[0]->Prefix, "M");
  EXPECT_TRUE((*gf->AutoGenData)[0]->Active);
  EXPECT_EQ(Rows("select lastno from myseq"), "4") << "no counter moves at save time";
  // Switched off so that the refusals below are checked with direct numbering.
  gf->PostAutoGen = false;

  // A named table must be a plain name of an existing table.
  for (const char* bad : {"nosuchseq", "sequence; drop table sdhdr"}) {
    auto b = NewStore(*sd);
    b->SubmitValue("zyv_seqtable", 1, bad, "", 0, 0, 0);
    EXPECT_THROW(b->GetLastNo("docno", true), Exception) << bad;
  }
}

TEST_P(StoreAutoGen, ANumberAlreadyTakenIsReplacedBeforeTheRowIsWritten) {
  SeqRow("INV", "T", 7, 4);
  // The counter still stands at 7 while INV0007 exists, so the first number the save draws
  // collides and it has to move on to 8.
  Exec("insert into sdhdr (sdhdrid, docno) values (1, 'INV0007')");
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  Header(*s, "", "1");
  Save(*s);
  EXPECT_EQ(Rows("select docno from sdhdr order by docno"), "INV0007|INV0008");
  EXPECT_TRUE(Traced("Changed value of docno"));
  EXPECT_TRUE(Traced("to INV0008"));
}

TEST_P(StoreAutoGen, TwoSessionsNumberInTurn) {
  SeqRow("INV", "T", 1, 3);
  auto sd = Def(DocXml());
  auto s = NewStore(*sd);
  std::unique_ptr<TDBManager> other;
  Connect(other);
  // A fatal assertion inside Connect only leaves Connect, so the test must stop here itself before
  // it uses a connection that was not made.
  ASSERT_FALSE(HasFatalFailure());
  auto oprov = std::make_unique<TQnProvider>(other.get());
  // The second session gets its own definition, because a definition holds row indexes that stores
  // write to and the two sessions run in different threads.
  TStructDef sd2(oprov.get(), "", "", "", LoadXMLData(DocXml()));
  TestStore s2(&sd2, sd2.Transid);
  s2.SetPrimaryTableName(sd2.PrimaryTable);
  s2.UserName = "ravi";

  mgr->StartTransaction(Project());
  EXPECT_EQ(s->GetLastNo("docno", false), "INV001");
  auto second = std::async(std::launch::async, [&] {
    other->StartTransaction(Project());
    std::string n = s2.GetLastNo("docno", false);
    other->Commit(Project());
    return n;
  });
  // Keep this an EXPECT: an ASSERT would leave the test before the commit, and the destructor of
  // the future would then wait for a thread that is itself waiting for that commit.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout)
      << "the second waits for the first's commit";
  mgr->Commit(Project());
  // The second session reads the counter only after the commit, so it gets 2 and leaves 3.
  EXPECT_EQ(second.get(), "INV002");
  EXPECT_EQ(LastNo("INV"), "3");
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreAutoGen, ::testing::Values("postgre", "mysql"));

}  // namespace
