// Planning hostile pages on the web view's worker: the time to read a page
// into its plan (nesting checked, re-written from its parsed tree, cut into
// parts). "StyleTags" is 32,000 empty <style> elements before 4 MB of
// text, "SelfClosedDivs" 20,000 `<div/>` (120 KB, shown as text),
// "ReopenedFormatting" <b> elements that the parser reopens in every next
// <div> (the tags never nest, the tree does), "Text" the 4 MB of text
// alone, for scale; "Inlines" plans a paragraph of 200,000 inline
// elements, "InlinesBeginning" its beginning as planned for its first
// screen, and "PartInlines" lays out one part of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace {

namespace ui = platform::ui;

std::string text(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "<p>The parcel is waiting in locker 12 at the north gate.</p>\n";
  return out;
}

void plan(benchmark::State& state, const std::string& html) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::planWebPage(html, "http://127.0.0.1/"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}

void BM_WebPagePlanStyleTags(benchmark::State& state) {
  std::string html;
  for (int i = 0; i < 32000; ++i) html += "<style></style>";
  plan(state, html + text(4 << 20));
}
BENCHMARK(BM_WebPagePlanStyleTags)->Unit(benchmark::kMillisecond);

void BM_WebPagePlanSelfClosedDivs(benchmark::State& state) {
  std::string html;
  for (int i = 0; i < 20000; ++i) html += "<div/>";
  plan(state, html + "end");
}
BENCHMARK(BM_WebPagePlanSelfClosedDivs)->Unit(benchmark::kMillisecond);

void BM_WebPagePlanReopenedFormatting(benchmark::State& state) {
  std::string html;
  for (int i = 0; i < state.range(0); ++i) html += "<div><b id=" + std::to_string(i) + "></div>";
  plan(state, html + "end");
}
BENCHMARK(BM_WebPagePlanReopenedFormatting)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_WebPagePlanText(benchmark::State& state) { plan(state, text(4 << 20)); }
BENCHMARK(BM_WebPagePlanText)->Unit(benchmark::kMillisecond);

// A paragraph of 200,000 <b>x</b>: one line of the page a part.
std::string inlinesPage() {
  std::string html = "<html><head><meta charset=\"utf-8\"></head><body><p>first words ";
  for (int i = 0; i < 200000; ++i) html += "<b>x</b>";
  return html + "</p></body></html>";
}

void BM_WebPagePlanInlines(benchmark::State& state) { plan(state, inlinesPage()); }
BENCHMARK(BM_WebPagePlanInlines)->Unit(benchmark::kMillisecond);

// Its beginning, as planned for its first screen.
void BM_WebPagePlanInlinesBeginning(benchmark::State& state) {
  const std::string html = inlinesPage();
  const std::string_view beginning = std::string_view(html).substr(0, ui::webPageBeginningBytes(html.size(), 568));
  for (auto _ : state) benchmark::DoNotOptimize(ui::planWebPageBeginning(beginning, "http://127.0.0.1/"));
}
BENCHMARK(BM_WebPagePlanInlinesBeginning)->Unit(benchmark::kMillisecond);

// One part of it laid out (its first screen is some twenty).
void BM_WebPagePartInlines(benchmark::State& state) {
  auto plan = std::make_shared<const ui::WebPagePlan>(ui::planWebPage(inlinesPage(), "http://127.0.0.1/"));
  ui::WebPageLayoutInputs inputs{plan, std::make_shared<ui::WebPageResources>(),
                                 std::make_shared<ui::WebTextWidths>(), ui::makeWebLayoutContext()};
  std::size_t index = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui::WebPagePart::layOut(inputs, index, 320, {320, 568}));
    index = index % (plan->parts.size() - 1) + 1;
  }
}
BENCHMARK(BM_WebPagePartInlines)->Unit(benchmark::kMillisecond);

}  // namespace
