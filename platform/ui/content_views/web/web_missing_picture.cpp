#include "platform/ui/content_views/web/web_missing_picture.h"

#include <litehtml/el_space.h>
#include <litehtml/el_text.h>
#include <litehtml/html_tag.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

namespace {

// The largest side taken from a page's width or height attribute.
constexpr long kMostPictureSide = 10000;
constexpr long kBorderWidth = 1;

// A width or height attribute as browsers read it: leading digits, in
// pixels or, followed by "%", a percentage; none when it holds no number.
std::optional<std::string> lengthOf(const litehtml::string_map& attributes, const char* name) {
  const auto it = attributes.find(name);
  if (it == attributes.end()) return std::nullopt;
  const std::string& value = it->second;
  std::size_t at = value.find_first_not_of(" \t\n\r\f");
  if (at == std::string::npos || value[at] < '0' || value[at] > '9') return std::nullopt;
  char* end = nullptr;
  const long number = std::strtol(value.c_str() + at, &end, 10);
  if (number <= 0 || number > kMostPictureSide) return std::nullopt;
  if (*end == '%') return std::to_string(number) + "%";
  // The border is drawn inside the size given (litehtml keeps it outside).
  return std::to_string(std::max(0L, number - 2 * kBorderWidth)) + "px";
}

// The box a sized picture keeps, its alt text inside (wrapping there, and
// cut at its edges).
class MissingPictureBox final : public litehtml::html_tag {
 public:
  MissingPictureBox(const std::shared_ptr<litehtml::document>& document, std::string width, std::string height)
      : html_tag(document), width_(std::move(width)), height_(std::move(height)) {}

  void parse_attributes() override {
    html_tag::parse_attributes();
    m_style.add_property("width", width_.c_str(), nullptr, false, this);
    m_style.add_property("height", height_.c_str(), nullptr, false, this);
    m_style.add_property("border", "1px solid silver", nullptr, false, this);
    m_style.add_property("overflow", "hidden", nullptr, false, this);
  }

 private:
  std::string width_;
  std::string height_;
};

}  // namespace

std::shared_ptr<litehtml::element> makeMissingPicture(const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& document) {
  const auto alt = attributes.find("alt");
  if (alt == attributes.end() || alt->second.empty()) return nullptr;
  std::shared_ptr<litehtml::html_tag> box;
  const auto width = lengthOf(attributes, "width");
  const auto height = lengthOf(attributes, "height");
  if (width && height) {
    box = std::make_shared<MissingPictureBox>(document, *width, *height);
  } else {
    box = std::make_shared<litehtml::html_tag>(document);
  }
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

}  // namespace platform::ui
