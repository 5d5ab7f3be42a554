#pragma once
// What the database manager's tests share: project databases of their own on
// the test servers, built with the project's schema scripts; the connections
// file and the password file of a project; managers on the scripted fake.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/uDialect.h"
#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/SqlLog.h"
#include "platform/sql/fake/FakeConnection.h"
#include "tests/support/ProjectFiles.h"
#include "tests/support/TestSupport.h"

// Gives a manager on a scripted connection the server-time query a real
// connect prepares.
struct TDBManagerPagingProbe {
  static void GiveServerTime(TDBManager& m) {
    m.wdt = std::make_unique<TXDS>("wdt", nullptr, m.Connection, m.gf);
    m.wdt->Setbuffered(true);
    m.wdt->CDS->CommandText = DialectOf(m.Connection->DbType)->ServerTimeSql;
  }
};

namespace dbmtest {

using qntest::UniqueName;

using qntest::SchemaScript;
using qntest::ScriptStatements;
using qntest::ScrambledPassword;

inline void RunScript(TSqlConnection& c, const std::string& file) {
  for (const auto& s : ScriptStatements(SchemaScript(file))) c.Execute(s, {});
}


// A project database of one test: a schema of its own in the test database
// (PostgreSQL), or a database of its own (MariaDB), with the system objects
// of the schema script in it. Removed again at the end of the test.
class ProjectDb {
 public:
  // kind: "postgre" or "mysql"
  explicit ProjectDb(const std::string& kind, bool withScript = true)
      : kind_(kind), server_(qntest::ServerForKind(kind)) {
    if (!server_.present) return;
    name = UniqueName("qn_m1");
    admin_ = CreateDriverConnection(kind);
    admin_->Open(Params(server_.database, ""));
    admin_->Execute(std::string(Pg() ? "create schema " : "create database ") + name, {});
    session_ = CreateDriverConnection(kind);
    session_->Open(Pg() ? Params(server_.database, name) : Params(name, ""));
    if (withScript) RunScript(*session_, Pg() ? "postgres.sql" : "mariadb.sql");
  }
  ~ProjectDb() {
    if (!admin_) return;
    try {
      session_->Close();
      admin_->Execute(std::string(Pg() ? "drop schema " + name + " cascade" : "drop database " + name), {});
    } catch (const std::exception& e) {
      std::cerr << "project database " << name << " left behind: " << e.what() << "\n";
    }
  }
  bool Present() const { return server_.present; }
  bool Pg() const { return kind_ == "postgre"; }
  const qntest::ServerSettings& Server() const { return server_; }
  // dbuser of a connection to this project: user\db\schema or user\db.
  std::string DbUser() const {
    return server_.user + "\\" + (Pg() ? server_.database + "\\" + name : name);
  }
  std::string DbCon() const { return server_.host + ":" + server_.port; }
  // The connections file of a project on this database and the user's
  // password file, in the start folder.
  void WriteProjectFiles(const std::string& startPath, const std::string& project,
                         const std::string& key) const;
  // A session of its own in the project (search path or database set).
  TSqlConnection& Session() { return *session_; }
  // Where a connection to the project goes.
  TSqlConnectParams ProjectParams() const {
    return Pg() ? Params(server_.database, name) : Params(name, "");
  }
  std::string Value(const std::string& sql) {
    auto r = session_->Execute(sql, {});
    return r && r->RowCount() > 0 ? std::string(r->Value(0, 0)) : "";
  }

  std::string name;

 private:
  TSqlConnectParams Params(const std::string& db, const std::string& schema) const {
    TSqlConnectParams p = qntest::ServerParams(kind_);
    p.Database = db;
    p.SearchPath = {schema};
    return p;
  }
  std::string kind_;
  qntest::ServerSettings server_;
  std::unique_ptr<TSqlConnection> admin_, session_;
};

// A record of the manager's registry on the project, its driver connection
// open and the record current: a manager without the connect step.
inline pConnection AttachRecord(TDBManager& mgr, const std::string& name, const std::string& kind,
                                const TSqlConnectParams& params) {
  auto r = std::make_unique<TConnection>();
  r->ConnectionName = name;
  r->DbType = kind;
  r->Driver = "dbx";
  r->dbx = CreateDriverConnection(kind);
  r->dbx->Open(params);
  pConnection rec = r.get();
  mgr.Connect->Connections.push_back(std::move(r));
  mgr.Connection = rec;
  return rec;
}

// The same behind a statement log, the manager's kind and dialect set to
// the record's: what a test or bench that counts statements starts from.
inline TLoggedConnection* AttachLoggedRecord(TDBManager& mgr, const std::string& name,
                                             const std::string& kind, const TSqlConnectParams& params) {
  auto r = std::make_unique<TConnection>();
  r->ConnectionName = name;
  r->DbType = kind;
  r->Driver = "dbx";
  auto inner = CreateDriverConnection(kind);
  inner->Open(params);
  auto logged = std::make_unique<TLoggedConnection>(std::move(inner));
  TLoggedConnection* log = logged.get();
  r->dbx = std::move(logged);
  mgr.Connection = r.get();
  mgr.Connect->Connections.push_back(std::move(r));
  mgr.gf->dbase = kind;
  ApplyDialect(*mgr.gf, kind);
  return log;
}

// A connections file with one definition.
inline std::string DovoriXml(const std::string& name, const std::string& dbuser, const std::string& db,
                             const std::string& dbcon, const std::string& driver,
                             const std::string& extra = "") {
  return "<connections><" + name + "><dbuser>" + dbuser + "</dbuser><db>" + db + "</db><dbcon>" +
         dbcon + "</dbcon><driver>" + driver + "</driver>" + extra + "</" + name + "></connections>";
}

inline void ProjectDb::WriteProjectFiles(const std::string& startPath, const std::string& project,
                                         const std::string& key) const {
  WriteStringToFile(startPath + "dovori.xml", DovoriXml(project, DbUser(), kind_, DbCon(), "dbx"));
  WriteStringToFile(startPath + server_.user + ".pwd", ScrambledPassword(server_.password, key));
}

// The manager's run settings of a service run, logging into the start folder.
inline void ServiceRun(TDBManager& m, const std::string& startPath) {
  m.gf->IsService = true;
  m.gf->StartPath = startPath;
  m.gf->DoDebug->Zyv_logfname = startPath + "Errorslog\\vykerrorlog.txt";
}

// Registers the connection and puts a scripted fake in place of its driver
// object, so that ConnectToDatabase then runs on the fake.
inline TFakeConnection* FakeDriver(TDBManager& m, const std::string& name) {
  m.Connect->AddConnection(name);
  pConnection c = m.Connect->Connection;
  auto fake = std::make_unique<TFakeConnection>();
  TFakeConnection* raw = fake.get();
  if (c->Driver == "ado")
    c->ado = std::move(fake);
  else
    c->dbx = std::move(fake);
  return raw;
}

// A manager already "connected" to an open scripted fake of the kind, for
// tests of the SQL texts a kind gets without a server of that kind.
inline TFakeConnection* FakeConnected(TDBManager& m, const std::string& name,
                                      const std::string& kind) {
  auto r = std::make_unique<TConnection>();
  r->ConnectionName = name;
  r->DbType = kind;
  r->Driver = "dbx";
  auto f = std::make_unique<TFakeConnection>();
  f->Open({});
  TFakeConnection* raw = f.get();
  r->dbx = std::move(f);
  m.Connection = r.get();
  m.Connect->Connections.push_back(std::move(r));
  return raw;
}

inline std::vector<std::string> LogLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace dbmtest
