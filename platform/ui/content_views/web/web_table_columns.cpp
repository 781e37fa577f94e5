/*
 * Merges each part's column widths for one table laid out at one width, keeping per column the
 * largest min and max seen and a version that rises whenever a merge widens anything. Each part
 * records the version it was laid out with; takePartsToLayOutAgain names the parts whose version
 * is behind and brings them level, so a part is named once per widening.
 */
#include "platform/ui/content_views/web/web_table_columns.h"

#include <algorithm>
#include <set>

namespace platform::ui {

namespace {

// The most columns kept for all of a page's tables.
constexpr std::size_t kMostStoredColumns = 1 << 16;

}  // namespace

std::vector<WebTableColumns::Column> WebTableColumns::merge(const std::string& key, int width, std::size_t part,
                                                           const std::vector<Column>& own) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = tables_.find({key, width});
  if (found == tables_.end()) {
    // A page may name tables itself: what is kept stays bounded, and a
    // table past the bound keeps its part's own widths.
    if (storedColumns_ + own.size() > kMostStoredColumns) return own;
    storedColumns_ += own.size();
    found = tables_.emplace(std::make_pair(key, width), Table{}).first;
  }
  Table& table = found->second;
  // Example: part 0 gives a new table 2 columns, so wider is true and version goes from 0 to 1;
  // part 1 then raises column 0's max from 50 to 80, version goes to 2, and part 0 (still at 1) is
  // later named to be laid out again.
  bool wider = own.size() > table.columns.size();
  if (wider) {
    if (storedColumns_ + own.size() - table.columns.size() > kMostStoredColumns) return own;
    storedColumns_ += own.size() - table.columns.size();
    table.columns.resize(own.size());
  }
  for (std::size_t i = 0; i < own.size(); ++i) {
    Column& column = table.columns[i];
    wider = wider || own[i].minWidth > column.minWidth || own[i].maxWidth > column.maxWidth;
    column.minWidth = std::max(column.minWidth, own[i].minWidth);
    column.maxWidth = std::max(column.maxWidth, own[i].maxWidth);
  }
  if (wider) ++table.version;
  table.parts[part] = table.version;
  return table.columns;
}

std::vector<std::size_t> WebTableColumns::takePartsToLayOutAgain() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::size_t> parts;
  for (auto& [key, table] : tables_) {
    for (auto& [part, version] : table.parts) {
      if (version == table.version) continue;
      parts.insert(part);
      version = table.version;
    }
  }
  return {parts.begin(), parts.end()};
}

}  // namespace platform::ui
