/*
 * Checks the web view's reading path from raw bytes to drawn pixels: text extraction, the
 * flattened markup (run through libxml2's own HTML parser to see what it opens), charset decoding,
 * the cutting of a page into parts, and whole pages loaded into a WebView. The view tests serve
 * pages from a shared PageTable through TableLoader, which answers on a later turn of the main
 * loop, or only when letGo is called for held addresses. Recorder logs the delegate's calls, so a
 * test can wait until the last one is a finish or a failure. WebViewTest::load clears that log,
 * starts the request and turns the main loop until the load has settled and no resources or text
 * layout remain, then settles the display. Results are judged from snapshots: boxOfColour finds a
 * filled colour, while inkedRows and rightmostInk find dark ink, all measured in points.
 */
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "colour_boxes.h"
#include "controls_fixture.h"
#include "web_view_fixture.h"
#include "platform/base/encoding.h"
#include "platform/graphics/context.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/content_views/html_flat_markup.h"
#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_page_charset.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_view.h"

namespace platform::ui {
namespace {

using testing::boxOfColour;
using testing::ControlsTest;

// One extraction case: name becomes the test's name, html is the input, and title and text are
// what extraction must give. FlatMarkupTest reuses the type with title left empty, and there text
// need only appear somewhere within the extracted text.
struct HtmlCase {
  const char* name;
  const char* html;
  const char* title;
  const char* text;
};

class HtmlTextTest : public ::testing::TestWithParam<HtmlCase> {};

// Both title and text must match exactly, so every collapsed space, dropped tag and line break
// between blocks is part of the expected result.
TEST_P(HtmlTextTest, ExtractsTitleAndText) {
  HtmlText page = extractHtmlText(GetParam().html);
  EXPECT_EQ(page.title, GetParam().title);
  EXPECT_EQ(page.text, GetParam().text);
}

// The expected values show the rules. Runs of spaces collapse to one ("第二  段" gives "第二 段") and
// the title is trimmed. Script, style and comment contents vanish. An unknown entity stays as
// written, and a numeric reference past the last code point is dropped. Each invalid byte turns
// into its own replacement character. A tag the page ends inside is dropped together with
// everything after its opening.
INSTANTIATE_TEST_SUITE_P(
    Pages, HtmlTextTest,
    ::testing::Values(
        HtmlCase{"plain", "<html><head><title> 功能 介绍 </title></head><body><p>第一段</p><p>第二  段</p></body></html>",
                 "功能 介绍", "第一段\n第二 段"},
        HtmlCase{"scripts_and_comments",
                 "<script>var a = '<p>no</p>';</script><!-- hidden --><style>p{}</style>shown", "", "shown"},
        HtmlCase{"entities", "<div>a &amp; b &lt;c&gt; &#20320;&#x597D; caf&eacute; &bogus; &#1114112;</div>", "",
                 "a & b <c> 你好 caf\xC3\xA9 &bogus;"},
        HtmlCase{"broken_markup", "text <b class=\"x>y\">bold</b> 1 < 2 <unclosed", "", "text bold 1 < 2"},
        HtmlCase{"invalid_utf8", "ok\xff\xfe<br>next", "", "ok\xEF\xBF\xBD\xEF\xBF\xBD\nnext"},
        HtmlCase{"unterminated_script", "before<script>never closed", "", "before"},
        HtmlCase{"tags_in_attributes_and_scripts",
                 "<DIV title='a>b' data-x=\"</p>\">one</Div><script>if (a</b) f('</p>');</script><p>two", "",
                 "one\ntwo"},
        // The page is read as browsers read it, whatever the flattened
        // markup libxml2 is given in its place.
        HtmlCase{"a_lone_lt_before_a_dropped_tag", "1 <<x>div> 2", "", "1 <div> 2"},
        HtmlCase{"end_tags_with_quoted_attributes", "<title>t</title x=\">\">a<script>s</script y=\">\">b", "t", "ab"},
        HtmlCase{"a_title_is_text_to_its_end_tag", "<title>a <b>c</b></title >x", "a <b>c</b>", "x"},
        HtmlCase{"comments_end_at_bang_and_at_once",
                 "a<!-- x --!>b<!-->c<!--->d<!-- <p>no</p> -->e<!x no>f<?x no>g</ no>h", "", "abcdefgh"},
        HtmlCase{"a_tag_the_page_ends_inside", "a<p title=\"b>c", "", "a"}),
    [](const ::testing::TestParamInfo<HtmlCase>& info) { return std::string(info.param.name); });

// A page shown as its text because it nests too deeply keeps every word,
// however deep, without exhausting the stack.
TEST(HtmlTextDepthTest, EveryWordOfADeepPageIsKept) {
  // Each of the 200,000 iterations opens a div and a span, so 400,000 elements are open when
  // "deep" is reached; the blocks between the two words still add only one line break.
  std::string html;
  for (int i = 0; i < 200000; ++i) html += "<div><span>";
  EXPECT_EQ(extractHtmlText("top" + html + "deep").text, "top\ndeep");
  std::string divs;
  for (int i = 0; i < 300; ++i) divs += "<div>";
  // With 300 open divs between two paragraphs, the deep word still lands on its own line, between
  // intro and after.
  EXPECT_EQ(extractHtmlText("<p>intro</p>" + divs + "deep<p>after</p>").text, "intro\ndeep\nafter");
  // Each "<div>" is 5 bytes, so substr(0, 256 * 5) keeps exactly 256 of them. The title's text
  // goes to title, not text, which leaves "word" alone.
  EXPECT_EQ(extractHtmlText("<title>t</title>" + divs.substr(0, 256 * 5) + "word").text, "word");
}

// libxml2 reads the flattened page opening none of the page's own
// elements: only those the flattener writes, each ended at once (a title
// holds text only), and those libxml2 implies around them.
class FlatMarkupTest : public ::testing::TestWithParam<HtmlCase> {};

// Filled by the SAX callback below: names gathers each element name libxml2 starts, and deepest
// records the largest count of open elements (nameNr) seen at any start.
struct OpenedElements {
  std::set<std::string> names;
  int deepest = 0;
};

// Repeating the case 300 times means any page element the flattener let through would be opened
// again and again, and those left open would nest well past the bound checked below.
TEST_P(FlatMarkupTest, OpensOnlyTheFlattenersElements) {
  std::string page;
  for (int i = 0; i < 300; ++i) page += GetParam().html;
  const std::string flat = flatHtmlMarkup(page);
  // The context is owned by the unique_ptr and freed with htmlFreeParserCtxt on every exit,
  // including a failed ASSERT.
  std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)> parser(htmlNewParserCtxt(), &htmlFreeParserCtxt);
  ASSERT_TRUE(parser);
  htmlSAXHandler handler{};
  // A captureless lambda converts to libxml2's plain function pointer, so it reaches the results
  // through the parser's _private field instead of a capture.
  handler.startElement = [](void* context, const xmlChar* name, const xmlChar**) {
    auto* parser = static_cast<htmlParserCtxtPtr>(context);
    auto* opened = static_cast<OpenedElements*>(parser->_private);
    opened->names.insert(reinterpret_cast<const char*>(name));
    opened->deepest = std::max(opened->deepest, parser->nameNr);
  };
  // The handler, with startElement as its only callback set, is copied over the context's own SAX
  // block before reading, so the read reports element starts to the lambda above.
  handler.initialized = 1;
  *parser->sax = handler;
  OpenedElements opened;
  // _private must point at opened before the read starts, since the callback dereferences it from
  // the first element on.
  parser->_private = &opened;
  // RECOVER keeps reading past errors, the two NO flags silence libxml2's reports, and NONET
  // forbids network access. The returned document, if any, is only freed, because the callback has
  // already recorded everything.
  xmlDocPtr document = htmlCtxtReadMemory(parser.get(), flat.data(), static_cast<int>(flat.size()), nullptr, "UTF-8",
                                          HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (document) xmlFreeDoc(document);
  // Only the flattener's text-block tags may appear, along with the html, head, body and title
  // elements libxml2 builds around them.
  for (const std::string& name : opened.names) {
    EXPECT_TRUE(isTextBlockTag(name) || name == "html" || name == "head" || name == "body" || name == "title") << name;
  }
  // A bound of four leaves room for html, body and a text block; a page element left open would
  // nest far beyond it after 300 copies.
  EXPECT_LE(opened.deepest, 4);
  // The flattening must not lose words: the expected text of a single copy is searched for in what
  // extraction makes of the repeated page.
  EXPECT_NE(extractHtmlText(page).text.find(GetParam().text), std::string::npos) << "its text still read";
}

// Each case hides tag-like text where browsers read none: after a lone '<', in quoted attributes
// of end tags, in a comment ended by '--!>', in declarations and processing instructions, inside a
// title, in quoted start-tag attributes, and in names holding control bytes.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FlatMarkupTest,
    ::testing::Values(
        HtmlCase{"a_lone_lt_before_a_dropped_tag", "<<x>div><<x>span>x</b>", "", "<div><span>x"},
        HtmlCase{"end_tags_with_quoted_attributes", "<title>t</title x=\"><div>\"><script>s</script a='><span>'>y",
                 "", "y"},
        HtmlCase{"comment_ended_by_bang", "<!-- --!><div><span>z -->", "", "z -->"},
        HtmlCase{"declarations", "<!x<div>><?y <span>?>w", "", "w"},
        HtmlCase{"title_holding_tags", "<title><div><span>t</title>u", "", "u"},
        HtmlCase{"start_tags_with_attributes", "<p title=\"<div>\" class='</p><span>'>v<br/x=\">\"></b>", "", "v"},
        HtmlCase{"odd_names", "<div\x15>a<style\x15>b<p\x0b>c", "", "abc"}),
    [](const ::testing::TestParamInfo<HtmlCase>& info) { return std::string(info.param.name); });

// A NUL byte in the text would end libxml2's read there.
TEST(HtmlTextTest, TextAfterANulByteIsKept) {
  // The length 7 is passed so that the literal's NUL is kept in the string rather than ending it.
  // The expected "ab\nc" shows the NUL itself is dropped and the text on both sides is kept.
  EXPECT_EQ(extractHtmlText(std::string("a\0b<p>c", 7)).text, "ab\nc");
}

// libxml2 looks each end tag up through every element open: a deep page of
// stray end tags is read holding a handful open, every word kept.
TEST(HtmlTextDepthTest, StrayEndTagsCostNoSearchThroughADeepPage) {
  // Each of the 200,000 iterations opens a div and follows it with a stray </b> that matches
  // nothing open.
  std::string html = "<title>t</title><p>top</p>";
  std::string words;
  for (int i = 0; i < 200000; ++i) {
    html += "<div></b>";
    // True at i = 0, 20000, ..., 180000: that makes ten words, each expected on its own line after
    // "top", and each followed by a span that stays open.
    if (i % 20000 == 0) {
      html += "w" + std::to_string(i) + "<span>";
      words += "\nw" + std::to_string(i);
    }
  }
  const HtmlText text = extractHtmlText(html + "deep");
  EXPECT_EQ(text.title, "t");
  EXPECT_EQ(text.text, "top" + words + "\ndeep");
  // deepestOpenElements is the most elements extraction held open at once; a bound of 8 shows the
  // 200,000 divs were not all kept open.
  EXPECT_LE(text.deepestOpenElements, 8);
}

// Encodes UTF-8 text into the given encoding's bytes. If encodeText returns nothing, the result is
// empty, and the case then fails on its text instead of crashing.
std::string bytesIn(const std::string& utf8, base::Encoding encoding) {
  auto bytes = base::encodeText(utf8, encoding);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// header is the charset a response header names, empty for none; text is searched for in the
// decoded page, and charset is the name decodeWebPage must report.
struct CharsetCase {
  const char* name;
  std::string bytes;
  const char* header;
  const char* text;     // expected within the decoded page
  const char* charset;  // the charset it was read in
};

class WebPageCharsetTest : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(WebPageCharsetTest, ReadsThePageInItsCharset) {
  // decodeWebPage returns the page converted to UTF-8 in html, along with the name of the charset
  // it chose.
  const WebPageText page = decodeWebPage(GetParam().bytes, GetParam().header);
  EXPECT_NE(page.html.find(GetParam().text), std::string::npos) << page.html;
  EXPECT_EQ(page.charset, GetParam().charset);
}

// The cases rank the sources: a BOM beats the header, the header beats a meta tag in either form,
// and a meta tag beats the UTF-8 default. Labels are normalised, so GB2312 reads as gbk and
// iso-8859-1 as windows-1252. An unknown label falls back to UTF-8 with replacement characters,
// and one bad byte in GBK leaves the lines after it readable.
INSTANTIATE_TEST_SUITE_P(
    Charsets, WebPageCharsetTest,
    ::testing::Values(
        CharsetCase{"header_gbk", bytesIn("<p>用户协议</p>", base::Encoding::GBK), "gbk", "用户协议", "gbk"},
        CharsetCase{"header_gb2312_reads_gbk", bytesIn("<p>镕</p>", base::Encoding::GBK), "GB2312", "镕", "gbk"},
        CharsetCase{"header_over_meta",
                    bytesIn("<meta charset=\"big5\"><p>中文</p>", base::Encoding::GB18030), "gb18030", "中文",
                    "gb18030"},
        CharsetCase{"meta_charset", bytesIn("<meta charset='big5'><p>繁體中文</p>", base::Encoding::Big5), "",
                    "繁體中文", "big5"},
        CharsetCase{"meta_http_equiv",
                    bytesIn("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"><p>日本語</p>",
                            base::Encoding::ShiftJIS),
                    "", "日本語", "shift_jis"},
        CharsetCase{"euc_kr", bytesIn("<p>한국어</p>", base::Encoding::EUCKR), "euc-kr", "한국어", "euc-kr"},
        CharsetCase{"latin", std::string("<p>caf\xE9</p>"), "iso-8859-1", "caf\xC3\xA9", "windows-1252"},
        CharsetCase{"no_declaration_is_utf8", "<p>功能介绍</p>", "", "功能介绍", "utf-8"},
        CharsetCase{"utf8_bom_wins", "\xEF\xBB\xBF<p>\xE4\xB8\xAD</p>", "gbk", "中", "utf-8"},
        CharsetCase{"unknown_charset_reads_utf8_replacing_bad_bytes", "<p>前\xFF后</p>", "x-no-such-charset",
                    "前\xEF\xBF\xBD后", "utf-8"},
        CharsetCase{"bad_byte_in_gbk_spoils_only_itself",
                    bytesIn("<p>第一行</p>\n", base::Encoding::GBK) + "\xFF" + bytesIn("第二行\n<p>第三行</p>", base::Encoding::GBK),
                    "gbk", "第三行", "gbk"}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

TEST(WebPagePlanTest, CutsALargePageBetweenTopLevelBlocks) {
  std::string html = "<html><head><style>p{color:red}</style></head><body>\n";
  for (int i = 0; i < 3000; ++i) html += "<p>第" + std::to_string(i) + "段 <b>加粗</b> 文字</p>\n";
  html += "</body></html>";
  const WebPagePlan plan = planWebPage(html, "http://127.0.0.1/a.html");
  // There must be more than two parts, covering the rewritten source without gaps. The last part
  // ends at plan.html's end, and each later part starts exactly where the previous one ended, on a
  // '<p>'.
  ASSERT_GT(plan.parts.size(), 2u);
  EXPECT_EQ(plan.parts.back().to, plan.html.size());
  for (std::size_t i = 0; i < plan.parts.size(); ++i) {
    const auto& part = plan.parts[i];
    if (i > 0) {
      EXPECT_TRUE(plan.html.compare(part.from, 3, "<p>") == 0) << "part " << i << " starts inside a block";
      EXPECT_EQ(part.from, plan.parts[i - 1].to);
    }
    // The <style> text is held once in plan.styles, so no part's source may repeat it.
    EXPECT_EQ(plan.partSource(i).find("p{color:red}"), std::string::npos) << "no part parses the page's styles";
  }
  ASSERT_EQ(plan.styles.size(), 1u);
  EXPECT_EQ(plan.styles[0].text, "p{color:red}") << "parsed once for all parts";
}

// A large page is first planned from its beginning, for its first screen;
// the parts laid out from that plan stay only where the whole page lays
// them out the same, not where a later style or a table's shared columns
// would change them.
TEST(WebPagePlanTest, PartsPlannedFromTheBeginningStayOnlyWhereTheWholePageHasThem) {
  // 8,000 paragraphs, and 160,000 "ab " words making one 480,000-byte paragraph, are each large
  // enough that a beginning is planned on its own, as the ASSERT below requires.
  std::string paragraphs;
  for (int i = 0; i < 8000; ++i) paragraphs += "<p>第" + std::to_string(i) + "段 请仔细阅读本协议条款的内容。</p>\n";
  std::string words;
  for (int i = 0; i < 160000; ++i) words += "ab ";
  // kept holds pages whose earliest parts lay out alike whether planned from the beginning or
  // whole. notKept holds a style or base element past the beginning, and a table whose shared
  // columns the beginning cannot settle, so none of their parts may be reused.
  const std::pair<const char*, std::string> kept[] = {
      {"plain", "<body>" + paragraphs + "</body>"},
      {"style_in_the_head", "<head><style>p{margin:2px}</style></head><body>" + paragraphs + "</body>"},
      {"one_long_paragraph", "<body><p>第一段 " + words + "</p></body>"}};
  const std::pair<const char*, std::string> notKept[] = {
      {"style_after_the_beginning", "<body>" + paragraphs + "<style>p{color:red}</style></body>"},
      {"table_at_the_start", "<body><table><tr><td>表</td></tr></table>" + paragraphs + "</body>"},
      {"base_after_the_beginning", "<body>" + paragraphs + "<base href=\"http://127.0.0.1/b/\"></body>"}};
  // Plans only the page's first bytes, as many as webPageBeginningBytes allows for the screen
  // height. Zero bytes means the page is planned whole at once, so there is no beginning.
  auto planBeginning = [](const std::string& html, double screenHeight) {
    const std::size_t bytes = webPageBeginningBytes(html.size(), screenHeight);
    return bytes > 0 ? planWebPageBeginning(std::string_view(html).substr(0, bytes), "http://127.0.0.1/a.html")
                     : std::nullopt;
  };
  // A short screen's beginning is smaller than a page laid out whole, and
  // still cut as the whole page is.
  for (const double screenHeight : {320.0, 1024.0}) {
    for (const auto& [name, html] : kept) {
      const auto beginning = planBeginning(html, screenHeight);
      ASSERT_TRUE(beginning) << name;
      const WebPagePlan whole = planWebPage(html, "http://127.0.0.1/a.html");
      // sharedLeadingParts counts how many of the beginning's leading parts, up to the given
      // limit, match the whole plan's. It must be more than none but fewer than all, because the
      // last part is cut where the beginning's bytes end.
      const std::size_t shared = sharedLeadingParts(*beginning, whole, beginning->parts.size());
      EXPECT_GT(shared, 0u) << name << " on a screen of " << screenHeight;
      EXPECT_LT(shared, beginning->parts.size()) << name << ": the part cut short where the beginning ends";
    }
  }
  for (const auto& [name, html] : notKept) {
    const auto beginning = planBeginning(html, 568);
    ASSERT_TRUE(beginning) << name;
    // Every notKept page shares no part at all, whatever its beginning held.
    EXPECT_EQ(sharedLeadingParts(*beginning, planWebPage(html, "http://127.0.0.1/a.html"), beginning->parts.size()), 0u)
        << name;
  }
  // For the same page, the screen 1024 high must get more bytes than the screen 320 high.
  EXPECT_LT(webPageBeginningBytes(kept[0].second.size(), 320), webPageBeginningBytes(kept[0].second.size(), 1024))
      << "a taller screen may show more of the page";
  EXPECT_EQ(webPageBeginningBytes(std::string("<p>short</p>").size(), 568), 0u) << "a page planned whole at once";
}

// A page whose body is one wrapper block is cut inside it; the parts open
// the wrapper again, and stacked they are as tall as the page laid out whole.
TEST(WebPagePlanTest, CutsInsideAWrapperAndThePartsStackAsThePageWhole) {
  // The wrapper's margin, padding and border add height. The parts' summed heights must still
  // match the whole page within 2, so the wrapper copies that parts reopen may not add those edges
  // again between parts.
  std::string html = "<html><head><style>.page{margin:12px;padding:9px;border:3px solid #333}"
                     "p{margin:10px 0}</style></head><body><div class=\"page\"><div id=\"inner\">\n";
  for (int i = 0; i < 3000; ++i) html += "<p>第" + std::to_string(i) + "段 文字 Text</p>\n";
  html += "</div></div></body></html>";
  WebPagePlan plan = planWebPage(html, "http://127.0.0.1/a.html");
  ASSERT_GT(plan.parts.size(), 3u);
  for (std::size_t i = 1; i < plan.parts.size(); ++i) {
    EXPECT_TRUE(plan.html.compare(plan.parts[i].from, 3, "<p>") == 0) << "part " << i << " starts inside a block";
    // Each later part's opening repeats the wrapper's start tag, class included, so its paragraphs
    // lay out inside it.
    EXPECT_NE(plan.parts[i].opening.find("class=\"page\""), std::string::npos) << "part " << i << " opens its wrappers";
  }
  // Lays out every part at width 320 in a 320 by 568 viewport and adds up their heights. One set
  // of fresh resources, text widths and layout context is shared by all parts of a call.
  auto layOutAll = [](const std::shared_ptr<const WebPagePlan>& shared) {
    WebPageLayoutInputs inputs{shared, std::make_shared<WebPageResources>(), std::make_shared<WebTextWidths>(),
                               makeWebLayoutContext()};
    int height = 0;
    for (std::size_t i = 0; i < shared->parts.size(); ++i) {
      height += WebPagePart::layOut(inputs, i, 320, {320, 568})->height();
    }
    return height;
  };
  const int inParts = layOutAll(std::make_shared<const WebPagePlan>(plan));
  // A single part running from 0 to the end of the source, with its other two fields empty, lays
  // out the same plan as one whole page.
  plan.parts = {{0, plan.html.size(), {}, {}}};
  const int whole = layOutAll(std::make_shared<const WebPagePlan>(plan));
  EXPECT_NEAR(inParts, whole, 2);
}

// A page written loosely (end tags left out, unquoted attributes, comments)
// is re-written longer than it came: the cuts and the wrappers' copies are
// placed in the re-written source, not where the page had them.
TEST(WebPagePlanTest, CutsALoosePageWhereItsRewrittenSourceHasTheBlocks) {
  // Comments, unquoted attributes and paragraphs without end tags make the planner rewrite the
  // source. plan.html therefore differs from the input, and every offset refers to the rewritten
  // text.
  std::string html = "<!-- a manual --><title>Guide</title><div class=page id=top>\n";
  for (int i = 0; i < 3000; ++i) html += "<p>第" + std::to_string(i) + "段 <!-- x --> 文字 & Text\n";
  html += "<table><tr><td>end</table>";
  const WebPagePlan plan = planWebPage(html, "http://127.0.0.1/a.html");
  ASSERT_NE(plan.html, html);
  ASSERT_GT(plan.parts.size(), 3u);
  EXPECT_EQ(plan.parts.back().to, plan.html.size());
  // The prefix is exactly the text before the first part.
  EXPECT_EQ(plan.prefix, plan.html.substr(0, plan.parts.front().from));
  for (std::size_t i = 1; i < plan.parts.size(); ++i) {
    EXPECT_TRUE(plan.html.compare(plan.parts[i].from, 3, "<p>") == 0) << "part " << i << " starts inside a block";
    // Each later part opens with a div carrying data-part-continued, followed by the wrapper's tag
    // with its attributes now quoted.
    EXPECT_TRUE(plan.parts[i].opening.starts_with("<div data-part-continued")) << plan.parts[i].opening;
    EXPECT_NE(plan.parts[i].opening.find("class=\"page\" id=\"top\">"), std::string::npos) << plan.parts[i].opening;
  }
  ASSERT_EQ(plan.parts.front().continuing.size(), 1u);
  // The first part's single continuing offset points 4 bytes past a '<', at the space after
  // "<div": the 5 bytes from offset - 4 must read "<div ".
  EXPECT_EQ(plan.html.compare(plan.parts.front().continuing[0] - 4, 5, "<div "), 0);
}

TEST(WebPagePlanTest, ShowsATooDeeplyNestedPageAsItsText) {
  std::string html = "<p>top</p>";
  // 100,000 nested divs make the plan textOnly, and its html still holds the paragraph that comes
  // before the nesting.
  for (int i = 0; i < 100000; ++i) html += "<div>";
  html += "deep";
  const WebPagePlan plan = planWebPage(html, "http://127.0.0.1/");
  EXPECT_TRUE(plan.textOnly);
  EXPECT_NE(plan.html.find("<p>top</p>"), std::string::npos);
}

// Pages and resources by URL, answered on a later turn of the main loop,
// as a server would.
struct PageTable {
  // Responses by URL; add replaces any earlier response for the same URL.
  std::map<std::string, WebPageResponse> pages;
  // Every URL a loader was asked for, in order, whether found or not.
  std::vector<std::string> requested;
  // Addresses answered only when let go.
  std::set<std::string> held;
  // Answers for held URLs, which letGo runs in the order they were asked.
  std::vector<std::function<void()>> waiting;
  void letGo() {
    // held is cleared first, so a load started while answering goes out normally; std::exchange
    // empties waiting before any answer runs.
    held.clear();
    for (auto& answer : std::exchange(waiting, {})) answer();
  }
  void add(const std::string& url, std::string body, std::string contentType = "text/html",
           std::string charset = "", int status = 200) {
    pages[url] = WebPageResponse{url, status, std::move(contentType), std::move(charset), std::move(body)};
  }
};

class TableLoader : public WebPageLoader {
 public:
  explicit TableLoader(std::shared_ptr<PageTable> table) : table_(std::move(table)) {}
  void load(const std::string& url, Completion completion) override {
    table_->requested.push_back(url);
    // The answer holds its own copies of the alive flag and the table, so running it after the
    // loader is destroyed touches only what it holds.
    auto alive = alive_;
    auto table = table_;
    auto answer = [alive, table, url, completion] {
      // A cancelled or destroyed loader's answers return without calling completion.
      if (!*alive) return;
      // The table is looked up when the answer runs, not when load is called, so a page added in
      // between is found.
      auto it = table->pages.find(url);
      if (it == table->pages.end()) {
        // An unknown URL gets a 404 response with a small HTML body, not an error.
        completion(WebPageResponse{url, 404, "text/html", "", "<h1>404</h1>"}, std::nullopt);
      } else {
        completion(it->second, std::nullopt);
      }
    };
    // Held URLs wait in the table for letGo. All others are answered on a later turn of the main
    // queue, never within load itself.
    if (table->held.contains(url)) {
      table->waiting.push_back(answer);
      return;
    }
    threads::DispatchQueue::main()->async(answer);
  }
  // cancel and the destructor clear the one flag that every pending answer of this loader shares,
  // so all of them, queued or held, stop together.
  void cancel() override { *alive_ = false; }
  ~TableLoader() override { *alive_ = false; }

 private:
  std::shared_ptr<PageTable> table_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class Recorder : public WebViewDelegate {
 public:
  // allow is what webViewShouldStartLoadWithRequest returns; setting it to false refuses
  // navigations.
  bool allow = true;
  std::vector<std::string> events;
  // Logs "link:" for a clicked link and "should:" for any other navigation type, each followed by
  // the URL.
  bool webViewShouldStartLoadWithRequest(WebView&, const std::string& url, WebViewNavigationType type) override {
    events.push_back(std::string(type == WebViewNavigationType::LinkClicked ? "link:" : "should:") + url);
    return allow;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
  void webViewDidFailLoadWithError(WebView&, const base::Error& e) override {
    events.push_back("fail:" + std::to_string(e.code()));
  }
  // A load is over once the last event is a finish or a failure; an empty log does not count as
  // settled.
  bool settled() const {
    return !events.empty() && (events.back() == "finish" || events.back().starts_with("fail:"));
  }
};

// Draws a single-colour rectangle at scale 1, so the PNG's pixel size equals the given width and
// height, and returns the encoded bytes.
std::string solidPNG(graphics::Color color, double width, double height) {
  graphics::Context context({width, height}, 1);
  context.setFillColor(color);
  context.fillRect({{0, 0}, {width, height}});
  auto png = context.makeImage().encodePNG();
  return std::string(png.begin(), png.end());
}

// Runs of pixel rows holding dark ink, as [top, bottom) in points.
std::vector<std::pair<double, double>> inkedRows(const graphics::Image& image, double fromY, double toY) {
  std::vector<std::pair<double, double>> runs;
  const double s = image.scale();
  bool inRun = false;
  // fromY and toY are turned into pixel rows by the scale, and the end is clamped to the image. A
  // row counts as inked if any pixel has all three channels below 0.4. At scale 2, inked rows 10
  // to 13 give the run [5, 7).
  for (int y = static_cast<int>(fromY * s); y < std::min(image.pixelHeight(), static_cast<int>(toY * s)); ++y) {
    bool inked = false;
    for (int x = 0; x < image.pixelWidth() && !inked; ++x) {
      const graphics::Color c = image.pixelColor(x, y);
      inked = c.red < 0.4 && c.green < 0.4 && c.blue < 0.4;
    }
    // A run opens on an inked row that follows a clean one, and its bottom moves down with each
    // further inked row.
    if (inked && !inRun) runs.push_back({y / s, y / s});
    if (inked) runs.back().second = (y + 1) / s;
    inRun = inked;
  }
  return runs;
}

class WebViewTest : public testing::WebViewFixture {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    table_ = std::make_shared<PageTable>();
    // The loader factory makes TableLoaders over this test's one table, so pages added during a
    // test are served to every loader the view asks for.
    showWebView([table = table_] { return std::make_unique<TableLoader>(table); });
    recorder_ = std::make_shared<Recorder>();
    web_->setDelegate(recorder_);
  }
  // Long pages take a while to measure under the sanitizers on a busy
  // machine: the bound only stops a test that would never end.
  bool waitUntil(const std::function<bool()>& condition, double seconds = 120) {
    // runUntil turns the main loop until the condition holds, and returns false if the given
    // seconds pass first.
    return threads::RunLoop::main().runUntil(condition, seconds);
  }
  // Loads `url` and waits for its outcome and for its layout.
  void load(const std::string& url) {
    // The log is cleared first; otherwise settled() would see the previous load's finish at once.
    recorder_->events.clear();
    web_->loadRequest(url);
    // Waiting on the delegate alone is not enough, because resources and text layout can still be
    // running after finish.
    ASSERT_TRUE(waitUntil(
        [&] { return recorder_->settled() && !web_->isLoadingResources() && !web_->isLayingOutText(); }));
    display_->settle();
  }
  std::shared_ptr<PageTable> table_;
  std::shared_ptr<Recorder> recorder_;
};

TEST_F(WebViewTest, LaysOutHeadingsStylesAndPictures) {
  // Relative addresses resolve against the page's directory: css/site.css becomes
  // /site/css/site.css and ../pictures/green.png becomes /pictures/green.png. If either went
  // wrong, the red or the green box would not be found.
  table_->add("http://127.0.0.1/site/page.html",
              "<html><head><meta name=\"viewport\" content=\"width=device-width\"><title>功能介绍</title>"
              "<link rel=\"stylesheet\" href=\"css/site.css\">"
              "<style>h1 { font-size: 32px; margin: 0; } p { font-size: 14px; margin: 10px 0; }</style></head>"
              "<body style=\"margin: 10px\"><h1>功能介绍</h1><p>收藏柜子、查看包裹、重发取件短信。收藏柜子、查看包裹、重发取件短信。</p>"
              "<div class=\"box\"></div><p><img src=\"../pictures/green.png\"></p></body></html>");
  table_->add("http://127.0.0.1/site/css/site.css", ".box { background-color: #ff0000; width: 100px; height: 40px; }",
              "text/css");
  table_->add("http://127.0.0.1/pictures/green.png", solidPNG(graphics::makeColor(0, 1, 0), 30, 20), "image/png");
  load("http://127.0.0.1/site/page.html");
  // The one navigation is asked as "should:", since it was not a link, and is then started and
  // finished.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"should:http://127.0.0.1/site/page.html", "start", "finish"}));
  EXPECT_EQ(web_->pageTitle(), "功能介绍");

  const graphics::Image picture = display_->snapshotView(web_);
  display_->writeSnapshot("web_view_layout");
  // The red box's x equals the body's 10-pixel margin, and its size comes only from the linked
  // stylesheet.
  const graphics::Rect red = boxOfColour(picture, graphics::makeColor(1, 0, 0));
  EXPECT_NEAR(red.origin.x, 10, 1) << "the linked stylesheet's box sits in the body's margin";
  EXPECT_NEAR(red.size.width, 100, 1);
  EXPECT_NEAR(red.size.height, 40, 1);
  const graphics::Rect green = boxOfColour(picture, graphics::makeColor(0, 1, 0));
  EXPECT_NEAR(green.size.width, 30, 1) << "the picture is drawn at its size";
  EXPECT_NEAR(green.size.height, 20, 1);
  EXPECT_GT(green.origin.y, red.origin.y + red.size.height) << "the picture comes after the box";

  // Above the box: the heading's line, then the paragraph's wrapped lines.
  const auto lines = inkedRows(picture, 0, red.origin.y);
  // Ink above the red box holds at least the heading and two lines of the wrapped paragraph.
  ASSERT_GE(lines.size(), 3u) << "a heading and a paragraph wrapped to the view's width";
  const double heading = lines[0].second - lines[0].first;
  const double body = lines[1].second - lines[1].first;
  // With a 32px heading against a 14px paragraph, the heading's ink must be more than 1.6 times as
  // tall as a body line's.
  EXPECT_GT(heading, body * 1.6) << "the heading's glyphs are taller than the body's";
}

TEST_F(WebViewTest, LineBreaksEndLinesAndTwoLeaveABlankOne) {
  // Five lines, the fourth of them empty; the empty line has no ink, so four runs are found.
  table_->add("http://127.0.0.1/br.html", "<p>第一行<br>第二行<br>第三行<br><br>第五行</p>");
  load("http://127.0.0.1/br.html");
  const auto lines = inkedRows(display_->snapshotView(web_), 0, 200);
  ASSERT_EQ(lines.size(), 4u);
  // Line tops are one gap apart, except that the gap from the third run to the fourth also spans
  // the blank line.
  const double lineGap = lines[1].first - lines[0].first;
  EXPECT_NEAR(lines[2].first - lines[1].first, lineGap, 2);
  // The blank line holds no Chinese: it is as tall as a Latin line (18 px
  // to the Chinese lines' 21, as in Chromium).
  EXPECT_NEAR(lines[3].first - lines[2].first, lineGap + 18, 1.5);
}

// Emoji on a page: in colour, and within the line of the text around them.
TEST_F(WebViewTest, EmojiDrawInColourWithinTheirLine) {
  table_->add("http://127.0.0.1/emoji.html", "<p>老王\U0001F600\U0001F44D\U0001F1E8\U0001F1F3\u2764</p>");
  load("http://127.0.0.1/emoji.html");
  const graphics::Image picture = display_->snapshotView(web_);
  const auto lines = inkedRows(picture, 0, 200);
  ASSERT_EQ(lines.size(), 1u) << "one line";
  const double s = picture.scale();
  int coloured = 0, outside = 0;
  for (int y = 0; y < std::min(picture.pixelHeight(), static_cast<int>(200 * s)); ++y) {
    for (int x = 0; x < picture.pixelWidth(); ++x) {
      const graphics::Color c = picture.pixelColor(x, y);
      // A pixel counts as coloured when its channels differ by at least 0.25, so black and grey
      // text never counts.
      if (std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue}) < 0.25) continue;
      ++coloured;
      // The line's ink runs from the top of 老 to the bottom of the emoji.
      if (y / s < lines[0].first - 2 || y / s > lines[0].second + 2) ++outside;
    }
  }
  // More than 400 coloured pixels means about a hundred for each of four pictures, and all of them
  // lie within 2 points of the single line's ink.
  EXPECT_GT(coloured, 4 * 100) << "four pictures in colour";
  EXPECT_EQ(outside, 0);
  EXPECT_LT(lines[0].second - lines[0].first, 24) << "about the height of 16-pixel text";
}

TEST_F(WebViewTest, ReadsPagesNotInUtf8) {
  // The same GBK page is served once with its charset in the header and once declared only in a
  // meta tag, and both must be read as gbk.
  const std::string gbk = bytesIn("<html><head><title>用户协议</title></head><body><p>请妥善保管您的账号与密码。</p></body></html>",
                                  base::Encoding::GBK);
  table_->add("http://127.0.0.1/gbk.html", gbk, "text/html; charset=gbk", "gbk");
  table_->add("http://127.0.0.1/meta.html",
              bytesIn("<html><head><meta charset=\"gbk\"><title>用户协议</title></head><body><p>请妥善保管您的账号与密码。</p></body></html>",
                      base::Encoding::GBK));
  for (const char* url : {"http://127.0.0.1/gbk.html", "http://127.0.0.1/meta.html"}) {
    load(url);
    EXPECT_EQ(web_->pageCharset(), "gbk") << url;
    EXPECT_EQ(web_->pageTitle(), "用户协议") << url;
    EXPECT_NE(web_->textInSight().find("请妥善保管您的账号与密码。"), std::string::npos) << web_->textInSight();
  }
}

TEST_F(WebViewTest, LinksLoadTheirTargetFragmentsScrollAndOtherSchemesGoToTheOpener) {
  // Each link is a 60px block at margin 0, so y 30 hits the first, 90 the second and 150 the
  // third. The anchor sits below three links and a 3000px div: 3 × 60 + 3000 = 3180.
  table_->add("http://127.0.0.1/pages/introduce.html",
              "<body style=\"margin:0\">"
              "<a href=\"agreement.html\" style=\"display:block;height:60px\">用户协议</a>"
              "<a href=\"#end\" style=\"display:block;height:60px\">到结尾</a>"
              "<a href=\"tel:10086\" style=\"display:block;height:60px\">客服电话</a>"
              "<div style=\"height:3000px\"></div><h2 id=\"end\">结尾</h2><p id=\"q&amp;a\">问答</p>"
              "<div style=\"height:600px\"></div></body>");
  table_->add("http://127.0.0.1/pages/agreement.html", "<title>用户协议</title><p>条款</p>");
  load("http://127.0.0.1/pages/introduce.html");
  // Opened URLs are cleared after the load, so only the tel: tap is counted.
  Application::sharedApplication().clearOpenedURLs();

  recorder_->events.clear();
  // The fragment link scrolls within the page: the delegate sees it as a link, and no start or
  // finish follows.
  display_->tap(screenPoint(web_, {100, 90}));
  display_->settle();
  EXPECT_NEAR(web_->scrollView()->contentOffset().y, 3180, 30) << "the fragment's anchor is at the top";
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"link:http://127.0.0.1/pages/introduce.html#end"}));

  web_->scrollView()->setContentOffset({0, 0});
  display_->settle();
  display_->tap(screenPoint(web_, {100, 150}));
  // A tel: link is handed to the application to open; it is not loaded through the table.
  EXPECT_EQ(Application::sharedApplication().openedURLs(), (std::vector<std::string>{"tel:10086"}));

  // An id holding a character the source escapes.
  ASSERT_TRUE(web_->scrollToFragment("q&a"));
  // The source wrote this id as "q&amp;a", and scrollToFragment finds it by its decoded value,
  // below the end heading.
  EXPECT_GT(web_->scrollView()->contentOffset().y, 3180);
  web_->scrollView()->setContentOffset({0, 0});
  display_->settle();

  recorder_->events.clear();
  display_->tap(screenPoint(web_, {100, 30}));
  // The first link loads agreement.html, resolved relative to /pages/.
  ASSERT_TRUE(waitUntil([&] { return recorder_->settled(); }));
  EXPECT_EQ(recorder_->events.front(), "link:http://127.0.0.1/pages/agreement.html");
  EXPECT_EQ(web_->url(), "http://127.0.0.1/pages/agreement.html");
  EXPECT_EQ(web_->pageTitle(), "用户协议");

  // A delegate that refuses keeps the page.
  load("http://127.0.0.1/pages/introduce.html");
  // With allow set to false the tap is refused, and the page and its address stay.
  recorder_->allow = false;
  display_->tap(screenPoint(web_, {100, 30}));
  display_->settle();
  EXPECT_EQ(web_->url(), "http://127.0.0.1/pages/introduce.html");
}

TEST_F(WebViewTest, AFragmentAtTheEndOfALongWrappedPageIsReachedAndTheViewSettles) {
  // 4,000 paragraphs inside one wrapper, with the link at the top and the anchor after them all.
  std::string html = "<body><div class=\"page\"><a href=\"#end\" style=\"display:block;height:60px\">到结尾</a>\n";
  for (int i = 0; i < 4000; ++i) html += "<p>第" + std::to_string(i) + "段</p>\n";
  html += "<h2 id=\"end\">终点</h2><p>最后</p></div></body>";
  table_->add("http://127.0.0.1/long.html", html);
  load("http://127.0.0.1/long.html");
  display_->tap(screenPoint(web_, {100, 30}));
  // The tap may have to wait for the anchor's part to be laid out, so the test waits until the
  // anchor's text is in sight.
  ASSERT_TRUE(waitUntil([&] { return web_->textInSight().find("终点") != std::string::npos; }));
  display_->settle();
  EXPECT_GT(web_->scrollView()->contentOffset().y, 50000) << "the view went to the anchor";
  // Where #top goes.
  web_->scrollToFragment("top");
  // No element has the id top, yet the view goes to offset 0.
  EXPECT_EQ(web_->scrollView()->contentOffset().y, 0);
}

TEST_F(WebViewTest, TextShowsBeforeLatePicturesWhichAreThenDrawnAndMakeRoom) {
  table_->add("http://127.0.0.1/late.html",
              "<body style=\"margin:0\"><p style=\"margin:0\">前面</p>"
              "<p style=\"margin:0\"><img src=\"sized.png\" width=\"40\" height=\"30\"></p>"
              "<p style=\"margin:0\"><img src=\"free.png\"></p><p style=\"margin:0\">后面的文字</p></body>");
  table_->add("http://127.0.0.1/sized.png", solidPNG(graphics::makeColor(0, 1, 0), 40, 30), "image/png");
  table_->add("http://127.0.0.1/free.png", solidPNG(graphics::makeColor(1, 0, 0), 50, 60), "image/png");
  // Both pictures are held, so the text must be laid out and shown while they are still missing.
  table_->held = {"http://127.0.0.1/sized.png", "http://127.0.0.1/free.png"};
  web_->loadRequest("http://127.0.0.1/late.html");
  ASSERT_TRUE(waitUntil([&] { return recorder_->settled() && !web_->isLayingOutText(); }));
  display_->settle();
  EXPECT_NE(web_->textInSight().find("后面的文字"), std::string::npos) << "the text does not wait for pictures";
  const auto before = inkedRows(display_->snapshotView(web_), 0, 200);
  ASSERT_GE(before.size(), 2u);
  // The held pictures are still outstanding.
  EXPECT_TRUE(web_->isLoadingResources());

  // letGo answers both held pictures at once.
  table_->letGo();
  ASSERT_TRUE(waitUntil([&] { return !web_->isLoadingResources() && !web_->isLayingOutText(); }));
  display_->settle();
  const graphics::Image picture = display_->snapshotView(web_);
  const graphics::Rect sized = boxOfColour(picture, graphics::makeColor(0, 1, 0));
  // The sized picture keeps the 40 by 30 set by its attributes.
  EXPECT_NEAR(sized.size.width, 40, 1);
  EXPECT_NEAR(sized.size.height, 30, 1);
  const graphics::Rect free = boxOfColour(picture, graphics::makeColor(1, 0, 0));
  EXPECT_NEAR(free.size.height, 60, 1) << "the picture without a size is drawn once it came";
  const auto after = inkedRows(picture, 0, 200);
  ASSERT_GE(after.size(), 2u);
  // The text under it made room for it (its empty line was a line high).
  EXPECT_GT(after.back().first - before.back().first, 35);
  // The last line moves down by more than 35 points, because the 60-point picture replaced an
  // empty line, and it ends up below the picture's bottom.
  EXPECT_GT(after.back().first, free.origin.y + free.size.height - 1);
}

// The rightmost column of dark ink between two rows, in points; -1 when none.
double rightmostInk(const graphics::Image& image, double fromY, double toY, double fromX = 0, double toX = 1e9) {
  const double s = image.scale();
  int rightmost = -1;
  // Scans the given rectangle in pixels, with its ends clamped to the image, for the rightmost
  // pixel whose channels are all below 0.4. The result is that pixel's right edge, (x + 1) /
  // scale, so pixel 129 at scale 2 gives 65.
  for (int y = static_cast<int>(fromY * s); y < std::min(image.pixelHeight(), static_cast<int>(toY * s)); ++y) {
    for (int x = static_cast<int>(fromX * s); x < std::min(image.pixelWidth(), static_cast<int>(toX * s)); ++x) {
      const graphics::Color c = image.pixelColor(x, y);
      if (c.red < 0.4 && c.green < 0.4 && c.blue < 0.4) rightmost = std::max(rightmost, x);
    }
  }
  return rightmost < 0 ? -1 : (rightmost + 1) / s;
}

TEST_F(WebViewTest, ChineseLinesNeitherStartWithClosingNorEndWithOpeningPunctuation) {
  // Five characters fit a line: the fifth goes down with the comma after
  // it, the opening quote with the character after it.
  table_->add("http://127.0.0.1/zh.html",
              "<body style=\"margin:0\"><p style=\"margin:0;width:80px;font-size:16px\">一二三四五，六七八</p>"
              "<p style=\"margin:0;width:80px;font-size:16px\">一二三四“五六”</p></body>");
  load("http://127.0.0.1/zh.html");
  const graphics::Image picture = display_->snapshotView(web_);
  const auto lines = inkedRows(picture, 0, 200);
  // Each paragraph breaks once, giving four ink runs in all.
  ASSERT_EQ(lines.size(), 4u) << "two lines each";
  // At 16px, a full line of five characters reaches 80; staying under 65 means at most four
  // characters (4 × 16 = 64) were left on the first line.
  EXPECT_LT(rightmostInk(picture, lines[0].first, lines[0].second), 65) << "五 went down with its comma";
  // The second line starts with 五, a character as tall as the line's ink,
  // not with a comma low in its box.
  double firstCellTop = -1;
  // Within the second line, the first ink run with ink in the leftmost 15 points is taken as the
  // first character's; a comma there would start well below the line's top.
  for (const auto& [top, bottom] : inkedRows(picture, lines[1].first, lines[1].second)) {
    if (rightmostInk(picture, top, bottom, 0, 15) >= 0) {
      firstCellTop = top;
      break;
    }
  }
  EXPECT_NEAR(firstCellTop, lines[1].first, 2);
  EXPECT_LT(rightmostInk(picture, lines[2].first, lines[2].second), 65) << "the quote went down with 五";
  // The breaks change only the layout, not the text.
  EXPECT_NE(web_->textInSight().find("一二三四五，六七八"), std::string::npos) << "the text reads as written";
}

TEST_F(WebViewTest, AListNumberSitsOnItsLinesBaseline) {
  table_->add("http://127.0.0.1/ol.html",
              "<body style=\"margin:0\">"
              "<ol style=\"margin:0;line-height:2.5;font-size:16px\"><li>HHH</li></ol></body>");
  load("http://127.0.0.1/ol.html");
  const graphics::Image picture = display_->snapshotView(web_);
  const auto number = inkedRows(picture, 0, 100);
  ASSERT_FALSE(number.empty());
  // Bottoms of the ink left of the item's text (the number) and of the text.
  auto bottomOfInkBetween = [&](double fromX, double toX) {
    double bottom = -1;
    // Scans 100 points in half-point steps and keeps the bottom of the last step that has ink in
    // the given columns.
    for (double y = 0; y < 100; y += 0.5) {
      if (rightmostInk(picture, y, y + 0.5, fromX, toX) >= 0) bottom = y + 0.5;
    }
    return bottom;
  };
  // Columns left of 38 hold the list number, and columns from 40 hold the item's text. Line-height
  // 2.5 leaves room for the number to sit away from the baseline if it were placed wrong.
  const double numberBottom = bottomOfInkBetween(0, 38);
  const double textBottom = bottomOfInkBetween(40, 200);
  ASSERT_GT(numberBottom, 0);
  EXPECT_NEAR(numberBottom, textBottom, 1);
}

TEST_F(WebViewTest, TablesDrawHeadersFootersCaptionsAndPresentationalAttributesAsBrowsersDo) {
  table_->add("http://127.0.0.1/fees.html",
              "<body style=\"margin:0\"><table width=\"300\" cellspacing=\"0\" cellpadding=\"6\" border=\"1\">"
              "<caption>费用</caption>"
              "<thead><tr><th style=\"background:#f00\">名称</th>"
              "<th style=\"background:#0f0\">费用</th></tr></thead>"
              "<tfoot><tr><td colspan=\"2\" style=\"background:#0ff\">合计</td></tr></tfoot>"
              "<tbody><tr><td style=\"background:#00f\">短</td><td style=\"background:#ff0\">较长的说明</td></tr>"
              "</tbody></table></body>");
  load("http://127.0.0.1/fees.html");
  const graphics::Image picture = display_->snapshotView(web_);
  display_->writeSnapshot("web_view_table");
  const graphics::Rect head1 = boxOfColour(picture, graphics::makeColor(1, 0, 0));
  const graphics::Rect head2 = boxOfColour(picture, graphics::makeColor(0, 1, 0));
  const graphics::Rect cell1 = boxOfColour(picture, graphics::makeColor(0, 0, 1));
  const graphics::Rect cell2 = boxOfColour(picture, graphics::makeColor(1, 1, 0));
  // Each cell is filled with its own colour, so boxOfColour finds each cell's box separately.
  const graphics::Rect foot = boxOfColour(picture, graphics::makeColor(0, 1, 1));
  // Header cells as wide as their columns, over the body's row, the footer
  // at the bottom whatever its place in the source.
  EXPECT_NEAR(head1.size.width, cell1.size.width, 1);
  EXPECT_NEAR(head2.size.width, cell2.size.width, 1);
  EXPECT_NEAR(head1.origin.x, cell1.origin.x, 1);
  EXPECT_GT(head1.size.height, 20) << "the header row is not squeezed";
  EXPECT_LE(head1.origin.y + head1.size.height, cell1.origin.y + 1);
  EXPECT_GE(foot.origin.y, cell1.origin.y + cell1.size.height - 1);
  // The footer's one cell spans both columns, so its width is the two header cells' together,
  // within 3 for the border between them.
  EXPECT_NEAR(foot.size.width, head1.size.width + head2.size.width, 3) << "colspan";
  // The caption above the header; cellpadding 6 around a line of text.
  ASSERT_FALSE(inkedRows(picture, 0, head1.origin.y).empty()) << "the caption is drawn above the table";
  // The rows moved down by the caption's height once: the page ends with
  // the table's last row (and its border).
  EXPECT_NEAR(web_->scrollView()->contentSize().height, foot.origin.y + foot.size.height, 4);
  // cellpadding gives 6 above and 6 below, plus at least 16 for the line of text.
  EXPECT_GE(head1.size.height, 12 + 16);
  // The width beyond what the columns want is shared in proportion: the
  // short column gets some too, not all to the last.
  EXPECT_GT(cell1.size.width, 60);
  // The column with the longer text is wider, yet the short column still gets more than 60.
  EXPECT_GT(cell2.size.width, cell1.size.width);
  EXPECT_NEAR(head1.size.width + head2.size.width, 300, 8) << "the table's width, less its borders";
}

TEST_F(WebViewTest, PicturesNamedByThePagesOwnStylesAreFetchedAndDrawn) {
  table_->add("http://127.0.0.1/p/bg.html",
              "<head><style>.box{background:url(\"../img/red.png\");width:30px;height:20px}</style></head>"
              "<body style=\"margin:0\"><div class=\"box\"></div>"
              "<div style=\"background-image:url('/img/blue.png');width:30px;height:20px\"></div></body>");
  table_->add("http://127.0.0.1/img/red.png", solidPNG(graphics::makeColor(1, 0, 0), 30, 20), "image/png");
  table_->add("http://127.0.0.1/img/blue.png", solidPNG(graphics::makeColor(0, 0, 1), 30, 20), "image/png");
  load("http://127.0.0.1/p/bg.html");
  const graphics::Image picture = display_->snapshotView(web_);
  // ../img/red.png resolves from /p/ to /img/red.png, and the root-relative /img/blue.png resolves
  // from the root.
  EXPECT_NEAR(boxOfColour(picture, graphics::makeColor(1, 0, 0)).size.width, 30, 1) << "from the <style> block";
  const graphics::Rect blue = boxOfColour(picture, graphics::makeColor(0, 0, 1));
  EXPECT_NEAR(blue.size.width, 30, 1) << "from the style attribute";
  // The blue div follows the 20-high red one at margin 0, so its top is at 20.
  EXPECT_NEAR(blue.origin.y, 20, 1);
}

TEST_F(WebViewTest, APageWithABrokenPictureAndAMissingStylesheetStillShowsItsText) {
  table_->add("http://127.0.0.1/p.html",
              "<link rel=\"stylesheet\" href=\"missing.css\"><h1>功能介绍</h1><img src=\"broken.png\" width=\"50\">"
              "<img src=\"missing.png\"><p>收藏柜子</p>");
  // A PNG signature followed by junk, so the picture fails to decode.
  table_->add("http://127.0.0.1/broken.png", "\x89PNG\r\n\x1a\n not really", "image/png");
  load("http://127.0.0.1/p.html");
  // The broken picture, the missing picture and the 404 stylesheet do not turn the load into a
  // failure.
  EXPECT_EQ(recorder_->events.back(), "finish");
  const std::string text = web_->textInSight();
  EXPECT_NE(text.find("功能介绍"), std::string::npos) << text;
  EXPECT_NE(text.find("收藏柜子"), std::string::npos) << text;
  EXPECT_GE(inkedRows(display_->snapshotView(web_), 0, 200).size(), 2u) << "both lines are drawn";
  // The stylesheet was requested, so its 404 came from the table rather than from a skipped
  // request.
  EXPECT_NE(std::find(table_->requested.begin(), table_->requested.end(), "http://127.0.0.1/missing.css"),
            table_->requested.end());
}

TEST_F(WebViewTest, FailuresLeaveTheLastPageAndTheDelegateDecides) {
  table_->add("http://127.0.0.1/vorrim/agreement.html", "<title>用户协议</title><p>条款一</p>");
  load("http://127.0.0.1/vorrim/agreement.html");
  EXPECT_EQ(web_->statusCode(), 200);
  EXPECT_EQ(web_->pageText(), "条款一");

  // A loader of its own that fails.
  class FailingLoader : public WebPageLoader {
   public:
    // Fails synchronously, inside load, with error code 61.
    void load(const std::string&, Completion completion) override {
      completion(std::nullopt, base::Error("NetErrorDomain", 61, "connection refused"));
    }
    void cancel() override {}
  };
  web_->setLoader(std::make_unique<FailingLoader>());
  recorder_->events.clear();
  // reload goes through the newly set loader, which is why the failure carries its code.
  web_->reload();
  EXPECT_EQ(recorder_->events.back(), "fail:61");
  EXPECT_EQ(web_->pageText(), "条款一") << "a failed load leaves the last page";

  recorder_->events.clear();
  recorder_->allow = false;
  web_->loadRequest("http://127.0.0.1/other");
  // Only the should: event is logged, because a refused load never starts.
  EXPECT_EQ(recorder_->events.size(), 1u) << "refused by the delegate: nothing starts";
}

TEST_F(WebViewTest, ReportsMissingLoaderAndBadUrlsAndShowsHtmlStrings) {
  // An empty factory leaves the view without a loader.
  setWebPageLoaderFactory({});
  web_->loadRequest("file:///etc/passwd");
  web_->loadRequest("http://127.0.0.1/");
  // Each request is asked about first. The file address then fails with code 2, and the http one,
  // which has no loader, fails with code 1.
  EXPECT_EQ(recorder_->events,
            (std::vector<std::string>{"should:file:///etc/passwd", "fail:2", "should:http://127.0.0.1/", "fail:1"}));
  recorder_->events.clear();
  web_->loadHTMLString("<h1>关于</h1><p><a href=\"next.html\" style=\"display:block;height:40px\">下一页</a></p>",
                       "http://127.0.0.1/base/");
  ASSERT_TRUE(waitUntil([&] { return recorder_->settled(); }));
  EXPECT_EQ(web_->pageText(), "关于\n下一页");
  // A page given as a string has no status code, so it reports 0.
  EXPECT_EQ(web_->statusCode(), 0);
  EXPECT_NE(web_->textInSight().find("关于"), std::string::npos);
  // Its links resolve against the base address.
  setWebPageLoaderFactory([table = table_] { return std::make_unique<TableLoader>(table); });
  // A loader is set again only now, so following the link reaches the table. The point lies in the
  // 40-point link block under the heading.
  EXPECT_TRUE(web_->followLinkAt({100, 105}));
  EXPECT_EQ(web_->url(), "http://127.0.0.1/base/next.html");
}

// Content wider than the view is reached by panning sideways, as a phone's
// web view lets the reader; the view does not scroll down as it pans.
TEST_F(WebViewTest, ContentWiderThanTheViewIsReachedSideways) {
  // Each page holds a green run that reaches past the view's right edge,
  // red letters at its end.
  auto green = [](const std::string& text) { return "<span style=\"background:#00ff00\">" + text + "</span>"; };
  const std::string red = "<span style=\"color:#ff0000;font:bold 30px sans-serif\">MM</span>";
  const std::pair<const char*, std::string> pages[] = {
      {"wide_table", "<table><tr><td>表</td><td style=\"white-space:nowrap\">" + green(std::string(60, 'W')) + red +
                         "</td></tr></table>"},
      {"pre", "<pre>" + green(std::string(120, 'x')) + red + "</pre>"},
      {"long_url", "<p>" + green("http://127.0.0.1/" + std::string(150, 'a') + red) + "</p>"},
  };
  for (const auto& [name, body] : pages) {
    SCOPED_TRACE(name);
    const std::string url = std::string("http://127.0.0.1/") + name + ".html";
    table_->add(url, "<body><p>开头</p>" + body + "<p style=\"height:2000px\">下面</p></body>");
    load(url);
    const auto scroll = web_->scrollView();
    const double viewWidth = scroll->bounds().size.width;
    ASSERT_GT(scroll->contentSize().width, viewWidth + 100) << "the page is as wide as its content";
    // Before panning, the red letters lie past the right edge, so no red is drawn.
    EXPECT_TRUE(isEmpty(boxOfColour(display_->snapshotView(web_), graphics::makeColor(1, 0, 0))));
    const double maxOffset = scroll->contentSize().width - viewWidth;
    // Each drag moves 260 points to the left; up to 20 drags are made, stopping once the offset is
    // within 1 of its widest.
    for (int i = 0; i < 20 && scroll->contentOffset().x < maxOffset - 1; ++i) {
      display_->drag(screenPoint(web_, {300, 200}), screenPoint(web_, {40, 200}));
      display_->step(2);
    }
    EXPECT_NEAR(scroll->contentOffset().x, maxOffset, 1) << "panned to the right edge";
    // The page is 2000 points taller than the view, so it could scroll down, yet a sideways drag
    // must not move it vertically.
    EXPECT_EQ(scroll->contentOffset().y, 0) << "panning sideways leaves the page where it was";
    display_->settle();
    EXPECT_FALSE(isEmpty(boxOfColour(display_->snapshotView(web_), graphics::makeColor(1, 0, 0)))) << "the far end is in sight";
    scroll->setContentOffset({0, 0});
  }
}

// A paragraph of many small elements is cut into parts of a line each: a
// screen of them is laid out and drawn whole, not only its first dozen.
TEST_F(WebViewTest, AScreenOfLinesOfManySmallElementsIsDrawnWhole) {
  // 8px text on 10px lines gives about 56 lines in a 568-point view, and 24,000 separate bold
  // elements fill far more than that.
  std::string html = "<body style=\"margin:0\"><p style=\"margin:0;font-size:8px;line-height:10px;font-family:DejaVu Sans\">";
  for (int i = 0; i < 24000; ++i) html += "<b>x</b>";
  table_->add("http://127.0.0.1/inlines.html", html + "</p></body>");
  load("http://127.0.0.1/inlines.html");
  const auto rows = inkedRows(display_->snapshotView(web_), 0, 568);
  // More than 20 runs, the last ending below 540, means lines were drawn all the way down the
  // screen.
  ASSERT_GT(rows.size(), 20u) << "a line a part";
  EXPECT_GT(rows.back().second, 540) << "lines down to the bottom of the view";
}

// A link to a fragment near the end of a long page, tapped as soon as the
// first screen shows, goes there at once, while the page above it is still
// being measured; the view stays on it as the parts above come in.
TEST_F(WebViewTest, AFragmentTappedRightAfterTheFirstScreenIsShownAtOnceAndStaysInSight) {
  std::string html = "<body><div class=\"page\"><a href=\"#end\" style=\"display:block;height:60px\">到结尾</a>\n";
  for (int i = 0; i < 20000; ++i) {
    // The anchor goes in before paragraph 19990, ten paragraphs from the end.
    if (i == 19990) html += "<h2 id=\"end\">锚点标题</h2>";
    html += "<p>第" + std::to_string(i) + "段，收藏柜子、查看包裹。</p>\n";
  }
  html += "</div></body>";
  table_->add("http://127.0.0.1/long.html", html);
  recorder_->events.clear();
  web_->loadRequest("http://127.0.0.1/long.html");
  ASSERT_TRUE(waitUntil([&] { return recorder_->settled(); }));
  // The finish has come but measuring is still running, which is when the tap must happen.
  ASSERT_TRUE(web_->isLayingOutText()) << "the page is still being measured";
  display_->tap(screenPoint(web_, {100, 30}));
  ASSERT_TRUE(waitUntil([&] { return web_->textInSight().find("锚点标题") != std::string::npos; }));
  EXPECT_TRUE(web_->isLayingOutText()) << "the view went there before the page above it was measured";
  EXPECT_NE(web_->textInSight().find("第19990段"), std::string::npos);
  // Measuring 20,000 paragraphs takes minutes under ThreadSanitizer on a
  // busy machine: this guards against a hang, not a slow run.
  ASSERT_TRUE(waitUntil([&] { return !web_->isLayingOutText(); }, 600));
  display_->settle();
  EXPECT_NE(web_->textInSight().find("锚点标题"), std::string::npos) << "the view stayed on it";
  // Once every part above has arrived, the offset is past 100,000 with the anchor still in sight.
  EXPECT_GT(web_->scrollView()->contentOffset().y, 100000);
  // What is drawn is the page where it is.
  EXPECT_FALSE(inkedRows(display_->snapshotView(web_), 0, 568).empty());
}

// A large page's whole plan waits for its first screen to be drawn; in a
// view out of any window, which draws nothing, it still comes.
TEST_F(WebViewTest, ALargePageOutOfAnyWindowIsStillPlannedWhole) {
  std::string html = "<body>";
  for (int i = 0; i < 12000; ++i) html += "<p>第" + std::to_string(i) + "段，收藏柜子、查看包裹。</p>\n";
  html += "<h2>锚点标题</h2></body>";
  // Created but never added to a window, so it never draws.
  auto hidden = View::create<WebView>({{0, 0}, {320, 568}});
  hidden->loadHTMLString(html, "http://127.0.0.1/long.html");
  ASSERT_TRUE(waitUntil([&] { return !hidden->isLoading(); }));
  ASSERT_TRUE(waitUntil([&] { return !hidden->isLayingOutText(); }));
  // The last heading is found in the page text, so the whole plan replaced the beginning's plan.
  EXPECT_NE(hidden->pageText().find("锚点标题"), std::string::npos) << "the page shown is the whole page";
}

// Quotes kept with the <code> between them (no line may start or end
// there) leave the code its own background, as wide as the code alone.
TEST_F(WebViewTest, WordsKeptWithPunctuationAcrossTagsKeepTheirOwnBackgroundAndPlace) {
  const std::string code = "<code style=\"background:#00ff00\">apt-get</code>";
  table_->add("http://127.0.0.1/alone.html", "<body style=\"margin:0\"><p>命令" + code + "</p></body>");
  // The quotes and the comma after them may not start or end a line next to the code, which binds
  // them to it into one unit across the tags.
  table_->add("http://127.0.0.1/quoted.html", "<body style=\"margin:0\"><p>命令“" + code + "”、</p></body>");
  load("http://127.0.0.1/alone.html");
  const graphics::Image alone = display_->snapshotView(web_);
  load("http://127.0.0.1/quoted.html");
  const graphics::Image quoted = display_->snapshotView(web_);
  const graphics::Rect aloneBox = boxOfColour(alone, graphics::makeColor(0, 1, 0));
  const graphics::Rect quotedBox = boxOfColour(quoted, graphics::makeColor(0, 1, 0));
  ASSERT_FALSE(isEmpty(quotedBox));
  // The green box must be as wide as the code alone, within 1, not stretched over the quotes.
  EXPECT_NEAR(quotedBox.size.width, aloneBox.size.width, 1);
  EXPECT_NE(web_->textInSight().find("命令“apt-get”、"), std::string::npos);
}

}  // namespace
}  // namespace platform::ui
