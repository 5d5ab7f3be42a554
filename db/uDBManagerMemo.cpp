// Memo and blob values spread over rows: one logical record is the set of
// rows its condition selects, each row holding one piece of at most 30000
// bytes, numbered by "blobno" from 1; readers join the rows in blobno order.
// Pieces are cut in memory. A memo piece goes to the column as text; a blob
// piece passes through a file of its own in the temporary folder, which is
// removed once its row is written, also when the write fails.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

namespace {

// Stored records of every installation are cut at this size; readers of
// other programs expect the same rows.
const size_t kPieceSize = 30000;
const char kUtf8Bom[] = "\xEF\xBB\xBF";

std::unique_ptr<TXDS> Working(TDBManager& m) { return std::unique_ptr<TXDS>(m.GetXDS(nullptr)); }

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The pieces of a value, each at most kPieceSize bytes. A piece of full size
// is always followed by another, so a value whose length is a multiple of
// the size (an empty value too) ends with an empty piece: stored records and
// their row counts have this form. Text is never cut inside a UTF-8
// character, which the server would refuse as a text value.
std::vector<std::string> CutIntoPieces(const std::string& value, bool text) {
  std::vector<std::string> pieces;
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

// One blob piece as a file in the temporary folder for the column write; the
// file goes when the piece is written or its write fails.
class TPieceFile {
 public:
  explicit TPieceFile(const std::string& bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zyvXXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) RaiseInOutError(errno);
    name_ = pattern;
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        std::remove(name_.c_str());
        RaiseInOutError(err);
      }
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  TPieceFile(const TPieceFile&) = delete;
  TPieceFile& operator=(const TPieceFile&) = delete;
  ~TPieceFile() { std::remove(name_.c_str()); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// The whole value of a memo file as the family stores it: the "dbx" family
// keeps the text without byte-order mark and without surrounding blanks.
std::string MemoValueOf(const TDBManager& m, const std::string& content) {
  if (m.Connection && m.Connection->Driver == "ado") return content;
  const bool bom = content.compare(0, 3, kUtf8Bom) == 0;
  return Trim(bom ? content.substr(3) : content);
}

void WritePiece(TDBManager& m, TXDS& M, const std::string& fname, const std::string& table,
                const std::string& where, const std::string& piece, bool blob) {
  if (!blob) {
    // Sent as it stands: trimming each piece would drop the blanks and line
    // breaks that happen to fall at a piece boundary.
    M.WriteStream(fname, table, where, piece);
    return;
  }
  TPieceFile file(piece);
  m.blobfiles.Add(file.Name());
  M.WriteBlob(fname, table, where, file.Name());
}

// Stores value as the rows 1..n of the record. With reduce the record is
// first cut back to its row 1 (deleteTail ends the delete statement).
void WriteRows(TDBManager& m, const std::string& fname, const std::string& table,
               const std::string& where, const std::string& value, bool blob, bool reduce,
               const std::string& deleteTail) {
  m.blobfiles.Clear();
  const std::vector<std::string> pieces = CutIntoPieces(value, !blob);
  std::unique_ptr<TXDS> W = Working(m);
  if (reduce) {
    W->SetSqlText("delete from " + table + " where " + where + deleteTail);
    W->execsql();
    W->SetSqlText("update " + table + " set blobno=1 where " + where);
    W->execsql();
  }
  std::unique_ptr<TXDS> M = Working(m);
  if (pieces.size() == 1) {
    WritePiece(m, *M, fname, table, where + " and blobno=1", pieces[0], blob);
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
    WritePiece(m, *M, fname, table, condition, pieces[k - 1], blob);
  }
  R->close();
}

std::string MemoColumn(const TDBManager& m, const std::string& fname, bool castAllowed) {
  if (castAllowed && m.Connection && m.Connection->MsDBverno == "Above 2012")
    return "cast(" + fname + " as text) as " + fname;
  return fname;
}

// Opens the select of a record's rows; raises when the dataset layer gave
// up without a result (a reconnect that failed outside a service run), so
// that no reader takes "no rows" for "nothing stored".
void OpenRows(TXDS& x) {
  x.open();
  if (!x.Active()) throw Exception("The rows of the statement could not be read: " + x.SqlText());
}

// The joined bytes of the column, rows in blobno order as the statement
// gives them; count receives the number of rows.
std::string JoinRows(TXDS& x, const std::string& fname, int& count) {
  std::string joined;
  count = 0;
  for (; !x.eof(); x.next()) {
    const TSqlField f = x.Fields()->FieldByName(fname);
    if (!f.IsNull()) joined.append(f.AsBytes());
    ++count;
  }
  return joined;
}

// The joined value as the stream readers hand it over: "tstructs" rows hold
// compressed bytes; other memo text of the "dbx" family comes trimmed.
std::string StreamValue(const TDBManager& m, const std::string& table, std::string joined) {
  if ((m.Connection && m.Connection->Driver == "ado") || table == "tstructs") return joined;
  return Trim(joined);
}

void ReadStreamRows(TDBManager& m, TXDS& x, const std::string& fname, const std::string& table,
                    std::string& stm) {
  OpenRows(x);
  int count = 0;
  const std::string value = StreamValue(m, table, JoinRows(x, fname, count));
  x.close();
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

}  // namespace

// ---- writers ----------------------------------------------------------------------

void TDBManager::WriteMemo(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& filename) {
  WriteRows(*this, fname, table, where, MemoValueOf(*this, ReadFileToString(filename)), false, true,
            " and blobno>1");
}

void TDBManager::WriteMemo(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& filename, bool Append) {
  WriteRows(*this, fname, table, where, MemoValueOf(*this, ReadFileToString(filename)), false,
            !Append, " and blobno>1 ");
}

void TDBManager::WriteMemo(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& stm, int) {
  std::unique_ptr<TXDS> x = Working(*this);
  x->SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
  OpenRows(*x);
  const bool any = !x->isempty();
  x->close();
  if (any) x->WriteStream(fname, table, where, stm);
}

void TDBManager::WriteBlob(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& filename) {
  WriteRows(*this, fname, table, where, ReadFileToString(filename), true, true, " and blobno>1");
}

void TDBManager::WriteBlob(const std::string& fname, const std::string& table,
                           const std::string& where, const std::string& filename, bool) {
  std::unique_ptr<TXDS> W = Working(*this);
  W->SetSqlText("delete from " + table + " where " + where + " and blobno>1");
  W->execsql();
  W->SetSqlText("update " + table + " set blobno=1 where " + where);
  W->execsql();
  W->WriteBlob(fname, table, where + " and blobno=1", filename);
}

void TDBManager::WriteCLOB(const std::string& Fieldnm, const std::string& Tablenm,
                           const std::string& Whr, const std::string& FieldVal) {
  try {
    std::unique_ptr<TXDS> x = Working(*this);
    if (!FieldVal.empty()) x->WriteStream(Fieldnm, Tablenm, Whr, FieldVal);
  } catch (const Exception& e) {
    throw Exception(e.Message());
  }
}

// ---- readers ----------------------------------------------------------------------

void TDBManager::ReadMemo(const std::string& fname, const std::string& table,
                          const std::string& where, const std::string& filename) {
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
    if (count > 0 && !(Connection && Connection->Driver == "ado"))
      value = kUtf8Bom + Trim(value);
    WriteStringToFile(filename, value);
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
  try {
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + MemoColumn(*this, fname, table != "tstructs") + " from " + table +
                  " where " + where + " order by blobno");
    TStringList& names = x->GetParamNames();
    if (gf->DoDebug && gf->DoDebug->Msg) {
      gf->DoDebug->Msg("Sql : " + x->SqlText());
      gf->DoDebug->Msg("Paramval : " + prmval);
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
  try {
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
    OpenRows(*x);
    int count = 0;
    const std::string value = JoinRows(*x, fname, count);
    x->close();
    WriteStringToFile(filename, value);
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "ReadBlob", e.Message());
    DeleteFile(filename);
    throw;
  }
}

void TDBManager::ReadBlob(const std::string& fname, const std::string& table,
                          const std::string& where, const std::string& filename, bool) {
  try {
    if (FileExists(filename)) DeleteFile(filename);
    std::unique_ptr<TXDS> x = Working(*this);
    x->SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
    OpenRows(*x);
    // Each row replaces the one before: the file ends with the last row.
    bool any = false;
    std::string last;
    for (; !x->eof(); x->next()) {
      const TSqlField f = x->Fields()->FieldByName(fname);
      last.assign(f.IsNull() ? std::string_view() : f.AsBytes());
      any = true;
    }
    x->close();
    if (any) WriteStringToFile(filename, last);
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "ReadBlob", e.Message());
    DeleteFile(filename);
    throw;
  }
}
