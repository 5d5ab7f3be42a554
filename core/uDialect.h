#pragma once
// The SQL dialect of each database kind: the one table of every SQL text
// that differs by kind (the strings connecting puts into the context, the
// server-time query, the date value formats, the database layer's and the
// schema helpers' statements). Everything that needs a kind's dialect text
// reads it from here; kind names are compared elsewhere only to pick a
// backend or a procedure.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class TGeneralFunctions;

// The schema helpers' words of a kind (the provider's column definitions and
// schema statements). A type text keeps its leading blanks: other units build
// statements on them. Placeholders, filled once each and never searched in
// what they are filled with: {w} width, {d} decimals, {T} the table name as
// the kind writes it (upper-cased, between NameOpen and NameClose), {t} the
// table name as passed, {list} a column list, {col} a column definition, {f}
// a column name, {type} a column type without its leading blanks, {con} a
// constraint, {L} the lower-case function, {Q} the lower-cased table name as
// a quoted literal. nullptr (a field left out of a kind's row): the kind has
// no such form.
struct TSchemaDialect {
  const char* NameOpen = nullptr;  // around table and column names
  const char* NameClose = nullptr;
  // Type parts by letter.
  const char* NumberType = nullptr;       // "N"
  const char* SmallNumberType = nullptr;  // "N" of width 5 or less, no decimals
  const char* CharType = nullptr;         // "C"
  const char* LongCharType = nullptr;     // "C" of width 255 or more
  const char* CharDefault = nullptr;      // after every "C" type
  const char* FlagCharDefault = nullptr;  // after a "C" type of width 1
  const char* DateType = nullptr;         // "D"
  const char* LongTextType = nullptr;     // "T"
  const char* ImageType = nullptr;        // "I"
  // Statements.
  const char* CreateTable = nullptr;     // from a column list
  const char* CreateKeyTable = nullptr;  // with the one key column {t}id
  const char* EditField = nullptr;
  const char* EditFieldCast = nullptr;  // appended for the letters of EditCastLetters
  const char* EditCastLetters = nullptr;
  const char* AddConstraint = nullptr;
  const char* DropConstraint = nullptr;
  const char* DropPrimaryKey = nullptr;     // for a constraint name beginning with "P"
  const char* ConstraintNameSql = nullptr;  // none: the kind's answer is ""
  // Between the column definitions of one "add" that adds several columns
  // (", add "); none: one statement per column.
  const char* AddFieldSeparator = nullptr;
};

// The database layer's own statement texts that differ by kind. Placeholders
// (FillTemplate), never searched for in what they are filled with: {sql} a
// query, {first} and {last} the first and last row of a page, {size} the
// page size, {offset} the rows before the page, {order} an order list,
// {col} a column, {n} a number, {db} a database name as the kind quotes it.
// nullptr: the kind has no such form.
struct TStatementDialect {
  const char* QuoteOpen = nullptr;  // around a name taken from data
  const char* QuoteClose = nullptr;
  const char* EditTableQuote = nullptr;  // around the table of a row lookup or delete ("": none)
  bool BackslashEscapes = false;  // a backslash escapes the next character of a literal
  const char* NextConnectNoSql = nullptr;    // the next connection number from the sequence,
  const char* NextConnectNoProc = nullptr;   // or from this procedure
  const char* ConnectNoLookupSql = nullptr;  // the row of a connection number, parameter "cno"
  const char* ConnectNoInsertSql = nullptr;  // a new row of number {n}
  // The next number, its row and the server time in one statement, {db} as
  // in NextConnectNoSql: columns "cno", "sdt", "found" (0 when the number
  // has no row), "lastnumber" and, where the statement creates a missing
  // row itself, "made"; only where the number is drawn exactly once.
  // A column "lowercasetablename" brings the server's table-name case
  // setting along.
  const char* ConnectNoDrawSql = nullptr;
  // On a MariaDB server: the draw that creates the missing row itself,
  // columns as ConnectNoDrawSql. It answers no row when the number has a
  // row already; ConnectNoDrawnRowSql then reads that row for the number
  // the statement drew.
  const char* ConnectNoDrawMariaDbSql = nullptr;
  const char* ConnectNoDrawnRowSql = nullptr;
  const char* SaveLastNoSql = nullptr;  // parameters "lc" and "cn", or {n} for the running number
  const char* PageCountSql = nullptr;
  const char* PageSql = nullptr;
  const char* FirstPageSql = nullptr;  // nullptr: as PageSql
  bool PageByRowNumber = false;        // the page forms number the rows of an ordered query
  const char* MemoTextCast = nullptr;  // a memo column read as text on newer servers
  const char* Substring = "substr";    // the function that cuts a text by position and length
  bool HashComments = false;  // "#" starts a comment to the end of the line
  bool DollarQuotes = false;  // $$...$$ and $tag$...$tag$ enclose literal text
  bool EscapeStrings = false;  // E'...' is a literal whose backslashes always escape
  // A read that locks its rows to the end of the transaction: the hint that
  // follows the table name, or the clause that follows the select. A kind
  // with neither reads without a lock.
  const char* LockedReadHint = nullptr;
  const char* LockedReadClause = nullptr;
  // A create, alter or drop commits the open transaction first and leaves
  // the session outside one.
  bool DdlEndsTransaction = false;
  // A date-time as an SQL expression (ConvertDateTime). Placeholders: {v}
  // the value as a quoted literal in DateTimeValueFormat (nullptr: the
  // process's default date-time text), {d} and {t} the date and the time of
  // day as quoted literals in DatePartFormat and TimePartFormat.
  const char* DateTimeExpression = "{v}";
  const char* DateTimeValueFormat = "dd/mm/yyyy hh:nn:ss";
  const char* DatePartFormat = nullptr;
  const char* TimePartFormat = nullptr;
  // The start of a case-blind comparison: the lower-case of the trimmed
  // text, closed by the caller with "))".
  const char* TrimLower = "Lower(Trim(";
  // A new row of the outbound queue {table}, parameters "tid", "rid" and
  // "uname". A kind without an identity column numbers it from the
  // sequence {table}_seq.
  const char* OutboundInsertSql =
      "insert into {table} (transid, recordid, oaction, username, modifiedon, senton)"
      " values (:tid,:rid,NULL,:uname,NULL,NULL)";
  // A table a stored record is loaded from: {C} the company prefix and {T}
  // the table upper-cased, {t} the table as defined; and a table named with
  // its schema, {name}.
  const char* LoadTableAlias = "{C}{T} a";
  const char* LoadQualifiedTable = "{name}";
  // The open workflow tasks whose due time has passed, for the overdue
  // job: columns recid, sname, dueact, app_level and towhom. A task without
  // a due time has dueby equal to its creation time (upddatetime, text in
  // the kind's history-time form), so those are left out. Ends with a blank:
  // the job appends its conditions.
  const char* OverDueTasksSql =
      "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qntasks where "
      "TO_DATE(upddatetime,'dd-mm-yyyy hh24:mi:ss') <> dueby and status = 1  and dueby < sysdate ";
  // The server's current time inside a statement (nullptr: none known).
  const char* CurrentTime = nullptr;
  // The column of an iview parameter's selection table by the parameter's
  // type letter: "n", "d", any other.
  const char* SelectionNumberType = "numeric(16)";
  const char* SelectionDateType = "date";
  const char* SelectionTextType = "varchar(200)";
  // Renames table {from} to {to}.
  const char* RenameTableSql = "alter table {from} rename to {to}";
  // A read with bound values is prepared once per session and runs by its
  // name afterwards; elsewhere a bound read costs the server a prepare each
  // time, and a fixed value is cheaper as a literal.
  bool KeepsBoundReads = false;
  // How the server reads a statement's text, beside HashComments,
  // DollarQuotes and EscapeStrings, for a check that must see its words as
  // the server does: "--" opens a comment only before a blank or a control
  // character; "/*!" and "/*M!" comments hold text the server runs; "/*"
  // comments nest; "..." holds a literal whose backslashes escape as in
  // '...'; [...] holds a name.
  bool DashCommentNeedsBlank = false;
  bool RunsBangComments = false;
  bool NestedComments = false;
  bool DoubleQuotedLiterals = false;
  bool BracketNames = false;
  // Begins a transaction in which the server refuses every write; a read
  // that must change nothing runs inside it and is rolled back. nullptr:
  // the kind has none.
  const char* ReadOnlyTransactionSql = nullptr;
};

struct TDialect {
  const char* dbase;  // "access", "ms sql", "oracle", "mysql", "postgre"
  const char* currencytable;
  const char* SQLLower;
  const char* forupdate;
  const char* SqlNull;   // nullptr: the kind leaves the field as it is
  const char* nullcds;   // nullptr: the kind leaves the field as it is
  const char* dbdateformat;
  const char* DbDateString;
  // The format of the date-time text that fills DbDateString's ":value", and
  // the one a value without a time of day takes instead (nullptr: the kind's
  // template always reads the time).
  const char* DbDateValueFormat;
  const char* DbDateOnlyValueFormat;
  const char* ServerTimeSql;
  TSchemaDialect Schema;
  TStatementDialect Statements;
  // The null function and list-value query of the remote data mode
  // (nullptr: the context's stays as it is).
  const char* RemoteSqlNull;
  const char* RemoteNullcds;
};

// The column types that the expression function "constructtable" writes,
// by kind. Placeholders: {w} the width, {d} the decimals, {p} their sum. A
// type that is followed by one more blank in a column definition carries
// that blank. nullptr: the kind has no such form.
struct TTableTypeDialect {
  const char* LongChar = nullptr;     // "c" of width 255 or more
  const char* Char = nullptr;         // "c" of width up to 254
  const char* Number = nullptr;       // "n"
  const char* SmallNumber = nullptr;  // "n" of width 5 or less, no decimals (nullptr: Number)
  const char* Date = nullptr;         // "d"
  const char* LongText = nullptr;     // "t"
  const char* Image = nullptr;        // "i"
};

// The workflow texts of a kind: the column lists of a transaction type's
// workflow history table and of the identity-field register
// "QnTempUserFields" (kept byte for byte, double blanks included), the
// statement that copies a history table to another schema (placeholders
// {new} the copy, {old} the table copied), and the runtime's texts.
// Placeholders of the runtime's texts, never searched in what fills them:
// {x} a text column holding a history time, {d} that column read as a time
// (HistoryTimeRead of app_datetime), {table} the history table, {id} a
// record id, {item} an identity column, {user} and {value} quoted literals.
struct TWorkflowDialect {
  const char* HistoryColumns;
  const char* UserFieldColumns;
  const char* CopyTable;
  // The history time text of a row (app_datetime) read back as a time.
  const char* HistoryTimeRead;
  // The earliest history time of a record at the level ":slevel".
  const char* StartLevelTimeCondition;
  // The row's user is one of the chain user's reporting-to names.
  const char* ReportingToLike;
  // The row's identity column (a comma list) holds the record's value.
  const char* IdentityValueLike;
  // "insert ... values (...),(...)" writes several rows in one statement.
  bool MultiRowValues = false;
};

// The row of a kind; nullptr for a kind the system does not know.
const TDialect* DialectOf(const std::string& dbType);

// The schema words of a kind; a kind the system does not know takes those
// of the kinds without a branch of their own ("postgre").
const TSchemaDialect& SchemaDialectOf(const std::string& dbType);

// The statement texts of a kind; a kind the system does not know gets the
// defaults of TStatementDialect.
const TStatementDialect& StatementDialectOf(const std::string& dbType);

// The "constructtable" column types of a kind; "oracle" and every kind
// without a row of its own take the same words.
const TTableTypeDialect& TableTypeDialectOf(const std::string& dbType);

// The schema upgrade's column types: the type of an upgrade statement,
// written in Oracle's words ("varchar2(50)", "number(9)", "clob", "blob",
// "date"), as a kind that runs the upgrade's own forms writes it. Kinds
// that keep the statements as written ("oracle", "ms sql", "access") get
// the text back unchanged. A type the table does not know stays as it is.
std::string UpgradeColumnType(const std::string& dbType, const std::string& type);
// The declared width of a text column, one row with one value; {t} the
// table and {c} the column as quoted literals, lower-cased. nullptr on the
// kinds that keep the statements as written.
const char* UpgradeColumnWidthSql(const std::string& dbType);
// One row when the project has a constraint of that name on the table; {t}
// the table and {c} the name as quoted literals, lower-cased. PostgreSQL's
// names are the schema's (an index stands behind a key), MariaDB's the
// table's. nullptr as above.
const char* UpgradeConstraintProbeSql(const std::string& dbType);
// One row when the table has a primary key; {t} the table as a quoted
// literal, lower-cased. nullptr as above.
const char* UpgradePrimaryKeyProbeSql(const std::string& dbType);
// The project's tables and their columns, one row per column: table_name,
// column_name and the character_maximum_length of a text column (else
// null); with oneTable those of the one table {t} (a quoted literal,
// lower-cased). nullptr on the kinds that keep the statements as written:
// they probe each table and column by itself.
const char* UpgradeCatalogueSql(const std::string& dbType, bool oneTable);
// What the upgrade appends to its "create table" of a kind ("" for none).
const char* UpgradeTableSuffix(const std::string& dbType);
// The objects NextConnectNoSql draws from, in the order they are made, on
// the kinds whose sequence the upgrade makes in its own form ("postgre",
// "mysql"); empty elsewhere. Probe: a query that returns a row when the
// object is there; WithPrevious: data that is written only in the run that
// made the object before it (the counter's "connectno" row).
struct TUpgradeObject {
  const char* Probe = nullptr;
  const char* Create = nullptr;
  bool WithPrevious = false;
};
std::vector<TUpgradeObject> CreateSequenceStatements(const std::string& dbType);

// The workflow table texts of a kind; "oracle" and every kind without a
// row of its own take Oracle's types.
const TWorkflowDialect& WorkflowDialectOf(const std::string& dbType);

// ---- workflow queries (the runtime's pending-task and history queries)
// Placeholders, never searched in what fills them: {h} the history table
// followed by " where recordid = " and a record id, {d} app_datetime read
// as a time (TWorkflowDialect::HistoryTimeRead).
struct TWorkflowQueryDialect {
  // The text key sname + "_" + recordid of a QnDelegatedTasks row: MariaDB
  // reads "||" as OR, MS SQL joins texts with "+".
  const char* DelegatedTaskKey;
  // The history view of a record: LevelNo, DateTime, Username, Status and
  // Comments, newest first; the oldest entry reads "Created" when its code
  // is 0, every other code-0 entry "Modified".
  const char* HistoryView;
};
// "oracle" and every kind without a row of its own take Oracle's texts.
const TWorkflowQueryDialect& WorkflowQueryDialectOf(const std::string& dbType);
// ---- end workflow queries

// Creation texts of the import's log tables "importdatadetails" and
// "importdataexceptions" by kind (the kind compared case-blind); nil for a
// kind without them.
struct TImportLogDialect {
  const char* Kind;
  const char* Details;
  const char* Exceptions;
};
const TImportLogDialect* ImportLogDialectOf(const std::string& dbType);

// ---- import: column-type probe (engine/uImportXML.cpp)
// The statement whose first result column has the database type of one
// column of a table, by kind (compared lower-cased). Placeholders {sql}
// ("select " column " from " table) and {col} (the column). Every kind but
// "ms sql" asks with a condition that is never true, so no row is read.
const char* ColumnTypeProbeSql(const std::string& dbType);
// ---- end import: column-type probe

// ---- stock: balance query (stock/uValueStock.cpp)
// The stock check's balance of an item up to a date, parameters :i and :d;
// the caller appends the location condition and the cancel filter. Every
// kind but "access" (compared lower-cased) sums with CASE: decode is
// Oracle's alone.
const char* StockBalanceSql(const std::string& dbType);
// ---- end stock: balance query

// ---- jobs: the print-job queue (jobs/uPrintDocsQueue.cpp)
// The queued and in-progress rows of "QnPrinting", ending in a blank so that
// a condition can follow. Only "oracle" (compared lower-cased) has the row
// number "rownum"; the others count the rows themselves.
const char* PrintQueueSql(const std::string& dbType);
// ---- end jobs: the print-job queue

// ---- stock: bill-of-materials scratch table (stock/uBOM.cpp)
// The empty table {t} with the columns of bomtree: "create table ... as
// select" on every kind but "ms sql" (compared lower-cased), which makes it
// with "select ... into".
const char* BOMScratchTableSql(const std::string& dbType);
// ---- end stock: bill-of-materials scratch table

// ---- admin: a column's comma list as one text (admin/uQnProviderUsers.cpp)
// "," + {col} + "," with the kind's text join (kind compared lower-cased):
// "+" on "ms sql", CONCAT on "mysql", where "||" is OR, and "||" elsewhere.
const char* CommaWrappedColumnSql(const std::string& dbType);
// ---- end admin: comma list

// One column definition of "constructtable": the name, two blanks before
// the types of the letters "n" and "d" and one before the others, then the
// type of the letter (compared lower-cased); a letter without a type gives
// the name alone.
std::string TableColumnDefinition(const std::string& dbType, const std::string& name,
                                  const std::string& letter, int width, int decimals);

// The name between the kind's quotes, an inner closing quote doubled.
std::string QuoteName(const TStatementDialect& d, const std::string& name);

// The value as one text literal of the kind, for statements that are built
// without a connection: quotes doubled, and on kinds where a backslash
// escapes, backslashes too.
std::string QuoteLiteral(const TStatementDialect& d, const std::string& value);

// The template with every {key} of values filled in; the values are never
// searched for placeholders.
std::string FillTemplate(const std::string& tmpl,
                         std::initializer_list<std::pair<const char*, std::string>> values);

// A memo column of a select: newer servers of a kind with a text cast
// (version "Above 2012") hand long text columns to the driver only through it.
std::string MemoSelectColumn(const std::string& dbType, const std::string& dbVersion,
                             const std::string& col);

// Sets the context's dialect fields for the kind. For "oracle" the date
// template takes the local setting "oradatestring" as its format when set.
void ApplyDialect(TGeneralFunctions& gf, const std::string& dbType);
