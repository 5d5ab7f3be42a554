#include "platform/report/ReportEngine.h"

#include <sys/stat.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

namespace {

TReportEngineFactory& Factory() {
  static TReportEngineFactory factory;
  return factory;
}

}  // namespace

void RegisterReportEngineFactory(TReportEngineFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TReportEngine> NewReportEngine() {
  std::unique_ptr<TReportEngine> e;
  if (Factory()) e = Factory()();
  if (!e) e = std::make_unique<TNoReportEngine>();
  return e;
}

void TNoReportEngine::LoadFromFile(const std::string& FileName) {
  struct stat st {};
  const std::string local = ToLocalPath(FileName);
  if (local.empty() || ::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
    Errors.Add("Cannot load report template " + FileName);
}

// A run over several records prepares once per record, adding its pages;
// the reason that none is built is one line however often it is asked.
void TNoReportEngine::PrepareReport(bool) {
  if (Errors.IndexOf(kReportPacksNotRun) < 0) Errors.Add(kReportPacksNotRun);
}

void TNoReportEngine::Export(TReportExportFilter&) { throw Exception(kReportPacksNotRun); }

void TNoReportEngine::Print() { throw Exception(kReportPacksNotRun); }

void TNoReportEngine::ShowPreparedReport() { throw Exception(kReportPacksNotRun); }
