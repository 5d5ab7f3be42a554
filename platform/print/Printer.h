#pragma once
// The application's printer: the queues of the print server, the one
// selected, and its job settings held as a device mode (the members and
// field bits the page settings of a print job work with). Selecting a queue
// takes its defaults from the queue's PPD options ("lpoptions -p QUEUE -l"):
// PageSize gives the paper size, InputSlot the bins and the default source.
// JobOptions turns the settings into the options of an lp job.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas/Canvas.h"
#include "platform/print/PrintSink.h"
#include "platform/rtl/Classes.h"

// Field bits of TDevMode::dmFields.
constexpr uint32_t DM_ORIENTATION = 0x1;
constexpr uint32_t DM_PAPERSIZE = 0x2;
constexpr uint32_t DM_PAPERLENGTH = 0x4;
constexpr uint32_t DM_PAPERWIDTH = 0x8;
constexpr uint32_t DM_COPIES = 0x100;
constexpr uint32_t DM_DEFAULTSOURCE = 0x200;

// Paper sizes 1 to 41 are the standard numbers; a user-defined size is 256
// with its width and length in tenths of a millimetre.
constexpr int16_t DMPAPER_USER = 256;
constexpr int16_t DMORIENT_PORTRAIT = 1;
constexpr int16_t DMORIENT_LANDSCAPE = 2;
// A queue's bins are numbered in the order the queue lists them, from here.
constexpr uint16_t DMBIN_FIRSTQUEUEBIN = 256;

struct TDevMode {
  uint32_t dmFields = 0;
  int16_t dmOrientation = 0;
  int16_t dmPaperSize = 0;
  int16_t dmPaperLength = 0;
  int16_t dmPaperWidth = 0;
  int16_t dmCopies = 0;
  int16_t dmDefaultSource = 0;
};

enum TPrinterOrientation { poPortrait, poLandscape };

// The PPD name of a paper size number ("Letter" for 1 ... "FanFoldGermanLegal"
// for 41), "" for any other; and the number of a PPD name, 0 for none.
std::string PaperSizePpdName(int paperSize);
int PaperSizeOfPpdName(const std::string& name);
// The paper of a device mode in tenths of a millimetre, portrait or turned
// by its orientation; A4 for no mode and for a size without a number.
void PaperSizeTenths(const TDevMode* mode, int& width, int& length);

class TPrinter {
 public:
  // host or host:port of the print server; empty: CUPS_SERVER of the
  // environment, else the machine's own server.
  std::string Host;

  // The queues ("lpstat -e"), asked again on every call; empty when the
  // server cannot be reached.
  const TStringList& Printers();
  // The selected queue; -1 when there is none. Before a selection: the
  // queue PRINTER names, else the server's default destination, else the
  // first. Selecting another queue loads its defaults; selecting the same
  // one keeps the settings made since. Raises EPrintError when the queue's
  // options cannot be read, EStringListError for an index out of range.
  int PrinterIndex();
  void SetPrinterIndex(int value);

  // The selected queue's name (Device), its PPD make and model (Driver), the
  // server (Port) and its settings, which the caller may change in place;
  // DeviceMode is null when no queue is selected.
  void GetPrinter(std::string& Device, std::string& Driver, std::string& Port, TDevMode*& DeviceMode);
  // Selects Device and makes DeviceMode its settings.
  void SetPrinter(const std::string& Device, const std::string& Driver, const std::string& Port,
                  const TDevMode* DeviceMode);

  int Copies = 1;
  TPrinterOrientation Orientation = poPortrait;

  // The bins ("InputSlot" keywords) of a queue in its order; their codes
  // run from DMBIN_FIRSTQUEUEBIN.
  std::vector<std::string> BinNames(const std::string& queue);

  // The lp job of the selected queue with its settings.
  TPrintJob JobOptions() const;
  // Forgets the selection: the next use loads the queue's defaults again.
  void Reset() { selected_ = false; }

  // Drawing. The page is the paper of the selected queue's device mode (A4
  // when there is no queue), in whole pixels at 600 per inch.
  static constexpr int kPixelsPerInch = 600;
  int PageWidth();
  int PageHeight();
  // Both from one look at the queue.
  void PageSize(int& Width, int& Height);
  int PixelsPerInchX() const { return kPixelsPerInch; }
  int PixelsPerInchY() const { return kPixelsPerInch; }
  // The canvas pages are drawn on: a PDF of the page size, which EndDoc
  // sends to the selected queue (the server's default without one).
  // SetCanvas puts another in its place (nullptr: that one again).
  TCanvas& Canvas();
  void SetCanvas(std::unique_ptr<TCanvas> canvas);
  void BeginDoc();
  void NewPage();
  void EndDoc();
  // Ends the job without printing what was drawn.
  void Abort();
  // The spooler's id of the last document EndDoc sent (0 before the first).
  int LastJobId = 0;
  bool Printing() const { return printing_; }

 private:
  struct TOption {
    std::string key, def;
    std::vector<std::string> choices;
  };
  std::vector<TOption> Options(const std::string& queue);
  void Select(int index);
  int Find(const std::string& queue) const;

  TStringList printers_;
  std::string current_;
  std::vector<std::string> bins_;
  TDevMode mode_;
  bool selected_ = false;
  std::unique_ptr<TCanvas> canvas_;
  bool printing_ = false;
};

// The process-wide printer.
TPrinter& Printer();
