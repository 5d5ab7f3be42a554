// The application properties of the project (the props of row "app" of
// "qnprops"), loaded into the context right after connecting.
#include <memory>

#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"

namespace {

// A copy of the element in a document of its own, so that changing the copy
// leaves the application document alone (and the other way round).
IXMLNode OwnCopy(const IXMLNode& n) {
  IXMLDocument doc = NewXMLDocument();
  doc->SetDocumentElement(n);
  return doc->DocumentElement();
}

IXMLNode FirstChildElement(const IXMLNode& n) {
  IXMLNodeList children = n.ChildNodes();
  for (int i = 0; i < children.Count(); ++i)
    if (children[i].NodeType() == ntElement) return children[i];
  return IXMLNode();
}

std::string TextOf(const IXMLNode& n) { return n ? n.Text() : std::string(); }

// The property element under envvar; a missing one is added, empty, to the
// document in memory.
std::string EnvVar(IXMLNode& envvar, const std::string& name) {
  return envvar.ChildNode(name).Text();
}

// A financial-year date: day, month and year stand at characters 1-2, 4-5
// and 7-10 of the stored text, whatever separators it uses; an empty text
// gives the date of the connect.
TDateTime FinYearDate(const std::string& text, TDateTime serverTime) {
  if (text.empty()) return static_cast<double>(static_cast<int64_t>(serverTime));
  auto part = [&](size_t from, size_t len) {
    return StrToInt(from < text.size() ? text.substr(from, len) : std::string());
  };
  return EncodeDate(part(6, 4), part(3, 2), part(0, 2));
}

}  // namespace

void TDBManager::SetDefaults() {
  AppPropsRead = false;
  if (gf->dbmflag == "bbydep") return;
  std::unique_ptr<TXDS> control = std::make_unique<TXDS>("control", nullptr, Connection, gf);

  std::string text;
  ReadMemo("props", "qnprops", gf->SQLLower + "(name)='app'", text);
  AppProps = Trim(text);
  AppPropsRead = true;
  gf->AppXML = LoadXMLData(AppProps.empty() ? "<root/>" : AppProps);
  IXMLNode root = gf->AppXML->DocumentElement();

  if (IXMLNode first = FirstChildElement(root)) {
    gf->GlobalProps = OwnCopy(first);
    if (IXMLNode mail = first.ChildNodes().FindNode("mail")) gf->mailprops = OwnCopy(mail);
  }
  if (Connection->DbType == "ms sql" && root.HasAttribute("unicode"))
    gf->MsSql_Unicode_Char = LowerCase(root.Attribute("unicode")) == "yes" ? "N" : "";

  IXMLNode props = root.ChildNodes().FindNode("props");
  if (!props) return;

  IXMLNode ro = props.ChildNodes().FindNode("readonlyprops");
  gf->ReadOnly_FontColor = ro ? ro.Attribute("readonly_fontcolor") : "";
  gf->ReadOnly_BgColor = ro ? ro.Attribute("readonly_bgcolor") : "";
  if (Trim(gf->ReadOnly_FontColor).empty()) gf->ReadOnly_FontColor = "clBlack";
  if (Trim(gf->ReadOnly_BgColor).empty()) gf->ReadOnly_BgColor = "clWindow";

  // Only the exact "F" turns the offer off: stored texts of other writers use it so.
  gf->ShowChangePwd = TextOf(props.ChildNodes().FindNode("showchngpwd")) != "F";

  IXMLNode envvar = props.ChildNode("envvar");
  const std::string siteno = EnvVar(envvar, "siteno");
  Connection->SiteNo = siteno.empty() ? 1 : StrToInt(Trim(siteno));
  gf->_MainCurr = EnvVar(envvar, "currency");
  gf->_Millions = EnvVar(envvar, "millions");
  gf->Millions = LowerCase(gf->_Millions) == "t";
  gf->PostAutoGen = LowerCase(EnvVar(envvar, "postauto")) == "t";
  gf->ShortDateFormat.DecimalSeparator = '.';
  gf->finyrst = FinYearDate(EnvVar(envvar, "finyrst"), ServerDateTime);
  gf->finyred = FinYearDate(EnvVar(envvar, "finyred"), ServerDateTime);

  gf->SiteNo = Connection->SiteNo;
  gf->SetConnectVariables();

  const std::string oraFrom = EnvVar(envvar, "oraerrfrom");
  gf->OraErrFrom = oraFrom.empty() ? 0 : StrToFloat(oraFrom);
  const std::string oraTo = EnvVar(envvar, "oraerrto");
  gf->OraErrTo = oraTo.empty() ? 0 : StrToFloat(oraTo);

  if (EnvVar(envvar, "cursep") == ".") gf->CurrencySeparator = ".";
  gf->ZyvGetLocaleInfo();

  if (IXMLNode pwd = props.ChildNodes().FindNode("pwdsetting")) {
    auto number = [&](const char* name, int32_t& field) {
      const std::string v = TextOf(pwd.ChildNodes().FindNode(name));
      if (!v.empty()) field = StrToInt(Trim(v));
    };
    number("maxlogintry", gf->pwdmaxlogintry);
    number("pwdexpdays", gf->pwdexpdays);
    number("pwdalertdays", gf->pwdalterdays);
    number("pwdminchars", gf->pwdminchars);
    number("pwdprevnos", gf->pwdprevnos);
    if (LowerCase(TextOf(pwd.ChildNodes().FindNode("ispwdalphanum"))) == "t") gf->pwdalphanum = true;
  }

  gf->GlobalSerialNo = 1;

  control->SetSqlText("SELECT Constraint_Name FROM QNCONSTRAINTS where 1=2");
  try {
    control->open();
    gf->QnConstraintExist = control->Active();
  } catch (const Exception& e) {
    gf->LogError("uDBManager", "SetDefaults", e.Message());
    gf->QnConstraintExist = false;
  }
  control->close();
}
