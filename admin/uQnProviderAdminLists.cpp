// The administration front end's searchable, paged lists: responsibilities
// (the role names of the grant table), roles (user groups) and users.
//
// Searches reach the statements as literals of the kind; every list reads
// its statements through a buffered dataset of its own, so that the per-row
// look-ups on q never disturb the rows being walked and the provider's x
// keeps its unbuffered form for the other operations.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Rows of one responsibility that feed its captions; the rest are skipped.
constexpr int kMaxResponsibilityRows = 999;
// Limits the captions shown for one responsibility, not the rows returned by the list.
constexpr int kMaxCaptions = 10;

// Splits the list up to its first empty part, so empty text gives no items and "a,b" gives two.
std::vector<std::string> Items(TGeneralFunctions& gf, const std::string& list) {
  std::vector<std::string> out;
  for (int i = 1;; ++i) {
    const std::string part = gf.GetNthString(list, i);
    if (part.empty()) break;
    out.push_back(part);
  }
  return out;
}

// No parts give empty text, which the searches below read as "no condition" or "nothing found".
std::string JoinedBy(const std::vector<std::string>& parts, const std::string& sep) {
  std::string all;
  for (size_t i = 0; i < parts.size(); ++i) all += (i ? sep : "") + parts[i];
  return all;
}

// The caller owns the dataset and must keep it alive as long as the TSearch that refers to it.
std::unique_ptr<TXDS> Buffered(TDBManager& dbm) {
  std::unique_ptr<TXDS> b = dbm.GetXDS(nullptr);
  b->Setbuffered(true);
  return b;
}

// The first column of every row of sql, each quoted.
std::vector<std::string> QuotedColumn(TXDS& b, const std::string& sql, const std::string& col) {
  // The values come back as SQL literals, ready for an "in (...)" list. The dataset is closed
  // before and after, so the next search can use it at once.
  b.close();
  b.SetStatement(sql);
  b.open();
  std::vector<std::string> out;
  for (; !b.eof(); b.next()) out.push_back(b.Quote(b.fieldbyname(col)->AsString()));
  b.close();
  return out;
}

// An empty flag counts as active, in line with Active, which reads a null flag as 'y'.
std::string Flag(const std::string& stored) { return stored.empty() ? "Y" : stored; }

void AddText(IXMLNode row, const std::string& name, const std::string& text) { row.AddChild(name).SetText(text); }

// The search conditions shared by the three lists.
class TSearch {
 public:
  // Both objects are held by reference. The searches run on the same dataset that later walks the
  // list, so all of them must be finished before the list opens its rows.
  TSearch(TGeneralFunctions& gf, TXDS& b) : gf_(gf), b_(b) {}

  // Both sides are lowered: "Sales" on rname gives a lower-cased rname compared with '%sales%'.
  // The column is put into the text as it stands, so it must be a fixed name and not user input.
  std::string Contains(const std::string& column, const std::string& value) {
    return gf_.SQLLower + "(" + column + ") like " + b_.Quote("%" + LowerCase(value) + "%");
  }
  // The quoted names of the pages (qnpages) or structures (tstructs) whose
  // caption contains one of the items.
  std::string CaptionSet(const std::string& table, const std::string& captions) {
    // Several captions widen the search, since their terms are joined by "or". Empty text is
    // returned both when no caption was given and when none matched, so callers must test it
    // before building "in (...)".
    std::vector<std::string> terms;
    for (const std::string& c : Items(gf_, captions)) terms.push_back(Contains("caption", c));
    if (terms.empty()) return "";
    return JoinedBy(QuotedColumn(b_, "select name from " + table + " where " + JoinedBy(terms, " or "), "name"), ",");
  }
  // The responsibilities granting one of the set's items of kind stype.
  std::vector<std::string> ResponsibilitiesOf(const std::string& set, const std::string& stype) {
    // The set must not be empty, because "in ()" is not valid SQL; RolesOfCaptions checks this
    // first. A responsibility appears once per matching row, so repeats are possible and merely
    // repeat a term in the condition.
    std::vector<std::string> out;
    b_.close();
    b_.SetStatement("select rname from qnuseraccess where  sname in (" + set + ") and stype = " + b_.Quote(stype) +
                    " order by " + gf_.SQLLower + "(rname)");
    b_.open();
    for (; !b_.eof(); b_.next()) out.push_back(b_.fieldbyname("rname")->AsString());
    b_.close();
    return out;
  }
  // The roles holding one of the responsibilities.
  std::string RolesCondition(const std::vector<std::string>& resps) {
    // The terms are joined without outer parentheses. That suits a statement where they stand
    // alone; beside further conditions they need the parentheses WhereOf adds, as "and" binds
    // tighter than "or".
    std::vector<std::string> terms;
    for (const std::string& r : resps) terms.push_back(Contains("userroles", r));
    return JoinedBy(terms, " or ");
  }
  // The responsibilities of the pages or structures whose captions match,
  // as a roles condition; "" when none.
  std::string RolesOfCaptions(const std::string& table, const std::string& stype, const std::string& captions) {
    // Goes from captions to item names, and from these to the responsibilities granting them. The
    // kind must fit the table: "p" with qnpages, "t" with tstructs.
    const std::string set = CaptionSet(table, captions);
    if (set.empty()) return "";
    return RolesCondition(ResponsibilitiesOf(set, stype));
  }
  // " username in (...)" for the users holding one of the roles of the
  // condition; "" when none.
  std::string UsersOfRoles(const std::string& rolesCondition) {
    // Each empty step ends the chain, as the next statement would otherwise have an unfinished
    // "where" or an empty list. For example, "sales" finds the role 'Mgr', that role finds the
    // user 'ann', and the result is " username in ('ann')".
    if (rolesCondition.empty()) return "";
    const std::string roles =
        JoinedBy(QuotedColumn(b_, "select groupname from qnusergroups where " + rolesCondition, "groupname"), ",");
    if (roles.empty()) return "";
    return UsersIn("select username from QNUSERLEVELGROUPS where  usergroup in (" + roles + ")");
  }
  // The statement must return a column called username. It is run at once, and its names are
  // written into the condition as literals.
  std::string UsersIn(const std::string& sql) {
    const std::string users = JoinedBy(QuotedColumn(b_, sql, "username"), ",");
    return users.empty() ? "" : " username in (" + users + ")";
  }
  std::string Active(const std::string& active) {
    // A null flag is taken as 'y', so users, roles and grants without a flag appear in a search
    // for active ones.
    return gf_.SQLLower + "(" + gf_.SqlNull + "(actflag,'y')) = " + b_.Quote(LowerCase(active));
  }

 private:
  TGeneralFunctions& gf_;
  TXDS& b_;
};

// "where " + the alternatives in one pair of parentheses and the further
// conditions, all joined by " and "; "" when there is no condition.
std::string WhereOf(const std::vector<std::string>& alternatives, const std::vector<std::string>& more) {
  // Alternatives A and B with a further condition C give "where (A or B) and C". Without the
  // parentheses, C would restrict B alone.
  std::vector<std::string> parts;
  if (!alternatives.empty()) parts.push_back("(" + JoinedBy(alternatives, " or ") + ")");
  for (const std::string& m : more)
    if (!m.empty()) parts.push_back(m);
  return parts.empty() ? "" : "where " + JoinedBy(parts, " and ");
}

void AddIfAny(std::vector<std::string>& alternatives, const std::string& a) {
  // Searches that found nothing add no term, so the lists can tell from an empty vector that
  // nothing matched.
  if (!a.empty()) alternatives.push_back(a);
}

// Each list starts from this root and returns it without rows when the search finds nothing.
IXMLDocument EmptyAnswer() { return LoadXMLData("<root></root>"); }

}  // namespace

// ---- paging ------------------------------------------------------------------------

void TQnProvider::CountPagedTotal(TXDS& ds, const std::string& keySql) {
  // A page number of -1 is replaced by 1 in the shared settings, so later readers of the setting
  // see page 1 too.
  if (gf().pagination_pageno == -1) gf().pagination_pageno = 1;
  // A total belongs to the list and search it was counted for: pages of
  // the same list read it back, any other list counts anew.
  if (gf().pagination_pageno != 1 && PagedTotalOf == keySql) return;
  const std::string countSql = dbm->ChangeSqlForPagination(keySql, true);
  ds.close();
  ds.SetStatement(countSql);
  ds.open();
  int64_t total = 0;
  // An unchanged statement shows that no count form was made, so the result holds the rows
  // themselves and not a single "recno" value.
  if (countSql == keySql) {
    // No count form (page 0, or a kind that pages nothing): the rows, read.
    for (; !ds.eof(); ds.next()) ++total;
  } else if (!ds.eof()) {
    TryStrToInt64(Trim(ds.fieldbyname("recno")->AsString()), total);
  }
  ds.close();
  gf().pagination_totalrows = static_cast<int32_t>(total);
  // The key is stored last, so a count that throws does not mark its total as valid.
  PagedTotalOf = keySql;
}

// Cuts one page out of a statement in the form the connected database takes. Page 0 and unknown
// database kinds get the statement back uncut.
std::string TQnProvider::PaginateSQL(const std::string& statement) {
  const int64_t n = gf().pagination_pageno == -1 ? 1 : gf().pagination_pageno;
  if (n == 0) return statement;
  const int64_t s = gf().pagination_pagesize;
  // The bounds are counted from 1 and include both ends: page 3 with 20 rows gives last = 60 and
  // first = 41. The product is computed in 64 bits, so large page numbers do not overflow an int.
  const int64_t last = n * s, first = last - s + 1;
  const std::string kind = LowerCase(dbm->Connection ? dbm->Connection->DbType : std::string());
  // Oracle numbers rows as they pass the filter, so a direct test for row 41 onwards would never
  // let a first row through. The upper bound is therefore applied inside, and the lower one
  // outside on the stored number.
  if (kind == "oracle")
    return "select  *  from (select  a.* , rownum qnrnum  from ( " + statement + " )a  where rownum <= " +
           IntToStr(last) + " ) where qnrnum  >= " + IntToStr(first);
  // PostgreSQL takes the same page clause.
  if (kind == "mysql" || kind == "postgre")
    return statement + " LIMIT " + IntToStr(s) + (n == 1 ? "" : " OFFSET " + IntToStr(last - s));
  if (kind != "ms sql") return statement;

  // Positions are found in the lower-cased text, the cut is made in the
  // statement as written: the quoted names of a search keep their case.
  const std::string T = Trim(statement);
  const std::string L = LowerCase(T);
  const size_t at = L.find("order by");
  // Row numbers need an order, so a statement without "order by" is returned whole.
  if (at == std::string::npos) return statement;
  std::string cut = T.substr(0, at);
  const std::string lcut = L.substr(0, at);
  // The 8 is the length of "order by"; what follows is the list of sort columns.
  const std::string list = Trim(T.substr(at + 8));
  std::string missing, order;
  for (const std::string& raw : SplitByChar(list, ',')) {
    const std::string item = Trim(raw);
    const size_t blank = item.find(' ');
    // "name desc" is split into "name" and "desc". Without a blank, the whole item is the column
    // and the direction stays empty.
    std::string column = item.substr(0, blank);
    const std::string direction = blank == std::string::npos ? "" : Trim(item.substr(blank + 1));
    // The numbering is done outside the inner select and sees only the columns that select
    // returns, so a sort column not found in its text is remembered for adding.
    if (lcut.find(LowerCase(column)) == std::string::npos) missing += "," + column;
    // The table prefix is dropped for the outer order, because "a.name" is known there only as
    // "name".
    if (const size_t dot = column.find('.'); dot != std::string::npos) column = column.substr(dot + 1);
    order += (order.empty() ? "" : ",") + column + " " + direction;
  }
  // With "distinct", another column could split one row into several, so nothing is added.
  // Otherwise "select name from t order by ordno" becomes "select name ,ordno  from t" inside.
  if (!missing.empty() && lcut.find("distinct") == std::string::npos) {
    const size_t from = lcut.find("from");
    if (from != std::string::npos) cut.insert(from, missing + "  ");
  }
  return "select * from (select row_number() over (  order by " + order + " ) as qnrnum, * from ( " + cut +
         ") as abc  ) xy  where qnrnum between " + IntToStr(first) + " and " + IntToStr(last) + " order by qnrnum";
}

// ---- the lists ---------------------------------------------------------------------

IXMLDocument TQnProvider::GetResponsibilityList(const std::string& resp, const std::string& active,
                                                const std::string& page, const std::string& strct) {
  std::unique_ptr<TXDS> b = Buffered(*dbm);
  IXMLDocument doc = EmptyAnswer();
  IXMLNode root = doc->DocumentElement();
  TSearch search(gf(), *b);
  const std::string& L = gf().SQLLower;

  // The filled search fields are alternatives: a row matching one of them is enough. The active
  // filter is added to them with "and".
  std::vector<std::string> alts;
  if (!resp.empty()) alts.push_back(search.Contains("rname", resp));
  if (!page.empty()) {
    const std::string set = search.CaptionSet("qnpages", page);
    if (!set.empty()) alts.push_back(" (sname in (" + set + ") and stype = 'p')");
  }
  if (!strct.empty()) {
    const std::string set = search.CaptionSet("tstructs", strct);
    if (!set.empty()) alts.push_back(" (sname in (" + set + ") and stype = 't')");
  }
  // A search that was asked for but matched nothing must end here. With no alternatives left, the
  // where clause would vanish and the full list would be returned.
  if ((!resp.empty() || !page.empty() || !strct.empty()) && alts.empty()) return doc;
  std::string where = WhereOf(alts, {active.empty() ? "" : search.Active(active)});
  gf().Trace("Pagination page no " + IntToStr(gf().pagination_pageno));

  // Ordered by the plain name: a distinct select is ordered only by what it
  // lists on PostgreSQL.
  const std::string names = "select distinct rname from qnuseraccess " + where + (where.empty() ? "" : " ") + "order by rname";
  // The names are both counted and paged, so a page holds a number of responsibilities, however
  // many grant rows each of them has.
  CountPagedTotal(*b, names);
  // One literal is put in from the start, so that "in (...)" stays valid SQL when the page has no
  // names.
  std::vector<std::string> quoted = {"''"};
  for (const std::string& q1 : QuotedColumn(*b, PaginateSQL(names), "rname")) quoted.push_back(q1);
  where += (where.empty() ? " where rname in ( " : " and rname in ( ") + JoinedBy(quoted, ",") + ")";

  if (gf().pagination_totalrows > 0) root.SetAttribute("totalrows", IntToStr(gf().pagination_totalrows));
  b->close();
  // The search conditions are still part of this statement, so the captions come from the grants
  // that matched. The order keeps rows of one responsibility together, which the grouping below
  // depends on.
  b->SetStatement("select rname,sname,actflag,stype from qnuseraccess " + where + "order by " + L + "(rname)," + L +
                  "(stype)," + L + "(sname)");
  b->open();
  while (!b->eof()) {
    const std::string rname = b->fieldbyname("rname")->AsString();
    IXMLNode row = root.AddChild("row");
    AddText(row, "res", rname);
    // The flag is taken from the first row of the group, before the inner loop moves on.
    const std::string act = Flag(b->fieldbyname("actflag")->AsString());
    std::vector<std::string> pages, structs;
    // This loop moves the dataset to the next responsibility, so the outer loop has no step of its
    // own.
    for (int seen = 0; !b->eof() && b->fieldbyname("rname")->AsString() == rname; b->next(), ++seen) {
      // Rows past the limit are still stepped over by the loop's own next; breaking off here would
      // start a second entry for the same name.
      if (seen >= kMaxResponsibilityRows) continue;
      const std::string kind = b->fieldbyname("stype")->AsString();
      const std::string sname = b->Quote(b->fieldbyname("sname")->AsString());
      if (kind == "p") pages.push_back(sname);
      if (kind == "t") structs.push_back(sname);
    }
    std::vector<std::string> captions;
    // One caption per item: a page or structure stored over several rows
    // names itself on its first.
    const std::string table = !pages.empty() ? "qnpages" : !structs.empty() ? "tstructs" : "";
    // Pages come first, and structures are looked up only when no page was collected, so one row
    // never mixes the two. With neither, "ar" stays empty.
    if (!table.empty()) {
      q->close();
      q->SetSqlText("select caption from " + table + " where name in (" + JoinedBy(pages.empty() ? structs : pages, ",") +
                    ") and blobno=1");
      q->open();
      for (; !q->eof() && captions.size() < kMaxCaptions; q->next()) captions.push_back(q->fieldbyname("caption")->AsString());
      q->close();
    }
    AddText(row, "ar", JoinedBy(captions, ", "));
    AddText(row, "more", "yes");
    AddText(row, "act", act);
  }
  b->close();
  return doc;
}

IXMLDocument TQnProvider::GetRolesList(const std::string& roles, const std::string& active, const std::string& resp,
                                       const std::string& page, const std::string& strct) {
  std::unique_ptr<TXDS> b = Buffered(*dbm);
  IXMLDocument doc = EmptyAnswer();
  IXMLNode root = doc->DocumentElement();
  TSearch search(gf(), *b);
  const std::string& L = gf().SQLLower;

  std::vector<std::string> alts;
  if (!roles.empty()) alts.push_back(search.Contains("groupname", roles));
  // Responsibilities typed by the user go straight into the role condition; page and structure
  // captions must first be resolved to the responsibilities granting them.
  if (!resp.empty()) AddIfAny(alts, search.RolesCondition(Items(gf(), resp)));
  if (!page.empty()) AddIfAny(alts, search.RolesOfCaptions("qnpages", "p", page));
  if (!strct.empty()) AddIfAny(alts, search.RolesOfCaptions("tstructs", "t", strct));
  if ((!roles.empty() || !resp.empty() || !page.empty() || !strct.empty()) && alts.empty()) return doc;
  // The default role is left out in any spelling, so this where clause is never empty.
  const std::string where =
      WhereOf(alts, {L + "(groupname) <> " + b->Quote("default"), active.empty() ? "" : search.Active(active)});
  gf().Trace("Pagination page no " + IntToStr(gf().pagination_pageno));

  const std::string order = " order by " + L + "(groupname)";
  CountPagedTotal(*b, "select groupname from qnusergroups " + where + order);
  // The where and order texts are those of the counted statement, so the pages add up to the
  // total.
  b->SetStatement(dbm->ChangeSqlForPagination("select groupname,userroles,actflag from qnusergroups " + where + order, false));
  b->open();
  const bool any = !b->eof();
  for (; !b->eof(); b->next()) {
    IXMLNode row = root.AddChild("row");
    AddText(row, "roles", b->fieldbyname("groupname")->AsString());
    AddText(row, "res", b->fieldbyname("userroles")->AsString());
    AddText(row, "act", Flag(b->fieldbyname("actflag")->AsString()));
  }
  b->close();
  // The total is given only when this page has rows; a page past the end returns an empty root.
  if (any && gf().pagination_totalrows > 0) root.SetAttribute("totalrows", IntToStr(gf().pagination_totalrows));
  return doc;
}

IXMLDocument TQnProvider::GetUsersList(const std::string& user, const std::string& roles, const std::string& active,
                                       const std::string& resp, const std::string& page, const std::string& strct) {
  std::unique_ptr<TXDS> b = Buffered(*dbm);
  IXMLDocument doc = EmptyAnswer();
  IXMLNode root = doc->DocumentElement();
  TSearch search(gf(), *b);
  const std::string& L = gf().SQLLower;

  std::vector<std::string> alts;
  if (!user.empty()) alts.push_back(search.Contains("username", user));
  if (!roles.empty()) {
    std::vector<std::string> terms;
    for (const std::string& r : Items(gf(), roles)) terms.push_back(search.Contains("usergroup", r));
    // Roles are matched directly in the table linking users to groups. The responsibility, page
    // and structure searches below first have to find the matching groups in qnusergroups.
    if (!terms.empty())
      AddIfAny(alts, search.UsersIn("select username from QNUSERLEVELGROUPS where " + JoinedBy(terms, " or ")));
  }
  if (!resp.empty()) AddIfAny(alts, search.UsersOfRoles(search.RolesCondition(Items(gf(), resp))));
  if (!page.empty()) AddIfAny(alts, search.UsersOfRoles(search.RolesOfCaptions("qnpages", "p", page)));
  if (!strct.empty()) AddIfAny(alts, search.UsersOfRoles(search.RolesOfCaptions("tstructs", "t", strct)));
  // As in the other lists, a search without a match must not turn into a list of all users.
  if ((!user.empty() || !roles.empty() || !resp.empty() || !page.empty() || !strct.empty()) && alts.empty())
    return doc;
  // The "admin" user is left out in any spelling, also when searched for by name.
  const std::string where =
      WhereOf(alts, {L + "(username) <> " + b->Quote("admin"), active.empty() ? "" : search.Active(active)});
  gf().Trace("Pagination page no " + IntToStr(gf().pagination_pageno));

  const std::string order = " order by " + L + "(username)";
  // The key statement names another table than the roles list does, so a total counted for one
  // list is not taken for the other.
  CountPagedTotal(*b, "select username from qnusers " + where + order);
  b->SetStatement(dbm->ChangeSqlForPagination("select username,email,actflag from qnusers " + where + order, false));
  b->open();
  const bool any = !b->eof();
  for (; !b->eof(); b->next()) {
    const std::string name = b->fieldbyname("username")->AsString();
    IXMLNode row = root.AddChild("row");
    AddText(row, "users", name);
    AddText(row, "res", "");
    AddText(row, "act", Flag(b->fieldbyname("actflag")->AsString()));
    AddText(row, "email", b->fieldbyname("email")->AsString());
    std::vector<std::string> groups;
    // The groups are read for each user on the page, one query per row. A row without a name gets
    // an empty "roles" element and no query.
    if (!name.empty()) {
      q->close();
      q->SetSqlText("select usergroup from QNUSERLEVELGROUPS where username = " + q->Quote(name));
      q->open();
      for (; !q->eof(); q->next()) groups.push_back(q->fieldbyname("usergroup")->AsString());
      q->close();
    }
    AddText(row, "roles", JoinedBy(groups, ", "));
  }
  b->close();
  if (any && gf().pagination_totalrows > 0) root.SetAttribute("totalrows", IntToStr(gf().pagination_totalrows));
  return doc;
}
