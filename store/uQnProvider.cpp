// Construction, reading and saving structures. A structure is the rows of
// one name in the table of its kind, numbered by blobno; its props are the
// joined values of those rows, compressed for "tstructs" only. Saves also
// leave a compressed copy in the application's structure folder, which the
// engines read instead of the database while it is there. Props are written
// from the document's text in memory: no file passes between.
#include "store/uQnProvider.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/uCompress.h"
#include "core/uDialect.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Masks.h"
#include "platform/rtl/StrUtils.h"

namespace {

constexpr const char* kUnit = "uQnProvider";
// The one kind whose props are stored in the compressed form.
constexpr const char* kCompressedKind = "tstructs";

struct TPropsValue {
  std::string name, value;
};

// The kind names the table of a read, save or delete; it is refused before
// any statement is built (nothing is logged: these operations catch nothing).
void CheckTable(const std::string& sname) { RequireIdentifier(sname, "structure table"); }

// The props of the rows that meet where, joined in blobno order. Each value
// is bound whole to its parameter: names and captions may hold commas, which
// the manager's parameterised memo read would take as separators.
std::string ReadProps(TDBManager& dbm, const std::string& sname, const std::string& where,
                      const std::vector<TPropsValue>& values) {
  std::unique_ptr<TXDS> x(dbm.GetXDS(nullptr));
  const std::string column = sname != kCompressedKind && dbm.Connection
                                 ? MemoSelectColumn(dbm.Connection->DbType,
                                                    dbm.Connection->MsDBverno, "props")
                                 : "props";
  x->SetSqlText("select " + column + " from " + sname + " where " + where + " order by blobno");
  for (const auto& v : values) x->parambyname(v.name)->SetAsString(v.value);
  x->open();
  if (!x->Active()) throw Exception("The rows of the statement could not be read: " + x->SqlText());
  std::string joined;
  for (; !x->eof(); x->next()) {
    const TSqlField f = x->Fields()->FieldByName("props");
    if (!f.IsNull()) joined.append(f.AsBytes());
  }
  x->close();
  return joined;
}

// Parts of cache file names come from data: they must name a file inside
// the structure folder. Any other character a stored name has is kept.
std::string FileNamePartFault(const std::string& part) {
  if (part.empty()) return "Empty name.";
  if (part.find_first_of(std::string("/\\\0", 3)) != std::string::npos || part.find("..") != std::string::npos)
    return "It cannot name a file of the structure folder.";
  return "";
}

void CheckFileNamePart(TGeneralFunctions&, const std::string& part) {
  const std::string msg = FileNamePartFault(part);
  if (!msg.empty()) throw Exception("Invalid structure name \"" + part + "\": " + msg);
}

IXMLDocument EmptyStructure() { return LoadXMLData("<root/>"); }

void DeleteIfPresent(const std::string& path) {
  if (FileExists(path)) DeleteFile(path);
}

// Writes the compressed form of text as target and returns its bytes. The
// text is compressed in memory; a base + ".xml" left by an older save goes,
// as such a file never outlives the making of a copy.
std::string WriteCompressedCopy(const std::string& text, const std::string& base,
                                const std::string& target) {
  std::string bytes = TCompress::CompressStream(text);
  WriteStringToFile(target, bytes);
  DeleteIfPresent(base + ".xml");
  return bytes;
}

// The caches the transaction model keeps per structure; they are rebuilt
// from the new definition.
void DeleteStructureCaches(const std::string& folder, const std::string& name) {
  for (const char* ext : {".res", ".cls", ".pfx", ".agf"}) DeleteIfPresent(folder + name + ext);
  std::error_code ec;
  const std::string mask = name + "_*.cds";
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (entry.is_regular_file(ec) && MatchesMask(file, mask)) DeleteFile(folder + file);
  }
}

}  // namespace

// ---- life ---------------------------------------------------------------------------

TQnProvider::TQnProvider(TDBManager* pdbm)
    : dbm(pdbm), x(pdbm->GetXDS(nullptr)), q(pdbm->GetXDS(nullptr)) {}

TQnProvider::~TQnProvider() {
  if (q) q->close();
}

void TQnProvider::RequireName(const std::string& method, const std::string& name,
                              const std::string& what) const {
  try {
    RequireIdentifier(name, what);
  } catch (const EUnsafeIdentifier& e) {
    gf().LogError(kUnit, method, e.Message());
    throw;
  }
}

std::string TQnProvider::StructureFolder() const {
  return IncludeTrailingPathDelimiter(gf().StartPath) + "Structures/" +
         (gf().AppName.empty() ? std::string() : IncludeTrailingPathDelimiter(gf().AppName));
}

// ---- reading ------------------------------------------------------------------------

IXMLDocument TQnProvider::GetStructure(const std::string& sname, const std::string& name,
                                       const std::string& caption, const std::string&) {
  CheckTable(sname);
  const bool byName = !name.empty();
  const std::string where = byName ? gf().SQLLower + "(name)= :name " : "caption= :name ";
  return StructureOf(sname, byName ? name : std::string(),
                     ReadProps(*dbm, sname, where, {{"name", byName ? LowerCase(name) : caption}}));
}

IXMLDocument TQnProvider::GetOwnStructure(const std::string& sname, const std::string& name) {
  const std::string kind = dbm->Connection ? dbm->Connection->DbType : gf().dbase;
  if (StatementDialectOf(kind).KeepsBoundReads) return GetStructure(sname, name, "", "");
  CheckTable(sname);
  return StructureOf(sname, name,
                     ReadProps(*dbm, sname, gf().SQLLower + "(name)= " + x->Quote(LowerCase(name)) + " ", {}));
}

IXMLDocument TQnProvider::StructureOf(const std::string& sname, const std::string& name,
                                      const std::string& joined) {
  const bool byName = !name.empty();
  IXMLDocument doc;
  if (joined.empty())
    doc = EmptyStructure();
  else if (sname == kCompressedKind)
    doc = LoadXMLData(Trim(TCompress::DecompressStream(joined, true)));
  else
    doc = LoadXMLData(Trim(joined));
  gf().Trace("Step5");
  if (sname == "printprops") {
    IXMLNode root = doc->DocumentElement();
    const std::string fileName = ExtractFileName(root.Attribute("filename"));
    // The template belongs to this print definition, whatever list view a
    // per-user read looked at last.
    const std::string printName = byName ? name : root.Attribute("name");
    if (!fileName.empty() && fileName != "." && fileName != ".." && !printName.empty())
      ExtractPrintTemplate(printName, fileName);
  }
  return doc;
}

IXMLDocument TQnProvider::GetStructure(const std::string& sname, const std::string& name,
                                       const std::string& caption, const std::string&,
                                       const std::string& uname) {
  return ReadUserStructure(sname, name, caption, uname, nullptr);
}

IXMLDocument TQnProvider::GetStructure(const std::string& sname, const std::string& name,
                                       const std::string& caption, const std::string&,
                                       const std::string& uname, const std::string& transid) {
  return ReadUserStructure(sname, name, caption, uname, &transid);
}

IXMLDocument TQnProvider::ReadUserStructure(const std::string& sname, const std::string& name,
                                            const std::string& caption, const std::string& uname,
                                            const std::string* transid) {
  CheckTable(sname);
  const bool byName = !name.empty();
  std::string where = byName ? gf().SQLLower + "(name)= :name and username= :uname"
                             : "caption= :name and username= :uname";
  if (transid) where += " and transid = :transid";
  std::vector<TPropsValue> values = {{"name", byName ? LowerCase(name) : caption},
                                     {"uname", uname}};
  if (transid) values.push_back({"transid", *transid});

  auto lookup = [&]() {
    x->close();
    x->SetSqlText("select * from " + sname + " where " + where);
    for (const auto& v : values) x->parambyname(v.name)->SetAsString(v.value);
    x->open();
    return x->Active() && !x->eof();
  };
  bool found = lookup();
  if (!found) {
    // The rows of the user "all" serve every user without rows of their own.
    values[1].value = "all";
    if (transid) values[2].value.clear();
    found = lookup();
  }
  if (!found) {
    x->close();
    return EmptyStructure();
  }
  const std::string rowName = x->fieldbyname("name")->AsString();
  TXField* captionField = x->findfield("caption");
  const std::string rowCaption = captionField ? captionField->AsString() : std::string();
  x->close();

  const std::string joined = ReadProps(*dbm, sname, where, values);
  IXMLDocument doc = joined.empty() ? EmptyStructure() : LoadXMLData(Trim(joined));
  IXMLNode root = doc->DocumentElement();
  if (sname != "qnpages") {
    GetStructName = rowName;
    GetStructCaption = rowCaption;
    root.SetAttribute("name", GetStructName);
    root.SetAttribute("caption", GetStructCaption);
  } else {
    GetPageImg.clear();
    GetPageVisible.clear();
    GetPageOrdNo = 0;
    GetPageName = rowName;
    GetPageCaption = rowCaption;
    root.SetAttribute("name", GetPageName);
    root.SetAttribute("caption", GetPageCaption);
    root.SetAttribute("orderno", IntToStr(GetPageOrdNo));
  }
  return doc;
}

void TQnProvider::ExtractPrintTemplate(const std::string& printName, const std::string& fileName) {
  const std::string folder = IncludeTrailingPathDelimiter(gf().StartPath) + "Docs/";
  ForceDirectories(folder);
  const std::string target = folder + fileName;
  // Once extracted, a template is taken from the folder.
  if (FileExists(target)) return;
  std::unique_ptr<TXDS> t(dbm->GetXDS(nullptr));
  t->SetSqlText("select template from prints where " + gf().SQLLower +
                "(name)= :name order by blobno");
  t->parambyname("name")->SetAsString(LowerCase(printName));
  t->open();
  if (!t->Active()) throw Exception("The rows of the statement could not be read: " + t->SqlText());
  bool any = false;
  std::string bytes;
  for (; !t->eof(); t->next()) {
    const TSqlField f = t->Fields()->FieldByName("template");
    if (!f.IsNull()) bytes.append(f.AsBytes());
    any = true;
  }
  t->close();
  // No empty file for a missing template: it would pass for one extracted.
  if (any) WriteStringToFile(target, bytes);
}

IXMLDocument TQnProvider::GetPage(const std::string&, const std::string&, const std::string&) {
  return nullptr;
}

std::string TQnProvider::RemoteReadMemo(const std::string&, const std::string&,
                                        const std::string&) {
  return "";
}
void TQnProvider::DownLoadFile(const std::string&, const std::string&) {}
void TQnProvider::RemoteSaveWorkflow(const std::string&, const std::string&, IXMLDocument) {}
std::string TQnProvider::RemoteServerDateTime() { return ""; }
void TQnProvider::RemoteSetPrefix(const std::string&, const std::string&, const std::string&) {}
std::string TQnProvider::RemoteSetStructure() { return ""; }

// ---- saving -------------------------------------------------------------------------

struct TQnProvider::TStructSave {
  std::string sname, name, caption, uname, transid;
  bool perUser = false;
  bool transidColumn = false;
  bool transidInCondition = false;
  bool stored = false;  // rows of the structure were there before the save
  // Where the error lines of the save say they come from; the overloads
  // with a transaction id spell theirs as the system always has.
  std::string logUnit = kUnit;
  std::string logMethod = "SetStructure";
  // Rows of the stored structure: the name compared case-blind, as a read
  // compares it, so a save under another letter case replaces them.
  std::string match;
  // The row the save writes.
  std::string exact;
};

void TQnProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, IXMLDocument xml, bool UpdSrcDate) {
  TStructSave s;
  s.sname = sname;
  s.name = name;
  s.caption = caption;
  SaveStructure(s, std::move(xml), UpdSrcDate);
}

void TQnProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname,
                               IXMLDocument xml, bool UpdSrcDate) {
  TStructSave s;
  s.sname = sname;
  s.name = name;
  s.caption = caption;
  s.uname = uname;
  s.perUser = true;
  SaveStructure(s, std::move(xml), UpdSrcDate);
}

void TQnProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname,
                               const std::string& transid, IXMLDocument xml, bool UpdSrcDate) {
  TStructSave s;
  s.sname = sname;
  s.name = name;
  s.caption = caption;
  s.uname = uname;
  s.transid = transid;
  s.perUser = s.transidColumn = true;
  s.logUnit = "uQnprovider";
  s.logMethod = "SetStructure(Overload with 7 params)";
  SaveStructure(s, std::move(xml), UpdSrcDate);
}

void TQnProvider::SetStructure(const std::string& sname, const std::string& name,
                               const std::string& caption, const std::string& uname,
                               const std::string& transid, const std::string&, IXMLDocument xml,
                               bool UpdSrcDate) {
  TStructSave s;
  s.sname = sname;
  s.name = name;
  s.caption = caption;
  s.uname = uname;
  s.transid = transid;
  s.perUser = s.transidColumn = s.transidInCondition = true;
  s.logUnit = "uQnprovider";
  s.logMethod = "SetStructure(Overload with 7 params)";
  SaveStructure(s, std::move(xml), UpdSrcDate);
}

bool TQnProvider::ReadStructureStamps(const std::string& kind, const std::string& condition) {
  CreatedOn.clear();
  CreatedBy.clear();
  ImportedOn.clear();
  ImportedBy.clear();
  std::unique_ptr<TXDS> w(dbm->GetXDS(nullptr));
  w->SetSqlText("select * from " + kind + " where " + condition);
  w->open();
  const bool stored = w->Active() && !w->eof();
  if (stored) {
    // "qnscheduler" and "qnptree" have no stamp columns.
    auto value = [&](const char* column) {
      TXField* f = w->findfield(column);
      return f ? f->AsString() : std::string();
    };
    CreatedOn = value("createdon");
    CreatedBy = value("createdby");
    ImportedOn = value("importedon");
    ImportedBy = value("importedby");
  }
  w->close();
  return stored;
}

void TQnProvider::SaveStructure(TStructSave& s, IXMLDocument xml, bool UpdSrcDate) {
  TGeneralFunctions& g = gf();
  if (LowerCase(s.name) == "resource") {
    const std::string text = "Resource is an reserved word..Use another name to save the structure..";
    g.Trace(text);
    g.DoDebug->Log(text);
    return;
  }
  CheckTable(s.sname);
  if (s.name.empty())
    s.name = s.caption.substr(0, 15);
  else if (s.caption.empty())
    s.caption = s.name;
  // The name, and the user name of a per-user save, become cache file names.
  for (const std::string* part : {&s.name, &s.uname}) {
    if (part == &s.uname && !s.perUser) continue;
    std::string msg = FileNamePartFault(*part);
    if (!msg.empty()) {
      msg = "Invalid structure name \"" + *part + "\": " + msg;
      g.LogError(s.logUnit, s.logMethod, msg);
      throw Exception(msg);
    }
  }
  const std::string folder = StructureFolder();
  ForceDirectories(folder);
  if (!s.perUser && s.sname == kCompressedKind) DeleteStructureCaches(folder, s.name);

  IXMLNode root = xml->DocumentElement();
  if (root.HasAttribute("readonly")) root.SetAttribute("readonly", "");
  if (g.RemoteLogin) {
    RemoteSetStructure();
    return;
  }

  s.exact = "name=" + x->Quote(s.name);
  s.match = g.SQLLower + "(name)=" + x->Quote(LowerCase(s.name));
  if (s.perUser) {
    const std::string user = " and username=" + x->Quote(s.uname);
    s.exact += user;
    s.match += user;
    if (s.transidInCondition) {
      const std::string tid = " and transid =" + x->Quote(s.transid);
      s.exact += tid;
      s.match += tid;
    }
  }
  s.stored = ReadStructureStamps(s.sname, s.match);
  const bool stored = s.stored;
  const std::string now = g.ConvertToDBDateTime(g.dbase, dbm->GetServerDateTime());

  root.SetAttribute("name", s.name);
  root.SetAttribute("caption", s.caption);
  if (s.perUser) root.SetAttribute("type", "lview");
  if (UpdSrcDate) {
    root.SetAttribute("importedon", now);
    root.SetAttribute("importedby", g.username);
    if (stored) {
      root.SetAttribute("createdon", CreatedOn);
      root.SetAttribute("createdby", CreatedBy);
    }
  } else {
    if (!stored) {
      root.SetAttribute("createdon", now);
      root.SetAttribute("createdby", g.username);
      root.SetAttribute("importedon", "");
      root.SetAttribute("importedby", "");
    }
    root.SetAttribute("updatedon", now);
    root.SetAttribute("updatedby", g.username);
  }

  bool layoutFound = false;
  if (!s.perUser && s.sname == "qnpages") {
    std::string columns;
    for (const char* column : {"type", "parent", "ordno", "levelno", "img", "visible"})
      if (StructureColumn(s.sname, column)) columns += std::string(columns.empty() ? "" : ",") + column;
    if (!columns.empty()) {
      q->close();
      q->SetSqlText("select " + columns + " from " + s.sname + " where " + s.match);
      q->open();
      if (q->Active() && !q->eof()) {
        // The stored place of a menu page wins over the document's.
        for (const char* column : {"img", "visible", "type", "ordno", "levelno", "parent"})
          if (StructureColumn(s.sname, column)) root.SetAttribute(column, q->fieldbyname(column)->AsString());
        layoutFound = true;
      }
      q->close();
    }
  }

  if (g.structSetTo != "folder") {
    const bool own = !dbm->InTransaction();
    // The run's connection; a manager connected without the run's settings
    // has only its current one.
    const std::string cn = !g.connectionname.empty() || !dbm->Connection
                               ? g.connectionname
                               : dbm->Connection->ConnectionName;
    try {
      // A failed write rolls its own transaction back whole.
      if (own) dbm->StartTransaction(cn, true);
      WriteStructureRows(s, xml, UpdSrcDate, layoutFound);
      if (own) dbm->Commit(cn);
    } catch (const std::exception& e) {
      if (own) {
        try {
          dbm->RollBack(cn);
        } catch (const std::exception&) {
          // The write's own failure is the one to report.
        }
      }
      if (!s.perUser && s.sname == kCompressedKind)
        DeleteIfPresent(folder + s.name + "." + kCompressedKind);
      g.LogError(s.logUnit, s.logMethod, e.what());
      if (!own || g.IsService) throw;
      return;
    }
  }

  if (LowerCase(s.name) == "pageorder") return;
  if (!s.perUser) {
    if (s.sname == kCompressedKind) return;  // written with the rows
    if (s.sname == "qnpages" && !layoutFound) return;
  }
  std::string target = folder + s.name + "." + s.sname;
  if (s.perUser) target += "." + s.uname;
  WriteCompressedCopy(xml->FileText(), folder + s.name, target);
}

void TQnProvider::WriteStructureRows(TStructSave& s, IXMLDocument xml, bool UpdSrcDate,
                                     bool layoutFound) {
  IXMLNode root = xml->DocumentElement();
  q->close();
  q->SetSqlText("delete from " + s.sname + " where " + s.match);
  q->execsql();

  x->ClearEdit();
  x->Submit("caption", s.caption, "c");
  x->Submit("name", s.name, "c");
  if (s.transidColumn) x->Submit("transid", s.transid, "c");
  if (s.perUser) x->Submit("username", s.uname, "c");
  x->Submit("blobno", "1", "n");
  const std::string& t = s.sname;
  auto submit = [&](const char* column, const std::string& value, const char* type) {
    if (StructureColumn(t, column)) x->Submit(column, value, type);
  };
  const bool stamps = s.sname != "qnscheduler" && s.sname != "qnptree";
  if (stamps) {
    submit("createdon", root.Attribute("createdon"), "c");
    submit("createdby", root.Attribute("createdby"), "c");
  }
  submit("updatedon", root.Attribute("updatedon"), "c");
  if (stamps) {
    submit("updatedby", root.Attribute("updatedby"), "c");
    // An ordinary save keeps the import stamps of the stored rows; an
    // import has just set them on the document.
    if (UpdSrcDate) {
      submit("importedon", root.Attribute("importedon"), "c");
      submit("importedby", root.Attribute("importedby"), "c");
    } else if (s.stored) {
      submit("importedon", ImportedOn, "c");
      submit("importedby", ImportedBy, "c");
    }
  }
  if (!s.perUser && s.sname == kCompressedKind && root.HasAttribute("wflow"))
    submit("workflow", root.Attribute("wflow"), "c");
  if (layoutFound) {
    for (const char* column : {"img", "visible", "type", "parent"})
      submit(column, root.Attribute(column), "c");
    for (const char* column : {"ordno", "levelno"})
      if (!root.Attribute(column).empty()) submit(column, root.Attribute(column), "n");
  }
  x->AddOrEdit(s.sname, s.exact);
  x->Post();

  const std::string text = xml->FileText();
  if (!s.perUser && s.sname == kCompressedKind) {
    // The compressed copy is at once the source of the stored props.
    const std::string folder = StructureFolder();
    const std::string bytes =
        WriteCompressedCopy(text, folder + s.name, folder + s.name + "." + kCompressedKind);
    dbm->WriteBlobValue("props", s.sname, s.exact, bytes);
    return;
  }
  dbm->WriteMemoValue("props", s.sname, s.exact, text);
}

bool TQnProvider::StructureColumn(const std::string& table, const std::string& column) {
  if (structureColumnsOf_ != dbm->Connection) {
    structureColumns_.clear();
    structureColumnsOf_ = dbm->Connection;
  }
  const std::string key = LowerCase(table);
  auto it = structureColumns_.find(key);
  if (it == structureColumns_.end()) {
    std::vector<std::string> names;
    std::unique_ptr<TXDS> w(dbm->GetXDS(nullptr));
    w->SetSqlText("select * from " + table + " where 1=2");
    w->open();
    if (const TSqlQuery* f = w->Fields())
      for (int i = 0; i < f->FieldCount(); ++i) names.push_back(LowerCase(f->FieldDef(i).Name));
    w->close();
    it = structureColumns_.emplace(key, std::move(names)).first;
  }
  return std::find(it->second.begin(), it->second.end(), LowerCase(column)) != it->second.end();
}

// ---- deleting and copying ---------------------------------------------------------------

void TQnProvider::DeleteStructure(const std::string& tName, const std::string& cvName,
                                  const std::string& transid) {
  CheckTable(tName);
  for (const std::string& part : {cvName, transid, gf().username}) CheckFileNamePart(gf(), part);
  x->DeleteRecord(tName, "name=" + x->Quote(cvName) + " and " + " transid=" + x->Quote(transid));
  const std::string folder = StructureFolder();
  DeleteIfPresent(folder + cvName + ".xml");
  DeleteIfPresent(folder + cvName + "." + transid + "." + gf().username);
}

void TQnProvider::DeleteStructure(const std::string& sname, const std::string& name,
                                  const std::string&, const std::string& transid) {
  CheckTable(sname);
  for (const std::string& part : {name, gf().username}) CheckFileNamePart(gf(), part);
  x->DeleteRecord(sname, "name=" + x->Quote(name) + " and transid =" + x->Quote(transid) +
                             " and username = " + x->Quote(gf().username));
  const std::string folder = StructureFolder();
  const std::string copy = folder + name + "." + sname;
  if (FileExists(copy))
    DeleteFile(copy);
  else
    DeleteIfPresent(copy + "." + gf().username);
}

void TQnProvider::CopyFiles(const std::string& sFolder, const std::string& tFolder) {
  std::error_code ec;
  const std::filesystem::path target(ToLocalPath(tFolder));
  for (const auto& entry : std::filesystem::directory_iterator(ToLocalPath(sFolder), ec)) {
    std::error_code one;
    if (!entry.is_regular_file(one)) continue;
    std::filesystem::copy_file(entry.path(), target / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing, one);
  }
}
