#include "http/nk_shared_url.h"

namespace courier::http {

namespace {

// One per thread: no lock, and a thread's last URL stays until it stores
// another or ends.
std::shared_ptr<const platform::base::Url>& lastStored() {
  thread_local std::shared_ptr<const platform::base::Url> last;
  return last;
}

}  // namespace

std::shared_ptr<const platform::base::Url> NKSharedURL::share(const Url& url) {
  auto& last = lastStored();
  if (!last || !(*last == url)) last = std::make_shared<const Url>(url);
  return last;
}

std::shared_ptr<const platform::base::Url> NKSharedURL::share(Url&& url) {
  auto& last = lastStored();
  if (!last || !(*last == url)) last = std::make_shared<const Url>(std::move(url));
  return last;
}

}  // namespace courier::http
