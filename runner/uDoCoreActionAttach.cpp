// The attachment tasks: files of the start folder stored with the engine's
// record, and one stored attachment written back for the host to open. The
// store keeps them in the table of the structure name followed by "attach".

#include "core/uGeneralFunctions.h"
#include "runner/uDoCoreAction.h"
#include "store/uQnProvider.h"
#include "transaction/UGelmarEVAL.h"

std::string TDoCoreAction::DoAttach(IXMLNode /*node*/) {
  const std::string files = CoreParser->GetVarValue("__file");
  if (RecId == "0") throw Exception("Recordid not found for attach");
  if (sName.empty()) throw Exception("Structure Name not found for attach");
  RequireProvider("Attaching files");
  // A missing file or a failed write is the store's answer, not a success.
  const std::string answer = zyv->SetAttachments(sName, RecId, files);
  if (answer != "done") throw Exception(answer);
  return "File attached successfully";
}

std::string TDoCoreAction::DoViewAttachment(IXMLNode node) {
  if (transid.empty()) throw Exception("Structure Name not found for view attachment task");
  if (RecId.empty()) throw Exception("Record Id not found for view attachment task");
  std::string fname = ParamText(node, "attachmentformlist");
  if (fname.compare(0, 1, ":") == 0) fname.erase(0, 1);
  fname = GetParamValue(fname);
  if (fname.empty()) throw Exception("File Name not found for view attachment task");
  RequireProvider("Viewing an attachment");
  // The store answers the file name once the file is written, its error
  // text otherwise; an error is never offered to the host as a file.
  const std::string written = zyv->ViewAttachments(gf_->SessionId, transid, RecId, fname);
  if (written != fname) throw Exception(written);
  createcmdnode("openfile", written);
  cmdnode += "},";
  return written;
}
