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
// table (a 4 MB table of three-cell rows), numbered (a 4 MB numbered list),
// animated (30 animated GIFs in sight, out of phase: also the CPU taken
// while they play for 5 s, frames composited at up to 60 a second; and
// animated-fastest, animated-others: the fastest of them alone, the others
// without it; animated-text: all of them followed by 200 Chinese paragraphs),
// pictures (80 screenshots of 640 x 480 between paragraphs, the page
// scrolled through to its end before it is left).
// The page is opened `visits` times, each time left (Back) as soon as its
// first screen is drawn; prints per visit the seconds from the last byte to
// the first laid-out screen, to that screen full (the parts measured reach
// past the view's bottom) and to every part measured (or "unsettled"
// after `patience` seconds), the longest main-loop stall, and the resident
// memory at the peak, after the first Back and after the last.
#include <sys/resource.h>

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
#include "platform/graphics/context.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/timer.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_page_loader.h"
#include "platform/ui/content_views/web/web_page_process_client.h"
#include "platform/ui/content_views/web/web_view.h"
#include "tests/support/animated_gif.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;

using courier::bench::peakResidentMB;
using courier::bench::residentMB;

// User and system CPU time of the process so far.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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

// Stylesheets and pictures served from memory on a later turn of the main loop.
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
      const bool css = url.ends_with(".css");
      completion(ui::WebPageResponse{url, it == files->end() ? 404 : 200, css ? "text/css" : "image/*", "",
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
  // Once shown: the CPU the process takes while the page stays on screen
  // this long, frames drawn as a display draws them; and whether the page
  // is scrolled through to its end before it is left.
  double watchSeconds = 0;
  bool scrollThrough = false;
};

// A GIF of `frames` frames of `delayCs` hundredths of a second each, looping
// for ever, its stripes moving a step a frame.
std::string movingStripes(int width, int height, int frames, int delayCs) {
  return courier::testing::animatedGIF(width, height, std::vector<int>(static_cast<std::size_t>(frames), delayCs), 0,
                                       [](int frame, int x, int y) { return (x / 6 + y / 6 + frame) % 3; });
}

// A screenshot-like PNG of a manual: flat panels, a title bar and text-like
// rows, different for each `seed`.
std::string screenshotPNG(int width, int height, int seed) {
  platform::graphics::Context context({static_cast<double>(width), static_cast<double>(height)}, 1);
  context.setFillColor(platform::graphics::Color{0.93, 0.93, 0.95, 1});
  context.fillRect(platform::graphics::makeRect(0, 0, width, height));
  context.setFillColor(platform::graphics::Color{0.2, 0.3, 0.5 + 0.005 * (seed % 80), 1});
  context.fillRect(platform::graphics::makeRect(0, 0, width, 28));
  context.setFillColor(platform::graphics::Color{0.3, 0.3, 0.3, 1});
  for (int row = 40; row + 10 < height; row += 18) {
    context.fillRect(platform::graphics::makeRect(16, row, 60 + (row * 7 + seed * 13) % (width - 80), 8));
  }
  const auto png = context.makeImage().encodePNG();
  return std::string(png.begin(), png.end());
}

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
  } else if (name == "animated" || name == "animated-fastest" || name == "animated-others" ||
             name == "animated-text") {
    // Thirty animated pictures of 60 x 40 in a grid (all in sight), the
    // first's frames of 20 ms, the others' of 40 to 110 ms, out of phase;
    // or only the first, or only the others; or all with 200 paragraphs of
    // Chinese after them, which a frame of theirs should not cost.
    shape.html = head + "<style>img{margin:2px}</style></head><body><p>first words</p><p>";
    for (int i = name == "animated-others" ? 1 : 0; i < (name == "animated-fastest" ? 1 : 30); ++i) {
      const std::string url = "http://127.0.0.1/a" + std::to_string(i) + ".gif";
      shape.files[url] = movingStripes(60, 40, 3 + i % 4, i == 0 ? 2 : 4 + (i * 7) % 8);
      shape.html += "<img src=\"" + url + "\" width=60 height=40>";
    }
    shape.html += "</p>";
    if (name == "animated-text") {
      for (int i = 0; i < 200; ++i) shape.html += "<p>" + repeated("请按照图中所示设置服务器的网络与账号。", 3) + "</p>";
    }
    shape.html += "</body></html>";
    shape.firstWords = "first words";
    shape.watchSeconds = 5;
  } else if (name == "pictures") {
    // A manual of 80 screenshots of 640 x 480 between paragraphs.
    shape.html = head + "</head><body><p>first words</p>";
    for (int i = 0; i < 80; ++i) {
      const std::string url = "http://127.0.0.1/shot" + std::to_string(i) + ".png";
      shape.files[url] = screenshotPNG(640, 480, i);
      shape.html += "<p>第" + std::to_string(i) + "步 " + repeated("请按照图中所示设置服务器的网络与账号。", 4) +
                    "</p><p><img src=\"" + url + "\" alt=\"shot\"></p>\n";
    }
    shape.html += "</body></html>";
    shape.firstWords = "first words";
    shape.scrollThrough = true;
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
                 "open-inline|paragraph|inlines|empty-blocks|deep|wrapped|table|numbered|animated|"
                 "animated-fastest|animated-others|pictures [visits] [patience]\n",
                 argv[0]);
    return 2;
  }
  courier::testing::TempDir home{"courier-web-shapes-bench"};
  platform::base::AppFolders::setHomeForTesting(home.path());
  auto files = std::make_shared<std::map<std::string, std::string>>(std::move(shape->files));
  ui::setWebPageLoaderFactory([files] { return std::make_unique<MemoryLoader>(files); });
  courier::bench::PhoneScreen screen;
  auto& display = screen.display;
  // As the application does once it has launched. A person opens a page
  // later than its page process is ready: the time it takes is printed
  // (a page opened sooner waits for the rest of it).
  const auto launched = Clock::now();
  ui::WebView::preparePageProcess();
  const bool ready = runUntil([] { return ui::WebPageProcess::isSpareReady(); }, patience);
  std::printf("page process %s %.3f s after launch\n", ready ? "ready" : "NOT READY", secondsSince(launched));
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
    // Full once the parts measured reach past the view's bottom (or all are).
    const bool full = shown && runUntil(
        [&] {
          display.settle();
          return !web->isLayingOutText() ||
                 web->scrollView()->contentSize().height >= web->bounds().size.height;
        },
        patience);
    const double fullScreen = secondsSince(start);
    const bool settled = shown && runUntil([&] { return !web->isLayingOutText(); }, patience);
    const double measured = secondsSince(start);
    timer->invalidate();
    if (shape->scrollThrough) {
      // Every picture comes in and is drawn once, a screen at a time.
      runUntil([&] { return !web->isLoadingResources(); }, patience);
      auto* scroll = web->scrollView().get();
      for (double y = 0;; y += web->bounds().size.height) {
        const double end = std::max(0.0, scroll->contentSize().height - scroll->bounds().size.height);
        scroll->setContentOffset({0, std::min(y, end)});
        runUntil([&] { display.settle(); return !web->isLayingOutText(); }, patience);
        display.settle();
        display.render();
        if (y >= end) break;
      }
    }
    if (shape->watchSeconds > 0) {
      // Frames as a display draws them, at most 60 a second, for as long as
      // the page is watched.
      auto frames = platform::threads::Timer::scheduled(1.0 / 60, true, [&display](platform::threads::Timer&) {
        display.render();
      });
      const double cpuBefore = cpuSeconds();
      const auto watchStart = Clock::now();
      runUntil([&] { return secondsSince(watchStart) >= shape->watchSeconds; }, shape->watchSeconds + 5);
      const double watched = secondsSince(watchStart);
      frames->invalidate();
      std::printf("visit %d: shown for %.1f s, CPU %.1f %% of a core\n", visit, watched,
                  100 * (cpuSeconds() - cpuBefore) / watched);
    }
    const std::size_t textBytes = web->pageText().size();
    const double shownMB = residentMB();
    web->removeFromSuperview();
    web.reset();
    display.settle();
    // What the view's worker still has to drop or take apart.
    const auto leaving = Clock::now();
    runUntil([&] { return secondsSince(leaving) > 2.0; }, 5);
    if (visit == 1) afterFirst = residentMB();
    std::printf("visit %d: first screen %s after %.3f s, %s after %.3f s, every part measured %s after %.2f s, "
                "text %zu bytes, longest main loop stall %.3f s, resident %.1f MB shown, %.1f MB after Back "
                "(%.1f MB of it from malloc; %.1f MB private, %.1f MB of files; malloc keeps %.1f MB free)\n",
                visit, shown ? "shown" : "NOT SHOWN", firstScreen, full ? "full" : "NOT FULL", fullScreen,
                settled ? "" : "UNSETTLED", measured, textBytes,
                *longest, shownMB, residentMB(), courier::bench::inUseMB(), courier::bench::residentOfKindMB("RssAnon:"),
                courier::bench::residentOfKindMB("RssFile:"), courier::bench::heapFreeMB());
    std::fflush(stdout);
  }
  std::printf("resident %.1f MB before, peak %.1f MB, after the first visit %.1f MB, after the last %.1f MB\n", before,
              peakResidentMB(), afterFirst, residentMB());
  std::printf("%zu stylesheet requests, %.1f MB served\n", requests, static_cast<double>(bytesServed) / 1e6);
  ui::setWebPageLoaderFactory({});
  return 0;
}
