// The parser's grid handlers: fill grids, grid initialisation and the fill task.

#include "engine/uDbCall.h"

#include "engine/uFillStruct.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

void TDbCall::BindGridEvents() {
  Parser->OnInitGrid = [this](int32_t f) { InitGrid(f); };
  Parser->OnFill = [this](const std::string& x) { OnFill(x); };
}

// A frame without a fill grid has nothing to fill; running the fill grids
// themselves is not built yet.
void TDbCall::ExecuteFillGrid(int32_t FrameNo) {
  for (const auto& g : Struct->fgs)
    if (g->TargetFrame == FrameNo) throw Exception("Fill grid " + g->name + " not available in this build");
}

void TDbCall::OnFill(const std::string& xmlstring) {
  try {
    IXMLDocument x = LoadXMLData(xmlstring);
    TFillStruct fs;
    fs.zyv = qnprovider;
    fs.validate = Validate;
    fs.StoreData = StoreData.get();
    fs.NewTrans = StoreData->NewTrans;
    fs.ActionNode = x->DocumentElement();
    fs.Fill();
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}

void TDbCall::InitGrid(int32_t FrameNo) {
  const int n = StoreData->GetRowCount(FrameNo);
  for (int i = 0; i < n; ++i) StoreData->DeleteRow(FrameNo, 1, i == 0);
}
