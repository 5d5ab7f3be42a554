// The user logic that runs in a target's own parser while a map posts,
// deletes or cancels it: the map's script in named sections, the event
// actions the target structure binds to its events, and the parser's fill
// and initgrid functions.

#include "engine/uProvideLink.h"

#include <algorithm>
#include <vector>

#include "db/uDBManager.h"
#include "engine/uFillStruct.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uValidate.h"

namespace {

// Skips text and comment nodes between elements. An empty node gives an empty node back, so calls
// can be chained down several levels and tested once at the end.
IXMLNode FirstElement(const IXMLNode& n) {
  if (!n) return IXMLNode();
  IXMLNodeList kids = n.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement) return kids[i];
  return IXMLNode();
}

void AddElementTexts(const IXMLNode& n, TStringList& lines) {
  IXMLNodeList kids = n.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement) lines.Add(kids[i].Text());
}

}  // namespace

TGelmarEVAL& TProvideLink::TargetParser() const { return *StoreDataRec->Validate->Parser; }

void TProvideLink::LoadGenMapScript(IXMLNode node) {
  TStringList& lines = *StoreDataRec->Expr;
  if (!node) return;
  // Lines are appended, so whatever the list already holds stays in front and decides whether the
  // section line is inserted.
  AddElementTexts(node, lines);
  // Lines before the first section line belong to the posting section.
  if (lines.Count() > 0 && lines[0] != "{onpostgenmap}") lines.Insert(0, "{onpostgenmap}");
}

// A section starts at a line with its name in braces, so " OnPostGenMap " finds "{onpostgenmap}".
// Evaluation begins on the line after it. A missing list or section is no error: nothing runs.
void TProvideLink::EvalScript(const std::string& name) {
  TStringList* list = StoreDataRec->Struct->ExprSetList.get();
  if (!list || list->Count() == 0) return;
  const int p = list->IndexOf("{" + LowerCase(Trim(name)) + "}");
  if (p < 0) return;
  TGelmarEVAL& parser = TargetParser();
  parser.ExprSet = list;
  gf().Trace("Evaluating - " + (*list)[p]);
  parser.EvalExprSet(p + 1);
}

// Keeps each binding as a name only; RunEventScript looks the action up again under ActNode. Both
// are therefore replaced together, and an element without "apply" binds no event.
void TProvideLink::LoadEvents() {
  IXMLDocument x = StoreDataRec->Struct->XML();
  IXMLNode root = x ? x->DocumentElement() : IXMLNode();
  ActNode = root ? root.ChildNodes().FindNode("actions") : IXMLNode();
  EventList.clear();
  if (!ActNode) return;
  IXMLNodeList kids = ActNode.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i) {
    IXMLNode c = kids[i];
    if (c.NodeType() != ntElement || c.Attribute("apply").empty()) continue;
    auto e = std::make_unique<TEventRec>();
    e->Event = c.Attribute("apply");
    e->Element = c.Attribute("applyon");
    e->Action = c.NodeName();
    EventList.push_back(std::move(e));
  }
}

void TProvideLink::RunEventScript(const std::string& event, const std::string& element) {
  const std::string ev = LowerCase(event), el = LowerCase(element);
  const TEventRec* bound = nullptr;
  // The first binding that fits wins. An empty element name accepts a binding to any element.
  for (const auto& e : EventList)
    if (LowerCase(e->Event) == ev && (el.empty() || LowerCase(e->Element) == el)) {
      bound = e.get();
      break;
    }
  if (!bound || !ActNode) return;
  IXMLNode action = ActNode.ChildNodes().FindNode(bound->Action);
  IXMLNode step = FirstElement(action);
  // Anything but a script action is left alone without an error. FirstElement passes an empty node
  // through, so an action that is not found ends here too.
  if (!step || !FirstElement(step) || step.Attribute("op") != "5") return;
  const std::string task = LowerCase(step.Attribute("task"));
  if (task != "user defined task" && task != "scripts") return;
  IXMLNode taskNode = FirstElement(step);
  IXMLNode linesNode = FirstElement(taskNode);
  if (!linesNode) return;

  if (BeforeEventProc) BeforeEventProc(StoreDataRec->Validate.get());
  TStringList lines;
  AddElementTexts(linesNode, lines);
  TGelmarEVAL& parser = TargetParser();
  // The parser is shared and lines is local, so the previous script must be put back on both ways
  // out; otherwise the parser would point at a destroyed list. AfterEventProc likewise runs after
  // a failure, to pair with BeforeEventProc.
  TStringList* previous = parser.ExprSet;
  parser.OnSQLPost = SqlPost;
  parser.ExprSet = &lines;
  try {
    parser.EvalExprSet(0);
  } catch (...) {
    parser.ExprSet = previous;
    if (AfterEventProc) AfterEventProc();
    throw;
  }
  parser.ExprSet = previous;
  if (AfterEventProc) AfterEventProc();
}

// The fill works on the target's own store and validation, so filled rows land in the transaction
// being posted. Malformed XML and errors of the fill take the same way out: logged, then thrown
// again as Exception with the same text.
void TProvideLink::OnFill(const std::string& xmlstring) {
  std::unique_ptr<TFillStruct> fill;
  try {
    IXMLDocument doc = LoadXMLData(xmlstring);
    fill = std::make_unique<TFillStruct>();
    fill->zyv = StoreDataRec->Struct->qnprovider;
    fill->validate = StoreDataRec->Validate.get();
    fill->StoreData = StoreData;
    fill->NewTrans = !Modify;
    fill->ActionNode = doc->DocumentElement();
    fill->Fill();
    fill.reset();
  } catch (const std::exception& e) {
    fill.reset();
    const std::string message = e.what();
    gf().LogError("uProvideLink", "OnFill", message);
    throw Exception(message);
  }
}

void TProvideLink::InitTargetGrid(int32_t FrameNo) {
  if (StoreDataRec) InitGridOf(StoreDataRec, FrameNo);
}

// Empties one grid frame of the target. A frame number out of range or a frame that is no grid is
// ignored.
void TProvideLink::InitGridOf(pStoreDataRec rec, int32_t FrameNo) {
  TStructDef& s = *rec->Struct;
  if (FrameNo < 1 || FrameNo > s.framecount) return;
  bool grid = false;
  for (const auto& fr : s.frames)
    if (fr->FrameNo == FrameNo) grid = fr->AsGrid;
  if (!grid) return;
  TStoreData& store = *rec->StoreData;
  const int rows = store.GetRowCount(FrameNo);
  // The list names row 1 once per row, since the next row moves up after each deletion: three rows
  // give 1, 1, 1. A negative count is raised to 0, because as a size it would turn into a huge
  // number.
  store.DeleteRows(FrameNo, std::vector<int>(static_cast<size_t>(std::max(rows, 0)), 1));
}
