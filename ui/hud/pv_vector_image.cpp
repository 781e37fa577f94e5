/*
 * Turns a point string into a filled polygon. Each space-separated "x,y" token becomes a vertex,
 * scaled from the 512-point design square to the requested size. drawShapeOfType fills the polygon
 * into the thread's current context, and vectorImageShapeOfType opens a square image context at
 * the screen's scale, draws the shape into it and returns the result.
 */
#include "ui/hud/pv_vector_image.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/ui/views/screen.h"

namespace courier::hud {

namespace g = platform::graphics;

namespace {

constexpr double kDesignSize = 512.0;

constexpr const char* kCheckMark =
    "434.442,58.997 195.559,297.881 77.554,179.88 0,257.438 195.559,453.003 512,136.551";
constexpr const char* kCross =
    "512,120.859 391.141,0 255.997,135.146 120.855,0 0,120.859 135.132,256.006 0,391.146 "
    "120.855,512 255.997,376.872 391.141,512 512,391.146 376.862,256.006";

bool parseNumber(std::string_view text, double& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole token must parse, so trailing characters such as a stray letter reject it.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string PVVectorImage::checkMarkVectorString() { return kCheckMark; }
std::string PVVectorImage::xMarkVectorString() { return kCross; }

std::optional<std::string> PVVectorImage::vectorPointStringForShapeType(PVVectorShapeType type) {
  switch (type) {
    case PVVectorShapeType::CheckMark: return checkMarkVectorString();
    case PVVectorShapeType::Cross: return xMarkVectorString();
  }
  // This line is reached for an enumeration value outside the named cases.
  return std::nullopt;
}

void PVVectorImage::drawShapeOfType(PVVectorShapeType type, g::Size size, g::Color fillColor) {
  g::Context* context = g::currentContext();
  const auto points = vectorPointStringForShapeType(type);
  // Nothing is drawn without a current context or for an unknown shape.
  if (context == nullptr || !points) return;
  g::Path path;
  std::istringstream tokens(*points);
  std::string token;
  while (tokens >> token) {
    const auto comma = token.find(',');
    double x = 0, y = 0;
    if (comma == std::string::npos || !parseNumber(std::string_view(token).substr(0, comma), x) ||
        !parseNumber(std::string_view(token).substr(comma + 1), y)) {
      // A token with no comma or a bad number is skipped, and the remaining points still form the
      // polygon.
      continue;
    }
    // For example, the point 256,512 at a size of 40 by 40 maps to 20,40.
    const g::Point p{size.width * x / kDesignSize, size.height * y / kDesignSize};
    // The first valid point starts the path, and each later one adds an edge.
    if (path.isEmpty()) path.moveTo(p);
    else path.addLineTo(p);
  }
  // No valid point at all means nothing is filled.
  if (path.isEmpty()) return;
  path.close();
  context->saveGState();
  context->setFillColor(fillColor);
  context->fillPath(path);
  context->restoreGState();
}

g::Image PVVectorImage::vectorImageShapeOfType(PVVectorShapeType type, g::Size size,
                                               g::Color fillColor) {
  // For example, a size of 30 by 50 becomes 50 by 50, and the shape is drawn at that size.
  if (size.width != size.height) {
    const double side = std::max(size.width, size.height);
    size = {side, side};
  }
  g::beginImageContext(size, false, platform::ui::Screen::mainScreen().scale());
  drawShapeOfType(type, size, fillColor);
  g::Image image = g::imageFromCurrentImageContext();
  // The image is taken before the context ends, since ending it leaves no current image context.
  g::endImageContext();
  return image;
}

}  // namespace courier::hud
