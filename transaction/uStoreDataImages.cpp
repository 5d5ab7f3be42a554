// The image table rows of image-name fields ("dc" + frame + "_image"): the
// files a value lists are stored, and names no longer listed lose their rows.
// Nothing of this runs when images are kept in a folder instead.

#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "db/uIdentifier.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

namespace {

// A name from a value may only name a file directly under the image folder.
void RequireBaseName(const std::string& name) {
  // An embedded zero character would end the name early in C-style file calls, so the name checked
  // could differ from the file opened. An empty name passes; the callers stop before they get to
  // one.
  if (name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw Exception("Image name " + name + " is not a file name");
}

}  // namespace

int TStoreData::CountImageMarks(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '@';
  return n;
}

// Text without "@" is itself the list. Otherwise the list starts two characters after the closing
// parenthesis: "@p,2(x),a.jpg" has it at position 6, so the result is "a.jpg". StrToFloat is
// called only to throw when the part between comma and parenthesis, here "2", is no number.
std::string TStoreData::GetImageFileList(const std::string& value) const {
  const auto at = value.find('@');
  if (at == std::string::npos) return Trim(value);
  const std::string v = value.substr(at);
  // The descriptor's number part must be a number.
  const auto comma = v.find(','), paren = v.find('(');
  if (comma != std::string::npos && paren != std::string::npos && paren > comma)
    StrToFloat(Trim(v.substr(comma + 1, paren - comma - 1)));
  const auto close = (CountImageMarks(value) == 1 ? value : v).find(')');
  if (close == std::string::npos || close + 2 >= v.size()) return "";
  return Trim(v.substr(close + 2));
}

std::string TStoreData::ImageTable(const std::string& field) const {
  RequireIdentifier(fTransType + field, "table");
  return fCompanyName + fTransType + field;
}

// q is fetched only for its Quote; the statement itself runs through qnprovider.
void TStoreData::DeleteImageRow(const std::string& field, const std::string& name) {
  RequireBaseName(name);
  TXDS& q = SeqQuery(work);
  structdef->qnprovider->ExecSQL("delete from " + ImageTable(field) + " where recordid = " +
                                     IdToStr(LastSavedRecordId) + " and filename = " + q.Quote(name),
                                 "", "", false);
}

// ImgPath and the name are joined as they are, so ImgPath must end with a separator. Names without
// a file there are skipped, and the first empty item ends the list.
void TStoreData::SaveImageField(const TFieldRec& v) {
  if (ImgPath.empty() || Trim(v.Value).empty() || !ZyvImagePath.empty() || structdef->HasImgPath) return;
  const std::string table = ImageTable(v.FieldName);
  const std::string list = GetImageFileList(v.Value);
  for (int i = 1;; ++i) {
    const std::string item = gf().GetNthString(list, i);
    if (item.empty()) break;
    RequireBaseName(item);
    if (FileExists(ImgPath + item)) structdef->qnprovider->SaveImage(ImgPath, item, table, LastSavedRecordId);
  }
}

void TStoreData::DeleteImages() {
  if (!ZyvImagePath.empty() || structdef->HasImgPath || !structdef->ImgFldList) return;
  TGeneralFunctions& g = gf();
  for (int e = 0; e < structdef->ImgFldList->Count(); ++e) {
    const std::string entry = (*structdef->ImgFldList)[e];
    const auto eq = entry.find('=');
    const std::string f = entry.substr(0, eq);
    // Entries of the form "name=i" are passed over; an entry without "=" is taken whole as the
    // field name.
    if (eq != std::string::npos && entry.substr(eq + 1) == "i") continue;
    pFld fd = structdef->GetField(f);
    if (!fd) continue;
    std::vector<std::string> olds, nows;
    auto collect = [&](const std::string& value, std::vector<std::string>& out) {
      const std::string list = GetImageFileList(value);
      for (int i = 1;; ++i) {
        const std::string item = g.GetNthString(list, i);
        if (item.empty()) break;
        out.push_back(item);
      }
    };
    // Names are gathered over all rows before they are compared, so an image moved from row 1 to
    // row 2 does not count as removed.
    const int rows = GetRowCount(fd->FrameNo);
    for (int r = 1; r <= rows; ++r) {
      collect(GetOldValue(f, r), olds);
      collect(GetFieldValue(f, r), nows);
    }
    // Each current name strikes out one old name: old a.jpg and b.jpg against current b.jpg leaves
    // a.jpg to delete. The break is needed because erase invalidates the iterator.
    for (const auto& n : nows)
      for (auto it = olds.begin(); it != olds.end(); ++it)
        if (SameText(*it, n)) {
          olds.erase(it);
          break;
        }
    for (const auto& o : olds) DeleteImageRow(f, o);
  }
  DeleteRowImages();
}

// Covers rows deleted from a grid, which the row loop in DeleteImages does not reach. Their names
// come from OldValue, and a row with OldRow 0 is skipped.
void TStoreData::DeleteRowImages() {
  TGeneralFunctions& g = gf();
  for (const auto& v : FieldList) {
    if (v->RowNo != -1 || v->OldRow == 0 || LowerCase(v->FieldName) != "dc" + IntToStr(v->FrameNo) + "_image")
      continue;
    for (int i = 1;; ++i) {
      const std::string item = g.GetNthString(v->OldValue, i);
      if (item.empty()) break;
      DeleteImageRow(v->FieldName, item);
    }
  }
}
