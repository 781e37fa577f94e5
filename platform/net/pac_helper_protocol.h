#pragma once

// What the proxy script helper process (pac_helper.h) and its parent say over
// their channel: frames of a 4-byte little-endian length and as many fields,
// each a 4-byte little-endian length and its bytes. The helper first sends
// one byte, kPacHelperReady, once it has set itself up; then each question
// frame (URL, own address, time budget, memory cap, script) gets one answer
// frame (error code, "0" for none; the answer or the error's text).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net::pac_helper {

inline constexpr char kPacHelperReady = 'R';
// A script is at most a megabyte or so: anything much larger is no frame of ours.
inline constexpr std::size_t kMaximumFrameBytes = 8u * 1024u * 1024u;

inline void appendLength(std::string& out, std::size_t length) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
}

inline std::size_t readLength(std::string_view bytes) {
  std::size_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return length;
}

inline std::string encodeFrame(const std::vector<std::string_view>& fields) {
  std::string payload;
  for (std::string_view field : fields) {
    appendLength(payload, field.size());
    payload.append(field);
  }
  std::string frame;
  appendLength(frame, payload.size());
  frame += payload;
  return frame;
}

// The length of the whole frame at the front of `bytes`, once its header is
// there; nullopt while it is not, or when the length is out of bounds
// (`*bad` set).
inline std::optional<std::size_t> frameLength(std::string_view bytes, bool* bad) {
  if (bytes.size() < 4) return std::nullopt;
  const std::size_t payload = readLength(bytes);
  if (payload > kMaximumFrameBytes) {
    *bad = true;
    return std::nullopt;
  }
  return payload + 4;
}

// The fields of one whole frame; nullopt when they do not fill it exactly.
inline std::optional<std::vector<std::string>> decodeFrame(std::string_view frame) {
  if (frame.size() < 4 || readLength(frame) != frame.size() - 4) return std::nullopt;
  std::string_view rest = frame.substr(4);
  std::vector<std::string> fields;
  while (!rest.empty()) {
    if (rest.size() < 4) return std::nullopt;
    const std::size_t length = readLength(rest);
    if (length > rest.size() - 4) return std::nullopt;
    fields.emplace_back(rest.substr(4, length));
    rest.remove_prefix(4 + length);
  }
  return fields;
}

}  // namespace platform::net::pac_helper
