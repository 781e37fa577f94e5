/*
 * A scripted location source for tests. LocationScript holds, under one mutex, the authorization
 * answers, heading availability, the last requested accuracy and the shown running flags, along
 * with the list of live ScriptedLocationSources. Each source registers on construction and leaves
 * on destruction, and its start and stop calls set both its own flag and the script's shown flag.
 * push, pushHeading and fail copy the matching sink callbacks under the lock and call them after
 * it is released, so the callbacks run without the lock held. factory() hands out sources that
 * share ownership of the script.
 */
#include <algorithm>

#include "platform/device/location_sources.h"

namespace platform::device {

// Holds no state of its own beyond two on/off flags; every query reads the shared script under its
// lock.
class ScriptedLocationSource final : public LocationSource {
 public:
  explicit ScriptedLocationSource(std::shared_ptr<LocationScript> script) : script_(std::move(script)) {
    std::lock_guard lock(script_->mutex_);
    script_->sources_.push_back(this);
  }
  ~ScriptedLocationSource() override {
    std::lock_guard lock(script_->mutex_);
    std::erase(script_->sources_, this);
    // Destroying any source clears both shown flags, even while other sources are still started.
    script_->locationRunning_ = script_->headingRunning_ = false;
  }

  AuthorizationStatus authorizationStatus() const override {
    std::lock_guard lock(script_->mutex_);
    return script_->status_;
  }
  void requestAuthorization(bool) override {
    AuthorizationStatus answer;
    {
      std::lock_guard lock(script_->mutex_);
      ++script_->requests_;
      // Each request is counted, but only a NotDetermined status moves to afterRequest and is
      // reported. For example, after setAuthorization(NotDetermined, Denied) the first request
      // reports Denied and the second only counts.
      if (script_->status_ != AuthorizationStatus::NotDetermined) return;
      answer = script_->status_ = script_->afterRequest_;
    }
    // Called after the lock is released.
    if (sink().authorizationChanged) sink().authorizationChanged(answer);
  }
  bool providesHeading() const override {
    std::lock_guard lock(script_->mutex_);
    return script_->headingAvailable_;
  }
  void setDesiredAccuracy(double metres) override {
    std::lock_guard lock(script_->mutex_);
    script_->desiredAccuracy_ = metres;
  }
  void startLocation() override { setRunning(locationOn_, script_->locationRunning_, true); }
  void stopLocation() override { setRunning(locationOn_, script_->locationRunning_, false); }
  void startHeading() override { setRunning(headingOn_, script_->headingRunning_, true); }
  void stopHeading() override { setRunning(headingOn_, script_->headingRunning_, false); }

  // Called with the script's lock held: copies what to call.
  bool locationOn() const { return locationOn_; }
  bool headingOn() const { return headingOn_; }
  const Sink& sinkForScript() const { return sink(); }

 private:
  // `mine` decides whether targets() picks this source's callbacks; `shown` is what
  // locationRunning and headingRunning report, and the last call from any source wins.
  void setRunning(bool& mine, bool& shown, bool on) {
    std::lock_guard lock(script_->mutex_);
    mine = on;
    shown = on;
  }

  std::shared_ptr<LocationScript> script_;
  bool locationOn_ = false;
  bool headingOn_ = false;
};

// factory() relies on shared_from_this, so every script must be owned by a shared_ptr from the
// start.
std::shared_ptr<LocationScript> LocationScript::create() { return std::shared_ptr<LocationScript>(new LocationScript()); }

void LocationScript::setAuthorization(AuthorizationStatus now, AuthorizationStatus afterRequest) {
  std::lock_guard lock(mutex_);
  status_ = now;
  afterRequest_ = afterRequest;
}

void LocationScript::setHeadingAvailable(bool available) {
  std::lock_guard lock(mutex_);
  headingAvailable_ = available;
}

// The member pointer picks which Sink callback to collect. Location callbacks need the source's
// location started, heading callbacks need its heading started, and failure callbacks go to every
// source that set one.
template <class Callback>
std::vector<Callback> LocationScript::targets(Callback LocationSource::Sink::*member, bool needsLocation,
                                              bool needsHeading) const {
  std::vector<Callback> found;
  std::lock_guard lock(mutex_);
  for (auto* source : sources_) {
    const Callback& callback = source->sinkForScript().*member;
    if (callback && (!needsLocation || source->locationOn()) && (!needsHeading || source->headingOn())) {
      found.push_back(callback);
    }
  }
  return found;
}

void LocationScript::push(const Location& location) {
  // The callbacks are copies taken under the lock, so they are called with it released.
  for (auto& target : targets(&LocationSource::Sink::location, true, false)) target(location);
}

void LocationScript::pushHeading(const Heading& heading) {
  for (auto& target : targets(&LocationSource::Sink::heading, false, true)) target(heading);
}

void LocationScript::fail(const base::Error& error) {
  for (auto& target : targets(&LocationSource::Sink::failure, false, false)) target(error);
}

bool LocationScript::locationRunning() const {
  std::lock_guard lock(mutex_);
  return locationRunning_;
}

bool LocationScript::headingRunning() const {
  std::lock_guard lock(mutex_);
  return headingRunning_;
}

double LocationScript::desiredAccuracy() const {
  std::lock_guard lock(mutex_);
  return desiredAccuracy_;
}

int LocationScript::authorizationRequests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

LocationSourceFactory LocationScript::factory() {
  // Each source made here holds the script, so the script outlives every source, and the factory
  // itself keeps it alive too.
  std::shared_ptr<LocationScript> self = shared_from_this();
  return [self]() -> std::unique_ptr<LocationSource> { return std::make_unique<ScriptedLocationSource>(self); };
}

}  // namespace platform::device
