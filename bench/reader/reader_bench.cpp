// The reader's per-frame cost over bare zbar. Both sides scan the same
// 640x480 luma plane in place with the reader's configuration (x and y
// density 3); "cache" runs keep zbar's inter-frame cache on as the reader
// does (a code in view is reported once), "every frame" runs switch it off
// so that each frame yields a result that travels to the delegate on the
// main thread. Run: build/default/bench/reader/courier_reader_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/device/pixel_buffer_conversions.h"
#include "platform/graphics/context.h"
#include "platform/threads/run_loop.h"
#include "reader/bc_capture_reader.h"

namespace {

namespace g = platform::graphics;
namespace device = platform::device;
using courier::reader::BCCaptureDelegate;
using courier::reader::BCCaptureReader;
using courier::reader::BCCVImage;

// A 640x480 frame with one QR code made by qrencode.
std::shared_ptr<device::PixelBuffer> qrFrame() {
  static const std::shared_ptr<device::PixelBuffer> frame = [] {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("reader_bench_" + std::to_string(::getpid()) + ".png")).string();
    const std::string command = "qrencode -s 4 -m 2 -o '" + path + "' 'CAB-20261212-0042'";
    if (std::system(command.c_str()) != 0) return std::shared_ptr<device::PixelBuffer>();
    const g::Image code = g::Image::fromFile(path);
    std::filesystem::remove(path);
    g::Context context(g::Size{640, 480}, 1.0, true);
    context.setFillColor(g::Color{1, 1, 1, 1});
    context.fillRect({{0, 0}, {640, 480}});
    context.drawImage(code, g::Point{250, 170});
    return device::pixelBufferFromImage(context.makeImage());
  }();
  return frame;
}

class CountingDelegate : public BCCaptureDelegate {
 public:
  void captureReaderDidReadNewSymbolsFromImage(BCCaptureReader&, const std::shared_ptr<BCCVImage>& image) override {
    if (auto symbols = image->symbols()) found += symbols->count();
  }
  long found = 0;
};

void configure(zbar::zbar_image_scanner_t* scanner, bool cache) {
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, 3);
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, 3);
  zbar::zbar_image_scanner_enable_cache(scanner, cache ? 1 : 0);
}

void BM_BareZbar(benchmark::State& state) {
  const bool cache = state.range(0) != 0;
  auto frame = qrFrame();
  if (!frame) return state.SkipWithError("qrencode is missing");
  frame->lockBaseAddress(device::kPixelBufferLockReadOnly);
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  configure(scanner, cache);
  zbar::zbar_image_t* image = zbar::zbar_image_create();
  zbar::zbar_image_set_format(image, 0x30303859);  // "Y800"
  zbar::zbar_image_set_size(image, 640, 480);
  zbar::zbar_image_set_data(image, frame->baseAddressOfPlane(0), 640 * 480, nullptr);
  long found = 0;
  for (auto _ : state) {
    if (zbar::zbar_scan_image(scanner, image) > 0) {
      for (auto s = zbar::zbar_symbol_set_first_symbol(zbar::zbar_image_scanner_get_results(scanner)); s != nullptr;
           s = zbar::zbar_symbol_next(s)) {
        ++found;
      }
    }
  }
  zbar::zbar_image_destroy(image);
  zbar::zbar_image_scanner_destroy(scanner);
  frame->unlockBaseAddress(device::kPixelBufferLockReadOnly);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["symbols"] = double(found);
}

void BM_ReaderPath(benchmark::State& state) {
  const bool cache = state.range(0) != 0;
  auto frame = qrFrame();
  if (!frame) return state.SkipWithError("qrencode is missing");
  auto reader = BCCaptureReader::create();
  reader->setEnableCache(cache);
  auto delegate = std::make_shared<CountingDelegate>();
  reader->setCaptureDelegate(delegate);
  reader->setEnableReader(true);
  device::SampleBuffer sample;
  sample.imageBuffer = frame;
  auto& mainLoop = platform::threads::RunLoop::main();
  for (auto _ : state) {
    reader->captureOutputDidOutputSampleBuffer(*reader->captureOutput(), sample);
    mainLoop.runUntilIdle();  // the delegate takes the result, freeing the next frame
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["symbols"] = double(delegate->found);
}

BENCHMARK(BM_BareZbar)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReaderPath)->ArgName("cache")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
