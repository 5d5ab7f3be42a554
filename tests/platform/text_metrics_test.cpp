// The text widths every layout wraps by: the sum of the characters' advances
// in the Liberation face of the font's family, checked against pango's own
// measurement of the whole run and against the advances stored in the font
// files, and a clear error where fontconfig would quietly serve another font.

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "platform/canvas/TextMetrics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/StringGrid.h"

namespace {

// Kerning pairs (AV, To, Wa, Te), a ligature (fi) and characters beyond
// ASCII, so that a width taken from a shaped run would differ from the sum.
const std::string kText = "AVAST To Wave, Tea fine 0123 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC" "5";

TFont MakeFont(const std::string& name, int size, bool bold, bool italic) {
  TFont f;
  f.Name = name;
  f.Size = size;
  if (bold) f.Style.Include(fsBold);
  if (italic) f.Style.Include(fsItalic);
  return f;
}

// pango's measurement of the whole text as one run, in a font map of its own
// at 72 per inch without hinting; kerning and ligatures on request.
struct TPangoRun {
  double Width = 0;
  double Height = 0;
};

TPangoRun MeasureRun(const std::string& text, const char* family, int size, bool bold, bool italic,
                     bool kerning) {
  PangoFontMap* map = pango_cairo_font_map_new();
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
  PangoContext* ctx = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(ctx, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(ctx, FALSE);
  PangoLayout* layout = pango_layout_new(ctx);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family);
  pango_font_description_set_size(desc, size * PANGO_SCALE);
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  if (!kerning) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(ctx);
  g_object_unref(map);
  return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

// The file fontconfig serves for the face.
std::string FontFile(const char* family, bool bold, bool italic) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  std::string file;
  FcChar8* s = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &s) == FcResultMatch) file = reinterpret_cast<char*>(s);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  return file;
}

// The advances the font file stores for the characters (ASCII only), scaled
// to the size: what any renderer without hinting and kerning lays out.
double DesignWidth(const std::string& file, const std::string& ascii, int size) {
  FT_Library lib;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0) << file;
  double units = 0;
  for (char c : ascii) {
    EXPECT_EQ(FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_NO_SCALE), 0);
    units += static_cast<double>(face->glyph->advance.x);
  }
  const double width = units / face->units_per_EM * size;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return width;
}

struct TFaceCase {
  const char* Name;    // as a stored definition names it
  const char* Family;  // the installed font that must serve it
  int Size;
  bool Bold;
  bool Italic;
};

const TFaceCase kFaces[] = {
    {"Tahoma", "Liberation Sans", 8, false, false},
    {"Tahoma", "Liberation Sans", 10, true, false},
    {"Arial", "Liberation Sans", 11, false, true},
    {"Verdana", "Liberation Sans", 9, true, true},
    {"Times New Roman", "Liberation Serif", 8, false, false},
    {"fnTimesRoman", "Liberation Serif", 12, true, false},
    {"times new roman", "Liberation Serif", 10, false, true},
    {"Times New Roman", "Liberation Serif", 10, true, true},
    {"Courier New", "Liberation Mono", 8, false, false},
    {"fnFixedWidth", "Liberation Mono", 10, true, false},
    {"Courier New", "Liberation Mono", 9, false, true},
    {"COURIER NEW", "Liberation Mono", 10, true, true},
};

std::string Describe(const TFaceCase& c) {
  return std::string(c.Name) + " " + std::to_string(c.Size) + (c.Bold ? " bold" : "") + (c.Italic ? " italic" : "");
}

TEST(TextMetrics, WidthsAreThePangoRunWithoutKerningForEveryFaceAndStyle) {
  auto& tm = TTextMetrics::Instance();
  for (const auto& c : kFaces) {
    SCOPED_TRACE(Describe(c));
    const TFont font = MakeFont(c.Name, c.Size, c.Bold, c.Italic);
    const TPangoRun run = MeasureRun(kText, c.Family, c.Size, c.Bold, c.Italic, false);
    EXPECT_NEAR(tm.WidthPt(kText, font), run.Width, 1e-9);
    EXPECT_NEAR(tm.WidthPx(kText, font), run.Width * 96.0 / 72.0, 1e-9);
    EXPECT_NEAR(tm.LineHeightPt(font), run.Height, 1e-9);
    double sum = 0;
    for (char32_t ch : {U'A', U'V', U'\u00E9', U'\u20AC'}) sum += tm.CharWidthPt(ch, font);
    EXPECT_NEAR(sum, MeasureRun("AV\xC3\xA9\xE2\x82\xAC", c.Family, c.Size, c.Bold, c.Italic, false).Width, 1e-9);
  }
  // The fixture is only a test of "no kerning" if the kerned run differs.
  EXPECT_GT(MeasureRun(kText, "Liberation Sans", 10, false, false, false).Width,
            MeasureRun(kText, "Liberation Sans", 10, false, false, true).Width + 0.1);
}

TEST(TextMetrics, WidthsAreTheAdvancesStoredInTheFontFiles) {
  // Rules out the pixel-resolution and hinting faults that pango itself
  // would share with the run above.
  const std::string ascii = "The quick brown fox, 0123456789 WAVY";
  auto& tm = TTextMetrics::Instance();
  for (const auto& c : kFaces) {
    SCOPED_TRACE(Describe(c));
    const std::string file = FontFile(c.Family, c.Bold, c.Italic);
    ASSERT_NE(file.find("Liberation"), std::string::npos) << file;
    // Pango keeps 1/1024 point per character.
    EXPECT_NEAR(tm.WidthPt(ascii, MakeFont(c.Name, c.Size, c.Bold, c.Italic)), DesignWidth(file, ascii, c.Size),
                ascii.size() / 1024.0);
  }
  // Every character of a fixed-width face is 0.6 em: "i" as wide as "W".
  const TFont mono = MakeFont("Courier New", 10, false, false);
  EXPECT_NEAR(tm.CharWidthPt(U'i', mono), 6.0, 0.01);
  EXPECT_DOUBLE_EQ(tm.CharWidthPt(U'i', mono), tm.CharWidthPt(U'W', mono));
}

TEST(TextMetrics, TheGridsFontMeasuresAsSans) {
  TStringGrid grid;
  EXPECT_EQ(grid.Font.Name, "Tahoma");
  EXPECT_EQ(grid.Font.Size, 8);
  auto& tm = TTextMetrics::Instance();
  EXPECT_DOUBLE_EQ(tm.WidthPt(kText, grid.Font), tm.WidthPt(kText, MakeFont("Liberation Sans", 8, false, false)));
  EXPECT_NE(tm.WidthPt(kText, grid.Font), tm.WidthPt(kText, MakeFont("Courier New", 8, false, false)));
}

TEST(TextMetrics, TextsThatAreNotPlainCharacters) {
  auto& tm = TTextMetrics::Instance();
  const TFont font = MakeFont("Tahoma", 10, false, false);
  const double replacement = tm.CharWidthPt(U'\uFFFD', font);
  ASSERT_GT(replacement, 0);
  struct {
    std::string Text;
    std::string Same;  // measures like this text
  } cases[] = {
      {"", ""},
      {"a\tb\r\nc\x7F", "abc"},                         // control characters take no room
      {"e\xCC\x81\xE2\x80\x8B", "e"},                  // a combining mark, a zero-width space
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},               // a stray byte is one U+FFFD
      {"a\xC3", "a\xEF\xBF\xBD"},                       // a truncated sequence at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // an overlong form: two bad bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_DOUBLE_EQ(tm.WidthPt(c.Text, font), tm.WidthPt(c.Same, font));
  }
  EXPECT_DOUBLE_EQ(tm.CharWidthPt(0xD800, font), replacement);
  EXPECT_DOUBLE_EQ(tm.CharWidthPt(0x110000, font), replacement);
  EXPECT_EQ(tm.WidthPt("abc", MakeFont("Tahoma", 0, false, false)), 0);
  EXPECT_EQ(tm.LineHeightPt(MakeFont("Tahoma", -3, false, false)), 0);
}

TEST(TextMetrics, AFamilyServedByAnotherFontIsAnError) {
  // A font set holding only the fixed-width face: fontconfig would serve it
  // for every family.
  const std::string mono = FontFile("Liberation Mono", false, false);
  ASSERT_NE(mono.find("LiberationMono"), std::string::npos) << mono;
  TTextMetrics tm({mono});
  const struct {
    TFont Font;
    const char* Message;
  } missing[] = {
      {MakeFont("Tahoma", 8, false, false), "The font \"Liberation Sans\" is not installed"},
      {MakeFont("Times New Roman", 8, true, false), "The font \"Liberation Serif\" is not installed"},
  };
  for (const auto& m : missing) {
    SCOPED_TRACE(m.Message);
    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed face is not kept
      try {
        tm.WidthPt("abc", m.Font);
        ADD_FAILURE() << "no error";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), m.Message);
      }
    }
  }
  const TFont courier = MakeFont("Courier New", 10, false, false);
  EXPECT_DOUBLE_EQ(tm.WidthPt("abc", courier), TTextMetrics::Instance().WidthPt("abc", courier));
  TTextMetrics none(std::vector<std::string>{});
  EXPECT_THROW(none.CharWidthPt(U'a', courier), Exception);
}

}  // namespace
