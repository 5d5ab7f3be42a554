// Pop grids of the validator: rows of a sub-form tied to a row of their
// parent frame.

#include "transaction/uValidate.h"

namespace {
[[noreturn]] void NotAvailable(const std::string& what) {
  throw Exception("Pop grids (" + what + ") are not available in this build");
}
}  // namespace

bool TValidate::FillPopup(int, int) { NotAvailable("FillPopup"); }
void TValidate::RefreshPopRows(int) { NotAvailable("RefreshPopRows"); }
bool TValidate::IsPopRowBound(int, int) { NotAvailable("IsPopRowBound"); }
void TValidate::GetParentActiveRow(int, int) { NotAvailable("GetParentActiveRow"); }
int TValidate::GetPopRowPosition(int, int) { NotAvailable("GetPopRowPosition"); }
void TValidate::DeleteDetailRows(int, int) { NotAvailable("DeleteDetailRows"); }
void TValidate::UpdatePopParentChanges(pFld, const std::string&, const std::string&, int) {
  NotAvailable("UpdatePopParentChanges");
}
