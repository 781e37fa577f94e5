#include "platform/base/property_list_date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace platform::base {
namespace {

// Seconds from the Unix epoch to 1 January 2001, the epoch of property-list dates.
constexpr std::int64_t kReferenceDateOffset = 978307200;
constexpr std::int64_t kMicrosPerSecond = 1000000;

// A binary list holding one array with one date: header, array, date, the
// offset table and the trailer (one-byte offsets and references).
constexpr std::size_t kArrayAt = 8;
constexpr std::size_t kDateAt = 10;
constexpr std::size_t kTableAt = 19;
constexpr std::size_t kOneDateListSize = kTableAt + 2 + 32;

std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double doubleOf(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The seconds since 2001 libplist writes for a date node, read back from a
// binary list of it alone.
std::optional<double> storedSeconds(plist_t node) {
  std::unique_ptr<void, decltype(&plist_free)> array(plist_new_array(), &plist_free);
  plist_array_append_item(array.get(), plist_copy(node));
  char* buffer = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(array.get(), &buffer, &length);
  std::unique_ptr<char, decltype(&plist_to_bin_free)> holder(buffer, &plist_to_bin_free);
  constexpr std::size_t kTrailer = 32;
  if (buffer == nullptr || length < 8 + kTrailer) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
  const std::uint8_t* trailer = bytes + length - kTrailer;
  auto bigEndian = [](const std::uint8_t* at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | at[i];
    return value;
  };
  const std::size_t offsetSize = trailer[6];
  const std::uint64_t objects = bigEndian(trailer + 8, 8);
  const std::uint64_t table = bigEndian(trailer + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || objects > 8 || table + objects * offsetSize > length - kTrailer) {
    return std::nullopt;
  }
  // The one object that is a date (the other is the array).
  for (std::uint64_t index = 0; index < objects; ++index) {
    const std::uint64_t at = bigEndian(bytes + table + index * offsetSize, offsetSize);
    if (at + 9 > table || bytes[at] != 0x33) continue;
    return doubleOf(bigEndian(bytes + at + 1, 8));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Date> dateOfPlistNode(plist_t node) {
  const auto seconds = storedSeconds(node);
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  // Whole seconds and the fraction apart: the fraction is exact, and so the
  // nearest microsecond is found however far the date lies.
  const double whole = std::floor(*seconds);
  constexpr double kClockSeconds = static_cast<double>(std::numeric_limits<Date::rep>::max() /
                                                       Date::period::den * Date::period::num);
  const double sinceEpoch = whole + static_cast<double>(kReferenceDateOffset);
  if (sinceEpoch < -kClockSeconds + 1 || sinceEpoch > kClockSeconds - 1) return std::nullopt;
  const auto micros = static_cast<std::int64_t>(std::llround((*seconds - whole) * kMicrosPerSecond));
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(static_cast<std::int64_t>(sinceEpoch)) +
                                                         std::chrono::microseconds(micros)));
}

plist_t newPlistDateNode(Date date) {
  const auto micros = std::chrono::floor<std::chrono::microseconds>(date.time_since_epoch()).count();
  const std::int64_t seconds = micros >= 0 ? micros / kMicrosPerSecond : -((-micros + kMicrosPerSecond - 1) / kMicrosPerSecond);
  const std::int64_t rest = micros - seconds * kMicrosPerSecond;
  const double sinceReference =
      static_cast<double>(seconds - kReferenceDateOffset) + static_cast<double>(rest) / kMicrosPerSecond;
  std::uint8_t list[kOneDateListSize] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xa1, 1, 0x33};
  const std::uint64_t bits = bitsOf(sinceReference);
  for (std::size_t i = 0; i < 8; ++i) list[kDateAt + 1 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  list[kTableAt] = kArrayAt;
  list[kTableAt + 1] = kDateAt;
  std::uint8_t* trailer = list + kTableAt + 2;
  trailer[6] = 1;            // offset size
  trailer[7] = 1;            // reference size
  trailer[15] = 2;           // objects
  trailer[31] = kTableAt;    // where the offset table starts
  plist_t array = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(list), sizeof list, &array);
  if (array == nullptr) return nullptr;
  plist_t node = plist_copy(plist_array_get_item(array, 0));
  plist_free(array);
  return node;
}

}  // namespace platform::base
