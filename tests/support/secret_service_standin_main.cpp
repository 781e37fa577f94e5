// The stand-in keyring as a program, for trying the application by hand
// against a desktop keyring that prompts: starts it on a private bus, prints
// the bus address, and serves until its standard input closes.
//   secret_service_standin never|dismissed|no-default
//   secret_service_standin locked-unlocks|locked-refuses SERVICE ACCOUNT SECRET
// (the locked modes hold one locked item, which the unlock prompt opens or not).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/secret_service_standin.h"

int main(int argc, char** argv) {
  using Behaviour = courier::testing::SecretServiceStandIn::Behaviour;
  const std::string mode = argc > 1 ? argv[1] : "never";
  Behaviour behaviour = Behaviour::kPromptNeverAnswered;
  if (mode == "dismissed") {
    behaviour = Behaviour::kPromptDismissed;
  } else if (mode == "no-default") {
    behaviour = Behaviour::kNoDefaultCollection;
  } else if ((mode == "locked-unlocks" || mode == "locked-refuses") && argc == 5) {
    behaviour = mode == "locked-unlocks" ? Behaviour::kLockedItemUnlocks : Behaviour::kLockedItemStaysLocked;
  } else if (mode != "never") {
    std::fprintf(stderr, "usage: %s never|dismissed|no-default\n"
                         "       %s locked-unlocks|locked-refuses SERVICE ACCOUNT SECRET\n", argv[0], argv[0]);
    return 2;
  }
  courier::testing::SecretServiceStandIn::Item item;
  if (argc == 5) item = {argv[2], argv[3], argv[4]};
  std::string why;
  auto standIn = courier::testing::SecretServiceStandIn::start(behaviour, &why, item);
  if (!standIn) {
    std::fprintf(stderr, "secret_service_standin: %s\n", why.c_str());
    return 1;
  }
  std::printf("%s\n", standIn->busAddress().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::fprintf(stderr, "secret_service_standin: %d prompts shown, %d dismissed by the client\n",
               standIn->promptsShown(), standIn->promptsDismissed());
  return 0;
}
