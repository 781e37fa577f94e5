// What deciding a page's line breaks costs before litehtml parses a part:
// the page's source written so that its lines break where a browser's may.
// "Chinese" is 1 MB of Chinese paragraphs with bold words, quotes, links
// and code among their punctuation; "LatinWithTags" 1 MB of English
// paragraphs with bold words and links (only the words that meet at tags
// are looked at); "LatinPlain" the same text without tags, for scale;
// "LatinWithCurlyQuotes" English whose quotes and dashes are not ASCII
// (every paragraph goes through the line-breaking rules).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/content_views/web/web_line_breaks.h"

namespace {

namespace ui = platform::ui;

std::string page(const std::string& paragraph) {
  std::string out;
  while (out.size() < (1 << 20)) out += paragraph;
  return out;
}

void writeBreaks(benchmark::State& state, const std::string& html) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::keepUnbreakableTextTogether(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}

void BM_WebLineBreaksChinese(benchmark::State& state) {
  writeBreaks(state, page("<p>收藏柜子、查看<b>包裹</b>。他说“<b>好的</b>”，见<a href=\"#x\">说明</a>，"
                          "用<code>apt-get</code>、<code>dpkg</code>等命令重发取件短信。</p>\n"));
}
BENCHMARK(BM_WebLineBreaksChinese)->Unit(benchmark::kMillisecond);

void BM_WebLineBreaksLatinWithTags(benchmark::State& state) {
  writeBreaks(state, page("<p>The parcel is <b>waiting</b> in locker 12, see <a href=\"#x\">the map</a>.</p>\n"));
}
BENCHMARK(BM_WebLineBreaksLatinWithTags)->Unit(benchmark::kMillisecond);

void BM_WebLineBreaksLatinPlain(benchmark::State& state) {
  writeBreaks(state, page("<p>The parcel is waiting in locker 12, see the map at the north gate.</p>\n"));
}
BENCHMARK(BM_WebLineBreaksLatinPlain)->Unit(benchmark::kMillisecond);

void BM_WebLineBreaksLatinWithCurlyQuotes(benchmark::State& state) {
  writeBreaks(state, page("<p>The parcel\u2019s \u201Clocker\u201D is 12 \u2014 see the map at the north gate.</p>\n"));
}
BENCHMARK(BM_WebLineBreaksLatinWithCurlyQuotes)->Unit(benchmark::kMillisecond);

}  // namespace
