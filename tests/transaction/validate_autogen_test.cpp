// Auto-numbers through the validator on a real database: the number shown
// while a document is entered, the number the save takes, a prefix chosen by
// the value ":" + prefix or by setsequence, values given by a map, and the
// deferred numbering that queues its numbers for after the save.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/transaction/store_harness.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uValidate.h"

namespace {

using namespace storeharness;

// Each test fills the numbering table, calls Open, enters a document and then compares the store,
// the saved row and the table. Shown and taken numbers are told apart by whether lastno has moved.
class ValidateAutoGen : public StoreHarness {
 protected:
  // The base goes first because the statements below alter one of its tables and replace another.
  void Prepare() override {
    StoreHarness::Prepare();
    Exec("alter table sdhdr add docref varchar(30)");
    // The numbering rows of these tests, in place of the schema's own table.
    Exec("drop table sequence");
    Exec(
        "create table sequence (sequenceid bigint, transtype varchar(5), fieldname varchar(20), prefix varchar(30), "
        "prefixfield varchar(30), activesequence varchar(1), description varchar(50), lastno integer, "
        "noofdigits integer)");
  }
  // The row belongs to field docno of transaction sdoc. Despite its name, lastno is the next
  // number to give: 7 with 4 digits and prefix INV yields INV0007, and the save leaves 8 behind.
  void SeqRow(const std::string& prefix, const std::string& active, int lastno, int digits,
              const std::string& prefixfield = "") {
    Exec(
        "insert into sequence (sequenceid, transtype, fieldname, prefix, prefixfield, activesequence, lastno, "
        "noofdigits) values (1, 'sdoc', 'docno', '" +
        prefix + "', '" + prefixfield + "', '" + active + "', " + std::to_string(lastno) + ", " +
        std::to_string(digits) + ")");
  }
  // Sorted by prefix so that the text does not depend on the order in which a server returns rows.
  // Two rows read like "ALT,T,50|INV,F,7".
  std::string Sequences() { return Rows("select prefix, activesequence, lastno from sequence order by prefix"); }

  // The document with docno numbered and docref computed from it; a
  // validator over a new store, wired as the transaction engine wires it.
  void Open() {
    // The order below matters: the model comes first, the store is made over it, and the validator
    // is given both before its parser prepares the expression.
    sd = Def(DocXml("", Saved("docref", "c")));
    for (auto& f : sd->flds) f->Empty = true;
    pFld docno = sd->GetField("docno");
    // Set on the loaded model; a document with this mode would need a numbering definition in
    // a7/a41, or the loader would refuse it.
    docno->ModeofEntry = "autogenerate";
    // A fresh list replaces whatever the load left there, so docref is the only dependent.
    docno->deps = std::make_unique<TStringList>();
    docno->deps->Add("docref");
    s = NewStore(*sd);
    s->NewTrans = true;
    val = std::make_unique<TValidate>(prov.get());
    val->sdef = sd.get();
    val->SetStoreData(s.get());
    pFld docref = sd->GetField("docref");
    docref->ModeofEntry = "calculate";
    docref->cexp = "docno";
    // Prepare belongs to the parser of this validator, and Exprn keeps its result, so the field is
    // tied to val from here on.
    docref->Exprn = val->Parser->Prepare("docno");
    // The way back from the store: when a save settles the number, the validator is called and
    // docref can follow docno. It goes through the member val, which must be alive during Save.
    s->RefreshAutoGen = [this](TXDS* m, const std::string& f, const std::string& v) {
      return val->RefreshAutoGen(m, f, v);
    };
  }
  // The assertion leaves only this helper, so a test goes on after a failed validation and may
  // report further failures.
  void Enter(const std::string& docno) {
    Header(*s, docno, "1");
    Line(*s, 1, "pen", "2");
    ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  }
  // The placeholder is the connection number padded to four digits followed by the memo number
  // padded to three: connection 12 and memo 1 give 0012001. Longer numbers are not cut.
  std::string Provisional(int memo) const {
    std::string cno = std::to_string(mgr->Connection->ConnectNo);
    while (cno.size() < 4) cno = "0" + cno;
    std::string m = std::to_string(memo);
    while (m.size() < 3) m = "0" + m;
    return cno + m;
  }
  // Starts with memo number 1 and an empty queue, so the expected placeholder and queue position
  // are known.
  void Deferred() {
    gf->PostAutoGen = true;
    gf->AutoMemNo = 1;
    gf->AutoGenData = std::make_unique<TAutoGenList>();
  }
  const TAutoGenRec& Queued(size_t i) const { return *(*gf->AutoGenData)[i]; }

  // Destroyed in reverse: the validator goes first, then the store, then the model that both point
  // to.
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TestStore> s;
  std::unique_ptr<TValidate> val;
};

// The number seen during entry is not reserved. With lastno raised from 7 to 9 in between, the
// save takes INV0009 and moves the row to 10; docref and the parser's variable change along with
// it.
TEST_P(ValidateAutoGen, EnteringShowsTheNextNumberAndTheSaveTakesItsOwn) {
  SeqRow("INV", "T", 7, 4);
  Open();
  Enter("");
  EXPECT_EQ(s->GetFieldValue("docno", 1), "INV0007");
  EXPECT_EQ(s->GetFieldValue("docref", 1), "INV0007");
  EXPECT_EQ(Sequences(), "INV,T,7") << "only shown while entering";

  // Another document took numbers meanwhile: the save numbers at save time
  // and its dependent field follows in the same row.
  Exec("update sequence set lastno = 9");
  Save(*s);
  EXPECT_EQ(Rows("select docno, docref from sdhdr"), "INV0009,INV0009");
  EXPECT_EQ(Sequences(), "INV,T,10");
  EXPECT_EQ(val->Parser->GetVarValue("docno"), "INV0009");
}

TEST_P(ValidateAutoGen, AColonValueChoosesThePrefixAndShowsItsNumber) {
  SeqRow("INV", "T", 7, 4);
  SeqRow("ALT", "F", 50, 3);
  Open();
  Enter(":ALT");
  EXPECT_EQ(s->GetFieldValue("docno", 1), "ALT050");
  // Choosing a prefix takes effect at once, as ALT becomes active and INV inactive, but lastno
  // stays at 50 until the save. The choice is also stored for the user in usersequence.
  EXPECT_EQ(Sequences(), "ALT,T,50|INV,F,7");
  EXPECT_EQ(Rows("select transtype, fieldname, uname, prefix from usersequence"), "sdoc,docno,ravi,ALT");
  Save(*s);
  EXPECT_EQ(Rows("select docno from sdhdr"), "ALT050");
  EXPECT_EQ(Sequences(), "ALT,T,51|INV,F,7");
}

TEST_P(ValidateAutoGen, SetSequenceInAnExpressionChangesThePrefix) {
  SeqRow("INV", "T", 7, 4);
  SeqRow("ALT", "F", 50, 3);
  Open();
  ASSERT_TRUE(val->Parser->Evaluate("setsequence({docno},{ALT})")) << val->Parser->ErrorMsg;
  EXPECT_EQ(Sequences(), "ALT,T,50|INV,F,7");
  // Asks for the number without using it up: the row still holds 50 at the end of the test.
  EXPECT_EQ(s->GetLastNo("docno", true), "ALT050");

  // setextsequence names the transaction whose rows number the field.
  Exec(
      "insert into sequence (transtype, fieldname, prefix, prefixfield, activesequence, lastno, noofdigits) "
      "values ('other', 'docno', 'OTH', '', 'F', 3, 2)");
  ASSERT_TRUE(val->Parser->Evaluate("setextsequence({other},{docno},{OTH})")) << val->Parser->ErrorMsg;
  EXPECT_EQ(s->GetLastNo("docno", true), "OTH03");
  EXPECT_EQ(Rows("select activesequence from sequence where transtype = 'other'"), "T");

  // Without a field name nothing changes.
  ASSERT_TRUE(val->Parser->Evaluate("setsequence({},{INV})")) << val->Parser->ErrorMsg;
  // ALT and OTH are both active, since activating a prefix affects only the rows of its own
  // transaction.
  EXPECT_EQ(Sequences(), "ALT,T,50|INV,F,7|OTH,T,3");
}

TEST_P(ValidateAutoGen, ANumberGivenByAMapIsKept) {
  SeqRow("INV", "T", 7, 4);
  Open();
  Deferred();
  // Must be set before the document is entered, because it is during validation that the given
  // number is noted in NoAutoGenStr and queued as "mod".
  val->FromMap = true;
  Enter("EXT-1");
  EXPECT_EQ(s->NoAutoGenStr, ";docno;");
  ASSERT_EQ(gf->AutoGenData->size(), 1u);
  EXPECT_EQ(Queued(0).RType, "mod");
  EXPECT_EQ(Queued(0).Value, "EXT-1");
  EXPECT_EQ(Queued(0).FieldName, "docno");
  // Deferral is switched off so that the save runs in the direct mode. Even there EXT-1 is kept
  // and lastno stays at 7.
  gf->PostAutoGen = false;
  Save(*s);
  EXPECT_EQ(Rows("select docno from sdhdr"), "EXT-1");
  EXPECT_EQ(Sequences(), "INV,T,7");
}

TEST_P(ValidateAutoGen, DeferredNumbersAreProvisionalAndQueued) {
  SeqRow("INV", "T", 7, 4);
  Open();
  Deferred();
  Enter("");
  // Deferral does not change what entry shows; the placeholder replaces the number only on saving,
  // and only then is a record queued.
  EXPECT_EQ(s->GetFieldValue("docno", 1), "INV0007") << "entering only shows the number";
  EXPECT_TRUE(gf->AutoGenData->empty());
  Save(*s);
  EXPECT_EQ(Rows("select docno from sdhdr"), Provisional(1));
  EXPECT_EQ(Sequences(), "INV,T,7") << "the number is given after the save";
  ASSERT_EQ(gf->AutoGenData->size(), 1u);
  const TAutoGenRec& a = Queued(0);
  EXPECT_EQ(a.RType, "auto");
  EXPECT_EQ(a.MemNo, Provisional(1));
  EXPECT_EQ(a.Prefix, "INV");
  EXPECT_TRUE(a.Active);
  EXPECT_EQ(a.PrefixField, "");
  EXPECT_EQ(LowerCase(a.TableName), "sdhdr");
  // The record id ties the queued entry to the saved row, so the final number can later be put in
  // the right place.
  EXPECT_EQ(std::to_string(a.RecordId), Rows("select sdhdrid from sdhdr"));
  EXPECT_EQ(gf->AutoMemNo, 2);
  gf->PostAutoGen = false;
}

TEST_P(ValidateAutoGen, ADeferredDynamicPrefixQueuesItsSpecification) {
  // The row has no prefix of its own and names pin as the field that supplies it.
  SeqRow("", "T", 1, 0, "pin");
  Open();
  Deferred();
  Header(*s, "", "1");
  // After the colon come prefix, first number and digits: BR, 100 and 5 show BR00100. The document
  // is entered by hand here because Enter does not fill pin.
  s->SubmitValue("pin", 1, ":BR,100,5", "", 0, 0, 0);
  Line(*s, 1, "pen", "2");
  ASSERT_TRUE(val->FillAndValidate(false)) << val->ErrorStr;
  EXPECT_EQ(s->GetFieldValue("docno", 1), "BR00100");
  EXPECT_EQ(Rows("select count(*) from sequence"), "1") << "only shown: no row made";
  Save(*s);
  EXPECT_EQ(Rows("select docno from sdhdr"), Provisional(1));
  // The save creates the row for BR and already counts its first number, so lastno is 101 although
  // the document itself carries the placeholder.
  EXPECT_EQ(Rows("select activesequence, description, lastno, noofdigits from sequence where prefix = 'BR'"),
            "F,~dynamic prefix,101,5");
  ASSERT_EQ(gf->AutoGenData->size(), 1u);
  const TAutoGenRec& a = Queued(0);
  EXPECT_EQ(a.RType, "auto");
  EXPECT_EQ(a.Prefix, "BR");
  // The specification is queued without its colon, next to the bare prefix.
  EXPECT_EQ(a.PrefixField, "BR,100,5");
  EXPECT_FALSE(a.Active);
  EXPECT_EQ(a.MemNo, Provisional(1));
  gf->PostAutoGen = false;
}

INSTANTIATE_TEST_SUITE_P(Servers, ValidateAutoGen, ::testing::Values("postgre", "mysql"));

}  // namespace
