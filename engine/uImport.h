#pragma once
// TImport: feeds records into a structure (a transaction type) from
// delimited text files and Excel sheets. Each source row, or each run of
// rows that share a group value, becomes one transaction that the
// transaction engine validates and saves. A caller creates one importer,
// fills its settings and the column map, calls one reader and frees it.
//
// Every reader first runs a validate-only pass over the whole source: in a
// service run a source with an invalid record is refused whole ("Error in
// one or more records"), so that a scheduled import is all or nothing at
// validation. The import pass then saves each transaction in a database
// transaction of its own (unless the caller holds one), so a run that dies
// midway leaves only whole records; a transaction that fails to save is
// rolled back alone, listed in the result file and in
// "importdataexceptions", and the reading goes on.
//
// The bodies live in the uImport*.cpp files by area:
//   uImport.cpp       life, the engine, the result file, the save and validate steps
//   uImportLog.cpp    the log tables "importdatadetails" and "importdataexceptions"
//   uImportCSV.cpp    column map, entry step, existing records, delimited text
//   uImportExcel.cpp  Excel sheets
//   uImportSql.cpp    SQL results and iview rows
//   uImportXML.cpp    the XML import
//   uImportTable.cpp  a delimited file straight into a table

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TDbCall;
class TDuplicateAnswers;
class TExcelWorkbook;
class TQnProvider;
class TValidate;
class TXDS;
class TSqlDataSet;
class TGeneralFunctions;
struct TFieldRec;

using TOnSetProgress = std::function<void(const std::string&)>;
using TOnShowMsg = std::function<void(const std::string&)>;
using TOnGetColNames = std::function<std::string()>;
using TOnGetIViewRow = std::function<void(int RowNo, TStringList& Names, TStringList& Values)>;
// A question to an interactive user, answered Yes (true) or No.
using TOnConfirm = std::function<bool(const std::string&)>;
using TOnStep = std::function<void()>;

enum TXMLNodeType { ntRecord, ntField, ntNone };

// An entry of the XML import's map.
struct TXMap {
  TXMLNodeType nodetype = ntNone;
  std::string nodename, table, column, IdField, IdValue, fieldtype;
};

// The result file: Windows-1252 lines ended by CR LF, open while a reader
// runs. A failed write raises EInOutError.
class TImportReport {
 public:
  ~TImportReport();
  void Rewrite(const std::string& path);
  void Append(const std::string& path);
  void WriteLine(const std::string& line);
  void Close();
  bool IsOpen() const { return f_ != nullptr; }

 private:
  void Open(const std::string& path, const char* mode);
  std::FILE* f_ = nullptr;
};

// The lines of a data file, read as they are taken, so that a file of any
// length takes the memory of a block and a line. The file is UTF-8 when it
// reads as UTF-8 (after a byte-order mark, which is dropped), else
// Windows-1252. A line ends at CR, LF or CR LF; an end after the last line
// adds none. A file that cannot be opened or read raises EInOutError.
class TImportLines {
 public:
  static constexpr size_t BlockSize = 65536;
  explicit TImportLines(const std::string& path);
  ~TImportLines();
  TImportLines(const TImportLines&) = delete;
  TImportLines& operator=(const TImportLines&) = delete;
  // The next line, decoded; false after the last.
  bool Next(std::string& line);

 private:
  bool Fill();
  size_t SkipMark();
  bool ReadsAsUtf8();
  std::FILE* f_ = nullptr;
  bool utf8_ = true;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0, len_ = 0;
};

class TImport {
  friend class TImportProbe;  // the tests of the single steps

 private:
  std::string OneLine;
  std::string fTransType;
  std::string pField;
  std::string FileType;
  std::string pTable;
  std::string nowstrID;
  TImportReport Rep;
  std::unique_ptr<TXDS> QTemp;
  std::unique_ptr<TDbCall> DbCall;
  // What the validate-only pass of a file learnt of its values that no
  // other record holds, for the pass that saves the same lines.
  std::unique_ptr<TDuplicateAnswers> Answers;
  std::vector<std::unique_ptr<TFieldRec>> TempList;
  int32_t updLine = 0;
  std::string grpField;
  TQnProvider* zyv;  // not owned
  int32_t curind = 0;
  TStringList NodeNames;
  std::vector<std::unique_ptr<TXMap>> XMaps;
  std::vector<IXMLNode> Parents;
  IXMLDocument XMLData;
  IXMLDocument XMLMap;
  std::string taskname;

 public:
  int32_t curLine = 0;
  int32_t errLine = 0;
  int32_t sucLine = 0;
  int32_t Infile = 0;
  bool remoteUse = false;
  bool isScheduled = false;
  TOnSetProgress SetProgress;
  TStringList CSFList;
  TOnStep pb;            // stepped once per line or row and around the last save
  TOnSetProgress sbar;   // shows the line in hand
  std::string ReportFile;
  std::string seperator;
  std::string ImpFname;
  std::unique_ptr<TXDS> TempXDS;
  bool texttype = true;
  std::string schActName;
  bool AsUserDefinedTask = false;
  TValidate* MainValidate = nullptr;  // the caller's; must outlive the importer
  int64_t PrimaryId = 0;
  bool fromWYR = false;
  bool InitTable = false;
  bool ErrinRec = false;
  TStringList pktslist;
  std::string reportstr;
  std::string SQLName;
  TOnShowMsg showmsg;
  std::string CSVPrimaryField;
  std::string CSVTableName;
  std::string DateFormat;
  std::string StartLine;
  std::string timeformat;
  std::string Qcsv = "no";
  TOnGetColNames GetColNames;
  TOnGetIViewRow GetIViewRow;
  std::string ColNames;
  bool MapInFile = false;
  // An interactive run's message box and Yes/No question; a service run
  // never asks. An unassigned question is answered No.
  TOnShowMsg ShowMessage;
  TOnConfirm Confirm;

  explicit TImport(TQnProvider* QnPro);
  ~TImport();
  TImport(const TImport&) = delete;
  TImport& operator=(const TImport&) = delete;

  // ---- readers
  void ReadFromCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                   const std::string& primaryfield, const std::string& hline);
  void ValidateCSV(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                   const std::string& primaryfield, const std::string& hline);
  void ReadFromExcel(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                     const std::string& primaryfield, const std::string& hline, TSqlDataSet& adoqry);
  void ValidateExcel(const std::string& Filename, const std::string& transname, const std::string& GroupField,
                     const std::string& primaryfield, const std::string& hline, TSqlDataSet& adoqry);
  // Opens the workbook an Excel import reads. One that cannot be read (no
  // workbook, a damaged file, a reader that crashed or ran out of its
  // limits) gets an error-log line with its cause and fails with the task's
  // message, before anything is imported.
  std::unique_ptr<TExcelWorkbook> ConnectToExcel(const std::string& Filename);
  // ---- SQL results and iview rows (uImportSql.cpp)
  void ReadFromSqlResult(const std::string& sqltext, const std::string& transname, const std::string& GroupField,
                         const std::string& primaryfield, const std::string& hline);
  void ReadFromIviewRows(const std::string& transname, const std::string& groupfield,
                         const std::string& primaryfield, const std::string& mapstring);
  // Deletes the targets of source record PrimaryId and map SQLName whose
  // primary-field value is no longer in the SQL result (TempXDS).
  void RemoveDeletedRows();

 private:
  // The result file of a post: the scheduler log, appended to, or the
  // target's "post.txt", made anew.
  void OpenPostReport(const std::string& transname, bool SchedulerLog);
  // One complete transaction of a post: the target marked with its source,
  // and with the map name when MarkMap, then saved; StepBetween steps pb
  // between the lookup and the save.
  void CompletePost(bool MarkMap, bool StepBetween);
  // The failure that ends a post, logged under Method; the message it is
  // passed on with.
  std::string EndPost(const std::string& Method, const std::string& Message);
  // Frees TempXDS. MainValidate may have opened it for the post's
  // parameters and keeps a pointer to it, which goes with it; the
  // destructor calls this, so no caller has to.
  void DropSource();
  // An entry of the column map ("target=source") as the entry step reads
  // it, parsed once per import; an entry without "=" is kept only to match
  // its line of CSFList.
  struct TMapEntry {
    std::string Line;     // as it stands in CSFList
    bool Mapped = false;  // holds a "="
    std::string Target, Source, Name, Key;  // Key: Target lower-cased
    bool Expr = false;                       // the source is "+expression"
    int Column = 0;                          // col_N: N
    bool HasColumn = false;
    int TargetRow = 1;  // the row the target names, for a source without groups
  };
  // How one reader takes the value of a map entry's source from its row,
  // and the name of the parser variable it registers the value under.
  using TEntryValue = std::function<std::string(const TMapEntry& entry, std::string& varName)>;
  // Where the grouping loop of a post stands.
  struct TPostWalk {
    bool first = true;
    std::string prev;
    int groupRow = 1;
  };
  // One source row of a post: its group value (read by Group when the post
  // groups) completes the group before it when it changes; without groups
  // every row is a transaction of its own.
  void PostRow(TPostWalk& Walk, int RowNo, bool NoGroup, const std::function<std::string()>& Group,
               const TEntryValue& value);
  // The end of the source completes the group still open.
  void PostLastGroup(const TPostWalk& Walk, bool NoGroup);

 public:
  // ---- end SQL results

  // ---- XML import (uImportXML.cpp)
  // True when the map was read and every record was inserted. Each record
  // is inserted in a database transaction of its own; a failed one is
  // rolled back alone and marked by an "error" child in the copy of the data
  // file saved in the start folder.
  bool XMLImport(const std::string& DataFile, const std::string& MapFile);
  bool ReadXMLMap(const std::string& MapFile);
  bool XMLDataIn(const std::string& DataFile);
  // "n", "d" or "c" by the database type of the column, asked without
  // reading rows; a database error is raised.
  std::string GetColumnType(const std::string& table, const std::string& column);
  // Every map entry checked, each failure reported; sets the column types.
  bool ValidateXMLMap();
  // The element after Node in document order, its ancestors kept in
  // Parents; nil after the last.
  IXMLNode NextXMLNode(const IXMLNode& Node);
  // "\" and the name of each ancestor from the document element down, then
  // "\" and the element's own name.
  static std::string XMLPath(const IXMLNode& Node);
  // ---- end XML import

  // ---- delimited file into a table (uImportTable.cpp)
  // True when the file exists and every loaded line was inserted. Each line
  // is inserted in a database transaction of its own; a failed line is
  // rolled back alone and marked in pktslist, which holds the file's lines
  // and is saved in the start folder when a line failed.
  bool CSVToTable(const std::string& Filename);
  // ---- end delimited file

  // ---- shared steps
  void ClearXMaps();
  void CreateDbCall();
  void WriteReport(const std::string& Line);
  void LogImportStart(const std::string& StructName, int64_t RecordId, TXDS* Source);
  void InsertImportException(int32_t RecordNo, const std::string& Msg);
  void UpdateImportDetails();
  bool Save();
  bool Validate();
  void BeforeSave() {}
  void FindExistingRecord();

  // ---- field readers of delimited text
  std::string GetDelimitedField(const std::string& Line, int N) const;
  std::string GetQuotedField(const std::string& Line, int N) const;
  static std::string DequoteField(const std::string& Text);
  std::string GetCSVValue(const std::string& FieldName);
  std::string GetExcelValue(const std::string& FieldName, TSqlDataSet& ds);

  // ---- counters and state read by callers and tests
  int32_t UpdLine() const { return updLine; }
  const std::string& RunId() const { return nowstrID; }
  TDbCall* Engine() const { return DbCall.get(); }

  // The creation texts of the two log tables for a database kind (compared
  // lower-cased); "" for a kind without one.
  static std::string DetailsTableSql(const std::string& dbType);
  static std::string ExceptionsTableSql(const std::string& dbType);

 private:
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  void LogError(const std::string& method, const std::string& message) const;
  void ResetCounters();
  void ApplyEntries(int GroupRow, bool NoGroup, bool MissingRaises, const TEntryValue& value);
  void Complete(bool ValidateOnly);
  // A line of group value `group`: a new value completes the group before it
  // and starts row 1 of the next.
  void NextGroupLine(const std::string& group, bool& first, std::string& prev, int& groupRow);
  // The end of the file completes the group still open, validated only or
  // saved.
  void CompleteLastGroup(bool ValidateOnly = true);
  // A transaction validated or saved: the engine emptied for the next one
  // and the transaction counted as new or updated.
  void CountAccepted(const std::string& TraceLine);
  // The caller's rollback after a failure under Method; a failing rollback
  // is logged too and does not hide the first failure.
  void RollBackLogged(const std::string& Method);
  // Takes the next line of a text reader: false for a blank line and for
  // the header line (the first line that is not blank, when there is one).
  bool TakeLine(const std::string& line, bool header, bool& headerSeen, bool secret);
  // How the text readers take an entry's value: by its column number.
  TEntryValue TextEntryValue(bool Delimited);
  // How the sheet readers take an entry's value: by its sheet column.
  TEntryValue SheetEntryValue(TSqlDataSet& ds);
  // The summary of a validate-only pass.
  void FinishValidationReport();
  // The validate-only pass found invalid records: raise, ask, or go on.
  bool GoOnAfterValidation();
  void StartReport();
  // The summary, after the lead lines, above the detail lines written so
  // far; appended below the run's lines in the scheduler log. Closes the
  // result file.
  void FinishReport(const std::vector<std::string>& Summary, bool SchedulerLog = false,
                    const std::vector<std::string>& Lead = {});
  void ReportRefusal(const std::vector<std::string>& Lines);
  void AppendPacket(const std::string& Text);
  void InsertImportDetails(const std::string& StructName, int64_t RecordId, const std::string& ParamDetails);
  void CreateLogTables(bool Details);
  bool IsMySql() const;
  int ColumnNumber(const std::string& Source) const;
  std::string ColumnValue(int Column, bool Delimited) const;
  void ShowOrRaiseMissing(const std::string& Name, bool Raise);
  // A mapped field hides its value (a password): its lines are not traced.
  bool MapHoldsSecret() const;
  // One row appended to table on q by Fill and inserted, in a database
  // transaction of its own when the caller holds none. A failure is logged
  // under Method and rolled back, the row dropped and its message put into
  // Msg; false then.
  bool InsertRow(TXDS& q, const std::string& table, const std::string& Method, const std::function<void()>& Fill,
                 std::string& Msg);

  // Set by FindExistingRecord: the transaction in hand updates a stored
  // record, and counts in updLine once it is saved or validated.
  bool FoundExisting = false;
  // The transaction in hand closes the source (the last group): its
  // validation failure is numbered by the last line read.
  bool LastGroup = false;
  // The target structure numbers no field automatically.
  bool NoAutoGenFields = false;

  std::vector<TMapEntry> Map;
  // The map parsed from CSFList, again only when CSFList changed.
  const std::vector<TMapEntry>& ParsedMap();
  // The first mapped entry whose target is FieldName (case-blind); nil
  // for none.
  const TMapEntry* FindEntry(const std::string& FieldName);
  int EntryColumn(const TMapEntry& Entry) const;

  // OneLine split where each field reader of delimited text splits it, each
  // way at most once per line: the fields between separators, and the
  // positions of the separator commas of quoted fields.
  std::vector<std::pair<size_t, size_t>> LineFields;
  std::vector<size_t> QuoteCommas;
  bool LineSplit = false, QuotesSplit = false;
  void NewLine(const std::string& Line);
  std::string LineValue(int Column, bool Delimited);
  // Both passes over a delimited file: the validate-only pass and the
  // import pass walk the lines alike and differ where ValidateOnly says.
  void WalkCSV(const std::string& Filename, const std::string& GroupField, const std::string& primaryfield,
               const std::string& hline, bool ValidateOnly);
};
