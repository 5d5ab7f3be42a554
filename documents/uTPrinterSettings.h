#pragma once
// The page settings of a print job (paper size, source, orientation, copies,
// margins), the dialog in which a user edits them, and their transfer into
// the device mode of the printer's selected queue. Paper sizes are named by
// the display names of a fixed list and mapped to the standard paper-size
// numbers; sources are the queue's bins. Messages go through the context's
// UiSink (in a service run: the error log).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/ui/Forms.h"

class TPrinter;
struct TDevMode;
class TQnProvider;
class TPrinterSettings;

// The settings dialog; its controls are the settings object's while it is shown.
class TPrinterSettingsForm : public TForm {
 public:
  explicit TPrinterSettingsForm(TPrinterSettings& owner);
  TGroupBox *PaperBox = nullptr, *CopiesBox = nullptr, *OrientationBox = nullptr, *MarginBox = nullptr;
  TEdit *edtLeft = nullptr, *edtRight = nullptr, *edtTop = nullptr, *edtBottom = nullptr;
  TComboBox *SizeCmbBox = nullptr, *SourceCmbBox = nullptr;
  TEdit *edtNoOfCopies = nullptr, *edtPaperWidth = nullptr, *edtPaperLength = nullptr;
  TRadioButton *PortraitRB = nullptr, *LandScapeRB = nullptr;
  TCheckBox* chkShowPrinterDialog = nullptr;
  TButton *OkButton = nullptr, *CancelButton = nullptr;
};

class TPrinterSettings {
 public:
  TPrinterSettings();
  ~TPrinterSettings();
  TPrinterSettings(const TPrinterSettings&) = delete;
  TPrinterSettings& operator=(const TPrinterSettings&) = delete;

  std::unique_ptr<TStringList> SlPaperSizeValue;
  std::unique_ptr<TStringList> SlPaperSizeName;
  // The dialog's controls while GetPrinterSettings runs, else null.
  TEdit *edtLeft = nullptr, *edtRight = nullptr, *edtTop = nullptr, *edtBottom = nullptr;
  TComboBox *SizeCmbBox = nullptr, *SourceCmbBox = nullptr;
  TEdit *edtNoOfCopies = nullptr, *edtPaperWidth = nullptr, *edtPaperLength = nullptr;
  TRadioButton *PortraitRB = nullptr, *LandScapeRB = nullptr;
  bool OkClicked = false;
  TCheckBox* chkShowPrinterDialog = nullptr;
  std::unique_ptr<TStringList> PrintersSL;
  std::string Size;
  std::string Source;
  std::string Orientation;
  float Left = 0, Top = 0, Bottom = 0, Right = 0;
  int NoOfCopies = 0;
  double CustomPaperWidth = 0, CustomPaperLength = 0;
  bool ShowPrinterDialog = false;
  std::string DevName;
  std::string DialogCaption;
  std::unique_ptr<TStringList> FPrinterBinNames;
  std::vector<uint16_t> FPrinterBinCodes;
  TQnProvider* zyv = nullptr;  // not owned; messages and the error log go through its context

  // Shows the dialog; True when it was closed with Ok (the fields then hold
  // the edited values). Without a context, or in a service run, False at once.
  bool GetPrinterSettings();
  bool SetPrinterSettings(TPrinter& Fprinter);
  int GetPaperSize();
  void SetPaperSize(int ps);
  std::string GetPaperSource();
  void SetPaperSource(const std::string& psource);
  // Fills the bin names and codes of the queue; gives the names.
  TStringList& LoadPrinterBins(const std::string& PrinterName, const std::string& PrinterPort);
  bool DoesBinNameExist(const std::string& BinName) const;
  bool DoesBinCodeExist(uint16_t BinCode) const;
  std::string GetBinNameforBinCode(uint16_t BinCode) const;
  // 0 for a name that is no bin.
  uint16_t GetBinCodeforBinName(const std::string& BinName) const;

  // ---- the dialog's handlers
  void PaperSizeClick();
  void OkClick();
  void CancelClick();
  void DialogClose();

 private:
  friend class TPrinterSettingsForm;
  void Message(const std::string& method, const std::string& text);
  void LogFailure(const std::string& method, const std::exception& e);
  // Re-selects the application printer's queue and gives its device mode;
  // null (after the message) when it cannot be had.
  TDevMode* Lock(TPrinter& p, const std::string& method, std::string* device, std::string* driver,
                        std::string* port);
  void Attach(TPrinterSettingsForm* f);
  TPrinterSettingsForm* form = nullptr;
};
