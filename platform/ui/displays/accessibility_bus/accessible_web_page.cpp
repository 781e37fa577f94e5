/*
 * Answers the accessibility bus for the nodes of a web view's page outline: the kind each reads
 * as, its name, its box on screen, whether it shows, its lines and its text geometry. The page's
 * own calls work in the view's coordinates, and each answer here adds or subtracts the page's
 * screen frame corner to move between those and screen points. A control is named by its name.
 * Headings, links, cells and nameless buttons are named by their text, with children read in where
 * their markers stand. A node the page gives no box for gets one estimated from its laid-out
 * neighbours.
 */
#include "platform/ui/displays/accessibility_bus/accessible_web_page.h"

#include <algorithm>
#include <vector>

#include "platform/ui/content_views/scroll_view.h"
#include "platform/ui/content_views/web/web_view.h"

namespace platform::ui::accessibility_bus {

namespace {

namespace g = platform::graphics;

// Names are what a reader speaks for an object: a long cell or link is cut.
constexpr std::size_t kMaximumNameBytes = 1024;
// The UTF-8 bytes of the marker that stands in a node's text for each of its children, in order.
constexpr std::string_view kEmbeddedUtf8 = "\xEF\xBF\xBC";

// A picture or field inside reads as its name; a button that has none
// reads as what it shows.
bool readsByName(const WebOutlineNode& node) {
  // Only controls read by name, and a button only when its name is not empty.
  return isWebOutlineControl(node.kind) && (node.kind != WebOutlineKind::Button || !node.name.empty());
}

void appendReadable(const WebPageOutline& outline, std::uint32_t index, std::string& out) {
  // Without recursion: outlines may nest deep. Names are asked for again
  // and again: the walk's stack is kept between them.
  struct Step {
    std::uint32_t node;
    std::size_t at = 0;     // bytes of its text read
    std::size_t child = 0;  // children passed
  };
  // Static, so its capacity carries over from call to call; it is cleared on entry.
  static std::vector<Step> stack;
  stack.clear();
  stack.push_back({index});
  // The walk stops once the name reaches the byte limit. The last append may run past it, and the
  // trim below cuts that back.
  while (!stack.empty() && out.size() < kMaximumNameBytes) {
    Step& step = stack.back();
    const WebOutlineNode& node = outline.nodes[step.node];
    // A control inside the node reads as its name, and its text is skipped. The node asked for
    // always reads by its text, since webNodeName names a control itself.
    if (step.node != index && readsByName(node)) {
      out += node.name;
      stack.pop_back();
      continue;
    }
    // Copies the text up to the next marker or the end. At a marker it saves the place just after
    // it and goes down into the next child, so "Go " + marker + " now" with a child reading "here"
    // gives "Go here now". A marker with no child left adds nothing.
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

// Where a node of a part not laid out yet lies, as well as the page can
// tell (the view's coordinates): across the page, between the nearest nodes
// laid out before and after it (else the page's top, or the end of its
// estimated height), shared out by where their elements are in its source.
std::optional<g::Rect> estimatedNodeFrame(const WebView& page, std::uint32_t index) {
  const auto outline = page.pageOutline();
  // No outline, an index past it, or an outline with no top nodes gives no estimate.
  if (!outline || index >= outline->nodes.size() || outline->top.empty()) return std::nullopt;
  const std::vector<WebOutlineNode>& nodes = outline->nodes;
  const WebOutlineNode& node = nodes[index];
  const g::Point scrolled = page.scrollView()->contentOffset();
  // The defaults are the page's top and the end of its content height, moved by the scroll offset
  // into the view's coordinates, with source places 0 and one past the last top node's last node
  // inside.
  double aboveY = -scrolled.y;
  std::size_t aboveAt = 0;
  double belowY = page.scrollView()->contentSize().height - scrolled.y;
  std::size_t belowAt = nodes[outline->top.back()].lastInside + 1;
  // Nodes of its own part have no box either; one holding it is no bound.
  for (std::uint32_t i = index; i-- > 0;) {
    if (nodes[i].part == node.part || nodes[i].lastInside >= node.from) continue;
    if (const auto box = page.outlineNodeFrame(i)) {
      aboveY = g::maxY(*box);
      aboveAt = nodes[i].lastInside;
      break;
    }
  }
  for (std::uint32_t i = index + 1; i < nodes.size(); ++i) {
    if (nodes[i].part == node.part) continue;
    if (const auto box = page.outlineNodeFrame(i)) {
      belowY = g::minY(*box);
      belowAt = nodes[i].from;
      break;
    }
  }
  // span is the source distance between the two bounds, at least 1 so it never divides by zero.
  // share gives a source place's fraction of that span, clamped to 0 through 1.
  const double span = belowAt > aboveAt ? static_cast<double>(belowAt - aboveAt) : 1;
  const double gap = std::max(belowY - aboveY, 0.0);
  const auto share = [&](std::size_t at) {
    return std::clamp((static_cast<double>(at) - static_cast<double>(aboveAt)) / span, 0.0, 1.0);
  };
  // Suppose the bound above ends at y 100 and source 10, and the bound below starts at y 300 and
  // source 50. A node from 20 whose last node inside is 29 then gets shares 0.25 and 0.5, so its
  // top is 150 and its height 200 × 0.25 = 50.
  const double top = aboveY + gap * share(node.from);
  // At least one point high, so an estimate never collapses to nothing.
  const double height = std::max(gap * (share(node.lastInside + 1) - share(node.from)), 1.0);
  // Spans the view's full width, since source places give no horizontal position.
  return g::Rect{{0, top}, {page.bounds().size.width, height}};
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
    case WebOutlineKind::Picture: return AccessibleKind::Image;
    case WebOutlineKind::TextField: return AccessibleKind::TextEntry;
    case WebOutlineKind::PasswordField: return AccessibleKind::PasswordEntry;
    // A multi-line entry: told apart by its state.
    case WebOutlineKind::TextArea: return AccessibleKind::TextEntry;
    case WebOutlineKind::CheckBox: return AccessibleKind::CheckBox;
    case WebOutlineKind::RadioButton: return AccessibleKind::RadioButton;
    case WebOutlineKind::Button: return AccessibleKind::PushButton;
    case WebOutlineKind::ComboBox: return AccessibleKind::ComboBox;
  }
  // A kind the switch doesn't name reads as a paragraph.
  return AccessibleKind::Paragraph;
}

void webNodeName(const WebPageOutline& outline, std::uint32_t index, std::string& name) {
  // Cleared first, so every return leaves only this node's name.
  name.clear();
  if (index >= outline.nodes.size()) return;
  const WebOutlineNode& node = outline.nodes[index];
  if (readsByName(node)) {
    name = node.name;
    return;
  }
  const WebOutlineKind kind = node.kind;
  // Other kinds get no name from their text. Buttons reaching here have no name, since named ones
  // returned above.
  if (kind != WebOutlineKind::Heading && kind != WebOutlineKind::Link && kind != WebOutlineKind::Cell &&
      kind != WebOutlineKind::Button) {
    return;
  }
  appendReadable(outline, index, name);
  // When the text gives nothing, the node's own name stands.
  if (name.empty()) name = node.name;
}

std::optional<graphics::Rect> webNodeScreenFrame(const WebView& page, std::uint32_t index) {
  auto frame = page.outlineNodeFrame(index);
  // A node the page hasn't laid out gets an estimated box.
  if (!frame) frame = estimatedNodeFrame(page, index);
  if (!frame) return std::nullopt;
  const g::Rect pageOnScreen = screenFrame(page);
  const g::Rect whole{{g::minX(pageOnScreen) + frame->origin.x, g::minY(pageOnScreen) + frame->origin.y}, frame->size};
  const g::Rect shown = g::intersection(whole, shownPart(page));
  // Clipped to the part of the page shown on screen. A node wholly out of sight keeps its full
  // box, so it still has a place.
  return g::isNull(shown) || g::isEmpty(shown) ? whole : shown;
}

WebPageSight webPageSight(const WebView& page) {
  // A page that isn't showing has no visible rect, so webNodeShows reports none of its nodes.
  if (!accessibleStates(page).showing) return {};
  const g::Rect pageOnScreen = screenFrame(page);
  g::Rect visible = visibleFrame(page);
  // Moved into the view's coordinates, where the outline's node frames lie.
  visible.origin.x -= g::minX(pageOnScreen);
  visible.origin.y -= g::minY(pageOnScreen);
  return {visible};
}

bool webNodeShows(const WebView& page, const WebPageSight& sight, std::uint32_t index) {
  if (!sight.visible) return false;
  const auto frame = page.outlineNodeFrame(index);
  // Only nodes the page has laid out can show; estimated boxes aren't used here.
  if (!frame) return false;
  const g::Rect shown = g::intersection(*frame, *sight.visible);
  return !g::isNull(shown) && !g::isEmpty(shown);
}

std::vector<WebNodeLine> webNodeLines(const WebView& page, std::uint32_t index, std::size_t length) {
  std::vector<WebNodeLine> lines;
  const auto shown = page.outlineNodeLines(index);
  const g::Rect pageOnScreen = screenFrame(page);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::size_t start = std::min(shown[i].start, length);
    // Each line runs to the next line's start, the last to the length, all clamped to the length.
    // Starts 0, 12 and 30 with length 25 give 0–12, 12–25 and 25–25.
    const std::size_t end = i + 1 < shown.size() ? std::min(shown[i + 1].start, length) : length;
    // A line that starts after the next one's start is dropped.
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
  // The point is moved from screen points into the view's coordinates, which the page's offset
  // lookup expects.
  return page.outlineTextOffsetAt(index, {point.x - g::minX(pageOnScreen), point.y - g::minY(pageOnScreen)});
}

}  // namespace platform::ui::accessibility_bus
