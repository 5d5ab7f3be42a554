// What the structure derives while it reads fields and once after: the
// dependency lists the fill-and-validate engine recomputes by, the link node
// of a hyperlink definition, the filter fields of a pick list's dynamic
// filter, and the "old" fields that hold a field's previous value.
//
// Comma lists are walked with GetNthString and end at their first empty item.
#include <memory>
#include <string>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStructDef.h"

namespace {

// Turns a field's definition nodes into the lists and nodes that later steps read. LoadDependents
// fills one field's deps and, as it goes, the model-wide ParentList and PopParentList, which lead
// from a field or frame back to the fields that affect it. CheckDependents and LoadOldFields look
// fields up by name, so they need the field list complete. LoadDynamicFilter cuts its field names
// out of the pick list's SQL text, and LoadHyperLinks writes its result into the loaded document
// itself.
constexpr int kRest = 1 << 30;

IXMLNode Child(const IXMLNode& n, const std::string& name) {
  return n ? n.ChildNodes().FindNode(name) : IXMLNode();
}

// Entries of a dependency work list that name a fill grid, a frame or a
// label, not a field node.
bool HasKindPrefix(const std::string& entry) {
  return !entry.empty() && (entry[0] == '#' || entry[0] == '$' || entry[0] == '~');
}

void AddUnique(TStringList& list, const std::string& s) {
  if (list.IndexOf(s) < 0) list.Add(s);
}

// "name=a" gets ",b" appended; a missing entry is added as "name=b".
void AddToEntry(TStringList& list, const std::string& name, const std::string& value) {
  const int i = list.IndexOfName(name);
  if (i >= 0)
    list[i] += "," + value;
  else
    list.Add(name + "=" + value);
}

}  // namespace

// ---- dependencies

void TStructDef::LoadDependents(pFld f) {
  IXMLNode node = RootChild(f->FieldName);
  IXMLNode a58 = Child(node, "a58");
  // In the text form each item is a type letter and a name: "eqty,d2,gfill" gives DependentTypes
  // "edg", Dependents qty, 2 and fill, DepFrames "2", and deps qty.
  if (a58 && a58.IsTextElement()) {
    f->deps = std::make_unique<TStringList>();
    f->Dependents = std::make_unique<TStringList>();
    const std::string text = a58.Text();
    std::string frames;
    for (int i = 1;; ++i) {
      const std::string item = gf().GetNthString(text, i);
      if (item.empty()) break;
      const char type = item[0];
      f->DependentTypes += type;
      f->Dependents->Add(Copy(item, 2, 100));
      if (type == 'd') {
        frames += (frames.empty() ? "" : ",") + Trim(Copy(item, 2, 3));
      } else if (type != 'g') {
        // The position is the level, so text items never make parents.
        AddDependents(f, Trim(Copy(item, 2, kRest)), i);
      }
    }
    if (!frames.empty()) {
      f->DepFrames = frames;
      AddPopParents(f->DepFrames, f->FieldName);
    }
  } else if (a58) {
    if (IXMLNode sf = Child(a58, "sf")) {
      f->DepFrames = sf.Text();
      AddPopParents(f->DepFrames, f->FieldName);
    }
    static const char* const kKinds[] = {"e", "s", "f", "ag", "fg", "dc", "lbl"};
    bool any = false;
    for (const char* k : kKinds) any = any || Child(a58, k);
    if (!any) return;
    if (!f->deps) f->deps = std::make_unique<TStringList>();
    // The field is its own first work item, so the loop finds its direct dependents at position 0.
    // Being listed, it is not added again by a cycle, and it is deleted at the end.
    f->deps->Add(f->FieldName);
    // Entries added on the way are walked too; each name is listed once, so
    // a cycle ends.
    for (int i = 0; i < f->deps->Count(); ++i) {
      // A copy, not a reference: the calls below may grow the list.
      const std::string entry = (*f->deps)[i];
      if (HasKindPrefix(entry)) continue;
      IXMLNode dn = Child(RootChild(entry), "a58");
      if (!dn) continue;
      // The position serves as the level. If qty affects amt and amt affects total, deps of qty
      // becomes amt, total, but only amt gets qty as a parent here, because total is added from
      // position 1.
      for (const char* k : {"e", "s", "f", "ag"})
        if (IXMLNode c = Child(dn, k)) AddDependents(f, c.Text(), i);
      if (IXMLNode c = Child(dn, "fg")) AddFgDependents(f, c.Text());
      if (IXMLNode c = Child(dn, "dc")) AddDcDependents(f, c.Text(), i);
      if (IXMLNode c = Child(dn, "lbl")) AddLabelDependents(f, Trim(c.Text()));
    }
    f->deps->Delete(0);
  }
  if (gf().IsService) {
    IXMLNode a66 = Child(node, "a66");
    if (a66 && a66.IsTextElement()) ParentList->Add(f->FieldName + "=" + a66.Text());
  }
}

void TStructDef::AddDependents(pFld f, const std::string& text, int level) {
  for (int i = 1;; ++i) {
    std::string item = gf().GetNthString(text, i);
    if (item.empty()) break;
    // A leading "#" would make HasKindPrefix take the field for a fill grid and end the walk
    // there, so it is removed.
    if (item[0] == '#') item.erase(0, 1);
    AddUnique(*f->deps, item);
    if (level == 0) AddToEntry(*ParentList, item, f->FieldName);
  }
}

void TStructDef::AddFgDependents(pFld f, const std::string& text) {
  for (int i = 1;; ++i) {
    const std::string item = gf().GetNthString(text, i);
    if (item.empty()) break;
    AddUnique(*f->deps, "#" + Trim(item));
  }
}

void TStructDef::AddDcDependents(pFld f, const std::string& text, int level) {
  for (int i = 1;; ++i) {
    const std::string item = gf().GetNthString(text, i);
    if (item.empty()) break;
    AddUnique(*f->deps, "$" + item);
    // A frame is listed as "$2" in deps but as "dc2" in ParentList.
    if (level == 0) AddToEntry(*ParentList, "dc" + item, f->FieldName);
  }
}

void TStructDef::AddLabelDependents(pFld f, const std::string& text) {
  for (int i = 1;; ++i) {
    const std::string item = gf().GetNthString(text, i);
    if (item.empty()) break;
    AddUnique(*f->deps, "~" + Trim(item));
  }
}

void TStructDef::AddPopParents(const std::string& frameList, const std::string& fieldName) {
  for (int i = 1;; ++i) {
    const std::string item = gf().GetNthString(frameList, i);
    if (item.empty()) break;
    // The key is the one GetPopParents reads: frames "2,3" for qty add "f2=qty" and "f3=qty", and
    // a later rate with frame 2 makes the first "f2=qty,rate".
    AddToEntry(*PopParentList, "f" + Trim(item), fieldName);
  }
}

void TStructDef::CheckDependents() {
  for (const auto& p : flds) {
    if (!p->Dependents) continue;
    for (int i = 0; i < p->Dependents->Count(); ++i) {
      const std::string d = (*p->Dependents)[i];
      if (pFld q = GetField(d)) {
        // The mark goes on the dependent field, when it shares the grid frame of p or lies in a
        // popup frame. Frame n must stand at position n-1 of frames; a number outside the list
        // raises EListError.
        if ((p->AsGrid && p->FrameNo == q->FrameNo) || frames[q->FrameNo - 1]->Popup) q->HasGridParents = true;
      } else {
        gf().Trace("Field " + d + " dependent of " + p->FieldName + " is not found");
      }
    }
  }
}

void TStructDef::LoadOldFields() {
  for (int i = 1;; ++i) {
    const std::string item = gf().GetNthString(oldfieldslist, i);
    if (item.empty()) break;
    // "oldqty" is looked up as "qty" but kept under its full name; an item whose field does not
    // exist is dropped.
    if (GetField(Copy(item, 4, kRest))) oldfields->Add(item);
  }
  oldfieldslist.clear();
}

// ---- dynamic filters of pick lists

// Markers are "{dynamicfilter" (or "{dynamicfilterword" for a word search),
// the filter fields, "~", their captions, "}".
void TStructDef::LoadDynamicFilter(pFld f) {
  std::string text = f->SQL ? f->SQL->Text() : "";
  const std::string lower = LowerCase(text);
  f->txtSelection = lower.find("dynamicfilter") != std::string::npos;
  if (!f->txtSelection) return;
  f->WordSearch = lower.find("dynamicfilterword") != std::string::npos;
  f->pickfields = std::make_unique<TStringList>();
  f->pickcaptions = std::make_unique<TStringList>();
  std::string fieldList, captionList;
  bool firstMarker = true;
  for (size_t at = LowerCase(text).find("dynamicfilter"); at != std::string::npos;
       at = LowerCase(text).find("dynamicfilter")) {
    const size_t start = at > 0 ? at - 1 : 0;  // the marker's "{"
    const size_t close = text.find('}', at);
    // Without a closing brace the marker runs to the end of the text, which is then emptied, so
    // the loop ends.
    std::string marker = Trim(text.substr(start, close == std::string::npos ? std::string::npos : close - start));
    // "{" and "dynamicfilterword" are 18 characters, "{" and "dynamicfilter" 14.
    const bool word = LowerCase(marker).find("dynamicfilterword") != std::string::npos;
    // "{dynamicfiltername,city~Name,City" becomes "name,city~Name,City".
    marker = Copy(marker, word ? 19 : 15, kRest);
    const size_t tilde = marker.find('~');
    if (tilde != std::string::npos) {
      const std::string fields = Trim(marker.substr(0, tilde));
      // A marker with a "~" adds its whole field list as one entry, but captions come from the
      // first such marker alone.
      f->pickfields->Add(fields);
      if (firstMarker) {
        fieldList = fields;
        captionList = Trim(marker.substr(tilde + 1));
        firstMarker = false;
      }
    }
    // Up to and including the character after the "}".
    text = close == std::string::npos ? std::string() : Copy(text, static_cast<int>(close) + 3, kRest);
  }
  for (int i = 1;; ++i) {
    const std::string item = gf().GetNthString(fieldList, i);
    if (item.empty()) break;
    const std::string cap = gf().GetNthString(captionList, i);
    // Fields "name,city" with the single caption "Name" give the captions Name and city.
    f->pickcaptions->Add(cap.empty() ? item : cap);
  }
}

// ---- hyperlinks

void TStructDef::LoadHyperLinks(pFld f) {
  // The caller must have set displaydetail. Tags are searched in the lower-case copy and the link
  // is cut from the original, so positions in both must agree.
  const std::string text = f->displaydetail->Text();
  const std::string lower = LowerCase(text);
  const size_t open = lower.find("<h>");
  if (open == std::string::npos) return;
  const size_t close = lower.find("</h>");
  std::string link;
  // A missing or misplaced end tag leaves the link empty, and a node with the default values is
  // still written.
  if (close != std::string::npos && close >= open + 3) link = text.substr(open + 3, close - open - 3);
  // The six characters "#$D#$A" as they stand, not a line break.
  link = gf().FindAndReplace(link, "#$D#$A", "");

  std::string kind, name, params, pop = "True", refresh = "False", load = "False";
  auto flag = [](const std::string& v) {
    return !v.empty() && (v[0] == 't' || v[0] == 'T') ? "True" : "False";
  };
  for (int i = 1;; ++i) {
    const std::string item = gf().GetNthString(link, i);
    if (item.empty()) break;
    // Only the first "=" splits, so "param=a=1~b=2" keeps "a=1~b=2" as its value.
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = LowerCase(Trim(item.substr(0, eq)));
    const std::string value = item.substr(eq + 1);
    if (key == "type")
      kind = LowerCase(value.substr(0, 1));
    else if (key == "name")
      name = value;
    else if (key == "param")
      params = value;
    else if (key == "popup")
      pop = flag(value);
    else if (key == "refresh")
      refresh = flag(value);
    else if (key == "load")
      load = flag(value);
  }

  IXMLNode root = fXML->DocumentElement();
  IXMLNode links = Child(root, "hyperlinks");
  if (!links) {
    links = root.AddChild("hyperlinks");
    links.SetAttribute("cat", "hyperlinks");
  }
  const std::string nodeName = "dhl__" + f->FieldName;
  // An earlier node of this field is removed first, so reading the same document again does not
  // pile up link nodes.
  links.ChildNodes().Delete(nodeName);
  IXMLNode ln = links.AddChild(nodeName);
  ln.SetAttribute("sname", kind + name);
  ln.SetAttribute("source", f->FieldName);
  ln.SetAttribute("pop", pop);
  ln.SetAttribute("refresh", refresh);
  ln.SetAttribute("load", load);
  for (int i = 1;; ++i) {
    // "a=1~b=2" becomes p1 with n "a" and v "1", and p2 with n "b" and v "2".
    const std::string part = gf().GetNthString(params, i, '~');
    if (part.empty()) break;
    IXMLNode p = ln.AddChild("p" + IntToStr(i));
    p.SetAttribute("n", Trim(gf().GetNthString(part, 1, '=')));
    p.SetAttribute("v", Trim(gf().GetNthString(part, 2, '=')));
  }
}
