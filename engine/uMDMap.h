#pragma once
// Master-detail maps: columns of rows in a master table kept in step with the
// values of a transaction of a detail structure. When a transaction is saved,
// deleted or cancelled, or a saved grid row is deleted, every mapped value is
// added to, subtracted from, counted into, compared with or written over a
// column of the master row that the detail row's key selects.
//
// One object serves one transaction engine: it loads the maps of several
// structures, collects the changes of every store that saves within one
// engine call (Submit, SubmitOnApprove, DeleteRow) and posts them once
// (DoUpdate), inside the caller's database transaction. The store reaches it
// through TMDMapLink only.
//
//   uMDMap.cpp      life, definition records, loading of the maps
//   uMDMapPost.cpp  collection, tree propagation and posting

#include <memory>
#include <string>
#include <vector>

#include "db/uXDS.h"
#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

class TGeneralFunctions;
class TDBManager;

// One md map. Entry i is item i of target, source and decs with letter i of
// TargetTypes; the first character of a target is its operation ("@" key,
// "+" add, "-" less, ">" highest, "<" lowest, "*" replace).
struct TDef {
  std::string Transid;  // of the detail structure, lower case
  std::string Table;
  std::string ControlField;
  std::string TargetTypes;  // "n", "d" or "c" per entry
  std::string TreeTable;
  std::string TreeLink;
  std::string CompanyName;  // schema name + ".", or empty
  TStringList target, source, decs;
  int SourceFrame = 0;
  bool Append = false;
  bool Tree = false;
  bool InitOnDel = false;
  bool PostOnApprove = false;
  bool PostOnReject = false;
};
using pDef = TDef*;

// One part of a master row's key condition: the column and the value that
// selects the row, bound as a parameter when the row is read and written.
struct TKeyPart {
  std::string column;
  std::string value;
  std::string type;  // "n", "c" or "d"
};

// One master row being collected.
struct TData {
  std::string SQLString;  // table + " where " + key condition: the row's identity
  std::string table;
  std::string TargetTypes;
  TStringList target, source, value, decs;
  // Per entry, the detail table of its source field, kept when the row is
  // collected: by the posting the value hook may serve another store.
  TStringList tables;
  bool Append = false;
  bool NoChange = false;
  bool Positive = false;
  pDef def = nullptr;  // not owned
  std::vector<TKeyPart> Keys;  // the condition of SQLString, part by part
};
using pData = TData*;

class TMDMap : public TMDMapLink {
 public:
  TMDMap();  // create
  ~TMDMap() override;
  TMDMap(const TMDMap&) = delete;
  TMDMap& operator=(const TMDMap&) = delete;

  void ClearDataList();
  // Adds the maps of the structure; called once per structure on one object.
  void LoadDef(TStructDef* pStruct);
  TRecList<TDef>& GetDefList() { return defs; }
  void ShowDefList();

  // ---- collection and posting (uMDMapPost.cpp)
  void Submit(const std::string& Transid, bool Delete) override;
  void SubmitOnApprove(const std::string& transid, bool Delete);
  void DeleteRow(const std::string& transid, int FrameNo, int RowNo) override;
  void DoUpdate();
  void ShowDataList(int i);

  // GetFieldData, GetRowCount and NewTrans come with TMDMapLink.
  std::string CompanyName;  // schema prefix found for the map node being loaded
  std::string WorkFlow;     // "", "approve" or "reject"
  bool SetInitOld = true;
  bool HasWorkFlow = false;

 private:
  pData data = nullptr;
  pData sdata = nullptr;
  pDef def = nullptr;
  TRecList<TData> datalist;
  TRecList<TDef> defs;
  std::unique_ptr<TFieldData> FieldData;
  bool positive = false;
  bool Treecall = false;
  bool ControlChanged = false;
  bool LinkChanged = false;
  bool InitOld = false;
  TXDSPtr QUAL, QUA, Upd, w, QTree, QMaxMin, QUS;
  TStringList Parents;
  std::string ParentId;
  std::string MTransid;
  TStructDef* sdef = nullptr;  // not owned
  pFld fld = nullptr;
  IXMLNode map;

  TDBManager& dbm() const;
  TGeneralFunctions& gf() const;
  TXDS& Dataset(TXDSPtr& q);

  // ---- loading (uMDMap.cpp)
  void LoadFieldMap(IXMLNode n);
  int GetSourceFrame(const std::string& op, const std::string& detailField, const std::string& keyField,
                     const std::string& controlField);
  pDef FindDef(const std::string& table, const std::string& transid, const std::string& control,
               const std::string& keyTarget, const std::string& keySource) const;
  void LoadExprMaps(const TStringList& lines);
  void LoadExprLine(pDef d, const std::string& line);
  void CloseBlock(pDef d);
  void SetTargetTypes();
  std::string GetColumnType(const std::string& table, const std::string& column);
  std::string GetSchemaName(const std::string& transid);

  // ---- collection and posting (uMDMapPost.cpp)
  struct TCondition {
    std::string text;
    std::vector<TKeyPart> keys;
  };
  bool Collects(bool onApprove);
  void CollectRows(bool Delete);
  void BuildWhere(int row, TCondition& nw, TCondition& old);
  void GetKeyValues(const std::string& source, const std::string& type, int row, std::string& nv,
                    std::string& ov);
  std::string SQLValue(const std::string& value, const std::string& type);
  std::string ConditionText(const std::string& table, const std::vector<TKeyPart>& keys);
  void CollectRow(const TCondition& cond, int row);
  int IndexOfData(const std::string& condition) const;
  int GetDataIndex(int i);
  void AddValues(int row);
  void LessValues(int row);
  void PostTree();
  void GetTreeParents(const std::string& keyValue, const std::string& keyType);
  void SetGroupStatus(TData& d);
  void MergeAdd();
  void MergeLess();
  void PostData();
  void NewRowColumns(TXDS& qs, const std::string& table, std::vector<TKeyPart>& sets);
  void EntryColumns(TXDS& qs, bool found, std::vector<TKeyPart>& sets);
  void RedoMaxMin(int i, bool highest, const std::string& current, std::vector<TKeyPart>& sets);
  int CompareValues(const std::string& a, const std::string& b, const std::string& t);
  void FetchField(const std::string& name, int row);
  std::string Amount(double v, const std::string& decs) const;
};
