#pragma once
// TBOM: the flattened bill-of-materials trees of table bomtree (one row per
// node of a bill of materials, numbered in depth-first pre-order), built and
// revised from the pending requests of table CreateBOM, and the dated copy
// of one tree per connection in a work table.
//
// The SQL that reads a node's children and the SQL of a revision are not
// the program's: they are the texts of the "xbom" element of the provider's
// bill-of-materials document. The application parser makes one TBOM per
// call of explodebom or preparebom.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

class TDBManager;
class TQnProvider;
class TXDS;

class TBOM {
 public:
  // May rewrite the select text that PrepareBOM is given.
  using TOnReplaceTempTable = std::function<std::string(const std::string& s)>;

  TBOM();
  TBOM(const TBOM&) = delete;
  TBOM& operator=(const TBOM&) = delete;
  ~TBOM();

  // Works every pending CreateBOM request, each in a transaction of its own
  // (unless the caller holds one): "new" builds the tree, anything else
  // revises it and the trees that use the item. A request that fails is
  // rolled back, stays in CreateBOM and gets its "\uBOM\ExplodeBOM - "
  // line; the next one follows. Inside the caller's transaction the first
  // failure goes to the caller after its line, so that the caller's
  // rollback takes the request back whole.
  void ExplodeBOM();

  // Copies the tree of Itemid (or of every bill of materials the first
  // column of the select text Itemid lists) into the work table TableName
  // under the run's connection number, keeping of each line the version in
  // force on EffectiveDate.
  void PrepareBOM(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate);

  // ---- the steps (public for their tests)
  // The tree of ItemId from scratch with the "createbom" text of the
  // document given as XML text.
  void BuildBOMTree(const std::string& ItemId, const std::string& text);
  // The revision of ItemId's tree by the "revisemod", "revisecount" and
  // "revisenew" texts; then every tree that uses the item takes it over.
  void ReviseBOMTree(const std::string& ItemId, const std::string& text);
  // Renumbers the copy of K's tree in bomtemp from p + 1; returns the rows
  // the copy takes in the new tree (its own row included).
  int RenumberTemp(const std::string& K, int p);
  // Replaces every occurrence's subtree of ItemId in tree B by ItemId's
  // tree, moving the rows after it by R (the growth of ItemId's tree).
  void ApplyToParents(const std::string& B, const std::string& ItemId, int R);
  // The rows of ds, counted from the first; ds is left on the row it was on.
  int CountRows(TXDS& ds);
  // One bill of materials B into table T.
  void PrepareOne(const std::string& T, const std::string& B, TDateTime D);

  TDBManager* dbm = nullptr;   // not owned
  TQnProvider* zyv = nullptr;  // not owned
  TOnReplaceTempTable OnReplaceTempTable;

 private:
  std::unique_ptr<TXDS> work;
  TStringList ords;
  TStringList parents;
  std::vector<std::unique_ptr<TXDS>> QList;

  void Trace(const std::string& s) const;
  std::unique_ptr<TXDS> NewDataSet(const std::string& name, bool buffered) const;
  // Opens the child query of P on the stack; a P already on the current
  // path is a cycle, and raises its message.
  void OpenChildQuery(const std::string& sql, const std::string& P, int O, const std::string& ItemId,
                      int level);
  void FreeWalk();
  // The table name check, and the refusal of anything but one select,
  // which is returned without a closing ";".
  void CheckWorkTable(const std::string& TableName);
  std::string CheckSelection(const std::string& sql) const;
  void PrepareRows(const std::string& T, const std::string& B, TDateTime D);
  // B's tree with its top row and the connection number N, through the
  // scratch table, in place of N's earlier rows of B.
  void CopyToWorkTable(const std::string& T, const std::string& B, const std::string& N);
  // Removes every version not in force on D, and what hangs below a line
  // that is dropped.
  void KeepVersionsInForce(const std::string& T, const std::string& B, const std::string& N, TDateTime D);
};
