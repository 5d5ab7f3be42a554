// How list, fill and expression queries get the values of the transaction in
// memory, how they are opened or executed, and the parser's SQL events.
//
// The markers of a dynamic statement ({name}, {field*}, (:name)) stand for
// values, never for SQL: each becomes a parameter of the value's type (a
// row list one parameter per row), named with kMarkerPrefix and a number.
// A quoted literal that holds markers becomes one parameter with the
// literal's text and the values in it. Text put in place of a marker is
// never scanned again.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/FieldTypes.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// BindParams recognises marker parameters by this prefix; zyv_dynamicfilter does not start with it
// and is bound as an ordinary name.
const std::string kMarkerPrefix = "zyv_mk";
const char* const kNameChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

[[noreturn]] void InvalidSql() { throw ESqlError("Invalid SQL", TSqlErrorKind::InvalidStatement); }

void MakeBuffered(TXDS& Q) {
  if (Q.buffered()) return;
  const std::string text = Q.SqlText();
  Q.Setbuffered(true);
  if (Q.CDS->CommandText.empty()) Q.CDS->CommandText = text;
}

std::string StatementOf(const TXDS& Q) { return Q.buffered() ? Q.CDS->CommandText : Q.SqlText(); }

// The type letter a value is bound with: a date only when there is one,
// since an empty text is no date.
std::string BindType(const std::string& type, const std::string& value) {
  const std::string t = LowerCase(type);
  if (t == "n") return "n";
  if (t == "d" && !Trim(value).empty()) return "d";
  return "c";
}

}  // namespace

// ---- values for binding ---------------------------------------------------------

std::string TValidate::GetValue(const std::string& FieldName, int rowno) {
  // Looks in turn at system variables, the company name and parser variables. For the last, rowno
  // -1 asks for text as a quoted SQL literal, using the driver's quoting when connected.
  // LastVarType belongs to the GetVarValue call just before it, so the two must stay together.
  if (gf().IsSysVar(FieldName)) return Parser->GetVarValue(FieldName);
  if (SameText(FieldName, "comp_name")) return fStoreData ? fStoreData->CompanyName() : std::string();
  const std::string v = Parser->GetVarValue(FieldName);
  if (rowno == -1 && LowerCase(Parser->LastVarType) == "c") {
    TSqlConnection* c = dbm().Connection ? dbm().Connection->Driverconnection() : nullptr;
    return c ? c->QuoteLiteral(v) : QuotedStr(v);
  }
  return v;
}

std::string TValidate::GetValueType(const std::string& name) {
  pFld f = sdef ? sdef->GetField(name) : nullptr;
  if (forpicklist || !f) {
    // Called for its side effect: it sets LastVarType for this name.
    Parser->GetVarValue(name);
    return Parser->LastVarType;
  }
  return f->DataType;
}

// ---- markers ----------------------------------------------------------------------

void TValidate::MarkerValues(const std::string& inner, int RowNo, bool secondForm,
                             std::vector<TMarkerParam>& values) {
  // Thousands commas are removed and an empty number becomes 0: 1,250.50 is bound as 1250.50.
  auto number = [&](const std::string& v) {
    const std::string n = gf().RemoveCommas(v);
    return n.empty() ? std::string("0") : n;
  };
  if (!EndsStr("*", inner)) {
    std::string v = GetValue(inner, RowNo);
    const std::string type = UpperCase(GetValueType(inner));
    if (type == "N")
      values.push_back({"", number(v), "n"});
    else
      values.push_back({"", v, BindType(type, v)});
    return;
  }
  const std::string name = Trim(inner.substr(0, inner.size() - 1));
  pFld f = sdef ? sdef->GetField(name) : nullptr;
  if (!f) throw ESqlError("Invalid SQL: {" + inner + "} names no field", TSqlErrorKind::InvalidStatement);
  const bool numeric = UpperCase(f->DataType) == "N";
  if (!f->AsGrid) {
    // Both forms bind the value alike; the second form's quoting has no
    // counterpart in a parameter.
    (void)secondForm;
    const std::string v = GetValue(name, RowNo);
    values.push_back(numeric ? TMarkerParam{"", number(v), "n"} : TMarkerParam{"", v, BindType(f->DataType, v)});
    return;
  }
  // A starred grid field gives one value per row: quantities 5, empty and 7 become 5, 0 and 7.
  const int rc = fStoreData ? fStoreData->RowCount(f->FrameNo) : 0;
  for (int r = 1; r <= rc; ++r) {
    const std::string v = fStoreData->GetFieldValue(name, r);
    values.push_back(numeric ? TMarkerParam{"", number(v), "n"} : TMarkerParam{"", v, BindType(f->DataType, v)});
  }
  // Without rows one 0 or empty text is still bound, so that a list such as in ({qty*}) does not
  // end up empty.
  if (rc < 1) values.push_back(numeric ? TMarkerParam{"", "0", "n"} : TMarkerParam{"", "", "c"});
}

std::string TValidate::MarkersToParams(const std::string& s, int RowNo, bool secondForm,
                                       std::vector<TMarkerParam>& binds) {
  const std::string kind = dbm().Connection ? dbm().Connection->DbType : gf().dbase;
  const bool backslash = StatementDialectOf(kind).BackslashEscapes;
  // MySQL and MariaDB read "..." as a string literal.
  const bool dquoteLiteral = backslash;
  auto addParam = [&](const std::string& value, const std::string& type) {
    // The number follows from the size of binds, so several scans into the same vector count on:
    // after zyv_mk1 and zyv_mk2 the next is zyv_mk3.
    const std::string name = kMarkerPrefix + IntToStr(static_cast<int64_t>(binds.size()) + 1);
    binds.push_back({name, value, type});
    return ":" + name;
  };
  auto joined = [](const std::vector<TMarkerParam>& vals) {
    std::string out;
    for (size_t k = 0; k < vals.size(); ++k) out += (k ? "," : "") + vals[k].Value;
    return out;
  };
  // The markers inside a quoted text, replaced by their values.
  auto fillText = [&](const std::string& text, bool& single, std::string& singleType) {
    std::string out;
    size_t i = 0;
    int markers = 0;
    while (i < text.size()) {
      if (text[i] != '{') {
        out += text[i++];
        continue;
      }
      const size_t close = text.find('}', i);
      if (close == std::string::npos) InvalidSql();
      const std::string inner = Trim(text.substr(i + 1, close - i - 1));
      std::vector<TMarkerParam> vals;
      MarkerValues(inner, RowNo, secondForm, vals);
      Trace(inner + " = " + ShownValue(inner, joined(vals)));
      out += joined(vals);
      ++markers;
      // A literal that consists of one marker and nothing else, such as '{qty}', keeps the value's
      // own type. '{code}%' with code AB becomes the text AB%, and starred markers are bound as
      // text too.
      single = markers == 1 && i == 0 && close + 1 == text.size() && !EndsStr("*", inner);
      if (single) singleType = vals[0].Type;
      i = close + 1;
    }
    if (markers != 1) single = false;
    return out;
  };

  std::string out;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    // Comments are copied whole, so quotes and braces inside them start nothing.
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      const size_t e = s.find('\n', i);
      const size_t end = e == std::string::npos ? n : e + 1;
      out.append(s, i, end - i);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const size_t e = s.find("*/", i + 2);
      const size_t end = e == std::string::npos ? n : e + 2;
      out.append(s, i, end - i);
      i = end;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      const bool literal = c == '\'' || (c == '"' && dquoteLiteral);
      // Holds the text without its escapes, as a parameter carries data and not SQL: it''s becomes
      // it's.
      std::string content;
      size_t j = i + 1;
      bool closed = false;
      while (j < n) {
        if (literal && backslash && s[j] == '\\' && j + 1 < n) {
          content += s[j + 1];
          j += 2;
        } else if (s[j] == c) {
          if (j + 1 < n && s[j + 1] == c) {
            content += c;
            j += 2;
          } else {
            closed = true;
            break;
          }
        } else {
          content += s[j++];
        }
      }
      // Without a marker, or with the closing quote absent, the original text is copied with its
      // escapes intact.
      if (!closed || content.find('{') == std::string::npos) {
        const size_t end = closed ? j + 1 : n;
        out.append(s, i, end - i);
        i = end;
        continue;
      }
      bool single = false;
      std::string singleType;
      const std::string text = fillText(content, single, singleType);
      if (literal) {
        out += addParam(text, single ? singleType : "c");
      } else {
        // A quoted name: a value there must be a name.
        if (!IsSafeIdentifier(text)) InvalidSql();
        out += c + text + c;
      }
      i = j + 1;
      continue;
    }
    if (c == '{') {
      const size_t close = s.find('}', i);
      if (close == std::string::npos) InvalidSql();
      const std::string inner = Trim(s.substr(i + 1, close - i - 1));
      std::vector<TMarkerParam> vals;
      MarkerValues(inner, RowNo, secondForm, vals);
      Trace(inner + " = " + ShownValue(inner, joined(vals)));
      // {id*} over two rows becomes :zyv_mk1, :zyv_mk2, ready for an in (...) list.
      for (size_t k = 0; k < vals.size(); ++k) out += (k ? ", " : "") + addParam(vals[k].Value, vals[k].Type);
      i = close + 1;
      continue;
    }
    if (c == '(' && i + 1 < n && s[i + 1] == ':') {
      const size_t close = s.find(')', i);
      if (close == std::string::npos) InvalidSql();
      const std::string name = s.substr(i + 2, close - i - 2);
      // "(:a, :b)" holds ordinary parameters, not one value list.
      if (name.empty() || name.find_first_not_of(kNameChars) != std::string::npos) {
        out += c;
        ++i;
        continue;
      }
      const std::string v = GetValue(name, RowNo);
      const std::string type = LowerCase(Parser->LastVarType);
      Trace(name + " = (" + ShownValue(name, v) + ")");
      // An empty value is bound as one blank of type c.
      out += "(" + (v.empty() ? addParam(" ", "c") : addParam(v, BindType(type, v))) + ")";
      i = close + 1;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Replaces each (:name) with the value for row 1. The bound values collect in pendingBinds and
// wait there for the next QueryOpen, so the returned statement must be run by it. x in (:a)
// becomes x in (:zyv_mk1) when nothing was pending.
std::string TValidate::ReplaceListParams(const std::string& s) {
  // Only the value lists: braces in s are left as they are.
  std::string out, rest = s;
  for (;;) {
    const size_t at = rest.find("(:");
    if (at == std::string::npos) break;
    const size_t close = rest.find(')', at);
    if (close == std::string::npos) InvalidSql();
    out += rest.substr(0, at);
    out += Scan(rest.substr(at, close - at + 1), 1, false);
    rest = rest.substr(close + 1);
  }
  return out + rest;
}

std::string TValidate::Scan(const std::string& s, int RowNo, bool secondForm) {
  try {
    return MarkersToParams(s, RowNo, secondForm, pendingBinds);
  } catch (...) {
    // Values of a scan that failed halfway must not reach the next statement, whose parameters use
    // the same names.
    pendingBinds.clear();
    throw;
  }
}

// Takes over DynamicSQL, if any, as the statement of Q. It is cleared before the scan, so it
// serves one open even when the scan raises.
void TValidate::ApplyDynamicSQL(TXDS* Q, int RowNo) {
  const std::string s0 = DynamicSQL;
  DynamicSQL.clear();
  if (s0.empty()) return;
  const std::string s = Scan(s0, RowNo, false);
  // With the same text Q is neither closed nor changed. RunQuery skips an open query, so a caller
  // that needs fresh values closes it first, as OnFireSql does.
  if (UpperCase(Trim(s)) == UpperCase(Trim(StatementOf(*Q)))) return;
  Q->close();
  Q->SetStatement(s);
}

// Works like the overload above but may destroy the query and put a new one into Q. Raw pointers
// to the old object are then invalid; XQuery is set again here.
void TValidate::ApplyDynamicSQL(TXDSPtr& Q, int RowNo, bool recreate) {
  const std::string s0 = DynamicSQL;
  DynamicSQL.clear();
  if (s0.empty()) return;
  const std::string s = Scan(s0, RowNo, true);
  if (UpperCase(Trim(s)) == UpperCase(Trim(StatementOf(*Q)))) return;
  Q->close();
  if (recreate) {
    Trace("Query component recreating again");
    Q.reset();
    Q = dbm().GetXDS(nullptr);
    Q->Setbuffered(true);
    XQuery = Q.get();
  }
  Q->SetStatement(s);
}

// ---- binding and running --------------------------------------------------------

void TValidate::BindParams(TXDS& Q, int RowNo, const std::vector<TMarkerParam>& binds) {
  // Parameters come in three kinds: markers take their value from binds, id__ names are looked up
  // without the prefix and bound as numbers, and others use the type from GetValueType. :id__item
  // binds the value of item as n.
  const int count = Q.CDS->Params().Count();
  for (int i = 0; i < count; ++i) {
    std::string name = Q.CDS->Params()[i].Name;
    if (StartsText(kMarkerPrefix, name)) {
      // A marker parameter without a value of this open keeps the value it
      // was last bound with.
      for (const TMarkerParam& b : binds)
        if (SameText(b.Name, name)) {
          Q.AssignParam(i, b.Value, b.Type);
          break;
        }
      continue;
    }
    std::string type;
    if (StartsStr("id__", name)) {
      name = name.substr(4);
      type = "n";
    } else {
      type = LowerCase(GetValueType(name));
    }
    Q.AssignParam(i, GetValue(name, RowNo), type);
  }
}

void TValidate::RunQuery(TXDS& Q, bool paged) {
  if (Q.CDS->Active()) return;
  if (gf().RemoteLogin) {
    Q.open();
    return;
  }
  // Without a remote login, just statements that begin with select are opened for a result; the
  // rest are executed.
  if (LowerCase(Trim(Q.CDS->CommandText).substr(0, 6)) != "select") {
    Q.execsql();
    return;
  }
  if (!paged) {
    Q.open();
    return;
  }
  const std::string statement = Q.CDS->CommandText;
  // Page 1 also counts the records: the count statement runs in Q itself and the original is put
  // back afterwards. If ChangeSqlForPagination returns the statement unchanged, the total is left
  // alone.
  if (gf().pagination_pageno == 1) {
    const std::string count = dbm().ChangeSqlForPagination(statement, true);
    if (!SameText(count, statement)) {
      Q.close();
      Q.SetStatement(count);
      Q.open();
      const int col = Q.CDS->FindField("recno");
      gf().pagination_totalrows = col < 0 || Q.CDS->IsEmpty() ? 0 : StrToIntDef(Q.CDS->FieldText(col), 0);
      Q.close();
      Q.SetStatement(statement);
    }
  }
  Q.SetStatement(dbm().ChangeSqlForPagination(statement, false));
  Q.open();
}

// The order of the steps is fixed: the dynamic statement must be in place before BindParams, which
// goes through the parameters of the final text.
void TValidate::QueryOpen(TXDS* Q, int RowNo) {
  MakeBuffered(*Q);
  XQuery = Q;
  ApplyDynamicSQL(Q, RowNo);
  // The values are moved out so that they serve this open alone, even if it raises; clear() leaves
  // the moved-from vector in a known state.
  const std::vector<TMarkerParam> binds = std::move(pendingBinds);
  pendingBinds.clear();
  BindParams(*XQuery, RowNo, binds);
  RunQuery(*XQuery, false);
}

// Q may hold a different object afterwards, so callers must fetch pointers from it again. fValue
// "~" asks for a paged run; the third argument is not used.
void TValidate::QueryOpen(TXDSPtr& Q, int RowNo, const std::string&, const std::string& fValue) {
  MakeBuffered(*Q);
  XQuery = Q.get();
  ApplyDynamicSQL(Q, RowNo, true);
  const std::vector<TMarkerParam> binds = std::move(pendingBinds);
  pendingBinds.clear();
  BindParams(*XQuery, RowNo, binds);
  RunQuery(*XQuery, fValue == "~");
}

// ---- stored expressions -----------------------------------------------------------

std::string TValidate::GetRelevantExpression(int PExpressionId) {
  // Id 0 means no expression and gives empty text, while an unknown id raises.
  if (PExpressionId == 0) return "";
  if (!RepExpr) {
    RepExpr = dbm().GetXDS(nullptr);
    RepExpr->Setbuffered(true);
  }
  RepExpr->close();
  RepExpr->SetStatement("select * from repexpr where exprid = :i");
  RepExpr->AssignParam(0, IntToStr(PExpressionId), "n");
  RepExpr->open();
  if (RepExpr->CDS->IsEmpty()) {
    RepExpr->close();
    throw ESqlError("Unable find expression");
  }
  const std::string text = RepExpr->CDS->FieldByName("Expression").AsString();
  RepExpr->close();
  return text;
}

// ---- the parser's events ------------------------------------------------------------

TXDS* TValidate::FindExprQuery(const std::string& SQLName) {
  const std::string name = "Expr_" + SQLName;
  for (auto& q : QueryList)
    if (q->Name == name) return q.get();
  return nullptr;
}

void TValidate::ChangeSequence(const std::string& sTransid, const std::string& FieldName, const std::string& Prefix) {
  if (FieldName.empty()) return;
  TStoreData* s = Parser->StoreData() ? Parser->StoreData() : fStoreData;
  if (!s) throw Exception("setsequence needs a transaction to change the prefix of " + FieldName);
  s->SetPrefix(sTransid, FieldName, Prefix);
}

void TValidate::OnFireSql(const std::string& SQLName, const std::string& SqlText) {
  // Runs a statement under a name that SQLGETValue and OnFindRecord use later; the same name
  // reuses its query, replacing the earlier result.
  TXDS* q = FindExprQuery(SQLName);
  if (!q) {
    std::unique_ptr<TXDS> made = dbm().GetXDS(nullptr);
    made->Name = "Expr_" + SQLName;
    made->Setbuffered(true);
    q = made.get();
    // QueryList owns the query from here on; q stays valid because moving the unique_ptr does not
    // move the object.
    QueryList.push_back(std::move(made));
  }
  Query = q;
  q->close();
  DynamicSQL = SqlText;
  q->SetStatement(SqlText);
  QueryOpen(q, sdef ? sdef->ActiveRow : 0);
}

// Reads a column of the current record. An unknown SQLName leaves ResultStr unchanged, an empty
// result gives empty text, and a missing column or closed query raises.
void TValidate::SQLGETValue(const std::string& SQLName, const std::string& FieldName, std::string& ResultStr) {
  TXDS* q = FindExprQuery(SQLName);
  if (!q) return;
  MakeBuffered(*q);
  const TClientDataSet& d = *q->CDS;
  const int col = Trim(d.CommandText).empty() || !d.Active() ? -1 : d.FindField(FieldName);
  if (col < 0) throw Exception("Unable to Evaluate an expression : SQLGet");
  ResultStr = d.IsEmpty() ? std::string() : d.FieldText(col);
}

// Answers T or F in resultstr; an unknown SQLName leaves it as it was.
void TValidate::OnFindRecord(const std::string& SQLName, const std::string& SearchField,
                             const std::string& SearchValue, std::string& resultstr) {
  TXDS* q = FindExprQuery(SQLName);
  if (!q) return;
  MakeBuffered(*q);
  TClientDataSet& d = *q->CDS;
  if (Trim(d.CommandText).empty()) throw Exception("Unable to Evaluate an expression : SQLGet");
  const int col = d.Active() ? d.FindField(SearchField) : -1;
  if (col < 0) throw Exception("Unable to Evaluate an expression : SQLGet" + SearchField);
  bool found = false;
  if (IsIntegerOrFloatField(d.FieldDef(col).DataType)) {
    found = gf().QueryLocate(d, d.FieldDef(col).Name, StrToFloat(SearchValue));
  } else {
    // The loop stops on the matching record, so SQLGETValue then reads from it; without a match
    // the data set is left at its end.
    for (d.First(); !d.Eof(); d.Next())
      if (SameText(d.FieldText(col), SearchValue)) {
        found = true;
        break;
      }
  }
  resultstr = found ? "T" : "F";
}
