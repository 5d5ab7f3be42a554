#pragma once
// Datasets over the driver layer: the driver query (a statement with
// parameters that opens a result or executes), the client dataset (a whole
// result held in memory with its own command text and parameters) and the
// stored procedure. Results are whole and client-side, so navigation never
// goes back to the server; a streamed result is whole once its rows have
// arrived, and a step onto a row still to come waits for it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"

class TSqlDataSet;

// A view of one column of a dataset's current row.
class TSqlField {
 public:
  TSqlField(const TSqlDataSet* ds, int col) : ds_(ds), col_(col) {}
  const std::string& FieldName() const;
  TFieldType DataType() const;
  int Size() const;
  bool IsNull() const;
  std::string AsString() const;      // the system's text form (FieldText)
  std::string_view AsBytes() const;  // the value as it came (blobs: the bytes)
  int AsInteger() const;             // 0 for null; EConvertError for a non-number
  int64_t AsLargeInt() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;      // 0 for null
  bool AsBoolean() const;
  int Index() const { return col_; }

 private:
  const TSqlDataSet* ds_;
  int col_;
};

// Navigation and field access over a whole result.
class TSqlDataSet {
 public:
  virtual ~TSqlDataSet() = default;

  bool Active() const { return result_ != nullptr; }
  bool Eof() const;
  bool Bof() const { return row_ <= 0; }
  // True when the dataset holds no record at its current position: closed,
  // empty, or moved past its last row.
  bool IsEmpty() const;
  void First();
  void Next();
  void Prior();
  void Last();
  // 1-based number of the current row, 0 when there is none.
  int RecNo() const;
  bool MoveTo(int recNo);
  int RecordCount() const;

  int FieldCount() const;
  const TSqlColumn& FieldDef(int col) const;
  // Index of the column of that name (case-blind), -1 when none. Constant
  // time: callers look fields up by name for every field of every row.
  int FindField(std::string_view name) const;
  // Raises ESqlError "Field 'NAME' not found" when there is none.
  TSqlField FieldByName(const std::string& name) const;
  TSqlField Fields(int col) const;
  bool IsNull(int col) const;
  std::string_view RawValue(int col) const;
  std::string FieldText(int col) const;
  void FieldTextTo(int col, std::string& out) const;
  // For readers that take a row field by field, by name: the definition of
  // the field of that name (null when there is none) and its text in the
  // current row into out ("" when there is no current row).
  const TSqlColumn* FieldTextByName(std::string_view name, std::string& out) const;
  // The same for a column found before (FindField) in the result that
  // ResultSerial names: a reader of many rows looks its names up once.
  // False (out untouched) when the result holds no such column.
  bool FieldTextAt(int col, std::string& out) const;
  // Names the result this dataset holds: a new number for every result it
  // is given, never the number of another result of any dataset; 0 when it
  // holds none. A column index found in a result stays valid while this
  // number stays and the result has more columns than the index.
  uint64_t ResultSerial() const { return serial_; }

  std::shared_ptr<TSqlResult> Result() const { return result_; }

 protected:
  void SetResult(std::shared_ptr<TSqlResult> result);
  void ClearResult();
  void RequireActive() const;
  void RequireRow() const;

  std::shared_ptr<TSqlResult> result_;
  int row_ = 0;  // 0-based current row; == RowCount() past the end
  uint64_t serial_ = 0;

 private:
  void BuildNameIndex() const;
  int LookUpName(std::string_view name) const;

  // The columns by name, built on the first look-up in a result: an open
  // addressing table of column indexes (-1 free), its size a power of two.
  mutable std::vector<int> nameSlots_;
  // The result's columns (they stay in place while the result lives).
  mutable std::vector<const TSqlColumn*> columns_;
  // Per column, the column looked up right after it the last time; a row
  // is read field by field in the same order, so this is nearly always the
  // next one asked for and costs one name comparison.
  mutable std::vector<int> nextAsked_;
  mutable int lastAsked_ = -1;
};

// Parameters parsed from a statement text, kept by name across changes of
// the text (as the driver query of the original platform did).
class TSqlParamList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TSqlParam& operator[](int i);
  const TSqlParam& operator[](int i) const;
  TSqlParam* Find(const std::string& name);
  // Raises ESqlError "Parameter 'NAME' not found".
  TSqlParam& ByName(const std::string& name);
  // Sets every occurrence of the name; raises like ByName when there is none.
  void SetValue(const std::string& name, const TSqlValue& value);
  // Re-reads the names from the parsed text, keeping the values by name.
  void Rebuild(const std::vector<std::string>& names);
  void ClearBound();
  std::vector<TSqlParam>& Items() { return items_; }
  const std::vector<TSqlParam>& Items() const { return items_; }

 private:
  std::vector<TSqlParam> items_;
};

// A statement text parsed once for the connection it runs on. The client
// dataset that holds the command text and the query that runs it share it,
// and each keeps it while its text stays.
class TSqlStatement {
 public:
  TSqlStatement(std::string source, std::string text, const TSqlConnection* connection);
  std::string Source;  // the text as given
  std::string Text;    // as the query's lines join it
  std::string Sql;     // as sent: a placeholder for every parameter
  std::vector<std::string> Names;  // the query's parameters, one per occurrence
  const TSqlConnection* Connection;
  // The client dataset's parameters: those of Source, read without the
  // kind's backslash escapes. Nearly always the query's.
  const std::vector<std::string>& CommandNames() const { return ownNames_ ? commandNames_ : Names; }

 private:
  std::vector<std::string> commandNames_;
  bool ownNames_ = false;
};

// The driver query.
class TSqlQuery : public TSqlDataSet {
 public:
  explicit TSqlQuery(TSqlConnection* connection = nullptr) : Connection(connection) {}

  TSqlConnection* Connection;  // borrowed
  int CommandTimeout = 0;      // seconds, 0: none
  // The statement reads stored files: run as the connection's blob read.
  bool BlobRead = false;
  // The rows are read in order from the first: run as the connection's
  // streamed read.
  bool Streamed = false;

  // The statement as lines (live); the text form ends every line with CR LF.
  TStringList& SQL();
  const TStringList& SQL() const;
  std::string SQLText() const;
  void SetSQLText(const std::string& text);
  // Takes the text of a statement parsed already (the client dataset's).
  void UseStatement(const std::shared_ptr<const TSqlStatement>& statement);

  // The ":name" parameters of the current text, one per occurrence.
  TSqlParamList& Params();
  TSqlParam& ParamByName(const std::string& name) { return Params().ByName(name); }

  // Runs the statement and holds its rows; a statement without rows raises
  // "Cursor not returned from Query" after it ran.
  void Open();
  // Runs the statement; a result it yields is dropped.
  void ExecSQL();
  void Close() { ClearResult(); }
  int64_t RowsAffected() const { return rowsAffected_; }

  // The statement as sent (placeholders in place of the parameter names).
  std::string PreparedSQL();

 private:
  std::unique_ptr<TSqlResult> Run();
  void Parse();
  TSqlConnection& Conn() const;

  void Adopt(std::shared_ptr<const TSqlStatement> statement);

  // Until a caller asks for the lines the text is kept whole (source_ as
  // given, text_ as the lines would join it); from then on the lines are
  // the statement, since the caller may change them at any time.
  mutable TStringList sql_;
  std::string source_;
  std::string text_;
  bool linesOut_ = false;
  // statement_ is the parse of text_: callers ask for the parameters many
  // times for each statement, and comparing the whole text each time costs
  // more than the assignment they make.
  bool textParsed_ = false;
  TSqlParamList params_;
  std::shared_ptr<const TSqlStatement> statement_;
  int64_t rowsAffected_ = 0;
};

// The client dataset: a whole result in memory, loaded as one packet from a
// driver query, with a command text and parameters of its own.
class TClientDataSet : public TSqlDataSet {
 public:
  std::string CommandText;
  // The connection whose query runs CommandText (borrowed; may be null).
  TSqlConnection* Connection = nullptr;
  // The parameters of CommandText.
  TSqlParamList& Params();
  // CommandText parsed for Connection.
  const std::shared_ptr<const TSqlStatement>& Statement();
  // Makes the query's whole result the data of this dataset. Results are
  // read-only, so the two share it rather than each holding a copy; it
  // stays while either holds it.
  void LoadFrom(const TSqlQuery& query);
  void SetData(std::shared_ptr<TSqlResult> data) { SetResult(std::move(data)); }
  void Close() { ClearResult(); }

 private:
  TSqlParamList params_;
  std::shared_ptr<const TSqlStatement> statement_;
};

// A stored procedure with positional parameters.
class TSqlStoredProc {
 public:
  explicit TSqlStoredProc(TSqlConnection* connection = nullptr) : Connection(connection) {}
  TSqlConnection* Connection;  // borrowed
  std::string ProcName;
  std::vector<TSqlParam> Params;
  void ExecProc();
};
