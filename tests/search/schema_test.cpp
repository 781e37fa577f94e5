// The search schemas as the runtime sees them: every file registered at
// start-up (also those no request uses), defaults, and tolerance of fields
// the schema does not define.

#include <string>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "search/protos/header.pb.h"
#include "search/protos/place.pb.h"
#include "search/protos/proto_commons.pb.h"

namespace {

using google::protobuf::DescriptorPool;

TEST(SearchSchema, EveryFileIsRegisteredAtStartUp) {
  // Nothing in this test program refers to the registered-only kinds; they
  // are known only when their generated objects were linked whole.
  struct File {
    const char* name;
    const char* package;
  };
  // The last entry is checked only for being registered under its package.
  const File files[] = {{"proto_commons.proto", "commons"}, {"header.proto", "header"},
                        {"place.proto", "place"},           {"navigation.proto", "navigation"},
                        {"inputtips.proto", "imputtips"},   {"geocode.proto", "geocode"},
                        {"regeocode.proto", "regeocode"},   {"line.proto", "line"},
                        {"stop.proto", "stop"},             {"district.proto", "district"},
                        {"distance.proto", "distance"},     {"traffic.proto", "traffic"},
                        {"road.proto", "road"},             {"poitype.proto", "poitype"},
                        {"intention.proto", "intention"},   {"google/protobuf/descriptor.proto", "google.protobuf"}};
  for (const auto& file : files) {
    const auto* descriptor = DescriptorPool::generated_pool()->FindFileByName(file.name);
    ASSERT_NE(descriptor, nullptr) << file.name;
    EXPECT_EQ(descriptor->package(), file.package) << file.name;
    // proto_commons, header and descriptor.proto are not search kinds, so only the other files get
    // the Request/Response checks below.
    if (std::string(file.package) != "commons" && std::string(file.package) != "header" &&
        std::string(file.package) != "google.protobuf") {
      // Each search-kind file holds exactly a Request and a Response and depends only on
      // proto_commons.proto.
      EXPECT_EQ(descriptor->message_type_count(), 2) << file.name;
      EXPECT_NE(descriptor->FindMessageTypeByName("Request"), nullptr) << file.name;
      EXPECT_NE(descriptor->FindMessageTypeByName("Response"), nullptr) << file.name;
      ASSERT_EQ(descriptor->dependency_count(), 1) << file.name;
      EXPECT_EQ(descriptor->dependency(0)->name(), "proto_commons.proto");
    }
  }
}

// The total is 69 top-level messages plus 4 nested ones, which gives the seventy-three in the
// name; nesting is counted two levels deep.
TEST(SearchSchema, CommonsHoldsSeventyThreeMessages) {
  const auto* file = DescriptorPool::generated_pool()->FindFileByName("proto_commons.proto");
  ASSERT_NE(file, nullptr);
  int nested = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* message = file->message_type(i);
    nested += message->nested_type_count();
    for (int j = 0; j < message->nested_type_count(); ++j) nested += message->nested_type(j)->nested_type_count();
  }
  EXPECT_EQ(file->message_type_count(), 69);
  EXPECT_EQ(nested, 4);
}

TEST(SearchSchema, AbsentFieldsReadAsTheirDefaults) {
  commons::Polygon polygon;
  // An empty polygon serializes to no bytes, yet its type reads as POLYGON from the schema
  // default.
  EXPECT_EQ(polygon.ByteSizeLong(), 0u);
  EXPECT_EQ(polygon.type(), commons::Polygon::POLYGON);

  header::RequestHeader requestHeader;
  EXPECT_EQ(requestHeader.protocol_id(), "1.0");
  EXPECT_EQ(requestHeader.language(), header::RequestHeader::zh_CN);
  EXPECT_EQ(requestHeader.coordsys(), header::RequestHeader::DUZEZORI);
  // The header has required fields: it becomes initialized once key and sid are set, and an empty
  // key counts as set.
  EXPECT_FALSE(requestHeader.IsInitialized());
  requestHeader.set_key("");
  requestHeader.set_sid(2);
  EXPECT_TRUE(requestHeader.IsInitialized());

  place::Request request;
  // These are the schema defaults: radius 3000, offset 20 and page 1.
  EXPECT_EQ(request.radius(), 3000u);
  EXPECT_EQ(request.offset(), 20u);
  EXPECT_EQ(request.page(), 1u);
}

TEST(SearchSchema, UndefinedFieldNumbersAreSkipped) {
  // Field 99 (varint 7) and field 98 (a length-delimited "xyz") precede a
  // real field 1 (count 5).
  const std::string bytes = std::string("\x98\x06\x07\x92\x06\x03xyz\x08\x05", 11);
  place::Response response;
  ASSERT_TRUE(response.ParseFromString(bytes));
  EXPECT_EQ(response.count(), 5u);
}

TEST(SearchSchema, HeaderStatusIsZigZagEncoded) {
  header::ResponseHeader header;
  header.set_status(-1);
  // Zigzag maps -1 to 1, so status -1 is tag 0x08 (field 1, varint) followed by 0x01.
  EXPECT_EQ(header.SerializeAsString(), std::string("\x08\x01", 2));
}

}  // namespace
