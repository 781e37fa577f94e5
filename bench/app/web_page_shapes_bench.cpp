// Time and memory of hostile page shapes in a web view on the headless
// display, one shape per process so that the peak is that shape's:
//
//   courier_web_shapes_bench <shape> [visits=2] [patience=120]
//
// Shapes: brs (one paragraph of 8,000 <br>, some 6.7 MB), sheets (six
// linked 8 MB stylesheets), selectors, empty-rules, nested-not and
// nested-media (a <style> of 250,000 selectors, 125,000 empty rules, 2,000
// rules of 40 nested :not() or 8,000 nested @media blocks in front of 200
// paragraphs), stray-ends (200,000 `<div></b>`), head-style (a 2 MB <style> in front of 1 MB of
// paragraphs), open-inline (200 <b> left open around 10,000 paragraphs),
// paragraph (one 4 MB paragraph), inlines (200,000 <b> in one paragraph),
// empty-blocks (200,000 empty blocks with margins), deep (300 nested divs
// with text after them), wrapped (1 MB of paragraphs in one wrapper),
// table (a 4 MB table of three-cell rows), numbered (a 4 MB numbered list).
// The page is opened `visits` times, each time left (Back) as soon as its
// first screen is drawn; prints per visit the seconds from the last byte to
// the first laid-out screen and to every part measured (or "unsettled"
// after `patience` seconds), the longest main-loop stall, and the resident
// memory at the peak, after the first Back and after the last.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench/app/phone_screen.h"
#include "bench/app/process_memory.h"
#include "platform/base/app_folders.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/content_views/web/web_page_loader.h"
#include "platform/ui/content_views/web/web_view.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;

using courier::bench::peakResidentMB;
using courier::bench::residentMB;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool runUntil(const std::function<bool()>& condition, double seconds) {
  return platform::threads::RunLoop::main().runUntil(condition, seconds);
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Stylesheets requested and their bytes served, up to where each load's
// limit cut them.
std::size_t requests = 0;
std::size_t bytesServed = 0;

// Stylesheets served from memory on a later turn of the main loop.
class MemoryLoader : public ui::WebPageLoader {
 public:
  explicit MemoryLoader(std::shared_ptr<std::map<std::string, std::string>> files) : files_(std::move(files)) {}
  ~MemoryLoader() override { *alive_ = false; }
  void load(const std::string& url, Completion completion) override {
    ++requests;
    platform::threads::DispatchQueue::main()->async([alive = alive_, files = files_, url, completion,
                                                     limit = bodyLimit()] {
      if (!*alive) return;
      auto it = files->find(url);
      const std::size_t size = it == files->end() ? 0 : it->second.size();
      bytesServed += std::min(size, limit);
      if (size > limit) {
        completion(std::nullopt, platform::base::Error(ui::kWebViewErrorDomain, ui::kWebViewErrorPageTooLarge, url));
        return;
      }
      completion(ui::WebPageResponse{url, it == files->end() ? 404 : 200, "text/css", "",
                                     it == files->end() ? std::string() : it->second},
                 std::nullopt);
    });
  }
  void cancel() override { *alive_ = false; }

 private:
  std::shared_ptr<std::map<std::string, std::string>> files_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct Shape {
  std::string html;
  std::map<std::string, std::string> files;
  std::string firstWords;  // shown on the first screen
};

std::optional<Shape> makeShape(const std::string& name) {
  Shape shape;
  const std::string head = "<html><head><meta charset=\"utf-8\"><title>t</title>";
  if (name == "brs") {
    std::string line = "第1条 " + repeated("请仔细阅读本协议条款的内容并妥善保管您的账号与密码", 11) + "<br>\n";
    shape.html = head + "</head><body><p>" + repeated(line, 8000) + "</p></body></html>";
    shape.firstWords = "第1条";
  } else if (name == "sheets") {
    shape.html = head;
    for (int i = 0; i < 6; ++i) {
      const std::string url = "http://127.0.0.1/s" + std::to_string(i) + ".css";
      shape.html += "<link rel=stylesheet href=\"" + url + "\">";
      std::string css;
      for (int rule = 0; css.size() < 8u * 1000 * 1000; ++rule) css += ".c" + std::to_string(rule) + "{color:red}\n";
      shape.files[url] = std::move(css);
    }
    shape.html += "</head><body><p>first words</p></body></html>";
    shape.firstWords = "first words";
  } else if (name == "selectors" || name == "empty-rules" || name == "nested-not" || name == "nested-media") {
    // Style text of many small items, each within every byte limit.
    std::string css;
    if (name == "selectors") css = repeated("p,", 250 * 1000) + "p{color:red}";
    if (name == "empty-rules") css = repeated("p{}", 500 * 1000 / 4);
    if (name == "nested-not") css = repeated(repeated(":not(", 40) + "p" + repeated(")", 40) + "{color:red}", 2000);
    if (name == "nested-media") css = repeated("@media all{", 8000) + "p{color:red}" + repeated("}", 8000);
    shape.html = head + "<style>" + css + "</style></head><body><p>first words</p>" +
                 repeated("<p>" + repeated("协议条款的内容", 4) + "</p>\n", 200) + "</body></html>";
    shape.firstWords = "first words";
  } else if (name == "stray-ends") {
    // Too deep to lay out: shown as its text.
    shape.html = head + "</head><body><p>first words</p>" + repeated("<div></b>", 200000) + "deep</body></html>";
    shape.firstWords = "first words";
  } else if (name == "head-style") {
    std::string css;
    for (int rule = 0; css.size() < 2u * 1000 * 1000; ++rule) css += ".c" + std::to_string(rule) + "{color:red}\n";
    shape.html = head + "<style>" + css + "</style></head><body>" +
                 repeated("<p>第1段 " + repeated("协议条款的内容", 30) + "</p>\n", 1000 * 1000 / 640) +
                 "</body></html>";
    shape.firstWords = "第1段";
  } else if (name == "open-inline") {
    std::string open;
    for (int i = 0; i < 200; ++i) open += "<b>";
    shape.html = head + "</head><body>" + open + "first words" + repeated("<p>x", 10000) + "</body></html>";
    shape.firstWords = "first words";
  } else if (name == "paragraph") {
    shape.html = head + "</head><body><p>first words " + repeated("ab ", 1400 * 1000) + "</p></body></html>";
    shape.firstWords = "first words";
  } else if (name == "inlines") {
    shape.html = head + "</head><body><p>first words " + repeated("<b>x</b>", 200000) + "</p></body></html>";
    shape.firstWords = "first words";
  } else if (name == "empty-blocks") {
    shape.html = head + "</head><body><p>first words</p>" + repeated("<p style='margin:5px'></p>", 200000) +
                 "<p>last words</p></body></html>";
    shape.firstWords = "first words";
  } else if (name == "deep") {
    shape.html = head + "</head><body><p>first words</p>" + repeated("<div>", 300) + "deep" +
                 repeated("</div>", 300) + "<p>after</p></body></html>";
    shape.firstWords = "first words";
  } else if (name == "wrapped") {
    std::string paragraph = "<p>第1节 " + repeated("请仔细阅读本协议条款的内容，并妥善保管您的账号与密码。", 11) + "</p>\n";
    shape.html = head + "<style>.page{max-width:800px;margin:0 auto;padding:12px 16px}</style></head>"
                 "<body><div class=\"page\">" + repeated(paragraph, 1024 * 1024 / paragraph.size()) +
                 "</div></body></html>";
    shape.firstWords = "第1节";
  } else if (name == "table") {
    const std::string row = "<tr><td>第1行</td><td>" + repeated("协议条款的内容", 4) + "</td><td>ab cd ef</td></tr>\n";
    shape.html = head + "</head><body><table border=1><tr><td>first words</td></tr>\n" +
                 repeated(row, 4u * 1000 * 1000 / row.size()) + "</table></body></html>";
    shape.firstWords = "first words";
  } else if (name == "numbered") {
    const std::string item = "<li>第1项 " + repeated("协议条款的内容", 4) + " ab cd ef</li>\n";
    shape.html = head + "</head><body><ol><li>first words</li>\n" + repeated(item, 4u * 1000 * 1000 / item.size()) +
                 "</ol></body></html>";
    shape.firstWords = "first words";
  } else {
    return std::nullopt;
  }
  return shape;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "";
  const int visits = argc > 2 ? std::atoi(argv[2]) : 2;
  const double patience = argc > 3 ? std::atof(argv[3]) : 120;
  auto shape = makeShape(name);
  if (!shape) {
    std::fprintf(stderr,
                 "usage: %s brs|sheets|selectors|empty-rules|nested-not|nested-media|stray-ends|head-style|"
                 "open-inline|paragraph|inlines|empty-blocks|deep|wrapped|table|numbered [visits] [patience]\n",
                 argv[0]);
    return 2;
  }
  courier::testing::TempDir home{"courier-web-shapes-bench"};
  platform::base::AppFolders::setHomeForTesting(home.path());
  auto files = std::make_shared<std::map<std::string, std::string>>(std::move(shape->files));
  ui::setWebPageLoaderFactory([files] { return std::make_unique<MemoryLoader>(files); });
  courier::bench::PhoneScreen screen;
  auto& display = screen.display;
  auto& root = screen.root;
  const double before = residentMB();
  std::printf("%s: page of %zu bytes, %zu stylesheets\n", name.c_str(), shape->html.size(), files->size());
  double afterFirst = 0;
  for (int visit = 1; visit <= visits; ++visit) {
    auto last = std::make_shared<Clock::time_point>(Clock::now());
    auto longest = std::make_shared<double>(0);
    auto timer = platform::threads::Timer::scheduled(0.005, true, [last, longest](platform::threads::Timer&) {
      *longest = std::max(*longest, secondsSince(*last));
      *last = Clock::now();
    });
    auto web = ui::View::create<ui::WebView>({{0, 64}, {320, 504}});
    root->view()->addSubview(web);
    const auto start = Clock::now();
    web->loadHTMLString(shape->html, "http://127.0.0.1/page.html");
    const bool shown = runUntil(
        [&] {
          display.settle();
          return !web->isLoading() && web->textInSight().find(shape->firstWords) != std::string::npos;
        },
        patience);
    const double firstScreen = secondsSince(start);
    const bool settled = shown && runUntil([&] { return !web->isLayingOutText(); }, patience);
    const double measured = secondsSince(start);
    timer->invalidate();
    const std::size_t textBytes = web->pageText().size();
    const double shownMB = residentMB();
    web->removeFromSuperview();
    web.reset();
    display.settle();
    // What the view's worker still has to drop or take apart.
    const auto leaving = Clock::now();
    runUntil([&] { return secondsSince(leaving) > 2.0; }, 5);
    if (visit == 1) afterFirst = residentMB();
    std::printf("visit %d: first screen %s after %.3f s, every part measured %s after %.2f s, text %zu bytes, "
                "longest main loop stall %.3f s, resident %.1f MB shown, %.1f MB after Back\n",
                visit, shown ? "shown" : "NOT SHOWN", firstScreen, settled ? "" : "UNSETTLED", measured, textBytes,
                *longest, shownMB, residentMB());
    std::fflush(stdout);
  }
  std::printf("resident %.1f MB before, peak %.1f MB, after the first visit %.1f MB, after the last %.1f MB\n", before,
              peakResidentMB(), afterFirst, residentMB());
  std::printf("%zu stylesheet requests, %.1f MB served\n", requests, static_cast<double>(bytesServed) / 1e6);
  ui::setWebPageLoaderFactory({});
  return 0;
}
