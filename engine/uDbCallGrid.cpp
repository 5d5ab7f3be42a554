// The parser's grid handlers: fill grids, grid initialisation, rows filled
// on load and the fill task, with the grid operations they share.
//
// Two write paths, each operation keeping its own: the engine's SubmitValue
// chooses the row from fnames (one more than the times the name went in
// since fnames was emptied, which FillValues does first), the store's takes
// the row it is given.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "engine/uFillStruct.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/Sql.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

using TMapItems = std::vector<std::pair<std::string, std::string>>;  // target, source

// Items of a map string ("target=source" joined by commas), split at the
// first "=".
TMapItems MapItems(const std::string& MapString) {
  TMapItems items;
  size_t start = 0;
  // An empty map string still makes one pass, whose empty item is skipped, so it yields no items.
  // After the last item start becomes size + 1, which ends the loop. "a=b,,c" gives (a, b) and (c,
  // "").
  while (start <= MapString.size()) {
    size_t end = MapString.find(',', start);
    if (end == std::string::npos) end = MapString.size();
    const std::string item = MapString.substr(start, end - start);
    if (!item.empty()) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos)
        items.emplace_back(item, "");
      else
        items.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
    start = end + 1;
  }
  return items;
}

// Joins the map lines into the form MapItems splits again, so a line that itself holds a comma
// comes back as several items. A fill grid without a map gives an empty string and hence no items.
std::string MapStringOf(const TFg& g) {
  std::string s;
  if (!g.Map) return s;
  for (int i = 0; i < g.Map->Count(); ++i) s += (i ? "," : "") + (*g.Map)[i];
  return s;
}

// The source the map gives a target field; false when it has none.
bool MapSource(const TFg& g, const std::string& target, std::string& source) {
  if (!g.Map) return false;
  // The first line whose target matches without regard to case wins. A line with no "=" is passed
  // over here, while MapItems keeps it as a target with an empty source.
  for (int i = 0; i < g.Map->Count(); ++i) {
    const std::string& line = (*g.Map)[i];
    const size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(line.substr(0, eq), target)) {
      source = line.substr(eq + 1);
      return true;
    }
  }
  return false;
}

// Empty when the fill grid has no query, which sends FillValues on to the rows of the source
// frame. A buffered query holds its statement in the client dataset, any other in the query
// itself.
std::string FillSqlOf(const TFg& g) {
  if (!g.q) return "";
  return g.q->buffered() ? g.q->CDS->CommandText : g.q->SqlText();
}

bool IsOpen(const TXDS& q) { return q.CDS && q.CDS->Active(); }

// A column of the current row; a name that is no column of the result
// fails as the dataset fails it.
std::string ColumnText(TClientDataSet& d, const std::string& name) { return d.FieldByName(name).AsString(); }

// The id an "__id" item offers: its trimmed text when that is a number.
int64_t IdItem(const std::string& text) {
  double v = 0;
  // Text that is no number gives 0, which FieldStep takes as no id and answers with a lookup from
  // the value. A fraction is cut off: "12.9" gives 12.
  if (!TryStrToFloat(Trim(text), v)) return 0;
  return static_cast<int64_t>(v);
}

// The child of a selected-row element that holds a map source.
std::string SelectedValue(const IXMLNode& row, const std::string& source) {
  IXMLNodeList kids = row.ChildNodes();
  // The lower and upper case spellings are tried first, and only then are the elements walked for
  // a match in mixed case. A source the row lacks gives an empty text, which is still stored as
  // the value of the mapped field.
  IXMLNode n = kids.FindNode(LowerCase(source));
  if (!n) n = kids.FindNode(UpperCase(source));
  for (int i = 0; !n && i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement && SameText(kids[i].NodeName(), source)) n = kids[i];
  return n ? n.Text() : std::string();
}

char TypeLetter(const TFld& f) { return f.DataType.empty() ? 'c' : f.DataType[0]; }

}  // namespace

// The handlers hold this object by its address, so the parser may fire them only while the object
// lives.
void TDbCall::BindGridEvents() {
  Parser->OnInitGrid = [this](int32_t f) { InitGrid(f); };
  Parser->OnDoFillGrid = [this](const std::string& n) { DoFillgrid(n); };
  Parser->OnFillOnLoad = [this](const std::string& s) { FillOnLoad(s); };
}

// ---- parser events

void TDbCall::DoFillgrid(const std::string& FgName) {
  Trace("Executing fillgrid for frame name " + FgName);
  const std::string name = LowerCase(FgName);
  pfg g = nullptr;
  // Either of the two names will do, without regard to case, and the first fill grid that fits is
  // taken. An unknown name ends the call before any row is deleted.
  for (const auto& x : Struct->fgs) {
    if (LowerCase(x->name) == name || LowerCase(x->fname) == name) {
      g = x.get();
      break;
    }
  }
  if (!g) return;
  fillgrid_targetdc = "dc" + IntToStr(g->TargetFrame);
  Trace("Executing fillgrid - Target DC Name " + fillgrid_targetdc);
  Trace("Deleting existing rows from Target DC");
  // Deleting a row moves the later rows up: row 1 goes until none is left.
  const int n = StoreData->GetRowCount(g->TargetFrame);
  // Three rows give the list 1, 1, 1. The floor of 0 keeps a negative count from turning into a
  // huge vector size. The old rows have to go before the fill, which starts again at row 1 and
  // would leave those beyond its last row standing.
  StoreData->DeleteRows(g->TargetFrame, std::vector<int>(static_cast<size_t>(std::max(n, 0)), 1));
  FillValues(FillSqlOf(*g), MapStringOf(*g), g->Groupfield, g->SourceFrame);
}

void TDbCall::InitGrid(int32_t FrameNo) {
  Trace("Executing Initgrid");
  // Frame numbers start at 1 and the list at 0, so the range is checked before the frame is looked
  // up. A frame that is not a grid is left as it is.
  if (FrameNo < 1 || FrameNo > Struct->frames.Count() || !Struct->frames[FrameNo - 1]->AsGrid) return;
  const int n = StoreData->GetRowCount(FrameNo);
  StoreData->DeleteRows(FrameNo, std::vector<int>(static_cast<size_t>(std::max(n, 0)), 1), true);
  if (!gf().IsService) return;
  const std::string frame = IntToStr(FrameNo);
  TStringList& ids = StoreData->RecordIdList;
  // The frame number stands in the first three characters of an entry, padded with blanks: "12 "
  // belongs to frame 12 and not to frame 1. The walk runs backwards because a deletion moves the
  // later entries down.
  for (int i = ids.Count() - 1; i >= 0; --i)
    if (Trim(ids[i].substr(0, 3)) == frame) ids.Delete(i);
}

void TDbCall::FillOnLoad(const std::string& SQLText) {
  Trace("Executing FillOnLoad");
  // QueryOpen binds every parameter from the parser's variables (or the
  // values that stand for its markers), so the statement runs once.
  TXDSPtr q = Dbm->GetXDS(nullptr);
  q->Setbuffered(true);
  q->SetStatement(SQLText);
  Validate->DynamicSQL = SQLText;
  try {
    Validate->QueryOpen(q.get(), 1);
    if (IsOpen(*q)) {
      TClientDataSet& d = *q->CDS;
      int j = 0;
      // Result row j goes to row j through the store's own write, so fnames is not touched and
      // later submissions through the engine do not count these values. The column names are noted
      // on the first row only, which lists each column once; an empty result notes none.
      for (d.First(); !d.Eof(); d.Next()) {
        ++j;
        for (int c = 0; c < d.FieldCount(); ++c) {
          const std::string& name = d.FieldDef(c).Name;
          StoreData->SubmitValue(name, j, d.FieldText(c), "", 0, 0, 0);
          if (j == 1) Validate->FillOnLoadFlds.Add(name);
        }
      }
    }
  } catch (...) {
    q->close();
    throw;
  }
  q->close();
  Trace("FillOnLoad completed");
}

// Runs a fill task from its XML against this engine's own store and validation, so the filled
// values land in the record being worked on. ExecuteEventAction binds it to the parser before it
// runs a script.
void TDbCall::OnFill(const std::string& xmlstring) {
  IXMLDocument x = LoadXMLData(xmlstring);
  TFillStruct fs;
  fs.zyv = qnprovider;
  fs.validate = Validate;
  fs.StoreData = StoreData.get();
  fs.NewTrans = StoreData->NewTrans;
  fs.ActionNode = x->DocumentElement();
  fs.Fill();
}

// Each fill grid of the frame that is marked for saving runs in turn. FillValues empties fnames
// every time, so a second one for the same frame starts at row 1 again and writes over the first.
void TDbCall::ExecuteFillGrid(int32_t FrameNo) {
  for (const auto& g : Struct->fgs) {
    if (g->TargetFrame != FrameNo) continue;
    Trace("Executing fillgrid for frameno " + IntToStr(FrameNo));
    // Rows 1..n are overwritten; rows beyond n stay.
    if (g->ExecuteOnSave) FillValues(FillSqlOf(*g), MapStringOf(*g), g->Groupfield, g->SourceFrame);
  }
}

// ---- filling a frame

pFld TDbCall::MapTarget(const std::string& target) const {
  // Callers use this as a check before SubmitValue, which accepts a name without a field and would
  // hand it to the store all the same.
  pFld f = Struct->GetField(target);
  if (!f) throw Exception("Field " + target + " is not in the structure");
  return f;
}

// The values come from the statement if there is one, otherwise from the rows of sframe, singly or
// grouped. Each pass submits every item once, so pass n fills row n of a grid target, while a
// target outside a grid stays in row 1 and keeps the last value. A grid target named twice in the
// map takes two rows a pass.
void TDbCall::FillValues(const std::string& SQLText, const std::string& MapString, const std::string& groupfld,
                         int32_t sframe) {
  fnames.Clear();
  Trace("Sql text : " + SQLText);
  Trace("Map String : " + MapString);
  const TMapItems items = MapItems(MapString);

  if (!Trim(SQLText).empty()) {
    TXDSPtr q = Dbm->GetXDS(nullptr);
    q->Setbuffered(true);
    q->SetStatement(SQLText);
    Validate->DynamicSQL = SQLText;
    Validate->QueryOpen(q.get(), 1);
    int refresh = 0;
    if (IsOpen(*q)) {
      TClientDataSet& d = *q->CDS;
      for (d.First(); !d.Eof(); d.Next()) {
        for (const auto& [target, source] : items) {
          const std::string v = ColumnText(d, source);
          pFld f = MapTarget(target);
          // The frame of the first target written is the one refreshed, once, after all rows are
          // in.
          if (refresh == 0) refresh = f->FrameNo;
          SubmitValue(target, v, "", 0, 0, 0);
        }
      }
    }
    q->close();
    q.reset();
    DoFillGridRefresh(refresh);
    return;
  }

  Trace("Group Field : " + groupfld);
  if (groupfld.empty()) {
    const int n = StoreData->GetRowCount(sframe);
    for (int r = 1; r <= n; ++r) {
      for (const auto& [target, source] : items) {
        const std::string v = Parser->GetValue(source, r);
        MapTarget(target);
        SubmitValue(target, v, "", 0, 0, 0);
      }
      // The refresh is part of the loop, so the next source row is read only after the refresh
      // that follows this one.
      DoFillGridRefresh(sframe);
    }
    return;
  }
  GroupedFill(items, groupfld, sframe, [this](const std::string& n, int r) { return Parser->GetValue(n, r); },
              true);
}

// One target row per distinct group value, in the order of first
// appearance. The group values are kept as a list: one holding a comma is
// a group of its own.
void TDbCall::GroupedFill(const std::vector<std::pair<std::string, std::string>>& items, const std::string& groupfld,
                          int32_t sframe, const std::function<std::string(const std::string&, int)>& valueOf,
                          bool refresh) {
  const int n = StoreData->GetRowCount(sframe);
  // One element more than there are rows, so that a row number is the index; element 0 is not
  // used.
  std::vector<std::string> rowGroup(static_cast<size_t>(n) + 1);
  std::vector<std::string> groups;
  std::string shown;
  for (int r = 1; r <= n; ++r) {
    rowGroup[r] = valueOf(groupfld, r);
    bool seen = false;
    // Group values are compared exactly: "A" and "a" are two groups, and an empty value is a group
    // as well.
    for (const auto& g : groups) seen = seen || g == rowGroup[r];
    if (!seen) {
      groups.push_back(rowGroup[r]);
      shown += QuotedStr(rowGroup[r]) + ",";
    }
  }
  Trace("Group Filed Value : " + shown);

  // The type of a source is that of the field of exactly its name.
  std::vector<bool> numeric(items.size(), false);
  // The sources are checked before anything is submitted, so an unknown one fails with no target
  // row written. The group field itself needs no type, as its value is copied and not summed.
  for (size_t k = 0; k < items.size(); ++k) {
    const std::string& source = items[k].second;
    if (source == groupfld) continue;
    const int fi = Struct->GetFieldIndex(source);
    if (fi < 0) throw Exception("Field " + source + " is not in the structure");
    const std::string& type = Struct->flds[fi]->DataType;
    numeric[k] = !type.empty() && type[0] == 'n';
  }

  for (const std::string& g : groups) {
    for (size_t k = 0; k < items.size(); ++k) {
      const auto& [target, source] = items[k];
      std::string v;
      // Rows (A, 10), (B, 5), (A, 7) give two target rows, A with 17 and B with 5. A source that
      // is neither the group field nor numeric submits an empty value.
      if (source == groupfld) {
        v = g;
      } else if (numeric[k]) {
        double sum = 0;
        for (int r = 1; r <= n; ++r)
          if (rowGroup[r] == g) sum += gf().strtofloatz(valueOf(source, r));
        v = FloatToStr(sum);
      }
      Trace("fName : " + target + " fValue : " + v);
      MapTarget(target);
      SubmitValue(target, v, "", 0, 0, 0);
    }
    if (refresh) DoFillGridRefresh(sframe);
  }
}

// Takes its rows from the query if there is one, else from the source frame, grouped or row by
// row; with neither it does nothing. Existing target rows are not deleted first. Unlike FillValues
// it does not empty fnames, so the branches that use the engine's SubmitValue count on from
// earlier submissions of the same name.
void TDbCall::FillGrid(pfg fg) {
  Trace("Filling grid " + fg->name);
  const int tf = fg->TargetFrame;
  if (tf < 1 || tf > Struct->frames.Count()) return;
  if (fg->q) {
    TXDSPtr q = Dbm->GetXDS(nullptr);
    q->Setbuffered(true);
    const std::string sql = FillSqlOf(*fg);
    q->SetStatement(sql);
    Validate->DynamicSQL = sql;
    Validate->QueryOpen(q.get(), 1);
    if (IsOpen(*q)) {
      TClientDataSet& d = *q->CDS;
      int r = 0;
      for (d.First(); !d.Eof(); d.Next()) {
        ++r;
        FillRowFrom(*fg, r, [&](const std::string& source, std::string& value, std::string& id) {
          value = ColumnText(d, source);
          // The "__id" column is optional. Without it id stays empty, IdItem makes that 0, and
          // FieldStep has the id looked up from the value.
          const int ic = d.FindField(source + "__id");
          if (ic >= 0) id = d.FieldText(ic);
        });
      }
    }
    q->close();
    RefreshGridDependents(Struct->frames[tf - 1]);
    return;
  }
  if (fg->SourceFrame == 0) return;

  if (!fg->Groupfield.empty()) {
    Trace("Group Field : " + fg->Groupfield);
    TMapItems items = MapItems(MapStringOf(*fg));
    GroupedFill(items, fg->Groupfield, fg->SourceFrame,
                [this](const std::string& n, int r) { return StoreData->GetFieldValue(n, r); }, false);
    RefreshGridDependents(Struct->frames[tf - 1]);
    return;
  }

  const int n = StoreData->GetRowCount(fg->SourceFrame);
  for (int r = 1; r <= n; ++r) {
    // The fields go in structure order. One the map does not name gets its value from the refresh,
    // and a mapped one with a source key is refreshed too, because it was submitted with id 0.
    ForEachFieldOf(tf, [&](pFld f) {
      std::string source;
      if (MapSource(*fg, f->FieldName, source)) {
        SubmitValue(f->FieldName, StoreData->GetFieldValue(source, r), "", 0, 0, 0);
        if (f->SourceKey) Validate->RefreshField(f, r, false);
      } else {
        Validate->RefreshField(f, r, false);
      }
      PopUpStep(f, r);
    });
  }
  RefreshGridDependents(Struct->frames[tf - 1]);
}

void TDbCall::DoMultiSelectFillGrid(pfg fg, IXMLNode xnode) {
  Trace("Multi Select Fill grid");
  const int tf = fg->TargetFrame;
  if (tf < 1 || tf > Struct->frames.Count()) return;
  // Only the value 3 appends. With four rows present the first selected row then becomes row 5;
  // otherwise it becomes row 1 and writes over what is there.
  const int start = fg->AddRows == 3 ? StoreData->GetRowCount(tf) : 0;
  Trace("Row count before Multi Select Fill grid : " + IntToStr(start));
  IXMLNodeList rows = xnode.ChildNodes();
  int i = 0;
  for (int k = 0; k < rows.Count(); ++k) {
    IXMLNode row = rows[k];
    if (row.NodeType() != ntElement) continue;
    const int r = start + i + 1;
    // Only elements are counted, so text between them in the XML leaves no gap in the row numbers.
    ++i;
    FillRowFrom(*fg, r, [&](const std::string& source, std::string& value, std::string& id) {
      value = SelectedValue(row, source);
      IXMLNode idNode = row.ChildNodes().FindNode(source + "__id");
      if (idNode) id = idNode.Text();
    });
  }
  RefreshGridDependents(Struct->frames[tf - 1]);
}

// The fields of a frame lie side by side in flds: start 4 and count 3 give 4, 5 and 6. A negative
// start means no fields. FrameNo is not checked here, so callers must pass one between 1 and the
// number of frames.
void TDbCall::ForEachFieldOf(int32_t FrameNo, const std::function<void(pFld)>& step) {
  pfrm fr = Struct->frames[FrameNo - 1];
  for (int fi = fr->StartIndex; fi >= 0 && fi < fr->StartIndex + fr->FieldCount; ++fi) step(Struct->flds[fi]);
}

void TDbCall::FieldStep(pFld f, int32_t RowNo, bool mapped, const std::string& value, const std::string& idText) {
  if (!mapped) {
    Validate->RefreshField(f, RowNo, false);
  } else {
    // An id is taken only for a field with a source key; for any other field the offered text is
    // ignored.
    const int64_t id = f->SourceKey ? IdItem(idText) : 0;
    StoreData->SubmitValue(f, f->FieldName, RowNo, value, "", id, 0, 0);
    // The id is looked up from the value.
    if (f->SourceKey && id == 0) Validate->RefreshField(f, RowNo, false);
    // The store's SubmitValue does not go through the engine's, which registers the variable
    // itself, so that is done here to let the parser see the new value.
    Parser->RegisterVar(f->FieldName, TypeLetter(*f), value);
  }
  PopUpStep(f, RowNo);
}

// Fills one row field by field, calling Read only for fields the map names. If Read throws, as for
// a missing column, the fields before it are already stored.
void TDbCall::FillRowFrom(
    const TFg& fg, int32_t RowNo,
    const std::function<void(const std::string& source, std::string& value, std::string& id)>& Read) {
  const int tf = fg.TargetFrame;
  Validate->RegRow(tf, RowNo);
  ForEachFieldOf(tf, [&](pFld f) {
    std::string source;
    const bool mapped = MapSource(fg, f->FieldName, source);
    std::string value, id;
    if (mapped) Read(source, value, id);
    FieldStep(f, RowNo, mapped, value, id);
  });
}

// Runs after the field has its value, so a pop grid opened at this field finds it in place, while
// later fields of the row are still to come.
void TDbCall::PopUpStep(pFld f, int32_t RowNo) {
  const int pop = PopAtThisField(f);
  if (pop != -1) DoPopup(pop, RowNo);
}

// ---- pop grids, refresh and dependents

int32_t TDbCall::PopAtThisField(pFld fd) {
  for (const auto& p : Struct->popgrids)
    if (p->PopAt == fd->orderno) return p->FrameNo;
  return -1;
}

bool TDbCall::DoPopup(int32_t FrameNo, int32_t RowNo) {
  pPopgrid p = nullptr;
  for (const auto& x : Struct->popgrids) {
    if (x->FrameNo == FrameNo) {
      p = x.get();
      break;
    }
  }
  if (!p) return false;
  Trace("Refresh popup " + IntToStr(FrameNo) + " Parent row " + IntToStr(RowNo));
  pfrm fr = Struct->frames[FrameNo - 1];
  // A firmly bound pop grid is filled without asking for its parents, and the frame counts as
  // having rows whatever the fill returns. Otherwise unbound parent fields end the call with
  // HasDataRows unchanged.
  if (p->FirmBind) {
    const bool result = Validate->FillPopupAll(FrameNo, RowNo);
    fr->HasDataRows = true;
    return result;
  }
  if (!Validate->IsParentFieldsBound(FrameNo, RowNo)) return false;
  const bool result = Validate->PopupAutoFill(p, RowNo);
  fr->HasDataRows = result;
  return result;
}

void TDbCall::RefreshGridDependents(pfrm fm) {
  // GridDependentFields is kept without its outer commas between calls;
  // each call goes on from what the last one left.
  GridDependentFields = GridDependentFields.empty() ? "," : "," + GridDependentFields + ",";
  // This list starts afresh on each call and keeps its outer commas, unlike GridDependentFields,
  // which grows from call to call. The commas make the search match whole names: ",ab," does not
  // contain ",a,".
  GridDependentOtherGridFields = ",";
  ForEachFieldOf(fm->FrameNo, [&](pFld f) {
    if (!f->Dependents) return;
    for (int j = 0; j < f->Dependents->Count(); ++j) {
      const std::string& d = (*f->Dependents)[j];
      // The list of types may be shorter than that of the dependents, so the index is checked
      // first.
      if (j < static_cast<int>(f->DependentTypes.size()) && f->DependentTypes[j] == 'g' &&
          DependentFgs.find("," + d + ",") == std::string::npos)
        DependentFgs += d + ",";
      pFld df = Struct->GetField(d);
      // Names that are no field, and fields of the same frame, go into neither field list.
      if (!df || df->FrameNo == fm->FrameNo) continue;
      std::string& list = df->AsGrid ? GridDependentOtherGridFields : GridDependentFields;
      if (list.find("," + d + ",") == std::string::npos) list += d + ",";
    }
  });
  std::string& fields = GridDependentFields;
  // Takes the outer commas off again: ",a,b," becomes "a,b", and a lone "," becomes empty.
  fields = fields.size() < 2 ? "" : fields.substr(1, fields.size() - 2);
}

// Refreshes every field in every row of the frame and then the dependents in other frames, which
// therefore come after all rows are done. Nothing happens while RefreshInLoadDc is set.
void TDbCall::DoFillGridRefresh(int32_t fno) {
  Trace("DoFillGridRefresh");
  if (RefreshInLoadDc) return;
  Trace("Refreshing frame " + IntToStr(fno));
  const int n = StoreData->GetRowCount(fno);
  for (int r = 1; r <= n; ++r) {
    Trace("Refreshing row " + IntToStr(r));
    Validate->RegRow(fno, r);
    for (const auto& f : Struct->flds) {
      if (f->FrameNo != fno) continue;
      Trace("Field " + f->FieldName);
      Validate->RefreshField(f.get(), r, false);
    }
  }
  for (const auto& f : Struct->flds) {
    if (f->FrameNo < fno) continue;
    // Stopping here relies on flds being in ascending order of frame number; a field of this frame
    // placed after a higher one would be missed.
    if (f->FrameNo > fno) break;
    if (!f->deps) continue;
    for (int i = 0; i < f->deps->Count(); ++i) {
      pFld d = Struct->GetField((*f->deps)[i]);
      // Dependents outside the frame are refreshed in row 1 only, and once for each field that
      // names them.
      if (d && d->FrameNo != fno) Validate->RefreshField(d, 1, false);
    }
  }
  Trace("DoFillGridRefresh Completed");
}
