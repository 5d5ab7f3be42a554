// Transactions, the server time, working datasets and the part files behind
// the memo and blob rows.
#include "db/uDBManager.h"
#include "db/uDbInternal.h"

#include <cerrno>
#include <fstream>

#include "core/uDialect.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

namespace {

constexpr const char* kUnit = "uDBManager";

TSqlConnection& DriverOf(pConnection c) {
  TSqlConnection* d = c->Driverconnection();
  if (!d) throw Exception("Improper Driver");
  return *d;
}

constexpr size_t kCopyBlock = 5000;

// Copies blocks of 5000 bytes until a short read (false: the source is at
// its end) or until the full blocks reach limit (true: more may follow).
bool CopyFilePart(std::istream& source, std::ostream& target, size_t limit) {
  char buffer[kCopyBlock];
  size_t total = 0;
  for (;;) {
    source.read(buffer, kCopyBlock);
    const auto got = static_cast<size_t>(source.gcount());
    target.write(buffer, static_cast<std::streamsize>(got));
    if (!target) RaiseInOutError(ENOSPC);
    if (got < kCopyBlock) return false;
    total += got;
    if (total >= limit) return true;
  }
}

}  // namespace

// ---- transactions ---------------------------------------------------------------

void TDBManager::StartTransaction(const std::string& ConnectionName, bool whole) {
  Connection = Connect->GetConnectionRecord(ConnectionName);
  if (!Connection) {
    ErrorStr = "Invalid project name in StartTransaction.";
    throw Exception(ErrorStr);
  }
  for (bool again = true; again;) {
    again = false;
    try {
      if (whole)
        DriverOf(Connection).StartWholeTransaction();
      else
        DriverOf(Connection).StartTransaction();
    } catch (const Exception& e) {
      gf->LogError(kUnit, "StartTransaction", e.Message());
      // The caller goes on without a transaction; outside a service run a
      // lost session is opened again first.
      // A transaction the server ended is the owner's to roll back first.
      if (!gf->IsService && dbinternal::MayReconnect(e, Connection) &&
          Connection->ReConnectToDatabase)
        again = Connection->ReConnectToDatabase();
    }
  }
}

void TDBManager::Commit(const std::string& Connectionname) {
  try {
    Connection = Connect->GetConnectionRecord(Connectionname);
    if (!Connection) {
      ErrorStr = "Invalid project name in DbAccess.SetProjectName.";
      throw Exception(ErrorStr);
    }
    SavePendingLastNo(Connection);
    DriverOf(Connection).Commit();
  } catch (const Exception& e) {
    gf->LogError(kUnit, "Commit", e.Message());
    bool open = false;
    try {
      open = InTransaction();
    } catch (...) {
    }
    gf->LogError(kUnit, "Commit", open ? "-1" : "0");
    throw;
  }
}

void TDBManager::RollBack(const std::string& ConnectionName) {
  Connection = Connect->GetConnectionRecord(ConnectionName);
  if (!Connection) return;
  // The running number stays where it is, as after the writes that the
  // rollback takes back: the numbers given out are not given again.
  // Where a create, alter or drop committed the open transaction, the
  // records written before it stay whatever the rollback does, and so must
  // the number their ids came from: it is written once the rollback is done.
  TSqlConnection& driver = DriverOf(Connection);
  const bool keepNumber = Connection->LastNoPending && driver.InTransaction() &&
                          StatementDialectOf(Connection->DbType).DdlEndsTransaction &&
                          !driver.ServerHoldsTransaction();
  Connection->LastNoPending = false;
  // A transaction the server ended is rolled back too: that clears the
  // driver's state, and the session takes statements again.
  if (driver.InTransaction() || driver.TransactionAborted()) driver.Rollback();
  if (keepNumber) SaveToConnectInfo(Connection);
}

bool TDBManager::InTransaction() {
  if (!Connection) return false;
  TSqlConnection* d = Connection->Driverconnection();
  return d && d->InTransaction();
}

void TDBManager::OpenReadOnly(TXDS& q) {
  const pConnection c = q.Connection ? q.Connection : Connection;
  const char* begin = c ? StatementDialectOf(c->DbType).ReadOnlyTransactionSql : nullptr;
  if (!begin) {
    q.open();
    return;
  }
  TSqlConnection& driver = DriverOf(c);
  // The caller's transaction may already have written: rolling it back
  // would lose its work, and its mode cannot change now.
  if (driver.InTransaction() || driver.TransactionAborted())
    throw ESqlError("A statement that may only read cannot run inside an open transaction",
                    TSqlErrorKind::Other);
  driver.StartTransactionWith(begin);
  try {
    q.open();
  } catch (...) {
    try {
      driver.Rollback();
    } catch (const std::exception& e) {
      gf->LogError(kUnit, "OpenReadOnly", e.what());
    }
    throw;
  }
  // The open read the rows whole: they are all in.
  driver.Rollback();
}

void TDBManager::Disconnect(const std::string& ConnectionName) {
  Connection = Connect->GetConnectionRecord(ConnectionName);
  if (!Connection) return;
  // The manager's own datasets hold the driver object: they go with it.
  for (auto* ds : {&cinfo, &cilock, &wcinfo, &wtemp, &wdt})
    if (*ds && (*ds)->Connection == Connection) ds->reset();
  if (Connection->Driver == "dbx" && Connection->dbx) {
    Connection->dbx->Close();
    Connection->dbx.reset();
  } else if (Connection->Driver == "ado" && Connection->ado) {
    Connection->ado->Close();
    Connection->ado.reset();
  }
}

// ---- server time and working datasets ----------------------------------------------

TDateTime TDBManager::GetServerDateTime() {
  for (int attempt = 1;; ++attempt) {
    try {
      if (!wdt) throw Exception("Database connection not established");
      wdt->open();
      const TDateTime value = wdt->fieldbyname("sdt")->AsDateTime();
      wdt->close();
      return value;
    } catch (const Exception& e) {
      gf->LogError(kUnit, "GetServerDateTime", e.Message());
      if (attempt == 10) throw;
    }
  }
}

std::unique_ptr<TXDS> TDBManager::GetXDS(std::unique_ptr<TXDS> x) {
  if (x) return x;
  const std::string name = "xds" + IntToStr(static_cast<int64_t>(gf->GenerateNumber()));
  return std::make_unique<TXDS>(name, nullptr, Connection, gf);
}

std::unique_ptr<TXDS> TDBManager::GetData(std::unique_ptr<TXDS> x, const std::string& table,
                                          const std::string& where) {
  RequireIdentifier(table, "table");
  if (x)
    x->close();
  else
    x = GetXDS(nullptr);
  x->SetSqlText("select * from " + table + " where " + where);
  return x;
}

// The driver layer keeps no list of the datasets of a connection: the
// manager closes its own.
void TDBManager::CloseAllDS() {
  if (!Connection || Connection->Driver != "dbx") return;
  for (auto* ds : {&cinfo, &cilock, &wcinfo, &wtemp, &wdt})
    if (*ds) (*ds)->close();
}

void TDBManager::Setmygf(TGeneralFunctions* value) {
  if (owngf) ownedgf_.reset();
  gf = value;
  owngf = false;
}

// ---- part files ------------------------------------------------------------------

int TDBManager::SplitFileIntoParts(const std::string& FileName, int PartSize) {
  std::ifstream source(ToLocalPath(FileName), std::ios::binary);
  if (!source) RaiseInOutError(errno ? errno : ENOENT);
  int count = 1;
  blobfiles.Clear();
  const size_t limit = PartSize > 0 ? static_cast<size_t>(PartSize) : 0;
  for (;;) {
    const std::string part =
        gf->StartPath + (gf->IsService ? "zyv" : "temp/zyv") + gf->GetNumber();
    blobfiles.Add(part);
    std::ofstream target(ToLocalPath(part), std::ios::binary | std::ios::trunc);
    if (!target) RaiseInOutError(errno ? errno : ENOENT);
    if (!CopyFilePart(source, target, limit)) break;
    ++count;
  }
  return count;
}
