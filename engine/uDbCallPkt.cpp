// The site packet of one "SendPkts" queue row: an XML document that carries
// the record's transid and ids and, for a new or changed record, every
// stored value with its row, ids and old value, compressed into the packet
// file the other site reads.

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include <vector>

#include "core/uCompress.h"
#include "core/uRecordIds.h"
#include "db/uDBManager.h"
#include "engine/uDbCall.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStructDef.h"

namespace {

std::string Column(TXDS& q, const std::string& name) { return q.fieldbyname(name)->AsString(); }

// A numeric column may come back with a fraction part ("12.0").
int64_t IdOf(const std::string& text) {
  int64_t id = 0;
  TryStrToRecordId(text, id);
  return id;
}

// Characters from (1-based) for count, trimmed; "" past the end.
std::string Part(const std::string& line, size_t from, size_t count) {
  if (line.size() < from) return "";
  return Trim(line.substr(from - 1, count));
}

// An intermediate file of a name of its own under the start folder's
// "Temp", removed whatever happens after it was made.
class TPacketXml {
 public:
  explicit TPacketXml(const std::string& startPath) {
    const std::string folder = (startPath.empty() ? std::string() : IncludeTrailingPathDelimiter(startPath)) + "Temp";
    ForceDirectories(folder);
    std::string pattern = ToLocalPath(IncludeTrailingPathDelimiter(folder) + "pktXXXXXX.xml");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) throw EInOutError("Could not create a packet file in " + folder, errno);
    close(fd);
    path_ = name.data();
  }
  ~TPacketXml() { DeleteFile(path_); }
  TPacketXml(const TPacketXml&) = delete;
  TPacketXml& operator=(const TPacketXml&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

void TDbCall::Createpkt(TXDS& q, const std::string& pktfile) {
  TGeneralFunctions& g = gf();
  IXMLDocument doc = LoadXMLData("<root></root>");
  IXMLNode root = doc->DocumentElement();
  const std::string site = IntToStr(g.SiteNo);
  // 1. The other site reads the attributes in this order.
  root.SetAttribute("transid", Column(q, "totransid"));
  root.SetAttribute("user", Column(q, "username"));
  root.SetAttribute("sessionid", site);
  const int64_t recid = IdOf(Column(q, "recordid"));
  root.SetAttribute("recordid", IntToStr(recid));
  root.SetAttribute("siteno", site);
  root.SetAttribute("pktid", Column(q, "pktid"));
  root.SetAttribute("detstruct", "f");
  root.SetAttribute("dettname", "");
  root.SetAttribute("mastrec", "0");
  root.SetAttribute("secrec", "0");
  // 2.
  const std::string action = Trim(Column(q, "action"));
  // 3.
  if (action == "d") {
    root.SetAttribute("deltrans", "true");
  } else if (action == "c") {
    root.SetAttribute("cancel", "true");
  } else {
    Clear();
    StoreData->LoadTrans(recid);
    root.SetAttribute("deltrans", "");
    root.SetAttribute("cancel", "");
    const std::string kind = Dbm->Connection->DbType;
    for (const auto& v : StoreData->FieldList) {
      // A value of a field the structure no longer has means nothing there.
      if (Struct->GetFieldIndex(v->FieldName) < 0) continue;
      std::string text = v->Value;
      if (v->DataType == "d" && !text.empty()) text = g.ConvertToDBDateTime(kind, StrToDateTime(text));
      IXMLNode e = root.AddChild(v->FieldName);
      e.SetText(text);
      e.SetAttribute("recordid", IntToStr(v->RecordId));
      e.SetAttribute("rowno", IntToStr(v->RowNo));
      e.SetAttribute("idvalue", IntToStr(v->IdValue));
      e.SetAttribute("fno", IntToStr(v->FrameNo));
      e.SetAttribute("tname", v->TableName);
      e.SetAttribute("oval", v->OldValue);
      e.SetAttribute("oidval", IntToStr(v->OldIdValue));
      e.SetAttribute("orowno", IntToStr(v->OldRow));
    }
    IXMLNode ids = root.AddChild("rec___ids");
    for (int i = 0; i < StoreData->RecordIdList.Count(); ++i) {
      const std::string line = StoreData->RecordIdList[i];
      IXMLNode l = ids.AddChild("l");
      l.SetAttribute("fno", Part(line, 1, 3));
      l.SetAttribute("rno", Part(line, 4, 5));
      l.SetAttribute("recid", Part(line, 9, 15));
      l.SetAttribute("tn", Part(line, 24, 100));
    }
    IXMLNode def = root.AddChild("def___flds").AddChild("l");
    def.SetAttribute("createdby", StoreData->CreatedBy);
    def.SetAttribute("createdon", StoreData->CreatedOn);
    def.SetAttribute("username", StoreData->SUserName);
    def.SetAttribute("modifiedon", StoreData->SModifiedOn);
    def.SetAttribute("siteno", StoreData->SSiteNo);
  }
  // 4. The queue row's pktdate is no file name: its date text may hold "/"
  // and ":".
  TPacketXml xml(g.StartPath);
  doc->SaveToFile(xml.Path());
  TCompress::CompressFile(xml.Path(), pktfile);
}
