#pragma once
// What the end-to-end tests of the job "htmlreport" share: a project on the
// kind of the test's parameter, the stored iviews of the HTML page goldens
// (tests/iview/html_fixture.h) with their tables, rows of "ZYV_ReportJobs",
// and readers of the rows and pages a run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/iview/html_fixture.h"
#include "tests/runner/e2e_fixture.h"

namespace e2e {

using Texts = std::vector<std::string>;

class HtmlReportTest : public RunnerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { OpenProject(GetParam()); }

  bool Pg() const { return GetParam() == "postgre"; }

  // The case's iview and its tables, made once per test.
  void StoreCase(const htmlfixture::TCase& c) {
    for (const auto& t : c.tables) {
      Exec("create table " + t.name + " (" + t.columns + ")");
      for (const auto& r : t.rows) Exec("insert into " + t.name + " values (" + r + ")");
    }
    StoreIview(c.iview, c.definition);
  }
  void StoreIview(const std::string& name, const std::string& xml) { StoreDefinition("iviews", name, xml); }

  // One pending row; an empty text is stored as NULL.
  void AddJob(const std::string& jobid, const std::string& iview, const std::string& filepath,
              const std::string& params = "") {
    TSqlConnection& s = db->Session();
    auto v = [](const std::string& t) { return t.empty() ? TSqlValue() : TSqlValue::Of(t); };
    s.Execute("insert into ZYV_ReportJobs (jobid, iviewname, filepath, iviewparams, status) values (" +
                  s.Placeholder(0) + ", " + s.Placeholder(1) + ", " + s.Placeholder(2) + ", " + s.Placeholder(3) +
                  ", 0)",
              qntest::Args({TSqlValue::Of(jobid), v(iview), v(filepath), v(params)}));
  }
  // jobid|status|ERRORMESSAGE per row, in jobid order.
  Texts JobRows() {
    return Rows("select jobid, status, coalesce(ERRORMESSAGE, '') from ZYV_ReportJobs order by jobid");
  }
  std::string ServerNow() { return Rows(Pg() ? "select cast(now() as timestamp)" : "select now()").at(0); }
  // The rows whose time is missing or outside [from, to].
  Texts RowsTimedOutside(const std::string& from, const std::string& to) {
    return Rows("select jobid from ZYV_ReportJobs where senton is null or senton < '" + from + "' or senton > '" +
                to + "' order by jobid");
  }

  static std::string Golden(const std::string& name) {
    return SourceFile("tests/iview/golden/html/" + name + ".html");
  }
  // The file names of a folder of the start folder, sorted.
  Texts FilesIn(const std::string& folder) const {
    Texts out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Dir() / folder, ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

inline std::string KindName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param == "postgre" ? "PostgreSQL" : "MariaDB";
}

}  // namespace e2e
