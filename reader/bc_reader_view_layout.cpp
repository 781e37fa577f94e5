// Layout of the reader view (preview, overlay in camera-image pixels, the
// effective crop) and its tracking box.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/layers/animation.h"
#include "platform/ui/layers/timing_function.h"
#include "platform/ui/layers/transaction.h"
#include "reader/bc_reader_view.h"

namespace courier::reader {

namespace g = platform::graphics;
namespace ui = platform::ui;

namespace {

// A symbol of this type always replaces the current pick in didTrackSymbols.
constexpr int kQRCodeType = 64;

// 1 gives 2π, a full turn that ends where 0 does; any value outside 1–4 gives 0.
double previewAngle(BCInterfaceOrientation orientation) {
  switch (orientation) {
    case 1:
      return 2 * std::numbers::pi;
    case 2:
      return std::numbers::pi;
    case 3:
      return 3 * std::numbers::pi / 2;
    case 4:
      return std::numbers::pi / 2;
    default:
      return 0;
  }
}

// The animation keeps its end value instead of snapping back; the enclosing group decides when it
// goes away.
std::shared_ptr<ui::BasicAnimation> linearAnimation(const char* keyPath, ui::AnimatableValue from,
                                                    ui::AnimatableValue to, double duration) {
  auto animation = ui::BasicAnimation::animationWithKeyPath(keyPath);
  animation->setFromValue(std::move(from));
  animation->setToValue(std::move(to));
  animation->setDuration(duration);
  animation->setTimingFunction(ui::TimingFunction::linear());
  animation->setFillMode(ui::FillMode::Forwards);
  animation->setRemovedOnCompletion(false);
  return animation;
}

}  // namespace

void BCReaderView::layoutSubviews() {
  const g::Size view = bounds().size;
  if (view.width == 0 || view.height == 0) return;
  ui::Transaction::begin();
  // With 0 the layout jumps without implicit animation; animationDuration_ is cleared after the
  // commit, so it animates one layout only.
  if (animationDuration_ == 0) {
    ui::Transaction::setDisableActions(true);
  } else {
    ui::Transaction::setAnimationDuration(animationDuration_);
    ui::Transaction::setAnimationTimingFunction(ui::TimingFunction::easeInEaseOut());
  }
  ui::View::layoutSubviews();
  if (fpsView_) fpsView_->setFrame({{view.width - 80, view.height - 32}, {92, 44}});

  // In portrait the image's x axis runs along the view's height.
  const bool portrait = interfaceOrientation_ == 1 || interfaceOrientation_ == 2;
  const double lx = portrait ? view.height : view.width;
  const double ly = portrait ? view.width : view.height;
  const double r1 = imageSize_.width / lx;
  const double r2 = imageSize_.height / ly;
  // Image pixels per view point, from the smaller ratio so the image covers the view. Example:
  // portrait 320×480 view, 1280×720 image: r1 ≈ 2.67, r2 = 2.25, imageScale_ = 2.25 at zoom 1.
  double s0 = std::min(r1, r2);
  if (s0 == 0) s0 = 1.0;
  imageScale_ = s0 / zoom_;

  // fx and fy are the visible fractions of the image's width and height; in the example fx = 480 ×
  // 2.25 / 1280 ≈ 0.84 and fy = 1.
  double fx = 1, fy = 1;
  if (r1 < r2 && imageSize_.height != 0) {
    fx = 1 / zoom_;
    fy = ly * imageScale_ / imageSize_.height;
  } else if (imageSize_.width != 0) {
    fx = lx * imageScale_ / imageSize_.width;
    fy = 1 / zoom_;
  }

  // scanCrop_ is relative to the zoomed window centred in the image: at zoom 2 (z = 0.5, o = 0.25)
  // the crop (0,0,1,1) becomes (0.25,0.25,0.5,0.5).
  const double z = 1 / zoom_;
  const double o = (1 - z) / 2;
  const g::Rect zoomed{{o + z * scanCrop_.origin.x, o + z * scanCrop_.origin.y},
                       {z * scanCrop_.size.width, z * scanCrop_.size.height}};
  const g::Rect visible{{(1 - fx) / 2, (1 - fy) / 2}, {fx, fy}};
  const g::Rect clipped = g::intersection(zoomed, visible);
  // Without any overlap the unclipped crop is kept.
  effectiveCrop_ = g::isNull(clipped) ? zoomed : clipped;

  const double s = 1 / imageScale_;
  const bool haveImage = imageSize_.width != 0 && imageSize_.height != 0;
  if (preview_) {
    // Width and height are swapped because previewAngle turns the layer.
    const g::Rect previewBounds = haveImage ? g::Rect{{0, 0}, {s * imageSize_.height, s * imageSize_.width}}
                                            : g::Rect{{0, 0}, {ly, lx}};
    preview_->setBounds(previewBounds);
    preview_->setPosition({view.width / 2, view.height / 2});
    preview_->setTransform(
        g::rotate(g::makeTransform3D(previewTransform_), previewAngle(interfaceOrientation_), 0, 0, 1));
    if (overlay_) {
      overlay_->setBounds(haveImage ? g::Rect{{0, 0}, imageSize_} : g::Rect{{0, 0}, {lx, ly}});
      overlay_->setPosition({previewBounds.size.width / 2, previewBounds.size.height / 2});
      // The overlay works in image pixels; the quarter turn and the scale s line it up with the
      // preview.
      overlay_->setTransform(g::scale(g::makeRotation3D(std::numbers::pi / 2, 0, 0, 1), s, s, 1));
    }
  }
  // Under the overlay's scale s this is one preview unit at any image resolution.
  if (tracking_) tracking_->setBorderWidth(imageScale_);
  resetTracking();
  updateCrop();
  ui::Transaction::commit();
  animationDuration_ = 0;
}

void BCReaderView::resetTracking() {
  if (!tracking_ || !overlay_) return;
  tracking_->removeAllAnimations();
  const g::Size o = overlay_->bounds().size;
  ui::Transaction::begin();
  ui::Transaction::setDisableActions(true);
  // Normalized crop times overlay size: a 1280×720 overlay and crop (0.25,0.25,0.5,0.5) give
  // (320,180,640,360). Actions are off, so the hidden box jumps rather than animating.
  tracking_->setFrame({{effectiveCrop_.origin.x * o.width, effectiveCrop_.origin.y * o.height},
                       {effectiveCrop_.size.width * o.width, effectiveCrop_.size.height * o.height}});
  tracking_->setOpacity(0);
  ui::Transaction::commit();
}

void BCReaderView::didTrackSymbols(const std::shared_ptr<BCSymbolSet>& symbols) {
  if (!tracksSymbols_ || !symbols || symbols->count() == 0) return;
  std::shared_ptr<BCSymbol> best;
  for (const auto& symbol : *symbols) {
    // The first symbol is taken as is; a later one replaces the pick when its type is kQRCodeType
    // or its quality beats the pick's.
    if (!best || symbol->type() == kQRCodeType || symbol->quality() > best->quality()) best = symbol;
  }
  if (best && tracking_) updateTracking(*tracking_, *best);
}

void BCReaderView::updateTracking(ui::Layer& layer, const BCSymbol& symbol) {
  g::Rect r = symbol.bounds();
  // Bounds are image pixels, the overlay's units; a box is skipped only when both sides are at
  // most 32.
  if (g::isNull(r) || (r.size.width <= 32 && r.size.height <= 32)) return;
  r = {{r.origin.x - 24, r.origin.y - 24}, {r.size.width + 48, r.size.height + 48}};
  const auto shown = layer.presentationLayer();
  const ui::Layer& current = shown ? *shown : layer;
  const g::Point p0 = current.position();
  const g::Rect b0 = current.bounds();
  const double a0 = current.opacity();
  // Three quarters of the way to the target: current centre x 100, target 200 gives 175. Size
  // eases the same way.
  const g::Point p{(3 * (r.origin.x + r.size.width / 2) + p0.x) / 4, (3 * (r.origin.y + r.size.height / 2) + p0.y) / 4};
  const g::Rect bounds{b0.origin, {(3 * r.size.width + b0.size.width) / 4, (3 * r.size.height + b0.size.height) / 4}};

  auto fadeOut = linearAnimation("opacity", 1.0, 0.0, 0.5);
  fadeOut->setBeginTime(0.5);
  auto group = ui::AnimationGroup::animation();
  group->setAnimations({linearAnimation("bounds", b0, bounds, 0.2), linearAnimation("position", p0, p, 0.2),
                        linearAnimation("opacity", a0, 1.0, 0.2), fadeOut});
  group->setDuration(1.0);
  group->setFillMode(ui::FillMode::Forwards);
  group->setRemovedOnCompletion(true);
  layer.addAnimation(group, "tracking");
}

}  // namespace courier::reader
