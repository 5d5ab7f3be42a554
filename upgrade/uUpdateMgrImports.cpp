// Tables of three later features: the import engine's logs, the report
// packs with the outputs of each transaction type, and the publish
// settings.

#include "core/uDialect.h"
#include "engine/uImport.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

bool SecondForm(const std::string& kind) { return kind == "ms sql" || kind == "mysql"; }

}  // namespace

void TupdateMgr::CreateImportDetailsTables() {
  Trace("Creating CreateImportDetailsTables tables");
  // The texts the import engine makes them with when it finds them
  // missing: whichever comes first, the tables have one shape.
  const std::string kind = StepKind();
  const std::string details = TImport::DetailsTableSql(kind);
  const std::string exceptions = TImport::ExceptionsTableSql(kind);
  if (details.empty() || exceptions.empty())
    throw Exception("The import log tables have no creation text for the database kind \"" + kind + "\"");
  if (!HasTable("importdatadetails")) Send(details);
  if (!HasTable("importdataexceptions")) Send(exceptions);
}

void TupdateMgr::CreateQnfastreportstables() {
  Trace("Creating Qnfastreportstables");
  const std::string kind = StepKind();
  // A template is spread over rows by blobno, row 1 when written whole:
  // keyed on both, as the report runner reads and writes it.
  const std::string own = "create table zudivivozurar (caption varchar(50) not null, design " +
                          UpgradeColumnType(kind, "blob") +
                          ", blobno numeric(3) not null default 1, primary key (caption, blobno))" +
                          UpgradeTableSuffix(kind);
  if (kind == "ms sql")
    Ddl("CREATE TABLE ZUDIVIVOZURAR(CAPTION VARCHAR(50),DESIGN varbinary(MAX),BLOBNO Numeric(3))");
  else if (kind == "mysql")
    Ddl("CREATE TABLE ZUDIVIVOZURAR(CAPTION VARCHAR(50),DESIGN BLOB,BLOBNO Numeric(3))", own);
  else
    Ddl("CREATE TABLE ZUDIVIVOZURAR(CAPTION VARCHAR2(50 BYTE),DESIGN BLOB,BLOBNO NUMBER(3))", own);
  if (SecondForm(kind))
    Ddl("CREATE TABLE QNFASTLINK(TRANSID VARCHAR(15),CAPTION VARCHAR(50),OUTPUT VARCHAR(50),EFONT VARCHAR(1))");
  else
    Ddl("CREATE TABLE QNFASTLINK(TRANSID VARCHAR2(15),CAPTION VARCHAR2(50),OUTPUT VARCHAR2(50),EFONT VARCHAR2(1))");
}

void TupdateMgr::AlterQnfastlink() { AddMissingColumns("qnfastlink", {"output,c,50,0", "efont,c,1,0"}); }

void TupdateMgr::CreatePublishPropstable() {
  Trace("Creating PublishProps table");
  // FTP_PWD and DB_PWD are written enciphered by whatever writes them.
  if (SecondForm(StepKind()))
    Ddl("CREATE TABLE PUBLISHPROPS(SERVERNAME VARCHAR(50),SERVERPATH VARCHAR(300),FTP_PATH VARCHAR(300),FTP_PORT VARCHAR(10),FTP_USERNAME VARCHAR(300),FTP_PWD VARCHAR(300),DB_TYPE VARCHAR(10),DB_HOST VARCHAR(100),DB_USERNAME VARCHAR(300),DB_PWD VARCHAR(300),FTP_DIR VARCHAR(500))");
  else
    Ddl("CREATE TABLE PUBLISHPROPS(SERVERNAME VARCHAR2(50),SERVERPATH VARCHAR2(300),FTP_PATH VARCHAR2(300),FTP_PORT VARCHAR2(10),FTP_USERNAME VARCHAR2(300),FTP_PWD VARCHAR2(300),DB_TYPE VARCHAR2(10),DB_HOST VARCHAR2(100),DB_USERNAME VARCHAR2(300),DB_PWD VARCHAR2(300),FTP_DIR VARCHAR2(500))");
}
