// The annotation index and the visible-annotation update:
//  - BM_QuadTreeQuery / BM_BruteForceQuery / BM_RTreeQuery: 100,000
//    annotations spread over a city (2^20 map points a side); each
//    iteration asks for the annotations in a screen-sized rect (375 x 667
//    points at zoom level 14) at a random place, through the quadtree, a
//    scan of every annotation, and Boost.Geometry's R-tree (quadratic, 16)
//    holding the same map points. Counter `found` is the mean result size.
//  - BM_AnnotationUpdatesWhilePanning: 10,000 annotations, the manager's
//    visible-set update per frame of a pan (4, 3 points a frame at zoom
//    level 14, the rect grown by 300 points), views made by a delegate and
//    recycled; counter `views` is the mean number of views held.
//
//   build/default/bench/map/map_annotations_bench

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>
#include <random>
#include <vector>

#include "map/annotations/dz_annotation_manager.h"
#include "map/annotations/dz_annotation_view.h"
#include "map/annotations/dz_quad_tree.h"

namespace {

using namespace courier::map;
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostPoint, std::size_t>;

// The city is a square kCitySide map points on a side, starting at kCityOrigin. At 64 map points
// per screen point, that side is 16,384 screen points at zoom level 14.
constexpr double kCitySide = 1 << 20;
constexpr DZMapPoint kCityOrigin{215000000, 99000000};
constexpr double kZoom14MapPointsPerPoint = 64;  // 2^(20 - 14)
// The screen in map points: 375 × 64 = 24,000 wide and 667 × 64 = 42,688 tall.
constexpr DZMapSize kScreen{375 * kZoom14MapPointsPerPoint, 667 * kZoom14MapPointsPerPoint};

// The vectors points and annotations run in step: points[k] is the map point of annotations[k].
// The vector queries is separate from both and is cycled through by the query benchmarks.
struct Places {
  std::vector<DZAnnotationPtr> annotations;
  std::vector<DZMapPoint> points;
  std::vector<DZMapRect> queries;
};

// The fixed seed 7 makes every run build the same annotations and query rects. Each point is drawn
// uniformly from [0, kCitySide) on both axes and added to kCityOrigin.
Places makePlaces(std::size_t count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> spread(0, kCitySide);
  Places places;
  for (std::size_t i = 0; i < count; ++i) {
    auto annotation = std::make_shared<DZPointAnnotation>();
    annotation->setCoordinate(
        DZMapPointToCoordinate({kCityOrigin.x + spread(random), kCityOrigin.y + spread(random)}));
    // The point is read back through the coordinate rather than taken from the drawn values. This
    // keeps the R-tree's points equal to what the quadtree and the scan compute from coordinate().
    places.points.push_back(DZCoordinateToMapPoint(annotation->coordinate()));
    places.annotations.push_back(std::move(annotation));
  }
  // Each query rect is centred on a random city point, with its origin shifted by half the screen
  // size. Rects near the city's edges hang outside it and find fewer annotations.
  for (int i = 0; i < 1024; ++i) {
    places.queries.push_back(DZMapRect{{kCityOrigin.x + spread(random) - kScreen.width / 2,
                                        kCityOrigin.y + spread(random) - kScreen.height / 2},
                                       kScreen});
  }
  return places;
}

// The function-local static is built once, on first use, and the three query benchmarks share it.
const Places& hundredThousand() {
  static const Places places = makePlaces(100000);
  return places;
}

void BM_QuadTreeQuery(benchmark::State& state) {
  const Places& places = hundredThousand();
  DZQuadTree tree;
  tree.addAnnotations(places.annotations);
  // found adds up every result size; dividing by iterations gives the mean per query.
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    DZAnnotationSet result = tree.annotationsInBoundingBox(places.queries[i++ % places.queries.size()]);
    found += result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_QuadTreeQuery);

void BM_BruteForceQuery(benchmark::State& state) {
  const Places& places = hundredThousand();
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    const DZMapRect& rect = places.queries[i++ % places.queries.size()];
    DZAnnotationSet result;
    for (const auto& annotation : places.annotations) {
      // The scan converts each of the 100,000 coordinates on every iteration, so that conversion
      // is part of the measured cost.
      if (DZMapRectContainsMapPoint(rect, DZCoordinateToMapPoint(annotation->coordinate()))) result.insert(annotation);
    }
    found += result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_BruteForceQuery);

void BM_RTreeQuery(benchmark::State& state) {
  const Places& places = hundredThousand();
  std::vector<BoostValue> values;
  // The index k is stored as the value's second member, so each hit maps back to
  // places.annotations[k].
  for (std::size_t k = 0; k < places.points.size(); ++k) {
    values.emplace_back(BoostPoint(places.points[k].x, places.points[k].y), k);
  }
  bgi::rtree<BoostValue, bgi::quadratic<16>> rtree(values.begin(), values.end());
  std::size_t i = 0, found = 0;
  for (auto _ : state) {
    // All map coordinates here are positive, so nextafter toward 0.0 gives the double just below
    // each max edge.
    const DZMapRect& r = places.queries[i++ % places.queries.size()];
    // Half-open like the quadtree's test, so both find the same points.
    const BoostBox box(BoostPoint(r.origin.x, r.origin.y),
                       BoostPoint(std::nextafter(DZMapRectGetMaxX(r), 0.0), std::nextafter(DZMapRectGetMaxY(r), 0.0)));
    DZAnnotationSet result;
    // The function output iterator calls the lambda once per hit, filling the set directly with no
    // intermediate vector.
    rtree.query(bgi::intersects(box), boost::make_function_output_iterator([&](const BoostValue& v) {
                  result.insert(places.annotations[v.second]);
                }));
    found += result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_RTreeQuery);

// One object serves as both delegates. Views are taken from the "pin" reuse queue when one is
// queued, otherwise made. Adding, updating and moving a view all place it at its annotation's map
// point divided by 64. Selection and callouts do nothing.
class BenchMapSide : public DZAnnotationManagerDelegate, public DZAnnotationContainerDelegate {
 public:
  DZAnnotationViewPtr annotationManagerViewForAnnotation(DZAnnotationManager& manager,
                                                         const DZAnnotationPtr& annotation) override {
    if (auto view = manager.dequeueReusableAnnotationViewWithIdentifier("pin")) return view;
    return DZAnnotationView::make(annotation, "pin");
  }
  void addAnnotationView(const DZAnnotationViewPtr& view, bool) override { place(*view); }
  // After this, place() must not run on the view until it has an annotation again, because place()
  // dereferences annotation() with no check.
  void removeAnnotationView(const DZAnnotationViewPtr& view) override { view->setAnnotation(nullptr); }
  void selectAnnotationView(const DZAnnotationViewPtr&, bool) override {}
  void deselectAnnotationView(const DZAnnotationViewPtr&, bool) override {}
  void updateAnnotationViewPosition(const DZAnnotationViewPtr& view) override { place(*view); }
  void updateCalloutIfNecessaryForAnnotationView(const DZAnnotationViewPtr&) override {}
  void moveAnnotationView(const DZAnnotationViewPtr& view, LocationCoordinate2D, bool, double) override { place(*view); }

 private:
  // For example, a map point with x = 215,000,000 gives a centre x of 215,000,000 / 64 =
  // 3,359,375.
  static void place(DZAnnotationView& view) {
    const DZMapPoint p = DZCoordinateToMapPoint(view.annotation()->coordinate());
    view.setCenter({p.x / kZoom14MapPointsPerPoint, p.y / kZoom14MapPointsPerPoint});
  }
};

void BM_AnnotationUpdatesWhilePanning(benchmark::State& state) {
  // This 10,000-place set is separate from the shared 100,000 one and is built once per process.
  static const Places places = makePlaces(10000);
  BenchMapSide side;
  // side is declared before manager, so it is destroyed after it and outlives every delegate call.
  DZAnnotationManager manager(&side, &side);
  manager.addAnnotations(places.annotations);
  // The margin is 300 × 64 = 19,200 map points on each side. The rect becomes 62,400 × 81,088 map
  // points, and its top-left corner lies one margin outside the city's corner.
  const double margin = 300 * kZoom14MapPointsPerPoint;
  DZMapRect rect{{kCityOrigin.x - margin, kCityOrigin.y - margin},
                 {kScreen.width + 2 * margin, kScreen.height + 2 * margin}};
  double views = 0;
  std::size_t frame = 0;
  for (auto _ : state) {
    // Pan diagonally across the city and back.
    const double step = (frame++ / 2000) % 2 ? -1 : 1;
    rect.origin.x += step * 4 * kZoom14MapPointsPerPoint;
    rect.origin.y += step * 3 * kZoom14MapPointsPerPoint;
    manager.showAnnotationsInMapRect(rect);
    // This is summed per frame and later divided by iterations to give the mean view count.
    views += double(manager.countOfAnnotationViews());
  }
  state.counters["views"] = views / double(state.iterations());
}
BENCHMARK(BM_AnnotationUpdatesWhilePanning);

}  // namespace

