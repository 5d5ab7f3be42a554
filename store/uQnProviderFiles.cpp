// Attachments, images and stored files: files of records kept in blob
// columns through the manager's blob rows (pieces numbered by blobno), and
// written back to the start folder on request.
#include <filesystem>
#include <system_error>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {



// A NUL byte would end the text early for any reader that takes it as a C string, so a copy with
// "?" in its place goes into the refusal message.
std::string Printable(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c == '\0') c = '?';
  return r;
}

// Refusals of file names are logged like the failures of the dataset layer,
// then raised (names of tables and columns go through RequireName).
[[noreturn]] void Refuse(TGeneralFunctions& gf, const std::string& method, const std::string& message) {
  // The entry is written before the throw, since nothing after the throw runs.
  gf.LogError("uQnProvider", method, message);
  throw Exception(message);
}

// Names handed in by callers or read from the database must not lead a
// write or a read outside the folder the caller meant.
void CheckBaseName(TGeneralFunctions& gf, const std::string& method, const std::string& name) {
  // Dots are looked for as a pair anywhere in the name, so "a..b" is refused as well as "..",
  // while "report.pdf" passes. A single "." needs its own test because it holds neither a pair nor
  // a separator.
  const bool bad = Trim(name).empty() || name.find('\0') != std::string::npos ||
                   name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                   name.find("..") != std::string::npos || name == ".";
  if (bad)
    Refuse(gf, method, "Invalid file name \"" + Printable(name) +
                           "\": a plain file name without folders is required");
}

// The text after the last "." of a name; "" without one.
std::string FileTypeOf(const std::string& name) {
  // Only the last dot counts: "a.tar.gz" gives "gz", and "photo." gives "" just like a name
  // without a dot.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string WithType(const std::string& fname, const std::string& ftype) {
  // Without a type no dot is added, so the name does not end in a bare ".".
  return ftype.empty() ? fname : fname + "." + ftype;
}

}  // namespace

// Builds the path of a file in the start folder or raises through Refuse. The name is checked
// twice, first as text and then by where the joined path ends up, so callers can use the returned
// path without testing it again.
std::string TQnProvider::StartFolderFile(const std::string& method, const std::string& name) const {
  CheckBaseName(gf(), method, name);
  namespace fs = std::filesystem;
  // With no start path the folder stays empty and the file name is relative to the current
  // directory.
  const std::string folder =
      gf().StartPath.empty() ? std::string() : IncludeTrailingPathDelimiter(gf().StartPath);
  const std::string path = folder + name;
  // The folder ends in a delimiter, so parent_path strips only the empty last part: "/srv/run/"
  // becomes "/srv/run". The parent of "/srv/run/a.txt" is the same, and the two compare equal only
  // for a file directly in the folder.
  const fs::path base = fs::path(ToLocalPath(folder)).lexically_normal().parent_path();
  const fs::path full = fs::path(ToLocalPath(path)).lexically_normal();
  if (full.parent_path() != base)
    Refuse(gf(), method, "Invalid file name \"" + Printable(name) + "\": it leaves the start folder");
  // The normalized forms serve the comparison alone; callers get folder and name joined as they
  // were.
  return path;
}

// Record ids are stored as text in attachment tables of some installations
// and as numbers in others: a quoted literal compares with both.
std::string TQnProvider::AttachCondition(const std::string& recordid, const std::string& filename) {
  // File names match without regard to case because both sides are lowered: for "Plan.PDF" the
  // lowered column is compared with "plan.pdf". The record id is trimmed but keeps its case.
  return "recordid = " + x->Quote(Trim(recordid)) + " and " + gf().SQLLower + "(filename) = " +
         x->Quote(LowerCase(filename));
}

std::string TQnProvider::AttachmentNamesSql(const std::string& transid, int64_t recid) {
  // A table name cannot be passed as a quoted value, so it is checked before it is joined into the
  // statement. The distinct in the select lists a name once even when several rows carry it.
  const std::string table = transid + "attach";
  RequireName("GetAttachments", table, "table");
  return "select distinct filename as fn from " + table + " where recordid = " +
         x->Quote(IntToStr(recid));
}

// ---- attachments ------------------------------------------------------------------

std::string TQnProvider::SetAttachments(const std::string& sname, const std::string& recordid,
                                        const std::string& filename) {
  // Cleared first, so that a message left by an earlier call is not taken for the outcome of this
  // one.
  ErrorStr.clear();
  const std::string table = sname + "attach";
  try {
    RequireName("SetAttachments", table, "table");
    // Names are counted from 1 and the first empty one ends the list, so an empty list stores
    // nothing and still returns "done".
    for (int i = 1;; ++i) {
      const std::string name = gf().GetNthString(filename, i);
      if (name.empty()) break;
      x->close();
      const std::string path = StartFolderFile("SetAttachments", name);
      // This return leaves ErrorStr empty, so the caller has to look at the returned text. Files
      // named earlier in the list have already been written and are not undone here.
      if (!FileExists(path)) return "<error> File :" + path + " does not exists.</error>";
      // ViewAttachment finds the row by this key too.
      const std::string key = Trim(recordid + "$" + name);
      // The same condition picks the row for AddOrEdit and for WriteBlob, so the file lands in the
      // row just prepared. Record 12 with "plan.pdf" gives the key "12$plan.pdf".
      const std::string where = "recid =" + x->Quote(key);
      x->Submit("recordid", recordid, "c");
      x->Submit("recid", key, "c");
      x->Submit("filename", name, "c");
      // The blob write numbers the rows anyway; a table keyed on
      // (recid, blobno) needs the number in the first insert already.
      x->Submit("blobno", "1", "n");
      x->AddOrEdit(table, where);
      dbm->WriteBlob("template", table, where, Trim(path));
    }
    return "done";
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    // The dataset x is shared with the other methods, so fields submitted before the failure are
    // dropped rather than carried into a later write.
    x->ClearEdit();
    x->close();
    return ErrorStr;
  }
}

std::string TQnProvider::ViewAttachments(const std::string& /*sessionid*/, const std::string& sname,
                                         const std::string& recordid, const std::string& filename) {
  // Success returns the file name without its folder and failure returns the message, both as
  // plain text; ErrorStr, empty only on success, tells them apart.
  ErrorStr.clear();
  gf().Trace("View attachments start");
  gf().Trace("file = " + filename + " sname = " + sname + " recordid = " + recordid);
  try {
    const std::string table = sname + "attach";
    RequireName("ViewAttachments", table, "table");
    const std::string path = Trim(StartFolderFile("ViewAttachments", filename));
    ForceDirectories(gf().StartPath);
    // The row is found by record id and file name here, while ViewAttachment goes by the combined
    // recid key.
    dbm->ReadBlob("template", table, AttachCondition(recordid, filename), path);
    gf().Trace("File stored at " + path);
    return filename;
  } catch (const std::exception& e) {
    ErrorStr = e.what();
    gf().Trace("Error in view attachments : " + ErrorStr);
    return ErrorStr;
  }
}

std::string TQnProvider::ViewAttachment(const std::string& sname, const std::string& recordid,
                                        const std::string& filename) {
  // The table name is used as given, without "attach" added, and errors reach the caller as
  // exceptions instead of returned text.
  RequireName("ViewAttachment", sname, "table");
  const std::string path = StartFolderFile("ViewAttachment", filename);
  ForceDirectories(gf().StartPath);
  // The key as SetAttachments writes it.
  const std::string key = LowerCase(Trim(recordid + "$" + filename));
  dbm->ReadBlob("template", sname, gf().SQLLower + "(recid) = " + x->Quote(key), path);
  return path;
}

std::string TQnProvider::ViewAttachment(const std::string& sname, const std::string& recordid,
                                        const std::string& filename, std::string& bytes) {
  RequireName("ViewAttachment", sname, "table");
  const std::string path = StartFolderFile("ViewAttachment", filename);
  const std::string key = LowerCase(Trim(recordid + "$" + filename));
  // The content goes into bytes and this method creates neither folder nor file; the returned path
  // only says where the file would belong.
  bytes = dbm->ReadBlobValue("template", sname, gf().SQLLower + "(recid) = " + x->Quote(key));
  return path;
}

std::string TQnProvider::RemoveAttachments(const std::string& sname, const std::string& recordid,
                                           const std::string& filename) {
  const std::string table = sname + "attach";
  std::string result = "done";
  try {
    RequireName("RemoveAttachments", table, "table");
    for (int i = 1;; ++i) {
      const std::string name = gf().GetNthString(filename, i);
      if (name.empty()) break;
      x->close();
      // The condition leaves blobno out, so the delete is not limited to the first piece of the
      // file.
      x->DeleteRecord(table, AttachCondition(recordid, name));
    }
  } catch (const std::exception& e) {
    result = e.what();
  }
  // Placed after the handler so that x is closed on both outcomes. A failure shows only in the
  // returned text, as ErrorStr is not touched.
  x->close();
  return result;
}

IXMLDocument TQnProvider::GetAttachments(const std::string& sname, const std::string& wrecid) {
  // A null document means there is no attachment table; a table without files for the record gives
  // an empty root instead.
  if (!TableFound(sname + "Attach")) return nullptr;
  const std::string table = LowerCase(sname) + "attach";
  RequireName("GetAttachments", table, "table");
  const int64_t recid = StrToInt64(Trim(wrecid));
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  x->close();
  // Asking for piece 1 alone lists a file once however many pieces it has. The names come out
  // under a0, a1, a2 and so on.
  x->SetSqlText("select filename from " + table + " where blobno = 1 and recordid = " +
                x->Quote(IntToStr(recid)));
  x->open();
  for (int i = 0; !x->eof(); ++i, x->next())
    root.AddChild("a" + std::to_string(i)).SetText(x->fieldbyname("filename")->AsString());
  x->close();
  return doc;
}

void TQnProvider::GetAttachments(const std::string& transid, IXMLNode enode, int64_t recid) {
  gf().Trace("# 1#Executing GetAttachments");
  x->close();
  x->SetSqlText(AttachmentNamesSql(transid, recid));
  x->open();
  // The "Attachments" node is added only when there is a name to put in it, so its absence means
  // no attachments. All its children are called "a", unlike the numbered ones of the other
  // overload.
  if (!x->eof()) {
    IXMLNode list = enode.AddChild("Attachments");
    for (; !x->eof(); x->next()) list.AddChild("a").SetText(x->fieldbyname("fn")->AsString());
  }
  x->close();
}

std::string TQnProvider::GetAttachmentAsStr(const std::string& transid, int64_t recid) {
  // Record id 0 is answered with an empty list without a query.
  if (recid == 0) return "";
  gf().Trace("# 1#Executing GetAttachments");
  x->close();
  x->SetSqlText(AttachmentNamesSql(transid, recid));
  x->open();
  std::string result;
  for (; !x->eof(); x->next()) {
    if (!result.empty()) result += ",";
    result += x->fieldbyname("fn")->AsString();
  }
  x->close();
  return result;
}

// ---- images -------------------------------------------------------------------------

std::string TQnProvider::LoadImage(const std::string& sname, const std::string& fname,
                                   int64_t recid) {
  RequireName("LoadImage", sname, "table");
  const std::string where = "recordid=" + IntToStr(recid);
  // A dataset of its own keeps this query off the shared x, and the unique_ptr frees it if a later
  // step throws.
  std::unique_ptr<TXDS> d(dbm->GetXDS(nullptr));
  d->Setbuffered(true);
  d->SetStatement("select ftype from " + sname + " where " + where);
  d->open();
  std::string result;
  if (!d->eof()) {
    // Blank-padded where the column is of fixed width.
    const std::string ftype = Trim(d->fieldbyname("ftype")->AsString());
    const std::string outName = WithType(fname, ftype);
    // The type comes from the database and is part of the name, so the check runs on the joined
    // name: "photo" with type "jpg" is tested as "photo.jpg".
    const std::string path = StartFolderFile("LoadImage", outName);
    ForceDirectories(gf().StartPath);
    dbm->ReadBlob("img", sname, where, path);
    // The caller gets the name without the folder; an empty result means the record has no image
    // row.
    result = outName;
  }
  d->close();
  return result;
}

bool TQnProvider::SaveImage(const std::string& sname, const std::string& imgName, int64_t recid) {
  try {
    RequireName("SaveImage", sname, "table");
    const std::string path = StartFolderFile("SaveImage", imgName);
    gf().Trace("Image File Name :" + path);
    // Checked before the stored image is deleted, so that a missing file
    // does not cost the record its image.
    if (!FileExists(path)) throw Exception("Image file " + path + " does not exist");
    // The record id alone is the key, so a record holds one image in such a table and saving
    // replaces it.
    const std::string where = "recordid=" + IntToStr(recid);
    q->close();
    q->DeleteRecord(sname, where);
    x->Submit("recordid", IntToStr(recid), "n");
    x->Submit("blobno", "1", "n");
    // LoadImage reads this type back to rebuild the file name.
    x->Submit("ftype", FileTypeOf(imgName), "c");
    x->AddOrEdit(sname, where);
    // The row is posted before the blob is written, because WriteBlob is given only the condition
    // that finds it.
    x->Post();
    dbm->WriteBlob("img", sname, where, path);
    // A non-empty savedimages keeps the file and collects its path with a closing comma. While it
    // is empty the file is deleted once stored, so collecting starts only after something else has
    // put text into it.
    if (!savedimages.empty())
      savedimages += path + ",";
    else
      DeleteFile(path);
    return true;
  } catch (const std::exception& e) {
    x->ClearEdit();
    // The reason goes to the trace alone; the caller sees just false.
    gf().Trace(e.what());
    return false;
  }
}

void TQnProvider::SaveImage(const std::string& foldername, const std::string& filename,
                            const std::string& tblname, int64_t recid) {
  RequireName("SaveImage", tblname, "table");
  CheckBaseName(gf(), "SaveImage", filename);
  // The file name is part of the key, so a record can hold several images here, and saving the
  // same name again edits its row. The source file is left in place, and errors are raised to the
  // caller.
  const std::string where =
      "filename=" + x->Quote(filename) + " and recordid=" + IntToStr(recid);
  x->Submit("recordid", IntToStr(recid), "n");
  x->Submit("blobno", "1", "n");
  x->Submit("filename", filename, "c");
  x->AddOrEdit(tblname, where);
  x->Post();
  const std::string folder = foldername.empty() ? "" : IncludeTrailingPathDelimiter(foldername);
  dbm->WriteBlob("img", tblname, where, folder + filename);
}

void TQnProvider::SaveImage(const std::string& sFolderName, const std::string& sFileName,
                            const std::string& tFolderName, const std::string& tFileName) {
  // Only the file names are checked. The folders are joined to them without a delimiter, so each
  // must already end in one: "/tmp" and "a.png" would give "/tmpa.png".
  CheckBaseName(gf(), "SaveImage", sFileName);
  CheckBaseName(gf(), "SaveImage", tFileName);
  // With an error code argument copy_file reports file system errors there instead of throwing.
  std::error_code ec;
  // A copy that fails is not reported: the caller has nothing to do about it.
  std::filesystem::copy_file(ToLocalPath(sFolderName + sFileName),
                             ToLocalPath(tFolderName + tFileName),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

// ---- any blob column ------------------------------------------------------------------

std::string TQnProvider::GetObject(const std::string& sname, const std::string& fname,
                                   const std::string& where) {
  // Stays empty when no row matches; otherwise it becomes "openfile," with the path, or the text
  // of the exception.
  std::string result;
  try {
    RequireName("GetObject", sname, "table");
    RequireName("GetObject", fname, "column");
    x->close();
    // The condition enters this select and the later ReadBlob as it stands, so the caller must
    // have quoted the values in it.
    x->SetSqlText("select ftype from " + sname + " where " + where);
    x->open();
    if (!x->eof()) {
      const std::string ftype = Trim(x->fieldbyname("ftype")->AsString());
      x->close();
      // The column name doubles as the file name: column "photo" with type "jpg" gives
      // "photo.jpg", the same path for whichever record is read.
      const std::string path = StartFolderFile("GetObject", WithType(fname, ftype));
      ForceDirectories(gf().StartPath);
      dbm->ReadBlob(fname, sname, where, path);
      result = "openfile," + path;
    }
    x->close();
  } catch (const std::exception& e) {
    x->close();
    result = e.what();
  }
  return result;
}
