// The text, list and value helpers of the context object. Lists travel
// through the system as delimited text, so callers depend on the exact cut,
// trim and count rules here (what is trimmed, what happens at the ends).
// Everything works on bytes of the UTF-8 text; positions are 1-based.

#include <algorithm>
#include <string_view>

#include "core/uGeneralFunctions.h"
#include "platform/sql/SqlDataSet.h"
#include "platform/rtl/Masks.h"
#include "platform/rtl/StrUtils.h"

namespace {

constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyz0123456789_";
constexpr std::string_view kMailChars = "abcdefghijklmnopqrstuvwxyz0123456789-_.";

// Stored definitions carry these bookkeeping columns on every transaction
// table; the designer hides them from the user's field lists.
constexpr std::string_view kDefaultFldNames =
    ";cancel;sourceid;mapname;username;modifiedon;createdby;createdon;wkid;app_level;app_desc;"
    "app_slevel;cancelremarks;wfroles;";

// Case-blind "{dynamicfilter" of the iview SQL text: a placeholder the
// report engine fills in, which must be gone before the SQL runs as it stands.
constexpr std::string_view kDynamicFilter = "{dynamicfilter";

// Enough for any text a caller builds; a rewrite that keeps creating new
// occurrences past this many replacements is cut off rather than run forever.
constexpr long kMaxReplaceStrRounds = 1'000'000;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool AllCharsIn(const std::string& s, std::string_view set) {
  return std::all_of(s.begin(), s.end(),
                     [set](char c) { return set.find(c) != std::string_view::npos; });
}

// The part number StrPos (1-based) when SrcString is cut at every occurrence
// of Sep. One pass that stops as soon as the part is complete; only the
// result is allocated, since callers run this once per field of a structure.
template <typename Sep>
std::string NthPart(const std::string& SrcString, int StrPos, Sep sep, size_t sepLen) {
  if (StrPos < 1) return "";
  size_t start = 0;
  for (int part = 1; part < StrPos; ++part) {
    const size_t at = SrcString.find(sep, start);
    if (at == std::string::npos) return "";
    start = at + sepLen;
  }
  const size_t end = SrcString.find(sep, start);
  return SrcString.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// ---- lists inside text

std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos) {
  return NthPart(SrcString, StrPos, ',', 1);
}

std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos,
                                            char Separator) {
  return NthPart(SrcString, StrPos, Separator, 1);
}

std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos,
                                            const std::string& Separator) {
  if (Separator.empty()) return "";
  if (Separator.size() == 1) return NthPart(SrcString, StrPos, Separator[0], 1);
  return NthPart(SrcString, StrPos, std::string_view(Separator), Separator.size());
}

int TGeneralFunctions::GetSeperatorCount(const std::string& SrcStr, char Seperator) {
  return static_cast<int>(std::count(SrcStr.begin(), SrcStr.end(), Seperator));
}

int TGeneralFunctions::CountNumberOfComma(const std::string& FieldValue) {
  return GetSeperatorCount(FieldValue, ',');
}

int TGeneralFunctions::PosOfLastSeperator(const std::string& Str, const std::string& Seperator) {
  if (Seperator.size() != 1) return 0;
  const size_t at = Str.rfind(Seperator[0]);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

std::unique_ptr<TStringList> TGeneralFunctions::SplitString(const std::string& S,
                                                            const std::string& Delimiter) {
  auto list = std::make_unique<TStringList>();
  if (S.empty()) return list;
  if (Delimiter.size() != 1) {
    list->Add(S);
    return list;
  }
  size_t start = 0;
  for (size_t at; (at = S.find(Delimiter[0], start)) != std::string::npos; start = at + 1)
    list->Add(S.substr(start, at - start));
  // A trailing delimiter closes the last item; it does not open an empty one.
  if (start < S.size()) list->Add(S.substr(start));
  return list;
}

std::string TGeneralFunctions::GetValueFromStringList(const std::string& InputStr,
                                                      const std::string& ValSide) {
  const size_t eq = InputStr.find('=');
  if (ValSide == "r") return Trim(eq == std::string::npos ? InputStr : InputStr.substr(eq + 1));
  if (ValSide == "l") return eq == std::string::npos ? "" : Trim(InputStr.substr(0, eq));
  return "";
}

std::string TGeneralFunctions::getValueBetweenCurlyBraces(const std::string& dccaptionStr) {
  std::string result;
  size_t from = 0;
  for (;;) {
    const size_t open = dccaptionStr.find('{', from);
    const size_t close = dccaptionStr.find('}', from);
    if (open == std::string::npos || close == std::string::npos) break;
    const std::string piece =
        open < close ? dccaptionStr.substr(open + 1, close - open - 1) : std::string();
    // While nothing is collected the next piece starts the result, so empty
    // leading pairs leave no leading ",".
    if (result.empty())
      result = piece;
    else
      result += "," + piece;
    from = close + 1;
  }
  return result;
}

int TGeneralFunctions::SubStringOccurences(const std::string& subString,
                                           const std::string& sourceString, bool caseSensitive) {
  if (subString.empty()) return 0;
  const std::string sub = caseSensitive ? subString : LowerCase(subString);
  const std::string src = caseSensitive ? sourceString : LowerCase(sourceString);
  int count = 0;
  for (size_t at = src.find(sub); at != std::string::npos; at = src.find(sub, at + sub.size()))
    ++count;
  return count;
}

// ---- replacing and removing

std::string TGeneralFunctions::FindAndReplace(const std::string& S, const std::string& FindWhat,
                                              const std::string& ReplaceWith) {
  if (FindWhat.empty()) return S;
  std::string result;
  size_t from = 0;
  for (size_t at; (at = S.find(FindWhat, from)) != std::string::npos;
       from = at + FindWhat.size()) {
    result.append(S, from, at - from);
    result += ReplaceWith;
  }
  if (from == 0) return S;
  result.append(S, from, std::string::npos);
  return result;
}

std::string TGeneralFunctions::ReplaceStr(const std::string& s, const std::string& findstr,
                                          const std::string& replstr) {
  if (findstr.empty()) return s;
  // A replacement holding the searched text would be found again at once,
  // without end: such a pair gets one forward pass instead.
  if (replstr.find(findstr) != std::string::npos) return FindAndReplace(s, findstr, replstr);

  // Same result as "replace the first occurrence of the whole text until none
  // is left", in one pass: `done` never holds an occurrence, so the first one
  // of the whole text is the first that `done` ends with as characters move
  // over from `todo`. The replacement goes back in front of `todo`, so text it
  // forms with its neighbours is found again.
  std::string done;
  std::string todo(s.rbegin(), s.rend());  // reversed: the next character is at the back
  done.reserve(s.size());
  long rounds = 0;
  while (!todo.empty()) {
    done.push_back(todo.back());
    todo.pop_back();
    if (done.size() >= findstr.size() &&
        done.compare(done.size() - findstr.size(), findstr.size(), findstr) == 0) {
      if (++rounds > kMaxReplaceStrRounds) {
        done.append(todo.rbegin(), todo.rend());
        return done;
      }
      done.resize(done.size() - findstr.size());
      todo.append(replstr.rbegin(), replstr.rend());
    }
  }
  return done;
}

std::string TGeneralFunctions::RemoveAmpherSand(const std::string& PString) {
  std::string r = PString;
  r.erase(std::remove(r.begin(), r.end(), '&'), r.end());
  return r;
}

std::string TGeneralFunctions::RemoveSlash(const std::string& PString) {
  std::string r = PString;
  r.erase(std::remove(r.begin(), r.end(), '/'), r.end());
  return r;
}

std::string TGeneralFunctions::RemoveSpace(const std::string& PString) {
  std::string r = PString;
  r.erase(std::remove(r.begin(), r.end(), ' '), r.end());
  return r;
}

std::string TGeneralFunctions::RemoveExtraSpaces(const std::string& PString) {
  const std::string t = Trim(PString);
  std::string r;
  r.reserve(t.size());
  for (char c : t)
    if (c != ' ' || r.empty() || r.back() != ' ') r.push_back(c);
  return r;
}

std::string TGeneralFunctions::TrimToSingleSpace(const std::string& s) {
  return RemoveExtraSpaces(s);
}

std::string TGeneralFunctions::RepeatString(const std::string& s, int n) {
  std::string r;
  if (n <= 0) return r;
  r.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string TGeneralFunctions::AddString(const std::string& str, int RepeatTime) {
  return RepeatString(str, RepeatTime);
}

std::string TGeneralFunctions::RemoveDynamicFilterCBraces(const std::string& Input) {
  std::string text = Input;
  std::string lower = LowerCase(Input);  // kept in step with text: the marker's case is free
  size_t from = 0;
  for (;;) {
    const size_t at = lower.find(kDynamicFilter, from);
    if (at == std::string::npos) break;
    const size_t close = lower.find('}', at + kDynamicFilter.size());
    // An unclosed marker stays as it is: dropping the rest of a statement
    // would hide the fault, a leftover marker makes the SQL fail visibly.
    if (close == std::string::npos) break;
    text.erase(at, close - at + 1);
    lower.erase(at, close - at + 1);
    // The text joined over the cut may form a new marker that begins just
    // before it.
    from = at >= kDynamicFilter.size() - 1 ? at - (kDynamicFilter.size() - 1) : 0;
  }
  return text;
}

std::string TGeneralFunctions::ReplaceSpecialChars(const std::string& sVal) {
  std::string r;
  r.reserve(sVal.size());
  // The one-character IsAlphaNumeric test: a control character trims to an
  // empty text, which passes, so control characters are kept too.
  for (char c : sVal)
    if (c != ' ' && (static_cast<unsigned char>(c) < 32 || IsAsciiLetter(c) || IsAsciiDigit(c) ||
                     c == '_'))
      r.push_back(c);
  return r;
}

// ---- filling to a length

std::string TGeneralFunctions::Pad(const std::string& S, int MaxLength, char c) {
  if (static_cast<long>(S.size()) >= MaxLength) return S;
  return S + std::string(static_cast<size_t>(MaxLength) - S.size(), c);
}

std::string TGeneralFunctions::LeftPad(const std::string& S, int MaxLength, char c) {
  if (static_cast<long>(S.size()) >= MaxLength) return S;
  return std::string(static_cast<size_t>(MaxLength) - S.size(), c) + S;
}

// ---- tests on values and names

std::string TGeneralFunctions::IsEmptyValue(const std::string& Value, const std::string& DataType) {
  const std::string v = Trim(Value);
  if (v.empty() || LowerCase(v) == "null") return "T";
  if (LowerCase(DataType) == "d") {
    // What an untouched date edit mask leaves behind.
    const char sep = ShortDateFormat.DateSeparator;
    if (v == std::string(1, sep) + "  " + sep) return "T";
  }
  return "F";
}

bool TGeneralFunctions::IsAlphaNumeric(const std::string& s) {
  return AllCharsIn(LowerCase(Trim(s)), kNameChars);
}

bool TGeneralFunctions::IsAlphaNumeric(const std::string& s, const std::string& schar) {
  return AllCharsIn(LowerCase(Trim(s)), schar);
}

bool TGeneralFunctions::AlphaNumericCheck(const std::string& s) {
  const std::string t = LowerCase(Trim(s));
  bool letter = false, digit = false;
  for (char c : t) {
    if (IsAsciiDigit(c))
      digit = true;
    else if (IsAsciiLetter(c) || c == '_')
      letter = true;
    else
      return false;
  }
  return letter && digit;
}

bool TGeneralFunctions::IsValidEmailid(const std::string& Mailid) {
  const size_t at = Mailid.find('@');
  if (at == std::string::npos || Mailid.find("..") != std::string::npos) return false;
  const std::string local = Mailid.substr(0, at);
  const std::string domain = Mailid.substr(at + 1);
  const size_t n = domain.size();
  if (n <= 3 || domain.find('.') == std::string::npos) return false;
  if (domain[0] == '.' || domain[n - 1] == '.' || domain[n - 2] == '.') return false;
  const std::string set(kMailChars);
  return IsAlphaNumeric(local, set) && IsAlphaNumeric(domain, set);
}

std::string TGeneralFunctions::isValidName(const std::string& nm) {
  // A "." counts as a letter: qualified names ("schema.table") are accepted.
  if (nm.find(' ') != std::string::npos) return "Space not allowed.";
  for (char c : nm)
    if (c != '.' && c != '_' && !IsAsciiLetter(c) && !IsAsciiDigit(c))
      return "Special characters not allowed.";
  if (!nm.empty() && IsAsciiDigit(nm[0])) return "Should not begin with number.";
  return "";
}

std::string TGeneralFunctions::isValidName(const std::string& nm, int allowed) {
  std::string msg = isValidName(nm);
  if (msg.empty() && static_cast<long>(nm.size()) > allowed)
    msg = "Should not allow more than " + std::to_string(allowed) + " characters";
  return msg;
}

bool TGeneralFunctions::IsDefaultFldName(const std::string& S) {
  return kDefaultFldNames.find(";" + LowerCase(S) + ";") != std::string_view::npos;
}

bool TGeneralFunctions::CheckMatch(const std::string& matchstring, const std::string& value) {
  return MatchesMask(value, matchstring);
}

// ---- conversions

std::string TGeneralFunctions::Bool2Str(bool f) { return f ? "t" : "f"; }

bool TGeneralFunctions::Str2Bool(const std::string& s) { return LowerCase(s) == "t"; }

std::string TGeneralFunctions::GetDataType(TFieldType fldDataType) {
  switch (fldDataType) {
    case ftString: case ftFixedChar: case ftWideString:
      return "Character";
    case ftSmallint: case ftInteger: case ftLargeint: case ftWord: case ftFloat: case ftCurrency:
    case ftBCD: case ftFMTBcd: case ftAutoInc: case ftBytes: case ftVarBytes:
      return "Numeric";
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return "Date";
    case ftMemo: case ftFmtMemo: case ftOraClob:
      return "Text";
    case ftBlob: case ftGraphic: case ftOraBlob:
      return "Image";
    case ftUnknown: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftCursor:
    case ftADT: case ftArray: case ftReference: case ftDataSet: case ftVariant: case ftInterface:
    case ftIDispatch: case ftGuid:
      return "Unknown";
    default:
      return "";
  }
}

// ---- pick lists

std::string TGeneralFunctions::GetPickListModeValue(TPickListMode plMode) {
  switch (plMode) {
    case plmStartwith: return "s";
    case plmEndsWith: return "e";
    default: return "c";
  }
}

TPickListMode TGeneralFunctions::GetPickListMode(const std::string& smode) {
  const std::string m = LowerCase(smode);
  if (m == "s") return plmStartwith;
  if (m == "e") return plmEndsWith;
  return plmAnywhere;
}

std::string TGeneralFunctions::GetPickListModeItem(const std::string& smode) {
  const std::string m = LowerCase(smode);
  if (m == "s") return "Starts with";
  if (m == "e") return "Ends with";
  return "Contains";
}

std::string TGeneralFunctions::GetSearchValue(TPickListMode plmode, const std::string& SrchVal) {
  TPickListMode mode = plmode;
  if (mode == plmNone) mode = FormLevelPickListMode;
  if (mode == plmNone) mode = PickListMode;
  switch (mode) {
    case plmStartwith: return SrchVal + "%";
    case plmEndsWith: return "%" + SrchVal;
    default: return "%" + SrchVal + "%";
  }
}

bool TGeneralFunctions::QueryLocate(TClientDataSet& Q, const std::string& FName, double FValue) {
  Q.First();
  while (!Q.Eof()) {
    if (Q.FieldByName(FName).AsFloat() == FValue) return true;
    Q.Next();
  }
  return false;
}
