// A picture that did not come: a broken-picture mark and its alt text;
// with a width and a height, in a box of exactly that size, framed only on
// a page without a modern doctype; without, in the line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/graphics/context.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

std::unique_ptr<WebPagePart> layOutPage(const std::string& body, const std::string& doctype = "") {
  const std::string html = doctype + "<html><body style=\"margin:0\">" + body + "</body></html>";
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
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Logo");
  EXPECT_LE(graphics::maxX(lines[0].box), 120);
  EXPECT_LE(graphics::maxY(lines[0].box), 60);
  EXPECT_NEAR(part->anchorTop("below").value_or(0), 60, 1) << "under the box";
  // The cell beside is as tall as the box, its text in its middle.
  ASSERT_TRUE(lines.back().text.ends_with("beside"));
  EXPECT_GE(lines.back().box.origin.x, 120) << "beside the box";
}

bool inked(const graphics::Context& picture, int x, int y) { return picture.pixelColor(x, y).alpha > 0.1; }

// The first column right of `x` holding ink, in rows [top, bottom).
int firstInkRightOf(const graphics::Context& picture, int x, int top, int bottom) {
  for (int column = x; column < picture.pixelWidth(); ++column) {
    for (int y = top; y < bottom; ++y) {
      if (inked(picture, column, y)) return column;
    }
  }
  return picture.pixelWidth();
}

// The box is the size given, framed only in quirks mode; the mark stands
// at its top left with the alt text after it.
TEST(WebMissingPictureTest, ASizedPictureIsABoxOfItsSizeMarkedAtItsTopLeft) {
  struct Case {
    const char* doctype;
    bool framed;
  };
  for (const Case& c : {Case{"<!DOCTYPE html>", false}, Case{"", true},
                        Case{"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", true},
                        Case{"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                             "\"http://www.w3.org/TR/html4/loose.dtd\">",
                             false}}) {
    SCOPED_TRACE(c.doctype);
    // Only quirks mode makes the picture a box by itself.
    const auto part = layOutPage(
        "<div><img src=\"gone.png\" alt=\"Logo\" width=\"120\" height=\"60\" style=\"display:inline-block\">"
        "after</div><div id=\"below\" style=\"height:10px\"></div>",
        c.doctype);
    // Framed, it stands on the baseline, the line's descent below it.
    const double below = part->anchorTop("below").value_or(0);
    EXPECT_GE(below, 60) << "as tall as given";
    EXPECT_LE(below, c.framed ? 66 : 60) << "as tall as given";
    const auto lines = part->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text.substr(0, 4), "Logo");
    EXPECT_GE(lines[0].box.origin.x, 16) << "after the mark";

    graphics::Context picture({200, 80}, 1);
    part->draw(picture, {0, 0}, {{0, 0}, {200, 80}});
    // The frame's middle on each side, away from the text and the mark.
    EXPECT_EQ(inked(picture, 60, 0), c.framed);
    EXPECT_EQ(inked(picture, 60, 59), c.framed);
    EXPECT_EQ(inked(picture, 0, 40), c.framed);
    EXPECT_EQ(inked(picture, 119, 40), c.framed);
    EXPECT_FALSE(inked(picture, 60, 50)) << "inside";
    const int right = firstInkRightOf(picture, 60, 1, 59);
    EXPECT_GE(right, 119) << "as wide as given";
    EXPECT_LE(right, 122) << "the text after it at its edge";
    int markInk = 0;
    for (int y = 2; y < 14; ++y) {
      for (int x = 2; x < 14; ++x) markInk += inked(picture, x, y);
    }
    EXPECT_GT(markInk, 100) << "the mark at the top left";
  }
}

// The text beside the box stands on the baseline of the box's last line of
// alt text, however tall the box; a framed box (quirks mode) stands on its
// bottom, as a picture does.
TEST(WebMissingPictureTest, TextBesideTheBoxSharesItsBaseline) {
  const std::string body =
      "<div style=\"font:16px sans-serif;line-height:20px\">a <img src=\"gone.png\" alt=\"Missing picture text\" "
      "width=\"90\" height=\"100\" style=\"display:inline-block\"> z</div>";
  {
    SCOPED_TRACE("standards mode");
    const auto lines = layOutPage(body, "<!DOCTYPE html>")->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines.back().text.ends_with("text z")) << lines.back().text << ": on the last line's baseline";
    EXPECT_EQ(lines.front().text, "a");
    EXPECT_NEAR(graphics::maxY(lines.front().box), graphics::maxY(lines.back().box), 1);
  }
  {
    SCOPED_TRACE("quirks mode");
    const auto lines = layOutPage(body)->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back().text, "z");
    EXPECT_LT(graphics::minY(lines.back().box), 100);
    EXPECT_GT(graphics::maxY(lines.back().box), 100) << "its baseline at the box's bottom";
  }
}

// Without a width and a height, or with them on a page not in quirks mode,
// the picture is its mark and alt text in the line.
TEST(WebMissingPictureTest, APictureThatIsNoBoxShowsItsAltTextInTheLine) {
  for (const std::string doctype : {"", "<!DOCTYPE html>"}) {
    for (const std::string size : {"", " width=\"120\" height=\"60\""}) {
      if (doctype.empty() && !size.empty()) continue;
      SCOPED_TRACE(doctype + size);
      const auto part = layOutPage(
          "<p style=\"margin:0\">a <img src=\"gone.png\" alt=\"Logo\"" + size + "> b</p><div id=\"below\"></div>",
          doctype);
      const auto lines = part->lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].text, "a Logo b");
      EXPECT_LT(part->anchorTop("below").value_or(100), 30) << "one line high";
    }
  }
}

}  // namespace
}  // namespace platform::ui
