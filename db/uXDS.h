#pragma once
// The dataset object through which the whole system runs SQL, whatever the
// connection's driver. A caller creates it on a connection record and the
// context, sets the statement text, assigns parameters, opens it and walks
// its rows through the shared field accessor, or executes a statement.
//
// The driver family ("ado" or "dbx", from the connection record) decides how
// parameters are assigned and, for row editing, whether values are bound or
// written as literals; both families run on the same driver layer
// (platform/sql). Switching `buffered` on routes open, statements and
// parameter assignment through the client dataset `CDS`, while field access,
// navigation and the statement text stay on the driver query.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uConnect.h"
#include "db/uIdentifier.h"
#include "platform/rtl/Classes.h"
#include "platform/sql/SqlDataSet.h"

class TXDS;

using TXSetValue = std::function<void(const std::string& Name, const std::string& Value)>;

// The typed view of one column of the current row. `fieldbyname` refills
// the dataset's one accessor and returns it: copy what you need before the
// next call.
class TXField {
 public:
  TXField(TGeneralFunctions* gfun, pConnection c) : gf(gfun), Connection(c) {}
  std::string name;
  std::string value;  // text snapshot; "" for null
  TXSetValue XSetValue;
  TFieldType DataType = ftUnknown;
  int DataSize = 0;

  std::string AsString() const { return value; }
  int AsInteger() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  TDateTime AsDate() const;
  bool AsBoolean() const;
  void SetAsString(const std::string& v);
  void SetAsInteger(int v);
  void SetAsFloat(double v);
  void SetAsDateTime(TDateTime v);
  void SetAsDate(TDateTime v);
  void SetAsBoolean(bool v);

 private:
  void Store(const std::string& v);
  TGeneralFunctions* gf;
  pConnection Connection;
};

// The typed view of one parameter of the driver query.
class TXParam {
 public:
  TXParam(TGeneralFunctions* gfun, pConnection c) : gf(gfun), Connection(c) {}
  std::string name;
  std::string value;
  TXSetValue XSetValue;
  TFieldType DataType = ftUnknown;

  std::string AsString() const { return value; }
  int AsInteger() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  TDateTime AsDate() const;
  void SetAsString(const std::string& v);
  void SetAsInteger(int v);
  void SetAsFloat(double v);
  // The kind's date template with the kind's date-time text in it.
  void SetAsDateTime(TDateTime v);
  void SetAsDate(TDateTime v);

 private:
  void Store(const std::string& v);
  TGeneralFunctions* gf;
  pConnection Connection;
};

class TXDS {
 public:
  // Fails with "Database connection not established. Please varify
  // connection parameters and DB connectivity" when c is null.
  TXDS(const std::string& SName, void* AOwner, pConnection c, TGeneralFunctions* gfun);
  TXDS(const TXDS&) = delete;
  TXDS& operator=(const TXDS&) = delete;
  ~TXDS();

  std::string Name;
  int Tag = 0;
  // Columns whose values never reach a trace or a message, besides those
  // whose names say they hold a password: the owner of the data names them
  // (a structure's password fields). Lower case.
  std::vector<std::string> SecretColumns;
  bool IsSecretColumn(const std::string& name) const;

  // ---- statement text
  TStringList& SQL();
  void SetSQL(const TStringList& lines);
  std::string SqlText() const;
  void SetSqlText(const std::string& text);
  // The statement the dataset runs: the client dataset's command text when
  // buffered, the driver query's text otherwise.
  void SetStatement(const std::string& sql);

  // ---- buffered mode: a one-way switch
  bool buffered() const { return fcds; }
  void Setbuffered(bool value);

  // ---- running
  void open();
  // Opens a statement whose failure is itself the answer (does this table
  // or column exist?): false then, with no error-log line and no reconnect.
  bool TryOpen();
  void close();
  void execsql();
  bool Active() const;
  void SetActive(bool value);

  // ---- navigation (the driver query, also when buffered)
  bool eof() const;
  bool isempty() const;
  void first();
  void next();

  // ---- fields and parameters
  TXField* fieldbyname(const std::string& s);
  TXField* findfield(const std::string& s);
  TXParam* parambyname(const std::string& s);
  const TSqlQuery* Fields() const { return DriverQuery(); }

  // The text as an SQL string literal of the connection's kind.
  std::string Quote(const std::string& TableName);
  std::string GetTable() const { return Updatetable; }

  // ---- parameters by position (0 for the first), from text and a type
  // letter: "c" character, "n" number, "d" date
  void AssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
  TStringList& GetParamNames();
  void ClearParams();
  std::string WrapDateParam(const std::string& sql, const std::string& pname);

  // Runs a stored procedure: invars joined by "~", outvars by ","; returns
  // "name=value~" for each output.
  std::string StoredProcExec(const std::string& spName, const std::string& invars,
                             const std::string& outvars);
  std::string ByteArrayToStream(const std::string& bytes);

  // ---- memo, blob and stream columns
  void ReadMemo(const std::string& fname, const std::string& filename);
  void ReadBlob(const std::string& fname, const std::string& filename);
  void ReadStream(const std::string& fname, const std::string& sname, std::string& stm);
  void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename);
  void WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                 const std::string& filename);
  void WriteStream(const std::string& fname, const std::string& table, const std::string& where,
                   const std::string& stm);
  // The bytes of a value held in memory into the blob column, as WriteBlob
  // writes a file's.
  void WriteBlobValue(const std::string& fname, const std::string& table,
                      const std::string& where, std::string bytes);
  std::string GetFieldType(const std::string& fname);

  // ---- row editing (bodies in uXDSEdit.cpp)
  // Records one column of the pending row: the name lower-cased, a "d"
  // value converted to the kind's date text at once.
  void Submit(const std::string& FieldName, const std::string& FieldValue,
              const std::string& DataType);
  void ClearEdit();
  // One statement from the submitted columns; nothing submitted sends none.
  void insert(const std::string& table);
  void update(const std::string& table, const std::string& where);
  void Append(const std::string& table);
  void Edit(const std::string& table, const std::string& where);
  void Post();
  void AddOrEdit(const std::string& table, const std::string& where);
  // Leaves the dataset closed with an empty statement.
  bool FindRecord(const std::string& table, const std::string& where);
  void DeleteRecord(const std::string& table, const std::string& where);
  // ---- end of row editing

  // ---- state
  TGeneralFunctions* gf;
  pConnection Connection;
  std::string zyv_dateparams = ",";
  std::unique_ptr<TSqlQuery> Dbx, Ado;            // the driver query of the family
  std::unique_ptr<TSqlStoredProc> spDbx, spAdo;   // the stored procedure of the family
  std::unique_ptr<TClientDataSet> CDS;            // created by buffered
  TStringList ParamNames;
  TUpdateChanges UpdateChanges;
  std::function<void()> BeforePost;

  // Pending edit of the row-editing operations.
  std::string InsFields, FTypes, InsValues, UpdFields, Updatetable, prmFields, prmValues, pTypes,
      updatecondition, Commands;
  TStringList Flds, Vals;
  int prmNo = 0;
  bool Editing = false, Inserting = false;

  // The driver query of the family (null when the driver is neither).
  TSqlQuery* DriverQuery() const { return Ado ? Ado.get() : Dbx.get(); }
  bool IsAdo() const { return Ado != nullptr; }

 private:
  enum class TOpenResult { Done, Abandoned };

  // The shared accessors.
  std::unique_ptr<TXField> xfield;
  std::unique_ptr<TXParam> XParam;
  bool fcds = false;

  TSqlQuery& Query() const;
  TSqlConnection& Driver() const;
  void SetAdoTimeout();
  void DriverOpen();
  void BufferedOpen();
  void DriverExec();
  void cexecsql();
  void CopyCdsParamsToDriver();
  void AAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
  void DAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
  void CAssignParam(int ParamNo, const std::string& ParamValue, const std::string& ParamType);
  // The date of a "d" value and the parameter text for it; the statement
  // is rewritten with WrapDateParam.
  std::string DateParamText(const std::string& method, const std::string& pname,
                            const std::string& ParamValue, std::string& statement);
  double NumberParam(const std::string& method, const std::string& pname,
                     const std::string& ParamValue);
  void Trace(const std::string& s) const;
  void TraceParam(const std::string& name, const std::string& value) const;
  void LogError(const std::string& method, const std::string& message) const;
  // A server's message about a failed statement may quote the values it was
  // given: each value of a secret parameter or pending secret column becomes
  // "****" in it.
  std::string MaskSecrets(const std::string& message);
  // Raises e again, with its message masked where the server quoted a
  // secret; a driver error keeps its kind and codes.
  [[noreturn]] void RaiseMasked(const Exception& e);
  void UpdateStatement(const std::string& fname, const std::string& table,
                       const std::string& where, TSqlValue value);

  // ---- row editing: the statement builders and the members per family
  struct TEditParam {
    std::string Value;
    std::string Type;
  };
  // The parameters of the last built statement, in statement order; the
  // values are bound from here (prmFields mirrors them as text).
  std::vector<TEditParam> EditParams;
  // InsValues and UpdFields as traced: the values of secret columns show as
  // "'****'". Built with them, so no other text of the statement is touched.
  std::string TracedInsValues, TracedUpdFields;
  void BuildLiteralLists();
  void BuildParamLists();
  void ainsert(const std::string& table);
  void aupdate(const std::string& table, const std::string& where);
  void dinsert(const std::string& table);
  void dupdate(const std::string& table, const std::string& where);
  void cinsert(const std::string& table);
  void cupdate(const std::string& table, const std::string& where);
  // The ADO attempts, with BeforePost re-run before each.
  void AdoWrite(const std::string& method, const std::string& table, const std::string& where,
                bool isUpdate);
  void BufferedWrite(const std::string& method, const std::string& statement);
  void DriverWrite(const std::string& statement, const std::string& where);
  bool FindMember(const std::string& table, const std::string& where);
  void DeleteMember(const std::string& table, const std::string& where);
  // ---- end of row editing
};

// Whether a parameter or column name says it holds a secret; its value is
// then traced as "****".
bool IsSecretName(const std::string& name);
// The value as traces, logs and messages show it: "****" for a secret.
std::string ShownValue(const std::string& name, const std::string& value);

