/*
 * Queues members as a name plus either bytes or a source path, and turns the queue into one zip
 * when SaveToFile runs. That call loads the source files into memory, builds the archive under a
 * temporary name with libzip and hands it to Commit for the rename. The free functions derive
 * archive and member names from a path and go through the same writer.
 */
#include "platform/zip/Zip.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

namespace {

struct TZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};

[[noreturn]] void CannotWrite(const std::string& path, int code) {
  throw EInOutError("Cannot write the archive " + path, code);
}

// The archive written at temp takes the target's name.
void Commit(const std::string& temp, const std::string& local, const std::string& path) {
  if (std::rename(temp.c_str(), local.c_str()) != 0) {
    // Saved first, because std::remove may overwrite errno.
    const int e = errno;
    std::remove(temp.c_str());
    CannotWrite(path, SystemErrorCode(e));
  }
}

}  // namespace

void TZipWriter::AddData(const std::string& name, std::string data) {
  members_.push_back({name, std::move(data), ""});
}

void TZipWriter::AddFile(const std::string& name, const std::string& path) {
  // A non-empty Source is what marks a file member; with an empty path the entry counts as data of
  // zero bytes.
  members_.push_back({name, "", path});
}

void TZipWriter::SaveToFile(const std::string& path) const {
  // Member files are read first: a missing source names itself, not the
  // archive, and nothing has been created yet.
  std::vector<std::string> fromFiles(members_.size());
  // fromFiles runs parallel to members_, and the slot of a data member stays empty.
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].Source.empty()) continue;
    try {
      fromFiles[i] = ReadFileToString(members_[i].Source);
    } catch (const EInOutError& e) {
      throw EInOutError("Cannot read the file " + members_[i].Source, e.ErrorCode);
    }
  }
  const std::string local = ToLocalPath(path);
  const std::string temp = local + ".tmp";
  if (members_.empty()) {
    // libzip writes no file for an archive without members: the end record
    // alone is the empty archive.
    try {
      // The length 4 is explicit and 18 zero bytes follow, 22 in all: an end record with zero
      // counts and no comment.
      WriteStringToFile(temp, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    } catch (const EInOutError& e) {
      CannotWrite(path, e.ErrorCode);
    }
    Commit(temp, local, path);
    return;
  }
  int err = 0;
  std::unique_ptr<zip_t, TZipDiscard> z(zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!z) CannotWrite(path, SystemErrorCode(errno));
  for (size_t i = 0; i < members_.size(); ++i) {
    // A reference, not a copy: libzip is given this address, so neither vector may change before
    // zip_close.
    const std::string& data = members_[i].Source.empty() ? members_[i].Data : fromFiles[i];
    // libzip reads the buffer at zip_close; the strings live until then.
    zip_source_t* src = zip_source_buffer(z.get(), data.data(), data.size(), 0);
    // A successful add passes src to the archive; after a failed one it is still ours to free.
    // ZIP_FL_OVERWRITE lets a later member replace an earlier one of the same name.
    if (!src || zip_file_add(z.get(), members_[i].Name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      std::remove(temp.c_str());
      CannotWrite(path, 0);
    }
  }
  if (zip_close(z.get()) != 0) {
    std::remove(temp.c_str());
    CannotWrite(path, 0);
  }
  // A successful zip_close has already freed the handle, so the deleter must not run on it. After
  // a failed close the handle is still open and TZipDiscard drops it.
  z.release();
  Commit(temp, local, path);
}

std::string ZipFileBeside(const std::string& path) {
  const std::string name = ExtractFileName(path);
  const std::string ext = ExtractFileExt(name);
  // For "out/report.pdf" the name has 10 characters and the extension 4, so base is the first 6,
  // "report", and the archive "out/report.zip".
  const std::string base = name.substr(0, name.size() - ext.size());
  const std::string archive = ExtractFilePath(path) + base + ".zip";
  ZipFileAs(path, archive, name);
  return archive;
}

std::string ZipFolder(const std::string& folder) {
  const std::string dir = ExcludeTrailingPathDelimiter(folder);
  const std::string name = ExtractFileName(dir);
  std::vector<std::string> files;
  std::error_code ec;
  // A folder that cannot be opened sets ec and yields the end iterator, so the loop is skipped and
  // the test after it raises. Subfolders are passed over.
  for (const auto& entry : std::filesystem::directory_iterator(ToLocalPath(dir), ec))
    if (entry.is_regular_file(ec)) files.push_back(entry.path().filename().string());
  if (ec) throw EInOutError("Cannot read the folder " + folder, SystemErrorCode(ec.value()));
  if (files.empty()) return "";
  // Directory iteration has no defined order.
  std::sort(files.begin(), files.end());
  TZipWriter w;
  // Folder "/data/inv" with "a.txt" gives the member "inv/a.txt"; the archive "/data/inv.zip" lies
  // beside the folder, not in it.
  for (const std::string& f : files) w.AddFile(name + "/" + f, dir + "/" + f);
  const std::string archive = dir + ".zip";
  w.SaveToFile(archive);
  return archive;
}

void ZipFileAs(const std::string& source, const std::string& archive, const std::string& member) {
  TZipWriter w;
  w.AddFile(member, source);
  w.SaveToFile(archive);
}
