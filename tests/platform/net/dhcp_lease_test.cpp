// A phone's hotspot told by its hint in the DHCP lease: the lease formats of
// systemd-networkd, dhclient and dhcpcd, and which file holds the current
// lease.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/dhcp_lease.h"
#include "tests/support/temp_dir.h"

namespace platform::net {
namespace {

// "ANDROID_METERED" as networkd writes it.
constexpr const char* kHintHex = "414e44524f49445f4d455445524544";

// A DHCP message as dhcpcd keeps it: the BOOTP header, the magic cookie and
// `options`; `file` and `sname` fill those header fields.
std::string dhcpMessage(std::string_view options, std::string_view file = {}, std::string_view sname = {}) {
  std::string message(236, '\0');
  message[0] = 2;  // a reply
  message.replace(108, file.size(), file);
  message.replace(44, sname.size(), sname);
  return message + std::string("\x63\x82\x53\x63", 4) + std::string(options);
}

std::string option(std::uint8_t code, std::string_view value) {
  return std::string(1, static_cast<char>(code)) + std::string(1, static_cast<char>(value.size())) +
         std::string(value);
}

const std::string kEnd(1, '\xff');

std::string dhclientBlock(std::string_view interface, std::string_view vendorValue) {
  std::string block = "lease {\n  interface \"" + std::string(interface) + "\";\n  fixed-address 192.168.43.17;\n";
  if (!vendorValue.empty()) block += "  option vendor-encapsulated-options " + std::string(vendorValue) + ";\n";
  return block + "  renew 1 2026/12/14 10:00:00;\n  expire 1 2026/12/14 11:00:00;\n}\n";
}

TEST(DhcpLease, ReadsTheVendorOptionOfEachClient) {
  // networkd: KEY=VALUE lines.
  const std::pair<std::string, bool> networkd[] = {
      {"# This is private data. Do not parse.\nADDRESS=192.168.43.17\nVENDOR_SPECIFIC=" + std::string(kHintHex) +
           "\nLIFETIME=3600\n",
       true},
      {"VENDOR_SPECIFIC=2b05" + std::string(kHintHex) + "00", true},  // among other bytes, last line unterminated
      {"VENDOR_SPECIFIC=414E44524F49445F4D455445524544\n", true},
      {"VENDOR_SPECIFIC=0102030405\n", false},
      {"VENDOR_SPECIFIC=414e44524f49445f4d45544552454\n", false},  // odd number of digits
      {"VENDOR_SPECIFIC=41:4e:44:52:4f:49:44:5f:4d:45:54:45:52:45:44\n", false},
      {"CLIENTID=" + std::string(kHintHex) + "\nXVENDOR_SPECIFIC=" + std::string(kHintHex) + "\n", false},
      {"VENDOR_SPECIFIC=ANDROID_METERED\n", false},
      {"", false},
  };
  for (const auto& [text, metered] : networkd) EXPECT_EQ(networkdLeaseSaysMetered(text), metered) << text;

  // dhclient: the last complete block naming the interface.
  const struct {
    std::string text;
    std::optional<bool> metered;
  } dhclient[] = {
      {dhclientBlock("wlan0", "\"ANDROID_METERED\""), true},
      {dhclientBlock("wlan0", "41:4e:44:52:4f:49:44:5f:4d:45:54:45:52:45:44"), true},
      {dhclientBlock("wlan0", "1:0:41:4e:44:52:4f:49:44:5f:4d:45:54:45:52:45:44:ff"), true},  // unpadded digits
      {dhclientBlock("wlan0", "\"\\101NDROID\\x5fMETERED\""), true},                          // octal and hex escapes
      {dhclientBlock("wlan0", "\"a\\\"; } {ANDROID_METERED\""), true},  // quote, semicolon and braces in the text
      {dhclientBlock("wlan0", "\"ANDROID-METERED\""), false},
      {dhclientBlock("wlan0", "41:4e:44:52:4f:49:44:5f:4d:45:54:45:52:45"), false},
      {dhclientBlock("wlan0", "41:4e:4g"), false},
      {dhclientBlock("wlan0", "\"ANDROID\\_METERED\""), true},  // an unknown escape is the character
      {dhclientBlock("wlan0", "\"ANDROID_METERED\" 41"), false},
      {dhclientBlock("wlan0", ""), false},
      // An older lease with the hint, then a newer one without it, and the reverse.
      {dhclientBlock("wlan0", "\"ANDROID_METERED\"") + dhclientBlock("wlan0", "\"other\""), false},
      {dhclientBlock("wlan0", "") + dhclientBlock("wlan0", "\"ANDROID_METERED\""), true},
      // Another interface's leases do not count, before or after.
      {dhclientBlock("wlan1", "\"ANDROID_METERED\""), std::nullopt},
      {dhclientBlock("wlan0", "") + dhclientBlock("wlan1", "\"ANDROID_METERED\""), false},
      {dhclientBlock("wlan0", "\"ANDROID_METERED\"") + dhclientBlock("wlan00", ""), true},
      // Only the vendor option of a lease block counts.
      {"lease {\n interface \"wlan0\";\n option vendor-class-identifier \"ANDROID_METERED\";\n}\n", false},
      {"lease {\n interface \"wlan0\";\n # option vendor-encapsulated-options \"ANDROID_METERED\";\n}\n", false},
      {"option vendor-encapsulated-options \"ANDROID_METERED\";\nlease {\n interface \"wlan0\";\n}\n", false},
      {"default-duid \"\\000\\001\\000\\001\";\nlease {\n interface \"wlan0\";\n option vendor-encapsulated-options "
       "\"ANDROID_METERED\";\n}\n",
       true},
      // A block cut short does not count; the one before it does.
      {dhclientBlock("wlan0", "\"ANDROID_METERED\"") + "lease {\n interface \"wlan0\";\n fixed-address", true},
      {"lease {\n interface \"wlan0\";\n option vendor-encapsulated-options \"ANDROID_METERED", std::nullopt},
      // A nested block and stray braces are walked past.
      {"}}lease {\n interface \"wlan0\";\n x { option vendor-encapsulated-options \"ANDROID_METERED\"; }\n}\n",
       false},
      {"", std::nullopt},
  };
  for (const auto& c : dhclient) EXPECT_EQ(dhclientLeasesSayMetered(c.text, "wlan0"), c.metered) << c.text;

  // dhcpcd: the message as received.
  const std::string hint = option(43, "ANDROID_METERED");
  const struct {
    const char* what;
    std::string message;
    bool metered;
  } dhcpcd[] = {
      {"in the options", dhcpMessage(option(53, "\x05") + std::string(3, '\0') + hint + kEnd), true},
      {"among suboptions", dhcpMessage(option(43, std::string("\x01\x0f") + "ANDROID_METERED") + kEnd), true},
      {"split in two", dhcpMessage(option(43, "ANDROID_") + option(6, "abcd") + option(43, "METERED") + kEnd), true},
      {"in file, overloaded", dhcpMessage(option(52, "\x01") + kEnd, hint + kEnd), true},
      {"in sname, overloaded", dhcpMessage(option(52, "\x02") + kEnd, {}, hint + kEnd), true},
      {"across both",
       dhcpMessage(option(52, "\x03") + kEnd, option(43, "ANDROID_") + kEnd, option(43, "METERED")),
       true},
      {"in file, not overloaded", dhcpMessage(kEnd, hint + kEnd), false},
      {"in sname, file overloaded", dhcpMessage(option(52, "\x01") + kEnd, {}, hint + kEnd), false},
      {"after the end", dhcpMessage(kEnd + hint), false},
      {"no hint", dhcpMessage(option(43, "ANDROID-METERED") + kEnd), false},
      {"cut short", dhcpMessage(option(43, "ANDROID_METERED").substr(0, 10)), false},
      {"length past the end", dhcpMessage(std::string("\x2b\xff") + "ANDROID_METERED"), false},
      {"no end", dhcpMessage(hint), true},
      {"wrong cookie", [&] {
         std::string m = dhcpMessage(hint + kEnd);
         m[239] = 0x64;
         return m;
       }(),
       false},
      {"header only", std::string(236, '\0'), false},
      {"empty", "", false},
  };
  for (const auto& c : dhcpcd) EXPECT_EQ(dhcpMessageSaysMetered(c.message), c.metered) << c.what;
}

// Sets a file's modification time, seconds since the epoch.
void setWritten(const std::string& path, long seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(DhcpLease, FindsTheCurrentLeaseOfTheInterface) {
  const std::string metered = dhclientBlock("wlan0", "\"ANDROID_METERED\"");
  const std::string plain = dhclientBlock("wlan0", "\"other\"");
  const std::string meteredMessage = dhcpMessage(option(43, "ANDROID_METERED") + kEnd);
  const std::string plainMessage = dhcpMessage(kEnd);
  struct File {
    const char* path;
    std::string contents;
    long written = 1'700'000'000;
  };
  const struct {
    const char* what;
    std::vector<File> files;
    int index;
    bool metered;
  } cases[] = {
      {"networkd", {{"run/systemd/netif/leases/3", "VENDOR_SPECIFIC=" + std::string(kHintHex) + "\n"}}, 3, true},
      {"networkd, another index", {{"run/systemd/netif/leases/4", "VENDOR_SPECIFIC=" + std::string(kHintHex)}}, 3,
       false},
      {"index unknown", {{"run/systemd/netif/leases/0", "VENDOR_SPECIFIC=" + std::string(kHintHex)}}, 0, false},
      // networkd's lease lives only as long as the lease: older files of
      // other clients do not count beside it.
      {"networkd over older files",
       {{"run/systemd/netif/leases/3", "ADDRESS=192.168.1.5\n", 1'600'000'000},
        {"var/lib/dhcp/dhclient.wlan0.leases", metered, 1'700'000'000}},
       3,
       false},
      {"dhclient's own file", {{"var/lib/dhcp/dhclient.wlan0.leases", metered}}, 3, true},
      {"dhclient's shared file", {{"var/lib/dhcp/dhclient.leases", metered}}, 3, true},
      {"own file before shared",
       {{"var/lib/dhcp/dhclient.wlan0.leases", plain}, {"var/lib/dhcp/dhclient.leases", metered}},
       3,
       false},
      {"shared file when the own names another interface",
       {{"var/lib/dhcp/dhclient.wlan0.leases", dhclientBlock("eth0", "")},
        {"var/lib/dhcp/dhclient.leases", metered}},
       3,
       true},
      {"another interface's file", {{"var/lib/dhcp/dhclient.wlan1.leases", metered}}, 3, false},
      {"dhcpcd", {{"var/lib/dhcpcd/wlan0.lease", meteredMessage}}, 3, true},
      {"dhcpcd, the newest Wi-Fi network's",
       {{"var/lib/dhcpcd/wlan0-Phone.lease", meteredMessage, 1'700'000'100},
        {"var/lib/dhcpcd/wlan0-Home net.lease", plainMessage, 1'700'000'000},
        {"var/lib/dhcpcd/wlan0.lease", plainMessage, 1'600'000'000}},
       3,
       true},
      {"dhcpcd, back home",
       {{"var/lib/dhcpcd/wlan0-Phone.lease", meteredMessage, 1'700'000'000},
        {"var/lib/dhcpcd/wlan0-Home net.lease", plainMessage, 1'700'000'100}},
       3,
       false},
      {"dhcpcd, not this interface's",
       {{"var/lib/dhcpcd/wlan.lease", meteredMessage},
        {"var/lib/dhcpcd/wlan0.lease6", meteredMessage},
        {"var/lib/dhcpcd/wlan0-.lease", meteredMessage},
        {"var/lib/dhcpcd/wlan0x.lease", meteredMessage},
        {"var/lib/dhcpcd/wlan0.lease.old", meteredMessage}},
       3,
       false},
      {"dhclient newer than dhcpcd",
       {{"var/lib/dhcp/dhclient.wlan0.leases", metered, 1'700'000'100},
        {"var/lib/dhcpcd/wlan0.lease", plainMessage, 1'700'000'000}},
       3,
       true},
      {"dhcpcd newer than dhclient",
       {{"var/lib/dhcp/dhclient.wlan0.leases", metered, 1'700'000'000},
        {"var/lib/dhcpcd/wlan0.lease", plainMessage, 1'700'000'100}},
       3,
       false},
      // A file past the bound is not a lease, whatever it holds.
      {"huge networkd file",
       {{"run/systemd/netif/leases/3", std::string(kMaximumLeaseFileBytes, '#') + "\nVENDOR_SPECIFIC=" + kHintHex}},
       3,
       false},
      {"lease, then more than the bound",
       {{"run/systemd/netif/leases/3", "VENDOR_SPECIFIC=" + std::string(kHintHex) + "\n" +
                                           std::string(kMaximumLeaseFileBytes, '#')}},
       3,
       false},
      {"huge dhclient file",
       {{"var/lib/dhcp/dhclient.wlan0.leases", std::string(kMaximumLeaseFileBytes, ' ') + metered}},
       3,
       false},
      {"dhclient file at the bound",
       {{"var/lib/dhcp/dhclient.wlan0.leases",
         std::string(kMaximumLeaseFileBytes - metered.size(), ' ') + metered}},
       3,
       true},
      {"nothing", {}, 3, false},
  };
  for (const auto& c : cases) {
    courier::testing::TempDir root("courier-leases");
    for (const File& file : c.files) setWritten(root.writeFile(file.path, file.contents), file.written);
    EXPECT_EQ(dhcpLeaseSaysMetered("wlan0", c.index, root.path()), c.metered) << c.what;
    EXPECT_EQ(dhcpLeaseSaysMetered("wlan0", c.index, root.path() + "/"), c.metered) << c.what << ", root with slash";
  }
}

TEST(DhcpLease, LooksOnlyWhereTheNameLeads) {
  courier::testing::TempDir root("courier-leases");
  // Names that are not one plain path component are not looked up, even
  // where the path they make leads to a lease with the hint.
  root.writeFile("var/lib/dhcp/dhclient.../x.leases", dhclientBlock("../x", "\"ANDROID_METERED\""));
  root.writeFile("var/lib/dhcp/dhclient.a/b.leases", dhclientBlock("a/b", "\"ANDROID_METERED\""));
  root.writeFile("var/lib/dhcpcd/../x.lease", dhcpMessage(option(43, "ANDROID_METERED") + kEnd));
  root.writeFile("var/lib/dhcpcd/.keep", "");
  for (const char* name : {"../x", "a/b", "..", ".", "", "interface-name-too-long"}) {
    EXPECT_FALSE(dhcpLeaseSaysMetered(name, 0, root.path())) << name;
  }
  EXPECT_FALSE(dhcpLeaseSaysMetered(std::string_view("x\0y", 3), 0, root.path()));

  // What is not a regular file is not read: a folder, a pipe nobody writes,
  // an endless device, a link that leads nowhere.
  root.writeFile("run/systemd/netif/leases/.keep", "");
  ASSERT_EQ(::mkfifo(root.file("run/systemd/netif/leases/3").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", root.file("run/systemd/netif/leases/4").c_str()), 0);
  ASSERT_EQ(::symlink("5", root.file("run/systemd/netif/leases/5").c_str()), 0);
  ASSERT_EQ(::mkdir(root.file("var/lib/dhcp/dhclient.wlan0.leases").c_str(), 0700), 0);
  root.writeFile("var/lib/dhcp/dhclient.leases", dhclientBlock("wlan0", "\"ANDROID_METERED\""));
  ASSERT_EQ(::symlink("/dev/urandom", root.file("var/lib/dhcpcd/wlan0.lease").c_str()), 0);
  for (const int index : {3, 4, 5}) EXPECT_TRUE(dhcpLeaseSaysMetered("wlan0", index, root.path())) << index;
}

}  // namespace
}  // namespace platform::net
