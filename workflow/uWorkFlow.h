#pragma once
// The data-access class of the stored workflow definitions. It hands out
// workflow names, saves, lists, reads and removes workflows with their levels
// documents, attaches workflows to transaction types with a condition,
// creates the workflow history table and the workflow columns of a
// transaction type, turns condition texts into condition documents, and
// keeps roles, users, user identity fields and delegations. The workflow
// runtime creates one on its provider for the user identity list. The bodies
// live in the uWorkFlow*.cpp files by area:
//
//   uWorkFlow.cpp            life and the user identity list
//   uWorkFlowDefs.cpp        workflows and their levels documents
//   uWorkFlowAttach.cpp      transaction types and attachments
//   uWorkFlowTables.cpp      history table and primary-table columns
//   uWorkFlowCondition.cpp   condition text and stored conditions
//   uWorkFlowUsers.cpp       roles, users, identity fields and delegations
//
// Every statement is plain SQL text run through the provider and the
// database manager: values go in with the connection's literal quoting,
// names from callers (transaction ids, schema prefixes, tables, identity
// fields) pass RequireIdentifier first. Nothing runs in a database
// transaction of its own; database failures reach the caller.

#include <memory>
#include <string>

#include "db/uXDS.h"
#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"

// The workflow columns of a transaction type's primary table, with the
// store's type letter and width, in the order they are added. Attaching a
// workflow and the schema upgrade both add them from this one list, so a
// primary table has the same columns whichever of the two made them.
struct TWorkflowColumn {
  const char* name;
  const char* letter;
  int width;
};
inline constexpr TWorkflowColumn kPrimaryColumns[] = {
    {"Wkid", "c", 15},      {"App_level", "n", 3},        {"App_desc", "n", 1},
    {"app_slevel", "n", 3}, {"cancelremarks", "c", 150}, {"wfroles", "c", 250},
};

class TWorkflow {
 public:
  explicit TWorkflow(TQnProvider* Zyv);
  TWorkflow(const TWorkflow&) = delete;
  TWorkflow& operator=(const TWorkflow&) = delete;
  ~TWorkflow();

  // ---- state, in the system's declared order
  TQnProvider* Qnpro;             // not owned
  std::unique_ptr<TXDS> Workqry;  // buffered; shared by the list and lookup operations
  std::unique_ptr<TXDS> uQry;     // buffered; reads a table's columns
  std::string Wname, Wcaption;    // the workflow being edited, held for the caller
  IXMLDocument workXML;           // its levels document, held for the caller
  // Schema prefix ("name." or "") and primary table of the transaction type
  // last read by GetSchemaAndTables; the attach operations build on them.
  std::string Wschema;
  std::string WPtable;
  std::string SType;  // subtype written into every later attachment row

  void Init();
  // "ReportingTo" when QnUsers has it, the registered identity fields, and
  // "Custom" when the application variable "m_workflow" exists; "Custom"
  // only with the register table.
  std::unique_ptr<TStringList> GetUserIdentity();

  // ---- workflows (uWorkFlowDefs.cpp)
  // "WK" + the highest wno + 1; "WK1" on an empty table.
  std::string GetId();
  // Inserts or updates the row, then replaces its levels document; always "".
  // A name that is not "WK" + digits raises EConvertError before any write.
  std::string SaveWorkflow(const std::string& name, const std::string& caption,
                           IXMLDocument WorkXML);
  // name + "=" + caption per workflow.
  std::unique_ptr<TStringList> ListWorkflows();
  // Another workflow has the caption, by the server's own text comparison.
  bool CheckDuplicateCaption(const std::string& wkname, const std::string& wkid);
  // Some workflow has the caption, compared without regard to case.
  bool CheckDuplicate(const std::string& WkCaption);
  // The levels document; "<root></root>" when nothing is stored.
  IXMLDocument GetWorkflowprops(const std::string& wfname);
  // Refuses a workflow that is still attached; the message for the user.
  std::string Remove(const std::string& wkname, const std::string& wkid);
  // Removes the workflow and every attachment of it; Version has no effect.
  std::string Remove(const std::string& wkname, const std::string& wkid,
                     const std::string& Version);

  // ---- transaction types and attachments (uWorkFlowAttach.cpp)
  // name + "=" + caption per workflow-enabled transaction type; in a service
  // run followed by "$" + GetWorkflowNames of it.
  std::unique_ptr<TStringList> LoadTransactions();
  // "WK1~Purchase,WK2~Sales" for the attached workflows; "" for none.
  std::string GetWorkflowNames(const std::string& transid);
  // With transid: name~caption$condtext per attached workflow; without:
  // condtext~wf_cancel$wf_edit$$wf_condition per attachment of wfname.
  std::unique_ptr<TStringList> GetWorkflowConditions(const std::string& transid,
                                                     const std::string& wfname);
  // Sets Wschema and WPtable from the stored structure of transid.
  void GetSchemaAndTables(const std::string& transid);
  bool SaveAttach(const std::string& wkid, const std::string& transid, const std::string& wCondtion,
                  const std::string& wCondtionstr, const std::string& sCancel,
                  const std::string& sEdit);
  // Stores only the part of Condtion from its first "iif" on, then creates
  // the history table and primary-table columns of the transaction type.
  void SaveAttachInfo(const std::string& Condtionstr, const std::string& wkid,
                      const std::string& transid, const std::string& Condtion,
                      const std::string& sCancel, const std::string& sEdit);
  bool SaveMultiCondAttach(const std::string& transid, IXMLDocument AttachXML);
  void SaveMultiCondAttachInfo(const std::string& transid, IXMLDocument AttachXML);
  // One child per attached workflow, named by its wkid.
  IXMLDocument GetAttachDetails(const std::string& transid);
  // One child "WORK" per attachment row of the workflow.
  IXMLDocument GetAttachDetails(const std::string& transid, const std::string& wkid);
  // The multi-condition document; "<root></root>" when there is none.
  IXMLDocument GetMultiCondAttachDetails(const std::string& transid);
  // The workflow attached for that subtype; "" when none.
  std::string GetId(const std::string& transid, const std::string& stype);
  void DeleteAttaches(const std::string& transid);

  // ---- tables of a transaction type (uWorkFlowTables.cpp)
  // False only when creating a missing history table raised.
  bool createWorkTables(const std::string& schname, const std::string& tabname,
                        const std::string& Ptabname);
  // Copies the history table tabname from oldschema to schname. Asked
  // whether to overwrite an existing copy and whether to drop the old
  // table, a run of this system answers No: an existing copy stays (the
  // result is false) and nothing is dropped. False when the copy failed.
  bool createWorkTables(const std::string& oldschema, const std::string& schname,
                        const std::string& tabname, const std::string& ptabname);
  // Adds each column of kPrimaryColumns that the table lacks; failures
  // are swallowed.
  void AlterPrimaryTable(const std::string& ptabname);

  // ---- condition text (uWorkFlowCondition.cpp)
  // Adds under Wfcondtext one element l1, l2 ... per part of the condition
  // text, each with f, o, v1, v2 and j. Odd text never fails.
  void ExtractFldFromConditon(const std::string& exprstr, IXMLNode Wfcondtext);
  // Sets the expression and the condition text of every attachment row of wkid.
  void RemoveCondition(const std::string& wkid, const std::string& Wf_condition,
                       const std::string& CONDTEXT);

  // ---- roles, users, identity fields and delegations (uWorkFlowUsers.cpp)
  // An open dataset of the role names (column rname); the caller owns it.
  std::unique_ptr<TXDS> GetRoles();
  std::unique_ptr<TStringList> LoadUsers();
  // Entry i of the three lists is field i: its name, data type (first
  // letter used) and size (a whole number). Unsafe names are refused before
  // anything changes; a column that cannot be added is skipped.
  void AddUserFields(const TStringList& slfields, const TStringList& sldatatype,
                     const TStringList& slsize);
  // Registers every entry, blank ones included; a failing insert raises.
  void AddTempUserFields(const TStringList& slfields, const TStringList& sldatatype,
                         const TStringList& slsize);
  void DeleteUserFields(const TStringList& slfields);
  // root/row1, row2 ... with fromuser, touser, fromdate and todate.
  IXMLDocument LoadDelegations();
  // Dates are "dd/mm/yyyy", optionally followed by " hh:nn:ss"; an empty
  // todt makes an open-ended delegation. "" on success, else the message.
  std::string SaveDelegation(const std::string& fromuser, const std::string& touser,
                             const std::string& fromdt, const std::string& todt);
  // A date that cannot be read raises; other failures are the result text.
  std::string RemoveDelegation(const std::string& fromuser, const std::string& touser,
                               const std::string& fromdt, const std::string& todt);

 private:
  TGeneralFunctions& gf() const { return *Qnpro->dbm->gf; }
  // The database kind of the connection.
  std::string DbType() const;
  // Workqry closed and given the statement (buffered: the client dataset's).
  void Prepare(const std::string& sql);
  // Opens sql on Workqry with its one text parameter, tracing the statement
  // and the parameter as the condition lists do.
  void OpenWithTextParam(const std::string& sql, const std::string& pname,
                         const std::string& value);
  // The value as an SQL string literal of the connection's kind.
  std::string Literal(const std::string& value) const;
  // The kind's date literal of a date text in the process's format.
  std::string DateLiteral(const std::string& text);
  void ParseConditionPart(const std::string& part, IXMLNode node, int index,
                          const std::string& joiner);
};
