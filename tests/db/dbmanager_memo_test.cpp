// Memo and blob values spread over rows, on PostgreSQL and MariaDB: how a
// value is cut into blobno rows, what the continuation rows copy, that the
// joined value comes back byte for byte, and what a failure leaves behind.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include <gtest/gtest.h>

#include "db/uDBManager.h"
#include "core/uDialect.h"
#include "platform/rtl/FileUtils.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/support/TestSupport.h"

namespace {

// The UTF-8 byte order mark.
const std::string kBom = "\xEF\xBB\xBF";

// Each test starts with table t holding one row, name 'a' and blobno 1, on the server named by the
// parameter. The manager under test and the checking selects share one driver connection,
// rec->dbx, so a check also sees what an open transaction has written.
class DBManagerMemo : public qntest::TempStartFolder,
                      public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    kind = GetParam();
    db = std::make_unique<dbmtest::ProjectDb>(kind, false);
    ASSERT_TRUE(db->Present()) << "run the tests through scripts/test";
    // The piece files must land here and nowhere else.
    tmp = Dir() / "tmp";
    std::filesystem::create_directory(tmp);
    // An unset TMPDIR is remembered as an empty string, and TearDown then unsets it again. The
    // variable belongs to the whole process, so it must not leak into the next test.
    oldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp.c_str(), 1);

    // The connection record is attached directly, without ConnectToDatabase, so the dialect, the
    // kind and the log path have to be set by hand here.
    rec = dbmtest::AttachRecord(mgr, "memo", kind, db->ProjectParams());
    gf = mgr.gf;
    ApplyDialect(*gf, kind);
    gf->dbase = kind;
    gf->IsService = true;
    gf->StartPath = StartPath();
    gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";

    // The memo and blob columns take the type of the server. numeric(3) lets blobno count up to
    // 999.
    Exec("create table t (name varchar(15), caption varchar(50), props " +
         std::string(Pg() ? "text" : "longtext") + ", img " + (Pg() ? "bytea" : "longblob") +
         ", blobno numeric(3), updatedon " + (Pg() ? "timestamp" : "datetime") + ")");
    Exec("insert into t (name, caption, blobno, updatedon) values ('a', 'Caption A', 1, "
         "'2024-12-25 10:30:05')");
  }
  void TearDown() override {
    if (oldTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", oldTmp.c_str(), 1);
    qntest::TempStartFolder::TearDown();
  }

  bool Pg() const { return kind == "postgre"; }
  // Goes past the manager to the driver connection, so that setting up and checking do not depend
  // on the methods under test.
  void Exec(const std::string& sql) { rec->dbx->Execute(sql, {}); }
  // One text per row in blobno order, from a select of one column.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    auto r = rec->dbx->Execute(sql, {});
    for (int i = 0; i < r->RowCount(); ++i) out.emplace_back(r->Value(i, 0));
    return out;
  }
  // Counts bytes, not characters, because the limit of a piece is in bytes. A null shows as -1 and
  // so differs from an empty value, which shows as 0.
  std::vector<std::string> Lengths(const std::string& col) {
    return Column("select coalesce(octet_length(" + col + "), -1) from t where name='a' order by blobno");
  }
  // The writers that take a file want its full path, while WriteFile takes a name within the start
  // folder.
  std::string File(const std::string& name, const std::string& content) {
    WriteFile(name, content);
    return StartPath() + name;
  }
  bool TmpEmpty() const { return std::filesystem::is_empty(tmp); }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  std::string kind, oldTmp;
  std::unique_ptr<dbmtest::ProjectDb> db;
  std::filesystem::path tmp;
  // Declared after db and therefore destroyed before it, so the manager is gone while the database
  // is still there.
  TDBManager mgr;
  TGeneralFunctions* gf = nullptr;
  pConnection rec = nullptr;
};

// A text of n bytes without blanks at its ends, so that trimming leaves it.
std::string Text(size_t n) {
  std::string s;
  // The cycle of 26 letters does not divide 30000, so pieces begin differently: the second at 'w'
  // (30000 % 26 = 22), the third at 's'. Swapped or repeated pieces would show in the joined
  // value.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST_P(DBManagerMemo, ValueSizesGiveTheRowsOfThirtyThousandBytePieces) {
  struct Case {
    size_t size;
    std::vector<std::string> lengths;
  };
  // 65000 bytes make two full pieces and a rest of 5000. An empty value still has its one row,
  // with an empty text or blob and not a null, which would show as -1.
  const Case cases[] = {
      {29999, {"29999"}},
      {30000, {"30000", "0"}},  // a full piece is always followed by one more
      {65000, {"30000", "30000", "5000"}},
      {0, {"0"}},
  };
  for (const bool blob : {false, true}) {
    // The cases run over the same record without clearing it, so going from 65000 to 0 also checks
    // that rows 2 and 3 disappear.
    for (const Case& c : cases) {
      SCOPED_TRACE((blob ? "blob " : "memo ") + std::to_string(c.size));
      const std::string value = Text(c.size);
      const std::string f = File("in.txt", value);
      if (blob)
        mgr.WriteBlob("img", "t", "name='a'", f);
      else
        mgr.WriteMemo("props", "t", "name='a'", f);
      EXPECT_EQ(Lengths(blob ? "img" : "props"), c.lengths);
      EXPECT_EQ(Column("select blobno from t where name='a' order by blobno").size(), c.lengths.size());
      std::string back;
      if (blob) {
        mgr.ReadBlob("img", "t", "name='a'", StartPath() + "out.bin");
        back = ReadFile("out.bin");
      } else {
        mgr.ReadMemo("props", "t", "name='a'", back);
      }
      EXPECT_EQ(back, value);
    }
  }
  EXPECT_TRUE(TmpEmpty()) << "piece files stay behind";
}

TEST_P(DBManagerMemo, OverwritingKeepsOnlyTheNewRowsUnlessAppending) {
  // Each piece has a letter of its own, so the joined value tells which rows were kept and which
  // were replaced.
  const std::string four = std::string(30000, 'A') + std::string(30000, 'B') +
                           std::string(30000, 'C') + std::string(10000, 'D');
  const std::string two = std::string(30000, 'x') + std::string(100, 'y');
  mgr.WriteMemo("props", "t", "name='a'", File("four.txt", four));
  ASSERT_EQ(Lengths("props").size(), 4u);

  // The shorter value needs two rows; rows 3 and 4 of the old one have to go, or reading would
  // join them to the new value.
  mgr.WriteMemo("props", "t", "name='a'", File("two.txt", two));
  EXPECT_EQ(Lengths("props"), (std::vector<std::string>{"30000", "100"}));
  std::string back;
  mgr.ReadMemo("props", "t", "name='a'", back);
  EXPECT_EQ(back, two);

  mgr.WriteMemo("props", "t", "name='a'", File("four.txt", four));
  // With true as the last argument, the rows beyond the new value stay. The new pieces still go
  // into rows 1 and 2 and not behind the old value, so the result is x, y, C, D.
  mgr.WriteMemo("props", "t", "name='a'", File("two.txt", two), true);
  EXPECT_EQ(Lengths("props"), (std::vector<std::string>{"30000", "100", "30000", "10000"}));
  back.clear();
  mgr.ReadMemo("props", "t", "name='a'", back);
  EXPECT_EQ(back, two + std::string(30000, 'C') + std::string(10000, 'D'));
}

TEST_P(DBManagerMemo, LaterRowsRepeatTheOtherColumnsOfRowOne) {
  // A stray second row with other values must not be what is copied.
  Exec("insert into t (name, caption, blobno, updatedon) values ('a', 'stale', 2, "
       "'2001-01-01 00:00:00')");
  // Makes three rows. Row 2 has to lose its 'stale' values, and row 3 is new.
  mgr.WriteBlob("img", "t", "name='a'", File("in.bin", Text(65000)));
  // The two servers print a timestamp in different ways, so each formats it to the same text.
  const std::string stamp = Pg() ? "to_char(updatedon, 'YYYY-MM-DD HH24:MI:SS')"
                                 : "date_format(updatedon, '%Y-%m-%d %H:%i:%s')";
  // The memo column was not written and is null in row 1, so the other rows must have a null there
  // as well, not an empty text.
  const auto rows = Column("select concat(name, '|', caption, '|', " + stamp + ", '|', "
                           "case when props is null then 'no memo' else 'memo' end) from t order by blobno");
  const std::string row = "a|Caption A|2024-12-25 10:30:05|no memo";
  EXPECT_EQ(rows, (std::vector<std::string>{row, row, row}));
}

TEST_P(DBManagerMemo, BinaryAndNonAsciiValuesComeBackByteForByte) {
  std::string bytes;
  // Within a block of 256 bytes i * 7 runs through all 256 byte values, zero included, and i / 256
  // shifts the pattern from one block to the next, so no two neighbouring blocks are alike.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 7 + i / 256) % 256);
  mgr.WriteBlob("img", "t", "name='a'", File("in.bin", bytes));
  mgr.ReadBlob("img", "t", "name='a'", StartPath() + "out.bin");
  EXPECT_EQ(ReadFile("out.bin"), bytes);

  // Three-byte characters that straddle the 30000-byte mark, and blanks and
  // line breaks that fall on a piece boundary.
  std::string text = std::string(29999, 'x') + "東京" + std::string(29990, 'y') + " \r\n  " +
                     "Grüße, ça va? – ünïcödé";
  while (text.size() < 65000) text += " Grüße 東京\n";
  // The loop ends on a line break, which trimming would take away; with this end the text comes
  // back whole.
  text += "end";
  // The mark in front and the line break behind are there to be removed: the value read back has
  // neither.
  mgr.WriteMemo("props", "t", "name='a'", File("in.txt", kBom + text + "\r\n"));
  std::string back;
  mgr.ReadMemo("props", "t", "name='a'", back);
  EXPECT_EQ(back, text) << "the family stores memo text without mark and outer blanks";
  // The reader that writes a file puts the mark in front again, the one that fills a string does
  // not.
  mgr.ReadMemo("props", "t", "name='a'", StartPath() + "out.txt");
  EXPECT_EQ(ReadFile("out.txt"), kBom + text);
  // Just the upper limit is checked. 東 takes bytes 30000 to 30002, so a piece that keeps the
  // character whole ends at 29999.
  for (const std::string& len : Lengths("props")) EXPECT_LE(std::stoi(len), 30000);
  EXPECT_TRUE(TmpEmpty());
}

TEST_P(DBManagerMemo, NothingStoredGivesEmptyResults) {
  // With no row found, the string reader leaves the caller's string as it was.
  std::string stm = "kept";
  mgr.ReadMemo("props", "t", "name='none'", stm);
  EXPECT_EQ(stm, "kept");
  // The file reader does create its file, but an empty one without the byte order mark.
  mgr.ReadMemo("props", "t", "name='none'", StartPath() + "m.txt");
  EXPECT_TRUE(FileExists(StartPath() + "m.txt"));
  EXPECT_EQ(ReadFile("m.txt"), "");
  mgr.ReadBlob("img", "t", "name='none'", StartPath() + "b.bin");
  EXPECT_EQ(ReadFile("b.bin"), "");
  WriteFile("h.bin", "old");
  // Reading with true, the form for a value held whole in one row, leaves no file when there is no
  // row, not even the one that was there before.
  mgr.ReadBlob("img", "t", "name='none'", StartPath() + "h.bin", true);
  EXPECT_FALSE(FileExists(StartPath() + "h.bin"));
  // The stream writer writes only into a record that exists.
  mgr.WriteMemo("props", "t", "name='none'", std::string("x"), 0);
  // The writer updates and does not insert, so a condition that fits no row stores nothing and
  // raises nothing.
  EXPECT_EQ(Column("select count(*) from t where name='none'"), (std::vector<std::string>{"0"}));
}

TEST_P(DBManagerMemo, HugeBlobKeepsTheWholeFileInRowOne) {
  // Starts from three rows, so that the write below has continuation rows to remove.
  mgr.WriteBlob("img", "t", "name='a'", File("in.bin", Text(65000)));
  const std::string big = Text(70001);
  // With true the file is not cut: row 1 takes all 70001 bytes, and the later rows go, as their
  // bytes would no longer belong to the value.
  mgr.WriteBlob("img", "t", "name='a'", File("big.bin", big), true);
  EXPECT_EQ(Lengths("img"), (std::vector<std::string>{"70001"}));
  mgr.ReadBlob("img", "t", "name='a'", StartPath() + "out.bin", true);
  EXPECT_EQ(ReadFile("out.bin"), big);
}

TEST_P(DBManagerMemo, StreamAndClobWritersFillEveryRowOfTheCondition) {
  Exec("insert into t (name, caption, blobno) values ('a', 'Caption A', 2)");
  // With 0 as the last argument the text is the value itself and not a file name. It goes uncut
  // into both rows that fit the condition, and blobno does not matter.
  mgr.WriteMemo("props", "t", "name='a'", std::string("same text"), 0);
  EXPECT_EQ(Column("select props from t where name='a' order by blobno"),
            (std::vector<std::string>{"same text", "same text"}));
  // The condition alone picks the rows here as well, so naming blobno restricts the write to one
  // row.
  mgr.WriteCLOB("props", "t", "name='a' and blobno=2", "clob ü");
  mgr.WriteCLOB("props", "t", "name='a' and blobno=1", "");  // writes nothing
  EXPECT_EQ(Column("select props from t where name='a' order by blobno"),
            (std::vector<std::string>{"same text", "clob ü"}));
  EXPECT_THROW(mgr.WriteCLOB("nosuch", "t", "name='a'", "x"), Exception);
}

TEST_P(DBManagerMemo, ParameterisedReaderSetsParametersByTypeLetter) {
  mgr.WriteMemo("props", "t", "name='a'", File("in.txt", Text(31000)));
  std::vector<std::string> trace;
  // The trace is kept to check at the end what the reader reports about its parameters.
  gf->DoDebug->Msg = [&](const std::string& s) { trace.push_back(s); };
  std::string stm;
  // Values are separated by commas, and each has one type letter at the same place: c for text, n
  // for a number, d for a date. The first value belongs to :n, the second to :c.
  mgr.ReadMemo("props", "t", "name=:n and caption=:c", "a,Caption A", "cc", stm);
  EXPECT_EQ(stm, Text(31000));
  std::string one;
  mgr.ReadMemo("props", "t", "name=:n", "a", "c", one);
  EXPECT_EQ(one, Text(31000));
  std::string numbered;
  // Row 2 alone gives the bytes from 30000 on, the last 1000 of the 31000.
  mgr.ReadMemo("props", "t", "name=:n and blobno=:b", "a,2", "cn", numbered);
  EXPECT_EQ(numbered, Text(31000).substr(30000));
  std::string dated;
  // The date is written day first and with its time, and it must equal the stamp set in SetUp. Row
  // 2 repeats that stamp, so it is the condition on blobno that leaves it out and gives the first
  // 30000 bytes.
  mgr.ReadMemo("props", "t", "name=:n and updatedon=:d and blobno<:b", "a,25/12/2024 10:30:05,2", "cdn",
               dated);
  EXPECT_EQ(dated, Text(30000));
  // Parts after the first empty one are not used.
  std::string firstOnly;
  // The list ends at the empty part, so the second type letter and the word behind the empty part
  // have no effect.
  mgr.ReadMemo("props", "t", "name=:n", "a,,ignored", "cc", firstOnly);
  EXPECT_EQ(firstOnly, Text(31000));
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Paramval : a,Caption A"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "ParamTYpe : cc"), trace.end());
}

TEST_P(DBManagerMemo, CompressedDefinitionsComeBackAsStoredBytes) {
  Exec(std::string("create table tstructs (name varchar(15), props ") + (Pg() ? "bytea" : "longblob") +
       ", blobno numeric(3))");
  // The three bytes are chosen for what text handling would do to them: 00 ends a C string, ff is
  // not valid UTF-8, and 20 is a blank at the end that trimming would remove.
  Exec(Pg() ? "insert into tstructs values ('a', '\\x00ff20'::bytea, 1)"
            : "insert into tstructs values ('a', x'00ff20', 1)");
  std::string b;
  mgr.ReadMemo("props", "tstructs", "name=:n", "a", "c", b);
  // The length is given because a string made from the literal alone would stop at the zero byte.
  EXPECT_EQ(b, std::string("\x00\xff\x20", 3)) << "compressed definitions are bytes, never trimmed";
}

// The whole write is one transaction of its own: a piece that cannot be
// written leaves the value that was stored before.
TEST_P(DBManagerMemo, AWriteFailingPartWayLeavesTheStoredValue) {
  mgr.WriteMemo("props", "t", "name='a'", File("old.txt", "old value"));
  mgr.WriteBlob("img", "t", "name='a'", File("old.bin", "old bytes"));
  // Row 2 of the record cannot be written.
  Exec("alter table t add constraint qn_one_row check (blobno < 2)");
  // Reads both values back, so that one comparison covers the memo and the blob.
  auto stored = [&] {
    std::string memo;
    mgr.ReadMemo("props", "t", "name='a'", memo);
    mgr.ReadBlob("img", "t", "name='a'", StartPath() + "back.bin");
    return memo + "|" + ReadFile("back.bin");
  };
  // 40000 bytes need two rows. Row 1 can be written and row 2 is refused, so the new first piece
  // is already in place when the write fails and has to be taken back.
  EXPECT_THROW(mgr.WriteMemo("props", "t", "name='a'", File("new.txt", Text(40000))), ESqlError);
  EXPECT_THROW(mgr.WriteBlob("img", "t", "name='a'", File("new.bin", Text(40000))), ESqlError);
  EXPECT_EQ(stored(), "old value|old bytes");
  // The transaction that the write opened must be closed after the failure, or the next statements
  // would run inside it.
  EXPECT_FALSE(mgr.InTransaction());
  // No continuation row is left behind either.
  EXPECT_EQ(Column("select count(*) from t"), (std::vector<std::string>{"1"}));

  // Inside the caller's transaction the caller's rollback decides.
  Exec("alter table t drop constraint qn_one_row");
  // Now both writes succeed, and the transaction was opened by the caller and not by the write.
  mgr.StartTransaction("memo");
  mgr.WriteMemo("props", "t", "name='a'", File("new.txt", Text(40000)));
  // The form that keeps the file whole in row 1 has to respect the caller's transaction in the
  // same way.
  mgr.WriteBlob("img", "t", "name='a'", File("new.bin", Text(10)), true);
  EXPECT_TRUE(mgr.InTransaction()) << "the write does not commit the caller's transaction";
  // Both new values go with the rollback, so stored() gives the old ones again.
  mgr.RollBack("memo");
  EXPECT_EQ(stored(), "old value|old bytes");
}

TEST_P(DBManagerMemo, NamesFromDataAreRefusedBeforeAnyStatement) {
  Exec("create table canary (name varchar(15), props " + std::string(Pg() ? "text" : "longtext") +
       ", img " + (Pg() ? "bytea" : "longblob") + ", blobno numeric(3))");
  // Two rows with different values, so that the select at the end shows if one of them was
  // changed, removed or added to.
  Exec("insert into canary values ('a', 'x', null, 1), ('a', 'y', null, 2)");
  const std::string in = File("in.txt", Text(40000));
  const std::string out = StartPath() + "out.txt";
  WriteFile("out.txt", "kept");
  // The first two pairs carry more SQL behind the name, once in the table and once in the column;
  // the other two have a single character that a name may not contain.
  for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
           {"canary where 1=1 --", "props"},
           {"canary", "props = null where 1=1 --"},
           {"canary;", "props"},
           {"canary#", "props"}}) {
    SCOPED_TRACE(table + " / " + column);
    std::string stm = "kept";
    // All forms of the readers and writers run with the same pair, since each has to check the
    // names before it builds its statement.
    EXPECT_THROW(mgr.WriteMemo(column, table, "name='a'", in), EUnsafeIdentifier);
    EXPECT_THROW(mgr.WriteMemo(column, table, "name='a'", in, true), EUnsafeIdentifier);
    EXPECT_THROW(mgr.WriteMemo(column, table, "name='a'", std::string("v"), 0), EUnsafeIdentifier);
    EXPECT_THROW(mgr.WriteBlob(column, table, "name='a'", in), EUnsafeIdentifier);
    EXPECT_THROW(mgr.WriteBlob(column, table, "name='a'", in, true), EUnsafeIdentifier);
    EXPECT_THROW(mgr.WriteCLOB(column, table, "name='a'", "v"), EUnsafeIdentifier);
    EXPECT_THROW(mgr.ReadMemo(column, table, "name='a'", stm), EUnsafeIdentifier);
    EXPECT_THROW(mgr.ReadMemo(column, table, "name=:n", "a", "c", stm), EUnsafeIdentifier);
    EXPECT_THROW(mgr.ReadMemo(column, table, "name='a'", out), EUnsafeIdentifier);
    EXPECT_THROW(mgr.ReadBlob(column, table, "name='a'", out), EUnsafeIdentifier);
    EXPECT_THROW(mgr.ReadBlob(column, table, "name='a'", out, true), EUnsafeIdentifier);
    // The check comes before the output is touched: the caller's string and the existing file are
    // as before. A read that fails later, on the server, does remove the file.
    EXPECT_EQ(stm, "kept");
    EXPECT_EQ(ReadFile("out.txt"), "kept");
  }
  // Both rows still have their own memo and number, so no statement reached the table.
  EXPECT_EQ(Column("select concat(props, blobno) from canary order by blobno"),
            (std::vector<std::string>{"x1", "y2"}));
  EXPECT_NE(ErrorLog().find("\\uDBManager\\ReadMemo - Invalid table name \"canary where 1=1 --\""),
            std::string::npos)
      << ErrorLog();
}

// No piece passes through a file: a write works without any folder for
// temporary files.
TEST_P(DBManagerMemo, PiecesAreSentFromMemory) {
  // Points to a folder that does not exist, so a temporary file made there would fail. TearDown
  // restores the variable.
  setenv("TMPDIR", (tmp / "missing").c_str(), 1);
  const std::string bytes = Text(65000);
  mgr.WriteBlob("img", "t", "name='a'", File("in.bin", bytes));
  EXPECT_EQ(Lengths("img"), (std::vector<std::string>{"30000", "30000", "5000"}));
  mgr.ReadBlob("img", "t", "name='a'", StartPath() + "out.bin");
  // Compared inside EXPECT_TRUE so that a failure does not print 65000 bytes twice.
  EXPECT_TRUE(ReadFile("out.bin") == bytes);
  mgr.WriteMemo("props", "t", "name='a'", File("in.txt", bytes));
  EXPECT_EQ(Lengths("props"), (std::vector<std::string>{"30000", "30000", "5000"}));
  std::string back;
  mgr.ReadMemo("props", "t", "name='a'", back);
  EXPECT_TRUE(back == bytes);
}

TEST_P(DBManagerMemo, TheParameterisedReaderTracesNoSecret) {
  mgr.WriteMemo("props", "t", "name='a'", File("in.txt", "text"));
  std::vector<std::string> trace;
  gf->DoDebug->Msg = [&](const std::string& s) { trace.push_back(s); };
  std::string stm;
  // Of the two values just the one for :userpwd is masked in the trace. The statement still gets
  // the real one, and as the caption differs from it, the row is found.
  mgr.ReadMemo("props", "t", "name=:n and caption <> :userpwd", "a,s3cret", "cc", stm);
  EXPECT_EQ(stm, "text");
  std::string one;
  // With a single parameter the whole traced list is the mask.
  mgr.ReadMemo("props", "t", "caption <> :pwd", "s3cret", "c", one);
  EXPECT_EQ(one, "text");
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Paramval : a,****"), trace.end());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "Paramval : ****"), trace.end());
  // The value must not turn up in another trace line either, such as one that shows the statement.
  for (const std::string& t : trace) EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
}

TEST_P(DBManagerMemo, AFailedReadHandsBackNoPartOfTheValue) {
  mgr.WriteMemo("props", "t", "name='a'", File("in.txt", Text(40000)));
  std::string stm = "kept";
  // The column does not exist, so the server refuses the select. The string must stay as it was
  // and not come back emptied.
  EXPECT_THROW(mgr.ReadMemo("nosuch", "t", "name='a'", stm), Exception);
  EXPECT_EQ(stm, "kept");
  // In a service run the file reader throws, and it leaves no file that could be taken for an
  // empty value.
  EXPECT_THROW(mgr.ReadMemo("nosuch", "t", "name='a'", StartPath() + "m.txt"), Exception);
  EXPECT_FALSE(FileExists(StartPath() + "m.txt"));
  EXPECT_NE(ErrorLog().find("\\uDBManager\\ReadMemo - "), std::string::npos) << ErrorLog();

  // Outside a service run the file reader reports in the log and returns.
  gf->IsService = false;
  // A file from an earlier read is put there, because a caller that gets no exception could take
  // it for the result. The failed read has to remove it.
  WriteFile("m.txt", "stale");
  EXPECT_NO_THROW(mgr.ReadMemo("nosuch", "t", "name='a'", StartPath() + "m.txt"));
  EXPECT_FALSE(FileExists(StartPath() + "m.txt"));
  // The blob reader differs from the memo reader here: it throws outside a service run too, and
  // writes its log line as well.
  EXPECT_THROW(mgr.ReadBlob("nosuch", "t", "name='a'", StartPath() + "b.bin"), Exception);
  EXPECT_NE(ErrorLog().find("\\uDBManager\\ReadBlob - "), std::string::npos);
}

TEST_P(DBManagerMemo, AFailedBlobWriteLeavesNoPieceFile) {
  // Fails once with a value of several pieces and once with a single one, as both have to leave
  // the temporary folder empty.
  EXPECT_THROW(mgr.WriteBlob("nosuch", "t", "name='a'", File("in.bin", Text(65000))), Exception);
  EXPECT_THROW(mgr.WriteBlob("nosuch", "t", "name='a'", File("in.bin", Text(10))), Exception);
  EXPECT_TRUE(TmpEmpty());
  // A missing input file is reported as a file error and not as an SQL error.
  EXPECT_THROW(mgr.WriteMemo("props", "t", "name='a'", StartPath() + "missing.txt"), EInOutError);
}

// ---- the text cast of newer MS SQL servers, on the fake

class DBManagerMemoFake : public qntest::TempStartFolder {
 protected:
  // A manager on a fake of the kind, the dialect of the kind in place.
  TFakeConnection* Attach(const std::string& kind, const std::string& driver, const std::string& version) {
    // The record is built by hand: kind, driver and version text are what the choice of the cast
    // depends on.
    auto r = std::make_unique<TConnection>();
    r->ConnectionName = "memo";
    r->DbType = kind;
    r->Driver = driver;
    r->MsDBverno = version;
    auto fake = std::make_unique<TFakeConnection>();
    // The plain pointer is taken before ownership moves into the record; it stays good as long as
    // mgr keeps the record in its list.
    TFakeConnection* f = fake.get();
    f->Open({});
    (driver == "ado" ? r->ado : r->dbx) = std::move(fake);
    // A further call in the same test adds another record and makes it the current one; the
    // earlier one stays in the list.
    mgr.Connection = r.get();
    mgr.Connect->Connections.push_back(std::move(r));
    ApplyDialect(*mgr.gf, kind);
    mgr.gf->IsService = true;
    mgr.gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    // Answers each statement that contains "from" with the same single row, so the tests can look
    // at the statement text alone.
    f->Returns("from", {FakeColumn("props", ftMemo)}, {{std::string("text")}});
    return f;
  }
  // The selects sent, without their parameters.
  static std::vector<std::string> Selects(const TFakeConnection& f) {
    // Cutting at the condition makes the parameterised and the plain readers comparable.
    std::vector<std::string> out;
    for (const std::string& s : f.Statements())
      if (s.rfind("select", 0) == 0) out.push_back(s.substr(0, s.find(" where ")));
    return out;
  }
  TDBManager mgr;
};

TEST_F(DBManagerMemoFake, NewerMsSqlServersReadMemoColumnsThroughATextCast) {
  TFakeConnection* f = Attach("ms sql", "ado", "Above 2012");
  std::string a, b, c;
  // The four reads are listed below in this order. For tstructs the cast depends on the reader:
  // the parameterised one takes the column as stored bytes, the one with a plain condition casts
  // it.
  mgr.ReadMemo("props", "qnprops", "name=:n", "a", "c", a);
  mgr.ReadMemo("props", "tstructs", "name=:n", "a", "c", b);
  mgr.ReadMemo("props", "tstructs", "name='a'", c);
  mgr.ReadMemo("props", "qnprops", "name='a'", StartPath() + "m.txt");
  EXPECT_EQ(Selects(*f), (std::vector<std::string>{
                             "select cast(props as text) as props from qnprops",
                             "select props from tstructs",  // compressed bytes, never cast
                             "select cast(props as text) as props from tstructs",
                             "select cast(props as text) as props from qnprops"}));
  EXPECT_EQ(a, "text");
  // A cast to text would change the bytes of a blob, so the blob reader selects the bare column
  // from the same table.
  mgr.ReadBlob("props", "qnprops", "name='a'", StartPath() + "b.bin");
  EXPECT_EQ(Selects(*f).back(), "select props from qnprops") << "blobs are never cast";
}

TEST_F(DBManagerMemoFake, OtherVersionsAndKindsReadTheColumnAsItIs) {
  // Each case changes one side of the condition: the right kind with another version text, and the
  // right version text with another kind. Neither may bring in the cast.
  for (const auto& [kind, driver, version] : {std::tuple<std::string, std::string, std::string>{"ms sql", "ado", "2012"},
                                              {"postgre", "dbx", "Above 2012"}}) {
    TFakeConnection* f = Attach(kind, driver, version);
    std::string a;
    mgr.ReadMemo("props", "qnprops", "name=:n", "a", "c", a);
    EXPECT_EQ(Selects(*f), (std::vector<std::string>{"select props from qnprops"})) << kind << " " << version;
  }
}

// The lambda puts the server name at the end of the test name in place of an index, so a failure
// shows at once where it happened.
INSTANTIATE_TEST_SUITE_P(Servers, DBManagerMemo, ::testing::Values("postgre", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
