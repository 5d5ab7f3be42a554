#pragma once
// The values of one transaction of one structure while it is loaded, filled,
// validated, saved, deleted or cancelled: every value of every field in every
// row is one TFieldRec in the one flat list FieldList. The bodies live in the
// uStoreData*.cpp files by area:
//
//   uStoreData.cpp       life, value entry, look-ups, comparison, map hooks
//   uStoreDataRows.cpp   grid rows, sub-form rows, record-id lines, change notes
//   uStoreDataMap.cpp    the row map of an interactive client
//   uStoreDataLoad.cpp   table settings and the load of a stored record
//   uStoreDataSave.cpp   the save pass and the row writer
//   uStoreDataDelete.cpp delete and cancel of a stored record
//   uStoreDataIndex.cpp  the look-ups kept beside the lists
//
// Record ids are int64_t; their text is the integer. 0 means "not stored yet".
//
// The DataRows index of a field (the positions in FieldList of its values)
// lives in the shared structure definition: a second store over the same
// definition overwrites it, and positions are valid only until the next sort
// or removal. Every operation here that reorders the list rebuilds it
// (AfterSort); a store that shares its definition calls AfterSort before it
// relies on the index again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/uXDS.h"
#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"
#include "transaction/uStructDef.h"

class TGeneralFunctions;
class TQnProvider;
struct TStoreDataIndex;

// A value's row number. Every change of one is counted, process-wide, so
// that an index by row kept beside a list of values knows when a row moved
// behind its back; giving a new value its row is no change.
class TRowNo {
 public:
  TRowNo() = default;
  explicit TRowNo(int32_t v) : v_(v) {}
  TRowNo(const TRowNo&) = default;
  operator int32_t() const { return v_; }  // NOLINT
  TRowNo& operator=(const TRowNo& o) { return *this = o.v_; }
  TRowNo& operator=(int32_t v) {
    if (v != v_) {
      v_ = v;
      changes_.fetch_add(1, std::memory_order_relaxed);
    }
    return *this;
  }
  TRowNo& operator++() { return *this = v_ + 1; }
  TRowNo& operator--() { return *this = v_ - 1; }
  TRowNo& operator+=(int32_t d) { return *this = v_ + d; }
  TRowNo& operator-=(int32_t d) { return *this = v_ - d; }
  // The row of a value that is in no list yet: no change to count.
  void Start(int32_t v) { v_ = v; }
  static uint64_t Changes() { return changes_.load(std::memory_order_relaxed); }

 private:
  int32_t v_ = 0;
  static inline std::atomic<uint64_t> changes_{0};
};

// One value of the transaction.
struct TFieldRec {
  std::string TableName;  // upper case; empty for values that are not stored
  std::string FieldName;  // as entered
  std::string DataType;   // "c", "n", "d", "t" or "i", lower case
  TRowNo RowNo;           // from 1; 1 outside grids; -1 marks a deleted row; 0 at first
  std::string Value;
  int64_t IdValue = 0;  // record id of the chosen source record for source-key fields
  std::string OldValue;
  int64_t OldIdValue = 0;
  int32_t FrameNo = 0;
  int64_t RecordId = 0;   // of the data row holding the value; 0 until stored
  char PrimaryTable = 0;  // 'a' primary table, 'b' another table, 'x' a sub-form table
  int32_t Orders = 0;
  int32_t OldRow = 0;  // the row before its deletion
  bool SourceKey = false;
  int32_t ParentRowNo = 0;  // sub-form rows: the parent grid row; -1 when that row was deleted
  int32_t OldParentRow = 0;
  bool ZeroValue = true;   // false when "0" stands for a number entered empty
  bool AutoValue = false;  // computed by the fill-and-validate engine
  bool ClientNotify = false;
  pFld fld = nullptr;
  std::string webvalue;
};
using PFieldRec = TFieldRec*;

// One displayed row of an interactive client's grid.
struct TRowRec {
  int32_t FrmNo = 0;
  int32_t SgRow = 0;   // as the client's grid shows it
  int32_t PgRow = 0;   // as the client's page counts it; 0 when not set
  int32_t SdRow = 0;   // the stored RowNo; 0 when not set
  int32_t PPgRow = 0;  // sub-form rows: the page row of the parent row
};
using pRowRec = TRowRec*;

// What the master-detail maps read of a value.
struct TFieldData {
  std::string Value, OldValue, datatype, table;
  int64_t id = 0, oldid = 0;
};
using pFieldData = TFieldData*;

using TGetFieldData = std::function<void(const std::string& FieldName, int RowNo, pFieldData FieldData)>;
using TGetRowcount = std::function<int(int FrameNo)>;

// What the store uses of the transaction engine's master-detail maps, which
// live in a higher folder and implement this.
class TMDMapLink {
 public:
  virtual ~TMDMapLink() = default;
  TGetFieldData GetFieldData;
  TGetRowcount GetRowCount;
  bool NewTrans = false;
  // Reverses the postings of one stored row while its values are in place.
  virtual void DeleteRow(const std::string& TransType, int FrameNo, int RowNo) = 0;
  // Posts the document's rows (Delete: takes them back). The maps of the
  // transaction engine implement it; a link without posting refuses.
  virtual void Submit(const std::string& TransType, bool Delete);
};

using TRefreshAutoGen =
    std::function<std::string(TXDS* ModTable, const std::string& FieldName, const std::string& NewValue)>;
using TRefreshCurrencyFld = std::function<void(pFld cFld)>;

class TStoreData {
 public:
  // ---- virtual operations, in the system's slot order
  virtual void NewRecord();
  virtual void StoreRow(int Index);
  virtual void SetTransType(const std::string& Value);
  virtual void SetPrimaryTableName(const std::string& Value);
  virtual void StoreTrans();
  virtual void DeleteTrans(int64_t RecordId);
  TStoreData(TStructDef* Sdef, const std::string& pTransid);
  virtual void CancelTrans(const std::string& Rem);
  virtual ~TStoreData();
  TStoreData(const TStoreData&) = delete;
  TStoreData& operator=(const TStoreData&) = delete;

  // ---- properties
  const std::string& TransType() const { return fTransType; }
  const std::string& CompanyName() const { return fCompanyName; }
  void SetCompanyName(const std::string& Value);
  bool TrackChanges() const { return fTrackChanges; }
  void SetTrackChanges(bool Value) { fTrackChanges = Value; }
  const std::string& PrimaryTableName() const { return fPrimaryTableName; }
  int32_t siteno() const { return fsiteno; }
  void Setsiteno(int32_t Value);

  // ---- definition, names and tables
  TStructDef* structdef = nullptr;  // not owned
 private:
  std::string fTransType;
  std::string fCompanyName;  // schema name + ".", or empty
  std::string fPrimaryTableName;

 public:
  std::string OldCompanyName;

 protected:
  std::string TableName;

 private:
  std::string FirstTableName;
  bool first = false;
  std::string MasterTableName;

 public:
  std::string tables;  // "," + lower-case table list + ","
  std::string DetailTableName;
  pConnection connection = nullptr;
  std::string databasename;
  IXMLDocument xml;
  std::string UserName;
  int32_t UserId = 0;
  std::string OptionName;

 private:
  int32_t fsiteno = 0;

 public:
  bool DataClosed = false;

  // ---- datasets, made with the transaction type
 private:
  TXDSPtr DQLoad, DQLoadQualified, DQTrackFields;
  TXDSPtr QSeq, QLockSeq, Qupdseq;
  TXDSPtr work, historytable, xtemp, tlink, tparents, qpkt;

 protected:
  TXDSPtr ModTable;  // the data row being written

  // ---- values and rows
 public:
  TRecList<TFieldRec> FieldList;
  TStringList RecordIdList;

 private:
  TStringList RowCountList;

 public:
  TStringList SubFrames;        // sub-form frame numbers; filled by the owner
  TStringList SubFramesParent;  // their parent frames, at the same positions

 private:
  std::string ParentRowDefined;

 public:
  int32_t FieldOrder = 0;

 protected:
  pFld fld = nullptr;
  pRowRec RowRec = nullptr;

 public:
  TRecList<TRowRec> RowList;
  TStringList ins_del_rows;            // the row-change list
  TStringList subgrid_del_recid_list;  // the deleted-id list
  int64_t LastIdValue = 0;

  // ---- record identity
 private:
  int64_t RecId = 0;

 protected:
  int64_t NewRecId = 0;
  int64_t PrimaryTableId = 0;

 public:
  int64_t LastSavedRecordId = 0;
  bool NewTrans = false;
  int64_t MasterRecord = 0, SecondaryRecord = 0;
  int64_t MapParentRecordId = 0;

  // ---- generated documents
  std::string MapName;
  int64_t SourceId = 0;
  int64_t PublicSourceId = 0;

 private:
  int64_t SourcePrimaryId = 0;

 public:
  bool ChildTrans = false;
  bool EntryDocLoaded = false;
  std::string ChildDoc = "F";

  // ---- save and delete control, approval, cancel and deletion state
  std::string ControlField;
  std::string DeleteControl;
  int32_t Approval = 0, ApprovalNo = 0, MaxApproved = 0;
  std::string ApprovalStatus;
  bool ApprovalDefined = false;
  bool Cancelled = false, Deleted = false;
  std::string CancelRemarks;
  bool DataValidate = true;
  bool UndoAmendment = false;
  int32_t ParentControl = 0;
  std::string NoChange;

  // ---- probed columns of the primary table
 private:
  bool IsCreatedOnDefined = false, IsModifiedOnDefined = false, IsUserNameDefined = false, IsSiteNoDefined = false;

 public:
  bool IsTransidDefined = false, IsCancelDefined = false;

 private:
  bool HasSendToSite = false;

  // ---- bookkeeping of the written row
 public:
  std::string ModifiedOn, CreatedOn, CreatedBy, SUserName, SSiteNo, SModifiedOn;
  double timezone_diff = 0;  // days

  // ---- auto-numbers
 private:
  TStringList Autogentransid;

 public:
  TStringList AutogenFields, Prefixes, PrefixFields, AutoGenVals, AutoFields;
  std::string NoAutoGenStr;
  TRefreshAutoGen RefreshAutoGen;

  // ---- change history
 private:
  bool fTrackChanges = false;

 public:
  // Owned unless a detail structure took its parent's list in
  // (SetChildTrackListToParent).
  TStringList* tracklist = nullptr;
  TStringList* TrackFieldsList = nullptr;  // not owned
  bool DetailStruct = false;

 private:
  int32_t newvaluesize = 0, oldvaluesize = 0;

  // ---- outbound queue, sites and exchange
  bool IsInsertToOutbound = false;

 public:
  std::string tosites, SendTransid, SyncAction, data_exchange;
  bool IsFromWyr = false;

  // ---- attachments, images and workflow
  std::string Attachment_files;
  bool GridDc_Attach = false;
  bool HasWorkFlow = false;
  std::string ImgPath, ZyvImagePath;

  // ---- status lists
  TStringList StatusidFieldList, StatusflagFieldList, StatusidValuelist;

  // ---- callers' links and events
  TMDMapLink* MDMap = nullptr;  // not owned
  void* ProgressBar = nullptr;  // progress panel of an interactive client; nil in a scheduled run
  std::string Parent_Row_Field_Caption;
  bool webdata = false, ClientNotify = false;
  TRefreshCurrencyFld RefreshCurrencyFld;

  // ---- load, save, delete and cancel (uStoreDataLoad/Save/Delete.cpp)
  void LoadTrans(int64_t RecordId);
  void LoadChildTrans(const std::string& pMapName, int64_t pSourceId);
  void RemoveDeletedRows();
  void UpdateNonGridRecordId();
  void EndSave();
  // The server time the last save read for its created and modified stamps,
  // before the time-zone shift; false when it wrote no such stamp.
  bool PassServerTime(TDateTime& t) const;
  void StoreChildTrans(const std::string& pMapName, int64_t pSourceId, int64_t pSrcPrimaryId);
  void ShowProgress(const std::string& CStr);
  std::string CanDeleteTrans();
  static int CompareLoadOrder(const TFieldRec& a, const TFieldRec& b);
  static int CompareSaveOrder(const TFieldRec& a, const TFieldRec& b);

  // ---- auto-numbers (uStoreDataAutoGen.cpp)
  // The next number of the field with its prefix; OnlyGet shows it and
  // writes, locks and queues nothing. Empty without a definition or row.
  std::string GetLastNo(const std::string& FieldName, bool OnlyGet);
  void SetPrefix(const std::string& Transid, const std::string& FieldName, const std::string& Prefix);
  std::string GetUserActivePrefix(const std::string& transid, const std::string& fieldname);
  std::string GetActivePrefix(const std::string& transid, const std::string& fieldname);
  void NoAutoGen(const std::string& FieldName);
  void RemoveNoAutoGen(const std::string& FieldName);

  // ---- change history (uStoreDataHistory.cpp)
  void MakeList(bool TransDeleted);
  void SaveHistoryToTable(bool TransDeleted);
  void PrepareHistoryDetails(bool TransDeleted);
  // The cancel operation's entry (cancelled true).
  void SaveCancelHistory(bool cancelled, const std::string& Rem);

  // ---- outbound queue and site packets (uStoreDataOutbound.cpp)
  void SetRecid(int64_t rid);
  // Appends source and a line per value (name, frame, row, record id, value
  // and the field's rows) to "slist.txt" in the current folder.
  void SaveList(const std::string& source);

  // ---- value entry
  void SetFieldValue(const std::string& FieldName, const std::string& DataType, const std::string& TableName,
                     const std::string& Value, const std::string& OldValue, int RowNo, int64_t IdValue,
                     int64_t OldIdValue, int FrameNo, int64_t RecordId, bool SourceKey);
  void SubmitValue(const std::string& FieldName, int RowNo, const std::string& Value, const std::string& OldValue,
                   int64_t IdValue, int64_t OldIdValue, int64_t Recordid);
  void SubmitValue(pFld fp, const std::string& FieldName, int RowNo, const std::string& Value,
                   const std::string& OldValue, int64_t IdValue, int64_t OldIdValue, int64_t Recordid);
  void DirectSubmitValue(pFld fld, const std::string& Value, const std::string& OldValue, int RowNo, int64_t IdValue,
                         int64_t OldIdValue, int64_t RecordId);
  void SetRecFieldValue(const std::string& FieldName, const std::string& DataType, const std::string& TableName,
                        const std::string& Value, const std::string& OldValue, int RowNo, int64_t IdValue,
                        int64_t OldIdValue, int FrameNo, int64_t RecordId, bool SourceKey);

  // ---- look-ups (first match in list order, names case-blind)
  std::string GetFieldValue(const std::string& FieldName, int RowNo);
  std::string GetOldValue(const std::string& FieldName, int RowNo) const;
  PFieldRec GetFieldRec(const std::string& FieldName, int RowNo) const;
  // Through the field's DataRows index.
  PFieldRec GetFieldRec(pFld fld, int RowNo) const;
  int GetFieldIndex(const std::string& FieldName, int RowNo) const;
  int GetFieldFirstIndex(const std::string& FieldName) const;
  int GetRecIndex(const std::string& FieldName, const std::string& TableName, int64_t RecordId) const;

  // ---- list maintenance and comparison
  void ClearFieldList();
  void AfterSort();
  void InitRecordIds();
  bool IsTransChanged();
  void GetFieldData(const std::string& FieldName, int RowNo, pFieldData FieldData);
  // The value as traces show it: "****" for a password field.
  static std::string TracedValue(pFld f, const std::string& value);

  // ---- rows (uStoreDataRows.cpp)
  // Live rows of a frame, through the DataRows index; FrameNo must be a
  // frame of the structure (EListError otherwise).
  int RowCount(int FrameNo) const;
  // The highest row number of the frame, deleted rows below it or not.
  int GetRowCount(int FrameNo) const;
  int GetSubFormLastRow(int FrameNo, int ParentRowNo) const;
  int GetSubFormRowCount(int FrameNo, int ParentRowNo) const;
  void InsertRow(int FrameNo, int RowNo);
  void InsertFrameRow(int FrameNo, int Row);
  void AddGridRow(int FrameNo);
  void DeleteRow(int FrameNo, int Row);
  void DeleteRow(int FrameNo, int Row, bool init);
  // What DeleteRow(FrameNo, r) does for each r of Rows in turn, each number
  // as the deletions before it left the rows; the init form is
  // DeleteRow(FrameNo, Rows[0], init), then the rest without init. A plain
  // grid's rows go in one pass over the values.
  void DeleteRows(int FrameNo, const std::vector<int>& Rows);
  void DeleteRows(int FrameNo, const std::vector<int>& Rows, bool init);
  void DeleteSubFormRow(int FrameNo, int ParentRow, int Row);
  void DeleteSubFormBreakup(int FrameNo, int ParentRowNo);
  void SetParentRowNo(const std::string& FieldName, int RowNo, int ParentRowNo);
  void AddSubFormIdElement(const std::string& Fieldname, const std::string& DataType, const std::string& Value,
                           int64_t IdValue, int FrameNo, int Rowno, bool SourceKey);
  bool CheckIdFieldChanged(const std::string& idField, const std::string& value, int FrameNo, int Rowno,
                           int64_t idvalue, bool Sourcekey) const;
  // A currency amount: four decimals.
  double GetBreakupCumilation(int Frameno, int ParentRowno, const std::string& Fieldname);

  // ---- record-id lines and parent ids
  // One line: frame (3), row (5), record id (15), table; padding never cuts.
  std::string RecordIdLine(int FrameNo, int RowNo, int64_t RecordId, const std::string& Table) const;
  int64_t GetParentDocId(int FrameNo, int RowNo) const;
  int GetParentRowNo(int FrameNo, int64_t RecordId) const;
  void SetParentDocId(const std::string& TableName, int FrameNo);
  void SetChildTrackListToParent(TStringList* cTrackList);

  // ---- row map of an interactive client (uStoreDataMap.cpp)
  void AddRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  void AddStaticRowRec(int FrmNo, int SgRow);
  void InsertRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  void InsertStaticRowRec(int FrmNo, int SgRow);
  void SetRowRec(int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);
  void DeleteRowRec(int FrmNo, int SgRow);
  void DelRowRecWithSdRow(int FrmNo, int SdRow);
  void DeleteRowList(int FrmNo);
  void ClearRowList();
  int GetSubRowCount(int FrmNo, int PPgRow) const;
  int Sg2Pg(int FrmNo, int SgRow) const;
  int Pg2Sg(int FrmNo, int PgRow) const;
  int Pg2Sd(int FrmNo, int PgRow) const;
  int Sg2Sd(int FrmNo, int SgRow) const;
  int Sd2Sg(int FrmNo, int SdRow) const;
  int Sd2Pg(int FrmNo, int SdRow) const;
  int PrPg2Sd(int FrmNo, int PPgRow, int PgRow) const;
  pRowRec CurrentRowRec() const { return RowRec; }

  // Record ids in the text form values and messages carry.
  static std::string IdToStr(int64_t id);

 protected:
  TGeneralFunctions& gf() const;
  int64_t GetRowRecordId(int FrameNo, int RowNo) const;
  // Called by the save for the stored value at Index that has a parent row.
  void SubmitParentRecordId(int Index);
  // The load order: FrameNo, RowNo, Orders; then AfterSort.
  void SortLoadOrder();

 private:
  int GetTableFieldIndex(const std::string& FieldName, const std::string& TableName, int RowNo) const;
  // A position of a DataRows index, read in every look-up through it.
  static int DataRowPosition(const std::string& text);
  void ClearDataRows();
  bool DataRowsCurrent() const;
  void AddDataRow(pFld f, int Index);
  void CheckCurrencyDecimals(const std::string& Value);
  void FreeQueries();
  void LoadStructControls();
  bool IsSubFrame(int FrameNo) const;
  int SubFrameParent(int FrameNo) const;
  std::string NumberText(const std::string& Value, bool alwaysRemoveSeparators) const;
  void AddInsertedRow(int FrameNo, int RowNo);
  void AddDeletedRecordId(const std::string& RecordId, const std::string& FrameNo);
  void AddDeletedRecordIds(const std::vector<std::string>& RecordIds, const std::string& FrameNo);
  // The load order alone: true when the fields' DataRows followed the
  // values, false when an AfterSort is still owed.
  bool PutInLoadOrder();
  // false: the rows are for DeleteRow one by one.
  bool DeleteRowsAtOnce(int FrameNo, const std::vector<int>& Rows);
  void NoteDeleted(int FrameNo, const std::string& item);
  // inLoadOrder: the list is known to be in load order with its DataRows
  // written, so the sort is spared.
  void DeleteRowValues(int FrameNo, int Row, std::vector<std::pair<int, int>>& reported, bool inLoadOrder = false);
  int GetRowRecIndex(int FrmNo, int SgRow) const;
  void TraceRowRec(const std::string& head, int FrmNo, int SgRow, int PgRow, int SdRow, int PPgRow);

  std::unique_ptr<TStringList> ownTracklist;

  // ---- the look-ups kept beside the lists (uStoreDataIndex.cpp)
  mutable std::unique_ptr<TStoreDataIndex> lookups;
  // Current with FieldList: made again when the list moved behind it.
  TStoreDataIndex& ValueIndex() const;
  // After this store added FieldList's last value.
  void IndexAppended();
  // After row numbers, names or the order of values changed in place.
  void IndexMoved() const;
  // The first position of the name and row that accept takes, -1 when none.
  int IndexedPosition(const std::string& FieldName, int RowNo,
                      const std::function<bool(const TFieldRec&, int)>& accept) const;
  // A DataRows list in ascending plain positions, as AfterSort writes it and
  // the appends of new values keep it.
  bool DataRowsAscending(const TStringList& rows) const;
  // In an ascending list.
  static bool HasDataRow(const TStringList& rows, int pos);
  bool ParentIdsIndexed() const;
  // The row counts, emptied when the list or a row number moved since they
  // were counted.
  TStoreDataIndex& CurrentCounts() const;
  // The live values of f through its DataRows, counted again only when
  // they changed.
  int LiveDataRows(pFld f) const;
  void AddCountedDataRow(pFld f, TStringList& rows, const std::string& pos, int Index);
  // After a row deletion marked [marked, markedEnd) in a list in load order
  // and moved nothing else out of it; maxRow: each frame's highest row now.
  // live: each field's live values when the caller counted them.
  void NoteDeletedBlock(int frameStart, int liveStart, int marked, int markedEnd, std::map<int, int> maxRow,
                        const std::vector<std::pair<const TFld*, int>>* live = nullptr);
  // Puts the block the last deletion marked in its place and moves the
  // fields' DataRows with it; false when the list moved since.
  bool MergeDeletedBlock();

  // ---- load (uStoreDataLoad.cpp)
  bool IsOutboundTrans();
  void LoadIntoDataSet(int start);
  std::string GetValueFromTable(int row);
  void LoadNoSaveFields();
  int GetStoredParentRowNo(int FrameNo, int RowNo) const;
  bool IsBlankDate(const std::string& s) const;
  void LoadTableGroup(int& i);
  std::string LoadSelect, LoadFrom, LoadWhere, LoadOrder;
  pFld loadfld = nullptr;  // the field being loaded

  // ---- save (uStoreDataSave.cpp)
  void CloseRow(const std::string& lastFieldName, int row);
  void WriteValue(TFieldRec& v);
  void StoreRowBookkeeping(const TFieldRec& v);
  bool HasColumn(const std::string& name) const;
  std::string DateTimeShifted(const std::string& text) const;
  std::string ServerTimeText() const;
  void UpdateAutoGenRecordId(int row);
  int64_t GetTableFirstRecordId(const std::string& table) const;
  void AddFrameLines();
  void PointMapAtStore();
  // A row of ModTable that this pass started and has not posted yet; the
  // writer's own inserting flag survives a post and cannot tell.
  bool rowStarted = false;
  mutable std::string passServerTime;
  mutable TDateTime passServerNow = 0;
  // Columns of the tables this store wrote, by upper-case table name, read
  // under the manager's TableChanges count columnsReadAt; rowColumns points
  // at the current row's when it is known.
  std::map<std::string, std::vector<std::string>> newRowColumns;
  std::map<std::string, std::vector<std::pair<std::string, TFieldType>>> newRowTypes;
  int64_t columnsReadAt = -1;
  // The sequence table and type whose rows were read, also when there were
  // none; "" before the first read.
  std::string autoGenReadFrom;
  const std::vector<std::string>* rowColumns = nullptr;

  // ---- seams of the subsystems that the save, delete and cancel reach
  // (auto-numbers, images, record trees, site packets, outbound queue,
  // change history); each refuses clearly when a document needs it.
  void LoadAutoGenFields();
  void CheckUniqueAutoGen();
  std::string GetPrefixFieldValue(const std::string& field, const std::string& spec, const std::string& transid,
                                  bool OnlyGet, int digits);
  TQnProvider& SeqProvider() const;
  TXDS& SeqQuery(TXDSPtr& q);
  const std::string& SeqKind() const;
  // The sequence table's name as statements use it, without the schema.
  std::string SequenceTable();
  std::string SeqCondition(TXDS& q, const std::string& transid, const std::string& field) const;
  std::string LockedSelect(const std::string& table, const std::string& where) const;
  std::string ProvisionalNumber();
  void QueueAutoGen(const std::string& field, const std::string& prefix, const std::string& prefixField,
                    const std::string& memNo, bool active);
  void Refresh(const std::string& field, const std::string& number);
  void SendPackets();
  void DeleteRowImages();
  std::string GetImageFileList(const std::string& value) const;
  static int CountImageMarks(const std::string& s);
  std::string ImageTable(const std::string& field) const;
  void DeleteImageRow(const std::string& field, const std::string& name);
  void AddSendPacket(int site);
  std::string HistoryTable() const;
  std::string HistoryValue(const TFieldRec& v, const std::string& value) const;
  bool IsTracked(const TFieldRec& v) const;
  bool ValueChanged(const TFieldRec& v) const;
  int HistoryRow(const TFieldRec& v) const;
  std::string HistoryHead();
  int LastModNo();
  bool AmendmentRecorded();
  void EnsureTrackList();
  void AddTrackEntry(int Index);
  // Index -1: the row of a new transaction.
  void AddHistoryRow(int Index, int ModNo, bool TransDeleted);
  void DeleteImages();
  void SaveImageField(const TFieldRec& v);
  void UpdateTreeLinks(const std::string& action);
  void SendToSites(TSend kind);
  void InsertinOutboundTable(const std::string& transid, int64_t recid);
  // The value of the field in row 1 as the lock checks read it.
  int ReadParentControl();
};
