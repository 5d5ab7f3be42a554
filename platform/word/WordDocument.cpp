/*
 * Turns the in-memory model of paragraphs and tables into the parts of a .docx package and zips
 * them to a file. The Add methods append blocks in body order and hand back references through
 * which the caller fills in text and formatting. Saving asks Parts for the package, which builds
 * the main part by walking the blocks and adds a styles part, content types and relationships that
 * do not depend on the content. The pieces agree through fixed strings: part names, relationship
 * targets and style ids must match across the functions here.
 */
#include "platform/word/WordDocument.h"

#include <sstream>

#include <pugixml.hpp>

#include "platform/rtl/Exceptions.h"
#include "platform/zip/Zip.h"

namespace {

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Raw format adds no indentation or line breaks between elements, so the part holds just what was
// built.
std::string ToXml(const pugi::xml_document& d) {
  std::ostringstream out;
  d.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// Hands the root element back through the reference argument, and the document that owns it as the
// result. The root handle is usable only while that document lives, so callers keep both in the
// same scope.
pugi::xml_document NewPart(pugi::xml_node& root, const char* name, const char* ns) {
  pugi::xml_document d;
  pugi::xml_node decl = d.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
  root = d.append_child(name);
  root.append_attribute("xmlns") = ns;
  return d;
}

// Collects ordinary characters in piece and flushes them as one text element before each tab or
// break, which keeps the order. "a\tb\r\nc" gives text a, a tab, text b, a break, text c. Going
// byte by byte is sound in UTF-8, since these control bytes never occur inside a multibyte
// character.
void WriteRunText(pugi::xml_node r, const std::string& text) {
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    pugi::xml_node t = r.append_child("w:t");
    // Without this attribute a reader may drop spaces at the ends of the text, which matter where
    // runs meet.
    t.append_attribute("xml:space") = "preserve";
    t.text().set(piece.c_str());
    piece.clear();
  };
  for (char c : text) {
    if (c == '\t') {
      flush();
      r.append_child("w:tab");
    } else if (c == '\n') {
      flush();
      r.append_child("w:br");
    } else if (c != '\r') {
      piece += c;
    }
  }
  flush();
}

// Used for the body and for table cells alike; parent decides where the paragraph lands.
void WriteParagraph(pugi::xml_node parent, const TWordParagraph& p) {
  pugi::xml_node para = parent.append_child("w:p");
  // The properties element must come before the runs and is left out when everything is at its
  // default.
  if (!p.Style.empty() || p.Align != TWordAlign::Left) {
    pugi::xml_node ppr = para.append_child("w:pPr");
    if (!p.Style.empty()) ppr.append_child("w:pStyle").append_attribute("w:val") = p.Style.c_str();
    if (p.Align != TWordAlign::Left) {
      // The last branch takes Justify, which the format spells "both".
      const char* v = p.Align == TWordAlign::Center  ? "center"
                      : p.Align == TWordAlign::Right ? "right"
                                                     : "both";
      ppr.append_child("w:jc").append_attribute("w:val") = v;
    }
  }
  for (const TWordRun& run : p.Runs) {
    pugi::xml_node r = para.append_child("w:r");
    if (run.Bold || run.Italic || run.Underline || run.SizeHalfPoints > 0 ||
        !run.FontName.empty()) {
      pugi::xml_node rpr = r.append_child("w:rPr");
      if (!run.FontName.empty()) {
        pugi::xml_node f = rpr.append_child("w:rFonts");
        f.append_attribute("w:ascii") = run.FontName.c_str();
        f.append_attribute("w:hAnsi") = run.FontName.c_str();
        f.append_attribute("w:cs") = run.FontName.c_str();
      }
      if (run.Bold) rpr.append_child("w:b");
      if (run.Italic) rpr.append_child("w:i");
      if (run.Underline) rpr.append_child("w:u").append_attribute("w:val") = "single";
      if (run.SizeHalfPoints > 0)
        rpr.append_child("w:sz").append_attribute("w:val") = run.SizeHalfPoints;
    }
    WriteRunText(r, run.Text);
  }
}

// The overrides name the main and styles parts by their absolute path in the package; renaming
// either in Parts means changing it here too.
std::string ContentTypes() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
         "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
         "</Types>";
}

std::string PackageRels() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
         "2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
         "</Relationships>";
}

// The target is relative to the folder of the main part, so it resolves to word/styles.xml.
std::string DocumentRels() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
         "2006/relationships/styles\" Target=\"styles.xml\"/>"
         "</Relationships>";
}

std::string Styles() {
  pugi::xml_node root;
  pugi::xml_document d = NewPart(root, "w:styles", kW);
  // The elements are written with the w: prefix, so the default namespace set by NewPart is
  // exchanged for a prefixed declaration.
  root.remove_attribute("xmlns");
  root.append_attribute("xmlns:w") = kW;
  auto style = [&](const char* type, const char* id, const char* name, bool isDefault) {
    pugi::xml_node s = root.append_child("w:style");
    s.append_attribute("w:type") = type;
    if (isDefault) s.append_attribute("w:default") = "1";
    s.append_attribute("w:styleId") = id;
    s.append_child("w:name").append_attribute("w:val") = name;
    return s;
  };
  style("paragraph", "Normal", "Normal", true);
  for (int level = 1; level <= 3; ++level) {
    const std::string id = "Heading" + std::to_string(level);
    const std::string name = "heading " + std::to_string(level);
    pugi::xml_node s = style("paragraph", id.c_str(), name.c_str(), false);
    s.append_child("w:basedOn").append_attribute("w:val") = "Normal";
    pugi::xml_node rpr = s.append_child("w:rPr");
    rpr.append_child("w:b");
    // Sizes are in half-points: level 1 gives 32 (16 pt), level 2 gives 28 (14 pt), level 3 gives
    // 24 (12 pt).
    rpr.append_child("w:sz").append_attribute("w:val") = 36 - 4 * level;
  }
  // DocumentXml refers to this id for its tables; without the style they would lose their borders.
  pugi::xml_node t = style("table", "TableGrid", "Table Grid", false);
  pugi::xml_node borders = t.append_child("w:tblPr").append_child("w:tblBorders");
  for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
    pugi::xml_node b = borders.append_child(side);
    b.append_attribute("w:val") = "single";
    // Border widths count eighths of a point, so 4 is a half-point line.
    b.append_attribute("w:sz") = 4;
    b.append_attribute("w:space") = 0;
    b.append_attribute("w:color") = "auto";
  }
  return ToXml(d);
}

}  // namespace

// The reference points into the vector of runs, so a further AddRun may invalidate it; finish
// formatting one run before adding the next.
TWordRun& TWordParagraph::AddRun(const std::string& text) {
  Runs.emplace_back();
  Runs.back().Text = text;
  return Runs.back();
}

// Negative sizes count as zero. Each cell starts with its own copy of an empty paragraph, which
// Cell relies on.
TWordTable::TWordTable(int rows, int cols)
    : Rows(rows < 0 ? 0 : rows,
           std::vector<TWordTableCell>(cols < 0 ? 0 : cols, TWordTableCell{{TWordParagraph{}}})) {}

// Indexes count from 0; one outside the table throws std::out_of_range.
TWordParagraph& TWordTable::Cell(int row, int col) {
  return Rows.at(row).at(col).Paragraphs.at(0);
}

// Empty text adds no run, leaving an empty paragraph. The block owns the paragraph through a
// pointer, so the returned reference stays good as more blocks are added.
TWordParagraph& TWordDocument::AddParagraph(const std::string& text) {
  TBlock b;
  b.Paragraph = std::make_unique<TWordParagraph>();
  if (!text.empty()) b.Paragraph->AddRun(text);
  blocks_.push_back(std::move(b));
  return *blocks_.back().Paragraph;
}

TWordTable& TWordDocument::AddTable(int rows, int cols) {
  TBlock b;
  b.Table = std::make_unique<TWordTable>(rows, cols);
  blocks_.push_back(std::move(b));
  return *blocks_.back().Table;
}

// Built anew from the blocks at each call, so it shows the model as it stands at that moment.
std::string TWordDocument::DocumentXml() const {
  pugi::xml_node root;
  pugi::xml_document d = NewPart(root, "w:document", kW);
  root.remove_attribute("xmlns");
  root.append_attribute("xmlns:w") = kW;
  pugi::xml_node body = root.append_child("w:body");
  for (const TBlock& b : blocks_) {
    if (b.Paragraph) {
      WriteParagraph(body, *b.Paragraph);
      continue;
    }
    // A block without a paragraph is taken to hold a table; the Add methods set exactly one of the
    // two.
    const TWordTable& t = *b.Table;
    pugi::xml_node tbl = body.append_child("w:tbl");
    pugi::xml_node tpr = tbl.append_child("w:tblPr");
    tpr.append_child("w:tblStyle").append_attribute("w:val") = "TableGrid";
    pugi::xml_node w = tpr.append_child("w:tblW");
    w.append_attribute("w:w") = 0;
    w.append_attribute("w:type") = "auto";
    pugi::xml_node grid = tbl.append_child("w:tblGrid");
    // The first row alone sets the number of grid columns.
    const size_t cols = t.Rows.empty() ? 0 : t.Rows.front().size();
    for (size_t c = 0; c < cols; ++c) grid.append_child("w:gridCol");
    for (const auto& row : t.Rows) {
      pugi::xml_node tr = tbl.append_child("w:tr");
      for (const TWordTableCell& cell : row) {
        pugi::xml_node tc = tr.append_child("w:tc");
        // A cell must end with a paragraph.
        if (cell.Paragraphs.empty()) tc.append_child("w:p");
        for (const TWordParagraph& p : cell.Paragraphs) WriteParagraph(tc, p);
      }
    }
  }
  // The section properties must be the last child of the body, hence after the blocks.
  pugi::xml_node sect = body.append_child("w:sectPr");
  pugi::xml_node pg = sect.append_child("w:pgSz");
  pg.append_attribute("w:w") = 11906;  // A4 in twentieths of a point
  pg.append_attribute("w:h") = 16838;
  pugi::xml_node mar = sect.append_child("w:pgMar");
  for (const char* side : {"w:top", "w:right", "w:bottom", "w:left"})
    mar.append_attribute(side) = 1440;
  return ToXml(d);
}

std::vector<std::pair<std::string, std::string>> TWordDocument::Parts() const {
  return {{"[Content_Types].xml", ContentTypes()},
          {"_rels/.rels", PackageRels()},
          {"word/document.xml", DocumentXml()},
          {"word/_rels/document.xml.rels", DocumentRels()},
          {"word/styles.xml", Styles()}};
}

void TWordDocument::SaveToFile(const std::string& path) const {
  TZipWriter z;
  for (auto& [name, data] : Parts()) z.AddData(name, data);
  try {
    z.SaveToFile(path);
  } catch (const EInOutError& e) {
    // Raised again with the path in the message, keeping the original error code for callers that
    // check it.
    throw EInOutError("Cannot write the document " + path, e.ErrorCode);
  }
}
