/*
 * Lets the user move and zoom a picture under a fixed square, then cuts out the part inside it.
 * picture_ holds the picture's frame in view coordinates, and every change goes through place,
 * which clamps that frame so the square stays covered. The pan and pinch handlers work from
 * gestureStart_, copied when each gesture begins, so the cumulative translation or scale they read
 * is applied to where the picture started rather than added up step by step. cropRectInImage maps
 * the square back into the picture's upright pixels, and croppedImage draws that region into a new
 * picture.
 */
#include "platform/ui/controllers/image_editing_view.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/views/pan_gesture_recognizer.h"
#include "platform/ui/views/pinch_gesture_recognizer.h"

namespace platform::ui {
namespace {

// Dims what lies outside the square and outlines it; takes no touches.
class CropFrameOverlay : public View {
 public:
  // Supplied by the editing view, so each draw uses its current square.
  std::function<graphics::Rect()> square;
  void drawRect(const graphics::Rect&, graphics::Context& context) override {
    const graphics::Rect inside = square();
    graphics::Path outside;
    outside.addRect(bounds());
    outside.addRect(inside);
    context.setFillColor({0, 0, 0, 0.55});
    // With both rectangles in one path and the even-odd rule, only the ring between the bounds and
    // the square is darkened; the square stays clear.
    context.fillPath(outside, graphics::FillRule::EvenOdd);
    context.setStrokeColor({1, 1, 1, 0.9});
    context.setLineWidth(1);
    // Inset by half a point so the 1-point outline lies inside the square's edge.
    context.strokeRect(graphics::inset(inside, 0.5, 0.5));
  }
};

// The picture's size in pixels as it is shown: turned upright.
graphics::Size uprightPixels(const graphics::Image& image) {
  const graphics::Size points = image.size();
  // Points times scale, rounded: a 1000×750-point image at scale 2 gives 2000×1500 pixels.
  return {std::round(points.width * image.scale()), std::round(points.height * image.scale())};
}

}  // namespace

void ImageEditingView::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(graphics::kBlackColor);
  setClipsToBounds(true);
  imageView_ = View::create<ImageView>();
  addSubview(imageView_);
  auto overlay = View::create<CropFrameOverlay>(bounds());
  // The overlay, the buttons and the recognizers all capture the view weakly, so they do not keep
  // it alive.
  std::weak_ptr<View> weakSelf = sharedView();
  overlay->square = [weakSelf] {
    auto self = std::static_pointer_cast<ImageEditingView>(weakSelf.lock());
    return self ? self->cropSquare() : graphics::Rect{};
  };
  // The overlay lets touches through to this view, where the pan and pinch recognizers are
  // attached.
  overlay->setUserInteractionEnabled(false);
  overlay->setBackgroundColor(graphics::kClearColor);
  frameOverlay_ = overlay;
  addSubview(frameOverlay_);

  bar_ = View::create<View>();
  bar_->setBackgroundColor(graphics::Color{0, 0, 0, 0.6});
  addSubview(bar_);
  // The button stores a pointer to the member rather than its value, so a tap calls whatever
  // setActions stored last, even if it was set after this point.
  auto makeButton = [&](std::function<void()> ImageEditingView::*action) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setTitleColor(graphics::kWhiteColor, kControlStateNormal);
    button->addAction(
        [weakSelf, action](Control&) {
          auto self = std::static_pointer_cast<ImageEditingView>(weakSelf.lock());
          // While the action is empty, a tap does nothing.
          if (self && self.get()->*action) (self.get()->*action)();
        },
        kControlEventTouchUpInside);
    bar_->addSubview(button);
    return button;
  };
  leading_ = makeButton(&ImageEditingView::onLeading_);
  trailing_ = makeButton(&ImageEditingView::onTrailing_);

  pan_ = GestureRecognizer::create<PanGestureRecognizer>();
  // Pan is limited to one finger, which leaves two-finger touches to the pinch.
  pan_->setMaximumNumberOfTouches(1);
  pan_->addTarget([weakSelf](GestureRecognizer& recognizer) {
    auto self = std::static_pointer_cast<ImageEditingView>(weakSelf.lock());
    if (!self) return;
    auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
    // Each gesture starts from a copy of the frame taken when it begins.
    if (pan.state() == GestureRecognizerState::Began) self->gestureStart_ = self->picture_;
    // Ended, cancelled or failed gestures change nothing; the last placed frame stands.
    if (pan.state() != GestureRecognizerState::Began && pan.state() != GestureRecognizerState::Changed) return;
    // The translation counts from the start of the gesture, so it is added to the snapshot, not to
    // the current frame.
    const graphics::Point moved = pan.translationInView(self.get());
    graphics::Rect to = self->gestureStart_;
    to.origin.x += moved.x;
    to.origin.y += moved.y;
    self->place(to);
  });
  addGestureRecognizer(pan_);

  pinch_ = GestureRecognizer::create<PinchGestureRecognizer>();
  pinch_->addTarget([weakSelf](GestureRecognizer& recognizer) {
    auto self = std::static_pointer_cast<ImageEditingView>(weakSelf.lock());
    if (!self) return;
    auto& pinch = static_cast<PinchGestureRecognizer&>(recognizer);
    if (pinch.state() == GestureRecognizerState::Began) self->gestureStart_ = self->picture_;
    if (pinch.state() != GestureRecognizerState::Began && pinch.state() != GestureRecognizerState::Changed) return;
    // Scaled about the middle of the square.
    const graphics::Rect start = self->gestureStart_;
    const graphics::Point middle = graphics::center(self->cropSquare());
    const double covering = self->coveringFrame().size.width;
    // Width is kept between the covering width and four times it. With covering 320 and start 400,
    // a scale of 0.5 gives 200, which is raised to 320, so the factor is 0.8.
    const double width = std::clamp(start.size.width * pinch.scale(), covering, covering * kMaximumZoom);
    // A zero-width start leaves the factor at 1 and avoids dividing by zero.
    const double factor = start.size.width > 0 ? width / start.size.width : 1;
    // Each edge's distance from the square's middle is scaled by the factor, so the point under
    // the middle stays put. With middle x 160, start x 0 and factor 2, the new x is 160 − 160×2 =
    // −160. place then clamps the result.
    self->place({{middle.x - (middle.x - start.origin.x) * factor, middle.y - (middle.y - start.origin.y) * factor},
                 {start.size.width * factor, start.size.height * factor}});
  });
  addGestureRecognizer(pinch_);
}

void ImageEditingView::setButtonTitles(const std::string& leading, const std::string& trailing) {
  // The buttons exist only after initWithFrame, so this must not be called before it.
  leading_->setTitle(leading, kControlStateNormal);
  trailing_->setTitle(trailing, kControlStateNormal);
}

void ImageEditingView::setActions(std::function<void()> leading, std::function<void()> trailing) {
  onLeading_ = std::move(leading);
  onTrailing_ = std::move(trailing);
}

graphics::Rect ImageEditingView::cropSquare() const {
  const graphics::Rect b = bounds();
  // Side is the view's width or the height above the bar, whichever is smaller, and never below 0.
  // For 320×568 the side is min(320, 496) = 320 and the origin is (0, (496−320)/2 = 88).
  const double side = std::min(b.size.width, std::max(0.0, b.size.height - kBarHeight));
  return {{(b.size.width - side) / 2, (b.size.height - kBarHeight - side) / 2}, {side, side}};
}

graphics::Rect ImageEditingView::coveringFrame() const {
  const graphics::Rect square = cropSquare();
  const graphics::Size pixels = uprightPixels(image_);
  const double w = pixels.width, h = pixels.height;
  // With no image, or an image with no pixels, the picture simply fills the square.
  if (image_.isNull() || w <= 0 || h <= 0) return square;
  // Scaling by the shorter side makes it equal to the square while the longer side overflows. For
  // 2000×1500 pixels and a 320 square, the scale is 320/1500, the size is 426.7×320, and x is 160
  // − 213.3 = −53.3.
  const double scale = square.size.width / std::min(w, h);
  const graphics::Size size{w * scale, h * scale};
  const graphics::Point middle = graphics::center(square);
  return {{middle.x - size.width / 2, middle.y - size.height / 2}, size};
}

void ImageEditingView::setImage(const graphics::Image& image) {
  image_ = image;
  imageView_->setImage(image);
  // Every new image starts at the covering frame; any earlier move or zoom is discarded.
  place(coveringFrame());
}

// Keeps the picture over the whole square.
void ImageEditingView::place(graphics::Rect picture) {
  const graphics::Rect square = cropSquare();
  // The left edge may not pass right of the square's left edge, nor the right edge left of the
  // square's right edge; the same holds vertically below.
  picture.origin.x = std::clamp(picture.origin.x, graphics::maxX(square) - picture.size.width, square.origin.x);
  picture.origin.y = std::clamp(picture.origin.y, graphics::maxY(square) - picture.size.height, square.origin.y);
  picture_ = picture;
  imageView_->setFrame(picture_);
}

graphics::Rect ImageEditingView::cropRectInImage() const {
  const graphics::Rect square = cropSquare();
  // No image or no frame gives an empty rectangle, and croppedImage then returns an empty image.
  if (image_.isNull() || picture_.size.width <= 0 || picture_.size.height <= 0) return {};
  const graphics::Size pixels = uprightPixels(image_);
  // Pixels per point on each axis; with the 426.7-wide frame over 2000 pixels, that is 4.6875.
  const double sx = pixels.width / picture_.size.width;
  const double sy = pixels.height / picture_.size.height;
  const double width = pixels.width, height = pixels.height;
  // Whole pixels, square, inside the picture.
  const double side = std::clamp(std::round(square.size.width * sx), 1.0, std::min(width, height));
  // The square's offset inside the picture, converted to pixels and clamped so the crop fits.
  // Continuing the example: x = round(53.3×4.6875) = 250, side = round(320×4.6875) = 1500, y = 0,
  // giving {250, 0, 1500, 1500}.
  const double x = std::clamp(std::round((square.origin.x - picture_.origin.x) * sx), 0.0, width - side);
  const double y = std::clamp(std::round((square.origin.y - picture_.origin.y) * sy), 0.0, height - side);
  return {{x, y}, {side, side}};
}

graphics::Image ImageEditingView::croppedImage() const {
  const graphics::Rect crop = cropRectInImage();
  // A crop smaller than one pixel gives an empty image.
  if (crop.size.width < 1 || crop.size.height < 1) return {};
  // Scale 1, so each point of the context is one pixel of the crop.
  graphics::Context context(crop.size, 1.0, true);
  // The whole picture is drawn at its pixel size, shifted by the crop origin so the crop lands at
  // the context's origin.
  context.drawImage(image_, {{-crop.origin.x, -crop.origin.y}, uprightPixels(image_)});
  return context.makeImage();
}

void ImageEditingView::layoutSubviews() {
  const graphics::Rect b = bounds();
  frameOverlay_->setFrame(b);
  // The overlay is redrawn on each layout because the square depends on the bounds.
  frameOverlay_->setNeedsDisplay();
  bar_->setFrame({{0, b.size.height - kBarHeight}, {b.size.width, kBarHeight}});
  constexpr double kButtonWidth = 96;
  leading_->setFrame({{8, 0}, {kButtonWidth, kBarHeight}});
  // The bar runs along the bottom; each button is 96 wide and sits 8 in from its side.
  trailing_->setFrame({{b.size.width - kButtonWidth - 8, 0}, {kButtonWidth, kBarHeight}});
}

}  // namespace platform::ui
