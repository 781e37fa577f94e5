#pragma once

// The libsecret calls of the keyring store, over one service proxy. Reads
// are synchronous and never prompt; writes and removals run asynchronously
// on the calling thread's own GLib context with a deadline, after which they
// are cancelled (libsecret then dismisses the prompt it is waiting on).

#include <libsecret/secret.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/value.h"

namespace platform::device::keyring {

// What went wrong with a keyring call.
struct Failure {
  bool unavailable = false;  // the keyring is gone rather than unwilling
  std::string detail;
};

// Outcome of a read: the secret, no item (nullopt), or a failure.
struct ReadResult {
  std::optional<base::Bytes> secret;
  std::optional<Failure> failure;
  bool locked = false;  // an item matched but the keyring kept it locked
};

ReadResult readSecret(SecretService* service, const std::string& serviceName, const std::string& account);

// The asynchronous calls of one thread on `context` (a context no other
// thread runs), pushed as that thread's default while the object lives.
class CallContext {
 public:
  explicit CallContext(GMainContext* context);
  ~CallContext();
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  // Cancels the call in progress and every later one until resume(). Any
  // thread.
  void cancelAll();
  void resume();

  // nullopt when the keyring kept the item / removed it.
  std::optional<Failure> storeSecret(SecretService* service, const std::string& serviceName,
                                     const std::string& account, const base::Bytes& secret,
                                     std::chrono::milliseconds deadline);
  // Like readSecret, but a locked item is unlocked first: the keyring shows
  // its unlock prompt, waited on for up to `deadline`. A prompt dismissed
  // leaves the item locked (ReadResult::locked).
  ReadResult unlockAndReadSecret(SecretService* service, const std::string& serviceName, const std::string& account,
                                 std::chrono::milliseconds deadline);
  std::optional<Failure> clearSecret(SecretService* service, const std::string& serviceName,
                                     const std::string& account, std::chrono::milliseconds deadline);

 private:
  struct Call;
  void run(Call& call, std::chrono::milliseconds deadline);

  GMainContext* context_;
  std::mutex mutex_;
  GCancellable* current_ = nullptr;  // under mutex_
  bool cancelled_ = false;           // under mutex_
};

// True for failures that mean the keyring is gone rather than unwilling.
bool meansUnavailable(const GError* error);

}  // namespace platform::device::keyring
