// Auto-numbered fields: the next number of a field's sequence row (or of its
// dynamic-prefix row), taken under a row lock that lasts to the end of the
// caller's transaction, written into the saved row.

#include <exception>
#include <memory>
#include <string>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "expr/UParse.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"

namespace {

TDBManager& SequenceDbm(TQnProvider* zyv) {
  if (!zyv || !zyv->dbm || !zyv->dbm->Connection)
    throw Exception("Auto-numbers need a connection to the project database");
  return *zyv->dbm;
}

void MakeDataset(TDBManager& dbm, std::unique_ptr<TXDS>& x) {
  if (!x) x = dbm.GetXDS(nullptr);
}

// Prefix, the zeros up to the width, and the running number.
std::string FormatNumber(const std::string& prefix, int64_t lastno, int width) {
  const std::string digits = IntToStr(lastno);
  const int zeros = width - static_cast<int>(digits.size());
  return prefix + std::string(zeros > 0 ? static_cast<size_t>(zeros) : 0, '0') + digits;
}

int64_t ReadLastNo(const std::string& s) { return StrToInt64(Trim(s)); }

int ReadDigits(const std::string& s) {
  const std::string t = Trim(s);
  return t.empty() ? 0 : static_cast<int>(StrToInt64(t));
}

// The condition on transaction, field and (unless the active row is asked
// for) prefix, every literal lower-cased and quoted by the connection.
std::string SequenceCondition(TGeneralFunctions& g, TXDS& q, const TAutoGenRec& r, bool byActive) {
  const std::string& L = g.SQLLower;
  std::string c = L + "(TRANSTYPE) = " + q.Quote(LowerCase(r.Transid)) + " and " + L +
                  "(FIELDNAME) = " + q.Quote(LowerCase(r.FieldName));
  if (byActive)
    c += " and ACTIVESEQUENCE = 'T'";
  else
    c += " and " + L + "(prefix) =" + q.Quote(LowerCase(r.Prefix));
  return c;
}

std::string SequenceTable(const TAutoGenRec& r) {
  const std::string t = UpperCase(r.Schema) + "SEQUENCE";
  RequireIdentifier(t, "table");
  return t;
}

// The text of a child of an answer row, its name matched case-blind.
std::string RowValue(IXMLNode row, const std::string& name) {
  for (int i = 0; i < row.ChildNodes().Count(); ++i) {
    IXMLNode n = row.ChildNodes()[i];
    if (SameText(n.NodeName(), name)) return n.Text();
  }
  return "";
}

}  // namespace

void TEVAL::AutoGenLookup(const TAutoGenRec& arec, std::string& Result) {
  if (!gf().AutoGenData) return;
  for (const auto& r : *gf().AutoGenData)
    if (r && r->Transid == arec.ParentTransid && r->FieldName == arec.ParentFldName) {
      Result = r->Value;
      return;
    }
}

void TEVAL::AutoGenPost(TAutoGenRec* arec, TQnProvider* zyv) {
  autorec = arec;
  TQnProvider* provider = zyv ? zyv : this->zyv;
  TDBManager& dbm = SequenceDbm(provider);
  const std::string table = arec->Schema + arec->TableName;
  RequireIdentifier(table, "table");
  RequireIdentifier(arec->TableName + "id", "column");
  MakeDataset(dbm, ModTable);
  ModTable->Edit(table, arec->TableName + "id=" + IntToStr(arec->RecordId));
  std::string number;
  if (arec->RType == "auto")
    number = GetSequenceNumber(arec, provider);
  else
    AutoGenLookup(*arec, number);
  arec->Value = number;
  ModTable->Submit(arec->FieldName, number, "c");
  ModTable->Post();
}

std::string TEVAL::GetSequenceNumber(TAutoGenRec* arec, TQnProvider* zyv) {
  TDBManager& dbm = SequenceDbm(zyv);
  TGeneralFunctions& g = gf();
  const std::string kind = dbm.Connection->DbType;
  MakeDataset(dbm, QSeq);
  MakeDataset(dbm, QLockSeq);
  const std::string table = SequenceTable(*arec);
  const std::string condition = SequenceCondition(g, *QSeq, *arec, arec->Active);
  const TStatementDialect& d = StatementDialectOf(kind);
  std::string sql = "Select * FROM " + table;
  if (d.LockedReadHint) sql += std::string(" ") + d.LockedReadHint;
  sql += " WHERE " + condition;
  if (d.LockedReadClause) sql += d.LockedReadClause;

  std::string number;
  QSeq->close();
  QSeq->SetSqlText(sql);
  QSeq->open();
  if (!QSeq->eof()) {
    const std::string lastText = QSeq->fieldbyname("lastno")->AsString();
    const std::string digitsText = QSeq->fieldbyname("noofdigits")->AsString();
    const int64_t lastno = ReadLastNo(lastText);
    const int digits = ReadDigits(digitsText);
    if (!arec->PrefixField.empty()) {
      number = GetPrefixFieldValue(arec, zyv);
    } else {
      number = FormatNumber(arec->Prefix, lastno, digits);
      zyv->ExecSQL("update " + arec->Schema + "sequence set lastno = " + IntToStr(lastno + 1) +
                       " where " + condition,
                   "", "", false);
    }
  }
  QSeq->close();
  QLockSeq->close();
  return number;
}

std::string TEVAL::GetPrefixFieldValue(TAutoGenRec* arec, TQnProvider* zyv) {
  TDBManager& dbm = SequenceDbm(zyv);
  TGeneralFunctions& g = gf();
  const std::string kind = dbm.Connection->DbType;
  MakeDataset(dbm, QSeq);
  MakeDataset(dbm, QLockSeq);
  const std::string table = SequenceTable(*arec);
  const std::string condition = SequenceCondition(g, *QSeq, *arec, false);
  const std::string select = "Select * FROM " + table + " WHERE " + condition;

  QSeq->close();
  QSeq->SetSqlText(select);
  QSeq->open();
  const bool present = !QSeq->eof();
  QSeq->close();
  // A refused insert whose row cannot be found after all was no race.
  std::exception_ptr refused;
  if (!present) {
    const std::string startText = Trim(g.GetNthString(arec->PrefixField, 2));
    const std::string digitsText = Trim(g.GetNthString(arec->PrefixField, 3));
    const int64_t start = startText.empty() ? 1 : StrToInt64(startText);
    const int digits = digitsText.empty() ? 0 : static_cast<int>(StrToInt64(digitsText));
    const std::string insert =
        "insert into " + table +
        "(sequenceid, prefix,transtype,fieldname,activesequence,description,prefixfield,lastno,"
        "noofdigits) values(" +
        IntToStr(dbm.Gen_id(dbm.Connection)) + "," + QSeq->Quote(arec->Prefix) + "," +
        QSeq->Quote(arec->Transid) + "," + QSeq->Quote(arec->FieldName) +
        ",'F','~dynamic prefix',''," + IntToStr(start + 1) + "," + IntToStr(digits) + ")";
    try {
      QSeq->SetSqlText(insert);
      QSeq->execsql();
      return FormatNumber(arec->Prefix, start, digits);
    } catch (const Exception& e) {
      LogLine("GetPrefixFieldValue", e.Message());
      // Another run made the prefix's row meanwhile: count on that row.
      const auto* sqlError = dynamic_cast<const ESqlError*>(&e);
      const bool made = (sqlError && sqlError->Kind == TSqlErrorKind::Constraint) ||
                        LowerCase(e.Message()).find("unique") != std::string::npos;
      if (!made) throw;
      refused = std::current_exception();
    }
  }

  // The running number is read by the locking read itself where the kind
  // has one, so that a caller whose transaction has read the table before
  // still sees the number the last numbering committed.
  std::string lastText, digitsText;
  bool found = false;
  const TStatementDialect& d = StatementDialectOf(kind);
  if (!d.LockedReadHint && !d.LockedReadClause) {
    IXMLDocument answer = zyv->GetOneRecord(select, "", "");
    IXMLNode root = answer->DocumentElement();
    if (root.ChildNodes().Count() > 0) {
      IXMLNode row = root.ChildNodes()[0];
      lastText = RowValue(row, "LASTNO");
      digitsText = RowValue(row, "NOOFDIGITS");
      found = true;
    }
  } else {
    QLockSeq->close();
    // Where the lock is a table hint, the field's own sequence row read
    // before already holds the lock.
    QLockSeq->SetSqlText(d.LockedReadClause ? select + d.LockedReadClause : select);
    QLockSeq->open();
    if (!QLockSeq->eof()) {
      lastText = QLockSeq->fieldbyname("lastno")->AsString();
      digitsText = QLockSeq->fieldbyname("noofdigits")->AsString();
      found = true;
    }
  }
  if (!found && refused) {
    QLockSeq->close();
    std::rethrow_exception(refused);
  }
  std::string number;
  if (found) {
    const int64_t lastno = ReadLastNo(lastText);
    number = FormatNumber(arec->Prefix, lastno, ReadDigits(digitsText));
    zyv->ExecSQL("update " + arec->Schema + "sequence set lastno = " + IntToStr(lastno + 1) +
                     " where " + condition,
                 "", "", false);
  }
  QLockSeq->close();
  return number;
}
