// One row of a table view: a content view holding an image and one or two
// labels laid out by style, an accessory at the right, backgrounds for the
// normal and selected looks, and the delete button shown by a swipe.
// Cells are reused by identifier (prepareForReuse). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/views/view.h"

namespace platform::ui {

class Button;
class ImageView;
class Label;

enum class TableViewCellStyle {
  Default,  // image, text label; no detail label
  Value1,   // text label left, detail label right-aligned in grey
  Value2,   // small blue text label right-aligned, detail label after it
  Subtitle, // text label with the detail label below it
};

enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

// Default row height of tables and cells.
inline constexpr double kTableViewDefaultRowHeight = 44.0;
// Width of the swipe-revealed delete button.
inline constexpr double kTableViewCellDeleteButtonWidth = 74.0;

class TableViewCell : public View {
 public:
  // Two-phase creation for cells: makes the cell, then initWithStyle.
  template <class T = TableViewCell, class... Args>
  static std::shared_ptr<T> create(TableViewCellStyle style, const std::string& reuseIdentifier,
                                   Args&&... args) {
    auto cell = std::make_shared<T>(std::forward<Args>(args)...);
    cell->setUpLayer();
    cell->initWithStyle(style, reuseIdentifier);
    return cell;
  }

  // Builds the subviews of `style` in a 320 x 44 frame. Subclasses call the
  // base first, then add their own views to contentView().
  virtual void initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier);
  void initWithFrame(const graphics::Rect& frame) override;

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }

  // Where subclasses put their views; it narrows for the accessory and
  // slides left while the delete button shows.
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // Made on first access (the default style's only label).
  std::shared_ptr<Label> textLabel();
  // Null for the default style.
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType type);
  // Replaces the accessory type's drawing when set.
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> view);

  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  // Shown while selected or highlighted (a grey fill when unset and the
  // selection style is not None).
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<View> view);

  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelected(selected, false); }
  // Animated, leaving the selected look fades it out over kDeselectFadeDuration.
  virtual void setSelected(bool selected, bool animated);
  static constexpr double kDeselectFadeDuration = 0.3;
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
  virtual void setHighlighted(bool highlighted, bool animated);

  // Stored; tables draw the row's separator with these insets.
  graphics::EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const graphics::EdgeInsets& insets);
  // The image and labels of the standard styles sit within the left and
  // right margins (15 each by default).
  graphics::EdgeInsets layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(const graphics::EdgeInsets& insets);
  // Set by the table from its separator style and colour.
  void setSeparator(bool visible, graphics::Color color);

  // Called when the table hands the cell out again from its reuse queue:
  // the default ends selection, highlight and the delete button.
  virtual void prepareForReuse();

  // The swipe-revealed delete button, while it shows.
  bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
  std::shared_ptr<Button> deleteConfirmationButton() const { return deleteButton_; }
  // Used by the table view.
  void showDeleteConfirmation(const std::string& title, std::function<void()> onDelete);
  void hideDeleteConfirmation();

  void layoutSubviews() override;

 private:
  void updateSelectionLook(bool animated = false);
  std::shared_ptr<View> defaultAccessoryView();

  TableViewCellStyle style_ = TableViewCellStyle::Default;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  std::shared_ptr<View> accessoryView_;
  std::shared_ptr<View> typeAccessoryView_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
  std::shared_ptr<View> backgroundView_;
  std::shared_ptr<View> selectedBackgroundView_;
  std::shared_ptr<View> defaultSelectedBackground_;
  bool selected_ = false;
  bool highlighted_ = false;
  // Counts look changes, so a fade that ended after a newer change leaves
  // the look alone.
  unsigned lookChanges_ = 0;
  bool lookFading_ = false;
  graphics::EdgeInsets separatorInset_{0, 15, 0, 0};
  graphics::EdgeInsets layoutMargins_{8, 15, 8, 15};
  bool separatorVisible_ = false;
  graphics::Color separatorColor_{0.78, 0.78, 0.8, 1};
  std::shared_ptr<View> separatorView_;
  std::shared_ptr<Button> deleteButton_;
};

// A reusable section header or footer: a content view and a text label.
class TableViewHeaderFooterView : public View {
 public:
  template <class T = TableViewHeaderFooterView>
  static std::shared_ptr<T> create(const std::string& reuseIdentifier) {
    auto view = std::make_shared<T>();
    view->setUpLayer();
    view->initWithReuseIdentifier(reuseIdentifier);
    return view;
  }
  virtual void initWithReuseIdentifier(const std::string& reuseIdentifier);

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  std::shared_ptr<Label> textLabel();
  virtual void prepareForReuse() {}
  void layoutSubviews() override;

 private:
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
};

}  // namespace platform::ui
