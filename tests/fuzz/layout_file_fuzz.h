#pragma once

// Feeds arbitrary bytes to the layout-file reader: the keyed archive, then
// the view tree made from it. What loads must write again and load back to
// the same records; what is refused gets an error of the archive's or the
// view reader's domain. Shared by the libFuzzer target and the replay test.
// Main thread (views are made).

#include <cstddef>
#include <cstdint>

#include "platform/base/keyed_archive.h"
#include "platform/ui/views/view.h"
#include "platform/ui/views/view_coding.h"
#include "tests/fuzz/harness_check.h"

namespace courier::fuzz {

// Layout files are small; larger inputs only slow the search down.
inline constexpr std::size_t kMaxLayoutFuzzInput = 64 * 1024;

inline void exerciseLayoutFile(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  if (size > kMaxLayoutFuzzInput) return;
  auto archive = base::unarchiveData(base::Bytes(data, data + size));
  if (!archive) {
    require(archive.error().domain() == base::KeyedArchiveErrorDomain, "archive error outside its domain");
    return;
  }
  auto tree = ui::viewTreeFromArchive(*archive);
  if (!tree) {
    require(tree.error().domain() == ui::ViewArchiveErrorDomain, "layout error outside its domain");
    return;
  }
  require(*tree != nullptr, "a layout loaded without a view");
  const base::Value records = ui::archivedViewTree(**tree);
  auto written = base::archivedData(records);
  require(written.ok(), "a loaded layout does not write");
  auto reread = base::unarchiveData(*written);
  require(reread.ok(), "a written layout is not an archive");
  auto again = ui::viewTreeFromArchive(*reread);
  require(again.ok() && *again != nullptr, "a written layout does not load");
  require(ui::archivedViewTree(**again) == records, "a layout written and loaded again holds other records");
}

}  // namespace courier::fuzz
