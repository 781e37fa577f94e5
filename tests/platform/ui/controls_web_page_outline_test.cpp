// What a reader is told a page is made of: its headings, paragraphs,
// links, lists and tables in reading order, read from the page's tree
// whatever its shape, within the outline's bounds.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

const char* kindName(WebOutlineKind kind) {
  switch (kind) {
    case WebOutlineKind::Heading: return "heading";
    case WebOutlineKind::Paragraph: return "paragraph";
    case WebOutlineKind::Link: return "link";
    case WebOutlineKind::List: return "list";
    case WebOutlineKind::ListItem: return "item";
    case WebOutlineKind::Table: return "table";
    case WebOutlineKind::Row: return "row";
    case WebOutlineKind::Cell: return "cell";
  }
  return "?";
}

// The outline depth first, a node a line: its depth, kind (a heading's
// level) and text, "#" where a child stands.
std::string told(const WebPageOutline& outline) {
  std::string out;
  std::vector<std::pair<std::uint32_t, int>> stack;
  for (auto it = outline.top.rbegin(); it != outline.top.rend(); ++it) stack.push_back({*it, 0});
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    const WebOutlineNode& node = outline.nodes[index];
    std::string text = node.text;
    for (std::size_t at; (at = text.find("\xEF\xBF\xBC")) != std::string::npos;) text.replace(at, 3, "#");
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + kindName(node.kind);
    if (node.level) out += std::to_string(node.level);
    if (!node.href.empty()) out += " " + node.href;
    out += ": " + text + "\n";
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  return out;
}

std::string repeatedText(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct OutlineCase {
  const char* name;
  std::string body;
  std::string expected;
};

void PrintTo(const OutlineCase& c, std::ostream* out) { *out << c.name; }

class WebPageOutlineTest : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(WebPageOutlineTest, ReadsThePageInOrder) {
  const WebPagePlan plan = planWebPage("<html><head><title>t</title></head><body>" + GetParam().body + "</body></html>",
                                       "https://example.invalid/dir/page.html");
  EXPECT_EQ(told(plan.outline), GetParam().expected);
  EXPECT_FALSE(plan.outline.cut);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WebPageOutlineTest,
    ::testing::Values(
        OutlineCase{"headings_and_paragraphs", "<h1>标题</h1><p>第一段。</p><h3> 小 节 </h3><p>第二段</p>",
                    "heading1: 标题\nparagraph: 第一段。\nheading3: 小 节\nparagraph: 第二段\n"},
        OutlineCase{"loose_text_and_a_link_inside_text",
                    "前言<div>请阅读<a href=\"../agreement.html\">用户<b>协议</b></a>。</div>",
                    "paragraph: 前言\nparagraph: 请阅读#。\n  link https://example.invalid/agreement.html: 用户协议\n"},
        OutlineCase{"blocks_of_blocks_pass_through", "<div><section><p>a</p></section><div><p>b</p></div></div>",
                    "paragraph: a\nparagraph: b\n"},
        OutlineCase{"nested_lists", "<ul><li>一<ol><li>甲</li><li>乙</li></ol></li><li>二</li></ul>",
                    "list: ##\n  item: 一#\n    list: ##\n      item: 甲\n      item: 乙\n  item: 二\n"},
        OutlineCase{"table_rows_and_cells", "<table><caption>格口</caption><thead><tr><th>大</th><th>小</th></tr>"
                                            "</thead><tbody><tr><td>3</td><td><p>5</p></td></tr></tbody></table>",
                    "table: ###\n  paragraph: 格口\n  row: ##\n    cell: 大\n    cell: 小\n  row: ##\n    cell: 3\n"
                    "    cell: #\n      paragraph: 5\n"},
        OutlineCase{"line_breaks_kept_empty_blocks_dropped", "<p>一<br>二</p><div><img src=\"a.png\"></div><p> </p>",
                    "paragraph: 一\n二\n"},
        OutlineCase{"links_without_targets_and_scripts", "<p><a name=\"x\">锚</a><script>var a;</script>文</p>",
                    "paragraph: 锚文\n"},
        OutlineCase{"deep_wrappers", repeatedText("<div>", 200) + "深处", "paragraph: 深处\n"}),
    [](const ::testing::TestParamInfo<OutlineCase>& info) { return std::string(info.param.name); });

// However many links or however much text a page holds, its outline stays
// within its bounds: the start of the page, in order.
TEST(WebPageOutlineBoundsTest, AHostilePageIsCutAtTheBounds) {
  struct Shape {
    const char* name;
    std::string body;
  };
  std::string links;
  for (int i = 0; i < 20000; ++i) links += "<a href=\"#" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "<p>" + std::string(400, 'x') + "</p>";
  for (const Shape& shape : {Shape{"links", links}, Shape{"text", text}}) {
    const WebPagePlan plan = planWebPage("<html><body>" + shape.body + "</body></html>", "https://example.invalid/");
    const WebPageOutline& outline = plan.outline;
    EXPECT_TRUE(outline.cut) << shape.name;
    EXPECT_LE(outline.nodes.size(), kWebOutlineMaximumNodes) << shape.name;
    std::size_t bytes = 0;
    for (const auto& node : outline.nodes) bytes += node.text.size();
    EXPECT_LE(bytes, kWebOutlineMaximumText + 4 * kWebOutlineMaximumNodes) << shape.name;
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
      ASSERT_LT(outline.nodes[i - 1].from, outline.nodes[i].from) << shape.name << ": nodes in the page's order";
    }
  }
}

}  // namespace
}  // namespace platform::ui
