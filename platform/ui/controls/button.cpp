/*
 * Stores a title, title color, shadow color, image and background image per control state in maps,
 * finds the value for the current state through a fallback chain, and pushes the results into up
 * to three subviews. Every setter and every state or tint change ends in updateAppearance. That
 * call creates the title label or image view the first time one is needed, copies the current
 * values into them and then asks for layout. layoutSubviews splits the bounds through the
 * overridable rect hooks: the background takes the bounds, and the image and title sit side by
 * side inside the content rect. initWithFrame must run first, since it creates the background view
 * that both rely on.
 */
#include "platform/ui/controls/button.h"

#include <algorithm>

#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"

namespace platform::ui {

namespace {

// The lookup order for a state: the exact state, then the state without
// the highlight or disabled bits, then normal.
std::vector<ControlState> fallbacks(ControlState state) {
  // The candidates go in priority order, and lookup takes the first one present.
  // Selected|Highlighted (5) gives 5, Selected, Normal; Highlighted alone (1) gives 1, Normal;
  // Normal gives 0, 0, and the repeat does no harm.
  std::vector<ControlState> order{state};
  // Only the selected bit adds a middle step. It is left out when the state is exactly Selected,
  // so that state is not tried twice.
  if (state & kControlStateSelected) {
    if (state != kControlStateSelected) order.push_back(kControlStateSelected);
  }
  order.push_back(kControlStateNormal);
  return order;
}

// Keeps `value` for `state`; no value removes the state's entry.
template <class T>
void storeForState(std::map<ControlState, T>& values, ControlState state, std::optional<T> value) {
  // An empty optional erases the entry, so lookups for that state fall back instead of finding a
  // stored empty value.
  if (value) values[state] = std::move(*value);
  else values.erase(state);
}

template <class T>
std::optional<T> copyOf(const T* value) {
  // Copies the value straight away, because lookup's pointer points into a map entry that the next
  // setter may replace or erase.
  return value ? std::optional<T>(*value) : std::nullopt;
}

}  // namespace

// Returns a pointer into `values` for the first state in the fallback chain that has an entry. It
// returns null when even normal has none.
template <class T>
const T* Button::lookup(const std::map<ControlState, T>& values, ControlState state) {
  for (ControlState s : fallbacks(state)) {
    auto it = values.find(s);
    if (it != values.end()) return &it->second;
  }
  return nullptr;
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
  // The type is set after creation, and the appearance is refreshed only if the background view
  // already exists.
  auto button = View::create<Button>();
  button->setButtonType(type);
  return button;
}

void Button::initWithFrame(const graphics::Rect& frame) {
  Control::initWithFrame(frame);
  setOpaque(false);
  // The background view is added first, so the title and image added later draw above it. Its
  // presence also tells updateAppearance that the button is initialised, and layoutSubviews
  // depends on it.
  backgroundView_ = View::create<ImageView>();
  backgroundView_->setContentMode(ContentMode::ScaleToFill);
  addSubview(backgroundView_);
  updateAppearance();
}

void Button::setButtonType(ButtonType type) {
  type_ = type;
  updateAppearance();
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
  storeForState(titles_, state, std::move(title));
  updateAppearance();
}

std::optional<std::string> Button::titleForState(ControlState state) const {
  return copyOf(lookup(titles_, state));
}

void Button::setTitleColor(std::optional<graphics::Color> color, ControlState state) {
  storeForState(titleColors_, state, color);
  updateAppearance();
}

std::optional<graphics::Color> Button::titleColorForState(ControlState state) const {
  return copyOf(lookup(titleColors_, state));
}

void Button::setTitleShadowColor(std::optional<graphics::Color> color, ControlState state) {
  storeForState(titleShadowColors_, state, color);
  updateAppearance();
}

std::optional<graphics::Color> Button::titleShadowColorForState(ControlState state) const {
  return copyOf(lookup(titleShadowColors_, state));
}

void Button::setImage(graphics::Image image, ControlState state) {
  // A null image removes the state's entry, so the state falls back to another state's image.
  if (image.isNull()) images_.erase(state);
  else images_[state] = std::move(image);
  updateAppearance();
}

graphics::Image Button::imageForState(ControlState state) const {
  auto* i = lookup(images_, state);
  // When no state in the chain has an image, a default Image is returned; callers test it with
  // isNull.
  return i ? *i : graphics::Image();
}

void Button::setBackgroundImage(graphics::Image image, ControlState state) {
  if (image.isNull()) backgroundImages_.erase(state);
  else backgroundImages_[state] = std::move(image);
  updateAppearance();
}

graphics::Image Button::backgroundImageForState(ControlState state) const {
  auto* i = lookup(backgroundImages_, state);
  return i ? *i : graphics::Image();
}

// An absent title and an empty title both read as empty here, and updateAppearance hides the label
// for either.
std::string Button::currentTitle() const { return titleForState(state()).value_or(""); }

graphics::Color Button::currentTitleColor() const {
  // An explicit color for the state, or one found through the fallbacks, wins over the type
  // defaults in every state, disabled included.
  if (auto c = titleColorForState(state())) return *c;
  if (type_ == ButtonType::System) {
    graphics::Color tint = tintColor();
    // Disabled is checked before highlighted, so a disabled button that is still flagged
    // highlighted gets the fixed grey.
    if (!isEnabled()) return graphics::makeColor(0.56, 0.56, 0.58, 1);
    // The tint keeps its hue and its alpha is scaled: a tint with alpha 1 becomes alpha 0.2.
    if (isHighlighted()) return graphics::withAlpha(tint, 0.2 * tint.alpha);
    return tint;
  }
  return graphics::kWhiteColor;
}

graphics::Image Button::currentImage() const { return imageForState(state()); }
graphics::Image Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

std::shared_ptr<Label> Button::titleLabel() {
  // titleLabel_ is assigned before updateAppearance runs, so updateAppearance sees the label and
  // does not call back into this method.
  if (!titleLabel_) {
    titleLabel_ = View::create<Label>();
    titleLabel_->setFont(graphics::Font::systemFont(type_ == ButtonType::System ? 15 : 18));
    titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
    titleLabel_->setLineBreakMode(graphics::LineBreakMode::TruncateMiddle);
    addSubview(titleLabel_);
    updateAppearance();
  }
  return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
  if (!imageView_) {
    imageView_ = View::create<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    // The image goes below the title label when both exist, whichever was created first.
    if (titleLabel_) insertSubviewBelow(imageView_, titleLabel_.get());
    else addSubview(imageView_);
    updateAppearance();
  }
  return imageView_;
}

void Button::setContentEdgeInsets(const graphics::EdgeInsets& insets) {
  contentInsets_ = insets;
  // Insets change only geometry, so a relayout is requested without refreshing the appearance.
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(const graphics::EdgeInsets& insets) {
  titleInsets_ = insets;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(const graphics::EdgeInsets& insets) {
  imageInsets_ = insets;
  setNeedsLayout();
}

void Button::stateDidChange() {
  Control::stateDidChange();
  updateAppearance();
}

void Button::tintColorDidChange() { updateAppearance(); }

void Button::updateAppearance() {
  // Setters called before initWithFrame only store their values.
  if (!backgroundView_) return;  // not initialised yet
  ControlState s = state();
  backgroundView_->setImage(currentBackgroundImage());
  bool hasTitle = !currentTitle().empty();
  // The label is created only once a title is needed. After that it stays and is hidden, not
  // removed, when the title becomes empty.
  if (hasTitle && !titleLabel_) titleLabel();
  if (titleLabel_) {
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(currentTitleColor());
    // The shadow color is applied only when a state in the chain has one. Otherwise the label
    // keeps the shadow it already had.
    if (auto shadow = titleShadowColorForState(s)) titleLabel_->setShadowColor(*shadow);
    titleLabel_->setHidden(!hasTitle);
  }
  graphics::Image image = currentImage();
  if (!image.isNull() && !imageView_) imageView();
  if (imageView_) {
    imageView_->setImage(image);
    imageView_->setHidden(image.isNull());
    // Only images shared with the normal state are dimmed: a state with its
    // own image shows it as given.
    bool ownImage = images_.count(s) != 0 && s != kControlStateNormal;
    double alpha = 1.0;
    if (!ownImage && isHighlighted() && adjustsImageWhenHighlighted_) alpha = 0.7;
    // The disabled check runs after the highlighted one, so when both apply the alpha ends at 0.5.
    if (!ownImage && !isEnabled() && adjustsImageWhenDisabled_) alpha = 0.5;
    imageView_->setAlpha(alpha);
  }
  setNeedsLayout();
}

graphics::Size Button::titleSize() const {
  // The size is zero when there is no label or no title, so an empty title adds no width to the
  // rect and size calculations.
  if (!titleLabel_ || currentTitle().empty()) return {0, 0};
  return titleLabel_->sizeThatFits({0, 0});
}

graphics::Size Button::imageSize() const {
  graphics::Image image = currentImage();
  return image.isNull() ? graphics::Size{0, 0} : image.size();
}

graphics::Rect Button::backgroundRectForBounds(const graphics::Rect& bounds) const { return bounds; }

graphics::Rect Button::contentRectForBounds(const graphics::Rect& bounds) const {
  return graphics::inset(bounds, contentInsets_);
}

namespace {

// Places a block of `size` inside `area` by the control's alignments.
graphics::Rect alignIn(const graphics::Rect& area, graphics::Size size,
                       ControlContentHorizontalAlignment h, ControlContentVerticalAlignment v) {
  // The block starts at the area's top-left. With area x 0 and width 100 and a block 80 wide: Left
  // keeps x 0, Right gives x 20, Center gives x 10, and Fill makes the width 100 at x 0.
  graphics::Rect r{area.origin, size};
  switch (h) {
    case ControlContentHorizontalAlignment::Left: break;
    case ControlContentHorizontalAlignment::Right: r.origin.x = graphics::maxX(area) - size.width; break;
    case ControlContentHorizontalAlignment::Fill: r.size.width = area.size.width; break;
    case ControlContentHorizontalAlignment::Center:
      r.origin.x = area.origin.x + (area.size.width - size.width) / 2;
      break;
  }
  switch (v) {
    case ControlContentVerticalAlignment::Top: break;
    case ControlContentVerticalAlignment::Bottom: r.origin.y = graphics::maxY(area) - size.height; break;
    case ControlContentVerticalAlignment::Fill: r.size.height = area.size.height; break;
    case ControlContentVerticalAlignment::Center:
      r.origin.y = area.origin.y + (area.size.height - size.height) / 2;
      break;
  }
  return r;
}

}  // namespace

graphics::Rect Button::imageRectForContentRect(const graphics::Rect& contentRect) const {
  graphics::Size image = imageSize();
  if (image.width == 0 && image.height == 0) return {};
  graphics::Size title = titleSize();
  // An image larger than the content area gets the area, and the image
  // view's content mode scales it.
  graphics::Size size{std::min(image.width, std::max(0.0, contentRect.size.width - title.width)),
                      std::min(image.height, contentRect.size.height)};
  // The title's width caps the image's width. With content 100×40, image 30×30, title 50×20 and
  // both alignments Center: size is 30×30, block is 80×30, alignIn puts it at x 10, and the image
  // lands at (10, 5). With content width 60, the image width drops to 10.
  graphics::Size block{size.width + title.width, std::max(size.height, title.height)};
  // Only the block's x is used. The image's y is worked out again below from the full content
  // height, not from the block.
  graphics::Rect b = alignIn(contentRect, {std::min(block.width, contentRect.size.width), block.height},
                             contentHorizontalAlignment(), contentVerticalAlignment());
  graphics::Rect r{{b.origin.x, contentRect.origin.y + (contentRect.size.height - size.height) / 2}, size};
  // Top and Bottom replace the centred y. Fill also stretches the image to the content height.
  if (contentVerticalAlignment() == ControlContentVerticalAlignment::Top) r.origin.y = contentRect.origin.y;
  if (contentVerticalAlignment() == ControlContentVerticalAlignment::Bottom)
    r.origin.y = graphics::maxY(contentRect) - size.height;
  if (contentVerticalAlignment() == ControlContentVerticalAlignment::Fill) {
    r.origin.y = contentRect.origin.y;
    r.size.height = contentRect.size.height;
  }
  // The image insets apply last, so they move or shrink the final rect without changing where the
  // title is placed.
  return graphics::inset(r, imageInsets_);
}

graphics::Rect Button::titleRectForContentRect(const graphics::Rect& contentRect) const {
  graphics::Size title = titleSize();
  if (title.width == 0 && title.height == 0) return {};
  graphics::Size image = imageSize();
  // The image width is worked out the same way as in imageRectForContentRect, so the title starts
  // right after the image. In the example above: imageWidth 30, width 50, and the title lands at x
  // 40, y 10.
  double imageWidth = std::min(image.width, std::max(0.0, contentRect.size.width - title.width));
  double width = std::min(title.width, contentRect.size.width - imageWidth);
  graphics::Size block{imageWidth + width, title.height};
  graphics::Rect b = alignIn(contentRect, block, contentHorizontalAlignment(), contentVerticalAlignment());
  graphics::Rect r{{b.origin.x + imageWidth, b.origin.y}, {width, title.height}};
  if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Fill) {
    // With Fill, the title stretches to the right edge of the content rect.
    r.size.width = contentRect.size.width - imageWidth;
  }
  // y is recomputed from the content rect, so alignIn's vertical result is discarded. Under Fill
  // the title stays centred at its own height.
  r.origin.y = contentRect.origin.y + (contentRect.size.height - title.height) / 2;
  if (contentVerticalAlignment() == ControlContentVerticalAlignment::Top) r.origin.y = contentRect.origin.y;
  if (contentVerticalAlignment() == ControlContentVerticalAlignment::Bottom)
    r.origin.y = graphics::maxY(contentRect) - title.height;
  return graphics::inset(r, titleInsets_);
}

void Button::layoutSubviews() {
  Control::layoutSubviews();
  graphics::Rect b = bounds();
  // backgroundView_ is used without a check, so layout requires initWithFrame to have run.
  backgroundView_->setFrame(backgroundRectForBounds(b));
  graphics::Rect content = contentRectForBounds(b);
  // Each subview gets a frame only if it has been created. Both are given the same content rect
  // and place themselves independently.
  if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
  if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

graphics::Size Button::sizeThatFits(const graphics::Size&) const {
  graphics::Size title = titleSize();
  graphics::Size image = imageSize();
  // The image and title sit side by side, plus the content insets; the title and image insets are
  // not counted. Title 50×20, image 30×30 and insets of 5 all round give 90×40.
  graphics::Size size{title.width + image.width + contentInsets_.left + contentInsets_.right,
                      std::max(title.height, image.height) + contentInsets_.top + contentInsets_.bottom};
  graphics::Image background = currentBackgroundImage();
  // A background image sets a minimum: a 120×44 background lifts the example to 120×44.
  if (!background.isNull()) {
    size.width = std::max(size.width, background.size().width);
    size.height = std::max(size.height, background.size().height);
  }
  return size;
}

}  // namespace platform::ui
