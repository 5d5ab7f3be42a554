// Construction, the variable table, the function registry and the
// emptiness tests of the expression engine.

#include "expr/UParse.h"

#include <typeinfo>
#include <utility>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "expr/UParseFunctionTable.h"
#include "expr/UParseScriptPlan.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Type letters below "a" are lowered by adding 32, whatever the letter.
char LowerTypeLetter(char c) { return c < 'a' ? static_cast<char>(c + 32) : c; }


// Out of line so that setting a variable, done many times a row, keeps a
// small frame.
[[noreturn, gnu::noinline]] void VarOutOfBounds(int32_t posn) {
  throw EStringListError("List index out of bounds (" + std::to_string(posn) + ")");
}

// True when a number's text is kept as it is: only the characters that
// GetNumber keeps, and no thousand separator for RemoveCommas to take out.
bool IsPlainNumber(const std::string& s, const std::string& sep) {
  // A one-character separator is checked in the same pass.
  const int one = sep.size() == 1 ? static_cast<unsigned char>(sep[0]) : -1;
  // A thousand separator can itself be one of the kept characters, so both tests are needed. With
  // "." as separator, "1.234" passes the first test but fails the second and must go through
  // RemoveCommas.
  for (char c : s) {
    if (!(c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
    if (static_cast<unsigned char>(c) == one) return false;
  }
  // An empty separator must not be searched for: find("") returns 0, and every number would then
  // count as not plain.
  return sep.size() <= 1 || s.find(sep) == std::string::npos;
}

// The type of the trace entry a fresh writer binds while tracing is off; that
// entry keeps a line only when a component is named.
const std::type_info& QuietTraceEntry() {
  static const std::type_info& type = [] () -> const std::type_info& {
    TDoDebug d;
    return d.Msg.target_type();
  }();
  return type;
}

}  // namespace

const std::string& TParamArray::operator[](int k) const {
  // Slots are numbered from 1, so slot 20 is items[19]; 0 and 21 raise before the array is
  // touched.
  if (k < 1 || k > Size)
    throw EParserError("Argument " + std::to_string(k) + " is outside the 20 arguments of a call");
  return items[k - 1];
}

std::string& TParamArray::operator[](int k) {
  // The range check stays in the const overload. Casting const away is allowed because this
  // overload only runs on an object that is not const.
  return const_cast<std::string&>(std::as_const(*this)[k]);
}

TEVAL::TEVAL(TQnProvider* QnPro) : TEVAL(QnPro, nullptr) {}

TEVAL::TEVAL(TQnProvider* QnPro, TGeneralFunctions* context) : zyv(QnPro) {
  // The provider's context wins over the one passed in, which is ignored when both exist. gf_
  // never owns its target; only a context made here is owned, through owngf_.
  if (zyv && zyv->dbm && zyv->dbm->gf) {
    gf_ = zyv->dbm->gf;
  } else if (context) {
    gf_ = context;
  } else {
    owngf_ = std::make_unique<TGeneralFunctions>();
    gf_ = owngf_.get();
  }
  TGeneralFunctions& g = *gf_;

  // Each new name takes the next place in the table, so the order of these calls fixes the places
  // of the built-in variables.
  RegisterVar("ApprovalNo", 'n', "0");
  RegisterVar("Recordid", 'n', "0");
  RegisterVar("ApprovalStatus", 'c', "");
  RegisterVar("CompanyName", 'c', g.companyname);
  RegisterVar("UserName", 'c', g.username);
  RegisterVar("UserGroup", 'c', g.usergroup);
  RegisterVar("UserGroupNo", 'c', g.usergroupno);
  RegisterVar("UserRoles", 'c', g.userroles);
  RegisterVar("UserCategory", 'c', g.usercategory);
  RegisterVar("UserDepartment", 'c', g.userdepartment);
  RegisterVar("DbRep", 'c', g.dbrep);
  RegisterVar("CrRep", 'c', g.crrep);
  RegisterVar("GelmarPath", 'c', g.gelmarpath);
  RegisterVar("QundorPath", 'c', g.QundorPath);
  RegisterVar("ConnectionName", 'c', g.connectionname);
  RegisterVar("_MainCurr", 'c', g._MainCurr);
  RegisterVar("_SubCurr", 'c', g._SubCurr);
  RegisterVar("_currdecimal", 'n', std::to_string(g._CurrDecimal));
  RegisterVar("finyrst", 'd', DateTimeToStr(g.finyrst));
  RegisterVar("finyred", 'd', DateTimeToStr(g.finyred));
  RegisterVar("afinyrst", 'd', DateTimeToStr(g.afinyrst));
  RegisterVar("afinyred", 'd', DateTimeToStr(g.afinyred));
  RegisterVar("basecurrencyid", 'n', FloatToStr(g.BaseCurrencyId));
  RegisterVar("_millions", 'c', g.Millions ? "T" : "F");
  RegisterVar("_ConnectNo", 'c', g.RemoteLogin ? g.SessionId : std::to_string(g.SesCount));
  RegisterVar("SiteNo", 'n', std::to_string(g.SiteNo));
  RegisterVar("zyv_timezone", 'n', "0");
  RegisterVar("zyv_dataexchange", 'c', "yes");
  RegisterVar("zyv_language", 'c', g.Applanguage);
  RegisterVar("zyv_datemode", 'n', "0");
  RegisterVar("zyv_service", 'c', g.IsService ? "T" : "F");

  // The table's order matters: a function's place in it is the number by which the Call...Function
  // methods know it.
  for (const FncDef& f : engine_functions::kTable) RegisterFnc(f.name, f.type);
  StrCipherKey = g.GetRegistry("strcipherkey");

  CallType = 'n';
  ExprSet = nullptr;

  // Application variables come after the built-in ones, so an entry with the same name replaces
  // the built-in value but keeps its place and type letter.
  if (g.AppVars) {
    const TStringList& av = *g.AppVars;
    for (int k = 0; k < av.Count(); ++k) {
      const std::string name = av.Names(k);
      RegisterVar(name, 'c', av.Values(name));
    }
  }

  raiseonactionerr = false;
  firstCall = true;

  // Read back from the table rather than from the defaults above, because an application variable
  // may just have replaced them. Both settings are written to the context, which other users of
  // the same context also see.
  if (LowerCase(GetVarValue("zyv_dataexchange")) == "no") g.zyvdataexchange = false;
  g.datemode = GetVarValue("zyv_datemode") == "1" ? "8907mode" : "8909mode";
}

// Defined here because the header only declares the types held by the unique_ptr members, and
// deleting them needs the full types.
TEVAL::~TEVAL() = default;

void TEVAL::LogLine(const std::string& method, const std::string& message) {
  if (!gf_->DoDebug) return;
  if (zyv || !gf_->DoDebug->Zyv_logfname.empty()) gf_->LogError("uParse", method, message);
}

void TEVAL::Trace(const std::string& s) { gf_->Trace(s); }

std::string TEVAL::TracedResult(const std::string& fname, const std::string& result) {
  return fname == "decryptstr" && !result.empty() ? std::string("****") : result;
}

bool TEVAL::Tracing() const {
  const TDoDebug* d = gf_->DoDebug.get();
  if (!d || !d->Msg) return false;
  if (!d->debugcomp.empty()) return true;
  const std::type_info& entry = d->Msg.target_type();
  // Comparing addresses is the quick test. The second comparison is needed because one type may
  // have more than one type_info object.
  return &entry != &QuietTraceEntry() && entry != QuietTraceEntry();
}

// ---- variables --------------------------------------------------------------

int32_t TEVAL::RegisterVar(const std::string& VarName, char VarType, const std::string& Value) {
  // Held-back writes go first; made later, they could overwrite the value registered here.
  FlushPendingWrites();
  const char t = LowerTypeLetter(VarType);
  char flag = 'T';
  std::string v = Value;
  // An empty number is stored as "0", and the 'F' flag remembers that nothing was given, which
  // IsVarEmpty needs to tell it from a real 0.
  if (t == 'n' && v.empty()) {
    v = "0";
    flag = 'F';
  }
  if (VarName.empty()) return -1;
  // With "," as the thousand separator, "1,234.50" is stored as "1234.50".
  if (t == 'n') v = GetNumber(gf_->RemoveCommas(v));
  const int i = IndexOfVar(VarName);
  if (i < 0) {
    // Varlist, ValueList, VarTypeStr and ZeroValue run in parallel: one place describes one
    // variable in all four, so they must grow together.
    const int32_t at = Varlist.Add(LowerCase(VarName));
    varIndex_.emplace(Varlist[at], at);
    VarTypeStr += t;
    ValueList.Add(v);
    ZeroValue += flag;
    return at;
  }
  ValueList[i] = v;
  ZeroValue[i] = flag;
  return i;
}

void TEVAL::SetVarValue(int32_t posn, char VarType, const std::string& value) {
  if (PendingWrites && PendingWrites->Holds(posn)) [[unlikely]]
    FlushPendingWrites();
  // A negative place, such as the -1 that IndexOfVar gives for an unknown name, is ignored without
  // an error.
  if (posn < 0) return;
  if (posn >= ValueList.Count()) [[unlikely]]
    VarOutOfBounds(posn);
  const char t = LowerTypeLetter(VarType);
  if (t != 'n') {
    ValueList[posn] = value;
  } else if (value.empty()) {
    ValueList[posn].assign(1, '0');
    ZeroValue[posn] = 'F';
  } else if (IsPlainNumber(value, gf_->LocThousandSeparator)) {
    // Nothing to remove: set on every row, so the common case copies once.
    ValueList[posn] = value;
  } else {
    ValueList[posn] = GetNumber(gf_->RemoveCommas(value));
  }
}

std::string TEVAL::GetVarValue(const std::string& VarName) {
  FlushPendingWrites();
  LastVarType.clear();
  const int i = IndexOfVar(VarName);
  // An unknown name and an empty variable both give ""; only LastVarType, left empty here, tells
  // them apart.
  if (i < 0) return "";
  LastVarType = std::string(1, VarTypeStr[i]);
  return ValueList[i];
}

std::string TEVAL::IsEmpty(const std::string& value) {
  const std::string t = Trim(value);
  return t.empty() || SameText(t, "null") ? "T" : "F";
}

std::string TEVAL::IsEmptyValue(const std::string& Value, const std::string& DataType) {
  const std::string type = LowerCase(DataType);
  const std::string v = Trim(Value);
  if (v.empty() || SameText(v, "null")) return "T";
  const std::string sep(1, gf_->ShortDateFormat.DateSeparator);
  // A date mask with nothing filled in is empty too: with "/" as separator, "  /  /    " is
  // trimmed to "/  /".
  if (type == "d" && v == sep + "  " + sep) return "T";
  return "F";
}

std::string TEVAL::IsVarEmpty(const std::string& VarName) {
  FlushPendingWrites();
  const int i = IndexOfVar(VarName);
  if (i < 0) return "T";
  std::string v = ValueList[i];
  const char t = VarTypeStr[i];
  if (t == 'n') {
    const double d = v.empty() ? 0 : StrToFloat(v);
    // A number registered as "" holds "0" with flag 'F' and is cleared here, so the answer is "T";
    // one registered as "0" has flag 'T' and gives "F".
    if (d == 0 && ZeroValue[i] == 'F') v.clear();
  }
  return IsEmptyValue(v, std::string(1, t));
}

std::string TEVAL::GetNumber(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s)
    if (c == '-' || c == '.' || (c >= '0' && c <= '9')) r += c;
  return r;
}

void TEVAL::Assign(TEVAL* source) {
  // This engine's held writes must not land in the table about to be replaced, and the source's
  // must be made before its values are copied.
  FlushPendingWrites();
  if (source) source->FlushPendingWrites();
  if (!source) return;
  Varlist.Assign(source->Varlist);
  ValueList.Assign(source->ValueList);
  VarTypeStr = source->VarTypeStr;
  ZeroValue = source->ZeroValue;
  // The names may now stand at other places, so the index is rebuilt, which also raises
  // varGeneration_.
  RebuildVarIndex();
}

size_t TEVAL::TCaseBlindHash::operator()(std::string_view s) const {
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    // Letters must be folded exactly as in TCaseBlindEqual, or names that compare equal could hash
    // apart and not be found. Only A to Z are folded.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // The cast keeps a byte above 127 from being sign-extended into the upper bits of the hash.
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool TEVAL::TCaseBlindEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

void TEVAL::RebuildVarIndex() {
  varIndex_.clear();
  // emplace keeps an existing entry, so for a repeated name the first place wins.
  for (int32_t i = 0; i < Varlist.Count(); ++i) varIndex_.emplace(Varlist[i], i);
  ++varGeneration_;
}

int32_t TEVAL::IndexOfVar(std::string_view VarName) {
  // Varlist is a public list: a change made to it directly shows as an
  // index of another size or a place that holds another name.
  if (varIndex_.size() != static_cast<size_t>(Varlist.Count())) RebuildVarIndex();
  auto it = varIndex_.find(VarName);
  if (it == varIndex_.end()) return -1;
  const int32_t i = it->second;
  // The place is checked against the list because a direct change can move names without altering
  // their count.
  if (i < Varlist.Count() && TCaseBlindEqual()(Varlist[i], VarName)) return i;
  RebuildVarIndex();
  it = varIndex_.find(VarName);
  return it == varIndex_.end() ? -1 : it->second;
}

// ---- function registry -------------------------------------------------------

void TEVAL::RegisterFnc(const std::string& FncName, char FncType) {
  auto f = std::make_unique<TFunctions>();
  f->Fname = LowerCase(FncName);
  f->FType = FncType;
  // The list holds pointers, so a PFunctions handed out by FindFunction stays valid when later
  // registrations make the vector grow.
  ValidFncList.push_back(std::move(f));
}

PFunctions TEVAL::FindFunction(const std::string& name) {
  const std::string n = LowerCase(name);
  // The first match wins, so a later registration under an existing name is not found here. An
  // unknown name gives null, which callers must test for.
  for (auto& f : ValidFncList)
    if (f->Fname == n) return f.get();
  return nullptr;
}
