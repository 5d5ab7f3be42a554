// A scheduled import run as its own process, for the test that kills it
// midway: import_kill_driver START_FOLDER PROJECT DATA_FILE imports the
// delimited file into "impdoc", grouped by code, as the task "csv import"
// does in a service run. With the further arguments "table" TABLE it loads
// the file straight into TABLE instead (columns code, amount, day).

#include <unistd.h>

#include <cstdio>
#include <string>

#include "db/uDBManager.h"
#include "engine/uImport.h"
#include "store/uQnProvider.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: import_kill_driver START_FOLDER PROJECT DATA_FILE [table TABLE]\n");
    return 2;
  }
  const std::string start = std::string(argv[1]) + "/";
  if (chdir(argv[1]) != 0) return 2;
  try {
    TDBManager m;
    m.gf->IsService = true;
    m.gf->StartPath = start;
    m.gf->DoDebug->Zyv_logfname = start + "Errorslog\\vykerrorlog.txt";
    m.gf->username = "meera";
    m.gf->SiteNo = 3;
    m.gf->connectionname = argv[2];
    if (!m.ConnectToDatabase(argv[2])) return 3;
    TQnProvider prov(&m);
    TImport imp(&prov);
    imp.ReportFile = start + "Results.txt";
    imp.seperator = ",";
    if (argc >= 6 && std::string(argv[4]) == "table") {
      imp.CSVTableName = argv[5];
      for (const char* e : {"code=col_1", "amount=col_2", "day=col_3"}) imp.CSFList.Add(e);
      return imp.CSVToTable(argv[3]) ? 0 : 4;
    }
    for (const char* e : {"code=col_1", "name=col_2", "qty=col_3", "item=col_4", "amount=col_5"}) imp.CSFList.Add(e);
    imp.ReadFromCSV(argv[3], "impdoc", "code", "", "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
