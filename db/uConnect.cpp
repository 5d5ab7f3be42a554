/*
 * Keeps the database connection records and the XML definitions they are filled from. The
 * constructor loads the definition file from the current directory or creates an empty one.
 * AddConnection fills a new record from its definition and creates its driver, while RemoteConnect
 * adds a record with little more than a name. Both leave the chosen record in Connection, which
 * only points into Connections, the owner.
 */
#include "db/uConnect.h"

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

// The match is exact, so dbType must be in lower case, as AddConnection passes it. Any other text,
// the empty one included, gets ODBC.
std::unique_ptr<TSqlConnection> CreateDriverConnection(const std::string& dbType) {
  if (dbType == "postgre") return CreatePostgresConnection();
  if (dbType == "mysql") return CreateMariaDBConnection();
  return CreateOdbcConnection();
}

namespace {

std::string ChildText(IXMLNode def, const char* name) {
  IXMLNode n = def.ChildNodes().FindNode(name);
  return n ? n.Text() : "";
}

}  // namespace

TPConnect::TPConnect() {
  const std::string path = FilePath();
  if (FileExists(path)) {
    try {
      xml = LoadXMLData(ReadFileToString(path));
    } catch (const Exception& e) {
      // A file that fails to load does not throw out of the constructor; the failure is left in
      // ErrorStr and TerminateRequested.
      ErrorStr = e.Message();
      TerminateRequested = true;
      xml.reset();
    }
  } else {
    xml = LoadXMLData("<connections></connections>");
    xml->SaveToFile(path);
  }
}

TPConnect::~TPConnect() = default;

std::string TPConnect::FilePath() const { return IncludeTrailingPathDelimiter(GetCurrentDir()) + DOVORI; }

IXMLNode TPConnect::FindDefinition(const std::string& ConnectionName) {
  // A set conXML takes precedence over the file, and its root is itself the definition, so
  // ConnectionName plays no part.
  if (conXML) {
    xml = conXML;
    return conXML->DocumentElement();
  }
  const std::string path = FilePath();
  // Read again on each call, so edits to the file are picked up while the program runs.
  if (FileExists(path)) xml = LoadXMLData(ReadFileToString(path));
  if (!xml) xml = LoadXMLData("<connections></connections>");
  IXMLNode root = xml->DocumentElement();
  IXMLNode def = root.ChildNodes().FindNode(ConnectionName);
  // An undefined name reads as an empty definition (added in memory only).
  if (!def) def = root.AddChild(ConnectionName);
  return def;
}

void TPConnect::AddConnection(const std::string& ConnectionName) {
  IXMLNode def = FindDefinition(ConnectionName);
  Connection = GetConnectionRecord(ConnectionName);
  if (Connection) {
    // A record that is found gets only its password refreshed; other changes in the definition do
    // not reach it.
    Connection->PWord = ChildText(def, "pwd");
    return;
  }
  auto rec = std::make_unique<TConnection>();
  rec->ConnectionName = ConnectionName;
  rec->ProjectName = LowerCase(ChildText(def, "dbuser"));
  rec->DbType = LowerCase(ChildText(def, "db"));
  rec->MsDBverno = Trim(ChildText(def, "version"));
  rec->DbName = LowerCase(ChildText(def, "dbcon"));
  rec->Driver = LowerCase(ChildText(def, "driver"));
  rec->PWord = ChildText(def, "pwd");
  rec->ServerDateTime = ServerDateTime;
  rec->ReConnectToDatabase = ReConnectToDatabase;
  rec->ConnectNo = -1;
  if (rec->Driver == "dbx") {
    rec->dbx = CreateDriverConnection(rec->DbType);
  } else if (rec->Driver == "ado") {
    rec->ado = CreateDriverConnection(rec->DbType);
    // Zero means no setting here, and the record keeps its own dbtimeout.
    if (dbtimeout != 0) rec->dbtimeout = dbtimeout;
  } else {
    ErrorStr = "Improper Driver";
  }
  // Taken before the move, which empties rec. The record itself stays where it is, so the pointer
  // survives growth of the list.
  Connection = rec.get();
  Connections.push_back(std::move(rec));
}

void TPConnect::RemoteConnect(const std::string& ConnectionName) {
  // Called only to load xml; the returned definition is not used.
  if (!conXML && FileExists(FilePath())) FindDefinition(ConnectionName);
  Connection = GetConnectionRecord(ConnectionName);
  if (Connection) return;
  auto rec = std::make_unique<TConnection>();
  rec->ConnectionName = ConnectionName;
  rec->ConnectNo = -1;
  Connection = rec.get();
  Connections.push_back(std::move(rec));
}

// Index is -1 when nothing is found. The pointer does not own the record and ends with
// RemoveConnection.
pConnection TPConnect::GetConnectionRecord(const std::string& ConnectionName, int& Index) {
  Index = -1;
  const std::string name = LowerCase(Trim(ConnectionName));
  for (size_t i = 0; i < Connections.size(); ++i)
    if (Connections[i]->ConnectionName == name) {
      Index = static_cast<int>(i);
      return Connections[i].get();
    }
  return nullptr;
}

pConnection TPConnect::GetConnectionRecord(const std::string& ConnectionName) {
  int index;
  return GetConnectionRecord(ConnectionName, index);
}

void TPConnect::RemoveConnection(const std::string& ConnectionName) {
  int index;
  if (!GetConnectionRecord(ConnectionName, index)) return;
  Connections.erase(Connections.begin() + index);
  // Cleared whichever record was removed, since Connection may point to the one just destroyed. An
  // unknown name returns earlier and leaves it alone.
  Connection = nullptr;
}
