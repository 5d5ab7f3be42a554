// Grid controls: the panel with one row of column labels and line
// rectangles that the components print once per grid line, the heading and
// foot lines of a grid bound to a data source, and the painting of each line
// before it is printed. One set of child components serves every line of a
// panel, so each line sets again everything a line before it may have
// changed: texts, alignment, bold, font colour and the rule colours.

#include <cmath>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "documents/uPDFPrint.h"
#include "documents/uPDFPrintNodes.h"
#include "platform/canvas/PdfComponents.h"
#include "platform/canvas/TextMetrics.h"
#include "platform/ui/Graphics.h"
#include "transaction/uStoreData.h"

using namespace pdfnodes;

namespace {

// The factory's list rule: the text before the first comma, the rest after
// it cut to 200 characters. An item without its comma reads as empty.
std::string TakeListItem(std::string& list) {
  const size_t comma = list.find(',');
  if (comma == std::string::npos) {
    list.clear();
    return "";
  }
  std::string item = list.substr(0, comma);
  list = list.substr(comma + 1, 200);
  return item;
}

// A comma list read item by item where a last item without its comma is
// still the last item.
std::vector<std::string> CommaItems(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < list.size()) {
    const size_t comma = list.find(',', from);
    if (comma == std::string::npos) {
      out.push_back(list.substr(from));
      break;
    }
    out.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return out;
}

std::string SourceOf(const std::string& line) { return LowerCase(line.substr(0, line.find(','))); }

// The flag and the rest of a heading or foot line: "name,T$$a$$b$$".
void SplitFlagged(const std::string& line, std::string& flag, std::string& rest) {
  const size_t comma = line.find(',');
  rest = Trim(comma == std::string::npos ? std::string() : line.substr(comma + 1));
  flag = rest.substr(0, 1);
  // Three characters are skipped, the flag and its "$$": "orders,F$$Qty$$" leaves "Qty$$", and a
  // foot line such as "orders,T$$" leaves nothing.
  rest = Trim(rest.size() > 3 ? rest.substr(3) : std::string());
}

// BuildGridTitles writes "eieie" for a blank cell, which is turned back into empty text here. Once
// rest is used up, further calls go on giving empty text.
std::string NextCell(std::string& rest) {
  const size_t end = rest.find("$$");
  std::string cell = end == std::string::npos ? rest : rest.substr(0, end);
  rest = end == std::string::npos ? std::string() : rest.substr(end + 2);
  return cell == "eieie" ? std::string() : cell;
}

bool SwitchOn(const std::string& v) { return LowerCase(v) != "false"; }

}  // namespace

// Builds one label and four rectangles per column and adds an entry for the grid to several
// parallel lists. The print handlers reach these by the index that grid_count_pos keeps under the
// grid's name, so the lists must grow together; the early returns come before the first Add and
// leave them in step.
void TPDFPrint::CreateGrid(TPRLayoutPanel* Panel, IXMLNode Node) {
  const std::string name = Node.Attribute("name");
  const int left = Int(Node, "left"), top = Int(Node, "top");
  if (Node.Attribute("rows").empty()) return;
  const int R = Int(Node, "rows");
  if (Node.Attribute("showemptyg").empty()) Node.SetAttribute("showemptyg", "true");
  // With showemptyg off, a grid that has title rows but no data rows is not built.
  if (LowerAttr(Node, "showemptyg") == "false" && R == Int(Node, "trcount")) return;
  if (Node.Attribute("cols").empty() || Node.Attribute("colnames").empty()) return;
  const int C = Int(Node, "cols");
  const int rowheight = Int(Node, "rowheight");
  std::string widths = Req(Node, "colwidths"), types = Req(Node, "coltypes");
  const std::string source = Req(Node, "datasource");
  const char* hswitch = Node.HasAttribute("showhg") ? "showhg" : "showg";
  const char* vswitch = Node.HasAttribute("showvg") ? "showvg" : "showg";
  Req(Node, hswitch);
  Req(Node, vswitch);
  const TColor lineColor = StringToColor(Node.Attribute("linecolor"));
  const TColor fontColor = StringToColor(Node.Attribute("fontcolor"));
  const int fontSize = Int(Node, "fontsize");
  const bool hOn = LowerAttr(Node, hswitch) == "true";
  const std::string vLower = LowerAttr(Node, vswitch);
  const bool vOn = vLower == "true", vOff = vLower == "false";

  const int number = Grid_props.Count();
  Grid_props.Add(Node.Attribute("cols") + "," + Node.Attribute("colnames"));
  Grid_Start_Pos.Add(Node.Attribute("startrow"));
  Grid_Title.Add(Node.Attribute("heading"));
  grid_title_color.Add(Node.Attribute("titlecolor"));
  grid_count_pos.Add(name + "=" + std::to_string(number));
  if (Node.Attribute("headline").empty()) Node.SetAttribute("headline", "true");
  grid_title_rcount.Add(Node.Attribute("trcount") + "," + (LowerAttr(Node, "headline") == "true" ? "1" : "0"));

  auto* grid = new TPRGridPanel(AOwner.get());
  grid->SetName(name);
  Trace("          " + name + "= Table");
  grid->SetParent(Panel);
  grid->Top = top;
  grid->Left = left;
  grid->Height = rowheight * R;
  grid->Visible = true;
  // GridBeforePrintChild picks the source of the cell text by this: 0 reads fields of storedata, 1
  // the result lines of the data source.
  grid->Tag = source.empty() ? 0 : 1;
  grid_Data_source.Add(source);
  grid->RowCount = R;
  grid->BeforePrint = [this](TPRGridPanel& g) { GridBeforePrint(g); };
  grid->BeforePrintChild = [this](TPRGridPanel& g, int row) { GridBeforePrintChild(g, row); };
  grid->AfterPrint = [this](TPRGridPanel& g) { GridAfterPrint(g); };

  const std::string fontName = Node.Attribute("fontname");
  // x is the left edge of a column's label, two units inside its box. With widths 50 and 30 the
  // first box covers 52 units from 0 and the second starts at 51, so neighbouring boxes overlap by
  // one unit, where their rules meet.
  int x = 2, total = 0;
  auto rect = [&](const std::string& n, int l, int t, int w, int h, TColor c) {
    auto* r = new TPRRect(AOwner.get());
    r->SetName(n);
    r->SetParent(grid);
    r->Left = l;
    r->Top = t;
    r->Width = w;
    r->Height = h;
    r->LineWidth = 0;
    r->SharedEdges = true;
    r->LineColor = c;
    r->Visible = true;
    return r;
  };
  for (int k = 0; k < C; ++k) {
    const int w = LayoutInt(TakeListItem(widths));
    const bool number_col = LowerCase(TakeListItem(types)) == "n";
    const std::string ks = std::to_string(k);
    auto* label = new TPRLabel(AOwner.get());
    label->SetName(name + "_" + ks);
    label->SetParent(grid);
    label->Width = w;
    label->Left = x;
    label->Height = rowheight;
    label->Caption = label->Name();
    label->Visible = true;
    if (fontName.empty() || fontName == "fnArial")
      label->Font.Name = fnArial;
    else if (fontName == "fnFixedWidth")
      label->Font.Name = fnFixedWidth;
    else if (fontName == "fnTimesRoman")
      label->Font.Name = fnTimesRoman;
    label->Font.Size = fontSize;
    label->Font.Color = fontColor;
    label->Alignment = number_col ? taRightJustify : taLeftJustify;
    // A rule that is switched off is drawn white rather than left out, because
    // GridBeforePrintChild passes over a column whose box, bottom rule or left rule is missing.
    const TColor hColor = hOn ? lineColor : clWhite;
    TPRRect* box = rect(name + "_b_" + ks, x - 2, 0, w + 2, rowheight + 1, hColor);
    // This rule is brought in front of the box further down. Starting it at 1 when vertical rules
    // are off keeps its white from covering the end of the top rule.
    TPRRect* leftLine = vOff ? rect(name + "_bl_" + ks, x - 2, 1, 1, rowheight, clWhite)
                             : rect(name + "_bl_" + ks, x - 2, 0, 1, rowheight + 1, vOn ? lineColor : clWhite);
    rect(name + "_bb_" + ks, x - 2, rowheight, w + 2, 1, hColor);
    rect(name + "_br_" + ks, x + w - 1, 0, 1, rowheight + 1, vOn ? lineColor : clWhite);
    leftLine->BringToFront();
    if (number_col) label->Left -= 2;
    label->Top = box->Top + 2;
    x += w + 1;
    total += w;
  }
  grid->Width = total + 10;
}

IXMLNode TPDFPrint::FindSourceGrid(const std::string& SourceName) const {
  const std::string want = LowerCase(SourceName);
  for (const IXMLNode& t : ChildElements(Child(Child(enode, "page"), "controls")))
    for (const IXMLNode& c : ChildElements(t))
      if (LowerAttr(c, "datasource") == want) return c;
  return IXMLNode();
}

// Gives one "name,width,type" line per column name, such as "amount,60,n", with a missing width or
// type left empty. Font lines may follow, so the list can be longer than the number of columns.
TStringList TPDFPrint::GetColumnSettings(const std::string& SourceName) {
  TStringList out;
  const IXMLNode g = FindSourceGrid(SourceName);
  if (!g) return out;
  const std::vector<std::string> names = CommaItems(g.Attribute("colnames"));
  const std::vector<std::string> widths = CommaItems(g.Attribute("colwidths"));
  const std::vector<std::string> types = CommaItems(g.Attribute("coltypes"));
  for (size_t i = 0; i < names.size(); ++i)
    out.Add(names[i] + "," + (i < widths.size() ? widths[i] : "") + "," + (i < types.size() ? types[i] : ""));
  if (!g.Attribute("fontsize").empty()) out.Add("fontsize," + g.Attribute("fontsize"));
  if (!g.Attribute("fontname").empty()) out.Add("fontname," + g.Attribute("fontname"));
  return out;
}

// Adds one title line for each printed line of the wrapped headings, then one foot line. The title
// lines are added even when titles are hidden; title_rows is then 0.
void TPDFPrint::BuildGridTitles(const std::string& SourceName) {
  IXMLNode g = FindSourceGrid(SourceName);
  if (!g) return;
  fixedrows = g.Attribute("fixedrows").empty() ? 0 : Int(g, "fixedrows");
  const std::vector<std::string> heading = CommaItems(g.Attribute("heading"));
  const std::vector<std::string> widths = CommaItems(g.Attribute("colwidths"));
  const std::string face = MeasureFontName(g.Attribute("fontname"));
  // The factory draws a grid without a size at 10 points; it is measured so.
  const int size = g.Attribute("fontsize").empty() ? 10 : Int(g, "fontsize");
  const int fs = static_cast<int>(size * 0.75);
  for (const char* a : {"showtitle", "headline", "footline"})
    if (g.Attribute(a).empty()) g.SetAttribute(a, "true");
  const bool showtitle = SwitchOn(g.Attribute("showtitle")), headline = SwitchOn(g.Attribute("headline")),
             footline = SwitchOn(g.Attribute("footline"));

  std::vector<std::vector<std::string>> cols;
  bool wrapped = false;
  for (size_t c = 0; c < heading.size(); ++c) {
    const std::string& item = heading[c];
    const int W = LayoutInt(c < widths.size() ? widths[c] : "");
    const int M = MeasuredWidth(item, face, fs);
    // Once a heading has had to wrap, the columns after it go through the splitter too, even if
    // they fit; those before it stay single lines.
    if (M <= W && !wrapped) {
      cols.push_back({item});
      continue;
    }
    wrapped = true;
    std::vector<std::string> lines;
    // A column of no width or less is no measure to cut the heading by:
    // each cut would take nothing off it.
    if (W <= 0) {
      lines.push_back(item);
    } else {
      // N is the number of characters tried per line. In a column of 70 with fs 7, a heading that
      // is too wide gets 70 / 7 + 2 = 12 and one that fits gets 70 / 8 + 2 = 10. The added 2 also
      // ensures that a cut takes at least two characters, so the loop below ends.
      int N = W / 8;
      if (M > W) N = W / std::max(1, fs);
      N += 2;
      std::string rest = item;
      found = false;
      while (!found) {
        const std::string line = SplitTitleLine(rest, N);
        rest.erase(0, line.size());
        lines.push_back(line);
      }
    }
    cols.push_back(lines);
  }
  size_t L = 1;
  for (const auto& c : cols) L = std::max(L, c.size());
  // Headings split into "Unit price " and "each" beside a plain "Qty" give "orders,T$$Unit price
  // $$Qty$$" and "orders,F$$each$$eieie$$". The lines after the first are marked F, which later
  // paints their box and bottom rule white.
  for (size_t k = 0; k < L; ++k) {
    std::string line = SourceName + "," + (k == 0 && headline ? "T" : "F") + "$$";
    for (const auto& c : cols) line += (k < c.size() && !c[k].empty() ? c[k] : "eieie") + "$$";
    grid_titles.Add(line);
  }
  title_rows = showtitle ? static_cast<int>(L) : 0;
  grid_foot.Add(SourceName + "," + (footline ? "T$$" : "F$$"));
}

// Cuts after the last space, comma or full stop within Width characters, or at Width itself when
// there is none past the first character. "Unit price each" at 12 gives "Unit price "; the
// remaining "each" then fits, which sets found and ends the caller's loop.
std::string TPDFPrint::SplitTitleLine(const std::string& Text, int Width) {
  if (Width >= static_cast<int>(Text.size())) {
    found = true;
    return Text;
  }
  const size_t at = Text.substr(0, static_cast<size_t>(std::max(0, Width))).find_last_of(" ,.");
  if (at != std::string::npos && at >= 1) return Text.substr(0, at + 1);
  return Text.substr(0, static_cast<size_t>(std::max(0, Width)));
}

// Must run before the lines of a panel, as it finds the grid's index and starts the counters.
// current_row begins at the grid's startrow, which a continuation part sets to carry on in the
// data, while title_row and tot_print_row count the lines of this panel alone.
void TPDFPrint::GridBeforePrint(TPRGridPanel& Panel) {
  title_row = 0;
  tot_print_row = 0;
  GridCount = LayoutInt(grid_count_pos.Values(Panel.Name()));
  current_row = LayoutInt(Grid_Start_Pos[GridCount]);
  if (Panel.Tag <= 0) return;
  const std::string S = LowerCase(grid_Data_source[GridCount]);
  auto select = [&S](const TStringList& from, TStringList& to) {
    to.Clear();
    for (int i = 0; i < from.Count(); ++i)
      if (SourceOf(from[i]) == S) to.Add(from[i]);
  };
  select(FromSQLResultSet, FromSQLGridResultSet);
  select(grid_titles, g_curr_titles);
  select(grid_foot, g_curr_foot);
}

// Sets up the components for the line about to be printed, then moves the counters on by one. The
// row argument is not used: the line is known from the counters, so this must run once per line,
// in order.
void TPDFPrint::GridBeforePrintChild(TPRGridPanel& Panel, int) {
  const std::string& props = Grid_props[GridCount];
  const size_t comma = props.find(',');
  const int n = LayoutInt(props.substr(0, comma));
  column_names = comma == std::string::npos ? std::string() : props.substr(comma + 1, 2000);
  column_count = n;
  std::vector<std::string> names;
  {
    std::string rest = column_names;
    while (!rest.empty()) {
      const size_t c = rest.find(',');
      names.push_back(rest.substr(0, c));
      rest = c == std::string::npos ? std::string() : rest.substr(c + 1, 200);
    }
  }
  const std::string& rc = grid_title_rcount[GridCount];
  const size_t rcComma = rc.find(',');
  // Set again for this grid, because BuildGridTitles and other grids leave their own value here
  // and GetGridValue subtracts it from the row.
  title_rows = LayoutInt(rc.substr(0, rcComma));
  const int H = LayoutInt(rcComma == std::string::npos ? std::string() : rc.substr(rcComma + 1, 1));

  const bool heading = title_row < title_rows;
  if (heading) {
    titlestring.clear();
    pline.clear();
    if (title_row < g_curr_titles.Count()) SplitFlagged(g_curr_titles[title_row], pline, titlestring);
  } else {
    // An F left over from the last heading line could otherwise turn the rules of the first data
    // line white.
    pline = "T";
  }

  // The components are looked up by name on the panel's first line and reused for the others.
  // GridAfterPrint drops them, so the pointers do not carry over to a later panel.
  if (gridPartsOf != &Panel) {
    gridParts.clear();
    gridPartsOf = &Panel;
  }
  const std::string G = Panel.Name();
  for (int i = 0; i < n; ++i) {
    if (static_cast<size_t>(i) >= gridParts.size()) {
      const std::string is = std::to_string(i);
      gridParts.push_back({AOwner->FindComponent(G + "_" + is), AOwner->FindComponent(G + "_b_" + is),
                           AOwner->FindComponent(G + "_bb_" + is), AOwner->FindComponent(G + "_bl_" + is)});
    }
    const TGridParts& parts = gridParts[static_cast<size_t>(i)];
    auto* T = dynamic_cast<TPRLabel*>(parts.T);
    auto* B = dynamic_cast<TPRRect*>(parts.B);
    auto* BB = dynamic_cast<TPRRect*>(parts.BB);
    auto* BL = dynamic_cast<TPRRect*>(parts.BL);
    if (!T || !B || !BB || !BL) continue;
    const std::string field = static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : "";
    std::string text;
    if (heading)
      text = NextCell(titlestring);
    else if (field.empty() || Panel.Tag < 0)
      text.clear();
    else if (Panel.Tag == 0)
      text = storedata ? storedata->GetFieldValue(field, current_row) : std::string();
    else
      text = GetGridValue(field, current_row);
    T->Caption = text;

    // This must come before the branches below change the label. The first line of a panel records
    // what CreateGrid set; later lines only append, and reads by column number still reach the
    // entries of the first line.
    column_Alignment += T->Alignment == taRightJustify ? 'r' : T->Alignment == taCenter ? 'c' : 'l';
    column_color.Add(ColorToString(T->Font.Color));
    if (heading) {
      T->Alignment = taCenter;
      T->Font.Bold = true;
      T->Font.Color = StringToColor(grid_title_color[GridCount]);
    } else {
      const char a = static_cast<size_t>(i) < column_Alignment.size() ? column_Alignment[static_cast<size_t>(i)] : 'l';
      if (a == 'c') {
        T->Alignment = taCenter;
      } else if (a == 'r') {
        T->Alignment = taRightJustify;
        T->Caption = " " + gf().InsertCommas(T->Caption) + " ";
      } else {
        T->Alignment = taLeftJustify;
      }
      T->Font.Bold = false;
      T->Font.Color = StringToColor(column_color[i]);
    }
    // On the panel's first line the rectangles still have the colours they were built with. A
    // second copy is kept because heading lines overwrite bcolor and bbcolor with black, and data
    // lines restore them from it.
    if (current_row == 0 || title_row == 0) {
      bcolor = ColorToString(B->LineColor);
      bbcolor = ColorToString(BB->LineColor);
      blcolor = ColorToString(BL->LineColor);
      b1color = bcolor;
      b2color = bbcolor;
      b3color = blcolor;
    }
    if (H == 1) {
      if (heading) {
        bcolor = "clBlack";
        bbcolor = "clBlack";
      } else {
        bcolor = b1color;
        bbcolor = b2color;
        blcolor = b3color;
      }
    }
    B->LineColor = StringToColor(bcolor);
    BB->LineColor = StringToColor(bbcolor);
    B->Visible = true;
    BB->Visible = true;
    // A data line that continues the record above it, or a heading line marked F, gets a white box
    // and bottom rule. The white box would hide the left rule as well, so that is coloured again
    // and brought to the front.
    if ((title_row > title_rows && !IsRecordFirstLine(current_row)) || (title_row <= title_rows && pline == "F")) {
      B->LineColor = clWhite;
      BB->LineColor = clWhite;
      BL->LineColor = StringToColor(blcolor);
      BL->BringToFront();
    }
    if (title_row == title_rows && H == 1) {
      BB->LineColor = clBlack;
      B->LineColor = clBlack;
    }
    // Holds past the last result line and on the last line of the panel, which with RowCount 10 is
    // when tot_print_row is 9. A foot line marked T closes the grid with a black rule; another
    // flag paints it white.
    if (current_row >= FromSQLGridResultSet.Count() + title_rows || tot_print_row == Panel.RowCount - 1) {
      // The foot line is read into its own text: the heading cells still
      // to come on this line are in titlestring.
      if (g_curr_foot.Count() > 0) {
        std::string rest;
        SplitFlagged(g_curr_foot[0], pfline, rest);
        if (pfline == "T") {
          BB->LineColor = clBlack;
          BB->BringToFront();
        } else {
          BB->LineColor = clWhite;
          BL->BringToFront();
        }
      }
    }
  }
  isTitleRow = false;
  ++title_row;
  ++current_row;
  ++tot_print_row;
}

// The saved alignments and colours are read from index 0, so entries left here would be taken for
// those of the next panel.
void TPDFPrint::GridAfterPrint(TPRGridPanel&) {
  gridParts.clear();
  gridPartsOf = nullptr;
  ++GridCount;
  isTitleRow = true;
  column_Alignment.clear();
  column_color.Clear();
}

// Row counts heading lines too: with two title rows, row 2 is the first result line. A row outside
// the results, or an error, gives an empty cell and does not stop the printing.
std::string TPDFPrint::GetGridValue(const std::string& FieldName, int Row) {
  try {
    if (Row < title_rows || Row >= title_rows + FromSQLGridResultSet.Count()) return "";
    std::string value;
    if (FindResultPair(FromSQLGridResultSet[Row - title_rows], LowerCase(FieldName), false, true, value)) return value;
  } catch (const std::exception& e) {
    LogError("GetGridValue", e.what());
  }
  return "";
}

// Looks at the second field: "orders,F,..." continues the record above it. Anything else counts as
// a first line and keeps its rules, including a row outside the results or a line without a comma.
bool TPDFPrint::IsRecordFirstLine(int Row) {
  if (Row < title_rows || Row - title_rows >= FromSQLGridResultSet.Count()) return true;
  const std::string& line = FromSQLGridResultSet[Row - title_rows];
  const size_t a = line.find(',');
  if (a == std::string::npos) return true;
  const size_t b = line.find(',', a + 1);
  return line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1) != "F";
}
