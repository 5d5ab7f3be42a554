#pragma once
// The PDF page components: a retained model of a document's pages (a report
// that writes the file, pages, layout panels on them and the printable items
// on the panels) and its drawing on cairo. Positions and sizes are points,
// measured from the top-left corner of the parent. Texts are drawn by pango
// in the Liberation faces with kerning and ligatures off, so that what
// TTextMetrics measures is what is drawn, and a wrapped text breaks where
// the metrics say.
//
// Every component has an owner, which frees it, and a parent, on which it is
// drawn. Freeing a component frees the components it owns and the controls
// it parents, as a window does its child windows.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/ui/Graphics.h"

enum class TPRKind { Container, Report, Page, LayoutPanel, Label, Text, Rect, Image, GridPanel };

// The three base fonts a PDF definition names.
enum TPRFontName { fnArial, fnFixedWidth, fnTimesRoman };

enum TPRAlignment { taLeftJustify, taRightJustify, taCenter };

// Pen styles by their ordinal in the stored definitions.
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate };

class TPRComponent {
 public:
  // Registers with AOwner, which frees it; no owner: the caller frees it.
  TPRComponent(TPRComponent* AOwner, TPRKind Kind);
  virtual ~TPRComponent();
  TPRComponent(const TPRComponent&) = delete;
  TPRComponent& operator=(const TPRComponent&) = delete;

  TPRKind Kind() const { return fKind; }
  // "TPRPage", "TPRLabel", ...: what a class test compares.
  const char* ClassName() const;

  const std::string& Name() const { return fName; }
  // Raises Exception 'A component named "NAME" already exists' when another
  // component of the same owner has the name (compared case-blind).
  void SetName(const std::string& Value);

  TPRComponent* Owner() const { return fOwner; }
  TPRComponent* Parent() const { return fParent; }
  void SetParent(TPRComponent* Value);
  // Drawn last among the controls of its parent, over the others.
  void BringToFront();

  // The components it owns and the controls it parents, in insertion order.
  const std::vector<TPRComponent*>& Components() const { return fComponentOrder; }
  const std::vector<TPRComponent*>& Controls() const { return fControls; }
  int ComponentCount() const { return static_cast<int>(fComponentOrder.size()); }
  TPRComponent* FindComponent(const std::string& AName) const;

  // Frees this component through its owner (or itself without one).
  void Free();

  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;

 private:
  void RemoveComponent(TPRComponent* c);
  void RemoveControl(TPRComponent* c);

  TPRKind fKind;
  std::string fName;
  TPRComponent* fOwner = nullptr;
  TPRComponent* fParent = nullptr;
  std::vector<std::unique_ptr<TPRComponent>> fOwned;
  std::vector<TPRComponent*> fComponentOrder;
  std::vector<TPRComponent*> fControls;
  bool fDestroying = false;
};

// The plain container that owns the pages of a document.
class TPRContainer : public TPRComponent {
 public:
  explicit TPRContainer(TPRComponent* AOwner = nullptr) : TPRComponent(AOwner, TPRKind::Container) {}
};

// The size new pages take; process-wide, 596 x 842 at start.
void SetDefaultPageSize(int Width, int Height);
int DefaultPageWidth();
int DefaultPageHeight();

class TPRPage : public TPRComponent {
 public:
  explicit TPRPage(TPRComponent* AOwner);
};

class TPRLayoutPanel : public TPRComponent {
 public:
  explicit TPRLayoutPanel(TPRComponent* AOwner) : TPRComponent(AOwner, TPRKind::LayoutPanel) {}
};

// What the texts share.
struct TPRFont {
  TPRFontName Name = fnArial;
  int Size = 12;
  TColor Color = clBlack;
  bool Bold = false;
  bool Italic = false;
};

// One line of text, aligned within its width.
class TPRLabel : public TPRComponent {
 public:
  explicit TPRLabel(TPRComponent* AOwner) : TPRComponent(AOwner, TPRKind::Label) {}
  std::string Caption;
  TPRFont Font;
  TPRAlignment Alignment = taLeftJustify;
};

// A multi-line text; with WordWrap the lines break at blanks to fit the
// width. Lines below the height are cut off.
class TPRText : public TPRComponent {
 public:
  explicit TPRText(TPRComponent* AOwner) : TPRComponent(AOwner, TPRKind::Text) {}
  std::string Text;
  TPRFont Font;
  bool WordWrap = false;
};

class TPRRect : public TPRComponent {
 public:
  explicit TPRRect(TPRComponent* AOwner) : TPRComponent(AOwner, TPRKind::Rect) {}
  TColor LineColor = clBlack;
  // Points; 0 is the thinnest line a reader draws.
  double LineWidth = 1;
  TPenStyle LineStyle = psSolid;
  TColor FillColor = clNone;
  // The edges on the first and the last point of the box, as the cells of
  // a grid draw them: a box one point higher than its row then shares its
  // bottom edge with the top edge of the row below, and a line box one point
  // wide is a line.
  bool SharedEdges = false;
};

// A picture loaded from a BMP, PNG or JPEG file, drawn stretched to the box;
// an empty file name or a file that is no picture leaves it empty.
class TPRImage : public TPRComponent {
 public:
  explicit TPRImage(TPRComponent* AOwner) : TPRComponent(AOwner, TPRKind::Image) {}
  std::string PictureFile;
  bool Stretch = true;
  // Decodes PictureFile now, raising EImageError when it is no picture;
  // otherwise it is decoded when first drawn.
  void Load();
  std::shared_ptr<const TPicture> Picture;
};

// A panel whose children are printed once per row, row k shifted down by k
// row heights (Height / RowCount). The events let the owner change the
// children before each row.
class TPRGridPanel : public TPRComponent {
 public:
  explicit TPRGridPanel(TPRComponent* AOwner) : TPRComponent(AOwner, TPRKind::GridPanel) {}
  int Tag = 0;
  int RowCount = 1;
  std::function<void(TPRGridPanel&)> BeforePrint;
  std::function<void(TPRGridPanel&, int Row)> BeforePrintChild;
  std::function<void(TPRGridPanel&)> AfterPrint;
};

// Writes a PDF file: BeginDoc, Print once per page, EndDoc. Fonts are
// embedded as subsets.
class TPReport : public TPRComponent {
 public:
  explicit TPReport(TPRComponent* AOwner);
  ~TPReport() override;
  std::string FileName;
  // Raises Exception 'The PDF file "NAME" cannot be written' when the file
  // cannot be created.
  void BeginDoc();
  void Print(TPRPage& Page);
  void EndDoc();

 private:
  struct TSurface;
  std::unique_ptr<TSurface> fSurface;
};

// One page as a PNG picture at the given resolution (72: one pixel a point).
void SavePageAsPng(TPRPage& Page, const std::string& FileName, double PixelsPerInch = 72);

// The lines a wrapped text of that font breaks into at that width: each
// line break of the text ("\r\n", "\r" or "\n") starts a line, and a line
// breaks at the last blank before the text would be wider than Width; a word
// wider than Width alone is broken between characters.
std::vector<std::string> WrapTextLines(const std::string& Text, const TPRFont& Font, double Width);
// The measuring font of a PDF text.
TFont MetricsFont(const TPRFont& Font);
// The width at which the renderer lays the line out when it draws it.
double LaidOutWidthPt(const std::string& Text, const TPRFont& Font);
