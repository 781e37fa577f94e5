/*
 * Implements the table row cell and the section header/footer view. A cell builds its labels and
 * image view only on first request, inside a content view whose layout depends on the style. The
 * accessory is either a custom view or a small private view that strokes a chevron or a tick.
 * Selection shows the selected or grey background above the background view, and deselection can
 * fade it out. The delete button slides the content view left. layoutSubviews derives every frame
 * from the cell's bounds, the accessory, the delete button and the layout margins.
 */
#include "platform/ui/controls/table_view_cell.h"

#include <algorithm>

#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/controls/button.h"

namespace platform::ui {

namespace {

constexpr graphics::Color kAccessoryGray{199 / 255.0, 199 / 255.0, 204 / 255.0, 1};
constexpr graphics::Color kDetailGray{142 / 255.0, 142 / 255.0, 147 / 255.0, 1};
constexpr graphics::Color kSelectedGray{217 / 255.0, 217 / 255.0, 217 / 255.0, 1};
constexpr graphics::Color kDeleteRed{1.0, 59 / 255.0, 48 / 255.0, 1};
// Gap from the right edge to the accessory and from the image to the text. It is also the header
// label's left and right inset.
constexpr double kMargin = 15.0;

// The chevron of the disclosure indicator, or the tick of a checkmark.
class AccessoryGlyphView : public View {
 public:
  // Only the checkmark type draws a tick; disclosure and detail-disclosure types both fall to the
  // chevron branch of drawRect.
  explicit AccessoryGlyphView(TableViewCellAccessoryType type) : type_(type) {}
  void initWithFrame(const graphics::Rect& frame) override {
    View::initWithFrame(frame);
    // Not opaque, so the cell's background shows around the stroked lines.
    setOpaque(false);
    setUserInteractionEnabled(false);
  }
  // With 8 x 13 bounds at the origin, the chevron runs (1,1) → (6.5,6.5) → (1,12). The tick runs
  // from the left middle down to 40% of the width at the bottom, then up to the top-right corner,
  // in the tint colour.
  void drawRect(const graphics::Rect&, graphics::Context& context) override {
    graphics::Rect b = bounds();
    graphics::Path path;
    if (type_ == TableViewCellAccessoryType::Checkmark) {
      path.moveTo({b.origin.x + 1, graphics::midY(b)});
      path.addLineTo({b.origin.x + b.size.width * 0.4, graphics::maxY(b) - 1});
      path.addLineTo({graphics::maxX(b) - 1, b.origin.y + 1});
      context.setStrokeColor(tintColor());
    } else {
      path.moveTo({b.origin.x + 1, b.origin.y + 1});
      path.addLineTo({graphics::maxX(b) - 1.5, graphics::midY(b)});
      path.addLineTo({b.origin.x + 1, graphics::maxY(b) - 1});
      context.setStrokeColor(kAccessoryGray);
    }
    context.setLineWidth(2);
    context.strokePath(path);
  }

 private:
  TableViewCellAccessoryType type_;
};

}  // namespace

void TableViewCell::initWithFrame(const graphics::Rect& frame) {
  View::initWithFrame(frame);
  setBackgroundColor(graphics::kWhiteColor);
  setClipsToBounds(true);
  // The guard keeps a repeated initWithFrame from adding a second content view.
  if (!contentView_) {
    contentView_ = View::create<View>(bounds());
    contentView_->setBackgroundColor(std::nullopt);
    contentView_->setOpaque(false);
    addSubview(contentView_);
  }
}

void TableViewCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
  style_ = style;
  reuseIdentifier_ = reuseIdentifier;
  // Style and identifier are stored first, so labels made later pick the style's fonts and layout.
  initWithFrame({{0, 0}, {320, kTableViewDefaultRowHeight}});
}

// Made on first call and added to the content view. setNeedsLayout gives it a frame on the next
// pass. For Value2, the bold 12-point font replaces the 17-point one set just above.
std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = View::create<Label>();
    textLabel_->setFont(graphics::Font::systemFont(17));
    textLabel_->setHighlightedTextColor(graphics::kBlackColor);
    if (style_ == TableViewCellStyle::Value2) {
      textLabel_->setFont(graphics::Font::boldSystemFont(12));
      textLabel_->setTextColor(graphics::makeColor(0.32, 0.4, 0.57));
      textLabel_->setTextAlignment(graphics::TextAlignment::Right);
    }
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  // The Default style never creates a detail label, so its layout case never positions one.
  if (style_ == TableViewCellStyle::Default) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = View::create<Label>();
    switch (style_) {
      case TableViewCellStyle::Value1:
        detailTextLabel_->setFont(graphics::Font::systemFont(17));
        detailTextLabel_->setTextColor(kDetailGray);
        detailTextLabel_->setTextAlignment(graphics::TextAlignment::Right);
        break;
      case TableViewCellStyle::Value2:
        detailTextLabel_->setFont(graphics::Font::boldSystemFont(15));
        break;
      // Reached only by Subtitle, since Default returned above.
      default:
        detailTextLabel_->setFont(graphics::Font::systemFont(12));
        break;
    }
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = View::create<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  // Same type returns early, so the existing glyph view is kept.
  if (accessoryType_ == type) return;
  accessoryType_ = type;
  if (typeAccessoryView_) {
    typeAccessoryView_->removeFromSuperview();
    typeAccessoryView_.reset();
  }
  if (type == TableViewCellAccessoryType::DisclosureIndicator ||
      type == TableViewCellAccessoryType::Checkmark ||
      type == TableViewCellAccessoryType::DetailDisclosureButton) {
    // Checkmark glyphs are 14 x 11 and chevrons 8 x 13. layoutSubviews uses this frame size to
    // place them.
    graphics::Size size = type == TableViewCellAccessoryType::Checkmark ? graphics::Size{14, 11}
                                                                        : graphics::Size{8, 13};
    typeAccessoryView_ = View::create<AccessoryGlyphView>({{0, 0}, size}, type);
    // The glyph is still stored while a custom accessory view hides it, so
    // setAccessoryView(nullptr) can put it back.
    if (!accessoryView_) addSubview(typeAccessoryView_);
  }
  setNeedsLayout();
}

// A non-null view takes the glyph's place in the hierarchy; null restores the glyph if the
// accessory type has one.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) {
    if (typeAccessoryView_) typeAccessoryView_->removeFromSuperview();
    addSubview(accessoryView_);
  } else if (typeAccessoryView_) {
    addSubview(typeAccessoryView_);
  }
  setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 keeps the background behind the content view and every other subview.
  if (backgroundView_) insertSubviewAt(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  updateSelectionLook();
}

void TableViewCell::setSelected(bool selected, bool animated) {
  // No state change means no look update, so repeated calls do not restart or cancel a fade.
  if (selected_ == selected) return;
  selected_ = selected;
  updateSelectionLook(animated);
}

// Highlighting ignores `animated`; its look always changes at once.
void TableViewCell::setHighlighted(bool highlighted, bool /*animated*/) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  updateSelectionLook();
}

void TableViewCell::updateSelectionLook(bool animated) {
  // Each call gets a new number. A fade's completion compares it, so only the latest change may
  // remove the look.
  const unsigned change = ++lookChanges_;
  // The look shows while selected or highlighted, unless the selection style is None.
  bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  std::shared_ptr<View> look = selectedBackgroundView_;
  if (!look) {
    if (!defaultSelectedBackground_) {
      defaultSelectedBackground_ = View::create<View>();
      defaultSelectedBackground_->setBackgroundColor(kSelectedGray);
    }
    look = defaultSelectedBackground_;
  }
  // When a custom selected background is set, the grey fill is taken out so only one look is in
  // the cell.
  if (defaultSelectedBackground_ && look != defaultSelectedBackground_) {
    defaultSelectedBackground_->removeFromSuperview();
  }
  // A fade still running from an earlier deselection gives way to this change.
  if (lookFading_) {
    lookFading_ = false;
    // Stops the fade and restores full alpha without animation. Otherwise a re-shown look could
    // stay partly transparent.
    look->layer()->removeAllAnimations();
    View::performWithoutAnimation([&] { look->setAlpha(1); });
  }
  if (show) {
    // Inserted just above the background view, or at the bottom when there is none, so it stays
    // behind the content view.
    if (look->superview().get() != this) {
      if (backgroundView_) insertSubviewAbove(look, backgroundView_.get());
      else insertSubviewAt(look, 0);
    }
  } else if (animated && look->superview().get() == this) {
    // Weak pointers keep the pending fade from holding the cell or the look alive.
    std::weak_ptr<TableViewCell> weakSelf = std::static_pointer_cast<TableViewCell>(sharedView());
    std::weak_ptr<View> weakLook = look;
    lookFading_ = true;
    View::animate(kDeselectFadeDuration, [&] { look->setAlpha(0); }, [weakSelf, weakLook, change](bool) {
      auto self = weakSelf.lock();
      auto faded = weakLook.lock();
      // Example: deselect (change 5) starts a fade, then a reselect makes change 6. The completion
      // sees 6 ≠ 5 and leaves the shown look alone.
      if (!self || !faded || self->lookChanges_ != change) return;
      self->lookFading_ = false;
      faded->removeFromSuperview();
      View::performWithoutAnimation([&] { faded->setAlpha(1); });
    });
  } else {
    // Without animation, or when the look is not in this cell, it is removed at once.
    look->removeFromSuperview();
  }
  // Labels and the image switch to their highlighted state together with the background.
  for (auto* label : {textLabel_.get(), detailTextLabel_.get()}) {
    if (label) label->setHighlighted(show);
  }
  if (imageView_) imageView_->setHighlighted(show);
  setNeedsLayout();
}

void TableViewCell::setSeparatorInset(const graphics::EdgeInsets& insets) {
  separatorInset_ = insets;
  setNeedsLayout();
}

void TableViewCell::setLayoutMargins(const graphics::EdgeInsets& insets) {
  layoutMargins_ = insets;
  setNeedsLayout();
}

// The separator view is made on first use. Its colour is reset on each call, and it is re-added
// only if it is not already a child.
void TableViewCell::setSeparator(bool visible, graphics::Color color) {
  separatorVisible_ = visible;
  separatorColor_ = color;
  if (!visible) {
    if (separatorView_) separatorView_->removeFromSuperview();
  } else {
    if (!separatorView_) {
      separatorView_ = View::create<View>();
      separatorView_->setUserInteractionEnabled(false);
    }
    separatorView_->setBackgroundColor(color);
    if (separatorView_->superview().get() != this) addSubview(separatorView_);
  }
  setNeedsLayout();
}

void TableViewCell::prepareForReuse() {
  // Delete button first, then selection and highlight are cleared without animation, so a reused
  // cell starts with no fade running.
  hideDeleteConfirmation();
  setSelected(false, false);
  setHighlighted(false, false);
}

void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> onDelete) {
  // Any earlier button is removed, so at most one delete button exists.
  hideDeleteConfirmation();
  deleteButton_ = Button::buttonWithType(ButtonType::Custom);
  deleteButton_->setBackgroundColor(kDeleteRed);
  deleteButton_->setTitle(title, kControlStateNormal);
  deleteButton_->setTitleColor(graphics::kWhiteColor, kControlStateNormal);
  deleteButton_->titleLabel()->setFont(graphics::Font::systemFont(17));
  deleteButton_->addAction([onDelete = std::move(onDelete)](Control&) {
    if (onDelete) onDelete();
  }, kControlEventTouchUpInside);
  addSubview(deleteButton_);
  setNeedsLayout();
  // Forces the layout now, so the content shifts and the button gets its frame right away.
  layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation() {
  if (!deleteButton_) return;
  deleteButton_->removeFromSuperview();
  deleteButton_.reset();
  setNeedsLayout();
}

std::shared_ptr<View> TableViewCell::defaultAccessoryView() {
  // A custom accessory view takes precedence over the type's glyph.
  return accessoryView_ ? accessoryView_ : typeAccessoryView_;
}

void TableViewCell::layoutSubviews() {
  View::layoutSubviews();
  graphics::Rect b = bounds();
  // Half a point at the bottom is kept for the separator and taken from the content view's height.
  double separator = separatorVisible_ ? 0.5 : 0.0;
  double shift = deleteButton_ ? kTableViewCellDeleteButtonWidth : 0.0;
  double contentWidth = b.size.width;
  if (auto accessory = defaultAccessoryView()) {
    graphics::Size size = accessory->frame().size;
    // Example: width 320, an 8-wide chevron and no delete button give x = 320 − 15 − 8 = 297 and
    // contentWidth 287. With the delete button, x = 223 and contentWidth 213.
    double x = b.size.width - kMargin - size.width - shift;
    accessory->setFrame({{x, (b.size.height - size.height) / 2}, size});
    contentWidth = x - 10;
  }
  // Moving the origin to −shift slides the content left by the delete button's width.
  contentView_->setFrame({{-shift, 0}, {contentWidth, b.size.height - separator}});
  if (backgroundView_) backgroundView_->setFrame(b);
  for (auto& look : {selectedBackgroundView_, defaultSelectedBackground_}) {
    // Only a look currently inside the cell gets a frame; a removed one is skipped.
    if (look && look->superview().get() == this) look->setFrame(b);
  }
  if (deleteButton_) {
    // The button fills the rightmost `shift` points at full height and sits above every other
    // subview.
    deleteButton_->setFrame({{b.size.width - shift, 0}, {shift, b.size.height}});
    bringSubviewToFront(deleteButton_.get());
  }
  if (separatorView_ && separatorVisible_) {
    // The separator spans the width minus the left and right insets, along the bottom edge.
    separatorView_->setFrame({{separatorInset_.left, b.size.height - separator},
                              {b.size.width - separatorInset_.left - separatorInset_.right, separator}});
    bringSubviewToFront(separatorView_.get());
  }

  // Standard subviews, by style.
  graphics::Rect content = contentView_->bounds();
  double x = layoutMargins_.left;
  // The image keeps its natural width, its height is clamped to the content height, and it is
  // centred vertically. Example: left margin 15 and a 29-wide image start the text at 15 + 29 + 15
  // = 59.
  if (imageView_ && !imageView_->image().isNull()) {
    graphics::Size size = imageView_->image().size();
    size.height = std::min(size.height, content.size.height);
    imageView_->setFrame({{layoutMargins_.left, (content.size.height - size.height) / 2}, size});
    x = layoutMargins_.left + size.width + kMargin;
  } else if (imageView_) {
    // An image view without an image gets an empty frame, so the text starts at the left margin.
    imageView_->setFrame({});
  }
  double right = content.size.width - layoutMargins_.right;
  double h = content.size.height;
  switch (style_) {
    case TableViewCellStyle::Default:
      if (textLabel_) textLabel_->setFrame({{x, 0}, {std::max(0.0, right - x), h}});
      break;
    case TableViewCellStyle::Value1: {
      graphics::Size detail = detailTextLabel_ ? detailTextLabel_->sizeThatFits({0, 0}) : graphics::Size{};
      graphics::Size text = textLabel_ ? textLabel_->sizeThatFits({0, 0}) : graphics::Size{};
      // Example: right = 272, x = 15, text 100 wide, detail 60 wide. Then textWidth = 100 and
      // detailX = max(121, 212) = 212, so the detail ends at the right margin.
      double textWidth = std::min(text.width, std::max(0.0, right - x));
      if (textLabel_) textLabel_->setFrame({{x, 0}, {textWidth, h}});
      // The detail is right-aligned, but never closer than 6 points to the text's end.
      double detailX = std::max(x + textWidth + 6, right - detail.width);
      if (detailTextLabel_) detailTextLabel_->setFrame({{detailX, 0}, {std::max(0.0, right - detailX), h}});
      break;
    }
    case TableViewCellStyle::Value2: {
      // Value2 gives the text label a fixed 67-point column, with the detail 6 points after it.
      double column = 67;
      if (textLabel_) textLabel_->setFrame({{x, 0}, {column, h}});
      double detailX = x + column + 6;
      if (detailTextLabel_) detailTextLabel_->setFrame({{detailX, 0}, {std::max(0.0, right - detailX), h}});
      break;
    }
    case TableViewCellStyle::Subtitle: {
      double textH = textLabel_ ? textLabel_->font().lineHeight() : 0;
      // An empty detail label gets zero height, so the text label alone is centred.
      double detailH = detailTextLabel_ && !detailTextLabel_->text().empty() ? detailTextLabel_->font().lineHeight() : 0;
      // Both lines together are centred vertically as one block.
      double top = (h - textH - detailH) / 2;
      if (textLabel_) textLabel_->setFrame({{x, top}, {std::max(0.0, right - x), textH}});
      if (detailTextLabel_) detailTextLabel_->setFrame({{x, top + textH}, {std::max(0.0, right - x), detailH}});
      break;
    }
  }
}

void TableViewHeaderFooterView::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  reuseIdentifier_ = reuseIdentifier;
  // The frame is set before the content view is made, so the content view starts with the 320 x 22
  // bounds.
  initWithFrame({{0, 0}, {320, 22}});
  contentView_ = View::create<View>(bounds());
  contentView_->setOpaque(false);
  addSubview(contentView_);
}

std::shared_ptr<Label> TableViewHeaderFooterView::textLabel() {
  if (!textLabel_) {
    textLabel_ = View::create<Label>();
    textLabel_->setFont(graphics::Font::systemFont(14));
    textLabel_->setTextColor(graphics::makeColor(0.43, 0.43, 0.45));
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

void TableViewHeaderFooterView::layoutSubviews() {
  View::layoutSubviews();
  contentView_->setFrame(bounds());
  if (textLabel_) {
    graphics::Rect b = bounds();
    // The label is inset by kMargin on both sides and spans the full height; its width is clamped
    // at zero for narrow views.
    textLabel_->setFrame({{kMargin, 0}, {std::max(0.0, b.size.width - 2 * kMargin), b.size.height}});
  }
}

}  // namespace platform::ui
