// Life of the structure model, its look-ups and setters, and the two field
// orders of the transaction load.
#include "transaction/uStructDef.h"

#include <algorithm>
#include <functional>

#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Builds a structure model, tears it down, and answers questions about its loaded fields and
// frames by walking the lists. The constructor creates the shared string lists, takes a document
// or fetches one, and hands it to the loader; a failure runs the same teardown as the destructor.
// Positions returned by the index look-ups hold only until flds is sorted again, and
// GetLastFieldIndex needs the fields in frame order, which both sorts give.
constexpr const char* kUnit = "uStructDef";

}  // namespace

TStructDef::TStructDef(TQnProvider* qnprovide, const std::string& pName, const std::string& pCaption,
                       const std::string& Purpose, IXMLDocument x)
    : rPurpose(Purpose), qnprovider(qnprovide) {
  // gf() follows this chain without a test, so each link is checked here first, from left to
  // right.
  if (!qnprovide || !qnprovide->dbm || !qnprovide->dbm->gf)
    throw Exception("A structure definition needs the run's structure store");
  // The lists must exist before Load: the dependency code writes through ParentList, PopParentList
  // and oldfields without checking them.
  ExprSetList = std::make_unique<TStringList>();
  TrackFieldsList = std::make_unique<TStringList>();
  ParentList = std::make_unique<TStringList>();
  PopParentList = std::make_unique<TStringList>();
  ImgFldList = std::make_unique<TStringList>();
  oldfields = std::make_unique<TStringList>();
  try {
    if (!x) x = qnprovider->GetStructure("tstructs", pName, pCaption, Purpose);
    Load(std::move(x));
  } catch (...) {
    // C++ runs no destructor for an object whose constructor body throws, so the ordered teardown
    // is called by hand before the failure goes on.
    FreeAll();
    throw;
  }
}

TStructDef::TStructDef(TQnProvider* qnprovide, const std::string& pName, const std::string& pCaption,
                       const std::string& Purpose)
    : TStructDef(qnprovide, pName, pCaption, Purpose, nullptr) {}

TStructDef::~TStructDef() { FreeAll(); }

TGeneralFunctions& TStructDef::gf() const { return *qnprovider->dbm->gf; }

void TStructDef::Load(IXMLDocument x) { xloadstruct(std::move(x)); }

// The order in which the system frees the model: fields, frames, fill grids
// (their query closed first), the structure's lists, pop grids, "old" fields.
void TStructDef::FreeAll() noexcept {
  ClearFields();
  frames.Clear();
  for (auto& g : fgs.Items()) {
    g->Map.reset();
    g->Caps.reset();
    if (g->q) {
      // FreeAll is noexcept, so an exception leaving close would end the program; it is swallowed
      // and the dataset is released anyway.
      try {
        g->q->close();
      } catch (...) {
      }
      g->q.reset();
    }
  }
  fgs.Clear();
  ExprSetList.reset();
  TrackFieldsList.reset();
  ParentList.reset();
  PopParentList.reset();
  ImgFldList.reset();
  for (auto& p : popgrids.Items()) p->AutoFill.reset();
  popgrids.Clear();
  oldfields.reset();
  fld = nullptr;
  frm = nullptr;
  fg = nullptr;
  popgrid = nullptr;
}

// Every member is freed on its own: one that fails is logged and dropped,
// and the next is still freed.
void TStructDef::ClearFields() noexcept {
  // Logging can throw as well, hence the inner try: nothing may leave this noexcept method.
  auto guarded = [this](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      if (qnprovider) {
        try {
          gf().LogError(kUnit, "ClearFields", e.what());
        } catch (...) {
        }
      }
    } catch (...) {
    }
  };
  for (auto& f : flds.Items()) {
    guarded([&] { f->Dependents.reset(); });
    guarded([&] { f->deps.reset(); });
    guarded([&] { f->detmap.reset(); });
    guarded([&] { f->listvals.reset(); });
    guarded([&] {
      // Moving the dataset into a local empties QSelect first, so the dataset is freed when the
      // step ends even if Close throws.
      TXDSPtr q = std::move(f->QSelect);
      if (q && q->CDS) q->CDS->Close();
    });
    guarded([&] { f->SQL.reset(); });
    guarded([&] { f->SearchSQL.reset(); });
    guarded([&] { f->displaydetail.reset(); });
    guarded([&] { f->prefixflds.reset(); });
    guarded([&] { f->pickfields.reset(); });
    guarded([&] { f->pickcaptions.reset(); });
    guarded([&] { f->DataRows.reset(); });
    guarded([&] { f->FldUX.reset(); });
    // From here the slot holds null until flds.Clear, so no look-up that dereferences the entries
    // may run in between.
    guarded([&] { f.reset(); });
  }
  flds.Clear();
  fcount = 0;
}

// ---- look-ups

pFld TStructDef::GetField(const std::string& fieldname) const {
  for (const auto& f : flds)
    if (SameText(f->FieldName, fieldname)) return f.get();
  return nullptr;
}

int TStructDef::GetFieldIndex(const std::string& fieldname) const {
  for (int i = 0; i < flds.Count(); ++i)
    if (flds[i]->FieldName == fieldname) return i;
  return -1;
}

pFld TStructDef::SearchDisplayName(const std::string& s) const {
  for (const auto& f : flds)
    if (SameText(f->DispName, s)) return f.get();
  return nullptr;
}

pfrm TStructDef::GetFrame(const std::string& framename) const {
  // "dc12" gives "12" and so frame 12; the number is compared with FrameNo, not used as a list
  // position.
  const int no = StrToInt(Copy(framename, 3, static_cast<int>(framename.size())));
  for (const auto& f : frames)
    if (f->FrameNo == no) return f.get();
  return nullptr;
}

int TStructDef::GetFrameNo(const std::string& fldname) const {
  const pFld f = GetField(fldname);
  return f ? f->FrameNo : -1;
}

int TStructDef::GetFirstFieldIndex(int Frameno) const {
  for (int i = 0; i < flds.Count(); ++i)
    if (flds[i]->FrameNo == Frameno) return i;
  return -1;
}

int TStructDef::GetLastFieldIndex(int Frameno) const {
  int last = -1;
  for (int i = 0; i < flds.Count(); ++i) {
    const int no = flds[i]->FrameNo;
    // With frame numbers 1, 1, 2, 3 a search for 1 stops at position 2 and returns 1; a frame
    // without fields gives -1.
    if (no == Frameno)
      last = i;
    else if (no > Frameno)
      break;
  }
  return last;
}

std::string TStructDef::GetFirstEnabledFldName(int Frameno) const {
  for (const auto& f : flds)
    if (f->FrameNo == Frameno && !f->hidden && !f->readonly) return f->FieldName;
  return "";
}

std::string TStructDef::GetParents(const std::string& fldname) const {
  return ParentList ? ParentList->Values(fldname) : "";
}

std::string TStructDef::GetPopParents(int frmno) const {
  return PopParentList ? PopParentList->Values("f" + IntToStr(frmno)) : "";
}

// ---- setters

void TStructDef::SetLastEnabledFieldNo() {
  // If no field qualifies, LastFieldNo keeps its earlier value. It is a list position, so a
  // re-sort makes it stale.
  for (int i = flds.Count() - 1; i >= 0; --i) {
    const pFld f = flds[i];
    if (!f->hidden && !f->readonly && f->DataType != "i") {
      LastFieldNo = i;
      return;
    }
  }
}

void TStructDef::AddToDynamicLabel(const std::string& lblName) {
  // The added commas make the match cover whole names: "lbl1" is not found in ",lbl10,".
  if (("," + DynamicLabels + ",").find("," + lblName + ",") != std::string::npos) return;
  DynamicLabels += DynamicLabels.empty() ? lblName : "," + lblName;
}

// ---- field orders

void TStructDef::SortFieldsByTable() {
  auto& v = flds.Items();
  // In one frame, a field of table B with orderno 1 and one of table A with orderno 2 come out as
  // A, B; SortFieldsByFrame turns them back.
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    if (a->Tablename != b->Tablename) return a->Tablename < b->Tablename;
    return a->orderno < b->orderno;
  });
}

void TStructDef::SortFieldsByFrame() {
  auto& v = flds.Items();
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    if (a->FrameNo != b->FrameNo) return a->FrameNo < b->FrameNo;
    return a->orderno < b->orderno;
  });
}
