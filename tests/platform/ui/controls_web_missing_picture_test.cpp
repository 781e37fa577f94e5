// A picture that did not come: with a width and a height, a box of that
// size holding its alt text; without, its alt text in the line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

std::unique_ptr<WebPagePart> layOutPage(const std::string& body) {
  const std::string html = "<html><body style=\"margin:0\">" + body + "</body></html>";
  WebPageLayoutInputs inputs{std::make_shared<WebPagePlan>(planWebPage(html, "http://127.0.0.1/")),
                             std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  return WebPagePart::layOut(inputs, 0, 375, {375, 667});
}

TEST(WebMissingPictureTest, ASizedPictureKeepsItsBoxWithTheAltTextInside) {
  const auto part = layOutPage(
      "<div><img src=\"gone.png\" alt=\"Logo\" width=\"120\" height=\"60\" style=\"display:block\"></div>"
      "<div id=\"below\">below</div><table cellspacing=\"0\"><tr><td><img src=\"gone.png\" alt=\"Logo\" width=\"120\""
      " height=\"60\"></td><td>beside</td></tr></table>");
  const auto lines = part->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Logo");
  EXPECT_LE(graphics::maxX(lines[0].box), 120);
  EXPECT_LE(graphics::maxY(lines[0].box), 60);
  EXPECT_NEAR(part->anchorTop("below").value_or(0), 60, 1) << "under the box";
  ASSERT_EQ(lines[2].text, "Logobeside");
  EXPECT_GE(graphics::maxX(lines[2].box), 120 + 30) << "beside the box";
}

TEST(WebMissingPictureTest, AnUnsizedPictureShowsItsAltTextInTheLine) {
  const auto part = layOutPage("<p style=\"margin:0\">a <img src=\"gone.png\" alt=\"Logo\"> b</p>");
  const auto lines = part->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "a Logo b");
}

}  // namespace
}  // namespace platform::ui
