// Text in the generic monospace family at the size browsers give it: 13 px
// wherever the page's sizes derive from the default, the page's own sizes
// otherwise (each row's size is what a desktop browser computes).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

// The advance of every character of the monospace face, per pixel of size.
constexpr double kMonospaceAdvance = 1233.0 / 2048.0;
// Twenty characters make a line wide enough that rounding its width moves the derived size by
// little: at 13 px the line is 20 × 1233/2048 × 13 ≈ 156.5 px wide.
constexpr int kCharacters = 20;

// One row: a body holding one line of the family, the size in pixels that the body's text is
// expected to have, and a style sheet for the head that rows naming the family through a class
// rely on.
struct MonospaceCase {
  const char* name;
  std::string body;  // holds one line: kCharacters of "m" in the family
  double size;       // pixels
  const char* style = "";
};

// Lets gtest name a failing row by its name instead of printing its bytes.
void PrintTo(const MonospaceCase& row, std::ostream* out) { *out << row.name; }

class WebMonospaceSizeTest : public ::testing::TestWithParam<MonospaceCase> {};

TEST_P(WebMonospaceSizeTest, TextIsAsLargeAsInABrowser) {
  const MonospaceCase& row = GetParam();
  // The row's style sheet goes inside the head so that a class rule, such as
  // ".m{font-family:monospace}", reaches the body's elements.
  const std::string html = std::string("<html><head><style>") + row.style + "</style></head><body>" + row.body +
                           "</body></html>";
  WebPageLayoutInputs inputs{std::make_shared<WebPagePlan>(planWebPage(html, "http://127.0.0.1/")),
                             std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  // A 600-pixel view leaves room for the twenty characters on one line at every size the rows
  // expect, up to 19.5 px, about 235 px wide.
  const auto part = WebPagePart::layOut(inputs, 0, 600, {600, 800});
  const auto lines = part->lines();
  ASSERT_EQ(lines.size(), 1u);
  // The size is read back from the line's width, divided by the advance of twenty characters at
  // one pixel: a width of 156.5 gives 13. The 0.8 px tolerance absorbs rounding of widths.
  EXPECT_NEAR(lines[0].box.size.width / (kCharacters * kMonospaceAdvance), row.size, 0.8);
}

const std::string kText(kCharacters, 'm');

// Each row's expected size is what it checks: a percentage or em scales from 13 (90% gives 11.7,
// 1.5em gives 19.5), pixel sizes stand, the family named twice or after a named face takes 16, and
// "medium" gives 13 even inside a 14 px block.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WebMonospaceSizeTest,
    ::testing::Values(MonospaceCase{"pre", "<pre>" + kText + "</pre>", 13},
                      MonospaceCase{"code_in_a_paragraph", "<p><code>" + kText + "</code></p>", 13},
                      MonospaceCase{"code_in_pre", "<pre><code>" + kText + "</code></pre>", 13},
                      MonospaceCase{"a_class_naming_the_family", "<div class=\"m\">" + kText + "</div>", 13,
                                    ".m{font-family:monospace}"},
                      MonospaceCase{"one_em", "<pre style=\"font-size:1em\">" + kText + "</pre>", 13},
                      MonospaceCase{"a_percentage", "<pre style=\"font-size:90%\">" + kText + "</pre>", 11.7},
                      MonospaceCase{"in_a_block_one_and_a_half_em",
                                    "<div style=\"font-size:1.5em\"><pre>" + kText + "</pre></div>", 19.5},
                      MonospaceCase{"in_a_block_sized_in_pixels",
                                    "<div style=\"font-size:14px\"><div style=\"font-size:1em\"><pre>" + kText +
                                        "</pre></div></div>",
                                    14},
                      MonospaceCase{"sized_in_pixels", "<pre style=\"font-size:15px\">" + kText + "</pre>", 15},
                      MonospaceCase{"the_family_twice", "<pre style=\"font-family:monospace,monospace\">" + kText + "</pre>",
                                    16},
                      MonospaceCase{"a_named_face_first",
                                    "<pre style=\"font-family:Courier,monospace\">" + kText + "</pre>", 16},
                      MonospaceCase{"a_keyword_in_a_block_sized_in_pixels",
                                    "<div style=\"font-size:14px\"><pre style=\"font-size:medium\">" + kText +
                                        "</pre></div>",
                                    13}),
    [](const ::testing::TestParamInfo<MonospaceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::ui
