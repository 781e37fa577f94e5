/*
 * Turns a proxy auto-configuration script into an ordered proxy list. proxiesFromPacScript runs
 * the script through evaluatePacScript and hands the answer text to parsePacResult; whenever
 * evaluation fails or nothing in the answer is usable, it returns one direct entry and an error.
 */
#include "platform/net/pac_script.h"

#include "platform/base/strings.h"

namespace platform::net {

// Items are read left to right and kept in that order, and keywords are uppercased first. For an
// https URL, "proxy a:8080; FTP b:21;; DIRECT" gives an HTTPS entry for a:8080 and then direct;
// the FTP item and the empty one are skipped.
std::optional<std::vector<ProxyEntry>> parsePacResult(std::string_view text, bool httpsUrl) {
  std::vector<ProxyEntry> out;
  for (const std::string& item : base::split(text, ";")) {
    const std::string trimmed = base::trimWhitespace(item);
    if (trimmed.empty()) continue;
    const size_t space = trimmed.find_first_of(" \t");
    const std::string keyword = base::asciiToUpper(trimmed.substr(0, space));
    const std::string target = space == std::string::npos ? std::string() : base::trimWhitespace(trimmed.substr(space));
    if (keyword == "DIRECT") {
      out.push_back(ProxyEntry::direct());
      continue;
    }
    std::string scheme;
    if (keyword == "PROXY" || keyword == "HTTP") scheme = "http";
    else if (keyword == "SOCKS4") scheme = "socks4";
    else if (keyword == "SOCKS" || keyword == "SOCKS5") scheme = "socks";
    else continue;
    // host:port only; anything looking like a URL or path is not a proxy.
    if (target.empty() || target.find_first_of("/@ \t") != std::string::npos) continue;
    auto entry = proxyEntryFromUrlText(scheme + "://" + target);
    if (!entry) continue;
    if (httpsUrl && entry->type == kProxyTypeHTTP) entry->type = std::string(kProxyTypeHTTPS);
    out.push_back(std::move(*entry));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

PacResult proxiesFromPacScript(std::string_view script, const base::Url& url, const PacOptions& options) {
  PacEvaluation evaluation = evaluatePacScript(script, url, options);
  PacResult result;
  if (!evaluation.error) {
    if (auto proxies = parsePacResult(evaluation.answer, url.scheme() == "https")) {
      result.proxies = std::move(*proxies);
      return result;
    }
    // A script that ran but answered only junk is reported as an error too, so the caller gets one
    // direct entry plus a reason.
    evaluation.error = pacError(kPacResultUnreadable, "FindProxyForURL answered no usable proxy");
  }
  result.proxies.push_back(ProxyEntry::direct());
  result.error = std::move(evaluation.error);
  return result;
}

}  // namespace platform::net
