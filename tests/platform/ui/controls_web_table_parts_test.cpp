// A long table cut into parts keeps one set of column widths, as a
// browser lays out one table: a wide cell in a late part widens its column
// in the parts above too, once they are laid out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

constexpr int kRows = 1100;
constexpr int kWideRow = 1000;

std::string longTable() {
  std::string html = "<html><body><table border=\"1\">";
  for (int row = 0; row < kRows; ++row) {
    const std::string key = row == kWideRow ? "CURRENT_TRANSFORM_GROUP_FOR_TYPE" : "K" + std::to_string(row);
    html += "<tr><td>" + key + "</td><td>reserved in some releases " + std::to_string(row) + "</td></tr>\n";
  }
  return html + "</table></body></html>";
}

TEST(WebTablePartsTest, ACutTablesColumnsKeepOneWidthInEveryPart) {
  const auto plan = std::make_shared<const WebPagePlan>(planWebPage(longTable(), "http://127.0.0.1/keywords.html"));
  ASSERT_GT(plan->parts.size(), 2u);
  ASSERT_FALSE(plan->outline.cut);
  WebPageLayoutInputs inputs{plan, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  std::vector<std::unique_ptr<WebPagePart>> parts;
  for (std::size_t i = 0; i < plan->parts.size(); ++i) parts.push_back(WebPagePart::layOut(inputs, i, 375, {375, 667}));
  const std::vector<std::size_t> again = inputs.tableColumns->takePartsToLayOutAgain();
  EXPECT_FALSE(again.empty()) << "the wide cell comes in a late part";
  for (std::size_t i : again) parts[i] = WebPagePart::layOut(inputs, i, 375, {375, 667});
  EXPECT_TRUE(inputs.tableColumns->takePartsToLayOutAgain().empty());

  // Every cell's left edge, by its column, in every part.
  std::map<std::size_t, std::set<double>> lefts;
  std::set<std::size_t> partsSeen;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (const auto& [id, place] : parts[i]->outlinePlaces(plan->outline, i, plan->parts[i].from)) {
      const WebOutlineNode& node = plan->outline.nodes[id];
      if (node.kind != WebOutlineKind::Cell || node.part != i) continue;
      const auto& siblings = plan->outline.nodes[node.parent].children;
      const auto column = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), id) - siblings.begin());
      lefts[column].insert(place.box.origin.x);
      partsSeen.insert(i);
    }
  }
  EXPECT_EQ(partsSeen.size(), parts.size()) << "cells found in every part";
  ASSERT_EQ(lefts.size(), 2u);
  for (const auto& [column, xs] : lefts) {
    EXPECT_EQ(xs.size(), 1u) << "column " << column << " moves between parts: from " << *xs.begin() << " to "
                             << *xs.rbegin();
  }
  EXPECT_GT(*lefts[1].begin(), 250) << "the first column is as wide as its widest cell";
}

// The left edge of the cell that follows a cell spanning `span` (as
// written) in a table whose columns are 10 px apart: each column spanned
// moves it 10 px on.
double secondCellLeft(const std::string& span) {
  const std::string html = "<html><body style=\"margin:0\"><table style=\"border-spacing:10px 0\"><tr><td colspan=\"" +
                           span + "\">a</td><td>b</td></tr></table></body></html>";
  const auto plan = std::make_shared<const WebPagePlan>(planWebPage(html, "http://127.0.0.1/span.html"));
  WebPageLayoutInputs inputs{plan, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  const auto part = WebPagePart::layOut(inputs, 0, 375, {375, 667});
  for (const auto& [id, place] : part->outlinePlaces(plan->outline, 0, plan->parts[0].from)) {
    if (plan->outline.nodes[id].kind == WebOutlineKind::Cell && plan->outline.nodes[id].text == "b") return place.box.origin.x;
  }
  return -1;
}

// A cell spans as many columns as a browser gives it: the span read as
// browsers read it, and no more than a thousand (litehtml makes a column
// for each, and tens of thousands took it gigabytes).
TEST(WebTablePartsTest, AColumnSpanIsReadAndBoundedAsBrowsersDo) {
  const double one = secondCellLeft("1");
  ASSERT_GT(one, 0);
  struct Case {
    const char* span;
    int columns;
  };
  for (const Case& c : {Case{"3", 3}, Case{" +2x", 2}, Case{"0", 1}, Case{"-4", 1}, Case{"abc", 1}, Case{"1000", 1000},
                        Case{"65535", 1000}, Case{"99999999999", 1000}}) {
    EXPECT_NEAR(secondCellLeft(c.span) - one, 10.0 * (c.columns - 1), 1.5) << c.span;
  }
}

}  // namespace
}  // namespace platform::ui
