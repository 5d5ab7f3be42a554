// Files, folders, the machine's names and addresses, network shares and the
// program's version.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/uCompress.h"
#include "core/uGeneralFunctions.h"
#include "platform/os/Process.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"


#ifndef QN_FILE_VERSION
#define QN_FILE_VERSION "0.0.0.0"
#endif
#ifndef QN_PRODUCT_VERSION
#define QN_PRODUCT_VERSION ""
#endif
#ifndef QN_VERSION_COMMENTS
#define QN_VERSION_COMMENTS ""
#endif

namespace fs = std::filesystem;

namespace {

char LowerAZ(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// "*" and "?" with letters compared case-blind: the wildcards of the
// system's folder listings. "[" has no special meaning there, so a real file
// name with brackets can serve as its own pattern.
bool WildMatch(const std::string& name, const std::string& mask) {
  size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || LowerAZ(mask[m]) == LowerAZ(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The listings' own rules on top of the wildcards: a trailing ".*" also
// matches a name without a dot ("*.*" is every name, "a.*" takes "a"), and a
// trailing "." asks for names without an extension ("*." takes "readme").
bool ListingMatch(const std::string& name, const std::string& mask) {
  if (WildMatch(name, mask)) return true;
  const bool hasDot = name.find('.') != std::string::npos;
  if (hasDot) return false;
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0)
    return WildMatch(name, mask.substr(0, mask.size() - 2));
  if (!mask.empty() && mask.back() == '.') return WildMatch(name, mask.substr(0, mask.size() - 1));
  return false;
}

struct ListedEntry {
  std::string name;
  fs::path path;
};

// The folder part of a path with a pattern; the current folder when the path
// has none.
fs::path FolderOf(const std::string& localPathWithPattern) {
  const std::string folder = ExtractFilePath(localPathWithPattern);
  return folder.empty() ? fs::path(".") : fs::path(folder);
}

// Every entry of the folder whose name matches the pattern part of the path,
// in the order the system lists them; nothing when the folder can't be read.
std::vector<ListedEntry> ListMatching(const std::string& pathWithPattern) {
  const std::string local = ToLocalPath(pathWithPattern);
  const std::string mask = ExtractFileName(local);
  std::vector<ListedEntry> out;
  std::error_code ec;
  fs::directory_iterator it(FolderOf(local), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (ListingMatch(name, mask)) out.push_back({name, it->path()});
  }
  return out;
}

bool IsFolderEntry(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

// Local wall-clock seconds of a file time: listings and compile dates show
// the time of the machine's own zone.
int64_t LocalSeconds(time_t t) {
  struct tm lt {};
  localtime_r(&t, &lt);
  return static_cast<int64_t>(t) + lt.tm_gmtoff;
}

TDateTime LocalDateTime(time_t t) {
  struct tm lt {};
  localtime_r(&t, &lt);
  return EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) +
         EncodeTime(lt.tm_hour, lt.tm_min, std::min(lt.tm_sec, 59), 0);
}

bool IsOwnProgram(const std::string& fileName) {
  std::error_code ec;
  return fs::equivalent(fs::path(ToLocalPath(fileName)), fs::path("/proc/self/exe"), ec);
}

// The four numbers of the build's file version, each kept to 16 bits as a
// version resource holds them.
std::string FileVersionText() {
  const std::vector<std::string> parts = SplitByChar(QN_FILE_VERSION, '.');
  std::string out;
  for (size_t i = 0; i < 4; ++i) {
    unsigned v = 0;
    if (i < parts.size()) std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v);
    if (i > 0) out += ".";
    out += std::to_string(v & 0xFFFFu);
  }
  return out;
}

std::string HostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

// The first IPv4 address of the host name in dotted form; the lookup's error
// text in err otherwise.
bool FirstHostAddress(std::string& address, std::string& err) {
  const std::string host = HostName();
  if (host.empty()) {
    err = std::strerror(errno);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || res == nullptr) {
    err = rc != 0 ? gai_strerror(rc) : "no address";
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  const bool ok = inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(res);
  if (!ok) {
    err = std::strerror(errno);
    return false;
  }
  address = text;
  return true;
}

// A refused access stands where a share's logon failure stood: the caller
// answers it with its own access message instead of failing the run.
constexpr int kAccessRefused = 5;

}  // namespace

void TGeneralFunctions::DeleteFilesFromFolder(const std::string& PathWithPattern) {
  for (const auto& e : ListMatching(PathWithPattern)) {
    if (IsFolderEntry(e.path)) continue;
    std::error_code ec;
    fs::remove(e.path, ec);
  }
}

bool TGeneralFunctions::FileIsReadOnly(const std::string& FileName) {
  std::error_code ec;
  const fs::file_status st = fs::status(ToLocalPath(FileName), ec);
  if (ec || !fs::exists(st)) return true;
  return (st.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool TGeneralFunctions::RemoveReadOnly(const std::string& FileName) {
  if (!FileIsReadOnly(FileName)) return true;
  std::error_code ec;
  fs::permissions(ToLocalPath(FileName), fs::perms::owner_write, fs::perm_options::add, ec);
  if (ec) return false;
  return !FileIsReadOnly(FileName);
}

bool TGeneralFunctions::IsDirectoryEmpty(const std::string& directory) {
  std::error_code ec;
  fs::directory_iterator it(ToLocalPath(directory), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    if (LowerCase(entry.filename().string()) == "thumbs.db") {
      std::error_code rm;
      fs::remove(entry, rm);
      continue;
    }
    return false;
  }
  return true;
}

void TGeneralFunctions::DeleteDirectories(const std::string& DirName) {
  try {
    std::string dir = ToLocalPath(DirName);
    while (!dir.empty()) {
      if (!DirectoryExists(dir) || !IsDirectoryEmpty(dir)) break;
      if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      std::error_code ec;
      fs::remove(dir, ec);
      const size_t cut = dir.rfind('/');
      // A folder that could not be removed and has no parent in the name
      // would otherwise be tried for ever.
      if (cut == std::string::npos) break;
      dir.erase(cut);
    }
  } catch (...) {
  }
}

void TGeneralFunctions::DeleteStructureResource() {
  const std::string folder = StartPath + "Structures\\" + AppName + "\\";
  for (const char* pattern : {"*.res", "*.cls"}) {
    for (const auto& e : ListMatching(folder + pattern)) {
      if (IsFolderEntry(e.path)) continue;
      std::error_code ec;
      fs::remove(e.path, ec);
    }
  }
}

bool TGeneralFunctions::ShellExecute_WithInfo(const std::string& FileWithPathName) {
  const std::string local = ToLocalPath(FileWithPathName);
  if (!FileExists(local)) return false;
  // The desktop's opener picks the program for the document; it is started
  // with an argument list, so no shell ever reads the file name.
  try {
    RunProcess("xdg-open", {local});
  } catch (const Exception&) {
    // No opener on this machine: the file is there, which is all the answer says.
  }
  return true;
}

int32_t TGeneralFunctions::FileSize(const std::string& fileName) {
  std::string pattern = ToLocalPath(fileName);
  if (ExtractFileExt(ExtractFileName(pattern)).empty())
    pattern = IncludeTrailingPathDelimiter(pattern) + "*.*";
  uint64_t total = 0;
  for (const auto& e : ListMatching(pattern)) {
    std::error_code ec;
    if (!fs::is_regular_file(e.path, ec)) continue;
    const uintmax_t size = fs::file_size(e.path, ec);
    if (!ec) total += size;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(total & 0xFFFFFFFFu));
}

std::string TGeneralFunctions::GetVersion(const std::string& sFileName) {
  std::string result;
  try {
    // The compile date comes from the file of that name in the current
    // folder, whatever folder the caller named.
    const std::string name = ExtractFileName(ToLocalPath(sFileName));
    struct stat st {};
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return "";
    result = "[Compiled on " + FormatDateTime("ddddd tt", LocalDateTime(st.st_mtime));
    // Only the program itself carries version information: the texts fixed
    // when it was built.
    if (!IsOwnProgram(sFileName)) return result;
    const std::string version = FileVersionText();
    result += "] [File Version : " + version + "]";
    exeverno = version;
    const std::string comments = QN_VERSION_COMMENTS;
    result += std::string(" [Product Version : ") + QN_PRODUCT_VERSION + "]" + "[" + comments + "]";
    AppVarComments = comments;
  } catch (...) {
  }
  return result;
}

std::string TGeneralFunctions::GetRealExeName() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "" : exe.string();
}

void TGeneralFunctions::GetSortedFileList(TStringList& fl, const std::string& fpath) {
  struct Timed {
    std::string name;
    int64_t time;
  };
  std::vector<Timed> entries;
  const std::string local = ToLocalPath(fpath);
  const std::string mask = ExtractFileName(local);
  const fs::path folder = FolderOf(local);
  auto timeOf = [](const fs::path& p) -> int64_t {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    // Listing times keep two-second steps: files written within the same
    // step stay in listing order.
    return LocalSeconds(st.st_mtime) / 2;
  };
  // A folder listing starts with the folder itself and its parent.
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    if (ListingMatch(".", mask)) entries.push_back({".", timeOf(folder)});
    if (ListingMatch("..", mask)) entries.push_back({"..", timeOf(folder / "..")});
  }
  for (const auto& e : ListMatching(local)) entries.push_back({e.name, timeOf(e.path)});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Timed& a, const Timed& b) { return a.time < b.time; });
  fl.Clear();
  for (const auto& e : entries) fl.Add(e.name);
}

std::string TGeneralFunctions::GetLocalSystemName() { return Trim(HostName()); }

std::string TGeneralFunctions::GetUserFromWindows() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr)
    return "Unknown";
  return found->pw_name;
}

std::string TGeneralFunctions::GetIP() {
  std::string address, err;
  return FirstHostAddress(address, err) ? address : "";
}

std::string TGeneralFunctions::GetIPAddress() {
  std::string address, err;
  if (FirstHostAddress(address, err)) return address;
  DoDebug->Msg("GetIPAddress error : " + err);
  return "No. IP Address";
}

bool TGeneralFunctions::ConnectMap(const std::string& RemotePath,
                                   [[maybe_unused]] const std::string& Drive,
                                   [[maybe_unused]] const std::string& UserName,
                                   [[maybe_unused]] const std::string& Password) {
  // A share is reachable when its mounted path can be read; the credentials
  // belong to the mount, not to this program.
  const std::string local = ToLocalPath(RemotePath);
  int err = 0;
  struct stat st {};
  if (local.empty() || ::stat(local.c_str(), &st) != 0)
    err = local.empty() ? ENOENT : errno;
  else if (::access(local.c_str(), S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK) != 0)
    err = errno;
  if (err == 0) {
    DoDebug->Msg("Mapping Network Drive Success");
    IsConnectMap = false;
    return true;
  }
  const std::string code = std::to_string(SystemErrorCode(err));
  const std::string text = code + " - " + std::strerror(err);
  DoDebug->Msg("Mapping Network Drive " + text);
  if (IsConnectMap) {
    DoDebug->Log("Connecting Network Drive ER" + Zyv_logstr + "\\uGeneralFunctions\\ConnectMap - " +
                  text);
    if (SystemErrorCode(err) != kAccessRefused) {
      IsConnectMap = false;
      DoDebug->Msg("ConnectMap - " + text);
      LogError("uGeneralFunctions", "ConnectMap", text);
      throw Exception("ErrorCode." + code + " NetWorkMapping connection problem.");
    }
  }
  IsConnectMap = false;
  return false;
}

bool TGeneralFunctions::IsAccessiblePath(const std::string& sPath, const std::string& sUsername,
                                         const std::string& sPassword) {
  const std::string drive = "X:";
  std::string path = sPath;
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  DisconnectMap(path, drive);
  DoDebug->Msg("IsAccessiblePath - Connecting to Network Drive Starts.");
  IsConnectMap = true;
  const bool result = ConnectMap(path, drive, sUsername, sPassword);
  DoDebug->Msg("IsAccessiblePath - Connecting to Network Drive Ends.");
  return result;
}

bool TGeneralFunctions::DisconnectMap([[maybe_unused]] const std::string& sPath,
                                      [[maybe_unused]] const std::string& sDrive) {
  return true;
}

bool TGeneralFunctions::CheckIfCompressedFile(const std::string& PFileName) {
  return ExtractFileName(PFileName).compare(0, 3, "c__") == 0;
}

std::string TGeneralFunctions::DeCompressFile(const std::string& PFileName) {
  if (!FileExists(PFileName)) return PFileName;
  const std::string name = ExtractFileName(PFileName);
  const std::string expanded = ExtractFilePath(PFileName) + (name.size() > 3 ? name.substr(3) : "");
  TCompress::DecompressFile(PFileName, expanded);
  return expanded;
}
