/*
 * Base64 with the standard alphabet. Encoding packs each 3 bytes into four 6-bit indices and pads
 * the tail with "=". The lenient decoder accumulates 6-bit values and skips any other character.
 * The strict decoder strips line breaks and checks length, padding and characters; it then decodes
 * leniently and re-encodes to reject input that is not canonical.
 */
#include "platform/base/base64.h"

namespace platform::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet: the index of c, or -1 for any other character, including "=".
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes, std::size_t wrapWidth) {
  // Rounded down to a multiple of 4, so breaks fall only after whole groups. For example, 76 stays
  // 76, 10 becomes 8, and anything below 4 means no wrapping.
  const std::size_t lineLength = wrapWidth >= 4 ? wrapWidth / 4 * 4 : 0;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4 + (lineLength ? bytes.size() / lineLength * 2 : 0));
  std::size_t lineUsed = 0;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    lineUsed += 4;
    if (lineLength && lineUsed == lineLength) {
      out += "\r\n";
      lineUsed = 0;
    }
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=". For example, the single byte 0x4D encodes as "TQ==".
    std::uint32_t v = bytes[i] << 16;
    if (left == 2) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64Encode(std::string_view bytes, std::size_t wrapWidth) {
  return base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, wrapWidth);
}

std::vector<std::uint8_t> base64DecodeLenient(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  int count = 0;
  for (char c : text) {
    const int value = sextet(c);
    if (value < 0) continue;
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(accumulator >> 16));
      out.push_back(static_cast<std::uint8_t>(accumulator >> 8));
      out.push_back(static_cast<std::uint8_t>(accumulator));
      accumulator = 0;
      count = 0;
    }
  }
  // Leftover groups hold 12 or 18 bits; dropping the 4 or 2 unused bits gives 1 or 2 bytes. For
  // example, "TQ" gives 0x4D0 >> 4 = 0x4D.
  if (count == 2) {
    out.push_back(static_cast<std::uint8_t>(accumulator >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(accumulator >> 10));
    out.push_back(static_cast<std::uint8_t>(accumulator >> 2));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only CRLF pairs and lone LFs are removed; a lone CR is kept and then fails the character
    // check.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (text[i] == '\n') continue;
    compact += text[i];
  }
  // With line breaks removed, the text must be whole 4-character groups, so unpadded text is
  // rejected; empty text passes and decodes to no bytes.
  if (compact.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!compact.empty() && compact.back() == '=') ++padding;
  if (compact.size() >= 2 && compact[compact.size() - 2] == '=') ++padding;
  // "=" is allowed only as one or two final characters; anywhere else, sextet rejects it.
  for (std::size_t i = 0; i < compact.size() - padding; ++i) {
    if (sextet(compact[i]) < 0) return std::nullopt;
  }
  // Unused bits of the last group must be zero for the text to be canonical.
  auto decoded = base64DecodeLenient(compact);
  // Re-encoding exposes nonzero unused bits. "TR==" also decodes to 0x4D but encodes back as
  // "TQ==", so it is rejected; unpadded text has no unused bits to check.
  if (padding > 0 && base64Encode(decoded) != compact) return std::nullopt;
  return decoded;
}

}  // namespace platform::base
