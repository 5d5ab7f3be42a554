// Loading a delimited file straight into a table: one row per line, each in
// a database transaction of its own, the values converted only as far as
// the column types require. No structure, engine or validation is involved.

#include <cctype>
#include <memory>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "db/uIdentifier.h"
#include "db/uXDS.h"
#include "engine/uImport.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

// The separator a format writes between its parts: its first character that
// is no format letter; `fallback` when it has none.
char SeparatorOf(const std::string& format, char fallback) {
  for (char c : format)
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ' && c != '\'' && c != '"') return c;
  return fallback;
}

// The file's settings, not the host's: the short date and short time
// formats name the order and the separators of the dates in the file.
TFormatSettings FileDateSettings(const std::string& dateFormat, const std::string& timeFormat) {
  TFormatSettings fs = DefaultFormatSettings();
  fs.ShortDateFormat = dateFormat;
  fs.ShortTimeFormat = timeFormat;
  fs.DateSeparator = SeparatorOf(dateFormat, fs.DateSeparator);
  fs.TimeSeparator = SeparatorOf(timeFormat, fs.TimeSeparator);
  return fs;
}

// A database message may run over several lines; the mark of a failed line
// must not, or the saved copy would no longer hold line i at position i.
std::string OnOneLine(const std::string& msg) {
  std::string out;
  for (size_t i = 0; i < msg.size(); ++i) {
    if (msg[i] == '\r' && i + 1 < msg.size() && msg[i + 1] == '\n') continue;
    out += msg[i] == '\r' || msg[i] == '\n' ? ' ' : msg[i];
  }
  return out;
}

}  // namespace

bool TImport::CSVToTable(const std::string& Filename) {
  if (showmsg) showmsg("Importing from " + Filename + " into " + CSVTableName);
  const std::string path = DataFilePath(gf(), Filename);
  if (!FileExists(path)) {
    if (showmsg) showmsg(Filename + " not found");
    return false;
  }
  // Both are checked before the table is emptied: a bad setting must not
  // cost the rows already there.
  RequireIdentifier(CSVTableName, "table");
  int start = 0;
  if (!Trim(StartLine).empty()) {
    if (!TryStrToInt(Trim(StartLine), start))
      throw EConvertError("'" + StartLine + "' is not a valid integer value");
    start -= 1;
  }
  if (InitTable) zyv->ExecSQL("delete from " + CSVTableName, "", "", false);

  std::string text = ReadFileToString(path);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  const bool utf8 = IsValidUtf8(text);
  pktslist.SetText(utf8 ? text : Cp1252ToUtf8(text));

  FileType = texttype ? "excel" : "";
  TDBManager& dbm = *zyv->dbm;
  const TFormatSettings dates = FileDateSettings(DateFormat, timeformat);
  std::unique_ptr<TXDS> q = dbm.GetXDS(nullptr);
  // The type letter of map entry p, asked once per load; a probe that fails
  // fails its line and is asked again on the next.
  std::string types;
  bool result = true;
  for (int i = 0; i < pktslist.Count(); ++i) {
    OneLine = pktslist[i];
    if (showmsg) showmsg("Importing line " + IntToStr(i + 1));
    if (Trim(OneLine).empty() || i < start) continue;
    std::string msg;
    const bool ok = InsertRow(*q, CSVTableName, "CSVToTable", [&] {
      Trace(OneLine);
      std::string source;
      for (int p = 0; p < CSFList.Count(); ++p) {
        const std::string& entry = CSFList[p];
        const size_t eq = entry.find('=');
        std::string part = entry;
        if (eq != std::string::npos) {
          part = Trim(entry.substr(0, eq));
          source = Trim(entry.substr(eq + 1));
        }
        const std::string name = Trim(gf().GetNthString(part, 1));
        if (static_cast<int>(types.size()) < p + 1) types += GetColumnType(CSVTableName, name);
        const std::string t = types.substr(static_cast<size_t>(p), 1);
        std::string value = ColumnValue(ColumnNumber(source), FileType == "excel");
        if (t == "d" && !value.empty()) {
          TDateTime d = 0;
          if (!TryStrToDateTime(value, d, dates))
            throw EConvertError("'" + value + "' is not a valid date and time");
          // Submit reads the text in the system's own settings and writes
          // the kind's date text of it.
          value = DateTimeToStr(d);
        }
        Trace(name + "=" + value);
        q->Submit(name, value, t);
      }
    }, msg);
    if (!ok) {
      if (showmsg) showmsg(msg);
      pktslist[i] = pktslist[i] + " Error " + OnOneLine(msg);
      result = false;
    }
  }
  if (!result) {
    const std::string copy = pktslist.Text();
    WriteStringToFile(IncludeTrailingPathDelimiter(gf().StartPath) + ExtractFileName(Filename),
                      utf8 ? copy : Utf8ToCp1252(copy));
  }
  return result;
}
