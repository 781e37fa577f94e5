// Text laid out as a desktop browser lays it out at a phone's width: line
// spacing, sizes with fractions, raised and lowered text, inline boxes that
// clip nothing (each row's number is Chromium's, at 375 CSS px).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/graphics/context.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

std::unique_ptr<WebPagePart> layOutPage(const std::string& html) {
  WebPageLayoutInputs inputs{std::make_shared<WebPagePlan>(planWebPage(html, "http://127.0.0.1/")),
                             std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  return WebPagePart::layOut(inputs, 0, 375, {375, 667});
}

// Where the block after the one tested begins: how tall its lines are.
struct LineCase {
  const char* name;
  const char* body;  // followed by a block with id "x"
  double top;        // of "x", as Chromium places it
};

void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }

class WebLineHeightTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(WebLineHeightTest, LinesAreAsTallAsInABrowser) {
  const std::string html = std::string("<!DOCTYPE html><html><head><style>body{margin:0;font-family:'Liberation Serif'}"
                                       "p,pre{margin:0}</style></head><body>") +
                           GetParam().body + "<p id=\"x\">next</p></body></html>";
  const auto top = layOutPage(html)->anchorTop("x");
  ASSERT_TRUE(top.has_value());
  EXPECT_NEAR(*top, GetParam().top, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Spacing, WebLineHeightTest,
    ::testing::Values(
        // `normal` is the face's ascent, descent and line gap; a line of
        // Chinese takes its face's, which is taller.
        LineCase{"normal_for_a_latin_line", "<p>Hello world</p>", 18},
        LineCase{"normal_for_a_sans_line", "<p style=\"font-family:'Liberation Sans'\">Hello world</p>", 18},
        LineCase{"normal_for_a_chinese_line", "<p>中文的一行</p>", 21},
        LineCase{"normal_for_two_chinese_lines", "<p style=\"width:80px\">中文的一行中文的一行</p>", 42},
        // An em length is inherited as the length it came to (19.2 px),
        // not as a factor of the smaller monospace text.
        LineCase{"em_inherited_as_a_length", "<div style=\"line-height:1.2em\"><pre style=\"font-size:0.9em\">a\nb</pre></div>",
                 38.4},
        LineCase{"percent_inherited_as_a_length", "<div style=\"line-height:150%\"><p style=\"font-size:10px\">a</p></div>",
                 24},
        LineCase{"a_number_inherited_as_a_factor", "<div style=\"line-height:1.5\"><p style=\"font-size:10px\">a</p></div>",
                 15},
        // A fixed table's long word is broken in its column: three lines
        // (and the cells' padding and spacing), not one across the screen.
        LineCase{"a_fixed_table_breaks_a_long_word",
                 "<table style=\"width:100%;table-layout:fixed;word-wrap:break-word\"><tr><td>"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</td><td>描述文字</td></tr></table>",
                 60},
        LineCase{"a_declared_column_breaks_a_long_word",
                 "<table style=\"width:100%;table-layout:fixed;word-wrap:break-word\"><tr><td style=\"width:100px\">"
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</td><td>描述</td><td>x</td></tr></table>",
                 96},
        // A line grows to hold raised and lowered text where it is moved
        // to, above and below.
        LineCase{"a_raised_number_makes_its_line_taller", "<p>2<sup>32</sup> bytes</p>", 22.33},
        LineCase{"a_lowered_number_makes_its_line_taller", "<p>H<sub>2</sub>O</p>", 22.19},
        LineCase{"raised_and_lowered_in_one_line", "<p>2<sup>3</sup> and H<sub>2</sub>O</p>", 26.52},
        LineCase{"a_footnote_mark_in_a_chinese_line", "<p>中文<sup>1</sup>脚注</p>", 24.33},
        LineCase{"raised_in_a_line_of_a_set_height", "<p style=\"line-height:1.5\">2<sup>32</sup> bytes</p>", 27.33},
        // So is a break-word paragraph's, in lines as wide as the block
        // (52 and 8 letters); a word after another first takes a line of
        // its own.
        LineCase{"a_break_word_paragraph_breaks_a_long_word",
                 "<p style=\"word-wrap:break-word\">aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</p>", 36},
        LineCase{"an_inherited_break_word_after_another_word",
                 "<div style=\"overflow-wrap:break-word\"><p>see aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                 "</p></div>",
                 54}),
    [](const auto& info) { return std::string(info.param.name); });

// A break-word paragraph's long word runs past no edge: Chromium's lines
// are "see", 52 letters (369.28 px), and the last 8 with "then".
TEST(WebTextStylesTest, ABreakWordParagraphKeepsItsLinesInsideTheScreen) {
  const auto lines = layOutPage(
                         "<!DOCTYPE html><html><body style=\"margin:0;font-family:'Liberation Serif'\">"
                         "<p style=\"margin:0;overflow-wrap:break-word\">see "
                         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa then</p>"
                         "<p style=\"margin:0\">bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</p></body></html>")
                         ->lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "see");
  EXPECT_EQ(lines[1].text, std::string(52, 'a'));
  EXPECT_NEAR(lines[1].box.size.width, 369.28, 1);
  EXPECT_EQ(lines[2].text, "aaaaaaaa then");
  // Without the property the word stays whole, as in Chromium.
  EXPECT_EQ(lines[3].text, std::string(60, 'b'));
}

// Where the text of a fixed table's cell begins: the columns take the
// widths the first row declares (with the cells' padding), or equal shares
// of what is left, whatever the cells hold; a later row keeps them.
struct ColumnCase {
  const char* name;
  const char* firstRow;
  const char* secondRow;  // holds one line of text: `text`
  const char* text;
  double left;  // of that line, as Chromium places it
};

void PrintTo(const ColumnCase& row, std::ostream* out) { *out << row.name; }

class WebFixedTableTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(WebFixedTableTest, ColumnsTakeTheirDeclaredOrEqualWidths) {
  const auto lines = layOutPage(std::string("<!DOCTYPE html><html><body style=\"margin:0;font-family:'Liberation Serif'\">"
                                            "<table style=\"width:100%;table-layout:fixed;word-wrap:break-word\"><tr>") +
                                GetParam().firstRow + "</tr><tr>" + GetParam().secondRow + "</tr></table></body></html>")
                         ->lines();
  bool found = false;
  for (const auto& line : lines) {
    EXPECT_LE(graphics::maxX(line.box), 374) << line.text << ": nothing runs past the table";
    if (line.text == GetParam().text) {
      found = true;
      EXPECT_NEAR(line.box.origin.x, GetParam().left, 1) << line.text;
    }
  }
  EXPECT_TRUE(found);
}

// The long word (60 "a", 426 px) is broken as Chromium breaks it in the
// first of two equal columns: lines of 25, 25 and 10 letters.
INSTANTIATE_TEST_SUITE_P(
    Columns, WebFixedTableTest,
    ::testing::Values(
        ColumnCase{"equal_shares", "<td>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</td><td>描述文字</td>",
                   "<td></td><td>描述文字</td>", "描述文字", 189.5},
        ColumnCase{"a_long_word_broken", "<td>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</td><td>描述文字</td>",
                   "<td></td><td></td>", "aaaaaaaaaaaaaaaaaaaaaaaaa", 3},
        ColumnCase{"declared_then_equal_shares",
                   "<td style=\"width:100px\">aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</td>"
                   "<td>描述</td><td>x</td>",
                   "<td></td><td>描述</td><td></td>", "描述", 107},
        ColumnCase{"the_last_equal_share",
                   "<td style=\"width:100px\">aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</td>"
                   "<td>描述</td><td>x</td>",
                   "<td></td><td></td><td>x</td>", "x", 241.5}),
    [](const auto& info) { return std::string(info.param.name); });

// Without break-word the long word stays whole and runs over the next
// column, which keeps its width: Chromium starts "描述文字" at 189.5.
TEST(WebTextStylesTest, AFixedTablesLongWordOverflowsItsColumn) {
  const auto lines = layOutPage("<!DOCTYPE html><html><body style=\"margin:0;font-family:'Liberation Serif'\">"
                                "<table style=\"width:100%;table-layout:fixed\"><tr><td>"
                                "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</td><td>描述文字</td></tr>"
                                "</table></body></html>")
                         ->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, std::string(60, 'a'));
  EXPECT_NEAR(lines[0].box.size.width, 426.09, 1);
  EXPECT_EQ(lines[1].text, "描述文字");
  EXPECT_NEAR(lines[1].box.origin.x, 189.5, 1);
}

// An absolutely placed element written inside a line starts in that line
// (at the line's top; where the text goes on when it sets no left or
// right); one written as a block starts below it. Chromium's numbers.
struct AbsoluteCase {
  const char* name;
  const char* body;
  const char* id;    // of the absolutely placed element
  double top;        // of it
  const char* line;  // a line's text, ending with its text
  double right;      // of that line
};

void PrintTo(const AbsoluteCase& row, std::ostream* out) { *out << row.name; }

class WebAbsoluteInLineTest : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(WebAbsoluteInLineTest, StartsWhereABrowserStartsIt) {
  const auto part = layOutPage(std::string("<!DOCTYPE html><html><head><style>body{margin:0;font-family:'Liberation "
                                           "Serif'} p{margin:0} ul{text-align:center;margin:0;padding:0} "
                                           "li{display:inline;margin:0 1.5em}</style></head><body>") +
                               GetParam().body + "</body></html>");
  const auto top = part->anchorTop(GetParam().id);
  ASSERT_TRUE(top.has_value());
  EXPECT_NEAR(*top, GetParam().top, 1);
  bool found = false;
  for (const auto& line : part->lines()) {
    if (line.text != GetParam().line) continue;
    found = true;
    EXPECT_NEAR(graphics::maxX(line.box), GetParam().right, 1);
  }
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(
    Places, WebAbsoluteInLineTest,
    ::testing::Values(
        AbsoluteCase{"a_right_placed_list_item",
                     "<ul><li><a href=\"#\"><strong>上一级</strong></a></li><li><a href=\"#\">Home</a></li>"
                     "<li id=\"z\" style=\"position:absolute;right:0\"><a href=\"#\">下一页</a></li></ul>",
                     "z", 0, "上一级Home下一页", 351},
        AbsoluteCase{"an_inline_element_where_the_text_goes_on",
                     "<p>text <span id=\"a\" style=\"position:absolute\">abs</span> more</p>", "a", 0, "text abs",
                     49.33},
        AbsoluteCase{"a_block_below_the_line", "<div>line <div id=\"b\" style=\"position:absolute\">blk</div></div>",
                     "b", 18, "blk", 20.45}),
    [](const auto& info) { return std::string(info.param.name); });

bool inked(const graphics::Context& picture, int x, int y) { return picture.pixelColor(x, y).alpha > 0.1; }

// The lowest row holding ink in columns [left, right) (CSS pixels, drawn
// two device pixels to one), or -1.
double lowestInk(const graphics::Context& picture, int left, int right) {
  for (int y = picture.pixelHeight() - 1; y >= 0; --y) {
    for (int x = left * 2; x < right * 2; ++x) {
      if (inked(picture, x, y)) return y / 2.0;
    }
  }
  return -1;
}

graphics::Context drawn(const WebPagePart& part) {
  graphics::Context picture({375, 100}, 2);
  const_cast<WebPagePart&>(part).draw(picture, {0, 0}, {{0, 0}, {375, 100}});
  return picture;
}

// Raised and lowered as Chromium moves them: the baseline a third of the
// parent's size and a pixel up (6.33 px at 16 px), a fifth and a pixel down
// (4.2 px).
TEST(WebTextStylesTest, SupAndSubMoveOffTheBaseline) {
  const auto part = layOutPage(
      "<!DOCTYPE html><html><body style=\"margin:0;font-family:'Liberation Serif'\"><p style=\"margin:20px 0\">"
      "2<sup>3</sup> <span style=\"padding-left:30px\">2<sub>3</sub></span></p></body></html>");
  const auto picture = drawn(*part);
  // "2" is 8 px wide; the raised "3" follows it, then a space and 30 px.
  const double baseline = lowestInk(picture, 0, 7);
  const double raised = lowestInk(picture, 9, 15);
  const double lowered = lowestInk(picture, 60, 75);
  const double beforeLowered = lowestInk(picture, 50, 57);
  EXPECT_NEAR(baseline - raised, 6.33, 1.2);
  EXPECT_NEAR(lowered - beforeLowered, 4.2, 1.2);
}

// `overflow` applies to blocks: an inline element with it clips nothing
// and is drawn whole (61.75 px wide in Chromium).
TEST(WebTextStylesTest, AnInlineElementWithOverflowHiddenKeepsItsText) {
  const auto part = layOutPage(
      "<!DOCTYPE html><html><body style=\"margin:0;font-family:'Liberation Serif'\"><p style=\"margin:0\">"
      "<a href=\"#\" style=\"overflow:hidden;max-width:20px\">next page</a></p></body></html>");
  const auto lines = part->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].box.size.width, 61.75, 1);
  const auto picture = drawn(*part);
  EXPECT_GE(lowestInk(picture, 0, 10), 10) << "the first letter";
  EXPECT_GE(lowestInk(picture, 50, 62), 10) << "the last letter";
}

// 90 % of 14 px is drawn at 12.6 px: twenty "m" are 195.92 px wide in
// Chromium (12 px would give 186.6, 13 px 202.1).
TEST(WebTextStylesTest, AFractionalSizeIsDrawnAtItsFraction) {
  const auto part = layOutPage(
      "<!DOCTYPE html><html><body style=\"margin:0;font-family:'Liberation Serif'\"><div style=\"font-size:14px\">"
      "<p style=\"font-size:90%;margin:0\">mmmmmmmmmmmmmmmmmmmm</p></div></body></html>");
  const auto lines = part->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].box.size.width, 195.92, 1.5);
}

// "。" glued after a padded element stands outside its padding and
// background: Chromium's background spans 64 to 132 px, the mark 132 to 148.
TEST(WebTextStylesTest, PunctuationGluedAfterAPaddedElementStandsOutsideItsPadding) {
  const auto part = layOutPage(
      "<!DOCTYPE html><html><body style=\"margin:0;font-family:'Liberation Serif'\"><p style=\"margin:0\">"
      "取件码是<span style=\"padding:0 10px;background:#cef\">取件码</span>。下一行</p></body></html>");
  const auto picture = drawn(*part);
  auto background = [&](int x) {
    const graphics::Color c = picture.pixelColor(x * 2, 2);
    return c.alpha > 0.5 && c.blue > 0.9 && c.red < 0.9;
  };
  int left = 0;
  while (left < 375 && !background(left)) ++left;
  int right = left;
  while (right < 375 && background(right)) ++right;
  EXPECT_NEAR(left, 64, 1);
  EXPECT_NEAR(right, 132, 1);
  auto dark = [&](int from, int to) {
    for (int x = from * 2; x < to * 2; ++x) {
      for (int y = 0; y < 36; ++y) {
        const graphics::Color c = picture.pixelColor(x, y);
        if (c.alpha > 0.5 && c.red < 0.5 && c.blue < 0.5) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(dark(right - 9, right)) << "the padding is empty";
  EXPECT_TRUE(dark(right, right + 16)) << "the mark after it";
}

// An inline list item's side margins stand once each side of its text, not
// between the words of the link inside it: Chromium centres "上一级" in
// 24 px of margin each side (x 163.5, 48 px wide), and two items alike.
TEST(WebTextStylesTest, AnInlineListItemsMarginsStandOutsideItsText) {
  const std::string style =
      "<!DOCTYPE html><html><head><style>body{margin:0;font-family:'Liberation Serif'}"
      "ul{text-align:center;margin:0;padding:0} li{display:inline;margin:0 1.5em}</style></head><body><ul>";
  for (const char* item : {"<a href=\"#\"><strong>上一级</strong></a>", "<a href=\"#\"><strong>Up one</strong></a>",
                           "<a href=\"#\"><strong>上</strong>一级</a>"}) {
    SCOPED_TRACE(item);
    const auto lines = layOutPage(style + "<li>" + item + "</li></ul></body></html>")->lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].box.origin.x + lines[0].box.size.width / 2, 187.5, 1);
    EXPECT_NEAR(lines[0].box.size.width, 48, 1);
    // Two items: the second's text ends where Chromium's does.
    const auto two = layOutPage(style + "<li>" + item + "</li><li>" + item + "</li></ul></body></html>")->lines();
    ASSERT_EQ(two.size(), 1u);
    EXPECT_NEAR(two[0].box.origin.x, 115.5, 1);
    EXPECT_NEAR(graphics::maxX(two[0].box), 259.5, 1);
  }
}

// A word holding Chinese (here "HH，", the comma kept with it) stands on
// the same baseline as the Latin word after it, though the Chinese face
// that draws part of it has a taller ascent.
TEST(WebTextStylesTest, AWordHoldingChineseSharesTheBaselineOfLatinBesideIt) {
  const auto part = layOutPage(
      "<!DOCTYPE html><html><body style=\"margin:0\"><p style=\"margin:20px 0;font:32px 'Liberation Sans'\">"
      "HH，HH</p></body></html>");
  const auto picture = drawn(*part);
  // "HH" is 46 px wide: the first pair, then the second after the comma.
  EXPECT_NEAR(lowestInk(picture, 2, 44), lowestInk(picture, 80, 122), 0.6);
}

}  // namespace
}  // namespace platform::ui
