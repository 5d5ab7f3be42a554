#pragma once
// A small model of a word-processing document in the Office Open XML
// package form (.docx): a body of paragraphs and tables, paragraphs made of
// runs of text with their character properties. Saved as a zip package of
// the parts a standard reader requires.

#include <memory>
#include <string>
#include <vector>

struct TWordRun {
  std::string Text;  // UTF-8; tabs and line breaks become their own elements
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int SizeHalfPoints = 0;  // 0: the style's size
  std::string FontName;    // empty: the style's font
};

enum class TWordAlign { Left, Center, Right, Justify };

struct TWordParagraph {
  std::vector<TWordRun> Runs;
  TWordAlign Align = TWordAlign::Left;
  std::string Style;  // a style id of the package's styles part, e.g. "Heading1"; empty: Normal
  TWordRun& AddRun(const std::string& text);
};

struct TWordTableCell {
  std::vector<TWordParagraph> Paragraphs;
};

struct TWordTable {
  std::vector<std::vector<TWordTableCell>> Rows;
  // A table of rows x cols cells, each with one empty paragraph.
  TWordTable(int rows, int cols);
  TWordParagraph& Cell(int row, int col);
};

class TWordDocument {
 public:
  TWordParagraph& AddParagraph(const std::string& text = "");
  TWordTable& AddTable(int rows, int cols);

  // The body in order: paragraphs and tables.
  struct TBlock {
    std::unique_ptr<TWordParagraph> Paragraph;
    std::unique_ptr<TWordTable> Table;
  };
  const std::vector<TBlock>& Blocks() const { return blocks_; }

  // The main document part (word/document.xml).
  std::string DocumentXml() const;
  // Writes the package; an existing file is replaced. Raises EInOutError
  // when the file cannot be written.
  void SaveToFile(const std::string& path) const;
  // The package's parts by name, as SaveToFile writes them.
  std::vector<std::pair<std::string, std::string>> Parts() const;

 private:
  std::vector<TBlock> blocks_;
};
