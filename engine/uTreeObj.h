#pragma once
// The record tree of a structure that names a tree: one node per record in
// the node table (the tree value + "tree"), numbered in one depth-first,
// pre-order listing of the whole table (treeorder 1, 2, 3 ... without gaps,
// a node's subtree right after it), and one row (ancestor, node) per
// ancestor of every node in the link table (the tree value + "treelink").
//
// The creator sets the fields; there is no constructor of its own. Every
// operation runs inside the caller's database transaction and neither opens,
// commits nor rolls one back; a database error reaches the caller, except in
// UpdateParentid. Values are bound as parameters; the table names pass the
// identifier check before any statement is sent.

#include <cstdint>
#include <memory>
#include <string>

class TDBManager;
class TQnProvider;
class TXDS;

class TTreeObj {
 public:
  TDBManager* DBM = nullptr;   // not owned: the project connection's manager
  TQnProvider* zyv = nullptr;  // not owned
  std::string TreeTable;
  std::string TreeLink;
  std::string ptable;  // kept for the callers that set it; nothing reads it

  // Inserts node Treeid under Parent (0 or less for a root) after the
  // parent's last descendant, with its link rows. A Parent above 0 that is
  // no node fails with "Unable to Create Node. Parent node N not found".
  void TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
               const std::string& ptable, const std::string& pfield, int64_t Parent, int64_t Treeid,
               int64_t recid);
  void TreeEdit(int64_t Treeid, const std::string& newname);
  // Removes one node and its link rows and closes the gap in the orders;
  // with Recordid above 0 the node is that record's. A node that does not
  // exist is left alone. Children stay as they are: the engine refuses to
  // delete a node that has any (isChildExists).
  void TreeDel(int64_t Treeid, int64_t Parent, int64_t Recordid);
  // With Treeid 0 the node is Recordid's; a record without a node has none.
  bool isChildExists(int64_t Treeid, int64_t Recordid);
  // Whether node pid (0 or less: the roots) has a child named nm, in any case.
  bool duplicate(const std::string& nm, int64_t pid);
  // Moves node Treeid (named nm1, a child of parent) with its whole subtree
  // to just before its sibling nm2. pname and treename are not used: the
  // sibling is found under parent itself.
  void SortN(const std::string& nm1, const std::string& nm2, int64_t Treeid, int64_t parent,
             const std::string& pname, const std::string& treename);
  // Rebuilds the whole link table from the nodes; "Finished successfully".
  std::string FixTreeLink();
  int64_t GetPRecordid(int64_t treeid);
  // Writes the parent's record id and name into the record's primary row;
  // each of the two statements that fails is logged and the other still runs.
  void UpdateParentid(int64_t recid, int64_t PRecordid, const std::string& PrimaryTable,
                      const std::string& tparent);

 private:
  // The order for a new child of Parent: right after its last descendant,
  // or after the whole tree for a root or a parent that is no node.
  int64_t GetSubtreeEnd(int64_t Parent);
  std::unique_ptr<TXDS> Query(const std::string& sql);
  // Runs a statement that changes rows.
  void Run(TXDS& q);
  void Lock(int64_t fromOrder);
  void AddLinks(int64_t Parent, int64_t Treeid);
  const std::string& T() const;
  const std::string& L() const;
  void CheckNames() const;
};
