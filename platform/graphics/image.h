// Immutable bitmap image with a scale (pixels per point) and an orientation,
// still or animated (a sequence of frames with their durations). Decodes
// PNG, JPEG, GIF and WebP (the first frame, or every frame), HEIF/HEIC, BMP
// and TIFF; encodes PNG and JPEG. Image is a cheap-to-copy handle over
// shared, never-modified pixels: any thread may create, copy, read or draw
// images concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

namespace platform::graphics {

// How the stored pixels must be turned to show the picture upright.
enum class ImageOrientation {
  Up,             // as stored
  Down,           // rotated 180 degrees
  Left,           // stored picture is shown turned 90 degrees counter-clockwise
  Right,          // stored picture is shown turned 90 degrees clockwise
  UpMirrored,     // flipped horizontally
  DownMirrored,   // flipped vertically
  LeftMirrored,   // transposed: stored rows become columns (Exif 5)
  RightMirrored,  // transposed across the other diagonal (Exif 7)
};

// Layout of raw pixel rows handed to or taken from an image.
enum class PixelFormat {
  RGBA8,      // bytes R, G, B, A; straight (not premultiplied) alpha
  BGRA8,      // bytes B, G, R, A; straight alpha
  BGRA8Premultiplied,  // the native layout of drawing contexts on little-endian
  Gray8,      // one byte of white level, opaque
};

enum class ImageError {
  None,
  EmptyData,        // no bytes at all
  UnknownFormat,    // none of the formats decode() reads
  CorruptData,      // a known format whose decoder gave up
  TooLarge,         // beyond kMaxImageDimension / kMaxImagePixels, or out of memory
  FileUnreadable,   // the file could not be opened or read
  NotFound,         // no resource of that name
  InvalidArgument,  // bad dimensions, stride or quality
  EncodeFailed,     // the encoder reported an error
};
// Human-readable English text for `error`.
const char* imageErrorText(ImageError error);

// Width or height (in pixels), and total pixel count, above which decoding
// refuses the image rather than allocate memory for hostile headers.
inline constexpr int kMaxImageDimension = 16384;
inline constexpr long long kMaxImagePixels = 64LL * 1024 * 1024;

// Frames past this many are left out of an animated picture, however small:
// each costs a decode and a bitmap of the whole canvas.
inline constexpr int kMaxAnimationFrames = 1000;

// Which frames of an animated GIF or WebP picture decoding reads.
enum class ImageFrames {
  First,  // a still picture of the first frame; later frames cost nothing
  All,    // an animated picture of every frame that fits the pixel budget
};

class Image {
 public:
  // The null image: isNull() is true, size is zero, drawing it does nothing.
  Image() = default;

  // Decodes a picture (format sniffed from the signature). The Exif
  // orientation of JPEG, WebP and TIFF is honoured; HEIF pictures come out
  // turned and mirrored as their file says. Data that ends before the picture does is
  // CorruptData. A picture of more than `maxPixels` pixels (never more than
  // kMaxImagePixels) is TooLarge, refused before its pixels are allocated:
  // callers fetching remote images pass what they can use. On failure
  // returns a null image and sets *error (when given).
  //
  // With ImageFrames::All, a GIF or WebP of more than one frame comes back
  // animated, each frame the whole canvas as it shows then. Every frame
  // counts its canvas (a GIF frame larger than its screen, its own size)
  // against `maxPixels`: frames past the budget or past kMaxAnimationFrames
  // are left out, so a long animation is cut short rather than refused, and
  // the frames after one that is damaged are left out too.
  static Image decode(std::span<const std::uint8_t> data, double scale = 1.0,
                      ImageError* error = nullptr, long long maxPixels = kMaxImagePixels,
                      ImageFrames frames = ImageFrames::First);
  // Reads a file; a name ending in "@2x" or "@3x" before the extension sets
  // the scale.
  static Image fromFile(const std::filesystem::path& path, ImageError* error = nullptr,
                        ImageFrames frames = ImageFrames::First);
  // An animated picture of `images` shown in turn, the i-th for
  // frameDurations[i] seconds (0.1 where that is missing or not above 0),
  // the whole played `loopCount` times (0: for ever). Its pixels, scale and
  // orientation, and those of every frame it hands out, are the first
  // image's. Null without images; a still image of one.
  static Image animatedImage(const std::vector<Image>& images, std::vector<double> frameDurations,
                             int loopCount = 0);
  // Copies `height` rows of `width` pixels, `stride` bytes apart (0 means
  // tightly packed).
  static Image fromPixels(int width, int height, PixelFormat format,
                          const std::uint8_t* data, std::size_t stride = 0,
                          double scale = 1.0, ImageError* error = nullptr);
  // Looks `name` up among the application's resources ("arrow",
  // "KWRefresh.bundle/arrow", "icon.jpg"): without an extension tries .png
  // then .jpg, preferring the @2x variant. Results are cached by name.
  // Names with ".." or an absolute path are refused. Null when not found.
  static Image named(std::string_view name);

  bool isNull() const { return !bitmap_; }
  // Size in points with the orientation applied (Left/Right swap sides).
  Size size() const;
  double scale() const { return scale_; }
  ImageOrientation orientation() const { return orientation_; }
  // Stored pixel dimensions, before orientation.
  int pixelWidth() const;
  int pixelHeight() const;

  // The same pixels shown with another orientation or scale (every frame of
  // an animated one).
  Image withOrientation(ImageOrientation orientation) const;
  Image withScale(double scale) const;
  // A still copy whose pixels are turned upright (orientation Up).
  Image upright() const;

  // More than one frame. The pixels read and drawn through the other
  // operations are the first frame's.
  bool isAnimated() const { return animation_ != nullptr; }
  // The frames, as still images of this one's scale and orientation; empty
  // for a still picture.
  std::vector<Image> images() const;
  // Seconds each of images() shows; empty for a still picture.
  const std::vector<double>& frameDurations() const;
  // Seconds for one pass through the frames; 0 for a still picture.
  double duration() const;
  // Passes the animation plays, 0 for ever; 0 for a still picture.
  int loopCount() const;

  // Unpremultiplied colour of a stored pixel (no orientation applied);
  // clear for coordinates outside the image.
  Color pixelColor(int x, int y) const;
  // Whether no pixel lets anything beneath show (the first frame's); reads
  // every pixel, so callers ask once and keep the answer. False when null.
  bool everyPixelOpaque() const;
  // Rows of BGRA8Premultiplied pixels, stride() bytes apart; null when null.
  const std::uint8_t* bytes() const;
  std::size_t stride() const;
  // The pixels as `format`, tightly packed (Gray8 takes the luma).
  std::vector<std::uint8_t> pixels(PixelFormat format) const;

  // Encodes the upright picture. Empty on failure (null image included).
  std::vector<std::uint8_t> encodePNG(ImageError* error = nullptr) const;
  // `quality` 0..1 (values outside are clamped); alpha is composited on black.
  std::vector<std::uint8_t> encodeJPEG(double quality, ImageError* error = nullptr) const;
  // Writes encodePNG() to `path`; false on failure.
  bool writePNG(const std::filesystem::path& path, ImageError* error = nullptr) const;

  struct Bitmap;  // shared immutable pixel storage
  struct Animation;  // shared immutable frames of an animated picture
  const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }
  static Image fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale,
                          ImageOrientation orientation = ImageOrientation::Up);

 private:
  std::shared_ptr<const Bitmap> bitmap_;
  std::shared_ptr<const Animation> animation_;
  double scale_ = 1.0;
  ImageOrientation orientation_ = ImageOrientation::Up;
};

}  // namespace platform::graphics
