// courier-pac: evaluates proxy auto-configuration scripts for its parent
// (platform/net/pac_helper.h), one at a time, over the channel on its
// standard input. It is ended by its parent at each script's deadline, so
// nothing a script does can hold the parent's threads or cores.
//
//   courier-pac <parent pid> <address-space bytes>

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/ipv4_lookup.h"
#include "platform/net/pac_engine.h"
#include "platform/net/pac_helper_protocol.h"

extern "C" void __asan_init() __attribute__((weak));
extern "C" void __tsan_init() __attribute__((weak));

namespace {

namespace protocol = platform::net::pac_helper;

constexpr int kChannel = 0;

bool writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(kChannel, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One whole frame; nullopt when the parent has gone or sent nonsense.
std::optional<std::string> readFrame() {
  std::string frame;
  char buffer[65536];
  for (;;) {
    bool bad = false;
    const auto length = protocol::frameLength(frame, &bad);
    if (bad) return std::nullopt;
    if (length && frame.size() >= *length) return frame;
    const std::size_t want = length ? std::min(sizeof buffer, *length - frame.size()) : 4 - frame.size();
    const ssize_t n = ::read(kChannel, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    frame.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string answer(const std::vector<std::string>& question) {
  // URL, own address, time budget, memory cap, script.
  if (question.size() != 5) return protocol::encodeFrame({"1", "The question could not be read"});
  auto url = platform::base::Url::parse(question[0]);
  if (!url) return protocol::encodeFrame({std::to_string(platform::net::kPacBadUrl), "The URL could not be read"});
  platform::net::PacOptions options;
  options.timeBudgetSeconds = std::strtod(question[2].c_str(), nullptr);
  options.memoryLimitBytes = std::strtoull(question[3].c_str(), nullptr, 10);
  const std::string myAddress = question[1];
  options.myIpAddress = [myAddress] { return myAddress; };
  options.resolve = [&options](std::string_view host) -> std::optional<std::string> {
    try {
      return platform::net::resolveIPv4(host, options.resolveTimeoutSeconds);
    } catch (...) {
      return std::nullopt;  // no thread to be had under the address-space limit
    }
  };
  const platform::net::PacEvaluation result = platform::net::evaluatePacScript(question[4], *url, options);
  if (result.error) return protocol::encodeFrame({std::to_string(result.error->code()), result.error->localizedDescription()});
  return protocol::encodeFrame({"0", result.answer});
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with its parent; the check covers a parent gone before this line.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 3 || ::getppid() != static_cast<pid_t>(std::atol(argv[1]))) return 1;
  ::close_range(3, ~0U, 0);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  const bool sanitized = &__asan_init != nullptr || &__tsan_init != nullptr;
  if (!sanitized) {
    const auto bytes = static_cast<rlim_t>(std::strtoull(argv[2], nullptr, 10));
    const rlimit addressSpace{bytes, bytes};
    if (bytes == 0 || ::setrlimit(RLIMIT_AS, &addressSpace) != 0) return 1;
  }
  // One arena: another would reserve 64 MB of the address space.
  ::mallopt(M_ARENA_MAX, 1);
  if (!writeAll(std::string_view(&protocol::kPacHelperReady, 1))) return 1;
  for (;;) {
    auto frame = readFrame();
    if (!frame) return 0;
    auto question = protocol::decodeFrame(*frame);
    frame.reset();
    if (!writeAll(answer(question.value_or(std::vector<std::string>{})))) return 0;
  }
}
