/*
 * Reads and edits INI text by turning the whole file into a list of classified lines and, after a
 * change, writing the whole list back. A call loads the list with LoadLines, finds its place with
 * FindSection and FindKey, and a writing call hands the edited list to SaveLines. The integer and
 * boolean calls are layers over ReadString and WriteString. An object keeps only the file name, so
 * no parsed state can go stale between calls.
 */
#include "platform/rtl/IniFiles.h"

#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The file as lines, with what each line is.
struct IniLine {
  std::string text;
  bool isSection = false;
  bool isKey = false;
  std::string name;  // section name or key, trimmed
  std::string value; // trimmed
};

std::vector<IniLine> LoadLines(const std::string& fileName) {
  std::vector<IniLine> lines;
  if (!FileExists(fileName)) return lines;
  TStringList raw;
  raw.LoadFromFile(fileName);
  for (int i = 0; i < raw.Count(); ++i) {
    IniLine line;
    line.text = raw[i];
    const std::string t = Trim(line.text);
    // The first "]" ends the name and anything after it is ignored, so "[a] x" is section "a". A
    // "[" line without "]" falls through and can still count as a key if it holds "=".
    if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string::npos) {
      line.isSection = true;
      line.name = Trim(t.substr(1, t.find(']') - 1));
    } else if (!t.empty() && t[0] != ';') {
      // Only the first "=" splits the line: "a=b=c" is key "a" with value "b=c".
      const size_t eq = t.find('=');
      if (eq != std::string::npos) {
        line.isKey = true;
        line.name = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
      }
    }
    // Blank lines, comments and unreadable lines are kept too, with both flags false, so that a
    // later save writes them back.
    lines.push_back(std::move(line));
  }
  return lines;
}

void SaveLines(const std::string& fileName, const std::vector<IniLine>& lines) {
  std::string data;
  // Only text reaches the file; the other fields serve the lookup. A line that is changed must
  // therefore have its text rebuilt, as KeyLine does.
  for (const IniLine& l : lines) data += l.text + "\r\n";
  WriteStringToFile(fileName, data);
}

// [begin, end) of the first section of that name: begin is its header line;
// both are lines.size() when the section is missing.
struct Range {
  size_t begin, end;
};

// With the lines "[A]", "x=1", "", "[B]", section "a" gives {0, 3}. When a name occurs twice, the
// second section is not reached by lookups.
Range FindSection(const std::vector<IniLine>& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].isSection && SameText(lines[i].name, section)) {
      size_t j = i + 1;
      while (j < lines.size() && !lines[j].isSection) ++j;
      return {i, j};
    }
  }
  return {lines.size(), lines.size()};
}

// Returns the index of the first matching key in the range, or lines.size() for none, which
// callers must test before indexing.
size_t FindKey(const std::vector<IniLine>& lines, Range r, const std::string& ident) {
  if (r.begin == lines.size()) return lines.size();
  for (size_t i = r.begin + 1; i < r.end; ++i)
    if (lines[i].isKey && SameText(lines[i].name, ident)) return i;
  return lines.size();
}

IniLine KeyLine(const std::string& ident, const std::string& value) {
  IniLine l;
  l.text = ident + "=" + value;
  l.isKey = true;
  l.name = ident;
  l.value = value;
  return l;
}

}  // namespace

TIniFile::TIniFile(const std::string& fileName) : fileName_(fileName) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
  const std::vector<IniLine> lines = LoadLines(fileName_);
  const size_t k = FindKey(lines, FindSection(lines, section), ident);
  // A key that is present with nothing after "=" gives "", not def.
  return k == lines.size() ? def : lines[k].value;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  std::vector<IniLine> lines = LoadLines(fileName_);
  const Range r = FindSection(lines, section);
  // A new section goes to the end of the file, header and key together.
  if (r.begin == lines.size()) {
    IniLine header;
    header.text = "[" + section + "]";
    header.isSection = true;
    header.name = section;
    lines.push_back(header);
    lines.push_back(KeyLine(ident, value));
  } else {
    const size_t k = FindKey(lines, r, ident);
    if (k != lines.size()) {
      // The key keeps the spelling found in the file, but spaces around "=" are lost: "Name = 1"
      // set to 2 becomes "Name=2".
      lines[k] = KeyLine(lines[k].name, value);
    } else {
      // After the section's last key, before any blank or comment lines
      // that lead into the next section.
      size_t at = r.begin + 1;
      // With the header at 4, keys at 5 and 7 and a blank line at 8, at ends as 8. In a section
      // without keys it stays just below the header.
      for (size_t i = r.begin + 1; i < r.end; ++i)
        if (lines[i].isKey) at = i + 1;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), KeyLine(ident, value));
    }
  }
  SaveLines(fileName_, lines);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
  // The empty default is not a number, so a missing key and an empty value both end in def.
  return StrToIntDef(ReadString(section, ident, ""), def);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

// A header with no keys below it gives false here, though ReadSections still lists it.
bool TIniFile::SectionExists(const std::string& section) const {
  TStringList idents;
  ReadSection(section, idents);
  return idents.Count() > 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  const std::vector<IniLine> lines = LoadLines(fileName_);
  return FindKey(lines, FindSection(lines, section), ident) != lines.size();
}

void TIniFile::EraseSection(const std::string& section) {
  std::vector<IniLine> lines = LoadLines(fileName_);
  const Range r = FindSection(lines, section);
  // Leaving before SaveLines keeps the file untouched, and uncreated, when there is nothing to
  // erase.
  if (r.begin == lines.size()) return;
  // The range runs up to the next header, so comments and blank lines of the section go with it.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(r.begin),
              lines.begin() + static_cast<std::ptrdiff_t>(r.end));
  SaveLines(fileName_, lines);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  std::vector<IniLine> lines = LoadLines(fileName_);
  const size_t k = FindKey(lines, FindSection(lines, section), ident);
  if (k == lines.size()) return;
  // Only the first match goes; a second line with the same key in that section is what later reads
  // then find.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
  SaveLines(fileName_, lines);
}

void TIniFile::ReadSection(const std::string& section, TStringList& idents) const {
  idents.Clear();
  const std::vector<IniLine> lines = LoadLines(fileName_);
  const Range r = FindSection(lines, section);
  if (r.begin == lines.size()) return;
  for (size_t i = r.begin + 1; i < r.end; ++i)
    if (lines[i].isKey) idents.Add(lines[i].name);
}

void TIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (const IniLine& l : LoadLines(fileName_))
    if (l.isSection) sections.Add(l.name);
}
