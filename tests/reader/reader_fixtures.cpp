/*
 * Builds code pictures for the reader tests by running external encoders into a temporary
 * directory and reading their output back. QR codes are loaded from the PNG that qrencode writes.
 * Linear codes are redrawn here from the bar widths that barcode lists in its SVG. page draws
 * placed pictures on a white canvas, and frame turns that page into a camera pixel buffer. A tool
 * that cannot run or exits badly is recorded as a test failure rather than stopping the test.
 */
#include "tests/reader/reader_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "platform/device/pixel_buffer_conversions.h"
#include "platform/graphics/context.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::reader::testing {

namespace g = platform::graphics;

namespace {

// Runs a tool to completion (bounded); false when it could not run.
bool runTool(const std::vector<std::string>& argv) {
  std::string error;
  auto process = courier::testing::Subprocess::spawn(argv, {}, &error);
  if (!process) {
    ADD_FAILURE() << argv[0] << ": " << error;
    return false;
  }
  // The tool is polled every 5 ms for at most 30 s. Only an exit status of 0 from stop() counts as
  // success.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (process->isRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return process->stop() == 0;
}

}  // namespace

g::Image qrCodeImage(const std::string& text, int module, bool eightBit) {
  courier::testing::TempDir dir;
  const std::string path = dir.file("code.png");
  // "-s" gives the pixels per module and "-m 2" a margin of two modules.
  std::vector<std::string> argv = {"qrencode", "-o", path, "-s", std::to_string(module), "-m", "2"};
  if (eightBit) argv.push_back("-8");
  argv.push_back(text);
  EXPECT_TRUE(runTool(argv)) << "qrencode failed for " << text;
  // The file is read while the TempDir that holds it is still in scope.
  return g::Image::fromFile(path);
}

g::Image barcodeImage(const std::string& text, const std::string& encoding, int module, int height) {
  courier::testing::TempDir dir;
  const std::string path = dir.file("code.svg");
  EXPECT_TRUE(runTool({"barcode", "-b", text, "-e", encoding, "-S", "-n", "-o", path}));
  // GNU barcode names the widths in a comment: space first, then bar, ...
  // (letters stand for taller guard bars of width letter - 'a' + 1).
  std::smatch match;
  const std::string svg = courier::testing::readFile(path);
  if (!std::regex_search(svg, match, std::regex("space first\\): ([0-9a-z+]+)"))) {
    ADD_FAILURE() << "no bar widths in barcode's output for " << text;
    return {};
  }
  std::vector<int> widths;
  for (char c : match[1].str()) {
    // Digits are their own width, letters give letter - 'a' + 1, and '+' is skipped, so "3b1"
    // gives widths 3, 2, 1.
    if (c >= '0' && c <= '9') widths.push_back(c - '0');
    if (c >= 'a' && c <= 'z') widths.push_back(c - 'a' + 1);
  }
  int modules = 0;
  for (int w : widths) modules += w;
  // Ten quiet modules go on each side: 95 modules at module 3 make a picture (95 + 20) * 3 = 345
  // pixels wide.
  const int quiet = 10;
  g::Context context(g::Size{double((modules + 2 * quiet) * module), double(height)}, 1.0, true);
  context.setFillColor(g::Color{1, 1, 1, 1});
  context.fillRect({{0, 0}, context.size()});
  context.setFillColor(g::Color{0, 0, 0, 1});
  int x = quiet;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Widths alternate space then bar, so only odd indices are filled. x counts modules from the
    // left quiet zone.
    if (i % 2 == 1) context.fillRect({{double(x * module), 0}, {double(widths[i] * module), double(height)}});
    x += widths[i];
  }
  return context.makeImage();
}

g::Image page(const std::vector<Placed>& pictures, int width, int height) {
  g::Context context(g::Size{double(width), double(height)}, 1.0, true);
  context.setFillColor(g::Color{1, 1, 1, 1});
  context.fillRect({{0, 0}, context.size()});
  // Antialiasing is off, so pictures keep hard module edges with no blended pixels.
  context.setShouldAntialias(false);
  for (const auto& placed : pictures) context.drawImage(placed.image, placed.origin);
  return context.makeImage();
}

std::shared_ptr<platform::device::PixelBuffer> frame(const std::vector<Placed>& pictures, int width, int height) {
  return platform::device::pixelBufferFromImage(page(pictures, width, height));
}

}  // namespace courier::reader::testing
