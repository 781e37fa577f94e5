#pragma once

// Opening a URL in another application, and asking whether one would take
// it: the desktop's default handler for the URL's scheme (GIO: the default
// application for "x-scheme-handler/<scheme>"), unless a handler was
// registered here for that scheme (tests, or a scheme the application serves
// itself). A URL that no handler takes is not opened and the answer is
// false; nothing pretends.
//
// Thread safety: any thread. Registered handlers run on the calling thread.

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace platform::device {

class URLOpener {
 public:
  // Gets the URL text; returns whether it was handled.
  using Handler = std::function<bool(const std::string& url)>;

  static URLOpener& shared();

  // True when a registered handler or the desktop would take the URL.
  bool canOpenURL(const std::string& url);
  // Hands the URL to its handler; false when none takes it or the launch
  // failed.
  bool openURL(const std::string& url);

  // Registers (or, with an empty handler, removes) the handler of a scheme
  // (compared without case).
  void setHandler(const std::string& scheme, Handler handler);
  void removeAllHandlers();

  // The URL's scheme in lower case; empty when the text has none
  // ("tel:110" -> "tel", "iosdiru://x" -> "iosdiru", "/path" -> "").
  static std::string schemeOf(const std::string& url);

 private:
  URLOpener() = default;
  Handler handlerFor(const std::string& scheme);

  std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace platform::device
