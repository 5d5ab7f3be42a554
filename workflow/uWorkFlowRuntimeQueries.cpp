// Workflow queries, and the clean-up of a cancelled or deleted record.

#include "workflow/uWorkFlowRuntime.h"

namespace {
[[noreturn]] void NotBuilt(const char* what) { throw Exception(std::string(what) + " not available in this build"); }
}  // namespace

void TWorkflowRuntime::DeleteWFData(const std::string&, const std::string&) { NotBuilt("DeleteWFData"); }
void TWorkflowRuntime::UpdateCancelInQnTasks(const std::string&, const std::string&) { NotBuilt("UpdateCancelInQnTasks"); }
std::string TWorkflowRuntime::SaveTrans() { NotBuilt("SaveTrans"); }
IXMLDocument TWorkflowRuntime::GetUserPendingTasks(const std::string&) { NotBuilt("GetUserPendingTasks"); }
std::unique_ptr<TXDS> TWorkflowRuntime::GetViewHistoryCDS(const std::string&, const std::string&) { NotBuilt("GetViewHistoryCDS"); }
IXMLDocument TWorkflowRuntime::SendHistory(const std::string&, const std::string&) { NotBuilt("SendHistory"); }
bool TWorkflowRuntime::DeleteTransaction(const std::string&, const std::string&) { NotBuilt("DeleteTransaction"); }
IXMLDocument TWorkflowRuntime::GetConditionXML(const std::string&) { NotBuilt("GetConditionXML"); }
void TWorkflowRuntime::AddToUserFldList(IXMLNode) { NotBuilt("AddToUserFldList"); }
