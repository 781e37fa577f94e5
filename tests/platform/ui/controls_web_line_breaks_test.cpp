// Lines of Chinese text, and Latin words joined by full-width punctuation,
// laid out as a browser breaks them: wherever the
// line-breaking rules allow, never before closing or after opening
// punctuation (across inline tags too), never past the view's width, and
// with every character of the text in some line.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/strings.h"
#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

std::string unitTimes(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

std::string withoutWhiteSpace(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// `unit` forty times, each after a few more characters than the one
// before, so that some falls at the end of a line whatever the width.
std::string swept(std::string_view unit) {
  std::string out;
  for (int i = 0; i < 40; ++i) out += unitTimes("字", i % 7) + std::string(unit);
  return out;
}

bool startsWithAnyOf(std::string_view text, std::initializer_list<std::string_view> marks) {
  for (std::string_view mark : marks) {
    if (text.starts_with(mark)) return true;
  }
  return false;
}

bool endsWithAnyOf(std::string_view text, std::initializer_list<std::string_view> marks) {
  for (std::string_view mark : marks) {
    if (text.ends_with(mark)) return true;
  }
  return false;
}

struct LineBreakCase {
  const char* name;
  std::string body;
  int width;
  // What the lines read, white space aside; the page's text when empty.
  std::string text = {};
};

void PrintTo(const LineBreakCase& row, std::ostream* out) { *out << row.name; }

std::unique_ptr<WebPagePart> layOutPage(const std::string& html, int width) {
  WebPageLayoutInputs inputs;
  inputs.plan = std::make_shared<WebPagePlan>(planWebPage(html, "http://127.0.0.1/"));
  inputs.resources = std::make_shared<WebPageResources>();
  inputs.widths = std::make_shared<WebTextWidths>();
  inputs.context = makeWebLayoutContext();
  return WebPagePart::layOut(inputs, 0, width, {static_cast<double>(width), 667});
}

class WebLineBreaksTest : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(WebLineBreaksTest, LinesBreakWhereABrowserMayAndNoneRunsPastTheView) {
  const LineBreakCase& row = GetParam();
  const std::string html = "<html><body>" + row.body + "</body></html>";
  const auto part = layOutPage(html, row.width);
  const std::vector<WebTextLine> lines = part->lines();
  ASSERT_GT(lines.size(), 1u) << "the text wraps";
  std::string read;
  for (const WebTextLine& line : lines) {
    read += line.text;
    EXPECT_LE(graphics::maxX(line.box), row.width) << "runs past the view: " << line.text;
    EXPECT_FALSE(startsWithAnyOf(line.text, {"、", "，", "。", "；", "：", "！", "？", "”", "’", "」", "』", "）",
                                             "》", ")"}))
        << "starts with closing punctuation: " << line.text;
    EXPECT_FALSE(endsWithAnyOf(line.text, {"“", "‘", "「", "『", "（", "《", "("}))
        << "ends with opening punctuation: " << line.text;
  }
  const std::string text = row.text.empty() ? extractHtmlText(html).text : row.text;
  EXPECT_EQ(withoutWhiteSpace(read), withoutWhiteSpace(text)) << "every character is in a line, once";
  EXPECT_EQ(withoutWhiteSpace(part->text()), withoutWhiteSpace(text));
}

const std::string kProvinces = "京、津、沪、渝、冀、豫、云、辽、黑、湘、皖、鲁、新、苏、浙、赣、鄂、桂、甘、晋、蒙、陕、吉、闽、贵、粤、青、藏、川、宁、琼。";

INSTANTIATE_TEST_SUITE_P(
    Chinese, WebLineBreaksTest,
    ::testing::Values(
        LineBreakCase{"one_character_enumeration", "<p>" + kProvinces + "</p>", 375},
        LineBreakCase{"the_same_character_enumerated", "<p>" + unitTimes("张、", 120) + "</p>", 375},
        LineBreakCase{"quoted_words", "<p>" + unitTimes("“大”“中”“小”", 12) + "</p>", 375},
        LineBreakCase{"enumeration_in_a_narrow_block", "<p style=\"width:70px\">" + kProvinces + "</p>", 375},
        LineBreakCase{"section_in_narrow_table_cells",
                      "<table border=\"1\"><tr><th>Section(部分)</th><th>Priority(优先级)</th><th>文件名</th></tr>"
                      "<tr><td>admin</td><td>optional</td><td>用于系统管理员的工具，例如 apt-get、dpkg 等等。</td></tr>"
                      "</table>",
                      280},
        LineBreakCase{"full_stop_after_bold", "<p>" + swept("<b>部</b>。") + "</p>", 375},
        LineBreakCase{"comma_after_link", "<p>" + swept("<a href=\"#x\">这一节</a>，") + "</p>", 375},
        LineBreakCase{"enumeration_comma_after_code",
                      "<p>" + swept("<code>apt-get</code>、") + "</p>", 375},
        LineBreakCase{"quotes_around_bold", "<p>" + swept("“<b>好的</b>”") + "</p>", 375},
        LineBreakCase{"closing_marks_after_nested_elements",
                      "<p>" + swept("<a href=\"#x\"><b>图</b></a>」。") + "</p>", 320},
        LineBreakCase{"entities_and_latin_words", "<p>" + unitTimes("甲 &amp; 乙、A&lt;B，", 30) + "</p>", 320},
        LineBreakCase{"a_pages_own_private_use_characters_stay_its_own",
                      "<p>" + unitTimes("中文\xF3\xB0\x80\x81、", 30) + "</p>", 320,
                      unitTimes("中文\xEF\xBF\xBD、", 30)},
        // No ideograph: full-width punctuation alone lets Latin words wrap.
        LineBreakCase{"latin_words_joined_by_full_width_commas", "<p>" + unitTimes("alpha，beta，gamma，", 20) + "</p>",
                      375},
        LineBreakCase{"numbered_latin_items", "<p>" + unitTimes("1）first；2）second；", 20) + "</p>", 375},
        LineBreakCase{"latin_words_in_narrow_table_cells",
                      "<table border=\"1\"><tr><td>IMAP（Dovecot）</td><td>" + unitTimes("sl-backup，slbackup-php、", 4) +
                          "</td><td>" + unitTimes("LDAP（slapd）", 4) + "</td></tr></table>",
                      280}),
    [](const ::testing::TestParamInfo<LineBreakCase>& info) { return std::string(info.param.name); });

// An inline element styled as a block ends its lines: punctuation after
// it starts the next line, where it stays, and nothing overlaps.
TEST(WebLineBreaksAcrossBoxesTest, PunctuationAfterAnInlineElementMadeABlockStaysInItsOwnLine) {
  const auto part =
      layOutPage("<body><p><span style=\"display:block\">标题</span>：内容在这里。</p></body>", 375);
  const std::vector<WebTextLine> lines = part->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "标题");
  EXPECT_EQ(lines[1].text, "：内容在这里。");
  EXPECT_GE(lines[1].box.origin.y, graphics::maxY(lines[0].box));
  EXPECT_EQ(lines[1].box.origin.x, lines[0].box.origin.x);
}

// White space after a word glued to an inline element is one space,
// however the source goes on after it.
TEST(WebLineBreaksAcrossBoxesTest, WhiteSpaceAfterAGluedWordIsOneSpace) {
  const auto oneSpace = layOutPage("<body><p>Short: <code>a</code>. For x</p></body>", 375)->lines();
  ASSERT_EQ(oneSpace.size(), 1u);
  for (const char* rest : {".\n   For x", ".  For x", ".\tFor x", ".\n\nFor x"}) {
    const auto lines = layOutPage(std::string("<body><p>Short: <code>a</code>") + rest + "</p></body>", 375)->lines();
    ASSERT_EQ(lines.size(), 1u) << rest;
    EXPECT_EQ(lines[0].box.size.width, oneSpace[0].box.size.width) << rest;
  }
}

}  // namespace
}  // namespace platform::ui
