#pragma once
// An iview result grid written as a stand-alone HTML page, the form in which
// an iview travels as a mail attachment. The row styling comes from the
// markers the grid sink leaves in the grid's last column, the font of data
// cells from the iview's column records and their cell-font rules.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Classes.h"
#include "platform/ui/StringGrid.h"

class TGelmarQuery;
class TQnProvider;
class TBlockWriter;

class TConvertStrGridToHTML {
 public:
  TConvertStrGridToHTML() = default;
  TConvertStrGridToHTML(const TConvertStrGridToHTML&) = delete;
  TConvertStrGridToHTML& operator=(const TConvertStrGridToHTML&) = delete;

  std::string Heading1, Heading2, Heading3;
  int32_t BorderSize = 0;
  // One letter per column; the iview's alignments are appended to it.
  std::string ColumnsDatatype;
  // Owned: the converter frees the grid it is given.
  std::unique_ptr<TStringGrid> StringGrid;

  std::string QueryName;
  std::string QueryCaption;
  std::vector<TColData*> cols;  // in grid column order from grid column 1; not owned
  int32_t pivot = -1;
  TGelmarQuery* iview = nullptr;  // not owned
  TQnProvider* QnProvider = nullptr;  // not owned
  bool ForMail = false;
  // Threads that make the rows of a large grid, the caller's included: 0
  // lets the machine decide, 1 makes them all on the caller's thread.
  int32_t MakerThreads = 0;

  // Writes the page to FileName as UTF-16 with a byte-order mark. Any failure
  // is traced and raised as "Unable to create a html file"; the file appears
  // only once whole.
  void SaveAsHtmlFile(const std::string& QName, const std::string& FileName);
  // Colour, bold flag ("T" or empty) and size of a cell, separated by commas.
  std::string Getcellfontstr(int32_t cl, int32_t rw);

 private:
  void WriteHead();
  void WriteTable();
  struct TTableParts;
  // The rows from up to to (exclusive) into the buffer.
  void WriteRows(const TTableParts& parts, int from, int to);
  void WriteRowsHelped(const TTableParts& parts, int from, int to, int helpers);
  // The grid read: the one given, or a helper's view of its owner's.
  const TStringGrid& Grid() const { return fGrid ? *fGrid : *StringGrid; }
  const TStringGrid* fGrid = nullptr;
  void WritePivotHeadRow();
  // The colour is read where it stands (a column record's colour or a
  // fixed text): it is used before the next cell's font is worked out.
  struct TCellFont {
    std::string_view colour;
    bool bold = false;
    int32_t size = 0;
  };
  // What a row's lower-cased markers say, worked out once per row.
  struct TRowMarks {
    const std::string* lower = nullptr;
    bool value = false;        // "[v]"
    const char* rule = nullptr;  // the marker rule's colour, or none
  };
  static TRowMarks RowMarks(const std::string& lower);
  // Getcellfontstr's answer with the row's markers read already.
  TCellFont CellFont(int32_t cl, int32_t rw, const TRowMarks& m);
  std::string EvalCellFont(int32_t cl, int32_t rw);
  std::string Align(int32_t col, int32_t row) const;
  void Trace(const std::string& s) const;
  // A cell's text, read from the grid's rows as they are packed: the
  // converter reads its grid and never writes it. The row read last is
  // kept.
  std::string_view Text(int32_t cl, int32_t rw);
  std::vector<std::string_view> fTexts;
  int32_t fTextsRow = -1;

  // The page's lines, as UTF-16 bytes on their way to the file; only while
  // SaveAsHtmlFile runs.
  void Add(std::string_view line);
  // Put widens text into the buffer, EndLine ends the line.
  void Put(std::string_view text);
  // Copies text that is UTF-16 already.
  void PutWide(std::string_view wide) {
    std::memcpy(Room(wide.size()), wide.data(), wide.size());
    fLength += wide.size();
  }
  // A grid text: escaped, "&nbsp;" when empty.
  void PutCell(std::string_view text);
  void EndLine();
  // Room for n more bytes at the buffer's end.
  char* Room(size_t n) {
    if (fLength + n > fBuffer.size()) Grow(n);
    return fBuffer.data() + fLength;
  }
  void Grow(size_t n);
  // Writes the buffer out once it holds a large piece; a helper's piece
  // stays whole in its buffer.
  void FlushFull() {
    if (fLength >= kFlushAt && fWriter) Flush();
  }
  // Hands the buffer to the block writer, which writes it while the next
  // block fills.
  void Flush();
  static constexpr size_t kFlushAt = size_t{1} << 20;
  static constexpr size_t kBufferSize = kFlushAt + (size_t{1} << 16);
  // The buffer's first fLength bytes are the page's; the rest is room.
  std::string fBuffer;
  size_t fLength = 0;
  std::FILE* fOut = nullptr;
  TBlockWriter* fWriter = nullptr;
  TColData* coldata = nullptr;
};
