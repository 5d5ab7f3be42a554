/*
 * Moves page settings between public fields, a modal dialog and a printer's device mode.
 * GetPrinterSettings builds the form, borrows its controls, fills them from the fields and runs
 * it; the button handlers work on those borrowed pointers, so they must run only while the dialog
 * exists. SetPrinterSettings and the paper getters and setters obtain the device mode through Lock
 * and read or change it in place. Anything that deals with the paper source first refills the bin
 * lists for the current queue, because names and codes are matched through them.
 */
#include "documents/uTPrinterSettings.h"

#include <cmath>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/print/Printer.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

constexpr const char* kUnit = "uTPrinterSettings";

// One row of the paper table. Rows without a number must stay behind all numbered ones: the
// constructor leaves them out of the value list, and a gap in the middle would shift each later
// number against its name.
struct TPaperSize {
  int number;  // 0: a custom size without a number
  const char* name;
};

// In the order of the published table of the paper-size numbers; the names
// with two blanks after the comma have them.
const TPaperSize kPaperSizes[] = {
    {1, "Letter, 8 1/2- by 11-inches"},
    {5, "Legal, 8 1/2- by 14-inches"},
    {9, "A4 Sheet, 210- by 297-millimeters"},
    {24, "C Sheet, 17- by 22-inches"},
    {25, "D Sheet, 22- by 34-inches"},
    {26, "E Sheet, 34- by 44-inches"},
    {2, "Letter Small, 8 1/2- by 11-inches"},
    {3, "Tabloid, 11- by 17-inches"},
    {4, "Ledger, 17- by 11-inches"},
    {6, "Statement, 5 1/2- by 8 1/2-inches"},
    {7, "Executive, 7 1/4- by 10 1/2-inches"},
    {8, "A3 sheet, 297- by 420-millimeters"},
    {10, "A4 small sheet, 210- by 297-millimeters"},
    {11, "A5 sheet, 148- by 210-millimeters"},
    {12, "B4 sheet, 250- by 354-millimeters"},
    {13, "B5 sheet, 182- by 257-millimeter paper"},
    {14, "Folio, 8 1/2- by 13-inch paper"},
    {15, "Quarto, 215- by 275-millimeter paper"},
    {16, "10- by 14-inch sheet"},
    {17, "11- by 17-inch sheet"},
    {18, "Note, 8 1/2- by 11-inches"},
    {19, "#9 Envelope, 3 7/8- by 8 7/8-inches"},
    {20, "#10 Envelope, 4 1/8- by 9 1/2-inches"},
    {21, "#11 Envelope, 4 1/2- by 10 3/8-inches"},
    {22, "#12 Envelope, 4 3/4- by 11-inches"},
    {23, "#14 Envelope, 5- by 11 1/2-inches"},
    {27, "DL Envelope, 110- by 220-millimeters"},
    {28, "C5 Envelope, 162- by 229-millimeters"},
    {29, "C3 Envelope,  324- by 458-millimeters"},
    {30, "C4 Envelope,  229- by 324-millimeters"},
    {31, "C6 Envelope,  114- by 162-millimeters"},
    {32, "C65 Envelope, 114- by 229-millimeters"},
    {33, "B4 Envelope,  250- by 353-millimeters"},
    {34, "B5 Envelope,  176- by 250-millimeters"},
    {35, "B6 Envelope,  176- by 125-millimeters"},
    {36, "Italy Envelope, 110- by 230-millimeters"},
    {37, "Monarch Envelope, 3 7/8- by 7 1/2-inches"},
    {38, "6 3/4 Envelope, 3 5/8- by 6 1/2-inches"},
    {39, "US Std Fanfold, 14 7/8- by 11-inches"},
    {40, "German Std Fanfold, 8 1/2- by 12-inches"},
    {41, "German Legal Fanfold, 8 1/2- by 13-inches"},
    {0, "Custom 80 Column"},
    {0, "Custom 132 Column"},
    {0, "Custom"},
};

// The tractor feed, written when a source names no bin of the queue.
constexpr int16_t kTractorFeed = 8;

// Ignores case but not blanks, and gives the first match or -1. Callers use the result as an index
// into the combo box and the value list as well, since these share the order of the names.
int IndexOfText(const TStringList& l, const std::string& s) {
  for (int i = 0; i < l.Count(); ++i)
    if (SameText(l[i], s)) return i;
  return -1;
}

// A float field is widened to double on the way in, so the text shows the value that was stored,
// not necessarily the digits that were typed.
std::string NumberText(double v) { return FloatToStr(v); }

// A box's number; a blank box is def.
double BoxNumber(const TEdit* e, double def) {
  const std::string t = Trim(e->Text);
  return t.empty() ? def : StrToFloat(t);
}

}  // namespace

// ---- the dialog -------------------------------------------------------------------------

TPrinterSettingsForm::TPrinterSettingsForm(TPrinterSettings& owner) {
  // The handlers set below keep a reference to the owner and reach the controls through its
  // pointers, so the owner must outlive the form and Attach must have run before an event arrives.
  SetBounds(0, 0, 428, 350);
  Caption = owner.DialogCaption;
  auto label = [this](TControl* parent, const std::string& text, int l, int t, int w) {
    TLabel* x = Add<TLabel>(parent);
    x->Caption = text;
    x->SetBounds(l, t, w, 13);
  };
  auto edit = [this](TControl* parent, int l, int t, int w, int h) {
    TEdit* e = Add<TEdit>(parent);
    e->SetBounds(l, t, w, h);
    return e;
  };
  PaperBox = Add<TGroupBox>();
  PaperBox->Caption = " Paper ";
  PaperBox->SetBounds(10, 10, 400, 115);
  label(PaperBox, "Size", 26, 28, 26);
  label(PaperBox, "Width \"", 26, 57, 40);
  label(PaperBox, "Length \"", 210, 57, 40);
  label(PaperBox, "Source ", 26, 87, 40);
  SizeCmbBox = Add<TComboBox>(PaperBox);
  SizeCmbBox->SetBounds(89, 20, 273, 21);
  // Copied in table order, so an index into the owner's name list is also the ItemIndex of this
  // box.
  SizeCmbBox->Items.Assign(*owner.SlPaperSizeName);
  SizeCmbBox->OnClick = [&owner] { owner.PaperSizeClick(); };
  edtPaperWidth = edit(PaperBox, 89, 52, 100, 13);
  edtPaperLength = edit(PaperBox, 261, 52, 100, 13);
  SourceCmbBox = Add<TComboBox>(PaperBox);
  SourceCmbBox->SetBounds(89, 83, 273, 21);
  // GetPrinterSettings selects these two entries by position, 0 and 1; reordering or inserting
  // entries means changing it too.
  SourceCmbBox->Items.Add("Auto sheet feeder");
  SourceCmbBox->Items.Add("Manual feed");

  CopiesBox = Add<TGroupBox>();
  CopiesBox->Caption = " Paper ";
  CopiesBox->SetBounds(10, 136, 400, 40);
  label(CopiesBox, "No Of Copies ", 50, 15, 66);
  edtNoOfCopies = edit(CopiesBox, 130, 12, 49, 21);

  OrientationBox = Add<TGroupBox>();
  OrientationBox->Caption = " Orientation ";
  OrientationBox->SetBounds(10, 184, 146, 85);
  PortraitRB = Add<TRadioButton>(OrientationBox);
  PortraitRB->Caption = " Portrait ";
  PortraitRB->SetBounds(20, 20, 90, 13);
  LandScapeRB = Add<TRadioButton>(OrientationBox);
  LandScapeRB->Caption = " Landscape ";
  LandScapeRB->SetBounds(20, 50, 90, 20);

  MarginBox = Add<TGroupBox>();
  MarginBox->Caption = " Margin (Inches) ";
  MarginBox->SetBounds(180, 184, 230, 85);
  // Labels sized to their text: about six pixels a character.
  label(MarginBox, "Left ", 11, 23, 30);
  label(MarginBox, "Right", 125, 23, 30);
  label(MarginBox, "Top", 11, 55, 18);
  label(MarginBox, "Bottom", 125, 55, 36);
  edtLeft = edit(MarginBox, 56, 19, 46, 21);
  edtRight = edit(MarginBox, 163, 19, 46, 21);
  edtTop = edit(MarginBox, 56, 51, 46, 21);
  edtBottom = edit(MarginBox, 163, 51, 46, 21);

  chkShowPrinterDialog = Add<TCheckBox>();
  chkShowPrinterDialog->Caption = "Show Printer Dialog before printing";
  chkShowPrinterDialog->SetBounds(35, 283, 250, 17);
  OkButton = Add<TButton>();
  OkButton->Caption = " &Ok ";
  OkButton->SetBounds(236, 281, 75, 25);
  OkButton->OnClick = [&owner] { owner.OkClick(); };
  CancelButton = Add<TButton>();
  CancelButton->Caption = " &Cancel ";
  CancelButton->SetBounds(326, 281, 75, 25);
  CancelButton->OnClick = [&owner] { owner.CancelClick(); };
  OnClose = [&owner] { owner.DialogClose(); };
}

TPrinterSettings::TPrinterSettings()
    : SlPaperSizeValue(std::make_unique<TStringList>()),
      SlPaperSizeName(std::make_unique<TStringList>()),
      PrintersSL(std::make_unique<TStringList>()),
      FPrinterBinNames(std::make_unique<TStringList>()) {
  // Builds two lists that are read by the same index. The A4 sheet is the third row, so index 2
  // gives its name in one list and "9" in the other. There are 44 names but only 41 values: the
  // three custom names at indices 41 to 43 have no value and must be handled before the value list
  // is read.
  for (const TPaperSize& p : kPaperSizes) {
    SlPaperSizeName->Add(p.name);
    if (p.number) SlPaperSizeValue->Add(std::to_string(p.number));
  }
}

TPrinterSettings::~TPrinterSettings() = default;

// Without a provider or its manager the text is dropped silently, so a caller must also signal
// failure through its return value.
void TPrinterSettings::Message(const std::string& method, const std::string& text) {
  if (zyv && zyv->dbm) zyv->dbm->gf->Ui.Message(kUnit, method, text);
}

// Keeps only the text of the exception and does not rethrow; the caller decides how to go on.
void TPrinterSettings::LogFailure(const std::string& method, const std::exception& e) {
  if (zyv && zyv->dbm) zyv->dbm->gf->LogError(kUnit, method, e.what());
}

// Borrows the controls of f, or clears every pointer when f is null. A new control that the
// handlers use through this object needs its line here.
void TPrinterSettings::Attach(TPrinterSettingsForm* f) {
  form = f;
  edtLeft = f ? f->edtLeft : nullptr;
  edtRight = f ? f->edtRight : nullptr;
  edtTop = f ? f->edtTop : nullptr;
  edtBottom = f ? f->edtBottom : nullptr;
  SizeCmbBox = f ? f->SizeCmbBox : nullptr;
  SourceCmbBox = f ? f->SourceCmbBox : nullptr;
  edtNoOfCopies = f ? f->edtNoOfCopies : nullptr;
  edtPaperWidth = f ? f->edtPaperWidth : nullptr;
  edtPaperLength = f ? f->edtPaperLength : nullptr;
  PortraitRB = f ? f->PortraitRB : nullptr;
  LandScapeRB = f ? f->LandScapeRB : nullptr;
  chkShowPrinterDialog = f ? f->chkShowPrinterDialog : nullptr;
}

bool TPrinterSettings::GetPrinterSettings() {
  // Cleared first because the object can show the dialog more than once: a cancelled run would
  // otherwise report the Ok of an earlier one.
  OkClicked = false;
  if (!zyv || !zyv->dbm) return false;
  TPrinterSettingsForm f(*this);
  Attach(&f);
  // An unknown or empty Size selects entry 0, the Letter sheet, and Ok then stores that name even
  // if the user never touched the box.
  const int size = IndexOfText(*SlPaperSizeName, Size);
  SizeCmbBox->ItemIndex = size >= 0 ? size : 0;
  // Only the manual feed is recognised; any other stored source, a bin name of the queue included,
  // shows as the sheet feeder and is replaced by that text on Ok.
  SourceCmbBox->ItemIndex = UpperCase(Source) == "MANUAL FEED" ? 1 : 0;
  const bool landscape = UpperCase(Trim(Orientation)) == "LANDSCAPE";
  LandScapeRB->Checked = landscape;
  PortraitRB->Checked = !landscape;
  edtLeft->Text = NumberText(Left);
  edtRight->Text = NumberText(Right);
  edtTop->Text = NumberText(Top);
  edtBottom->Text = NumberText(Bottom);
  // A count of zero, the initial value of the field, is offered as one copy.
  edtNoOfCopies->Text = NoOfCopies > 0 ? std::to_string(NoOfCopies) : "1";
  if (UpperCase(Trim(Size)) == "CUSTOM") {
    edtPaperWidth->Text = NumberText(CustomPaperWidth);
    edtPaperLength->Text = NumberText(CustomPaperLength);
  }
  chkShowPrinterDialog->Checked = ShowPrinterDialog;
  // Brings the enabled state of the two measurement boxes in line with the size selected above,
  // without relying on a click event to do it.
  PaperSizeClick();
  zyv->dbm->gf->Ui.ShowModal(f);
  // Must follow ShowModal, whose handlers use the pointers, and precede the return, which destroys
  // f and its controls.
  Attach(nullptr);
  return OkClicked;
}

// Only the plain "Custom" entry takes measurements from the user. The 80 and 132 column entries
// have fixed ones in SetPrinterSettings, so their boxes stay disabled.
void TPrinterSettings::PaperSizeClick() {
  const bool custom = UpperCase(Trim(SizeCmbBox->Text())) == "CUSTOM";
  edtPaperWidth->Enabled = custom;
  edtPaperLength->Enabled = custom;
}

// Checks first, then commits. A refused measurement puts the focus on its box and returns before
// ModalResult is set, so the dialog stays open for a correction.
void TPrinterSettings::OkClick() {
  const bool custom = UpperCase(Trim(SizeCmbBox->Text())) == "CUSTOM";
  double width = 0, length = 0;
  if (custom) {
    width = BoxNumber(edtPaperWidth, 0);
    if (Trim(edtPaperWidth->Text).empty()) CustomPaperWidth = 0;
    length = BoxNumber(edtPaperLength, 0);
    if (Trim(edtPaperLength->Text).empty()) CustomPaperLength = 0;
    // Both limits are allowed values. A blank box counts as 0 and is therefore refused. The upper
    // limits of 11.5 and 22 inches become 2921 and 5588 tenths of a millimetre, which fit the
    // 16-bit fields of the device mode.
    if (width < 1 || width > 11.5) {
      Message("OkClick", "Value for width should be between 1 and 11.5");
      form->ActiveControl = edtPaperWidth;
      return;
    }
    if (length < 0.5 || length > 22) {
      Message("OkClick", "Value for Length should be between 0.5 and 22");
      form->ActiveControl = edtPaperLength;
      return;
    }
  }
  // Every box is read before a field changes: a box that holds no number
  // keeps the dialog open with the fields as they were.
  const float top = static_cast<float>(BoxNumber(edtTop, 0)), left = static_cast<float>(BoxNumber(edtLeft, 0)),
              right = static_cast<float>(BoxNumber(edtRight, 0)),
              bottom = static_cast<float>(BoxNumber(edtBottom, 0));
  const std::string copies = Trim(edtNoOfCopies->Text);
  // A blank box means one copy.
  const int noOfCopies = copies.empty() ? 1 : StrToInt(copies);
  // The display name itself is stored, and SetPrinterSettings looks it up again in the name list;
  // renaming a table row therefore orphans settings saved under the old name.
  Size = SizeCmbBox->Text();
  Source = SourceCmbBox->Text();
  Orientation = LandScapeRB->Checked ? "Landscape" : "Portrait";
  Top = top;
  Left = left;
  Right = right;
  Bottom = bottom;
  NoOfCopies = noOfCopies;
  // Measurements belong to the "Custom" size only, so choosing another size wipes the earlier
  // ones.
  CustomPaperWidth = custom ? width : 0;
  CustomPaperLength = custom ? length : 0;
  ShowPrinterDialog = chkShowPrinterDialog->Checked;
  form->ModalResult = mrOk;
  form->Close();
  // Reached only when every check and conversion has passed; GetPrinterSettings returns this flag
  // once the modal loop ends.
  OkClicked = true;
}

// Leaves OkClicked at the false set when the dialog was opened, which is how the caller learns of
// the cancel.
void TPrinterSettings::CancelClick() { form->Close(); }

// The form is the caller's object and goes when GetPrinterSettings returns.
void TPrinterSettings::DialogClose() {}

// ---- the printer's device mode -----------------------------------------------------------

TDevMode* TPrinterSettings::Lock(TPrinter& p, const std::string& method, std::string* device, std::string* driver,
                                 std::string* port) {
  // A failed re-selection is only logged, and the device mode is still asked for; only its absence
  // ends the call.
  try {
    p.SetPrinterIndex(p.PrinterIndex());
  } catch (const std::exception& e) {
    LogFailure(method, e);
  }
  std::string dev, drv, prt;
  TDevMode* mode = nullptr;
  try {
    p.GetPrinter(dev, drv, prt, mode);
  } catch (const std::exception& e) {
    LogFailure(method, e);
    // Discards whatever the failed call may have put there, so the check below treats an exception
    // like a missing device mode.
    mode = nullptr;
  }
  if (!mode) {
    Message(method, "Unable to lock the printer.");
    return nullptr;
  }
  // The names are written only on success, and a caller passes null for those it does not need.
  // The returned structure is edited in place by the callers, which never free it.
  if (device) *device = dev;
  if (driver) *driver = drv;
  if (port) *port = prt;
  return mode;
}

// Paper size, source and orientation are changed only where the device mode already marks the
// field in dmFields; other fields keep the queue's own setting. False means no printer or no
// device mode, and a message has then been issued.
bool TPrinterSettings::SetPrinterSettings(TPrinter& Fprinter) {
  const std::string method = "SetPrinterSettings";
  if (Fprinter.Printers().Count() == 0) {
    Message(method, "There are no printers installed on your computer.");
    return false;
  }
  std::string device, driver, port;
  TDevMode* dm = Lock(Fprinter, method, &device, &driver, &port);
  if (!dm) return false;
  // Must come before the source is matched below, since the bin lists may still describe another
  // queue.
  LoadPrinterBins(device, port);
  // A Size that is not in the list leaves the paper as the queue has it.
  if ((dm->dmFields & DM_PAPERSIZE) && IndexOfText(*SlPaperSizeName, Size) >= 0) {
    const std::string s = UpperCase(Size);
    // Sets a free paper size in tenths of a millimetre. A custom width of 8.5 inches gives 8.5 *
    // 254 = 2159; the fixed 2286 by 3048 is 9 by 12 inches, and 3556 is 14 inches. The three flags
    // are needed so that the measurements count along with the user-defined size number.
    auto user = [dm](int16_t width, int16_t length) {
      dm->dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
      dm->dmPaperSize = DMPAPER_USER;
      dm->dmPaperWidth = width;
      dm->dmPaperLength = length;
    };
    // Inches to tenths of a millimetre.
    if (s == "CUSTOM")
      user(static_cast<int16_t>(std::lround(CustomPaperWidth * 254)),
           static_cast<int16_t>(std::lround(CustomPaperLength * 254)));
    else if (s == "CUSTOM 80 COLUMN")
      user(2286, 3048);
    else if (s == "CUSTOM 132 COLUMN")
      user(3556, 3048);
    else
      dm->dmPaperSize =
          static_cast<int16_t>(StrToInt((*SlPaperSizeValue)[IndexOfText(*SlPaperSizeName, Size)]));
  }
  if (dm->dmFields & DM_DEFAULTSOURCE) {
    // Set first as the fallback and replaced only if the queue has a bin of exactly that name. The
    // dialog's own two texts therefore take effect only on a queue that names its bins the same
    // way.
    dm->dmDefaultSource = kTractorFeed;
    if (DoesBinNameExist(Source)) dm->dmDefaultSource = static_cast<int16_t>(GetBinCodeforBinName(Source));
  }
  // Unlike the other fields, copies are marked here, so the count is written whatever the device
  // mode declared before.
  dm->dmFields |= DM_COPIES;
  dm->dmCopies = static_cast<int16_t>(NoOfCopies);
  Printer().Copies = NoOfCopies;
  if (dm->dmFields & DM_ORIENTATION) {
    // Case does not matter; any other text, an empty one included, leaves the orientation alone.
    const std::string o = UpperCase(Orientation);
    if (o == "LANDSCAPE") {
      dm->dmOrientation = DMORIENT_LANDSCAPE;
      Printer().Orientation = poLandscape;
    } else if (o == "PORTRAIT") {
      dm->dmOrientation = DMORIENT_PORTRAIT;
      Printer().Orientation = poPortrait;
    }
  }
  // Hands the edited device mode back under the names Lock reported. DevName changes only after
  // this call returns, so an exception leaves the previous name.
  Fprinter.SetPrinter(device, driver, port, dm);
  DevName = device;
  return true;
}

// Gives -1 both when there is no device mode and when it does not mark a paper size, so the two
// cases look alike to the caller.
int TPrinterSettings::GetPaperSize() {
  TDevMode* dm = Lock(Printer(), "GetPaperSize", nullptr, nullptr, nullptr);
  if (!dm) return -1;
  return (dm->dmFields & DM_PAPERSIZE) ? dm->dmPaperSize : -1;
}

// Has no result: without a marked paper size field nothing changes and the caller is not told.
void TPrinterSettings::SetPaperSize(int ps) {
  TDevMode* dm = Lock(Printer(), "SetPaperSize", nullptr, nullptr, nullptr);
  if (dm && (dm->dmFields & DM_PAPERSIZE)) dm->dmPaperSize = static_cast<int16_t>(ps);
}

// Translates the device mode's source code into a bin name of the queue. No device mode, an
// unmarked field and a code outside the loaded list all give "Tractor Feed".
std::string TPrinterSettings::GetPaperSource() {
  std::string device, port;
  TDevMode* dm = Lock(Printer(), "GetPaperSource", &device, nullptr, &port);
  if (!dm) return "Tractor Feed";
  LoadPrinterBins(device, port);
  // The device mode holds a signed 16-bit number while the bin codes are unsigned, so it is
  // converted before comparing.
  const auto code = static_cast<uint16_t>(dm->dmDefaultSource);
  if ((dm->dmFields & DM_DEFAULTSOURCE) && DoesBinCodeExist(code)) return GetBinNameforBinCode(code);
  return "Tractor Feed";
}

// Follows the same fallback as SetPrinterSettings: a name that is no bin of the queue selects the
// tractor feed.
void TPrinterSettings::SetPaperSource(const std::string& psource) {
  std::string device, port;
  TDevMode* dm = Lock(Printer(), "SetPaperSource", &device, nullptr, &port);
  if (!dm) return;
  LoadPrinterBins(device, port);
  if (dm->dmFields & DM_DEFAULTSOURCE) {
    dm->dmDefaultSource = kTractorFeed;
    if (DoesBinNameExist(psource)) dm->dmDefaultSource = static_cast<int16_t>(GetBinCodeforBinName(psource));
  }
}

// ---- bins -------------------------------------------------------------------------------

TStringList& TPrinterSettings::LoadPrinterBins(const std::string& PrinterName, const std::string&) {
  // Both lists are emptied even for an empty printer name, so no bin of an earlier queue can match
  // afterwards.
  FPrinterBinNames->Clear();
  FPrinterBinCodes.clear();
  std::vector<std::string> names;
  if (!PrinterName.empty()) names = Printer().BinNames(PrinterName);
  for (size_t i = 0; i < names.size(); ++i) {
    FPrinterBinNames->Add(names[i]);
    // Codes are given by position: the third name gets DMBIN_FIRSTQUEUEBIN + 2. Name and code must
    // be added together, because the lookups below pair them by index.
    FPrinterBinCodes.push_back(static_cast<uint16_t>(DMBIN_FIRSTQUEUEBIN + i));
  }
  // This is the member list itself, so the next load changes what the caller holds.
  return *FPrinterBinNames;
}

// The comparison is exact, case and blanks included, unlike the lookup of paper names.
bool TPrinterSettings::DoesBinNameExist(const std::string& BinName) const {
  for (int i = 0; i < FPrinterBinNames->Count(); ++i)
    if ((*FPrinterBinNames)[i] == BinName) return true;
  return false;
}

bool TPrinterSettings::DoesBinCodeExist(uint16_t BinCode) const {
  for (int i = 0; i < FPrinterBinNames->Count() && i < static_cast<int>(FPrinterBinCodes.size()); ++i)
    if (FPrinterBinCodes[static_cast<size_t>(i)] == BinCode) return true;
  return false;
}

// An empty result stands for an unknown code, but a bin could also have an empty name;
// GetPaperSource therefore asks DoesBinCodeExist first.
std::string TPrinterSettings::GetBinNameforBinCode(uint16_t BinCode) const {
  for (size_t i = 0; i < FPrinterBinCodes.size() && static_cast<int>(i) < FPrinterBinNames->Count(); ++i)
    if (FPrinterBinCodes[i] == BinCode) return (*FPrinterBinNames)[static_cast<int>(i)];
  return "";
}

// If two bins share a name, the first one's code is given.
uint16_t TPrinterSettings::GetBinCodeforBinName(const std::string& BinName) const {
  for (int i = 0; i < FPrinterBinNames->Count() && i < static_cast<int>(FPrinterBinCodes.size()); ++i)
    if ((*FPrinterBinNames)[i] == BinName) return FPrinterBinCodes[static_cast<size_t>(i)];
  return 0;
}
