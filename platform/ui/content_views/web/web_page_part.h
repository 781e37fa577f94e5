// One part of a page laid out by litehtml at a width: its height, what it
// draws, the link under a point and where its anchors are.
//
// Made on a worker thread (layOut), then handed to the main thread, which
// draws it and asks it questions; one thread at a time. The litehtml
// context of the page must outlive it (it holds a shared reference).
#pragma once

#include <litehtml/litehtml.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/content_views/web/web_document_container.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_page_styles.h"
#include "platform/ui/content_views/web/web_page_wire.h"

namespace platform::graphics {
class Context;
}

namespace platform::ui {

// The page-wide state every part is laid out with.
struct WebPageLayoutInputs {
  std::shared_ptr<const WebPagePlan> plan;
  std::shared_ptr<const WebPageResources> resources;
  std::shared_ptr<WebTextWidths> widths;
  // Holds the default stylesheet; used by the worker only.
  std::shared_ptr<litehtml::context> context;
  // The page's own styles, parsed once for all parts.
  std::shared_ptr<WebPageStyleCache> styles = std::make_shared<WebPageStyleCache>();
  // The column widths of tables cut into parts, shared by their parts.
  std::shared_ptr<WebTableColumns> tableColumns = std::make_shared<WebTableColumns>();
  // True once the page is left: a part being laid out stops as soon as
  // litehtml lets it, and comes back empty. Any thread.
  std::function<bool()> abandoned = nullptr;
};

// A litehtml context with the web view's default stylesheet. Any thread.
std::shared_ptr<litehtml::context> makeWebLayoutContext();

// A line of text as the part lays it out: what it reads and where it is
// drawn, in the part's coordinates.
struct WebTextLine {
  std::string text;
  graphics::Rect box;
};

class WebPagePart final {
 public:
  // Parses and lays out part `index` at `width` points; `viewport` is the
  // view's size (media queries, viewport units). Worker thread.
  static std::unique_ptr<WebPagePart> layOut(const WebPageLayoutInputs& inputs, std::size_t index, int width,
                                             graphics::Size viewport);
  // A part laid out elsewhere (the page process), as `record` describes
  // it, drawn through a container of its own with `resources`' pictures.
  // Any thread.
  static std::unique_ptr<WebPagePart> fromRecord(WebPartRecord record, const std::string& baseURL,
                                                 std::shared_ptr<const WebPageResources> resources,
                                                 std::shared_ptr<WebTextWidths> widths, graphics::Size viewport);
  // What the application keeps of this part, part `index` of `plan`: its
  // size, and when `shown`, what it draws and where its text, links,
  // anchors and outline nodes are.
  WebPartRecord record(const WebPagePlan& plan, std::size_t index, bool shown) const;
  ~WebPagePart();
  WebPagePart(const WebPagePart&) = delete;
  WebPagePart& operator=(const WebPagePart&) = delete;

  int height() const { return height_; }
  // How far its content reaches to the right: past the width it was laid
  // out at when a table, a <pre> or a word is wider.
  int width() const {
    if (recorded_) return recorded_->width;
    return document_ ? std::max(0, document_->width()) : 0;
  }
  const std::string& title() const { return recorded_ ? recorded_->title : container_->title(); }

  // Draws the part with its top-left at `origin`, only what meets `clip`
  // (both in the context's coordinates), animated pictures at the frame
  // `animations` shows (their first without).
  void draw(graphics::Context& context, graphics::Point origin, const graphics::Rect& clip,
            WebPageAnimations* animations = nullptr);
  // The absolute address of the link at `point` (in the part's
  // coordinates), the page's base address applied; empty when none.
  std::string linkAt(graphics::Point point) const;
  // The top of the element whose id (or, for <a>, name) is `name`.
  std::optional<double> anchorTop(std::string_view name) const;
  // The text the part shows.
  std::string text() const;
  // The lines of text the part shows, in the order they are read.
  std::vector<WebTextLine> lines() const;
  // Where the nodes of the page's outline that this part shows lie (in the
  // part's coordinates): those that begin in it, with the lines their text
  // is shown in, and those it opens again (begun in a part above), their box
  // only. Found once, when first asked. `index` is the part's.
  const std::unordered_map<std::uint32_t, WebOutlinePlace>& outlinePlaces(const WebPageOutline& outline,
                                                                          std::size_t index, std::size_t from) const;
  // Where characters [start, end) of `node`'s text (code points) are drawn,
  // from its `place` in this part (outlinePlaces): each character's own box,
  // measured in the font the part draws it with; a range's spans its lines.
  // None when the place does not show those characters. Bounded whatever
  // the text: the lines between a range's ends are taken whole, and a word
  // too long to measure at each query shares its box out evenly.
  // (web_outline_glyphs.cpp)
  std::optional<graphics::Rect> outlineTextBox(const WebOutlineNode& node, const WebOutlinePlace& place,
                                               std::size_t start, std::size_t end) const;
  // The character of `node`'s text drawn at `point` (the part's
  // coordinates); none when no line of it is there.
  std::optional<std::size_t> outlineTextOffsetAt(const WebOutlineNode& node, const WebOutlinePlace& place,
                                                 graphics::Point point) const;
  // How many elements litehtml made for the part (words and spaces
  // included): what its budget bounds.
  std::size_t elementCount() const;

 private:
  WebPagePart() = default;
  std::shared_ptr<litehtml::context> context_;
  std::shared_ptr<WebPageStyles> styles_;
  // Declared before the document: the document calls it while it goes.
  std::unique_ptr<WebDocumentContainer> container_;
  litehtml::document::ptr document_;
  int height_ = 0;
  // What a part laid out elsewhere left (fromRecord).
  std::optional<WebPartRecord> recorded_;
  mutable std::optional<std::unordered_map<std::uint32_t, WebOutlinePlace>> outlinePlaces_;
};

}  // namespace platform::ui
