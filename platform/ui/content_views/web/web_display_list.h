// What a part draws, recorded where it is laid out (the page process) and
// drawn again where it is shown (the application): the document container's
// drawing calls, as litehtml makes them, in their order, with the fonts they
// use described by how litehtml asked for them. Drawn again through a
// container of the application's own, whose fonts are made from those
// descriptions and whose pictures are the application's, so that what is
// shown is drawn by the same code as before, and an animated picture's next
// frame redraws only the calls that meet its rectangle, not the part.
//
// One thread at a time.
#pragma once

#include <litehtml/litehtml.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform::ui {

class WebDocumentContainer;

// How litehtml asked for a font (create_font's arguments).
struct WebFontRequest {
  std::string face;
  int size = 0;
  int weight = 0;
  int italic = 0;
  unsigned decoration = 0;
};

class WebDisplayList {
 public:
  struct Text {
    std::string text;  // as litehtml hands it over (stand-ins kept)
    std::uintptr_t font = 0;
    litehtml::web_color color;
    litehtml::position pos;
  };
  struct Marker {
    litehtml::list_marker marker;
    std::string baseurl;
  };
  struct Background {
    litehtml::background_paint paint;
  };
  struct Borders {
    litehtml::borders borders;
    litehtml::position pos;
    bool root = false;
  };
  struct MissingPicture {
    litehtml::position box;
  };
  struct Clip {
    litehtml::position pos;
    litehtml::border_radiuses radius;
    bool validX = true;
    bool validY = true;
  };
  struct Unclip {};
  using Item = std::variant<Text, Marker, Background, Borders, MissingPicture, Clip, Unclip>;

  // Recording (the container's drawing calls, while it records).
  void add(Item item) { items_.push_back(std::move(item)); }
  // The fonts the items name, by litehtml's handle where they were made.
  std::map<std::uintptr_t, WebFontRequest>& fonts() { return fonts_; }
  const std::map<std::uintptr_t, WebFontRequest>& fonts() const { return fonts_; }
  std::vector<Item>& items() { return items_; }
  // The clips in force where the last item was recorded.
  std::vector<litehtml::position>& clipsNoted() { return clipsNoted_; }
  const std::vector<Item>& items() const { return items_; }

  // Makes each font in `container` and points the items at it; returns
  // each recorded handle's new one.
  std::map<std::uintptr_t, std::uintptr_t> adoptFonts(WebDocumentContainer& container);
  // Draws the items that meet `clip` (before the move) through `container`
  // into `hdc` (a WebDrawTarget), moved by (dx, dy).
  void draw(WebDocumentContainer& container, litehtml::uint_ptr hdc, int dx, int dy,
            const litehtml::position& clip) const;

 private:
  std::vector<Item> items_;
  std::map<std::uintptr_t, WebFontRequest> fonts_;
  std::vector<litehtml::position> clipsNoted_;
};

}  // namespace platform::ui
