// Placeholder bodies: this area is being built; each operation raises a
// clear "not available" error until then.
#include "db/uDBManager.h"

namespace {
[[noreturn]] void NotYet(const char* op) {
  throw Exception(std::string("TDBManager.") + op + " is not available yet");
}
}  // namespace

TDBManager::TDBManager()
    : Connect(std::make_unique<TPConnect>()), ownedgf_(std::make_unique<TGeneralFunctions>()) {
  Connect->ServerDateTime = [this] { return GetServerDateTime(); };
  Connect->ReConnectToDatabase = [this] { return ReConnectToDatabase(); };
  gf = ownedgf_.get();
}
TDBManager::~TDBManager() = default;
bool TDBManager::ConnectToDatabase(const std::string&) { NotYet("ConnectToDatabase"); }
TSqlConnectParams TDBManager::MsSqlConnectParams() { NotYet("MsSqlConnectParams"); }
std::string TDBManager::DescramblePassword(const std::string&, const std::string&) { NotYet("DescramblePassword"); }
void TDBManager::OracleConnect() { NotYet("OracleConnect"); }
void TDBManager::MySqlConnect() { NotYet("MySqlConnect"); }
void TDBManager::AccessConnect() { NotYet("AccessConnect"); }
void TDBManager::MsSqlConnect() { NotYet("MsSqlConnect"); }
void TDBManager::PostgreConnect() { NotYet("PostgreConnect"); }
