// The animated pictures of one page, played where the page's canvas shows
// them: each frame for its duration, as often as the picture's loop count
// says (then its last frame stays), from when it is first drawn.
//
// Only a picture drawn on the canvas ticks: the canvas tells what it is
// about to redraw (beginDrawing), the page's parts ask for the frame of each
// picture they draw (frameToDraw), which notes where it went; advance() then
// moves only those pictures on and names the places to redraw. A picture
// scrolled away, or in a part that dropped its layout, is no longer drawn,
// so it costs nothing until it is drawn again. Nothing here allocates as
// the frames go by.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/threads/clock.h"

namespace platform::ui {

class WebPageAnimations {
 public:
  // A picture of the page; still ones are ignored. The page's resources
  // hand it out as its first frame, by which it is found again.
  void add(const graphics::Image& picture);
  bool empty() const { return pictures_.empty(); }

  // The canvas is about to redraw `area` of itself, `bounds` in all: places
  // within it are forgotten, to be noted again as their pictures are drawn.
  void beginDrawing(const graphics::Rect& area, const graphics::Rect& bounds);
  // The frame of `picture` to draw now over `place` (canvas coordinates),
  // noted as where it shows; `picture` itself when it is not animated.
  const graphics::Image& frameToDraw(const graphics::Image& picture, const graphics::Rect& place);

  // Moves the pictures on the canvas to the frame the clock is at (those
  // due within the next display frame to the frame they are due to show),
  // handing `redraw` the places of each whose frame changed.
  void advance(threads::ClockTime now, const std::function<void(const graphics::Rect&)>& redraw);
  // When a picture on the canvas changes frame next; kDistantFuture when
  // none will.
  threads::ClockTime nextChange() const;
  // Every picture is off the canvas (the view left its window): nothing
  // ticks until it is drawn again.
  void forgetPlaces();

 private:
  struct Picture {
    std::vector<graphics::Image> frames;
    std::vector<double> durations;
    double pass = 0;  // seconds for all frames
    int loops = 0;    // 0: for ever
    std::optional<threads::ClockTime> start;
    std::size_t frame = 0;
    threads::ClockTime nextChange = threads::kDistantFuture;
    // Where it was drawn on the canvas, since last redrawn there.
    std::vector<graphics::Rect> places;
  };
  // Sets `picture`'s frame and next change from the clock.
  static void followClock(Picture& picture, threads::ClockTime now);

  // By the pixels of the first frame: what the page's parts draw from.
  std::unordered_map<const void*, Picture> pictures_;
  graphics::Rect bounds_;
};

}  // namespace platform::ui
