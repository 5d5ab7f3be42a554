// The attachment steps of TXSMTP: the list of what a record or an iview row
// offers (print forms, PDF forms, report packs, stored attachments, images),
// the production of the files an attach text names, their compression and
// their attaching to the message.
//
// A file that cannot be produced, copied, compressed or attached fails the
// mail with a message naming it: a mail that went out without its document
// would be recorded as sent. Names that come from data never lead outside
// the start folder: names after a prefix must be plain file names, plain
// file items and the attachment folder pass the path helper of core.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "documents/uMSWord.h"
#include "iview/UConvSGridToHtml.h"
#include "jobs/uXSMTP.h"
#include "platform/net/MailMessage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/StringGrid.h"
#include "platform/zip/Zip.h"
#include "store/uQnProvider.h"

namespace fs = std::filesystem;

namespace {

// An HTML page of an iview larger than this goes zipped.
constexpr int64_t kLargeHtml = 525000;

// The items of a ";"-list, trimmed; empty items name nothing and are left out.
std::vector<std::string> Items(const std::string& text) {
  // Stray separators do no harm here: "w__a; ;p__b;" gives "w__a" and "p__b". The lists the other
  // steps build by adding ";" before a value may therefore begin with one.
  std::vector<std::string> r;
  for (const std::string& part : SplitByChar(text, ';')) {
    const std::string item = Trim(part);
    if (!item.empty()) r.push_back(item);
  }
  return r;
}

// The name after a three-character prefix: at most 100 characters.
std::string NameOf(const std::string& item) { return Copy(item, 4, 100); }

// The produced files are deleted after the send: a name with a folder in it
// could write or delete a file anywhere the runner may. The text is the one
// the attachment store gives for the same refusal.
void RequirePlainName(const std::string& name) {
  // Both kinds of slash are refused on any platform, and ".." is refused anywhere in the name, so
  // "a..b" fails as well as "../b". A NUL would let a file call that takes a C string see a
  // shorter name than the one checked here.
  const bool bad = Trim(name).empty() || name.find('\0') != std::string::npos ||
                   name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                   name.find("..") != std::string::npos || name == ".";
  if (!bad) return;
  // A NUL is shown as "?" so that it cannot cut the message short wherever the text is handled as
  // a C string.
  std::string shown = name;
  for (char& c : shown)
    if (c == '\0') c = '?';
  throw Exception("Invalid file name \"" + shown + "\": a plain file name without folders is required");
}

// Record ids reach SQL text and file masks: only a whole number goes.
void RequireRecordId(const std::string& id) {
  // One leading minus is skipped, and the size test then demands at least one digit. "-12" passes;
  // "", "-" and "1,234" fail, so callers trim the id and take out thousands separators first.
  const size_t digits = !id.empty() && id[0] == '-' ? 1 : 0;
  const bool ok = id.size() > digits &&
                  std::all_of(id.begin() + digits, id.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!ok) throw Exception("Invalid record id \"" + id + "\"");
}

// Being noreturn, it lets a producer step test its handler in one line and go on. Calling an empty
// std::function would throw too, but without naming the attachment.
[[noreturn]] void NoProducer(const std::string& item) {
  throw Exception("No document producer for attachment \"" + item + "\"");
}

// Runs a producer of file; a failure inside it names the file.
template <class F>
void Produce(const std::string& file, F produce) {
  // The new exception keeps the text of the old one but not its type. A normal return does not
  // prove that the file was written, which is why the producing steps call RequireFile afterwards.
  try {
    produce();
  } catch (const std::exception& e) {
    throw Exception("Cannot produce the file " + file + ": " + e.what());
  }
}

// The path tested and the name shown are separate: CopyAttachFile passes the attachment's own
// name, so the message does not carry the path in the store.
void RequireFile(const std::string& file, const std::string& shown) {
  if (!FileExists(file)) throw Exception("Cannot find file " + shown);
}

// lexically_normal works on the text alone: "x/./a" and "x/a" agree, and neither file has to
// exist. It resolves no links, so two names that reach one file through a link can count as
// different.
bool SamePath(const std::string& a, const std::string& b) {
  return fs::path(ToLocalPath(a)).lexically_normal() == fs::path(ToLocalPath(b)).lexically_normal();
}

// ".pdf" gives "pdf". The empty case needs its own answer because substr(1) on an empty string
// throws.
std::string WithoutDot(const std::string& ext) { return ext.empty() ? ext : ext.substr(1); }

// The files directly in folder, in name order.
std::vector<std::string> FilesIn(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, not an exception. Directory iteration has
  // no defined order, so the sort is what keeps the order of attachments the same from run to run.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(ToLocalPath(folder), ec))
    if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// ---- the attachment list -----------------------------------------------------------

void TXSMTP::LoadAttachmentList(int32_t rowno) {
  Trace("LoadAttachmentList function starts");
  // With LoadAttach set, the Attachxml and DelimFiles that are already there are kept and the list
  // steps skip the form queries.
  if (!LoadAttach) {
    DelimFiles.clear();
    Attachxml = LoadXMLData("<root></root>");
  }
  // An iview without an associated structure has nothing to list. This leaves before attach is
  // lower-cased, so the text keeps its spelling in that case.
  if (!Attachxml || (StructType == "iview" && AssTStruct.empty())) return;
  IXMLNode root = Attachxml->DocumentElement();
  // The copy has to be taken before the lower-casing, since PlainFile finds the real spelling in
  // it. With attach "Docs/Bill.TXT" the later steps see "docs/bill.txt", and AsWritten turns it
  // back before the file is opened.
  AttachAsWritten = attach;
  attach = LowerCase(attach);
  Trace("Attachments " + attach);
  const bool recordMail = StructType == "tstruct";
  TRecordMailOffers* kept = nullptr;
  if (Offers && recordMail) {
    const auto known = Offers->find(StructName);
    if (known != Offers->end()) {
      kept = &known->second;
      ChkAttach = kept->ChkAttach;
    } else {
      // The flag is read before the map entry is made, so a structure that cannot be read leaves
      // no entry behind. The pointer to the entry stays valid when other structures are added, as
      // std::map does not move its elements.
      ChkAttach = CheckAttachFiles();
      kept = &(*Offers)[StructName];
      kept->ChkAttach = ChkAttach;
    }
  } else {
    ChkAttach = CheckAttachFiles();
  }
  if (!attach.empty()) {
    // Names without a star need the full list too, because the submit step recognises an item by
    // finding it there. "*.*" counts as "everything" when it is the whole text; inside a longer
    // text such as "*.*;w__x" it is handled as a pattern.
    if (attach == "*.*" || attach.find('*') == std::string::npos)
      ListSimple(rowno, root, recordMail, kept);
    else
      ListWildcards(rowno, root, recordMail);
  }
  // The list steps add ";" before each value, so the first value leaves a separator at the front.
  if (!DelimFiles.empty() && DelimFiles[0] == ';') DelimFiles.erase(0, 1);
  Trace("LoadAttachmentList function ends");
}

// A record mail gets the forms of its structure, then its stored attachments, then the images. An
// iview mail gets the offers of the associated structure and no images. Forms and attachments are
// only listed here and are made later by SubmitAttachments, while images go straight into
// FileList.
void TXSMTP::ListSimple(int32_t rowno, IXMLNode root, bool recordMail, TRecordMailOffers* kept) {
  if (recordMail) {
    if (!LoadAttach) {
      Trace("Preparing Attachment xml for" + StructName);
      if (kept && kept->Listed) {
        // The list is still empty here: the forms read for an earlier mail
        // of the job are the whole of it so far.
        Attachxml = LoadXMLData(kept->Xml);
        // The root must be taken again from the new document. Attachments added under the old root
        // would land in a document that IsFileInList no longer searches.
        root = Attachxml->DocumentElement();
        DelimFiles = kept->Delim;
      } else {
        // Print forms are looked up under the structure name with a "t" in front, PDF forms and
        // reports under the bare name: "tord" and "ord" for a structure "ord".
        GetPrintFormsList("t" + StructName, "", root);
        GetPdfsList(StructName, "", root);
        GetFastReportsList(StructName, "", "", root);
        if (kept) {
          // The copy is made before the record's own attachments are added; otherwise the files of
          // one record would be offered to the next. Listed is set last, so a failure on the way
          // makes the next mail read the forms again.
          kept->Xml = Attachxml->XML();
          kept->Delim = DelimFiles;
          kept->Listed = true;
        }
      }
    }
    if (ChkAttach) AddAttachmentList(rowno, root, "");
    if (!AttachImg) return;
    // "i__x" asks the event for attached images, "r__x" for referred ones, and "*.*" for both in a
    // single call. Other items are left to the submit step.
    for (const std::string& item : Items(attach)) {
      const bool i = StartsStr("i__", item), r = StartsStr("r__", item);
      if (i || r) {
        Trace("Load Attachements i__filename / r__filename starts");
        GatherImages(item, i ? item : "", r ? item : "");
        Trace("Load Attachements i__filename / r__filename ends");
      } else if (item == "*.*") {
        Trace("Load Attachements *.* starts");
        GatherImages(item, "i__*.*", "r__*.*");
        Trace("Load Attachements *.* ends");
      }
    }
  } else if (!LoadAttach && !AssTStruct.empty()) {
    // The attachments here belong to the record in grid row rowno, whose id AddAttachmentList
    // reads from the grid.
    Trace("Preparing Attachment xml for" + AssTStruct);
    GetPrintFormsList("t" + AssTStruct, "", root);
    GetPdfsList(AssTStruct, "", root);
    GetFastReportsList(AssTStruct, "", "", root);
    if (ChkAttach) AddAttachmentList(rowno, root, "");
  }
}

// Items are expanded one by one, their prefix choosing the query. The results add up in the XML
// list and in DelimFiles, and SubmitAttachments later works from DelimFiles instead of the attach
// text.
void TXSMTP::ListWildcards(int32_t rowno, IXMLNode root, bool recordMail) {
  const std::string structure = recordMail ? StructName : AssTStruct;
  for (const std::string& item : Items(attach)) {
    const std::string prefix = item.substr(0, 3);
    std::string pattern, output;
    // An item that starts with a star has no prefix, so it reaches the last branch below: "*bill*"
    // becomes "%bill%" and is tried on print forms, PDF forms and stored attachments.
    if (StartsStr("*", item)) {
      pattern = StringReplace(item, "*", "%");
    } else {
      pattern = Trim(Copy(item, 4, 200));
      // An empty pattern adds no name condition to the query, so "p__*.pdf" lists the PDF forms of
      // the structure whatever their names.
      if (StartsStr("*", pattern) && (prefix == "w__" || prefix == "p__")) {
        pattern.clear();
      } else if (StartsStr("*", pattern) && prefix == "f__") {
        // For reports the extension still counts: "f__*.pdf" leaves the name open and asks for
        // output "pdf", while "f__*.*" leaves both open. The dot goes because qnfastlink holds
        // outputs without it.
        pattern.clear();
        output = ExtractFileExt(item);
        output = output == ".*" ? "" : WithoutDot(output);
      } else {
        // Name and output are split for the query: "f__sum*.pdf" gives the pattern "sum%" and the
        // output "pdf". Without an extension the output comes from the report's own definition.
        if (prefix == "f__") {
          output = ExtractFileExt(item);
          if (!output.empty())
            pattern = Qnpro->ExtractFilenameWithoutExtension(pattern);
          else
            output = Qnpro->GetFastReportFileExt(StructName, NameOf(item));
          output = output == ".*" ? "" : WithoutDot(output);
        }
        pattern = StringReplace(pattern, "*", "%");
      }
    }
    // Image patterns are resolved by the event and not by SQL. This comes before the LoadAttach
    // test, so images are gathered even when the caller brought the list of forms.
    if (prefix == "i__" || prefix == "r__") {
      Trace("Load Attachements i__ / r__ starts");
      if (recordMail) GatherImages(item, prefix == "i__" ? item : "", prefix == "r__" ? item : "");
      Trace("Load Attachements i__ / r__ ends");
      continue;
    }
    if (LoadAttach || structure.empty()) continue;
    if (prefix == "w__") {
      GetPrintFormsList("t" + structure, recordMail ? pattern : "", root);
    } else if (prefix == "p__") {
      GetPdfsList(structure, pattern, root);
    } else if (prefix == "f__") {
      GetFastReportsList(structure, pattern, output, root);
    } else if (prefix == "a__") {
      if (ChkAttach) AddAttachmentList(rowno, root, pattern);
    } else {
      GetPrintFormsList("t" + structure, recordMail ? pattern : "", root);
      GetPdfsList(structure, pattern, root);
      if (ChkAttach) AddAttachmentList(rowno, root, pattern);
    }
  }
}

// The image event answers a folder, a single file or nothing.
void TXSMTP::GatherImages(const std::string& item, const std::string& attached,
                          const std::string& referred) {
  // Without a handler the mail fails even though the record may have no images; an empty answer
  // from a handler means that there are none and is not an error.
  if (!OnGetImagesForAttachment) NoProducer(item);
  const std::string result = OnGetImagesForAttachment(attached, referred);
  if (result.empty()) return;
  // A result without an extension is taken for a folder. Under Compress the folder stays one
  // entry, which ZipFile packs into one archive; otherwise its files are added singly. What is
  // added here is also listed for deletion, so the event must answer copies made for the mail and
  // not the originals.
  if (ExtractFileExt(result).empty() && !Compress) {
    AddFolderFiles(result);
  } else if (FileList.IndexOf(result) < 0) {
    FileList.Add(result);
    DelFileList.Add(result);
  }
}

// Several image items can lead to the same folder. The check on FileList keeps a file from being
// attached twice.
void TXSMTP::AddFolderFiles(const std::string& folder) {
  const std::string dir = ExcludeTrailingPathDelimiter(folder);
  for (const std::string& name : FilesIn(dir)) {
    const std::string full = dir + "/" + name;
    if (FileList.IndexOf(full) >= 0) continue;
    FileList.Add(full);
    DelFileList.Add(full);
  }
}

bool TXSMTP::CheckAttachFiles() {
  Trace("Checking Attach files");
  if (StructName.empty() && AssTStruct.empty()) return false;
  const std::string name = StructType == "tstruct" ? StructName : AssTStruct;
  IXMLDocument def = Qnpro->GetStructure("tstructs", name, "", "");
  // A structure that does not exist reads as "<root/>": its missing header
  // fails the mail with the node list's index error.
  IXMLNode header = def->DocumentElement().ChildNodes()[0];
  // A missing a18, or a text other than "true" in any case, means that the record's stored
  // attachments are not looked up.
  IXMLNode a18 = header.ChildNodes().FindNode("a18");
  return a18 && LowerCase(a18.Text()) == "true";
}

// Each form is recorded twice: as a node, for IsFileInList to find, and in DelimFiles, which
// replaces the attach text when that holds a star. A caption "Invoice" gives "w__invoice" in both.
// Both are added to and not cleared, so several calls build one list.
void TXSMTP::GetPrintFormsList(const std::string& sname, const std::string& filter, IXMLNode node) {
  Trace("Getting PrintForms List");
  // The unique_ptr frees the dataset also when the query throws.
  std::unique_ptr<TXDS> d(Qnpro->dbm->GetXDS(nullptr));
  // The column goes through the SQL function held here and the value through LowerCase, so the
  // comparison does not depend on case.
  const std::string& L = gf().SQLLower;
  std::string sql = "select distinct caption,name,printdoctype from prints where " + L +
                    "(sname) = " + d->Quote(LowerCase(sname)) + " and blobno=1 ";
  if (!filter.empty())
    sql += "and " + L + "(name) like " + d->Quote(LowerCase(filter)) + " order by caption";
  else
    sql += " order by caption";
  d->SetSqlText(sql);
  d->open();
  for (; !d->eof(); d->next()) {
    const std::string value = "w__" + LowerCase(d->fieldbyname("caption")->AsString());
    node.AddChild(d->fieldbyname("name")->AsString()).SetText(value);
    DelimFiles += ";" + value;
  }
  d->close();
}

// Works as GetPrintFormsList does, with "p__" as the prefix that later leads to MakePdf.
void TXSMTP::GetPdfsList(const std::string& transid, const std::string& filter, IXMLNode node) {
  Trace("Getting PDFs List");
  std::unique_ptr<TXDS> d(Qnpro->dbm->GetXDS(nullptr));
  const std::string& L = gf().SQLLower;
  std::string sql = "select distinct caption,name from pdfprops where " + L + "(transid) = " +
                    d->Quote(LowerCase(transid));
  if (!filter.empty())
    sql += " and " + L + "(name) like " + d->Quote(LowerCase(filter)) + " order by caption";
  else
    sql += "order by caption";
  d->SetSqlText(sql);
  d->open();
  for (; !d->eof(); d->next()) {
    const std::string value = "p__" + LowerCase(d->fieldbyname("caption")->AsString());
    node.AddChild(d->fieldbyname("name")->AsString()).SetText(value);
    DelimFiles += ";" + value;
  }
  d->close();
}

void TXSMTP::GetFastReportsList(const std::string& transid, const std::string& filter,
                                const std::string& output, IXMLNode node) {
  Trace("Getting FastReports List");
  // A database without this table offers no reports; that is not an error and the mail goes on.
  if (!Qnpro->TableFound("qnfastlink")) {
    // No message box here: outside a service run the message goes to the trace.
    if (!gf().IsService) Trace("Qnfastlinktable not found");
    Trace("Getting FastReports List");
    return;
  }
  std::unique_ptr<TXDS> d(Qnpro->dbm->GetXDS(nullptr));
  const std::string& L = gf().SQLLower;
  std::string sql = "select distinct caption, output from qnfastlink where " + L + "(transid) = " +
                    L + "(:transid) ";
  if (!filter.empty()) sql += " and " + L + "(caption) like " + d->Quote(LowerCase(filter));
  if (!output.empty()) sql += " and " + L + "(output) =" + d->Quote(LowerCase(output));
  sql += " order by caption";
  d->Setbuffered(true);
  d->SetStatement(sql);
  // The structure goes in as parameter 0, the ":transid" of the statement, while filter and output
  // were put into the text as quoted literals.
  d->AssignParam(0, LowerCase(transid), "c");
  d->open();
  for (; !d->eof(); d->next()) {
    // Caption "Sales" with output "pdf" is listed as "f__sales.pdf". MakeReport later takes the
    // name apart again at the dot.
    const std::string name =
        d->fieldbyname("caption")->AsString() + "." + d->fieldbyname("output")->AsString();
    const std::string value = "f__" + LowerCase(name);
    node.AddChild(name).SetText(value);
    DelimFiles += ";" + value;
  }
  d->close();
}

// Stored attachments come from a folder when ZyvAttPath is set and otherwise from the structure's
// own table. For an iview mail the row's id is also left in RecId, so the call changes what later
// steps find there.
void TXSMTP::AddAttachmentList(int32_t rowno, IXMLNode node, const std::string& filter) {
  Trace("AddAttachmentList function starts");
  if (StructType == "iview" && AssTStruct.empty()) return;
  std::string structure = StructName;
  if (StructType != "tstruct") {
    RecId = RowRecordId(rowno);
    structure = AssTStruct;
  }
  Trace("Getting AttachmentList");
  if (!ZyvAttPath.empty()) {
    // The structure name becomes part of a path here and part of a table name below. Neither can
    // be protected by quoting, so it has to pass as an identifier first.
    RequireIdentifier(structure, "table");
    AddAttachFolderList(ZyvAttPath + "/" + structure + "/", node);
  } else {
    const std::string table = structure + "Attach";
    RequireIdentifier(table, "table");
    // The check runs on the trimmed id, which is also the text that goes into the SQL.
    RequireRecordId(Trim(RecId));
    std::unique_ptr<TXDS> d(Qnpro->dbm->GetXDS(nullptr));
    // Record ids are text in the attachment tables of some installations
    // and numbers in others: a quoted literal compares with both.
    std::string sql = "select filename from " + table + " where blobno=1 and recordid=" + d->Quote(Trim(RecId));
    if (!filter.empty())
      sql += " and " + gf().SQLLower + "(filename) like " + d->Quote(LowerCase(filter));
    d->SetSqlText(sql);
    d->open();
    for (; !d->eof(); d->next()) {
      const std::string value = "a__" + LowerCase(d->fieldbyname("filename")->AsString());
      node.AddChild("afn").SetText(value);
      DelimFiles += ";" + value;
    }
    d->close();
  }
  Trace("AddAttachmentList function ends");
}

// Files in the folder store are named by record id, a "-" and the attachment name. For record 12,
// "12-Plan.pdf" is listed as "a__Plan.pdf", while "123-Plan.pdf" is passed over because the "-" is
// part of the test. The case of the name is kept for opening the file later.
void TXSMTP::AddAttachFolderList(const std::string& folder, IXMLNode node) {
  const std::string id = Trim(RecId);
  RequireRecordId(id);
  const std::string dir = DataFilePath(gf(), folder);
  for (const std::string& file : FilesIn(dir)) {
    if (!StartsStr(id + "-", file)) continue;
    const std::string value = "a__" + file.substr(file.find('-') + 1);
    node.AddChild("afn").SetText(value);
    DelimFiles += ";" + value;
  }
}

// ---- producing the files -----------------------------------------------------------

IXMLNode TXSMTP::IsFileInList(const std::string& item) {
  // Names are compared in lower case and without extension, so "f__sales" in the attach text finds
  // "f__sales.pdf". The first match wins. The node is returned, not just a yes, because its text
  // has the listed spelling; an empty node means not found.
  if (!Attachxml) return IXMLNode();
  const std::string key = LowerCase(Qnpro->ExtractFilenameWithoutExtension(item));
  IXMLNodeList children = Attachxml->DocumentElement().ChildNodes();
  for (int i = 0; i < children.Count(); ++i) {
    IXMLNode n = children[i];
    const std::string value = n.Text();
    Trace(value);
    if (LowerCase(Qnpro->ExtractFilenameWithoutExtension(value)) == key) return n;
  }
  return IXMLNode();
}

void TXSMTP::SubmitAttachments(int32_t rowno) {
  Trace("Submitting attachments");
  if (Trim(attach).empty()) return;
  std::string list = Trim(attach);
  // Variables are filled in only when the text begins with ":"; a ":name" further on is left as it
  // is.
  if (StartsStr(":", attach)) list = Trim(SubstituteVariables(list, rowno));
  // With a star in the text, the expanded list takes its place. Plain files are not in that list
  // and are added here: attach "w__*;notes.txt" with the forms a and b listed gives
  // "w__a;w__b;notes.txt".
  if (list.find('*') != std::string::npos) {
    for (const std::string& part : Items(list)) {
      const std::string item = LowerCase(part);
      // Wildcards and prefixed items were expanded by the list step.
      const bool expanded = item.find('*') != std::string::npos || item.find("a__") != std::string::npos ||
                            item.find("w__") != std::string::npos || item.find("p__") != std::string::npos ||
                            item.find("f__") != std::string::npos;
      if (!expanded) DelimFiles += ";" + item;
    }
    list = DelimFiles;
  }
  if (StructType == "tstruct")
    SubmitRecordItems(list);
  else
    SubmitIviewItems(list, rowno);
  Trace("All files attached");
}

// The list is asked first, and the prefix counts only for items found there. What is neither
// listed nor an image item must be a file on disk.
void TXSMTP::SubmitRecordItems(const std::string& list) {
  for (const std::string& item : Items(list)) {
    if (const IXMLNode listed = IsFileInList(item)) {
      const std::string prefix = item.substr(0, 3);
      if (prefix == "p__")
        MakePdf(item, RecId);
      else if (prefix == "f__")
        MakeReport(item, RecId, "fast report ", "Fastreport ");
      else if (prefix == "a__")
        // The list keeps the case of names in the attachment folder; the
        // attach text is lower case by now.
        CopyAttachFile(NameOf(listed.Text()), StructName, RecId);
      else
        MakePrintDoc(item);
    } else if (StartsStr("i__", item) || StartsStr("r__", item)) {
      // Gathered by the list step.
    } else {
      Trace("Attaching file " + item);
      // PlainFile throws when the file is missing. The path is not put in DelFileList, because the
      // file is the user's and has to outlive the mail.
      const std::string path = PlainFile(item);
      FileList.Add(path);
    }
  }
}

// The page is written to the start folder under the structure's name and goes into FileList.
// DoAttachments attaches it later and zips it first when it is over kLargeHtml.
void TXSMTP::GenerateHtmlFile() {
  Trace("Generating HTML file");
  if (!sg) throw Exception("The iview of the mail has no result grid");
  TConvertStrGridToHTML html;
  // The iview's heading lines with their values escaped; headings a caller
  // set go as they stand.
  html.Heading1 = HtmlHeadingsSet ? HtmlHeading[0] : Heading1;
  html.Heading2 = HtmlHeadingsSet ? HtmlHeading[1] : Heading2;
  html.Heading3 = HtmlHeadingsSet ? HtmlHeading[2] : Heading3;
  html.iview = iview;
  html.QnProvider = Qnpro;
  html.StringGrid = gf().GridConvert(*sg);
  html.BorderSize = 0;
  html.QueryCaption = StructCaption;
  html.cols = cols;
  html.pivot = pivot;
  html.ColumnsDatatype = ColumnsDatatype;
  html.ForMail = true;
  const std::string file = PathName + StructName + ".htm";
  html.SaveAsHtmlFile(StructName, file);
  FileList.Add(file);
  DelFileList.Add(file);
}

// The export writes a DOCX package under the ".doc" name, which readers
// open by its content. A file it could not write is in its error log; the
// attachment of the missing file then fails the mail.
void TXSMTP::GenerateWordFile() {
  Trace("Generating Word File");
  TMSWord w;
  w.dbm = Qnpro ? Qnpro->dbm : nullptr;
  w.SG = sg;
  w.Head1 = Heading1;
  w.Head2 = Heading2;
  w.Head3 = Heading3;
  w.TransDesc = StructName;
  w.AlignList = &AlignList;
  w.ColNames = &ColNames;
  w.ForMail = true;
  // The export gets the name without an extension, while the entry in FileList needs the ".doc"
  // name under which the document is found afterwards.
  w.SaveFile = PathName + StructName;
  w.CopyIViewToWord();
  const std::string file = PathName + StructName + ".doc";
  FileList.Add(file);
  DelFileList.Add(file);
}

// Two roads lead to the message: produced files wait in FileList for DoAttachments, while plain
// files are attached at once and so need a message that already exists.
void TXSMTP::SubmitIviewItems(std::string list, int32_t rowno) {
  // SubmitAttachments can hand over a list with a leading separator, and the ">" test looks at the
  // very first character.
  if (StartsStr(";", list)) list.erase(0, 1);
  if (StartsStr(">", list)) {
    SubmitPrintForMail(list.substr(1), rowno);
    return;
  }
  for (const std::string& item : Items(list)) {
    // The list step has lower-cased the attach text by now, so the two fixed phrases are compared
    // in upper case.
    const std::string upper = UpperCase(item);
    if (upper == "IVIEW AS HTML") {
      GenerateHtmlFile();
      continue;
    }
    if (upper == "IVIEW AS WORDDOC") {
      GenerateWordFile();
      continue;
    }
    if (const IXMLNode listed = IsFileInList(item)) {
      // Read for any listed item, so a row without a record id fails the mail here before anything
      // is produced for the item.
      const std::string rowId = RowRecordId(rowno);
      const std::string prefix = item.substr(0, 3);
      if (prefix == "p__") {
        MakePdf(item, RecId);
      } else if (prefix == "f__") {
        MakeReport(item, RecId, "Fastreports ", "Fastreports ");
      } else if (prefix == "a__") {
        CopyAttachFile(NameOf(listed.Text()), AssTStruct, rowId);
      } else {
        const std::string form = NameOf(item);
        // A new list for each item: the event sees the four lines of this one document, unlike in
        // SubmitPrintForMail.
        TStringList docs;
        MakeRowDoc(item, form, AssTStruct, rowId, rowno, docs);
      }
    } else {
      Trace("Attaching File " + item);
      std::string path = PlainFile(item);
      // The index -100 tells ZipFile to leave FileList alone, as this file has no place in it; an
      // archive made here is still listed for deletion.
      if (Compress) path = ZipFile(path, -100);
      if (!path.empty()) AttachNow(path);
    }
  }
}

// ">" STRUCTURE;RECORDID;FORM;FORM...: every form of the row by the
// print-for-mail event, which gets one list that grows by four lines a form.
void TXSMTP::SubmitPrintForMail(const std::string& list, int32_t rowno) {
  // The first two places are positions: an empty one stays in its place.
  std::vector<std::string> parts;
  for (const std::string& part : SplitByChar(list, ';')) parts.push_back(Trim(part));
  const std::string first = parts.size() > 0 ? parts[0] : "";
  const std::string second = parts.size() > 1 ? parts[1] : "";
  TStringList docs;
  // For "ord;15;bill;label" the event runs twice: first with four lines for bill, then with eight,
  // the last four for label.
  for (size_t i = 2; i < parts.size(); ++i)
    if (!parts[i].empty()) MakeRowDoc(parts[i], parts[i], first, second, rowno, docs);
}

// The name is checked before a path is built from it, because that path is both written and later
// deleted. The file is listed for deletion before it is produced, so that a half-written one is
// removed even if the producer fails.
void TXSMTP::MakeRowDoc(const std::string& item, const std::string& form, const std::string& structure,
                        const std::string& recordid, int32_t rowno, TStringList& docs) {
  RequirePlainName(form);
  if (!OnPrintDocForMail) NoProducer(item);
  const std::string file = PathName + form;
  docs.Add(structure);
  docs.Add(recordid);
  docs.Add(form);
  docs.Add(file);
  Trace("Generating Print Document " + form);
  DelFileList.Add(file);
  Produce(file, [&] { OnPrintDocForMail(false, rowno, docs); });
  Trace("Attaching Print Document " + file);
  RequireFile(file, file);
  FileList.Add(file);
}

// The record mail's counterpart of MakeRowDoc, with the same order: check the name, list the file
// for deletion, produce it, make sure it exists, attach it.
void TXSMTP::MakePrintDoc(const std::string& item) {
  const std::string form = NameOf(item);
  RequirePlainName(form);
  if (!OnPrintDocForm) NoProducer(item);
  const std::string file = PathName + form;
  Trace("Generating Print Document " + form);
  DelFileList.Add(file);
  Produce(file, [&] { OnPrintDocForm(false, "R", form, file); });
  Trace("Attaching Print Document " + file);
  RequireFile(file, file);
  FileList.Add(file);
}

void TXSMTP::MakePdf(const std::string& item, const std::string& recordid) {
  const std::string form = NameOf(item);
  RequirePlainName(form);
  if (!OnPrintPDF && !OnPrintPDFaws) NoProducer(item);
  Trace("Generating PDF " + form);
  std::string file = PathName + "PDF/" + form;
  // The PDF producer writes under the name with ".pdf" added when missing.
  const std::string written = ContainsStr(LowerCase(file), ".pdf") ? file : file + ".pdf";
  DelFileList.Add(written);
  ForceDirectories(PathName + "PDF");
  // OnPrintPDF goes first when both handlers are set. It takes no record id, so the id is
  // converted only on the other road, where a text that is not a number fails the mail.
  if (OnPrintPDF) {
    Produce(written, [&] { OnPrintPDF(form, file); });
  } else {
    const int64_t id = StrToInt64(Trim(recordid));
    Produce(written, [&] { OnPrintPDFaws(id, form, file); });
  }
  Trace("Attaching PDF " + file);
  file = written;
  RequireFile(file, file);
  FileList.Add(file);
}

// The last two parameters only word the trace lines.
void TXSMTP::MakeReport(const std::string& item, const std::string& recordid, const std::string& generating,
                        const std::string& attaching) {
  std::string report = NameOf(item);
  RequirePlainName(report);
  // The extension must be read before it is cut from the name: "f__sales.pdf" gives the report
  // "sales" and ".pdf". Without one it comes from the report's definition.
  std::string ext = ExtractFileExt(report);
  if (!ext.empty())
    report = Qnpro->ExtractFilenameWithoutExtension(report);
  else
    ext = Qnpro->GetFastReportFileExt(StructName, report);
  if (!OnPrintPDF && !OnPrintPDFaws) NoProducer(item);
  Trace("Generating " + generating + report);
  std::string file, base;
  if (OnPrintPDF) {
    ForceDirectories(PathName + "FastAttachments");
    base = PathName + "FastAttachments/" + report;
    file = base + ext;
    DelFileList.Add(file);
    // A ".fr3" beside the output is listed as well; if the producer leaves none, the deletion
    // passes it over.
    DelFileList.Add(base + ".fr3");
    Produce(file, [&] { OnPrintPDF(report, base); });
    Trace("Attaching " + attaching + base);
  } else {
    base = PathName + "PDF/" + report;
    // This road gives a PDF, so the extension found above is not used here.
    file = base + ".pdf";
    DelFileList.Add(file);
    DelFileList.Add(base + ".fr3");
    ForceDirectories(PathName + "PDF");
    const int64_t id = StrToInt64(Trim(recordid));
    Produce(file, [&] { OnPrintPDFaws(id, report, PathName + report); });
    Trace("Attaching " + attaching + base);
  }
  RequireFile(file, file);
  FileList.Add(file);
}

void TXSMTP::CopyAttachFile(const std::string& filename, const std::string& structure,
                            const std::string& recordid) {
  Trace("Preparing Attach file " + filename);
  RequirePlainName(filename);
  RequireRecordId(Trim(recordid));
  std::string source, target;
  if (!ZyvAttPath.empty()) {
    RequireIdentifier(structure, "table");
    // For record 12, "Plan.pdf" is read from "12-Plan.pdf" and goes out under its plain name. The
    // file in the store is not listed for deletion; the copy in the start folder is.
    source = DataFilePath(gf(), ZyvAttPath + "/" + structure + "/" + Trim(recordid) + "-" + filename);
    target = PathName + ExtractFileName(filename);
  } else {
    std::string bytes;
    source = Qnpro->ViewAttachment(structure + "Attach", recordid, filename, bytes);
    target = PathName + ExtractFileName(source);
    if (SamePath(source, target)) {
      // Kept in memory up to the send: nothing goes through the start
      // folder, and a file of that name there is neither replaced nor
      // deleted.
      HeldFiles[target] = std::move(bytes);
      FileList.Add(target);
      return;
    }
    ForceDirectories(gf().StartPath);
    WriteStringToFile(source, bytes);
    DelFileList.Add(source);
  }
  RequireFile(source, filename);
  if (!SamePath(source, target) && !FileExists(target)) {
    std::error_code ec;
    // Listed before the copy starts, so that a partly copied file is removed as well.
    DelFileList.Add(target);
    fs::copy_file(ToLocalPath(source), ToLocalPath(target), ec);
    if (ec) throw Exception("Cannot copy the file " + source + " to " + target + ": " + ec.message());
  }
  // A file already under the name stays, and is not deleted after the send.
  FileList.Add(target);
}

// The column named after the associated table goes first: for AssPTable "orders" that is
// "ordersid", and "recordid" is used when there is no such column. A missing column and an empty
// cell end in the same error.
std::string TXSMTP::GetRowRecordId(int32_t rowno) {
  const std::string own = AssPTable + "id";
  const std::string value = !AssPTable.empty() && ColNames.IndexOf(own) >= 0 ? GetGridValue(own, rowno)
                                                                             : GetGridValue("recordid", rowno);
  if (value.empty()) {
    rStr = "Recordid column is not found";
    throw Exception(rStr);
  }
  return value;
}

std::string TXSMTP::GetGridValue(const std::string& colname, int32_t rowno) {
  const int index = ColNames.IndexOf(colname);
  if (index < 0 || !sg) return "";
  // Names are counted from 0 and their grid columns from 1: the name at index 0 is in column 1.
  return Trim(sg->Cells(index + 1, rowno));
}

// Ids in the grid may be formatted: "1,234" becomes "1234" and is then checked as a whole number.
std::string TXSMTP::RowRecordId(int32_t rowno) {
  const std::string id = Trim(gf().RemoveCommas(GetRowRecordId(rowno)));
  RequireRecordId(id);
  return id;
}

// Items arrive in lower case, so the user's spelling is restored before the path is built and
// tested; a case-sensitive file system would not find the file otherwise.
std::string TXSMTP::PlainFile(const std::string& item) {
  const std::string name = AsWritten(item);
  const std::string path = DataFilePath(gf(), name);
  if (!FileExists(path)) {
    rStr = "Cannot find file " + name;
    throw Exception(rStr);
  }
  return path;
}

std::string TXSMTP::AsWritten(const std::string& item) const {
  // The item has to be in lower case to match. If two written names differ only in case, the first
  // is taken; an item that came from a variable is not in the text and is returned as it is.
  for (const std::string& written : Items(AttachAsWritten))
    if (LowerCase(written) == item) return written;
  return item;
}

void TXSMTP::AttachNow(const std::string& file) {
  // The message exists only during the SMTP road, so attaching outside it is an error and not a
  // silent loss of the file.
  if (!MailMessage) throw Exception("Cannot attach the file " + file + ": no message is being written");
  MailMessage->Files.push_back(file);
}

// ---- attaching and compressing -----------------------------------------------------

void TXSMTP::DoAttachments() {
  Trace("Executing DoAttachments...");
  // The count can be taken once because compressing replaces entries in place and adds none.
  const int count = FileList.Count();
  try {
    for (int i = 0; i < count; ++i) {
      // Compressing and the size check of an iview page read the file.
      if (Compress || (!IsEmailClient && StructType == "iview")) WriteHeldFile(FileList[i]);
      if (Compress) {
        // ZipFile puts its result back at index i, so the entry read below is the archive.
        ZipFile(FileList[i], i);
      } else if (!IsEmailClient && StructType == "iview") {
        const std::string entry = FileList[i];
        const std::string ext = LowerCase(ExtractFileExt(entry));
        // A page of exactly 525000 bytes is not zipped. GetFileSize answers -1 for a file it
        // cannot read, so a missing page skips this step and is reported by RequireFile below.
        if ((ext == ".htm" || ext == ".html") && GetFileSize(entry) > kLargeHtml) {
          const std::string name = Qnpro->ExtractFilenameWithoutExtension(ExtractFileName(entry));
          const std::string archive = PathName + name + ".zip";
          ZipHtmlEntry(entry, archive);
          FileList[i] = archive;
          DelFileList.Add(archive);
        }
      }
      const std::string entry = FileList[i];
      // ZipFile leaves an empty entry for an empty folder; there is nothing to attach then.
      if (entry.empty()) continue;
      if (HeldFiles.find(entry) == HeldFiles.end()) RequireFile(entry, entry);
      AttachNow(entry);
    }
  } catch (const std::exception& e) {
    Trace(std::string("DoAttachments : ") + e.what());
    throw;
  }
}

void TXSMTP::WriteHeldFile(const std::string& path) {
  const auto held = HeldFiles.find(path);
  if (held == HeldFiles.end()) return;
  // The bytes are dropped only after the write succeeded. From then on the attachment is an
  // ordinary file that has to be deleted after the send.
  ForceDirectories(ExtractFilePath(path));
  WriteStringToFile(path, held->second);
  DelFileList.Add(path);
  HeldFiles.erase(held);
}

// The index chooses what happens to the result. From 0 up, it replaces that entry of FileList;
// with -100 the caller takes it from the return value; with another negative number the source
// file is deleted and the archive is not listed for deletion. ".zip" and ".rar" files come back
// unchanged.
std::string TXSMTP::ZipFile(const std::string& path, int32_t index) {
  Trace("ZipFile function starts");
  std::string result = path;
  const std::string ext = LowerCase(ExtractFileExt(path));
  if (ext == ".zip" || ext == ".rar") {
    // Sent as it is.
  } else if (!DirectoryExists(path)) {
    const std::string name = ExtractFileName(path);
    const std::string fileExt = ExtractFileExt(name);
    const std::string base = name.substr(0, name.size() - fileExt.size());
    // This is worked out before compressing so that an existing file can be refused in time:
    // "x/bill.pdf" is packed as "x/bill.zip".
    const std::string archive = ExtractFilePath(path) + base + ".zip";
    RequireFreshArchive(path, archive);
    result = ZipFileBeside(path);
    Trace("\"" + base + "\"" + fileExt + "  file was compressed SuccessFully.");
  } else if (gf().IsDirectoryEmpty(path)) {
    // An empty result tells the callers that there is nothing to send.
    result.clear();
  } else {
    // Without this, a path ending in "/" would give an empty folder name and an archive inside the
    // folder itself.
    const std::string dir = ExcludeTrailingPathDelimiter(path);
    const std::string name = ExtractFileName(dir);
    Trace(name + "  folder compressing .....");
    RequireFreshArchive(path, dir + ".zip");
    result = ZipFolder(dir);
    Trace(name + "  DIRECTORY was compressed SuccessFully.");
  }
  // Only an archive made here is deleted after the send: a ".zip" the
  // user named is the user's.
  const bool made = !result.empty() && result != path;
  if (index >= 0) {
    FileList[index] = result;
    if (made) DelFileList.Add(result);
  } else if (index == -100) {
    if (made) DelFileList.Add(result);
  } else if (!DirectoryExists(path)) {
    DeleteFile(path);
  }
  Trace("ZipFile function ends");
  return result;
}

// Packs "bill.htm" into "bill.zip" in the start folder for the name "bill". It adds nothing to
// FileList or DelFileList, so the caller has to list the archive.
void TXSMTP::ZipHtmlFile(const std::string& name) {
  ZipHtmlEntry(PathName + name + ".htm", PathName + name + ".zip");
}

void TXSMTP::ZipHtmlEntry(const std::string& file, const std::string& archive) {
  RequireFreshArchive(file, archive);
  // The page is stored under its bare file name, so the archive shows none of the folders it came
  // from.
  ZipFileAs(file, archive, ExtractFileName(file));
}

// An archive is deleted after the send: a file of that name that this mail
// did not make is never replaced.
void TXSMTP::RequireFreshArchive(const std::string& source, const std::string& archive) {
  // An archive listed in DelFileList was made by this object, so a later send of the same object
  // may write it again.
  if (FileExists(archive) && DelFileList.IndexOf(archive) < 0)
    throw Exception("Cannot compress " + source + ": the file " + archive + " exists already");
}

int64_t TXSMTP::GetFileSize(const std::string& path) {
  std::error_code ec;
  // The error_code form does not throw. Its failure value would be a huge positive number, so the
  // error is turned into -1 here.
  const auto size = fs::file_size(ToLocalPath(path), ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// After SubmitAttachments has expanded a star, this also holds the plain file items added there.
const std::string& TXSMTP::AttachmentNames() const { return DelimFiles; }

// After DoAttachments under Compress, the entries are the archives and no longer the files they
// were made from.
const TStringList& TXSMTP::AttachFiles() const { return FileList; }
