#include "platform/ui/content_views/web/web_page_anchors.h"

#include <algorithm>

namespace platform::ui {

namespace {

// Whether `html` shows any text in [from, to): characters outside its
// tags other than white space.
bool holdsReadableText(const std::string& html, std::size_t from, std::size_t to) {
  bool inTag = false;
  bool inQuote = false;
  for (std::size_t i = from; i < to && i < html.size(); ++i) {
    const char c = html[i];
    if (inTag) {
      if (c == '"') {
        inQuote = !inQuote;
      } else if (c == '>' && !inQuote) {
        inTag = false;
      }
    } else if (c == '<') {
      inTag = true;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::size_t webPageAnchorOffset(const std::string& html, const std::string& name) {
  std::string value;
  for (char c : name) {
    if (c == '&') {
      value += "&amp;";
    } else if (c == '"') {
      value += "&quot;";
    } else {
      value += c;
    }
  }
  for (const char* attribute : {" id=\"", " name=\""}) {
    if (const std::size_t at = html.find(attribute + value + '"'); at != std::string::npos) return at + 1;
  }
  return std::string::npos;
}

std::uint32_t webOutlineNodeAtAnchor(const WebPageOutline& outline, const std::string& html, std::size_t offset) {
  // Nodes are placed by where their start tags begin; the loose text of a
  // node that only holds nodes has no tag and no place.
  const std::size_t tagStart = offset < html.size() ? html.rfind('<', offset) : std::string::npos;
  const std::size_t anchor = tagStart == std::string::npos ? offset : tagStart;
  std::uint32_t next = kWebOutlineNoNode;
  std::uint32_t before = kWebOutlineNoNode;
  for (std::uint32_t i = 0; i < outline.nodes.size(); ++i) {
    const WebOutlineNode& node = outline.nodes[i];
    if (node.tag.empty()) continue;
    if (node.from >= anchor) {
      next = i;
      break;
    }
    before = i;
  }
  if (next != kWebOutlineNoNode && outline.nodes[next].from == anchor) return next;
  std::uint32_t holder = before;
  while (holder != kWebOutlineNoNode &&
         (outline.nodes[holder].tag.empty() || outline.nodes[holder].lastInside < anchor)) {
    holder = outline.nodes[holder].parent;
  }
  if (next == kWebOutlineNoNode) return holder;
  // Nothing to read before the next node (the anchor ends what holds it):
  // reading goes on from there.
  if (holder == kWebOutlineNoNode || !holdsReadableText(html, anchor, outline.nodes[next].from)) return next;
  return holder;
}

std::size_t webOutlineCaretAtAnchor(const WebPageOutline& outline, std::uint32_t node, const std::string& name) {
  if (node >= outline.nodes.size()) return 0;
  for (const WebOutlineAnchor& anchor : outline.anchors) {
    if (anchor.node != node || anchor.name != name) continue;
    const std::string& text = outline.nodes[node].text;
    const std::size_t end = std::min(anchor.offset, text.size());
    std::size_t characters = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
    }
    return characters;
  }
  return 0;
}

}  // namespace platform::ui
