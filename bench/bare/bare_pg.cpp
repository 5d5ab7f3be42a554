// The floor of a scheduled run: a process that connects with libpq and runs
// "select 1", nothing else. usage: qn_bare_pg HOST PORT USER DATABASE, the
// password in PGPASSWORD. Exit code 0 when the row came back.
#include <libpq-fe.h>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const char* keys[] = {"host", "port", "user", "dbname", nullptr};
  const char* values[] = {argv[1], argv[2], argv[3], argv[4], nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 0);
  int rc = 1;
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, "select 1");
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) rc = 0;
    PQclear(r);
  }
  PQfinish(c);
  return rc;
}
