// Tables as browsers draw them, where litehtml differs: the table's
// `border` and `cellpadding` attributes reach its cells as browsers map
// them to CSS (a bordered table has 1px inset cell borders; cellpadding is
// the cells' padding), a bordered table's own border is drawn outset, and
// the width a table has beyond what its columns want is shared between its
// columns in proportion to their widest content, not all given to one;
// rows start under the table's captions, and a footer written before the
// body is drawn after it. A cell's colspan is read as browsers read it and
// kept to 1-1,000 before litehtml, which makes a column for each column
// spanned, reads it. A table cut into parts has one set of column
// widths for all its parts (web_table_columns.h). A table of a set width
// with `table-layout: fixed` takes the column widths its first row declares
// (equal shares where it declares none), and a word too wide for its cell
// is broken into pieces that fit where `overflow-wrap`/`word-wrap` is
// `break-word` (web_word_breaks.h), and else runs over its neighbours: what
// a fixed table's cell holds never widens its column.
//
// Made by WebDocumentContainer::create_element for <table>, <td> and <th>.
#pragma once

#include <litehtml/litehtml.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>

#include <memory>

namespace platform::ui {

class WebTableElement final : public litehtml::el_table {
 public:
  explicit WebTableElement(const std::shared_ptr<litehtml::document>& document) : el_table(document) {}
  void parse_attributes() override;
  int render(int x, int y, int max_width, bool second_pass = false) override;

 private:
  int renderFixed(int x, int y, int maxWidth, bool secondPass);
  void placeRowsUnderCaptions();
  bool takeWholeTablesWidths(int maxWidth);
  bool shareSpareWidth();
};

class WebTableCellElement final : public litehtml::el_td {
 public:
  explicit WebTableCellElement(const std::shared_ptr<litehtml::document>& document) : el_td(document) {}
  void parse_attributes() override;
  int render(int x, int y, int max_width, bool second_pass = false) override;

  // In a fixed table a cell's content does not widen its column: what is
  // wider than the cell overflows it.
  void setKeepsItsWidth(bool keeps) { keepsItsWidth_ = keeps; }

 private:
  bool keepsItsWidth_ = false;
};

}  // namespace platform::ui
