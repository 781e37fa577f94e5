#pragma once

// What streams report to their clients and what state they are in; shared
// by the response read stream and the body input streams.

namespace platform::net {

// Event bits of a stream's client callback or delegate (the same numbers the
// engine's mask uses).
enum StreamEvent : unsigned {
  kStreamEventNone = 0,
  kStreamEventOpenCompleted = 1,
  kStreamEventHasBytesAvailable = 2,
  kStreamEventCanAcceptBytes = 4,  // never reported by a stream one reads
  kStreamEventErrorOccurred = 8,
  kStreamEventEndEncountered = 16,
};

enum class StreamStatus { kNotOpen, kOpening, kOpen, kReading, kAtEnd, kClosed, kError };

}  // namespace platform::net
