// The control elements: their texts filled from the record and the data
// sources, and the components made for them on a band.

#include <filesystem>

#include "core/uGeneralFunctions.h"
#include "documents/uPDFPrint.h"
#include "documents/uPDFPrintNodes.h"
#include "platform/canvas/PdfComponents.h"
#include "platform/rtl/FileUtils.h"
#include "platform/ui/Graphics.h"
#include "transaction/uStoreData.h"

using namespace pdfnodes;

namespace {

// Erases each occurrence, searching again from the spot just erased, so a''''b becomes ab. The
// text to remove must not be empty: find would then match forever and the loop would not end.
void RemoveAll(std::string& s, const std::string& what) {
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p)) s.erase(p, what.size());
}

// The three base fonts; any other name leaves the component's own.
void ApplyFontName(TPRFont& font, const std::string& name) {
  if (name == "fnArial")
    font.Name = fnArial;
  else if (name == "fnFixedWidth")
    font.Name = fnFixedWidth;
  else if (name == "fnTimesRoman")
    font.Name = fnTimesRoman;
}

// Size 12 applies only when the definition writes a size of zero or less, since CreateControl has
// already put 10 where none is given. Bold and italic go through PdfBoolean, which throws
// EConvertError on text that is neither true, false nor an integer.
void ApplyFont(TPRFont& font, const IXMLNode& n) {
  font.Size = 12;
  const int size = Int(n, "fontsize");
  if (size > 0) font.Size = size;
  if (!n.Attribute("fontcolor").empty()) font.Color = StringToColor(n.Attribute("fontcolor"));
  font.Bold = PdfBoolean(Req(n, "bold"));
  font.Italic = PdfBoolean(Req(n, "italic"));
}

}  // namespace

// The names pageno and pages, in any case, win over record fields so called. For other names the
// record comes first, and an empty record value falls through to the first matching pair in the
// result lines.
std::string TPDFPrint::GetFieldValue(const std::string& FieldName) {
  const std::string l = LowerCase(FieldName);
  if (l == "pageno") return std::to_string(pgcount);
  if (l == "pages") return std::to_string(tot_page);
  std::string v = storedata ? storedata->GetFieldValue(FieldName, 1) : std::string();
  if (v.empty()) v = GetSQLValue(FieldName);
  return v;
}

// Unlike GetFieldValue, this does not look at the record: the value comes from the first result
// line that contains Source and has a filled or empty pair of that name. Flag lets the two
// page-number names through.
std::string TPDFPrint::GetParamFieldValue(const std::string& FieldName, const std::string& Source, bool Flag) {
  std::string v;
  if (Flag) {
    const std::string l = LowerCase(FieldName);
    if (l == "pageno")
      v = std::to_string(pgcount);
    else if (l == "pages")
      v = std::to_string(tot_page);
  }
  if (Trim(v).empty()) v = GetResultSetValue(FieldName, Source);
  return v;
}

void TPDFPrint::FillControlValues() {
  if (!node4) return;
  if (pglist.Count() > 0) {
    const std::string rid = node4.Attribute("recordid");
    // Must run before the loop, because the look-ups below read whichever record storedata holds.
    // A page without a recordid belongs to the first id, the same rule RunSqlEntry applies to its
    // entries.
    LoadRecord(PdfRecordId(rid.empty() ? pglist[0] : rid));
  }
  for (IXMLNode c : ChildElements(node4)) {
    const std::string type = c.Attribute("type"), ltype = LowerCase(type);
    std::string v;
    if (ltype == "textbox") {
      const std::string f = c.Attribute("field");
      std::string s = c.Attribute("sourcesql");
      // A leading # asks for a column sum: #amount with sourcesql q1 adds amount over the lines of
      // q1. A sum of zero comes back empty, so the constant then stays.
      if (!f.empty() && f[0] == '#') {
        v = GetSQLTotal(f.substr(1), s);
      } else if (s.empty() || s.find("p_") == std::string::npos) {
        v = GetFieldValue(f);
      } else {
        // Splits the source into number and suffix. For p_012Items, digits becomes 012 and s
        // Items, and the filter is rebuilt as p_12Items, without leading zeros.
        s.erase(0, 2);
        std::string digits;
        while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
          digits += s[0];
          s.erase(0, 1);
        }
        // With no number, or with the exact suffix Fields as in p_3Fields, the value is an
        // ordinary field looked up in the record first.
        if (digits.empty() || s == "Fields")
          v = GetFieldValue(f);
        else
          v = GetParamFieldValue(f, "p_" + std::to_string(StrToInt64(digits)) + s, true);
      }
      RemoveAll(v, "''");
      // An empty value leaves the definition's constant in place, which so serves as the default
      // text.
      if (!v.empty()) {
        if (c.Attribute("applycomma") == "true") v = gf().InsertCommas(v);
        c.SetAttribute("constant", v);
      }
    } else if (ltype == "memo") {
      const std::string f = c.Attribute("field");
      v = !f.empty() && f[0] == '#' ? GetSQLTotal(f.substr(1), c.Attribute("sourcesql")) : GetFieldValue(f);
      RemoveAll(v, "''");
      // The double break must be replaced first; the single replacement would otherwise consume
      // both halves. For example a<br><br>b<br>c gives a, CR LF, b, CR, c.
      v = StringReplace(StringReplace(v, "<br><br>", "\r\n"), "<br>", "\r");
      if (!v.empty()) c.SetAttribute("constant", v);
    }
    if (type != "grid" && type != "box" && type != "image") {
      std::string t = Req(c, "constant");
      // Tests the whole text before placeholders are filled, so 1234 qualifies but a text with
      // braces does not. A value that already received commas above fails IsNumber and is not
      // treated twice.
      if (IsNumber(t) && c.Attribute("applycomma") == "true") t = gf().InsertCommas(t);
      ReplacePlaceholders(t);
      c.SetAttribute("constant", t);
    }
  }
}

// Writes its defaults into the node itself, so they stay in the definition after the call. The
// components are not deleted here: the constructor argument is their owner, while SetParent puts
// them on the band.
void TPDFPrint::CreateControl(TPRLayoutPanel* Panel, IXMLNode Node) {
  const std::string name = Req(Node, "name");
  if (Node.Attribute("fontname").empty()) Node.SetAttribute("fontname", "fnArial");
  if (Node.Attribute("fontsize").empty()) Node.SetAttribute("fontsize", "10");
  for (const char* a : {"fontcolor", "linecolor", "titlecolor"})
    if (Node.Attribute(a).empty()) Node.SetAttribute(a, "clBlack");
  // From here on the node is a textbox for good. FillControlValues converts <br> only for memos,
  // so it has to see the node before this.
  if (Req(Node, "type") == "memo") Node.SetAttribute("type", "textbox");
  const std::string type = LowerAttr(Node, "type");
  const std::string pad = "          ";

  if (type == "textbox") {
    const int left = Int(Node, "left"), top = Int(Node, "top"), height = Int(Node, "height"),
              width = Int(Node, "width");
    const std::string al = LowerAttr(Node, "al");
    const bool border = LowerAttr(Node, "border") == "true";
    const TColor lineColor = StringToColor(Node.Attribute("linecolor"));
    // Aligned text becomes a label; left-aligned or unspecified text becomes a word-wrapping text
    // component.
    if (!al.empty() && al != "left") {
      auto* label = new TPRLabel(Panel);
      label->SetName(name);
      label->SetParent(Panel);
      label->Top = top;
      label->Width = width;
      label->Height = height;
      label->Left = left;
      label->Visible = true;
      ApplyFont(label->Font, Node);
      const std::string constant = Node.Attribute("constant");
      label->Caption = constant == "0" || constant == "00" || constant == ".00" || constant == ".0" ? "" : constant;
      Trace(pad + name + "= " + label->Caption);
      ApplyFontName(label->Font, Node.Attribute("fontname"));
      // Any alignment other than right, and not left, is centred.
      label->Alignment = al == "right" ? taRightJustify : taCenter;
      if (border) {
        auto* rect = new TPRRect(AOwner.get());
        rect->SetName(std::string("B").append(gf().GetNumber()));
        rect->SetParent(Panel);
        rect->Left = label->Left;
        rect->Top = label->Top;
        rect->Height = label->Height;
        rect->Width = label->Width + 1;
        rect->Visible = true;
        rect->LineColor = lineColor;
        // Moves the caption one unit below the border's top edge; the rectangle keeps the position
        // the definition gave.
        label->Top = rect->Top + 1;
      }
    } else {
      auto* text = new TPRText(Panel);
      text->SetName(name);
      text->SetParent(Panel);
      text->Top = top;
      text->Left = left;
      text->Width = width;
      text->Height = height;
      text->Visible = true;
      ApplyFont(text->Font, Node);
      text->WordWrap = true;
      text->Text = Req(Node, "constant");
      Trace(pad + name + "= " + text->Text);
      ApplyFontName(text->Font, Node.Attribute("fontname"));
      if (border) {
        auto* rect = new TPRRect(AOwner.get());
        rect->SetName(std::string("B").append(gf().GetNumber()));
        rect->SetParent(Panel);
        rect->Left = text->Left;
        rect->Top = text->Top;
        rect->Width = text->Width;
        rect->Height = text->Height;
        rect->LineColor = lineColor;
        rect->Visible = true;
        text->Left = rect->Left + 1;
        text->Top = rect->Top + 1;
      }
    }
  } else if (type == "box") {
    auto* rect = new TPRRect(AOwner.get());
    // Page number and band name keep copies of one template's box apart, as all boxes share one
    // owner: Line on page 2 in band P becomes Line2P.
    rect->SetName(name + std::to_string(pgcount) + Panel->Name());
    rect->SetParent(Panel);
    rect->Top = Int(Node, "top");
    rect->Left = Int(Node, "left");
    rect->Height = Int(Node, "height");
    rect->Width = Int(Node, "width");
    rect->LineColor = StringToColor(Node.Attribute("linecolor"));
    // Thickness counts from 1 while LineWidth counts from 0: thick 3 gives 2, and 0 is held at 0
    // instead of going negative.
    if (!Node.Attribute("thick").empty()) rect->LineWidth = std::max(0, Int(Node, "thick") - 1);
    if (!Node.Attribute("linestyle").empty()) {
      const int style = Int(Node, "linestyle");
      // Checked before the cast, so that no number outside the pen styles becomes a TPenStyle.
      if (style < psSolid || style > psAlternate)
        throw EConvertError("'" + Node.Attribute("linestyle") + "' is not a valid pen style");
      rect->LineStyle = static_cast<TPenStyle>(style);
    }
    rect->Visible = true;
    Trace(pad + name + "= Shape");
  } else if (type == "image") {
    auto* image = new TPRImage(AOwner.get());
    image->SetName(name + Panel->Name());
    image->SetParent(Panel);
    image->Top = Int(Node, "top") - 5;
    image->Left = Int(Node, "left");
    image->Height = Int(Node, "height");
    image->Width = Int(Node, "width");
    image->Visible = true;
    std::string file;
    const std::string field = Node.Attribute("field"), constant = Node.Attribute("constant"),
                      source = Node.Attribute("imgsource");
    // The first filled attribute decides: field, constant, then imgsource. A constant that is not
    // an existing file is not itself looked up; the image is fetched by the control's name.
    if (!field.empty())
      file = GetFieldImage(field);
    else if (!constant.empty())
      file = FileExists(constant) ? constant : GetImage(name);
    else if (!source.empty())
      file = GetSourceImage(source);
    // An empty file is an image the database does not hold.
    std::error_code ec;
    // On failure file_size returns a huge value instead of throwing, so the size test alone would
    // pass; ec must be tested after it.
    if (!file.empty() && std::filesystem::file_size(file, ec) > 0 && !ec) {
      try {
        image->PictureFile = file;
        image->Load();
      } catch (const std::exception& e) {
        // A picture that fails to load is logged and its path cleared, and the document goes on
        // with an empty image.
        image->PictureFile.clear();
        gf().LogError("uPDFPrint", "CreateControl", e.what());
      }
    }
    Trace(pad + name + "= Image");
  } else if (type == "grid") {
    CreateGrid(Panel, Node);
  }
}
