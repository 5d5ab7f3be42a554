// A Word document on paper: no page of it is drawn here. The package goes
// to the office suite, which lays it out as a PDF, and the PDF to the print
// queue; the two files live only until the spooler holds its copy.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/print/PrintSink.h"
#include "platform/rtl/Exceptions.h"
#include "platform/word/WordApp.h"
#include "platform/word/WordImpl.h"

namespace fs = std::filesystem;

void TWordDoc::PrintOut(bool, bool Append, int Range) {
  const auto fail = [](const std::string& why) { return Exception("Printing the Word document failed: " + why); };
  if (Append || Range != 0) throw fail("only the whole document can be printed");
  const std::string start = WordStartFolder(d_->App ? d_->App->StartFolder : "");
  const fs::path dir = fs::path(start) / "Office" / "print";
  std::error_code ec;
  fs::create_directories(dir, ec);
  static std::atomic<int> serial{0};
  const fs::path docx = dir / ("print-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".docx");
  fs::path pdf = docx;
  pdf.replace_extension(".pdf");
  const auto cleanUp = [&] {
    fs::remove(docx, ec);
    fs::remove(pdf, ec);
  };
  // The print copy is no save of the document: its name and saved state
  // stay as they were.
  const std::string keep = d_->FileName, keepPath = d_->SavedPath;
  const int keepVersion = d_->SavedVersion;
  const auto keepStamp = d_->SavedStamp;
  const auto restore = [&] {
    d_->FileName = keep;
    d_->SavedPath = keepPath;
    d_->SavedVersion = keepVersion;
    d_->SavedStamp = keepStamp;
  };
  try {
    try {
      SaveAs(docx.string());
    } catch (...) {
      restore();
      throw;
    }
    restore();
    const auto timeout = d_->App ? d_->App->ConvertTimeout : TWordApp::DefaultConvertTimeout;
    pdf = OfficeConvert(start, docx.string(), "pdf", dir.string(), timeout);
    TPrintJob job;
    // The queue's filters turn the PDF into what its printer speaks.
    job.Raw = false;
    TPrintSink().Print(pdf.string(), job);
  } catch (const Exception& e) {
    cleanUp();
    throw fail(e.what());
  }
  cleanUp();
}
