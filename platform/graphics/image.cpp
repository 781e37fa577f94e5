/*
 * Pictures are kept as a shared, read-only bitmap of premultiplied 0xAARRGGBB words, plus a scale
 * (pixels per point), an orientation and, for animations, the shared list of frames with their
 * durations and loop count. Bytes pass from decode through a table of format sniffers to the first
 * matching decoder, and the bitmap it returns is wrapped by fromBitmap. Orientation is never
 * applied to the pixels until it is needed: size() swaps sides, while upright() redraws through
 * Cairo, and the encoders start from that redraw. named() keeps a process-wide cache guarded by a
 * mutex.
 */
#include "platform/graphics/image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "platform/graphics/image_bitmap.h"
#include "platform/graphics/resource_lookup.h"

namespace platform::graphics {

const char* imageErrorText(ImageError error) {
  switch (error) {
    case ImageError::None: return "no error";
    case ImageError::EmptyData: return "the image data is empty";
    case ImageError::UnknownFormat: return "the image data is in no picture format we read";
    case ImageError::CorruptData: return "the image data is corrupt";
    case ImageError::TooLarge: return "the image is too large";
    case ImageError::FileUnreadable: return "the image file could not be read";
    case ImageError::NotFound: return "no image resource of that name";
    case ImageError::InvalidArgument: return "invalid image arguments";
    case ImageError::EncodeFailed: return "the image could not be encoded";
  }
  // This text is reached only for a value outside the enumerators listed above.
  return "unknown image error";
}

namespace detail {

std::shared_ptr<Image::Bitmap> makeBitmap(int width, int height, bool zeroed) {
  auto b = std::make_shared<Image::Bitmap>();
  b->width = width;
  b->height = height;
  // The pixel count is computed as width times height in size_t, so two large ints do not
  // overflow.
  b->pixels = PixelBuffer(std::size_t(width) * std::size_t(height), zeroed);
  return b;
}

// The surface wraps the bitmap's words without copying them, so it must be destroyed before the
// bitmap is.
cairo_surface_t* surfaceFor(const Image::Bitmap& bitmap) {
  // Cairo wants a mutable pointer; the surface is only ever a source.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.pixels.data()));
  return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, bitmap.width,
                                             bitmap.height, int(bitmap.stride()));
}

// These four quarter-turn orientations show the bitmap with its width and height swapped.
bool swapsSides(ImageOrientation o) {
  return o == ImageOrientation::Left || o == ImageOrientation::Right ||
         o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
}

// This builds a Cairo pattern matrix that maps each output pixel (u, v) to the source pixel it
// reads; cairo_matrix_init takes its arguments as xx, yx, xy, yy, x0, y0. For example, Left with
// w=4 and h=3 gives x = 4 - v and y = u. The output is 3 wide and 4 tall, and its pixel centre
// (0.5, 0.5) reads (3.5, 0.5), the source's top-right pixel.
cairo_matrix_t orientationMatrix(ImageOrientation o, double w, double h) {
  // Rows: x = xx*u + xy*v + x0, y = yx*u + yy*v + y0 (Cairo's layout).
  cairo_matrix_t m;
  switch (o) {
    case ImageOrientation::Up: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
    case ImageOrientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
    case ImageOrientation::Left: cairo_matrix_init(&m, 0, 1, -1, 0, w, 0); break;
    case ImageOrientation::Right: cairo_matrix_init(&m, 0, -1, 1, 0, 0, h); break;
    case ImageOrientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
    case ImageOrientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
    case ImageOrientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case ImageOrientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, w, h); break;
  }
  return m;
}

}  // namespace detail

namespace {

void setError(ImageError* error, ImageError value) {
  if (error) *error = value;
}

// NaN, infinities, zero and negative scales all become 1.
double sanitizeScale(double scale) { return (std::isfinite(scale) && scale > 0) ? scale : 1.0; }

}  // namespace

// A missing bitmap, or one with a non-positive side, gives a null Image. The result never carries
// an animation.
Image Image::fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale,
                        ImageOrientation orientation) {
  Image image;
  if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return image;
  image.bitmap_ = std::move(bitmap);
  image.scale_ = sanitizeScale(scale);
  image.orientation_ = orientation;
  return image;
}

namespace {

using Sniff = bool (*)(std::span<const std::uint8_t>);
using Decode = detail::Decoded (*)(std::span<const std::uint8_t>, long long, ImageFrames, ImageError*);

// A decoder of still pictures, which has no frames to choose from.
template <detail::Decoded (*decodeStill)(std::span<const std::uint8_t>, long long, ImageError*)>
detail::Decoded still(std::span<const std::uint8_t> data, long long maxPixels, ImageFrames, ImageError* error) {
  return decodeStill(data, maxPixels, error);
}

// The first sniffer that matches wins, so the order of this table decides which decoder gets
// ambiguous data.
constexpr std::pair<Sniff, Decode> kFormats[] = {
    {detail::looksLikePNG, still<detail::decodePNG>},   {detail::looksLikeJPEG, still<detail::decodeJPEG>},
    {detail::looksLikeGIF, detail::decodeGIF},          {detail::looksLikeWebP, detail::decodeWebP},
    {detail::looksLikeHEIF, still<detail::decodeHEIF>}, {detail::looksLikeBMP, still<detail::decodeBMP>},
    {detail::looksLikeTIFF, still<detail::decodeTIFF>},
};

}  // namespace

Image Image::decode(std::span<const std::uint8_t> data, double scale, ImageError* error, long long maxPixels,
                    ImageFrames frames) {
  // The error is cleared first. A failing decoder then sets its own error, and that error is left
  // in place when the decoded bitmap comes back empty.
  setError(error, ImageError::None);
  if (data.empty()) {
    setError(error, ImageError::EmptyData);
    return {};
  }
  detail::Decoded decoded;
  try {
    const auto format = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const auto& f) { return f.first(data); });
    if (format == std::end(kFormats)) {
      setError(error, ImageError::UnknownFormat);
      return {};
    }
    // The caller's pixel limit can lower the global cap but never raise it.
    decoded = format->second(data, std::min(maxPixels, kMaxImagePixels), frames, error);
  } catch (const std::bad_alloc&) {
    setError(error, ImageError::TooLarge);
    return {};
  }
  if (!decoded.bitmap) return {};
  Image image = fromBitmap(std::move(decoded.bitmap), scale, decoded.orientation);
  // An animation is attached only for two or more frames. Missing durations are filled with 0.1 s,
  // and a negative loop count is clamped to 0.
  if (decoded.frames.size() > 1) {
    auto animation = std::make_shared<Animation>();
    animation->frames.assign(decoded.frames.begin(), decoded.frames.end());
    animation->durations = std::move(decoded.durations);
    animation->durations.resize(animation->frames.size(), 0.1);
    animation->loopCount = std::max(decoded.loopCount, 0);
    image.animation_ = std::move(animation);
  }
  return image;
}

// Null images are skipped, and the first non-null image supplies the scale and orientation for
// every frame. Durations that are missing, non-positive or not finite become 0.1 s, and extra
// durations are dropped. A single usable image gives a still Image.
Image Image::animatedImage(const std::vector<Image>& images, std::vector<double> frameDurations, int loopCount) {
  std::vector<std::shared_ptr<const Bitmap>> frames;
  for (const Image& image : images) {
    if (!image.isNull()) frames.push_back(image.bitmap_);
  }
  if (frames.empty()) return {};
  const Image& first = *std::find_if(images.begin(), images.end(), [](const Image& i) { return !i.isNull(); });
  Image animated = fromBitmap(frames.front(), first.scale_, first.orientation_);
  if (frames.size() == 1) return animated;
  auto animation = std::make_shared<Animation>();
  frameDurations.resize(frames.size(), 0.1);
  for (double& seconds : frameDurations) {
    if (!(seconds > 0) || !std::isfinite(seconds)) seconds = 0.1;
  }
  animation->frames = std::move(frames);
  animation->durations = std::move(frameDurations);
  animation->loopCount = std::max(loopCount, 0);
  animated.animation_ = std::move(animation);
  return animated;
}

// Each frame comes back as a still Image that shares its bitmap and carries this image's scale and
// orientation. A still image gives an empty list.
std::vector<Image> Image::images() const {
  std::vector<Image> frames;
  if (!animation_) return frames;
  frames.reserve(animation_->frames.size());
  for (const auto& bitmap : animation_->frames) frames.push_back(fromBitmap(bitmap, scale_, orientation_));
  return frames;
}

const std::vector<double>& Image::frameDurations() const {
  // This static empty vector gives still images a valid reference to return.
  static const std::vector<double> kNone;
  return animation_ ? animation_->durations : kNone;
}

double Image::duration() const {
  double total = 0;
  for (double seconds : frameDurations()) total += seconds;
  return total;
}

int Image::loopCount() const { return animation_ ? animation_->loopCount : 0; }

Image Image::fromFile(const std::filesystem::path& path, ImageError* error, ImageFrames frames) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    setError(error, ImageError::FileUnreadable);
    return {};
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) {
    setError(error, ImageError::FileUnreadable);
    return {};
  }
  const std::string stem = path.stem().string();
  double scale = 1.0;
  if (stem.ends_with("@2x")) scale = 2.0;
  else if (stem.ends_with("@3x")) scale = 3.0;
  return decode(bytes, scale, error, kMaxImagePixels, frames);
}

// The input is straight or premultiplied 8-bit data, which is converted to premultiplied
// 0xAARRGGBB words. A stride of 0 means tightly packed rows, so RGBA8 at width 10 gives 40 bytes
// per row.
Image Image::fromPixels(int width, int height, PixelFormat format, const std::uint8_t* data,
                        std::size_t stride, double scale, ImageError* error) {
  setError(error, ImageError::None);
  const std::size_t bpp = format == PixelFormat::Gray8 ? 1 : 4;
  if (!data || width <= 0 || height <= 0) {
    setError(error, ImageError::InvalidArgument);
    return {};
  }
  if (width > kMaxImageDimension || height > kMaxImageDimension ||
      static_cast<long long>(width) * height > kMaxImagePixels) {
    setError(error, ImageError::TooLarge);
    return {};
  }
  if (stride == 0) stride = std::size_t(width) * bpp;
  if (stride < std::size_t(width) * bpp) {
    setError(error, ImageError::InvalidArgument);
    return {};
  }
  auto bitmap = detail::makeBitmap(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = data + std::size_t(y) * stride;
    std::uint32_t* out = &bitmap->pixels[std::size_t(y) * width];
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + std::size_t(x) * bpp;
      switch (format) {
        case PixelFormat::RGBA8: out[x] = detail::premultiply(p[0], p[1], p[2], p[3]); break;
        case PixelFormat::BGRA8: out[x] = detail::premultiply(p[2], p[1], p[0], p[3]); break;
        // Each channel is clamped to alpha so that no colour exceeds its alpha, which keeps the
        // premultiplied form valid.
        case PixelFormat::BGRA8Premultiplied: {
          const std::uint8_t a = p[3];
          out[x] = (std::uint32_t(a) << 24) | (std::uint32_t(std::min(p[2], a)) << 16) |
                   (std::uint32_t(std::min(p[1], a)) << 8) | std::min(p[0], a);
          break;
        }
        case PixelFormat::Gray8:
          out[x] = 0xff000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[0]) << 8) | p[0];
          break;
      }
    }
  }
  return fromBitmap(std::move(bitmap), scale);
}

// The file is loaded outside the lock, so two threads that miss on the same name may both load it.
// emplace keeps whichever copy arrives first. Failures are not cached, so a missing name is
// searched for again on every call.
Image Image::named(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, Image, std::less<>> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
  }
  const std::optional<std::filesystem::path> path = detail::findImageResource(name);
  if (!path) return {};
  Image image = fromFile(*path);
  if (image.isNull()) return image;
  std::lock_guard<std::mutex> lock(mutex);
  cache.emplace(std::string(name), image);
  return image;
}

// The size is in points, with sides swapped for quarter turns. For example, 200x100 pixels at
// scale 2 with Left orientation gives 50x100.
Size Image::size() const {
  if (!bitmap_) return kSizeZero;
  const double w = bitmap_->width / scale_;
  const double h = bitmap_->height / scale_;
  return detail::swapsSides(orientation_) ? Size{h, w} : Size{w, h};
}

bool Image::everyPixelOpaque() const {
  if (!bitmap_ || bitmap_->pixels.empty()) return false;
  // AND of the words: alpha stays 0xff only if it is in every one.
  std::uint32_t all = 0xffffffffu;
  // Example: 0xff102030 & 0x80000000 leaves alpha 0x80, so the image is not every-pixel opaque.
  for (const std::uint32_t px : bitmap_->pixels) all &= px;
  return (all >> 24) == 0xff;
}

int Image::pixelWidth() const { return bitmap_ ? bitmap_->width : 0; }
int Image::pixelHeight() const { return bitmap_ ? bitmap_->height : 0; }

// withOrientation and withScale leave a null image unchanged. Any animation is shared with the
// copy.
Image Image::withOrientation(ImageOrientation orientation) const {
  Image copy = *this;
  if (bitmap_) copy.orientation_ = orientation;
  return copy;
}

Image Image::withScale(double scale) const {
  Image copy = *this;
  if (bitmap_) copy.scale_ = sanitizeScale(scale);
  return copy;
}

// The result carries no animation. The SOURCE operator and the nearest-pixel filter copy each
// pixel exactly, with no blending or smoothing. Both surfaces only wrap bitmaps and are destroyed
// after the paint.
Image Image::upright() const {
  if (!bitmap_) return {};
  if (orientation_ == ImageOrientation::Up) return fromBitmap(bitmap_, scale_);
  const bool swap = detail::swapsSides(orientation_);
  const int w = swap ? bitmap_->height : bitmap_->width;
  const int h = swap ? bitmap_->width : bitmap_->height;
  auto out = detail::makeBitmap(w, h, true);
  cairo_surface_t* dst = detail::surfaceFor(*out);
  cairo_surface_t* src = detail::surfaceFor(*bitmap_);
  cairo_t* cr = cairo_create(dst);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(src);
  const cairo_matrix_t m = detail::orientationMatrix(orientation_, bitmap_->width, bitmap_->height);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
  return fromBitmap(std::move(out), scale_);
}

// Coordinates are in pixels of the stored bitmap, not turned by the orientation. Out-of-range
// coordinates give kClearColor, and the components come back unpremultiplied in 0..1.
Color Image::pixelColor(int x, int y) const {
  if (!bitmap_ || x < 0 || y < 0 || x >= bitmap_->width || y >= bitmap_->height) return kClearColor;
  std::uint8_t c[4];
  detail::unpremultiply(bitmap_->pixels[std::size_t(y) * bitmap_->width + x], c);
  return Color{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
}

// bytes() and stride() expose the stored premultiplied words directly, without unpremultiplying
// them.
const std::uint8_t* Image::bytes() const {
  return bitmap_ ? reinterpret_cast<const std::uint8_t*>(bitmap_->pixels.data()) : nullptr;
}

std::size_t Image::stride() const { return bitmap_ ? bitmap_->stride() : 0; }

std::vector<std::uint8_t> Image::pixels(PixelFormat format) const {
  std::vector<std::uint8_t> out;
  if (!bitmap_) return out;
  const std::size_t n = bitmap_->pixels.size();
  out.resize(n * (format == PixelFormat::Gray8 ? 1 : 4));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t px = bitmap_->pixels[i];
    std::uint8_t c[4];
    detail::unpremultiply(px, c);
    switch (format) {
      case PixelFormat::RGBA8: std::copy(c, c + 4, &out[i * 4]); break;
      case PixelFormat::BGRA8:
        out[i * 4] = c[2];
        out[i * 4 + 1] = c[1];
        out[i * 4 + 2] = c[0];
        out[i * 4 + 3] = c[3];
        break;
      // The word 0xAARRGGBB is read low byte first, which gives B, G, R, A in that order.
      case PixelFormat::BGRA8Premultiplied:
        out[i * 4] = std::uint8_t(px);
        out[i * 4 + 1] = std::uint8_t(px >> 8);
        out[i * 4 + 2] = std::uint8_t(px >> 16);
        out[i * 4 + 3] = std::uint8_t(px >> 24);
        break;
      // Grey is a weighted luma of the unpremultiplied colour, with +500 for rounding, and alpha
      // is dropped. For example, pure red gives (299*255 + 500) / 1000 = 76.
      case PixelFormat::Gray8:
        out[i] = std::uint8_t((299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000);
        break;
    }
  }
  return out;
}

std::vector<std::uint8_t> Image::encodePNG(ImageError* error) const {
  setError(error, ImageError::None);
  if (!bitmap_) {
    setError(error, ImageError::InvalidArgument);
    return {};
  }
  // The pixels are redrawn upright first, so the file shows the picture the way size() describes
  // it.
  const Image up = upright();
  return detail::encodePNG(*up.bitmap_, error);
}

std::vector<std::uint8_t> Image::encodeJPEG(double quality, ImageError* error) const {
  setError(error, ImageError::None);
  if (!bitmap_) {
    setError(error, ImageError::InvalidArgument);
    return {};
  }
  // NaN becomes 0.75, and other values are clamped to 0..1 and scaled to 0..100. For example, 0.9
  // gives 90 and 1.5 gives 100.
  if (std::isnan(quality)) quality = 0.75;
  const int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  const Image up = upright();
  return detail::encodeJPEG(*up.bitmap_, q, error);
}

bool Image::writePNG(const std::filesystem::path& path, ImageError* error) const {
  const std::vector<std::uint8_t> png = encodePNG(error);
  // An empty result means encoding failed and encodePNG has already set the error.
  if (png.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  out.close();
  // A failure to write is reported as ImageError::FileUnreadable.
  if (!out) {
    setError(error, ImageError::FileUnreadable);
    return false;
  }
  return true;
}

}  // namespace platform::graphics
