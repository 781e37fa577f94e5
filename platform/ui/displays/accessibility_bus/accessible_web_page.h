// What assistive technology is told about the nodes of a web page's
// outline (web_page_outline.h): their kinds, names and where they lie on
// screen. The page's document holds its outline's top nodes; each node its
// own children. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/content_views/web/web_page_outline.h"
#include "platform/ui/displays/accessibility_bus/accessible_facts.h"

namespace platform::ui {
class WebView;
}

namespace platform::ui::accessibility_bus {

AccessibleKind webNodeKind(const WebOutlineNode& node);
// Headings, links, cells and buttons are named by what they read (their
// children's text in its places, a picture or field inside by its name);
// pictures and fields by their own names; the others have no name of their
// own. Into `name`, whose memory is kept.
void webNodeName(const WebPageOutline& outline, std::uint32_t index, std::string& name);
// Where the node lies on screen (screen points): the part of it that
// shows, or, scrolled out of sight, where it would be; while the part of the
// page it is in is not laid out, where it is estimated to lie. None when the
// page has no such node.
std::optional<graphics::Rect> webNodeScreenFrame(const WebView& page, std::uint32_t index);
// Where a page shows (the page's coordinates), worked out once for many
// of its nodes; none while it does not show.
struct WebPageSight {
  std::optional<graphics::Rect> visible;
};
WebPageSight webPageSight(const WebView& page);
// Whether any of the node shows: inside the part of the page that shows, as
// laid out now (a node of a part not laid out, being out of sight, does not).
bool webNodeShows(const WebView& page, const WebPageSight& sight, std::uint32_t index);

// The lines the node's text is shown in, in its characters, with where each
// lies on screen (screen points, scrolled out of sight too); none while its
// part is not laid out.
struct WebNodeLine {
  TextSpan span;
  graphics::Rect frame;
};
std::vector<WebNodeLine> webNodeLines(const WebView& page, std::uint32_t index, std::size_t length);

// Where characters [start, end) of the node's text are drawn, each in its
// own box (screen points, scrolled out of sight too); none while its part
// is not laid out.
std::optional<graphics::Rect> webNodeTextBox(const WebView& page, std::uint32_t index, std::size_t start,
                                             std::size_t end);
// The character of the node's text drawn at a screen point; none when none
// of it is there or its part is not laid out.
std::optional<std::size_t> webNodeOffsetAt(const WebView& page, std::uint32_t index, graphics::Point point);

}  // namespace platform::ui::accessibility_bus
