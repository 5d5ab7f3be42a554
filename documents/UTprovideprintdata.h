/*
 * Keeps what one print run needs. A caller sets StoreData and the print document before
 * PrintTransaction, which uses both without a null check; Parser and XML serve the datasource
 * part. The datasets belong to this object, while the objects behind plain pointers stay the
 * caller's.
 */
#pragma once
// Fills a print document's field list from the transaction in memory and
// from the rows of the print definition's datasource SQLs.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/xml/XmlDom.h"

class TGelmarEVAL;
class TQnProvider;
class TStoreData;
class TValidate;
class TXDS;
class Tprintdocument;

class TProvidePrintdata {
 public:
  explicit TProvidePrintdata(TQnProvider* QnPro);
  ~TProvidePrintdata();
  TProvidePrintdata(const TProvidePrintdata&) = delete;
  TProvidePrintdata& operator=(const TProvidePrintdata&) = delete;

 private:
  IXMLNode enode;
  IXMLNode xnode;
  std::unique_ptr<TXDS> DataQuery;
  std::unique_ptr<TXDS> InputSQL;
  std::unique_ptr<TXDS> SqlFieldDetails;
  std::unique_ptr<TXDS> Doctable;
  int32_t Inputsqlid = 0;
  std::string Fvalue;
  int32_t Fidvalue = 0;
  TStoreData* TPStoreData = nullptr;
  Tprintdocument* FPrintdocument = nullptr;
  std::string DOCNAME;
  std::string DOCTYPE;
  std::string fTransId;
  std::string SubTypeField;
  TValidate* Validate = nullptr;
  int32_t fDocTableId = 0;
  // Not owned; both working methods reach the database manager through it, so it must outlive this
  // object.
  TQnProvider* zyv;
  TStringList SlNoFrameNos;

 public:
  TStoreData* StoreData = nullptr;
  TGelmarEVAL* Parser = nullptr;
  IXMLDocument XML;

  Tprintdocument* Printdoc() const { return FPrintdocument; }
  void SetPrintdoc(Tprintdocument* p) { FPrintdocument = p; }
  int32_t DocTableId() const { return fDocTableId; }
  void SetDocTableId(int32_t Value);

  void PrintTransaction();

  // What the DocTableId setter read, for a caller.
  const std::string& DocName() const { return DOCNAME; }
  const std::string& DocType() const { return DOCTYPE; }
  // Null until SetDocTableId has run. The dataset stays owned here and is handed back to GetXDS by
  // the next SetDocTableId, so do not keep the pointer across that call.
  TXDS* InputSQLs() const { return InputSQL.get(); }
};
