/*
 * Keeps bomtree, a table that stores each bill of materials flattened, one row per line with an
 * order number and a level, and copies dated extracts of it into a work table. Everything rests on
 * one layout: the subtree of a row is the run of rows after it, by order number, up to the next
 * row at its level or above. ExplodeBOM works the requests in CreateBOM with statements taken from
 * an XML text: a build walks the item from the top, a revision splices new lines into the stored
 * tree and then replaces the item's subtree in the trees that contain it. A revision takes the
 * subtrees of new components from bomtree as they stand at that moment. PrepareBOM is a separate
 * entry: it copies stored trees under a session number and then deletes the versions not in force
 * on a date. QList, ords, parents and work hold the state of a build alone, and FreeWalk clears
 * them.
 */
#include "stock/uBOM.h"

#include <cctype>
#include <cmath>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"

namespace {

constexpr const char* kUnit = "uBOM";
// The end of an occurrence's subtree when no later row is at its level or
// above: the rest of the tree.
constexpr int kLastSubtreeEnd = 32000;

// Where the parameters live depends on the mode of the dataset, so the list is looked up on each
// use instead of being kept.
TSqlParamList& ParamsOf(TXDS& ds) { return ds.buffered() ? ds.CDS->Params() : ds.DriverQuery()->Params(); }

// Every place of the named parameter gets the value. A date ("d") is bound
// in the kind's date form, which rewrites the statement: the list is asked
// for again after each assignment.
void Bind(TXDS& ds, const std::string& name, const std::string& value, const std::string& type = "c") {
  // Names match without regard to case and every place is filled: ":itemid" written three times in
  // one insert takes one call. A name the statement lacks raises an exception, so a statement from
  // the XML without an expected parameter fails before it runs.
  bool found = false;
  for (int i = 0; i < ParamsOf(ds).Count(); ++i)
    if (SameText(ParamsOf(ds)[i].Name, name)) {
      ds.AssignParam(i, value, type);
      found = true;
    }
  if (!found) throw Exception("Parameter '" + name + "' not found");
}

void BindDate(TXDS& ds, const std::string& name, TDateTime d) { Bind(ds, name, DateTimeToStr(d), "d"); }

std::string Text(TXDS& ds, const char* column) { return ds.fieldbyname(column)->AsString(); }
// Numbers are read as floating point and rounded, not cut, so 2.9999 gives 3.
int Int(TXDS& ds, const char* column) { return static_cast<int>(std::lround(ds.fieldbyname(column)->AsFloat())); }

// PostgreSQL answers a boolean as "t", MariaDB as 1.
bool IsTrue(const std::string& v) {
  // Text that is neither a known word nor a number counts as false, so "f" and an empty value are
  // both false, while "1" is true.
  const std::string l = LowerCase(Trim(v));
  if (l == "t" || l == "true" || l == "y" || l == "yes") return true;
  double n = 0;
  return TryStrToFloat(l, n) && n != 0;
}

// Returns the text of one child of the xbom node, which must sit directly under the root. Empty
// text is treated like a missing xbom node, so a caller without a document gets the noXbom
// message.
std::string XbomText(const std::string& text, const char* child, const char* noXbom, const char* noChild) {
  IXMLNode xbom;
  if (!Trim(text).empty()) {
    IXMLDocument doc = LoadXMLData(text);
    if (IXMLNode root = doc->DocumentElement()) xbom = root.ChildNodes().FindNode("xbom");
  }
  if (!xbom) throw Exception(noXbom);
  IXMLNode n = xbom.ChildNodes().FindNode(child);
  if (!n) throw Exception(noChild);
  return n.Text();
}

}  // namespace

TBOM::TBOM() = default;

TBOM::~TBOM() { FreeWalk(); }

void TBOM::Trace(const std::string& s) const { dbm->gf->Trace(s); }

std::unique_ptr<TXDS> TBOM::NewDataSet(const std::string& name, bool buffered) const {
  auto ds = std::make_unique<TXDS>(name, nullptr, dbm->Connection, dbm->gf);
  if (buffered) ds->Setbuffered(true);
  return ds;
}

// Runs before a build, after it, when a request fails and in the destructor, so a walk broken off
// halfway leaves no open query or stale path for the next one. It has to work on a half-filled
// state.
void TBOM::FreeWalk() {
  for (auto& q : QList)
    if (q) q->close();
  QList.clear();
  work.reset();
  ords.Clear();
  parents.Clear();
}

// ---- the requests ------------------------------------------------------------------------

void TBOM::ExplodeBOM() {
  // Reads all requests into memory first, because the loop deletes from the same table. Each
  // request then has its own transaction, unless the caller already has one open.
  if (!dbm || !dbm->Connection)
    throw Exception("Database connection not established. Please varify connection parameters and DB connectivity");
  TGeneralFunctions& g = *dbm->gf;
  IXMLDocument doc = zyv ? zyv->GetBOMXML() : nullptr;
  const std::string xml = doc ? doc->XML() : "";
  Trace(">>Executing Explode BOM");
  auto Q1 = NewDataSet("Q1", true);
  Q1->SetStatement("Select * from CreateBOM");
  Q1->open();
  struct TRequest {
    std::string itemid, action;
  };
  std::vector<TRequest> requests;
  for (Q1->first(); !Q1->eof(); Q1->next()) requests.push_back({Text(*Q1, "itemid"), Text(*Q1, "bomaction")});
  Q1->close();

  auto Q2 = NewDataSet("Q2", true);
  // One request at a time: another request of the same item stays until it
  // is worked itself.
  for (const TRequest& r : requests) {
    const bool own = !dbm->InTransaction();
    try {
      if (own) dbm->StartTransaction(dbm->Connection->ConnectionName);
      // Only "new", in any letter case, builds from the top; every other action, an empty one
      // included, is a revision.
      if (LowerCase(r.action) == "new")
        BuildBOMTree(r.itemid, xml);
      else
        ReviseBOMTree(r.itemid, xml);
      // An empty action may be stored as null or as an empty string, and an equality test would
      // miss the null, so it gets its own statement.
      if (r.action.empty()) {
        Q2->SetStatement("delete from createbom where itemid=:id and (bomaction is null or bomaction = '')");
      } else {
        Q2->SetStatement("delete from createbom where itemid=:id and bomaction=:act");
        Bind(*Q2, "act", r.action);
      }
      Bind(*Q2, "id", r.itemid);
      Q2->execsql();
      if (own) dbm->Commit(dbm->Connection->ConnectionName);
    } catch (const std::exception& e) {
      FreeWalk();
      g.LogError(kUnit, "ExplodeBOM", e.what());
      Trace(e.what());
      // In a caller's transaction the failure goes up, since only the caller can roll back. In an
      // own transaction the request is rolled back, stays in createbom, and the loop goes on with
      // the next one.
      if (!own) throw;
      try {
        dbm->RollBack(dbm->Connection->ConnectionName);
      } catch (const std::exception& rb) {
        g.LogError(kUnit, "ExplodeBOM", rb.what());
        // This rethrows the rollback failure, not the first error, which is already logged. It
        // ends the loop: the remaining requests are not tried on a connection that could not roll
        // back.
        throw;
      }
    }
  }
}

// ---- the build ---------------------------------------------------------------------------

void TBOM::OpenChildQuery(const std::string& sql, const std::string& P, int O, const std::string& ItemId,
                          int level) {
  // parents holds the items on the path from the top to the current node, in step with QList.
  // Meeting an item again on its own path would make the walk endless; the same item on two
  // separate branches is allowed, because the path is shortened when a query is popped.
  if (parents.IndexOf(P) >= 0) throw Exception("Cyclic reference encountered in BOMTree. Parent Id " + P);
  Trace("prmparentid - " + P);
  Trace("prmorderno - " + IntToStr(O));
  Trace("prmbomid - " + ItemId);
  Trace("prmlevelno - " + IntToStr(level));
  auto q = NewDataSet("Q", true);
  q->SetStatement(sql);
  Bind(*q, "prmparentid", P);
  Bind(*q, "prmorderno", IntToStr(O));
  Bind(*q, "prmbomid", ItemId);
  Bind(*q, "prmlevelno", IntToStr(level));
  q->open();
  QList.push_back(std::move(q));
  parents.Add(P);
}

// Walks the item depth first with a stack of open queries instead of recursion: the top of QList
// lists the children of P. Each non-empty child list is written to bomtree as a whole, so rows get
// their numbers list by list, and a last pass renumbers them into tree order. The statement is
// fetched before the old tree is deleted, so XML without it fails with the tree untouched.
void TBOM::BuildBOMTree(const std::string& ItemId, const std::string& text) {
  const std::string sql = XbomText(text, "createbom", "Unable to find the xbom node in XML",
                                   "Unable to find the createbom node in xbom Node");
  FreeWalk();
  // The two zeros are end markers: order numbers go between them, and the renumbering below skips
  // both.
  ords.Add("0");
  ords.Add("0");
  int O = 0;
  int C = 0;
  Trace("id - " + ItemId);
  work = NewDataSet("Work", true);
  work->SetStatement("delete from bomtree where bomid=:id");
  Bind(*work, "id", ItemId);
  work->execsql();

  OpenChildQuery(sql, ItemId, O, ItemId, 1);
  std::string P = ItemId;
  while (!QList.empty()) {
    TXDS& top = *QList.back();
    if (!top.isempty()) {
      work->SetStatement("Insert into bomtree " + sql);
      Bind(*work, "prmparentid", P);
      Bind(*work, "prmorderno", IntToStr(O));
      Bind(*work, "prmbomid", ItemId);
      Bind(*work, "PrmLevelno", IntToStr(static_cast<int>(QList.size())));
      work->execsql();
      // O is the number of rows written so far, handed to the statement as prmorderno for the next
      // child list.
      O += CountRows(top);
      // C is the place in ords of the row the walk stands on. The children go in directly behind
      // their parent: if the top gives rows 1 and 2, ords is 0,1,2,0; if row 1 then has one child
      // numbered 3, C is 2 and ords becomes 0,1,3,2,0.
      ++C;
      int at = C;
      for (top.first(); !top.eof(); top.next()) ords.Insert(at++, Text(top, "orderno"));
      top.first();
      P = Text(top, "childid");
      // The first child is opened without looking at hasbom; if it has no children the query is
      // empty and the next pass steps back from it.
      OpenChildQuery(sql, P, O, ItemId, static_cast<int>(QList.size()));
      continue;
    }
    // A node without children: back down to the next sibling that has a
    // bill of materials of its own.
    bool opened = false;
    while (!opened && !QList.empty()) {
      QList.back()->close();
      QList.pop_back();
      parents.Delete(parents.Count() - 1);
      if (QList.empty()) break;
      TXDS& below = *QList.back();
      for (below.next(); !below.eof(); below.next()) {
        // Counts every sibling, also one without a bill of materials, or C would no longer point
        // at the current row in ords.
        ++C;
        if (!IsTrue(Text(below, "hasbom"))) continue;
        P = Text(below, "childid");
        OpenChildQuery(sql, P, O, ItemId, static_cast<int>(QList.size()));
        opened = true;
        break;
      }
    }
  }

  // The place in ords becomes the new number. With 0,1,3,2,0 the old numbers 1, 3 and 2 become -1,
  // -2 and -3. The minus sign keeps new numbers apart from old ones not yet replaced: writing 2
  // for 3 directly would make two rows numbered 2, and the next step would catch both.
  for (int i = 1; i <= ords.Count() - 2; ++i) {
    Trace("newno - " + IntToStr(-i));
    Trace("oldno - " + ords[i]);
    Trace("bomid - " + ItemId);
    work->SetStatement("update bomtree set orderno = :newno where orderno = :oldno and bomid=:bomid");
    Bind(*work, "newno", IntToStr(-i));
    Bind(*work, "oldno", ords[i]);
    Bind(*work, "bomid", ItemId);
    work->execsql();
  }
  work->SetStatement("update bomtree set orderno = abs(orderno) where orderno < 0");
  work->execsql();
  FreeWalk();
}

// Counts by running through the rows and then puts the cursor back where it was. A record number
// of 0 or less means there was no current row, so the cursor is left past the end.
int TBOM::CountRows(TXDS& ds) {
  TSqlQuery* q = ds.DriverQuery();
  const int rec = q->RecNo();
  int n = 0;
  for (ds.first(); !ds.eof(); ds.next()) ++n;
  if (rec > 0) {
    q->MoveTo(rec);
  } else {
    q->Last();
    q->Next();
  }
  return n;
}

// ---- the revision ------------------------------------------------------------------------

void TBOM::ReviseBOMTree(const std::string& ItemId, const std::string& text) {
  // All three statements are fetched before the first write, so an incomplete XML text changes
  // nothing.
  const char* noXbom = "xbom tag is not found in xml doc";
  const std::string mod = XbomText(text, "revisemod", noXbom, "<revisemod> tag is not found in <xbom> node");
  const std::string count = XbomText(text, "revisecount", noXbom, "<revisecount> tag is not found in <xbom> tag");
  const std::string fresh = XbomText(text, "revisenew", noXbom, "<revisenew> tag is not found in <xbom> tag");
  auto w = NewDataSet("w", true);
  auto r = NewDataSet("r", true);

  w->SetStatement("Insert into bomtree " + mod);
  Bind(*w, "parentid", ItemId);
  w->execsql();
  // Rows that the first statement inserted with negative numbers get their positive ones only now,
  // after the insert has finished.
  w->SetStatement("update bomtree set orderno=abs(orderno) where orderno<0 and bomid=:itemid");
  Bind(*w, "itemid", ItemId);
  w->execsql();

  r->SetStatement(count);
  Bind(*r, "parentid", ItemId);
  r->open();
  const int n = CountRows(*r);
  r->close();

  // S is how far the splices so far have moved the later rows. The order numbers that the
  // revisenew statement gives do not count those moves, so each is corrected by S. Example: a new
  // line at 3 whose component has two stored rows goes to 3, its rows to 4 and 5, and the old rows
  // from 3 on move up by 3; a next new line given as 5 then goes to 8.
  int S = 0;
  for (int i = 1; i <= n; ++i) {
    w->SetStatement("delete from bomtemp");
    w->execsql();
    w->SetStatement("insert into bomtemp " + fresh);
    Bind(*w, "parentid", ItemId);
    Bind(*w, "rno", IntToStr(i));
    w->execsql();
    r->SetStatement("select * from bomtemp");
    r->open();
    // A number without a new line is passed over and leaves S as it is.
    if (r->isempty()) {
      r->close();
      continue;
    }
    const int t = Int(*r, "orderno");
    const std::string K = Text(*r, "childid");
    r->close();
    const int p = t + S;
    w->SetStatement("update bomtemp set orderno = orderno + :uorderno");
    Bind(*w, "uorderno", IntToStr(S));
    w->execsql();
    w->SetStatement("insert into bomtemp select * from bomtree where bomid = :prmbomid");
    Bind(*w, "prmbomid", K);
    w->execsql();
    const int G = RenumberTemp(K, p);
    // The component's rows sink one level under the new line. They are still recognised by their
    // own bomid K, so this and the renumbering must come before the next statement gives them the
    // bomid of the revised item.
    w->SetStatement("update bomtemp set levelno = levelno+1 where bomid = :childid");
    Bind(*w, "childid", K);
    w->execsql();
    w->SetStatement("update bomtemp set bomid = :bomid where bomid = :childid");
    Bind(*w, "bomid", ItemId);
    Bind(*w, "childid", K);
    w->execsql();
    // Makes room before the insert; done afterwards, it would move the new rows as well.
    w->SetStatement("update bomtree set orderno = orderno + :uorderno where bomid = :bomid and orderno >= :porderno");
    Bind(*w, "uorderno", IntToStr(G));
    Bind(*w, "bomid", ItemId);
    Bind(*w, "porderno", IntToStr(p));
    w->execsql();
    w->SetStatement("insert into bomtree select * from bomtemp");
    w->execsql();
    S += G;
  }

  r->SetStatement("Select ParentId as ChangeBOM from ApplyRevisions where bomid = :itemid");
  Bind(*r, "itemid", ItemId);
  r->open();
  if (r->isempty()) {
    r->close();
    // A tree holds the item once per occurrence: each tree is worked once.
    r->SetStatement("Select distinct BOMID as ChangeBOM from BOMTree where ChildId = :itemid");
    Bind(*r, "itemid", ItemId);
    r->open();
  }
  // Names each tree once, in the order found. A tree worked twice would have the rows behind each
  // occurrence moved by S a second time.
  std::vector<std::string> changed;
  for (r->first(); !r->eof(); r->next()) {
    const std::string b = Text(*r, "changebom");
    bool seen = false;
    for (const auto& c : changed) seen = seen || c == b;
    if (!seen) changed.push_back(b);
  }
  r->close();
  for (const auto& b : changed) ApplyToParents(b, ItemId, S);
}

// Numbers the component's rows in bomtemp from p + 1 on, in their stored order, and returns how
// much room they and the new line take: the row count plus one, so 1 for a component without a
// stored tree. Versions that share a number make the room larger than needed, which leaves a gap
// but no overlap.
int TBOM::RenumberTemp(const std::string& K, int p) {
  auto q = NewDataSet("rt", true);
  auto u = NewDataSet("ru", true);
  q->SetStatement("select * from bomtemp where BOMId = :prmbomid order by orderno");
  Bind(*q, "prmbomid", K);
  q->open();
  int v = p + 1;
  int rows = 0;
  u->SetStatement(
      "update bomtemp set orderno = :prmuord where bomid = :prmbomid and parentid = :prmparentid and childid = "
      ":prmchildid and orderno = :prmord");
  for (q->first(); !q->eof();) {
    const std::string parent = Text(*q, "parentid"), child = Text(*q, "childid"), ord = Text(*q, "orderno");
    Bind(*u, "prmuord", IntToStr(v));
    Bind(*u, "prmbomid", K);
    Bind(*u, "prmparentid", parent);
    Bind(*u, "prmchildid", child);
    Bind(*u, "prmord", ord);
    u->execsql();
    ++rows;
    // The next row is looked at before v moves on: only a change of parent or child, or the end,
    // closes the line.
    q->next();
    // Versions of one line share their number.
    if (q->eof() || Text(*q, "parentid") != parent || Text(*q, "childid") != child) ++v;
  }
  q->close();
  return rows + 1;
}

// Replaces the old subtree of ItemId by its revised tree at each place where tree B holds it. R is
// the number of places by which the item's own tree has grown.
void TBOM::ApplyToParents(const std::string& B, const std::string& ItemId, int R) {
  auto occ = dbm->GetXDS(nullptr);
  auto w = dbm->GetXDS(nullptr);
  auto e = dbm->GetXDS(nullptr);
  w->SetSqlText("delete from bomtemp");
  w->execsql();
  // In tree order: each replaced subtree moves the occurrences after it by R.
  occ->SetSqlText("Select * from BOMTree where BOMId = :BOMId and ChildId = :ItemId order by OrderNo");
  Bind(*occ, "BOMId", B);
  Bind(*occ, "ItemId", ItemId);
  occ->open();
  struct TOcc {
    int o, l;
  };
  // The occurrences are read in full first, as the loop below renumbers and deletes rows of the
  // same tree.
  std::vector<TOcc> found;
  for (; !occ->eof(); occ->next()) found.push_back({Int(*occ, "orderno"), Int(*occ, "levelno")});
  occ->close();

  int moved = 0;
  for (const TOcc& f : found) {
    // The number was read before the loop changed anything, so the moves made for earlier
    // occurrences are added.
    const int o = f.o + moved;
    const int l = f.l;
    w->SetSqlText("Insert into bomtemp select * from bomtree where BOMId = :Itemid");
    Bind(*w, "Itemid", ItemId);
    w->execsql();
    // From the occurrence itself: an occurrence without a subtree ends
    // before its next sibling, which must stay.
    e->SetSqlText(
        "Select Min(OrderNo) As MaxOrd from BOMTree where BOMId = :BomId and OrderNo > :StartOrder and LevelNo <= "
        ":LevelNo");
    Bind(*e, "BomId", B);
    Bind(*e, "StartOrder", IntToStr(o));
    Bind(*e, "LevelNo", IntToStr(l));
    e->open();
    // The subtree ends just before the next row at the same level or above. Example: an occurrence
    // at 4 on level 2 with the next such row at 7 gives E = 6, so 5 and 6 are deleted. With R = 3,
    // row 7 moves to 10, and the five rows of the revised tree fill 5 to 9. Without a next row the
    // minimum is expected to read as 0, which gives -1 and selects the constant.
    int E = Int(*e, "maxord") - 1;
    e->close();
    if (E < 0) E = kLastSubtreeEnd;
    w->SetSqlText("Delete from BOMTree where BOMId = :Bomid and OrderNo >= :StartOrder and OrderNo <= :EndOrder");
    Bind(*w, "Bomid", B);
    Bind(*w, "StartOrder", IntToStr(o + 1));
    Bind(*w, "EndOrder", IntToStr(E));
    w->execsql();
    w->SetSqlText("Update BOMTree Set OrderNo = OrderNo + :RCount where BOMId = :BOMId and OrderNo > :EndOrder");
    Bind(*w, "RCount", IntToStr(R));
    Bind(*w, "BOMId", B);
    Bind(*w, "EndOrder", IntToStr(E));
    w->execsql();
    // The item's own tree starts at order 1 and level 1, so adding the order and level of the
    // occurrence places its first row right below it.
    w->SetSqlText(
        "Update BOMTemp set OrderNo = :StartOrder + OrderNo, BOMId = :BOMId, LevelNo = LevelNo + :ParentLevel");
    Bind(*w, "StartOrder", IntToStr(o));
    Bind(*w, "BOMId", B);
    Bind(*w, "ParentLevel", IntToStr(l));
    w->execsql();
    w->SetSqlText("insert into bomtree select * from bomtemp");
    w->execsql();
    w->SetSqlText("delete from bomtemp");
    w->execsql();
    moved += R;
  }
}

// ---- the dated copy ----------------------------------------------------------------------

void TBOM::CheckWorkTable(const std::string& TableName) {
  const std::string refusal = "Invalid bill-of-materials table \"" + TableName + "\"";
  if (!IsSafeIdentifier(TableName)) throw Exception(refusal);
  auto probe = dbm->GetXDS(nullptr);
  probe->SetSqlText("select bomid, connectno from " + TableName + " where 1=0");
  const bool ok = probe->TryOpen();
  probe->close();
  if (!ok) throw Exception(refusal);
}

// One select and nothing else: no second statement, no comment that could
// hide one, no "into" that would write a table or a file.
std::string TBOM::CheckSelection(const std::string& sql) const {
  // Whether a backslash escapes a quote depends on the database kind; reading it wrongly would
  // misplace the end of a quoted part and so what counts as outside.
  const bool backslash = StatementDialectOf(dbm->Connection->DbType).BackslashEscapes;
  std::string outside;  // the text with every quoted part as a blank
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      size_t j = i + 1;
      for (; j < sql.size(); ++j) {
        if (backslash && c == '\'' && sql[j] == '\\') {
          ++j;
          continue;
        }
        // A doubled quote is part of the text: 'it''s' is one quoted part. A quote that is never
        // closed is refused below.
        if (sql[j] == c) {
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            ++j;
            continue;
          }
          break;
        }
      }
      if (j >= sql.size()) throw Exception("The bill-of-materials selection must be one select statement");
      outside += ' ';
      i = j;
      continue;
    }
    outside += c;
  }
  std::string body = TrimRight(outside);
  if (!body.empty() && body.back() == ';') body.pop_back();
  // The added blanks give every "into" a neighbour on both sides, so the tests at at - 1 and at +
  // 4 stay inside the string. Only a whole word counts: "into_store" passes, " into " is refused.
  const std::string l = " " + LowerCase(body) + " ";
  bool refused = l.find(';') != std::string::npos || l.find("--") != std::string::npos ||
                 l.find("/*") != std::string::npos || l.find('#') != std::string::npos ||
                 l.find('$') != std::string::npos || LowerCase(Trim(body)).rfind("select", 0) != 0;
  for (size_t at = l.find("into"); !refused && at != std::string::npos; at = l.find("into", at + 1)) {
    const auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    if (!word(l[at - 1]) && !word(l[at + 4])) refused = true;
  }
  if (refused) throw Exception("The bill-of-materials selection must be one select statement");
  // Only the closing ";" stands outside the quotes: the statement runs without it.
  std::string statement = TrimRight(sql);
  if (!statement.empty() && statement.back() == ';') statement.pop_back();
  return statement;
}

void TBOM::PrepareBOM(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate) {
  if (!dbm || !dbm->Connection)
    throw Exception("Database connection not established. Please varify connection parameters and DB connectivity");
  CheckWorkTable(TableName);
  const std::string trimmed = Trim(Itemid);
  // An Itemid beginning with "select" is taken as a statement whose first column lists the items;
  // anything else is one item, passed on untrimmed.
  if (LowerCase(trimmed.substr(0, 6)) != "select") {
    PrepareOne(TableName, Itemid, EffectiveDate);
    return;
  }
  // The replacement runs before the check, so the text that is checked is the text that is run.
  const std::string sql = CheckSelection(OnReplaceTempTable ? OnReplaceTempTable(Itemid) : Itemid);
  auto q = dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement(sql);
  q->open();
  // The list is read to the end and the query closed before the first item is prepared, since each
  // preparation runs DDL and may open and end a transaction.
  std::vector<std::string> boms;
  for (q->first(); !q->eof(); q->next()) boms.push_back(q->DriverQuery()->FieldText(0));
  q->close();
  for (const auto& b : boms) PrepareOne(TableName, b, EffectiveDate);
}

void TBOM::PrepareOne(const std::string& T, const std::string& B, TDateTime D) {
  // The scratch table is made and dropped by DDL, which on some kinds ends
  // the open transaction: where it does not, the preparation is one
  // transaction, so that a failure leaves the work table as it was.
  const bool own =
      !dbm->InTransaction() && !StatementDialectOf(dbm->Connection->DbType).DdlEndsTransaction;
  const std::string name = dbm->Connection->ConnectionName;
  if (!own) {
    PrepareRows(T, B, D);
    return;
  }
  dbm->StartTransaction(name);
  try {
    PrepareRows(T, B, D);
    dbm->Commit(name);
  } catch (...) {
    try {
      dbm->RollBack(name);
    } catch (const std::exception& e) {
      dbm->gf->LogError(kUnit, "PrepareOne", e.what());
    }
    // Passes on the first error; a failed rollback is only logged and does not take its place.
    throw;
  }
}

void TBOM::PrepareRows(const std::string& T, const std::string& B, TDateTime D) {
  // The session number marks both the scratch table and the rows: session 12 uses btemp12 and
  // connectno 12, so sessions with different numbers keep their rows apart in the shared table.
  const std::string N = IntToStr(dbm->gf->SesCount);
  CopyToWorkTable(T, B, N);
  KeepVersionsInForce(T, B, N, D);
}

void TBOM::CopyToWorkTable(const std::string& T, const std::string& B, const std::string& N) {
  const std::string W = "btemp" + N;
  Trace(">>Executing Prepare BOM-");
  auto w = dbm->GetXDS(nullptr);
  // A scratch table left by a failed preparation of this connection goes
  // first; asking before dropping keeps the error log clean.
  {
    auto probe = dbm->GetXDS(nullptr);
    probe->SetSqlText("select * from " + W + " where 1=0");
    const bool left = probe->TryOpen();
    probe->close();
    if (left) {
      w->SetSqlText("drop table " + W);
      w->execsql();
    }
  }
  w->SetSqlText(StringReplace(BOMScratchTableSql(dbm->Connection->DbType), "{t}", W));
  w->execsql();
  Trace("itemid - " + B);
  // The top item gets a row of its own at order 0 and level 0, above its lines, as both parent and
  // child.
  w->SetSqlText("insert into " + W +
                " (orderno, parentid, childid, bomid, parentqty, childqty, levelno) values (0,:itemid,:itemid,:itemid, "
                "1,1,0)");
  Bind(*w, "itemid", B);
  w->execsql();
  // Columns are matched by position, so the scratch table must have the same ones as bomtree here.
  // That is why connectno is added only afterwards; the work table in turn needs those columns
  // followed by connectno.
  w->SetSqlText("insert into " + W + " select * from bomtree where bomid = :itemid");
  Bind(*w, "itemid", B);
  w->execsql();
  w->SetSqlText("alter table " + W + " add connectno numeric(5)");
  w->execsql();
  Trace("c - " + N);
  w->SetSqlText("update " + W + " set connectno=:c");
  Bind(*w, "c", N);
  w->execsql();
  Trace("cno - " + N);
  Trace("id - " + B);
  // Clears what an earlier preparation of this item left under the same session number, so a
  // repeat replaces the rows instead of doubling them.
  w->SetSqlText("delete from " + T + " where connectno=:cno and bomid=:id");
  Bind(*w, "cno", N);
  Bind(*w, "id", B);
  w->execsql();
  w->SetSqlText("Insert into " + T + " select * from " + W);
  w->execsql();
  w->SetSqlText("drop table " + W);
  w->execsql();
}

// One pass over the rows in tree order, oldest version first. L is the line last made current; K
// is the level of a line whose subtree is being deleted, or -1 when none is. Example with date 15
// March and versions of January, February and April: January becomes current, February deletes it
// and takes its place, April is deleted as too late.
void TBOM::KeepVersionsInForce(const std::string& T, const std::string& B, const std::string& N, TDateTime D) {
  auto removal = [&](const std::string& where) {
    auto x = dbm->GetXDS(nullptr);
    x->SetSqlText("delete from " + T + where);
    return x;
  };
  auto EQ = removal(" where orderno = :ono and effectivedate = :edate and bomid=:bomid and connectno=:cno");
  auto UPTO = removal(" where orderno = :ono and effectivedate <= :edate and bomid=:bomid and connectno=:cno");
  auto ALL = removal(" where orderno = :ono and bomid=:bomid and connectno=:cno");
  auto THIS = removal(" where orderno = :ono and bomid=:bomid and connectno=:cno and effectivedate=:edate");
  auto run = [&](TXDS& x, const std::string& ono, const TDateTime* edate) {
    // The date first: its binding rewrites the statement.
    if (edate) BindDate(x, "edate", *edate);
    Bind(x, "ono", ono);
    Bind(x, "bomid", B);
    Bind(x, "cno", N);
    x.execsql();
  };

  auto rows = dbm->GetXDS(nullptr);
  // Buffered, since the loop deletes from the table it is reading.
  rows->Setbuffered(true);
  rows->SetStatement("Select * from " + T + " where bomid = :bomid and connectno = :cno order by orderno, effectivedate");
  Bind(*rows, "bomid", B);
  Bind(*rows, "cno", N);
  rows->open();
  struct TLine {
    std::string parentid, childid, orderno;
    TDateTime effectivedate = 0;
    int levelno = 0;
    bool removes = false;
  };
  auto take = [&] {
    TLine r;
    r.parentid = Text(*rows, "parentid");
    r.childid = Text(*rows, "childid");
    r.orderno = Text(*rows, "orderno");
    r.effectivedate = rows->fieldbyname("effectivedate")->AsDateTime();
    r.levelno = Int(*rows, "levelno");
    r.removes = LowerCase(Trim(Text(*rows, "rstatus"))) == "d";
    return r;
  };
  TLine L;
  int K = -1;
  bool first = true;
  // A line that becomes current: a version later than the date goes with
  // its sub-tree; one in force that removes the line takes its earlier
  // versions and its sub-tree along.
  auto becomeCurrent = [&](const TLine& r) {
    L = r;
    if (r.effectivedate > D) {
      run(*THIS, r.orderno, &r.effectivedate);
      K = r.levelno;
    } else if (r.removes) {
      run(*UPTO, r.orderno, &r.effectivedate);
      K = r.levelno;
    }
  };
  for (rows->first(); !rows->eof(); rows->next()) {
    const TLine R = take();
    if (first) {
      first = false;
      K = -1;
      becomeCurrent(R);
      continue;
    }
    // Same parent and child in sequence means another version of the current line. Dates rise
    // within a line, so once a version is too late the following ones are as well.
    if (R.parentid == L.parentid && R.childid == L.childid) {
      if (R.effectivedate > D) {
        run(*THIS, R.orderno, &R.effectivedate);
        continue;
      }
      // A newer version in force replaces the current one. If it does not remove the line, the
      // deletion of the subtree is called off, because the line is there again on the date.
      run(*EQ, L.orderno, &L.effectivedate);
      if (!R.removes) K = -1;
    }
    if (K >= 0) {
      // With K = 2, rows on level 3 and deeper go in all their versions; the first row on level 2
      // or above is outside the subtree and ends the deletion.
      if (R.levelno > K) {
        run(*ALL, R.orderno, nullptr);
        continue;
      }
      K = -1;
    }
    becomeCurrent(R);
  }
  rows->close();

  // The top row, inserted as 0 on level 0, becomes orderno 1 on level 1.
  auto w = dbm->GetXDS(nullptr);
  w->SetSqlText("update " + T + " set orderno=orderno+1, levelno=levelno+1 where connectno=:cno and bomid=:id");
  Bind(*w, "cno", N);
  Bind(*w, "id", B);
  w->execsql();
}
