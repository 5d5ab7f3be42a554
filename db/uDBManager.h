#pragma once
// The database session manager: one per run. It owns the context object and
// the connection registry, connects the run to its project database, hands
// out connection numbers and record ids, runs transactions, reads and writes
// memo and blob values spread over rows, and offers pagination, constraint
// messages and reconnecting. Its bodies live in the uDBManager*.cpp files by
// area:
//
//   uDBManager.cpp          life, connecting, password files
//   uDBManagerTrans.cpp     transactions, server time, working datasets, part files
//   uDBManagerIds.cpp       connection numbers and record ids
//   uDBManagerProps.cpp     application properties at connect
//   uDBManagerMemo.cpp      memo and blob rows
//   uDBManagerPaging.cpp    pagination, constraint messages, error table,
//                           session ids, reconnecting

#include <cstdint>
#include <memory>
#include <string>

#include "core/uGeneralFunctions.h"
#include "db/uConnect.h"
#include "db/uXDS.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"

class TDBManager {
 public:
  TDBManager();
  TDBManager(const TDBManager&) = delete;
  TDBManager& operator=(const TDBManager&) = delete;
  ~TDBManager();

  // ---- connecting
  // True when a connection number was taken; False for an empty name.
  // Raises with the error text when connecting fails.
  bool ConnectToDatabase(const std::string& ConnectionName);

  // ---- transactions, server time and working datasets
  // whole: the caller rolls the transaction back at its first failed
  // statement (TSqlConnection::StartWholeTransaction).
  void StartTransaction(const std::string& ConnectionName, bool whole = false);
  void Commit(const std::string& Connectionname);
  void RollBack(const std::string& ConnectionName);
  bool InTransaction();
  // Opens q so that its server refuses any write the statement would make:
  // inside a transaction of the kind's read-only form, begun for it and
  // rolled back once its rows are in. A kind without that form opens q as
  // it is. None can begin inside an open transaction of q's connection:
  // that raises ESqlError, and q stays closed.
  void OpenReadOnly(TXDS& q);
  void Disconnect(const std::string& ConnectionName);
  TDateTime GetServerDateTime();
  // x when it is not null, else a new dataset on the current connection;
  // the caller owns what it gets back.
  std::unique_ptr<TXDS> GetXDS(std::unique_ptr<TXDS> x);
  // x (closed) or a new dataset, with the whole-row query of the table.
  std::unique_ptr<TXDS> GetData(std::unique_ptr<TXDS> x, const std::string& table,
                                const std::string& where);
  void CloseAllDS();
  // Replaces the context object (the manager then no longer frees it).
  void Setmygf(TGeneralFunctions* value);

  // ---- connection numbers and record ids
  bool OpenConnection();
  bool Gateclose();
  bool GateOpen();
  void CloseConnection(pConnection c);
  void SaveToConnectInfo(pConnection c);
  // The next record id of the connection; advances its running number.
  int64_t Gen_id(pConnection c);
  // Writes a running number that Gen_id left for the commit of c's open
  // transaction.
  void SavePendingLastNo(pConnection c);

  // ---- memo and blob rows (values spread over rows numbered by blobno)
  void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename);
  void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename, bool Append);
  void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& stm, int /*stream overload*/);
  void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename);
  void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename, bool HugeBlob);
  void WriteCLOB(const std::string& Fieldnm, const std::string& Tablenm, const std::string& Whr,
                 const std::string& FieldVal);
  // WriteMemo and WriteBlob (the forms with a file name) from a value held
  // in memory: the structure store writes its props without a file.
  void WriteMemoValue(const std::string& fname, const std::string& table, const std::string& where,
                      std::string value);
  void WriteBlobValue(const std::string& fname, const std::string& table, const std::string& where,
                      const std::string& value);
  void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                const std::string& filename);
  void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                const std::string& prmval, const std::string& prmtype, std::string& stm);
  void ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                std::string& stm);
  void ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                const std::string& filename);
  void ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                const std::string& filename, bool HugeBlob);
  // The joined bytes ReadBlob would write, held in memory: no file is made.
  std::string ReadBlobValue(const std::string& fname, const std::string& table, const std::string& where);

  // ---- pagination, constraint messages, error table, session ids, reconnecting
  std::string ChangeSqlForPagination(const std::string& orgSql, bool findCount);
  std::string GetQundorMsg(const std::string& ErrMsg);
  void update_errorlog(const std::string& sname, const std::string& errmsg);
  std::string CreateSessionId();
  bool ReConnectToDatabase();

  // ---- state
  std::unique_ptr<TPConnect> Connect;
  pConnection Connection = nullptr;
  TGeneralFunctions* gf = nullptr;
  bool owngf = true;
  std::string ErrorStr;
  std::string ErrorCode;
  TDateTime ServerDateTime = 0;
  // The props of the "app" row of "qnprops" as the connect read them
  // (trimmed), so that the run's start reads the row once; AppPropsRead is
  // false until a connect read them.
  std::string AppProps;
  bool AppPropsRead = false;
  std::string LoginUser, LoginDatabase, LoginPassword;
  std::string pg_DbName, pg_SchemaName;
  std::string dbpwd;
  bool remoteOpen = true;
  bool MsWinAuth = false;
  IXMLDocument conXML;
  TStringList blobfiles;
  // Counts the tables this run created or changed itself (schema helpers,
  // "constructtable"): column lists read under an older count are stale.
  int64_t TableChanges = 0;

  // The ODBC attributes of an MS SQL connection (exposed for tests: no such
  // server runs here).
  TSqlConnectParams MsSqlConnectParams();
  // The connection string of the MS SQL connect as the system words it, and
  // the provider it names by server version (exposed for tests too).
  std::string MsSqlConnectionString();
  static std::string MsSqlProvider(const std::string& version);
  // The text an Oracle connect failure is raised with; "" when the driver's
  // message stays the error.
  static std::string OracleConnectError(int code, const std::string& message);
  // The password of a stored (scrambled) form.
  static std::string DescramblePassword(const std::string& key, const std::string& code);

 private:
  // connecting (uDBManager.cpp)
  void OracleConnect();
  void MySqlConnect();
  void AccessConnect();
  void MsSqlConnect();
  void PostgreConnect();
  void SetLowerCaseTableNameValue();
  // The checks and login fields every dbExpress kind starts with; "mysql"
  // and "postgre" take the password of the user before a "\" and cut the
  // record's name there.
  TSqlConnection& BeginDbxLogin(bool cutAtBackslash);
  std::string PasswordFor(const std::string& user);
  std::string LocalComputerName();
  // application properties (uDBManagerProps.cpp)
  void SetDefaults();
  // Tests run the load on a stored definition without connecting.
  friend struct TDBManagerPropsProbe;
  // connection numbers (uDBManagerIds.cpp)
  bool OracleOpenConnection();
  bool MsSqlOpenConnection();
  bool MySqlOpenConnection();
  bool PostGreOpenConnection();
  int32_t GetOraConnectNo();
  int32_t GetMsSqlConnectNo();
  int32_t GetMySqlConnectNo();
  int32_t GetPgaConnectNo();
  // Set by the connect where the kind's connection-number statement also
  // brings the server time, which then is not read on its own.
  bool timeWithNumber_ = false;
  // Set by the connection-number statement that brought the server's
  // table-name case setting, which then is not read on its own.
  bool tableCaseWithNumber_ = false;
  // part files (uDBManagerTrans.cpp)
  int SplitFileIntoParts(const std::string& FileName, int PartSize);
  // pagination (uDBManagerPaging.cpp)
  std::string MapOrderColumns(const std::string& O, const std::string& L);
  // Tests give the manager its server-time dataset without connecting.
  friend struct TDBManagerPagingProbe;

  std::unique_ptr<TGeneralFunctions> ownedgf_;
  std::unique_ptr<TXDS> cinfo, cilock, wcinfo, wtemp, wdt;
};
