#pragma once
// What the mail end-to-end tests share: a project on the kind of the test's
// parameter whose "app" mail settings point at a local SMTP sink, the users
// clerk (the run's user), mona and omar (no address), two small structures
// with records entered straight into their tables, and readers of the job
// table and of the mails the sink kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/uDBManager.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/runner/e2e_fixture.h"
#include "tests/runner/peers/peers.h"
#include "tests/runner/peers/smtp_sink.h"

namespace e2e {

using Texts = std::vector<std::string>;

inline std::string MailField(const std::string& name, const std::string& type, int dec = 0) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>200</a4><a5>" + std::to_string(dec) +
         "</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
}

class MailTest : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    OpenProject(GetParam());
    if (HasFatalFailure()) return;
    ConnectInProcess(m, prov);
    Exec("insert into qnusers (username, email) values ('clerk', 'clerk@shop.test'), "
         "('mona', 'mona@shop.test'), ('omar', NULL)");
    Exec(std::string("create table mhdr (mhdrid bigint primary key, ") + PrimaryColumns() +
         ", docno varchar(12), amount numeric(12,2), dc1_image varchar(200))");
    Exec(std::string("create table nhdr (nhdrid bigint primary key, ") + PrimaryColumns() + ", code varchar(12))");
    // "mdoc" keeps attachments (a18) and images by name (dc1_image).
    StoreStructure("mdoc", "<root><header><a1>mdoc</a1><a2>Orders</a2><a18>True</a18></header>"
                           "<dc1 cat=\"dc\"><a3>1</a3><a5>mhdr</a5><a6>False</a6></dc1>" +
                               MailField("docno", "c") + MailField("amount", "n", 2) +
                               MailField("dc1_image", "c") + "</root>");
    StoreStructure("ndoc", "<root><header><a1>ndoc</a1><a2>Notes</a2></header>"
                           "<dc1 cat=\"dc\"><a3>1</a3><a5>nhdr</a5><a6>False</a6></dc1>" +
                               MailField("code", "c") + "</root>");
    Exec(std::string("create table mdocattach (recordid varchar(20), recid varchar(120), filename varchar(100), "
                     "template ") + Blob() + ", blobno numeric(3))");
  }
  void TearDown() override {
    sink.reset();
    prov.reset();
    m.reset();
  }

  bool Pg() const { return GetParam() == "postgre"; }
  std::string Ts() const { return Pg() ? "timestamp" : "datetime"; }
  std::string Blob() const { return Pg() ? "bytea" : "longblob"; }
  std::string PrimaryColumns() const {
    return "sourceid bigint, mapname varchar(30), cancel varchar(1), cancelremarks varchar(100), createdon " + Ts() +
           " NULL, createdby varchar(30), modifiedon " + Ts() + " NULL, username varchar(30), siteno integer";
  }
  void StoreStructure(const std::string& name, const std::string& xml) {
    prov->SetStructure("tstructs", name, name, LoadXMLData(xml), false);
  }

  // Starts the sink (holding the hold-th message when given) and points the
  // "app" mail settings at it; appvars are extra <name value=".."/> lines,
  // extra further arguments of the sink.
  void StartSink(const std::string& appvars = "", int hold = 0, const std::string& port = "",
                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{SinkDir().string()};
    if (hold) args.insert(args.end(), {"--hold", std::to_string(hold)});
    args.insert(args.end(), extra.begin(), extra.end());
    sink = std::make_unique<peers::TPeer>("smtp_sink.py", args);
    SetApp(appvars, port.empty() ? std::to_string(sink->Port()) : port, "127.0.0.1");
  }
  void SetApp(const std::string& appvars, const std::string& port, const std::string& host,
              const std::string& user = "", const std::string& password = "") {
    StoreDefinition("qnprops", "app",
                    "<root><app><appvars><company value=\"Sample Traders\"/>" + appvars +
                        "</appvars><uservars/><mail><host>" + host + "</host><port>" + port +
                        "</port><userid>" + user + "</userid><password>" + password +
                        "</password></mail></app></root>");
  }
  std::filesystem::path SinkDir() const { return Dir() / "sink"; }
  std::vector<peers::TSinkMail> Mails() const { return peers::SinkMails(SinkDir()); }

  // One pending job row; empty texts are stored as NULL.
  struct TJob {
    std::string jobid, transid, recordid, iviewname, mailfrom, mailto, mailcc, subject, body, attachments;
  };
  void AddJob(const TJob& j) {
    TSqlConnection& s = db->Session();
    auto v = [](const std::string& t) { return t.empty() ? TSqlValue() : TSqlValue::Of(t); };
    std::string sql = "insert into zyv_mailjobs (jobid, status, transid, recordid, iviewname, mailfrom, mailto, "
                      "mailcc, subject, body, attachments) values (" + s.Placeholder(0) + ", 0";
    for (int i = 1; i < 10; ++i) sql += ", " + s.Placeholder(i);
    s.Execute(sql + ")", qntest::Args({TSqlValue::Of(j.jobid), v(j.transid), v(j.recordid), v(j.iviewname),
                                       v(j.mailfrom), v(j.mailto), v(j.mailcc), v(j.subject), v(j.body),
                                       v(j.attachments)}));
  }
  // jobid|status|ERRORMESSAGE per row, in jobid order.
  Texts JobRows() {
    return Rows("select jobid, status, coalesce(errormessage, '') from zyv_mailjobs order by jobid");
  }
  // The server's time as the job's status writes keep it.
  std::string ServerNow() { return Rows(Pg() ? "select cast(now() as timestamp)" : "select now()").at(0); }

  std::unique_ptr<TDBManager> m;
  std::unique_ptr<TQnProvider> prov;
  std::unique_ptr<peers::TPeer> sink;
};

// The mail among mails whose To header is to; null when none.
inline const peers::TSinkMail* MailTo(const std::vector<peers::TSinkMail>& mails, const std::string& to) {
  for (const auto& m : mails)
    if (m.Header("To") == to) return &m;
  return nullptr;
}

// The names of the mail's files, sorted.
inline Texts PartNames(const peers::TSinkMail& m) {
  Texts out;
  for (const auto& p : m.Parts)
    if (!p.Name.empty()) out.push_back(p.Name);
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string PartData(const peers::TSinkMail& m, const std::string& name) {
  for (const auto& p : m.Parts)
    if (p.Name == name) return p.Data;
  return "<no part " + name + ">";
}

}  // namespace e2e
