// Life of the validator and the value it works on.

#include "transaction/uValidate.h"

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

// Sets up a validator with a parser of its own, routes the parser's sequence event to
// ChangeSequence and closes the queries at the end. UseParser replaces that parser with a shared
// one, which SetStoreData then leaves untouched. FillFieldValue copies one stored record into the
// current-value members.
TValidate::TValidate(TQnProvider* QnPro) : zyv(QnPro) {
  OwnParser = std::make_unique<TGelmarEVAL>(QnPro);
  Parser = OwnParser.get();
  Parser->WorkOnStoreData = true;
  Parser->OnSetSequnce = [this](const std::string& t, const std::string& f, const std::string& p) {
    ChangeSequence(t, f, p);
  };
}

TValidate::~TValidate() {
  for (auto& q : QueryList) q->close();
  for (TXDSPtr* q : {&RepExpr, &WorkQuery, &fCheck, &FromList})
    if (*q) (*q)->close();
}

TGeneralFunctions& TValidate::gf() const { return *zyv->dbm->gf; }

TDBManager& TValidate::dbm() const { return *zyv->dbm; }

void TValidate::Trace(const std::string& s) const { zyv->dbm->gf->Trace(s); }

void TValidate::SetStoreData(TStoreData* Value) {
  fStoreData = Value;
  if (!FreeParser || !Parser) return;
  Parser->SetStoreData(Value);
  if (sdef) Parser->zyv = sdef->qnprovider;
}

void TValidate::UseParser(TGelmarEVAL* shared) {
  OwnParser.reset();
  FreeParser = false;
  Parser = shared;
}

void TValidate::FillFieldValue(const std::string& FieldName, int rowno) {
  // Cleared before the lookup so that a record not found leaves an empty value, not the previous
  // one. The row and frame numbers keep their old values in that case.
  FieldValue.clear();
  IdValue = 0;
  ZeroValue = true;
  FieldIndex = fStoreData->GetFieldIndex(FieldName, rowno);
  if (FieldIndex < 0) return;
  const TFieldRec& r = *fStoreData->FieldList[FieldIndex];
  FieldValue = r.Value;
  IdValue = r.IdValue;
  ZeroValue = r.ZeroValue;
  ParentRowno = r.ParentRowNo;
  SubFrameNo = r.FrameNo;
  ParentFrameNo = 0;
}
