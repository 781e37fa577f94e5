// KWRefreshGifFooter: the footer playing caller-supplied images while
// loading. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/image.h"
#include "ui/refresh/kw_refresh_footer.h"

namespace platform::ui {
class ImageView;
}

namespace courier::refresh {

class KWRefreshGifFooter : public KWRefreshFooter {
 public:
  // Made on first read, added to the footer, held weakly.
  std::shared_ptr<platform::ui::ImageView> gifView();

  // The images played while loading (0.1 s each). A first image taller than
  // the footer makes the footer that tall, and the bottom inset follows.
  void setRefreshingImages(std::vector<platform::graphics::Image> images);
  const std::vector<platform::graphics::Image>& refreshingImages() const { return refreshingImages_; }

  // The image view fills the footer: centred when the loading line is
  // hidden, else right-aligned in the left part.
  void layoutSubviews() override;
  // Refreshing shows and plays the images; Idle and NoMoreData hide them.
  void setState(KWRefreshFooterState state) override;

 private:
  std::weak_ptr<platform::ui::ImageView> gifView_;
  std::vector<platform::graphics::Image> refreshingImages_;
};

}  // namespace courier::refresh
