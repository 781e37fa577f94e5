#include "platform/ui/content_views/web/web_table_columns.h"

#include <algorithm>
#include <set>

namespace platform::ui {

std::vector<WebTableColumns::Column> WebTableColumns::merge(const std::string& key, int width, std::size_t part,
                                                           const std::vector<Column>& own) {
  std::lock_guard<std::mutex> lock(mutex_);
  Table& table = tables_[{key, width}];
  bool wider = own.size() > table.columns.size();
  if (wider) table.columns.resize(own.size());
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
