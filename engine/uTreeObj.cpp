// The record tree: nodes in pre-order with their levels, and one link row
// per ancestor of every node.

#include "engine/uTreeObj.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"

namespace {

// A column of a number type may come back with a fraction ("12.00"); an
// empty result or a null reads as 0.
int64_t NumberOf(const std::string& text) {
  // The whole number is tried first because a double cannot hold every large id exactly. The
  // fallback rounds, so "12.00" gives 12 and "12.5" gives 13.
  int64_t i;
  if (TryStrToInt64(Trim(text), i)) return i;
  double d;
  if (TryStrToFloat(Trim(text), d, DefaultFormatSettings())) return std::llround(d);
  return 0;
}

// The column of the current row, 0 when the dataset has no row.
int64_t Column(TXDS& q, const std::string& name) {
  if (q.eof()) return 0;
  return NumberOf(q.fieldbyname(name)->value);
}

std::string N(int64_t v) { return IntToStr(v); }

}  // namespace

// A table name cannot be bound as a parameter and goes into the SQL text itself, so it is checked
// each time before it is used.
const std::string& TTreeObj::T() const {
  RequireIdentifier(TreeTable, "table");
  return TreeTable;
}

const std::string& TTreeObj::L() const {
  RequireIdentifier(TreeLink, "table");
  return TreeLink;
}

// Both names, before the first statement of an operation that changes rows.
void TTreeObj::CheckNames() const {
  T();
  L();
}

// Only sets the statement. The caller binds the parameters by position from 0, then opens or runs
// it.
std::unique_ptr<TXDS> TTreeObj::Query(const std::string& sql) {
  std::unique_ptr<TXDS> q = DBM->GetXDS(nullptr);
  q->SetSqlText(sql);
  return q;
}

// Under a remote login even a changing statement goes through open instead of execsql. Closing
// afterwards lets the same dataset run again with new parameters, as the insert loops do.
void TTreeObj::Run(TXDS& q) {
  if (DBM->gf->RemoteLogin)
    q.open();
  else
    q.execsql();
  q.close();
}

// The rows from fromOrder onward (the whole table from 0) stay locked until
// the caller's transaction ends, so that concurrent renumberings of the same
// part of the tree wait for each other.
void TTreeObj::Lock(int64_t fromOrder) {
  const std::string& lockClause = DBM->gf->forupdate;
  std::unique_ptr<TXDS> q;
  // Order 0 stands for a change at root level, where no parent limits the range.
  if (fromOrder <= 0) {
    q = Query("select treeid from " + T() + lockClause);
  } else {
    q = Query("select treeid from " + T() + " where treeorder>=:ord" + lockClause);
    q->AssignParam(0, N(fromOrder), "n");
  }
  q->open();
  q->close();
}

// Returns the first order after the subtree, so a node and its descendants take the range from its
// own order up to but not including the result. For a node at order 3, level 2, with the next node
// of level 2 or less at order 7 and descendants up to 6, the result is 7. A node without
// descendants gives its own order plus 1.
int64_t TTreeObj::GetSubtreeEnd(int64_t Parent) {
  std::unique_ptr<TXDS> p = Query("select treeid,treeorder,treelevel from " + T() + " where treeid=:treeid");
  p->AssignParam(0, N(Parent), "n");
  p->open();
  const int64_t found = Column(*p, "treeid");
  const int64_t order = Column(*p, "treeorder");
  const int64_t level = Column(*p, "treelevel");
  p->close();

  if (found > 0) {
    // The descendants are the nodes after the parent up to the first one
    // whose level is not greater than the parent's.
    std::unique_ptr<TXDS> q =
        Query("select min(treeorder) nxt from " + T() + " where treeorder > :ord and treelevel <= :lvl");
    q->AssignParam(0, N(order), "n");
    q->AssignParam(1, N(level), "n");
    q->open();
    const std::string next = q->eof() ? std::string() : Trim(q->fieldbyname("nxt")->value);
    q->close();
    std::unique_ptr<TXDS> d;
    // No later node at the same or a higher place in the tree means that the subtree runs to the
    // end of the table.
    if (next.empty()) {
      d = Query("select max(treeorder) lst from " + T() + " where treeorder > :ord");
      d->AssignParam(0, N(order), "n");
    } else {
      d = Query("select max(treeorder) lst from " + T() + " where treeorder > :ord and treeorder < :nxt");
      d->AssignParam(0, N(order), "n");
      d->AssignParam(1, next, "n");
    }
    d->open();
    const int64_t last = Column(*d, "lst");
    d->close();
    return (last > 0 ? last : order) + 1;
  }

  // With no such node, as for parent 0, the end of the whole table is meant. An empty table gives
  // 1, so orders start at 1.
  std::unique_ptr<TXDS> c = Query("select " + DBM->gf->SqlNull + "(max(treeorder),0) cnt from " + T());
  c->open();
  const int64_t count = Column(*c, "cnt");
  c->close();
  return count + 1;
}

// A node's ancestors are those of its parent plus the parent itself. If 9 lies under 4 and 4 under
// 1, adding 12 under 9 writes the pairs 1-12, 4-12 and 9-12. The parent's link rows must therefore
// be complete beforehand.
void TTreeObj::AddLinks(int64_t Parent, int64_t Treeid) {
  // Old rows of the node go first, so that linking it again leaves no duplicates or former
  // ancestors.
  std::unique_ptr<TXDS> d = Query("delete from " + L() + " where child = :recid");
  d->AssignParam(0, N(Treeid), "n");
  Run(*d);

  std::vector<int64_t> ancestors;
  std::unique_ptr<TXDS> a = Query("select parent,child from " + L() + " where child=:parent");
  a->AssignParam(0, N(Parent), "n");
  a->open();
  for (; !a->eof(); a->next()) ancestors.push_back(NumberOf(a->fieldbyname("parent")->value));
  a->close();
  // A root has no ancestors and gets no link row.
  if (Parent > 0) ancestors.push_back(Parent);

  std::unique_ptr<TXDS> ins = Query("insert into " + L() + " (parent, child) values ( :parent , :child )");
  for (int64_t anc : ancestors) {
    ins->AssignParam(0, N(anc), "n");
    ins->AssignParam(1, N(Treeid), "n");
    Run(*ins);
  }
}

// Puts the new node behind the last descendant of its parent, or at the end of the table for a
// root. The position is worked out after the lock, and the rows from there on move down before the
// insert, so that no two nodes share an order.
void TTreeObj::TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
                       const std::string& ptable, const std::string& pfield, int64_t Parent, int64_t Treeid,
                       int64_t recid) {
  CheckNames();
  int64_t level = 1, parentOrder = 0;
  if (Parent > 0) {
    std::unique_ptr<TXDS> p = Query("select treeorder,treelevel from " + T() + " where treeid=:treeid");
    p->AssignParam(0, N(Parent), "n");
    p->open();
    // A node under a parent that does not exist would sit at level 1 with a
    // link row to nothing: the ancestor rows would no longer add up.
    if (p->eof()) throw ESqlError("Unable to Create Node. Parent node " + N(Parent) + " not found");
    parentOrder = Column(*p, "treeorder");
    level = Column(*p, "treelevel") + 1;
    p->close();
  }
  Lock(parentOrder);

  const int64_t order = GetSubtreeEnd(Parent);
  // Opens a gap of one: if the new node takes order 7, the former 7 becomes 8 and so on.
  std::unique_ptr<TXDS> s = Query("update " + T() + " set treeorder=treeorder+1 where treeorder>=:ord");
  s->AssignParam(0, N(order), "n");
  Run(*s);

  std::unique_ptr<TXDS> ins =
      Query("insert into " + T() +
            " (treeid,parent,recordid,treeorder,treelevel,name,gori,transid,ptable,pField) values "
            "(:treeid,:parent,:recordid,:treeorder,:treelevel,:name,:gori,:transid,:ptable,:pfield)");
  // Parameters are bound by position, so their sequence has to follow the column list of the
  // insert.
  ins->AssignParam(0, N(Treeid), "n");
  ins->AssignParam(1, N(Parent), "n");
  ins->AssignParam(2, N(recid), "n");
  ins->AssignParam(3, N(order), "n");
  ins->AssignParam(4, N(level), "n");
  ins->AssignParam(5, Name, "c");
  ins->AssignParam(6, gori, "c");
  ins->AssignParam(7, transid, "c");
  ins->AssignParam(8, ptable, "c");
  ins->AssignParam(9, pfield, "c");
  Run(*ins);

  AddLinks(Parent, Treeid);
}

// Only the name changes; order, level and link rows do not depend on it.
void TTreeObj::TreeEdit(int64_t Treeid, const std::string& newname) {
  std::unique_ptr<TXDS> q = Query("update " + T() + " set name=:name where treeid=:treeid");
  q->AssignParam(0, newname, "c");
  q->AssignParam(1, N(Treeid), "n");
  Run(*q);
}

// A Recordid above 0 identifies the node and replaces the Treeid and Parent passed in. Otherwise
// Treeid is used, and Parent serves just to set where the lock starts. The method removes one node
// and the links to its ancestors, not its descendants, so it is meant for a node without children.
void TTreeObj::TreeDel(int64_t Treeid, int64_t Parent, int64_t Recordid) {
  CheckNames();
  std::unique_ptr<TXDS> n;
  if (Recordid > 0) {
    n = Query("select treeorder,treeid,parent from " + T() + " where Recordid=:recordid");
    n->AssignParam(0, N(Recordid), "n");
  } else {
    n = Query("select treeorder from " + T() + " where treeid=:treeid");
    n->AssignParam(0, N(Treeid), "n");
  }
  n->open();
  // Without a node there is nothing to remove; going on would move every
  // order of the table up by one.
  if (n->eof()) return;
  const int64_t order = Column(*n, "treeorder");
  if (Recordid > 0) {
    Treeid = Column(*n, "treeid");
    Parent = Column(*n, "parent");
  }
  n->close();

  int64_t parentOrder = 0;
  if (Parent > 0) {
    std::unique_ptr<TXDS> p = Query("select treeorder from " + T() + " where treeid=:treeid");
    p->AssignParam(0, N(Parent), "n");
    p->open();
    parentOrder = Column(*p, "treeorder");
    p->close();
  }
  Lock(parentOrder);

  std::unique_ptr<TXDS> dl = Query("delete from " + L() + " where child = :child");
  dl->AssignParam(0, N(Treeid), "n");
  Run(*dl);
  std::unique_ptr<TXDS> dn = Query("delete from " + T() + " where treeid=:treeid");
  dn->AssignParam(0, N(Treeid), "n");
  Run(*dn);
  // Closes the gap that the node left: after removing order 5, the former 6 becomes 5.
  std::unique_ptr<TXDS> s = Query("update " + T() + " set treeorder=treeorder-1 where treeorder>:ord");
  s->AssignParam(0, N(order), "n");
  Run(*s);
}

// With Treeid 0 the node is looked up by its record id first. The count covers direct children,
// which is enough to tell whether there are descendants.
bool TTreeObj::isChildExists(int64_t Treeid, int64_t Recordid) {
  TGeneralFunctions& g = *DBM->gf;
  g.Trace("Executing isChildExists");
  if (Treeid == 0) {
    std::unique_ptr<TXDS> n = Query("select treeid from " + T() + " where recordid=:recordid");
    n->AssignParam(0, N(Recordid), "n");
    n->open();
    Treeid = Column(*n, "treeid");
    n->close();
    // Counting the children of node 0 would count the roots.
    if (Treeid <= 0) return false;
  }
  std::unique_ptr<TXDS> c = Query("select count(*) cnt from " + T() + " where parent=:parent");
  c->AssignParam(0, N(Treeid), "n");
  c->open();
  const int64_t cnt = Column(*c, "cnt");
  c->close();
  g.Trace("Cnt - " + N(cnt));
  return cnt > 0;
}

// Compares without regard to case, by lowering the stored name in SQL and the given one here, and
// looks only among the children of one parent.
bool TTreeObj::duplicate(const std::string& nm, int64_t pid) {
  TGeneralFunctions& g = *DBM->gf;
  // A root's parent is 0 or less.
  const std::string under = pid > 0 ? "parent=:parent" : "parent<=0";
  std::unique_ptr<TXDS> c =
      Query("select count(*) cnt from " + T() + " where " + under + " and " + g.SQLLower + "(name)=:name");
  // Without a parent parameter the name moves from position 1 to position 0.
  int p = 0;
  if (pid > 0) c->AssignParam(p++, N(pid), "n");
  c->AssignParam(p, LowerCase(nm), "c");
  c->open();
  const int64_t cnt = Column(*c, "cnt");
  c->close();
  return cnt > 0;
}

// Moves a node so that it stands directly before the sibling named nm2; nm1 appears only in the
// error text. Levels and link rows stay as they are, so the node has to be a child of the given
// parent just like nm2.
void TTreeObj::SortN(const std::string& nm1, const std::string& nm2, int64_t Treeid, int64_t parent,
                     const std::string&, const std::string&) {
  std::unique_ptr<TXDS> n = Query("select treeorder from " + T() + " where treeid=:treeid");
  n->AssignParam(0, N(Treeid), "n");
  n->open();
  if (n->eof()) throw ESqlError("Unable to move Node. Node " + nm1 + " not found");
  const int64_t b = Column(*n, "treeorder");
  n->close();

  const std::string under = parent > 0 ? "parent=:parent" : "parent<=0";
  // The name has to match as the database compares it; unlike in duplicate, neither side is
  // lowered.
  std::unique_ptr<TXDS> s = Query("select treeorder from " + T() + " where " + under + " and name=:name");
  int p = 0;
  if (parent > 0) s->AssignParam(p++, N(parent), "n");
  s->AssignParam(p, nm2, "c");
  s->open();
  if (s->eof()) throw ESqlError("Unable to move Node. Node " + nm2 + " not found");
  const int64_t d = Column(*s, "treeorder");
  s->close();
  if (d == b) return;

  int64_t parentOrder = 0;
  if (parent > 0) {
    std::unique_ptr<TXDS> po = Query("select treeorder from " + T() + " where treeid=:treeid");
    po->AssignParam(0, N(parent), "n");
    po->open();
    parentOrder = Column(*po, "treeorder");
    po->close();
  }
  Lock(parentOrder);

  // The node moves with its whole subtree [b, e); moving its own row alone
  // would break the pre-order of its descendants. The subtree is parked at
  // negative orders while the nodes between make room.
  const int64_t e = GetSubtreeEnd(Treeid);
  const int64_t size = e - b;
  auto exec = [&](const std::string& sql, std::vector<int64_t> values) {
    std::unique_ptr<TXDS> q = Query(sql);
    for (size_t i = 0; i < values.size(); ++i) q->AssignParam(static_cast<int>(i), N(values[i]), "n");
    Run(*q);
  };
  // Negative orders mark the parked rows until the last statement, which works because real orders
  // start at 1.
  exec("update " + T() + " set treeorder=0-treeorder where treeorder>=:fromord and treeorder<:toord", {b, e});
  int64_t shift;
  // Moving up: with the subtree at 5 and 6 and the sibling at 2, nodes 2 to 4 become 4 to 6. The
  // shift is -3, so the parked -5 and -6 become 2 and 3.
  if (d < b) {
    exec("update " + T() + " set treeorder=treeorder+:size where treeorder>=:fromord and treeorder<:toord",
         {size, d, b});
    shift = d - b;
  } else {
    // Moving down: with the subtree at 2 and 3 and the sibling at 6, nodes 4 and 5 become 2 and 3.
    // The shift is 6 - 2 - 2 = 2, so the parked -2 and -3 become 4 and 5, and the sibling keeps
    // order 6.
    exec("update " + T() + " set treeorder=treeorder-:size where treeorder>=:fromord and treeorder<:toord",
         {size, e, d});
    shift = d - size - b;
  }
  // Subtracting the negative order restores the old one and adds the shift in the same step.
  exec("update " + T() + " set treeorder=:shift-treeorder where treeorder<0", {shift});
}

// Rebuilds the whole link table from the parent column of the tree. That column and the orders are
// taken as correct and are not repaired here.
std::string TTreeObj::FixTreeLink() {
  CheckNames();
  TGeneralFunctions& g = *DBM->gf;
  std::unique_ptr<TXDS> d = Query("delete from " + L());
  Run(*d);

  struct TNode {
    std::string name;
    int64_t parent, treeid;
    std::string level;
  };
  // The nodes are read completely before the first insert, so no dataset stays open over the tree
  // meanwhile. Roots are left out because they have no ancestors.
  std::vector<TNode> nodes;
  std::unique_ptr<TXDS> n =
      Query("select name,parent,treeid,Treelevel from " + T() + " where treelevel > 1 order by treeorder");
  n->open();
  for (; !n->eof(); n->next())
    nodes.push_back({n->fieldbyname("name")->value, NumberOf(n->fieldbyname("parent")->value),
                     NumberOf(n->fieldbyname("treeid")->value), n->fieldbyname("treelevel")->value});
  n->close();

  std::unique_ptr<TXDS> ins = Query("insert into " + L() + " (parent, child) values ( :parent , :child )");
  auto link = [&](int64_t anc, int64_t node) {
    ins->AssignParam(0, N(anc), "n");
    ins->AssignParam(1, N(node), "n");
    Run(*ins);
    g.Trace(N(anc) + "  " + N(node));
  };
  // In tree order every parent's rows exist before its children need them.
  for (const TNode& node : nodes) {
    g.Trace("Fixing Link for " + node.name + " Treelevel " + node.level);
    std::vector<int64_t> ancestors;
    // Reads back rows written earlier in this same run. For 1, 4 below it and 9 below that, node 4
    // gets 1-4 first, and node 9 then finds 1 through it and gets 1-9 and 4-9.
    std::unique_ptr<TXDS> a = Query("select parent,child from " + L() + " where child=:parent");
    a->AssignParam(0, N(node.parent), "n");
    a->open();
    for (; !a->eof(); a->next()) ancestors.push_back(NumberOf(a->fieldbyname("parent")->value));
    a->close();
    for (int64_t anc : ancestors) link(anc, node.treeid);
    if (node.parent > 0) link(node.parent, node.treeid);
  }
  return "Finished successfully";
}

// Gives 0 both for an unknown node and for a node without a record id.
int64_t TTreeObj::GetPRecordid(int64_t treeid) {
  std::unique_ptr<TXDS> q = Query("select recordid from " + T() + " where treeid=:treeid");
  q->AssignParam(0, N(treeid), "n");
  q->open();
  const int64_t r = Column(*q, "recordid");
  q->close();
  return r;
}

// Stores the parent's record id and name in the record's own table, whose key column is the table
// name followed by "id".
void TTreeObj::UpdateParentid(int64_t recid, int64_t PRecordid, const std::string& PrimaryTable,
                              const std::string& tparent) {
  RequireIdentifier(PrimaryTable, "table");
  TGeneralFunctions& g = *DBM->gf;
  // Bound on a dataset of its own: the provider's comma-separated parameter
  // list would split a parent name that holds a comma.
  const std::string where = " where " + PrimaryTable + "id=:recid";
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> updates = {
      {"update " + PrimaryTable + " set parentid=:parentid" + where, {N(PRecordid), "n"}},
      {"update " + PrimaryTable + " set parentval=:parentval" + where, {tparent, "c"}}};
  // The two columns are updated by separate statements, each with its own catch, so a failure on
  // one still lets the other be written. Errors are logged and not passed on, so the caller does
  // not learn of them.
  for (const auto& [sql, value] : updates) {
    try {
      std::unique_ptr<TXDS> q = Query(sql);
      q->AssignParam(0, value.first, value.second);
      q->AssignParam(1, N(recid), "n");
      Run(*q);
    } catch (const Exception& e) {
      g.LogError("uTreeObj", "UpdateParentid", e.Message());
      g.Trace(e.Message());
    }
  }
}
