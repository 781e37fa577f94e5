#pragma once

// Feeds arbitrary bytes (at most kMaxWebPageFuzzInput of them) to the web
// view's page path, as a page from the network takes it: handed to the page
// process's entry point (run here, on a thread, over a socket pair) to be
// read in a charset (the first byte picks the response's label) and
// planned, each part laid out by litehtml at a phone's width and recorded,
// and what comes back drawn through the document container as the view
// draws it, its links, anchors and outline's nodes found in it;
// then the page repeated past the size laid out whole is planned, its parts
// and its styles checked against their budgets, and the page read as text.
// Shared by the libFuzzer target and the replay test.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/strings.h"
#include "platform/graphics/context.h"
#include "platform/ui/content_views/html_text.h"
#include "platform/ui/content_views/web/web_page_charset.h"
#include "platform/ui/content_views/web/web_page_part.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_page_process.h"
#include "platform/ui/content_views/web/web_page_process_client.h"
#include "platform/ui/content_views/web/web_page_styles.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

// Small pages reach every path of the parsers and the layout; large ones
// only make each run slow.
inline constexpr std::size_t kMaxWebPageFuzzInput = 8 * 1024;

inline void exerciseWebPage(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  if (size == 0 || size > kMaxWebPageFuzzInput) return;
  static constexpr const char* kLabels[] = {"", "utf-8", "gbk", "utf-16le", "utf-16", "big5", "x-unknown", "utf-32"};
  const char* label = kLabels[data[0] % (sizeof(kLabels) / sizeof(kLabels[0]))];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  ui::WebPageText text = ui::decodeWebPage(bytes, label);
  require(base::isValidUtf8(text.html), "a decoded page that is not UTF-8");
  require(!text.charset.empty(), "a page read in no charset");
  std::string large;
  while (!text.html.empty() && large.size() <= ui::kWebPageWholeLayoutBytes) large += text.html;

  // The page process's entry point serves one end of a socket pair; the
  // web view's end asks it as the view does.
  int ends[2];
  require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "no socket pair");
  std::thread server([channel = ends[1]] { ui::runWebPageProcess(channel); });
  auto process = ui::WebPageProcess::overChannel(ends[0]);
  const std::string baseURL = "http://127.0.0.1/d/p.html";
  auto planned = process->plan(1, std::string(bytes), label, baseURL, 0);
  require(planned && planned->plan, "the page process planned no page");
  require(planned->charset == text.charset, "the page process read the page in another charset");
  const std::shared_ptr<const ui::WebPagePlan> plan = planned->plan;
  require(!plan->parts.empty(), "a plan without parts");
  std::size_t from = plan->parts.front().from;
  for (const auto& part : plan->parts) {
    require(part.from == from && part.to >= part.from && part.to <= plan->html.size(), "parts that do not tile the page");
    from = part.to;
  }
  require(from == plan->html.size(), "parts that stop short of the page's end");

  // The default stylesheet, parsed once: it is the same for every page.
  static const std::shared_ptr<litehtml::context> context = ui::makeWebLayoutContext();
  const graphics::Size viewport{320, 480};
  const auto resources = std::make_shared<ui::WebPageResources>();
  const auto widths = std::make_shared<ui::WebTextWidths>();
  // One canvas for every run: what is drawn is not read back.
  static graphics::Context canvas({320, 240}, 1);
  for (std::size_t i = 0; i < plan->parts.size() && i < 4; ++i) {
    auto part = process->layOut(1, i, 320, viewport, true, plan->baseURL, resources, widths);
    require(part != nullptr, "the page process laid out no part");
    require(part->height() >= 0, "a part of negative height");
    part->draw(canvas, {0, 0}, {{0, 0}, {320, 240}});
    (void)part->linkAt({10, 10});
    (void)part->anchorTop("a");
    (void)part->text();
    // Where the outline's nodes (pictures and fields too) lie in the part.
    for (const auto& [node, place] : part->outlinePlaces(plan->outline, i, plan->parts[i].from)) {
      require(node < plan->outline.nodes.size(), "a part placing a node the outline does not have");
      if (!place.runs.empty()) (void)part->outlineTextBox(plan->outline.nodes[node], place, 0, 1);
    }
  }
  process.reset();
  server.join();
  ::close(ends[1]);
  require(plan->outline.nodes.size() <= ui::kWebOutlineMaximumNodes, "an outline past its bound");

  // The budgets: a large page's parts tile it and each opens again no more
  // than a bounded chain of the elements it begins inside; its style text
  // is parsed within the style budget.
  if (large.empty()) return;
  auto largePlan = std::make_shared<const ui::WebPagePlan>(ui::planWebPage(std::move(large), "http://127.0.0.1/d/p.html"));
  from = largePlan->parts.front().from;
  for (const auto& part : largePlan->parts) {
    require(part.from == from && part.to >= part.from && part.to <= largePlan->html.size(),
            "parts of a large page that do not tile it");
    require(part.continuing.size() <= 32, "a part leaving more elements open than it may");
    from = part.to;
  }
  require(from == largePlan->html.size(), "parts that stop short of a large page's end");
  auto styles = ui::WebPageStyles::parse(*largePlan, std::make_shared<ui::WebPageResources>(), *context, viewport);
  require(styles->bytesParsed() <= ui::WebPageStyles::kBudgetBytes, "style text parsed past its budget");
  require(styles->sheet().selectors().size() <= styles->budget().selectorsAdmitted() &&
              styles->budget().selectorsAdmitted() <= ui::kWebMaximumStyleSelectors &&
              styles->budget().rulesAdmitted() <= ui::kWebMaximumStyleRules &&
              styles->budget().deepestNesting() <= ui::kWebMaximumStyleNesting,
          "style rules, selectors or blocks parsed past their budget");
  // Read as text (as a page too deep to lay out is), the parser holds a
  // handful of elements open, however the page nests.
  require(ui::extractHtmlText(bytes).deepestOpenElements <= 16, "a text-only read holding many elements open");
}

}  // namespace courier::fuzz
