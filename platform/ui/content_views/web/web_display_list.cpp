/*
 * Replays a recorded list of litehtml drawing calls through a document container, after the
 * recorded font handles are rebound to fonts made in that container. adoptFonts must run before
 * draw on a list recorded elsewhere, because the handles in Text and Marker items mean something
 * only to the container that issued them. draw walks the items in order and skips drawing calls
 * that miss the area. It still applies every Clip and Unclip, so the clip stack stays paired even
 * when nothing is drawn.
 */
#include "platform/ui/content_views/web/web_display_list.h"

#include <algorithm>

#include "platform/ui/content_views/web/web_document_container.h"

namespace platform::ui {

namespace {

litehtml::position moved(litehtml::position p, int dx, int dy) {
  p.x += dx;
  p.y += dy;
  return p;
}

// Whether `box`, grown by `margin` all round, meets `clip`.
bool meets(const litehtml::position& box, const litehtml::position& clip, int margin) {
  return box.x - margin < clip.x + clip.width && box.x + box.width + margin > clip.x &&
         box.y - margin < clip.y + clip.height && box.y + box.height + margin > clip.y;
}

}  // namespace

// Each recorded font is made anew in `container`; the metrics create_font fills in are discarded
// here.
std::map<std::uintptr_t, std::uintptr_t> WebDisplayList::adoptFonts(WebDocumentContainer& container) {
  std::map<std::uintptr_t, std::uintptr_t> made;
  for (const auto& [handle, request] : fonts_) {
    litehtml::font_metrics metrics;
    made[handle] = container.create_font(request.face.c_str(), request.size, request.weight,
                                         static_cast<litehtml::font_style>(request.italic), request.decoration,
                                         &metrics);
  }
  // A handle with no recorded request maps to 0, which the container's drawing calls reject as no
  // font, so that text is skipped.
  auto mapped = [&](std::uintptr_t handle) -> std::uintptr_t {
    auto it = made.find(handle);
    return it == made.end() ? 0 : it->second;
  };
  for (Item& item : items_) {
    if (auto* text = std::get_if<Text>(&item)) text->font = mapped(text->font);
    if (auto* marker = std::get_if<Marker>(&item)) marker->marker.font = mapped(marker->marker.font);
  }
  // The requests are rekeyed by the new handles, so fonts() stays keyed by the handles the items
  // now carry.
  std::map<std::uintptr_t, WebFontRequest> fonts;
  for (const auto& [handle, request] : fonts_) fonts.emplace(mapped(handle), request);
  fonts_ = std::move(fonts);
  return made;
}

void WebDisplayList::draw(WebDocumentContainer& container, litehtml::uint_ptr hdc, int dx, int dy,
                          const litehtml::position& clip) const {
  // The clip is moved back into the recording's coordinates, so each item is tested where it was
  // recorded: a clip at x 100 with dx 40 tests items against x 60.
  const litehtml::position area = moved(clip, -dx, -dy);
  // Clips are always kept up to date; a drawing call only when it meets
  // the area (text with room for what a glyph draws past its box).
  std::size_t clips = 0;
  for (const Item& item : items_) {
    if (const auto* text = std::get_if<Text>(&item)) {
      // The margin is half the box height, at least 4: a 30-high line counts 15 around its box.
      if (!meets(text->pos, area, std::max(4, text->pos.height / 2))) continue;
      container.draw_text(hdc, text->text.c_str(), text->font, text->color, moved(text->pos, dx, dy));
    } else if (const auto* marker = std::get_if<Marker>(&item)) {
      if (!meets(marker->marker.pos, area, 2)) continue;
      // The copy's baseurl points at the stored string, which lives as long as the list, and not
      // at the recorded pointer.
      litehtml::list_marker shown = marker->marker;
      shown.baseurl = marker->baseurl.c_str();
      shown.pos = moved(shown.pos, dx, dy);
      container.draw_list_marker(hdc, shown);
    } else if (const auto* background = std::get_if<Background>(&item)) {
      if (!meets(background->paint.clip_box, area, 1)) continue;
      litehtml::background_paint paint = background->paint;
      paint.clip_box = moved(paint.clip_box, dx, dy);
      paint.origin_box = moved(paint.origin_box, dx, dy);
      paint.border_box = moved(paint.border_box, dx, dy);
      paint.position_x += dx;
      paint.position_y += dy;
      container.draw_background(hdc, paint);
    } else if (const auto* borders = std::get_if<Borders>(&item)) {
      if (!meets(borders->pos, area, 1)) continue;
      container.draw_borders(hdc, borders->borders, moved(borders->pos, dx, dy), borders->root);
    } else if (const auto* missing = std::get_if<MissingPicture>(&item)) {
      if (!meets(missing->box, area, 1)) continue;
      container.drawMissingPictureMark(hdc, moved(missing->box, dx, dy));
    } else if (const auto* set = std::get_if<Clip>(&item)) {
      container.set_clip(moved(set->pos, dx, dy), set->radius, set->validX, set->validY);
      ++clips;
    } else if (std::holds_alternative<Unclip>(item) && clips > 0) {
      container.del_clip();
      --clips;
    }
  }
  // Clips the recording left open are undone, so the container ends with the clips it had before
  // draw.
  for (; clips > 0; --clips) container.del_clip();
}

}  // namespace platform::ui
