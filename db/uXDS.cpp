/*
 * Runs SQL statements and stored procedures over one connection, through either an ADO or a
 * dbExpress query picked by the connection's driver name. A caller sets the statement text first,
 * then assigns parameters by position, since a date parameter may rewrite that text, and then
 * calls open or execsql. In buffered mode the text and parameters live in a client dataset and are
 * copied to the driver query just before it runs. Rows and parameters are read through two
 * accessor objects that are reused from call to call. Timings, the last query text and the
 * reconnect flag go to the shared gf object, and zyv_dateparams remembers between assignments
 * which dates have been wrapped.
 */
#include "db/uXDS.h"
#include "db/uDbInternal.h"
#include "core/uDialect.h"

#include <algorithm>
#include <chrono>

#include "core/uCompress.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/FieldText.h"
#include "platform/sql/SqlParams.h"

using dbinternal::ElapsedMs;
using dbinternal::MayReconnect;

namespace {

const char* const kNoConnection =
    "Database connection not established. Please varify connection parameters and DB connectivity";

// ReadMemo puts these three bytes in front of a memo file for a driver other than ADO, and
// WithoutBom takes them off again when WriteMemo reads the file back.
const char kUtf8Bom[] = "\xEF\xBB\xBF";

// A parameter value that is not what its type letter says: raised, never
// replaced by a default, so that no wrong value is stored.
class EParamValueError : public Exception {
 public:
  using Exception::Exception;
};



// Line breaks become blanks and runs of blanks one blank, outside quoted
// literals, whose contents stay as written.
std::string NormaliseBlanks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // Holds the quote character that opened the current literal, or 0 outside one. A doubled quote,
  // as in 'it''s', closes the literal and opens it again at once, so nothing inside is changed.
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    // A CR LF pair counts as one break, so the LF is skipped here.
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      c = ' ';
    } else if (c == '\n') {
      c = ' ';
    }
    // Dropping a blank when the output is empty also removes leading blanks. "select  a\r\n from t
    // " becomes "select a from t": the second blank, the one after the line break and the trailing
    // one all go.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text a number parameter is sent as: an integer text as it is (ids
// must not pass through a float), any other number in the general form
// with "." as the decimal point, whatever the run's separators are.
std::string NumberText(const std::string& given, double value) {
  // The double passed in is used only when the text is no 64-bit integer. An id such as
  // 9007199254740993 lies above 2^53 and would lose its last digit in a double. The integer is
  // written afresh, so "007" goes out as "7".
  int64_t asInt;
  if (TryStrToInt64(Trim(given), asInt)) return IntToStr(asInt);
  return FloatToStr(value, DefaultFormatSettings());
}

}  // namespace

// Matches a part of the name in any letter case, so "UserPwd" and "old_password_2" both count as
// secret.
bool IsSecretName(const std::string& name) {
  const std::string n = LowerCase(name);
  return n.find("pwd") != std::string::npos || n.find("password") != std::string::npos;
}

// Goes by the name alone. The columns listed in a dataset's SecretColumns are known only to
// TXDS::IsSecretColumn, which the dataset's own messages use.
std::string ShownValue(const std::string& name, const std::string& value) {
  return IsSecretName(name) ? "****" : value;
}

// ---- TXField ----------------------------------------------------------------

int TXField::AsInteger() const { return value.empty() ? 0 : StrToInt(value); }
double TXField::AsFloat() const { return value.empty() ? 0 : StrToFloat(value); }
// An empty value reads as 1 January 1900, not as an error, so callers must take that date as "no
// value".
TDateTime TXField::AsDateTime() const {
  return value.empty() ? EncodeDate(1900, 1, 1) : StrToDateTime(value);
}
// Tries the text as a plain date first and falls back to date with time. A TDateTime counts days,
// with the time of day as its fraction, so cutting to an integer drops the time: 2.75 (18:00 on 1
// January 1900) becomes 2.
TDateTime TXField::AsDate() const {
  if (value.empty()) return EncodeDate(1900, 1, 1);
  TDateTime d;
  if (TryStrToDate(value, d)) return d;
  return static_cast<double>(static_cast<int64_t>(StrToDateTime(value)));
}
// Only "t" or "T" is true; "true", "1" and an empty value are false. SetAsBoolean writes the
// matching "t" and "f".
bool TXField::AsBoolean() const { return LowerCase(value) == "t"; }

// The common end of the setters below. The value is kept in the accessor first and then handed to
// XSetValue, which the TXDS constructor points at a handler that throws.
void TXField::Store(const std::string& v) {
  value = v;
  if (XSetValue) XSetValue(name, value);
}
void TXField::SetAsString(const std::string& v) { Store(v); }
void TXField::SetAsInteger(int v) { Store(IntToStr(v)); }
void TXField::SetAsFloat(double v) { Store(FloatToStr(v)); }
void TXField::SetAsDate(TDateTime v) { Store(DateToStr(v)); }
void TXField::SetAsDateTime(TDateTime v) { Store(gf->ConvertToDBDateTime(Connection->DbType, v)); }
void TXField::SetAsBoolean(bool v) { Store(v ? "t" : "f"); }

// ---- TXParam ----------------------------------------------------------------

int TXParam::AsInteger() const { return value.empty() ? 0 : StrToInt(value); }
double TXParam::AsFloat() const { return value.empty() ? 0 : StrToFloat(value); }
TDateTime TXParam::AsDateTime() const {
  return value.empty() ? EncodeDate(1900, 1, 1) : StrToDateTime(value);
}
TDateTime TXParam::AsDate() const {
  if (value.empty()) return EncodeDate(1900, 1, 1);
  TDateTime d;
  if (TryStrToDate(value, d)) return d;
  return static_cast<double>(static_cast<int64_t>(StrToDateTime(value)));
}

// Passes the text on under the accessor's current name, so parambyname must have set that name
// before a setter is used. The handler installed by TXDS writes it into the driver query's
// parameter.
void TXParam::Store(const std::string& v) {
  value = v;
  if (XSetValue) XSetValue(name, value);
}
void TXParam::SetAsString(const std::string& v) { Store(v); }
void TXParam::SetAsInteger(int v) { Store(IntToStr(v)); }
void TXParam::SetAsFloat(double v) { Store(FloatToStr(v)); }
void TXParam::SetAsDate(TDateTime v) { Store(DateToStr(v)); }
void TXParam::SetAsDateTime(TDateTime v) {
  Store(StringReplace(gf->DbDateString, ":value", gf->ConvertToDBDateTime(Connection->DbType, v)));
}

// ---- construction -------------------------------------------------------------

TXDS::TXDS(const std::string& SName, void* /*AOwner*/, pConnection c, TGeneralFunctions* gfun)
    : Name(SName), gf(gfun), Connection(c) {
  // Checked before the first use of the pointer; the initialisers above only copy it.
  if (!c) throw Exception(kNoConnection);
  xfield = std::make_unique<TXField>(gf, Connection);
  XParam = std::make_unique<TXParam>(gf, Connection);
  // At most one pair of query and procedure objects is made. Another driver name leaves both pairs
  // empty, and the first call that needs a query then fails in Query() with "Improper Driver".
  if (Connection->Driver == "ado") {
    Ado = std::make_unique<TSqlQuery>(Connection->Driverconnection());
    Ado->CommandTimeout = Connection->dbtimeout;
    spAdo = std::make_unique<TSqlStoredProc>(Connection->Driverconnection());
  } else if (Connection->Driver == "dbx") {
    Dbx = std::make_unique<TSqlQuery>(Connection->Driverconnection());
    spDbx = std::make_unique<TSqlStoredProc>(Connection->Driverconnection());
  }
  if (DriverQuery()) {
    // Capturing this is sound because the accessor belongs to this object and goes away with it.
    // The query is looked up at the time of the call.
    XParam->XSetValue = [this](const std::string& n, const std::string& v) {
      Query().Params().SetValue(n, TSqlValue::Of(v));
    };
    // Results are read-only: nothing in the system writes through a field.
    xfield->XSetValue = [](const std::string&, const std::string&) {
      throw Exception("Cannot modify a read-only dataset");
    };
  }
}

// A destructor must not let an exception out, as that would end the program, so a failing close is
// dropped here.
TXDS::~TXDS() {
  try {
    close();
  } catch (...) {
  }
}

// The form for methods that cannot work without a query: it throws where DriverQuery() gives null.
// Methods that can do without one, such as close and eof, test DriverQuery() themselves.
TSqlQuery& TXDS::Query() const {
  TSqlQuery* q = DriverQuery();
  if (!q) throw Exception("Improper Driver");
  return *q;
}

TSqlConnection& TXDS::Driver() const {
  TSqlConnection* c = Connection->Driverconnection();
  if (!c) throw Exception(kNoConnection);
  return *c;
}

void TXDS::Trace(const std::string& s) const { gf->Trace(s); }

// Only the name asked for is lowered before the comparison, so the entries of SecretColumns must
// be held in lower case to match.
bool TXDS::IsSecretColumn(const std::string& name) const {
  if (IsSecretName(name)) return true;
  if (SecretColumns.empty()) return false;
  const std::string n = LowerCase(name);
  for (const std::string& c : SecretColumns)
    if (c == n) return true;
  return false;
}

void TXDS::TraceParam(const std::string& name, const std::string& value) const {
  // Returning early saves building the text when tracing is off.
  if (!gf->Tracing()) return;
  Trace(name + "=" + (IsSecretColumn(name) ? std::string("****") : value));
}

void TXDS::LogError(const std::string& method, const std::string& message) const {
  gf->LogError("uXDS", method, message);
}

// Replaces secret values that appear in a message by "****". The values come from the driver
// query's parameters, the buffered dataset's parameters and the Flds and Vals pairs, chosen by
// IsSecretColumn on their names. Null, binary and empty values are left out, as they offer no text
// to search for.
std::string TXDS::MaskSecrets(const std::string& message) {
  std::vector<std::string> secrets;
  auto add = [&](const std::string& name, const std::string& value) {
    if (!value.empty() && IsSecretColumn(name)) secrets.push_back(value);
  };
  auto addParams = [&](TSqlParamList& params) {
    for (const TSqlParam& p : params.Items())
      if (!p.Value.IsNull && !p.Value.Binary) add(p.Name, p.Value.Text);
  };
  if (TSqlQuery* q = DriverQuery()) addParams(q->Params());
  if (fcds && CDS) addParams(CDS->Params());
  // The two lists are paired by position; the loop stops at the shorter one.
  for (int i = 0; i < Flds.Count() && i < Vals.Count(); ++i) add(Flds[i], Vals[i]);
  if (secrets.empty()) return message;
  // A longer value first, so that one holding a shorter one is masked whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out = message;
  // With the values "abc" and "abc123", taking "abc" first would turn "abc123" into "****123" and
  // show its tail.
  for (const std::string& v : secrets) out = StringReplace(out, v, "****");
  return out;
}

// Call this only from inside a catch block: the bare throw needs an exception in flight, and
// without one the program ends. When nothing had to be masked the original goes on with its full
// type.
void TXDS::RaiseMasked(const Exception& e) {
  const std::string masked = MaskSecrets(e.Message());
  if (masked == e.Message()) throw;
  if (const auto* s = dynamic_cast<const ESqlError*>(&e)) {
    // The masked copy keeps kind, state, native code and missing object, so handlers further up
    // can still tell SQL errors apart. Any other type becomes a plain Exception.
    ESqlError copy(masked, s->Kind, s->SqlState, s->NativeCode);
    copy.MissingObject = s->MissingObject;
    throw copy;
  }
  throw Exception(masked);
}

// ---- statement text -----------------------------------------------------------

TStringList& TXDS::SQL() { return Query().SQL(); }
void TXDS::SetSQL(const TStringList& lines) { Query().SetSQLText(lines.Text()); }
// Gives an empty text when there is no driver query, while SetSqlText throws in that case.
std::string TXDS::SqlText() const { return DriverQuery() ? DriverQuery()->SQLText() : ""; }
void TXDS::SetSqlText(const std::string& text) { Query().SetSQLText(text); }

// Puts the text where open and execsql will take it from. Call Setbuffered first: a text set
// earlier stays on the driver query and is not carried over to the dataset.
void TXDS::SetStatement(const std::string& sql) {
  if (fcds)
    CDS->CommandText = sql;
  else
    SetSqlText(sql);
}

void TXDS::Setbuffered(bool value) {
  fcds = fcds || value;  // once buffered, always buffered
  // Asking for buffering again keeps the present dataset with its statement and parameters.
  if (value && !CDS) {
    CDS = std::make_unique<TClientDataSet>();
    // Parsed for the query's connection, so that the query runs the
    // dataset's parse of the text.
    if (TSqlQuery* q = DriverQuery()) CDS->Connection = q->Connection;
  }
}

bool TXDS::Active() const { return DriverQuery() && DriverQuery()->Active(); }

void TXDS::SetActive(bool value) {
  if (value)
    open();
  else
    close();
}

// ---- open, close, execsql -------------------------------------------------------

void TXDS::SetAdoTimeout() {
  // Set again before a run, so a changed Connection->dbtimeout applies to the next statement
  // without a new dataset.
  Query().CommandTimeout = Connection->dbtimeout;
  if (gf->Tracing()) Trace("SqlTimeout for Sqlserver : " + IntToStr(Query().CommandTimeout) + "\r\n");
}

void TXDS::DriverOpen() {
  TSqlQuery& q = Query();
  const std::string text = q.SQLText();
  Trace(text);
  // Recorded before the query runs, so that open can append the error message to the statement
  // that failed.
  gf->sql_query = (IsAdo() ? "ado query : " : "dbx query : ") + text;
  if (IsAdo()) SetAdoTimeout();
  q.Open();
}

// Copies by position, which works because both callers give the driver query the dataset's own
// parsed statement just before. The order of the parameters is then the same on both sides.
void TXDS::CopyCdsParamsToDriver() {
  TSqlQuery& q = Query();
  try {
    TSqlParamList& from = CDS->Params();
    TSqlParamList& to = q.Params();
    for (int i = 0; i < from.Count(); ++i) {
      TSqlParam& p = to[i];
      p.DataType = from[i].DataType;
      p.Value = from[i].Value;
      p.Bound = from[i].Bound;
      TraceParam(p.Name, p.Value.Text);
    }
  } catch (const Exception& e) {
    LogError(IsAdo() ? "AssignCdsParamsToAdoParams" : "AssignCdsParamsToDbxParams", e.Message());
    Trace(e.Message());
  }
}

void TXDS::BufferedOpen() {
  TSqlQuery& q = Query();
  gf->sql_query = "csd query : " + CDS->CommandText;
  // Goes round again only after a successful reconnect; the other ways out are a return or a
  // throw.
  for (;;) {
    try {
      Trace(CDS->CommandText);
      if (IsAdo()) SetAdoTimeout();
      // The order matters: the old result is closed, then the statement is set, as that decides
      // which parameters exist, then their values are copied, and only then is the query opened
      // and its rows loaded.
      q.Close();
      q.UseStatement(CDS->Statement());
      CopyCdsParamsToDriver();
      q.Open();
      CDS->LoadFrom(q);
      return;
    } catch (const Exception& e) {
      const std::string m = MaskSecrets(e.Message());
      const std::string lm = LowerCase(m);
      // The message is masked before it is stored, because gf->sql_query is shared beyond this
      // dataset.
      gf->sql_query += " $ Error msg : " + m;
      if (gf->IsService) {
        // An Oracle session that takes no new operations is opened again;
        // the caller sees the flag and opens once more.
        if (lm.find("ora-") != std::string::npos && lm.find("no new operations") != std::string::npos) {
          if (Connection->ReConnectToDatabase) Connection->ReConnectToDatabase();
          CDS->Close();
          gf->ServiceReconnected = true;
          return;
        }
        // The exception goes up as it came. open masks it before passing it on, and TryOpen turns
        // it into false.
        throw;
      }
      Trace("CDS Open Error Msg : " + lm);
      if (!MayReconnect(e, Connection)) throw;
      const bool again = Connection->ReConnectToDatabase && Connection->ReConnectToDatabase();
      CDS->Close();
      if (!again) return;
    }
  }
}

void TXDS::open() {
  // Outside a service, a session may not run past the day on which its application variables were
  // loaded.
  if (gf->SysCrossDate && !gf->IsService) {
    // Reading the server time opens a dataset, which must not check again.
    gf->SysCrossDate = false;
    // Without a ServerDateTime handler the local clock is used.
    TDateTime server = Connection->ServerDateTime ? Connection->ServerDateTime() : Now();
    gf->SysCrossDate = true;
    const auto& fs = gf->ShortDateFormat;
    const std::string loaded = FormatDateTime(fs.ShortDateFormat, gf->AppVarsLoadDateTime, fs);
    // Casting to an integer compares whole days. 45000.99 and 45001.01 are under half an hour
    // apart but fall on different days, so the second one ends the session.
    if (static_cast<int64_t>(server) > static_cast<int64_t>(gf->AppVarsLoadDateTime))
      throw Exception("Logged in Qundor on " + loaded + ". Needs to login again...");
  }
  for (;;) {
    // Started anew for each attempt, so failed attempts and the reconnect between them are not
    // counted here. Retries made inside BufferedOpen are.
    const auto start = std::chrono::steady_clock::now();
    try {
      if (fcds)
        BufferedOpen();
      else
        DriverOpen();
      const int ms = ElapsedMs(start);
      // sqltimetaken holds the time of this open alone, while dbtimetaken adds up over calls.
      gf->sqltimetaken = ms;
      gf->dbtimetaken += ms;
      if (gf->Tracing()) Trace("Time elapsed = " + IntToStr(ms));
      return;
    } catch (const Exception& e) {
      const std::string m = MaskSecrets(e.Message());
      gf->sql_query += " $ Open Error msg : " + m;
      LogError("open", m);
      // A service gets the error at once, with no reconnect from here. Elsewhere MayReconnect
      // decides whether a new connection and another attempt are worthwhile.
      if (gf->IsService) RaiseMasked(e);
      const std::string lm = LowerCase(m);
      Trace("XDS Open Error Msg : " + lm);
      if (!MayReconnect(e, Connection)) RaiseMasked(e);
      if (!(Connection->ReConnectToDatabase && Connection->ReConnectToDatabase())) return;
    }
  }
}

// Opens without the day check, the timing and the error log of open, and reports a raised error as
// false with the dataset closed.
bool TXDS::TryOpen() {
  try {
    if (fcds)
      BufferedOpen();
    else
      DriverOpen();
    return true;
  } catch (const std::exception&) {
    close();
    return false;
  }
}

void TXDS::close() {
  if (TSqlQuery* q = DriverQuery()) q->Close();
  if (fcds && CDS) CDS->Close();
  // "," stands for an empty list of wrapped date parameters. After a close the next date
  // assignment looks at the statement afresh.
  zyv_dateparams = ",";
}

void TXDS::DriverExec() {
  TSqlQuery& q = Query();
  // Taken as a copy before the run, so the handler gets the text that was executed.
  const std::string text = q.SQLText();
  Trace(text);
  if (IsAdo()) SetAdoTimeout();
  q.ExecSQL();
  // Reached only when ExecSQL has not thrown, so UpdateChanges hears of successful statements
  // alone.
  if (UpdateChanges) UpdateChanges(text);
}

// The buffered form of DriverExec. It prepares the driver query in the same order as BufferedOpen
// but loads no rows, and it does its own reconnect and retry inside the one in execsql.
void TXDS::cexecsql() {
  TSqlQuery& q = Query();
  for (;;) {
    try {
      Trace(CDS->CommandText);
      q.Close();
      q.UseStatement(CDS->Statement());
      CopyCdsParamsToDriver();
      q.ExecSQL();
      if (UpdateChanges) UpdateChanges(CDS->CommandText);
      return;
    } catch (const Exception& e) {
      LogError("cexecsql", MaskSecrets(e.Message()));
      if (gf->IsService) RaiseMasked(e);
      if (!MayReconnect(e, Connection)) RaiseMasked(e);
      const bool again = Connection->ReConnectToDatabase && Connection->ReConnectToDatabase();
      CDS->Close();
      if (!again) return;
    }
  }
}

void TXDS::execsql() {
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    try {
      if (fcds)
        cexecsql();
      else
        DriverExec();
      const int ms = ElapsedMs(start);
      // Adds to the running total but leaves sqltimetaken as the last open set it.
      gf->dbtimetaken += ms;
      if (gf->Tracing()) Trace("Time elapsed = " + IntToStr(ms));
      return;
    } catch (const Exception& e) {
      LogError("execsql", MaskSecrets(e.Message()));
      if (gf->IsService) RaiseMasked(e);
      if (!MayReconnect(e, Connection)) RaiseMasked(e);
      if (!(Connection->ReConnectToDatabase && Connection->ReConnectToDatabase())) return;
    }
  }
}

// ---- navigation, fields, parameters --------------------------------------------

bool TXDS::eof() const { return !DriverQuery() || DriverQuery()->Eof(); }
// With no driver query both eof and isempty are true, so a read loop ends at once, whereas first
// and next throw.
bool TXDS::isempty() const { return !DriverQuery() || DriverQuery()->IsEmpty(); }
void TXDS::first() { Query().First(); }
void TXDS::next() { Query().Next(); }

// Runs for every field of every row a caller reads: one look-up in constant
// time, and the value written into the accessor's own buffer.
TXField* TXDS::fieldbyname(const std::string& s) {
  const TSqlQuery& q = Query();
  xfield->name = s;
  const TSqlColumn* def = q.FieldTextByName(s, xfield->value);
  if (!def) throw ESqlError("Field '" + s + "' not found");
  xfield->DataType = def->DataType;
  xfield->DataSize = def->Size;
  // The same object is returned on every call. After a = fieldbyname("x") and b =
  // fieldbyname("y"), both pointers show y, so take the value before asking for the next field.
  return xfield.get();
}

// For columns that may be absent: gives null where fieldbyname throws. The result is the same
// shared accessor.
TXField* TXDS::findfield(const std::string& s) {
  if (!DriverQuery() || DriverQuery()->FindField(s) < 0) return nullptr;
  return fieldbyname(s);
}

TXParam* TXDS::parambyname(const std::string& s) {
  // The name must be kept in the accessor, because a later setter passes it on to find the
  // parameter to write.
  XParam->name = s;
  TSqlParam& p = Query().Params().ByName(s);
  // A null parameter reads as an empty text, so the accessor cannot tell the two apart.
  XParam->value = p.Value.IsNull ? "" : p.Value.Text;
  XParam->DataType = p.DataType;
  return XParam.get();
}

std::string TXDS::Quote(const std::string& TableName) { return Driver().QuoteLiteral(TableName); }

// ---- parameters by position ------------------------------------------------------

namespace {

// Positions count from 0 in the original text. In "a = :dt" the parameter has Pos 4 and Len 3.
struct TParamAt {
  size_t Pos;  // of the ":"
  size_t Len;  // ":" and the name
  std::string Name;
};

// The whole parameters of a statement with their places, as the parameter
// parser finds them: none inside quoted literals, quoted names or comments.
std::vector<TParamAt> ParamPlaces(const std::string& sql, bool backslashEscapes) {
  // Each parameter becomes one marker character that the statement does not
  // hold; a marker's place, less the names before it, is the parameter's.
  char marker = 0;
  // Looks for a control character that is not in the statement; tab and line breaks are passed
  // over as they are common in SQL. If none is free, the list of places stays empty and no
  // parameter is replaced.
  for (char c = 1; c < 32 && !marker; ++c)
    if (c != '\t' && c != '\n' && c != '\r' && sql.find(c) == std::string::npos) marker = c;
  std::vector<TParamAt> places;
  if (!marker) return places;
  const TParsedSql parsed =
      ParseSqlParams(sql, [marker](int) { return std::string(1, marker); }, backslashEscapes);
  // A marker is one character where the original had ":" and the name, so the marked text falls
  // behind by the length of each name passed. For "a=:x and b=:yy" the markers stand at 2 and 10;
  // the first name adds a shift of 1, which puts the second parameter at 11.
  size_t shift = 0, next = 0;
  for (const std::string& name : parsed.Names) {
    next = parsed.Sql.find(marker, next);
    places.push_back({next + shift, name.size() + 1, name});
    shift += name.size();
    // Moves past the marker just found, or the next search would find it again.
    ++next;
  }
  return places;
}

// The statement with the chosen places replaced by their texts.
std::string ReplacePlaces(const std::string& sql, const std::vector<TParamAt>& places,
                          const std::function<const std::string*(const TParamAt&)>& with) {
  // Needs the places in rising order without overlap, as ParamPlaces gives them. The text between
  // replacements is copied in one piece.
  std::string out;
  out.reserve(sql.size());
  size_t from = 0;
  for (const TParamAt& p : places) {
    const std::string* text = with(p);
    // A null text leaves the place as it is: from does not move, so the parameter is copied along
    // with the next piece.
    if (!text) continue;
    out.append(sql, from, p.Pos - from);
    out += *text;
    from = p.Pos + p.Len;
  }
  out.append(sql, from, std::string::npos);
  return out;
}

}  // namespace

// Only whole parameters are wrapped: the same letters inside a literal, a
// quoted name or a longer parameter name stay as written.
std::string TXDS::WrapDateParam(const std::string& sql, const std::string& pname) {
  const bool backslashEscapes = StatementDialectOf(Connection->DbType).BackslashEscapes;
  const std::string lname = LowerCase(pname);
  if (gf->datemode != "8909mode") {
    // The simple rule: wrap every place of the name unless the first one is
    // wrapped already.
    const std::string& tmpl = gf->DbDateString;
    const auto ph = tmpl.find("':value'");
    // The lowered text that stands before the placeholder in the template. With a template
    // f(':value') the prefix is "f(", and a parameter that follows it directly counts as wrapped.
    const std::string prefix = ph == std::string::npos ? "" : LowerCase(tmpl.substr(0, ph));
    const std::vector<TParamAt> places = ParamPlaces(sql, backslashEscapes);
    for (const TParamAt& p : places) {
      if (LowerCase(p.Name) != lname) continue;
      // An empty prefix matches at any place, so a template that lacks the placeholder or begins
      // with it leaves the statement as it is.
      if (p.Pos >= prefix.size() && LowerCase(sql.substr(p.Pos - prefix.size(), prefix.size())) == prefix)
        return sql;
      break;
    }
    // The quotes around the placeholder are replaced too; otherwise the parameter would end up
    // inside a literal and no longer be one. f(':value') with the name dt gives f(:dt).
    const std::string w = StringReplace(tmpl, "':value'", ":" + pname);
    return ReplacePlaces(sql, places, [&](const TParamAt& p) { return p.Name == pname ? &w : nullptr; });
  }

  // zyv_dateparams has three states: "," when nothing is wrapped yet, a list such as ",:from,:to,"
  // of names dealt with, and this word when the statement does its own conversion, after which no
  // parameter is wrapped until close.
  if (zyv_dateparams == "zyv_olddateformat") return sql;
  const std::string p = ":" + lname;
  // The commas on both sides make it a whole-name search, so ":d" is not found in ",:dt,".
  if (zyv_dateparams.find("," + p + ",") != std::string::npos) return sql;
  const auto bracket = gf->DbDateString.find('(');
  // The name of the template's conversion function, in lower case, or empty if the template has no
  // bracket.
  const std::string fn =
      bracket == std::string::npos ? "" : Trim(LowerCase(gf->DbDateString.substr(0, bracket)));
  // Asked only before the first wrap. Later the function's name is in the statement because of the
  // wrapping done here, and the test would wrongly stop the second date parameter.
  if (zyv_dateparams == "," && !fn.empty() && LowerCase(sql).find(fn) != std::string::npos) {
    // The statement converts its dates itself.
    zyv_dateparams = "zyv_olddateformat";
    return sql;
  }
  const std::string w = Trim(StringReplace(gf->DbDateString, "':value'", p));
  // Done once, at the first date parameter. It also turns a line break after a parameter into a
  // blank, which the test below accepts as an end.
  const std::string s = zyv_dateparams == "," ? NormaliseBlanks(sql) : sql;
  // A place followed by anything but ",", ")", a blank or the end stays.
  auto wraps = [&](const TParamAt& at) -> const std::string* {
    const size_t after = at.Pos + at.Len;
    if (LowerCase(at.Name) != lname) return nullptr;
    // ":d)" and ":d" at the very end are wrapped, ":d+1" is not.
    if (after < s.size() && s[after] != ',' && s[after] != ')' && s[after] != ' ') return nullptr;
    return &w;
  };
  std::string out = ReplacePlaces(s, ParamPlaces(s, backslashEscapes), wraps);
  // Entered even if no place was wrapped, so a repeated assignment of the same parameter returns
  // early.
  zyv_dateparams += p + ",";
  return out;
}

// Returns the text to bind and changes statement in place, so the caller must store the statement
// back. The value is checked first; a bad date therefore leaves the statement untouched.
std::string TXDS::DateParamText(const std::string& method, const std::string& pname,
                                const std::string& ParamValue, std::string& statement) {
  TDateTime d;
  if (!TryStrToDateTime(ParamValue, d)) {
    const std::string msg = "'" + (IsSecretColumn(pname) ? std::string("****") : ParamValue) + "' is not a valid date";
    LogError(method, msg);
    throw EParamValueError("Invalid value for parameter \"" + pname + "\": " + msg);
  }
  statement = WrapDateParam(statement, pname);
  // Must come after WrapDateParam, which is what sets this state. A statement that converts its
  // dates itself gets the value in gf->dbdateformat.
  if (zyv_dateparams == "zyv_olddateformat") return FormatDateTime(gf->dbdateformat, d);
  return gf->ConvertToDBDateTime(Connection->DbType, d);
}

// An empty value counts as 0. Any other text that is no number is logged and raised, with the
// value hidden for a secret column.
double TXDS::NumberParam(const std::string& method, const std::string& pname,
                         const std::string& ParamValue) {
  if (ParamValue.empty()) return 0;
  double v;
  if (!TryStrToFloat(ParamValue, v)) {
    const std::string msg = "'" + (IsSecretColumn(pname) ? std::string("****") : ParamValue) + "' is not a valid number";
    LogError(method, msg);
    throw EParamValueError("Invalid value for parameter \"" + pname + "\": " + msg);
  }
  return v;
}

// ParamNo counts from 0. The type "d" means a date, "n" a number, and other letters send the text
// as it is. A buffered dataset takes the value whichever driver is in use, since its parameters
// are copied over at the next run.
void TXDS::AssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
  if (fcds)
    CAssignParam(ParamNo, ParamValue, ParamType);
  else if (IsAdo())
    AAssignParam(ParamNo, ParamValue, ParamType);
  else
    DAssignParam(ParamNo, ParamValue, ParamType);
}

void TXDS::AAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
  try {
    TSqlQuery& q = Query();
    {
      const TSqlParam& p = q.Params()[ParamNo];
      // The same text bound again changes nothing, so an open result stays open.
      if (p.Bound && p.Value.Text == ParamValue) return;
    }
    std::string text = ParamValue;
    if (ParamType == "d") {
      std::string stmt = q.SQLText();
      text = DateParamText("AAssignParam", q.Params()[ParamNo].Name, ParamValue, stmt);
      q.SetSQLText(stmt);
    } else if (LowerCase(ParamType) == "n" && !ParamValue.empty()) {
      text = NumberText(ParamValue, NumberParam("AAssignParam", q.Params()[ParamNo].Name, ParamValue));
    }
    // Fetched again rather than kept from above, because setting the statement text may rebuild
    // the parameter list and leave an older reference dangling.
    TSqlParam& p = q.Params()[ParamNo];
    // The value is bound as text, so a date type on the parameter is changed to match.
    if (p.DataType == ftDateTime) p.DataType = ftString;
    p.Value = TSqlValue::Of(text);
    p.Bound = true;
    TraceParam(p.Name, text);
    // The query's own Close, not this class's close, which would also clear zyv_dateparams and
    // forget the dates wrapped so far.
    q.Close();
  } catch (const EParamValueError&) {
    // This handler must stand before the general one: EParamValueError is an Exception too, and
    // would otherwise be logged and dropped there instead of reaching the caller.
    throw;
  } catch (const Exception& e) {
    LogError("AAssignParam", e.Message());
    Trace(e.Message());
  }
}

void TXDS::DAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
  TSqlQuery& q = Query();
  const std::string pt = LowerCase(ParamType);
  if (gf->Tracing()) Trace("Param Type = " + pt);
  std::string text;
  if (pt == "n") {
    const TSqlParam& p = q.Params()[ParamNo];
    const double v = NumberParam("DAssignParam", p.Name, ParamValue);
    // An empty number is sent as "0" here and in CAssignParam, while AAssignParam keeps it as an
    // empty text.
    text = ParamValue.empty() ? "0" : NumberText(ParamValue, v);
    double present;
    // Compared as numbers, so "5.0" given over a bound "5" counts as unchanged. The bound text is
    // read with the default settings because NumberText wrote it with them.
    if (p.Bound && !p.Value.IsNull && TryStrToFloat(p.Value.Text, present, DefaultFormatSettings()) &&
        present == v)
      return;
  } else if (pt == "d") {
    std::string stmt = q.SQLText();
    text = DateParamText("DAssignParam", q.Params()[ParamNo].Name, ParamValue, stmt);
    // The wrapped statement goes in before the value is bound, so that the value lands in the
    // parameter list of the new text.
    q.SetSQLText(stmt);
    q.Params()[ParamNo].DataType = ftDateTime;
  } else {
    const TSqlParam& p = q.Params()[ParamNo];
    if (p.Value.Text == ParamValue && (p.Bound || ParamValue.empty())) return;
    text = ParamValue;
  }
  TSqlParam& p = q.Params()[ParamNo];
  p.Value = TSqlValue::Of(text);
  p.Bound = true;
  TraceParam(p.Name, text);
  q.Close();
}

void TXDS::CAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType) {
  const std::string pt = LowerCase(ParamType);
  std::string text;
  // ftUnknown means "leave the parameter's type alone"; only a number under ADO sets one.
  TFieldType type = ftUnknown;
  if (pt == "n") {
    const std::string name = CDS->Params()[ParamNo].Name;
    const double v = NumberParam("CAssignParam", name, ParamValue);
    text = ParamValue.empty() ? "0" : NumberText(ParamValue, v);
    if (IsAdo()) type = ftFloat;
  } else if (pt == "d") {
    std::string stmt = CDS->CommandText;
    text = DateParamText("CAssignParam", CDS->Params()[ParamNo].Name, ParamValue, stmt);
    // Stored before the parameter is fetched below, as the new text may bring a new parameter
    // list.
    CDS->CommandText = stmt;
  } else {
    text = ParamValue;
  }
  TSqlParam& p = CDS->Params()[ParamNo];
  // Compares the converted text, unlike AAssignParam, which compares the value as given. A date in
  // another notation for the same moment therefore counts as unchanged.
  if (p.Bound && p.Value.Text == text) return;
  if (type != ftUnknown) p.DataType = type;
  p.Value = TSqlValue::Of(text);
  p.Bound = true;
  TraceParam(p.Name, text);
  // The next open fetches anew.
  CDS->Close();
}

TStringList& TXDS::GetParamNames() {
  // The list is a member and is rebuilt on each call, so a reference kept from an earlier call
  // shows the new names. They come from the driver query, not from the buffered dataset.
  ParamNames.Clear();
  if (TSqlQuery* q = DriverQuery()) {
    TSqlParamList& params = q->Params();
    for (int i = 0; i < params.Count(); ++i) ParamNames.Add(params[i].Name);
  }
  return ParamNames;
}

// Works on the buffered dataset only; an unbuffered query keeps its parameters.
void TXDS::ClearParams() {
  if (fcds && CDS) CDS->Params().ClearBound();
}

// ---- stored procedures -------------------------------------------------------

std::string TXDS::StoredProcExec(const std::string& spName, const std::string& invars,
                                 const std::string& outvars) {
  TSqlStoredProc* sp = spAdo ? spAdo.get() : spDbx.get();
  std::string result;
  try {
    if (!sp) throw Exception("Improper Driver");
    // The dbExpress family gets the procedure name in upper case, ADO as given.
    sp->ProcName = spAdo ? spName : UpperCase(spName);
    sp->Params.clear();
    // Every value is followed by "~". An empty value is an input like any
    // other: stopping at it would shift the inputs after it onto the wrong
    // parameters.
    size_t from = 0;
    // "5~~x~" gives p1 = "5", p2 = "" and p3 = "x". The start moves from 0 to 2, 3 and 5, and 5 is
    // the end of the text. The last "~" may be missing without changing the result.
    for (int k = 1; from < invars.size(); ++k) {
      size_t to = invars.find('~', from);
      if (to == std::string::npos) to = invars.size();
      TSqlParam p;
      p.Name = "p" + IntToStr(k);
      p.Value = TSqlValue::Of(invars.substr(from, to - from));
      p.Bound = true;
      sp->Params.push_back(std::move(p));
      from = to + 1;
    }
    // Outputs are added after the inputs, so this is the index of the first one and output j is
    // found at firstOut + j.
    const size_t firstOut = sp->Params.size();
    std::vector<std::string> outNames;
    for (int j = 1;; ++j) {
      const std::string name = gf->GetNthString(outvars, j);
      // The first empty name ends the list, so a gap in outvars would hide the names after it.
      if (name.empty()) break;
      outNames.push_back(name);
      TSqlParam p;
      p.Name = name;
      p.Direction = TParamDirection::Output;
      sp->Params.push_back(std::move(p));
    }
    sp->ExecProc();
    for (size_t j = 0; j < outNames.size(); ++j) {
      const TSqlParam& p = sp->Params.at(firstOut + j);
      // Two outputs give a text such as "total=12~msg=~", with a null shown as an empty value.
      result += outNames[j] + "=" + (p.Value.IsNull ? "" : p.Value.Text) + "~";
    }
    return result;
  } catch (const Exception& e) {
    LogError(spAdo ? "AStoredProcExec" : "DStoredProcExec", e.Message());
    Trace("Error in stored procedure : " + spName);
    Trace("Error Message : " + e.Message());
    // A failed procedure is a failure, not an empty answer.
    if (gf->IsService) throw;
    return "";
  }
}

// A failure to decompress is logged and gives an empty text, which a caller cannot tell from empty
// content.
std::string TXDS::ByteArrayToStream(const std::string& bytes) {
  try {
    return TCompress::DecompressStream(bytes, true);
  } catch (const Exception& e) {
    LogError("ByteArrayToStream", e.Message());
    return "";
  }
}

// ---- memo, blob and stream columns ----------------------------------------------

void TXDS::ReadMemo(const std::string& fname, const std::string& filename) {
  TSqlQuery& q = Query();
  const TSqlField f = q.FieldByName(fname);
  // With no rows or a null field the content is empty, and a file is still written.
  const std::string value = q.IsEmpty() || f.IsNull() ? "" : std::string(f.AsBytes());
  if (IsAdo())
    WriteStringToFile(filename, value);
  else
    WriteStringToFile(filename, kUtf8Bom + Trim(value));
}

void TXDS::ReadBlob(const std::string& fname, const std::string& filename) {
  TSqlQuery& q = Query();
  const TSqlField f = q.FieldByName(fname);
  // Bytes go to the file unchanged, with no trimming and no byte order mark. A null gives an empty
  // file.
  WriteStringToFile(filename, q.IsEmpty() || f.IsNull() ? std::string_view() : f.AsBytes());
}

void TXDS::ReadStream(const std::string& fname, const std::string& sname, std::string& stm) {
  TSqlQuery& q = Query();
  const TSqlField f = q.FieldByName(fname);
  const std::string value = q.IsEmpty() || f.IsNull() ? "" : std::string(f.AsBytes());
  // Appends to stm and does not clear it. Outer blanks are trimmed except under ADO or for the
  // name "tstructs".
  if (IsAdo() || sname == "tstructs")
    stm += value;
  else
    stm += Trim(value);
}

void TXDS::UpdateStatement(const std::string& fname, const std::string& table,
                           const std::string& where, TSqlValue value) {
  // Names cannot be bound as parameters and have to be joined into the text, so both are checked
  // first. The where argument is a finished SQL condition and goes in as written.
  RequireIdentifier(table, "table");
  RequireIdentifier(fname, "column");
  const std::string stmt =
      "UPDATE " + table + " SET " + fname + " = :MemoParam WHERE " + where;
  Trace(stmt);
  // The ADO family runs it on its own query (whose statement is gone
  // afterwards); the dbExpress family leaves its query untouched.
  TSqlQuery scratch(Connection->Driverconnection());
  TSqlQuery& q = IsAdo() ? Query() : scratch;
  q.Close();
  q.SetSQLText(stmt);
  TSqlParamList& params = q.Params();
  // Looked up by name, so the assignment does not rest on the parameter's position in the
  // statement.
  for (int i = 0; i < params.Count(); ++i)
    if (SameText(params[i].Name, "MemoParam")) {
      // The value is moved out here, so the loop must stop after the first match: a second one
      // would get an emptied value.
      params[i].Value = std::move(value);
      params[i].Bound = true;
      break;
    }
  q.ExecSQL();
}

namespace {

std::string WithoutBom(const std::string& s) {
  // A text shorter than three bytes simply compares as unequal and comes back whole, so substr is
  // reached only when the mark is there.
  return s.compare(0, 3, kUtf8Bom) == 0 ? s.substr(3) : s;
}

}  // namespace

void TXDS::WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                     const std::string& filename) {
  // The counterpart of ReadMemo: for a driver other than ADO the byte order mark and outer blanks
  // are removed before storing, while ADO stores the file's content as it is.
  const std::string content = ReadFileToString(filename);
  UpdateStatement(fname, table, where,
                  TSqlValue::Of(IsAdo() ? content : Trim(WithoutBom(content))));
}

void TXDS::WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                     const std::string& filename) {
  UpdateStatement(fname, table, where, TSqlValue::Bytes(ReadFileToString(filename)));
}

void TXDS::WriteStream(const std::string& fname, const std::string& table,
                       const std::string& where, const std::string& stm) {
  UpdateStatement(fname, table, where, TSqlValue::Of(stm));
}

void TXDS::WriteBlobValue(const std::string& fname, const std::string& table,
                          const std::string& where, std::string bytes) {
  // The bytes are taken by value and moved on, so a caller that passes a temporary avoids copying
  // a large blob.
  UpdateStatement(fname, table, where, TSqlValue::Bytes(std::move(bytes)));
}

std::string TXDS::GetFieldType(const std::string& fname) {
  // Gives the type letters that AssignParam understands. It goes through fieldbyname, so it throws
  // for an unknown field and overwrites the shared accessor; a field pointer obtained earlier
  // shows fname afterwards.
  switch (fieldbyname(fname)->DataType) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftLargeint: case ftFMTBcd:
      return "n";
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return "d";
    // Types not listed above, booleans and memos among them, are treated as text.
    default:
      return "c";
  }
}
