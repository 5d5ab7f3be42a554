// Word documents named by an expression: a missing one is created empty.

#include "transaction/UGelmarEVAL.h"

#include "core/uGeneralFunctions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/word/WordDocument.h"

void TGelmarEVAL::CreateWordDoc(const std::string& P1) {
  const std::string path = ServicePath(P1);
  if (!FileExists(path)) {
    TWordDocument doc;
    doc.SaveToFile(path);
  }
  // Opening the document for a user needs a desktop shell, which a
  // scheduled run never has; the document is left in place.
}
