#include "platform/net/dhcp_lease.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/net/interface_name.h"

namespace platform::net {
namespace {

constexpr std::string_view kMeteredHint = "ANDROID_METERED";

bool holdsHint(std::string_view value) { return value.find(kMeteredHint) != std::string_view::npos; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- systemd-networkd ----

// Hex digit pairs without separators, as networkd writes bytes.
std::optional<std::string> bytesOfHexPairs(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// ---- ISC dhclient ----

// Colon-separated bytes of one or two hex digits each ("41:4e:4" ...), as
// dhclient writes an option that is not all printable text.
std::optional<std::string> bytesOfColonHex(std::string_view text) {
  std::string bytes;
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view digits = text.substr(0, colon);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
      const int digit = hexDigit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<char>(value));
    if (colon == std::string_view::npos) return bytes;
    text.remove_prefix(colon + 1);
  }
}

struct Token {
  enum class Kind { kWord, kString, kOpen, kClose, kEnd };
  Kind kind;
  std::string text;  // a word as written, a string's bytes unescaped
};

// The tokens of dhclient's lease syntax: words, quoted strings, braces and
// semicolons; '#' starts a comment to the end of the line.
class LeaseTokens {
 public:
  explicit LeaseTokens(std::string_view text) : text_(text) {}

  // nullopt at the end of the text (an unterminated string ends there too).
  std::optional<Token> next() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++at_;
      } else if (c == '#') {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (c == '{') {
        ++at_;
        return Token{Token::Kind::kOpen, {}};
      } else if (c == '}') {
        ++at_;
        return Token{Token::Kind::kClose, {}};
      } else if (c == ';') {
        ++at_;
        return Token{Token::Kind::kEnd, {}};
      } else if (c == '"') {
        ++at_;
        return quoted();
      } else {
        const std::size_t start = at_;
        while (at_ < text_.size() && !isDelimiter(text_[at_])) ++at_;
        return Token{Token::Kind::kWord, std::string(text_.substr(start, at_ - start))};
      }
    }
    return std::nullopt;
  }

 private:
  static bool isDelimiter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '{' || c == '}' ||
           c == ';' || c == '"' || c == '#';
  }

  // After the opening quote: the string's bytes, with dhclient's escapes
  // (\t \r \n \b, \ooo octal, \xhh hex, else the character itself).
  std::optional<Token> quoted() {
    Token token{Token::Kind::kString, {}};
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return token;
      if (c != '\\') {
        token.text.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) break;
      const char escaped = text_[at_++];
      switch (escaped) {
        case 't': token.text.push_back('\t'); break;
        case 'r': token.text.push_back('\r'); break;
        case 'n': token.text.push_back('\n'); break;
        case 'b': token.text.push_back('\b'); break;
        case 'x': {
          int value = 0;
          int digits = 0;
          while (digits < 2 && at_ < text_.size() && hexDigit(text_[at_]) >= 0) {
            value = value * 16 + hexDigit(text_[at_++]);
            ++digits;
          }
          token.text.push_back(digits > 0 ? static_cast<char>(value) : 'x');
          break;
        }
        default:
          if (escaped >= '0' && escaped <= '7') {
            int value = escaped - '0';
            for (int digits = 1; digits < 3 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7';
                 ++digits) {
              value = value * 8 + (text_[at_++] - '0');
            }
            token.text.push_back(static_cast<char>(value & 0xff));
          } else {
            token.text.push_back(escaped);
          }
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// ---- dhcpcd ----

constexpr std::size_t kSnameOffset = 44;
constexpr std::size_t kSnameSize = 64;
constexpr std::size_t kFileOffset = 108;
constexpr std::size_t kFileSize = 128;
constexpr std::size_t kHeaderSize = 236;
constexpr std::uint8_t kMagicCookie[] = {99, 130, 83, 99};
constexpr std::uint8_t kPadOption = 0;
constexpr std::uint8_t kEndOption = 255;
constexpr std::uint8_t kVendorSpecificOption = 43;
constexpr std::uint8_t kOverloadOption = 52;
constexpr std::uint8_t kProxyAutoDiscoveryOption = 252;

// Appends the values of the vendor-specific and proxy auto-discovery
// options in `area` to `options` (an option sent in pieces is their
// concatenation), and notes option 52's value in `overload` when given. A
// truncated option ends the area.
void readOptionArea(std::string_view area, DhcpLeaseOptions& options, int* overload) {
  std::size_t at = 0;
  while (at < area.size()) {
    const auto code = static_cast<std::uint8_t>(area[at]);
    if (code == kPadOption) {
      ++at;
      continue;
    }
    if (code == kEndOption || at + 1 >= area.size()) return;
    const std::size_t length = static_cast<std::uint8_t>(area[at + 1]);
    if (length > area.size() - at - 2) return;
    const std::string_view value = area.substr(at + 2, length);
    if (code == kVendorSpecificOption) options.vendorSpecific.append(value);
    if (code == kProxyAutoDiscoveryOption) {
      if (!options.proxyAutoDiscovery) options.proxyAutoDiscovery.emplace();
      options.proxyAutoDiscovery->append(value);
    }
    if (code == kOverloadOption && overload && length == 1) {
      const int which = static_cast<std::uint8_t>(value[0]);
      if (which >= 1 && which <= 3) *overload = which;
    }
    at += 2 + length;
  }
}

// ---- files ----

struct LeaseFile {
  std::string bytes;
  timespec modified{};
};

// A regular file of at most kMaximumLeaseFileBytes; nullopt otherwise, or
// when it cannot be read.
std::optional<LeaseFile> readLeaseFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  LeaseFile file;
  struct stat status {};
  bool fits = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
              static_cast<std::uint64_t>(status.st_size) <= kMaximumLeaseFileBytes;
  if (fits) {
    file.modified = status.st_mtim;
    // One byte more than allowed, to tell a file that grew meanwhile.
    file.bytes.resize(kMaximumLeaseFileBytes + 1);
    std::size_t used = 0;
    while (used < file.bytes.size()) {
      const ssize_t got = ::read(fd, file.bytes.data() + used, file.bytes.size() - used);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fits = false;
      if (got <= 0) break;
      used += static_cast<std::size_t>(got);
    }
    file.bytes.resize(used);
    if (used > kMaximumLeaseFileBytes) fits = false;
  }
  ::close(fd);
  if (!fits) return std::nullopt;
  return file;
}

bool isLater(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string under(const std::string& root, std::string_view path) {
  std::string joined = root;
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  joined += path;
  return joined;
}

// dhcpcd's lease files of the interface: <name>.lease, and <name>-<ssid>.lease
// for each Wi-Fi network it joined; the newest is the one in use. A file
// named after another interface whose name begins "<name>-" is that one's.
std::optional<std::string> newestDhcpcdLease(const std::string& folder, std::string_view interfaceName) {
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return std::nullopt;
  constexpr std::string_view kSuffix = ".lease";
  // A lease folder holds a few files per interface; bound the walk anyway.
  constexpr int kMaximumEntries = 4096;
  std::optional<std::string> newest;
  timespec newestTime{};
  int entries = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (++entries > kMaximumEntries) break;
    const std::string_view name = entry->d_name;
    if (name.size() < interfaceName.size() + kSuffix.size() || !name.starts_with(interfaceName) ||
        !name.ends_with(kSuffix)) {
      continue;
    }
    const std::string_view rest =
        name.substr(interfaceName.size(), name.size() - interfaceName.size() - kSuffix.size());
    if (!rest.empty()) {
      if (rest.front() != '-' || rest.size() < 2) continue;
      const std::string stem(name.substr(0, name.size() - kSuffix.size()));
      if (isPlainInterfaceName(stem) && ::if_nametoindex(stem.c_str()) != 0) continue;
    }
    const std::string path = folder + "/" + std::string(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (!newest || isLater(status.st_mtim, newestTime)) {
      newest = path;
      newestTime = status.st_mtim;
    }
  }
  ::closedir(directory);
  return newest;
}

}  // namespace

// networkd keeps the options of the private range (224 to 254) as OPTION_<code>.
DhcpLeaseOptions networkdLeaseOptions(std::string_view text) {
  constexpr std::string_view kVendorKey = "VENDOR_SPECIFIC=";
  constexpr std::string_view kDiscoveryKey = "OPTION_252=";
  DhcpLeaseOptions options;
  bool vendorSeen = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.starts_with(kVendorKey) && !vendorSeen) {
      vendorSeen = true;
      options.vendorSpecific = bytesOfHexPairs(line.substr(kVendorKey.size())).value_or("");
    } else if (line.starts_with(kDiscoveryKey) && !options.proxyAutoDiscovery) {
      options.proxyAutoDiscovery = bytesOfHexPairs(line.substr(kDiscoveryKey.size()));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return options;
}

bool networkdLeaseSaysMetered(std::string_view text) { return holdsHint(networkdLeaseOptions(text).vendorSpecific); }

std::optional<DhcpLeaseOptions> dhclientLeaseOptions(std::string_view text, std::string_view interfaceName) {
  LeaseTokens tokens(text);
  std::optional<DhcpLeaseOptions> verdict;
  // Braces open so far; a lease block is one opened at the top level by a
  // statement starting "lease". Depth is counted, not recursed into.
  std::size_t depth = 0;
  bool inLease = false;
  std::vector<Token> statement;  // the current statement's first tokens
  std::size_t statementLength = 0;
  constexpr std::size_t kKeptTokens = 3;
  const auto endStatement = [&] {
    statement.clear();
    statementLength = 0;
  };
  std::optional<std::string> blockInterface;
  DhcpLeaseOptions blockOptions;

  while (auto token = tokens.next()) {
    switch (token->kind) {
      case Token::Kind::kWord:
      case Token::Kind::kString:
        if (statement.size() < kKeptTokens) statement.push_back(std::move(*token));
        ++statementLength;
        break;
      case Token::Kind::kOpen:
        if (depth == 0 && !statement.empty() && statement[0].kind == Token::Kind::kWord &&
            statement[0].text == "lease") {
          inLease = true;
          blockInterface.reset();
          blockOptions = {};
        }
        ++depth;
        endStatement();
        break;
      case Token::Kind::kEnd:
        if (inLease && depth == 1 && statementLength >= 2) {
          const Token& first = statement[0];
          const Token& second = statement[1];
          if (first.kind == Token::Kind::kWord && first.text == "interface" &&
              second.kind == Token::Kind::kString) {
            blockInterface = second.text;
          } else if (first.kind == Token::Kind::kWord && first.text == "option" && statementLength == 3 &&
                     second.kind == Token::Kind::kWord) {
            const Token& value = statement[2];
            const auto bytes = value.kind == Token::Kind::kString ? std::optional(value.text)
                                                                   : bytesOfColonHex(value.text);
            if (second.text == "vendor-encapsulated-options") {
              blockOptions.vendorSpecific = bytes.value_or("");
            } else if (second.text == "wpad" || second.text == "unknown-252") {
              // NetworkManager's dhclient configuration names option 252
              // "wpad"; a dhclient told nothing writes it by number.
              blockOptions.proxyAutoDiscovery = bytes;
            }
          }
        }
        endStatement();
        break;
      case Token::Kind::kClose:
        endStatement();
        if (depth == 0) break;  // a stray brace
        --depth;
        if (inLease && depth == 0) {
          inLease = false;
          if (blockInterface == interfaceName) verdict = blockOptions;
        }
        break;
    }
  }
  // A block cut short (being written, or a damaged file) does not count.
  return verdict;
}

std::optional<bool> dhclientLeasesSayMetered(std::string_view text, std::string_view interfaceName) {
  auto options = dhclientLeaseOptions(text, interfaceName);
  if (!options) return std::nullopt;
  return holdsHint(options->vendorSpecific);
}

DhcpLeaseOptions dhcpMessageOptions(std::string_view message) {
  DhcpLeaseOptions options;
  if (message.size() < kHeaderSize + sizeof kMagicCookie) return options;
  for (std::size_t i = 0; i < sizeof kMagicCookie; ++i) {
    if (static_cast<std::uint8_t>(message[kHeaderSize + i]) != kMagicCookie[i]) return options;
  }
  int overload = 0;
  readOptionArea(message.substr(kHeaderSize + sizeof kMagicCookie), options, &overload);
  // Options continue in `file`, then `sname`, when the server overloaded them.
  if (overload & 1) readOptionArea(message.substr(kFileOffset, kFileSize), options, nullptr);
  if (overload & 2) readOptionArea(message.substr(kSnameOffset, kSnameSize), options, nullptr);
  return options;
}

bool dhcpMessageSaysMetered(std::string_view message) { return holdsHint(dhcpMessageOptions(message).vendorSpecific); }

bool dhcpLeaseSaysMetered(std::string_view interfaceName, int interfaceIndex, const std::string& root) {
  auto options = dhcpLeaseOptions(interfaceName, interfaceIndex, root);
  return options && holdsHint(options->vendorSpecific);
}

std::optional<DhcpLeaseOptions> dhcpLeaseOptions(std::string_view interfaceName, int interfaceIndex,
                                                 const std::string& root) {
  if (!isPlainInterfaceName(interfaceName)) return std::nullopt;
  const std::string name(interfaceName);
  if (interfaceIndex > 0) {
    if (auto lease = readLeaseFile(under(root, "/run/systemd/netif/leases/" + std::to_string(interfaceIndex)))) {
      return networkdLeaseOptions(lease->bytes);
    }
  }
  // Files left by a client no longer in use stay behind; the newest lease wins.
  std::optional<DhcpLeaseOptions> verdict;
  timespec newest{};
  const auto consider = [&](const timespec& written, DhcpLeaseOptions options) {
    if (!verdict || isLater(written, newest)) {
      verdict = std::move(options);
      newest = written;
    }
  };
  // dhclient run for one interface (as ifupdown runs it) keeps a file of its
  // own; run for several, one shared file.
  const std::string dhclientFiles[] = {under(root, "/var/lib/dhcp/dhclient." + name + ".leases"),
                                       under(root, "/var/lib/dhcp/dhclient.leases")};
  for (const std::string& path : dhclientFiles) {
    auto lease = readLeaseFile(path);
    if (!lease) continue;
    if (auto options = dhclientLeaseOptions(lease->bytes, interfaceName)) {
      consider(lease->modified, std::move(*options));
      break;
    }
  }
  if (auto path = newestDhcpcdLease(under(root, "/var/lib/dhcpcd"), interfaceName)) {
    if (auto lease = readLeaseFile(*path)) consider(lease->modified, dhcpMessageOptions(lease->bytes));
  }
  return verdict;
}

}  // namespace platform::net
