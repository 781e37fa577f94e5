// One frame of animated pictures in a web page, on the headless display at
// 375 x 667 and scale 2: a screen of Chinese text with twelve animated GIFs
// of 60 x 40 in sight, each frame change of all of them redrawn and the
// screen composited. "Pictures" redraws only the pictures' rectangles, as
// the web view does; "WholeCanvas" marks the whole canvas each frame, as a
// view without partial redraws would. Page faults are counted per frame:
// a frame that takes fresh memory shows them.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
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

namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;
namespace threads = platform::threads;

int appendGif(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
  return n;
}

// Three striped frames of 100 ms, looping for ever.
std::string stripedGIF(int width, int height) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendGif, &error);
  GifColorType colours[4] = {{230, 40, 40}, {40, 180, 60}, {40, 80, 230}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  const GifByteType loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType forever[] = {1, 0, 0};
  EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(gif, sizeof loop, loop);
  EGifPutExtensionBlock(gif, sizeof forever, forever);
  EGifPutExtensionTrailer(gif);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int frame = 0; frame < 3; ++frame) {
    GraphicsControlBlock control{};
    control.DelayTime = 10;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(EGifGCBToExtension(&control, extension)), extension);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) line[x] = static_cast<GifPixelType>((x / 10 + y / 10 + frame) % 3);
      EGifPutLine(gif, line.data(), width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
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
