// Acting on a task: approve, reject, review and return.

#include "workflow/uWorkFlowRuntime.h"

namespace {
[[noreturn]] void NotBuilt(const char* what) { throw Exception(std::string(what) + " not available in this build"); }
}  // namespace

void TWorkflowRuntime::SetAction(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, int, int, bool) { NotBuilt("SetAction"); }
int TWorkflowRuntime::GetNextLevel(const std::string&, const std::string&, int) { NotBuilt("GetNextLevel"); }
int TWorkflowRuntime::ProcessAction(const std::string&, const std::string&, int) { NotBuilt("ProcessAction"); }
void TWorkflowRuntime::UpdatePrimaryTable(const std::string&) { NotBuilt("UpdatePrimaryTable"); }
std::string TWorkflowRuntime::GetLevelStatus(const std::string&, const std::string&, int) { NotBuilt("GetLevelStatus"); }
std::string TWorkflowRuntime::GetUserDisplayNames(const std::string&) { NotBuilt("GetUserDisplayNames"); }
void TWorkflowRuntime::GetEditCancelRights(const std::string&, const std::string&) { NotBuilt("GetEditCancelRights"); }
int TWorkflowRuntime::GetStatusCode(const std::string&) { NotBuilt("GetStatusCode"); }
