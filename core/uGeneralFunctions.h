#pragma once
// The per-run context object. Exactly one exists per database session: the
// database manager creates and frees it, every engine reaches it as `gf`.
// All fields are public and are read and written directly by the other
// subsystems. Besides the state it carries the shared text, number, date, XML
// and file helpers as methods (their bodies live in the uGeneralFunctions*.cpp
// files by area).

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uDoDebug.h"
#include "core/uUiSink.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FieldTypes.h"
#include "platform/rtl/SysUtils.h"
#include "platform/xml/XmlDom.h"
#include "platform/ui/Graphics.h"

class TStringGrid;
class TDataRows;
class TClientDataSet;

// How a search text is matched against pick-list values.
enum TPickListMode : uint8_t { plmStartwith = 0, plmAnywhere = 1, plmEndsWith = 2, plmNone = 3 };

// The kind of change the transaction store sends to other sites.
enum TSend { NewTran = 0, DelTran = 1, CancelTran = 2 };

// One after-event action binding of a structure.
struct TEventRec {
  std::string Event, Element, Action;
};

// One pending auto-generated value of a transaction.
struct TAutoGenRec {
  std::string Transid, FieldName, Prefix, Schema, TableName, RType, Expression, SQLString, MemNo,
      ParentTransid, ParentFldName, Value, PrefixField;
  int64_t RecordId = 0;
  int32_t Rowno = 0;
  std::unique_ptr<TStringList> ParentList;  // owned; absent when the entry is made
  bool Active = false;
  bool RecordidUpdated = false;
};
using pAutoGenRec = TAutoGenRec*;
using TAutoGenList = std::vector<std::unique_ptr<TAutoGenRec>>;

// One report column as the iview engine holds it.
struct TColData {
  std::string columnname, datatype, alignment, ColumnHeading, colour, fontname, fontcolor, click,
      dblclick, beforefill, font, color;
  int32_t displayexprn = 0, width = 0, columnno = 0, exprid = 0, decimals = 0, QIndex = 0,
          VIndex = 0, fontsize = 0, groupno = 0, HlinkColNo = 0;
  bool RunningTotal = false, ComputePost = false, ZeroOff = false, SetFactor = false,
       norepeat = false, hidden = false, displaytotal = false, applycomma = false,
       fontbold = false, fontstrike = false, fontunderline = false, fontitalic = false,
       colseperator = false;
  std::string QuerySQLName, Expr, DisplayExpr, tablename, searchname, groupheading, actname;
  IXMLNode cellFont, hlinknode;
};
using pColData = TColData*;

// One translation entry of a file's version information.
struct TTransRec {
  uint16_t Lang = 0, CharSet = 0;
};
using TTransRecArray = std::vector<TTransRec>;

// Call-back signatures.
using TOnLoadtstruct = std::function<void(const std::string& pname, const std::string& pcaption,
                                          const std::string& optiontype,
                                          const std::string& framename)>;
using TOnDoAction = std::function<void(IXMLNode n)>;
using TDoShowRealted = std::function<bool(void* sender, const std::string& name)>;
using TOnAcceptParams = std::function<void()>;
using TUpdateChanges = std::function<void(const std::string& SqlText)>;

// Workflow status values.
namespace wfstatus {
constexpr int Created = 0;
constexpr int Approved = 1;
constexpr int Review = 2;
constexpr int Return = 3;
constexpr int Approve = 4;
constexpr int Rejected = 5;
constexpr int Orphan = 9;
}  // namespace wfstatus

class TGeneralFunctions {
 public:
  TGeneralFunctions();
  TGeneralFunctions(const TGeneralFunctions&) = delete;
  TGeneralFunctions& operator=(const TGeneralFunctions&) = delete;
  ~TGeneralFunctions();

  // ---- session and user
  std::string username, usergroup, userroles, inuserroles, usergroupno, pageaccess, Applanguage;
  std::string companyname, usercategory, userdepartment;
  std::string connectionname, AppName, SessionId, d_sessionid, RecordLockedBy;
  std::string ErrorInActionExecution;
  // The failure ErrorInActionExecution was taken from, when one was: raised
  // again it reaches the caller as what it was (a lost connection, a
  // transaction the server rolled back), not as a plain Exception.
  std::exception_ptr ErrorInActionCause;
  // The action being run, set by the action engine; the error table records it.
  std::string execActName;
  bool IsService = false;
  bool ServiceReconnected = false;
  bool NewTrans = false;
  bool FillAllFields = false;

  // ---- paths
  std::string StartPath, exepath, QundorPath, gelmarpath, dbrep, crrep;

  // ---- database dialect
  std::string dbase, SQLLower, forupdate, SqlNull, nullcds, DbDateString, dbdateformat;
  std::string currencytable, MsSql_Unicode_Char;
  bool lowercase_tablenames = false;
  std::string datemode = "8909mode";
  std::string dbmflag;
  bool RemoteLogin = false;
  std::string remotedbType, structSetTo;

  // ---- record ids, serial numbers and timing
  int32_t SiteNo = 0;
  int32_t SesCount = 0;
  bool NewGen = false;
  int32_t MaxSiteNo = 0;
  int32_t LenMaxSiteNo = 0;
  int32_t MaxRecid = 0;
  double MaxConnectNo = 9999;
  double MaxLastNo = 999999999;
  double GlobalSerialNo = 0;
  int32_t nownum = 0;
  std::string lastnowstring;
  int32_t dbtimetaken = 0;
  int32_t sqltimetaken = 0;
  std::string sql_query;
  // When the application variables were loaded; a dataset open compares the
  // server's date with it when SysCrossDate is set.
  TDateTime AppVarsLoadDateTime = 0;
  int32_t pagination_pageno = 0, pagination_pagesize = 0, pagination_totalrows = 0;
  bool IViewSQLPagination = false, DisplayTotRows = true, GetTotalRowsForWeb = false;
  std::string selectTable;
  // Statement time-out in seconds that an iview restores on MS SQL when its
  // script leaves "zyv_sqltimeout" blank.
  int32_t defaultdbtimeout = 30;

  // ---- application properties and settings
  IXMLDocument AppXML;
  IXMLNode GlobalProps;
  IXMLNode mailprops;
  IXMLDocument QnProps;
  IXMLNode LocalProps;
  std::unique_ptr<TStringList> AppVars;   // created, filled and freed by the runner
  std::unique_ptr<TStringList> UserVars;  // created, filled and freed by the runner
  std::string AppVarComments;
  std::unique_ptr<TAutoGenList> AutoGenData;  // created by the runner
  int32_t AutoMemNo = 0;
  bool PostAutoGen = false;
  bool Millions = false;
  std::string _MainCurr, _SubCurr, _Millions;
  int32_t _CurrDecimal = 0;
  double BaseCurrencyId = 0;
  TDateTime finyrst = 0, finyred = 0, afinyrst = 0, afinyred = 0;
  std::string LocDecimalSeparator = ".";
  std::string LocThousandSeparator = ",";
  std::string CurrencySeparator;
  // A whole record of format settings despite its name; a copy of the
  // process's settings taken at creation.
  TFormatSettings ShortDateFormat;
  std::string DummyDate;
  double OraErrFrom = 0, OraErrTo = 0;
  bool QnConstraintExist = false;
  bool SysCrossDate = false;
  bool Zyv_LockOnRead = false;
  bool ShowChangePwd = false;
  int32_t pwdmaxlogintry = 0, pwdexpdays = 0, pwdalterdays = 0, pwdminchars = 0, pwdprevnos = 0,
          pwdexpdayswithin = 0;
  bool pwdalphanum = false;
  std::string ReadOnly_FontColor, ReadOnly_BgColor;
  std::string MailHost, MailPort, MailUserId, MailPassword, MailFrom;
  std::string sMapUserName, sMapPassword;
  bool zyvdataexchange = false;

  // ---- trace and logging
  std::unique_ptr<TDoDebug> DoDebug;  // owned: whichever writer it holds is freed with the context
  std::string Zyv_logstr;
  // Message boxes, questions and dialogs of the engines: a host assigns its
  // events; in a service run they reach the error log and answer no.
  TUiSink Ui{this};

  // ---- interface settings (only the state that other subsystems read)
  bool biDirectional = false;
  TPickListMode PickListMode = plmAnywhere;
  TPickListMode FormLevelPickListMode = plmAnywhere;
  TPickListMode CompLevelPickListMode = plmAnywhere;
  std::string AppFontName, AppFontCharSet;
  // Colour of the iview grid's head rows when the iview names none.
  std::string GridHead;
  int32_t AppFontSize = 0;
  std::string fileverno, appverno, exeverno;
  std::string AppTitle;

  // ---- state operations
  void SetConnectVariables();
  std::string GetGlobalProperty(const std::string& propname);
  std::string GetRegistry(const std::string& RegistryString);
  void SetRegistry(const std::string& RegistryString, const std::string& KeyValue);
  std::string IRead(const std::string& ININame, const std::string& Context,
                    const std::string& RegistryString);
  void IWrite(const std::string& ININame, const std::string& Context,
              const std::string& RegistryString, const std::string& KeyValue);
  bool IsSysVar(const std::string& S);
  bool IsAppVar(const std::string& S);
  void ClearAutoGenData(bool DelModRec);
  static std::string GetWFString(int32_t stint);
  static int32_t GetWFInt(const std::string& stat);

  // One trace line through DoDebug (nothing when the context holds no writer).
  void Trace(const std::string& s);
  // Whether a trace line is kept: a line whose text costs something to
  // compose is composed only then.
  bool Tracing() const;
  // Writes the error-log line Zyv_logstr + "\" + unit + "\" + method + " - " + message.
  void LogError(const std::string& unit, const std::string& method, const std::string& message);
  // Sets ErrorInActionExecution and the failure behind it (none when the
  // text is the system's own); SetActionError("") clears both.
  void SetActionError(const std::string& message, std::exception_ptr cause = nullptr);
  // Raises ErrorInActionExecution: the failure it was taken from when the
  // text is still that failure's, else an Exception with the text.
  [[noreturn]] void RaiseActionError() const;

  // ---- lists inside text
  std::string GetNthString(const std::string& SrcString, int StrPos);
  std::string GetNthString(const std::string& SrcString, int StrPos, char Separator);
  std::string GetNthString(const std::string& SrcString, int StrPos, const std::string& Separator);
  int GetSeperatorCount(const std::string& SrcStr, char Seperator);
  int CountNumberOfComma(const std::string& FieldValue);
  int PosOfLastSeperator(const std::string& Str, const std::string& Seperator);
  std::unique_ptr<TStringList> SplitString(const std::string& S, const std::string& Delimiter);
  std::string GetValueFromStringList(const std::string& InputStr, const std::string& ValSide);
  std::string getValueBetweenCurlyBraces(const std::string& dccaptionStr);
  int SubStringOccurences(const std::string& subString, const std::string& sourceString,
                          bool caseSensitive);

  // ---- replacing and removing
  std::string FindAndReplace(const std::string& S, const std::string& FindWhat,
                             const std::string& ReplaceWith);
  std::string ReplaceStr(const std::string& s, const std::string& findstr,
                         const std::string& replstr);
  std::string RemoveAmpherSand(const std::string& PString);
  std::string RemoveSlash(const std::string& PString);
  std::string RemoveSpace(const std::string& PString);
  std::string RemoveExtraSpaces(const std::string& PString);
  std::string TrimToSingleSpace(const std::string& s);
  std::string RepeatString(const std::string& s, int n);
  std::string AddString(const std::string& str, int RepeatTime);
  std::string RemoveDynamicFilterCBraces(const std::string& Input);
  std::string ReplaceSpecialChars(const std::string& sVal);

  // ---- filling to a length
  std::string Pad(const std::string& S, int MaxLength, char c);
  std::string LeftPad(const std::string& S, int MaxLength, char c);

  // ---- tests on values and names
  std::string IsEmptyValue(const std::string& Value, const std::string& DataType);
  bool IsAlphaNumeric(const std::string& s);
  bool IsAlphaNumeric(const std::string& s, const std::string& schar);
  bool AlphaNumericCheck(const std::string& s);
  bool IsValidEmailid(const std::string& Mailid);
  std::string isValidName(const std::string& nm);
  std::string isValidName(const std::string& nm, int allowed);
  bool IsDefaultFldName(const std::string& S);
  bool CheckMatch(const std::string& matchstring, const std::string& value);

  // ---- conversions
  std::string Bool2Str(bool f);
  bool Str2Bool(const std::string& s);
  std::string GetDataType(TFieldType fldDataType);

  // ---- pick lists
  std::string GetPickListModeValue(TPickListMode plMode);
  TPickListMode GetPickListMode(const std::string& smode);
  std::string GetPickListModeItem(const std::string& smode);
  std::string GetSearchValue(TPickListMode plmode, const std::string& SrchVal);

  // ---- dataset search
  // Moves Q to its first row whose field FName equals FValue as a number;
  // False with Q at its end when there is none. A missing field raises.
  bool QueryLocate(TClientDataSet& Q, const std::string& FName, double FValue);

  // ---- number text, separators and rounding (uGeneralFunctionsNumbers.cpp)
  // Number text uses LocDecimalSeparator and LocThousandSeparator; Millions
  // chooses 3,3,3 grouping over the lakh grouping 3,2,2.
  std::string InsertCommas(const std::string& Value);
  std::string InsertSeparator(const std::string& S);
  std::string RemoveCommas(const std::string& S);
  std::string RemoveSeparator(const std::string& S);
  // Fixes the decimals of a number text by padding with zeros or cutting;
  // never rounds.
  std::string FormatValue(const std::string& value, int Declen);
  std::string MakeFormatString(int Width, int Decimals);
  // 0 for blank text; thousand separators are dropped before converting.
  int32_t strtointz(const std::string& s);
  double strtofloatz(const std::string& s);
  // Half up for positive numbers, toward zero for negative ones: amounts
  // stored by the platform's other programs are rounded the same way.
  double PRound(double num, int d);
  double RealRound(double num, int d);
  double GetNumericVerNo(const std::string& verno);
  // Takes the number separators of the locale, or the application's
  // CurrencySeparator, for the number helpers and the process's conversions.
  void ZyvGetLocaleInfo();

  // ---- serial numbers and time stamps (uGeneralFunctionsNumbers.cpp)
  // Connection number (at least 3 digits) and the next GlobalSerialNo (at
  // least 5); names objects that live within the run only.
  std::string GetNumber();
  double GenerateNumber();
  double Gen_id(const std::string& TableName, int Incr);
  // yyyymmddhhnnss, the count within that second (4), SesCount (4) and
  // SiteNo (LenMaxSiteNo).
  std::string NowString();

  // ---- dates and SQL dialect helpers (uGeneralFunctionsDates.cpp)
  // Date text for the ":value" place of DbDateString.
  std::string ConvertToDBDateTime(const std::string& dbtype, TDateTime Dt);
  // A complete SQL date-time expression.
  std::string ConvertDateTime(const std::string& dbtype, TDateTime Dt);
  // A date text in the kind's part order, rewritten in the short date format;
  // "" for kinds without a known order.
  std::string ToShortDateFormat(const std::string& dbtype, const std::string& MyDate);
  TDateTime strtodtz(const std::string& s);
  std::string SQLTrimLower(const std::string& dbtype);
  std::string CallChangeTableNametoLowercase(const std::string& ORG_SQL,
                                             const std::string& Sub_Str);
  TDateTime LocaleToGMT(TDateTime Value);
  TDateTime GMTToLocale(TDateTime Value);

  // ---- XML node and list-file helpers (uGeneralFunctionsXml.cpp)
  // Direct children only; a nil node when nothing matches.
  IXMLNode FindNode(IXMLNode n, const std::string& name);
  IXMLNode SeekNode(IXMLNode N, const std::string& Name, const std::string& Attr,
                    const std::string& Value);
  IXMLNode SeekNode(IXMLNode N, const std::string& Name, const std::string& Value);
  IXMLNode writenode(IXMLNode pnode, const std::string& name, const std::string& value);
  std::string FormatXmlString(const std::string& str);
  std::string ReadListFile(const std::string& filename, const std::string& key);
  std::string ReadFileName(const std::string& FileWithPath, std::string& pFilePath);

  // ---- condition and expression builders (uGeneralFunctionsExpr.cpp)
  // Texts of the expression language; an unknown operator gives "". A value
  // written into a "{...}" literal must balance its braces (by depth, never
  // closing more than it opened); any other raises "Unbalanced braces in
  // value ...", since it would end the literal and become expression text.
  std::string ConvertToExpr(const std::string& fldname, const std::string& dtype,
                            const std::string& op, const std::string& fldvalue,
                            const std::string& fldvalue1);
  std::string GetCondStr(const std::string& fldname, const std::string& dtype,
                         const std::string& op, const std::string& fldvalue,
                         const std::string& fldvalue1);
  std::string ConvertToExprSet(const std::string& exprstr);

  // ---- files, folders, network drives and program version (uGeneralFunctionsFiles.cpp)
  void DeleteFilesFromFolder(const std::string& PathWithPattern);
  bool FileIsReadOnly(const std::string& FileName);
  bool RemoveReadOnly(const std::string& FileName);
  // True when the folder holds nothing but "thumbs.db"; a "thumbs.db" met
  // before the first other entry is deleted on the way.
  bool IsDirectoryEmpty(const std::string& directory);
  // Removes the folder and then each parent in turn while they are empty.
  void DeleteDirectories(const std::string& DirName);
  // Deletes every cached ".res" and ".cls" file of the application's
  // structure folder.
  void DeleteStructureResource();
  // Opens the file with the desktop's program for it and waits until that
  // program ends; False only when the file does not exist.
  bool ShellExecute_WithInfo(const std::string& FileWithPathName);
  // Size of a file, or summed size of a folder's files (a name without an
  // extension counts as a folder); the low 32 bits of the sum.
  int32_t FileSize(const std::string& fileName);
  // "[Compiled on ...] [File Version : a.b.c.d] [Product Version : ...][...]";
  // also sets exeverno and AppVarComments.
  std::string GetVersion(const std::string& sFileName);
  std::string GetRealExeName();
  // The names of the entries matching fpath, oldest first.
  void GetSortedFileList(TStringList& fl, const std::string& fpath);
  std::string GetLocalSystemName();
  std::string GetUserFromWindows();
  std::string GetIP();
  std::string GetIPAddress();
  // True when sPath can be reached; a refused access gives False with an
  // error-log line, any other failure raises.
  bool IsAccessiblePath(const std::string& sPath, const std::string& sUsername,
                        const std::string& sPassword);
  // Shares are mounted paths here: there is no drive mapping to remove.
  bool DisconnectMap(const std::string& sPath, const std::string& sDrive);
  // A file whose name (without its folder) begins with "c__" is compressed.
  bool CheckIfCompressedFile(const std::string& PFileName);
  // Expands a compressed file beside it, under its name without the prefix,
  // and returns that name; a missing file's name comes back unchanged.
  std::string DeCompressFile(const std::string& PFileName);

 private:
  // True only while IsAccessiblePath is testing a path: it makes ConnectMap
  // log and raise.
  bool IsConnectMap = false;
  bool ConnectMap(const std::string& RemotePath, const std::string& Drive,
                  const std::string& UserName, const std::string& Password);

 public:

  // ---- interface helpers (uGeneralFunctionsUi.cpp)
  // Stored font text "name,size,flags,colour" (flags: "t"/"f" for bold,
  // italic, underline, strikeout).
  void LoadFont(TFont& f, const std::string& fontstr, const std::string& lf);
  void LoadFont(TFont& tf, const TFont& sf);
  void SaveFont(const TFont& f, IXMLNode n);
  // Only the parts that differ from the parent font pf are written.
  void SaveFont(const TFont& f, const TFont& pf, IXMLNode n);
  // Skin font text "name,size,|Bold|Italic...,colour".
  void StringToFont(const std::string& sFont, TFont& Font);
  // From the child elements "name", "size", "charset" and "style" of xnode.
  TFont GetFontProp(IXMLNode xnode);
  std::string GetFontProps(const std::string& OrgStr, const std::string& SearchStr);
  TFontCharset getcharacterset(const std::string& s);
  std::string ColorToHtml(TColor DColor);
  // The colour text between "[tc" and "tc]"; "clMaroon" without a "[tc".
  std::string SubTotalColour(const std::string& FStr);
  // A copy of sg with each data row and its continuation rows (last column
  // beginning with "1") merged into one row. A large grid is merged by
  // Threads threads, the caller's included: 0 lets the machine decide, 1
  // merges on the caller's thread.
  std::unique_ptr<TStringGrid> GridConvert(const TStringGrid& sg, int Threads = 0);
  // The caption of the caption dataset's row whose "compname" is cName.
  std::string setColHeadings(const std::string& cName, TDataRows* fontCDS);
};
