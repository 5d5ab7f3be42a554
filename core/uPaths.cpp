#include "core/uPaths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void RefuseOutside(const std::string& FileName) {
  // A NUL would cut the message short wherever it is shown.
  std::string shown;
  for (char c : FileName) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  throw Exception("File " + shown + " is outside the folders this run may use");
}

// The absolute, folded form with the links of its existing part followed;
// a name the file system cannot even look at is no path of ours.
fs::path Settled(const fs::path& p, const std::string& FileName) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p.lexically_normal(), ec);
  if (ec) RefuseOutside(FileName);
  // "dir/" keeps an empty last element; the containment test wants none.
  if (!r.has_filename() && r.has_parent_path() && r != r.root_path()) r = r.parent_path();
  return r;
}

bool Within(const fs::path& p, const fs::path& folder) {
  const fs::path rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

fs::path StartFolder(const std::string& StartPath) {
  const std::string start = ToLocalPath(StartPath);
  return start.empty() ? fs::current_path() : fs::absolute(start);
}

}  // namespace

std::string ResolveDataPath(const std::string& FileName, const std::string& StartPath,
                            const std::string& AllowedFolders) {
  if (FileName.empty()) return FileName;
  // The C library stops at a NUL: the check would see another name than
  // the one opened.
  if (FileName.find('\0') != std::string::npos) RefuseOutside(FileName);
  const fs::path start = StartFolder(StartPath);
  const fs::path name(ToLocalPath(FileName));
  const fs::path full = Settled(name.is_absolute() ? name : start / name, FileName);
  if (Within(full, Settled(start, FileName))) return full.string();
  for (const std::string& entry : SplitByChar(AllowedFolders, ';')) {
    const std::string folder = ToLocalPath(Trim(entry));
    // Only absolute folders count: a relative one would hang on the
    // folder the program happens to run in.
    if (folder.empty() || folder[0] != '/') continue;
    std::error_code ec;
    const fs::path allowed = fs::weakly_canonical(fs::path(folder).lexically_normal(), ec);
    if (!ec && Within(full, Settled(allowed, FileName))) return full.string();
  }
  RefuseOutside(FileName);
}

std::string DataFilePath(TGeneralFunctions& gf, const std::string& FileName) {
  return ResolveDataPath(FileName, gf.StartPath, gf.GetRegistry("allowedfolders"));
}
