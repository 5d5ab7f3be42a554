/*
 * Keeps one print queue selected with its settings and draws documents for it. The queue list, the
 * default queue and the queue's options come from the text that lpstat and lpoptions print; Select
 * turns the options into a device mode and a bin list. JobOptions and PageSize read that state, so
 * a change made through the pointer GetPrinter hands out affects both the page size and the lp
 * job. Drawing goes to a canvas made on first use, whose finished PDF is passed to TPrintSink.
 */
#include "platform/print/Printer.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/canvas/CairoCanvas.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The standard paper sizes by number, as PPD files name them.
const char* const kPpdNames[] = {
    "Letter",   "LetterSmall", "Tabloid",  "Ledger",   "Legal",     "Statement",     "Executive",
    "A3",       "A4",          "A4Small",  "A5",       "B4",        "B5",            "Folio",
    "Quarto",   "10x14",       "11x17",    "Note",     "Env9",      "Env10",         "Env11",
    "Env12",    "Env14",       "AnsiC",    "AnsiD",    "AnsiE",     "EnvDL",         "EnvC5",
    "EnvC3",    "EnvC4",       "EnvC6",    "EnvC65",   "EnvB4",     "EnvB5",         "EnvB6",
    "EnvItalian", "EnvMonarch", "EnvPersonal", "FanFoldUS", "FanFoldGerman", "FanFoldGermanLegal"};
// Also the highest paper number: number n stands at index n - 1, so "A4" at index 8 is 9.
constexpr int kPpdCount = sizeof kPpdNames / sizeof kPpdNames[0];

// Splits at spaces and control characters. The unsigned cast keeps bytes above 127, as in UTF-8
// names, inside a word.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    size_t j = i;
    while (j < s.size() && static_cast<unsigned char>(s[j]) > ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Tenths of a millimetre as millimetres: 2159 gives "215.9" and 2100 gives "210".
std::string Tenths(int v) {
  std::string s = std::to_string(v / 10);
  if (v % 10) s += "." + std::to_string(v % 10);
  return s;
}

}  // namespace

std::string PaperSizePpdName(int paperSize) {
  return paperSize >= 1 && paperSize <= kPpdCount ? kPpdNames[paperSize - 1] : "";
}

int PaperSizeOfPpdName(const std::string& name) {
  for (int i = 0; i < kPpdCount; ++i)
    if (name == kPpdNames[i]) return i + 1;
  return 0;
}

namespace {

// Width and length of the standard sizes 1 to 41, in tenths of a millimetre.
const int kPaperTenths[][2] = {
    {2159, 2794}, {2159, 2794}, {2794, 4318}, {4318, 2794}, {2159, 3556}, {1397, 2159}, {1841, 2667},
    {2970, 4200}, {2100, 2970}, {2100, 2970}, {1480, 2100}, {2500, 3540}, {1820, 2570}, {2159, 3302},
    {2150, 2750}, {2540, 3556}, {2794, 4318}, {2159, 2794}, {984, 2254},  {1048, 2413}, {1143, 2635},
    {1207, 2794}, {1270, 2921}, {4318, 5588}, {5588, 8636}, {8636, 11176}, {1100, 2200}, {1620, 2290},
    {3240, 4580}, {2290, 3240}, {1140, 1620}, {1140, 2290}, {2500, 3530}, {1760, 2500}, {1760, 1250},
    {1100, 2300}, {984, 1905},  {921, 1651},  {3778, 2794}, {2159, 3048}, {2159, 3302}};
// Both tables are indexed by paper number minus one, so a size added to one needs its row in the
// other.
static_assert(sizeof kPaperTenths / sizeof kPaperTenths[0] == kPpdCount);

}  // namespace

void PaperSizeTenths(const TDevMode* mode, int& width, int& length) {
  // A4 stands unless a usable size replaces it; number 0, which Select stores for a PPD name not
  // in the table, keeps it too.
  width = 2100;
  length = 2970;
  if (!mode || !(mode->dmFields & DM_PAPERSIZE)) return;
  if (mode->dmPaperSize == DMPAPER_USER) {
    if (mode->dmPaperWidth > 0 && mode->dmPaperLength > 0) {
      width = mode->dmPaperWidth;
      length = mode->dmPaperLength;
    }
  } else if (mode->dmPaperSize >= 1 && mode->dmPaperSize <= kPpdCount) {
    width = kPaperTenths[mode->dmPaperSize - 1][0];
    length = kPaperTenths[mode->dmPaperSize - 1][1];
  }
  // Landscape Letter comes out as 2794 by 2159.
  if ((mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE) std::swap(width, length);
}

TPrinter& Printer() {
  static TPrinter printer;
  return printer;
}

const TStringList& TPrinter::Printers() {
  std::vector<std::string> args;
  if (!Host.empty()) args = {"-h", Host};
  args.push_back("-e");
  // The returned reference is to this member, so each call changes the list an earlier caller
  // still holds.
  printers_.Clear();
  // A server that cannot be reached lists nothing: no printers.
  const TProcessResult r = RunProcess("lpstat", args);
  if (r.ExitCode == 0)
    for (const std::string& w : Words(r.StdOut)) printers_.Add(w);
  return printers_;
}

int TPrinter::Find(const std::string& queue) const {
  for (int i = 0; i < printers_.Count(); ++i)
    if (printers_[i] == queue) return i;
  return -1;
}

int TPrinter::PrinterIndex() {
  Printers();
  // A selected queue that has left the server's list gives -1, not another queue.
  if (selected_) return Find(current_);
  if (printers_.Count() == 0) return -1;
  // PRINTER counts only when it names a listed queue.
  if (const char* p = std::getenv("PRINTER"); p && Find(p) >= 0) return Find(p);
  std::vector<std::string> args;
  if (!Host.empty()) args = {"-h", Host};
  args.push_back("-d");
  const TProcessResult r = RunProcess("lpstat", args);
  const std::string lead = "system default destination: ";
  const size_t at = r.StdOut.find(lead);
  if (at != std::string::npos) {
    // The name runs to the end of its line. Without a newline the count comes out larger than the
    // text, and substr stops at the end.
    const int i = Find(Trim(r.StdOut.substr(at + lead.size(), r.StdOut.find('\n', at) - at - lead.size())));
    if (i >= 0) return i;
  }
  return 0;
}

void TPrinter::SetPrinterIndex(int value) {
  // The index refers to the list as last read; the server is not asked again here, so Printers or
  // PrinterIndex has to come first.
  if (value < 0 || value >= printers_.Count())
    throw EStringListError("Printer selected is not valid");
  if (selected_ && printers_[value] == current_) return;
  Select(value);
}

std::vector<TPrinter::TOption> TPrinter::Options(const std::string& queue) {
  std::vector<std::string> args;
  if (!Host.empty()) args = {"-h", Host};
  args.insert(args.end(), {"-p", queue, "-l"});
  const TProcessResult r = RunProcess("lpoptions", args);
  if (r.ExitCode != 0 || r.TimedOut) throw EPrintError(Trim(r.StdErr).empty() ? "lpoptions failed" : Trim(r.StdErr));
  // "PageSize/Media Size: *A4 Letter": the key, its text, then the choices
  // with the default marked.
  std::vector<TOption> out;
  TStringList lines;
  lines.SetText(r.StdOut);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    const size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    TOption o;
    // The key ends at the slash or, without one, at the colon. The line above gives key
    // "PageSize", default "A4" and choices "A4" and "Letter".
    o.key = l.substr(0, std::min(colon, l.find('/')));
    for (std::string w : Words(l.substr(colon + 1))) {
      if (w[0] == '*') {
        w.erase(0, 1);
        o.def = w;
      }
      o.choices.push_back(w);
    }
    out.push_back(std::move(o));
  }
  return out;
}

void TPrinter::Select(int index) {
  const std::string queue = printers_[index];
  // Everything is built in locals and stored only after Options has returned, so an exception from
  // it leaves the former selection and settings whole.
  TDevMode m;
  std::vector<std::string> bins;
  m.dmFields = DM_ORIENTATION | DM_COPIES;
  m.dmOrientation = DMORIENT_PORTRAIT;
  m.dmCopies = 1;
  for (const TOption& o : Options(queue)) {
    if (o.key == "PageSize") {
      m.dmFields |= DM_PAPERSIZE;
      m.dmPaperSize = static_cast<int16_t>(PaperSizeOfPpdName(o.def));
    } else if (o.key == "InputSlot") {
      m.dmFields |= DM_DEFAULTSOURCE;
      bins = o.choices;
      // The third bin gets code 258. With no default marked the source stays 0, which JobOptions
      // turns into no InputSlot.
      for (size_t i = 0; i < bins.size(); ++i)
        if (bins[i] == o.def) m.dmDefaultSource = static_cast<int16_t>(DMBIN_FIRSTQUEUEBIN + i);
    }
  }
  current_ = queue;
  bins_ = std::move(bins);
  mode_ = m;
  selected_ = true;
}

void TPrinter::GetPrinter(std::string& Device, std::string& Driver, std::string& Port, TDevMode*& DeviceMode) {
  const int i = PrinterIndex();
  if (i < 0) {
    Device.clear();
    Driver.clear();
    Port = Host;
    DeviceMode = nullptr;
    return;
  }
  // Asking for the printer also selects it: without a selection the current queue is loaded here
  // and stays selected until Reset or another choice.
  if (!selected_ || printers_[i] != current_) Select(i);
  Device = current_;
  Driver.clear();
  Port = Host;
  // Points into this object; a later Select overwrites what it points to.
  DeviceMode = &mode_;
}

void TPrinter::SetPrinter(const std::string& Device, const std::string&, const std::string&,
                          const TDevMode* DeviceMode) {
  Printers();
  const int i = Find(Device);
  if (i < 0) throw EPrintError("The printer \"" + Device + "\" is not a queue of the print server");
  if (!selected_ || current_ != Device) Select(i);
  // The pointer from GetPrinter may come back here; its changes are already in place. Another mode
  // replaces the queue's defaults entirely, while bins_ remains the queue's own.
  if (DeviceMode && DeviceMode != &mode_) mode_ = *DeviceMode;
}

std::vector<std::string> TPrinter::BinNames(const std::string& queue) {
  // The selected queue is answered from memory; another one costs an lpoptions call.
  if (selected_ && queue == current_) return bins_;
  for (const TOption& o : Options(queue))
    if (o.key == "InputSlot") return o.choices;
  return {};
}

TPrintJob TPrinter::JobOptions() const {
  TPrintJob job;
  job.Host = Host;
  // Without a selection only the server is set, which leaves the choice of queue to lp.
  if (!selected_) return job;
  job.Queue = current_;
  job.Copies = Copies > 0 ? Copies : 1;
  if (mode_.dmFields & DM_PAPERSIZE) {
    // A user size of 2159 by 2794 becomes "Custom.215.9x279.4mm". A number without a name gives
    // empty media, and Print then leaves the option out.
    if (mode_.dmPaperSize == DMPAPER_USER)
      job.Media = "Custom." + Tenths(mode_.dmPaperWidth) + "x" + Tenths(mode_.dmPaperLength) + "mm";
    else
      job.Media = PaperSizePpdName(mode_.dmPaperSize);
  }
  if (mode_.dmFields & DM_DEFAULTSOURCE) {
    // Undoes the numbering of Select: 258 is bins_[2]. Codes outside the list are dropped.
    const int bin = mode_.dmDefaultSource - DMBIN_FIRSTQUEUEBIN;
    if (bin >= 0 && bin < static_cast<int>(bins_.size())) job.InputSlot = bins_[static_cast<size_t>(bin)];
  }
  if (mode_.dmFields & DM_ORIENTATION)
    job.Orientation = mode_.dmOrientation == DMORIENT_LANDSCAPE ? 4 : mode_.dmOrientation == DMORIENT_PORTRAIT ? 3 : 0;
  return job;
}

void TPrinter::PageSize(int& Width, int& Height) {
  // The selected queue's settings are held here; only without a selection
  // is the server asked which queue is current.
  TDevMode* mode = selected_ ? &mode_ : nullptr;
  if (!selected_) {
    std::string device, driver, port;
    GetPrinter(device, driver, port, mode);
  }
  // An inch is 254 tenths of a millimetre, so A4 at 600 per inch is 2100 * 600 / 254 = 4960 pixels
  // wide and 7015 high.
  int width = 0, length = 0;
  PaperSizeTenths(mode, width, length);
  // Whole pixels that fit on the paper.
  Width = static_cast<int>(static_cast<long long>(width) * kPixelsPerInch / 254);
  Height = static_cast<int>(static_cast<long long>(length) * kPixelsPerInch / 254);
}

int TPrinter::PageWidth() {
  int w = 0, h = 0;
  PageSize(w, h);
  return w;
}

int TPrinter::PageHeight() {
  int w = 0, h = 0;
  PageSize(w, h);
  return h;
}

TCanvas& TPrinter::Canvas() {
  if (!canvas_) {
    // Both callbacks hold this, so the printer must stay in place while the canvas lives. The
    // job's settings are read when the PDF is handed over, not when the canvas is made.
    canvas_ = std::make_unique<TPdfCanvas>(
        kPixelsPerInch, [this](int& w, int& h) { PageSize(w, h); },
        [this](const std::string& pdf) {
          // A real queue converts the PDF for its printer: not raw.
          TPrintJob job = JobOptions();
          job.Raw = false;
          LastJobId = TPrintSink().Print(pdf, job);
        });
  }
  return *canvas_;
}

void TPrinter::SetCanvas(std::unique_ptr<TCanvas> canvas) {
  canvas_ = std::move(canvas);
  // A document open on the former canvas is dropped with it, without EndDoc or AbortDoc being
  // called.
  printing_ = false;
}

void TPrinter::BeginDoc() {
  if (printing_) return;
  Canvas().BeginDoc();
  // Set only after the canvas has started, so an exception there leaves no document open.
  printing_ = true;
}

void TPrinter::NewPage() {
  if (printing_) Canvas().NewPage();
}

void TPrinter::EndDoc() {
  if (!printing_) return;
  // Cleared before the canvas finishes: if sending the document throws, the next BeginDoc still
  // starts a new one.
  printing_ = false;
  Canvas().EndDoc();
}

void TPrinter::Abort() {
  if (!printing_) return;
  printing_ = false;
  Canvas().AbortDoc();
}
