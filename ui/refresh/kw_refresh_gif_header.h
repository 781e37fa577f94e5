// KWRefreshGifHeader: the header showing caller-supplied image sequences:
// it steps through its idle images as the user pulls and plays the images
// of the pulling and refreshing states. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/graphics/image.h"
#include "ui/refresh/kw_refresh_header.h"

namespace platform::ui {
class ImageView;
}

namespace courier::refresh {

class KWRefreshGifHeader : public KWRefreshHeader {
 public:
  // Made on first read, added to the header, held weakly.
  std::shared_ptr<platform::ui::ImageView> gifView();

  // Stores the images of a state; a first image taller than the header
  // makes the header that tall.
  void setImages(std::vector<platform::graphics::Image> images, KWRefreshHeaderState state);
  const std::map<KWRefreshHeaderState, std::vector<platform::graphics::Image>>& stateImages() const {
    return stateImages_;
  }

  // The image view fills the header: centred when both lines are hidden,
  // else right-aligned in the left part (half the width less 90 points).
  void layoutSubviews() override;
  // While idle, shows the idle image matching the percent.
  void setPullingPercent(double percent) override;
  void setState(KWRefreshHeaderState state) override;

 private:
  const std::vector<platform::graphics::Image>* imagesFor(KWRefreshHeaderState state) const;

  std::weak_ptr<platform::ui::ImageView> gifView_;
  std::map<KWRefreshHeaderState, std::vector<platform::graphics::Image>> stateImages_;
};

}  // namespace courier::refresh
