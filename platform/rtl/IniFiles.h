#pragma once
// TIniFile: "[section]" and "key=value" lines, read from the file on every
// call and written back at once, so two objects on the same file see each
// other's changes. Sections and keys compare case-blind (A-Z); keys and
// values are trimmed on read; lines starting with ";" are comments. A
// missing file reads as empty; writes create it (never its folder).

#include <string>

class TStringList;

class TIniFile {
 public:
  explicit TIniFile(const std::string& fileName);

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const;
  // EInOutError when the file cannot be written.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // Decimal, "$hex" or "0xhex"; def for anything else.
  int ReadInteger(const std::string& section, const std::string& ident, int def) const;
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  // Any integer other than 0 is True; written as "1" / "0".
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  void WriteBool(const std::string& section, const std::string& ident, bool value);

  // A section counts as present when it holds at least one key.
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);
  // The keys of the section in file order (idents is cleared first).
  void ReadSection(const std::string& section, TStringList& idents) const;
  void ReadSections(TStringList& sections) const;

  std::string FileName() const { return fileName_; }

 private:
  std::string fileName_;
};
