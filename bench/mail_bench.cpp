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

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

constexpr double kTarget = 1.5;
constexpr int kMails = 1000;
constexpr size_t kAttachmentBytes = 100 * 1024;
constexpr const char* kProject = "benchmail";

std::string Field(const std::string& name, const std::string& type, int dec) {
  return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
         "</a3><a4>12</a4><a5>" + std::to_string(dec) +
         "</a5><a6>to be entered</a6><a9>True</a9><a12>True</a12><a15>True</a15><a7><a22/></a7></" + name + ">";
}

void RunProcess(const std::vector<std::string>& args, const std::string& folder, const std::string& lockFolder) {
  std::vector<std::string> argText(args);
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText{"TMPDIR=" + lockFolder};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw Exception("cannot start " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Exception(args[0] + " did not end with exit code 0");
}

// One message as the sink received it.
struct TCapturedMail {
  std::string From;
  std::vector<std::string> To;
  std::string Data;
};

struct TReader {
  const std::string* data;
  size_t at = 0;
};

size_t ReadPart(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<TReader*>(user);
  const size_t n = std::min(size * count, r->data->size() - r->at);
  std::memcpy(buffer, r->data->data() + r->at, n);
  r->at += n;
  return n;
}

// The bare sender: a connection per mail, the envelope and the bytes as
// captured.
void SendBare(const std::vector<TCapturedMail>& mails, int port) {
  const std::string url = "smtp://127.0.0.1:" + std::to_string(port);
  for (const auto& m : mails) {
    CURL* c = curl_easy_init();
    curl_slist* rcpt = nullptr;
    for (const auto& t : m.To) rcpt = curl_slist_append(rcpt, ("<" + t + ">").c_str());
    TReader reader{&m.Data};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + m.From + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadPart);
    curl_easy_setopt(c, CURLOPT_READDATA, &reader);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) throw Exception(std::string("bare send failed: ") + curl_easy_strerror(rc));
  }
}

struct TRun {
  explicit TRun(const std::string& kind) : kind(kind), db(kind) {
    qnbench::EnterWorkFolder();
    folder = std::filesystem::current_path().string() + "/mail-" + kind;
    lockFolder = folder + "-lock";
    std::filesystem::remove_all(folder);
    ForceDirectories(folder);
    ForceDirectories(lockFolder);
    db.WriteProjectFiles(folder + "/", kProject, "qwerty");
    // The connection registry reads the folder the process runs in.
    std::filesystem::current_path(folder);
    dbmtest::ServiceRun(mgr, folder + "/");
    if (!mgr.ConnectToDatabase(kProject)) throw Exception("cannot connect to the bench project");
    prov = std::make_unique<TQnProvider>(&mgr);
    const std::string ts = kind == "postgre" ? "timestamp" : "datetime";
    Exec("create table bhdr (bhdrid bigint primary key, sourceid bigint, mapname varchar(30), cancel varchar(1), "
         "cancelremarks varchar(100), createdon " + ts + " NULL, createdby varchar(30), modifiedon " + ts +
         " NULL, username varchar(30), siteno integer, docno varchar(12), amount numeric(12,2))");
    prov->SetStructure("tstructs", "bdoc", "bdoc",
                       LoadXMLData("<root><header><a1>bdoc</a1><a2>Orders</a2><a18>True</a18></header>"
                                   "<dc1 cat=\"dc\"><a3>1</a3><a5>bhdr</a5><a6>False</a6></dc1>" +
                                   Field("docno", "c", 0) + Field("amount", "n", 2) + "</root>"),
                       false);
    Exec(std::string("create table bdocattach (recordid varchar(20), recid varchar(120), filename varchar(100), "
                     "template ") + (kind == "postgre" ? "bytea" : "longblob") + ", blobno numeric(3))");
    Exec("insert into qnusers (username, email) values ('bench', 'bench@shop.test')");
    TSqlConnection& s = db.Session();
    std::string blob(kAttachmentBytes, '\0');
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 7919) % 251);
    const std::string p0 = s.Placeholder(0);
    s.Execute("begin", {});
    for (int i = 1; i <= kMails; ++i) {
      const std::string id = std::to_string(i);
      Exec("insert into bhdr (bhdrid, docno, amount) values (" + id + ", 'D-" + id + "', " + id + ".5)");
      s.Execute("insert into bdocattach values ('" + id + "', '" + id + "$sheet.bin', 'sheet.bin', " + p0 + ", 1)",
                qntest::Args({TSqlValue::Bytes(blob)}));
      Exec("insert into zyv_mailjobs (jobid, status, transid, recordid, mailto, subject, body) values ('" +
           std::string(6 - std::min<size_t>(6, id.size()), '0') + id + "', 0, 'bdoc', " + id + ", 'r" + id +
           "@bench.test', 'Order :docno', 'Dear customer,\nyour order :docno comes to :amount today.\nThanks')");
    }
    s.Execute("commit", {});
  }
  void Exec(const std::string& sql) { db.Session().Execute(sql, {}); }
  void PointAt(int port) {
    TSqlConnection& s = db.Session();
    s.Execute("delete from qnprops where name = 'app'", {});
    s.Execute("insert into qnprops (name, caption, props, blobno) values ('app', 'app', " + s.Placeholder(0) + ", 1)",
              qntest::Args({TSqlValue::Of("<root><app><appvars/><uservars/><mail><host>127.0.0.1</host><port>" +
                                          std::to_string(port) + "</port></mail></app></root>")}));
  }
  void Pending(bool attach) {
    Exec(std::string("update zyv_mailjobs set status = 0, senton = NULL, errormessage = NULL, attachments = ") +
         (attach ? "'a__sheet.bin'" : "NULL"));
  }
  void Job() { RunProcess({QNRUNNER_PATH, kProject, "bench", "bulkemail", "false"}, folder, lockFolder); }
  void CheckSent() {
    auto r = db.Session().Execute("select count(*) from zyv_mailjobs where status <> 1", {});
    if (!r || r->Value(0, 0) != "0") throw Exception("not every mail job row was sent");
  }
  // The messages of one job run as a keeping sink received them.
  std::vector<TCapturedMail> Capture(bool attach) {
    const std::filesystem::path out = folder + "/captured";
    std::filesystem::remove_all(out);
    std::vector<TCapturedMail> mails;
    {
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
    if (mails.size() != static_cast<size_t>(kMails)) throw Exception("the job sent " + std::to_string(mails.size()) + " mails");
    return mails;
  }

  std::string kind;
  dbmtest::ProjectDb db;
  TDBManager mgr;
  std::unique_ptr<TQnProvider> prov;
  std::string folder, lockFolder;
};

void JobBesideBare(benchmark::State& state, const std::string& kind, bool attach) {
  qnbench::ApplyMallocSetting();
  if (!qnbench::RequireServer(state, kind)) return;
  try {
    TRun run(kind);
    const std::vector<TCapturedMail> mails = run.Capture(attach);
    peers::TPeer sink("smtp_sink.py", {run.folder + "/discarded", "--discard"});
    run.PointAt(sink.Port());
    const int port = sink.Port();
    qnbench::Compare(
        state, qnbench::Always([&] { SendBare(mails, port); }),
        [&] {
          run.Pending(attach);
          return qnbench::TSide([&run] { run.Job(); });
        },
        kTarget, "the same messages through bare libcurl, a connection per mail");
    run.CheckSent();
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
BENCHMARK(BM_BulkEmailPostgres)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkEmailMariaDb)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkEmailAttachPostgres)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkEmailAttachMariaDb)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
