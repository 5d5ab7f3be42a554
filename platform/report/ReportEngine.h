#pragma once
// The report engine that report packs run on: a report object that loads a
// template file, keeps a list of error lines, prepares its pages, exports
// them through a filter, prints them or shows them in a preview, and owns
// the components of the loaded template (among them the queries that read
// the data, of the "dbx" and "ado" kinds).
//
// The stored templates are in an engine's own format; this system has no
// engine that reads that format, so the factory's default engine loads a
// file but prepares, exports, prints and previews nothing (see
// TNoReportEngine). A host that has an engine registers its factory.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

class TSqlConnection;

// ---- components of a template

class TReportComponent {
 public:
  virtual ~TReportComponent() = default;
  std::string Name;
};

struct TReportQueryParam {
  std::string Name;
  // An expression the engine evaluates itself; a parameter with one is
  // left to the engine.
  std::string Expression;
  std::string Value;
};

// A query of a template. The runner binds the exact kinds TReportDBXQuery
// and TReportADOQuery only: a kind derived from one is an engine's own and
// keeps its SQL.
class TReportQuery : public TReportComponent {
 public:
  TStringList SQL;
  std::vector<TReportQueryParam> Params;
  bool Active = false;
  virtual void Close() { Active = false; }
};

class TReportDBXQuery : public TReportQuery {};
class TReportADOQuery : public TReportQuery {};

// The data components of a query kind: the database a template's query of
// that kind reads when it names none.
struct TReportDataComponents {
  TSqlConnection* DefaultDatabase = nullptr;
};

// ---- export filters: one settings record per output kind

enum class TReportHeaderFooterMode { hfText, hfPrint, hfNone };

class TReportExportFilter {
 public:
  virtual ~TReportExportFilter() = default;
  // The bare file name; the engine writes it into DefaultPath.
  std::string FileName;
  std::string DefaultPath;
  bool ShowDialog = true;
  bool ShowProgress = true;
  // "pdf", "rtf", "docx", "html", "dotmatrix", "xlsx".
  virtual std::string Kind() const = 0;
};

class TReportPDFExport : public TReportExportFilter {
 public:
  std::string Kind() const override { return "pdf"; }
  bool Compressed = false;
  int Quality = 95;
  bool PrintOptimized = false;
  bool EmbeddedFonts = false;
  // Empty: the document opens without a password.
  std::string UserPassword;
};

class TReportRTFExport : public TReportExportFilter {
 public:
  std::string Kind() const override { return "rtf"; }
  bool SuppressPageHeadersFooters = false;
  TReportHeaderFooterMode HeaderFooterMode = TReportHeaderFooterMode::hfText;
};

class TReportDocxExport : public TReportExportFilter {
 public:
  std::string Kind() const override { return "docx"; }
};

class TReportHTMLExport : public TReportExportFilter {
 public:
  std::string Kind() const override { return "html"; }
};

class TReportDotMatrixExport : public TReportExportFilter {
 public:
  std::string Kind() const override { return "dotmatrix"; }
  bool SaveToFile = false;
};

class TReportXLSXExport : public TReportExportFilter {
 public:
  std::string Kind() const override { return "xlsx"; }
  bool ExportPageBreaks = false;
  bool EmptyLines = false;
  bool Wysiwyg = true;
};

// ---- the report object

struct TReportPrintOptions {
  bool ShowDialog = true;
};
struct TReportEngineOptions {
  // Load and prepare errors go to Errors instead of being shown or raised.
  bool SilentMode = false;
  bool UseFileCache = false;
};
struct TReportPreviewOptions {
  bool PictureCacheInFile = false;
};

class TReportEngine {
 public:
  virtual ~TReportEngine() = default;

  // Loads a template file. A missing or unreadable file is no failure: the
  // reason goes to Errors.
  virtual void LoadFromFile(const std::string& FileName) = 0;
  // Builds the pages; with ClearLastReport false they are added to the
  // pages prepared before. Failures go to Errors.
  virtual void PrepareReport(bool ClearLastReport) = 0;
  virtual void Export(TReportExportFilter& Filter) = 0;
  virtual void Print() = 0;
  virtual void ShowPreparedReport() = 0;
  // The components of the loaded template, in the template's order; the
  // engine owns them.
  virtual std::vector<TReportComponent*> Components() = 0;

  TStringList Errors;
  TReportPrintOptions PrintOptions;
  TReportEngineOptions EngineOptions;
  TReportPreviewOptions PreviewOptions;
  // Set by the runner before a template is loaded; not owned.
  TReportDataComponents* DBXComponents = nullptr;
  TReportDataComponents* ADOComponents = nullptr;
};

using TReportEngineFactory = std::function<std::unique_ptr<TReportEngine>()>;

// Replaces the registered factory; an empty one brings back the default.
void RegisterReportEngineFactory(TReportEngineFactory factory);
// A new engine of the registered factory, or of the default one.
std::unique_ptr<TReportEngine> NewReportEngine();

// The message every run of a template ends with on this system.
inline constexpr const char* kReportPacksNotRun =
    "Report-pack templates cannot be run on this system.";

// The default engine. It reads no template format: a missing or empty file
// gives "Cannot load report template FILE"; any other file loads without
// components; preparing puts kReportPacksNotRun into Errors (once, however
// many records are prepared), and exporting,
// printing and previewing raise it.
class TNoReportEngine : public TReportEngine {
 public:
  void LoadFromFile(const std::string& FileName) override;
  void PrepareReport(bool ClearLastReport) override;
  void Export(TReportExportFilter& Filter) override;
  void Print() override;
  void ShowPreparedReport() override;
  std::vector<TReportComponent*> Components() override { return {}; }
};
