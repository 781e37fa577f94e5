#include "platform/ui/content_views/web/web_page_animations.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

// A picture repeated all over the page (a bullet, a tiled background) is
// noted in this many places at most, the rest joined into the last: its
// redraws stay cheap to find.
constexpr std::size_t kMaximumPlaces = 16;
// A display's frame, at 60 frames a second.
constexpr double kDisplayFrame = 1.0 / 60;

}  // namespace

void WebPageAnimations::add(const graphics::Image& picture) {
  if (!picture.isAnimated() || pictures_.contains(picture.bitmap().get())) return;
  Picture entry;
  entry.frames = picture.images();
  entry.durations = picture.frameDurations();
  entry.pass = picture.duration();
  entry.loops = picture.loopCount();
  if (entry.frames.size() < 2 || entry.durations.size() != entry.frames.size() || !(entry.pass > 0)) return;
  entry.places.reserve(kMaximumPlaces);
  pictures_.emplace(picture.bitmap().get(), std::move(entry));
}

void WebPageAnimations::beginDrawing(const graphics::Rect& area, const graphics::Rect& bounds) {
  bounds_ = bounds;
  for (auto& [key, picture] : pictures_) {
    std::erase_if(picture.places, [&](const graphics::Rect& place) { return graphics::intersects(place, area); });
  }
}

const graphics::Image& WebPageAnimations::frameToDraw(const graphics::Image& picture, const graphics::Rect& place) {
  if (pictures_.empty() || !picture.isAnimated()) return picture;
  auto it = pictures_.find(picture.bitmap().get());
  if (it == pictures_.end()) return picture;
  Picture& entry = it->second;
  const graphics::Rect shown = graphics::intersection(place, bounds_);
  if (!graphics::isEmpty(shown)) {
    if (!entry.start) {
      entry.start = threads::Clock::now();
      followClock(entry, *entry.start);
    }
    const bool known = std::any_of(entry.places.begin(), entry.places.end(), [&](const graphics::Rect& p) {
      return graphics::contains(p, shown);
    });
    if (!known && entry.places.size() < kMaximumPlaces) {
      entry.places.push_back(shown);
    } else if (!known) {
      entry.places.back() = graphics::unionRect(entry.places.back(), shown);
    }
  }
  return entry.frames[entry.frame];
}

void WebPageAnimations::followClock(Picture& picture, threads::ClockTime now) {
  const double elapsed = now - *picture.start;
  if (picture.loops > 0 && elapsed >= picture.pass * picture.loops) {
    picture.frame = picture.frames.size() - 1;
    picture.nextChange = threads::kDistantFuture;
    return;
  }
  const double passesDone = std::floor(elapsed / picture.pass);
  const double into = elapsed - passesDone * picture.pass;
  double frameEnd = 0;
  std::size_t frame = 0;
  for (; frame < picture.durations.size(); ++frame) {
    frameEnd += picture.durations[frame];
    if (into < frameEnd - 1e-9) break;
  }
  picture.frame = std::min(frame, picture.frames.size() - 1);
  // Never at once again: a change the clock has all but reached would
  // otherwise spin the timer.
  picture.nextChange = std::max(*picture.start + passesDone * picture.pass + frameEnd, now + 1e-3);
}

void WebPageAnimations::advance(threads::ClockTime now,
                                const std::function<void(const graphics::Rect&)>& redraw) {
  for (auto& [key, picture] : pictures_) {
    // A picture due before the next display frame takes its frame now, at
    // the time it is due: pictures out of phase share frames instead of
    // each waking the page on its own.
    if (picture.places.empty() || !picture.start || picture.nextChange > now + kDisplayFrame) continue;
    const std::size_t before = picture.frame;
    followClock(picture, std::max(now, picture.nextChange));
    if (picture.frame == before) continue;
    for (const graphics::Rect& place : picture.places) redraw(place);
  }
}

threads::ClockTime WebPageAnimations::nextChange() const {
  threads::ClockTime next = threads::kDistantFuture;
  for (const auto& [key, picture] : pictures_) {
    if (!picture.places.empty()) next = std::min(next, picture.nextChange);
  }
  return next;
}

void WebPageAnimations::forgetPlaces() {
  for (auto& [key, picture] : pictures_) picture.places.clear();
}

}  // namespace platform::ui
