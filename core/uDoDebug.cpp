/*
 * Writes trace lines and error-log lines to text files. Trace callers invoke Msg, which SetActive
 * binds either to the file writer or to a TTraceOff that keeps lines in memory while debugcomp is
 * set. Both file routes end in AppendLogLine, which flattens, encodes and appends one line.
 * Tracing looks at the callable Msg holds as well as at fActive, so replacing Msg directly can
 * change its answer.
 */
#include "core/uDoDebug.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

// A lambda here would leave Tracing unable to recognise the off state, since Msg.target needs a
// type it can name.
struct TDoDebug::TTraceOff {
  TDoDebug* Owner;
  void operator()(const std::string& s) const { Owner->AddTraceLine(s); }
};

TDoDebug::TDoDebug() { SetActive(false); }

bool TDoDebug::Tracing() const {
  if (!Msg) return false;
  // A writer put in place of ours keeps every line.
  return fActive || !debugcomp.empty() || !Msg.target<TTraceOff>();
}

TDoDebug::~TDoDebug() { tracefile.Clear(); }

void TDoDebug::SetActive(bool Value) {
  fActive = Value;
  if (filename.empty()) filename = "tracemsg.txt";
  if (Value)
    Msg = [this](const std::string& s) { WriteTraceFile(s); };
  else
    Msg = TTraceOff{this};
}

void TDoDebug::AppendLogLine(const std::string& fileName, const std::string& line) {
  std::string text;
  if (line.size() >= 2 && line[0] == '>' && line[1] == '>') text = "\r\n";
  // A driver's message spans lines (the statement and a caret under the
  // fault): one entry stays one line, so the log reads an entry per line.
  std::string flat;
  flat.reserve(line.size());
  // Only the first character of a run of breaks yields a blank: "a\r\n\nb" becomes "a b".
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\r' && line[i] != '\n') {
      flat += line[i];
    } else if (i == 0 || (line[i - 1] != '\r' && line[i - 1] != '\n')) {
      flat += ' ';
    }
  }
  text += Utf8ToCp1252(flat);
  text += "\r\n";
  AppendToFile(fileName, text);
}

void TDoDebug::WriteTraceFile(const std::string& s) { AppendLogLine(filename, s); }

void TDoDebug::AddTraceLine(const std::string& s) {
  if (!debugcomp.empty()) tracefile.Add(s);
}

void TDoDebug::Log(const std::string& s) {
  if (isservice) return;
  std::string folder = ExtractFilePath(ToLocalPath(Zyv_logfname));
  if (!folder.empty() && !DirectoryExists(folder)) {
    std::error_code ec;
    // The error_code form does not throw on a system error, so the failure can be raised as
    // EInOutError below.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      int code = SystemErrorCode(ec.value());
      throw EInOutError("I/O error " + std::to_string(code), code);
    }
  }
  AppendLogLine(Zyv_logfname, s);
}
