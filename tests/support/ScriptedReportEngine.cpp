/*
 * Stands in for the real report engine by replaying a script and writing down what it is asked to
 * do. The scope registers a factory whose engines all share one TScriptedReport, so a test reads
 * the results there after the engine is gone. A load fills the components that a later prepare
 * reads, and each action first copies the engine's option fields into the script.
 */
#include "tests/support/ScriptedReportEngine.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

namespace qntest {

namespace {

class TScriptedReportEngine : public TReportEngine {
 public:
  explicit TScriptedReportEngine(std::shared_ptr<TScriptedReport> s) : s_(std::move(s)) {}

  void LoadFromFile(const std::string& FileName) override {
    Record();
    s_->Loads.push_back(FileName);
    // A missing and an empty template are treated alike: the load is still recorded, with empty
    // bytes, but it ends with an error line and no components.
    const std::string bytes = FileExists(FileName) ? ReadFileToString(FileName) : "";
    s_->LoadedBytes.push_back(bytes);
    components_.clear();
    if (bytes.empty()) {
      Errors.Add("Cannot load report template " + FileName);
      return;
    }
    for (const auto& e : s_->LoadErrors) Errors.Add(e);
    if (s_->MakeComponents) components_ = s_->MakeComponents();
  }

  void PrepareReport(bool ClearLastReport) override {
    Record();
    TScriptedReport::TPrepared p;
    p.ClearLastReport = ClearLastReport;
    // The cast picks out queries of every kind and skips other components. Text, parameters and
    // state are copied, so later changes to a query don't alter the record.
    for (auto& c : components_)
      if (auto* q = dynamic_cast<TReportQuery*>(c.get())) p.Queries.push_back({q->SQL.Text(), q->Params, q->Active});
    s_->Prepares.push_back(std::move(p));
    for (const auto& e : s_->PrepareErrors) Errors.Add(e);
  }

  void Export(TReportExportFilter& Filter) override {
    Record();
    // The copy comes first: an unknown filter kind raises before anything is recorded or written.
    s_->Exports.push_back(Copy(Filter));
    const std::string file = IncludeTrailingPathDelimiter(Filter.DefaultPath) + Filter.FileName;
    WriteStringToFile(file, "exported " + Filter.Kind() + "\n");
  }

  void Print() override {
    Record();
    s_->Prints.push_back(PrintOptions.ShowDialog);
  }

  void ShowPreparedReport() override {
    Record();
    ++s_->Previews;
  }

  std::vector<TReportComponent*> Components() override {
    std::vector<TReportComponent*> out;
    for (auto& c : components_) out.push_back(c.get());
    return out;
  }

 private:
  // Overwrites the values of the call before, so the script shows the options as they stood at the
  // latest recorded action.
  void Record() {
    s_->EngineOptions = EngineOptions;
    s_->PreviewOptions = PreviewOptions;
    s_->DBXComponents = DBXComponents;
    s_->ADOComponents = ADOComponents;
  }
  // Copies by the filter's concrete class, because copying through the base would lose the fields
  // of the derived kind. A new export kind needs its own line here.
  static std::shared_ptr<TReportExportFilter> Copy(const TReportExportFilter& f) {
    if (auto* p = dynamic_cast<const TReportPDFExport*>(&f)) return std::make_shared<TReportPDFExport>(*p);
    if (auto* p = dynamic_cast<const TReportRTFExport*>(&f)) return std::make_shared<TReportRTFExport>(*p);
    if (auto* p = dynamic_cast<const TReportDocxExport*>(&f)) return std::make_shared<TReportDocxExport>(*p);
    if (auto* p = dynamic_cast<const TReportHTMLExport*>(&f)) return std::make_shared<TReportHTMLExport>(*p);
    if (auto* p = dynamic_cast<const TReportDotMatrixExport*>(&f))
      return std::make_shared<TReportDotMatrixExport>(*p);
    if (auto* p = dynamic_cast<const TReportXLSXExport*>(&f)) return std::make_shared<TReportXLSXExport>(*p);
    throw Exception("unknown export filter " + f.Kind());
  }

  std::shared_ptr<TScriptedReport> s_;
  std::vector<std::unique_ptr<TReportComponent>> components_;
};

}  // namespace

TScriptedReportEngineScope::TScriptedReportEngineScope() : script_(std::make_shared<TScriptedReport>()) {
  std::shared_ptr<TScriptedReport> s = script_;
  // The lambda holds its own reference, so an engine that outlives the scope still has a script to
  // write to.
  RegisterReportEngineFactory([s] { return std::make_unique<TScriptedReportEngine>(s); });
}

// Clears the factory rather than putting an earlier one back, so scopes must not be nested.
TScriptedReportEngineScope::~TScriptedReportEngineScope() { RegisterReportEngineFactory(nullptr); }

}  // namespace qntest
