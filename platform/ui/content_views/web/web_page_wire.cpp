/*
 * Encodes and decodes the messages between the web view and its page process as bytes: integers as
 * fixed-width little-endian words, doubles by their bit pattern, strings as a 32-bit length
 * followed by their bytes. WireWriter appends everything to one string, while WireReader walks a
 * view with a cursor and a failure flag that, once set, stays set, so every later read yields zero
 * or empty and a caller can check ok() once at the end. Each write function puts fields in exactly
 * the order its read function takes them back, so a change to one side needs the same change to
 * the other. While reading, counts are bounded by the bytes left, indexes are checked against what
 * they point into, enums against their last value, and geometry is clamped.
 */
#include "platform/ui/content_views/web/web_page_wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::ui {

// Least significant byte first, whatever the host's byte order: 0x01020304 goes out as the bytes
// 04 03 02 01.
void WireWriter::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void WireWriter::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The double's bits are copied whole, so NaN and infinities travel unchanged; the reader's sane()
// turns them to 0 for geometry and numbers.
void WireWriter::f64(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  u64(bits);
}

// No terminator: the length prefix alone bounds the bytes, so an empty string is four zero bytes
// and embedded zero bytes survive.
void WireWriter::str(std::string_view s) {
  u32(static_cast<std::uint32_t>(s.size()));
  out_.append(s);
}

void WireWriter::rect(const graphics::Rect& r) {
  f64(r.origin.x);
  f64(r.origin.y);
  f64(r.size.width);
  f64(r.size.height);
}

// Checks only that n bytes remain; each caller advances at_ itself. Subtracting at_ from the size,
// instead of adding n to at_, keeps a huge length read off the wire from wrapping around. The
// failure is sticky: after one short read every take fails.
bool WireReader::take(std::size_t n) {
  if (!ok_ || in_.size() - at_ < n) {
    ok_ = false;
    return false;
  }
  return true;
}

// A failed read returns 0, so callers may go on reading and check ok() later.
std::uint8_t WireReader::u8() {
  if (!take(1)) return 0;
  return static_cast<std::uint8_t>(in_[at_++]);
}

std::uint32_t WireReader::u32() {
  if (!take(4)) return 0;
  std::uint32_t v = 0;
  // Each char goes through uint8_t before widening, so a byte such as 0xFF does not sign-extend
  // into the upper bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in_[at_ + i])) << (8 * i);
  at_ += 4;
  return v;
}

std::uint64_t WireReader::u64() {
  if (!take(8)) return 0;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(in_[at_ + i])) << (8 * i);
  at_ += 8;
  return v;
}

double WireReader::f64() {
  const std::uint64_t bits = u64();
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// When the length itself could not be read, ok_ is already false and take(n) fails, so the result
// is empty.
std::string WireReader::str() {
  const std::uint32_t n = u32();
  if (!take(n)) return {};
  std::string s(in_.substr(at_, n));
  at_ += n;
  return s;
}

namespace {

// Geometry read back is held to what a page could be laid out at, so that
// what the application works out from it (moved, grown, summed, turned to
// whole pixels) stays within its types: a process gone wrong sends any bits.
constexpr int kLargestCoordinate = 1 << 24;

// NaN and infinities become 0; anything else is clamped to ±16777216, so 1e30 reads as 16777216
// and -5.5 stays -5.5.
double sane(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -double(kLargestCoordinate), double(kLargestCoordinate));
}

}  // namespace

graphics::Rect WireReader::rect() {
  graphics::Rect r;
  r.origin.x = sane(f64());
  r.origin.y = sane(f64());
  r.size.width = sane(f64());
  r.size.height = sane(f64());
  return r;
}

// i32() reinterprets the 32 bits, so 0xFFFFFFFF arrives as -1 before the clamp.
std::int32_t WireReader::coordinate() {
  return std::clamp(i32(), -kLargestCoordinate, kLargestCoordinate);
}

double WireReader::number() { return sane(f64()); }

// Rejects a count that the remaining bytes could not hold at `least` bytes per item, so a forged
// count cannot make a caller resize a vector far beyond the message: with 100 bytes left and least
// 40, at most 2 passes. On failure it returns 0, so a loop over the resized vector does nothing.
std::size_t WireReader::count(std::size_t least) {
  const std::uint32_t n = u32();
  if (!ok_ || n > (in_.size() - at_) / std::max<std::size_t>(least, 1)) {
    ok_ = false;
    return 0;
  }
  return n;
}

namespace {

// The field order here is the wire format; readOutline reads the same fields in the same order.
void writeOutline(WireWriter& out, const WebPageOutline& outline) {
  out.u32(static_cast<std::uint32_t>(outline.nodes.size()));
  for (const WebOutlineNode& node : outline.nodes) {
    out.u8(static_cast<std::uint8_t>(node.kind));
    out.i32(node.level);
    out.u32(node.parent);
    out.u32(static_cast<std::uint32_t>(node.children.size()));
    for (std::uint32_t child : node.children) out.u32(child);
    out.str(node.text);
    out.str(node.href);
    out.str(node.name);
    out.u8(node.checked);
    out.u8(node.disabled);
    out.str(node.tag);
    out.u64(node.part);
    out.u64(node.ordinal);
    out.u64(node.from);
    out.u64(node.lastInside);
  }
  out.u32(static_cast<std::uint32_t>(outline.top.size()));
  for (std::uint32_t top : outline.top) out.u32(top);
  out.u32(static_cast<std::uint32_t>(outline.anchors.size()));
  for (const WebOutlineAnchor& anchor : outline.anchors) {
    out.str(anchor.name);
    out.u32(anchor.node);
    out.u64(anchor.offset);
  }
  out.u8(outline.cut);
}

bool readOutline(WireReader& in, WebPageOutline& outline, std::size_t parts) {
  // The node count is known before any node is read, so parent and child indexes can refer to
  // nodes that come later.
  const std::size_t nodes = in.count(40);
  outline.nodes.resize(nodes);
  for (WebOutlineNode& node : outline.nodes) {
    const std::uint8_t kind = in.u8();
    // ComboBox is the highest kind accepted; any larger byte fails the whole outline.
    if (kind > static_cast<std::uint8_t>(WebOutlineKind::ComboBox)) return false;
    node.kind = static_cast<WebOutlineKind>(kind);
    node.level = in.i32();
    node.parent = in.u32();
    // A parent is either the no-node marker or an index into nodes.
    if (node.parent != kWebOutlineNoNode && node.parent >= nodes) return false;
    node.children.resize(in.count(4));
    for (auto& child : node.children) {
      child = in.u32();
      if (child >= nodes) return false;
    }
    node.text = in.str();
    node.href = in.str();
    node.name = in.str();
    node.checked = in.u8() != 0;
    node.disabled = in.u8() != 0;
    node.tag = in.str();
    node.part = in.u64();
    node.ordinal = in.u64();
    node.from = in.u64();
    node.lastInside = in.u64();
    // ok() is checked once per node so a message cut short stops here. With no parts, max keeps
    // part 0 acceptable; readWebPagePlan still rejects a plan without parts afterwards.
    if (!in.ok() || node.part >= std::max<std::size_t>(parts, 1)) return false;
  }
  outline.top.resize(in.count(4));
  for (auto& top : outline.top) {
    top = in.u32();
    if (top >= nodes) return false;
  }
  // 16 is an anchor's exact smallest size: a 4-byte name length, a 4-byte node and an 8-byte
  // offset.
  outline.anchors.resize(in.count(16));
  for (WebOutlineAnchor& anchor : outline.anchors) {
    anchor.name = in.str();
    anchor.node = in.u32();
    anchor.offset = in.u64();
    if (anchor.node != kWebOutlineNoNode && anchor.node >= nodes) return false;
  }
  outline.cut = in.u8() != 0;
  return in.ok();
}

// Sent as raw i32s; readPosition clamps each one through coordinate().
void writePosition(WireWriter& out, const litehtml::position& p) {
  out.i32(p.x);
  out.i32(p.y);
  out.i32(p.width);
  out.i32(p.height);
}

litehtml::position readPosition(WireReader& in) {
  litehtml::position p;
  p.x = in.coordinate();
  p.y = in.coordinate();
  p.width = in.coordinate();
  p.height = in.coordinate();
  return p;
}

void writeColor(WireWriter& out, const litehtml::web_color& c) {
  out.u8(c.red);
  out.u8(c.green);
  out.u8(c.blue);
  out.u8(c.alpha);
}

litehtml::web_color readColor(WireReader& in) {
  litehtml::web_color c;
  c.red = in.u8();
  c.green = in.u8();
  c.blue = in.u8();
  c.alpha = in.u8();
  return c;
}

// The eight radii go in a fixed order that readRadiuses lists identically.
void writeRadiuses(WireWriter& out, const litehtml::border_radiuses& r) {
  for (int v : {r.top_left_x, r.top_left_y, r.top_right_x, r.top_right_y, r.bottom_right_x, r.bottom_right_y,
                r.bottom_left_x, r.bottom_left_y}) {
    out.i32(v);
  }
}

litehtml::border_radiuses readRadiuses(WireReader& in) {
  litehtml::border_radiuses r;
  for (int* v : {&r.top_left_x, &r.top_left_y, &r.top_right_x, &r.top_right_y, &r.bottom_right_x, &r.bottom_right_y,
                 &r.bottom_left_x, &r.bottom_left_y}) {
    *v = in.coordinate();
  }
  return r;
}

// An enumeration's value, read within its values.
template <typename E>
E readEnum(WireReader& in, int last) {
  const std::uint8_t v = in.u8();
  // Values 0 through last are accepted. A larger byte marks the reader failed and the result is
  // clamped to last, so the cast never yields a value outside that range while the caller learns
  // of the failure through ok().
  if (v > last) in.fail();
  return static_cast<E>(std::min<int>(v, last));
}

// Tag byte written before each display item; these values are the wire values, so reordering them
// changes the format on both sides.
enum ItemKind : std::uint8_t { kText, kMarker, kBackground, kBorders, kMissing, kClip, kUnclip };

// The font table comes first; text items and markers refer to fonts by handle.
void writeDisplay(WireWriter& out, const WebDisplayList& list) {
  out.u32(static_cast<std::uint32_t>(list.fonts().size()));
  for (const auto& [handle, font] : list.fonts()) {
    out.u64(handle);
    out.str(font.face);
    out.i32(font.size);
    out.i32(font.weight);
    out.i32(font.italic);
    out.u32(font.decoration);
  }
  out.u32(static_cast<std::uint32_t>(list.items().size()));
  for (const auto& item : list.items()) {
    if (const auto* text = std::get_if<WebDisplayList::Text>(&item)) {
      out.u8(kText);
      out.str(text->text);
      out.u64(text->font);
      writeColor(out, text->color);
      writePosition(out, text->pos);
    } else if (const auto* marker = std::get_if<WebDisplayList::Marker>(&item)) {
      out.u8(kMarker);
      out.str(marker->marker.image);
      out.str(marker->baseurl);
      out.u8(static_cast<std::uint8_t>(marker->marker.marker_type));
      writeColor(out, marker->marker.color);
      writePosition(out, marker->marker.pos);
      out.i32(marker->marker.index);
      out.u64(marker->marker.font);
    } else if (const auto* background = std::get_if<WebDisplayList::Background>(&item)) {
      const litehtml::background_paint& bg = background->paint;
      out.u8(kBackground);
      out.str(bg.image);
      out.str(bg.baseurl);
      out.u8(static_cast<std::uint8_t>(bg.attachment));
      out.u8(static_cast<std::uint8_t>(bg.repeat));
      writeColor(out, bg.color);
      writePosition(out, bg.clip_box);
      writePosition(out, bg.origin_box);
      writePosition(out, bg.border_box);
      writeRadiuses(out, bg.border_radius);
      out.i32(bg.image_size.width);
      out.i32(bg.image_size.height);
      out.i32(bg.position_x);
      out.i32(bg.position_y);
      out.u8(bg.is_root);
    } else if (const auto* borders = std::get_if<WebDisplayList::Borders>(&item)) {
      out.u8(kBorders);
      for (const litehtml::border* b : {&borders->borders.left, &borders->borders.top, &borders->borders.right,
                                        &borders->borders.bottom}) {
        out.i32(b->width);
        out.u8(static_cast<std::uint8_t>(b->style));
        writeColor(out, b->color);
      }
      writeRadiuses(out, borders->borders.radius);
      writePosition(out, borders->pos);
      out.u8(borders->root);
    } else if (const auto* missing = std::get_if<WebDisplayList::MissingPicture>(&item)) {
      out.u8(kMissing);
      writePosition(out, missing->box);
    } else if (const auto* clip = std::get_if<WebDisplayList::Clip>(&item)) {
      out.u8(kClip);
      writePosition(out, clip->pos);
      writeRadiuses(out, clip->radius);
      out.u8(clip->validX);
      out.u8(clip->validY);
    } else {
      out.u8(kUnclip);
    }
  }
}

bool readDisplay(WireReader& in, WebDisplayList& list) {
  // 28 is a font entry's exact smallest size: an 8-byte handle, a 4-byte face length, three i32s
  // and a u32. A repeated handle replaces the earlier font.
  for (std::size_t n = in.count(28); n > 0 && in.ok(); --n) {
    const std::uint64_t handle = in.u64();
    WebFontRequest font;
    font.face = in.str();
    font.size = in.i32();
    font.weight = in.i32();
    // Any nonzero value is stored as 1.
    font.italic = in.i32() != 0 ? 1 : 0;
    font.decoration = in.u32();
    list.fonts()[handle] = std::move(font);
  }
  // Each item is at least its tag byte.
  for (std::size_t n = in.count(1); n > 0 && in.ok(); --n) {
    switch (in.u8()) {
      case kText: {
        WebDisplayList::Text text;
        text.text = in.str();
        text.font = in.u64();
        text.color = readColor(in);
        text.pos = readPosition(in);
        list.add(std::move(text));
        break;
      }
      case kMarker: {
        WebDisplayList::Marker marker;
        marker.marker.image = in.str();
        marker.baseurl = in.str();
        // The litehtml marker's baseurl is a pointer and is not sent; it is left null, and the
        // address travels in the item's own baseurl string.
        marker.marker.baseurl = nullptr;
        marker.marker.marker_type =
            readEnum<litehtml::list_style_type>(in, litehtml::list_style_type_upper_roman);
        marker.marker.color = readColor(in);
        marker.marker.pos = readPosition(in);
        marker.marker.index = in.i32();
        marker.marker.font = in.u64();
        list.add(std::move(marker));
        break;
      }
      case kBackground: {
        WebDisplayList::Background background;
        litehtml::background_paint& bg = background.paint;
        bg.image = in.str();
        bg.baseurl = in.str();
        bg.attachment = readEnum<litehtml::background_attachment>(in, litehtml::background_attachment_fixed);
        bg.repeat = readEnum<litehtml::background_repeat>(in, litehtml::background_repeat_no_repeat);
        bg.color = readColor(in);
        bg.clip_box = readPosition(in);
        bg.origin_box = readPosition(in);
        bg.border_box = readPosition(in);
        bg.border_radius = readRadiuses(in);
        bg.image_size.width = in.coordinate();
        bg.image_size.height = in.coordinate();
        bg.position_x = in.coordinate();
        bg.position_y = in.coordinate();
        bg.is_root = in.u8() != 0;
        list.add(std::move(background));
        break;
      }
      case kBorders: {
        WebDisplayList::Borders borders;
        for (litehtml::border* b : {&borders.borders.left, &borders.borders.top, &borders.borders.right,
                                    &borders.borders.bottom}) {
          b->width = in.coordinate();
          b->style = readEnum<litehtml::border_style>(in, litehtml::border_style_outset);
          b->color = readColor(in);
        }
        borders.borders.radius = readRadiuses(in);
        borders.pos = readPosition(in);
        borders.root = in.u8() != 0;
        list.add(std::move(borders));
        break;
      }
      case kMissing:
        list.add(WebDisplayList::MissingPicture{readPosition(in)});
        break;
      case kClip: {
        WebDisplayList::Clip clip;
        clip.pos = readPosition(in);
        clip.radius = readRadiuses(in);
        clip.validX = in.u8() != 0;
        clip.validY = in.u8() != 0;
        list.add(std::move(clip));
        break;
      }
      case kUnclip:
        list.add(WebDisplayList::Unclip{});
        break;
      // An unknown tag fails the whole display list, since the reader cannot tell how many bytes
      // that item would take.
      default:
        return false;
    }
  }
  return in.ok();
}

}  // namespace

// The field order here is the plan's wire format, mirrored by readWebPagePlan.
void writeWebPagePlan(WireWriter& out, const WebPagePlan& plan) {
  out.str(plan.html);
  out.str(plan.baseURL);
  out.str(plan.title);
  out.str(plan.prefix);
  out.u32(static_cast<std::uint32_t>(plan.parts.size()));
  for (const WebPagePartRange& part : plan.parts) {
    out.u64(part.from);
    out.u64(part.to);
    out.str(part.opening);
    out.u32(static_cast<std::uint32_t>(part.continuing.size()));
    for (std::size_t at : part.continuing) out.u64(at);
    out.u64(part.elements);
  }
  out.u32(static_cast<std::uint32_t>(plan.styles.size()));
  for (const WebPageStyle& style : plan.styles) {
    out.str(style.text);
    out.str(style.url);
    out.str(style.media);
  }
  for (const auto* urls : {&plan.stylesheetURLs, &plan.imageURLs}) {
    out.u32(static_cast<std::uint32_t>(urls->size()));
    for (const std::string& url : *urls) out.str(url);
  }
  out.u32(static_cast<std::uint32_t>(plan.imageParts.size()));
  for (const auto& [url, parts] : plan.imageParts) {
    out.str(url);
    out.u32(static_cast<std::uint32_t>(parts.size()));
    for (std::size_t part : parts) out.u64(part);
  }
  writeOutline(out, plan.outline);
  out.u8(plan.textOnly);
  out.u8(plan.quirksMode);
}

std::optional<WebPagePlan> readWebPagePlan(WireReader& in) {
  WebPagePlan plan;
  plan.html = in.str();
  plan.baseURL = in.str();
  plan.title = in.str();
  plan.prefix = in.str();
  plan.parts.resize(in.count(28));
  // With parts present, from starts as npos so the first part may begin anywhere; after that, each
  // part must begin where the previous one ended. For example, [0,10) then [10,25) passes, but
  // [0,10) then [12,20) is rejected.
  std::size_t from = plan.parts.empty() ? 0 : std::string::npos;
  for (WebPagePartRange& part : plan.parts) {
    part.from = in.u64();
    part.to = in.u64();
    // The parts tile the page from the first one's start.
    if (from != std::string::npos && part.from != from) return std::nullopt;
    // A part may be empty but must not end before it begins or run past the HTML.
    if (part.to < part.from || part.to > plan.html.size()) return std::nullopt;
    from = part.to;
    part.opening = in.str();
    part.continuing.resize(in.count(8));
    for (std::size_t& at : part.continuing) {
      at = in.u64();
      // Each continuing offset must lie within the HTML, its end included.
      if (at > plan.html.size()) return std::nullopt;
    }
    part.elements = in.u64();
  }
  // Each style is at least its three string lengths.
  plan.styles.resize(in.count(12));
  for (WebPageStyle& style : plan.styles) {
    style.text = in.str();
    style.url = in.str();
    style.media = in.str();
  }
  for (auto* urls : {&plan.stylesheetURLs, &plan.imageURLs}) {
    urls->resize(in.count(4));
    for (std::string& url : *urls) url = in.str();
  }
  // Each entry is at least a URL length and a part count. Every part index must name a part read
  // above, and a repeated URL replaces its earlier list.
  for (std::size_t n = in.count(8); n > 0 && in.ok(); --n) {
    std::string url = in.str();
    std::vector<std::size_t> parts(in.count(8));
    for (std::size_t& part : parts) {
      part = in.u64();
      if (part >= plan.parts.size()) return std::nullopt;
    }
    plan.imageParts[std::move(url)] = std::move(parts);
  }
  // Read after the parts, so that node part indexes can be checked against their count.
  if (!readOutline(in, plan.outline, plan.parts.size())) return std::nullopt;
  plan.textOnly = in.u8() != 0;
  plan.quirksMode = in.u8() != 0;
  // A plan without parts is refused even when every byte was well formed.
  if (!in.ok() || plan.parts.empty()) return std::nullopt;
  return plan;
}

// A part that is not shown carries only its size, title and flag; the reader stops at the same
// point.
void writeWebPartRecord(WireWriter& out, const WebPartRecord& record) {
  out.i32(record.height);
  out.i32(record.width);
  out.str(record.title);
  out.u8(record.shown);
  if (!record.shown) return;
  out.str(record.text);
  out.u32(static_cast<std::uint32_t>(record.lines.size()));
  for (const auto& line : record.lines) {
    out.str(line.text);
    out.rect(line.box);
  }
  out.u32(static_cast<std::uint32_t>(record.links.size()));
  for (const auto& link : record.links) {
    out.rect(link.box);
    out.str(link.href);
  }
  out.u32(static_cast<std::uint32_t>(record.anchors.size()));
  for (const auto& [name, top] : record.anchors) {
    out.str(name);
    out.f64(top);
  }
  out.u32(static_cast<std::uint32_t>(record.outlinePlaces.size()));
  for (const auto& [node, place] : record.outlinePlaces) {
    out.u32(node);
    out.rect(place.box);
    out.u32(static_cast<std::uint32_t>(place.lines.size()));
    for (const WebOutlineLine& line : place.lines) {
      out.u64(line.start);
      out.rect(line.box);
    }
    out.u32(static_cast<std::uint32_t>(place.runs.size()));
    for (const WebOutlineRun& run : place.runs) {
      out.u32(run.start);
      out.u32(run.length);
      out.u32(run.byte);
      out.u32(run.bytes);
      out.u64(run.font);
      out.rect(run.box);
    }
  }
  writeDisplay(out, record.display);
}

std::optional<WebPartRecord> readWebPartRecord(WireReader& in) {
  WebPartRecord record;
  // Negative sizes from the wire are taken as 0.
  record.height = std::max(0, in.coordinate());
  record.width = std::max(0, in.coordinate());
  record.title = in.str();
  record.shown = in.u8() != 0;
  if (!record.shown) return in.ok() ? std::optional(std::move(record)) : std::nullopt;
  record.text = in.str();
  // 36 is a line's exact smallest size: a 4-byte text length plus a 32-byte rect; links take the
  // same.
  record.lines.resize(in.count(36));
  for (auto& line : record.lines) {
    line.text = in.str();
    line.box = in.rect();
  }
  record.links.resize(in.count(36));
  for (auto& link : record.links) {
    link.box = in.rect();
    link.href = in.str();
  }
  // 12 bytes: a name length plus an 8-byte top, read through number() so it is finite and clamped.
  record.anchors.resize(in.count(12));
  for (auto& [name, top] : record.anchors) {
    name = in.str();
    top = in.number();
  }
  // The bounds are exact smallest sizes: 44 for a place (node, rect, two counts), 40 for a line
  // (u64 plus rect), 56 for a run (four u32s, a u64 and a rect). A repeated node replaces its
  // earlier place.
  for (std::size_t n = in.count(44); n > 0 && in.ok(); --n) {
    const std::uint32_t node = in.u32();
    WebOutlinePlace place;
    place.box = in.rect();
    place.lines.resize(in.count(40));
    for (WebOutlineLine& line : place.lines) {
      line.start = in.u64();
      line.box = in.rect();
    }
    place.runs.resize(in.count(56));
    for (WebOutlineRun& run : place.runs) {
      run.start = in.u32();
      run.length = in.u32();
      run.byte = in.u32();
      run.bytes = in.u32();
      run.font = in.u64();
      run.box = in.rect();
    }
    record.outlinePlaces[node] = std::move(place);
  }
  // The display list is last on the wire, and a failure in it fails the whole record.
  if (!readDisplay(in, record.display) || !in.ok()) return std::nullopt;
  return record;
}

}  // namespace platform::ui
