// The files behind image controls: an image stored with a record or with the
// definition written out of the database, a file named by the definition or
// by a field, and JPEG and icon images turned into bitmaps beside them.
//
// Names that reach a statement or a path from the database or the record
// (a table prefix, a field name, a stored type, a record id) must be plain;
// anything else gives no image and reads and writes nothing. A path taken
// from record data is used only inside the folders the run may use, since
// the document may be mailed out.

#include <memory>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uXDS.h"
#include "documents/uPDFPrint.h"
#include "documents/uPDFPrintNodes.h"
#include "platform/image/Image.h"
#include "platform/rtl/FileUtils.h"
#include "transaction/uStoreData.h"

using namespace pdfnodes;

namespace {

// Letters, digits and the underscore only.
bool Plain(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

bool PlainRecordId(const std::string& s, int64_t& id) {
  const std::string t = Trim(s);
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return TryStrToInt64(t, id);
}

// The type of the stored image, or "" when none is stored.
std::string StoredType(TDBManager& dbm, const std::string& table, const std::string& where) {
  std::unique_ptr<TXDS> ds = dbm.GetXDS(nullptr);
  ds->Setbuffered(true);
  ds->SetStatement("select ftype from " + table + " where " + where);
  ds->open();
  std::string type;
  if (!ds->isempty()) type = ds->Fields()->FieldByName("ftype").AsString();
  ds->close();
  return type;
}

}  // namespace

std::string TPDFPrint::ImageFilePath(const std::string& Name, const std::string& Ext) const {
  const std::string start = IncludeTrailingPathDelimiter(gf().StartPath);
  return (gf().IsService ? start : start + "temp/") + Name + "." + Ext;
}

std::string TPDFPrint::GetFieldImage(const std::string& FieldName) {
  if (!storedata || !dbm) return "";
  try {
    // A value in the field is the image's own file: no statement is needed.
    const std::string value = storedata->GetFieldValue(FieldName, 1);
    if (!value.empty()) {
      const std::string file = DataFilePath(gf(), value);
      if (!FileExists(file)) return "";
      const std::string ext = ExtractFileExt(file).empty() ? "" : ExtractFileExt(file).substr(1);
      return ext == "bmp" ? file : ConvertToBMP(file, ext);
    }
    const std::string prefix = storedata->TransType();
    if (!Plain(prefix) || !Plain(FieldName)) return "";
    const std::string table = prefix + FieldName;
    const std::string where = "recordid=" + std::to_string(storedata->LastSavedRecordId);
    const std::string type = StoredType(*dbm, table, where);
    if (type.empty() || !Plain(type)) return "";
    const std::string path = ImageFilePath(FieldName, type);
    Trace(path);
    dbm->ReadBlob("img", table, where, path);
    Trace(path);
    if (!FileExists(path)) return "";
    return type == "bmp" ? path : ConvertToBMP(path, type);
  } catch (const std::exception& e) {
    LogError("GetFieldImage", e.what());
    return "";
  }
}

std::string TPDFPrint::GetImage(const std::string& Name) {
  if (!dbm) return "";
  try {
    if (Name.find_first_of("/\\") != std::string::npos || Name.find("..") != std::string::npos)
      throw Exception("The image name \"" + Name + "\" is not a file name");
    const std::string path = ImageFilePath(Name, "bmp");
    std::unique_ptr<TXDS> ds = dbm->GetXDS(nullptr);
    const std::string& lower = gf().SQLLower;
    const std::string where = lower + "(pdfname)=" + ds->Quote(LowerCase(enode.Attribute("name"))) + " and " +
                              lower + "(name)=" + ds->Quote(LowerCase(Name + ".bmp"));
    dbm->ReadBlob("img", "pdfimage", where, path);
    return path;
  } catch (const std::exception& e) {
    LogError("GetImage", e.what());
    return "";
  }
}

std::string TPDFPrint::GetSourceImage(const std::string& Source) {
  try {
    const std::string s = Trim(Source);
    std::string candidate;
    if (!s.empty() && s[0] == ':') {
      const std::string field = Trim(s.substr(1));
      const std::string value = storedata ? storedata->GetFieldValue(field, 1) : std::string();
      if (value.find('~') == std::string::npos) {
        candidate = value.empty() ? "" : DataFilePath(gf(), value);
      } else {
        std::string parts[3];
        size_t from = 0;
        for (int i = 0; i < 3; ++i) {
          const size_t at = value.find('~', from);
          parts[i] = value.substr(from, at == std::string::npos ? std::string::npos : at - from);
          if (at == std::string::npos) {
            from = value.size();
          } else {
            from = at + 1;
          }
        }
        candidate = GetTransFieldImage(parts[0], parts[1], parts[2]);
      }
    } else {
      candidate = s;
    }
    return !candidate.empty() && FileExists(candidate) ? candidate : "";
  } catch (const std::exception& e) {
    LogError("GetSourceImage", e.what());
    Trace(std::string("Error- ") + e.what());
    return "";
  }
}

std::string TPDFPrint::GetTransFieldImage(const std::string& Prefix, const std::string& FieldName,
                                          const std::string& RecordId) {
  if (!dbm) return "";
  try {
    int64_t id = 0;
    if (!Plain(Prefix) || !Plain(FieldName) || !PlainRecordId(RecordId, id)) return "";
    const std::string table = Prefix + FieldName, where = "recordid=" + std::to_string(id);
    const std::string type = StoredType(*dbm, table, where);
    if (type.empty() || !Plain(type)) return "";
    const std::string path = ImageFilePath(FieldName, type);
    Trace(path);
    dbm->ReadBlob("img", table, where, path);
    if (!FileExists(path)) return "";
    return type == "bmp" ? path : ConvertToBMP(path, type);
  } catch (const std::exception& e) {
    LogError("GetTransFieldImage", e.what());
    Trace(std::string("Error - ") + e.what());
    return "";
  }
}

std::string TPDFPrint::ConvertToBMP(const std::string& Path, const std::string& Ext) {
  try {
    if (Ext == "emf" || Ext == "wmf") throw EImageError("Metafile images cannot be converted");
    if (Ext != "jpg" && Ext != "jpeg" && Ext != "ico") return Path;
    const std::string dest = ChangeFileExt(Path, ".bmp");
    ConvertPictureToBmp(Path, dest, Ext);
    return dest;
  } catch (const std::exception& e) {
    LogError("ConvertToBMP", e.what());
    return "";
  }
}
