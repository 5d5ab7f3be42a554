// The parser's SQL post: the rows of an SQL result posted as transactions of
// another structure, with the transaction in hand as their source.

#include "engine/uDbCall.h"
#include "db/uDBManager.h"
#include "engine/uImport.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uValidate.h"

std::string TDbCall::SQLPost(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                             const std::string& PrimaryField, const std::string& SQLName) {
  if (Trim(SQLText).empty()) return "";
  std::unique_ptr<TImport> imp;
  try {
    if (!qnprovider || !qnprovider->dbm) throw Exception("The SQL post into " + Target + " needs a connected project");
    imp = std::make_unique<TImport>(qnprovider);
    imp->CSFList.Clear();
    imp->AsUserDefinedTask = true;
    // The validator in use binds the SQL's parameters: while a generated
    // document runs its scripts it is that document's, whose record is then
    // the source.
    imp->MainValidate = Validate;
    const TStoreData* source = Validate && Validate->StoreData() ? Validate->StoreData() : StoreData.get();
    imp->PrimaryId = source ? source->LastSavedRecordId : 0;
    imp->SQLName = SQLName;
    imp->ReadFromSqlResult(SQLText, Target, GroupField, PrimaryField, "");
    return "";
  } catch (const std::exception& e) {
    const std::string msg = e.what();
    if (qnprovider && qnprovider->dbm) qnprovider->dbm->gf->LogError("uDbcall", "SQLPost", msg);
    return "@error*" + msg + " in " + Target;
  }
}
