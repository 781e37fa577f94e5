#include "platform/ui/content_views/web/web_page_charset.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "platform/base/encoding.h"
#include "platform/base/strings.h"

namespace platform::ui {

namespace {

using base::Encoding;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Browsers look for a <meta> declaration in the first kilobyte; pages with
// long heads put it later, so look a little further.
constexpr std::size_t kMetaSniffBytes = 4096;

// Labels that pages use for a narrower set than they really write in (the
// way browsers read them): GB2312 pages carry GBK characters, Latin 1 pages
// carry Windows-1252 quotes.
Encoding widenedEncoding(Encoding encoding) {
  switch (encoding) {
    case Encoding::GB2312:
      return Encoding::GBK;
    case Encoding::ISOLatin1:
    case Encoding::ASCII:
      return Encoding::WindowsCP1252;
    default:
      return encoding;
  }
}

std::optional<Encoding> knownEncoding(std::string_view name) {
  std::string trimmed(name);
  trimmed.erase(std::remove_if(trimmed.begin(), trimmed.end(),
                               [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; }),
                trimmed.end());
  if (trimmed.empty()) return std::nullopt;
  if (auto encoding = base::encodingFromIanaCharsetName(trimmed)) return widenedEncoding(*encoding);
  return std::nullopt;
}

bool isWideEncoding(Encoding encoding) {
  switch (encoding) {
    case Encoding::UTF16:
    case Encoding::UTF16BE:
    case Encoding::UTF16LE:
    case Encoding::UTF32:
    case Encoding::UTF32BE:
    case Encoding::UTF32LE:
      return true;
    default:
      return false;
  }
}

// Decodes a stretch the converter refused as a whole, one character at a
// time: at each byte the shortest sequence that decodes is taken, and a
// byte that starts none becomes U+FFFD.
std::string decodeCharacterByCharacter(std::string_view bytes, Encoding encoding) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    bool taken = false;
    for (std::size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
      if (auto text = base::decodeText(bytes.substr(i, length), encoding)) {
        out += *text;
        i += length;
        taken = true;
        break;
      }
    }
    if (!taken) {
      out.append(kReplacement);
      ++i;
    }
  }
  return out;
}

// UTF-16 in the given byte order, a unit at a time: a surrogate without
// its partner and an odd last byte become U+FFFD, and nothing else is lost.
std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  const auto unitAt = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8) | b : (b << 8) | a;
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const std::uint32_t unit = unitAt(i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      base::appendUtf8(out, unit);
      continue;
    }
    if (unit <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        base::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    out.append(kReplacement);
  }
  if (i < bytes.size()) out.append(kReplacement);
  return out;
}

// UTF-32 in the given byte order, four bytes at a time.
std::string decodeUtf32(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    std::uint32_t cp = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      cp |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])) << (bigEndian ? 24 - 8 * k : 8 * k);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.append(kReplacement);
    } else {
      base::appendUtf8(out, cp);
    }
  }
  if (i < bytes.size()) out.append(kReplacement);
  return out;
}

std::string decodeLeniently(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::UTF8:
      return base::utf8WithReplacements(bytes);
    // Without a byte order mark, UTF-16 and UTF-32 are big-endian.
    case Encoding::UTF16:
    case Encoding::UTF16BE:
      return decodeUtf16(bytes, true);
    case Encoding::UTF16LE:
      return decodeUtf16(bytes, false);
    case Encoding::UTF32:
    case Encoding::UTF32BE:
      return decodeUtf32(bytes, true);
    case Encoding::UTF32LE:
      return decodeUtf32(bytes, false);
    default:
      break;
  }
  if (auto whole = base::decodeText(bytes, encoding)) return std::move(*whole);
  // In the byte encodings a line feed is never part of another character,
  // so only the lines holding a bad byte need the slow road.
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  std::size_t from = 0;
  while (from < bytes.size()) {
    std::size_t end = bytes.find('\n', from);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view line = bytes.substr(from, end - from);
    if (auto text = base::decodeText(line, encoding)) {
      out += *text;
    } else {
      out += decodeCharacterByCharacter(line, encoding);
    }
    from = end;
  }
  return out;
}

}  // namespace

std::string declaredMetaCharset(std::string_view bytes) {
  const std::string head = base::asciiToLower(bytes.substr(0, std::min(bytes.size(), kMetaSniffBytes)));
  std::size_t at = 0;
  while ((at = head.find("<meta", at)) != std::string::npos) {
    const std::size_t close = head.find('>', at);
    const std::string_view tag =
        std::string_view(head).substr(at, close == std::string::npos ? std::string::npos : close - at);
    at += 5;
    std::size_t key = tag.find("charset");
    if (key == std::string_view::npos) continue;
    key += 7;
    while (key < tag.size() && (tag[key] == ' ' || tag[key] == '\t')) ++key;
    if (key >= tag.size() || tag[key] != '=') continue;
    ++key;
    while (key < tag.size() && (tag[key] == ' ' || tag[key] == '\t' || tag[key] == '"' || tag[key] == '\'')) ++key;
    std::size_t end = key;
    while (end < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[end])) || tag[end] == '-' ||
                                tag[end] == '_' || tag[end] == '.' || tag[end] == ':')) {
      ++end;
    }
    if (end > key) return std::string(tag.substr(key, end - key));
  }
  return {};
}

WebPageText decodeWebPage(std::string_view bytes, std::string_view headerCharset) {
  // A byte order mark says more than any label.
  if (bytes.starts_with("\xEF\xBB\xBF")) return {base::utf8WithReplacements(bytes.substr(3)), "utf-8"};
  if (bytes.starts_with("\xFE\xFF")) return {decodeUtf16(bytes.substr(2), true), "utf-16"};
  if (bytes.starts_with("\xFF\xFE")) return {decodeUtf16(bytes.substr(2), false), "utf-16"};
  std::optional<Encoding> encoding = knownEncoding(headerCharset);
  if (!encoding) {
    encoding = knownEncoding(declaredMetaCharset(bytes));
    // A declaration readable as ASCII cannot be in UTF-16 or UTF-32.
    if (encoding && isWideEncoding(*encoding)) encoding = Encoding::UTF8;
  }
  if (!encoding) encoding = Encoding::UTF8;
  return {decodeLeniently(bytes, *encoding), base::ianaCharsetName(*encoding)};
}

}  // namespace platform::ui
