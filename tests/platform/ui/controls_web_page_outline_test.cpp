// What a reader is told a page is made of: its headings, paragraphs,
// links, lists and tables in reading order, read from the page's tree
// whatever its shape, within the outline's bounds.

#include <gtest/gtest.h>
#include <gumbo.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/content_views/web/web_page_anchors.h"
#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {
namespace {

// Gives each outline kind the word the expected strings use. A value outside the listed kinds
// falls through the switch to "?".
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
    case WebOutlineKind::Picture: return "picture";
    case WebOutlineKind::TextField: return "field";
    case WebOutlineKind::PasswordField: return "password";
    case WebOutlineKind::TextArea: return "textarea";
    case WebOutlineKind::CheckBox: return "checkbox";
    case WebOutlineKind::RadioButton: return "radio";
    case WebOutlineKind::Button: return "button";
    case WebOutlineKind::ComboBox: return "combo";
  }
  return "?";
}

// The outline depth first, a node a line: its depth, kind (a heading's
// level), name in brackets and states, and text, "#" where a child stands.
std::string told(const WebPageOutline& outline) {
  std::string out;
  // An explicit stack of (node index, depth) pairs walks the outline depth first without
  // recursion, so an outline of any depth is printed whole.
  std::vector<std::pair<std::uint32_t, int>> stack;
  // Top-level nodes are pushed in reverse so that the first is popped first: for top [3, 7], 7 is
  // pushed, then 3, and node 3 prints before node 7.
  for (auto it = outline.top.rbegin(); it != outline.top.rend(); ++it) stack.push_back({*it, 0});
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    const WebOutlineNode& node = outline.nodes[index];
    std::string text = node.text;
    // Each three-byte mark where a child stands in its parent's text becomes "#", so a paragraph
    // with one link reads "请阅读#。".
    for (std::size_t at; (at = text.find("\xEF\xBF\xBC")) != std::string::npos;) text.replace(at, 3, "#");
    // Two spaces for each level of depth; a top-level node is not indented.
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + kindName(node.kind);
    // Only a nonzero level is printed, which gives "heading3" while other kinds print their bare
    // word.
    if (node.level) out += std::to_string(node.level);
    if (!node.href.empty()) out += " " + node.href;
    if (!node.name.empty()) out += " [" + node.name + "]";
    if (node.checked) out += " checked";
    if (node.disabled) out += " disabled";
    // Text can hold a line break, which stays in the output as it is, as the "一\n二" row expects.
    out += ": " + text + "\n";
    // Children are pushed in reverse for the same reason as the top nodes, each one level deeper
    // than its parent.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  return out;
}

std::string repeatedText(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// One row: a body placed inside a page that has a title, and the exact text told() must produce
// from its outline.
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
  // None of these small pages reaches the outline's bounds, so none may be marked cut.
  EXPECT_FALSE(plan.outline.cut);
}

// In the fields row a hidden input gets no node, an input with no label takes its placeholder as
// its name, and a submit button without a value still gets a name; in the bare-link row the link's
// own address names it.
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
        OutlineCase{"line_breaks_kept_empty_blocks_dropped", "<p>一<br>二</p><div><img src=\"a.png\" alt=\"\"></div><p> </p>",
                    "paragraph: 一\n二\n"},
        OutlineCase{"links_without_targets_and_scripts", "<p><a name=\"x\">锚</a><script>var a;</script>文</p>",
                    "paragraph: 锚文\n"},
        OutlineCase{"deep_wrappers", repeatedText("<div>", 200) + "深处", "paragraph: 深处\n"},
        OutlineCase{"pictures_by_their_alt_or_title_decorative_ones_left_out",
                    "<p>看<img src=\"a.png\" alt=\" 柜 门 \">与<img src=\"b.png\" alt=\"\" title=\"装饰\">"
                    "<img src=\"c.png\" title=\"地图\"><img src=\"d.png\"></p>",
                    "paragraph: 看#与##\n  picture [柜 门]: \n  picture [地图]: \n  picture: \n"},
        OutlineCase{"a_picture_lends_a_link_its_alt_a_nameless_one_nothing",
                    "<p><a href=\"a.html\"><img src=\"a.png\" alt=\"首页\"></a>"
                    "<a href=\"b.html\" title=\"帮助\"><img src=\"b.png\"></a><a href=\"c.html\"><img src=\"c.png\"></a>"
                    "<a href=\"d.html\">说明<img src=\"d.png\"></a></p>",
                    "paragraph: ####\n  link https://example.invalid/dir/a.html: #\n    picture [首页]: \n"
                    "  link https://example.invalid/dir/b.html [帮助]: \n"
                    "  link https://example.invalid/dir/c.html [https://example.invalid/dir/c.html]: \n"
                    "  link https://example.invalid/dir/d.html: 说明\n"},
        OutlineCase{"fields_by_their_kind_named_by_their_labels",
                    "<form><label>手机号 <input name=\"p\" value=\"138 0000\"></label>"
                    "<input id=\"pw\" type=\"PassWord\" value=\"secret\"><label for=\"pw\">密码</label>"
                    "<input type=\"hidden\" value=\"h\"><input type=\"checkbox\" checked aria-label=\"记住\">"
                    "<input type=\"radio\" title=\"男\" disabled><input placeholder=\"验证码\">"
                    "<textarea title=\"备注\">  多行\n 文字 </textarea>"
                    "<select aria-label=\"城市\"><option>北京</option><optgroup><option selected>上海</option></optgroup>"
                    "</select><input type=\"submit\"><input type=\"reset\" value=\"清空\">"
                    "<button title=\"忽略\">登 <b>录</b></button><button title=\"关闭\"></button></form>",
                    "paragraph: 手机号 ##密码#########\n  field [手机号]: 138 0000\n  password [密码]: \n  checkbox [记住] checked: \n"
                    "  radio [男] disabled: \n  field [验证码]: \n  textarea [备注]: 多行 文字\n  combo [城市]: 上海\n"
                    "  button [提交]: \n  button [清空]: \n  button: 登 录\n  button [关闭]: \n"},
        OutlineCase{"a_disabled_fieldset_disables_its_fields",
                    "<fieldset disabled><p><input title=\"甲\"><button>乙</button></p></fieldset><p><input title=\"丙\"></p>",
                    "paragraph: ##\n  field [甲] disabled: \n  button disabled: 乙\n"
                    "paragraph: #\n  field [丙]: \n"}),
    [](const ::testing::TestParamInfo<OutlineCase>& info) { return std::string(info.param.name); });

// However many links or however much text a page holds, its outline stays
// within its bounds: the start of the page, in order.
TEST(WebPageOutlineBoundsTest, AHostilePageIsCutAtTheBounds) {
  struct Shape {
    const char* name;
    std::string body;
  };
  // Twenty thousand links are more nodes than the outline may hold.
  std::string links;
  for (int i = 0; i < 20000; ++i) links += "<a href=\"#" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
  std::string text;
  // Three thousand paragraphs of 400 characters, 1.2 million bytes of text, are more text than the
  // outline may hold.
  for (int i = 0; i < 3000; ++i) text += "<p>" + std::string(400, 'x') + "</p>";
  // Long labels, each naming thousands of fields: a label names one field.
  std::string fields = "<label for=\"f\">" + std::string(1000, 'y') + "</label><label>" + std::string(1000, 'z');
  // Every field repeats id "f" and every checkbox carries a 200-byte label, all inside the second
  // label, so names alone would overrun the text bound if labels were copied to each field.
  for (int i = 0; i < 20000; ++i) fields += "<input id=\"f\"><input type=\"checkbox\" aria-label=\"" + std::string(200, 'a') + "\">";
  fields += "</label>";
  // Anchors inside one paragraph, each with a long id.
  std::string anchors = "<p>x";
  for (int i = 0; i < 3000; ++i) anchors += "<span id=\"" + std::string(400, 'i') + std::to_string(i) + "\">y</span>";
  anchors += "</p>";
  for (const Shape& shape :
       {Shape{"links", links}, Shape{"text", text}, Shape{"fields", fields}, Shape{"anchors", anchors}}) {
    const WebPagePlan plan = planWebPage("<html><body>" + shape.body + "</body></html>", "https://example.invalid/");
    const WebPageOutline& outline = plan.outline;
    // Each shape must overrun a bound, and the outline must say that it was cut.
    EXPECT_TRUE(outline.cut) << shape.name;
    EXPECT_LE(outline.nodes.size(), kWebOutlineMaximumNodes) << shape.name;
    std::size_t bytes = 0;
    for (const auto& node : outline.nodes) bytes += node.text.size() + node.name.size();
    for (const auto& anchor : outline.anchors) bytes += anchor.name.size();
    // Text, names and anchor names together may pass the text bound by at most four bytes per
    // node.
    EXPECT_LE(bytes, kWebOutlineMaximumText + 4 * kWebOutlineMaximumNodes) << shape.name;
    // Each node's source offset must be strictly greater than the one before, so what is kept is
    // the page's start in reading order.
    for (std::size_t i = 1; i < outline.nodes.size(); ++i) {
      ASSERT_LT(outline.nodes[i - 1].from, outline.nodes[i].from) << shape.name << ": nodes in the page's order";
    }
  }
}

// The outline is walked without recursion: a tree far deeper than a plan
// lets through (a page's depth is bounded before its outline is made) is
// read whole.
TEST(WebPageOutlineBoundsTest, ATreeOfAnyDepthIsWalkedWithoutRecursion) {
  // 200000 nested unknown "x" elements put the deep paragraph far below the body, deeper than a
  // plan would let through.
  const std::string html = "<body>top" + repeatedText("<x>", 200000) + "<p>deep</p>";
  // Gumbo's own freeing of a tree recurses: its memory is given back here.
  std::vector<void*> blocks;
  GumboOptions options = kGumboDefaultOptions;
  // With the error limit at zero gumbo keeps no parse errors, so the 200000 unclosed tags build no
  // error list.
  options.max_errors = 0;
  options.userdata = &blocks;
  // Each block the parser allocates is recorded in blocks and the deallocator does nothing; the
  // loop at the end frees each block, and gumbo_destroy_output is never called.
  options.allocator = [](void* userdata, std::size_t size) {
    void* block = std::malloc(size);
    static_cast<std::vector<void*>*>(userdata)->push_back(block);
    return block;
  };
  options.deallocator = [](void*, void*) {};
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  // The root html element's children are head, then body, so index 1 is the body; the next line
  // checks that.
  const GumboNode* body = static_cast<const GumboNode*>(output->root->v.element.children.data[1]);
  ASSERT_EQ(body->v.element.tag, GUMBO_TAG_BODY);
  // A single range from byte 0 to html.size() covers the whole source, so every node of the body
  // may enter the outline.
  const WebPageOutline outline = outlineWebPage(body, {WebPagePartRange{0, html.size(), {}, {}, 0}}, "https://example.invalid/");
  // The "x" wrappers pass through as blocks of blocks do, leaving just the two paragraphs.
  EXPECT_EQ(told(outline), "paragraph: top\nparagraph: deep\n");
  for (void* block : blocks) std::free(block);
}

// A link to an anchor takes the reader to the node it lands on: the
// anchor's own, what follows an empty one, or the node whose text goes on
// after it.
TEST(WebPageOutlineAnchorTest, AnAnchorLeadsToTheNodeReadFromThere) {
  struct Case {
    const char* name;
    std::string body;
    std::string landsOn;  // kind and text, "" for none
    // Counted in characters, not bytes: in "开头 目标 结尾" the three characters "开", "头" and the space
    // come before "目标", giving 3; in "一行\n二行#" the line break counts as one, giving 4.
    std::size_t caret = 0;  // where reading starts in that text (characters)
  };
  const Case cases[] = {
      {"its_own_node", "<p>前</p><h2 id=\"t\">条款</h2><p>后</p>", "heading: 条款"},
      {"a_link_by_its_id", "<p>前</p><p><a id=\"t\" href=\"x.html\">链接</a>。</p>", "link: 链接"},
      {"an_empty_named_anchor_before_a_paragraph", "<p>前</p><a name=\"t\"></a>\n<p>目标</p>", "paragraph: 目标"},
      {"a_wrapper_of_a_list", "<p>前</p><div id=\"t\"><ul><li>一</li></ul></div>", "list: #"},
      {"inside_a_paragraphs_text", "<p>前</p><p>开头 <span id=\"t\">目标</span> 结尾</p><p>后</p>",
       "paragraph: 开头 目标 结尾", 3},
      {"a_named_anchor_after_a_link_and_leading_space",
       "<p>\n  看<a href=\"x.html\">这</a>里<a name=\"t\"></a>目标</p>", "paragraph: 看#里目标", 3},
      {"in_loose_text_past_a_line_break", "<div>一行<br>二<b id=\"t\">行</b><p>段</p></div>", "paragraph: 一行\n二行#", 4},
      {"ending_a_paragraph", "<p>前文<a name=\"t\"></a></p><h2>下一节</h2>", "heading: 下一节"},
      {"in_an_empty_cell", "<table><tr><td><a name=\"t\"></a></td><td>格</td></tr></table>", "cell: 格"},
      {"past_the_outlines_bounds", repeatedText("<p>x</p>", 4100) + "<h2 id=\"t\">末</h2>", ""},
  };
  for (const Case& c : cases) {
    const WebPagePlan plan =
        planWebPage("<html><head><title>t</title></head><body>" + c.body + "</body></html>", "https://example.invalid/");
    // The byte offset in the plan's html where the element carrying id or name "t" stands.
    const std::size_t offset = webPageAnchorOffset(plan.html, "t");
    ASSERT_NE(offset, std::string::npos) << c.name;
    // The node a reader lands on at that offset, or kWebOutlineNoNode when the outline holds none
    // there.
    const std::uint32_t node = webOutlineNodeAtAnchor(plan.outline, plan.html, offset);
    std::string landed;
    if (node != kWebOutlineNoNode) {
      landed = std::string(kindName(plan.outline.nodes[node].kind)) + ": " + plan.outline.nodes[node].text;
      // Child marks become "#" as in told(), so landsOn strings read the same way as the expected
      // outlines.
      for (std::size_t at; (at = landed.find("\xEF\xBF\xBC")) != std::string::npos;) landed.replace(at, 3, "#");
    }
    EXPECT_EQ(landed, c.landsOn) << c.name;
    // The last case passes kWebOutlineNoNode here too, and the caret must then be 0.
    EXPECT_EQ(webOutlineCaretAtAnchor(plan.outline, node, "t"), c.caret) << c.name;
  }
  // A page with no element named "t" gives npos rather than an offset.
  EXPECT_EQ(webPageAnchorOffset(planWebPage("<html><body><p>无</p></body></html>", "https://example.invalid/").html, "t"),
            std::string::npos);
}

}  // namespace
}  // namespace platform::ui
