// Returning a task to the user who acted before.

#include "workflow/uWorkFlowRuntime.h"

namespace {
[[noreturn]] void NotBuilt(const char* what) { throw Exception(std::string(what) + " not available in this build"); }
}  // namespace

void TWorkflowRuntime::ReturnToUser() { NotBuilt("ReturnToUser"); }
void TWorkflowRuntime::GetReturnLevelUsers(IXMLDocument, const std::string&, const std::string&, const std::string&, TStringList&) { NotBuilt("GetReturnLevelUsers"); }
void TWorkflowRuntime::AddStartLevelUsers(const std::string&, const std::string&, TStringList&) { NotBuilt("AddStartLevelUsers"); }
