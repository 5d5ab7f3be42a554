// The parser's sub-row, refresh, copy and new-transaction handlers.

#include "engine/uDbCall.h"

#include "transaction/UGelmarEVAL.h"
#include "transaction/uValidate.h"

void TDbCall::BindRowEvents() {
  Parser->OnNewTrans = [this] { NewTrans(); };
}

void TDbCall::NewTrans() {
  Parser->RegisterVar("recordid", 'n', "0");
  if (Validate && Validate->Parser && Validate->Parser != Parser.get())
    Validate->Parser->RegisterVar("recordid", 'n', "0");
  StoreData->ClearFieldList();
  StoreData->RecordIdList.Clear();
  StoreData->ins_del_rows.Clear();
  gf().NewTrans = true;
}
