// The launchers' promises tests rely on: a server counts as up only when it
// is the one listening on its port, and the peers tests reach as
// "localhost" listen on both loopback addresses.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/free_port.h"
#include "tests/support/nginx_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_ca.h"

namespace courier::testing {
namespace {

bool acceptsOnIPv6Loopback(int port) {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

TEST(Launchers, APortAnotherProcessServesDoesNotCountAsOurs) {
  // This process listens; a child that never listens must not pass as up.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 8), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  std::string error;
  auto idle = Subprocess::spawn({"sleep", "30"}, {}, &error);
  ASSERT_TRUE(idle) << error;
  EXPECT_FALSE(idle->waitForPort(port, 0.5));
  close(fd);
}

TEST(Launchers, PeersReachedAsLocalhostListenOnBothLoopbackAddresses) {
  if (!ipv6LoopbackAvailable()) GTEST_SKIP() << "no IPv6 loopback here";
  TempDir certificates("courier-launchers");
  TestCertificateAuthority authority(certificates.path());
  auto issued = authority.issue("server");
  std::string error;
  NginxOptions options;
  options.tlsListeners.push_back({"tls", issued.certificatePath, issued.keyPath, ""});
  auto nginx = NginxServer::start(options, &error);
  ASSERT_TRUE(nginx) << error;
  EXPECT_TRUE(acceptsOnIPv6Loopback(nginx->httpPort()));
  EXPECT_TRUE(acceptsOnIPv6Loopback(nginx->tlsPort("tls")));

  auto scripted = ScriptedServer::start(&error);
  ASSERT_TRUE(scripted) << error;
  EXPECT_TRUE(portAcceptsConnections(scripted->port()));
  EXPECT_TRUE(acceptsOnIPv6Loopback(scripted->port()));
}

// Whether a process still runs (a zombie waiting for init does not).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return false;
  auto state = text.rfind(')');
  return state == std::string::npos || state + 2 >= text.size() || text[state + 2] != 'Z';
}

constexpr const char* kHolderFile = "COURIER_PEER_HOLDER_FILE";

// The test process of the next test: from a thread that ends at once (so no
// parent-death signal can help), starts a peer whose own child never had
// one, says the child's pid, and waits to be killed.
TEST(Launchers, PeerHolder) {
  const char* file = std::getenv(kHolderFile);
  if (!file) GTEST_SKIP() << "run by PeersEndWithTheirTestProcessHoweverItEnds";
  std::thread([file] {
    std::string error;
    auto peer = Subprocess::spawn({"sh", "-c", "sleep 300 & echo $! > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; wait", file},
                                  {}, &error);
    ASSERT_TRUE(peer) << error;
    peer.release();  // as a leaked shared peer is
  }).join();
  std::this_thread::sleep_for(std::chrono::seconds(300));
}

TEST(Launchers, PeersEndWithTheirTestProcessHoweverItEnds) {
  TempDir dir("courier-reaper");
  char program[4096];
  ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  ASSERT_GT(length, 0);
  program[length] = '\0';
  SpawnOptions options;
  options.environment[kHolderFile] = dir.file("peer.pid");
  std::string error;
  auto holder = Subprocess::spawn({program, "--gtest_filter=Launchers.PeerHolder"}, options, &error);
  ASSERT_TRUE(holder) << error;
  pid_t peer = holder->waitForPortFile(dir.file("peer.pid"));
  ASSERT_GT(peer, 0) << "the holder never started its peer";
  ASSERT_TRUE(running(peer));
  holder->sendSignal(SIGKILL);
  holder->stop();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (running(peer) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(running(peer)) << "pid " << peer << " outlived its test process";
}

}  // namespace
}  // namespace courier::testing
