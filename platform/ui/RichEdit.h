#pragma once
// A rich text as a model: lines of characters, each with its font name,
// size, colour and the styles bold, italic and underline. Nothing is drawn;
// the print document fills templates through it and the text preview shows
// its lines. Positions are (line, byte offset) into the UTF-8 line text; a
// character of several bytes carries one format on each of them.

#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"

struct TTextAttributes {
  std::string Name = "Tahoma";
  int Size = 8;
  TColor Color = clWindowText;
  bool Bold = false, Italic = false, Underline = false;
  // Text that is data, not template: the print document places record
  // values so, and reads no placeholder or tag in them.
  bool Protected = false;
  bool operator==(const TTextAttributes&) const = default;
};

struct TRichLine {
  std::string Text;
  std::vector<TTextAttributes> Attrs;  // one per byte of Text
};

struct TRichPos {
  int Line = -1;
  int Col = 0;
  bool Found() const { return Line >= 0; }
};

class TRichEdit;

// The lines as texts, as the preview and the callers that ignore formats
// use them. New text takes the control's DefAttributes.
class TRichLines {
 public:
  explicit TRichLines(TRichEdit* owner) : owner_(owner) {}
  int Count() const;
  std::string operator[](int index) const;
  int Add(const std::string& s);
  void Insert(int index, const std::string& s);
  void Delete(int index);
  void Clear();
  void SetStrings(int index, const std::string& s);
  // Lines joined with "\n" after each.
  std::string Text() const;
  void SetText(const std::string& text);

 private:
  TRichEdit* owner_;
};

class TRichEdit : public TControl {
 public:
  TRichEdit() : Lines(this) {}
  TRichEdit(const TRichEdit&) = delete;
  TRichEdit& operator=(const TRichEdit&) = delete;

  TRichLines Lines;
  bool ReadOnly = false;
  bool WordWrap = true;
  TTextAttributes DefAttributes;

  std::vector<TRichLine> Rows;

  int Count() const { return static_cast<int>(Rows.size()); }
  std::string Text() const { return Lines.Text(); }
  void Clear() { Rows.clear(); }
  // True when no line holds anything but blanks.
  bool IsBlank() const;

  // Case-blind search from a position; a match never spans lines.
  TRichPos FindText(const std::string& what, TRichPos from = {0, 0}) const;
  // Makes len bytes from pos bold.
  void SelectBold(TRichPos pos, int len);
  // Replaces len bytes at pos by text, which takes the format of the first
  // replaced byte (of the byte before when nothing is replaced).
  void ReplaceText(TRichPos pos, int len, const std::string& text);
  // Removes from `from` up to, not including, `to` (which may be
  // {line, 0} after the last line kept, taking the line ends with it).
  void DeleteText(TRichPos from, TRichPos to);
  // A copy of a line with its format, and inserting such a copy.
  TRichLine LineAt(int index) const { return Rows.at(index); }
  void InsertLine(int index, TRichLine line);
  void AppendLine(TRichLine line) { InsertLine(Count(), std::move(line)); }
  // A line in the default format.
  TRichLine PlainLine(const std::string& text) const;
  void DeleteLine(int index);
  void SetLine(int index, const std::string& text);
  // Moves a line with its format to another place (in this text or another).
  void MoveLine(int from, TRichEdit& dest, int to);

  // RTF when the file begins with "{\rtf", else a text file in any of the
  // system's encodings.
  void LoadFromFile(const std::string& path);
  void LoadRtf(const std::string& rtf);
  void LoadPlain(const std::string& utf8);
};
