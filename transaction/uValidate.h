#pragma once
// TValidate: the fill-and-validate engine of one transaction. It computes
// every field of the transaction held in a TStoreData by the field's mode of
// entry, checks every value, keeps the parser's variables in step with the
// row being worked on, binds list and fill queries to the values in memory
// and answers the parser's SQL events. The bodies live in the uValidate*.cpp
// files by area:
//
//   uValidate.cpp        life, the current value
//   uValidateChecks.cpp  field entry and exit, the value checks, number formats
//   uValidateQuery.cpp   query binding, values for binding, the parser's SQL events
//   uValidatePick.cpp    pick lists, dynamic filters, tax formulas, field labels
//   uValidateWalk.cpp    the whole-transaction pass and the row bookkeeping
//   uValidateRefresh.cpp field refresh and dependent fields
//   uValidatePop.cpp     pop grids
//
// Values from the transaction never become SQL text: every marker of a list
// or fill statement is bound as a parameter of the value's type.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/uXDS.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "transaction/uStructDef.h"

class TDBManager;
class TQnProvider;
class TStoreData;
struct TFieldRec;
using PFieldRec = TFieldRec*;
class TGelmarEVAL;

struct TCompanySQL {
  std::string SQLText;
  bool AutoSelect = false, Refresh = false, Silent = false;
};
using PCompanySQL = TCompanySQL*;

using TExecuteFillGrid = std::function<void(int32_t FrameNo)>;

// The table-wide duplicate check of a text field (lower(F) = :S) reads the
// whole table where no index on lower(F) serves it. A caller that validates
// the same records twice with nothing but its own saves in between (the
// import: its validate-only pass, then the pass that saves) keeps the
// answers here: the second pass does not ask again for a value the first
// found nowhere, unless a record before it in the second pass carried a
// value the server could take for the same one. Only a clear answer is
// kept: a duplicate found in the first pass stops a service run's import
// before anything is saved, and saves can only add values.
class TDuplicateAnswers {
 public:
  // The first pass notes, the second reuses; Clear starts a first pass.
  bool Reuse = false;
  void Clear();
  // Whether the check of value (as bound) on table.column, the record
  // excluded (0: none), may be answered "no duplicate" without asking.
  // Called for every check of the second pass, before it is asked.
  bool KnownClear(const std::string& table, const std::string& column, const std::string& value, int64_t excluded);
  // A check of the first pass that found no duplicate.
  void NoteClear(const std::string& table, const std::string& column, const std::string& value, int64_t excluded);
  // A check of the second pass in another form (by id): the column's
  // values are then no longer known well enough to answer from.
  void NoteOtherForm(const std::string& table, const std::string& column);

 private:
  std::unordered_set<std::string> clear_, seen_, otherForm_;
};

class TValidate {
 protected:
  int64_t IdValue = 0;  // record id of the current value (source-key fields)
  std::string FieldValue;
  TXDSPtr WorkQuery;
  TXDSPtr RepExpr;
  TXDSPtr FromList;
  TXDSPtr fCheck;
  PCompanySQL CompanySQL = nullptr;
  int32_t FieldIndex = -1;
  int32_t LastRegisteredRow = 0;
  int32_t FCount = 0;
  TStoreData* fStoreData = nullptr;  // not owned
  std::string fSQLText;
  bool fAutoSelect = false;
  int32_t FrameNo = 0;
  bool fRefreshOnSave = false, fSilent = false;
  bool onsave = false;
  bool TrimRows = false;
  std::string FrameNames;
  TStringList RowList, ParentRowList;
  TStringList ParentList;
  double LastIdValue = 0;

 public:
  TQnProvider* zyv;  // not owned
  TXDS* XQuery = nullptr;  // the query the last QueryOpen worked on; not owned
  std::string SubTypeField = "*";
  std::string ErrorStr;
  bool Validation = true;
  bool Loading = false;
  bool forpicklist = false;
  TGelmarEVAL* Parser = nullptr;  // OwnParser, or a parser the owner shares
  TXDS* Query = nullptr;          // the field's list or fill query; not owned
  bool FreeParser = true;
  bool AutoAddToList = false;
  bool IsError = false;
  bool FromMap = false;
  int32_t ParentRowno = 0;
  int32_t SubFrameNo = 0;
  int32_t ParentFrameNo = 0;
  bool SubFormCall = false;
  bool ZeroValue = true;
  TStructDef* sdef = nullptr;  // not owned
  // The named queries of firesql, "Expr_" and the name the expression gave.
  std::vector<std::unique_ptr<TXDS>> QueryList;
  std::string DynamicSQL;
  TExecuteFillGrid ExecuteFillGrid;
  int32_t ValidRowPos = -1;
  int32_t CurRow = 0;
  int32_t ActualRowNo = 0;
  pFld fld = nullptr;
  TStringList ActualRows;
  TDateTime starttime = 0;
  std::string error_fieldname, error_row, error_value;
  bool InFrame = false;
  TStringList chgrowdcs, chgrownos;
  bool OnWebSave = false;
  bool DeleteRowOnError = false;
  std::string FldDependentFields;
  std::string WarningMsg;
  TStringList FillOnLoadFlds;
  bool FromADR = false;
  // Off where the record is only read, never saved (a mail's record): the
  // duplicate check against the table then asks the server nothing.
  bool CheckDuplicatesInTable = true;
  // Kept answers of the table-wide duplicate check; none: every check asks.
  TDuplicateAnswers* DuplicateAnswers = nullptr;  // not owned

  explicit TValidate(TQnProvider* QnPro);
  virtual ~TValidate();
  TValidate(const TValidate&) = delete;
  TValidate& operator=(const TValidate&) = delete;

  TStoreData* StoreData() const { return fStoreData; }
  // With an own parser the parser gets the store and sdef's provider too,
  // so sdef must be set first.
  void SetStoreData(TStoreData* Value);
  // Frees the own parser and works with the owner's from now on.
  void UseParser(TGelmarEVAL* shared);

  void FillFieldValue(const std::string& FieldName, int rowno);

  // ---- field entry and value checks (uValidateChecks.cpp)
  bool EnterField(const std::string& FName, int RowNo);
  bool ExitField(const std::string& FName, int RowNo, const std::string& FValue, int64_t Id);
  bool ValidateFieldValue(int row);
  bool CheckWidth();
  bool IsDuplicateInTable(int row);
  bool IsUniqueInGrid(int row);
  void PrepareAutoGen(int row);
  std::string FormatNumber(const std::string& s);
  std::string FormatNumber(const std::string& fieldname, const std::string& s);
  std::string FormatNumber(pFld tfld, const std::string& s);
  std::string FormatFixed(const std::string& s, int precision, int decimals);

  // ---- query binding and the parser's SQL events (uValidateQuery.cpp)
  // Binds and opens or executes Q for row RowNo; XQuery is Q afterwards.
  void QueryOpen(TXDS* Q, int RowNo);
  // The same; this form may put a new query in Q's place (XQuery is then the
  // new one), and fValue "~" opens a select page-wise. fName is not used.
  void QueryOpen(TXDSPtr& Q, int RowNo, const std::string& fName, const std::string& fValue);
  void ApplyDynamicSQL(TXDS* Q, int RowNo);
  void ApplyDynamicSQL(TXDSPtr& Q, int RowNo, bool recreate);
  // The value lists of s as parameters, which the next QueryOpen binds.
  std::string ReplaceListParams(const std::string& s);
  std::string GetValue(const std::string& FieldName, int rowno);
  std::string GetValueType(const std::string& name);
  std::string GetRelevantExpression(int PExpressionId);
  void ChangeSequence(const std::string& sTransid, const std::string& FieldName, const std::string& Prefix);
  void OnFireSql(const std::string& SQLName, const std::string& SqlText);
  void SQLGETValue(const std::string& SQLName, const std::string& FieldName, std::string& ResultStr);
  void OnFindRecord(const std::string& SQLName, const std::string& SearchField, const std::string& SearchValue,
                    std::string& resultstr);

  // ---- pick lists, dynamic filters, tax formulas, labels (uValidatePick.cpp)
  bool ValidatePickList(pFld fd, const std::string& Value, int rowno);
  std::string ApplyDynamicFilter(const std::string& SQL, const std::string& Value, TStringList* pickfields,
                                 int item);
  std::string EscapeFilterColons(const std::string& Value);
  std::string ApplyTaxFormula(pFld fld, int rowno);
  std::string GetFieldCaption(pFld fld, int rowno);
  std::string GetValidationMessage(const std::string& text, int rowno);

  // ---- the whole-transaction pass (uValidateWalk.cpp)
  // True when every field passed; false with ErrorStr set otherwise.
  bool FillAndValidate(bool TrimEmptyRows);
  void RegisterRow();
  void RegRow(int FrameNo, int RowNo);
  // 0 empty, -1 not empty but incomplete, 1 otherwise.
  int GetRowValidity(int Frameno, int RowNo);
  void SyncSubFrameParentRows();

  // ---- field refresh and dependent fields (uValidateRefresh.cpp)
  std::string RefreshField(const std::string& fname, int rowno);
  std::string RefreshField(pFld xfld, int rowno, bool depcall);
  // Empty on success, else the error text the store raises.
  std::string RefreshAutoGen(TXDS* ModTable, const std::string& FldName, const std::string& NewValue);
  void RegisterAfterSave();
  void AddModAutoGen(int RowNo);
  void RefreshNonSaveFields();
  void RefreshDependentFields(pFld xfld, int rowno);
  bool IsFieldEmpty(pFld xFld, int rowno);
  bool EmptyCheck(pFld xFld, int rowno);
  bool FieldParentsBound(pFld xfld, int rowno);
  // The field-at-a-time interface: each computes one field in one row and
  // answers its stored record. PrepareField answers nullptr when a fill
  // field's link field is missing, EvalExpression when the field has no
  // expression or its parents are not bound yet.
  PFieldRec PrepareField(pFld xfld, int RowNo);
  // For a selection field (not from a list, not a pick list): frec gives
  // the row and the value, none means row 1 and no value.
  PFieldRec LoadDropDown(pFld xfld, PFieldRec frec);
  PFieldRec EvalExpression(pFld xfld, PFieldRec frec);

  // ---- pop grids (uValidatePop.cpp)
  // A pop row is tied to its parent row by the pop frame's fields "sub" +
  // pop frame number + "_" + parent field name, which hold the parent row's
  // values; rows made by auto-fill may carry "sub" + frame + "_autofill" = "T".
  //
  // sList := tie field name=value of parent row rowno, one per parent field.
  void GetParentValue(int frmno, int rowno, const std::string& pFields, TStringList& sList);
  // ParentList := parent field name=value as pop row RowNo holds them.
  void GetPopParentValue(int FrameNo, int RowNo, const std::string& ParentField);
  // Comma list of the rows of frmno whose values match every pair of PList;
  // an empty PList matches no row.
  std::string GetActualRows(int frmno, const TStringList& PList);
  void SubmitParentValues(int RowNo);
  bool IsParentFieldsBound(int FrameNo, int Rowno);
  bool IsPopRowBound(int FrameNo, int RowNo);
  // Registers the parent row of pop row RowNo, or sets ErrorStr.
  void GetParentActiveRow(int RowNo, int PopIndex);
  int GetParentActiveRowNo(int RowNo, int PopIndex);
  // Position of RowNo among the pop rows of the parent row "activeprow"; 0 when not among them.
  int GetPopRowPosition(int RowNo, int PopIndex);
  // Deletes the pop rows of parent row RowNo of frame FrameNo.
  void DeleteDetailRows(int FrameNo, int RowNo);
  // Deletes the pop rows of the frame that have no parent row.
  void DeletePopRows(int PopFrmNo);
  // Relinks the pop rows tied to the old value of a parent field.
  void UpdatePopParentChanges(pFld pfld, const std::string& NewValue, const std::string& OldValue, int RowNo);
  // Firm bind: keeps the pop rows of parent row ParentRow (0: of every
  // parent row) in step with the auto-fill SQL. False with ErrorStr.
  bool FillPopup(int FrameNo, int ParentRow);
  // The same; a new row is filled field by field (columns, else expressions).
  bool FillPopupAll(int FrmNo, int rowno);
  // Replaces the pop rows of parent row rowno by the auto-fill result.
  bool PopupAutoFill(pPopgrid PopGrid, int rowno);
  void CopyAutoFillResult(TXDS& query, pPopgrid PopGrid);
  void RefreshPopRows(int FrameNo);

  // A fill grid whose rows the trim removes again would refill its frame at
  // every walk of it; past this many fills in one pass the pass fails.
  static constexpr int MaxFillGridRuns = 3;

 protected:
  TGeneralFunctions& gf() const;
  TDBManager& dbm() const;
  std::unique_ptr<TGelmarEVAL> OwnParser;

 private:
  // One marker of a dynamic statement as a parameter.
  struct TMarkerParam {
    std::string Name, Value, Type;
  };
  std::string MarkersToParams(const std::string& s, int RowNo, bool secondForm, std::vector<TMarkerParam>& binds);
  std::string Scan(const std::string& s, int RowNo, bool secondForm);
  void MarkerValues(const std::string& inner, int RowNo, bool secondForm, std::vector<TMarkerParam>& values);
  void BindParams(TXDS& Q, int RowNo, const std::vector<TMarkerParam>& binds);
  void RunQuery(TXDS& Q, bool paged);
  TXDS* FindExprQuery(const std::string& SQLName);
  void Trace(const std::string& s) const;

  // ---- the pass
  pfrm FrameOf(int FrameNo) const;
  int WalkGridFrame(int i, bool& ok);
  bool FieldStep(const std::string& name, int r, bool grid);
  void RegisterRowValues(pfrm fr, int RowNo);
  void DeleteTrimmedRow(pfrm fr, int r);
  std::string NoRowsMessage(pfrm fr) const;
  void StoreAndRegister(pFld f, int rowno, const std::string& v, int64_t id);
  std::string RefreshFromList(pFld f, int rowno, const std::string& stored);
  std::string RefreshFill(pFld f, int rowno, const std::string& stored, bool& missing);
  bool RefreshDependentRows(pFld dep, const std::string& table, TXDS* ModTable, std::string& result);
  // The list steps the refresh and the field-at-a-time operations share.
  TXDS* OpenList(pFld f, int rowno, const std::string& value);
  std::string ListDefault(pFld f, int rowno, TXDS* q, std::string value);
  std::string SelectInList(pFld f, TXDS* q, std::string value, bool autoselect, bool clearMissing);
  bool EvaluateField(pFld f, std::string& value);
  std::string Formatted(pFld f, const std::string& value);

  // ---- field entry steps
  bool IsOpenValue(pFld f, int RowNo) const;
  bool EvaluateInto(int handle, const std::string& text);
  void StoreCurrent(const std::string& FName, int RowNo);
  bool EnterSelect(const std::string& FName, int RowNo, bool& computed);
  bool EnterFill(const std::string& FName, int RowNo, bool& computed);
  bool InList(TXDS* q, int col, const std::string& value, pFld f) const;
  std::string SelectionError(const std::string& value, pFld f, int rowno);

  // ---- pop grids
  pPopgrid PopGridAt(int PopIndex) const;
  pPopgrid PopGridOfFrame(int FrameNo) const;
  pFld TieField(int PopFrame, const std::string& ParentField) const;
  pFld AutoFillMarker(pPopgrid p) const;
  bool ParentRowMatches(int row) const;
  int FindParentRow(int RowNo, int PopIndex);
  void LoadActualRows(pPopgrid p);
  void DeleteActualRows(int PopFrame);
  bool FirmBindFill(int FrmNo, int rowno, bool fieldByField);
  void FirmBindParentRow(pPopgrid p, int parent, int i, TXDS& q, bool params, bool fieldByField);
  void AddFirmBindRow(pPopgrid p, TXDS& q, int j, bool fieldByField);

  // Parameters made by the marker step (and by ReplaceListParams) that the
  // next QueryOpen binds.
  std::vector<TMarkerParam> pendingBinds;
};
