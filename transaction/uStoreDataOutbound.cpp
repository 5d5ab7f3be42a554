// The two queues that announce a saved, deleted or cancelled transaction to
// processes outside this system: one packet row per target site, and one
// outbound row per record until it has been sent. Beside them, the store's
// diagnostic dump of its values.

#include <string>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "transaction/uStoreData.h"

// Keeps three fields on one id. AddSendPacket reads LastSavedRecordId, so the id must be in place
// before SendToSites runs.
void TStoreData::SetRecid(int64_t rid) {
  LastSavedRecordId = rid;
  PrimaryTableId = LastSavedRecordId;
  RecId = LastSavedRecordId;
}

void TStoreData::SaveList(const std::string& source) {
  const std::string file = "slist.txt";
  TStringList list;
  // Loading the former dump first makes this one follow it; SaveToFile then writes old and new
  // lines together.
  if (FileExists(file)) list.LoadFromFile(file);
  list.Add(source);
  for (const auto& v : FieldList) {
    const pFld f = v->fld;
    // The dump is read like a trace, so a password field's value stays out.
    const std::string value = f && f->pwchar != '\0' && !v->Value.empty() ? std::string("****") : v->Value;
    list.Add(v->FieldName + "," + IntToStr(v->FrameNo) + "," + IntToStr(v->RowNo) + "," + IntToStr(v->RecordId) +
             "," + value + " " + (f && f->DataRows ? f->DataRows->CommaText() : std::string()));
  }
  list.SaveToFile(file);
}

void TStoreData::SendToSites(TSend kind) {
  if (!HasSendToSite) return;
  SendTransid = fTransType;
  // The loop runs to the end, so of several values for one name the last counts. Without a
  // sendtransid value the packets carry this transaction's own fTransType.
  for (const auto& v : FieldList) {
    if (v->FieldName == "sendtosite") tosites = v->Value;
    if (v->FieldName == "sendtransid") SendTransid = v->Value;
  }
  if (kind == DelTran)
    SyncAction = "d";
  else if (kind == CancelTran)
    SyncAction = "c";
  else
    SyncAction = NewTrans ? "a" : "m";
  SendPackets();
}

void TStoreData::SendPackets() {
  if (tosites.empty()) return;
  TGeneralFunctions& g = gf();
  if (tosites[0] == '*') {
    // A star is followed by the number of sites: "*3" at site 2 queues packets for 1 and 3. Copy
    // counts from 1, so position 2 is the first character after the star.
    const int n = g.strtointz(Copy(tosites, 2, 100));
    for (int s = 1; s <= n; ++s)
      if (s != fsiteno) AddSendPacket(s);
    return;
  }
  for (int i = 1;; ++i) {
    const std::string item = g.GetNthString(tosites, i);
    if (item.empty()) break;
    const int s = StrToInt(Trim(item));
    if (s != fsiteno) AddSendPacket(s);
  }
}

void TStoreData::AddSendPacket(int site) {
  TGeneralFunctions& g = gf();
  TQnProvider& prov = *structdef->qnprovider;
  // Unless the transaction is new, packets to this site still waiting (status null or 'resend')
  // are marked 'abdn', so that the new packet takes their place. Rows with another status are
  // kept.
  if (!NewTrans)
    prov.ExecSQL(
        "update sendpkts set status = 'abdn' where  ((status ='resend')  or (status is null)) and recordid = "
        ":recid  and tosite = :siteno and transid = :tid",
        IdToStr(LastSavedRecordId) + "," + IntToStr(site) + "," + fTransType, "nnc", false);
  std::string pktid;
  if (structdef->GetField("qn_pktid")) pktid = GetFieldValue("qn_pktid", 1);
  const std::string siteText = IntToStr(site);
  TXDS& q = SeqQuery(qpkt);
  q.close();
  q.ClearEdit();
  // The site is padded to two digits: 7 is appended as 07, 12 and 123 as they are. The size test
  // keeps the unsigned subtraction from wrapping for three or more digits.
  q.Submit("pktdate", g.NowString() + std::string(siteText.size() < 2 ? 2 - siteText.size() : 0, '0') + siteText,
           "c");
  q.Submit("tosite", siteText, "n");
  q.Submit("transid", fTransType, "c");
  q.Submit("username", UserName, "c");
  q.Submit("action", SyncAction, "c");
  q.Submit("totransid", SendTransid, "c");
  q.Submit("recordid", IdToStr(LastSavedRecordId), "n");
  q.Submit("pktid", pktid, "s");
  q.insert("SendPkts");
  q.ClearEdit();
  q.close();
}

// A failure here fails the save: a record left out of the queue would never
// reach the other party.
void TStoreData::InsertinOutboundTable(const std::string& transid, int64_t recid) {
  TDBManager& dbm = *structdef->qnprovider->dbm;
  const std::string table = fCompanyName + "outbound";
  // The table name becomes part of the SQL text, where no parameter can stand for it, so it is
  // checked before use.
  RequireIdentifier(table, "table");
  TXDSPtr q = dbm.GetXDS(nullptr);
  q->Setbuffered(true);
  // Only an unsent row matches. Once SentOn is filled, the next save of the record gets a fresh
  // row.
  q->SetStatement("select outboundid from " + table + " where (transid = :tid) and (recordid = :rid) and (SentOn is NULL)");
  q->AssignParam(0, transid, "c");
  q->AssignParam(1, IdToStr(recid), "n");
  q->open();
  const bool found = !q->isempty();
  const std::string id = found ? q->fieldbyname("outboundid")->AsString() : "";
  q->close();
  TXDSPtr w = dbm.GetXDS(nullptr);
  if (!found) {
    // The dialect's insert text must take its parameters in this order: transid, recordid, user
    // name.
    w->SetSqlText(FillTemplate(StatementDialectOf(dbm.Connection->DbType).OutboundInsertSql, {{"table", table}}));
    w->AssignParam(0, transid, "c");
    w->AssignParam(1, IdToStr(recid), "n");
    w->AssignParam(2, UserName, "c");
  } else {
    w->SetSqlText("update " + table + " set username = :uname, modifiedon = :modifiedon where outboundid = :outboundid");
    w->AssignParam(0, UserName, "c");
    w->AssignParam(1, DateTimeToStr(Now()), "c");
    w->AssignParam(2, id, "n");
  }
  w->execsql();
  w->close();
}
