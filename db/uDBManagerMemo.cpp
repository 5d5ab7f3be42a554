// Memo and blob values spread over rows: one logical record is the set of
// rows its condition selects, each row holding one piece of at most 30000
// bytes, numbered by "blobno" from 1; readers join the rows in blobno order.
// Pieces are cut from the value in memory and sent from there: a value is
// held once while it is written, whatever its size. A write that takes
// several statements runs inside a transaction, the caller's or its own, so
// that a failure part-way leaves the stored value as it was.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "db/uDBManager.h"
#include "db/uDbInternal.h"
#include "core/uDialect.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

namespace {

// Stored records of every installation are cut at this size; readers of
// other programs expect the same rows.
const size_t kPieceSize = 30000;
const char kUtf8Bom[] = "\xEF\xBB\xBF";

std::unique_ptr<TXDS> Working(TDBManager& m) { return m.GetXDS(nullptr); }

// Raised before any statement is sent: the names stand in the statements.
void RequireNames(const std::string& fname, const std::string& table) {
  RequireIdentifier(table, "table");
  RequireIdentifier(fname, "column");
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The pieces of a value, each at most kPieceSize bytes, as views into it. A
// piece of full size is always followed by another, so a value whose length
// is a multiple of the size (an empty value too) ends with an empty piece:
// stored records and their row counts have this form. Text is never cut
// inside a UTF-8 character, which the server would refuse as a text value.
std::vector<std::string_view> CutIntoPieces(std::string_view value, bool text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  for (;;) {
    size_t cut = pos + std::min(kPieceSize, value.size() - pos);
    if (text && cut < value.size())
      for (int back = 0; back < 3 && cut > pos && IsUtf8Continuation(value[cut]); ++back) --cut;
    pieces.push_back(value.substr(pos, cut - pos));
    const bool full = cut - pos == kPieceSize;
    pos = cut;
    if (!full && pos >= value.size()) break;
  }
  return pieces;
}

// The field types whose columns the continuation rows do not copy.
bool IsMemoOrBlobField(TFieldType t) {
  switch (t) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
      return true;
    default:
      return false;
  }
}

bool IsDateField(TFieldType t) {
  return t == ftDate || t == ftDateTime || t == ftTimeStamp || t == ftOraTimeStamp;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The whole value of a memo file as the family stores it: the "dbx" family
// keeps the text without byte-order mark and without surrounding blanks.
// Cut in place: the file's text is the only copy of the value.
void ToMemoValue(const TDBManager& m, std::string& content) {
  if (m.Connection && m.Connection->Driver == "ado") return;
  size_t from = content.compare(0, 3, kUtf8Bom) == 0 ? 3 : 0;
  while (from < content.size() && IsBlank(content[from])) ++from;
  size_t to = content.size();
  while (to > from && IsBlank(content[to - 1])) --to;
  content.resize(to);
  content.erase(0, from);
}

// A transaction of the write's own when the caller holds none; inside the
// caller's transaction the caller's commit or rollback decides. Without a
// commit the own transaction is rolled back whole, so that a failed
// statement need not leave it usable.
class TOwnTransaction {
 public:
  explicit TOwnTransaction(pConnection c) {
    TSqlConnection* d = c ? c->Driverconnection() : nullptr;
    if (!d || dbinternal::TransactionPending(c)) return;
    d->StartWholeTransaction();
    driver_ = d;
  }
  TOwnTransaction(const TOwnTransaction&) = delete;
  TOwnTransaction& operator=(const TOwnTransaction&) = delete;
  ~TOwnTransaction() {
    if (!driver_) return;
    try {
      driver_->Rollback();
    } catch (...) {
      // The write's own failure is the one the caller sees.
    }
  }
  void Commit() {
    if (!driver_) return;
    driver_->Commit();
    driver_ = nullptr;
  }

 private:
  TSqlConnection* driver_ = nullptr;
};

void WritePiece(TXDS& M, const std::string& fname, const std::string& table,
                const std::string& where, std::string_view piece, bool blob) {
  // Sent as it stands: trimming each piece would drop the blanks and line
  // breaks that happen to fall at a piece boundary.
  if (blob)
    M.WriteBlobValue(fname, table, where, std::string(piece));
  else
    M.WriteStream(fname, table, where, std::string(piece));
}

// Stores value as the rows 1..n of the record. With reduce the record is
// first cut back to its row 1 (deleteTail ends the delete statement).
void WriteRows(TDBManager& m, const std::string& fname, const std::string& table,
               const std::string& where, const std::string& value, bool blob, bool reduce,
               const std::string& deleteTail) {
  RequireNames(fname, table);
  m.blobfiles.Clear();
  const std::vector<std::string_view> pieces = CutIntoPieces(value, !blob);
  TOwnTransaction transaction(m.Connection);
  std::unique_ptr<TXDS> W = Working(m);
  if (reduce) {
    W->SetSqlText("delete from " + table + " where " + where + deleteTail);
    W->execsql();
    W->SetSqlText("update " + table + " set blobno=1 where " + where);
    W->execsql();
  }
  std::unique_ptr<TXDS> M = Working(m);
  if (pieces.size() == 1) {
    WritePiece(*M, fname, table, where + " and blobno=1", pieces[0], blob);
    transaction.Commit();
    return;
  }
  // Read once: every row repeats the columns of row 1 as it was before the
  // write. The order makes row 1 the one copied also when an Append write
  // keeps later rows.
  std::unique_ptr<TXDS> R = Working(m);
  R->Setbuffered(true);
  R->CDS->CommandText = "select * from " + table + " where " + where + " order by blobno";
  R->open();
  const TSqlQuery* row = R->Fields();
  for (size_t k = 1; k <= pieces.size(); ++k) {
    const std::string condition = where + " and blobno=" + IntToStr(static_cast<int64_t>(k));
    if (row && !row->IsEmpty())
      for (int i = 0; i < row->FieldCount(); ++i) {
        const TSqlColumn& def = row->FieldDef(i);
        if (IsMemoOrBlobField(def.DataType)) continue;
        W->Submit(def.Name, row->FieldText(i), IsDateField(def.DataType) ? "d" : "c");
      }
    W->Submit("blobno", IntToStr(static_cast<int64_t>(k)), "n");
    W->AddOrEdit(table, condition);
    WritePiece(*M, fname, table, condition, pieces[k - 1], blob);
  }
  R->close();
  transaction.Commit();
}

std::string MemoColumn(const TDBManager& m, const std::string& fname, bool castAllowed) {
  if (!castAllowed || !m.Connection) return fname;
  return MemoSelectColumn(m.Connection->DbType, m.Connection->MsDBverno, fname);
}

// Opens the select of a record's rows; raises when the dataset layer gave
// up without a result (a reconnect that failed outside a service run), so
// that no reader takes "no rows" for "nothing stored".
void OpenRows(TXDS& x) {
  x.open();
  if (!x.Active()) throw Exception("The rows of the statement could not be read: " + x.SqlText());
}

// The rows of a stored file's pieces, read as the driver's blob read.
void OpenBlobRows(TXDS& x) {
  if (TSqlQuery* q = x.DriverQuery()) q->BlobRead = true;
  OpenRows(x);
}

// What Trim removes, cut in place: a large value is not copied for it.
void TrimInPlace(std::string& s) {
  size_t to = s.size();
  while (to > 0 && IsBlank(s[to - 1])) --to;
  s.resize(to);
  size_t from = 0;
  while (from < s.size() && IsBlank(s[from])) ++from;
  s.erase(0, from);
}

// Calls take(piece) for the column of every row, in blobno order as the
// statement gives them (a null gives nothing); returns the number of rows.
template <typename Take>
int EachRow(TXDS& x, const std::string& fname, Take take) {
  int count = 0;
  for (; !x.eof(); x.next()) {
    const TSqlField f = x.Fields()->FieldByName(fname);
    if (!f.IsNull()) take(f.AsBytes());
    ++count;
  }
  return count;
}

// The joined bytes of the column; count receives the number of rows. Sized
// first, so that the value is held once beside the rows while it is joined
// (growing by doubling would hold it one and a half times).
std::string JoinRows(TXDS& x, const std::string& fname, int& count) {
  size_t size = 0;
  EachRow(x, fname, [&](std::string_view piece) { size += piece.size(); });
  x.first();
  std::string joined;
  joined.reserve(size);
  count = EachRow(x, fname, [&](std::string_view piece) { joined.append(piece); });
  return joined;
}

// The joined value as the stream readers hand it over: "tstructs" rows hold
// compressed bytes; other memo text of the "dbx" family comes trimmed. The
// rows are let go before the value is trimmed and handed over.
void ReadStreamRows(TDBManager& m, TXDS& x, const std::string& fname, const std::string& table,
                    std::string& stm) {
  OpenRows(x);
  int count = 0;
  std::string value = JoinRows(x, fname, count);
  x.close();
  if (!(m.Connection && m.Connection->Driver == "ado") && table != "tstructs") TrimInPlace(value);
  if (stm.empty())
    stm = std::move(value);
  else
    stm += value;
}

// Parameter index (0 for the first) of name from its text by type letter:
// "c" text, "n" number, any other letter a date and time. A whole number
// goes as its digits (ids must not pass through a float); a date goes
// through the dataset's date parameter, which puts the kind's date template
// into the statement instead of into the value.
void SetParam(TXDS& x, int index, const std::string& name, const std::string& value, char type) {
  if (type == 'c') {
    x.parambyname(name)->SetAsString(value);
  } else if (type == 'n') {
    int64_t whole;
    if (TryStrToInt64(Trim(value), whole))
      x.parambyname(name)->SetAsString(IntToStr(whole));
    else
      x.parambyname(name)->SetAsFloat(StrToFloat(value));
  } else {
    StrToDateTime(value);  // a text that is no date fails here, as a conversion error
    x.AssignParam(index, value, "d");
  }
}

// The names checked before anything is read; a refusal is logged like any
// failure of the reader, and raised.
void RequireReaderNames(TGeneralFunctions& gf, const char* method, const std::string& fname,
                        const std::string& table) {
  try {
    RequireNames(fname, table);
  } catch (const EUnsafeIdentifier& e) {
    gf.LogError("uDBManager", method, e.Message());
    throw;
  }
}

// The parameter values as traced: the value of a parameter whose name says
// it holds a secret shows as "****".
std::string TracedParamValues(TGeneralFunctions& gf, const std::string& prmval,
                              const TStringList& names) {
  auto secret = [&](int i) { return i < names.Count() && IsSecretName(names[i]); };
  if (prmval.find(',') == std::string::npos) return secret(0) ? "****" : prmval;
  std::string shown;
  for (int k = 1;; ++k) {
    const std::string part = gf.GetNthString(prmval, k);
    if (part.empty()) break;
    if (k > 1) shown += ",";
    shown += secret(k - 1) ? std::string("****") : part;
  }
  return shown;
}

}  // namespace

// ---- writers ----------------------------------------------------------------------

void TDBManager::WriteMemo(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& filename) {
  WriteMemo(fname, table, where, filename, false);
}

void TDBManager::WriteMemo(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& filename, bool Append) {
  RequireNames(fname, table);
  std::string value = ReadFileToString(filename);
  ToMemoValue(*this, value);
  WriteRows(*this, fname, table, where, value, false, !Append,
            Append ? " and blobno>1 " : " and blobno>1");
}

void TDBManager::WriteMemo(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& stm, int) {
  RequireNames(fname, table);
  std::unique_ptr<TXDS> x = Working(*this);
  x->SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
  OpenRows(*x);
  const bool any = !x->isempty();
  x->close();
  if (any) x->WriteStream(fname, table, where, stm);
}

void TDBManager::WriteBlob(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& filename) {
  RequireNames(fname, table);
  WriteRows(*this, fname, table, where, ReadFileToString(filename), true, true, " and blobno>1");
}

void TDBManager::WriteBlob(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& filename, bool) {
  RequireNames(fname, table);
  std::string value = ReadFileToString(filename);
  TOwnTransaction transaction(Connection);
  std::unique_ptr<TXDS> W = Working(*this);
  W->SetSqlText("delete from " + table + " where " + where + " and blobno>1");
  W->execsql();
  W->SetSqlText("update " + table + " set blobno=1 where " + where);
  W->execsql();
  W->WriteBlobValue(fname, table, where + " and blobno=1", std::move(value));
  transaction.Commit();
}

void TDBManager::WriteMemoValue(const std::string& fname, const std::string& table,
                                const std::string& where, std::string value) {
  ToMemoValue(*this, value);
  WriteRows(*this, fname, table, where, value, false, true, " and blobno>1");
}

void TDBManager::WriteBlobValue(const std::string& fname, const std::string& table,
                                const std::string& where, const std::string& value) {
  WriteRows(*this, fname, table, where, value, true, true, " and blobno>1");
}

void TDBManager::WriteCLOB(const std::string& Fieldnm, const std::string& Tablenm,
                           const std::string& Whr, const std::string& FieldVal) {
  RequireNames(Fieldnm, Tablenm);
  std::unique_ptr<TXDS> x = Working(*this);
  if (!FieldVal.empty()) x->WriteStream(Fieldnm, Tablenm, Whr, FieldVal);
}

// ---- readers ----------------------------------------------------------------------

void TDBManager::ReadMemo(const std::string& fname, const std::string& table,
                          const std::string& where, const std::string& filename) {
  RequireReaderNames(*gf, "ReadMemo", fname, table);
  try {
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + MemoColumn(*this, fname, true) + " from " + table + " where " +
                  where + " order by blobno");
    OpenRows(*x);
    int count = 0;
    std::string value = JoinRows(*x, fname, count);
    x->close();
    // The "dbx" family writes memo files as UTF-8 text with a byte-order
    // mark, which WriteMemo skips again.
    const bool bom = count > 0 && !(Connection && Connection->Driver == "ado");
    if (bom) TrimInPlace(value);
    WriteStringToFile(filename, bom ? kUtf8Bom : "");
    AppendToFile(filename, value);
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "ReadMemo", e.Message());
    // A part of the value is no value: the target does not stay behind.
    DeleteFile(filename);
    if (gf->IsService) throw;
  }
}

void TDBManager::ReadMemo(const std::string& fname, const std::string& table,
                          const std::string& where, const std::string& prmval,
                          const std::string& prmtype, std::string& stm) {
  RequireReaderNames(*gf, "ReadMemo", fname, table);
  try {
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + MemoColumn(*this, fname, table != "tstructs") + " from " + table +
                  " where " + where + " order by blobno");
    TStringList& names = x->GetParamNames();
    if (gf->DoDebug && gf->DoDebug->Msg) {
      gf->DoDebug->Msg("Sql : " + x->SqlText());
      gf->DoDebug->Msg("Paramval : " + TracedParamValues(*gf, prmval, names));
      gf->DoDebug->Msg("ParamTYpe : " + prmtype);
      gf->DoDebug->Msg("Param List : " + names.Text());
    }
    const TStringList paramNames = names;
    auto typeAt = [&](size_t i) { return i < prmtype.size() ? LowerCase(prmtype.substr(i, 1))[0] : 'x'; };
    if (prmval.find(',') == std::string::npos) {
      if (paramNames.Count() > 0) SetParam(*x, 0, paramNames[0], prmval, typeAt(0));
    } else {
      for (int k = 1;; ++k) {
        const std::string part = gf->GetNthString(prmval, k);
        if (part.empty()) break;
        if (k > paramNames.Count()) throw Exception("Parameter " + IntToStr(k) + " not found");
        SetParam(*x, k - 1, paramNames[k - 1], part, typeAt(static_cast<size_t>(k - 1)));
      }
    }
    ReadStreamRows(*this, *x, fname, table, stm);
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "ReadMemo", e.Message());
    throw;
  }
}

void TDBManager::ReadMemo(const std::string& fname, const std::string& table,
                          const std::string& where, std::string& stm) {
  RequireReaderNames(*gf, "ReadMemo", fname, table);
  try {
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + MemoColumn(*this, fname, true) + " from " + table + " where " +
                  where + " order by blobno");
    ReadStreamRows(*this, *x, fname, table, stm);
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "ReadMemo", e.Message());
    throw;
  }
}

void TDBManager::ReadBlob(const std::string& fname, const std::string& table,
                          const std::string& where, const std::string& filename) {
  RequireReaderNames(*gf, "ReadBlob", fname, table);
  try {
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
    OpenBlobRows(*x);
    // Each row goes to the file as it is read: the value is never joined.
    WriteStringToFile(filename, "");
    EachRow(*x, fname, [&](std::string_view piece) { AppendToFile(filename, piece); });
    x->close();
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "ReadBlob", e.Message());
    DeleteFile(filename);
    throw;
  }
}

std::string TDBManager::ReadBlobValue(const std::string& fname, const std::string& table,
                                      const std::string& where) {
  RequireReaderNames(*gf, "ReadBlob", fname, table);
  try {
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
    OpenBlobRows(*x);
    // One pass: sizing the value first would decode every piece twice.
    std::string value;
    EachRow(*x, fname, [&](std::string_view piece) { value.append(piece); });
    x->close();
    return value;
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "ReadBlob", e.Message());
    throw;
  }
}

void TDBManager::ReadBlob(const std::string& fname, const std::string& table,
                          const std::string& where, const std::string& filename, bool) {
  RequireReaderNames(*gf, "ReadBlob", fname, table);
  try {
    if (FileExists(filename)) DeleteFile(filename);
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
    OpenBlobRows(*x);
    // Each row replaces the one before: the file ends with the last row,
    // written from the result itself (a view lasts until the column's next
    // reading, and there is none after the last row).
    bool any = false;
    std::string_view last;
    for (; !x->eof(); x->next()) {
      const TSqlField f = x->Fields()->FieldByName(fname);
      last = f.IsNull() ? std::string_view() : f.AsBytes();
      any = true;
    }
    if (any) WriteStringToFile(filename, last);
    x->close();
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "ReadBlob", e.Message());
    DeleteFile(filename);
    throw;
  }
}
