// The image picker's review of a picture when editing is allowed: the
// picture on black behind a square frame as wide as the view, moved by a
// drag and scaled by a pinch (it always covers the frame, up to four times
// the size that just covers it), with two buttons under it: "重拍" and
// "使用照片" after the shutter, "取消" and "选取" for a chosen picture.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/image.h"
#include "platform/ui/views/view.h"

namespace platform::ui {

class Button;
class ImageView;
class PanGestureRecognizer;
class PinchGestureRecognizer;

class ImageEditingView : public View {
 public:
  static constexpr double kBarHeight = 72;
  static constexpr double kMaximumZoom = 4;

  void initWithFrame(const graphics::Rect& frame) override;

  // Shows `image` centred, just covering the square.
  void setImage(const graphics::Image& image);
  const graphics::Image& image() const { return image_; }
  void setButtonTitles(const std::string& leading, const std::string& trailing);
  void setActions(std::function<void()> leading, std::function<void()> trailing);
  std::shared_ptr<Button> leadingButton() const { return leading_; }
  std::shared_ptr<Button> trailingButton() const { return trailing_; }

  // The square, in this view's coordinates.
  graphics::Rect cropSquare() const;
  // Where the picture is shown, in this view's coordinates.
  graphics::Rect pictureFrame() const { return picture_; }
  // The part of the picture inside the square, in the picture's pixels
  // turned upright.
  graphics::Rect cropRectInImage() const;
  // That part as a picture of its own.
  graphics::Image croppedImage() const;

  void layoutSubviews() override;

 private:
  void place(graphics::Rect picture);
  graphics::Rect coveringFrame() const;

  graphics::Image image_;
  graphics::Rect picture_;
  graphics::Rect gestureStart_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> frameOverlay_;
  std::shared_ptr<View> bar_;
  std::shared_ptr<Button> leading_;
  std::shared_ptr<Button> trailing_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<PinchGestureRecognizer> pinch_;
  std::function<void()> onLeading_;
  std::function<void()> onTrailing_;
};

}  // namespace platform::ui
