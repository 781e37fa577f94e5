// The page process: where everything that reads a page's bytes and styles
// runs (its charset, the plan, gumbo and the text-only path, the outline,
// litehtml's styles, the layout of its parts and their drawing, recorded),
// so that a page that crashes, exhausts or stalls it costs the application
// nothing but the rest of that page (web_page_process_client.h ends it).
//
// It serves one page over one channel (a stream socket): each message is a
// frame of a 32-bit length, a 64-bit id (0: no answer wanted) and a body
// whose first byte says what it asks. The process's first frame, once it
// has warmed up, is an empty one of id 0: it is ready. Plans are made on a thread of their
// own, so that a large page's whole plan is made while the parts of its
// beginning are laid out; parts, stylesheets and pictures are taken in the
// order they come on another. Answers carry the id they answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::ui {

enum class WebPageMessage : std::uint8_t {
  // u32 plan id, page bytes, charset label, base URL, u64 bytes of its
  // beginning to plan (0: the whole page) -> u8 planned, the plan, the
  // charset it was read in, its text.
  Plan = 1,
  // u32 plan id, u64 part, i32 width, f64 viewport width and height, u8
  // shown -> the part's record (web_page_wire.h).
  LayOut = 2,
  // URL, style text. No answer.
  AddStylesheet = 3,
  // URL, i32 width and height in pixels, f64 scale. No answer.
  AddPicture = 4,
  // u32 plan id -> the parts to lay out again once a cut table's column
  // widths are known: u32 count, u64 each.
  PartsToLayOutAgain = 5,
  // u32 plan id. No answer.
  DropPlan = 6,
};

// The largest frame either side takes.
inline constexpr std::uint32_t kWebPageMaximumFrame = 256u * 1024 * 1024;

// Pages that name these words crash the page process, or make it take
// memory until its limit ends it, where the process was started with
// kWebPageTestHooksVariable set: tests show what a crash shows.
inline constexpr const char* kWebPageTestHooksVariable = "COURIER_WEB_PAGE_TEST_HOOKS";
inline constexpr const char* kWebPageTestCrashWord = "courier-page-process-crash-test";
inline constexpr const char* kWebPageTestExhaustWord = "courier-page-process-exhaust-test";

// Writes one frame; false when the channel is closed. With `deadline`
// (seconds), false too once the frame is not taken in that time.
bool writeWebPageFrame(int channel, std::uint64_t id, const std::string& body,
                       std::optional<double> deadline = std::nullopt);
// Reads one frame; none once the channel is closed or out of shape. The
// body of a frame whose id `keep` refuses is read past, not kept (the
// frame comes back with `kept` false and no body).
struct WebPageFrame {
  std::uint64_t id = 0;
  std::string body;
  bool kept = true;
};
std::optional<WebPageFrame> readWebPageFrame(int channel,
                                             const std::function<bool(std::uint64_t id)>& keep = nullptr);

// Serves the page process's channel until the other end closes it; the
// process's entry point (process/main.cpp), and the fuzz target's.
void runWebPageProcess(int channel);

}  // namespace platform::ui
