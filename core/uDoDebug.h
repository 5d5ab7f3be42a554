#pragma once
// The trace and error-log writer of a run. The writer adds nothing to a line
// (no time stamp, no level): callers compose the text. Both files are opened,
// appended to and closed for every line, so another program can read them
// while the run goes on and nothing is lost if the process dies.

#include <functional>
#include <string>

#include "platform/rtl/Classes.h"

using TOnDebug = std::function<void(const std::string& s)>;

class TDoDebug {
 public:
  TDoDebug();
  TDoDebug(const TDoDebug&) = delete;
  TDoDebug& operator=(const TDoDebug&) = delete;
  ~TDoDebug();

  // The trace entry point, bound by the Active setter to WriteTraceFile
  // (tracing on) or AddTraceLine (tracing off).
  TOnDebug Msg;
  // Trace file; "tracemsg.txt" (relative to the current folder) once Active
  // has been assigned and no other name was set.
  std::string filename;
  // When not empty, trace lines are collected in tracefile while tracing is off.
  std::string debugcomp;
  // Error-log file; the runner sets it to the start folder + "Errorslog\vykerrorlog.txt".
  std::string Zyv_logfname;
  TStringList tracefile;
  // When True, Log writes nothing.
  bool isservice = false;

  bool Active() const { return fActive; }
  void SetActive(bool Value);
  // Whether Msg keeps a line anywhere: false while tracing is off and no
  // lines are collected, so that callers need not compose a line's text.
  bool Tracing() const;

  // Appends s as one line to the error log. The log's folder is created when
  // it is missing: a missing folder would otherwise make every error report
  // fail inside the handler that is reporting it.
  void Log(const std::string& s);
  void clear() {}

  // Appends one line to a file in the logs' form: Windows-1252 text, CRLF line
  // ends, an empty line before a line that begins with ">>"; each run of CR
  // and LF inside the line becomes one blank. Raises
  // EInOutError with the system's code when the file cannot be written.
  static void AppendLogLine(const std::string& fileName, const std::string& line);

 private:
  void WriteTraceFile(const std::string& s);
  void AddTraceLine(const std::string& s);
  // The writer Msg holds while tracing is off.
  struct TTraceOff;

  bool fActive = false;
};
