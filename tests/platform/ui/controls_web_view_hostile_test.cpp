// Pages written to hurt: bad charsets, deep or broken nesting, loops of
// stylesheets, huge pictures and text, links out of the view.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls_fixture.h"
#include "web_view_fixture.h"
#include "platform/graphics/context.h"
#include "platform/base/strings.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_document_container.h"
#include "platform/ui/content_views/web/web_page_charset.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_page_source.h"
#include "platform/ui/content_views/web/web_page_styles.h"
#include "platform/ui/content_views/web/web_resource_fetcher.h"
#include "platform/ui/content_views/web/web_stylesheet_imports.h"
#include "platform/ui/content_views/web/web_text_images.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/views/application.h"

namespace platform::ui {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Each <b> is reopened inside the next <div>: the tags never nest, the tree
// does.
std::string reopenedFormatting(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += "<div><b id=" + std::to_string(i) + "></div>";
  return out;
}

// `kinds` formatting elements left open, then reopened by the parser in
// each of `blocks` blocks: a tree far larger than the page.
std::string reopenedInEveryBlock(int kinds, int blocks) {
  std::string out = "<div>";
  for (int i = 0; i < kinds; ++i) out += "<b id=" + std::to_string(i) + ">";
  return out + "</div>" + repeated("<div>x</div>", blocks);
}

struct WideCase {
  const char* name;
  std::string bytes;
  const char* header;
  const char* text;  // the whole page, decoded
};

class WebPageWideCharsetTest : public ::testing::TestWithParam<WideCase> {};

// One bad unit spoils only itself, in the byte order the page is in.
TEST_P(WebPageWideCharsetTest, ABadUnitSpoilsOnlyItself) {
  EXPECT_EQ(decodeWebPage(GetParam().bytes, GetParam().header).html, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Utf16, WebPageWideCharsetTest,
    ::testing::Values(
        WideCase{"little_endian_bom", std::string("\xFF\xFEh\0i\0\x00\xD8!\0", 10), "", "hi\xEF\xBF\xBD!"},
        WideCase{"big_endian_bom", std::string("\xFE\xFF\0h\0i\xD8\x00\0!", 10), "", "hi\xEF\xBF\xBD!"},
        WideCase{"pair_then_odd_byte", std::string("\xFF\xFE\x3D\xD8\x00\xDE\x41", 7), "",
                 "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        WideCase{"little_endian_label", std::string("h\0\x00\xDCi\0", 6), "utf-16le", "h\xEF\xBF\xBDi"}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

struct NestingCase {
  const char* name;
  std::string html;
  bool textOnly;
};

class WebPageNestingTest : public ::testing::TestWithParam<NestingCase> {};

// Depth is what the parser builds: `<div/>` opens a div, a stray end tag
// closes nothing, and what the parser closes by itself does not add up.
TEST_P(WebPageNestingTest, DeepPagesAreShownAsText) {
  const WebPagePlan plan = planWebPage(GetParam().html, "http://127.0.0.1/");
  EXPECT_EQ(plan.textOnly, GetParam().textOnly);
  EXPECT_NE(plan.html.find("top"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebPageNestingTest,
    ::testing::Values(
        NestingCase{"self_closed_divs", "top" + repeated("<div/>", 300), true},
        NestingCase{"stray_end_tags", "top" + repeated("<div></b>", 300), true},
        NestingCase{"formatting_reopened", "top" + reopenedFormatting(300), true},
        NestingCase{"formatting_reopened_in_every_block", "top" + reopenedInEveryBlock(250, 3000), true},
        NestingCase{"unclosed_spans_in_closed_divs", "top" + repeated("<div><span>x</div>", 400), false},
        NestingCase{"icon_of_many_paths", "top<svg>" + repeated("<path d='M0 0'/>", 400) + "</svg>", false},
        NestingCase{"nested_lists", "top" + repeated("<ul><li>", 100), false},
        // A name runs to white space, "/" or ">": these are elements of
        // odd names that hold all that follows, not raw text.
        NestingCase{"odd_style_name", "top<style\x15>" + repeated("<div>", 1600), true},
        NestingCase{"odd_title_name", "top<title\x0b>" + repeated("<div>", 300), true},
        NestingCase{"odd_textarea_name", "top<textarea\x01>" + repeated("<div>", 300), true},
        NestingCase{"odd_script_name", "top<script\x7f>" + repeated("<div>", 300), true}),
    [](const ::testing::TestParamInfo<NestingCase>& info) { return std::string(info.param.name); });

class WebPageNestingEstimateTest : public ::testing::TestWithParam<NestingCase> {};

// The pre-check, which keeps a deep page from the parser (slow at depth),
// skips no markup the parser reads: comments, tags and raw text end where
// the parser ends them.
TEST_P(WebPageNestingEstimateTest, ThePreCheckCountsWhatTheParserNests) {
  EXPECT_GT(estimatedNestingDepth(GetParam().html, kWebPageMaximumNesting), kWebPageMaximumNesting);
  EXPECT_TRUE(planWebPage(GetParam().html, "http://127.0.0.1/").textOnly);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebPageNestingEstimateTest,
    ::testing::Values(
        NestingCase{"odd_raw_text_name", "top<style\x15>" + repeated("<div>", 300), true},
        NestingCase{"comment_ended_by_bang", "top<!-- a --!>" + repeated("<div>", 300) + "-->", true},
        NestingCase{"empty_comment", "top<!-->" + repeated("<div>", 300) + "-->", true},
        NestingCase{"empty_comment_with_a_dash", "top<!--->" + repeated("<div>", 300) + "-->", true},
        NestingCase{"comment_opener_in_a_quoted_value", "top<a title=\"x>y<!--\">" + repeated("<div>", 300) + "-->", true},
        NestingCase{"style_in_a_quoted_value", "top<a title='x><style>'>" + repeated("<div>", 300), true},
        NestingCase{"style_inside_svg", "top<svg><style>" + repeated("<g>", 300), true},
        NestingCase{"slash_in_an_unquoted_value_inside_svg", "top<svg>" + repeated("<g a=b/>", 300), true},
        NestingCase{"end_tag_of_an_odd_name", "top" + repeated("<div></div\x15>", 300), true}),
    [](const ::testing::TestParamInfo<NestingCase>& info) { return std::string(info.param.name); });

// litehtml parses the page again, keeping every parse error with a copy of
// the open elements: it is given the page re-written without errors.
TEST(WebPageSourceTest, TheLayoutReadsThePageRewrittenFromItsTree) {
  const WebPagePlan plan =
      planWebPage("<title>T</title><!-- c --><style>p{}</style><link rel=stylesheet href=a.css>"
                  "<p class=\"a&quot;\">1<b>2</p>3</b><pre>\n\nx</pre><br/>&lt;<br><!-- c --><br>\n<br>",
                  "http://127.0.0.1/");
  EXPECT_EQ(plan.html,
            "<html><head><title>T</title></head><body><p class=\"a&quot;\">1<b>2</b></p><b>3</b>"
            "<pre>\n\nx</pre><br>&lt;<br><br data-after-br=\"\">\n<br></body></html>")
      << "styles are left out; a <br> right after another is marked";
  EXPECT_EQ(wellFormedPageSource(plan.html, kWebPageMaximumNesting), plan.html) << "a fixed point";
  EXPECT_EQ(wellFormedPageSource("<p>a<plaintext>b</p>", kWebPageMaximumNesting),
            "<html><head></head><body><p>a</p><plaintext>b</p>");
  EXPECT_EQ(wellFormedPageSource("<p>a<style\x15 x>b</p>c<o:p x>d</o:p><x-y_z.w>e</x-y_z.w>", kWebPageMaximumNesting),
            "<html><head></head><body><p>ab</p>c<o:p x=\"\">d</o:p><x-y_z.w>e</x-y_z.w></body></html>")
      << "an element whose name would not read back as itself is left out, its content kept";
}

// A part opened again inside a wrapper copies the wrapper's start tag
// whole, its name too, its marks after the name.
TEST(WebPageSourceTest, AWrapperOpenedAgainKeepsItsName) {
  const WebPagePlan plan = planWebPage("<o:p class=w>" + repeated("<p>请仔细阅读本协议条款的内容</p>", 4000) + "</o:p>",
                                       "http://127.0.0.1/");
  ASSERT_GT(plan.parts.size(), 2u);
  for (std::size_t i = 1; i < plan.parts.size(); ++i) {
    EXPECT_EQ(plan.parts[i].opening.rfind("<o:p data-part-continued", 0), 0u) << plan.parts[i].opening;
  }
}

// A title of megabytes names the page's view cut short.
TEST(WebPageSourceTest, AnOverlongTitleIsCut) {
  const WebPagePlan plan = planWebPage("<title>" + repeated("标题 ", 400000) + "</title><p>x", "http://127.0.0.1/");
  EXPECT_LE(plan.title.size(), kWebPageMaximumTitleBytes);
  EXPECT_GT(plan.title.size(), kWebPageMaximumTitleBytes - 8);
  EXPECT_TRUE(base::isValidUtf8(plan.title));
  EXPECT_EQ(plan.title.rfind("标题 标题", 0), 0u);
}

// Layout and decoding under a sanitizer on a loaded machine take their time.
constexpr double kPatience = 120;

// What a hostile site serves, by URL, answered on a later turn of the main
// loop; anything else is a 404.
struct HostileSite {
  std::map<std::string, WebPageResponse> pages;
  std::vector<std::string> requested;
  std::size_t bytesServed = 0;  // of bodies, up to where each load's limit cut them
  void add(const std::string& url, std::string body, std::string contentType = "text/html") {
    pages[url] = WebPageResponse{url, 200, std::move(contentType), "", std::move(body)};
  }
  bool wasRequested(const std::string& url) const {
    return std::find(requested.begin(), requested.end(), url) != requested.end();
  }
};

class HostileSiteLoader : public WebPageLoader {
 public:
  explicit HostileSiteLoader(std::shared_ptr<HostileSite> site) : site_(std::move(site)) {}
  ~HostileSiteLoader() override { *alive_ = false; }
  void load(const std::string& url, Completion completion) override {
    site_->requested.push_back(url);
    threads::DispatchQueue::main()->async([alive = alive_, site = site_, url, completion, limit = bodyLimit()] {
      if (!*alive) return;
      auto it = site->pages.find(url);
      const WebPageResponse response =
          it == site->pages.end() ? WebPageResponse{url, 404, "text/html", "", "<h1>404</h1>"} : it->second;
      site->bytesServed += std::min(response.body.size(), limit);
      if (response.body.size() > limit) {
        completion(std::nullopt, base::Error(kWebViewErrorDomain, kWebViewErrorPageTooLarge, url));
        return;
      }
      completion(response, std::nullopt);
    });
  }
  void cancel() override { *alive_ = false; }

 private:
  std::shared_ptr<HostileSite> site_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class HostileWebViewTest : public testing::WebViewFixture {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    showWebView([site = site_] { return std::make_unique<HostileSiteLoader>(site); });
  }
  void load(const std::string& url) {
    web_->loadRequest(url);
    ASSERT_TRUE(threads::RunLoop::main().runUntil(
        [&] { return !web_->isLoading() && !web_->isLoadingResources() && !web_->isLayingOutText(); }, kPatience));
    display_->settle();
  }
  // Rows of the view (in points) whose middle pixel is red.
  double redRows() {
    const graphics::Image picture = display_->snapshotView(web_);
    int rows = 0;
    for (int y = 0; y < picture.pixelHeight(); ++y) {
      const graphics::Color c = picture.pixelColor(picture.pixelWidth() / 2, y);
      rows += c.red > 0.9 && c.green < 0.1 && c.blue < 0.1;
    }
    return rows / picture.scale();
  }
  std::shared_ptr<HostileSite> site_ = std::make_shared<HostileSite>();
};

// Each level of stylesheets paints its own band red; a sheet that imports
// itself, and a loop of two, end; levels past the cap are neither fetched
// nor applied.
TEST_F(HostileWebViewTest, StylesheetImportsAreFetchedAppliedAndBounded) {
  std::string bands;
  for (int level = 1; level <= kWebStylesheetImportDepth + 1; ++level) {
    bands += "<div class=\"l" + std::to_string(level) + "\" style=\"height:10px\"></div>";
    std::string css = ".l" + std::to_string(level) + "{background-color:#ff0000}";
    if (level > 1) css = "@import url(\"l" + std::to_string(level - 1) + ".css\");\n" + css;
    if (level <= kWebStylesheetImportDepth) css = "@import 'l" + std::to_string(level + 1) + ".css';\n" + css;
    if (level == 1) css = "@import \"l1.css\";\n" + css;
    site_->add("http://127.0.0.1/css/l" + std::to_string(level) + ".css", css, "text/css");
  }
  site_->add("http://127.0.0.1/inline.css", ".inline{background-color:#ff0000}", "text/css");
  site_->add("http://127.0.0.1/p.html",
             "<link rel=stylesheet href=\"css/l1.css\"><style>@import \"inline.css\";</style>"
             "<body style=\"margin:0\">" + bands + "<div class=inline style=\"height:10px\"></div>");
  load("http://127.0.0.1/p.html");
  EXPECT_TRUE(site_->wasRequested("http://127.0.0.1/css/l" + std::to_string(kWebStylesheetImportDepth) + ".css"));
  EXPECT_FALSE(site_->wasRequested("http://127.0.0.1/css/l" + std::to_string(kWebStylesheetImportDepth + 1) + ".css"));
  EXPECT_NEAR(redRows(), 10.0 * (kWebStylesheetImportDepth + 1), 1) << "every level but the last, and the inline import";
}

// Linked sheets count toward the page's budget of style text: those that
// fill it apply, later ones are not applied, and once the budget is known
// to be spent no more are fetched.
TEST_F(HostileWebViewTest, StylesheetsPastTheStyleBudgetAreNeitherFetchedNorApplied) {
  std::string bands = "<body style=\"margin:0\">";
  std::string links;
  constexpr int kSheets = 10;
  for (int i = 0; i < kSheets; ++i) {
    const std::string name = "s" + std::to_string(i) + ".css";
    std::string css = ".b" + std::to_string(i) + "{background-color:#ff0000}";
    // The first four fill the budget exactly.
    if (i < 4) css += "/*" + std::string(WebPageStyles::kBudgetBytes / 4 - css.size() - 4, 'x') + "*/";
    site_->add("http://127.0.0.1/" + name, css, "text/css");
    links += "<link rel=stylesheet href=\"" + name + "\">";
    bands += "<div class=\"b" + std::to_string(i) + "\" style=\"height:10px\"></div>";
  }
  site_->add("http://127.0.0.1/sheets.html", links + bands);
  load("http://127.0.0.1/sheets.html");
  EXPECT_NEAR(redRows(), 40, 1);
  // Four come at a time: those queued behind the next four are not asked for.
  EXPECT_FALSE(site_->wasRequested("http://127.0.0.1/s8.css"));
  EXPECT_FALSE(site_->wasRequested("http://127.0.0.1/s9.css"));
}

// Sheets each longer than the whole budget: each is fetched no further than
// the budget, and once one has passed it the sheets queued behind are not
// asked for.
TEST_F(HostileWebViewTest, OverlongStylesheetsSpendTheBudgetAndNoMoreAreFetched) {
  const std::string css = ".b{background-color:#ff0000}" + std::string(2 * WebPageStyles::kBudgetBytes, ' ');
  std::string links;
  for (int i = 0; i < 6; ++i) {
    site_->add("http://127.0.0.1/big" + std::to_string(i) + ".css", css, "text/css");
    links += "<link rel=stylesheet href=\"big" + std::to_string(i) + ".css\">";
  }
  const std::string page = links + "<body style=\"margin:0\"><div class=b style=\"height:10px\">x</div>";
  site_->add("http://127.0.0.1/big.html", page);
  load("http://127.0.0.1/big.html");
  EXPECT_EQ(redRows(), 0);
  EXPECT_EQ(web_->textInSight(), "x");
  EXPECT_LE(site_->bytesServed, page.size() + WebResourceFetcher::kConcurrentFetches * WebPageStyles::kBudgetBytes);
  EXPECT_FALSE(site_->wasRequested("http://127.0.0.1/big4.css"));
  EXPECT_FALSE(site_->wasRequested("http://127.0.0.1/big5.css"));
}

// A page from the web hands the phone only calls, messages and mail; its
// <base> cannot make its links local files.
TEST_F(HostileWebViewTest, LinksLeaveTheViewOnlyForCallsMessagesAndMail) {
  const std::vector<std::string> targets = {"file:///etc/passwd", "smb://server/share", "tel:10086",
                                            "sms:10086",          "mailto:a@b.cn",      "x-other-app://open"};
  std::string links = "<body style=\"margin:0\">";
  for (const auto& target : targets) links += "<a href=\"" + target + "\" style=\"display:block;height:40px\">x</a>";
  site_->add("http://127.0.0.1/links.html", links);
  site_->add("http://127.0.0.1/based.html",
             "<base href=\"file:///\"><body style=\"margin:0\"><a href=\"etc/passwd\" style=\"display:block;height:40px\">x</a>");
  load("http://127.0.0.1/links.html");
  Application::sharedApplication().clearOpenedURLs();
  for (std::size_t i = 0; i < targets.size(); ++i) web_->followLinkAt({100, 20.0 + 40.0 * i});
  EXPECT_EQ(Application::sharedApplication().openedURLs(),
            (std::vector<std::string>{"tel:10086", "sms:10086", "mailto:a@b.cn"}));

  load("http://127.0.0.1/based.html");
  ASSERT_TRUE(web_->followLinkAt({100, 20}));
  EXPECT_EQ(web_->url(), "http://127.0.0.1/etc/passwd") << "the <base> is ignored";
  EXPECT_EQ(Application::sharedApplication().openedURLs().size(), 3u);
}

// A relative <base> is taken against the page's address once: links and
// pictures are resolved against the result, not against it again.
TEST_F(HostileWebViewTest, ARelativeBaseIsAppliedOnce) {
  site_->add("http://127.0.0.1/a/p.html",
             "<base href=\"docs/\"><body style=\"margin:0\"><a href=\"x.html\" style=\"display:block;height:40px\">x</a>");
  load("http://127.0.0.1/a/p.html");
  ASSERT_TRUE(web_->followLinkAt({100, 20}));
  EXPECT_EQ(web_->url(), "http://127.0.0.1/a/docs/x.html");
}

std::string solidPicture(double width, double height) {
  graphics::Context context({width, height}, 1);
  context.setFillColor(graphics::makeColor(0, 0, 1));
  context.fillRect({{0, 0}, {width, height}});
  auto png = context.makeImage().encodePNG();
  return std::string(png.begin(), png.end());
}

// Small files of large pictures: one over the cap for a picture, and more
// than the page's budget of decoded pixels in all.
TEST_F(HostileWebViewTest, APagesPicturesStayWithinTheirBudget) {
  const std::string picture = solidPicture(2048, 1536);
  const long long pixels = 2048LL * 1536;
  std::vector<std::string> urls = {"http://127.0.0.1/over-the-cap.png"};
  site_->add(urls[0], solidPicture(2100, 2100), "image/png");
  for (int i = 0; i < 10; ++i) {
    urls.push_back("http://127.0.0.1/" + std::to_string(i) + ".png");
    site_->add(urls.back(), picture, "image/png");
  }
  auto fetcher = std::make_shared<WebResourceFetcher>();
  fetcher->fetch({}, urls, {});
  ASSERT_TRUE(threads::RunLoop::main().runUntil([&] { return !fetcher->isBusy(); }, kPatience));
  const auto& resources = fetcher->resources();
  EXPECT_TRUE(resources->image(urls[0]).isNull());
  const auto kept = std::count_if(urls.begin(), urls.end(), [&](const std::string& url) {
    return !resources->image(url).isNull();
  });
  EXPECT_EQ(static_cast<long long>(kept), WebResourceFetcher::kPagePicturePixels / pixels);
}

TEST_F(HostileWebViewTest, APictureThatDoesNotComeShowsItsAltText) {
  site_->add("http://127.0.0.1/shown.png", solidPicture(10, 10), "image/png");
  site_->add("http://127.0.0.1/alt.html",
             "<p>前<img src=\"missing.png\" alt=\"破图 two words\">后<img src=\"shown.png\" alt=\"不见\"></p>");
  load("http://127.0.0.1/alt.html");
  EXPECT_EQ(web_->textInSight(), "前破图 two words后");
}

// Text too large for a picture of modest size is drawn directly; the
// pictures kept stay within their budget of bytes.
TEST(WebTextImagesTest, LargeTextIsNotKeptAndTheKeptStayWithinTheirBudget) {
  auto& images = WebTextImages::shared();
  const graphics::Color black = graphics::makeColor(0, 0, 0);
  EXPECT_TRUE(images.imageFor("字", graphics::Font::named("Helvetica", 300), black, 3).isNull());
  const graphics::Font large = graphics::Font::named("Helvetica", 60);
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(images.imageFor("字" + std::to_string(i), large, black, 2).isNull());
    ASSERT_LE(images.keptBytes(), WebTextImages::kBudgetBytes);
  }
}

// Each font size made stays cached for good: sizes are clamped to what a
// phone shows and, above body text, taken in steps.
TEST(WebDocumentContainerTest, FontSizesAreClampedAndStepped) {
  WebDocumentContainer container("http://127.0.0.1/", nullptr, nullptr, {320, 568});
  auto heightAt = [&](int size) {
    litehtml::font_metrics metrics;
    container.create_font("sans-serif", size, 400, litehtml::fontStyleNormal, 0, &metrics);
    return metrics.height;
  };
  EXPECT_LT(heightAt(3000), heightAt(16) * 12);
  EXPECT_EQ(heightAt(3000), heightAt(100000));
  EXPECT_EQ(heightAt(100), heightAt(101));
  EXPECT_LT(heightAt(12), heightAt(13));
}

}  // namespace
}  // namespace platform::ui
