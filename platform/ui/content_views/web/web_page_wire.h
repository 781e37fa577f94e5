// The messages between the web view and its page process, in bytes: a
// page's plan, a part's layout as the application keeps it, and the
// requests that ask for them. What is read back is checked as it is read
// (every count against the bytes left, every index against what it points
// into): a message cut short or out of shape reads as none.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/ui/content_views/web/web_display_list.h"
#include "platform/ui/content_views/web/web_page_plan.h"

namespace platform::ui {

class WireWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f64(double v);
  void str(std::string_view s);
  void rect(const graphics::Rect& r);
  std::string take() { return std::move(out_); }
  std::string& bytes() { return out_; }

 private:
  std::string out_;
};

class WireReader {
 public:
  explicit WireReader(std::string_view in) : in_(in) {}
  std::uint8_t u8();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  double f64();
  std::string str();
  // Geometry, held to ±2^24 (not a number: 0).
  graphics::Rect rect();
  std::int32_t coordinate();
  double number();
  // A count of things of at least `least` bytes each that the rest can hold.
  std::size_t count(std::size_t least = 1);
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && at_ == in_.size(); }
  void fail() { ok_ = false; }

 private:
  bool take(std::size_t n);
  std::string_view in_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// A part as the application keeps it: its size, and, when laid out to be
// shown, what it draws and the geometry of its text, links and anchors.
struct WebPartRecord {
  int height = 0;
  int width = 0;
  std::string title;
  bool shown = false;
  std::string text;
  struct Line {
    std::string text;
    graphics::Rect box;
  };
  std::vector<Line> lines;
  struct Link {
    graphics::Rect box;
    std::string href;  // absolute
  };
  // Innermost last: the last that holds a point is the link there.
  std::vector<Link> links;
  std::vector<std::pair<std::string, double>> anchors;  // ids and <a name>s, in document order
  std::unordered_map<std::uint32_t, WebOutlinePlace> outlinePlaces;
  WebDisplayList display;
};

void writeWebPagePlan(WireWriter& out, const WebPagePlan& plan);
std::optional<WebPagePlan> readWebPagePlan(WireReader& in);
void writeWebPartRecord(WireWriter& out, const WebPartRecord& record);
std::optional<WebPartRecord> readWebPartRecord(WireReader& in);

}  // namespace platform::ui
