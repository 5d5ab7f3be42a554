// The import tasks of an action: "csv import", "excel import", "post from
// sql result" and "import into grid", and posting iview rows from a script.
//
// The data file of a task is named by the variable "__file", often a path
// on the client that started the action; only its file-name part is looked
// for, in the start folder. Every file a task opens passes the path helper.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uXDS.h"
#include "engine/uImport.h"
#include "platform/excel/Excel.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Masks.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

namespace {

// The entries of folder that a data file's name stands for: the file of
// that very name and, where the name is a mask, every entry it matches, in
// name order. A name that is no valid mask stands only for itself.
std::vector<std::string> FindEntries(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(ToLocalPath(folder), ec)) {
    const std::string entry = e.path().filename().string();
    bool match = entry == name;
    if (!match && name.find_first_of("*?[") != std::string::npos) {
      try {
        match = MatchesMask(entry, name);
      } catch (const std::exception&) {
        match = false;
      }
    }
    if (match) found.push_back(entry);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The first line of a delimited file that is not blank, as the import
// engine skips it as the header.
std::string HeaderLine(const std::string& path) {
  TImportLines lines(path);
  std::string line;
  while (lines.Next(line))
    if (!Trim(line).empty()) return line;
  return "";
}

// The map of a header line: each column's name, "=col_" and its number
// from 1. Where the text before the next separator is empty, the whole rest
// of the line names the column, and cutting goes on after that separator.
void AddHeaderMap(TStringList& map, const std::string& header, const std::string& sep) {
  std::string rest = header;
  for (int col = 1; !rest.empty(); ++col) {
    const size_t p = rest.find(sep);
    if (p == std::string::npos) {
      map.Add(rest + "=col_" + IntToStr(col));
      break;
    }
    const std::string name = p == 0 ? rest : rest.substr(0, p);
    map.Add(name + "=col_" + IntToStr(col));
    rest.erase(0, p + sep.size());
  }
}

std::vector<IXMLNode> Elements(IXMLNode node) {
  std::vector<IXMLNode> out;
  if (!node) return out;
  IXMLNodeList list = node.ChildNodes();
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].NodeType() == ntElement) out.push_back(list[i]);
  return out;
}

IXMLNode Child(IXMLNode node, const std::string& name) {
  return node.ChildNodes().FindNode(name);
}

std::string ChildText(IXMLNode node, const std::string& name) {
  IXMLNode c = Child(node, name);
  return c ? c.Text() : std::string();
}

// The map of the fieldvalues children of a delimited-file task: target,
// "=col_" and the column number as written.
void AddFieldValuesMap(TStringList& map, IXMLNode node) {
  for (IXMLNode c : Elements(Child(node, "fieldvalues")))
    map.Add(c.Attribute("v") + "=col_" + c.Attribute("n"));
}

}  // namespace

std::unique_ptr<TExcelWorkbook> TDoCoreAction::ConnectToExcel(const std::string& path) {
  Error_msg.clear();
  try {
    return std::make_unique<TExcelWorkbook>(DataFilePath(*gf_, path));
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("ConnectToExcel", Error_msg);
    throw Exception("Unable to connect to Excel, make sure given file is an valid Excel file");
  }
}

// ---- the common start of the file tasks --------------------------------------------------

namespace {

// The name part of "__file", which must be a file of the start folder.
std::string LocateFile(TGeneralFunctions& gf, TGelmarEVAL& parser, std::string& folder) {
  const std::string file = parser.GetVarValue("__file");
  gf.Trace("file name : " + file);
  if (file.empty()) throw Exception("File not found");
  folder = gf.StartPath;
  const std::string shortName = ExtractFileName(file);
  gf.Trace("file path : " + folder);
  gf.Trace("file name : " + shortName);
  if (shortName.empty() || !FileExists(folder + shortName)) throw Exception("File not found");
  return shortName;
}

// What the name stands for there; nothing is a failure of its own.
std::vector<std::string> SearchEntries(const std::string& folder, const std::string& shortName) {
  std::vector<std::string> entries = FindEntries(folder, shortName);
  if (entries.empty()) throw Exception("Specified File not found");
  return entries;
}

}  // namespace

// ---- csv import ---------------------------------------------------------------------------

std::string TDoCoreAction::CSVImport(IXMLNode node) {
  if (!node) return "";
  Error_msg.clear();
  std::unique_ptr<TImport> imp;
  try {
    RequireProvider("The task csv import");
    imp = std::make_unique<TImport>(zyv);
    imp->CSFList.Clear();
    std::string folder;
    const std::string shortName = LocateFile(*gf_, *CoreParser, folder);
    imp->ReportFile = folder + "Results.txt";
    std::string sep = ChildText(node, "seperator");
    if (sep.empty()) sep = ",";
    // Only "true" as written takes the map from the file.
    const bool fromFile = ChildText(node, "mapinfile") == "true";
    if (!fromFile) AddFieldValuesMap(imp->CSFList, node);
    const std::string hline = fromFile ? "hline" : "";
    const std::string group = ChildText(node, "groupfield");
    const std::string primary = ChildText(node, "primaryfield");
    const std::string tname = ChildText(node, "name");
    Trace("tname : " + tname);
    imp->seperator = sep;
    for (const std::string& entry : SearchEntries(folder, shortName)) {
      const std::string path = DataFilePath(*gf_, folder + entry);
      if (fromFile) {
        imp->CSFList.Clear();
        AddHeaderMap(imp->CSFList, HeaderLine(path), sep);
      }
      imp->ReadFromCSV(path, tname, group, primary, hline);
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
    const std::string msg = Error_msg;
    LogError("CSVImport", msg);
    imp.reset();
    if (zyv) ResultFileCommand();
    Error_msg.clear();
    throw;
  }
  ResultFileCommand();
  imp.reset();
  return "File imported successfully";
}

// ---- excel import -------------------------------------------------------------------------

std::string TDoCoreAction::ExcelImport(IXMLNode node) {
  if (!node) return "";
  Error_msg.clear();
  std::unique_ptr<TImport> imp;
  std::unique_ptr<TExcelWorkbook> book;
  std::unique_ptr<TExcelQuery> qry;
  try {
    RequireProvider("The task excel import");
    imp = std::make_unique<TImport>(zyv);
    imp->CSFList.Clear();
    std::string folder;
    const std::string shortName = LocateFile(*gf_, *CoreParser, folder);
    imp->ReportFile = folder + "Results.txt";
    const std::string mapinfile = LowerCase(ChildText(node, "mapinfile"));
    const std::vector<IXMLNode> fields = Elements(Child(node, "fieldvalues"));
    if (mapinfile == "false" && fields.empty())
      throw Exception("Field mapping not defined.cannot import data...");
    const bool fromFile = mapinfile == "true";
    const std::string hline = fromFile ? "hline" : "";
    // Each file found is read from its own workbook.
    for (const std::string& entry : SearchEntries(folder, shortName)) {
      qry.reset();
      book = ConnectToExcel(folder + entry);
      std::string sheet;
      for (const std::string& t : book->TableNames()) {
        if (EndsStr("$", Trim(t))) {
          sheet = t;
          break;
        }
      }
      // A workbook without a worksheet has nothing to import: that is no
      // success.
      if (sheet.empty()) throw Exception("Unable to read data from Excel");
      try {
        qry = book->Open("SELECT * FROM [" + sheet + "]");
      } catch (const std::exception& e) {
        LogError("ExcelImport", e.what());
        throw Exception("Unable to read data from Excel");
      }
      imp->CSFList.Clear();
      if (fromFile) {
        for (int j = 0; j < qry->FieldCount(); ++j)
          imp->CSFList.Add(qry->FieldDef(j).Name + "=col_" + IntToStr(j));
        imp->MapInFile = true;
      } else {
        for (size_t j = 0; j < fields.size(); ++j) {
          const std::string v = fields[j].Attribute("v");
          if (v.empty()) continue;
          if (static_cast<int>(j) >= qry->FieldCount())
            throw Exception("The field " + v + " is mapped to column " + IntToStr(static_cast<int>(j)) +
                            ", beyond the last column of the sheet " + sheet);
          imp->CSFList.Add(v + "=" + qry->FieldDef(static_cast<int>(j)).Name);
        }
      }
      const std::string group = ChildText(node, "groupfield");
      const std::string primary = ChildText(node, "primaryfield");
      const std::string tname = ChildText(node, "name");
      imp->ReadFromExcel(folder + entry, tname, group, primary, hline, *qry);
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("ExcelImport", Error_msg);
    qry.reset();
    book.reset();
    imp.reset();
    if (zyv) ResultFileCommand();
    Error_msg.clear();
    throw;
  }
  qry.reset();
  book.reset();
  imp.reset();
  return "File imported successfully";
}

// ---- post from sql result -----------------------------------------------------------------

std::string TDoCoreAction::SQLResultImport(IXMLNode node) {
  if (!node) return "";
  Error_msg.clear();
  std::unique_ptr<TImport> imp;
  try {
    RequireProvider("The task post from sql result");
    // The summary of this task goes to the scheduler log or the target's
    // own file: an old summary would be offered as this run's.
    if (FileExists(gf_->StartPath + "Results.txt")) DeleteFile(gf_->StartPath + "Results.txt");
    imp = std::make_unique<TImport>(zyv);
    imp->remoteUse = isScheduled;
    imp->isScheduled = isScheduled;
    std::string sql;
    if (IXMLNode s = Child(node, "sqltext")) {
      IXMLNodeList parts = s.ChildNodes();
      for (int i = 0; i < parts.Count(); ++i) sql += parts[i].NodeValue();
    }
    imp->CSFList.Clear();
    for (IXMLNode c : Elements(Child(node, "fieldvalues"))) imp->CSFList.Add(c.Attribute("v") + "=" + c.Attribute("n"));
    imp->schActName = schActName;
    const std::string group = ChildText(node, "groupfield");
    const std::string primary = ChildText(node, "primaryfield");
    const std::string tname = ChildText(node, "name");
    imp->ReadFromSqlResult(sql, tname, group, primary, "");
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("SQLResultImport", Error_msg);
    if (imp && imp->TempXDS) {
      imp->TempXDS->close();
      imp->TempXDS.reset();
    }
    imp.reset();
    Error_msg.clear();
    throw;
  }
  imp.reset();
  return "SQL Result imported successfully";
}

// ---- import into grid ---------------------------------------------------------------------

std::string TDoCoreAction::CopyCSVToDC(IXMLNode node) {
  if (!node) return "";
  Error_msg.clear();
  TStringList map;
  try {
    std::string folder;
    const std::string shortName = LocateFile(*gf_, *CoreParser, folder);
    std::string sep = ChildText(node, "seperator");
    if (sep.empty()) sep = ",";
    const bool fromFile = ChildText(node, "mapinfile") == "true";
    if (!fromFile) AddFieldValuesMap(map, node);
    const std::string hline = fromFile ? "hline" : "";
    const std::string tname = ChildText(node, "name");
    Trace("tname : " + tname);
    for (const std::string& entry : SearchEntries(folder, shortName)) {
      const std::string path = DataFilePath(*gf_, folder + entry);
      if (fromFile) {
        map.Clear();
        AddHeaderMap(map, HeaderLine(path), sep);
      }
      if (!CopyCSVToDCInAction) throw Exception(EventNotAssigned("importing a file into the grid"));
      CopyCSVToDCInAction(path, tname, hline, sep, map.Text());
    }
  } catch (const std::exception& e) {
    // A failure is the task's failure, never its success text.
    Error_msg = e.what();
    LogError("CopyCSVToDC", Error_msg);
    Error_msg.clear();
    throw;
  }
  return "File imported to dc successfully";
}

// ---- posting iview rows -------------------------------------------------------------------

std::string TDoCoreAction::PostFromIview(const std::string& Target, const std::string& GroupField,
                                         const std::string& PrimaryField, const std::string& Map) {
  Error_msg.clear();
  if (FileExists(gf_->StartPath + "Results.txt")) DeleteFile(gf_->StartPath + "Results.txt");
  std::unique_ptr<TImport> imp;
  try {
    RequireProvider("Posting iview rows into " + Target);
    imp = std::make_unique<TImport>(zyv);
    imp->CSFList.Clear();
    imp->GetColNames = [this] { return GetColNames(); };
    imp->GetIViewRow = [this](int RowNo, TStringList& Names, TStringList& Values) {
      GetIViewRow(RowNo, Names, Values);
    };
    imp->ReadFromIviewRows(Target, GroupField, PrimaryField, Map);
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  return EndPost("PostFromIview", Target, imp);
}
