/*
 * Declares the parser class together with the signatures of the events through which its owner
 * takes part in an evaluation. An owner constructs the parser, sets the store data pointer and
 * assigns the events it supports, and only then runs expressions. Function calls come in by name
 * through CallFunction and reach the public methods or the events by way of the private
 * RunAppFunction; C++ code may also call the public methods directly. Store data, field widths and
 * the stock valuer are members shared between calls, so one parser holds the state of one
 * evaluation at a time.
 */
#pragma once
// TGelmarEVAL: the application parser. Every engine of the system creates
// its own over the run's provider. It is the expression engine extended by
// the application variables and the application functions, which read the
// transaction in memory (StoreData) and hand everything that belongs to a
// user interface or to the owner's transaction handling to the owner's
// events. A function whose event is unassigned does nothing and gives its
// empty result, so that the same stored expressions run unchanged in a
// scheduled run, where most events stay unassigned.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "expr/UParse.h"
#include "platform/xml/XmlDom.h"

// Forward declarations are enough for the pointers below, but code that destroys a unique_ptr to
// one of these types needs its full definition.
class TStoreData;
class TStringGrid;
class TValueStock;
class TXDS;

using TOnGetValue = std::function<void(const std::string& FieldName, int32_t Rowno,
                                       std::string& Value, double& IdValue)>;
using TOnGetSubValue =
    std::function<std::string(const std::string& Fieldname, int32_t RowNo, int32_t ParentRowNo)>;
using TOnSetValue =
    std::function<void(const std::string& FieldName, int32_t Rowno, const std::string& Value)>;
using TOnGetLedgerDetails = std::function<void(
    const std::string& Refno, TDateTime RefDt, const std::string& ChequeNo, TDateTime ChqDt,
    const std::string& BnkName, const std::string& t1narr, double trans1id,
    const std::string& Mname, std::string& ResultStr)>;
using TOnSetSequence = std::function<void(const std::string& sTransid,
                                          const std::string& FieldName, const std::string& Prefix)>;
using TOnReplaceTempTable = std::function<std::string(const std::string& s)>;
using TOnGetRCell = std::function<std::string(const std::string& ColName, int32_t RowNo)>;
using TonHidecolumn = std::function<void(const std::string& columnname)>;
using TonActivateTotal = std::function<void(const std::string& ordno, const std::string& active)>;
using TOnGetCell = std::function<std::string(const std::string& ColName,
                                             const std::string& RColName,
                                             const std::string& Rvalue)>;
using TOnGetSubTotal = std::function<double(const std::string& DetFldName, int32_t ParentRowNo)>;
using TOnGetSubDelimiterStr =
    std::function<std::string(const std::string& DetFldName, const std::string& Delimiter,
                              const std::string& Quoted, int32_t ParentRowNo)>;
using TOnFill = std::function<void(const std::string& xmlstring)>;
using TOnBulkPrinting = std::function<void(const std::string& sqlstring)>;
using TOnGetSubRow = std::function<int32_t(const std::string& Fieldname,
                                           const std::string& FieldValue, int32_t ParentRowNo)>;
using TOnSubSumTill = std::function<double(
    const std::string& ClassificationFld, const std::string& ClassificationValue,
    const std::string& CumulationFld, int32_t Rowno, int32_t ParentRowNo)>;
using TOnSubSum = std::function<double(const std::string& ClassificationFld,
                                       const std::string& ClassificationValue,
                                       const std::string& CumulationFld, int32_t ParentRowNo)>;
using TOnInitGrid = std::function<void(int32_t FrameNo)>;
using TOnDoFillGrid = std::function<void(const std::string& FgName)>;
using TOnRefreshFrame = std::function<void(int32_t FrmNo)>;
using TOnCreatePkt = std::function<void(const std::string& sTransid, const std::string& recid)>;
using TOnLoadAndSave =
    std::function<std::string(const std::string& pTransid, const std::string& pRecordid)>;
using TOnSaveTrans = std::function<std::string()>;
using TOnValidateTrans = std::function<std::string()>;
using TOnCopyTrans = std::function<void(double pRecordId)>;
using TOnCopyTransAndSave = std::function<void(const std::string& SrcTransid, double SrcRecid,
                                               const std::string& FldDets)>;
using TOnDupTrans = std::function<void(const std::string& sTransid, double sRecId,
                                       const std::string& tTransid, double tRecid)>;
using TOnLoadTrans = std::function<std::string(const std::string& Transid, double Recordid)>;
using TOnEndTrans = std::function<std::string()>;
using TOnWithTransSetValue =
    std::function<void(const std::string& FieldName, int32_t Rowno, const std::string& Value)>;
using TOnSetValidValue = std::function<std::string(const std::string& FldName, int32_t RowNo)>;
using TOnSetCaption = std::function<void(const std::string& FldName, const std::string& FldCaption)>;
using TOnRefreshField = std::function<std::string(const std::string& FldName, int32_t RowNo)>;
using TOnNewTrans = std::function<void()>;
using TOnSetTabStop = std::function<void(const std::string& FldList)>;
using TOnSetFont = std::function<void(const std::string& Fieldname, const std::string& Condition,
                                      const std::string& TrueStr, const std::string& FalseStr)>;
using TOnSetFieldStatus = std::function<void(const std::string& FldDet)>;
using TOnSetBtnStatus = std::function<void(const std::string& BtnDet)>;
using TOnSetDcStatus = std::function<void(const std::string& DcDet)>;
using TOnSendMail = std::function<std::string(IXMLNode XmlString)>;
using TFillOnLoad = std::function<void(const std::string& SQLText)>;
using TOnCallStoreDependency =
    std::function<std::string(IXMLDocument SXML, const std::string& Transid)>;
using TOnShowReport = std::function<void()>;
using TOnSendToSign = std::function<std::string(
    const std::string& Transid, const std::string& FormName, const std::string& FieldName)>;

// The unique_ptr members make the class non-copyable. The store data pointers are borrowed, so the
// owner must keep those objects alive, or set the pointers to null, for as long as expressions may
// run.
class TGelmarEVAL : public TEVAL {
 public:
  // Passes a null context on to the other constructor, so both register the same variables and
  // functions.
  explicit TGelmarEVAL(TQnProvider* QnPro);
  // Without a provider, on the given context (not owned), as TEVAL allows.
  TGelmarEVAL(TQnProvider* QnPro, TGeneralFunctions* context);
  // Must stay defined in the source file, where the types held by the unique_ptr members are
  // complete.
  ~TGelmarEVAL() override;
  // The password fields of the transaction it works on.
  bool IsSecretVar(const std::string& name) const override;

  // Runs the engine's own function first for every name, then the
  // application function of that name; failures are logged and swallowed
  // unless the action asks to raise.
  void CallFunction(const std::string& fname, const TParamArray& FParam, int32_t FParamCount,
                    std::string& Result) override;
  // The application functions' names (GetLength among them).
  bool AnswersItself(const std::string& fname) const override;

  // The stock valuer's cursor as the iview engine drives it: query mode at
  // Open, a reset before each grid fill.
  void SetStockQueryMode(bool value);
  void InitStock();

  // May be null: IsSecretVar tests the pointer before using it and reports no secrets without it.
  // Setting a new pointer neither frees nor alters the previous object.
  TStoreData* StoreData() const { return fStoreData; }
  void SetStoreData(TStoreData* value) { fStoreData = value; }
  // A second transaction kept apart from StoreData. Setting it has no effect on IsSecretVar, which
  // looks at StoreData alone.
  TStoreData* WithTransStoreData() const { return wStoreData; }
  void SetWithTransStoreData(TStoreData* value) { wStoreData = value; }

  // Adds the lower-cased field name to Varsused while FromDev is set.
  void MarkFieldUsed(const std::string& fieldname);

  // ---- transaction values and aggregates
  std::string GetValue(const std::string& pFieldname, int32_t RowNo);
  // An expression gets this overload when it gives a third argument, and the two-argument one when
  // that argument is empty.
  std::string GetValue(const std::string& pFieldname, int32_t RowNo, int32_t ParentRowNo);
  // RunAppFunction does not call this or the other methods with the SD suffix itself; it calls the
  // plainly named ones.
  std::string GetValueFromSD(const std::string& pFieldname, int32_t RowNo);
  double GetId(const std::string& pFieldName, int32_t RowNo);
  double GetIdFromSD(const std::string& pFieldname, int32_t RowNo);
  int32_t GetRow(const std::string& pFieldName, const std::string& Fieldvalue);
  // Chosen when the parent row argument is filled. The row found is returned as a number and
  // turned into text by RunAppFunction.
  int32_t GetRow(const std::string& pFieldName, const std::string& Fieldvalue, int32_t ParentRowNo);
  int32_t GetRowFromSD(const std::string& pFieldName, const std::string& Fieldvalue);
  int32_t GetRowCount(const std::string& pFieldName);
  int32_t GetRowCountFromSD(const std::string& pFieldName);
  std::string GetOld(const std::string& pFieldName, int32_t RowNo);
  double GetOldId(const std::string& pFieldName, int32_t RowNo);
  // The aggregates return doubles and RunAppFunction makes the text, so C++ callers get the number
  // without a round trip through a string.
  double Total(const std::string& PFieldName);
  double TotalFromSD(const std::string& PFieldName);
  double Sum(const std::string& ClassificationFld, const std::string& ClassificationValue,
             const std::string& CumulationFld);
  // Used when the expression fills the fourth argument. The parent row is a separate overload and
  // not a default value, so an absent parent row and row 0 remain distinct.
  double Sum(const std::string& ClassificationFld, const std::string& ClassificationValue,
             const std::string& CumulationFld, int32_t ParentRowNo);
  double SumFromSD(const std::string& ClassificationFld, const std::string& ClassificationValue,
                   const std::string& CumulationFld);
  double SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                 const std::string& CumulationFld, int32_t Rowno);
  // Mind the order of the two row numbers: the row up to which to sum comes before the parent row,
  // and in an expression they are the fourth and fifth arguments.
  double SumTill(const std::string& ClassificationFld, const std::string& ClassificationValue,
                 const std::string& CumulationFld, int32_t Rowno, int32_t ParentRowNo);
  double SumTillFromSD(const std::string& ClassificationFld,
                       const std::string& ClassificationValue, const std::string& CumulationFld,
                       int32_t RowNo);
  // GetMax and GetMin give an int32_t where Total and Sum give a double, so their results hold
  // whole numbers only.
  int32_t GetMax(const std::string& pFieldName);
  int32_t GetMaxFromSD(const std::string& pFieldName);
  int32_t GetMin(const std::string& pFieldName);
  int32_t GetminFromSD(const std::string& pFieldName);

  // ---- stock
  double GetCostRate(double ItemId, TDateTime DocDate, double IssueQty, const std::string& VMethod,
                     const std::string& plocid);
  // Takes its arguments in the same order as GetCostRate. GetClosingStock has no IssueQty, so in
  // an expression its VMethod is the third argument, where it is the fourth for the other two.
  double GetStockValue(double ItemId, TDateTime DocDate, double IssueQty,
                       const std::string& VMethod, const std::string& plocid);
  double GetClosingStock(double ItemId, TDateTime DocDate, const std::string& VMethod,
                         const std::string& plocid);

  // ---- formatting and numbers
  std::string FormatAmount(double Value, int32_t DecLen, const std::string& withComma,
                           const std::string& MillionRep, const std::string& NegativeRep,
                           const std::string& PositiveRep);
  // Shares the first four parameters with FormatAmount but not the last two. Both functions are
  // handed their fifth and sixth arguments by position, so an expression cannot swap one name for
  // the other without revising those.
  std::string FormatAccAmount(double Value, int32_t DecLen, const std::string& withComma,
                              const std::string& MillionRep, const std::string& MALIE,
                              const std::string& Rep);
  // This method and the three after it have no row in kAppFunctions, so they are not dispatched by
  // RunAppFunction under their own names. Giving one to expressions would take a row, a constant
  // and a case.
  std::string InsertCommas(const std::string& text, const std::string& MillionRep);
  std::string StripCommas(const std::string& text);
  std::string GetCommaItem(const std::string& text, int32_t k);
  std::string FormatValue(const std::string& value, int32_t Declen,
                          const std::string& ApplyCommas, const std::string& MillionRep);
  // An expression that omits the pad character gets a blank for c. MaxLength is passed on as read
  // from the argument, with no range check before the call.
  std::string LeftPad(const std::string& S, int32_t MaxLength, char c);
  std::string Pad(const std::string& S, int32_t MaxLength, char c);
  // The result stays a double despite the name, and RunAppFunction writes it with FloatToStr, so
  // it is not bound to the int32_t range.
  double Getinteger(double Value);
  int32_t GetLength(const std::string& value);
  int32_t GetMod(int32_t Value, int32_t Divisor);
  // RunAppFunction clears FieldWidth and FieldDec before this call and reads them after it, so
  // these members are the way to ask for fixed notation beside the returned number. A caller that
  // uses the method directly gets the bare double.
  double GetRoundOff(const std::string& ColumnName, const std::string& RowId, int32_t SumTill,
                     int32_t RoundTo);

  // ---- fields, variables and sequences
  std::string FieldChanged(const std::string& FieldName, int32_t RowNo);
  // The returned text becomes the value of setvalue in the expression. The order is name, row,
  // value, the same as in the OnSetValue event.
  std::string SetValue(const std::string& FieldName, int32_t Rowno, const std::string& Value);
  std::string SetSequence(const std::string& FieldName, const std::string& Prefix);
  std::string SetExtSequence(const std::string& sTransid, const std::string& FieldName,
                             const std::string& Prefix);
  std::string SendToSign(const std::string& TransId, const std::string& FormName);

  // ---- files, system, images, blocks
  void DoFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                   const std::string& Instructions);
  void BulkFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                     const std::string& Sql);
  // Takes no arguments from the expression. The state of a call lives in a TMassRun that is handed
  // from step to step, not in members of the parser.
  void DoMassUpdate();
  std::string GetAllValues(const std::string& FName, const std::string& Quoted);
  std::string GetDependency(const std::string& PFieldName);
  std::string RandomNo();
  void SaveImage(const std::string& transid, const std::string& fieldname, double recordid,
                 const std::string& filename);
  std::string GetSourceImage(const std::string& Transid, const std::string& ImgFldName,
                             double Recid);
  // The counterpart of WithTransaction, which has no method of its own: RunAppFunction serves that
  // name by firing OnLoadTrans directly.
  std::string EndWith();
  void SQLReSave(const std::string& SQLText);
  void FetchData(const std::string& FldName);

  // The application functions in registration order, with their result letters.
  struct AppFncDef {
    // Registered in this spelling but looked up in lower case, so it must be unique without regard
    // to case.
    const char* name;
    // Given to RegisterFnc unchanged; the table uses the letters n, c and s.
    char type;
  };
  // Public because the lookup map and the size check in the source file are not members of the
  // class. The array has no bound here, so other code cannot take its size and has to use
  // kAppFunctionCount.
  static const AppFncDef kAppFunctions[];
  static const int kAppFunctionCount;

 private:
  // fn is a position in kAppFunctions. The method does not catch errors from its branches, so it
  // relies on CallFunction around it to log them or pass them on.
  void RunAppFunction(int fn, const TParamArray& P, std::string& Result);
  void RegVarsFromSQL(const std::string& SQL);
  void WriteToFile(const std::string& P1, const std::string& P2, const std::string& P3);
  void FillTemplate(const TStringList& tmpl, TStringList& output, bool repeatFrames);
  void XRun(const std::string& P1);
  void SetSystemVar(const std::string& P1, const std::string& P2);
  void CreateWordDoc(const std::string& P1);
  // A path taken from data: in a service run only its base name, inside the
  // start folder; otherwise as given, kept inside the folders the run may use.
  std::string ServicePath(const std::string& path);
  // The steps of DoMassUpdate; a TMassRun holds one call's state.
  struct TMassRun;
  void MassReadSettings(TMassRun& run);
  void MassLoadStructure(TMassRun& run, const std::string& t);
  // This step and MassSetFlags are static and take the run as const, so they can read its settings
  // but cannot change them or reach the parser's members. The return value is separate from
  // newValue, which lets an empty new value be told from no change.
  static bool MassChangeProperty(const TMassRun& run, IXMLNode node, std::string& newValue);
  static void MassSetFlags(const TMassRun& run, IXMLNode node);
  void MassUpdateFields(TMassRun& run, const std::string& t, const std::string& f, bool haveValue,
                        const std::string& newValue);
  void MassSaveStructure(TMassRun& run, const std::string& s);

  // Starts out null, since the constructor creates only the stock valuer; code that uses it must
  // make sure it has been created.
  std::unique_ptr<TXDS> work;

  TStoreData* fStoreData = nullptr;  // not owned
  TStoreData* wStoreData = nullptr;  // not owned
  // Together with FieldDec this carries a display format out of GetRoundOff. A width below 1 means
  // no format, and the number is then written plainly.
  int32_t FieldWidth = 0;
  int32_t FieldDec = 0;
  std::string lastRandomNo;
  int32_t nownum = 0;
  // Exists for the whole life of the parser. The CheckStock branch renews its connection before
  // each use, with null when there is no zyv.
  std::unique_ptr<TValueStock> valuestock;

 public:
  TStringGrid* StringGrid = nullptr;  // the iview engine's; the parser never reads it
  TStringList GrandTotals;
  TStringList TotalsList;
  bool WorkOnStoreData = true;

  // The events start empty and may be assigned in any order before an expression needs them. Code
  // that fires one must test it first, because calling an empty std::function throws
  // std::bad_function_call.
  TOnGetValue OnGetValue;
  TOnGetSubValue OnGetSubValue;
  TOnSetValue OnSetValue;
  TOnGetLedgerDetails OnGetLedgerDetails;
  TOnSetSequence OnSetSequnce;
  // Copied into each TBOM that explodebom and preparebom create, without a test, so it can arrive
  // there empty. A handler assigned later is seen from the next such call on.
  TOnReplaceTempTable OnReplaceTempTable;
  TOnGetRCell OnGetRCell;
  TonHidecolumn OnHidecolumn;
  TonActivateTotal onActivateTotal;
  TOnGetCell OnGetCell;
  // Without a handler getsubtotal yields 0, so arithmetic in an expression still works.
  TOnGetSubTotal OnGetSubTotal;
  TOnGetSubDelimiterStr OnGetSubDelimitedStr;
  TOnFill OnFill;
  TOnBulkPrinting OnBulkPrinting;
  TOnGetSubRow OnGetSubRow;
  TOnSubSumTill OnSubSumTill;
  TOnSubSum OnSubSum;
  TOnInitGrid OnInitGrid;
  TOnDoFillGrid OnDoFillGrid;
  TOnRefreshFrame OnRefreshFrame;
  TOnCreatePkt OnCreatePkt;
  TOnLoadAndSave OnLoadAndSave;
  // The text the handler returns becomes the value of savetrans in the expression; OnValidateTrans
  // does the same for validatetrans.
  TOnSaveTrans OnSaveTrans;
  TOnValidateTrans OnValidateTrans;
  // Fired when copytrans has an empty second argument. With that argument filled
  // OnCopyTransAndSave is fired instead, so an owner that supports both forms must assign both.
  TOnCopyTrans OnCopyTrans;
  TOnCopyTransAndSave OnCopyTransAndSave;
  TOnDupTrans OnDupTrans;
  // Off by default, and then MarkFieldUsed returns at once and Varsused does not grow. It has to
  // be set before the expressions run whose fields are to be collected.
  bool FromDev = false;
  // Fired by WithTransaction with the transaction id and the record id. Its returned text is the
  // result of that function, and the record id is converted only when a handler is present.
  TOnLoadTrans OnLoadTrans;
  TOnEndTrans OnEndTrans;
  TOnWithTransSetValue OnWithTransSetValue;
  TOnSetValidValue OnSetValidValue;
  TOnSetCaption OnSetCaption;
  TOnRefreshField OnRefreshField;
  TOnNewTrans OnNewTrans;
  std::string BulkFileOutput;
  TOnSetTabStop OnSetTabStop;
  TOnSetFont OnSetFont;
  TOnSetFieldStatus OnSetFieldStatus;
  TOnSetBtnStatus OnSetBtnStatus;
  TOnSetDcStatus OnSetDcStatus;
  // Receives the root element of the XML given to SendMail. The document is held by a local
  // variable of that branch, so the handler should finish with the node before it returns.
  TOnSendMail OnSendMail;
  TFillOnLoad OnFillOnLoad;
  TOnCallStoreDependency OnCallStoreDependency;
  TOnShowReport OnShowReport;
  TOnSendToSign OnSendToSign;
};
