#pragma once
// The metadata provider of a run: the one gateway through which every engine
// reads and writes the stored definitions ("structures") of the project, runs
// ad-hoc SQL with XML answers, keeps record locks and offers schema,
// attachment, image, print-lookup and mail-setting operations. The bodies
// live in the uQnProvider*.cpp files by area:
//
//   uQnProvider.cpp          construction, reading and saving structures
//   uQnProviderLists.cpp     structure lists and access rights
//   uQnProviderSql.cpp       ad-hoc SQL as XML, record locks
//   uQnProviderSchema.cpp    schema helpers per database kind
//   uQnProviderFiles.cpp     attachments, images and stored files
//   uQnProviderPrint.cpp     print forms, report lookups, mail settings, captions
//
// Administration areas keep their bodies above the store (admin/), so a
// program that calls them links qn_admin:
//
//   admin/uQnProviderUsers.cpp   users, groups and passwords
//   admin/uQnProviderAccess.cpp  role grants, access documents and their editor
//   admin/uQnProviderMenus.cpp   menu pages and their editing
//   admin/uQnProviderAdminLists.cpp  paged lists of users, roles and responsibilities
//   admin/uQnProviderMessages.cpp    internal messages between users
//   admin/uQnProviderProfiles.cpp    user profiles and the application's mail settings

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "platform/xml/XmlDom.h"

class TQnProvider {
 public:
  explicit TQnProvider(TDBManager* pdbm);
  TQnProvider(const TQnProvider&) = delete;
  TQnProvider& operator=(const TQnProvider&) = delete;
  ~TQnProvider();

  // ---- public state
  TDBManager* dbm;  // the run's database manager (not owned); its gf is the context
  std::string GetStructName, GetStructCaption;
  std::string GetPageName, GetPageCaption, GetPageImg, GetPageVisible;
  std::string savedimages;
  int32_t GetPageOrdNo = 0;
  bool bImportPrintDoc = false;
  std::string ErrorStr;

  // ---- reading and saving structures (uQnProvider.cpp)
  // Absent definitions read as "<root/>"; purpose is accepted and not used.
  // The plain read; kind "tstructs" holds its props compressed, and a read of
  // "printprops" extracts the print template into "Docs".
  IXMLDocument GetStructure(const std::string& sname, const std::string& name,
                            const std::string& caption, const std::string& purpose);
  // The plain read of a structure the system names itself (the "app"
  // properties), read again and again: where the server would prepare a
  // bound read anew each time, the name goes into the statement as a quoted
  // literal, which spares that round trip.
  IXMLDocument GetOwnStructure(const std::string& sname, const std::string& name);
  // Per-user reads: the rows of uname, else those of the user "all" (with
  // transid: those of the empty transaction id). They set GetStructName and
  // GetStructCaption, or for "qnpages" the GetPage... fields.
  IXMLDocument GetStructure(const std::string& sname, const std::string& name,
                            const std::string& caption, const std::string& purpose,
                            const std::string& uname);
  IXMLDocument GetStructure(const std::string& sname, const std::string& name,
                            const std::string& caption, const std::string& purpose,
                            const std::string& uname, const std::string& transid);
  // Empty in this system: no document (null).
  IXMLDocument GetPage(const std::string& name, const std::string& caption,
                       const std::string& purpose);
  // The remote-data mode is never switched on here: these do nothing.
  std::string RemoteReadMemo(const std::string& fname, const std::string& table,
                             const std::string& where);
  void DownLoadFile(const std::string& filename, const std::string& tempfile);
  void RemoteSaveWorkflow(const std::string& name, const std::string& caption, IXMLDocument WXML);
  std::string RemoteServerDateTime();
  void RemoteSetPrefix(const std::string& transid, const std::string& fldname,
                       const std::string& prefix);

  // Saves stamp xml's root in place and replace every stored row of the
  // structure (matched by name case-blind) inside a transaction: their own
  // when the caller holds none, else the caller's, which they never end. A
  // failed database write is logged, raised in a service run (always inside
  // the caller's transaction) and leaves no cache copy. Names that end up in
  // cache file paths must pass isValidName.
  void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                    IXMLDocument xml, bool UpdSrcDate);
  void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                    const std::string& uname, IXMLDocument xml, bool UpdSrcDate);
  void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                    const std::string& uname, const std::string& transid, IXMLDocument xml,
                    bool UpdSrcDate);
  void SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                    const std::string& uname, const std::string& transid,
                    const std::string& purpose, IXMLDocument xml, bool UpdSrcDate);
  void DeleteStructure(const std::string& tName, const std::string& cvName,
                       const std::string& transid);
  void DeleteStructure(const std::string& sname, const std::string& name,
                       const std::string& caption, const std::string& transid);
  // Copies every file of sFolder into tFolder; reports nothing.
  void CopyFiles(const std::string& sFolder, const std::string& tFolder);

  // ---- structure lists and access rights (uQnProviderLists.cpp)
  // Role filters: the user sees everything when one of the roles in
  // gf.userroles is exactly "default" (case-blind); otherwise only the
  // structures granted in "qnuseraccess" to one of those roles. A user with
  // no role at all is granted nothing.
  // One child of "root" per structure: named after it, its caption as text.
  // For "qnpages" the menu-page tree (children with "group", "img",
  // "visible" and "parent"); it raises "User Roles not defined for this
  // user" when no page is granted.
  IXMLDocument GetAllStructures(const std::string& sname);
  // The transaction structures that carry a workflow, listed as above.
  IXMLDocument GetAllWorkFlowTStructs();
  // Null when no role of the user is granted the structure; otherwise the
  // merged access document of the granted roles ("<root></root>" when none
  // of them restricts anything).
  IXMLDocument CheckStructureAccess(const std::string& sname, const std::string& name);

  // ---- ad-hoc SQL as XML and record locks (uQnProviderSql.cpp)
  // Run SQLText with the comma-separated ParamValues bound by position (up
  // to the first empty value), typed by the letters of ParamTypes. A text
  // that begins, after leading blanks and line breaks, with the word
  // "select" or "with" is opened as a query; anything else is executed and
  // answers "<root></root>". ExecSQL answers root/schema (one element per
  // column with its type letter) and, WithData, root/data/row...;
  // GetOneRecord answers root/row... with every row of the result.
  IXMLDocument ExecSQL(const std::string& SQLText, const std::string& ParamValues,
                       const std::string& ParamTypes, bool WithData);
  IXMLDocument GetOneRecord(const std::string& SQLText, const std::string& ParamValues,
                            const std::string& ParamTypes);
  // The bill-of-materials definition document. A run has none (null);
  // BOMXMLSource, unassigned in every run, lets a test hand one in.
  IXMLDocument GetBOMXML();
  std::function<IXMLDocument()> BOMXMLSource;
  // Advisory record locks in "qntranscontrol", active only while
  // gf.Zyv_LockOnRead is set and the user is no portal user.
  // True when another session holds the record; sets gf.RecordLockedBy.
  bool CheckExistanceInTransControl(const std::string& recid, const std::string& transid);
  // Takes the lock for this session, giving up the one it held before.
  void InsertIntoTransControl(const std::string& transid, int64_t recid);
  // Releases every lock of this user and session.
  void DeleteTransControl();
  // Releases this session's lock on one record.
  void DeleteTransControl(const std::string& recid, const std::string& transid);

  // ---- schema helpers per database kind (uQnProviderSchema.cpp)
  // The kind is the project connection's DbType; its texts come from the
  // dialect table (TDialect::Schema). Table, column and constraint names
  // pass RequireIdentifier (a refusal is logged, then raised); a failing
  // statement is never raised, except by GetConstraintName.
  // Column definition: the name (bracketed on "access" and "ms sql") and the
  // kind's type for the letter N, C, D, T or I; other letters give no type.
  std::string GetJoinStr(const std::string& Fname, const std::string& DType, int32_t Width,
                         int32_t Dec);
  // FName is a column list; empty gives one key column named TableName + "id".
  void CreateTable(const std::string& TableName, const std::string& FName);
  void CreateField(const std::string& TableName, const std::string& FName, const std::string& DType,
                   int32_t FWidth, int32_t FDec);
  struct TNewField {
    std::string FName, DType;
    int32_t FWidth = 0, FDec = 0;
  };
  // The columns as CreateField adds them, in one statement where the kind
  // adds several at once, else one by one up to the first failure; a
  // failure is kept, traced and logged as there.
  void CreateFields(const std::string& TableName, const std::vector<TNewField>& Fields);
  // "" on success, else the "Column[...] to be modified must be empty ..." text.
  std::string EditField(const std::string& TableName, const std::string& FName,
                        const std::string& DType, int32_t FWidth, int32_t FDec);
  void Deletefields(const std::string& TableName, const std::string& FieldName);
  void DropTable(const std::string& TableName);
  void AddConstraint(const std::string& TableName, const std::string& Constraints);
  void DropConstraint(const std::string& TableName, const std::string& Constraints);
  // On "ms sql" and "oracle" only; "" elsewhere.
  std::string GetConstraintName(const std::string& Tablenm);
  bool TableFound(const std::string& Tablename);
  // Forgets the probed columns of the structure tables: for a caller that
  // has just added or dropped some (the schema upgrade).
  void ForgetStructureColumns() { structureColumns_.clear(); }
  bool FieldFound(const std::string& FldName, const std::string& TblName);

  // ---- attachments, images and stored files (uQnProviderFiles.cpp)
  // File names that come from callers or the database are plain base names
  // under the start folder: a name with "..", a path separator, an absolute
  // path or a NUL is refused with an Exception. Table and column names pass
  // RequireIdentifier. Attachment tables are sname + "attach"; their rows are
  // keyed by recid = recordid + "$" + file name.
  // "done", "<error> File :PATH does not exists.</error>" for a missing
  // file (earlier files of the list stay stored), or the failure message.
  std::string SetAttachments(const std::string& sname, const std::string& recordid,
                             const std::string& filename);
  // Writes one attachment to the start folder: filename, or the failure message.
  std::string ViewAttachments(const std::string& sessionid, const std::string& sname,
                              const std::string& recordid, const std::string& filename);
  // sname is the full table name; finds the row by its recid key; the path written.
  std::string ViewAttachment(const std::string& sname, const std::string& recordid,
                             const std::string& filename);
  // The same attachment held in memory (bytes), nothing written; the path
  // ViewAttachment would have written.
  std::string ViewAttachment(const std::string& sname, const std::string& recordid,
                             const std::string& filename, std::string& bytes);
  // "done" or the failure message.
  std::string RemoveAttachments(const std::string& sname, const std::string& recordid,
                                const std::string& filename);
  // Null when the table is missing; root/a0, a1 ... with the file names.
  IXMLDocument GetAttachments(const std::string& sname, const std::string& wrecid);
  // Adds enode/Attachments/a... when the record has attachments.
  void GetAttachments(const std::string& transid, IXMLNode enode, int64_t recid);
  // The file names joined by ","; "" for record id 0 without reading.
  std::string GetAttachmentAsStr(const std::string& transid, int64_t recid);
  // Writes the record's image as fname + "." + ftype: that name, or "".
  std::string LoadImage(const std::string& sname, const std::string& fname, int64_t recid);
  // Stores a start-folder image as the record's only image; its ftype is the
  // text after the last "." of its name. False (traced) on a failure.
  bool SaveImage(const std::string& sname, const std::string& imgName, int64_t recid);
  // One image of a multi-image field, read from foldername + filename.
  void SaveImage(const std::string& foldername, const std::string& filename,
                 const std::string& tblname, int64_t recid);
  // Copies sFolderName + sFileName to tFolderName + tFileName.
  void SaveImage(const std::string& sFolderName, const std::string& sFileName,
                 const std::string& tFolderName, const std::string& tFileName);
  // Writes blob column fname of the row of where (the caller's condition,
  // run as it stands): "openfile," + path, "" without a row, or the message.
  std::string GetObject(const std::string& sname, const std::string& fname,
                        const std::string& where);

  // ---- print forms, report lookups, mail settings and captions (uQnProviderPrint.cpp)
  // Forms documents: root, then (GetPDFs, GetPrintDocs) "transid", then one
  // child per form named by it, its caption as text, attribute "source".
  IXMLDocument GetPrintForms(const std::string& sname);
  IXMLDocument GetPDFs(const std::string& stransid);
  IXMLDocument GetPrintDocs(const std::string& stransid);
  bool CheckForPDF(const std::string& stransid);
  // "pdf", "qnfast" or "".
  std::string FindPrintSourceFormat(const std::string& strans, const std::string& formname,
                                    bool OnlyPDF);
  // ".pdf", ".doc" (for "msword") or "." + the stored output; "" when
  // "qnfastlink" is missing or the lookup fails (traced).
  std::string GetFastReportFileExt(const std::string& stransid, const std::string& Rname);
  static std::string ExtractFilenameWithoutExtension(const std::string& FRfileName);
  // Stores PropsXML as "printprops" name and the template file into "prints".
  // The template is "Docs/" + the base name of the root's "filename"; in the
  // import form (bImportPrintDoc) it is that attribute as given, and a base
  // name without "$" stores nothing.
  void SetPrintTemplate(const std::string& name, const std::string& sname,
                        const std::string& printdoctype, IXMLDocument PropsXML);
  // Loads "qnprops" "app" into GlobalProps and the Mail... settings and
  // decides MailFrom; the traced XML never holds the mail password.
  void SetMailVars(IXMLNode n);
  // Opens fcds (buffered, the caller's) on the captions of sname for Applanguage.
  void GetFontCDS(const std::string& sname, TXDS* fcds);

  // ---- users, groups and passwords (admin/uQnProviderUsers.cpp)
  // Status answers: "success" or the failure's message (AddUserGroup,
  // UpdateUserGroup, RemoveRole, RemoveUser); the others raise. No caller is
  // checked: the front end decides who may call them. Add, update and
  // remove of users and the removal of a group each run in one transaction.
  // roletype has no effect. A new group takes the highest groupno plus 1.
  std::string AddUserGroup(const std::string& gName, const std::string& sRoles,
                           const std::string& roletype, const std::string& actflag);
  std::string UpdateUserGroup(const std::string& gName, const std::string& sRoles,
                              const std::string& roletype, const std::string& actflag);
  std::string RemoveUserGroup(const std::string& gName);
  // rName: one role or a comma-separated list; the roles still in use are
  // named, joined by ",".
  std::string RemoveRole(const std::string& rName);
  // "" when the role's grants went, the role name when a group holds it,
  // else the failure's message.
  std::string DeleteRole(const std::string& rName);
  // enode: the request element (children usergroup, pwd, build, tools,
  // workflow, act, mailid, exp, imp, manage, pwdexpdays and ug, the
  // memberships). Without ug no membership is written (AddUser) or changed
  // (UpdateUser).
  std::string AddUser(const std::string& uName, IXMLNode enode);
  std::string UpdateUser(const std::string& uName, IXMLNode enode);
  std::string RemoveUser(const std::string& uName);
  // One qnuserlevelgroups row per child of ug with a USERGROUP; STARTDATE
  // and ENDDATE read as "dd/mm/yyyy", empty as null. Raises.
  void SaveUserLevelGroups(IXMLNode ug, const std::string& uName);
  // False when pwd repeats one of the user's previous passwords (case-blind);
  // true otherwise, with the new list in prev_pwds.
  bool CheckPreviousPasswords(const std::string& pwd, const std::string& uname);
  // The user's own change (oldpwd checked, the policy applied) or, with
  // changebyadmin "yes", an administrator's reset; raises a refusal.
  std::string ChangePassword(const std::string& uname, IXMLNode enode, const std::string& FirstTime);
  // True when the user's stored password is pwd, letter case included.
  bool GetStoredPassword(const std::string& pwd, const std::string& uname);
  // The editor's documents: roles and groups; a group's roles checked; a
  // user's settings and memberships.
  IXMLDocument GetDetails();
  IXMLDocument GetUserGroupDetails(const std::string& UserGrp);
  IXMLDocument GetUserDetails(const std::string& sUser);
  // The list the last CheckPreviousPasswords left.
  std::string prev_pwds;

  // ---- role grants and access documents (admin/uQnProviderAccess.cpp)
  // Roles are stored as the request spells them and matched lower-cased
  // (LoadAccess: as sent). The writers answer their failures as text, the
  // readers raise them; the readers only add to the nodes given, creating a
  // missing category node or section they fill. No caller is checked.
  // enode: attributes "role" (comma-separated) and "act", one child per
  // granted item (kind from "parent"). Each role runs in a transaction of
  // its own: "success", or every failed role as ROLE + ": " + message,
  // joined by "; ".
  std::string AddRoles(IXMLNode enode);
  bool RoleExists(const std::string& rName);
  // Fill the "vc" and "tc" sections of an access document from the rights
  // editor node: "" or the failure's message. A rule's field must be a
  // direct child of the definition's root.
  std::string AddViewControlDetails(IXMLNode enode, IXMLNode vnode);
  std::string AddTransControlDetails(IXMLNode enode, IXMLNode vnode, const std::string& transid);
  std::string AddListViewControlDetails(IXMLNode enode, IXMLNode vnode);
  // Creates the grant row when it is missing and stores the document into
  // it: "done" or the failure's message.
  std::string SaveAccessDetails(IXMLDocument pxml, const std::string& rName, const std::string& sName,
                                const std::string& sType);
  // The grant tree: items of a kind ("tstructs", "iviews", "pages") the
  // administrator's roles may see, then the role's grants ticked.
  void LoadItems(IXMLNode mNode, const std::string& sName, const std::string& sRole);
  void LoadAccess(IXMLNode mNode, const std::string& sRole);
  // The rights editor node of one structure, then the role's marks and rules.
  void LoadTstructDetails(IXMLNode enode, const std::string& transid);
  void LoadIviewDetails(IXMLNode enode, const std::string& ivname);
  void LoadAccControl(IXMLNode enode, const std::string& sName, const std::string& sRole,
                      const std::string& sType, bool lview);

  // ---- menu pages and their editing (admin/uQnProviderMenus.cpp)
  // Answers are new "root" documents; failures raise ("User Roles not
  // defined for this user" when a restricted user's roles grant no page).
  // The walks derive nesting from "levelno" in "ordno" order; a row that
  // breaks that order is left out, traced as "Page out of order : NAME".
  // The top-level headings; with mname (a module's caption) and level "2"
  // the module with its descendants ("slevel"), "3" its children ("tlevel").
  IXMLDocument MenuHeadInfo(const std::string& appname, const std::string& mname, const std::string& level);
  // The nested web menu ("parent"/"child", root attribute "max"); with a
  // headlevel, GetMultiLevelMenuInfo. Adds a missing "webenable" column.
  IXMLDocument MultiLevelMenuXML(const std::string& headname, const std::string& headlevel);
  // The top-level headings (head empty) or module head's pages; level must
  // be a whole number.
  IXMLDocument GetMultiLevelMenuInfo(const std::string& head, const std::string& level);
  IXMLDocument MultiLevelFilterMenuXML();
  // The workflow transaction structures the pages of module head open.
  IXMLDocument GetModuleWiseTStruct(const std::string& head);
  // Saves one level of the menu (attribute "name", "davodivoza" for the top
  // level; "move" "True" reorders) in one transaction, the caller's when it
  // holds one. No caller is checked.
  void AlterMenu(IXMLNode xml);

  // ---- paged lists of users, roles and responsibilities (admin/uQnProviderAdminLists.cpp)
  // Searches are case-blind "contains" tests; page, struct and resp (but
  // the responsibility list's) and roles (the user list's) are comma lists.
  // Paged by gf.pagination_pageno and pagination_pagesize; page 1 counts
  // into pagination_totalrows, and so does any later page of a list or
  // search other than the one last counted. A search that matches nothing
  // answers the bare root. Failures raise.
  IXMLDocument GetResponsibilityList(const std::string& resp, const std::string& active,
                                     const std::string& page, const std::string& strct);
  IXMLDocument GetRolesList(const std::string& roles, const std::string& active, const std::string& resp,
                            const std::string& page, const std::string& strct);
  IXMLDocument GetUsersList(const std::string& user, const std::string& roles, const std::string& active,
                            const std::string& resp, const std::string& page, const std::string& strct);

  // ---- internal messages (admin/uQnProviderMessages.cpp)
  // For the current user gf.username, names compared case-blind. No caller
  // is checked: fromwhom is stored as given. msgid must be a whole number.
  // "done" or the failure's message; towhom separated by ";".
  std::string MessageSent(const std::string& fromwhom, const std::string& towhom, const std::string& msgstring);
  // loc "R" received, "S" sent, "D" deleted, newest first; fs a search in
  // the text. Failures as the root's attribute "error".
  IXMLDocument GetAllMessages(const std::string& loc, const std::string& fs);
  IXMLDocument GetMessage(const std::string& msgid);
  // "done" or "<error>" + message + "</error>".
  std::string MessageSetReadStatus(const std::string& msgid);
  // One step of the user's side (sent items, deleted items, gone), in one
  // transaction with the archiving of rows both sides deleted for good.
  std::string MessageDelete(const std::string& msgid);

  // ---- user profiles and mail settings (admin/uQnProviderProfiles.cpp)
  // The profile of gf.username: "done", PATH + " does not exists" or the
  // failure's message. The picture named by the root's "imagefile" is
  // stored only when it is a regular file, no symbolic link, inside the
  // start folder or "allowedfolders".
  std::string SaveUserProfile(const std::string& profilefile);
  // The stored profile, its copy and picture written to the start folder
  // under the user's name; on failure the document "error".
  IXMLDocument GetUserProfile();
  // The four mail values of the "app" properties; the rest of the document
  // stays. "done"; failures raise. The values are never traced.
  std::string SetAppProps(IXMLNode enode);
  IXMLDocument GetAppProps();

 private:
  TGeneralFunctions& gf() const { return *dbm->gf; }

  std::unique_ptr<TXDS> x;  // main query object
  std::unique_ptr<TXDS> q;  // second query object
  IXMLNode xnode;           // working node of the ad-hoc SQL answer
  std::string CreatedOn, CreatedBy, ImportedOn, ImportedBy;

  // ---- private helpers by area
  // The one identifier check (RequireIdentifier) for a name that a method
  // writes into a statement; its refusal is written to the error log under
  // method, then raised as it is.
  void RequireName(const std::string& method, const std::string& name,
                   const std::string& what) const;
  // schema (uQnProviderSchema.cpp)
  // "Alter table T add COLUMNS"; a failure is traced, logged and kept in
  // ErrorStr.
  void AddColumns(const std::string& TableName, const std::string& Columns);
  // files (uQnProviderFiles.cpp)
  // The start-folder path of a plain file name; refusals are logged under method.
  std::string StartFolderFile(const std::string& method, const std::string& name) const;
  std::string AttachCondition(const std::string& recordid, const std::string& filename);
  std::string AttachmentNamesSql(const std::string& transid, int64_t recid);
  // print (uQnProviderPrint.cpp)
  void AddFastReportForms(IXMLNode root, const std::string& t, const std::string& outputs);
  IXMLDocument FormsDocument(const std::string& t, const std::string& sql,
                             const std::string& source, const std::string& outputs);
  // lists (uQnProviderLists.cpp)
  IXMLDocument GetPagesTree();
  IXMLDocument MergeRoleAccess(IXMLDocument accxml);
  std::vector<std::string> UserRoleList();
  bool RolesSeeEverything();
  std::string InRoles(const std::vector<std::string>& roles);
  IXMLDocument StructureList(const std::string& sql);
  // sql (uQnProviderSql.cpp)
  void BindParams(const std::string& ParamValues, const std::string& ParamTypes);
  bool LockingActive() const;
  std::string LockSession() const;
  // storage (uQnProvider.cpp)
  struct TStructSave;
  // The document of a plain read from its joined props (name: empty for a
  // read by caption).
  IXMLDocument StructureOf(const std::string& sname, const std::string& name, const std::string& joined);
  void ExtractPrintTemplate(const std::string& printName, const std::string& fileName);
  bool ReadStructureStamps(const std::string& kind, const std::string& condition);
  std::string RemoteSetStructure();
  void SaveStructure(TStructSave& s, IXMLDocument xml, bool UpdSrcDate);
  void WriteStructureRows(TStructSave& s, IXMLDocument xml, bool UpdSrcDate, bool layoutFound);
  // True when the structure table has the column: the stamp, "workflow"
  // and page columns come with later releases, and an upgrade saves
  // definitions before they exist. Probed once per table and connection.
  bool StructureColumn(const std::string& table, const std::string& column);
  std::map<std::string, std::vector<std::string>> structureColumns_;
  const void* structureColumnsOf_ = nullptr;  // the connection they were probed on
  IXMLDocument ReadUserStructure(const std::string& sname, const std::string& name,
                                 const std::string& caption, const std::string& uname,
                                 const std::string* transid);
  std::string StructureFolder() const;
  // users (admin/uQnProviderUsers.cpp)
  struct TUserRequest;
  int64_t GroupNumberOf(const std::string& usergroup);
  bool UserExists(const std::string& uName);
  void WritePolicyRow(const std::string& uName, const std::string& pwdchange, bool dated,
                      const std::string* prevpwds);
  std::string PolicyWhere(const std::string& uName);
  // body inside one transaction of the project connection: committed when
  // it returns, rolled back when it raises.
  void RunInTransaction(const std::function<void()>& body);
  // access (admin/uQnProviderAccess.cpp)
  std::string AddRolesOf(IXMLNode enode, const std::string& role, const std::string& act);
  void WriteGrantRow(const std::string& where);
  bool IsGrantListed(IXMLNode enode, const std::string& sname, const std::string& stype);
  // Caption to code and code to caption; any other text comes back unchanged.
  static std::string TransControlOperator(const std::string& s);
  void LoadPageTree(IXMLNode mNode, const std::string& sRole);
  IXMLNode FindPageNode(IXMLNode n, const std::string& name);
  void LoadButtons(IXMLNode comps, IXMLNode target);
  void LoadListViewButtons(IXMLNode enode, const std::string& transid);
  void LoadViewControl(IXMLNode vc, IXMLNode enode, const std::string& form);
  void LoadTransControl(IXMLNode tc, IXMLNode enode);
  // The access document of one grant, trimmed; "" when there is no row.
  std::string ReadAccessText(const std::string& role, const std::string& sname, const std::string& stype);
  // menus (admin/uQnProviderMenus.cpp)
  struct TMenuRow;
  std::string PageGrantClause();
  // The granted-name list of the grant statement sql (open on x for the
  // second form): names and parents quoted, each once; with head, a child
  // of head adds only its name.
  std::string GrantedNameList(const std::string& sql, const std::string& head);
  std::string GrantedNameListOfOpen(const std::string& head);
  void OpenWithAncestors(const std::function<std::string(const std::string&)>& sqlFor, std::string L);
  void OpenMenuRepairing(const std::string& sql);
  // A snapshot of the rows: later updates do not change it.
  std::vector<TMenuRow> MenuRows(const std::string& sql);
  void RunMenuStatement(const std::string& sql);
  void DeleteMenuPage(const std::string& name);
  // The new page's name.
  std::string AddMenuPage(std::string parent, const std::string& next, const std::string& caption,
                          const std::string& url);
  int NextPageNo();
  void GrantMenuPage(const std::string& name);
  void MoveMenu(const std::string& name, int position);
  // lists and messages (admin/uQnProviderAdminLists.cpp)
  // The responsibility page of statement (an "order by" needed on "ms sql").
  std::string PaginateSQL(const std::string& statement);
  // Sets gf.pagination_totalrows from the rows of keySql unless the page
  // goes on the list and search counted last; ds is the list's dataset.
  void CountPagedTotal(TXDS& ds, const std::string& keySql);
  // The count statement the current total belongs to.
  std::string PagedTotalOf;
  friend struct TQnProviderPagingProbe;
  // messages (admin/uQnProviderMessages.cpp)
  int64_t MessageId(const std::string& msgid);
};
