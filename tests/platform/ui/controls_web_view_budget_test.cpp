// Pages shaped to defeat the web view's budgets: every one is cut into
// parts that stay within the part budget, its styles are parsed once within
// the style budget, and every word of its text is still shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/web/web_css_selectors.h"
#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_page_styles.h"
#include "tests/support/sanitizer_build.h"

namespace platform::ui {
namespace {

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The characters of `text` other than white space, in order.
std::string withoutSpaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') out += c;
  }
  return out;
}

std::string numberedLines(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += "第" + std::to_string(i) + "条 请仔细阅读本协议条款的内容并妥善保管您的账号<br>";
  return out;
}

std::string tableRows(int rows) {
  std::string out;
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    out += "<tr><td>r" + n + "a</td><td>r" + n + "b 请仔细阅读本协议条款</td><td>r" + n + "c</td></tr>\n";
  }
  return out;
}

// Items numbered as a browser numbers them, each saying its number: "n12".
std::string listItems(long first, long step, int items) {
  std::string out;
  for (int i = 0; i < items; ++i) out += "<li>n" + std::to_string(first + i * step) + " 请仔细阅读本协议条款的内容</li>\n";
  return out;
}

// Pages are made when a case runs, not when the cases are listed: every run
// of this binary lists them all, and megabytes copied at start-up cost each
// run seconds under a sanitizer.
struct ShapeCase {
  const char* name;
  std::string (*body)();
  std::size_t minimumParts;
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

class WebPageBudgetTest : public ::testing::TestWithParam<ShapeCase> {};

// The elements that begin in html[from, to): their start tags.
std::size_t startTags(const std::string& html, std::size_t from, std::size_t to) {
  std::size_t tags = 0;
  for (std::size_t at = html.find('<', from); at != std::string::npos && at + 1 < to; at = html.find('<', at + 1)) {
    tags += std::isalpha(static_cast<unsigned char>(html[at + 1])) ? 1 : 0;
  }
  return tags;
}

// Each part's source, and so the elements litehtml makes for it, stays
// within the part budget whatever the page's shape; the parts' texts
// together are the page's text, word for word.
TEST_P(WebPageBudgetTest, PartsStayWithinTheirBudgetAndKeepEveryWord) {
  const std::string html = "<html><head><meta charset=\"utf-8\"></head><body>" + GetParam().body() + "</body></html>";
  auto plan = std::make_shared<const WebPagePlan>(planWebPage(html, "http://127.0.0.1/p.html"));
  ASSERT_GE(plan->parts.size(), GetParam().minimumParts);
  WebPageLayoutInputs inputs{plan, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  std::string shown;
  for (std::size_t i = 0; i < plan->parts.size(); ++i) {
    const WebPagePartRange& range = plan->parts[i];
    // What a part may add to its share of the page: the head, the marks
    // joining it to its neighbours and the elements it opens again.
    EXPECT_LE(range.to - range.from, kWebPagePartMaximumBytes + 4096) << "part " << i;
    // ...and of elements, give or take a table row that is not cut inside.
    EXPECT_LE(startTags(plan->html, range.from, range.to), kWebPagePartMaximumElements + 8) << "part " << i;
    auto part = WebPagePart::layOut(inputs, i, 320, {320, 568});
    EXPECT_LE(part->elementCount(), kWebPagePartMaximumBytes) << "part " << i;
    shown += part->text();
  }
  EXPECT_EQ(withoutSpaces(shown), withoutSpaces(extractHtmlText(html).text));
}

// A reader's outline of the page finds each of its nodes in the layout of
// the part it begins in, and in those that open it again, whatever the cuts.
TEST_P(WebPageBudgetTest, EveryOutlineNodeIsFoundInTheLayoutOfItsParts) {
  const std::string html = "<html><head><meta charset=\"utf-8\"></head><body>" + GetParam().body() + "</body></html>";
  auto plan = std::make_shared<const WebPagePlan>(planWebPage(html, "http://127.0.0.1/p.html"));
  const WebPageOutline& outline = plan->outline;
  ASSERT_FALSE(outline.nodes.empty());
  WebPageLayoutInputs inputs{plan, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  std::size_t missing = 0;
  for (std::size_t i = 0; i < plan->parts.size(); ++i) {
    auto part = WebPagePart::layOut(inputs, i, 320, {320, 568});
    const auto& places = part->outlinePlaces(outline, i, plan->parts[i].from);
    for (std::uint32_t n = 0; n < outline.nodes.size(); ++n) {
      const WebOutlineNode& node = outline.nodes[n];
      const bool begins = node.part == i;
      const bool reopened = node.part < i && node.from < plan->parts[i].from && node.lastInside >= plan->parts[i].from;
      if (node.tag.empty() || !(begins || reopened)) continue;
      if (!places.count(n) && missing++ < 5) ADD_FAILURE() << "node " << n << " <" << node.tag << "> in part " << i;
    }
  }
  EXPECT_EQ(missing, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, WebPageBudgetTest,
    ::testing::Values(
        ShapeCase{"one_paragraph_of_line_breaks", [] { return "<p>" + numberedLines(2000) + "</p>"; }, 4},
        ShapeCase{"one_paragraph_of_words", [] { return "<p>" + repeated("ab ", 60000) + "</p>"; }, 4},
        ShapeCase{"one_paragraph_of_ideographs", [] { return "<p>" + repeated("条款的内容", 12000) + "</p>"; }, 4},
        ShapeCase{"ideographs_and_references", [] { return "<p>" + repeated("甲&lt;乙&amp;丙", 12000) + "</p>"; }, 4},
        ShapeCase{"inline_elements", [] { return "<p>" + repeated("<b>x</b>", 25000) + "</p>"; }, 4},
        ShapeCase{"inline_inside_inline", [] { return "<p><span><i>" + repeated("<b>x</b>y ", 20000) + "</i></span></p>"; }, 4},
        ShapeCase{"open_inline_elements_around_blocks", [] { return repeated("<b>", 200) + repeated("<p>x", 10000); }, 1},
        ShapeCase{"empty_margined_blocks", [] { return repeated("<p style='margin:5px'></p>", 8000) + "<p>end</p>"; }, 4},
        // A quarter as long under a sanitizer: still many parts, each cut alike.
        ShapeCase{"table_of_megabytes",
                  [] {
                    return "<table border=1 cellpadding=2><thead><tr><th>a<th>b<th>c</thead>" +
                           tableRows(courier::testing::lighterUnderSanitizers(24000, 4)) + "</table>";
                  },
                  courier::testing::lighterUnderSanitizers(40, 4)},
        ShapeCase{"numbered_list_of_megabytes",
                  [] { return "<ol>" + listItems(1, 1, courier::testing::lighterUnderSanitizers(24000, 4)) + "</ol>"; },
                  courier::testing::lighterUnderSanitizers(40, 4)},
        ShapeCase{"deep_with_text_after", [] { return "<p>intro</p>" + repeated("<div>", 300) + "deep<p>after</p>"; }, 1}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// The number the first item a part shows has: of "<li...>n12" (the item
// it begins inside, if it opens one again).
long firstItemNumber(const WebPagePlan& plan, const WebPagePartRange& range) {
  const std::size_t at = range.opening.find("<li") != std::string::npos ? plan.html.rfind(">n", range.from)
                                                                          : plan.html.find(">n", range.from);
  return at < range.to ? std::stol(plan.html.substr(at + 2, 12)) : -1;
}

struct NumberingCase {
  const char* name;
  std::string list;
  long firstNumber;
};

void PrintTo(const NumberingCase& list, std::ostream* out) { *out << list.name; }

class WebPageListCutTest : public ::testing::TestWithParam<NumberingCase> {};

// A numbered list cut into parts counts on in each part from the number its
// first item has on the whole page.
TEST_P(WebPageListCutTest, NumbersContinueAcrossCuts) {
  const WebPagePlan plan = planWebPage("<p>intro</p>" + GetParam().list + "<p>after</p>", "http://127.0.0.1/p.html");
  ASSERT_GT(plan.parts.size(), 3u);
  EXPECT_EQ(firstItemNumber(plan, plan.parts[0]), GetParam().firstNumber);
  for (std::size_t i = 1; i < plan.parts.size(); ++i) {
    const WebPagePartRange& range = plan.parts[i];
    if (range.opening.find("<ol") == std::string::npos) continue;
    const std::size_t start = range.opening.find("start=\"");
    ASSERT_NE(start, std::string::npos) << "part " << i;
    EXPECT_EQ(range.opening.find("start=", start + 1), std::string::npos) << "part " << i << ": start once";
    EXPECT_EQ(std::stol(range.opening.substr(start + 7, 12)), firstItemNumber(plan, range)) << "part " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WebPageListCutTest,
    ::testing::Values(NumberingCase{"from_one", "<ol>" + listItems(1, 1, 4000) + "</ol>", 1},
                      NumberingCase{"own_start", "<ol start=\"-5\" type=a>" + listItems(-5, 1, 4000) + "</ol>", -5},
                      NumberingCase{"item_values", "<ol>" + listItems(1, 1, 1500) + "<li value=\"9000\">n9000</li>" +
                                                       listItems(9001, 1, 2500) + "</ol>",
                                    1},
                      NumberingCase{"reversed", "<ol reversed>" + listItems(4000, -1, 4000) + "</ol>", 4000},
                      NumberingCase{"inside_an_item", "<ol start=7><li>n7 " + repeated("ab ", 30000) + "</li>" +
                                                          listItems(8, 1, 1000) + "</ol>",
                                    7}),
    [](const ::testing::TestParamInfo<NumberingCase>& info) { return std::string(info.param.name); });

// A table cut into parts is cut between rows: each part opens the table and
// its row group again and holds whole rows, with every cell (even a row
// longer than a part), and rows that a cell above spans stay with it.
TEST(WebPageTableCutTest, RowsKeepTheirCellsAndSpans) {
  std::string spanned;
  for (int i = 0; i < 2000; ++i) {
    spanned += "<tr><td rowspan=2>s" + std::to_string(i) + "</td><td>请仔细阅读本协议条款的内容</td></tr><tr><td>b</td></tr>";
  }
  // A row longer than a part stays whole.
  const std::string longRow = "<tr><td>r99999a</td>" + repeated("<td>x</td>", 8000) + "<td>r99999c</td></tr>";
  const std::string html = "<table id=t border=1><caption>c</caption><tbody>" + tableRows(2000) + longRow +
                           tableRows(2000) + "</tbody><tbody>" + spanned + "</tbody></table>";
  auto plan = std::make_shared<const WebPagePlan>(planWebPage(html, "http://127.0.0.1/p.html"));
  ASSERT_GT(plan->parts.size(), 6u);
  WebPageLayoutInputs inputs{plan, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  for (std::size_t i = 1; i < plan->parts.size(); ++i) {
    const WebPagePartRange& range = plan->parts[i];
    EXPECT_EQ(plan->html.compare(range.from, 3, "<tr"), 0) << "part " << i;
    const std::size_t table = range.opening.find("<table ");
    ASSERT_NE(table, std::string::npos) << "part " << i;
    EXPECT_LT(range.opening.find(" id=\"t\" border=\"1\">", table), range.opening.find("<tbody")) << "part " << i;
    EXPECT_NE(range.opening.find("<tbody"), std::string::npos) << "part " << i;
    const std::string text = WebPagePart::layOut(inputs, i, 320, {320, 568})->text();
    // A row's first and last cells ("r12a", "r12c") are in the same part.
    for (std::size_t at = 0; (at = text.find('r', at)) != std::string::npos; ++at) {
      std::size_t end = at + 1;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end == at + 1 || end == text.size() || text[end] != 'a') continue;
      EXPECT_NE(text.find(text.substr(at, end - at) + "c"), std::string::npos) << "part " << i << " row " << text.substr(at, end - at);
    }
  }
  for (std::size_t i = 1; i < plan->parts.size(); ++i) {
    const std::size_t from = plan->parts[i].from;
    if (from > plan->html.find(">s0<")) {
      EXPECT_EQ(plan->html.compare(from, 18, "<tr><td rowspan=\"2"), 0) << "part " << i;
    }
  }
}

// A page left while one of its parts is being laid out: the part stops as
// soon as litehtml's parse lets it go, and a part not begun is not begun.
TEST(WebPageBudgetTest, APartOfAPageLeftStopsAfterTheParse) {
  auto plan = std::make_shared<const WebPagePlan>(
      planWebPage("<p>" + repeated("ab ", 60000) + "</p>", "http://127.0.0.1/p.html"));
  WebPageLayoutInputs inputs{plan, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                             makeWebLayoutContext()};
  ASSERT_GT(WebPagePart::layOut(inputs, 0, 320, {320, 568})->height(), 100);
  int asked = 0;
  // Left once the part has begun.
  inputs.abandoned = [&asked] { return ++asked > 1; };
  auto part = WebPagePart::layOut(inputs, 0, 320, {320, 568});
  EXPECT_GT(part->elementCount(), 1000u) << "parsed";
  EXPECT_EQ(part->height(), 0) << "not laid out";
  EXPECT_EQ(WebPagePart::layOut(inputs, 1, 320, {320, 568})->elementCount(), 0u);
}

// A pile of inline elements left open in front of the page's blocks is not
// carried whole by every block: the parts stay shallow.
TEST(WebPageBudgetTest, APileOfOpenInlineElementsIsBounded) {
  const std::string html = repeated("<b id=x>", 200) + repeated("<p>x", 3000);
  const WebPagePlan plan = planWebPage(html, "http://127.0.0.1/p.html");
  ASSERT_FALSE(plan.textOnly);
  EXPECT_LT(plan.html.size(), 40 * html.size());
  std::size_t open = 0, deepest = 0;
  for (std::size_t at = 0; (at = plan.html.find('<', at)) != std::string::npos; ++at) {
    if (plan.html.compare(at, 3, "<b ") == 0) deepest = std::max(deepest, ++open);
    if (plan.html.compare(at, 4, "</b>") == 0) --open;
  }
  EXPECT_LE(deepest, 32u);
}

// The page's style text is parsed once, within its budget, sheets past it
// left out: a large <style> and large linked sheets alike.
TEST(WebPageStylesTest, StyleTextIsParsedOnceWithinItsBudget) {
  std::string css;
  // Rules long enough that their bytes, not their count, fill the budget.
  for (int rule = 0; css.size() < 3 * WebPageStyles::kBudgetBytes / 4; ++rule) {
    css += ".c" + std::to_string(rule) + "{color:red}/*" + std::string(200, ' ') + "*/\n";
  }
  std::string html = "<html><head><style>" + css + "</style>";
  auto resources = std::make_shared<WebPageResources>();
  for (int i = 0; i < 6; ++i) {
    const std::string url = "http://127.0.0.1/s" + std::to_string(i) + ".css";
    html += "<link rel=stylesheet href=\"" + url + "\">";
    resources->addStylesheet(url, css);
  }
  html += "</head><body>" + repeated("<p>" + repeated("文字 ", 300) + "</p>", 200) + "</body></html>";
  auto plan = std::make_shared<const WebPagePlan>(planWebPage(html, "http://127.0.0.1/p.html"));
  ASSERT_EQ(plan->styles.size(), 7u);
  ASSERT_GT(plan->parts.size(), 4u);
  auto context = makeWebLayoutContext();
  auto styles = WebPageStyles::parse(*plan, resources, *context, {320, 568});
  EXPECT_EQ(styles->bytesParsed(), WebStyleBudget().admit(css).size()) << "the <style> fits, the sheets after it do not";
  for (std::size_t i = 0; i < plan->parts.size(); ++i) {
    EXPECT_EQ(plan->partSource(i).find(".c1{"), std::string::npos) << "part " << i << " parses no style text";
  }
}

struct StyleShapeCase {
  const char* name;
  std::string (*css)();  // made when the case runs, as ShapeCase's pages are
};

void PrintTo(const StyleShapeCase& shape, std::ostream* out) { *out << shape.name; }

// The deepest nesting of blocks in style text.
int deepestBlocks(const std::string& css) {
  int depth = 0, deepest = 0;
  for (char c : css) {
    if (c == '{') deepest = std::max(deepest, ++depth);
    if (c == '}') depth = std::max(0, depth - 1);
  }
  return deepest;
}

class WebPageStyleShapeTest : public ::testing::TestWithParam<StyleShapeCase> {};

// Style text of many small items, each within every byte limit: what
// litehtml is handed stays within the page's budgets of rules, selectors
// and nesting, the rules in front of the flood still apply, and the page's
// text is shown.
TEST_P(WebPageStyleShapeTest, StylesStayWithinTheirBudgets) {
  const std::string css = GetParam().css();
  const std::string html = "<html><head><style>p.lead{height:100px;margin:0}" + css +
                           "</style></head><body><p class=lead>first words</p>" +
                           repeated("<p>协议条款 " + repeated("ab ", 10) + "</p>", 20) + "<p>last words</p></body></html>";
  auto plan = std::make_shared<const WebPagePlan>(planWebPage(html, "http://127.0.0.1/p.html"));
  ASSERT_EQ(plan->parts.size(), 1u);
  auto context = makeWebLayoutContext();
  auto styles = WebPageStyles::parse(*plan, std::make_shared<WebPageResources>(), *context, {320, 568});
  EXPECT_LE(styles->bytesParsed(), WebPageStyles::kBudgetBytes);
  EXPECT_LE(styles->budget().rulesAdmitted(), kWebMaximumStyleRules);
  EXPECT_LE(styles->budget().selectorsAdmitted(), kWebMaximumStyleSelectors);
  EXPECT_LE(styles->sheet().selectors().size(), styles->budget().selectorsAdmitted())
      << "litehtml parsed selectors the budget did not count";
  EXPECT_LE(deepestBlocks(WebStyleBudget().admit(css)), kWebMaximumStyleNesting);

  WebPageLayoutInputs inputs{plan, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(), context};
  auto part = WebPagePart::layOut(inputs, 0, 320, {320, 568});
  EXPECT_NE(part->text().find("first words"), std::string::npos);
  EXPECT_NE(part->text().find("last words"), std::string::npos);
  EXPECT_GE(part->height(), 100) << "the rule in front applies";
}

std::string nestedNot(int depth) { return repeated(":not(", depth) + "p" + repeated(")", depth); }

INSTANTIATE_TEST_SUITE_P(
    Shapes, WebPageStyleShapeTest,
    ::testing::Values(
        StyleShapeCase{"many_selectors", [] { return repeated("p,", 250000) + "p{color:red}"; }},
        StyleShapeCase{"many_selectors_after_an_unclosed_quote", [] { return "p,'," + repeated("p,", 250000) + "p{color:red}"; }},
        StyleShapeCase{"many_selectors_in_many_rules", [] { return repeated("p,p,p,p,p,p,p,p{}", 30000); }},
        StyleShapeCase{"many_empty_rules", [] { return repeated("p{}", 160000); }},
        StyleShapeCase{"many_at_rules", [] { return repeated("@media all{}", 40000); }},
        StyleShapeCase{"nested_not", [] { return repeated(nestedNot(40) + "{color:red}", 2000); }},
        StyleShapeCase{"nested_not_in_a_list", [] { return repeated(nestedNot(20) + ",", 500) + "p{color:red}"; }},
        StyleShapeCase{"nested_media", [] { return repeated("@media all{", 23000) + "p{color:red}" + repeated("}", 23000); }},
        StyleShapeCase{"nested_mixed_blocks", [] { return repeated("@supports (display:block){@media all{", 5000) +
                                                  repeated("p{x:{y:{", 5000); }},
        StyleShapeCase{"nested_media_unclosed", [] { return repeated("@media all{p{}", 30000); }},
        // litehtml ends a rule at its first `}` whatever is quoted or
        // escaped, and splits selectors at commas inside brackets.
        StyleShapeCase{"selectors_after_a_quoted_brace", [] { return "p{content:\"}" + repeated("p,", 250000) + "\"}q{}"; }},
        StyleShapeCase{"selectors_after_an_escaped_brace", [] { return "p{x:\\}" + repeated("p,", 250000) + "p{}"; }},
        StyleShapeCase{"selectors_with_a_stray_quote",
                       [] { return "p{}" + repeated("p,", 2000) + "p';" + repeated("p,", 2000) + "p{color:red}"; }},
        StyleShapeCase{"bracketed_commas", [] { return repeated("p[title='" + repeated("a,", 100) + "'],", 500) + "p{}"; }},
        StyleShapeCase{"rules_left_open", [] { return "a{" + repeated("b{}c{}", 100000); }},
        StyleShapeCase{"comments_joined_by_removal", [] { return repeated("a{x:\"/*\"}" + repeated("p,", 50) + "\"*/\"}", 4000); }},
        StyleShapeCase{"unclosed_comment_after_a_space", [] { return std::string(" /*p{color:red}"); }},
        StyleShapeCase{"many_distinct_declarations", [] {
          std::string css = "p{";
          for (int i = 0; i < 60000; ++i) css += "x" + std::to_string(i) + ":1;";
          return css + "}";
        }},
        StyleShapeCase{"many_rules_of_distinct_declarations", [] {
          std::string css;
          for (int i = 0; i < 4000; ++i) css += "p{y" + std::to_string(i) + ":1;z" + std::to_string(i) + ":2}";
          return css;
        }},
        StyleShapeCase{"declarations_copied_into_many_selectors",
                       [] { return repeated(repeated("p,", 400) + "p{color:" + repeated("a", 60000) + "}", 20); }}),
    [](const ::testing::TestParamInfo<StyleShapeCase>& info) { return std::string(info.param.name); });

// The budgets are the page's: spent across its sheets in order, and once
// spent nothing after is read.
TEST(WebCssSelectorsTest, TheBudgetIsSpentAcrossSheetsInOrder) {
  WebStyleBudget budget;
  const std::string half = repeated(".a,.b,.c,.d{}", kWebMaximumStyleSelectors / 8);
  EXPECT_EQ(budget.admit(half), half);
  EXPECT_EQ(budget.admit("@media print{" + half + ".e{}.f{}}"), "@media print{" + half + "}");
  EXPECT_TRUE(budget.isSpent());
  EXPECT_EQ(budget.admit(".g{}"), "");
  EXPECT_EQ(budget.selectorsAdmitted(), kWebMaximumStyleSelectors);
  const std::string fours = repeated("x,x,x,x{}", (kWebMaximumStyleSelectors - 4) / 4);
  EXPECT_EQ(WebStyleBudget().admit("a:not(b, :not(c)){}" + fours + "y{}z{}"), "a:not(b, :not(c)){}" + fours)
      << "a selector inside a pseudo-class's brackets counts";
  const std::string rules = repeated("x{}", kWebMaximumStyleRules);
  EXPECT_EQ(WebStyleBudget().admit(rules + "y{}"), rules);
  EXPECT_EQ(WebStyleBudget().admit("@media a{@media b{@media c{p{}q{r{}}}s{}}}t{}"),
            "@media a{@media b{@media c{p{}q{}}s{}}}t{}")
      << "a block past the nesting limit is left out, whatever it is";
}

struct AdmittedCase {
  const char* name;
  std::string css;
  std::string admitted;
};

void PrintTo(const AdmittedCase& shape, std::ostream* out) { *out << shape.name; }

class WebStyleBudgetReadingTest : public ::testing::TestWithParam<AdmittedCase> {};

// What is handed on is read by litehtml as the budget read it: the
// selectors litehtml makes of it are no more than the budget counted.
TEST_P(WebStyleBudgetReadingTest, HandsOnWhatItCounted) {
  WebStyleBudget budget;
  const std::string admitted = budget.admit(GetParam().css);
  EXPECT_EQ(admitted, GetParam().admitted);
  litehtml::css sheet;
  sheet.parse_stylesheet(admitted.c_str(), "", nullptr, nullptr);
  EXPECT_LE(sheet.selectors().size(), budget.selectorsAdmitted());
}

INSTANTIATE_TEST_SUITE_P(
    Readings, WebStyleBudgetReadingTest,
    ::testing::Values(
        AdmittedCase{"comments_go", "/* licence */\na{x:y}/*b{}*/c{}", "a{x:y}c{}"},
        AdmittedCase{"comments_inside_strings_go_as_litehtml_removes_them", "a{x:\"/*\"}b{}c{y:\"*/\"}d{}",
                     "a{x:\"\"}d{}"},
        AdmittedCase{"a_comment_joined_by_a_removal", "a{}//**/*b{}*/c{}", "a{}c{}"},
        AdmittedCase{"an_unclosed_comment_ends_the_sheet", " /*a{}", ""},
        AdmittedCase{"a_quoted_brace_ends_the_rule", "p{content:\"}p,q\"}s{}t{}", "p{content:\"}t{}"},
        AdmittedCase{"an_escaped_brace_ends_the_rule", "p{x:\\}q,r{}s{}", "p{x:\\}q,r{}s{}"},
        AdmittedCase{"bracketed_commas_count", "a[x='1,2'],b:not(c,d){}", "a[x='1,2'],b:not(c,d){}"},
        AdmittedCase{"stray_braces_invalidate_the_next_rule", "p{a:b}}}}}a{c:d}.z{}}}", "p{a:b}.z{}"},
        AdmittedCase{"a_nested_rule_keeps_the_declarations_before_it", "a{color:red;&:hover{b{}}c:d}e{}",
                     "a{color:red;}e{}"},
        AdmittedCase{"at_rules_litehtml_ignores_go", "@font-face{a{}}@supports (x){b{}}@charset \"x\";c{}", "c{}"},
        AdmittedCase{"an_unclosed_media_block_as_litehtml_reads_it", "@media all{a{x}b{y}", "@media all{a{x}}"},
        AdmittedCase{"an_import_with_braces_goes", "@import a}b;@import url(c.css);d{}", "@import url(c.css);d{}"},
        AdmittedCase{"nothing_past_a_nul", std::string("a{}\0b{}", 7), "a{}"},
        AdmittedCase{"many_descendant_combinators_go", "x div div div div p{a:b}#nav .menu ul li a{c:d}",
                     "#nav .menu ul li a{c:d}"},
        AdmittedCase{"child_combinators_stay", "a>b>c>d>e>f+g{}", "a>b>c>d>e>f+g{}"},
        AdmittedCase{"many_sibling_combinators_go", "x~p~p~p{}x ~ p ~ p{}", "x ~ p ~ p{}"},
        AdmittedCase{"spaces_in_brackets_combine_nothing", "a[title=\"x y z w v u\"] p:not(a b c d e){}",
                     "a[title=\"x y z w v u\"] p:not(a b c d e){}"}),
    [](const ::testing::TestParamInfo<AdmittedCase>& info) { return std::string(info.param.name); });

// Declarations cost for each element a rule matches: a rule of too many is
// left out, and so is one bringing more property names than a page may
// hold; the page's own declarations are counted to their total.
TEST(WebCssSelectorsTest, DeclarationsAreCounted) {
  std::string many = "a{";
  for (std::size_t i = 0; i <= kWebMaximumRuleDeclarations; ++i) many += "color:red;";
  EXPECT_EQ(WebStyleBudget().admit(many + "}b{c:d}"), "b{c:d}");

  WebStyleBudget names;
  std::string sheet;
  for (std::size_t i = 0; i < kWebMaximumStylePropertyNames; ++i) sheet += "p{x" + std::to_string(i) + ":1}";
  EXPECT_EQ(names.admit(sheet + "q{new:1}r{x0:2}"), sheet + "r{x0:2}");
  EXPECT_FALSE(names.isSpent());

  WebStyleBudget total;
  const std::string rule = "p{" + repeated("color:red;", kWebMaximumRuleDeclarations) + "}";
  const std::string rules = repeated(rule, kWebMaximumStyleDeclarations / kWebMaximumRuleDeclarations);
  EXPECT_EQ(total.admit(rules + "q{a:b}"), rules);
  EXPECT_TRUE(total.isSpent());
  EXPECT_EQ(total.declarationsAdmitted(), kWebMaximumStyleDeclarations);
}

// A style the page's <style> gives applies to every part, and a media query
// is answered for the view.
TEST(WebPageStylesTest, SharedStylesApplyToEveryPart) {
  const std::string html = "<html><head><style>p{height:100px;margin:0}"
                           "@media (max-width: 400px){p.narrow{height:50px}}</style>"
                           "<link rel=stylesheet media=\"(min-width: 1000px)\" href=\"wide.css\"></head><body>" +
                           repeated("<p class=narrow>字</p>", 4000) + "</body></html>";
  auto resources = std::make_shared<WebPageResources>();
  resources->addStylesheet("http://127.0.0.1/wide.css", "p{height:500px!important}");
  auto plan = std::make_shared<const WebPagePlan>(planWebPage(html, "http://127.0.0.1/p.html"));
  ASSERT_GT(plan->parts.size(), 2u);
  WebPageLayoutInputs inputs{plan, resources, std::make_shared<WebTextWidths>(), makeWebLayoutContext()};
  int height = 0;
  for (std::size_t i = 0; i < plan->parts.size(); ++i) height += WebPagePart::layOut(inputs, i, 320, {320, 568})->height();
  EXPECT_NEAR(height, 4000 * 50 + 16, 4);
}

// litehtml's parser takes time and memory growing with the square of a
// selector's length, and with stray `}`: rules with selectors no real sheet
// writes are left out, wherever they are, and nothing else is touched.
TEST(WebCssSelectorsTest, RulesWithOverlongSelectorsAreLeftOut) {
  const std::string kept = ".a > b:not(.c, .d){content:\"x\"}"
                           "@media screen and (max-width:400px){p{color:red}}@import url(x.css);";
  EXPECT_EQ(WebStyleBudget().admit(kept), kept);
  const std::string longSelector = repeated("a b ", 100);
  EXPECT_EQ(WebStyleBudget().admit(".x{color:red}" + longSelector + "{color:blue}.y{}"), ".x{color:red}.y{}");
  EXPECT_EQ(WebStyleBudget().admit("@media print{.x{}" + longSelector + "{a:b}.y{}}"), "@media print{.x{}.y{}}");
  EXPECT_EQ(WebStyleBudget().admit(".x, " + longSelector + "{a:{b}}.z{}"), ".z{}");
}

}  // namespace
}  // namespace platform::ui
