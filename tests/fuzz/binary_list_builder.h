#pragma once

// Binary property lists built byte by byte, for the tests that pin down what
// the reader refuses: lists no writer would make. Any thread.

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace courier::fuzz {

// A binary property list of the given encoded objects, the first one the
// root (one-byte offsets and references: all but the last object must start
// in the first 256 bytes, and there are at most 255 objects).
inline platform::base::Bytes binaryList(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::string offsets;
  for (const auto& object : objects) {
    offsets += static_cast<char>(out.size());
    out += object;
  }
  const std::uint64_t table = out.size();
  out += offsets;
  out += std::string(6, '\0') + '\x01' + '\x01';
  out += std::string(7, '\0') + static_cast<char>(objects.size());
  out += std::string(8, '\0');
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(table >> shift);
  return platform::base::Bytes(out.begin(), out.end());
}

// Arrays each holding the next one twice, `levels` deep, over one string
// (of `textBytes` ASCII letters): a few bytes that expand to 2^levels strings.
// With `danglingAfter`, the root holds that subtree and then a reference past
// the object table, which a reader building as it goes meets only once it
// has built the whole subtree.
inline platform::base::Bytes doublingList(int levels, std::uint16_t textBytes = 1, bool danglingAfter = false) {
  std::vector<std::string> objects;
  const int first = danglingAfter ? 1 : 0;
  if (danglingAfter) objects.push_back(std::string("\xa2\x01") + '\xf0');
  for (int level = 0; level < levels; ++level) {
    const char next = static_cast<char>(first + level + 1);
    objects.push_back(std::string("\xa2") + next + next);
  }
  std::string text = textBytes < 15 ? std::string(1, static_cast<char>(0x50 | textBytes))
                                    : std::string("\x5f\x11") + static_cast<char>(textBytes >> 8) +
                                          static_cast<char>(textBytes & 0xff);
  objects.push_back(text + std::string(textBytes, 'x'));
  return binaryList(objects);
}

// The process's peak resident size so far, in bytes. A read that must stay
// small is checked by how far it moves this, not by how long it takes.
inline std::uint64_t peakResidentBytes() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// More than any refused read needs, far less than a shared subtree of 20
// levels costs once built.
inline constexpr std::uint64_t kRefusalPeakGrowth = 64u * 1024 * 1024;

}  // namespace courier::fuzz
