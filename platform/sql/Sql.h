#pragma once
// The SQL driver layer: what the dataset wrapper of the database layer needs
// of a database client, with one backend per client library:
//
//   postgres/  libpq                      (kind "postgre")
//   mariadb/   MariaDB Connector/C        (kind "mysql")
//   odbc/      unixODBC                   (kinds "ms sql", "access", "oracle")
//   fake/      a scripted backend for the failures a real server cannot be
//              made to produce on demand (lost connection, odd messages)
//
// Values cross this boundary as text: the system binds every value from a
// text and reads every value as a text. A backend hands results over in one
// server-neutral text form (see TSqlResult::Value); FieldText turns that into
// the system's own forms. Every client-library failure becomes an ESqlError
// that keeps the driver's message verbatim (callers parse it) and says, in
// Kind, what broke; that decision is made in one place per backend.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FieldTypes.h"

enum class TSqlErrorKind {
  Other,
  ConnectionLost,    // the session is gone: reconnecting may help
  Constraint,        // unique, foreign-key, not-null or check violation
  NoPrivilege,
  InvalidStatement,  // syntax, unknown table or column
  Timeout,           // the command time-out ended the statement
  // The server ended the open transaction by itself (deadlock, serialization
  // failure, a lock-wait time-out that rolled back): its work is gone, and
  // the connection refuses statements until the caller rolls back.
  TransactionRolledBack,
};

class ESqlError : public Exception {
 public:
  ESqlError(const std::string& msg, TSqlErrorKind kind = TSqlErrorKind::Other,
            std::string sqlState = "", int nativeCode = 0)
      : Exception(msg), Kind(kind), SqlState(std::move(sqlState)), NativeCode(nativeCode) {}
  TSqlErrorKind Kind;
  std::string SqlState;
  int NativeCode;
  // The statement named a table or column that does not exist (set by the
  // backend from its own codes, so callers need no message tests).
  bool MissingObject = false;
};

// One column of a result.
struct TSqlColumn {
  std::string Name;              // as the server reports it
  TFieldType DataType = ftUnknown;
  int Size = 0;                  // characters for texts, bytes for binaries, 0 when unknown
  int Precision = 0, Scale = 0;  // for decimals
  std::string NativeType;        // the server's own type name, for traces and tests
};

// A value as it is bound to a statement.
struct TSqlValue {
  bool IsNull = true;
  std::string Text;     // the value's text, or the bytes of a binary value
  bool Binary = false;  // send as bytes (blob columns), not as text
  static TSqlValue Null() { return {}; }
  static TSqlValue Of(std::string text) { return {false, std::move(text), false}; }
  static TSqlValue Bytes(std::string bytes) { return {false, std::move(bytes), true}; }
};

enum class TParamDirection { Input, Output, InputOutput };

struct TSqlParam {
  std::string Name;
  TFieldType DataType = ftUnknown;  // a hint for ODBC and the fake; libpq and MariaDB send text
  TParamDirection Direction = TParamDirection::Input;
  TSqlValue Value;
  bool Bound = false;  // set when a value was assigned (the client dataset's "bound" flag)
};

// Client libraries send a text value up to its first NUL byte, or drivers
// end it there, whatever length goes with it: the first text of params
// (Output parameters too when sendsOutputs) that holds one raises, the
// message ending in "which " + which, rather than store less than was given.
// Binary values go as bytes and pass.
void RequireWholeTexts(const std::vector<TSqlParam>& params, const char* which,
                       bool sendsOutputs);

// A whole result, held on the client side.
class TSqlResult {
 public:
  virtual ~TSqlResult() = default;
  virtual int ColumnCount() const = 0;
  virtual const TSqlColumn& Column(int col) const = 0;
  virtual int RowCount() const = 0;
  // Whether the result holds that row (0-based, not negative). A result
  // whose rows are still arriving waits for it, or for the end, where
  // RowCount waits for the end.
  virtual bool HasRow(int row) const { return row < RowCount(); }
  virtual bool IsNull(int row, int col) const = 0;
  // The server-neutral text of a value ("" for null):
  //   integers and decimals   C-locale digits: "-12", "12.50", "1e+20"
  //   floats                  as the server writes them ("0.1", "1e-07")
  //   dates                   "yyyy-mm-dd"
  //   times                   "hh:nn:ss" with an optional fraction ".zzzzzz"
  //   date-times              "yyyy-mm-dd hh:nn:ss" with an optional fraction
  //   Booleans                "t" / "f"
  //   blobs                   the raw bytes
  //   texts and memos         the UTF-8 text
  virtual std::string_view Value(int row, int col) const = 0;
  // Value and IsNull in one call ("" for null): the datasets read every
  // field of every row through here, so a backend answers it straight from
  // its own rows. Outside the result it raises as Value does.
  virtual std::string_view CellValue(int row, int col, bool& isNull) const;
  // Index of the column of that name (A-Z compared case-blind), -1 when none.
  int FindColumn(std::string_view name) const;
};

// A result built in memory: the client dataset's rows, and the results of
// the backends that copy their rows out of the client library.
class TMemResult : public TSqlResult {
 public:
  TMemResult() = default;
  explicit TMemResult(std::vector<TSqlColumn> columns) : Columns(std::move(columns)) {}
  // Copies any result.
  static std::unique_ptr<TMemResult> CopyOf(const TSqlResult& other);

  int ColumnCount() const override { return static_cast<int>(Columns.size()); }
  const TSqlColumn& Column(int col) const override;
  int RowCount() const override { return static_cast<int>(Rows.size()); }
  bool IsNull(int row, int col) const override { return !CellAt(row, col).has_value(); }
  std::string_view Value(int row, int col) const override;
  std::string_view CellValue(int row, int col, bool& isNull) const override;

  using Cell = std::optional<std::string>;
  std::vector<TSqlColumn> Columns;
  std::vector<std::vector<Cell>> Rows;

 private:
  const Cell& CellAt(int row, int col) const;
};

// Column names compare equal with A-Z folded (as FindColumn does).
bool SameColumnName(std::string_view a, std::string_view b);

// A row or column a caller asked of a result that has none there: raised as
// the driver layer's own error, so that callers catch one kind of failure.
[[noreturn]] void RaiseOutsideResult(int row, int col, int rows, int cols);

// Where and how to connect. Backends take what applies to them.
struct TSqlConnectParams {
  std::string Host;  // may carry ":port"
  int Port = 0;      // 0: the client library's default
  std::string User, Password, Database;
  // PostgreSQL: the session's search path, schemas in order.
  std::vector<std::string> SearchPath;
  std::string Dsn;             // ODBC data source name
  // Further ODBC attributes, in order (DRIVER, SERVER, APP, ...), quoted
  // by the backend as ODBC requires.
  std::vector<std::pair<std::string, std::string>> Attributes;
  int ConnectTimeout = 0;  // seconds, 0: the library's default
  int ReadWriteTimeout = 0;  // MariaDB read and write time-outs in seconds, 0: none
};

// One open session with a database server.
class TSqlConnection {
 public:
  virtual ~TSqlConnection() = default;
  // "postgre", "mysql", "odbc" or "fake".
  virtual std::string Backend() const = 0;
  virtual void Open(const TSqlConnectParams& params) = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;

  // The text that stands for the index-th parameter (0-based) in a
  // statement: "$1", "$2" ... on PostgreSQL, "?" elsewhere.
  virtual std::string Placeholder(int index) const = 0;
  // Runs one statement whose parameters are already written as
  // placeholders, with one value per placeholder in order. Returns the
  // result for a statement that yields rows, null otherwise; rowsAffected
  // (when given) receives the count of rows changed. timeoutSec > 0 limits
  // the statement's run time on the server.
  virtual std::unique_ptr<TSqlResult> Execute(const std::string& sql,
                                              const std::vector<TSqlParam>& params,
                                              int timeoutSec = 0,
                                              int64_t* rowsAffected = nullptr) = 0;

  // Execute for a read whose columns hold bytes (stored files): a backend
  // that sends such values as text by default may take them as they are
  // instead. The result reads the same as Execute's.
  virtual std::unique_ptr<TSqlResult> ExecuteBlobRead(const std::string& sql,
                                                      const std::vector<TSqlParam>& params,
                                                      int timeoutSec = 0) {
    return Execute(sql, params, timeoutSec);
  }

  // Execute for a read whose rows are taken in order from the first: a
  // backend may hand the result over while its rows still arrive. A failure
  // in the transfer is raised where the rows it cut are asked for. The
  // result reads the same as Execute's.
  //
  // The stream always ends before the session's next statement runs, and
  // nothing of it reaches that statement, however it ends:
  //   read to its end        the rows are the result's
  //   the result freed       the rows still to come are dropped (the server
  //                          may be asked to stop sending them)
  //   anything else asked    of the session while the stream is open (a
  //                          statement, a transaction, a literal, the
  //                          session's state): the rest arrives first, and
  //                          the result holds every row for its reader
  //   a failure              on the server, or in the reader's own loop: as
  //                          above, whichever comes next
  virtual std::unique_ptr<TSqlResult> ExecuteStreamed(const std::string& sql,
                                                      const std::vector<TSqlParam>& params,
                                                      int timeoutSec = 0) {
    return Execute(sql, params, timeoutSec);
  }

  // Real transactions on every kind. Inside one, a failed statement leaves
  // the transaction usable (PostgreSQL runs each statement under a
  // savepoint for that).
  virtual void StartTransaction() = 0;
  // StartTransaction with the caller's begin statement in place of the
  // backend's own, for a transaction of another mode (one that the server
  // keeps to reading); the session holds it as any other. A backend
  // without a begin statement raises.
  virtual void StartTransactionWith(const std::string& beginSql);
  // StartTransaction for an owner that rolls the whole transaction back at
  // its first failed statement and sends nothing else before: a backend may
  // leave out what keeps the transaction usable after a failure (the
  // savepoint per statement). After a failure inside it the server may take
  // only the rollback, and a commit raises.
  virtual void StartWholeTransaction() { StartTransaction(); }
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // True after the server ended the open transaction by itself, or after the
  // session was lost while a transaction was open, until the caller's
  // Rollback. Meanwhile InTransaction is false and every statement, begin
  // and commit raises.
  virtual bool TransactionAborted() const { return false; }
  // Whether the server still holds the transaction that InTransaction
  // reports: a kind whose create, alter and drop commit may have ended it
  // without the session knowing. Asks the server where that can happen.
  virtual bool ServerHoldsTransaction() { return InTransaction(); }

  // The text as an SQL string literal of this server: single quotes, inner
  // single quotes doubled, and on MySQL/MariaDB backslashes escaped too.
  virtual std::string QuoteLiteral(const std::string& s) const = 0;
  // Whether a backslash escapes the next character of a plain '...'
  // literal in this session right now. A statement of the session may
  // change it (standard_conforming_strings, NO_BACKSLASH_ESCAPES), so it is
  // asked at the moment a statement text is built, never cached.
  virtual bool LiteralBackslashEscapes() const = 0;

  // Runs a stored procedure or function. Input parameters go in order;
  // Output and InputOutput parameters receive their values afterwards.
  virtual void CallProcedure(const std::string& name, std::vector<TSqlParam>& params) = 0;

  virtual std::string ServerVersion() const = 0;
};

// The prepared statements a session keeps for their next run, at most:
// a save sends the same few texts again and again. A modified record's
// save sends a load per table and an update per row, each update's text
// holding its row's id; the least recently used goes first, so a bound
// below that count would drop every one of them before it came back.
constexpr size_t kKeptPreparedStatements = 64;

std::unique_ptr<TSqlConnection> CreatePostgresConnection();
std::unique_ptr<TSqlConnection> CreateMariaDBConnection();
std::unique_ptr<TSqlConnection> CreateOdbcConnection();
// Splits "host:port" into its parts; a missing or bad port leaves port 0.
void SplitHostPort(const std::string& hostPort, std::string& host, int& port);
