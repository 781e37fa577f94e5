/*
 * Builds NamedException so that what() reads "name: reason" while name, reason and user
 * information stay separate; raise() throws one built from its arguments.
 */
#include "platform/base/exceptions.h"

namespace platform::base {

NamedException::NamedException(std::string name, std::string reason, Dictionary userInfo)
    : std::runtime_error(name + ": " + reason),
      name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)) {}

void raise(std::string name, std::string reason, Dictionary userInfo) {
  throw NamedException(std::move(name), std::move(reason), std::move(userInfo));
}

}  // namespace platform::base
