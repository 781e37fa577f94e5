// The animatable "progress" property shared by the progress views' layers:
// a change inside a transaction (with actions enabled) runs an ease-out
// animation from the value on screen over the transaction's duration, and
// every frame of it redraws the layer. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/layers/layer.h"

namespace courier::hud {

inline constexpr const char* kPVProgressKey = "progress";

class PVProgressLayer : public platform::ui::Layer {
 public:
  void init() override;

  // 0.0 to 1.0 (not clamped on store; drawing clamps).
  double progress() const { return progress_; }
  void setProgress(double progress);

  bool needsDisplayForKey(const std::string& key) const override;
  std::shared_ptr<platform::ui::Animation> actionForKey(const std::string& key) override;
  platform::ui::AnimatableValue valueForKey(const std::string& key) const override;
  void initWithLayer(const platform::ui::Layer& other) override;

 protected:
  bool setValueForKeyRaw(const std::string& key, const platform::ui::AnimatableValue& value) override;

 private:
  double progress_ = 0;
};

}  // namespace courier::hud
