// The floor of a delimited-file import: a process that reads the file, splits
// each line at the commas and writes it with one prepared insert, one
// transaction a line, through the bare client library. usage:
//   qn_bare_insert postgre|mysql HOST PORT USER DATABASE SCHEMA TABLE FILE
// the password in PGPASSWORD or MYSQL_PWD, SCHEMA empty on MariaDB (the
// DATABASE is the project's). The table's first column takes the line's
// number, the next ones f1 ... fN the line's values. Exit code 0 when every
// line went in.
#include <libpq-fe.h>
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ',')
      out.emplace_back();
    else if (c != '\r')
      out.back() += c;
  }
  return out;
}

std::string InsertSql(const std::string& table, size_t fields, bool pg) {
  std::string sql = "insert into " + table + " (" + table + "id", values;
  for (size_t f = 0; f <= fields; ++f) {
    if (f > 0) sql += ",f" + std::to_string(f);
    values += std::string(f ? "," : "") + (pg ? "$" + std::to_string(f + 1) : "?");
  }
  return sql + ") values (" + values + ")";
}

bool PgOk(PGconn* c, PGresult* r) {
  const auto st = PQresultStatus(r);
  PQclear(r);
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return true;
  std::fprintf(stderr, "%s", PQerrorMessage(c));
  return false;
}

int RunPg(char** argv, std::ifstream& in) {
  const char* keys[] = {"host", "port", "user", "dbname", nullptr};
  const char* values[] = {argv[2], argv[3], argv[4], argv[5], nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  int rc = 1;
  std::string line;
  if (PQstatus(c) != CONNECTION_OK) goto done;
  if (!PgOk(c, PQexec(c, ("set search_path to " + std::string(argv[6])).c_str()))) goto done;
  for (long n = 1; std::getline(in, line); ++n) {
    std::vector<std::string> v = Split(line);
    v.insert(v.begin(), std::to_string(n));
    if (n == 1 && !PgOk(c, PQprepare(c, "i", InsertSql(argv[7], v.size() - 1, true).c_str(), 0, nullptr)))
      goto done;
    std::vector<const char*> p;
    for (const auto& s : v) p.push_back(s.c_str());
    if (!PgOk(c, PQexec(c, "begin")) ||
        !PgOk(c, PQexecPrepared(c, "i", static_cast<int>(p.size()), p.data(), nullptr, nullptr, 0)) ||
        !PgOk(c, PQexec(c, "commit")))
      goto done;
  }
  rc = 0;
done:
  PQfinish(c);
  return rc;
}

int RunMy(char** argv, std::ifstream& in) {
  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const char* pwd = std::getenv("MYSQL_PWD");
  MYSQL_STMT* s = nullptr;
  int rc = 1;
  std::string line;
  if (!mysql_real_connect(m, argv[2], argv[4], pwd ? pwd : "", argv[5], std::atoi(argv[3]), nullptr, 0)) goto done;
  for (long n = 1; std::getline(in, line); ++n) {
    std::vector<std::string> v = Split(line);
    v.insert(v.begin(), std::to_string(n));
    if (n == 1) {
      const std::string sql = InsertSql(argv[7], v.size() - 1, false);
      s = mysql_stmt_init(m);
      if (!s || mysql_stmt_prepare(s, sql.c_str(), sql.size())) goto done;
    }
    std::vector<MYSQL_BIND> b(v.size());
    std::vector<unsigned long> len(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      b[i] = MYSQL_BIND{};
      len[i] = v[i].size();
      b[i].buffer_type = MYSQL_TYPE_STRING;
      b[i].buffer = v[i].data();
      b[i].buffer_length = len[i];
      b[i].length = &len[i];
    }
    if (mysql_query(m, "start transaction") || mysql_stmt_bind_param(s, b.data()) || mysql_stmt_execute(s) ||
        mysql_commit(m))
      goto done;
  }
  rc = 0;
done:
  if (rc != 0) std::fprintf(stderr, "%s\n", s && mysql_stmt_errno(s) ? mysql_stmt_error(s) : mysql_error(m));
  if (s) mysql_stmt_close(s);
  mysql_close(m);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) return 2;
  std::ifstream in(argv[8], std::ios::binary);
  if (!in) return 2;
  return std::string(argv[1]) == "postgre" ? RunPg(argv, in) : RunMy(argv, in);
}
