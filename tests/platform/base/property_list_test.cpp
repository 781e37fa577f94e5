#include "platform/base/property_list.h"

#include <gtest/gtest.h>

#include "tests/platform/base/value_printer.h"

#include <filesystem>
#include <fstream>

#include "platform/base/keyed_archive.h"
#include "platform/base/object.h"

namespace platform::base {
namespace {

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
  EXPECT_EQ(back->asDictionary()->keys(), record.asDictionary()->keys());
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

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListFormatTest,
                         ::testing::Values(PropertyListFormat::XML, PropertyListFormat::Binary),
                         [](const auto& info) { return info.param == PropertyListFormat::XML ? "XML" : "Binary"; });

TEST(PropertyListTest, GarbageIsRefused) {
  const std::string cases[] = {"", "garbage", "bplist00", "bplist00\xff\xff\xff\xff", "<?xml version=\"1.0\"?><plist>",
                               "<plist version=\"1.0\"><dict><key>a</key><integer>1</dict></plist>"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto result = readPropertyList(Bytes(text.begin(), text.end()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), static_cast<std::int64_t>(PropertyListErrorCode::ReadCorrupt));
  }
}

// Dates far from 2001, where 32-bit seconds end (1933 and 2069), come back
// exactly: binary lists to the microsecond, XML lists to the second (a
// fraction there is dropped, earlier dates floored, never rounded up).
TEST(PropertyListTest, DatesOfEveryYearComeBackExactly) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  const struct {
    const char* name;
    Date when;
    Date inXml;
  } cases[] = {
      {"1900-01-01", Date{} + seconds(-2208988800), Date{} + seconds(-2208988800)},
      {"1900-01-01 and a microsecond", Date{} + seconds(-2208988800) + microseconds(1), Date{} + seconds(-2208988800)},
      {"1899-12-31 23:59:59.999999", Date{} + seconds(-2208988800) - microseconds(1), Date{} + seconds(-2208988801)},
      {"2100-12-31 23:59:59", Date{} + seconds(4133980799), Date{} + seconds(4133980799)},
      {"2100-12-31 23:59:59.999999", Date{} + seconds(4133980799) + microseconds(999999), Date{} + seconds(4133980799)},
      {"2025-12-12 12:00:00.123456", Date{} + microseconds(1765540800123456), Date{} + seconds(1765540800)},
      {"1729-01-01", Date{} + seconds(-7605187200) + microseconds(7), Date{} + seconds(-7605187200)},
      {"2261-12-31", Date{} + seconds(9214560000), Date{} + seconds(9214560000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto binary = readPropertyList(*writePropertyList(Value::array({Value(c.when)}), PropertyListFormat::Binary));
    ASSERT_TRUE(binary) << binary.error().description();
    EXPECT_EQ((*binary)[0], Value(c.when));
    auto xml = readPropertyList(*writePropertyList(Value::array({Value(c.when)}), PropertyListFormat::XML));
    ASSERT_TRUE(xml) << xml.error().description();
    EXPECT_EQ((*xml)[0], Value(c.inXml));
  }
  // An XML date of 1900 from elsewhere reads as that date.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><date>1900-01-01T00:00:00Z</date></plist>";
  auto read = readPropertyList(Bytes(text.begin(), text.end()));
  ASSERT_TRUE(read) << read.error().description();
  EXPECT_EQ(*read, Value(Date{} + seconds(-2208988800)));
}

TEST(PropertyListTest, NullsAndObjectsCannotBeWritten) {
  struct Thing : Object {};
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
    ASSERT_FALSE(writePropertyListFile(sampleRecord(), file, PropertyListFormat::XML, atomically));
    auto back = readPropertyListFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sampleRecord());
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);  // no temporary left behind
  auto missing = readPropertyListFile(folder_ / "missing.plist");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), static_cast<std::int64_t>(PropertyListErrorCode::FileRead));
  EXPECT_TRUE(missing.error().underlyingError());
  auto unwritable = writePropertyListFile(sampleRecord(), folder_ / "no" / "such" / "dir.plist",
                                          PropertyListFormat::Binary, true);
  ASSERT_TRUE(unwritable);
  EXPECT_EQ(unwritable->code(), static_cast<std::int64_t>(PropertyListErrorCode::FileWrite));
}

using KeyedArchiveTest = ScratchFolder;

TEST_F(KeyedArchiveTest, RecordsWithNullsSurviveAFile) {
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
  EXPECT_TRUE((*back)[0].contains("detail"));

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
  auto refused = archivedData(Value::array({Value(std::make_shared<Thing>())}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), static_cast<std::int64_t>(KeyedArchiveErrorCode::InvalidValue));
}

}  // namespace
}  // namespace platform::base
