/*
 * Keeps a text as rows of bytes with a parallel list of formats, edits it, and fills it from plain
 * text or RTF. TRichLines holds no rows of its own; its calls work on the TRichEdit that owns it.
 * An edit that changes the length of a row must change Text and Attrs alike, because offsets into
 * one are used to index the other. The RTF reader makes a single pass and appends finished rows
 * directly, with a stack of formatting states that follows the braces.
 */
#include "platform/ui/RichEdit.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

namespace {

// Works byte by byte and keeps the length, so an offset found in the lowered copy also holds for
// the original.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// ---- TRichLines -----------------------------------------------------------

int TRichLines::Count() const { return owner_->Count(); }
std::string TRichLines::operator[](int index) const { return owner_->Rows.at(index).Text; }
// Returns the index of the new row. The text becomes one row even if it holds a newline; only
// SetText splits.
int TRichLines::Add(const std::string& s) {
  owner_->AppendLine(owner_->PlainLine(s));
  return owner_->Count() - 1;
}
void TRichLines::Insert(int index, const std::string& s) { owner_->InsertLine(index, owner_->PlainLine(s)); }
void TRichLines::Delete(int index) { owner_->DeleteLine(index); }
void TRichLines::Clear() { owner_->Clear(); }
// Unlike Add and Insert, this keeps the format of the row's first byte.
void TRichLines::SetStrings(int index, const std::string& s) { owner_->SetLine(index, s); }
std::string TRichLines::Text() const {
  std::string out;
  for (const auto& r : owner_->Rows) out += r.Text + "\n";
  return out;
}
// Accepts "\n" and "\r\n" ends. "a\r\n\r\nb" gives the rows "a", "" and "b"; a newline at the very
// end adds no empty row, so the output of Text() loads back to the same rows.
void TRichLines::SetText(const std::string& text) {
  owner_->Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Add(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

// ---- TRichEdit ------------------------------------------------------------

bool TRichEdit::IsBlank() const {
  for (const auto& r : Rows)
    for (char c : r.Text)
      if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

// An empty search text finds nothing and returns Line -1.
TRichPos TRichEdit::FindText(const std::string& what, TRichPos from) const {
  if (what.empty()) return {};
  const std::string w = Lower(what);
  for (int l = std::max(0, from.Line); l < Count(); ++l) {
    // The starting column applies only to the row the search starts in; later rows are searched
    // from their first byte.
    size_t start = l == from.Line ? static_cast<size_t>(std::max(0, from.Col)) : 0;
    if (start > Rows[l].Text.size()) continue;
    size_t p = Lower(Rows[l].Text).find(w, start);
    if (p != std::string::npos) return {l, static_cast<int>(p)};
  }
  return {};
}

void TRichEdit::SelectBold(TRichPos pos, int len) {
  auto& r = Rows.at(pos.Line);
  // A length that runs past the end of the row is cut off there.
  for (int i = pos.Col; i < pos.Col + len && i < static_cast<int>(r.Attrs.size()); ++i) r.Attrs[i].Bold = true;
}

// Works within one row; a newline in text is stored as it is and makes no new row.
void TRichEdit::ReplaceText(TRichPos pos, int len, const std::string& text) {
  auto& r = Rows.at(pos.Line);
  if (pos.Col < 0 || pos.Col > static_cast<int>(r.Text.size())) throw Exception("List index out of bounds");
  len = std::min(len, static_cast<int>(r.Text.size()) - pos.Col);
  // The format is copied out before the erase below removes the byte it comes from. An empty row
  // supplies none, so DefAttributes stands.
  TTextAttributes a = DefAttributes;
  if (len > 0) a = r.Attrs[pos.Col];
  else if (pos.Col > 0) a = r.Attrs[pos.Col - 1];
  else if (!r.Attrs.empty()) a = r.Attrs[0];
  r.Text.replace(pos.Col, len, text);
  r.Attrs.erase(r.Attrs.begin() + pos.Col, r.Attrs.begin() + pos.Col + len);
  r.Attrs.insert(r.Attrs.begin() + pos.Col, text.size(), a);
}

void TRichEdit::DeleteText(TRichPos from, TRichPos to) {
  if (from.Line < 0 || from.Line >= Count()) return;
  // An end beyond the last row is moved to Line == Count(), which the code below reads as "no tail
  // to keep".
  if (to.Line >= Count()) to = {Count() - 1, static_cast<int>(Rows.back().Text.size())}, to.Line = Count();
  // Within one row both columns must lie inside the text, with to.Col not before from.Col.
  if (to.Line == from.Line) {
    auto& r = Rows[from.Line];
    r.Text.erase(from.Col, to.Col - from.Col);
    r.Attrs.erase(r.Attrs.begin() + from.Col, r.Attrs.begin() + to.Col);
    return;
  }
  // Keep the head of the first line and the tail of the last one, joined.
  TRichLine head = Rows[from.Line];
  // Deleting from {1, 2} to {3, 0} keeps two bytes of row 1, appends the whole of row 3 and drops
  // row 2.
  head.Text.resize(from.Col);
  head.Attrs.resize(from.Col);
  bool tail = to.Line < Count();
  if (tail) {
    const auto& t = Rows[to.Line];
    head.Text += t.Text.substr(to.Col);
    head.Attrs.insert(head.Attrs.end(), t.Attrs.begin() + to.Col, t.Attrs.end());
  }
  int last = tail ? to.Line : Count() - 1;
  Rows.erase(Rows.begin() + from.Line, Rows.begin() + last + 1);
  // When nothing remains of the first row and there is no tail, no empty row is left behind.
  if (tail || !head.Text.empty()) Rows.insert(Rows.begin() + from.Line, std::move(head));
}

// An index equal to Count() appends.
void TRichEdit::InsertLine(int index, TRichLine line) {
  if (index < 0 || index > Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  // Restores one format per byte for a row whose lists differ in length: missing entries repeat
  // the last format, surplus ones are cut.
  line.Attrs.resize(line.Text.size(), line.Attrs.empty() ? DefAttributes : line.Attrs.back());
  Rows.insert(Rows.begin() + index, std::move(line));
}

TRichLine TRichEdit::PlainLine(const std::string& text) const {
  return TRichLine{text, std::vector<TTextAttributes>(text.size(), DefAttributes)};
}

void TRichEdit::DeleteLine(int index) {
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  Rows.erase(Rows.begin() + index);
}

void TRichEdit::SetLine(int index, const std::string& text) {
  auto& r = Rows.at(index);
  // Copied, not referenced, because assign below overwrites the element it comes from.
  TTextAttributes a = r.Attrs.empty() ? DefAttributes : r.Attrs[0];
  r.Text = text;
  r.Attrs.assign(text.size(), a);
}

// The row is removed before it is inserted, so within the same text the target counts the rows
// that remain: moving row 0 of A, B, C to 2 gives B, C, A. A target past the end appends.
void TRichEdit::MoveLine(int from, TRichEdit& dest, int to) {
  TRichLine l = LineAt(from);
  DeleteLine(from);
  dest.InsertLine(std::min(to, dest.Count()), std::move(l));
}

void TRichEdit::LoadFromFile(const std::string& path) {
  std::string bytes = ReadFileToString(path);
  // The signature is checked on the raw bytes, before any decoding.
  if (bytes.compare(0, 5, "{\\rtf") == 0) LoadRtf(bytes);
  else LoadPlain(TextFileToUtf8(bytes));
}

void TRichEdit::LoadPlain(const std::string& utf8) { Lines.SetText(utf8); }

// ---- the RTF reader ---------------------------------------------------------
// Enough of the format for templates written by word processors: fonts,
// colours, sizes, the three styles, paragraphs, line breaks, tabs and the
// escaped characters. Destinations marked "{\*" and the font and colour
// tables' own text are skipped.

namespace {

// What a brace group inherits and gives back: "{" saves a copy and "}" restores it, so formats and
// the destination end with their group.
struct RtfState {
  TTextAttributes a;
  int font = 0;
  int ucSkip = 1;
  enum Dest { Text, FontTbl, ColorTbl, Skip } dest = Text;
};

}  // namespace

// Replaces the whole content. Text gathers in cur with the current format and moves to Rows at
// each paragraph or line end.
void TRichEdit::LoadRtf(const std::string& rtf) {
  Clear();
  std::vector<std::pair<int, std::string>> fonts;  // number, name
  std::vector<TColor> colors;
  int cr = 0, cg = 0, cb = 0;
  bool colorSet = false;
  std::string fontName;
  int fontNo = 0;
  std::vector<RtfState> stack;
  RtfState st;
  st.a = DefAttributes;
  TRichLine cur;
  // A number that the font table has not defined yields the default font name.
  auto fontOf = [&](int n) {
    for (auto& f : fonts)
      if (f.first == n) return f.second;
    return DefAttributes.Name;
  };
  // Routes text by destination: into the row, into the font name being read, or nowhere.
  auto put = [&](const std::string& s) {
    if (st.dest != RtfState::Text) {
      if (st.dest == RtfState::FontTbl) fontName += s;
      return;
    }
    cur.Text += s;
    cur.Attrs.insert(cur.Attrs.end(), s.size(), st.a);
  };
  auto endLine = [&] {
    Rows.push_back(std::move(cur));
    cur = TRichLine{};
  };
  int pendingSkip = 0;
  size_t i = 0, n = rtf.size();
  bool firstGroup = true;
  while (i < n) {
    char c = rtf[i];
    if (c == '{') {
      stack.push_back(st);
      ++i;
      if (!firstGroup && i + 1 < n && rtf[i] == '\\' && rtf[i + 1] == '*') st.dest = RtfState::Skip;
      firstGroup = false;
      continue;
    }
    if (c == '}') {
      if (st.dest == RtfState::FontTbl && !fontName.empty()) {
        // a font entry's name ends with ";"
      }
      // A "}" without a matching "{" ends the reading; text gathered so far is still kept.
      if (stack.empty()) break;
      RtfState inner = st;
      st = stack.back();
      stack.pop_back();
      (void)inner;
      ++i;
      continue;
    }
    // Bare line breaks in the RTF source are layout, not text.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (pendingSkip > 0) {
        --pendingSkip;
        ++i;
        continue;
      }
      // In the font table ";" completes an entry under the number from the latest \f.
      if (st.dest == RtfState::FontTbl && c == ';') {
        size_t b = fontName.find_first_not_of(' ');
        fonts.emplace_back(fontNo, b == std::string::npos ? "" : fontName.substr(b));
        fontName.clear();
      } else if (st.dest == RtfState::ColorTbl && c == ';') {
        // Colours are numbered by position. In ";\red255\green0\blue0;" the empty entry 0 means
        // the default colour and entry 1 becomes 0x0000FF, which is clRed.
        colors.push_back(colorSet ? static_cast<TColor>(cr | (cg << 8) | (cb << 16)) : DefAttributes.Color);
        cr = cg = cb = 0;
        colorSet = false;
      } else {
        put(std::string(1, c));
      }
      ++i;
      continue;
    }
    // a control word or symbol
    ++i;
    if (i >= n) break;
    char d = rtf[i];
    if (!std::isalpha(static_cast<unsigned char>(d))) {
      ++i;
      if (d == '\'' && i + 1 < n) {
        int v = std::stoi(rtf.substr(i, 2), nullptr, 16);
        i += 2;
        if (pendingSkip > 0) {
          --pendingSkip;
          continue;
        }
        // One escaped byte may become several UTF-8 bytes, and put gives each of them a format.
        put(Cp1252ToUtf8(std::string(1, static_cast<char>(v))));
      } else if (d == '\\' || d == '{' || d == '}') {
        put(std::string(1, d));
      } else if (d == '~') {
        put(" ");
      } else if (d == '*') {
        st.dest = RtfState::Skip;
      } else if (d == '\n' || d == '\r') {
        // A backslash before a line break ends the paragraph like \par; the "\n" of a "\r\n" pair
        // is then passed over as a bare break.
        if (st.dest == RtfState::Text) endLine();
      }
      continue;
    }
    size_t w0 = i;
    while (i < n && std::isalpha(static_cast<unsigned char>(rtf[i]))) ++i;
    // The word and its number are split here: "\fs24" gives "fs" and 24, in half points, hence
    // size 12. "\b" without a number turns bold on, "\b0" turns it off.
    std::string word = rtf.substr(w0, i - w0);
    bool hasArg = false;
    long arg = 0;
    size_t a0 = i;
    if (i < n && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
      ++i;
      while (i < n && std::isdigit(static_cast<unsigned char>(rtf[i]))) ++i;
      arg = std::stol(rtf.substr(a0, i - a0));
      hasArg = true;
    }
    // One space after a control word belongs to the word; a second one is text.
    if (i < n && rtf[i] == ' ') ++i;
    if (word == "fonttbl") st.dest = RtfState::FontTbl;
    else if (word == "colortbl") st.dest = RtfState::ColorTbl;
    else if (word == "f") {
      if (st.dest == RtfState::FontTbl) {
        fontNo = static_cast<int>(arg);
        fontName.clear();
      } else {
        st.font = static_cast<int>(arg);
        // The name is looked up at once, so the font table has to come before the text that uses
        // it.
        st.a.Name = fontOf(st.font);
      }
    } else if (word == "red") cr = static_cast<int>(arg), colorSet = true;
    else if (word == "green") cg = static_cast<int>(arg), colorSet = true;
    else if (word == "blue") cb = static_cast<int>(arg), colorSet = true;
    else if (st.dest == RtfState::FontTbl || st.dest == RtfState::ColorTbl || st.dest == RtfState::Skip) {
      // font family words, charset and the like
    } else if (word == "fs") st.a.Size = hasArg ? static_cast<int>(arg / 2) : DefAttributes.Size;
    else if (word == "cf") {
      // An index outside the colour table falls back to the default colour.
      st.a.Color = arg >= 0 && arg < static_cast<long>(colors.size()) ? colors[arg] : DefAttributes.Color;
    } else if (word == "b") st.a.Bold = !hasArg || arg != 0;
    else if (word == "i") st.a.Italic = !hasArg || arg != 0;
    else if (word == "ul") st.a.Underline = !hasArg || arg != 0;
    else if (word == "ulnone") st.a.Underline = false;
    else if (word == "plain") {
      st.a = DefAttributes;
      // \plain resets the format but keeps the font chosen by the last \f.
      st.a.Name = fontOf(st.font);
    } else if (word == "par" || word == "line") endLine();
    else if (word == "tab") put("\t");
    else if (word == "uc") st.ucSkip = static_cast<int>(arg);
    else if (word == "u") {
      // RTF writes the code as a signed 16-bit number, so -3913 stands for 61623.
      long cp = arg < 0 ? arg + 65536 : arg;
      std::string s;
      AppendUtf8(s, static_cast<char32_t>(cp));
      put(s);
      pendingSkip = st.ucSkip;
    } else if (word == "pict" || word == "info" || word == "stylesheet" || word == "header" || word == "footer" ||
               word == "object") {
      // The rest of the group is dropped until its "}" restores the outer destination.
      st.dest = RtfState::Skip;
    }
  }
  // The last paragraph mark ends the text; text after it is a line of its own.
  if (!cur.Text.empty()) endLine();
}
