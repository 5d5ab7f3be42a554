#pragma once
// The schema upgrade: brings a project database up to this build's version
// by walking the version table (TUpdateMgrVerDetails) and running each step
// that is due through one dispatcher. The project's version lives in the
// one-row table "qnversion", made first; a walk without failure writes the
// target version and the server's time there.
//
// A failing statement, step or row SQL stops the walk: the error log holds
// "\uUpdateMgr\execUpdate - " + step + " : " + the server's message, the
// failure is raised and "qnversion" is left as it was, so the next run
// starts the walk again. The steps therefore create or add only what is
// missing, so that running one again changes nothing.
//
// The bodies live in the uUpdateMgr*.cpp files by area:
//
//   uUpdateMgr.cpp          life, version bookkeeping, walk, dispatcher, cache
//   uUpdateMgrDdl.cpp       guarded statements and their forms per kind, and
//                           what the walk knows of the tables (uUpgradeCatalogue)
//   uUpdateMgrBase.cpp      the base tables of the first releases
//   uUpdateMgrSystem.cpp    small system tables (error log, sizes, schema register)
//   uUpdateMgrDefs.cpp      bookkeeping around the stored definitions
//   uUpdateMgrSites.cpp     sites, packets, service-call log, login audit
//   uUpdateMgrExchange.cpp  data-exchange tables
//   uUpdateMgrSequence.cpp  the connection-number sequence
//   uUpdateMgrSequenceTables.cpp  numbering, relation and language tables
//   uUpdateMgrRunner.cpp    the runner's own tables
//   uUpdateMgrViews.cpp     scheduled actions, graphs, PDF images, custom views
//   uUpdateMgrMessages.cpp  mailbox and user profiles
//   uUpdateMgrWorkflow.cpp  workflows, tasks, prints, per-structure columns
//   uUpdateMgrUsers.cpp     user, connection, task and delegation columns
//   uUpdateMgrInbox.cpp     the built-in inbox page and iview
//   uUpdateMgrImports.cpp   import logs, report packs, publish settings
//   uUpdateMgrPages.cpp     definition rewrites, page order, contents and types
//   uUpdateMgrImages.cpp    pictures, and the list-view and access tables of 7.5
//   uUpdateMgrProdId.cpp    the product-id conversion of the structure props, the way back
//   uUpdateMgrHistory.cpp   history tables from one row per value to one per record
//   uUpdateMgrPdfLayout.cpp PDF layouts sorted by top, boxes as parents
//   uUpdateMgrStructTables.cpp  the relational definition tables and their copies

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml/XmlDom.h"
#include "upgrade/uUpdateMgrVerDetails.h"

class TQnProvider;
class TGeneralFunctions;
class TStructDef;
class TUpgradeCatalogue;

class TupdateMgr {
 public:
  explicit TupdateMgr(TQnProvider* qnpro);
  TupdateMgr(const TupdateMgr&) = delete;
  TupdateMgr& operator=(const TupdateMgr&) = delete;
  virtual ~TupdateMgr();

  // Runs the upgrade; raises the first failure (see above).
  void execUpdate();
  // Empties the project's local definition cache ("Structures/" + project
  // under the start folder); subfolders are not entered.
  void DeleteLocalStructs();
  // The import engine's log tables where they are missing (also a step).
  void CreateImportDetailsTables();
  // Saves every structure definition again from chkupdate ? "tstructs" :
  // the copy "tmp_tstructs" (uUpdateMgrProdId.cpp); false after the first
  // definition that could not be saved, which the trace names.
  bool ProdIDUpgrade(bool chkupdate);
  // Puts back the copy of the definitions the product-id conversion kept.
  void DownGradeVersion();
  // The iview definition tables where missing, then filled from every
  // stored iview (uUpdateMgrStructTables.cpp); a failed item raises.
  void CreateIViewTables();

  std::unique_ptr<TUpdateMgrVerDetails> updVerDetails;
  bool structureUpgraded = false;
  bool prodidupdated = false;
  TQnProvider* zyv;  // not owned
  bool structtablescreated = false;
  // The caller's progress: stepped once per row run; optional.
  std::function<void()> pb;
  bool updateavailable = false;
  // The caller's progress text ("Executing " + step); optional.
  std::function<void(const std::string&)> pbtm;
  // Test hook: when assigned, called with the step name in place of the
  // dispatcher, so that a walk can be watched without its steps.
  std::function<void(const std::string&)> StepOverride;

 private:
  std::unique_ptr<TUpgradeCatalogue> catalogue_;
  bool catalogueMade_ = false;
  TGeneralFunctions& gf() const;
  void Trace(const std::string& s) const;
  void StepPb() const;
  // The project's version from "qnversion" ("0" without a row) into the
  // context's appverno and fileverno; exeverno is the target version.
  void ReadVersions(bool makeTable);
  void WriteVersion();
  bool TableHoldsStep(const std::string& lowerName) const;
  void RunRow(const std::string& name);
  void RunUpgradeStep(const std::string& progname);

  // ---- guarded statements (uUpdateMgrDdl.cpp)
  // The kind a step branches on: the remote login's kind when there is one,
  // else the connection's, lower-cased.
  std::string StepKind() const;
  // True for the kinds that get the upgrade's own forms of the statements.
  static bool OwnForms(const std::string& kind);
  // One statement in Oracle's words: a "create table" runs only when the
  // table is missing, an "alter table ... add" only for the columns that
  // are missing (and not at all, with a trace line, when the table is), any
  // other statement as it is. "oracle", "ms sql" and "access" get the text
  // as written; the other kinds their own form of it. own: a text of their
  // own for those kinds in place of the translation ("" for none).
  // Traces "Firing SQL " + the statement + " <OK>" and raises a failure.
  // True when something was sent. The kinds with their own forms add the
  // missing columns of one text in one statement.
  bool Ddl(const std::string& text, const std::string& own = "");
  // The texts as Ddl runs them one by one; but the kinds with their own
  // forms add the missing columns of every "alter table ... add" of the
  // list in one statement per table (in the order the tables first come).
  // The number of texts that had something to add or send.
  int DdlAll(const std::vector<std::string>& texts);
  void Send(const std::string& sql);
  // Sends a statement as Send does; the rows it matched.
  int64_t RowsChanged(const std::string& sql);
  // Send without noting the statement: the caller notes what it made.
  void SendKnown(const std::string& sql);
  // A "create table" of the kinds with their own forms, noted.
  void SendCreate(const std::string& sql);
  bool Exists(const std::string& probeSql);
  // The provider's TableFound and FieldFound, answered from the walk's
  // catalogue on the kinds that have one.
  bool HasTable(const std::string& table);
  bool HasField(const std::string& table, const std::string& field);
  // Nullptr where the provider's probes answer (see uUpgradeCatalogue.h).
  TUpgradeCatalogue* Catalogue();
  // What a statement sent past the catalogue may have changed.
  void NoteStatement(const std::string& sql);
  // One statement adding these columns ("name", "type" in the kind's own
  // words) to the table, noted in the catalogue.
  void AddColumns(const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns);

  // ---- steps
  void update32();
  void update33();
  void update731();
  void update733();
  void update736();
  void update741();
  void CreateSequence();
  void update7444();
  void CreateFormSizeTable();
  void CreateErrorLogtable();
  void createfillgriddeftable();
  void createpopupsizes();
  void createqnconstraints();
  void CreateMultiSelectTables();
  void createqnschematable();
  void CreateRunnerTables();
  void deletefromqnschema();
  void createprintprmstable();
  void createtableforpromotion();
  void CreateAlterQnLanguageTable();
  void AlterStructTables();
  void upgradeRelation();
  void createusersequencetable();
  void altersequencetable();
  void languageupdate();
  // The declared width of a text column on the kinds with their own forms
  // (0 when unknown); widening to width when narrower; the numbering rows'
  // unique constraint where missing.
  int ColumnWidth(const std::string& table, const std::string& column);
  void Widen(const std::string& table, const std::string& column, int width,
             const std::string& firstForm, const std::string& secondForm);
  void AddSeqUnique();
  void createqnsites();
  void createtableforlog();
  void createpktsandlogtables();
  void alterqundorlogtable();
  void CreateAlterQundorLogTable();
  void CreateAlterQnAuditTable();
  void alterqundorlogtablefordbtime();
  void WidenStructname();
  void createtablesforwyrinmssql();
  void createtablesforwyrinoracle();
  void alterzyvexchangetable();
  void alteroutboundtable();
  void createtablesforwyrinmysql();
  void inouttowyrinout();
  void createqnscheduler();
  void creategraphtable();
  void createpdfimagetable();
  void createqncustomviews();
  void alterpdfimagetable();
  void createqnmessagetable();
  void createuserprofiletables();
  void AlterPrintsTable();
  void Workflowrelated();
  void updateqnattachworkflow();
  // Adds the workflow columns to the primary table of every structure
  // (uUpdateMgrWorkflow.cpp); from and to index the workflow's kPrimaryColumns.
  void AddPrimaryColumns(size_t from, size_t to);
  void createappslevelcolumn();
  void createwfrolescolumn();
  void alterhistorytable();
  void createcolumnimportstruct();
  void AlterAttachWorkflowTbl();
  void createdueactinqntasks();
  void AddColFinalApproveInDelTasks();
  void alterconnectiontable();
  void update7760();
  void update7763();
  void updateforaddfields();
  void adddelegatetable();
  void adddelegatedtaskstable();
  void alterqntaskstable();
  void CreateReportingTo();
  void alterqnusertable();
  void addactiveflag();
  void alterqnusers();
  // Adds the columns of entries "name,letter,width,decimals" the table
  // lacks, through the store's CreateFields (one statement where the kind
  // adds several); its failure is raised.
  void AddMissingColumns(const std::string& TableName, const std::vector<std::string>& Columns);
  // One column through the store; the failure it reports is raised.
  void AddField(const std::string& table, const std::string& name, const std::string& letter, int width);
  void UpdateInbox();
  void CreateQnfastreportstables();
  void AlterQnfastlink();
  void CreatePublishPropstable();

  // ---- definition rewrites, pages and pictures (uUpdateMgrPages.cpp,
  // uUpdateMgrImages.cpp)
  // A text as the kind's quoted literal.
  std::string Quoted(const std::string& s) const;
  void alignmentcorrection();
  void updateprintform();
  bool PrintFormFound(const std::string& name);
  void createpageOrder();
  // The definition upgrade, once per execUpdate; a failure stops the walk
  // and leaves structureUpgraded false.
  void upgradetstruct();
  void upgradeTree();
  void UpdateDependencies();
  void Createqnpagedetail();
  void FillPageDetail(const std::string& name, IXMLDocument page);
  void updatepdfflagtotstructsxml();
  void UpdPageType();
  void SetPageType(IXMLDocument page);
  // The page-tree columns of qnpages that are missing; the number of its
  // six that were there already.
  int AddPageTreeColumns();
  void UpdatePorderOneTime();
  void updateimgtable(bool R);
  void ImageUpdate();
  void CreatelViewTable();

  // ---- product id, history, PDF layouts, definition tables
  // (uUpdateMgrProdId.cpp, uUpdateMgrHistory.cpp, uUpdateMgrPdfLayout.cpp,
  // uUpdateMgrStructTables.cpp)
  void prodidupdate();
  bool PropsIsBlob();
  // One conversion statement in a transaction of its own where none is
  // open; its failure is rolled back and raised.
  void ConvertStatement(const std::string& sql);
  // A fresh copy of table from as table to, which must hold every row of it
  // before the caller drops anything; otherwise raised, ending with lost.
  void CopyWholeTable(const std::string& from, const std::string& to, const std::string& lost);
  void updatehistorytable();
  // One record's rows of the old history table as one row of the new one.
  void ConvertHistoryRecord(const std::string& recid, const std::string& qualified,
                            const std::string& target, const TStructDef& def);
  void updatepdfformat();
  IXMLNode SortControlsByTop(IXMLNode band);
  void SetBoxParents(IXMLNode band);
  void SetBoxParent(IXMLNode band, int k);
  void createstructtables();
  void updatestructtables();
  void alterzyvfldstable();
};
