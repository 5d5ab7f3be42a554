// User profiles (a document and a picture per user, over rows numbered by
// blobno) and the mail settings of the application properties "app".
//
// The profile document names its picture file itself, so the picture is
// read only from a regular file of the folders a run may use; the copies
// handed back are written into the start folder under the user's name.

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/uPaths.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// Stores and returns a user's profile document with its picture, and the mail part of the
// application's properties. Saving writes the document first and the picture second, both placed
// by the lowered user name; reading copies them back to files and adds the picture's file name to
// the answer. The two sides meet in the attribute imgfileext, which gives the picture's copy its
// extension. The mail methods share the names below, so GetAppProps reads the same elements
// SetAppProps writes.
const char* const kMailValues[] = {"host", "port", "userid", "password"};

// The text after the last "." of the file's name; "" without one.
std::string ExtensionOf(const std::string& path) {
  // The folder part goes first, so a dot in a folder name does not count: "a.b/photo" gives "",
  // "me.tar.gz" gives "gz".
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

IXMLDocument ErrorDocument(const std::string& message) {
  IXMLDocument doc = LoadXMLData("<error/>");
  doc->DocumentElement().SetText(message);
  return doc;
}

IXMLNode ChildOrAdded(IXMLNode parent, const std::string& name) {
  IXMLNode c = parent.ChildNodes().FindNode(name);
  return c ? c : parent.AddChild(name);
}

}  // namespace

// ---- profiles ----------------------------------------------------------------------

std::string TQnProvider::SaveUserProfile(const std::string& profilefile) {
  namespace fs = std::filesystem;
  try {
    const std::string profile = DataFilePath(gf(), profilefile);
    if (profile.empty() || !FileExists(profile)) return profilefile + " does not exists";
    const std::string where = gf().SQLLower + "(username) = " + x->Quote(LowerCase(gf().username));
    x->Submit("username", gf().username, "c");
    // The row has to be there before the document, which the writes below place by the same
    // condition.
    x->AddOrEdit("qnuserprofile", where);

    IXMLDocument doc = LoadXMLData(ReadFileToString(profile));
    IXMLNode root = doc->DocumentElement();
    const std::string imagefile = root.Attribute("imagefile");
    std::string picture;
    if (!imagefile.empty()) {
      // A picture that cannot be used does not stop the save: picture is emptied and the profile
      // is stored without it.
      try {
        picture = DataFilePath(gf(), imagefile);
        std::error_code ec;
        // symlink_status looks at the path the document names and does not follow a link; status
        // does follow it, so it alone could not tell a link from its target. With ec passed, a
        // missing file is an answer and not an exception.
        const bool link = fs::is_symlink(fs::symlink_status(ToLocalPath(imagefile), ec));
        if (link || !fs::is_regular_file(fs::status(picture, ec))) {
          // A file that is simply missing leaves no trace line; one that exists but is a link or
          // not a regular file does.
          if (link || fs::exists(fs::symlink_status(ToLocalPath(imagefile), ec)))
            gf().Trace("Image file refused : " + imagefile);
          picture.clear();
        }
      } catch (const Exception&) {
        gf().Trace("Image file refused : " + imagefile);
        picture.clear();
      }
    }

    // The reader names the picture's copy by this extension.
    const std::string ext = ExtensionOf(picture);
    // The new attribute exists only in doc, so the document is stored from memory here; otherwise
    // the file goes in as it is. An imgfileext already present is kept.
    if (!picture.empty() && !root.HasAttribute("imgfileext") && !ext.empty()) {
      root.SetAttribute("imgfileext", ext);
      dbm->WriteMemoValue("userprofile", "qnuserprofile", where, doc->XML());
    } else {
      dbm->WriteMemo("userprofile", "qnuserprofile", where, profile);
    }
    gf().Trace("Profile Updated");

    // Without a picture the rows of qnuserprofileimage stay as they are.
    if (!picture.empty()) {
      x->Submit("username", gf().username, "c");
      x->AddOrEdit("qnuserprofileimage", where);
      dbm->WriteBlob("userimage", "qnuserprofileimage", where, picture);
      gf().Trace("Image Updated for Profile");
    }
    x->close();
    return "done";
  } catch (const std::exception& e) {
    x->ClearEdit();
    x->close();
    gf().Trace(std::string("Error - ") + e.what());
    return e.what();
  }
}

IXMLDocument TQnProvider::GetUserProfile() {
  try {
    const std::string copy = StartFolderFile("GetUserProfile", gf().username + ".xml");
    const std::string where = gf().SQLLower + "(username) = " + x->Quote(LowerCase(gf().username));
    dbm->ReadMemo("userprofile", "qnuserprofile", where, copy);
    IXMLDocument doc = LoadXMLData(ReadFileToString(copy));
    x->close();
    x->SetSqlText("select " + gf().SqlNull + "(count(*),0) cnt from qnuserprofileimage where " + where);
    x->open();
    int64_t count = 0;
    if (!x->eof()) TryStrToInt64(Trim(x->fieldbyname("cnt")->AsString()), count);
    x->close();
    if (count > 0) {
      IXMLNode root = doc->DocumentElement();
      std::string ext = root.Attribute("imgfileext");
      // The extension comes from the stored document and becomes part of a file name, so one with
      // a separator or ".." is dropped: "png" gives "anna.png", "../x" gives "anna.".
      if (ext.find('\\') != std::string::npos || ext.find('/') != std::string::npos || ext.find("..") != std::string::npos)
        ext.clear();
      const std::string picture = StartFolderFile("GetUserProfile", gf().username + "." + ext);
      dbm->ReadBlob("userimage", "qnuserprofileimage", where, picture);
      // Set on the answer alone; neither the stored document nor the XML copy has it.
      root.SetAttribute("imgfilename", picture);
    }
    return doc;
  } catch (const std::exception& e) {
    x->close();
    return ErrorDocument(e.what());
  }
}

// ---- the application's mail settings --------------------------------------------------

std::string TQnProvider::SetAppProps(IXMLNode enode) {
  // The whole document is loaded and only its mail element changed, so other properties survive
  // the save.
  try {
    gf().Trace("Saving Application Properties");
    IXMLDocument doc = GetStructure("qnprops", "app", "app", "");
    IXMLNode mail = ChildOrAdded(ChildOrAdded(doc->DocumentElement(), "props"), "mail");
    for (const char* name : kMailValues) {
      // A value not given is written as empty: a request holding just host clears port, userid and
      // password, and a null request clears all four.
      const IXMLNode given = enode ? enode.ChildNodes().FindNode(name) : IXMLNode();
      ChildOrAdded(mail, name).SetText(given ? given.Text() : std::string());
    }
    const std::string stamp = gf().ConvertToDBDateTime(dbm->Connection->DbType, dbm->GetServerDateTime());
    const std::string where = "name =" + x->Quote("app");
    RunInTransaction([&] {
      x->close();
      x->SetSqlText("select count(*) as cnt from qnprops where " + where);
      x->open();
      const bool stored = !x->eof() && Trim(x->fieldbyname("cnt")->AsString()) != "0";
      x->close();
      x->Submit("name", "app", "c");
      x->Submit("updatedon", stamp, "c");
      x->Submit("updusername", gf().username, "c");
      // A new row is the document's first; stored rows keep their numbers.
      if (!stored) x->Submit("blobno", "1", "n");
      x->AddOrEdit("qnprops", where);
      // Spread over the rows as the document's size asks: every reader
      // joins them in blobno order.
      dbm->WriteMemoValue("props", "qnprops", where, doc->XML());
    });
    x->close();
    return "done";
  } catch (const std::exception& e) {
    x->ClearEdit();
    x->close();
    throw Exception(e.what());
  }
}

IXMLDocument TQnProvider::GetAppProps() {
  try {
    gf().Trace("Getting Application Properties");
    IXMLDocument answer = LoadXMLData("<root></root>");
    IXMLNode row = answer->DocumentElement().AddChild("row");
    row.SetAttribute("caption", "Mail Settings");
    IXMLDocument doc = GetStructure("qnprops", "app", "app", "");
    const IXMLNode props = doc->DocumentElement().ChildNodes().FindNode("props");
    const IXMLNode mail = props ? props.ChildNodes().FindNode("mail") : IXMLNode();
    // With no mail element stored, the row has its caption and no value elements; once there is
    // one, a missing value comes as an empty element.
    if (!mail) return answer;
    for (const char* name : kMailValues) {
      const IXMLNode value = mail.ChildNodes().FindNode(name);
      row.AddChild(name).SetText(value ? value.Text() : std::string());
    }
    return answer;
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}
