// The connection-number sequence the database layer draws from
// (NextConnectNoSql): its objects come from the dialect table, the one
// place that names them.

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

void TupdateMgr::CreateSequence() {
  Trace("Creating ORACLE Sequence");
  const std::string kind = StepKind();
  if (kind == "oracle") {
    if (Exists("select sequence_name from user_sequences where sequence_name = 'CONNECTNOSEQ'")) return;
    Ddl("CREATE SEQUENCE ConnectNoSeq INCREMENT BY 1 START WITH 1 MAXVALUE 9999 NOCACHE CYCLE");
    return;
  }
  if (kind == "ms sql") {
    // The counter row and the procedure belong to the table made here: a
    // second run must not add a second row.
    if (HasTable("ConnectNoSeq")) return;
    Ddl("create table ConnectNoSeq (cno int)");
    Ddl("insert ConnectNoSeq(cno) values (0)");
    Ddl("create procedure GetNextVal(@val as int OUTPUT) as begin UPDATE ConnectNoSeq SET cno = (case when (cno > 9999) then  1 else cno + 1 end), @val = cno; end");
    return;
  }
  bool madePrevious = false;
  for (const TUpgradeObject& o : CreateSequenceStatements(kind)) {
    if (o.WithPrevious) {
      if (madePrevious) Send(o.Create);
      continue;
    }
    madePrevious = !Exists(o.Probe);
    if (madePrevious) Send(o.Create);
  }
}
