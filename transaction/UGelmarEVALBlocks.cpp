// With-transaction blocks, re-saving the records a query lists through the
// owner's load-and-save service, refreshing a selection field's list, and
// the images stored for transactions.

#include "transaction/UGelmarEVAL.h"

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

// Hands work from expressions over to the owner's callbacks and the database. SQLReSave runs its
// query in the shared dataset work and passes the rows to OnLoadAndSave, while SaveImage opens a
// dataset of its own and leaves work alone. Where a callback, connection or store that a method
// needs is absent, the method returns early instead of failing. GetSourceImage reads no image: it
// only builds the text that names one.
std::string TGelmarEVAL::EndWith() {
  gf().Trace("   Executing EndWith.");
  return OnEndTrans ? OnEndTrans() : std::string();
}

void TGelmarEVAL::SQLReSave(const std::string& SQLText) {
  if (!zyv || !zyv->dbm || !OnLoadAndSave) return;
  gf().Trace("   Executing SQlReSave Procedure");
  work = zyv->dbm->GetXDS(std::move(work));
  // The work dataset is freed when the procedure ends, failed or not: a
  // failed statement must not keep its result for the parser's lifetime.
  struct TFreeWork {
    std::unique_ptr<TXDS>& w;
    ~TFreeWork() { w.reset(); }
  } freeWork{work};
  work->Setbuffered(true);
  work->SetStatement(SQLText);
  // The parameters belong to the statement just set, so they are filled after SetStatement and
  // before open.
  ReplaceParams(*work);
  work->open();
  TClientDataSet& d = *work->CDS;
  const int t = d.FindField("transid"), r = d.FindField("recordid");
  // A result lacking either column saves nothing, and no trace says so.
  if (t >= 0 && r >= 0) {
    for (d.First(); !d.Eof(); d.Next()) {
      const std::string transid = d.FieldText(t), recordid = d.FieldText(r);
      const std::string answer = OnLoadAndSave(transid, recordid);
      // An empty answer means success. Any other text is only traced, and the loop goes on with
      // the next record.
      if (!answer.empty()) {
        gf().Trace("    Error is resaving. Transid=" + transid + " recordid=" + recordid);
        gf().Trace("    " + answer);
      }
    }
  }
  work->close();
}

void TGelmarEVAL::FetchData(const std::string& FldName) {
  if (!fStoreData || !fStoreData->structdef) return;
  pFld f = fStoreData->structdef->GetField(FldName);
  if (!f || f->ModeofEntry != "select" || f->FromList || !f->QSelect || !f->QSelect->buffered())
    return;
  // Nothing binds parameters here: the query runs again with those it already holds.
  f->QSelect->close();
  f->QSelect->Setbuffered(true);
  f->QSelect->open();
}

void TGelmarEVAL::SaveImage(const std::string& transid, const std::string& fieldname,
                            double recordid, const std::string& filename) {
  gf().Trace("   Executing SaveImage Procedure");
  if (!zyv || !zyv->dbm) return;
  std::unique_ptr<TXDS> q;
  try {
    // The table's name comes from data: it must be a plain name.
    const std::string table = Trim(transid) + Trim(fieldname);
    RequireIdentifier(table, "image table");
    // The same condition serves the select and ReadBlob, so type and picture are looked up by the
    // same record id.
    const std::string condition = "recordid=" + FloatToStr(recordid);
    q = zyv->dbm->GetXDS(nullptr);
    q->Setbuffered(true);
    q->SetStatement("select ftype from " + table + " where " + condition);
    q->open();
    if (!q->eof()) {
      const std::string ftype = Trim(q->fieldbyname("ftype")->AsString());
      const std::string target0 = ServicePath(filename);
      const std::string folder = ExtractFilePath(target0);
      if (folder.empty() || DirectoryExists(folder) || ForceDirectories(folder)) {
        // The stored type is appended to the name: "logo" with ftype "png" becomes "logo.png".
        const std::string target = folder + ExtractFileName(target0) + "." + ftype;
        zyv->dbm->ReadBlob("img", table, condition, target);
        gf().Trace("     Image has been saved to " + target);
      } else {
        gf().Trace("     Error in SaveImage. Filepath '" + folder + "' does not exist.");
      }
    }
  } catch (const std::exception& e) {
    if (zyv) gf().LogError("uGelmarEval", "SaveImage", e.what());
    gf().Trace(std::string("     Error in SaveImage. ") + e.what());
  }
  // q is still null when an exception came before GetXDS returned.
  if (q) q->close();
}

std::string TGelmarEVAL::GetSourceImage(const std::string& Transid, const std::string& ImgFldName,
                                        double Recid) {
  MarkFieldUsed(ImgFldName);
  const std::string r = Trim(FloatToStr(Recid));
  // For "inv", "logo" and 12 this gives "inv\logo,12" with an image path set, otherwise
  // "invlogo,12", whose first part is the table name SaveImage builds.
  if (!Trim(GetVarValue("ZyvImagePath")).empty()) return Transid + "\\" + ImgFldName + "," + r;
  return Transid + ImgFldName + "," + r;
}
