// Collection and posting of the master-detail maps. Collection reads the
// detail values through the store's hooks and sums them per master row in
// memory; DoUpdate then copies the rows of tree-updated maps to the
// ancestors, and locks, reads and updates or appends each master row once.
// Everything runs inside the caller's database transaction.

#include <algorithm>
#include <utility>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "engine/uMDMap.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"

namespace {

// Marks a highest or lowest value that was taken back: the master column is
// recomputed when it still holds it.
const std::string kTakenBack = "~@*";

std::string Unmarked(const std::string& v) { return StartsStr(kTakenBack, v) ? v.substr(kTakenBack.size()) : v; }

std::string Letter(const std::string& types, int i) {
  return i >= 0 && i < static_cast<int>(types.size()) ? types.substr(static_cast<size_t>(i), 1) : std::string();
}

std::string BareName(const std::string& table) {
  const auto p = table.find('.');
  return p == std::string::npos ? table : Trim(table.substr(p + 1));
}

bool IsNumberColumn(TFieldType t) {
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: case ftAutoInc: case ftFloat:
    case ftCurrency: case ftBCD: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// The parameters of one statement, in statement order. Dates go as the
// kind's date text inside its date template, as the row writer sends them.
class TBinder {
 public:
  TBinder(TGeneralFunctions& g, std::string prefix) : g_(g), prefix_(std::move(prefix)) {}
  std::string Place(const std::string& value, const std::string& type) {
    const std::string name = prefix_ + IntToStr(static_cast<int64_t>(params_.size()));
    if (type == "d") {
      params_.push_back({g_.ConvertToDBDateTime(g_.dbase, StrToDateTime(value)), "c"});
      return StringReplace(g_.DbDateString, "':value'", ":" + name);
    }
    params_.push_back({value, type == "n" ? "n" : "c"});
    return ":" + name;
  }
  // A value to write: an empty text or date is written as null.
  std::string Value(const std::string& value, const std::string& type) {
    if (value.empty() && type != "n") return "null";
    return Place(value.empty() ? "0" : value, type);
  }
  void Append(const TBinder& other) { params_.insert(params_.end(), other.params_.begin(), other.params_.end()); }
  void Bind(TXDS& q) const {
    for (size_t i = 0; i < params_.size(); ++i)
      q.AssignParam(static_cast<int>(i), params_[i].first, params_[i].second);
  }

 private:
  TGeneralFunctions& g_;
  std::string prefix_;
  std::vector<std::pair<std::string, std::string>> params_;
};

// A column of the row to write; a later value for the same column wins.
void SetColumn(std::vector<TKeyPart>& sets, const std::string& column, const std::string& value,
               const std::string& type) {
  for (TKeyPart& s : sets)
    if (SameText(s.column, column)) {
      s.value = value;
      s.type = type;
      return;
    }
  sets.push_back({column, value, type});
}

// Closes the datasets it was given when the scope ends, also on a raise.
class TClosing {
 public:
  TClosing() = default;
  TClosing(const TClosing&) = delete;
  TClosing& operator=(const TClosing&) = delete;
  ~TClosing() {
    for (TXDS* q : open_) q->close();
  }
  TXDS& Add(TXDS& q) {
    open_.push_back(&q);
    return q;
  }

 private:
  std::vector<TXDS*> open_;
};

// The update of the master row read, or the insert of a new one.
void WriteRow(TXDS& qa, TGeneralFunctions& g, const std::string& table, const std::string& where,
              const TBinder& keys, bool update, const std::vector<TKeyPart>& sets) {
  TBinder values(g, "s");
  std::string sql;
  if (update) {
    std::string list;
    for (const TKeyPart& s : sets) {
      RequireIdentifier(s.column, "column");
      list += (list.empty() ? "" : ", ") + s.column + "=" + values.Value(s.value, s.type);
    }
    values.Append(keys);
    sql = "update " + table + " set " + list + " where " + where;
  } else {
    std::string cols, vals;
    for (const TKeyPart& s : sets) {
      RequireIdentifier(s.column, "column");
      cols += (cols.empty() ? "" : ", ") + s.column;
      vals += (vals.empty() ? "" : ", ") + values.Value(s.value, s.type);
    }
    sql = "insert into " + table + " (" + cols + ") values (" + vals + ")";
  }
  qa.SetSqlText(sql);
  values.Bind(qa);
  qa.execsql();
}

}  // namespace

// ---- collection ----------------------------------------------------------------

void TMDMap::FetchField(const std::string& name, int row) {
  if (!GetFieldData) throw Exception("The master-detail maps have no value hook: the transaction store sets it");
  *FieldData = TFieldData();
  GetFieldData(name, row, FieldData.get());
}

// Whether the current map collects under the workflow action being posted.
bool TMDMap::Collects(bool onApprove) {
  const bool a = def->PostOnApprove, r = def->PostOnReject;
  if (!a && !r) return !onApprove;
  if (!onApprove && !HasWorkFlow) return true;
  const bool match = (a && WorkFlow == "approve") || (r && WorkFlow == "reject");
  if (match) InitOld = SetInitOld;
  return match;
}

void TMDMap::CollectRows(bool Delete) {
  if (!GetRowCount) throw Exception("The master-detail maps have no row-count hook: the transaction store sets it");
  const int rows = GetRowCount(def->SourceFrame);
  for (int row = 1; row <= rows; ++row) {
    positive = !Delete;
    TCondition nw, old;
    BuildWhere(row, nw, old);
    if (nw.text.empty() && old.text.empty()) continue;
    LinkChanged = !old.text.empty();
    CollectRow(nw, row);
    if (!old.text.empty()) {
      positive = false;
      CollectRow(old, row);
    }
  }
}

void TMDMap::Submit(const std::string& Transid, bool Delete) {
  positive = !Delete;
  const std::string t = LowerCase(Transid);
  for (const auto& d : defs) {
    if (d->Transid != t) continue;
    def = d.get();
    InitOld = false;
    if (Collects(false)) CollectRows(Delete);
  }
}

void TMDMap::SubmitOnApprove(const std::string& transid, bool Delete) {
  positive = !Delete;
  const std::string t = LowerCase(transid);
  for (const auto& d : defs) {
    if (d->Transid != t) continue;
    def = d.get();
    InitOld = false;
    if (Collects(true)) CollectRows(Delete);
  }
}

void TMDMap::DeleteRow(const std::string& transid, int FrameNo, int RowNo) {
  positive = false;
  const std::string t = LowerCase(transid);
  for (const auto& d : defs) {
    if (d->Transid != t || d->SourceFrame != FrameNo) continue;
    def = d.get();
    positive = false;
    LinkChanged = false;
    TCondition nw, old;
    BuildWhere(RowNo, nw, old);
    if (nw.text.empty() && old.text.empty()) continue;
    CollectRow(nw, RowNo);
    if (!old.text.empty()) {
      positive = false;
      CollectRow(old, RowNo);
    }
  }
}

// The condition of the master row that the row's current key values select
// (new) and, when a key changed, of the row its saved values selected (old).
// A key part without a value would leave the condition selecting every
// master row that matches the other parts, so such a condition is not posted.
void TMDMap::BuildWhere(int row, TCondition& nw, TCondition& old) {
  const std::string table = LowerCase(def->CompanyName + Trim(def->Table));
  bool changed = false;
  std::string newGap, oldGap;
  auto add = [](std::vector<TKeyPart>& keys, const TKeyPart& k, const std::string& text,
                const std::vector<std::string>& texts) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i].column == k.column && texts[i] == text) return false;
    keys.push_back(k);
    return true;
  };
  std::vector<std::string> newTexts, oldTexts;
  for (int i = 0; i < def->target.Count(); ++i) {
    const std::string& target = def->target[i];
    if (target.empty() || target[0] != '@') continue;
    const std::string column = LowerCase(target.substr(1));
    const std::string type = Letter(def->TargetTypes, i);
    std::string nv, ov;
    GetKeyValues(def->source[i], type, row, nv, ov);
    const bool typed = type == "n" || type == "c" || type == "d";
    if (!typed || (type == "n" && nv == "0")) nv.clear();
    if (!typed || (type == "n" && ov == "0")) ov.clear();
    const std::string sn = nv.empty() ? "" : SQLValue(nv, type);
    const std::string so = ov.empty() ? "" : SQLValue(ov, type);
    if (sn.empty() && so.empty()) {
      if (newGap.empty()) newGap = column;
      if (oldGap.empty()) oldGap = column;
      continue;
    }
    if (!sn.empty()) {
      if (add(nw.keys, {column, nv, type}, sn, newTexts)) newTexts.push_back(sn);
    } else if (newGap.empty()) {
      newGap = column;
    }
    if (!so.empty() && so != sn) {
      changed = true;
      if (add(old.keys, {column, ov, type}, so, oldTexts)) oldTexts.push_back(so);
    } else if (add(old.keys, {column, nv, type}, sn, oldTexts)) {
      oldTexts.push_back(sn);
    }
  }
  nw.text = ConditionText(table, nw.keys);
  old.text = changed ? ConditionText(table, old.keys) : "";
  if (!changed) old.keys.clear();
  auto refuse = [&](TCondition& c, const std::string& column) {
    if (c.text.empty() || column.empty()) return;
    gf().LogError("uMDMap", "BuildWhere",
                  "The map of " + def->Transid + " on " + def->CompanyName + def->Table + " does not post row " +
                      IntToStr(row) + ": its key " + column + " has no value");
    c.text.clear();
    c.keys.clear();
  };
  refuse(nw, newGap);
  refuse(old, oldGap);
}

void TMDMap::GetKeyValues(const std::string& source, const std::string& type, int row, std::string& nv,
                          std::string& ov) {
  FetchField(source, row);
  const TFieldData& f = *FieldData;
  if (f.datatype == "c" && type == "n") {
    // A field chosen from a list keeps the chosen record's id.
    if (positive) {
      nv = IntToStr(f.id);
      ov = f.oldid != 0 ? IntToStr(f.oldid) : "";
    } else {
      nv = IntToStr(f.oldid);
      ov.clear();
    }
  } else if (positive) {
    nv = f.Value;
    ov = f.OldValue;
  } else {
    nv = f.OldValue;
    ov.clear();
  }
}

std::string TMDMap::SQLValue(const std::string& value, const std::string& type) {
  if (type == "n") return value;
  if (type == "c") return "'" + StringReplace(value, "'", "''") + "'";
  if (type == "d") {
    TGeneralFunctions& g = gf();
    const TDateTime d = StrToDateTime(value.empty() ? "01/01/1900" : value);
    return g.FindAndReplace(g.DbDateString, ":value", g.ConvertToDBDateTime(g.dbase, d));
  }
  return "";
}

// The row's identity: the table, " where ", then column=value parts joined
// by " and ", after one blank.
std::string TMDMap::ConditionText(const std::string& table, const std::vector<TKeyPart>& keys) {
  if (keys.empty()) return "";
  std::string c = " ";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) c += " and ";
    c += keys[i].column + "=" + SQLValue(keys[i].value, keys[i].type);
  }
  return table + " where " + c;
}

void TMDMap::CollectRow(const TCondition& cond, int row) {
  data = nullptr;
  ControlChanged = false;
  if (!def->ControlField.empty()) {
    FetchField(def->ControlField, row);
    const std::string v = LowerCase(FieldData->Value), o = LowerCase(FieldData->OldValue);
    if (positive) {
      if (v == "f") {
        if (LinkChanged || o == "f" || o.empty()) return;
        // Posted while the control was on: its saved values are taken back.
        positive = false;
      }
      ControlChanged = v != o;
    } else if (o == "f") {
      return;
    }
  }
  int k = IndexOfData(cond.text);
  if (k < 0) {
    auto nd = std::make_unique<TData>();
    nd->SQLString = cond.text;
    nd->table = def->Table;
    nd->TargetTypes = def->TargetTypes;
    for (int i = 0; i < def->target.Count(); ++i) {
      nd->target.Add(def->target[i]);
      nd->source.Add(def->source[i]);
      nd->decs.Add(def->decs[i]);
      nd->value.Add("");
      nd->tables.Add("");
    }
    nd->Append = def->Append;
    nd->Positive = positive;
    nd->def = def;
    nd->Keys = cond.keys;
    datalist.Add(std::move(nd));
    k = datalist.Count() - 1;
  }
  data = datalist[k];
  if (positive)
    AddValues(row);
  else
    LessValues(row);
}

int TMDMap::IndexOfData(const std::string& condition) const {
  for (int i = 0; i < datalist.Count(); ++i)
    if (datalist[i]->SQLString == condition) return i;
  return -1;
}

// Rows made by another map for the same master row get this map's entries
// appended.
int TMDMap::GetDataIndex(int i) {
  for (int j = 0; j < data->target.Count(); ++j)
    if (data->source[j] == def->source[i] && data->target[j] == def->target[i]) return j;
  data->target.Add(def->target[i]);
  data->source.Add(def->source[i]);
  data->decs.Add(def->decs[i]);
  data->value.Add("");
  data->tables.Add("");
  data->TargetTypes += Letter(def->TargetTypes, i);
  return data->target.Count() - 1;
}

std::string TMDMap::Amount(double v, const std::string& decs) const {
  return FloatToStrF(v, ffFixed, 15, StrToIntDef(Trim(decs), 0));
}

void TMDMap::AddValues(int row) {
  TGeneralFunctions& g = gf();
  for (int i = 0; i < def->target.Count(); ++i) {
    const int j = GetDataIndex(i);
    FetchField(data->source[j], row);
    TFieldData& f = *FieldData;
    if (!f.table.empty()) data->tables[j] = f.table;
    if (ControlChanged || LinkChanged || InitOld) f.OldValue.clear();
    const std::string& target = data->target[j];
    if (target.empty()) continue;
    std::string& v = data->value[j];
    const std::string t = Letter(data->TargetTypes, j);
    const std::string& d = data->decs[j];
    switch (target[0]) {
      case '@':
        v = t == "n" && f.datatype == "c" ? IntToStr(f.id) : f.Value;
        break;
      case '+':
        v = Amount(g.strtofloatz(v) + g.strtofloatz(f.Value) - g.strtofloatz(f.OldValue), d);
        break;
      case '-':
        v = Amount(g.strtofloatz(v) - g.strtofloatz(f.Value) + g.strtofloatz(f.OldValue), d);
        break;
      case '>':
        if (CompareValues(f.Value, Unmarked(v), t) > 0) v = f.Value;
        break;
      case '<':
        if (Unmarked(v).empty() || CompareValues(f.Value, Unmarked(v), t) < 0) v = f.Value;
        break;
      case '*':
        v = f.Value;
        break;
      default:
        break;
    }
  }
}

void TMDMap::LessValues(int row) {
  TGeneralFunctions& g = gf();
  for (int i = 0; i < def->target.Count(); ++i) {
    const int j = GetDataIndex(i);
    FetchField(data->source[j], row);
    const TFieldData& f = *FieldData;
    if (!f.table.empty()) data->tables[j] = f.table;
    const std::string& target = data->target[j];
    if (target.empty()) continue;
    std::string& v = data->value[j];
    const std::string t = Letter(data->TargetTypes, j);
    const std::string& d = data->decs[j];
    switch (target[0]) {
      case '@':
        v = t == "n" && f.datatype == "c" ? IntToStr(f.oldid) : f.OldValue;
        break;
      case '+':
        v = Amount(g.strtofloatz(v) - g.strtofloatz(f.OldValue), d);
        break;
      case '-':
        v = Amount(g.strtofloatz(v) + g.strtofloatz(f.OldValue), d);
        break;
      case '>':
        if (CompareValues(f.OldValue, Unmarked(v), t) > 0) v = kTakenBack + f.OldValue;
        break;
      case '<':
        if (v.empty() || CompareValues(f.OldValue, Unmarked(v), t) < 0) v = kTakenBack + f.OldValue;
        break;
      case '*':
        if (def->InitOnDel) {
          v.clear();
          data->NoChange = false;
        } else {
          data->NoChange = true;
        }
        break;
      default:
        break;
    }
  }
}

// ---- tree propagation -------------------------------------------------------------

// The collected row `data` is copied, or merged, into the rows of the master
// row's ancestors, which the tree table lists in its "mparent" columns.
void TMDMap::PostTree() {
  Parents.Clear();
  pData s = data;
  const std::string treeKey =
      def->TreeLink.empty() ? LowerCase(BareName(def->Table)) + "id" : LowerCase(def->TreeLink);
  int b = -1;
  for (int j = 0; j < s->target.Count() && b < 0; ++j)
    if (SameText(s->target[j], "@" + treeKey)) b = j;
  if (b < 0) return;
  int kp = -1;
  for (size_t k = 0; k < s->Keys.size() && kp < 0; ++k)
    if (SameText(s->Keys[k].column, treeKey)) kp = static_cast<int>(k);
  // A master row not selected by its tree key has no place in the tree.
  if (kp < 0) return;
  GetTreeParents(s->Keys[static_cast<size_t>(kp)].value, s->Keys[static_cast<size_t>(kp)].type);

  const auto w = s->SQLString.find(" where ");
  const std::string table = w == std::string::npos ? s->SQLString : s->SQLString.substr(0, w);
  Treecall = true;
  sdata = s;
  for (int i = 0; i < Parents.Count(); ++i) {
    positive = s->Positive;
    ParentId = Parents[i];
    std::vector<TKeyPart> keys = s->Keys;
    keys[static_cast<size_t>(kp)].value = ParentId;
    const std::string cond = ConditionText(table, keys);
    const int k = IndexOfData(cond);
    if (k >= 0) {
      data = datalist[k];
      if (positive)
        MergeAdd();
      else
        MergeLess();
      continue;
    }
    auto nd = std::make_unique<TData>();
    nd->SQLString = cond;
    nd->table = s->table;
    nd->TargetTypes = s->TargetTypes;
    nd->target = s->target;
    nd->source = s->source;
    nd->value = s->value;
    nd->decs = s->decs;
    nd->tables = s->tables;
    nd->value[b] = ParentId;
    nd->def = s->def;
    nd->Positive = positive;
    nd->Keys = std::move(keys);
    SetGroupStatus(*nd);
    nd->Append = s->Append;
    nd->NoChange = s->NoChange;
    datalist.Add(std::move(nd));
  }
  data = s;
  Treecall = false;
}

void TMDMap::GetTreeParents(const std::string& keyValue, const std::string& keyType) {
  const std::string table = def->TreeTable.empty() ? def->CompanyName + def->Table : def->TreeTable;
  const std::string idColumn = BareName(table) + "id";
  RequireIdentifier(table, "table");
  RequireIdentifier(idColumn, "column");
  TXDS& q = Dataset(QTree);
  TBinder p(gf(), "k");
  q.SetSqlText("Select * from " + table + " where " + idColumn + "=" + p.Place(keyValue, keyType));
  p.Bind(q);
  q.open();
  if (!q.eof()) {
    for (int n = 1; n <= 100; ++n) {
      TXField* f = q.findfield("mparent" + IntToStr(n));
      if (!f) break;
      const std::string v = Trim(f->AsString());
      // A column without a parent ends the line of ancestors as "0" does.
      if (v.empty() || v == "0") break;
      Parents.Add(v);
    }
  }
  q.close();
}

void TMDMap::SetGroupStatus(TData& d) {
  for (int i = 0; i < d.target.Count(); ++i)
    if (LowerCase(d.target[i].substr(std::min<size_t>(1, d.target[i].size()))) == "mstatus") d.value[i] = "g";
}

// Rows are paired entry by entry; an entry whose target differs (rows made
// from different maps) is left alone.
void TMDMap::MergeAdd() {
  TGeneralFunctions& g = gf();
  const int n = std::min(data->target.Count(), sdata->target.Count());
  for (int i = 0; i < n; ++i) {
    const std::string& target = data->target[i];
    if (target.empty() || target != sdata->target[i]) continue;
    const std::string& x = sdata->value[i];
    std::string& v = data->value[i];
    const std::string t = Letter(data->TargetTypes, i);
    switch (target[0]) {
      case '+':
      case '-':
        v = Amount(g.strtofloatz(v) + g.strtofloatz(x), data->decs[i]);
        break;
      case '>':
        if (CompareValues(Unmarked(x), Unmarked(v), t) > 0) v = x;
        break;
      case '<':
        if (Unmarked(v).empty() || CompareValues(Unmarked(x), Unmarked(v), t) < 0) v = x;
        break;
      case '*':
        v = x;
        break;
      default:
        break;
    }
  }
}

void TMDMap::MergeLess() {
  TGeneralFunctions& g = gf();
  const int n = std::min(data->target.Count(), sdata->target.Count());
  for (int i = 0; i < n; ++i) {
    const std::string& target = data->target[i];
    if (target.empty() || target != sdata->target[i]) continue;
    // The source row's value is itself marked as taken back.
    const std::string x = Unmarked(sdata->value[i]);
    std::string& v = data->value[i];
    const std::string t = Letter(data->TargetTypes, i);
    switch (target[0]) {
      case '+':
      case '-':
        v = Amount(g.strtofloatz(v) + g.strtofloatz(x), data->decs[i]);
        break;
      case '>':
        if (CompareValues(x, Unmarked(v), t) > 0) v = kTakenBack + x;
        break;
      case '<':
        if (v.empty() || CompareValues(x, Unmarked(v), t) < 0) v = kTakenBack + x;
        break;
      case '*':
        if (data->def && data->def->InitOnDel) {
          v.clear();
          data->NoChange = false;
        } else {
          data->NoChange = true;
        }
        break;
      default:
        break;
    }
  }
}

// ---- posting -------------------------------------------------------------------

void TMDMap::DoUpdate() {
  const int collected = datalist.Count();
  for (int i = 0; i < collected; ++i) {
    data = datalist[i];
    def = data->def;
    positive = data->Positive;
    if (def && def->Tree) PostTree();
  }
  for (int i = 0; i < datalist.Count(); ++i) {
    data = datalist[i];
    if (data->SQLString.empty()) continue;
    ShowDataList(i);
    PostData();
  }
  ClearDataList();
}

void TMDMap::PostData() {
  // A row without key parts would read and write every row of the table.
  if (data->Keys.empty()) return;
  TGeneralFunctions& g = gf();
  const auto wpos = data->SQLString.find(" where ");
  const std::string table = Trim(wpos == std::string::npos ? data->SQLString : data->SQLString.substr(0, wpos));
  RequireIdentifier(table, "table");
  TBinder keys(g, "k");
  std::string where;
  for (const TKeyPart& k : data->Keys) {
    RequireIdentifier(k.column, "column");
    where += (where.empty() ? "" : " and ") + k.column + "=" + keys.Place(k.value, k.type);
  }

  TClosing reads;
  const TStatementDialect& dialect = StatementDialectOf(g.dbase);
  if (dialect.LockedReadHint || dialect.LockedReadClause) {
    TXDS& ql = reads.Add(Dataset(QUAL));
    ql.SetSqlText("SELECT * FROM " + table + (dialect.LockedReadHint ? dialect.LockedReadHint : "") + " where " +
                  where + (dialect.LockedReadClause ? dialect.LockedReadClause : ""));
    keys.Bind(ql);
    ql.open();
  }
  TXDS& qs = reads.Add(Dataset(QUS));
  qs.SetSqlText("SELECT * FROM " + table + " where " + where);
  keys.Bind(qs);
  qs.open();
  const bool found = !qs.eof();
  if (!found && !data->Append) return;

  std::vector<TKeyPart> sets;
  if (!found) NewRowColumns(qs, table, sets);
  EntryColumns(qs, found, sets);
  if (sets.empty()) return;
  TClosing write;
  WriteRow(write.Add(Dataset(QUA)), g, table, where, keys, found, sets);
}

// An appended master row: 0 in its numeric columns, its key columns, and a
// record id of its own unless a key gives it one (a 0 there would make the
// next appended row clash with it).
void TMDMap::NewRowColumns(TXDS& qs, const std::string& table, std::vector<TKeyPart>& sets) {
  const TSqlQuery* r = qs.Fields();
  if (!r) return;
  for (int c = 0; c < r->FieldCount(); ++c) {
    const TSqlColumn& col = r->FieldDef(c);
    if (IsNumberColumn(col.DataType)) SetColumn(sets, LowerCase(col.Name), "0", "n");
  }
  for (const TKeyPart& k : data->Keys) SetColumn(sets, k.column, k.value, k.type);
  const std::string idColumn = BareName(table) + "id";
  if (r->FindField(idColumn) < 0) return;
  for (const TKeyPart& k : data->Keys)
    if (SameText(k.column, idColumn)) return;
  SetColumn(sets, LowerCase(idColumn), IntToStr(dbm().Gen_id(dbm().Connection)), "n");
}

// The columns the row's entries change, from the row as read (nothing for
// an appended row).
void TMDMap::EntryColumns(TXDS& qs, bool found, std::vector<TKeyPart>& sets) {
  TGeneralFunctions& g = gf();
  auto current = [&](const std::string& column) { return found ? qs.fieldbyname(column)->AsString() : ""; };
  for (int i = 0; i < data->target.Count(); ++i) {
    const std::string& target = data->target[i];
    if (target.size() < 2) continue;
    const std::string column = target.substr(1);
    switch (target[0]) {
      case '+':
      case '-': {
        const double sum = g.strtofloatz(current(column)) + g.strtofloatz(data->value[i]);
        SetColumn(sets, column, Amount(sum, data->decs[i]), "n");
        break;
      }
      case '>':
        RedoMaxMin(i, true, current(column), sets);
        break;
      case '<':
        RedoMaxMin(i, false, current(column), sets);
        break;
      case '*':
        if (!data->NoChange) SetColumn(sets, column, data->value[i], Letter(data->TargetTypes, i));
        break;
      default:
        break;
    }
  }
}

// The highest or lowest value of a column. A value taken back that the
// column still holds is recomputed from the detail rows left for the key.
void TMDMap::RedoMaxMin(int i, bool highest, const std::string& current, std::vector<TKeyPart>& sets) {
  const std::string column = data->target[i].substr(1);
  const std::string& v = data->value[i];
  const std::string t = Letter(data->TargetTypes, i);
  // No candidate from any row: the column stays.
  if (v.empty()) return;
  if (!StartsStr(kTakenBack, v)) {
    const bool better = highest ? CompareValues(v, current, t) > 0
                                : current.empty() || CompareValues(v, current, t) < 0;
    if (better) SetColumn(sets, column, v, t);
    return;
  }
  // Compared as values: the column's text ("15.00") need not be the detail
  // value's ("15").
  const std::string o = v.substr(kTakenBack.size());
  if (o != current && (o.empty() || current.empty() || CompareValues(o, current, t) != 0)) return;
  int k = -1;
  for (int j = 0; j < data->target.Count() && k < 0; ++j)
    if (!data->target[j].empty() && data->target[j][0] == '@') k = j;
  if (k < 0) return;
  const std::string keyField = data->source[k];
  const std::string keyValue = data->value[k];
  const std::string keyType = Letter(data->TargetTypes, k);
  const std::string& detailTable = data->tables[i];
  if (keyField.empty() || keyValue.empty() || detailTable.empty()) return;
  RequireIdentifier(detailTable, "table");
  RequireIdentifier(keyField, "column");
  RequireIdentifier(data->source[i], "column");
  TBinder p(gf(), "k");
  const bool cancelled = sdef->qnprovider->FieldFound("cancel", detailTable);
  const std::string cond =
      " where " + std::string(cancelled ? " cancel <> 'T' and " : "") + keyField + "=" + p.Place(keyValue, keyType);
  TXDS& q = Dataset(QMaxMin);
  q.SetSqlText(std::string(highest ? "select max(" : "select min(") + data->source[i] + ") from " + detailTable + cond);
  p.Bind(q);
  q.open();
  const TSqlQuery* r = q.Fields();
  const std::string result = r && !q.eof() && r->FieldCount() > 0 ? r->FieldText(0) : "";
  q.close();
  // No detail row is left for the key: the column holds nothing, so that
  // the next value counts whatever it is.
  SetColumn(sets, column, result, result.empty() ? "c" : t);
}

int TMDMap::CompareValues(const std::string& a, const std::string& b, const std::string& t) {
  if (t == "n") {
    const double x = Trim(a).empty() ? 0 : StrToFloat(a), y = Trim(b).empty() ? 0 : StrToFloat(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (t == "d") {
    const TDateTime x = StrToDateTime(a.empty() ? "01/01/1900" : a), y = StrToDateTime(b.empty() ? "01/01/1900" : b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

void TMDMap::ShowDataList(int i) {
  TGeneralFunctions& g = gf();
  const TData& d = *datalist[i];
  g.Trace(">>Posting MD Maps : ");
  g.Trace("Select * from " + d.SQLString);
  for (int j = 0; j < d.target.Count(); ++j) g.Trace(d.target[j] + "=" + d.value[j]);
}
