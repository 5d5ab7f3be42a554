// User-defined tasks (scripts run on the action's parser), the row sections
// of scripts over selected iview rows, and the handlers the engine binds to
// the parser's action events.

#include <filesystem>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "engine/uImport.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StringGrid.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "transaction/uValidate.h"

namespace {

std::string JoinLines(const TStringList& lines) {
  std::string s;
  for (int i = 0; i < lines.Count(); ++i) s += lines[i] + "\n";
  return s;
}

bool IsMarker(const std::string& line) {
  const std::string l = LowerCase(line);
  return l == "@start" || l == "@row" || l == "@end";
}

// An attachment is written under the download folder by its stored name; a
// name that would leave that folder is refused.
void RequirePlainFileName(const std::string& fname) {
  if (fname.empty() || fname.find_first_of("/\\") != std::string::npos || fname == "." ||
      fname == "..")
    throw Exception("The attachment name " + fname + " is not a plain file name");
}

}  // namespace

std::string TDoCoreAction::ResolveColon(const std::string& s) {
  if (s.compare(0, 1, ":") != 0) return s;
  return CoreParser->GetVarValue(s.substr(1));
}

void TDoCoreAction::RunScript(TStringList& lines) {
  CoreParser->ExprSet = &lines;
  try {
    CoreParser->EvalExprSet(0);
  } catch (...) {
    CoreParser->ExprSet = nullptr;
    throw;
  }
  CoreParser->ExprSet = nullptr;
}

void TDoCoreAction::EvalUserDefinedTask(IXMLNode node) {
  if (!node.HasChildNodes()) return;
  IXMLNode holder = node.ChildNodes()[0];
  CoreParser->OnSQLPost = [this](const std::string& SQLText, const std::string& Target,
                                 const std::string& GroupField, const std::string& PrimaryField,
                                 const std::string& SQLName) {
    return SQLPost(SQLText, Target, GroupField, PrimaryField, SQLName);
  };
  CoreParser->OnSetCaption = [this](const std::string& FldName, const std::string& FldCaption) {
    SetCaption(FldName, FldCaption);
  };
  CoreParser->OnPostFromIview = [this](const std::string& Target, const std::string& GroupField,
                                       const std::string& PrimaryField, const std::string& Map) {
    return PostFromIview(Target, GroupField, PrimaryField, Map);
  };
  CoreParser->OnDownLoadAttachment = [this](const std::string& Transid,
                                            const std::string& RecordId,
                                            const std::string& AttachmentNames,
                                            const std::string& FilePath) {
    DownLoadAttachment(Transid, RecordId, AttachmentNames, FilePath);
  };
  CoreParser->OnSendToSign = OnUpdateDigiSign;
  CoreParser->OnLoadAndSave = LoadAndSave;

  Trace("Assigning expression set to parser");
  TStringList lines;
  IXMLNodeList children = holder.ChildNodes();
  for (int i = 0; i < children.Count(); ++i) lines.Add(children[i].NodeValue());

  bool marked = false;
  for (int i = 0; i < lines.Count() && !marked; ++i) marked = IsMarker(lines[i]);
  if (SelectedRowList && stype == "iviews" && marked) {
    Trace("Expression: " + JoinLines(lines));
    EvalSections(lines);
  } else {
    Trace("Expression : " + JoinLines(lines));
    CoreParser->raiseonactionerr = breakonerror;
    RunScript(lines);
  }
}

void TDoCoreAction::EvalSections(TStringList& lines) {
  TStringList start, row, end;
  TStringList* section = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string l = LowerCase(Trim(lines[i]));
    if (l == "@start") {
      section = &start;
    } else if (l == "@row") {
      section = &row;
    } else if (l == "@end") {
      section = &end;
    } else if (section) {
      section->Add(lines[i]);
    }
  }
  if (start.Count() > 0) RunScript(start);
  if (row.Count() > 0) {
    for (int r = 0; r < SelectedRowList->RowCount(); ++r) {
      RegisterRowVars(StrToInt(SelectedRowList->Cells(0, r)));
      RunScript(row);
    }
  }
  if (end.Count() > 0) RunScript(end);
}

void TDoCoreAction::RegisterRowVars(int32_t rowno) {
  if (!rnode || !rnode.HasChildNodes() || !enode) return;
  IXMLNodeList rows = rnode.ChildNodes();
  if (rowno < 1 || rowno > rows.Count()) return;
  IXMLNode rowNode = rows[rowno - 1];
  IXMLNodeList cols = rowNode.ChildNodes();
  IXMLNodeList defs = enode.ChildNodes();
  for (int c = 0; c < cols.Count(); ++c) {
    IXMLNode col = cols[c];
    if (col.NodeType() != ntElement) continue;
    const std::string colname = LowerCase(col.NodeName());
    std::string type;
    for (int d = 0; d < defs.Count(); ++d) {
      IXMLNode def = defs[d];
      if (def.NodeType() != ntElement || LowerCase(def.NodeName()) != colname) continue;
      IXMLNode a4 = def.ChildNodes().FindNode("a4");
      type = a4 ? LowerCase(a4.Text()) : std::string();
    }
    if (!type.empty()) CoreParser->RegisterVar(col.NodeName(), type[0], col.Text());
  }
}

std::string TDoCoreAction::SQLPost(const std::string& SQLText, const std::string& Target,
                                   const std::string& GroupField, const std::string& PrimaryField,
                                   const std::string& SQLName) {
  Error_msg.clear();
  if (Trim(SQLText).empty()) return "";
  std::unique_ptr<TImport> imp;
  try {
    RequireProvider("The SQL post into " + Target);
    imp = std::make_unique<TImport>(zyv);
    imp->CSFList.Clear();
    imp->AsUserDefinedTask = true;
    imp->ReportFile = "Results.txt";
    if (MainValidate) {
      imp->MainValidate = MainValidate;
      imp->PrimaryId = MainValidate->StoreData() ? MainValidate->StoreData()->LastSavedRecordId : 0;
    } else {
      ownMainValidate_ = std::make_shared<TValidate>(zyv);
      MainValidate = ownMainValidate_.get();
      imp->MainValidate = MainValidate;
      imp->PrimaryId = 0;
    }
    imp->SQLName = SQLName;
    imp->ReadFromSqlResult(SQLText, Target, GroupField, PrimaryField, "");
  } catch (const std::exception& e) {
    Error_msg = e.what();
  }
  return EndPost("SQLPost", Target, imp);
}

std::string TDoCoreAction::EndPost(const std::string& method, const std::string& Target,
                                   std::unique_ptr<TImport>& imp) {
  if (!Error_msg.empty()) {
    const std::string msg = Error_msg;
    LogError(method, msg);
    imp.reset();
    Error_msg.clear();
    return "@error*" + msg + " in " + Target;
  }
  imp.reset();
  ResultFileCommand();
  return "";
}

std::string TDoCoreAction::GetColNames() {
  if (!rnode || !rnode.HasChildNodes()) return "";
  std::string names;
  IXMLNodeList cols = rnode.ChildNodes()[0].ChildNodes();
  for (int i = 0; i < cols.Count(); ++i) {
    if (cols[i].NodeType() != ntElement) continue;
    const std::string n = cols[i].NodeName();
    if (n == "rowno" || n == "qnrowtype") continue;
    names += n + ",";
  }
  return names;
}

void TDoCoreAction::GetIViewRow(int32_t rowno, TStringList& names, TStringList& values) {
  if (!rnode || !rnode.HasChildNodes()) return;
  IXMLNodeList rows = rnode.ChildNodes();
  if (rowno < 1 || rowno > rows.Count()) return;
  IXMLNodeList cols = rows[rowno - 1].ChildNodes();
  for (int i = 0; i < cols.Count(); ++i) {
    if (cols[i].NodeType() != ntElement) continue;
    names.Add(cols[i].NodeName());
    values.Add(cols[i].Text());
  }
}

void TDoCoreAction::SetCaption(const std::string& FldName, const std::string& FldCaption) {
  Trace("Setting Caption for : " + FldName);
  if (!StoreData || !StoreData->structdef || !StoreData->structdef->GetField(FldName)) return;
  std::string caption = FldCaption;
  const std::string t = Trim(FldCaption);
  if (t.compare(0, 1, ":") == 0) caption = CoreParser->GetVarValue(Trim(t.substr(1)));
  Trace("New Caption : " + caption);
  fldnode += "{\"fldname\":\"" + FldName + "\",\"setcaption\":\"" + caption + "\"},";
}

void TDoCoreAction::DownLoadAttachment(const std::string& Transid, const std::string& RecordId,
                                       const std::string& AttachmentNames,
                                       const std::string& /*FilePath*/) {
  Error_msg.clear();
  Trace("Executing Bulk DownLoad Attachment.");
  const std::string structure = ResolveColon(Transid);
  if (structure.empty()) {
    Trace("Transid not defined in action.");
    return;
  }
  const std::string recid = ResolveColon(RecordId);
  if (recid.empty()) {
    Trace("RecordId not defined in action.");
    return;
  }
  if (AttachmentNames.empty()) {
    Trace("AttachmentNames not defined in action.");
    return;
  }
  const std::string folder = gf_->StartPath + "Downloads\\";
  const std::string table = structure + "attach";
  std::string current;
  try {
    ForceDirectories(folder);
    RequireIdentifier(table, "attachment table");
    std::unique_ptr<TXDS> q = zyv->dbm->GetXDS(nullptr);
    const std::string lower = gf_->SQLLower;
    const std::string recCond = lower + "(Recordid)=" + q->Quote(recid);
    auto readOne = [&](const std::string& fname) {
      current = fname;
      RequirePlainFileName(fname);
      zyv->dbm->ReadBlob("template", table,
                         recCond + " and " + lower + "(filename)=" + q->Quote(LowerCase(fname)),
                         folder + fname);
    };
    if (AttachmentNames != "*") {
      const std::string names = ResolveColon(AttachmentNames);
      if (names.find(',') == std::string::npos) {
        readOne(names);
      } else {
        for (int i = 1;; ++i) {
          const std::string part = Trim(gf_->GetNthString(names, i, ','));
          if (part.empty()) break;
          readOne(part);
        }
      }
    } else {
      q->SetSqlText("select filename from " + table + " where " + recCond);
      q->open();
      if (!q->Active()) throw Exception("The attachments of " + structure + " could not be read");
      std::vector<std::string> files;
      for (; !q->eof(); q->next()) files.push_back(q->fieldbyname("filename")->AsString());
      q->close();
      for (const std::string& f : files) readOne(f);
    }
    if (!downloadfilepath) {
      createcmdnode("filepath", folder);
      cmdnode += "},";
      downloadfilepath = true;
    }
  } catch (const std::exception& e) {
    Error_msg = e.what();
    const std::string text = "File " + current + " not downloaded because of : " + Error_msg;
    if (zyv) {
      LogError("DownLoadAttachment", Error_msg);
      Trace(text);
    }
    createmsgnode(text);
    Error_msg.clear();
  }
}
