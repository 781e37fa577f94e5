// The bridge between litehtml and the platform's graphics: fonts and text
// through graphics::Font and the text functions (Chinese included),
// backgrounds, borders, list markers and pictures through graphics::Context,
// stylesheets and pictures from what the page fetched beforehand.
//
// One container serves one litehtml document. It is made and used for
// parsing and layout on a worker thread, then handed over with its document
// to the main thread, which only draws with it; never two threads at once.
// The resources and the text widths it shares with the other parts of the
// same page are safe on any thread.
#pragma once

#include <litehtml/litehtml.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/content_views/web/web_css_selectors.h"
#include "platform/ui/content_views/web/web_display_list.h"
#include "platform/ui/content_views/web/web_table_columns.h"

namespace platform::graphics {
class Context;
}

namespace platform::ui {

class WebPageAnimations;

// What a part draws through (litehtml's drawing handle): the canvas's
// context and the page's animated pictures, whose frame on show is drawn
// (null: first frames only).
struct WebDrawTarget {
  graphics::Context* context = nullptr;
  WebPageAnimations* animations = nullptr;
  // When set, the drawing calls are recorded there instead (the context
  // is then not used).
  WebDisplayList* record = nullptr;
};

// What a page fetched besides itself, by absolute URL. Filled on the main
// thread as each arrives, read by the layout worker and the main thread:
// any thread.
class WebPageResources {
 public:
  void addStylesheet(const std::string& url, std::string css);
  void addImage(const std::string& url, graphics::Image image);
  std::optional<std::string> stylesheet(const std::string& url) const;
  graphics::Image image(const std::string& url) const;  // null when not (yet) there
  std::size_t stylesheetCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> stylesheets_;
  std::map<std::string, graphics::Image> images_;
};

// Widths of words in fonts, kept for all parts of a page: litehtml asks
// for the width of every word (every Chinese character) of the page.
class WebTextWidths {
 public:
  int width(const graphics::Font& font, const std::string& text);
  // Where the baseline of `text` drawn from its top lies (graphics::textBaseline).
  double baseline(const graphics::Font& font, const std::string& text);

 private:
  // What `measure` gives for `text` in `font`, kept in `kept`.
  template <typename Value, typename Measure>
  Value measured(std::unordered_map<std::string, Value>& kept, const graphics::Font& font, const std::string& text,
                 Measure measure);

  std::mutex mutex_;
  std::unordered_map<std::string, int> widths_;
  std::unordered_map<std::string, double> baselines_;
};

class WebDocumentContainer final : public litehtml::document_container {
 public:
  WebDocumentContainer(std::string baseURL, std::shared_ptr<const WebPageResources> resources,
                       std::shared_ptr<WebTextWidths> widths, graphics::Size viewport);
  WebDocumentContainer(const WebDocumentContainer&) = delete;
  WebDocumentContainer& operator=(const WebDocumentContainer&) = delete;
  ~WebDocumentContainer() = default;

  // The page's base address (the plan's, after its <base> element) and title.
  const std::string& baseURL() const { return baseURL_; }
  const std::string& title() const { return title_; }
  // `reference` resolved against the base address.
  std::string resolve(const std::string& reference) const;
  // From now on the style text handed to litehtml (imported sheets
  // included) is counted, and a sheet past `bytes` in all is left out.
  void limitStyleText(std::size_t bytes) { styleBytesLeft_ = bytes; }
  // `css` as litehtml may have it: emptied when it does not fit what is
  // left of the bytes, within the style budget's rules, selectors and
  // nesting otherwise (spending both).
  void admitStyleText(std::string& css);
  const WebStyleBudget& styleBudget() const { return styleBudget_; }
  // Once `abandoned` says so, text measures nothing, so that a layout no
  // longer wanted ends soon.
  void setAbandoned(std::function<bool()> abandoned) { abandoned_ = std::move(abandoned); }
  // The page is laid out in quirks mode (web_missing_picture.h).
  void setQuirksMode(bool quirks) { quirksMode_ = quirks; }
  // Draws the mark of a picture that did not come in `box`.
  void drawMissingPictureMark(litehtml::uint_ptr hdc, const litehtml::position& box);
  // The column widths shared by the parts of tables cut into parts, and
  // which part, laid out at which width, this document is.
  void setTableColumns(std::shared_ptr<WebTableColumns> columns, std::size_t part, int width) {
    tableColumns_ = std::move(columns);
    part_ = part;
    layoutWidth_ = width;
  }
  WebTableColumns* tableColumns() const { return tableColumns_.get(); }
  std::size_t part() const { return part_; }
  int layoutWidth() const { return layoutWidth_; }
  // The font litehtml's handle `hFont` stands for, as text is measured and
  // drawn in it; null for a handle it does not know.
  const graphics::Font* fontOf(litehtml::uint_ptr hFont) const {
    const FontEntry* entry = fontFor(hFont);
    return entry ? &entry->font : nullptr;
  }
  // How litehtml asked for the font `hFont`; null for a handle it does not know.
  const WebFontRequest* fontRequestOf(litehtml::uint_ptr hFont) const {
    const FontEntry* entry = fontFor(hFont);
    return entry ? &entry->request : nullptr;
  }

  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr hFont) override;
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override;
  int get_default_font_size() const override;
  const litehtml::tchar_t* get_default_font_name() const override;
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                    bool root) override;
  void set_caption(const litehtml::tchar_t* caption) override;
  void set_base_url(const litehtml::tchar_t* base_url) override;
  void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
  void set_cursor(const litehtml::tchar_t* cursor) override;
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                    const litehtml::string_map& attributes,
                                                    const std::shared_ptr<litehtml::document>& doc) override;
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

 private:
  struct FontEntry {
    graphics::Font font;
    unsigned decoration = 0;
    // The face's, as text is drawn.
    double faceAscent = 0;
    int ascent = 0;
    int descent = 0;
    WebFontRequest request;
    // The box litehtml lays the font's text out in: its height and how
    // much of it lies above the baseline.
    int boxAscent = 0;
    int boxHeight = 0;
  };
  const FontEntry* fontFor(litehtml::uint_ptr handle) const;
  graphics::Image imageFor(const std::string& src, const char* baseurl) const;
  // `picture` as drawn now over `place`: the frame on show of an animated one.
  static const graphics::Image& shownFrame(litehtml::uint_ptr hdc, const graphics::Image& picture,
                                           const graphics::Rect& place);
  // A picture repeated often enough to make a tile of at least a few dozen
  // points, so that a tiny repeated background costs few draws.
  graphics::Image tileFor(const std::string& url, const graphics::Image& image);

  std::string baseURL_;
  std::string title_;
  std::shared_ptr<const WebPageResources> resources_;
  std::shared_ptr<WebTextWidths> widths_;
  graphics::Size viewport_;
  std::vector<std::unique_ptr<FontEntry>> fonts_;
  std::vector<litehtml::position> clips_;
  std::map<std::string, graphics::Image> tiles_;
  // Each stylesheet handed to litehtml, by the sheet (or base address) that
  // imported it.
  std::map<std::string, std::string> importedFrom_;
  std::optional<std::size_t> styleBytesLeft_;
  WebStyleBudget styleBudget_;
  std::function<bool()> abandoned_;
  bool quirksMode_ = false;
  std::shared_ptr<WebTableColumns> tableColumns_;
  std::size_t part_ = 0;
  int layoutWidth_ = 0;
};

}  // namespace platform::ui
