/*
 * Feeds a print document in two passes. The first hands over every stored field value of the
 * transaction, with width, decimals and grid flag from its structure. The second runs the SQL
 * texts under the print definition's "datasource" element through a TMSWord filler and hands over
 * the fields it collected. Setting the document table id is a separate path that reads the
 * document's name and type and opens the input SQLs that belong to them.
 */
#include "documents/UTprovideprintdata.h"

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "documents/uMSWord.h"
#include "markup/UDocObject.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

TProvidePrintdata::TProvidePrintdata(TQnProvider* QnPro) : zyv(QnPro) {}

TProvidePrintdata::~TProvidePrintdata() {
  // Datasets that were never created are null and are skipped.
  SlNoFrameNos.Clear();
  for (auto* q : {&DataQuery, &InputSQL, &SqlFieldDetails, &Doctable})
    if (*q) (*q)->close();
}

void TProvidePrintdata::PrintTransaction() {
  for (const auto& v : StoreData->FieldList) {
    pFld f = StoreData->structdef ? StoreData->structdef->GetField(v->FieldName) : nullptr;
    // A value whose field the structure lacks is printed as it stands.
    FPrintdocument->AddToList(v->FrameNo, v->FieldName, v->DataType, f ? f->Width : 0, f ? f->Dec : 0, v->Value,
                              static_cast<int32_t>(v->RowNo), f ? f->AsGrid : false);
  }
  auto filler = std::make_unique<TMSWord>();
  filler->SD = StoreData;
  filler->dbm = zyv->dbm;
  filler->parser = Parser;
  // Clears the list on every way out below, the early returns and exceptions included.
  struct TDone {
    TProvidePrintdata& p;
    ~TDone() { p.SlNoFrameNos.Clear(); }
  } done{*this};
  // Without a definition the document keeps just the transaction's values.
  enode = XML ? XML->DocumentElement() : IXMLNode();
  if (enode.IsNull()) return;
  xnode = IXMLNode();
  IXMLNodeList kids = enode.ChildNodes();
  for (int i = 0; i < kids.Count(); ++i)
    if (kids[i].NodeType() == ntElement && kids[i].NodeName() == "datasource") {
      // The first "datasource" element wins; later ones are not read.
      xnode = kids[i];
      break;
    }
  if (xnode.IsNull()) return;
  IXMLNodeList sqls = xnode.ChildNodes();
  for (int i = 0; i < sqls.Count(); ++i) {
    IXMLNode n = sqls[i];
    if (n.NodeType() != ntElement) continue;
    const std::string text = n.Text();
    if (Trim(text).empty()) continue;
    filler->LoadPrintSQL("sql1", text);
  }
  // These rows go in under frame number 99, with width 0 and no grid flag.
  for (pPrintFieldRec r : filler->fieldlistA)
    FPrintdocument->AddToList(99, r->FieldName, r->DataType, 0, r->Decimals, r->Value, r->RowNo, false);
}

void TProvidePrintdata::SetDocTableId(int32_t Value) {
  fDocTableId = Value;
  TDBManager& dbm = *zyv->dbm;
  Doctable = dbm.GetXDS(std::move(Doctable));
  Doctable->close();
  Doctable->SetSqlText("SELECT * FROM DOCTABLE WHERE DOCTABLEID = " + std::to_string(Value));
  Doctable->open();
  // Both texts are copied at once, because fieldbyname refills one shared accessor.
  DOCNAME = Doctable->fieldbyname("DOCNAME")->AsString();
  DOCTYPE = Doctable->fieldbyname("DOCTYPE")->AsString();
  InputSQL = dbm.GetXDS(std::move(InputSQL));
  InputSQL->close();
  const std::string lower = dbm.gf->SQLLower;
  TStringList lines;
  lines.Add("SELECT IPS.INPUTSQLID,IPS.SQLTEXT FROM INPUTSQL IPS ");
  // Both sides are compared in lower case, so the letter case of the stored names does not matter.
  lines.Add("WHERE " + lower + "(ips.transid)=:doctype and " + lower + "(ips.fieldname)=:docname");
  InputSQL->SetSQL(lines);
  InputSQL->parambyname("DOCTYPE")->SetAsString(LowerCase(DOCTYPE));
  InputSQL->parambyname("DOCNAME")->SetAsString(LowerCase(DOCNAME));
  InputSQL->open();
  InputSQL->first();
}
