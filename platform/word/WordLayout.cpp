// The layout estimate: pages and lines of a document from its own
// properties and the one text-metrics source, so that it counts the same on
// every machine. Paragraphs wrap at blanks; table rows never split; a
// measured paragraph or row is kept until an edit touches it.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/canvas/TextMetrics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/word/WordImpl.h"

using pugi::xml_node;

namespace {

// Element names are a few bytes, compared for every sibling a pass walks:
// inline, not a library call each.
inline bool Is(xml_node n, const char* name) {
  const char* a = n.name();
  for (; *name; ++a, ++name)
    if (*a != *name) return false;
  return *a == 0;
}

// The element children of n named name, in order.
template <class F>
void EachChild(xml_node n, const char* name, F&& f) {
  for (xml_node c = n.first_child(); c; c = c.next_sibling())
    if (Is(c, name)) f(c);
}

// An attribute's number as as_double reads it. Lengths and sizes are
// whole numbers in nearly every document, and a pass reads several per row:
// those are taken digit by digit, anything else goes to the library.
double Number(pugi::xml_attribute a, double def = 0) {
  if (!a) return def;
  const char* v = a.value();
  const char* c = v + (*v == '-');
  int64_t n = 0;
  int digits = 0;
  for (; *c >= '0' && *c <= '9' && digits < 15; ++c, ++digits) n = n * 10 + (*c - '0');
  if (*c || digits == 0) return a.as_double(def);
  return *v == '-' ? -static_cast<double>(n) : static_cast<double>(n);
}

bool OnOff(xml_node n) {
  if (!n) return false;
  const std::string v = n.attribute("w:val").value();
  return !(v == "0" || v == "false" || v == "off");
}

struct TRunProps {
  double Size = 10;
  std::string Face = "Times New Roman";
  bool Bold = false, Italic = false;
};

struct TParaProps {
  double Before = 0, After = 0, IndL = 0, IndR = 0, First = 0;
  int Line = 240;
  char Rule = 'a';  // a auto, e exact, l at least
  bool BreakBefore = false;
};

struct TLine {
  double Height;
  int Start;  // character index in the paragraph
  bool PageBreakAfter;
};

struct TParaMeasure {
  double Width = -1;
  double Before = 0, After = 0;
  bool BreakBefore = false;
  std::vector<TLine> Lines;
  double Height() const {
    double h = Before + After;
    for (const TLine& l : Lines) h += l.Height;
    return h;
  }
};

struct TRowMeasure {
  double Height = 0;
  int Lines = 1;
};

// A map from nodes to small values, looked up for every row of every pass:
// open addressing in one array, no allocation per entry and no division
// per lookup. A reference to a value holds until the next insertion.
template <class V>
class TNodeMap {
 public:
  V* Find(const void* key) {
    if (count_ == 0) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      TSlot& s = slots_[i];
      if (s.Key == key) return &s.Value;
      if (!s.Key) return nullptr;
    }
  }
  V& operator[](const void* key) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      TSlot& s = slots_[i];
      if (s.Key == key) return s.Value;
      if (!s.Key) {
        s.Key = key;
        s.Value = V();
        ++count_;
        return s.Value;
      }
    }
  }
  void erase(const void* key) {
    if (count_ == 0) return;
    size_t i = Home(key);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].Key == key) break;
      if (!slots_[i].Key) return;
    }
    // Later entries of the run move up into the gap, so that every entry
    // stays reachable from its home slot.
    for (size_t j = (i + 1) & mask_; slots_[j].Key; j = (j + 1) & mask_) {
      const size_t h = Home(slots_[j].Key);
      const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (stays) continue;
      slots_[i] = std::move(slots_[j]);
      i = j;
    }
    slots_[i] = TSlot();
    --count_;
  }
  void clear() {
    slots_.assign(slots_.size(), TSlot());
    count_ = 0;
  }
  size_t size() const { return count_; }

 private:
  struct TSlot {
    const void* Key = nullptr;
    V Value{};
  };
  size_t Home(const void* key) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Grow() {
    std::vector<TSlot> old = std::move(slots_);
    const size_t n = old.empty() ? 64 : old.size() * 2;
    slots_.assign(n, TSlot());
    mask_ = n - 1;
    shift_ = 64;
    for (size_t k = n; k > 1; k >>= 1) --shift_;
    count_ = 0;
    for (TSlot& s : old)
      if (s.Key) (*this)[s.Key] = std::move(s.Value);
  }
  std::vector<TSlot> slots_;
  size_t count_ = 0, mask_ = 0;
  int shift_ = 64;
};

}  // namespace

struct TWordLayout {
  TWordDocImpl& D;
  explicit TWordLayout(TWordDocImpl& d) : D(d) {}

  // ---- styles
  pugi::xml_document Styles, Theme;
  std::string Major = "Times New Roman", Minor = "Times New Roman";
  std::string DefaultParaStyle, DefaultTableStyle;

  int StylesVersion = -1;
  std::unordered_map<std::string, xml_node> StyleIndex;
  void LoadStyles() {
    if (StylesVersion == D.Pkg->PartsVersion) return;
    StylesVersion = D.Pkg->PartsVersion;
    const std::string s = D.Pkg->Part("word/styles.xml");
    const std::string t = D.Pkg->Part("word/theme/theme1.xml");
    Styles.reset();
    Styles.load_buffer(s.data(), s.size());
    Theme.reset();
    Theme.load_buffer(t.data(), t.size());
    xml_node fs = Theme.child("a:theme").child("a:themeElements").child("a:fontScheme");
    if (const char* f = fs.child("a:majorFont").child("a:latin").attribute("typeface").value(); *f) Major = f;
    if (const char* f = fs.child("a:minorFont").child("a:latin").attribute("typeface").value(); *f) Minor = f;
    DefaultParaStyle.clear();
    DefaultTableStyle.clear();
    StyleIndex.clear();
    for (xml_node st : Styles.child("w:styles").children("w:style"))
      StyleIndex.emplace(st.attribute("w:styleId").value(), st);
    for (xml_node st : Styles.child("w:styles").children("w:style")) {
      const std::string def = st.attribute("w:default").value();
      if (def != "1" && def != "true" && def != "on") continue;
      const std::string type = st.attribute("w:type").value();
      if (type == "paragraph") DefaultParaStyle = st.attribute("w:styleId").value();
      if (type == "table") DefaultTableStyle = st.attribute("w:styleId").value();
    }
    ChainCache.clear();
    StyledCache.clear();
    LastStyled = nullptr;
    Paras.clear();
    Rows.clear();
  }
  xml_node Style(const std::string& id) {
    auto it = StyleIndex.find(id);
    return it == StyleIndex.end() ? xml_node() : it->second;
  }
  // Style chains, base first, as the styles part loaded last gives them:
  // every paragraph and row measured asks for the same few again.
  std::unordered_map<std::string, std::vector<xml_node>> ChainCache;
  const std::vector<xml_node>& Chain(const std::string& id) {
    auto known = ChainCache.find(id);
    if (known != ChainCache.end()) return known->second;
    std::vector<xml_node> out;
    std::string cur = id;
    for (int k = 0; k < 20 && !cur.empty(); ++k) {
      xml_node st = Style(cur);
      if (!st) break;
      out.insert(out.begin(), st);
      cur = st.child("w:basedOn").attribute("w:val").value();
    }
    return ChainCache.emplace(id, std::move(out)).first->second;
  }
  void ApplyR(xml_node r, TRunProps& p) {
    if (!r) return;
    if (xml_node sz = r.child("w:sz")) p.Size = Number(sz.attribute("w:val"), p.Size * 2) / 2;
    if (xml_node f = r.child("w:rFonts")) {
      if (const char* a = f.attribute("w:ascii").value(); *a)
        p.Face = a;
      else if (const char* h = f.attribute("w:hAnsi").value(); *h)
        p.Face = h;
      else if (const char* t = f.attribute("w:asciiTheme").value(); *t)
        p.Face = std::strncmp(t, "major", 5) == 0 ? Major : Minor;
    }
    if (xml_node b = r.child("w:b")) p.Bold = OnOff(b);
    if (xml_node i = r.child("w:i")) p.Italic = OnOff(i);
  }
  void ApplyP(xml_node pp, TParaProps& p) {
    if (!pp) return;
    if (xml_node s = pp.child("w:spacing")) {
      if (auto a = s.attribute("w:before")) p.Before = Number(a) / 20;
      if (auto a = s.attribute("w:after")) p.After = Number(a) / 20;
      if (auto a = s.attribute("w:line")) p.Line = a.as_int(240);
      if (auto a = s.attribute("w:lineRule")) {
        const std::string r = a.value();
        p.Rule = r == "exact" ? 'e' : r == "atLeast" ? 'l' : 'a';
      }
    }
    if (xml_node i = pp.child("w:ind")) {
      if (auto a = i.attribute("w:left")) p.IndL = Number(a) / 20;
      if (auto a = i.attribute("w:start")) p.IndL = Number(a) / 20;
      if (auto a = i.attribute("w:right")) p.IndR = Number(a) / 20;
      if (auto a = i.attribute("w:end")) p.IndR = Number(a) / 20;
      if (auto a = i.attribute("w:firstLine")) p.First = Number(a) / 20;
      if (auto a = i.attribute("w:hanging")) p.First = -Number(a) / 20;
    }
    if (xml_node b = pp.child("w:pageBreakBefore")) p.BreakBefore = OnOff(b);
  }
  xml_node Defaults() { return Styles.child("w:styles").child("w:docDefaults"); }

  // The paragraph's and its mark's properties; the table style first for a
  // paragraph in a table.
  // What the defaults and the style chains give a paragraph, and a run in
  // it before its own properties, per table style (none outside a table)
  // and paragraph style: the same few for every paragraph of a fill.
  struct TStyled {
    TParaProps Para;
    TRunProps Mark, Run;
    std::vector<xml_node> Chain;
  };
  std::unordered_map<std::string, TStyled> StyledCache;
  const TStyled& Styled(bool inTable, const std::string& ts, const std::string& ps) {
    std::string key = inTable ? "t" + ts : std::string("-");
    key += '\x01';
    key += ps;
    auto known = StyledCache.find(key);
    if (known != StyledCache.end()) return known->second;
    TStyled r;
    ApplyP(Defaults().child("w:pPrDefault").child("w:pPr"), r.Para);
    ApplyR(Defaults().child("w:rPrDefault").child("w:rPr"), r.Mark);
    if (inTable)
      for (xml_node st : Chain(ts)) r.Chain.push_back(st);
    for (xml_node st : Chain(ps)) r.Chain.push_back(st);
    for (xml_node st : r.Chain) {
      ApplyP(st.child("w:pPr"), r.Para);
      ApplyR(st.child("w:rPr"), r.Mark);
    }
    r.Run = r.Mark;
    for (xml_node st : r.Chain) ApplyR(st.child("w:rPr"), r.Run);
    return StyledCache.emplace(std::move(key), std::move(r)).first->second;
  }
  // The paragraph's and its mark's properties; the table style first for a
  // paragraph in a table. run: what a run of it starts from.
  // The table and paragraph style names the last paragraph resolved with:
  // a fill's paragraphs mostly share them, and are spared the key.
  bool LastInTable = false;
  std::string LastTs, LastPs;
  const TStyled* LastStyled = nullptr;
  void Resolve(xml_node p, TParaProps& pp, TRunProps& mark, TRunProps& run) {
    const xml_node tbl = p.parent().parent().parent();
    const bool inTable = tbl && Is(tbl, "w:tbl");
    const char* ts = inTable ? tbl.child("w:tblPr").child("w:tblStyle").attribute("w:val").value() : "";
    const char* ps = p.child("w:pPr").child("w:pStyle").attribute("w:val").value();
    if (!LastStyled || inTable != LastInTable || LastTs != ts || LastPs != ps) {
      LastInTable = inTable;
      LastTs = ts;
      LastPs = ps;
      LastStyled = &Styled(inTable, *ts || !inTable ? LastTs : DefaultTableStyle, *ps ? LastPs : DefaultParaStyle);
    }
    const TStyled& st = *LastStyled;
    pp = st.Para;
    mark = st.Mark;
    run = st.Run;
    ApplyP(p.child("w:pPr"), pp);
  }

  // The last two faces asked for and their heights: a paragraph's mark and
  // its runs mostly share one or two.
  struct TFaceHeight {
    TRunProps Face{-1, "", false, false};
    double Height = 0;
  };
  TFaceHeight Faces[2];
  int LastFace = 0;
  double FaceHeight(const TRunProps& r) {
    for (int k = 0; k < 2; ++k) {
      const TRunProps& f = Faces[(LastFace + k) % 2].Face;
      if (r.Size == f.Size && r.Bold == f.Bold && r.Italic == f.Italic && r.Face == f.Face) {
        LastFace = (LastFace + k) % 2;
        return Faces[LastFace].Height;
      }
    }
    LastFace = (LastFace + 1) % 2;
    Faces[LastFace] = {r, MeasureFaceHeight(r)};
    return Faces[LastFace].Height;
  }
  static double MeasureFaceHeight(const TRunProps& r) {
    TFont f;
    f.Name = r.Face;
    f.Size = 100;
    if (r.Bold) f.Style.Include(fsBold);
    if (r.Italic) f.Style.Include(fsItalic);
    TTextMetrics& m = TTextMetrics::Instance();
    const double gap = m.ExternalLeadingAt(f, 7200) / 100.0;
    return (m.LineHeightPt(f) + gap) * r.Size / 100;
  }
  static double LineOf(const TParaProps& p, double face) {
    if (p.Rule == 'e') return p.Line / 20.0;
    if (p.Rule == 'l') return std::max(face, p.Line / 20.0);
    return face * p.Line / 240.0;
  }

  // ---- paragraphs
  TNodeMap<TParaMeasure> Paras;
  TNodeMap<TRowMeasure> Rows;

  // The characters of the paragraph being measured, with the font of their
  // run: kept between paragraphs, so that a pass allocates none.
  struct TCh {
    char32_t C;
    double W;
    double H;
  };
  std::vector<TCh> Chars;

  const TParaMeasure& Measure(xml_node p, double width) {
    TParaMeasure* known = Paras.Find(p.internal_object());
    if (known && std::abs(known->Width - width) < 0.01) return *known;
    TParaMeasure& m = Paras[p.internal_object()];
    m.Width = width;
    m.Lines.clear();
    TParaProps pp;
    TRunProps mark, runBase;
    Resolve(p, pp, mark, runBase);
    m.Before = pp.Before;
    m.After = pp.After;
    m.BreakBefore = pp.BreakBefore;
    auto span = D.Span(p);
    std::vector<TCh>& chars = Chars;
    chars.clear();
    pugi::xml_node_struct* lastRun = nullptr;
    TRunProps rp = mark;
    TTextMetrics& tm = TTextMetrics::Instance();
    TTextMetrics::THeldFace face;
    const double markH = FaceHeight(mark);
    double faceH = markH;
    for (int i = span.first; i < span.second; ++i) {
      const TWordAtom& a = D.Atoms[i];
      if (a.Kind != 'c' && a.Kind != 'e') continue;
      xml_node run = xml_node(a.Node).parent();
      if (run.internal_object() != lastRun) {
        lastRun = run.internal_object();
        rp = runBase;
        if (const char* rs = run.child("w:rPr").child("w:rStyle").attribute("w:val").value(); *rs)
          for (xml_node st : Chain(rs)) ApplyR(st.child("w:rPr"), rp);
        ApplyR(run.child("w:rPr"), rp);
        TFont font;
        font.Name = rp.Face;
        font.Size = 100;
        if (rp.Bold) font.Style.Include(fsBold);
        if (rp.Italic) font.Style.Include(fsItalic);
        face = tm.HoldFace(font, 72);
        faceH = FaceHeight(rp);
      }
      double w = 0;
      if (a.Ch == U'\t') w = -1;  // measured at the tab stop
      else if (a.Ch >= 32) w = tm.CharWidthPt(a.Ch, face) * rp.Size / 100;
      chars.push_back({a.Ch, w, faceH});
    }
    const double avail = std::max(1.0, width - pp.IndL - pp.IndR);
    size_t i = 0;
    while (true) {
      double x = m.Lines.empty() ? pp.First : 0;
      double lineH = 0;
      size_t j = i;
      size_t lastBreak = i;  // after the last blank that fits
      bool forced = false, page = false;
      while (j < chars.size()) {
        const TCh& c = chars[j];
        if (c.C == U'\v' || c.C == U'\f') {
          lineH = std::max(lineH, c.H);
          forced = true;
          page = c.C == U'\f';
          ++j;
          break;
        }
        double w = c.W;
        if (w < 0) w = 36 - std::fmod(std::max(x, 0.0), 36.0);
        if (c.C != U' ' && x + w > avail && j > i) {
          if (lastBreak > i) j = lastBreak;  // wrap at the last blank
          break;
        }
        x += w;
        lineH = std::max(lineH, c.H);
        ++j;
        if (c.C == U' ' || c.C == U'\t') lastBreak = j;
      }
      if (lineH == 0) lineH = i < chars.size() ? chars[i].H : markH;
      m.Lines.push_back({LineOf(pp, lineH), static_cast<int>(i), page});
      i = j;
      if (i >= chars.size()) {
        // What follows a break at the paragraph's end is a line of its own.
        if (forced) m.Lines.push_back({LineOf(pp, markH), static_cast<int>(i), false});
        break;
      }
    }
    return m;
  }

  // ---- tables
  double Twips(xml_node n, const char* attr, double def) {
    return n && n.attribute(attr) ? Number(n.attribute(attr)) / 20 : def;
  }
  struct TMargins {
    double L = 5.4, R = 5.4, T = 0, B = 0;
  };
  TMargins CellMargins(xml_node tbl) {
    TMargins m;
    auto apply = [&](xml_node mar) {
      if (!mar) return;
      if (xml_node x = mar.child("w:left")) m.L = Twips(x, "w:w", m.L);
      if (xml_node x = mar.child("w:start")) m.L = Twips(x, "w:w", m.L);
      if (xml_node x = mar.child("w:right")) m.R = Twips(x, "w:w", m.R);
      if (xml_node x = mar.child("w:end")) m.R = Twips(x, "w:w", m.R);
      if (xml_node x = mar.child("w:top")) m.T = Twips(x, "w:w", m.T);
      if (xml_node x = mar.child("w:bottom")) m.B = Twips(x, "w:w", m.B);
    };
    std::string ts = tbl.child("w:tblPr").child("w:tblStyle").attribute("w:val").value();
    if (ts.empty()) ts = DefaultTableStyle;
    for (xml_node st : Chain(ts)) apply(st.child("w:tblPr").child("w:tblCellMar"));
    apply(tbl.child("w:tblPr").child("w:tblCellMar"));
    return m;
  }
  double BorderOf(xml_node tbl, const char* side) {
    double w = 0;
    auto apply = [&](xml_node b) {
      if (!b) return;
      xml_node s = b.child(side);
      if (!s) return;
      const std::string v = s.attribute("w:val").value();
      w = v == "nil" || v == "none" ? 0 : Number(s.attribute("w:sz"), 4) / 8;
    };
    std::string ts = tbl.child("w:tblPr").child("w:tblStyle").attribute("w:val").value();
    if (ts.empty()) ts = DefaultTableStyle;
    for (xml_node st : Chain(ts)) apply(st.child("w:tblPr").child("w:tblBorders"));
    apply(tbl.child("w:tblPr").child("w:tblBorders"));
    return w;
  }

  double CellBlocks(xml_node tc, double width, int& lines) {
    double h = 0;
    lines = 0;
    for (xml_node c : tc.children()) {
      if (Is(c, "w:p")) {
        const TParaMeasure& m = Measure(c, width);
        h += m.Height();
        lines += static_cast<int>(m.Lines.size());
      } else if (Is(c, "w:tbl")) {
        for (xml_node tr : c.children("w:tr")) h += MeasureRow(tr).Height;
      }
    }
    return h;
  }

  // What a row takes from its table: the grid, the cell margins and the
  // borders, asked for every row a pass measures. Only a change of
  // formatting (one that comes without its place) or of the styles changes
  // them; a table removed is forgotten.
  struct TTableProps {
    std::vector<double> Grid;
    bool Widths = false;  // false: a grid without widths
    TMargins Mar;
    double Top = 0, InsideH = 0, Bottom = 0;
  };
  std::unordered_map<pugi::xml_node_struct*, TTableProps> Tables;
  int TablesFormat = -1, TablesStyles = -1;
  const TTableProps& TableOf(xml_node tbl) {
    const int format = D.Version - D.LayoutEdits;
    if (TablesFormat != format || TablesStyles != StylesVersion) {
      Tables.clear();
      TablesFormat = format;
      TablesStyles = StylesVersion;
    }
    auto [it, fresh] = Tables.try_emplace(tbl.internal_object());
    TTableProps& t = it->second;
    if (!fresh) return t;
    double gridWidth = 0;
    for (xml_node g : tbl.child("w:tblGrid").children("w:gridCol")) {
      t.Grid.push_back(Twips(g, "w:w", 0));
      gridWidth += t.Grid.back();
    }
    t.Widths = gridWidth > 0;
    t.Mar = CellMargins(tbl);
    t.Top = BorderOf(tbl, "w:top");
    t.InsideH = BorderOf(tbl, "w:insideH");
    t.Bottom = BorderOf(tbl, "w:bottom");
    return t;
  }
  // Rows added empty, each as a copy of the row it went in before, and what
  // the last empty copy of a row measured, in which place: a fill adds
  // every record's row so, and the copies are all alike until one is filled
  // (touched) or the row they copy changes.
  TNodeMap<pugi::xml_node_struct*> EmptyCopies;
  struct TEmptyMeasure {
    int Format = -1, Styles = -1;
    double Width = 0;
    bool First = false, Last = false;
    TRowMeasure Measure;
  };
  TNodeMap<TEmptyMeasure> EmptyMeasures;

  const TRowMeasure& MeasureRow(xml_node tr) {
    if (const TRowMeasure* known = Rows.Find(tr.internal_object())) return *known;
    xml_node tbl = tr.parent();
    const bool first = tr == tbl.child("w:tr");
    const bool last = !tr.next_sibling("w:tr");
    const int format = D.Version - D.LayoutEdits;
    pugi::xml_node_struct* const* from = EmptyCopies.Find(tr.internal_object());
    pugi::xml_node_struct* source = from ? *from : nullptr;
    if (source) {
      const TEmptyMeasure* e = EmptyMeasures.Find(source);
      if (e && e->Format == format && e->Styles == StylesVersion && e->Width == TextWidth && e->First == first &&
          e->Last == last) {
        const TRowMeasure rm = e->Measure;
        return Rows[tr.internal_object()] = rm;
      }
    }
    TRowMeasure rm;
    const TTableProps& tp = TableOf(tbl);
    const TMargins& mar = tp.Mar;
    std::vector<double> even;
    if (!tp.Widths) {
      // A grid without widths: the columns share the text width.
      int cols = static_cast<int>(tp.Grid.size()), cells = 0;
      for (xml_node tc : tr.children("w:tc")) (void)tc, ++cells;
      cols = std::max({cols, cells, 1});
      even.assign(static_cast<size_t>(cols), TextWidth / cols);
    }
    const std::vector<double>& grid = tp.Widths ? tp.Grid : even;
    double content = 0;
    int col = 0;
    rm.Lines = 0;
    for (xml_node tc : tr.children("w:tc")) {
      xml_node pr = tc.child("w:tcPr");
      const int span = std::max(1, pr.child("w:gridSpan").attribute("w:val").as_int(1));
      double w = 0;
      for (int k = 0; k < span && col + k < static_cast<int>(grid.size()); ++k) w += grid[col + k];
      if (xml_node tw = pr.child("w:tcW"); tw && std::strcmp(tw.attribute("w:type").value(), "dxa") == 0 &&
                                             Number(tw.attribute("w:w")) > 0)
        w = Number(tw.attribute("w:w")) / 20;
      col += span;
      TMargins cm = mar;
      if (xml_node m = pr.child("w:tcMar")) {
        if (xml_node x = m.child("w:left")) cm.L = Twips(x, "w:w", cm.L);
        if (xml_node x = m.child("w:right")) cm.R = Twips(x, "w:w", cm.R);
        if (xml_node x = m.child("w:top")) cm.T = Twips(x, "w:w", cm.T);
        if (xml_node x = m.child("w:bottom")) cm.B = Twips(x, "w:w", cm.B);
      }
      int lines = 0;
      const double h = CellBlocks(tc, std::max(1.0, w - cm.L - cm.R), lines) + cm.T + cm.B;
      content = std::max(content, h);
      rm.Lines = std::max(rm.Lines, lines);
    }
    content += first ? tp.Top : tp.InsideH;
    if (last) content += tp.Bottom;
    if (xml_node h = tr.child("w:trPr").child("w:trHeight")) {
      const double set = Twips(h, "w:val", 0);
      const std::string rule = h.attribute("w:hRule").value();
      content = rule == "exact" ? set : std::max(content, set);
    }
    rm.Height = content;
    if (source) EmptyMeasures[source] = {format, StylesVersion, TextWidth, first, last, rm};
    return Rows[tr.internal_object()] = rm;
  }

  // ---- the page pass
  int PassVersion = -1;
  int PassEdits = 0;
  double TextWidth = 451.3, TextHeight = 0;
  int PageCount = 1;
  // What the pass gave each body paragraph and body table row, in order:
  // the page of a row, the page and height reached after it, where it ends.
  // The next pass goes on after the last of them that ends before the first
  // edit since (auto-grow asks for the pages after every row it adds, near
  // the end of the table), and the same walk from the start would give the
  // same answers up to there.
  struct TCheck {
    pugi::xml_node_struct* Node;
    bool Row;
    int Page, PageAfter;
    double YAfter;
    int End;
  };
  std::vector<TCheck> Checks;
  // A row's place in Checks, plus one; a place that holds another node is
  // no place.
  TNodeMap<size_t> RowAt;
  // Rows outside the body's own blocks that PagesOfTable asked for, as of
  // the pass numbered Gen: known as on page 0 until the next pass.
  TNodeMap<int> ZeroRows;
  int PassGen = 0;
  const TCheck* RowCheck(pugi::xml_node_struct* tr) {
    const size_t* at = RowAt.Find(tr);
    if (!at || *at == 0 || *at > Checks.size()) return nullptr;
    const TCheck& c = Checks[*at - 1];
    return c.Node == tr && c.Row ? &c : nullptr;
  }
  // The row's page of the last pass; 0 when that pass gave it none.
  int RowPage(pugi::xml_node_struct* tr) {
    const TCheck* c = RowCheck(tr);
    return c ? c->Page : 0;
  }
  bool HasRowPage(pugi::xml_node_struct* tr) {
    if (RowCheck(tr)) return true;
    const int* z = ZeroRows.Find(tr);
    return z && *z == PassGen;
  }
  std::unordered_map<pugi::xml_node_struct*, std::vector<int>> LinePages;

  void Pass() {
    D.Index();
    const int sv = StylesVersion;
    LoadStyles();
    if (PassVersion == D.Version && sv == StylesVersion) return;
    ++PassGen;
    xml_node sect = D.Body().child("w:sectPr");
    const double pw = Twips(sect.child("w:pgSz"), "w:w", 595.3);
    const double ph = Twips(sect.child("w:pgSz"), "w:h", 841.9);
    xml_node mar = sect.child("w:pgMar");
    const double top = std::abs(Twips(mar, "w:top", 72)), bottom = std::abs(Twips(mar, "w:bottom", 72));
    const double left = Twips(mar, "w:left", 72), right = Twips(mar, "w:right", 72);
    const double H = ph - top - bottom, W = pw - left - right;
    // Every change since the last pass came with its place, and the page
    // is the same: the walk goes on from there.
    const bool resume = PassVersion >= 0 && sv == StylesVersion && W == TextWidth && H == TextHeight &&
                        D.Version - PassVersion == D.LayoutEdits - PassEdits;
    size_t kept = 0;
    if (resume) {
      const int from = D.LayoutFrom;
      kept = static_cast<size_t>(
          std::partition_point(Checks.begin(), Checks.end(), [from](const TCheck& c) { return c.End <= from; }) -
          Checks.begin());
      for (size_t i = kept; i < Checks.size(); ++i)
        if (!Checks[i].Row) LinePages.erase(Checks[i].Node);
    } else {
      LinePages.clear();
    }
    Checks.resize(kept);
    if (RowAt.size() > 4096 && RowAt.size() > 4 * Checks.size() + 64) {
      RowAt.clear();
      for (size_t i = 0; i < Checks.size(); ++i)
        if (Checks[i].Row) RowAt[Checks[i].Node] = i + 1;
    }
    TextWidth = W;
    TextHeight = H;
    int page = kept ? Checks[kept - 1].PageAfter : 1;
    double y = kept ? Checks[kept - 1].YAfter : 0;
    const double eps = 0.01;
    auto row = [&](xml_node tr) {
      const double h = MeasureRow(tr).Height;
      if (y + h > H + eps && y > 0) ++page, y = 0;
      const int rowPage = page;
      y += h;
      RowAt[tr.internal_object()] = Checks.size() + 1;
      Checks.push_back({tr.internal_object(), true, rowPage, page, y, D.Span(tr).second});
    };
    auto rowsFrom = [&](xml_node tr) {
      for (; tr; tr = tr.next_sibling())
        if (Is(tr, "w:tr")) row(tr);
    };
    auto blocksFrom = [&](xml_node b) {
      for (; b; b = b.next_sibling()) {
        if (Is(b, "w:p")) {
          const TParaMeasure& m = Measure(b, W);
          if (m.BreakBefore && y > 0) ++page, y = 0;
          y += m.Before;
          std::vector<int>& pages = LinePages[b.internal_object()];
          pages.clear();
          for (const TLine& l : m.Lines) {
            if (y + l.Height > H + eps && y > 0) ++page, y = 0;
            pages.push_back(page);
            y += l.Height;
            if (l.PageBreakAfter) ++page, y = 0;
          }
          y += m.After;
          Checks.push_back({b.internal_object(), false, page, page, y, D.Span(b).second});
        } else if (Is(b, "w:tbl")) {
          rowsFrom(b.first_child());
        }
      }
    };
    if (!kept) {
      blocksFrom(D.Body().first_child());
    } else if (Checks[kept - 1].Row) {
      const xml_node tr(Checks[kept - 1].Node);
      rowsFrom(tr.next_sibling());
      blocksFrom(tr.parent().next_sibling());
    } else {
      blocksFrom(xml_node(Checks[kept - 1].Node).next_sibling());
    }
    PageCount = page;
    PassVersion = D.Version;
    PassEdits = D.LayoutEdits;
    D.LayoutFrom = INT_MAX;
  }

  int PageAt(int pos) {
    Pass();
    const int n = static_cast<int>(D.Atoms.size());
    if (n == 0) return 1;
    pos = std::clamp(pos, 0, n - 1);
    xml_node node(D.Atoms[pos].Node);
    xml_node tr, para;
    for (xml_node x = node; x; x = x.parent()) {
      if (Is(x, "w:p") && !para) para = x;
      if (Is(x, "w:tr")) tr = x;
    }
    if (tr) return HasRowPage(tr.internal_object()) ? RowPage(tr.internal_object()) : PageCount;
    if (!para) return PageCount;
    auto it = LinePages.find(para.internal_object());
    if (it == LinePages.end() || it->second.empty()) return PageCount;
    const TParaMeasure& m = Paras[para.internal_object()];
    const int k = pos - D.Span(para).first;
    size_t line = 0;
    while (line + 1 < m.Lines.size() && m.Lines[line + 1].Start <= k) ++line;
    return it->second[std::min(line, it->second.size() - 1)];
  }
};

// Only paragraphs, rows and tables are measured: the other nodes an edit
// passes on its way up are not looked up at all.
void TWordDocImpl::Touch(xml_node n) {
  if (!Layout) return;
  for (; n; n = n.parent()) ForgetMeasure(n);
}

bool TWordDocImpl::ForgetMeasure(xml_node n) {
  if (Is(n, "w:p")) {
    Layout->Paras.erase(n.internal_object());
  } else if (Is(n, "w:tr")) {
    Layout->Rows.erase(n.internal_object());
    Layout->EmptyCopies.erase(n.internal_object());
    Layout->EmptyMeasures.erase(n.internal_object());
  } else {
    return false;
  }
  return true;
}

void TWordDocImpl::CopiedEmpty(xml_node copy, xml_node row) {
  if (!Layout) return;
  Layout->EmptyCopies[copy.internal_object()] = row.internal_object();
}

void TWordDocImpl::Forget(xml_node n) {
  if (!Layout) return;
  if (!ForgetMeasure(n) && Is(n, "w:tbl")) Layout->Tables.erase(n.internal_object());
  for (xml_node c : n.children())
    if (c.type() == pugi::node_element) Forget(c);
}

TWordDocImpl::TWordDocImpl() = default;
TWordDocImpl::~TWordDocImpl() = default;

int TWordDocImpl::Pages() {
  if (!Layout) Layout = std::make_unique<TWordLayout>(*this);
  Layout->Pass();
  return Layout->PageCount;
}

int TWordDocImpl::PageOf(int pos) {
  if (!Layout) Layout = std::make_unique<TWordLayout>(*this);
  return Layout->PageAt(pos);
}

int TWordDocImpl::LinesOf(xml_node tr) {
  if (!Layout) Layout = std::make_unique<TWordLayout>(*this);
  Layout->Pass();
  return Layout->MeasureRow(tr).Lines;
}

int TWordDocImpl::PagesOfTable(xml_node tbl) {
  if (!Layout) Layout = std::make_unique<TWordLayout>(*this);
  Layout->Pass();
  // The first row with a page and the last row: asked after every row
  // auto-grow adds, so not every row in between.
  int first = 0, last = 0;
  for (xml_node tr = tbl.child("w:tr"); tr && !first; tr = tr.next_sibling("w:tr")) {
    first = Layout->RowPage(tr.internal_object());
    // A row the pass gave no page (a table outside the body's own blocks)
    // is known from now on as one on page 0, as asking for it always made it.
    if (!first) Layout->ZeroRows[tr.internal_object()] = Layout->PassGen;
  }
  if (!first) return 1;
  xml_node end = tbl.last_child();
  while (end && !Is(end, "w:tr")) end = end.previous_sibling();
  last = Layout->RowPage(end.internal_object());
  return last - first + 1;
}

int TWordRange::ComputeStatistics(int Statistic) const {
  if (!s_ || !s_->Doc) throw Exception("The range belongs to no document");
  TWordDocImpl& d = *s_->Doc;
  d.Index();
  const int n = static_cast<int>(d.Atoms.size());
  if (n == 0) return 0;
  xml_node at(d.Atoms[std::clamp(s_->Start, 0, n - 1)].Node);
  for (xml_node x = at; x; x = x.parent()) {
    if (!(Is(x, "w:tr") || Is(x, "w:tbl"))) continue;
    auto span = d.Span(x);
    if (span.first != s_->Start || span.second != s_->End) continue;
    if (Statistic == wdStatisticLines && Is(x, "w:tr")) return d.LinesOf(x);
    if (Statistic == wdStatisticPages && Is(x, "w:tbl")) return d.PagesOfTable(x);
  }
  if (Statistic == wdStatisticPages) return d.PageOf(std::max(s_->End - 1, s_->Start)) - d.PageOf(s_->Start) + 1;
  if (Statistic != wdStatisticLines) throw Exception("This statistic is not available");
  // The lines of the paragraphs the range holds.
  d.Pages();
  int lines = 0;
  for (auto& [node, span] : d.Spans) {
    if (!Is(xml_node(node), "w:p") || !(span.first < std::max(s_->End, s_->Start + 1) && span.second > s_->Start))
      continue;
    const TParaMeasure* m = d.Layout->Paras.Find(node);
    lines += m ? static_cast<int>(m->Lines.size()) : 1;
  }
  return lines;
}

int TWordRange::Information(int Type) const {
  if (!s_ || !s_->Doc) throw Exception("The range belongs to no document");
  if (Type == wdStartOfRangeRowNumber || Type == wdStartOfRangeColumnNumber) {
    TWordDocImpl& d = *s_->Doc;
    d.Index();
    if (d.Atoms.empty()) return -1;
    xml_node n(d.Atoms[std::clamp<int>(s_->Start, 0, static_cast<int>(d.Atoms.size()) - 1)].Node);
    xml_node tc, tr;
    for (xml_node x = n; x && !tr; x = x.parent()) {
      if (Is(x, "w:tc") && !tc) tc = x;
      if (Is(x, "w:tr")) tr = x;
    }
    if (!tr) return -1;
    xml_node of = Type == wdStartOfRangeRowNumber ? tr : tc;
    if (!of) return -1;
    int k = 0;
    for (xml_node x = of; x; x = x.previous_sibling(of.name())) ++k;
    return k;
  }
  if (Type != wdActiveEndPageNumber) throw Exception("This information is not available");
  // The last character the range holds; a collapsed range's own place.
  return s_->Doc->PageOf(s_->End > s_->Start ? s_->End - 1 : s_->End);
}
