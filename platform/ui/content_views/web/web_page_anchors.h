// A page's anchors (an element's id, an <a name>) as links to a fragment go
// to them: where one is in the page's source, and the node of the page's
// outline a reader lands on there.
//
// Pure functions of their input; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/content_views/web/web_page_outline.h"

namespace platform::ui {

// Where in `html` (a page's source as its plan re-writes it, every
// attribute as ` name="value"` with `&` and `"` escaped) the start tag of
// the element with the id `name`, or of the <a> with that name, holds that
// attribute; npos when no element has it.
std::size_t webPageAnchorOffset(const std::string& html, const std::string& name);

// The node of `outline` a reader lands on at the anchor whose start tag
// holds `offset` of `html`: the anchor's own node; else the next node when
// nothing readable lies between the anchor and it; else the innermost node
// holding the anchor (the text after it is in that node); else the next
// node. kWebOutlineNoNode when the outline has none of these (it was cut
// before the anchor).
std::uint32_t webOutlineNodeAtAnchor(const WebPageOutline& outline, const std::string& html, std::size_t offset);

// Where in the text of `node` (characters) a reader led to the anchor `name`
// starts: at the anchor when it lies inside that text, else at its start.
std::size_t webOutlineCaretAtAnchor(const WebPageOutline& outline, std::uint32_t node, const std::string& name);

}  // namespace platform::ui
