/*
 * Runs the page process's side of one stream channel, where page bytes are decoded, planned and
 * laid out away from the application. The main loop reads length-and-id frames and routes each by
 * its first body byte: plan requests go to one Lane and everything else to a second, so a long
 * plan never holds up parts, stylesheets or pictures. Both lanes call into one PageServer, which
 * keeps the plans by id under one mutex and serializes every written answer under another. The
 * layout lane first warms up and then reports ready, so the ready frame follows the warming.
 */
#include "platform/ui/content_views/web/web_page_process.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/web/web_page_charset.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_page_wire.h"

namespace platform::ui {

namespace {

using Clock = std::chrono::steady_clock;

// Without `until`, it blocks in send. With `until`, it polls for writability in slices of at most
// one second and sends without blocking, rechecking the time each round. A poll timeout or EINTR
// just loops back to that check, and MSG_NOSIGNAL turns a closed peer into a failed send instead
// of SIGPIPE.
bool sendAll(int channel, const char* data, std::size_t size, std::optional<Clock::time_point> until) {
  while (size > 0) {
    if (until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd ready{channel, POLLOUT, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (polled < 0 && errno != EINTR) return false;
      if (polled <= 0) continue;
    }
    const ssize_t sent = ::send(channel, data, size, MSG_NOSIGNAL | (until ? MSG_DONTWAIT : 0));
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Loops until `size` bytes arrive, since recv may return fewer. A return of 0 means the peer
// closed, which counts as failure just like an error; EINTR is retried.
bool readAll(int channel, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(channel, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// A queue of messages served in order on a thread of its own.
class Lane {
 public:
  // thread_ is declared last, so every other member is built before run() starts on the new
  // thread.
  explicit Lane(std::function<void(WebPageFrame&)> serve) : serve_(std::move(serve)), thread_([this] { run(); }) {}
  ~Lane() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so the waiting thread cannot miss it between checking the predicate and
      // sleeping.
      stopping_ = true;
    }
    wake_.notify_all();
    // Joined here, so serve_ is never called after the Lane is destroyed.
    thread_.join();
  }
  void push(WebPageFrame frame) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(frame));
    }
    wake_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      WebPageFrame frame;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Stopping wins over queued work: frames still in the queue are dropped, not served.
        if (stopping_) return;
        frame = std::move(queue_.front());
        queue_.pop_front();
      }
      // Served outside the lock, so push() never waits for a frame's work.
      serve_(frame);
    }
  }
  std::function<void(WebPageFrame&)> serve_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<WebPageFrame> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The page's state in the process: its plans (by the application's ids),
// what it fetched, and what its parts share.
class PageServer {
 public:
  // Test hooks are read from the environment once, when the server is built.
  explicit PageServer(int channel) : channel_(channel), hooks_(std::getenv(kWebPageTestHooksVariable) != nullptr) {}

  // Done first, before the page comes: the default stylesheet parsed and
  // the fonts found and measured, which a process pays for once.
  void warmUp() {
    // Kept so every plan's later layouts can share this context instead of building their own (see
    // LayOut).
    context_ = makeWebLayoutContext();
    // The throwaway container works on the same resources_ and widths_ objects that later plans
    // are handed.
    WebDocumentContainer container("", resources_, widths_, {320, 480});
    for (const char* face : {"serif", "sans-serif", "monospace"}) {
      litehtml::font_metrics metrics;
      const litehtml::uint_ptr font = container.create_font(face, 16, 400, litehtml::fontStyleNormal, 0, &metrics);
      container.text_width("Warm \xE6\x9A\x96", font);
    }
  }

  // Both lanes write to the channel, so every write holds writeMutex_ to keep frames from
  // interleaving.
  void ready() {
    std::lock_guard lock(writeMutex_);
    writeWebPageFrame(channel_, 0, "");
  }

  void plan(WebPageFrame& frame) {
    WireReader in(frame.body);
    // Skips the message kind byte, which the main loop already used to pick this lane.
    in.u8();
    const std::uint32_t id = in.u32();
    const std::string bytes = in.str();
    const std::string charset = in.str();
    const std::string baseURL = in.str();
    const std::uint64_t beginning = in.u64();
    // A malformed request is dropped without an answer.
    if (!in.ok()) return;
    WireWriter out;
    std::optional<WebPagePlan> plan;
    std::string readIn;
    if (beginning > 0) {
      // string_view::substr clamps its count, so a `beginning` past the end plans the whole page.
      WebPageText text = decodeWebPage(std::string_view(bytes).substr(0, beginning), charset);
      readIn = text.charset;
      plan = planWebPageBeginning(text.html, baseURL);
    } else {
      WebPageText text = decodeWebPage(bytes, charset);
      readIn = text.charset;
      plan = planWebPage(std::move(text.html), baseURL);
    }
    out.u8(plan ? 1 : 0);
    if (plan) {
      writeWebPagePlan(out, *plan);
      out.str(readIn);
      out.str(extractHtmlText(plan->html).text);
      auto inputs = std::make_shared<WebPageLayoutInputs>();
      inputs->plan = std::make_shared<const WebPagePlan>(std::move(*plan));
      inputs->resources = resources_;
      inputs->widths = widths_;
      std::lock_guard lock(mutex_);
      // A repeated id replaces the earlier inputs; layouts that already hold them keep them alive
      // through their shared_ptr.
      plans_[id] = std::move(inputs);
    }
    answer(frame.id, out.take());
  }

  void layOut(WebPageFrame& frame) {
    WireReader in(frame.body);
    const auto kind = static_cast<WebPageMessage>(in.u8());
    switch (kind) {
      case WebPageMessage::AddStylesheet: {
        std::string url = in.str();
        std::string css = in.str();
        if (in.ok()) resources_->addStylesheet(url, std::move(css));
        return;
      }
      case WebPageMessage::AddPicture: {
        const std::string url = in.str();
        const int width = in.i32();
        const int height = in.i32();
        const double scale = in.f64();
        // Only its size is read here: the application draws it.
        if (!in.ok() || width <= 0 || height <= 0 || static_cast<long long>(width) * height > 64LL * 1024 * 1024 ||
            !(scale > 0)) {
          return;
        }
        // Pixels are zero, one byte each (Gray8), so only the image's dimensions and scale mean
        // anything.
        std::vector<std::uint8_t> blank(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        resources_->addImage(url, graphics::Image::fromPixels(width, height, graphics::PixelFormat::Gray8,
                                                              blank.data(), 0, scale));
        return;
      }
      case WebPageMessage::DropPlan: {
        const std::uint32_t id = in.u32();
        // Declared before the lock, so it is destroyed after the lock is released and tearing down
        // a plan does not hold mutex_.
        std::shared_ptr<WebPageLayoutInputs> dropped;
        std::lock_guard lock(mutex_);
        if (auto it = plans_.find(id); it != plans_.end()) {
          dropped = std::move(it->second);
          plans_.erase(it);
        }
        return;
      }
      case WebPageMessage::PartsToLayOutAgain: {
        // An unknown id answers with a count of 0.
        const auto inputs = inputsFor(in.u32());
        WireWriter out;
        const std::vector<std::size_t> parts =
            inputs ? inputs->tableColumns->takePartsToLayOutAgain() : std::vector<std::size_t>();
        out.u32(static_cast<std::uint32_t>(parts.size()));
        for (std::size_t part : parts) out.u64(part);
        answer(frame.id, out.take());
        return;
      }
      case WebPageMessage::LayOut: {
        const auto inputs = inputsFor(in.u32());
        const std::uint64_t index = in.u64();
        const int width = in.i32();
        const double viewportWidth = in.f64();
        const double viewportHeight = in.f64();
        const bool shown = in.u8() != 0;
        WireWriter out;
        // Bad input, an unknown plan or an index past the last part still gets an answer, an empty
        // record, so the caller is not left waiting.
        if (!in.ok() || !inputs || index >= inputs->plan->parts.size()) {
          writeWebPartRecord(out, WebPartRecord{});
          answer(frame.id, out.take());
          return;
        }
        // Attached lazily on the first layout of each plan, using the warmed context when it
        // exists.
        if (!inputs->context) inputs->context = context_ ? context_ : makeWebLayoutContext();
        if (hooks_) testHooks(inputs->plan->partSource(index));
        auto part = WebPagePart::layOut(*inputs, index, width, {viewportWidth, viewportHeight});
        writeWebPartRecord(out, part->record(*inputs->plan, index, shown));
        part.reset();
        answer(frame.id, out.take());
        return;
      }
      default:
        return;
    }
  }

 private:
  // Returns a copy of the shared_ptr, so the inputs outlive a concurrent replacement or drop of
  // the entry.
  std::shared_ptr<WebPageLayoutInputs> inputsFor(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = plans_.find(id);
    return it == plans_.end() ? nullptr : it->second;
  }

  // Id 0 marks a message that wants no answer.
  void answer(std::uint64_t id, const std::string& body) {
    if (id == 0) return;
    std::lock_guard lock(writeMutex_);
    writeWebPageFrame(channel_, id, body);
  }

  // What tests make a page do to the process that lays it out.
  static void testHooks(const std::string& source) {
    // Only runs when the hooks variable was set at start-up.
    if (source.find(kWebPageTestCrashWord) != std::string::npos) __builtin_trap();
    if (source.find(kWebPageTestExhaustWord) != std::string::npos) {
      std::vector<std::unique_ptr<char[]>> held;
      for (;;) {
        constexpr std::size_t kChunk = 64 * 1024 * 1024;
        held.emplace_back(new char[kChunk]);
        std::memset(held.back().get(), 1, kChunk);
      }
    }
  }

  int channel_;
  bool hooks_;
  std::shared_ptr<litehtml::context> context_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<WebPageLayoutInputs>> plans_;
  std::shared_ptr<WebPageResources> resources_ = std::make_shared<WebPageResources>();
  std::shared_ptr<WebTextWidths> widths_ = std::make_shared<WebTextWidths>();
  std::mutex writeMutex_;
};

}  // namespace

// The head is 4 bytes of little-endian length, counting the 8 id bytes plus the body, then the
// 8-byte little-endian id. A 5-byte body with id 7 gives length 13, written as 0D 00 00 00, then
// 07 and seven zero bytes.
bool writeWebPageFrame(int channel, std::uint64_t id, const std::string& body, std::optional<double> deadline) {
  if (body.size() + 8 > kWebPageMaximumFrame) return false;
  std::string head;
  const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 8);
  for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  for (int i = 0; i < 8; ++i) head.push_back(static_cast<char>((id >> (8 * i)) & 0xFF));
  std::optional<Clock::time_point> until;
  // One time point is shared by the head and the body, so together they must fit the deadline.
  if (deadline) until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*deadline));
  return sendAll(channel, head.data(), head.size(), until) && sendAll(channel, body.data(), body.size(), until);
}

std::optional<WebPageFrame> readWebPageFrame(int channel, const std::function<bool(std::uint64_t id)>& keep) {
  unsigned char head[12];
  if (!readAll(channel, reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(head[i]) << (8 * i);
  // Below 8 there is no room for the id, so the frame is out of shape.
  if (length < 8 || length > kWebPageMaximumFrame) return std::nullopt;
  WebPageFrame frame;
  for (int i = 0; i < 8; ++i) frame.id |= static_cast<std::uint64_t>(head[4 + i]) << (8 * i);
  if (keep && !keep(frame.id)) {
    // Nobody waits for it: its bytes take no memory.
    frame.kept = false;
    // Skipped in 16 KiB steps on the stack, whatever the frame's length.
    char skipped[16 * 1024];
    for (std::size_t left = length - 8; left > 0;) {
      const std::size_t n = std::min(left, sizeof skipped);
      if (!readAll(channel, skipped, n)) return std::nullopt;
      left -= n;
    }
    return frame;
  }
  frame.body.resize(length - 8);
  if (!readAll(channel, frame.body.data(), frame.body.size())) return std::nullopt;
  return frame;
}

void runWebPageProcess(int channel) {
  // The server is declared outside the block, so both lanes, which capture it by reference, are
  // joined before it is destroyed.
  PageServer server(channel);
  {
    Lane planning([&](WebPageFrame& frame) { server.plan(frame); });
    Lane layout([&](WebPageFrame& frame) {
      if (frame.body.empty()) {
        server.warmUp();
        return;
      }
      if (frame.body.front() == '\0') {
        server.ready();
        return;
      }
      server.layOut(frame);
    });
    // An empty body is never routed from the wire (see the check below), so this frame can only
    // mean warm up.
    layout.push(WebPageFrame{});
    // Ready once warmed up (the lane takes it after the warming).
    layout.push(WebPageFrame{0, std::string(1, '\0'), true});
    while (auto frame = readWebPageFrame(channel)) {
      // Frames with an empty body are ignored; the others are routed by their first byte, and
      // unknown kinds reach layOut's default and are dropped.
      if (frame->body.empty()) continue;
      if (static_cast<WebPageMessage>(frame->body[0]) == WebPageMessage::Plan) {
        planning.push(std::move(*frame));
      } else {
        layout.push(std::move(*frame));
      }
    }
  }
}

}  // namespace platform::ui
