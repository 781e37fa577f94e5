/*
 * Turns Base64 PNG text held in the program into arrow images and builds the callout's white
 * bubble from views. A name is looked up with a "$2x" suffix on screens above scale 1, decoded
 * leniently, and made into an image. The masked background tints that arrow white and grey, and
 * each of the three arrows is built once and shared. initWithFrame stacks a rounded container and
 * an arrow of border, white and grey images. setHighlighted swaps the visible arrow and fill,
 * layoutSubviews puts the arrow at the tip and turns it when the tip is in the upper half, and
 * contentMask rebuilds the same outline as layers.
 */
#include "map/controls/dz_callout_background_view.h"

#include <cmath>

#include "platform/base/base64.h"
#include "platform/base/log.h"
#include "platform/graphics/context.h"
#include "platform/ui/layers/shape_layer.h"
#include "platform/ui/views/screen.h"

namespace courier::map {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// A dark arrow pointing down, its base along the top edge: 39 x 13 pixels
// and 78 x 26 pixels for scale-2 screens.
constexpr const char* kCalloutArrow = "iVBORw0KGgoAAAANSUhEUgAAACcAAAANCAYAAAAqlHdlAAAAmElEQVR42s3TuxGAIBREUWJjUjsgoQi6sQh7sAh6sAiKoAdiZYM34zAoPxWCS/j2JDDOufCtvmOg4BHMP2gaDAcPIxy1d0btV0+IQ0sn2BJaYjg0/wybY447HGU+Rpmn/RSOffiT19R2Dg7Jl2EyZzcXR9lGlC3ZK8WhrRK2lW7V4JAqhKmanVoc5RIo13K/FYf0DUy33j4B49qScc8Gh4QAAAAASUVORK5CYII=";
constexpr const char* kCalloutArrow2x = "iVBORw0KGgoAAAANSUhEUgAAAE4AAAAaCAYAAAAZtWr8AAABFklEQVR42u3YPRWDMBSG4SxdmFlxwIIIPCACEXhABB4QgQg8MLfcIT1tCiUh9yeBDC9zvmfhnKvyPC/XOqNn6ivTp1TrB3okOGs4sFIaTjcmpN3GTysTDmoT0k+t6bQFBxUJ612xZbQHp5tuDDb9szmCUzf9WXRHLjZwUHUjtMrGxBZON18YbHaxcIWD+gui9a4OZ+Cg+kJo9RmDs3C6JWKwxWe7Lxw0RIg2+O7GgIOaiNAajM1YcFAWAVqGtRcTLuRDwYi9kwIutENBS7GRCi6UQ0FBtY8STvJQMFHv4oDjPhR0HJu44LgOBRXXHk44ykPBzL1DAg77UNBLbJCCwzoU1FLvl4TzORQs0u8OAc71UDCE8OYXIEZH4TQwZRYAAAAASUVORK5CYII=";

double screenScale() { return ui::Screen::mainScreen().scale(); }

// std::round rounds halves away from zero: 80.5 gives 81 and -2.5 gives -3.
float roundedHalfAway(float value) { return std::round(value); }

}  // namespace

const char* DZCalloutBackgroundView::embeddedImageText(const std::string& name) {
  if (name == "CalloutArrow") return kCalloutArrow;
  if (name == "CalloutArrow$2x") return kCalloutArrow2x;
  return nullptr;
}

std::optional<platform::base::Bytes> DZCalloutBackgroundView::dataWithBase64EncodedString(const std::string& text) {
  platform::base::Bytes out = platform::base::base64DecodeLenient(text);
  // An empty decode result becomes nullopt, so the caller returns a null image instead of decoding
  // zero bytes.
  if (out.empty()) return std::nullopt;
  return out;
}

g::Image DZCalloutBackgroundView::embeddedImageNamed(const std::string& name, double scale) {
  std::string lookup = name;
  double imageScale = scale;
  // Any scale above 1, 3 included, decodes the "$2x" text at scale 2, so the image keeps the point
  // size of the plain artwork. At scale 1 or below, the plain text is decoded at the screen's own
  // scale.
  if (scale > 1) {
    lookup += "$2x";
    imageScale = 2;
  }
  const char* text = embeddedImageText(lookup);
  if (!text) {
    platform::base::log("Could not find an embedded image. Ensure that you've added a class-level method named +%s",
                        lookup.c_str());
    return {};
  }
  const auto data = dataWithBase64EncodedString(text);
  if (!data) return {};
  return g::Image::decode(*data, imageScale);
}

const g::Image& DZCalloutMaskedBackgroundView::plainArrow() {
  // Built on first use with the main screen's scale at that moment, and never rebuilt afterwards.
  static const g::Image image = embeddedImageNamed("CalloutArrow", screenScale());
  return image;
}

const g::Image& DZCalloutMaskedBackgroundView::whiteArrow() {
  // Tinted from plainArrow, so it has the same size and the current screen scale.
  static const g::Image image = imageWithColor(plainArrow(), g::Color{1, 1, 1, 1}, screenScale());
  return image;
}

const g::Image& DZCalloutMaskedBackgroundView::greyArrow() {
  static const g::Image image = imageWithColor(plainArrow(), g::Color{0.85, 0.85, 0.85, 1}, screenScale());
  return image;
}

g::Image DZCalloutMaskedBackgroundView::imageWithColor(const g::Image& image, const g::Color& color, double scale) {
  // A null arrow stays null, so callers end up with empty image views instead of drawing into a
  // zero-sized context.
  if (image.isNull()) return {};
  const g::Size size = image.size();
  g::Context context(size, scale, false);
  // The context is top-down like the image, so the mask needs no flip.
  const g::Rect rect{{0, 0}, size};
  // Clipping to the image's alpha and then filling the whole rect paints the colour only where the
  // arrow is opaque, so the shape is kept and the colour is replaced.
  context.clipToMask(rect, image);
  context.setFillColor(color);
  context.fillRect(rect);
  return context.makeImage();
}

void DZCalloutMaskedBackgroundView::initWithFrame(const g::Rect& frame) {
  DZCalloutBackgroundView::initWithFrame(frame);
  containerView_ = ui::View::create();
  containerView_->setBackgroundColor(g::Color{1, 1, 1, 1});
  containerView_->setAlpha(0.96);
  containerView_->layer()->setCornerRadius(8);
  containerView_->layer()->setShadowRadius(30);
  containerView_->layer()->setShadowOpacity(0.1);
  containerBorderView_ = ui::View::create();
  containerBorderView_->layer()->setBorderColor(g::Color{0, 0, 0, 0.1});
  containerBorderView_->layer()->setBorderWidth(0.5);
  containerBorderView_->layer()->setCornerRadius(8.5);

  const g::Image& plain = plainArrow();
  // A null arrow image leaves the arrow view, and the three image views sized from it, zero-sized.
  arrowView_ = ui::View::create(g::Rect{{0, 0}, plain.isNull() ? g::Size{} : plain.size()});
  arrowView_->setAlpha(0.96);
  arrowImageView_ = ui::View::create<ui::ImageView>(arrowView_->bounds());
  arrowImageView_->setImage(whiteArrow());
  arrowHighlightedImageView_ = ui::View::create<ui::ImageView>(arrowView_->bounds());
  arrowHighlightedImageView_->setImage(greyArrow());
  // The grey arrow starts hidden. setHighlighted shows exactly one of the white and grey arrows.
  arrowHighlightedImageView_->setHidden(true);
  arrowBorderView_ = ui::View::create<ui::ImageView>(arrowView_->bounds());
  arrowBorderView_->setImage(plain);
  // The dark arrow at 10% alpha sits under the white one, half a point lower, so its lower edge
  // shows as a thin outline.
  arrowBorderView_->setAlpha(0.1);
  g::Rect borderFrame = arrowBorderView_->frame();
  borderFrame.origin.y = 0.5;
  arrowBorderView_->setFrame(borderFrame);

  addSubview(containerView_);
  containerView_->addSubview(containerBorderView_);
  addSubview(arrowView_);
  arrowView_->addSubview(arrowBorderView_);
  arrowView_->addSubview(arrowImageView_);
  arrowView_->addSubview(arrowHighlightedImageView_);
}

void DZCalloutMaskedBackgroundView::setArrowPoint(g::Point point) {
  DZCalloutBackgroundView::setArrowPoint(point);
  setNeedsLayout();
}

void DZCalloutMaskedBackgroundView::setHighlighted(bool highlighted) {
  DZCalloutBackgroundView::setHighlighted(highlighted);
  containerView_->setBackgroundColor(highlighted ? g::Color{0.85, 0.85, 0.85, 1} : g::Color{1, 1, 1, 1});
  arrowImageView_->setHidden(highlighted);
  arrowHighlightedImageView_->setHidden(!highlighted);
}

void DZCalloutMaskedBackgroundView::layoutSubviews() {
  const g::Rect b = bounds();
  // A tip above mid-height means the arrow points up, so the container moves down by the arrow
  // height. Example: height 65, tip y 0, so the container starts at y 13 and is 52.5 tall.
  const bool pointingUp = arrowPoint().y < b.size.height / 2;
  containerView_->setFrame(g::Rect{{0, pointingUp ? kDZCalloutArrowHeight : 0},
                                   {b.size.width, b.size.height - kDZCalloutArrowHeight + 0.5}});
  const g::Rect cb = containerView_->bounds();
  // The border view reaches half a point past the container on each side, with radius 8.5 against
  // 8, so the border runs just outside the bubble's edge.
  containerBorderView_->setFrame(g::Rect{{cb.origin.x - 0.5, cb.origin.y - 0.5}, {cb.size.width + 1, cb.size.height + 1}});
  const g::Rect arrowBounds = arrowView_->bounds();
  // The frame is read and set with the identity transform, and the rotation is applied afterwards.
  // Setting a frame under a rotation would resize the view instead of moving it.
  arrowView_->setTransform(g::kAffineIdentity);
  g::Rect arrowFrame = arrowView_->frame();
  // Centres the arrow on the tip's x. Example: tip x 100 and width 39 give 80.5, which rounds to
  // 81.
  arrowFrame.origin.x = roundedHalfAway(float(arrowPoint().x - arrowBounds.size.width / 2));
  // Pointing up, the arrow sits one point below the top. Pointing down, it hangs from half a point
  // above the container's bottom.
  arrowFrame.origin.y = pointingUp ? 1 : containerView_->frame().size.height - 0.5;
  arrowView_->setFrame(arrowFrame);
  // A half turn about the arrow's centre flips the down-pointing artwork so it points up.
  if (pointingUp) arrowView_->setTransform(g::makeRotation(M_PI));
}

// The mask is a rounded-rect layer covering the container's bounds plus a layer showing the white
// arrow at the arrow view's frame. Only the opaque parts of these let the callout's content
// through.
std::shared_ptr<ui::Layer> DZCalloutMaskedBackgroundView::contentMask() {
  auto mask = ui::Layer::layer();
  mask->setFrame(bounds());
  auto bubble = ui::ShapeLayer::layer();
  bubble->setFrame(bounds());
  bubble->setPath(g::Path::roundedRect(containerView_->bounds(), 8));
  mask->addSublayer(bubble);
  auto arrow = ui::Layer::layer();
  arrow->setFrame(arrowView_->frame());
  arrow->setContents(whiteArrow());
  mask->addSublayer(arrow);
  return mask;
}

}  // namespace courier::map
