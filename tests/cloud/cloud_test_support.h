#pragma once

// Peers of the cloud tests, started once per test binary on loopback: the
// engine tests' nginx and scripted server, and s3rver (an S3-compatible
// server checking "AWS" signatures with the key pair S3RVER / S3RVER).
// S3 requests address "<bucket>.s3.test": s3rver is set as their HTTP proxy,
// so the virtual-host names never need resolving.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cloud/nk_s3_request.h"
#include "tests/http/engine_test_support.h"
#include "tests/support/free_port.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace courier::cloud::testing {

using namespace courier::http::testing;  // NOLINT: the engine tests' helpers
using courier::testing::Subprocess;
using courier::testing::TempDir;

inline constexpr const char* kS3Host = "s3.test";
inline constexpr const char* kS3Key = "S3RVER";

class S3Peer {
 public:
  static S3Peer& get() {
    static S3Peer* peer = new S3Peer();  // stops when the process ends
    return *peer;
  }
  bool ok() const { return process_ != nullptr; }
  int port() const { return port_; }
  // Signs with the peer's key pair and goes through the peer as proxy.
  void prepare(NKS3Request& request) const {
    request.setAccessKey(std::string(kS3Key));
    request.setSecretAccessKey(std::string(kS3Key));
    request.setProxyHost("127.0.0.1");
    request.setProxyPort(port_);
    request.setTimeOutSeconds(kUnexercisedTimeOutSeconds);
  }

 private:
  S3Peer() : dir_("courier-s3rver") {
    (void)Peers::get();  // the shared home folder first
    NKS3Request::setS3Host(kS3Host);
    port_ = courier::testing::pickFreePort();
    courier::testing::SpawnOptions options;
    options.logPath = dir_.file("s3rver.log");
    std::string error;
    process_ = Subprocess::spawn({COURIER_S3RVER_PROGRAM, "-d", dir_.file("data"), "-a", "127.0.0.1", "-p",
                                  std::to_string(port_), "--service-endpoint", "test", "-s"},
                                 options, &error);
    if (process_ && !process_->waitForPort(port_)) process_.reset();
    if (!process_) ADD_FAILURE() << "s3rver did not start: " << error << courier::testing::readFile(options.logPath);
  }
  TempDir dir_;
  std::unique_ptr<Subprocess> process_;
  int port_ = 0;
};

// Runs a request to its end on the shared queue, the main run loop turning.
inline bool runToEnd(const std::shared_ptr<http::NKHTTPRequest>& request) {
  request->startAsynchronous();
  return runUntilFinished(request);
}

inline std::int64_t errorCode(const http::NKHTTPRequest& request) {
  auto error = request.error();
  return error ? error->code() : 0;
}

}  // namespace courier::cloud::testing
