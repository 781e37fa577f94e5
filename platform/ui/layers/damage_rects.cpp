/*
 * Keeps a damage list short without joining far-apart rectangles. addDamageRect first merges the
 * new rectangle, through addJoined, with everything within the gap. Then, while the list is over
 * the maximum, it unites the pair that wastes least and passes that union back through addJoined.
 */
#include "platform/ui/layers/damage_rects.h"

#include <limits>

namespace platform::ui::detail {

namespace g = platform::graphics;

namespace {

double areaOf(const g::Rect& r) { return r.size.width * r.size.height; }

// Joins `rect` with whatever in `rects` it reaches, until it reaches none,
// and adds the result.
void addJoined(std::vector<g::Rect>& rects, g::Rect rect, double gap) {
  // A union can reach rectangles its parts missed, so the scan restarts after each join and ends
  // only after a pass that joins nothing. Moving the last element into the hole removes in
  // constant time but does not keep the list's order.
  for (bool joined = true; joined;) {
    joined = false;
    const g::Rect reach = g::inset(rect, -gap, -gap);
    for (std::size_t i = 0; i < rects.size(); ++i) {
      if (g::intersects(reach, rects[i])) {
        rect = g::unionRect(rect, rects[i]);
        rects[i] = rects.back();
        rects.pop_back();
        joined = true;
        break;
      }
    }
  }
  rects.push_back(rect);
}

}  // namespace

void addDamageRect(std::vector<g::Rect>& rects, const g::Rect& rect, double gap, std::size_t maximum) {
  if (g::isNull(rect) || g::isEmpty(rect)) return;
  addJoined(rects, rect, gap);
  while (rects.size() > maximum && rects.size() > 1) {
    std::size_t bestI = 0, bestJ = 1;
    double bestWaste = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        // Waste is the union's area minus both areas, and it is negative for overlapping pairs.
        // For example, 10x10 squares at x 0 and x 20 give a 30x10 union and a waste of 100.
        const double waste = areaOf(g::unionRect(rects[i], rects[j])) - areaOf(rects[i]) - areaOf(rects[j]);
        if (waste < bestWaste) {
          bestWaste = waste;
          bestI = i;
          bestJ = j;
        }
      }
    }
    const g::Rect joined = g::unionRect(rects[bestI], rects[bestJ]);
    // bestJ is always greater than bestI, so erasing bestJ first leaves bestI's position valid.
    rects.erase(rects.begin() + static_cast<long>(bestJ));
    rects.erase(rects.begin() + static_cast<long>(bestI));
    addJoined(rects, joined, gap);
  }
}

}  // namespace platform::ui::detail
