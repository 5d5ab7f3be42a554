#include "core/uDialect.h"

#include <array>
#include <string_view>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"

namespace {

// PostgreSQL's to_date drops the time of day, so its template reads
// date-times with to_timestamp.
// The table is built at compile time, so it may be read from anywhere, also
// while other units set up their globals.
template <size_t Head, size_t Blanks, size_t Tail>
constexpr auto Padded(const char (&head)[Head], const char (&tail)[Tail]) {
  std::array<char, Head - 1 + Blanks + Tail> s{};
  size_t i = 0;
  for (size_t k = 0; k + 1 < Head; ++k) s[i++] = head[k];
  for (size_t k = 0; k < Blanks; ++k) s[i++] = ' ';
  for (size_t k = 0; k < Tail; ++k) s[i++] = tail[k];  // with its final NUL
  return s;
}
constexpr auto kMySqlNullCds = Padded<9, 101, 20>("select '", "' as lval from dual");
// The remote data mode reads its list values through a wider column.
constexpr auto kRemoteMySqlNullCds = Padded<9, 44, 24>("select '", "ListVal' LVal from dual");

// MySQL and MariaDB take the storage engine only as ENGINE=. PostgreSQL and
// MySQL have no IMAGE type, and their DATE drops the time of day, so they
// take their binary and date-time types instead; PostgreSQL changes a
// column's type with ALTER COLUMN ... TYPE, with the cast spelled out for
// the types that text does not convert to by itself.
constexpr TSchemaDialect kAccessSchema = {
    .NameOpen = "[",
    .NameClose = "]",
    .NumberType = "  DOUBLE",
    .SmallNumberType = "  INTEGER",
    .CharType = "  Text({w})",
    .LongCharType = " Memo",
    .DateType = "  DATE",
    .LongTextType = " Memo",
    .ImageType = " Memo",
    .CreateTable = "Create Table {T} ({list})",
    .CreateKeyTable = "Create Table {T} ({t}id double)",
    .EditField = "Alter table {T} modify {col}",
    .AddConstraint = "Alter table {T} add constraint {con}",
    .DropConstraint = "Alter table {T} drop constraint {con}",
};
constexpr TSchemaDialect kMsSqlSchema = {
    .NameOpen = "[",
    .NameClose = "]",
    .NumberType = "  NUMERIC({w},{d})",
    .CharType = "  VARCHAR({w})",
    .DateType = "  DATETIME",
    .LongTextType = "  VARCHAR(MAX)",
    .ImageType = "  IMAGE",
    .CreateTable = "Create Table {T} ({list})",
    .CreateKeyTable = "Create Table {T} ({t}id integer)",
    .EditField = "Alter table {T} alter column {col}",
    .AddConstraint = "Alter table {T} add Constraint {con}",
    .DropConstraint = "Alter table {T} drop Constraint {con}",
    .ConstraintNameSql =
        " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE {L}(TABLE_NAME) = {Q}",
};
constexpr TSchemaDialect kOracleSchema = {
    .NameOpen = "",
    .NameClose = "",
    .NumberType = "  NUMERIC({w},{d})",
    .CharType = "  VARCHAR2({w})",
    .DateType = "  DATE",
    .LongTextType = "  CLOB",
    .ImageType = "  BLOB",
    .CreateTable = "Create Table {T}({list})",
    .CreateKeyTable = "Create Table {T}({t}id integer)",
    .EditField = "Alter table {T} modify {col}",
    .AddConstraint = "Alter table {T} add Constraint {con}",
    .DropConstraint = "Alter table {T} drop Constraint {con}",
    .ConstraintNameSql = "Select constraint_name from user_constraints where {L}(Table_name) = {Q}",
};
constexpr TSchemaDialect kMySqlSchema = {
    .NameOpen = "",
    .NameClose = "",
    .NumberType = "  NUMERIC({w},{d}) Default 0",
    .CharType = "  VARCHAR({w})",
    .LongCharType = " Text",
    .CharDefault = " Default ''",
    .FlagCharDefault = " Default null",
    .DateType = "  DATETIME Default '1900/01/01'",
    .LongTextType = " Text Default ''",
    .ImageType = " LONGBLOB Default ''",
    .CreateTable = "Create Table {T}({list}) ENGINE=InnoDB",
    .CreateKeyTable = "Create Table {T}({t}id decimal(16)) ENGINE=InnoDB",
    .EditField = "Alter table {T} modify {col}",
    .AddConstraint = "Alter table {T} add Constraint {con}",
    .DropConstraint = "Alter table {T} drop foreign key {con}",
    .DropPrimaryKey = "Alter table {T} drop primary key ",
    .AddFieldSeparator = ", add ",
};
// Also the words of every kind without a branch of its own.
constexpr TSchemaDialect kPostgreSchema = {
    .NameOpen = "",
    .NameClose = "",
    .NumberType = "  NUMERIC({w},{d})",
    .CharType = "  VARCHAR({w})",
    .DateType = "  TIMESTAMP",
    .LongTextType = "  Text",
    .ImageType = "  BYTEA",
    .CreateTable = "Create Table {T}({list})",
    .CreateKeyTable = "Create Table {T}({t}id integer)",
    .EditField = "Alter table {T} alter column {f} TYPE {type}",
    .EditFieldCast = " USING {f}::{type}",
    .EditCastLetters = "NDI",
    .AddConstraint = "Alter table {T} add Constraint {con}",
    .DropConstraint = "Alter table {T} drop Constraint {con}",
    .AddFieldSeparator = ", add ",
};

// The row-number form numbers the rows of the ordered query: MS SQL has no
// LIMIT. Oracle counts with ROWNUM.
constexpr TStatementDialect kAccessStatements = {
    .QuoteOpen = "[",
    .QuoteClose = "]",
    .EditTableQuote = "\"",
    .TrimLower = "LCase(Trim(",
    .LoadTableAlias = "{C}\"{t}\" as a",
    .LoadQualifiedTable = "\"{name}\"",
    // Access knows neither TO_DATE nor sysdate.
    .OverDueTasksSql =
        "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qntasks where "
        "CDate(upddatetime) <> dueby and status = 1  and dueby < Now() ",
    .CurrentTime = "Now()",
    .BracketNames = true,
};
constexpr TStatementDialect kMsSqlStatements = {
    .QuoteOpen = "[",
    .QuoteClose = "]",
    .EditTableQuote = "",
    .NextConnectNoProc = "GetNextVal",
    .ConnectNoLookupSql = "SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno",
    .ConnectNoInsertSql =
        "insert into connectinfo (connectno, lastnumber, lastupdated ) values ({n},0,getdate())",
    .SaveLastNoSql = "update connectinfo set lastnumber=:lc,lastupdated=getdate() where connectno = :cn",
    .PageCountSql =
        "select count(*) recno from (select row_number() over (  order by {order} ) as qnrnum, * "
        "from ( {sql}) as abc  ) xy",
    .PageSql = "select * from (select *,row_number() over (  order by {order} ) as qnrnum from ( "
               "{sql}) as abc  ) xy  where qnrnum between {first} and {last} order by qnrnum",
    .PageByRowNumber = true,
    .MemoTextCast = "cast({col} as text) as {col}",
    .Substring = "substring",
    .LockedReadHint = " with(holdlock,rowlock) ",
    // Styles 103 (dd/mm/yyyy) and 108 (hh:mi:ss) fix the separators the
    // server reads, whatever the process's settings say; the two datetime
    // values add up to the date with its time of day.
    .DateTimeExpression = "(CONVERT(DATETIME, {d}, 103) + CONVERT(DATETIME, {t}, 108))",
    .DatePartFormat = "dd'/'mm'/'yyyy",
    .TimePartFormat = "hh':'nn':'ss",
    .OverDueTasksSql =
        "select distinct(recordid) recid,sname,dueact,app_level,towhom from qntasks where "
        "convert(datetime, upddatetime, 120) <> dueby and status = 1 and dueby < GETDATE() ",
    .CurrentTime = "getdate()",
    .SelectionDateType = "datetime",
    .RenameTableSql = "exec sp_rename '{from}', '{to}'",
    .NestedComments = true,
    .BracketNames = true,
};
constexpr TStatementDialect kOracleStatements = {
    .QuoteOpen = "\"",
    .QuoteClose = "\"",
    .EditTableQuote = "",
    .NextConnectNoSql = "select ConnectNoSeq.NextVal from Dual",
    .ConnectNoLookupSql = "SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno",
    .ConnectNoInsertSql =
        "insert into connectinfo (connectno, lastnumber, lastupdated ) values ({n},0,sysdate)",
    .SaveLastNoSql = "update connectinfo set lastnumber=:lc,lastupdated=sysdate where connectno = :cn",
    .PageCountSql = "select  count(*) recno from (select  a.* , rownum rnum  from ( {sql} )a)",
    .PageSql = "select  *  from (select  a.* , rownum qnrnum  from ( {sql} )a  ) where qnrnum "
               "between {first} and {last}",
    .LockedReadClause = " for update ",
    .DdlEndsTransaction = true,
    .DateTimeExpression = "to_date({v},'dd-mm-yyyy hh24:mi:ss')",
    .DateTimeValueFormat = nullptr,
    .OutboundInsertSql =
        "insert into {table} (outboundid, transid, recordid, oaction, username, modifiedon, senton)"
        " values ({table}_seq.nextval,:tid,:rid,NULL,:uname,NULL,NULL)",
    .CurrentTime = "sysdate",
    .SelectionTextType = "varchar2(200)",
};
// On MariaDB NEXTVAL is a word of the language: the project's function of
// that name is reached only when qualified with its database, which MySQL
// accepts as well.
constexpr TStatementDialect kMySqlStatements = {
    .QuoteOpen = "`",
    .QuoteClose = "`",
    .EditTableQuote = "",
    .BackslashEscapes = true,
    .NextConnectNoSql = " Select {db}.nextval('connectno') ",
    .ConnectNoLookupSql = "SELECT lastnumber FROM CONNECTINFO WHERE CONNECTNO = :cno",
    .ConnectNoInsertSql =
        "insert into connectinfo (connectno, lastnumber, lastupdated ) values ({n},0,sysdate())",
    // A derived table with a LIMIT is materialised: the function runs once.
    .ConnectNoDrawSql =
        "SELECT n.cno, sysdate() AS sdt, (SELECT count(*) FROM CONNECTINFO c WHERE c.CONNECTNO = "
        "n.cno) AS found, (SELECT lastnumber FROM CONNECTINFO c WHERE c.CONNECTNO = n.cno LIMIT 1) "
        "AS lastnumber FROM (SELECT {db}.nextval('connectno') AS cno LIMIT 1) n",
    // The drawn number stays the session's LAST_INSERT_ID for the follow-up
    // read when its row exists already.
    .ConnectNoDrawMariaDbSql =
        "INSERT INTO CONNECTINFO (connectno, lastnumber, lastupdated ) SELECT n.cno, 0, sysdate() "
        "FROM (SELECT LAST_INSERT_ID({db}.nextval('connectno')) AS cno LIMIT 1) n WHERE NOT EXISTS "
        "(SELECT 1 FROM CONNECTINFO c WHERE c.CONNECTNO = n.cno) RETURNING connectno AS cno, "
        "sysdate() AS sdt, 0 AS found, lastnumber, 1 AS made, "
        "@@global.lower_case_table_names AS lowercasetablename",
    .ConnectNoDrawnRowSql =
        "SELECT n.cno, sysdate() AS sdt, (SELECT count(*) FROM CONNECTINFO c WHERE c.CONNECTNO = "
        "n.cno) AS found, (SELECT lastnumber FROM CONNECTINFO c WHERE c.CONNECTNO = n.cno LIMIT 1) "
        "AS lastnumber, @@global.lower_case_table_names AS lowercasetablename FROM (SELECT "
        "LAST_INSERT_ID() AS cno) n",
    .SaveLastNoSql =
        "update connectinfo set lastnumber=:lc,lastupdated=sysdate() where connectno = :cn",
    .PageCountSql = "select  count(*) recno from (select  a.*   from ( {sql} )a) aa",
    .PageSql = "{sql} LIMIT {size} OFFSET {offset}",
    .FirstPageSql = "{sql} LIMIT {size}",
    .HashComments = true,
    .LockedReadClause = " for update ",
    .DdlEndsTransaction = true,
    .DateTimeValueFormat = "yyyy/MM/dd hh:nn:ss",
    .OverDueTasksSql =
        "select distinct(recordid) recid,sname,dueact,app_level,towhom from qntasks where "
        "STR_TO_DATE(upddatetime,'%Y-%m-%d %H:%i:%s %p') <> dueby and status = 1 and dueby < now() ",
    .CurrentTime = "now()",
    .SelectionDateType = "datetime",
    .DashCommentNeedsBlank = true,
    .RunsBangComments = true,
    .DoubleQuotedLiterals = true,
    .ReadOnlyTransactionSql = "start transaction read only",
};
// The connection number is compared as text: the parameter arrives as text.
constexpr TStatementDialect kPostgreStatements = {
    .QuoteOpen = "\"",
    .QuoteClose = "\"",
    .EditTableQuote = "",
    .NextConnectNoSql = " Select nextval('connectnoseq') ",
    .ConnectNoLookupSql =
        "SELECT lastnumber FROM CONNECTINFO WHERE CAST(CONNECTNO AS VARCHAR) = :cno",
    .ConnectNoInsertSql =
        "insert into connectinfo (connectno, lastnumber, lastupdated ) values ({n},0,now())",
    // A WITH query that calls a volatile function runs once; its parts see
    // the table as it was before the insert. The drawn number is compared as
    // the column's own integer: a text comparison of two integers finds the
    // same row, but resolving its operator costs a fresh session more than
    // the rest of the statement; a number beyond the column fails here as it
    // would in the insert. Each of c and i holds one row at most, so "found"
    // and "made" are 1 or 0 without an aggregate, whose first use is a
    // good part of what the statement costs a fresh session.
    .ConnectNoDrawSql =
        "WITH n AS (SELECT CAST(nextval('connectnoseq') AS INTEGER) AS cno, now() AS sdt), "
        "c AS (SELECT lastnumber FROM CONNECTINFO, n WHERE CONNECTNO = n.cno LIMIT 1), "
        "i AS (insert into connectinfo (connectno, lastnumber, lastupdated ) "
        "SELECT cno, 0, sdt FROM n WHERE NOT EXISTS (SELECT 1 FROM c) RETURNING connectno) "
        "SELECT n.cno, n.sdt, coalesce((SELECT 1 FROM c), 0) AS found, (SELECT lastnumber FROM c) "
        "AS lastnumber, coalesce((SELECT 1 FROM i), 0) AS made FROM n",
    .SaveLastNoSql = "update connectinfo set lastnumber=:lc,lastupdated=now() WHERE "
                     "CAST(CONNECTNO AS VARCHAR) = :cn",
    .PageCountSql = "select  count(*) recno from (select  a.*   from ( {sql} )a) aa",
    .PageSql = "{sql} LIMIT {size} OFFSET {offset}",
    .FirstPageSql = "{sql} LIMIT {size}",
    .DollarQuotes = true,
    .EscapeStrings = true,
    .LockedReadClause = " for update ",
    // PostgreSQL has no sysdate, and its history times are "dd/mm/yyyy
    // hh:nn:ss" texts.
    .OverDueTasksSql =
        "select distinct(recordid) recid,recordid,sname,dueact,app_level,towhom from qntasks where "
        "to_timestamp(upddatetime,'DD/MM/YYYY HH24:MI:SS') <> dueby and status = 1  and dueby < now() ",
    .CurrentTime = "now()",
    .KeepsBoundReads = true,
    .NestedComments = true,
    .ReadOnlyTransactionSql = "begin transaction read only",
};

// PostgreSQL knows none of Varchar2, CLOB and BLOB, and its DATE drops the
// time of day, so it takes types of its own rather than Oracle's.
constexpr TTableTypeDialect kAccessTableTypes = {
    .LongChar = "Memo ",
    .Char = "Text({w})",
    .Number = "DOUBLE",
    .SmallNumber = "INTEGER",
    .Date = "DATE",
    .LongText = "Memo ",
    .Image = "Memo ",
};
constexpr TTableTypeDialect kMsSqlTableTypes = {
    .LongChar = "varchar(max) ",
    .Char = "Varchar({w})",
    .Number = "NUMERIC({p},{d})",
    .Date = "DATETIME",
    .LongText = "varchar(max) ",
    .Image = "varbinary(max) ",
};
constexpr TTableTypeDialect kMySqlTableTypes = {
    .LongChar = "Text ",
    .Char = "Varchar({w})",
    .Number = "NUMERIC({p},{d})",
    .Date = "DATETIME",
    .LongText = "Text ",
    .Image = "Blob ",
};
constexpr TTableTypeDialect kPostgreTableTypes = {
    .LongChar = "Text ",
    .Char = "Varchar({w})",
    .Number = "NUMERIC({p},{d})",
    .Date = "TIMESTAMP",
    .LongText = "Text ",
    .Image = "BYTEA ",
};
// Oracle's, and those of every kind without a row.
constexpr TTableTypeDialect kOtherTableTypes = {
    .LongChar = "CLOB ",
    .Char = "Varchar2({w})",
    .Number = "NUMERIC({p},{d})",
    .Date = "DATE",
    .LongText = "CLOB ",
    .Image = "BLOB ",
};
constexpr std::pair<const char*, const TTableTypeDialect*> kTableTypes[] = {
    {"access", &kAccessTableTypes},
    {"ms sql", &kMsSqlTableTypes},
    {"mysql", &kMySqlTableTypes},
    {"postgre", &kPostgreTableTypes},
};

// PostgreSQL knows neither varchar2 nor number, so it takes the texts of
// MS SQL and MySQL. Only MS SQL lacks "create table ... as select".
constexpr const char* kWorkflowHistoryColumns =
    "recordid numeric(16), comments varchar(250),  updusername varchar(50), app_datetime "
    "varchar(25), app_level numeric(3),  app_desc numeric(1)";
constexpr const char* kWorkflowUserFieldColumns =
    "fldname varchar(50),fldtype varchar(1), fldwidth numeric(5,0),fldordno numeric(5,0)";
constexpr const char* kWorkflowCopyAsSelect = "create table {new} as select * from {old}";
// History times are text in the kind's ConvertToDBDateTime form. Oracle's
// to_date reads the whole text; PostgreSQL's would drop the time of day, so
// it reads with to_timestamp.
constexpr const char* kStartLevelTimeOther =
    " {d} in (select Min({d}) from {table} where app_level = :slevel and recordid= {id}";
constexpr const char* kReportingToLikeConcatBars =
    " and ','||username||',' like (select '%,'||{item}||',%' from qnusers where username "
    "={user})";
constexpr const char* kIdentityValueLikeConcatBars =
    " and ','||{item}||',' like '%,'||{value}||',%'";
constexpr TWorkflowDialect kMsSqlWorkflow = {
    kWorkflowHistoryColumns,
    kWorkflowUserFieldColumns,
    "select * into {new} from {old}",
    "CONVERT(datetime, {x}, 101)",
    " {d} in (select min({d})  from {table} where app_level = :slevel and recordid= {id}",
    " and ','+username+',' like (select '%,'+{item}+',%' from qnusers where username ={user})",
    " and ','+{item}+',' like '%,'+{value}+',%'"};
constexpr TWorkflowDialect kMySqlWorkflow = {
    kWorkflowHistoryColumns,
    kWorkflowUserFieldColumns,
    kWorkflowCopyAsSelect,
    "STR_TO_DATE({x},'%Y-%m-%d %H:%i:%s %p')",
    " {d} in (select min({d}) from {table} where  app_level = :slevel and recordid= {id}",
    " and concat(',',username,',') like (select concat('%,',{item},',%') from qnusers where "
    "username ={user})",
    " and concat(',',{item},',') like concat('%,',{value},',%')",
    true};
constexpr TWorkflowDialect kPostgreWorkflow = {kWorkflowHistoryColumns,
                                               kWorkflowUserFieldColumns,
                                               kWorkflowCopyAsSelect,
                                               "to_timestamp({x},'dd-mm-yyyy hh24:mi:ss')",
                                               kStartLevelTimeOther,
                                               kReportingToLikeConcatBars,
                                               kIdentityValueLikeConcatBars,
                                               true};
constexpr TWorkflowDialect kOtherWorkflow = {
    "recordid numeric(16), comments varchar2(250),  updusername varchar2(50), app_datetime "
    "varchar2(25), app_level numeric(3),  app_desc number(1)",
    "fldname varchar2(50),fldtype varchar2(1), fldwidth numeric(5,0),fldordno numeric(5,0)",
    kWorkflowCopyAsSelect,
    "TO_DATE({x},'dd-mm-yyyy hh24:mi:ss')",
    kStartLevelTimeOther,
    kReportingToLikeConcatBars,
    kIdentityValueLikeConcatBars};
constexpr std::pair<const char*, const TWorkflowDialect*> kWorkflowTexts[] = {
    {"ms sql", &kMsSqlWorkflow},
    {"mysql", &kMySqlWorkflow},
    {"postgre", &kPostgreWorkflow},
};

constexpr TDialect kDialects[] = {
    {"access", "\"currency\"", "lcase", " for update ", "nvl", nullptr, "dd/mm/yyyy",
     "format(':value', 'dd/mm/yyyy hh:nn:ss')", "dd/mm/yyyy hh:nn:ss", nullptr, "Select now() as sdt from dual", kAccessSchema, kAccessStatements, "nvl", nullptr},
    {"ms sql", "\"currency\"", "lower", " with(holdlock,rowlock) ", "isnull",
     "select lval from dual with(nolock)", "mm/dd/yyyy", "CONVERT(VARCHAR(23), ':value', 101)",
     "mm/dd/yyyy hh:nn:ss", "mm/dd/yyyy", "SELECT GETDATE()as [sdt]", kMsSqlSchema, kMsSqlStatements, "isnull",
     "select lval from dual with(nolock)"},
    {"oracle", "currency", "lower", " for update ", "nvl",
     "select lpad(' ', 250, ' ') LVAL from dual", "dd-mmm-yyyy",
     "to_date(':value','dd/mm/yyyy hh24:mi:ss')", "dd/mm/yyyy hh:nn:ss", nullptr, "Select sysdate as sdt from dual", kOracleSchema, kOracleStatements, "nvl",
     "select lpad(' ', 250, ' ') LVAL from dual"},
    {"mysql", "currency", "lower", " for update ", "ifnull", kMySqlNullCds.data(), "YYYY-MM-DD",
     "date_format(':value', '%Y-%m-%d %T')", "yyyy-mm-dd hh:mm:ss", "yyyy-mm-dd", "Select sysdate() as sdt ", kMySqlSchema, kMySqlStatements, "nvl", kRemoteMySqlNullCds.data()},
    {"postgre", "currency", "lower", " for update ", "coalesce", nullptr, "dd/mm/yyyy",
     "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')", "dd/mm/yyyy hh:nn:ss", nullptr, "Select now() as sdt ", kPostgreSchema, kPostgreStatements, nullptr, nullptr},
};

}  // namespace

const TDialect* DialectOf(const std::string& dbType) {
  for (const TDialect& d : kDialects)
    if (dbType == d.dbase) return &d;
  return nullptr;
}

const TSchemaDialect& SchemaDialectOf(const std::string& dbType) {
  const TDialect* d = DialectOf(dbType);
  return d ? d->Schema : kPostgreSchema;
}

const TStatementDialect& StatementDialectOf(const std::string& dbType) {
  static constexpr TStatementDialect kNone{};
  const TDialect* d = DialectOf(dbType);
  return d ? d->Statements : kNone;
}

const TTableTypeDialect& TableTypeDialectOf(const std::string& dbType) {
  for (const auto& [kind, row] : kTableTypes)
    if (dbType == kind) return *row;
  return kOtherTableTypes;
}

// ---- schema upgrade types and the connection-number sequence
namespace {

// Oracle's words of the upgrade statements and what the two kinds with
// forms of their own write for them. NUMBER without a precision holds the
// small counters of the old tables (blob numbers): numeric(10) on both.
struct TUpgradeTypeRow {
  const char* oracle;
  const char* pg;  // {a}: the arguments with their parentheses
  const char* my;
};
constexpr TUpgradeTypeRow kUpgradeTypes[] = {
    {"varchar2", "varchar{a}", "varchar{a}"},
    {"nvarchar2", "varchar{a}", "varchar{a}"},
    {"varchar", "varchar{a}", "varchar{a}"},
    {"char", "char{a}", "char{a}"},
    {"number", "numeric{a}", "numeric{a}"},
    {"numeric", "numeric{a}", "numeric{a}"},
    {"int", "integer", "int"},
    {"integer", "integer", "int"},
    {"clob", "text", "longtext"},
    {"text", "text", "longtext"},
    {"blob", "bytea", "longblob"},
    {"image", "bytea", "longblob"},
    {"date", "timestamp", "datetime"},
    {"datetime", "timestamp", "datetime"},
    {"timestamp", "timestamp", "datetime"},
    {"bigint", "bigint", "bigint"},
};

}  // namespace

std::string UpgradeColumnType(const std::string& dbType, const std::string& type) {
  const bool pg = dbType == "postgre";
  if (!pg && dbType != "mysql") return type;
  // The type's word, its arguments in parentheses and what follows them
  // ("unique", "not null", a default), each as written but lower-cased.
  const std::string t = LowerCase(Trim(type));
  size_t pos = 0;
  while (pos < t.size() && t[pos] != '(' && t[pos] != ' ') ++pos;
  std::string name = t.substr(0, pos);
  while (pos < t.size() && t[pos] == ' ') ++pos;
  std::string args;
  if (pos < t.size() && t[pos] == '(') {
    const size_t close = t.find(')', pos);
    const std::string inner = t.substr(pos, close == std::string::npos ? std::string::npos : close - pos + 1);
    for (char c : inner)
      if (c != ' ') args += c;
    pos = close == std::string::npos ? t.size() : close + 1;
  }
  const std::string rest = Trim(t.substr(pos));
  // varchar(MAX) is the long text of MS SQL.
  if (name == "varchar" && args == "(max)") name = "text", args.clear();
  if ((name == "number" || name == "numeric") && args.empty()) args = "(10)";
  for (const auto& row : kUpgradeTypes) {
    if (name != row.oracle) continue;
    return FillTemplate(pg ? row.pg : row.my, {{"a", args}}) + (rest.empty() ? "" : " " + rest);
  }
  return Trim(type);
}

const char* UpgradeColumnWidthSql(const std::string& dbType) {
  if (dbType == "postgre")
    return "select character_maximum_length from information_schema.columns where table_schema = "
           "current_schema() and table_name = {t} and column_name = {c}";
  if (dbType == "mysql")
    return "select character_maximum_length from information_schema.columns where table_schema = "
           "database() and table_name = {t} and column_name = {c}";
  return nullptr;
}

// Read from the catalogues themselves: PostgreSQL's information schema is
// a view that costs several times as much, and MariaDB's, asked without a
// table, opens every table of the database.
const char* UpgradeConstraintProbeSql(const std::string& dbType) {
  if (dbType == "postgre")
    return "select c.conname as constraint_name from pg_catalog.pg_constraint c join pg_catalog.pg_namespace n "
           "on n.oid = c.connamespace where n.nspname = current_schema() and lower(c.conname) = {c}";
  if (dbType == "mysql")
    return "select constraint_name from information_schema.table_constraints where "
           "constraint_schema = database() and table_name = {t} and lower(constraint_name) = {c}";
  return nullptr;
}

const char* UpgradePrimaryKeyProbeSql(const std::string& dbType) {
  if (dbType == "postgre")
    return "select c.conname as constraint_name from pg_catalog.pg_constraint c join pg_catalog.pg_class t "
           "on t.oid = c.conrelid join pg_catalog.pg_namespace n on n.oid = t.relnamespace where c.contype = 'p' "
           "and n.nspname = current_schema() and t.relname = {t}";
  if (dbType == "mysql")
    return "select constraint_name from information_schema.table_constraints where "
           "constraint_type = 'PRIMARY KEY' and table_schema = database() and table_name = {t}";
  return nullptr;
}

// PostgreSQL's information schema is a view over the catalogue that costs
// several times a plain probe; the catalogue itself answers at once. Its
// typmod of a varchar or char column is the declared width plus four.
const char* UpgradeCatalogueSql(const std::string& dbType, bool oneTable) {
  if (dbType == "postgre")
    return oneTable
               ? "select c.relname as table_name, a.attname as column_name, case when a.atttypid in "
                 "(1042, 1043) and a.atttypmod > 4 then a.atttypmod - 4 end as character_maximum_length "
                 "from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
                 "join pg_catalog.pg_attribute a on a.attrelid = c.oid where n.nspname = current_schema() "
                 "and c.relkind in ('r', 'v', 'm', 'f', 'p') and a.attnum > 0 and not a.attisdropped "
                 "and c.relname = {t}"
               : "select c.relname as table_name, a.attname as column_name, case when a.atttypid in "
                 "(1042, 1043) and a.atttypmod > 4 then a.atttypmod - 4 end as character_maximum_length "
                 "from pg_catalog.pg_class c join pg_catalog.pg_namespace n on n.oid = c.relnamespace "
                 "join pg_catalog.pg_attribute a on a.attrelid = c.oid where n.nspname = current_schema() "
                 "and c.relkind in ('r', 'v', 'm', 'f', 'p') and a.attnum > 0 and not a.attisdropped";
  if (dbType == "mysql")
    return oneTable ? "select table_name as table_name, column_name as column_name, character_maximum_length "
                      "as character_maximum_length from information_schema.columns where table_schema = "
                      "database() and table_name = {t}"
                    : "select table_name as table_name, column_name as column_name, character_maximum_length "
                      "as character_maximum_length from information_schema.columns where table_schema = "
                      "database()";
  return nullptr;
}

const char* UpgradeTableSuffix(const std::string& dbType) {
  return dbType == "mysql" ? " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4" : "";
}

std::vector<TUpgradeObject> CreateSequenceStatements(const std::string& dbType) {
  if (dbType == "postgre")
    return {{"select 1 from information_schema.sequences where sequence_schema = current_schema() "
             "and sequence_name = 'connectnoseq'",
             "CREATE SEQUENCE connectnoseq MINVALUE 1 MAXVALUE 9999 CYCLE", false}};
  if (dbType == "mysql")
    return {
        {"select 1 from information_schema.tables where table_schema = database() and "
         "table_name = 'qnsequences'",
         "CREATE TABLE qnsequences (seqname varchar(64) NOT NULL PRIMARY KEY, lastno bigint NOT NULL "
         "DEFAULT 0, wrapat bigint NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
         false},
        {nullptr, "INSERT INTO qnsequences (seqname, lastno, wrapat) VALUES ('connectno', 0, 9999)",
         true},
        // NEXTVAL is a word of MariaDB's own: the program calls the function
        // qualified with the database. The row lock of the update keeps two
        // sessions from drawing the same number.
        {"select 1 from information_schema.routines where routine_schema = database() and "
         "routine_name = 'nextval'",
         "CREATE FUNCTION `nextval`(seq varchar(64)) RETURNS bigint NOT DETERMINISTIC MODIFIES SQL "
         "DATA BEGIN DECLARE v bigint DEFAULT NULL; UPDATE qnsequences SET lastno = IF(lastno >= "
         "wrapat, 1, lastno + 1) WHERE seqname = seq; SELECT lastno INTO v FROM qnsequences WHERE "
         "seqname = seq; RETURN v; END",
         false},
    };
  return {};
}

const TWorkflowDialect& WorkflowDialectOf(const std::string& dbType) {
  for (const auto& [kind, row] : kWorkflowTexts)
    if (dbType == kind) return *row;
  return kOtherWorkflow;
}

// ---- workflow queries
// PostgreSQL has no decode, so its status column is a CASE; its aliases are
// quoted so that the view's column names keep their case as on the others.
namespace {
constexpr const char* kHistoryViewMySql =
    "select app_level as LevelNo, {d} as DateTime, updusername as Username,(if({d} = (select "
    "min({d}) from {h}) and app_desc = 0 , 'Created' , if(app_desc=0,'Modified',if(app_desc=1,"
    "'Approved',if(app_desc=2,'Forwarded',if(app_desc=3,'Return',if(app_desc=4,'Approved',if("
    "app_desc=5,'Rejected',''))))))"
    ")) as Status, comments as Comments from {h} order by {d} desc";
constexpr const char* kHistoryViewMsSql =
    "select app_level as LevelNo, {d} as DateTime, updusername as Username,(case when {d} = "
    "(select min({d}) from {h}) and app_desc = 0 then 'Created' else case when app_desc =0 then "
    "'Modified' when app_desc=1 then 'Approved' when app_desc=2 then 'Forwarded' when "
    "app_desc=3 then 'Returned' when app_desc=4 then 'Approved' when app_desc=5 then 'Rejected' "
    "end end) as Status , comments as Comments from {h} order by {d} desc";
constexpr const char* kHistoryViewPostgre =
    "select app_level as \"LevelNo\", {d} as \"DateTime\", updusername as \"Username\",(case "
    "when {d} = (select min({d}) from {h}) and app_desc = 0 then 'Created' else case app_desc "
    "when 0 then 'Modified' when 1 then 'Approved' when 2 then 'Forwarded' when 3 then 'Return' "
    "when 4 then 'Approved' when 5 then 'Rejected' end end) as \"Status\", comments as "
    "\"Comments\" from {h} order by {d} desc";
constexpr const char* kHistoryViewOther =
    "select app_level as LevelNo, {d} as DateTime, updusername as Username,(case when {d} = "
    "(select min({d}) from {h}) and app_desc = 0 then 'Created' else decode(app_desc,0,"
    "'Modified',1,'Approved',2,'Forwarded',3,'Return',4,'Approved',5,'Rejected') end) as "
    "Status, comments as Comments from {h} order by {d} desc";
constexpr TWorkflowQueryDialect kOtherWorkflowQueries = {"sname||'_'||recordid",
                                                         kHistoryViewOther};
constexpr std::pair<const char*, TWorkflowQueryDialect> kWorkflowQueryTexts[] = {
    {"mysql", {"concat(sname,'_',recordid)", kHistoryViewMySql}},
    {"ms sql", {"sname+'_'+cast(recordid as varchar(20))", kHistoryViewMsSql}},
    {"postgre", {"sname||'_'||recordid", kHistoryViewPostgre}},
};
}  // namespace

const TWorkflowQueryDialect& WorkflowQueryDialectOf(const std::string& dbType) {
  for (const auto& [kind, row] : kWorkflowQueryTexts)
    if (dbType == kind) return row;
  return kOtherWorkflowQueries;
}
// ---- end workflow queries

// The import log tables' creation texts. "oracle", "mysql" and "ms sql" are the
// system's own, except that MySQL and MariaDB reserve the word INFILE, so
// their text quotes that column; "postgre" and "access" take the mysql text
// in their column words, and Access keeps the run id as text: its only wide
// number type (Double) cannot hold the id's digits.
namespace {
constexpr TImportLogDialect kImportLogTexts[] = {
    {"oracle",
     "create table importdatadetails(Sessionid Varchar2(30),Username Varchar2(50),Calledon Date,Structname "
     "Varchar2(6),Recordid Number(15),Recordcount Number(5),Paramdetails Varchar2(250),Filename "
     "Varchar2(200),Success\tNumber(5),ID Varchar2(30),Mapfields Varchar2(250),Infile Number(1))",
     "create table importdataexceptions(Sessionid Varchar2(30),Username Varchar2(50),Calledon Date,Recordno "
     "Number(5),Errormsg Varchar2(250),ID Varchar2(30))"},
    {"mysql",
     "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Datetime,Structname "
     "varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),Filename "
     "varchar(200),Success numeric(5),ID numeric(30),Mapfields varchar(250),`Infile` numeric(1))",
     "create table importdataexceptions(Sessionid varchar(30),Username varchar(50),Calledon Date,Recordno "
     "numeric(5),Errormsg varchar(250),ID Varchar(30))"},
    {"ms sql",
     "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon Datetime,Structname "
     "varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),Filename "
     "varchar(200),Success numeric(5),ID numeric(30),Mapfields varchar(250),Infile numeric(1))",
     "create table importdataexceptions(Sessionid varchar(30),Username varchar(50),Calledon Date,Recordno "
     "numeric(5),Errormsg varchar(250),ID Varchar(30))"},
    {"postgre",
     "create table importdatadetails(Sessionid varchar(30),Username varchar(50),Calledon timestamp,Structname "
     "varchar(6),Recordid numeric(15),Recordcount numeric(5),Paramdetails varchar(250),Filename "
     "varchar(200),Success numeric(5),ID numeric(30),Mapfields varchar(250),Infile numeric(1))",
     "create table importdataexceptions(Sessionid varchar(30),Username varchar(50),Calledon date,Recordno "
     "numeric(5),Errormsg varchar(250),ID varchar(30))"},
    {"access",
     "create table importdatadetails(Sessionid Text(30),Username Text(50),Calledon Date,Structname "
     "Text(6),Recordid Double,Recordcount Double,Paramdetails Text(250),Filename Text(200),Success Double,ID "
     "Text(30),Mapfields Text(250),Infile Double)",
     "create table importdataexceptions(Sessionid Text(30),Username Text(50),Calledon Date,Recordno "
     "Double,Errormsg Text(250),ID Text(30))"},
};
}  // namespace

const TImportLogDialect* ImportLogDialectOf(const std::string& dbType) {
  const std::string kind = LowerCase(dbType);
  for (const auto& t : kImportLogTexts)
    if (kind == t.Kind) return &t;
  return nullptr;
}

// ---- import: column-type probe
// MS SQL keeps the system's own first-row statement.
const char* ColumnTypeProbeSql(const std::string& dbType) {
  if (LowerCase(dbType) == "ms sql")
    return "select * from (select row_number() over (order by {col})as qnrnum, * from ( {sql}) as qundor_SQL  ) "
           "qundor_col   where qnrnum=1  order by qnrnum";
  return "{sql} where 1=2";
}
// ---- end import: column-type probe

// ---- stock: balance query
const char* StockBalanceSql(const std::string& dbType) {
  if (LowerCase(dbType) == "access")
    return "Select sum(iif(plusorminus='p',qty,-qty)) from stockvalue where itemid=:i and docdate <= :d";
  return "Select sum(case when plusorminus='p' then qty else -qty end) from stockvalue where itemid=:i and "
         "docdate <= :d";
}
// ---- end stock: balance query

// ---- jobs: the print-job queue
const char* PrintQueueSql(const std::string& dbType) {
  if (LowerCase(dbType) == "oracle")
    return "select rownum,a.* from QnPrinting a where (a.status = 'InProgress' or a.status = 'InQueue') ";
  return "select a.* from QnPrinting a where (a.status = 'InProgress' or a.status = 'InQueue') ";
}
// ---- end jobs: the print-job queue

// ---- stock: bill-of-materials scratch table
const char* BOMScratchTableSql(const std::string& dbType) {
  if (LowerCase(dbType) == "ms sql") return "select * into {t} from bomtree where 1=0";
  return "create table {t} as select * from bomtree where 1=0";
}
// ---- end stock: bill-of-materials scratch table

// ---- admin: comma list
const char* CommaWrappedColumnSql(const std::string& dbType) {
  const std::string k = LowerCase(dbType);
  if (k == "ms sql") return "','+{col}+','";
  if (k == "mysql") return "CONCAT(',',{col},',')";
  return "','||{col}||','";
}
// ---- end admin: comma list

std::string TableColumnDefinition(const std::string& dbType, const std::string& name,
                                  const std::string& letter, int width, int decimals) {
  const TTableTypeDialect& d = TableTypeDialectOf(dbType);
  const std::string l = LowerCase(letter);
  const char* type = nullptr;
  if (l == "c")
    type = width >= 255 ? d.LongChar : d.Char;
  else if (l == "n")
    type = d.SmallNumber && width <= 5 && decimals == 0 ? d.SmallNumber : d.Number;
  else if (l == "d")
    type = d.Date;
  else if (l == "t")
    type = d.LongText;
  else if (l == "i")
    type = d.Image;
  if (!type) return name;
  const std::string blanks = l == "n" || l == "d" ? "  " : " ";
  return name + blanks +
         FillTemplate(type, {{"w", IntToStr(width)},
                             {"d", IntToStr(decimals)},
                             {"p", IntToStr(static_cast<int64_t>(width) + decimals)}});
}

std::string QuoteName(const TStatementDialect& d, const std::string& name) {
  const std::string close = d.QuoteClose ? d.QuoteClose : "";
  std::string out = d.QuoteOpen ? d.QuoteOpen : "";
  for (char c : name) {
    out += c;
    if (close.size() == 1 && c == close[0]) out += c;
  }
  return out + close;
}

std::string QuoteLiteral(const TStatementDialect& d, const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || (c == '\\' && d.BackslashEscapes)) out += c;
    out += c;
  }
  return out + "'";
}

std::string FillTemplate(const std::string& tmpl,
                         std::initializer_list<std::pair<const char*, std::string>> values) {
  std::string out;
  out.reserve(tmpl.size());
  size_t i = 0;
  while (i < tmpl.size()) {
    bool filled = false;
    if (tmpl[i] == '{')
      for (const auto& [key, value] : values) {
        const std::string k = std::string("{") + key + "}";
        if (tmpl.compare(i, k.size(), k) == 0) {
          out += value;
          i += k.size();
          filled = true;
          break;
        }
      }
    if (!filled) out += tmpl[i++];
  }
  return out;
}

std::string MemoSelectColumn(const std::string& dbType, const std::string& dbVersion,
                             const std::string& col) {
  if (dbVersion != "Above 2012") return col;
  const TDialect* d = DialectOf(dbType);
  if (!d || !d->Statements.MemoTextCast) return col;
  return FillTemplate(d->Statements.MemoTextCast, {{"col", col}});
}

void ApplyDialect(TGeneralFunctions& gf, const std::string& dbType) {
  const TDialect* d = DialectOf(dbType);
  if (!d) return;
  gf.currencytable = d->currencytable;
  gf.SQLLower = d->SQLLower;
  gf.forupdate = d->forupdate;
  if (d->SqlNull) gf.SqlNull = d->SqlNull;
  if (d->nullcds) gf.nullcds = d->nullcds;
  gf.dbdateformat = d->dbdateformat;
  gf.DbDateString = d->DbDateString;
  if (dbType == "oracle") {
    const std::string setting = gf.LocalProps ? gf.GetRegistry("oradatestring") : "";
    if (!setting.empty()) gf.DbDateString = "to_date(':value'," + QuotedStr(setting) + ")";
  }
}
