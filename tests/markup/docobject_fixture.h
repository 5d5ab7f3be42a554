#pragma once
// What the print-document tests share: a document with its three texts and
// a provider on an unconnected manager in a start folder of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "markup/UDocObject.h"
#include "platform/ui/RichEdit.h"
#include "tests/support/TestSupport.h"

namespace docobjecttest {

class DocTest : public qntest::TempStartFolder {
 protected:
  DocTest() {
    mgr.gf->IsService = true;
    mgr.gf->StartPath = StartPath();
    mgr.gf->DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
    doc.dbm = &mgr;
    doc.TmpRichEdit = &tmp;
    doc.RichEdit = &work;
    doc.MainRichEdit = &main;
  }

  void Template(const std::vector<std::string>& lines) {
    tmp.Clear();
    for (const auto& l : lines) tmp.Lines.Add(l);
  }
  std::string ErrorLog() const { return ReadFile("Errorslog/vykerrorlog.txt"); }

  TDBManager mgr;
  TRichEdit tmp, work, main;
  Tprintdocument doc;
};

}  // namespace docobjecttest
