#include "platform/rtl/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/rtl/Exceptions.h"

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

size_t LastDelimiter(const std::string& s) { return s.find_last_of("/\\"); }

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr OpenOrRaise(const std::string& path, const char* mode) {
  FILE* f = fopen(ToLocalPath(path).c_str(), mode);
  if (!f) RaiseInOutError(errno);
  return FilePtr(f);
}

void WriteAll(const std::string& path, std::string_view data, const char* mode) {
  FilePtr f = OpenOrRaise(path, mode);
  if (!data.empty() && fwrite(data.data(), 1, data.size(), f.get()) != data.size())
    RaiseInOutError(errno);
  FILE* raw = f.release();
  if (fclose(raw) != 0) RaiseInOutError(errno);
}

}  // namespace

std::string ToLocalPath(const std::string& path) {
  std::string r = path;
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

int SystemErrorCode(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 5;
    case ENOSPC:
      return 112;
    default:
      return 0;
  }
}

void RaiseInOutError(int errnoValue) {
  const int code = SystemErrorCode(errnoValue);
  throw EInOutError("I/O error " + std::to_string(code), code);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && IsDelimiter(path.back())) return path;
  return path + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && IsDelimiter(path.back())) return path.substr(0, path.size() - 1);
  return path;
}

std::string ExtractFilePath(const std::string& fileName) {
  const size_t p = LastDelimiter(fileName);
  return p == std::string::npos ? "" : fileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& fileName) {
  const size_t p = LastDelimiter(fileName);
  return p == std::string::npos ? fileName : fileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& fileName) {
  const size_t dot = fileName.find_last_of(".\\/");
  if (dot == std::string::npos || fileName[dot] != '.') return "";
  return fileName.substr(dot);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  const size_t dot = fileName.find_last_of(".\\/");
  if (dot == std::string::npos || fileName[dot] != '.') return fileName + ext;
  return fileName.substr(0, dot) + ext;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(ToLocalPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(ToLocalPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const std::filesystem::path p(ExcludeTrailingPathDelimiter(ToLocalPath(path)));
  std::filesystem::create_directories(p.empty() ? std::filesystem::path("/") : p, ec);
  return DirectoryExists(path);
}

bool DeleteFile(const std::string& path) { return unlink(ToLocalPath(path).c_str()) == 0; }

void ReplaceFile(const std::string& From, const std::string& To, std::error_code& ec) {
  ec.clear();
  // An earlier regular file is swapped with the new one rather than renamed
  // over: ext4 writes out a file renamed over another there and then (its
  // guard for editors that skip fsync), the caller waiting on the disk for
  // every byte. The swap puts the new file in place just as atomically; the
  // earlier file, now under the new one's name, then goes.
  struct stat st{};
  if (lstat(To.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_EXCHANGE) == 0) {
    unlink(From.c_str());
    return;
  }
  // No earlier file, another kind of entry there, or a file system without
  // the swap: the plain rename, with its own answers.
  std::filesystem::rename(From, To, ec);
}

std::string GetCurrentDir() {
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string ReadFileToString(const std::string& path) {
  FilePtr f = OpenOrRaise(path, "rb");
  // Sized from the file first: growing by doubling would hold one and a
  // half times a large file while it is read. A file that grows meanwhile
  // is read on to its end.
  std::string data;
  struct stat st;
  if (fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data.resize(static_cast<size_t>(st.st_size));
  const size_t have = fread(data.data(), 1, data.size(), f.get());
  if (have < data.size()) {
    data.resize(have);
  } else {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
  }
  if (ferror(f.get())) RaiseInOutError(errno);
  return data;
}

void WriteStringToFile(const std::string& path, std::string_view data) {
  WriteAll(path, data, "wb");
}

void AppendToFile(const std::string& path, std::string_view data) { WriteAll(path, data, "ab"); }
