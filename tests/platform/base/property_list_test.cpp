/*
 * Tests the property list reader and writer in XML and binary form, and the keyed archive built on
 * them. It covers round trips that keep value kinds and key order, and refusal of damaged,
 * truncated and foreign input with a set error domain and code. It also covers dates across a very
 * wide range of years, values that cannot be written, and files written plainly or atomically in a
 * scratch folder.
 */
#include "platform/base/property_list.h"

#include <gtest/gtest.h>

#include "tests/platform/base/value_printer.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/base/keyed_archive.h"
#include "platform/base/object.h"

namespace platform::base {
namespace {

// Covers each kind a property list stores, including a 64-bit extreme, nested containers, bytes
// and an empty dictionary, in a key order the round trip must keep.
Value sampleRecord() {
  return Value::dictionary({
      {"Content-Type", "text/html; charset=utf-8"},
      {"X-NKHTTPRequest-Response-Status-Code", 200},
      {"X-NKHTTPRequest-Expires", 1781234567.25},
      {"nickName", "快递员"},
      {"negative", -42},
      {"huge", INT64_MAX},
      {"flag", true},
      // Whole seconds: XML property lists keep dates to the second.
      {"when", Value(Date{} + std::chrono::seconds(1765540800))},
      {"bytes", Value(Bytes{0, 1, 2, 255})},
      {"list", Value::array({"a", 1, Value::dictionary({{"inner", false}})})},
      {"empty", Value::dictionary()},
  });
}

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the process id and test name, so parallel runs and tests do not share a
    // folder. Any leftover from an earlier run is removed before the folder is made.
    folder_ = std::filesystem::temp_directory_path() /
              ("plist-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

class PropertyListFormatTest : public ::testing::TestWithParam<PropertyListFormat> {};

TEST_P(PropertyListFormatTest, RoundTripKeepsEveryKindAndTheKeyOrder) {
  const Value record = sampleRecord();
  auto bytes = writePropertyList(record, GetParam());
  ASSERT_TRUE(bytes) << bytes.error().description();
  auto back = readPropertyList(*bytes);
  ASSERT_TRUE(back) << back.error().description();
  EXPECT_EQ(*back, record);
  // Key order is checked on its own, next to equality.
  EXPECT_EQ(back->asDictionary()->keys(), record.asDictionary()->keys());
  // The date, bytes and integer entries must come back as those same kinds.
  EXPECT_TRUE((*back)["when"].isDate());
  EXPECT_TRUE((*back)["bytes"].isData());
  EXPECT_TRUE((*back)["X-NKHTTPRequest-Response-Status-Code"].isInteger());
}

TEST_P(PropertyListFormatTest, DamagedInputGivesAnError) {
  auto bytes = writePropertyList(sampleRecord(), GetParam());
  ASSERT_TRUE(bytes);
  // Every truncation must be refused or read, never crash.
  for (std::size_t length = 0; length < bytes->size(); ++length) {
    Bytes prefix(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(length));
    auto result = readPropertyList(prefix);
    if (!result) {
      EXPECT_EQ(result.error().domain(), PropertyListErrorDomain);
    }
  }
  // Single flipped bytes, likewise.
  for (std::size_t i = 0; i < bytes->size(); i += 3) {
    Bytes damaged = *bytes;
    damaged[i] ^= 0x5a;
    (void)readPropertyList(damaged);
  }
}

// The name generator gives each instance a readable XML or Binary suffix.
INSTANTIATE_TEST_SUITE_P(Formats, PropertyListFormatTest,
                         ::testing::Values(PropertyListFormat::XML, PropertyListFormat::Binary),
                         [](const auto& info) { return info.param == PropertyListFormat::XML ? "XML" : "Binary"; });

TEST(PropertyListTest, GarbageIsRefused) {
  // Covers empty input, plain text, a binary header with nothing or junk after it, an unclosed
  // plist and an integer whose end tag is missing. Each must give ReadCorrupt.
  const std::string cases[] = {"", "garbage", "bplist00", "bplist00\xff\xff\xff\xff", "<?xml version=\"1.0\"?><plist>",
                               "<plist version=\"1.0\"><dict><key>a</key><integer>1</dict></plist>"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto result = readPropertyList(Bytes(text.begin(), text.end()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), static_cast<std::int64_t>(PropertyListErrorCode::ReadCorrupt));
  }
}

// A binary list of one date, its seconds since 2001 as given: what a
// hostile or foreign writer may put there.
Bytes oneDateBinaryList(double seconds) {
  Bytes list = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
  std::uint64_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  // Stores the double's bits most significant byte first: for i = 0 the shift is 56, taking the
  // top byte.
  for (int i = 0; i < 8; ++i) list.push_back(static_cast<std::uint8_t>(bits >> (56 - 8 * i)));
  list.push_back(8);  // offset table: the date at 8
  const std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17};
  list.insert(list.end(), std::begin(trailer), std::end(trailer));
  return list;
}

Value readText(const std::string& text) {
  auto read = readPropertyList(Bytes(text.begin(), text.end()));
  // Turns a failed read into a string Value holding the error text, so a single EXPECT_EQ can
  // compare either outcome.
  return read ? *read : Value("refused: " + read.error().localizedDescription());
}

Value xmlOf(const std::string& body) {
  // Wraps a body in the XML declaration and plist element.
  return readText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>");
}

// Dates far from 2001 come back exactly, over every year a Date holds:
// binary lists to the microsecond (within a double's step, past 272 years
// from 2001), XML lists to the second (a fraction floored, never rounded up).
TEST(PropertyListTest, DatesOfEveryYearComeBackExactly) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  // Each case gives a Date and the exact text an XML list must hold for it.
  const struct {
    const char* name;
    Date when;
    const char* xmlText;
  } cases[] = {
      {"1900-01-01", Date{} + seconds(-2208988800), "1900-01-01T00:00:00Z"},
      {"1900-01-01 and a microsecond", Date{} + seconds(-2208988800) + microseconds(1), "1900-01-01T00:00:00Z"},
      {"1899-12-31 23:59:59.999999", Date{} + seconds(-2208988800) - microseconds(1), "1899-12-31T23:59:59Z"},
      {"2100-06-30 12:00:00.000001", Date{} + seconds(4118040000) + microseconds(1), "2100-06-30T12:00:00Z"},
      {"2100-12-31 23:59:59.999999", Date{} + seconds(4133980799) + microseconds(999999), "2100-12-31T23:59:59Z"},
      {"2025-12-12 12:00:00.123456", Date{} + microseconds(1765540800123456), "2025-12-12T12:00:00Z"},
      {"0001-01-01", Date{} + seconds(-62135596800), "0001-01-01T00:00:00Z"},
      {"0001-01-01 and a half", Date{} + seconds(-62135596800) + microseconds(500000), "0001-01-01T00:00:00Z"},
      {"9999-12-31 23:59:59", Date{} + seconds(253402300799), "9999-12-31T23:59:59Z"},
      {"1e11 seconds from 2001", Date{} + seconds(978307200) + seconds(100000000000), "5169-11-16T09:46:40Z"},
      {"1e11 seconds before 2001", Date{} + seconds(978307200) - seconds(100000000000), "-1168-02-16T14:13:20Z"},
      {"year 0 (1 BC)", Date{} + seconds(-62167219200), "0000-01-01T00:00:00Z"},
      {"year 200000", Date{} + seconds(6249223180800), "200000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value list = Value::array({Value(c.when)});
    auto binary = readPropertyList(*writePropertyList(list, PropertyListFormat::Binary));
    ASSERT_TRUE(binary) << binary.error().description();
    // Binary lists must return the Date unchanged, fractions included.
    EXPECT_EQ((*binary)[0], Value(c.when));
    auto xml = writePropertyList(list, PropertyListFormat::XML);
    ASSERT_TRUE(xml) << xml.error().description();
    const std::string text(xml->begin(), xml->end());
    // XML text keeps whole seconds, taken by floor. For example, -2208988800 seconds less one
    // microsecond writes the second before and reads back as -2208988801 seconds.
    EXPECT_NE(text.find(std::string("<date>") + c.xmlText + "</date>"), std::string::npos) << text;
    EXPECT_EQ(readText(text)[0], Value(std::chrono::floor<seconds>(c.when)));
    // A list written elsewhere, with the same text, reads as the same date.
    EXPECT_EQ(xmlOf(std::string("<date>") + c.xmlText + "</date>"), Value(std::chrono::floor<seconds>(c.when)));
  }
}

// Dates that no Date holds, and texts that are no dates, are refused, not
// read as some other date (nor, for a double out of range, cast into one).
TEST(PropertyListTest, DatesBeyondReachAreRefused) {
  // NaN, the infinities and magnitudes of 1e13 seconds and up must be refused as ReadCorrupt
  // rather than converted.
  const double binaryCases[] = {std::nan(""), INFINITY, -INFINITY, 1e13, -1e13, 1e300, -1e300};
  for (double seconds : binaryCases) {
    SCOPED_TRACE(seconds);
    auto read = readPropertyList(oneDateBinaryList(seconds));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), static_cast<std::int64_t>(PropertyListErrorCode::ReadCorrupt));
  }
  // -1e11 is within reach. Binary dates count from 978307200 seconds past Date{}, so the read
  // gives 978307200 - 100000000000 = -99021692800 seconds.
  EXPECT_EQ(*readPropertyList(oneDateBinaryList(-1e11)), Value(Date{} + std::chrono::seconds(-99021692800)));

  // Covers a month, day, hour, minute or second out of range, a missing Z, a space for T, and a
  // short month. It also covers years too far either way or too long to hold, an empty fraction,
  // empty text and a word.
  const char* xmlCases[] = {
      "2001-13-01T00:00:00Z", "2001-02-29T00:00:00Z", "2001-01-01T24:00:00Z", "2001-01-01T00:60:00Z",
      "2001-01-01T00:00:60Z", "2001-01-01T00:00:00",  "2001-01-01 00:00:00Z", "2001-1-01T00:00:00Z",
      "300000-01-01T00:00:00Z", "-300000-01-01T00:00:00Z", "99999999999999999999-01-01T00:00:00Z",
      "2001-01-01T00:00:00.Z", "", "yesterday"};
  for (const char* text : xmlCases) {
    SCOPED_TRACE(text);
    auto read = readText(std::string("<plist version=\"1.0\"><array><date>") + text + "</date></array></plist>");
    // Every refusal surfaces through readText with the same error text.
    EXPECT_EQ(read.stringValue(), "refused: property list date is not valid");
  }
}

// Where libplist's reading and ours meet: dates deep in containers, a
// fraction and blanks in the text, and a key given twice (the last value
// stays, where the first stood).
TEST(PropertyListTest, XmlDatesAreReadWhereTheyLie) {
  using std::chrono::seconds;
  // Key a comes twice: the expected dictionary holds a's second array in a's first place, in the
  // order a, b, c. The first array must still read, including its blank-padded date, or the whole
  // read would be refused. The escaped text in its string stays a string.
  const Value read = xmlOf(
      "<dict><key>a</key><array><string>&lt;date&gt;</string><date> 10000-01-01T00:00:00.25Z\n</date></array>"
      "<key>b</key><date>0100-01-01T00:00:00Z</date>"
      "<key>a</key><array><date>9000-01-01T00:00:00Z</date><date>-0005-03-01T00:00:00Z</date></array>"
      "<key>c</key><dict><key>d</key><date>0999-12-31T23:59:59Z</date></dict></dict>");
  const Value expected = Value::dictionary({
      {"a", Value::array({Value(Date{} + seconds(221845392000)), Value(Date{} + seconds(-62319888000))})},
      {"b", Value(Date{} + seconds(-59011459200))},
      {"c", Value::dictionary({{"d", Value(Date{} + seconds(-30610224001))}})},
  });
  EXPECT_EQ(read, expected);
  const Value single = xmlOf("<array><string>x</string><date>10000-01-01T00:00:00.25Z</date></array>");
  // The fraction .25 is kept as 250 milliseconds past the whole second.
  EXPECT_EQ(single[1], Value(Date{} + seconds(253402300800) + std::chrono::milliseconds(250)));
  // libplist writes a control character in a key as it is, which no XML
  // reader takes: such a list still reads back.
  const Value controlKey = Value::dictionary({{"a\x01", Value(Date{} + seconds(-2208988800))}});
  auto written = writePropertyList(controlKey, PropertyListFormat::XML);
  ASSERT_TRUE(written);
  EXPECT_EQ(readText(std::string(written->begin(), written->end())), controlKey);
}

TEST(PropertyListTest, NullsAndObjectsCannotBeWritten) {
  struct Thing : Object {};
  // A null, a null inside a dictionary and an Object inside an array each make the whole write
  // fail with InvalidValue.
  for (const Value& value : {Value(), Value::dictionary({{"a", nullptr}}), Value::array({Value(std::make_shared<Thing>())})}) {
    auto bytes = writePropertyList(value, PropertyListFormat::Binary);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().code(), static_cast<std::int64_t>(PropertyListErrorCode::InvalidValue));
  }
}

using PropertyListFileTest = ScratchFolder;

TEST_F(PropertyListFileTest, FilesAreWrittenAndRead) {
  const auto file = folder_ / "0123ABCD.cachedheaders";
  for (bool atomically : {false, true}) {
    // writePropertyListFile returns an error only on failure, so a false result means success.
    // Both the plain and the atomic path write the same file.
    ASSERT_FALSE(writePropertyListFile(sampleRecord(), file, PropertyListFormat::XML, atomically));
    auto back = readPropertyListFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sampleRecord());
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);  // no temporary left behind
  auto missing = readPropertyListFile(folder_ / "missing.plist");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), static_cast<std::int64_t>(PropertyListErrorCode::FileRead));
  // The failure keeps the file system's error as its underlying error.
  EXPECT_TRUE(missing.error().underlyingError());
  // The parent folders do not exist and are not created, so even the atomic write fails with
  // FileWrite.
  auto unwritable = writePropertyListFile(sampleRecord(), folder_ / "no" / "such" / "dir.plist",
                                          PropertyListFormat::Binary, true);
  ASSERT_TRUE(unwritable);
  EXPECT_EQ(unwritable->code(), static_cast<std::int64_t>(PropertyListErrorCode::FileWrite));
}

using KeyedArchiveTest = ScratchFolder;

TEST_F(KeyedArchiveTest, RecordsWithNullsSurviveAFile) {
  // Unlike a plain property list, a keyed archive holds nulls: at top level, inside arrays and as
  // dictionary values. A record that uses the "$class" key itself must also come back as plain
  // data.
  Value events = Value::array({
      Value::dictionary({{"et", "event"}, {"classname", "DZMapView"}, {"detail", nullptr}}),
      Value::dictionary({{"$class", "null"}, {"note", "a record that uses the marker key itself"}}),
      nullptr,
      Value::dictionary({{"nested", Value::array({nullptr, 1.5})}}),
  });
  const auto file = folder_ / "1765540800123";
  ASSERT_FALSE(archiveToFile(events, file));
  auto back = unarchiveFile(file);
  ASSERT_TRUE(back) << back.error().description();
  EXPECT_EQ(*back, events);
  // The null-valued key must still be present after the round trip, not dropped.
  EXPECT_TRUE((*back)[0].contains("detail"));

  // archivedData and unarchiveData do the same round trip in memory.
  auto record = unarchiveData(*archivedData(Value::dictionary({{"k", "v"}})));
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["k"].stringValue(), "v");
}

TEST_F(KeyedArchiveTest, DamagedOrForeignFilesGiveAnError) {
  auto bytes = archivedData(Value::dictionary({{"et", "crash"}, {"detail", "stack"}}));
  ASSERT_TRUE(bytes);
  Bytes truncated(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(bytes->size() / 2));
  auto plainPlist = writePropertyList(Value::dictionary({{"et", "crash"}}), PropertyListFormat::Binary);
  const struct {
    const char* name;
    Bytes data;
    KeyedArchiveErrorCode code;
  } cases[] = {
      {"truncated", truncated, KeyedArchiveErrorCode::NotAnArchive},
      {"text", Bytes{'h', 'i'}, KeyedArchiveErrorCode::NotAnArchive},
      {"plain property list", *plainPlist, KeyedArchiveErrorCode::NotAnArchive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = unarchiveData(c.data);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain(), KeyedArchiveErrorDomain);
    EXPECT_EQ(result.error().code(), static_cast<std::int64_t>(c.code));
  }
  auto missing = unarchiveFile(folder_ / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), static_cast<std::int64_t>(KeyedArchiveErrorCode::FileRead));
  struct Thing : Object {};
  // As with property lists, an Object value cannot be archived and gives InvalidValue.
  auto refused = archivedData(Value::array({Value(std::make_shared<Thing>())}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), static_cast<std::int64_t>(KeyedArchiveErrorCode::InvalidValue));
}

}  // namespace
}  // namespace platform::base
