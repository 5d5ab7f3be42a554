// Running document numbers: the sequence rows of the store's transaction
// type, the user's chosen prefix, the dynamic-prefix rows made on first use,
// and the check that a new record's number is not already in its table.
//
// Nothing here opens or ends a database transaction: the row locks that keep
// two saves of one type from taking the same number last until the caller's
// transaction ends.

#include <memory>
#include <string>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

namespace {

// Pads on the left with zeros up to width: "41" at width 5 gives "00041". Text already as long as
// the width, or longer, comes back whole, so a counter that outgrows its digits keeps them all.
std::string Padded(const std::string& digits, int width) {
  const int zeros = width - static_cast<int>(digits.size());
  return std::string(zeros > 0 ? static_cast<size_t>(zeros) : 0, '0') + digits;
}

// A blank digit count gives 0, which makes Padded add nothing; other text has to be a whole number
// for StrToInt64.
int DigitsOf(const std::string& s) {
  const std::string t = Trim(s);
  return t.empty() ? 0 : static_cast<int>(StrToInt64(t));
}

}  // namespace

// Checks the whole chain down to the connection and throws when a link is null. SeqQuery, SeqKind
// and ProvisionalNumber dereference dbm or Connection on the strength of this check, without one
// of their own.
TQnProvider& TStoreData::SeqProvider() const {
  if (!structdef || !structdef->qnprovider || !structdef->qnprovider->dbm || !structdef->qnprovider->dbm->Connection)
    throw Exception("Auto-numbers need a connection to the project database");
  return *structdef->qnprovider;
}

// Makes the dataset on first use and keeps it in the member passed in. Methods that pass the same
// member share one dataset, so a later SetSqlText replaces the earlier statement; read what is
// needed and close before calling a method that uses the same one.
TXDS& TStoreData::SeqQuery(TXDSPtr& q) {
  if (!q) q = SeqProvider().dbm->GetXDS(nullptr);
  return *q;
}

const std::string& TStoreData::SeqKind() const { return SeqProvider().dbm->Connection->DbType; }

std::string TStoreData::SequenceTable() {
  std::string name;
  // The document can name its own sequence table in row 1 of this field, so the result may differ
  // between two stores of one transaction type.
  if (structdef && structdef->GetField("Zyv_SeqTable")) name = Trim(GetFieldValue("Zyv_SeqTable", 1));
  // The default returns before the existence check; LoadAutoGenFields deals with a project that
  // lacks this table.
  if (name.empty()) return "Sequence";
  // A table named by a value of the document: a plain name of an existing table.
  RequireIdentifier(name, "sequence table");
  if (!SeqProvider().TableFound(fCompanyName + name))
    throw Exception("The sequence table " + name + " does not exist");
  const std::string& kind = SeqKind();
  // Tables created without quotes are folded to lower case by PostgreSQL.
  return QuoteName(StatementDialectOf(kind), kind == "postgre" ? LowerCase(name) : name);
}

// Lower-cases both sides, so type and field match whatever their case in the table. The reads and
// the counter updates are built on this same condition, which keeps an update on the rows that its
// read selected.
std::string TStoreData::SeqCondition(TXDS& q, const std::string& transid, const std::string& field) const {
  const std::string& L = gf().SQLLower;
  return L + "(TRANSTYPE) = " + q.Quote(LowerCase(transid)) + " and " + L + "(FIELDNAME) = " +
         q.Quote(LowerCase(field));
}

// A dialect may lock through a hint after the table name, a clause at the end of the statement, or
// both. With neither set, the result is a plain select.
std::string TStoreData::LockedSelect(const std::string& table, const std::string& where) const {
  const TStatementDialect& d = StatementDialectOf(SeqKind());
  std::string sql = "Select * FROM " + table;
  if (d.LockedReadHint) sql += d.LockedReadHint;
  sql += " WHERE " + where;
  if (d.LockedReadClause) sql += d.LockedReadClause;
  return sql;
}

// Fills the parallel lists from the sequence rows of the type; one index means the same row in all
// five. A field with several prefixes has several entries. Lists that already hold rows are kept,
// and without a database manager the method returns quietly where SeqProvider would throw.
void TStoreData::LoadAutoGenFields() {
  if (AutogenFields.Count() > 0) return;
  if (!structdef || !structdef->qnprovider || !structdef->qnprovider->dbm) return;
  TXDS& q = SeqQuery(QSeq);
  const std::string type = LowerCase(fTransType);
  q.close();
  const std::string table = SequenceTable();
  // A type without rows keeps none for the run: asked once per table.
  const std::string readFrom = UpperCase(fCompanyName) + table + "|" + type;
  // The key joins schema, table and type, for instance "ABC.Sequence|inv". A type found to have no
  // rows is therefore not queried again until one of the three changes.
  if (autoGenReadFrom == readFrom) return;
  q.SetSqlText("Select * FROM " + UpperCase(fCompanyName) + table + " WHERE " + gf().SQLLower +
               "(TRANSTYPE) = " + q.Quote(type));
  try {
    q.open();
  } catch (const ESqlError& e) {
    // A project that never numbered anything has no sequence table of its own.
    if (!e.MissingObject || table != "Sequence") throw;
    q.close();
    autoGenReadFrom = readFrom;
    return;
  }
  // Set only once the open succeeded, so an error thrown above leaves the key as it was and the
  // next call tries again.
  autoGenReadFrom = readFrom;
  while (!q.eof()) {
    Prefixes.Add(LowerCase(q.fieldbyname("prefix")->AsString()));
    PrefixFields.Add(LowerCase(q.fieldbyname("prefixfield")->AsString()));
    AutogenFields.Add(LowerCase(q.fieldbyname("fieldname")->AsString()));
    // The type is kept per entry because SetPrefix can replace it for a single field, and
    // GetLastNo reads it from here instead of from fTransType.
    Autogentransid.Add(type);
    AutoGenVals.Add("");
    q.next();
  }
  q.close();
}

// Returns the prefix this user chose for the type and field, or empty when no row exists. It runs
// on Qupdseq and leaves it closed, so callers can reuse that dataset afterwards.
std::string TStoreData::GetUserActivePrefix(const std::string& transid, const std::string& fieldname) {
  TXDS& q = SeqQuery(Qupdseq);
  const std::string& L = gf().SQLLower;
  q.close();
  q.SetSqlText("select prefix from " + UpperCase(fCompanyName) + "USERSEQUENCE where " +
               SeqCondition(q, transid, fieldname) + " and " + L + "(uname) = " + q.Quote(LowerCase(UserName)));
  q.open();
  std::string p = q.eof() ? "" : q.fieldbyname("prefix")->AsString();
  q.close();
  return p;
}

// Returns the prefixfield column of the row in force, not its prefix. The row is the one with the
// user's own prefix if there is one, else the row marked active.
std::string TStoreData::GetActivePrefix(const std::string& transid, const std::string& fieldname) {
  // Has to finish before the query below is set up, since both run on Qupdseq.
  const std::string user = GetUserActivePrefix(transid, fieldname);
  TXDS& q = SeqQuery(Qupdseq);
  std::string where = SeqCondition(q, transid, fieldname);
  where += user.empty() ? " and ACTIVESEQUENCE = 'T'" : " and prefix = " + q.Quote(user);
  q.close();
  q.SetSqlText("Select prefixfield FROM " + UpperCase(fCompanyName) + SequenceTable() + " WHERE " + where);
  q.open();
  std::string p = q.eof() ? "" : Trim(q.fieldbyname("prefixfield")->AsString());
  q.close();
  return p;
}

// Builds a placeholder from the connection number and a running count: connection 12 and count 5
// give "0012005". The widths are minimums, so count 1000 makes the text one character longer.
// Moving the count on keeps the next placeholder of this connection different.
std::string TStoreData::ProvisionalNumber() {
  TGeneralFunctions& g = gf();
  const std::string n = Padded(IntToStr(SeqProvider().dbm->Connection->ConnectNo), 4) + Padded(IntToStr(g.AutoMemNo), 3);
  ++g.AutoMemNo;
  return n;
}

// Records a number still to be given: memNo is the placeholder standing in the document, and the
// sequence row is not touched here. The record id is NewRecId as it is now, so it must already be
// set for the row being written.
void TStoreData::QueueAutoGen(const std::string& field, const std::string& prefix, const std::string& prefixField,
                              const std::string& memNo, bool active) {
  TGeneralFunctions& g = gf();
  if (!g.AutoGenData) g.AutoGenData = std::make_unique<TAutoGenList>();
  auto r = std::make_unique<TAutoGenRec>();
  r->Transid = fTransType;
  r->FieldName = LowerCase(field);
  r->Prefix = prefix;
  r->PrefixField = prefixField;
  r->Schema = fCompanyName;
  r->TableName = TableName;
  r->RType = "auto";
  r->MemNo = memNo;
  r->RecordId = NewRecId;
  r->Rowno = 1;
  r->RecordidUpdated = true;
  r->Active = active;
  g.AutoGenData->push_back(std::move(r));
}

// Tells the owner of the store about a new number. The callback is optional; text it returns is an
// error message and is thrown, which stops the save.
void TStoreData::Refresh(const std::string& field, const std::string& number) {
  if (!RefreshAutoGen) return;
  const std::string err = RefreshAutoGen(ModTable.get(), field, number);
  if (!err.empty()) throw ESqlError(err);
}

// Picks one sequence row and builds prefix plus padded counter. The column lastno holds the next
// number to give, not the last one given: with prefix "A-", lastno 41 and 5 digits the result is
// "A-00041" and the row is left at 42. A peek returns the same text without moving the counter.
std::string TStoreData::GetLastNo(const std::string& FieldName, bool OnlyGet) {
  LoadAutoGenFields();
  const std::string field = LowerCase(FieldName);
  const int i = AutogenFields.IndexOf(field);
  if (i < 0) return "";
  TGeneralFunctions& g = gf();
  const std::string T = Autogentransid[i];
  const std::string S = SequenceTable();
  TXDS& q = SeqQuery(QSeq);
  const std::string& L = g.SQLLower;
  std::string where = SeqCondition(q, T, field);
  bool active = false;
  // The row is chosen in this order: by the prefix field, by the user's own prefix, then the
  // active row. Only the last case sets the active flag that is queued with a placeholder.
  if (!PrefixFields[i].empty()) {
    where += " and " + L + "(prefixfield) = " + q.Quote(LowerCase(PrefixFields[i]));
  } else {
    const std::string user = GetUserActivePrefix(T, field);
    if (!user.empty()) {
      where += " and " + L + "(prefix) = " + q.Quote(LowerCase(user));
    } else {
      where += " and ACTIVESEQUENCE = 'T'";
      active = true;
    }
  }
  const std::string table = UpperCase(fCompanyName) + S;
  // The row is locked only when its number is taken now. A peek and a placeholder leave the
  // counter alone, so neither needs to hold up other saves.
  const bool lock = !OnlyGet && !g.PostAutoGen;
  q.close();
  q.SetSqlText(lock ? LockedSelect(table, where) : "Select * FROM " + table + " WHERE " + where);
  q.open();
  if (q.eof()) {
    q.close();
    return "";
  }
  const std::string lastText = Trim(q.fieldbyname("lastno")->AsString());
  const std::string prefixField = Trim(q.fieldbyname("prefixfield")->AsString());
  std::string prefix = Trim(q.fieldbyname("prefix")->AsString());
  const int digits = DigitsOf(q.fieldbyname("noofdigits")->AsString());
  q.close();
  const std::string counter = Padded(lastText, digits);
  if (!prefixField.empty()) {
    const std::string v = GetFieldValue(prefixField, 1);
    // A value starting with ":" describes a prefix with a sequence row of its own, so the row read
    // here supplies only the default digit count. Any other value, even an empty one, replaces the
    // row's prefix.
    if (StartsStr(":", v)) return GetPrefixFieldValue(field, v, T, OnlyGet, digits);
    prefix = v;
  }
  if (OnlyGet) return prefix + counter;
  if (g.PostAutoGen) {
    const std::string n = ProvisionalNumber();
    QueueAutoGen(field, prefix, "", n, active);
    Refresh(field, n);
    return n;
  }
  const std::string result = prefix + counter;
  SeqProvider().ExecSQL("update " + fCompanyName + S + " set lastno = " + IntToStr(StrToInt64(lastText) + 1) +
                            " where " + where,
                        "", "", false);
  Refresh(field, result);
  return result;
}

// Numbers from a row that belongs to one prefix value and makes that row on first use. After the
// ":" the spec holds a name, then optionally the start number and the digit count.
std::string TStoreData::GetPrefixFieldValue(const std::string& field, const std::string& spec,
                                            const std::string& transid, bool OnlyGet, int digits) {
  TGeneralFunctions& g = gf();
  TQnProvider& prov = SeqProvider();
  const std::string name = Copy(g.GetNthString(spec, 1), 2, 100000);
  // A name that is a field of the structure stands for that field's value in row 1; otherwise the
  // name itself is the prefix.
  const std::string prefix = structdef->GetField(name) ? GetFieldValue(name, 1) : name;
  const std::string S = SequenceTable();
  const std::string table = UpperCase(fCompanyName) + S;
  TXDS& q = SeqQuery(QSeq);
  const std::string where = SeqCondition(q, transid, field) + " and " + g.SQLLower + "(prefix) = " +
                            q.Quote(LowerCase(prefix));
  q.close();
  q.SetSqlText("Select * FROM " + table + " WHERE " + where);
  q.open();
  const bool present = !q.eof();
  q.close();
  if (!present) {
    const std::string startText = Trim(g.GetNthString(spec, 2));
    const std::string digitsText = Trim(g.GetNthString(spec, 3));
    // Without a start the numbering begins at 1. Start 100 with 4 digits and prefix "A" gives
    // "A0100", and the row is inserted with lastno 101 because 100 is taken by this call.
    const int64_t start = startText.empty() ? 1 : StrToInt64(startText);
    if (!digitsText.empty()) digits = DigitsOf(digitsText);
    const std::string number = prefix + Padded(IntToStr(start), digits);
    if (OnlyGet) return number;
    bool made = true;
    try {
      TDBManager& dbm = *prov.dbm;
      q.SetSqlText("insert into " + table +
                   " (sequenceid, prefix, transtype, fieldname, activesequence, description, prefixfield, lastno, "
                   "noofdigits) values (" +
                   IntToStr(dbm.Gen_id(dbm.Connection)) + ", " + q.Quote(prefix) + ", " + q.Quote(transid) + ", " +
                   q.Quote(field) + ", 'F', '~dynamic prefix', '', " + IntToStr(start + 1) + ", " +
                   IntToStr(digits) + ")");
      q.execsql();
    } catch (const ESqlError& e) {
      g.LogError("uStoreData", "GetPrefixFieldValue", e.Message());
      // Another process made the prefix's row first: number from that row.
      if (e.Kind != TSqlErrorKind::Constraint) throw;
      // Falls through to the read below, which takes the next number from the row that now exists.
      made = false;
    }
    if (made) {
      if (!g.PostAutoGen) {
        Refresh(field, number);
        return number;
      }
      const std::string n = ProvisionalNumber();
      QueueAutoGen(field, prefix, Copy(spec, 2, 100000), n, false);
      return n;
    }
  }
  // The row was probed without a lock above, so its counter is read again here, under a lock when
  // the number is taken at once.
  const bool lock = !OnlyGet && !g.PostAutoGen && SeqKind() != "access";
  q.close();
  q.SetSqlText(lock ? LockedSelect(table, where) : "Select * FROM " + table + " WHERE " + where);
  q.open();
  if (q.eof()) {
    q.close();
    return "";
  }
  const std::string lastText = Trim(q.fieldbyname("lastno")->AsString());
  const std::string digitsText = Trim(q.fieldbyname("noofdigits")->AsString());
  // The match on prefix ignores case, so the spelling stored in the row is used; numbers of one
  // row then look alike however the prefix was typed.
  const std::string rowPrefix = Trim(q.fieldbyname("prefix")->AsString());
  q.close();
  if (!digitsText.empty()) digits = DigitsOf(digitsText);
  const std::string number = rowPrefix + Padded(lastText, digits);
  if (OnlyGet) return number;
  if (g.PostAutoGen) {
    const std::string n = ProvisionalNumber();
    QueueAutoGen(field, rowPrefix, Copy(spec, 2, 100000), n, false);
    return n;
  }
  // Runs before the update, so an error from the callback leaves lastno unchanged.
  Refresh(field, number);
  prov.ExecSQL("update " + fCompanyName + S + " set lastno = " + IntToStr(StrToInt64(lastText) + 1) + " where " +
                   where,
               "", "", false);
  return number;
}

// Makes one prefix the active one for the type and field, and also stores it as this user's
// choice. Users without a choice of their own get the active row in GetLastNo. A field without a
// sequence entry is ignored.
void TStoreData::SetPrefix(const std::string& Transid, const std::string& FieldName, const std::string& Prefix) {
  if (FieldName.empty()) return;
  LoadAutoGenFields();
  const std::string field = LowerCase(FieldName);
  const int i = AutogenFields.IndexOf(field);
  if (i < 0) return;
  if (!Transid.empty()) Autogentransid[i] = LowerCase(Transid);
  const std::string T = Transid.empty() ? LowerCase(fTransType) : LowerCase(Transid);
  TGeneralFunctions& g = gf();
  TQnProvider& prov = SeqProvider();
  // With a remote login the provider does the whole change, and the statements below are skipped.
  if (g.RemoteLogin) {
    prov.RemoteSetPrefix(T, field, Prefix);
    return;
  }
  const std::string table = UpperCase(fCompanyName) + SequenceTable();
  TXDS& u = SeqQuery(Qupdseq);
  TXDS& lk = SeqQuery(QLockSeq);
  const std::string base = SeqCondition(u, T, field);
  const bool lock = SeqKind() != "access";
  // The select is opened only for its row locks, which outlast the close and hold until the
  // caller's transaction ends.
  auto locked = [&](const std::string& tbl, const std::string& where) {
    if (!lock) return;
    lk.close();
    lk.SetSqlText(LockedSelect(tbl, where));
    lk.open();
    lk.close();
  };
  const std::string wasActive = base + " and ACTIVESEQUENCE = 'T'";
  locked(table, wasActive);
  u.close();
  // Clearing comes before setting: in the reverse order this update would also switch off the
  // newly chosen row.
  u.SetSqlText("update " + table + " set activesequence = 'F' where " + wasActive);
  u.execsql();
  const std::string chosen = base + " and PREFIX = " + u.Quote(Prefix);
  locked(table, chosen);
  u.close();
  u.SetSqlText("update " + table + " set activesequence = 'T' where " + chosen);
  u.execsql();
  const std::string users = UpperCase(fCompanyName) + "USERSEQUENCE";
  const std::string mine = base + " and " + g.SQLLower + "(uname) = " + u.Quote(LowerCase(UserName));
  locked(users, mine);
  u.close();
  u.ClearEdit();
  u.Submit("transtype", T, "c");
  u.Submit("fieldname", field, "c");
  u.Submit("uname", UserName, "c");
  u.Submit("prefix", Prefix, "c");
  // Edits the user's row when there is one and adds it otherwise, so GetUserActivePrefix finds the
  // new prefix from now on.
  u.AddOrEdit(users, mine);
  u.ClearEdit();
  u.close();
}

// Notes the field once as ";name;" in NoAutoGenStr; GetLastNo does not consult that list. The
// spelling is kept as passed, so RemoveNoAutoGen needs the same letter case to find the entry.
void TStoreData::NoAutoGen(const std::string& FieldName) {
  LoadAutoGenFields();
  if (AutogenFields.IndexOf(LowerCase(FieldName)) < 0) return;
  const std::string entry = ";" + FieldName + ";";
  if (Pos(entry, NoAutoGenStr) == 0) NoAutoGenStr += entry;
}

void TStoreData::RemoveNoAutoGen(const std::string& FieldName) {
  if (AutogenFields.IndexOf(LowerCase(FieldName)) < 0) return;
  const std::string entry = ";" + FieldName + ";";
  const auto at = NoAutoGenStr.find(entry);
  // The closing ";" stays: it opens the next entry.
  if (at != std::string::npos) NoAutoGenStr.erase(at, entry.size() - 1);
  NoAutoGenStr = Trim(NoAutoGenStr);
}

// Looks for another record that already holds a number of this new record and draws a new number
// until a whole pass finds no duplicate. Fields that are absent from row 1 or belong to a table
// other than TableName are skipped.
void TStoreData::CheckUniqueAutoGen() {
  if (!NewTrans || AutogenFields.Count() == 0) return;
  TGeneralFunctions& g = gf();
  TXDS& w = SeqQuery(work);
  // A replacement can be taken as well, so every change calls for another pass, ten at most.
  for (int pass = 10; pass >= 1; --pass) {
    bool changed = false;
    TStringList tested;
    for (int k = 0; k < AutogenFields.Count(); ++k) {
      const std::string f = AutogenFields[k];
      const int idx = GetFieldIndex(f, 1);
      if (idx < 0) continue;
      TFieldRec& v = *FieldList[idx];
      // A field with several prefixes is listed several times; tested limits it to one query per
      // pass.
      if (!SameText(v.TableName, TableName) || tested.IndexOf(f) >= 0) continue;
      tested.Add(f);
      // Both names go into the statement as plain text, unlike the quoted value, so they must be
      // plain identifiers.
      RequireIdentifier(f, "column");
      RequireIdentifier(v.TableName, "table");
      w.close();
      w.SetSqlText("select " + f + " from " + fCompanyName + v.TableName + " where " + f + " = " + w.Quote(v.Value) +
                   " and " + v.TableName + "id <> :t");
      // Leaves out the record being saved, whose own row may already hold the number.
      w.AssignParam(0, IntToStr(NewRecId), "n");
      w.open();
      const bool dup = !w.eof();
      w.close();
      if (!dup) continue;
      g.Trace("Changed value of " + f);
      v.Value = GetLastNo(f, false);
      // The row being written has to receive the same number as the value in FieldList.
      ModTable->Submit(f, v.Value, "c");
      g.Trace("to " + v.Value);
      changed = true;
    }
    if (!changed) return;
    // The tenth pass still replaced a number, and that one has not been tested, so the save stops
    // instead of storing it.
    if (pass == 1) throw ESqlError("Unable to get unique number. Please Save again");
  }
}
