#pragma once
// The engine's own functions in their registration order, each with its
// result type letter and the part of the library that runs it. The order is
// the order stored expressions see in the registry (a subclass registers its
// names after these, and the first record of a name wins).

#include <cstdint>
#include <string>

enum class TFnFamily : uint8_t {
  Core,       // UParseFunctions.cpp: emptiness tests, power, eval, events
  Dates,      // UParseDates.cpp
  Text,       // UParseText.cpp: text and number functions
  Words,      // UParseWords.cpp: amounts in words
  Cipher,     // UParseCipher.cpp: digest and cipher
  SqlLookup,  // UParseSql.cpp: lookups, bulk execution, tables, procedures
  SqlPost,    // UParseSqlPost.cpp: planning, posting, result files, dependencies
};

enum TEngineFunction : uint8_t {
  fnPower, fnAbs, fnIsEmpty, fnIsEmptyValue, fnUpper, fnLower, fnDTOC, fnCMonthYear, fnCTOD,
  fnMakeDate, fnRnd, fnStuff, fnRound, fnIIF, fnAmtWord, fnCurrAmtWord, fnVal, fnStr, fnSubStr,
  fnAddToDate, fnDate, fnTime, fnDayOfDate, fnMonthOfDate, fnYearOfDate, fnMandY, fnDaysElapsed,
  fnTimeElapsed, fnGetLength, fnAddToTime, fnFormatDateTime, fnAddToMonth, fnLastDayOfMonth,
  fnValidEncodeDate, fnEval, fnTrim, fnRegVar, fnIsVarEmpty, fnSqlGet, fnFindRecord, fnFireSql,
  fnGetDelimitedStr, fnExtractNum, fnTrimSpace, fnFindAndReplace, fnDoMRP, fnMod, fnVerifyTree,
  fnBuildTreeLink, fnConvertMD5, fnBulkExecute, fnConstructTable, fnPostToTable,
  fnSaveSqlResult, fnSetDeps, fnDoStoredProc, fnSqlPost, fnNowString, fnExportSql,
  fnPostFromIview, fnDownloadAttachment, fnZyvCeil, fnZyvFloor, fnDays360, fnNetWorkDays,
  fnSQLRegVar, fnEncryptStr, fnDecryptStr,
  fnEngineFunctionCount
};

struct FncDef {
  const char* name;
  char type;
  TFnFamily family;
};

namespace engine_functions {
using F = TFnFamily;
inline constexpr FncDef kTable[] = {
    {"Power", 'n', F::Core},           {"abs", 'n', F::Core},
    {"IsEmpty", 'c', F::Core},         {"IsEmptyValue", 'c', F::Core},
    {"Upper", 'c', F::Text},           {"Lower", 'c', F::Text},
    {"DTOC", 'c', F::Dates},           {"CMonthYear", 'c', F::Dates},
    {"CTOD", 'd', F::Dates},           {"MakeDate", 'd', F::Dates},
    {"Rnd", 'n', F::Text},             {"Stuff", 'n', F::Text},
    {"Round", 'n', F::Text},           {"IIF", 'v', F::Text},
    {"AmtWord", 'c', F::Words},        {"CurrAmtWord", 'c', F::Words},
    {"Val", 'n', F::Text},             {"Str", 'c', F::Text},
    {"SubStr", 'c', F::Text},          {"AddToDate", 'd', F::Dates},
    {"Date", 'd', F::Dates},           {"Time", 's', F::Dates},
    {"dayofdate", 'n', F::Dates},      {"monthofdate", 'n', F::Dates},
    {"yearofdate", 'n', F::Dates},     {"MandY", 'c', F::Dates},
    {"DaysElapsed", 'n', F::Dates},    {"TimeElapsed", 'n', F::Dates},
    {"GetLength", 'n', F::Text},       {"AddToTime", 'c', F::Dates},
    {"FormatDateTime", 'c', F::Dates}, {"AddToMonth", 'd', F::Dates},
    {"LastDayOfMonth", 'd', F::Dates}, {"ValidEncodeDate", 'd', F::Dates},
    {"Eval", 's', F::Core},            {"Trim", 's', F::Text},
    {"RegVar", 's', F::Text},          {"IsVarEmpty", 's', F::Core},
    {"sqlget", 's', F::SqlLookup},     {"findrecord", 's', F::SqlLookup},
    {"firesql", 's', F::SqlLookup},    {"getdelimitedstr", 's', F::SqlLookup},
    {"extractnum", 's', F::Text},      {"trimspace", 's', F::Core},
    {"findandreplace", 's', F::Text},  {"domrp", 's', F::SqlPost},
    {"mod", 'n', F::Text},             {"verifytree", 's', F::SqlPost},
    {"buildtreelink", 's', F::Core},   {"convertmd5", 's', F::Cipher},
    {"bulkexecute", 's', F::SqlLookup}, {"constructtable", 's', F::SqlLookup},
    {"posttotable", 's', F::SqlPost},  {"savesqlresult", 's', F::SqlPost},
    {"setdeps", 's', F::SqlPost},      {"doStoredProc", 's', F::SqlLookup},
    {"sqlpost", 's', F::Core},         {"nowstring", 's', F::Core},
    {"exportsql", 's', F::SqlPost},    {"postfromiview", 's', F::Core},
    {"downloadattachment", 's', F::Core}, {"ZyvCeil", 'n', F::Text},
    {"ZyvFloor", 'n', F::Text},        {"Days360", 'n', F::Dates},
    {"NetWorkDays", 'n', F::Dates},    {"SQLRegVar", 'n', F::SqlLookup},
    {"encryptstr", 's', F::Cipher},    {"decryptstr", 's', F::Cipher},
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == fnEngineFunctionCount);
// The place in kTable of a lower-case name; -1 for a name not in it.
int Number(const std::string& name);
}  // namespace engine_functions
