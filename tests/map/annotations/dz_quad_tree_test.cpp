/*
 * Checks the quad tree that files point annotations by their map point. Its range queries are
 * compared against a brute-force scan of many random points, both before and after removals. The
 * tests also check how leaves split, including points stacked on one spot and a point on the
 * world's right edge. Last, they check that an annotation whose coordinate changed behind the
 * tree's back is lost until `updateAnnotation` refiles it, and that a bare `DZShape` throws when
 * asked for its coordinate.
 */
#include "map/annotations/dz_quad_tree.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/base/exceptions.h"

namespace courier::map {
namespace {

// Builds a standalone point annotation at a geographic coordinate, so each call yields a distinct
// object even for equal coordinates.
std::shared_ptr<DZPointAnnotation> pointAt(LocationCoordinate2D coordinate) {
  auto annotation = std::make_shared<DZPointAnnotation>();
  annotation->setCoordinate(coordinate);
  return annotation;
}

// Lets tests place annotations in map-point space; the tree still sees the coordinate, so the
// point goes through one projection round trip.
std::shared_ptr<DZPointAnnotation> pointAtMapPoint(DZMapPoint point) {
  return pointAt(DZMapPointToCoordinate(point));
}

TEST(DZQuadTreeTest, AnswersRectQueriesExactlyAsABruteForceScan) {
  // A fixed seed makes every run draw the same points and rectangles, so a failing query number
  // can be reproduced.
  std::mt19937 random(20261212);
  // Longitude stops short of 180 because 180 projects onto the world's right edge, which the edge
  // test below treats as a special case; `side` draws rectangle widths and heights from 1e3 to 5e7
  // map points.
  std::uniform_real_distribution<double> lat(-85, 85), lon(-180, 179.999), side(1e3, 5e7);
  // Rectangle origins span the whole world, so with sides up to 5e7 many query boxes hang past the
  // world's right or bottom edge.
  std::uniform_real_distribution<double> world(0, kDZWorldSize);
  DZQuadTree tree;
  std::vector<DZAnnotationPtr> all;
  // Clustered and spread points, with repeats of one place.
  for (int i = 0; i < 3000; ++i) {
    // Every third point falls within about ±0.0085° latitude and ±0.018° longitude of one place,
    // which forces deep splits there.
    LocationCoordinate2D c = (i % 3 == 0) ? LocationCoordinate2D{39.9 + lat(random) / 1e4, 116.4 + lon(random) / 1e4}
                                          : LocationCoordinate2D{lat(random), lon(random)};
    // 60 of the 3000 points sit exactly on one spot; those with i a multiple of 150 (20 of them)
    // are also removed below.
    if (i % 50 == 0) c = {39.9, 116.4};
    all.push_back(pointAt(c));
  }
  tree.addAnnotations(all);
  ASSERT_EQ(tree.count(), all.size());
  // The tree's answers and its root node's own walk, against a scan of `held`.
  const auto checkQueries = [&](const std::vector<DZAnnotationPtr>& held, const char* stage) {
    for (int q = 0; q < 300; ++q) {
      const DZMapRect rect = DZMapRectMake(world(random), world(random), side(random), side(random));
      DZAnnotationSet expected;
      for (const auto& a : held) {
        if (DZMapRectContainsMapPoint(rect, DZCoordinateToMapPoint(a->coordinate()))) expected.insert(a);
      }
      // The tree's own query and the root node's recursive walk must both equal the scan exactly,
      // with no missing and no extra annotation.
      EXPECT_EQ(tree.annotationsInBoundingBox(rect), expected) << stage << " query " << q;
      DZAnnotationSet byNode;
      tree.rootNode().addAnnotationsInBoundingBox(rect, byNode);
      EXPECT_EQ(byNode, expected) << stage << " query " << q;
    }
  };
  checkQueries(all, "full");
  // Removing every third (some of the repeated place among them, so a
  // crowded leaf loses entries too) keeps the answers exact.
  std::vector<DZAnnotationPtr> kept;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i % 3 == 0) {
      // Removal must report success for every filed annotation, and afterwards the tree must no
      // longer find it.
      ASSERT_TRUE(tree.removeAnnotation(all[i])) << i;
      EXPECT_FALSE(tree.containsAnnotation(all[i])) << i;
    } else {
      kept.push_back(all[i]);
    }
  }
  EXPECT_EQ(tree.count(), kept.size());
  checkQueries(kept, "after removal");
  // A whole-world query must return exactly the survivors, which catches entries that were left
  // behind in inner nodes.
  const DZAnnotationSet everything = tree.annotationsInBoundingBox(DZMapRectWorld);
  EXPECT_EQ(everything, DZAnnotationSet(kept.begin(), kept.end()));
}

TEST(DZQuadTreeTest, SplitsLeavesAndKeepsEdgePointsInTheParent) {
  DZQuadTree empty;
  EXPECT_EQ(empty.count(), 0u);
  EXPECT_TRUE(empty.annotationsInBoundingBox(DZMapRectWorld).empty());

  DZQuadTree tree;
  for (int i = 0; i < 5; ++i) tree.addAnnotation(pointAtMapPoint({1000.0 + i * 1e7, 2000.0 + i * 1e7}));
  EXPECT_EQ(tree.count(), 5u);
  // With these five spread points the root has split: it holds nothing itself and has children.
  EXPECT_TRUE(tree.rootNode().annotations().empty());
  ASSERT_NE(tree.rootNode().northWest(), nullptr);

  // Five at one point split down to the 256-point leaves and stay together.
  DZQuadTree same;
  const DZMapPoint spot{123456.0, 654321.0};
  for (int i = 0; i < 5; ++i) same.addAnnotation(pointAtMapPoint(spot));
  const DZQuadTreeNode* node = &same.rootNode();
  int depth = 0;
  // Descends until a node has no children, always taking the child whose box holds the spot.
  while (node->northWest()) {
    const DZQuadTreeNode* next = nullptr;
    // If the spot lay on a shared child edge, the last matching child would win, because `next` is
    // overwritten.
    for (const DZQuadTreeNode* child : {node->northWest(), node->northEast(), node->southWest(), node->southEast()}) {
      // Uses the spot after a coordinate round trip, which is the same value the tree filed under,
      // so the walk follows the tree's own path.
      if (DZMapRectContainsMapPoint(child->boundingBox(), DZCoordinateToMapPoint(DZMapPointToCoordinate(spot)))) {
        next = child;
      }
    }
    ASSERT_NE(next, nullptr);
    node = next;
    ++depth;
  }
  EXPECT_EQ(depth, 20);
  EXPECT_EQ(node->boundingBox().size.width, 256);
  EXPECT_EQ(node->annotations().size(), 5u);

  // On the world's right edge: no child holds it, the root keeps it.
  DZQuadTree edge;
  auto onEdge = std::make_shared<DZPointAnnotation>();
  onEdge->setCoordinate({0, 180});
  // Longitude 180 projects to x equal to the world size, which lies outside every child's box, so
  // the root has to keep it.
  ASSERT_EQ(DZCoordinateToMapPoint(onEdge->coordinate()).x, kDZWorldSize);
  for (int i = 0; i < 4; ++i) edge.addAnnotation(pointAtMapPoint({1000.0 * (i + 1), 1000}));
  edge.addAnnotation(onEdge);
  EXPECT_EQ(edge.count(), 5u);
  EXPECT_EQ(edge.rootNode().annotations(), std::vector<DZAnnotationPtr>{onEdge});
  // A box straddling the right edge still reaches an annotation held by the root.
  EXPECT_EQ(edge.annotationsInBoundingBox(DZMapRectMake(kDZWorldSize - 10, 0, 20, kDZWorldSize)).count(onEdge), 1u);
}

TEST(DZQuadTreeTest, MovedAnnotationsAreFoundOnlyAfterRefiling) {
  DZQuadTree tree;
  for (int i = 0; i < 8; ++i) tree.addAnnotation(pointAtMapPoint({1e6 * (i + 1), 1e6 * (i + 1)}));
  auto moving = pointAtMapPoint({5e5, 5e5});
  tree.addAnnotation(moving);
  const LocationCoordinate2D old = moving->coordinate();
  // Moves the annotation without telling the tree, so it stays filed at its old place while
  // lookups use the new coordinate.
  moving->setCoordinate(DZMapPointToCoordinate({2e8, 2e8}));
  EXPECT_FALSE(tree.removeAnnotation(moving));
  EXPECT_FALSE(tree.containsAnnotation(moving));
  EXPECT_EQ(tree.count(), 9u);

  // The second argument is where the annotation was filed. Latitude 95 is not valid, so the tree
  // does not find it and leaves it unfiled.
  tree.updateAnnotation(moving, LocationCoordinate2D{95, 0});  // invalid: nothing changes
  EXPECT_FALSE(tree.containsAnnotation(moving));
  // Given its true old coordinate, the tree finds the annotation and refiles it at (2e8, 2e8).
  // That is why the 1.9e8–2.1e8 box below finds it.
  tree.updateAnnotation(moving, old);
  EXPECT_TRUE(tree.containsAnnotation(moving));
  EXPECT_EQ(tree.annotationsInBoundingBox(DZMapRectMake(1.9e8, 1.9e8, 2e7, 2e7)).count(moving), 1u);
  EXPECT_TRUE(tree.removeAnnotation(moving));
  EXPECT_EQ(tree.count(), 8u);
}

TEST(DZQuadTreeTest, BareShapeHasNoCoordinate) {
  DZShape shape;
  try {
    (void)shape.coordinate();
    // Reaching this line means the base coordinate accessor returned normally instead of throwing.
    FAIL() << "no exception";
  } catch (const platform::base::NamedException& e) {
    EXPECT_EQ(e.name(), "DZShape");
    EXPECT_EQ(e.reason(), "coordinate invoked on DZShape. Override this method when instantiating an abstract class.");
  }
}

}  // namespace
}  // namespace courier::map
