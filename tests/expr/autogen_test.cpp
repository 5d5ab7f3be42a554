// Auto-numbered fields written into saved rows from the sequence table, on
// both servers: the number format, the active row, dynamic prefixes, the
// parent's number, and two sessions numbering the same field at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/uGeneralFunctions.h"
#include "expr/UParse.h"
#include "tests/store/store_fixture.h"

namespace {

class AutoNumbers : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h5auto"; }
  void Prepare() override {
    // The numbering rows of these tests, in place of the schema's own table.
    Exec("drop table sequence");
    Exec("create table sequence (sequenceid numeric(16), prefix varchar(30), transtype varchar(20), "
         "fieldname varchar(30), activesequence varchar(1), description varchar(60), "
         "prefixfield varchar(30), lastno numeric(10), noofdigits numeric(2), "
         "constraint sequence_uq unique (transtype, fieldname, prefix, prefixfield))");
    Exec("create table sinv (sinvid numeric(16), docno varchar(30))");
    for (int id = 1; id <= 3; ++id) Exec("insert into sinv values (" + std::to_string(id) + ", null)");
  }
  void SequenceRow(int id, const std::string& prefix, int lastno, const std::string& digits,
                   const std::string& active = "F", const std::string& prefixfield = "") {
    Exec("insert into sequence values (" + std::to_string(id) + ", '" + prefix +
         "', 'SInv', 'DocNo', '" + active + "', 'x', '" + prefixfield + "', " +
         std::to_string(lastno) + ", " + digits + ")");
  }
  static std::unique_ptr<TAutoGenRec> Record(int64_t recordId, const std::string& prefix,
                                             bool active = false) {
    auto r = std::make_unique<TAutoGenRec>();
    r->Transid = "sinv";
    r->FieldName = "docno";
    r->Prefix = prefix;
    r->TableName = "sinv";
    r->RType = "auto";
    r->RecordId = recordId;
    r->Active = active;
    return r;
  }
  std::string DocNo(int id) {
    return db->Value("select docno from sinv where sinvid = " + std::to_string(id));
  }
  std::string LastNo(const std::string& prefix) {
    return db->Value("select lastno from sequence where prefix = '" + prefix + "'");
  }
};

TEST_P(AutoNumbers, PrefixZerosAndRunningNumber) {
  struct Case {
    const char* name;
    int lastno;
    const char* digits;
    const char* number;
    const char* next;
  } cases[] = {
      {"padded to the width", 42, "5", "INV00042", "43"},
      {"wider than the width", 123456, "5", "INV123456", "123457"},
      {"no width", 7, "null", "INV7", "8"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("delete from sequence");
    SequenceRow(1, "INV", c.lastno, c.digits);
    TEVAL e(prov.get());
    auto rec = Record(++id, "INV");
    e.AutoGenPost(rec.get(), prov.get());
    EXPECT_EQ(rec->Value, c.number);
    EXPECT_EQ(DocNo(id), c.number);
    EXPECT_EQ(LastNo("INV"), c.next);
  }
}

TEST_P(AutoNumbers, RowChoiceParentAndMissingRow) {
  SequenceRow(1, "OLD", 7, "3", "T");
  SequenceRow(2, "INV", 50, "3");
  TEVAL e(prov.get());

  // The active row counts whatever its prefix; the number carries the record's.
  auto active = Record(1, "NEW", true);
  e.AutoGenPost(active.get(), prov.get());
  EXPECT_EQ(DocNo(1), "NEW007");
  EXPECT_EQ(LastNo("OLD"), "8");
  EXPECT_EQ(LastNo("INV"), "50");

  // No row for the prefix: the column is written empty and nothing counts.
  Exec("update sinv set docno = 'was' where sinvid = 2");
  auto missing = Record(2, "XYZ");
  e.AutoGenPost(missing.get(), prov.get());
  EXPECT_EQ(missing->Value, "");
  EXPECT_EQ(DocNo(2), "");

  // A field that repeats its parent's number takes the parent record's value.
  gf->AutoGenData = std::make_unique<TAutoGenList>();
  auto parent = Record(0, "");
  parent->Transid = "sord";
  parent->FieldName = "orderno";
  parent->Value = "ORD-9";
  gf->AutoGenData->push_back(std::move(parent));
  auto child = Record(3, "");
  child->RType = "copy";
  child->ParentTransid = "sord";
  child->ParentFldName = "orderno";
  e.AutoGenPost(child.get(), prov.get());
  EXPECT_EQ(DocNo(3), "ORD-9");
  child->ParentFldName = "OrderNo";  // matched exactly
  e.AutoGenPost(child.get(), prov.get());
  EXPECT_EQ(DocNo(3), "");
}

TEST_P(AutoNumbers, DynamicPrefixGetsItsOwnRow) {
  SequenceRow(1, "", 1, "0", "T", "branch,100,4");
  TEVAL e(prov.get());
  auto first = Record(1, "NY", true);
  first->PrefixField = "branch,100,4";
  e.AutoGenPost(first.get(), prov.get());
  EXPECT_EQ(first->Value, "NY0100");
  EXPECT_EQ(LastNo("NY"), "101");
  EXPECT_EQ(db->Value("select description from sequence where prefix = 'NY'"), "~dynamic prefix");

  auto second = Record(2, "NY", true);
  second->PrefixField = "branch,100,4";
  e.AutoGenPost(second.get(), prov.get());
  EXPECT_EQ(DocNo(2), "NY0101");
  EXPECT_EQ(LastNo("NY"), "102");

  // Without a start and a width: from 1, no zeros.
  auto plain = Record(3, "LA", true);
  plain->PrefixField = "branch";
  e.AutoGenPost(plain.get(), prov.get());
  EXPECT_EQ(DocNo(3), "LA1");
  EXPECT_EQ(LastNo("LA"), "2");
  // The field's own row is not counted on.
  EXPECT_EQ(db->Value("select lastno from sequence where sequenceid = 1"), "1");
}

TEST_P(AutoNumbers, NamesFromTheRecordPassTheIdentifierCheck) {
  SequenceRow(1, "INV", 1, "0");
  TEVAL e(prov.get());
  auto badSchema = Record(1, "INV");
  badSchema->Schema = "x;drop table sinv;";
  EXPECT_THROW(e.AutoGenPost(badSchema.get(), prov.get()), EUnsafeIdentifier);
  auto badTable = Record(1, "INV");
  badTable->TableName = "sinv where 1=1 --";
  EXPECT_THROW(e.AutoGenPost(badTable.get(), prov.get()), EUnsafeIdentifier);
  // A quote in a value is only a value.
  auto quoted = Record(1, "IN'V");
  e.AutoGenPost(quoted.get(), prov.get());
  EXPECT_EQ(DocNo(1), "");
  EXPECT_EQ(LastNo("INV"), "1");
}

// A second session asking for the same field's number waits for the first
// one's transaction and then gets the next number.
TEST_P(AutoNumbers, TwoSessionsInTransactionsGetDistinctNumbers) {
  SequenceRow(1, "INV", 42, "5");
  std::unique_ptr<TDBManager> mgr2;
  Connect(mgr2);
  ASSERT_FALSE(HasFatalFailure());
  TQnProvider prov2(mgr2.get());
  TEVAL e1(prov.get());
  TEVAL e2(&prov2);
  auto rec1 = Record(1, "INV");
  auto rec2 = Record(2, "INV");

  mgr->StartTransaction(Project());
  e1.AutoGenPost(rec1.get(), prov.get());
  EXPECT_EQ(rec1->Value, "INV00042");

  std::atomic<bool> done{false};
  std::string failure;
  mgr2->StartTransaction(Project());
  std::thread other([&] {
    try {
      e2.AutoGenPost(rec2.get(), &prov2);
      mgr2->Commit(Project());
    } catch (const std::exception& ex) {
      failure = ex.what();
    }
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(done) << "the second session did not wait for the row lock";
  mgr->Commit(Project());
  other.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(rec2->Value, "INV00043");
  EXPECT_EQ(DocNo(1), "INV00042");
  EXPECT_EQ(DocNo(2), "INV00043");
  EXPECT_EQ(LastNo("INV"), "44");
}

// A session whose transaction read the table before another session counted
// on still numbers on from what was committed.
TEST_P(AutoNumbers, NumbersFollowCommitsAfterEarlierReads) {
  SequenceRow(1, "", 1, "0", "T", "branch,1,3");
  SequenceRow(2, "NY", 5, "3", "F", "");
  std::unique_ptr<TDBManager> mgr2;
  Connect(mgr2);
  ASSERT_FALSE(HasFatalFailure());
  TQnProvider prov2(mgr2.get());
  TEVAL e1(prov.get());
  TEVAL e2(&prov2);

  mgr2->StartTransaction(Project());
  prov2.ExecSQL("select * from sequence", "", "", true);

  for (int id : {1, 2}) {
    auto rec = Record(id, "NY", true);
    rec->PrefixField = "branch,1,3";
    if (id == 1) {
      mgr->StartTransaction(Project());
      e1.AutoGenPost(rec.get(), prov.get());
      mgr->Commit(Project());
      EXPECT_EQ(rec->Value, "NY005");
    } else {
      e2.AutoGenPost(rec.get(), &prov2);
      mgr2->Commit(Project());
      EXPECT_EQ(rec->Value, "NY006");
    }
  }
  EXPECT_EQ(LastNo("NY"), "7");
}

INSTANTIATE_TEST_SUITE_P(Servers, AutoNumbers, ::testing::Values("postgre", "mysql"));

}  // namespace
