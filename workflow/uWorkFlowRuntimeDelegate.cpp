// Delegated tasks: hand-overs of one record's task to another user.

#include "workflow/uWorkFlowRuntime.h"

namespace {
[[noreturn]] void NotBuilt(const char* what) { throw Exception(std::string(what) + " not available in this build"); }
}  // namespace

std::string TWorkflowRuntime::UpdateDelegatedTasks(const std::string&, const std::string&, const std::string&, const std::string&, double, bool, const std::string&) { NotBuilt("UpdateDelegatedTasks"); }
bool TWorkflowRuntime::CheckDelegatedTask(const std::string&, double) { NotBuilt("CheckDelegatedTask"); }
bool TWorkflowRuntime::UserExists(const std::string&) { NotBuilt("UserExists"); }
void TWorkflowRuntime::CloseDelegatedTask(const std::string&, const std::string&) { NotBuilt("CloseDelegatedTask"); }
std::string TWorkflowRuntime::GetDelegatingUser(const std::string&, const std::string&) { NotBuilt("GetDelegatingUser"); }
void TWorkflowRuntime::ReplaceByDelegates(TStringList&, const std::string&) { NotBuilt("ReplaceByDelegates"); }
