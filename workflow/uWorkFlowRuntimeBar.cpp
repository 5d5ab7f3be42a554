// The approval bar of a loaded record and its status text.

#include "workflow/uWorkFlowRuntime.h"

namespace {
[[noreturn]] void NotBuilt(const char* what) { throw Exception(std::string(what) + " not available in this build"); }
}  // namespace

bool TWorkflowRuntime::EnableToolbar(const std::string&, const std::string&, const std::string&) { NotBuilt("EnableToolbar"); }
std::string TWorkflowRuntime::GetStatus(const std::string&, const std::string&) { NotBuilt("GetStatus"); }
bool TWorkflowRuntime::GetLevelActions(IXMLDocument) { NotBuilt("GetLevelActions"); }
void TWorkflowRuntime::SetDelegateActions() { NotBuilt("SetDelegateActions"); }
bool TWorkflowRuntime::UserHasNotActed(const std::string&, const std::string&) { NotBuilt("UserHasNotActed"); }
bool TWorkflowRuntime::IsCustomerUser() { NotBuilt("IsCustomerUser"); }
