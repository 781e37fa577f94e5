// What a screen reader's questions about single characters of a web page
// cost on hostile pages, on the headless display: the box of a character,
// of the whole node, and the character at a point, asked of the web view
// as the accessibility bridge asks it (the bus's own round trip left out).
//
//   courier_web_glyphs_bench <shape> [queries=2000]
//
// Shapes: words (one paragraph of 500 KB of Latin and Chinese words), word
// (one paragraph that is a single 500 KB word), links (100,000 links in one
// paragraph). Prints the time of the first question (which finds the
// node's lines and words in its part) and the median and worst time of
// each kind of question after it, over characters and points spread over
// the node's laid-out lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/app/phone_screen.h"
#include "platform/base/app_folders.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/content_views/web/web_view.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ui = platform::ui;
namespace g = platform::graphics;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

std::string pageOf(const std::string& shape) {
  const std::string head = "<html><head><meta charset=\"utf-8\"><title>t</title></head><body><p>";
  const std::string tail = "</p></body></html>";
  if (shape == "words") return head + repeated("Wide mill 请仔细阅读本协议条款 ", 500 * 1000) + tail;
  if (shape == "word") return head + repeated("Wim", 500 * 1000) + tail;
  if (shape == "links") {
    std::string links;
    for (int i = 0; i < 100000; ++i) links += "<a href=\"#l" + std::to_string(i) + "\">" + std::to_string(i) + "</a> ";
    return head + links + tail;
  }
  return {};
}

struct Times {
  std::vector<double> ms;
  std::size_t answered = 0;
  void report(const char* what) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("  %-22s median %.4f ms, worst %.4f ms (%zu answered of %zu)\n", what, ms[ms.size() / 2], ms.back(),
                answered, ms.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string shape = argc > 1 ? argv[1] : "";
  const int queries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const std::string html = pageOf(shape);
  if (html.empty()) {
    std::fprintf(stderr, "usage: %s words|word|links [queries]\n", argv[0]);
    return 2;
  }
  courier::testing::TempDir home{"courier-web-glyphs-bench"};
  platform::base::AppFolders::setHomeForTesting(home.path());
  courier::bench::PhoneScreen screen;
  auto web = ui::View::create<ui::WebView>({{0, 64}, {320, 504}});
  screen.root->view()->addSubview(web);
  web->loadHTMLString(html, "http://127.0.0.1/page.html");
  if (!platform::threads::RunLoop::main().runUntil(
          [&] {
            screen.display.settle();
            return !web->isLoading() && !web->isLayingOutText();
          },
          300)) {
    std::fprintf(stderr, "the page did not settle\n");
    return 1;
  }
  const auto outline = web->pageOutline();
  if (!outline || outline->nodes.empty()) return 1;
  const std::size_t node = 0;  // the paragraph
  std::printf("%s: page of %zu bytes, %zu outline nodes, node text %zu bytes\n", shape.c_str(), html.size(),
              outline->nodes.size(), outline->nodes[node].text.size());

  auto start = Clock::now();
  const auto lines = web->outlineNodeLines(node);
  const double linesFound = millisecondsSince(start);
  start = Clock::now();
  (void)web->outlineTextBox(node, 0, 1);
  std::printf("  first question: lines and words found in %.3f ms, then the box in %.3f ms; %zu lines laid out\n",
              linesFound, millisecondsSince(start), lines.size());
  if (lines.empty()) {
    const auto frame = web->outlineNodeFrame(node);
    std::printf("  no lines; frame %s, node part %zu, tag %s, first child lines %zu\n", frame ? "yes" : "no",
                outline->nodes[node].part, outline->nodes[node].tag.c_str(), web->outlineNodeLines(1).size());
    return 1;
  }
  // Through the start of the last line laid out, or the whole text when
  // it is one line.
  const std::string& text = outline->nodes[node].text;
  const auto codePoints = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  const std::size_t shownEnd = lines.size() > 1 ? lines.back().start : codePoints;

  Times character, whole, point;
  for (int i = 0; i < queries; ++i) {
    const std::size_t at = shownEnd * static_cast<std::size_t>(i) / static_cast<std::size_t>(queries);
    start = Clock::now();
    character.answered += web->outlineTextBox(node, at, at + 1).has_value();
    character.ms.push_back(millisecondsSince(start));
    const g::Rect& line = lines[lines.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(queries)].box;
    start = Clock::now();
    point.answered +=
        web->outlineTextOffsetAt(node, {g::minX(line) + line.size.width * (i % 7) / 7.0, g::midY(line)}).has_value();
    point.ms.push_back(millisecondsSince(start));
    if (i % 20 == 0) {
      start = Clock::now();
      whole.answered += web->outlineTextBox(node, 0, shownEnd).has_value();
      whole.ms.push_back(millisecondsSince(start));
    }
  }
  character.report("character box");
  point.report("character at a point");
  whole.report("box of all shown text");
  return 0;
}
