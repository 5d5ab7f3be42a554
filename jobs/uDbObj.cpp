// The cache entry of the record-loading jobs.

#include "jobs/uDbObj.h"

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

// Constructor and destructor are defined here because the header only declares the member types;
// std::unique_ptr needs the complete types to delete them.
TDbObj::TDbObj() = default;
TDbObj::~TDbObj() = default;

// Registers and prepares in a single pass, so when a field's expressions are prepared, only that
// field and the ones before it have been registered by this loop.
void RegisterStructFields(TStructDef& sdef, TGelmarEVAL& p) {
  for (const auto& f : sdef.flds) {
    // The variable's type is the first letter of DataType; a field without a data type counts as
    // 'c'.
    p.RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : f->DataType[0], "");
    if (!f->cexp.empty()) f->Exprn = p.Prepare(f->cexp);
    if (!f->cvalexp.empty()) f->ValExprn = p.Prepare(f->cvalexp);
  }
}

std::unique_ptr<TDbObj> NewDbObj(TQnProvider* zyv, const std::string& name, const std::string& username) {
  auto o = std::make_unique<TDbObj>();
  o->name = name;
  o->parser = std::make_unique<TGelmarEVAL>(zyv);
  TGelmarEVAL& p = *o->parser;
  p.WorkOnStoreData = true;
  p.RegisterVar("recordid", 'n', "0");
  p.RegisterVar("username", 'c', username);
  // A name that is no stored structure reads as an empty document.
  IXMLDocument def = zyv->GetStructure("tstructs", name, "", "");
  if (!def || !def->DocumentElement() || !def->DocumentElement().HasChildNodes())
    throw Exception("The structure \"" + name + "\" could not be loaded");
  o->sdef = std::make_unique<TStructDef>(zyv, name, "", "", def);
  TStructDef& sdef = *o->sdef;
  // The table name is needed later: LoadDbObjRecord builds both the table and the key column of
  // its query from it.
  if (sdef.PrimaryTable.empty()) throw Exception("The structure \"" + name + "\" could not be loaded");
  RegisterStructFields(sdef, p);
  o->sd = std::make_unique<TStoreData>(&sdef, name);
  TStoreData& sd = *o->sd;
  sd.SetCompanyName(sdef.SchemaName);
  sd.SetPrimaryTableName(sdef.PrimaryTable);
  sd.UserName = username;
  p.SetStoreData(&sd);
  o->val = std::make_unique<TValidate>(zyv);
  TValidate& v = *o->val;
  v.sdef = &sdef;
  v.UseParser(&p);
  v.SetStoreData(&sd);
  // The callbacks capture the plain pointer. It stays valid when the entry is returned, because
  // the validator lives on the heap and belongs to the same entry as the parser.
  TValidate* vp = &v;
  p.OnFireSQL = [vp](const std::string& n, const std::string& s) { vp->OnFireSql(n, s); };
  p.OnSQLGet = [vp](const std::string& n, const std::string& f, std::string& r) { vp->SQLGETValue(n, f, r); };
  p.OnFindRecord = [vp](const std::string& n, const std::string& f, const std::string& val, std::string& r) {
    vp->OnFindRecord(n, f, val, r);
  };
  return o;
}

void LoadDbObjRecord(TQnProvider* zyv, TDbObj& o, int64_t id) {
  TStoreData& sd = *o.sd;
  const std::string rec = IntToStr(id);
  // Only when the load did not give the record is the table asked why.
  auto requireRecord = [&] {
    // Identifiers cannot be bound as parameters, so the full table name is checked before it goes
    // into the statement, while the id is bound. With the primary table "cust" the key column is
    // "custid".
    const std::string table = sd.CompanyName() + o.sdef->PrimaryTable;
    RequireIdentifier(table, "table");
    std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
    q->SetStatement("select " + o.sdef->PrimaryTable + "id from " + table + " where " + o.sdef->PrimaryTable +
                    "id = :id");
    q->AssignParam(0, rec, "n");
    q->open();
    const bool found = !q->eof();
    q->close();
    if (!found) throw Exception("Record " + rec + " of " + o.name + " does not exist");
  };
  try {
    sd.LoadTrans(id);
  } catch (const std::exception&) {
    // If the record is missing, this raises the clearer message in place of the load error; if it
    // exists, the original error goes on unchanged.
    requireRecord();
    throw;
  }
  // The load can also end without an exception and still leave no document, so the flag is checked
  // as well.
  if (!sd.EntryDocLoaded) {
    requireRecord();
    throw Exception("Record " + rec + " of " + o.name + " could not be loaded");
  }
}
