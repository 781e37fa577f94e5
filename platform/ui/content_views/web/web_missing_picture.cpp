#include "platform/ui/content_views/web/web_missing_picture.h"

#include <litehtml/el_space.h>
#include <litehtml/el_text.h>
#include <litehtml/html_tag.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/path.h"
#include "platform/ui/content_views/web/web_document_container.h"

namespace platform::ui {

namespace {

// The largest side taken from a page's width or height attribute.
constexpr long kMostPictureSide = 10000;
constexpr long kFrameWidth = 1;

// A width or height attribute as browsers read it: leading digits, in
// pixels or, followed by "%", a percentage; none when it holds no number.
std::optional<std::string> lengthOf(const litehtml::string_map& attributes, const char* name, bool framed) {
  const auto it = attributes.find(name);
  if (it == attributes.end()) return std::nullopt;
  const std::string& value = it->second;
  std::size_t at = value.find_first_not_of(" \t\n\r\f");
  if (at == std::string::npos || value[at] < '0' || value[at] > '9') return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(value.c_str() + at, &end, 10);
  if (number <= 0 || number > kMostPictureSide) return std::nullopt;
  if (*end == '%') return std::to_string(number) + "%";
  // litehtml puts a border outside the size given (box-sizing or not, for
  // the height), so the size leaves room for the frame.
  return std::to_string(framed ? std::max(0L, number - 2 * kFrameWidth) : number) + "px";
}

// The box a sized picture keeps, its alt text inside, wrapping there. In
// quirks mode it stands as a picture would: framed, what does not fit cut
// at its edges, its bottom on the line's baseline.
class MissingPictureBox final : public litehtml::html_tag {
 public:
  MissingPictureBox(const std::shared_ptr<litehtml::document>& document, std::string width, std::string height,
                    bool framed)
      : html_tag(document), width_(std::move(width)), height_(std::move(height)), framed_(framed) {}

  void parse_attributes() override {
    html_tag::parse_attributes();
    m_style.add_property("width", width_.c_str(), nullptr, false, this);
    m_style.add_property("height", height_.c_str(), nullptr, false, this);
    if (!framed_) return;
    m_style.add_property("overflow", "hidden", nullptr, false, this);
    m_style.add_property("border", "1px solid silver", nullptr, false, this);
  }

  // As an inline block, the box stands on the baseline of its last line of
  // text, however far below that line its height reaches (litehtml counts
  // from the last line's bottom, raising the text by the rest). A framed
  // box cuts what overflows, and so stands on its bottom margin edge.
  int get_base_line() override {
    if (framed_) return 0;
    if (m_boxes.empty()) return html_tag::get_base_line();
    const auto& last = m_boxes.back();
    return std::max(0, m_pos.height - last->bottom()) + last->baseline() + content_margins_bottom();
  }

 private:
  std::string width_;
  std::string height_;
  bool framed_;
};

// The mark, standing on the line's baseline before the alt text.
class MissingPictureMark final : public litehtml::html_tag {
 public:
  explicit MissingPictureMark(const std::shared_ptr<litehtml::document>& document) : html_tag(document) {}

  void parse_attributes() override {
    html_tag::parse_attributes();
    const std::string side = std::to_string(kMissingPictureMarkSide) + "px";
    m_style.add_property("display", "inline-block", nullptr, false, this);
    m_style.add_property("width", side.c_str(), nullptr, false, this);
    m_style.add_property("height", side.c_str(), nullptr, false, this);
  }

  void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
    html_tag::draw(hdc, x, y, clip);
    const auto document = get_document();
    auto* container = document ? dynamic_cast<WebDocumentContainer*>(document->container()) : nullptr;
    if (!container) return;
    litehtml::position box = m_pos;
    box.x += x;
    box.y += y;
    container->drawMissingPictureMark(hdc, box);
  }
};

}  // namespace

std::shared_ptr<litehtml::element> makeMissingPicture(const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& document,
                                                      bool quirksMode) {
  const auto alt = attributes.find("alt");
  if (alt == attributes.end() || alt->second.empty()) return nullptr;
  std::shared_ptr<litehtml::html_tag> box;
  const auto width = lengthOf(attributes, "width", quirksMode);
  const auto height = lengthOf(attributes, "height", quirksMode);
  if (width && height) {
    box = std::make_shared<MissingPictureBox>(document, *width, *height, quirksMode);
  } else {
    box = std::make_shared<litehtml::html_tag>(document);
  }
  // Only a box in quirks mode stands as a picture; the others are their
  // text, in the line unless the page makes them blocks.
  if (!(width && height && quirksMode)) box->set_attr(kMissingPictureAttribute, "");
  auto mark = std::make_shared<MissingPictureMark>(document);
  box->appendChild(mark);
  std::string_view text = alt->second;
  while (!text.empty()) {
    const bool space = text.front() == ' ';
    std::size_t end = space ? text.find_first_not_of(' ') : text.find(' ');
    if (end == std::string_view::npos) end = text.size();
    const std::string piece(text.substr(0, end));
    if (space) {
      box->appendChild(std::make_shared<litehtml::el_space>(" ", document));
    } else {
      box->appendChild(std::make_shared<litehtml::el_text>(piece.c_str(), document));
    }
    text.remove_prefix(end);
  }
  return box;
}

void drawMissingPictureMark(graphics::Context& context, const graphics::Rect& box) {
  if (box.size.width <= 0 || box.size.height <= 0) return;
  context.saveGState();
  context.translateCTM(box.origin.x, box.origin.y);
  // Drawn on a grid of the mark's side, scaled to the box.
  constexpr double kSide = kMissingPictureMarkSide;
  context.scaleCTM(box.size.width / kSide, box.size.height / kSide);
  graphics::Path sheet;
  sheet.moveTo({1.5, 0.5});
  sheet.addLineTo({10.5, 0.5});
  sheet.addLineTo({14.5, 4.5});
  sheet.addLineTo({14.5, 15.5});
  sheet.addLineTo({1.5, 15.5});
  sheet.close();
  context.setFillColor(graphics::makeColor(0.86, 0.91, 0.98));  // sky
  context.fillPath(sheet);
  context.saveGState();
  context.clipToPath(sheet);
  graphics::Path hill;
  hill.moveTo({1.5, 15.5});
  hill.addLineTo({1.5, 12.5});
  hill.addQuadCurveTo({5.5, 8}, {9.5, 11.5});
  hill.addQuadCurveTo({12.5, 10}, {14.5, 11.5});
  hill.addLineTo({14.5, 15.5});
  hill.close();
  context.setFillColor(graphics::makeColor(0.36, 0.66, 0.27));
  context.fillPath(hill);
  context.setFillColor(graphics::kWhiteColor);  // sun
  context.fillEllipse({{3.5, 3}, {3.5, 3.5}});
  // The tear, across the picture's lower corner.
  graphics::Path tear;
  tear.moveTo({7.5, 16});
  tear.addLineTo({10, 13.5});
  tear.addLineTo({11.5, 14});
  tear.addLineTo({15, 10});
  context.setStrokeColor(graphics::kWhiteColor);
  context.setLineWidth(1.2);
  context.strokePath(tear);
  context.restoreGState();
  graphics::Path fold;
  fold.moveTo({10.5, 0.5});
  fold.addLineTo({10.5, 4.5});
  fold.addLineTo({14.5, 4.5});
  context.setStrokeColor(graphics::makeColor(0.62, 0.62, 0.62));
  context.setLineWidth(1);
  context.strokePath(sheet);
  context.strokePath(fold);
  context.restoreGState();
}

}  // namespace platform::ui
