// The bulk e-mail job: a whole "qnrunner ... bulkemail" run (tracing off,
// start to exit) over 1,000 job rows of one small structure, each mail
// carrying its record's values, beside the same 1,000 messages, as the SMTP
// sink received them from the job, sent through bare libcurl with a
// connection per mail to the same sink; on both servers. A second pass
// gives every mail one stored 100 KB attachment ("a__"). The job rows are
// set pending again before each of the job's turns, untimed. The timed
// turns go to a sink that keeps nothing; the messages of the reference are
// taken once from a sink that keeps them. Reported: mails per second of
// each side and the ratio (target: the job within 1.5 times the bare
// sender).
//
// The job's cost a mail as its table grows: the job over 1,000 and over
// 10,000 job rows (a project of each size), each beside (a) bare libcurl
// sending the same messages and (b) libcurl with the bare client library
// doing the job's own reads and status updates (the pending rows, the
// sender's address and the mail settings once, then a row's record and its
// status a mail), the six sides in turns. The statements of the job and of
// (b) are counted on one more pass of each at 1,000 rows.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "db/uDBManager.h"
#include "platform/rtl/FileUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "tests/db/dbmanager_fixture.h"
#include "tests/runner/peers/peers.h"
#include "tests/runner/peers/smtp_sink.h"

namespace {

// Largest accepted time of the job divided by that of the bare sender: 6,000 ms against 4,000 ms
// gives 1.5 and just meets it.
constexpr double kTarget = 1.5;
constexpr int kMails = 1000;
constexpr size_t kAttachmentBytes = 100 * 1024;
constexpr const char* kProject = "benchmail";

// Builds the XML element of one structure field. The name serves as the tag itself and again
// inside a1 and a2, with no escaping, so it has to be a valid XML name; dec goes into a5, as in
// the 2 of amount.
std::string Field(const std::string& name, const std::string& type, int dec) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>12</a4><a5>" + std::to_string(dec) +
         "</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
}

// One message as the sink received it.
struct TCapturedMail {
  // Bare address without angle brackets, as for each entry of To; SendOne puts the brackets back
  // for libcurl.
  std::string From;
  std::vector<std::string> To;
  std::string Data;
};

// Read position within one message. It borrows the text, so the message has to outlive the
// transfer that reads from it.
struct TReader {
  const std::string* data;
  size_t at = 0;
};

// libcurl's read callback: copies the next piece and moves the position on. For a message of
// 40,000 bytes and a buffer of 16,384 it returns 16,384, 16,384, 7,232 and then 0, and that 0 is
// what tells libcurl the upload is complete.
size_t ReadPart(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<TReader*>(user);
  const size_t n = std::min(size * count, r->data->size() - r->at);
  std::memcpy(buffer, r->data->data() + r->at, n);
  r->at += n;
  return n;
}

// The bare sender of one mail: a connection of its own, the envelope and the
// bytes as captured.
void SendOne(const TCapturedMail& m, const std::string& url) {
  {
    // A fresh handle for every mail keeps libcurl from reusing the connection of the mail before,
    // which would spare the reference the connects it is meant to include.
    CURL* c = curl_easy_init();
    curl_slist* rcpt = nullptr;
    // curl_slist_append copies the text, so the temporary string may go at once. The list itself
    // is not copied by CURLOPT_MAIL_RCPT and has to stay alive until the transfer is over.
    for (const auto& t : m.To) rcpt = curl_slist_append(rcpt, ("<" + t + ">").c_str());
    TReader reader{&m.Data};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + m.From + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    // With SMTP the upload option is what makes libcurl send a message body, taken from ReadPart,
    // after the envelope.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadPart);
    curl_easy_setopt(c, CURLOPT_READDATA, &reader);
    const CURLcode rc = curl_easy_perform(c);
    // The list and the handle are released before the result is looked at, so a failed send that
    // throws leaves neither behind.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) throw Exception(std::string("bare send failed: ") + curl_easy_strerror(rc));
  }
}

std::string SinkUrl(int port) { return "smtp://127.0.0.1:" + std::to_string(port); }

// Sends one after another and stops at the first failure, since SendOne throws; a turn that
// returns has sent the whole list.
void SendBare(const std::vector<TCapturedMail>& mails, int port) {
  const std::string url = SinkUrl(port);
  for (const auto& m : mails) SendOne(m, url);
}

// One bench project: its database, its folder and a manager connected to it, filled with job rows
// that can be sent again and again. Before a job turn the settings must name a running sink
// (PointAt) and the rows must be pending (Pending). prov points to mgr and is declared after it,
// so it is destroyed first.
struct TRun {
  // Builds the project in dependent steps: folders and project files first, then the connection
  // that reads them, then the tables, the structure and the rows. The attachments flag decides
  // whether files are stored; without it, Pending(true) would name files that no row holds.
  TRun(const std::string& kind, int mails, bool attachments)
      : kind(kind), mails(mails), db(kind) {
    qnbench::EnterWorkFolder();
    static int made = 0;
    // The path is absolute because the process changes its directory below. The counter is shared
    // by both kinds, so a postgre project followed by a mysql one gives mail-postgre-1 and
    // mail-mysql-2.
    folder = std::filesystem::current_path().string() + "/mail-" + kind + "-" + std::to_string(++made);
    // Handed to the job as its TMPDIR; it lies beside the project folder, not within it.
    lockFolder = folder + "-lock";
    // The counter starts again at 1 in a new process, so a folder of the same name may be left
    // from an earlier one.
    std::filesystem::remove_all(folder);
    ForceDirectories(folder);
    ForceDirectories(lockFolder);
    db.WriteProjectFiles(folder + "/", kProject, "qwerty");
    // The connection registry reads the folder the process runs in.
    std::filesystem::current_path(folder);
    dbmtest::ServiceRun(mgr, folder + "/");
    if (!mgr.ConnectToDatabase(kProject)) throw Exception("cannot connect to the bench project");
    prov = std::make_unique<TQnProvider>(&mgr);
    // The two servers name the date and time column type differently; the rest of this table's
    // definition is the same for both.
    const std::string ts = kind == "postgre" ? "timestamp" : "datetime";
    Exec("create table bhdr (bhdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel varchar(1), "
         "cancelremarks varchar(100), createdon " + ts + " NULL, createdby varchar(30), modifiedon " + ts +
         " NULL, username varchar(30), siteno integer, docno varchar(12), amount numeric(12,2))");
    // The field names docno and amount match both the columns of bhdr and the :docno and :amount
    // marks in the subject and body of the job rows below.
    prov->SetStructure("tstructs", "bdoc", "bdoc",
                       LoadXMLData("<root><header><a1>bdoc</a1><a2>Orders</a2><a18>True</a18></header>"
                                   "<dc1 cat=\"dc\"><a3>1</a3><a5>bhdr</a5><a6>False</a6></dc1>" +
                                   Field("docno", "c", 0) + Field("amount", "n", 2) + "</root>"),
                       false);
    Exec(std::string("create table bdocattach (recordid varchar(20), recid varchar(120), filename varchar(100), "
                     "template ") + (kind == "postgre" ? "bytea" : "longblob") + ", blobno numeric(3))");
    // The user is the one named on the job's command line and in kSender of the client loop, so
    // both find the same sender address.
    Exec("insert into qnusers (username, email) values ('bench', 'bench@shop.test')");
    TSqlConnection& s = db.Session();
    std::string blob(kAttachmentBytes, '\0');
    // 251 is prime and does not divide 7919, so the bytes run through all values from 0 to 250
    // before repeating: 0, 138, 25 and so on. Zero bytes and values above 127 occur, which is why
    // the content is passed as a bytes parameter and not as SQL text.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 7919) % 251);
    const std::string p0 = s.Placeholder(0);
    // One transaction around all the rows spares a commit for each insert, which would make the
    // setup of 10,000 rows slow.
    s.Execute("begin", {});
    for (int i = 1; i <= mails; ++i) {
      const std::string id = std::to_string(i);
      // The values differ from record to record, so no two mails carry the same text: record 7 has
      // docno D-7 and amount 7.5.
      Exec("insert into bhdr (bhdrid, docno, amount) values (" + id + ", 'D-" + id + "', " + id + ".5)");
      if (attachments)
        s.Execute("insert into bdocattach values ('" + id + "', '" + id + "$sheet.bin', 'sheet.bin', " + p0 + ", 1)",
                  qntest::Args({TSqlValue::Bytes(blob)}));
      // The job id is padded to six digits, 7 to 000007 and 10000 to 010000, so that sorting it as
      // text follows the record numbers. The min keeps the unsigned subtraction from wrapping
      // round for an id longer than six digits.
      Exec("insert into zyv_mailjobs (jobid, status, transid, recordid, mailto, subject, body) values ('" +
           std::string(6 - std::min<size_t>(6, id.size()), '0') + id + "', 0, 'bdoc', " + id + ", 'r" + id +
           "@bench.test', 'Order :docno', 'Dear customer,\nyour order :docno comes to :amount today.\nThanks')");
    }
    s.Execute("commit", {});
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }
  // Writes the settings record anew with the sink's port. Delete and insert work whether or not
  // the record exists yet. Has to be called again for each new sink, as the old port stays in the
  // record until then.
  void PointAt(int port) {
    TSqlConnection& s = db.Session();
    s.Execute("delete from qnprops where name = 'app'", {});
    s.Execute("insert into qnprops (name, caption, props, blobno) values ('app', 'app', " + s.Placeholder(0) + ", 1)",
              qntest::Args({TSqlValue::Of("<root><app><appvars/><uservars/><mail><host>127.0.0.1</host><port>" +
                                          std::to_string(port) + "</port></mail></app></root>")}));
  }
  // Puts every row of the table back to unsent and clears the traces of the run before, so that
  // each pass has the full number of mails to send. The attachment column is set both ways, so a
  // pass does not inherit it from an earlier one.
  void Pending(bool attach) {
    Exec(std::string("update zyv_mailjobs set status = 0, senton = NULL, errormessage = NULL, attachments = ") +
         (attach ? "'a__sheet.bin'" : "NULL"));
  }
  // Runs the runner as a process of its own in the project folder, so a timed turn includes its
  // start, its connect and its exit.
  void Job() {
    qnbench::RunProgramOk({QNRUNNER_PATH, kProject, "bench", "bulkemail", "false"}, folder,
                          {"TMPDIR=" + lockFolder});
  }
  // The project's connection through another port (a statement counter), or
  // straight to the server again with 0.
  void ConnectVia(int port) {
    // Rewrites only the project's connection file, so it takes effect when the next job process
    // starts. The session this object already holds is untouched, and its own statements do not
    // pass through the counter.
    const std::string dbcon = port ? db.Server().host + ":" + std::to_string(port) : db.DbCon();
    WriteStringToFile(folder + "/dovori.xml", dbmtest::DovoriXml(kProject, db.DbUser(), kind, dbcon, "dbx"));
  }
  // Guards the figures: a job that skipped or failed some mails would otherwise look fast. It sees
  // the state left by the last pass only, as Pending wipes the earlier ones.
  void CheckSent() {
    auto r = db.Session().Execute("select count(*) from zyv_mailjobs where status <> 1", {});
    if (!r || r->Value(0, 0) != "0") throw Exception("not every mail job row was sent");
  }
  // The messages of one job run as a keeping sink received them.
  std::vector<TCapturedMail> Capture(bool attach) {
    // Runs the job once against a keeping sink and turns what arrived into input for the bare
    // senders. It leaves the settings pointing at that sink's port, so the caller has to call
    // PointAt before the next job.
    const std::filesystem::path out = folder + "/captured";
    std::filesystem::remove_all(out);
    std::vector<TCapturedMail> mails;
    {
      // The inner block ends the sink's lifetime before its folder is read.
      peers::TPeer keeping("smtp_sink.py", {out.string()});
      PointAt(keeping.Port());
      Pending(attach);
      Job();
      CheckSent();
    }
    for (const auto& m : peers::SinkMails(out)) {
      TCapturedMail c;
      for (const auto& line : m.Envelope) {
        if (line.rfind("MAIL FROM:<", 0) == 0) c.From = line.substr(11, line.size() - 12);
        if (line.rfind("RCPT TO:<", 0) == 0) c.To.push_back(line.substr(9, line.size() - 10));
      }
      c.Data = m.Raw;
      mails.push_back(std::move(c));
    }
    std::filesystem::remove_all(out);
    // With fewer messages than job rows the bare side would have less work than the job, and the
    // ratio would mean nothing. The local list hides the member of the same name, hence this->.
    if (mails.size() != static_cast<size_t>(this->mails))
      throw Exception("the job sent " + std::to_string(mails.size()) + " mails");
    return mails;
  }

  std::string kind;
  int mails;
  dbmtest::ProjectDb db;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::string folder, lockFolder;
};

// Times the job against the bare sender for one server. The order matters: the messages are
// captured first, then the discarding sink is started and the settings are pointed at it, since
// the capturing sink is gone by then.
void JobBesideBare(benchmark::State& state, const std::string& kind, bool attach) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind, kMails, attach);
    const std::vector<TCapturedMail> mails = run.Capture(attach);
    peers::TPeer sink("smtp_sink.py", {run.folder + "/discarded", "--discard"});
    run.PointAt(sink.Port());
    const int port = sink.Port();
    qnbench::Compare(
        state, qnbench::Always([&] { SendBare(mails, port); }),
        [&] {
          // The rows are reset in the preparing function, and only the function it returns is the
          // timed part.
          run.Pending(attach);
          return qnbench::TSide([&run] { run.Job(); });
        },
        kTarget, "the same messages through bare libcurl, a connection per mail");
    run.CheckSent();
    // Compare leaves its two times in these counters. The rate is mails by 1,000 over
    // milliseconds, so 1,000 mails in 4,000 ms are 250 a second; a time of zero gives 0 instead of
    // a division by zero.
    const double qn = state.counters["qn_ms"], ref = state.counters["ref_ms"];
    state.counters["qn_mails_per_s"] = qn > 0 ? kMails * 1000.0 / qn : 0;
    state.counters["ref_mails_per_s"] = ref > 0 ? kMails * 1000.0 / ref : 0;
    char label[240];
    std::snprintf(label, sizeof label,
                  "%d mails%s: job %.0f mails/s, bare libcurl %.0f mails/s, time ratio %.2f (target <= %.2f)", kMails,
                  attach ? " with a 100 KB attachment" : "", qn > 0 ? kMails * 1000.0 / qn : 0,
                  ref > 0 ? kMails * 1000.0 / ref : 0, ref > 0 ? qn / ref : 0, kTarget);
    state.SetLabel(label);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_BulkEmailPostgres(benchmark::State& state) { JobBesideBare(state, "postgre", false); }
void BM_BulkEmailMariaDb(benchmark::State& state) { JobBesideBare(state, "mysql", false); }
void BM_BulkEmailAttachPostgres(benchmark::State& state) { JobBesideBare(state, "postgre", true); }
void BM_BulkEmailAttachMariaDb(benchmark::State& state) { JobBesideBare(state, "mysql", true); }
// Manual time makes the library report the time the bench hands it, which leaves out the resets
// between turns; each iteration is one turn.
BENCHMARK(BM_BulkEmailPostgres)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkEmailMariaDb)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkEmailAttachPostgres)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkEmailAttachMariaDb)->UseManualTime()->Iterations(qnbench::Turns())->Unit(benchmark::kMillisecond);

// ---- the cost a mail as the job's table grows

// The job's own reads and status updates through the bare client library,
// each mail sent by bare libcurl between its record's read and its row's
// update, as the job does; the session opened in the pass, as the job's.
class TClientJob {
 public:
  // A port other than 0 leads the session through a statement counter. The run is held by
  // reference and has to outlive this object.
  TClientJob(TRun& run, int port = 0) : run_(run), port_(port) {}
  void Run(const std::vector<TCapturedMail>& mails, int sinkPort) {
    if (run_.db.Pg())
      Pg(mails, SinkUrl(sinkPort));
    else
      My(mails, SinkUrl(sinkPort));
  }

 private:
  // The order ties row i to message i of the captured list, which the loops below pair by index
  // alone.
  static constexpr const char* kPending = "select * from zyv_mailjobs where status = 0 order by jobid";
  static constexpr const char* kSender = "select email from qnusers where username = 'bench'";
  static constexpr const char* kSettings = "select props from qnprops where name = 'app'";

  // The PostgreSQL form of the loop. The connection is opened and closed inside, so both count in
  // a timed pass, as they do for the job.
  void Pg(const std::vector<TCapturedMail>& mails, const std::string& url) {
    PGconn* c = qnbench::BarePg(port_);
    try {
      // The project's tables are in a schema named after the project database, and the statements
      // name them without it.
      qnbench::BarePgExec(c, "set search_path to " + run_.db.name);
      // PQexec brings the whole result to the client, so the connection is free for the other
      // statements while the loop still reads from rows.
      PGresult* rows = PQexec(c, kPending);
      if (PQresultStatus(rows) != PGRES_TUPLES_OK) {
        PQclear(rows);
        throw ESqlError(PQerrorMessage(c));
      }
      // The sender and the settings are fetched for their cost alone; the envelope and the body
      // come from the captured message.
      qnbench::BarePgExec(c, kSender);
      qnbench::BarePgExec(c, kSettings);
      // Both statements are prepared once for the pass, so a mail costs one execution of each and
      // no parsing.
      qnbench::BarePgCheck(c, PQprepare(c, "rec", "select * from bhdr where bhdrid = $1", 1, nullptr));
      qnbench::BarePgCheck(c, PQprepare(c, "st",
                                        "update zyv_mailjobs set status = 1, errormessage = NULL, "
                                        "senton = current_timestamp where jobid = $1",
                                        1, nullptr));
      const int jobid = PQfnumber(rows, "jobid"), recordid = PQfnumber(rows, "recordid");
      const int n = PQntuples(rows);
      // Stops at the shorter of the two lists, so a row without a captured message is neither read
      // nor marked.
      for (int i = 0; i < n && i < static_cast<int>(mails.size()); ++i) {
        // The parameter points straight into rows, as the job id does below, so rows may be
        // cleared only after the loop.
        const char* rec[] = {PQgetvalue(rows, i, recordid)};
        qnbench::BarePgCheck(c, PQexecPrepared(c, "rec", 1, rec, nullptr, nullptr, 0));
        SendOne(mails[static_cast<size_t>(i)], url);
        const char* job[] = {PQgetvalue(rows, i, jobid)};
        qnbench::BarePgCheck(c, PQexecPrepared(c, "st", 1, job, nullptr, nullptr, 0));
      }
      PQclear(rows);
      PQfinish(c);
    } catch (...) {
      PQfinish(c);
      throw;
    }
  }

  // The MariaDB form of the same loop. The pending rows are copied out and their result freed
  // before the first mail, while the PostgreSQL form keeps its result to the end.
  void My(const std::vector<TCapturedMail>& mails, const std::string& url) {
    MYSQL* m = qnbench::BareMy(port_);
    // Null until prepared, so that the catch block closes only the statements that came into
    // being.
    MYSQL_STMT *rec = nullptr, *st = nullptr;
    auto prepare = [m](const std::string& sql) {
      MYSQL_STMT* s = mysql_stmt_init(m);
      if (!s || mysql_stmt_prepare(s, sql.c_str(), sql.size())) throw ESqlError(mysql_error(m));
      return s;
    };
    try {
      if (mysql_select_db(m, run_.db.name.c_str())) throw ESqlError(mysql_error(m));
      if (mysql_query(m, kPending)) throw ESqlError(mysql_error(m));
      // The result has to be taken in full before the next statement, because the client library
      // refuses a new command while rows are still waiting on the connection.
      MYSQL_RES* rows = mysql_store_result(m);
      if (!rows) throw ESqlError(mysql_error(m));
      std::vector<std::pair<std::string, std::string>> jobs;
      unsigned jobid = 0, recordid = 0;
      // The query selects all columns, so the positions of the two needed ones are looked up by
      // name and do not depend on the table's column order.
      for (unsigned f = 0; f < mysql_num_fields(rows); ++f) {
        const std::string name = mysql_fetch_field_direct(rows, f)->name;
        if (name == "jobid") jobid = f;
        if (name == "recordid") recordid = f;
      }
      while (MYSQL_ROW r = mysql_fetch_row(rows)) jobs.emplace_back(r[jobid], r[recordid]);
      mysql_free_result(rows);
      qnbench::BareMyExec(m, kSender);
      qnbench::BareMyExec(m, kSettings);
      rec = prepare("select * from bhdr where bhdrid = ?");
      st = prepare("update zyv_mailjobs set status = 1, errormessage = NULL, senton = now() where jobid = ?");
      for (size_t i = 0; i < jobs.size() && i < mails.size(); ++i) {
        qnbench::BareMyExecPrepared(rec, {jobs[i].second});
        // Brings the record over to the client, which is part of the cost being compared, and
        // leaves the connection free for the update after the send.
        if (mysql_stmt_store_result(rec)) throw ESqlError(mysql_stmt_error(rec));
        mysql_stmt_free_result(rec);
        SendOne(mails[i], url);
        qnbench::BareMyExecPrepared(st, {jobs[i].first});
      }
    } catch (...) {
      if (rec) mysql_stmt_close(rec);
      if (st) mysql_stmt_close(st);
      mysql_close(m);
      throw;
    }
    // The statements belong to the connection and are closed before it.
    mysql_stmt_close(rec);
    mysql_stmt_close(st);
    mysql_close(m);
  }

  TRun& run_;
  int port_;
};

// The statements a mail of the job and of the client loop, one pass of each
// through a statement counter.
std::pair<double, double> StatementsAMail(TRun& run, const std::vector<TCapturedMail>& mails, int sinkPort) {
  // Sits between a client and the server and counts what passes. The resets and checks here go
  // through the run's own session, so they add nothing to either figure.
  qnbench::TStatementCounter counter(run.kind);
  run.Pending(false);
  run.ConnectVia(counter.Port());
  try {
    run.Job();
  } catch (...) {
    // The connection file is put back on the failing path as well, or a later job would try to
    // reach a counter that no longer exists.
    run.ConnectVia(0);
    throw;
  }
  run.ConnectVia(0);
  run.CheckSent();
  // An average over the pass, so the statements made once per run are spread over the mails: 3,010
  // statements for 1,000 mails give 3.01.
  const double job = static_cast<double>(counter.Statements()) / run.mails;
  if (qnbench::Env("QN_BENCH_STATEMENTS") == "1") std::printf("bulkemail:\n%s", counter.Listing().c_str());
  // Without this the client's figure would include the job's statements. The rows are set pending
  // again too, as the client loop selects pending ones and would find none after the job.
  counter.Clear();
  run.Pending(false);
  TClientJob(run, counter.Port()).Run(mails, sinkPort);
  run.CheckSent();
  return {job, static_cast<double>(counter.Statements()) / run.mails};
}

// Upper limits for the job's time a mail: against libcurl with the client library, against bare
// libcurl, and at the large size against the small one.
constexpr double kTargetClient = 1.5, kTargetCurl = 2.5, kTargetGrowth = 1.2;

// Measures two projects of different size in the same turns and reports times a mail, so that a
// cost rising with the table shows as a ratio above 1. Both projects, their messages and the sink
// stay alive through the timing, because the sides refer to them.
void BM_BulkEmailSizes(benchmark::State& state, const std::string& kind) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    const int small = qnbench::Scaled(1000), large = qnbench::Scaled(10000);
    std::unique_ptr<TRun> made[2] = {std::make_unique<TRun>(kind, small, false),
                                     std::make_unique<TRun>(kind, large, false)};
    TRun* runs[2] = {made[0].get(), made[1].get()};
    std::vector<TCapturedMail> mails[2] = {runs[0]->Capture(false), runs[1]->Capture(false)};
    peers::TPeer sink("smtp_sink.py", {runs[0]->folder + "/discarded", "--discard"});
    const int port = sink.Port();
    std::vector<qnbench::TPrepare> sides;
    // Adds three sides for each size in a fixed order: job, bare libcurl, client loop. The report
    // below relies on it, finding them at 3k, 3k + 1 and 3k + 2.
    for (int k = 0; k < 2; ++k) {
      TRun& run = *runs[k];
      const std::vector<TCapturedMail>& m = mails[k];
      // Each project has a settings record of its own, and its capture left a finished sink's port
      // there.
      run.PointAt(port);
      sides.push_back([&run] {
        run.Pending(false);
        return qnbench::TSide([&run] { run.Job(); });
      });
      sides.push_back(qnbench::Always([&m, port] { SendBare(m, port); }));
      sides.push_back([&run, &m, port] {
        run.Pending(false);
        return qnbench::TSide([&run, &m, port] { TClientJob(run).Run(m, port); });
      });
    }
    const auto ms = qnbench::TimeInTurns(state, sides);
    for (TRun* run : runs) run->CheckSent();
    // Turns the times of one side into milliseconds a mail, turn by turn: 50,000 ms over 10,000
    // rows are 5 ms. The row count has to be that of the side's own project.
    auto aMail = [&](int side, int rows) {
      std::vector<double> v;
      for (double t : ms[static_cast<size_t>(side)]) v.push_back(t / rows);
      return v;
    };
    const std::string at[2] = {std::to_string(small), std::to_string(large)};
    std::string label;
    for (int k = 0; k < 2; ++k) {
      const int rows = k ? large : small;
      const auto job = aMail(3 * k, rows), curl = aMail(3 * k + 1, rows), client = aMail(3 * k + 2, rows);
      const auto toClient = qnbench::Spread(qnbench::PerTurnRatio(job, client));
      const auto toCurl = qnbench::Spread(qnbench::PerTurnRatio(job, curl));
      qnbench::Report(state, "ms a mail at " + at[k], qnbench::Spread(job));
      qnbench::Report(state, "x libcurl+client at " + at[k], toClient);
      qnbench::Report(state, "x libcurl at " + at[k], toCurl);
      // The limits against the two references are attached at the large size alone; the small size
      // is reported without one.
      if (k == 1) {
        state.counters["x libcurl+client at " + at[k] + "_atmost"] = kTargetClient;
        state.counters["x libcurl at " + at[k] + "_atmost"] = kTargetCurl;
      }
      label += at[k] + " rows: job " + qnbench::SpreadText(qnbench::Spread(job)) + " ms a mail, libcurl + client " +
               qnbench::SpreadText(qnbench::Spread(client)) + ", bare libcurl " +
               qnbench::SpreadText(qnbench::Spread(curl)) + "; ";
    }
    const std::string growth = "ms a mail " + at[1] + " / " + at[0];
    // Side 3 is the job at the large size and side 0 the job at the small one: 4.8 ms against 4.0
    // ms a mail gives 1.2, just at the limit.
    qnbench::Report(state, growth, qnbench::Spread(qnbench::PerTurnRatio(aMail(3, large), aMail(0, small))));
    state.counters[growth + "_atmost"] = kTargetGrowth;
    // Counted after the timing, so the detour through the counter does not touch the measured
    // turns.
    const auto [job, client] = StatementsAMail(*runs[0], mails[0], port);
    state.counters["statements a mail"] = job;
    state.counters["client statements a mail"] = client;
    char counted[120];
    std::snprintf(counted, sizeof counted, "statements a mail at %d rows: job %.2f, libcurl + client %.2f", small,
                  job, client);
    state.SetLabel(label + counted);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}
BENCHMARK_CAPTURE(BM_BulkEmailSizes, pg, std::string("postgre"))
    ->UseManualTime()
    ->Iterations(qnbench::Turns())
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BulkEmailSizes, my, std::string("mysql"))
    ->UseManualTime()
    ->Iterations(qnbench::Turns())
    ->Unit(benchmark::kMillisecond);

}  // namespace
