// Vertical margins collapse as browsers collapse them: between adjacent
// blocks, between a box and its first or last child, through empty blocks,
// and where a long page is cut into parts.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

// Each call makes new, empty resources and text-width caches, so no measured result carries over
// from one part's layout to the next. The part is laid out at a width of 320 in a 320-by-568
// viewport.
std::unique_ptr<WebPagePart> layOutPart(const std::shared_ptr<const WebPagePlan>& plan, std::size_t index) {
  WebPageLayoutInputs inputs{plan, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  return WebPagePart::layOut(inputs, index, 320, {320, 568});
}

// One page and the top a browser gives to its element with id "x".
struct MarginCase {
  const char* name;
  // The text that follows "<body": either attributes and then ">" (such as a zero body margin) or
  // a bare ">", which keeps the body's default 8px margin.
  const char* body;
  // In the overflow case the box starts at 10 + 5. Its heading's 20 stays inside it, so the
  // heading sits at 35.
  double top;  // of the element with id "x", as a browser places it
};

class WebMarginTest : public ::testing::TestWithParam<MarginCase> {};

// Only part 0 is laid out and read, and the element must be found there. The assert on the anchor
// stops the test before an empty optional is dereferenced.
TEST_P(WebMarginTest, PlacesTheBlockWhereABrowserDoes) {
  const std::string html = std::string("<html><body") + GetParam().body + "</body></html>";
  const auto part = layOutPart(std::make_shared<const WebPagePlan>(planWebPage(html, "http://127.0.0.1/m.html")), 0);
  const auto top = part->anchorTop("x");
  ASSERT_TRUE(top.has_value());
  // A tolerance of one point. In the padding case, for example, the margins 10 and 20 are kept
  // apart by 1px of padding, giving 10 + 1 + 20 = 31.
  EXPECT_NEAR(*top, GetParam().top, 1);
}

// Some tops worked out. Siblings: 10 of height plus the larger of 20 and 30, which is 40. A
// negative margin: -10 + 20 = 10. A float's bottom margin counts toward clearance: 100 + 10 = 110.
// A float between blocks starts at 10 + 8 and reaches 18 + 50 + 10 = 78. A float of 20 is already
// passed by 10 + 30, so the margins stay collapsed at 40. Below a 90px block, 90 + 30 = 120 lies
// past the float's 100, so the margin is kept.
INSTANTIATE_TEST_SUITE_P(
    Collapsing, WebMarginTest,
    ::testing::Values(
        MarginCase{"siblings_keep_the_larger_margin",
                   " style=\"margin:0\"><div style=\"height:10px;margin-bottom:20px\"></div>"
                   "<div id=\"x\" style=\"margin-top:30px\">a</div>",
                   40},
        MarginCase{"siblings_keep_the_larger_margin_above",
                   " style=\"margin:0\"><div style=\"height:10px;margin-bottom:30px\"></div>"
                   "<div id=\"x\" style=\"margin-top:20px\">a</div>",
                   40},
        // The body's 8 and the heading's 0.67em (21px) are one margin,
        // however many wrappers lie between.
        MarginCase{"heading_inside_wrappers_takes_one_margin", "><div><div><div><h1 id=\"x\">Title</h1></div></div></div>",
                   21},
        MarginCase{"a_wrappers_larger_margin_wins", " style=\"margin:0\"><div style=\"margin-top:30px\"><div>"
                   "<h1 id=\"x\" style=\"margin:20px 0\">Title</h1></div></div>",
                   30},
        MarginCase{"padding_keeps_the_child_margin_inside",
                   " style=\"margin:0\"><div style=\"margin-top:10px;padding-top:1px\"><div>"
                   "<h1 id=\"x\" style=\"margin:20px 0\">Title</h1></div></div>",
                   31},
        MarginCase{"a_negative_margin_is_added_to_the_largest_positive",
                   " style=\"margin:0\"><div style=\"margin-top:-10px\"><div>"
                   "<h1 id=\"x\" style=\"margin:20px 0\">Title</h1></div></div>",
                   10},
        MarginCase{"an_empty_anchor_does_not_keep_margins_apart",
                   " style=\"margin:0\"><div><a name=\"top\"></a><h2 id=\"x\" style=\"margin:20px 0\">Title</h2></div>",
                   20},
        MarginCase{"margins_collapse_through_an_empty_block",
                   " style=\"margin:0\"><div style=\"height:10px;margin-bottom:20px\"></div>"
                   "<div style=\"margin:5px 0\"></div><div id=\"x\" style=\"margin-top:30px\">a</div>",
                   40},
        MarginCase{"a_last_childs_bottom_margin_leaves_its_wrappers",
                   " style=\"margin:0\"><div><div><div style=\"height:10px;margin-bottom:20px\"></div></div></div>"
                   "<div id=\"x\" style=\"margin-top:5px\">a</div>",
                   30},
        MarginCase{"and_through_an_empty_last_child",
                   " style=\"margin:0\"><div style=\"margin-bottom:10px\"><div style=\"height:10px;margin-bottom:20px\">"
                   "</div><div></div></div><div id=\"x\">a</div>",
                   30},
        // A box that lays its content out on its own (overflow, an inline
        // block, a table cell) keeps its first child's margin inside.
        MarginCase{"an_overflow_box_keeps_its_childs_margin_inside",
                   " style=\"margin:0\"><div style=\"height:10px\"></div><div style=\"overflow:hidden;margin-top:5px\">"
                   "<h1 id=\"x\" style=\"margin:20px 0\">Title</h1></div>",
                   35},
        MarginCase{"a_cell_keeps_its_childs_margin_inside",
                   " style=\"margin:0\"><table cellpadding=\"0\" cellspacing=\"0\"><tr><td>"
                   "<h1 id=\"x\" style=\"margin:20px 0\">Title</h1></td></tr></table>",
                   20},
        MarginCase{"a_list_and_its_items_paragraph_share_one_margin",
                   " style=\"margin:0\"><ul style=\"margin:16px 0\"><li><p id=\"x\" style=\"margin:16px 0\">a</p></li></ul>",
                   16},
        // Clearance keeps margins apart only where a float is cleared.
        MarginCase{"clear_with_nothing_to_clear_collapses",
                   " style=\"margin:0\"><div style=\"height:10px;margin-bottom:20px\"></div>"
                   "<div><div><h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2></div></div>",
                   40},
        // A first child that clears nothing, or a float its margins already
        // pass, shares its parent's margin; one a float reaches past goes
        // under it.
        MarginCase{"first_child_clearing_nothing_shares_its_parents_margin",
                   " style=\"margin:0\"><div style=\"margin-top:20px\">"
                   "<h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2></div>",
                   30},
        MarginCase{"first_child_clearing_nothing_with_margins_in_ems",
                   " style=\"margin:0\"><div style=\"margin-top:30px\"><h2 id=\"x\" style=\"clear:both\">T</h2></div>",
                   30},
        MarginCase{"parent_of_a_first_child_clearing_a_float_its_margins_pass",
                   " style=\"margin:0\"><div style=\"float:left;width:10px;height:20px\"></div>"
                   "<div style=\"height:30px\"></div><div id=\"x\" style=\"margin-top:20px\">"
                   "<h2 style=\"clear:both;margin:30px 0\">T</h2></div>",
                   60},
        MarginCase{"first_child_clearing_a_float_reaching_past_its_margins",
                   " style=\"margin:0\"><div style=\"float:left;width:10px;height:100px\"></div>"
                   "<div style=\"height:30px\"></div><div style=\"margin-top:20px\">"
                   "<h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2></div>",
                   100},
        MarginCase{"first_child_clearing_a_float_inside_its_parent",
                   " style=\"margin:0\"><div style=\"margin-top:20px\"><div style=\"float:left;width:10px;height:100px\">"
                   "</div><h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2></div>",
                   120},
        MarginCase{"clear_of_the_other_side_collapses",
                   " style=\"margin:0\"><div style=\"float:right;width:10px;height:100px\"></div>"
                   "<div style=\"height:10px;margin-bottom:20px\"></div>"
                   "<div><div><h2 id=\"x\" style=\"clear:left;margin:30px 0\">T</h2></div></div>",
                   40},
        // A cleared block's border sits at the float's margin edge, or
        // lower where its margins, collapsed, reach further.
        MarginCase{"clear_puts_the_border_at_the_floats_bottom",
                   " style=\"margin:0\"><div style=\"float:left;width:10px;height:100px\"></div>"
                   "<div style=\"height:10px;margin-bottom:20px\"></div>"
                   "<h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2>",
                   100},
        MarginCase{"clear_counts_the_floats_bottom_margin",
                   " style=\"margin:0\"><div style=\"float:left;width:10px;height:100px;margin-bottom:10px\"></div>"
                   "<div style=\"height:10px\"></div><h2 id=\"x\" style=\"clear:left;margin:30px 0\">T</h2>",
                   110},
        MarginCase{"clear_of_a_float_between_blocks_leaves_the_float_in_place",
                   " style=\"margin:0\"><div style=\"height:10px;margin-bottom:8px\"></div>"
                   "<div style=\"float:left;width:10px;height:50px;margin-bottom:10px\"></div>"
                   "<h2 id=\"x\" style=\"clear:left;margin:30px 0\">T</h2>",
                   78},
        MarginCase{"clear_as_the_first_block_inside_wrappers",
                   " style=\"margin:0\"><div style=\"float:left;width:10px;height:100px\"></div>"
                   "<div><div><h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2></div></div>",
                   100},
        MarginCase{"clear_after_a_line_beside_the_float",
                   " style=\"margin:0\"><div style=\"float:left;width:10px;height:100px\"></div>"
                   "<div>beside<h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2></div>",
                   100},
        MarginCase{"clear_of_a_short_float_leaves_the_margins_collapsed",
                   " style=\"margin:0\"><div style=\"float:left;width:10px;height:20px\"></div>"
                   "<div style=\"height:10px;margin-bottom:20px\"></div>"
                   "<h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2>",
                   40},
        MarginCase{"clear_below_a_tall_block_keeps_its_margin",
                   " style=\"margin:0\"><div style=\"float:left;width:10px;height:100px\"></div>"
                   "<div style=\"height:90px\"></div><h2 id=\"x\" style=\"clear:both;margin:30px 0\">T</h2>",
                   120}),
    [](const ::testing::TestParamInfo<MarginCase>& info) { return std::string(info.param.name); });

// A long page cut into parts, each starting with a section whose heading's
// margin would reach the part's top: the parts stack as tall as the page
// laid out whole, at the body, inside wrappers, and inside a wrapper that
// keeps its children's margins in.
TEST(WebMarginPartsTest, PartsStartingWithNestedMarginsStackAsThePageWhole) {
  // Three page shapes: sections straight in the body, sections inside two plain wrappers, and
  // sections inside a wrapper with overflow hidden, which keeps its children's margins inside it.
  for (const std::string wrapper : {"", "<div class=\"page\"><div class=\"content\">",
                                    "<div style=\"overflow:hidden\"><div class=\"content\">"}) {
    // The heading's 8px margin and the paragraph's 12px margin give each section margins that
    // collapse with its neighbours and its wrappers. A cut between parts must not lose them or
    // count them twice.
    std::string html = "<html><head><style>p{margin:12px 0}h2{margin:8px 0;font-size:18px}</style></head><body>";
    html += wrapper;
    // 1500 sections make the page long enough that the plan must cut it, and the assertion below
    // requires more than three parts.
    for (int i = 0; i < 1500; ++i) {
      html += "<div class=\"section\"><h2>第" + std::to_string(i) + "节</h2><p>文字 Text " + std::to_string(i) +
              "</p></div>\n";
    }
    // Closes the two divs that each non-empty wrapper opens.
    if (!wrapper.empty()) html += "</div></div>";
    html += "</body></html>";
    WebPagePlan plan = planWebPage(html, "http://127.0.0.1/long.html");
    ASSERT_GT(plan.parts.size(), 3u);
    // Lays out each part on its own and adds up their heights, as the parts would stack in the
    // view.
    auto stackedHeight = [](const std::shared_ptr<const WebPagePlan>& shared) {
      int height = 0;
      for (std::size_t i = 0; i < shared->parts.size(); ++i) height += layOutPart(shared, i)->height();
      return height;
    };
    const int inParts = stackedHeight(std::make_shared<const WebPagePlan>(plan));
    // Replaces the cut with one part that spans the whole source, so the same summing lays the
    // page out whole for comparison.
    plan.parts = {{0, plan.html.size(), {}, {}}};
    const int whole = stackedHeight(std::make_shared<const WebPagePlan>(plan));
    // The stacked parts may differ from the whole page by at most two points, for each wrapper
    // shape.
    EXPECT_NEAR(inParts, whole, 2) << wrapper;
  }
}

}  // namespace
}  // namespace platform::ui
