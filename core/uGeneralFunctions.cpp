/*
 * Keeps a run's shared settings and answers questions about them: number limits, application
 * properties, INI values, variable names, workflow states, trace output and the last action error.
 * Property reads use XML nodes held in the context and give an empty text when the node is absent,
 * while SetRegistry creates its document on demand and saves it at every call. An action failure
 * is stored by SetActionError and later raised by RaiseActionError, which restores the original
 * exception if its text still matches.
 */
#include "core/uGeneralFunctions.h"

#include <algorithm>
#include <filesystem>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/StrUtils.h"

namespace {

// Folder of the program file, with a trailing "/"; INI files of the system
// live beside the program.
std::string ProgramFolder() {
  // When the link cannot be read, the current folder stands in for the program's folder.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return IncludeTrailingPathDelimiter(GetCurrentDir());
  return exe.parent_path().string() + "/";
}

// The semicolons at both ends let IsSysVar match whole names: "user" is looked up as ";user;" and
// is not found inside ";username;".
const char* const kSysVars =
    ";username;recordid;finyrst;finyred;afinyrst;afinyred;usergroup;usergroupno;activerow;"
    "_maincurr;rolename;responsibilities;siteno;wf_applevel;wf_status;";

}  // namespace

TGeneralFunctions::TGeneralFunctions() : DoDebug(std::make_unique<TDoDebug>()) {
  ShortDateFormat = FormatSettings();
  const std::string sep(1, ShortDateFormat.DateSeparator);
  DummyDate = "01" + sep + "01" + sep + "1900";
}

TGeneralFunctions::~TGeneralFunctions() = default;

// MaxSiteNo must be set first, since the other limits follow from its digit count. With MaxSiteNo
// 99, LenMaxSiteNo is 2, MaxLastNo is nine nines, and MaxRecid is 4 + 2 + 9 = 15.
void TGeneralFunctions::SetConnectVariables() {
  LenMaxSiteNo = static_cast<int32_t>(std::to_string(MaxSiteNo).size());
  MaxConnectNo = 9999;
  // (11 - LenMaxSiteNo) nines, built as a number so no text conversion can
  // round it.
  double nines = 0;
  for (int i = 0; i < 11 - LenMaxSiteNo; ++i) nines = nines * 10 + 9;
  MaxLastNo = nines;
  MaxRecid = static_cast<int32_t>(IntToStr(static_cast<int64_t>(MaxConnectNo)).size()) +
             LenMaxSiteNo + static_cast<int32_t>(IntToStr(static_cast<int64_t>(MaxLastNo)).size());
}

std::string TGeneralFunctions::GetGlobalProperty(const std::string& propname) {
  if (!GlobalProps) return "";
  IXMLNode n = GlobalProps.ChildNodes().FindNode(propname);
  return n ? n.Text() : "";
}

std::string TGeneralFunctions::GetRegistry(const std::string& RegistryString) {
  if (!LocalProps) return "";
  IXMLNode n = LocalProps.ChildNodes().FindNode(RegistryString);
  return n ? n.Text() : "";
}

void TGeneralFunctions::SetRegistry(const std::string& RegistryString,
                                    const std::string& KeyValue) {
  if (!QnProps) {
    QnProps = NewXMLDocument();
    QnProps->AddChild("root");
  }
  if (!LocalProps) LocalProps = QnProps->DocumentElement();
  const std::string name = LowerCase(RegistryString);
  IXMLNode n = LocalProps.ChildNodes().FindNode(name);
  if (!n) n = LocalProps.AddChild(name);
  n.SetText(KeyValue);
  QnProps->SaveToFile(StartPath + "qnprops.xml");
}

std::string TGeneralFunctions::IRead(const std::string& ININame, const std::string& Context,
                                     const std::string& RegistryString) {
  TIniFile ini(ProgramFolder() + ININame);
  return ini.ReadString(Context, RegistryString, "");
}

void TGeneralFunctions::IWrite(const std::string& ININame, const std::string& Context,
                               const std::string& RegistryString, const std::string& KeyValue) {
  TIniFile ini(ProgramFolder() + ININame);
  ini.WriteString(Context, RegistryString, KeyValue);
}

bool TGeneralFunctions::IsSysVar(const std::string& S) {
  if (S.empty()) return false;
  return Pos(";" + LowerCase(S) + ";", kSysVars) > 0;
}

// Without a list every name passes. With one, only entries holding "=" count, and case is ignored:
// "Rate=5" accepts "RATE".
bool TGeneralFunctions::IsAppVar(const std::string& S) {
  if (!AppVars) return true;
  for (int i = 0; i < AppVars->Count(); ++i) {
    const std::string& entry = (*AppVars)[i];
    const auto eq = entry.find('=');
    if (eq != std::string::npos && SameText(entry.substr(0, eq), S)) return true;
  }
  return false;
}

// True empties the list; False drops only the entries whose RType is "mod" and keeps the rest in
// order. The list owns its entries, so a pAutoGenRec to a removed one dangles afterwards.
void TGeneralFunctions::ClearAutoGenData(bool DelModRec) {
  if (!AutoGenData) return;
  auto& list = *AutoGenData;
  if (DelModRec) {
    list.clear();
    return;
  }
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const std::unique_ptr<TAutoGenRec>& r) { return r->RType == "mod"; }),
             list.end());
}

std::string TGeneralFunctions::GetWFString(int32_t stint) {
  switch (stint) {
    case wfstatus::Created: return "Created";
    case wfstatus::Approved: return "Approved";
    case wfstatus::Review: return "Review";
    case wfstatus::Return: return "Return";
    case wfstatus::Approve: return "Approve";
    case wfstatus::Rejected: return "Rejected";
    case wfstatus::Orphan: return "Orphan";
    default: return "";
  }
}

int32_t TGeneralFunctions::GetWFInt(const std::string& stat) {
  const std::string s = LowerCase(stat);
  if (s == "approved") return wfstatus::Approved;
  if (s == "created") return wfstatus::Created;
  if (s == "rejected" || s == "reject") return wfstatus::Rejected;
  if (s == "review") return wfstatus::Review;
  if (s == "approve") return wfstatus::Approve;
  if (s == "return") return wfstatus::Return;
  if (s == "orphan") return wfstatus::Orphan;
  // Zero already means Created, so unknown text needs a value outside the status range.
  return -2;
}

void TGeneralFunctions::Trace(const std::string& s) {
  // Calling an empty std::function would throw, hence the second test.
  if (DoDebug && DoDebug->Msg) DoDebug->Msg(s);
}

bool TGeneralFunctions::Tracing() const { return DoDebug && DoDebug->Tracing(); }

void TGeneralFunctions::LogError(const std::string& unit, const std::string& method,
                                 const std::string& message) {
  DoDebug->Log(Zyv_logstr + "\\" + unit + "\\" + method + " - " + message);
}

void TGeneralFunctions::SetActionError(const std::string& message, std::exception_ptr cause) {
  ErrorInActionExecution = message;
  // An empty message drops the cause even if one was passed, so no failure remains without a text.
  ErrorInActionCause = message.empty() ? nullptr : std::move(cause);
}

void TGeneralFunctions::RaiseActionError() const {
  // The text is a public field that callers also set by hand: a cause left
  // from an earlier failure must not stand in for a newer text.
  if (ErrorInActionCause) {
    try {
      // Rethrowing gives access to the text behind the exception_ptr. If it still matches, the
      // bare throw leaves with the original type, and the sibling catch (...) does not intercept
      // it; otherwise control falls to the plain Exception below.
      std::rethrow_exception(ErrorInActionCause);
    } catch (const std::exception& e) {
      if (ErrorInActionExecution == e.what()) throw;
    } catch (...) {
    }
  }
  throw Exception(ErrorInActionExecution);
}
