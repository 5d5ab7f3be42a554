// Copy and post to table: rows of ordinary tables written from the values of
// the engine's parser, inserted with a new record id where the keyed row is
// missing and updated where it exists.

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// The items of a comma list, each trimmed, up to the first empty one.
std::vector<std::string> ListItems(TGeneralFunctions& gf, const std::string& list) {
  std::vector<std::string> out;
  for (int i = 1;; ++i) {
    const std::string item = Trim(gf.GetNthString(list, i));
    if (item.empty()) break;
    out.push_back(item);
  }
  return out;
}

// A key's variable: its value and type letter, "c" for text and for a
// variable that does not exist.
struct TKeyValue {
  std::string Value;
  std::string Type;
};

TKeyValue VarOf(TGelmarEVAL& parser, const std::string& name) {
  TKeyValue k;
  k.Value = parser.GetVarValue(name);
  k.Type = LowerCase(parser.LastVarType);
  if (k.Type != "n" && k.Type != "d") k.Type = "c";
  return k;
}

// The number a key holds, as SQL number text; anything else would change
// what the statement does.
std::string NumberLiteral(TGeneralFunctions& gf, const std::string& key, const std::string& v) {
  const std::string s = Trim(gf.RemoveCommas(v));
  if (s.empty()) return "0";
  double d;
  if (s.find_first_not_of("0123456789.-+eE") != std::string::npos || !TryStrToFloat(s, d))
    throw EConvertError("The value '" + v + "' of the key " + key + " is not a number");
  return s;
}

std::string DateLiteral(TGeneralFunctions& gf, const std::string& dbType, TDateTime d) {
  return StringReplace(gf.DbDateString, ":value", gf.ConvertToDBDateTime(dbType, d));
}

void BindKey(TXDS& select, int index, TGeneralFunctions& gf, const std::string& key,
             const TKeyValue& k) {
  select.AssignParam(index, k.Type == "n" ? NumberLiteral(gf, key, k.Value) : k.Value, k.Type);
}

}  // namespace

TXDS* TDoCoreAction::GetCopyTable(const std::string& S) {
  for (const auto& t : CopyTables)
    if (t->Name == S) return t.get();
  std::unique_ptr<TXDS> x = zyv->dbm->GetXDS(nullptr);
  x->Name = S;
  CopyTables.push_back(std::move(x));
  return CopyTables.back().get();
}

void TDoCoreAction::InitCopyToTable(const std::string& CTableNames) {
  for (const std::string& table : ListItems(*gf_, CTableNames)) {
    RequireIdentifier(table, "table");
    const std::string ids = CoreParser->GetVarValue(table + "_ID");
    CopyTable = GetCopyTable(table);
    if (!CopyTable->SqlText().empty()) return;
    const std::vector<std::string> keys = ListItems(*gf_, ids);
    for (const std::string& k : keys) RequireIdentifier(k, "column");
    CopyRecordIds->Add(ids);
    TStringList lines;
    lines.Add("SELECT * FROM " + UpperCase(table));
    if (keys.empty()) {
      lines.Add(" WHERE " + table + "ID = 0");
    } else {
      lines.Add(" WHERE ");
      for (size_t k = 0; k < keys.size(); ++k) {
        if (k > 0) lines.Add(" AND ");
        lines.Add(UpperCase(keys[k]) + " = :v" + IntToStr(static_cast<int64_t>(k) + 1));
      }
    }
    CopyTable->SetSQL(lines);
  }
}

void TDoCoreAction::CopyToTable(const std::string& CTableNames) {
  TDBManager& dbm = *zyv->dbm;
  const std::vector<std::string> tables = ListItems(*gf_, CTableNames);
  for (size_t p = 0; p < tables.size(); ++p) {
    const std::string& table = tables[p];
    RequireIdentifier(table, "table");
    const std::vector<std::string> keys = ListItems(*gf_, (*CopyRecordIds)[static_cast<int>(p)]);
    CopyTable = GetCopyTable(table);
    if (!CopyPost) CopyPost = dbm.GetXDS(nullptr);

    // The update condition carries each key as a literal of the key's own
    // type, so that it selects the row the select found.
    std::string cond = keys.empty() ? table + "ID = 0" : "";
    for (size_t k = 0; k < keys.size(); ++k) {
      RequireIdentifier(keys[k], "column");
      const TKeyValue v = VarOf(*CoreParser, keys[k]);
      BindKey(*CopyTable, static_cast<int>(k), *gf_, keys[k], v);
      std::string literal;
      if (v.Type == "n") {
        literal = NumberLiteral(*gf_, keys[k], v.Value);
      } else if (v.Type == "d") {
        TDateTime d;
        if (!TryStrToDateTime(v.Value, d))
          throw EConvertError("The value '" + v.Value + "' of the key " + keys[k] +
                              " is not a valid date");
        literal = DateLiteral(*gf_, dbm.Connection->DbType, d);
      } else {
        literal = CopyPost->Quote(v.Value);
      }
      if (k > 0) cond += " AND ";
      cond += UpperCase(keys[k]) + " = " + literal;
    }

    CopyTable->open();
    if (CopyTable->isempty()) {
      if (p < NoAppend.size() && NoAppend[p] == 'T') {
        CopyTable->close();
        continue;
      }
      CopyPost->Append(table);
      CopyPost->Submit(table + "id", IntToStr(dbm.Gen_id(dbm.Connection)), "n");
    } else {
      CopyPost->Edit(table, cond);
    }
    const TSqlQuery& fields = *CopyTable->Fields();
    for (int c = 0; c < fields.FieldCount(); ++c) {
      const std::string col = LowerCase(fields.FieldDef(c).Name);
      std::string value = CoreParser->GetVarValue(col);
      const std::string type = LowerCase(CoreParser->LastVarType);
      if (type.empty()) continue;
      if (type == "n") value = gf_->RemoveCommas(value);
      CopyPost->Submit(col, value, type == "d" ? "d" : "c");
    }
    CopyPost->Post();
    CopyTable->close();
  }
}

void TDoCoreAction::PostToTable(IXMLNode n) {
  Error_msg.clear();
  const std::string table = n.Attribute("table");
  if (table.empty()) return;
  RequireIdentifier(table, "table");
  const std::string primary = n.Attribute("primary");
  const bool noappend = n.Attribute("noappend") == "True";
  TDBManager& dbm = *zyv->dbm;

  std::unique_ptr<TXDS> select = dbm.GetXDS(nullptr);
  CopyTable = select.get();
  const std::vector<std::string> keys = ListItems(*gf_, primary);
  TStringList lines;
  lines.Add("SELECT * FROM " + UpperCase(table));
  std::string cond;
  if (keys.empty()) {
    lines.Add(" WHERE " + table + "ID = 0");
    cond = table + "id=0";
  } else {
    lines.Add(" WHERE ");
    for (size_t k = 0; k < keys.size(); ++k) {
      RequireIdentifier(keys[k], "column");
      if (k > 0) lines.Add(" AND ");
      lines.Add(keys[k] + " = :" + keys[k]);
    }
  }
  select->SetSQL(lines);

  if (!keys.empty()) {
    const TStringList& params = select->GetParamNames();
    for (int j = 0; j < params.Count(); ++j) {
      const std::string name = params[j];
      IXMLNode src = n.ChildNodes().FindNode(name);
      const std::string text = src ? src.Text() : std::string();
      // A literal key is text; a reference brings its variable's type.
      TKeyValue v{text, "c"};
      if (text.compare(0, 1, ":") == 0) v = VarOf(*CoreParser, text.substr(1));
      BindKey(*select, j, *gf_, name, v);
      std::string literal;
      if (v.Type == "n") {
        literal = NumberLiteral(*gf_, name, v.Value);
      } else if (v.Type == "d") {
        TDateTime d;
        if (!TryStrToDateTime(v.Value, d, gf_->ShortDateFormat)) {
          LogError("PostToTable", "'" + v.Value + "' is not a valid date");
          d = EncodeDate(1900, 1, 1);
        }
        literal = DateLiteral(*gf_, dbm.Connection->DbType, d);
      } else {
        literal = select->Quote(v.Value);
      }
      if (!cond.empty()) cond += " and ";
      cond += name + "=" + literal;
    }
  }

  select->open();
  CopyPost = dbm.GetXDS(nullptr);
  if (select->isempty() && !noappend) {
    CopyPost->Append(table);
    if (select->findfield(table + "id"))
      CopyPost->Submit(table + "id", IntToStr(dbm.Gen_id(dbm.Connection)), "n");
  } else {
    CopyPost->Edit(table, cond);
  }
  const TSqlQuery& fields = *select->Fields();
  for (int c = 0; c < fields.FieldCount(); ++c) {
    const std::string col = LowerCase(fields.FieldDef(c).Name);
    IXMLNode src = n.ChildNodes().FindNode(col);
    if (!src) continue;
    const std::string text = src.Text();
    if (text.compare(0, 1, ":") != 0) {
      CopyPost->Submit(col, text, "c");
      continue;
    }
    std::string value = CoreParser->GetVarValue(text.substr(1));
    const std::string type = LowerCase(CoreParser->LastVarType);
    if (type.empty()) continue;
    if (type == "n") value = gf_->RemoveCommas(value);
    CopyPost->Submit(col, value, type == "d" ? "d" : "c");
  }
  CopyPost->Post();
  select->close();
  CopyTable = nullptr;
}
