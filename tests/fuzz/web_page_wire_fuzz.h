#pragma once

// Feeds arbitrary bytes to the web view's end of its page process as what
// the process sends back, as a broken or hostile process could: a stand-in
// process on a thread answers the view's questions (a page's plan, a part,
// the parts to lay out again) with the input's pieces, then writes the
// rest of the input unframed and closes. Whatever reads back is used as the
// view uses it: the part drawn, its links, anchors, text, lines and
// outline places asked, each node's text boxes and offsets found. Nothing
// may crash, and what reads back holds together (parts tile the page,
// indices point into what they index, the parts to lay out again exist).
// The same pieces are also read directly by the message readers.
// Shared by the libFuzzer target and the replay test.
//
// Input: u16 length of the plan's answer, that answer, then the part's
// answer (also taken as the parts to lay out again).

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/graphics/context.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_process.h"
#include "platform/ui/content_views/web/web_page_process_client.h"
#include "platform/ui/content_views/web/web_page_wire.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

inline constexpr std::size_t kMaxWebPageWireFuzzInput = 64 * 1024;

inline void exerciseWebPageWire(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  if (size < 2 || size > kMaxWebPageWireFuzzInput) return;
  const std::size_t planLength = std::min<std::size_t>(data[0] | (std::size_t{data[1]} << 8), size - 2);
  const std::string planAnswer(reinterpret_cast<const char*>(data + 2), planLength);
  const std::string partAnswer(reinterpret_cast<const char*>(data + 2 + planLength), size - 2 - planLength);

  // The readers alone.
  {
    ui::WireReader in(planAnswer);
    if (auto plan = ui::readWebPagePlan(in)) {
      require(!plan->parts.empty(), "a plan read without parts");
      for (const auto& part : plan->parts) require(part.to <= plan->html.size(), "a part past the page's end");
    }
    ui::WireReader partIn(partAnswer);
    (void)ui::readWebPartRecord(partIn);
  }

  // The view's end of a process that answers with the pieces.
  int ends[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "no socket pair");
  std::thread process([channel = ends[1], &planAnswer, &partAnswer] {
    int answered = 0;
    while (auto frame = ui::readWebPageFrame(channel)) {
      if (frame->id == 0) continue;
      // Ready, an answer nobody asked for, then the answer.
      ui::writeWebPageFrame(channel, 0, "");
      ui::writeWebPageFrame(channel, frame->id + 1000, partAnswer);
      if (!ui::writeWebPageFrame(channel, frame->id, answered++ == 0 ? planAnswer : partAnswer)) break;
      if (answered == 3) {
        // A frame cut short, then gone.
        const std::string head = "\xff\xff\x00\x00" + std::string(8, '\0');
        (void)::send(channel, head.data(), head.size(), MSG_NOSIGNAL);
        (void)::send(channel, partAnswer.data(), partAnswer.size(), MSG_NOSIGNAL);
        break;
      }
    }
    ::shutdown(channel, SHUT_RDWR);
  });
  auto client = ui::WebPageProcess::overChannel(ends[0]);
  const std::string baseURL = "http://127.0.0.1/d/p.html";
  auto planned = client->plan(1, "<p>page</p>", "", baseURL, 0);
  std::shared_ptr<const ui::WebPagePlan> plan = planned ? planned->plan : nullptr;
  const graphics::Size viewport{320, 480};
  auto resources = std::make_shared<ui::WebPageResources>();
  auto widths = std::make_shared<ui::WebTextWidths>();
  std::shared_ptr<ui::WebPagePart> part = client->layOut(1, 0, 320, viewport, true, baseURL, resources, widths);
  if (!part) {
    // The process was ended by a plan out of shape: the part as it would
    // have been read.
    ui::WireReader in(partAnswer);
    if (auto record = ui::readWebPartRecord(in)) {
      part = ui::WebPagePart::fromRecord(std::move(*record), baseURL, resources, widths, viewport);
    }
  }
  const std::size_t parts = plan ? plan->parts.size() : 1;
  for (std::size_t index : client->partsToLayOutAgain(1, parts)) require(index < parts, "a part the page does not have");
  client.reset();
  process.join();
  ::close(ends[1]);
  if (plan) {
    std::size_t from = plan->parts.front().from;
    for (const auto& range : plan->parts) {
      require(range.from == from && range.to >= range.from && range.to <= plan->html.size(),
              "parts that do not tile the page");
      from = range.to;
    }
    for (const auto& node : plan->outline.nodes) {
      require(node.parent == ui::kWebOutlineNoNode || node.parent < plan->outline.nodes.size(), "a node's parent");
    }
  }
  if (!part) return;

  // Used as the view uses it.
  static graphics::Context canvas({320, 240}, 1);
  part->draw(canvas, {0, 0}, {{0, 0}, {320, 240}});
  part->draw(canvas, {-3, -part->height() / 2.0}, {{0, 0}, {320, 240}});
  (void)part->linkAt({10, 10});
  (void)part->anchorTop("a");
  (void)part->text();
  (void)part->lines();
  (void)part->width();
  (void)part->title();
  if (!plan) return;
  for (const auto& [node, place] : part->outlinePlaces(plan->outline, 0, plan->parts.front().from)) {
    if (node >= plan->outline.nodes.size()) continue;
    const ui::WebOutlineNode& outlineNode = plan->outline.nodes[node];
    (void)part->outlineTextBox(outlineNode, place, 0, 1);
    (void)part->outlineTextBox(outlineNode, place, 0, outlineNode.text.size() + 2);
    (void)part->outlineTextOffsetAt(outlineNode, place, {place.box.origin.x + 1, place.box.origin.y + 1});
  }
}

}  // namespace courier::fuzz
