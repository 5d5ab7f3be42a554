// The file transfer tasks (FTP) and the web-service call "xcall".

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "platform/net/Curl.h"
#include "platform/net/Ftp.h"
#include "platform/net/Http.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "runner/uDoCoreAction.h"
#include "transaction/UGelmarEVAL.h"

namespace {

const char* const kFtpDetails = "Provided FTP Details not correct... Please check and try again...";

// A missing child and an empty one both give an empty string, so the callers' empty() tests catch
// the two cases alike.
std::string ChildText(IXMLNode node, const std::string& name) {
  IXMLNode c = node.ChildNodes().FindNode(name);
  return c ? c.Text() : std::string();
}

// ---- FTP ----------------------------------------------------------------------------

// The engine's client for one task: it logs out and closes the connection
// when the task ends, whatever way it ends.
std::unique_ptr<TFtpClient> Login(const std::string& host, const std::string& user,
                                  const std::string& password) {
  // The unique_ptr owns the client before Connect runs, so a connection that throws still destroys
  // it, and the exception goes on to the calling task's handler.
  auto ftp = std::make_unique<TFtpClient>();
  ftp->Host = host;
  ftp->Username = user;
  ftp->Password = password;
  ftp->Connect();
  return ftp;
}

// ---- SOAP ----------------------------------------------------------------------------

const char* const kSoapEnvelope = "http://schemas.xmlsoap.org/soap/envelope/";

std::string LocalName(const IXMLNode& n) {
  // The search is from the right and the name is cut after the colon: "soap:Body" gives "Body",
  // and a name without a prefix comes back whole.
  const std::string name = n.NodeName();
  const size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The first child element of n with that local name (any prefix), and when
// attr is given, with that attribute value.
IXMLNode ChildLocal(const IXMLNode& n, const std::string& local, const std::string& attr = "",
                    const std::string& value = "") {
  const IXMLNodeList list = n.ChildNodes();
  for (int i = 0; i < list.Count(); ++i) {
    IXMLNode c = list[i];
    // Text and comment nodes are passed over as well, so whitespace between elements does not
    // matter. No match gives an empty node, which callers must test before using it.
    if (c.NodeType() != ntElement || LocalName(c) != local) continue;
    if (attr.empty() || c.Attribute(attr) == value) return c;
  }
  return IXMLNode();
}

// The first element with that local name at any depth below n.
IXMLNode FindLocal(const IXMLNode& n, const std::string& local) {
  const IXMLNodeList list = n.ChildNodes();
  for (int i = 0; i < list.Count(); ++i) {
    IXMLNode c = list[i];
    if (c.NodeType() != ntElement) continue;
    if (LocalName(c) == local) return c;
    // The walk goes depth first: a match nested inside an earlier sibling wins over a later
    // sibling that matches at this level.
    if (IXMLNode d = FindLocal(c, local)) return d;
  }
  return IXMLNode();
}

bool IsHttpUrl(const std::string& s) {
  const std::string low = LowerCase(s);
  return low.compare(0, 7, "http://") == 0 || low.compare(0, 8, "https://") == 0;
}

IXMLDocument ReadWsdl(TGeneralFunctions& gf, const std::string& wsdl) {
  if (Trim(wsdl).empty()) throw Exception("No WSDL location is given for the web-service call");
  if (!IsHttpUrl(wsdl)) {
    std::string path = wsdl;
    if (LowerCase(path).compare(0, 7, "file://") == 0) path = path.substr(7);
    path = DataFilePath(gf, path);
    if (!FileExists(path)) throw Exception("The WSDL file " + wsdl + " does not exist");
    return LoadXMLDocument(path);
  }
  THttpClient http;
  const THttpResponse r = http.Get(wsdl);
  // Only status 200 is accepted, so the body of an error page is never parsed as a WSDL.
  if (r.Status != 200)
    throw Exception(
        "The WSDL " + wsdl + " could not be read: " +
        (r.StatusLine.empty() ? "HTTP status " + std::to_string(r.Status) : r.StatusLine));
  return LoadXMLData(r.Body);
}

// The SOAP address of the port "ServiceSoap" of the service "Service".
std::string ServiceAddress(const IXMLDocument& wsdl, const std::string& where) {
  IXMLNode root = wsdl->DocumentElement();
  // Each step looks only if the one before found something, so a missing service, port or address
  // element, or an empty location, all end in the one error below.
  IXMLNode service = root ? ChildLocal(root, "service", "name", "Service") : IXMLNode();
  IXMLNode port = service ? ChildLocal(service, "port", "name", "ServiceSoap") : IXMLNode();
  IXMLNode address = port ? ChildLocal(port, "address") : IXMLNode();
  const std::string location = address ? address.Attribute("location") : std::string();
  if (location.empty())
    throw Exception("The WSDL " + where +
                    " has no address for the port ServiceSoap of the service Service");
  if (!IsHttpUrl(location))
    throw Exception("The address " + location + " of the web service is not an HTTP address");
  return location;
}

// The document-literal message of XCallMain(a).
std::string XCallEnvelope(const std::string& ns, const std::string& a) {
  // The request travels as the text of the element a, not as child elements. The xmlns set on
  // XCallMain is the default namespace for what is inside it, so a needs no prefix.
  IXMLDocument doc = NewXMLDocument();
  IXMLNode env = doc->AddChild("soap:Envelope");
  env.SetAttribute("xmlns:soap", kSoapEnvelope);
  env.SetAttribute("xmlns:xsd", "http://www.w3.org/2001/XMLSchema");
  env.SetAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  IXMLNode call = env.AddChild("soap:Body").AddChild("XCallMain");
  call.SetAttribute("xmlns", ns);
  call.AddChild("a").SetText(a);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + doc->XML();
}

// The text of XCallMainResult, or the fault's faultstring raised.
std::string XCallAnswer(const THttpResponse& r) {
  IXMLDocument doc;
  // The HTTP status is not tested here, because SOAP 1.1 sends its faults with status 500 and the
  // fault text is worth more than the status. The status is reported only when the body cannot be
  // parsed.
  try {
    doc = LoadXMLData(r.Body);
  } catch (const std::exception&) {
    throw Exception(
        "The web service answered " +
        (r.StatusLine.empty() ? "HTTP status " + std::to_string(r.Status) : r.StatusLine) +
        " without a SOAP message");
  }
  IXMLNode env = doc->DocumentElement();
  IXMLNode body = env ? ChildLocal(env, "Body") : IXMLNode();
  if (!body) throw Exception("The answer of the web service has no SOAP body");
  // The fault is looked for before the response, so the caller gets the service's own text and not
  // the complaint about a missing XCallMainResponse.
  if (IXMLNode fault = ChildLocal(body, "Fault")) {
    IXMLNode text = ChildLocal(fault, "faultstring");
    throw Exception(text ? text.Text() : std::string("The web service answered with a fault"));
  }
  IXMLNode response = ChildLocal(body, "XCallMainResponse");
  if (!response) throw Exception("The answer of the web service holds no XCallMainResponse");
  // A response without a result element counts as an empty answer, not as an error.
  IXMLNode result = FindLocal(response, "XCallMainResult");
  return result ? result.Text() : std::string();
}

}  // namespace

std::string TDoCoreAction::FtpParam(IXMLNode node, const std::string& name) {
  const std::string s = ChildText(node, name);
  // A colon anywhere in the text, not only in front, sends the whole text through GetParamValue;
  // text without one is used literally.
  return s.find(':') == std::string::npos ? s : GetParamValue(s);
}

std::string TDoCoreAction::doFtpJob(IXMLNode n) {
  const std::string address = ChildText(n, "ftpaddress");
  const std::string user = ChildText(n, "username");
  const std::string password = ChildText(n, "password");
  // Only the two paths may be parameters; the address, user and password are taken literally from
  // the node.
  const std::string spath = FtpParam(n, "sfilepath");
  const std::string tpath = FtpParam(n, "tfilepath");
  const std::string load = ChildText(n, "Load");
  const std::string del = ChildText(n, "delete");
  if (address.empty() || user.empty() || password.empty() || spath.empty() || tpath.empty() ||
      load.empty())
    return kFtpDetails;
  std::string result;
  if (LowerCase(load) == "upload") {
    // FileOut and FileIn return an empty string on success and the error text otherwise, so the
    // success message is filled in only when nothing came back. The load word is matched in any
    // case, while the delete flag must be exactly "True".
    result = FileOut(address, user, password, spath, tpath, del);
    if (result.empty()) result = "File uploaded successfully";
  } else if (LowerCase(load) == "download") {
    result = FileIn(address, user, password, spath, tpath, del);
    if (result.empty()) result = "File downloaded successfully";
  }
  return result;
}

std::string TDoCoreAction::FileOut(const std::string& urlname, const std::string& uname,
                                   const std::string& pword, const std::string& spath,
                                   const std::string& tpath, const std::string& fDel) {
  Error_msg.clear();
  std::string result;
  try {
    const std::string local = DataFilePath(*gf_, spath);
    // This is tested before Login, so a missing local file costs no connection.
    if (!FileExists(local)) throw Exception("File " + spath + " does not exist");
    std::unique_ptr<TFtpClient> ftp = Login(urlname, uname, pword);
    ftp->Put(local, tpath);
    ftp->Disconnect();
    // The local file goes only after Put and Disconnect have returned; an exception from either
    // skips the deletion. If the deletion fails, the task reports an error although the upload
    // stands.
    if (fDel == "True" && !DeleteFile(local))
      throw Exception("File " + spath + " was uploaded but could not be deleted");
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("FileOut", Error_msg);
    result = Error_msg;
    // Error_msg is emptied again after logging, so the caller learns of the failure from the
    // returned text alone.
    Error_msg.clear();
  }
  return result;
}

std::string TDoCoreAction::FileIn(const std::string& urlname, const std::string& uname,
                                  const std::string& pword, const std::string& spath,
                                  const std::string& tpath, const std::string& fDel) {
  Error_msg.clear();
  std::string result;
  try {
    const std::string local = DataFilePath(*gf_, tpath);
    std::unique_ptr<TFtpClient> ftp = Login(urlname, uname, pword);
    // The client writes the local file only once the whole file has come,
    // so the server's copy is never deleted before that.
    ftp->Get(spath, local);
    // The deletion needs the session still open, hence its place before Disconnect. If it throws,
    // the error text is returned although the local file has already been written.
    if (fDel == "True") ftp->Delete(spath);
    ftp->Disconnect();
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("FileIn", Error_msg);
    result = Error_msg;
    Error_msg.clear();
  }
  return result;
}

std::string TDoCoreAction::doftpfiledel(IXMLNode n) {
  const std::string address = ChildText(n, "ftpaddress");
  const std::string user = ChildText(n, "username");
  const std::string password = ChildText(n, "password");
  const std::string folder = FtpParam(n, "sfilepath");
  const std::string file = FtpParam(n, "filename");
  if (address.empty() || user.empty() || password.empty() || folder.empty() || file.empty())
    return kFtpDetails;
  try {
    std::unique_ptr<TFtpClient> ftp = Login(address, user, password);
    // Folder and name are joined with nothing between them, so the folder must end in its
    // separator: "/out/" and "a.txt" give "/out/a.txt", but "/out" gives "/outa.txt".
    ftp->Delete(folder + file);
    ftp->Disconnect();
  } catch (const std::exception& e) {
    LogError("doftpfiledel", e.what());
    return e.what();
  }
  // Success is an empty string here, not a message as in doFtpJob.
  return "";
}

std::string TDoCoreAction::doftpfoldercreate(IXMLNode n) {
  const std::string address = ChildText(n, "ftpaddress");
  const std::string user = ChildText(n, "username");
  const std::string password = ChildText(n, "password");
  const std::string folder = FtpParam(n, "sfilepath");
  const std::string made = FtpParam(n, "foldername");
  if (address.empty() || user.empty() || password.empty() || folder.empty() || made.empty())
    return kFtpDetails;
  try {
    std::unique_ptr<TFtpClient> ftp = Login(address, user, password);
    // The new folder is made relative to the directory changed to, so unlike in doftpfiledel no
    // trailing separator is needed. If ChangeDir throws, nothing is created.
    ftp->ChangeDir(folder);
    ftp->MakeDir(made);
    ftp->Disconnect();
  } catch (const std::exception& e) {
    LogError("doftpfoldercreate", e.what());
    return e.what();
  }
  return "";
}

std::string TDoCoreAction::doXCall(IXMLNode n, int32_t /*npos*/, const std::string& /*rowid*/) {
  std::string result;
  Error_msg.clear();
  std::string request;
  try {
    HTTPRIO1 = std::make_shared<THttpClient>();
    const std::string wsdl = ChildText(n, "name");
    // The request is taken from the first child element of the node, whatever its name, so that
    // element must stand before "name".
    IXMLNode p = n.ChildNodes().First();
    while (p && p.NodeType() != ntElement) p = p.NextSibling();
    if (p) {
      // The count of child nodes is only an upper bound for the numbers tried. The pieces are
      // joined by number, not by document order, and numbering must start at l0: with three
      // children l1 to l3, only l0 to l2 are read and l3 is lost. A number that is missing adds
      // nothing.
      const int k = p.ChildNodes().Count();
      for (int i = 0; i < k; ++i) request += ChildText(p, "l" + std::to_string(i));
    }
    IXMLDocument doc = LoadXMLData(request);
    // Only direct children of the request's root are looked at; variables deeper down are not
    // replaced.
    const IXMLNodeList children = doc->DocumentElement().ChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
      IXMLNode c = children[i];
      // Only a child that holds text alone can name a variable; one with
      // elements inside is sent as it stands.
      if (c.NodeType() != ntElement || !c.IsTextElement()) continue;
      const std::string text = c.Text();
      // The colon is dropped before the lookup: ":cust" asks the parser for "cust". Empty text
      // compares unequal and stays as it is.
      if (text.compare(0, 1, ":") == 0) c.SetText(CoreParser->GetVarValue(text.substr(1)));
    }
    // Line breaks are taken out of the serialized text as a whole, so those inside values
    // disappear too, with no space put in their place.
    request = StringReplace(StringReplace(doc->XML(), "\r", ""), "\n", "");

    IXMLDocument description = ReadWsdl(*gf_, wsdl);
    const std::string address = ServiceAddress(description, wsdl);
    // The registry entry wins over the WSDL's targetNamespace, which is used only when the entry
    // is empty.
    std::string ns = gf_->GetRegistry("xcallnamespace");
    if (ns.empty()) ns = description->DocumentElement().Attribute("targetNamespace");
    if (ns.empty())
      throw Exception(
          "The namespace of the web service is not known: neither qnprops.xml "
          "(xcallnamespace) nor the WSDL " +
          wsdl + " gives it");
    // The SOAPAction is the namespace followed directly by the method name, so the namespace must
    // bring its own closing separator. The same value goes into the envelope, which keeps header
    // and body in agreement.
    const THttpResponse r = HTTPRIO1->Post(
        address, XCallEnvelope(ns, request),
        {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"" + ns + "XCallMain\""});
    // XCallAnswer also serves as the check for faults, which it throws. The answer itself is only
    // traced; on success the method returns an empty string.
    const std::string answer = XCallAnswer(r);
    Trace("XCall Value : " + answer);
  } catch (const std::exception& e) {
    Error_msg = e.what();
    LogError("doXCall", Error_msg);
    result = Error_msg;
    Error_msg.clear();
  }
  return result;
}
