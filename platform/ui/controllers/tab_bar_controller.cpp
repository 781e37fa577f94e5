/*
 * Draws a tab bar and switches a tab bar controller's visible child. TabBar paints every item
 * itself in equal slots and keeps one invisible TabBarButton per item for assistive technology. A
 * tap ends in TabBar::touchesEnded, which maps it to a slot and passes it to the owning
 * controller's tabBarDidSelectIndex. That asks the delegate, calls setSelectedIndex, then tells
 * the delegate. The controller's selectedIndex_ indexes childViewControllers(), showSelectedChild
 * makes the bar and the container match it, and exchangeSelectedChild wraps each switch in the
 * children's appearance calls.
 */
#include "platform/ui/controllers/tab_bar_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/context.h"
#include "platform/graphics/text.h"
#include "platform/ui/views/screen.h"

namespace platform::ui {

namespace g = platform::graphics;

// --- TabBar ---

namespace {

// Tab icons are drawn as templates: only their alpha counts, filled with
// the item's colour.
g::Image tinted(const g::Image& image, const g::Color& color) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  std::vector<std::uint8_t> rgba = image.pixels(g::PixelFormat::RGBA8);
  // Tinting needs tightly packed RGBA; any other buffer size gives back the image untinted. For
  // example, a 2×3 image must yield exactly 24 bytes.
  if (rgba.size() != static_cast<std::size_t>(w) * h * 4) return image;
  // Clamps a component to [0, 1] and rounds it to a byte, so the grey 0.57 becomes 145.
  const auto channel = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = channel(color.red);
    rgba[i + 1] = channel(color.green);
    rgba[i + 2] = channel(color.blue);
    // The icon's own alpha is scaled by the colour's alpha, so a pixel with alpha 200 under a
    // colour with alpha 0.5 ends at 100.
    rgba[i + 3] = static_cast<std::uint8_t>(std::lround(rgba[i + 3] * std::clamp(color.alpha, 0.0, 1.0)));
  }
  // Keeps the source's scale and orientation so the tinted copy draws at the same size and way up.
  return g::Image::fromPixels(w, h, g::PixelFormat::RGBA8, rgba.data(), 0, image.scale())
      .withOrientation(image.orientation());
}

}  // namespace

void TabBarButton::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  // The bar draws and hit-tests the tabs itself, so the button must not take the touch away from
  // TabBar::touchesEnded.
  setUserInteractionEnabled(false);
  setIsAccessibilityElement(true);
}

std::string TabBarButton::name() const {
  auto bar = bar_.lock();
  // The bar is held weakly and its items can shrink, so a missing bar or a stale index gives an
  // empty name.
  if (!bar || index_ >= bar->items().size()) return {};
  const auto& item = bar->items()[index_];
  return item->accessibilityLabel().empty() ? item->title() : item->accessibilityLabel();
}

bool TabBarButton::isSelected() const {
  auto bar = bar_.lock();
  return bar && bar->selectedIndex() == index_;
}

bool TabBarButton::isEnabled() const {
  auto bar = bar_.lock();
  return bar && index_ < bar->items().size() && bar->items()[index_]->isEnabled();
}

void TabBar::initWithFrame(const g::Rect& frame) {
  View::initWithFrame(frame);
  // barTint_ starts at 97% white; setBarTintColor keeps the background in step afterwards.
  setBackgroundColor(barTint_);
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items) {
  items_ = std::move(items);
  // A selection past the new list is dropped, so selecting 3 and then setting 2 items leaves
  // nothing selected.
  if (selected_ && *selected_ >= items_.size()) selected_.reset();
  placeButtons();
  setNeedsDisplay();
}

void TabBar::placeButtons() {
  // Buttons are trimmed and added only at the end, so button i always stands for item i and keeps
  // its index_.
  while (buttons_.size() > items_.size()) {
    buttons_.back()->removeFromSuperview();
    buttons_.pop_back();
  }
  while (buttons_.size() < items_.size()) {
    auto button = View::create<TabBarButton>(g::Rect{});
    // The button holds its bar weakly while the bar owns its buttons, so neither keeps the other
    // alive in a cycle.
    button->bar_ = std::static_pointer_cast<const TabBar>(sharedView());
    button->index_ = buttons_.size();
    addSubview(button);
    buttons_.push_back(std::move(button));
  }
  // Frames are recomputed on every call because the slots depend on the current bounds;
  // layoutSubviews reuses this.
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame(itemFrame(i));
}

void TabBar::layoutSubviews() { placeButtons(); }

std::shared_ptr<TabBarItem> TabBar::selectedItem() const {
  return selected_ && *selected_ < items_.size() ? items_[*selected_] : nullptr;
}

void TabBar::setSelectedIndex(std::optional<std::size_t> index) {
  const bool changed = index != selected_;
  selected_ = index;
  setNeedsDisplay();
  // A screen reader stays on the tab just chosen, as it tells the new
  // selection, rather than starting over on the screen the tab shows.
  if (changed && index && *index < buttons_.size() && window()) {
    accessibilityPostNotification(AccessibilityNotification::LayoutChanged, base::Value(buttons_[*index]));
  }
}

void TabBar::setSelectedImageTintColor(std::optional<g::Color> color) {
  selectedImageTint_ = color;
  setNeedsDisplay();
}

void TabBar::setBarTintColor(const g::Color& color) {
  barTint_ = color;
  setBackgroundColor(color);
}

g::Rect TabBar::itemFrame(std::size_t index) const {
  const g::Rect b = bounds();
  // With no items there is no slot, and returning early avoids dividing by zero.
  if (items_.empty()) return {};
  // Slots are equal: 320 points and 4 items give 80 each, so index 2 starts at x 160.
  const double w = b.size.width / items_.size();
  return g::makeRect(b.origin.x + w * index, b.origin.y, w, b.size.height);
}

void TabBar::drawRect(const g::Rect&, g::Context& context) {
  const g::Rect b = bounds();
  context.setFillColor(g::whiteColor(0.7));
  // Draws a half-point hairline in 70% white along the top edge.
  context.fillRect(g::makeRect(b.origin.x, b.origin.y, b.size.width, 0.5));
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    const bool selected = selected_ && *selected_ == i;
    const g::Rect slot = itemFrame(i);
    const g::Image& image = selected && !item->selectedImage().isNull() ? item->selectedImage() : item->image();
    const bool hasTitle = !item->title().empty();
    const g::EdgeInsets& insets = item->imageInsets();
    if (!image.isNull()) {
      const g::Size s = image.size();
      // A title keeps the bottom 14 points, and the icon centres in the rest. At height 49, a
      // 25-point icon sits 5 points down.
      const double areaHeight = hasTitle ? slot.size.height - 14 : slot.size.height;
      g::Rect r = g::makeRect(g::midX(slot) - s.width / 2, slot.origin.y + (areaHeight - s.height) / 2,
                              s.width, s.height);
      // Insets move the icon by half their difference: left 4 and right 0 shift it 2 points right.
      r = g::offset(r, (insets.left - insets.right) / 2, (insets.top - insets.bottom) / 2);
      const g::Color color = selected ? selectedImageTint_.value_or(tintColor()) : kUnselectedItemColor;
      context.saveGState();
      // Only the icon is dimmed for a disabled item; save and restore confine the alpha to it.
      if (!item->isEnabled()) context.setAlpha(0.4);
      context.drawImage(tinted(image, color), r);
      context.restoreGState();
    }
    if (hasTitle) {
      g::TextStyle style;
      style.font = g::Font::systemFont(10);
      style.color = selected ? tintColor() : kUnselectedItemColor;
      style.alignment = g::TextAlignment::Center;
      style.numberOfLines = 1;
      style.lineBreakMode = g::LineBreakMode::TruncateTail;
      g::drawText(context, item->title(), g::makeRect(slot.origin.x, g::maxY(slot) - 14, slot.size.width, 13), style);
    }
  }
}

// Does nothing on purpose; a tab is chosen only when the touch ends.
void TabBar::touchesBegan(const TouchSet&, const Event*) {}

void TabBar::touchesEnded(const TouchSet& touches, const Event*) {
  if (touches.empty() || items_.empty()) return;
  const g::Point p = touches.front()->locationInView(this);
  if (!g::contains(bounds(), p)) return;
  // Uses the first touch only. At 320 wide with 4 items, x 250 gives slot 3; min keeps a point on
  // the right edge in the last slot.
  const auto index = std::min(items_.size() - 1, static_cast<std::size_t>(p.x / (bounds().size.width / items_.size())));
  if (!items_[index]->isEnabled()) return;
  // Without a living owner, the tap is ignored.
  if (auto owner = owner_.lock()) owner->tabBarDidSelectIndex(index);
}

// --- TabBarController ---

std::shared_ptr<TabBar> TabBarController::tabBar() {
  // Calling view() loads the view if needed, and loadView creates tabBar_.
  view();
  return tabBar_;
}

TabBarControllerDelegate* TabBarController::delegate() const { return delegate_.lock().get(); }

void TabBarController::setDelegate(std::weak_ptr<TabBarControllerDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void TabBarController::loadView() {
  const g::Rect screen = Screen::mainScreen().bounds();
  auto root = View::create<View>(screen);
  root->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // The container fills the screen above the bar. On a 480-point screen it spans 0 to 431 and the
  // bar starts at 431.
  container_ = View::create<View>(g::makeRect(0, 0, screen.size.width, screen.size.height - kTabBarHeight));
  container_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  tabBar_ = View::create<TabBar>(
      g::makeRect(0, screen.size.height - kTabBarHeight, screen.size.width, kTabBarHeight));
  // The flexible top margin keeps the bar pinned to the bottom as the root resizes.
  tabBar_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  tabBar_->setOwner(std::static_pointer_cast<TabBarController>(shared_from_this()));
  root->addSubview(container_);
  root->addSubview(tabBar_);
  setView(root);
  std::vector<std::shared_ptr<TabBarItem>> items;
  // Item i comes from child i, so bar indices and child indices agree.
  for (const auto& child : childViewControllers()) items.push_back(child->tabBarItem());
  tabBar_->setItems(items);
  showSelectedChild();
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
  assertMainThread();
  exchangeSelectedChild(selectedViewController(), controllers.empty() ? nullptr : controllers.front(), [&] {
    // Iterates a copy because removing children changes childViewControllers().
    for (const auto& child : std::vector(childViewControllers())) {
      child->willMoveToParentViewController(nullptr);
      child->removeFromParentViewController();
    }
    for (const auto& child : controllers) {
      addChildViewController(child);
      child->didMoveToParentViewController(sharedController());
    }
    // Resets to 0 even with no children; selectedViewController then gives null because 0 is out
    // of range.
    selectedIndex_ = 0;
    // Before the view loads, loadView builds the items and shows the child itself.
    if (isViewLoaded()) {
      std::vector<std::shared_ptr<TabBarItem>> items;
      for (const auto& child : childViewControllers()) items.push_back(child->tabBarItem());
      tabBar_->setItems(items);
      showSelectedChild();
    }
  });
}

void TabBarController::exchangeSelectedChild(const std::shared_ptr<ViewController>& old,
                                             const std::shared_ptr<ViewController>& next,
                                             const std::function<void()>& swap) {
  // While this controller slides in, the child coming in must hear
  // will-appear now (its did-appear comes with this controller's); while it
  // slides out, the child leaving ends its disappearance here, as it will no
  // longer be the one forwarded to.
  const bool visible = isViewVisible();
  const bool appearing = isViewAppearing();
  const bool disappearing = isViewDisappearing();
  // Swapping to the same controller needs no appearance calls, so only the swap runs.
  if (next == old) {
    swap();
    return;
  }
  // Children begin transitions only while this controller is on screen or coming on.
  if (old && (visible || appearing)) old->beginAppearanceTransition(false, false);
  if (next && (visible || appearing)) next->beginAppearanceTransition(true, false);
  // The old child's view leaves before the swap; showSelectedChild then adds the new one.
  if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
  swap();
  if (old && (visible || appearing || disappearing)) old->endAppearanceTransition();
  if (next && visible) next->endAppearanceTransition();
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  const auto& children = childViewControllers();
  // An index past the children, such as 0 with none, gives null.
  return selectedIndex_ < children.size() ? children[selectedIndex_] : nullptr;
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
  const auto& children = childViewControllers();
  auto it = std::find(children.begin(), children.end(), controller);
  // A controller that is not a child changes nothing.
  if (it != children.end()) setSelectedIndex(static_cast<std::size_t>(it - children.begin()));
}

void TabBarController::setSelectedIndex(std::size_t index) {
  assertMainThread();
  const auto& children = childViewControllers();
  if (index >= children.size()) return;
  // Reselecting the current tab only makes the views match again, with no appearance calls.
  if (index == selectedIndex_) {
    showSelectedChild();
    return;
  }
  exchangeSelectedChild(selectedViewController(), children[index], [&] {
    selectedIndex_ = index;
    showSelectedChild();
  });
}

void TabBarController::showSelectedChild() {
  if (!isViewLoaded() || !container_) return;
  auto selected = selectedViewController();
  // The bar shows no selection when there is no selected child.
  tabBar_->setSelectedIndex(selected ? std::optional<std::size_t>(selectedIndex_) : std::nullopt);
  for (const auto& subview : std::vector(container_->subviews())) {
    // Checks isViewLoaded before view() so that comparing does not force a child's view to load.
    if (!selected || !selected->isViewLoaded() || subview != selected->view()) subview->removeFromSuperview();
  }
  if (!selected) return;
  auto childView = selected->view();
  // The child's view is added only when it is not already there. The frame is set without
  // animation so it does not animate from an old frame.
  if (childView->superview() != container_) {
    View::performWithoutAnimation([&] { childView->setFrame(container_->bounds()); });
    childView->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    container_->addSubview(childView);
  }
}

void TabBarController::tabBarDidSelectIndex(std::size_t index) {
  const auto& children = childViewControllers();
  if (index >= children.size()) return;
  auto child = children[index];
  // Holds this controller alive while delegate code runs.
  auto self = sharedController();
  // The delegate can veto the tap; `child` stays valid through both calls because it is held by
  // shared_ptr.
  if (auto* d = delegate(); d && !d->tabBarControllerShouldSelectViewController(*this, *child)) return;
  setSelectedIndex(index);
  if (auto* d = delegate()) d->tabBarControllerDidSelectViewController(*this, *child);
}

std::vector<std::shared_ptr<ViewController>> TabBarController::childrenForAppearanceForwarding() const {
  auto selected = selectedViewController();
  // Appearance calls are forwarded to the selected child only.
  if (!selected) return {};
  return {selected};
}

}  // namespace platform::ui
