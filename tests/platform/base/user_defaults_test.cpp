#include "platform/base/user_defaults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/app_folders.h"
#include "platform/base/bundle.h"
#include "platform/base/log.h"
#include "tests/platform/base/value_printer.h"

namespace platform::base {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("defaults-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    file_ = folder_ / "Library" / "Preferences" / "courier.plist";
    setLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      logLines_.push_back(line);
    });
  }
  void TearDown() override {
    setLogSink({});
    std::filesystem::remove_all(folder_);
  }
  void writeFile(const std::string& content) {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << content;
  }
  std::vector<std::string> logLines() {
    std::lock_guard lock(logMutex_);
    return logLines_;
  }

  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::mutex logMutex_;
  std::vector<std::string> logLines_;
};

TEST_F(UserDefaultsTest, SettingsSurviveARestart) {
  const Date when = Date{} + std::chrono::seconds(1765540800);
  {
    UserDefaults settings(file_);
    settings.setString("username", "13800138000");
    settings.setString("password", "密码123");
    settings.setString("app_guide", "0");
    settings.setInteger("count", -12);
    settings.setDouble("ratio", 0.25);
    settings.setBool("enabled", true);
    settings.setDate("KWRefreshHeaderUpdatedTimeKey", when);
    settings.setData("blob", Bytes{1, 2, 3});
    settings.setObject("record", Value::dictionary({{"id", 7}, {"tags", Value::array({"a"})}}));
    settings.setString("removed", "x");
    settings.removeObjectForKey("removed");
    ASSERT_TRUE(settings.synchronize());
    settings.setString("unsaved", "lost");
  }
  UserDefaults settings(file_);
  EXPECT_EQ(settings.stringForKey("username"), "13800138000");
  EXPECT_EQ(settings.stringForKey("password"), "密码123");
  EXPECT_EQ(settings.stringForKey("app_guide"), "0");
  EXPECT_EQ(settings.integerForKey("count"), -12);
  EXPECT_EQ(settings.doubleForKey("ratio"), 0.25);
  EXPECT_TRUE(settings.boolForKey("enabled"));
  EXPECT_EQ(settings.dateForKey("KWRefreshHeaderUpdatedTimeKey"), when);
  EXPECT_EQ(settings.dataForKey("blob"), (Bytes{1, 2, 3}));
  EXPECT_EQ(settings.objectForKey("record")["tags"][0].stringValue(), "a");
  EXPECT_FALSE(settings.stringForKey("removed"));
  EXPECT_FALSE(settings.stringForKey("unsaved"));
  // Only the settings file is left: the save went through a renamed temporary.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file_.parent_path()), {}), 1);
}

TEST_F(UserDefaultsTest, TypedReadsAreLenientAndAbsentKeysGiveNothing) {
  UserDefaults settings(file_);
  settings.setString("numberText", "42");
  settings.setInteger("number", 5);
  settings.setString("yes", "YES");
  EXPECT_EQ(settings.integerForKey("numberText"), 42);
  EXPECT_EQ(settings.stringForKey("number"), "5");
  EXPECT_TRUE(settings.boolForKey("yes"));
  EXPECT_FALSE(settings.dateForKey("number"));
  EXPECT_FALSE(settings.dataForKey("numberText"));
  EXPECT_FALSE(settings.stringForKey("absent"));
  EXPECT_EQ(settings.integerForKey("absent"), 0);
  EXPECT_FALSE(settings.boolForKey("absent"));
  EXPECT_TRUE(settings.objectForKey("absent").isNull());
  settings.setObject("number", Value());
  EXPECT_FALSE(settings.stringForKey("number"));
}

TEST_F(UserDefaultsTest, DamagedFileIsSetAsideAndSettingsStartEmpty) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"garbage", "this is not a property list"},
      {"truncated binary", std::string("bplist00\xd1\x01\x02", 11)},
      {"not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    writeFile(c.content);
    std::size_t linesBefore = logLines().size();

    UserDefaults settings(file_);
    EXPECT_TRUE(settings.dictionaryRepresentation().empty());
    auto aside = file_;
    aside += ".corrupt";
    ASSERT_TRUE(std::filesystem::exists(aside));
    std::ifstream in(aside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.content);  // kept for inspection
    ASSERT_GT(logLines().size(), linesBefore);
    EXPECT_NE(logLines().back().find("damaged"), std::string::npos);

    settings.setString("app_guide", "1.0.0");
    ASSERT_TRUE(settings.synchronize());
    EXPECT_EQ(UserDefaults(file_).stringForKey("app_guide"), "1.0.0");
  }
}

TEST_F(UserDefaultsTest, ASecondDamagedFileKeepsTheFirstOnesCopy) {
  writeFile("first damaged settings");
  UserDefaults{file_};
  writeFile("second damaged settings");
  UserDefaults{file_};

  auto readAside = [&](const char* suffix) {
    auto aside = file_;
    aside += suffix;
    std::ifstream in(aside, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(readAside(".corrupt"), "first damaged settings");
  EXPECT_EQ(readAside(".corrupt-2"), "second damaged settings");
}

TEST_F(UserDefaultsTest, ValuesAPropertyListCannotHoldAreRefused) {
  UserDefaults settings(file_);
  settings.setObject("reply", Value::dictionary({{"data", nullptr}}));
  EXPECT_TRUE(settings.objectForKey("reply").isNull());
  EXPECT_FALSE(logLines().empty());
  settings.setString("ok", "1");
  EXPECT_TRUE(settings.synchronize());
}

TEST_F(UserDefaultsTest, UnwritableFolderReportsFailure) {
  writeFile("");
  UserDefaults settings(file_.parent_path() / "courier.plist" / "nested.plist");  // parent is a file
  settings.setString("k", "v");
  EXPECT_FALSE(settings.synchronize());
  EXPECT_FALSE(logLines().empty());
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndSavesKeepEveryValue) {
  UserDefaults settings(file_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&settings, t] {
      for (int i = 0; i < 50; ++i) {
        settings.setInteger("t" + std::to_string(t) + "-" + std::to_string(i), i);
        if (i % 10 == 0) settings.synchronize();
        (void)settings.integerForKey("t0-0");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(settings.synchronize());
  UserDefaults reloaded(file_);
  EXPECT_EQ(reloaded.dictionaryRepresentation().size(), 200u);
  EXPECT_EQ(reloaded.integerForKey("t3-49"), 49);
}

TEST_F(UserDefaultsTest, StandardSettingsLiveInTheApplicationPreferences) {
  AppFolders::setHomeForTesting(folder_.string());
  UserDefaults& standard = UserDefaults::standardUserDefaults();
  EXPECT_EQ(standard.file().parent_path(), std::filesystem::path(AppFolders::preferences()));
  EXPECT_EQ(standard.file().extension(), ".plist");
  EXPECT_EQ(&standard, &UserDefaults::standardUserDefaults());

  standard.setString("app_guide", "0");
  ASSERT_TRUE(standard.synchronize());
  UserDefaults::resetStandardUserDefaults(file_);
  EXPECT_EQ(standard.file(), file_);
  EXPECT_FALSE(standard.stringForKey("app_guide"));
  AppFolders::setHomeForTesting("");
}

}  // namespace
}  // namespace platform::base
