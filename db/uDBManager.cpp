// The manager's life, connecting to the project database and the password
// files of the database users.
#include "db/uDBManager.h"
#include "db/uDbInternal.h"

#include <unistd.h>

#include <chrono>
#include <vector>

#include "core/uDialect.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

using dbinternal::ElapsedMs;

namespace {

constexpr const char* kUnit = "uDBManager";
constexpr const char* kAdminMode = "bbydep";
// The ODBC data source of the machine names the Access database file.
constexpr const char* kAccessDsn = "GelmarAccessDSN";


// The part of s before its first "\" (all of s without one).
std::string BeforeBackslash(const std::string& s) {
  const auto p = s.find('\\');
  return p == std::string::npos ? s : s.substr(0, p);
}

// The kind's family must have made the driver object when the record was
// registered; without it nothing can be opened.
TSqlConnection& DriverOf(pConnection c, const char* family) {
  TSqlConnection* d = std::string(family) == "dbx" ? c->dbx.get() : c->ado.get();
  if (!d || c->Driver != family)
    throw Exception("Improper Driver: the kind \"" + c->DbType + "\" connects through \"" +
                    family + "\"");
  return *d;
}

TSqlConnectParams HostParams(const std::string& dbcon) {
  TSqlConnectParams p;
  SplitHostPort(dbcon, p.Host, p.Port);
  return p;
}

// The user's own schema, then the schema (or, without one, the database
// name), then public.
std::vector<std::string> PgSearchPath(const std::string& user, const std::string& db,
                                      const std::string& schema) {
  std::vector<std::string> path = {user};
  if (!schema.empty())
    path.push_back(schema);
  else if (!db.empty())
    path.push_back(db);
  path.push_back("public");
  return path;
}

// An ODBC driver message carries the names of the driver manager and the
// driver in brackets before the server's own text.
std::string WithoutOdbcPrefix(std::string m) {
  while (!m.empty() && m[0] == '[') {
    const auto close = m.find(']');
    if (close == std::string::npos) break;
    m.erase(0, close + 1);
  }
  return Trim(m);
}

// The remote data mode sets a few dialect fields only; its MySQL values
// differ from those of a direct connection.
void ApplyRemoteDialect(TGeneralFunctions& gf, const std::string& kind) {
  const TDialect* d = DialectOf(kind);
  if (!d) return;
  gf.SQLLower = d->SQLLower;
  gf.forupdate = d->forupdate;
  if (d->RemoteSqlNull) gf.SqlNull = d->RemoteSqlNull;
  if (d->RemoteNullcds) gf.nullcds = d->RemoteNullcds;
}

// One row of the MS SQL versions: the OLE DB provider the system names and
// the TDS protocol version FreeTDS speaks to such a server.
struct TMsSqlVersion {
  const char* label;
  const char* provider;
  const char* tdsVersion;
  const char* missingHint;
};
const TMsSqlVersion kMsSqlVersions[] = {
    {"Above 2012", "MSDASQL.1", "7.4",
     " - ODBC Driver for SQL Server needs to bo installed in this system"},
    {"2012", "SQLNCLI11", "7.4", " - SQL Server Native Client 11.0 needs to be installed in this system"},
    {"2008", "SQLNCLI10.1", "7.3",
     " - SQL Server Native Client 10.0 needs to be installed in this system"},
};
// Any other label: the provider of "2008", the hint of "Above 2012".
const TMsSqlVersion& MsSqlVersion(const std::string& label) {
  for (const auto& v : kMsSqlVersions)
    if (label == v.label) return v;
  static const TMsSqlVersion other{"", "SQLNCLI10.1", "7.3", kMsSqlVersions[0].missingHint};
  return other;
}

}  // namespace

// ---- life ----------------------------------------------------------------------

TDBManager::TDBManager()
    : Connect(std::make_unique<TPConnect>()), ownedgf_(std::make_unique<TGeneralFunctions>()) {
  Connect->ServerDateTime = [this] { return GetServerDateTime(); };
  Connect->ReConnectToDatabase = [this] { return ReConnectToDatabase(); };
  gf = ownedgf_.get();
  owngf = true;
  remoteOpen = true;
  dbpwd.clear();
  MsWinAuth = false;
}

TDBManager::~TDBManager() {
  while (Connect && !Connect->Connections.empty()) {
    pConnection c = Connect->Connections.front().get();
    const std::string name = c->ConnectionName;
    try {
      CloseConnection(c);
      Disconnect(name);
    } catch (...) {
    }
    // A record whose name the registry cannot find (not lower-case) goes too.
    if (!Connect->Connections.empty() && Connect->Connections.front().get() == c) {
      Connect->RemoveConnection(name);
      if (!Connect->Connections.empty() && Connect->Connections.front().get() == c)
        Connect->Connections.erase(Connect->Connections.begin());
    }
  }
  Connection = nullptr;
  cinfo.reset();
  wtemp.reset();
  wdt.reset();
  wcinfo.reset();
  cilock.reset();
  Connect.reset();
  blobfiles.Clear();
  if (owngf) ownedgf_.reset();
}

// ---- connecting ------------------------------------------------------------------

bool TDBManager::ConnectToDatabase(const std::string& ConnectionName) {
  gf->dbtimetaken = 0;
  ErrorStr.clear();
  bool result = false;
  if (ConnectionName.empty()) return false;
  if (gf->exepath.empty()) gf->exepath = GetCurrentDir();
  const std::string name = LowerCase(Trim(ConnectionName));

  if (gf->RemoteLogin) {
    Connect->RemoteConnect(name);
    Connection = Connect->Connection;
    ApplyRemoteDialect(*gf, gf->remotedbType);
    return true;
  }

  if (conXML) Connect->conXML = conXML;
  Connect->AddConnection(name);
  Connection = Connect->Connection;
  gf->dbase = Connection->DbType;
  wdt = std::make_unique<TXDS>("wdt", nullptr, Connection, gf);
  wdt->Setbuffered(true);

  const std::string kind = Connection->DbType;
  const bool timeWithNumber = remoteOpen && gf->dbmflag != kAdminMode &&
                              StatementDialectOf(kind).ConnectNoDrawSql != nullptr;
  const TDialect* d = DialectOf(kind);
  if (d) {
    ApplyDialect(*gf, kind);
    if (kind == "access") {
      AccessConnect();
    } else if (kind == "ms sql") {
      MsSqlConnect();
    } else if (kind == "oracle") {
      OracleConnect();
    } else if (kind == "mysql") {
      MySqlConnect();
      // The connection-number statement may bring the setting along.
      if (!timeWithNumber) SetLowerCaseTableNameValue();
    } else if (kind == "postgre") {
      PostgreConnect();
    }
    wdt->CDS->CommandText = d->ServerTimeSql;
  }

  timeWithNumber_ = timeWithNumber;
  tableCaseWithNumber_ = false;
  try {
    if (ErrorStr.empty() && !timeWithNumber_) ServerDateTime = GetServerDateTime();
    if (ErrorStr.empty() && remoteOpen) result = OpenConnection();
  } catch (...) {
    timeWithNumber_ = false;
    throw;
  }
  timeWithNumber_ = false;
  // Read on its own, before a failure to get a number is raised, when the
  // number's statement did not bring it.
  if (d && kind == "mysql" && timeWithNumber && !tableCaseWithNumber_) {
    SetLowerCaseTableNameValue();
    wdt->CDS->CommandText = d->ServerTimeSql;
  }
  if (!ErrorStr.empty()) throw Exception(ErrorStr);
  SetDefaults();
  return result;
}

// ---- passwords ---------------------------------------------------------------------

std::string TDBManager::DescramblePassword(const std::string& key, const std::string& code) {
  std::vector<int> scrambled;
  for (size_t i = 0; i < code.size(); i += 4) scrambled.push_back(StrToInt(code.substr(i, 4)));
  const size_t n = scrambled.size();
  std::string k = key;
  if (k.size() < n) k.append(n + 1 - k.size(), '0');
  std::string result;
  for (size_t i = 0; i < n; ++i) {
    const unsigned ch = static_cast<unsigned>(scrambled[i] - static_cast<unsigned char>(k[i])) & 0xFFFFu;
    if (ch < 0x80) {
      result += static_cast<char>(ch);
    } else if (ch < 0x800) {
      result += static_cast<char>(0xC0 | (ch >> 6));
      result += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
      result += static_cast<char>(0xE0 | (ch >> 12));
      result += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return result;
}

// The password lookup: the connections file in the administration mode,
// else the user's password file, else the default database password.
std::string TDBManager::PasswordFor(const std::string& user) {
  if (gf->dbmflag == kAdminMode) return Connection->PWord;
  std::string stored;
  if (Connection->DbType == "oracle" && gf->IsService && !dbpwd.empty()) {
    stored = dbpwd;
  } else {
    const std::string file = IncludeTrailingPathDelimiter(gf->exepath) + user + ".pwd";
    if (!FileExists(file)) return gf->GetRegistry("defaultdbpassword");
    stored = Trim(ReadFileToString(file));
  }
  const int n = StrToInt(stored.substr(0, 4));
  stored.erase(0, std::min<size_t>(4, stored.size()));
  const size_t codeLength = n > 0 ? static_cast<size_t>(n) * 4 : 0;
  const std::string codes = stored.substr(0, std::min(codeLength, stored.size()));
  stored.erase(0, codes.size());
  if (stored.size() >= 4) stored.erase(stored.size() - 4);
  return DescramblePassword(stored, codes);
}

// ---- the connect procedures ------------------------------------------------------------

std::string TDBManager::OracleConnectError(int code, const std::string& message) {
  const std::string m = Trim(message);
  if (code == -1 && m == "DBX Error:  Error Code:  -1") return "OCI.dll not compatible with your oracle client";
  if (code == 22) return "OCI.dll library may be missing from the system path";
  if (code == -1 && m == "ORA-12154: TNS:could not resolve the connect identifier specified")
    return "Invalid Host String";
  if (code == -1 && m == "ORA-01017: invalid username/password; logon denied")
    return "Invalid username/password";
  return "";
}

TSqlConnection& TDBManager::BeginDbxLogin(bool cutAtBackslash) {
  if (Connection->ProjectName.empty()) throw Exception(ErrorStr = "Improper Project Name");
  if (Connection->DbName.empty()) throw Exception(ErrorStr = "Improper Database Name");
  LoginUser = Connection->ProjectName;
  LoginDatabase = Connection->DbName;
  LoginPassword = PasswordFor(cutAtBackslash ? BeforeBackslash(LoginUser) : LoginUser);
  // Later look-ups of the record go by the cut name.
  if (cutAtBackslash) Connection->ConnectionName = BeforeBackslash(Connection->ConnectionName);
  return DriverOf(Connection, "dbx");
}

void TDBManager::OracleConnect() {
  try {
    TSqlConnection& driver = BeginDbxLogin(false);
    gf->DoDebug->Msg("Dbx name = " + Connection->ConnectionName);
    gf->DoDebug->Msg("Database  = " + LoginDatabase);
    gf->DoDebug->Msg("User_Name  = " + LoginUser);
    TSqlConnectParams p;
    // The connect identifier is a TNS name or an EZConnect text, which the
    // Oracle ODBC driver reads as it stands.
    p.Attributes = {{"DRIVER", "Oracle"}, {"DBQ", LoginDatabase}};
    p.User = LoginUser;
    p.Password = LoginPassword;
    const auto start = std::chrono::steady_clock::now();
    try {
      driver.Close();
      driver.Open(p);
    } catch (const ESqlError& e) {
      gf->LogError(kUnit, "OracleConnect", e.Message());
      // The codes of the original driver layer: -1 for a failure the server
      // reported, 22 for a client library that cannot be loaded.
      const bool noLibrary = e.SqlState == "IM002" || e.SqlState == "IM003";
      const int code = noLibrary ? 22 : -1;
      ErrorCode = IntToStr(code);
      ErrorStr = WithoutOdbcPrefix(e.Message());
      const std::string mapped = OracleConnectError(code, ErrorStr);
      gf->dbtimetaken += ElapsedMs(start);
      if (!mapped.empty()) throw Exception(mapped);
      return;
    }
    gf->dbtimetaken += ElapsedMs(start);
  } catch (const Exception& e) {
    ErrorStr = e.Message();
    gf->LogError(kUnit, "OracleConnect", e.Message());
    gf->DoDebug->Msg("Error in OracleConnect. Error: " + ErrorStr);
  }
}

void TDBManager::MySqlConnect() {
  TSqlConnection& driver = BeginDbxLogin(true);

  TSqlConnectParams p = HostParams(LoginDatabase);
  std::string database = LoginUser;
  if (gf->dbmflag == kAdminMode) {
    p.User = "root";
  } else {
    const auto cut = LoginUser.find('\\');
    if (cut != std::string::npos) {
      database = LoginUser.substr(cut + 1);
      LoginUser = LoginUser.substr(0, cut);
    }
    p.User = LoginUser;
  }
  p.Password = LoginPassword;
  p.Database = database;
  driver.Close();
  driver.Open(p);
}

void TDBManager::PostgreConnect() {
  TSqlConnection& driver = BeginDbxLogin(true);

  pg_DbName.clear();
  pg_SchemaName.clear();
  pg_DbName = LoginUser;
  const auto cut = LoginUser.find('\\');
  if (cut != std::string::npos) {
    pg_DbName = LoginUser.substr(cut + 1);
    LoginUser = LoginUser.substr(0, cut);
    const auto second = pg_DbName.find('\\');
    if (second != std::string::npos) {
      pg_SchemaName = pg_DbName.substr(second + 1);
      pg_DbName = pg_DbName.substr(0, second);
    }
  }
  TSqlConnectParams p = HostParams(LoginDatabase);
  p.User = LoginUser;
  p.Password = LoginPassword;
  p.Database = pg_DbName;
  // Part of every open, so that a reconnect has the same path as the
  // session it replaces; it goes with the login, not as a statement.
  p.SearchPath = PgSearchPath(LoginUser, pg_DbName, pg_SchemaName);
  driver.Close();
  driver.Open(p);
}

void TDBManager::AccessConnect() {
  if (Connection->ProjectName.empty()) throw Exception(ErrorStr = "Improper Project Name");
  TSqlConnection& driver = DriverOf(Connection, "ado");
  TSqlConnectParams p;
  p.Dsn = kAccessDsn;
  driver.Close();
  driver.Open(p);
}

std::string TDBManager::MsSqlProvider(const std::string& version) {
  return MsSqlVersion(version).provider;
}

std::string TDBManager::MsSqlConnectionString() {
  const std::string version = Connection ? Connection->MsDBverno : "";
  const std::string provider = MsSqlProvider(version);
  if (MsWinAuth) {
    if (version == "Above 2012")
      return "Provider=" + provider + ";Persist Security Info=False;Extended Properties=\"DSN=" +
             LoginDatabase + ";Trusted_Connection=Yes;APP=Enterprise;WSID=" + LocalComputerName() +
             ";DATABASE=master;\"";
    return "Provider=" + provider + ";Persist Security Info=False;Initial Catalog=master;Data Source=" +
           LoginDatabase + "; Integrated Security=SSPI;";
  }
  const std::string catalog = gf->dbmflag == kAdminMode ? "master" : LoginUser;
  return "Provider=" + provider + ";Persist Security Info=False;User ID=" + LoginUser +
         ";pwd=" + LoginPassword + ";Initial Catalog=" + catalog + ";Data Source=" + LoginDatabase;
}

// The connection string above in the form FreeTDS takes: the provider's
// server version becomes the TDS protocol version.
TSqlConnectParams TDBManager::MsSqlConnectParams() {
  const std::string version = Connection ? Connection->MsDBverno : "";
  TSqlConnectParams p;
  std::string host;
  int port = 0;
  SplitHostPort(LoginDatabase, host, port);
  auto add = [&p](const std::string& k, const std::string& v) { p.Attributes.emplace_back(k, v); };
  if (MsWinAuth && version == "Above 2012") {
    p.Dsn = LoginDatabase;
    add("Trusted_Connection", "Yes");
    add("APP", "Enterprise");
    add("WSID", LocalComputerName());
    add("DATABASE", "master");
    return p;
  }
  add("DRIVER", "FreeTDS");
  add("SERVER", host);
  if (port > 0) add("PORT", IntToStr(port));
  add("TDS_Version", MsSqlVersion(version).tdsVersion);
  if (MsWinAuth) {
    add("DATABASE", "master");
    add("Trusted_Connection", "Yes");
    return p;
  }
  add("DATABASE", gf->dbmflag == kAdminMode ? "master" : LoginUser);
  p.User = LoginUser;
  p.Password = LoginPassword;
  return p;
}

void TDBManager::MsSqlConnect() {
  const std::string version = Connection->MsDBverno;
  try {
    LoginUser = Connection->ProjectName;
    LoginDatabase = Connection->DbName;
    LoginPassword = Connection->PWord;
    if (Connection->ProjectName.empty()) throw Exception(ErrorStr = "Improper Project Name");
    Connection->dbtimeout = 30;
    TSqlConnection& driver = DriverOf(Connection, "ado");
    driver.Close();
    if (!MsWinAuth && gf->dbmflag != kAdminMode) LoginPassword = PasswordFor(LoginUser);
    const TSqlConnectParams p = MsSqlConnectParams();
    const auto start = std::chrono::steady_clock::now();
    driver.Open(p);
    gf->dbtimetaken += ElapsedMs(start);
  } catch (const Exception& e) {
    std::string m = e.Message();
    if (MsWinAuth) {
      if (LeftStr(LowerCase(Trim(m)), 21) == "login failed for user")
        m = "Current windows user does not have admin privilege. Alternately you may try with DB "
            "login credentials, if you have. Otherwise please contact your administrator.";
    } else if (LowerCase(m).find("provider") != std::string::npos) {
      m += MsSqlVersion(version).missingHint;
    }
    if (m == e.Message()) throw;
    // The completed text keeps what the driver layer knows of the failure.
    if (const auto* sqlError = dynamic_cast<const ESqlError*>(&e)) {
      ESqlError completed(m, sqlError->Kind, sqlError->SqlState, sqlError->NativeCode);
      completed.MissingObject = sqlError->MissingObject;
      throw completed;
    }
    throw Exception(m);
  }
}

void TDBManager::SetLowerCaseTableNameValue() {
  try {
    wdt->CDS->CommandText = "select @@global.lower_case_table_names as lowercasetablename";
    wdt->open();
    gf->lowercase_tablenames = wdt->fieldbyname("lowercasetablename")->AsString() == "0";
    wdt->close();
  } catch (const Exception& e) {
    gf->LogError(kUnit, "SetLowerCaseTableNameValue", e.Message());
  }
}

std::string TDBManager::LocalComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}
