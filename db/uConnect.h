#pragma once
// The registry of the project connections a run knows, read from the
// connections file "dovori.xml" in the current folder. A scheduled run
// registers exactly one connection; everything else reaches it through a
// pointer to its record.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "platform/xml/XmlDom.h"

// True when the database could be reached again.
using TOnReConnectToDatabase = std::function<bool()>;
// The database server's current date and time.
using TXServerDate = std::function<TDateTime()>;

struct TConnection {
  std::string ConnectionName;  // registry key, trimmed and lower-cased by the manager
  std::string ProjectName;     // "dbuser", lower-cased
  std::string DbType;          // "db", lower-cased: "oracle", "ms sql", "mysql", "postgre", "access"
  std::string Driver;          // "driver", lower-cased: "dbx" or "ado"
  std::string DbName;          // "dbcon", lower-cased
  std::string PWord;           // "pwd", as written; re-read at every registration
  std::string MsDBverno;       // "version", trimmed
  int32_t ConnectNo = -1;
  int32_t SiteNo = 0;
  int32_t dbtimeout = 0;       // command time-out in seconds of "ado" datasets
  int64_t LastNo = 0;
  // Inside a transaction the running number is written back once, before
  // the commit: set while LastNo is ahead of the stored one in that way.
  bool LastNoPending = false;
  // The unconnected driver connection of the record's family; the backend
  // follows the database kind.
  std::unique_ptr<TSqlConnection> dbx;
  std::unique_ptr<TSqlConnection> ado;
  TOnReConnectToDatabase ReConnectToDatabase;
  TXServerDate ServerDateTime;

  // The driver connection of whichever family the record has; null when none.
  TSqlConnection* Driverconnection() const { return dbx ? dbx.get() : ado.get(); }
};
using pConnection = TConnection*;

// The backend that speaks to a database kind: libpq for "postgre", the
// MariaDB client for "mysql", ODBC for the rest.
std::unique_ptr<TSqlConnection> CreateDriverConnection(const std::string& dbType);

class TPConnect {
 public:
  // Reads "dovori.xml", or creates it with an empty root when it is missing.
  TPConnect();
  TPConnect(const TPConnect&) = delete;
  TPConnect& operator=(const TPConnect&) = delete;
  ~TPConnect();

  std::string DOVORI = "dovori.xml";
  pConnection Connection = nullptr;
  std::vector<std::unique_ptr<TConnection>> Connections;
  std::string ErrorStr;
  IXMLDocument xml;
  IXMLDocument conXML;
  TOnReConnectToDatabase ReConnectToDatabase;
  int32_t dbtimeout = 0;
  TXServerDate ServerDateTime;
  // Set when the connections file could not be read at creation: the run
  // cannot go on (the caller ends it, showing or logging ErrorStr).
  bool TerminateRequested = false;

  void AddConnection(const std::string& ConnectionName);
  void RemoteConnect(const std::string& ConnectionName);
  pConnection GetConnectionRecord(const std::string& ConnectionName, int& Index);
  pConnection GetConnectionRecord(const std::string& ConnectionName);
  void RemoveConnection(const std::string& ConnectionName);

 private:
  std::string FilePath() const;
  IXMLNode FindDefinition(const std::string& ConnectionName);
};
