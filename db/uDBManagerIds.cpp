// Connection numbers and record ids. Every session takes a connection number
// from CONNECTINFO; a record id is the site number, the connection number and
// the connection's running number written together, so any number of
// sessions can make ids without a shared counter per table.
#include "db/uDBManager.h"

#include <cmath>
#include <functional>

#include "core/uDialect.h"
#include "core/uRecordIds.h"
#include "platform/rtl/StrUtils.h"

namespace {

constexpr const char* kUnit = "uDBManager";
constexpr const char* kAdminMode = "bbydep";

// What a sequence kind's numbering differs in besides its statements.
struct TSequenceKind {
  const char* routine;      // name in the error-log lines
  double maxLastNo;         // a number whose running number reached this is skipped
  double maxRounds;         // numbers drawn at most, less one
};

// The statements of the connection's kind; a kind without a row has none.
const TStatementDialect& StatementsOf(pConnection c) { return StatementDialectOf(c->DbType); }

std::string Text(const char* s) { return s ? s : ""; }

std::string Padded(int64_t value, size_t width) {
  std::string s = IntToStr(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

size_t DigitsOf(double limit) { return IntToStr(static_cast<int64_t>(limit)).size(); }

// A running number as the server gives it back: digits, or a number of a
// float column with nothing after the point. Anything else would restart the
// numbering, so it stops the draw instead.
int64_t WholeNumber(const std::string& text) {
  int64_t v = 0;
  if (TryStrToRecordId(text, v) || Trim(text).empty()) return v;
  throw EConvertError("The running number \"" + text + "\" is not a whole number");
}

std::unique_ptr<TXDS> NewDS(const char* name, pConnection c, TGeneralFunctions* gf) {
  return std::make_unique<TXDS>(name, nullptr, c, gf);
}

std::string MySqlDatabase(pConnection c, TGeneralFunctions* gf);

// Whether the session talks to a MariaDB server (a MySQL server of the same
// kind lacks RETURNING).
bool OnMariaDb(pConnection c) {
  try {
    const TSqlConnection* driver = c->Driverconnection();
    return driver && Pos("MariaDB", driver->ServerVersion()) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// The next number, its row (found, and the running number's text; a
// missing row is created with running number 0) and the server time in one
// statement where the kind has one; the server's table-name case setting
// as well where the statement brings it (caseRead). False when it has none
// or the statement failed, which changed nothing: the steps then run apart
// and report a failure as they always do.
bool DrawWithRow(pConnection c, TGeneralFunctions* gf, TXDS& cinfo, int32_t& number, bool& found,
                 bool& made, std::string& last, TDateTime* serverTime, bool* caseRead) {
  const TStatementDialect& d = StatementsOf(c);
  const bool creating = d.ConnectNoDrawMariaDbSql && d.ConnectNoDrawnRowSql && OnMariaDb(c);
  const char* draw = creating ? d.ConnectNoDrawMariaDbSql : d.ConnectNoDrawSql;
  if (!draw) return false;
  cinfo.close();
  cinfo.SetSqlText(FillTemplate(draw, {{"db", QuoteName(d, MySqlDatabase(c, gf))}}));
  if (!cinfo.TryOpen()) return false;
  if (cinfo.isempty()) {
    // The drawn number has its row: the insert left it alone.
    if (!creating) return false;
    cinfo.close();
    cinfo.SetSqlText(d.ConnectNoDrawnRowSql);
    if (!cinfo.TryOpen() || cinfo.isempty()) return false;
  }
  try {
    const int32_t drawn = cinfo.fieldbyname("cno")->AsInteger();
    const bool had = cinfo.fieldbyname("found")->AsString() != "0";
    const std::string running = cinfo.fieldbyname("lastnumber")->AsString();
    TXField* madeField = cinfo.findfield("made");
    const bool created = madeField && madeField->AsString() != "0";
    TXField* caseField = cinfo.findfield("lowercasetablename");
    const bool caseSensitive = caseField && caseField->AsString() == "0";
    if (serverTime) *serverTime = cinfo.fieldbyname("sdt")->AsDateTime();
    number = drawn;
    found = had;
    made = created;
    last = running;
    if (caseField && caseRead) {
      gf->lowercase_tablenames = caseSensitive;
      *caseRead = true;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The numbering of the kinds that draw numbers from a database sequence
// (or its stand-in): draw, look the row up or create it, and skip numbers
// whose running numbers are used up.
// readTime, when given, reads the server time that the combined statement
// did not bring, before the separate draw.
bool NumberBySequence(const TSequenceKind& kind, const std::function<int32_t()>& draw, pConnection c,
                      TGeneralFunctions* gf, std::unique_ptr<TXDS>& wcinfo,
                      std::unique_ptr<TXDS>& wtemp, std::unique_ptr<TXDS>& cinfo,
                      std::string& ErrorStr, TDateTime* serverTime = nullptr,
                      const std::function<void()>& readTime = {}, bool* caseRead = nullptr) {
  wcinfo = NewDS("q1", c, gf);
  wtemp = NewDS("q2", c, gf);
  cinfo = NewDS("q3", c, gf);
  bool result = false;
  int32_t number = -1;
  int64_t running = 0;
  bool runningKnown = false, exhausted = false;
  bool timeWanted = static_cast<bool>(readTime);
  for (double round = 1;; ++round) {
    runningKnown = false;
    bool found = false, made = false;
    std::string last;
    const bool together =
        DrawWithRow(c, gf, *cinfo, number, found, made, last, timeWanted ? serverTime : nullptr,
                    caseRead);
    if (together) timeWanted = false;
    // Outside the round: a failed time read ends the connect, as it always did.
    if (!together && timeWanted) {
      readTime();
      timeWanted = false;
    }
    try {
      if (!together) {
        number = draw();
        if (number == -1) break;
        cinfo->close();
        cinfo->SetSqlText(Text(StatementsOf(c).ConnectNoLookupSql));
        cinfo->parambyname("cno")->SetAsInteger(number);
        cinfo->open();
        found = !cinfo->isempty();
        if (found) last = cinfo->fieldbyname("lastnumber")->AsString();
      }
      cinfo->close();
      if (!found && !made) {
        wcinfo->SetSqlText(FillTemplate(Text(StatementsOf(c).ConnectNoInsertSql),
                                        {{"n", IntToStr(number)}}));
        wcinfo->execsql();
      }
      running = found ? WholeNumber(last) : 0;
      runningKnown = true;
      if (static_cast<double>(running) < kind.maxLastNo) break;
      if (round > kind.maxRounds) {
        ErrorStr = "All connections are exhausted.";
        exhausted = true;
        break;
      }
    } catch (const Exception& e) {
      gf->LogError(kUnit, kind.routine, e.Message());
      break;
    }
  }
  if (number != -1 && runningKnown && !exhausted) {
    c->LastNo = running;
    c->ConnectNo = number;
    gf->SesCount = number;
    result = true;
  } else if (!exhausted) {
    // A failure after a number was drawn, before its running number was
    // known, leaves nothing to count from: the number is not taken.
    ErrorStr = "Error in getting connection.";
  }
  cinfo->close();
  wcinfo.reset();
  return result;
}

// The first column of the first row of a one-value query, -1 on failure.
int32_t FirstValue(const char* routine, const std::string& sql, pConnection c, TGeneralFunctions* gf) {
  try {
    TXDS q4("q4", nullptr, c, gf);
    q4.SetSqlText(sql);
    q4.open();
    return q4.Fields()->Fields(0).AsInteger();
  } catch (const Exception& e) {
    gf->LogError(kUnit, routine, e.Message());
    return -1;
  }
}

// The database a "mysql" connection works in: the part of dbuser after its
// first "\", or dbuser itself (also in the administration mode).
std::string MySqlDatabase(pConnection c, TGeneralFunctions* gf) {
  const std::string& user = c->ProjectName;
  const auto cut = user.find('\\');
  if (gf->dbmflag == kAdminMode || cut == std::string::npos) return user;
  return user.substr(cut + 1);
}

}  // namespace

// ---- taking the connection number ----------------------------------------------------

bool TDBManager::OpenConnection() {
  if (gf->dbmflag == kAdminMode) return false;
  const std::string kind = Connection->DbType;
  if (kind == "oracle") return OracleOpenConnection();
  if (kind == "ms sql") return MsSqlOpenConnection();
  if (kind == "mysql") return MySqlOpenConnection();
  if (LowerCase(kind) == "postgre") return PostGreOpenConnection();

  // The access kind: the lock table "connecttemp" serialises the sessions
  // that look for a free number.
  wcinfo = NewDS("q1", Connection, gf);
  wtemp = NewDS("q2", Connection, gf);
  cinfo = NewDS("q3", Connection, gf);
  cinfo->Setbuffered(true);
  cilock = NewDS("q4", Connection, gf);
  if (kind == "access" && !Gateclose()) {
    ErrorStr = "Failed in Gateclose";
    return false;
  }
  try {
    cilock->SetSqlText("select max(connectno) as cno from connectinfo");
    cilock->open();
    int64_t highest = 0;
    if (!cilock->isempty()) highest = StrToInt64Def(cilock->fieldbyname("cno")->AsString(), 0);
    cilock->close();

    StartTransaction(Connection->ConnectionName);
    cilock->SetSqlText("select * from connectinfo where (active = :act) OR (now()-LASTUPDATED > 1)");
    cilock->parambyname("act")->SetAsString("F");
    cilock->open();
    const std::string stamp =
        StringReplace(gf->DbDateString, ":value",
                      gf->ConvertToDBDateTime(Connection->DbType, GetServerDateTime()), true, false);
    if (!cilock->isempty()) {
      const int32_t number = cilock->fieldbyname("connectno")->AsInteger();
      int64_t running = WholeNumber(cilock->fieldbyname("lastnumber")->AsString());
      if (static_cast<double>(running) > gf->MaxLastNo) running = 0;
      wcinfo->SetSqlText("update connectinfo set lastupdated=" + stamp + ", lastnumber=" +
                         IntToStr(running) +
                         ", active='T' where connectno = " + IntToStr(number));
      wcinfo->execsql();
      Connection->LastNo = running;
      Connection->ConnectNo = number;
    } else {
      if (static_cast<double>(highest) == gf->MaxConnectNo) {
        RollBack(Connection->ConnectionName);
        GateOpen();
        ErrorStr = "Connections exhausted";
        cilock.reset();
        wcinfo.reset();
        return false;
      }
      const int64_t number = highest + 1;
      wcinfo->SetSqlText("insert into connectinfo (connectno, lastnumber, lastupdated, active) values (" +
                         IntToStr(number) + ",0," + stamp + ",'T')");
      wcinfo->execsql();
      Connection->LastNo = 0;
      Connection->ConnectNo = static_cast<int32_t>(number);
    }
    Commit(Connection->ConnectionName);
    GateOpen();
  } catch (const Exception& e) {
    gf->LogError(kUnit, "OpenConnection", e.Message());
    try {
      RollBack(Connection->ConnectionName);
    } catch (...) {
    }
    try {
      GateOpen();
    } catch (...) {
    }
    cilock.reset();
    wcinfo.reset();
    ErrorStr = e.Message();
    return false;
  }
  cilock.reset();
  wcinfo.reset();
  gf->SesCount = Connection->ConnectNo;
  return true;
}

bool TDBManager::OracleOpenConnection() {
  const TSequenceKind kind{"OracleOpenConnection", gf->MaxLastNo, gf->MaxConnectNo};
  return NumberBySequence(kind, [this] { return GetOraConnectNo(); }, Connection, gf, wcinfo, wtemp,
                          cinfo, ErrorStr);
}

bool TDBManager::MsSqlOpenConnection() {
  const TSequenceKind kind{"MsSqlOpenConnection", gf->MaxLastNo, gf->MaxConnectNo};
  return NumberBySequence(kind, [this] { return GetMsSqlConnectNo(); }, Connection, gf, wcinfo, wtemp,
                          cinfo, ErrorStr);
}

bool TDBManager::MySqlOpenConnection() {
  const TSequenceKind kind{"MySqlOpenConnection", 999999999, 9999};
  std::function<void()> readTime;
  if (timeWithNumber_) readTime = [this] { ServerDateTime = GetServerDateTime(); };
  return NumberBySequence(kind, [this] { return GetMySqlConnectNo(); }, Connection, gf, wcinfo, wtemp,
                          cinfo, ErrorStr, &ServerDateTime, readTime,
                          timeWithNumber_ ? &tableCaseWithNumber_ : nullptr);
}

// The session's search path is set where the session is opened
// (PostgreConnect), so that a reconnect gets it as well.
bool TDBManager::PostGreOpenConnection() {
  const TSequenceKind kind{"PostGreOpenConnection", 999999999, 9999};
  std::function<void()> readTime;
  if (timeWithNumber_) readTime = [this] { ServerDateTime = GetServerDateTime(); };
  return NumberBySequence(kind, [this] { return GetPgaConnectNo(); }, Connection, gf, wcinfo, wtemp,
                          cinfo, ErrorStr, &ServerDateTime, readTime);
}

int32_t TDBManager::GetOraConnectNo() {
  return FirstValue("GetOraConnectNo", Text(StatementsOf(Connection).NextConnectNoSql), Connection,
                    gf);
}

int32_t TDBManager::GetPgaConnectNo() {
  return FirstValue("GetPgaConnectNo", Text(StatementsOf(Connection).NextConnectNoSql), Connection,
                    gf);
}

int32_t TDBManager::GetMySqlConnectNo() {
  const TStatementDialect& d = StatementsOf(Connection);
  return FirstValue("GetMySqlConnectNo",
                    FillTemplate(Text(d.NextConnectNoSql),
                                 {{"db", QuoteName(d, MySqlDatabase(Connection, gf))}}),
                    Connection, gf);
}

int32_t TDBManager::GetMsSqlConnectNo() {
  int32_t result = -1;
  try {
    cilock = NewDS("q4", Connection, gf);
    TSqlStoredProc* sp = cilock->IsAdo() ? cilock->spAdo.get() : cilock->spDbx.get();
    if (!sp) throw Exception("Improper Driver");
    sp->ProcName = Text(StatementsOf(Connection).NextConnectNoProc);
    TSqlParam next;
    next.Name = "nextval";
    next.DataType = ftInteger;
    next.Direction = TParamDirection::InputOutput;
    next.Value = TSqlValue::Of("0");
    sp->Params = {next};
    sp->ExecProc();
    result = StrToInt(sp->Params.at(0).Value.Text);
  } catch (const Exception& e) {
    gf->LogError(kUnit, "GetMsSqlConnectNo", e.Message());
    result = -1;
  }
  cilock.reset();
  return result;
}

// ---- the lock table of the access kind --------------------------------------------------

bool TDBManager::Gateclose() {
  for (int attempt = 1; attempt <= 100; ++attempt) {
    try {
      wtemp->SetSqlText("create table connecttemp (connecttempid integer)");
      wtemp->execsql();
      return true;
    } catch (const Exception& e) {
      gf->LogError(kUnit, "GateClose", e.Message());
      // No dialog in this program: the message goes to the error log.
      if (attempt == 100) gf->LogError(kUnit, "GateClose", "Unable to connect in GateClose.");
    }
  }
  return false;
}

bool TDBManager::GateOpen() {
  wtemp->SQL().Clear();
  wtemp->SetSqlText("drop table connecttemp");
  wtemp->execsql();
  return false;
}

// ---- giving back and writing back ---------------------------------------------------------

void TDBManager::CloseConnection(pConnection /*c*/) {
  if (gf->dbmflag == kAdminMode || !wtemp || !Connection) return;
  const std::string& kind = Connection->DbType;
  if (kind == "oracle" || kind == "ms sql" || kind == "mysql" || kind == "postgre") return;
  try {
    wtemp->SetSqlText("update connectinfo set active = 'F' where connectno = " +
                      IntToStr(Connection->ConnectNo));
    wtemp->execsql();
  } catch (const Exception& e) {
    gf->LogError(kUnit, "CloseConnection", e.Message());
  }
}

void TDBManager::SaveToConnectInfo(pConnection c) {
  if (!wtemp) wtemp = NewDS("q2", Connection, gf);
  const std::string kind = Connection->DbType;
  const std::string last = IntToStr(c->LastNo);
  auto run = [&](const std::string& sql, bool withLast) {
    wtemp->close();
    wtemp->SetSqlText(sql);
    if (withLast) wtemp->parambyname("lc")->SetAsString(last);
    wtemp->parambyname("cn")->SetAsInteger(c->ConnectNo);
    wtemp->execsql();
  };
  if (const char* save = StatementsOf(Connection).SaveLastNoSql) {
    // A form with the running number written in binds only "cn".
    const std::string sql = FillTemplate(save, {{"n", last}});
    return run(sql, sql.find(":lc") != std::string::npos);
  }

  // The access kind checks that the number is still its own: a row left
  // alone for more than a day may have been taken over by another session.
  if (!cinfo) {
    cinfo = NewDS("q3", Connection, gf);
    cinfo->Setbuffered(true);
  }
  const TFormatSettings& fs = gf->ShortDateFormat;
  auto dayOf = [&fs](TDateTime t, std::string& text) {
    text = FormatDateTime(fs.ShortDateFormat, t, fs);
    TDateTime d = 0;
    TryStrToDateTime(text, d, fs);
    return d;
  };
  for (int attempt = 1;; ++attempt) {
    try {
      const TDateTime t = GetServerDateTime();
      gf->DoDebug->Msg("Actual Server Date time : " + DateTimeToStr(t));
      const std::string d = gf->ConvertToDBDateTime(kind, t);
      std::string s;
      const TDateTime td = dayOf(t, s);
      gf->DoDebug->Msg("Server Date time : " + s);
      cinfo->close();
      cinfo->CDS->CommandText =
          "select lastupdated from connectinfo where connectno = " + IntToStr(c->ConnectNo);
      cinfo->open();
      const TDateTime l = cinfo->fieldbyname("lastupdated")->AsDateTime();
      gf->DoDebug->Msg("Actual Last updated time : " + DateTimeToStr(l));
      std::string ls;
      const TDateTime ld = dayOf(l, ls);
      gf->DoDebug->Msg("Last updated time : " + ls);
      if (td - ld > 1) throw ESqlError("Invalid connection");
      cinfo->close();
      run("update connectinfo set lastupdated=" + StringReplace(gf->DbDateString, ":value", d, true, false) +
              ",lastnumber=:lc where connectno = :cn",
          true);
      return;
    } catch (const Exception& e) {
      gf->LogError(kUnit, "SaveToConnectInfo", e.Message());
      if (attempt == 99) throw;
    }
  }
}

// ---- record ids ---------------------------------------------------------------------------

int64_t TDBManager::Gen_id(pConnection c) {
  const size_t connectWidth = DigitsOf(gf->MaxConnectNo);
  const size_t lastWidth = DigitsOf(gf->MaxLastNo);
  const int64_t running = c->LastNo;
  std::string id = IntToStr(c->SiteNo) + Padded(c->ConnectNo, connectWidth);
  if (gf->NewGen) {
    id += IntToStr(running);
  } else if (gf->MaxSiteNo == 999) {
    // The last digit of the connection number ("0" counts as "1") keeps
    // the ids of numbers that share their other digits apart.
    char last = IntToStr(c->ConnectNo).back();
    if (last == '0') last = '1';
    id += last;
    id += Padded(running, lastWidth > 0 ? lastWidth - 1 : 0);
  } else {
    id += Padded(running, lastWidth);
  }
  const int64_t value = StrToInt64(id);
  c->LastNo = c->LastNo + 1;
  // The write commits or rolls back with the records either way; inside a
  // transaction one write before the commit (Commit) stands for them all.
  TSqlConnection* d = c->Driverconnection();
  if (d && d->InTransaction()) {
    c->LastNoPending = true;
    return value;
  }
  SaveToConnectInfo(c);
  return value;
}

void TDBManager::SavePendingLastNo(pConnection c) {
  if (!c || !c->LastNoPending) return;
  TSqlConnection* d = c->Driverconnection();
  // An ended transaction's commit raises the error that ended it.
  if (!d || !d->InTransaction()) return;
  SaveToConnectInfo(c);
  c->LastNoPending = false;
}
