// Pages written to hurt: bad charsets, deep or broken nesting, loops of
// stylesheets, huge pictures and text, links out of the view.

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/content_views/web/web_page_charset.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_page_source.h"

namespace platform::ui {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Each <b> is reopened inside the next <div>: the tags never nest, the tree
// does.
std::string reopenedFormatting(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += "<div><b id=" + std::to_string(i) + "></div>";
  return out;
}

struct WideCase {
  const char* name;
  std::string bytes;
  const char* header;
  const char* text;  // the whole page, decoded
};

class WebPageWideCharsetTest : public ::testing::TestWithParam<WideCase> {};

// One bad unit spoils only itself, in the byte order the page is in.
TEST_P(WebPageWideCharsetTest, ABadUnitSpoilsOnlyItself) {
  EXPECT_EQ(decodeWebPage(GetParam().bytes, GetParam().header).html, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Utf16, WebPageWideCharsetTest,
    ::testing::Values(
        WideCase{"little_endian_bom", std::string("\xFF\xFEh\0i\0\x00\xD8!\0", 10), "", "hi\xEF\xBF\xBD!"},
        WideCase{"big_endian_bom", std::string("\xFE\xFF\0h\0i\xD8\x00\0!", 10), "", "hi\xEF\xBF\xBD!"},
        WideCase{"pair_then_odd_byte", std::string("\xFF\xFE\x3D\xD8\x00\xDE\x41", 7), "",
                 "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        WideCase{"little_endian_label", std::string("h\0\x00\xDCi\0", 6), "utf-16le", "h\xEF\xBF\xBDi"}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

struct NestingCase {
  const char* name;
  std::string html;
  bool textOnly;
};

class WebPageNestingTest : public ::testing::TestWithParam<NestingCase> {};

// Depth is what the parser builds: `<div/>` opens a div, a stray end tag
// closes nothing, and what the parser closes by itself does not add up.
TEST_P(WebPageNestingTest, DeepPagesAreShownAsText) {
  const WebPagePlan plan = planWebPage(GetParam().html, "http://127.0.0.1/");
  EXPECT_EQ(plan.textOnly, GetParam().textOnly);
  EXPECT_NE(plan.html.find("top"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebPageNestingTest,
    ::testing::Values(
        NestingCase{"self_closed_divs", "top" + repeated("<div/>", 300), true},
        NestingCase{"stray_end_tags", "top" + repeated("<div></b>", 300), true},
        NestingCase{"formatting_reopened", "top" + reopenedFormatting(300), true},
        NestingCase{"unclosed_spans_in_closed_divs", "top" + repeated("<div><span>x</div>", 400), false},
        NestingCase{"icon_of_many_paths", "top<svg>" + repeated("<path d='M0 0'/>", 400) + "</svg>", false},
        NestingCase{"nested_lists", "top" + repeated("<ul><li>", 100), false}),
    [](const ::testing::TestParamInfo<NestingCase>& info) { return std::string(info.param.name); });

// litehtml parses the page again, keeping every parse error with a copy of
// the open elements: it is given the page re-written without errors.
TEST(WebPageSourceTest, TheLayoutReadsThePageRewrittenFromItsTree) {
  const WebPagePlan plan =
      planWebPage("<title>T</title><!-- c --><p class=\"a&quot;\">1<b>2</p>3</b><pre>\n\nx</pre><br/>&lt;",
                  "http://127.0.0.1/");
  EXPECT_EQ(plan.html,
            "<html><head><title>T</title></head><body><p class=\"a&quot;\">1<b>2</b></p><b>3</b>"
            "<pre>\n\nx</pre><br>&lt;</body></html>");
  EXPECT_EQ(wellFormedPageSource(plan.html, kWebPageMaximumNesting), plan.html) << "a fixed point";
}

}  // namespace
}  // namespace platform::ui
