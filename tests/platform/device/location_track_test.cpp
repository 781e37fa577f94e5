// Recorded tracks: NMEA and GPX read into timelines (bad lines named and
// skipped), and played at their recorded pace on the test clock through a
// location manager.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/device/location_manager.h"
#include "platform/device/location_sources.h"
#include "platform/device/location_track.h"
#include "platform/threads/clock.h"
#include "platform/threads/run_loop.h"
#include "tests/support/temp_dir.h"

namespace platform::device {
namespace {

using courier::testing::TempDir;

// "$" + body + "*" + checksum.
std::string sentence(const std::string& body) {
  // The checksum is the XOR of every byte between "$" and "*", so callers pass the body without
  // either mark. The result ends in CRLF, as NMEA lines do.
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  // This gives two uppercase hex digits, zero-padded, so a sum below 16 still prints two digits.
  // An XOR of bytes stays at most 255, so eight bytes hold the star, both digits and the
  // terminator.
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail + "\r\n";
}

// Casts each enum value once, so expectations compare it with the int64 that code() is compared
// against.
std::int64_t code(LocationTrackErrorCode c) { return static_cast<std::int64_t>(c); }

// RMC and GGA carrying the same time merge into one fix, and the HDT after them attaches to it.
// The RMC with status V yields no event, which leaves two. Coordinates are given as degrees and
// minutes: 3954.6888 is 39 + 54.6888/60 = 39.91148, and 11624.3528 is 116 + 24.3528/60 =
// 116.40588.
TEST(NmeaTrack, FixesMergeRmcAndGgaAndHeadingsFollow) {
  const std::string log = sentence("GPRMC,080000.00,A,3954.6888,N,11624.3528,E,10.0,90.0,010524,,,A") +
                          sentence("GPGGA,080000.00,3954.6888,N,11624.3528,E,1,08,1.2,48.5,M,-8.0,M,,") +
                          sentence("GPHDT,91.5,T") +
                          sentence("GNRMC,080002.00,A,3954.6900,S,11624.3600,W,0.0,,010524,,,A") +
                          sentence("GPRMC,080004.00,V,,,,,,,010524,,,N");  // receiver warning: no fix
  Track track = parseNmeaTrack(log);
  EXPECT_TRUE(track.problems.empty());
  ASSERT_EQ(track.events.size(), 2u);
  const Location& first = *track.events[0].location;
  EXPECT_NEAR(first.coordinate.latitude, 39.91148, 1e-5);
  EXPECT_NEAR(first.coordinate.longitude, 116.40588, 1e-5);
  EXPECT_DOUBLE_EQ(first.altitude, 48.5);
  // Horizontal accuracy is HDOP times five here: 1.2 × 5 = 6.0.
  EXPECT_DOUBLE_EQ(first.horizontalAccuracy, 6.0);  // HDOP 1.2
  // Speed arrives in knots and is stored in metres per second: 10 × 0.514444 = 5.14444.
  EXPECT_NEAR(first.speed, 5.14444, 1e-4);
  EXPECT_DOUBLE_EQ(first.course, 90.0);
  // The RMC date field and time field together give this Unix time in UTC.
  EXPECT_DOUBLE_EQ(base::timeIntervalSince1970(first.timestamp), 1714550400.0);
  ASSERT_TRUE(track.events[0].heading);
  EXPECT_DOUBLE_EQ(track.events[0].heading->trueHeading, 91.5);
  // Offsets count seconds from the first fix: 080002 minus 080000 is 2.
  EXPECT_DOUBLE_EQ(track.events[1].offset, 2.0);
  // The S and W hemispheres make the signs negative, and the GN talker is accepted like GP.
  EXPECT_LT(track.events[1].location->coordinate.latitude, 0);
  EXPECT_LT(track.events[1].location->coordinate.longitude, 0);
  EXPECT_LT(track.events[1].location->course, 0);  // empty course: unknown
}

TEST(NmeaTrack, BadLinesAreNamedAndSkipped) {
  const std::string good = sentence("GPRMC,080000,A,3954.6888,N,11624.3528,E,0.0,0.0,010524,,,A");
  std::string corrupted = sentence("GPRMC,080001,A,3954.6888,N,11624.3528,E,0.0,0.0,010524,,,A");
  // Changing a time digit after the checksum was computed leaves a well-formed sentence whose
  // checksum no longer matches.
  corrupted[10] = '9';
  struct Case {
    const char* name;
    std::string line;
    LocationTrackErrorCode expected;
  } cases[] = {
      {"cut mid-sentence", "$GPRMC,080001,A,3954.68", LocationTrackErrorCode::TruncatedLine},
      {"cut in the checksum", "$GPRMC,080001,A,3954.6888,N,11624.3528,E,0.0,0.0,010524,,,A*4", LocationTrackErrorCode::TruncatedLine},
      {"too few fields", sentence("GPRMC,080001,A,3954.6888,N"), LocationTrackErrorCode::TruncatedLine},
      {"checksum mismatch", corrupted, LocationTrackErrorCode::BadChecksum},
      {"latitude beyond 90", sentence("GPRMC,080001,A,9154.6888,N,11624.3528,E,0.0,0.0,010524,,,A"), LocationTrackErrorCode::InvalidValue},
      {"minutes beyond 60", sentence("GPGGA,080001,3975.0000,N,11624.3528,E,1,08,1.0,1.0,M,,M,,"), LocationTrackErrorCode::InvalidValue},
      {"not NMEA", "garbage\n", LocationTrackErrorCode::InvalidValue},
  };
  for (const auto& c : cases) {
    Track track = parseNmeaTrack(good + c.line + "\n" + good);
    ASSERT_EQ(track.problems.size(), 1u) << c.name;
    EXPECT_EQ(track.problems[0].domain(), LocationTrackErrorDomain) << c.name;
    EXPECT_EQ(track.problems[0].code(), code(c.expected)) << c.name;
    EXPECT_NE(track.problems[0].localizedDescription().find("line 2"), std::string::npos) << c.name;
    EXPECT_EQ(track.events.size(), 1u) << c.name;  // the good fix (twice the same time) stays
  }
}

// Offsets never go negative. A fix stamped earlier than the one before is held at offset 0, so
// playback never runs backwards. Later fixes keep their distance from the first: 12 − 10 = 2 s.
TEST(NmeaTrack, AClockSteppingBackNeverPlaysBackwards) {
  Track track = parseNmeaTrack(sentence("GPGGA,080010,3954.6888,N,11624.3528,E,1,08,1.0,1.0,M,,M,,") +
                               sentence("GPGGA,080005,3954.7000,N,11624.3528,E,1,08,1.0,1.0,M,,M,,") +
                               sentence("GPGGA,080012,3954.8000,N,11624.3528,E,1,08,1.0,1.0,M,,M,,"));
  ASSERT_EQ(track.events.size(), 3u);
  EXPECT_DOUBLE_EQ(track.events[1].offset, 0.0);  // follows at once
  EXPECT_DOUBLE_EQ(track.events[2].offset, 2.0);
}

// Zone offsets are converted to UTC, so 16:00:05+08:00 is 08:00:05Z, 5 s after the first point.
// The point with lat 999 is reported as InvalidValue and dropped, leaving three of four.
TEST(GpxTrack, PointsWithTimesAndDamagedFiles) {
  const std::string gpx = R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>
  <trkpt lat="39.9" lon="116.4"><ele>44.0</ele><time>2024-05-01T08:00:00Z</time></trkpt>
  <trkpt lat="39.91" lon="116.41"><time>2024-05-01T16:00:05+08:00</time><speed>3.5</speed></trkpt>
  <trkpt lat="999" lon="116.41"><time>2024-05-01T08:00:06Z</time></trkpt>
  <trkpt lat="39.92" lon="116.42"><time>2024-05-01T08:00:07.5Z</time></trkpt>
</trkseg></trk></gpx>)";
  Track track = parseGpxTrack(gpx);
  ASSERT_EQ(track.events.size(), 3u);
  ASSERT_EQ(track.problems.size(), 1u);
  EXPECT_EQ(track.problems[0].code(), code(LocationTrackErrorCode::InvalidValue));
  EXPECT_DOUBLE_EQ(track.events[0].location->altitude, 44.0);
  EXPECT_DOUBLE_EQ(track.events[1].offset, 5.0);  // +08:00 is the same instant plus 5 s
  EXPECT_DOUBLE_EQ(track.events[1].location->speed, 3.5);
  EXPECT_DOUBLE_EQ(track.events[2].offset, 7.5);

  // Cutting at the last point's time leaves the document unterminated. The two valid points before
  // it stay, and the truncation is the last problem, after the InvalidValue for lat 999.
  Track cut = parseGpxTrack(gpx.substr(0, gpx.find("<time>2024-05-01T08:00:07")));
  EXPECT_EQ(cut.events.size(), 2u);
  ASSERT_FALSE(cut.problems.empty());
  EXPECT_EQ(cut.problems.back().code(), code(LocationTrackErrorCode::TruncatedLine));

  // Nested entities (the start of a billion laughs) are refused, never
  // expanded.
  Track bomb = parseGpxTrack(R"(<?xml version="1.0"?><!DOCTYPE gpx [<!ENTITY a "aaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>
<gpx><trk><trkseg><trkpt lat="1" lon="2"><time>&c;</time></trkpt></trkseg></trk></gpx>)");
  // A DOCTYPE with entities fails the whole file with one Unreadable problem and no events, not
  // with per-point problems.
  EXPECT_TRUE(bomb.events.empty());
  ASSERT_EQ(bomb.problems.size(), 1u);
  EXPECT_EQ(bomb.problems[0].code(), code(LocationTrackErrorCode::Unreadable));
}

// readTrackFile returns an error instead of a Track in two cases: when the file cannot be opened
// (Unreadable), or when no fix survives parsing (NoFixes), as with a single cut RMC line.
TEST(TrackFile, UnreadableOrEmptyFilesAreNamed) {
  TempDir dir("courier-track");
  auto missing = readTrackFile(dir.file("none.nmea"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), code(LocationTrackErrorCode::Unreadable));
  auto empty = readTrackFile(dir.writeFile("cut.nmea", "$GPRMC,0800"));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().code(), code(LocationTrackErrorCode::NoFixes));
  // A route point counts as a fix, the empty waypoint adds nothing, and whitespace before the root
  // element still parses.
  auto gpx = readTrackFile(dir.writeFile("one.gpx", "\n  <gpx><wpt/><rte><rtept lat=\"1\" lon=\"2\"/></rte></gpx>"));
  ASSERT_TRUE(gpx.ok()) << gpx.error().description();
  EXPECT_EQ(gpx->events.size(), 1u);
}

// Records every delegate callback in arrival order, so the test can count deliveries after each
// clock step.
struct Positions : LocationManagerDelegate {
  std::vector<Location> seen;
  std::vector<Heading> headings;
  std::vector<base::Error> errors;
  void locationManagerDidUpdateToLocation(LocationManager&, const Location& l, const std::optional<Location>&) override {
    seen.push_back(l);
  }
  void locationManagerDidUpdateHeading(LocationManager&, const Heading& h) override { headings.push_back(h); }
  void locationManagerDidFailWithError(LocationManager&, const base::Error& e) override { errors.push_back(e); }
};

// The fixes in this file sit at offsets 0, 1 and 11 s. The third one's time wraps from 235959 to
// 000009 with the date field rolled to the next day, so it counts as 10 s later, not nearly a day
// earlier. The cut last line surfaces as a delegate error.
TEST(TrackPlayer, PlaysAtTheRecordedPaceOnTheTestClock) {
  threads::ScopedTestClock clock;
  TempDir dir("courier-track");
  const std::string path = dir.writeFile(
      "drive.nmea", sentence("GPRMC,235958,A,3954.6888,N,11624.3528,E,0.0,0.0,311224,,,A") + sentence("GPHDT,45.0,T") +
                        sentence("GPRMC,235959,A,3954.7000,N,11624.3528,E,0.0,0.0,311224,,,A") +
                        sentence("GPRMC,000009,A,3954.8000,N,11624.3528,E,0.0,0.0,010125,,,A") + "$GPRMC,0000");
  ::setenv("COURIER_LOCATION_FILE", path.c_str(), 1);
  Positions delegate;
  // The variable is set only around create(), so the manager picks its track source at creation
  // and no later test sees the setting.
  auto manager = LocationManager::create();
  ::unsetenv("COURIER_LOCATION_FILE");
  manager->setDelegate(&delegate);
  ASSERT_TRUE(manager->headingAvailable());
  manager->startUpdatingLocation();
  manager->startUpdatingHeading();
  auto& main = threads::RunLoop::main();
  // Running until idle delivers what is due at offset 0 without moving the test clock.
  main.runUntilIdle();
  ASSERT_EQ(delegate.seen.size(), 1u);  // the first record at once
  ASSERT_EQ(delegate.headings.size(), 1u);
  ASSERT_EQ(delegate.errors.size(), 1u);  // the cut last line, named
  EXPECT_EQ(delegate.errors[0].code(), code(LocationTrackErrorCode::TruncatedLine));

  // 0.9 s falls short of the second fix's 1 s offset; the next 0.1 reaches it exactly.
  clock->advance(0.9);
  main.runUntilIdle();
  EXPECT_EQ(delegate.seen.size(), 1u);
  clock->advance(0.1);
  main.runUntilIdle();
  EXPECT_EQ(delegate.seen.size(), 2u);
  clock->advance(10.0);  // past midnight into the new year: ten seconds later
  main.runUntilIdle();
  ASSERT_EQ(delegate.seen.size(), 3u);
  // 39 + 54.8/60 = 39.9133, the third fix's latitude.
  EXPECT_NEAR(delegate.seen[2].coordinate.latitude, 39.9133, 1e-4);

  manager->stopUpdatingLocation();
  manager->stopUpdatingHeading();
}

}  // namespace
}  // namespace platform::device
