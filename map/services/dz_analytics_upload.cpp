// Uploading the usage log: the manifest decides, the body is gzip-compressed
// JSON signed with its own first bytes, and only the files that went into an
// accepted upload are removed.

#include "map/services/dz_analytics.h"
#include "map/services/dz_compression.h"
#include "map/services/dz_map_manifest.h"
#include "map/services/dz_map_services.h"
#include "map/services/dz_md5.h"
#include "map/services/dz_user_agent.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/url.h"
#include "platform/net/url_request.h"

namespace courier::map {

using platform::base::Bytes;
using platform::base::Value;

// Types below DZLogTypeError follow the common section's com_isupload flag, and all other types
// follow the exception section's ex_isupload. Only the string "1" allows an upload, so a numeric 1
// or an absent result refuses.
bool DZAnalytics::isUploadAllowedWithResponseData(const std::optional<Value>& result, int type) {
  if (!result) return false;
  const Value& flag = type < DZLogTypeError ? (*result)["common"]["commoninfo"]["com_isupload"]
                                            : (*result)["exception"]["exceptinfo"]["ex_isupload"];
  return flag.isString() && flag.stringValue() == "1";
}

// The reply is accepted only when it parses to a dictionary whose "code" is numerically 1.
// {"code":1} and {"code":1.0} pass; {"code":"1"} does not.
bool DZAnalytics::isUploadSucceededWithResponseData(const std::optional<std::string>& data) {
  if (!data) return false;
  auto reply = platform::base::parseJSON(*data, platform::base::JSONReadOptions{.allowFragments = true});
  if (!reply || !reply->isDictionary()) return false;
  const Value& code = (*reply)["code"];
  return (code.isInteger() || code.isDouble()) && code.doubleValue() == 1.0;
}

// Runs under mutex_, which also guards signvalue_. The sign is the MD5 text of the body's first 50
// bytes followed by the salt's bytes.
std::string DZAnalytics::initSignvalueWithData(const Bytes& body) {
  std::lock_guard lock(mutex_);
  if (body.size() >= 50) {
    Bytes signed_(body.begin(), body.begin() + 50);
    const std::string salt = kDZAnalyticsSignSalt;
    signed_.insert(signed_.end(), salt.begin(), salt.end());
    signvalue_ = DZMD5String(signed_).value_or("");
  }
  return signvalue_;
}

std::string DZAnalytics::logServerURL(const std::string& sign) const {
  std::lock_guard lock(mutex_);
  return DZMapServices::sharedServices().logServerAddress() + "?product=" + product_ + "&type=" + logtype_ +
         "&platform=" + platform_ + "&channel=" + channel_ + "&sign=" + sign;
}

// Reads the pending log of `type`, asks the manifest whether that kind may be uploaded, then posts
// the gzip body. `done`, when set, gets false at the first failing step. It gets true only after
// an accepted upload's files are removed, on whichever queue reached that point.
void DZAnalytics::uploadLogWithType(int type, std::function<void(bool uploaded)> done) {
  auto finish = [done](bool uploaded) {
    if (done) done(uploaded);
  };
  ReadLogs read;
  runBarrierSync([&] { read = readLogsAtPath(logPathWithType(type)); });
  if (read.records.empty()) return finish(false);
  auto body = JSONLogWithLogs(read.records);
  if (!body) return finish(false);

  // Only a weak reference is kept, so a pending manifest reply or upload does not keep the
  // analytics object alive. If the object is gone by then, the upload reports false.
  std::weak_ptr<DZAnalytics> weak = weak_from_this();
  DZMapManifest::performManifestRequestWithType(
      DZManifestTypeException | DZManifestTypeCommon,
      [weak, type, body = std::move(*body), files = std::move(read.files), finish](std::optional<Value> result) {
        auto self = weak.lock();
        if (!self || !isUploadAllowedWithResponseData(result, type)) return finish(false);
        auto packed = DZGZipDeflate(Bytes(body.begin(), body.end()));
        if (!packed) return finish(false);
        // Each upload signs its own body; none reads another's sign.
        const std::string sign = self->initSignvalueWithData(*packed);
        auto url = platform::base::Url::parse(self->logServerURL(sign));
        if (!url) return finish(false);
        platform::net::URLRequest request(*url, 15);
        request.setHTTPMethod("POST");
        request.setHTTPBody(std::string(packed->begin(), packed->end()));
        request.setValueForHTTPHeaderField("application/gzip", "Content-Type");
        request.setValueForHTTPHeaderField(std::to_string(packed->size()), "Content-Length");
        // The send is synchronous, so it runs on uploadQueue_ rather than on the thread that
        // delivered the manifest reply.
        self->uploadQueue_->addOperationWithBlock([weak, request, files, finish] {
          platform::net::URLResponse response;
          platform::base::Error error;
          auto data = DZUserAgent::sendBrandedSynchronousRequest(request, &response, &error);
          const bool accepted = data && response.statusCode() == 200 && isUploadSucceededWithResponseData(data);
          auto self = weak.lock();
          if (!accepted || !self) return finish(false);
          // Only the files captured at read time are removed, so records written to newer files
          // survive. The removal runs as a barrier on logQueue_, so it is not interleaved with
          // other work on that queue.
          self->logQueue_->asyncBarrier([files, finish] {
            for (const auto& file : files) platform::base::FileManager::removeItem(file);
            finish(true);
          });
        });
      });
}

}  // namespace courier::map
