// One set of column widths for a table cut into parts, as a browser lays
// out one table: each part sizes the table's columns over the widest
// content laid out in any part so far, and the parts laid out before a
// later one widened a column are named to be laid out again.
//
// Shared by all parts of a page: any thread. What it keeps is bounded (a
// page may name its tables as the plan does): past 65536 columns in all, a
// table new to it keeps each part's own widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {

class WebTableColumns {
 public:
  // A column's narrowest and widest width (its content unbroken), pixels.
  struct Column {
    int minWidth = 0;
    int maxWidth = 0;
  };

  // Adds the columns part `part` found for table `key` laid out at `width`
  // (the widths of different layouts are kept apart) and gives the table's
  // columns over all parts so far.
  std::vector<Column> merge(const std::string& key, int width, std::size_t part, const std::vector<Column>& own);
  // The parts laid out with narrower columns than a table of theirs has
  // now, ascending; each is named once for every widening.
  std::vector<std::size_t> takePartsToLayOutAgain();

 private:
  struct Table {
    std::vector<Column> columns;
    std::uint64_t version = 0;
    // The version each part was laid out with.
    std::map<std::size_t, std::uint64_t> parts;
  };
  std::mutex mutex_;
  std::map<std::pair<std::string, int>, Table> tables_;
  std::size_t storedColumns_ = 0;
};

}  // namespace platform::ui
