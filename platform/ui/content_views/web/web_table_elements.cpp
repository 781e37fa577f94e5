#include "platform/ui/content_views/web/web_table_elements.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/content_views/web/web_document_container.h"
#include "platform/ui/content_views/web/web_page_plan.h"
#include "platform/ui/content_views/web/web_word_breaks.h"

namespace platform::ui {

namespace {

// A presentational length: digits (and a %), as browsers read them; empty
// when the attribute holds none.
std::string pixelsOf(const char* value) {
  if (!value) return {};
  const long number = std::strtol(value, nullptr, 10);
  if (number < 0 || number > 10000) return {};
  return std::to_string(number) + "px";
}

// A cell's column span as browsers read it: a whole number, white space and
// a `+` in front allowed, anything after its digits ignored; none, zero or
// a negative one span one column, and none spans more than a thousand.
// litehtml reads the attribute itself and makes a cell and a column for
// each column spanned, so a span of tens of thousands cost it gigabytes.
int columnSpan(std::string_view text) {
  constexpr int kMostColumns = 1000;
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\f' || text[0] == '\r')) {
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int span = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    span = std::min(span * 10 + (c - '0'), kMostColumns);
  }
  return std::max(span, 1);
}

const litehtml::element* enclosingTable(const litehtml::element* cell) {
  for (auto parent = cell->parent(); parent; parent = parent->parent()) {
    const char* tag = parent->get_tagName();
    if (tag && std::string_view(tag) == "table") return parent.get();
  }
  return nullptr;
}

}  // namespace

void WebTableElement::parse_attributes() {
  // A footer is drawn at the bottom wherever the source has it (before the
  // body, as older pages write it).
  std::stable_partition(m_children.begin(), m_children.end(), [](const litehtml::element::ptr& child) {
    const char* tag = child->get_tagName();
    return !tag || std::string_view(tag) != "tfoot";
  });
  el_table::parse_attributes();
  const std::string border = pixelsOf(get_attr("border"));
  if (!border.empty() && border != "0px") {
    m_style.add_property("border-style", "outset", nullptr, false, this);
    m_style.add_property("border-color", "gray", nullptr, false, this);
  }
}

int WebTableElement::render(int x, int y, int max_width, bool second_pass) {
  if (m_grid && m_grid->cols_count() > 0 && m_grid->rows_count() > 0 && !m_css_width.is_predefined() &&
      webStyleKeyword(get_style_property("table-layout", false, nullptr)) == "fixed") {
    return renderFixed(x, y, max_width, second_pass);
  }
  int width = el_table::render(x, y, max_width, second_pass);
  placeRowsUnderCaptions();
  if (!m_grid || m_grid->cols_count() == 0) return width;
  const bool whole = takeWholeTablesWidths(max_width);
  if (!shareSpareWidth() && !whole) return width;
  // Laid out again with the columns at the widths found (all of them for a
  // table cut into parts, else those the page left open), which are then
  // forgotten: another width finds them anew.
  std::vector<litehtml::css_length> specified;
  for (int col = 0; col < m_grid->cols_count(); ++col) {
    litehtml::table_column& column = m_grid->column(col);
    specified.push_back(column.css_width);
    if (whole || column.css_width.is_predefined()) {
      column.css_width.set_value(static_cast<float>(column.width), litehtml::css_units_px);
    }
  }
  width = el_table::render(x, y, max_width, second_pass);
  placeRowsUnderCaptions();
  for (int col = 0; col < m_grid->cols_count(); ++col) m_grid->column(col).css_width = specified[col];
  return width;
}

// A fixed table's columns take the widths its first row's cells declare,
// and those that declare none equal shares of the rest, whatever the cells
// hold; a word too wide for its cell is broken where the page lets it.
int WebTableElement::renderFixed(int x, int y, int maxWidth, bool secondPass) {
  const int columns = m_grid->cols_count();
  // Declared widths, from the cells that take one column of the first row
  // (their padding, and the table's, are known once they are laid out).
  auto fixedWidths = [&] {
    const int spacing =
        m_border_collapse == litehtml::border_collapse_separate ? m_border_spacing_x * (columns + 1) : 0;
    const int block = std::max(0, calc_width(maxWidth) - m_padding.width() - m_borders.width() - spacing);
    std::vector<int> widths(columns, -1);
    int declared = 0;
    int open = 0;
    for (int col = 0; col < columns; ++col) {
      litehtml::table_cell* cell = m_grid->cell(col, 0);
      const bool single = cell && cell->el &&
                          (col == 0 || !m_grid->cell(col - 1, 0) || m_grid->cell(col - 1, 0)->el != cell->el) &&
                          (col + 1 == columns || !m_grid->cell(col + 1, 0) || m_grid->cell(col + 1, 0)->el != cell->el);
      if (single) {
        const litehtml::css_length css = cell->el->get_css_width();
        if (!css.is_predefined()) {
          // The cell's content width: its padding and borders add to it.
          widths[col] = std::clamp(
              css.calc_percent(block) + cell->el->content_margins_left() + cell->el->content_margins_right(), 0, block);
          declared += widths[col];
          continue;
        }
      }
      ++open;
    }
    const int rest = std::max(0, block - declared);
    int shared = 0;
    for (int col = 0, seen = 0; col < columns; ++col) {
      if (widths[col] >= 0) continue;
      ++seen;
      widths[col] = seen == open ? rest - shared : rest / open;
      shared += widths[col];
    }
    return widths;
  };
  std::vector<int> widths = fixedWidths();
  std::vector<litehtml::css_length> specified;
  for (int col = 0; col < columns; ++col) {
    litehtml::table_column& column = m_grid->column(col);
    specified.push_back(column.css_width);
    column.css_width.set_value(static_cast<float>(widths[col]), litehtml::css_units_px);
  }
  auto keepWidths = [&](bool keep) {
    for (int row = 0; row < m_grid->rows_count(); ++row) {
      for (int col = 0; col < columns; ++col) {
        litehtml::table_cell* cell = m_grid->cell(col, row);
        if (auto* own = cell ? dynamic_cast<WebTableCellElement*>(cell->el.get()) : nullptr) own->setKeepsItsWidth(keep);
      }
    }
  };
  keepWidths(true);
  int width = el_table::render(x, y, maxWidth, secondPass);
  bool changed = false;
  if (const std::vector<int> laidOut = fixedWidths(); laidOut != widths) {
    widths = laidOut;
    changed = true;
    for (int col = 0; col < columns; ++col) {
      m_grid->column(col).css_width.set_value(static_cast<float>(widths[col]), litehtml::css_units_px);
    }
  }
  int pieces = 0;
  bool broken = false;
  for (int row = 0; row < m_grid->rows_count(); ++row) {
    for (int col = 0; col < columns; ++col) {
      litehtml::table_cell* cell = m_grid->cell(col, row);
      if (!cell || !cell->el || (col > 0 && m_grid->cell(col - 1, row) && m_grid->cell(col - 1, row)->el == cell->el)) {
        continue;
      }
      int room = 0;
      for (int spanned = col;
           spanned < columns && m_grid->cell(spanned, row) && m_grid->cell(spanned, row)->el == cell->el; ++spanned) {
        room += widths[spanned];
      }
      room -= cell->el->content_margins_left() + cell->el->content_margins_right();
      broken = breakLongWords(cell->el, room, pieces) || broken;
    }
  }
  if (broken || changed) width = el_table::render(x, y, maxWidth, secondPass);
  keepWidths(false);
  placeRowsUnderCaptions();
  for (int col = 0; col < columns; ++col) m_grid->column(col).css_width = specified[col];
  return width;
}

// A table cut into parts takes widths for its columns from their content
// in all its parts laid out so far, as litehtml would share them out were
// that content all in this part. False (the widths as they are) for a table
// not cut, or one whose widths are not litehtml's sharing of its columns'
// (a one-column table of a set width).
bool WebTableElement::takeWholeTablesWidths(int maxWidth) {
  const char* key = get_attr(kWebPartTableAttribute);
  auto* container = dynamic_cast<WebDocumentContainer*>(get_document()->container());
  if (!key || !container || !container->tableColumns()) return false;
  const int columns = m_grid->cols_count();
  std::vector<int> laidOut;
  std::vector<WebTableColumns::Column> own;
  int sum = 0;
  for (int col = 0; col < columns; ++col) {
    const litehtml::table_column& column = m_grid->column(col);
    laidOut.push_back(column.width);
    own.push_back({column.min_width, column.max_width});
    sum += column.width;
  }
  // The width litehtml shared out between the columns.
  const int spacing = m_border_collapse == litehtml::border_collapse_separate ? m_border_spacing_x * (columns + 1)
                                                                              : m_pos.width - sum;
  const int block = (m_css_width.is_predefined() ? maxWidth - content_margins_left() - content_margins_right()
                                                 : calc_width(maxWidth) - m_padding.width() - m_borders.width()) -
                    spacing;
  const bool automatic = m_css_width.is_predefined();
  int least = 0;
  int most = 0;
  auto restore = [&] {
    for (int col = 0; col < columns; ++col) {
      m_grid->column(col).width = laidOut[col];
      m_grid->column(col).min_width = own[col].minWidth;
      m_grid->column(col).max_width = own[col].maxWidth;
    }
  };
  m_grid->calc_table_width(block, automatic, least, most);
  for (int col = 0; col < columns; ++col) {
    if (m_grid->column(col).width != laidOut[col]) {
      restore();
      return false;
    }
  }
  const std::vector<WebTableColumns::Column> merged =
      container->tableColumns()->merge(key, container->layoutWidth(), container->part(), own);
  bool changes = false;
  for (int col = 0; col < columns && col < static_cast<int>(merged.size()); ++col) {
    litehtml::table_column& column = m_grid->column(col);
    changes = changes || merged[col].minWidth != column.min_width || merged[col].maxWidth != column.max_width;
    column.min_width = merged[col].minWidth;
    column.max_width = merged[col].maxWidth;
  }
  if (!changes) return false;
  m_grid->calc_table_width(block, automatic, least, most);
  return true;
}

// The layout moves both the rows and their cells (placed inside the rows)
// down by the captions' height, which put the cells that much too low and
// past the table's end; the rows themselves are only containers and stay.
void WebTableElement::placeRowsUnderCaptions() {
  if (!m_grid || m_grid->captions_height() == 0) return;
  for (int row = 0; row < m_grid->rows_count(); ++row) {
    if (m_grid->row(row).el_row) m_grid->row(row).el_row->get_position().y -= m_grid->captions_height();
  }
}

// Gives the columns whose width the page left open the widths browsers do
// when the table is wider than they all want: each its widest content and
// a share of the rest in proportion to it. False when there is nothing to
// change.
bool WebTableElement::shareSpareWidth() {
  const int columns = m_grid->cols_count();
  std::vector<int> open;
  int wanted = 0;
  int given = 0;
  for (int col = 0; col < columns; ++col) {
    const litehtml::table_column& column = m_grid->column(col);
    if (!column.css_width.is_predefined()) continue;
    if (column.width < column.max_width) return false;  // narrower than wanted: no spare
    open.push_back(col);
    wanted += column.max_width;
    given += column.width;
  }
  if (open.size() < 2 || wanted <= 0 || given - wanted < 2) return false;
  const int spare = given - wanted;
  std::vector<int> widths;
  int shared = 0;
  bool changes = false;
  for (std::size_t i = 0; i < open.size(); ++i) {
    const litehtml::table_column& column = m_grid->column(open[i]);
    int share = static_cast<int>(static_cast<long long>(spare) * column.max_width / wanted);
    if (i + 1 == open.size()) share = spare - shared;
    shared += share;
    widths.push_back(column.max_width + share);
    changes = changes || std::abs(widths.back() - column.width) > 1;
  }
  if (!changes) return false;
  for (std::size_t i = 0; i < open.size(); ++i) m_grid->column(open[i]).width = widths[i];
  return true;
}

int WebTableCellElement::render(int x, int y, int max_width, bool second_pass) {
  const int width = el_td::render(x, y, max_width, second_pass);
  return keepsItsWidth_ ? std::min(width, std::max(max_width, 0)) : width;
}

void WebTableCellElement::parse_attributes() {
  if (const char* span = get_attr("colspan")) set_attr("colspan", std::to_string(columnSpan(span)).c_str());
  el_td::parse_attributes();
  const litehtml::element* table = enclosingTable(this);
  const std::string padding = table ? pixelsOf(table->get_attr("cellpadding")) : std::string();
  m_style.add_property("padding", padding.empty() ? "1px" : padding.c_str(), nullptr, false, this);
  const std::string border = table ? pixelsOf(table->get_attr("border")) : std::string();
  if (!border.empty() && border != "0px") {
    m_style.add_property("border", "1px inset gray", nullptr, false, this);
  }
}

}  // namespace platform::ui
