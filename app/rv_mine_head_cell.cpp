/*
 * Builds the mine tab's header cell once in initWithStyle: an avatar image view, then nickname and
 * telephone labels placed from the avatar's frame. The setters only push values into these views.
 * A tap recognizer on the avatar calls onClickImage, which forwards to the delegate when one is
 * set.
 */
#include "app/rv_mine_head_cell.h"

#include "app/rv_image_cache.h"
#include "app/rv_screen_kit.h"
#include "platform/ui/content_views/image_view.h"
#include "platform/ui/content_views/label.h"
#include "platform/ui/views/tap_gesture_recognizer.h"

namespace courier::app {

namespace g = platform::graphics;
namespace ui = platform::ui;

void RVMineHeadCell::initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle(style, reuseIdentifier);
  imgHeadPortrait_ = makeImageView({{10, 10}, {63, 63}}, "user_head");
  contentView()->addSubview(imgHeadPortrait_);
  // A weak reference keeps the recognizer's closure, which the avatar owns, from keeping the cell
  // alive.
  std::weak_ptr<RVMineHeadCell> weak = std::static_pointer_cast<RVMineHeadCell>(sharedView());
  imgHeadPortrait_->addGestureRecognizer(ui::GestureRecognizer::withAction<ui::TapGestureRecognizer>(
      [weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->onClickImage();
      }));
  // The avatar takes no touches of its own: a tap selects the whole row.
  imgHeadPortrait_->setUserInteractionEnabled(false);
  // The avatar spans x 10 to 73 and y 10 to 73, so x is 83 and middle is 41.5. The nickname then
  // sits at y 20.5 (16 high) and the telephone at y 46.5, a 10-point gap around the middle.
  const double x = g::maxX(imgHeadPortrait_->frame()) + 10;
  const double middle = g::midY(imgHeadPortrait_->frame());
  txtNickname_ = makeLabel({{x, middle - 16 - 5}, {200, 16}}, 16, kColorCaptionGrey);
  contentView()->addSubview(txtNickname_);
  txtTelephone_ = makeLabel({{x, middle + 5}, {200, 14}}, 14, kColorValueGrey);
  contentView()->addSubview(txtTelephone_);
}

void RVMineHeadCell::setHeadPortrait(const std::optional<std::string>& url) {
  // "user_head" is the same image name the avatar starts with, passed along with the URL, which
  // may be empty.
  RVImageCache::loadFromUrl(imgHeadPortrait_, url, std::string("user_head"));
}

void RVMineHeadCell::setNickname(const std::string& nickname) { txtNickname_->setText(nickname); }

void RVMineHeadCell::setTelephone(const std::string& telephone) { txtTelephone_->setText(telephone); }

void RVMineHeadCell::onClickImage() {
  if (delegate_) delegate_->mineHeadCell(*this);
}

}  // namespace courier::app
