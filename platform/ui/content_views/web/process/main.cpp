// The page process (web_page_process.h): started by the web view with its
// channel as descriptor 3 and the application's process id, it limits
// itself before it reads a byte of any page.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ui/content_views/web/web_page_process.h"
#include "platform/ui/content_views/web/web_page_process_client.h"

namespace {

constexpr int kChannel = 3;

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the application; one already gone ends it now.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 2 || std::to_string(::getppid()) != argv[1]) return 1;
  // No descriptor but the channel, the standard ones (the error output
  // for crash reports) and those the font library opens from here on.
  ::close_range(kChannel + 1, ~0U, 0);
  // The sanitizers reserve terabytes of address space: their builds are
  // bounded by their own limit on resident memory instead (set by the
  // environment that runs them).
  if (!sanitized()) {
    const rlimit limit{platform::ui::kWebPageProcessMemoryBytes, platform::ui::kWebPageProcessMemoryBytes};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  ::prctl(PR_SET_DUMPABLE, 0);
  platform::ui::runWebPageProcess(kChannel);
  // Its threads are not waited for: whatever they do is no longer wanted.
  ::_exit(0);
}
