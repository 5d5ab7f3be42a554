#pragma once
// TEVAL: the engine of the platform's expression language. Every engine of
// the system creates its own over the run's provider. It owns a table of
// named, typed variables, the registry of callable functions and the working
// state of the scanner and evaluator. Stored expressions in customers'
// definitions depend on the exact behaviour of this scanner and evaluator,
// quirks included (a leading "-" is a binary minus with no left value, the
// comparisons bind tighter than "+", number literals set no type), so the
// algorithm is kept as the system has it rather than as a cleaner parser.
//
// The bodies live in the UParse*.cpp files by area:
//   UParse.cpp          construction, variables, registry, emptiness tests
//   UParseEval.cpp      scanner, call reduction, Evaluate, VarsUsedInExpr
//   UParseOperators.cpp infix to postfix, postfix evaluation, operators
//   UParsePrepared.cpp  Prepare / EvalPrepared, PreparedNames
//   UParseScripts.cpp   EvalExprSet / EvalExps
//   UParseScriptPlan.cpp the prepared form of a script line's expression
//   UParseFunctions.cpp the dispatcher CallFunction, argument readers and
//                       the functions that belong to the evaluator itself
//   UParseDates.cpp     date and time functions
//   UParseText.cpp      text and number functions, padding
//   UParseWords.cpp     amounts in words
//   UParseCipher.cpp    digest and cipher functions
//   UParseSql.cpp       SQL lookups, brace and parameter binding, bulk
//                       execution, table construction, stored procedures
//   UParseSqlPost.cpp   planning trigger, posting to tables, tree check,
//                       result files and exports, dependencies, auto-numbers
// UParseFunctionTable.h lists the engine's functions and which file runs them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

class TQnProvider;
class TGeneralFunctions;
class TXDS;
struct TAutoGenRec;
struct TExprPlan;
struct TExprProgram;
struct TScriptPlan;

// A failure of the expression scanner itself ("Invalid expression", an
// unclosed argument list, too many arguments, ...).
class EParserError : public Exception {
 public:
  using Exception::Exception;
};

// The 20 argument texts of one call, numbered 1 to 20 as the language does.
// Reading or writing outside 1..20 raises EParserError.
struct TParamArray {
  static constexpr int Size = 20;
  std::array<std::string, Size> items;
  std::string& operator[](int k);
  const std::string& operator[](int k) const;
};

// One registered function, or one pending call.
struct TFunctions {
  std::string Fname;  // lower case
  char FType = 's';   // result type letter
  TParamArray FParam;
  int32_t FParamCount = 0;
  int32_t FParamIndex = 1;  // slot receiving the next argument
};
using PFunctions = TFunctions*;

// One postfix list or one recorded call of a prepared expression.
struct TPrep {
  int32_t num = 0;
  int32_t pIndex = -1;
  PFunctions FCall = nullptr;        // not owned for a list record; owned (CallRec) for a call
  std::unique_ptr<TFunctions> CallRec;
  std::unique_ptr<TStringList> ExprList, ExprTypeList, OrgList;  // none in a call record
  std::string TypeString;
  // Variables registered when the names of this record were last bound:
  // variables are never removed, so no new binding can appear before more
  // are registered.
  int32_t BoundVarCount = -1;
  // The variable of each "v" item, read from its text when the names were
  // bound (kVarIndexUnread: the text is no number and is read at every run,
  // failing as it does).
  static constexpr int32_t kVarIndexUnread = -2;
  std::vector<int32_t> VarIndex;
  // The items of ExprList and the first letters of their types, taken when
  // the names were bound (the list keeps its items where they are).
  std::vector<std::string*> ItemAt;
  std::string ItemType;
  // The numbers of the items whose text no run changes, read when the
  // names were bound with the separators of that time.
  std::vector<double> ItemNumber;
  std::string ItemNumberKnown;  // 'T' where ItemNumber holds the number
  std::string NumberSeparators;
  // A call record's place holder in the lists that take its result, and
  // where it was found in them when the lists last changed.
  std::string Marker;
  bool MarkerKnown = false;
  std::vector<std::pair<TPrep*, int32_t>> MarkerPlaces;
  // A call record's function in the engine's own table (-1: a subclass's),
  // found at its first run.
  int32_t FnNumber = -2;
  // The engine's own function that a call record runs without going
  // through CallFunction, and for an argument list the one its call runs so
  // (-1: none), found at the record's first run.
  int32_t DirectFn = -2;
  // The separators' generation in which NumberSeparators was last found
  // to be the engine's (TEVAL::CheckSeparators).
  uint64_t SeparatorsGeneration = 0;
};

using TOnSQLGet = std::function<void(const std::string& SQLName, const std::string& FieldName,
                                     std::string& ResultStr)>;
using TOnFireSql = std::function<void(const std::string& SQLName, const std::string& SqlText)>;
using TOnFindRecord =
    std::function<void(const std::string& SQLName, const std::string& SearchField,
                       const std::string& SearchValue, std::string& found)>;
using TOnSetProgress = std::function<void(const std::string& s)>;
using TOnDOMRP = std::function<void(const std::string& sdate, const std::string& edate)>;
using TOnDisplayMessage =
    std::function<void(const std::string& s, const std::string& HideStatusBar)>;
using TOnSQLPost = std::function<std::string(
    const std::string& SQLText, const std::string& Target, const std::string& GroupField,
    const std::string& PrimaryField, const std::string& SQLName)>;
using TOnExportSQL = std::function<void(
    const std::string& SQLText, const std::string& FormatString, const std::string& FileName,
    const std::string& Delimiter, const std::string& withheader)>;
using TOnPostFromIview =
    std::function<std::string(const std::string& Target, const std::string& GroupField,
                              const std::string& PrimaryField, const std::string& Map)>;
using TOnDownLoadAttachment =
    std::function<void(const std::string& Transid, const std::string& RecordId,
                       const std::string& AttachmentNames, const std::string& FilePath)>;

class TEVAL {
 public:
  // QnPro may be null (tests, benchmarks, engines without a database): the
  // engine then works on a context of its own with the default settings and
  // writes no error trace lines or error-log lines that need a provider.
  explicit TEVAL(TQnProvider* QnPro);
  // Without a provider, on the given context (not owned; it must outlive the
  // engine), so that a caller can prepare the context's settings and
  // application variables first. A null context means the engine's own.
  TEVAL(TQnProvider* QnPro, TGeneralFunctions* context);
  TEVAL(const TEVAL&) = delete;
  TEVAL& operator=(const TEVAL&) = delete;
  virtual ~TEVAL();

  // ---- virtual slots
  // Runs a registered function; a name nobody handles leaves Result as it is
  // (empty). Subclasses run this one first, then their own names.
  virtual void CallFunction(const std::string& fname, const TParamArray& FParam,
                            int32_t FParamCount, std::string& Result);
  // The scanner's variable test for the token just finished (at ExpIndex).
  virtual bool IsVariable(const std::string& token);
  // A variable whose value is a secret (a password field's): traces show
  // "****" for it and for any result it went into.
  virtual bool IsSecretVar(const std::string&) const { return false; }
  // True when this engine's CallFunction answers the engine's own function
  // fname (lower case) otherwise than the engine does. A prepared call runs
  // some of the engine's functions straight from the preparation; a name
  // the subclass answers itself goes through CallFunction every time. A
  // subclass that does not override this is taken to answer every name.
  virtual bool AnswersItself(const std::string& fname) const;

  // ---- variables
  // A writer that sets some variables again and again before anything
  // reads them (the iview's totals, on every row) may hold those writes
  // back: it names itself in PendingWrites, and every entry that reads
  // variables, or writes one it holds, first has it make them. Flush is
  // called with PendingWrites already cleared.
  class TPendingWrites {
   public:
    virtual ~TPendingWrites() = default;
    virtual void Flush(TEVAL& e) = 0;
    virtual bool Holds(int32_t posn) const = 0;
  };
  TPendingWrites* PendingWrites = nullptr;
  void FlushPendingWrites() {
    if (!PendingWrites) return;
    TPendingWrites* p = PendingWrites;
    PendingWrites = nullptr;
    p->Flush(*this);
  }
  int32_t RegisterVar(const std::string& VarName, char VarType, const std::string& Value);
  void SetVarValue(int32_t posn, char VarType, const std::string& value);
  std::string GetVarValue(const std::string& VarName);
  // The place of a variable in Varlist, the case of the name ignored; -1
  // when there is none.
  int32_t IndexOfVar(std::string_view VarName);
  std::string IsEmpty(const std::string& value);
  std::string IsEmptyValue(const std::string& Value, const std::string& DataType);
  std::string IsVarEmpty(const std::string& VarName);
  std::string GetNumber(const std::string& s);
  void Assign(TEVAL* source);

  // ---- function registry
  void RegisterFnc(const std::string& FncName, char FncType);
  PFunctions FindFunction(const std::string& name);

  // ---- evaluation
  // True with the result in Value and ExpressionType; False with ErrorMsg.
  // Raises when the context's ErrorInActionExecution is set afterwards.
  bool Evaluate(const std::string& Expr);
  std::string VarsUsedInExpr(const std::string& Expr, TStringList& varnames);
  bool IsNumericLiteral(const std::string& token);

  // ---- prepared expressions
  int32_t Prepare(const std::string& Expr);
  bool EvalPrepared(int32_t handle);
  // The argument slots (from 1) of a function, lower-case name, that take a
  // field name as text.
  using TFieldArgSlots = std::function<std::vector<int>(const std::string& fname)>;
  // What the prepared expression handle refers to, read from its parsed
  // form without running anything (every branch counts): the variables, and
  // the constant text arguments at the slots fieldArgs gives. Lower-cased,
  // each once, variables first.
  std::vector<std::string> PreparedNames(int32_t handle, const TFieldArgSlots& fieldArgs) const;
  bool IsFunctionUsed(const std::string& s);
  void ClearPrepList();

  // ---- scripts
  void EvalExprSet(int32_t startpos);
  void EvalExps(TStringList* slist);
  // Script texts prepared on this engine so far (a text run again is not
  // prepared again while it is kept).
  int32_t ScriptsPrepared() const { return scriptsPrepared_; }

  // ---- operators (also used by the function library)
  std::string EvalTokenList(TStringList& tokens, TStringList& types);
  void InfixToPostfix(TStringList& tokens, TStringList& types);
  std::string EvalPostfix(TStringList& list, TStringList& types);
  int InPrecedence(const std::string& token);
  int StackPrecedence(const std::string& token);
  bool IsOperatorToken(const std::string& token);
  std::string ApplyOperator(const std::string& L, const std::string& R, const std::string& op,
                            char type);
  std::string EvaluatePower(double a, double b);
  std::string AbsValue(const std::string& s);
  std::string RemoveSpaces(const std::string& s);
  double Val(const std::string& StrNum);

  // ---- argument readers of the function library. Each raises the reader's
  // EConvertError, which ends the evaluation, unless a function guards it.
  // A date alone in the order of the short date format; nothing after it.
  TDateTime ReadDateArg(const std::string& s);
  // A date, a time, or a date followed by a time.
  TDateTime ReadDateTimeArg(const std::string& s);
  // A plain decimal integer with an optional sign, 32 bits.
  int32_t ReadIntArg(const std::string& s);
  // A number in the run's format settings, digit-group separators refused.
  double ReadNumberArg(const std::string& s);

  // ---- date and time functions
  std::string DTOC(TDateTime PDate);
  std::string CMonthYear(TDateTime Dt);
  TDateTime CTOD(const std::string& PDate);
  TDateTime AddToDate(TDateTime Dt, int32_t count);
  std::string MandY(TDateTime PDateTime);
  double DaysElapsed(const std::string& D1, const std::string& D2);
  double TimeElapsed(const std::string& T1, const std::string& T2);
  std::string AddToTime(const std::string& Timestr, double AddTime);
  TDateTime AddToMonth(TDateTime Dt, int32_t N);
  TDateTime LastDayOfMonth(TDateTime Dt);
  TDateTime ValidEncodeDate(int32_t y, int32_t m, int32_t d);
  int32_t Days360(TDateTime StartDate, TDateTime EndDate, const std::string& Method);
  int32_t NetWorkDays(TDateTime StartDate, TDateTime EndDate, int32_t Holidays,
                      const std::string& Method);

  // ---- text and number functions
  std::string Upper(const std::string& Str);
  std::string Lower(const std::string& Str);
  std::string SubStr(const std::string& S, int32_t Sposn, int32_t Num);
  std::string Stuff(const std::string& Str1, const std::string& Str2, int32_t P);
  std::string GetLength(const std::string& s);
  std::string ExtractNum(const std::string& s);
  std::string FindAndReplace(const std::string& S, const std::string& FindWhat,
                             const std::string& ReplaceWith);
  std::string Str(double Num);
  double Round(double Num, int32_t D);
  double Rnd(double Frm, int32_t RV);
  std::string IIF(const std::string& BoolExpression, const std::string& True_Res,
                  const std::string& False_Res);
  std::string Eval(const std::string& Expr);
  int32_t ZyvCeil(double val);
  int32_t ZyvFloor(double val);
  std::string Lpad(const std::string& str, int32_t Width, char padChar);
  std::string Rpad(const std::string& str, int32_t Width, char padChar);

  // ---- amounts in words
  std::string AmtWord(double Act_Num);
  std::string CurrAmtWord(double Act_Num, const std::string& CurcyName,
                          const std::string& SubCurcyName, bool MRep, int32_t DecWidth);
  std::string NumberToWordsIndian(const std::string& s);
  std::string NumberToWordsMillions(const std::string& s);

  // ---- digest and cipher
  std::string ConvertMD5(const std::string& s);
  std::string EncryptString(const std::string& s);
  std::string DecryptString(const std::string& s);

  // ---- SQL lookups and binding
  void FireSQL(const std::string& SQLName, const std::string& SqlText);
  void SQLGet(const std::string& SQLName, const std::string& FieldName, std::string& ResultStr);
  void FindRecord(const std::string& SQLName, const std::string& SearchField,
                  const std::string& SearchValue, std::string& found);
  std::string GetDelimitedStr(const std::string& sqltext, const std::string& fieldname,
                              const std::string& delimiter);
  void SQLRegVar(const std::string& SQLText, const std::string& Direct);
  void ReplaceParams(TXDS& Q);
  std::string ReplaceBraceVars(const std::string& text);

  // ---- database functions
  std::string BulkExecute(const std::string& s);
  void ConstructTable(const std::string& s, const std::string& tablename);
  bool TableFound(const std::string& tablename, TXDS& q);
  std::string doStoredProc(const std::string& name, const std::string& invars,
                           const std::string& outvars);
  void DoMRP(const std::string& sdate, const std::string& edate);
  void PostToTable(const std::string& tables, const std::string& searchfields,
                   const std::string& noappend);
  std::string VerifyTree(const std::string& treename);
  std::string SaveSqlResult(const std::string& sqltext, const std::string& filename,
                            const std::string& delimitchar);
  void ExportSQL(const std::string& SQLText, const std::string& FormatString,
                 const std::string& FileName, const std::string& Delimiter,
                 const std::string& withheader);
  void SetDeps(const std::string& table);

  // ---- auto-numbers
  void AutoGenPost(TAutoGenRec* arec, TQnProvider* zyv);
  std::string GetSequenceNumber(TAutoGenRec* arec, TQnProvider* zyv);
  std::string GetPrefixFieldValue(TAutoGenRec* arec, TQnProvider* zyv);
  // The parent's number: the Value of the first record of the context's
  // AutoGenData with arec's parent transaction and field; Result is left as
  // it is when none matches.
  void AutoGenLookup(const TAutoGenRec& arec, std::string& Result);

  // The context object (the provider's, or the engine's own without one).
  TGeneralFunctions& gf() { return *gf_; }

  // ---- fields
  TQnProvider* zyv;
  TStringList Varlist, ValueList;
  std::string VarTypeStr, ZeroValue;
  std::string LastVarType;
  TStringList Varsused;
  std::vector<std::unique_ptr<TFunctions>> ValidFncList;

  // scanner and call state
  std::string Expression;
  TStringList ExpList, ExpTypeList;
  int32_t ExpIndex = 0, ExpStrPos = 0, StrCount = 0;
  std::string Bracket;
  std::vector<std::unique_ptr<TFunctions>> FncList;  // pending calls, innermost last
  TStringList FunList, FunTypeList;
  bool DynamicCompute = false;
  char CallType = 'n';

  // operator state
  TStringList StkList, StkTypeList, Cpf, NewExprTypeList;

  std::string Value;
  char ExpressionType = 'v';
  std::string ErrorMsg;

  // prepared expressions
  std::vector<std::unique_ptr<TPrep>> PrepList;
  int32_t Prepnum = 0;
  TPrep* prep = nullptr;
  TPrep* fprep = nullptr;

  // scripts
  TStringList* ExprSet = nullptr;  // not owned
  TStringList loops, loopcond;
  bool raiseonactionerr = false;

  // events
  TOnSQLGet OnSQLGet;
  TOnFireSql OnFireSQL;
  TOnFindRecord OnFindRecord;
  TOnSetProgress SetProgress;
  TOnDOMRP OnDoMRP;
  TOnDisplayMessage OnDisplayMessage;
  TOnSQLPost OnSQLPost;
  TOnExportSQL OnExportSQL;
  TOnPostFromIview OnPostFromIview;
  TOnDownLoadAttachment OnDownLoadAttachment;

  // state of the database and file functions of the library
  std::string NoAppend, MemTypeStr, ExpSqlFileName, FilesGeneratedByFunctions;
  TStringList CopyRecordIds, MemVarList, MemValList;
  bool firstCall = true;
  // Named queries of "firesql", each named "Expr_" and the query name.
  std::vector<std::unique_ptr<TXDS>> QueryList;
  // Lookup datasets of "posttotable", one a table, named by the table.
  std::vector<std::unique_ptr<TXDS>> CopyTables;
  TXDS* CopyTable = nullptr;  // one of CopyTables
  std::unique_ptr<TXDS> CopyPost, QLockSeq, ModTable, QSeq;
  TAutoGenRec* autorec = nullptr;  // not owned
  // The key text of "encryptstr" and "decryptstr": the local setting
  // "strcipherkey", read when the engine is made. No built-in value.
  std::string StrCipherKey;

  // Rounds of the "eval" re-pass and of substitution loops before the
  // evaluation stops with an error naming the expression.
  static constexpr int MaxRePasses = 100;

 private:
  // ---- one pass of Evaluate
  void StartPass(const std::string& Expr);
  void ScanExpression(bool collectOnly, TStringList* varnames, std::string* used);
  void FinishToken(bool collectOnly, TStringList* varnames, std::string* used);
  bool PushFunctionCall(const std::string& token);
  void ReduceCalls();
  std::string CallPendingFunction(TFunctions& call);
  void DisposeCalls();
  void Trace(const std::string& s);
  // A function's result as its trace line shows it: a deciphered text is a
  // secret and shows as "****".
  static std::string TracedResult(const std::string& fname, const std::string& result);
  // False when a trace line would go nowhere, so that none is composed.
  bool Tracing() const;
  void RunFunction(const std::string& fname, const TParamArray& FParam, std::string& Result);
  // One per part of the library; fn is the function's place in the
  // registration order (UParseFunctionTable.h).
  void CallCoreFunction(int fn, const TParamArray& FParam, std::string& Result);
  void CallDateFunction(int fn, const TParamArray& FParam, std::string& Result);
  void CallTextFunction(int fn, const TParamArray& FParam, std::string& Result);
  void CallWordsFunction(int fn, const TParamArray& FParam, std::string& Result);
  void CallCipherFunction(int fn, const TParamArray& FParam, std::string& Result);
  void CallSqlFunction(int fn, const TParamArray& FParam, std::string& Result);
  void CallSqlPostFunction(int fn, const TParamArray& FParam, std::string& Result);
  void RecordPostfix(TStringList& list, TStringList& types);
  bool BindPreparedNames(TPrep& r);
  bool ReadsNoPendingWrite(int32_t handle) const;
  // The separators the number reader reads with.
  std::string NumberSeparators();
  bool SameSeparators(const std::string& kept);
  // Counts the changes of the separators, so that a run compares them once
  // and not once per list (a function body may change them, so they are
  // compared again after each call).
  void CheckSeparators();
  uint64_t separatorsGeneration_ = 1;
  char seenDecimal_ = '\0';
  std::string seenThousand_;
  // The function a prepared call of fname runs straight from its
  // preparation (DirectFn), -1 when it goes through CallFunction.
  int32_t DirectFunction(const std::string& fname);
  static bool AbsOfNumberText(const std::string& s, std::string& result);
  std::string RunPreparedList(TPrep& r, bool tracing, bool numbersKnown, double* whole = nullptr,
                              bool* gotWhole = nullptr);
  void DetachOrphanArguments();

  std::unique_ptr<TGeneralFunctions> owngf_;
  TGeneralFunctions* gf_ = nullptr;
  // Log lines go out when the engine has a provider or a log file is set.
  void LogLine(const std::string& method, const std::string& message);
  void RunScriptLine(TScriptPlan& script, int32_t& i, bool& active, bool& done, bool& skipping,
                     bool& skipAfterBreak, int& skipDepth);
  bool EvalScriptText(const std::string& text, TExprPlan* plan);
  std::shared_ptr<TScriptPlan> ScriptPlanFor(const TStringList& lines);

  // ---- the variable index: lower-case name to its place in Varlist
  struct TCaseBlindHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
  };
  struct TCaseBlindEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::unordered_map<std::string, int32_t, TCaseBlindHash, TCaseBlindEqual> varIndex_;
  // Changes whenever a variable can have changed its place (the table taken
  // from another engine), so that what was bound to places binds again.
  uint64_t varGeneration_ = 0;
  void RebuildVarIndex();

  // ---- one pass of an evaluation: the scanner's, or a prepared line's
  bool EvaluateWith(const std::string& Expr, TExprPlan* plan);
  std::string ScanAndReduce(const std::string& text);
  std::string RunPlannedPass(TExprPlan& plan, const std::string& text);
  bool PlanIsCurrent(TExprPlan& plan);
  void CompilePlan(TExprPlan& plan);
  std::string ResumeAfterCall(TExprPlan& plan, size_t callNo, std::string result);
  void ReduceCallsFrom(int from);
  std::string RunPlanProgram(TExprPlan& plan, TExprProgram& prog);
  const std::string& PlanText(const TExprPlan& plan, int32_t kind, int32_t at) const;
  // While a line is prepared: the scanner records names instead of values.
  bool planScan_ = false;
  std::vector<std::pair<int32_t, int32_t>> planVarAt_;  // token, variable
  std::vector<std::string> planNames_;  // names that were no variable
  // The handler of the call about to be made, found when it was prepared.
  const std::string* hintName_ = nullptr;
  int hintFn_ = -1;
  std::unordered_map<size_t, std::shared_ptr<TScriptPlan>> scriptPlans_;
  int32_t scriptsPrepared_ = 0;

  int evalDepth_ = 0;  // evaluations in progress on this engine
  bool secretRead_ = false;  // the evaluation in progress read a secret variable
  // Working space of the prepared list being run, kept so that a run reuses
  // the space of the one before.
  // An operand of a prepared run: a text, or a result kept as the number
  // whose text is written only when wanted (the text then goes to *text).
  struct TPrepOperand {
    const std::string* text;
    double number;
    bool numberOnly;
    bool numberKnown = false;  // the text's number is in number as well
  };
  void WriteNumber(TPrepOperand& x);
  bool ReadPlainNumber(const TPrepOperand& x, double& d);
  bool ApplyNumberOperator(const TPrepOperand& left, const TPrepOperand& right, char op, char type,
                           TPrepOperand& result);
  struct TPrepWork {
    std::vector<const std::string*> tokens;
    std::vector<TPrepOperand> stack;
    std::string types;
    std::vector<std::string> results;
  };
  TPrepWork prepWork_;
  // The numbers of the number variables that the prepared run in progress
  // has read, valid while their stamp is runStamp_: a new run, a call that
  // goes through CallFunction (it may set any variable) and a change of the
  // separators start a new stamp.
  struct TRunNumber {
    uint64_t stamp = 0;
    double number = 0;
    bool plain = false;  // ReadPlainNumber read the text
  };
  std::vector<TRunNumber> runNumbers_;
  uint64_t runStamp_ = 0;
  std::vector<std::pair<TPrep*, int32_t>> substituted_;
  std::vector<TPrepOperand> planStack_;  // of the prepared script line being applied
  bool literalClosed_ = false;
  bool inLiteralSets_ = false;  // operator and delimiter sets emptied
  // While preparing: the argument slot and call that the next recorded
  // postfix list feeds (none for the whole expression).
  int32_t prepArgSlot_ = -1;
  PFunctions prepArgCall_ = nullptr;
};
