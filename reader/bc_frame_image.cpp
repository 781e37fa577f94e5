/*
 * Holds a frame's size and orientation from the start, and runs its producer once, on the first
 * image() call, to make the oriented picture.
 */
#include "reader/bc_frame_image.h"

namespace courier::reader {

namespace g = platform::graphics;

BCFrameImage::BCFrameImage(int width, int height, g::ImageOrientation orientation, Producer producer)
    : width_(width), height_(height), orientation_(orientation), producer_(std::move(producer)) {}

g::Size BCFrameImage::size() const {
  const bool turned = orientation_ == g::ImageOrientation::Left || orientation_ == g::ImageOrientation::Right ||
                      orientation_ == g::ImageOrientation::LeftMirrored ||
                      orientation_ == g::ImageOrientation::RightMirrored;
  // Quarter turns swap the sides: a 1920x1080 frame with orientation Right reports 1080x1920.
  return turned ? g::Size{double(height_), double(width_)} : g::Size{double(width_), double(height_)};
}

g::Image BCFrameImage::image() const {
  // call_once runs the producer once; concurrent callers wait for it, and later calls return the
  // stored picture.
  std::call_once(once_, [this] {
    g::Image picture = producer_ ? producer_() : g::Image();
    producer_ = nullptr;  // lets go of the frame
    if (!picture.isNull()) image_ = picture.withOrientation(orientation_);
  });
  return image_;
}

}  // namespace courier::reader
