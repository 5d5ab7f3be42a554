#pragma once
// TFillStruct: the fill tasks of one transaction in memory. A fill task
// fills the rows of one grid frame (and, from an SQL result, some non-grid
// fields): from the rows of a statement, bound to the transaction through the
// validator, or by copying rows of another frame. The owner of the parser
// answers the parser's fill event by setting the public links, calling Fill
// and freeing the object. Nothing here begins, commits or rolls back a
// database transaction; values assigned before an error stay in the store.

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"
#include "transaction/uStructDef.h"

class TQnProvider;
class TValidate;
class TStoreData;
class TXDS;

class TFillStruct {
 public:
  TStringList SQL;   // lines of the current task's statement
  TStringList Map;   // target "=" source, one item per line
  TXDSPtr FillQry;   // the statement's dataset during Fill
  std::string KeyFld;
  std::string OnNew;           // "add", "none" or "first time"
  std::string OnDelete;        // "delrow" or "ignore"
  std::string OnApplyChange;   // "," + apply list + ",", or ",*,"
  std::string OnIgnoreChange;  // "," + ignore list + ",", or empty
  std::string FillOn;
  std::string DelCond;
  int32_t curFrmNo = -1;  // grid frame filled by the previous result row
  std::string FillFrom;   // "sql" or "dc"
  std::string AddedRowNo;  // rows inserted into curFrmNo, each after ","
  TStringList AssignedList;  // field name directly followed by the row
  bool clientData = false;
  TQnProvider* zyv = nullptr;       // not owned
  TValidate* validate = nullptr;    // not owned
  TStoreData* StoreData = nullptr;  // not owned
  IXMLNode ActionNode;              // the fill-task node
  bool NewTrans = false;
  TStringList DcList;  // "dc" + frame number of every frame the run changed
  bool bValidate = true;

  TFillStruct();
  virtual ~TFillStruct();
  TFillStruct(const TFillStruct&) = delete;
  TFillStruct& operator=(const TFillStruct&) = delete;

  // Runs every task of ActionNode in document order; errors are raised as
  // plain exceptions.
  void Fill();
  std::string GetDCNames();

  void FillFieldsFromResultSet();
  void FillFieldsFromDc(int SourceFrame);

  int FindRowByKey(const std::string& key, const std::string& value, int frame);
  bool CanAddRow();
  bool CanDeleteRow();
  bool CanApplyChange(const std::string& field);
  void AssignValue(const std::string& field, const std::string& value, int row);
  void MarkAssigned(const std::string& field, int row);
  bool ParentsAssigned(const std::string& field, int row);
  void ClearFrame(int frame);
  void RemoveInvalidRows(int frame);
  void DeleteMissingRows(int frame);
  void ClearInsDelRows(int frame);
  void FillRowDefaults(int frame, int row);
  void RefreshDependents(const std::string& field, int row);

 private:
  void RunTask(IXMLNode task);
  void ReadOptions(IXMLNode task);
  void Trace(const std::string& s) const;
  void AddDc(int frame);
  TStructDef& sdef() const;
};
