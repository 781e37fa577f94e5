/*
 * Records map-component events, errors and crashes as encrypted JSON entries and writes them
 * through barrier jobs on the log queue, buffering events in temporaryEvents_ until ten have
 * gathered. logInfo builds each entry from network info, a millisecond timestamp, the type name
 * and the caller's text, then queues an asynchronous job for events and errors or runs a
 * synchronous one for crashes. Enabling crash reports installs handleUncaughtException as the
 * process hook and publishes the instance through a weak global. The hook records exceptions whose
 * stack names map or search code, then chains to the previous hook. headerInfo and JSONLogWithLogs
 * assemble upload bodies from the statistics and services singletons.
 */
#include "map/services/dz_analytics.h"

#include <cstdio>
#include <ctime>

#include "map/services/dz_map_services.h"
#include "map/services/dz_statistics.h"
#include "platform/base/app_folders.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/time_source.h"

namespace courier::map {

using platform::base::Dictionary;
using platform::base::Value;

namespace {

// The names whose appearance in a call stack makes a crash ours to record.
const char* const kFilterNames[] = {"DZMapView",           "DZStatistics",           "DZMapServices",
                                    "DZMapTiledLayerView", "DZOverlayContainerView", "DIruSearch"};

// The instance whose hook is installed; the hook is a plain function.
std::mutex gReporterMutex;
// Held weakly so the hook never keeps an instance alive; once the instance is gone, the hook finds
// it empty and returns.
std::weak_ptr<DZAnalytics> gReporter;

// Local-zone time in a fixed 19-character layout, which fits the 32-byte buffer.
std::string localTimeText() {
  const std::time_t now = static_cast<std::time_t>(platform::base::currentTimeSince1970());
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

// Allocated once and never deleted, so the instance survives static destruction. Function-local
// static initialisation makes the first call thread-safe.
std::shared_ptr<DZAnalytics> DZAnalytics::sharedInstance() {
  static std::shared_ptr<DZAnalytics>* shared = new std::shared_ptr<DZAnalytics>(create(
      platform::base::appendPathComponent(platform::base::AppFolders::caches(), kDZAnalyticsFolder)));
  return *shared;
}

std::shared_ptr<DZAnalytics> DZAnalytics::create(std::string root) {
  // Uses new because the constructor is private. The instance must be owned by a shared_ptr,
  // because weak_from_this is used by queued jobs and by the crash hook.
  return std::shared_ptr<DZAnalytics>(new DZAnalytics(std::move(root)));
}

DZAnalytics::DZAnalytics(std::string root)
    : root_(std::move(root)),
      logQueue_(platform::threads::DispatchQueue::createConcurrent("duzezori.analyticsQueue")),
      uploadQueue_(platform::threads::OperationQueue::create("DZAnalyticsUpload")) {
  uploadQueue_->setMaxConcurrentOperationCount(2);
}

// Writes any partial event batch before the members are destroyed, then cancels uploads that have
// not started.
DZAnalytics::~DZAnalytics() {
  runBarrierSync([this] {
    if (!temporaryEvents_.empty()) saveLogNow(Value(platform::base::Array(std::move(temporaryEvents_))), DZLogTypeEvent);
    temporaryEvents_.clear();
  });
  uploadQueue_->cancelAllOperations();
}

void DZAnalytics::runBarrierSync(const std::function<void()>& job) {
  // A job already on the log queue (a crash raised inside one) runs the work
  // itself: waiting for the queue from within it would never end.
  if (logQueue_->isCurrent()) {
    job();
  } else {
    logQueue_->syncBarrier(job);
  }
}

bool DZAnalytics::isLogEnabled() const {
  std::lock_guard lock(mutex_);
  return logEnabled_;
}

void DZAnalytics::setLogEnabled(bool enabled) {
  std::lock_guard lock(mutex_);
  logEnabled_ = enabled;
}

bool DZAnalytics::isCrashReportEnabled() const {
  std::lock_guard lock(mutex_);
  return crashReportEnabled_;
}

void DZAnalytics::setCrashReportEnabled(bool enabled) {
  // The lock order is gReporterMutex, then mutex_. The early return on an unchanged value matters:
  // enabling twice would otherwise store our own hook as previousHandler_, and the hook would then
  // call itself.
  std::lock_guard reporterLock(gReporterMutex);
  std::lock_guard lock(mutex_);
  if (enabled == crashReportEnabled_) return;
  crashReportEnabled_ = enabled;
  if (enabled) {
    previousHandler_ = platform::device::uncaughtExceptionHandler();
    platform::device::setUncaughtExceptionHandler(&DZAnalytics::handleUncaughtException);
    gReporter = weak_from_this();
  } else {
    platform::device::setUncaughtExceptionHandler(previousHandler_);
    previousHandler_ = nullptr;
    gReporter.reset();
  }
}

void DZAnalytics::handleUncaughtException(const platform::device::UncaughtException& exception) {
  std::shared_ptr<DZAnalytics> self;
  {
    std::lock_guard lock(gReporterMutex);
    self = gReporter.lock();
  }
  if (!self) return;
  if (shouldSaveWithException(exception)) {
    std::string stack;
    for (const auto& line : exception.callStackSymbols) stack += line + "\n";
    const std::string text = "name: " + exception.name + "\nreason: " + exception.reason +
                             "\ntime: " + localTimeText() + "\ncallstacks: \n" + stack;
    self->logInfo(text, exception.name, DZLogTypeCrash);
  }
  // previousHandler_ is copied under the lock and called outside it. The previous hook runs
  // whether or not this crash was recorded.
  platform::device::UncaughtExceptionHandler previous;
  {
    std::lock_guard lock(self->mutex_);
    previous = self->previousHandler_;
  }
  if (previous) previous(exception);
}

bool DZAnalytics::shouldSaveWithException(const platform::device::UncaughtException& exception) {
  for (const auto& line : exception.callStackSymbols) {
    for (const char* name : kFilterNames) {
      // Any substring match on any line is enough, so a line containing "DZMapView::layout"
      // qualifies; an empty stack never does.
      if (line.find(name) != std::string::npos) return true;
    }
  }
  return false;
}

std::string DZAnalytics::nameWithLogType(int type) {
  switch (type) {
    case DZLogTypeEvent:
      return "event";
    case DZLogTypeError:
      return "error";
    case DZLogTypeCrash:
      return "crash";
    // Unknown types get their own name, so logPathWithType sends them to <root>/unknown.
    default:
      return "unknown";
  }
}

std::string DZAnalytics::stringFromTimeInterval() {
  char text[32];
  // Rounded to whole milliseconds, so 1.5 seconds becomes "1500".
  std::snprintf(text, sizeof text, "%.0f", platform::base::currentTimeSince1970() * 1000.0);
  return text;
}

std::string DZAnalytics::logStringWithDictionary(const Dictionary& dictionary, bool encrypted, bool appendComma) {
  // An empty dictionary, failed JSON writing or failed encryption all yield "". Text without
  // surrounding braces is kept whole and gets no comma.
  if (dictionary.empty()) return {};
  auto json = platform::base::writeJSON(Value(dictionary));
  if (!json) return {};
  std::string text = std::move(*json);
  // For example, {"a":1} becomes "a":1, or "a":1, with appendComma set, so that fragments can be
  // joined into one object later.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
    if (appendComma) text += ',';
  }
  if (encrypted) return DZStatistics::encryptForSource(text).value_or("");
  return text;
}

void DZAnalytics::logInfo(const std::string& info, const std::string& name, int type) {
  // Crashes are recorded even with logging off. Every stored record has the form {"log":
  // "<encrypted entry>||1"}.
  if (type != DZLogTypeCrash && !isLogEnabled()) return;
  Dictionary entry;
  entry.set("nt", DZStatistics::netType());
  entry.set("np", DZStatistics::netProvider());
  entry.set("timestamp", stringFromTimeInterval());
  entry.set("et", nameWithLogType(type));
  entry.set("classname", name);
  entry.set("detail", info);
  Dictionary record;
  record.set("log", logStringWithDictionary(entry, true, false) + "||1");
  Value value(std::move(record));

  std::weak_ptr<DZAnalytics> weak = weak_from_this();
  switch (type) {
    case DZLogTypeEvent:
      logQueue_->asyncBarrier([weak, value] {
        auto self = weak.lock();
        if (!self) return;
        self->temporaryEvents_.push_back(value);
        // On the tenth buffered event, the ten are saved together as one array file. clear()
        // follows the move because a moved-from vector is not guaranteed to be empty.
        if (self->temporaryEvents_.size() >= 10) {
          self->saveLogNow(Value(platform::base::Array(std::move(self->temporaryEvents_))), DZLogTypeEvent);
          self->temporaryEvents_.clear();
        }
      });
      break;
    case DZLogTypeError:
      logQueue_->asyncBarrier([weak, value] {
        auto self = weak.lock();
        // With 199 error files present, one more is saved and the count reaches 200; at 200, new
        // errors are dropped.
        if (self && self->countOfLogsWithType(DZLogTypeError) <= 199) self->saveLogNow(value, DZLogTypeError);
      });
      break;
    case DZLogTypeCrash:
      // Synchronously: the process may be about to end.
      runBarrierSync([this, &value] {
        if (countOfLogsWithType(DZLogTypeCrash) <= 9) saveLogNow(value, DZLogTypeCrash);
      });
      break;
    default:
      break;  // other types are not kept
  }
}

Dictionary DZAnalytics::headerInfo() const {
  const DZStatistics& statistics = DZStatistics::sharedStatistics();
  Dictionary info;
  info.set("key", DZMapServices::sharedServices().apiKey());
  info.set("ct", statistics.clientType());
  info.set("ime", statistics.imei());
  info.set("pkg", statistics.pkg());
  info.set("mod", statistics.model());
  info.set("apn", statistics.apn());
  info.set("apv", statistics.apv());
  info.set("sv", statistics.sysVer());
  // Always an empty string.
  info.set("sim", std::string());
  info.set("av", DZMapServices::SDKVersionNumber());
  info.set("pro", statistics.product());
  info.set("ed", statistics.edition());
  info.set("re", statistics.resolution());
  info.set("diu", statistics.idfv());
  info.set("diu2", statistics.idfa());
  info.set("diu3", statistics.openUUID());
  return info;
}

std::optional<std::string> DZAnalytics::JSONLogWithLogs(const std::vector<Value>& logs) const {
  Dictionary body;
  // pinfo carries the encrypted header fragment with a trailing comma; els carries the records
  // unchanged. Empty or failed JSON yields nullopt.
  body.set("pinfo", logStringWithDictionary(headerInfo(), true, true));
  body.set("els", Value(platform::base::Array(logs)));
  auto json = platform::base::writeJSON(Value(std::move(body)));
  if (!json || json->empty()) return std::nullopt;
  return std::move(*json);
}

// Each expanded accessor returns a copy of the member, taken under mutex_.
#define DZ_ANALYTICS_ACCESSOR(name, member) \
  std::string DZAnalytics::name() const {   \
    std::lock_guard lock(mutex_);           \
    return member;                          \
  }

DZ_ANALYTICS_ACCESSOR(product, product_)
DZ_ANALYTICS_ACCESSOR(logtype, logtype_)
DZ_ANALYTICS_ACCESSOR(platform, platform_)
DZ_ANALYTICS_ACCESSOR(channel, channel_)
DZ_ANALYTICS_ACCESSOR(signvalue, signvalue_)

#undef DZ_ANALYTICS_ACCESSOR

}  // namespace courier::map
