// A page's text is drawn in the faces desktop browsers on Debian draw it
// in: the generic serif and sans-serif families and the common named faces
// in faces of their metrics, generic monospace in the system's monospace
// face, a face that is not installed passed over, serif where none is left.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/content_views/web/web_font_families.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

TEST(WebFontFamiliesTest, ListsResolveAsABrowsersDo) {
  struct Case {
    const char* families;
    const char* family;
  };
  for (const Case& c : {
           Case{"", "Liberation Serif"},
           Case{"serif", "Liberation Serif"},
           Case{"\"Times New Roman\", Times, serif", "Liberation Serif"},
           Case{"Georgia", "Liberation Serif"},
           Case{"cursive", "Liberation Serif"},
           Case{"sans-serif", "Liberation Sans"},
           Case{" 'Arial' ", "Liberation Sans"},
           Case{"Verdana, Helvetica, sans-serif", "Liberation Sans"},
           Case{"Courier New", "Liberation Mono"},
           Case{"courier, monospace", "Liberation Mono"},
           Case{"monospace", "DejaVu Sans Mono"},
           Case{"Consolas, Menlo, monospace", "DejaVu Sans Mono"},
           Case{"sans", "DejaVu Sans"},
           Case{"\"Microsoft YaHei\", \"WenQuanYi Zen Hei\", sans-serif", "WenQuanYi Zen Hei"},
           // Commas inside quotes are the name's; white space collapses.
           Case{"\"Foo, Arial\", serif", "Liberation Serif"},
           Case{"'Foo\\', Arial', monospace", "DejaVu Sans Mono"},
           Case{"Courier \t  New", "Liberation Mono"},
           Case{"\" Courier   New\"", "Liberation Mono"},
           Case{"Georgia, 'Arial", "Liberation Sans"},
       }) {
    EXPECT_EQ(webFontFamily(c.families), c.family) << c.families;
  }
}

// A line of Latin text as wide as a desktop browser lays it out on Debian
// (widths it measures, at 16 px, generic monospace at its 13), within the
// rounding of word widths to whole pixels.
TEST(WebFontFamiliesTest, ALineOfTextIsAsWideAsInABrowser) {
  struct Case {
    const char* style;
    double width;
  };
  for (const Case& c : {Case{"", 376.4}, Case{"font-family:serif", 376.4}, Case{"font-family:Arial", 410.0},
                        Case{"font-family:monospace", 422.6}}) {
    const std::string html = std::string("<html><body style=\"margin:0\"><p style=\"white-space:nowrap;") + c.style +
                             "\">The quick brown fox jumps over the lazy dog 0123456789</p></body></html>";
    WebPageLayoutInputs inputs{std::make_shared<WebPagePlan>(planWebPage(html, "http://127.0.0.1/")),
                               std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                               makeWebLayoutContext()};
    const auto lines = WebPagePart::layOut(inputs, 0, 375, {375, 667})->lines();
    ASSERT_EQ(lines.size(), 1u) << c.style;
    EXPECT_NEAR(lines[0].box.size.width, c.width, c.width * 0.015) << c.style;
  }
}

}  // namespace
}  // namespace platform::ui
