/*
 * Exercises DZAnalytics end to end: which log types get written and when, how records are batched
 * into files, encrypted and named, how unreadable files are set aside, how the upload sign and URL
 * are built, and how uploads and the crash hook behave. Each test gets a fresh analytics object
 * rooted in its own temporary directory, created only after the shared private home is in place.
 * Writes go through the log queue, so file counts are taken only after drain() has flushed that
 * queue. Upload tests point the shared map services at a local recording server and read back the
 * requests it captured.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "device_services_fixture.h"
#include "map/services/dz_analytics.h"
#include "map/services/dz_compression.h"
#include "map/services/dz_map_services.h"
#include "map/services/dz_md5.h"
#include "map_services_fixture.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/time_source.h"
#include "platform/device/uncaught_exception.h"
#include "platform/threads/run_loop.h"
#include "tests/support/temp_dir.h"

namespace courier::map {
namespace {

using platform::base::FileManager;
using platform::base::Value;

using testing::waitFor;

// Manifest reply with both switches, common and exception, set to "1", so the uploads in these
// tests pass the manifest check.
constexpr const char* kAllowEverything =
    R"({"status":"1","result":{"common":{"commoninfo":{"com_isupload":"1"}},)"
    R"("exception":{"exceptinfo":{"ex_isupload":"1"}}}})";

class AnalyticsTest : public ::testing::Test {
 protected:
  // usePrivateHome runs before create(), so nothing the analytics object sets up can reach the
  // item store under the real home.
  void SetUp() override {
    testing::usePrivateHome();
    analytics_ = DZAnalytics::create(root_.path() + "/DZAnalyticsLog");
  }
  // Everything queued on the log queue so far has run.
  void drain() { analytics_->logQueue()->syncBarrier([] {}); }
  // logInfo hands its write to the log queue, so a count taken before drain() could miss files
  // still pending.
  std::size_t files(int type) {
    drain();
    return analytics_->countOfLogsWithType(type);
  }

  // Declared before analytics_, so it is built first and destroyed only after analytics_ is gone.
  courier::testing::TempDir root_{"map-analytics"};
  std::shared_ptr<DZAnalytics> analytics_;
};

// Shows the gates in logInfo: errors need logging on, crashes do not, events are buffered until
// ten have arrived, an unknown type number writes nothing, and a type directory already holding
// 200 files takes no more.
TEST_F(AnalyticsTest, RecordingRulesAndLimits) {
  analytics_->logInfo("dropped", "DZMapView", DZLogTypeError);
  analytics_->logInfo("kept", "DZMapView", DZLogTypeCrash);
  EXPECT_EQ(files(DZLogTypeError), 0u) << "errors need logging on";
  EXPECT_EQ(files(DZLogTypeCrash), 1u) << "crashes are kept regardless";

  analytics_->setLogEnabled(true);
  // Nine events stay buffered; the flush happens on the tenth, so nothing is on disk yet.
  for (int i = 0; i < 9; ++i) analytics_->logInfo("e", "DZMapView", DZLogTypeEvent);
  EXPECT_EQ(files(DZLogTypeEvent), 0u) << "nine events stay in memory";
  analytics_->logInfo("e", "DZMapView", DZLogTypeEvent);
  EXPECT_EQ(files(DZLogTypeEvent), 1u);
  // logsWithType counts records, not files: the single file holds all ten.
  EXPECT_EQ(analytics_->logsWithType(DZLogTypeEvent).size(), 10u) << "one file holding all ten";
  // 7 is not a known log type, so no file appears for it.
  analytics_->logInfo("x", "DZMapView", 7);
  EXPECT_EQ(files(7), 0u);

  // 200 error files already: the next one is dropped.
  const std::string errors = analytics_->logPathWithType(DZLogTypeError);
  // Fills the error directory directly with 200 one-byte files to reach the cap without going
  // through logInfo.
  ASSERT_TRUE(FileManager::createDirectory(errors, true));
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(FileManager::writeData(errors + "/f" + std::to_string(i), std::string_view("x"), false));
  }
  analytics_->logInfo("one too many", "DZMapView", DZLogTypeError);
  EXPECT_EQ(files(DZLogTypeError), 200u);
}

// The log field of a saved entry is encrypted text ending in "||1", so the original words never
// appear; the static helpers format dictionaries and name types.
TEST_F(AnalyticsTest, RecordsAreEncryptedEntries) {
  analytics_->setLogEnabled(true);
  analytics_->logInfo("detail text", "DZMapView", DZLogTypeError);
  const auto records = analytics_->logsWithType(DZLogTypeError);
  ASSERT_EQ(records.size(), 1u);
  const std::string log = records[0]["log"].stringValue();
  ASSERT_TRUE(log.ends_with("||1")) << log;
  EXPECT_EQ(log.find("detail text"), std::string::npos) << "the entry is encrypted";

  // With the second argument false, an empty dictionary gives an empty string, and the third
  // argument only adds a trailing comma.
  EXPECT_EQ(DZAnalytics::logStringWithDictionary({}, false, false), "");
  platform::base::Dictionary d;
  d.set("a", 1);
  d.set("b", "x");
  EXPECT_EQ(DZAnalytics::logStringWithDictionary(d, false, false), R"("a":1,"b":"x")");
  EXPECT_EQ(DZAnalytics::logStringWithDictionary(d, false, true), R"("a":1,"b":"x",)");
  // Types 0 and 4 fall outside the named types and both map to "unknown".
  EXPECT_EQ(DZAnalytics::nameWithLogType(0), "unknown");
  EXPECT_EQ(DZAnalytics::nameWithLogType(4), "unknown");
}

// With the clock pinned to one instant, twenty saves in the same millisecond must still give
// twenty files, so a file name cannot rest on the timestamp alone.
TEST_F(AnalyticsTest, NamesStayUniqueWithinOneMillisecond) {
  auto previous = platform::base::setNowProvider([] { return 1700000000.5; });
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(analytics_->saveLog(Value::dictionary({{"log", i}}), DZLogTypeError));
  // The previous clock is restored so the rest of the run sees real time.
  platform::base::setNowProvider(previous);
  EXPECT_EQ(files(DZLogTypeError), 20u);
  EXPECT_EQ(analytics_->logsWithType(DZLogTypeError).size(), 20u);
}

// A file in the error directory that cannot be read as an archive is moved to the damaged
// subdirectory as error-0, built from its type name and its own name; the good record is still
// returned.
TEST_F(AnalyticsTest, AnUnreadableFileIsSetAsideAlone) {
  ASSERT_TRUE(analytics_->saveLog(Value::dictionary({{"log", "good"}}), DZLogTypeError));
  const std::string errors = analytics_->logPathWithType(DZLogTypeError);
  ASSERT_TRUE(FileManager::writeData(errors + "/0", std::string_view("not an archive"), false));
  // A crash record saved after the bad file exists, to check that handling the error directory
  // leaves another type's files in place.
  ASSERT_TRUE(analytics_->saveLog(Value::dictionary({{"log", "crash"}}), DZLogTypeCrash));

  const auto records = analytics_->logsWithType(DZLogTypeError);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["log"].stringValue(), "good");
  EXPECT_EQ(files(DZLogTypeError), 1u);
  EXPECT_EQ(files(DZLogTypeCrash), 1u) << "other logs are untouched";
  EXPECT_TRUE(FileManager::fileExists(analytics_->logPathWithSubDir("damaged") + "/error-0"));
}

// Bodies of at least 50 bytes are signed with the MD5 of their first 50 bytes followed by a fixed
// salt; shorter bodies get whatever sign was produced last.
TEST_F(AnalyticsTest, SignIsTheBodysOwnOrThePreviousForShortBodies) {
  // 49 bytes is one short of 50, and no sign exists yet, so nothing comes back.
  EXPECT_EQ(analytics_->initSignvalueWithData(platform::base::Bytes(49, 1)), "") << "short: previous (none yet)";
  platform::base::Bytes body(80, 2);
  // Rebuilds the expected sign by hand: the first 50 of the 80 bytes, then the salt text, hashed
  // with DZMD5String.
  platform::base::Bytes signedBytes(body.begin(), body.begin() + 50);
  const std::string salt = "r7e&#t42";
  signedBytes.insert(signedBytes.end(), salt.begin(), salt.end());
  const std::string sign = *DZMD5String(signedBytes);
  EXPECT_EQ(analytics_->initSignvalueWithData(body), sign);
  // Ten bytes is too short, so the sign from the 80-byte body is returned again, and signvalue()
  // holds that same value.
  EXPECT_EQ(analytics_->initSignvalueWithData(platform::base::Bytes(10, 3)), sign);
  EXPECT_EQ(analytics_->signvalue(), sign);
  // The upload URL is the services' log server address, followed by fixed product, type, platform
  // and channel parameters, with the sign last.
  EXPECT_EQ(analytics_->logServerURL(sign), DZMapServices::sharedServices().logServerAddress() +
                                                "?product=1&type=1&platform=2&channel=open&sign=" + sign);
}

// Upload permission depends on the log type: with no reply nothing is allowed, events need
// common.commoninfo and errors pass on exception.exceptinfo. Success needs code to be the number
// 1, so the string "1" and non-JSON both fail.
TEST_F(AnalyticsTest, ManifestGatesTheUpload) {
  const std::optional<Value> none;
  auto result = platform::base::parseJSON(R"({"common":{"other":{}},"exception":{"exceptinfo":{"ex_isupload":"1"}}})");
  ASSERT_TRUE(result);
  EXPECT_FALSE(DZAnalytics::isUploadAllowedWithResponseData(none, DZLogTypeEvent));
  EXPECT_FALSE(DZAnalytics::isUploadAllowedWithResponseData(*result, DZLogTypeEvent)) << "no commoninfo";
  EXPECT_TRUE(DZAnalytics::isUploadAllowedWithResponseData(*result, DZLogTypeError));
  EXPECT_TRUE(DZAnalytics::isUploadSucceededWithResponseData(R"({"code":1})"));
  EXPECT_FALSE(DZAnalytics::isUploadSucceededWithResponseData(R"({"code":"1"})"));
  EXPECT_FALSE(DZAnalytics::isUploadSucceededWithResponseData("garbage"));
}

// The upload is held on the server so that a third record can be saved while it is in flight;
// after release, only the two records that were sent are removed.
TEST_F(AnalyticsTest, UploadSendsSignedGzipAndRemovesOnlyWhatItSent) {
  auto& standin = testing::pointServicesAtStandin();
  DZMapServices::sharedServices().setApiKey("log-key");
  standin.setManifestReply(kAllowEverything);
  analytics_->setLogEnabled(true);
  analytics_->logInfo("first", "DZMapView", DZLogTypeError);
  analytics_->logInfo("second", "DZMapView", DZLogTypeError);
  ASSERT_EQ(files(DZLogTypeError), 2u);

  // hold leaves requests to this path unanswered until release(), which opens a window between
  // sending and deleting.
  standin.hold("/ws/log/upload");
  std::atomic<int> outcome{-1};
  // outcome starts at -1 so waitFor can tell "not finished yet" apart from a false result.
  analytics_->uploadLogWithType(DZLogTypeError, [&](bool uploaded) { outcome = uploaded ? 1 : 0; });
  ASSERT_EQ(standin.waitForRequests("/ws/log/upload", 1).size(), 1u);
  // Saved while the upload is on the wire: not part of it, so it stays.
  ASSERT_TRUE(analytics_->saveLog(Value::dictionary({{"log", "meanwhile"}}), DZLogTypeError));
  standin.release();
  ASSERT_TRUE(waitFor([&] { return outcome >= 0; }));
  EXPECT_EQ(outcome, 1);
  const auto left = analytics_->logsWithType(DZLogTypeError);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["log"].stringValue(), "meanwhile");

  // The captured request carries the sign that was sent next to sign_expected, and the two must
  // match.
  const Value upload = standin.waitForRequests("/ws/log/upload", 1)[0];
  EXPECT_EQ(upload["method"].stringValue(), "POST");
  EXPECT_EQ(upload["headers"]["Content-Type"].stringValue(), "application/gzip");
  const Value& checked = upload["upload"];
  EXPECT_EQ(checked["sign"].stringValue(), checked["sign_expected"].stringValue());
  EXPECT_EQ(upload["query"].stringValue(),
            "product=1&type=1&platform=2&channel=open&sign=" + checked["sign"].stringValue());
  EXPECT_TRUE(checked["json"]["pinfo"].isString());
  // els has one element per record sent: the two saved before the upload, not the one saved during
  // it.
  EXPECT_EQ(checked["json"]["els"].asArray()->size(), 2u);
}

// Each case must end with outcome 0 and the crash record still on disk: a manifest that does not
// allow the upload, an HTTP 500 reply, and a 200 reply whose code is not 1.
TEST_F(AnalyticsTest, RefusedUploadsKeepTheRecords) {
  struct Case {
    const char* name;
    const char* manifest;
    int status;
    const char* reply;
  };
  const Case cases[] = {
      {"not allowed", R"({"status":"1","result":{"exception":{}}})", 200, R"({"code":1})"},
      {"server error", kAllowEverything, 500, R"({"code":1})"},
      {"code not 1", kAllowEverything, 200, R"({"code":0})"},
  };
  for (const auto& c : cases) {
    // The server is set up again for each case so each one gets its own manifest and upload reply.
    auto& standin = testing::pointServicesAtStandin();
    DZMapServices::sharedServices().setApiKey("log-key");
    standin.setManifestReply(c.manifest);
    standin.setUploadReply(c.status, c.reply);
    ASSERT_TRUE(analytics_->saveLog(Value::dictionary({{"log", c.name}}), DZLogTypeCrash));
    std::atomic<int> outcome{-1};
    analytics_->uploadLogWithType(DZLogTypeCrash, [&](bool uploaded) { outcome = uploaded ? 1 : 0; });
    ASSERT_TRUE(waitFor([&] { return outcome >= 0; })) << c.name;
    EXPECT_EQ(outcome, 0) << c.name;
    // GE rather than EQ, because records from earlier cases stay as well.
    EXPECT_GE(files(DZLogTypeCrash), 1u) << c.name;
  }
}

// Names of the exceptions passed on to the handler that was installed before the analytics hook.
std::vector<std::string> gPreviousHandlerCalls;
void previousHandler(const platform::device::UncaughtException& exception) {
  gPreviousHandlerCalls.push_back(exception.name);
}

// Enabling crash reports installs a hook that forwards every exception to the previous handler but
// records only those with a frame in DZ code. Here that frame is DZMapView::layout. Disabling
// crash reports puts the previous handler back.
TEST_F(AnalyticsTest, CrashHookRecordsOursAndChainsToThePrevious) {
  platform::device::setUncaughtExceptionHandler(&previousHandler);
  gPreviousHandlerCalls.clear();
  analytics_->setCrashReportEnabled(true);
  auto hook = platform::device::uncaughtExceptionHandler();
  // A different pointer shows the hook replaced the previous handler instead of leaving it in
  // place.
  ASSERT_NE(hook, &previousHandler);

  hook({"NSRangeException", "index 3 beyond bounds", {"0 courier 0x1 main", "1 courier 0x2 DZMapView::layout"}});
  // The only frame is main, so this exception is forwarded but not recorded.
  hook({"OtherException", "not ours", {"0 courier 0x1 main"}});
  EXPECT_EQ(gPreviousHandlerCalls, (std::vector<std::string>{"NSRangeException", "OtherException"}));
  EXPECT_EQ(files(DZLogTypeCrash), 1u) << "only the crash through the map code is recorded";

  // A crash raised inside a job of the log queue itself must not wait for
  // that queue.
  std::atomic<bool> done{false};
  // asyncBarrier runs the block on the log queue itself; a hook that waited on that queue would
  // never return, and done would stay false.
  analytics_->logQueue()->asyncBarrier([&] {
    hook({"InnerException", "", {"DZStatistics::encryptForSource"}});
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(files(DZLogTypeCrash), 2u);

  analytics_->setCrashReportEnabled(false);
  EXPECT_EQ(platform::device::uncaughtExceptionHandler(), &previousHandler);
  // Clears the global handler so later tests start without one.
  platform::device::setUncaughtExceptionHandler(nullptr);
}

}  // namespace
}  // namespace courier::map
