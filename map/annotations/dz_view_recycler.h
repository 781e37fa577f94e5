#pragma once

// DZViewRecycler: views put aside for reuse, a stack per reuse identifier
// (last in, first out). A view without a reuse identifier is pooled under
// its class name. A memory warning (the platform's notification) empties the
// pool. Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class View;
}

namespace courier::map {

class DZRecyclableView {
 public:
  virtual ~DZRecyclableView() = default;
  virtual void prepareForReuse() {}
  virtual std::optional<std::string> reuseIdentifier() const { return std::nullopt; }
  // The unqualified class name (the pool key without a reuse identifier).
  virtual std::string recyclableClassName() const;
};

class DZViewRecycler {
 public:
  DZViewRecycler();
  ~DZViewRecycler();
  DZViewRecycler(const DZViewRecycler&) = delete;
  DZViewRecycler& operator=(const DZViewRecycler&) = delete;

  void recycleView(std::shared_ptr<DZRecyclableView> view);
  // The last view recycled under `identifier`, after prepareForReuse; null
  // when there is none.
  std::shared_ptr<DZRecyclableView> dequeueReusableViewWithIdentifier(const std::string& identifier);
  void removeAllViews();
  void reduceMemoryUsage() { removeAllViews(); }
  std::size_t countForIdentifier(const std::string& identifier) const;

 private:
  std::map<std::string, std::vector<std::shared_ptr<DZRecyclableView>>> reuseIdentifiersToRecycledViews_;
};

}  // namespace courier::map
