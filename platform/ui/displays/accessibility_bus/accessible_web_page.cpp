#include "platform/ui/displays/accessibility_bus/accessible_web_page.h"

#include <vector>

#include "platform/ui/content_views/web/web_view.h"

namespace platform::ui::accessibility_bus {

namespace {

namespace g = platform::graphics;

// Names are what a reader speaks for an object: a long cell or link is cut.
constexpr std::size_t kMaximumNameBytes = 1024;
constexpr std::string_view kEmbeddedUtf8 = "\xEF\xBF\xBC";

void appendReadable(const WebPageOutline& outline, std::uint32_t index, std::string& out) {
  // Without recursion: outlines may nest deep.
  struct Step {
    std::uint32_t node;
    std::size_t at = 0;     // bytes of its text read
    std::size_t child = 0;  // children passed
  };
  std::vector<Step> stack = {{index}};
  while (!stack.empty() && out.size() < kMaximumNameBytes) {
    Step& step = stack.back();
    const WebOutlineNode& node = outline.nodes[step.node];
    const std::size_t embedded = node.text.find(kEmbeddedUtf8, step.at);
    const std::size_t end = embedded == std::string::npos ? node.text.size() : embedded;
    out.append(node.text, step.at, end - step.at);
    if (embedded == std::string::npos) {
      stack.pop_back();
      continue;
    }
    step.at = embedded + kEmbeddedUtf8.size();
    if (step.child < node.children.size()) stack.push_back({node.children[step.child++]});
  }
  if (out.size() > kMaximumNameBytes) {
    std::size_t cut = kMaximumNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
}

}  // namespace

AccessibleKind webNodeKind(const WebOutlineNode& node) {
  switch (node.kind) {
    case WebOutlineKind::Heading: return AccessibleKind::Heading;
    case WebOutlineKind::Paragraph: return AccessibleKind::Paragraph;
    case WebOutlineKind::Link: return AccessibleKind::Link;
    case WebOutlineKind::List: return AccessibleKind::List;
    case WebOutlineKind::ListItem: return AccessibleKind::ListItem;
    case WebOutlineKind::Table: return AccessibleKind::Table;
    case WebOutlineKind::Row: return AccessibleKind::TableRow;
    case WebOutlineKind::Cell: return AccessibleKind::TableCell;
  }
  return AccessibleKind::Paragraph;
}

std::string webNodeName(const WebPageOutline& outline, std::uint32_t index) {
  if (index >= outline.nodes.size()) return {};
  const WebOutlineKind kind = outline.nodes[index].kind;
  if (kind != WebOutlineKind::Heading && kind != WebOutlineKind::Link && kind != WebOutlineKind::Cell) return {};
  std::string name;
  appendReadable(outline, index, name);
  return name;
}

std::optional<graphics::Rect> webNodeScreenFrame(const WebView& page, std::uint32_t index) {
  const auto frame = page.outlineNodeFrame(index);
  if (!frame) return std::nullopt;
  const g::Rect pageOnScreen = screenFrame(page);
  const g::Rect whole{{g::minX(pageOnScreen) + frame->origin.x, g::minY(pageOnScreen) + frame->origin.y}, frame->size};
  const g::Rect shown = g::intersection(whole, shownPart(page));
  return g::isNull(shown) || g::isEmpty(shown) ? whole : shown;
}

std::vector<WebNodeLine> webNodeLines(const WebView& page, std::uint32_t index, std::size_t length) {
  std::vector<WebNodeLine> lines;
  const auto shown = page.outlineNodeLines(index);
  const g::Rect pageOnScreen = screenFrame(page);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::size_t start = std::min(shown[i].start, length);
    const std::size_t end = i + 1 < shown.size() ? std::min(shown[i + 1].start, length) : length;
    if (end < start) continue;
    lines.push_back({{start, end},
                     {{g::minX(pageOnScreen) + shown[i].box.origin.x, g::minY(pageOnScreen) + shown[i].box.origin.y},
                      shown[i].box.size}});
  }
  return lines;
}

std::optional<graphics::Rect> webNodeTextBox(const WebView& page, std::uint32_t index, std::size_t start,
                                             std::size_t end) {
  auto box = page.outlineTextBox(index, start, end);
  if (!box) return std::nullopt;
  const g::Rect pageOnScreen = screenFrame(page);
  box->origin.x += g::minX(pageOnScreen);
  box->origin.y += g::minY(pageOnScreen);
  return box;
}

std::optional<std::size_t> webNodeOffsetAt(const WebView& page, std::uint32_t index, graphics::Point point) {
  const g::Rect pageOnScreen = screenFrame(page);
  return page.outlineTextOffsetAt(index, {point.x - g::minX(pageOnScreen), point.y - g::minY(pageOnScreen)});
}

}  // namespace platform::ui::accessibility_bus
