// The process proxy scripts run in: its answers, what it is given of this
// process (its channel alone, an address-space limit), and a fresh one after
// a script had it killed.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/net/pac_helper.h"

// Each weak declaration has a null address unless the matching sanitizer runtime is linked in, so
// the address-space check below runs only in plain builds.
extern "C" void __asan_init() __attribute__((weak));
extern "C" void __tsan_init() __attribute__((weak));

namespace platform::net {
namespace {

const char* const kThroughProxy = "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:3128'; }";

// Only the script varies between questions: the URL, the address handed to myIpAddress() and the
// 60-second deadline are fixed, so each answer can be checked as literal text.
PacHelperQuestion question(const char* script) {
  PacHelperQuestion asked;
  asked.script = script;
  asked.url = *base::Url::parse("http://a.example/path");
  asked.myIpAddress = "192.0.2.9";
  asked.deadlineSeconds = 60;
  return asked;
}

TEST(PacHelper, AnswersAsTheEngineDoes) {
  PacHelper helper;
  auto answered = helper.evaluate(question(kThroughProxy));
  ASSERT_FALSE(answered.error) << answered.error->description();
  EXPECT_EQ(answered.answer, "PROXY 127.0.0.1:3128");
  // The question's own address and URL reach the script; errors come back
  // with their code.
  answered = helper.evaluate(question("function FindProxyForURL(u, h) { return 'PROXY ' + myIpAddress() + ':1; ' + u; }"));
  ASSERT_FALSE(answered.error);
  EXPECT_EQ(answered.answer, "PROXY 192.0.2.9:1; http://a.example/path");
  answered = helper.evaluate(question("function FindProxyForURL(u, h) { throw new Error('no'); }"));
  ASSERT_TRUE(answered.error);
  EXPECT_EQ(answered.error->code(), kPacScriptFailed);
  EXPECT_NE(answered.error->localizedDescription().find("no"), std::string::npos);
}

TEST(PacHelper, HasItsChannelAloneAndALimitedAddressSpace) {
  PacHelper helper;
  // ready() is given the cap in bytes, here 96 × 1024 × 1024 = 100663296, and the running child is
  // then inspected through /proc by its pid.
  ASSERT_TRUE(helper.ready(96u * 1024u * 1024u));
  const std::filesystem::path proc = "/proc/" + std::to_string(helper.pid());
  std::set<std::string> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd")) {
    descriptors.insert(entry.path().filename().string());
  }
  // The set must hold exactly descriptors 0, 1 and 2, so any other descriptor the child inherited
  // would make the comparison fail.
  EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2"}));
  // The link of descriptor 0 reads "socket:[inode]", so the channel to this process is the child's
  // standard input.
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "0").string().rfind("socket:", 0), 0u);
  if (&__asan_init == nullptr && &__tsan_init == nullptr) {
    std::ifstream limits(proc / "limits");
    std::string line;
    bool found = false;
    while (std::getline(limits, line)) {
      if (line.rfind("Max address space", 0) != 0) continue;
      found = true;
      // /proc limits prints the soft and hard caps in bytes, so 100663296 must appear on the "Max
      // address space" line; the line is looked for by prefix, and found records that it was there
      // at all.
      EXPECT_NE(line.find(std::to_string(96u * 1024u * 1024u)), std::string::npos) << line;
    }
    EXPECT_TRUE(found);
  }
}

TEST(PacHelper, AKilledHelperIsStartedAgain) {
  PacHelper helper;
  ASSERT_FALSE(helper.evaluate(question(kThroughProxy)).error);
  const pid_t first = helper.pid();
  ASSERT_GT(first, 0);

  // The per-script budget of 60 s outlasts the 0.3 s deadline, so the deadline is what ends the
  // loop: the helper process is killed, the error is kPacScriptStopped rather than a timeout, and
  // pid() reads -1.
  PacHelperQuestion looping = question("function FindProxyForURL(u, h) { for (;;) {} }");
  looping.timeBudgetSeconds = 60;
  looping.deadlineSeconds = 0.3;
  auto killed = helper.evaluate(looping);
  ASSERT_TRUE(killed.error);
  EXPECT_EQ(killed.error->code(), kPacScriptStopped);
  EXPECT_EQ(helper.pid(), -1);
  // Ended and waited for: not even a zombie is left.
  EXPECT_EQ(::kill(first, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  // The next evaluate starts a new helper on demand, which must answer normally and have a
  // different pid.
  auto again = helper.evaluate(question(kThroughProxy));
  ASSERT_FALSE(again.error) << again.error->description();
  EXPECT_EQ(again.answer, "PROXY 127.0.0.1:3128");
  EXPECT_GT(helper.pid(), 0);
  EXPECT_NE(helper.pid(), first);
}

}  // namespace
}  // namespace platform::net
