#pragma once

// Peers and listeners of the progress, throttle, form, queue and gzip tests:
// an nginx of their own (gzip on, rate-limited locations), the inflating
// peer that checks compressed request bodies, a progress recorder, and the
// bandwidth throttle back at its defaults around every test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/bandwidth_throttle.h"
#include "http/nk_gzip_body_codec.h"
#include "http/nk_progress_delegate.h"
#include "http/nk_progress_monitor.h"
#include "tests/http/engine_test_support.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::http::testing {

// Our own peers, made once per test binary.
class ExtrasPeers {
 public:
  static ExtrasPeers& get() {
    static ExtrasPeers* peers = new ExtrasPeers();  // servers stop when the process ends
    return *peers;
  }
  NginxServer& nginx() { return *nginx_; }
  // "http://127.0.0.1:<port>/<path>" of the inflating peer.
  std::string inflatingURL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(inflatingPort_) + path;
  }
  bool ok() const { return nginx_ && inflating_; }

 private:
  ExtrasPeers() {
    Peers::get();  // the shared home folder and scripted server
    std::string error;
    courier::testing::NginxOptions options;
    // 512 KiB/s per connection after the first 16 KiB: a few hundred
    // kilobytes arrive in many reads over a fraction of a second.
    options.serverDirectives =
        "location /slow/ { limit_rate 524288; limit_rate_after 16384; }\n"
        "location = /echo-length { return 200 \"$http_content_length\"; }\n";
    nginx_ = NginxServer::start(options, &error);
    if (!nginx_) ADD_FAILURE() << "nginx: " << error;

    const char* source = std::getenv("COURIER_SOURCE_DIR");
    std::string script = std::string(source ? source : ".") + "/tests/fixtures/http_extras/inflating_server.py";
    const std::string portFile = portDir_.file("port");
    inflating_ = courier::testing::Subprocess::spawn({"python3", script, "--port-file", portFile}, {}, &error);
    if (inflating_) inflatingPort_ = inflating_->waitForPortFile(portFile);
    if (inflatingPort_ <= 0) {
      ADD_FAILURE() << "inflating server: " << error;
      inflating_.reset();
    }
  }
  courier::testing::TempDir portDir_{"courier-inflating"};
  std::unique_ptr<NginxServer> nginx_;
  std::unique_ptr<courier::testing::Subprocess> inflating_;
  int inflatingPort_ = 0;
};

// Everything a progress listener hears, on the main thread.
class ProgressRecorder : public NKProgressDelegate {
 public:
  void setProgress(float progress) override {
    EXPECT_TRUE(platform::threads::RunLoop::isMainThread());
    std::lock_guard lock(mutex);
    fractions.push_back(progress);
  }
  bool respondsToSetProgress() const override { return answersSetProgress; }
  void requestDidReceiveBytes(NKHTTPRequest&, std::int64_t bytes) override {
    std::lock_guard lock(mutex);
    received.push_back(bytes);
  }
  void requestDidSendBytes(NKHTTPRequest&, std::int64_t bytes) override {
    std::lock_guard lock(mutex);
    sent.push_back(bytes);
  }
  void requestIncrementDownloadSizeBy(NKHTTPRequest&, std::int64_t amount) override {
    std::lock_guard lock(mutex);
    downloadIncrements.push_back(amount);
  }
  void requestIncrementUploadSizeBy(NKHTTPRequest&, std::int64_t amount) override {
    std::lock_guard lock(mutex);
    uploadIncrements.push_back(amount);
  }

  static std::int64_t sum(const std::vector<std::int64_t>& values) {
    std::int64_t total = 0;
    for (auto value : values) total += value;
    return total;
  }

  bool answersSetProgress = true;
  std::mutex mutex;
  std::vector<float> fractions;
  std::vector<std::int64_t> received, sent, downloadIncrements, uploadIncrements;
};

// Base fixture: shared peers up, the throttle back to its defaults.
class ExtrasTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    extras_ = &ExtrasPeers::get();
    ASSERT_TRUE(extras_->ok());
    NKBandwidthThrottle::resetToDefaults();
  }
  void TearDown() override {
    NKBandwidthThrottle::resetToDefaults();
    EngineTest::TearDown();
  }
  NginxServer& limitedNginx() { return extras_->nginx(); }
  std::string inflatingURL(const std::string& path) { return extras_->inflatingURL(path); }

  ExtrasPeers* extras_ = nullptr;
};

}  // namespace courier::http::testing
