/*
 * Passes each message, question or dialog to the host's event if one is assigned and gf is not
 * running as a service; otherwise it writes to the error log.
 */
#include "core/uUiSink.h"

#include "core/uGeneralFunctions.h"
#include "platform/ui/Forms.h"

bool TUiSink::Answered() const { return !gf->IsService; }

void TUiSink::Message(const std::string& unit, const std::string& method, const std::string& text) {
  if (Answered() && OnMessage) {
    OnMessage(unit, method, text);
    return;
  }
  gf->LogError(unit, method, text);
}

bool TUiSink::Confirm(const std::string& unit, const std::string& method, const std::string& text) {
  if (Answered() && OnConfirm) return OnConfirm(unit, method, text);
  gf->LogError(unit, method, text);
  return false;
}

int TUiSink::ShowModal(TForm& form) {
  if (Answered() && OnShowModal) {
    // Clears the result a previous showing may have left in the form.
    form.ModalResult = mrNone;
    return OnShowModal(form);
  }
  gf->LogError("uUiSink", "ShowModal", "The dialog \"" + form.Caption + "\" was not shown: no one can answer it");
  form.ModalResult = mrCancel;
  return mrCancel;
}
