#pragma once
// Zip archives, written in process: members from memory or from files,
// deflated. An archive is written beside its target and renamed over it, so
// that a failure never leaves a half-written archive under the name.
//
// The naming helpers below make the archives the mail code sends in place of
// its files; they never change the process's current folder.

#include <string>
#include <vector>

class TZipWriter {
 public:
  // A member whose bytes are given now.
  void AddData(const std::string& name, std::string data);
  // A member whose bytes are read from the file path when the archive is
  // saved.
  void AddFile(const std::string& name, const std::string& path);
  bool Empty() const { return members_.empty(); }

  // Writes the archive to path, replacing an existing file. Raises
  // EInOutError "Cannot write the archive PATH" (or "Cannot read the file
  // SOURCE" for a member file that cannot be read); the target is then left
  // as it was.
  void SaveToFile(const std::string& path) const;

 private:
  struct TMember {
    std::string Name;
    std::string Data;
    std::string Source;  // empty: Data holds the bytes
  };
  std::vector<TMember> members_;
};

// "dir/base.ext" gives "dir/base.zip" holding the member "base.ext"; the
// archive's name is returned. A name without a dot keeps its whole name as
// the base.
std::string ZipFileBeside(const std::string& path);

// A folder ".../name" (a trailing separator is allowed) gives ".../name.zip"
// holding "name/FILE" for each file directly in the folder, in name order.
// A folder without files gives no archive and "".
std::string ZipFolder(const std::string& folder);

// An archive at archive holding source under the member name member.
void ZipFileAs(const std::string& source, const std::string& archive, const std::string& member);
