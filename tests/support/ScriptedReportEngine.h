#pragma once
// A report engine the tests script, registered with the report-engine
// factory for as long as a TScriptedReportEngineScope lives. Each load of a
// template gives the components the test makes (queries of both kinds, a
// kind derived from one) and the load errors it sets; each prepare, print,
// preview and export is recorded, and an export writes a marker file where
// its filter names (default folder + file name), so a test sees what a run
// would have written.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/ReportEngine.h"

namespace qntest {

// A query kind an engine derives from the "dbx" kind: runs leave it alone.
class TDerivedDBXQuery : public TReportDBXQuery {};

struct TScriptedReport {
  // ---- set by the test
  // The components of every loaded template, made anew at each load.
  std::function<std::vector<std::unique_ptr<TReportComponent>>()> MakeComponents;
  // Lines a load puts into the error list (besides the missing-file line).
  std::vector<std::string> LoadErrors;
  // Lines a prepare puts into the error list.
  std::vector<std::string> PrepareErrors;

  // ---- recorded
  struct TQuerySeen {
    std::string Sql;
    std::vector<TReportQueryParam> Params;
    bool Active = false;
  };
  struct TPrepared {
    bool ClearLastReport = false;
    std::vector<TQuerySeen> Queries;  // the template's queries at that moment
  };
  std::vector<std::string> Loads;         // file names, in order
  std::vector<std::string> LoadedBytes;   // their content
  std::vector<TPrepared> Prepares;
  // Copies of the filters as they were when exporting.
  std::vector<std::shared_ptr<TReportExportFilter>> Exports;
  std::vector<bool> Prints;  // the print dialog option of each print
  int Previews = 0;
  // The engine options of the last engine made.
  TReportEngineOptions EngineOptions;
  TReportPreviewOptions PreviewOptions;
  TReportDataComponents* DBXComponents = nullptr;
  TReportDataComponents* ADOComponents = nullptr;

  // The last export's filter as its kind (nullptr when of another kind).
  template <class T>
  const T* LastExport() const {
    return Exports.empty() ? nullptr : dynamic_cast<const T*>(Exports.back().get());
  }
};

class TScriptedReportEngineScope {
 public:
  TScriptedReportEngineScope();
  ~TScriptedReportEngineScope();
  TScriptedReportEngineScope(const TScriptedReportEngineScope&) = delete;
  TScriptedReportEngineScope& operator=(const TScriptedReportEngineScope&) = delete;
  TScriptedReport& Script() { return *script_; }

 private:
  std::shared_ptr<TScriptedReport> script_;
};

}  // namespace qntest
