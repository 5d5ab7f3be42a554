// The office suite run headless with an argument list turns ".doc"
// templates into DOCX packages and documents to be printed into PDF: one
// profile per start folder, one conversion at a time on it (a second start
// on a busy profile would hand its work to the first and return without a
// file), each run in a process group of its own that the time limit ends
// whole.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"
#include "platform/word/WordApp.h"
#include "platform/word/WordImpl.h"

namespace fs = std::filesystem;

namespace {

// The profile's lock, held while the converter runs.
class TProfileLock {
 public:
  explicit TProfileLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~TProfileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TProfileLock(const TProfileLock&) = delete;
  TProfileLock& operator=(const TProfileLock&) = delete;

 private:
  int fd_ = -1;
};

std::string Trimmed(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

}  // namespace

std::string WordStartFolder(const std::string& StartFolder) {
  return StartFolder.empty() ? fs::current_path().string() + "/" : StartFolder;
}

std::string OfficeConvert(const std::string& StartFolder, const std::string& FileName, const std::string& Format,
                          const std::string& OutDir, std::chrono::milliseconds Timeout) {
  const std::string start = WordStartFolder(StartFolder);
  const fs::path profile = fs::absolute(fs::path(start) / "Office" / "profile");
  const std::string ext = Format.substr(0, Format.find(':'));
  const fs::path target = fs::path(OutDir) / (fs::path(FileName).stem().string() + "." + ext);
  std::error_code ec;
  fs::create_directories(OutDir, ec);
  fs::create_directories(profile, ec);
  TProfileLock lock((fs::path(start) / "Office" / "profile.lock").string());
  fs::remove(target, ec);
  TProcessResult r = RunProcess("soffice",
                                {"-env:UserInstallation=file://" + profile.string(), "--headless", "--norestore",
                                 "--convert-to", Format, "--outdir", OutDir, fs::absolute(FileName).string()},
                                Timeout);
  if (r.TimedOut) throw Exception("no answer within " + std::to_string(Timeout.count() / 1000) + " seconds");
  if (r.ExitCode != 0 || !fs::exists(target, ec)) {
    std::string why = Trimmed(r.StdErr);
    if (why.empty()) why = Trimmed(r.StdOut);
    if (why.empty()) why = "exit code " + std::to_string(r.ExitCode);
    throw Exception(why);
  }
  return target.string();
}

std::string ConvertDocToDocx(const std::string& StartFolder, const std::string& FileName,
                             std::chrono::milliseconds Timeout) {
  const std::string start = WordStartFolder(StartFolder);
  const fs::path outDir = fs::path(start) / "Office" / "docx";
  const fs::path target = outDir / (fs::path(FileName).stem().string() + ".docx");
  std::error_code ec;
  // A copy made from this source before serves again.
  if (fs::exists(target, ec) && fs::last_write_time(target, ec) >= fs::last_write_time(FileName, ec) && !ec)
    return target.string();
  try {
    return OfficeConvert(StartFolder, FileName, "docx", outDir.string(), Timeout);
  } catch (const Exception& e) {
    throw Exception("The Word template \"" + FileName + "\" could not be converted: " + e.what());
  }
}
