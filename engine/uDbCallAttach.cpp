// What finishes or guards a save after the record's rows are written: the
// final values of provisional auto-numbers, the attachment rows of the
// files the caller names, and the image rows of the structure's image
// fields. Everything runs inside the caller's database transaction; a
// failure raises and leaves the rollback to the caller.

#include <memory>

#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "engine/uDbCall.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/sql/Sql.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

// ---- auto-numbers

void TDbCall::PostAutoGenValues() {
  TGeneralFunctions& g = gf();
  if (!g.AutoGenData) return;
  TStoreData& sd = *StoreData;
  // By position: a refresh may queue entries of its own.
  for (size_t i = 0; i < g.AutoGenData->size(); ++i) {
    TAutoGenRec* a = (*g.AutoGenData)[i].get();
    if (!a || a->RType == "mod") continue;
    Parser->AutoGenPost(a, qnprovider);
    // Another type's entry came with a generated document: its number is in
    // that document's table, and this store has no such field.
    if (!SameText(a->Transid, sd.TransType())) continue;
    sd.SubmitValue(a->FieldName, a->Rowno, a->Value, "", 0, 0, a->RecordId);

    const std::string table = a->Schema + a->TableName;
    RequireIdentifier(table, "table");
    RequireIdentifier(a->TableName + "id", "column");
    std::unique_ptr<TXDS> row = Dbm->GetXDS(nullptr);
    row->Edit(table, a->TableName + "id=" + IntToStr(a->RecordId));
    const std::string refused = Validate->RefreshAutoGen(row.get(), a->FieldName, a->Value);
    if (!refused.empty()) throw ESqlError(refused);
    row->Post();
  }
}

// ---- attachments

void TDbCall::SaveAttachments() {
  if (attachments.empty()) return;
  Trace("Saving attachments");
  const std::string schema = Struct->SchemaName;
  const std::string key = schema.empty() ? fTransid : schema + "." + fTransid;
  // The second registration: schema and type without the dot between them.
  const std::string joined = schema + fTransid;
  const std::string id = IntToStr(LastSavedId);
  for (int n = 1;; ++n) {
    const std::string name = gf().GetNthString(attachments, n);
    if (name.empty()) break;
    // A record saved without its attachment would be reported as saved.
    const std::string answer = qnprovider->SetAttachments(key, id, name);
    if (answer != "done") throw Exception(answer);
    if (joined == key) continue;
    Trace("Attachment " + name + " under " + joined + " : " + qnprovider->SetAttachments(joined, id, name));
  }
}

// ---- images

IXMLNode TDbCall::ImageElementOf(const std::string& FieldName) const {
  if (!XMLData) return IXMLNode();
  IXMLNode root = XMLData->DocumentElement();
  if (!root) return IXMLNode();
  IXMLNode holder = root.ChildNodes().FindNode("data");
  if (!holder) {
    IXMLNode vars = root.ChildNodes().FindNode("varlist");
    if (vars) holder = vars.ChildNodes().FindNode("row");
  }
  if (!holder) return IXMLNode();
  return holder.ChildNodes().FindNode(FieldName);
}

std::string TDbCall::ImageTableOf(const std::string& FieldName) const {
  const std::string base = fTransid + Trim(FieldName);
  const std::string table = Struct->SchemaName.empty() ? base : Struct->SchemaName + "." + base;
  RequireIdentifier(table, "table");
  return table;
}

void TDbCall::CheckImageFields() {
  if (!XMLData || !Struct->HasImage) return;
  for (int n = 1;; ++n) {
    const std::string name = gf().GetNthString(Struct->NoEmptyImgFlds, n);
    if (name.empty()) break;
    IXMLNode e = ImageElementOf(name);
    if (!e || e.Text().empty()) throw Exception("Image field " + name + " can not be left empty.");
  }
}

namespace {

// The provider keeps collecting stored image files only while its list is
// not empty; afterwards it goes back to what it was.
class TSavedImages {
 public:
  explicit TSavedImages(TQnProvider& p) : p_(p), before_(p.savedimages) { p_.savedimages = ","; }
  ~TSavedImages() { p_.savedimages = before_; }
  TSavedImages(const TSavedImages&) = delete;
  TSavedImages& operator=(const TSavedImages&) = delete;

 private:
  TQnProvider& p_;
  std::string before_;
};

}  // namespace

void TDbCall::SaveImageFields() {
  TSavedImages collecting(*qnprovider);
  const int64_t recid = GetRecordId(StoreData->PrimaryTableName() + "id", IntToStr(LastSavedId));
  for (const auto& f : Struct->flds) {
    if (f->DataType != "i" || f->Tablename.empty()) continue;
    const std::string table = ImageTableOf(f->FieldName);
    // Only a document that names the field with an empty text removes its
    // image: a save without a record document (every scheduled save) or
    // one that leaves the field out keeps what is stored.
    IXMLNode e = ImageElementOf(f->FieldName);
    if (!e) continue;
    const std::string file = e.Text();
    if (file.empty()) {
      qnprovider->ExecSQL("delete from " + table + " where recordid =" + IntToStr(recid), "", "", false);
    } else if (!qnprovider->SaveImage(table, file, recid)) {
      throw Exception("Could not save image...");
    }
  }
  const std::string stored = qnprovider->savedimages.substr(1);
  for (int n = 1;; ++n) {
    const std::string path = gf().GetNthString(stored, n);
    if (path.empty()) break;
    if (FileExists(path)) DeleteFile(path);
  }
}
