// Bar codes and direct printing of a print document: the data file an
// outside bar-code program reads, and the finished document printed line by
// line in each character's own font with the bar-code picture in its place.
// No symbol is encoded here: the picture is the outside program's.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "markup/UDocObject.h"
#include "platform/print/Printer.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StrUtils.h"

namespace {

struct TGridRegion {
  int StartLine = 0;
  int EndLine = 0;
  std::vector<std::string> Lines;
  int RepeatCount = 0;
};

// The name between a line's first "{" and the first "}" after it; false
// when the line has no such pair.
bool FirstPlaceholder(const std::string& line, size_t& open, size_t& close) {
  open = line.find('{');
  if (open == std::string::npos) return false;
  close = line.find('}', open + 1);
  return close != std::string::npos;
}

std::string PlaceholderName(const std::string& line) {
  size_t open = 0, close = 0;
  if (!FirstPlaceholder(line, open, close)) return "";
  return line.substr(open + 1, close - open - 1);
}

// The data file takes its name from a placeholder of the template: only
// characters that cannot leave the folder or reach a shell.
std::string SafeFileName(const std::string& name) {
  if (name.find("..") != std::string::npos)
    throw Exception("The bar-code data file name \"" + name + "\" is not allowed");
  std::string out = name;
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || c == '-' ||
          c == '.'))
      c = '_';
  }
  return out;
}

TFont FontOf(const TTextAttributes& a) {
  TFont f;
  f.Name = a.Name;
  f.Size = a.Size;
  f.Color = a.Color;
  f.Style.Clear();
  if (a.Bold) f.Style.Include(fsBold);
  if (a.Italic) f.Style.Include(fsItalic);
  if (a.Underline) f.Style.Include(fsUnderline);
  return f;
}

bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The bytes of the UTF-8 character at i.
size_t CharLength(const std::string& s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  return n;
}

}  // namespace

void Tprintdocument::SaveBarCodeFile() {
  if (TmpRichEdit) {
    const TRichPos at = TmpRichEdit->FindText("{BarCode}");
    if (at.Found()) {
      TmpRichEdit->ReplaceText(at, 9, "B a r C o d e");
      HasBarCode = true;
    }
  }
  BarCodeFileCreated = false;
  if (!HasBarCode || BarCodeFormat.Count() == 0) return;
  BarCodeData = BuildBarCodeData();
  if (BarCodeDataSaveFile.empty()) return;
  try {
    const std::string path = DataFilePath(gf(), BarCodeDataSaveFile + SafeFileName(Fname));
    BarCodeData.SaveToFile(path);
    BarCodeFileCreated = true;
  } catch (const std::exception& e) {
    BarCodeFileCreated = false;
    if (qnpro || dbm) gf().LogError("uDosObject", "SaveBarCodeFile", e.what());
  }
}

TStringList Tprintdocument::BuildBarCodeData() {
  // The table regions, each between a "{tablestart}" and a "{tableend}".
  // A region counts once it is closed: one opened again, or never closed,
  // leaves its lines as they stand.
  std::vector<TGridRegion> GridList;
  TGridRegion region;
  bool open = false;
  for (int i = 0; i < BarCodeFormat.Count(); ++i) {
    const std::string lower = LowerCase(BarCodeFormat[i]);
    if (lower.find("{tablestart}") != std::string::npos) {
      region = TGridRegion();
      region.StartLine = i;
      open = true;
    } else if (open && lower.find("{tableend}") != std::string::npos) {
      region.EndLine = i;
      GridList.push_back(std::move(region));
      region = TGridRegion();
      open = false;
    } else if (open) {
      region.Lines.push_back(BarCodeFormat[i]);
    }
  }

  for (TGridRegion& g : GridList) {
    g.RepeatCount = 0;
    if (g.Lines.empty()) continue;
    const std::string name = LowerCase(PlaceholderName(g.Lines.front()));
    for (const auto& f : Fieldlist)
      if (LowerCase(f->Fieldname) == name) g.RepeatCount = std::max(g.RepeatCount, static_cast<int>(f->rowno));
  }

  std::vector<std::string> expanded;
  int next = 0;
  for (const TGridRegion& g : GridList) {
    for (int i = next; i < g.StartLine; ++i) expanded.push_back(BarCodeFormat[i]);
    for (int k = 0; k < g.RepeatCount; ++k) expanded.insert(expanded.end(), g.Lines.begin(), g.Lines.end());
    next = g.EndLine + 1;
  }
  for (int i = next; i < BarCodeFormat.Count(); ++i) expanded.push_back(BarCodeFormat[i]);

  TStringList out;
  std::vector<std::pair<std::string, int>> counters;
  for (const std::string& line : expanded) {
    size_t openAt = 0, closeAt = 0;
    if (!FirstPlaceholder(line, openAt, closeAt)) {
      out.Add(line.substr(0, 1000));
      continue;
    }
    const std::string name = LowerCase(line.substr(openAt + 1, closeAt - openAt - 1));
    auto c = std::find_if(counters.begin(), counters.end(), [&](const auto& p) { return p.first == name; });
    if (c == counters.end()) c = counters.insert(counters.end(), {name, 0});
    const int row = ++c->second;
    std::string value;
    for (const auto& f : Fieldlist) {
      if (f->rowno != row || LowerCase(f->Fieldname) != name) continue;
      value = f->value;
      if (!f->Fieldtype.empty() && (f->Fieldtype[0] == 'n' || f->Fieldtype[0] == 'N'))
        value.erase(std::remove(value.begin(), value.end(), ','), value.end());
      value = Trim(value);
      break;
    }
    out.Add(line.substr(0, openAt) + value + line.substr(closeAt + 1, 1000));
  }
  return out;
}

void Tprintdocument::PrintToPrinter() {
  if (!MainRichEdit) throw Exception("The print document has no finished text to print");
  TPrinter& printer = Printer();
  printer.BeginDoc();
  try {
    TCanvas& canvas = printer.Canvas();
    const int pageHeight = printer.PageHeight();
    int y = 100;
    while (MainRichEdit->Count() > 0) {
      TRichLine line = MainRichEdit->LineAt(0);
      int x = 200;
      if (Trim(line.Text).empty()) {
        MainRichEdit->DeleteLine(0);
        canvas.Font.Style.Clear();
        canvas.Font.Size = 10;
        y += canvas.TextHeight("g");
        continue;
      }
      if (LowerCase(line.Text).find("b a r c o d e") != std::string::npos) {
        if (!BarCodeContainerForm || !ImgBc) throw Exception("The print document has no bar-code picture");
        BarCodeContainerForm->Visible = true;
        // Saved and read back, as the outside program's picture reaches
        // the printer through the file.
        const std::string file = gf().StartPath + "BarCode.Bmp";
        SaveBmp(*ImgBc, ToLocalPath(file));
        *ImgBc = LoadPicture(ToLocalPath(file));
        BarCodeContainerForm->Visible = false;
        const int w = static_cast<int>(std::lrint(ImgBc->Width * 3.78));
        const int h = static_cast<int>(std::lrint(ImgBc->Height * 3.78));
        if (y + h > pageHeight) {
          printer.NewPage();
          y = 100;
        }
        canvas.StretchDraw(x + 200, y, x + 200 + w, y + h, *ImgBc);
        MainRichEdit->DeleteLine(0);
        y += h;
        continue;
      }
      const auto attrs = [&](size_t i) -> const TTextAttributes& {
        return i < line.Attrs.size() ? line.Attrs[i] : MainRichEdit->DefAttributes;
      };
      int lineHeight = 0;
      for (size_t i = 0; i < line.Text.size(); i += CharLength(line.Text, i)) {
        if (IsBlankChar(line.Text[i])) continue;
        canvas.Font = FontOf(attrs(i));
        lineHeight = std::max(lineHeight, canvas.TextHeight(line.Text.substr(i, CharLength(line.Text, i))));
      }
      if (y + lineHeight > pageHeight) {
        printer.NewPage();
        y = 100;
      }
      // Characters up to the last that is not blank; trailing blanks go
      // with the line.
      size_t end = line.Text.size();
      while (end > 0 && IsBlankChar(line.Text[end - 1])) --end;
      for (size_t i = 0; i < end;) {
        const size_t n = CharLength(line.Text, i);
        const std::string ch = line.Text.substr(i, n);
        canvas.Font = FontOf(attrs(i));
        canvas.TextOut(x, y + lineHeight - canvas.TextHeight(ch), ch);
        canvas.Font.Style.Exclude(fsItalic);
        x += canvas.TextWidth(ch);
        i += n;
      }
      y += lineHeight;
      MainRichEdit->DeleteLine(0);
    }
  } catch (...) {
    printer.Abort();
    throw;
  }
  printer.EndDoc();
}
