// Entering and leaving a field: computing it by its mode of entry, taking
// and checking its value, and the number texts of numeric fields.

#include <cmath>
#include <memory>
#include <string>

#include "core/uGeneralFunctions.h"
#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// An empty DataType counts as character, so callers can register a field with the parser without
// checking for it first.
char TypeLetter(const std::string& DataType) { return DataType.empty() ? 'c' : LowerCase(DataType)[0]; }

std::string Zeros(int n) { return n > 0 ? std::string(static_cast<size_t>(n), '0') : std::string(); }

// A number text of the general form with its exponent written out, so that
// no width check ever measures "1E20".
std::string ExpandExponent(const std::string& text) {
  // The exponent only moves the decimal point along the digit string. "1.5E3" gives digits "15"
  // and point 1 + 3 = 4, so "1500"; "-2.5E-3" gives digits "25" and point -2, so "-0.0025";
  // "1.234E2" ends with the point inside the digits, as "123.4".
  const size_t e = text.find('E');
  if (e == std::string::npos) return text;
  std::string mant = text.substr(0, e);
  const int exp = StrToInt(text.substr(e + 1));
  std::string sign;
  if (!mant.empty() && mant[0] == '-') {
    sign = "-";
    mant.erase(0, 1);
  }
  const size_t dot = mant.find('.');
  std::string digits = mant;
  // Without a dot the point stands behind the last digit, so a whole mantissa needs no case of its
  // own.
  int point = static_cast<int>(mant.size());
  if (dot != std::string::npos) {
    digits.erase(dot, 1);
    point = static_cast<int>(dot);
  }
  point += exp;
  const int len = static_cast<int>(digits.size());
  if (point >= len) return sign + digits + Zeros(point - len);
  if (point <= 0) return sign + "0." + Zeros(-point) + digits;
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

// Fixed notation with decimals places, at most precision significant
// digits while the integer part fits them; a value with more integer digits
// keeps all of them (never an exponent form), so that the width check sees
// how wide it is.
std::string FixedText(double v, int precision, int decimals) {
  decimals = std::max(decimals, 0);
  std::string plain;
  // Below 1e15 the integer part fits the 15 significant digits a double can be trusted to carry.
  // Larger values take the general form, whose exponent is then written out.
  if (std::fabs(v) < 1e15) {
    plain = FloatToStrF(v, ffFixed, 15, decimals);
  } else {
    plain = ExpandExponent(FloatToStr(v));
    if (decimals > 0) plain += "." + Zeros(decimals);
  }
  std::string ip = plain.substr(0, plain.find('.'));
  if (!ip.empty() && ip[0] == '-') ip.erase(0, 1);
  // A lone "0" counts as no integer digits, so values below one go on to the precision form even
  // when precision is 0.
  const int intDigits = ip == "0" ? 0 : static_cast<int>(ip.size());
  // With precision 3, 12345.6 has five integer digits and is returned whole; cutting it to three
  // significant digits would hide its width from CheckWidth.
  if (intDigits > precision) return plain;
  return FloatToStrF(v, ffFixed, precision, decimals);
}

}  // namespace

// ---- number texts ---------------------------------------------------------------

namespace {

double ParseNumber(TGelmarEVAL& parser, TGeneralFunctions& g, const std::string& s) {
  // Exponent texts go straight to the conversion and bypass the parser's number reader and the
  // comma removal.
  if (s.find('E') != std::string::npos) return StrToFloat(s);
  return StrToFloat(parser.GetNumber(g.RemoveCommas(s)));
}

// Exactly decimals places after the locale's separator, cut or filled;
// decimals <= 0 keeps the integer part.
std::string FitDecimals(const std::string& text, int decimals, const std::string& sep) {
  // Extra places are cut, not rounded: with "." and two decimals "12.3" becomes "12.30" and
  // "12.345" becomes "12.34". Rounding belongs to FixedText, which runs before this.
  const size_t p = sep.empty() ? std::string::npos : text.find(sep);
  if (p == std::string::npos) return decimals > 0 ? text + sep + Zeros(decimals) : text;
  if (decimals <= 0) return text.substr(0, p);
  std::string frac = text.substr(p + sep.size());
  if (static_cast<int>(frac.size()) > decimals)
    frac.resize(static_cast<size_t>(decimals));
  else
    frac += Zeros(decimals - static_cast<int>(frac.size()));
  return text.substr(0, p) + sep + frac;
}

}  // namespace

std::string TValidate::FormatNumber(pFld tfld, const std::string& s) {
  if (s.empty()) return s;
  // The text is parsed before the test for decimals, so an error raised by the parse reaches the
  // caller even for fields whose text is returned unchanged.
  const double v = ParseNumber(*Parser, gf(), s);
  if (tfld->Dec == 0 && tfld->CurDec == 0) return s;
  return FitDecimals(FixedText(v, tfld->Width, tfld->Dec), tfld->Dec, gf().LocDecimalSeparator);
}

std::string TValidate::FormatNumber(const std::string& s) { return FormatNumber(fld, s); }

// Besides formatting, this makes the named field the current one. fld keeps that value afterwards,
// so code that works on fld must set it again if it meant another field.
std::string TValidate::FormatNumber(const std::string& fieldname, const std::string& s) {
  pFld f = sdef->GetField(fieldname);
  if (!f) throw Exception("Field " + fieldname + " is not in the structure");
  fld = f;
  return FormatNumber(f, s);
}

// The same steps as FormatNumber with the caller's own precision and decimals, so no current field
// is needed.
std::string TValidate::FormatFixed(const std::string& s, int precision, int decimals) {
  if (s.empty()) return s;
  const double v = ParseNumber(*Parser, gf(), s);
  if (decimals == 0) return s;
  return FitDecimals(FixedText(v, precision, decimals), decimals, gf().LocDecimalSeparator);
}

// ---- the width check --------------------------------------------------------------

bool TValidate::CheckWidth() {
  if (fld->ComponentType == "cl") return true;
  const std::string t = LowerCase(fld->DataType);
  // Text is measured in characters, not bytes, and without its outer blanks.
  if (t == "c") return static_cast<int>(Utf8Length(Trim(FieldValue))) <= fld->Width;
  if (t != "n") return true;
  std::string v = FormatNumber(Trim(gf().RemoveCommas(FieldValue)));
  // The absolute value in general form is measured, so neither the sign nor trailing zeros use up
  // width. With Dec 2, "-1,234.50" is measured as "1234.5": four integer digits and one decimal.
  if (!v.empty()) v = ExpandExponent(FloatToStr(std::fabs(ParseNumber(*Parser, gf(), v))));
  const std::string& sep = gf().LocDecimalSeparator;
  const size_t p = sep.empty() ? std::string::npos : v.find(sep);
  // Without decimals, Width bounds the whole text and a separator fails the check. With decimals,
  // Width bounds the integer part alone and Dec bounds the rest, so Width 5 and Dec 2 allow five
  // digits before the separator.
  if (fld->Dec == 0) return static_cast<int>(v.size()) <= fld->Width && p == std::string::npos;
  const std::string intPart = p == std::string::npos ? v : v.substr(0, p);
  const std::string frac = p == std::string::npos ? "" : v.substr(p + sep.size());
  return static_cast<int>(intPart.size()) <= fld->Width && static_cast<int>(frac.size()) <= fld->Dec;
}

// ---- duplicates -------------------------------------------------------------------

namespace {

// A value the server compares as its letters in either case and nothing
// else: printable ASCII. Any other byte may meet a collation or a lower()
// that takes two different texts for one (accents, a locale's letters).
bool PlainText(const std::string& v) {
  for (const unsigned char c : v)
    if (c < 0x20 || c > 0x7E) return false;
  // An empty text counts as plain too.
  return true;
}

// Both names are lowered so that different spellings of one column share their entries.
std::string ColumnKey(const std::string& table, const std::string& column) {
  return LowerCase(table) + "." + LowerCase(column);
}

// The separator is a control character that PlainText refuses, so a plain value cannot run into
// its neighbours in the key. The excluded id is part of the key because an answer holds only for
// the record it left out.
std::string AnswerKey(const std::string& column, const std::string& value, int64_t excluded) {
  return column + "\x1f" + value + "\x1f" + IntToStr(excluded);
}

}  // namespace

void TDuplicateAnswers::Clear() {
  // With Reuse off, answers are collected by NoteClear; with it on, KnownClear may hand them out.
  // Clearing returns to collecting.
  Reuse = false;
  clear_.clear();
  seen_.clear();
  otherForm_.clear();
}

void TDuplicateAnswers::NoteClear(const std::string& table, const std::string& column, const std::string& value,
                                  int64_t excluded) {
  if (!Reuse) clear_.insert(AnswerKey(ColumnKey(table, column), value, excluded));
}

// Called when a column is compared by id, number or date instead of lowered text. Such a value is
// not tracked in seen_, so once it turns up during reuse, noted answers for the column no longer
// count.
void TDuplicateAnswers::NoteOtherForm(const std::string& table, const std::string& column) {
  if (Reuse) otherForm_.insert(ColumnKey(table, column));
}

bool TDuplicateAnswers::KnownClear(const std::string& table, const std::string& column, const std::string& value,
                                   int64_t excluded) {
  if (!Reuse) return false;
  const std::string col = ColumnKey(table, column);
  if (!PlainText(value)) {
    // Its record may be saved with it, and a later plain value may then
    // match it on the server: the column is asked from here on.
    otherForm_.insert(col);
    return false;
  }
  // An earlier record of this pass with the same value may have been saved.
  const bool met = !seen_.insert(col + "\x1f" + value).second;
  // The value entered seen_ whatever the result here, and its key leaves out the excluded id. So
  // of two records with "abc" in one column, only the first can use a noted answer and the second
  // is asked again.
  return !met && otherForm_.count(col) == 0 && clear_.count(AnswerKey(col, value, excluded)) > 0;
}

// Returns true when the table already holds the value. Fields without a table and types other than
// c, n and d are never reported.
bool TValidate::IsDuplicateInTable(int row) {
  if (!CheckDuplicatesInTable) return false;
  // A generated number is checked only if its field is listed in NoAutoGenStr. The semicolons on
  // both sides keep a name from matching part of a longer one.
  if (LowerCase(fld->ModeofEntry) == "autogenerate" &&
      !ContainsText(fStoreData->NoAutoGenStr, ";" + fld->FieldName + ";"))
    return false;
  if (fld->Tablename.empty()) return false;
  const std::string t = LowerCase(fld->DataType);
  if (t != "c" && t != "n" && t != "d") return false;
  const std::string table = fStoreData->CompanyName() + fld->Tablename;
  const std::string& F = fld->FieldName;
  // Table and column names become part of the SQL text and cannot be bound like the value, so they
  // must pass the identifier test before the statement is built.
  RequireIdentifier(table, "table");
  RequireIdentifier(F, "column");
  std::string sql, value, type;
  // Text without an id is compared in lower case on both sides. With an id the column is compared
  // with that number instead.
  const bool byLower = t == "c" && IdValue == 0;
  if (byLower) {
    sql = "Select " + F + " from " + table + " where " + gf().SQLLower + "(" + F + ") = :S";
    value = LowerCase(Trim(FieldValue));
    type = "c";
  } else {
    sql = "Select " + F + " from " + table + " where " + F + " = :S";
    if (t == "c") {
      value = IntToStr(IdValue);
      type = "n";
    } else if (t == "n") {
      value = FieldValue;
      type = "n";
    } else {
      // An empty date is looked up as the dummy date, so two records without a date can count as
      // duplicates.
      value = Trim(FieldValue).empty() ? gf().DummyDate : FieldValue;
      type = "d";
    }
  }
  // Once a record has been saved, its own row must be left out, or an unchanged value would be
  // found as its own duplicate.
  const bool saved = fStoreData->LastSavedRecordId != 0;
  const int64_t excluded = saved ? fStoreData->GetParentDocId(fld->FrameNo, row) : 0;
  // This has to follow the choice of value and excluded, since both are part of the noted answer's
  // key.
  if (DuplicateAnswers) {
    if (!byLower)
      DuplicateAnswers->NoteOtherForm(table, F);
    else if (DuplicateAnswers->KnownClear(table, F, value, excluded))
      return false;
  }
  if (saved) {
    RequireIdentifier(fld->Tablename + "ID", "column");
    sql += " and " + fld->Tablename + "ID <> :R";
  }
  fCheck = dbm().GetXDS(nullptr);
  fCheck->SetSqlText(sql);
  // Parameters are assigned by position: 0 is :S and 1 is :R, which exists only if the condition
  // on the record id was added.
  fCheck->AssignParam(0, value, type);
  if (saved) fCheck->AssignParam(1, IntToStr(excluded), "n");
  bool found = false;
  try {
    fCheck->open();
    found = !fCheck->isempty();
  } catch (...) {
    // fCheck is a member, so it is released before the error travels on and no failed query stays
    // behind in it.
    fCheck.reset();
    throw;
  }
  fCheck->close();
  fCheck.reset();
  // Only a negative answer is noted; a duplicate that was found is asked for again next time.
  if (!found && byLower && DuplicateAnswers) DuplicateAnswers->NoteClear(table, F, value, excluded);
  return found;
}

bool TValidate::IsUniqueInGrid(int row) {
  const std::string name = Trim(fld->FieldName);
  const std::string value = Trim(FieldValue);
  for (const auto& r : fStoreData->FieldList) {
    // Rows numbered -1 and the row being checked do not compete. Among the others, only those
    // under the same parent row do: "A1" and "a1 " clash under one parent but may stand under two.
    if (r->RowNo == -1 || r->RowNo == row) continue;
    if (!SameText(Trim(r->FieldName), name)) continue;
    if (SameText(Trim(r->Value), value) && r->ParentRowNo == ParentRowno) return false;
  }
  return true;
}

// ---- auto-numbers -------------------------------------------------------------------

// The number shown here is only the next one of the sequence: the save takes
// the real one, so nothing is written or locked while entering.
void TValidate::PrepareAutoGen(int row) {
  if (FieldValue.empty()) {
    FieldValue = fStoreData->GetLastNo(fld->FieldName, true);
    return;
  }
  // A value such as ":AB" is a request, not a number: "AB" is set as the prefix, and that must
  // happen before the next number is read.
  if (StartsStr(":", FieldValue)) {
    fStoreData->SetPrefix("", fld->FieldName, FieldValue.substr(1));
    FieldValue = fStoreData->GetLastNo(fld->FieldName, true);
    return;
  }
  // Any other text is kept as entered. Only when it comes from a map is the field taken out of
  // automatic numbering.
  if (!FromMap) return;
  fStoreData->NoAutoGen(fld->FieldName);
  if (gf().PostAutoGen) AddModAutoGen(row);
}

// ---- the value checks ---------------------------------------------------------------

std::string TValidate::SelectionError(const std::string& value, pFld f, int rowno) {
  return "Invalid selection \"" + value + "\" in " + GetFieldCaption(f, rowno);
}

// On success the dataset stays on the matching row, and callers read further columns from there. A
// failed search leaves it at the end.
bool TValidate::InList(TXDS* q, int col, const std::string& value, pFld) const {
  if (!q || !q->CDS || !q->CDS->Active()) return false;
  TClientDataSet& d = *q->CDS;
  if (col < 0 || col >= d.FieldCount()) return false;
  for (d.First(); !d.Eof(); d.Next())
    if (SameText(d.FieldText(col), value)) return true;
  return false;
}

bool TValidate::ValidateFieldValue(int row) {
  // These are reset before the early return, so a skipped validation does not carry over the
  // warning or row deletion of the field before.
  IsError = true;
  DeleteRowOnError = false;
  WarningMsg.clear();
  bool result = true;
  if (!Validation || Loading) return true;
  const std::string label = GetFieldCaption(fld, row);
  const std::string t = LowerCase(fld->DataType);
  const std::string& name = fld->FieldName;

  // An empty value passes the pattern; whether it may be empty is decided further down.
  if (!fld->Pattern.empty() && !FieldValue.empty() && !gf().CheckMatch(fld->Pattern, FieldValue)) {
    ErrorStr = "The value in " + label + " should be in this format " + fld->Pattern;
    return false;
  }

  if (fld->ValExprn >= 0) {
    Trace("Evaluating - " + fld->cvalexp);
    // An expression that cannot be evaluated cannot pass the value.
    if (!Parser->EvalPrepared(fld->ValExprn)) {
      ErrorStr = label + " " + Parser->ErrorMsg;
      return false;
    }
    std::string v = Parser->Value;
    // An empty result or "t" passes. "f" gives the standard message, a leading "_" makes a warning
    // that does not fail the value, a leading "--" is an error that also asks for the row's
    // deletion, and other text is the error message itself.
    if (!v.empty() && !SameText(v, "t")) {
      const bool warning = v[0] == '_';
      if (warning) {
        v.erase(0, 1);
        IsError = false;
        WarningMsg = label + " " + v;
      } else {
        result = false;
      }
      if (SameText(v, "f")) {
        ErrorStr = "Invalid input in " + label;
      } else if (!warning) {
        if (StartsStr("--", v)) {
          ErrorStr = label + v.substr(2);
          DeleteRowOnError = true;
        } else {
          ErrorStr = label + v;
        }
        return false;
      }
    }
  }

  // Fields outside a grid are compared with the table, grid fields with the other rows, where an
  // empty value never counts as a duplicate.
  if (fld->NoDuplicate) {
    if (!fld->AsGrid) {
      if (IsDuplicateInTable(row)) {
        ErrorStr = "Duplicate values are not allowed in " + label;
        return false;
      }
    } else if (!FieldValue.empty() && !IsUniqueInGrid(row)) {
      const std::string custom = Parser->GetVarValue("OnDuplicate_" + name);
      ErrorStr = !custom.empty() ? GetValidationMessage(custom, row) : "Duplicate values are not allowed in " + label;
      return false;
    }
  }

  double number = 0;
  const bool isNumber = t == "n" && TryStrToFloat(gf().RemoveCommas(Trim(FieldValue)), number);
  if (!fld->Empty) {
    // For numbers zero is as good as empty, so "0.00" fails in a field that must be filled.
    const bool empty = (t == "n" && (Trim(FieldValue).empty() || (isNumber && number == 0))) ||
                       gf().IsEmptyValue(FieldValue, fld->DataType) == "T";
    if (empty) {
      const std::string custom = fld->AsGrid ? Parser->GetVarValue("OnEmpty_" + name) : std::string();
      ErrorStr = !custom.empty() ? GetValidationMessage(custom, row) : label + " cannot be left empty.";
      return false;
    }
  }

  if (fld->OnlyPositive && isNumber && number < 0) {
    // From here on a failure no longer returns at once. The later checks still run, and their
    // message replaces this one.
    result = false;
    const std::string custom = Parser->GetVarValue("OnNegative_" + name);
    ErrorStr = !custom.empty() ? GetValidationMessage(custom, row) : label + " cannot be negative";
  }

  if (!fld->Tablename.empty() && !CheckWidth()) {
    result = false;
    ErrorStr = label + " : value exceeds defined width";
  }

  TXDS* list = fld->QSelect.get();
  // The selection is tested only against a list that is already open; a closed one does not fail
  // the value.
  if (list && list->CDS && list->CDS->Active() && !FieldValue.empty()) {
    if (fld->txtSelection) {
      if (!ValidatePickList(fld, FieldValue, row)) result = false;
      Query = XQuery;
    } else if (LowerCase(fld->ModeofEntry) == "select") {
      const bool parts = fld->CommaSelection;
      for (int i = 1;; ++i) {
        // Parts are numbered from 1 and the first empty one ends the loop. With ";" as separator
        // "A;B" tests "A", then "B", and stops at the third.
        const std::string part = parts ? gf().GetNthString(FieldValue, i, fld->Separator) : FieldValue;
        if (part.empty()) break;
        if (!InList(list, fld->searchcol, part, fld)) {
          result = false;
          ErrorStr = SelectionError(part, fld, row);
          break;
        }
        if (!parts) break;
      }
    }
  }
  return result;
}

// ---- leaving a field ----------------------------------------------------------------

bool TValidate::ExitField(const std::string& FName, int RowNo, const std::string& FValue, int64_t Id) {
  // An unknown field also returns false but leaves ErrorStr empty, which tells it apart from a
  // rejected value.
  ErrorStr.clear();
  pFld f = sdef->GetField(FName);
  if (!f) return false;
  fld = f;
  if (!f->AsGrid) RowNo = 1;
  FieldValue = FValue;
  IdValue = Id;
  const char t = TypeLetter(f->DataType);
  std::string registered = FValue;
  // Only the parser gets the formatted number, or an empty text for dates up to the year 1900.
  // FieldValue stays as entered for the checks and the store.
  if (t == 'n') {
    registered = FormatNumber(FValue);
  } else if (t == 'd' && !Trim(FValue).empty()) {
    int y = 0, m = 0, d = 0;
    DecodeDate(StrToDateTime(FValue), y, m, d);
    if (y <= 1900) registered.clear();
  }
  // The variables must be registered before the validation, whose expression may read them.
  Parser->RegisterVar(FName, t, registered);
  if (f->SourceKey) Parser->RegisterVar("id_" + FName, 'n', IntToStr(IdValue));
  CurRow = RowNo;
  const bool result = ValidateFieldValue(RowNo);
  // The value is submitted even when it failed, so the store alone does not show that it was
  // accepted; the return value does.
  fStoreData->SubmitValue(FName, RowNo, FieldValue, "", IdValue, 0, 0);
  return result;
}

// ---- entering a field ---------------------------------------------------------------

bool TValidate::IsOpenValue(pFld f, int) const {
  const std::string v = Trim(FieldValue);
  bool empty = v.empty();
  if (!empty && LowerCase(f->DataType) == "n") {
    double d = 0;
    empty = TryStrToFloat(gf().RemoveCommas(v), d) && d == 0;
  }
  if (!empty) return false;
  // An empty text or a zero is open only while no record exists or the record was filled
  // automatically. A zero typed by the user is therefore not computed over.
  return FieldIndex < 0 || fStoreData->FieldList[FieldIndex]->AutoValue;
}

// FieldValue changes only on success. A missing or failing expression returns false without
// setting ErrorStr, so callers go on with the value they had.
bool TValidate::EvaluateInto(int handle, const std::string& text) {
  if (handle < 0) return false;
  Trace("Evaluating - " + text);
  if (!Parser->EvalPrepared(handle)) return false;
  FieldValue = Parser->Value;
  return true;
}

namespace {

std::string ListSql(pFld f) { return f->SQL ? f->SQL->Text() : std::string(); }

std::string ColText(const TClientDataSet& d, int col) {
  if (!d.Active() || d.IsEmpty() || col < 0 || col >= d.FieldCount()) return "";
  return d.FieldText(col);
}

int64_t IdText(const std::string& s) {
  int64_t id = 0;
  TryStrToRecordId(s, id);
  return id;
}

// Moves d to the first row whose column 0 holds the id.
bool LocateId(TClientDataSet& d, int64_t id) {
  // On success the dataset is left on the found row, where EnterSelect then reads the text in
  // column 1.
  if (!d.Active() || d.FieldCount() < 1) return false;
  for (d.First(); !d.Eof(); d.Next())
    if (IdText(d.FieldText(0)) == id) return true;
  return false;
}

}  // namespace

bool TValidate::EnterSelect(const std::string&, int RowNo, bool& computed) {
  pFld f = fld;
  // Checks each part of the value against one column of Query and reports the first one missing.
  // Without CommaSelection the whole value is the single part.
  auto eachPart = [&](int col, std::string& failed) {
    for (int i = 1;; ++i) {
      const std::string part = f->CommaSelection ? gf().GetNthString(FieldValue, i, f->Separator) : FieldValue;
      if (part.empty()) return true;
      if (!InList(Query, col, part, f)) {
        failed = part;
        return false;
      }
      if (!f->CommaSelection) return true;
    }
  };
  std::string failed;
  if (f->FromList) {
    Query = f->QSelect.get();
    if (!Query) return true;
    if (FieldValue.empty() && EvaluateInto(f->Exprn, f->cexp)) computed = true;
    const TClientDataSet& d = *Query->CDS;
    // A list with one row is taken over even if the field already holds another value.
    if (d.Active() && d.RecordCount() == 1 && f->Autoselect) {
      Query->CDS->First();
      FieldValue = ColText(d, 0);
    }
    if (!FieldValue.empty() && !eachPart(0, failed)) {
      ErrorStr = SelectionError(failed, f, RowNo);
      return false;
    }
    return true;
  }
  if (f->txtSelection) {
    auto reject = [&] {
      // The message quotes the value, so it has to be built before the value is cleared.
      ErrorStr = SelectionError(FieldValue, f, RowNo);
      FieldValue.clear();
      IdValue = 0;
      return false;
    };
    if (FieldValue.empty() && EvaluateInto(f->Exprn, f->cexp)) {
      computed = true;
      if (!FieldValue.empty() && !ValidatePickList(f, FieldValue, RowNo)) return reject();
    }
    // A value that comes with an id counts as already picked; only bare text is looked up again.
    if (!InFrame && !FieldValue.empty() && IdValue == 0 && !ValidatePickList(f, FieldValue, RowNo)) return reject();
    Query = f->QSelect.get();
    return true;
  }
  if (!f->QSelect) return true;
  DynamicSQL = f->DynamicParams ? ListSql(f) : "";
  QueryOpen(f->QSelect, RowNo, "", FieldValue);
  Query = XQuery;
  if (FieldValue.empty() && EvaluateInto(f->Exprn, f->cexp)) computed = true;
  TClientDataSet& d = *Query->CDS;
  if (d.Active() && d.RecordCount() == 1 && f->Autoselect) {
    d.First();
    FieldValue = ColText(d, f->searchcol);
    if (f->SourceKey) IdValue = IdText(ColText(d, 0));
  }
  if (f->SourceKey && !FieldValue.empty() && IdValue == 0) {
    if (!eachPart(1, failed)) {
      ErrorStr = SelectionError(failed, f, RowNo);
      return false;
    }
    // The search above stopped on the matching row, so column 0 holds the id of that selection, or
    // of the last part when there are several.
    IdValue = IdText(ColText(d, 0));
  }
  // Here the id decides: the text is taken anew from its row, replacing what FieldValue held.
  if ((f->SourceKey && IdValue != 0 && FromADR) || (IdValue != 0 && FieldValue.empty())) {
    if (!LocateId(d, IdValue)) {
      ErrorStr = SelectionError(FieldValue, f, RowNo);
      return false;
    }
    FieldValue = ColText(d, 1);
  }
  if (!f->SourceKey && !FieldValue.empty() && !eachPart(f->searchcol, failed)) {
    ErrorStr = SelectionError(failed, f, RowNo);
    return false;
  }
  return true;
}

bool TValidate::EnterFill(const std::string&, int RowNo, bool& computed) {
  pFld f = fld;
  Trace("Finding linkfield in fieldenter function");
  pFld link = sdef->GetField(f->LinkField);
  if (!link) {
    ErrorStr = "Unable to find LinkField for " + GetFieldCaption(f, RowNo);
    return false;
  }
  Trace("Linkfield found and assigning Query from link field in fieldenter function");
  Query = link->QSelect.get();
  if (!link->txtSelection) {
    Trace("Query assigned in fieldenter function");
    if (!Query) return true;
    DynamicSQL = link->DynamicParams ? ListSql(link) : "";
    QueryOpen(link->QSelect, RowNo, "", Parser->GetVarValue(f->LinkField));
    Query = XQuery;
    const std::string v = GetValue(f->LinkField, RowNo);
    if (v.empty()) return true;
    TClientDataSet& d = *Query->CDS;
    // The current row is tried first, because the search would move the dataset. Either way it
    // ends on the linked row, from which SourceField is read.
    const bool here = SameText(ColText(d, link->searchcol), v) || InList(Query, link->searchcol, v, link);
    if (here) {
      FieldValue = d.FieldByName(f->SourceField).AsString();
      computed = true;
      return true;
    }
    const std::string msg = "Invalid Selection \"" + FieldValue + "\" in " + GetFieldCaption(link, RowNo);
    // While loading, a link value missing from the list is only traced and the field keeps its
    // value.
    if (!Loading) {
      ErrorStr = msg;
      return false;
    }
    Trace(msg);
    return true;
  }
  if (InFrame) return false;
  const std::string v = GetValue(f->LinkField, RowNo);
  // If the query already stands on the linked value its row is used; otherwise ValidatePickList
  // looks it up and the row is read from XQuery.
  if (Query && Query->CDS && SameText(ColText(*Query->CDS, link->searchcol), v)) {
    FieldValue = Query->CDS->FieldByName(f->SourceField).AsString();
  } else if (ValidatePickList(link, v, RowNo)) {
    FieldValue = XQuery->CDS->FieldByName(f->SourceField).AsString();
    IdValue = 0;
  }
  Query = link->QSelect.get();
  computed = true;
  return true;
}

bool TValidate::EnterField(const std::string& FName, int RowNo) {
  ErrorStr.clear();
  pFld f = sdef->GetField(FName);
  if (!f) return false;
  fld = f;
  if (!f->AsGrid) RowNo = 1;
  FillFieldValue(FName, RowNo);
  // Decided before any mode changes FieldValue, so the branches below judge the value as it was on
  // entry.
  const bool open = IsOpenValue(f, RowNo);
  const char t = TypeLetter(f->DataType);

  bool popFrame = false;
  for (const auto& fr : sdef->frames)
    if (fr->FrameNo == f->FrameNo) popFrame = fr->Popup;
  Parser->RegisterVar("activerow", 'n', IntToStr(popFrame ? ActualRowNo : RowNo));
  // Registered once before the modes, so their expressions see the present value, and again at the
  // end with the result.
  Parser->RegisterVar(FName, t, FieldValue);
  if (f->SourceKey) Parser->RegisterVar("id_" + FName, 'n', IntToStr(IdValue));

  const std::string mode = LowerCase(f->ModeofEntry);
  // On entry a field is filled unless it is suggestive and already holds a value. On loading only
  // fields without a table are filled, since no stored value exists for them.
  const bool fillNow = (!Loading && (!f->Suggestive || open)) || (Loading && f->Tablename.empty());
  const bool filledOnLoad = Loading && f->Tablename.empty() && FillOnLoadFlds.IndexOf(FName) >= 0;
  bool computed = false;
  if (mode == "autogenerate") {
    if (!Loading)
      PrepareAutoGen(RowNo);
    else if (gf().PostAutoGen)
      AddModAutoGen(RowNo);
  } else if (mode == "accept") {
    Query = f->QSelect.get();
    if (Query && fillNow) {
      if (filledOnLoad) return true;
      DynamicSQL = f->DynamicParams ? ListSql(f) : "";
      if (f->Refresh) f->QSelect->close();
      QueryOpen(f->QSelect, RowNo, "", FieldValue);
      Query = XQuery;
      const TClientDataSet& d = *Query->CDS;
      if (t == 'd')
        FieldValue = d.Active() && !d.IsEmpty() && !d.IsNull(0) ? DateTimeToStr(d.Fields(0).AsDateTime()) : "";
      else
        FieldValue = ColText(d, 0);
      // A result starting with "++" is a formula to be worked out, and this must happen before the
      // value is registered and submitted.
      if (StartsStr("++", FieldValue)) FieldValue = ApplyTaxFormula(f, RowNo);
      Parser->RegisterVar(FName, t, FieldValue);
      fStoreData->SubmitValue(FName, RowNo, FieldValue, "", 0, 0, 0);
      computed = true;
    }
    // The expression has the last word: if the value was open on entry, its result replaces even
    // what the query has just delivered.
    if (open && EvaluateInto(f->Exprn, f->cexp)) computed = true;
  } else if (mode == "select") {
    if (!Loading) {
      if (!EnterSelect(FName, RowNo, computed)) return false;
    }
  } else if (mode == "fill") {
    // During a web save in the service, a suggestive field keeps the value it arrived with.
    if (gf().IsService && OnWebSave && f->Suggestive) {
      Trace("Skipping fill field in EnterField : " + FName + " - " + FieldValue);
    } else if (fillNow) {
      if (filledOnLoad) return true;
      if (!EnterFill(FName, RowNo, computed)) return false;
    }
  } else if (mode == "calculate") {
    // Unlike the other modes this does not look at Suggestive, so a calculated value is renewed on
    // each entry.
    if ((!Loading || f->Tablename.empty()) && EvaluateInto(f->Exprn, f->cexp)) computed = true;
  }

  // Formatting comes before the last registration, so that parser and store hold the same text.
  if (t == 'n') FieldValue = FormatNumber(FieldValue);
  Parser->RegisterVar(FName, t, FieldValue);
  fStoreData->SubmitValue(FName, RowNo, FieldValue, "", IdValue, 0, 0);
  // The mark is set after the submit and lets IsOpenValue treat a later empty or zero value as
  // free to be computed again.
  if (computed)
    if (PFieldRec r = fStoreData->GetFieldRec(FName, RowNo)) r->AutoValue = true;
  return true;
}
