#pragma once

// A small on-device log of the map component's events, errors and crashes,
// each record encrypted like the statistics header, uploaded gzip-compressed
// and signed to the vendor's log service when the manifest allows it; and an
// uncaught-exception hook that records crashes passing through the map and
// search code before handing them to the previous hook.
//
// Storage: <caches>/DZAnalyticsLog/{event,error,crash}/<milliseconds>[-n],
// each file a keyed archive of one record or of a batch of ten events.
//
// Threads: every call may come from any thread. Buffer and file work runs as
// barrier jobs on the concurrent queue "duzezori.analyticsQueue" (crash
// records synchronously, so they reach the disk before the process ends);
// uploads run on the manifest's queue and an operation queue of width 2.
//
// Ownership: shared_ptr (the shared instance lives for the process); work in
// flight holds the instance weakly.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/device/uncaught_exception.h"
#include "platform/threads/dispatch_queue.h"
#include "platform/threads/operation_queue.h"

namespace courier::map {

enum DZLogType { DZLogTypeEvent = 1, DZLogTypeError = 2, DZLogTypeCrash = 3 };

inline constexpr const char* kDZAnalyticsFolder = "DZAnalyticsLog";
inline constexpr const char* kDZAnalyticsSignSalt = "r7e&#t42";

class DZAnalytics : public std::enable_shared_from_this<DZAnalytics> {
 public:
  static std::shared_ptr<DZAnalytics> sharedInstance();
  // An instance keeping its log under `root` (the shared one uses
  // <caches>/DZAnalyticsLog).
  static std::shared_ptr<DZAnalytics> create(std::string root);
  ~DZAnalytics();
  DZAnalytics(const DZAnalytics&) = delete;
  DZAnalytics& operator=(const DZAnalytics&) = delete;

  // Records one entry: crashes always, the rest only with logging on. Events
  // are saved ten to a file; at most 200 error and 10 crash files are kept.
  void logInfo(const std::string& info, const std::string& name, int type);

  bool isLogEnabled() const;
  void setLogEnabled(bool enabled);
  bool isCrashReportEnabled() const;
  // On: remember the installed uncaught-exception hook and install ours;
  // off: put the remembered one back.
  void setCrashReportEnabled(bool enabled);

  // Uploads the stored records of a type. Only the files read for this upload
  // are removed after the service accepted them. `done` (when given) gets
  // whether they were accepted, on the thread that learnt it.
  void uploadLogWithType(int type, std::function<void(bool uploaded)> done = {});

  // Compact JSON of the dictionary without its outer braces (a comma
  // appended when asked), encrypted as the statistics header when asked.
  static std::string logStringWithDictionary(const platform::base::Dictionary& dictionary, bool encrypted,
                                             bool appendComma);
  static std::string nameWithLogType(int type);
  static std::string stringFromTimeInterval();  // milliseconds since 1970
  static bool isUploadAllowedWithResponseData(const std::optional<platform::base::Value>& result, int type);
  static bool isUploadSucceededWithResponseData(const std::optional<std::string>& data);
  // Whether a call-stack line names the map or search code.
  static bool shouldSaveWithException(const platform::device::UncaughtException& exception);

  // Storage (each a barrier job on the log queue).
  std::string logPathWithSubDir(const std::string& name) const;
  std::string logPathWithType(int type) const { return logPathWithSubDir(nameWithLogType(type)); }
  bool saveLog(const platform::base::Value& object, int type);
  std::size_t countOfLogsWithType(int type);
  std::vector<platform::base::Value> logsWithType(int type);
  void clearLogWithType(int type);
  void clearAllLogs();
  void saveTempEvents();

  platform::base::Dictionary headerInfo() const;
  std::optional<std::string> JSONLogWithLogs(const std::vector<platform::base::Value>& logs) const;
  // The sign of a compressed body: the MD5 of its first 50 bytes and the salt;
  // a shorter body keeps the last sign ("" at first). Also kept as signvalue().
  std::string initSignvalueWithData(const platform::base::Bytes& body);
  // <log address>?product=..&type=..&platform=..&channel=..&sign=<sign>.
  std::string logServerURL(const std::string& sign) const;

  // The queue every buffer and file job runs on.
  const std::shared_ptr<platform::threads::DispatchQueue>& logQueue() const { return logQueue_; }

  std::string product() const;
  std::string logtype() const;
  std::string platform() const;
  std::string channel() const;
  std::string signvalue() const;

 private:
  explicit DZAnalytics(std::string root);
  struct ReadLogs {
    std::vector<platform::base::Value> records;
    std::vector<std::string> files;
  };
  // The following run on the log queue.
  ReadLogs readLogsAtPath(const std::string& folder);
  void saveLogNow(const platform::base::Value& object, int type);
  void runBarrierSync(const std::function<void()>& job);
  static void handleUncaughtException(const platform::device::UncaughtException& exception);

  const std::string root_;
  std::shared_ptr<platform::threads::DispatchQueue> logQueue_;
  std::shared_ptr<platform::threads::OperationQueue> uploadQueue_;

  mutable std::mutex mutex_;
  bool logEnabled_ = false;
  bool crashReportEnabled_ = false;
  std::string product_ = "1";
  std::string logtype_ = "1";
  std::string platform_ = "2";
  std::string channel_ = "open";
  std::string signvalue_;
  std::vector<platform::base::Value> temporaryEvents_;  // log queue only
  platform::device::UncaughtExceptionHandler previousHandler_ = nullptr;
};

}  // namespace courier::map
