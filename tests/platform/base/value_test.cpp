#include "platform/base/value.h"

#include <gtest/gtest.h>

#include "tests/platform/base/value_printer.h"

#include <cmath>

#include "platform/base/exceptions.h"
#include "platform/base/object.h"

namespace platform::base {
namespace {

struct Parcel : Object {
  std::string number = "SF100";
};
struct Cabinet : Object {};

TEST(ValueTest, NullAndMissingValuesReadAsEmptyOrZero) {
  const Value record = Value::dictionary({{"id", nullptr}, {"list", Value::array({1, 2})}, {"name", "张三"}});
  const struct {
    const char* name;
    const Value& value;
  } cases[] = {
      {"null", Value::null()},
      {"json null entry", record["id"]},
      {"missing key", record["nope"]},
      {"key of a string", record["name"]["x"]},
      {"key of an array", record["list"]["x"]},
      {"index out of range", record["list"][7]},
      {"negative index", record["list"][-1]},
      {"chained through nulls", record["id"]["a"][3]["b"]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.value.isNull());
    EXPECT_EQ(c.value.stringValue(), "");
    EXPECT_EQ(c.value.integerValue(), 0);
    EXPECT_EQ(c.value.intValue(), 0);
    EXPECT_EQ(c.value.doubleValue(), 0.0);
    EXPECT_FALSE(c.value.boolValue());
    EXPECT_EQ(c.value.count(), 0u);
    EXPECT_EQ(c.value.length(), 0u);
    EXPECT_TRUE(c.value.dataValue().empty());
    EXPECT_EQ(c.value.objectValue(), nullptr);
    EXPECT_FALSE(c.value.contains("id"));
  }
  EXPECT_EQ(record["list"][1].integerValue(), 2);
  EXPECT_EQ(record.count(), 3u);
}

TEST(ValueTest, StringsReadAsNumbersLikeTextFields) {
  const struct {
    const char* text;
    std::int64_t integer;
    double real;
    bool flag;
  } cases[] = {
      {"42", 42, 42.0, true},
      {"  -7 apples", -7, -7.0, true},
      {"+3", 3, 3.0, true},
      {"1.5", 1, 1.5, true},
      {".5", 0, 0.5, false},
      {"abc", 0, 0.0, false},
      {"", 0, 0.0, false},
      {"0", 0, 0.0, false},
      {"007", 7, 7.0, true},
      {"YES", 0, 0.0, true},
      {"true", 0, 0.0, true},
      {"no", 0, 0.0, false},
      {"99999999999999999999", INT64_MAX, 1e20, true},
      {"-99999999999999999999", INT64_MIN, -1e20, true},
      {"-9223372036854775808", INT64_MIN, -9223372036854775808.0, true},
      {"1e400", 1, HUGE_VAL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Value v(c.text);
    EXPECT_EQ(v.integerValue(), c.integer);
    EXPECT_EQ(v.doubleValue(), c.real);
    EXPECT_EQ(v.boolValue(), c.flag);
  }
}

TEST(ValueTest, NumbersConvertWithoutOverflow) {
  EXPECT_EQ(Value(1e300).integerValue(), INT64_MAX);
  EXPECT_EQ(Value(-1e300).integerValue(), INT64_MIN);
  EXPECT_EQ(Value(std::nan("")).integerValue(), 0);
  EXPECT_EQ(Value(-2.9).integerValue(), -2);
  EXPECT_EQ(Value(true).integerValue(), 1);
  EXPECT_TRUE(Value(18446744073709551615ull).isDouble());
  EXPECT_EQ(Value(int64_t{1} << 40).intValue(), 0);  // 32-bit truncation, defined
}

TEST(ValueTest, DescriptionPrintsNumbersAsComponentsShowThem) {
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {Value(12), "12"},
      {Value(-3), "-3"},
      {Value(1.5), "1.5"},
      {Value(12.0), "12"},
      {Value(0.1), "0.1"},
      {Value(true), "1"},
      {Value("文本"), "文本"},
      {Value(), ""},
      {Value::array({1, "a", nullptr}), R"([1, "a", null])"},
      {Value::dictionary({{"b", 2.5}, {"a", Value::array()}}), R"({"b": 2.5, "a": []})"},
      {Value(Bytes{0xde, 0xad, 0xbe, 0xef, 0x01}), "<deadbeef 01>"},
      {Value(Date{} + std::chrono::seconds(86400)), "1970-01-02 00:00:00 +0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
  EXPECT_EQ(Value(1.5).stringValue(), "1.5");
  EXPECT_EQ(Value(12).stringValue(), "12");
}

TEST(ValueTest, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
  // Large enough to use the hash index, so both lookup paths are covered.
  for (int size : {3, 40}) {
    SCOPED_TRACE(size);
    Dictionary d;
    for (int i = size - 1; i >= 0; --i) d.set("k" + std::to_string(i), i);
    d.set("k1", "replaced");
    EXPECT_TRUE(d.remove("k2"));
    EXPECT_FALSE(d.remove("k2"));
    std::vector<std::string> expected;
    for (int i = size - 1; i >= 0; --i) {
      if (i != 2) expected.push_back("k" + std::to_string(i));
    }
    EXPECT_EQ(d.keys(), expected);
    EXPECT_EQ(d.get("k1"), Value("replaced"));
    EXPECT_EQ(d.get("k0"), Value(0));
    EXPECT_FALSE(d.contains("k2"));
    d.set("k2", 22);
    EXPECT_EQ(d.keys().back(), "k2");
    EXPECT_EQ(d.get("k2").intValue(), 22);
    if (size > 20) {
      EXPECT_EQ(d.get("k20").intValue(), 20);
    }
  }
}

TEST(ValueTest, CopiesAreDeepAndIndependent) {
  Value original = Value::dictionary({{"user", Value::dictionary({{"nickName", "老王"}})}, {"list", Value::array({1})}});
  Value copy = original;
  copy.asDictionary()->find("user")->setValue("nickName", "小王");
  copy.asDictionary()->find("list")->append(2);
  EXPECT_EQ(original["user"]["nickName"].stringValue(), "老王");
  EXPECT_EQ(original["list"].count(), 1u);
  EXPECT_EQ(copy["user"]["nickName"].stringValue(), "小王");
  EXPECT_EQ(copy["list"].count(), 2u);
  EXPECT_NE(copy, original);
}

TEST(ValueTest, AssigningAValueItsOwnChildIsSafe) {
  Value v = Value::dictionary({{"data", Value::dictionary({{"token", "t1"}})}, {"code", 0}});
  v = v["data"];
  EXPECT_EQ(v["token"].stringValue(), "t1");
  Value w = Value::array({"inner", 2});
  w = w[0];
  EXPECT_EQ(w.stringValue(), "inner");
  Value m = Value::array({Value::array({7})});
  m = std::move(*m.asArray()->begin());
  EXPECT_EQ(m[0].intValue(), 7);
}

TEST(ValueTest, EqualityComparesNumbersByValueAndDictionariesByContent) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_NE(Value(1), Value(true));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_EQ(Value::dictionary({{"a", 1}, {"b", 2}}), Value::dictionary({{"b", 2}, {"a", 1}}));
  EXPECT_NE(Value::array({1, 2}), Value::array({2, 1}));
  EXPECT_EQ(Value(), Value(nullptr));
}

TEST(ValueTest, HoldsObjectReferences) {
  auto parcel = std::make_shared<Parcel>();
  Value v(parcel);
  EXPECT_TRUE(v.isObject());
  EXPECT_EQ(v.objectAs<Parcel>(), parcel);
  EXPECT_EQ(v.objectAs<Cabinet>(), nullptr);
  Value copy = v;
  EXPECT_EQ(copy.objectAs<Parcel>().get(), parcel.get());  // the reference is shared, not cloned
  EXPECT_TRUE(Value(std::shared_ptr<Parcel>()).isNull());
  EXPECT_TRUE(Value(static_cast<const char*>(nullptr)).isNull());
}

TEST(ValueTest, MutatingAValueOfTheWrongKindRaises) {
  Value text("abc");
  EXPECT_THROW(text.setValue("k", 1), NamedException);
  EXPECT_THROW(text.append(1), NamedException);
  Value empty;
  empty.append(1);
  EXPECT_EQ(empty.count(), 1u);
  Value record;
  record.setValue("k", 1);
  EXPECT_TRUE(record.removeValue("k"));
  EXPECT_FALSE(text.removeValue("k"));
  try {
    text.append(1);
  } catch (const NamedException& e) {
    EXPECT_STREQ(e.name().c_str(), InvalidArgumentException);
  }
}

}  // namespace
}  // namespace platform::base
