/*
 * Keeps views set aside for reuse in a map from key to vector, where the vector works as a stack
 * so a dequeue returns the view recycled last. The key is the view's reuse identifier or, when it
 * has none, its demangled class name without namespaces. The constructor subscribes to the
 * platform's memory warning and the destructor unsubscribes, and each warning empties every stack
 * through reduceMemoryUsage.
 */
#include "map/annotations/dz_view_recycler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "platform/base/notification_center.h"
#include "platform/device/memory_warning.h"

namespace courier::map {

std::string DZRecyclableView::recyclableClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // If demangling fails, the mangled name is kept. std::free accepts the null pointer returned on
  // failure. Example: "courier::map::DZPinView" gives "DZPinView".
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : mangled;
  std::free(demangled);
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

DZViewRecycler::DZViewRecycler() {
  platform::base::NotificationCenter::defaultCenter().addObserver(
      this, platform::device::kDidReceiveMemoryWarningNotification, nullptr,
      [this](const platform::base::Notification&) { reduceMemoryUsage(); });
}

DZViewRecycler::~DZViewRecycler() { platform::base::NotificationCenter::defaultCenter().removeObserver(this); }

void DZViewRecycler::recycleView(std::shared_ptr<DZRecyclableView> view) {
  if (!view) return;
  // A present reuse identifier wins, even an empty one.
  std::string key = view->reuseIdentifier().value_or(view->recyclableClassName());
  // An empty key drops the view instead of pooling it, so it is never handed out again.
  if (key.empty()) return;
  reuseIdentifiersToRecycledViews_[key].push_back(std::move(view));
}

std::shared_ptr<DZRecyclableView> DZViewRecycler::dequeueReusableViewWithIdentifier(const std::string& identifier) {
  auto it = reuseIdentifiersToRecycledViews_.find(identifier);
  if (it == reuseIdentifiersToRecycledViews_.end() || it->second.empty()) return nullptr;
  std::shared_ptr<DZRecyclableView> view = std::move(it->second.back());
  it->second.pop_back();
  view->prepareForReuse();
  return view;
}

void DZViewRecycler::removeAllViews() { reuseIdentifiersToRecycledViews_.clear(); }

std::size_t DZViewRecycler::countForIdentifier(const std::string& identifier) const {
  auto it = reuseIdentifiersToRecycledViews_.find(identifier);
  return it == reuseIdentifiersToRecycledViews_.end() ? 0 : it->second.size();
}

}  // namespace courier::map
