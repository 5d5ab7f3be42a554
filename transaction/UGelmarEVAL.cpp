/*
 * Registers the application's variables and functions with the expression engine and routes each
 * call by name to the code that answers it. The table of names, the enum of positions and the
 * switch in RunAppFunction form one unit: a name's place in the table is the number the switch
 * tests. A call enters through CallFunction, which cleans the arguments, lets the engine run
 * first, then looks the name up and dispatches. Branches convert text arguments and then call a
 * method of the parser, fire an owner's event, or drive a helper object such as TBOM. Errors
 * derived from std::exception come back to CallFunction, which logs them and decides whether they
 * go further.
 */
#include "transaction/UGelmarEVAL.h"

#include <filesystem>
#include <typeinfo>
#include <unordered_map>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uXDS.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "stock/uBOM.h"
#include "stock/uValueStock.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace {

// Places of the application functions in registration order; stored
// expressions see this order in the registry.
enum TAppFunction : int {
  // Each constant must stand at the same position as its name in kAppFunctions, because the
  // position found by name is used directly as the case value. For example SumTill is the third
  // row, index 2, and afSumTill is 2. A new function needs an entry here, a row in the table at
  // the same place and a case in RunAppFunction.
  afTotal, afSum, afSumTill, afGetMax, afGetMin, afGetValue, afGetId, afGetRow, afGetRowCount,
  afGetStockValue, afGetCostRate, afGetClosingStock, afCheckStock, afGetinteger, afGetLength,
  afGetMod, afFieldChanged, afsetvalue, afaddrow, afdeleterow, afsetsequence, afsetextsequence,
  afformatamount, afformataccamount, afleftpad, afpad, afCreateDbf, afCreateFromDBf, afgetold,
  afgetoldid, afsqlregvar, afgetroundoff, afsetsystemvar, afxrun, afopendialog, afsavedialog,
  afplaceform, afhideframe, afactivatetotal, afhidecolumn, afexplodebom, afpreparebom,
  afpoststring, affilewrite, afbulkfilewrite, afwritetofile, afcreateworddoc, afcopyfile,
  afgetallvalues, afgetdependency, afGetRCell, afgetledgerdetails, afGetCell, afgetsubtotal,
  afgetsubdelimitedstr, affill, afbulkprinting, afinitgrid, afrefreshframe, afdofillgrid,
  afcreatepkt, afloadandsave, afsavetrans, afvalidatetrans, afrandomno, afsaveimage,
  afcopytrans, afduptrans, afsqlresave, afWithTransaction, afEndWith, afSetValidValue,
  afFetchData, afSetCaption, afNewTrans, afrefreshfield, afSetTabStop, afSendMail,
  afGetSourceImage, afSetFont, afSetFieldStatus, afSetBtnStatus, afSetDcStatus, afFillOnLoad,
  afDoMassUpdate, afSendToSign,
  afAppFunctionCount
};

// An empty date argument of getledgerdetails counts as day zero.
TDateTime LedgerDate(TEVAL& e, const std::string& s) {
  // The substitution happens before parsing, so ReadDateArg gets a date text even when the
  // expression left the argument out.
  return e.ReadDateArg(s.empty() ? std::string("30/12/1899") : s);
}

}  // namespace

// The order is fixed by TAppFunction, and the constructor registers the rows in this same order.
// The letter is handed to RegisterFnc as the result type. Names may be in mixed case here, since
// the lookup map lower-cases them, but two rows must not differ by case alone.
const TGelmarEVAL::AppFncDef TGelmarEVAL::kAppFunctions[] = {
    {"Total", 'n'},          {"Sum", 'n'},              {"SumTill", 'n'},
    {"GetMax", 'n'},         {"GetMin", 'n'},           {"GetValue", 'c'},
    {"GetId", 'n'},          {"GetRow", 'n'},           {"GetRowCount", 'n'},
    {"GetStockValue", 'n'},  {"GetCostRate", 'n'},      {"GetClosingStock", 'n'},
    {"CheckStock", 'c'},     {"Getinteger", 'n'},       {"GetLength", 'n'},
    {"GetMod", 'n'},         {"FieldChanged", 's'},     {"setvalue", 's'},
    {"addrow", 's'},         {"deleterow", 's'},        {"setsequence", 's'},
    {"setextsequence", 's'}, {"formatamount", 's'},     {"formataccamount", 's'},
    {"leftpad", 's'},        {"pad", 's'},              {"CreateDbf", 's'},
    {"CreateFromDBf", 's'},  {"getold", 's'},           {"getoldid", 'n'},
    {"sqlregvar", 's'},      {"getroundoff", 'n'},      {"setsystemvar", 's'},
    {"xrun", 's'},           {"opendialog", 's'},       {"savedialog", 's'},
    {"placeform", 's'},      {"hideframe", 's'},        {"activatetotal", 's'},
    {"hidecolumn", 's'},     {"explodebom", 's'},       {"preparebom", 's'},
    {"poststring", 's'},     {"filewrite", 's'},        {"bulkfilewrite", 's'},
    {"writetofile", 's'},    {"createworddoc", 's'},    {"copyfile", 's'},
    {"getallvalues", 's'},   {"getdependency", 's'},    {"GetRCell", 's'},
    {"getledgerdetails", 's'}, {"GetCell", 'c'},        {"getsubtotal", 'n'},
    {"getsubdelimitedstr", 's'}, {"fill", 's'},         {"bulkprinting", 's'},
    {"initgrid", 's'},       {"refreshframe", 's'},     {"dofillgrid", 's'},
    {"createpkt", 's'},      {"loadandsave", 's'},      {"savetrans", 's'},
    {"validatetrans", 's'},  {"randomno", 's'},         {"saveimage", 's'},
    {"copytrans", 's'},      {"duptrans", 's'},         {"sqlresave", 's'},
    {"WithTransaction", 's'}, {"EndWith", 's'},         {"SetValidValue", 's'},
    {"FetchData", 's'},      {"SetCaption", 's'},       {"NewTrans", 's'},
    {"refreshfield", 's'},   {"SetTabStop", 's'},       {"SendMail", 's'},
    {"GetSourceImage", 's'}, {"SetFont", 's'},          {"SetFieldStatus", 's'},
    {"SetBtnStatus", 's'},   {"SetDcStatus", 's'},      {"FillOnLoad", 's'},
    {"DoMassUpdate", 's'},   {"SendToSign", 's'},
};
// Derived from the table, so the registration loop and the lookup map follow any row added above
// without a second number to maintain.
const int TGelmarEVAL::kAppFunctionCount =
    static_cast<int>(sizeof(kAppFunctions) / sizeof(kAppFunctions[0]));
// This compares the number of rows with the number of constants and nothing more. Two rows swapped
// by mistake would still compile, and each name would then run the other's case, so the order has
// to be checked by eye.
static_assert(sizeof(TGelmarEVAL::kAppFunctions) / sizeof(TGelmarEVAL::AppFncDef) ==
              afAppFunctionCount);

namespace {

// Maps a lower-cased function name to its table position, for instance "gettotal" is absent while
// "total" gives 0. CallFunction uses the position for dispatch and AnswersItself uses only the
// presence of the key.
const std::unordered_map<std::string, int>& AppFunctionIndex() {
  // Built on the first call and then shared by all parsers; the language guarantees that the
  // initialisation of a local static runs once, even with several threads. The map is const
  // afterwards, so lookups need no lock.
  static const std::unordered_map<std::string, int> index = [] {
    std::unordered_map<std::string, int> m;
    // emplace keeps the first entry for a key that is already there, so a repeated name would
    // leave its later row unreachable.
    for (int i = 0; i < TGelmarEVAL::kAppFunctionCount; ++i)
      m.emplace(LowerCase(TGelmarEVAL::kAppFunctions[i].name), i);
    return m;
  }();
  return index;
}

}  // namespace

TGelmarEVAL::TGelmarEVAL(TQnProvider* QnPro) : TGelmarEVAL(QnPro, nullptr) {}

// Both ways of constructing end here; the one-argument constructor passes a null context. The base
// is built first, so the variables and functions below are added to a registry that already
// exists.
TGelmarEVAL::TGelmarEVAL(TQnProvider* QnPro, TGeneralFunctions* context)
    : TEVAL(QnPro, context) {
  // These are registered with type letter n and an empty start value, so an expression can name
  // them before any engine has given them a value.
  for (const char* v : {"Op_StockQty", "Op_StockValue", "Rec_stockqty", "Rec_StockValue",
                        "Iss_StockQty", "Iss_StockValue", "ActiveRow", "ActiveCol",
                        "ActivePRow", "WF_Applevel"})
    RegisterVar(v, 'n', "");
  RegisterVar("WF_Status", 'c', "");
  RegisterVar("Zyv_Attachedfiles", 'c', "");
  RegisterVar("Zyv_LoadedImages", 'c', "");
  for (int i = 0; i < kAppFunctionCount; ++i)
    RegisterFnc(kAppFunctions[i].name, kAppFunctions[i].type);
  // Created unconditionally, which is why the CheckStock branch can use the pointer without
  // testing it.
  valuestock = std::make_unique<TValueStock>();
}

// A name is secret when its field definition carries a password character. Without store data or a
// structure, or for a name that is no field, the answer is false.
bool TGelmarEVAL::IsSecretVar(const std::string& name) const {
  if (!fStoreData || !fStoreData->structdef) return false;
  const pFld f = fStoreData->structdef->GetField(name);
  return f && f->pwchar != '\0';
}

// Defined here and not in the header because the unique_ptr members need the full types TXDS and
// TValueStock to delete them, and the header only forward-declares both.
TGelmarEVAL::~TGelmarEVAL() = default;

// Turns a path from an expression into the one to use. In a service run with start folder C:\run,
// the path reports\out.txt becomes C:\run\out.txt before DataFilePath sees it. Outside a service
// run, or for an empty path, the text goes to DataFilePath unchanged.
std::string TGelmarEVAL::ServicePath(const std::string& path) {
  if (!gf().IsService || path.empty()) return DataFilePath(gf(), path);
  const std::string start = gf().StartPath;
  // The start folder may not exist yet on a first run, so it is made before a name is placed in
  // it.
  if (!start.empty() && !DirectoryExists(start)) ForceDirectories(start);
  const std::string name = ExtractFileName(path);
  // A path that ends in a separator has no base name, and the two dot names stand for folders, so
  // none of them can name a file. The exception travels up to CallFunction like any other failure.
  if (name.empty() || name == "." || name == "..") throw Exception("Invalid file name " + path);
  // Notes whether the start folder already ends in a separator, so that joining the name does not
  // double it.
  const bool closed = !start.empty() && (start.back() == '\\' || start.back() == '/');
  return DataFilePath(gf(), start + (closed ? "" : "\\") + name);
}

// Names are stored once each and in lower case, so Amount and AMOUNT give a single entry. The
// order in Varsused is that of first use.
void TGelmarEVAL::MarkFieldUsed(const std::string& fieldname) {
  if (!FromDev) return;
  const std::string n = LowerCase(fieldname);
  if (Varsused.IndexOf(n) < 0) Varsused.Add(n);
}

// Result is emptied first, so a call that fails early does not leave the caller with an older
// value. Exceptions of types not derived from std::exception are not caught here.
void TGelmarEVAL::CallFunction(const std::string& fname, const TParamArray& FParam,
                               int32_t FParamCount, std::string& Result) {
  Result.clear();
  // The parameters arrive as a const reference, so the marker replacement below works on a copy
  // and the caller's array stays as it was.
  TParamArray args = FParam;
  for (std::string& a : args.items)
    if (a == "~e~") a.clear();
  try {
    const std::string lname = LowerCase(fname);
    // The engine's pass comes first and may fill Result. The application function then overwrites
    // it, or leaves it standing where its branch assigns nothing. If the engine throws, the
    // application function is not run.
    TEVAL::CallFunction(lname, args, FParamCount, Result);
    const auto& index = AppFunctionIndex();
    const auto it = index.find(lname);
    if (it != index.end()) RunAppFunction(it->second, args, Result);
  } catch (const std::exception& e) {
    // Without zyv the error ends here, with no log entry and no raise, and Result keeps whatever
    // it held at that moment.
    if (!zyv) return;
    const std::string msg = e.what();
    gf().LogError("uGelmarEval", "CallFunction", msg);
    gf().Trace("  " + msg);
    // The exception object is stored along with its text, so the original error is still at hand
    // when the action error is raised.
    if (raiseonactionerr) gf().SetActionError(msg, std::current_exception());
    // This tests the stored text and not the flag, so an action error recorded earlier also leads
    // to RaiseActionError here, even when raiseonactionerr is off for this call.
    if (!gf().ErrorInActionExecution.empty()) gf().RaiseActionError();
  }
}

// A class made from this one may answer more names through its own
// CallFunction.
bool TGelmarEVAL::AnswersItself(const std::string& fname) const {
  // The typeid test is true for any derived class, which then claims every name it is asked about.
  // For the class itself the name is looked up as given, so it must already be in lower case:
  // "getlength" is found, "GetLength" is not.
  return typeid(*this) != typeid(TGelmarEVAL) || AppFunctionIndex().count(fname) > 0;
}

// Arguments are read from P[1] upwards, and numbers and dates are converted in the branch that
// needs them. Result comes in holding what the engine's pass left, and a branch that does not
// assign it keeps that value. Event branches test the handler first, because calling an empty
// std::function throws.
void TGelmarEVAL::RunAppFunction(int fn, const TParamArray& P, std::string& Result) {
  switch (fn) {
    // Registered without behaviour.
    case afaddrow: case afdeleterow: case afCreateDbf: case afCreateFromDBf: case afplaceform:
    case afhideframe: case afpoststring:
      break;
    case afactivatetotal:
      if (onActivateTotal) onActivateTotal(P[1], P[2]);
      break;
    case afhidecolumn:
      if (OnHidecolumn) OnHidecolumn(P[1]);
      break;
    case afcopyfile: {
      // The outcome is not reported to the expression; a name outside the
      // folders the run may use is.
      const std::string source = DataFilePath(gf(), P[1]);
      std::error_code ec;
      // The target goes through ServicePath, so in a service run it lands in the start folder
      // under its base name, while the source goes through DataFilePath alone. An existing target
      // is replaced. The error code only absorbs failures of the copy itself; exceptions from
      // resolving the two names still reach CallFunction.
      std::filesystem::copy_file(source, ToLocalPath(ServicePath(P[2])),
                                 std::filesystem::copy_options::overwrite_existing, ec);
      break;
    }
    case afGetRCell:
      // The iview engine assigns the handler on its own parser; elsewhere the
      // cell reads as empty rather than failing.
      if (OnGetRCell) Result = OnGetRCell(P[1], ReadIntArg(P[2]));
      break;
    case afgetledgerdetails:
      if (OnGetLedgerDetails) {
        const TDateTime refdt = LedgerDate(*this, P[2]);
        const TDateTime chqdt = LedgerDate(*this, P[4]);
        // An omitted id is read as 0, so that the conversion gets a number and not an empty text.
        const double id = ReadNumberArg(P[7].empty() ? std::string("0") : P[7]);
        std::string r;
        // The handler writes to a local string, so Result changes only when the handler returns
        // normally.
        OnGetLedgerDetails(P[1], refdt, P[3], chqdt, P[5], P[6], id, P[8], r);
        Result = r;
      }
      break;
    case afGetCell:
      if (OnGetCell) Result = OnGetCell(P[1], P[2], P[3]);
      break;
    case affill:
      if (OnFill) OnFill(P[1]);
      break;
    case afbulkprinting:
      if (OnBulkPrinting) OnBulkPrinting(P[1]);
      break;
    case afinitgrid:
      if (OnInitGrid) OnInitGrid(ReadIntArg(P[1]));
      break;
    case afrefreshframe:
      if (OnRefreshFrame) OnRefreshFrame(ReadIntArg(P[1]));
      break;
    case afdofillgrid:
      if (OnDoFillGrid) OnDoFillGrid(P[1]);
      break;
    case afcreatepkt:
      if (OnCreatePkt) OnCreatePkt(P[1], P[2]);
      break;
    case afloadandsave:
      if (OnLoadAndSave) OnLoadAndSave(P[1], P[2]);
      break;
    case afsavetrans:
      if (OnSaveTrans) Result = OnSaveTrans();
      break;
    case afvalidatetrans:
      if (OnValidateTrans) Result = OnValidateTrans();
      break;
    case afcopytrans:
      // The function has two forms, told apart by the second argument. With it empty, P[1] is the
      // record id to copy; otherwise P[1] is the transaction id, P[2] the record id and P[3] the
      // field details.
      if (P[2].empty()) {
        if (OnCopyTrans) OnCopyTrans(ReadNumberArg(P[1]));
      } else if (OnCopyTransAndSave) {
        OnCopyTransAndSave(P[1], ReadNumberArg(P[2]), P[3]);
      }
      break;
    case afduptrans:
      if (OnDupTrans) OnDupTrans(P[1], ReadNumberArg(P[2]), P[3], ReadNumberArg(P[4]));
      break;
    case afSetValidValue:
      if (OnSetValidValue) Result = OnSetValidValue(P[1], ReadIntArg(P[2]));
      break;
    case afSetCaption:
      if (OnSetCaption) OnSetCaption(P[1], P[2]);
      break;
    case afNewTrans:
      if (OnNewTrans) OnNewTrans();
      break;
    case afrefreshfield:
      if (OnRefreshField) Result = OnRefreshField(P[1], ReadIntArg(P[2]));
      break;
    case afSetTabStop:
      if (OnSetTabStop) OnSetTabStop(P[1]);
      break;
    case afSendMail:
      if (OnSendMail) {
        // The text is parsed only when a handler is assigned, so malformed XML raises no error in
        // a run without one.
        IXMLDocument doc = LoadXMLData(P[1]);
        OnSendMail(doc->DocumentElement());
      }
      break;
    case afSetFont:
      if (OnSetFont) OnSetFont(P[1], P[2], P[3], P[4]);
      break;
    case afSetFieldStatus:
      if (OnSetFieldStatus) OnSetFieldStatus(P[1]);
      break;
    case afSetBtnStatus:
      if (OnSetBtnStatus) OnSetBtnStatus(P[1]);
      break;
    case afSetDcStatus:
      if (OnSetDcStatus) OnSetDcStatus(P[1]);
      break;
    case afFillOnLoad:
      if (OnFillOnLoad) OnFillOnLoad(P[1]);
      break;
    case afTotal: Result = FloatToStr(Total(P[1])); break;
    case afSum:
      // An empty fourth argument selects the overload without a parent row, which is not the same
      // as passing parent row 0. SumTill, GetValue and GetRow treat their last argument likewise.
      Result = FloatToStr(P[4].empty() ? Sum(P[1], P[2], P[3])
                                       : Sum(P[1], P[2], P[3], ReadIntArg(P[4])));
      break;
    case afSumTill:
      Result = FloatToStr(P[5].empty()
                              ? SumTill(P[1], P[2], P[3], ReadIntArg(P[4]))
                              : SumTill(P[1], P[2], P[3], ReadIntArg(P[4]), ReadIntArg(P[5])));
      break;
    case afGetMax: Result = IntToStr(GetMax(P[1])); break;
    case afGetMin: Result = IntToStr(GetMin(P[1])); break;
    case afGetValue:
      Result = P[3].empty() ? GetValue(P[1], ReadIntArg(P[2]))
                            : GetValue(P[1], ReadIntArg(P[2]), ReadIntArg(P[3]));
      break;
    case afGetId: Result = FloatToStr(GetId(P[1], ReadIntArg(P[2]))); break;
    case afGetRow:
      Result = IntToStr(P[3].empty() ? GetRow(P[1], P[2]) : GetRow(P[1], P[2], ReadIntArg(P[3])));
      break;
    case afGetRowCount: Result = IntToStr(GetRowCount(P[1])); break;
    case afgetold: Result = GetOld(P[1], ReadIntArg(P[2])); break;
    case afgetoldid: Result = FloatToStr(GetOldId(P[1], ReadIntArg(P[2]))); break;

    case afGetStockValue:
      Result = FloatToStr(GetStockValue(ReadNumberArg(P[1]), ReadDateTimeArg(P[2]),
                                        ReadNumberArg(P[3]), P[4], P[5]));
      break;
    case afGetCostRate:
      Result = FloatToStr(GetCostRate(ReadNumberArg(P[1]), ReadDateTimeArg(P[2]),
                                      ReadNumberArg(P[3]), P[4], P[5]));
      break;
    case afGetClosingStock:
      Result = FloatToStr(
          GetClosingStock(ReadNumberArg(P[1]), ReadDateTimeArg(P[2]), P[3], P[4]));
      break;
    case afCheckStock:
      // The connection is set on each call and not once in the constructor, so the valuer follows
      // the zyv in force at the time of the check.
      valuestock->dbm = zyv ? zyv->dbm : nullptr;
      // A record being loaded was checked when it was saved.
      if (GetVarValue("onsave") == "l")
        Result = "T";
      else
        Result = valuestock->CheckStock(P[1], P[2], P[3], P[4], P[5], P[6], P[7], P[8], P[9],
                                        P[10]);
      break;

    case afGetinteger: Result = FloatToStr(Getinteger(ReadNumberArg(P[1]))); break;
    case afGetLength: Result = IntToStr(GetLength(P[1])); break;
    case afGetMod: Result = IntToStr(GetMod(ReadIntArg(P[1]), ReadIntArg(P[2]))); break;
    case afformatamount:
      Result = FormatAmount(ReadNumberArg(P[1]), ReadIntArg(P[2]), P[3], P[4], P[5], P[6]);
      break;
    case afformataccamount:
      Result = FormatAccAmount(ReadNumberArg(P[1]), ReadIntArg(P[2]), P[3], P[4], P[5], P[6]);
      break;
    case afleftpad:
    case afpad: {
      // Without a pad character the text is filled with blanks.
      const int32_t len = ReadIntArg(P[2]);
      // Only the first character of the third argument counts, so a pad text of "ab" fills with a.
      const char c = P[3].empty() ? ' ' : P[3][0];
      Result = fn == afleftpad ? LeftPad(P[1], len, c) : Pad(P[1], len, c);
      break;
    }
    case afgetroundoff: {
      // Both fields are cleared so that a width left by an earlier call cannot shape this result.
      // After GetRoundOff, a width below 1 gives the plain number, and a larger one gives fixed
      // notation: with width 10 and 2 decimals, 12.5 is written as 12.50.
      FieldWidth = 0;
      FieldDec = 0;
      const double r = GetRoundOff(P[1], P[2], ReadIntArg(P[3]), ReadIntArg(P[4]));
      Result = FieldWidth < 1 ? FloatToStr(r) : FloatToStrF(r, ffFixed, FieldWidth, FieldDec);
      break;
    }

    case afFieldChanged: Result = FieldChanged(P[1], ReadIntArg(P[2])); break;
    case afsetvalue: Result = SetValue(P[1], ReadIntArg(P[2]), P[3]); break;
    case afsetsequence: Result = SetSequence(P[1], P[2]); break;
    case afsetextsequence: Result = SetExtSequence(P[1], P[2], P[3]); break;
    case afSendToSign: SendToSign(P[1], P[2]); break;
    case afsqlregvar: RegVarsFromSQL(P[1]); break;

    case afsetsystemvar: SetSystemVar(P[1], P[2]); break;
    case afxrun: XRun(P[1]); break;
    case afopendialog:
    case afsavedialog:
      // No owner of this system supplies a file dialog.
      break;
    case afgetallvalues: Result = GetAllValues(P[1], P[2]); break;
    case afgetdependency: Result = GetDependency(P[1]); break;
    case afrandomno: Result = RandomNo(); break;
    case afgetsubtotal: {
      const int32_t parent = ReadIntArg(P[2]);
      gf().Trace("   Executing GetSubTotal function");
      // The field is marked before the event is tested, so it counts as used even when no handler
      // is assigned. In that case the result is the number 0 and not an empty text.
      MarkFieldUsed(P[1]);
      Result = FloatToStr(OnGetSubTotal ? OnGetSubTotal(P[1], parent) : 0.0);
      break;
    }
    case afgetsubdelimitedstr: {
      const int32_t parent = ReadIntArg(P[4]);
      gf().Trace("   Executing GetSubDelimitedStr function");
      MarkFieldUsed(P[1]);
      // Unlike getsubtotal, a missing handler here leaves Result as it was.
      if (OnGetSubDelimitedStr) Result = OnGetSubDelimitedStr(P[1], P[2], P[3], parent);
      break;
    }

    case affilewrite: DoFileWrite(P[1], P[2], P[3]); break;
    case afbulkfilewrite: BulkFileWrite(P[1], P[2], P[3]); break;
    case afwritetofile: WriteToFile(P[1], P[2], P[3]); break;
    case afcreateworddoc: CreateWordDoc(P[1]); break;
    case afDoMassUpdate: DoMassUpdate(); break;

    case afsaveimage: SaveImage(P[1], P[2], ReadNumberArg(P[3]), P[4]); break;
    case afGetSourceImage: Result = GetSourceImage(P[1], P[2], ReadNumberArg(P[3])); break;

    case afsqlresave: SQLReSave(P[1]); break;
    case afWithTransaction:
      gf().Trace("   Executing WithTransaction.");
      if (OnLoadTrans) Result = OnLoadTrans(P[1], ReadNumberArg(P[2]));
      break;
    case afEndWith: Result = EndWith(); break;
    case afFetchData: FetchData(P[1]); break;

    case afexplodebom:
    case afpreparebom: {
      // A fresh object serves each call, so nothing carries over between two runs. It borrows the
      // connection and zyv from the parser and gets the owner's temp table handler, which may be
      // empty.
      TBOM bom;
      bom.dbm = zyv ? zyv->dbm : nullptr;
      bom.zyv = zyv;
      bom.OnReplaceTempTable = OnReplaceTempTable;
      if (fn == afexplodebom)
        bom.ExplodeBOM();
      else
        bom.PrepareBOM(P[1], P[2], ReadDateTimeArg(P[3]));
      break;
    }
    default:
      break;
  }
}
