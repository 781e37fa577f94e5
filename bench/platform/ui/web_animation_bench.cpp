// One frame of animated pictures in a web page, on the headless display at
// 375 x 667 and scale 2: a screen of Chinese text with twelve animated GIFs
// of 60 x 40 in sight, each frame change of all of them redrawn and the
// screen composited. "Pictures" redraws only the pictures' rectangles, as
// the web view does; "WholeCanvas" marks the whole canvas each frame, as a
// view without partial redraws would. Page faults are counted per frame:
// a frame that takes fresh memory shows them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_page_loader.h"
#include "platform/ui/content_views/web/web_view.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/window.h"
#include "tests/support/animated_gif.h"

namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;
namespace threads = platform::threads;

// Three striped frames of 100 ms, looping for ever.
std::string stripedGIF(int width, int height) {
  return courier::testing::animatedGIF(width, height, {10, 10, 10}, 0,
                                       [](int frame, int x, int y) { return (x / 10 + y / 10 + frame) % 3; });
}

// Answers from memory on a later turn of the main loop.
class MemoryLoader : public ui::WebPageLoader {
 public:
  explicit MemoryLoader(std::shared_ptr<const std::map<std::string, std::string>> files) : files_(std::move(files)) {}
  void load(const std::string& url, Completion completion) override {
    auto it = files_->find(url);
    ui::WebPageResponse response{url, it == files_->end() ? 404 : 200, "image/gif", "",
                                 it == files_->end() ? std::string() : it->second};
    threads::DispatchQueue::main()->async([response, completion] { completion(response, std::nullopt); });
  }
  void cancel() override {}

 private:
  std::shared_ptr<const std::map<std::string, std::string>> files_;
};

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct AnimatedPage {
  AnimatedPage() : display({375, 667}, 2) {
    auto files = std::make_shared<std::map<std::string, std::string>>();
    std::string html = "<body>";
    for (int i = 0; i < 12; ++i) {
      const std::string name = "http://127.0.0.1/spin" + std::to_string(i) + ".gif";
      (*files)[name] = stripedGIF(60, 40);
      html += "<p>快递员把包裹放进智能快递柜，收件人凭取件码取件。<img src=\"" + name + "\"></p>";
    }
    html += "</body>";
    ui::setWebPageLoaderFactory([files] { return std::make_unique<MemoryLoader>(files); });
    window = ui::View::create<ui::Window>();
    web = ui::View::create<ui::WebView>(g::makeRect(0, 0, 375, 667));
    window->addSubview(web);
    window->makeKeyAndVisible();
    web->loadHTMLString(html, "http://127.0.0.1/page.html");
    threads::RunLoop::main().runUntil(
        [&] { return !web->isLoading() && !web->isLoadingResources() && !web->isLayingOutText(); }, 60);
    display.settle();
    display.render();
  }
  ~AnimatedPage() {
    window->setHidden(true);
    web.reset();
    window.reset();
    ui::setWebPageLoaderFactory({});
    ui::Application::sharedApplication().resetForTesting();
  }
  // One frame: the clock moves by the pictures' delay, their timer redraws
  // them, and the screen is composited.
  void frame(bool wholeCanvas) {
    clock->advance(0.1);
    display.settle();
    if (wholeCanvas) {
      for (const auto& view : web->scrollView()->subviews()) view->setNeedsDisplay();
    }
    auto image = display.render();
    benchmark::DoNotOptimize(image);
  }

  threads::ScopedTestClock clock;
  ui::HeadlessDisplay display;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::WebView> web;
};

void runFrames(benchmark::State& state, bool wholeCanvas) {
  AnimatedPage page;
  for (int i = 0; i < 6; ++i) page.frame(wholeCanvas);  // the canvas's pictures made
  const long faultsBefore = minorFaults();
  for (auto _ : state) page.frame(wholeCanvas);
  state.counters["faults_per_frame"] =
      static_cast<double>(minorFaults() - faultsBefore) / static_cast<double>(state.iterations());
}

void BM_WebAnimationPictures(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_WebAnimationPictures)->Unit(benchmark::kMillisecond);

void BM_WebAnimationWholeCanvas(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_WebAnimationWholeCanvas)->Unit(benchmark::kMillisecond);

}  // namespace
