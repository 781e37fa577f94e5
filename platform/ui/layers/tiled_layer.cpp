#include "platform/ui/layers/tiled_layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "platform/graphics/context.h"
#include "platform/graphics/pixel_pool.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/run_loop.h"
#include "platform/ui/layers/animation_engine.h"

namespace platform::ui {

namespace g = platform::graphics;

namespace {

struct TileKey {
  int level;
  long long x;
  long long y;
  bool operator<(const TileKey& o) const { return std::tie(level, x, y) < std::tie(o.level, o.x, o.y); }
};

// Pixel memory kept per layer (at least kMinTiles tiles); the least recently
// shown tiles go first. 48 MB holds a full scale-2 screen of 512-pixel tiles
// twice over, with room for the lower levels shown meanwhile.
constexpr double kTileMemoryBudget = 48.0 * 1024 * 1024;
constexpr std::size_t kMinTiles = 32;
// Tiles asked for at once per composite, so a huge clip cannot flood the pool.
constexpr std::size_t kMaxRequestsPerComposite = 256;
// Pixel memory of dropped tiles the pixel pool keeps for the next ones
// drawn, in screens of tiles (a pan drops a row as it draws one; a zoom drops
// a screen), plus a few tiles for the edges. A tile drawn into kept memory
// costs no page faults, and a tile dropped unmaps nothing, which would
// interrupt every core to flush its address cache.
constexpr double kKeptScreensOfTiles = 1.5;
constexpr std::size_t kKeptExtraTiles = 4;

// Counts draws under way in every tiled layer, for drainPendingTiles.
struct InFlight {
  std::mutex mutex;
  std::condition_variable idle;
  long count = 0;
};

InFlight& inFlight() {
  static InFlight* shared = new InFlight();  // process lifetime: drawing threads may outlive statics
  return *shared;
}

std::shared_ptr<threads::DispatchQueue> drawingQueue() {
  static auto* queue = new std::shared_ptr<threads::DispatchQueue>(
      threads::DispatchQueue::createConcurrent("platform.ui.TiledLayer"));
  return *queue;
}

// The column or row containing this one a level down.
long long floorHalf(long long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

double pixelsPerPoint(const g::Context& context) {
  const g::AffineTransform t = context.ctm();
  return std::sqrt(std::fabs(t.a * t.d - t.b * t.c)) * context.scale();
}

}  // namespace

struct Tile {
  g::Image image;
  bool opaque = false;  // every pixel: what lies beneath never shows through
};

// A tile as the last composite put it on screen: its pixels resampled at
// that scale and sub-pixel offset, drawn onto nothing. While the scale stays
// (a pan moves the screen by whole pixels), the tile is a copy of these
// instead of a resampling, which costs several times as much per pixel.
struct ShownTile {
  g::Image source;    // the tile's own pixels these were made from
  g::Image pixels;    // one image pixel per device pixel
  double a = 0, d = 0;  // device pixels per layer point
  double phaseX = 0, phaseY = 0;  // where the tile starts within its first device pixel
};

// Shared by the model layer, its presentation copies and the draws under way.
struct TiledLayer::State {
  mutable std::mutex mutex;
  std::shared_ptr<const TileDrawer> drawer;
  g::Size tileSize{256, 256};
  int levels = 1;
  int bias = 0;
  double contentsScale = 1;
  bool synchronous = false;
  unsigned long generation = 0;
  std::map<TileKey, Tile> tiles;
  std::list<TileKey> order;  // most recently shown first
  std::map<TileKey, std::list<TileKey>::iterator> positions;
  std::set<TileKey> pending;
  std::weak_ptr<Layer> layer;
  std::size_t reservedBytes = 0;  // raised in the pixel pool for this layer's tiles
  std::map<TileKey, ShownTile> shown;  // the tiles of the last composite
  double lastDeviceScale = 0;          // that composite's device pixels per point

  ~State() { g::PixelPool::shared().unreserve(reservedBytes); }

  double tilePoints(int level) const { return tileSize.width / contentsScale / std::ldexp(1.0, level); }
  g::Rect tileRect(const TileKey& k) const {
    const double side = tilePoints(k.level);
    return {{static_cast<double>(k.x) * side, static_cast<double>(k.y) * side}, {side, side}};
  }
  int minLevel() const { return bias - std::max(1, levels) + 1; }
  void touch(const TileKey& k) {
    auto it = positions.find(k);
    if (it != positions.end()) order.erase(it->second);
    order.push_front(k);
    positions[k] = order.begin();
  }
  void store(const TileKey& k, Tile tile) {
    tiles[k] = std::move(tile);
    touch(k);
    const double tileBytes = std::max(1.0, tileSize.width * tileSize.height * 4);
    const std::size_t maxTiles = std::max(kMinTiles, static_cast<std::size_t>(kTileMemoryBudget / tileBytes));
    while (tiles.size() > maxTiles) {
      const TileKey oldest = order.back();
      order.pop_back();
      positions.erase(oldest);
      tiles.erase(oldest);
    }
  }
  void dropIf(const std::function<bool(const TileKey&)>& predicate) {
    for (auto it = tiles.begin(); it != tiles.end();) {
      if (predicate(it->first)) {
        auto pos = positions.find(it->first);
        if (pos != positions.end()) {
          order.erase(pos->second);
          positions.erase(pos);
        }
        it = tiles.erase(it);
      } else {
        ++it;
      }
    }
  }
};

TiledLayer::TiledLayer() : state_(std::make_shared<State>()) {}

TiledLayer::~TiledLayer() = default;

void TiledLayer::setTileDrawer(TileDrawer drawer) {
  std::lock_guard lock(state_->mutex);
  state_->drawer = drawer ? std::make_shared<const TileDrawer>(std::move(drawer)) : nullptr;
}

g::Size TiledLayer::tileSize() const {
  std::lock_guard lock(state_->mutex);
  return state_->tileSize;
}

void TiledLayer::setTileSize(g::Size size) {
  if (!(size.width >= 1 && size.height >= 1)) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->tileSize = size;
  }
  invalidateTiles();
}

int TiledLayer::levelsOfDetail() const {
  std::lock_guard lock(state_->mutex);
  return state_->levels;
}

void TiledLayer::setLevelsOfDetail(int levels) {
  std::lock_guard lock(state_->mutex);
  state_->levels = std::max(1, levels);
}

int TiledLayer::levelsOfDetailBias() const {
  std::lock_guard lock(state_->mutex);
  return state_->bias;
}

void TiledLayer::setLevelsOfDetailBias(int bias) {
  std::lock_guard lock(state_->mutex);
  state_->bias = std::max(0, bias);
}

void TiledLayer::invalidateTiles() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    state_->dropIf([](const TileKey&) { return true; });
    state_->pending.clear();
  }
  Layer::setNeedsDisplay();
}

void TiledLayer::invalidateTilesInRect(const g::Rect& rect) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    State& s = *state_;
    s.dropIf([&](const TileKey& k) { return g::intersects(s.tileRect(k), rect); });
    s.pending.clear();
  }
  Layer::setNeedsDisplay();
}

bool TiledLayer::drawsSynchronously() const {
  std::lock_guard lock(state_->mutex);
  return state_->synchronous;
}

void TiledLayer::setDrawsSynchronously(bool value) {
  std::lock_guard lock(state_->mutex);
  state_->synchronous = value;
}

std::size_t TiledLayer::tileCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->tiles.size();
}

int TiledLayer::levelForScale(double pixels) const {
  std::lock_guard lock(state_->mutex);
  // The least level whose tiles have at least as many pixels per point as
  // the screen shows (a hair of slack so exact powers of two stay put).
  int level = static_cast<int>(std::ceil(std::log2(pixels / state_->contentsScale) - 1e-9));
  return std::clamp(level, state_->minLevel(), state_->bias);
}

void TiledLayer::display() {
  // Nothing to render into the contents image: the tiles are the picture.
  std::lock_guard lock(state_->mutex);
  state_->contentsScale = contentsScale() > 0 ? contentsScale() : 1;
}

std::shared_ptr<Layer> TiledLayer::makeLayerOfSameClass() const { return Layer::create<TiledLayer>(); }

void TiledLayer::initWithLayer(const Layer& other) {
  Layer::initWithLayer(other);
  if (const auto* tiled = dynamic_cast<const TiledLayer*>(&other)) state_ = tiled->state_;
}

void TiledLayer::compositeContents(g::Context& context) const {
  State& s = *state_;
  const g::Rect visible = g::intersection(context.clipBoundingBox(), bounds());
  if (g::isNull(visible) || g::isEmpty(visible)) return;
  const int level = levelForScale(pixelsPerPoint(context));

  std::unique_lock lock(s.mutex);
  s.contentsScale = contentsScale() > 0 ? contentsScale() : 1;
  if (s.synchronous) {
    auto drawer = s.drawer;
    lock.unlock();
    if (!drawer) return;
    context.saveGState();
    context.clipToRect(visible);
    (*drawer)(context);
    context.restoreGState();
    return;
  }
  if (s.layer.expired()) {
    // The model layer is the one whose tree decides whether results are kept.
    const Layer* model = modelLayer() ? modelLayer().get() : this;
    s.layer = std::const_pointer_cast<Layer>(model->shared_from_this());
  }
  // What there is, lower levels first so the wanted level lands on top.
  struct Draw {
    TileKey key;
    g::Rect rect;
    g::Image image;
    ShownTile shown;
  };
  std::vector<Draw> draws;
  for (auto& [key, tile] : s.tiles) {
    if (key.level > level) continue;
    const g::Rect r = s.tileRect(key);
    if (!g::intersects(r, visible)) continue;
    auto shown = s.shown.find(key);
    draws.push_back(Draw{key, r, tile.image, shown != s.shown.end() ? shown->second : ShownTile{}});
  }
  std::stable_sort(draws.begin(), draws.end(),
                   [](const Draw& a, const Draw& b) { return a.rect.size.width > b.rect.size.width; });
  // Resampled copies pay off from the second frame at one scale on.
  const g::AffineTransform ctm = context.ctm();
  const double deviceScaleX = ctm.a * context.scale(), deviceScaleY = ctm.d * context.scale();
  const bool reuseShown = ctm.b == 0 && ctm.c == 0 && deviceScaleX > 0 && deviceScaleY > 0 &&
                          deviceScaleX == s.lastDeviceScale && deviceScaleY == deviceScaleX;
  s.lastDeviceScale = deviceScaleX == deviceScaleY ? deviceScaleX : 0;
  // What is missing at the wanted level.
  const double side = s.tilePoints(level);
  std::vector<TileKey> missing;
  const long long x0 = static_cast<long long>(std::floor(g::minX(visible) / side));
  const long long x1 = static_cast<long long>(std::ceil(g::maxX(visible) / side));
  const long long y0 = static_cast<long long>(std::floor(g::minY(visible) / side));
  const long long y1 = static_cast<long long>(std::ceil(g::maxY(visible) / side));
  for (long long y = y0; y < y1; ++y) {
    for (long long x = x0; x < x1; ++x) {
      const TileKey key{level, x, y};
      if (s.tiles.count(key)) {
        s.touch(key);
      } else if (!s.pending.count(key) && s.drawer && missing.size() < kMaxRequestsPerComposite) {
        missing.push_back(key);
        s.pending.insert(key);
      }
    }
  }
  const auto drawer = s.drawer;
  const unsigned long generation = s.generation;
  const g::Size tileSize = s.tileSize;
  const double contentsScale = s.contentsScale;
  const std::size_t onScreen = static_cast<std::size_t>(std::max(0LL, x1 - x0) * std::max(0LL, y1 - y0));
  const double kept = std::min(kTileMemoryBudget, (static_cast<double>(onScreen) * kKeptScreensOfTiles + kKeptExtraTiles) *
                                                      std::ceil(tileSize.width) * std::ceil(tileSize.height) * 4);
  const std::size_t wantReserved = static_cast<std::size_t>(kept);
  const std::size_t hadReserved = std::exchange(s.reservedBytes, wantReserved);
  lock.unlock();
  if (wantReserved > hadReserved) g::PixelPool::shared().reserve(wantReserved - hadReserved);
  if (wantReserved < hadReserved) g::PixelPool::shared().unreserve(hadReserved - wantReserved);

  // Tiles are drawn at close to their own size: plain interpolation suffices.
  // Their edges are not antialiased: two tiles sharing an edge that falls
  // inside a pixel would each cover it partly, and what lies beneath would
  // show through as a faint seam. Without antialiasing every pixel belongs
  // to exactly one of them, whatever the offset, scale or rotation.
  auto drawTile = [](g::Context& into, const g::Image& image, const g::Rect& rect) {
    into.saveGState();
    into.setImageInterpolation(g::ImageInterpolation::Low);
    into.setShouldAntialias(false);
    into.drawImage(image, rect);
    into.restoreGState();
  };
  std::map<TileKey, ShownTile> shownNow;
  for (Draw& draw : draws) {
    if (!reuseShown) {
      drawTile(context, draw.image, draw.rect);
      continue;
    }
    // Where the tile lands in device pixels.
    const double scale = context.scale();
    const double left = deviceScaleX * g::minX(draw.rect) + ctm.tx * scale;
    const double top = deviceScaleY * g::minY(draw.rect) + ctm.ty * scale;
    const double pixelLeft = std::floor(left), pixelTop = std::floor(top);
    const int width = static_cast<int>(std::ceil(left + deviceScaleX * g::width(draw.rect)) - pixelLeft);
    const int height = static_cast<int>(std::ceil(top + deviceScaleY * g::height(draw.rect)) - pixelTop);
    ShownTile& shown = draw.shown;
    constexpr double kSamePhase = 1e-6;  // device pixels: far below what resampling can tell apart
    const bool same = shown.source.bytes() == draw.image.bytes() && shown.a == deviceScaleX &&
                      shown.d == deviceScaleY && std::fabs(shown.phaseX - (left - pixelLeft)) < kSamePhase &&
                      std::fabs(shown.phaseY - (top - pixelTop)) < kSamePhase &&
                      shown.pixels.pixelWidth() == width && shown.pixels.pixelHeight() == height;
    if (!same) {
      g::Context resampled({width / scale, height / scale}, scale);
      resampled.concatCTM({ctm.a, 0, 0, ctm.d, ctm.tx - pixelLeft / scale, ctm.ty - pixelTop / scale});
      drawTile(resampled, draw.image, draw.rect);
      shown = ShownTile{draw.image, resampled.takeImage(), deviceScaleX, deviceScaleY, left - pixelLeft,
                        top - pixelTop};
    }
    // Whole device pixels: the copy is drawn pixel for pixel.
    context.saveGState();
    context.concatCTM(g::invert(ctm));
    context.drawImage(shown.pixels, {{pixelLeft / scale, pixelTop / scale}, {width / scale, height / scale}});
    context.restoreGState();
    shownNow[draw.key] = std::move(shown);
  }
  {
    // Copies of tiles no longer shown let their memory go.
    std::lock_guard relock(s.mutex);
    s.shown = std::move(shownNow);
  }

  for (const TileKey& key : missing) {
    {
      std::lock_guard count(inFlight().mutex);
      ++inFlight().count;
    }
    const g::Rect rect = s.tileRect(key);
    drawingQueue()->async([state = state_, drawer, key, rect, generation, tileSize, contentsScale] {
      g::Context tile({tileSize.width / contentsScale, tileSize.height / contentsScale}, contentsScale);
      const double zoom = std::ldexp(1.0, key.level);
      tile.scaleCTM(zoom, zoom);
      tile.translateCTM(-rect.origin.x, -rect.origin.y);
      tile.clipToRect(rect);
      (*drawer)(tile);
      Tile drawn{tile.takeImage(), false};
      drawn.opaque = drawn.image.everyPixelOpaque();  // here, once, off the main thread
      threads::RunLoop::main().perform([state, key, generation, drawn = std::move(drawn)]() mutable {
        bool keep = false;
        {
          std::lock_guard lock(state->mutex);
          state->pending.erase(key);
          auto layer = state->layer.lock();
          // Results for a layer that left its tree, or from before an
          // invalidation, are dropped.
          keep = layer && layer->superlayer() && generation == state->generation;
          if (keep) state->store(key, std::move(drawn));
        }
        if (keep) detail::scheduleDisplayPass();
        std::lock_guard count(inFlight().mutex);
        if (--inFlight().count == 0) inFlight().idle.notify_all();
      });
    });
  }
}

bool TiledLayer::compositedContentsCover(const g::Rect& rect, double pixelsPerPoint) const {
  const g::Rect wanted = g::standardize(rect);
  if (g::isNull(wanted) || g::isEmpty(wanted) || !g::contains(bounds(), wanted)) return false;
  const int level = levelForScale(pixelsPerPoint);
  std::lock_guard lock(state_->mutex);
  const State& s = *state_;
  if (s.synchronous) return false;  // the drawer may leave anything undrawn
  // Each tile of the wanted level is shown by itself or, while it is being
  // drawn, by the one of a lower level that contains it (half the columns
  // and rows a level down); the topmost one there must be opaque.
  const double side = s.tilePoints(level);
  const long long x0 = static_cast<long long>(std::floor(g::minX(wanted) / side));
  const long long x1 = static_cast<long long>(std::ceil(g::maxX(wanted) / side));
  const long long y0 = static_cast<long long>(std::floor(g::minY(wanted) / side));
  const long long y1 = static_cast<long long>(std::ceil(g::maxY(wanted) / side));
  if ((x1 - x0) * (y1 - y0) > static_cast<long long>(kMaxRequestsPerComposite)) return false;
  const int lowest = s.minLevel();
  for (long long y = y0; y < y1; ++y) {
    for (long long x = x0; x < x1; ++x) {
      bool opaque = false;
      TileKey key{level, x, y};
      for (; key.level >= lowest; --key.level, key.x = floorHalf(key.x), key.y = floorHalf(key.y)) {
        auto it = s.tiles.find(key);
        if (it == s.tiles.end()) continue;
        opaque = it->second.opaque;
        break;
      }
      if (!opaque) return false;
    }
  }
  return true;
}

bool TiledLayer::drainPendingTiles(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto& loop = threads::RunLoop::main();
  while (true) {
    loop.runUntilIdle();
    std::unique_lock lock(inFlight().mutex);
    if (inFlight().count == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    inFlight().idle.wait_for(lock, std::chrono::milliseconds(5));
  }
}

}  // namespace platform::ui
