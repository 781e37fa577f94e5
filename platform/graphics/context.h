// A drawing context over a premultiplied ARGB bitmap. Coordinates are in
// points with the origin at the top left and y growing downwards; the
// bitmap has size x scale pixels. A Context belongs to one thread at a time
// (create it, draw into it and read it on the same thread, or hand it over
// with proper synchronisation); distinct contexts may be used concurrently.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/gradient.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"

namespace platform::graphics {

namespace detail {
struct ContextAccess;
}

enum class LineCap { Butt, Round, Square };
enum class ImageInterpolation { High, Low };
enum class LineJoin { Miter, Round, Bevel };
// Normal: source over destination. Copy: the source replaces what lies
// under the shape. Clear: what lies under the shape becomes transparent.
enum class BlendMode { Normal, Copy, Clear };

class Context {
 public:
  // A bitmap of ceil(size x scale) pixels, transparent (or opaque black
  // when `opaque`); non-positive, non-finite or oversized (beyond the image
  // limits in image.h) sizes give a 0x0 bitmap that ignores drawing. Scale
  // below or equal to 0 counts as 1.
  Context(Size size, double scale = 1.0, bool opaque = false);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  // A moved-from context may only be destroyed or assigned to.
  Context(Context&&) noexcept;
  Context& operator=(Context&&) noexcept;

  Size size() const;        // points
  double scale() const;     // pixels per point
  int pixelWidth() const;
  int pixelHeight() const;
  bool isOpaque() const;

  // Graphics state: colours, line settings, CTM, clip, alpha, blend mode,
  // shadow and antialiasing are saved and restored together.
  void saveGState();
  void restoreGState();  // unbalanced restores are ignored

  // Current transform from user space to points (the pixel scale excluded).
  AffineTransform ctm() const;
  void translateCTM(double tx, double ty);
  void scaleCTM(double sx, double sy);
  void rotateCTM(double radians);
  void concatCTM(const AffineTransform& t);

  void setFillColor(Color c);
  void setStrokeColor(Color c);
  void setLineWidth(double width);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setMiterLimit(double limit);
  // Dash lengths in user space starting `phase` into the pattern; an empty
  // list draws solid lines.
  void setLineDash(double phase, const std::vector<double>& lengths);
  void setAlpha(double alpha);  // multiplies everything drawn, 0..1
  void setBlendMode(BlendMode mode);
  void setShouldAntialias(bool antialias);
  // How scaled images are resampled: High (the default) filters properly
  // when shrinking; Low interpolates between neighbouring pixels only, much
  // faster for pictures drawn at nearly their own size (map tiles).
  void setImageInterpolation(ImageInterpolation quality);
  // Shadow under everything drawn afterwards: `offset` in points (y down,
  // not affected by the CTM), `blur` radius in points, clear colour or
  // setShadow with kClearColor turns it off.
  void setShadow(Size offset, double blur, Color color);

  void fillPath(const Path& path, FillRule rule = FillRule::NonZero);
  void strokePath(const Path& path);
  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  void fillEllipse(const Rect& r);
  void strokeEllipse(const Rect& r);
  // Makes `r` fully transparent regardless of blend mode and alpha.
  void clearRect(const Rect& r);

  // Intersects the clip with the path or rect.
  void clipToPath(const Path& path, FillRule rule = FillRule::NonZero);
  void clipToRect(const Rect& r);
  // Intersects the clip with an image used as a mask: `mask` placed in `r`
  // as drawImage would place it; what is drawn afterwards shows through in
  // proportion to the mask's alpha (nothing outside `r`). Restored with
  // the graphics state like every clip. A null mask leaves nothing drawable.
  void clipToMask(const Rect& r, const Image& mask);
  // Bounds of the current clip in user space.
  Rect clipBoundingBox() const;
  // Whether filling `r` (user space) with an opaque colour now would replace
  // every pixel the clip lets through: the clip is whole device pixels, `r`
  // covers them all, and nothing (alpha, blend mode, mask, shadow) lets
  // what is beneath show. Whatever was drawn there before is then hidden.
  bool opaqueFillCoversClip(const Rect& r) const;

  // Fills the clip with the gradient along start -> end.
  void drawLinearGradient(const Gradient& g, Point start, Point end,
                          unsigned options = kGradientDrawsBeforeStart | kGradientDrawsAfterEnd);
  // Fills between the circle (startCenter, startRadius) and the circle
  // (endCenter, endRadius).
  void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius,
                          Point endCenter, double endRadius,
                          unsigned options = kGradientDrawsBeforeStart | kGradientDrawsAfterEnd);

  // Draws the image scaled to fill `rect`, its orientation applied.
  // `flipped` mirrors it vertically within the rect: the first stored row
  // lands at the rect's bottom, as raw bitmap draws do in y-up spaces, so a
  // caller that flipped the CTM itself passes true to see it upright. A
  // null image draws nothing.
  void drawImage(const Image& image, const Rect& rect, bool flipped = false);
  // At its natural size with its top-left at `point`.
  void drawImage(const Image& image, Point point);

  // Draws everything up to endTransparencyLayer() into an offscreen group,
  // then composites it once with `alpha` (and the shadow set at begin).
  void beginTransparencyLayer(double alpha = 1.0);
  // The same for drawing that stays inside `rect` (user space): the
  // offscreen group covers only that much, and what is drawn outside it is
  // lost. A null or non-finite rect means no bound.
  void beginTransparencyLayerWithRect(const Rect& rect, double alpha = 1.0);
  void endTransparencyLayer();

  // Unpremultiplied colour of the pixel under `p` (user space point mapped
  // through the CTM); clear outside the bitmap.
  Color colorAt(Point p) const;
  Color pixelColor(int x, int y) const;  // device pixel coordinates
  // A copy of the current pixels, with this context's scale.
  Image makeImage() const;
  // The current pixels themselves, without a copy: the image takes the
  // bitmap and the context is left empty (zero size) for whatever follows.
  // For a context drawn once and then turned into an image (a tile).
  Image takeImage();

  // Native handle (cairo_t*) for code inside platform/graphics only.
  void* nativeHandle() const;

 private:
  friend struct detail::ContextAccess;
  struct State;
  explicit Context(std::unique_ptr<State> state);
  void beginLayer(double alpha, const Rect* within);
  std::unique_ptr<State> state_;
};

// A per-thread stack of "current" contexts for drawing code that is handed
// no context (drawInRect-style callbacks). Each thread has its own stack.
void pushCurrentContext(Context* context);  // not owned; must outlive its pop
void popCurrentContext();                    // no-op when empty
Context* currentContext();                   // top of this thread's stack or null

// Begins an offscreen image context and makes it current on this thread.
void beginImageContext(Size size, bool opaque, double scale);
// Image of the innermost image context begun on this thread (null if none).
Image imageFromCurrentImageContext();
// Pops and destroys the innermost image context begun on this thread.
void endImageContext();

}  // namespace platform::graphics
