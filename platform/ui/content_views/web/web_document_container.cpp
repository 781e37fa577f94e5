/*
 * Connects litehtml's document container interface to the platform graphics layer for one page: it
 * makes fonts, measures text, resolves and sizes pictures, passes imported stylesheets through the
 * page's style budget, and draws. Fonts live in a vector whose 1-based index is the handle
 * litehtml holds, so every lookup goes through fontFor. Each drawing call records itself into a
 * WebDisplayList when the draw target carries one, and otherwise paints straight into the target's
 * context inside the clips pushed with set_clip. WebPageResources and WebTextWidths lock a mutex
 * around their tables, while the container keeps its per-page clips, fonts, tiles and imports
 * without locks.
 */
#include "platform/ui/content_views/web/web_document_container.h"

#include <litehtml/html_tag.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/base/url.h"
#include "platform/graphics/color.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/content_views/web/web_css_selectors.h"
#include "platform/ui/content_views/web/web_font_families.h"
#include "platform/ui/content_views/web/web_line_breaks.h"
#include "platform/ui/content_views/web/web_missing_picture.h"
#include "platform/ui/content_views/web/web_page_animations.h"
#include "platform/ui/content_views/web/web_stylesheet_imports.h"
#include "platform/ui/content_views/web/web_table_elements.h"
#include "platform/ui/content_views/web/web_text_images.h"
#include "platform/ui/content_views/web/web_text_styles.h"

namespace platform::ui {

namespace {

// Widths kept per page before the table starts afresh: enough for every
// Chinese character a page is likely to use and the words of a long text.
constexpr std::size_t kMaximumKeptWidths = 200000;
constexpr int kDefaultFontSize = 16;
// A repeated picture smaller than this (points) is first repeated into a
// tile of at least this size.
constexpr double kMinimumTileSide = 64;

// Every size a font is made in stays in the font caches for good: sizes a
// phone's screen can show, and above a body text's few, in steps.
constexpr int kMaximumFontSize = 160;
constexpr int kExactFontSizesUpTo = 24;
constexpr int kFontSizeStep = 4;

// Sizes up to body text's are drawn as they are, fractions too (the screen
// has two device pixels a CSS pixel).
double usableFontSize(double size) {
  // Anything not positive, NaN included, falls back to the default size; small sizes keep two
  // decimals, so 13.337 becomes 13.34.
  if (!(size > 0)) return kDefaultFontSize;
  if (size <= kExactFontSizesUpTo) return std::round(size * 100) / 100;
  const int whole = static_cast<int>(std::lround(std::min(size, double(kMaximumFontSize))));
  // Larger sizes are capped at 160, rounded to whole points, then snapped to the nearest step of 4
  // above 24, with ties going up: 30 gives 24 + (6 + 2) / 4 * 4 = 32, and 25 gives 24. This keeps
  // the number of large sizes in the font caches small.
  const int stepped = kExactFontSizesUpTo + (whole - kExactFontSizesUpTo + kFontSizeStep / 2) / kFontSizeStep * kFontSizeStep;
  return std::min(stepped, kMaximumFontSize);
}

// hdc is taken as the address of a WebDrawTarget and reinterpreted without any check.
graphics::Context& contextOf(litehtml::uint_ptr hdc) { return *reinterpret_cast<WebDrawTarget*>(hdc)->context; }

// The list the drawing calls go to instead of a context, if any.
WebDisplayList* recordOf(litehtml::uint_ptr hdc) { return reinterpret_cast<WebDrawTarget*>(hdc)->record; }

// Brings the clips `list` has recorded to `clips` (litehtml sets them
// without a drawing handle): those past the common start undone, the rest
// set.
void noteClips(WebDisplayList& list, const std::vector<litehtml::position>& clips) {
  auto& noted = list.clipsNoted();
  // Counts the leading clips that match field by field, and rewrites only the tail after them. For
  // example, noted A, B against wanted A, C adds one Unclip and then Clip C, which leaves noted as
  // A, C.
  std::size_t same = 0;
  while (same < noted.size() && same < clips.size() && noted[same].x == clips[same].x &&
         noted[same].y == clips[same].y && noted[same].width == clips[same].width &&
         noted[same].height == clips[same].height) {
    ++same;
  }
  for (std::size_t i = noted.size(); i > same; --i) list.add(WebDisplayList::Unclip{});
  noted.resize(same);
  for (std::size_t i = same; i < clips.size(); ++i) {
    // The radius is recorded empty and both axes valid, because the positions in clips_ already
    // carry set_clip's widening of an invalid axis.
    list.add(WebDisplayList::Clip{clips[i], {}, true, true});
    noted.push_back(clips[i]);
  }
}

// Notes the font `hFont` of `container` among those `list` uses.
void noteFont(WebDisplayList& list, const WebDocumentContainer& container, litehtml::uint_ptr hFont) {
  // Each handle is noted once, with the request it was made from; a handle for which fontRequestOf
  // gives null is left out.
  if (list.fonts().contains(hFont)) return;
  if (const WebFontRequest* request = container.fontRequestOf(hFont)) list.fonts().emplace(hFont, *request);
}

graphics::Color colorOf(const litehtml::web_color& c) {
  // litehtml's 0 to 255 channels become 0 to 1 components, alpha included.
  return graphics::makeColor(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

graphics::Rect rectOf(const litehtml::position& p) {
  return {{static_cast<double>(p.x), static_cast<double>(p.y)},
          {static_cast<double>(p.width), static_cast<double>(p.height)}};
}

// Draws `paint` with the clips litehtml set applied.
template <typename Paint>
void withClips(graphics::Context& context, const std::vector<litehtml::position>& clips, Paint paint) {
  context.saveGState();
  // Every pushed clip is intersected in turn, so paint lands only where all of them overlap;
  // restoring the state afterwards drops them for the next call.
  for (const auto& clip : clips) context.clipToRect(rectOf(clip));
  paint();
  context.restoreGState();
}

}  // namespace

// A later add under the same URL replaces the earlier text, and addImage treats images the same
// way.
void WebPageResources::addStylesheet(const std::string& url, std::string css) {
  std::lock_guard<std::mutex> lock(mutex_);
  stylesheets_.insert_or_assign(url, std::move(css));
}

void WebPageResources::addImage(const std::string& url, graphics::Image image) {
  std::lock_guard<std::mutex> lock(mutex_);
  images_.insert_or_assign(url, std::move(image));
}

// Returns a copy made under the lock, so the caller's text stays valid whatever is added
// afterwards.
std::optional<std::string> WebPageResources::stylesheet(const std::string& url) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = stylesheets_.find(url);
  if (it == stylesheets_.end()) return std::nullopt;
  return it->second;
}

std::size_t WebPageResources::stylesheetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stylesheets_.size();
}

// A URL never added yields a null Image, which callers test with isNull.
graphics::Image WebPageResources::image(const std::string& url) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = images_.find(url);
  return it == images_.end() ? graphics::Image() : it->second;
}

template <typename Value, typename Measure>
Value WebTextWidths::measured(std::unordered_map<std::string, Value>& kept, const graphics::Font& font,
                              const std::string& text, Measure measure) {
  const double size = font.pointSize();
  // The key is the font name, a separator byte, the raw bytes of the point size, then the text;
  // the separator keeps a name from running into the size bytes.
  std::string key = font.fontName();
  key += '\x1f';
  key.append(reinterpret_cast<const char*>(&size), sizeof(size));
  key += text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is released while measuring, so two threads may measure the same key at once;
    // emplace then keeps the value stored first.
    if (auto it = kept.find(key); it != kept.end()) return it->second;
  }
  const Value value = measure();
  std::lock_guard<std::mutex> lock(mutex_);
  // At the limit the whole table is emptied rather than trimmed, and then the new entry is added.
  if (kept.size() >= kMaximumKeptWidths) kept.clear();
  kept.emplace(std::move(key), value);
  return value;
}

int WebTextWidths::width(const graphics::Font& font, const std::string& text) {
  return measured(widths_, font, text,
                  [&] { return static_cast<int>(std::lround(graphics::textSize(text, font).width)); });
}

double WebTextWidths::baseline(const graphics::Font& font, const std::string& text) {
  return measured(baselines_, font, text, [&] { return graphics::textBaseline(text, font); });
}

WebDocumentContainer::WebDocumentContainer(std::string baseURL, std::shared_ptr<const WebPageResources> resources,
                                           std::shared_ptr<WebTextWidths> widths, graphics::Size viewport)
    : baseURL_(std::move(baseURL)),
      resources_(std::move(resources)),
      widths_(std::move(widths)),
      viewport_(viewport) {
  // Missing resources or widths are replaced by empty ones, so later calls use them without a null
  // check.
  if (!resources_) resources_ = std::make_shared<WebPageResources>();
  if (!widths_) widths_ = std::make_shared<WebTextWidths>();
}

// Falls back to the reference as given when the base URL does not parse or resolution fails.
std::string WebDocumentContainer::resolve(const std::string& reference) const {
  auto base = base::Url::parse(baseURL_);
  if (!base) return reference;
  auto resolved = base->resolve(reference);
  return resolved ? resolved->absoluteString() : reference;
}

litehtml::uint_ptr WebDocumentContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                                     litehtml::font_style italic, unsigned int decoration,
                                                     litehtml::font_metrics* fm) {
  // The size as drawn, where the styles set it with its fraction
  // (web_text_styles.h), and the face whose line spacing is the line's.
  const auto written = webFontOfWeight(weight);
  // When webFontOfWeight finds an entry for this weight, its bold flag and size are used;
  // otherwise weight 600 and above is bold.
  const bool bold = written ? written->bold : weight >= 600;
  const bool chineseLine = written && written->chineseLine;
  // litehtml passes a whole size, and the entry's fractional size is used only within one point of
  // it: 14.5 for 14, but not 16.5 for 15.
  const double drawnSize = written && std::abs(written->size - size) < 1 ? written->size : size;
  const bool slanted = italic == litehtml::fontStyleItalic;
  auto entry = std::make_unique<FontEntry>();
  entry->font = graphics::Font::ofFamily(webFontFamily(faceName ? faceName : ""), usableFontSize(drawnSize),
                                         bold ? graphics::FontWeight::Bold : graphics::FontWeight::Regular, slanted);
  entry->decoration = decoration;
  entry->request = {faceName ? faceName : "", size, weight, static_cast<int>(italic), decoration};
  entry->faceAscent = entry->font.ascender();
  // Ascent and descent are rounded up to whole points, while faceAscent keeps the unrounded value.
  entry->ascent = static_cast<int>(std::ceil(entry->faceAscent));
  entry->descent = static_cast<int>(std::ceil(-entry->font.descender()));
  // `line-height: normal`: the face's ascent, descent and line gap, the
  // gap shared above and below, each rounded as browsers do; a line holding
  // Chinese takes the taller of its face's and the font's own.
  const graphics::Font::LineSpacing latin = entry->font.lineSpacing("en");
  graphics::Font::LineSpacing spacing = latin;
  if (chineseLine) {
    const graphics::Font::LineSpacing chinese = entry->font.lineSpacing("zh-cn");
    spacing.ascent = std::max(spacing.ascent, chinese.ascent);
    spacing.descent = std::max(spacing.descent, chinese.descent);
    spacing.height = std::max(spacing.height, chinese.height);
  }
  const long ascent = std::lround(spacing.ascent);
  const long descent = std::lround(spacing.descent);
  // The gap is the part of the face's height beyond ascent and descent, never negative. For
  // example, ascent 14.6, descent 3.7 and height 20 round to 15, 4 and a gap of 2 (from 1.7).
  const long gap = std::max(0L, std::lround(spacing.height - spacing.ascent - spacing.descent));
  // The gap is split, with its integer half above: the example gives boxAscent 15 + 1 = 16 and
  // boxHeight 21.
  entry->boxAscent = static_cast<int>(ascent + gap / 2);
  entry->boxHeight = static_cast<int>(ascent + descent + gap);
  if (fm) {
    fm->ascent = entry->boxAscent;
    // Descent is whatever of the box lies below boxAscent (5 in the example), so ascent plus
    // descent always equals height.
    fm->descent = entry->boxHeight - entry->boxAscent;
    fm->height = entry->boxHeight;
    // x_height is taken as half the point size, at least 1.
    fm->x_height = std::max(1, static_cast<int>(std::lround(entry->font.pointSize() * 0.5)));
    // draw_spaces is set for italic or decorated text, so litehtml hands spaces to draw_text as
    // well.
    fm->draw_spaces = slanted || decoration != 0;
  }
  fonts_.push_back(std::move(entry));
  // The handle is the entry's 1-based position, so 0 never names a font; deleted slots stay in the
  // vector, so later handles keep their positions.
  return fonts_.size();
}

void WebDocumentContainer::delete_font(litehtml::uint_ptr hFont) {
  // Only resets the slot: the vector never shrinks, other handles stay valid, and fontFor returns
  // null for this one.
  if (hFont >= 1 && hFont <= fonts_.size()) fonts_[hFont - 1].reset();
}

const WebDocumentContainer::FontEntry* WebDocumentContainer::fontFor(litehtml::uint_ptr handle) const {
  if (handle < 1 || handle > fonts_.size()) return nullptr;
  return fonts_[handle - 1].get();
}

int WebDocumentContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  const FontEntry* font = fontFor(hFont);
  // The width is zero for an unknown font or empty text, and also once the abandoned_ callback
  // reports true, after which every measurement is free.
  if (!font || !text || !*text || (abandoned_ && abandoned_())) return 0;
  const WebWord word = readWebWord(text);
  if (word.rides) return 0;
  // Widths come from the shared cache; when the word carries extra text, the drawn and carried
  // text are measured together.
  return widths_->width(font->font, word.carried.empty() ? word.drawn : word.drawn + word.carried);
}

void WebDocumentContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* stored, litehtml::uint_ptr hFont,
                                     litehtml::web_color color, const litehtml::position& pos) {
  const FontEntry* font = fontFor(hFont);
  if (!font || !stored || !*stored) return;
  // A recording target notes the font and the current clips first, so the clip items precede this
  // text as they would enclose it when drawn. The text itself is stored as litehtml handed it
  // over.
  if (auto* list = recordOf(hdc)) {
    noteFont(*list, *this, hFont);
    noteClips(*list, clips_);
    list->add(WebDisplayList::Text{stored, hFont, color, pos});
    return;
  }
  const std::string text = withStandInsRestored(stored);
  auto& context = contextOf(hdc);
  withClips(context, clips_, [&] {
    const graphics::Color ink = colorOf(color);
    // A box taller than the font's (a list number is given its whole line)
    // has the text on the line's baseline, half the leading down; the
    // face's own ascent may be less than the font's box has above the
    // baseline.
    const double leading = std::max(0, pos.height - font->boxHeight) / 2.0;
    // Text is drawn from the top of its line, whose baseline lies lower
    // where a taller face (Chinese, emoji) draws some of it.
    const double ascent = widths_->baseline(font->font, text);
    // For example, a 30-high box with a font box of 21 gives a leading of 4.5, floored to 4. The
    // origin sits at pos.y + 4 + boxAscent minus the face's own baseline, so the face's baseline
    // lands on the line box's.
    const graphics::Point origin{static_cast<double>(pos.x), pos.y + std::floor(leading) + font->boxAscent - ascent};
    // A shared image from WebTextImages is drawn when one exists for this text, font, colour and
    // scale; otherwise the text is drawn directly.
    graphics::Image kept = WebTextImages::shared().imageFor(text, font->font, ink, context.scale());
    if (kept.isNull()) {
      graphics::drawText(context, text, origin, font->font, ink);
    } else {
      context.drawImage(kept, {origin, kept.size()});
    }
    if (font->decoration == litehtml::font_decoration_none) return;
    // Line thickness is the point size divided by 14, at least 1, so a 28-point font draws 2-point
    // lines. The underline sits one thickness below the baseline, the line-through 0.35 of the
    // rounded ascent above it, and the overline at the text's top.
    const double thickness = std::max(1.0, font->font.pointSize() / 14.0);
    const double baseline = origin.y + ascent;
    context.setFillColor(ink);
    auto line = [&](double y) { context.fillRect({{double(pos.x), y}, {double(pos.width), thickness}}); };
    if (font->decoration & litehtml::font_decoration_underline) line(baseline + thickness);
    if (font->decoration & litehtml::font_decoration_linethrough) line(baseline - font->ascent * 0.35);
    if (font->decoration & litehtml::font_decoration_overline) line(origin.y);
  });
}

// Converts at 96 pixels per 72 points, rounded: 12pt gives 16px and 10pt gives 13px.
int WebDocumentContainer::pt_to_px(int pt) const { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }

int WebDocumentContainer::get_default_font_size() const { return kDefaultFontSize; }

// Browsers' standard family, for a page that names none.
const litehtml::tchar_t* WebDocumentContainer::get_default_font_name() const { return "serif"; }

void WebDocumentContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  if (auto* list = recordOf(hdc)) {
    noteFont(*list, *this, marker.font);
    noteClips(*list, clips_);
    list->add(WebDisplayList::Marker{marker, marker.baseurl ? marker.baseurl : ""});
    return;
  }
  auto& context = contextOf(hdc);
  withClips(context, clips_, [&] {
    const graphics::Rect box = rectOf(marker.pos);
    if (!marker.image.empty()) {
      graphics::Image image = imageFor(marker.image, marker.baseurl);
      if (!image.isNull()) {
        // A marker image that resolves to a loaded picture replaces the shape entirely; one that
        // does not resolve falls through to the shape.
        context.drawImage(shownFrame(hdc, image, box), box);
        return;
      }
    }
    context.setFillColor(colorOf(marker.color));
    context.setStrokeColor(colorOf(marker.color));
    context.setLineWidth(1);
    // A circle is stroked inset by half a point so its 1-point line stays inside the box. None
    // draws nothing, and every other type falls to a filled ellipse.
    switch (marker.marker_type) {
      case litehtml::list_style_type_none:
        break;
      case litehtml::list_style_type_circle:
        context.strokeEllipse({{box.origin.x + 0.5, box.origin.y + 0.5}, {box.size.width - 1, box.size.height - 1}});
        break;
      case litehtml::list_style_type_square:
        context.fillRect(box);
        break;
      default:
        context.fillEllipse(box);
        break;
    }
  });
}

void WebDocumentContainer::load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) {
  // Pictures were fetched and decoded before layout began.
}

// A marker's or background's own base URL is preferred over the page's, with src kept as given
// when that base fails to parse or resolve; without one, the page's base applies.
graphics::Image WebDocumentContainer::imageFor(const std::string& src, const char* baseurl) const {
  std::string url;
  if (baseurl && *baseurl) {
    auto base = base::Url::parse(baseurl);
    auto resolved = base ? base->resolve(src) : std::nullopt;
    url = resolved ? resolved->absoluteString() : src;
  } else {
    url = resolve(src);
  }
  return resources_->image(url);
}

const graphics::Image& WebDocumentContainer::shownFrame(litehtml::uint_ptr hdc, const graphics::Image& picture,
                                                       const graphics::Rect& place) {
  WebPageAnimations* animations = reinterpret_cast<WebDrawTarget*>(hdc)->animations;
  // A target with no animations draws the picture as it is; otherwise WebPageAnimations picks the
  // frame to show for `place`.
  return animations ? animations->frameToDraw(picture, place) : picture;
}

void WebDocumentContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                          litehtml::size& sz) {
  // A null src, or a picture not among the page's resources, reports 0 by 0.
  const graphics::Image image = src ? imageFor(src, baseurl) : graphics::Image();
  sz.width = static_cast<int>(std::lround(image.size().width));
  sz.height = static_cast<int>(std::lround(image.size().height));
}

graphics::Image WebDocumentContainer::tileFor(const std::string& url, const graphics::Image& image) {
  // Tiles are cached by key for the container's life, so each picture is enlarged once.
  if (auto it = tiles_.find(url); it != tiles_.end()) return it->second;
  graphics::Image tile = image;
  // Each pass draws the tile four times into a canvas twice as wide and high, until both sides
  // reach 64: 10 by 20 becomes 20 by 40, then 40 by 80, then 80 by 160. A zero side stops the
  // loop, which could otherwise never end.
  while (tile.size().width > 0 && tile.size().height > 0 &&
         (tile.size().width < kMinimumTileSide || tile.size().height < kMinimumTileSide)) {
    const graphics::Size side = tile.size();
    graphics::Context doubled({side.width * 2, side.height * 2}, tile.scale());
    for (int i = 0; i < 4; ++i) {
      doubled.drawImage(tile, {{side.width * (i % 2), side.height * (i / 2)}, side});
    }
    tile = doubled.makeImage();
  }
  tiles_.emplace(url, tile);
  return tile;
}

void WebDocumentContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  if (auto* list = recordOf(hdc)) {
    noteClips(*list, clips_);
    list->add(WebDisplayList::Background{bg});
    return;
  }
  auto& context = contextOf(hdc);
  withClips(context, clips_, [&] {
    const graphics::Rect clip = rectOf(bg.clip_box);
    // Only the top-left horizontal radius is read, and it rounds all four corners alike.
    const double radius = bg.border_radius.top_left_x;
    if (radius > 0) {
      context.clipToPath(graphics::Path::roundedRect(clip, radius));
    } else {
      context.clipToRect(clip);
    }
    if (bg.color.alpha > 0) {
      context.setFillColor(colorOf(bg.color));
      context.fillRect(clip);
    }
    if (bg.image.empty()) return;
    graphics::Image image = imageFor(bg.image, bg.baseurl.empty() ? nullptr : bg.baseurl.c_str());
    if (image.isNull()) return;
    graphics::Size size{double(bg.image_size.width), double(bg.image_size.height)};
    // The layout's size for the picture is used first; without one the picture's own size is used,
    // and a picture with no area draws nothing.
    if (size.width <= 0 || size.height <= 0) size = image.size();
    if (size.width <= 0 || size.height <= 0) return;
    const double x = bg.position_x;
    const double y = bg.position_y;
    if (bg.repeat == litehtml::background_repeat_no_repeat) {
      const graphics::Rect box{{x, y}, size};
      context.drawImage(shownFrame(hdc, image, graphics::intersection(box, clip)), box);
      return;
    }
    // Repeated: only the tiles that meet what is being drawn.
    const bool alongX = bg.repeat != litehtml::background_repeat_repeat_y;
    const bool alongY = bg.repeat != litehtml::background_repeat_repeat_x;
    // An animated picture is repeated frame by frame, untiled: a tile made
    // of one frame would stop it.
    graphics::Image tile = shownFrame(hdc, image, clip);
    // Only a picture drawn at its natural size and not animated is pre-tiled; its cache key joins
    // the image and base URL with a separator byte.
    if (size == image.size() && !image.isAnimated()) {
      tile = tileFor(bg.image + "\x1f" + bg.baseurl, image);
      size = tile.size();
    }
    const graphics::Rect area = context.clipBoundingBox();
    // The first tile is stepped back from the position by whole tiles, to at or before the area's
    // edge: x 100, edge 30 and width 64 give 100 - 2 * 64 = -28.
    const double firstX = alongX ? x - std::ceil((x - area.origin.x) / size.width) * size.width : x;
    const double firstY = alongY ? y - std::ceil((y - area.origin.y) / size.height) * size.height : y;
    // Along an axis that does not repeat, the end is one past the position, so the loop runs
    // exactly once on that axis.
    const double lastX = alongX ? area.origin.x + area.size.width : x + 1;
    const double lastY = alongY ? area.origin.y + area.size.height : y + 1;
    for (double ty = firstY; ty < lastY; ty += size.height) {
      for (double tx = firstX; tx < lastX; tx += size.width) context.drawImage(tile, {{tx, ty}, size});
    }
  });
}

void WebDocumentContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                        const litehtml::position& draw_pos, bool root) {
  if (auto* list = recordOf(hdc)) {
    noteClips(*list, clips_);
    list->add(WebDisplayList::Borders{borders, draw_pos, root});
    return;
  }
  auto& context = contextOf(hdc);
  withClips(context, clips_, [&] {
    const graphics::Rect box = rectOf(draw_pos);
    auto visible = [](const litehtml::border& b) {
      return b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden;
    };
    const double radius = borders.radius.top_left_x;
    const auto& top = borders.top;
    // A rounded border is one stroked path only when all four widths match and the top is visible,
    // and then the top's colour is used for every side; other cases fall back to square sides.
    if (radius > 0 && visible(top) && top.width == borders.left.width && top.width == borders.right.width &&
        top.width == borders.bottom.width) {
      // The stroke is centred on its path, so insetting by half the width keeps it inside the box;
      // the radius shrinks by the same amount, never below zero.
      const double inset = top.width / 2.0;
      context.setStrokeColor(colorOf(top.color));
      context.setLineWidth(top.width);
      context.strokePath(graphics::Path::roundedRect(
          {{box.origin.x + inset, box.origin.y + inset}, {box.size.width - top.width, box.size.height - top.width}},
          std::max(0.0, radius - inset)));
      return;
    }
    // Each side as a band (or a dashed line through its middle).
    auto side = [&](const litehtml::border& b, graphics::Rect band, graphics::Point from, graphics::Point to) {
      if (!visible(b)) return;
      if (b.style == litehtml::border_style_dashed || b.style == litehtml::border_style_dotted) {
        context.saveGState();
        context.setStrokeColor(colorOf(b.color));
        context.setLineWidth(b.width);
        // Dotted uses dashes as long as the width and dashed three times the width, each with
        // equal gaps, along the middle of the side's band.
        const double dash = b.style == litehtml::border_style_dotted ? b.width : b.width * 3.0;
        context.setLineDash(0, {dash, dash});
        graphics::Path line;
        line.moveTo(from);
        line.addLineTo(to);
        context.strokePath(line);
        context.restoreGState();
        return;
      }
      context.setFillColor(colorOf(b.color));
      context.fillRect(band);
    };
    const double l = box.origin.x, t = box.origin.y, w = box.size.width, h = box.size.height;
    const double wt = borders.top.width, wb = borders.bottom.width, wl = borders.left.width, wr = borders.right.width;
    side(borders.top, {{l, t}, {w, wt}}, {l, t + wt / 2}, {l + w, t + wt / 2});
    side(borders.bottom, {{l, t + h - wb}, {w, wb}}, {l, t + h - wb / 2}, {l + w, t + h - wb / 2});
    side(borders.left, {{l, t}, {wl, h}}, {l + wl / 2, t}, {l + wl / 2, t + h});
    side(borders.right, {{l + w - wr, t}, {wr, h}}, {l + w - wr / 2, t}, {l + w - wr / 2, t + h});
  });
}

void WebDocumentContainer::drawMissingPictureMark(litehtml::uint_ptr hdc, const litehtml::position& box) {
  if (auto* list = recordOf(hdc)) {
    noteClips(*list, clips_);
    list->add(WebDisplayList::MissingPicture{box});
    return;
  }
  auto& context = contextOf(hdc);
  withClips(context, clips_, [&] { platform::ui::drawMissingPictureMark(context, rectOf(box)); });
}

void WebDocumentContainer::set_caption(const litehtml::tchar_t* caption) {
  // Only the first title litehtml reports is kept.
  if (caption && title_.empty()) title_ = caption;
}

void WebDocumentContainer::set_base_url(const litehtml::tchar_t*) {
  // The plan took the page's first <base> already (and refused one that
  // would turn a web page's links into local files); resolving it again
  // would apply a relative one twice.
}

void WebDocumentContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

void WebDocumentContainer::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {
  // Taps are hit-tested by the web view itself.
}

void WebDocumentContainer::set_cursor(const litehtml::tchar_t*) {}

void WebDocumentContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  // Converts to UTF-16 through ICU so case mapping covers non-ASCII letters; the result replaces
  // text as UTF-8.
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  switch (tt) {
    case litehtml::text_transform_uppercase:
      unicode.toUpper();
      break;
    case litehtml::text_transform_lowercase:
      unicode.toLower();
      break;
    case litehtml::text_transform_capitalize:
      // A null break iterator makes ICU use its default word boundaries for title case.
      unicode.toTitle(nullptr);
      break;
    // Any other transform returns before the conversion, leaving text untouched.
    default:
      return;
  }
  text.clear();
  unicode.toUTF8String(text);
}

void WebDocumentContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                      litehtml::tstring& baseurl) {
  // An `@import "x"` comes with its quotes.
  const std::string_view reference = cssUrlContent(url);
  // The reference is made absolute against the importing sheet's base URL, or against the page's
  // when litehtml gives none.
  std::string absolute;
  if (!baseurl.empty()) {
    auto base = base::Url::parse(baseurl);
    auto resolved = base ? base->resolve(reference) : std::nullopt;
    absolute = resolved ? resolved->absoluteString() : std::string(reference);
  } else {
    absolute = resolve(std::string(reference));
  }
  // litehtml parses an imported sheet within the one importing it: each
  // sheet is handed over once per document and none too deep, so that a
  // sheet importing itself, or a loop of them, ends.
  text.clear();
  // The importer's URL is read before baseurl is overwritten, because it is the key for walking
  // the import chain.
  const std::string importer = baseurl;
  // Addresses inside the stylesheet are relative to the stylesheet.
  baseurl = absolute;
  // importedFrom_ maps each imported sheet to the sheet that imported it; a sheet already imported
  // comes back empty, which also ends any loop.
  if (importedFrom_.contains(absolute)) return;
  int depth = 1;
  // Depth counts the chain from this import up through its importers: a sheet imported by the page
  // is 1, and one that sheet imports is 2. The walk stops once it passes the limit.
  for (auto it = importedFrom_.find(importer); it != importedFrom_.end() && depth <= kWebStylesheetImportDepth;
       it = importedFrom_.find(it->second)) {
    ++depth;
  }
  // A chain that is too deep is refused with empty text, and the refused sheet is not recorded, so
  // it may still arrive through a shorter chain.
  if (depth > kWebStylesheetImportDepth) return;
  importedFrom_.emplace(absolute, importer);
  // A stylesheet missing from the resources yields empty text; whatever comes back is charged
  // against the same budgets as the page's own style text.
  text = resources_->stylesheet(absolute).value_or(std::string());
  admitStyleText(text);
}

void WebDocumentContainer::admitStyleText(std::string& css) {
  // With a byte allowance set, a text that does not fit is dropped whole and charges nothing, so a
  // later smaller text can still fit; a text that fits is charged in full before the style budget
  // reads it.
  if (styleBytesLeft_) {
    if (css.size() > *styleBytesLeft_) {
      css.clear();
      return;
    }
    *styleBytesLeft_ -= css.size();
  }
  // The text is replaced by what the budget admitted, which is all litehtml goes on to parse.
  css = styleBudget_.admit(css);
}

void WebDocumentContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool valid_x,
                                    bool valid_y) {
  litehtml::position clip = pos;
  // An axis litehtml marks invalid is widened to two million points around zero, which leaves that
  // axis practically unclipped; the corner radii are ignored.
  if (!valid_x) {
    clip.x = -1000000;
    clip.width = 2000000;
  }
  if (!valid_y) {
    clip.y = -1000000;
    clip.height = 2000000;
  }
  clips_.push_back(clip);
}

void WebDocumentContainer::del_clip() {
  // A del_clip with nothing pushed is ignored.
  if (!clips_.empty()) clips_.pop_back();
}

void WebDocumentContainer::get_client_rect(litehtml::position& client) const {
  // The client area is the viewport placed at the origin, truncated to whole pixels.
  client = litehtml::position(0, 0, static_cast<int>(viewport_.width), static_cast<int>(viewport_.height));
}

std::shared_ptr<litehtml::element> WebDocumentContainer::create_element(
    const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
    const std::shared_ptr<litehtml::document>& doc) {
  const std::string_view name = tag_name ? tag_name : "";
  // Tables and their cells get the container's own element types; returning null leaves every
  // other tag to litehtml's own elements.
  if (name == "table") return std::make_shared<WebTableElement>(doc);
  if (name == "td" || name == "th") return std::make_shared<WebTableCellElement>(doc);
  // A picture that did not come shows what stands in for it.
  if (name != "img") return nullptr;
  const auto src = attributes.find("src");
  // An img whose src resolves to a loaded picture is left to litehtml. One without a src, or whose
  // picture is missing, becomes a missing-picture element built with the page's quirks mode.
  if (src != attributes.end() && !imageFor(src->second, nullptr).isNull()) return nullptr;
  return makeMissingPicture(attributes, doc, quirksMode_);
}

void WebDocumentContainer::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  media.width = static_cast<int>(viewport_.width);
  media.height = static_cast<int>(viewport_.height);
  media.device_width = media.width;
  media.device_height = media.height;
  // Reports eight bits per colour component, no palette, not monochrome, at 96 dots per inch.
  media.color = 8;
  media.color_index = 0;
  media.monochrome = 0;
  media.resolution = 96;
}

void WebDocumentContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  // The language and culture are the same fixed Chinese values for every page.
  language = "zh";
  culture = "zh-CN";
}

}  // namespace platform::ui
