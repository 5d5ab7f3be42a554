// The program entry: one scheduled action per process.
//
//   qnrunner PROJECT USER ACTION [TRACE]
//
// Exit code 0 when the action ran to its end (rows that failed are recorded
// where their jobs record them) or when another run holds the machine's
// lock; 1 when the run failed at start-up or in the action.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/uDoDebug.h"
#include "platform/os/ProcessMemory.h"
#include "platform/os/SingleInstance.h"
#include "platform/rtl/FileUtils.h"
#include "runner/uMain.h"

namespace {

// A failure that no form could report: the error log of the start folder,
// or standard error when even that cannot be written.
void ReportUnhandled(const std::string& message) {
  try {
    const std::string folder = IncludeTrailingPathDelimiter(GetCurrentDir()) + "Errorslog";
    ForceDirectories(folder);
    TDoDebug::AppendLogLine(folder + "/vykerrorlog.txt", "\\main - " + message);
  } catch (...) {
  }
  std::fprintf(stderr, "qnrunner: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemory();
  std::unique_ptr<TSingleInstance> instance;
  try {
    instance = std::make_unique<TSingleInstance>("VYK");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qnrunner: %s\n", e.what());
    return 1;
  }
  // Another run is active: end at once, touching nothing.
  if (!instance->Held()) return 0;

  try {
    TfmMain form(std::vector<std::string>(argv + 1, argv + argc));
    form.Show();
    return form.ExitCode();
  } catch (const std::exception& e) {
    ReportUnhandled(e.what());
  } catch (...) {
    ReportUnhandled("unknown failure");
  }
  return 1;
}
